#include "Runtime/Mono/MonoScript.h"

#include <mono/metadata/class.h>
#include <mono/metadata/image.h>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
constexpr uint32_t kScriptFieldMetaFlags = 16;
}

MonoScript::~MonoScript()
{
    if (m_ScriptCache)
        m_ScriptCache->Release();
}

void MonoScript::FinishLoad(int mode)
{
    TextAsset::FinishLoad(mode);
    if (!(mode & 2))
        Rebuild();
}

template <class TransferFunction>
void MonoScript::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(4);
    // The source text is not part of the stored script.
    TransferNamedObject(*this, transfer);
    if constexpr (TransferFunction::kIsRemapping)
        return;
    else
    {
        transfer.Transfer(m_ExecutionOrder, "m_ExecutionOrder", kScriptFieldMetaFlags);
        transfer.Transfer(m_PropertiesHash, "m_PropertiesHash", kScriptFieldMetaFlags);
        transfer.Transfer(m_ClassName, "m_ClassName", kScriptFieldMetaFlags);
        transfer.Transfer(m_Namespace, "m_Namespace", kScriptFieldMetaFlags);
        transfer.Transfer(m_AssemblyName, "m_AssemblyName", kScriptFieldMetaFlags);
        transfer.Transfer(m_IsEditorScript, "m_IsEditorScript", kMetaHideInEditor);
    }
}

VORNA_INSTANTIATE_TRANSFER(MonoScript);

void MonoScript::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void MonoScript::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void MonoScript::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void MonoScript::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void MonoScript::Rebuild()
{
    MonoManager* manager = GetMonoManager();
    ScriptingClassPtr klass = manager ? manager->FindScriptClass(m_ClassName.c_str(), m_Namespace.c_str(),
                                                                 m_AssemblyName.c_str())
                                      : nullptr;
    SetClass(klass);
}

void MonoScript::SetClass(ScriptingClassPtr klass)
{
    if (m_ScriptCache)
        m_ScriptCache->Release();
    m_ScriptCache = nullptr;
    m_ScriptCache = MonoScriptCache::Create(klass, this);
}

void MonoScript::InitFromClass(ScriptingClassPtr klass)
{
    m_ClassName = klass ? mono_class_get_name(klass) : "";
    m_Namespace = klass ? mono_class_get_namespace(klass) : "";
    m_AssemblyName.clear();
    if (MonoManager* manager = GetMonoManager(); manager && klass)
    {
        const int index = manager->GetAssemblyIndexOfImage(mono_class_get_image(klass));
        if (index >= 0 && size_t(index) < manager->GetAssemblyNames().size())
            m_AssemblyName = manager->GetAssemblyNames()[size_t(index)];
    }
    m_ExecutionOrder = 0;
    m_IsEditorScript = false;
}

ScriptingClassPtr MonoScript::GetClass() const
{
    return m_ScriptCache ? m_ScriptCache->GetClass() : nullptr;
}

int MonoScript::GetScriptKind() const
{
    return m_ScriptCache ? m_ScriptCache->GetKind() : kScriptKindNotInitialized;
}

std::string MonoScript::GetScriptFullClassName() const
{
    if (m_Namespace.empty())
        return m_ClassName;
    return m_Namespace + "." + m_ClassName;
}

MonoScript* CreateRuntimeScript(ScriptingClassPtr klass)
{
    ScriptingManager* manager = GetScriptingManager();
    if (!klass || !manager)
        return nullptr;
    auto* script = static_cast<MonoScript*>(
        CreateObjectFromCode(MonoScript::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    if (!script)
        return nullptr;
    script->InitFromClass(klass);
    manager->RegisterRuntimeScript(*script);
    script->FinishLoad(kFinishLoadMadeAtRunTime);
    return script;
}

namespace
{
constexpr ClassBinding kMonoScriptBinding = BindClass<MonoScript>();
}

const ClassBinding& GetMonoScriptClassBinding()
{
    return kMonoScriptBinding;
}

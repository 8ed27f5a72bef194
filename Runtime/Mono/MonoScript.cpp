/*
 * Turns the stored class name, namespace and assembly name of a script asset into a managed class
 * and holds one reference to the cache built over it. A load on the main thread does both steps in
 * FinishLoad; a threaded load finds the class first and leaves the cache to the later FinishLoad.
 * Both paths end in SetClass, where the cache is replaced. A script can also be made from a class
 * at run time, in which case the names are filled in from the class before the same finish runs.
 */
#include "Runtime/Mono/MonoScript.h"

#include <mono/metadata/class.h>
#include <mono/metadata/image.h>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScriptCache.h"
#include "Runtime/Mono/ScriptingThreads.h"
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
    if (m_ThreadedLoadPending)
    {
        // A miss on the loading thread is looked up again: that thread may
        // not have been able to attach to the runtime.
        ScriptingClassPtr klass = m_ThreadedClass ? m_ThreadedClass : FindClass();
        // Cleared so that a later FinishLoad follows its mode again. While the flag is set, the
        // cache is built even when the mode has bit 2.
        m_ThreadedLoadPending = false;
        m_ThreadedClass = nullptr;
        SetClass(klass);
    }
    else if (!(mode & 2))
        Rebuild();
}

void MonoScript::FinishLoadThreaded()
{
    TextAsset::FinishLoadThreaded();
    m_ThreadedClass = nullptr;
    if (IsManagedRuntimeRunning())
    {
        // The runtime's class lookup is safe from any attached thread; the
        // attachment takes one of the table's slots for the lookup only.
        ScriptingThreadAttachScope attach;
        if (attach.IsAttached())
            m_ThreadedClass = FindClass();
    }
    // Set even when no class was found, since this flag, not the class pointer, makes FinishLoad
    // take the threaded branch and retry the lookup.
    m_ThreadedLoadPending = true;
}

template <class TransferFunction>
void MonoScript::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(4);
    // The source text is not part of the stored script.
    TransferNamedObject(*this, transfer);
    // A remapping pass stops after the base's data: the fields below are numbers, strings and a
    // flag, with no object references to remap.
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

ScriptingClassPtr MonoScript::FindClass() const
{
    MonoManager* manager = GetMonoManager();
    return manager ? manager->FindScriptClass(m_ClassName.c_str(), m_Namespace.c_str(), m_AssemblyName.c_str())
                   : nullptr;
}

void MonoScript::Rebuild()
{
    SetClass(FindClass());
}

void MonoScript::SetClass(ScriptingClassPtr klass)
{
    // The script gives up its own reference only; other holders of the old cache keep theirs. The
    // member is null while the new cache is built, so GetClass then answers null instead of
    // reading a released cache.
    if (m_ScriptCache)
        m_ScriptCache->Release();
    m_ScriptCache = nullptr;
    m_ScriptCache = MonoScriptCache::Create(klass, this);
}

void MonoScript::InitFromClass(ScriptingClassPtr klass)
{
    m_ClassName = klass ? mono_class_get_name(klass) : "";
    m_Namespace = klass ? mono_class_get_namespace(klass) : "";
    // Cleared first, so a class whose image is not among the manager's assemblies ends with an
    // empty name, not the previous one.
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
    // Without a namespace there is no leading dot: "Player" stays "Player", while "Game" and
    // "Player" give "Game.Player".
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
    // The names must be set before FinishLoad, whose lookup goes by them and not by klass.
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

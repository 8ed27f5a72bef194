/*
 * Binds the graphics settings manager to the engine's class system and serializes its one list of
 * shader references. The four transfer overrides all forward to one Transfer template, so writing,
 * reading, remapping and type-tree building visit the same field. Class start-up and clean-up pass
 * through two file-wide hook pointers, which are looked up at the moment of the call.
 */
#include "Runtime/Player/GraphicsSettings.h"

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

// Presents the bare instance id as an object reference, so the shader class itself is not needed
// here. The specialization has to stand before the first transfer of the list is instantiated.
template <>
struct SerializeTraits<ShaderReference> : SerializeReferenceTraitsBase
{
    static const char* TypeName() { return "PPtr<Shader>"; }
    static int32_t GetInstanceId(const ShaderReference& reference) { return reference.instanceId; }
    static void SetInstanceId(ShaderReference& reference, int32_t id) { reference.instanceId = id; }
};

namespace
{
GraphicsSettingsClassHook s_StartUpHook = nullptr;
GraphicsSettingsClassHook s_CleanUpHook = nullptr;

void StartUpGraphicsSettingsClass()
{
    if (s_StartUpHook)
        s_StartUpHook();
}

void CleanUpGraphicsSettingsClass()
{
    if (s_CleanUpHook)
        s_CleanUpHook();
}

// The binding is a constant, so it holds the two wrappers; the hooks behind them can still be
// installed at run time.
constexpr ClassBinding kGraphicsSettingsBinding =
    BindClass<GraphicsSettings>(&StartUpGraphicsSettingsClass, nullptr, &CleanUpGraphicsSettingsClass);
}  // namespace

void SetGraphicsSettingsClassHooks(GraphicsSettingsClassHook startUp, GraphicsSettingsClassHook cleanUp)
{
    s_StartUpHook = startUp;
    s_CleanUpHook = cleanUp;
}

GraphicsSettings* GetGraphicsSettings()
{
    return GetManagerByIndexTyped<GraphicsSettings>(kGraphicsSettingsSlot);
}

const ClassBinding& GetGraphicsSettingsClassBinding()
{
    return kGraphicsSettingsBinding;
}

template <class TransferFunction>
void GraphicsSettings::Transfer(TransferFunction& transfer)
{
    // The GlobalGameManager part holds no fields.
    transfer.Transfer(m_AlwaysIncludedShaders, "m_AlwaysIncludedShaders");
}

VORNA_INSTANTIATE_TRANSFER(GraphicsSettings);

void GraphicsSettings::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void GraphicsSettings::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void GraphicsSettings::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void GraphicsSettings::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

#pragma once
// GraphicsSettings: the render pipeline's global settings (class id 30,
// manager-table slot 6). It carries one list, the shaders always included
// with the application, which nothing at run time reads; the render
// pipeline's own library hooks its render manager onto this class's
// start-up and clean-up when it is built.
#include <cstdint>
#include <vector>

#include "Runtime/Core/Managers/GameManager.h"

struct ClassBinding;

/// A reference to a shader, held as its instance id: the shader class lives
/// in a higher library, so the list keeps only ids and names the class for
/// the type tree ("PPtr<Shader>").
struct ShaderReference
{
    int32_t instanceId = 0;
    friend bool operator==(ShaderReference a, ShaderReference b) { return a.instanceId == b.instanceId; }
};

class GraphicsSettings : public GlobalGameManager
{
    VORNA_OBJECT_CLASS(GraphicsSettings, 30)
public:
    explicit GraphicsSettings(int memoryLabel) : GlobalGameManager(memoryLabel) {}

    /// Nothing to reset: the list is only ever read from the settings file.
    void Reset() override {}
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    const std::vector<ShaderReference>& GetAlwaysIncludedShaders() const { return m_AlwaysIncludedShaders; }
    std::vector<ShaderReference>& GetAlwaysIncludedShaders() { return m_AlwaysIncludedShaders; }

private:
    std::vector<ShaderReference> m_AlwaysIncludedShaders;  // "m_AlwaysIncludedShaders"
};

/// The manager in slot 6; null until the global settings are loaded.
GraphicsSettings* GetGraphicsSettings();

/// The class binding of GraphicsSettings, for RegisterAllClasses. Its
/// start-up and clean-up run the installed class hooks.
const ClassBinding& GetGraphicsSettingsClassBinding();

/// What the render pipeline hangs on this class's start-up and clean-up (it
/// makes and destroys its render manager there, so that the manager exists
/// from engine start to shut-down whether or not the settings are loaded).
/// Install before the classes are initialised; null entries do nothing.
using GraphicsSettingsClassHook = void (*)();
void SetGraphicsSettingsClassHooks(GraphicsSettingsClassHook startUp, GraphicsSettingsClassHook cleanUp);

#pragma once
// Shader assets and materials over a fresh object model: the core's, the
// serialization library's and the text asset's classes with Shader,
// ScriptMapper and Material; a Null device (fixed function on) so that
// passes build without GL; a persistent manager over a scratch folder for
// files the writer library makes; and the shader runtime started as the
// shell's hooks start it.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Mono/TextAsset.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Shaders/ColorSpaceConversion.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderRuntimeStartup.h"
#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"
#include "Tests/Support/ScratchFolder.h"
#include "Tools/Serialize/SerializedFileWriter.h"

/// The object model, the persistent manager over folder and the shader
/// runtime, over whatever device is current; bindings keeps the classes,
/// the shader runtime's and then those of more.
inline void StartShaderAssetObjectModel(std::vector<ClassBinding>& bindings, const std::string& folder,
                                        std::span<const ClassBinding> more = {})
{
    bindings.assign(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
    bindings.insert(bindings.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
    bindings.push_back(GetTextAssetClassBinding());
    bindings.insert(bindings.end(), GetShaderClassBindings().begin(), GetShaderClassBindings().end());
    bindings.insert(bindings.end(), more.begin(), more.end());
    SetObjectLoader(nullptr);
    DestroyObjectRegistryTables();
    CreateObjectRegistryTables(32);
    RegisterAllClasses(bindings);
    InitializeAllClasses();
    CallClassInitializers();
    SetCurrentDirectory(folder);
    CreatePersistentManager();
    InitializeManagerTableClassIds();
    InitializeShaderRuntime();
    LoadDefaultShaderObject();
}

inline void StopShaderAssetObjectModel()
{
    OverrideActiveColorSpace(kNoColorSpaceOverride);
    for (int slot = 0; slot < kManagerSlotCount; ++slot)
        SetManagerByIndex(slot, nullptr);
    DestroyAllRegisteredObjects();
    CleanupShaderRuntime();
    CleanupPersistentManager();
    SetObjectLoader(nullptr);
    DestroyObjectRegistryTables();
    ClearCurrentDirectory();
}

class ShaderAssetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        GraphicsCaps caps;
        caps.hasFixedFunction = true;
        SetGfxDevice(std::make_unique<GfxDeviceNull>(caps));
        StartShaderAssetObjectModel(m_Bindings, m_Folder.Path(), MoreClassBindings());
    }
    /// The classes of a library above the shaders that a fixture adds.
    virtual std::span<const ClassBinding> MoreClassBindings() const { return {}; }
    void TearDown() override
    {
        StopShaderAssetObjectModel();
        SetGfxDevice(nullptr);
    }

    template <class T>
    T* New()
    {
        Object* object = CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        object->Reset();
        object->FinishLoad(kFinishLoadCreatedFromCode);
        return static_cast<T*>(object);
    }
    Shader* NewShader(const std::string& text)
    {
        auto* shader = New<Shader>();
        shader->SetScript(text);
        return shader;
    }
    /// A script mapper in slot 4 listing the shaders under their names.
    ScriptMapper* InstallMapper(const std::vector<Shader*>& shaders)
    {
        auto* mapper = New<ScriptMapper>();
        for (Shader* shader : shaders)
            mapper->AddShader(shader, shader->GetShaderName());
        SetManagerByIndex(kScriptMapperSlot, mapper);
        return mapper;
    }
    /// Writes the objects into the scratch folder under local ids 1, 2 ...
    void WriteFile(const std::string& name, const std::vector<Object*>& objects)
    {
        SerializedFileWriter writer;
        int32_t localId = 1;
        for (Object* object : objects)
            writer.AddObject(*object, localId++);
        ASSERT_TRUE(writer.WriteToFile(m_Folder.Join(name), SerializedFileWriteOptions{}));
    }
    Object* Load(const std::string& name, int32_t localId)
    {
        return ResolveInstanceId(GetPersistentManager().InstanceIDFromPathAndLocalID(name, localId));
    }
    const ScratchFolder& Folder() const { return m_Folder; }

private:
    ScratchFolder m_Folder;
    std::vector<ClassBinding> m_Bindings;
};

/// A fixed-function shader with one colour property; its name is the text's.
inline std::string ColorShaderText(const std::string& name, const std::string& extra = "")
{
    return "Shader \"" + name +
           "\" { Properties { _Color (\"Colour\", Color) = (1, 1, 1, 1) _Glow (\"Glow\", Float) = 0.5 "
           "_MainTex (\"Base\", 2D) = \"white\" {} } SubShader { Pass { SetTexture [_MainTex] { constantColor "
           "[_Color] combine constant } } } " +
           extra + "}";
}

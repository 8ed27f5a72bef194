/*
 * Each test gets a fresh engine, built in a fixed order by SetUp and taken down by TearDown. The
 * recording device goes in first, then the classes are registered and initialized, which publishes
 * the terrain manager, and last come messages, render manager, culling scene and time manager. The
 * Make helpers create cameras, height data and terrain instances and record the last two in the
 * fixture's lists. TearDown depends on those lists to detach the instances and destroy the data
 * before the general object sweep. Cull and NextFrames then drive the manager by camera and by
 * frame.
 */
#pragma once
// The terrain's renderer world: the shader-asset object model with cameras,
// lights, textures, meshes and the time manager, TerrainData registered the
// terrain module's way (its class set-up publishes the manager), and the
// recording device in front of the Null device.
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CullingScene.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/Recording/RecordingGfxDevice.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Terrain/TerrainData.h"
#include "Runtime/Terrain/TerrainManager.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Runtime/Textures/Texture.h"
#include "Tests/Runtime/Shaders/ShaderAssetTestSupport.h"


/// TerrainData as the module registers it: from its class callbacks, so
/// that the class set-up (which publishes the manager) runs.
inline void RegisterTerrainDataClass()
{
    // The inner lambda captures nothing, so it asks for the binding again instead of using this
    // local.
    const ClassBinding binding = GetTerrainDataClassBinding();
    RegisterClassCallbacks(
        binding.classId,
        [](int) {
            const ClassBinding b = GetTerrainDataClassBinding();
            RegisterClass(b.classId, NamedObject::kClassId, b.name, b.instanceSize, b.factory, false);
        },
        binding.initialize, binding.postInitialize, binding.cleanup);
}

/// The shader-asset object model with TerrainData registered the module's
/// way before the classes are set up.
inline void StartTerrainObjectModel(std::vector<ClassBinding>& bindings, const std::string& folder,
                             std::span<const ClassBinding> more)
{
    // assign discards what an earlier call left; the caller owns the vector and should keep it
    // while the classes are in use.
    bindings.assign(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
    bindings.insert(bindings.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
    bindings.push_back(GetTextAssetClassBinding());
    bindings.insert(bindings.end(), GetShaderClassBindings().begin(), GetShaderClassBindings().end());
    bindings.insert(bindings.end(), more.begin(), more.end());
    // The loader and registry tables of an earlier test are dropped first, so each start registers
    // into empty tables.
    SetObjectLoader(nullptr);
    DestroyObjectRegistryTables();
    CreateObjectRegistryTables(32);
    RegisterAllClasses(bindings);
    // Its place matters: after the tables and the other classes exist, but before
    // InitializeAllClasses and CallClassInitializers, which run the callbacks given here.
    RegisterTerrainDataClass();
    InitializeAllClasses();
    CallClassInitializers();
    SetCurrentDirectory(folder);
    CreatePersistentManager();
    InitializeManagerTableClassIds();
    InitializeShaderRuntime();
    LoadDefaultShaderObject();
}

class TerrainRenderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        GraphicsCaps caps;
        caps.hasFixedFunction = true;
        caps.shaderCapsLevel = 30;  // the terrain's shaders are GLSL ES programs
        auto recording = std::make_unique<RecordingGfxDevice>(std::make_unique<GfxDeviceNull>(caps));
        // Ownership moves to the device slot on the next line, so the raw pointer is taken before
        // the move. Don't use it once TearDown has replaced the device.
        m_Device = recording.get();
        SetGfxDevice(std::move(recording));
        // Built once for all tests of the process; each SetUp copies the entries into its own
        // m_Bindings.
        static const std::vector<ClassBinding> more = [] {
            std::vector<ClassBinding> bindings{GetBehaviourClassBinding(), GetQualitySettingsClassBinding(),
                                               GetTimeManagerClassBinding()};
            bindings.insert(bindings.end(), GetCameraClassBindings().begin(), GetCameraClassBindings().end());
            bindings.insert(bindings.end(), GetTexturesClassBindings().begin(), GetTexturesClassBindings().end());
            bindings.insert(bindings.end(), GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
            bindings.insert(bindings.end(), GetRendererClassBindings().begin(), GetRendererClassBindings().end());
            return bindings;
        }();
        // A manager here would mean that an earlier test left its class set-up in place.
        EXPECT_EQ(GetTerrainManager(), nullptr);
        StartTerrainObjectModel(m_Bindings, m_Folder.Path(), more);
        // The message handler is restarted after class set-up, so the first camera binding's
        // initializer is called by hand, after the identifiers exist and before the dispatch table
        // is built.
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        GetCameraClassBindings()[0].initialize();
        BuildMessageDispatchTable();
        InitializeRenderManager();
        InitializeCullingScene();
        m_Time = New<TimeManager>();
        SetManagerByIndex(kTimeManagerSlot, m_Time);
        // Borrowed from the class set-up, whose clean-up takes it away again in TearDown.
        m_Manager = static_cast<TerrainManager*>(GetTerrainManager());
    }
    void TearDown() override
    {
        // The manager must let go of each instance before the unique_ptrs free it, or it would
        // keep pointers to dead instances.
        for (auto& terrain : m_Terrains)
            if (m_Manager)
                m_Manager->RemoveTerrainInstance(terrain.get());
        m_Terrains.clear();
        // Terrain data destroy their base maps: they go before the sweep of
        // every object, which would meet those twice.
        for (PPtr<TerrainData> data : m_Datas)
            DestroySingleObject(data.Dereference());
        CleanupCullingScene();
        StopShaderAssetObjectModel();
        ForgetBuiltinTextures();
        Renderer::CleanupClass();
        ReleaseMessageHandler();
        CleanupRenderManager();
        // The class clean-up unpublishes the manager.
        GetTerrainDataClassBinding().cleanup();
        EXPECT_EQ(GetTerrainManager(), nullptr);
        // The device goes last, after everything that may still hold resources made through it.
        SetGfxDevice(nullptr);
    }

    // Creates, resets and finishes loading, in that order. The cast is unchecked, so T::kClassId
    // must be registered for T itself.
    template <class T>
    T* New()
    {
        Object* object = CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        object->Reset();
        object->FinishLoad(kFinishLoadCreatedFromCode);
        return static_cast<T*>(object);
    }

    // Activate comes last, so the object already has its transform, position and layer when it
    // becomes active.
    Vorna::GameObject* MakeObject(const char* name, Vector3f position, int layer = 0)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name);
        auto* transform = New<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetPosition(position);
        gameObject->SetLayer(layer);
        gameObject->Activate();
        return gameObject;
    }

    // The default mask has all 32 bits set and so takes in every layer. Creation passes 0 where
    // New passes kCreateObjectDefault, hence the steps are spelled out here.
    Camera* MakeCamera(Vector3f position, uint32_t cullingMask = ~0u)
    {
        Vorna::GameObject* gameObject = MakeObject("camera", position);
        auto* camera = static_cast<Camera*>(CreateObjectFromCode(Camera::kClassId, 0, kMemBaseObject, 0));
        camera->Reset();
        camera->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject->AttachComponent(*camera);
        // A fixed aspect keeps the view independent of any window size.
        camera->SetAspect(1.0f);
        camera->SetCullingMask(cullingMask);
        return camera;
    }

    /// A 65 x 65 terrain of two levels (errors growing with the level).
    TerrainData* MakeData()
    {
        auto* data = static_cast<TerrainData*>(CreateObjectFromCode(TerrainData::kClassId, 0, kMemTerrain, 0));
        // The fixture destroys the data in TearDown; tests must not do so themselves.
        m_Datas.push_back(PPtr<TerrainData>(data));
        Heightmap& map = data->GetHeightmap();
        // 65 samples make 64 cells a side; at a scale of 2 the terrain is 128 units wide and deep.
        map.m_Width = map.m_Height = 65;
        map.m_Levels = 2;
        map.m_Scale = Vector3f(2, 40, 2);
        // The fixed seed gives every terrain the same heights, and the upper bound of 30000 fits
        // in int16_t.
        std::mt19937 random(5);
        std::uniform_int_distribution<int> sample(0, 30000);
        map.m_Heights.resize(65 * 65);
        for (int16_t& h : map.m_Heights)
            h = int16_t(sample(random));
        const size_t nodes = size_t(Heightmap::NodeCount(2));
        map.m_PrecomputedError.assign(nodes, 0.0f);
        // Two floats per node: the first stays 0 and the second becomes 1 in the loop below.
        map.m_MinMaxPatchHeights.assign(nodes * 2, 0.0f);
        // Level 2 is included, so the loops visit 16 + 4 + 1 = 21 nodes, with errors of 0.5, 1 and
        // 2.
        for (int level = 0; level <= 2; ++level)
            for (int y = 0; y < (4 >> level); ++y)
                for (int x = 0; x < (4 >> level); ++x)
                {
                    const size_t i = size_t(Heightmap::NodeIndex(x, y, level, 2));
                    map.m_PrecomputedError[i] = 0.5f * float(1 << level);
                    map.m_MinMaxPatchHeights[i * 2 + 1] = 1;
                }
        return data;
    }

    // The reference stays valid when more terrains are added, because the vector holds pointers
    // and not the instances. The cached position is set by hand to agree with the transform.
    TerrainInstance& MakeTerrain(TerrainData* data, Vector3f position, int layer = 0)
    {
        m_Terrains.push_back(std::make_unique<TerrainInstance>());
        TerrainInstance& terrain = *m_Terrains.back();
        terrain.terrainData = PPtr<TerrainData>(data);
        terrain.gameObject = MakeObject("terrain", position, layer);
        terrain.cachedPosition = position;
        return terrain;
    }

    // CullAllTerrains receives only the mask, so the camera has to be made current first.
    void Cull(Camera& camera)
    {
        GetRenderManager().SetCurrentCamera(&camera);
        m_Manager->CullAllTerrains(camera.GetCullingMask());
    }
    void NextFrames(int count)
    {
        for (int i = 0; i < count; ++i)
            m_Time->Update();
    }

    RecordingGfxDevice* m_Device = nullptr;
    std::vector<ClassBinding> m_Bindings;
    ScratchFolder m_Folder;
    TimeManager* m_Time = nullptr;
    TerrainManager* m_Manager = nullptr;
    std::vector<std::unique_ptr<TerrainInstance>> m_Terrains;
    std::vector<PPtr<TerrainData>> m_Datas;
};


// The terrain manager over the renderer world: cameras, lights and the
// time manager's frame count, with TerrainData's class set-up publishing
// the manager. Patches are queued on the camera's transient list of the
// recording device.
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

namespace
{
constexpr int kTimeManagerSlot = 7;

/// TerrainData as the module registers it: from its class callbacks, so
/// that the class set-up (which publishes the manager) runs.
void RegisterTerrainDataClass()
{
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
void StartTerrainObjectModel(std::vector<ClassBinding>& bindings, const std::string& folder,
                             std::span<const ClassBinding> more)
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
    RegisterTerrainDataClass();
    InitializeAllClasses();
    CallClassInitializers();
    SetCurrentDirectory(folder);
    CreatePersistentManager();
    InitializeManagerTableClassIds();
    InitializeShaderRuntime();
    LoadDefaultShaderObject();
}

class TerrainManagerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        GraphicsCaps caps;
        caps.hasFixedFunction = true;
        auto recording = std::make_unique<RecordingGfxDevice>(std::make_unique<GfxDeviceNull>(caps));
        m_Device = recording.get();
        SetGfxDevice(std::move(recording));
        static const std::vector<ClassBinding> more = [] {
            std::vector<ClassBinding> bindings{GetBehaviourClassBinding(), GetQualitySettingsClassBinding(),
                                               GetTimeManagerClassBinding()};
            bindings.insert(bindings.end(), GetCameraClassBindings().begin(), GetCameraClassBindings().end());
            bindings.insert(bindings.end(), GetTexturesClassBindings().begin(), GetTexturesClassBindings().end());
            bindings.insert(bindings.end(), GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
            bindings.insert(bindings.end(), GetRendererClassBindings().begin(), GetRendererClassBindings().end());
            return bindings;
        }();
        EXPECT_EQ(GetTerrainManager(), nullptr);
        StartTerrainObjectModel(m_Bindings, m_Folder.Path(), more);
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        GetCameraClassBindings()[0].initialize();
        BuildMessageDispatchTable();
        InitializeRenderManager();
        InitializeCullingScene();
        m_Time = New<TimeManager>();
        SetManagerByIndex(kTimeManagerSlot, m_Time);
        m_Manager = static_cast<TerrainManager*>(GetTerrainManager());
    }
    void TearDown() override
    {
        for (auto& terrain : m_Terrains)
            if (m_Manager)
                m_Manager->RemoveTerrainInstance(terrain.get());
        m_Terrains.clear();
        CleanupCullingScene();
        StopShaderAssetObjectModel();
        ForgetBuiltinTextures();
        Renderer::CleanupClass();
        ReleaseMessageHandler();
        CleanupRenderManager();
        // The class clean-up unpublishes the manager.
        GetTerrainDataClassBinding().cleanup();
        EXPECT_EQ(GetTerrainManager(), nullptr);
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

    Camera* MakeCamera(Vector3f position, uint32_t cullingMask = ~0u)
    {
        Vorna::GameObject* gameObject = MakeObject("camera", position);
        auto* camera = static_cast<Camera*>(CreateObjectFromCode(Camera::kClassId, 0, kMemBaseObject, 0));
        camera->Reset();
        camera->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject->AttachComponent(*camera);
        camera->SetAspect(1.0f);
        camera->SetCullingMask(cullingMask);
        return camera;
    }

    /// A 65 x 65 terrain of two levels (errors growing with the level).
    TerrainData* MakeData()
    {
        auto* data = static_cast<TerrainData*>(CreateObjectFromCode(TerrainData::kClassId, 0, kMemTerrain, 0));
        Heightmap& map = data->GetHeightmap();
        map.m_Width = map.m_Height = 65;
        map.m_Levels = 2;
        map.m_Scale = Vector3f(2, 40, 2);
        std::mt19937 random(5);
        std::uniform_int_distribution<int> sample(0, 30000);
        map.m_Heights.resize(65 * 65);
        for (int16_t& h : map.m_Heights)
            h = int16_t(sample(random));
        const size_t nodes = size_t(Heightmap::NodeCount(2));
        map.m_PrecomputedError.assign(nodes, 0.0f);
        map.m_MinMaxPatchHeights.assign(nodes * 2, 0.0f);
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

    TerrainInstance& MakeTerrain(TerrainData* data, Vector3f position, int layer = 0)
    {
        m_Terrains.push_back(std::make_unique<TerrainInstance>());
        TerrainInstance& terrain = *m_Terrains.back();
        terrain.terrainData = PPtr<TerrainData>(data);
        terrain.gameObject = MakeObject("terrain", position, layer);
        terrain.cachedPosition = position;
        return terrain;
    }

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
};

TEST_F(TerrainManagerTest, InstancesListsAndDeviceLoss)
{
    ASSERT_NE(m_Manager, nullptr) << "TerrainData's class set-up publishes the manager";
    TerrainData* data = MakeData();
    TerrainInstance& a = MakeTerrain(data, Vector3f(0, 0, 0));
    TerrainInstance& b = MakeTerrain(data, Vector3f(128, 0, 0));

    m_Manager->AddTerrainInstance(&a);
    m_Manager->AddTerrainInstance(&b);
    m_Manager->AddTerrainInstance(&a);
    EXPECT_EQ(m_Manager->GetActiveTerrains(), (std::vector<TerrainInstance*>{&a, &b})) << "listed once, in order";
    EXPECT_EQ(m_Manager->GetActiveTerrain(), &a) << "a repeated addition still makes it active";
    m_Manager->RemoveTerrainInstance(&b);
    EXPECT_EQ(m_Manager->GetActiveTerrain(), &a) << "removing another keeps the active one";
    m_Manager->RemoveTerrainInstance(&a);
    EXPECT_EQ(m_Manager->GetActiveTerrain(), nullptr);
    EXPECT_TRUE(m_Manager->GetActiveTerrains().empty());

    m_Manager->AddTerrainInstance(&a);
    m_Manager->AddTerrainInstance(&b);
    Camera* one = MakeCamera(Vector3f(64, 30, 64));
    Camera* two = MakeCamera(Vector3f(-50, 30, 64));
    for (Camera* camera : {one, two})
    {
        Cull(*camera);
        for (TerrainInstance* terrain : {&a, &b})
            if (TerrainCameraRenderers* set = terrain->FindCameraSet(camera))
                for (TerrainQuadTree::Node& node : set->quadTree->GetNodes())
                    if (node.mode == terrain::kModeDrawn)
                        set->quadTree->RenderNode(node, ChannelBindings(), nullptr);
    }
    ASSERT_EQ(a.cameraSets.size(), 2u);
    ASSERT_EQ(b.cameraSets.size(), 2u);

    m_Manager->SetLightmapIndexForAll(7);
    for (TerrainInstance* terrain : {&a, &b})
    {
        EXPECT_EQ(terrain->lightmapIndex, 7);
        for (TerrainCameraRenderers& set : terrain->cameraSets)
            EXPECT_EQ(set.quadTree->GetLightmapIndex(), 7);
    }

    const int made = m_Device->CountCalls("CreateVBO");
    EXPECT_GT(made, 4);
    m_Manager->ReleaseAllVertexBuffers();
    EXPECT_EQ(m_Device->CountCalls("DeleteVBO"), made);
    for (TerrainInstance* terrain : {&a, &b})
        for (TerrainCameraRenderers& set : terrain->cameraSets)
            for (const TerrainQuadTree::Node& node : set.quadTree->GetNodes())
            {
                EXPECT_EQ(node.vertexBuffer, nullptr);
                EXPECT_EQ(node.flags & 6u, 6u);
            }
}

TEST_F(TerrainManagerTest, CameraSetsFollowLayersMovesAgeAndData)
{
    TerrainData* data = MakeData();
    TerrainInstance& terrain = MakeTerrain(data, Vector3f(0, 0, 0), 3);
    m_Manager->AddTerrainInstance(&terrain);

    // A camera that does not see layer 3: no set, nothing visible.
    Camera* blind = MakeCamera(Vector3f(64, 30, 64), ~(1u << 3));
    Cull(*blind);
    EXPECT_TRUE(terrain.cameraSets.empty());
    EXPECT_TRUE(m_Manager->GetVisibleTerrains().empty());

    Camera* camera = MakeCamera(Vector3f(64, 30, 64));
    Cull(*camera);
    ASSERT_EQ(terrain.cameraSets.size(), 1u);
    EXPECT_EQ(terrain.cameraSets[0].quadTree->GetPosition().z, 0.0f);

    // Any move destroys the sets; the next set is made at the new place.
    terrain.gameObject->GetTransform()->SetPosition(Vector3f(0, 0, 1e-4f));
    Cull(*camera);
    ASSERT_EQ(terrain.cameraSets.size(), 1u);
    EXPECT_EQ(terrain.cameraSets[0].quadTree->GetPosition().z, 1e-4f);

    // 100 unused frames keep a set, 101 drop it (the pass of another camera
    // sweeps).
    Camera* other = MakeCamera(Vector3f(0, 50, 0));
    Cull(*other);
    ASSERT_EQ(terrain.cameraSets.size(), 2u);
    NextFrames(100);
    Cull(*other);
    EXPECT_EQ(terrain.cameraSets.size(), 2u);
    NextFrames(1);
    Cull(*other);
    ASSERT_EQ(terrain.cameraSets.size(), 1u);
    EXPECT_EQ(terrain.cameraSets[0].camera.Dereference(), other);

    // A camera that goes loses its set.
    DestroySingleObject(other);
    Cull(*camera);
    ASSERT_EQ(terrain.cameraSets.size(), 1u);
    EXPECT_EQ(terrain.cameraSets[0].camera.Dereference(), camera);

    // Data that no longer resolves destroys the sets and makes none.
    DestroySingleObject(data);
    Cull(*camera);
    EXPECT_TRUE(terrain.cameraSets.empty());
    EXPECT_EQ(m_Manager->GetVisibleTerrains().size(), 1u);
}

TEST_F(TerrainManagerTest, ChangeBitsReachTheQuadTree)
{
    TerrainData* data = MakeData();
    TerrainInstance& terrain = MakeTerrain(data, Vector3f(0, 0, 0));
    m_Manager->AddTerrainInstance(&terrain);
    Camera* camera = MakeCamera(Vector3f(64, 30, 64));
    Cull(*camera);
    TerrainQuadTree& tree = *terrain.cameraSets[0].quadTree;
    Heightmap& map = data->GetHeightmap();

    struct Case
    {
        int flags;
        bool recomputes, reloads;
    };
    for (const Case& c : {Case{4, true, false}, Case{2, false, false}, Case{1, false, true}, Case{5, true, true}})
    {
        SCOPED_TRACE(c.flags);
        for (float& error : map.m_PrecomputedError)
            error += 1;
        map.m_Levels = 2;
        tree.GetRoot().mode = terrain::kModeDrawn;
        const size_t nodesBefore = tree.GetNodes().size();
        const float before = tree.GetRoot().error;
        terrain.changeFlags = c.flags;
        // A camera that sees nothing still runs the changes of the pass
        // before deciding on its own set.
        m_Manager->CullAllTerrains(camera, ~0u);
        EXPECT_EQ(terrain.changeFlags, 0);
        const float expected = map.m_PrecomputedError.back();
        EXPECT_EQ(tree.GetRoot().error == expected, c.recomputes || c.reloads);
        if (!c.recomputes && !c.reloads)
            EXPECT_EQ(tree.GetRoot().error, before);
        EXPECT_EQ(tree.GetNodes().size(), nodesBefore);
    }
}

TEST_F(TerrainManagerTest, HeightFieldOnlyDrawsEveryPatchWithTheSplatPasses)
{
    TerrainData* data = MakeData();
    TerrainInstance& terrain = MakeTerrain(data, Vector3f(0, 0, 0));
    terrain.basemapDistance = 1;
    m_Manager->AddTerrainInstance(&terrain);
    Camera* camera = MakeCamera(Vector3f(-400, 30, -400));
    for (int flags : {1, 3})
    {
        SCOPED_TRACE(flags);
        terrain.drawFlags = flags;
        Cull(*camera);
        TerrainQuadTree& tree = *terrain.cameraSets[0].quadTree;
        int drawn = 0, near = 0;
        for (const TerrainQuadTree::Node& node : tree.GetNodes())
            if (node.mode == terrain::kModeDrawn)
            {
                ++drawn;
                near += (node.flags & terrain::kNodeNear) != 0;
            }
        EXPECT_GT(drawn, 0);
        EXPECT_EQ(near, flags == 1 ? drawn : 0);
        ClearCameraIntermediateRenderers(*camera);
    }
}

TEST_F(TerrainManagerTest, OnlyDirectionalLightsOfTheLayerArePassedOn)
{
    TerrainData* data = MakeData();
    TerrainInstance& terrain = MakeTerrain(data, Vector3f(0, 0, 0), 4);
    m_Manager->AddTerrainInstance(&terrain);
    auto light = [&](int type, uint32_t mask) {
        Vorna::GameObject* object = MakeObject("light", Vector3f(0, 10, 0));
        auto* l = static_cast<Light*>(CreateObjectFromCode(Light::kClassId, 0, kMemBaseObject, 0));
        l->Reset();
        l->FinishLoad(kFinishLoadCreatedFromCode);
        object->AttachComponent(*l);
        l->SetType(type);
        l->SetCullingMask(mask);
        // Listing again moves a light to the tail: the order stays that of
        // creation either way.
        GetLightManager().AddLight(*l);
        return l;
    };
    Light* sun = light(1, ~0u);
    light(1, ~(1u << 4));
    light(2, ~0u);
    Light* moon = light(1, 1u << 4);
    Camera* camera = MakeCamera(Vector3f(64, 30, 64));
    Cull(*camera);
    ASSERT_EQ(terrain.cameraSets.size(), 1u);
    EXPECT_EQ(terrain.cameraSets[0].lights, (std::vector<Light*>{sun, moon}));
}
} // namespace

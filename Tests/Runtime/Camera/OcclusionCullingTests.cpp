#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Kits/Occlusion/OcclusionKit.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/LightManager.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/SceneSettings.h"
#include "Runtime/Camera/ShadowCasterCulling.h"
#include "Runtime/Camera/ShadowCullData.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Tests/Runtime/Camera/CullingTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using Occlusion::Box;

constexpr const char* kDeprecated =
    "Loading deprecated Occlusion Culling is not supported. Please rebake the occlusion culling data.";

Box BoxAround(Vector3f center, float half)
{
    return Box{{center.x - half, center.y - half, center.z - half}, {center.x + half, center.y + half, center.z + half}};
}

/// The serialized form of a scene settings object: the blob, its padding
/// and the two reference arrays.
std::vector<uint8_t> SettingsBytes(const std::vector<uint8_t>& blob, const std::vector<int32_t>& renderers,
                                   const std::vector<int32_t>& portals)
{
    std::vector<uint8_t> out;
    auto word = [&out](uint32_t value) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(value >> (8 * i)));
    };
    word(uint32_t(blob.size()));
    out.insert(out.end(), blob.begin(), blob.end());
    while (out.size() % 4)
        out.push_back(0);
    word(uint32_t(renderers.size()));
    for (int32_t id : renderers)
        word(uint32_t(id));
    word(uint32_t(portals.size()));
    for (int32_t id : portals)
        word(uint32_t(id));
    return out;
}

class OcclusionCullingTest : public CullingTest
{
protected:
    void SetUp() override
    {
        CullingTest::SetUp();
        RegisterOcclusionPortalClass();
        m_Settings = New<SceneSettings>();
        SetManagerByIndex(kSceneSettingsSlot, m_Settings);
    }
    void TearDown() override
    {
        // The portal class sits outside the registry's derivation table, so
        // its game objects would not take it along: it goes first.
        for (OcclusionPortal* portal : m_Portals)
            DestroyObjectHighLevel(portal);
        SetManagerByIndex(kSceneSettingsSlot, nullptr);
        if (m_LightSettings)
        {
            SetManagerByIndex(kQualitySettingsSlot, nullptr);
            SetManagerByIndex(kRenderSettingsSlot, nullptr);
        }
        CullingTest::TearDown();
    }

    /// Loads the description's tome with the renderers by user index and
    /// the portals after them, and rebuilds the scene as a camera would.
    void Load(const Occlusion::TomeDescription& description, const std::vector<Renderer*>& renderers,
              const std::vector<OcclusionPortal*> portals = {})
    {
        m_Settings->LoadOcclusionData(nullptr, 0);
        const std::vector<uint8_t> blob = Occlusion::WriteTome(description);
        m_Settings->LoadOcclusionData(blob.data(), blob.size());
        ASSERT_NE(m_Settings->GetOcclusionTome(), nullptr);
        m_Settings->GetPVSObjects().Clear();
        for (Renderer* renderer : renderers)
            m_Settings->GetPVSObjects().PushBack(PPtr<Renderer>(renderer));
        m_Settings->GetPVSPortals().Clear();
        for (OcclusionPortal* portal : portals)
            m_Settings->GetPVSPortals().PushBack(PPtr<OcclusionPortal>::FromInstanceId(portal->GetInstanceId()));
        m_Settings->FinishLoad(kFinishLoadLoaded);
        EXPECT_TRUE(Scene().NeedsRebuild());
        Scene().BeginCameraRender();
        Scene().EndCameraRender();
    }

    OcclusionPortal* MakePortal(bool open, bool active = true)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("portal");
        auto* portal = static_cast<OcclusionPortal*>(
            CreateObjectFromCode(OcclusionPortal::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        portal->SetOpenFlag(open);
        gameObject->AttachComponent(*portal);
        if (active)
            gameObject->Activate();
        m_Portals.push_back(portal);
        return portal;
    }

    /// Two rooms along z: the near one 0..10 (object 0), the far one 10..30
    /// (object 1), joined by gate user index 2 (after the two renderers).
    static Occlusion::TomeDescription TwoRooms()
    {
        Occlusion::TomeDescription description;
        description.objects = {{0, BoxAround(Vector3f(0, 0, 5), 0.5f)}, {1, BoxAround(Vector3f(0, 0, 20), 0.5f)}};
        description.cells = {{Box{{-50, -50, -1}, {50, 50, 10}}, {0}}, {Box{{-50, -50, 10}, {50, 50, 30}}, {1}}};
        description.gates = {{2, 0, 1}};
        return description;
    }

    /// A light at position; the first one installs render and quality
    /// settings (shadow distance 15), which the fixture takes down.
    Light* MakeLight(const char* name, int type, Vector3f position)
    {
        if (!m_LightSettings)
        {
            GetLightClassBinding().initialize();
            SetManagerByIndex(kRenderSettingsSlot, New<RenderSettings>());
            auto* quality = New<QualitySettings>();
            quality->GetLevels()[size_t(quality->GetCurrentIndex())].shadowDistance = 15.0f;
            SetManagerByIndex(kQualitySettingsSlot, quality);
            m_LightSettings = true;
        }
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name);
        auto* transform = New<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetPosition(position);
        auto* light = static_cast<Light*>(CreateObjectFromCode(Light::kClassId, 0, kMemBaseObject, 0));
        light->Reset();
        light->SetType(type);
        light->SetRange(2.0f);
        light->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject->AttachComponent(*light);
        gameObject->Activate();
        return light;
    }

    /// The names of the renderers left in caster lists culled with the
    /// camera's parameters.
    static std::vector<std::string> CasterNames(const SceneCullingParameters& params, const CullResults& lists)
    {
        std::vector<std::string> names;
        for (int k = 0; k < kCullingListCount; ++k)
            for (int i = 0; i < lists.visibleIndices[k].size; ++i)
            {
                const SceneNode& node = params.rendererLists[k].nodes[lists.visibleIndices[k][i]];
                names.push_back(static_cast<Renderer*>(node.renderer)->GetGameObject()->GetName());
            }
        std::sort(names.begin(), names.end());
        return names;
    }

    /// The sun's casters for the camera as the shadow-map code culls them:
    /// the camera's cull, then the caster lists sized to the camera's.
    std::vector<std::string> SunCasters(Camera& camera, const Light& sun, CullResults& results)
    {
        Scene().NotifyInvisible();
        Scene().BeginCameraRender();
        camera.Cull(results);
        Scene().EndCameraRender();
        EXPECT_NE(results.shadowCullData, nullptr);
        if (results.shadowCullData == nullptr)
            return {};
        CullResults lists;
        for (int k = 0; k < kCullingListCount; ++k)
            lists.ReserveIndexList(k, results.sceneCullParameters.rendererLists[k].count);
        CullShadowCasters(sun, *results.shadowCullData, false, lists.visibleIndices);
        return CasterNames(results.sceneCullParameters, lists);
    }

    SceneSettings* m_Settings = nullptr;
    std::vector<OcclusionPortal*> m_Portals;
    bool m_LightSettings = false;
};

TEST_F(OcclusionCullingTest, EmptyDataWritesBackEmptyAndQueriesNothing)
{
    ASSERT_EQ(ReadObject(*m_Settings, SettingsBytes({}, {}, {})), 12u);
    EXPECT_EQ(m_Settings->GetOcclusionTome(), nullptr);
    EXPECT_EQ(WriteObject(*m_Settings), SettingsBytes({}, {}, {}));
    m_Settings->FinishLoad(kFinishLoadLoaded);
    Scene().BeginCameraRender();
    EXPECT_EQ(Scene().GetOcclusionQuery(), nullptr);
    EXPECT_EQ(Scene().GetOcclusionObjectCount(), 0);
}

TEST_F(OcclusionCullingTest, OurTomeWritesBackByteIdentical)
{
    const std::vector<uint8_t> blob = Occlusion::WriteTome(TwoRooms());
    const std::vector<uint8_t> bytes = SettingsBytes(blob, {}, {});
    ASSERT_EQ(ReadObject(*m_Settings, bytes), bytes.size());
    ASSERT_NE(m_Settings->GetOcclusionTome(), nullptr);
    EXPECT_EQ(Occlusion::GetTomeSize(m_Settings->GetOcclusionTome()), blob.size());
    EXPECT_EQ(WriteObject(*m_Settings), bytes);
}

TEST_F(OcclusionCullingTest, AForeignBlobWarnsKeepsNoDataAndStillReadsBothArrays)
{
    // The arrays as the writer stores them, behind a blob of another format.
    for (int32_t id : {21, 22, 23})
        m_Settings->GetPVSObjects().PushBack(PPtr<Renderer>::FromInstanceId(id));
    for (int32_t id : {24, 25})
        m_Settings->GetPVSPortals().PushBack(PPtr<OcclusionPortal>::FromInstanceId(id));
    const std::vector<uint8_t> arrays = WriteObject(*m_Settings);
    const std::vector<uint8_t> foreign = {'U', 'M', 'B', 'R', 'A', 1, 2, 3, 4};
    std::vector<uint8_t> bytes = SettingsBytes(foreign, {}, {});
    bytes.resize(bytes.size() - 8);
    bytes.insert(bytes.end(), arrays.begin() + 4, arrays.end());

    SceneSettings* read = New<SceneSettings>();
    LogCapture log;
    ASSERT_EQ(ReadObject(*read, bytes), bytes.size());
    EXPECT_EQ(log.Count(kDeprecated), 1);
    EXPECT_EQ(read->GetOcclusionTome(), nullptr);
    EXPECT_EQ(read->GetPVSObjects().size(), 3u);
    EXPECT_EQ(read->GetPVSPortals().size(), 2u);
    // Written back: an empty blob, then both arrays still.
    EXPECT_EQ(WriteObject(*read), arrays);
    DestroyObjectHighLevel(read);
}

TEST_F(OcclusionCullingTest, SettingsGoingAwayOrRereadMakeTheSceneDropItsStateFirst)
{
    MeshRenderer* near = MakeRenderer("near", Vector3f(0, 0, 5));
    MeshRenderer* far = MakeRenderer("far", Vector3f(0, 0, 20));
    Load(TwoRooms(), {near, far});
    ASSERT_TRUE(Scene().UsesOcclusionData(m_Settings->GetOcclusionTome(), 0));
    ASSERT_NE(Scene().GetOcclusionQuery(), nullptr);
    // Read again: the old tome goes, and the scene lets go of it before.
    ReadObject(*m_Settings, SettingsBytes(Occlusion::WriteTome(TwoRooms()), {}, {}));
    EXPECT_EQ(Scene().GetOcclusionTome(), nullptr);
    EXPECT_EQ(Scene().GetOcclusionQuery(), nullptr);
    Load(TwoRooms(), {near, far});
    ASSERT_NE(Scene().GetOcclusionTome(), nullptr);
    SetManagerByIndex(kSceneSettingsSlot, nullptr);
    DestroyObjectHighLevel(m_Settings);
    m_Settings = nullptr;
    EXPECT_EQ(Scene().GetOcclusionTome(), nullptr);
    EXPECT_EQ(Scene().GetOcclusionQuery(), nullptr);
    EXPECT_TRUE(Scene().NeedsRebuild());
    Camera* camera = MakeCamera("camera");
    EXPECT_EQ(Frame(*camera).size(), 2u);
}

TEST_F(OcclusionCullingTest, PortalOnAnInactiveGameObjectIsOpen)
{
    EXPECT_TRUE(MakePortal(false, false)->IsOpen());
    EXPECT_FALSE(MakePortal(false, true)->IsOpen());
    EXPECT_TRUE(MakePortal(true, true)->IsOpen());
}

TEST_F(OcclusionCullingTest, StaticNodeIIsTomeObjectIAndEveryObjectGetsOneNode)
{
    std::vector<Renderer*> renderers;
    for (int i = 0; i < 5; ++i)
        renderers.push_back(MakeRenderer("r" + std::to_string(i), Vector3f(float(i), 0, 5)));
    MeshRenderer* dynamic = MakeRenderer("dynamic", Vector3f(0, 0, 6));
    Occlusion::TomeDescription description;
    // Objects name renderers 4, 3, 2, 1, 0, then one out of range and one
    // that claims renderer 2 again: those two get empty nodes.
    for (int32_t user : {4, 3, 2, 1, 0, 9, 2})
        description.objects.push_back({user, BoxAround(Vector3f(0, 0, 5), 0.5f)});
    description.cells = {{Box{{-50, -50, -1}, {50, 50, 50}}, {0, 1, 2, 3, 4, 5, 6}}};
    Load(description, renderers);
    ASSERT_EQ(Scene().GetOcclusionObjectCount(), 7);
    ASSERT_EQ(Scene().GetNodeCount(), 8);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(Scene().GetNodes()[i].renderer, renderers[size_t(4 - i)]) << i;
        EXPECT_EQ(renderers[size_t(4 - i)]->GetSceneHandle(), i);
        EXPECT_EQ(Scene().GetNodes()[i].occlusionObjectIndex, i);
    }
    EXPECT_EQ(Scene().GetNodes()[5].renderer, nullptr);
    EXPECT_EQ(Scene().GetNodes()[6].renderer, nullptr);
    EXPECT_EQ(Scene().GetNodes()[7].renderer, dynamic);
    EXPECT_EQ(dynamic->GetSceneHandle(), 7);

    // The renderer of object 2 (renderers[2]) goes: its slot stays, empty.
    renderers[2]->GetGameObject()->Deactivate(0);
    ASSERT_EQ(Scene().GetNodeCount(), 8);
    EXPECT_EQ(Scene().GetNodes()[2].renderer, nullptr);
    Camera* camera = MakeCamera("camera");
    std::vector<std::string> seen = Frame(*camera);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"dynamic", "r0", "r1", "r3", "r4"}));

    // Data cleared: the empty nodes go.
    m_Settings->LoadOcclusionData(nullptr, 0);
    Scene().InvalidateOcclusionData();
    EXPECT_EQ(Scene().GetNodeCount(), 5);
    EXPECT_EQ(Scene().GetOcclusionObjectCount(), 0);
    for (int i = 0; i < Scene().GetNodeCount(); ++i)
    {
        ASSERT_NE(Scene().GetNodes()[i].renderer, nullptr);
        EXPECT_EQ(static_cast<Renderer*>(Scene().GetNodes()[i].renderer)->GetSceneHandle(), i);
    }
}

TEST_F(OcclusionCullingTest, AClosedPortalHidesTheFarRoomAndOpeningItShowsIt)
{
    MeshRenderer* near = MakeRenderer("near", Vector3f(0, 0, 5));
    MeshRenderer* far = MakeRenderer("far", Vector3f(0, 0, 20));
    MakeRenderer("far dynamic", Vector3f(2, 0, 20));
    MakeRenderer("near dynamic", Vector3f(2, 0, 5));
    OcclusionPortal* portal = MakePortal(false);
    Load(TwoRooms(), {near, far}, {portal});
    EXPECT_EQ(portal->GetGateIndex(), 0);
    Camera* camera = MakeCamera("camera", Vector3f(0, 0, 1));
    std::vector<std::string> seen = Frame(*camera);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"near", "near dynamic"}));
    portal->SetOpenFlag(true);
    seen = Frame(*camera);
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"far", "far dynamic", "near", "near dynamic"}));
    // Without occlusion the camera sees everything whatever the portal says.
    portal->SetOpenFlag(false);
    camera->SetUseOcclusionCulling(false);
    EXPECT_EQ(Frame(*camera).size(), 4u);
}

TEST_F(OcclusionCullingTest, ACameraInNoCellGetsExactlyTheFrustumResults)
{
    MeshRenderer* near = MakeRenderer("near", Vector3f(0, 0, 5));
    MeshRenderer* far = MakeRenderer("far", Vector3f(0, 0, 20));
    MakeRenderer("behind", Vector3f(0, 0, -20));
    MakeRenderer("dynamic", Vector3f(3, 0, 20));
    OcclusionPortal* portal = MakePortal(false);
    Load(TwoRooms(), {near, far}, {portal});
    Camera* camera = MakeCamera("camera", Vector3f(0, 0, -5));  // z -5 lies in no cell
    Scene().NotifyInvisible();
    Scene().BeginCameraRender();
    CullResults withOcclusion;
    camera->Cull(withOcclusion);
    Scene().EndCameraRender();
    EXPECT_EQ(withOcclusion.sceneCullParameters.useOcclusionCulling, 0);
    EXPECT_EQ(withOcclusion.sceneCullParameters.useOcclusionForShadows, 0);
    camera->SetUseOcclusionCulling(false);
    CullResults frustumOnly;
    camera->Cull(frustumOnly);
    EXPECT_EQ(VisibleNames(withOcclusion), VisibleNames(frustumOnly));
    EXPECT_EQ(VisibleNames(frustumOnly).size(), 3u);
}
TEST_F(OcclusionCullingTest, APointLightInAHiddenCellLeavesTheActiveLights)
{
    Light* nearLight = MakeLight("near light", kLightPoint, Vector3f(0, 0, 5));
    Light* farLight = MakeLight("far light", kLightPoint, Vector3f(0, 0, 20));
    MeshRenderer* near = MakeRenderer("near", Vector3f(0, 0, 5));
    MeshRenderer* far = MakeRenderer("far", Vector3f(0, 0, 20));
    OcclusionPortal* portal = MakePortal(false);
    Load(TwoRooms(), {near, far}, {portal});
    Camera* camera = MakeCamera("camera", Vector3f(0, 0, 1));
    auto lightsSeen = [&] {
        CullResults results;
        camera->Cull(results);
        std::vector<const Light*> lights;
        for (const ActiveLight& active : results.activeLights.lights)
            lights.push_back(active.light);
        return lights;
    };
    EXPECT_EQ(lightsSeen(), (std::vector<const Light*>{nearLight}));
    portal->SetOpenFlag(true);
    const std::vector<const Light*> open = lightsSeen();
    EXPECT_EQ(open.size(), 2u);
    EXPECT_NE(std::find(open.begin(), open.end(), farLight), open.end());
}

TEST_F(OcclusionCullingTest, SunCastersComeFromTheCasterQueryUnlessTheCameraIsInNoCell)
{
    // The sun shines straight down; the shadow range is 15. By the caster
    // volume alone, "far" (z 20) lies beyond the range and "behind" behind
    // the camera; the kit's caster query answers every static object and
    // every box, so through the occlusion data both cast.
    Light* sun = MakeLight("sun", kLightDirectional, Vector3f(0, 10, 0));
    TransformOf(*sun).SetRotation(Quaternionf(0.7071068f, 0, 0, 0.7071068f));
    MeshRenderer* near = MakeRenderer("near", Vector3f(0, 0, 5));
    MeshRenderer* far = MakeRenderer("far", Vector3f(0, 0, 20));
    MeshRenderer* gone = MakeRenderer("gone", Vector3f(1, 0, 5));
    MakeRenderer("near dynamic", Vector3f(2, 0, 5));
    MakeRenderer("behind", Vector3f(0, 0, -20));
    MakeRenderer("masked", Vector3f(-2, 0, 5), 5);
    OcclusionPortal* portal = MakePortal(false);
    Occlusion::TomeDescription rooms = TwoRooms();
    rooms.objects.push_back({2, BoxAround(Vector3f(1, 0, 5), 0.5f)});
    rooms.cells[0].objects.push_back(2);
    rooms.gates[0].userIndex = 3;
    Load(rooms, {near, far, gone}, {portal});
    // Object 2's renderer goes: its node stays, empty, and is never a caster.
    gone->GetGameObject()->Deactivate(0);
    ASSERT_EQ(Scene().GetOcclusionObjectCount(), 3);

    Camera* camera = MakeCamera("camera", Vector3f(0, 0, 1));
    camera->SetCullingMask(~(1u << 5));
    const std::vector<std::string> everything = {"behind", "far", "near", "near dynamic"};
    const std::vector<std::string> byVolume = {"near", "near dynamic"};
    {
        CullResults results;
        EXPECT_EQ(SunCasters(*camera, *sun, results), everything);
        EXPECT_EQ(results.shadowCullData->cullResults, &results);
        EXPECT_EQ(results.sceneCullParameters.useOcclusionForShadows, 1);
        // A point light's casters never use the data.
        Light* lamp = MakeLight("lamp", kLightPoint, Vector3f(0, 0, 5));
        lamp->SetRange(30.0f);
        CullResults lists;
        for (int k = 0; k < kCullingListCount; ++k)
            lists.ReserveIndexList(k, results.sceneCullParameters.rendererLists[k].count);
        CullShadowCasters(*lamp, *results.shadowCullData, false, lists.visibleIndices);
        EXPECT_EQ(CasterNames(results.sceneCullParameters, lists), byVolume);
    }
    {
        // The same camera without occlusion: the caster volume decides.
        camera->SetUseOcclusionCulling(false);
        CullResults results;
        EXPECT_EQ(SunCasters(*camera, *sun, results), byVolume);
        EXPECT_EQ(results.shadowCullData->cullResults, nullptr);
        camera->SetUseOcclusionCulling(true);
    }
    {
        // In no cell (z -5): result code 5, and the casters are exactly those
        // of the camera without occlusion at that place.
        TransformOf(*camera).SetPosition(Vector3f(0, 0, -5));
        CullResults results;
        const std::vector<std::string> outside = SunCasters(*camera, *sun, results);
        EXPECT_EQ(results.sceneCullParameters.useOcclusionForShadows, 0);
        camera->SetUseOcclusionCulling(false);
        CullResults frustumOnly;
        EXPECT_EQ(outside, SunCasters(*camera, *sun, frustumOnly));
        EXPECT_NE(outside, everything);
    }
}

TEST_F(OcclusionCullingTest, CasterQueryBoxesGoBackToTheirOwnLists)
{
    // Lists 1 to 4 of 3, 0, 2 and 4 entries: box numbers 0-2, 3-4 and 5-8.
    // Every entry is answered; the filter then drops layer 5 and the empty
    // nodes, so each list must keep exactly its own entries off layer 5.
    MeshRenderer* renderer = MakeRenderer("r", Vector3f(0, 0, 5));
    Occlusion::TomeDescription description;
    for (int i = 0; i < 4; ++i)
        description.objects.push_back({i, BoxAround(Vector3f(0, 0, 5), 0.5f)});
    description.cells = {{Box{{-50, -50, -1}, {50, 50, 50}}, {0, 1, 2, 3}}};
    const std::vector<uint8_t> blob = Occlusion::WriteTome(description);
    Occlusion::Tome* tome = Occlusion::LoadTome(blob.data(), blob.size());
    ASSERT_EQ(Occlusion::GetTomeStatus(tome), 0);
    Occlusion::Query query(*tome);

    const int counts[kCullingListCount] = {3, 3, 0, 2, 4};
    std::vector<SceneNode> nodes[kCullingListCount];
    std::vector<AABB> bounds[kCullingListCount];
    SceneCullingParameters params;
    params.cullingMask = ~(1u << 5);
    params.occlusionQuery = &query;
    std::vector<int32_t> expected[kCullingListCount];
    CullResults lists;
    for (int k = 0; k < kCullingListCount; ++k)
    {
        for (int i = 0; i < counts[k]; ++i)
        {
            SceneNode node;
            node.renderer = (k == 0 && i == 1) ? nullptr : renderer;
            node.layer = (i + k) % 3 == 2 ? 5 : 0;
            nodes[k].push_back(node);
            bounds[k].emplace_back(Vector3f(float(i), 0, 5), Vector3f(0.5f, 0.5f, 0.5f));
            if (node.renderer && node.layer == 0)
                expected[k].push_back(i);
        }
        params.rendererLists[k] = {bounds[k].data(), nodes[k].data(), counts[k]};
        lists.ReserveIndexList(k, counts[k]);
    }
    // The tome's fourth object has no static node: it is not a caster.
    CullShadowCastersWithOcclusion(params, lists.visibleIndices);
    for (int k = 0; k < kCullingListCount; ++k)
    {
        const IndexList& list = lists.visibleIndices[k];
        EXPECT_EQ(std::vector<int32_t>(list.indices, list.indices + list.size), expected[k]) << "list " << k;
    }
    Occlusion::ReleaseTome(tome);
}
}  // namespace

TEST_F(OcclusionCullingTest, WithTheDataUnusedTheObjectNodesAndTheOthersKeepTheirOwnHandlesAndNotices)
{
    // Three renderers are objects of the data (the first nodes), three are
    // not; in each group one stands behind the camera. A camera that does
    // not use the data culls both lists by the frustum: every visible node
    // names its own scene node, and the became-visible notices reach the
    // renderers in view, not the nodes at the same place of the other list.
    std::vector<Renderer*> objects = {MakeRenderer("s0", Vector3f(0, 0, 5)), MakeRenderer("s1", Vector3f(0, 0, -5)),
                                      MakeRenderer("s2", Vector3f(1, 0, 5))};
    MakeRenderer("d0", Vector3f(0, 0, -6));
    MakeRenderer("d1", Vector3f(-1, 0, 6));
    MakeRenderer("d2", Vector3f(2, 0, 6));
    Occlusion::TomeDescription description;
    for (int32_t user : {0, 1, 2})
        description.objects.push_back({user, BoxAround(Vector3f(0, 0, 5), 0.5f)});
    description.cells = {{Box{{-50, -50, -50}, {50, 50, 50}}, {0, 1, 2}}};
    Load(description, objects);
    ASSERT_EQ(Scene().GetOcclusionObjectCount(), 3);
    Camera* camera = MakeCamera("camera");
    camera->SetUseOcclusionCulling(false);

    journal.clear();
    Scene().NotifyInvisible();
    Scene().BeginCameraRender();
    CullResults results;
    camera->Cull(results);
    Scene().EndCameraRender();
    std::vector<std::string> seen = VisibleNames(results);
    EXPECT_EQ(seen, (std::vector<std::string>{"s0", "s2", "d1", "d2"}));
    for (const VisibleNode& node : results.visibleNodes)
        EXPECT_EQ(node.sceneHandle, static_cast<Renderer*>(node.renderer)->GetSceneHandle());
    std::vector<std::string> notices;
    for (const std::string& entry : journal)
        if (entry.rfind("OnBecameVisible", 0) == 0)
            notices.push_back(entry);
    std::sort(notices.begin(), notices.end());
    EXPECT_EQ(notices, (std::vector<std::string>{"OnBecameVisible d1", "OnBecameVisible d2", "OnBecameVisible s0",
                                                 "OnBecameVisible s2"}));
}

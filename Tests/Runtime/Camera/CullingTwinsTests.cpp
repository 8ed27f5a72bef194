// Seeded scenes culled and queued twice: once as a frame does it, and once
// through a twin that takes the plain road (the scene's list given as a copy
// of its nodes, so that culling cannot tell it is the scene's; every
// visible node taken as one of no scene list, so that the queue build reads
// the renderers). The two must agree bit for bit.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/Shader.h"
#include "Tests/Runtime/Camera/CullingTestSupport.h"

namespace
{
template <class T>
bool SameBits(const T& a, const T& b)
{
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

void ExpectSameVisibleNodes(const CullResults& frame, const CullResults& plain)
{
    ASSERT_EQ(frame.visibleNodes.size(), plain.visibleNodes.size());
    for (size_t i = 0; i < plain.visibleNodes.size(); ++i)
    {
        SCOPED_TRACE(testing::Message() << "visible node " << i);
        const VisibleNode& a = frame.visibleNodes[i];
        const VisibleNode& b = plain.visibleNodes[i];
        EXPECT_TRUE(SameBits(a.worldMatrix, b.worldMatrix));
        EXPECT_TRUE(SameBits(a.worldAABB, b.worldAABB));
        EXPECT_TRUE(SameBits(a.localAABB, b.localAABB));
        EXPECT_TRUE(SameBits(a.invScale, b.invScale));
        EXPECT_EQ(a.transformType, b.transformType);
        EXPECT_EQ(a.renderer, b.renderer);
        EXPECT_TRUE(SameBits(a.lodFade, b.lodFade));
        EXPECT_EQ(a.sceneHandle, b.sceneHandle);
    }
}

void ExpectSameIndices(const CullResults& frame, const CullResults& plain)
{
    for (int k = 0; k < kCullingListCount; ++k)
    {
        const IndexList& a = frame.visibleIndices[k];
        const IndexList& b = plain.visibleIndices[k];
        EXPECT_EQ(std::vector<int32_t>(a.indices, a.indices + a.size), std::vector<int32_t>(b.indices, b.indices + b.size))
            << "list " << k;
    }
}

void ExpectSameEntries(const std::vector<RenderQueueEntry>& frame, const std::vector<RenderQueueEntry>& plain)
{
    ASSERT_EQ(frame.size(), plain.size());
    for (size_t k = 0; k < plain.size(); ++k)
    {
        SCOPED_TRACE(testing::Message() << "entry " << k);
        const RenderQueueEntry& a = frame[k];
        const RenderQueueEntry& b = plain[k];
        EXPECT_EQ(a.material, b.material);
        EXPECT_EQ(a.shader, b.shader);
        EXPECT_EQ(a.queue, b.queue);
        EXPECT_EQ(a.subsetIndex, b.subsetIndex);
        EXPECT_EQ(a.subShaderIndex, b.subShaderIndex);
        EXPECT_EQ(a.materialIndex, b.materialIndex);
        EXPECT_EQ(a.lightmapIndex, b.lightmapIndex);
        EXPECT_EQ(a.lightmapStamp, b.lightmapStamp);
        EXPECT_EQ(a.staticBatchIndex, b.staticBatchIndex);
        EXPECT_TRUE(SameBits(a.distance, b.distance));
        EXPECT_TRUE(SameBits(a.viewDepth, b.viewDepth));
        EXPECT_EQ(a.node, b.node);
        EXPECT_EQ(a.sortingLayer, b.sortingLayer);
        EXPECT_EQ(a.sortingOrder, b.sortingOrder);
    }
}

struct QueueSizes
{
    size_t opaque;
    size_t transparent;
};

/// Builds the queues of a frame's visible nodes from the scene's records,
/// then again with every node's handle hidden, so that each entry is read
/// off its renderer, and expects both alike. Answers the queues' sizes.
QueueSizes ExpectRecordQueuesEqualRendererQueues(RenderLoop& loop, CullResults& results)
{
    loop.PrepareFrame(results);
    loop.BuildQueues(results);
    const std::vector<RenderQueueEntry> opaqueFromRecords = loop.GetOpaqueQueue();
    const std::vector<RenderQueueEntry> transparentFromRecords = loop.GetTransparentQueue();
    std::vector<int32_t> handles;
    for (VisibleNode& node : results.visibleNodes)
    {
        handles.push_back(node.sceneHandle);
        node.sceneHandle = kInvalidSceneHandle;
    }
    loop.PrepareFrame(results);
    loop.BuildQueues(results);
    for (size_t i = 0; i < handles.size(); ++i)
        results.visibleNodes[i].sceneHandle = handles[i];
    ExpectSameEntries(opaqueFromRecords, loop.GetOpaqueQueue());
    ExpectSameEntries(transparentFromRecords, loop.GetTransparentQueue());
    return QueueSizes{opaqueFromRecords.size(), transparentFromRecords.size()};
}
}  // namespace

class CullingTwinsTest : public CullingTest
{
protected:
    /// count renderers at seeded places in front of, beside and behind a
    /// camera at the origin looking down +z, on layers 0 to 7.
    std::vector<MeshRenderer*> MakeScene(std::mt19937& random, int count)
    {
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        std::vector<MeshRenderer*> renderers;
        for (int i = 0; i < count; ++i)
        {
            const Vector3f position(40.0f * unit(random), 40.0f * unit(random), 60.0f + 90.0f * unit(random));
            MeshRenderer* renderer = MakeRenderer("r" + std::to_string(i), position, int(random() % 8));
            // The journal answers "OnWillRenderObject" for every renderer;
            // the scene asks only the flagged ones.
            Scene().SetNodeNeedsWillRenderObject(renderer->GetSceneHandle(), uint8_t(random() % 3 == 0));
            renderers.push_back(renderer);
        }
        return renderers;
    }

    std::vector<std::string> WillRenderNotices() const
    {
        std::vector<std::string> notices;
        for (const std::string& entry : journal)
            if (entry.rfind("OnWillRenderObject", 0) == 0)
                notices.push_back(entry);
        return notices;
    }

    /// CullScene as Camera::Cull calls it, without the dirty processing
    /// first; with plain, the scene's dynamic list is a copy of its nodes.
    std::vector<std::string> Cull(Camera& camera, CullResults& results, bool plain,
                                  std::vector<SceneNode>& copiedNodes)
    {
        CameraCullingParameters cameraParams;
        cameraParams.camera = &camera;
        PrepareCullResults(cameraParams, camera, camera.GetRenderingPath(), results);
        RendererCullData& list = results.sceneCullParameters.rendererLists[kDynamicRenderers];
        if (plain)
        {
            copiedNodes.assign(list.nodes, list.nodes + list.count);
            list.nodes = copiedNodes.data();
        }
        journal.clear();
        CullScene(results.sceneCullParameters, results);
        return WillRenderNotices();
    }
};

TEST_F(CullingTwinsTest, CullingTheScenesOwnListsMakesWhatThePlainCullMakes)
{
    // Per seed: a scene of 500 renderers, a few removed (the last nodes
    // move into their slots), a fifth moved since the scene last refreshed
    // its copies (dirty nodes, whose visible nodes come from the renderers),
    // a layer outside the camera's mask and layer distances that cull some
    // of what the frustum keeps.
    struct Case
    {
        uint32_t seed;
        bool spherical;
    };
    for (const Case& c : {Case{11, false}, Case{12, true}, Case{13, false}, Case{14, true}})
    {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed);
        std::mt19937 random(c.seed);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        Camera* camera = MakeCamera("camera");
        camera->SetCullingMask(~(1u << 5));
        float distances[32] = {};
        for (int layer = 0; layer < 8; ++layer)
            distances[layer] = layer % 3 == 0 ? 0.0f : 60.0f + 20.0f * float(layer);
        camera->SetLayerCullDistances(distances);
        camera->SetLayerCullSpherical(c.spherical);
        std::vector<MeshRenderer*> renderers = MakeScene(random, 500);
        Frame(*camera);
        for (size_t i = 0; i < renderers.size(); i += 37)
            renderers[i]->SetEnabled(false);
        Renderer::UpdatePendingSceneRegistrations();
        int moved = 0;
        for (size_t i = 1; i < renderers.size(); i += 5)
        {
            TransformOf(*renderers[i]).SetPosition(Vector3f(30.0f * unit(random), 30.0f * unit(random), 50.0f));
            moved += renderers[i]->GetSceneHandle() >= 0 ? 1 : 0;
            // Half of them refreshed by a read of their bounds: the renderer
            // is current, the scene's copy is not.
            if (i % 2 == 0)
                renderers[i]->GetWorldAABB();
        }
        ASSERT_GT(moved, 50);

        Scene().NotifyInvisible();
        Scene().BeginCameraRender();
        CullResults frame;
        CullResults plain;
        std::vector<SceneNode> copied;
        const std::vector<std::string> frameNotices = Cull(*camera, frame, false, copied);
        // The frame's cull has refreshed the moved renderers it saw; the
        // plain one copies what they hold now, which is what the frame's
        // visible nodes must hold.
        const std::vector<std::string> plainNotices = Cull(*camera, plain, true, copied);
        Scene().EndCameraRender();

        ExpectSameIndices(frame, plain);
        ExpectSameVisibleNodes(frame, plain);
        EXPECT_EQ(frameNotices, plainNotices);
        // The case is only worth its name where it covers each road.
        int dirtyVisible = 0;
        for (const VisibleNode& node : frame.visibleNodes)
            dirtyVisible += Scene().GetNodes()[node.sceneHandle].dirty;
        EXPECT_GT(dirtyVisible, 10);
        EXPECT_GT(frameNotices.size(), 20u);
        EXPECT_GT(frame.visibleNodes.size(), 100u);
        EXPECT_LT(frame.visibleNodes.size(), size_t(Scene().GetNodeCount()) / 2);

        // Clean up for the next seed: every renderer leaves the scene.
        for (MeshRenderer* renderer : renderers)
            DestroyObjectHighLevel(renderer->GetGameObject());
        DestroyObjectHighLevel(camera->GetGameObject());
        Renderer::UpdatePendingSceneRegistrations();
    }
}

TEST_F(CullingTwinsTest, NodesOfLODGroupsAndNodesWaitingForRemovalAreCulledAsThePlainCullCullsThem)
{
    // The scene's own lists and the plain copy, per seed and layer distance
    // mode, with every kind of node the frame's road must hand to the full
    // tests: LOD-controlled nodes (groups whose mask holds their level and
    // groups whose mask does not, and a group out of range), nodes removed
    // while the scene is locked, layers outside the mask (one with a
    // distance, one without), layers with and without distances,
    // "OnWillRenderObject" nodes, moved nodes.
    for (const bool spherical : {false, true})
        for (uint32_t seed : {31u, 32u})
        {
            SCOPED_TRACE(testing::Message() << "seed " << seed << (spherical ? " spherical" : " planar"));
            std::mt19937 random(seed);
            std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
            Camera* camera = MakeCamera("camera");
            camera->SetCullingMask(~(1u << 3 | 1u << 2));
            float distances[32] = {};
            for (int layer = 0; layer < 8; ++layer)
                distances[layer] = layer % 2 == 0 ? 0.0f : 70.0f + 10.0f * float(layer);
            camera->SetLayerCullDistances(distances);
            camera->SetLayerCullSpherical(spherical);
            std::vector<MeshRenderer*> renderers = MakeScene(random, 600);
            Frame(*camera);
            for (size_t i = 0; i < renderers.size(); i += 3)
                Scene().SetNodeLOD(renderers[i]->GetSceneHandle(), int(1 + random() % 5), 1u << (random() % 3));
            for (size_t i = 4; i < renderers.size(); i += 11)
                TransformOf(*renderers[i]).SetPosition(Vector3f(30.0f * unit(random), 30.0f * unit(random), 45.0f));

            Scene().NotifyInvisible();
            Scene().BeginCameraRender();
            Scene().Lock(true);
            for (size_t i = 1; i < renderers.size(); i += 13)
                renderers[i]->SetEnabled(false);
            Renderer::UpdatePendingSceneRegistrations();
            int pending = 0;
            for (int handle = 0; handle < Scene().GetNodeCount(); ++handle)
                pending += Scene().GetNode(handle).pendingRemoval;
            ASSERT_GT(pending, 10);
            // Groups 1 to 3 with masks, 4 and 5 beyond the masks given.
            const uint8_t lodMasks[4] = {0, 1, 2, 5};
            auto cull = [&](CullResults& results, bool plain, std::vector<SceneNode>& copiedNodes) {
                CameraCullingParameters cameraParams;
                cameraParams.camera = camera;
                PrepareCullResults(cameraParams, *camera, camera->GetRenderingPath(), results);
                results.sceneCullParameters.lodMasks = lodMasks;
                results.sceneCullParameters.lodGroupCount = 4;
                RendererCullData& list = results.sceneCullParameters.rendererLists[kDynamicRenderers];
                if (plain)
                {
                    copiedNodes.assign(list.nodes, list.nodes + list.count);
                    list.nodes = copiedNodes.data();
                }
                journal.clear();
                CullScene(results.sceneCullParameters, results);
                return WillRenderNotices();
            };
            CullResults frame;
            CullResults plain;
            std::vector<SceneNode> copied;
            const std::vector<std::string> frameNotices = cull(frame, false, copied);
            const std::vector<std::string> plainNotices = cull(plain, true, copied);
            Scene().Lock(false);

            ExpectSameIndices(frame, plain);
            ExpectSameVisibleNodes(frame, plain);
            EXPECT_EQ(frameNotices, plainNotices);
            // Each kind is among the nodes in the frustum and among those kept.
            int lodKept = 0;
            for (const VisibleNode& node : frame.visibleNodes)
                lodKept += Scene().GetNode(node.sceneHandle).lodLevelBits != 0 ? 1 : 0;
            EXPECT_GT(lodKept, 5);
            EXPECT_GT(frame.visibleNodes.size(), 80u);
            Scene().EndCameraRender();

            for (MeshRenderer* renderer : renderers)
                DestroyObjectHighLevel(renderer->GetGameObject());
            DestroyObjectHighLevel(camera->GetGameObject());
            Renderer::UpdatePendingSceneRegistrations();
        }
}

TEST_F(CullingTwinsTest, TheFramesCullAtEachWidthMakesWhatTheFourBoxPlainCullMakes)
{
    // The frame's road with the frustum tested four boxes at once and, where
    // the processor can, eight (with the copies in 32-byte moves), the plain
    // road four at a time: per seed a scene of 700 renderers, some of them
    // moved since the scene last refreshed its copies.
    struct Case
    {
        bool wide;
        uint32_t seed;
    };
    std::vector<Case> cases;
    for (const bool wide : {false, true})
        if (!wide || WideFrustumTestsAvailable())
            for (uint32_t seed : {21u, 22u, 23u})
                cases.push_back({wide, seed});
    const bool widthBefore = SetWideFrustumTests(false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << (c.wide ? ", eight boxes" : ", four boxes"));
        std::mt19937 random(c.seed);
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
        Camera* camera = MakeCamera("camera");
        std::vector<MeshRenderer*> renderers = MakeScene(random, 700);
        Frame(*camera);
        for (size_t i = 2; i < renderers.size(); i += 7)
            TransformOf(*renderers[i]).SetPosition(Vector3f(30.0f * unit(random), 30.0f * unit(random), 40.0f));

        Scene().NotifyInvisible();
        Scene().BeginCameraRender();
        CullResults frame;
        CullResults plain;
        std::vector<SceneNode> copied;
        SetWideFrustumTests(c.wide);
        const std::vector<std::string> frameNotices = Cull(*camera, frame, false, copied);
        SetWideFrustumTests(false);
        const std::vector<std::string> plainNotices = Cull(*camera, plain, true, copied);
        Scene().EndCameraRender();

        ExpectSameIndices(frame, plain);
        ExpectSameVisibleNodes(frame, plain);
        EXPECT_EQ(frameNotices, plainNotices);
        int dirtyVisible = 0;
        for (const VisibleNode& node : frame.visibleNodes)
            dirtyVisible += Scene().GetNodes()[node.sceneHandle].dirty;
        EXPECT_GT(dirtyVisible, 10);
        EXPECT_GT(frame.visibleNodes.size(), 100u);
        EXPECT_LT(frame.visibleNodes.size(), size_t(Scene().GetNodeCount()) - 100);

        for (MeshRenderer* renderer : renderers)
            DestroyObjectHighLevel(renderer->GetGameObject());
        DestroyObjectHighLevel(camera->GetGameObject());
        Renderer::UpdatePendingSceneRegistrations();
    }
    SetWideFrustumTests(widthBefore);
}

TEST_F(CullingTwinsTest, SeededQueuesOfSceneRenderersEqualQueuesReadOffTheRenderers)
{
    // Per seed: 400 renderers with zero to three materials from a pool
    // whose queues land on both sides of the split, sorting layers and
    // orders, lightmap indices and sub-sets; queued by distance, by view
    // depth and with a replacement shader (with and without a tag). The
    // queues built from the scene's records equal, entry for entry, those
    // built from the renderers.
    Shader* opaque = New<Shader>();
    opaque->SetScript("Shader \"Opaque\" { SubShader { Tags { \"RenderType\" = \"Opaque\" } Pass { } } }");
    Shader* late = New<Shader>();
    late->SetScript("Shader \"Late\" { SubShader { Tags { \"Queue\" = \"Transparent\" } Pass { } } }");
    Shader* replacement = New<Shader>();
    replacement->SetScript(
        "Shader \"Replace\" { SubShader { Tags { \"RenderType\" = \"Opaque\" } Pass { } } "
        "SubShader { Tags { \"RenderType\" = \"Other\" \"Queue\" = \"Transparent\" } Pass { } } }");
    std::vector<Material*> materials;
    const int customQueues[] = {-1, -1, 2400, 2600, 3000, -1};
    for (int m = 0; m < 6; ++m)
    {
        Material* material = New<Material>();
        material->SetShader(m % 3 == 1 ? late : opaque);
        material->SetCustomRenderQueue(customQueues[m]);
        materials.push_back(material);
    }
    for (uint32_t seed : {21u, 22u, 23u})
    {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        Camera* camera = MakeCamera("camera");
        std::vector<MeshRenderer*> renderers = MakeScene(random, 400);
        const int materialCounts[] = {0, 1, 1, 1, 1, 2, 3};
        for (MeshRenderer* renderer : renderers)
        {
            const int materialCount = materialCounts[random() % 7];
            renderer->SetMaterialCount(materialCount);
            for (int m = 0; m < materialCount; ++m)
            {
                renderer->SetMaterialPPtr(m, PPtr<Material>(materials[random() % materials.size()]));
                if (random() % 4 == 0)
                    renderer->SetSubsetIndex(m, uint32_t(random() % 3));
            }
            if (random() % 5 == 0)
                renderer->SetLightmapIndex(int(random() % 4));
            renderer->SetSortingLayer(int16_t(int(random() % 5) - 2));
            renderer->SetSortingOrder(int16_t(int(random() % 9) - 4));
            renderer->FinishLoad(kFinishLoadLoaded);  // the record takes the sorting again
        }
        struct Way
        {
            const char* what;
            int sortMode;
            Shader* replacement;
            const char* tag;
        };
        for (const Way& way : {Way{"by distance", 1, nullptr, ""}, Way{"by view depth", 2, nullptr, ""},
                               Way{"replaced", 1, replacement, ""}, Way{"replaced by tag", 1, replacement, "RenderType"}})
        {
            SCOPED_TRACE(way.what);
            camera->SetTransparencySortMode(way.sortMode);
            Scene().NotifyInvisible();
            Scene().BeginCameraRender();
            CullResults results;
            if (way.replacement)
                camera->CustomCull(way.replacement, way.tag, results);
            else
                camera->Cull(results);
            const QueueSizes sizes = ExpectRecordQueuesEqualRendererQueues(*camera->GetRenderLoop(), results);
            Scene().EndCameraRender();
            EXPECT_GT(sizes.opaque, 50u);
            EXPECT_GT(sizes.transparent, 20u);
        }
        for (MeshRenderer* renderer : renderers)
            DestroyObjectHighLevel(renderer->GetGameObject());
        DestroyObjectHighLevel(camera->GetGameObject());
        Renderer::UpdatePendingSceneRegistrations();
    }
}

TEST_F(CullingTwinsTest, SeededQueuesOfNodesWhoseRecordsCannotServeEqualQueuesReadOffTheRenderers)
{
    // Per seed: 300 renderers of one material, of a missing one (the default
    // stands in, looked up under the id that the records of renderers of
    // several materials name), and of two or three. Some
    // renderers take a lightmap index from a read that leaves their record
    // as it was (the record is older than the read), and some visible nodes
    // name the record of another renderer. The queues built with the
    // scene's records equal, entry for entry, those built from the renderers.
    Shader* opaque = New<Shader>();
    opaque->SetScript("Shader \"Opaque\" { SubShader { Pass { } } }");
    Shader* late = New<Shader>();
    late->SetScript("Shader \"Late\" { SubShader { Tags { \"Queue\" = \"Transparent\" } Pass { } } }");
    std::vector<Material*> materials;
    for (int m = 0; m < 4; ++m)
    {
        Material* material = New<Material>();
        material->SetShader(m % 2 == 1 ? late : opaque);
        material->SetCustomRenderQueue(m == 2 ? 2450 : -1);
        materials.push_back(material);
    }
    const auto write = [](Object& object) {
        dynamic_array<uint8_t> bytes;
        MemoryCacheWriter cacher(bytes);
        BinaryWriteTransfer transfer(0);
        transfer.GetCachedWriter().InitWrite(cacher);
        object.TransferWrite(transfer);
        transfer.GetCachedWriter().CompleteWriting();
        return bytes;
    };
    const auto read = [](Object& object, const dynamic_array<uint8_t>& bytes) {
        MemoryCacheReader cacher(bytes);
        BinaryReadTransfer transfer(0);
        transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
        object.TransferRead(transfer);
        transfer.GetCachedReader().End();
    };
    for (uint32_t seed : {41u, 42u, 43u})
    {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        std::mt19937 random(seed);
        Camera* camera = MakeCamera("camera");
        std::vector<MeshRenderer*> renderers = MakeScene(random, 300);
        int stale = 0;
        for (MeshRenderer* renderer : renderers)
        {
            const int kind = int(random() % 8);
            const int materialCount = kind == 6 ? 2 : kind == 7 ? 3 : 1;
            renderer->SetMaterialCount(materialCount);
            for (int m = 0; m < materialCount; ++m)
                renderer->SetMaterialPPtr(m, kind == 0 ? PPtr<Material>()
                                                       : PPtr<Material>(materials[random() % materials.size()]));
            if (random() % 6 == 0)
            {
                renderer->SetLightmapIndex(int(random() % 3));
                const dynamic_array<uint8_t> bytes = write(*renderer);
                renderer->SetLightmapIndex(int(3 + random() % 3));
                read(*renderer, bytes);
                ++stale;
            }
        }
        EXPECT_GT(stale, 20);
        Scene().NotifyInvisible();
        Scene().BeginCameraRender();
        CullResults results;
        camera->Cull(results);
        ASSERT_GT(results.visibleNodes.size(), 40u);
        // Every tenth node names its neighbour's record.
        for (size_t i = 0; i + 1 < results.visibleNodes.size(); i += 10)
            std::swap(results.visibleNodes[i].sceneHandle, results.visibleNodes[i + 1].sceneHandle);
        ExpectRecordQueuesEqualRendererQueues(*camera->GetRenderLoop(), results);
        Scene().EndCameraRender();
        for (MeshRenderer* renderer : renderers)
            DestroyObjectHighLevel(renderer->GetGameObject());
        DestroyObjectHighLevel(camera->GetGameObject());
        Renderer::UpdatePendingSceneRegistrations();
    }
}

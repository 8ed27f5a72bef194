// The skinning pass on a job scheduler with workers: many renderers sharing
// meshes, bones and an Animator's skin-matrix jobs, frame after frame, each
// frame's result checked. Run under ThreadSanitizer by the stress label.
#include <random>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Tests/Runtime/MeshRenderers/SkinnedMeshTestSupport.h"

using namespace SkinTesting;

namespace
{
// Gives the shared skinned-mesh fixture a scheduler with four workers for the length of each test.
// The test builds its renderers once, then repeats one cycle: change the pose, bones and shape
// weights, run the skinning pass, read every vertex buffer back. The writes to shared state fall
// between passes, so the workers compete only inside the pass itself.
class SkinningPassStress : public SkinnedTest
{
protected:
    void SetUp() override
    {
        SkinnedTest::SetUp();
        CreateJobScheduler(4);
    }
    void TearDown() override
    {
        // The workers go first, before the base fixture takes down the objects their jobs read.
        DestroyJobScheduler();
        SkinnedTest::TearDown();
    }
};
}  // namespace

TEST_F(SkinningPassStress, RenderersSharingMeshesSkinInParallelFrameAfterFrame)
{
    Mesh* shared[2] = {MakeTwoBoneMesh(), MakeTwoBoneMesh(false)};
    AddShapes(*shared[1], {"a"});

    Vorna::GameObject* rig = Vorna::CreateGameObjectFromCode("rig");
    auto* rigTransform = New<Transform>();
    rig->AttachComponent(*rigTransform);
    rig->AttachComponent(*New<Animator>());
    rig->Activate();
    animation.pose.nodes = {Translation(0, 0, 0), Translation(1, 0, 0)};

    std::vector<SkinnedMeshRenderer*> renderers;
    std::vector<Transform*> lifted;  // bone 1 of each bone-driven renderer
    for (int i = 0; i < 24; ++i)
    {
        // Renderers 0, 3, 6 and so on, eight in all, share the rig; the other sixteen get two
        // bones of their own.
        const bool animated = i % 3 == 0;
        SkinnedMeshRenderer* renderer = MakeSkinned(shared[i % 2], animated ? rigTransform : nullptr);
        // Quality 4 falls on 1, 5, 9 and so on, all odd, so the second mesh is skinned at both
        // qualities in one frame.
        renderer->SetQuality(i % 4 == 1 ? 4 : 2);
        renderer->FinishLoad(kFinishLoadCreatedFromCode);
        if (!animated)
        {
            Transform& self = TransformOf(*renderer);
            dynamic_array<PPtr<Transform>> bones;
            bones.push_back(PPtr<Transform>(MakeBone("b0", Vector3f(0, 0, 0), &self)));
            Transform* b1 = MakeBone("b1", Vector3f(1, 0, 0), &self);
            bones.push_back(PPtr<Transform>(b1));
            renderer->SetBones(bones);
            lifted.push_back(b1);
        }
        else
            lifted.push_back(nullptr);
        renderers.push_back(renderer);
    }
    Renderer::UpdatePendingSceneRegistrations();
    std::vector<Renderer*> seen(renderers.begin(), renderers.end());
    scene.Cull(seen);

    std::mt19937 random(82);
    std::uniform_real_distribution<float> lift(-3.0f, 3.0f);
    for (int frame = 0; frame < 150; ++frame)
    {
        std::vector<float> lifts(renderers.size());
        const float animatedLift = lift(random);
        animation.pose.nodes[1] = Translation(1, animatedLift, 0);
        for (size_t i = 0; i < renderers.size(); ++i)
        {
            // Renderers on the rig must all show the one lift of the shared pose.
            lifts[i] = lifted[i] ? lift(random) : animatedLift;
            if (lifted[i])
                lifted[i]->SetPosition(Vector3f(1, lifts[i], 0));
            // Only odd renderers use the mesh that was given a shape.
            if (i % 2 == 1)
                renderers[i]->SetBlendShapeWeight(0, float(frame % 3) * 50.0f);
        }
        SkinnedMeshRenderer::SkinVisibleRenderers(true, nullptr);
        for (size_t i = 0; i < renderers.size(); ++i)
        {
            const std::vector<Vector3f> positions = BufferPositions(*renderers[i]);
            ASSERT_EQ(positions.size(), 6u);
            // Vertex 5 follows bone 1 fully and vertex 3 by half: a lift of 2 gives heights 3 and
            // 2, whatever the shape's weight.
            ASSERT_NEAR(positions[5].y, 1.0f + lifts[i], 1e-4f) << frame << " " << i;
            ASSERT_NEAR(positions[3].y, 1.0f + 0.5f * lifts[i], 1e-4f) << frame << " " << i;
        }
    }
    EXPECT_GT(RecordingAnimation::taskRuns.load(), 0);
}

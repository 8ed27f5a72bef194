// Skinned cloths spread over four secondary scenes, stepped by four worker
// jobs a frame while the main thread waits: the written-back skin buffers
// must equal those of the same frames stepped one scene after another on
// the main thread, and under ThreadSanitizer (./test.sh --tsan) the jobs
// must share nothing with the main thread or with each other.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Startup/GlobalCallbacks.h"
#include "Runtime/Meshes/MeshScriptAccess.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/Physics/PhysicsClothScenes.h"
#include "Runtime/Physics/SkinnedCloth.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Tests/Runtime/Physics/ClothTestSupport.h"
#include "Tests/Runtime/Physics/PhysicsTestSupport.h"

namespace
{
constexpr int kCloths = 8;
constexpr int kGrid = 6;
constexpr int kFrames = 30;

class SkinnedClothScenesStress : public PhysicsWorldTest
{
protected:
    void SetUp() override
    {
        AddClothRendererBindings();
        PhysicsWorldTest::SetUp();
    }

    /// Every cloth's skin buffer after kFrames frames of a waving input.
    std::vector<std::vector<float>> Run()
    {
        // A fresh manager (its smoothed frame time) and clock for each run.
        MakeManager();
        Time().ResetTime();
        Time().SetTime(0.0);
        GetSecondaryScenes().assign(4, PhysicsScene());
        std::vector<Vector3f> grid;
        std::vector<int32_t> indices;
        for (int z = 0; z < kGrid; ++z)
            for (int x = 0; x < kGrid; ++x)
                grid.push_back(Vector3f(float(x) * 0.2f, 0, float(z) * 0.2f));
        for (int z = 0; z + 1 < kGrid; ++z)
            for (int x = 0; x + 1 < kGrid; ++x)
            {
                const int a = z * kGrid + x;
                indices.insert(indices.end(), {a, a + kGrid, a + 1, a + 1, a + kGrid, a + kGrid + 1});
            }
        std::vector<SkinnedCloth*> cloths;
        for (int i = 0; i < kCloths; ++i)
        {
            Mesh* mesh = MakeMesh(grid, {indices});
            Vorna::GameObject* object = MakeObject("cloth", Vector3f(float(i), 0, 0));
            auto* renderer = static_cast<SkinnedMeshRenderer*>(
                CreateObjectFromCode(SkinnedMeshRenderer::kClassId, 0, kMemBaseObject, 0));
            renderer->Reset();
            object->AttachComponent(*renderer);
            renderer->SetMesh(mesh);
            auto* cloth =
                static_cast<SkinnedCloth*>(CreateObjectFromCode(SkinnedCloth::kClassId, 0, kMemBaseObject, 0));
            cloth->Reset();
            cloth->SetRandomAcceleration(Vector3f(0.5f, 0, 0.5f));
            object->AttachComponent(*cloth);
            EXPECT_TRUE(cloth->HasKitCloth());
            cloths.push_back(cloth);
        }
        std::vector<std::vector<float>> skins(kCloths, std::vector<float>(size_t(kGrid * kGrid) * 6));
        CallbackArrayInvoke(kAfterLevelLoaded);
        for (int frame = 0; frame < kFrames; ++frame)
        {
            Time().SetTime(0.02 * (frame + 1));
            for (int i = 0; i < kCloths; ++i)
            {
                std::vector<float>& skin = skins[size_t(i)];
                for (size_t v = 0; v < grid.size(); ++v)
                {
                    const float wave = 0.1f * std::sin(float(frame) * 0.3f + float(v) + float(i));
                    const float values[6] = {grid[v].x, grid[v].y + wave, grid[v].z, 0, 1, 0};
                    std::copy(values, values + 6, skin.begin() + long(v * 6));
                }
                cloths[size_t(i)]->UpdateSkinnedVertices(skin.data(), skin.data() + 3, nullptr, 24);
                cloths[size_t(i)]->LateUpdate();
            }
            Manager().UpdateSecondaryScenes();
            WaitSecondaryScenes();
        }
        for (SkinnedCloth* cloth : cloths)
            DestroyObjectHighLevel(cloth->GetGameObject());
        Manager().UpdateSecondaryScenes();
        WaitSecondaryScenes();
        return skins;
    }
};
}  // namespace

TEST_F(SkinnedClothScenesStress, ScenesSteppedOnWorkersMatchTheSameFramesSteppedInTurn)
{
    ASSERT_EQ(GetJobScheduler(), nullptr);
    const std::vector<std::vector<float>> inTurn = Run();
    CreateJobScheduler(4);
    const std::vector<std::vector<float>> onWorkers = Run();
    DestroyJobScheduler();
    EXPECT_EQ(onWorkers, inTurn);
}

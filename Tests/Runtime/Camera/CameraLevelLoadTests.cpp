/*
 * Checks where a level load runs the camera's two renderer steps: after the new level has woken
 * and before its level message, and only while the camera services are installed. The fixture
 * points two pipeline hooks at the shared level trace, and RendererSteps filters that trace for
 * comparison. Hooks, installed services and the registered renderer update are global, so TearDown
 * undoes the first two and the second test clears the third itself.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Runtime/Camera/CameraServices.h"
#include "Runtime/Camera/CameraStartup.h"
#include "Runtime/Player/LevelLoadingHooks.h"
#include "Tests/Runtime/Player/LevelLoadingTestSupport.h"

namespace
{
class CameraLevelLoadTest : public LevelLoadingTest
{
protected:
    void SetUp() override
    {
        LevelLoadingTest::SetUp();
        GetCameraPipelineHooks() = {};
        GetCameraPipelineHooks().syncParticleJobs = [] { LevelTrace().push_back("SyncParticleJobs"); };
        GetCameraPipelineHooks().updatePendingRenderers = [] { LevelTrace().push_back("UpdatePendingRenderers"); };
    }
    void TearDown() override
    {
        UninstallCameraServices();
        GetCameraPipelineHooks() = {};
        LevelLoadingTest::TearDown();
    }

    /// The renderer steps of the trace and where they stand against the
    /// new level's wake-up and its level message.
    static std::vector<std::string> RendererSteps()
    {
        // Order and repeats survive the filter, so comparing the whole vector also catches a step
        // that ran twice.
        std::vector<std::string> steps;
        for (const std::string& line : LevelTrace())
            if (line == "SyncParticleJobs" || line == "UpdatePendingRenderers" || line == "awake Harbor" ||
                line == "OnLevelWasLoaded Harbor 1")
                steps.push_back(line);
        return steps;
    }
};
}  // namespace

TEST_F(CameraLevelLoadTest, ALevelLoadUpdatesTheRenderersOnceTheLevelWokeOnlyWhileTheCamerasAreInstalled)
{
    struct Case
    {
        bool installed;
        std::vector<std::string> steps;
    };
    const Case cases[] = {
        {true, {"awake Harbor", "SyncParticleJobs", "UpdatePendingRenderers", "OnLevelWasLoaded Harbor 1"}},
        {false, {"awake Harbor", "OnLevelWasLoaded Harbor 1"}},
    };
    LoadFirstLevel();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.installed ? "installed" : "uninstalled");
        if (c.installed)
            InstallCameraServices();
        else
            UninstallCameraServices();
        // Cleared after the first level's load and the install or uninstall, so that only the load
        // of level 1 is compared.
        ClearLevelTrace();
        LoadLevelByIndex(1);
        EXPECT_EQ(RendererSteps(), c.steps);
    }
}

TEST_F(CameraLevelLoadTest, UninstallingLeavesAnotherLibrarysRendererUpdateInPlace)
{
    struct OtherUpdate : LevelRendererUpdate
    {
        void UpdateRenderersBeforeRender() override { LevelTrace().push_back("other"); }
    } other;
    InstallCameraServices();
    EXPECT_NE(GetLevelRendererUpdate(), nullptr);
    SetLevelRendererUpdate(&other);
    UninstallCameraServices();
    EXPECT_EQ(GetLevelRendererUpdate(), &other);
    // The registered pointer refers to a local of this test, so it has to be cleared before that
    // object goes out of scope.
    SetLevelRendererUpdate(nullptr);
}

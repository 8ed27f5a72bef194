// The headless run's frame count: start-up's own frames count toward the
// frames asked for, and the hook before the last frame runs exactly once,
// before frame N, or not at all when start-up ran that frame itself.
#include "Player/HeadlessFrames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "Kits/Host/HostApplication.h"
#include "Kits/Host/HostRunLoop.h"

namespace
{
// Start-up runs startupFrames frames on the loop's first turn, as the
// application controller does, then starts the display link, which runs one
// frame per firing.
class FramingDelegate final : public HostApplicationDelegate
{
public:
    explicit FramingDelegate(int startupFrames) : m_StartupFrames(startupFrames) {}
    void SetApplication(HostApplication* application) { m_Application = application; }

    bool DidFinishLaunching(const HostValue&) override
    {
        m_Application->GetRunLoop().PerformAfterDelay(0.0, [this] {
            frames += m_StartupFrames;
            m_Application->CreateDisplayLink([this] {
                ++frames;
                if (frames == quitAtFrame)
                    m_Application->Quit();
            });
        });
        return true;
    }

    int64_t frames = 0;
    int64_t quitAtFrame = -1;

private:
    int m_StartupFrames;
    HostApplication* m_Application = nullptr;
};

struct FramedRun
{
    HeadlessFrameResult result;
    int64_t hookedAt = -1;  // the frame count when the hook ran
    int hooks = 0;
    int64_t startupSeen = -1;  // what the start-up hook was told
    /// Per call of the per-frame hook: the frame it named, and the frames
    /// that had run by then.
    std::vector<std::pair<int64_t, int64_t>> frameCalls;
};

FramedRun RunFrames(int startupFrames, int64_t frames, bool paused = false, int64_t quitAtFrame = -1)
{
    FramingDelegate delegate(startupFrames);
    delegate.quitAtFrame = quitAtFrame;
    HostApplication application(delegate, HostTimeMode::Virtual);
    delegate.SetApplication(&application);
    FramedRun run;
    HeadlessFrameHooks hooks;
    hooks.framesRun = [&] {
        // A paused link fires nothing; pause it once it exists.
        if (paused && application.GetDisplayLink() != nullptr)
            application.GetDisplayLink()->SetPaused(true);
        return delegate.frames;
    };
    hooks.beforeLastFrame = [&] {
        run.hookedAt = delegate.frames;
        ++run.hooks;
    };
    hooks.afterStartUp = [&](int64_t startupFrames) { run.startupSeen = startupFrames; };
    hooks.beforeFrame = [&](int64_t next) { run.frameCalls.emplace_back(next, delegate.frames); };
    run.result = RunHeadlessFrames(application, frames, hooks);
    return run;
}
}  // namespace

TEST(HeadlessFrames, StartUpsFramesCountTowardTheFramesAskedFor)
{
    struct Case
    {
        int startupFrames;
        int64_t frames;
    };
    const Case kCases[] = {{0, 1}, {0, 5}, {2, 3}, {5, 6}, {5, 60}, {2, 2}, {5, 5}, {5, 3}, {5, 1}, {3, 0}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE("start-up " + std::to_string(c.startupFrames) + ", frames " + std::to_string(c.frames));
        const FramedRun run = RunFrames(c.startupFrames, c.frames);
        // Start-up cannot run fewer frames than it does.
        EXPECT_EQ(run.result.framesRun, std::max<int64_t>(c.frames, c.startupFrames));
        const bool beforeLastFrame = c.frames >= 1 && c.startupFrames <= c.frames - 1;
        EXPECT_EQ(run.result.lastFrameHooked, beforeLastFrame);
        EXPECT_EQ(run.hooks, beforeLastFrame ? 1 : 0);
        if (beforeLastFrame)
        {
            EXPECT_EQ(run.hookedAt, c.frames - 1) << "the next frame, the last, is the screenshot's";
        }
    }
}

TEST(HeadlessFrames, ARunWhoseFramesStopEndsAfterAsManyTicks)
{
    // A paused link skips its frames: the run still ends, short of them.
    const FramedRun paused = RunFrames(2, 10, true);
    EXPECT_EQ(paused.result.framesRun, 2);
    EXPECT_FALSE(paused.result.lastFrameHooked);

    // A script that quits at frame 4 of 10 ends the run there.
    const FramedRun quit = RunFrames(2, 10, false, 4);
    EXPECT_EQ(quit.result.framesRun, 4);
    EXPECT_FALSE(quit.result.lastFrameHooked);
    EXPECT_EQ(quit.hooks, 0);
}

TEST(HeadlessFrames, ThePerFrameHookNamesEachFrameBeforeItsTickAndStartUpIsToldOnce)
{
    const FramedRun run = RunFrames(3, 6);
    EXPECT_EQ(run.result.startupFrames, 3);
    EXPECT_EQ(run.startupSeen, 3);
    // Frames 4, 5 and 6 run on ticks; each is named while the one before it
    // is the last that ran.
    EXPECT_EQ(run.frameCalls, (std::vector<std::pair<int64_t, int64_t>>{{4, 3}, {5, 4}, {6, 5}}));

    // Start-up ran more frames than asked for: no tick, no call.
    const FramedRun early = RunFrames(5, 3);
    EXPECT_EQ(early.startupSeen, 5);
    EXPECT_TRUE(early.frameCalls.empty());

    // A paused link runs no frame on its ticks: the same frame is named
    // before each of the run's four ticks.
    const FramedRun paused = RunFrames(2, 4, true);
    EXPECT_EQ(paused.frameCalls, (std::vector<std::pair<int64_t, int64_t>>(4, {3, 2})));
}

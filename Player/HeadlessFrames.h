#pragma once
// The frames of a headless run. Start-up runs frames of its own (the one that
// fills the first surface, the first presentation, a surface made again)
// before the display link starts; a run of N frames counts them too, so that
// frame N is the N-th frame the player loop completes, whatever start-up did.
#include <cstdint>
#include <functional>

class HostApplication;

struct HeadlessFrameHooks
{
    /// Frames the player loop has completed so far.
    std::function<int64_t()> framesRun;
    /// Called before the tick that runs the last frame (the screenshot is
    /// queued here); may be empty.
    std::function<void()> beforeLastFrame;
    /// Called once start-up has run, with the frames it ran; may be empty.
    std::function<void(int64_t startupFrames)> afterStartUp;
    /// Called before every tick, with the number of the frame that tick runs
    /// when it runs one (captures of chosen frames are queued here); a tick
    /// that runs none is followed by another call with the same number. May
    /// be empty.
    std::function<void(int64_t nextFrame)> beforeFrame;
};

struct HeadlessFrameResult
{
    int64_t framesRun = 0;
    /// The frames start-up ran before the display link's first tick.
    int64_t startupFrames = 0;
    /// Whether beforeLastFrame ran before the last frame: false when
    /// start-up itself already ran that frame or the run ended early.
    bool lastFrameHooked = false;
};

/// Launches the application, turns its run loop once (start-up), then runs
/// display-link ticks until `frames` frames ran in all. At most `frames`
/// ticks run, so a run whose frames are skipped (a paused player) or that
/// quits ends anyway. frames 0 runs start-up only.
HeadlessFrameResult RunHeadlessFrames(HostApplication& application, int64_t frames, const HeadlessFrameHooks& hooks);

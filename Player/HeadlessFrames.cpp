#include "Player/HeadlessFrames.h"

#include "Kits/Host/HostApplication.h"

namespace
{
// Ticks until the count reaches target, one frame per tick as a rule;
// false when the run stopped first (quit, terminated, or out of ticks).
bool RunUntil(HostApplication& application, int64_t target, const HeadlessFrameHooks& hooks, int64_t& ticksLeft)
{
    while (hooks.framesRun() < target)
    {
        if (ticksLeft <= 0)
            return false;
        if (hooks.beforeFrame)
            hooks.beforeFrame(hooks.framesRun() + 1);
        if (application.RunTicks(1) != 1)
            return false;
        --ticksLeft;
    }
    return true;
}
}  // namespace

HeadlessFrameResult RunHeadlessFrames(HostApplication& application, int64_t frames, const HeadlessFrameHooks& hooks)
{
    // The launch, and startVorna: on the run loop's next turn, both at time
    // 0; the display link then fires once per tick. A headless run never
    // becomes active: nothing of it is on screen.
    application.SendLifeCycleEvent(HostLifeCycleEvent::DidFinishLaunching);
    application.GetRunLoop().RunTurn();
    HeadlessFrameResult result;
    result.startupFrames = hooks.framesRun();
    if (hooks.afterStartUp)
        hooks.afterStartUp(result.startupFrames);
    int64_t ticksLeft = frames;
    if (frames > 0 && RunUntil(application, frames - 1, hooks, ticksLeft) && hooks.framesRun() == frames - 1)
    {
        if (hooks.beforeLastFrame)
            hooks.beforeLastFrame();
        result.lastFrameHooked = true;
        RunUntil(application, frames, hooks, ticksLeft);
    }
    result.framesRun = hooks.framesRun();
    return result;
}

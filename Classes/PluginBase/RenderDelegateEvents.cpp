/*
 * Holds the one render delegate together with the main display's announcement, and gates the
 * events sent to it. The VornaSend functions build a call and pass it to VornaCallRenderDelegate,
 * which checks the order against the shared state before Deliver hands it on. Installing a
 * delegate late goes to Deliver directly, since the gate would reject a second announcement.
 */
#include "Classes/PluginBase/RenderDelegateEvents.h"

#include <utility>

#include "Classes/PluginBase/PluginMessages.h"
#include "Runtime/Core/Log/Log.h"

namespace
{
struct RenderDelegateState
{
    std::shared_ptr<RenderPluginDelegate> delegate;
    VornaRenderingSurface* mainDisplaySurface = nullptr;  // not owned
    bool mainDisplayInited = false;
};

RenderDelegateState& State()
{
    static RenderDelegateState s_State;
    return s_State;
}

bool Deliver(const RenderPluginCall& call)
{
    // Held for the call: a handler may install another delegate, which would
    // otherwise destroy this one while it runs.
    std::shared_ptr<RenderPluginDelegate> delegate = State().delegate;
    if (delegate == nullptr)
        return false;
    // Only the array error is caught; other exceptions pass through. The event counts as sent even
    // then, since members ahead of the bad one have already received it.
    try
    {
        return delegate->Perform(call);
    }
    catch (const RenderPluginArrayError& error)
    {
        LogError(error.what());
        return true;
    }
}
}  // namespace

void VornaSetRenderDelegate(std::shared_ptr<RenderPluginDelegate> delegate)
{
    RenderDelegateState& state = State();
    // Reinstalling the current delegate must not announce the display to it again.
    if (delegate == state.delegate)
        return;
    state.delegate = std::move(delegate);
    if (state.mainDisplayInited)
        Deliver(RenderPluginCall::MainDisplayInited(state.mainDisplaySurface));
}

RenderPluginDelegate* VornaGetRenderDelegate()
{
    return State().delegate.get();
}

bool VornaCallRenderDelegate(const RenderPluginCall& call)
{
    RenderDelegateState& state = State();
    if (call.selector == RenderPluginSelector::MainDisplayInited)
    {
        if (state.mainDisplayInited)
        {
            LogError(kRenderDelegateMainDisplayInitedTwice);
            return false;
        }
        // Recorded before delivery and even with no delegate installed, so one installed later, or
        // from inside the handler, still gets the announcement with this surface.
        state.mainDisplayInited = true;
        state.mainDisplaySurface = call.surface;
    }
    else if (!state.mainDisplayInited)
    {
        LogError(FormatLogText(kRenderDelegateEventBeforeMainDisplay, RenderPluginSelectorName(call.selector)));
        return false;
    }
    return Deliver(call);
}

void VornaSendMainDisplayInited(VornaRenderingSurface* surface)
{
    VornaCallRenderDelegate(RenderPluginCall::MainDisplayInited(surface));
}

void VornaSendBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams& params)
{
    VornaCallRenderDelegate(RenderPluginCall::BeforeMainDisplaySurfaceRecreate(&params));
}

void VornaSendAfterMainDisplaySurfaceRecreate()
{
    VornaCallRenderDelegate(RenderPluginCall::Plain(RenderPluginSelector::OnAfterMainDisplaySurfaceRecreate));
}

void VornaSendOrientationChange(int orientation)
{
    VornaCallRenderDelegate(RenderPluginCall::OrientationChange(orientation));
}

void ResetRenderDelegateForTests()
{
    State() = RenderDelegateState();
}

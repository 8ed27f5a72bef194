/*
 * Dispatches render events to delegates and fans them out to arrays of them. Perform checks the
 * declared selectors and turns a call into one virtual method. In an array delegate each of those
 * methods rebuilds the call and passes it to CallSelectorOnArray, which runs Perform on the
 * members, so arrays can be nested. The base MainDisplayInited is also where a delegate gets its
 * life-cycle subscriptions.
 */
#include "Classes/PluginBase/RenderPluginDelegate.h"

#include <iterator>

#include "Classes/PluginBase/PluginMessages.h"

namespace
{
// Indexed by selector value, so a new selector needs its name at the same position. The assertion
// catches a missing name but not a wrong order.
constexpr const char* kSelectorNames[] = {
    "mainDisplayInited:",
    "onBeforeMainDisplaySurfaceRecreate:",
    "onAfterMainDisplaySurfaceRecreate",
    "onOrientationChange:",
    "onFrameResolved",
    "onDidBecomeActive",
    "onWillResignActive",
    "onDidReceiveMemoryWarning",
    "onWillTerminate",
};
static_assert(std::size(kSelectorNames) == size_t(RenderPluginSelector::Count), "one name per selector");
}  // namespace

const char* RenderPluginSelectorName(RenderPluginSelector selector)
{
    return selector < RenderPluginSelector::Count ? kSelectorNames[size_t(selector)] : "";
}

// --- RenderPluginDelegate ---

RenderPluginDelegate::RenderPluginDelegate(RenderPluginSelectors optional, LifeCycleSelectors lifeCycle)
    : LifeCycleListener(lifeCycle), m_Selectors(optional.With(RenderPluginSelector::MainDisplayInited))
{
}

// Calling this twice replaces the surface but adds no second set of subscriptions, since slots
// already subscribed are skipped.
void RenderPluginDelegate::MainDisplayInited(VornaRenderingSurface* surface)
{
    m_MainDisplaySurface = surface;
    ObserveApplicationLifeCycle(*this);
}

bool RenderPluginDelegate::Perform(const RenderPluginCall& call)
{
    // The range test has to come first: RespondsTo shifts a 32-bit one by the selector's value,
    // which is undefined from 32 upwards.
    if (call.selector >= RenderPluginSelector::Count || !RespondsTo(call.selector))
        return false;
    switch (call.selector)
    {
    case RenderPluginSelector::MainDisplayInited: MainDisplayInited(call.surface); break;
    case RenderPluginSelector::OnBeforeMainDisplaySurfaceRecreate: OnBeforeMainDisplaySurfaceRecreate(call.params); break;
    case RenderPluginSelector::OnAfterMainDisplaySurfaceRecreate: OnAfterMainDisplaySurfaceRecreate(); break;
    case RenderPluginSelector::OnOrientationChange: OnOrientationChange(call.orientation); break;
    case RenderPluginSelector::OnFrameResolved: OnFrameResolved(); break;
    case RenderPluginSelector::OnDidBecomeActive: OnDidBecomeActive(); break;
    case RenderPluginSelector::OnWillResignActive: OnWillResignActive(); break;
    case RenderPluginSelector::OnDidReceiveMemoryWarning: OnDidReceiveMemoryWarning(); break;
    case RenderPluginSelector::OnWillTerminate: OnWillTerminate(); break;
    case RenderPluginSelector::Count: break;
    }
    return true;
}

// --- RenderPluginArrayDelegate ---

RenderPluginArrayDelegate::RenderPluginArrayDelegate(LifeCycleSelectors lifeCycle)
    : RenderPluginDelegate(RenderPluginSelectors::All(), lifeCycle)
{
}

// A null slot fails the cast just as a plain listener does, so both throw. With members A, null,
// B, A has handled the event by then and B does not get it. A member that lacks the method is
// simply passed over, because the result of Perform is ignored.
void RenderPluginArrayDelegate::CallSelectorOnArray(const RenderPluginCall& call)
{
    // A member may replace the array (or drop the last reference to another
    // member) from inside its handler; the copy keeps the members alive and
    // the walk valid until it ends.
    const DelegateArray members = m_DelegateArray;
    for (const std::shared_ptr<LifeCycleListener>& member : members)
    {
        auto* delegate = dynamic_cast<RenderPluginDelegate*>(member.get());
        if (delegate == nullptr)
            throw RenderPluginArrayError(kOnlyRenderDelegatesInArray);
        delegate->Perform(call);
    }
}

void RenderPluginArrayDelegate::MainDisplayInited(VornaRenderingSurface* surface)
{
    // The base runs first, so the array has its own surface and subscriptions even when a bad
    // member makes the forwarding throw.
    RenderPluginDelegate::MainDisplayInited(surface);
    CallSelectorOnArray(RenderPluginCall::MainDisplayInited(surface));
}

void RenderPluginArrayDelegate::OnBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams* params)
{
    // Members share one params object, so each sees the changes made by those before it and the
    // last write to a field wins.
    CallSelectorOnArray(RenderPluginCall::BeforeMainDisplaySurfaceRecreate(params));
}

void RenderPluginArrayDelegate::OnAfterMainDisplaySurfaceRecreate()
{
    CallSelectorOnArray(RenderPluginCall::Plain(RenderPluginSelector::OnAfterMainDisplaySurfaceRecreate));
}

void RenderPluginArrayDelegate::OnOrientationChange(int orientation)
{
    CallSelectorOnArray(RenderPluginCall::OrientationChange(orientation));
}

void RenderPluginArrayDelegate::OnFrameResolved()
{
    CallSelectorOnArray(RenderPluginCall::Plain(RenderPluginSelector::OnFrameResolved));
}

void RenderPluginArrayDelegate::OnDidBecomeActive()
{
    CallSelectorOnArray(RenderPluginCall::Plain(RenderPluginSelector::OnDidBecomeActive));
}

void RenderPluginArrayDelegate::OnWillResignActive()
{
    CallSelectorOnArray(RenderPluginCall::Plain(RenderPluginSelector::OnWillResignActive));
}

void RenderPluginArrayDelegate::OnDidReceiveMemoryWarning()
{
    CallSelectorOnArray(RenderPluginCall::Plain(RenderPluginSelector::OnDidReceiveMemoryWarning));
}

void RenderPluginArrayDelegate::OnWillTerminate()
{
    CallSelectorOnArray(RenderPluginCall::Plain(RenderPluginSelector::OnWillTerminate));
}

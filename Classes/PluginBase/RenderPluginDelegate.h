#pragma once
// Render plug-ins: native code that draws with OpenGL ES or wraps the
// presentation hears when the main display's surface exists, when it is
// rebuilt and when the content rotates.
//
// The application controller holds one optional render delegate and sends it
// these events (see RenderDelegateEvents.h for the entry points the surface
// code calls). A delegate that serves several plug-ins is a
// RenderPluginArrayDelegate, which forwards every event to each member.
// Every delegate is also a LifeCycleListener: the base MainDisplayInited
// subscribes it to the life-cycle notifications it implements.
//
// Main thread only.
#include <memory>
#include <stdexcept>
#include <vector>

#include "Classes/PluginBase/LifeCycleListener.h"

struct VornaRenderingSurface;
struct RenderingSurfaceParams;

/// The methods of a render delegate. MainDisplayInited is required; the others
/// are optional. The last four are sent only by an array delegate's forwarding.
enum class RenderPluginSelector : unsigned char
{
    MainDisplayInited,
    OnBeforeMainDisplaySurfaceRecreate,
    OnAfterMainDisplaySurfaceRecreate,
    OnOrientationChange,
    OnFrameResolved,
    OnDidBecomeActive,
    OnWillResignActive,
    OnDidReceiveMemoryWarning,
    OnWillTerminate,
    Count
};

using RenderPluginSelectors = SelectorSet<RenderPluginSelector>;

/// The method's name as plug-in authors know it (e.g. "onOrientationChange:").
const char* RenderPluginSelectorName(RenderPluginSelector selector);

/// One event for a render delegate: the method and its argument, if any.
struct RenderPluginCall
{
    RenderPluginSelector selector;
    VornaRenderingSurface* surface = nullptr;  // MainDisplayInited; not owned
    RenderingSurfaceParams* params = nullptr;  // OnBeforeMainDisplaySurfaceRecreate; the delegate may change it
    int orientation = 0;                       // OnOrientationChange: an orientation code

    static RenderPluginCall MainDisplayInited(VornaRenderingSurface* surface)
    {
        return {RenderPluginSelector::MainDisplayInited, surface};
    }
    static RenderPluginCall BeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams* params)
    {
        return {RenderPluginSelector::OnBeforeMainDisplaySurfaceRecreate, nullptr, params};
    }
    static RenderPluginCall OrientationChange(int orientation)
    {
        return {RenderPluginSelector::OnOrientationChange, nullptr, nullptr, orientation};
    }
    /// The events without an argument.
    static RenderPluginCall Plain(RenderPluginSelector selector) { return {selector}; }
};

class RenderPluginDelegate : public LifeCycleListener
{
public:
    /// `optional`: the optional render methods this object's class overrides
    /// (MainDisplayInited is always implemented); `lifeCycle`: its life-cycle
    /// methods.
    explicit RenderPluginDelegate(RenderPluginSelectors optional = {}, LifeCycleSelectors lifeCycle = {});

    using LifeCycleListener::RespondsTo;
    bool RespondsTo(RenderPluginSelector selector) const { return m_Selectors.Contains(selector); }
    RenderPluginSelectors GetSelectors() const { return m_Selectors; }

    /// Stores the surface, then subscribes this object to the life-cycle
    /// notifications it implements. An override that wants the subscriptions
    /// calls this.
    virtual void MainDisplayInited(VornaRenderingSurface* surface);
    /// Before every rebuild of the main surface, with the request about to be
    /// used.
    virtual void OnBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams* params) {}
    /// After every rebuild of the main surface.
    virtual void OnAfterMainDisplaySurfaceRecreate() {}
    /// Whenever the content orientation is set.
    virtual void OnOrientationChange(int orientation) {}
    /// Not sent by the shell.
    virtual void OnFrameResolved() {}
    virtual void OnDidBecomeActive() {}
    virtual void OnWillResignActive() {}
    virtual void OnDidReceiveMemoryWarning() {}
    virtual void OnWillTerminate() {}

    /// The main display's surface once MainDisplayInited has run; null before.
    VornaRenderingSurface* GetMainDisplaySurface() const { return m_MainDisplaySurface; }

    /// Sends the call's method when this object implements it. Returns whether
    /// it did.
    bool Perform(const RenderPluginCall& call);

protected:
    VornaRenderingSurface* m_MainDisplaySurface = nullptr;  // not owned

private:
    RenderPluginSelectors m_Selectors;
};

/// Raised by an array delegate's forwarding when it meets a member that is
/// not a render delegate; the members after it are not reached.
class RenderPluginArrayError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

/// Forwards every render event to each member that implements it, in array
/// order. Members are held as listeners, since any listener can be put in the
/// array; each is checked to be a render delegate as the forwarding reaches
/// it.
class RenderPluginArrayDelegate : public RenderPluginDelegate
{
public:
    using DelegateArray = std::vector<std::shared_ptr<LifeCycleListener>>;

    /// `lifeCycle`: the life-cycle methods a subclass overrides (the array
    /// itself hears none).
    explicit RenderPluginArrayDelegate(LifeCycleSelectors lifeCycle = {});

    const DelegateArray& GetDelegateArray() const { return m_DelegateArray; }
    void SetDelegateArray(DelegateArray delegateArray) { m_DelegateArray = std::move(delegateArray); }

    /// Sends the call to each member that implements it. Throws
    /// RenderPluginArrayError at the first member (or empty slot) that is not
    /// a render delegate. Members may replace the array while it runs; the
    /// forwarding finishes over the array it started with.
    void CallSelectorOnArray(const RenderPluginCall& call);

    /// Stores and subscribes as every delegate does, then forwards.
    void MainDisplayInited(VornaRenderingSurface* surface) override;
    void OnBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams* params) override;
    void OnAfterMainDisplaySurfaceRecreate() override;
    void OnOrientationChange(int orientation) override;
    void OnFrameResolved() override;
    void OnDidBecomeActive() override;
    void OnWillResignActive() override;
    void OnDidReceiveMemoryWarning() override;
    void OnWillTerminate() override;

private:
    DelegateArray m_DelegateArray;
};

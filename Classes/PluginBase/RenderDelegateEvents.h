#pragma once
// The render delegate the application controller holds, and the entry points
// through which the shell sends it the main display's events: the start-up
// code once the graphics device exists, the GL surface code around every
// rebuild of the main surface, and the view and the start-up orientation
// step whenever the content orientation is set.
//
// The order plug-ins rely on is kept here: mainDisplayInited: is sent once,
// before any other surface event. An event that arrives before it, or a
// second main display, is reported and not sent. A delegate installed after
// the main display was announced hears mainDisplayInited: as it is
// installed, so it too never sees a surface event first.
//
// A render-delegate array that meets a member that is not a render delegate
// stops its forwarding; the entry points report that as an error instead of
// letting it end the frame.
//
// Main thread only.
#include <memory>

#include "Classes/PluginBase/RenderPluginDelegate.h"

struct VornaRenderingSurface;
struct RenderingSurfaceParams;

/// Installs (null: removes) the render delegate; the shell keeps it alive.
void VornaSetRenderDelegate(std::shared_ptr<RenderPluginDelegate> delegate);
RenderPluginDelegate* VornaGetRenderDelegate();

/// Sends the call to the render delegate when one is installed and implements
/// it, keeping the order above. Returns whether it was sent.
bool VornaCallRenderDelegate(const RenderPluginCall& call);

/// The main display's surface exists (right after the graphics device is
/// created, before the first surface is built).
void VornaSendMainDisplayInited(VornaRenderingSurface* surface);
/// The main surface is about to be rebuilt with `params`, which the delegate
/// may change.
void VornaSendBeforeMainDisplaySurfaceRecreate(RenderingSurfaceParams& params);
/// The main surface was rebuilt.
void VornaSendAfterMainDisplaySurfaceRecreate();
/// The content orientation was set to this code.
void VornaSendOrientationChange(int orientation);

/// Forgets the delegate and the main display (tests).
void ResetRenderDelegateForTests();

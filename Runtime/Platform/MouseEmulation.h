#pragma once
// Mouse emulation from touches: the first two fingers down hold mouse
// buttons 0 and 1 (a third holds button 2), the frame's touches place the
// mouse at their average, and the GUI gets the mouse events a real mouse
// would have caused. Runs once per tick from UpdateTouches, main thread only.
#include "Runtime/Platform/GuiEventQueue.h"

/// The mouse-up that follows every emulated mouse-up, at the largest float,
/// so that the emulated pointer leaves every GUI control.
inline constexpr float kOffScreenMouseCoordinate = 3.4028235e38f;

/// Forgets the previous finger count, the previous average position and the
/// emulated button states.
void ResetEmulatedMouse();
/// Mouse keys from the finger count, mouse position and movement from the
/// frame's touches, then SendEmulatedMouseEvents.
void EmulateMouseFromTouches();
/// The same with the counts of GetTouchCount and GetActiveTouchCount, for a
/// caller that has just counted them.
void EmulateMouseFromTouches(int touchCount, int activeCount);
/// A move or drag event when the mouse moved, then a down or up event for
/// each of buttons 0 and 1 whose key changed since the last call.
void SendEmulatedMouseEvents();
/// Queues a down or up event for the button; an up is followed by the
/// off-screen mouse-up.
void SendEmulatedMouseButton(int button, bool down);
/// A fresh event at the mouse position (GUI pixels, y down) with the mouse's
/// movement, pressure 1 and the largest tap count of the fingers down (at
/// least 1).
InputEvent InitEmulatedMouseEvent();

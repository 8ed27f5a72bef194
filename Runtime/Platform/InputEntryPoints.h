#pragma once
// The shell's input entry points: touches, accelerometer and device motion,
// controller axes and buttons, and the ad-banner views whose touches are
// treated apart. Main thread only, apart from VornaQueueAccelerometerSample,
// which the motion-sensor thread calls.
#include <span>

struct PlatformTouch;
struct PlatformView;

/// The four touch callbacks all do the same: the phase comes from each
/// touch. changed: the touches of this callback; all: every touch of the
/// event.
void VornaTouchesBegan(std::span<const PlatformTouch> changed, std::span<const PlatformTouch> all);
void VornaTouchesMoved(std::span<const PlatformTouch> changed, std::span<const PlatformTouch> all);
void VornaTouchesEnded(std::span<const PlatformTouch> changed, std::span<const PlatformTouch> all);
void VornaTouchesCancelled(std::span<const PlatformTouch> changed, std::span<const PlatformTouch> all);

/// Any thread. Acceleration in units of gravity; timestamp in seconds.
void VornaQueueAccelerometerSample(float x, float y, float z, double timestampSeconds);
void VornaSetGyroRotationRate(float x, float y, float z);
void VornaSetGyroRotationRateUnbiased(float x, float y, float z);
void VornaSetGravity(float x, float y, float z);
void VornaSetUserAcceleration(float x, float y, float z);
void VornaSetAttitude(float x, float y, float z, float w);

/// A controller axis value; indices outside the input manager's table are
/// ignored.
void VornaSetJoystickState(int joystick, int axis, float value);
/// A key transition; codes outside 0 to 569 are ignored.
void VornaSetKeyState(int key, bool down);
/// The key code of a key name; 0 for null or a name the input manager does
/// not know.
int VornaStringToKeyCode(const char* name);

/// Moves the banner view into registry 0 (its touches are ignored) or 1
/// (measured in the main view); any other number takes it out of both.
void VornaRegisterADBannerView(const PlatformView* view, int registry);
void VornaUnregisterADBannerView(const PlatformView* view);

/*
 * Passes the shell's input on to the engine. Touches go to one handler and accelerometer samples
 * to a queue, while device-motion values overwrite the shared MotionState, so just the newest
 * reading of each survives. Axes, keys and key names go to the platform input bridge, and banner
 * views are registered by pointer with a registry number.
 */
#include "Runtime/Platform/InputEntryPoints.h"

#include "Runtime/Platform/AccelerometerQueue.h"
#include "Runtime/Platform/MotionState.h"
#include "Runtime/Platform/PlatformInputBridge.h"
#include "Runtime/Platform/TouchInput.h"

void VornaTouchesBegan(std::span<const PlatformTouch> changed, std::span<const PlatformTouch> all)
{
    ProcessTouches(changed, all);
}

void VornaTouchesMoved(std::span<const PlatformTouch> changed, std::span<const PlatformTouch> all)
{
    ProcessTouches(changed, all);
}

void VornaTouchesEnded(std::span<const PlatformTouch> changed, std::span<const PlatformTouch> all)
{
    ProcessTouches(changed, all);
}

void VornaTouchesCancelled(std::span<const PlatformTouch> changed, std::span<const PlatformTouch> all)
{
    ProcessTouches(changed, all);
}

// Called from the sensor thread, so it has to go through the queue and leave MotionState, which
// belongs to the main thread, alone.
void VornaQueueAccelerometerSample(float x, float y, float z, double timestampSeconds)
{
    QueueAccelerometerSample(x, y, z, timestampSeconds);
}

void VornaSetGyroRotationRate(float x, float y, float z)
{
    GetMotionState().rotationRate = Vector3f(x, y, z);
}

void VornaSetGyroRotationRateUnbiased(float x, float y, float z)
{
    GetMotionState().rotationRateUnbiased = Vector3f(x, y, z);
}

void VornaSetGravity(float x, float y, float z)
{
    GetMotionState().gravity = Vector3f(x, y, z);
}

void VornaSetUserAcceleration(float x, float y, float z)
{
    GetMotionState().userAcceleration = Vector3f(x, y, z);
}

void VornaSetAttitude(float x, float y, float z, float w)
{
    GetMotionState().attitude = Quaternionf(x, y, z, w);
}

// Unlike VornaSetKeyState this makes no range check of its own; both indices reach the bridge as
// given.
void VornaSetJoystickState(int joystick, int axis, float value)
{
    GetPlatformInputBridge().SetJoystickPosition(joystick, axis, value);
}

void VornaSetKeyState(int key, bool down)
{
    // The shell passes codes straight from controllers and plug-ins; the key
    // sets have no room beyond the last code.
    if (key < 0 || key >= kPlatformKeyCodeCount)
        return;
    GetPlatformInputBridge().SetKeyState(key, down);
}

int VornaStringToKeyCode(const char* name)
{
    // The test keeps a null name from reaching the bridge.
    return name ? GetPlatformInputBridge().StringToKeyCode(name) : 0;
}

void VornaRegisterADBannerView(const PlatformView* view, int registry)
{
    RegisterBannerView(view, registry);
}

void VornaUnregisterADBannerView(const PlatformView* view)
{
    UnregisterBannerView(view);
}

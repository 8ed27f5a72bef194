/*
 * Turns the frame's touches into mouse keys, position and movement on the input bridge, then into
 * GUI events. EmulateMouseFromTouches writes to the bridge first, because SendEmulatedMouseEvents
 * reads everything back from there and compares the keys with the button states in s_Mouse. That
 * comparison makes a held finger yield one down event, not one per tick.
 */
#include "Runtime/Platform/MouseEmulation.h"

#include <algorithm>

#include "Runtime/Platform/PlatformInputBridge.h"
#include "Runtime/Platform/TouchInput.h"

namespace
{
struct EmulatedMouse
{
    int previousTouchCount = 0;
    Vector2f previousAverage;  // screen pixels; zero before the first touch
    bool buttonDown[2] = {false, false};
};

EmulatedMouse s_Mouse;

constexpr int kEmulatedKeyButtons = 3;
constexpr float kMinMoveSquared = 1e-6f;

// Without a queue the event is dropped, yet the button states in s_Mouse move on all the same.
void Queue(const InputEvent& event)
{
    if (GuiEventQueue* queue = GetGuiEventQueue())
        queue->QueueEvent(event);
}

int MouseButtonKey(int button)
{
    return kMouseButton0Key + button;
}
}  // namespace

void ResetEmulatedMouse()
{
    s_Mouse = EmulatedMouse();
}

void EmulateMouseFromTouches()
{
    EmulateMouseFromTouches(GetTouchCount(), GetActiveTouchCount());
}

void EmulateMouseFromTouches(int touchCount, int activeCount)
{
    PlatformInputBridge& bridge = GetPlatformInputBridge();

    for (int button = 0; button < kEmulatedKeyButtons; ++button)
    {
        // Going from two fingers to one holds button 0, releases button 1 and leaves button 2
        // alone: a key is released only if the previous finger count covered it.
        if (button < touchCount)
            bridge.SetKeyState(MouseButtonKey(button), true);
        else if (button < s_Mouse.previousTouchCount)
            bridge.SetKeyState(MouseButtonKey(button), false);
    }
    s_Mouse.previousTouchCount = touchCount;

    if (activeCount > 0)
    {
        Vector2f sum;
        for (int i = 0; i < activeCount; ++i)
        {
            Touch touch;
            if (GetTouch(i, touch))
                sum = sum + touch.position;
        }
        // Two touches at (10, 20) and (30, 40) average to (20, 30); with (18, 30) stored from
        // before, the movement is (2, 0).
        const Vector2f average = sum * (1.0f / float(activeCount));
        const Vector2f delta = average - s_Mouse.previousAverage;
        bridge.SetMousePosition(average);
        bridge.SetMouseDelta(Vector3f(delta.x, delta.y, 0.0f));
        s_Mouse.previousAverage = average;
    }

    SendEmulatedMouseEvents();
}

void SendEmulatedMouseEvents()
{
    PlatformInputBridge& bridge = GetPlatformInputBridge();
    bool key0 = false;
    bool key1 = false;
    Vector3f delta;
    bridge.GetMouseButtonsAndDelta(key0, key1, delta);
    if (delta.x * delta.x + delta.y * delta.y + delta.z * delta.z > kMinMoveSquared)
    {
        InputEvent event = InitEmulatedMouseEvent();
        event.type = kInputEventMouseMove;
        event.button = 0;
        // A drag needs the button down both now and at the last call. In the frame of a press
        // buttonDown is still false, so a plain move goes out ahead of the down event; in the
        // frame of a release the key is already up, so a plain move precedes the up event.
        if (key0 && s_Mouse.buttonDown[0])
            event.type = kInputEventMouseDrag;
        if (key1 && s_Mouse.buttonDown[1])
        {
            event.type = kInputEventMouseDrag;
            event.button |= 1;
        }
        Queue(event);
    }

    const bool keys[2] = {key0, key1};
    for (int button = 0; button < 2; ++button)
    {
        if (keys[button] != s_Mouse.buttonDown[button])
        {
            SendEmulatedMouseButton(button, keys[button]);
            s_Mouse.buttonDown[button] = keys[button];
        }
    }
}

void SendEmulatedMouseButton(int button, bool down)
{
    InputEvent event = InitEmulatedMouseEvent();
    event.button = button;
    event.type = down ? kInputEventMouseDown : kInputEventMouseUp;
    Queue(event);
    if (!down)
    {
        InputEvent offScreen;
        offScreen.type = kInputEventMouseUp;
        offScreen.mousePosition = Vector2f(kOffScreenMouseCoordinate, kOffScreenMouseCoordinate);
        Queue(offScreen);
    }
}

InputEvent InitEmulatedMouseEvent()
{
    const PlatformInputBridge& bridge = GetPlatformInputBridge();
    const Vector2f mouse = bridge.GetMousePosition();
    const Vector3f delta = bridge.GetMouseDelta();

    InputEvent event;
    // Flips y: at a screen height of 480 a mouse y of 100 becomes 380. The movement below keeps y
    // up.
    event.mousePosition = Vector2f(mouse.x, float(bridge.GetScreenHeight()) - mouse.y);
    event.delta = Vector2f(delta.x, delta.y);
    event.pressure = 1.0f;
    int clickCount = 1;
    const int touchCount = GetTouchCount();
    for (int i = 0; i < touchCount; ++i)
    {
        Touch touch;
        if (GetTouch(i, touch))
            clickCount = std::max(clickCount, int(touch.tapCount));
    }
    event.clickCount = clickCount;
    return event;
}

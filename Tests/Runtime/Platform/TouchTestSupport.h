#pragma once
// Fakes for the platform layer's input tests: a player with a 640 x 960
// screen and key sets that behave like the input manager's, a recorder in
// place of the GUI manager's event queue, and a main view of 320 x 480
// points (so one point is two pixels).
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Platform/AccelerometerQueue.h"
#include "Runtime/Platform/GuiEventQueue.h"
#include "Runtime/Platform/PlatformInputBridge.h"
#include "Runtime/Platform/TouchInput.h"

class FakeInputBridge : public PlatformInputBridge
{
public:
    struct KeyCall
    {
        int key;
        bool down;
    };
    struct JoystickCall
    {
        int joystick;
        int axis;
        float value;
    };

    void SetKeyState(int key, bool down) override
    {
        keyCalls.push_back({key, down});
        if (down && !held.count(key))
            pressed.insert(key);
        if (down)
            held.insert(key);
        else
            held.erase(key);
    }
    bool IsKeyHeldOrDown(int key) const override { return held.count(key) || pressed.count(key); }
    Vector2f GetMousePosition() const override { return mousePosition; }
    void SetMousePosition(const Vector2f& position) override { mousePosition = position; }
    Vector3f GetMouseDelta() const override { return mouseDelta; }
    void SetMouseDelta(const Vector3f& delta) override { mouseDelta = delta; }
    void SetJoystickPosition(int joystick, int axis, float value) override
    {
        joystickCalls.push_back({joystick, axis, value});
    }
    int StringToKeyCode(const char* name) const override
    {
        auto it = keyNames.find(name);
        return it == keyNames.end() ? 0 : it->second;
    }
    int GetScreenWidth() const override { return screenWidth; }
    int GetScreenHeight() const override { return screenHeight; }

    /// What the input manager's end of frame does: the per-frame key set and
    /// the mouse movement are cleared.
    void EndFrame()
    {
        pressed.clear();
        mouseDelta = Vector3f();
    }

    std::set<int> held;
    std::set<int> pressed;
    std::vector<KeyCall> keyCalls;
    std::vector<JoystickCall> joystickCalls;
    std::map<std::string, int> keyNames{{"space", 32}, {"mouse 0", 323}};
    Vector2f mousePosition;
    Vector3f mouseDelta;
    int screenWidth = 640;
    int screenHeight = 960;
};

class GuiEventRecorder : public GuiEventQueue
{
public:
    void QueueEvent(const InputEvent& event) override { events.push_back(event); }
    std::vector<InputEvent> events;
};

/// Installs the fakes and resets the input state around each test.
class TouchInputFixture : public testing::Test
{
public:
    static inline PlatformView s_MainView{Vector2f(0.0f, 0.0f), Vector2f(320.0f, 480.0f)};
    static const PlatformView* MainView() { return &s_MainView; }

    void SetUp() override
    {
        InstallPlatformInputBridge(&m_Bridge);
        InstallGuiEventQueue(&m_Gui);
        ShellInputHooks hooks;
        hooks.getMainView = &MainView;
        SetShellInputHooks(&hooks);
        InitInput();
    }
    void TearDown() override
    {
        InitInput();
        SetShellInputHooks(nullptr);
        InstallGuiEventQueue(nullptr);
        InstallPlatformInputBridge(nullptr);
    }

public:
    /// A touch record on the main view, in points.
    static PlatformTouch MakeTouch(uint64_t id, int32_t phase, Vector2f location, Vector2f previous,
                                   double timestamp = 0.0, int32_t tapCount = 1,
                                   const PlatformView* view = &s_MainView)
    {
        PlatformTouch touch;
        touch.id = id;
        touch.view = view;
        touch.location = location;
        touch.previousLocation = previous;
        touch.timestampSeconds = timestamp;
        touch.tapCount = tapCount;
        touch.phase = phase;
        return touch;
    }

    /// The frame's touches as GetTouch hands them out.
    static std::vector<Touch> FrameTouches()
    {
        std::vector<Touch> touches;
        Touch touch;
        for (int i = 0; GetTouch(i, touch); ++i)
            touches.push_back(touch);
        return touches;
    }

protected:
    FakeInputBridge m_Bridge;
    GuiEventRecorder m_Gui;
};

// The managed tests' input: scripted input files played frame by frame into
// the shell's input entry points, the host's text input and the game
// controllers, and the engine's GUI state, whose filter of event types the
// tests set up.
#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/object.h>

#include "Classes/UI/Keyboard.h"
#include "Classes/Vorna/GameControllers.h"
#include "Kits/Host/HostGameControllers.h"
#include "Kits/Host/HostInputScript.h"
#include "Kits/Host/HostRunLoop.h"
#include "Kits/Host/HostTextInput.h"
#include "Runtime/Bindings/InputEventRecord.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/ScriptBindings/ScriptGUIEvents.h"
#include "Runtime/Platform/InputEntryPoints.h"
#include "Runtime/Platform/TouchInput.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/KeyNames.h"
#include "Tests/Managed/Host/ManagedTestHost.h"

namespace managed_tests
{
namespace
{
// The main view: the 640 by 960 pixel context at two pixels a point.
PlatformView s_MainView{Vector2f(0.0f, 0.0f), Vector2f(320.0f, 480.0f)};

const PlatformView* MainView()
{
    return &s_MainView;
}

struct ScriptPlayer
{
    HostInputScript script;
    size_t next = 0;
    uint64_t tick = 0;  // the tick of the next frame
    std::map<int, PlatformTouch> down;  // by finger
    uint64_t nextTouchId = 1;
};
ScriptPlayer s_Player;
HostGameControllerFeed s_ControllerFeed;

void DeliverTouches(const std::vector<HostTouchLine>& lines, double timestamp)
{
    std::vector<PlatformTouch> changed;
    for (const HostTouchLine& line : lines)
    {
        auto found = s_Player.down.find(line.finger);
        const bool tracked = found != s_Player.down.end();
        PlatformTouch touch;
        touch.id = tracked && line.phase != HostTouchPhase::Began ? found->second.id : s_Player.nextTouchId++;
        touch.view = &s_MainView;
        touch.location = Vector2f(line.x, line.y);
        touch.previousLocation = tracked ? found->second.location : touch.location;
        touch.timestampSeconds = timestamp;
        touch.tapCount = line.tapCount;
        touch.phase = int32_t(line.phase);
        s_Player.down[line.finger] = touch;
        changed.push_back(touch);
    }
    // The event holds every finger still down besides the changed ones.
    std::vector<PlatformTouch> all;
    for (const auto& [finger, touch] : s_Player.down)
        all.push_back(touch);
    VornaTouchesBegan(changed, all);
    std::erase_if(s_Player.down, [](const auto& entry) {
        return entry.second.phase == kTouchEnded || entry.second.phase == kTouchCanceled;
    });
}

void SetKey(int32_t code, uint8_t down);

void Deliver(const HostInputAction& action, double timestamp)
{
    if (const auto* key = std::get_if<HostKeyLine>(&action))
        SetKey(key->code, key->down ? 1 : 0);  // released between tests as SetKey's keys are
    else if (const auto* acceleration = std::get_if<HostAccelerationLine>(&action))
        VornaQueueAccelerometerSample(acceleration->x, acceleration->y, acceleration->z, timestamp);
    else if (const auto* keyboard = std::get_if<HostKeyboardEvent>(&action))
        HostKeyboardPlayEvent(*keyboard);
    else if (const auto* connection = std::get_if<HostControllerConnectionLine>(&action))
        s_ControllerFeed.OnControllerConnection(connection->controller, connection->connected, connection->profile);
    else if (const auto* button = std::get_if<HostControllerButtonLine>(&action))
        s_ControllerFeed.OnControllerButton(button->controller, button->button, button->value);
    else if (const auto* axis = std::get_if<HostControllerAxisLine>(&action))
        s_ControllerFeed.OnControllerAxis(axis->controller, axis->axis, axis->value);
    else
        std::printf("PlayInput: line kind not played by the test host\n");
}

// --- The GUI state ---

/// The engine's GUI state as the Event bindings see it, with a count of how
/// often they make an event current.
class CountingGUIEvents final : public ScriptGUIEvents
{
public:
    int FilterEventType(const InputEventRecord& event) override { return GetGUIState().GetEventType(event); }
    int FilterEventTypeForControl(const InputEventRecord& event, int controlID) override
    {
        return GetGUIState().GetEventTypeForControl(event, controlID);
    }
    void SetCurrentEvent(InputEventRecord* event) override
    {
        GetGUIState().SetCurrentEvent(event);
        ++currentChanges;
    }

    int currentChanges = 0;
};
CountingGUIEvents s_GUI;

/// A fresh GUI state seen through the counter.
void ResetGUIState()
{
    DestroyGUIState();
    CreateGUIState();
    GetGUIState().controls->hotControl = 0;
    s_GUI = CountingGUIEvents();
    InstallScriptGUIEvents(&s_GUI);
}

// --- The calls ---

MonoString* PlayInput(MonoString* text)
{
    char* utf8 = text ? mono_string_to_utf8(text) : nullptr;
    HostInputScript script;
    std::string error;
    const bool parsed = ParseHostInputScript(utf8 ? utf8 : "", "test input", script, error);
    mono_free(utf8);
    if (!parsed)
        return mono_string_new(mono_domain_get(), error.c_str());
    s_Player.script = std::move(script);
    s_Player.next = 0;
    s_Player.tick = 0;
    return nullptr;
}

void SetGUIState(uint8_t enabled, uint8_t pointerInsideClip, int32_t hotControl, int32_t keyboardControl)
{
    GUIState& state = GetGUIState();
    state.enabled = enabled != 0;
    state.controls->hotControl = hotControl;
    state.keyboardControl = keyboardControl;
    // The pointer at the origin: inside the screen's clip, outside one
    // pushed away from it.
    InputEventRecord pointer;
    state.clip.BeginOnGUI(pointer);
    if (!pointerInsideClip)
        state.clip.Push(pointer, Rectf(100, 100, 1, 1), Vector2f(), Vector2f(), false);
}

void* GUICurrentEvent()
{
    return &GetGUIState().GetCurrentEvent();
}

int32_t GUICurrentEventChanges()
{
    return s_GUI.currentChanges;
}

MonoString* KeyName(int32_t code)
{
    const std::string name(KeyCodeToString(code));
    return mono_string_new(mono_domain_get(), name.c_str());
}

/// What the shell's keyboard shows: "<type> <autocorrection> <multiline>
/// <secure> <appearance> '<placeholder>'" (autocorrection 1: off,
/// appearance 1: alert), or "" while it is not up.
MonoString* KeyboardShown()
{
    KeyboardDelegate& shell = KeyboardDelegate::Instance();
    std::string shown;
    if (HostTextInput* input = shell.IsActive() ? shell.GetInputView() : nullptr)
        shown = std::to_string(shell.GetKeyboardType()) + " " + std::to_string(input->autocorrectionType) + " " +
                (shell.IsMultiline() ? "1" : "0") + " " + (input->secureTextEntry ? "1" : "0") + " " +
                std::to_string(input->keyboardAppearance) + " '" + input->GetPlaceholder() + "'";
    return mono_string_new(mono_domain_get(), shown.c_str());
}

// Keys a test holds through SetKey, released again between tests.
std::set<int32_t> s_HeldKeys;

/// A key pressed or released through the shell's key-state entry point, as a
/// keyboard the shell reads would report it.
void SetKey(int32_t code, uint8_t down)
{
    VornaSetKeyState(code, down != 0);
    if (down)
        s_HeldKeys.insert(code);
    else
        s_HeldKeys.erase(code);
}

void GetCompositionCursorPos(Vector2f* position)
{
    const InputManager* input = GetInputManager();
    *position = input ? input->GetCompositionCursorPos() : Vector2f(-1.0f, -1.0f);
}

void SetCompositionString(MonoString* text)
{
    InputManager* input = GetInputManager();
    if (!input)
        return;
    char* utf8 = text ? mono_string_to_utf8(text) : nullptr;
    input->SetCompositionString(utf8 ? utf8 : "");
    mono_free(utf8);
}

template <class Function>
void Add(const char* name, Function function)
{
    const std::string full = std::string("VornaTests.Host::") + name;
    mono_add_internal_call(full.c_str(), reinterpret_cast<const void*>(function));
}
}  // namespace

void PlayScriptedInputFrame(double timestamp)
{
    ScriptPlayer& player = s_Player;
    const std::vector<HostInputEvent>& events = player.script.events;
    while (player.next < events.size() && events[player.next].tick <= player.tick)
    {
        if (!std::holds_alternative<HostTouchLine>(events[player.next].action))
        {
            Deliver(events[player.next++].action, timestamp);
            continue;
        }
        // Consecutive touch lines of distinct fingers make one touch event.
        std::vector<HostTouchLine> group;
        while (player.next < events.size() && events[player.next].tick <= player.tick)
        {
            const auto* line = std::get_if<HostTouchLine>(&events[player.next].action);
            if (!line || std::any_of(group.begin(), group.end(),
                                     [line](const HostTouchLine& other) { return other.finger == line->finger; }))
                break;
            group.push_back(*line);
            ++player.next;
        }
        DeliverTouches(group, timestamp);
    }
    ++player.tick;
}

void InstallTestInput()
{
    static ShellInputHooks hooks;
    hooks.getMainView = &MainView;
    hooks.pollGameControllers = &VornaPollGameControllers;
    SetShellInputHooks(&hooks);
    VornaLoadGameControllerFramework();
    ResetGUIState();
}

void ResetTestInput()
{
    // Fingers a test left down are cancelled, so that the next test starts
    // with no touches instead of stale ones.
    std::vector<PlatformTouch> left;
    for (auto& [finger, touch] : s_Player.down)
    {
        touch.phase = kTouchCanceled;
        left.push_back(touch);
    }
    if (!left.empty())
    {
        VornaTouchesCancelled(left, left);
        UpdateTouches();  // the cancel is the settled frame's, not the next one's
    }
    for (int32_t code : s_HeldKeys)
        VornaSetKeyState(code, false);
    s_HeldKeys.clear();
    s_Player = ScriptPlayer();
    HostResetGameControllers();
    ResetGUIState();
}

void RegisterInputHostCalls()
{
    Add("PlayInput", &PlayInput);
    Add("SetGUIState", &SetGUIState);
    Add("GUICurrentEvent", &GUICurrentEvent);
    Add("GUICurrentEventChanges", &GUICurrentEventChanges);
    Add("KeyName", &KeyName);
    Add("SetKey", &SetKey);
    Add("KeyboardShown", &KeyboardShown);
    Add("GetCompositionCursorPos", &GetCompositionCursorPos);
    Add("SetCompositionString", &SetCompositionString);
}
}  // namespace managed_tests

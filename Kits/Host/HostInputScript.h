#pragma once
// Scripted input: a text file of timed input events, played into the host as
// the display link reaches each event's tick. Headless runs and tests use it
// instead of fingers, sensors and a real device.
//
// Format: one event per line, `<tick> <event> <arguments...>`. Blank lines
// and lines whose first non-blank character is '#' are ignored, and a '#'
// where an argument or the end of the line is expected starts a comment.
// Ticks are decimal counts of display-link ticks, the first tick being 0;
// events of one tick are played in file order, and lines need not be sorted.
// Numbers are decimal (a '.' or an exponent allowed where a real is asked),
// texts are double-quoted with the escapes \" \\ \n \t \r \/ and \uXXXX.
//
//   <tick> touch <finger> <phase> <x> <y> [<tap count>]
//          finger 0..31; phase began|moved|stationary|ended|cancelled; x and y
//          in points from the top left of the main screen; tap count >= 0,
//          1 when left out. Consecutive touch lines of one tick with
//          distinct fingers arrive as one touch event.
//   <tick> accelerometer <x> <y> <z>           in g
//   <tick> controller <index> connect extended|standard
//   <tick> controller <index> disconnect       index 0..15
//   <tick> button <index> <button> <value>     value 0..1; button up|right|down|left|a|b|x|y|
//                                              left-shoulder|right-shoulder|left-trigger|right-trigger|pause
//   <tick> axis <index> <axis> <value>         value -1..1; axis left-x|left-y|right-x|right-y|dpad-x|dpad-y
//   <tick> key <code> down|up                  a keyboard key; code 0..kHostKeyCodeCount-1,
//                                              the engine's key codes (119 is W)
//   <tick> keyboard text "<text>"              the text typed so far
//   <tick> keyboard done ["<text>"]            (types the text, then) presses Done
//   <tick> keyboard cancel ["<text>"]          (types the text, then) presses Cancel
//   <tick> lifecycle <event> [<options>]       launch (with optional launch options)|resign-active|
//                                              enter-background|enter-foreground|become-active|
//                                              terminate|memory-warning
//   <tick> screen connect <width> <height> <scale>
//   <tick> screen disconnect <id>              ids count from 1 in connection order
//   <tick> open-url "<url>" [source "<application>"] [annotation <value>]
//   <tick> local-notification <dictionary>
//   <tick> remote-notification <dictionary>
//   <tick> device-token <hex digits>           one or more whole bytes
//   <tick> registration-error ["<description>"]
//   <tick> post "<name>" [<value>]             a notification in the default centre
//
// Values (payloads, options, annotations) are property lists written like
// JSON: "text", numbers, true, false, [item, ...], {"key": value, ...}, plus
// raw data as <hex digits>. An integer is a 'q' number and a real a 'd'
// number unless a type code follows after a colon: 7:i, 1:c, 2.5:f (codes
// c C s S i I l L q Q f d; integer codes take integers in their range).
//
// A file is read whole before anything is played: one malformed line refuses
// the whole file with a message naming the line, and nothing of it is used.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Kits/Host/HostValue.h"

/// The engine's phase numbers.
enum class HostTouchPhase
{
    Began = 0,
    Moved = 1,
    Stationary = 2,
    Ended = 3,
    Cancelled = 4,
};

enum class HostControllerProfile
{
    Extended,
    Standard,
};

enum class HostControllerButton
{
    Up,
    Right,
    Down,
    Left,
    A,
    B,
    X,
    Y,
    LeftShoulder,
    RightShoulder,
    LeftTrigger,
    RightTrigger,
    Pause,
    Count
};

enum class HostControllerAxis
{
    LeftX,
    LeftY,
    RightX,
    RightY,
    DpadX,
    DpadY,
    Count
};

enum class HostKeyboardAction
{
    Text,
    Done,
    Cancel,
};

/// The seven life-cycle events of the application delegate.
enum class HostLifeCycleEvent
{
    DidFinishLaunching,
    WillResignActive,
    DidEnterBackground,
    WillEnterForeground,
    DidBecomeActive,
    WillTerminate,
    DidReceiveMemoryWarning,
    Count
};

/// The script's name of each (e.g. "resign-active").
const char* HostLifeCycleEventScriptName(HostLifeCycleEvent event);
const char* HostControllerButtonName(HostControllerButton button);
const char* HostControllerAxisName(HostControllerAxis axis);

struct HostTouchLine
{
    int finger;
    HostTouchPhase phase;
    float x, y;  // points, origin top left
    int tapCount;
};
struct HostAccelerationLine
{
    float x, y, z;  // g
};
struct HostControllerConnectionLine
{
    int controller;
    bool connected;
    HostControllerProfile profile;  // Extended for a disconnection
};
struct HostControllerButtonLine
{
    int controller;
    HostControllerButton button;
    float value;  // 0..1
};
struct HostControllerAxisLine
{
    int controller;
    HostControllerAxis axis;
    float value;  // -1..1
};
/// Key codes run from 0 to kHostKeyCodeCount - 1. The kit knows no engine
/// header; the player checks this against the engine's own count.
inline constexpr int kHostKeyCodeCount = 570;

struct HostKeyLine
{
    int code;
    bool down;
};
struct HostKeyboardEvent
{
    HostKeyboardAction action;
    std::optional<std::string> text;  // always set for Text
};
struct HostLifeCycleLine
{
    HostLifeCycleEvent event;
    HostValue launchOptions;  // None unless given with launch
};
struct HostScreenConnectLine
{
    float width, height, scale;
};
struct HostScreenDisconnectLine
{
    int id;
};
struct HostOpenURLLine
{
    std::string url;
    std::optional<std::string> sourceApplication;
    HostValue annotation;  // None when not given
};
struct HostNotificationLine
{
    bool remote;
    HostValue payload;  // a dictionary
};
struct HostDeviceTokenLine
{
    std::vector<uint8_t> token;
};
struct HostRegistrationErrorLine
{
    std::optional<std::string> description;
};
struct HostPostLine
{
    std::string name;
    HostValue userInfo;
};

using HostInputAction =
    std::variant<HostTouchLine, HostAccelerationLine, HostControllerConnectionLine, HostControllerButtonLine,
                 HostControllerAxisLine, HostKeyboardEvent, HostLifeCycleLine, HostScreenConnectLine,
                 HostScreenDisconnectLine, HostOpenURLLine, HostNotificationLine, HostDeviceTokenLine,
                 HostRegistrationErrorLine, HostPostLine, HostKeyLine>;

struct HostInputEvent
{
    uint64_t tick;
    int line;  // 1-based line of the file
    HostInputAction action;
};

struct HostInputScript
{
    /// Sorted by tick; file order within a tick.
    std::vector<HostInputEvent> events;
};

/// Parses a whole script. On a malformed line returns false with the message
/// (naming scriptName and the line) in outError and leaves outScript empty.
[[nodiscard]] bool ParseHostInputScript(std::string_view text, const std::string& scriptName,
                                        HostInputScript& outScript, std::string& outError);
/// Reads and parses a file (at most kHostInputScriptMaxBytes).
[[nodiscard]] bool LoadHostInputScript(const std::string& path, HostInputScript& outScript, std::string& outError);
inline constexpr size_t kHostInputScriptMaxBytes = 16u << 20;

/// Parses one property-list value written as above (the whole text). On
/// failure returns false with a short complaint in outError.
[[nodiscard]] bool ParseHostValueText(std::string_view text, HostValue& outValue, std::string& outError);

#pragma once
// Key codes and their names. Keys, mouse buttons and controller buttons share
// one numbering from 0 to 569, 0 meaning no key: mouse button b is 323 + b,
// button b of joystick row j is 330 + 20 j + b (row 0 stands for any
// controller, rows 1 to 11 for controllers 1 to 11). A name is how a key is
// written in the serialized axes and how scripts may name it; names are
// unique and compared exactly (case-sensitive).
//
// The names are a compile-time table (GetKeyNameRows); the two lookup tables
// over it are built by BuildKeyNameTables at class initialisation and freed
// by ReleaseKeyNameTables at class clean-up. Before, and after, the lookups
// answer as for an empty table. Main thread only.
#include <cstdint>
#include <span>
#include <string_view>

constexpr int kKeyCodeCount = 570;
constexpr int kFirstMouseButtonKey = 323;  // mouse button 0
constexpr int kMouseButtonCount = 7;
constexpr int kFirstJoystickButtonKey = 330;  // joystick row 0, button 0
constexpr int kJoystickRowCount = 12;
constexpr int kJoystickButtonsPerRow = 20;
constexpr int kKeyNameCount = 478;

/// The key code of button (0 to 19) of joystick row (0 to 11).
constexpr int JoystickButtonKey(int row, int button)
{
    return kFirstJoystickButtonKey + kJoystickButtonsPerRow * row + button;
}

struct KeyNameRow
{
    int16_t code;
    char name[24];  // zero-terminated
};

/// Every named key code with its name, in ascending code.
std::span<const KeyNameRow> GetKeyNameRows();

/// Builds the code-to-name and name-to-code tables; later calls do nothing
/// until ReleaseKeyNameTables.
void BuildKeyNameTables();
void ReleaseKeyNameTables();

/// The key code of a name; 0 for an unknown or empty name.
int StringToKeyCode(std::string_view name);
/// The name of a key code; empty when the code has no name. The view stays
/// valid for the whole process.
std::string_view KeyCodeToString(int code);

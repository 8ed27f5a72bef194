#pragma once
// The engine side of the on-screen keyboard: what the scripts' keyboard
// object holds, and the calls that reach the shell's keyboard. The shell
// sits above the engine, so it hands its entry points over at start-up;
// until then the keyboard shows nothing, is never done and has no text.
// Main thread only.
#include <cstdint>
#include <string>

/// What the scripts' keyboard object keeps of its opening.
struct TouchScreenKeyboardRecord
{
    int32_t keyboardType = 0;
    std::string placeholder;
    bool autocorrection = false;
    bool multiline = false;
    bool secure = false;
    bool alert = false;
};

/// The shell's keyboard functions; any entry may be null.
struct ShellKeyboardFunctions
{
    void (*show)(int keyboardType, bool autocorrection, bool multiline, bool secure, bool alert, const char* text,
                 const char* placeholder) = nullptr;
    void (*hide)() = nullptr;
    void (*getText)(std::string& outText) = nullptr;
    bool (*isDone)() = nullptr;
};

/// Installs the shell's table (copied); null restores the empty one.
void SetShellKeyboardFunctions(const ShellKeyboardFunctions* functions);
const ShellKeyboardFunctions& GetShellKeyboardFunctions();

/// Fills a new record (each flag true when not 0) and shows the keyboard.
/// text and placeholder are UTF-8 and may be null. The caller owns the
/// record and gives it back through ReleaseTouchScreenKeyboard.
TouchScreenKeyboardRecord* CreateTouchScreenKeyboard(const char* text, int keyboardType, int autocorrection,
                                                     int multiline, int secure, int alert, const char* placeholder);
/// Destroys the record; the keyboard itself stays until it is hidden.
void ReleaseTouchScreenKeyboard(TouchScreenKeyboardRecord* record);

std::string GetTouchScreenKeyboardText();
bool IsTouchScreenKeyboardDone();
/// Level loading calls this before the old scene goes.
void HideTouchScreenKeyboard();

/*
 * Passes the on-screen keyboard calls on to a table of shell functions kept as one file-wide copy.
 * Each call tests its own entry before using it, so a partly filled table works. A record only
 * keeps the options of its opening: the hide, text and done calls take no record and go straight
 * to the table.
 */
#include "Runtime/Platform/TouchScreenKeyboard.h"

namespace
{
ShellKeyboardFunctions s_Functions;
}

void SetShellKeyboardFunctions(const ShellKeyboardFunctions* functions)
{
    s_Functions = functions != nullptr ? *functions : ShellKeyboardFunctions{};
}

const ShellKeyboardFunctions& GetShellKeyboardFunctions()
{
    return s_Functions;
}

TouchScreenKeyboardRecord* CreateTouchScreenKeyboard(const char* text, int keyboardType, int autocorrection,
                                                     int multiline, int secure, int alert, const char* placeholder)
{
    auto* record = new TouchScreenKeyboardRecord();
    record->keyboardType = keyboardType;
    // A std::string cannot be built from a null pointer, so null is stored as empty; show still
    // receives the caller's own pointer, null included.
    record->placeholder = placeholder != nullptr ? placeholder : "";
    record->autocorrection = autocorrection != 0;
    record->multiline = multiline != 0;
    record->secure = secure != 0;
    record->alert = alert != 0;
    if (s_Functions.show != nullptr)
        s_Functions.show(record->keyboardType, record->autocorrection, record->multiline, record->secure,
                         record->alert, text, placeholder);
    return record;
}

void ReleaseTouchScreenKeyboard(TouchScreenKeyboardRecord* record)
{
    delete record;
}

std::string GetTouchScreenKeyboardText()
{
    std::string text;
    if (s_Functions.getText != nullptr)
        s_Functions.getText(text);
    return text;
}

bool IsTouchScreenKeyboardDone()
{
    return s_Functions.isDone != nullptr && s_Functions.isDone();
}

void HideTouchScreenKeyboard()
{
    if (s_Functions.hide != nullptr)
        s_Functions.hide();
}

// The screen, quality options and the on-screen keyboard for scripts.
#include <utility>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Bindings/KeyboardRecord.h"
#include "Runtime/Bindings/NativeRecordOwner.h"
#include "Runtime/Platform/TouchScreenKeyboard.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Player/ScreenManager.h"

/// The managed keyboard's constructor arguments: five 4-byte values.
struct TouchScreenKeyboardConstructorArguments
{
    // The order and width of these fields are the layout that the managed side fills in, so a
    // field moved, resized or inserted shifts those behind it: secure sits at byte offset 12 and
    // alert at 16.
    int32_t keyboardType;
    int32_t autocorrection;
    int32_t multiline;
    int32_t secure;
    int32_t alert;
};
// Five fields of 4 bytes with no padding give 20. The check catches a changed size but not two
// swapped fields.
static_assert(sizeof(TouchScreenKeyboardConstructorArguments) == 20);

// --- VornaEngine.Screen ---

ScriptingBool Screen_get_lockCursor()
{
    const ScreenManager* screen = GetScreenManager();
    // Without a screen manager the cursor reads as not locked.
    return BoolToScriptingBool(screen && screen->GetLockCursor());
}

void Screen_set_lockCursor(ScriptingBool value)
{
    // Without a manager the value is dropped, not kept for a manager created later.
    if (ScreenManager* screen = GetScreenManager())
        screen->SetLockCursor(ScriptingBoolToBool(value));
}

int32_t Screen_get_width()
{
    const ScreenManager* screen = GetScreenManager();
    // Zero stands for "no screen yet", so a caller that divides by the width has to test it first.
    return screen ? screen->GetWidth() : 0;
}

int32_t Screen_get_height()
{
    const ScreenManager* screen = GetScreenManager();
    return screen ? screen->GetHeight() : 0;
}

// --- VornaEngine.QualitySettings ---

int32_t QualitySettings_get_pixelLightCount()
{
    const QualitySettings* quality = GetQualitySettings();
    return quality ? quality->GetCurrent().pixelLightCount : 0;
}

void QualitySettings_set_pixelLightCount(int32_t value)
{
    // The value is passed on as the script gave it, negative numbers included; no range is applied
    // at this level.
    if (QualitySettings* quality = GetQualitySettings())
        quality->SetPixelLightCount(value);
}

int32_t QualitySettings_get_activeColorSpace()
{
    const PlayerSettings* settings = GetPlayerSettings();
    return settings ? settings->GetEffectiveColorSpace() : 0;
}

// --- VornaEngine.TouchScreenKeyboard ---

void TouchScreenKeyboard_TouchScreenKeyboard_InternalConstructorHelper(
    MonoObject* self, TouchScreenKeyboardConstructorArguments* arguments, MonoString* text,
    MonoString* textPlaceholder)
{
    // Has to come before anything else, because the record field written below belongs to self.
    if (!self)
        return;
    // Both texts are held in named locals so that the c_str pointers stay valid for the whole
    // creation call.
    const std::string shown = ScriptingStringToUTF8(text);
    const std::string placeholder = ScriptingStringToUTF8(textPlaceholder);
    // A record the object held already is given back first, so that a
    // second construction leaks nothing.
    ReleaseKeyboardRecordOf(self);
    *NativeRecordField(self) =
        CreateTouchScreenKeyboard(shown.c_str(), arguments->keyboardType, arguments->autocorrection,
                                  arguments->multiline, arguments->secure, arguments->alert, placeholder.c_str());
}

void TouchScreenKeyboard_Destroy(MonoObject* self)
{
    ReleaseKeyboardRecordOf(self);
}

MonoString* TouchScreenKeyboard_get_text(MonoObject* self)
{
    // The record is only tested for presence. The text itself comes from a call that takes no
    // record, so two managed keyboards that both hold a record read the same text.
    if (!NativeRecordOf<TouchScreenKeyboardRecord>(self))
        return CreateScriptingString("");
    return CreateScriptingString(GetTouchScreenKeyboardText());
}

ScriptingBool TouchScreenKeyboard_get_done(MonoObject* self)
{
    // An object without a record answers false, and the state of the keyboard is then not asked
    // for.
    return BoolToScriptingBool(NativeRecordOf<TouchScreenKeyboardRecord>(self) && IsTouchScreenKeyboardDone());
}

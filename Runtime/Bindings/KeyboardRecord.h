#pragma once
// The one release of the on-screen keyboard's record that a managed keyboard
// holds in its first field: both keyboard classes' Destroy end here, so
// whichever runs second finds the field clear.
#include <utility>

#include <mono/metadata/object-forward.h>

#include "Runtime/Bindings/NativeRecordOwner.h"
#include "Runtime/Platform/TouchScreenKeyboard.h"

/// Releases the record and clears the field; nothing for a null owner or a
/// clear field.
inline void ReleaseKeyboardRecordOf(MonoObject* owner)
{
    if (!owner)
        return;
    auto* record = static_cast<TouchScreenKeyboardRecord*>(std::exchange(*NativeRecordField(owner), nullptr));
    if (record)
        ReleaseTouchScreenKeyboard(record);
}

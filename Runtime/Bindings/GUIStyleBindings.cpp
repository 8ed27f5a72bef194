// VornaEngine.GUIStyle, GUIStyleState and RectOffset: native-record owners
// over the GUI's style records. A state or offset either owns the record
// its Init made or borrows one inside a style (its address taken with
// GetStyleStatePtr or GetRectOffsetPtr). Cleanup frees only records that
// Init made, which the bindings remember: a borrowed address belongs to its
// style and goes with it.
#include <mutex>
#include <unordered_set>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Bindings/GUIStyleScriptServices.h"
#include "Runtime/Bindings/NativeRecordOwner.h"
#include "Runtime/Math/Rect.h"

namespace
{
constexpr int kFontClassId = 128;
// Bounds for the index a script passes: 0 to 7 for a style's states and 0 to 3 for its offsets.
constexpr int kStateCount = 8;
constexpr int kOffsetCount = 4;

// Not owned here. While it is null, Init and Cleanup do nothing and RecordOf raises.
GUIStyleScriptServices* s_Services = nullptr;

// Cleanup also runs on the finaliser thread.
std::mutex s_OwnedMutex;
// Membership alone decides who may free an address: Init inserts it, and whoever erases it deletes
// the record. The mutex guards each access.
std::unordered_set<void*> s_OwnedRecords;

// Makes a new record and stores its address in the managed object. An older record is deleted only
// if the set held it; a borrowed address is simply overwritten, since its style still uses it.
void InitRecord(MonoObject* self, GUIScriptRecord kind)
{
    if (!self || !s_Services)
        return;
    void* record = s_Services->NewRecord(kind);
    // Taken after NewRecord and held to the end, so that Cleanup sees the set and the managed
    // field change together.
    std::lock_guard<std::mutex> lock(s_OwnedMutex);
    s_OwnedRecords.insert(record);
    void** field = NativeRecordField(self);
    // A second Init replaces the record, as a new object would.
    if (*field && s_OwnedRecords.erase(*field))
        s_Services->DeleteRecord(kind, *field);
    *field = record;
}

// Frees the record at most once: the erase succeeds for one caller, and the field is then cleared,
// so a second Cleanup finds null and returns. A borrowed address is not in the set and stays in
// the field.
void CleanupRecord(MonoObject* self, GUIScriptRecord kind)
{
    if (!self || !s_Services)
        return;
    std::lock_guard<std::mutex> lock(s_OwnedMutex);
    void** field = NativeRecordField(self);
    if (!*field || !s_OwnedRecords.erase(*field))
        return;  // none, or borrowed from a style
    s_Services->DeleteRecord(kind, *field);
    *field = nullptr;
}

/// The record of self; the empty NullReferenceException without one.
void* RecordOf(MonoObject* self)
{
    void* record = NativeRecordOf<void>(self);
    // Missing services raise the same exception as a missing record.
    if (!record || !s_Services)
        RaiseNullReferenceExceptionEmpty();
    return record;
}

// The fields are pointers into the record, so a getter reads through them and a setter changes the
// style itself, with no separate store step.
GUIStyleFields StyleOf(MonoObject* self)
{
    return s_Services->Fields(RecordOf(self));
}

RectOffsetFields OffsetOf(MonoObject* self)
{
    return s_Services->OffsetFields(RecordOf(self));
}

// With a count of 8, index 7 passes while 8 and -1 raise.
void CheckIndex(int32_t index, int count)
{
    if (index < 0 || index >= count)
        RaiseIndexOutOfRangeException("Index was outside the bounds of the array.");
}
}  // namespace

void InstallGUIStyleScriptServices(GUIStyleScriptServices* services)
{
    s_Services = services;
}

GUIStyleScriptServices* GetGUIStyleScriptServices()
{
    return s_Services;
}

// --- GUIStyle ---

void GUIStyle_Init(MonoObject* self)
{
    InitRecord(self, GUIScriptRecord::Style);
}

void GUIStyle_Cleanup(MonoObject* self)
{
    CleanupRecord(self, GUIScriptRecord::Style);
}

MonoString* GUIStyle_get_name(MonoObject* self)
{
    return CreateScriptingString(s_Services->Name(RecordOf(self)));
}

void GUIStyle_set_name(MonoObject* self, MonoString* value)
{
    void* style = RecordOf(self);
    s_Services->Name(style) = ScriptingStringToUTF8(value);
}

// Hands out the address of a state inside the style. The set does not hold that address, so
// Cleanup of a borrower leaves it alone. It must not be used after the style's record is gone.
void* GUIStyle_GetStyleStatePtr(MonoObject* self, int32_t idx)
{
    void* style = RecordOf(self);
    CheckIndex(idx, kStateCount);
    return s_Services->StateAddress(style, idx);
}

void* GUIStyle_GetRectOffsetPtr(MonoObject* self, int32_t idx)
{
    void* style = RecordOf(self);
    CheckIndex(idx, kOffsetCount);
    return s_Services->OffsetAddress(style, idx);
}

// Copies the four edge values into the style's own offset instead of keeping the source's address,
// so later changes to the source do not reach the style.
void GUIStyle_AssignRectOffset(MonoObject* self, int32_t idx, void* srcRectOffset)
{
    void* style = RecordOf(self);
    CheckIndex(idx, kOffsetCount);
    if (!srcRectOffset)
        RaiseNullReferenceExceptionEmpty();
    const RectOffsetFields source = s_Services->OffsetFields(srcRectOffset);
    const RectOffsetFields target = s_Services->OffsetFields(s_Services->OffsetAddress(style, idx));
    *target.left = *source.left;
    *target.right = *source.right;
    *target.top = *source.top;
    *target.bottom = *source.bottom;
}

int32_t GUIStyle_get_imagePosition(MonoObject* self)
{
    return *StyleOf(self).imagePosition;
}

void GUIStyle_set_alignment(MonoObject* self, int32_t value)
{
    *StyleOf(self).alignment = value;
}

ScriptingBool GUIStyle_get_wordWrap(MonoObject* self)
{
    return *StyleOf(self).wordWrap;
}

// The comparison folds any nonzero value to true before it is stored.
void GUIStyle_set_wordWrap(MonoObject* self, ScriptingBool value)
{
    *StyleOf(self).wordWrap = value != 0;
}

void GUIStyle_INTERNAL_get_contentOffset(MonoObject* self, Vector2f* value)
{
    *value = *StyleOf(self).contentOffset;
}

void GUIStyle_INTERNAL_set_contentOffset(MonoObject* self, Vector2f* value)
{
    *StyleOf(self).contentOffset = *value;
}

void GUIStyle_INTERNAL_set_Internal_clipOffset(MonoObject* self, Vector2f* value)
{
    *StyleOf(self).clipOffset = *value;
}

float GUIStyle_get_fixedWidth(MonoObject* self)
{
    return *StyleOf(self).fixedWidth;
}

float GUIStyle_get_fixedHeight(MonoObject* self)
{
    return *StyleOf(self).fixedHeight;
}

void GUIStyle_set_fixedHeight(MonoObject* self, float value)
{
    *StyleOf(self).fixedHeight = value;
}

ScriptingBool GUIStyle_get_stretchWidth(MonoObject* self)
{
    return *StyleOf(self).stretchWidth;
}

void GUIStyle_set_stretchWidth(MonoObject* self, ScriptingBool value)
{
    *StyleOf(self).stretchWidth = value != 0;
}

ScriptingBool GUIStyle_get_stretchHeight(MonoObject* self)
{
    return *StyleOf(self).stretchHeight;
}

void GUIStyle_set_stretchHeight(MonoObject* self, ScriptingBool value)
{
    *StyleOf(self).stretchHeight = value != 0;
}

// The style keeps an instance id, not a pointer. An id that resolves to nothing or to an object
// outside the font class yields null; classes derived from it are accepted.
MonoObject* GUIStyle_GetFontInternal(MonoObject* self)
{
    Object* font = ResolveInstanceId(*StyleOf(self).fontInstanceId);
    if (!font || !IsDerivedFrom(font->GetClassId(), kFontClassId))
        return nullptr;
    return ObjectToScriptingObject(font);
}

void GUIStyle_set_fontStyle(MonoObject* self, int32_t value)
{
    *StyleOf(self).fontStyle = value;
}

// --- GUIStyleState ---

void GUIStyleState_Init(MonoObject* self)
{
    InitRecord(self, GUIScriptRecord::State);
}

void GUIStyleState_Cleanup(MonoObject* self)
{
    CleanupRecord(self, GUIScriptRecord::State);
}

// Resolved afresh on each call, as the state stores an instance id for its background.
MonoObject* GUIStyleState_GetBackgroundInternal(MonoObject* self)
{
    const int32_t id = *s_Services->StateFields(RecordOf(self)).backgroundInstanceId;
    return ObjectToScriptingObject(ResolveInstanceId(id));
}

void GUIStyleState_INTERNAL_get_textColor(MonoObject* self, ColorRGBAf* value)
{
    *value = *s_Services->StateFields(RecordOf(self)).textColor;
}

void GUIStyleState_INTERNAL_set_textColor(MonoObject* self, ColorRGBAf* value)
{
    *s_Services->StateFields(RecordOf(self)).textColor = *value;
}

// --- RectOffset ---

void RectOffset_Init(MonoObject* self)
{
    InitRecord(self, GUIScriptRecord::Offset);
}

void RectOffset_Cleanup(MonoObject* self)
{
    CleanupRecord(self, GUIScriptRecord::Offset);
}

int32_t RectOffset_get_left(MonoObject* self)
{
    return *OffsetOf(self).left;
}
void RectOffset_set_left(MonoObject* self, int32_t value)
{
    *OffsetOf(self).left = value;
}
int32_t RectOffset_get_right(MonoObject* self)
{
    return *OffsetOf(self).right;
}
void RectOffset_set_right(MonoObject* self, int32_t value)
{
    *OffsetOf(self).right = value;
}
int32_t RectOffset_get_top(MonoObject* self)
{
    return *OffsetOf(self).top;
}
void RectOffset_set_top(MonoObject* self, int32_t value)
{
    *OffsetOf(self).top = value;
}
int32_t RectOffset_get_bottom(MonoObject* self)
{
    return *OffsetOf(self).bottom;
}
void RectOffset_set_bottom(MonoObject* self, int32_t value)
{
    *OffsetOf(self).bottom = value;
}

// Computed from the two edges on each call and stored nowhere: left 3 and right 5 give 8.
int32_t RectOffset_get_horizontal(MonoObject* self)
{
    const RectOffsetFields offset = OffsetOf(self);
    return *offset.left + *offset.right;
}

int32_t RectOffset_get_vertical(MonoObject* self)
{
    const RectOffsetFields offset = OffsetOf(self);
    return *offset.top + *offset.bottom;
}

// Each step in single precision, in this order.
void RectOffset_INTERNAL_CALL_Add(MonoObject* self, Rectf* rect, Rectf* value)
{
    // Grows the rectangle outwards: with left 3 and right 5, x 10 and width 100 become x 7 and
    // width 108.
    const RectOffsetFields offset = OffsetOf(self);
    const float left = float(*offset.left), right = float(*offset.right);
    const float top = float(*offset.top), bottom = float(*offset.bottom);
    // Built in a local and written out last, so rect and value may point to the same rectangle.
    Rectf result = *rect;
    result.x = rect->x - left;
    result.y = rect->y - top;
    result.width = (rect->width + left) + right;
    result.height = (rect->height + top) + bottom;
    *value = result;
}

// Shrinks the rectangle inwards, the inverse of Add up to rounding: with left 3 and right 5, x 10
// and width 100 become x 13 and width 92. Nothing clamps the size, so a width of 6 becomes -2.
void RectOffset_INTERNAL_CALL_Remove(MonoObject* self, Rectf* rect, Rectf* value)
{
    const RectOffsetFields offset = OffsetOf(self);
    const float left = float(*offset.left), right = float(*offset.right);
    const float top = float(*offset.top), bottom = float(*offset.bottom);
    Rectf result = *rect;
    result.x = rect->x + left;
    result.y = rect->y + top;
    result.width = (rect->width - left) - right;
    result.height = (rect->height - top) - bottom;
    *value = result;
}

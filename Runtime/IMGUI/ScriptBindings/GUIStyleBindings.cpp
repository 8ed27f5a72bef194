// VornaEngine.GUIStyle, GUIStyleState and RectOffset: native-record owners
// over the GUI's style records. A state or offset either owns the record
// its Init made or borrows one inside a style (its address taken with
// GetStyleStatePtr or GetRectOffsetPtr). Cleanup frees only records that
// Init made, which the bindings remember: a borrowed address belongs to its
// style and goes with it.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <type_traits>
#include <unordered_set>

#include <mono/metadata/object.h>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/NativeRecordOwner.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/IMGUI/GUIDrawing.h"
#include "Runtime/IMGUI/GUIManager.h"
#include "Runtime/IMGUI/GUIState.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/IMGUI/ScriptBindings/GUIStyleRecords.h"
#include "Runtime/IMGUI/ScriptBindings/GUIStyleHandlers.h"
#include "Runtime/Math/Rect.h"

namespace
{
// The class that GUIStyle_GetFontInternal demands of the object a style's font reference resolves
// to.
constexpr int kFontClassId = 128;

// Cleanup also runs on the finaliser thread.
std::mutex s_OwnedMutex;
// One set serves styles, states and offsets and holds bare addresses without their type, so Init
// and Cleanup must be called with the same Record type for an object.
std::unordered_set<void*> s_OwnedRecords;
// Atomic because GetOwnedScriptRectOffsetCount reads it without taking the mutex.
std::atomic<int32_t> s_OwnedOffsets{0};

// Makes a record, remembers it as owned and stores its address in the managed object. A null self
// is ignored, so nothing is allocated that no object could free.
template <class Record>
void InitRecord(MonoObject* self)
{
    if (!self)
        return;
    // Allocated before the lock is taken, which keeps the constructor out of the time the
    // finaliser thread may have to wait.
    Record* record = new Record();
    std::lock_guard<std::mutex> lock(s_OwnedMutex);
    s_OwnedRecords.insert(record);
    if constexpr (std::is_same_v<Record, RectOffset>)
        ++s_OwnedOffsets;
    // What the field holds decides the next step: null is simply filled, an address that Init made
    // is freed first, and one borrowed from a style is overwritten without being freed.
    void** field = NativeRecordField(self);
    // A second Init replaces the record, as a new object would.
    if (*field && s_OwnedRecords.erase(*field))
    {
        // Reached only when erase removed the address, so the old record is ours and is deleted
        // once. For a RectOffset the count goes up for the new record and down for the old one,
        // and so ends where it began.
        delete static_cast<Record*>(*field);
        if constexpr (std::is_same_v<Record, RectOffset>)
            --s_OwnedOffsets;
    }
    *field = record;
}

// Frees the object's record if Init made it. Calling it twice is harmless: the first call clears
// the field, and the second returns at the null test.
template <class Record>
void CleanupRecord(MonoObject* self)
{
    if (!self)
        return;
    // Held until the end, so that the ownership test, the delete and the clearing of the field are
    // one step for other threads that use the set.
    std::lock_guard<std::mutex> lock(s_OwnedMutex);
    void** field = NativeRecordField(self);
    // The erase both asks whether the record is owned and forgets it. Forgetting matters because a
    // later allocation may get the same address. A borrowed address stays in the field untouched.
    if (!*field || !s_OwnedRecords.erase(*field))
        return;  // none, or borrowed from a style
    delete static_cast<Record*>(*field);
    if constexpr (std::is_same_v<Record, RectOffset>)
        --s_OwnedOffsets;
    *field = nullptr;
}

// The object's record by reference, for the bindings that take a managed object. StateOf and
// OffsetOf do the same for their types, and the reference may lead into a style when the object
// only borrows its record.
GUIStyle& StyleOf(MonoObject* self)
{
    return NativeRecordOrRaise<GUIStyle>(self);
}

GUIStyleState& StateOf(MonoObject* self)
{
    return NativeRecordOrRaise<GUIStyleState>(self);
}

RectOffset& OffsetOf(MonoObject* self)
{
    return NativeRecordOrRaise<RectOffset>(self);
}

// When set, answers GUIStyle_Internal_GetLineHeight in place of the style.
GUIStyleLineHeightHook s_LineHeightHook = nullptr;

// Trusts the address completely: a null or stale one is dereferenced as it is. Only the calls that
// receive a style by raw address use it; those that receive the managed object go through StyleOf.
const GUIStyle& StyleAt(void* address)
{
    return *static_cast<const GUIStyle*>(address);
}

// Callers index their array straight after this call, so they depend on the raise not returning to
// them.
void CheckIndex(int32_t index, int count)
{
    if (index < 0 || index >= count)
        RaiseIndexOutOfRangeException("Index was outside the bounds of the array.");
}
}  // namespace

int32_t GetOwnedScriptRectOffsetCount()
{
    return s_OwnedOffsets.load();
}

// --- GUIStyle ---

void GUIStyle_Init(MonoObject* self)
{
    InitRecord<GUIStyle>(self);
}

void GUIStyle_Cleanup(MonoObject* self)
{
    CleanupRecord<GUIStyle>(self);
}

MonoString* GUIStyle_get_name(MonoObject* self)
{
    return CreateScriptingString(StyleOf(self).m_Name);
}

void GUIStyle_set_name(MonoObject* self, MonoString* value)
{
    GUIStyle& style = StyleOf(self);
    // The managed string is converted to UTF-8 and kept in the record, so the style does not hold
    // on to the string object.
    style.m_Name = ScriptingStringToUTF8(value);
}

void* GUIStyle_GetStyleStatePtr(MonoObject* self, int32_t idx)
{
    GUIStyle& style = StyleOf(self);
    CheckIndex(idx, GUIStyle::kStateCount);
    // Points into the style's own array. It is never added to s_OwnedRecords, and so CleanupRecord
    // will not try to delete memory that was not allocated on its own. It dangles once the style's
    // record is freed.
    return &style.m_States[idx];
}

void* GUIStyle_GetRectOffsetPtr(MonoObject* self, int32_t idx)
{
    GUIStyle& style = StyleOf(self);
    CheckIndex(idx, GUIStyle::kOffsetCount);
    // An address inside the style, under the same rule as a state's: valid only while the style's
    // record lives, and never deleted through the RectOffset that borrows it.
    return &style.m_Offsets[idx];
}

// Copies the four sides into the style instead of linking to the source. The source stays with its
// owner, and later changes to it do not reach the style.
void GUIStyle_AssignRectOffset(MonoObject* self, int32_t idx, void* srcRectOffset)
{
    GUIStyle& style = StyleOf(self);
    CheckIndex(idx, GUIStyle::kOffsetCount);
    // Tested after the index, so a call that is wrong in both ways raises for the index.
    if (!srcRectOffset)
        RaiseNullReferenceExceptionEmpty();
    style.m_Offsets[idx] = *static_cast<const RectOffset*>(srcRectOffset);
}

int32_t GUIStyle_get_imagePosition(MonoObject* self)
{
    return StyleOf(self).m_ImagePosition;
}

void GUIStyle_set_alignment(MonoObject* self, int32_t value)
{
    StyleOf(self).m_Alignment = value;
}

ScriptingBool GUIStyle_get_wordWrap(MonoObject* self)
{
    return BoolToScriptingBool(StyleOf(self).m_WordWrap);
}

void GUIStyle_set_wordWrap(MonoObject* self, ScriptingBool value)
{
    // Any nonzero value counts as true, as in the other boolean setters of the style.
    StyleOf(self).m_WordWrap = value != 0;
}

void GUIStyle_INTERNAL_get_contentOffset(MonoObject* self, Vector2f* value)
{
    *value = StyleOf(self).m_ContentOffset;
}

void GUIStyle_INTERNAL_set_contentOffset(MonoObject* self, Vector2f* value)
{
    StyleOf(self).m_ContentOffset = *value;
}

void GUIStyle_INTERNAL_set_Internal_clipOffset(MonoObject* self, Vector2f* value)
{
    StyleOf(self).m_ClipOffset = *value;
}

float GUIStyle_get_fixedWidth(MonoObject* self)
{
    return StyleOf(self).m_FixedWidth;
}

float GUIStyle_get_fixedHeight(MonoObject* self)
{
    return StyleOf(self).m_FixedHeight;
}

void GUIStyle_set_fixedHeight(MonoObject* self, float value)
{
    StyleOf(self).m_FixedHeight = value;
}

ScriptingBool GUIStyle_get_stretchWidth(MonoObject* self)
{
    return BoolToScriptingBool(StyleOf(self).m_StretchWidth);
}

void GUIStyle_set_stretchWidth(MonoObject* self, ScriptingBool value)
{
    StyleOf(self).m_StretchWidth = value != 0;
}

ScriptingBool GUIStyle_get_stretchHeight(MonoObject* self)
{
    return BoolToScriptingBool(StyleOf(self).m_StretchHeight);
}

void GUIStyle_set_stretchHeight(MonoObject* self, ScriptingBool value)
{
    StyleOf(self).m_StretchHeight = value != 0;
}

// The style keeps its font as an instance id, which may no longer resolve or may name an object of
// another class. Both cases give null, so managed code receives a font or nothing.
MonoObject* GUIStyle_GetFontInternal(MonoObject* self)
{
    Object* font = ResolveInstanceId(StyleOf(self).m_Font.instanceId);
    if (!font || !IsDerivedFrom(font->GetClassId(), kFontClassId))
        return nullptr;
    return ObjectToScriptingObject(font);
}

void GUIStyle_set_fontStyle(MonoObject* self, int32_t value)
{
    StyleOf(self).m_FontStyle = value;
}

// --- GUIStyle drawing and measuring ---
// The managed style hands over its own record's address; it is not checked.
// Without a GUI state (before the GUI manager or after it) nothing draws.

void SetGUIStyleLineHeightHookForTests(GUIStyleLineHeightHook hook)
{
    // Stored as given, so passing null brings back the style's own line height.
    s_LineHeightHook = hook;
}

// Unpacks the managed argument record and turns its integer flags into bools. The order of the
// four flags must match the parameters of GUIStyle::Draw, because bools swapped by mistake would
// still compile.
void GUIStyle_Internal_Draw(MonoObject* content, ScriptingGUIDrawArguments* arguments)
{
    // Converted before the state is looked up, so what the conversion has to say about a bad
    // content is said even when nothing is drawn.
    GUIContent& native = MonoGUIContentToTempNative(content);
    GUIState* state = GetGUIStatePtr();
    if (!state)
        return;
    StyleAt(arguments->nativeStyle)
        .Draw(*state, arguments->area, native, arguments->hoverFlag != 0, arguments->activeFlag != 0,
              arguments->onFlag != 0, arguments->focusFlag != 0);
}

// Draws a row of elements in two passes, the unselected ones and then the selected one. Unlike the
// single draws it returns before converting any content when there is no GUI state or an array is
// missing.
void GUIStyle_Internal_DrawButtonGrid(MonoArray* contents, MonoArray* rects, ScriptingGUIDrawGridArguments* arguments)
{
    GUIState* state = GetGUIStatePtr();
    if (!state || !contents || !rects)
        return;
    const int32_t count = arguments->count;
    // Both arrays must hold at least count elements, or the whole grid is skipped. The loops below
    // index without further checks, so this test is what keeps them in bounds. Longer arrays are
    // accepted and their tail ignored.
    if (count <= 0 || int64_t(mono_array_length(contents)) < count || int64_t(mono_array_length(rects)) < count)
        return;
    // Picks the style by place. A grid of one uses the base style, a grid of two uses first and
    // last, and a grid of three uses first, middle and last. The test for one comes first because
    // index 0 would otherwise count as the first of several.
    const auto elementStyle = [&](int32_t index) -> const GUIStyle& {
        if (count == 1)
            return StyleAt(arguments->style);
        if (index == 0)
            return StyleAt(arguments->firstStyle);
        return StyleAt(index == count - 1 ? arguments->lastStyle : arguments->midStyle);
    };
    const bool hoverAllowed = arguments->hoverAllowed != 0;
    const bool isHot = arguments->isHot != 0;
    // The selected element comes last, so that its look lies on top of its
    // neighbours' where they touch.
    for (int32_t i = 0; i < count; ++i)
    {
        // A selected value of -1, or one past the end, matches no index here, so every element is
        // drawn as unselected and the block after the loop is skipped.
        if (i == arguments->selected)
            continue;
        MonoObject* content = mono_array_get(contents, MonoObject*, i);
        // Converted just before its own draw, so that only one converted content is in use at a
        // time.
        GUIContent& native = MonoGUIContentToTempNative(content);
        const Rectf area = *mono_array_addr(rects, Rectf, i);
        // Hover needs both the pointer over this element and hoverAllowed. The pressed look goes
        // to all unselected elements together, when the grid is hot and the GUI enabled; isHot
        // does not say which element was pressed.
        elementStyle(i).Draw(*state, area, native, i == arguments->hover && hoverAllowed,
                             isHot && arguments->guiEnabled != 0, false, false);
    }
    const int32_t selected = arguments->selected;
    // The range test repeats what the loop could take for granted, since selected comes from
    // managed code and is used as an array index here.
    if (selected >= 0 && selected < count)
    {
        MonoObject* content = mono_array_get(contents, MonoObject*, selected);
        GUIContent& native = MonoGUIContentToTempNative(content);
        const Rectf area = *mono_array_addr(rects, Rectf, selected);
        // Drawn with the on flag set, and with the active flag following isHot alone; guiEnabled
        // is asked only for the unselected elements.
        elementStyle(selected).Draw(*state, area, native, selected == arguments->hover && hoverAllowed, isHot, true,
                                    false);
    }
}

void GUIStyle_INTERNAL_CALL_Internal_Draw2(void* style, Rectf* position, MonoObject* content, int32_t controlID,
                                           ScriptingBool on)
{
    GUIContent& native = MonoGUIContentToTempNative(content);
    GUIState* state = GetGUIStatePtr();
    if (!state)
        return;
    // Here the style receives a control id in place of ready-made hover, active and focus flags.
    StyleAt(style).DrawWithControlID(*state, *position, native, controlID, on != 0);
}

void GUIStyle_Internal_DrawWithTextSelection(MonoObject* content,
                                             ScriptingGUIDrawWithTextSelectionArguments* arguments)
{
    GUIContent& native = MonoGUIContentToTempNative(content);
    GUIState* state = GetGUIStatePtr();
    if (!state)
        return;
    // The selection's two indices and its colours are passed on unchanged; only the integer flags
    // are converted.
    StyleAt(arguments->nativeStyle)
        .DrawWithTextSelection(*state, arguments->area, native, arguments->hoverFlag != 0,
                               arguments->activeFlag != 0, arguments->onFlag != 0, arguments->focusFlag != 0,
                               arguments->compositionFlag != 0, arguments->firstIndex, arguments->lastIndex,
                               arguments->caretColor, arguments->highlightColor);
}

void GUIStyle_INTERNAL_CALL_Internal_DrawCursor(void* target, Rectf* position, MonoObject* content, int32_t pos,
                                                ColorRGBAf* cursorColor)
{
    GUIContent& native = MonoGUIContentToTempNative(content);
    GUIState* state = GetGUIStatePtr();
    if (!state)
        return;
    StyleAt(target).DrawCursor(*state, *position, native, pos, *cursorColor);
}

float GUIStyle_Internal_GetCursorFlashOffset()
{
    const GUIManager* manager = GetGUIManager();
    // With no GUI manager the offset is 0, so callers always get a usable number.
    return manager ? manager->GetCursorFlashOffset() : 0.0f;
}

void GUIStyle_INTERNAL_CALL_Internal_GetCursorPixelPosition(void* target, Rectf* position, MonoObject* content,
                                                            int32_t cursorStringIndex, Vector2f* value)
{
    *value = StyleAt(target).GetCursorPixelPosition(*position, MonoGUIContentToTempNative(content),
                                                    cursorStringIndex);
}

// The inverse of the call above: a pixel position in, a string index out. Both only measure, and
// so they need no GUI state and also work outside a GUI pass.
int32_t GUIStyle_INTERNAL_CALL_Internal_GetCursorStringIndex(void* target, Rectf* position, MonoObject* content,
                                                             Vector2f* cursorPixelPosition)
{
    return StyleAt(target).GetCursorStringIndex(*position, MonoGUIContentToTempNative(content),
                                                *cursorPixelPosition);
}

namespace
{
/// The style's part of the metrics, as the separate getters read it: a word-
/// wrapped text whose height is not fixed and that shows more than an image
/// has its height follow the width.
void FillLayoutMetrics(const GUIStyle& style, ScriptingGUILayoutMetrics& metrics)
{
    // Copied as they are; a fixed size of 0 means not fixed, as the tests on these two values
    // below show.
    metrics.fixedWidth = style.m_FixedWidth;
    metrics.fixedHeight = style.m_FixedHeight;
    metrics.stretchWidth = style.m_StretchWidth ? 1 : 0;
    metrics.stretchHeight = style.m_StretchHeight ? 1 : 0;
    // The offset at index 1 is the one the layout reads as the margin. The index is the same as in
    // GetRectOffsetPtr and AssignRectOffset, so the order of m_Offsets must not change on one side
    // only.
    const RectOffset& margin = style.m_Offsets[1];
    metrics.marginLeft = margin.left;
    metrics.marginRight = margin.right;
    metrics.marginTop = margin.top;
    metrics.marginBottom = margin.bottom;
    // Example: fixed height 0, word wrap on and image position 0 give 1. Setting the fixed height
    // to 20, turning wrapping off or using image position 2 each gives 0.
    metrics.heightFollowsWidth =
        style.m_FixedHeight == 0.0f && style.m_WordWrap && style.m_ImagePosition != 2 ? 1 : 0;
    // The size starts at zero because the caller's record is not cleared beforehand, and
    // GetLayoutMetrics and the wrapped case of MeasureLayoutItem return without measuring.
    metrics.width = 0.0f;
    metrics.height = 0.0f;
}
}  // namespace

void GUIStyle_Internal_GetLayoutMetrics(MonoObject* self, ScriptingGUILayoutMetrics* metrics)
{
    FillLayoutMetrics(StyleOf(self), *metrics);
}

// Fills the style's part first, then adds the content's size where it can be known without a
// width. The flag set by the first step decides whether the second runs.
void GUIStyle_Internal_MeasureLayoutItem(MonoObject* self, MonoObject* content, ScriptingGUILayoutMetrics* metrics)
{
    const GUIStyle& style = StyleOf(self);
    FillLayoutMetrics(style, *metrics);
    // A wrapped text has no single size yet: the width is still to be chosen, and the height comes
    // later from CalcHeight. Width and height then stay 0.
    if (!metrics->heightFollowsWidth)
    {
        // A style fixed both ways measures nothing: its size is known before
        // the content is read (a missing content still warns).
        if (style.m_FixedWidth != 0.0f && style.m_FixedHeight != 0.0f && content)
        {
            // For example, a style fixed at 100 by 20 answers with those numbers and skips both
            // the conversion and CalcSize. If only one side is fixed, the content is still
            // measured.
            metrics->width = style.m_FixedWidth;
            metrics->height = style.m_FixedHeight;
            return;
        }
        // A null content arrives here even when both sides are fixed, so that the conversion can
        // warn about it.
        const Vector2f size = style.CalcSize(MonoGUIContentToTempNative(content));
        metrics->width = size.x;
        metrics->height = size.y;
    }
}

void GUIStyle_Internal_CalcSize(void* target, MonoObject* content, Vector2f* value)
{
    *value = StyleAt(target).CalcSize(MonoGUIContentToTempNative(content));
}

float GUIStyle_Internal_CalcHeight(void* target, MonoObject* content, float width)
{
    return StyleAt(target).CalcHeight(MonoGUIContentToTempNative(content), width);
}

void GUIStyle_Internal_CalcMinMaxWidth(void* target, MonoObject* content, ScriptingSingle* minWidth,
                                       ScriptingSingle* maxWidth)
{
    // CalcMinMaxWidth fills plain floats by reference, while managed code passes wrapped ones, so
    // locals carry the values across. They start at 0 so that the results are defined in any case.
    float least = 0.0f, greatest = 0.0f;
    StyleAt(target).CalcMinMaxWidth(MonoGUIContentToTempNative(content), least, greatest);
    minWidth->value = least;
    maxWidth->value = greatest;
}

float GUIStyle_Internal_GetLineHeight(void* target)
{
    // The hook receives the bare address before StyleAt turns it into a style, so a test may pass
    // an address behind which there is no real style.
    if (s_LineHeightHook)
        return s_LineHeightHook(target);
    return StyleAt(target).GetLineHeight();
}

void GUIStyle_SetDefaultFont(MonoObject* font)
{
    SetDefaultGUIFont(ScriptingObjectToObject<Font>(font));
}

// --- GUIStyleState ---

void GUIStyleState_Init(MonoObject* self)
{
    InitRecord<GUIStyleState>(self);
}

void GUIStyleState_Cleanup(MonoObject* self)
{
    CleanupRecord<GUIStyleState>(self);
}

MonoObject* GUIStyleState_GetBackgroundInternal(MonoObject* self)
{
    const int32_t id = StateOf(self).background.instanceId;
    // Resolved from an instance id on each call. In contrast to the style's font, the class of the
    // object is not tested here.
    return ObjectToScriptingObject(ResolveInstanceId(id));
}

void GUIStyleState_INTERNAL_get_textColor(MonoObject* self, ColorRGBAf* value)
{
    *value = StateOf(self).textColor;
}

void GUIStyleState_INTERNAL_set_textColor(MonoObject* self, ColorRGBAf* value)
{
    // If the state object borrows its record from a style, this writes into that style directly,
    // and the next draw uses the new colour.
    StateOf(self).textColor = *value;
}

// --- RectOffset ---

void RectOffset_Init(MonoObject* self)
{
    InitRecord<RectOffset>(self);
}

void RectOffset_Cleanup(MonoObject* self)
{
    CleanupRecord<RectOffset>(self);
}

int32_t RectOffset_get_left(MonoObject* self)
{
    return OffsetOf(self).left;
}
void RectOffset_set_left(MonoObject* self, int32_t value)
{
    // Writes into the record the object points to. For an offset borrowed with GetRectOffsetPtr
    // that is the style's own margin or other offset, with no copying back needed; the other
    // setters work alike.
    OffsetOf(self).left = value;
}
int32_t RectOffset_get_right(MonoObject* self)
{
    return OffsetOf(self).right;
}
void RectOffset_set_right(MonoObject* self, int32_t value)
{
    OffsetOf(self).right = value;
}
int32_t RectOffset_get_top(MonoObject* self)
{
    return OffsetOf(self).top;
}
void RectOffset_set_top(MonoObject* self, int32_t value)
{
    OffsetOf(self).top = value;
}
int32_t RectOffset_get_bottom(MonoObject* self)
{
    return OffsetOf(self).bottom;
}
void RectOffset_set_bottom(MonoObject* self, int32_t value)
{
    OffsetOf(self).bottom = value;
}

int32_t RectOffset_get_horizontal(MonoObject* self)
{
    return OffsetOf(self).Horizontal();
}

int32_t RectOffset_get_vertical(MonoObject* self)
{
    return OffsetOf(self).Vertical();
}

// Each step in single precision, in this order.
void RectOffset_INTERNAL_CALL_Add(MonoObject* self, Rectf* rect, Rectf* value)
{
    // Grows the rect outward by the offset. With left 2, right 3, top 4 and bottom 5, the rect
    // (10, 10, 100, 50) becomes (8, 6, 105, 59).
    const RectOffset& offset = OffsetOf(self);
    const float left = float(offset.left), right = float(offset.right);
    const float top = float(offset.top), bottom = float(offset.bottom);
    // Built in a local and stored at the end, so the result is right even when rect and value are
    // the same address.
    Rectf result = *rect;
    result.x = rect->x - left;
    result.y = rect->y - top;
    // The sides are added one at a time. Summing left and right first could round differently for
    // large values.
    result.width = (rect->width + left) + right;
    result.height = (rect->height + top) + bottom;
    *value = result;
}

void RectOffset_INTERNAL_CALL_Remove(MonoObject* self, Rectf* rect, Rectf* value)
{
    // Shrinks the rect inward, the counterpart of Add. The offsets 2, 3, 4 and 5 turn (10, 10,
    // 100, 50) into (12, 14, 95, 41).
    const RectOffset& offset = OffsetOf(self);
    const float left = float(offset.left), right = float(offset.right);
    const float top = float(offset.top), bottom = float(offset.bottom);
    Rectf result = *rect;
    result.x = rect->x + left;
    result.y = rect->y + top;
    // Not clamped: a width of 4 less 2 and 3 gives -1, so callers must expect negative sizes from
    // offsets larger than the rect.
    result.width = (rect->width - left) - right;
    result.height = (rect->height - top) - bottom;
    *value = result;
}

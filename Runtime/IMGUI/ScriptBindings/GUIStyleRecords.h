#pragma once
// What the style bindings own: the records that scripts' GUIStyleState and
// RectOffset objects made themselves, freed by their finalisers; and the
// argument records of the styles' drawing calls, as the managed side lays
// them out.
#include <cstddef>
#include <cstdint>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"

/// Rect-offset records made by RectOffset objects and not yet released. The
/// set that remembers them keeps lost ones reachable, so a leak checker
/// cannot see them; tests count them instead.
int32_t GetOwnedScriptRectOffsetCount();

/// A managed float passed by address.
struct ScriptingSingle
{
    float value;
};

/// Internal_DrawArguments: flags are 0 or 1.
struct ScriptingGUIDrawArguments
{
    void* nativeStyle;
    Rectf area;
    int32_t hoverFlag;
    int32_t activeFlag;
    int32_t onFlag;
    int32_t focusFlag;
};

/// Internal_DrawWithTextSelectionArguments.
struct ScriptingGUIDrawWithTextSelectionArguments
{
    void* nativeStyle;
    Rectf area;
    int32_t firstIndex;
    int32_t lastIndex;
    ColorRGBAf caretColor;
    ColorRGBAf highlightColor;
    int32_t hoverFlag;
    int32_t activeFlag;
    int32_t onFlag;
    int32_t focusFlag;
    int32_t compositionFlag;
};

/// Internal_LayoutMetrics: what the layout reads of a style for every item,
/// in one call. Flags are 0 or 1; the size is the content's (CalcSize), and
/// only measured when the height does not follow the width.
struct ScriptingGUILayoutMetrics
{
    float fixedWidth;
    float fixedHeight;
    int32_t stretchWidth;
    int32_t stretchHeight;
    int32_t marginLeft;
    int32_t marginRight;
    int32_t marginTop;
    int32_t marginBottom;
    int32_t heightFollowsWidth;
    float width;
    float height;
};

/// Internal_DrawGridArguments: a button grid's element styles (the base
/// style for a grid of one, else the first, middle and last), its selection
/// and the element under the pointer (-1 for none); flags are 0 or 1.
struct ScriptingGUIDrawGridArguments
{
    void* style;
    void* firstStyle;
    void* midStyle;
    void* lastStyle;
    int32_t count;
    int32_t selected;
    int32_t hover;
    int32_t hoverAllowed;
    int32_t isHot;
    int32_t guiEnabled;
};

static_assert(sizeof(ScriptingGUIDrawArguments) == 40);
static_assert(sizeof(ScriptingGUIDrawGridArguments) == 56);
static_assert(sizeof(ScriptingGUILayoutMetrics) == 44);
static_assert(sizeof(ScriptingGUIDrawWithTextSelectionArguments) == 88);

/// Replaces the styles' native line height for tests; null restores it.
using GUIStyleLineHeightHook = float (*)(const void* style);
void SetGUIStyleLineHeightHookForTests(GUIStyleLineHeightHook hook);

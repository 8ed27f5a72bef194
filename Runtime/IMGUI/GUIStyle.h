#pragma once
// The style records of the immediate-mode GUI: how one kind of control
// looks. They are plain values: a managed GUIStyle, GUIStyleState or
// RectOffset owns one (or borrows one inside a style), script fields and
// skins embed them, and copying a style copies every field.
#include <cstdint>
#include <string>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector2.h"

/// A texture or font reference held as its instance id (0 for none). The
/// texture and font classes live above this library's records.
struct GUIObjectReference
{
    int32_t instanceId = 0;
};

/// Four signed edge widths, all 0 by default.
struct RectOffset
{
    int32_t left = 0;
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;

    int32_t Horizontal() const { return left + right; }
    int32_t Vertical() const { return top + bottom; }
    friend bool operator==(const RectOffset&, const RectOffset&) = default;
};

/// One interaction state: no background and opaque black text by default.
struct GUIStyleState
{
    GUIObjectReference background;  // a Texture2D
    ColorRGBAf textColor{0.0f, 0.0f, 0.0f, 1.0f};
};

class GUIStyle
{
public:
    static constexpr int kStateCount = 8;   // m_Normal ... m_OnFocused
    static constexpr int kOffsetCount = 4;  // m_Border, m_Margin, m_Padding, m_Overflow

    GUIStyle() = default;
    GUIStyle(const GUIStyle&) = default;
    GUIStyle& operator=(const GUIStyle&) = default;

    std::string m_Name;
    // Normal, hover, active, focused, then the same four when "on"; the
    // scripts address them by index, so they stay one after the other.
    GUIStyleState m_States[kStateCount];
    // Border, margin, padding, overflow, addressed by index as well.
    RectOffset m_Offsets[kOffsetCount];
    GUIObjectReference m_Font;  // a Font; none selects the default GUI font
    int32_t m_Alignment = 0;    // text anchor 0 (upper left) to 8 (lower right)
    bool m_WordWrap = false;
    bool m_RichText = true;
    int32_t m_Clipping = 0;       // 0 overflow, non-zero clip
    int32_t m_ImagePosition = 0;  // 0 image left, 1 above, 2 image only, 3 text only
    Vector2f m_ContentOffset;
    Vector2f m_ClipOffset;  // not serialized
    float m_FixedWidth = 0.0f;  // 0: not fixed
    float m_FixedHeight = 0.0f;
    int32_t m_FontSize = 0;  // 0: the font's own size
    int32_t m_FontStyle = 0;
    bool m_StretchWidth = true;
    bool m_StretchHeight = false;
};

class BinaryReadTransfer;
class BinaryWriteTransfer;
class PPtrRemapTransfer;
class TypeTreeBuildTransfer;

/// "m_Left", "m_Right", "m_Top", "m_Bottom", 4 bytes each. The tree pass
/// opens no node of its own: the caller names the offset.
void TransferRectOffset(RectOffset& offset, BinaryWriteTransfer& transfer);
void TransferRectOffset(RectOffset& offset, BinaryReadTransfer& transfer);
void TransferRectOffset(RectOffset& offset, TypeTreeBuildTransfer& transfer);

/// The style's serialized fields, in their stored order (which is not the
/// record's memory order: font size, font style, then alignment). The tree
/// pass opens no node of its own: the caller names the style.
void TransferGUIStyle(GUIStyle& style, BinaryWriteTransfer& transfer);
void TransferGUIStyle(GUIStyle& style, BinaryReadTransfer& transfer);
void TransferGUIStyle(GUIStyle& style, TypeTreeBuildTransfer& transfer);

/// The eight backgrounds from normal to on-focused, then the font, each with
/// the remapper's current meta flags; replaced when it writes back.
void RemapGUIStyleReferences(GUIStyle& style, PPtrRemapTransfer& transfer);

#pragma once
// The style records of the immediate-mode GUI: how one kind of control
// looks. They are plain values: a managed GUIStyle, GUIStyleState or
// RectOffset owns one (or borrows one inside a style), script fields and
// skins embed them, and copying a style copies every field.
#include <cstdint>
#include <string>

#include "Runtime/IMGUI/UTF16String.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

class Font;
class GUIState;
class Texture;
class Texture2D;
class TextMeshGenerator;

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

/// What a control shows: a text, an image and a tooltip.
struct GUIContent
{
    UTF16String text;
    UTF16String tooltip;
    int32_t image = 0;  // a Texture's instance id; 0: none

    Texture* GetImage() const;
};

class GUIStyle
{
public:
    enum StateIndex : int
    {
        kNormal = 0,
        kHover = 1,
        kActive = 2,
        kFocused = 3,
        kOnNormal = 4,
        kOnHover = 5,
        kOnActive = 6,
        kOnFocused = 7,
    };
    enum OffsetIndex : int
    {
        kBorder = 0,
        kMargin = 1,
        kPadding = 2,
        kOverflow = 3,
    };
    enum ImagePosition : int32_t
    {
        kImageLeft = 0,
        kImageAbove = 1,
        kImageOnly = 2,
        kTextOnly = 3,
    };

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

    // --- Drawing ---

    /// Draws the background of the chosen state and the content.
    void Draw(GUIState& state, const Rectf& rect, const GUIContent& content, bool hover, bool active, bool on,
              bool hasKeyboardFocus) const;
    /// Draw with hover, active and focus worked out for the control id; the
    /// content's tooltip becomes the mouse or keyboard tooltip.
    void DrawWithControlID(GUIState& state, const Rectf& rect, const GUIContent& content, int32_t controlId,
                           bool on) const;
    /// A text field: background, then the composition underline, the
    /// selection or the cursor, then the content.
    void DrawWithTextSelection(GUIState& state, const Rectf& rect, const GUIContent& content, bool hover,
                               bool active, bool on, bool hasKeyboardFocus, bool drawSelectionAsComposition,
                               int first, int last, const ColorRGBAf& cursorColor,
                               const ColorRGBAf& selectionColor) const;
    void DrawCursor(GUIState& state, const Rectf& rect, const GUIContent& content, int position,
                    const ColorRGBAf& cursorColor) const;

    /// The state that draws for these flags (one whose background resolves,
    /// else normal).
    const GUIStyleState& GetStyleState(const GUIState& state, bool hover, bool active, bool on,
                                       bool hasKeyboardFocus) const;
    int GetStyleStateIndex(const GUIState& state, bool hover, bool active, bool on, bool hasKeyboardFocus) const;

    // --- Measuring ---

    Vector2f GetCursorPixelPosition(const Rectf& rect, const GUIContent& content, int index) const;
    int GetCursorStringIndex(const Rectf& rect, const GUIContent& content, Vector2f point) const;
    Vector2f CalcSize(const GUIContent& content) const;
    float CalcHeight(const GUIContent& content, float width) const;
    void CalcMinMaxWidth(const GUIContent& content, float& outMin, float& outMax) const;
    float GetLineHeight() const;
    /// The text mesh of the content in this style; null for image-only word
    /// wrapping or without a font.
    TextMeshGenerator* GetGenerator(const Rectf& rect, const GUIContent& content) const;
    /// The style's font, else the default GUI font, else the built-in one.
    Font* GetCurrentFont() const;

    /// Where the image and the text go in a content rect, with the clip
    /// rect of a clipping style (the visible rect when it does not clip).
    struct ContentLayout
    {
        bool hasImage = false;
        Rectf imageRect;
        bool hasText = false;
        Rectf textRect;
        bool clipped = false;  // the clip rect differs from the visible rect
        Rectf clipRect;
        bool nothingVisible = false;  // the clip rect is empty
    };
    ContentLayout LayoutContent(const Rectf& rect, Vector2f textSize, Vector2f imageSize,
                                const Rectf& visibleRect) const;

private:
    void DrawContent(GUIState& state, const Rectf& rect, const GUIContent& content, const GUIStyleState& drawState,
                     const ColorRGBAf& contentTint) const;
    Rectf ContentRect(const Rectf& rect) const;
};

/// A state's background texture; null when it does not resolve.
Texture2D* GetStyleStateBackground(const GUIStyleState& state);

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

typedef struct _MonoObject MonoObject;
/// The one temporary native content every binding call fills from the
/// managed GUIContent (text, image, tooltip in its field order). A null
/// content warns "GUIContent is null. Use GUIContent.none." and gives empty
/// content. The strings borrow the managed ones: valid for this call only.
GUIContent& MonoGUIContentToTempNative(MonoObject* content);

inline constexpr const char* kGUIContentIsNull = "GUIContent is null. Use GUIContent.none.";

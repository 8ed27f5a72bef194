#pragma once
// TextMeshGenerator: one laid-out text. A generator takes a UTF-16 text, a
// font and the layout settings, lays the characters out in lines (tabs,
// word wrap, alignment, kerning, optional pixel snapping and rich-text
// markup) and fills a hidden mesh with one quad per character plus one for
// the line end that closes the text, with the caret position before each
// character and the bounds of the text.
//
// Generators are cached process-wide: Get returns the generator of an equal
// request when one exists, and the player loop destroys every generator not
// requested or drawn for more than five frames. A generator is valid for the
// frame it was returned in; callers never keep one.
//
// Layout space: x to the right, y downwards, the first line's caret at
// y = 0; x = 0 is the alignment point (left-aligned lines start there,
// right-aligned lines end there, centred lines are centred on it).
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "Runtime/IMGUI/UTF16String.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"

class ChannelBindings;
class Font;
class Mesh;

/// TextAnchor: upper left, upper centre, upper right, middle left ... lower
/// right. kTextAnchorAny asks the cache for any anchor and alignment.
enum TextAnchor : int
{
    kTextAnchorUpperLeft = 0,
    kTextAnchorUpperCenter = 1,
    kTextAnchorUpperRight = 2,
    kTextAnchorMiddleLeft = 3,
    kTextAnchorMiddleCenter = 4,
    kTextAnchorMiddleRight = 5,
    kTextAnchorLowerLeft = 6,
    kTextAnchorLowerCenter = 7,
    kTextAnchorLowerRight = 8,
    kTextAnchorAny = 9,
};

/// TextAlignment; kTextAlignmentFromAnchor takes the anchor's column.
enum TextAlignment : int
{
    kTextAlignmentLeft = 0,
    kTextAlignmentCenter = 1,
    kTextAlignmentRight = 2,
    kTextAlignmentFromAnchor = 3,
};

class TextMeshGenerator
{
public:
    /// Characters beyond this many are not laid out: four vertices each
    /// plus the line end must fit 16-bit indices.
    static constexpr int kMaxCharacters = 16382;
    static constexpr int kMaxMaterials = 8;
    static constexpr int kVertexStride = 24;  // position, colour, uv
    /// Generators unused for more than this many frames are collected.
    static constexpr int kFramesKept = 5;

    /// The cached generator of the request, or a new one (never null). A
    /// null font is the built-in "Arial.ttf".
    static TextMeshGenerator& Get(const UTF16String& text, Font* font, int anchor, int alignment, float wrapWidth,
                                  float tabSize, float lineSpacing, bool richText, bool pixelCorrect,
                                  ColorRGBA32 colour, int fontSize, int fontStyle);

    ~TextMeshGenerator();
    TextMeshGenerator(const TextMeshGenerator&) = delete;
    TextMeshGenerator& operator=(const TextMeshGenerator&) = delete;

    /// The point of rect (y downwards) where the layout origin goes for the
    /// anchor.
    Vector2f GetTextOffset(const Rectf& rect) const;
    /// The caret before character index, in rect space.
    Vector2f GetCursorPosition(const Rectf& rect, int index) const;
    /// The caret position nearest to point (rect space).
    int GetCursorIndexAtPosition(const Rectf& rect, const Vector2f& point) const;
    /// Draws the mesh through the device's dynamic buffer with the caller's
    /// pass channels; stamps the generator as used in this frame.
    void Render(const ChannelBindings& channels);

    /// x, y, width, height of the laid-out text.
    const Rectf& GetRect() const { return m_Rect; }
    Mesh* GetMesh() const { return m_Mesh; }
    const std::vector<Vector2f>& GetCursorPositions() const { return m_CursorPositions; }
    /// The font laid out with (the default font when none was given); null
    /// when neither resolves.
    Font* GetFont() const;
    int GetAnchor() const { return m_Anchor; }
    int GetAlignment() const { return m_Alignment; }
    int GetLastUsedFrame() const { return m_LastUsedFrame; }
    const UTF16String& GetText() const { return m_Text; }

private:
    TextMeshGenerator() = default;
    struct Layout;
    void Generate();

    float m_WrapWidth = 0.0f;
    int m_Anchor = kTextAnchorUpperLeft;
    int m_Alignment = kTextAlignmentLeft;
    float m_LineSpacing = 1.0f;
    float m_TabSize = 4.0f;
    bool m_RichText = false;
    bool m_PixelCorrect = false;
    int32_t m_Font = 0;  // instance id; 0: the default font
    int m_FontSize = 0;
    int m_FontStyle = 0;
    ColorRGBA32 m_Colour;
    Rectf m_Rect;
    UTF16String m_Text;
    Mesh* m_Mesh = nullptr;  // owned; hidden and never saved
    std::vector<Vector2f> m_CursorPositions;
    int m_LastUsedFrame = 0;
};

/// Destroys every generator unused for more than five frames; once per
/// frame, from the player loop.
void GarbageCollectTextMeshGenerators();
/// Destroys every cached generator (a font texture rebuild, a level load,
/// shutdown).
void FlushTextMeshGenerators();
/// The cache, oldest first.
const std::vector<TextMeshGenerator*>& GetTextMeshGenerators();
/// The frame counter generators are stamped with; null restores the
/// player's frame counter.
void SetTextMeshFrameCounter(int32_t (*counter)());
/// The built-in font "Arial.ttf", looked up on first need and remembered;
/// null (and looked up again next time) when it cannot be found.
Font* GetBuiltinDefaultFont();
/// Forgets the remembered built-in font (for tests that replace the
/// built-in resources).
void ForgetBuiltinDefaultFont();

/// Hooks the cache into the player: the per-frame collection (step
/// TextMeshes), the flush of level loads and shutdown, and the flush of a
/// font texture rebuild. Once, before the first frame.
void InstallTextMeshServices();
void UninstallTextMeshServices();

/// The messages of text layout.
inline constexpr const char* kTextMeshTooManyMaterials = "Only %d materials are allowed per TextMesh.";

#pragma once
// Font (class 128): turns characters into textured glyph quads. A static
// font carries a fixed glyph table and the texture its glyphs were baked
// into; a dynamic font ("m_ConvertCase" -2) carries font file bytes and
// family names, and renders its glyphs at run time into its texture. Both
// share the serialized layout and the glyph lookup here: a direct table of
// 256 slots for glyphs of default size and style, and a sorted glyph set
// for everything else.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/IMGUI/RichText.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Rect.h"

class BinaryReadTransfer;
class BinaryWriteTransfer;
class PPtrRemapTransfer;
class TypeTreeBuildTransfer;
class Texture;
namespace Vorna
{
class Material;
}

/// FontStyle bits: 0 normal, 1 bold, 2 italic, 3 both.
enum FontStyle : uint32_t
{
    kFontStyleNormal = 0,
    kFontStyleBold = 1,
    kFontStyleItalic = 2,
    kFontStyleBoldAndItalic = 3,
};

/// One glyph: where it lies in the texture and how it sits on the line.
struct CharacterInfo
{
    int32_t index = -1;  // the character less "m_AsciiStartOffset"; -1 unset
    Rectf uv;            // in texture coordinates
    Rectf vert;          // the quad in pixels from the pen, y up (height negative)
    float width = 0.0f;  // advance
    bool flipped = false;  // stored rotated in the texture
    // Not serialized:
    int32_t size = 0;  // 0: the font's own size
    uint32_t style = kFontStyleNormal;
    int32_t lastUsedInFrame = 0;
};

/// The format in force while a text is walked.
struct TextFormat
{
    uint32_t style = kFontStyleNormal;
    ColorRGBA32 colour = ColorRGBA32(255, 255, 255, 255);
    int32_t size = 0;
    int32_t material = 0;
    Rectf imageRect = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
};

/// The formats of nested tags: a closing record pops, any other pushes a
/// copy of the top with the record's changes.
class TextFormatStack
{
public:
    TextFormatStack(ColorRGBA32 colour, int size, uint32_t style) { Initialize(colour, size, style); }
    void Initialize(ColorRGBA32 colour, int size, uint32_t style);
    void Apply(const TextFormatChange& change);
    const TextFormat& Top() const { return m_Stack.back(); }
    size_t Depth() const { return m_Stack.size(); }

private:
    std::vector<TextFormat> m_Stack;
};

class Font;
class FontFaceCache;
class Texture2D;
struct UTF16String;

/// A rectangle taken in the current cell of a dynamic font's texture, in
/// cell coordinates.
struct FontPackRect
{
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

/// A candidate corner for the next glyph, in cell coordinates.
struct FontPackAnchor
{
    int32_t x = 0;
    int32_t y = 0;
};

/// Anchors nearest the cell's origin first: by x + y, then by x.
struct FontPackAnchorOrder
{
    bool operator()(const FontPackAnchor& a, const FontPackAnchor& b) const
    {
        const int64_t sumA = int64_t(a.x) + a.y;
        const int64_t sumB = int64_t(b.x) + b.y;
        if (sumA != sumB)
            return sumA < sumB;
        return a.x < b.x;
    }
};

/// What a rebuild of a dynamic font's texture tells the rest of the engine:
/// every glyph's texture coordinates changed.
struct FontTextureRebuildHooks
{
    /// Drops every cached text mesh; null: nothing to drop.
    void (*flushTextMeshGenerators)() = nullptr;
    /// Tells scripts about the rebuild of font; null: the managed Font's
    /// "InvokeFontTextureRebuildCallback_Internal" on the font's wrapper.
    void (*notifyScripts)(Font& font) = nullptr;
};
void SetFontTextureRebuildHooks(const FontTextureRebuildHooks& hooks);
const FontTextureRebuildHooks& GetFontTextureRebuildHooks();

class Font : public NamedObject
{
    VORNA_OBJECT_CLASS(Font, 128)
public:
    static constexpr int kConvertCaseDynamic = -2;
    static constexpr int kDirectTableSize = 256;
    using KerningValues = std::vector<std::pair<std::pair<uint16_t, uint16_t>, float>>;

    explicit Font(int memoryLabel);
    ~Font() override;

    void FinishLoad(int mode) override;
    void Reset() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    bool IsDynamic() const { return m_ConvertCase == kConvertCaseDynamic; }

    // --- Glyph queries ---
    /// The glyph index of a character (case conversion, then less the start
    /// offset).
    int ConvertCharacter(int character) const;
    /// The glyph's quad and texture rectangles; zero rectangles when missing.
    void GetCharacterInfo(int character, int size, uint32_t style, Rectf& outVert, Rectf& outUV,
                          bool& outFlipped) const;
    /// Whether the glyph is in the texture; a found glyph is stamped with the
    /// frame counter.
    bool HasCharacterInTexture(int character, int size, uint32_t style);
    bool HasCharacter(int character);
    float GetCharacterWidth(int character, int size, uint32_t style) const;
    float GetLineSpacing(int size) const;

    // --- The glyph table ---
    const std::vector<CharacterInfo>& GetCharacterInfos() const { return m_CharacterRects; }
    /// Swaps the records in and rebuilds the lookup.
    void SetCharacterInfos(std::vector<CharacterInfo> infos);
    /// The record the lookup holds for a glyph index and key (size and style
    /// as given, not normalised); null when none.
    const CharacterInfo* FindCharacterRecord(int index, int size, uint32_t style) const
    {
        return Find(index, size, style, false);
    }
    void RebuildCharacterLookup();
    void InsertCharacterLookup(const CharacterInfo& info);

    // --- Dynamic fonts ---
    const std::vector<std::string>& GetFontNames() const { return m_FontNames; }
    /// The names without the checks of SetFontNames (the face loader puts the
    /// data's family first).
    std::vector<std::string>& GetFontNamesForWrite() { return m_FontNames; }
    void SetFontNames(const std::vector<std::string>& names);
    const std::vector<uint8_t>& GetFontData() const { return m_FontData; }
    const std::vector<PPtr<Font>>& GetFallbackFonts() const { return m_FallbackFonts; }

    // --- Fields read by text layout and the GUI ---
    int GetFontSize() const { return m_FontSize; }
    void SetFontSize(int size) { m_FontSize = size; }
    float GetAscent() const { return m_Ascent; }
    float GetLineSpacingField() const { return m_LineSpacing; }
    uint32_t GetDefaultStyle() const { return m_DefaultStyle; }
    float GetKerning() const { return m_Kerning; }
    float GetPixelScale() const { return m_PixelScale; }
    void SetPixelScale(float scale) { m_PixelScale = scale; }
    void SetLineSpacingField(float spacing) { m_LineSpacing = spacing; }
    const KerningValues& GetKerningValues() const { return m_KerningValues; }
    void SetKerningValues(KerningValues values) { m_KerningValues = std::move(values); }
    PPtr<Vorna::Material> GetMaterial() const { return m_DefaultMaterial; }
    void SetMaterial(PPtr<Vorna::Material> material) { m_DefaultMaterial = material; }
    PPtr<Texture> GetTexture() const { return m_Texture; }
    void SetTexture(PPtr<Texture> texture) { m_Texture = texture; }
    int GetConvertCase() const { return m_ConvertCase; }
    void SetConvertCase(int convertCase) { m_ConvertCase = convertCase; }
    int GetAsciiStartOffset() const { return m_AsciiStartOffset; }
    void SetAsciiStartOffset(int offset) { m_AsciiStartOffset = offset; }
    int GetFontRenderingMode() const { return m_FontRenderingMode; }
    int GetCharacterSpacing() const { return m_CharacterSpacing; }
    int GetCharacterPadding() const { return m_CharacterPadding; }

    void SetFontData(std::vector<uint8_t> data);
    void SetFallbackFonts(std::vector<PPtr<Font>> fonts) { m_FallbackFonts = std::move(fonts); }
    void SetFontRenderingMode(int mode) { m_FontRenderingMode = mode; }
    void SetCharacterSpacing(int spacing) { m_CharacterSpacing = spacing; }
    void SetCharacterPadding(int padding) { m_CharacterPadding = padding; }
    void SetAscent(float ascent) { m_Ascent = ascent; }
    void SetDefaultStyle(uint32_t style) { m_DefaultStyle = style; }
    /// The faces this font loaded (made on first use; lives with the font).
    FontFaceCache& GetFaceCache();

    // --- The dynamic texture ---
    /// Renders and packs every glyph the text needs at the sizes and styles
    /// its markup asks for (size 0: the font's). False when the texture
    /// cannot hold them; true for a static font.
    bool CacheFontForText(const uint16_t* text, int length, int size, uint32_t style,
                          const std::vector<TextFormatChange>& changes);
    bool CacheFontForText(const UTF16String& text, int size, uint32_t style,
                          const std::vector<TextFormatChange>& changes);
    /// Drops every glyph and clears the texture at the current size. False
    /// when the size exceeds the limit (it is clamped) or the texture is
    /// missing or cannot be made.
    bool RebuildFontTexture();
    /// Renders one glyph and packs it into the current cell (or the next
    /// one). False when no cell can take it.
    bool AddCharacterToTexture(uint32_t character, int size, uint32_t style);
    /// Doubles the narrower side and makes room for glyphs of largestSize.
    void GrowFontTexture(int largestSize);
    /// Whether the rectangle lies in the current cell and overlaps no placed
    /// one.
    bool IsRectAvailable(const FontPackRect& rect) const;
    void ResetPacker();

    /// The texture the glyphs go to; null when "m_Texture" is not a Texture2D.
    Texture2D* GetFontTexture() const;

    // --- The packing state ---
    int GetTexWidth() const { return m_TexWidth; }
    int GetTexHeight() const { return m_TexHeight; }
    int GetCellSize() const { return m_CellSize; }
    int GetCellIndex() const { return m_CellIndex; }
    const std::vector<FontPackRect>& GetPlacedRects() const { return m_PlacedRects; }
    const std::set<FontPackAnchor, FontPackAnchorOrder>& GetAnchors() const { return m_Anchors; }
    /// The process-wide depth of rebuild notifications in progress.
    static int GetRebuildNotificationDepth();

private:
    /// Every serialized field back to its default: what is left of a font
    /// whose data was damaged.
    void ClearStoredFields();
    /// A size equal to the font's own counts as 0; a static font serves
    /// default size and style only. False when the key names nothing the
    /// font can hold (a negative index).
    void NormalizeKey(int& size, uint32_t& style) const;
    const CharacterInfo* Find(int index, int size, uint32_t style, bool directNeedsWidth) const;

    int32_t m_AsciiStartOffset = 0;
    float m_Kerning = 1.0f;
    float m_LineSpacing = 0.1f;
    int32_t m_CharacterSpacing = 1;
    int32_t m_CharacterPadding = 0;
    int32_t m_ConvertCase = 0;
    PPtr<Vorna::Material> m_DefaultMaterial;
    std::vector<CharacterInfo> m_CharacterRects;
    PPtr<Texture> m_Texture;
    KerningValues m_KerningValues;
    float m_PixelScale = 0.1f;
    std::vector<uint8_t> m_FontData;
    int32_t m_FontSize = 0;
    float m_Ascent = 0.0f;
    uint32_t m_DefaultStyle = kFontStyleNormal;
    std::vector<std::string> m_FontNames;
    std::vector<PPtr<Font>> m_FallbackFonts;
    int32_t m_FontRenderingMode = 0;

    /// Where the glyph of a key sits in m_GlyphSet; -1 when none.
    int FindInGlyphSet(uint32_t index, int32_t size, uint32_t style) const;
    void RebuildGlyphIndex();
    void InsertCharacterLookup(const CharacterInfo& info, bool updateIndex);

    std::vector<CharacterInfo> m_DirectTable;  // kDirectTableSize slots
    std::vector<CharacterInfo> m_GlyphSet;     // sorted by (index unsigned, size, style)
    // An open-addressing index over m_GlyphSet by key (positions, -1 empty;
    // a power of two at most half full), so that a lookup costs one probe
    // or two instead of a bisection.
    std::vector<int32_t> m_GlyphIndex;

    // --- Dynamic texture internals ---
    /// Uploads zeros over the whole texture at the font's size.
    void ClearFontTexture(Texture2D& texture);
    /// Appends a copy of every glyph used in this frame to text, with its
    /// size and style; sizes and styles are -1 for the text's own characters.
    void AppendUsedCharacters(std::vector<uint16_t>& text, std::vector<int32_t>& sizes,
                              std::vector<int32_t>& styles) const;
    void AddCharacterInfo(const Rectf& uv, const Rectf& vert, float advance, uint32_t character, bool flipped,
                          int size, uint32_t style);
    /// Finds room for a w x h rectangle in the current cell or a later one;
    /// false when there is none.
    bool PlaceRect(int32_t width, int32_t height, FontPackRect& outRect);
    /// Where a rectangle of length x breadth at along slides back to
    /// (towards 0 along one axis, not below 1), for non-empty rectangles.
    int32_t SlideStop(int32_t along, int32_t across, int32_t length, int32_t breadth, bool vertical) const;

    std::unique_ptr<FontFaceCache> m_FaceCache;

    int32_t m_TexWidth = 256;
    int32_t m_TexHeight = 256;
    int32_t m_CellSize = 1;  // a power of two, at most m_TexWidth
    int32_t m_CellIndex = 0;
    std::vector<FontPackRect> m_PlacedRects;
    std::set<FontPackAnchor, FontPackAnchorOrder> m_Anchors{FontPackAnchor{}};
    std::set<FontPackAnchor, FontPackAnchorOrder>::iterator m_ScanPosition = m_Anchors.begin();
};

/// Font's class binding, with its start-up and clean-up hooks.
const ClassBinding& GetFontClassBinding();
/// The classes of this library.
std::span<const ClassBinding> GetIMGUIClassBindings();

/// The messages of fonts, logged as errors without a context object.
inline constexpr const char* kFontOverridesOnlyForDynamic =
    "Font size and style overrides are only supported for dynamic fonts.";
inline constexpr const char* kFontNamesOnlyForDynamic = "Font.names can only be set for dynamic fonts.";
inline constexpr const char* kFontWithoutNames = "Font does not contain font names!";
inline constexpr const char* kFontDefaultName = "Arial";

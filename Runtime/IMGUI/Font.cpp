/*
 * Stores, loads and looks up the glyphs of a font. Data arrives through TransferRead, then
 * FinishLoad converts old scales, builds the lookup and, for a dynamic font, loads its faces and
 * rebuilds its texture. Queries fold size and style into a key with NormalizeKey, turn the
 * character into a glyph index with ConvertCharacter and pass both to Find. Find reads the direct
 * table for small indices of default size and style, and otherwise goes through the hash index
 * into the sorted glyph set. The lookup holds copies of m_CharacterRects, so a change to those
 * records shows in queries only after RebuildCharacterLookup.
 */
#include "Runtime/IMGUI/Font.h"
#include "Runtime/IMGUI/GUIText.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/IMGUI/FontFaceCache.h"
#include "Runtime/IMGUI/OSFontLookup.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/SerializedPairList.h"
#include "Runtime/Textures/Texture.h"

namespace
{
constexpr uint32_t kMetaHide = 1;

/// "uv" is stored as a version-2 rectangle.
struct VersionedRect
{
    Rectf& rect;
    static const char* GetTypeString() { return "Rectf"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        transfer.Transfer(rect.x, "x");
        transfer.Transfer(rect.y, "y");
        transfer.Transfer(rect.width, "width");
        transfer.Transfer(rect.height, "height");
    }
};

/// Orders the glyph set: index unsigned, then size signed, then style.
bool KeyLess(const CharacterInfo& a, uint32_t index, int32_t size, uint32_t style)
{
    if (uint32_t(a.index) != index)
        return uint32_t(a.index) < index;
    if (a.size != size)
        return a.size < size;
    return a.style < style;
}

bool SameKey(const CharacterInfo& a, uint32_t index, int32_t size, uint32_t style)
{
    return uint32_t(a.index) == index && a.size == size && a.style == style;
}

/// Every bit of the key reaches the low bits the index masks.
size_t GlyphKeyHash(uint32_t index, int32_t size, uint32_t style)
{
    uint32_t h = index * 0x9E3779B1u + uint32_t(size) * 0x85EBCA77u + style * 0xC2B2AE3Du;
    return size_t(h ^ h >> 15);
}

/// A stored float size as the integer the font holds: truncated toward
/// zero, and a value no integer holds (NaN, out of range) as 0.
int32_t FontSizeFromStored(float stored)
{
    // Converting a float outside the int32_t range is undefined behaviour, so the range is tested
    // first. The lower bound itself is representable and passes; 12.9 gives 12 and -3.5 gives -3.
    if (!std::isfinite(stored) || stored >= 2147483648.0f || stored < -2147483648.0f)
        return 0;
    return int32_t(stored);
}

void FontClassInitialize()
{
    InitOSFontLists();
    InitializeFreeTypeLibrary();
}

// Undoes FontClassInitialize in reverse: FreeType goes first and the font lists go last.
void FontClassCleanup()
{
    CleanupFreeTypeLibrary();
    DestroyOSFontMap();
    CleanupOSFontLists();
}
}  // namespace

// One record adds up to 44 bytes: 4 for the index, 16 for each of the two rectangles, 4 for the
// width, and 1 for the flag with 3 of padding. The size, style and frame stamp are left out, so
// they keep their defaults in freshly loaded records.
template <>
struct SerializeTraits<CharacterInfo> : SerializeValueStructTraitsBase<CharacterInfo, 44, false>
{
    static const char* TypeName() { return "CharacterInfo"; }
    template <class TransferFunction>
    static void Transfer(CharacterInfo& info, TransferFunction& transfer)
    {
        transfer.SetVersion(2);
        // The index passes through an unsigned temporary, which is copied back only on reading. An
        // unset -1 is written as 4294967295 and returns as -1.
        uint32_t index = uint32_t(info.index);
        transfer.Transfer(index, "index");
        if constexpr (TransferFunction::kIsReading)
            info.index = int32_t(index);
        // The wrapper refers to info.uv, so a read lands directly in the record and needs no copy
        // back.
        VersionedRect uv{info.uv};
        transfer.Transfer(uv, "uv");
        transfer.Transfer(info.vert, "vert");
        transfer.Transfer(info.width, "width");
        transfer.Transfer(info.flipped, "flipped");
        transfer.Align();
    }
};

// --- The format stack ---

void TextFormatStack::Initialize(ColorRGBA32 colour, int size, uint32_t style)
{
    m_Stack.clear();
    m_Stack.push_back(TextFormat());
    m_Stack.back().colour = colour;
    m_Stack.back().size = size;
    m_Stack.back().style = style;
}

void TextFormatStack::Apply(const TextFormatChange& change)
{
    // Closing is tested first, so a closing record's other flags have no effect.
    if (change.flags & kTextFormatClosing)
    {
        // The bottom entry is the text's own format; markup that nests
        // properly never pops it.
        if (m_Stack.size() > 1)
            m_Stack.pop_back();
        return;
    }
    // Works on a copy, so the enclosing format is still there when the tag closes. Bold then
    // italic takes the style from 0 to 1 to 3, and one closing record brings it back to 1. A
    // record that changes nothing still pushes, which keeps opening and closing records paired.
    TextFormat format = m_Stack.back();
    if (change.flags & kTextFormatBold)
        format.style |= kFontStyleBold;
    if (change.flags & kTextFormatItalic)
        format.style |= kFontStyleItalic;
    if (change.flags & kTextFormatColor)
        format.colour = change.colour;
    if (change.flags & kTextFormatSize)
        format.size = change.size;
    if (change.flags & kTextFormatMaterial)
        format.material = change.material;
    m_Stack.push_back(format);
}

// --- Font ---

Font::Font(int memoryLabel) : NamedObject(memoryLabel), m_DirectTable(kDirectTableSize)
{
    for (CharacterInfo& slot : m_DirectTable)
        slot.width = 0.0f;
}

// The faces close before the data they read.
Font::~Font() = default;

// The cache is made on the first request, so a font that never asked for one has a null
// m_FaceCache. SetFontData and TransferRead test for that instead of creating a cache just to
// clear it.
FontFaceCache& Font::GetFaceCache()
{
    if (!m_FaceCache)
        m_FaceCache = std::make_unique<FontFaceCache>();
    return *m_FaceCache;
}

void Font::SetFontData(std::vector<uint8_t> data)
{
    // Memory faces read the bytes in place.
    if (m_FaceCache)
        m_FaceCache->Clear();
    m_FontData = std::move(data);
}

// Returns the serialized fields to the values the header gives them. With m_ConvertCase at 0 and
// no records, a damaged font becomes a static font without glyphs, and FinishLoad then skips the
// dynamic steps.
void Font::ClearStoredFields()
{
    m_AsciiStartOffset = 0;
    m_Kerning = 1.0f;
    m_LineSpacing = 0.1f;
    m_CharacterSpacing = 1;
    m_CharacterPadding = 0;
    m_ConvertCase = 0;
    m_DefaultMaterial = PPtr<Vorna::Material>();
    m_CharacterRects.clear();
    m_Texture = PPtr<Texture>();
    m_KerningValues.clear();
    m_PixelScale = 0.1f;
    m_FontData.clear();
    m_FontSize = 0;
    m_Ascent = 0.0f;
    m_DefaultStyle = kFontStyleNormal;
    m_FontNames.clear();
    m_FallbackFonts.clear();
    m_FontRenderingMode = 0;
}

void Font::Reset()
{
    NamedObject::Reset();
    m_Kerning = 1.0f;
    m_LineSpacing = 0.1f;
    m_AsciiStartOffset = 0;
    m_ConvertCase = 0;
}

// The order of the calls is the stored layout, so moving or dropping one changes how existing data
// is read.
template <class TransferFunction>
void Font::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(4);
    TransferNamedObject(*this, transfer);
    // Remapping concerns references only, so just the three fields that hold them are visited.
    if constexpr (TransferFunction::kIsRemapping)
    {
        transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial");
        transfer.Transfer(m_Texture, "m_Texture");
        transfer.Transfer(m_FallbackFonts, "m_FallbackFonts");
        return;
    }
    else
    {
        transfer.Transfer(m_AsciiStartOffset, "m_AsciiStartOffset");
        transfer.Transfer(m_Kerning, "m_Kerning");
        transfer.Transfer(m_LineSpacing, "m_LineSpacing");
        transfer.Transfer(m_CharacterSpacing, "m_CharacterSpacing");
        transfer.Transfer(m_CharacterPadding, "m_CharacterPadding");
        // Has to come before the glyph table: IsDynamic looks at this field, and on reading it
        // decides whether the records are kept.
        transfer.Transfer(m_ConvertCase, "m_ConvertCase");
        transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial");
        // A dynamic font renders its glyphs anew: its table is written empty
        // and a stored one is read and dropped.
        if constexpr (TransferFunction::kIsWriting)
        {
            if (IsDynamic())
            {
                std::vector<CharacterInfo> none;
                transfer.Transfer(none, "m_CharacterRects");
            }
            else
                transfer.Transfer(m_CharacterRects, "m_CharacterRects");
        }
        else
        {
            // The records are read even when they are dropped afterwards, because the reader has
            // to move past them to reach the next field.
            transfer.Transfer(m_CharacterRects, "m_CharacterRects");
            if constexpr (TransferFunction::kIsReading)
                if (IsDynamic())
                    m_CharacterRects.clear();
        }
        transfer.Transfer(m_Texture, "m_Texture", kMetaHide);
        // The pairs pass through a temporary list: filled from m_KerningValues when not reading,
        // copied back only when reading.
        SerializedPairList<std::pair<uint16_t, uint16_t>, float> kerning;
        if constexpr (!TransferFunction::kIsReading)
            kerning.assign(m_KerningValues.begin(), m_KerningValues.end());
        transfer.Transfer(kerning, "m_KerningValues", kMetaHide);
        if constexpr (TransferFunction::kIsReading)
            m_KerningValues.assign(kerning.begin(), kerning.end());
        transfer.Transfer(m_PixelScale, "m_PixelScale", kMetaHide);
        transfer.Align();
        transfer.Transfer(m_FontData, "m_FontData", kMetaHide);
        // The font bytes can have any length, so the position is aligned again before the next
        // float.
        transfer.Align();
        // The size is stored as a float although the font holds an integer. Whole sizes up to
        // 16777216 survive the round trip exactly.
        float fontSize = float(m_FontSize);
        transfer.Transfer(fontSize, "m_FontSize", kMetaHide);
        if constexpr (TransferFunction::kIsReading)
            m_FontSize = FontSizeFromStored(fontSize);
        transfer.Transfer(m_Ascent, "m_Ascent", kMetaHide);
        transfer.Transfer(m_DefaultStyle, "m_DefaultStyle", kMetaHide);
        transfer.Transfer(m_FontNames, "m_FontNames", kMetaHide);
        transfer.Transfer(m_FallbackFonts, "m_FallbackFonts", kMetaHide);
        transfer.Align();
        transfer.Transfer(m_FontRenderingMode, "m_FontRenderingMode");
    }
}

VORNA_INSTANTIATE_TRANSFER(Font);

void Font::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}

void Font::TransferRead(BinaryReadTransfer& transfer)
{
    // Reading replaces "m_FontData", which memory faces read in place.
    if (m_FaceCache)
        m_FaceCache->Clear();
    Transfer(transfer);
    // Checked once, after the whole transfer, since fields read before the failure may already
    // have been replaced.
    if (transfer.GetCachedReader().HasFailed())
    {
        // The reader reported the damage once; keep nothing half read.
        ClearStoredFields();
    }
}

void Font::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}

void Font::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

// The order matters. Scaling comes before the lookup is built because the lookup copies the
// records, and a dynamic font needs its names and faces before its texture is rebuilt.
void Font::FinishLoad(int mode)
{
    if (m_PixelScale < 0.0f)
    {
        // Legacy data: the scale was stored as a negative texel count.
        const ShaderTexture* texture = m_Texture.Dereference();
        if (texture == nullptr)
            if (Vorna::Material* material = m_DefaultMaterial.Dereference())
                texture = material->GetTexture(FastPropertyName("_MainTex"));
        const int dataWidth = texture != nullptr ? texture->GetDataWidth() : 0;
        // A stored -512 with a texture 256 wide gives a scale of 2: quads become 0.5 by -0.5, and
        // advances and line spacing are halved. With no usable width the scale is 1, which also
        // avoids a division by zero. The new value is positive, so a second call does not convert
        // again.
        const float scale = dataWidth > 0 ? -m_PixelScale / float(dataWidth) : 1.0f;
        m_PixelScale = scale;
        for (CharacterInfo& info : m_CharacterRects)
        {
            info.vert = Rectf(0.0f, 0.0f, 1.0f / scale, -1.0f / scale);
            info.width = info.width / scale;
        }
        m_LineSpacing = m_LineSpacing / scale;
    }
    RebuildCharacterLookup();
    if (!IsDynamic())
        return;
    if (m_FontNames.empty())
    {
        LogError(kFontWithoutNames);
        m_FontNames.push_back(kFontDefaultName);
    }
    GetFaceCache().LoadFontData(*this);
    RebuildFontTexture();
}

// Modes 1 and 2 keep only the low byte and read it as signed, so 0xE9 becomes -23. Other modes,
// including the dynamic one, leave the character as it is. In mode 1 with a start offset of 32,
// 'a' (97) becomes 'A' (65) and then index 33.
int Font::ConvertCharacter(int character) const
{
    if (m_ConvertCase == 1 || m_ConvertCase == 2)
    {
        uint8_t low = uint8_t(character);
        // Subtracting in uint8_t makes bytes below 'a' wrap to large values, so one comparison
        // tests both ends of the range.
        if (m_ConvertCase == 1 && uint8_t(low - 'a') <= 25)
            low = uint8_t(low & ~0x20);
        else if (m_ConvertCase == 2 && uint8_t(low - 'A') <= 25)
            low = uint8_t(low | 0x20);
        character = int8_t(low);
    }
    return character - m_AsciiStartOffset;
}

inline __attribute__((always_inline)) void Font::NormalizeKey(int& size, uint32_t& style) const
{
    // Done before the static check, so asking a static font of size 16 for size 16 logs nothing,
    // while asking for 20 logs the error and falls back to 0.
    if (size == m_FontSize)
        size = 0;
    if (!IsDynamic() && (size != 0 || style != 0))
    {
        LogError(kFontOverridesOnlyForDynamic);
        size = 0;
        style = 0;
    }
}

// The result points into m_DirectTable or m_GlyphSet, so inserting a glyph or rebuilding the
// lookup can invalidate it. Without directNeedsWidth, an empty direct slot is returned as a record
// with zero rectangles and zero width rather than as null.
const CharacterInfo* Font::Find(int index, int size, uint32_t style, bool directNeedsWidth) const
{
    // A negative index (a character below the start offset, or a converted
    // byte of 0x80 or more) names no glyph.
    if (index < 0)
        return nullptr;
    if (index < kDirectTableSize && size == 0 && style == 0)
    {
        const CharacterInfo& slot = m_DirectTable[size_t(index)];
        if (!directNeedsWidth || slot.width != 0.0f)
            return &slot;
    }
    const int at = FindInGlyphSet(uint32_t(index), size, style);
    return at >= 0 ? &m_GlyphSet[size_t(at)] : nullptr;
}

inline __attribute__((always_inline)) int Font::FindInGlyphSet(uint32_t index, int32_t size, uint32_t style) const
{
    if (m_GlyphIndex.empty())
        return -1;
    const size_t mask = m_GlyphIndex.size() - 1;
    // Linear probing that wraps through the mask, which requires a power-of-two size. It ends
    // because the index is kept at most half full, so an empty slot is always reached.
    for (size_t slot = GlyphKeyHash(index, size, style) & mask;; slot = (slot + 1) & mask)
    {
        const int32_t at = m_GlyphIndex[slot];
        if (at < 0)
            return -1;
        if (SameKey(m_GlyphSet[size_t(at)], index, size, style))
            return at;
    }
}

void Font::RebuildGlyphIndex()
{
    // Doubles until there are at least two slots per glyph: 8 glyphs fit in 16 slots, 9 need 32.
    // An empty set still gets 16 empty slots.
    size_t capacity = 16;
    while (capacity < m_GlyphSet.size() * 2)
        capacity *= 2;
    m_GlyphIndex.assign(capacity, -1);
    const size_t mask = capacity - 1;
    for (size_t i = 0; i < m_GlyphSet.size(); ++i)
    {
        const CharacterInfo& info = m_GlyphSet[i];
        size_t slot = GlyphKeyHash(uint32_t(info.index), info.size, info.style) & mask;
        // No key comparison is needed here, because InsertCharacterLookup admits each key to the
        // set once.
        while (m_GlyphIndex[slot] >= 0)
            slot = (slot + 1) & mask;
        m_GlyphIndex[slot] = int32_t(i);
    }
}

void Font::GetCharacterInfo(int character, int size, uint32_t style, Rectf& outVert, Rectf& outUV,
                            bool& outFlipped) const
{
    NormalizeKey(size, style);
    const CharacterInfo* info = Find(ConvertCharacter(character), size, style, false);
    outVert = info != nullptr ? info->vert : Rectf();
    outUV = info != nullptr ? info->uv : Rectf();
    outFlipped = info != nullptr && info->flipped;
}

bool Font::HasCharacterInTexture(int character, int size, uint32_t style)
{
    NormalizeKey(size, style);
    // Requires a width, so an unfilled direct slot counts as absent; so does a glyph stored there
    // with zero advance.
    const CharacterInfo* info = Find(ConvertCharacter(character), size, style, true);
    if (info == nullptr)
        return false;
    const TimeManager* time = GetTimeManager();
    // The stamp marks the glyph as used in this frame. Find is const and returns a const pointer,
    // but the record belongs to this non-const font, so writing through the cast is well defined.
    const_cast<CharacterInfo*>(info)->lastUsedInFrame = time != nullptr ? time->GetFrameCount() : 0;
    return true;
}

bool Font::HasCharacter(int character)
{
    // A dynamic font renders glyphs on demand, so the answer does not depend on the texture:
    // anything past the control characters counts as present.
    if (IsDynamic())
        return character > 31;
    return HasCharacterInTexture(character, 0, 0);
}

float Font::GetCharacterWidth(int character, int size, uint32_t style) const
{
    NormalizeKey(size, style);
    const CharacterInfo* info = Find(ConvertCharacter(character), size, style, false);
    // m_Kerning multiplies the advance: a width of 10 at 1.5 gives 15. The pair values in
    // m_KerningValues play no part here.
    return info != nullptr ? info->width * m_Kerning : 0.0f;
}

float Font::GetLineSpacing(int size) const
{
    // Scales in proportion to the font's own size: a spacing of 20 at size 16 becomes 40 at size
    // 32. A zero on either side returns the stored spacing, which also prevents a division by
    // zero.
    if (size != 0 && m_FontSize != 0)
        return m_LineSpacing * float(size) / float(m_FontSize);
    return m_LineSpacing;
}

void Font::SetCharacterInfos(std::vector<CharacterInfo> infos)
{
    m_CharacterRects.swap(infos);
    RebuildCharacterLookup();
}

void Font::RebuildCharacterLookup()
{
    m_GlyphSet.clear();
    m_DirectTable.assign(kDirectTableSize, CharacterInfo());
    m_GlyphIndex.clear();
    for (size_t i = 0; i < m_CharacterRects.size(); ++i)
    {
        CharacterInfo info = m_CharacterRects[i];
        // An unset index takes the record's position, so the third record becomes glyph 2. Only
        // the lookup's copy changes, not m_CharacterRects.
        if (info.index == -1)
            info.index = int32_t(i);
        // Index updates are held back during the loop and done once afterwards, instead of
        // shifting positions for each record.
        InsertCharacterLookup(info, false);
    }
    RebuildGlyphIndex();
}

void Font::InsertCharacterLookup(const CharacterInfo& info)
{
    InsertCharacterLookup(info, true);
}

void Font::InsertCharacterLookup(const CharacterInfo& info, bool updateIndex)
{
    if (info.index >= 0 && info.index < kDirectTableSize && info.size == 0 && info.style == 0)
    {
        m_DirectTable[size_t(info.index)] = info;  // a later record wins
        return;
    }
    // The 0 is a placeholder that lower_bound demands; the lambda ignores it and compares with the
    // key of info.
    const auto at = std::lower_bound(m_GlyphSet.begin(), m_GlyphSet.end(), 0, [&](const CharacterInfo& held, int) {
        return KeyLess(held, uint32_t(info.index), info.size, info.style);
    });
    if (at != m_GlyphSet.end() && SameKey(*at, uint32_t(info.index), info.size, info.style))
        return;  // the earlier record wins
    // Taken before the insertion, which may reallocate the vector and invalidate the iterator.
    const int32_t position = int32_t(at - m_GlyphSet.begin());
    m_GlyphSet.insert(at, info);
    if (!updateIndex)
        return;
    // The set already includes the new glyph, so the ninth one finds 16 slots against 18 wanted
    // and triggers a rebuild. This also covers an index that is still empty.
    if (m_GlyphIndex.size() < m_GlyphSet.size() * 2)
    {
        RebuildGlyphIndex();
        return;
    }
    // Positions after the new one moved up by one (none when it went to the
    // end, as glyphs made in character order do); then the new one goes in.
    if (size_t(position) + 1 != m_GlyphSet.size())
        for (int32_t& slot : m_GlyphIndex)
            slot += slot >= position ? 1 : 0;
    const size_t mask = m_GlyphIndex.size() - 1;
    size_t slot = GlyphKeyHash(uint32_t(info.index), info.size, info.style) & mask;
    while (m_GlyphIndex[slot] >= 0)
        slot = (slot + 1) & mask;
    m_GlyphIndex[slot] = position;
}

void Font::SetFontNames(const std::vector<std::string>& names)
{
    if (!IsDynamic())
    {
        LogError(kFontNamesOnlyForDynamic);
        return;
    }
    // Setting the same names again returns early, because a rebuild would drop the glyphs already
    // rendered.
    if (names == m_FontNames)
        return;
    m_FontNames = names;
    RebuildFontTexture();
}

const ClassBinding& GetFontClassBinding()
{
    static const ClassBinding binding = BindClass<Font>(&FontClassInitialize, nullptr, &FontClassCleanup);
    return binding;
}

std::span<const ClassBinding> GetIMGUIClassBindings()
{
    // The array is static because the returned span only refers to it; a local array would be gone
    // once the function returned.
    static const ClassBinding bindings[] = {GetFontClassBinding(), GetGUITextClassBinding()};
    return bindings;
}

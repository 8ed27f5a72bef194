/*
 * Finds the FreeType face that has a wanted character and renders one glyph from it into 8-bit
 * grey. InitializeFreeTypeLibrary has to run first, since faces open only while the library handle
 * is set. Each cache registers itself on construction, so that CleanupFreeTypeLibrary can close
 * the faces of those still alive before it frees the library. RenderGlyphBitmap asks the font's
 * cache for a face, then the built-in font's cache, and sets transform and size before it loads,
 * renders and, if needed, converts the glyph.
 */
#include "Runtime/IMGUI/FontFaceCache.h"

#include <algorithm>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_BITMAP_H

#include <climits>
#include <cmath>
#include <set>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/IMGUI/Font.h"
#include "Runtime/IMGUI/OSFontLookup.h"
#include "Runtime/Player/BuiltinResources.h"

namespace
{
constexpr const char* kCouldNotInitializeFreeType = "Could not initialize FreeType";
constexpr const char* kFailedToLoadFontFromMemory = "Failed to load font from memory";
constexpr const char* kUnreadableFontName = "Unreadeable font name.";  // the spelling scripts have seen
constexpr const char* kUnknownRenderingMode = "Unknown font rendering mode.";

FT_Library s_Library = nullptr;
bool s_LibraryInitialised = false;
// Receives glyphs FreeType did not render as 8-bit grey.
FT_Bitmap s_ConvertedBitmap;
bool s_ConvertedBitmapMade = false;

// Faces opened through this file and not yet closed.
size_t s_OpenFaces = 0;

FontFaceSearchTrace s_Trace = nullptr;
void* s_TraceUser = nullptr;

// Every cache alive, so that the library's shutdown closes their faces
// before it frees them.
std::set<FontFaceCache*>& LiveCaches()
{
    // Built on first use, so that a cache constructed during static initialisation can already
    // register. The set is then finished before that cache is, and is destroyed after it.
    static std::set<FontFaceCache*> caches;
    return caches;
}

void Trace(FontFaceSearchStep step, const FontFaceKey& key)
{
    if (s_Trace != nullptr)
        s_Trace(step, key, s_TraceUser);
}

FontFaceCache* CacheOf(const PPtr<Font>& reference)
{
    Font* font = reference.Dereference();
    return font != nullptr ? &font->GetFaceCache() : nullptr;
}

/// A memory face over the font's data; null with the error logged.
FT_Face OpenMemoryFace(const std::vector<uint8_t>& data)
{
    FT_Face face = nullptr;
    // The size is checked first because FT_Long is a signed long, only 32 bits wide on some
    // platforms, and a larger size would not survive the cast.
    if (s_Library == nullptr || data.size() > size_t(LONG_MAX) ||
        FT_New_Memory_Face(s_Library, data.data(), FT_Long(data.size()), 0, &face) != 0 || face == nullptr)
    {
        LogError(kFailedToLoadFontFromMemory);
        return nullptr;
    }
    ++s_OpenFaces;
    return face;
}

void CloseFace(FT_Face face)
{
    if (face == nullptr || s_Library == nullptr)
        return;
    FT_Done_Face(face);
    --s_OpenFaces;
}

bool FaceHasCharacter(FT_Face face, uint32_t character)
{
    return face != nullptr && FT_Get_Char_Index(face, FT_ULong(character)) != 0;
}

/// The key with " Bold" and " Italic" taken out of the name into the style.
FontFaceKey SplitStyleWords(const std::string& name, uint32_t style)
{
    // "Arial Bold Italic" with style 0 becomes family "Arial" with style 3. Bits are only added,
    // so a style the caller asked for stays set even when the name lacks the word.
    FontFaceKey key(name, style);
    const auto take = [&key](const char* word, uint32_t bit) {
        const size_t at = key.family.find(word);
        if (at == std::string::npos)
            return;
        key.family.erase(at, std::char_traits<char>::length(word));
        key.style |= bit;
    };
    take(" Bold", kFontStyleBold);
    take(" Italic", kFontStyleItalic);
    return key;
}

/// Whether a loaded glyph, drawn with the synthetic transform, could exceed
/// the largest glyph; checked before FreeType allocates its bitmap.
bool LoadedGlyphTooLarge(const FT_GlyphSlot slot)
{
    // Metrics are in 64ths of a pixel. A glyph 3200 wide and 800 high counts as 3200 + 800 + 200 +
    // 2 = 4202 texels, over the limit of 4096, though its plain width would fit.
    const int64_t width = std::abs(int64_t(slot->metrics.width)) / 64;
    const int64_t height = std::abs(int64_t(slot->metrics.height)) / 64;
    // 1.25 in x and a 0.25 slant at most, plus a texel of rounding each side.
    const int64_t drawnWidth = width + width / 4 + height / 4 + 2;
    return drawnWidth > kMaxGlyphSide || height + 2 > kMaxGlyphSide;
}
}  // namespace

// --- The library ---

void InitializeFreeTypeLibrary()
{
    if (s_Library == nullptr && FT_Init_FreeType(&s_Library) != 0)
    {
        s_Library = nullptr;
        LogError(kCouldNotInitializeFreeType);
    }
    s_LibraryInitialised = true;
}

void CleanupFreeTypeLibrary()
{
    // This runs while s_Library is still set, since CloseFace does nothing without it. Emptying
    // the maps also keeps a cache that is destroyed later from touching faces that are gone.
    for (FontFaceCache* cache : LiveCaches())
        cache->Clear();
    if (s_ConvertedBitmapMade && s_Library != nullptr)
        FT_Bitmap_Done(s_Library, &s_ConvertedBitmap);
    s_ConvertedBitmapMade = false;
    if (s_LibraryInitialised && s_Library != nullptr)
        FT_Done_FreeType(s_Library);
    s_Library = nullptr;
    s_LibraryInitialised = false;
    s_OpenFaces = 0;
}

FT_LibraryRec_* GetFreeTypeLibrary()
{
    return s_Library;
}

size_t GetOpenFontFaceCount()
{
    return s_OpenFaces;
}

void SetFontFaceSearchTrace(FontFaceSearchTrace trace, void* user)
{
    s_Trace = trace;
    s_TraceUser = user;
}

// --- FontFaceCache ---

FontFaceCache::FontFaceCache()
{
    LiveCaches().insert(this);
}

FontFaceCache::~FontFaceCache()
{
    Clear();
    LiveCaches().erase(this);
}

void FontFaceCache::Clear()
{
    for (auto& [key, face] : m_Faces)
        CloseFace(face);
    m_Faces.clear();
}

void FontFaceCache::Store(const FontFaceKey& key, FT_Face face)
{
    // A new key gets a null slot here and CloseFace ignores null, so first stores and replacements
    // share one path. Storing the face already held must not close it, hence the comparison.
    FT_Face& slot = m_Faces[key];
    if (slot != face)
        CloseFace(slot);
    slot = face;
}

FT_Face FontFaceCache::Find(const FontFaceKey& key) const
{
    const auto at = m_Faces.find(key);
    return at == m_Faces.end() ? nullptr : at->second;
}

void FontFaceCache::LoadFontData(Font& font)
{
    const std::vector<uint8_t>& data = font.GetFontData();
    if (data.empty())
        return;
    FT_Face face = OpenMemoryFace(data);
    if (face == nullptr)
        return;
    const std::string family = face->family_name != nullptr ? face->family_name : kUnreadableFontName;
    std::vector<std::string>& names = font.GetFontNamesForWrite();
    if (names.empty() || names.front() != family)
        names.insert(names.begin(), family);
    // Bold data, for example, is held under (family, 1) and again under (family, 0). The second
    // entry needs an FT_Face of its own because Clear closes each entry separately; a shared one
    // would be closed twice.
    const uint32_t style = FontStyleFromFreeTypeStyle(uint64_t(face->style_flags));
    Store(FontFaceKey(family, style), face);
    // The data also serves plain requests for its family.
    if (style != 0)
        if (FT_Face plain = OpenMemoryFace(data))
            Store(FontFaceKey(family, 0), plain);
}

FT_Face FontFaceCache::GetFace(const FontFaceKey& key, std::span<const PPtr<Font>> fallbackFonts)
{
    Trace(FontFaceSearchStep::OwnCache, key);
    const auto held = m_Faces.find(key);
    // A key held with a null face ends the search too: neither the fallback fonts nor the platform
    // map are asked for it again.
    if (held != m_Faces.end())
        return held->second;
    for (const PPtr<Font>& reference : fallbackFonts)
    {
        FontFaceCache* fallback = CacheOf(reference);
        if (fallback == nullptr || fallback == this)
            continue;
        Trace(FontFaceSearchStep::FallbackFont, key);
        const auto there = fallback->m_Faces.find(key);
        if (there != fallback->m_Faces.end())
            return there->second;
    }
    Trace(FontFaceSearchStep::PlatformMap, key);
    // A key the platform map does not know leaves no entry behind, unlike a file that fails to
    // open, so a later request searches again.
    const OSFontLocation* location = FindOSFont(key);
    if (location == nullptr)
        return nullptr;
    FT_Face face = nullptr;
    if (s_Library == nullptr ||
        FT_New_Face(s_Library, location->path.c_str(), FT_Long(location->faceIndex), &face) != 0)
        face = nullptr;
    else
        ++s_OpenFaces;
    // A file that failed stays null under its key and is not opened again.
    Store(key, face);
    return face;
}

FT_Face FontFaceCache::GetFaceWithCharacter(const FontFaceKey& key, std::span<const PPtr<Font>> fallbackFonts,
                                            uint32_t character)
{
    FT_Face face = GetFace(key, fallbackFonts);
    if (FaceHasCharacter(face, character))
        return face;
    if (key.style == 0)
        return nullptr;
    // A plain face may thus answer a bold or italic request. RenderGlyphBitmap compares the face's
    // own flags with the style and makes up the difference with its matrix.
    face = GetFace(FontFaceKey(key.family, 0), fallbackFonts);
    return FaceHasCharacter(face, character) ? face : nullptr;
}

FT_Face FontFaceCache::FindFaceForCharacter(std::span<const std::string> names,
                                            std::span<const PPtr<Font>> fallbackFonts, uint32_t style,
                                            uint32_t character)
{
    for (const std::string& name : names)
    {
        if (FT_Face face = GetFaceWithCharacter(FontFaceKey(name, style), fallbackFonts, character))
            return face;
        if (FT_Face face = GetFaceWithCharacter(SplitStyleWords(name, style), fallbackFonts, character))
            return face;
    }
    for (const char* name : GetOSFallbackFontNames())
        if (FT_Face face = GetFaceWithCharacter(FontFaceKey(name, style), fallbackFonts, character))
            return face;
    return nullptr;
}

// --- Rendering ---

int32_t GetFreeTypeLoadFlags(int renderingMode)
{
    switch (renderingMode)
    {
        case 0: return FT_LOAD_NO_HINTING;
        case 1: return FT_LOAD_DEFAULT;
        case 2: return FT_LOAD_TARGET_MONO;
        case 3: return FT_LOAD_NO_HINTING;
        default: LogError(kUnknownRenderingMode); return FT_LOAD_NO_HINTING;
    }
}

bool RenderGlyphBitmap(Font& font, uint32_t character, int size, uint32_t style, RenderedGlyph& outGlyph)
{
    if (size == 0)
        size = font.GetFontSize();
    FT_Face face = font.GetFaceCache().FindFaceForCharacter(font.GetFontNames(), font.GetFallbackFonts(), style,
                                                            character);
    if (face == nullptr)
    {
        // The second search keeps the font's own names but uses the built-in font's cache and
        // fallbacks, so platform faces opened by it are owned by the built-in font.
        Font* builtin = FindBuiltinResource<Font>("Arial.ttf");
        if (builtin == nullptr)
            return false;
        FontFaceKey none;
        Trace(FontFaceSearchStep::BuiltinFont, none);
        face = builtin->GetFaceCache().FindFaceForCharacter(font.GetFontNames(), builtin->GetFallbackFonts(), style,
                                                            character);
        if (face == nullptr)
            return false;
    }

    // Synthetic bold widens by 1.25, synthetic italic slants by 0.25. Set on
    // every call: a face serves requests of several styles.
    const bool faceBold = (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    const bool faceItalic = (face->style_flags & FT_STYLE_FLAG_ITALIC) != 0;
    FT_Matrix matrix;
    // The entries are 16.16 fixed point: 0x10000 is 1, 0x14000 is 1.25 and 0x4000 is 0.25. A style
    // is synthesised only when the face lacks it, so a bold face serving a bold request is not
    // widened a second time.
    matrix.xx = (style & kFontStyleBold) && !faceBold ? 0x14000 : 0x10000;
    matrix.xy = (style & kFontStyleItalic) && !faceItalic ? 0x4000 : 0;
    matrix.yx = 0;
    matrix.yy = 0x10000;
    FT_Set_Transform(face, &matrix, nullptr);

    // Sizes are pixels: 64ths of a point at 72 dots per inch.
    const FT_F26Dot6 height = FT_F26Dot6(float(size) * 64.0f);
    // Width 0 means the same as the height. Size 16 gives 16 * 64 = 1024, which at 72 dots per
    // inch comes to 16 pixels.
    if (FT_Set_Char_Size(face, 0, height, 72, 72) != 0)
        return false;
    const FT_UInt glyphIndex = FT_Get_Char_Index(face, FT_ULong(character));
    if (glyphIndex == 0)
        return false;
    const int32_t loadFlags = GetFreeTypeLoadFlags(font.GetFontRenderingMode());
    if (FT_Load_Glyph(face, glyphIndex, loadFlags) != 0)
        return false;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP)
    {
        if (LoadedGlyphTooLarge(slot))
            return false;
        // The load flags carry the render mode in bits 16 to 19. FT_LOAD_TARGET_MONO gives 2, the
        // monochrome mode; the other flags in use leave 0, the normal grey mode.
        if (FT_Render_Glyph(slot, FT_Render_Mode((loadFlags >> 16) & 15)) != 0)
            return false;
    }

    const FT_Bitmap* bitmap = &slot->bitmap;
    if (bitmap->pixel_mode != FT_PIXEL_MODE_GRAY)
    {
        if (!s_ConvertedBitmapMade)
        {
            FT_Bitmap_New(&s_ConvertedBitmap);
            s_ConvertedBitmapMade = true;
        }
        // The 4 pads each row to a multiple of four bytes: a row of 5 texels takes 8, so readers
        // have to step by pitch, not width.
        if (FT_Bitmap_Convert(s_Library, bitmap, &s_ConvertedBitmap, 4) != 0)
            return false;
        bitmap = &s_ConvertedBitmap;
        // The conversion writes one byte per texel, holding a level rather than coverage.
        // Monochrome has 2 levels, so 1 becomes 255; with 4 levels the scale is 85 and level 2
        // becomes 170. With 256 levels the bytes already span the full range, and a single level
        // would divide by zero.
        const int levels = int(s_ConvertedBitmap.num_grays);
        const int64_t bytes = int64_t(s_ConvertedBitmap.rows) * int64_t(s_ConvertedBitmap.pitch);
        if (levels >= 2 && levels != 256 && bytes > 0 && s_ConvertedBitmap.buffer != nullptr)
        {
            // A damaged font can hand back levels above its own count: they
            // are full coverage, not a wrapped byte.
            const float scale = 255.0f / float(levels - 1);
            for (int64_t i = 0; i < bytes; ++i)
                s_ConvertedBitmap.buffer[i] = uint8_t(std::min(255.0f, float(s_ConvertedBitmap.buffer[i]) * scale));
        }
    }

    // The sizes come from the font's data: bound them before anyone copies.
    const int64_t width = int64_t(bitmap->width);
    const int64_t rows = int64_t(bitmap->rows);
    const int64_t pitch = int64_t(bitmap->pitch);
    if (width > kMaxGlyphSide || rows > kMaxGlyphSide)
        return false;
    // A glyph without texels may have no buffer and skips this check. For the others, pitch <
    // width also turns away a negative pitch, FreeType's sign for rows stored bottom-up.
    if (width * rows != 0 && (pitch < width || pitch > 4 * int64_t(kMaxGlyphSide) || bitmap->buffer == nullptr))
        return false;

    outGlyph.width = int(width);
    outGlyph.height = int(rows);
    outGlyph.pitch = int(pitch);
    // bitmap_top counts upwards from the baseline. With top 12, ascent 14 and 10 rows, the
    // rectangle starts at y = -2 and its height of -10 takes it down to -12.
    outGlyph.vert = Rectf(float(slot->bitmap_left), float(slot->bitmap_top) - font.GetAscent(), float(width),
                          -float(rows));
    // The advance is in 64ths of a pixel: 672 is 10.5 and rounds to 11, while 650 is about 10.16
    // and rounds to 10.
    outGlyph.advance = float(std::floor(double(slot->advance.x) / 64.0 + 0.5));
    outGlyph.pixels = width * rows != 0 ? bitmap->buffer : nullptr;
    return true;
}

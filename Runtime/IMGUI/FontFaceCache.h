#pragma once
// Font faces over FreeType: the one library of the process, the faces a
// dynamic font has loaded (from its own font data and from platform font
// files opened on its behalf), the search for a face that has a character,
// and the rendering of one glyph into an 8-bit bitmap with the metrics the
// texture packer needs. Main thread only; nothing here is locked.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/IMGUI/FontFaceKey.h"
#include "Runtime/Math/Rect.h"

// FreeType's handle types, so that this header needs none of its headers.
struct FT_LibraryRec_;
struct FT_FaceRec_;
class Font;

// --- The library ---

/// FT_Init_FreeType; logs "Could not initialize FreeType" on failure. The
/// initialised flag is set either way.
void InitializeFreeTypeLibrary();
/// Releases the converted-bitmap buffer and the library.
void CleanupFreeTypeLibrary();
/// Null before start-up or after a failed one.
FT_LibraryRec_* GetFreeTypeLibrary();
/// Faces the caches opened and have not closed (the library's shutdown
/// closes the rest).
size_t GetOpenFontFaceCount();

/// Where a face search looked, in order, for tests and diagnostics.
enum class FontFaceSearchStep
{
    OwnCache,      // the font's own loaded faces (its data and what it opened)
    FallbackFont,  // a fallback font's loaded faces
    PlatformMap,   // the platform font map
    BuiltinFont,   // the search starts again in the built-in font's faces
};
using FontFaceSearchTrace = void (*)(FontFaceSearchStep step, const FontFaceKey& key, void* user);
/// Called for each lookup of a key; null (the default) stops the calls.
void SetFontFaceSearchTrace(FontFaceSearchTrace trace, void* user);

/// The faces of one font, by (family, style). Owns every face in it; a key
/// may hold null when opening its file failed, so that it is not retried.
class FontFaceCache
{
public:
    FontFaceCache();
    ~FontFaceCache();
    FontFaceCache(const FontFaceCache&) = delete;
    FontFaceCache& operator=(const FontFaceCache&) = delete;

    /// Opens the faces of the font's "m_FontData" and may put the data's
    /// family name in front of its names. Faces already held under the same
    /// keys are closed first.
    void LoadFontData(Font& font);

    /// The face of key: held here, else held by a fallback font (nothing is
    /// opened for it), else opened from the platform font map into this
    /// cache. Null when none.
    FT_FaceRec_* GetFace(const FontFaceKey& key, std::span<const PPtr<Font>> fallbackFonts);
    /// GetFace, if that face has the character; else the same for the
    /// family's plain style.
    FT_FaceRec_* GetFaceWithCharacter(const FontFaceKey& key, std::span<const PPtr<Font>> fallbackFonts,
                                      uint32_t character);
    /// Each name as given and with " Bold"/" Italic" moved into the style,
    /// then the platform's fallback names.
    FT_FaceRec_* FindFaceForCharacter(std::span<const std::string> names, std::span<const PPtr<Font>> fallbackFonts,
                                      uint32_t style, uint32_t character);

    /// The face held under key without any search; null when none.
    FT_FaceRec_* Find(const FontFaceKey& key) const;
    bool Contains(const FontFaceKey& key) const { return m_Faces.count(key) != 0; }
    size_t Size() const { return m_Faces.size(); }
    /// Closes every face. Memory faces read the font's data in place, so
    /// this must run before that data changes.
    void Clear();

private:
    /// Stores face under key, closing a different face held there.
    void Store(const FontFaceKey& key, FT_FaceRec_* face);

    std::map<FontFaceKey, FT_FaceRec_*> m_Faces;
};

/// FreeType load flags of a rendering mode: 0 and 3 unhinted, 1 default, 2
/// monochrome; another mode logs "Unknown font rendering mode." and loads
/// unhinted.
int32_t GetFreeTypeLoadFlags(int renderingMode);

/// Characters below 32 (tab, newline, ...) are never rendered.
inline bool IsRenderableCharacter(uint32_t character)
{
    return character > 31;
}

/// One rendered glyph. pixels belong to FreeType (or the converted bitmap)
/// and stay valid until the next rendering.
struct RenderedGlyph
{
    const uint8_t* pixels = nullptr;  // null when the glyph has no texels
    int width = 0;                    // texels
    int height = 0;
    int pitch = 0;      // bytes from one row to the next, at least width
    Rectf vert;         // (left, top - ascent, width, -height) in pixels
    float advance = 0;  // rounded to whole pixels
};

/// The largest glyph side RenderGlyphBitmap hands out: no glyph can be
/// larger than the texture that takes it.
inline constexpr int kMaxGlyphSide = 4096;

/// Renders the glyph of character at size (0: the font's) and style through
/// the font's faces, or the built-in font's when none of them has it. False,
/// with outGlyph untouched, when no face or glyph was found or FreeType
/// failed; true with null pixels for a glyph without texels (a space).
bool RenderGlyphBitmap(Font& font, uint32_t character, int size, uint32_t style, RenderedGlyph& outGlyph);

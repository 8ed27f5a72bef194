#pragma once
// The platform's font files: which files there are, which family and style
// each face holds, and the map from (family, style) to (file, face index)
// that the face search asks when a family is not served by a font's own
// data. Well-known platform files answer from a preset table instead of
// being opened. Main thread only.
//
// On Linux the font folders are platform data (the system font folders by
// default); they are listed recursively, every file in byte order of its
// full path.
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Runtime/IMGUI/FontFaceKey.h"

/// Where a face lives.
struct OSFontLocation
{
    std::string path;
    int32_t faceIndex = 0;

    friend bool operator==(const OSFontLocation& a, const OSFontLocation& b)
    {
        return a.faceIndex == b.faceIndex && a.path == b.path;
    }
};

using OSFontMap = std::map<FontFaceKey, OSFontLocation>;

/// One row of the preset table. A row whose values this platform does not
/// know has a null family: its files are read through FreeType.
struct PresetFontInfo
{
    const char* key;        // file base name, compared byte-wise and case-sensitively
    const char* family;     // null: not known here
    const char* styleName;
    uint32_t styleFlags;    // FreeType style flags: 1 italic, 2 bold
    uint32_t faceFlags;     // FreeType face flags; bit 0 scalable
};

/// What a face of a font file says about itself.
struct FontFileInfo
{
    std::string family;
    std::string styleName;
    uint32_t styleFlags = 0;  // FreeType: 1 italic, 2 bold
    uint64_t faceFlags = 0;   // FreeType: bit 0 scalable
};

/// FreeType's scalable face flag.
inline constexpr uint64_t kFontFaceFlagScalable = 1;

// --- Folders and files ---

/// The platform's font folders (platform data; the system folders by
/// default). Each listing starts again from this list.
void SetPlatformFontFolders(std::vector<std::string> folders);
const std::vector<std::string>& GetPlatformFontFolders();
/// The default folders of this platform.
std::vector<std::string> GetDefaultPlatformFontFolders();

/// Full paths of the font files below the folders (extensions ttf, ttc, otf
/// and dfont in any ASCII case), in byte order. A folder that cannot be
/// opened is skipped; symbolic links to folders are not followed.
std::vector<std::string> ListOSFontFiles();

/// The family, style and flags of face faceIndex of the file: from the
/// preset row of the file's base name (inOutFaceCount untouched), else read
/// through FreeType (inOutFaceCount = the file's number of faces). False
/// when the face cannot be opened or has no family name.
bool GetFontFileInfo(const std::string& path, int faceIndex, FontFileInfo& outInfo, int& inOutFaceCount);

// --- The preset table ---

/// The row of a base name whose values are known; null otherwise.
const PresetFontInfo* LookupPresetFontInfo(std::string_view baseName);
/// Every key of the table, in table order (117).
std::span<const PresetFontInfo> GetPresetFontTable();

// --- The map ---

/// Builds the map from the listed files (replacing any map).
void BuildOSFontMap();
/// The map, built on first use.
const OSFontMap& GetOSFontMap();
/// The entry of a key, building the map on first use; null when none.
const OSFontLocation* FindOSFont(const FontFaceKey& key);
void DestroyOSFontMap();
bool HasOSFontMap();

// --- Fallback names ---

/// The families tried last for a character no named family has.
std::span<const char* const> GetOSFallbackFontNames();

// --- Class start-up and clean-up ---
void InitOSFontLists();
void CleanupOSFontLists();

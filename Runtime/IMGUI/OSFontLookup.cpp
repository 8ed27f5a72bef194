/*
 * Maps each font family and style found below the platform folders to the file and face index that
 * hold it. The first GetOSFontMap or FindOSFont call runs BuildOSFontMap, which lists the files,
 * asks GetFontFileInfo about their faces and keeps one location per key. GetFontFileInfo answers
 * from the preset table when the base name has a filled row and opens the file with FreeType
 * otherwise. The folder list and the sorted preset index live in one object made on demand, the
 * map in another, and each is dropped separately. A built map ignores later folder changes until
 * it is rebuilt or destroyed.
 */
#include "Runtime/IMGUI/OSFontLookup.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>

#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/IMGUI/FontFaceCache.h"

namespace
{
// The platform's well-known font files, keyed by base name. This platform
// knows the values of some rows only; the other files, were they present,
// are read through FreeType.
constexpr PresetFontInfo kPresetFontRows[] = {
    {"AppleColorEmoji", nullptr, nullptr, 0, 0},
    {"AppleGothic", "AppleGothic", "Regular", 0, 57},
    {"Arial", "Arial", "Regular", 0, 89},
    {"ArialBold", "Arial", "Bold", 2, 89},
    {"ArialBoldItalic", "Arial", "Bold Italic", 3, 89},
    {"ArialHB", nullptr, nullptr, 0, 0},
    {"ArialHBBold", nullptr, nullptr, 0, 0},
    {"ArialItalic", "Arial", "Italic", 1, 89},
    {"ArialRoundedMTBold", nullptr, nullptr, 0, 0},
    {"BanglaSangamMN", nullptr, nullptr, 0, 0},
    {"CourierNew", "Courier New", "Regular", 0, 31},
    {"CourierNewBold", "Courier New", "Bold", 2, 29},
    {"CourierNewBoldItalic", "Courier New", "Bold Italic", 3, 29},
    {"CourierNewItalic", "Courier New", "Italic", 1, 29},
    {"DB_LCD_Temp-Black", nullptr, nullptr, 0, 0},
    {"DevanagariSangamMN", nullptr, nullptr, 0, 0},
    {"Fallback", ".PhoneFallback", "Regular", 0, 25},
    {"GeezaPro", nullptr, nullptr, 0, 0},
    {"GeezaProBold", "Geeza Pro", "Bold", 0, 25},
    {"Georgia", nullptr, nullptr, 0, 0},
    {"GeorgiaBold", nullptr, nullptr, 0, 0},
    {"GeorgiaBoldItalic", nullptr, nullptr, 0, 0},
    {"GeorgiaItalic", nullptr, nullptr, 0, 0},
    {"GujaratiSangamMN", nullptr, nullptr, 0, 0},
    {"GurmukhiMN", nullptr, nullptr, 0, 0},
    {"HKGPW3UI", nullptr, nullptr, 0, 0},
    {"HiraginoKakuGothicProNW3", "Hiragino Kaku Gothic ProN", "W3", 0, 57},
    {"HiraginoKakuGothicProNW6", "Hiragino Kaku Gothic ProN", "W6", 2, 57},
    {"Kailasa", "Kailasa", "Bold", 0, 89},
    {"KannadaSangamMN", nullptr, nullptr, 0, 0},
    {"LastResort", ".LastResort", "Regular", 0, 25},
    {"LockClock", nullptr, nullptr, 0, 0},
    {"MalayalamSangamMN", nullptr, nullptr, 0, 0},
    {"OriyaSangamMN", nullptr, nullptr, 0, 0},
    {"PhoneKeyCaps", ".PhoneKeyCaps", "Regular", 2, 89},
    {"PhoneKeyCapsTwo", ".PhoneKeyCapsTwo", "Regular", 2, 89},
    {"PhonepadTwo", nullptr, nullptr, 0, 0},
    {"STHeiti-Light", "Heiti TC", "Light", 0, 27},
    {"STHeiti-Medium", "Heiti TC", "Medium", 2, 25},
    {"SinhalaSangamMN", nullptr, nullptr, 0, 0},
    {"TamilSangamMN", nullptr, nullptr, 0, 0},
    {"TeluguSangamMN", nullptr, nullptr, 0, 0},
    {"Thonburi", nullptr, nullptr, 0, 0},
    {"ThonburiBold", nullptr, nullptr, 0, 0},
    {"TimesNewRoman", nullptr, nullptr, 0, 0},
    {"TimesNewRomanBold", nullptr, nullptr, 0, 0},
    {"TimesNewRomanBoldItalic", nullptr, nullptr, 0, 0},
    {"TimesNewRomanItalic", nullptr, nullptr, 0, 0},
    {"TrebuchetMS", nullptr, nullptr, 0, 0},
    {"TrebuchetMSBold", nullptr, nullptr, 0, 0},
    {"TrebuchetMSBoldItalic", nullptr, nullptr, 0, 0},
    {"TrebuchetMSItalic", nullptr, nullptr, 0, 0},
    {"Verdana", nullptr, nullptr, 0, 0},
    {"VerdanaBold", nullptr, nullptr, 0, 0},
    {"VerdanaBoldItalic", nullptr, nullptr, 0, 0},
    {"VerdanaItalic", nullptr, nullptr, 0, 0},
    {"Zapfino", "Zapfino", "Regular", 1, 25},
    {"_H_AmericanTypewriter", nullptr, nullptr, 0, 0},
    {"_H_Baskerville", nullptr, nullptr, 0, 0},
    {"_H_ChalkboardSE", nullptr, nullptr, 0, 0},
    {"_H_Cochin", "Cochin", "Regular", 0, 91},
    {"_H_Courier", nullptr, nullptr, 0, 0},
    {"_H_Futura", nullptr, nullptr, 0, 0},
    {"_H_Helvetica", nullptr, nullptr, 0, 0},
    {"_H_HelveticaNeue", nullptr, nullptr, 0, 0},
    {"_H_HelveticaNeueExtras", nullptr, nullptr, 0, 0},
    {"_H_MarkerFeltThin", nullptr, nullptr, 0, 0},
    {"_H_MarkerFeltWide", "Marker Felt", "Wide", 2, 89},
    {"_H_Noteworthy", nullptr, nullptr, 0, 0},
    {"_H_Palatino", nullptr, nullptr, 0, 0},
    {"_H_SnellRoundhand", nullptr, nullptr, 0, 0},
    {"_H__PO_Bodoni-Ornaments", nullptr, nullptr, 0, 0},
    {"_H__PO_Bodoni72-Book-SmallCaps", nullptr, nullptr, 0, 0},
    {"_H__PO_Bodoni72-OldStyle", nullptr, nullptr, 0, 0},
    {"_H__PO_Bodoni72", nullptr, nullptr, 0, 0},
    {"_H__PO_BradleyHand-Bold", "Bradley Hand", "Bold", 0, 25},
    {"_H__PO_Didot", nullptr, nullptr, 0, 0},
    {"_H__PO_GillSans", nullptr, nullptr, 0, 0},
    {"_H__PO_HoeflerText", nullptr, nullptr, 0, 0},
    {"_H__PO_Optima", nullptr, nullptr, 0, 0},
    {"_H__PO_PartyLET", nullptr, nullptr, 0, 0},
    {"_H__PO_ZapfDingbats", nullptr, nullptr, 0, 0},
    {"_PO_AcademyEngraved", nullptr, nullptr, 0, 0},
    {"_PO_Chalkduster", nullptr, nullptr, 0, 0},
    {"_PO_Copperplate", nullptr, nullptr, 0, 0},
    {"_PO_HiraginoMinchoProNW3", nullptr, nullptr, 0, 0},
    {"_PO_HiraginoMinchoProNW6", nullptr, nullptr, 0, 0},
    {"_PO_Papyrus", nullptr, nullptr, 0, 0},
    {"AcademyEngraved", nullptr, nullptr, 0, 0},
    {"Chalkduster", nullptr, nullptr, 0, 0},
    {"Copperplate", nullptr, nullptr, 0, 0},
    {"EuphemiaCAS", nullptr, nullptr, 0, 0},
    {"HiraginoMinchoProNW3", nullptr, nullptr, 0, 0},
    {"HiraginoMinchoProNW6", nullptr, nullptr, 0, 0},
    {"Papyrus", nullptr, nullptr, 0, 0},
    {"STFangsongCore", nullptr, nullptr, 0, 0},
    {"STKaitiCore", nullptr, nullptr, 0, 0},
    {"STSongCore", nullptr, nullptr, 0, 0},
    {"_H_Bodoni-Ornaments", nullptr, nullptr, 0, 0},
    {"_H_Bodoni72-Book-SmallCaps", nullptr, nullptr, 0, 0},
    {"_H_Bodoni72-OldStyle", nullptr, nullptr, 0, 0},
    {"_H_Bodoni72", nullptr, nullptr, 0, 0},
    {"_H_BradleyHand-Bold", "Bradley Hand", "Bold", 0, 25},
    {"_H_Didot", nullptr, nullptr, 0, 0},
    {"_H_GillSans", nullptr, nullptr, 0, 0},
    {"_H_HoeflerText", nullptr, nullptr, 0, 0},
    {"_H_Marion", nullptr, nullptr, 0, 0},
    {"_H_Optima", nullptr, nullptr, 0, 0},
    {"_H_PartyLET", nullptr, nullptr, 0, 0},
    {"_H_ZapfDingbats", nullptr, nullptr, 0, 0},
    {"AppleColorEmoji@2x", nullptr, nullptr, 0, 0},
    {"AppleSDGothicNeoBold", "Apple SD Gothic Neo", "Bold", 0, 57},
    {"AppleSDGothicNeoMedium", nullptr, nullptr, 0, 0},
    {"Symbol", "Symbol", "Regular", 0, 27},
    {"_H_Avenir", nullptr, nullptr, 0, 0},
    {"_H_AvenirNext", "Avenir Next", "Bold", 2, 89},
    {"_H_AvenirNextCondensed", nullptr, nullptr, 0, 0},
};
// A row added or removed must change this count too. Row order matters only to callers of
// GetPresetFontTable, since the lookup sorts its own pointers. A row with a family also needs a
// style name, because GetFontFileInfo copies both into strings.
static_assert(std::size(kPresetFontRows) == 117, "one row per preset key");

// Tried in order for a character that no named family has; the last two
// are the families a Debian system ships.
constexpr const char* kFallbackFontNames[] = {
    "Arial",   "Arial Unicode MS", "Microsoft Sans Serif", "Microsoft YaHei", "Gulim",           "MS Gothic",
    "Hiragino Kaku Gothic ProN", "Heiti TC", "AppleGothic", ".LastResort", "LastResort", "Liberation Sans",
    "DejaVu Sans",
};

// Indexed by the key's style bits, where 1 is bold and 2 is italic. FreeType's flags are the other
// way round (1 italic, 2 bold), so they must be converted before they index this array.
constexpr const char* kStyleNames[] = {"Regular", "Bold", "Italic", "Bold Italic"};

// Deeper trees than this are not font folders (and a loop through a bind
// mount ends here).
constexpr int kMaxFolderDepth = 16;

// State that CleanupOSFontLists drops as a whole: folders set by a caller are lost with it, and
// the next use starts again from the defaults.
struct OSFontLists
{
    std::vector<std::string> platformFolders = GetDefaultPlatformFontFolders();
    std::vector<std::string> folders;  // the working list of a listing
    std::vector<const PresetFontInfo*> presetByKey;  // sorted by key; filled on first lookup
};

// A null pointer means "not made yet" for both, and the accessors below create the object on
// demand.
std::unique_ptr<OSFontLists> s_Lists;
std::unique_ptr<OSFontMap> s_Map;

OSFontLists& Lists()
{
    // Start-up makes the lists; code that runs without it (tools, tests of
    // one function) gets them on first use.
    if (!s_Lists)
        s_Lists = std::make_unique<OSFontLists>();
    return *s_Lists;
}

// Looks at the text after the last dot of the file name only, so "Arial.TTF" passes, "a.ttf.bak"
// does not, and a dot in a folder name is never taken for an extension.
bool IsFontFileExtension(std::string_view path)
{
    const size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    std::string extension(name.substr(dot + 1));
    // Lowercasing by hand touches ASCII letters only and does not depend on the process locale.
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return extension == "ttf" || extension == "ttc" || extension == "otf" || extension == "dfont";
}

// Strips the folders and the last extension: "/usr/share/fonts/ArialBold.ttf" gives "ArialBold".
// The result is a view into the argument, so it must not outlive that string.
std::string_view BaseName(std::string_view path)
{
    const size_t slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

bool IsRealDirectory(const std::string& path)
{
    // lstat reports on a link itself, so a link to a folder is not a directory here and is not
    // descended into. With stat, linked folders would be walked as well.
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Appends the font files of one folder and its subfolders to outFiles, without clearing what is
// already there. Each entry is used as a path as it stands, both for the directory test and for
// the recursion.
void CollectFontFiles(const std::string& folder, int depth, std::vector<std::string>& outFiles)
{
    std::set<std::string> entries;
    if (!ListDirectory(folder, entries))
        return;  // a folder that cannot be opened is skipped
    for (const std::string& entry : entries)
    {
        if (IsRealDirectory(entry))
        {
            // The top folder has depth 0, so folders down to depth 16 are read and anything deeper
            // is left out without an error.
            if (depth < kMaxFolderDepth)
                CollectFontFiles(entry, depth + 1, outFiles);
        }
        else if (IsFontFileExtension(entry))
            outFiles.push_back(entry);
    }
}
}  // namespace

// --- Folders and files ---

std::vector<std::string> GetDefaultPlatformFontFolders()
{
    return {"/usr/share/fonts", "/usr/local/share/fonts"};
}

void SetPlatformFontFolders(std::vector<std::string> folders)
{
    // Only the list changes here. A map that already exists keeps its old entries until
    // BuildOSFontMap or DestroyOSFontMap is called.
    Lists().platformFolders = std::move(folders);
}

const std::vector<std::string>& GetPlatformFontFolders()
{
    // The reference points into the shared lists object, so it dangles after CleanupOSFontLists.
    return Lists().platformFolders;
}

std::vector<std::string> ListOSFontFiles()
{
    OSFontLists& lists = Lists();
    lists.folders = lists.platformFolders;
    std::vector<std::string> files;
    for (const std::string& folder : lists.folders)
        CollectFontFiles(folder, 0, files);
    // The walk alone does not give byte order: it visits folder "/f/a" before the file "/f/a.ttf",
    // yet "/f/a.ttf" sorts before "/f/a/x.ttf" because '.' is less than '/'. The order matters, as
    // it decides which face reaches the map first.
    std::sort(files.begin(), files.end());
    // Folders that overlap or are listed twice yield the same path more than once; after the sort
    // such copies are neighbours and collapse to one.
    files.erase(std::unique(files.begin(), files.end()), files.end());
    return files;
}

bool GetFontFileInfo(const std::string& path, int faceIndex, FontFileInfo& outInfo, int& inOutFaceCount)
{
    // Only the base name is compared, so the file is not opened and faceIndex plays no part: each
    // index of a preset file gets the same answer. The untouched inOutFaceCount is how
    // BuildOSFontMap notices this case.
    if (const PresetFontInfo* preset = LookupPresetFontInfo(BaseName(path)))
    {
        outInfo.family = preset->family;
        outInfo.styleName = preset->styleName;
        outInfo.styleFlags = preset->styleFlags;
        outInfo.faceFlags = preset->faceFlags;
        return true;
    }
    FT_Library library = GetFreeTypeLibrary();
    if (library == nullptr)
        return false;
    FT_Face face = nullptr;
    if (FT_New_Face(library, path.c_str(), FT_Long(faceIndex), &face) != 0 || face == nullptr)
        return false;
    // Set before the family check, so the count is written even when the face has no family name
    // and the call returns false.
    inOutFaceCount = int(std::clamp<FT_Long>(face->num_faces, 0, 0x7fffffff));
    const bool found = face->family_name != nullptr;
    if (found)
    {
        // The names belong to the face, so they are copied into strings before FT_Done_Face frees
        // it.
        outInfo.family = face->family_name;
        outInfo.styleName = face->style_name != nullptr ? face->style_name : "";
        // The upper bits of the style flags number named instances.
        outInfo.styleFlags = uint32_t(face->style_flags & 3);
        outInfo.faceFlags = uint64_t(face->face_flags);
    }
    FT_Done_Face(face);
    return found;
}

// --- The preset table ---

std::span<const PresetFontInfo> GetPresetFontTable()
{
    return kPresetFontRows;
}

const PresetFontInfo* LookupPresetFontInfo(std::string_view baseName)
{
    // The index is built once and holds pointers into the constant table, which stay valid for the
    // whole run. After a cleanup it is empty and gets filled again.
    std::vector<const PresetFontInfo*>& byKey = Lists().presetByKey;
    if (byKey.empty())
    {
        for (const PresetFontInfo& row : kPresetFontRows)
            byKey.push_back(&row);
        std::sort(byKey.begin(), byKey.end(), [](const PresetFontInfo* a, const PresetFontInfo* b) {
            return std::strcmp(a->key, b->key) < 0;
        });
    }
    // The binary search relies on both comparisons agreeing: strcmp and string_view each order
    // characters as unsigned bytes.
    const auto at = std::lower_bound(byKey.begin(), byKey.end(), baseName,
                                     [](const PresetFontInfo* row, std::string_view key) { return std::string_view(row->key) < key; });
    // A key whose row has no family counts as not found, which sends the caller to FreeType.
    // "Verdana" is in the table but gives null, while "Arial" gives its row.
    if (at == byKey.end() || std::string_view((*at)->key) != baseName || (*at)->family == nullptr)
        return nullptr;
    return *at;
}

// --- The map ---

void BuildOSFontMap()
{
    // The new map is filled on the side and installed at the end, so the old one stays in place
    // while files are being read.
    auto map = std::make_unique<OSFontMap>();
    for (const std::string& file : ListOSFontFiles())
    {
        // Starts at 1 so that face 0 is tried; the first successful answer then sets the real
        // number. A collection of three faces sets 3 and the loop goes on to faces 1 and 2. A
        // preset file leaves faces at 0, so count becomes 0 and the loop stops after face 0.
        int count = 1;
        for (int j = 0; j < count; ++j)
        {
            FontFileInfo info;
            int faces = j;  // a preset answer leaves it: the file gives face 0 only
            if (!GetFontFileInfo(file, j, info, faces))
                continue;
            count = faces;
            // Bitmap-only faces are left out. The test comes after count is updated, so the
            // remaining faces of the same file are still visited. The filled preset rows all have
            // bit 0 set and pass.
            if ((info.faceFlags & kFontFaceFlagScalable) == 0)
                continue;
            FontFaceKey key(info.family, FontStyleFromFreeTypeStyle(info.styleFlags));
            OSFontLocation location{file, j};
            // emplace receives copies, so location is still intact for the comparison and the
            // possible move below. When several later faces carry the matching style name, each
            // replaces the one before it.
            const auto [at, inserted] = map->emplace(key, location);
            // Of two faces claiming one key, the one whose style name is the
            // key's own ("Bold" for bold) wins; otherwise the first stays.
            if (!inserted && !(at->second == location) && info.styleName == kStyleNames[key.style & 3])
                at->second = std::move(location);
        }
    }
    // Replacing the map frees the previous one, and with it any reference from GetOSFontMap or
    // pointer from FindOSFont that a caller still holds.
    s_Map = std::move(map);
}

const OSFontMap& GetOSFontMap()
{
    if (!s_Map)
        BuildOSFontMap();
    return *s_Map;
}

// The pointer leads into the map's own entry, so it holds until the map is rebuilt or destroyed;
// copy the location to keep it longer. The first call may be slow, as it can list folders and open
// font files.
const OSFontLocation* FindOSFont(const FontFaceKey& key)
{
    const OSFontMap& map = GetOSFontMap();
    const auto at = map.find(key);
    return at == map.end() ? nullptr : &at->second;
}

void DestroyOSFontMap()
{
    // The folder list and the preset index are kept, so the next lookup builds a fresh map from
    // the current folders.
    s_Map.reset();
}

bool HasOSFontMap()
{
    // Tests the pointer directly, because going through GetOSFontMap would build the map.
    return s_Map != nullptr;
}

// --- Fallback names ---

std::span<const char* const> GetOSFallbackFontNames()
{
    return kFallbackFontNames;
}

// --- Class start-up and clean-up ---

void InitOSFontLists()
{
    // Calling this again, or after a first use has already made the lists, changes nothing, so
    // folders set earlier survive. The map is not built here.
    if (!s_Lists)
        s_Lists = std::make_unique<OSFontLists>();
}

void CleanupOSFontLists()
{
    // Leaves the font map alone; DestroyOSFontMap releases that one.
    s_Lists.reset();
}

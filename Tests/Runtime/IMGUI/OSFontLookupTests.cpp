// The platform font lookup over fixture folders: which files are listed,
// the map against fc-scan's own reading of the same files, the rule between
// two files claiming one key, and the preset table.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Tests/Runtime/IMGUI/DynamicFontTestSupport.h"

namespace
{
using namespace DynamicFontTest;

// Adds nothing to the shared fixture; it gives these tests their own suite name.
class OSFontLookup : public Fixture
{
};

/// fc-scan's (file, family, style name, face index) of the scalable faces
/// below a folder.
std::set<std::tuple<std::string, std::string, std::string, int>> ScanWithFontconfig(const std::string& folder)
{
    // Runs fc-scan as a child process that prints one line per face with the fields split by bars.
    // This gives a reading of the fonts that does not depend on the code under test.
    std::set<std::tuple<std::string, std::string, std::string, int>> faces;
    // The doubled backslash leaves the line break for fc-scan to expand, and the single quotes
    // keep a folder with spaces in one argument.
    const std::string command = std::string(VORNA_FC_SCAN) +
                                " --format '%{file}|%{family[0]}|%{style[0]}|%{index}|%{scalable}\\n' '" + folder +
                                "'";
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    // A fatal assertion cannot be used in a function that returns a value, so the failure is
    // recorded above and the function leaves by hand.
    if (pipe == nullptr)
        return faces;
    char line[4096];
    while (fgets(line, sizeof line, pipe) != nullptr)
    {
        std::stringstream fields(line);
        std::string file, family, style, index, scalable;
        std::getline(fields, file, '|');
        std::getline(fields, family, '|');
        std::getline(fields, style, '|');
        std::getline(fields, index, '|');
        // Reads up to the line break that fgets keeps, so the comparison below sees the bare word.
        std::getline(fields, scalable);
        if (scalable == "True")
            faces.emplace(file, family, style, std::stoi(index));
    }
    // The exit status is checked too, so a scan that fails half-way does not pass as a short list.
    EXPECT_EQ(pclose(pipe), 0);
    return faces;
}

// Matches whole names exactly. Others, such as "Regular" or "Medium", give 0, the plain style.
uint32_t StyleOfName(const std::string& style)
{
    if (style == "Bold")
        return kFontStyleBold;
    if (style == "Italic")
        return kFontStyleItalic;
    if (style == "Bold Italic")
        return kFontStyleBoldAndItalic;
    return 0;
}
}  // namespace

TEST_F(OSFontLookup, TheListingKeepsFontExtensionsInAnyCaseRecursivelyInByteOrder)
{
    UsePlatformFolder("scan");
    const std::string scan = FixturePath("scan");
    // Upper-case A sorts before lower-case b in byte order, and the file in the subfolder comes
    // last. bitmap.ttf is listed because its extension fits, although its face never reaches the
    // map; b.fon is left out.
    EXPECT_EQ(ListOSFontFiles(), (std::vector<std::string>{scan + "/A.TTF", scan + "/bitmap.ttf",
                                                           scan + "/pair.ttc", scan + "/sub/Nested.otf"}));
    // A folder that cannot be opened is skipped, and the map is empty.
    SetPlatformFontFolders({FixturePath("missing"), scan + "/sub"});
    EXPECT_EQ(ListOSFontFiles(), (std::vector<std::string>{scan + "/sub/Nested.otf"}));
    SetPlatformFontFolders({FixturePath("missing")});
    // Drops any map built earlier, so that the next one is read from the folder that does not
    // exist.
    DestroyOSFontMap();
    EXPECT_TRUE(GetOSFontMap().empty());
}

TEST_F(OSFontLookup, TheMapHoldsWhatFcScanReadsOfEveryScalableFace)
{
    UsePlatformFolder("scan");
    const auto scanned = ScanWithFontconfig(FixturePath("scan"));
    // Without this, a scan that found nothing could make the comparison below pass on two empty
    // maps.
    ASSERT_GE(scanned.size(), 4u);  // A.TTF, b.fon, both faces of pair.ttc, Nested.otf
    OSFontMap expected;
    for (const auto& [file, family, style, index] : scanned)
    {
        // The listing leaves out the .fon file.
        if (file.size() >= 4 && file.compare(file.size() - 4, 4, ".fon") == 0)
            continue;
        // The style name is folded into flags because the map is keyed by family and style flags,
        // not by the name itself.
        expected[FontFaceKey(family, StyleOfName(style))] = OSFontLocation{file, index};
    }
    EXPECT_EQ(GetOSFontMap(), expected);
    // The collection gave both faces; the bitmap face named .ttf is absent.
    EXPECT_NE(FindOSFont(FontFaceKey("Pair Two", kFontStyleBold)), nullptr);
    // Faces count from 0, so the second face of the collection has index 1.
    EXPECT_EQ(FindOSFont(FontFaceKey("Pair Two", kFontStyleBold))->faceIndex, 1);
    for (const auto& [key, location] : GetOSFontMap())
        EXPECT_EQ(location.path.find("bitmap"), std::string::npos) << key.family;
}

TEST_F(OSFontLookup, OfTwoFilesClaimingAKeyTheCanonicalStyleNameWinsElseTheFirstStays)
{
    struct Case
    {
        const char* folder;
        const char* winner;
    };
    // Files starting with a_ are listed before those starting with b_. The first row keeps the
    // first file, the second lets a later one replace it, and the third has no canonical name, so
    // the first file stays.
    const Case cases[] = {
        {"conflict_bold_first", "a_bold.ttf"},
        {"conflict_bold_second", "b_bold.ttf"},
        {"conflict_neither", "a_medium.ttf"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.folder);
        UsePlatformFolder(c.folder);
        const OSFontLocation* location = FindOSFont(FontFaceKey("Fixture", kFontStyleBold));
        ASSERT_NE(location, nullptr);
        EXPECT_EQ(location->path, FixturePath(std::string(c.folder) + "/" + c.winner));
        // Both files claim the same key, so the loser must leave no entry behind.
        EXPECT_EQ(GetOSFontMap().size(), 1u);
    }
}

TEST_F(OSFontLookup, APresetFileAnswersFromItsRowAndGivesFaceZeroOnly)
{
    UsePlatformFolder("preset");
    const OSFontMap& map = GetOSFontMap();
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.begin()->first, FontFaceKey("Arial", kFontStyleBold));
    EXPECT_EQ(map.begin()->second, (OSFontLocation{FixturePath("preset/ArialBold.ttf"), 0}));

    FontFileInfo info;
    // An arbitrary start value that shows whether the call writes the face count.
    int faces = 7;
    // The row is found by the file's name, so this path answers without counting the faces.
    ASSERT_TRUE(GetFontFileInfo(FixturePath("preset/ArialBold.ttf"), 0, info, faces));
    EXPECT_EQ(faces, 7);  // left as it was
    EXPECT_EQ(info.family, "Arial");
    EXPECT_EQ(info.styleName, "Bold");
    EXPECT_EQ(info.styleFlags, 2u);
    EXPECT_EQ(info.faceFlags, 89u);
    // The same file under another name is read through FreeType: two faces.
    ASSERT_TRUE(GetFontFileInfo(FixturePath("scan/pair.ttc"), 0, info, faces));
    EXPECT_EQ(faces, 2);
    EXPECT_EQ(info.family, "Pair One");
    // A file that is not a font is reported by the return value.
    EXPECT_FALSE(GetFontFileInfo(FixturePath("data/garbage.bin"), 0, info, faces));
}

TEST_F(OSFontLookup, ThePresetTableAndTheFallbackNames)
{
    // Pins the table's size, so a row lost or added by accident shows up here.
    EXPECT_EQ(GetPresetFontTable().size(), 117u);
    struct Case
    {
        const char* key;
        const char* family;
        const char* style;
        uint32_t styleFlags;
        uint32_t faceFlags;
    };
    // The flags are stored values and do not follow from the style name: Kailasa is "Bold" with
    // style flags 0, and Zapfino is "Regular" with 1. They must not be recomputed from the name.
    const Case known[] = {
        {"Arial", "Arial", "Regular", 0, 89},
        {"CourierNewBold", "Courier New", "Bold", 2, 29},
        {"STHeiti-Medium", "Heiti TC", "Medium", 2, 25},
        {"Kailasa", "Kailasa", "Bold", 0, 89},
        {"Zapfino", "Zapfino", "Regular", 1, 25},
        {"_H__PO_BradleyHand-Bold", "Bradley Hand", "Bold", 0, 25},
        {"_H_Cochin", "Cochin", "Regular", 0, 91},
    };
    for (const Case& c : known)
    {
        SCOPED_TRACE(c.key);
        const PresetFontInfo* row = LookupPresetFontInfo(c.key);
        // Fatal, because the row is dereferenced below.
        ASSERT_NE(row, nullptr);
        EXPECT_STREQ(row->family, c.family);
        EXPECT_STREQ(row->styleName, c.style);
        EXPECT_EQ(row->styleFlags, c.styleFlags);
        EXPECT_EQ(row->faceFlags, c.faceFlags);
    }
    // Keys compare case-sensitively; rows without known values answer
    // through FreeType.
    for (const char* key : {"arial", "Georgia", "_H__PO_Didot", "NotAFont"})
        EXPECT_EQ(LookupPresetFontInfo(key), nullptr) << key;

    // Both calls must return the same container, since one gives the start of the range and the
    // other its end.
    const std::vector<std::string> names(GetOSFallbackFontNames().begin(), GetOSFallbackFontNames().end());
    // The order is part of the check, not just the set of names.
    EXPECT_EQ(names, (std::vector<std::string>{"Arial", "Arial Unicode MS", "Microsoft Sans Serif",
                                               "Microsoft YaHei", "Gulim", "MS Gothic", "Hiragino Kaku Gothic ProN",
                                               "Heiti TC", "AppleGothic", ".LastResort", "LastResort",
                                               "Liberation Sans", "DejaVu Sans"}));
}

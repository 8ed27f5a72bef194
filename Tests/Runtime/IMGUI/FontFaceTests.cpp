// Font faces over FreeType: faces from a font's own data, the order of the
// face search, synthetic bold and italic, load flags and the 8-bit bitmaps
// and metrics of rendered glyphs. FreeType's own rendering of the same face
// is the oracle for the bitmaps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Player/BuiltinResources.h"
#include "Tests/Runtime/IMGUI/DynamicFontTestSupport.h"
#include "Tools/Serialize/SerializedFileWriter.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using namespace DynamicFontTest;

// Copies the glyph row by row, using pitch as the stride and dropping what lies past width, so the
// result is exactly width x height texels and can be compared with an oracle's texels. A glyph of
// height 0 gives an empty vector without touching pixels.
std::vector<uint8_t> Packed(const RenderedGlyph& glyph)
{
    std::vector<uint8_t> texels;
    for (int r = 0; r < glyph.height; ++r)
        for (int c = 0; c < glyph.width; ++c)
            texels.push_back(glyph.pixels[r * glyph.pitch + c]);
    return texels;
}


class FontFaces : public Fixture
{
};

// One key the face search asked for and the place it asked. The family is a copy, so a record
// stays valid after the key passed to the hook is gone.
struct TraceRecord
{
    FontFaceSearchStep step;
    std::string family;
    uint32_t style;
};

// Search hook that appends to the vector given as the user pointer. The cast is unchecked, so
// whatever is passed along with &Record must be a std::vector<TraceRecord>.
void Record(FontFaceSearchStep step, const FontFaceKey& key, void* user)
{
    static_cast<std::vector<TraceRecord>*>(user)->push_back({step, key.family, key.style});
}

// Flattens a trace to text such as "own:Foo/1 fallback:Foo/1 ", with the style as a number. The
// trailing space after the last record is part of the strings the tests expect.
std::string Describe(const std::vector<TraceRecord>& trace)
{
    // Indexed by the integer value of FontFaceSearchStep, so the names must stay in the order of
    // the enumerators; a new step needs an entry here.
    static const char* kSteps[] = {"own", "fallback", "platform", "builtin"};
    std::string text;
    for (const TraceRecord& record : trace)
        text += std::string(kSteps[int(record.step)]) + ":" + record.family + "/" + std::to_string(record.style) + " ";
    return text;
}
}  // namespace

TEST_F(FontFaces, FontDataServesItsFamilyInItsOwnStyleAndPlainAndLeadsTheNames)
{
    // Taken before the font exists, so the later differences count only the faces opened from here
    // on.
    const size_t openBefore = GetOpenFontFaceCount();
    Font* font = NewDynamicFont(ReadBytes(FixturePath("data/FooBold.ttf")), {"Other"}, 16);
    FontFaceCache& cache = font->GetFaceCache();
    FT_FaceRec_* bold = cache.Find(FontFaceKey("Foo", kFontStyleBold));
    FT_FaceRec_* plain = cache.Find(FontFaceKey("Foo", kFontStyleNormal));
    ASSERT_NE(bold, nullptr);
    ASSERT_NE(plain, nullptr);
    // The two keys hold separate face objects although both come from the same bytes, which is why
    // the open count rises by two for a single file.
    EXPECT_NE(bold, plain);
    EXPECT_EQ(cache.Size(), 2u);
    // The family read from the data goes in front of the configured names.
    EXPECT_EQ(font->GetFontNames(), (std::vector<std::string>{"Foo", "Other"}));
    EXPECT_EQ(cache.GetFace(FontFaceKey("Foo", 0), font->GetFallbackFonts()), plain);
    EXPECT_EQ(cache.GetFace(FontFaceKey("Foo", kFontStyleBold), font->GetFallbackFonts()), bold);

    // Checked after the GetFace calls as well: both were answered from the cache, so still only
    // the two faces from loading are open.
    EXPECT_EQ(GetOpenFontFaceCount(), openBefore + 2);
    // Loading again replaces the faces (the old ones are closed) and does
    // not repeat the name.
    font->FinishLoad(kFinishLoadLoaded);
    EXPECT_EQ(cache.Size(), 2u);
    EXPECT_EQ(GetOpenFontFaceCount(), openBefore + 2);
    EXPECT_EQ(font->GetFontNames(), (std::vector<std::string>{"Foo", "Other"}));
    EXPECT_NE(cache.Find(FontFaceKey("Foo", kFontStyleBold)), nullptr);
}

TEST_F(FontFaces, DataFreeTypeRefusesIsLoggedAndAFaceWithoutAFamilyGetsThePlaceholderName)
{
    {
        // The block limits the capture to the garbage font, so the message count is not affected
        // by the font loaded below.
        LogCapture log;
        Font* font = NewDynamicFont(ReadBytes(FixturePath("data/garbage.bin")), {"Named"}, 16);
        EXPECT_EQ(log.Count("Failed to load font from memory"), 1);
        EXPECT_EQ(font->GetFaceCache().Size(), 0u);
        // Refused data leaves the configured names as they were: neither a family nor the
        // placeholder is added.
        EXPECT_EQ(font->GetFontNames(), (std::vector<std::string>{"Named"}));
    }
    Font* nameless = NewDynamicFont(ReadBytes(FixturePath("data/NoFamily.ttf")), {}, 16);
    // The spelling is part of the expected value; it is also the family name under which the face
    // is cached, as the next check shows.
    EXPECT_EQ(nameless->GetFontNames().front(), "Unreadeable font name.");
    EXPECT_NE(nameless->GetFaceCache().Find(FontFaceKey("Unreadeable font name.", 0)), nullptr);
}

// A face opened from memory keeps reading the buffer it was given, so replacing the bytes has to
// close the old faces at once. New ones appear only with FinishLoad, and between the two calls the
// cache is empty.
TEST_F(FontFaces, NewDataClosesTheFacesThatReadTheOldBytes)
{
    Font* font = NewDynamicFont(ReadBytes(FixturePath("data/FooBold.ttf")), {}, 16);
    ASSERT_EQ(font->GetFaceCache().Size(), 2u);
    // Read while both faces of the old data are open, so the count must fall by exactly two once
    // the data is replaced.
    const size_t open = GetOpenFontFaceCount();
    font->SetFontData(ReadBytes(FixturePath("data/FixtureRegular.ttf")));
    EXPECT_EQ(font->GetFaceCache().Size(), 0u);
    EXPECT_EQ(GetOpenFontFaceCount(), open - 2);
    font->FinishLoad(kFinishLoadLoaded);
    EXPECT_NE(font->GetFaceCache().Find(FontFaceKey("Fixture", 0)), nullptr);
    RenderedGlyph glyph;
    EXPECT_TRUE(RenderGlyphBitmap(*font, 'a', 16, 0, glyph));
    EXPECT_EQ(glyph.width, 10);
}

TEST_F(FontFaces, TheSearchGoesOwnNamesSplitNamesFallbackFontsPlatformFallbackNamesBuiltin)
{
    UsePlatformFolder("search");
    Font* helper = NewDynamicFont(ReadBytes(FixturePath("data/FooBold.ttf")), {}, 16);
    // No data of its own, only a name: faces have to come from the helper or from the platform
    // folder.
    Font* font = NewDynamicFont({}, {"Fixture Bold Italic"}, 16);
    font->SetFallbackFonts({PPtr<Font>(helper)});

    struct Case
    {
        const char* name;
        uint32_t character;
        uint32_t style;
        // The exact expected trace, or null when the case checks only the order of the keys asked
        // in the own cache.
        const char* trace;
    };
    // Both cases use the same font, so faces opened for the first one may already be cached in the
    // second. That is why the second case compares keys and not the full steps. Style 3 is bold
    // plus italic, taken from the words split off the name.
    const Case cases[] = {
        // "Z" is only in the bold italic file: the split name finds it.
        {"split name", 'Z', 0,
         "own:Fixture Bold Italic/0 fallback:Fixture Bold Italic/0 platform:Fixture Bold Italic/0 "
         "own:Fixture/3 fallback:Fixture/3 platform:Fixture/3 "},
        // "é" is in no "Fixture" face: the fallback names are tried in order
        // up to the LastResort fixture.
        {"fallback names", 0xE9, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<TraceRecord> trace;
        SetFontFaceSearchTrace(&Record, &trace);
        RenderedGlyph glyph;
        EXPECT_TRUE(RenderGlyphBitmap(*font, c.character, 16, c.style, glyph));
        // Removed before the checks, so the trace holds only what this one render asked for.
        SetFontFaceSearchTrace(nullptr, nullptr);
        if (c.trace != nullptr)
        {
            EXPECT_EQ(Describe(trace), c.trace);
            continue;
        }
        // Every fallback name up to "LastResort" was asked, in order, after
        // both forms of the own name.
        std::vector<std::string> asked;
        // The own cache is the first place asked for a key, so keeping only these records leaves
        // one entry per key, whichever step answered it.
        for (const TraceRecord& record : trace)
            if (record.step == FontFaceSearchStep::OwnCache)
                asked.push_back(record.family + "/" + std::to_string(record.style));
        // The name is asked whole, then split with the style it spells out, then as the bare
        // family in the requested plain style.
        std::vector<std::string> expected = {"Fixture Bold Italic/0", "Fixture/3", "Fixture/0"};
        for (const char* name : GetOSFallbackFontNames())
        {
            expected.push_back(std::string(name) + "/0");
            // The search stops at the face that has the character, so names listed after this one
            // must not show up.
            if (std::string(name) == "LastResort")
                break;
        }
        EXPECT_EQ(asked, expected) << Describe(trace);
    }
    // The fallback font's loaded faces are consulted, never opened for it:
    // "Foo" answers from the helper without the platform map.
    std::vector<TraceRecord> trace;
    SetFontFaceSearchTrace(&Record, &trace);
    EXPECT_NE(font->GetFaceCache().GetFace(FontFaceKey("Foo", kFontStyleBold), font->GetFallbackFonts()),
              nullptr);
    SetFontFaceSearchTrace(nullptr, nullptr);
    EXPECT_EQ(Describe(trace), "own:Foo/1 fallback:Foo/1 ");
    // The helper keeps its face: an answer from a fallback font is not entered into this font's
    // own cache.
    EXPECT_FALSE(font->GetFaceCache().Contains(FontFaceKey("Foo", kFontStyleBold)));
}

TEST_F(FontFaces, OwnDataComesBeforeThePlatformAndNothingFoundEndsAtTheBuiltinFont)
{
    UsePlatformFolder("search");
    // The data's family is "Fixture" too: the own face answers first.
    Font* font = NewDynamicFont(ReadBytes(FixturePath("data/FixtureRegular.ttf")), {}, 16);
    std::vector<TraceRecord> trace;
    SetFontFaceSearchTrace(&Record, &trace);
    RenderedGlyph glyph;
    EXPECT_TRUE(RenderGlyphBitmap(*font, 'a', 16, 0, glyph));
    // A hit on the first key ends the search, so the platform's "Fixture" files are not asked at
    // all.
    EXPECT_EQ(Describe(trace), "own:Fixture/0 ");

    // A character no face has: the whole search, then the built-in font
    // (absent here, so nothing is rendered).
    trace.clear();
    RenderedGlyph none;
    // A marker value: a render that fails must leave the caller's glyph untouched.
    none.width = 77;
    EXPECT_FALSE(RenderGlyphBitmap(*font, 0x4E00, 16, 0, none));
    EXPECT_EQ(none.width, 77);
    EXPECT_EQ(trace.back().family, "DejaVu Sans");
}

// Compares rendered glyphs texel by texel with FreeType drawing the same file under the matrix
// each style should produce. A style the face already has must add no transform.
TEST_F(FontFaces, SyntheticBoldAndItalicAreFreeTypesRenderingUnderTheMatrix)
{
    const std::string regularPath = FixturePath("data/FixtureRegular.ttf");
    Font* regular = NewDynamicFont(ReadBytes(regularPath), {}, 16);
    Font* bold = NewDynamicFont(ReadBytes(FixturePath("data/FooBold.ttf")), {}, 16);

    struct Case
    {
        const char* name;
        Font* font;
        std::string path;
        uint32_t style;
        // The transform expected for the style, in 16.16 fixed point with the fields xx, xy, yx,
        // yy. 0x14000 is 1.25, a horizontal stretch for bold; 0x4000 in xy is 0.25, which shifts x
        // by a quarter of the height for italic.
        FT_Matrix matrix;
    };
    const Case cases[] = {
        {"plain", regular, regularPath, 0, kIdentity},
        {"bold from regular", regular, regularPath, kFontStyleBold, FT_Matrix{0x14000, 0, 0, 0x10000}},
        {"italic from regular", regular, regularPath, kFontStyleItalic, FT_Matrix{0x10000, 0x4000, 0, 0x10000}},
        {"bold italic", regular, regularPath, kFontStyleBoldAndItalic, FT_Matrix{0x14000, 0x4000, 0, 0x10000}},
        {"bold face asked for bold", bold, FixturePath("data/FooBold.ttf"), kFontStyleBold, kIdentity},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (uint32_t character : {uint32_t('H'), uint32_t('a'), uint32_t('g')})
        {
            RenderedGlyph glyph;
            ASSERT_TRUE(RenderGlyphBitmap(*c.font, character, 16, c.style, glyph));
            const OracleGlyph oracle =
                RenderWithFreeType(c.path, character, 16, c.matrix, FT_LOAD_NO_HINTING, FT_RENDER_MODE_NORMAL);
            EXPECT_EQ(glyph.width, oracle.width);
            EXPECT_EQ(glyph.height, oracle.rows);
            EXPECT_EQ(Packed(glyph), oracle.texels);
            // The quad starts at the bitmap's top edge and has a negative height, so it runs
            // downwards from there.
            EXPECT_EQ(glyph.vert, Rectf(float(oracle.left), float(oracle.top), float(oracle.width),
                                        -float(oracle.rows)));
        }
    }
    // The 10-texel square: 1.25 times wider when bold, slanted by a quarter
    // of its height when italic; the bold face is not stretched.
    RenderedGlyph glyph;
    ASSERT_TRUE(RenderGlyphBitmap(*regular, 'a', 16, 0, glyph));
    EXPECT_EQ(glyph.width, 10);
    ASSERT_TRUE(RenderGlyphBitmap(*regular, 'a', 16, kFontStyleBold, glyph));
    // 10 x 1.25 = 12.5, and a bitmap has whole columns, so the tolerance accepts 12 or 13.
    EXPECT_NEAR(glyph.width, 12.5, 0.6);
    ASSERT_TRUE(RenderGlyphBitmap(*regular, 'a', 16, kFontStyleItalic, glyph));
    // 10 + 10 x 0.25 = 12.5: the same width as bold, but reached by the slant, so the height stays
    // 10.
    EXPECT_NEAR(glyph.width, 12.5, 0.6);
    EXPECT_EQ(glyph.height, 10);
    ASSERT_TRUE(RenderGlyphBitmap(*bold, 'a', 16, kFontStyleBold, glyph));
    EXPECT_EQ(glyph.width, 10);
    // A face shared by both styles carries the right transform each time.
    ASSERT_TRUE(RenderGlyphBitmap(*regular, 'a', 16, 0, glyph));
    // A transform set on a FreeType face stays until it is replaced. If the italic one were left
    // over from the earlier render, the width would be 12 or 13 here.
    EXPECT_EQ(glyph.width, 10);
}

// The values are FreeType's own flags: 2 is FT_LOAD_NO_HINTING, 0 is FT_LOAD_DEFAULT and 0x20000
// is FT_LOAD_TARGET_MONO. Modes outside 0 to 3, here 7 and -1, log a message and get the flags of
// mode 0.
TEST_F(FontFaces, LoadFlagsOfTheRenderingModes)
{
    struct Case
    {
        int mode;
        int32_t flags;
        bool logged;
    };
    const Case cases[] = {{0, 2, false}, {1, 0, false}, {2, 0x20000, false}, {3, 2, false}, {7, 2, true},
                          {-1, 2, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mode);
        // Created anew for each case, so the message count belongs to one mode only.
        LogCapture log;
        EXPECT_EQ(GetFreeTypeLoadFlags(c.mode), c.flags);
        EXPECT_EQ(log.Count("Unknown font rendering mode."), c.logged ? 1 : 0);
    }
}

TEST_F(FontFaces, MonochromeGlyphsHaveOnlyEmptyAndFullTexelsAndMatchFreeType)
{
    const std::string path = kLiberationSansRegular;
    Font* font = NewDynamicFont(ReadBytes(path), {}, 16);
    // Mode 2 gives the FT_LOAD_TARGET_MONO flags, so the oracle below must be loaded and rendered
    // in mono too or the outlines would be hinted differently.
    font->SetFontRenderingMode(2);
    for (uint32_t character : {uint32_t('H'), uint32_t('g'), uint32_t('@')})
    {
        SCOPED_TRACE(character);
        RenderedGlyph glyph;
        ASSERT_TRUE(RenderGlyphBitmap(*font, character, 24, 0, glyph));
        const std::vector<uint8_t> texels = Packed(glyph);
        // Without this, a bitmap of nothing but zeros would pass the check in the loop.
        bool sawFull = false;
        for (uint8_t texel : texels)
        {
            ASSERT_TRUE(texel == 0 || texel == 255) << int(texel);
            sawFull |= texel == 255;
        }
        EXPECT_TRUE(sawFull);
        const OracleGlyph oracle =
            RenderWithFreeType(path, character, 24, kIdentity, FT_LOAD_TARGET_MONO, FT_RENDER_MODE_MONO);
        EXPECT_EQ(texels, oracle.texels);
    }
}

TEST_F(FontFaces, AdvancesRoundToWholePixelsAndTheAscentLowersTheQuad)
{
    const std::string path = FixturePath("data/FixtureRegular.ttf");
    Font* font = NewDynamicFont(ReadBytes(path), {}, 16);
    const OracleGlyph oracle = RenderWithFreeType(path, 'n', 16, kIdentity, FT_LOAD_NO_HINTING, FT_RENDER_MODE_NORMAL);
    // Checks the premise of the test: 575 / 64 is 8.98, so the 9 expected below can only come from
    // rounding, not from cutting off the fraction.
    ASSERT_EQ(oracle.advance, 575);  // 8.98 pixels in 26.6
    RenderedGlyph glyph;
    ASSERT_TRUE(RenderGlyphBitmap(*font, 'n', 0, 0, glyph));  // size 0: the font's 16
    EXPECT_EQ(glyph.advance, 9.0f);
    ASSERT_TRUE(RenderGlyphBitmap(*font, 'a', 16, 0, glyph));
    EXPECT_EQ(glyph.advance, 11.0f);
    EXPECT_EQ(glyph.vert, Rectf(0.0f, 10.0f, 10.0f, -10.0f));
    font->SetAscent(12.0f);
    ASSERT_TRUE(RenderGlyphBitmap(*font, 'a', 16, 0, glyph));
    // The ascent is subtracted from the top edge: 10 - 12 = -2. Size and advance do not depend on
    // it.
    EXPECT_EQ(glyph.vert, Rectf(0.0f, -2.0f, 10.0f, -10.0f));
    // A space has an advance and no texels.
    ASSERT_TRUE(RenderGlyphBitmap(*font, ' ', 16, 0, glyph));
    // Success with null pixels is a valid result, so callers must not take true to mean that there
    // are texels to copy.
    EXPECT_EQ(glyph.pixels, nullptr);
    EXPECT_EQ(glyph.advance, 5.0f);
}

namespace
{
// BuiltinPath takes no arguments, so the path it returns is kept here; set it before the resource
// table is created.
std::string s_BuiltinPath;
std::string BuiltinPath()
{
    return s_BuiltinPath;
}
}  // namespace

TEST_F(FontFaces, ACharacterNoFaceOfTheFontHasComesFromTheBuiltinFont)
{
    // The built-in resource file holds Liberation Sans as "Arial.ttf" at
    // the engine's local ids.
    {
        // This font only serves to write the file and is separate from the one the resource table
        // finds later. Its texture is written as an object of its own, next to the font.
        Font* builtin = NewDynamicFont(ReadBytes(kLiberationSansRegular), {"Arial"}, 16);
        builtin->SetName("Arial.ttf");
        SerializedFileWriter writer;
        writer.AddObject(*builtin, 10102);
        writer.AddObject(*builtin->GetTexture().Dereference(), 10103);
        ASSERT_TRUE(writer.WriteToFile(m_Folder.Join("builtin"), SerializedFileWriteOptions{}));
    }
    s_BuiltinPath = "builtin";
    SetBuiltinResourcesPathFunction(&BuiltinPath);
    // The order matters: the path function must be in place before the table is created, and the
    // table set up before a resource can be found by name.
    CreateBuiltinResourceTable();
    SetupBuiltinResourceTable();
    Font* builtin = FindBuiltinResource<Font>("Arial.ttf");
    ASSERT_NE(builtin, nullptr);
    // The file was written from a font configured as "Arial", yet the family in its data comes
    // first, so the loaded font has its data and faces ready.
    EXPECT_EQ(builtin->GetFontNames().front(), "Liberation Sans");

    Font* font = NewDynamicFont(ReadBytes(FixturePath("data/FixtureRegular.ttf")), {"Fixture"}, 16);
    std::vector<TraceRecord> trace;
    SetFontFaceSearchTrace(&Record, &trace);
    RenderedGlyph glyph;
    ASSERT_TRUE(RenderGlyphBitmap(*font, 'Q', 24, 0, glyph));  // not in the fixture
    SetFontFaceSearchTrace(nullptr, nullptr);
    const OracleGlyph oracle =
        RenderWithFreeType(kLiberationSansRegular, 'Q', 24, kIdentity, FT_LOAD_NO_HINTING, FT_RENDER_MODE_NORMAL);
    EXPECT_EQ(glyph.width, oracle.width);
    EXPECT_EQ(glyph.height, oracle.rows);
    EXPECT_EQ(Packed(glyph), oracle.texels);
    // After the whole search of the font's own faces, the built-in font's
    // faces are searched with the font's names, then the fallback names,
    // and "Liberation Sans" answers from its data.
    bool sawBuiltin = false;
    std::string lastKey;
    for (const TraceRecord& record : trace)
    {
        sawBuiltin |= record.step == FontFaceSearchStep::BuiltinFont;
        // Overwritten by each record, so it ends as the last family asked, which is the one that
        // answered, since the search stops at a hit.
        lastKey = record.family;
    }
    EXPECT_TRUE(sawBuiltin) << Describe(trace);
    EXPECT_EQ(lastKey, "Liberation Sans");

    // The table and the path function are global state. Other tests expect no built-in font, such
    // as the one where a character no face has must fail to render, so both are taken down here.
    DestroyBuiltinResourceTable();
    SetBuiltinResourcesPathFunction(nullptr);
}

// The dynamic font texture on the Null device: where glyphs are packed,
// rotation of wide glyphs, the records and their texture rectangles, the
// rebuild and growth when the texture is full, the size limit, and the
// flush and notification after a rebuild. The device keeps every upload, so
// texels are compared with FreeType's bitmaps through RenderGlyphBitmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Runtime/IMGUI/UTF16String.h"
#include "Tests/Runtime/IMGUI/DynamicFontTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using namespace DynamicFontTest;

constexpr const char* kTooLarge =
    "Failed to generate dynamic font texture, because all the needed characters do not fit onto a single "
    "texture. Try using less text or a smaller font size.";

constexpr int kGrowthGlyphs = 40;

class DynamicFontTexture : public Fixture
{
protected:
    /// The fixture font of boxes at size 16 (one texel per 64 units).
    Font* BoxFont()
    {
        Font* font = NewDynamicFont(ReadBytes(FixturePath("data/FixtureRegular.ttf")), {"Fixture"}, 16);
        EXPECT_NE(font->GetFontTexture(), nullptr);
        return font;
    }
    /// Where a glyph of the font lies in the texture, from its uv rectangle.
    static FontPackRect TexelRect(const Font& font, const CharacterInfo& info)
    {
        const float w = float(font.GetTexWidth());
        const float h = float(font.GetTexHeight());
        FontPackRect rect;
        rect.x = int(info.uv.x * w + 0.5f);
        rect.height = int(-info.uv.height * h + 0.5f);
        rect.y = int(info.uv.y * h + 0.5f) - rect.height;
        rect.width = int(info.uv.width * w + 0.5f);
        return rect;
    }
};

std::vector<uint8_t> GlyphTexels(const RenderedGlyph& glyph)
{
    std::vector<uint8_t> texels;
    for (int r = 0; r < glyph.height; ++r)
        for (int c = 0; c < glyph.width; ++c)
            texels.push_back(glyph.pixels[r * glyph.pitch + c]);
    return texels;
}
}  // namespace

TEST_F(DynamicFontTexture, ThreeSquaresGoToTheNearestAnchorsInScanOrder)
{
    Font* font = BoxFont();
    // Cell size NP(8 x 16) = 128 after the first rebuild; spacing 1, margin 0.
    ASSERT_EQ(font->GetCellSize(), 128);
    ASSERT_TRUE(Cache(*font, "abc"));
    const auto& placed = font->GetPlacedRects();
    ASSERT_EQ(placed.size(), 3u);
    struct Expected
    {
        char character;
        int x, y;
    };
    const Expected expected[] = {{'a', 0, 0}, {'b', 0, 11}, {'c', 11, 0}};
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(expected[i].character);
        EXPECT_EQ(placed[i].x, expected[i].x);
        EXPECT_EQ(placed[i].y, expected[i].y);
        EXPECT_EQ(placed[i].width, 11);
        EXPECT_EQ(placed[i].height, 11);
        const CharacterInfo* info = font->FindCharacterRecord(expected[i].character, 0, 0);
        ASSERT_NE(info, nullptr);
        // uv = (tx / W, (ty + gh) / H, gw / W, -gh / H)
        EXPECT_FLOAT_EQ(info->uv.x, float(expected[i].x) / 256.0f);
        EXPECT_FLOAT_EQ(info->uv.y, float(expected[i].y + 10) / 256.0f);
        EXPECT_FLOAT_EQ(info->uv.width, 10.0f / 256.0f);
        EXPECT_FLOAT_EQ(info->uv.height, -10.0f / 256.0f);
        EXPECT_EQ(info->vert, Rectf(0.0f, 10.0f, 10.0f, -10.0f));
        EXPECT_EQ(info->width, 11.0f);
        EXPECT_FALSE(info->flipped);
    }
    // The texture: format 1, the device's only copy.
    Texture2D* texture = font->GetFontTexture();
    EXPECT_EQ(texture->GetTextureFormat(), kTexFormatAlpha8);
    EXPECT_EQ(m_Device->lastFormat, 1);
    EXPECT_TRUE(texture->IsUnreloadable());
    EXPECT_EQ(texture->GetDataWidth(), 256);
    EXPECT_EQ(texture->GetDataHeight(), 256);
}

TEST_F(DynamicFontTexture, RectanglesAreAvailableInsideTheCellAndOffEveryPlacedOne)
{
    Font* font = BoxFont();
    ASSERT_TRUE(Cache(*font, "a"));  // 11 x 11 at (0, 0) in a 128 cell
    struct Case
    {
        FontPackRect rect;
        bool available;
    };
    const Case cases[] = {
        {{0, 11, 11, 11}, true},    {{11, 0, 5, 5}, true},    {{10, 10, 5, 5}, false}, {{5, 5, 11, 11}, false},
        {{-1, 20, 5, 5}, false},    {{20, -1, 5, 5}, false},  {{119, 20, 9, 5}, true}, {{120, 20, 9, 5}, false},
        {{20, 119, 5, 9}, true},    {{20, 120, 5, 9}, false}, {{0, 0, 0, 0}, true},   {{60, 60, 0, 0}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rect.x << "," << c.rect.y << " " << c.rect.width << "x"
                                        << c.rect.height);
        EXPECT_EQ(font->IsRectAvailable(c.rect), c.available);
    }
}

TEST_F(DynamicFontTexture, TheSlideNeverReachesColumnZeroFromInside)
{
    Font* font = BoxFont();
    // "n" is 6 x 9 (7 x 10 with spacing), "a" and "b" 10 x 10 (11 x 11).
    // n at the origin; a at the anchor (7, 0); b at the anchor (7, 11),
    // below a, slides left over the free space under n but stops at x = 1
    // although x = 0 is free; then it cannot rise (a is above).
    ASSERT_TRUE(Cache(*font, "nab"));
    const auto& placed = font->GetPlacedRects();
    ASSERT_EQ(placed.size(), 3u);
    struct Expected
    {
        int x, y, w, h;
    };
    const Expected expected[] = {{0, 0, 7, 10}, {7, 0, 11, 11}, {1, 11, 11, 11}};
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(placed[i].x, expected[i].x);
        EXPECT_EQ(placed[i].y, expected[i].y);
        EXPECT_EQ(placed[i].width, expected[i].w);
        EXPECT_EQ(placed[i].height, expected[i].h);
    }
    EXPECT_TRUE(font->IsRectAvailable(FontPackRect{0, 11, 1, 11}));
    // The new anchors of b and the uv of its texels.
    EXPECT_EQ(font->GetAnchors().count(FontPackAnchor{12, 11}), 1u);
    EXPECT_EQ(font->GetAnchors().count(FontPackAnchor{1, 22}), 1u);
    EXPECT_FLOAT_EQ(font->FindCharacterRecord('b', 0, 0)->uv.x, 1.0f / 256.0f);
}

TEST_F(DynamicFontTexture, AWideGlyphIsStoredTurnedAQuarterWithFlippedSet)
{
    Font* font = BoxFont();
    ASSERT_TRUE(Cache(*font, "w"));
    const CharacterInfo* info = font->FindCharacterRecord('w', 0, 0);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->flipped);
    EXPECT_FLOAT_EQ(info->uv.width, 10.0f / 256.0f);  // stored 10 wide
    EXPECT_FLOAT_EQ(info->uv.height, -20.0f / 256.0f);  // and 20 high
    EXPECT_EQ(info->vert, Rectf(0.0f, 10.0f, 20.0f, -10.0f));  // the quad as drawn

    RenderedGlyph glyph;
    ASSERT_TRUE(RenderGlyphBitmap(*font, 'w', 16, 0, glyph));
    ASSERT_EQ(glyph.width, 20);
    ASSERT_EQ(glyph.height, 10);
    const std::vector<uint8_t> source = GlyphTexels(glyph);
    const Canvas& canvas = TexelsOf(*font);
    const FontPackRect at = TexelRect(*font, *info);
    // destination (row r, column c) = source (row 9 - c, column 19 - r)
    for (int r = 0; r < 20; ++r)
        for (int c = 0; c < 10; ++c)
            ASSERT_EQ(canvas.At(at.x + c, at.y + r), source[size_t(9 - c) * 20 + size_t(19 - r)])
                << "row " << r << " column " << c;
    // The empty corner right of the notch (source row 0, column 19) lands
    // at row 0, column 9: neither a plain transpose nor a quarter turn the
    // other way.
    EXPECT_EQ(canvas.At(at.x + 9, at.y + 0), 0);
    EXPECT_EQ(canvas.At(at.x + 0, at.y + 0), 255);
    EXPECT_EQ(canvas.At(at.x + 9, at.y + 19), 255);
}

TEST_F(DynamicFontTexture, ControlCharactersAreNeverPackedAndSizeZeroSharesTheFontSizeRecord)
{
    Font* font = BoxFont();
    const std::vector<uint16_t> text = {'\t', '\n', 31, 'a'};
    ASSERT_TRUE(font->CacheFontForText(text.data(), int(text.size()), 0, 0, {}));
    EXPECT_EQ(font->GetCharacterInfos().size(), 1u);
    EXPECT_EQ(font->GetPlacedRects().size(), 1u);
    ASSERT_TRUE(Cache(*font, "a", 16));  // the font's size: the same record
    EXPECT_EQ(font->GetCharacterInfos().size(), 1u);
    EXPECT_EQ(font->GetCharacterInfos()[0].size, 0);
    ASSERT_TRUE(Cache(*font, "a", 24));
    ASSERT_TRUE(Cache(*font, "a", 0, kFontStyleBold));
    EXPECT_EQ(font->GetCharacterInfos().size(), 3u);
    EXPECT_NE(font->FindCharacterRecord('a', 24, 0), nullptr);
    EXPECT_NE(font->FindCharacterRecord('a', 0, kFontStyleBold), nullptr);
    // A character no face has still gets a record (an empty one).
    ASSERT_TRUE(Cache(*font, "\x7f"));
    EXPECT_EQ(font->GetCharacterInfos().size(), 4u);
}

TEST_F(DynamicFontTexture, MarkupSizesAndStylesPickTheRecordsAndTagsAreNotRendered)
{
    Font* font = BoxFont();
    // "a<b>b</b>" with the tag records a rich-text parser makes.
    TextFormatChange open;
    open.start = 1;
    open.length = 3;
    open.flags = kTextFormatBold;
    TextFormatChange close;
    close.start = 5;
    close.length = 4;
    close.flags = kTextFormatClosing | kTextFormatBold;
    ASSERT_TRUE(Cache(*font, "a<b>b</b>", 0, 0, {open, close}));
    EXPECT_NE(font->FindCharacterRecord('a', 0, 0), nullptr);
    EXPECT_NE(font->FindCharacterRecord('b', 0, kFontStyleBold), nullptr);
    EXPECT_FALSE(font->HasCharacterInTexture('<', 0, 0));
    EXPECT_EQ(font->GetCharacterInfos().size(), 2u);
}

TEST_F(DynamicFontTexture, TheCellGrowsWithTheFontSize)
{
    struct Case
    {
        int fontSize;
        int cell;
    };
    const Case cases[] = {{16, 128}, {10, 128}, {8, 64}, {40, 256}, {0, 1}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.fontSize);
        Font* font = NewDynamicFont(ReadBytes(FixturePath("data/FixtureRegular.ttf")), {}, c.fontSize);
        EXPECT_EQ(font->GetCellSize(), c.cell);
    }
}

TEST_F(DynamicFontTexture, AFullTextureIsRebuiltWithThisFramesGlyphsThenGrows)
{
    TimeManager* time = InstallTimeManager();
    time->Update();
    Font* font = BoxFont();
    ASSERT_TRUE(Cache(*font, "c", 60));  // a glyph of an earlier frame
    time->Update();
    static int s_Flushes = 0;
    s_Flushes = 0;
    FontTextureRebuildHooks hooks;
    hooks.flushTextMeshGenerators = [] { ++s_Flushes; };
    hooks.notifyScripts = [](Font&) {};
    SetFontTextureRebuildHooks(hooks);

    // Squares of 10/16 of the size, at sizes 40, 42, ... : more than a
    // 256 x 256 texture and a 256 x 512 one hold.
    std::string text;
    std::vector<TextFormatChange> changes;
    std::vector<int> sizes;
    for (int i = 0; i < kGrowthGlyphs; ++i)
    {
        TextFormatChange change;
        change.start = int(text.size());
        change.flags = kTextFormatSize;
        change.size = 40 + 2 * i;
        changes.push_back(change);
        sizes.push_back(change.size);
        text += "a";
    }
    m_Device->fills.clear();
    ASSERT_TRUE(Cache(*font, text, 0, 0, changes));
    EXPECT_EQ(m_Device->fills, (std::vector<std::pair<int, int>>{{256, 256}, {256, 512}, {512, 512}}));
    EXPECT_EQ(s_Flushes, 1);
    EXPECT_EQ(font->GetTexWidth(), 512);
    EXPECT_EQ(font->GetTexHeight(), 512);
    EXPECT_EQ(font->GetFontTexture()->GetDataWidth(), 512);
    EXPECT_EQ(font->GetFontTexture()->GetDataHeight(), 512);
    EXPECT_FALSE(font->HasCharacterInTexture('c', 60, 0));
    for (int size : sizes)
        EXPECT_TRUE(font->HasCharacterInTexture('a', size, 0)) << size;
    EXPECT_EQ(font->GetCharacterInfos().size(), sizes.size());
}

TEST_F(DynamicFontTexture, TheRebuildKeepsThisFramesGlyphsWithoutGrowing)
{
    TimeManager* time = InstallTimeManager();
    time->Update();
    Font* font = BoxFont();
    font->SetCharacterSpacing(100);  // each glyph takes a 110-texel square: one per 128 cell
    ASSERT_TRUE(font->RebuildFontTexture());
    ASSERT_TRUE(Cache(*font, "abc"));
    EXPECT_EQ(font->GetCellIndex(), 2);
    time->Update();
    // This frame uses "a" only; "w" and "n" need two more cells: the fourth
    // cell is free, the fifth is not, so the texture is rebuilt with "a".
    ASSERT_TRUE(Cache(*font, "a"));
    ASSERT_TRUE(Cache(*font, "wn"));
    EXPECT_EQ(font->GetTexWidth(), 256);
    EXPECT_EQ(font->GetTexHeight(), 256);
    EXPECT_EQ(font->GetCharacterInfos().size(), 3u);
    for (char kept : std::string("awn"))
        EXPECT_TRUE(font->HasCharacterInTexture(kept, 0, 0)) << kept;
    for (char dropped : std::string("bc"))
        EXPECT_FALSE(font->HasCharacterInTexture(dropped, 0, 0)) << dropped;
}

TEST_F(DynamicFontTexture, TheRebuildReaddsTheCharactersNotTheirGlyphIndices)
{
    TimeManager* time = InstallTimeManager();
    time->Update();
    Font* font = BoxFont();
    font->SetAsciiStartOffset(32);
    font->SetCharacterSpacing(100);
    ASSERT_TRUE(font->RebuildFontTexture());
    ASSERT_TRUE(Cache(*font, "abcw"));  // four cells: full
    time->Update();
    ASSERT_TRUE(Cache(*font, "ab"));
    ASSERT_TRUE(Cache(*font, "n"));  // rebuild with "a" and "b"
    EXPECT_EQ(font->GetCharacterInfos().size(), 3u);
    for (const CharacterInfo& info : font->GetCharacterInfos())
        EXPECT_TRUE(info.index == 'a' - 32 || info.index == 'b' - 32 || info.index == 'n' - 32) << info.index;
    // Taking the glyph index of 'a' (65, 'A') for the character would have
    // made a record of index 33.
    for (char kept : std::string("abn"))
        EXPECT_TRUE(font->HasCharacterInTexture(kept, 0, 0)) << kept;
}

class DynamicFontTextureLimit : public DynamicFontTexture
{
protected:
    int MaxTextureSize() const override { return 512; }
};

TEST_F(DynamicFontTextureLimit, PastTheLimitTheRebuildFailsWithItsMessageAndClampsTheSize)
{
    Font* font = BoxFont();
    font->SetCharacterSpacing(250);  // one glyph per 256 cell
    ASSERT_TRUE(font->RebuildFontTexture());
    LogCapture log;
    // 256 x 256 holds 4 cells of 128 (with a 260 square none fits: the
    // texture grows until the limit is passed).
    EXPECT_FALSE(Cache(*font, "a", 64));
    EXPECT_EQ(log.Count(kTooLarge), 1);
    EXPECT_EQ(font->GetTexWidth(), 512);
    EXPECT_EQ(font->GetTexHeight(), 512);
    EXPECT_LE(font->GetCellSize(), 512);
    EXPECT_TRUE(font->GetCharacterInfos().empty());
    // Later requests pack into the clamped texture.
    font->SetCharacterSpacing(1);
    EXPECT_TRUE(Cache(*font, "b"));
    EXPECT_NE(font->FindCharacterRecord('b', 0, 0), nullptr);
}

TEST_F(DynamicFontTexture, NestedRebuildsFlushOnceEachAndNotifyOnce)
{
    static Font* s_Font = nullptr;
    static int s_Flushes = 0;
    static int s_Notifications = 0;
    static int s_DepthSeen = -1;
    s_Flushes = 0;
    s_Notifications = 0;
    Font* font = BoxFont();
    s_Font = font;
    font->SetCharacterSpacing(100);
    ASSERT_TRUE(font->RebuildFontTexture());
    FontTextureRebuildHooks hooks;
    // The flush makes another text cache its glyphs, which rebuilds again.
    hooks.flushTextMeshGenerators = [] {
        ++s_Flushes;
        s_DepthSeen = Font::GetRebuildNotificationDepth();
        // New sizes of every glyph overflow the texture the outer rebuild
        // left.
        if (s_Flushes == 1)
        {
            EXPECT_TRUE(Cache(*s_Font, "abcwn", 20));
        }
    };
    hooks.notifyScripts = [](Font& notified) {
        EXPECT_EQ(&notified, s_Font);
        ++s_Notifications;
    };
    SetFontTextureRebuildHooks(hooks);
    ASSERT_TRUE(Cache(*font, "abcw"));
    EXPECT_EQ(s_Flushes, 0);
    ASSERT_TRUE(Cache(*font, "n"));
    EXPECT_EQ(s_Flushes, 2);
    EXPECT_EQ(s_Notifications, 1);
    EXPECT_EQ(s_DepthSeen, 2);
    EXPECT_EQ(Font::GetRebuildNotificationDepth(), 0);
}

TEST_F(DynamicFontTexture, PackedTexelsAreFreeTypesBitmapsWithTheMargin)
{
    Font* font = NewDynamicFont(ReadBytes(kLiberationSansRegular), {"Arial"}, 16);
    font->SetCharacterPadding(2);
    ASSERT_TRUE(font->RebuildFontTexture());
    ASSERT_TRUE(Cache(*font, "Hg@", 24));
    const Canvas& canvas = TexelsOf(*font);
    for (char character : std::string("Hg@"))
    {
        SCOPED_TRACE(character);
        RenderedGlyph glyph;
        ASSERT_TRUE(RenderGlyphBitmap(*font, uint32_t(character), 24, 0, glyph));
        const std::vector<uint8_t> expected = GlyphTexels(glyph);
        const CharacterInfo* info = font->FindCharacterRecord(character, 24, 0);
        ASSERT_NE(info, nullptr);
        const FontPackRect at = TexelRect(*font, *info);
        const int w = info->flipped ? glyph.height : glyph.width;
        const int h = info->flipped ? glyph.width : glyph.height;
        ASSERT_EQ(at.width, w + 4);
        ASSERT_EQ(at.height, h + 4);
        // The margin stays empty, the glyph sits inside it.
        for (int y = 0; y < at.height; ++y)
            for (int x = 0; x < at.width; ++x)
            {
                const bool inside = x >= 2 && y >= 2 && x < w + 2 && y < h + 2;
                uint8_t want = 0;
                if (inside)
                {
                    const int r = y - 2;
                    const int c = x - 2;
                    want = info->flipped ? expected[size_t(glyph.height - 1 - c) * size_t(glyph.width) +
                                                    size_t(glyph.width - 1 - r)]
                                         : expected[size_t(r) * size_t(glyph.width) + size_t(c)];
                }
                ASSERT_EQ(canvas.At(at.x + x, at.y + y), want) << x << "," << y;
            }
        EXPECT_EQ(info->vert, Rectf(glyph.vert.x - 2, glyph.vert.y + 2, glyph.vert.width + 4,
                                    glyph.vert.height - 4));
    }
}

TEST_F(DynamicFontTexture, AStaticFontNeedsNothingAndAMissingTextureFailsQuietly)
{
    auto* font = New<Font>();
    EXPECT_TRUE(Cache(*font, "abc"));  // a static font: nothing to do
    EXPECT_TRUE(font->RebuildFontTexture());
    Font* dynamic = NewDynamicFont(ReadBytes(FixturePath("data/FixtureRegular.ttf")), {}, 16);
    dynamic->SetTexture(PPtr<Texture>());
    LogCapture log;
    EXPECT_FALSE(Cache(*dynamic, "abc"));
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(DynamicFontTextureLimit, AfterAGrowthPastTheLimitGlyphsStayInsideTheClampedTexture)
{
    Font* font = BoxFont();
    font->SetCharacterSpacing(100);  // one glyph per 128 cell
    ASSERT_TRUE(font->RebuildFontTexture());
    // Sixteen glyphs fill the sixteen cells of 512 x 512.
    ASSERT_TRUE(Cache(*font, "abcwnHg ", 16));
    ASSERT_TRUE(Cache(*font, "abcwnHg ", 15));
    ASSERT_EQ(font->GetTexWidth(), 512);
    ASSERT_EQ(font->GetTexHeight(), 512);
    ASSERT_EQ(font->GetCellIndex(), 15);
    // A glyph larger than a cell: the growth raises the cell to 256 and
    // passes the limit.
    LogCapture log;
    EXPECT_FALSE(Cache(*font, "a", 64));
    EXPECT_EQ(log.Count(kTooLarge), 1);
    EXPECT_EQ(font->GetTexWidth(), 512);
    EXPECT_EQ(font->GetTexHeight(), 512);
    // Packing goes on inside the texture (the device checks every upload).
    ASSERT_TRUE(Cache(*font, "bc", 16));
    for (const CharacterInfo& info : font->GetCharacterInfos())
    {
        EXPECT_GE(info.uv.x, 0.0f);
        EXPECT_LE(info.uv.x + info.uv.width, 1.0f);
        EXPECT_LE(info.uv.y, 1.0f);
        EXPECT_GE(info.uv.y + info.uv.height, 0.0f);
    }
}

namespace
{
/// The packer as written out step by step, one texel per slide step: the
/// model the font's placements are compared with.
class ModelPacker
{
public:
    explicit ModelPacker(int cellSize) : m_Cell(cellSize) { Reset(); }

    /// Places w x h in the current cell; false when it does not fit (the
    /// model covers one cell).
    bool Place(int w, int h, FontPackRect& out)
    {
        for (int pass = 0; pass < 2; ++pass)
        {
            const bool fromFirst = m_Scan == 0;
            for (size_t i = m_Scan; i < m_Anchors.size(); ++i)
            {
                FontPackRect rect{m_Anchors[i].x, m_Anchors[i].y, w, h};
                if (!Free(rect))
                    continue;
                while (rect.x - 1 > 0 && Free(FontPackRect{rect.x - 1, rect.y, w, h}))
                    --rect.x;
                while (rect.y - 1 > 0 && Free(FontPackRect{rect.x, rect.y - 1, w, h}))
                    --rect.y;
                m_Placed.push_back(rect);
                m_Anchors.erase(m_Anchors.begin() + long(i));
                m_Scan = i;  // the anchor after the one taken now sits here
                Insert({rect.x + w, rect.y});
                Insert({rect.x, rect.y + h});
                out = rect;
                return true;
            }
            if (fromFirst)
                return false;
            m_Scan = 0;
        }
        return false;
    }

private:
    void Reset()
    {
        m_Anchors = {FontPackAnchor{}};
        m_Scan = 0;
    }
    bool Free(const FontPackRect& r) const
    {
        if (r.x < 0 || r.y < 0 || r.x + r.width > m_Cell || r.y + r.height > m_Cell)
            return false;
        for (const FontPackRect& p : m_Placed)
            if (r.x < p.x + p.width && r.y < p.y + p.height && p.x < r.x + r.width && p.y < r.y + r.height)
                return false;
        return true;
    }
    void Insert(FontPackAnchor anchor)
    {
        const FontPackAnchorOrder less;
        auto at = std::lower_bound(m_Anchors.begin(), m_Anchors.end(), anchor, less);
        if (at != m_Anchors.end() && !less(anchor, *at))
            return;  // already there
        // An anchor inserted before the scan position's anchor moves it on.
        if (size_t(at - m_Anchors.begin()) <= m_Scan)
            ++m_Scan;
        m_Anchors.insert(at, anchor);
    }

    int m_Cell;
    std::vector<FontPackAnchor> m_Anchors;
    size_t m_Scan = 0;
    std::vector<FontPackRect> m_Placed;
};
}  // namespace

TEST_F(DynamicFontTexture, PlacementsFollowTheStepByStepPacker)
{
    // Glyphs of Liberation Sans at many sizes: rectangles of every shape,
    // all in the first cell of a 1024 cell.
    Font* font = NewDynamicFont(ReadBytes(kLiberationSansRegular), {"Arial"}, 128);
    ASSERT_EQ(font->GetCellSize(), 256);
    while (font->GetTexWidth() < 1024 || font->GetTexHeight() < 1024)
        font->GrowFontTexture(256);
    ASSERT_TRUE(font->RebuildFontTexture());
    ASSERT_EQ(font->GetCellSize(), 1024);
    ModelPacker model(1024);
    const std::string characters = "AbCdEfGhIjKlMnOpQrStUvWxYz0123456789.,;:!?-_=+*/()[]{}@#&%";
    int placedCount = 0;
    for (int size = 6; size <= 60; size += 3)
        for (char character : characters)
        {
            ASSERT_TRUE(font->AddCharacterToTexture(uint32_t(character), size, 0));
            ASSERT_EQ(font->GetCellIndex(), 0);
            const FontPackRect placed = font->GetPlacedRects().back();
            FontPackRect expected;
            ASSERT_TRUE(model.Place(placed.width, placed.height, expected)) << placedCount;
            ASSERT_EQ(placed.x, expected.x) << "glyph " << placedCount << " size " << size << " " << character;
            ASSERT_EQ(placed.y, expected.y) << "glyph " << placedCount << " size " << size << " " << character;
            ++placedCount;
        }
    EXPECT_GT(placedCount, 1000);
}

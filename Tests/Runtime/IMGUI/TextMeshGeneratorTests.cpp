// The text mesh generator: layout over a font whose every number is known,
// the mesh it fills, cursor queries, the cache and its collection, and the
// chunk its drawing fills.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/IMGUI/UTF16String.h"
#include "Runtime/Player/LevelLoadingHooks.h"
#include "Runtime/Player/PlayerLoopHooks.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Tests/Runtime/IMGUI/TextMeshTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using namespace TextMeshTest;

// Pins down how text becomes a mesh: where each character's quad and caret lie, which sub-mesh its
// triangles go to, and how long the finished generator stays cached. Most tests build a request
// with With, pass it with a font to Generate and read the returned generator's mesh, cursors or
// rectangle. Generators live in a shared cache keyed by the request, so a repeated request returns
// the same object, and tests that need a fresh layout flush first or change the request. The
// lifetime and drawing tests also set the frame counter s_Frame, which supplies the last-used
// stamp.
class TextMesh : public TextMeshTestBase
{
};

void ExpectNear(const Vector2f& actual, const Vector2f& expected, const std::string& what)
{
    EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
    EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
}

// --- Layout ---

struct LayoutCase
{
    const char* name;
    TextRequest request;
    Rectf rect;
    std::vector<Vector2f> cursors;                     // every entry
    std::vector<std::pair<int, Vector2f>> firstCorner;  // character, its vertex 0
    // Six for each character that shows a quad. Spaces, tabs, line ends and markup characters add
    // none, so "a b" gives 12.
    size_t indexCount;
};

// Starts from the default request and lets the tweak change single fields. The tweak is a plain
// function pointer, so the lambdas passed here cannot capture anything.
TextRequest With(const char* text, void (*tweak)(TextRequest&) = nullptr)
{
    TextRequest request;
    request.text = text;
    if (tweak)
        tweak(request);
    return request;
}

TEST_F(TextMesh, LaysOutTheTableOfTexts)
{
    const LayoutCase cases[] = {
        {"empty text: the line end alone", With(""), Rectf(0, 0, 0, 20), {{0, 0}}, {{0, {0, 0}}}, 0},
        {"two one-letter words wrap; the space does not count",
         With("a b", [](auto& r) { r.wrapWidth = 12; }),
         Rectf(0, 0, 10, 40),
         {{0, 0}, {10, 0}, {0, 20}, {10, 20}},
         {{0, {1, 0}}, {2, {1, 20}}},
         12},
        {"the same right-aligned: the first line is aligned by the first letter alone",
         With("a b", [](auto& r) { r.wrapWidth = 12, r.alignment = kTextAlignmentRight; }),
         Rectf(-10, 0, 10, 40),
         {{-10, 0}, {0, 0}, {-10, 20}, {0, 20}},
         {{0, {-9, 0}}, {2, {-9, 20}}},
         12},
        {"a two-letter word overflowing at its second letter moves whole",
         With("a bc", [](auto& r) { r.wrapWidth = 30; }),
         Rectf(0, 0, 25, 40),
         {{0, 0}, {10, 0}, {0, 20}, {10, 20}, {20, 20}},
         {{2, {1, 20}}, {3, {11, 20}}},
         18},
        {"a word longer than the line breaks before the letter that does not fit",
         With("abcd", [](auto& r) { r.wrapWidth = 25; }),
         Rectf(0, 0, 20, 40),
         {{0, 0}, {10, 0}, {0, 20}, {10, 20}, {20, 20}},
         {{1, {11, 0}}, {2, {1, 20}}, {3, {11, 20}}},
         24},
        {"tabs at 0 and 4 with tab size 4 go to 4 and 8", With("\t\t"), Rectf(0, 0, 8, 20),
         {{0, 0}, {4, 0}, {8, 0}}, {{0, {4, 0}}, {1, {8, 0}}}, 0},
        {"tab size 0: no tab stops", With("\ta", [](auto& r) { r.tabSize = 0; }), Rectf(0, 0, 10, 20),
         {{0, 0}, {0, 0}, {10, 0}}, {{1, {1, 0}}}, 6},
        {"negative tab size: no tab stops", With("\ta", [](auto& r) { r.tabSize = -3; }), Rectf(0, 0, 10, 20),
         {{0, 0}, {0, 0}, {10, 0}}, {{1, {1, 0}}}, 6},
        {"right alignment ends every line at 0",
         With("ab\nc", [](auto& r) { r.alignment = kTextAlignmentRight; }),
         Rectf(-20, 0, 20, 40),
         {{-20, 0}, {-10, 0}, {0, 0}, {-10, 20}, {0, 20}},
         {{0, {-19, 0}}, {3, {-9, 20}}},
         18},
        {"centre alignment with pixel correct gives whole numbers",
         With("a b", [](auto& r) { r.alignment = kTextAlignmentCenter, r.pixelCorrect = true; }),
         Rectf(-12, 0, 25, 20),
         {{-12, 0}, {-2, 0}, {3, 0}, {13, 0}},
         {{0, {-11, 0}}, {2, {4, 0}}},
         12},
        {"markup tags take empty quads and no caret", With("<b>a</b>", [](auto& r) { r.richText = true; }),
         Rectf(0, 0, 10, 20),
         {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {10, 0}},
         {{0, {0, 0}}, {2, {0, 0}}, {3, {1, 0}}, {4, {10, 0}}, {7, {10, 0}}},
         6},
        {"markup without rich text is laid out verbatim", With("<b>a</b>"), Rectf(0, 0, 80, 20),
         {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {40, 0}, {50, 0}, {60, 0}, {70, 0}, {80, 0}},
         {{3, {31, 0}}},
         48},
        {"line spacing scales the line height", With("a\nb", [](auto& r) { r.lineSpacing = 1.5f; }),
         Rectf(0, 0, 10, 60), {{0, 0}, {10, 0}, {0, 30}, {10, 30}}, {{2, {1, 30}}}, 12},
    };
    Font* font = NewFixtureFont();
    for (const LayoutCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TextMeshGenerator& generator = Generate(font, c.request);
        EXPECT_EQ(generator.GetRect(), c.rect) << generator.GetRect().x << " " << generator.GetRect().y << " "
                                               << generator.GetRect().width << " " << generator.GetRect().height;
        // There is one caret per character and one for the text's end. This has to stop the test
        // on a mismatch, because the loop below indexes the generator's positions by the expected
        // count.
        ASSERT_EQ(generator.GetCursorPositions().size(), c.cursors.size());
        for (size_t i = 0; i < c.cursors.size(); ++i)
            ExpectNear(generator.GetCursorPositions()[i], c.cursors[i], "cursor " + std::to_string(i));
        for (const auto& [character, corner] : c.firstCorner)
        {
            // Every character owns four vertices, even one that draws nothing, so a character's
            // index times four finds its first corner without counting the visible ones.
            const TextVertex& v = VertexAt(generator, 4 * character);
            ExpectNear(Vector2f(v.x, v.y), corner, "corner 0 of " + std::to_string(character));
        }
        EXPECT_EQ(generator.GetMesh()->GetTotalIndexCount(), c.indexCount);
        if (c.request.pixelCorrect)
            for (uint32_t k = 0; k < generator.GetMesh()->GetVertexCount(); ++k)
            {
                EXPECT_EQ(VertexAt(generator, int(k)).x, std::floor(VertexAt(generator, int(k)).x)) << k;
                EXPECT_EQ(VertexAt(generator, int(k)).y, std::floor(VertexAt(generator, int(k)).y)) << k;
            }
    }
}

TEST_F(TextMesh, AGlyphQuadHasItsCornersUVsAndColour)
{
    Font* font = NewFixtureFont();
    // The second letter is the one the fixture font stores flipped, so a single mesh covers both
    // ways of mapping the texture.
    Request request = With("af");
    request.colour = ColorRGBA32(10, 20, 30, 40);
    TextMeshGenerator& generator = Generate(font, request);
    // Each glyph takes a strip 1/128 wide at its character code: 'a' is 97, so its u runs from
    // 97/128 to 98/128.
    const float u0 = 'a' / 128.0f, u1 = u0 + 1 / 128.0f;
    struct Expected
    {
        float x, y, u, v;
    };
    // Normal glyph: corners (x+1, y), (x+9, y), (x+9, y+12), (x+1, y+12).
    const Expected normal[4] = {{1, 0, u0, 0.75f}, {9, 0, u1, 0.75f}, {9, 12, u1, 0.5f}, {1, 12, u0, 0.5f}};
    for (int corner = 0; corner < 4; ++corner)
    {
        const TextVertex& v = VertexAt(generator, corner);
        EXPECT_FLOAT_EQ(v.x, normal[corner].x) << corner;
        EXPECT_FLOAT_EQ(v.y, normal[corner].y) << corner;
        EXPECT_FLOAT_EQ(v.u, normal[corner].u) << corner;
        EXPECT_FLOAT_EQ(v.v, normal[corner].v) << corner;
        EXPECT_EQ(v.colour, request.colour);
    }
    // A flipped glyph swaps the texture corners 0 and 2.
    const float f0 = 'f' / 128.0f, f1 = f0 + 1 / 128.0f;
    // Corners 1 and 3 keep their texture coordinates, so u now changes along the glyph's height
    // instead of its width. The x values are those of the first letter moved on by its advance of
    // 10.
    const Expected flipped[4] = {{11, 0, f1, 0.5f}, {19, 0, f1, 0.75f}, {19, 12, f0, 0.75f}, {11, 12, f0, 0.5f}};
    for (int corner = 0; corner < 4; ++corner)
    {
        const TextVertex& v = VertexAt(generator, 4 + corner);
        EXPECT_FLOAT_EQ(v.x, flipped[corner].x) << corner;
        EXPECT_FLOAT_EQ(v.u, flipped[corner].u) << corner;
        EXPECT_FLOAT_EQ(v.v, flipped[corner].v) << corner;
    }
}

TEST_F(TextMesh, AQuadTagShowsItsImageOnTheTagsLastCharacter)
{
    Font* font = NewFixtureFont();
    const std::string tag = "<quad x=0.5 y=0 width=0.5 height=1 color=#ff0000>";
    Request request = With((tag + "a").c_str());
    request.richText = true;
    TextMeshGenerator& generator = Generate(font, request);
    // The tag is 49 characters long, so its image sits on character 48, the closing bracket, and
    // its vertices start at 192.
    const int quad = int(tag.size()) - 1;
    // h = the ascent at the font's size (14), w = h x 0.5 / 1.
    struct Expected
    {
        float x, y, u, v;
    };
    // The tag's x and width select u from 0.5 to 1. Its y and height select the whole of v, which
    // runs from 1 at the top edge to 0 at the bottom.
    const Expected corners[4] = {{0, 0, 0.5f, 1}, {7, 0, 1, 1}, {7, 14, 1, 0}, {0, 14, 0.5f, 0}};
    for (int corner = 0; corner < 4; ++corner)
    {
        const TextVertex& v = VertexAt(generator, 4 * quad + corner);
        EXPECT_FLOAT_EQ(v.x, corners[corner].x) << corner;
        EXPECT_FLOAT_EQ(v.y, corners[corner].y) << corner;
        EXPECT_FLOAT_EQ(v.u, corners[corner].u) << corner;
        EXPECT_FLOAT_EQ(v.v, corners[corner].v) << corner;
        EXPECT_EQ(v.colour, ColorRGBA32(255, 0, 0, 255));
    }
    // The letter after the image starts at its right edge, in the default
    // colour again; the image's triangles come first.
    EXPECT_FLOAT_EQ(VertexAt(generator, 4 * (quad + 1)).x, 8.0f);
    EXPECT_EQ(VertexAt(generator, 4 * (quad + 1)).colour, ColorRGBA32(255, 255, 255, 255));
    // The image's 7 plus the letter's advance of 10.
    EXPECT_FLOAT_EQ(generator.GetRect().width, 17.0f);
    ASSERT_EQ(generator.GetMesh()->GetTotalIndexCount(), 12u);
    // A quad's indices run 1, 2, 0, 2, 3, 0 from its first vertex, so the third index is that
    // first vertex itself and tells which character the triangles belong to.
    EXPECT_EQ(generator.GetMesh()->GetSubMeshIndexPointer(0)[2], 4 * quad);
}

TEST_F(TextMesh, KerningComparesWholeCharactersAndScalesWithTheRequestedSize)
{
    Font* font = NewFixtureFont();
    // Unsorted on purpose, and with a pair whose low bytes equal "av".
    font->SetKerningValues({{{'v', 'a'}, -1.0f}, {{'a', 'v'}, -2.0f}, {{0x161, 0x176}, -4.0f}});
    EXPECT_FLOAT_EQ(VertexAt(Generate(font, With("av")), 4).x, 9.0f);  // 10 - 2 + 1
    // The order within a pair matters: "va" has its own amount, giving 10 - 1 + 1. Without a
    // matching pair the second letter stays at 11, as "ab" shows next.
    EXPECT_FLOAT_EQ(VertexAt(Generate(font, With("va")), 4).x, 10.0f);
    EXPECT_FLOAT_EQ(VertexAt(Generate(font, With("ab")), 4).x, 11.0f);

    // A dynamic font scales the amount by the request's size over its own
    // (16): -2 becomes -4 at size 32.
    Font* dynamic = NewLiberationFont();
    Request large = With("av");
    large.fontSize = 32;
    // Measured before the font has any kerning values, so the later check does not depend on the
    // real font's advances.
    const float plain = VertexAt(Generate(dynamic, large), 4).x;
    // The same request is about to be made again. Without this flush the cache would return the
    // generator laid out before the kerning was set. The position above is a copied number and
    // outlives the flush.
    FlushTextMeshGenerators();
    dynamic->SetKerningValues({{{'a', 'v'}, -2.0f}});
    EXPECT_FLOAT_EQ(VertexAt(Generate(dynamic, large), 4).x, plain - 4.0f);
}

TEST_F(TextMesh, MaterialIndicesMakeSubMeshesAndEightOrMoreBecomeZero)
{
    Font* font = NewFixtureFont();
    Request two = With("<material=2>a</material>b");
    two.richText = true;
    TextMeshGenerator& generator = Generate(font, two);
    const Mesh& mesh = *generator.GetMesh();
    // The highest material index decides the count, so index 2 makes three sub-meshes and the
    // unused one in the middle stays empty.
    ASSERT_EQ(mesh.GetSubMeshCount(), 3u);
    EXPECT_EQ(mesh.GetSubMesh(0).indexCount, 6u);
    EXPECT_EQ(mesh.GetSubMesh(1).indexCount, 0u);
    EXPECT_EQ(mesh.GetSubMesh(2).indexCount, 6u);
    // The opening tag takes characters 0 to 11, so the letter is character 12 and its quad starts
    // at vertex 48.
    EXPECT_EQ(mesh.GetSubMeshIndexPointer(2)[2], 4 * 12);

    LogCapture log;
    Request eight = With("<material=8>a</material>");
    eight.richText = true;
    TextMeshGenerator& clamped = Generate(font, eight);
    EXPECT_EQ(log.Count("Only 8 materials are allowed per TextMesh."), 1);
    // Index 8 falls back to 0 before the sub-meshes are counted, so the letter lands in the only
    // one instead of creating nine.
    EXPECT_EQ(clamped.GetMesh()->GetSubMeshCount(), 1u);
    EXPECT_EQ(clamped.GetMesh()->GetSubMesh(0).indexCount, 6u);
}

TEST_F(TextMesh, SizeOverridesOfAStaticFontWarnOnceWhenTheGeneratorIsMade)
{
    Font* font = NewFixtureFont();
    LogCapture log;
    Request request = With("ab");
    request.fontSize = 30;
    TextMeshGenerator& first = Generate(font, request);
    // The second request is answered from the cache and lays nothing out, which is why the warning
    // is still counted once.
    TextMeshGenerator& second = Generate(font, request);
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(log.Count("Font size and style overrides are only supported for dynamic fonts."), 1);
    EXPECT_FLOAT_EQ(first.GetRect().width, 20.0f);  // the override is ignored
}

TEST_F(TextMesh, TwentyThousandCharactersStopAtTheIndexLimit)
{
    Font* font = NewFixtureFont();
    TextMeshGenerator& generator = Generate(font, With(std::string(20000, 'a').c_str()));
    // Indices are 16 bits wide, and 16383 groups of four vertices are the most that stay within
    // 65535. One group belongs to the text's end, so 16382 characters are laid out and the last
    // caret is at 163820.
    EXPECT_EQ(generator.GetMesh()->GetVertexCount(), 65532u);
    EXPECT_EQ(generator.GetCursorPositions().size(), 16383u);
    const Rectf origin(0, 0, 0, 0);
    ExpectNear(generator.GetCursorPosition(origin, 20000), Vector2f(163820, 0), "clamped past the end");
    ExpectNear(generator.GetCursorPosition(origin, 16382), Vector2f(163820, 0), "the last laid out");
    ExpectNear(generator.GetCursorPosition(origin, -5), Vector2f(0, 0), "negative");
    // Every index stays within the vertices.
    const uint16_t* indices = generator.GetMesh()->GetSubMeshIndexPointer(0);
    uint16_t highest = 0;
    for (uint32_t i = 0; i < generator.GetMesh()->GetTotalIndexCount(); ++i)
        highest = std::max(highest, indices[i]);
    // The last drawn character is number 16381, whose fourth vertex is 4 * 16382 - 1. The four
    // vertices after it belong to the text's end and no triangle uses them.
    EXPECT_EQ(highest, 65527);
}

TEST_F(TextMesh, CursorIndexAtAPointFindsTheNearestCaretOnItsLine)
{
    Font* font = NewFixtureFont();
    TextMeshGenerator& generator = Generate(font, With("ab\ncd"));
    const Rectf rect(100, 50, 200, 100);  // upper left: the origin at (100, 50)
    struct Case
    {
        // Given in the same space as the rectangle. The point (106, 55) is (6, 5) from the origin:
        // y picks the first line, and x lies nearer the caret at 10 than the one at 0, so the
        // answer is 1.
        Vector2f point;
        int index;
    } cases[] = {
        {{90, 55}, 0},   // left of the first line
        {{104, 55}, 0},  {{106, 55}, 1}, {{500, 55}, 2},  // right of the first line: its line end
        {{50, 75}, 3},                                    // left of the second line's first character
        {{116, 75}, 5}, {{500, 75}, 5},                   // right of the last: the text end
        {{112, 75}, 4},
    };
    for (const Case& c : cases)
        EXPECT_EQ(generator.GetCursorIndexAtPosition(rect, c.point), c.index) << c.point.x << ", " << c.point.y;
    ExpectNear(generator.GetCursorPosition(rect, 4), Vector2f(110, 70), "caret 4");
}

TEST_F(TextMesh, TheTextOffsetFollowsTheAnchor)
{
    Font* font = NewFixtureFont();
    // The odd height makes the middle row fall on a half: 20 + 61 / 2 - 20 / 2 = 40.5, where the
    // last 20 is the text's height. Horizontally the offset is the rectangle's left edge, centre
    // or right edge, with no text width taken off.
    const Rectf rect(10, 20, 100, 61);
    const Vector2f expected[9] = {{10, 20},   {60, 20},   {110, 20},   {10, 40.5f}, {60, 40.5f},
                                  {110, 40.5f}, {10, 61}, {60, 61}, {110, 61}};
    for (int anchor = 0; anchor < 9; ++anchor)
    {
        Request request = With("ab");
        request.anchor = anchor;
        ExpectNear(Generate(font, request).GetTextOffset(rect), expected[anchor], "anchor " + std::to_string(anchor));
        request.pixelCorrect = true;
        const Vector2f snapped = Generate(font, request).GetTextOffset(rect);
        // Rounds halves up, so 40.5 becomes 41 while the whole values of the other two rows stay
        // as they are.
        EXPECT_EQ(snapped.y, std::floor(expected[anchor].y + 0.5f));
    }
}

// --- The mesh ---

TEST_F(TextMesh, TheMeshHasFourVerticesPerCharacterTrianglesAndBounds)
{
    Font* font = NewFixtureFont();
    TextMeshGenerator& generator = Generate(font, With("ab c"));
    const Mesh& mesh = *generator.GetMesh();
    // Four characters and the line end, which has a group of vertices of its own.
    EXPECT_EQ(mesh.GetVertexCount(), 4u * 5u);
    EXPECT_EQ(mesh.GetVertexData().GetStream(0).stride, 24);
    EXPECT_EQ(mesh.GetAvailableChannels(),
              (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0));
    ASSERT_EQ(mesh.GetSubMeshCount(), 1u);
    // The space is character 2, so vertices 8 to 11 exist but no triangle names them, and the
    // indices jump from the second quad to vertex 12.
    const std::vector<uint16_t> expected = {1, 2, 0, 2, 3, 0, 5, 6, 4, 6, 7, 4, 13, 14, 12, 14, 15, 12};
    ASSERT_EQ(mesh.GetTotalIndexCount(), expected.size());
    const uint16_t* indices = mesh.GetSubMeshIndexPointer(0);
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + expected.size()), expected);
    const AABB& bounds = mesh.GetLocalAABB();
    // The text is 35 wide (10 + 10 + 5 + 10) and 20 high, and the bounds hold half of each as
    // centre and extent.
    EXPECT_EQ(bounds.m_Center, Vector3f(17.5f, 10, 0));
    EXPECT_EQ(bounds.m_Extent, Vector3f(17.5f, 10, 0));
    EXPECT_EQ(mesh.GetHideFlags(), 13);
    EXPECT_TRUE(mesh.IsDynamic());
}

// --- The cache ---

TEST_F(TextMesh, EqualRequestsShareAGeneratorAndAnyDifferenceMakesANewOne)
{
    Font* font = NewFixtureFont();
    Request base = With("abc");
    TextMeshGenerator* first = &Generate(font, base);
    EXPECT_EQ(&Generate(font, base), first);
    Request coloured = base;
    // One step in one colour channel is enough to miss the cache.
    coloured.colour = ColorRGBA32(255, 255, 254, 255);
    EXPECT_NE(&Generate(font, coloured), first);
    EXPECT_EQ(GetTextMeshGenerators().size(), 2u);

    // Anchor 9 takes any anchor and alignment; a new one stores anchor 0.
    Request lowerRight = base;
    // A text of its own keeps the wildcard request below from matching the generators already made
    // for "abc".
    lowerRight.text = "xyz";
    lowerRight.anchor = kTextAnchorLowerRight;
    lowerRight.alignment = kTextAlignmentRight;
    TextMeshGenerator* right = &Generate(font, lowerRight);
    Request any = lowerRight;
    any.anchor = kTextAnchorAny;
    // Deliberately not the stored alignment, so the hit shows that alignment is ignored too once
    // the anchor is a wildcard.
    any.alignment = kTextAlignmentLeft;
    EXPECT_EQ(&Generate(font, any), right);
    any.text = "new";
    TextMeshGenerator& made = Generate(font, any);
    EXPECT_EQ(made.GetAnchor(), kTextAnchorUpperLeft);

    // Alignment 3 is the anchor's column.
    Request derived = base;
    derived.text = "d";
    derived.anchor = kTextAnchorMiddleRight;
    derived.alignment = kTextAlignmentFromAnchor;
    // Anchors are numbered row by row, three to a row, so the middle right one is in the third
    // column and yields right alignment.
    EXPECT_EQ(Generate(font, derived).GetAlignment(), kTextAlignmentRight);

    // A null font is the built-in font, which this fixture does not have:
    // the generator is made all the same, with nothing laid out.
    TextMeshGenerator& fontless = Generate(nullptr, base);
    EXPECT_EQ(fontless.GetFont(), nullptr);
    EXPECT_EQ(fontless.GetMesh()->GetTotalIndexCount(), 0u);
}

TEST_F(TextMesh, AGeneratorUsedInFrameFLivesThroughFPlusFive)
{
    Font* font = NewFixtureFont();
    s_Frame = 100;
    TextMeshGenerator& generator = Generate(font, With("abc"));
    EXPECT_EQ(generator.GetLastUsedFrame(), 0);  // new: not yet used
    Generate(font, With("abc"));                 // requested in frame 100
    EXPECT_EQ(generator.GetLastUsedFrame(), 100);
    Generate(font, With("never asked again"));   // stamped 0: the next collection ends it
    GarbageCollectTextMeshGenerators();
    ASSERT_EQ(GetTextMeshGenerators().size(), 1u);
    // Collecting does not renew the stamp, and the loop makes no request that would. Frame 105 is
    // 5 past the stamp of 100 and still keeps the generator; frame 106 is one too many.
    for (s_Frame = 101; s_Frame <= 105; ++s_Frame)
    {
        GarbageCollectTextMeshGenerators();
        ASSERT_EQ(GetTextMeshGenerators().size(), 1u) << s_Frame;
    }
    s_Frame = 106;
    GarbageCollectTextMeshGenerators();
    EXPECT_TRUE(GetTextMeshGenerators().empty());
}

TEST_F(TextMesh, FlushesComeFromTheLoopTheLevelLoadShutdownAndFontRebuilds)
{
    Font* font = NewFixtureFont();
    InstallTextMeshServices();
    EXPECT_EQ(GetPlayerLoopHooks().collectTextMeshGenerators, &GarbageCollectTextMeshGenerators);
    // This is a copy, so it keeps its function pointer after the services are uninstalled; the
    // checks at the end therefore ask for the hooks again.
    const FontTextureRebuildHooks rebuild = GetFontTextureRebuildHooks();
    ASSERT_NE(rebuild.flushTextMeshGenerators, nullptr);

    Generate(font, With("one"));
    rebuild.flushTextMeshGenerators();
    EXPECT_TRUE(GetTextMeshGenerators().empty());

    Generate(font, With("two"));
    LevelLoadingHooks defaultLevelHooks;
    // The plain hooks object was given nothing by this test, so it can reach the cache only
    // through the flush that the install registered. The startup hooks below are checked in the
    // same way.
    defaultLevelHooks.FlushTextMeshGenerators();
    EXPECT_TRUE(GetTextMeshGenerators().empty());

    Generate(font, With("three"));
    PlayerStartupHooks defaultStartupHooks;
    defaultStartupHooks.FlushTextMeshGenerators();
    EXPECT_TRUE(GetTextMeshGenerators().empty());

    UninstallTextMeshServices();
    EXPECT_EQ(GetPlayerLoopHooks().collectTextMeshGenerators, nullptr);
    EXPECT_EQ(GetTextMeshFlush(), nullptr);
    EXPECT_EQ(GetFontTextureRebuildHooks().flushTextMeshGenerators, nullptr);
}

// --- Drawing ---

TEST_F(TextMesh, RenderCopiesTheWholeMeshIntoOneChunkAndStampsTheFrame)
{
    GraphicsCaps caps;
    caps.hasFixedFunction = true;
    auto owned = std::make_unique<ChunkDevice>(caps);
    // The device's ownership moves to the graphics layer on the next line, so this plain pointer
    // is kept to read the recorder afterwards.
    ChunkDevice* device = owned.get();
    SetGfxDevice(std::move(owned));

    Font* font = NewFixtureFont();
    Request request = With("<material=1>a</material>b");
    request.richText = true;
    TextMeshGenerator& generator = Generate(font, request);
    s_Frame = 42;
    ChannelBindings channels;
    generator.Render(channels);
    // Drawing alone stamps the frame: the generator was requested just once, which leaves a new
    // one at 0.
    EXPECT_EQ(generator.GetLastUsedFrame(), 42);
    const uint32_t mask = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0);
    // The text has 25 characters including its markup, and with the end that makes 26 groups of
    // four, or 104 vertices. The two visible letters give 12 indices, and both sub-meshes go into
    // the one chunk.
    const std::vector<std::string> expected = {"GetChunk " + std::to_string(mask) + " 104 12 0", "ReleaseChunk 104 12",
                                               "DrawChunk"};
    EXPECT_EQ(device->recorder.trace, expected);
    const Mesh& mesh = *generator.GetMesh();
    EXPECT_EQ(std::memcmp(device->recorder.vertices.data(), mesh.GetVertexData().GetDataPtr(), 104 * 24), 0);
    const uint16_t* indices = mesh.GetSubMeshIndexPointer(0);
    // Reads 12 indices from the first sub-mesh's pointer although that sub-mesh has only 6,
    // relying on the second one's indices following directly in the same buffer.
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 12), device->recorder.indices);

    // A refused chunk draws nothing.
    device->recorder.trace.clear();
    device->recorder.refuse = true;
    generator.Render(channels);
    // Only the request for the chunk is recorded; neither a release nor a draw may follow a
    // refusal.
    EXPECT_EQ(device->recorder.trace.size(), 1u);

}
}  // namespace

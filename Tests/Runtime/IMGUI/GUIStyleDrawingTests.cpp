// Style drawing, layout, measuring and text fields, observed as the clip
// rects, quads and texts the GUI hands to the device. Texts use the fixture
// font: letters 10 wide, line spacing 20.
#include <gtest/gtest.h>

#include "Runtime/IMGUI/Font.h"
#include "Runtime/IMGUI/GUIStyle.h"
#include "Runtime/IMGUI/TextMeshGenerator.h"
#include "Tests/Runtime/IMGUI/GUIDrawingTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using guitest::GUIDrawingTest;

// Gives each test one background texture. A style refers to its textures by instance id, and a
// state's background matters twice: it is drawn, and it helps to decide whether the state is
// chosen at all.
class GUIStyleDrawing : public GUIDrawingTest
{
protected:
    void SetUp() override
    {
        // The base set-up runs first, so that NewTexture is called on a fixture that is ready.
        GUIDrawingTest::SetUp();
        m_Background = NewTexture();
    }
    void SetBackground(GUIStyle& style, int stateIndex) const
    {
        style.m_States[stateIndex].background.instanceId = m_Background->GetInstanceId();
    }
    /// The style's generator for text at a zero rect.
    float TextWidth(const GUIStyle& style, const char* text) const
    {
        return style.GetGenerator(Rectf(), Content(text))->GetRect().width;
    }
    Texture2D* m_Background = nullptr;
};

// A state other than normal is chosen only if it has a background. Active also needs the pointer
// over the control and wins over focus, and a disabled control shows its normal or on-normal
// state.
TEST_F(GUIStyleDrawing, TheStateChosenForEachCombinationOfFlags)
{
    struct Case
    {
        const char* name;
        std::vector<int> backgrounds;  // state indices that have one
        bool hover, active, on, focus, enabled;
        int expected;
    };
    // Indices 1 to 3 are hover, active and focused, and 4 to 7 are the on states. With only index
    // 1 filled, a focused control falls back to hover even without the pointer. With only index 5
    // filled, an on control is normal until the pointer is over it and then becomes on-hover.
    const Case cases[] = {
        {"nothing counts", {}, true, true, false, true, true, GUIStyle::kNormal},
        {"hover", {1}, true, false, false, false, true, GUIStyle::kHover},
        {"hover without a background", {2, 3}, true, false, false, false, true, GUIStyle::kNormal},
        {"active needs hover", {1, 2}, false, true, false, false, true, GUIStyle::kNormal},
        {"active", {1, 2}, true, true, false, false, true, GUIStyle::kActive},
        {"focused", {1, 3}, false, false, false, true, true, GUIStyle::kFocused},
        {"focus falls back to hover", {1}, false, false, false, true, true, GUIStyle::kHover},
        {"active over focus", {2, 3}, true, true, false, true, true, GUIStyle::kActive},
        {"disabled", {1, 2, 3}, true, true, false, true, false, GUIStyle::kNormal},
        {"on normal", {4}, false, false, true, false, true, GUIStyle::kOnNormal},
        {"on hover", {4, 5}, true, false, true, false, true, GUIStyle::kOnHover},
        {"on active", {4, 5, 6}, true, true, true, false, true, GUIStyle::kOnActive},
        {"on focused", {4, 7}, false, false, true, true, true, GUIStyle::kOnFocused},
        {"on disabled", {4, 5}, true, false, true, false, false, GUIStyle::kOnNormal},
        {"on without on normal", {5}, false, false, true, false, true, GUIStyle::kNormal},
        {"on hover without on normal", {5}, true, false, true, false, true, GUIStyle::kOnHover},
    };
    for (const Case& c : cases)
    {
        // A new style for each case keeps the backgrounds of earlier cases from counting.
        GUIStyle style;
        for (int index : c.backgrounds)
            SetBackground(style, index);
        State().enabled = c.enabled;
        EXPECT_EQ(style.GetStyleStateIndex(State(), c.hover, c.active, c.on, c.focus), c.expected) << c.name;
    }
}

// The text colour of a state goes with its background. Hover has a red text but no background, so
// the whole normal state is used and the text stays blue.
TEST_F(GUIStyleDrawing, AHoverStateWithTextColourButNoBackgroundDrawsNormal)
{
    GUIStyle style;
    SetBackground(style, GUIStyle::kNormal);
    style.m_States[GUIStyle::kNormal].textColor = ColorRGBAf(0, 0, 1, 1);
    style.m_States[GUIStyle::kHover].textColor = ColorRGBAf(1, 0, 0, 1);
    style.Draw(State(), Rectf(0, 0, 100, 30), Content("ab"), true, false, false, false);
    ASSERT_EQ(drawn.texts.size(), 1u);
    // Get returns the same generator for the same arguments, so comparing addresses checks the
    // text, the font and the colour at once. Red text would have come from a different generator.
    const TextMeshGenerator& expected = TextMeshGenerator::Get(
        UTF16String("ab"), style.GetCurrentFont(), 0, kTextAlignmentFromAnchor, 0, 16, 1, true, true,
        ColorRGBA32(0, 0, 255, 255), 0, 0);
    EXPECT_EQ(drawn.texts[0].generator, &expected);
}

// The general colour multiplies both of the others. The background alpha is 0.8 * 1 = 0.8 and the
// content alpha 0.8 * 0.5 = 0.4. Disabling the GUI halves them to 0.4 and 0.2.
TEST_F(GUIStyleDrawing, BackgroundAndContentTintsAndTheDisabledHalfAlpha)
{
    GUIStyle style;
    SetBackground(style, GUIStyle::kNormal);
    style.m_ImagePosition = GUIStyle::kImageLeft;
    Texture2D* image = NewTexture(8, 8);
    State().color = ColorRGBAf(1, 1, 1, 0.8f);
    State().backgroundColor = ColorRGBAf(1, 0, 0, 1);
    State().contentColor = ColorRGBAf(0, 1, 0, 0.5f);
    for (bool enabled : {true, false})
    {
        drawn.Clear();
        State().enabled = enabled;
        style.Draw(State(), Rectf(0, 0, 100, 30), Content("", "", image->GetInstanceId()), false, false, false,
                   false);
        // The order matters: the background is drawn first and the image over it.
        ASSERT_EQ(drawn.textures.size(), 2u);
        const float half = enabled ? 1.0f : 0.5f;
        EXPECT_EQ(drawn.textures[0].colour, GUIColorToBytes(ColorRGBAf(1, 0, 0, 0.8f * half))) << enabled;
        EXPECT_EQ(drawn.textures[1].texture, image);
        EXPECT_EQ(drawn.textures[1].colour, GUIColorToBytes(ColorRGBAf(0, 1, 0, 0.4f * half))) << enabled;
    }
    // Channels are clamped to 0..1 and rounded: 0.5 * 255 = 127.5 becomes 128, -1 becomes 0, 2
    // becomes 255, and 0.2 gives 51.
    EXPECT_EQ(GUIColorToBytes(ColorRGBAf(0.5f, -1, 2, 0.2f)), ColorRGBA32(128, 0, 255, 51));
}

TEST_F(GUIStyleDrawing, TheBackgroundGrowsByTheOverflowAndKeepsItsBorders)
{
    GUIStyle style;
    SetBackground(style, GUIStyle::kNormal);
    // The offsets are in the order left, right, top, bottom. Four different numbers make a swapped
    // pair visible.
    style.m_Offsets[GUIStyle::kOverflow] = RectOffset{1, 2, 3, 4};
    style.m_Offsets[GUIStyle::kBorder] = RectOffset{5, 6, 7, 8};
    // The edges are rounded, not the size: the right edge 10.4 + 50.2 = 60.6 goes to 61, so the
    // width becomes 51. The overflow then moves the corner to (10 - 1, 21 - 3) and makes the size
    // 51 + 1 + 2 = 54 by 30 + 3 + 4 = 37.
    style.Draw(State(), Rectf(10.4f, 20.6f, 50.2f, 30), Content(""), false, false, false, false);
    ASSERT_EQ(drawn.textures.size(), 1u);
    // Snapped to (10, 21) - (61, 51), then grown.
    EXPECT_EQ(drawn.textures[0].rect, Rectf(9, 18, 54, 37));
    EXPECT_EQ(drawn.textures[0].left, 5);
    EXPECT_EQ(drawn.textures[0].bottom, 8);
    EXPECT_EQ(drawn.clipRects.front(), State().clip.GetVisibleRect());
}

TEST_F(GUIStyleDrawing, AControlPartlyAboveTheVisibleRectIsDrawnOneWhollyAboveIsNot)
{
    // The push makes coordinates local to the new rectangle. What was y 100 is now 0, and the
    // visible rectangle runs from 0 to 100.
    State().clip.Push(Event(), Rectf(0, 100, 200, 100), Vector2f(), Vector2f(), false);
    ASSERT_EQ(State().clip.GetVisibleRect(), Rectf(0, 0, 200, 100));
    GUIStyle style;
    SetBackground(style, GUIStyle::kNormal);
    struct Case
    {
        float y;
        bool drawn;
    };
    // The control is 20 high. At -10 it reaches down to 10 and is drawn. At -20 it ends exactly on
    // the upper edge, which still counts as visible, and at -30 it ends at -10 and is skipped. At
    // 95 its top is still inside, while at 101 it begins below the edge.
    for (const Case& c : {Case{-10, true}, Case{-20, true}, Case{-30, false}, Case{95, true}, Case{101, false}})
    {
        drawn.Clear();
        style.Draw(State(), Rectf(0, c.y, 50, 20), Content(""), false, false, false, false);
        EXPECT_EQ(drawn.textures.size(), c.drawn ? 1u : 0u) << c.y;
    }
    State().clip.Pop(Event());
}

// LayoutContent works from sizes alone, so the cases need neither a font nor textures. The visible
// rectangle is large enough that clipping plays no part.
TEST_F(GUIStyleDrawing, ContentLayoutByImagePositionAndAlignment)
{
    GUIStyle style;
    style.m_Offsets[GUIStyle::kPadding] = RectOffset{4, 6, 2, 8};
    const Rectf rect(100, 50, 200, 90);  // content (104, 52, 190, 80)
    const Rectf visible(0, 0, 1000, 1000);
    struct Case
    {
        const char* name;
        int32_t imagePosition;
        int32_t alignment;
        Vector2f text, image;
        Rectf textRect, imageRect;
        bool hasText, hasImage;
    };
    // In "left" the text starts at 104 + 16 + 1 = 121, and the 16 high image is centred on the 20
    // high line at 52 + 2 = 54. An image of 380 by 160 is halved to fit 190 by 80. In "above
    // centred" the image starts at 104 + (190 - 16) / 2 = 191 and the text follows below it at 52
    // + 16 = 68. "Middle right" puts the text at 104 + 190 - 30 = 264.
    const Case cases[] = {
        // The text starts one pixel right of the image.
        {"left", 0, 0, {30, 20}, {16, 16}, {121, 52, 30, 20}, {104, 54, 16, 16}, true, true},
        {"left without image", 0, 0, {30, 20}, {0, 0}, {104, 52, 30, 20}, {104, 62, 0, 0}, true, false},
        {"too large scales uniformly", 2, 0, {0, 0}, {380, 160}, {}, {104, 52, 190, 80}, false, true},
        {"small stays", 2, 4, {0, 0}, {10, 20}, {}, {194, 82, 10, 20}, false, true},
        {"above centred", 1, 1, {30, 20}, {16, 16}, {184, 68, 30, 20}, {191, 52, 16, 16}, true, true},
        {"middle right", 3, 5, {30, 20}, {16, 16}, {264, 82, 30, 20}, {}, true, false},
        {"lower centre", 3, 7, {30, 20}, {}, {184, 112, 30, 20}, {}, true, false},
        {"alignment 9 is upper left", 3, 9, {30, 20}, {}, {104, 52, 30, 20}, {}, true, false},
        {"alignment 200 is upper left", 3, 200, {30, 20}, {}, {104, 52, 30, 20}, {}, true, false},
    };
    for (const Case& c : cases)
    {
        style.m_ImagePosition = c.imagePosition;
        style.m_Alignment = c.alignment;
        const GUIStyle::ContentLayout layout = style.LayoutContent(rect, c.text, c.image, visible);
        EXPECT_EQ(layout.hasText, c.hasText) << c.name;
        EXPECT_EQ(layout.hasImage, c.hasImage) << c.name;
        // A rectangle is compared only when its part is present, so the table entry for a missing
        // image or text has no effect.
        if (c.hasText)
            EXPECT_EQ(layout.textRect, c.textRect) << c.name;
        if (c.hasImage)
            EXPECT_EQ(layout.imageRect, c.imageRect) << c.name;
        EXPECT_FALSE(layout.clipped) << c.name;
    }
}

TEST_F(GUIStyleDrawing, AClippingStyleClipsOverflowingContentToItsContentRect)
{
    GUIStyle style;
    // Value 1 turns clipping on, but a clip rectangle of the content's own is used only when the
    // content is larger than the space for it. A text 50 wide in a space of 100 keeps the whole
    // visible rectangle.
    style.m_Clipping = 1;
    style.m_ContentOffset = Vector2f(3, 0);
    style.m_ClipOffset = Vector2f(0, 2);
    const Rectf visible(0, 0, 150, 1000);
    const GUIStyle::ContentLayout fits = style.LayoutContent(Rectf(100, 0, 100, 30), {50, 20}, {}, visible);
    EXPECT_FALSE(fits.clipped);
    EXPECT_EQ(fits.clipRect, visible);
    // The content rectangle moves by both offsets to (103, 2) and is then cut at the visible right
    // edge: 150 - 103 = 47 remain of the 100.
    const GUIStyle::ContentLayout wide = style.LayoutContent(Rectf(100, 0, 100, 30), {150, 20}, {}, visible);
    EXPECT_TRUE(wide.clipped);
    EXPECT_EQ(wide.clipRect, Rectf(103, 2, 47, 30));
    // This control begins at 300, beyond the visible width of 150, so the intersection is empty
    // and the layout says so.
    const GUIStyle::ContentLayout outside = style.LayoutContent(Rectf(300, 0, 100, 30), {150, 20}, {}, visible);
    EXPECT_TRUE(outside.nothingVisible);
    // Drawn: the clip rect goes on for the content and back after it.
    drawn.Clear();
    State().clip.Push(Event(), Rectf(0, 0, 150, 1000), Vector2f(), Vector2f(), false);
    // Fifteen letters are 150 wide and overflow the 100 available, which forces the clipping path.
    // The three clip rectangles are the visible one, the one for the content, and the visible one
    // again, so that later controls are not cut.
    style.Draw(State(), Rectf(100, 0, 100, 30), Content("abcdefghijklmno"), false, false, false, false);
    ASSERT_EQ(drawn.clipRects.size(), 3u);
    EXPECT_EQ(drawn.clipRects[1], Rectf(103, 2, 47, 30));
    EXPECT_EQ(drawn.clipRects[2], State().clip.GetVisibleRect());
    EXPECT_EQ(drawn.texts.size(), 1u);
    State().clip.Pop(Event());
}

TEST_F(GUIStyleDrawing, MeasuringContent)
{
    GUIStyle style;
    // The padding adds 4 + 6 = 10 to the width and 2 + 8 = 10 to the height. The sums below keep
    // it as a separate last term.
    style.m_Offsets[GUIStyle::kPadding] = RectOffset{4, 6, 2, 8};
    Texture2D* image = NewTexture(16, 30);
    const int32_t id = image->GetInstanceId();
    // The width is checked up front because the literal 30 in the sums below stands on it.
    const float abc = TextWidth(style, "abc");
    ASSERT_EQ(abc, 30.0f);
    // Empty content is one line of the font high.
    EXPECT_EQ(style.CalcSize(Content("")), Vector2f(10, 20 + 10));
    EXPECT_EQ(style.CalcSize(Content("abc")), Vector2f(30 + 10, 20 + 10));
    // Side by side, the widths add up and the larger height counts: 30 + 16 + 10 wide and 30 + 10
    // high.
    EXPECT_EQ(style.CalcSize(Content("abc", "", id)), Vector2f(30 + 16 + 10, 30 + 10));
    style.m_ImagePosition = GUIStyle::kImageAbove;
    // Stacked, it is the other way round: the larger width counts and the heights add up.
    EXPECT_EQ(style.CalcSize(Content("abc", "", id)), Vector2f(30 + 10, 20 + 30 + 10));
    EXPECT_EQ(style.CalcHeight(Content("abc", "", id), 100), 20 + 30 + 10.0f);
    style.m_ImagePosition = GUIStyle::kImageLeft;
    EXPECT_EQ(style.CalcHeight(Content("abc", "", id), 100), 30 + 10.0f);
    // Content that the image position leaves out is not measured. Image only gives the height 30
    // and text only gives 20, although both are present.
    style.m_ImagePosition = GUIStyle::kImageOnly;
    EXPECT_EQ(style.CalcHeight(Content("abc", "", id), 100), 30 + 10.0f);
    style.m_ImagePosition = GUIStyle::kTextOnly;
    EXPECT_EQ(style.CalcHeight(Content("abc", "", id), 100), 20 + 10.0f);
    // Fixed sizes replace the measured ones entirely, and the padding is not added to them. The
    // line height still comes from the font and ignores the fixed height of 12.
    style.m_FixedWidth = 70;
    style.m_FixedHeight = 12;
    EXPECT_EQ(style.CalcSize(Content("abc")), Vector2f(70, 12));
    EXPECT_EQ(style.CalcHeight(Content("abc"), 100), 12.0f);
    EXPECT_EQ(style.GetLineHeight(), 20.0f);
}

// With word wrap on, the minimum text width is the smaller of 32 and the full width. It is not the
// width of the longest word: ten unbroken letters still give 32. Without word wrap the text cannot
// shrink, and the minimum equals the full width.
TEST_F(GUIStyleDrawing, MinimumAndMaximumWidths)
{
    GUIStyle style;
    style.m_Offsets[GUIStyle::kPadding] = RectOffset{4, 6, 0, 0};
    float minimum = 0, maximum = 0;
    style.m_WordWrap = true;
    style.CalcMinMaxWidth(Content("abcdefghij"), minimum, maximum);
    EXPECT_EQ(minimum, 32 + 10.0f);
    EXPECT_EQ(maximum, 100 + 10.0f);
    style.CalcMinMaxWidth(Content("ab"), minimum, maximum);  // narrower than 32
    EXPECT_EQ(minimum, 20 + 10.0f);
    style.m_WordWrap = false;
    style.CalcMinMaxWidth(Content("abcdefghij"), minimum, maximum);
    EXPECT_EQ(minimum, 110.0f);
    Texture2D* image = NewTexture(50, 10);
    style.m_ImagePosition = GUIStyle::kImageLeft;
    style.CalcMinMaxWidth(Content("ab", "", image->GetInstanceId()), minimum, maximum);
    // An image to the left adds its width to that of the text. Above the text, only the wider of
    // the two counts, which is 50 against 20.
    EXPECT_EQ(minimum, 20 + 50 + 10.0f);
    style.m_ImagePosition = GUIStyle::kImageAbove;
    style.CalcMinMaxWidth(Content("ab", "", image->GetInstanceId()), minimum, maximum);
    EXPECT_EQ(minimum, 50 + 10.0f);
    // A fixed width sets both limits and leaves out the padding, just as it does in CalcSize.
    style.m_FixedWidth = 33;
    style.CalcMinMaxWidth(Content("ab"), minimum, maximum);
    EXPECT_EQ(minimum, 33.0f);
    EXPECT_EQ(maximum, 33.0f);
}

TEST_F(GUIStyleDrawing, ANullManagedContentWarnsOncePerCallAndDrawsEmpty)
{
    LogCapture log;
    GUIStyle style;
    SetBackground(style, GUIStyle::kNormal);
    // Two rounds show that the warning comes with every call and is not given just once. The log
    // is not cleared, so its size has to equal the number of the call.
    for (int call = 1; call <= 2; ++call)
    {
        GUIContent& content = MonoGUIContentToTempNative(nullptr);
        EXPECT_EQ(content.text.length, 0);
        EXPECT_EQ(content.tooltip.length, 0);
        EXPECT_EQ(content.image, 0);
        ASSERT_EQ(log.Entries().size(), size_t(call));
        EXPECT_EQ(log.Entries().back().message, kGUIContentIsNull);
        // The empty content can still be drawn, so a caller that passed null gets a control with a
        // background and no text.
        drawn.Clear();
        style.Draw(State(), Rectf(0, 0, 50, 20), content, false, false, false, false);
        EXPECT_EQ(drawn.textures.size(), 1u);  // the background only
        EXPECT_TRUE(drawn.texts.empty());
    }
}

// The control with id 7 works out hover, active and focus from the pointer, the hot control and
// the keyboard control. It then hands its tooltip to the state for the mouse or for the keyboard.
TEST_F(GUIStyleDrawing, DrawWithControlIDHoverActiveFocusAndTooltips)
{
    GUIStyle style;
    for (int i = 0; i < GUIStyle::kStateCount; ++i)
        SetBackground(style, i);
    Texture2D* marks[4];
    // The first four states get textures of their own, so the texture that is drawn tells which
    // state was chosen.
    for (int i = 0; i < 4; ++i)
    {
        marks[i] = NewTexture();
        style.m_States[i].background.instanceId = marks[i]->GetInstanceId();
    }
    const Rectf rect(10, 10, 50, 20);
    struct Case
    {
        const char* name;
        Vector2f mouse;
        int hot, keyboard;
        bool enabled;
        int expectedState;
        bool mouseUsed;
        const char* mouseTip;
        const char* keyboardTip;
    };
    // The rectangle covers x from 10 up to but not including 60. When another control is hot, the
    // pointer still marks the mouse as used and sets the tooltip, but no hover state is shown. A
    // held control keeps its mouse tooltip with the pointer away, yet falls back to normal because
    // active needs hover. A disabled control gives no tooltip.
    const Case cases[] = {
        {"outside", {0, 0}, 0, 0, true, GUIStyle::kNormal, false, nullptr, nullptr},
        {"top left edge is inside", {10, 10}, 0, 0, true, GUIStyle::kHover, true, "tip", nullptr},
        {"right edge is outside", {60, 15}, 0, 0, true, GUIStyle::kNormal, false, nullptr, nullptr},
        {"another holds the mouse", {20, 15}, 99, 0, true, GUIStyle::kNormal, true, "tip", nullptr},
        {"held and over", {20, 15}, 7, 0, true, GUIStyle::kActive, true, "tip", nullptr},
        {"held, pointer away", {0, 0}, 7, 0, true, GUIStyle::kNormal, false, "tip", nullptr},
        {"focused", {0, 0}, 0, 7, true, GUIStyle::kFocused, false, nullptr, "tip"},
        {"disabled and focused", {0, 0}, 0, 7, false, GUIStyle::kNormal, false, nullptr, nullptr},
    };
    for (const Case& c : cases)
    {
        // The state is made anew for each case. Tooltips and mouseUsed would otherwise carry over
        // from the case before.
        DestroyGUIState();
        CreateGUIState();
        // The clip belongs to the state, so it has to be set up again after CreateGUIState and
        // before anything is drawn.
        BeginClip(kGUIRepaint + 100, c.mouse);  // an event type the clip leaves the device alone for
        State().controls->hotControl = c.hot;
        State().keyboardControl = c.keyboard;
        State().enabled = c.enabled;
        drawn.Clear();
        style.DrawWithControlID(State(), rect, Content("", "tip"), 7, false);
        ASSERT_FALSE(drawn.textures.empty()) << c.name;
        EXPECT_EQ(drawn.textures[0].texture, marks[c.expectedState]) << c.name;
        EXPECT_EQ(State().mouseUsed, c.mouseUsed) << c.name;
        const UTF16String* tip = State().GetMouseTooltip();
        EXPECT_EQ(tip != nullptr, c.mouseTip != nullptr) << c.name;
        const UTF16String* any = State().GetTooltip();
        // GetTooltip answers for either source, so it must be set when the case expects a mouse
        // tip or a keyboard tip.
        EXPECT_EQ(any != nullptr, c.mouseTip != nullptr || c.keyboardTip != nullptr) << c.name;
    }
    State().controls->hotControl = 0;
}

// Equal selection ends mean a cursor and no selection. It stands at the rectangle's x plus 10 for
// each letter before it, so index 2 gives 10 + 20 = 30.
TEST_F(GUIStyleDrawing, TheCursorIsOnePixelWideAndOneLineHigh)
{
    GUIStyle style;
    const Rectf rect(10, 20, 35, 40);
    const ColorRGBAf cursor(1, 0, 0, 1);
    const GUIContent content = Content("abc");
    struct Case
    {
        int index;
        float x;
    };
    // Index 3 is at 40, inside; a rect of 30 puts it on the right edge.
    for (const Case& c : {Case{0, 10}, Case{2, 30}, Case{3, 40}})
    {
        drawn.Clear();
        style.DrawWithTextSelection(State(), rect, content, false, false, false, true, false, c.index, c.index, cursor,
                                    ColorRGBAf());
        // The style has no background, so the cursor is the one quad to be seen.
        ASSERT_EQ(drawn.textures.size(), 1u) << c.index;
        EXPECT_EQ(drawn.textures[0].rect, Rectf(c.x, 20, 1, 20)) << c.index;
        EXPECT_EQ(drawn.textures[0].texture, GetBuiltinWhiteTexture());
        EXPECT_EQ(drawn.textures[0].colour, ColorRGBA32(255, 0, 0, 255));
    }
    drawn.Clear();
    // This rectangle ends at 40, just where the cursor would begin. It is moved one pixel left to
    // 39, as it would otherwise lie wholly outside.
    style.DrawWithTextSelection(State(), Rectf(10, 20, 30, 40), content, false, false, false, true, false, 3, 3,
                                cursor, ColorRGBAf());
    ASSERT_EQ(drawn.textures.size(), 1u);
    EXPECT_EQ(drawn.textures[0].rect, Rectf(39, 20, 1, 20));
    // Without keyboard focus, or with the GUI disabled, no cursor.
    drawn.Clear();
    style.DrawWithTextSelection(State(), rect, content, false, false, false, false, false, 1, 1, cursor, ColorRGBAf());
    EXPECT_TRUE(drawn.textures.empty());
    // The keyboard focus is given in the call that follows, so the disabled GUI alone has to
    // suppress the cursor.
    State().enabled = false;
    style.DrawWithTextSelection(State(), rect, content, false, false, false, true, false, 1, 1, cursor, ColorRGBAf());
    EXPECT_TRUE(drawn.textures.empty());
}

TEST_F(GUIStyleDrawing, SelectionsAreOneRectOnOneLineAndThreeAcrossLines)
{
    GUIStyle style;
    style.m_WordWrap = true;
    const Rectf rect(0, 0, 40, 100);  // wraps "ab cd ef" after each word
    const GUIContent content = Content("ab cd ef");
    // Index 1 is behind the a on the first line, and index 7 is behind the e on the third. The
    // checks on both positions make sure the text wraps as the rectangles below assume.
    const Vector2f p1 = style.GetCursorPixelPosition(rect, content, 1);
    const Vector2f p6 = style.GetCursorPixelPosition(rect, content, 7);
    ASSERT_EQ(p1, Vector2f(10, 0));
    ASSERT_EQ(p6, Vector2f(10, 40));
    const ColorRGBAf selection(0, 0, 1, 0.5f);
    drawn.Clear();
    // Both ends are on one line, so a single rectangle from 0 to 2 * 10 is enough.
    style.DrawWithTextSelection(State(), rect, content, false, false, false, true, false, 0, 2, ColorRGBAf(),
                                selection);
    ASSERT_EQ(drawn.textures.size(), 1u);
    EXPECT_EQ(drawn.textures[0].rect, Rectf(0, 0, 20, 20));
    EXPECT_EQ(drawn.textures[0].colour, GUIColorToBytes(selection));
    drawn.Clear();
    // The ends are given backwards, which must make no difference. The first rectangle runs from
    // 10 to the right edge at 40, the second covers the whole middle line, and the third goes from
    // the left edge to 10.
    style.DrawWithTextSelection(State(), rect, content, false, false, false, true, false, 7, 1, ColorRGBAf(),
                                selection);
    ASSERT_EQ(drawn.textures.size(), 3u);
    EXPECT_EQ(drawn.textures[0].rect, Rectf(10, 0, 30, 20));
    EXPECT_EQ(drawn.textures[1].rect, Rectf(0, 20, 40, 20));
    EXPECT_EQ(drawn.textures[2].rect, Rectf(0, 40, 10, 20));
}

TEST_F(GUIStyleDrawing, TheCompositionUnderlineIsThreeHundredthsOfALineThickAtLeastOne)
{
    GUIStyle style;
    const Rectf rect(0, 0, 200, 40);
    // A white content colour keeps the tint from changing the green of the text, which the
    // underline is expected to have.
    State().contentColor = ColorRGBAf(1, 1, 1, 1);
    style.m_States[GUIStyle::kNormal].textColor = ColorRGBAf(0, 1, 0, 1);
    drawn.Clear();
    // While text is being composed, the two indices mark the underlined part and no selection is
    // drawn. The underline runs from 1 * 10 to 3 * 10, and the cursor stands at the first index.
    style.DrawWithTextSelection(State(), rect, Content("abcd"), false, false, false, true, true, 1, 3, ColorRGBAf(1, 0, 0, 1),
                                ColorRGBAf(0, 0, 1, 1));
    // Line height 20: 0.6 rounds up to 1; the underline, then the cursor.
    ASSERT_EQ(drawn.textures.size(), 2u);
    // The lower edge of the underline lies at 95 percent of the line height: 19 for a line of 20,
    // so a thickness of 1 puts its top at 18.
    EXPECT_EQ(drawn.textures[0].rect, Rectf(10, 0.95f * 20 - 1, 20, 1));
    EXPECT_EQ(drawn.textures[0].colour, ColorRGBA32(0, 255, 0, 255));
    EXPECT_EQ(drawn.textures[1].rect, Rectf(10, 0, 1, 20));
    // A font size of 80 makes lines 100 high: 3 pixels.
    style.m_FontSize = 80;
    ASSERT_EQ(style.GetLineHeight(), 100.0f);
    drawn.Clear();
    style.DrawWithTextSelection(State(), rect, Content("abcd"), false, false, false, true, true, 1, 3, ColorRGBAf(1, 0, 0, 1),
                                ColorRGBAf(0, 0, 1, 1));
    // Only the underline is examined here, so it is enough to know that the first quad exists. Its
    // top is at 95 - 3 = 92.
    ASSERT_GE(drawn.textures.size(), 1u);
    EXPECT_FLOAT_EQ(drawn.textures[0].rect.height, 3.0f);
    EXPECT_FLOAT_EQ(drawn.textures[0].rect.y, 0.95f * 100 - 3);
}
}  // namespace

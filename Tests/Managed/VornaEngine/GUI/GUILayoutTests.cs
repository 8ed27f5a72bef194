// The layout engine through real GUI passes: a probe that uses layout runs
// a few layout calls in the layout event and again in the repaint event,
// and the rectangles the repaint takes back are checked against tables
// worked out by hand. Items have fixed sizes and explicit margins, so every
// number follows from the measuring and placing rules alone.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GUILayoutTests
    {
        const int Repaint = 7, Layout = 8;
        static List<Rect> s_Taken;

        [SetUp]
        public void SetUp()
        {
            GUIPasses.SetUp();
            GUIHost.RecordDrawing(false);
            s_Taken = new List<Rect>();
        }

        [TearDown]
        public void TearDown()
        {
            GUIHost.RecordDrawing(false);
            GUIPasses.TearDown();
        }

        // --- Styles and calls ---

        // A control of the given size with the given margins: a content of
        // nothing is 0 wide plus the padding, and the fixed height.
        static GUIStyle Fixed(int width, float height, int left = 0, int right = 0, int top = 0, int bottom = 0)
        {
            GUIStyle style = new GUIStyle();
            style.padding.left = width;
            style.fixedHeight = height;
            style.stretchWidth = false;
            style.stretchHeight = false;
            style.margin = new RectOffset(left, right, top, bottom);
            return style;
        }

        // A group style that is not the empty style: padding, no margins, no
        // stretch.
        static GUIStyle Padded(int left, int right, int top, int bottom)
        {
            GUIStyle style = new GUIStyle();
            style.stretchWidth = false;
            style.stretchHeight = false;
            style.padding.left = left;
            style.padding.right = right;
            style.padding.top = top;
            style.padding.bottom = bottom;
            return style;
        }

        static GUILayoutConstraint Rule(GUILayoutConstraint.Kind kind, object value)
        {
            return new GUILayoutConstraint(kind, value);
        }

        static GUILayoutConstraint Spacing(int pixels) { return Rule(GUILayoutConstraint.Kind.spacing, pixels); }
        static GUILayoutConstraint StretchW(int weight) { return Rule(GUILayoutConstraint.Kind.stretchWidth, weight); }
        static GUILayoutConstraint MaxW(float width) { return Rule(GUILayoutConstraint.Kind.maxWidth, width); }
        static GUILayoutConstraint MinW(float width) { return Rule(GUILayoutConstraint.Kind.minWidth, width); }

        // A request for space; the repaint's answers are kept in order.
        static void Take(GUIStyle style, params GUILayoutConstraint[] rules)
        {
            Rect r = GUILayoutUtility.ReserveRect(GUIContent.none, style, rules);
            if (Event.current.type == EventType.RepaintPass)
                s_Taken.Add(r);
        }

        static void Spacer(float width)
        {
            Take(GUILayoutUtility.spacerStyle, GUILayout.Width(width), GUILayout.Height(1f));
        }

        static void Spacer(int width)
        {
            Spacer((float)width);
        }

        // A group whose own rectangle is kept among the answers, before its
        // children's.
        static void Row(GUIStyle style, GUILayoutConstraint[] rules, Action children)
        {
            GUILayout.BeginHorizontal(GUIContent.none, style, rules ?? new GUILayoutConstraint[0]);
            if (Event.current.type == EventType.RepaintPass)
                s_Taken.Add(GUILayoutUtility.current.topLevel.rect);
            children();
            GUILayout.EndHorizontal();
        }

        static void Column(GUIStyle style, GUILayoutConstraint[] rules, Action children)
        {
            GUILayout.BeginVertical(GUIContent.none, style, rules ?? new GUILayoutConstraint[0]);
            if (Event.current.type == EventType.RepaintPass)
                s_Taken.Add(GUILayoutUtility.current.topLevel.rect);
            children();
            GUILayout.EndVertical();
        }

        static GUILayoutConstraint[] With(params GUILayoutConstraint[] rules) { return rules; }

        static GUIStyle Empty { get { return GUIStyle.emptyStyle; } }

        // The body's repaint answers, after a layout event of the same body.
        static List<Rect> Lay(Action body)
        {
            s_Taken = new List<Rect>();
            Exception failed = null;
            GUIPasses.Pass(Repaint, p => {
                try
                {
                    body();
                }
                catch (Exception e)
                {
                    failed = e;
                }
            });
            if (failed != null)
                throw new InvalidOperationException("the pass failed", failed);
            return s_Taken;
        }

        static void AreRects(Rect[] expected, List<Rect> actual, string what)
        {
            Assert.AreEqual(expected.Length, actual.Count, what + ": count");
            for (int i = 0; i < expected.Length; ++i)
                Assert.AreEqual(expected[i], actual[i], what + ": rect " + i);
        }

        static Rect R(float x, float y, float w, float h) { return new Rect(x, y, w, h); }

        // The x and width of each answer, for tables that only concern one axis.
        static float[] Xs(List<Rect> rects)
        {
            float[] spans = new float[rects.Count * 2];
            for (int i = 0; i < rects.Count; ++i)
            {
                spans[2 * i] = rects[i].x;
                spans[2 * i + 1] = rects[i].width;
            }
            return spans;
        }

        // --- Constraints and styles ---

        // Each kind on an item that starts 10..20 wide and 30..40 high, both
        // stretching; the values after the rule and the final raise.
        [Test]
        public void EachConstraintKindActsOnAnItemAsItsRowSays()
        {
            var K = new Func<int, GUILayoutConstraint.Kind>(k => (GUILayoutConstraint.Kind)k);
            var cases = new[] {
                new { kind = 0, value = (object)15f, minW = 15f, maxW = 15f, minH = 30f, maxH = 40f, sw = 0, sh = 1 },
                new { kind = 1, value = (object)35f, minW = 10f, maxW = 20f, minH = 35f, maxH = 35f, sw = 1, sh = 0 },
                new { kind = 2, value = (object)25f, minW = 25f, maxW = 25f, minH = 30f, maxH = 40f, sw = 1, sh = 1 },
                new { kind = 2, value = (object)12f, minW = 12f, maxW = 20f, minH = 30f, maxH = 40f, sw = 1, sh = 1 },
                new { kind = 3, value = (object)5f, minW = 5f, maxW = 5f, minH = 30f, maxH = 40f, sw = 0, sh = 1 },
                new { kind = 3, value = (object)18f, minW = 10f, maxW = 18f, minH = 30f, maxH = 40f, sw = 0, sh = 1 },
                new { kind = 4, value = (object)45f, minW = 10f, maxW = 20f, minH = 45f, maxH = 45f, sw = 1, sh = 1 },
                new { kind = 5, value = (object)20f, minW = 10f, maxW = 20f, minH = 20f, maxH = 20f, sw = 1, sh = 0 },
                new { kind = 6, value = (object)7, minW = 10f, maxW = 20f, minH = 30f, maxH = 40f, sw = 7, sh = 1 },
                new { kind = 7, value = (object)9, minW = 10f, maxW = 20f, minH = 30f, maxH = 40f, sw = 1, sh = 9 },
                new { kind = 13, value = (object)4, minW = 10f, maxW = 20f, minH = 30f, maxH = 40f, sw = 1, sh = 1 },
            };
            foreach (var c in cases)
            {
                GUILayoutItem item = new GUILayoutItem(10f, 20f, 30f, 40f, Empty);
                item.stretchWidth = item.stretchHeight = 1;
                item.ApplyConstraints(new[] { Rule(K(c.kind), c.value) });
                string name = "kind " + c.kind + " value " + c.value;
                Assert.AreEqual(new[] { c.minW, c.maxW, c.minH, c.maxH },
                                new[] { item.minWidth, item.maxWidth, item.minHeight, item.maxHeight }, name);
                Assert.AreEqual(new[] { c.sw, c.sh }, new[] { item.stretchWidth, item.stretchHeight }, name);
            }

            // Kinds 8 to 12 and 14 up are skipped whatever their value holds.
            foreach (int kind in new[] { 8, 9, 10, 11, 12, 14, 99 })
            {
                GUILayoutItem item = new GUILayoutItem(10f, 20f, 30f, 40f, Empty);
                item.ApplyConstraints(new[] { Rule(K(kind), "not a number") });
                Assert.AreEqual(new[] { 10f, 20f, 30f, 40f },
                                new[] { item.minWidth, item.maxWidth, item.minHeight, item.maxHeight }, "kind " + kind);
            }

            // After the loop a real maximum below the minimum is raised; a
            // maximum of 0 means none and stays.
            GUILayoutItem raised = new GUILayoutItem(10f, 20f, 30f, 40f, Empty);
            raised.maxWidth = 4f;
            raised.maxHeight = 0f;
            raised.ApplyConstraints(new GUILayoutConstraint[0]);
            Assert.AreEqual(10f, raised.maxWidth);
            Assert.AreEqual(0f, raised.maxHeight);
            // A null array does nothing at all.
            raised.maxWidth = 4f;
            raised.ApplyConstraints(null);
            Assert.AreEqual(4f, raised.maxWidth);
        }

        [Test]
        public void AGroupMarksWhichAxesAreConstrainedAndTakesItsSpacing()
        {
            var cases = new[] {
                new { kind = 0, width = true, height = false }, new { kind = 1, width = false, height = true },
                new { kind = 2, width = true, height = false }, new { kind = 3, width = true, height = false },
                new { kind = 4, width = false, height = true }, new { kind = 5, width = false, height = true },
                new { kind = 6, width = false, height = false }, new { kind = 7, width = false, height = false },
            };
            foreach (var c in cases)
            {
                GUILayoutItemGroup group = new GUILayoutItemGroup();
                object value = c.kind >= 6 ? (object)1 : (object)5f;
                group.ApplyConstraints(new[] { Rule((GUILayoutConstraint.Kind)c.kind, value) });
                Assert.AreEqual(c.width, group.widthConstrained, "kind " + c.kind + " width");
                Assert.AreEqual(c.height, group.heightConstrained, "kind " + c.kind + " height");
                Assert.AreEqual(0f, group.spacing, "kind " + c.kind);
            }
            GUILayoutItemGroup spaced = new GUILayoutItemGroup();
            spaced.ApplyConstraints(new[] { Spacing(6) });
            Assert.AreEqual(6f, spaced.spacing);
            Assert.IsFalse(spaced.widthConstrained || spaced.heightConstrained);
        }

        [Test]
        public void AValueInTheWrongBoxIsAnInvalidCast()
        {
            var wrong = new[] {
                Rule(GUILayoutConstraint.Kind.fixedWidth, 5), Rule(GUILayoutConstraint.Kind.minHeight, 5.0),
                Rule(GUILayoutConstraint.Kind.stretchWidth, 1f), Rule(GUILayoutConstraint.Kind.stretchHeight, "1"),
            };
            foreach (GUILayoutConstraint rule in wrong)
                Assert.Throws<InvalidCastException>(
                    () => new GUILayoutItem(0f, 0f, 0f, 0f, Empty).ApplyConstraints(new[] { rule }), rule.kind.ToString());
            // The group's spacing is an integer too.
            Assert.Throws<InvalidCastException>(
                () => new GUILayoutItemGroup().ApplyConstraints(new[] { Rule(GUILayoutConstraint.Kind.spacing, 4f) }));
        }

        [Test]
        public void AStyleStretchesAnItemOnlyAlongAnAxisWithoutAFixedSize()
        {
            // (A style's fixed width has no script setter; the height stands
            // for both axes.)
            var cases = new[] {
                new { fixedH = 0f, stretchW = true, stretchH = true, sw = 1, sh = 1 },
                new { fixedH = 20f, stretchW = true, stretchH = true, sw = 1, sh = 0 },
                new { fixedH = 20f, stretchW = false, stretchH = true, sw = 0, sh = 0 },
                new { fixedH = 0f, stretchW = false, stretchH = false, sw = 0, sh = 0 },
            };
            foreach (var c in cases)
            {
                GUIStyle style = new GUIStyle();
                style.fixedHeight = c.fixedH;
                style.stretchWidth = c.stretchW;
                style.stretchHeight = c.stretchH;
                GUILayoutItem item = new GUILayoutItem(0f, 0f, 0f, 0f, style);
                string name = c.fixedH + " " + c.stretchW + "/" + c.stretchH;
                Assert.AreEqual(new[] { c.sw, c.sh }, new[] { item.stretchWidth, item.stretchHeight }, name);
                Assert.AreSame(style, item.style);
            }
            // A group copies its style's margin into its own.
            GUIStyle margined = Fixed(1, 1f, 1, 2, 3, 4);
            GUILayoutItemGroup group = new GUILayoutItemGroup();
            group.style = margined;
            RectOffset m = group.margin;
            Assert.AreEqual(new[] { 1, 2, 3, 4 }, new[] { m.left, m.right, m.top, m.bottom });
            Assert.AreNotSame(margined.margin, m);
            // A null style stands as the empty style.
            Assert.AreSame(Empty, new GUILayoutItem(0f, 0f, 0f, 0f, null).style);
        }

        // --- Measuring ---

        [Test]
        public void AGroupWithoutItemsMeasuresToItsPadding()
        {
            GUIPasses.Add(true);
            AreRects(new[] { R(0, 0, 7, 11) }, Lay(() => Column(Padded(3, 4, 5, 6), null, () => {})), "column");
            AreRects(new[] { R(0, 0, 7, 11) }, Lay(() => Row(Padded(3, 4, 5, 6), null, () => {})), "row");
        }

        // Facing margins collapse to the larger, and the group's spacing
        // comes on top.
        [Test]
        public void FacingMarginsInARowCollapseToTheLargerPlusTheSpacing()
        {
            GUIPasses.Add(true);
            List<Rect> rects = Lay(() => Row(Empty, With(Spacing(2)), () => {
                Take(Fixed(20, 10, 0, 4));
                Take(Fixed(20, 10, 10, 0));
            }));
            // The row, then the two items: 10 apart plus 2, not 14.
            AreRects(new[] { R(0, 0, 52, 10), R(0, 0, 20, 10), R(32, 0, 20, 10) }, rects, "row");
        }

        // A spacer adds only its size: the margins around it still collapse
        // with each other, and the first real item still gets no gap.
        [Test]
        public void ASpacerNeitherCollapsesAMarginNorCountsAsTheFirstItem()
        {
            GUIPasses.Add(true);
            List<Rect> rects = Lay(() => Row(Empty, null, () => {
                Spacer(5);
                Take(Fixed(20, 10, 3, 4));
                Spacer(6);
                Take(Fixed(20, 10, 2, 0));
            }));
            Assert.AreEqual(new float[] { 0, 55, 0, 5, 5, 20, 25, 6, 35, 20 }, Xs(rects));
        }

        // Children whose margins differ: a row's height counts only the
        // children's heights (the first overflows below it), a column's width
        // counts the margins (the first fits).
        [Test]
        public void ARowsHeightIgnoresTheMarginsAColumnsWidthCountsThem()
        {
            GUIPasses.Add(true);
            List<Rect> row = Lay(() => Row(Padded(0, 0, 0, 0), null, () => {
                Take(Fixed(20, 10, 0, 0, 5, 0));
                Take(Fixed(20, 10));
            }));
            AreRects(new[] { R(0, 0, 40, 10), R(0, 5, 20, 10), R(20, 0, 20, 10) }, row, "row");
            List<Rect> column = Lay(() => Column(Padded(0, 0, 0, 0), null, () => {
                Take(Fixed(20, 10, 5, 0));
                Take(Fixed(20, 10));
            }));
            AreRects(new[] { R(0, 0, 25, 20), R(5, 0, 20, 10), R(0, 10, 20, 10) }, column, "column");
        }

        // An empty-style group passes its children's outer margins on as its
        // own margin, which the top level drops; a size rule across the other
        // axis keeps them inside as padding instead.
        [Test]
        public void AConstrainedEmptyGroupKeepsItsChildrensMarginsAsPadding()
        {
            GUIPasses.Add(true);
            var cases = new[] {
                new { what = "column, free", vertical = true, rules = With(),
                      expected = new[] { R(0, 0, 20, 10), R(0, 0, 20, 10) } },
                new { what = "column of fixed height", vertical = true, rules = With(GUILayout.Height(30)),
                      expected = new[] { R(0, 0, 27, 30), R(3, 0, 20, 10) } },
                new { what = "row, free", vertical = false, rules = With(),
                      expected = new[] { R(0, 0, 20, 10), R(0, 0, 20, 10) } },
                new { what = "row of fixed width", vertical = false, rules = With(GUILayout.Width(40)),
                      expected = new[] { R(0, 0, 40, 15), R(0, 2, 20, 10) } },
            };
            foreach (var c in cases)
            {
                Action child = () => Take(c.vertical ? Fixed(20, 10, 3, 4) : Fixed(20, 10, 0, 0, 2, 3));
                List<Rect> rects = Lay(() => {
                    if (c.vertical)
                        Column(Empty, c.rules, child);
                    else
                        Row(Empty, c.rules, child);
                });
                AreRects(c.expected, rects, c.what);
            }
        }

        // --- Placing ---

        // Two items, 20..40 wide with weight 1 and 10..30 with weight 3, in a
        // row of the given width: between the content's least (30) and
        // greatest (70) both move by one fraction; beyond it the excess goes
        // by weight.
        [Test]
        public void ARowSharesItsWidthByFractionThenByStretchWeight()
        {
            GUIPasses.Add(true);
            var cases = new[] {
                new { width = 50f, expected = new float[] { 0, 30, 30, 20 } },
                new { width = 70f, expected = new float[] { 0, 40, 40, 30 } },
                new { width = 74f, expected = new float[] { 0, 41, 41, 33 } },
                new { width = 30f, expected = new float[] { 0, 20, 20, 10 } },
            };
            foreach (var c in cases)
            {
                List<Rect> rects = Lay(() => Row(Empty, With(GUILayout.Width(c.width)), () => {
                    Take(Fixed(20, 10), MaxW(40), StretchW(1));
                    Take(Fixed(10, 10), MaxW(30), StretchW(3));
                }));
                rects.RemoveAt(0);
                Assert.AreEqual(c.expected, Xs(rects), "width " + c.width);
            }
        }

        [Test]
        public void PositionsAreRoundedItemByItemWithoutAddingUpErrors()
        {
            GUIPasses.Add(true);
            float third = 100f / 3f;
            List<Rect> rects = Lay(() => Row(Empty, With(GUILayout.Width(100)), () => {
                Take(Fixed(0, 10), GUILayout.Width(third));
                Take(Fixed(0, 10), GUILayout.Width(third));
                Take(Fixed(0, 10), GUILayout.Width(third));
            }));
            Assert.AreEqual(new float[] { 0, 100, 0, 33, 33, 33, 67, 33 }, Xs(rects));
        }

        // The top level takes its content's width, but never more than the
        // screen's.
        [Test]
        public void AScreenPassIsAsWideAsItsContentUpToTheScreen()
        {
            GUIPasses.Add(true);
            foreach (int width in new[] { 50, 5000 })
            {
                float top = -1f;
                GUIPasses.Pass(Repaint, p => {
                    GUILayoutUtility.ReserveRect(GUIContent.none, Fixed(width, 10), null);
                    top = GUILayoutUtility.current.topLevel.rect.width;
                });
                Assert.AreEqual(Mathf.Min(Screen.width, width), top, "content " + width);
            }
            Assert.Less(Screen.width, 5000);
        }

        // --- Scroll regions ---

        // A region set up as the laid-out scroll view sets it up, in an area
        // of 100 by 80; the bars take 16 pixels from the content.
        static GUILayoutScrollRegion s_Region;
        static GUILayoutItemGroup s_Area;

        static void ScrollRegion(int contentWidth, float contentHeight, params GUILayoutConstraint[] rules)
        {
            GUILayout.BeginArea(new Rect(0, 0, 100, 80));
            s_Area = GUILayoutUtility.current.topLevel;
            GUILayoutScrollRegion region = (GUILayoutScrollRegion)GUILayoutUtility.BeginGroup(
                Empty, null, typeof(GUILayoutScrollRegion));
            if (Event.current.type == EventType.LayoutPass)
            {
                region.zeroOrigin = true;
                region.isVertical = true;
                region.stretchWidth = 1;
                region.stretchHeight = 1;
                // The vertical bar's thickness is all margin here: a style's
                // fixed width has no script setter.
                GUIStyle h = Fixed(0, 15, 0, 0, 1, 0), v = Fixed(0, 0, 16, 0, 0, 0);
                region.hScrollbarStyle = h;
                region.vScrollbarStyle = v;
                region.ApplyConstraints(rules);
            }
            Take(Fixed(contentWidth, contentHeight));
            GUILayoutUtility.EndGroup("test");
            GUILayout.EndArea();
            s_Region = region;
        }

        [Test]
        public void AScrollRegionShowsABarOnlyForContentLargerThanItsSpace()
        {
            GUIPasses.Add(true);
            // What the region asked of the area when it was measured (the
            // area's content sizes keep it; the placing then resets the
            // region's own to the content's).
            var cases = new[] {
                // Wider content: the bar, and the region's height counts it.
                new { what = "wide", w = 200, h = 50f, hBar = true, clientW = 200f, clientH = 64f,
                      minW = 32f, minH = 32f, maxH = 66f },
                new { what = "fits", w = 60, h = 50f, hBar = false, clientW = 100f, clientH = 80f,
                      minW = 32f, minH = 32f, maxH = 50f },
                // Taller content: the client narrows by the vertical bar.
                new { what = "tall", w = 60, h = 200f, hBar = false, clientW = 84f, clientH = 200f,
                      minW = 32f, minH = 32f, maxH = 200f },
                new { what = "small", w = 20, h = 10f, hBar = false, clientW = 100f, clientH = 80f,
                      minW = 20f, minH = 10f, maxH = 10f },
            };
            foreach (var c in cases)
            {
                List<Rect> rects = Lay(() => ScrollRegion(c.w, c.h));
                GUILayoutScrollRegion region = s_Region;
                Assert.AreEqual(c.hBar, region.needsHScrollbar, c.what + ": bar");
                Assert.IsFalse(region.needsVScrollbar, c.what + ": the region never raises the vertical bar");
                Assert.AreEqual(new[] { c.clientW, c.clientH }, new[] { region.clientWidth, region.clientHeight },
                                c.what + ": client");
                Assert.AreEqual(new[] { c.minW, c.minH, c.maxH },
                                new[] { s_Area.contentMinWidth, s_Area.contentMinHeight, s_Area.contentMaxHeight },
                                c.what + ": asked of the area");
                Assert.AreEqual(R(0, 0, 100, 80), region.rect, c.what + ": the region fills the area");
                Assert.AreEqual(R(0, 0, c.w, c.h), rects[0], c.what + ": the content");
            }
        }

        [Test]
        public void AScrollRegionsMinimumIsAtMost32UnlessAsked()
        {
            GUIPasses.Add(true);
            Lay(() => ScrollRegion(200, 100));
            Assert.AreEqual(new[] { 32f, 32f }, new[] { s_Area.contentMinWidth, s_Area.contentMinHeight });
            Lay(() => ScrollRegion(200, 100, MinW(70)));
            Assert.AreEqual(70f, s_Area.contentMinWidth);
            Assert.AreEqual(200f, s_Region.measuredMinWidth);
        }

        // --- Recording and replay ---

        [Test]
        public void RequestsGetTheDummyInLayoutAndUsedEventsAndTheirRectanglesAfter()
        {
            GUIPasses.Add(true);
            var seen = new List<string>();
            int recordedBeforeUsed = -1, recordedAfterUsed = -1;
            Lay(() => {
                EventType type = Event.current.type;
                for (int i = 0; i < 3; ++i)
                {
                    Rect r = GUILayoutUtility.ReserveRect(GUIContent.none, Fixed(10 + i, 5), null);
                    seen.Add((int)type + " " + r);
                }
                if (type == EventType.LayoutPass)
                {
                    recordedBeforeUsed = GUILayoutUtility.current.topLevel.items.Count;
                    Event.current.type = EventType.Consumed;
                    seen.Add("12 " + GUILayoutUtility.ReserveRect(GUIContent.none, Fixed(99, 99), null));
                    recordedAfterUsed = GUILayoutUtility.current.topLevel.items.Count;
                    Event.current.type = EventType.LayoutPass;
                }
            });
            string dummy = new Rect(0, 0, 1, 1).ToString();
            CollectionAssert.AreEqual(new[] {
                "8 " + dummy, "8 " + dummy, "8 " + dummy, "12 " + dummy,
                "7 " + R(0, 0, 10, 5), "7 " + R(0, 5, 11, 5), "7 " + R(0, 10, 12, 5),
            }, seen);
            Assert.AreEqual(3, recordedBeforeUsed);
            Assert.AreEqual(3, recordedAfterUsed, "the used event records nothing");

            // A group begun in the used event is made and appended to the
            // stored tree, as in the layout event.
            int itemsBefore = -1, itemsAfter = -1;
            GUILayoutItemGroup made = null;
            GUIPasses.Pass(Repaint, p => {
                GUILayoutUtility.ReserveRect(GUIContent.none, Fixed(10, 5), null);
                if (Event.current.type != EventType.RepaintPass)
                    return;
                GUILayoutItemGroup top = GUILayoutUtility.current.topLevel;
                itemsBefore = top.items.Count;
                Event.current.type = EventType.Consumed;
                GUILayout.BeginHorizontal();
                made = GUILayoutUtility.current.topLevel;
                GUILayoutUtility.ReserveRect(GUIContent.none, Fixed(10, 5), null);
                GUILayout.EndHorizontal();
                itemsAfter = top.items.Count;
                Event.current.type = EventType.RepaintPass;
            });
            Assert.AreEqual(itemsBefore + 1, itemsAfter);
            Assert.IsFalse(made.isVertical);
            Assert.AreEqual(0, made.items.Count);

            // Outside a pass every request refuses.
            Assert.Throws<ArgumentException>(() => GUILayoutUtility.ReserveRect(GUIContent.none, Fixed(1, 1), null));
            Assert.Throws<ArgumentException>(() => GUILayout.Label("Speed"));
            Assert.Throws<ArgumentException>(() => GUILayout.BeginArea(R(0, 0, 10, 10)));
            Assert.Throws<ArgumentException>(() => GUILayout.EndArea());
        }

        [Test]
        public void AWrappingStyleRecordsATextMeasuredAtItsPlacedWidth()
        {
            GUIPasses.Add(true);
            GUIStyle wrapping = new GUIStyle();
            wrapping.wordWrap = true;
            wrapping.stretchWidth = false;
            GUIContent text = new GUIContent("alpha beta gamma delta epsilon zeta");
            GUILayoutItem recorded = null;
            List<Rect> rects = Lay(() => {
                Rect r = GUILayoutUtility.ReserveRect(text, wrapping, new[] { GUILayout.Width(60) });
                if (Event.current.type == EventType.RepaintPass)
                    s_Taken.Add(r);
                else
                    recorded = GUILayoutUtility.current.topLevel.items[0];
            });
            Assert.IsInstanceOf<GUILayoutWrappedTextItem>(recorded);
            Assert.AreNotSame(text, ((GUILayoutWrappedTextItem)recorded).content, "the item keeps its own copy");
            float narrow = wrapping.CalcHeight(text, 60f), wide = wrapping.CalcHeight(text, 2000f);
            Assert.Greater(narrow, wide, "the text wraps at 60 pixels");
            AreRects(new[] { R(0, 0, 60, narrow) }, rects, "the wrapped text");
        }

        [Test]
        public void ReplayingMoreRequestsThanRecordedNamesThePositionCountAndEvent()
        {
            GUIPasses.Add(true);
            Exception thrown = null;
            Rect second = R(-1, -1, -1, -1);
            GUIPasses.Pass(Repaint, p => {
                GUILayoutUtility.ReserveRect(GUIContent.none, Fixed(10, 10), null);
                GUILayoutUtility.ReserveRect(GUIContent.none, Fixed(20, 10), null);
                if (Event.current.type != EventType.RepaintPass)
                    return;
                try
                {
                    GUILayoutUtility.ReserveRect(GUIContent.none, Fixed(30, 10), null);
                }
                catch (Exception e)
                {
                    thrown = e;
                }
            });
            Assert.IsInstanceOf<ArgumentException>(thrown);
            StringAssert.Contains("control 2", thrown.Message);
            StringAssert.Contains("only 2 controls", thrown.Message);
            StringAssert.Contains(EventType.RepaintPass.ToString(), thrown.Message);

            // One request fewer leaves the rest as the layout placed them.
            GUIPasses.Pass(Repaint, p => {
                GUILayoutUtility.ReserveRect(GUIContent.none, Fixed(10, 10), null);
                if (Event.current.type == EventType.LayoutPass)
                    GUILayoutUtility.ReserveRect(GUIContent.none, Fixed(20, 10), null);
                else
                    second = GUILayoutUtility.current.topLevel.items[1].rect;
            });
            Assert.AreEqual(R(0, 10, 20, 10), second);
            Assert.AreEqual(1, GUILayoutUtility.current.topLevel.cursor);
        }

        [Test]
        public void MismatchedGroupsAndWrongClassesRaiseTheRuntimesExceptions()
        {
            GUIPasses.Add(true);
            Exception mismatch = null, cast = null;
            GUIPasses.Pass(Repaint, p => {
                if (Event.current.type == EventType.LayoutPass)
                {
                    GUILayoutUtility.ReserveRect(GUIContent.none, Fixed(10, 10), null);
                    return;
                }
                try
                {
                    GUILayout.BeginHorizontal();
                }
                catch (Exception e)
                {
                    mismatch = e;
                }
                // A plain item under the group being closed.
                GUILayoutUtility.LayoutCache current = GUILayoutUtility.current;
                current.groupStack.Push(new GUILayoutItem(0, 0, 0, 0, Empty));
                current.groupStack.Push(new GUILayoutItemGroup());
                try
                {
                    GUILayoutUtility.EndGroup("test");
                }
                catch (Exception e)
                {
                    cast = e;
                }
                current.groupStack.Pop();
            });
            Assert.IsInstanceOf<ArgumentException>(mismatch);
            StringAssert.Contains(EventType.RepaintPass.ToString(), mismatch.Message);
            Assert.IsInstanceOf<InvalidCastException>(cast);

            // A floating item that is not a group fails the layout run.
            Exception floating = null;
            GUIPasses.Pass(Repaint, p => {
                if (Event.current.type != EventType.LayoutPass)
                    return;
                GUILayoutUtility.current.windows.AddItem(new GUILayoutItem(0, 0, 0, 0, Empty));
                try
                {
                    GUILayoutUtility.RunLayout();
                }
                catch (Exception e)
                {
                    floating = e;
                }
                GUILayoutUtility.current.windows.items.Clear();
            });
            Assert.IsInstanceOf<InvalidCastException>(floating);

            Assert.Throws<ArgumentException>(() => GUILayoutUtility.CreateGroupOfKind(typeof(GUILayoutItem)));
            Assert.Throws<ArgumentException>(() => GUILayoutUtility.CreateGroupOfKind(typeof(string)));
            Assert.IsInstanceOf<GUILayoutScrollRegion>(GUILayoutUtility.CreateGroupOfKind(typeof(GUILayoutScrollRegion)));
        }

        [Test]
        public void TwoScriptsKeepTwoCaches()
        {
            GUIPassProbe first = GUIPasses.Add(true), second = GUIPasses.Add(true);
            GUIPasses.Pass(Repaint, p => {
                int width = p == first ? 11 : 22;
                GUILayoutUtility.ReserveRect(GUIContent.none, Fixed(width, 5), null);
            });
            foreach (var c in new[] { new { probe = first, width = 11f }, new { probe = second, width = 22f } })
            {
                GUILayoutUtility.LayoutCache cache = GUILayoutUtility.storedLayouts[c.probe.GetInstanceId()];
                Assert.AreEqual(1, cache.topLevel.items.Count);
                Assert.AreEqual(R(0, 0, c.width, 5), cache.topLevel.items[0].rect);
            }
        }

        // --- Automatic layout ---

        static int DrawnQuads()
        {
            int quads = 0;
            for (int i = 0; i < GUIHost.DrawnCount(); ++i)
            {
                int kind, texture, colour;
                Rect rect;
                GUIHost.Drawn(i, out kind, out rect, out texture, out colour);
                if (kind == 0)
                    ++quads;
            }
            return quads;
        }

        [Test]
        public void AColumnDrawsItsBoxOnlyForARealStyleARowAlsoForAContent()
        {
            GUIPasses.Add(true);
            GUIStyle boxed = Padded(1, 1, 1, 1);
            GUIHost.SetStateBackground(boxed.normal, new Texture2D(4, 4));
            boxed.RefreshObjectReferences();
            GUIContent content = new GUIContent();
            content.image = new Texture2D(4, 4);
            var cases = new[] {
                new { what = "column, style", vertical = true, content = GUIContent.none, style = boxed, draws = true },
                new { what = "column, content", vertical = true, content = content, style = Empty, draws = false },
                new { what = "column, neither", vertical = true, content = GUIContent.none, style = Empty, draws = false },
                new { what = "row, style", vertical = false, content = GUIContent.none, style = boxed, draws = true },
                new { what = "row, content", vertical = false, content = content, style = Empty, draws = true },
                new { what = "row, neither", vertical = false, content = GUIContent.none, style = Empty, draws = false },
            };
            foreach (var c in cases)
            {
                GUIHost.RecordDrawing(false);
                GUIHost.RecordDrawing(true);
                GUIPasses.Pass(Repaint, p => {
                    if (c.vertical)
                        GUILayout.BeginVertical(c.content, c.style);
                    else
                        GUILayout.BeginHorizontal(c.content, c.style);
                    GUILayoutUtility.ReserveRect(GUIContent.none, Fixed(10, 10), null);
                    GUILayoutUtility.EndGroup("test");
                });
                Assert.AreEqual(c.draws, DrawnQuads() > 0, c.what);
            }
        }

        [Test]
        public void AnAreaGetsItsScreenRectangleAndEndAreaLeavesTheUsedEventAlone()
        {
            GUIPasses.Add(true);
            Rect area = R(-1, -1, -1, -1);
            List<Rect> rects = Lay(() => {
                GUILayout.BeginArea(R(8, 8, 112, 48));
                area = GUILayoutUtility.current.topLevel.rect;
                Take(Fixed(30, 10, 2, 0, 3, 0));
                GUILayout.EndArea();
            });
            Assert.AreEqual(R(8, 8, 112, 48), area);
            // Placed from the area's own corner: its clip translates.
            AreRects(new[] { R(0, 0, 30, 10) }, rects, "inside the area");

            int clipsBefore = -1, clipsInside = -1, clipsAfter = -1, stackInside = -1, stackAfter = -1;
            GUIPasses.Pass(Repaint, p => {
                if (Event.current.type != EventType.RepaintPass)
                    return;
                Event.current.type = EventType.Consumed;
                clipsBefore = GUIHost.NativeClipCount();
                GUILayout.BeginArea(R(8, 8, 112, 48));
                clipsInside = GUIHost.NativeClipCount();
                stackInside = GUILayoutUtility.current.groupStack.Count;
                GUILayout.EndArea();
                clipsAfter = GUIHost.NativeClipCount();
                stackAfter = GUILayoutUtility.current.groupStack.Count;
                GUIClip.Pop();
                GUILayoutUtility.EndGroup("test");
                Event.current.type = EventType.RepaintPass;
            });
            Assert.AreEqual(clipsBefore + 1, clipsInside, "BeginArea pushed a clip");
            Assert.AreEqual(clipsInside, clipsAfter, "EndArea kept it");
            Assert.AreEqual(stackInside, stackAfter, "and the group");
        }

        // A laid-out scroll view in an area of 100 x 80: without constraints
        // it takes the whole area, with them their size; either way its view
        // is the client size the layout gave it, and its children are placed
        // from the view's corner.
        [Test]
        public void ALaidOutScrollViewStretchesBothWaysAndItsViewIsItsClientSize()
        {
            GUIPasses.Add(true);
            var cases = new[] {
                new { what = "no constraints", rules = new GUILayoutConstraint[0], expected = R(0, 0, 100, 80) },
                new { what = "a width and a height", rules = new[] { GUILayout.Width(50), GUILayout.Height(40) },
                      expected = R(0, 0, 50, 40) },
            };
            foreach (var c in cases)
            {
                GUILayoutScrollRegion region = null;
                Rect position = R(-1, -1, -1, -1), view = position;
                List<Rect> rects = Lay(() => {
                    GUILayout.BeginArea(R(0, 0, 100, 80));
                    GUILayout.BeginScrollView(Vector2.zero, false, false, Empty, Empty, Empty, c.rules);
                    region = (GUILayoutScrollRegion)GUILayoutUtility.current.topLevel;
                    if (Event.current.type == EventType.RepaintPass)
                    {
                        position = GUI.GetTopScrollView().position;
                        view = GUI.GetTopScrollView().viewRect;
                    }
                    Take(Fixed(30, 10));
                    GUILayout.EndScrollView();
                    GUILayout.EndArea();
                });
                Assert.AreEqual(c.expected, region.rect, c.what + ": the region");
                Assert.AreEqual(c.expected, position, c.what + ": the view's position");
                Assert.AreEqual(R(0, 0, c.expected.width, c.expected.height), view, c.what + ": the view");
                Assert.AreEqual(R(0, 0, region.clientWidth, region.clientHeight), view, c.what + ": client size");
                AreRects(new[] { R(0, 0, 30, 10) }, rects, c.what + ": inside the view");
            }
        }

        [Test]
        public void ALaidOutScrollViewOnANonRegionIsAnInvalidCast()
        {
            GUIPasses.Add(true);
            Exception thrown = null;
            GUIPasses.Pass(Repaint, p => {
                if (Event.current.type != EventType.RepaintPass)
                {
                    // The layout event records a plain group where the repaint
                    // asks for a scroll region.
                    GUILayoutUtility.BeginGroup(Empty, null, typeof(GUILayoutItemGroup));
                    GUILayoutUtility.EndGroup("test");
                    return;
                }
                try
                {
                    GUILayout.BeginScrollView(Vector2.zero, false, false, Empty, Empty, Empty);
                }
                catch (Exception e)
                {
                    thrown = e;
                }
            });
            Assert.IsInstanceOf<InvalidCastException>(thrown);
        }

        // --- The text dump ---

        [Test]
        public void TheTextDumpShowsTheTreeIndented()
        {
            GUIPasses.Add(true);
            GUIStyle named = Fixed(20, 10);
            named.name = "cell";
            string dump = null;
            GUIPasses.Pass(Repaint, p => {
                Row(Empty, null, () => { Take(named); Take(named); });
                if (Event.current.type == EventType.RepaintPass)
                    dump = GUILayoutUtility.current.topLevel.ToString();
            });
            string expected = "<unnamed> (0..40, 0..10) w 40-40+ h 10-10 {\n" +
                              "    <unnamed> (0..40, 0..10) w 40-40+ h 10-10 {\n" +
                              "        cell (0..20, 0..10) w 20-20 h 10-10\n" +
                              "        cell (20..40, 0..10) w 20-20 h 10-10\n" +
                              "    }\n" +
                              "}";
            Assert.AreEqual(expected, dump);
            Assert.AreEqual(0, GUILayoutItem.indentation);
        }

        // --- The area scene ---

        // An area at (8, 8, 112, 48): a column of two buttons (40 by 12,
        // margins 2) over a row of three labels (30 by 10, margins 4 at the
        // sides and 3 above and below), each style with a solid background.
        // The column's and the row's outer margins pass up to the area,
        // which drops them; between the column and the row the larger of 2
        // and 3 stays, between the labels 4. In the area's own coordinates
        // (its clip starts at (8, 8) on the screen):
        internal static readonly Rect[] kSceneRects = {
            new Rect(0, 0, 40, 12), new Rect(0, 14, 40, 12),
            new Rect(2, 29, 30, 10), new Rect(36, 29, 30, 10), new Rect(70, 29, 30, 10),
        };

        internal sealed class Scene
        {
            internal readonly GUIStyle button = new GUIStyle(), label = new GUIStyle();
            internal GUILayoutItemGroup area;

            internal Scene(Texture2D buttonBackground, Texture2D labelBackground)
            {
                Set(button, 40, 12, new RectOffset(2, 2, 2, 2), buttonBackground);
                Set(label, 30, 10, new RectOffset(4, 4, 3, 3), labelBackground);
            }

            static void Set(GUIStyle style, int width, float height, RectOffset margin, Texture2D background)
            {
                style.padding.left = width;
                style.fixedHeight = height;
                style.stretchWidth = false;
                style.margin = margin;
                GUIHost.SetStateBackground(style.normal, background);
                GUIHost.SetStateBackground(style.hover, background);
                style.RefreshObjectReferences();
            }

            internal void OnGUI()
            {
                GUILayout.BeginArea(new Rect(8, 8, 112, 48));
                area = GUILayoutUtility.current.topLevel;
                GUILayout.BeginVertical();
                GUILayout.DoButton(GUIContent.none, button, null);
                GUILayout.DoButton(GUIContent.none, button, null);
                GUILayout.EndVertical();
                GUILayout.BeginHorizontal();
                for (int i = 0; i < 3; ++i)
                    GUILayout.DoLabel(GUIContent.none, label, null);
                GUILayout.EndHorizontal();
                GUILayout.EndArea();
            }
        }

        internal const string kSceneDump =
            "<unnamed> (8..120, 8..56) w 112-112 h 48-48 {\n" +
            "    <unnamed> (0..112, 0..26) w 40-40+ h 26-26 {\n" +
            "        <unnamed> (0..40, 0..12) w 40-40 h 12-12\n" +
            "        <unnamed> (0..40, 14..26) w 40-40 h 12-12\n" +
            "    }\n" +
            "    <unnamed> (2..110, 29..39) w 98-98+ h 10-10 {\n" +
            "        <unnamed> (2..32, 29..39) w 30-30 h 10-10\n" +
            "        <unnamed> (36..66, 29..39) w 30-30 h 10-10\n" +
            "        <unnamed> (70..100, 29..39) w 30-30 h 10-10\n" +
            "    }\n" +
            "}";

        // The drawn backgrounds (the drawing's record of every textured quad,
        // in the coordinates of the clip it was drawn in) against the table,
        // and the tree's text dump.
        [Test]
        public void TheAreaSceneDrawsItsBackgroundsOnTheTableAndDumpsItsTree()
        {
            GUIPasses.Add(true);
            Texture2D red = new Texture2D(4, 4), blue = new Texture2D(4, 4);
            Scene scene = new Scene(red, blue);
            GUIPasses.Pass(Layout, p => scene.OnGUI());
            GUIHost.RecordDrawing(true);
            GUIPasses.Pass(Repaint, p => scene.OnGUI());
            var drawn = new List<Rect>();
            for (int i = 0; i < GUIHost.DrawnCount(); ++i)
            {
                int kind, texture, colour;
                Rect rect;
                GUIHost.Drawn(i, out kind, out rect, out texture, out colour);
                if (kind == 0)
                {
                    drawn.Add(rect);
                    Assert.AreEqual(drawn.Count <= 2 ? red.GetInstanceId() : blue.GetInstanceId(), texture);
                }
            }
            AreRects(kSceneRects, drawn, "the backgrounds");
            Assert.AreEqual(kSceneDump, scene.area.ToString());
        }
    
        // --- Measured text ---

        // One label of the measured-text scene: its content and style, and the
        // item its request recorded, found in the repaint.
        sealed class MeasuredLabel
        {
            public string what;
            public GUIContent content;
            public GUIStyle style;
            public GUILayoutItem item;
        }

        static MeasuredLabel Label(string what, string text, Action<GUIStyle> setUp)
        {
            GUIStyle style = new GUIStyle { name = what };
            setUp(style);
            return new MeasuredLabel { what = what, content = new GUIContent(text), style = style };
        }

        // Each label's request through the label control; the repaint finds
        // the item it took back.
        static void DoLabels(IEnumerable<MeasuredLabel> labels)
        {
            foreach (MeasuredLabel label in labels)
            {
                GUILayout.DoLabel(label.content, label.style, null);
                if (Event.current.type == EventType.RepaintPass)
                {
                    GUILayoutItemGroup group = GUILayoutUtility.current.topLevel;
                    label.item = group.items[group.cursor - 1];
                }
            }
        }

        // The item of each label as the style's own getters and measuring
        // calls describe it. The labels of a column (start: where the first
        // one's unrounded position is) are stacked by their heights and
        // collapsed margins, each position and height rounded on its own;
        // those of a row (no start) keep their heights.
        static void AreMeasuredAsTheirStylesSay(List<MeasuredLabel> column, string when, float start = float.NaN)
        {
            float position = start;
            for (int i = 0; i < column.Count; ++i)
            {
                MeasuredLabel label = column[i];
                GUIStyle style = label.style;
                GUILayoutItem item = label.item;
                string what = when + ", " + label.what;
                RectOffset margin = style.margin;
                Assert.AreEqual(new[] { margin.left, margin.right, margin.top, margin.bottom },
                                new[] { item.marginLeft, item.marginRight, item.marginTop, item.marginBottom },
                                what + ": margins");
                Assert.AreEqual(style.fixedWidth == 0f && style.stretchWidth ? 1 : 0, item.stretchWidth,
                                what + ": stretch across");
                Assert.AreEqual(style.fixedHeight == 0f && style.stretchHeight ? 1 : 0, item.stretchHeight,
                                what + ": stretch down");
                bool wraps = style.fixedHeight == 0f && style.wordWrap && style.imagePosition != 2;
                Assert.AreEqual(wraps, item is GUILayoutWrappedTextItem, what + ": height follows width");
                if (wraps)
                {
                    float least, greatest;
                    style.CalcMinMaxWidth(label.content, out least, out greatest);
                    Assert.AreEqual(new[] { least, greatest }, new[] { item.minWidth, item.maxWidth },
                                    what + ": widths");
                    Assert.AreEqual(style.CalcHeight(label.content, item.rect.width), item.minHeight,
                                    what + ": height at its width");
                }
                else
                {
                    Vector2 size = style.CalcSize(label.content);
                    Assert.AreEqual(new[] { size.x, size.x, size.y, size.y },
                                    new[] { item.minWidth, item.maxWidth, item.minHeight, item.maxHeight },
                                    what + ": sizes");
                }
                if (float.IsNaN(start))
                {
                    Assert.AreEqual(item.minHeight, item.rect.height, what + ": placed height");
                    continue;
                }
                if (i > 0)
                    position += column[i - 1].item.minHeight + Math.Max(column[i - 1].item.marginBottom, item.marginTop);
                Assert.AreEqual((float)Math.Round(item.minHeight), item.rect.height, what + ": placed height");
                Assert.AreEqual((float)Math.Round(position), item.rect.y, what + ": below the one above");
            }
        }

        // Labels of measured text in a padded column and a row: every request
        // reads its style's sizes, stretch, margin and wrapping and measures
        // its content, and a change of text, style or font shows in the next
        // frame's layout.
        [Test]
        public void MeasuredLabelsFollowTheirStylesFontsAndTextsFromFrameToFrame()
        {
            Font font = GUIHost.MakeFixtureFont();
            try
            {
                const string kWords = "a line of several words to wrap";
                var column = new List<MeasuredLabel> {
                    Label("plain with margins", "Speed", st => st.margin = new RectOffset(3, 7, 2, 5)),
                    Label("empty, not stretching", "", st => st.stretchWidth = false),
                    Label("wrapping", kWords, st => {
                        st.wordWrap = true;
                        st.stretchWidth = false;
                        st.margin = new RectOffset(0, 0, 6, 1);
                    }),
                    Label("wrapping at a fixed height", kWords, st => {
                        st.wordWrap = true;
                        st.fixedHeight = 12f;
                    }),
                    Label("fixed width", "W", st => GUIHost.SetFixedWidth(st, 40f)),
                    Label("fixed both ways", "Speed", st => {
                        GUIHost.SetFixedWidth(st, 30f);
                        st.fixedHeight = 14f;
                        st.margin = new RectOffset(2, 2, 3, 1);
                    }),
                    Label("padded", "Speed", st => {
                        st.padding.left = 5;
                        st.padding.right = 6;
                        st.padding.top = 7;
                        st.padding.bottom = 8;
                        st.margin = new RectOffset(1, 2, 9, 4);
                    }),
                };
                var row = new List<MeasuredLabel> {
                    Label("in the row", "Flaps", st => st.stretchWidth = false),
                    Label("in the row, wrapping", kWords, st => st.wordWrap = true),
                };
                GUIStyle columnStyle = Padded(4, 5, 6, 7);
                columnStyle.margin = new RectOffset(8, 9, 10, 11);
                GUILayoutItemGroup columnGroup = null;
                GUISkin skin = null;
                GUIPasses.Add(true);
                Action frame = () => Lay(() => {
                    if (skin != null)
                        GUI.skin = skin;
                    GUILayout.BeginVertical(GUIContent.none, columnStyle);
                    columnGroup = GUILayoutUtility.current.topLevel;
                    DoLabels(column);
                    GUILayout.BeginHorizontal();
                    DoLabels(row);
                    GUILayout.EndHorizontal();
                    GUILayout.EndVertical();
                });

                frame();
                Assert.AreNotEqual(column[1].style.CalcSize(new GUIContent("Flaps")),
                                   column[1].style.CalcSize(column[1].content), "the font measures text");
                AreMeasuredAsTheirStylesSay(column, "first frame", Math.Max(6, column[0].style.margin.top));
                AreMeasuredAsTheirStylesSay(row, "first frame, row");
                Assert.AreEqual(new[] { 8, 9, 10, 11 },
                                new[] { columnGroup.marginLeft, columnGroup.marginRight, columnGroup.marginTop,
                                        columnGroup.marginBottom }, "the column's own margins");

                // Text, margins, wrapping and the fixed height change.
                column[0].style.margin = new RectOffset(10, 1, 0, 12);
                column[1].content.text = "Flaps down";
                column[2].style.wordWrap = false;
                column[3].style.fixedHeight = 0f;
                column[4].style.stretchHeight = true;
                column[5].style.fixedHeight = 0f;
                row[0].style.stretchWidth = true;
                columnStyle.margin = new RectOffset(1, 2, 3, 4);
                float before = column[1].item.minWidth;
                frame();
                Assert.AreNotEqual(before, column[1].item.minWidth, "the new text's width");
                AreMeasuredAsTheirStylesSay(column, "after the changes", Math.Max(6, column[0].style.margin.top));
                AreMeasuredAsTheirStylesSay(row, "after the changes, row");
                Assert.AreEqual(new[] { 1, 2, 3, 4 },
                                new[] { columnGroup.marginLeft, columnGroup.marginRight, columnGroup.marginTop,
                                        columnGroup.marginBottom }, "the column's new margins");

                // Another font: a skin whose font has letters 10 pixels wide.
                float lettersBefore = column[0].item.minWidth;
                skin = GUIPasses.NewSkin();
                skin.font = font;
                frame();
                Assert.AreNotEqual(lettersBefore, column[0].item.minWidth, "the text measured in the other font");
                AreMeasuredAsTheirStylesSay(column, "in the other font", Math.Max(6, column[0].style.margin.top));
                AreMeasuredAsTheirStylesSay(row, "in the other font, row");
            }
            finally
            {
                GUIStyle.SetDefaultFont(null);
            }
        }

        // The request checks OnGUI and reads the event in one call; outside
        // OnGUI it still raises the guard's own exception, and records nothing.
        [Test]
        public void ARequestOutsideOnGUIRaisesTheGuardsException()
        {
            GUILayoutItemGroup top = GUILayoutUtility.current.topLevel;
            int before = top.items.Count;
            foreach (EventType type in new[] { EventType.LayoutPass, EventType.RepaintPass })
            {
                Event.current.type = type;
                ArgumentException e = Assert.Throws<ArgumentException>(
                    () => GUILayoutUtility.ReserveRect(GUIContent.none, Fixed(10, 10), null), type.ToString());
                Assert.AreEqual(GUIUtility.kOutsideOnGUIMessage, e.Message, type.ToString());
            }
            Assert.AreEqual(before, top.items.Count, "nothing recorded");
        }
}
}

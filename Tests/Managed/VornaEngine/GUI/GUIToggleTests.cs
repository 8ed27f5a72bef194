// Toggles and the button grid behind toolbars and selection grids, through
// real GUI passes: the toggle by event, the grid's rectangles and spacing,
// its choice on release, the styles of its elements and the order in which
// they are drawn.
using System;
using System.Linq;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GUIToggleTests
    {
        const int MouseDown = 0, MouseUp = 1, MouseDrag = 3, KeyDown = 4, Repaint = 7;
        static readonly Rect kArea = new Rect(10, 10, 40, 20);
        static readonly Rect kBar = new Rect(0, 0, 300, 30);

        [SetUp]
        public void SetUp()
        {
            GUIPasses.SetUp();
            GUIHost.RecordDrawing(false);
            GUIUtility.hotControl = 0;
            GUIPasses.Add();
        }

        [TearDown]
        public void TearDown()
        {
            GUIHost.RecordDrawing(false);
            GUIUtility.hotControl = 0;
            GUIUtility.keyboardControl = 0;
            GUIPasses.TearDown();
        }

        // A style that draws one quad of its own texture per look.
        static GUIStyle Drawing(string name, out Texture2D normal, out Texture2D on)
        {
            GUIStyle style = new GUIStyle { name = name };
            normal = new Texture2D(4, 4);
            on = new Texture2D(4, 4);
            GUIHost.SetStateBackground(style.normal, normal);
            GUIHost.SetStateBackground(style.onNormal, on);
            return style;
        }

        static GUIStyle Drawing(string name)
        {
            Texture2D normal, on;
            return Drawing(name, out normal, out on);
        }

        struct Quad
        {
            public Rect rect;
            public int texture;
        }

        static List<Quad> Quads()
        {
            var quads = new List<Quad>();
            for (int i = 0; i < GUIHost.DrawnCount(); ++i)
            {
                int kind, texture, colour;
                Rect rect;
                GUIHost.Drawn(i, out kind, out rect, out texture, out colour);
                if (kind == 0)
                    quads.Add(new Quad { rect = rect, texture = texture });
            }
            return quads;
        }

        // The quads a repaint with the pointer far away draws.
        static List<Quad> Repainted(Action body)
        {
            GUIHost.RecordDrawing(true);
            GUIPassProbe.onGUI = p => body();
            GUIHost.SendGUIEvent(Repaint, 900f, 900f, 0, 0);
            GUIPassProbe.onGUI = null;
            List<Quad> quads = Quads();
            GUIHost.RecordDrawing(false);
            return quads;
        }

        sealed class Outcome
        {
            public int result;
            public bool used, changed;
            public int hot;
        }

        static Outcome Run(Func<int> control, Action before, int type, float x, float y, int character = 0)
        {
            Outcome outcome = new Outcome();
            GUIPassProbe.onGUI = p => {
                if (before != null)
                    before();
                GUI.changed = false;
                outcome.result = control();
                outcome.used = Event.current.type == EventType.Consumed;
                outcome.hot = GUIUtility.hotControl;
                outcome.changed = GUI.changed;
            };
            if (character != 0)
                GUIHost.SendGUICharacter(type, character, x, y);
            else
                GUIHost.SendGUIEvent(type, x, y, 0, 0);
            GUIPassProbe.onGUI = null;
            return outcome;
        }

        // --- Toggles ---

        [Test]
        public void TheToggleByEvent()
        {
            GUIStyle style = new GUIStyle();
            Func<int> toggle = () => GUI.Toggle(kArea, true, "Flaps", style) ? 1 : 0;
            int id = Run(toggle, () => GUIUtility.hotControl = 0, MouseDown, 20f, 15f).hot;
            Assert.AreNotEqual(0, id);

            Action none = () => { GUIUtility.hotControl = 0; GUIUtility.keyboardControl = 0; };
            Action held = () => { GUIUtility.hotControl = id; GUIUtility.keyboardControl = 0; };
            Action focused = () => { GUIUtility.hotControl = 0; GUIUtility.keyboardControl = id; };
            var cases = new[] {
                new { what = "press inside", before = none, type = MouseDown, inside = true, ch = 0,
                      result = 1, used = true, hot = id, changed = false },
                new { what = "press outside", before = none, type = MouseDown, inside = false, ch = 0,
                      result = 1, used = false, hot = 0, changed = false },
                new { what = "release inside flips", before = held, type = MouseUp, inside = true, ch = 0,
                      result = 0, used = true, hot = 0, changed = true },
                new { what = "release outside keeps", before = held, type = MouseUp, inside = false, ch = 0,
                      result = 1, used = true, hot = 0, changed = false },
                new { what = "release, not hot", before = none, type = MouseUp, inside = true, ch = 0,
                      result = 1, used = false, hot = 0, changed = false },
                new { what = "drag while hot", before = held, type = MouseDrag, inside = false, ch = 0,
                      result = 1, used = true, hot = id, changed = false },
                new { what = "space with focus flips", before = focused, type = KeyDown, inside = false, ch = 32,
                      result = 0, used = true, hot = 0, changed = true },
                new { what = "another key with focus", before = focused, type = KeyDown, inside = false, ch = 97,
                      result = 1, used = false, hot = 0, changed = false },
                new { what = "space without focus", before = none, type = KeyDown, inside = true, ch = 32,
                      result = 1, used = false, hot = 0, changed = false },
            };
            foreach (var c in cases)
            {
                Outcome o = Run(toggle, c.before, c.type, c.inside ? 20f : 100f, c.inside ? 15f : 100f, c.ch);
                Assert.AreEqual(c.result, o.result, c.what + ": result");
                Assert.AreEqual(c.used, o.used, c.what + ": used");
                Assert.AreEqual(c.hot, o.hot, c.what + ": hot");
                Assert.AreEqual(c.changed, o.changed, c.what + ": changed");
            }

            // A whole click flips it once: the press and the release.
            bool value = false;
            foreach (int type in new[] { MouseDown, MouseUp, MouseUp })
            {
                bool before = value;
                value = Run(() => GUI.Toggle(kArea, before, "Flaps", style) ? 1 : 0, null, type, 20f, 15f).result == 1;
            }
            Assert.IsTrue(value);
        }

        [Test]
        public void TheToggleDrawsWithTheOnLookEqualToItsValue()
        {
            Texture2D normal, on;
            GUIStyle style = Drawing("switch", out normal, out on);
            foreach (bool value in new[] { false, true })
            {
                List<Quad> quads = Repainted(() => GUI.Toggle(kArea, value, GUIContent.none, style));
                Assert.AreEqual(1, quads.Count, value.ToString());
                Assert.AreEqual((value ? on : normal).GetInstanceId(), quads[0].texture, value.ToString());
                Assert.AreEqual(kArea, quads[0].rect);
            }
        }

        // --- The grid's rectangles ---

        static GUIStyle WithMargins(int left, int right, int top, int bottom)
        {
            GUIStyle style = new GUIStyle();
            style.margin = new RectOffset(left, right, top, bottom);
            return style;
        }

        [Test]
        public void ThreeToolbarButtonsOverAWholeRowMeetOnWholePixels()
        {
            GUIStyle style = WithMargins(4, 4, 4, 4);
            int spacing = GUI.CalcTotalHorizSpacing(3, style, style, style, style);
            Assert.AreEqual(8, spacing);
            float width = (kBar.width - spacing) / 3f;
            Rect[] rects = GUI.CalcButtonRects(kBar, 3, 3, width, 30f, style, style, style, style, false);
            Assert.AreEqual(new[] { new Rect(0, 0, 97, 30), new Rect(101, 0, 98, 30), new Rect(203, 0, 97, 30) },
                            rects);

            // And as the toolbar draws them.
            GUIStyle drawn = Drawing("plain");
            drawn.margin = new RectOffset(4, 4, 4, 4);
            List<Quad> quads = Repainted(() => GUI.Toolbar(kBar, -1, new[] { "a", "b", "c" }, drawn));
            Assert.AreEqual(3, quads.Count);
            for (int i = 0; i < 3; ++i)
                Assert.AreEqual(rects[i], quads[i].rect, "button " + i);
        }

        [Test]
        public void SevenContentsInThreeColumnsMakeThreeRowsAndAFixedWidthSetsEveryWidth()
        {
            GUIStyle style = Drawing("cell");
            string[] seven = { "1", "2", "3", "4", "5", "6", "7" };
            Rect area = new Rect(0, 0, 300, 90);
            List<Quad> quads = Repainted(() => GUI.SelectionGrid(area, -1, seven, 3, style));
            Assert.AreEqual(7, quads.Count);
            var rows = new[] { 0f, 0f, 0f, 30f, 30f, 30f, 60f };
            for (int i = 0; i < 7; ++i)
            {
                Assert.AreEqual(rows[i], quads[i].rect.y, "cell " + i);
                Assert.AreEqual(30f, quads[i].rect.height, "cell " + i);
                Assert.AreEqual(100f, quads[i].rect.width, "cell " + i);
                Assert.AreEqual(i % 3 * 100f, quads[i].rect.x, "cell " + i);
            }

            GUIHost.SetFixedWidth(style, 50f);
            quads = Repainted(() => GUI.SelectionGrid(area, -1, seven, 3, style));
            Assert.AreEqual(7, quads.Count);
            for (int i = 0; i < 7; ++i)
            {
                Assert.AreEqual(50f, quads[i].rect.width, "cell " + i);
                Assert.AreEqual(i % 3 * 50f, quads[i].rect.x, "cell " + i);
            }
            GUIHost.SetFixedWidth(style, 0f);
        }

        [Test]
        public void TotalHorizontalSpacingTakesTheLargerFacingMargin()
        {
            // first's right, mid's left and right, last's left.
            var cases = new[] {
                new { firstRight = 3, midLeft = 5, midRight = 7, lastLeft = 2,
                      expected = new[] { 0, 3, 12, 26 } },
                new { firstRight = 9, midLeft = 5, midRight = 1, lastLeft = 6,
                      expected = new[] { 0, 9, 15, 25 } },
            };
            int[] columns = { 1, 2, 3, 5 };
            foreach (var c in cases)
            {
                GUIStyle first = WithMargins(100, c.firstRight, 100, 100);
                GUIStyle mid = WithMargins(c.midLeft, c.midRight, 100, 100);
                GUIStyle last = WithMargins(c.lastLeft, 100, 100, 100);
                GUIStyle unused = WithMargins(1000, 1000, 1000, 1000);
                for (int i = 0; i < columns.Length; ++i)
                    Assert.AreEqual(c.expected[i], GUI.CalcTotalHorizSpacing(columns[i], unused, first, mid, last),
                                    columns[i] + " columns, first right " + c.firstRight);
            }
        }

        // --- Choosing ---

        [Test]
        public void AReleaseOutsideAfterAPressInsideChoosesTheNearestElement()
        {
            GUIStyle style = new GUIStyle();
            string[] three = { "a", "b", "c" };
            Func<int> toolbar = () => GUI.Toolbar(kBar, 1, three, style);
            var presses = new[] {
                new { what = "released below the last", x = 250f, y = 200f, result = 2 },
                new { what = "released left of the first", x = -50f, y = 15f, result = 0 },
                new { what = "released on the middle", x = 150f, y = 15f, result = 1 },
                new { what = "released too far away", x = 5000f, y = 5000f, result = -1 },
            };
            foreach (var p in presses)
            {
                Outcome down = Run(toolbar, null, MouseDown, 150f, 15f);
                Assert.IsTrue(down.used, p.what);
                Assert.AreEqual(1, down.result, p.what);
                Outcome up = Run(toolbar, null, MouseUp, p.x, p.y);
                Assert.AreEqual(p.result, up.result, p.what);
                Assert.IsTrue(up.changed, p.what);
                Assert.IsTrue(up.used, p.what);
                Assert.AreEqual(0, up.hot, p.what);
            }
            // Without a press first the release changes nothing.
            Outcome alone = Run(toolbar, null, MouseUp, 250f, 15f);
            Assert.AreEqual(1, alone.result);
            Assert.IsFalse(alone.changed);
            Assert.IsFalse(alone.used);
            // A press outside the grid takes nothing.
            Outcome outside = Run(toolbar, null, MouseDown, 250f, 200f);
            Assert.IsFalse(outside.used);
            Assert.AreEqual(0, outside.hot);
        }

        [Test]
        public void TheNearestElementKeepsTheLowerIndexOnATieAndReachesAbout3162Pixels()
        {
            Rect[] two = { new Rect(0, 0, 10, 10), new Rect(20, 0, 10, 10) };
            Rect[] one = { new Rect(0, 0, 10, 10) };
            var cases = new[] {
                new { what = "inside the second", rects = two, p = new Vector2(25, 5), nearest = true, index = 1 },
                new { what = "between them: a tie", rects = two, p = new Vector2(15, 5), nearest = true, index = 0 },
                new { what = "nearer the second", rects = two, p = new Vector2(16, 5), nearest = true, index = 1 },
                new { what = "outside without nearest", rects = two, p = new Vector2(15, 5), nearest = false,
                      index = -1 },
                new { what = "3162 away", rects = one, p = new Vector2(10 + 3162, 5), nearest = true, index = 0 },
                new { what = "3163 away", rects = one, p = new Vector2(10 + 3163, 5), nearest = true, index = -1 },
                new { what = "the right edge is outside", rects = one, p = new Vector2(10, 5), nearest = false,
                      index = -1 },
            };
            foreach (var c in cases)
                Assert.AreEqual(c.index, GUI.GetGridSelectionAt(c.rects, c.p, c.nearest), c.what);
        }

        // --- Styles and drawing ---

        [Test]
        public void TheElementStylesAreFoundByNameAndFallBack()
        {
            GUISkin skin = GUIPasses.NewSkin();
            GUIStyle full = new GUIStyle { name = "Tabs" };
            GUIStyle fullFirst = new GUIStyle { name = "TabsLeft" };
            GUIStyle fullMid = new GUIStyle { name = "tabsmid" };
            GUIStyle fullLast = new GUIStyle { name = "TABSRIGHT" };
            GUIStyle midOnly = new GUIStyle { name = "Pills" };
            GUIStyle midOnlyMid = new GUIStyle { name = "Pillsmid" };
            GUIStyle bare = new GUIStyle { name = "Bare" };
            skin.customStyles = new[] { full, fullFirst, fullMid, fullLast, midOnly, midOnlyMid, bare };

            var seen = new List<GUIStyle[]>();
            GUIStyle nullStyle = null;
            GUIPasses.Pass(Repaint, p => {
                GUI.skin = skin;
                foreach (GUIStyle style in new[] { full, midOnly, bare, null })
                {
                    GUIStyle given = style, first, mid, last;
                    GUI.FindGridStyles(ref given, out first, out mid, out last, GUI.kGridFirstSuffix,
                                       GUI.kGridMiddleSuffix, GUI.kGridLastSuffix);
                    seen.Add(new[] { given, first, mid, last });
                }
                nullStyle = skin.button;
            });
            Assert.AreEqual(4, seen.Count);
            CollectionAssert.AreEqual(new[] { full, fullFirst, fullMid, fullLast }, seen[0], "all three named");
            CollectionAssert.AreEqual(new[] { midOnly, midOnlyMid, midOnlyMid, midOnlyMid }, seen[1],
                                      "the ends fall back on the inner style");
            CollectionAssert.AreEqual(new[] { bare, bare, bare, bare }, seen[2], "all fall back on the style");
            Assert.AreSame(nullStyle, seen[3][0], "a null style becomes the skin's button");
        }

        // Where each button of a grid lies, worked out here from the margins
        // alone: between two neighbours the larger of the first style's right
        // margin and the next button's left one (the first style stays the
        // left one for the whole grid); edges on whole pixels, halves to even.
        static Rect[] ExpectedButtons(Rect area, int count, int xCount, GUIStyle style, GUIStyle first, GUIStyle mid,
                                      GUIStyle last)
        {
            int rows = (count + xCount - 1) / xCount;
            int between = 0;
            for (int column = 1; column < xCount; ++column)
            {
                GUIStyle left = column == 1 ? first : mid, right = column == xCount - 1 ? last : mid;
                between += Math.Max(left.margin.right, right.margin.left);
            }
            int rowGap = Math.Max(style.margin.top, style.margin.bottom);
            float width = (area.width - between) / xCount;
            float height = (area.height - rowGap * (rows - 1)) / rows;
            var rects = new Rect[count];
            float x = area.x, y = area.y;
            for (int i = 0; i < count; ++i)
            {
                float left = (float)Math.Round(x, MidpointRounding.ToEven);
                rects[i] = new Rect(left, y, (float)Math.Round(x + width, MidpointRounding.ToEven) - left, height);
                GUIStyle next = i == count - 2 ? last : mid;
                x += width + Math.Max(first.margin.right, next.margin.left);
                if ((i + 1) % xCount == 0)
                {
                    x = area.x;
                    y += height + rowGap;
                }
            }
            return rects;
        }

        [Test]
        public void EachButtonLiesWhereTheMarginsOfItsNeighboursPutIt()
        {
            // First, middle and last styles of different margins on every side.
            GUISkin skin = GUIPasses.NewSkin();
            GUIStyle bar = Drawing("Tabs"), first = Drawing("Tabsleft"), mid = Drawing("Tabsmid"),
                     last = Drawing("Tabsright");
            bar.margin = new RectOffset(50, 50, 3, 6);
            first.margin = new RectOffset(2, 9, 1, 1);
            mid.margin = new RectOffset(5, 1, 1, 1);
            last.margin = new RectOffset(13, 4, 1, 1);
            skin.customStyles = new[] { bar, first, mid, last };
            Rect area = new Rect(3, 2, 301, 30);
            foreach (int count in new[] { 2, 3, 5 })
            {
                List<Quad> toolbar = Repainted(() => {
                    GUI.skin = skin;
                    GUI.Toolbar(area, -1, new[] { "a", "b", "c", "d", "e" }.Take(count).ToArray(), bar);
                });
                // The grid draws in a clip of its own rectangle.
                Rect local = new Rect(0, 0, area.width, area.height);
                Rect[] expected = ExpectedButtons(local, count, count, bar, first, mid, last);
                Assert.AreEqual(count, toolbar.Count, count + " buttons");
                for (int i = 0; i < count; ++i)
                    Assert.AreEqual(expected[i], toolbar[i].rect, count + " buttons: button " + i);
            }
            // Five in rows of three, through the grid with the three styles.
            GUIContent[] five = { new GUIContent("a"), new GUIContent("b"), new GUIContent("c"), new GUIContent("d"),
                                  new GUIContent("e") };
            List<Quad> grid = Repainted(() => GUI.DoButtonGrid(area, -1, five, 3, bar, first, mid, last));
            Rect[] rows = ExpectedButtons(new Rect(0, 0, area.width, area.height), 5, 3, bar, first, mid, last);
            Assert.AreEqual(5, grid.Count);
            for (int i = 0; i < 5; ++i)
                Assert.AreEqual(rows[i], grid[i].rect, "grid: button " + i);
        }

        [Test]
        public void AToolbarDrawsItsEndsWithTheirStylesAndALoneButtonWithTheBaseStyle()
        {
            GUISkin skin = GUIPasses.NewSkin();
            var normals = new Dictionary<GUIStyle, int>();
            Func<string, GUIStyle> make = name => {
                Texture2D normalTexture, onTexture;
                GUIStyle made = Drawing(name, out normalTexture, out onTexture);
                normals[made] = normalTexture.GetInstanceId();
                return made;
            };
            GUIStyle bar = make("Tabs"), first = make("Tabsleft"), mid = make("Tabsmid"), last = make("Tabsright");
            skin.customStyles = new[] { bar, first, mid, last };
            Func<GUIStyle, int> normal = s => normals[s];

            List<Quad> four = Repainted(() => {
                GUI.skin = skin;
                GUI.Toolbar(kBar, -1, new[] { "a", "b", "c", "d" }, bar);
            });
            CollectionAssert.AreEqual(new[] { normal(first), normal(mid), normal(mid), normal(last) },
                                      four.ConvertAll(q => q.texture));
            List<Quad> lone = Repainted(() => {
                GUI.skin = skin;
                GUI.Toolbar(kBar, -1, new[] { "a" }, bar);
            });
            CollectionAssert.AreEqual(new[] { normal(bar) }, lone.ConvertAll(q => q.texture));
            Assert.AreEqual(kBar, lone[0].rect);
        }

        [Test]
        public void TheSelectedElementIsDrawnLastAndOnAndAnOutOfRangeOneNotAtAll()
        {
            Texture2D normal, on;
            GUIStyle style = Drawing("cell", out normal, out on);
            string[] four = { "a", "b", "c", "d" };
            Rect area = new Rect(0, 0, 400, 20);
            var cases = new[] {
                new { selected = 1, order = new[] { 0, 2, 3, 1 } },
                new { selected = 0, order = new[] { 1, 2, 3, 0 } },
                new { selected = 3, order = new[] { 0, 1, 2, 3 } },
                new { selected = -1, order = new[] { 0, 1, 2, 3 } },
                new { selected = 4, order = new[] { 0, 1, 2, 3 } },
            };
            foreach (var c in cases)
            {
                int returned = -2;
                List<Quad> quads = Repainted(() => returned = GUI.SelectionGrid(area, c.selected, four, 4, style));
                Assert.AreEqual(c.selected, returned);
                Assert.AreEqual(4, quads.Count, "selected " + c.selected);
                for (int i = 0; i < 4; ++i)
                {
                    Assert.AreEqual(c.order[i] * 100f, quads[i].rect.x, "selected " + c.selected + ", quad " + i);
                    bool isSelected = c.order[i] == c.selected;
                    Assert.AreEqual((isSelected ? on : normal).GetInstanceId(), quads[i].texture,
                                    "selected " + c.selected + ", quad " + i);
                }
            }
        }

        [Test]
        public void NoColumnsWarnsAndTakesNoIdAndNoContentsReturnTheSelection()
        {
            GUIStyle style = new GUIStyle();
            var cases = new[] {
                new { what = "no columns", contents = new[] { "a", "b" }, xCount = 0, warnings = 1 },
                new { what = "negative columns", contents = new[] { "a", "b" }, xCount = -2, warnings = 1 },
                new { what = "no contents", contents = new string[0], xCount = 2, warnings = 0 },
            };
            foreach (var c in cases)
            {
                foreach (int type in new[] { MouseDown, Repaint })
                {
                    int returned = -2, cursorBefore = 0, cursorAfter = 0;
                    List<string> log = null;
                    GUIHost.RecordDrawing(true);
                    GUIPassProbe.onGUI = p => {
                        Host.ClearLog();
                        cursorBefore = GUIHost.NativeTableCursor();
                        returned = GUI.SelectionGrid(kBar, 1, c.contents, c.xCount, style);
                        cursorAfter = GUIHost.NativeTableCursor();
                        log = GUIPasses.Log();
                    };
                    GUIHost.SendGUIEvent(type, 10f, 10f, 0, 0);
                    GUIPassProbe.onGUI = null;
                    int drawn = GUIHost.DrawnCount();
                    GUIHost.RecordDrawing(false);
                    Assert.AreEqual(1, returned, c.what);
                    Assert.AreEqual(cursorBefore, cursorAfter, c.what + ": no id");
                    Assert.AreEqual(0, drawn, c.what);
                    Assert.AreEqual(c.warnings, log.Count, c.what + ": " + string.Join("\n", log.ToArray()));
                    if (c.warnings == 1)
                    {
                        Assert.AreEqual(GUI.kNoColumnsWarning, log[0]);
                        Assert.AreEqual(0x4200, Host.LogMode(0), "a warning");
                    }
                }
            }
            Assert.Throws<ArgumentException>(() => GUI.SelectionGrid(kBar, 1, new[] { "a" }, 1, style));
            Assert.Throws<ArgumentException>(() => GUI.Toolbar(kBar, 1, new[] { "a" }, style));
        }
    
        // A style with a texture of its own for each of the six looks a grid
        // element can take.
        static GUIStyle AllLooks(string name)
        {
            GUIStyle style = new GUIStyle { name = name };
            foreach (GUIStyleState state in new[] { style.normal, style.hover, style.active, style.onNormal,
                                                    style.onHover, style.onActive })
                GUIHost.SetStateBackground(state, new Texture2D(4, 4));
            return style;
        }

        struct DrawRecord
        {
            public int kind, texture, colour;
            public Rect rect;
            public string text;
        }

        static List<DrawRecord> Records()
        {
            var records = new List<DrawRecord>();
            for (int i = 0; i < GUIHost.DrawnCount(); ++i)
            {
                DrawRecord record;
                record.text = GUIHost.Drawn(i, out record.kind, out record.rect, out record.texture, out record.colour);
                records.Add(record);
            }
            return records;
        }

        static List<DrawRecord> RepaintedAt(float x, float y, Action body)
        {
            GUIHost.RecordDrawing(true);
            GUIPassProbe.onGUI = p => body();
            GUIHost.SendGUIEvent(Repaint, x, y, 0, 0);
            GUIPassProbe.onGUI = null;
            List<DrawRecord> records = Records();
            GUIHost.RecordDrawing(false);
            return records;
        }

        // The grid hands all its elements to the engine in one call: what it
        // draws must be what drawing each element through its own style's
        // Draw gives, in the same order (the selected one last), with the
        // same looks, for the base style of a grid of one and the first,
        // middle and last styles otherwise.
        [Test]
        public void TheGridDrawsAsEachElementThroughItsOwnStyleWould()
        {
            GUIStyle style = AllLooks("base"), first = AllLooks("first"), mid = AllLooks("mid"), last = AllLooks("last");
            GUIContent[] all = { new GUIContent("a"), new GUIContent("bb"), new GUIContent("c"), new GUIContent("dd"),
                                 new GUIContent("e") };
            Rect area = new Rect(0, 0, 240, 60);
            var cases = new[] {
                new { what = "selection 2, pointer away", count = 5, xCount = 3, selected = 2, x = 900f, y = 900f,
                      press = 0, enabled = true },
                new { what = "pointer on element 3", count = 5, xCount = 3, selected = 2, x = 40f, y = 45f,
                      press = 0, enabled = true },
                new { what = "pointer on the selected", count = 5, xCount = 3, selected = 2, x = 200f, y = 10f,
                      press = 0, enabled = true },
                new { what = "no selection", count = 5, xCount = 3, selected = -1, x = 100f, y = 10f,
                      press = 0, enabled = true },
                new { what = "selection out of range", count = 5, xCount = 3, selected = 7, x = 100f, y = 10f,
                      press = 0, enabled = true },
                new { what = "one element", count = 1, xCount = 1, selected = 0, x = 10f, y = 10f,
                      press = 0, enabled = true },
                new { what = "two elements", count = 2, xCount = 2, selected = 1, x = 10f, y = 10f,
                      press = 0, enabled = true },
                new { what = "held after a press on 1", count = 5, xCount = 3, selected = 2, x = 100f, y = 10f,
                      press = 1, enabled = true },
                new { what = "held, pointer outside", count = 5, xCount = 3, selected = 4, x = 300f, y = 100f,
                      press = 1, enabled = true },
                new { what = "disabled", count = 5, xCount = 3, selected = 2, x = 100f, y = 10f,
                      press = 0, enabled = false },
                new { what = "held and disabled", count = 5, xCount = 3, selected = 2, x = 100f, y = 10f,
                      press = 1, enabled = false },
                new { what = "another control held", count = 5, xCount = 3, selected = 2, x = 100f, y = 10f,
                      press = 2, enabled = true },
            };
            foreach (var c in cases)
            {
                GUIContent[] contents = new GUIContent[c.count];
                Array.Copy(all, contents, c.count);
                GUIUtility.hotControl = 0;
                if (c.press == 2)
                    GUIUtility.hotControl = 4242;
                if (c.press == 1)
                {
                    Outcome down = Run(() => GUI.DoButtonGrid(area, c.selected, contents, c.xCount, style, first, mid,
                                                              last), null, MouseDown, 100f, 10f);
                    Assert.AreNotEqual(0, down.hot, c.what + ": the press holds the grid");
                }
                List<DrawRecord> grid = RepaintedAt(c.x, c.y, () => {
                    GUI.enabled = c.enabled;
                    GUI.DoButtonGrid(area, c.selected, contents, c.xCount, style, first, mid, last);
                    GUI.enabled = true;
                });
                List<DrawRecord> oneByOne = RepaintedAt(c.x, c.y, () => {
                    GUI.enabled = c.enabled;
                    int rows = (c.count + c.xCount - 1) / c.xCount;
                    float width = (area.width - GUI.CalcTotalHorizSpacing(c.xCount, style, first, mid, last)) / c.xCount;
                    GUIClip.Push(area, Vector2.zero, Vector2.zero, false);
                    Rect[] rects = GUI.CalcButtonRects(new Rect(0, 0, area.width, area.height), c.count, c.xCount,
                                                       width, area.height / rows, style, first, mid, last, false);
                    bool isHot = c.press == 1;
                    int hover = GUI.GetGridSelectionAt(rects, Event.current.mousePosition, isHot);
                    bool hoverAllowed = (c.enabled || isHot) && (isHot || GUIUtility.hotControl == 0);
                    Func<int, GUIStyle> elementStyle = i => c.count == 1 ? style
                                                            : i == 0 ? first : i == c.count - 1 ? last : mid;
                    for (int i = 0; i < c.count; ++i)
                        if (i != c.selected)
                            elementStyle(i).Draw(rects[i], contents[i], i == hover && hoverAllowed,
                                                 isHot && c.enabled, false, false);
                    if (c.selected >= 0 && c.selected < c.count)
                        elementStyle(c.selected).Draw(rects[c.selected], contents[c.selected],
                                                      c.selected == hover && hoverAllowed, isHot, true, false);
                    GUIClip.Pop();
                    GUI.enabled = true;
                });
                Assert.AreEqual(oneByOne.Count, grid.Count, c.what + ": records");
                Assert.Greater(grid.Count, c.count - 1, c.what + ": something drawn");
                for (int i = 0; i < grid.Count; ++i)
                {
                    Assert.AreEqual(oneByOne[i].kind, grid[i].kind, c.what + ": record " + i + " kind");
                    Assert.AreEqual(oneByOne[i].rect, grid[i].rect, c.what + ": record " + i + " rect");
                    Assert.AreEqual(oneByOne[i].texture, grid[i].texture, c.what + ": record " + i + " look");
                    Assert.AreEqual(oneByOne[i].colour, grid[i].colour, c.what + ": record " + i + " colour");
                    Assert.AreEqual(oneByOne[i].text, grid[i].text, c.what + ": record " + i + " text");
                }
                GUIUtility.hotControl = 0;
            }
        }
}
}

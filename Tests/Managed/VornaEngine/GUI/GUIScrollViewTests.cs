// Scroll views through real GUI passes: which bars show and where, the
// position's clamp, the ids the layout event reserves, wheel scrolling, and
// scrolling a rectangle into view.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GUIScrollViewTests
    {
        const int MouseDown = 0, Wheel = 6, Repaint = 7, Layout = 8;
        static readonly Rect kView = new Rect(0, 0, 100, 100);

        [SetUp]
        public void SetUp()
        {
            GUIPasses.SetUp();
            GUIServices.current = null;
            GUIUtility.hotControl = 0;
            GUIHost.RecordDrawing(false);
            GUIPasses.Add();
        }

        [TearDown]
        public void TearDown()
        {
            GUIHost.RecordDrawing(false);
            GUIPasses.TearDown();
        }

        static void Pass(int type, float x, float y, Action body)
        {
            GUIPassProbe.onGUI = p => body();
            GUIHost.SendGUIEvent(type, x, y, 0, 0);
            GUIPassProbe.onGUI = null;
        }

        // The rectangle that the quads drawn with the texture cover, or null.
        static Rect? Covered(Texture texture)
        {
            int wanted = texture.GetInstanceId();
            Rect? union = null;
            for (int i = 0; i < GUIHost.DrawnCount(); ++i)
            {
                int kind, id, colour;
                Rect r;
                GUIHost.Drawn(i, out kind, out r, out id, out colour);
                if (kind != 0 || id != wanted)
                    continue;
                if (union == null)
                    union = r;
                else
                {
                    Rect u = union.Value;
                    union = Rect.MinMaxRect(Mathf.Min(u.xMin, r.xMin), Mathf.Min(u.yMin, r.yMin),
                                            Mathf.Max(u.xMax, r.xMax), Mathf.Max(u.yMax, r.yMax));
                }
            }
            return union;
        }

        // --- Bars and the clamp ---

        [Test]
        public void WhichBarsShowWhereAndHowThePositionIsClamped()
        {
            // The built-in bars: 12 high (margin top 1), 12 wide (margin left 1).
            var cases = new[] {
                new { what = "a smaller area", area = new Rect(0, 0, 50, 50), scroll = new Vector2(30, 40),
                      result = new Vector2(0, 0), visible = new Rect(0, 0, 100, 100),
                      horizontal = (Rect?)null, vertical = (Rect?)null },
                new { what = "a taller area", area = new Rect(0, 0, 80, 300), scroll = new Vector2(30, 40),
                      result = new Vector2(0, 40), visible = new Rect(0, 0, 87, 100),
                      horizontal = (Rect?)null, vertical = (Rect?)new Rect(88, 0, 12, 100) },
                new { what = "taller, and wider than the narrowed clip", area = new Rect(0, 0, 90, 300),
                      scroll = new Vector2(30, 40), result = new Vector2(3, 40), visible = new Rect(0, 0, 87, 87),
                      horizontal = (Rect?)new Rect(0, 88, 87, 12), vertical = (Rect?)new Rect(88, 0, 12, 87) },
                new { what = "a wider area", area = new Rect(0, 0, 300, 50), scroll = new Vector2(500, 40),
                      result = new Vector2(200, 0), visible = new Rect(0, 0, 100, 87),
                      horizontal = (Rect?)new Rect(0, 88, 100, 12), vertical = (Rect?)null },
            };
            foreach (var c in cases)
            {
                GUIHost.RecordDrawing(true);
                Vector2 result = Vector2.zero;
                Rect visible = new Rect();
                Texture hBar = null, vBar = null;
                Pass(Repaint, 500f, 500f, () => {
                    hBar = GUI.skin.horizontalScrollbar.normal.background;
                    vBar = GUI.skin.verticalScrollbar.normal.background;
                    result = GUI.BeginScrollView(kView, c.scroll, c.area);
                    visible = GUI.GetTopScrollView().visibleRect;
                    GUI.EndScrollView();
                });
                Assert.AreEqual(c.result, result, c.what);
                Assert.AreEqual(c.visible, visible, c.what);
                Assert.AreEqual(c.horizontal, Covered(hBar), c.what + ": the horizontal bar");
                Assert.AreEqual(c.vertical, Covered(vBar), c.what + ": the vertical bar");
                GUIHost.RecordDrawing(false);
            }
        }

        [Test]
        public void EmptyBarStylesLeaveThePositionFreeWithinTheArea()
        {
            GUIStyle none = GUIStyle.emptyStyle;
            var cases = new[] {
                new { area = new Rect(0, 0, 150, 60), scroll = new Vector2(80, 40), result = new Vector2(50, 0) },
                new { area = new Rect(0, 0, 150, 160), scroll = new Vector2(20, 30), result = new Vector2(20, 30) },
                new { area = new Rect(0, 0, 150, 160), scroll = new Vector2(-5, 99), result = new Vector2(0, 60) },
                new { area = new Rect(0, 0, 40, 40), scroll = new Vector2(7, 7), result = new Vector2(0, 0) },
            };
            foreach (var c in cases)
            {
                Vector2 result = Vector2.zero;
                Pass(Repaint, 500f, 500f, () => {
                    result = GUI.BeginScrollView(kView, c.scroll, c.area, none, none);
                    GUI.EndScrollView();
                });
                Assert.AreEqual(c.result, result, c.area + " " + c.scroll);
            }
        }

        // --- Ids ---

        [Test]
        public void TheLayoutEventReservesTheBarsIdsSoThatIdsInsideTheViewMatch()
        {
            var areas = new[] { new Rect(0, 0, 50, 50), new Rect(0, 0, 80, 300), new Rect(0, 0, 300, 300) };
            foreach (Rect area in areas)
            {
                var inner = new Dictionary<int, int>();
                var after = new Dictionary<int, int>();
                int taken = -1;
                foreach (int type in new[] { Layout, Repaint, MouseDown })
                {
                    Pass(type, 500f, 500f, () => {
                        int before = GUIHost.NativeTableCursor();
                        GUI.BeginScrollView(kView, Vector2.zero, area);
                        if (type == Layout)
                            taken = GUIHost.NativeTableCursor() - before;
                        inner[type] = GUIUtility.GetControlID(FocusType.Native);
                        GUI.EndScrollView();
                        after[type] = GUIUtility.GetControlID(FocusType.Native);
                    });
                }
                Assert.AreEqual(7, taken, area + ": the view's own id and six for the bars");
                Assert.AreEqual(inner[Layout], inner[Repaint], area.ToString());
                Assert.AreEqual(inner[Layout], inner[MouseDown], area.ToString());
                Assert.AreEqual(after[Layout], after[Repaint], area.ToString());
            }
        }

        // --- The wheel ---

        [Test]
        public void OneWheelNotchScrolls60PixelsWithinTheClampAtTheNextBegin()
        {
            var cases = new[] {
                new { what = "down a notch", start = new Vector2(0, 0), delta = new Vector2(0, 3),
                      pointer = new Vector2(50, 50), used = true, next = new Vector2(0, 60) },
                new { what = "down near the end", start = new Vector2(0, 180), delta = new Vector2(0, 3),
                      pointer = new Vector2(50, 50), used = true, next = new Vector2(0, 200) },
                new { what = "up past the start", start = new Vector2(0, 20), delta = new Vector2(0, -3),
                      pointer = new Vector2(50, 50), used = true, next = new Vector2(0, 0) },
                new { what = "outside the view", start = new Vector2(0, 0), delta = new Vector2(0, 3),
                      pointer = new Vector2(150, 50), used = false, next = new Vector2(0, 0) },
            };
            // 80 by 300 in 100 by 100: only the vertical bar, 200 to scroll.
            Rect area = new Rect(0, 0, 80, 300);
            foreach (var c in cases)
            {
                Vector2 scroll = c.start;
                bool used = false;
                Pass(Wheel, c.pointer.x, c.pointer.y, () => {
                    Event.current.delta = c.delta;
                    scroll = GUI.BeginScrollView(kView, scroll, area);
                    GUI.EndScrollView();
                    used = Event.current.type == EventType.Consumed;
                });
                Assert.AreEqual(c.start, scroll, c.what + ": the wheel's own pass keeps the position");
                Assert.AreEqual(c.used, used, c.what);
                Pass(Repaint, 500f, 500f, () => {
                    scroll = GUI.BeginScrollView(kView, scroll, area);
                    GUI.EndScrollView();
                });
                Assert.AreEqual(c.next, scroll, c.what);
            }

            // Without wheel handling the event passes by.
            bool passedBy = false;
            Pass(Wheel, 50f, 50f, () => {
                Event.current.delta = new Vector2(0, 3);
                GUI.BeginScrollView(kView, Vector2.zero, area);
                GUI.EndScrollView(false);
                passedBy = Event.current.type == EventType.PointerWheel;
            });
            Assert.IsTrue(passedBy);
        }

        // --- Scrolling on request ---

        static GUI.ScrollViewState State(Rect view, Vector2 scroll)
        {
            GUI.ScrollViewState state = new GUI.ScrollViewState();
            state.visibleRect = new Rect(view.x, view.y, 100, 100);
            state.viewRect = view;
            state.scrollPosition = scroll;
            return state;
        }

        [Test]
        public void ScrollNeededBringsATargetIntoViewWithinTheArea()
        {
            Rect area = new Rect(0, 0, 400, 400);
            var cases = new[] {
                new { what = "already visible", view = area, scroll = Vector2.zero,
                      target = new Rect(10, 10, 20, 20), needed = Vector2.zero },
                new { what = "to the right", view = area, scroll = Vector2.zero,
                      target = new Rect(150, 0, 20, 20), needed = new Vector2(70, 0) },
                new { what = "below", view = area, scroll = Vector2.zero,
                      target = new Rect(0, 150, 10, 10), needed = new Vector2(0, 60) },
                new { what = "to the left of the scrolled view", view = area, scroll = new Vector2(200, 0),
                      target = new Rect(50, 0, 20, 20), needed = new Vector2(-150, 0) },
                new { what = "above the scrolled view", view = area, scroll = new Vector2(0, 200),
                      target = new Rect(0, 150, 20, 20), needed = new Vector2(0, -50) },
                new { what = "wider than the view: its middle comes in", view = area, scroll = Vector2.zero,
                      target = new Rect(0, 0, 300, 20), needed = new Vector2(100, 0) },
                new { what = "taller than the view, above it", view = area, scroll = new Vector2(0, 300),
                      target = new Rect(0, 0, 20, 200), needed = new Vector2(0, -250) },
                new { what = "past the area's end: clamped", view = area, scroll = Vector2.zero,
                      target = new Rect(390, 390, 20, 20), needed = new Vector2(300, 300) },
                new { what = "an area narrower than the view: nothing across", view = new Rect(0, 0, 80, 400),
                      scroll = Vector2.zero, target = new Rect(70, 150, 10, 10), needed = new Vector2(0, 60) },
                new { what = "before an offset area's start: clamped", view = new Rect(-50, 0, 400, 400),
                      scroll = Vector2.zero, target = new Rect(-150, 10, 20, 20), needed = new Vector2(-50, 0) },
            };
            foreach (var c in cases)
                Assert.AreEqual(c.needed, State(c.view, c.scroll).ScrollNeeded(c.target), c.what);
        }

        [Test]
        public void ScrollTowardsMovesAtMostMaxDeltaAndScrollToAllTheWay()
        {
            Rect area = new Rect(0, 0, 400, 400);
            Rect target = new Rect(150, 0, 20, 20);
            var cases = new[] {
                new { what = "visible", target = new Rect(10, 10, 5, 5), max = 10f, answer = false,
                      scroll = Vector2.zero, apply = false },
                new { what = "maxDelta 0 only asks", target = target, max = 0f, answer = true,
                      scroll = Vector2.zero, apply = false },
                new { what = "a step of 10", target = target, max = 10f, answer = true,
                      scroll = new Vector2(10, 0), apply = true },
                new { what = "a long step stops at the target", target = target, max = 1000f, answer = true,
                      scroll = new Vector2(70, 0), apply = true },
                new { what = "diagonal, by length", target = new Rect(130, 130, 20, 20), max = 50f, answer = true,
                      scroll = new Vector2(35.35534f, 35.35534f), apply = true },
            };
            foreach (var c in cases)
            {
                GUI.ScrollViewState state = State(area, Vector2.zero);
                Assert.AreEqual(c.answer, state.ScrollTowards(c.target, c.max), c.what);
                Assert.AreEqual(c.scroll.x, state.scrollPosition.x, 0.001f, c.what);
                Assert.AreEqual(c.scroll.y, state.scrollPosition.y, 0.001f, c.what);
                Assert.AreEqual(c.apply, state.apply, c.what);
            }
            GUI.ScrollViewState whole = State(area, Vector2.zero);
            whole.ScrollTo(new Rect(0, 390, 20, 20));
            Assert.AreEqual(new Vector2(0, 300), whole.scrollPosition);
        }

        [Test]
        public void ScrollToInsideAViewTakesEffectAtTheNextBeginAndOutsideDoesNothing()
        {
            Rect area = new Rect(0, 0, 80, 300);
            Vector2 scroll = Vector2.zero;
            bool towards = true, visibleTowards = true;
            GUI.ScrollViewState outside = null;
            Pass(MouseDown, 500f, 500f, () => {
                scroll = GUI.BeginScrollView(kView, scroll, area);
                GUI.ScrollTo(new Rect(0, 250, 10, 10));
                visibleTowards = GUI.ScrollTowards(new Rect(0, 250, 10, 10), 5f);
                GUI.EndScrollView();
                outside = GUI.GetTopScrollView();
                towards = GUI.ScrollTowards(new Rect(0, 250, 10, 10), 5f);
                GUI.ScrollTo(new Rect(0, 250, 10, 10));
            });
            Assert.AreEqual(Vector2.zero, scroll);
            Assert.IsFalse(visibleTowards, "after ScrollTo the target is in view");
            Assert.IsNull(outside);
            Assert.IsFalse(towards);
            Pass(Repaint, 500f, 500f, () => {
                scroll = GUI.BeginScrollView(kView, scroll, area);
                GUI.EndScrollView();
            });
            Assert.AreEqual(new Vector2(0, 160), scroll);
            // Taken once: the next begin keeps what the caller passes.
            Pass(Repaint, 500f, 500f, () => {
                scroll = GUI.BeginScrollView(kView, new Vector2(0, 10), area);
                GUI.EndScrollView();
            });
            Assert.AreEqual(new Vector2(0, 10), scroll);
        }

        [Test]
        public void AnEndWithoutABeginThrowsAndNothingIsOpenOutsideAView()
        {
            Exception unmatched = null;
            Pass(Repaint, 0f, 0f, () => {
                Assert.IsNull(GUI.GetTopScrollView());
                try
                {
                    GUI.EndScrollView();
                }
                catch (Exception e)
                {
                    unmatched = e;
                }
            });
            Assert.IsInstanceOf<InvalidOperationException>(unmatched);
            Assert.IsNull(GUI.GetTopScrollView());
            Assert.Throws<InvalidOperationException>(() => GUI.EndScrollView());
            Assert.Throws<ArgumentException>(() => GUI.BeginScrollView(kView, Vector2.zero, kView));
            Assert.Throws<ArgumentException>(
                () => GUI.BeginScrollView(kView, Vector2.zero, kView, false, false, GUIStyle.emptyStyle,
                                          GUIStyle.emptyStyle));
        }
    }
}

// Sliders and scroll bars through real GUI passes: the value's clamp over
// tables of presses, drags and arrow clicks, forwards and reversed; the
// arrows' repetition on a pinned wall clock; the split of the rectangle
// between arrows and trough; the part styles a scroll bar finds by name.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GUISliderTests
    {
        const int MouseDown = 0, MouseUp = 1, MouseDrag = 3, Repaint = 7;
        static readonly DateTime kStart = new DateTime(2026, 12, 17, 9, 0, 0, DateTimeKind.Local);
        // Arrows 10 wide at both ends, the trough (10, 0, 100, 20) between.
        static readonly Rect kBar = new Rect(0, 0, 120, 20);

        GUIStyle m_Trough, m_Thumb, m_Left, m_Right;

        [SetUp]
        public void SetUp()
        {
            GUIPasses.SetUp();
            GUIServices.current = null;
            GUIUtility.hotControl = 0;
            GUI.activeScrollerId = 0;
            m_Trough = new GUIStyle();
            m_Thumb = new GUIStyle();
            m_Left = new GUIStyle();
            m_Right = new GUIStyle();
            GUIHost.SetFixedWidth(m_Left, 10f);
            GUIHost.SetFixedWidth(m_Right, 10f);
            At(0);
            GUIPasses.Add();
        }

        [TearDown]
        public void TearDown()
        {
            WallClock.s_Override = null;
            GUIUtility.hotControl = 0;
            GUI.activeScrollerId = 0;
            GUIPasses.TearDown();
        }

        static void At(int milliseconds) { WallClock.s_Override = kStart.AddMilliseconds(milliseconds); }

        // One pass of the control at the pointer (x, 10), or (x, y), and the time.
        static T Pass<T>(Func<T> control, int type, float x, int milliseconds)
        {
            return Pass(control, type, x, 10f, milliseconds);
        }

        static T Pass<T>(Func<T> control, int type, float x, float y, int milliseconds)
        {
            At(milliseconds);
            T result = default(T);
            GUIPassProbe.onGUI = p => result = control();
            GUIHost.SendGUIEvent(type, x, y, 0, 0);
            GUIPassProbe.onGUI = null;
            return result;
        }

        float Bar(float value, float start, float end)
        {
            return GUI.Scroller(kBar, value, 10f, start, end, m_Trough, m_Thumb, m_Left, m_Right, true);
        }

        struct Input
        {
            public string what;
            public int type;
            public float x;
            public float expected;
            public Input(string what, int type, float x, float expected)
            {
                this.what = what;
                this.type = type;
                this.x = x;
                this.expected = expected;
            }
        }

        void Play(float start, float end, float value, Input[] inputs)
        {
            int time = 0;
            foreach (Input input in inputs)
            {
                // Far apart, so that every held arrow may step at each repaint.
                time += 1000;
                float before = value;
                value = Pass(() => Bar(before, start, end), input.type, input.x, time);
                Assert.AreEqual(input.expected, value, 0.001f, input.what);
                Assert.IsTrue(value >= 0f && value <= 90f, input.what + ": " + value);
            }
            Assert.AreEqual(0, GUIUtility.hotControl, "every press was released");
        }

        [Test]
        public void AScrollBarFrom0To100OfSize10StaysWithin0And90()
        {
            // A pixel per value: the thumb of value v spans x = 10 + v to 20 + v.
            Play(0f, 100f, 50f, new[] {
                new Input("a page right", MouseDown, 105f, 59f),
                new Input("release", MouseUp, 105f, 59f),
                new Input("a page right", MouseDown, 105f, 68f),
                new Input("release", MouseUp, 105f, 68f),
                new Input("a page right", MouseDown, 105f, 77f),
                new Input("release", MouseUp, 105f, 77f),
                new Input("a page right", MouseDown, 109f, 86f),
                new Input("release", MouseUp, 109f, 86f),
                new Input("a page right, clamped", MouseDown, 109f, 90f),
                new Input("release", MouseUp, 109f, 90f),
                new Input("the right arrow is pressed", MouseDown, 115f, 90f),
                new Input("and steps in the repaint, clamped", Repaint, 115f, 90f),
                new Input("released", MouseUp, 115f, 90f),
                new Input("the thumb is taken", MouseDown, 105f, 90f),
                new Input("and dragged far left", MouseDrag, -500f, 0f),
                new Input("and far right", MouseDrag, 900f, 90f),
                new Input("back a little", MouseDrag, 75f, 60f),
                new Input("let go", MouseUp, 75f, 60f),
                new Input("the left arrow is pressed", MouseDown, 5f, 60f),
                new Input("steps", Repaint, 5f, 50f),
                new Input("steps again, a second later", Repaint, 5f, 40f),
                new Input("released inside, a step", MouseUp, 5f, 30f),
                new Input("a page left", MouseDown, 11f, 21f),
                new Input("release", MouseUp, 11f, 21f),
                new Input("pages left", MouseDown, 11f, 12f),
                new Input("release", MouseUp, 11f, 12f),
                new Input("pages left", MouseDown, 11f, 3f),
                new Input("release", MouseUp, 11f, 3f),
                new Input("a page left, clamped", MouseDown, 11f, 0f),
                new Input("release", MouseUp, 11f, 0f),
                new Input("the left arrow, clamped", MouseDown, 5f, 0f),
                new Input("its step, clamped", Repaint, 5f, 0f),
                new Input("released", MouseUp, 200f, 0f),
            });
        }

        [Test]
        public void AReversedScrollBarClampsTo0And90AndItsLeftArrowAdds()
        {
            Play(100f, 0f, 50f, new[] {
                new Input("the left arrow is pressed", MouseDown, 5f, 50f),
                new Input("adds 10", Repaint, 5f, 60f),
                new Input("adds 10 again", Repaint, 5f, 70f),
                new Input("and again", Repaint, 5f, 80f),
                new Input("and again", Repaint, 5f, 90f),
                new Input("but no more than 90", Repaint, 5f, 90f),
                new Input("released outside", MouseUp, 300f, 90f),
                new Input("the right arrow takes 10", MouseDown, 115f, 90f),
                new Input("in the repaint", Repaint, 115f, 80f),
                new Input("released outside", MouseUp, 300f, 80f),
                new Input("the thumb (20 to 30) is taken", MouseDown, 25f, 80f),
                new Input("gives the largest value", MouseDrag, -900f, 90f),
                new Input("a drag far right the smallest", MouseDrag, 900f, 0f),
                new Input("let go", MouseUp, 900f, 0f),
            });
        }

        // --- Arrow repetition ---

        [Test]
        public void AHeldArrowStepsAtOnceThenAfter250msThenEvery30msOnRepaints()
        {
            float value = 0f;
            var frames = new[] {
                new { what = "the press itself", type = MouseDown, ms = 0, expected = 0f },
                new { what = "the first repaint steps", type = Repaint, ms = 0, expected = 10f },
                new { what = "not at 249 ms", type = Repaint, ms = 249, expected = 10f },
                new { what = "at 250 ms", type = Repaint, ms = 250, expected = 20f },
                new { what = "not 29 ms later", type = Repaint, ms = 279, expected = 20f },
                new { what = "30 ms later", type = Repaint, ms = 280, expected = 30f },
                new { what = "a drag does not step", type = MouseDrag, ms = 400, expected = 30f },
                new { what = "one step for a long gap", type = Repaint, ms = 900, expected = 40f },
                new { what = "not 10 ms after it", type = Repaint, ms = 910, expected = 40f },
                new { what = "released early: no step", type = MouseUp, ms = 911, expected = 40f },
                new { what = "a new press", type = MouseDown, ms = 912, expected = 40f },
                new { what = "steps at once again", type = Repaint, ms = 912, expected = 50f },
                new { what = "and waits 250 ms", type = Repaint, ms = 1161, expected = 50f },
                new { what = "after which it steps", type = Repaint, ms = 1162, expected = 60f },
                new { what = "released", type = MouseUp, ms = 1163, expected = 60f },
            };
            foreach (var f in frames)
            {
                float before = value;
                value = Pass(() => Bar(before, 0f, 100f), f.type, 115f, f.ms);
                Assert.AreEqual(f.expected, value, f.what);
            }
            Assert.AreEqual(0, GUI.activeScrollerId, "the release ends the hold");
            Assert.AreEqual(0, GUIUtility.hotControl);
        }

        [Test]
        public void BothArrowsOfABarShareItsIdAndKeepTheRhythm()
        {
            const int kScroller = 4711;
            Rect left = new Rect(0, 0, 10, 20), right = new Rect(110, 0, 10, 20);
            Func<bool> both = () => {
                bool stepped = GUI.ScrollerRepeatButton(kScroller, left, m_Left);
                return GUI.ScrollerRepeatButton(kScroller, right, m_Right) || stepped;
            };
            var frames = new[] {
                new { what = "left pressed", type = MouseDown, x = 5f, ms = 0, steps = false },
                new { what = "left steps", type = Repaint, x = 5f, ms = 0, steps = true },
                new { what = "right pressed", type = MouseDown, x = 115f, ms = 100, steps = false },
                new { what = "right waits for the bar's time", type = Repaint, x = 115f, ms = 100, steps = false },
                new { what = "and steps at it", type = Repaint, x = 115f, ms = 250, steps = true },
                new { what = "then 30 ms on", type = Repaint, x = 115f, ms = 280, steps = true },
            };
            foreach (var f in frames)
                Assert.AreEqual(f.steps, Pass(both, f.type, f.x, f.ms), f.what);
            Assert.AreEqual(kScroller, GUI.activeScrollerId);

            // Another bar's arrow starts its own hold at once.
            Func<bool> another = () => {
                GUI.ScrollerRepeatButton(kScroller + 1, left, m_Left);
                return GUI.ScrollerRepeatButton(kScroller + 1, right, m_Right);
            };
            Assert.IsTrue(Pass(another, Repaint, 115f, 281));
            Assert.AreEqual(kScroller + 1, GUI.activeScrollerId);
            Pass(both, MouseUp, 115f, 300);
        }

        // --- The rectangle's parts ---

        [Test]
        public void ArrowsOfFixedWidth0LeaveTheWholeRectangleToTheTrough()
        {
            // With arrows, x = 1 is on the left arrow and a press there waits
            // for the repaint; without, it is on the trough and pages at once.
            Assert.AreEqual(50f, Pass(() => Bar(50f, 0f, 100f), MouseDown, 1f, 0));
            Pass(() => Bar(50f, 0f, 100f), MouseUp, 1f, 0);
            GUIHost.SetFixedWidth(m_Left, 0f);
            GUIHost.SetFixedWidth(m_Right, 0f);
            Assert.AreEqual(41f, Pass(() => Bar(50f, 0f, 100f), MouseDown, 1f, 0));
            Pass(() => Bar(50f, 0f, 100f), MouseUp, 1f, 0);
            // ... and the right end, which the arrow held, pages too.
            Assert.AreEqual(59f, Pass(() => Bar(50f, 0f, 100f), MouseDown, 119f, 0));
            Pass(() => Bar(50f, 0f, 100f), MouseUp, 119f, 0);

            // Vertical: the fixed heights cut the ends off.
            m_Left.fixedHeight = 10f;
            m_Right.fixedHeight = 10f;
            Rect column = new Rect(0, 0, 20, 120);
            Func<float> vertical = () => GUI.Scroller(column, 50f, 10f, 0f, 100f, m_Trough, m_Thumb, m_Left, m_Right,
                                                      false);
            Assert.AreEqual(50f, Pass(vertical, MouseDown, 10f, 5f, 0), "on the upper arrow");
            Pass(vertical, MouseUp, 10f, 5f, 0);
            m_Left.fixedHeight = 0f;
            m_Right.fixedHeight = 0f;
            Assert.AreEqual(41f, Pass(vertical, MouseDown, 10f, 5f, 0), "on the trough");
            Pass(vertical, MouseUp, 10f, 5f, 0);
        }

        [Test]
        public void EqualEndsIgnorePresses()
        {
            Rect slider = new Rect(0, 0, 100, 20);
            var seen = new List<string>();
            float result = Pass(() => {
                float v = GUI.HorizontalSlider(slider, 5f, 3f, 3f, m_Trough, m_Thumb);
                seen.Add(Event.current.type + " " + GUIUtility.hotControl);
                return v;
            }, MouseDown, 50f, 0);
            Assert.AreEqual(5f, result);
            Assert.AreEqual(new[] { "MousePress 0" }, seen.ToArray());
        }

        [Test]
        public void SlidersDragOverTheSkinsStylesAndGuardThePass()
        {
            Rect slider = new Rect(0, 0, 100, 20);
            float value = 0f;
            foreach (int type in new[] { MouseDown, MouseDrag, MouseUp })
            {
                float before = value;
                value = Pass(() => GUI.HorizontalSlider(slider, before, 0f, 10f), type, type == MouseDown ? 1f : 500f, 0);
            }
            Assert.AreEqual(10f, value, "dragged to the right end");
            Assert.AreEqual(0, GUIUtility.hotControl);

            Assert.Throws<ArgumentException>(() => GUI.HorizontalSlider(slider, 1f, 0f, 10f));
            Assert.Throws<ArgumentException>(() => GUI.Slider(slider, 1f, 0f, 0f, 10f, m_Trough, m_Thumb, true, 1));
            Assert.Throws<ArgumentException>(() => Bar(1f, 0f, 100f));
        }

        // --- Part styles by name ---

        [Test]
        public void AScrollBarFindsItsPartsByNameAndAMissingOneIsReportedAndErrorStyled()
        {
            GUISkin skin = GUIPasses.NewSkin();
            GUIStyle bar = new GUIStyle { name = "Gauge" };
            GUIStyle thumb = new GUIStyle { name = "Gaugethumb" };
            GUIStyle left = new GUIStyle { name = "GaugeLeftButton" };
            GUIHost.SetFixedWidth(left, 10f);
            skin.customStyles = new[] { bar, thumb, left };

            // The bar's right arrow is missing: one warning per pass, and
            // the error style (fixed width 0) leaves its end to the trough.
            List<string> log = null;
            float value = Pass(() => {
                GUI.skin = skin;
                Host.ClearLog();
                float v = GUI.HorizontalScrollbar(kBar, 50f, 10f, 0f, 100f, bar);
                log = GUIPasses.Log();
                return v;
            }, MouseDown, 118f, 0);
            Assert.AreEqual(1, log.Count, string.Join("\n", log.ToArray()));
            StringAssert.StartsWith("Unable to find style 'Gaugerightbutton' in skin", log[0]);
            Assert.AreEqual(59f, value, "the right end pages: no arrow there");
            Pass(() => { GUI.skin = skin; return GUI.HorizontalScrollbar(kBar, 50f, 10f, 0f, 100f, bar); }, MouseUp,
                 118f, 0);

            // The vertical parts' names: nothing of them is in the skin.
            Pass(() => {
                GUI.skin = skin;
                Host.ClearLog();
                float v = GUI.VerticalScrollbar(new Rect(0, 0, 20, 100), 0f, 10f, 0f, 100f, bar);
                log = GUIPasses.Log();
                return v;
            }, Repaint, 0f, 0);
            Assert.AreEqual(2, log.Count, string.Join("\n", log.ToArray()));
            StringAssert.StartsWith("Unable to find style 'Gaugeupbutton' in skin", log[0]);
            StringAssert.StartsWith("Unable to find style 'Gaugedownbutton' in skin", log[1]);
        }

        [Test]
        public void TheBuiltinSkinsScrollBarsFindAllTheirParts()
        {
            List<string> log = null;
            Pass(() => {
                Host.ClearLog();
                GUI.HorizontalScrollbar(kBar, 0f, 10f, 0f, 100f, GUI.skin.horizontalScrollbar);
                GUI.VerticalScrollbar(new Rect(0, 0, 20, 100), 0f, 10f, 0f, 100f, GUI.skin.verticalScrollbar);
                GUI.HorizontalScrollbar(kBar, 0f, 10f, 0f, 100f);
                GUI.VerticalScrollbar(new Rect(0, 0, 20, 100), 0f, 10f, 0f, 100f);
                log = GUIPasses.Log();
                return 0;
            }, Repaint, 0f, 0);
            Assert.AreEqual(0, log.Count, string.Join("\n", log.ToArray()));
        }
    }
}

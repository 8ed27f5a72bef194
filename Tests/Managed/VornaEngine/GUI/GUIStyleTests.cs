// Styles and their states over the native records: defaults, the cached
// wrappers, copying offsets in, the layout queries, the state a control draws
// in, the caret's blink and who releases what.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GUIStyleTests
    {
        [SetUp]
        public void SetUp()
        {
            GUIPasses.SetUp();
            GUIHost.RecordDrawing(false);
        }

        [TearDown]
        public void TearDown()
        {
            GUIHost.RecordDrawing(false);
            GUIHost.SetLineHeight(0f);
            GUIStyle.blinkClock = null;
            GUISkin.current = null;
            GUI.currentSkin = null;
            GUIPasses.TearDown();
        }

        static GUIStyleState[] States(GUIStyle s)
        {
            return new[] { s.normal, s.hover, s.active, s.focused, s.onNormal, s.onHover, s.onActive, s.onFocused };
        }

        [Test]
        public void ANewStyleHasTheDefaults()
        {
            GUIStyle style = new GUIStyle();
            Assert.AreEqual("", style.name);
            Assert.IsTrue(GUIHost.StyleRichText(style), "rich text");
            Assert.IsTrue(style.stretchWidth);
            Assert.IsFalse(style.stretchHeight);
            Assert.IsFalse(style.wordWrap);
            Assert.AreEqual(0f, style.fixedWidth);
            Assert.AreEqual(0f, style.fixedHeight);
            Assert.AreEqual(0, style.imagePosition);
            Assert.AreEqual(Vector2.zero, style.contentOffset);
            Assert.IsNull(style.font);
            foreach (GUIStyleState state in States(style))
            {
                Assert.AreEqual(new Color(0f, 0f, 0f, 1f), state.textColor);
                Assert.IsNull(state.background);
            }
            foreach (RectOffset offset in new[] { style.border, style.margin, style.padding, style.overflow })
                Assert.AreEqual(0, offset.left + offset.right + offset.top + offset.bottom);
        }

        [Test]
        public void GettersGiveOneWrapperEachOverTheStylesOwnRecord()
        {
            GUIStyle style = new GUIStyle();
            GUIStyleState[] first = States(style);
            GUIStyleState[] second = States(style);
            for (int i = 0; i < first.Length; ++i)
            {
                Assert.AreSame(first[i], second[i], "state " + i);
                Assert.AreEqual(style.GetStyleStatePtr(i), first[i].m_Ptr, "state " + i);
                for (int j = 0; j < i; ++j)
                    Assert.AreNotSame(first[i], first[j]);
            }
            Assert.AreSame(style.margin, style.margin);
            Assert.AreSame(style.padding, style.padding);
            Assert.AreSame(style.border, style.border);
            Assert.AreSame(style.overflow, style.overflow);
            int[] offsetIndex = { 0, 1, 2, 3 };
            RectOffset[] offsets = { style.border, style.margin, style.padding, style.overflow };
            for (int i = 0; i < offsets.Length; ++i)
                Assert.AreEqual(style.GetRectOffsetPtr(offsetIndex[i]), offsets[i].m_Ptr, "offset " + i);

            // A change through a wrapper is the style's.
            style.onActive.textColor = new Color(0.25f, 0.5f, 0.75f, 1f);
            GUIStyleState fresh = new GUIStyleState(style, style.GetStyleStatePtr(6));
            Assert.AreEqual(new Color(0.25f, 0.5f, 0.75f, 1f), fresh.textColor);
        }

        [Test]
        public void ATextColourSetThroughTheWrapperIsTheDrawnTextsColour()
        {
            Font font = GUIHost.MakeFixtureFont();
            GUIStyle style = new GUIStyle();
            GUIContent text = new GUIContent("abc");
            GUIPasses.Add();
            var colours = new[] { new Color(1f, 0f, 0f, 1f), new Color(0f, 0.5f, 1f, 1f) };
            int[] expected = { 255 | 0 << 8 | 0 << 16 | 255 << 24, 0 | 128 << 8 | 255 << 16 | 255 << 24 };
            try
            {
                for (int i = 0; i < colours.Length; ++i)
                {
                    style.normal.textColor = colours[i];
                    GUIHost.RecordDrawing(true);
                    GUIPasses.Pass(GUIPasses.Repaint, p => {
                        GUIStyle.SetDefaultFont(font);
                        style.Draw(new Rect(0, 0, 60, 20), text, false, false, false, false);
                    });
                    int drawnColour = 0, texts = 0;
                    for (int d = 0; d < GUIHost.DrawnCount(); ++d)
                    {
                        int kind, texture, colour;
                        Rect rect;
                        GUIHost.Drawn(d, out kind, out rect, out texture, out colour);
                        if (kind == 1)
                        {
                            ++texts;
                            drawnColour = colour;
                        }
                    }
                    GUIHost.RecordDrawing(false);
                    Assert.AreEqual(1, texts, "colour " + i);
                    Assert.AreEqual(expected[i].ToString("x8"), drawnColour.ToString("x8"), "colour " + i);
                }
            }
            finally
            {
                GUIStyle.SetDefaultFont(null);
            }
        }

        [Test]
        public void AssigningAMarginCopiesItAndNullThrows()
        {
            GUIStyle style = new GUIStyle();
            RectOffset cached = style.margin;
            RectOffset given = new RectOffset(1, 2, 3, 4);
            style.margin = given;
            Assert.AreSame(cached, style.margin, "the wrapper keeps showing the style's own offset");
            Assert.AreEqual(new[] { 1, 2, 3, 4 }, new[] { cached.left, cached.right, cached.top, cached.bottom });
            given.left = 40;
            given.bottom = 70;
            Assert.AreEqual(1, style.margin.left);
            Assert.AreEqual(4, style.margin.bottom);
            Assert.Throws<NullReferenceException>(() => style.margin = null);
            Assert.AreEqual(1, style.margin.left);
        }

        [Test]
        public void HeightFollowsWidthOnlyWhenWrappingWithoutAFixedHeightOrImageOnly()
        {
            var cases = new[] {
                new { wrap = true, fixedHeight = 0f, image = 0, follows = true },
                new { wrap = true, fixedHeight = 0f, image = 1, follows = true },
                new { wrap = true, fixedHeight = 0f, image = 3, follows = true },
                new { wrap = false, fixedHeight = 0f, image = 0, follows = false },
                new { wrap = true, fixedHeight = 20f, image = 0, follows = false },
                new { wrap = false, fixedHeight = 20f, image = 0, follows = false },
                new { wrap = true, fixedHeight = 0f, image = 2, follows = false },
            };
            foreach (var c in cases)
            {
                GUIStyle style = new GUIStyle();
                style.wordWrap = c.wrap;
                style.fixedHeight = c.fixedHeight;
                GUIHost.SetImagePosition(style, c.image);
                Assert.AreEqual(c.image, style.imagePosition);
                Assert.AreEqual(c.follows, style.heightFollowsWidth,
                                "wrap " + c.wrap + " fixed " + c.fixedHeight + " image " + c.image);
            }
        }

        [Test]
        public void LineHeightRoundsHalvesToEven()
        {
            GUIStyle style = new GUIStyle();
            float[,] cases = { { 12.5f, 12f }, { 13.5f, 14f }, { 12.4f, 12f }, { 12.6f, 13f }, { 20f, 20f } };
            for (int i = 0; i < cases.GetLength(0); ++i)
            {
                GUIHost.SetLineHeight(cases[i, 0]);
                Assert.AreEqual(cases[i, 1], style.lineHeight, "native " + cases[i, 0]);
            }
            GUIHost.SetLineHeight(0f);
            Font font = GUIHost.MakeFixtureFont();
            GUIStyle.SetDefaultFont(font);
            try
            {
                Assert.AreEqual(20f, style.lineHeight, "the fixture font's line spacing");
            }
            finally
            {
                GUIStyle.SetDefaultFont(null);
            }
        }

        [Test]
        public void MeasuringGoesThroughTheStylesFont()
        {
            Font font = GUIHost.MakeFixtureFont();
            GUIStyle.SetDefaultFont(font);
            try
            {
                GUIStyle style = new GUIStyle();
                style.wordWrap = true;
                style.padding.left = 4;
                style.padding.right = 4;
                GUIContent ten = new GUIContent("abcdefghij");  // ten letters of 10 pixels
                float least, greatest;
                style.CalcMinMaxWidth(ten, out least, out greatest);
                Assert.AreEqual(40f, least);
                Assert.AreEqual(108f, greatest);

                style.wordWrap = false;
                style.CalcMinMaxWidth(ten, out least, out greatest);
                Assert.AreEqual(108f, least);
                Assert.AreEqual(108f, greatest);
                Vector2 size = style.CalcSize(ten);
                Assert.AreEqual(108f, size.x);

                // A fixed width is both ends, wrapping or not.
                GUIHost.SetFixedWidth(style, 50f);
                foreach (bool wrap in new[] { true, false })
                {
                    style.wordWrap = wrap;
                    style.CalcMinMaxWidth(ten, out least, out greatest);
                    Assert.AreEqual(50f, least, "wrap " + wrap);
                    Assert.AreEqual(50f, greatest, "wrap " + wrap);
                }
                GUIHost.SetFixedWidth(style, 0f);
                style.wordWrap = false;

                style.fixedHeight = 33f;
                Assert.AreEqual(33f, style.CalcHeight(ten, 50f));
                Assert.AreEqual(33f, style.CalcSize(ten).y);

                // Text positions: the caret after three letters of 10 pixels.
                style.fixedHeight = 0f;
                Rect area = new Rect(0, 0, 200, 40);
                Vector2 third = style.GetCharacterPosition(area, ten, 3);
                Assert.AreEqual(34f, third.x, "padding 4 and three letters");
                Assert.AreEqual(3, style.GetCharacterIndexAt(area, ten, third));
            }
            finally
            {
                GUIStyle.SetDefaultFont(null);
            }
        }

        // A style whose eight states each have a background of their own, so
        // the drawn texture tells which state drew.
        static GUIStyle StyleWithBackgrounds(out Texture2D[] backgrounds)
        {
            GUIStyle style = new GUIStyle();
            GUIStyleState[] states = States(style);
            backgrounds = new Texture2D[states.Length];
            for (int i = 0; i < states.Length; ++i)
            {
                backgrounds[i] = new Texture2D(4, 4);
                GUIHost.SetStateBackground(states[i], backgrounds[i]);
            }
            style.RefreshObjectReferences();
            return style;
        }

        static int DrawnBackground()
        {
            for (int i = 0; i < GUIHost.DrawnCount(); ++i)
            {
                int kind, texture, colour;
                Rect rect;
                GUIHost.Drawn(i, out kind, out rect, out texture, out colour);
                if (kind == 0)
                    return texture;
            }
            return 0;
        }

        [Test]
        public void RefreshingReadsTheBackgroundsIntoTheWrappers()
        {
            Texture2D[] backgrounds;
            GUIStyle style = StyleWithBackgrounds(out backgrounds);
            GUIStyleState[] states = States(style);
            for (int i = 0; i < states.Length; ++i)
                Assert.AreSame(backgrounds[i], states[i].background, "state " + i);
            // A snapshot: changing the native background shows after a refresh only.
            GUIHost.SetStateBackground(style.normal, null);
            Assert.AreSame(backgrounds[0], style.normal.background);
            style.RefreshObjectReferences();
            Assert.IsNull(style.normal.background);
        }

        [Test]
        public void AControlDrawnWithItsIdShowsTheStateOfTheHotControl()
        {
            Texture2D[] backgrounds;
            GUIStyle style = StyleWithBackgrounds(out backgrounds);
            Rect area = new Rect(10, 10, 40, 20);
            GUIPasses.Add();
            var cases = new[] {
                new { hot = "self", inside = true, expected = 2, what = "active" },
                new { hot = "none", inside = true, expected = 1, what = "hover" },
                new { hot = "other", inside = true, expected = 0, what = "normal" },
                new { hot = "self", inside = false, expected = 0, what = "normal outside" },
            };
            foreach (var c in cases)
            {
                GUIHost.RecordDrawing(true);
                GUIPassProbe.onGUI = p => {
                    int id = GUIUtility.GetControlID(FocusType.Native);
                    GUIUtility.hotControl = c.hot == "self" ? id : c.hot == "other" ? id + 1000 : 0;
                    if (Event.current.type == EventType.RepaintPass)
                        style.Draw(area, GUIContent.none, id);
                    GUIUtility.hotControl = 0;
                };
                GUIHost.SendGUIEvent(GUIPasses.Repaint, c.inside ? 20f : 100f, c.inside ? 15f : 100f, 0, 0);
                GUIPassProbe.onGUI = null;
                Assert.AreEqual(backgrounds[c.expected].GetInstanceId(), DrawnBackground(), c.what);
                GUIHost.RecordDrawing(false);
            }
        }

        [Test]
        public void TheFlagDrawChoosesByTheFlags()
        {
            Texture2D[] backgrounds;
            GUIStyle style = StyleWithBackgrounds(out backgrounds);
            GUIPasses.Add();
            var cases = new[] {
                new { hover = false, active = false, on = false, expected = 0 },
                new { hover = true, active = false, on = false, expected = 1 },
                new { hover = true, active = true, on = false, expected = 2 },
                new { hover = false, active = false, on = true, expected = 4 },
                new { hover = true, active = true, on = true, expected = 6 },
            };
            foreach (var c in cases)
            {
                GUIHost.RecordDrawing(true);
                GUIPasses.Pass(GUIPasses.Repaint, p => style.Draw(new Rect(0, 0, 30, 30), c.hover, c.active, c.on,
                                                                   false));
                Assert.AreEqual(backgrounds[c.expected].GetInstanceId(), DrawnBackground(), "state " + c.expected);
                GUIHost.RecordDrawing(false);
            }
        }

        [Test]
        public void ANullContentDrawnWithAnIdDrawsNothingAndLogs()
        {
            Texture2D[] backgrounds;
            GUIStyle style = StyleWithBackgrounds(out backgrounds);
            GUIPasses.Add();
            GUIHost.RecordDrawing(true);
            Host.ClearLog();
            GUIPasses.Pass(GUIPasses.Repaint, p => style.Draw(new Rect(0, 0, 30, 30), null, 5));
            Assert.AreEqual(0, GUIHost.DrawnCount());
            Assert.AreEqual(1, Host.LogCount());
            Assert.AreEqual(0x4100, Host.LogMode(0), "an error: " + Host.LogText(0));

            // The flag draw converts it natively, with its own message, and
            // draws the background.
            Host.ClearLog();
            GUIPasses.Pass(GUIPasses.Repaint, p => style.Draw(new Rect(0, 0, 30, 30), null, false, false, false,
                                                               false));
            Assert.AreEqual(backgrounds[0].GetInstanceId(), DrawnBackground());
            CollectionAssert.Contains(GUIPasses.Log(), "GUIContent is null. Use GUIContent.none.");
        }

        [Test]
        public void FromNameWithoutASkinLogsOnceAndGivesTheErrorStyle()
        {
            GUISkin.current = null;
            Host.ClearLog();
            GUIStyle style = "button";
            Assert.AreSame(GUISkin.errorStyle, style);
            Assert.AreEqual(1, Host.LogCount());
            Assert.IsTrue(style.stretchHeight);
            Assert.AreEqual(Color.red, style.normal.textColor);
        }

        [Test]
        public void TheCaretBlinksOnTheInjectedClock()
        {
            GUISkin skin = GUIPasses.NewSkin();
            skin.settings.cursorColor = new Color(0.2f, 0.4f, 0.6f, 1f);
            GUI.currentSkin = skin;
            GUIHost.SetCursorFlashOffset(5f);
            Color clear = new Color(0f, 0f, 0f, 0f);
            Color caret = skin.settings.cursorColor;
            double now = 0;
            GUIStyle.blinkClock = () => now;

            skin.settings.cursorFlashSpeed = 0f;
            foreach (double t in new[] { 0.0, 0.3, 0.7, 123.4 })
            {
                now = 5.0 + t;
                Assert.AreEqual(caret, GUIStyle.CursorColor(), "speed 0 at " + t);
            }

            skin.settings.cursorFlashSpeed = 1f;
            var cases = new[] { new { t = 0.0, shown = true }, new { t = 0.25, shown = true },
                                new { t = 0.49, shown = true }, new { t = 0.5, shown = false },
                                new { t = 0.75, shown = false }, new { t = 0.99, shown = false },
                                new { t = 1.0, shown = true }, new { t = 1.6, shown = false } };
            foreach (var c in cases)
            {
                now = 5.0 + c.t;
                Assert.AreEqual(c.shown ? caret : clear, GUIStyle.CursorColor(), "speed 1 at " + c.t);
            }
        }

        [Test]
        public void TheFlashSpeedAsksThePlatformWhenNegativeOrNaN()
        {
            GUISettings settings = new GUISettings();
            Assert.AreEqual(2f, settings.cursorFlashSpeed, "the default -1");
            float[,] cases = { { -1f, 2f }, { -0.5f, 2f }, { float.NaN, 2f }, { 0f, 0f }, { 3f, 3f } };
            for (int i = 0; i < cases.GetLength(0); ++i)
            {
                settings.cursorFlashSpeed = cases[i, 0];
                Assert.AreEqual(cases[i, 1], settings.cursorFlashSpeed, "set " + cases[i, 0]);
            }
        }

        [Test]
        public void TheCursorDrawsOnlyInRepaint()
        {
            Font font = GUIHost.MakeFixtureFont();
            GUIStyle.SetDefaultFont(font);
            GUISkin skin = GUIPasses.NewSkin();
            skin.settings.cursorFlashSpeed = 0f;
            GUI.currentSkin = skin;
            GUIStyle style = new GUIStyle();
            GUIContent text = new GUIContent("abc");
            GUIPasses.Add();
            try
            {
                GUIHost.RecordDrawing(true);
                Action<GUIPassProbe> draw = p => {
                    GUI.skin = skin;
                    style.DrawCursor(new Rect(0, 0, 100, 20), text, 1, 2);
                };
                GUIPasses.Pass(GUIPasses.KeyDown, draw);
                Assert.AreEqual(0, GUIHost.DrawnCount(), "not in a key event");
                GUIPasses.Pass(GUIPasses.Repaint, draw);
                Assert.AreNotEqual(0, GUIHost.DrawnCount(), "the caret in the repaint");
            }
            finally
            {
                GUIStyle.SetDefaultFont(null);
            }
        }

        // Made in a frame of its own, so that nothing on the stack keeps the
        // style.
        static GUIStyleState KeptState(Color colour, out WeakReference style)
        {
            GUIStyle owner = new GUIStyle();
            owner.hover.textColor = colour;
            style = new WeakReference(owner);
            return owner.hover;
        }

        static void Collect()
        {
            for (int i = 0; i < 3; ++i)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
        }

        [Test]
        public void AKeptStateKeepsItsStyleAlive()
        {
            Color colour = new Color(0.1f, 0.2f, 0.3f, 0.4f);
            WeakReference style;
            GUIStyleState state = KeptState(colour, out style);
            Collect();
            Assert.IsTrue(style.IsAlive, "the state's source keeps the style");
            Assert.AreEqual(colour, state.textColor);
            // Garbage of the same size lands elsewhere while the record lives.
            List<GUIStyle> churn = new List<GUIStyle>();
            for (int i = 0; i < 200; ++i)
                churn.Add(new GUIStyle());
            churn = null;
            Collect();
            Assert.AreEqual(colour, state.textColor);
            GC.KeepAlive(state);
        }

        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.NoInlining)]
        static WeakReference[] Drop(int count)
        {
            WeakReference[] dropped = new WeakReference[count];
            for (int i = 0; i < dropped.Length; ++i)
            {
                GUIStyle s = new GUIStyle();
                GUIStyleState borrowed = s.active;
                borrowed.textColor = Color.red;
                GUIStyleState own = new GUIStyleState();
                own.textColor = Color.white;
                dropped[i] = new WeakReference(i % 2 == 0 ? (object)s : own);
            }
            return dropped;
        }

        [Test]
        public void OwnStatesAndStylesAreReleasedByTheirFinalisers()
        {
            // Styles and states dropped in bulk: their finalisers free only
            // their own records (a borrowed state never frees), which the
            // sanitizer runs of this suite watch.
            WeakReference[] dropped = Drop(64);
            Collect();
            int alive = 0;
            foreach (WeakReference w in dropped)
                alive += w.IsAlive ? 1 : 0;
            // The runtime scans stacks conservatively: a stray word may pin one.
            Assert.LessOrEqual(alive, 2);
            GUIStyleState alone = new GUIStyleState();
            Assert.AreEqual(new Color(0f, 0f, 0f, 1f), alone.textColor);
            Assert.IsNull(alone.background);
        }
    }
}

// The slider handler over the recording GUI: thumb rectangles, hit testing,
// drags, paging while the trough is held (on a pinned wall clock) and the
// drawing of track and thumb.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class SliderHandlerTests : RecordingGUIFixture
    {
        const int kId = 9;
        static readonly DateTime kStart = new DateTime(2026, 12, 16, 12, 0, 0);

        GUIStyle m_Track;
        GUIStyle m_Thumb;
        Event m_Event;

        public SliderHandlerTests() : base(0) {}

        [SetUp]
        public void PrepareEventAndClock()
        {
            // Enabled, the pointer inside the clip, no hot control: every
            // event reaches the slider as it is.
            Host.SetGUIState(true, true, 0, 0);
            m_Track = new GUIStyle();
            m_Track.name = "track";
            m_Thumb = new GUIStyle();
            m_Thumb.name = "thumb";
            m_Event = new Event();
            Event.current = m_Event;
            WallClock.s_Override = kStart;
        }

        [TearDown]
        public void RestoreClock()
        {
            WallClock.s_Override = null;
        }

        void At(int milliseconds) { WallClock.s_Override = kStart.AddMilliseconds(milliseconds); }

        float Send(EventType type, float pointer, SliderHandler slider, bool horizontal = true)
        {
            m_Event.type = type;
            m_Event.mousePosition = horizontal ? new Vector2(pointer, 5f) : new Vector2(5f, pointer);
            return slider.Handle();
        }

        // 0 to 100 over a 110 px track with a 10 px thumb: a pixel per value.
        SliderHandler Horizontal(float value, float size = 0f, float start = 0f, float end = 100f)
        {
            m_GUI.SetFixedWidth(m_Thumb, 10f);
            return new SliderHandler(new Rect(0f, 0f, 110f, 20f), value, size, start, end, m_Track, m_Thumb, true, kId);
        }

        string DrawnThumb(SliderHandler slider, bool horizontal = true)
        {
            m_GUI.calls.Clear();
            Send(EventType.RepaintPass, -50f, slider, horizontal);
            List<string> draws = m_GUI.CallsNamed("Draw");
            Assert.AreEqual(2, draws.Count);
            return draws[1];
        }

        SliderDragState Drag()
        {
            return (SliderDragState)m_GUI.GetStateObject(typeof(SliderDragState), kId);
        }

        // --- Thumb rectangles ---

        [Test]
        public void ThumbRectanglesHorizontalVerticalAndReversed()
        {
            m_GUI.SetPadding(m_Track, 0, 0, 2, 2);
            Assert.AreEqual("Draw(thumb, [30 2 10 16], '', 9)", DrawnThumb(Horizontal(30f)));
            Assert.AreEqual("Draw(thumb, [30 2 30 16], '', 9)", DrawnThumb(Horizontal(30f, 20f)), "a scroll bar's thumb spans its size");

            // End below start: the thumb mirrors and spans the full track height.
            Assert.AreEqual("Draw(thumb, [70 0 10 20], '', 9)", DrawnThumb(Horizontal(30f, 0f, 100f, 0f)));

            m_GUI.SetPadding(m_Track, 2, 2, 0, 0);
            m_GUI.SetFixedHeight(m_Thumb, 10f);
            SliderHandler vertical = new SliderHandler(new Rect(0f, 0f, 20f, 110f), 30f, 0f, 0f, 100f, m_Track, m_Thumb,
                                                       false, kId);
            Assert.AreEqual("Draw(thumb, [2 30 16 10], '', 9)", DrawnThumb(vertical, false));
            SliderHandler reversed = new SliderHandler(new Rect(0f, 0f, 20f, 110f), 30f, 0f, 100f, 0f, m_Track, m_Thumb,
                                                       false, kId);
            Assert.AreEqual("Draw(thumb, [2 70 16 10], '', 9)", DrawnThumb(reversed, false));

            // A value out of range draws clamped.
            m_GUI.SetPadding(m_Track, 0, 0, 0, 0);
            Assert.AreEqual("Draw(thumb, [100 0 10 20], '', 9)", DrawnThumb(Horizontal(250f)));
        }

        [Test]
        public void WithoutAFixedSizeTheThumbIsAsWideAsItsPadding()
        {
            m_GUI.SetPadding(m_Thumb, 3, 7, 1, 1);
            SliderHandler slider = new SliderHandler(new Rect(0f, 0f, 110f, 20f), 50f, 0f, 0f, 100f, m_Track, m_Thumb,
                                                     true, kId);
            Assert.AreEqual("Draw(thumb, [50 0 10 20], '', 9)", DrawnThumb(slider));
        }

        [Test]
        public void RepaintDrawsTheTrackThenTheThumb()
        {
            m_GUI.calls.Clear();
            Assert.AreEqual(30f, Send(EventType.RepaintPass, 500f, Horizontal(30f)));
            CollectionAssert.AreEqual(new[] { "Draw(track, [0 0 110 20], '', 9)", "Draw(thumb, [30 0 10 20], '', 9)" },
                                      m_GUI.CallsNamed("Draw"));
        }

        // --- Pointer ---

        [Test]
        public void ANarrowThumbIsHitAsTwelvePixelsCentredOnIt()
        {
            m_GUI.SetFixedWidth(m_Thumb, 4f);
            // 100 px of travel over 0 to 100; the thumb of 50 is drawn 50 to 54
            // and hit from 46 to 58.
            SliderHandler slider = new SliderHandler(new Rect(0f, 0f, 104f, 20f), 50f, 0f, 0f, 100f, m_Track, m_Thumb,
                                                     true, kId);
            Assert.AreEqual(50f, Send(EventType.MousePress, 47f, slider), "on the widened thumb: no jump");
            Assert.IsTrue(Drag().isDragging);
            Assert.AreEqual(50f, Drag().dragStartValue);
            Assert.AreEqual(47f, Drag().dragStartPointer);
            Assert.AreEqual(kId, m_GUI.hotControl);

            Assert.AreEqual(50f, Send(EventType.MousePress, 57f, slider), "still on it: no jump");
            Assert.AreEqual(43f, Send(EventType.MousePress, 45f, slider), "beside it: the thumb's centre jumps there");
            Assert.AreEqual(56f, Send(EventType.MousePress, 58f, slider));
        }

        [Test]
        public void ATroughPressCentresTheThumbOnThePointerAndDrags()
        {
            SliderHandler slider = Horizontal(30f);
            float pressed = Send(EventType.MousePress, 80f, slider);
            Assert.AreEqual(75f, pressed);
            Assert.AreEqual(kId, m_GUI.hotControl);
            Assert.IsTrue(m_GUI.changedSet);
            Assert.AreEqual(EventType.Consumed, m_Event.rawType, "the press is used");
            Assert.IsTrue(Drag().isDragging);
            Assert.AreEqual(75f, Drag().dragStartValue);

            SliderHandler moved = Horizontal(pressed);
            Assert.AreEqual(85f, Send(EventType.MouseDrag, 90f, moved));
            Assert.AreEqual(EventType.Consumed, m_Event.rawType, "the drag is used");
            Assert.AreEqual(100f, Send(EventType.MouseDrag, 500f, moved), "clamped at the end");
            Assert.AreEqual(0f, Send(EventType.MouseDrag, -500f, moved), "clamped at the start");

            Assert.AreEqual(75f, Send(EventType.MouseRelease, 90f, moved), "a release keeps the value");
            Assert.AreEqual(0, m_GUI.hotControl);
            Assert.AreEqual(75f, Send(EventType.MouseDrag, 10f, moved), "not hot: the drag is over");
        }

        [Test]
        public void AThumbPressStartsADragFromTheValueWithoutAJump()
        {
            SliderHandler slider = Horizontal(30f);
            Assert.AreEqual(30f, Send(EventType.MousePress, 33f, slider));
            Assert.AreEqual(45f, Send(EventType.MouseDrag, 48f, slider));
        }

        [Test]
        public void PressesOutsideTheTrackAndOtherControlsDragsChangeNothing()
        {
            SliderHandler slider = Horizontal(30f);
            Assert.AreEqual(30f, Send(EventType.MousePress, 200f, slider));
            Assert.AreEqual(0, m_GUI.hotControl);
            Assert.AreEqual(EventType.MousePress, m_Event.rawType, "not used");

            m_GUI.hotControl = kId + 1;
            Assert.AreEqual(30f, Send(EventType.MouseDrag, 60f, slider));
            Assert.AreEqual(30f, Send(EventType.MouseRelease, 60f, slider));
            Assert.AreEqual(kId + 1, m_GUI.hotControl, "another control's release");
        }

        [Test]
        public void StartEqualToEndChangesNothing()
        {
            SliderHandler slider = Horizontal(50f, 0f, 50f, 50f);
            foreach (EventType type in new[] { EventType.MousePress, EventType.MouseDrag, EventType.RepaintPass,
                                               EventType.MouseRelease })
            {
                Assert.AreEqual(50f, Send(type, 20f, slider), type.ToString());
                Assert.AreEqual(0, m_GUI.hotControl);
            }
            Assert.IsFalse(m_GUI.changedSet);
        }

        [Test]
        public void ANullStyleReturnsTheValueUnchanged()
        {
            var sliders = new[]
            {
                new SliderHandler(new Rect(0f, 0f, 110f, 20f), 30f, 0f, 0f, 100f, null, m_Thumb, true, kId),
                new SliderHandler(new Rect(0f, 0f, 110f, 20f), 30f, 0f, 0f, 100f, m_Track, null, true, kId),
            };
            foreach (SliderHandler slider in sliders)
            {
                m_GUI.calls.Clear();
                Assert.AreEqual(30f, Send(EventType.MousePress, 80f, slider));
                Assert.AreEqual(30f, Send(EventType.RepaintPass, 80f, slider));
                Assert.IsEmpty(m_GUI.CallsNamed("Draw", "set_hotControl"));
            }
        }

        [Test]
        public void OtherEventTypesReturnTheValue()
        {
            foreach (EventType type in new[] { EventType.MouseMove, EventType.KeyPress, EventType.LayoutPass,
                                               EventType.Ignored })
                Assert.AreEqual(30f, Send(type, 80f, Horizontal(30f)), type.ToString());
        }

        // --- Paging ---

        [Test]
        public void HoldingTheTroughPagesAtOnceThenAfter250MsThenEvery30Ms()
        {
            // A scroll bar of 0 to 100 showing 20: the thumb of 0 spans 0 to 30.
            float value = Send(EventType.MousePress, 80f, Horizontal(0f, 20f));
            Assert.AreEqual(18f, value, "0.9 x the size towards the pointer, at once");
            Assert.AreEqual(kId, m_GUI.hotControl);
            Assert.AreEqual(1, m_GUI.repeatTroughSide);
            Assert.IsFalse(Drag().isDragging);
            Assert.AreEqual(kStart.AddMilliseconds(250), m_GUI.nextRepeatTime);

            // Each repaint passes the value it returned to the next handler.
            var repaints = new[]
            {
                new { at = 249, expected = 18f, why = "before the first repeat" },
                new { at = 250, expected = 36f, why = "the first repeat" },
                new { at = 279, expected = 36f, why = "less than 30 ms later" },
                new { at = 280, expected = 54f, why = "30 ms later" },
                new { at = 400, expected = 54f, why = "the thumb reached the pointer" },
            };
            foreach (var repaint in repaints)
            {
                At(repaint.at);
                value = Send(EventType.RepaintPass, 80f, Horizontal(value, 20f));
                Assert.AreEqual(repaint.expected, value, repaint.why);
            }
            Assert.AreEqual(0, m_GUI.hotControl, "the thumb under the pointer ends the repeat");
            Assert.Greater(m_GUI.repaintRequests, 0, "a held trough asks for repaints");
        }

        [Test]
        public void PagingStopsWhenThePointerChangesSide()
        {
            float value = Send(EventType.MousePress, 80f, Horizontal(0f, 20f));
            At(250);
            value = Send(EventType.RepaintPass, 80f, Horizontal(value, 20f));
            Assert.AreEqual(36f, value);
            // The thumb spans 36 to 66; the pointer goes left of it.
            At(300);
            Assert.AreEqual(36f, Send(EventType.RepaintPass, 10f, Horizontal(value, 20f)));
            At(400);
            Assert.AreEqual(36f, Send(EventType.RepaintPass, 10f, Horizontal(value, 20f)));
            Assert.AreEqual(kId, m_GUI.hotControl);
        }

        [Test]
        public void PagesMoveInTheSlidersDirection()
        {
            // Towards the start: left of the thumb.
            Assert.AreEqual(32f, Send(EventType.MousePress, 5f, Horizontal(50f, 20f)));
            Assert.AreEqual(-1, m_GUI.repeatTroughSide);
            // Reversed (100 to 0): right of the thumb lowers the value.
            Assert.AreEqual(62f, Send(EventType.MousePress, 80f, Horizontal(80f, 20f, 100f, 0f)));
            // Clamped to the range less the visible size.
            Assert.AreEqual(80f, Send(EventType.MousePress, 108f, Horizontal(75f, 20f)));
        }

        [Test]
        public void WithoutPageScrollbarsATroughPressJumps()
        {
            m_GUI.pageScrollbars = false;
            // The value whose thumb (30 px) is centred on 80: 80 - 15 - 10.
            Assert.AreEqual(55f, Send(EventType.MousePress, 80f, Horizontal(0f, 20f)));
            Assert.IsTrue(Drag().isDragging);
        }
    }
}

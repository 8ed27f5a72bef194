// The value controls: horizontal and vertical sliders, and scroll bars, a
// slider with a thumb of a given size between two arrow buttons. The
// dragging, paging and thumb geometry are the slider handler's; here the
// styles are chosen, the ids taken and the parts put together.
using System;

namespace VornaEngine
{
    public sealed partial class GUI
    {
        // What a scroll bar's style name is followed by in the names of its
        // parts; the built-in skin names its part styles so.
        internal const string kScrollbarThumbSuffix = "thumb";
        internal const string kScrollbarLeftSuffix = "leftbutton";
        internal const string kScrollbarRightSuffix = "rightbutton";
        internal const string kScrollbarUpSuffix = "upbutton";
        internal const string kScrollbarDownSuffix = "downbutton";

        // A held arrow steps at the press, again after the first delay, then
        // at repaints at least the interval apart.
        // Constants, not static fields: the class's static state is only
        // what its initialisation sets up, in its order.
        const long kArrowFirstDelayTicks = 250 * TimeSpan.TicksPerMillisecond;
        const long kArrowIntervalTicks = 30 * TimeSpan.TicksPerMillisecond;

        // --- Sliders ---

        public static float HorizontalSlider(Rect position, float value, float leftValue, float rightValue)
        {
            GUISkin current = skin;
            return HorizontalSlider(position, value, leftValue, rightValue, current.horizontalSlider,
                                    current.horizontalSliderThumb);
        }

        public static float HorizontalSlider(Rect position, float value, float leftValue, float rightValue,
                                             GUIStyle slider, GUIStyle thumb)
        {
            int id = GUIUtility.GetControlID(sliderHint, FocusType.Native, position);
            return Slider(position, value, 0f, leftValue, rightValue, slider, thumb, true, id);
        }

        public static float VerticalSlider(Rect position, float value, float topValue, float bottomValue)
        {
            GUISkin current = skin;
            return VerticalSlider(position, value, topValue, bottomValue, current.verticalSlider,
                                  current.verticalSliderThumb);
        }

        public static float VerticalSlider(Rect position, float value, float topValue, float bottomValue,
                                           GUIStyle slider, GUIStyle thumb)
        {
            int id = GUIUtility.GetControlID(sliderHint, FocusType.Native, position);
            return Slider(position, value, 0f, topValue, bottomValue, slider, thumb, false, id);
        }

        public static float Slider(Rect position, float value, float size, float start, float end, GUIStyle slider,
                                   GUIStyle thumb, bool horiz, int id)
        {
            GUIUtility.CheckOnGUI();
            return new SliderHandler(position, value, size, start, end, slider, thumb, horiz, id).Handle();
        }

        // --- Scroll bars ---

        public static float HorizontalScrollbar(Rect position, float value, float size, float leftValue,
                                                float rightValue)
        {
            GUISkin current = skin;
            return Scroller(position, value, size, leftValue, rightValue, current.horizontalScrollbar,
                            current.horizontalScrollbarThumb, current.horizontalScrollbarLeftButton,
                            current.horizontalScrollbarRightButton, true);
        }

        // The thumb and the arrows are the skin's styles named after the
        // given style; a missing one is reported and drawn in the error style.
        public static float HorizontalScrollbar(Rect position, float value, float size, float leftValue,
                                                float rightValue, GUIStyle style)
        {
            GUISkin current = skin;
            string name = style.name;
            return Scroller(position, value, size, leftValue, rightValue, style,
                            current.GetStyle(name + kScrollbarThumbSuffix),
                            current.GetStyle(name + kScrollbarLeftSuffix),
                            current.GetStyle(name + kScrollbarRightSuffix), true);
        }

        public static float VerticalScrollbar(Rect position, float value, float size, float topValue,
                                              float bottomValue)
        {
            GUISkin current = skin;
            return Scroller(position, value, size, topValue, bottomValue, current.verticalScrollbar,
                            current.verticalScrollbarThumb, current.verticalScrollbarUpButton,
                            current.verticalScrollbarDownButton, false);
        }

        public static float VerticalScrollbar(Rect position, float value, float size, float topValue,
                                              float bottomValue, GUIStyle style)
        {
            GUISkin current = skin;
            string name = style.name;
            return Scroller(position, value, size, topValue, bottomValue, style,
                            current.GetStyle(name + kScrollbarThumbSuffix),
                            current.GetStyle(name + kScrollbarUpSuffix),
                            current.GetStyle(name + kScrollbarDownSuffix), false);
        }

        internal static float Scroller(Rect position, float value, float size, float leftValue, float rightValue,
                                       GUIStyle slider, GUIStyle thumb, GUIStyle leftButton, GUIStyle rightButton,
                                       bool horiz)
        {
            GUIUtility.CheckOnGUI();
            int id = GUIUtility.GetControlID(sliderHint, FocusType.Passive, position);
            Rect trough, minButton, maxButton;
            if (horiz)
            {
                float left = leftButton.fixedWidth, right = rightButton.fixedWidth;
                trough = new Rect(position.x + left, position.y, position.width - left - right, position.height);
                minButton = new Rect(position.x, position.y, left, position.height);
                maxButton = new Rect(position.xMax - right, position.y, right, position.height);
            }
            else
            {
                float top = leftButton.fixedHeight, bottom = rightButton.fixedHeight;
                trough = new Rect(position.x, position.y + top, position.width, position.height - top - bottom);
                minButton = new Rect(position.x, position.y, position.width, top);
                maxButton = new Rect(position.x, position.yMax - bottom, position.width, bottom);
            }

            value = Slider(trough, value, size, leftValue, rightValue, slider, thumb, horiz, id);

            // Read before the arrows: a release they use must end the hold.
            bool wasMouseUp = Event.current.type == EventType.MouseRelease;
            float direction = leftValue < rightValue ? 1f : -1f;
            if (ScrollerRepeatButton(id, minButton, leftButton))
                value -= scrollerStep * direction;
            if (ScrollerRepeatButton(id, maxButton, rightButton))
                value += scrollerStep * direction;
            if (wasMouseUp && Event.current.type == EventType.Consumed)
                activeScrollerId = 0;

            return leftValue < rightValue ? Mathf.Clamp(value, leftValue, rightValue - size)
                                          : Mathf.Clamp(value, rightValue, leftValue - size);
        }

        // Whether a scroll bar's arrow steps now. Both arrows of a bar share
        // the bar's id, so moving from one to the other keeps the rhythm.
        internal static bool ScrollerRepeatButton(int scrollerID, Rect rect, GUIStyle style)
        {
            bool stepNow = false;
            if (DoRepeatButton(rect, GUIContent.none, style, FocusType.Passive))
            {
                bool first = activeScrollerId != scrollerID;
                activeScrollerId = scrollerID;
                DateTime now = WallClock.now;
                if (first)
                {
                    nextScrollerStepTime = now.AddTicks(kArrowFirstDelayTicks);
                    stepNow = true;
                }
                else if (now.Ticks >= nextScrollerStepTime.Ticks)
                {
                    nextScrollerStepTime = now.AddTicks(kArrowIntervalTicks);
                    stepNow = true;
                }
                if (Event.current.type == EventType.RepaintPass)
                    InternalRepaintEditorWindow();
            }
            return stepNow;
        }
    }
}

// Scroll views: a window onto a larger virtual area, with scroll bars where
// the area does not fit and scrolling by the mouse wheel or on request. The
// area's children draw inside a clip whose scroll offset is the position.
namespace VornaEngine
{
    public sealed partial class GUI
    {
        // Pixels one wheel notch scrolls.
        const float kWheelStep = 20f;

        // What a scroll view keeps between passes, under its control id.
        internal sealed class ScrollViewState
        {
            // The view's rectangle in the enclosing clip.
            public Rect position;
            // The part of the virtual area that shows, its size the view's
            // less the bars'; at the area's origin, not moved by the scroll.
            public Rect visibleRect;
            // The virtual area.
            public Rect viewRect;
            public Vector2 scrollPosition;
            // The next begin call takes scrollPosition instead of the
            // caller's: set by the wheel and by scrolling on request.
            public bool apply;

            internal void ScrollTo(Rect position)
            {
                ScrollTowards(position, float.PositiveInfinity);
            }

            // Moves at most maxDelta towards showing position; false when it
            // already shows. maxDelta 0 only asks.
            internal bool ScrollTowards(Rect position, float maxDelta)
            {
                Vector2 needed = ScrollNeeded(position);
                if (needed.sqrMagnitude < 0.0001f)
                    return false;
                if (maxDelta == 0f)
                    return true;
                if (needed.magnitude > maxDelta)
                    needed = needed.normalized * maxDelta;
                scrollPosition += needed;
                apply = true;
                return true;
            }

            // The scroll that brings position into view, all in virtual
            // coordinates. A target larger than the view is shrunk about its
            // centre first, so that its middle is what comes into view.
            internal Vector2 ScrollNeeded(Rect position)
            {
                Rect visible = visibleRect;
                visible.x += scrollPosition.x;
                visible.y += scrollPosition.y;

                float excess = position.width - visibleRect.width;
                if (excess > 0f)
                {
                    position.width -= excess;
                    position.x += excess * 0.5f;
                }
                excess = position.height - visibleRect.height;
                if (excess > 0f)
                {
                    position.height -= excess;
                    position.y += excess * 0.5f;
                }

                Vector2 needed = Vector2.zero;
                if (position.xMax > visible.xMax)
                    needed.x += position.xMax - visible.xMax;
                else if (position.x < visible.x)
                    needed.x -= visible.x - position.x;
                if (position.yMax > visible.yMax)
                    needed.y += position.yMax - visible.yMax;
                else if (position.y < visible.y)
                    needed.y -= visible.y - position.y;

                // An area smaller than the view along an axis has nothing to
                // scroll there: its range ends where it starts, rather than
                // before it, so that a visible target needs no scroll.
                needed.x = ClampToRange(needed.x, viewRect.x - scrollPosition.x,
                                        viewRect.xMax - visibleRect.width - scrollPosition.x);
                needed.y = ClampToRange(needed.y, viewRect.y - scrollPosition.y,
                                        viewRect.yMax - visibleRect.height - scrollPosition.y);
                return needed;
            }

            static float ClampToRange(float value, float min, float max)
            {
                return Mathf.Clamp(value, min, Mathf.Max(min, max));
            }
        }

        // --- Begin ---

        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect)
        {
            return BeginScrollView(position, scrollPosition, viewRect, false, false);
        }

        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect,
                                              bool alwaysShowHorizontal, bool alwaysShowVertical)
        {
            GUISkin current = skin;
            return BeginScrollView(position, scrollPosition, viewRect, alwaysShowHorizontal, alwaysShowVertical,
                                   current.horizontalScrollbar, current.verticalScrollbar, current.scrollView);
        }

        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect,
                                              GUIStyle horizontalScrollbar, GUIStyle verticalScrollbar)
        {
            GUISkin current = skin;
            return BeginScrollView(position, scrollPosition, viewRect, false, false, horizontalScrollbar,
                                   verticalScrollbar, current.scrollView);
        }

        // No background is drawn with this one.
        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect,
                                              bool alwaysShowHorizontal, bool alwaysShowVertical,
                                              GUIStyle horizontalScrollbar, GUIStyle verticalScrollbar)
        {
            return BeginScrollView(position, scrollPosition, viewRect, alwaysShowHorizontal, alwaysShowVertical,
                                   horizontalScrollbar, verticalScrollbar, null);
        }

        // The empty style for a bar keeps it hidden and leaves the position
        // free within the area; a null background draws none.
        public static Vector2 BeginScrollView(Rect position, Vector2 scrollPosition, Rect viewRect,
                                              bool alwaysShowHorizontal, bool alwaysShowVertical,
                                              GUIStyle horizontalScrollbar, GUIStyle verticalScrollbar,
                                              GUIStyle background)
        {
            GUIUtility.CheckOnGUI();
            int id = GUIUtility.GetControlID(scrollViewHint, FocusType.Passive);
            ScrollViewState state = (ScrollViewState)GUIUtility.ObtainStateObject(typeof(ScrollViewState), id);
            if (state.apply)
            {
                scrollPosition = state.scrollPosition;
                state.apply = false;
            }
            state.position = position;
            state.scrollPosition = scrollPosition;
            state.viewRect = viewRect;
            state.visibleRect = new Rect(viewRect.x, viewRect.y, position.width, position.height);
            scrollViewStates.Push(state);

            Rect clipRect = position;
            switch (Event.current.type)
            {
            case EventType.LayoutPass:
                // The ids the two bars take in every other event.
                ReserveScrollbarIds();
                ReserveScrollbarIds();
                break;
            case EventType.Consumed:
                break;
            default:
                scrollPosition = DoScrollbars(state, position, scrollPosition, viewRect, ref clipRect,
                                              alwaysShowHorizontal, alwaysShowVertical, horizontalScrollbar,
                                              verticalScrollbar, background);
                break;
            }

            GUIClip.Push(clipRect,
                         new Vector2(Mathf.Round(-scrollPosition.x - viewRect.x),
                                     Mathf.Round(-scrollPosition.y - viewRect.y)),
                         Vector2.zero, false);
            return scrollPosition;
        }

        // The ids of one hidden scroll bar: its trough and its two arrows.
        static void ReserveScrollbarIds()
        {
            GUIUtility.GetControlID(sliderHint, FocusType.Passive);
            GUIUtility.GetControlID(repeatButtonHint, FocusType.Passive);
            GUIUtility.GetControlID(repeatButtonHint, FocusType.Passive);
        }

        static Vector2 DoScrollbars(ScrollViewState state, Rect position, Vector2 scrollPosition, Rect viewRect,
                                    ref Rect clipRect, bool needHorizontal, bool needVertical,
                                    GUIStyle horizontalScrollbar, GUIStyle verticalScrollbar, GUIStyle background)
        {
            // A vertical bar narrows the clip, which can make the area too
            // wide for it only then.
            if (needHorizontal || viewRect.width > clipRect.width)
            {
                MakeRoomForHorizontalBar(state, position, ref clipRect, horizontalScrollbar);
                needHorizontal = true;
            }
            if (needVertical || viewRect.height > clipRect.height)
            {
                float barWidth = verticalScrollbar.fixedWidth + verticalScrollbar.margin.left;
                state.visibleRect.width = position.width - barWidth;
                clipRect.width -= barWidth;
                needVertical = true;
                if (!needHorizontal && viewRect.width > clipRect.width)
                {
                    MakeRoomForHorizontalBar(state, position, ref clipRect, horizontalScrollbar);
                    needHorizontal = true;
                }
            }

            Event current = Event.current;
            if (current.type == EventType.RepaintPass && background != null && background != GUIStyle.emptyStyle)
                background.Draw(position, position.Contains(current.mousePosition), false,
                                needHorizontal && needVertical, false);

            GUIStyle none = GUIStyle.emptyStyle;
            if (needHorizontal && horizontalScrollbar != none)
            {
                scrollPosition.x = HorizontalScrollbar(
                    new Rect(position.x, position.yMax - horizontalScrollbar.fixedHeight, clipRect.width,
                             horizontalScrollbar.fixedHeight),
                    scrollPosition.x, clipRect.width, 0f, viewRect.width, horizontalScrollbar);
            }
            else
            {
                ReserveScrollbarIds();
                scrollPosition.x = horizontalScrollbar == none
                    ? Mathf.Clamp(scrollPosition.x, 0f, Mathf.Max(viewRect.width - position.width, 0f))
                    : 0f;
            }

            if (needVertical && verticalScrollbar != none)
            {
                scrollPosition.y = VerticalScrollbar(
                    new Rect(clipRect.xMax + verticalScrollbar.margin.left, clipRect.y,
                             verticalScrollbar.fixedWidth, clipRect.height),
                    scrollPosition.y, clipRect.height, 0f, viewRect.height, verticalScrollbar);
            }
            else
            {
                ReserveScrollbarIds();
                scrollPosition.y = verticalScrollbar == none
                    ? Mathf.Clamp(scrollPosition.y, 0f, Mathf.Max(viewRect.height - position.height, 0f))
                    : 0f;
            }
            return scrollPosition;
        }

        static void MakeRoomForHorizontalBar(ScrollViewState state, Rect position, ref Rect clipRect,
                                             GUIStyle horizontalScrollbar)
        {
            float barHeight = horizontalScrollbar.fixedHeight + horizontalScrollbar.margin.top;
            state.visibleRect.height = position.height - barHeight;
            clipRect.height -= barHeight;
        }

        // --- End ---

        public static void EndScrollView()
        {
            EndScrollView(true);
        }

        // Without a begin the stack of open views is empty, and that throws.
        public static void EndScrollView(bool handleScrollWheel)
        {
            ScrollViewState state = scrollViewStates.Peek();
            GUIUtility.CheckOnGUI();
            GUIClip.Pop();
            scrollViewStates.Pop();

            Event current = Event.current;
            if (handleScrollWheel && current.type == EventType.PointerWheel &&
                state.position.Contains(current.mousePosition))
            {
                Vector2 delta = current.delta;
                state.scrollPosition.x = Mathf.Clamp(state.scrollPosition.x + delta.x * kWheelStep, 0f,
                                                     state.viewRect.width - state.visibleRect.width);
                state.scrollPosition.y = Mathf.Clamp(state.scrollPosition.y + delta.y * kWheelStep, 0f,
                                                     state.viewRect.height - state.visibleRect.height);
                state.apply = true;
                current.Use();
            }
        }

        // --- Scrolling on request ---

        // The innermost open scroll view; null when none is open.
        internal static ScrollViewState GetTopScrollView()
        {
            return scrollViewStates.Count != 0 ? scrollViewStates.Peek() : null;
        }

        // The innermost view shows position from its next begin call.
        public static void ScrollTo(Rect position)
        {
            ScrollViewState top = GetTopScrollView();
            if (top != null)
                top.ScrollTo(position);
        }

        public static bool ScrollTowards(Rect position, float maxDelta)
        {
            ScrollViewState top = GetTopScrollView();
            return top != null && top.ScrollTowards(position, maxDelta);
        }
    }
}

// What the GUI's sliders and scroll bars do with one event: hit-test the
// thumb, start and follow a drag, page the value while the trough is held,
// clamp it, and draw the track and the thumb. A handler lives for one call of
// the control; the drag survives between events in the control's
// SliderDragState.
using System;

namespace VornaEngine
{
    // The drag of one slider control, kept by the GUI per control id.
    internal class SliderDragState
    {
        // The pointer along the slider at the drag's start, from the track's start.
        public float dragStartPointer;
        public float dragStartValue;
        public bool isDragging;
    }

    internal struct SliderHandler
    {
        // Below this a thumb is still hit as this wide (and high).
        const float kMinimumThumbHitSize = 12f;
        // The page repeat: its first repetition after holding this long, then
        // at repaints at least kRepeatInterval apart.
        static readonly TimeSpan kFirstRepeatDelay = TimeSpan.FromMilliseconds(250);
        static readonly TimeSpan kRepeatInterval = TimeSpan.FromMilliseconds(30);
        // A page moves by this share of the visible amount.
        const float kPageShare = 0.9f;

        readonly Rect position;
        readonly float currentValue;
        readonly float size;
        readonly float start;
        readonly float end;
        readonly GUIStyle slider;
        readonly GUIStyle thumb;
        readonly bool horizontal;
        readonly int id;

        public SliderHandler(Rect position, float currentValue, float size, float start, float end, GUIStyle slider,
                             GUIStyle thumb, bool horizontal, int id)
        {
            this.position = position;
            this.currentValue = currentValue;
            this.size = size;
            this.start = start;
            this.end = end;
            this.slider = slider;
            this.thumb = thumb;
            this.horizontal = horizontal;
            this.id = id;
        }

        public float Handle()
        {
            if (slider == null || thumb == null)
                return currentValue;
            switch (EventTypeForControl())
            {
            case EventType.MousePress: return OnPointerDown();
            case EventType.MouseRelease: return OnPointerUp();
            case EventType.MouseDrag: return OnPointerDrag();
            case EventType.RepaintPass: return OnRepaint();
            default: return currentValue;
            }
        }

        static IGUIServices gui { get { return GUIServices.current; } }

        float OnPointerDown()
        {
            if (!position.Contains(CurrentEvent().mousePosition) || IsEmpty())
                return currentValue;

            gui.repeatTroughSide = 0;
            gui.hotControl = id;
            CurrentEvent().Use();

            if (ThumbHitRect().Contains(CurrentEvent().mousePosition))
            {
                StartDrag(ClampedValue());
                return currentValue;
            }

            gui.changed = true;

            if (SupportsPaging())
            {
                DragState().isDragging = false;
                gui.nextRepeatTime = WallClock.now + kFirstRepeatDelay;
                gui.repeatTroughSide = TroughSideOfPointer();
                return PageStepValue();
            }

            float value = PointerValue();
            StartDrag(value);
            return ClampValue(value);
        }

        float OnPointerDrag()
        {
            if (gui.hotControl != id)
                return currentValue;
            SliderDragState drag = DragState();
            if (!drag.isDragging)
                return currentValue;
            gui.changed = true;
            CurrentEvent().Use();
            float pointerDelta = PointerOffset() - drag.dragStartPointer;
            return ClampValue(drag.dragStartValue + pointerDelta / PixelsPerValue());
        }

        float OnPointerUp()
        {
            if (gui.hotControl == id)
            {
                CurrentEvent().Use();
                gui.hotControl = 0;
            }
            return currentValue;
        }

        float OnRepaint()
        {
            gui.Draw(slider, position, GUIContent.none, id);
            gui.Draw(thumb, ThumbRect(), GUIContent.none, id);

            Vector2 pointer = CurrentEvent().mousePosition;
            if (gui.hotControl != id || !position.Contains(pointer) || IsEmpty())
                return currentValue;

            if (ThumbRect().Contains(pointer))
            {
                // The thumb reached the pointer: the page repeat is over.
                if (gui.repeatTroughSide != 0)
                    gui.hotControl = 0;
                return currentValue;
            }

            gui.InternalRepaintEditorWindow();

            DateTime now = WallClock.now;
            if (now < gui.nextRepeatTime)
                return currentValue;
            if (TroughSideOfPointer() != gui.repeatTroughSide)
                return currentValue;

            gui.nextRepeatTime = now + kRepeatInterval;

            if (SupportsPaging())
            {
                DragState().isDragging = false;
                gui.changed = true;
                return PageStepValue();
            }
            return ClampedValue();
        }

        static Event CurrentEvent() { return Event.current; }

        EventType EventTypeForControl() { return CurrentEvent().GetTypeForControl(id); }

        bool IsEmpty() { return start == end; }

        bool SupportsPaging() { return size != 0f && gui.usePageScrollbars; }

        float MinValue() { return Mathf.Min(start, end); }
        float MaxValue() { return Mathf.Max(start, end) - size; }

        float ClampValue(float value) { return Mathf.Clamp(value, MinValue(), MaxValue()); }
        float ClampedValue() { return ClampValue(currentValue); }

        float PointerOffset()
        {
            Vector2 pointer = CurrentEvent().mousePosition;
            return horizontal ? pointer.x - position.x : pointer.y - position.y;
        }

        float ThumbSize()
        {
            if (horizontal)
            {
                float fixedWidth = gui.FixedWidth(thumb);
                return fixedWidth != 0f ? fixedWidth : gui.Padding(thumb).horizontal;
            }
            float fixedHeight = gui.FixedHeight(thumb);
            return fixedHeight != 0f ? fixedHeight : gui.Padding(thumb).vertical;
        }

        float PixelsPerValue()
        {
            RectOffset padding = gui.Padding(slider);
            float trackLength = horizontal ? position.width - padding.horizontal : position.height - padding.vertical;
            return (trackLength - ThumbSize()) / (end - start);
        }

        Rect ThumbRect() { return horizontal ? HorizontalThumbRect() : VerticalThumbRect(); }

        Rect HorizontalThumbRect()
        {
            RectOffset padding = gui.Padding(slider);
            float pixelsPerValue = PixelsPerValue();
            float thumbSize = ThumbSize();
            if (start < end)
                return new Rect((ClampedValue() - start) * pixelsPerValue + position.x + padding.left,
                                position.y + padding.top, size * pixelsPerValue + thumbSize,
                                position.height - padding.vertical);
            // Reversed: the thumb spans the track's full height.
            return new Rect((ClampedValue() + size - start) * pixelsPerValue + position.x + padding.left, position.y,
                            size * -pixelsPerValue + thumbSize, position.height);
        }

        Rect VerticalThumbRect()
        {
            RectOffset padding = gui.Padding(slider);
            float pixelsPerValue = PixelsPerValue();
            float thumbSize = ThumbSize();
            if (start < end)
                return new Rect(position.x + padding.left, (ClampedValue() - start) * pixelsPerValue + position.y + padding.top,
                                position.width - padding.horizontal, size * pixelsPerValue + thumbSize);
            return new Rect(position.x + padding.left,
                            (ClampedValue() + size - start) * pixelsPerValue + position.y + padding.top,
                            position.width - padding.horizontal, size * -pixelsPerValue + thumbSize);
        }

        // A thin thumb is hit as if it were kMinimumThumbHitSize wide, centred
        // on the drawn one.
        Rect ThumbHitRect()
        {
            Rect rect = ThumbRect();
            if (rect.width < kMinimumThumbHitSize)
            {
                rect.x -= (kMinimumThumbHitSize - rect.width) * 0.5f;
                rect.width = kMinimumThumbHitSize;
            }
            if (rect.height < kMinimumThumbHitSize)
            {
                rect.y -= (kMinimumThumbHitSize - rect.height) * 0.5f;
                rect.height = kMinimumThumbHitSize;
            }
            return rect;
        }

        // The value that puts the thumb's centre under the pointer.
        float PointerValue()
        {
            Rect thumbRect = ThumbRect();
            float thumbExtent = horizontal ? thumbRect.width : thumbRect.height;
            return (PointerOffset() - thumbExtent * 0.5f) / PixelsPerValue() + start - size * 0.5f;
        }

        int TroughSideOfPointer()
        {
            Rect thumbRect = ThumbRect();
            Vector2 pointer = CurrentEvent().mousePosition;
            float pointerAlong = horizontal ? pointer.x : pointer.y;
            float thumbStart = horizontal ? thumbRect.x : thumbRect.y;
            return pointerAlong > thumbStart ? 1 : -1;
        }

        float PageBoundary()
        {
            Rect thumbRect = ThumbRect();
            return horizontal ? thumbRect.xMax - position.x : thumbRect.yMax - position.y;
        }

        float PageStepValue()
        {
            float direction = end < start ? -1f : 1f;
            float value = PointerOffset() > PageBoundary()
                ? currentValue + size * direction * kPageShare
                : currentValue - size * direction * kPageShare;
            return ClampValue(value);
        }

        SliderDragState DragState()
        {
            return (SliderDragState)gui.GetStateObject(typeof(SliderDragState), id);
        }

        void StartDrag(float value)
        {
            SliderDragState drag = DragState();
            drag.dragStartPointer = PointerOffset();
            drag.dragStartValue = value;
            drag.isDragging = true;
        }
    }
}

// The text editor's operations that depend on where its style draws the
// text: the caret's and the select end's pixel positions, moves by visual
// rows and lines, selection with the pointer (snapping to words or
// paragraphs after a double click), the drop cursor of a dragged selection,
// and drawing the field so that the caret stays in view.
namespace VornaEngine
{
    public partial class TextEditor
    {
        // How far the vertical moves probe from the caret: a pixel above it,
        // or a line and a little below it; a row's end lies far to the right.
        const float kProbeUp = 1f;
        const float kProbeDownExtra = 5f;
        const float kRowEndProbe = 5000f;

        Vector2 PixelPositionOf(int index)
        {
            return GUIServices.current.GetCharacterPosition(style, position, content, index);
        }

        int IndexAt(Vector2 point)
        {
            return GUIServices.current.GetCharacterIndexAt(style, position, content, point);
        }

        float lineHeight { get { return GUIServices.current.LineHeight(style); } }

        public void UpdatePixelPositions()
        {
            caretPixelPos = PixelPositionOf(cursorIndex);
            selectPixelPos = PixelPositionOf(selectIndex);
        }

        int RowStartAt(int index)
        {
            Vector2 point = PixelPositionOf(index);
            point.x = 0f;
            return IndexAt(point);
        }

        int RowEndAt(int index)
        {
            Vector2 point = PixelPositionOf(index);
            point.x += kRowEndProbe;
            return IndexAt(point);
        }

        public void CaretUp()
        {
            SetBoth(maxIndex);
            UpdatePixelPositions();
            caretPixelPos.y -= kProbeUp;
            SetBoth(IndexAt(caretPixelPos));
            if (cursorIndex <= 0)
                ClearDropIndex();
        }

        public void CaretDown()
        {
            SetBoth(minIndex);
            UpdatePixelPositions();
            caretPixelPos.y += lineHeight + kProbeDownExtra;
            SetBoth(IndexAt(caretPixelPos));
            if (cursorIndex == text.Length)
                ClearDropIndex();
        }

        public void ExtendUp()
        {
            UpdatePixelPositions();
            caretPixelPos.y -= kProbeUp;
            cursorIndex = IndexAt(caretPixelPos);
        }

        public void ExtendDown()
        {
            UpdatePixelPositions();
            caretPixelPos.y += lineHeight + kProbeDownExtra;
            cursorIndex = IndexAt(caretPixelPos);
        }

        public void CaretRowHome() { SetBoth(RowStartAt(minIndex)); }
        public void CaretRowEnd() { SetBoth(RowEndAt(maxIndex)); }

        public void ExtendRowHome()
        {
            ClearDropIndex();
            cursorIndex = RowStartAt(cursorIndex);
        }

        public void ExtendRowEnd()
        {
            ClearDropIndex();
            cursorIndex = RowEndAt(cursorIndex);
        }

        // Grow the selection to the start of the row of its first end; the
        // caret ends up there and the select end on the selection's far end.
        public void GrowRowHome()
        {
            ClearDropIndex();
            if (cursorIndex < selectIndex)
            {
                cursorIndex = RowStartAt(cursorIndex);
            }
            else
            {
                int cursor = cursorIndex;
                cursorIndex = RowStartAt(selectIndex);
                selectIndex = cursor;
            }
        }

        public void GrowRowEnd()
        {
            ClearDropIndex();
            if (cursorIndex > selectIndex)
            {
                cursorIndex = RowEndAt(cursorIndex);
            }
            else
            {
                int cursor = cursorIndex;
                cursorIndex = RowEndAt(selectIndex);
                selectIndex = cursor;
            }
        }

        // --- The pointer ---

        public void PlaceCaretAt(Vector2 point)
        {
            selectIndex = IndexAt(point + scrollOffset);
            Event current = Event.current;
            if (current == null || !current.shiftDown)
                cursorIndex = selectIndex;
            CheckKeyboardFocus();
        }

        public void PlaceDropIndexAt(Vector2 point)
        {
            dropIndex = IndexAt(point + scrollOffset);
            CheckKeyboardFocus();
        }

        public bool PointInRange(Vector2 point)
        {
            int index = IndexAt(point + scrollOffset);
            return index > minIndex && index < maxIndex;
        }

        public void SetDragSelectsWords(bool selectsWords)
        {
            dragSelectsWords = selectsWords;
            dragStartIndex = cursorIndex;
        }

        public void SetDragSnapMode(byte snapMode)
        {
            dragSnapMode = snapMode;
        }

        public void ExtendToPoint(Vector2 point)
        {
            int hit = IndexAt(point + scrollOffset);
            if (!dragSelectsWords)
            {
                cursorIndex = hit;
                return;
            }
            int length = text.Length;
            if (dragSnapMode == 0)
            {
                // Nothing to snap to: an empty text keeps both ends at 0.
                if (length == 0)
                {
                    SetBoth(0);
                    return;
                }
                if (hit < dragStartIndex)
                {
                    cursorIndex = ClassRunEnd(hit, -1);
                    selectIndex = ClassRunEnd(dragStartIndex, +1);
                }
                else
                {
                    if (hit >= length)
                        hit = length - 1;
                    cursorIndex = ClassRunEnd(hit, +1);
                    selectIndex = ClassRunEnd(dragStartIndex - 1, -1);
                }
                return;
            }
            // Paragraphs. Every line-feed search starts inside the text: one
            // that would start before it finds none, one past its end
            // searches from its last character.
            if (hit < dragStartIndex)
            {
                cursorIndex = hit < 2 ? 0 : LastLineFeedAtOrBefore(hit - 2) + 1;
                selectIndex = LastLineFeedAtOrBefore(dragStartIndex);
            }
            else
            {
                if (hit < length)
                {
                    int lineFeed = FirstLineFeedAtOrAfter(hit + 1);
                    cursorIndex = lineFeed < 0 ? length : lineFeed + 1;
                }
                else
                {
                    cursorIndex = length;
                }
                selectIndex = LastLineFeedAtOrBefore(dragStartIndex - 2) + 1;
            }
        }

        // --- Drawing ---

        public void DrawWithCaret(string shownText)
        {
            IGUIServices gui = GUIServices.current;
            string savedText = content.text;
            int caret = cursorIndex;
            string composition = Input.compositionString;
            bool composing = !string.IsNullOrEmpty(composition);
            string shown = shownText ?? string.Empty;

            if (composing)
            {
                int before = Clamp(cursorIndex, shown.Length);
                int after = Clamp(selectIndex, shown.Length);
                content.text = shown.Substring(0, before) + composition + shown.Substring(after);
                caret += composition.Length;
            }
            else
            {
                content.text = shownText;
            }

            caretPixelPos = gui.GetCharacterPosition(style, new Rect(0f, 0f, position.width, position.height), content,
                                                     caret);
            RectOffset padding = gui.Padding(style);
            int padLeft = padding.left, padTop = padding.top, padBottom = padding.bottom;
            Rect inner = padding.Remove(position);
            Vector2 size = new Vector2(gui.CalcSize(style, content).x, gui.CalcHeight(style, content, position.width));
            float rowHeight = gui.LineHeight(style);

            if (size.x < position.width)
            {
                scrollOffset.x = 0f;
            }
            else
            {
                if (scrollOffset.x + inner.width < caretPixelPos.x + 1f)
                    scrollOffset.x = caretPixelPos.x - inner.width;
                if (caretPixelPos.x < scrollOffset.x + padLeft)
                    scrollOffset.x = caretPixelPos.x - padLeft;
            }

            if (size.y < inner.height)
            {
                scrollOffset.y = 0f;
            }
            else
            {
                if (scrollOffset.y + inner.height + padTop < caretPixelPos.y + rowHeight)
                    scrollOffset.y = caretPixelPos.y - inner.height - padTop + rowHeight;
                if (caretPixelPos.y < scrollOffset.y + padTop)
                    scrollOffset.y = caretPixelPos.y - padTop;
            }
            // Lines deleted below the view pull it back; it never scrolls
            // above the text's top.
            if (scrollOffset.y > 0f && size.y - scrollOffset.y < inner.height)
                scrollOffset.y = size.y - inner.height - padTop - padBottom;
            if (scrollOffset.y < 0f)
                scrollOffset.y = 0f;

            Vector2 savedContentOffset = gui.GetContentOffset(style);
            gui.SetContentOffset(style, savedContentOffset - scrollOffset);
            gui.SetClipOffset(style, scrollOffset);

            Input.compositionCursorPos = caretPixelPos + new Vector2(position.x, position.y + rowHeight) - scrollOffset;

            if (composing)
                gui.DrawWithTextSelection(style, position, content, controlId, cursorIndex,
                                          cursorIndex + composition.Length, true);
            else
                gui.DrawWithTextSelection(style, position, content, controlId, cursorIndex, selectIndex, false);
            if (dropIndex != -1)
                gui.DrawCursor(style, position, content, controlId, dropIndex);

            gui.SetContentOffset(style, savedContentOffset);
            gui.SetClipOffset(style, Vector2.zero);
            content.text = savedText;
        }
    }
}

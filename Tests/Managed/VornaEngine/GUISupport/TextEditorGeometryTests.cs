// The text editor over its style's geometry, on the recording GUI's
// monospace style (8 px a character, 16 px a line): vertical and row moves,
// selection with the pointer and its word and paragraph snapping, and
// drawing with the caret kept in view.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;
using Op = VornaEngine.TextEditor.TextEditOp;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class TextEditorGeometryTests : RecordingGUIFixture
    {
        const int kControl = 4;
        // Rows of ten: "0123456789", "abcdefghij", the line feed at 20, "xyz".
        const string kRows = "0123456789abcdefghij\nxyz";
        public TextEditorGeometryTests() : base(kControl) {}

        [TearDown]
        public void ClearComposition()
        {
            Host.SetCompositionString("");
        }

        TextEditor Editor(string text, int cursor, int select, float width)
        {
            TextEditor editor = new TextEditor();
            editor.style = new GUIStyle();
            editor.style.name = "field";
            editor.content.text = text;
            editor.position = new Rect(0f, 0f, width, 64f);
            editor.controlId = kControl;
            editor.hasFocus = true;
            editor.multiline = true;
            editor.cursorIndex = cursor;
            editor.selectIndex = select;
            return editor;
        }

        static string Indices(TextEditor editor)
        {
            return editor.cursorIndex + " " + editor.selectIndex;
        }

        // --- Rows and lines ---

        // (caret, select end, operation) -> (caret, select end)
        [TestCase(15, 15, Op.CaretUp, Result = "5 5", Description = "a pixel above the caret")]
        [TestCase(3, 3, Op.CaretUp, Result = "3 3", Description = "the first row stays")]
        [TestCase(12, 15, Op.CaretUp, Result = "5 5", Description = "from the larger index")]
        [TestCase(5, 5, Op.CaretDown, Result = "15 15", Description = "a line and five pixels below")]
        [TestCase(15, 15, Op.CaretDown, Result = "24 24", Description = "onto the short last row")]
        [TestCase(12, 5, Op.CaretDown, Result = "15 15", Description = "from the smaller index")]
        [TestCase(15, 2, Op.ExtendUp, Result = "5 2")]
        [TestCase(5, 2, Op.ExtendDown, Result = "15 2")]
        [TestCase(15, 17, Op.CaretRowHome, Result = "10 10")]
        [TestCase(12, 15, Op.CaretRowEnd, Result = "20 20")]
        [TestCase(15, 17, Op.ExtendRowHome, Result = "10 17")]
        [TestCase(15, 12, Op.ExtendRowEnd, Result = "20 12")]
        [TestCase(12, 15, Op.GrowRowHome, Result = "10 15")]
        [TestCase(15, 12, Op.GrowRowHome, Result = "10 15", Description = "from the select end; the caret's end stays")]
        [TestCase(15, 12, Op.GrowRowEnd, Result = "20 12")]
        [TestCase(12, 15, Op.GrowRowEnd, Result = "20 12", Description = "from the select end; the caret's end stays")]
        [TestCase(22, 22, Op.CaretRowHome, Result = "21 21", Description = "after the line feed")]
        [TestCase(22, 22, Op.CaretRowEnd, Result = "24 24")]
        public string RowAndLineMoves(int cursor, int select, Op operation)
        {
            TextEditor editor = Editor(kRows, cursor, select, 80f);
            editor.ExecuteOp(operation);
            return Indices(editor);
        }

        [Test]
        public void TheVerticalProbesAreOnePixelUpAndALineAndFivePixelsDown()
        {
            TextEditor editor = Editor(kRows, 15, 15, 80f);
            editor.ExecuteOp(Op.CaretUp);
            Assert.AreEqual(new Vector2(40f, 15f), editor.caretPixelPos, "the probe point is left behind");
            List<string> probes = m_GUI.CallsNamed("GetCharacterIndexAt");
            Assert.AreEqual("GetCharacterIndexAt(field, [0 0 80 64], '" + kRows + "', <40 15>)", probes[probes.Count - 1]);

            editor = Editor(kRows, 5, 5, 80f);
            editor.ExecuteOp(Op.CaretDown);
            Assert.AreEqual(new Vector2(40f, 21f), editor.caretPixelPos);

            editor = Editor(kRows, 15, 15, 80f);
            editor.ExecuteOp(Op.CaretRowEnd);
            probes = m_GUI.CallsNamed("GetCharacterIndexAt");
            Assert.AreEqual("GetCharacterIndexAt(field, [0 0 80 64], '" + kRows + "', <5040 16>)", probes[probes.Count - 1]);
        }

        [Test]
        public void UpdatePixelPositionsPlacesBothEnds()
        {
            TextEditor editor = Editor(kRows, 15, 22, 80f);
            editor.UpdatePixelPositions();
            Assert.AreEqual(new Vector2(40f, 16f), editor.caretPixelPos);
            Assert.AreEqual(new Vector2(8f, 32f), editor.selectPixelPos);
        }

        [TestCase(10, Op.CaretUp, Result = -1, Description = "up lands on 0")]
        [TestCase(15, Op.CaretUp, Result = 7)]
        [TestCase(15, Op.CaretDown, Result = -1, Description = "down lands on the length")]
        [TestCase(5, Op.CaretDown, Result = 7)]
        public int TheVerticalMovesClearTheDropIndexOnlyAtTheTextsEnds(int caret, Op operation)
        {
            TextEditor editor = Editor(kRows, caret, caret, 80f);
            editor.dropIndex = 7;
            editor.ExecuteOp(operation);
            return editor.dropIndex;
        }

        [Test]
        public void OnAnEmptyTextTheGeometricMovesStayAtZero()
        {
            foreach (Op operation in new[] { Op.CaretUp, Op.CaretDown, Op.ExtendUp, Op.ExtendDown, Op.CaretRowHome,
                                             Op.CaretRowEnd, Op.GrowRowHome, Op.GrowRowEnd, Op.ExtendRowHome,
                                             Op.ExtendRowEnd })
            {
                TextEditor editor = Editor("", 0, 0, 80f);
                Assert.IsFalse(editor.ExecuteOp(operation));
                Assert.AreEqual("0 0", Indices(editor), operation.ToString());
                Assert.AreEqual("", editor.content.text);
            }
        }

        // --- The pointer ---

        [Test]
        public void PlaceCaretAtKeepsTheSelectEndWhileShiftIsHeld()
        {
            TextEditor editor = Editor(kRows, 3, 3, 80f);
            Event press = new Event();
            press.type = EventType.MousePress;
            Event.current = press;
            editor.PlaceCaretAt(new Vector2(44f, 20f));
            Assert.AreEqual("16 16", Indices(editor));

            press.shiftDown = true;
            editor.cursorIndex = editor.selectIndex = 3;
            editor.PlaceCaretAt(new Vector2(44f, 20f));
            Assert.AreEqual("3 16", Indices(editor));

            press.shiftDown = false;
            editor.scrollOffset = new Vector2(8f, 16f);
            editor.PlaceCaretAt(new Vector2(36f, 4f));
            Assert.AreEqual("16 16", Indices(editor), "the point is in the scrolled text");
        }

        [Test]
        public void PlaceDropIndexAtAndPointInRange()
        {
            TextEditor editor = Editor(kRows, 5, 15, 80f);
            editor.PlaceDropIndexAt(new Vector2(44f, 20f));
            Assert.AreEqual(16, editor.dropIndex);
            Assert.AreEqual("5 15", Indices(editor));

            // Strictly between the ends.
            var cases = new[]
            {
                new { x = 36f, y = 0f, inside = false }, new { x = 44f, y = 0f, inside = true },
                new { x = 0f, y = 16f, inside = true }, new { x = 28f, y = 16f, inside = true },
                new { x = 36f, y = 16f, inside = false }, new { x = 60f, y = 16f, inside = false },
            };
            foreach (var c in cases)
                Assert.AreEqual(c.inside, editor.PointInRange(new Vector2(c.x, c.y)), c.x + " " + c.y);
        }

        [Test]
        public void ExtendToPointWithoutSnappingMovesOnlyTheCaret()
        {
            TextEditor editor = Editor(kRows, 3, 3, 80f);
            editor.SetDragSelectsWords(false);
            editor.ExtendToPoint(new Vector2(44f, 20f));
            Assert.AreEqual("16 3", Indices(editor));
        }

        // "alpha beta gamma" on one row; the drag starts at 7 (inside "beta").
        [TestCase(13, Result = "16 6", Description = "right: to the end of the hit's run, from the start's run")]
        [TestCase(2, Result = "0 10", Description = "left: to the start of the hit's run, from the end of the start's")]
        [TestCase(1000, Result = "16 6", Description = "past the end: the last character's run")]
        [TestCase(7, Result = "10 6", Description = "on the start")]
        public string ExtendToPointSnapsToWords(int column)
        {
            TextEditor editor = Editor("alpha beta gamma", 7, 7, 200f);
            editor.SetDragSelectsWords(true);
            editor.SetDragSnapMode(0);
            Assert.AreEqual(7, editor.dragStartIndex);
            editor.ExtendToPoint(new Vector2(column * 8f, 0f));
            return Indices(editor);
        }

        [Test]
        public void ExtendToPointOnAnEmptyTextLeavesBothIndicesAtZero()
        {
            TextEditor editor = Editor("", 0, 0, 200f);
            editor.SetDragSelectsWords(true);
            editor.SetDragSnapMode(0);
            editor.ExtendToPoint(new Vector2(30f, 0f));
            Assert.AreEqual("0 0", Indices(editor));
            Assert.AreEqual("", editor.rangeText);
        }

        // "ab\ncd\nef": rows at y 0, 16 and 32; (drag start, hit) -> indices.
        [TestCase(4, 0, 8, Result = "0 2", Description = "h = 1 gives 0")]
        [TestCase(4, 1, 0, Result = "0 2", Description = "back into the first paragraph")]
        [TestCase(4, 2, 0, Result = "8 3", Description = "forward into the last paragraph: its end")]
        [TestCase(4, 1, 8, Result = "6 3", Description = "forward within the start's paragraph: past its line feed")]
        [TestCase(8, 2, 16, Result = "8 6", Description = "the start at the length, dragging on to the end")]
        [TestCase(8, 0, 8, Result = "0 5", Description = "the start at the length, dragging back")]
        [TestCase(1, 2, 0, Result = "8 0", Description = "the start below 2")]
        [TestCase(0, 0, 0, Result = "3 0", Description = "the start at 0")]
        public string ExtendToPointSnapsToParagraphs(int dragStart, int row, float x)
        {
            TextEditor editor = Editor("ab\ncd\nef", dragStart, dragStart, 200f);
            editor.SetDragSelectsWords(true);
            editor.SetDragSnapMode(1);
            editor.ExtendToPoint(new Vector2(x, row * 16f));
            return Indices(editor);
        }

        // --- Drawing ---

        [Test]
        public void AFittingTextKeepsTheScrollAtZeroAndDrawsInOrder()
        {
            TextEditor editor = Editor("abc", 3, 1, 80f);
            editor.position = new Rect(10f, 20f, 80f, 32f);
            editor.dropIndex = 2;
            editor.scrollOffset = new Vector2(12f, 7f);
            editor.DrawWithCaret("abc");
            Assert.AreEqual(Vector2.zero, editor.scrollOffset);
            Assert.AreEqual(new Vector2(24f, 0f), editor.caretPixelPos);
            CollectionAssert.AreEqual(new[]
            {
                "SetContentOffset(field, <0 0>)",
                "SetClipOffset(field, <0 0>)",
                "DrawWithTextSelection(field, [10 20 80 32], 'abc', 4, 3, 1, false)",
                "DrawCursor(field, [10 20 80 32], 'abc', 4, 2)",
                "SetContentOffset(field, <0 0>)",
                "SetClipOffset(field, <0 0>)",
            }, m_GUI.CallsNamed("SetContentOffset", "SetClipOffset", "Draw", "DrawWithTextSelection", "DrawCursor"));
            Vector2 cursor;
            Host.GetCompositionCursorPos(out cursor);
            Assert.AreEqual(new Vector2(34f, 36f), cursor, "the caret below its line, in screen space");
        }

        [Test]
        public void TheCaretIsMeasuredInTheFieldsOwnRectangle()
        {
            TextEditor editor = Editor("abc", 2, 2, 80f);
            editor.position = new Rect(10f, 20f, 80f, 32f);
            editor.DrawWithCaret("abc");
            CollectionAssert.Contains(m_GUI.calls, "GetCharacterPosition(field, [0 0 80 32], 'abc', 2)");
            CollectionAssert.Contains(m_GUI.calls, "CalcHeight(field, 'abc', 80)");
        }

        [Test]
        public void TheHorizontalScrollFollowsTheCaretAcrossThePaddedArea()
        {
            m_GUI.wrapRows = false;
            TextEditor editor = Editor("abcdefghij", 8, 8, 40f);
            editor.position = new Rect(0f, 0f, 40f, 16f);
            m_GUI.SetPadding(editor.style, 4, 4, 0, 0);

            editor.DrawWithCaret("abcdefghij");
            Assert.AreEqual(32f, editor.scrollOffset.x, "past the right edge: the caret on the edge");
            Assert.AreEqual(0f, editor.scrollOffset.y);
            Assert.AreEqual(32f, editor.caretPixelPos.x - editor.scrollOffset.x);

            editor.cursorIndex = editor.selectIndex = 1;
            editor.DrawWithCaret("abcdefghij");
            Assert.AreEqual(4f, editor.scrollOffset.x, "left of the padding: back onto it");

            editor.cursorIndex = editor.selectIndex = 3;
            editor.DrawWithCaret("abcdefghij");
            Assert.AreEqual(4f, editor.scrollOffset.x, "in view: no scroll");
        }

        [Test]
        public void TheVerticalScrollSnapsBackAfterLinesAreDeletedAndNeverGoesBelowZero()
        {
            const string sixLines = "l0\nl1\nl2\nl3\nl4\nl5";
            TextEditor editor = Editor(sixLines, sixLines.Length, sixLines.Length, 80f);
            editor.position = new Rect(0f, 0f, 80f, 32f);
            editor.DrawWithCaret(sixLines);
            Assert.AreEqual(64f, editor.scrollOffset.y, "the last line at the bottom");

            editor.content.text = "l0\nl1";
            editor.cursorIndex = editor.selectIndex = 5;
            editor.DrawWithCaret("l0\nl1");
            Assert.AreEqual(0f, editor.scrollOffset.y, "snapped back");

            // In a taller padded field the snap would land above the text's
            // top: two lines (32 px) fill the padded height but not the field.
            m_GUI.SetPadding(editor.style, 0, 0, 4, 4);
            editor.position = new Rect(0f, 0f, 80f, 40f);
            editor.content.text = sixLines;
            editor.cursorIndex = editor.selectIndex = sixLines.Length;
            editor.DrawWithCaret(sixLines);
            Assert.AreEqual(80f - 32f - 4f + 16f, editor.scrollOffset.y);
            editor.content.text = "l0\nl1";
            editor.cursorIndex = editor.selectIndex = 5;
            editor.DrawWithCaret("l0\nl1");
            Assert.AreEqual(0f, editor.scrollOffset.y, "clamped at 0");
        }

        [Test]
        public void ACompositionStringShowsAtTheCaretInPlaceOfTheSelection()
        {
            TextEditor editor = Editor("abcdef", 2, 4, 80f);
            editor.position = new Rect(10f, 20f, 80f, 32f);
            Host.SetCompositionString("ka");
            editor.DrawWithCaret("abcdef");
            Assert.AreEqual("abcdef", editor.content.text, "only the drawing shows it");
            CollectionAssert.AreEqual(new[] { "DrawWithTextSelection(field, [10 20 80 32], 'abkaef', 4, 2, 4, true)" },
                                      m_GUI.CallsNamed("DrawWithTextSelection"));
            Assert.AreEqual(new Vector2(32f, 0f), editor.caretPixelPos, "after the composed text");
            Vector2 cursor;
            Host.GetCompositionCursorPos(out cursor);
            Assert.AreEqual(new Vector2(42f, 36f), cursor);
        }

        [Test]
        public void DrawingRestoresTheStylesOffsetsAndTheContent()
        {
            m_GUI.wrapRows = false;
            TextEditor editor = Editor("abcdefghij", 8, 8, 40f);
            editor.position = new Rect(0f, 0f, 40f, 16f);
            m_GUI.SetPadding(editor.style, 4, 4, 0, 0);
            m_GUI.SetContentOffsetDirectly(editor.style, new Vector2(3f, 5f));
            editor.content.text = "held";
            editor.DrawWithCaret("abcdefghij");
            CollectionAssert.AreEqual(new[]
            {
                "SetContentOffset(field, <-29 5>)",
                "SetClipOffset(field, <32 0>)",
                "SetContentOffset(field, <3 5>)",
                "SetClipOffset(field, <0 0>)",
            }, m_GUI.CallsNamed("SetContentOffset", "SetClipOffset"));
            Assert.AreEqual(new Vector2(3f, 5f), m_GUI.GetContentOffset(editor.style));
            Assert.AreEqual(Vector2.zero, m_GUI.ClipOffsetOf(editor.style));
            Assert.AreEqual("held", editor.content.text);
            CollectionAssert.AreEqual(
                new[] { "DrawWithTextSelection(field, [0 0 40 16], 'abcdefghij', 4, 8, 8, false)" },
                m_GUI.CallsNamed("DrawWithTextSelection"));
        }
    }
}

// The text editor's buffer: every key-driven movement, selection and edit
// over fixed texts, character classes against the Unicode tables, focus,
// the clipboard and the operations without an action.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;
using Op = VornaEngine.TextEditor.TextEditOp;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class TextEditorTests : RecordingGUIFixture
    {
        const int kControl = 7;
        public TextEditorTests() : base(kControl) {}

        // An editor that already holds the keyboard focus, so that the focus
        // check clamps and does nothing else.
        static TextEditor Editor(string text, int cursor, int select)
        {
            TextEditor editor = new TextEditor();
            editor.content.text = text;
            editor.controlId = kControl;
            editor.hasFocus = true;
            editor.multiline = true;
            editor.cursorIndex = cursor;
            editor.selectIndex = select;
            return editor;
        }

        static string State(TextEditor editor, bool result)
        {
            return editor.cursorIndex + " " + editor.selectIndex + " '" + editor.content.text + "' " +
                   (result ? "true" : "false");
        }

        // (text, caret, select end, operation) -> "caret select 'text' result";
        // the clipboard holds "XY".
        [TestCase("", 0, 0, Op.CaretLeft, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.CaretRight, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.CaretLineHome, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.CaretLineEnd, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.CaretTextHome, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.CaretTextEnd, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.CaretPrevWordStart, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.CaretNextWordEnd, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.CaretNextParagraph, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.CaretPrevParagraph, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.CaretNextBoundary, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.CaretPrevBoundary, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.ExtendLeft, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.ExtendRight, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.ExtendTextHome, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.ExtendTextEnd, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.ExtendPrevWordStart, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.ExtendNextWordEnd, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.ExtendPrevBoundary, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.ExtendNextBoundary, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.ExtendPrevParagraph, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.ExtendNextParagraph, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.EraseForward, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.EraseBackward, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.EraseToPrevBoundary, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.EraseToNextBoundary, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.EraseToLineHome, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.CutRange, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.CopyRange, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.SelectWhole, Result = "0 0 '' false")]
        [TestCase("", 0, 0, Op.CollapseRange, Result = "0 0 '' false")]
        // Single steps; a selection collapses to its near end.
        [TestCase("abc", 2, 2, Op.CaretLeft, Result = "1 1 'abc' false")]
        [TestCase("abc", 0, 0, Op.CaretLeft, Result = "0 0 'abc' false")]
        [TestCase("abc", 3, 1, Op.CaretLeft, Result = "1 1 'abc' false")]
        [TestCase("abc", 1, 1, Op.CaretRight, Result = "2 2 'abc' false")]
        [TestCase("abc", 3, 3, Op.CaretRight, Result = "3 3 'abc' false", Description = "the focus check clamps")]
        [TestCase("abc", 1, 3, Op.CaretRight, Result = "3 3 'abc' false")]
        // Lines and the text's ends.
        [TestCase("ab\ncd", 4, 4, Op.CaretLineHome, Result = "3 3 'ab\ncd' false")]
        [TestCase("ab\ncd", 1, 1, Op.CaretLineHome, Result = "0 0 'ab\ncd' false")]
        [TestCase("ab\ncd", 5, 4, Op.CaretLineHome, Result = "3 3 'ab\ncd' false")]
        [TestCase("ab\ncd", 0, 0, Op.CaretLineEnd, Result = "2 2 'ab\ncd' false")]
        [TestCase("ab\ncd", 2, 2, Op.CaretLineEnd, Result = "2 2 'ab\ncd' false")]
        [TestCase("ab\ncd", 3, 3, Op.CaretLineEnd, Result = "5 5 'ab\ncd' false")]
        [TestCase("abc", 2, 2, Op.CaretTextHome, Result = "0 0 'abc' false")]
        [TestCase("abc", 1, 1, Op.CaretTextEnd, Result = "3 3 'abc' false")]
        // Boundaries: a run of one class and the spaces after it; one past a
        // tab or a line feed; another white space holds the caret.
        [TestCase("ab  cd", 0, 0, Op.CaretNextBoundary, Result = "4 4 'ab  cd' false")]
        [TestCase("ab  cd", 2, 2, Op.CaretNextBoundary, Result = "4 4 'ab  cd' false")]
        [TestCase("ab  cd", 4, 4, Op.CaretNextBoundary, Result = "6 6 'ab  cd' false")]
        [TestCase("ab,,cd", 0, 0, Op.CaretNextBoundary, Result = "2 2 'ab,,cd' false")]
        [TestCase("ab,,cd", 2, 2, Op.CaretNextBoundary, Result = "4 4 'ab,,cd' false")]
        [TestCase("a\tb", 1, 1, Op.CaretNextBoundary, Result = "2 2 'a\tb' false")]
        [TestCase("a\nb", 1, 1, Op.CaretNextBoundary, Result = "2 2 'a\nb' false")]
        [TestCase("a\u00a0b", 1, 1, Op.CaretNextBoundary, Result = "1 1 'a\u00a0b' false")]
        [TestCase("abcd", 1, 3, Op.CaretNextBoundary, Result = "3 3 'abcd' false")]
        [TestCase("ab  cd", 6, 6, Op.CaretPrevBoundary, Result = "4 4 'ab  cd' false")]
        [TestCase("ab  cd", 4, 4, Op.CaretPrevBoundary, Result = "0 0 'ab  cd' false")]
        [TestCase("ab,,cd", 4, 4, Op.CaretPrevBoundary, Result = "2 2 'ab,,cd' false")]
        [TestCase("abcd", 3, 1, Op.CaretPrevBoundary, Result = "1 1 'abcd' false")]
        // Words: the apostrophe is a word character, so are letters and digits
        // of any script.
        [TestCase("don't stop", 0, 0, Op.CaretNextWordEnd, Result = "5 5 'don't stop' false")]
        [TestCase("don't stop", 5, 5, Op.CaretNextWordEnd, Result = "10 10 'don't stop' false")]
        [TestCase("x1 2y", 0, 0, Op.CaretNextWordEnd, Result = "2 2 'x1 2y' false")]
        [TestCase("\u00e9t\u00e9 d\u00e9j\u00e0", 0, 0, Op.CaretNextWordEnd, Result = "3 3 '\u00e9t\u00e9 d\u00e9j\u00e0' false")]
        [TestCase("one two three", 1, 5, Op.CaretNextWordEnd, Result = "7 7 'one two three' false")]
        [TestCase("don't stop", 10, 10, Op.CaretPrevWordStart, Result = "6 6 'don't stop' false")]
        [TestCase("don't stop", 6, 6, Op.CaretPrevWordStart, Result = "0 0 'don't stop' false")]
        [TestCase(",a", 1, 1, Op.CaretPrevWordStart, Result = "1 1 ',a' false", Description = "a non-word first character")]
        [TestCase("one two", 6, 2, Op.CaretPrevWordStart, Result = "0 0 'one two' false")]
        // Paragraphs.
        [TestCase("ab\ncd\nef", 0, 0, Op.CaretNextParagraph, Result = "2 2 'ab\ncd\nef' false")]
        [TestCase("ab\ncd\nef", 2, 2, Op.CaretNextParagraph, Result = "5 5 'ab\ncd\nef' false")]
        [TestCase("ab\ncd\nef", 6, 6, Op.CaretNextParagraph, Result = "8 8 'ab\ncd\nef' false")]
        [TestCase("ab\ncd\nef", 8, 3, Op.CaretNextParagraph, Result = "8 3 'ab\ncd\nef' false",
                  Description = "at the end the select end stays")]
        [TestCase("ab\ncd\nef", 7, 7, Op.CaretPrevParagraph, Result = "6 6 'ab\ncd\nef' false")]
        [TestCase("ab\ncd\nef", 6, 6, Op.CaretPrevParagraph, Result = "3 3 'ab\ncd\nef' false")]
        [TestCase("ab\ncd\nef", 3, 3, Op.CaretPrevParagraph, Result = "0 0 'ab\ncd\nef' false")]
        [TestCase("ab\ncd\nef", 1, 1, Op.CaretPrevParagraph, Result = "0 0 'ab\ncd\nef' false")]
        // Extending the selection.
        [TestCase("abc", 2, 2, Op.ExtendLeft, Result = "1 2 'abc' false")]
        [TestCase("abc", 0, 0, Op.ExtendLeft, Result = "0 0 'abc' false")]
        [TestCase("abc", 2, 2, Op.ExtendRight, Result = "3 2 'abc' false")]
        [TestCase("abc", 3, 3, Op.ExtendRight, Result = "3 3 'abc' false")]
        [TestCase("abc", 1, 2, Op.ExtendTextHome, Result = "0 2 'abc' false")]
        [TestCase("abc", 1, 2, Op.ExtendTextEnd, Result = "3 2 'abc' false")]
        [TestCase("one two", 6, 6, Op.ExtendPrevWordStart, Result = "4 6 'one two' false")]
        [TestCase("one two", 6, 5, Op.ExtendPrevWordStart, Result = "5 5 'one two' false",
                  Description = "does not cross the select end")]
        [TestCase("one two", 0, 0, Op.ExtendNextWordEnd, Result = "3 0 'one two' false")]
        [TestCase("one two", 1, 2, Op.ExtendNextWordEnd, Result = "2 2 'one two' false",
                  Description = "does not cross the select end")]
        [TestCase("ab  cd", 6, 6, Op.ExtendPrevBoundary, Result = "4 6 'ab  cd' false")]
        [TestCase("ab  cd", 0, 0, Op.ExtendNextBoundary, Result = "4 0 'ab  cd' false")]
        [TestCase("ab\ncd", 1, 3, Op.ExtendPrevParagraph, Result = "0 0 'ab\ncd' false", Description = "collapses at 1")]
        [TestCase("ab\ncd", 5, 5, Op.ExtendPrevParagraph, Result = "3 5 'ab\ncd' false")]
        [TestCase("ab\ncd", 5, 4, Op.ExtendPrevParagraph, Result = "4 4 'ab\ncd' false")]
        [TestCase("ab\ncd", 0, 0, Op.ExtendNextParagraph, Result = "2 0 'ab\ncd' false")]
        [TestCase("ab\ncd", 3, 3, Op.ExtendNextParagraph, Result = "5 3 'ab\ncd' false")]
        [TestCase("ab\ncd", 0, 1, Op.ExtendNextParagraph, Result = "1 1 'ab\ncd' false")]
        [TestCase("ab\ncd", 5, 5, Op.ExtendNextParagraph, Result = "5 5 'ab\ncd' false")]
        // Erasing.
        [TestCase("abc", 1, 1, Op.EraseForward, Result = "1 1 'ac' true")]
        [TestCase("abc", 3, 3, Op.EraseForward, Result = "3 3 'abc' false")]
        [TestCase("abc", 0, 2, Op.EraseForward, Result = "0 0 'c' true")]
        [TestCase("abc", 1, 1, Op.EraseBackward, Result = "0 0 'bc' true")]
        [TestCase("abc", 0, 0, Op.EraseBackward, Result = "0 0 'abc' false")]
        [TestCase("abc", 3, 1, Op.EraseBackward, Result = "1 1 'a' true")]
        [TestCase("ab  cd", 6, 6, Op.EraseToPrevBoundary, Result = "4 4 'ab  ' true")]
        [TestCase("ab  cd", 4, 4, Op.EraseToPrevBoundary, Result = "0 0 'cd' true")]
        [TestCase("ab  cd", 0, 0, Op.EraseToPrevBoundary, Result = "0 0 'ab  cd' false")]
        [TestCase("ab  cd", 0, 0, Op.EraseToNextBoundary, Result = "0 0 'cd' true")]
        [TestCase("ab  cd", 2, 2, Op.EraseToNextBoundary, Result = "2 2 'abcd' true")]
        [TestCase("ab  cd", 6, 6, Op.EraseToNextBoundary, Result = "6 6 'ab  cd' false")]
        [TestCase("ab\ncd", 5, 5, Op.EraseToLineHome, Result = "3 3 'ab\n' true")]
        [TestCase("ab\ncd", 3, 3, Op.EraseToLineHome, Result = "3 3 'ab\ncd' false")]
        [TestCase("ab\ncd", 2, 2, Op.EraseToLineHome, Result = "0 0 '\ncd' true")]
        [TestCase("ab\ncd", 1, 4, Op.EraseToLineHome, Result = "1 1 'ad' true")]
        // The clipboard, and the whole text.
        [TestCase("abcd", 1, 3, Op.CutRange, Result = "1 1 'ad' true")]
        [TestCase("abcd", 1, 3, Op.CopyRange, Result = "1 3 'abcd' false")]
        [TestCase("abcd", 1, 3, Op.PasteText, Result = "3 3 'aXYd' true")]
        [TestCase("abcd", 4, 4, Op.PasteText, Result = "6 6 'abcdXY' true")]
        [TestCase("abc", 1, 1, Op.SelectWhole, Result = "0 3 'abc' false")]
        [TestCase("abc", 1, 3, Op.CollapseRange, Result = "1 1 'abc' false")]
        public string Operation(string text, int cursor, int select, Op operation)
        {
            m_GUI.copyBuffer = "XY";
            TextEditor editor = Editor(text, cursor, select);
            bool result = editor.ExecuteOp(operation);
            return State(editor, result);
        }

        [Test]
        public void MovesAndSelectionsClearTheDropIndexWhereTheyShould()
        {
            // Operation -> whether it clears a pending drop index.
            var cases = new[]
            {
                new { op = Op.CaretLeft, clears = true }, new { op = Op.CaretRight, clears = true },
                new { op = Op.CaretNextWordEnd, clears = true }, new { op = Op.CaretPrevWordStart, clears = false },
                new { op = Op.CaretNextBoundary, clears = true }, new { op = Op.CaretPrevBoundary, clears = true },
                new { op = Op.ExtendPrevWordStart, clears = true }, new { op = Op.ExtendNextWordEnd, clears = true },
                new { op = Op.ExtendPrevBoundary, clears = true }, new { op = Op.ExtendNextBoundary, clears = true },
                new { op = Op.ExtendPrevParagraph, clears = true }, new { op = Op.ExtendNextParagraph, clears = true },
                new { op = Op.SelectWhole, clears = true }, new { op = Op.CollapseRange, clears = true },
                new { op = Op.EraseBackward, clears = true }, new { op = Op.EraseToLineHome, clears = false },
                new { op = Op.ExtendLeft, clears = false }, new { op = Op.CaretLineHome, clears = false },
            };
            foreach (var c in cases)
            {
                TextEditor editor = Editor("one two\nthree", 5, 5);
                editor.dropIndex = 2;
                editor.ExecuteOp(c.op);
                Assert.AreEqual(c.clears ? -1 : 2, editor.dropIndex, c.op.ToString());
            }
        }

        [Test]
        public void TheOperationsWithoutAnActionLogTheirNameAndAnswerFalse()
        {
            var cases = new[]
            {
                new { op = (Op)8, name = "CaretPageUp" }, new { op = (Op)9, name = "CaretPageDown" },
                new { op = (Op)24, name = "ExtendPageUp" }, new { op = (Op)25, name = "ExtendPageDown" },
                new { op = (Op)46, name = "46" }, new { op = (Op)(-1), name = "-1" },
            };
            foreach (var c in cases)
            {
                Host.ClearLog();
                TextEditor editor = Editor("abc", 1, 2);
                Assert.IsFalse(editor.ExecuteOp(c.op));
                Assert.AreEqual(1, Host.LogCount(), c.name);
                Assert.AreEqual("TextEditor: no action for the operation " + c.name, Host.LogText(0));
                Assert.AreEqual("1 2 'abc' false", State(editor, false), "nothing moves");
            }
        }

        // --- Character classes ---

        [Test]
        public void CharacterClassesFollowTheUnicodeTables()
        {
            string characters = CharClassTable.Characters;
            string classes = CharClassTable.Classes;
            Assert.AreEqual(characters.Length, classes.Length);
            Assert.Greater(characters.Length, 1000);
            var wrong = new List<string>();
            for (int i = 0; i < characters.Length; ++i)
            {
                int expected = classes[i] - '0';
                int actual = TextEditor.CharClassOf(characters[i]);
                if (actual != expected)
                    wrong.Add(string.Format("U+{0:X4}: {1}, not {2}", (int)characters[i], actual, expected));
            }
            Assert.IsEmpty(wrong, string.Join("; ", wrong.ToArray()));
            Assert.AreEqual(0, TextEditor.CharClassOf('\''));
            Assert.IsTrue(TextEditor.IsWordChar('\''));
        }

        // --- Selecting words, paragraphs and moving the selection ---

        [TestCase("ab  cd", 0, Result = "2 0")]
        [TestCase("ab  cd", 2, Result = "4 2")]
        [TestCase("ab  cd", 6, Result = "6 4", Description = "from the end: the last run")]
        [TestCase("a,,b", 1, Result = "3 1")]
        [TestCase("", 0, Result = "0 0")]
        public string SelectWordAtCaretSpansTheRunAroundTheCaret(string text, int caret)
        {
            TextEditor editor = Editor(text, caret, caret);
            editor.dropIndex = 1;
            editor.SelectWordAtCaret();
            Assert.AreEqual(-1, editor.dropIndex);
            Assert.AreEqual(text.Length != 0, editor.wordSelected);
            return editor.cursorIndex + " " + editor.selectIndex;
        }

        [Test]
        public void AWordSelectionExtendsFromItsFarEnd()
        {
            TextEditor editor = Editor("ab  cd", 0, 0);
            editor.SelectWordAtCaret();
            editor.ExecuteOp(Op.ExtendLeft);
            Assert.AreEqual("0 2", editor.cursorIndex + " " + editor.selectIndex, "swapped, then clamped at 0");
            Assert.IsFalse(editor.wordSelected);

            editor = Editor("ab  cd", 1, 4);
            editor.wordSelected = true;
            editor.ExecuteOp(Op.ExtendRight);
            Assert.AreEqual("5 1", editor.cursorIndex + " " + editor.selectIndex);

            editor = Editor("ab  cd", 1, 4);
            editor.ExecuteOp(Op.ExtendRight);
            Assert.AreEqual("2 4", editor.cursorIndex + " " + editor.selectIndex, "no word selection: no swap");
        }

        [TestCase("ab\ncd\nef", 3, 4, Result = "6 3")]
        [TestCase("ab\ncd\nef", 7, 0, Result = "8 0", Description = "no line feed after: the end")]
        [TestCase("ab\ncd\nef", 8, 7, Result = "8 6", Description = "at the end the caret stays")]
        [TestCase("ab\ncd\nef", 0, 1, Result = "3 0")]
        public string ExpandToParagraphs(string text, int cursor, int select)
        {
            TextEditor editor = Editor(text, cursor, select);
            editor.dropIndex = 2;
            editor.ExpandToParagraphs();
            Assert.AreEqual(-1, editor.dropIndex);
            return editor.cursorIndex + " " + editor.selectIndex;
        }

        [TestCase(5, Result = "5 5 'adebcf' -1", Description = "after the selection")]
        [TestCase(0, Result = "0 0 'bcadef' -1", Description = "before the selection")]
        [TestCase(-1, Result = "1 3 'abcdef' -1", Description = "no drop index: nothing")]
        public string MoveRangeToDropIndex(int drop)
        {
            TextEditor editor = Editor("abcdef", 1, 3);
            editor.dropIndex = drop;
            editor.MoveRangeToDropIndex();
            return editor.cursorIndex + " " + editor.selectIndex + " '" + editor.content.text + "' " + editor.dropIndex;
        }

        [Test]
        public void EditsStoreTheTextBackIntoTheContentAndClearTheDropIndex()
        {
            TextEditor editor = Editor("abcd", 1, 3);
            GUIContent content = editor.content;
            editor.dropIndex = 2;
            editor.ReplaceRange("xyz");
            Assert.AreSame(content, editor.content);
            Assert.AreEqual("axyzd", content.text);
            Assert.AreEqual("4 4 -1", editor.cursorIndex + " " + editor.selectIndex + " " + editor.dropIndex);

            editor.InsertChar('!');
            Assert.AreEqual("axyz!d", content.text);
            Assert.AreEqual(5, editor.cursorIndex);

            Assert.IsFalse(editor.EraseRange(), "nothing selected");
            editor.selectIndex = 1;
            Assert.AreEqual("xyz!", editor.rangeText);
            Assert.IsTrue(editor.hasRange);
        }

        [Test]
        public void RangeReadsAndErasesClampIndicesPastTheText()
        {
            TextEditor editor = Editor("abc", 9, 1);
            Assert.AreEqual("bc", editor.rangeText);
            Assert.AreEqual("3 1", editor.cursorIndex + " " + editor.selectIndex);

            editor = Editor("abc", 7, 8);
            Assert.AreEqual("", editor.rangeText);
            Assert.IsFalse(editor.EraseRange());
            Assert.AreEqual("3 3", editor.cursorIndex + " " + editor.selectIndex);

            // A drag can leave the select end before the text.
            editor = Editor("abc", 2, -1);
            Assert.AreEqual("ab", editor.rangeText);
        }

        // --- The clipboard ---

        [Test]
        public void APasswordFieldNeitherCopiesNorCuts()
        {
            TextEditor editor = Editor("secret", 0, 6);
            editor.isPassword = true;
            m_GUI.copyBuffer = "before";
            editor.CopyRange();
            Assert.AreEqual("before", m_GUI.copyBuffer);
            Assert.IsFalse(editor.CutRange());
            Assert.AreEqual("secret", editor.content.text);
            Assert.AreEqual("before", m_GUI.copyBuffer);
            Assert.IsFalse(editor.ExecuteOp(Op.CutRange));

            editor.isPassword = false;
            Assert.IsTrue(editor.CutRange());
            Assert.AreEqual("secret", m_GUI.copyBuffer);
            Assert.AreEqual("", editor.content.text);
        }

        [Test]
        public void CopyingNothingLeavesTheClipboardAndPastingNothingChangesNothing()
        {
            TextEditor editor = Editor("abc", 2, 2);
            m_GUI.copyBuffer = "kept";
            editor.CopyRange();
            Assert.AreEqual("kept", m_GUI.copyBuffer);
            Assert.IsTrue(editor.ClipboardHasText());

            m_GUI.copyBuffer = "";
            Assert.IsFalse(editor.ClipboardHasText());
            editor.selectIndex = 0;
            Assert.IsFalse(editor.PasteText());
            Assert.AreEqual("2 0 'abc' false", State(editor, false));
        }

        // --- Focus, backup and clamping ---

        [Test]
        public void GainingFocusSelectsASingleLineFieldAndPutsAMultiLineOneAtItsStart()
        {
            TextEditor single = new TextEditor();
            single.content.text = "hello";
            single.controlId = kControl;
            single.cursorIndex = single.selectIndex = 3;
            single.CheckKeyboardFocus();
            Assert.IsTrue(single.hasFocus);
            Assert.AreEqual("0 5", single.cursorIndex + " " + single.selectIndex);

            TextEditor multi = new TextEditor();
            multi.content.text = "hello\nworld";
            multi.controlId = kControl;
            multi.multiline = true;
            multi.cursorIndex = 4;
            multi.selectIndex = 8;
            multi.CheckKeyboardFocus();
            Assert.IsTrue(multi.hasFocus);
            Assert.AreEqual("0 0", multi.cursorIndex + " " + multi.selectIndex);

            // A second check while focused changes nothing.
            multi.cursorIndex = 3;
            multi.CheckKeyboardFocus();
            Assert.AreEqual(3, multi.cursorIndex);
        }

        [Test]
        public void LosingFocusResetsTheScrollAndKeepsTheIndices()
        {
            TextEditor editor = Editor("hello", 2, 4);
            editor.scrollOffset = new Vector2(30f, 16f);
            m_GUI.keyboard = 0;
            editor.CheckKeyboardFocus();
            Assert.IsFalse(editor.hasFocus);
            Assert.AreEqual(Vector2.zero, editor.scrollOffset);
            Assert.AreEqual("2 4", editor.cursorIndex + " " + editor.selectIndex);

            // Not focused and not the keyboard control: nothing happens.
            editor.scrollOffset = new Vector2(5f, 0f);
            editor.CheckKeyboardFocus();
            Assert.IsFalse(editor.hasFocus);
            Assert.AreEqual(5f, editor.scrollOffset.x);
        }

        [TestCase(-2, 9, 10, Result = "0 3 3")]
        [TestCase(1, 2, -1, Result = "1 2 -1")]
        [TestCase(3, 3, 3, Result = "3 3 3")]
        public string TheFocusCheckClampsTheIndicesAndTheDropIndex(int cursor, int select, int drop)
        {
            TextEditor editor = Editor("abc", cursor, select);
            editor.dropIndex = drop;
            editor.CheckKeyboardFocus();
            return editor.cursorIndex + " " + editor.selectIndex + " " + editor.dropIndex;
        }

        [Test]
        public void SyncFromContentSavesWhatRestoreBackupPutsBack()
        {
            TextEditor editor = Editor("first", 1, 3);
            editor.SyncFromContent();
            editor.content.text = "second text";
            editor.cursorIndex = 7;
            editor.selectIndex = 9;
            editor.RestoreBackup();
            Assert.AreEqual("first", editor.content.text);
            Assert.AreEqual("1 3", editor.cursorIndex + " " + editor.selectIndex);
        }

        [Test]
        public void ANewEditorHoldsAnEmptyContentAndTheSharedEmptyStyle()
        {
            TextEditor editor = new TextEditor();
            Assert.AreEqual("", editor.content.text);
            Assert.AreEqual("", editor.content.tooltip);
            Assert.AreSame(m_GUI.noneStyle, editor.style);
            Assert.AreEqual(-1, editor.dropIndex);
            Assert.AreEqual(Vector2.zero, editor.scrollOffset);
            Assert.AreNotSame(editor.content, new TextEditor().content);
        }
    }
}

// The text editor's key actions on this platform: each key string of the
// shared list and of the control-key list, parsed as the table parses it,
// runs its operation; the answer is whether a binding exists.
using System;
using NUnit.Framework;
using VornaTests;
using Op = VornaEngine.TextEditor.TextEditOp;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class TextEditorKeyTests : RecordingGUIFixture
    {
        const int kControl = 3;
        public TextEditorKeyTests() : base(kControl) {}

        // Three paragraphs, the second wrapped into rows of ten characters,
        // the caret inside a word of a middle row, so that moves by character,
        // word, boundary, row, line, paragraph and the whole text land in
        // different places; with and without a selection.
        TextEditor Editor(int cursor, int select)
        {
            TextEditor editor = new TextEditor();
            editor.content.text = "alpha beta\ngamma delta epsilon zeta, eta\ntheta";
            editor.position = new Rect(0f, 0f, 80f, 96f);
            editor.controlId = kControl;
            editor.hasFocus = true;
            editor.multiline = true;
            editor.cursorIndex = cursor;
            editor.selectIndex = select;
            return editor;
        }

        TextEditor Editor() { return Editor(25, 23); }

        static string State(TextEditor editor, RecordingGUI gui)
        {
            return editor.cursorIndex + " " + editor.selectIndex + " '" + editor.content.text + "' [" +
                   gui.copyBuffer + "]";
        }

        // The key, and the operation this platform binds it to.
        [TestCase("left", Op.CaretLeft)]
        [TestCase("right", Op.CaretRight)]
        [TestCase("up", Op.CaretUp)]
        [TestCase("down", Op.CaretDown)]
        [TestCase("#left", Op.ExtendLeft)]
        [TestCase("#right", Op.ExtendRight)]
        [TestCase("#up", Op.ExtendUp)]
        [TestCase("#down", Op.ExtendDown)]
        [TestCase("delete", Op.EraseForward)]
        [TestCase("backspace", Op.EraseBackward)]
        [TestCase("#backspace", Op.EraseBackward)]
        [TestCase("home", Op.CaretRowHome)]
        [TestCase("end", Op.CaretRowEnd)]
        [TestCase("%left", Op.CaretPrevWordStart)]
        [TestCase("%right", Op.CaretNextWordEnd)]
        [TestCase("%up", Op.CaretPrevParagraph)]
        [TestCase("%down", Op.CaretNextParagraph)]
        [TestCase("^left", Op.CaretPrevBoundary)]
        [TestCase("^right", Op.CaretNextBoundary)]
        [TestCase("^up", Op.CaretPrevParagraph)]
        [TestCase("^down", Op.CaretNextParagraph)]
        [TestCase("#^left", Op.ExtendPrevBoundary)]
        [TestCase("#^right", Op.ExtendNextBoundary)]
        [TestCase("#^up", Op.ExtendPrevParagraph)]
        [TestCase("#^down", Op.ExtendNextParagraph)]
        [TestCase("#home", Op.ExtendRowHome)]
        [TestCase("#end", Op.ExtendRowEnd)]
        [TestCase("^delete", Op.EraseToNextBoundary)]
        [TestCase("^backspace", Op.EraseToPrevBoundary)]
        [TestCase("%backspace", Op.EraseToLineHome)]
        [TestCase("^a", Op.SelectWhole)]
        [TestCase("^x", Op.CutRange)]
        [TestCase("^c", Op.CopyRange)]
        [TestCase("^v", Op.PasteText)]
        [TestCase("#delete", Op.CutRange)]
        [TestCase("^insert", Op.CopyRange)]
        [TestCase("#insert", Op.PasteText)]
        public void AKeyRunsItsOperation(string key, Op operation)
        {
            Assert.AreEqual(8, Application.platform);

            foreach (int[] indices in new[] { new[] { 25, 23 }, new[] { 25, 25 }, new[] { 11, 40 } })
            {
                TextEditor expected = Editor(indices[0], indices[1]);
                m_GUI.copyBuffer = "clip";
                expected.ExecuteOp(operation);
                string expectedState = State(expected, m_GUI);

                TextEditor pressed = Editor(indices[0], indices[1]);
                m_GUI.copyBuffer = "clip";
                Event e = Event.ParseKeyEvent(key);
                Assert.IsTrue(pressed.ApplyKeyEvent(e), key + " is bound");
                Assert.AreEqual(expectedState, State(pressed, m_GUI), key + " from " + indices[0] + " " + indices[1]);
            }
        }

        [TestCase("^q", Description = "nothing bound")]
        [TestCase("%a", Description = "the command-key list is not this platform's")]
        [TestCase("&left", Description = "the command-key list is not this platform's")]
        [TestCase("a", Description = "a character key")]
        public void AnUnboundKeyAnswersFalseAndChangesNothing(string key)
        {
            TextEditor editor = Editor();
            string before = State(editor, m_GUI);
            Assert.IsFalse(editor.ApplyKeyEvent(Event.ParseKeyEvent(key)));
            Assert.AreEqual(before, State(editor, m_GUI));
        }

        [Test]
        public void TheAnswerIsWhetherABindingExistsNotTheOperationsResult()
        {
            TextEditor editor = Editor();
            editor.content.text = "";
            editor.cursorIndex = editor.selectIndex = 0;
            Assert.IsFalse(editor.ExecuteOp(Op.EraseBackward));
            Assert.IsTrue(editor.ApplyKeyEvent(Event.ParseKeyEvent("backspace")));
            Assert.IsTrue(editor.ApplyKeyEvent(Event.ParseKeyEvent("left")));
        }

        [Test]
        public void CapsLockDoesNotMatterAndTheModifiersComeBackUnchanged()
        {
            TextEditor editor = Editor();
            Event e = Event.ParseKeyEvent("#left");
            EventModifiers modifiers = e.modifiers | EventModifiers.CapsLock;
            e.modifiers = modifiers;
            Assert.IsTrue(editor.ApplyKeyEvent(e));
            Assert.AreEqual(24, editor.cursorIndex, "extended left");
            Assert.AreEqual(23, editor.selectIndex);
            Assert.AreEqual(modifiers, e.modifiers);

            Event plain = Event.ParseKeyEvent("right");
            plain.modifiers |= EventModifiers.CapsLock;
            Assert.IsTrue(editor.ApplyKeyEvent(plain));
            Assert.AreEqual(EventModifiers.CapsLock, plain.modifiers & EventModifiers.CapsLock);
        }
    }
}

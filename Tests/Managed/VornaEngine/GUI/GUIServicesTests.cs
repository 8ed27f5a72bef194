// The text editor's and the slider handler's view of the GUI over the
// engine's own classes: what they set lands in GUIUtility, GUI and the
// native GUI state, and what those hold is what they see.
using System;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GUIServicesTests
    {
        sealed class SliderMemory {}

        [SetUp]
        public void SetUp()
        {
            GUIServices.current = null;
            GUIHost.SetNativeKeyboardControl(0);
            GUIUtility.hotControl = 0;
        }

        [TearDown]
        public void TearDown()
        {
            GUIHost.SetNativeKeyboardControl(0);
            GUIUtility.hotControl = 0;
            GUIUtility.systemCopyBuffer = "";
        }

        [Test]
        public void TheEditorsFocusFollowsTheNativeKeyboardControl()
        {
            TextEditor editor = new TextEditor();
            editor.content.text = "hello";
            editor.controlId = 7;
            GUIHost.SetNativeKeyboardControl(7);
            editor.CheckKeyboardFocus();
            Assert.IsTrue(editor.hasFocus);
            Assert.AreEqual("0 5", editor.cursorIndex + " " + editor.selectIndex, "a gained single line selects all");
            GUIUtility.keyboardControl = 8;
            editor.CheckKeyboardFocus();
            Assert.IsFalse(editor.hasFocus);
        }

        [Test]
        public void CopyAndPasteGoThroughTheEnginesCopyBuffer()
        {
            TextEditor editor = new TextEditor();
            editor.content.text = "abcdef";
            editor.controlId = 3;
            editor.hasFocus = true;
            editor.cursorIndex = 1;
            editor.selectIndex = 4;
            editor.CopyRange();
            Assert.AreEqual("bcd", GUIUtility.systemCopyBuffer);
            GUIUtility.systemCopyBuffer = "XY";
            editor.cursorIndex = editor.selectIndex = 6;
            Assert.IsTrue(editor.PasteText());
            Assert.AreEqual("abcdefXY", editor.content.text);
        }

        [Test]
        public void TheSharedStateIsTheGUIClassesOwn()
        {
            IGUIServices gui = GUIServices.current;
            Assert.AreSame(GUIUtility.ObtainStateObject(typeof(SliderMemory), 41), gui.GetStateObject(typeof(SliderMemory), 41));

            gui.hotControl = 12;
            Assert.AreEqual(12, GUIUtility.hotControl);
            GUIUtility.hotControl = 13;
            Assert.AreEqual(13, gui.hotControl);

            gui.changed = true;
            Assert.IsTrue(GUIHost.NativeChanged());
            gui.changed = false;
            Assert.IsFalse(GUIHost.NativeChanged());
            Assert.IsTrue(gui.usePageScrollbars);

            DateTime kept = GUI.GetStaticTriple();
            DateTime next = new DateTime(2030, 1, 2, 3, 4, 5);
            gui.nextRepeatTime = next;
            Assert.AreEqual(next, GUI.GetStaticTriple());
            GUI.SetStaticTriple(kept);
            Assert.AreEqual(kept, gui.nextRepeatTime);

            gui.repeatTroughSide = -1;
            Assert.AreEqual(-1, GUI.GetSliderPageSide());
            GUI.SetSliderPageSide(0);
            Assert.AreEqual(0, gui.repeatTroughSide);
        }
    }
}

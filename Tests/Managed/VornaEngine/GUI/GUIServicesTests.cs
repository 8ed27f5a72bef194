// The text editor's and the slider handler's view of the GUI over the
// engine's own classes: what they set lands in GUIUtility, GUI and the
// native GUI state, and what those hold is what they see.
using System;
using System.Collections.Generic;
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
            Assert.AreEqual(-1, GUI.repeatTroughSide);
            GUI.repeatTroughSide = 0;
            Assert.AreEqual(0, gui.repeatTroughSide);
        }

        // The text editor over a real style and the fixture font (letters
        // 10 pixels wide): what it measures and draws comes from the style.
        TextEditor FieldEditor(string text, int cursor, int select)
        {
            TextEditor editor = new TextEditor();
            editor.style = new GUIStyle();
            editor.content.text = text;
            editor.controlId = 4;
            editor.hasFocus = true;
            editor.multiline = true;
            editor.cursorIndex = cursor;
            editor.selectIndex = select;
            return editor;
        }

        [Test]
        public void TheEditorDrawsThroughARealStyle()
        {
            GUIPasses.SetUp();
            Font font = GUIHost.MakeFixtureFont();
            GUIStyle.SetDefaultFont(font);
            GUISkin skin = GUIPasses.NewSkin();
            skin.settings.cursorFlashSpeed = 0f;
            skin.font = font;
            try
            {
                GUIPasses.Add();
                TextEditor fits = FieldEditor("abc", 3, 1);
                fits.position = new Rect(10f, 20f, 80f, 32f);
                fits.scrollOffset = new Vector2(12f, 7f);
                GUIHost.RecordDrawing(true);
                GUIPasses.Pass(GUIPasses.Repaint, p => {
                    GUI.skin = skin;
                    fits.DrawWithCaret("abc");
                });
                Assert.AreEqual(Vector2.zero, fits.scrollOffset);
                Assert.AreEqual(new Vector2(30f, 0f), fits.caretPixelPos, "three letters of 10 pixels");
                List<string> texts = new List<string>();
                for (int i = 0; i < GUIHost.DrawnCount(); ++i)
                {
                    int kind, texture, colour;
                    Rect rect;
                    string text = GUIHost.Drawn(i, out kind, out rect, out texture, out colour);
                    if (kind == 1)
                        texts.Add(text);
                }
                CollectionAssert.Contains(texts, "abc", "the field's text drawn");
                GUIHost.RecordDrawing(false);

                // Past the right edge of a padded field the scroll puts the
                // caret on the edge.
                TextEditor scrolls = FieldEditor("abcdefghij", 8, 8);
                scrolls.multiline = false;
                scrolls.position = new Rect(0f, 0f, 40f, 16f);
                scrolls.style.padding.left = 4;
                scrolls.style.padding.right = 4;
                GUIPasses.Pass(GUIPasses.Repaint, p => {
                    GUI.skin = skin;
                    scrolls.DrawWithCaret("abcdefghij");
                });
                Assert.AreEqual(84f, scrolls.caretPixelPos.x, "padding and eight letters");
                Assert.AreEqual(32f, scrolls.caretPixelPos.x - scrolls.scrollOffset.x);
            }
            finally
            {
                GUIHost.RecordDrawing(false);
                GUIStyle.SetDefaultFont(null);
                GUIPasses.TearDown();
            }
        }
    }
}

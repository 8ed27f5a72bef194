// Text fields, text areas and password fields through real GUI passes, with
// the on-screen keyboard scripted by the host: the maximum length, following
// the keyboard until it is done, moving it between fields, the multi-line
// flag of each overload, and what a password field shows, opens with and
// returns, and what its editor keeps.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GUITextFieldTests
    {
        const int MouseDown = 0, MouseUp = 1, KeyDown = 4, Repaint = 7;
        static readonly Rect kA = new Rect(0, 0, 100, 20);
        static readonly Rect kB = new Rect(0, 30, 100, 20);

        [SetUp]
        public void SetUp()
        {
            GUIPasses.SetUp();
            GUIHost.RecordDrawing(false);
            GUIUtility.hotControl = 0;
            GUIUtility.keyboardControl = 0;
            GUI.hotTextFieldId = -1;
            GUIPasses.Add();
        }

        [TearDown]
        public void TearDown()
        {
            GUIHost.RecordDrawing(false);
            GUIUtility.hotControl = 0;
            GUIUtility.keyboardControl = 0;
            GUI.hotTextFieldId = -1;
            GUIPasses.TearDown();
        }

        static void Play(string script)
        {
            Assert.IsNull(Host.PlayInput(script));
        }

        sealed class Seen
        {
            public string result;
            public bool changed, used;
            public int hot;
            public List<string> texts = new List<string>();
        }

        // One pass at the pointer, with the texts it draws.
        static Seen Pass(int type, float x, float y, Func<string> field)
        {
            Seen seen = new Seen();
            GUIHost.RecordDrawing(true);
            GUIPassProbe.onGUI = p => {
                GUI.changed = false;
                seen.result = field();
                seen.changed = GUI.changed;
                seen.used = Event.current.type == EventType.Consumed;
                seen.hot = GUIUtility.hotControl;
            };
            GUIHost.SendGUIEvent(type, x, y, 0, 0);
            GUIPassProbe.onGUI = null;
            for (int i = 0; i < GUIHost.DrawnCount(); ++i)
            {
                int kind, texture, colour;
                Rect rect;
                string text = GUIHost.Drawn(i, out kind, out rect, out texture, out colour);
                if (kind == 1)
                    seen.texts.Add(text);
            }
            GUIHost.RecordDrawing(false);
            return seen;
        }

        static TextEditor EditorOf(int id)
        {
            return (TextEditor)GUIUtility.PeekStateObject(typeof(TextEditor), id);
        }

        [Test]
        public void AFieldCutsItsTextToTheMaximumLengthWithoutAnyInput()
        {
            foreach (int type in new[] { Repaint, KeyDown, MouseUp })
            {
                Seen seen = Pass(type, 500f, 500f, () => GUI.TextField(kA, "abcdef", 3));
                Assert.AreEqual("abc", seen.result, "event " + type);
                Assert.IsFalse(seen.changed, "event " + type);
                if (type == Repaint)
                    CollectionAssert.AreEqual(new[] { "abc" }, seen.texts);
            }
            // A negative maximum is no limit.
            Assert.AreEqual("abcdef", Pass(Repaint, 500f, 500f, () => GUI.TextField(kA, "abcdef", -5)).result);
            Assert.AreEqual("", Pass(Repaint, 500f, 500f, () => GUI.TextArea(kA, "abcdef", 0)).result);
            Assert.Throws<ArgumentException>(() => GUI.TextField(kA, "abc", 3, new GUIStyle()));
            Assert.Throws<ArgumentException>(() => GUI.TextField(kA, "abc"));
        }

        [Test]
        public void WhileTheKeyboardIsOpenTheFieldFollowsItUntilItIsDone()
        {
            string text = "hi";
            Func<string> field = () => GUI.TextField(kA, text, 5);
            Seen tap = Pass(MouseDown, 10f, 10f, field);
            Assert.IsTrue(tap.used);
            Assert.AreNotEqual(0, tap.hot);
            int id = tap.hot;
            Assert.AreEqual(id, GUIUtility.keyboardControl);
            Assert.AreEqual(id, GUI.hotTextFieldId);
            TextEditor editor = EditorOf(id);
            Assert.IsNotNull(editor.keyboard);
            Assert.AreEqual("hi", editor.keyboard.text, "the keyboard opens with the field's text");
            Assert.AreEqual("0 0 0 0 0 ''", Host.KeyboardShown());

            Play("0 keyboard text \"hip\"\n1 keyboard text \"hippopotamus\"\n2 keyboard done \"hippo\"\n");
            var frames = new[] {
                new { what = "typing", result = "hip", changed = false, linked = true },
                new { what = "typing past the maximum", result = "hippo", changed = false, linked = true },
                new { what = "done", result = "hippo", changed = true, linked = false },
            };
            foreach (var f in frames)
            {
                Host.RunFrames(1);
                // Only a repaint reads the keyboard.
                Assert.AreEqual(text, Pass(KeyDown, 500f, 500f, field).result, f.what);
                Seen repaint = Pass(Repaint, 500f, 500f, field);
                Assert.AreEqual(f.result, repaint.result, f.what);
                Assert.AreEqual(f.changed, repaint.changed, f.what);
                Assert.AreEqual(f.linked, editor.keyboard != null, f.what);
                CollectionAssert.AreEqual(new[] { f.result }, repaint.texts, f.what);
                text = repaint.result;
            }
            // Unlinked, the field shows what it is given again.
            text = "other";
            Seen after = Pass(Repaint, 500f, 500f, field);
            Assert.AreEqual("other", after.result);
            Assert.IsFalse(after.changed);
            Assert.AreEqual(id, GUIUtility.hotControl, "the field never lets go of the hot control itself");
        }

        [Test]
        public void ATapOnAnotherFieldTakesTheKeyboardAndAPressOutsideDoesNothing()
        {
            string a = "alpha", b = "beta";
            int idA = 0, idB = 0;
            Func<string> both = () => {
                a = GUI.TextField(kA, a);
                b = GUI.TextField(kB, b);
                return b;
            };
            Pass(MouseDown, 10f, 10f, both);
            idA = GUIUtility.hotControl;
            Assert.AreEqual(idA, GUIUtility.keyboardControl);
            Assert.IsNotNull(EditorOf(idA).keyboard);

            Seen tapB = Pass(MouseDown, 10f, 40f, both);
            idB = tapB.hot;
            Assert.AreNotEqual(idA, idB);
            Assert.AreEqual(idB, GUIUtility.keyboardControl);
            Assert.AreEqual(idB, GUI.hotTextFieldId);
            Assert.IsNull(EditorOf(idA).keyboard, "A no longer follows the keyboard");
            Assert.IsNotNull(EditorOf(idB).keyboard);

            Play("0 keyboard text \"bravo\"\n");
            Host.RunFrames(1);
            Pass(Repaint, 500f, 500f, both);
            Assert.AreEqual("alpha", a);
            Assert.AreEqual("bravo", b);

            // Outside both: nothing is used or taken, and the hot control stays.
            Seen outside = Pass(MouseDown, 300f, 300f, both);
            Assert.IsFalse(outside.used);
            Assert.AreEqual(idB, outside.hot);
            Assert.IsNotNull(EditorOf(idB).keyboard);
            // Nor does a release clear it.
            Assert.AreEqual(idB, Pass(MouseUp, 10f, 40f, both).hot);
            Assert.AreEqual(idB, Pass(Repaint, 10f, 40f, both).hot);
        }

        [Test]
        public void TheMultilineFlagAndStyleOfEveryOverload()
        {
            GUIStyle mine = new GUIStyle();
            GUIStyle textField = null, textArea = null;
            var cases = new[] {
                new { what = "TextField(R, S)", call = (Func<string>)(() => GUI.TextField(kA, "x")), multiline = false,
                      style = "field" },
                new { what = "TextField(R, S, max)", call = (Func<string>)(() => GUI.TextField(kA, "x", 4)),
                      multiline = false, style = "field" },
                new { what = "TextField(R, S, St)", call = (Func<string>)(() => GUI.TextField(kA, "x", mine)),
                      multiline = false, style = "mine" },
                new { what = "TextField(R, S, max, St)", call = (Func<string>)(() => GUI.TextField(kA, "x", 4, mine)),
                      multiline = true, style = "mine" },
                new { what = "TextArea(R, S)", call = (Func<string>)(() => GUI.TextArea(kA, "x")), multiline = true,
                      style = "area" },
                new { what = "TextArea(R, S, max)", call = (Func<string>)(() => GUI.TextArea(kA, "x", 4)),
                      multiline = true, style = "area" },
                new { what = "TextArea(R, S, St)", call = (Func<string>)(() => GUI.TextArea(kA, "x", mine)),
                      multiline = true, style = "mine" },
                new { what = "TextArea(R, S, max, St)", call = (Func<string>)(() => GUI.TextArea(kA, "x", 4, mine)),
                      multiline = false, style = "mine" },
                new { what = "TextArea(R, C, max, St)",
                      call = (Func<string>)(() => GUI.TextArea(kA, new GUIContent("x"), 4, mine)),
                      multiline = false, style = "mine" },
            };
            foreach (var c in cases)
            {
                GUIUtility.hotControl = 0;
                Seen tap = Pass(MouseDown, 10f, 10f, () => {
                    textField = GUI.skin.textField;
                    textArea = GUI.skin.textArea;
                    return c.call();
                });
                Assert.AreEqual("x", tap.result, c.what);
                TextEditor editor = EditorOf(tap.hot);
                Assert.IsNotNull(editor, c.what);
                Assert.AreEqual(c.multiline, editor.multiline, c.what);
                Assert.AreEqual("0 0 " + (c.multiline ? "1" : "0") + " 0 0 ''", Host.KeyboardShown(), c.what);
                GUIStyle expected = c.style == "field" ? textField : c.style == "area" ? textArea : mine;
                Assert.AreSame(expected, editor.style, c.what);
                Assert.AreEqual(kA, editor.position, c.what);
                Assert.AreEqual(tap.hot, editor.controlId, c.what);
                Assert.IsFalse(editor.isPassword, c.what);
            }
            // The content overload leaves the content alone.
            GUIContent given = new GUIContent("abcdef");
            Assert.AreEqual("abc", Pass(KeyDown, 500f, 500f, () => GUI.TextArea(kA, given, 3, mine)).result);
            Assert.AreEqual("abcdef", given.text);
        }

        [Test]
        public void APasswordFieldShowsMasksOpensTheKeyboardSecurelyAndReturnsItsTextWhenDone()
        {
            string password = "secret";
            Func<string> field = () => GUI.PasswordField(kA, password, '*');

            Seen repaint = Pass(Repaint, 500f, 500f, field);
            Assert.AreEqual("secret", repaint.result);
            CollectionAssert.AreEqual(new[] { "******" }, repaint.texts);

            Seen tap = Pass(MouseDown, 10f, 10f, field);
            Assert.AreEqual("secret", tap.result);
            Assert.IsTrue(tap.used);
            TextEditor editor = EditorOf(tap.hot);
            Assert.AreEqual("secret", editor.keyboard.text, "the keyboard gets the real password");
            Assert.AreEqual("0 0 0 1 0 ''", Host.KeyboardShown(), "with secure entry");
            Assert.IsTrue(editor.isPassword);

            // Outside repaint and mouse-down the field is handed the plain
            // password; its editor keeps the mask all the same.
            foreach (int type in new[] { KeyDown, MouseUp, Repaint, MouseDown })
            {
                Seen seen = Pass(type, 500f, 500f, field);
                Assert.AreEqual("secret", seen.result, "event " + type);
                Assert.IsFalse(seen.changed, "event " + type);
                Assert.AreEqual("******", editor.content.text, "event " + type);
                Assert.AreEqual("******", editor.backupText, "event " + type);
            }
            // Nothing the editor can copy is the password.
            GUIUtility.systemCopyBuffer = "clipboard";
            editor.SelectWhole();
            editor.CopyRange();
            Assert.IsFalse(editor.CutRange());
            Assert.AreEqual("clipboard", GUIUtility.systemCopyBuffer);

            Play("0 keyboard text \"hunt\"\n1 keyboard done \"hunter2\"\n");
            Host.RunFrames(1);
            Seen typing = Pass(Repaint, 500f, 500f, field);
            Assert.AreEqual("secret", typing.result, "the password until the keyboard is done");
            CollectionAssert.AreEqual(new[] { "****" }, typing.texts, "the keyboard's text, masked");
            Assert.AreEqual("******", editor.content.text);
            Host.RunFrames(1);
            Seen done = Pass(Repaint, 500f, 500f, field);
            Assert.AreEqual("hunter2", done.result);
            Assert.IsTrue(done.changed);
            CollectionAssert.AreEqual(new[] { "*******" }, done.texts);
            Assert.IsNull(editor.keyboard);
            Assert.AreEqual("******", editor.content.text, "the editor never held the new password either");
        }

        [Test]
        public void APasswordFieldKeepsAnEarlierChangeAndTheMaskFollowsTheEvent()
        {
            bool changed = false;
            string result = null;
            GUIPasses.Pass(KeyDown, p => {
                GUI.changed = true;
                result = GUI.PasswordField(kA, "pw", '#', 8);
                changed = GUI.changed;
            });
            Assert.AreEqual("pw", result);
            Assert.IsTrue(changed, "an earlier control's change stays");

            var masked = new Dictionary<int, string>();
            foreach (int type in new[] { MouseDown, MouseUp, KeyDown, Repaint })
                GUIPasses.Pass(type, p => masked[type] = GUI.PasswordFieldMasked("abc", '#'));
            Assert.AreEqual("###", masked[MouseDown]);
            Assert.AreEqual("###", masked[Repaint]);
            Assert.AreEqual("abc", masked[MouseUp]);
            Assert.AreEqual("abc", masked[KeyDown]);
        }
    }
}

// GUI events over their native records, under the test host's GUI state:
// types and their filtering, the modifier flags, the current and master
// events, key strings, equality, hashing and the text form.
using System;
using System.Collections.Generic;
using System.Reflection;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class EventTests
    {
        const BindingFlags HiddenStatic = BindingFlags.NonPublic | BindingFlags.Static;

        static Event MouseEvent(EventType type, float x, float y, EventModifiers modifiers)
        {
            Event e = new Event();
            e.type = type;
            e.mousePosition = new Vector2(x, y);
            e.modifiers = modifiers;
            return e;
        }

        // --- Types ---

        [Test]
        public void ANewEventIsIgnoredAndUseConsumesEveryType()
        {
            Event fresh = new Event();
            Assert.AreEqual(EventType.Ignored, fresh.rawType);
            Assert.AreEqual(EventType.Ignored, fresh.type);
            Assert.AreEqual(EventModifiers.None, fresh.modifiers);
            Assert.AreEqual(KeyCode.None, fresh.keyCode);
            Assert.AreEqual('\0', fresh.character);
            Assert.AreEqual("", fresh.commandName);
            for (int type = 0; type <= 14; ++type)
            {
                Event e = new Event();
                e.type = (EventType)type;
                Assert.AreEqual((EventType)type, e.rawType);
                e.Use();
                Assert.AreEqual(EventType.Consumed, e.rawType, "type " + type);
                Assert.AreEqual(12, (int)e.type);
            }
        }

        [Test]
        public void KeyAndMouseShortcutsReadTheTypeTheGUILetsThrough()
        {
            Event key = Event.ParseKeyEvent("a");
            Event press = MouseEvent(EventType.MousePress, 1f, 2f, 0);
            Event move = MouseEvent(EventType.MouseMove, 1f, 2f, 0);
            Assert.IsTrue(key.isKeyEvent);
            Assert.IsFalse(key.isMouseEvent);
            Assert.IsTrue(press.isMouseEvent);
            Assert.IsFalse(press.isKeyEvent);

            // A press outside the clip is not seen; a move is.
            Host.SetGUIState(true, false, 0, 0);
            Assert.AreEqual(EventType.Ignored, press.type);
            Assert.AreEqual(EventType.MousePress, press.rawType);
            Assert.IsFalse(press.isMouseEvent);
            Assert.IsTrue(move.isMouseEvent);
            Assert.IsTrue(key.isKeyEvent);

            Host.SetGUIState(false, true, 0, 0);
            Assert.IsFalse(key.isKeyEvent);
            Assert.IsFalse(key.isMouseEvent);
            Assert.IsFalse(move.isMouseEvent);
            Assert.AreEqual(EventType.KeyPress, key.rawType);
            Event repaint = new Event();
            repaint.type = EventType.RepaintPass;
            Assert.AreEqual(EventType.RepaintPass, repaint.type, "a draw pass passes a disabled GUI");
        }

        // Control 5 asks; the state: enabled, pointer inside, hot, keyboard.
        [Test]
        public void AControlSeesWhatTheGUIStateRoutesToIt()
        {
            object[][] cases =
            {
                // no hot control: the filtered type
                new object[] { true, false, 0, 0, EventType.MousePress, EventType.Ignored },
                new object[] { true, false, 0, 0, EventType.KeyPress, EventType.KeyPress },
                new object[] { false, true, 0, 0, EventType.KeyPress, EventType.Ignored },
                // a hot control elsewhere, pointer outside
                new object[] { true, false, 9, 0, EventType.MouseDrag, EventType.Ignored },
                new object[] { true, false, 9, 5, EventType.KeyPress, EventType.KeyPress },
                new object[] { true, false, 9, 5, EventType.MouseDrag, EventType.Ignored },
                new object[] { true, false, 5, 0, EventType.MouseDrag, EventType.MouseDrag },
                new object[] { true, false, 9, 0, EventType.DropHover, EventType.DropHover },
                new object[] { false, true, 9, 5, EventType.KeyPress, EventType.Ignored },
                new object[] { false, true, 9, 0, EventType.RepaintPass, EventType.RepaintPass },
            };
            foreach (object[] c in cases)
            {
                Host.SetGUIState((bool)c[0], (bool)c[1], (int)c[2], (int)c[3]);
                Event e = new Event();
                e.type = (EventType)c[4];
                Assert.AreEqual(c[5], e.GetTypeForControl(5), string.Join(" ", Array.ConvertAll(c, o => o.ToString())));
                Assert.AreEqual(c[4], e.rawType);
            }
        }

        // --- Modifiers ---

        [Test]
        public void EachModifierFlagTouchesOnlyItsOwnBit()
        {
            object[][] flags =
            {
                new object[] { "shiftDown", 1 }, new object[] { "controlDown", 2 }, new object[] { "altDown", 4 },
                new object[] { "commandDown", 8 }, new object[] { "numericKey", 16 }, new object[] { "capsLockOn", 32 },
            };
            foreach (object[] flag in flags)
            {
                PropertyInfo property = typeof(Event).GetProperty((string)flag[0]);
                int bit = (int)flag[1];
                foreach (int start in new[] { 0, 0x7F & ~bit, 0x40 })
                {
                    Event e = new Event();
                    e.modifiers = (EventModifiers)start;
                    Assert.AreEqual(false, property.GetValue(e, null), flag[0] + " from " + start);
                    property.SetValue(e, true, null);
                    Assert.AreEqual(start | bit, (int)e.modifiers, flag[0] + " set from " + start);
                    Assert.AreEqual(true, property.GetValue(e, null));
                    property.SetValue(e, false, null);
                    Assert.AreEqual(start, (int)e.modifiers, flag[0] + " cleared from " + start);
                }
            }
            Event function = new Event();
            function.modifiers = (EventModifiers)64;
            Assert.IsTrue(function.isFunctionKey);
            function.modifiers = (EventModifiers)(0x7F & ~64);
            Assert.IsFalse(function.isFunctionKey);
        }

        [Test]
        public void ThePointerRayIsAlwaysUpFromUp()
        {
            Event e = MouseEvent(EventType.MouseDrag, 5f, 6f, 0);
            e.pointerRay = new Ray(new Vector3(1f, 2f, 3f), new Vector3(0f, 0f, 1f));
            Ray ray = e.pointerRay;
            Assert.IsTrue(ray.origin.Equals(new Vector3(0f, 1f, 0f)));
            Assert.IsTrue(ray.direction.Equals(new Vector3(0f, 1f, 0f)));
        }

        // --- Copies ---

        [Test]
        public void ACopyOwnsItsCommandNameAndNullCannotBeCopied()
        {
            Event original = new Event();
            original.type = EventType.CommandRun;
            original.commandName = "Copy";
            original.mousePosition = new Vector2(3f, 4f);
            Event copy = new Event(original);
            original.commandName = "Paste";
            Assert.AreEqual("Copy", copy.commandName);
            Assert.AreEqual(EventType.CommandRun, copy.rawType);
            Assert.IsTrue(copy.mousePosition.Equals(new Vector2(3f, 4f)));
            original = null;
            GC.Collect();
            GC.WaitForPendingFinalizers();
            Assert.AreEqual("Copy", copy.commandName);

            Assert.Throws<ArgumentException>(() => new Event(null));
        }

        // --- The current and master events ---

        [Test]
        public void TheMasterEventIsMadeOnceAndNullSelectsIt()
        {
            FieldInfo master = typeof(Event).GetField("s_MasterEvent", HiddenStatic);
            FieldInfo native = typeof(Event).GetField("m_Ptr", BindingFlags.NonPublic | BindingFlags.Instance);
            Assert.IsNotNull(master);
            MethodInfo makeCurrent = typeof(Event).GetMethod("Internal_MakeMasterEventCurrent", HiddenStatic);
            Assert.IsNotNull(makeCurrent, "the engine calls it by this name");
            Assert.AreEqual(0, makeCurrent.GetParameters().Length);

            if (master.GetValue(null) == null)
                Assert.Throws<NullReferenceException>(() => Event.current = null);

            makeCurrent.Invoke(null, null);
            Event made = (Event)master.GetValue(null);
            Assert.IsNotNull(made);
            Assert.AreSame(made, Event.current);
            Assert.AreSame(made, Event.currentEvent);
            Assert.AreEqual(native.GetValue(made), Host.GUICurrentEvent());
            Assert.AreEqual(EventType.Ignored, made.rawType);

            int changes = Host.GUICurrentEventChanges();
            makeCurrent.Invoke(null, null);
            Assert.AreSame(made, master.GetValue(null), "made once");
            Assert.AreEqual(changes + 1, Host.GUICurrentEventChanges(), "the native side hears every time");

            Event other = new Event();
            Event.current = other;
            Assert.AreSame(other, Event.current);
            Assert.AreEqual(native.GetValue(other), Host.GUICurrentEvent());
            Event.current = null;
            Assert.AreSame(made, Event.current);
            Assert.AreEqual(native.GetValue(made), Host.GUICurrentEvent());
        }

        // --- Key strings ---

        static void AssertKey(Event e, EventModifiers modifiers, int character, int keyCode, string what)
        {
            Assert.AreEqual(EventType.KeyPress, e.rawType, what);
            Assert.AreEqual(modifiers, e.modifiers, what + ": modifiers");
            Assert.AreEqual(character, (int)e.character, what + ": character");
            Assert.AreEqual(keyCode, (int)e.keyCode, what + ": key code");
        }

        [Test]
        public void KeyStringsWithPrefixesAndSingleCharacters()
        {
            const EventModifiers none = EventModifiers.None;
            object[][] cases =
            {
                new object[] { null, none, 0, 0 }, new object[] { "", none, 0, 0 },
                new object[] { "a", none, 97, 97 }, new object[] { "A", none, 97, 97 },
                new object[] { "^a", EventModifiers.Control, 0, 97 }, new object[] { "#$", EventModifiers.Shift, 0, 36 },
                new object[] { "&A", EventModifiers.Alt, 0, 97 }, new object[] { "%x", EventModifiers.Command, 0, 120 },
                new object[] { "#^&%1", (EventModifiers)15, 0, 49 }, new object[] { "$", none, 36, 36 },
                new object[] { "{", none, 123, 123 },
                // the prefix ends at the first other character
                new object[] { "a#", none, 0, 0 },
            };
            foreach (object[] c in cases)
            {
                Host.ClearLog();
                Event e = Event.ParseKeyEvent((string)c[0]);
                AssertKey(e, (EventModifiers)c[1], (int)c[2], (int)c[3], "'" + c[0] + "'");
                Assert.AreEqual((string)c[0] == "a#" ? 1 : 0, Host.LogCount(), "'" + c[0] + "'");
            }
        }

        [Test]
        public void EachNamedKeySetsItsCharacterCodeAndFunctionBit()
        {
            const int F = 64;
            object[][] rows =
            {
                new object[] { "[0]", '0', 256, 0 }, new object[] { "[1]", '1', 257, 0 }, new object[] { "[2]", '2', 258, 0 },
                new object[] { "[3]", '3', 259, 0 }, new object[] { "[4]", '4', 260, 0 }, new object[] { "[5]", '5', 261, 0 },
                new object[] { "[6]", '6', 262, 0 }, new object[] { "[7]", '7', 263, 0 }, new object[] { "[8]", '8', 264, 0 },
                new object[] { "[9]", '9', 265, 0 }, new object[] { "[.]", '.', 266, 0 }, new object[] { "[/]", '/', 267, 0 },
                new object[] { "[-]", '-', 269, 0 }, new object[] { "[+]", '+', 270, 0 }, new object[] { "equals", '=', 272, 0 },
                new object[] { "[=]", '=', 272, 0 }, new object[] { "enter", '\n', 271, 0 },
                new object[] { "up", '\0', 273, F }, new object[] { "down", '\0', 274, F }, new object[] { "left", '\0', 276, F },
                new object[] { "right", '\0', 275, F }, new object[] { "insert", '\0', 277, F }, new object[] { "home", '\0', 278, F },
                new object[] { "end", '\0', 279, F }, new object[] { "page down", '\0', 281, F },
                new object[] { "page up", '\0', 280, F }, new object[] { "pgup", '\0', 280, F }, new object[] { "pgdn", '\0', 281, F },
                new object[] { "backspace", '\0', 8, F }, new object[] { "delete", '\0', 127, F },
                new object[] { "tab", '\0', 9, 0 }, new object[] { "escape", '\0', 27, 0 },
                new object[] { "return", '\n', 13, 0 }, new object[] { "space", ' ', 32, 0 },
            };
            var names = new List<object[]>(rows);
            for (int f = 1; f <= 15; ++f)
                names.Add(new object[] { "f" + f, '\0', 281 + f, F });
            Assert.AreEqual(49, names.Count);
            foreach (object[] row in names)
            {
                string name = (string)row[0];
                foreach (string written in new[] { name, name.ToUpperInvariant() })
                {
                    AssertKey(Event.ParseKeyEvent(written), (EventModifiers)(int)row[3], (char)row[1], (int)row[2], written);
                    // Named keys keep their character under a prefix.
                    AssertKey(Event.ParseKeyEvent("#" + written), (EventModifiers)(1 | (int)row[3]), (char)row[1],
                              (int)row[2], "#" + written);
                }
            }
            Assert.AreEqual(0, Host.LogCount());
        }

        [Test]
        public void KeyCodeNamesInAnyCaseAndUnknownNamesLogged()
        {
            object[][] named =
            {
                new object[] { "LeftArrow", 276 }, new object[] { "leftshift", 304 }, new object[] { "KEYPAD5", 261 },
                new object[] { "Joystick11Button19", 569 }, new object[] { "&mouse2", 325 }, new object[] { "Alpha7", 55 },
            };
            foreach (object[] row in named)
            {
                Event e = Event.ParseKeyEvent((string)row[0]);
                Assert.AreEqual((int)row[1], (int)e.keyCode, (string)row[0]);
                Assert.AreEqual('\0', e.character);
            }
            Assert.AreEqual(0, Host.LogCount());

            foreach (string unknown in new[] { "^", "NoSuchKey", "#12", "a,b" })
            {
                Host.ClearLog();
                Event e = Event.ParseKeyEvent(unknown);
                Assert.AreEqual(KeyCode.None, e.keyCode, unknown);
                Assert.AreEqual(1, Host.LogCount(), unknown);
                string rest = unknown.TrimStart('^', '#').ToLowerInvariant();
                StringAssert.Contains("\"" + rest + "\"", Host.LogText(0));
            }
            Host.ClearLog();
        }

        // --- Equality and hashing ---

        [Test]
        public void KeyEventsFromOneStringAreEqualWhileTheGUILetsThemThrough()
        {
            Event a = Event.ParseKeyEvent("^a"), b = Event.ParseKeyEvent("^a");
            Assert.IsTrue(a.Equals(b));
            Assert.AreEqual(a.GetHashCode(), b.GetHashCode());
            Assert.AreEqual((97 * 37) | 2, a.GetHashCode());
            Assert.IsFalse(a.Equals(Event.ParseKeyEvent("a")), "other modifiers");
            Assert.IsFalse(a.Equals(Event.ParseKeyEvent("^b")), "another key");
            Assert.IsFalse(a.Equals(null));
            Assert.IsFalse(a.Equals("^a"));
            // The character plays no part.
            Event c = Event.ParseKeyEvent("^a");
            c.character = 'z';
            Assert.IsTrue(a.Equals(c));

            var table = new Dictionary<Event, string> { { a, "select all" } };
            Assert.AreEqual("select all", table[b]);

            Host.SetGUIState(false, true, 0, 0);
            Assert.IsFalse(a.Equals(b));
            Assert.IsTrue(a.Equals(a));
            Assert.AreEqual(37 | 2, a.GetHashCode());
            Assert.AreEqual(37 | 2, b.GetHashCode());
        }

        [Test]
        public void MouseEventsCompareByPositionAndCommandsNever()
        {
            Event a = MouseEvent(EventType.MouseDrag, 1.5f, -2f, EventModifiers.Alt);
            Event b = MouseEvent(EventType.MouseDrag, 1.5f, -2f, EventModifiers.Alt);
            Assert.IsTrue(a.Equals(b));
            Assert.AreEqual((new Vector2(1.5f, -2f).GetHashCode() * 37) | 4, a.GetHashCode());
            Assert.AreEqual(a.GetHashCode(), b.GetHashCode());
            Assert.IsFalse(a.Equals(MouseEvent(EventType.MouseDrag, 1.5f, -3f, EventModifiers.Alt)));
            Assert.IsFalse(a.Equals(MouseEvent(EventType.MouseMove, 1.5f, -2f, EventModifiers.Alt)));
            Assert.IsFalse(a.Equals(MouseEvent(EventType.MouseDrag, 1.5f, -2f, 0)));

            Event run = new Event(), again = new Event();
            run.type = again.type = EventType.CommandRun;
            run.commandName = again.commandName = "Copy";
            Assert.IsFalse(run.Equals(again));
            Assert.IsTrue(run.Equals(run));
            Assert.AreEqual(37, run.GetHashCode());
            Event repaint = new Event(), other = new Event();
            repaint.type = other.type = EventType.RepaintPass;
            Assert.IsFalse(repaint.Equals(other));

            // Outside the clip presses and releases are not seen: none equals
            // another, even where both read as ignored; moves still compare.
            Event press = MouseEvent(EventType.MousePress, 1f, 2f, EventModifiers.Shift);
            Event pressAgain = MouseEvent(EventType.MousePress, 1f, 2f, EventModifiers.Shift);
            Event release = MouseEvent(EventType.MouseRelease, 1f, 2f, EventModifiers.Shift);
            Event move = MouseEvent(EventType.MouseMove, 1f, 2f, EventModifiers.Shift);
            Event moveAgain = MouseEvent(EventType.MouseMove, 1f, 2f, EventModifiers.Shift);
            Assert.IsTrue(press.Equals(pressAgain));
            Host.SetGUIState(true, false, 0, 0);
            Assert.IsFalse(press.Equals(pressAgain));
            Assert.IsFalse(press.Equals(release));
            Assert.IsTrue(press.Equals(press));
            Assert.AreEqual(37 | 1, press.GetHashCode());
            Assert.IsTrue(move.Equals(moveAgain));
            Assert.IsFalse(move.Equals(press));
            Assert.IsFalse(press.Equals(move));
            Assert.AreEqual((new Vector2(1f, 2f).GetHashCode() * 37) | 1, move.GetHashCode());
        }

        // --- Text ---

        [Test]
        public void TheTextFormOfEachKindOfEvent()
        {
            Event command = new Event();
            command.type = EventType.CommandCheck;
            command.commandName = "Paste";
            Event repaint = new Event();
            repaint.type = EventType.RepaintPass;
            object[][] cases =
            {
                new object[] { Event.ParseKeyEvent("a"), "Event:KeyPress   Character:'a'   Modifiers:None   KeyCode:A" },
                new object[] { Event.ParseKeyEvent("^a"), "Event:KeyPress   Modifiers:Control   KeyCode:A" },
                new object[] { Event.ParseKeyEvent("#up"), "Event:KeyPress   Modifiers:Shift, FunctionKey   KeyCode:UpArrow" },
                new object[] { MouseEvent(EventType.MousePress, 1.5f, 2f, EventModifiers.Shift),
                               "Event:MousePress   Position:(1.5, 2)   Modifiers:Shift" },
                new object[] { command, "Event:CommandCheck   Command:\"Paste\"" },
                new object[] { repaint, "RepaintPass" },
                new object[] { new Event(), "Ignored" },
                // Braces in the character reach the text as they are.
                new object[] { Event.ParseKeyEvent("{"), "Event:KeyPress   Character:'{'   Modifiers:None   KeyCode:123" },
                new object[] { Event.ParseKeyEvent("}"), "Event:KeyPress   Character:'}'   Modifiers:None   KeyCode:125" },
            };
            foreach (object[] c in cases)
                Assert.AreEqual(c[1], c[0].ToString());
        }

        [Test]
        public void TheGUIAbortExceptionHasTheRuntimesGenericResultCode()
        {
            PropertyInfo result = typeof(Exception).GetProperty("HResult", BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic);
            Assert.AreEqual(unchecked((int)0x80131500), result.GetValue(new GUIAbortException(), null));
            Assert.IsTrue(new GUIAbortException() is Exception);
        }
    }
}

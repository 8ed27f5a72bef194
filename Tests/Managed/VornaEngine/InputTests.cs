// Input as scripts poll it inside the running player: touches, controller
// buttons and sticks, the tilt and the on-screen keyboard, all from scripted
// input files and the host's text input, frame by frame.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using NUnit.Framework;
using VornaTests;

namespace Game
{
    // Reads input where scripts read it, in Update, once a frame.
    public class InputProbe : VornaEngine.MonoBehaviour
    {
        public static Func<string> read;
        public static List<string> frames = new List<string>();

        void Update()
        {
            if (read != null)
                frames.Add(read());
        }
    }
}

namespace VornaEngine.Tests
{
    [TestFixture]
    public class InputTests
    {
        static void Play(string script)
        {
            Assert.IsNull(Host.PlayInput(script));
        }

        // What read answered in Update in each of the next count frames.
        static string[] ReadFrames(int count, Func<string> read)
        {
            GameObject holder = Host.NewGameObject("Input probe");
            Host.AddScript(holder, typeof(Game.InputProbe));
            Game.InputProbe.frames.Clear();
            Game.InputProbe.read = read;
            Host.RunFrames(count);
            Game.InputProbe.read = null;
            Object.DestroyImmediate(holder);
            return Game.InputProbe.frames.ToArray();
        }

        static string Describe(Touch t)
        {
            return StringFormatHelper.Format("{0} ({1},{2}) d({3},{4}) x{5} p{6}", t.touchId, t.position.x,
                                             t.position.y, t.positionDelta.x, t.positionDelta.y, t.tapCount, t.phase);
        }

        static string Touches()
        {
            Touch[] touches = Input.touches;
            Assert.AreEqual(Input.touchCount, touches.Length);
            var parts = new List<string>();
            foreach (Touch t in touches)
                parts.Add(Describe(t));
            return string.Join(" | ", parts.ToArray());
        }

        // --- Touches ---

        [Test]
        public void ATouchIsTheFortyBytePrefixOfTheNativeSlot()
        {
            Assert.AreEqual(40, Marshal.SizeOf(typeof(Touch)));
            string[] fields = { "m_TouchId", "m_Position", "m_RawPosition", "m_PositionDelta", "m_TimeDelta",
                                "m_TapCount", "m_Phase" };
            int[] offsets = { 0, 4, 12, 20, 28, 32, 36 };
            for (int i = 0; i < fields.Length; ++i)
                Assert.AreEqual(offsets[i], (int)Marshal.OffsetOf(typeof(Touch), fields[i]), fields[i]);
        }

        // The main view is 320 by 480 points over 640 by 960 pixels: a
        // point is two pixels and y counts from the bottom.
        [Test]
        public void AScriptedStreamReadsFrameByFrameWithItsIdsPositionsDeltasTapsAndPhases()
        {
            Play("0 touch 0 began 10 20\n" +
                 "1 touch 0 moved 15 30\n" +
                 "1 touch 1 began 100 240 2\n" +
                 // two moves of one finger in one frame add up
                 "3 touch 0 moved 16 30\n" +
                 "3 touch 0 moved 18 30\n" +
                 "4 touch 0 ended 18 30\n" +
                 "4 touch 1 ended 100 240 2\n");
            string[] expected =
            {
                "0 (20,920) d(0,0) x1 p0",
                "0 (30,900) d(10,-20) x1 p1 | 1 (200,480) d(0,0) x2 p0",
                "0 (30,900) d(0,0) x1 p2 | 1 (200,480) d(0,0) x2 p2",  // held
                "0 (36,900) d(6,0) x1 p1 | 1 (200,480) d(0,0) x2 p2",
                "0 (36,900) d(0,0) x1 p3 | 1 (200,480) d(0,0) x2 p3",
                "",
            };
            Assert.AreEqual(expected, ReadFrames(expected.Length, Touches));
        }

        // Leaves a finger down: the next test must start without it.
        [Test]
        public void AFingerLeftDownIsCancelledAfterTheTest()
        {
            Play("0 touch 2 began 50 60\n");
            Host.RunFrames(1);
            Assert.AreEqual(1, Input.touchCount);
        }

        [Test]
        public void WithoutTouchesTheArrayIsEmptyAndEveryIndexIsOutOfBounds()
        {
            Host.RunFrames(1);
            Assert.AreEqual(0, Input.touchCount);
            Assert.AreEqual(0, Input.touches.Length);
            foreach (int index in new[] { 0, -1 })
                Assert.AreEqual("Index out of bounds.",
                                Assert.Throws<VornaException>(() => Input.GetTouch(index)).Message);

            Play("0 touch 3 began 1 1\n1 touch 3 ended 1 1\n");
            Host.RunFrames(1);
            Assert.AreEqual(1, Input.touchCount);
            Assert.AreEqual(0, Input.GetTouch(0).touchId, "the first free slot");
            foreach (int index in new[] { Input.touchCount, -1 })
                Assert.AreEqual("Index out of bounds.",
                                Assert.Throws<VornaException>(() => Input.GetTouch(index)).Message);
            Host.RunFrames(2);
        }

        [Test]
        public void AFingerHoldsMouseButtonZeroWhichIsKeyMouse0()
        {
            // The frame the finger lifts already has the button up.
            Play("0 touch 0 began 10 20\n2 touch 0 ended 10 20\n");
            Func<bool, string> flag = on => on ? "1" : "0";
            string[] frames = ReadFrames(4, () =>
            {
                Vector3 mouse = Input.mousePosition;
                return flag(Input.GetMouseButton(0)) + flag(Input.GetMouseButtonDown(0)) + flag(Input.GetKey(KeyCode.Mouse0)) +
                       flag(Input.GetKeyDown("mouse 0")) + flag(Input.anyKeyDown) + " " + mouse.x + "," + mouse.y + "," + mouse.z;
            });
            Assert.AreEqual(new[] { "11111 20,920,0", "10100 20,920,0", "00000 20,920,0", "00000 20,920,0" }, frames);
        }

        // --- Keys ---

        [Test]
        public void EveryKeyCodeMemberNamesTheNativeKeyOfItsCode()
        {
            var seen = new HashSet<int>();
            foreach (KeyCode code in Enum.GetValues(typeof(KeyCode)))
            {
                Assert.IsTrue(seen.Add((int)code), code + " is a second name");
                if (code != KeyCode.None)
                    Assert.AreNotEqual("", Host.KeyName((int)code), code.ToString());
            }
            object[][] named =
            {
                new object[] { KeyCode.Backspace, "backspace" }, new object[] { KeyCode.A, "a" },
                new object[] { KeyCode.UpArrow, "up" }, new object[] { KeyCode.Mouse0, "mouse 0" },
                new object[] { KeyCode.JoystickButton0, "joystick button 0" },
                new object[] { KeyCode.Joystick1Button0, "joystick 1 button 0" },
                new object[] { KeyCode.Joystick11Button19, "joystick 11 button 19" },
                new object[] { KeyCode.Keypad0, "[0]" }, new object[] { KeyCode.PageUp, "page up" },
                new object[] { KeyCode.World95, "world 95" }, new object[] { KeyCode.F15, "f15" },
                new object[] { KeyCode.Alpha9, "9" }, new object[] { KeyCode.Dollar, "$" },
            };
            foreach (object[] row in named)
                Assert.AreEqual(row[1], Host.KeyName((int)(KeyCode)row[0]), row[0].ToString());
            // The input manager names every code from 1 to 569 but 37 and 65
            // to 90; the enumeration names the same ones.
            for (int code = 1; code < 570; ++code)
                Assert.AreEqual(Host.KeyName(code) != "", seen.Contains(code), "code " + code);
        }

        [Test]
        public void KeyCodesAndNamesOutsideTheTableRaiseTheEnginesErrors()
        {
            Assert.IsFalse(Input.GetKey(KeyCode.None));
            Assert.IsFalse(Input.GetKeyDown(KeyCode.None));
            foreach (int code in new[] { 570, -1 })
            {
                Assert.AreEqual("Invalid KeyCode enum.", Assert.Throws<VornaException>(() => Input.GetKey((KeyCode)code)).Message);
                Assert.AreEqual("Invalid KeyCode enum.", Assert.Throws<VornaException>(() => Input.GetKeyDown((KeyCode)code)).Message);
            }
            Assert.AreEqual("Input Key named: nope is unknown",
                            Assert.Throws<VornaException>(() => Input.GetKeyDown("nope")).Message);
        }

        // Button A of controller 0 (joystick 1) is button 14.
        [Test]
        public void AControllerButtonIsDownInItsFrameOnlyAndHeldWhileScripted()
        {
            Play("0 controller 0 connect extended\n" +
                 "1 button 0 a 1\n" +
                 "3 button 0 a 0\n" +
                 "4 controller 0 disconnect\n");
            KeyCode any = KeyCode.JoystickButton0 + 14, own = KeyCode.Joystick1Button0 + 14;
            string[] frames = ReadFrames(5, () =>
                (Input.GetKey(any) ? "H" : "-") + (Input.GetKeyDown(any) ? "D" : "-") + (Input.GetKey(own) ? "H" : "-") +
                (Input.GetKeyDown("joystick 1 button 14") ? "D" : "-") + (Input.anyKeyDown ? " any" : ""));
            Assert.AreEqual(new[] { "----", "HDHD any", "H-H-", "----", "----" }, frames);
        }

        // --- Axes and the rest ---

        // A stick's axis is not smoothed: both reads give the stick past its
        // dead zone of 0.19, rescaled to reach 1 at the end.
        [Test]
        public void TheStickFeedsTheHorizontalAxisThroughItsDeadZone()
        {
            Play("0 controller 0 connect extended\n" +
                 "1 axis 0 left-x 0.5\n" +
                 "2 axis 0 left-x -1\n" +
                 "3 axis 0 left-x 0.1\n" +
                 "4 controller 0 disconnect\n");
            string[] frames = ReadFrames(5, () => Input.GetAxis("Horizontal").ToString("R") + " " +
                                                  Input.GetAxisRaw("Horizontal").ToString("R"));
            string half = ((0.5f - 0.19f) / (1f - 0.19f)).ToString("R");
            Assert.AreEqual(new[] { "0 0", half + " " + half, "-1 -1", "0 0", "0 0" }, frames);
        }

        // A key axis moves towards the held key's end by its sensitivity each
        // frame and falls back by its gravity, while the raw read jumps.
        [Test]
        public void AKeyAxisSmoothsOverFramesWhileTheRawAxisJumps()
        {
            Host.SetKey(KeyCode.RightArrow, true);
            string[] held = ReadFrames(4, () => Input.GetAxis("Horizontal").ToString("R") + " " +
                                                Input.GetAxisRaw("Horizontal").ToString("R"));
            Host.SetKey(KeyCode.RightArrow, false);
            string[] released = ReadFrames(2, () => Input.GetAxis("Horizontal").ToString("R") + " " +
                                                    Input.GetAxisRaw("Horizontal").ToString("R"));
            float previous = 0f;
            foreach (string frame in held)
            {
                string[] values = frame.Split(' ');
                float smooth = float.Parse(values[0], System.Globalization.CultureInfo.InvariantCulture);
                Assert.AreEqual("1", values[1], frame);
                Assert.Greater(smooth, previous, frame);
                Assert.Less(smooth, 1f, frame);
                previous = smooth;
            }
            foreach (string frame in released)
            {
                string[] values = frame.Split(' ');
                float smooth = float.Parse(values[0], System.Globalization.CultureInfo.InvariantCulture);
                Assert.AreEqual("0", values[1], frame);
                Assert.Less(smooth, previous, frame);
                Assert.GreaterOrEqual(smooth, 0f, frame);
                previous = smooth;
            }
        }

        // Key lines of an input file hold a key from its down line to its up
        // line; the frame of each line sees the press or the release.
        [Test]
        public void AKeyHeldByKeyLinesReadsDownOnEveryFrameBetweenItsLines()
        {
            Play("0 key 119 down\n" +
                 "0 touch 0 began 10 10\n" +
                 "3 key 119 up\n" +
                 "3 touch 0 ended 10 10\n");
            string[] frames = ReadFrames(5, () => (Input.GetKey(KeyCode.W) ? "held" : "-") +
                                                  (Input.GetKeyDown(KeyCode.W) ? " down" : "") +
                                                  "");
            Assert.AreEqual(new[] { "held down", "held", "held", "-", "-" }, frames);
        }

        [Test]
        public void AnUnknownAxisOrButtonReadsZeroAndFalseWithoutError()
        {
            foreach (string name in new[] { "No such axis", "", null })
            {
                Assert.AreEqual(0f, Input.GetAxis(name));
                Assert.AreEqual(0f, Input.GetAxisRaw(name));
                Assert.IsFalse(Input.GetButton(name));
                Assert.IsFalse(Input.GetButtonDown(name));
            }
            Assert.AreEqual(0, Host.LogCount());
        }

        [Test]
        public void TheAccelerationIsTheScriptedTilt()
        {
            Play("0 accelerometer 0.25 -0.5 -1\n");
            Host.RunFrames(2);
            Vector3 a = Input.acceleration;
            Assert.AreEqual(0.25f, a.x);
            Assert.AreEqual(-0.5f, a.y);
            Assert.AreEqual(-1f, a.z);
        }

        [Test]
        public void ResetInputAxesLeavesTheHeldInputAsItWas()
        {
            Play("0 controller 0 connect extended\n0 axis 0 left-x 1\n0 button 0 a 1\n3 controller 0 disconnect\n");
            string[] frames = ReadFrames(3, () =>
            {
                Input.ResetInputAxes();
                return Input.GetAxis("Horizontal") + " " + Input.GetAxisRaw("Horizontal") + " " +
                       Input.GetKey(KeyCode.JoystickButton0 + 14);
            });
            Assert.AreEqual(new[] { "1 1 True", "1 1 True", "1 1 True" }, frames);
            Host.RunFrames(1);
        }

        [Test]
        public void TheCompositionCursorReachesTheInputManagerWithoutComposingText()
        {
            Input.compositionCursorPos = new Vector2(3f, -4.5f);
            Vector2 kept;
            Host.GetCompositionCursorPos(out kept);
            Assert.IsTrue(kept.Equals(new Vector2(3f, -4.5f)));
            Assert.AreEqual("", Input.compositionString);
            Assert.AreEqual(0, Host.LogCount());
        }

        // --- The on-screen keyboard ---

        [Test]
        public void TheKeyboardReadsWhatTheHostTypedAndIsDoneAfterDone()
        {
            TouchScreenKeyboard keyboard = TouchScreenKeyboard.Open("", TouchScreenKeyboardType.Default, true, false,
                                                                    false);
            Assert.AreEqual("", keyboard.text);
            Assert.IsFalse(keyboard.done);
            Play("0 keyboard text \"ab\"\n1 keyboard done \"abc\"\n");
            Host.RunFrames(1);
            Assert.AreEqual("ab", keyboard.text);
            Assert.IsFalse(keyboard.done);
            Host.RunFrames(1);
            Assert.AreEqual("abc", keyboard.text);
            Assert.IsTrue(keyboard.done);

            keyboard.Destroy();
            keyboard.Destroy();
            Assert.AreEqual("", keyboard.text);
            Assert.IsFalse(keyboard.done);

            iPhoneKeyboard older = new iPhoneKeyboard();
            older.Destroy();
            older.Destroy();
        }

        // The record's values reach the shell's keyboard as 0 or 1:
        // autocorrection true is the default (0), alert the alert
        // appearance (1); the placeholder is the single-line field's.
        [Test]
        public void TheOpeningValuesReachTheShellsKeyboard()
        {
            var cases = new List<KeyValuePair<Func<TouchScreenKeyboard>, string>>
            {
                Case(() => TouchScreenKeyboard.Open("x", TouchScreenKeyboardType.Default, true, false, false), "0 0 0 0 0 ''"),
                Case(() => TouchScreenKeyboard.Open("x", TouchScreenKeyboardType.NumberPad, false, false, true), "4 1 0 1 0 ''"),
                Case(() => TouchScreenKeyboard.Open("x", TouchScreenKeyboardType.Default, true, true, false), "0 0 1 0 0 ''"),
                Case(() => TouchScreenKeyboard.Open("x", TouchScreenKeyboardType.EmailAddress, true, false, false, true, "hint"),
                     "7 0 0 0 1 'hint'"),
                Case(() => new TouchScreenKeyboard("x", TouchScreenKeyboardType.URL, false, false, true, false, ""),
                     "3 1 0 1 0 ''"),
            };
            foreach (var c in cases)
            {
                TouchScreenKeyboard keyboard = c.Key();
                Assert.AreEqual(c.Value, Host.KeyboardShown());
                keyboard.Destroy();
            }
        }

        static KeyValuePair<Func<TouchScreenKeyboard>, string> Case(Func<TouchScreenKeyboard> open, string shown)
        {
            return new KeyValuePair<Func<TouchScreenKeyboard>, string>(open, shown);
        }

        [Test]
        public void TheKeyboardsNullReceiverRaisesNullReference()
        {
            TouchScreenKeyboard none = null;
            Assert.Throws<NullReferenceException>(() => { string unused = none.text; });
            Assert.Throws<NullReferenceException>(() => none.Destroy());
        }

        // Dropped keyboards are finalised on the collector's thread; the
        // player goes on, and the keyboard open meanwhile keeps its text.
        [Test]
        public void DroppedKeyboardsFinalisedUnderForcedCollectionsLeaveTheLiveOneWorking()
        {
            TouchScreenKeyboard kept = TouchScreenKeyboard.Open("kept", TouchScreenKeyboardType.URL, false, false,
                                                                false, true, "place");
            for (int round = 0; round < 20; ++round)
            {
                for (int i = 0; i < 50; ++i)
                    TouchScreenKeyboard.Open("dropped", TouchScreenKeyboardType.Default, true, true, false);
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
            Host.RunFrames(1);
            Assert.IsFalse(kept.done);
            GC.KeepAlive(kept);
            kept.Destroy();
        }
    }
}

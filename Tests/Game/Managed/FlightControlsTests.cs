// The player's controls over scenes built here: tilt from accelerometer
// lines, the fire button's touches and layout, the afterburner key, the
// weapon button in the GUI pass, the sound preference and the disabled and
// steering-less cases; and the weapon selector they drive. The main view is
// 320 by 480 points at two pixels a point; frames are 1/60 s.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class FlightControlsTests
    {
        const float kFrame = 1f / 60f;

        [SetUp]
        public void SetUp()
        {
            Game.FrameProbe.Clear();
            Host.RunFrames(5);  // past the first frames of the process, whose time is a physics step's
            // The screen is what the GUI elements are placed on.
            RenderHost.SetWindowSize(Screen.width, Screen.height);
        }

        [TearDown]
        public void TearDown()
        {
            Game.FrameProbe.Clear();
            GUIHost.StopGUIManager();
        }

        internal sealed class Plane
        {
            public GameObject gameObject;
            public RigidbodyFlightSteering steering;
            public FlightInputController controls;
            public WeaponSelector weapons;
            public GUITexture fireButton;
        }

        // The probe comes first, so that its Update runs before the
        // controls' and its LateUpdate after everything. No rigid body: the
        // steering's own step leaves the commands alone.
        static Plane NewPlane(bool withSteering = true)
        {
            var plane = new Plane();
            plane.gameObject = Host.NewGameObject("Player plane");
            Host.AddScript(plane.gameObject, typeof(Game.FrameProbe));
            plane.gameObject.AddComponent(typeof(AudioSource));
            if (withSteering)
            {
                plane.weapons = (WeaponSelector)Host.AddScript(plane.gameObject, typeof(WeaponSelector));
                plane.weapons.weapons = new ProjectileWeapon[2];
                plane.steering = (RigidbodyFlightSteering)Host.AddScript(plane.gameObject,
                                                                          typeof(RigidbodyFlightSteering));
            }
            GameObject button = Host.NewGameObject("Fire button");
            // The scene puts the element at the screen's top left, without a
            // size of its own; the controls lay out its inset from there.
            Vector3 corner = new Vector3(0f, 1f, 0f);
            Quaternion none = Quaternion.identity;
            Host.SetWorldPose(button, ref corner, ref none);
            button.transform.localScale = new Vector3(0f, 0f, 1f);
            plane.fireButton = (GUITexture)button.AddComponent(typeof(GUITexture));
            plane.controls = (FlightInputController)Host.AddScript(plane.gameObject, typeof(FlightInputController));
            plane.controls.fireButton = plane.fireButton;
            return plane;
        }

        static Rect InsetFor(int width, int height)
        {
            return new Rect(width - (width * 675) / 1024f, -(height * 470) / 1024f, width * 0.13f, width * 0.13f);
        }

        // --- Tilt ---

        [Test]
        public void TiltPitchesAroundHalfAGBackAndYawsOutsideTheDeadZone()
        {
            var cases = new[] {
                new { x = 0f, y = -0.5f, pitch = 0f, yaw = false, what = "neutral" },
                new { x = 0f, y = 0f, pitch = 1f, yaw = false, what = "level: full pitch" },
                new { x = 0f, y = 0.5f, pitch = 1f, yaw = false, what = "past full pitch: clamped" },
                new { x = 0f, y = -1.5f, pitch = -1f, yaw = false, what = "forwards: clamped" },
                new { x = 0.15f, y = -0.5f, pitch = 0f, yaw = false, what = "0.15 is inside the dead zone" },
                new { x = 0.1501f, y = -0.5f, pitch = 0f, yaw = true, what = "0.1501 is outside" },
                new { x = -0.15f, y = -0.5f, pitch = 0f, yaw = false, what = "-0.15 is inside" },
                new { x = -0.1501f, y = -0.5f, pitch = 0f, yaw = true, what = "-0.1501 is outside" },
            };
            foreach (var c in cases)
            {
                Plane plane = NewPlane();
                RigidbodyFlightSteering steering = plane.steering;
                // Each frame starts from no command, so the last frame's
                // values are that frame's tilt alone.
                Game.FrameProbe.onUpdate = () => steering.rollInput = steering.pitchInput = steering.yawInput = 0f;
                Vector3 seen = Vector3.zero;
                float pitchInput = 0f, yawInput = 0f, rollInput = 0f;
                Game.FrameProbe.onLateUpdate = () => {
                    seen = Input.acceleration;
                    pitchInput = steering.pitchInput;
                    yawInput = steering.yawInput;
                    rollInput = steering.rollInput;
                };
                Assert.IsNull(Host.PlayInput("0 accelerometer " + (c.x == 0f ? "0" : c.x == 0.15f ? "0.15" :
                                             c.x == -0.15f ? "-0.15" : c.x > 0 ? "0.1501" : "-0.1501") + " " +
                                             (c.y == 0f ? "0" : c.y == 0.5f ? "0.5" : c.y == -1.5f ? "-1.5" : "-0.5") +
                                             " -0.8\n"));
                Host.RunFrames(3);
                Assert.AreEqual(c.x, seen.x, c.what + ": the sample arrived");
                Assert.AreEqual(c.y, seen.y, c.what + ": the sample arrived");
                float expectedPitch = Mathf.Lerp(0f, c.pitch, kFrame);
                if (c.yaw)
                    expectedPitch = Mathf.Lerp(expectedPitch, c.pitch, kFrame);
                Assert.AreEqual(expectedPitch, pitchInput, 1e-7f, c.what + ": pitch");
                Assert.AreEqual(c.yaw ? c.x * kFrame : 0f, yawInput, 1e-7f, c.what + ": yaw");
                // Outside the dead zone the roll goes towards the tilt and back
                // towards 0 in one frame; inside it only returns.
                Assert.AreEqual(c.yaw ? Mathf.Lerp(Mathf.Lerp(0f, c.x, kFrame), 0f, kFrame) : 0f, rollInput, 1e-7f,
                                c.what + ": roll");
                Object.DestroyImmediate(plane.fireButton.gameObject);
                Object.DestroyImmediate(plane.gameObject);
                Host.RunFrames(1);
            }
        }

        // --- The fire button ---

        [Test]
        public void TheFireButtonIsLaidOutFromTheScreenSize()
        {
            Plane plane = NewPlane();
            Host.RunFrames(1);
            Assert.AreEqual(InsetFor(Screen.width, Screen.height), plane.fireButton.pixelInset);
            Assert.IsTrue(plane.fireButton.enabled);
        }

        // The layout at other screen sizes, each in a child run on a frame of
        // that size.
        [Test]
        public void TheFireButtonInsetAtTwoDeviceSizes()
        {
            var cases = new[] {
                new { size = "1024x768", inset = new Rect(349f, -352.5f, 133.12f, 133.12f) },
                new { size = "960x640", inset = new Rect(327.1875f, -293.75f, 124.8f, 124.8f) },
            };
            foreach (var c in cases)
                using (ChildRun run = new ChildRun())
                {
                    ChildRun.Result result = run.Run("FireButtonLayout", "--gl", c.size);
                    // A --gl run may end with the leak checker's report of
                    // what Mesa holds; the child's verdict is its runner's count.
                    StringAssert.Contains("1 passed, 0 failed", result.output, result.ToString());
                    StringAssert.Contains("screen " + c.size.Replace("x", " "), result.output, result.ToString());
                    // The child checked the layout against InsetFor; here
                    // InsetFor against the sizes' own numbers (13 % of the
                    // width rounds to a float).
                    Rect laid = InsetFor(int.Parse(c.size.Split('x')[0]), int.Parse(c.size.Split('x')[1]));
                    Assert.AreEqual(c.inset.x, laid.x, c.size);
                    Assert.AreEqual(c.inset.y, laid.y, c.size);
                    Assert.AreEqual(c.inset.width, laid.width, 1e-4f, c.size);
                    Assert.AreEqual(c.inset.height, laid.height, 1e-4f, c.size);
                }
        }

        internal static Plane NewPlaneForChild() { return NewPlane(); }
        internal static Rect InsetForChild(int width, int height) { return InsetFor(width, height); }

        // Where a touch (in points) lands on or off the laid-out button.
        static string OnButton(Plane plane)
        {
            Rect inset = plane.fireButton.pixelInset;
            float scale = Screen.width / 320f;
            float x = (inset.x + inset.width / 2f) / scale;
            float y = (Screen.height - (Screen.height + inset.y + inset.height / 2f)) / scale;
            return ((int)x) + " " + ((int)y);
        }

        [Test]
        public void TheFirstTwoTouchesHoldTheFireButton()
        {
            const string off = "10 400";
            var cases = new[] {
                new { fingers = new string[0], held = false, what = "no touch" },
                new { fingers = new[] { "on" }, held = true, what = "one on the button" },
                new { fingers = new[] { off }, held = false, what = "one off it" },
                new { fingers = new[] { off, "on" }, held = true, what = "two, the second on it" },
                new { fingers = new[] { off, off, "on" }, held = false, what = "three, only the third on it" },
            };
            foreach (var c in cases)
            {
                Plane plane = NewPlane();
                Host.RunFrames(1);  // the button's layout
                string on = OnButton(plane);
                var held = new List<bool>();
                Game.FrameProbe.onLateUpdate = () => held.Add(plane.controls.fireHeld);
                // Down on tick 0, lifted on tick 2: held in the two frames
                // between.
                string script = "";
                for (int finger = 0; finger < c.fingers.Length; ++finger)
                    script += "0 touch " + finger + " began " + (c.fingers[finger] == "on" ? on : c.fingers[finger]) +
                              "\n";
                for (int finger = 0; finger < c.fingers.Length; ++finger)
                    script += "2 touch " + finger + " ended " + (c.fingers[finger] == "on" ? on : c.fingers[finger]) +
                              "\n";
                Assert.IsNull(Host.PlayInput(script));
                Host.RunFrames(4);
                Assert.AreEqual(new[] { c.held, c.held }, held.GetRange(0, 2).ToArray(), c.what);
                Assert.IsFalse(held[3], c.what + ": lifted");
                Object.DestroyImmediate(plane.fireButton.gameObject);
                Object.DestroyImmediate(plane.gameObject);
            }
        }

        // --- The afterburner key ---

        [Test]
        public void KeyWHeldRunsTheAfterburnerEveryFrame()
        {
            Plane plane = NewPlane();
            Host.RunFrames(1);
            var bonuses = new List<float>();
            Game.FrameProbe.onLateUpdate = () => bonuses.Add(plane.steering.speedBonus);
            Assert.IsNull(Host.PlayInput("0 key 119 down\n3 key 119 up\n"));
            Host.RunFrames(5);
            float b = 10f;
            var expected = new List<float>();
            for (int frame = 0; frame < 5; ++frame)
            {
                if (frame < 3)
                    b = Mathf.Lerp(b, 100f, kFrame * 10f);
                expected.Add(b);
            }
            Assert.AreEqual(expected.Count, bonuses.Count);
            for (int frame = 0; frame < expected.Count; ++frame)
                Assert.AreEqual(expected[frame], bonuses[frame], 1e-5f, "frame " + frame);
        }

        [Test]
        public void AwakeSetsTheFrameRate()
        {
            int before = Application.targetFrameRate;
            try
            {
                Application.targetFrameRate = 30;
                NewPlane();
                Assert.AreEqual(60, Application.targetFrameRate);
            }
            finally
            {
                Application.targetFrameRate = before;
            }
        }

        // --- Disabled controls and no steering ---

        [Test]
        public void DisabledControlsHideTheButtonAndIgnoreTheKeyButTiltStillSteers()
        {
            Plane plane = NewPlane();
            plane.controls.controlsEnabled = false;
            Rect before = plane.fireButton.pixelInset;
            Assert.IsNull(Host.PlayInput("0 key 119 down\n0 accelerometer 0 0 -0.8\n"));
            Host.RunFrames(3);
            Assert.IsFalse(plane.fireButton.enabled);
            Assert.AreEqual(before, plane.fireButton.pixelInset, "no layout");
            Assert.AreEqual(10f, plane.steering.speedBonus, "no afterburner");
            Assert.Greater(plane.steering.pitchInput, 0f, "the tilt pitches");
        }

        [Test]
        public void WithoutSteeringTheButtonIsHiddenAndNothingIsLogged()
        {
            Plane plane = NewPlane(false);
            Host.ClearLog();
            Assert.IsNull(Host.PlayInput("0 key 119 down\n0 accelerometer 0.5 0 -0.8\n0 touch 0 began 10 10\n" +
                                         "1 touch 0 ended 10 10\n"));
            Host.RunFrames(3);
            Assert.IsNull(plane.controls.steering);
            Assert.IsFalse(plane.fireButton.enabled);
            Assert.IsFalse(plane.controls.fireHeld);
            Assert.AreEqual(0, Host.LogCount(), Host.LogCount() > 0 ? Host.LogText(0) : "");
        }

        // --- The sound preference ---

        [Test]
        public void TheSoundPreferenceOneTurnsTheListenerUpAndAnythingElseDown()
        {
            string key = GameConstants.Text("Assembly-Game", "SoundKey");
            var cases = new[] {
                new { store = "int 1", volume = 1f },
                new { store = "int 0", volume = 0f },
                new { store = "int 2", volume = 0f },
                // Another program's value of another kind reads 0.
                new { store = "real 1", volume = 0f },
                new { store = "text 1", volume = 0f },
            };
            foreach (var c in cases)
            {
                if (c.store == "int 1")
                    PlayerPrefs.SetInt(key, 1);
                else if (c.store == "int 0")
                    PlayerPrefs.SetInt(key, 0);
                else if (c.store == "int 2")
                    PlayerPrefs.SetInt(key, 2);
                else if (c.store == "real 1")
                    Host.StorePreference(key, null, 1.0, false);
                else
                    Host.StorePreference(key, "1", 0.0, true);
                AudioListener.volume = 0.5f;
                Plane plane = NewPlane();
                plane.gameObject.audio.clip = AudioClip.Create("engine", 44100, 1, 44100, false, false);
                Host.RunFrames(1);
                Assert.AreEqual(c.volume, AudioListener.volume, c.store);
                Assert.AreEqual(c.volume == 1f, plane.gameObject.audio.isPlaying, c.store);
                Object.DestroyImmediate(plane.fireButton.gameObject);
                Object.DestroyImmediate(plane.gameObject);
            }
            PlayerPrefs.SetInt(key, 0);
            AudioListener.volume = 1f;
        }

        // --- The weapon button ---

        [Test]
        public void ATouchOnTheWeaponButtonSelectsTheNextWeaponAndTheMatrixIsRestored()
        {
            GUIHost.UseDemoBuiltinResources();
            GUIHost.StartGUIManager();
            Plane plane = NewPlane();
            plane.controls.weaponButtonRight = 300;
            plane.controls.weaponButtonDown = 1000;
            plane.controls.weaponButtonStyle = new GUIStyle();
            Host.RunFrames(1);
            // The button's centre: (2048 - 300 + 102.5, 2048 - 1000 + 106.5)
            // virtual units, scaled to the screen, in points.
            float scale = Screen.width / 320f;
            int x = (int)((2048f - 300f + 102.5f) * (Screen.width / 2048f) / scale);
            int y = (int)((2048f - 1000f + 106.5f) * (Screen.height / 1536f) / scale);
            Assert.IsNull(Host.PlayInput("0 touch 0 began " + x + " " + y + "\n1 touch 0 ended " + x + " " + y + "\n"));
            Host.RunFrames(3);
            Assert.AreEqual(1, plane.weapons.current);
            Assert.AreEqual(new Vector3(Screen.width / 2048f, Screen.height / 1536f, 1f), plane.controls.guiScale);

            // Away from it, nothing.
            Assert.IsNull(Host.PlayInput("0 touch 0 began 10 10\n1 touch 0 ended 10 10\n"));
            Host.RunFrames(3);
            Assert.AreEqual(1, plane.weapons.current);

            // The pass leaves the GUI matrix as it found it.
            Matrix4x4 before = Matrix4x4.TRS(new Vector3(3f, 4f, 0f), Quaternion.identity, new Vector3(2f, 2f, 1f));
            Matrix4x4 after = Matrix4x4.identity;
            int passes = 0;
            Game.FrameProbe.onGUI = () => {
                GUI.matrix = before;
                GameConstants.Call(plane.controls, "OnGUI");
                after = GUI.matrix;
                GUI.matrix = Matrix4x4.identity;
                ++passes;
            };
            Host.RunFrames(1);
            Assert.Greater(passes, 0);
            Assert.AreEqual(before, after);
        }
    }
}

namespace VornaEngine.Tests.ChildRuns
{
    [TestFixture]
    public class FireButtonLayout
    {
        [Test]
        public void LaidOutForThisScreen()
        {
            Host.Print("screen " + Screen.width + " " + Screen.height);
            FlightControlsTests.Plane plane = FlightControlsTests.NewPlaneForChild();
            Host.RunFrames(2);
            Assert.AreEqual(FlightControlsTests.InsetForChild(Screen.width, Screen.height), plane.fireButton.pixelInset);
        }
    }
}

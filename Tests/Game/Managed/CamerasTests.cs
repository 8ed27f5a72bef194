// The flight level's camera switcher and the player's marker over scenes
// built here: cycling cameras with their listeners, registration, recovery
// when a level script turns every camera off, key C, the chase step against
// the numpy model, and the switch button.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class CamerasTests
    {
        [SetUp]
        public void SetUp()
        {
            Game.FrameProbe.Clear();
            RenderHost.SetWindowSize(Screen.width, Screen.height);
        }

        [TearDown]
        public void TearDown()
        {
            Game.FrameProbe.Clear();
            GUIHost.StopGUIManager();
        }

        static GameObject NewCamera(string name, bool withCamera = true, bool withListener = true)
        {
            GameObject holder = Host.NewGameObject(name);
            if (withCamera)
                holder.AddComponent(typeof(Camera));
            if (withListener)
                holder.AddComponent(typeof(AudioListener));
            return holder;
        }

        static CameraSwitcher NewSwitcher(out GameObject main)
        {
            main = NewCamera("Main camera");
            return (CameraSwitcher)Host.AddScript(main, typeof(CameraSwitcher));
        }

        static bool On(GameObject holder)
        {
            var listener = (Behaviour)holder.GetComponent(typeof(AudioListener));
            Assert.AreEqual(holder.camera.enabled, listener.enabled, holder.name + ": camera and listener together");
            return holder.camera.enabled;
        }

        [Test]
        public void CyclingSwitchesEachCameraWithItsListener()
        {
            GameObject main;
            CameraSwitcher switcher = NewSwitcher(out main);
            GameObject scope = NewCamera("Scope");
            Assert.AreEqual(new[] { main }, switcher.cameras, "Awake lists its own camera");
            switcher.AddCamera(scope);

            switcher.NextCamera();
            Assert.AreEqual(1, switcher.current);
            Assert.IsFalse(On(main));
            Assert.IsTrue(On(scope));
            switcher.NextCamera();
            Assert.AreEqual(0, switcher.current, "from the last back to the first");
            Assert.IsTrue(On(main));
            Assert.IsFalse(On(scope));

            // Null entries and objects without a camera or listener are
            // passed over.
            GameObject bare = NewCamera("Bare", false, false);
            GameObject deaf = NewCamera("Deaf", true, false);
            switcher.cameras = new[] { main, null, bare, deaf };
            switcher.current = 2;
            switcher.NextCamera();
            Assert.AreEqual(3, switcher.current);
            Assert.IsTrue(deaf.camera.enabled);
            Assert.IsFalse(main.camera.enabled);
            switcher.NextCamera();
            Assert.AreEqual(0, switcher.current);
            Assert.IsTrue(On(main));
            Assert.IsFalse(deaf.camera.enabled);

            // An empty list: the index wraps to 0 and nothing is switched on.
            main.camera.enabled = false;
            ((Behaviour)main.GetComponent(typeof(AudioListener))).enabled = false;
            switcher.cameras = new GameObject[0];
            switcher.current = 4;
            switcher.NextCamera();
            Assert.AreEqual(0, switcher.current);
            Assert.IsFalse(On(main));
            Assert.AreEqual(0, Host.LogCount());
        }

        [Test]
        public void AddCameraAppendsToACopy()
        {
            GameObject main;
            CameraSwitcher switcher = NewSwitcher(out main);
            GameObject[] listed = switcher.cameras;
            GameObject other = NewCamera("Other");
            switcher.AddCamera(other);
            Assert.AreEqual(new[] { main }, listed, "the old list is left as it was");
            Assert.AreEqual(new[] { main, other }, switcher.cameras);
            switcher.cameras = null;
            switcher.AddCamera(other);
            Assert.AreEqual(new[] { other }, switcher.cameras);
        }

        [Test]
        public void ThePlayersMarkerRegistersTheScopeAndIsTheSwitchersTarget()
        {
            GameObject main;
            CameraSwitcher switcher = NewSwitcher(out main);
            GameObject plane = Host.NewGameObject("Player plane");
            var hud = (ScreenMarkerGUI)Host.AddScript(plane, typeof(ScreenMarkerGUI));
            GameObject scope = NewCamera("Scope");
            hud.zoomCamera = scope;
            var marker = (PlayerMarker)Host.AddScript(plane, typeof(PlayerMarker));
            Host.RunFrames(1);
            Assert.AreSame(hud, marker.hud);
            Assert.AreEqual(new[] { main, scope }, switcher.cameras);
            Assert.AreSame(plane, switcher.target);

            // A HUD without a scope registers nothing.
            GameObject other = Host.NewGameObject("Other plane");
            Host.AddScript(other, typeof(ScreenMarkerGUI));
            Host.AddScript(other, typeof(PlayerMarker));
            Host.RunFrames(1);
            Assert.AreEqual(2, switcher.cameras.Length);
        }

        [Test]
        public void WhenEveryListedCameraIsOffTheOwnOneComesBackNextFrame()
        {
            GameObject main;
            CameraSwitcher switcher = NewSwitcher(out main);
            GameObject scope = NewCamera("Scope");
            switcher.AddCamera(scope);
            Host.RunFrames(1);
            main.camera.enabled = false;
            ((Behaviour)main.GetComponent(typeof(AudioListener))).enabled = false;
            scope.camera.enabled = false;
            Host.RunFrames(1);
            Assert.IsTrue(On(main));
            Assert.IsFalse(scope.camera.enabled);

            // One listed camera on is enough: the own one stays off.
            main.camera.enabled = false;
            ((Behaviour)main.GetComponent(typeof(AudioListener))).enabled = false;
            scope.camera.enabled = true;
            Host.RunFrames(1);
            Assert.IsFalse(On(main));
        }

        [Test]
        public void KeyCCyclesOncePerPress()
        {
            GameObject main;
            CameraSwitcher switcher = NewSwitcher(out main);
            switcher.AddCamera(NewCamera("Scope"));
            switcher.AddCamera(NewCamera("Tail"));
            Host.RunFrames(1);
            var seen = new List<int>();
            Host.AddScript(Host.NewGameObject("Probe"), typeof(Game.FrameProbe));
            Game.FrameProbe.onLateUpdate = () => seen.Add(switcher.current);
            Assert.IsNull(Host.PlayInput("0 key 99 down\n3 key 99 up\n5 key 99 down\n6 key 99 up\n"));
            Host.RunFrames(8);
            Assert.AreEqual(new[] { 1, 1, 1, 1, 1, 2, 2, 2 }, seen.ToArray());
        }

        // The camera behind a plane that stands still, heading 30 degrees:
        // it looks ahead of the plane and closes in the faster the farther it
        // is, step by step as the model does.
        [Test]
        public void TheChaseStepFollowsTheModel()
        {
            const int kSteps = 100;
            GameObject main;
            CameraSwitcher switcher = NewSwitcher(out main);
            GameObject plane = Host.NewGameObject("Plane");
            Vector3 at = new Vector3(3f, 20f, 40f);
            Quaternion heading = Quaternion.Euler(0f, 30f, 0f);
            Host.SetWorldPose(plane, ref at, ref heading);
            Vector3 start = new Vector3(0f, 5f, -30f);
            Quaternion none = Quaternion.identity;
            Host.SetWorldPose(main, ref start, ref none);
            switcher.target = plane;
            Host.AddScript(main, typeof(Game.FrameProbe));
            var states = new List<float[]>();
            Game.FrameProbe.onFixedUpdate = () => {
                if (states.Count == kSteps)
                    return;
                Vector3 p = main.transform.position;
                Vector3 f = main.transform.forward;
                states.Add(new[] { p.x, p.y, p.z, f.x, f.y, f.z });
            };
            Host.RunFrames(kSteps * 6 / 5 + 5);
            Assert.AreEqual(kSteps, states.Count);
            float[][] model = FlightModels.Run("chase", "100", "0.02", "10", "0.5", "10", "0", "5", "-30", "3", "20",
                                               "40", "30");
            for (int step = 0; step < kSteps; ++step)
                for (int k = 0; k < 6; ++k)
                    Assert.AreEqual(model[step][k], states[step][k], 1e-5f,
                                    "step " + step + " value " + k);
        }

        [Test]
        public void TheSwitchButtonCyclesOnlyWithATarget()
        {
            GUIHost.UseDemoBuiltinResources();
            GUIHost.StartGUIManager();
            GameObject main;
            CameraSwitcher switcher = NewSwitcher(out main);
            switcher.buttonStyle = new GUIStyle();
            switcher.AddCamera(NewCamera("Scope"));
            Host.RunFrames(1);
            // The button's centre, (1805 + 113, 39 + 80.5) virtual, in points.
            float scale = Screen.width / 320f;
            int x = (int)(1918f * (Screen.width / 2048f) / scale);
            int y = (int)(119.5f * (Screen.height / 1536f) / scale);
            string click = "0 touch 0 began " + x + " " + y + "\n1 touch 0 ended " + x + " " + y + "\n";

            Assert.IsNull(Host.PlayInput(click));
            Host.RunFrames(3);
            Assert.AreEqual(0, switcher.current, "no target, no button");

            switcher.target = Host.NewGameObject("Plane");
            Assert.IsNull(Host.PlayInput(click));
            Host.RunFrames(3);
            Assert.AreEqual(1, switcher.current);
        }
    }
}

// The Flight level as built for the player (the level-run bundle), under
// the input file its replay plays: after 90 frames the player's plane points
// where the numpy model of the controls and the steering puts it, given the
// physics steps each frame ran and the tilt each frame read. Run by its own
// CTest entry over the level-run bundle (Game.Levels.FlightLevelReplayTests).
using System;
using System.Collections.Generic;
using System.IO;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class FlightLevelReplayTests
    {
        const int kFlightLevel = 2;
        const int kFrames = 90;

        [Test]
        public void ThePlanesHeadingFollowsTheModelUnderTheReplaysInput()
        {
            string folder = Environment.GetEnvironmentVariable("VORNA_GAME_INPUT_FOLDER");
            Assert.IsNotNull(folder, "VORNA_GAME_INPUT_FOLDER is not set");
            Application.LoadLevel(kFlightLevel);
            Host.FinishLevelLoads();
            Assert.AreEqual("Flight", Application.loadedLevelName);
            GameObject plane = GameObject.Find("Player");
            Assert.IsNotNull(plane);
            var steering = plane.GetComponent<RigidbodyFlightSteering>();
            Assert.IsNotNull(steering);
            Assert.IsFalse(steering.autopilot);

            // After the level's own scripts, so that its Update reads what
            // the controls read in the same frame.
            Game.FrameProbe.Clear();
            Host.AddScript(plane, typeof(Game.FrameProbe));
            var frames = new List<float[]>();
            var forwards = new List<Vector3>();
            int steps = 0;
            Game.FrameProbe.onFixedUpdate = () => ++steps;
            Game.FrameProbe.onUpdate = () => {
                Vector3 a = Input.acceleration;
                frames.Add(new[] { steps, Time.deltaTime, a.x, a.y });
                steps = 0;
            };
            Game.FrameProbe.onLateUpdate = () => forwards.Add(steering.rigidbody.rotation * Vector3.forward);
            string refused = Host.PlayInput(File.ReadAllText(Path.Combine(folder, "FlightReplay.txt")));
            Assert.IsNull(refused, refused);
            Host.RunFrames(kFrames);
            Game.FrameProbe.Clear();
            Assert.AreEqual(kFrames, frames.Count);

            var arguments = new List<string> { "controls", "1", kFrames.ToString() };
            foreach (float[] frame in frames)
                foreach (float value in frame)
                    arguments.Add(FlightNumbers.Bits(value));
            float[][] model = FlightModels.Run(arguments.ToArray());
            Assert.AreEqual(kFrames, model.Length);
            for (int k = 0; k < kFrames; ++k)
            {
                Vector3 f = forwards[k];
                Assert.AreEqual(model[k][0], f.x, 1e-3f, "frame " + k + " forward x");
                Assert.AreEqual(model[k][1], f.y, 1e-3f, "frame " + k + " forward y");
                Assert.AreEqual(model[k][2], f.z, 1e-3f, "frame " + k + " forward z");
            }
            float heading = (float)(Math.Atan2(forwards[kFrames - 1].x, forwards[kFrames - 1].z) * 180.0 / Math.PI);
            Assert.AreEqual(model[kFrames - 1][3], heading, 1e-3f, "the heading after 90 frames");
            // The tilt turned the plane: a replay of a plane flying straight
            // on would show nothing of the controls.
            Assert.Greater(Math.Abs(heading), 2f);

            // Key C at tick 100: the view goes to the scope the player's
            // marker registered, the chase camera and its listener go off.
            GameObject chase = GameObject.Find("Main Camera");
            GameObject scope = GameObject.Find("Player/ScopeCamera");
            Assert.IsTrue(chase.camera.enabled);
            Assert.IsFalse(scope.camera.enabled);
            var switcher = chase.GetComponent<CameraSwitcher>();
            Assert.AreEqual(new[] { chase, scope }, switcher.cameras);
            Assert.AreSame(plane, switcher.target);
            Host.RunFrames(20);
            Assert.AreEqual(1, switcher.current);
            Assert.IsTrue(scope.camera.enabled);
            Assert.IsFalse(chase.camera.enabled);
            Assert.IsFalse(((Behaviour)chase.GetComponent(typeof(AudioListener))).enabled);
        }
    }
}

// The first-person and platform input scripts over the default input axes,
// driven by the arrow keys: the stick shaping, the camera-relative move and
// the limited turn, and the two vector helpers against the numpy model of
// Tests/Game/Models/motor_models.py.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaEngine;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class MotorInputTests
    {
        const int kMainCameraTag = 5;
        readonly List<GameObject> made = new List<GameObject>();

        [SetUp]
        public void SetUp()
        {
            Game.FrameProbe.Clear();
            Host.ClearLog();
        }

        [TearDown]
        public void TearDown()
        {
            Host.SetKey(KeyCode.RightArrow, false);
            Host.SetKey(KeyCode.UpArrow, false);
            Host.RunFrames(30);  // lets the axes fall back
            foreach (GameObject gameObject in made)
                if (gameObject)
                    Object.DestroyImmediate(gameObject);
            made.Clear();
            Game.FrameProbe.Clear();
        }

        GameObject New(string name)
        {
            GameObject gameObject = Host.NewGameObject(name);
            made.Add(gameObject);
            return gameObject;
        }

        // A character in the air far above everything, so the motor's own
        // steps never touch the facing; the input script under test.
        CharacterMotorScript Character(Type input, float yaw)
        {
            GameObject sailor = New("Sailor");
            Vector3 position = new Vector3(0f, 500f, 0f);
            Quaternion rotation = Quaternion.Euler(0f, yaw, 0f);
            Host.SetWorldPose(sailor, ref position, ref rotation);
            sailor.AddComponent(typeof(CharacterController));
            var motor = (CharacterMotorScript)Host.AddScript(sailor, typeof(CharacterMotorScript));
            Host.AddScript(sailor, input);
            Host.AddScript(sailor, typeof(Game.FrameProbe));
            return motor;
        }

        static void AreNear(Vector3 expected, Vector3 actual, float tolerance, string what)
        {
            Assert.AreEqual(expected.x, actual.x, tolerance, what + " x");
            Assert.AreEqual(expected.y, actual.y, tolerance, what + " y");
            Assert.AreEqual(expected.z, actual.z, tolerance, what + " z");
        }

        [Test]
        public void FirstPersonInputIsShapedAndTurnedByTheCharactersFacing()
        {
            CharacterMotorScript motor = Character(typeof(FirstPersonInputScript), 90f);
            var frames = new List<KeyValuePair<Vector3, Vector3>>();
            Game.FrameProbe.onUpdate = () => frames.Add(new KeyValuePair<Vector3, Vector3>(
                new Vector3(Input.GetAxis("Horizontal"), 0f, Input.GetAxis("Vertical")), motor.moveInput));
            Host.SetKey(KeyCode.RightArrow, true);
            Host.SetKey(KeyCode.UpArrow, true);
            Host.RunFrames(40);
            Quaternion facing = Quaternion.Euler(0f, 90f, 0f);
            bool ramped = false;
            foreach (KeyValuePair<Vector3, Vector3> frame in frames)
            {
                Vector3 raw = frame.Key;
                float length = raw.magnitude;
                if (length > 0f && length < 0.9f)
                    ramped = true;
                Vector3 expected = length == 0f ? Vector3.zero
                                                : facing * (raw / length * Math.Min(1f, length) * Math.Min(1f, length));
                AreNear(expected, frame.Value, 1e-5f, "raw " + raw);
            }
            Assert.IsTrue(ramped, "the smoothed axes passed through partial deflections");
            Vector3 last = frames[frames.Count - 1].Value;
            Assert.AreEqual(1f, last.magnitude, 1e-5f, "(1, 1) becomes a unit diagonal");
            AreNear(facing * new Vector3(0.70710677f, 0f, 0.70710677f), last, 1e-5f, "turned by the facing");
            Assert.IsFalse(motor.jumpInput);
        }

        [Test]
        public void PlatformInputUnderACameraLookingDownMovesTowardsTheTopOfTheScreenAndTurnsAtTheLimit()
        {
            GameObject eye = New("Eye");
            Vector3 above = new Vector3(0f, 520f, 0f);
            Quaternion down = Quaternion.Euler(90f, 0f, 0f);
            Host.SetWorldPose(eye, ref above, ref down);
            eye.AddComponent(typeof(Camera));
            Host.SetTagNumber(eye, kMainCameraTag);
            CharacterMotorScript motor = Character(typeof(PlatformInputScript), 90f);
            var yaws = new List<float>();
            var inputs = new List<Vector3>();
            Game.FrameProbe.onUpdate = () => {
                yaws.Add(motor.transform.rotation.eulerAngles.y);
                inputs.Add(motor.moveInput);
            };
            Host.SetKey(KeyCode.UpArrow, true);
            Host.RunFrames(60);
            Vector3 last = inputs[inputs.Count - 1];
            AreNear(new Vector3(0f, 0f, 1f), last, 1e-5f, "the top of the screen is +z");
            float previous = 90f;
            bool turnedEarly = false;
            for (int i = 0; i < yaws.Count; ++i)
            {
                float turn = Mathf.Abs(Mathf.DeltaAngle(previous, yaws[i]));
                Assert.LessOrEqual(turn, 360f / 60f + 1e-3f, "frame " + i);
                if (inputs[i].magnitude <= 0.1f && turn > 0f)
                    turnedEarly = true;
                previous = yaws[i];
            }
            Assert.IsFalse(turnedEarly, "no turn while the shaped input is at most 0.1");
            Assert.AreEqual(0f, Mathf.DeltaAngle(0f, yaws[yaws.Count - 1]), 1e-3f, "faces the move at last");
            Assert.Greater(Array.FindIndex(inputs.ToArray(), v => v.magnitude > 0f), -1);
        }

        [Test]
        public void TurnTowardsAndFlattenOntoPlaneAgreeWithTheModel()
        {
            CharacterMotorScript motor = Character(typeof(PlatformInputScript), 0f);
            var input = (PlatformInputScript)motor.GetComponent(typeof(PlatformInputScript));
            input.enabled = false;  // no camera here: only the helpers are called
            var cases = new[] {
                new[] { 0f, 0f, 1f, 1f, 0f, 0f, 30f, 0f, 1f, 0f },
                new[] { 0f, 0f, 2f, -1f, 0f, 0f, 45f, 0f, 1f, 0f },
                new[] { 0.3f, 0.5f, 0.8f, -0.6f, 0.2f, 0.1f, 200f, 0.1f, 0.9f, 0.2f },
                new[] { 1f, 0f, 0f, 0f, 1f, 1f, 5f, 0f, 0f, 1f },
                new[] { 0f, 0f, 1f, 0f, 0f, 1f, 0f, 0f, 1f, 0f },
            };
            foreach (float[] c in cases)
            {
                float[] model = MotorModels.Run("turn", c);
                var from = new Vector3(c[0], c[1], c[2]);
                var to = new Vector3(c[3], c[4], c[5]);
                Vector3 turned = input.TurnTowards(from, to, c[6]);
                AreNear(new Vector3(model[0], model[1], model[2]), turned, 1e-4f, "turned " + from + " to " + to);
                Vector3 flat = input.FlattenOntoPlane(turned, new Vector3(c[7], c[8], c[9]));
                AreNear(new Vector3(model[3], model[4], model[5]), flat, 1e-4f, "flattened");
            }
        }
    }
}

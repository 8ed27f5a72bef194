// The plane's steering over scenes built here: the command operations at
// one frame's time, the step without a rigid body, manual flight against the
// numpy model, and the autopilot's bank. Frames are 1/60 s and physics steps
// 0.02 s.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class FlightSteeringTests
    {
        [SetUp]
        public void SetUp() { Game.FrameProbe.Clear(); }

        [TearDown]
        public void TearDown() { Game.FrameProbe.Clear(); }

        // A plane: the steering, optionally a rigid body, and a probe after
        // both.
        static RigidbodyFlightSteering NewPlane(bool withBody, Quaternion rotation)
        {
            GameObject plane = Host.NewGameObject("Plane");
            Vector3 origin = Vector3.zero;
            Host.SetWorldPose(plane, ref origin, ref rotation);
            if (withBody)
                plane.AddComponent(typeof(Rigidbody));
            var steering = (RigidbodyFlightSteering)Host.AddScript(plane, typeof(RigidbodyFlightSteering));
            Host.AddScript(plane, typeof(Game.FrameProbe));
            return steering;
        }

        static void AssertClose(float expected, float actual, float tolerance, string what)
        {
            Assert.That(Math.Abs(expected - actual) <= tolerance, what + ": expected " + expected + ", got " + actual);
        }

        // The commands blend by the frame's time: one frame of 1/60 s.
        [Test]
        public void CommandsAreClampedThenBlendedByTheFrameTime()
        {
            RigidbodyFlightSteering steering = NewPlane(false, Quaternion.identity);
            Host.RunFrames(5);  // the first frames of the process take a physics step's time
            float frame = 0f;
            Game.FrameProbe.onUpdate = () => {
                Game.FrameProbe.onUpdate = null;
                frame = Time.deltaTime;
                steering.Steer(new Vector2(5f, -3f));
                steering.AddYaw(0.5f);
                steering.Afterburner();
            };
            Host.RunFrames(1);
            Assert.AreEqual(1f / 60f, frame, 1e-7f);
            Assert.AreEqual(0.033333335f, steering.rollInput);  // 5 counts as 2
            Assert.AreEqual(-0.016666668f, steering.pitchInput);  // -3 counts as -1
            Assert.AreEqual(0.008333334f, steering.yawInput);
            Assert.AreEqual(25f, steering.speedBonus);  // from 10 towards 100 by 10 frames' time

            // The gains scale the clamped command.
            steering.rollInput = steering.pitchInput = 0f;
            steering.rollGain = 3f;
            steering.pitchGain = 0.5f;
            Game.FrameProbe.onUpdate = () => {
                Game.FrameProbe.onUpdate = null;
                steering.Steer(new Vector2(-9f, 9f));
            };
            Host.RunFrames(1);
            Assert.AreEqual(Mathf.Lerp(0f, -6f, 1f / 60f), steering.rollInput, 1e-7f);
            Assert.AreEqual(Mathf.Lerp(0f, 0.5f, 1f / 60f), steering.pitchInput, 1e-7f);
        }

        [Test]
        public void WithoutARigidBodyTheStepChangesNothing()
        {
            RigidbodyFlightSteering steering = NewPlane(false, Quaternion.identity);
            steering.yawInput = 1.5f;
            steering.pitchInput = 0.5f;
            int steps = 0;
            Game.FrameProbe.onFixedUpdate = () => ++steps;
            Host.RunFrames(10);
            Assert.Greater(steps, 5);
            Assert.AreEqual(1.5f, steering.yawInput, "no decay of the yaw");
            Assert.AreEqual(10f, steering.speedBonus, "no decay of the bonus");
            Assert.AreEqual(Quaternion.identity, steering.commandedRotation);
        }

        [Test]
        public void StartFindsTheWeaponSelectorOfItsObject()
        {
            RigidbodyFlightSteering steering = NewPlane(false, Quaternion.identity);
            var selector = (WeaponSelector)Host.AddScript(steering.gameObject, typeof(WeaponSelector));
            Host.RunFrames(1);
            Assert.AreSame(selector, steering.weaponSelector);
        }

        // Commands at 0 from a heading of 90 degrees: the commanded attitude
        // stays the identity, so the body turns to the world's forward axis,
        // and its speed goes to cruise plus a bonus decaying to cruise. The
        // physics step pulls it down by gravity between steps.
        [Test]
        public void ManualFlightFollowsTheModelStepByStep()
        {
            const int kSteps = 300;
            RigidbodyFlightSteering steering = NewPlane(true, Quaternion.Euler(0f, 90f, 0f));
            Rigidbody body = steering.rigidbody;
            var states = new List<float[]>();
            Game.FrameProbe.onFixedUpdate = () => {
                if (states.Count == kSteps)
                    return;
                Quaternion q = body.rotation;
                Vector3 v = body.velocity;
                states.Add(new[] { q.x, q.y, q.z, q.w, v.x, v.y, v.z, steering.speedBonus });
            };
            Host.RunFrames(kSteps * 6 / 5 + 5);  // 0.02 s steps in 1/60 s frames
            Assert.AreEqual(kSteps, states.Count);
            Vector3 g = Physics.gravity;
            float[][] model = FlightModels.Run("manual", "300", "90", "10", "50", "0.02", "0.02", "1",
                                               FlightNumbers.Bits(g.x), FlightNumbers.Bits(g.y), FlightNumbers.Bits(g.z));
            Assert.AreEqual(kSteps, model.Length);
            string[] names = { "rotation.x", "rotation.y", "rotation.z", "rotation.w", "velocity.x", "velocity.y",
                               "velocity.z", "speedBonus" };
            for (int step = 0; step < kSteps; ++step)
                for (int k = 0; k < names.Length; ++k)
                    // The velocity is some 100 long: its tolerance is relative.
                    AssertClose(model[step][k], states[step][k], k >= 4 && k < 7 ? 1e-4f * 100f : 1e-4f,
                                "step " + step + " " + names[k]);
            Assert.AreEqual(Quaternion.identity, steering.commandedRotation);
            Assert.Less(Quaternion.Angle(Quaternion.identity, body.rotation), 0.5f, "turned to the world's forward");
            Assert.Greater(body.velocity.z, 95f);
        }

        // The autopilot's first step towards a target whose smoothed point is
        // already on it: the turn towards it, then the bank, measured as the
        // rotation left after the turn.
        [Test]
        public void TheAutopilotBanksByHowFarTheTargetLiesOffTheNose()
        {
            var cases = new[] {
                new { target = new Vector3(0f, 0f, 100f), bank = Vector3.zero, what = "dead ahead" },
                new { target = new Vector3(100f, 0f, 100f), bank = new Vector3(0f, 0f, -10f * 0.70710677f),
                      what = "to the right" },
                new { target = new Vector3(0f, 60f, 80f), bank = new Vector3(-2f * 0.6f, 0f, 0f), what = "above" },
            };
            foreach (var c in cases)
            {
                RigidbodyFlightSteering steering = NewPlane(true, Quaternion.identity);
                steering.autopilot = true;
                steering.hasTarget = true;
                steering.targetPosition = steering.smoothedTarget = c.target;
                Quaternion? first = null;
                Quaternion commanded = Quaternion.identity;
                Game.FrameProbe.onFixedUpdate = () => {
                    if (first != null)
                        return;
                    first = steering.rigidbody.rotation;
                    commanded = steering.commandedRotation;
                };
                Host.RunFrames(3);
                Assert.IsTrue(first.HasValue, c.what);
                Quaternion turned = Quaternion.Lerp(Quaternion.identity, Quaternion.LookRotation(c.target), 0.02f);
                Quaternion bank = Quaternion.Inverse(turned) * first.Value;
                Assert.Less(Quaternion.Angle(Quaternion.Euler(c.bank), bank), 1e-3f, c.what);
                Assert.AreEqual(Quaternion.LookRotation(c.target), commanded, c.what);
                Object.DestroyImmediate(steering.gameObject);
            }
        }

        [Test]
        public void TheAutopilotWithoutATargetFliesStraightOn()
        {
            Quaternion heading = Quaternion.Euler(0f, 90f, 0f);
            RigidbodyFlightSteering steering = NewPlane(true, heading);
            steering.autopilot = true;
            steering.targetPosition = new Vector3(0f, 0f, 500f);  // not valid without hasTarget
            Host.RunFrames(120);
            Rigidbody body = steering.rigidbody;
            Assert.Less(FlightNumbers.Apart(heading, body.rotation), 1e-5f);
            Assert.AreEqual(Vector3.zero, steering.smoothedTarget);
            Assert.Greater(body.velocity.x, 50f);
            Assert.AreEqual(0f, body.velocity.z, 1e-3f);
        }
    }
}

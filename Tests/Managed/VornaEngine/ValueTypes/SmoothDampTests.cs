// SmoothDamp's trajectories step by step against the generated tables, with
// the velocity carried along as a script carries it, and its edge cases.
using System;
using NUnit.Framework;
using T = VornaEngine.Tests.TableBits;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class SmoothDampTests
    {
        static void Follow(long[][] table, bool angles, string what)
        {
            float current = T.F(table[0][0]);
            float velocity = 0f;
            for (int i = 0; i < table.Length; ++i)
            {
                long[] r = table[i];
                float target = T.F(r[1]), smoothTime = T.F(r[2]), maxSpeed = T.F(r[3]), deltaTime = T.F(r[4]);
                T.AreSame(r[0], current, what + " step " + i + " current");
                current = angles ? Mathf.SmoothDampAngle(current, target, ref velocity, smoothTime, maxSpeed, deltaTime)
                                 : Mathf.SmoothDamp(current, target, ref velocity, smoothTime, maxSpeed, deltaTime);
                T.AreSame(r[5], current, what + " step " + i + " output");
                T.AreSame(r[6], velocity, what + " step " + i + " velocity");
            }
        }

        [Test]
        public void TrajectoriesMatchTheTableStepByStep()
        {
            Follow(ValueTypeTables.SmoothDampFollow, false, "follow");
            Follow(ValueTypeTables.SmoothDampLimited, false, "limited speed, uneven steps");
            Follow(ValueTypeTables.SmoothDampAngle, true, "angle");
        }

        [Test]
        public void SingleStepsMatchTheTable()
        {
            long[][] table = ValueTypeTables.SmoothDampStep;
            for (int i = 0; i < table.Length; ++i)
            {
                long[] r = table[i];
                float velocity = 0f;
                float output = Mathf.SmoothDamp(T.F(r[0]), T.F(r[1]), ref velocity, T.F(r[2]), T.F(r[3]), T.F(r[4]));
                T.AreSame(r[5], output, T.Row(i) + " output");
                T.AreSame(r[6], velocity, T.Row(i) + " velocity");
            }
        }

        [Test]
        public void EdgeCasesOfTheArguments()
        {
            float velocity = 0f;
            Assert.AreEqual(4f, Mathf.SmoothDamp(4f, 4f, ref velocity, 0.3f, float.PositiveInfinity, 0.02f));
            Assert.AreEqual(0f, velocity);
            // A smoothing time of 0 acts as 0.0001.
            float v0 = 0f, v1 = 0f;
            float zero = Mathf.SmoothDamp(1f, 3f, ref v0, 0f, float.PositiveInfinity, 0.00001f);
            float smallest = Mathf.SmoothDamp(1f, 3f, ref v1, 0.0001f, float.PositiveInfinity, 0.00001f);
            Assert.AreEqual(smallest, zero);
            Assert.AreEqual(v1, v0);
            // No speed at all: a resting follower stays where it is.
            velocity = 0f;
            Assert.AreEqual(2f, Mathf.SmoothDamp(2f, 9f, ref velocity, 0.5f, 0f, 0.02f));
        }

        [Test]
        public void AFollowerPausedOnItsTargetResumesWithoutNaN()
        {
            // Arriving fast, the follower would pass its target: it is put on
            // the target and stopped there.
            float current = 9.99f, velocity = 10f;
            current = Mathf.SmoothDamp(current, 10f, ref velocity, 0.3f, float.PositiveInfinity, 1f / 60f);
            Assert.AreEqual(10f, current, "the follower has landed on its target");
            Assert.AreEqual(0f, velocity);
            // Paused: time scale 0 gives frames with a delta time of 0.
            for (int frame = 0; frame < 3; ++frame)
            {
                current = Mathf.SmoothDamp(current, 10f, ref velocity, 0.1f, float.PositiveInfinity, 0f);
                Assert.AreEqual(10f, current);
                Assert.AreEqual(0f, velocity);
            }
            current = Mathf.SmoothDamp(current, 12f, ref velocity, 0.1f, float.PositiveInfinity, 1f / 60f);
            Assert.IsFalse(float.IsNaN(current) || float.IsNaN(velocity));
            Assert.Greater(current, 10f);
        }

        // The same through the player: a time scale of 0 pauses the frames'
        // delta time, and the short form follows it.
        [Test]
        public void AFollowerOnItsTargetStaysThereWhileTheTimeScaleIsZero()
        {
            float saved = Time.timeScale;
            try
            {
                float current = 10f, velocity = 0f;
                VornaTests.Host.RunFrames(2);   // past the player's first frames
                Time.timeScale = 0f;
                for (int frame = 0; frame < 3; ++frame)
                {
                    VornaTests.Host.RunFrames(1);
                    Assert.AreEqual(0f, Time.deltaTime, "paused");
                    current = Mathf.SmoothDamp(current, 10f, ref velocity, 0.2f);
                    Assert.AreEqual(10f, current);
                    Assert.AreEqual(0f, velocity);
                }
                Time.timeScale = 1f;
                VornaTests.Host.RunFrames(1);
                Assert.Greater(Time.deltaTime, 0f, "resumed");
                for (int frame = 0; frame < 5; ++frame)
                    current = Mathf.SmoothDamp(current, 11f, ref velocity, 0.2f);
                Assert.IsFalse(float.IsNaN(current) || float.IsNaN(velocity));
                Assert.Greater(current, 10f);
                Assert.Less(current, 11f);
            }
            finally
            {
                Time.timeScale = saved;
            }
        }

        [Test]
        public void ShortFormsStepByTheFramesDeltaTimeWithoutASpeedLimit()
        {
            VornaTests.Host.RunFrames(2);
            float dt = Time.deltaTime;
            Assert.Greater(dt, 0f, "frames have run");
            float v0 = 1f, v1 = 1f;
            Assert.AreEqual(Mathf.SmoothDamp(0f, 50f, ref v1, 0.4f, float.PositiveInfinity, dt), Mathf.SmoothDamp(0f, 50f, ref v0, 0.4f));
            Assert.AreEqual(v1, v0);
            v0 = v1 = 2f;
            Assert.AreEqual(Mathf.SmoothDampAngle(350f, 10f, ref v1, 0.4f, float.PositiveInfinity, dt),
                            Mathf.SmoothDampAngle(350f, 10f, ref v0, 0.4f));
            Assert.AreEqual(v1, v0);
            v0 = v1 = 2f;
            Assert.AreEqual(Mathf.SmoothDampAngle(350f, 10f, ref v1, 0.4f, 3f, dt), Mathf.SmoothDampAngle(350f, 10f, ref v0, 0.4f, 3f));
            Assert.AreEqual(v1, v0);
        }

        [Test]
        public void SmoothDampAngleAimsAtTheNearestAngleAndDoesNotWrap()
        {
            float velocity = 0f, current = 350f;
            for (int i = 0; i < 200; ++i)
                current = Mathf.SmoothDampAngle(current, 10f, ref velocity, 0.1f, float.PositiveInfinity, 1f / 30f);
            Assert.AreEqual(370f, current, 1e-3f);
        }
    }
}

// The engine clock from scripts: the time scale's range, the frame clock
// stopped by a scale of 0 while real time goes on, the fixed step inside
// FixedUpdate and the level clock restarting with a load.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace Game
{
    public class ClockReader : VornaEngine.MonoBehaviour
    {
        public static List<float> updateDeltas = new List<float>();
        public static List<float> fixedDeltas = new List<float>();

        void Update() { updateDeltas.Add(VornaEngine.Time.deltaTime); }
        void FixedUpdate() { fixedDeltas.Add(VornaEngine.Time.deltaTime); }
    }
}

namespace VornaEngine.Tests
{
    [TestFixture]
    public class TimeTests
    {
        const string kOutOfRange = "Time.timeScale is out of range. Needs to be between 0 and 100.";

        [TearDown]
        public void RestoreTimeScale()
        {
            Time.timeScale = 1.0F;
        }

        [Test]
        public void TheTimeScaleTakesZeroToAHundredAndRefusesTheRest()
        {
            float[] accepted = { 0.0F, 100.0F, 0.5F, 1.0F };
            foreach (float scale in accepted)
            {
                Time.timeScale = scale;
                Assert.AreEqual(scale, Time.timeScale);
            }
            Assert.AreEqual(0, Host.LogCount());

            Time.timeScale = 2.0F;
            float[] refused = { 100.5F, -1.0F, -0.0001F };
            foreach (float scale in refused)
            {
                Host.ClearLog();
                Time.timeScale = scale;
                Assert.AreEqual(2.0F, Time.timeScale, "after " + scale);
                Assert.AreEqual(1, Host.LogCount());
                Assert.AreEqual(kOutOfRange, Host.LogText(0));
            }
        }

        static Game.ClockReader NewReader()
        {
            GameObject holder = Host.NewGameObject("Clock");
            Game.ClockReader reader = (Game.ClockReader)Host.AddScript(holder, typeof(Game.ClockReader));
            Host.RunFrames(1);
            Game.ClockReader.updateDeltas.Clear();
            Game.ClockReader.fixedDeltas.Clear();
            return reader;
        }

        [Test]
        public void AtTimeScaleZeroTheFrameClockStopsWhileRealTimeGoesOn()
        {
            NewReader();
            Time.timeScale = 0.0F;
            Host.RunFrames(1);
            float time = Time.time;
            float real = Time.realtimeSinceStartup;
            Game.ClockReader.updateDeltas.Clear();
            Host.RunFrames(6);
            CollectionAssert.AreEqual(new float[] { 0, 0, 0, 0, 0, 0 }, Game.ClockReader.updateDeltas);
            Assert.AreEqual(time, Time.time);
            Assert.AreEqual(0.1, Time.realtimeSinceStartup - real, 0.002, "six refreshes of the injected clock");
        }

        [Test]
        public void InFixedUpdateTheStepIsTheFixedStep()
        {
            NewReader();
            Assert.AreEqual(0.02F, Time.fixedDeltaTime);
            Host.RunFrames(12);
            Assert.Greater(Game.ClockReader.fixedDeltas.Count, 0);
            foreach (float delta in Game.ClockReader.fixedDeltas)
                Assert.AreEqual(Time.fixedDeltaTime, delta);
            foreach (float delta in Game.ClockReader.updateDeltas)
                Assert.AreEqual(1.0 / 60.0, delta, 1e-4);
        }

        [Test]
        public void TheLevelClockRestartsWithALoadAndTheGameClockDoesNot()
        {
            Host.RunFrames(10);
            float before = Time.time;
            Assert.Greater(Time.timeSinceLevelLoad, 0.1F);
            Application.LoadLevel(0);
            Host.RunFrames(1);
            Assert.Less(Time.timeSinceLevelLoad, 0.02F);
            Assert.GreaterOrEqual(Time.time, before);
            Assert.Greater(Time.time, 0.1F);
        }
    }
}

// The enemy pilot's state machine over a scripted target, its start delay,
// its engage rule and its evasive runs.
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class EnemyPilotTests
    {
        [SetUp]
        public void Seed() { Host.SeedRandom(107); Game.FrameProbe.Clear(); }

        [TearDown]
        public void Clear() { Game.FrameProbe.Clear(); }

        // An enemy plane at the origin facing +z, without a body so that it
        // stays put; its gun fires whenever asked.
        static EnemyPilotAI NewPilot(out ProjectileWeapon gun)
        {
            GameObject plane = Host.NewGameObject("Enemy");
            var selector = (WeaponSelector)Host.AddScript(plane, typeof(WeaponSelector));
            GameObject barrel = Host.NewGameObject("Gun");
            Host.SetParent(barrel, plane);
            gun = (ProjectileWeapon)Host.AddScript(barrel, typeof(ProjectileWeapon));
            gun.fireInterval = -1f;
            gun.infiniteAmmo = true;
            selector.weapons = new[] { gun };
            Host.AddScript(plane, typeof(RigidbodyFlightSteering));
            var pilot = (EnemyPilotAI)Host.AddScript(plane, typeof(EnemyPilotAI));
            pilot.targetTags = new[] { "Target" };
            Host.AddScript(plane, typeof(Game.FrameProbe));
            return pilot;
        }

        static GameObject Target(Vector3 at)
        {
            GameObject target = Combat.At("Prey", at);
            target.tag = "Target";
            return target;
        }

        [Test]
        public void SearchAttackEvadeAttackHome()
        {
            ProjectileWeapon gun;
            EnemyPilotAI pilot = NewPilot(out gun);
            GameObject prey = Target(new Vector3(0f, 0f, 200f));
            var modes = new List<int>();
            Game.FrameProbe.onLateUpdate = () => {
                if (modes.Count == 0 || modes[modes.Count - 1] != pilot.mode)
                    modes.Add(pilot.mode);
            };
            Host.RunFrames(1);
            Assert.IsTrue(pilot.steering.autopilot);
            Host.RunFrames(120);
            Assert.AreEqual(2, pilot.mode, "picked within two seconds");
            Assert.IsTrue(pilot.steering.hasTarget);
            Assert.AreEqual(prey.transform.position, pilot.steering.targetPosition);
            prey.transform.position = new Vector3(0f, 0f, 50f);  // inside a third of 300, lined up
            Host.RunFrames(1);
            Assert.AreEqual(3, pilot.mode);
            prey.transform.position = new Vector3(0f, 0f, 200f);
            Host.RunFrames(7 * 60 + 2);
            Assert.AreEqual(2, pilot.mode, "back to the attack after 7 s");
            GameObject home = Combat.At("Home", new Vector3(0f, 0f, -1500f));
            pilot.homeAnchor = home.transform;
            Host.RunFrames(1);
            Assert.AreEqual(0, pilot.mode);
            Assert.AreEqual(home.transform.position, pilot.steering.targetPosition);
            Assert.IsNull(pilot.target);
            Host.RunFrames(30);
            CollectionAssert.AreEqual(new[] { 1, 2, 3, 2, 0 }, modes);
            Assert.Greater(gun.lastShotTime, 0f, "it fired in the attack");
        }

        [Test]
        public void AStartDelayHoldsThePickButNotTheGuns()
        {
            ProjectileWeapon gun;
            EnemyPilotAI pilot = NewPilot(out gun);
            pilot.startDelay = 10f;
            Target(new Vector3(0f, 0f, 250f));
            int shots = 0;
            for (int i = 0; i < 9 * 60; ++i)
            {
                float last = gun.lastShotTime;
                Host.RunFrames(1);
                if (gun.lastShotTime != last)
                    ++shots;
            }
            Assert.IsNull(pilot.target, "no pick within 10 s");
            Assert.AreEqual(1, pilot.mode);
            Assert.Greater(shots, 20, "but fired at what lies ahead");
            Host.RunFrames(3 * 60);
            Assert.IsNotNull(pilot.target);
        }

        [Test]
        public void EngageAtAndBeyondItsRanges()
        {
            ProjectileWeapon gun;
            EnemyPilotAI pilot = NewPilot(out gun);
            Host.RunFrames(1);
            pilot.targetTags = new string[0];
            float bonus = pilot.steering.speedBonus;
            Assert.IsTrue(pilot.Engage(new Vector3(0f, 0f, 350f)), "beyond range: the afterburner");
            Assert.Greater(pilot.steering.speedBonus, bonus);
            Assert.IsFalse(pilot.engaged);
            Assert.IsFalse(pilot.Engage(new Vector3(200f, 0f, 10f)), "not lined up");

            // Beyond the range the attack never times out.
            GameObject far = Target(new Vector3(0f, 0f, 350f));
            pilot.target = far;
            pilot.mode = 2;
            pilot.modeStartTime = Time.time;
            Host.RunFrames(10 * 60);
            Assert.AreEqual(2, pilot.mode);

            // Inside a third of the range and lined up: fired at, then away.
            pilot.fireThreshold = -1;
            float last = gun.lastShotTime;
            Assert.IsTrue(pilot.Engage(new Vector3(0f, 0f, 90f)));
            Assert.AreNotEqual(last, gun.lastShotTime, "fired");
            Assert.AreEqual(3, pilot.mode);
            Assert.IsFalse(pilot.engaged, "the run starts afresh");
        }

        [Test]
        public void EvasiveRunsTiltByMinusOneZeroOrOneAndHomeIsTheOrigin()
        {
            ProjectileWeapon gun;
            EnemyPilotAI pilot = NewPilot(out gun);
            Host.RunFrames(1);
            var seen = new HashSet<float>();
            for (int i = 0; i < 1000; ++i)
            {
                pilot.BeginEvade();
                seen.Add(pilot.evadeOffset.x);
                seen.Add(pilot.evadeOffset.y);
                seen.Add(pilot.evadeOffset.z);
            }
            CollectionAssert.AreEquivalent(new[] { -1f, 0f, 1f }, seen);

            // Without a home anchor, beyond 1000 from the origin it turns back.
            pilot.transform.position = new Vector3(0f, 0f, 1200f);
            pilot.target = Target(new Vector3(0f, 0f, 1400f));
            pilot.mode = 2;
            pilot.steering.targetPosition = new Vector3(5f, 5f, 5f);
            Host.RunFrames(1);
            Assert.AreEqual(0, pilot.mode);
            Assert.AreEqual(Vector3.zero, pilot.homePosition);
            Assert.AreEqual(Vector3.zero, pilot.steering.targetPosition);
        }
    }
}

// Warheads, rockets and missiles: what sets a warhead off, direct and area
// damage, life times, the movers' velocities and the missile's search.
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class ProjectilesTests
    {
        [SetUp]
        public void Seed() { Host.SeedRandom(109); Game.FrameProbe.Clear(); }

        [TearDown]
        public void Clear() { Game.FrameProbe.Clear(); }

        // A ball with a warhead dropped from 3 m onto a unit box of the
        // given tag: whether it went off within a second.
        static bool Detonates(string wallTag, bool wallIsOwner, bool areaDamage)
        {
            GameObject wall = Host.NewGameObject("Wall");
            wall.AddComponent(typeof(BoxCollider));
            if (wallTag != null)
                wall.tag = wallTag;
            GameObject ball = Combat.At("Ball", new Vector3(0f, 3f, 0f));
            ball.AddComponent(typeof(BoxCollider));
            ball.AddComponent(typeof(Rigidbody));
            var warhead = (ExplosiveProjectile)Host.AddScript(ball, typeof(ExplosiveProjectile));
            warhead.areaDamage = areaDamage;
            if (wallIsOwner)
                warhead.owner = wall;
            ball.tag = "Projectile";
            Host.RunFrames(60);
            bool gone = ball == null;
            if (!gone)
                Object.DestroyImmediate(ball);
            Object.DestroyImmediate(wall);
            Host.RunFrames(1);
            return gone;
        }

        [Test]
        public void AWarheadGoesOffOnAnythingButItsOwnerItsOwnTagAndTheNeverTag()
        {
            var cases = new[] {
                new { tag = (string)null, owner = false, goesOff = true },
                new { tag = "Target", owner = false, goesOff = true },
                new { tag = (string)null, owner = true, goesOff = false },
                new { tag = "Projectile", owner = false, goesOff = false },
                new { tag = "NoTrigger", owner = false, goesOff = false },
            };
            Assert.AreEqual("NoTrigger", GameConstants.Text("Assembly-Game", "NeverTriggerTag"));
            foreach (var c in cases)
                Assert.AreEqual(c.goesOff, Detonates(c.tag, c.owner, false), (c.tag ?? "untagged") + " owner " + c.owner);
            Assert.AreEqual(0, Host.LogCount(), Host.LogCount() > 0 ? Host.LogText(0) : "");
        }

        static Collision Hit(GameObject other)
        {
            var collision = new Collision();
            typeof(Collision).GetField("m_Collider", System.Reflection.BindingFlags.Instance |
                                                     System.Reflection.BindingFlags.NonPublic)
                .SetValue(collision, other.collider);
            return collision;
        }

        // With area damage a direct hit only counts through the blast: once
        // per collider in the radius, and every body in it is pushed.
        [Test]
        public void AreaDamageHitsOncePerColliderInTheBlast()
        {
            GameObject boat = Combat.At("Boat", new Vector3(5f, 0f, 0f));
            boat.AddComponent(typeof(BoxCollider));
            boat.AddComponent(typeof(BoxCollider));
            var health = (HealthPoints)Host.AddScript(boat, typeof(HealthPoints));
            GameObject crate = Combat.At("Crate", new Vector3(0f, 0f, 8f));
            crate.AddComponent(typeof(BoxCollider));
            var crateBody = (Rigidbody)crate.AddComponent(typeof(Rigidbody));
            GameObject beyond = Combat.At("Beyond", new Vector3(0f, 0f, 40f));
            beyond.AddComponent(typeof(BoxCollider));
            var beyondHealth = (HealthPoints)Host.AddScript(beyond, typeof(HealthPoints));
            // Projectiles carry a tag of their own: an untagged one would
            // take every untagged object for one of its kind.
            GameObject shell = Host.NewGameObject("Shell");
            shell.tag = "Projectile";
            var warhead = (ExplosiveProjectile)Host.AddScript(shell, typeof(ExplosiveProjectile));
            warhead.areaDamage = true;
            warhead.damage = 15;
            Host.RunFrames(1);
            GameConstants.CallWith(warhead, "OnCollisionEnter", Hit(boat));
            Assert.AreEqual(70f, health.hitPoints, "two colliders in the radius, no direct damage");
            Assert.AreEqual(100f, beyondHealth.hitPoints);
            Assert.IsTrue(shell != null);
            Host.RunFrames(1);
            Assert.IsTrue(shell == null, "gone at the frame's end");
            Vector3 v = crateBody.velocity;
            Assert.Greater(v.z, 0f, "pushed away from the blast");
            Assert.Greater(v.y, 0f, "and upwards");

            // Without area damage the hit object alone takes the damage.
            GameObject bullet = Host.NewGameObject("Bullet");
            bullet.tag = "Projectile";
            var plain = (ExplosiveProjectile)Host.AddScript(bullet, typeof(ExplosiveProjectile));
            Host.RunFrames(1);
            GameConstants.CallWith(plain, "OnCollisionEnter", Hit(boat));
            Assert.AreEqual(50f, health.hitPoints);
        }

        [Test]
        public void LifeTimes()
        {
            // 0: it never goes off by itself.
            GameObject quiet = Host.NewGameObject("Quiet");
            Host.AddScript(quiet, typeof(ExplosiveProjectile));
            Host.RunFrames(300);
            Assert.IsTrue(quiet != null);

            // Drawn: between half and the whole of the authored life time.
            var drawn = new List<float>();
            for (int i = 0; i < 40; ++i)
            {
                GameObject timed = Host.NewGameObject("Timed");
                var warhead = (ExplosiveProjectile)Host.AddScript(timed, typeof(ExplosiveProjectile));
                warhead.lifetime = 4f;
                warhead.randomLifetime = true;
                drawn.Add(0f);
            }
            Host.RunFrames(1);
            int k = 0;
            float low = 4f, high = 0f;
            foreach (Object thing in Object.FindObjectsOfType(typeof(ExplosiveProjectile)))
            {
                var warhead = (ExplosiveProjectile)thing;
                if (warhead.name != "Timed")
                    continue;
                Assert.That(warhead.lifetime, Is.InRange(2f, 4f));
                low = Mathf.Min(low, warhead.lifetime);
                high = Mathf.Max(high, warhead.lifetime);
                ++k;
            }
            Assert.AreEqual(40, k);
            Assert.Less(low, 2.5f, "the draws spread over the range");
            Assert.Greater(high, 3.5f);
        }

        [Test]
        public void AMissileWithAWarheadGoesOffHalfASecondBeforeItsRemoval()
        {
            GameObject missile = Combat.At("Missile", new Vector3(0f, 1000f, 0f));
            missile.AddComponent(typeof(Rigidbody));
            var mover = (HomingMissile)Host.AddScript(missile, typeof(HomingMissile));
            Host.AddScript(missile, typeof(ExplosiveProjectile));
            GameObject rocket = Combat.At("Rocket", new Vector3(50f, 1000f, 0f));
            rocket.AddComponent(typeof(Rigidbody));
            Host.AddScript(rocket, typeof(StraightRocket));
            Host.RunFrames(1);
            Assert.IsTrue(rocket == null, "a rocket of life time 0 is gone at the end of its first frame");
            float start = mover.startTime;
            float gone = -1f;
            for (int i = 0; i < 400 && gone < 0f; ++i)
            {
                Host.RunFrames(1);
                if (missile == null)
                    gone = Time.time;
            }
            Assert.AreEqual(start + 4.5f, gone, 1.5f / 60f);
        }

        // The rocket flies at its speed, the missile at its speed per step
        // plus the jitter; both gain acceleration x 0.02 per step up to the
        // top speed.
        [Test]
        public void MoverVelocitiesAndSpeedGain()
        {
            GameObject rocket = Combat.At("Rocket", new Vector3(0f, 1000f, 0f));
            rocket.AddComponent(typeof(Rigidbody));
            var straight = (StraightRocket)Host.AddScript(rocket, typeof(StraightRocket));
            straight.lifetime = 100;
            straight.speed = 40f;
            GameObject missile = Combat.At("Missile", new Vector3(100f, 1000f, 0f));
            missile.AddComponent(typeof(Rigidbody));
            var homing = (HomingMissile)Host.AddScript(missile, typeof(HomingMissile));
            homing.speed = 40f;
            Host.AddScript(Host.NewGameObject("Probe"), typeof(Game.FrameProbe));
            var rocketSpeeds = new List<float>();
            var missileOffsets = new List<Vector3>();
            float missileSpeed = 0f;
            Game.FrameProbe.onUpdate = () => {
                // Seen between steps: what the last step wrote with the speed
                // before its gain.
                rocketSpeeds.Add(rocket.rigidbody.velocity.magnitude - (straight.speed - 0.02f));
                if (missileSpeed > 0f)
                    missileOffsets.Add(missile.rigidbody.velocity - missile.transform.forward * missileSpeed * 0.02f);
                missileSpeed = homing.speed - 0.02f;
            };
            Host.AddScript(Host.NewGameObject("Counter"), typeof(Game.FrameProbe));
            int steps = 0;
            Game.FrameProbe.onFixedUpdate = () => { ++steps; };
            Host.RunFrames(60);
            Assert.AreEqual(40f + 0.02f * steps / 2, straight.speed, 1e-3f, "both probes count each step");
            Assert.AreEqual(straight.speed, homing.speed, 1e-4f);
            foreach (float off in rocketSpeeds.GetRange(2, rocketSpeeds.Count - 2))
                Assert.AreEqual(0f, off, 1e-2f);
            float widest = 0f;
            foreach (Vector3 off in missileOffsets)
            {
                Assert.LessOrEqual(Mathf.Max(Mathf.Abs(off.x), Mathf.Max(Mathf.Abs(off.y), Mathf.Abs(off.z))), 20.01f);
                widest = Mathf.Max(widest, Mathf.Abs(off.x));
            }
            Assert.Greater(widest, 10f, "the jitter dwarfs the step speed");
            straight.speed = homing.speed = 79.99f;
            Host.RunFrames(3);
            Assert.AreEqual(80.01f, straight.speed, 1e-4f, "no gain past the top speed");
        }

        [Test]
        public void ASeekingMissileSearchesFromItsFortySecondFrame()
        {
            GameObject target = Combat.At("Ahead", new Vector3(0f, 1000f, 50f));
            target.tag = "Target";
            GameObject missile = Combat.At("Missile", new Vector3(0f, 1000f, 0f));
            var homing = (HomingMissile)Host.AddScript(missile, typeof(HomingMissile));
            homing.seeking = true;
            homing.lifetime = 100f;
            Host.RunFrames(41);
            Assert.IsNull(homing.target);
            Assert.AreEqual(41, homing.frameCount);
            Host.RunFrames(1);
            Assert.AreSame(target, homing.target);
            Assert.IsTrue(homing.locked);
        }
    }
}

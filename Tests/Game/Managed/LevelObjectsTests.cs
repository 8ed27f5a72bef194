// Turrets, the two spawners, the constant rotator and the keyboard mover.
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class LevelObjectsTests
    {
        [SetUp]
        public void Seed() { Host.SeedRandom(112); Game.FrameProbe.Clear(); }

        [TearDown]
        public void Clear() { Game.FrameProbe.Clear(); }

        // A turret at the origin facing +z with one gun that fires whenever
        // asked (no interval, endless ammo); the frames in which it fired.
        static TargetTrackingTurret NewTurret(bool withSelector, out ProjectileWeapon gun)
        {
            GameObject turret = Host.NewGameObject("Turret");
            gun = null;
            if (withSelector)
            {
                var selector = (WeaponSelector)Host.AddScript(turret, typeof(WeaponSelector));
                GameObject barrel = Host.NewGameObject("Barrel");
                Host.SetParent(barrel, turret);
                gun = (ProjectileWeapon)Host.AddScript(barrel, typeof(ProjectileWeapon));
                gun.fireInterval = -1f;
                gun.infiniteAmmo = true;
                selector.weapons = new[] { gun };
            }
            return (TargetTrackingTurret)Host.AddScript(turret, typeof(TargetTrackingTurret));
        }

        static int ShotsIn(ProjectileWeapon gun, int frames)
        {
            int shots = 0;
            for (int i = 0; i < frames; ++i)
            {
                float last = gun.lastShotTime;
                Host.RunFrames(1);
                if (gun.lastShotTime != last)
                    ++shots;
            }
            return shots;
        }

        [Test]
        public void ATurretFiresWhenLinedUpAndRepicksItsTarget()
        {
            ProjectileWeapon gun;
            TargetTrackingTurret turret = NewTurret(true, out gun);
            GameObject ahead = Combat.At("Ahead", new Vector3(0f, 0f, 100f));
            ahead.tag = "Target";
            Host.RunFrames(1);
            Assert.AreSame(ahead, turret.target, "picked in the first frame");
            Assert.AreEqual(10, ShotsIn(gun, 10), "every frame it asks");

            // Every 3 s the target is dropped and picked again.
            float picked = turret.acquireTime;
            Host.RunFrames(185);
            Assert.Greater(turret.acquireTime, picked + 3f - 1e-4f);
            Assert.Less(turret.acquireTime, picked + 3.1f);

            // A destroyed target is replaced in the next frame.
            GameObject other = Combat.At("Other", new Vector3(0f, 0f, 300f));
            other.tag = "Target";
            Object.DestroyImmediate(ahead);
            Host.RunFrames(1);
            Assert.AreSame(other, turret.target);
            Assert.AreEqual(Time.time, turret.acquireTime);
        }

        [Test]
        public void ATargetThirtyDegreesOffIsNotFiredAtAtFirst()
        {
            ProjectileWeapon gun;
            NewTurret(true, out gun);
            GameObject off = Combat.At("Off", new Vector3(50f, 0f, 86.60254f));
            off.tag = "Target";
            Host.RunFrames(1);
            Assert.AreEqual(0, ShotsIn(gun, 2), "dot 0.866 is short of 0.9");
            Assert.Greater(ShotsIn(gun, 120), 0, "once it has turned to it");
        }

        [Test]
        public void WithoutASelectorATurretTracksButNeverFires()
        {
            ProjectileWeapon gun;
            TargetTrackingTurret turret = NewTurret(false, out gun);
            GameObject side = Combat.At("Side", new Vector3(100f, 0f, 0f));
            side.tag = "Target";
            Host.RunFrames(120);
            Assert.AreSame(side, turret.target);
            Assert.Greater(Vector3.Dot(turret.transform.forward, Vector3.right), 0.99f, "it turned to the target");
            Assert.AreEqual(0, Host.LogCount(), Host.LogCount() > 0 ? Host.LogText(0) : "");
        }

        static List<GameObject> Tagged(int count)
        {
            var all = new List<GameObject>();
            for (int i = 0; i < count; ++i)
            {
                GameObject thing = Combat.At("Tagged" + i, new Vector3(i * 10f, -500f, 0f));
                thing.tag = "Target";
                all.Add(thing);
            }
            return all;
        }

        // At the cap neither spawns, but both clocks run on: one object gone
        // and each spawns at once.
        [Test]
        public void SpawnersWaitAtTheCapAndSpawnTheMomentOneIsGone()
        {
            List<GameObject> alive = Tagged(10);
            GameObject timedPrefab = Combat.At("Timed", new Vector3(0f, -900f, 0f));
            GameObject countedPrefab = Combat.At("Counted", new Vector3(0f, -900f, 0f));
            countedPrefab.transform.localScale = new Vector3(2f, 3f, 4f);
            GameObject timedSpawner = Combat.At("TimedSpawner", new Vector3(100f, 0f, 0f));
            var timed = (TaggedPrefabSpawner)Host.AddScript(timedSpawner, typeof(TaggedPrefabSpawner));
            timed.prefabs = new[] { timedPrefab };
            GameObject countedSpawner = Combat.At("CountedSpawner", new Vector3(-100f, 0f, 0f));
            var shown = (Renderer)countedSpawner.AddComponent("MeshRenderer");
            var counted = (PeriodicTagSpawner)Host.AddScript(countedSpawner, typeof(PeriodicTagSpawner));
            counted.prefab = countedPrefab;
            counted.maxCount = 10f;
            counted.interval = -5;
            Host.RunFrames(1);
            Assert.IsFalse(shown.enabled, "the counted spawner hides its marker");
            Host.RunFrames(240);
            Assert.AreEqual(0, Combat.Clones(timedPrefab).Count);
            Assert.AreEqual(0, Combat.Clones(countedPrefab).Count);
            Assert.AreEqual(241f, counted.counter, "the counter runs on");

            Object.DestroyImmediate(alive[0]);
            Host.RunFrames(1);
            List<GameObject> spawned = Combat.Clones(timedPrefab);
            Assert.AreEqual(1, spawned.Count, "the timed spawner at once");
            Assert.AreEqual("Target", spawned[0].tag);
            Vector3 p = spawned[0].transform.position - timedSpawner.transform.position;
            Assert.AreEqual(0f, p.y);
            Assert.That(p.x, Is.InRange(-10f, 9f));
            Assert.That(p.z, Is.InRange(-10f, 9f));
            Assert.AreEqual(0, Combat.Clones(countedPrefab).Count, "the timed one filled the gap first");

            // Below the cap the counted one spawns every 10 frames (its
            // interval of -5 counts as 10), scaled (s, x, x).
            Object.DestroyImmediate(alive[1]);
            Object.DestroyImmediate(alive[2]);
            Object.DestroyImmediate(spawned[0]);
            timed.active = false;
            counted.counter = 0f;
            var scales = new List<Vector3>();
            var frames = new List<int>();
            for (int frame = 1; frame <= 30; ++frame)
            {
                int before = Combat.Clones(countedPrefab).Count;
                Host.RunFrames(1);
                List<GameObject> now = Combat.Clones(countedPrefab);
                if (now.Count > before)
                    frames.Add(frame);
            }
            CollectionAssert.AreEqual(new[] { 10, 20, 30 }, frames);
            foreach (GameObject copy in Combat.Clones(countedPrefab))
            {
                Vector3 s = copy.transform.localScale;
                Assert.That(s.x, Is.InRange(5f, 19f));
                Assert.AreEqual(s.x, Mathf.Round(s.x));
                Assert.AreEqual(2f, s.y, "the old x scale");
                Assert.AreEqual(2f, s.z);
                Assert.AreEqual(20f, copy.transform.position.y - countedSpawner.transform.position.y);
            }
        }

        [Test]
        public void TheRotatorTurnsPerStepAndTheKeysMovePerFrame()
        {
            GameObject wheel = Host.NewGameObject("Wheel");
            var rotator = (ConstantRotator)Host.AddScript(wheel, typeof(ConstantRotator));
            rotator.rate = new Vector3(0f, 30f, 0f);
            Host.AddScript(wheel, typeof(Game.FrameProbe));
            int steps = 0;
            Game.FrameProbe.onFixedUpdate = () => { ++steps; };
            Host.RunFrames(30);
            Assert.AreEqual(30f * 0.02f * steps, wheel.transform.eulerAngles.y, 1e-3f);

            GameObject mover = Host.NewGameObject("Mover");
            Host.AddScript(mover, typeof(InputDrivenTransform));
            Host.RunFrames(1);
            var cases = new[] {
                new { keys = new[] { 119 }, move = new Vector3(0f, 0f, 1f) },
                new { keys = new[] { 97 }, move = new Vector3(1f, 0f, 0f) },
                new { keys = new[] { 115 }, move = new Vector3(0f, 0f, -1f) },
                new { keys = new[] { 100 }, move = new Vector3(-1f, 0f, 0f) },
                new { keys = new[] { 113 }, move = new Vector3(0f, 1f, 0f) },
                new { keys = new[] { 101 }, move = new Vector3(0f, -1f, 0f) },
                new { keys = new[] { 119, 97, 113 }, move = new Vector3(1f, 1f, 1f) },
                new { keys = new[] { 119, 115 }, move = Vector3.zero },
            };
            foreach (var c in cases)
            {
                foreach (int key in c.keys)
                    Host.SetKey((KeyCode)key, true);
                Vector3 before = mover.transform.position;
                Host.RunFrames(3);
                foreach (int key in c.keys)
                    Host.SetKey((KeyCode)key, false);
                Host.RunFrames(1);
                Assert.AreEqual(c.move * 3f, mover.transform.position - before, string.Join(",", c.keys));
            }
        }
    }
}

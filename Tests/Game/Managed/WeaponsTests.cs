// Guns: the firing rule, magazines and reloads, muzzles in turn, the push
// of physics-driven shots, lock-on and its markers.
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class WeaponsTests
    {
        [SetUp]
        public void Seed() { Host.SeedRandom(138); Game.FrameProbe.Clear(); }

        [TearDown]
        public void Clear() { Game.FrameProbe.Clear(); }

        static ProjectileWeapon NewWeapon(GameObject plane, bool withSource)
        {
            GameObject gun = Host.NewGameObject("Gun");
            Host.SetParent(gun, plane);
            if (withSource)
                gun.AddComponent(typeof(AudioSource));
            var weapon = (ProjectileWeapon)Host.AddScript(gun, typeof(ProjectileWeapon));
            Host.AddScript(plane, typeof(Game.FrameProbe));
            return weapon;
        }

        // Fire held for 3 s: shots at least 0.2 s apart, ten of them, then a
        // reload of 1 s with its two sounds once each.
        [Test]
        public void HeldFireEmptiesTheMagazineAndReloadsOnce()
        {
            GameObject plane = Host.NewGameObject("Plane");
            ProjectileWeapon weapon = NewWeapon(plane, true);
            weapon.reloadStartSound = Combat.Clip("start", 0.2f);
            weapon.reloadDoneSound = Combat.Clip("done", 0.4f);
            var shots = new List<float>();
            var remaining = new List<float>();
            int before = -1;
            Game.FrameProbe.onUpdate = () => {
                before = weapon.ammo;
                weapon.Fire();
                if (weapon.ammo < before)
                    shots.Add(Time.time);
                if (weapon.reloading)
                    remaining.Add(weapon.reloadRemaining);
            };
            var sounds = new SoundLog();
            sounds.RunFrames(1);
            Assert.AreSame(plane, weapon.owner, "the root of the weapon's hierarchy");
            sounds.RunFrames(200);
            Assert.GreaterOrEqual(shots.Count, 11, "a second magazine after the reload");
            for (int i = 1; i < shots.Count; ++i)
                Assert.GreaterOrEqual(shots[i] - shots[i - 1], 0.2f - 1e-4f, "shot " + i);
            float reloadStart = shots[9];
            Assert.GreaterOrEqual(shots[10] - reloadStart, 1f, "the eleventh waits for the reload");
            Assert.AreEqual(1f, remaining[0], 1e-6f, "the reload starts full");
            Assert.Greater(remaining[0], remaining[remaining.Count - 1]);
            Assert.AreEqual(1, sounds.Count(0.2f), "reload start sound");
            Assert.AreEqual(1, sounds.Count(0.4f), "reload done sound");
            Assert.AreEqual(0f, weapon.reloadRemaining, "0 at its end");
            Assert.AreEqual(0, Host.LogCount(), Host.LogCount() > 0 ? Host.LogText(0) : "");
        }

        [Test]
        public void MuzzlesInTurnAndEachFlashOnTheNextMuzzle()
        {
            GameObject plane = Host.NewGameObject("Plane");
            ProjectileWeapon weapon = NewWeapon(plane, false);
            var muzzles = new Component[3];
            for (int i = 0; i < 3; ++i)
            {
                GameObject muzzle = Combat.At("Muzzle" + i, new Vector3(i * 2f, 0f, 1f));
                Host.SetParent(muzzle, weapon.gameObject);
                muzzles[i] = muzzle.transform;
            }
            weapon.muzzles = muzzles;
            weapon.infiniteAmmo = true;
            GameObject flashTemplate = Combat.Template("Flash");
            GameObject bulletTemplate = Combat.Template("Bullet", typeof(DamageDealerBase), typeof(WeaponBase));
            weapon.flashPrefab = flashTemplate;
            weapon.projectilePrefab = bulletTemplate;
            var lockOn = Host.NewGameObject("Locked");
            Host.RunFrames(1);
            weapon.lockedTarget = lockOn;
            var origins = new List<float>();
            var parents = new List<string>();
            for (int i = 0; i < 4; ++i)
            {
                weapon.lastShotTime = -100f;
                weapon.lockedTarget = lockOn;
                weapon.Fire();
            }
            List<GameObject> bullets = Combat.Clones(bulletTemplate);
            List<GameObject> flashes = Combat.Clones(flashTemplate);
            Assert.AreEqual(4, bullets.Count);
            Assert.AreEqual(4, flashes.Count);
            foreach (GameObject bullet in bullets)
                origins.Add(bullet.transform.position.x);
            foreach (GameObject flash in flashes)
                parents.Add(flash.transform.parent.name);
            origins.Sort();
            CollectionAssert.AreEqual(new[] { 0f, 0f, 2f, 4f }, origins, "muzzles 0, 1, 2, 0");
            parents.Sort();
            CollectionAssert.AreEqual(new[] { "Muzzle0", "Muzzle1", "Muzzle1", "Muzzle2" }, parents,
                                      "the flashes of muzzles 0, 1, 2, 0 hang on 1, 2, 0, 1");
            foreach (GameObject bullet in bullets)
            {
                var dealer = (DamageDealerBase)bullet.GetComponent(typeof(DamageDealerBase));
                var mover = (WeaponBase)bullet.GetComponent(typeof(WeaponBase));
                Assert.AreSame(plane, dealer.owner);
                Assert.AreSame(plane, mover.owner);
                Assert.AreSame(lockOn, mover.target);
                Vector3 off = bullet.transform.forward - Vector3.forward;
                // The forward is the normalized direction: within the spread
                // of 1 hundredth per axis, and a little for the normalizing.
                Assert.Less(Mathf.Max(Mathf.Abs(off.x), Mathf.Max(Mathf.Abs(off.y), Mathf.Abs(off.z))), 0.0102f);
            }
        }

        // With infinite ammo every shot leaves the magazine at 0, so each
        // frame after a shot begins a reload and drops the lock; fire goes on.
        [Test]
        public void InfiniteAmmoFiresOnThroughReloads()
        {
            GameObject plane = Host.NewGameObject("Plane");
            ProjectileWeapon weapon = NewWeapon(plane, false);
            weapon.infiniteAmmo = true;
            GameObject target = Combat.At("Ahead", new Vector3(0f, 0f, 50f));
            int shots = 0, reloads = 0, dropped = 0;
            bool wasReloading = false;
            Game.FrameProbe.onUpdate = () => {
                float last = weapon.lastShotTime;
                weapon.Fire();
                if (weapon.lastShotTime != last)
                {
                    ++shots;
                    Assert.AreEqual(0, weapon.ammo);
                }
            };
            // After the frame's updates: a reload begun in it dropped the
            // lock set at the end of the frame before.
            Game.FrameProbe.onLateUpdate = () => {
                if (weapon.reloading && !wasReloading)
                {
                    ++reloads;
                    if (weapon.lockedTarget == null)
                        ++dropped;
                }
                wasReloading = weapon.reloading;
                weapon.lockedTarget = target;
            };
            Host.RunFrames(200);
            Assert.GreaterOrEqual(shots, 15, "fire goes on through the reloads");
            Assert.GreaterOrEqual(reloads, 2);
            Assert.AreEqual(reloads, dropped, "each reload drops the lock");
        }

        [Test]
        public void PhysicsDrivenShotsTakeTheOwnersVelocityAndThePush()
        {
            GameObject plane = Combat.At("Plane", new Vector3(0f, 500f, 0f));
            var planeBody = (Rigidbody)plane.AddComponent(typeof(Rigidbody));
            planeBody.isKinematic = true;
            ProjectileWeapon weapon = NewWeapon(plane, false);
            weapon.physicsDriven = true;
            weapon.spread = 0f;
            GameObject bullet = Combat.At("Shot", new Vector3(0f, 1000f, 0f));
            bullet.AddComponent(typeof(Rigidbody));
            weapon.projectilePrefab = bullet;
            Host.RunFrames(1);
            planeBody.isKinematic = false;
            planeBody.velocity = new Vector3(3f, 0f, 7f);
            weapon.Fire();
            GameObject shot = Combat.Clones(bullet)[0];
            Assert.AreEqual(new Vector3(3f, 0f, 7f), shot.rigidbody.velocity, "the owner's velocity");
            Host.RunFrames(1);
            // One step of 0.02 s under 8000 along +z on a body of mass 1.
            Assert.AreEqual(7f + 8000f * 0.02f, shot.rigidbody.velocity.z, 0.5f);
            Assert.AreEqual(3f, shot.rigidbody.velocity.x, 1e-3f);
        }

        [Test]
        public void WithoutASourceTheWeaponIsSilent()
        {
            foreach (bool withSource in new[] { true, false })
            {
                GameObject plane = Host.NewGameObject("Plane");
                ProjectileWeapon weapon = NewWeapon(plane, withSource);
                weapon.fireSounds = new[] { Combat.Clip("bang", 0.3f) };
                var sounds = new SoundLog();
                sounds.RunFrames(1);
                Assert.AreEqual(withSource, weapon.audioSource != null);
                weapon.Fire();
                sounds.RunFrames(2);
                Assert.AreEqual(withSource ? 1 : 0, sounds.Count(0.3f), withSource ? "with a source" : "none added");
                if (!withSource)
                    Assert.IsNull(weapon.GetComponent(typeof(AudioSource)), "none added");
                Object.DestroyImmediate(plane);
            }
        }

        // An object at dot exactly 0.8 is taken and dropped in one frame; no
        // new lock for 2 s; of two tags the nearest of the last one wins.
        [Test]
        public void LockOnAtTheConesEdgeAndTheRelockDelay()
        {
            GameObject plane = Host.NewGameObject("Plane");
            ProjectileWeapon weapon = NewWeapon(plane, false);
            weapon.autoLock = true;
            weapon.targetTags = new[] { "Target", "Enemy" };
            Host.RunFrames(1);
            GameObject edge = Combat.At("Edge", new Vector3(60f, 0f, 80f));  // dot 0.8
            edge.tag = "Target";
            weapon.unlockTime = -100f;
            Host.RunFrames(1);
            Assert.IsNull(weapon.lockedTarget);
            Assert.AreEqual(Time.time, weapon.unlockTime, "taken and dropped now");
            Object.DestroyImmediate(edge);

            GameObject near = Combat.At("Near", new Vector3(0f, 0f, 20f));
            near.tag = "Target";
            GameObject far = Combat.At("FarEnemy", new Vector3(0f, 0f, 90f));
            far.tag = "Enemy";
            GameObject nearer = Combat.At("NearEnemy", new Vector3(0f, 0f, 60f));
            nearer.tag = "Enemy";
            float dropped = weapon.unlockTime;
            Host.RunFrames(110);
            Assert.IsNull(weapon.lockedTarget, "within 2 s of the drop");
            Host.RunFrames(15);
            Assert.Greater(Time.time, dropped + 2f);
            Assert.AreSame(nearer, weapon.lockedTarget, "the nearest of the last tag with one");
        }
    }
}

// Crash damage, the effect scripts of wrecks and explosions, and the outcome
// zone.
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class EffectsTests
    {
        [SetUp]
        public void Seed()
        {
            Host.SeedRandom(1100);
            Host.NewGameObject("Ears").AddComponent(typeof(AudioListener));
        }

        // A plane of 1000 hit points dropped onto a unit box of that tag:
        // what it lost and the sounds of the contact.
        static float Crash(string tag, out SoundLog sounds)
        {
            GameObject ground = Host.NewGameObject("Ground");
            ground.AddComponent(typeof(BoxCollider));
            ground.tag = tag;
            GameObject plane = Combat.At("Plane", new Vector3(0f, 2f, 0f));
            plane.AddComponent(typeof(BoxCollider));
            plane.AddComponent(typeof(Rigidbody));
            var health = (HealthPoints)Host.AddScript(plane, typeof(HealthPoints));
            health.hitPoints = 1000f;
            var damage = (CollisionDamage)Host.AddScript(plane, typeof(CollisionDamage));
            damage.crashSounds = new[] { Combat.Clip("crash", 0.2f) };
            sounds = new SoundLog();
            sounds.RunFrames(60);
            float lost = 1000f - health.hitPoints;
            Object.DestroyImmediate(plane);
            Object.DestroyImmediate(ground);
            return lost;
        }

        [Test]
        public void AListedTagCostsContactDamageAndAHundredTheCrashTagAHundred()
        {
            Assert.AreEqual("Obstacle", GameConstants.Text("Assembly-Game", "DefaultDamageTag"));
            Assert.AreEqual("CrashSurface", GameConstants.Text("Assembly-Game", "FatalCrashTag"));
            SoundLog listed, crash, other;
            Assert.AreEqual(110f, Crash("Obstacle", out listed));
            Assert.AreEqual(100f, Crash("CrashSurface", out crash));
            Assert.AreEqual(0f, Crash("Target", out other));
            Assert.AreEqual(1, crash.onsets.Count);
            Assert.AreEqual(1, listed.onsets.Count, "two sounds of one contact start together");
            Assert.AreEqual(2f * crash.onsets[0], listed.onsets[0], 0.05f * crash.onsets[0], "two of them");
            Assert.AreEqual(0, other.onsets.Count);
        }

        [Test]
        public void DebrisScalesAndOffsets()
        {
            GameObject piece = Combat.At("Piece", new Vector3(0f, -500f, 0f));
            var cases = new[] { new { scale = 1, random = true, low = 1f, high = 1f },
                                new { scale = 20, random = true, low = 1f, high = 19f },
                                new { scale = 7, random = false, low = 7f, high = 7f } };
            foreach (var c in cases)
            {
                GameObject burst = Host.NewGameObject("Burst");
                var debris = (DebrisBurst)Host.AddScript(burst, typeof(DebrisBurst));
                debris.piecePrefab = piece;
                debris.pieceCount = 300;
                debris.pieceScale = c.scale;
                debris.randomScale = c.random;
                Host.RunFrames(1);
                List<GameObject> pieces = Combat.Clones(piece);
                Assert.AreEqual(300, pieces.Count);
                float low = 100f, high = 0f;
                Vector3 min = Vector3.one * 100f, max = -Vector3.one * 100f;
                foreach (GameObject p in pieces)
                {
                    float s = p.transform.localScale.x;
                    Assert.AreEqual(s, p.transform.localScale.y);
                    low = Mathf.Min(low, s);
                    high = Mathf.Max(high, s);
                    Vector3 at = p.transform.position;
                    min = new Vector3(Mathf.Min(min.x, at.x), Mathf.Min(min.y, at.y), Mathf.Min(min.z, at.z));
                    max = new Vector3(Mathf.Max(max.x, at.x), Mathf.Max(max.y, at.y), Mathf.Max(max.z, at.z));
                    Object.DestroyImmediate(p);
                }
                Assert.AreEqual(c.low, low, "scale " + c.scale);
                Assert.AreEqual(c.high, high, "scale " + c.scale);
                Assert.AreEqual(new Vector3(-1f, -1f, -1f), min);
                Assert.AreEqual(0.9f, max.x, 1e-6f);
                Assert.AreEqual(1.9f, max.y, 1e-6f);
                Assert.AreEqual(0.9f, max.z, 1e-6f);
                Object.DestroyImmediate(burst);
            }
        }

        [Test]
        public void TheKickKeepsItsDrawAndTheFaderGoesBelowZero()
        {
            GameObject thing = Combat.At("Crate", new Vector3(0f, 800f, 0f));
            thing.AddComponent(typeof(Rigidbody));
            var kick = (RandomRigidbodyKick)Host.AddScript(thing, typeof(RandomRigidbodyKick));
            kick.force = new Vector3(100f, 200f, 300f);
            kick.randomForce = true;
            Host.RunFrames(1);
            Vector3 f = kick.force;
            Assert.That(f.x, Is.InRange(-100f, 100f));
            Assert.That(f.y, Is.InRange(-200f, 200f));
            Assert.That(f.z, Is.InRange(-300f, 300f));
            Assert.AreNotEqual(new Vector3(100f, 200f, 300f), f, "drawn and stored");

            GameObject lamp = Host.NewGameObject("Lamp");
            var light = (Light)lamp.AddComponent(typeof(Light));
            light.intensity = 0.5f;
            Host.AddScript(lamp, typeof(LightIntensityFader));
            Host.RunFrames(15);
            Assert.AreEqual(0.5f - 2f * 15f / 60f, light.intensity, 1e-4f);
            // The fader sets no floor of its own; the engine keeps a light's
            // intensity at 0 or more, and the fading goes on from there.
            Host.RunFrames(45);
            Assert.AreEqual(0f, light.intensity);
            light.intensity = 1f;
            Host.RunFrames(6);
            Assert.AreEqual(1f - 2f * 6f / 60f, light.intensity, 1e-4f);
            Assert.AreEqual(0, Host.LogCount(), Host.LogCount() > 0 ? Host.LogText(0) : "");
        }

        [Test]
        public void TheOutcomeZone()
        {
            var names = new[] { "Barrier", "Gatehouse", "Searchlight", "Boom North", "Boom South" };
            CollectionAssert.AreEqual(names, new[] {
                GameConstants.Text("Assembly-Game", "OutcomeDeactivated1"),
                GameConstants.Text("Assembly-Game", "OutcomeDeactivated2"),
                GameConstants.Text("Assembly-Game", "OutcomeDeactivated3"),
                GameConstants.Text("Assembly-Game", "OutcomeRemoved1"),
                GameConstants.Text("Assembly-Game", "OutcomeRemoved2") });
            string reached = GameConstants.Text("Assembly-Game", "ZoneReachedKey");
            string intruded = GameConstants.Text("Assembly-Game", "ZoneIntrudedKey");
            var cases = new[] { new { tag = "Friendly", k1 = 0, k2 = 0 }, new { tag = "Enemy", k1 = 0, k2 = 1 },
                                new { tag = "Target", k1 = 1, k2 = 0 } };
            foreach (var c in cases)
            {
                PlayerPrefs.SetInt(reached, 0);
                PlayerPrefs.SetInt(intruded, 0);
                var scene = new List<GameObject>();
                foreach (string name in names)
                    scene.Add(Host.NewGameObject(name));
                GameObject effect = Combat.At("Smoke", new Vector3(0f, -100f, 0f));
                GameObject zoneObject = Combat.At("Zone", new Vector3(3f, 4f, 5f));
                var zone = (TriggerOutcomeZone)Host.AddScript(zoneObject, typeof(TriggerOutcomeZone));
                zone.effectPrefab = effect;
                Host.RunFrames(1);
                Assert.AreSame(scene[3], zone.firstRemoved);
                Assert.AreSame(scene[4], zone.secondRemoved);
                GameObject visitor = Host.NewGameObject("Visitor");
                visitor.tag = c.tag;
                var box = (Collider)visitor.AddComponent(typeof(BoxCollider));
                GameConstants.CallWith(zone, "OnTriggerEnter", box);
                Host.RunFrames(1);
                Assert.AreEqual(c.k1, PlayerPrefs.GetInt(reached), c.tag);
                Assert.AreEqual(c.k2, PlayerPrefs.GetInt(intruded), c.tag);
                for (int i = 0; i < 3; ++i)
                    Assert.AreEqual(c.k1 == 0, scene[i].activeSelf, names[i]);
                Assert.AreEqual(c.k1 == 0, scene[3] != null);
                Assert.AreEqual(c.k1 == 0, scene[4] != null);
                List<GameObject> effects = Combat.Clones(effect);
                Assert.AreEqual(c.k1, effects.Count);
                if (c.k1 == 1)
                    Assert.AreEqual(new Vector3(3f, 4f, 5f), effects[0].transform.position);
                // A second entry removes nothing new and logs nothing.
                GameConstants.CallWith(zone, "OnTriggerEnter", box);
                Host.RunFrames(1);
                Assert.AreEqual(0, Host.LogCount(), Host.LogCount() > 0 ? Host.LogText(0) : "");
                foreach (GameObject thing in scene)
                    if (thing != null)
                        Object.DestroyImmediate(thing);
                Object.DestroyImmediate(zoneObject);
                Object.DestroyImmediate(visitor);
                foreach (GameObject copy in Combat.Clones(effect))
                    Object.DestroyImmediate(copy);
                Object.DestroyImmediate(effect);
            }
        }
    }
}

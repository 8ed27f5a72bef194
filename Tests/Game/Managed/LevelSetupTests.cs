// The round game's spawner zones and floating score labels over scenes built
// here: which zone spawns how many of which prefab where (against a
// reference of the random draws), the round counter in the preferences, the
// label's speed by round, its rectangle, its fade and its end, and the
// distance shuffle. The destroying tag, which the fields fixture's project
// lacks, is tested over the game's own levels (HarbourRound.cs).
using System;
using System.Collections.Generic;
using System.Globalization;
using System.Reflection;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class LevelSetupTests
    {
        const string RoundKey = "Round";
        const int Repaint = 7;
        static readonly float[] kDistances = { 5f, 30f, 55f, 70f, 90f, 110f, 125f, 140f, 155f, 170f, 185f, 200f, 215f };
        readonly List<GameObject> made = new List<GameObject>();
        GameObject[] prefabs;
        GameObject anchor;
        Collider hero, stranger;

        [SetUp]
        public void SetUp()
        {
            Game.FrameProbe.Clear();
            Game.SpawnMarker.woken.Clear();
            prefabs = new GameObject[4];
            for (int i = 0; i < 4; ++i)
            {
                prefabs[i] = New("P" + i);
                Host.AddScript(prefabs[i], typeof(Game.SpawnMarker));
            }
            Game.SpawnMarker.woken.Clear();
            anchor = New("Anchor");
            Vector3 at = new Vector3(3f, 2f, 100f);
            Quaternion turned = Quaternion.Euler(0f, 30f, 0f);
            Host.SetWorldPose(anchor, ref at, ref turned);
            hero = (Collider)New("Hero").AddComponent(typeof(BoxCollider));
            stranger = (Collider)New("Crate").AddComponent(typeof(BoxCollider));
            Host.ClearLog();
        }

        [TearDown]
        public void TearDown()
        {
            foreach (Game.SpawnMarker clone in Game.SpawnMarker.woken)
                if (clone)
                    Object.DestroyImmediate(clone.gameObject);
            Game.SpawnMarker.woken.Clear();
            foreach (GameObject gameObject in made)
                if (gameObject)
                    Object.DestroyImmediate(gameObject);
            made.Clear();
            Game.FrameProbe.Clear();
            GUIHost.RecordDrawing(false);
            GUIHost.StopGUIManager();
        }

        GameObject New(string name)
        {
            GameObject gameObject = Host.NewGameObject(name);
            made.Add(gameObject);
            return gameObject;
        }

        LevelSetupScript Zone(string name)
        {
            var zone = (LevelSetupScript)Host.AddScript(New(name), typeof(LevelSetupScript));
            zone.spawnPrefabs = prefabs;
            zone.anchors = new[] { anchor };
            return zone;
        }

        static void Enter(LevelSetupScript zone, Collider other)
        {
            GameConstants.CallWith(zone, "OnTriggerEnter", other);
        }

        // The clones made since the last call, as "P<index> (x, y, z)".
        static List<string> Spawned()
        {
            var spawned = new List<string>();
            foreach (Game.SpawnMarker clone in Game.SpawnMarker.woken)
                spawned.Add(Spawn(clone.name.Substring(0, 2), clone.transform.position));
            foreach (Game.SpawnMarker clone in Game.SpawnMarker.woken)
                Object.DestroyImmediate(clone.gameObject);
            Game.SpawnMarker.woken.Clear();
            return spawned;
        }

        static string Spawn(string prefab, Vector3 at)
        {
            return prefab + string.Format(CultureInfo.InvariantCulture, " ({0:F3}, {1:F3}, {2:F3})", at.x, at.y, at.z);
        }

        // --- Start ---

        [Test]
        public void StartStoresRoundOneAndOnlyTheCountingZoneSpawnsFive()
        {
            PlayerPrefs.SetInt(RoundKey, 9);
            foreach (string name in new[] { "ZoneW", "ZoneN", "ZoneE", "Other" })
                Zone(name);
            Host.SeedRandom(111);
            Host.RunFrames(1);
            Assert.AreEqual(1, PlayerPrefs.GetInt(RoundKey));
            Assert.AreEqual(0, Spawned().Count, "only the counting zone spawns at start");

            Zone("ZoneC");
            const int seed = 4111;
            Host.SeedRandom(seed);
            var reference = new ReferenceRandom(seed);
            var expected = new List<string>();
            Vector3 a = anchor.transform.position;
            for (int i = 0; i < 5; ++i)
            {
                int index = reference.Range(0, 4);
                float side = new[] { 4f, -4f }[reference.Range(0, 2)];
                expected.Add(Spawn("P" + index, new Vector3(a.x + side, a.y, a.z - kDistances[i])));
            }
            Host.RunFrames(1);
            var rotations = new List<Quaternion>();
            foreach (Game.SpawnMarker clone in Game.SpawnMarker.woken)
                rotations.Add(clone.transform.rotation);
            Assert.AreEqual(expected, Spawned());
            foreach (Quaternion rotation in rotations)
                Assert.Less(FlightNumbers.Apart(anchor.transform.rotation, rotation), 1e-6f, "the anchor's rotation");
            Assert.AreEqual(1, PlayerPrefs.GetInt(RoundKey));
        }

        // --- Trigger entries ---

        [Test]
        public void TheRoundSetsTheRowLengthAndEachZoneItsDirection()
        {
            // zone, stored round, obstacles, position of obstacle i from a, r and d
            var rows = new[] {
                new object[] { "ZoneN", 1, 5 }, new object[] { "ZoneN", 2, 9 }, new object[] { "ZoneN", 3, 13 },
                new object[] { "ZoneN", 0, 7 }, new object[] { "ZoneN", -3, 7 }, new object[] { "ZoneN", 40, 13 },
                new object[] { "ZoneW", 2, 9 }, new object[] { "ZoneE", 3, 7 }, new object[] { "ZoneE", 1, 7 },
                new object[] { "ZoneE", 0, 7 }, new object[] { "Other", 2, 0 },
            };
            int seed = 500;
            foreach (object[] row in rows)
            {
                string name = (string)row[0];
                LevelSetupScript zone = Zone(name);
                PlayerPrefs.SetInt(RoundKey, (int)row[1]);
                Host.SeedRandom(++seed);
                var reference = new ReferenceRandom(seed);
                var expected = new List<string>();
                Vector3 a = anchor.transform.position;
                for (int i = 0; i < (int)row[2]; ++i)
                {
                    int index = reference.Range(0, 4);
                    int r = reference.Range(4, -5);
                    Assert.IsTrue(r >= -4 && r <= 4);
                    float d = kDistances[i];
                    Vector3 at = name == "ZoneN" ? new Vector3(a.x + r, a.y, a.z + d)
                               : name == "ZoneW" ? new Vector3(a.x - d, a.y, a.z - r)
                                                 : new Vector3(a.x + d, a.y, a.z - r);
                    expected.Add(Spawn("P" + index, at));
                }
                Enter(zone, hero);
                string what = name + " at round " + row[1];
                Assert.AreEqual(expected, Spawned(), what);
                Assert.AreEqual((int)row[1], zone.roundNumber, what + ": the zone reloads the round");
                Assert.AreEqual((int)row[1], PlayerPrefs.GetInt(RoundKey), what + ": only the counting zone stores it");
                Assert.AreEqual((int)row[1] == 1 ? 5 : (int)row[1] == 2 ? 9 : (int)row[1] > 2 ? 13 : 7,
                                zone.spawnCount, what);
                Object.DestroyImmediate(zone.gameObject);
            }
        }

        [Test]
        public void TheCountingZoneAdvancesTheRoundForAnyColliderButSpawnsOnlyForTheHero()
        {
            LevelSetupScript counting = Zone("ZoneC");
            LevelSetupScript north = Zone("ZoneN");
            PlayerPrefs.SetInt(RoundKey, 1);
            // Its own copy starts at 0: the first entry stores 1.
            Enter(counting, stranger);
            Assert.AreEqual(1, PlayerPrefs.GetInt(RoundKey));
            Assert.AreEqual(0, Spawned().Count, "another collider spawns nothing");
            Enter(counting, stranger);
            Assert.AreEqual(2, PlayerPrefs.GetInt(RoundKey));
            Assert.AreEqual(2, counting.roundNumber);
            Assert.AreEqual(9, counting.spawnCount);
            Assert.AreEqual(0, Spawned().Count);

            // The hero: round 3, thirteen along -z from the anchor.
            const int seed = 9150;
            Host.SeedRandom(seed);
            var reference = new ReferenceRandom(seed);
            var expected = new List<string>();
            Vector3 a = anchor.transform.position;
            for (int i = 0; i < 13; ++i)
            {
                int index = reference.Range(0, 4);
                int r = reference.Range(4, -5);
                expected.Add(Spawn("P" + index, new Vector3(a.x + r, a.y, a.z - kDistances[i])));
            }
            Enter(counting, hero);
            Assert.AreEqual(3, PlayerPrefs.GetInt(RoundKey));
            Assert.AreEqual(expected, Spawned());

            // Another zone reads what the counting zone stored.
            Enter(north, stranger);
            Assert.AreEqual(3, north.roundNumber);
            Assert.AreEqual(13, north.spawnCount);
            Assert.AreEqual(3, PlayerPrefs.GetInt(RoundKey));
            Assert.AreEqual(0, Spawned().Count);

            // A start resets the stored round but not a zone's own copy.
            Host.RunFrames(1);
            Assert.AreEqual(1, PlayerPrefs.GetInt(RoundKey));
            Spawned();
            Enter(counting, stranger);
            Assert.AreEqual(4, PlayerPrefs.GetInt(RoundKey));
        }

        [Test]
        public void ShortArraysRaiseTheIndexErrorInsideTheHandler()
        {
            LevelSetupScript zone = Zone("ZoneN");
            zone.spawnPrefabs = new[] { prefabs[0] };
            PlayerPrefs.SetInt(RoundKey, 3);
            // Some draw of the thirteen is not 0: the one-element array ends the row there.
            Host.SeedRandom(77);
            Assert.Throws<TargetInvocationException>(() => Enter(zone, hero));
            Assert.Less(Spawned().Count, 13);
            zone.spawnPrefabs = prefabs;
            zone.spawnDistances = new[] { 5f, 30f };
            Assert.Throws<TargetInvocationException>(() => Enter(zone, hero));
            Assert.AreEqual(2, Spawned().Count, "two obstacles, then the index error");
        }

        // --- The distance shuffle ---

        [Test]
        public void ShuffleDistancesLogsFourDistancesAndEndsWith1810()
        {
            LevelSetupScript zone = Zone("ZoneW");
            foreach (int seed in new[] { 3, 1810, 65537 })
            {
                Host.ClearLog();
                Host.SeedRandom(seed);
                var reference = new ReferenceRandom(seed);
                var source = new List<float> { 5f, 30f, 55f, 70f };
                var expected = new List<string>();
                for (int i = 0; i < 4; ++i)
                {
                    int k = reference.Range(0, source.Count - 1);
                    expected.Add(source[k].ToString());
                    source.RemoveAt(k);
                }
                zone.ShuffleDistances();
                var logged = new List<string>();
                for (int i = 0; i < Host.LogCount(); ++i)
                    logged.Add(Host.LogText(i));
                Assert.AreEqual(expected, logged, "seed " + seed);
                var result = (List<float>)typeof(LevelSetupScript)
                    .GetField("shuffleResult", BindingFlags.Instance | BindingFlags.NonPublic).GetValue(zone);
                Assert.AreEqual(5, result.Count);
                Assert.AreEqual(1810f, result[4]);
                for (int i = 0; i < 4; ++i)
                    Assert.AreEqual(expected[i], result[i].ToString());
                Assert.AreEqual(kDistances, zone.spawnDistances, "the distances themselves stay");
            }
        }

        // --- The floating label ---

        ScoreTextDisplay Label(string name)
        {
            var label = (ScoreTextDisplay)Host.AddScript(New(name), typeof(ScoreTextDisplay));
            label.labelStyle = new GUIStyle();
            label.labelStyle.normal.textColor = new Color(1f, 1f, 0.3f, 0.2f);
            return label;
        }

        [Test]
        public void TheLabelsSpeedFallsAsTheRoundRises()
        {
            // round, units a second
            var rows = new[] { new[] { -1, 0 }, new[] { 0, 0 }, new[] { 1, 20 }, new[] { 2, 20 }, new[] { 3, 15 },
                               new[] { 4, 10 }, new[] { 9, 10 } };
            ScoreTextDisplay label = Label("Obstacle");
            Quaternion turned = Quaternion.Euler(0f, 90f, 0f);
            Vector3 origin = Vector3.zero;
            Host.SetWorldPose(label.gameObject, ref origin, ref turned);
            Host.RunFrames(1);
            Assert.AreEqual(1f, label.labelStyle.normal.textColor.a, "start sets the alpha to 1");
            Assert.AreEqual(0.3f, label.labelStyle.normal.textColor.b);
            float elapsed = 0f;
            Host.AddScript(New("Probe"), typeof(Game.FrameProbe));
            Game.FrameProbe.onUpdate = () => elapsed += Time.deltaTime;
            foreach (int[] row in rows)
            {
                PlayerPrefs.SetInt(RoundKey, row[0]);
                Vector3 before = label.transform.position;
                elapsed = 0f;
                Host.RunFrames(12);
                Vector3 moved = label.transform.position - before;
                // Along its own forward, turned to world +x.
                Assert.AreEqual(row[1] * elapsed, moved.x, 1e-3f, "round " + row[0]);
                Assert.AreEqual(0f, moved.y, 1e-5f);
                Assert.AreEqual(0f, moved.z, 1e-3f);
            }
        }

        [Test]
        public void EachPassStartsAFadeAndTwoFadeTwiceAsFastUntilTheLabelGoes()
        {
            RenderHost.SetWindowSize(Screen.width, Screen.height);
            GUIHost.UseDemoBuiltinResources();
            GUIHost.StartGUIManager();
            ScoreTextDisplay label = Label("Obstacle");
            GUIHost.SetUseGUILayout(label, false);
            PlayerPrefs.SetInt(RoundKey, 0);
            Host.RunFrames(1);
            Assert.AreEqual(0, Texts(), "nothing while showLabel is 0");

            label.showLabel = 1;
            label.riseOffset = 150;
            // A background shows the label's whole rectangle in the record.
            var background = new Texture2D(2, 2, TextureFormat.RGBA32, false);
            GUIHost.SetStateBackground(label.labelStyle.normal, background);
            GUIHost.RecordDrawing(true);
            GUIHost.SendGUIEvent(Repaint, -100f, -100f, 0, 0);
            GUIHost.SendGUIEvent(Repaint, -100f, -100f, 0, 0);
            var drawn = new List<Rect>();
            int texts = 0;
            for (int i = 0; i < GUIHost.DrawnCount(); ++i)
            {
                int kind, texture, colour;
                Rect rect;
                string text = GUIHost.Drawn(i, out kind, out rect, out texture, out colour);
                if (kind == 1 && text == "+10")
                    ++texts;
                else if (kind != 1 && texture == background.GetInstanceId())
                    drawn.Add(rect);
            }
            GUIHost.RecordDrawing(false);
            Assert.AreEqual(2, drawn.Count, "one label a pass");
            Assert.AreEqual(2, texts);
            Assert.AreEqual(new Rect(Screen.width - 100, Screen.height - 150 - 350, 50, 20), drawn[0]);
            label.showLabel = 0;

            // Two sequences, each 0.1 s of delay, then 0.01 and 1 pixel a
            // frame each.
            Host.RunFrames(5);
            Assert.AreEqual(1f, label.labelStyle.normal.textColor.a, "still in the delay");
            Assert.AreEqual(150, label.riseOffset);
            Host.RunFrames(4);
            float alpha = label.labelStyle.normal.textColor.a;
            int rise = label.riseOffset;
            Assert.Less(alpha, 1f);
            Host.RunFrames(10);
            Assert.AreEqual(alpha - 0.2f, label.labelStyle.normal.textColor.a, 1e-4f, "two steps a frame");
            Assert.AreEqual(rise + 20, label.riseOffset);

            // Faded out, a second later the object goes and the flag drops.
            label.showLabel = 1;
            for (int i = 0; i < 60 && label.labelStyle.normal.textColor.a > 0f; ++i)
                Host.RunFrames(1);
            Assert.LessOrEqual(label.labelStyle.normal.textColor.a, 0f);
            Host.RunFrames(55);
            Assert.IsTrue(label, "not before a second");
            Host.RunFrames(10);
            Assert.IsFalse(label, "the object is destroyed");
            Assert.AreEqual(0, label.showLabel);
        }

        static int Texts()
        {
            GUIHost.RecordDrawing(true);
            GUIHost.SendGUIEvent(Repaint, -100f, -100f, 0, 0);
            int count = 0;
            for (int i = 0; i < GUIHost.DrawnCount(); ++i)
            {
                int kind, texture, colour;
                Rect rect;
                GUIHost.Drawn(i, out kind, out rect, out texture, out colour);
                if (kind == 1)
                    ++count;
            }
            GUIHost.RecordDrawing(false);
            return count;
        }
    }
}

// The round game over the game's own levels (the level-run bundle): the
// hero, moved by the test as a kinematic body, runs Harbour's track through
// the four spawner zones onto the finish line, the round completes with one
// interstitial and Docks loads after the post-round wait; the next level
// after the last is the first; the round HUD's retry and menu buttons with
// the retry flag; a floating label destroyed by the destroying tag only.
// Run by its own CTest entry over the level-run bundle
// (Game.Levels.HarbourRoundTests).
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class HarbourRoundTests
    {
        const int kHarbour = 4, kDocks = 5, kLast = 7;
        const string RetryFlag = "Retried", Sound = "Sound";
        Game.ScriptedAdverts adverts;

        [SetUp]
        public void SetUp()
        {
            Game.FrameProbe.Clear();
            adverts = new Game.ScriptedAdverts();
            AdvertDevice.current = adverts;
            Host.SeedRandom(150);
            PlayerPrefs.SetInt(Sound, 0);
            Host.ClearLog();
        }

        [TearDown]
        public void TearDown()
        {
            Game.FrameProbe.Clear();
            AdvertDevice.current = null;
            GUIHost.StopGUIManager();
        }

        static void Load(int level)
        {
            Application.LoadLevel(level);
            Host.FinishLevelLoads();
            Assert.AreEqual(level, Application.loadedLevel);
        }

        int Interstitials()
        {
            return adverts.calls.FindAll(c => c == "interstitial null" || c == "advert interstitial").Count;
        }

        static List<string> Logged()
        {
            var lines = new List<string>();
            for (int i = 0; i < Host.LogCount(); ++i)
                lines.Add(Host.LogText(i));
            return lines;
        }

        [Test]
        public void TheHeroRunsHarboursTrackOntoTheFinishAndDocksLoads()
        {
            Load(kHarbour);
            Assert.AreEqual("Harbour", Application.loadedLevelName);
            GameObject hero = GameObject.Find("Hero");
            Assert.IsNotNull(hero);
            var hud = (RoundTimerHud)Object.FindObjectOfType(typeof(RoundTimerHud));
            Assert.IsNotNull(hud);
            // Its character controller moves only through its own Move: the
            // test's kinematic body carries a box the triggers see.
            hero.AddComponent(typeof(BoxCollider));
            var body = (Rigidbody)hero.AddComponent(typeof(Rigidbody));
            body.isKinematic = true;
            Host.AddScript(Host.NewGameObject("Mover"), typeof(Game.FrameProbe));
            // 40 units a second along the track, from z = -40 onto the finish
            // line at z = 45, in the fixed steps: ahead of the obstacles,
            // which run at 20 along it and would cross the line first.
            Game.FrameProbe.onFixedUpdate = () => {
                Vector3 at = hero.transform.position;
                if (at.z < 45f)
                    body.MovePosition(new Vector3(at.x, at.y, Math.Min(45f, at.z + 40f * Time.deltaTime)));
            };
            int completeFrame = -1;
            int obstacles = 0;
            for (int frame = 0; frame < 600 && completeFrame < 0; ++frame)
            {
                Host.RunFrames(1);
                obstacles = Math.Max(obstacles, Object.FindObjectsOfType(typeof(ScoreTextDisplay)).Length);
                if (hud.roundWon)
                {
                    completeFrame = frame;
                    // On the run's last stretch, past the last zone: the
                    // hero, or an obstacle of that zone's row it shoves
                    // ahead, crossed the line.
                    Assert.Greater(hero.transform.position.z, 35f, "the hero's run completed the round");
                }
            }
            Assert.GreaterOrEqual(completeFrame, 0, "Complete was reached: " + string.Join("|", Logged().ToArray()));
            Assert.IsTrue(hud.postRoundWaitRunning);
            Assert.IsFalse(hud.roundOver);
            Assert.Greater(obstacles, 5, "the zones spawned rows beyond the start-up row");
            Assert.AreEqual(1, Interstitials(), string.Join(", ", adverts.calls.ToArray()));
            foreach (string line in Logged())
                StringAssert.DoesNotContain("Exception", line);

            // The round HUD's post-round wait of 2 s runs out, then the load
            // completes.
            Assert.AreEqual(2f, hud.postRoundWait);
            Game.FrameProbe.Clear();
            int waited = 0;
            for (; waited < 300 && Application.loadedLevelName == "Harbour"; ++waited)
            {
                Host.RunFrames(1);
                if (Application.loadedLevelName == "Harbour")
                    Assert.IsTrue(hud.roundWon, "the won round stays until the load");
            }
            Host.FinishLevelLoads();
            Assert.GreaterOrEqual(waited, 119, "not before the wait");
            Host.RunFrames(1);
            Assert.AreEqual("Docks", Application.loadedLevelName);
            Assert.AreEqual(kDocks, Application.loadedLevel);
            Assert.AreEqual(1, Interstitials(), "Docks's round has shown none yet");
            foreach (string line in Logged())
                StringAssert.DoesNotContain("Exception", line);
        }

        [Test]
        public void AfterTheLastLevelTheFirstLoads()
        {
            Load(kLast);
            var hud = (RoundTimerHud)Object.FindObjectOfType(typeof(RoundTimerHud));
            Assert.IsNotNull(hud);
            hud.postRoundWait = 0.1f;
            Host.RunFrames(1);
            hud.Complete();
            Host.RunFrames(4);
            Assert.AreEqual(kLast, Application.loadedLevel, "not before the wait");
            Host.RunFrames(6);
            Host.FinishLevelLoads();
            Assert.AreEqual(0, Application.loadedLevel);
        }

        // The buttons at the scaled centres of (735, 659, 574, 208), retry,
        // and (916, 1200, 203, 203), the menu, on the 2048 x 1536 canvas.
        static void Press(bool retry)
        {
            float sx = Screen.width / 2048f, sy = Screen.height / 1536f;
            float x = retry ? (735f + 287f) * sx : (916f + 101.5f) * sx;
            float y = retry ? (659f + 104f) * sy : (1200f + 101.5f) * sy;
            GUIHost.SendGUIEvent(0, x, y, 0, 0);
            GUIHost.SendGUIEvent(1, x, y, 0, 0);
        }

        static RoundTimerHud ButtonsHud()
        {
            var hud = (RoundTimerHud)Host.AddScript(Host.NewGameObject("RoundHud"), typeof(RoundTimerHud));
            hud.showButtons = true;
            hud.timeLeft = 60f;
            hud.timerStyle = new GUIStyle();
            hud.retryStyle = new GUIStyle();
            hud.menuStyle = new GUIStyle();
            hud.adButtonStyle = new GUIStyle();
            Host.RunFrames(1);
            GUIHost.SendGUIEvent(7, -100f, -100f, 0, 0);
            return hud;
        }

        [Test]
        public void TheMenuButtonFromLevelTwoClearsTheRetryFlagAndRetryOnLevelZeroSetsIt()
        {
            Load(2);
            GUIHost.StartGUIManager();
            RenderHost.SetWindowSize(Screen.width, Screen.height);
            PlayerPrefs.SetInt(RetryFlag, 1);
            ButtonsHud();
            Press(false);
            Assert.AreEqual(0, PlayerPrefs.GetInt(RetryFlag), "the menu from level 2 clears the flag");
            Host.RunFrames(1);
            Host.FinishLevelLoads();
            Assert.AreEqual(0, Application.loadedLevel, "and loads level 0");

            PlayerPrefs.SetInt(RetryFlag, 0);
            ButtonsHud();
            Press(true);
            Assert.AreEqual(1, PlayerPrefs.GetInt(RetryFlag), "retry on level 0 sets it");
            Host.RunFrames(1);
            Host.FinishLevelLoads();
            Assert.AreEqual(0, Application.loadedLevel);
            Assert.IsNull(GameObject.Find("RoundHud"), "the level loaded again");

            // The menu on level 0 leaves the flag alone; retry elsewhere too.
            ButtonsHud();
            Press(false);
            Assert.AreEqual(1, PlayerPrefs.GetInt(RetryFlag));
            Host.RunFrames(1);
            Host.FinishLevelLoads();
            Load(2);
            PlayerPrefs.SetInt(RetryFlag, 0);
            ButtonsHud();
            Press(true);
            Assert.AreEqual(0, PlayerPrefs.GetInt(RetryFlag));
            Host.RunFrames(1);
            Host.FinishLevelLoads();
            Assert.AreEqual(2, Application.loadedLevel, "retry loads the level again");
        }

        // Two labels fall onto two slabs: only the one tagged as destroying
        // takes its label with it.
        [Test]
        public void OnlyTheDestroyingTagDestroysAFloatingLabel()
        {
            // A level without spawner zones, which store the round.
            Load(1);
            PlayerPrefs.SetInt("Round", 0);
            var labels = new List<ScoreTextDisplay>();
            foreach (string tag in new[] { "Crush", "Player" })
            {
                float x = labels.Count * 20f + 100f;
                GameObject slab = Host.NewGameObject("Slab " + tag);
                slab.transform.position = new Vector3(x, 0f, 0f);
                slab.transform.localScale = new Vector3(4f, 1f, 4f);
                slab.AddComponent(typeof(BoxCollider));
                slab.tag = tag;
                GameObject label = Host.NewGameObject("Label over " + tag);
                label.transform.position = new Vector3(x, 2f, 0f);
                label.AddComponent(typeof(BoxCollider));
                label.AddComponent(typeof(Rigidbody));
                var display = (ScoreTextDisplay)Host.AddScript(label, typeof(ScoreTextDisplay));
                display.labelStyle = new GUIStyle();
                labels.Add(display);
            }
            Host.RunFrames(90);
            Assert.IsFalse(labels[0], "the destroying tag");
            Assert.IsTrue(labels[1], "another tag");
            Assert.Less(labels[1].transform.position.y, 1.6f, "it did land");
        }
    }
}

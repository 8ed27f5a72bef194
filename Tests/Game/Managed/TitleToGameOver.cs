// The first playable game as the player runs it (the level-run bundle):
// from the title screen under Content/Input/Title.txt, the play button, the
// level menu's "Flight" button, the flight, the first kill (a crate on the
// island, 250 points) and the crash into the sea, then
// the game-over page two seconds later. Run by its own CTest entry over the
// level-run bundle (Game.Levels.TitleToGameOverTests).
using System;
using System.Collections.Generic;
using System.IO;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class TitleToGameOverTests
    {
        const int kFrames = 1100;

        [Test]
        public void FromTheTitleToTheGameOverPage()
        {
            string folder = Environment.GetEnvironmentVariable("VORNA_GAME_INPUT_FOLDER");
            Assert.IsNotNull(folder, "VORNA_GAME_INPUT_FOLDER is not set");
            // The GUI passes of the behaviours loaded from here on: the
            // title level again. The fire button hit-tests against the window.
            GUIHost.StartGUIManager();
            RenderHost.SetWindowSize(Screen.width, Screen.height);
            Application.LoadLevel(0);
            Host.FinishLevelLoads();
            Assert.AreEqual("Title", Application.loadedLevelName);
            // The rocket's spread and the blasts draw random numbers: a fixed
            // seed, as a scripted run of the player has.
            Host.SeedRandom(138);
            string refused = Host.PlayInput(File.ReadAllText(Path.Combine(folder, "Title.txt")));
            Assert.IsNull(refused, refused);

            var levels = new List<string>();
            int flightFrame = -1, crashFrame = -1, pageFrame = -1;
            bool planeSeen = false, playing = false;
            int scoreAtCrash = -1;
            ScoreKeeper keeper = null;
            ScaledMenuGUI hud = null;
            for (int frame = 0; frame < kFrames && pageFrame < 0; ++frame)
            {
                Host.RunFrames(1);
                Host.FinishLevelLoads();
                string name = Application.loadedLevelName;
                if (levels.Count == 0 || levels[levels.Count - 1] != name)
                    levels.Add(name);
                if (name != "Flight")
                    continue;
                if (flightFrame < 0)
                {
                    flightFrame = frame;
                    hud = (ScaledMenuGUI)Object.FindObjectOfType(typeof(ScaledMenuGUI));
                    Assert.IsNotNull(hud);
                    keeper = (ScoreKeeper)Object.FindObjectOfType(typeof(ScoreKeeper));
                }
                bool planeAlive = GameObject.Find("Player") != null;
                if (planeAlive)
                {
                    planeSeen = true;
                    playing |= hud.page == 0;
                }
                else if (planeSeen && crashFrame < 0)
                {
                    crashFrame = frame;
                    scoreAtCrash = keeper.score;
                }
                if (hud.page == 1 && pageFrame < 0)
                    pageFrame = frame;
            }
            Assert.AreEqual(new[] { "Title", "Select", "Flight" }, levels.ToArray());
            Assert.IsTrue(playing, "the HUD's page 0 while the plane flies");
            Assert.Greater(crashFrame, flightFrame, "the plane crashes");
            Assert.AreEqual(63, flightFrame + 1, "the flight's scripts run from tick 63, as Title.txt says");
            Assert.AreEqual(250, scoreAtCrash, "the first kill's score before the crash");
            Assert.Greater(pageFrame, crashFrame, "the game-over page after the crash");
            // Two seconds of game time at one sixtieth a frame.
            Assert.AreEqual(120, pageFrame - crashFrame, 2, "the page two seconds after the crash");
            Console.WriteLine("flight at " + flightFrame + ", crash at " + crashFrame + ", page 1 at " + pageFrame);

            // The game-over page's first pass, with the plane gone: no
            // controller to switch off, the radar hidden, the score reported.
            Host.RunFrames(2);
            Assert.IsFalse(hud.scorePending);
            Assert.IsNotNull(hud.hiddenOnGameOver);
            Assert.IsFalse(hud.hiddenOnGameOver.enabled);
            for (int i = 0; i < Host.LogCount(); ++i)
                StringAssert.DoesNotContain("NullReferenceException", Host.LogText(i));

            // Retry, (687, 458, 694, 213) virtual, reloads the level by name;
            // the menu button, (765, 1002, 540, 205), goes back to level 0.
            float sx = Screen.width / 2048f, sy = Screen.height / 1536f;
            Click((687f + 347f) * sx, (458f + 106.5f) * sy);
            Host.RunFrames(1);
            Host.FinishLevelLoads();
            Host.RunFrames(1);
            Assert.AreEqual("Flight", Application.loadedLevelName);
            hud = (ScaledMenuGUI)Object.FindObjectOfType(typeof(ScaledMenuGUI));
            Assert.AreEqual(0, hud.page, "a fresh HUD");
            Assert.IsNotNull(GameObject.Find("Player"), "a fresh plane");
            hud.page = 1;
            Host.RunFrames(1);
            Click((765f + 270f) * sx, (1002f + 102.5f) * sy);
            Host.RunFrames(1);
            Host.FinishLevelLoads();
            Host.RunFrames(1);
            Assert.AreEqual("Title", Application.loadedLevelName);
        }

        static void Click(float x, float y)
        {
            GUIHost.SendGUIEvent(0, x, y, 0, 0);
            GUIHost.SendGUIEvent(1, x, y, 0, 0);
        }
    }
}

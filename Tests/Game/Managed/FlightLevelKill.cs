// The Flight level as built for the player (the level-run bundle), under
// the input file its replay plays, which goes on past the turn and the
// scope view with a firing run at the crates on the island: the weapon
// button selects the rocket pod, and one rocket goes into the sea beside a
// crate. The crate dies, the kill scores for the player, and a second run
// from the same seed kills it in the same frame. Run by its own CTest entry
// over the level-run bundle (Game.Levels.FlightLevelKillTests).
using System;
using System.IO;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class FlightLevelKillTests
    {
        const int kFlightLevel = 2;
        const int kFrames = 460;

        // One run from the level's start: the frame in which the crate died
        // (-1 if it never did).
        static int Run(out ScoreKeeper keeper)
        {
            string folder = Environment.GetEnvironmentVariable("VORNA_GAME_INPUT_FOLDER");
            Assert.IsNotNull(folder, "VORNA_GAME_INPUT_FOLDER is not set");
            Host.SeedRandom(138);
            Application.LoadLevel(kFlightLevel);
            Host.FinishLevelLoads();
            // The player's window: the fire button's hit test measures its
            // place on it.
            RenderHost.SetWindowSize(Screen.width, Screen.height);
            GameObject crate = GameObject.Find("Crate2");
            Assert.IsNotNull(crate);
            var health = crate.GetComponent<HealthPoints>();
            var weapons = GameObject.Find("Player").GetComponent<WeaponSelector>();
            keeper = (ScoreKeeper)Object.FindObjectOfType(typeof(ScoreKeeper));
            Assert.IsNotNull(keeper);
            Game.FrameProbe.Clear();
            Host.AddScript(GameObject.Find("Level"), typeof(Game.FrameProbe));
            int frame = 0, death = -1;
            Game.FrameProbe.onLateUpdate = () => {
                // Gone, or dying: its removal may come before this point of
                // the frame when the blast went off in the physics step.
                if (death < 0 && (crate == null || health.hitPoints <= 0f))
                {
                    death = frame;
                    Assert.AreEqual(1, weapons.current, "the rocket pod fired");
                }
                ++frame;
            };
            string refused = Host.PlayInput(File.ReadAllText(Path.Combine(folder, "FlightReplay.txt")));
            Assert.IsNull(refused, refused);
            Host.RunFrames(kFrames);
            Game.FrameProbe.Clear();
            Assert.IsTrue(crate == null, "the crate is gone");
            Assert.IsNotNull(GameObject.Find("Crate1"), "the blast reached one crate only");
            Assert.IsNotNull(GameObject.Find("Crate3"));
            return death;
        }

        internal static void RunOnce()
        {
            GUIHost.UseDemoBuiltinResources();
            GUIHost.StartGUIManager();
            ScoreKeeper keeper;
            int death = Run(out keeper);
            Host.Print("death " + death + " score " + keeper.score + " kills " + keeper.kills);
        }

        // Each run in a process of its own, as the player plays the file: a
        // second level load in one process would start from another frame
        // time and another physics state.
        [Test]
        public void ARocketFromThePlayersPlaneKillsACrateAndScores()
        {
            var lines = new string[2];
            for (int i = 0; i < 2; ++i)
                using (ChildRun run = new ChildRun())
                {
                    ChildRun.Result result = run.Run("FlightLevelKill");
                    StringAssert.Contains("1 passed, 0 failed", result.output, result.ToString());
                    foreach (string line in result.output.Split('\n'))
                        if (line.StartsWith("death "))
                            lines[i] = line.Trim();
                    Assert.IsNotNull(lines[i], result.ToString());
                }
            string[] words = lines[0].Split(' ');
            Assert.Greater(int.Parse(words[1]), 368, "after the rocket left, at tick 367");
            Assert.AreEqual("250", words[3], "score");
            Assert.AreEqual("1", words[5], "kills");
            Assert.AreEqual(lines[0], lines[1], "the same frame of death");
        }
    }
}

namespace VornaEngine.Tests.ChildRuns
{
    [TestFixture]
    public class FlightLevelKill
    {
        [Test]
        public void OneRun() { FlightLevelKillTests.RunOnce(); }
    }
}

// The first playable game as the player runs it (the level-run bundle):
// from the title screen under Content/Input/Title.txt, the play button, the
// level menu's "Flight" button, then the flight. Run by its own CTest entry
// over the level-run bundle (Game.Levels.TitleToGameOverTests).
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
        [Test]
        public void FromTheTitleToTheFlightLevel()
        {
            string folder = Environment.GetEnvironmentVariable("VORNA_GAME_INPUT_FOLDER");
            Assert.IsNotNull(folder, "VORNA_GAME_INPUT_FOLDER is not set");
            // The GUI passes of the behaviours loaded from here on: the
            // title level again.
            GUIHost.StartGUIManager();
            Application.LoadLevel(0);
            Host.FinishLevelLoads();
            Assert.AreEqual("Title", Application.loadedLevelName);
            string refused = Host.PlayInput(File.ReadAllText(Path.Combine(folder, "Title.txt")));
            Assert.IsNull(refused, refused);
            var levels = new List<string>();
            for (int frame = 0; frame < 100; ++frame)
            {
                Host.RunFrames(1);
                Host.FinishLevelLoads();
                string name = Application.loadedLevelName;
                if (levels.Count == 0 || levels[levels.Count - 1] != name)
                    levels.Add(name);
            }
            Assert.AreEqual(new[] { "Title", "Select", "Flight" }, levels.ToArray());
        }
    }
}

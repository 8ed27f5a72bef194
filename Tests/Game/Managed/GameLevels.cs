// The game's levels as the player loads them (the data folder built from
// Content/Project.json, with this assembly appended): each level by index
// runs 120 frames without a missing script, tag, resource, font, class or
// assembly; the clips report their WAV headers; the round skin keeps its
// custom styles; every input file of Content/Input is accepted whole.
// Run by its own CTest entry over that folder (not the fields fixture's).
using System;
using System.IO;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class GameLevelsTests
    {
        static readonly string[] kLevels = { "Title", "Select", "Flight", "Vehicle", "Harbour", "Docks", "Pads", "Tap" };

        // What a level that lacks something it names logs: the engine's own
        // texts, without their variable parts.
        static readonly string[] kForbidden = {
            "The referenced script on this Behaviour is missing!",
            " is not defined!",
            " could not be loaded from the resource file!",
            "Couldn't load default font!",
            "The class defined in script file named",
            "The class in script file named",
            "Failed loading assembly",
            "Loading script assembly ",
        };

        static string FirstForbidden(int count, Func<int, string> text)
        {
            for (int i = 0; i < count; ++i)
                foreach (string forbidden in kForbidden)
                    if (text(i).Contains(forbidden))
                        return text(i);
            return null;
        }

        [Test]
        public void StartUpLoadsEveryAssembly()
        {
            Assert.IsNull(FirstForbidden(Host.StartupLogCount(), Host.StartupLogText));
        }

        // One pass over the levels in build order, so that level 0 is the one
        // the host started with: loading it again re-reads mainData, whose
        // objects are alive (the loader registers them twice and leaks).
        [Test]
        public void EachLevelLoadsByIndexAndRunsWithNothingMissing()
        {
            Assert.AreEqual(kLevels.Length, Application.levelCount);
            for (int level = 0; level < kLevels.Length; ++level)
            {
                Host.ClearLog();
                if (level != 0 || Application.loadedLevel != 0)
                    Application.LoadLevel(level);
                Host.RunFrames(120);
                Assert.AreEqual(kLevels[level], Application.loadedLevelName);
                Assert.AreEqual(level, Application.loadedLevel);
                string logged = FirstForbidden(Host.LogCount(), Host.LogText);
                Assert.IsNull(logged, kLevels[level] + " logged: " + logged);
                CheckLevelAssets(kLevels[level]);
            }
        }

        static void CheckLevelAssets(string level)
        {
            if (level == "Title")
                CheckClip("Title", 44100);
            else if (level == "Flight")
                CheckClip("Enemy1", 22050);
            else if (level == "Vehicle")
                CheckClip("Gearbox", 5512);
            else if (level == "Harbour")
                CheckRoundSkin();
        }

        // Sounds are 16-bit mono WAV at 22 050 Hz; the kit reads that from the
        // bytes, which the clip stores whole.
        static void CheckClip(string holder, int samples)
        {
            GameObject found = GameObject.Find(holder);
            Assert.IsNotNull(found, holder);
            AudioClip clip = found.GetComponent<AudioSource>().clip;
            Assert.IsNotNull(clip, holder + " has no clip");
            Assert.AreEqual(22050, clip.frequency, holder);
            Assert.AreEqual(1, clip.channels, holder);
            Assert.AreEqual(samples, clip.samples, holder);
        }

        // The round skin's custom styles come back by name with their pictures.
        static void CheckRoundSkin()
        {
            GUISkin skin = GameObject.Find("RoundHud").GetComponent<RoundTimerHud>().skin;
            Assert.IsNotNull(skin);
            string[] names = { "Status", "Clear", "Halt", "Failure", "OutOfTime", "Prize" };
            string[] backgrounds = { "Ring", "Crosshair", "Black", "Banner", "Banner", "White" };
            for (int i = 0; i < names.Length; ++i)
            {
                GUIStyle style = skin.FindStyle(names[i]);
                Assert.IsNotNull(style, names[i]);
                Assert.IsNotNull(style.normal.background, names[i] + " has no background");
                Assert.AreEqual(backgrounds[i], style.normal.background.name, names[i]);
            }
        }

        [Test]
        public void EveryInputFileIsAcceptedWhole()
        {
            string folder = Environment.GetEnvironmentVariable("VORNA_GAME_INPUT_FOLDER");
            Assert.IsNotNull(folder, "VORNA_GAME_INPUT_FOLDER is not set");
            foreach (string level in kLevels)
            {
                string path = Path.Combine(folder, level + ".txt");
                Assert.IsTrue(File.Exists(path), path);
                string refused = Host.PlayInput(File.ReadAllText(path));
                Assert.IsNull(refused, level + ".txt: " + refused);
            }
            // Played from level 0 each file ends on its level once the menus'
            // and the round's scripts act; until then only the parse is held.
            Host.PlayInput("");
        }
    }
}

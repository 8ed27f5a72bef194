// A level whose script behaviour names a script asset of the level's shared
// assets file: the loading thread reads both, and the behaviour runs.
using NUnit.Framework;
using VornaTests;

namespace SharedAssetScripts
{
    // The script asset of level "Lighthouse" names this class.
    public class LighthouseKeeper : VornaEngine.MonoBehaviour
    {
        public static int updates;
        void Update() { ++updates; }
    }
}

namespace VornaEngine.Tests
{
    [TestFixture]
    public class SharedAssetScriptTests
    {
        [TestCase(false)]
        [TestCase(true)]
        public void TheLevelsBehaviourRunsItsUpdate(bool background)
        {
            SharedAssetScripts.LighthouseKeeper.updates = 0;
            if (background)
            {
                Assert.IsNotNull(Application.LoadLevelAsync("Lighthouse"));
                Host.FinishLevelLoads();
            }
            else
                Application.LoadLevel("Lighthouse");
            Host.ClearLog();
            Host.RunFrames(3);
            Assert.AreEqual("Lighthouse", Application.loadedLevelName);
            Assert.IsNotNull(GameObject.Find("Lighthouse"));
            for (int i = 0; i < Host.LogCount(); ++i)
                Assert.Fail("logged: " + Host.LogText(i));
            Assert.GreaterOrEqual(SharedAssetScripts.LighthouseKeeper.updates, 2);
        }
    }
}

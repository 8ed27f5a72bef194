// The fixtures that other fixtures run in child runs of the test host
// (VornaTests.ChildRun): what ends the process, what outlives it, and what
// only a run that starts differently can show. They get no test entry of
// their own; each prints what the parent looks for.
using NUnit.Framework;
using VornaEngine;
using VornaTests;

namespace Game
{
    // Asks to quit in its second Update and says what it sees of that
    // frame and of the quit that follows.
    public class Quitter : MonoBehaviour
    {
        public static bool cancelInLateUpdate;
        public static bool cancelInOnApplicationQuit;
        // A preference stored on the way out, when set.
        public static string keyOnQuit;

        int updates;

        void Update()
        {
            if (++updates == 2)
            {
                Host.Print("Update asks to quit");
                Application.Quit();
            }
        }

        void LateUpdate()
        {
            if (updates != 2)
                return;
            Host.Print("LateUpdate of the quit frame");
            if (cancelInLateUpdate)
            {
                Application.CancelQuit();
                Host.Print("LateUpdate cancels the quit");
            }
        }

        void OnApplicationQuit()
        {
            Host.Print("OnApplicationQuit");
            if (keyOnQuit != null)
                PlayerPrefs.SetInt(keyOnQuit, 43);
            if (cancelInOnApplicationQuit)
            {
                Application.CancelQuit();
                Host.Print("OnApplicationQuit cancels the quit");
            }
        }
    }
}

namespace VornaEngine.Tests.ChildRuns
{
    // The scene is made before the runner's first test, so that it outlives
    // the tests and plays in the host's frames (--frames).
    public abstract class QuitScene
    {
        protected static void Make(bool cancelInLateUpdate, bool cancelInOnApplicationQuit, string keyOnQuit)
        {
            Game.Quitter.cancelInLateUpdate = cancelInLateUpdate;
            Game.Quitter.cancelInOnApplicationQuit = cancelInOnApplicationQuit;
            Game.Quitter.keyOnQuit = keyOnQuit;
            Host.AddScript(Host.NewGameObject("Quitter"), typeof(Game.Quitter));
        }
    }

    [TestFixture]
    public class Quit : QuitScene
    {
        [TestFixtureSetUp]
        public void MakeTheScene() { Make(false, false, null); }
    }

    [TestFixture]
    public class QuitCancelledInTheSameFrame : QuitScene
    {
        [TestFixtureSetUp]
        public void MakeTheScene() { Make(true, false, null); }
    }

    [TestFixture]
    public class QuitCancelledInOnApplicationQuit : QuitScene
    {
        [TestFixtureSetUp]
        public void MakeTheScene() { Make(false, true, null); }
    }

    // Stores one preference from a test and one on the way out of a quit.
    [TestFixture]
    public class StorePreferencesAndQuit : QuitScene
    {
        [TestFixtureSetUp]
        public void MakeTheScene() { Make(false, false, "child.prefs.quit"); }

        [Test]
        public void Store()
        {
            Assert.IsFalse(PlayerPrefs.HasKey("child.prefs.kept"), "a new home starts empty");
            PlayerPrefs.SetInt("child.prefs.kept", 42);
        }
    }

    [TestFixture]
    public class ReadPreferences
    {
        [Test]
        public void Read()
        {
            Host.Print("kept " + PlayerPrefs.GetInt("child.prefs.kept", -1) + ", quit " +
                       PlayerPrefs.GetInt("child.prefs.quit", -1));
        }
    }

    // Started with nothing granted (--granted-authorization 0).
    [TestFixture]
    public class PendingAuthorization
    {
        [Test]
        public void OneRequestWaitsForTheReplyAndASecondIsRefused()
        {
            Assert.IsFalse(Application.HasUserAuthorization(UserAuthorization.WebCam));
            Assert.IsFalse(Application.HasUserAuthorization(UserAuthorization.Microphone));
            GameObject holder = Host.NewGameObject("Asker");
            Game.OperationWaiter waiter = (Game.OperationWaiter)Host.AddScript(holder, typeof(Game.OperationWaiter));
            Game.OperationWaiter.resumed.Clear();

            // Nothing asked for that is not granted already: done at once.
            waiter.StartCoroutine("Await", Application.RequestUserAuthorization((UserAuthorization)0));
            Assert.AreEqual(0, Application.GetUserAuthorizationRequestMode());
            Host.RunFrames(1);
            Assert.AreEqual(1, Game.OperationWaiter.resumed.Count, "a request for granted bits");

            AsyncOperation camera = Application.RequestUserAuthorization(UserAuthorization.WebCam);
            Assert.AreEqual((int)UserAuthorization.WebCam, Application.GetUserAuthorizationRequestMode());
            waiter.StartCoroutine("Await", camera);
            Host.RunFrames(2);
            Assert.AreEqual(1, Game.OperationWaiter.resumed.Count, "the camera's request waits for the reply");
            Assert.AreEqual(0, Host.LogCount());

            AsyncOperation microphone = Application.RequestUserAuthorization(UserAuthorization.Microphone);
            Assert.AreEqual(1, Host.LogCount());
            Assert.AreEqual("A RequestUserAuthorization is already pending.", Host.LogText(0));
            Assert.AreEqual((int)UserAuthorization.WebCam, Application.GetUserAuthorizationRequestMode(),
                            "the first request still waits");
            waiter.StartCoroutine("Await", microphone);
            Host.RunFrames(1);
            Assert.AreEqual(2, Game.OperationWaiter.resumed.Count, "the refused request is done at once");

            Application.ReplyToUserAuthorizationRequest(true);
            Assert.IsTrue(Application.HasUserAuthorization(UserAuthorization.WebCam));
            Assert.IsFalse(Application.HasUserAuthorization(UserAuthorization.Microphone), "only what was asked for");
            Assert.AreEqual(0, Application.GetUserAuthorizationRequestMode());
            Host.RunFrames(1);
            Assert.AreEqual(3, Game.OperationWaiter.resumed.Count, "the answered request resumes its waiter");
        }
    }
}

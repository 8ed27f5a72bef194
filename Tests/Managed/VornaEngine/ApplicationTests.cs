// The application, random and log bindings inside the running player: a
// level loaded from a coroutine, the objects that survive it, the seeded
// random numbers against a generator of our own, and the log callback.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Reflection;
using NUnit.Framework;
using VornaTests;

namespace Game
{
    // Loads the data's one level from a coroutine and notes when the
    // coroutine came back.
    public class LevelWaiter : VornaEngine.MonoBehaviour
    {
        public static VornaEngine.AsyncOperation operation;
        public static int resumedAtFrame = -1;
        public static bool loadingWhenResumed;
        public static string levelWhenResumed;

        IEnumerator LoadEmpty()
        {
            operation = VornaEngine.Application.LoadLevelAsync("Empty");
            yield return operation;
            resumedAtFrame = VornaEngine.Time.frameCount;
            loadingWhenResumed = VornaEngine.Application.isLoadingLevel;
            levelWhenResumed = VornaEngine.Application.loadedLevelName;
        }
    }
}

namespace Game
{
    // Notes in each Update which of the levels' marker objects it finds.
    public class LevelSpotter : VornaEngine.MonoBehaviour
    {
        public static List<string> seen = new List<string>();

        void Update()
        {
            string found = "";
            foreach (string marker in new string[] { "Ground", "Quay", "Title" })
                if (VornaEngine.GameObject.Find(marker) != null)
                    found += marker + " ";
            seen.Add(found.Trim());
        }
    }
}

namespace VornaEngine.Tests
{
    [TestFixture]
    public class ApplicationTests
    {
        // --- Levels ---

        [Test]
        public void ACoroutineThatYieldsALevelLoadResumesOnceTheLevelIsIn()
        {
            GameObject keeper = Host.NewGameObject("Keeper");
            GameObject left = Host.NewGameObject("Left behind");
            Application.DontDestroyOnLoad(keeper);
            Application.DontDestroyOnLoad(null);
            Game.LevelWaiter.operation = null;
            Game.LevelWaiter.resumedAtFrame = -1;
            Game.LevelWaiter waiter = (Game.LevelWaiter)Host.AddScript(keeper, typeof(Game.LevelWaiter));
            waiter.StartCoroutine("LoadEmpty", null);

            Assert.IsNotNull(Game.LevelWaiter.operation);
            Assert.AreEqual(typeof(AsyncOperation), Game.LevelWaiter.operation.GetType());
            Assert.AreNotEqual(IntPtr.Zero, Game.LevelWaiter.operation.m_Ptr);
            Assert.IsTrue(Application.isLoadingLevel);
            Assert.AreEqual(-1, Game.LevelWaiter.resumedAtFrame, "the coroutine waits for the load");

            Host.FinishLevelLoads();
            Assert.AreNotEqual(-1, Game.LevelWaiter.resumedAtFrame, "the coroutine came back");
            Assert.IsFalse(Game.LevelWaiter.loadingWhenResumed);
            Assert.AreEqual("Empty", Game.LevelWaiter.levelWhenResumed);
            Assert.AreEqual(0, Application.loadedLevel);
            Assert.IsTrue(keeper, "kept across the load");
            Assert.IsTrue(waiter, "its behaviour with it");
            Assert.IsFalse(left, "the rest went with the old level");
            Assert.IsNotNull(GameObject.Find("Ground"), "the level's own objects are in");
        }

        [Test]
        public void LoadLevelIsInAfterTheNextFrameAndReplacesTheScene()
        {
            GameObject before = Host.NewGameObject("Before");
            Application.LoadLevel("Empty");
            Assert.IsTrue(before, "nothing happens before the frame");
            Host.RunFrames(1);
            Assert.IsFalse(Application.isLoadingLevel);
            Assert.IsFalse(before);
            Assert.IsNotNull(GameObject.Find("Ground"));
        }

        [Test]
        public void AnAdditiveLoadKeepsTheSceneThatIsThere()
        {
            GameObject before = Host.NewGameObject("Before");
            Assert.IsNotNull(Application.LoadLevelAdditiveAsync(0));
            Host.FinishLevelLoads();
            Assert.IsFalse(Application.isLoadingLevel);
            Assert.IsTrue(before);
            Assert.IsNotNull(GameObject.Find("Ground"));
        }

        [Test]
        public void AnUnknownLevelGivesNullAndLoadsNothing()
        {
            Assert.IsNull(Application.LoadLevelAsync("Nowhere"));
            Assert.IsNull(Application.LoadLevelAsync(Application.levelCount));
            Assert.IsFalse(Application.isLoadingLevel);
            Assert.AreEqual(2, Host.LogCount(), "one error for each");
        }

        static void StartAtLevelZero()
        {
            Application.LoadLevel(0);
            Host.RunFrames(1);
            Assert.IsNotNull(GameObject.Find("Ground"));
        }

        // Each overload by its effect: which level comes in, whether the
        // scene that was there stays, and whether it waits for the loading
        // thread behind a handle or is in place for the next frame.
        [TestCase("LoadLevel(int)", "Harbour", false, false)]
        [TestCase("LoadLevel(string)", "Menu", false, false)]
        [TestCase("LoadLevelAdditive(int)", "Harbour", true, false)]
        [TestCase("LoadLevelAdditive(string)", "Menu", true, false)]
        [TestCase("LoadLevelAsync(int)", "Harbour", false, true)]
        [TestCase("LoadLevelAsync(string)", "Menu", false, true)]
        [TestCase("LoadLevelAdditiveAsync(int)", "Harbour", true, true)]
        [TestCase("LoadLevelAdditiveAsync(string)", "Menu", true, true)]
        public void EachOverloadLoadsItsLevelWithItsFlags(string overload, string level, bool additive, bool background)
        {
            StartAtLevelZero();
            GameObject spotterHolder = Host.NewGameObject("Spotter");
            Application.DontDestroyOnLoad(spotterHolder);
            Host.AddScript(spotterHolder, typeof(Game.LevelSpotter));
            GameObject marker = Host.NewGameObject("Marker");
            Host.RunFrames(1);
            Game.LevelSpotter.seen.Clear();

            string levelMarker = level == "Harbour" ? "Quay" : "Title";
            int index = level == "Harbour" ? 1 : 2;
            AsyncOperation handle = null;
            switch (overload)
            {
                case "LoadLevel(int)": Application.LoadLevel(index); break;
                case "LoadLevel(string)": Application.LoadLevel(level); break;
                case "LoadLevelAdditive(int)": Application.LoadLevelAdditive(index); break;
                case "LoadLevelAdditive(string)": Application.LoadLevelAdditive(level); break;
                case "LoadLevelAsync(int)": handle = Application.LoadLevelAsync(index); break;
                case "LoadLevelAsync(string)": handle = Application.LoadLevelAsync(level); break;
                case "LoadLevelAdditiveAsync(int)": handle = Application.LoadLevelAdditiveAsync(index); break;
                case "LoadLevelAdditiveAsync(string)": handle = Application.LoadLevelAdditiveAsync(level); break;
            }
            Assert.AreEqual(background, handle != null, "a handle only from the asynchronous forms");
            Assert.IsTrue(Application.isLoadingLevel);
            Assert.IsNull(GameObject.Find(levelMarker), "nothing is in before a frame");
            if (background)
                Host.FinishLevelLoads();
            else
            {
                Host.RunFrames(1);
                // The level was in before this frame's scripts ran.
                Assert.AreEqual(1, Game.LevelSpotter.seen.Count);
                StringAssert.Contains(levelMarker, Game.LevelSpotter.seen[0]);
            }
            Assert.IsFalse(Application.isLoadingLevel);
            Assert.IsNotNull(GameObject.Find(levelMarker));
            Assert.AreEqual(additive, GameObject.Find("Ground") != null, "level 0's objects");
            Assert.AreEqual(additive, (bool)marker, "the scene object");
            Assert.IsTrue(spotterHolder, "kept across the load");
            if (!additive)
            {
                Assert.AreEqual(index, Application.loadedLevel);
                Assert.AreEqual(level, Application.loadedLevelName);
            }
            Object.Destroy(spotterHolder);
            Host.RunFrames(1);
        }

        [Test]
        public void AnUnknownNameLogsWhyAndGivesNull()
        {
            Assert.IsNull(Application.LoadLevelAsync("Nope"));
            Assert.AreEqual(1, Host.LogCount());
            Assert.AreEqual("Level 'Nope' (-1) couldn't be loaded because it has not been added to the build settings.\n"
                            + "To add a level to the build settings use the menu File->Build Settings...", Host.LogText(0));
            Assert.AreEqual(4, Application.levelCount);
            Assert.IsTrue(Application.CanStreamedLevelBeLoaded("Harbour"));
            Assert.IsFalse(Application.CanStreamedLevelBeLoaded("Nope"));
        }

        [Test]
        public void ADroppedLevelHandleDoesNotStopTheLoad()
        {
            StartAtLevelZero();
            Application.LoadLevelAsync(1);
            for (int i = 0; i < 3; ++i)
            {
                GC.Collect();
                GC.WaitForPendingFinalizers();
            }
            Host.FinishLevelLoads();
            Assert.IsNotNull(GameObject.Find("Quay"));
            Assert.AreEqual(1, Application.loadedLevel);
        }

        // --- Random numbers ---

        // The generator as described, written apart from the engine's.
        sealed class Xorshift128
        {
            uint x, y, z, w;

            public Xorshift128(uint seedTime)
            {
                x = seedTime;
                y = x * 1812433253u + 1u;
                z = y * 1812433253u + 1u;
                w = z * 1812433253u + 1u;
            }

            public uint Next()
            {
                uint t = x ^ (x << 11);
                t ^= t >> 8;
                x = y;
                y = z;
                z = w;
                w = w ^ (w >> 19) ^ t;
                return w;
            }

            public float Unit() { return (float)(Next() & 0x7FFFFFu) * 1.1920930e-07F; }
        }

        [TestCase(0)]
        [TestCase(1700000000)]
        [TestCase(-1)]
        public void SeededDrawsFollowTheXorshiftReference(int seedTime)
        {
            Host.SeedRandom(seedTime);
            Xorshift128 reference = new Xorshift128((uint)seedTime);
            for (int i = 0; i < 64; ++i)
            {
                float r = reference.Unit();
                Assert.AreEqual(-4.0F * r + 9.0F * (1.0F - r), Random.Range(-4.0F, 9.0F), "Range, draw " + i);

                uint output = reference.Next();
                Assert.AreEqual(-1000 + (int)(output % 2000u), Random.Range(-1000, 1000), "int range, draw " + i);

                Assert.AreEqual(42, Random.Range(42, 42), "no draw for an empty range");

                output = reference.Next();
                Assert.AreEqual(10 - (int)(output % 7u), Random.Range(10, 3), "reversed int range, draw " + i);

                float[] c = new float[4];
                for (int k = 0; k < 4; ++k)
                {
                    float u = reference.Unit();
                    c[k] = 1.0F - u - u;
                }
                float length = (float)Math.Sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
                float sign = c[3] / length < 0.0F ? -1.0F : 1.0F;
                Quaternion q = Random.rotation;
                Assert.AreEqual(sign * c[0] / length, q.x, "rotation x, draw " + i);
                Assert.AreEqual(sign * c[1] / length, q.y, "rotation y, draw " + i);
                Assert.AreEqual(sign * c[2] / length, q.z, "rotation z, draw " + i);
                Assert.AreEqual(sign * c[3] / length, q.w, "rotation w, draw " + i);
                Assert.GreaterOrEqual(q.w, 0.0F);
            }
        }

        // --- The log callback ---

        static List<string> s_Received = new List<string>();
        static bool s_LogFromCallback;

        static void Receive(string condition, string stackTrace, LogType type)
        {
            lock (s_Received)
                s_Received.Add((int)type + " " + condition);
            if (s_LogFromCallback)
                Debug.Log("said by the callback: " + condition);
        }

        static List<int> s_ReceiverThreads = new List<int>();
        static List<string> s_StackTraces = new List<string>();

        static void ReceiveWithThread(string condition, string stackTrace, LogType type)
        {
            lock (s_Received)
            {
                s_Received.Add((int)type + " " + condition);
                s_ReceiverThreads.Add(System.Threading.Thread.CurrentThread.ManagedThreadId);
                s_StackTraces.Add(stackTrace);
            }
        }

        [SetUp]
        public void ForgetMessages()
        {
            s_Received.Clear();
            s_ReceiverThreads.Clear();
            s_StackTraces.Clear();
            s_LogFromCallback = false;
        }

        [TearDown]
        public void RemoveCallback()
        {
            Application.RegisterLogCallback(null);
        }

        [Test]
        public void TheCallbackGetsScriptMessagesOnceAndNotWhatItLogsItself()
        {
            Application.RegisterLogCallback(Receive);
            s_LogFromCallback = true;
            Debug.Log("%s%n%x");
            Debug.LogWarning("careful");
            Debug.LogError("broken");
            CollectionAssert.AreEqual(new string[] { "3 %s%n%x", "2 careful", "0 broken" }, s_Received);
            // The callback's own messages still reach the log.
            List<string> logged = new List<string>();
            for (int i = 0; i < Host.LogCount(); ++i)
                logged.Add(Host.LogText(i));
            Assert.AreEqual(6, logged.Count);
            CollectionAssert.Contains(logged, "said by the callback: %s%n%x");
            CollectionAssert.Contains(logged, "said by the callback: broken");

            Application.RegisterLogCallback(null);
            Debug.Log("after");
            Assert.AreEqual(3, s_Received.Count);
        }

        [Test]
        public void AReceiverGetsTheStackTraceAndKeepsItsSlotAcrossALevelLoad()
        {
            Application.RegisterLogCallback(ReceiveWithThread);
            Debug.Log("before the load");
            Assert.AreEqual(1, s_Received.Count);
            Assert.IsNotNull(s_StackTraces[0]);
            Application.LoadLevel(0);
            Host.RunFrames(1);
            s_Received.Clear();
            Debug.Log("after the load");
            CollectionAssert.AreEqual(new string[] { "3 after the load" }, s_Received);
        }

        static void LogOnWorker(string message)
        {
            System.Threading.Thread worker = new System.Threading.Thread(() => Debug.Log(message));
            worker.Start();
            worker.Join();
        }

        [Test]
        public void OnlyTheThreadedReceiverSeesAWorkerThreadsMessagesOnThatThread()
        {
            int mainThread = System.Threading.Thread.CurrentThread.ManagedThreadId;
            Application.RegisterLogCallback(ReceiveWithThread);
            LogOnWorker("from the worker");
            CollectionAssert.IsEmpty(s_Received);
            Debug.Log("from the main thread");
            CollectionAssert.AreEqual(new string[] { "3 from the main thread" }, s_Received);

            s_Received.Clear();
            s_ReceiverThreads.Clear();
            Application.RegisterLogCallbackThreaded(ReceiveWithThread);
            LogOnWorker("from the worker");
            CollectionAssert.AreEqual(new string[] { "3 from the worker" }, s_Received);
            Assert.AreNotEqual(mainThread, s_ReceiverThreads[0]);
        }

        [Test]
        public void AReceiverClearedWhileAWorkerLogsIsNeverCalledAsNull()
        {
            bool stop = false;
            System.Threading.Thread worker = new System.Threading.Thread(() =>
            {
                for (int i = 0; i < 3000 && !stop; ++i)
                    Debug.Log("busy");
            });
            Application.RegisterLogCallbackThreaded(ReceiveWithThread);
            worker.Start();
            for (int i = 0; i < 3000; ++i)
            {
                if (i % 2 == 0)
                    Application.RegisterLogCallbackThreaded(ReceiveWithThread);
                else
                    Application.RegisterLogCallbackThreaded(null);
            }
            stop = true;
            worker.Join();
            for (int i = 0; i < Host.LogCount(); ++i)
                Assert.AreEqual("busy", Host.LogText(i), "entry " + i);
        }

        // --- Calls into the hosting page ---

        static string Invocation(string name, object[] args)
        {
            MethodInfo build = typeof(Application).GetMethod("BuildExternalInvocation", BindingFlags.NonPublic | BindingFlags.Static);
            try
            {
                return (string)build.Invoke(null, new object[] { name, args });
            }
            catch (TargetInvocationException e)
            {
                throw e.InnerException;
            }
        }

        static string Argument(object o)
        {
            MethodInfo convert = typeof(Application).GetMethod("ObjectToCallArgument", BindingFlags.NonPublic | BindingFlags.Static);
            return (string)convert.Invoke(null, new object[] { o });
        }

        [Test]
        public void AnInvocationIsTheNameTheArgumentsBetweenSeparatorsAndASemicolon()
        {
            Assert.AreEqual("f();", Invocation("f", new object[0]));
            Assert.AreEqual("f(1,\"a\");", Invocation("f", new object[] { 1, "a" }));
            Assert.AreEqual("();", Invocation(null, new object[0]));
            Assert.Throws<NullReferenceException>(() => Invocation("f", null));
        }

        sealed class Named
        {
            public override string ToString() { return "it's \"named\""; }
        }

        [Test]
        public void ArgumentsAreWrittenAsLiteralsOfThePagesScriptLanguage()
        {
            System.Globalization.CultureInfo culture = System.Threading.Thread.CurrentThread.CurrentCulture;
            System.Threading.Thread.CurrentThread.CurrentCulture = new System.Globalization.CultureInfo("de-DE");
            try
            {
                object[][] cases = new object[][] {
                    new object[] { null, "null" },
                    new object[] { "plain", "\"plain\"" },
                    new object[] { "a\\b\"c'd\ne\rf\u2028g\u2029h", "\"a\\\\b\\\"c\\'d\\ne\\rf\\u2028g\\u2029h\"" },
                    new object[] { 42, "42" },
                    new object[] { (short)-7, "-7" },
                    new object[] { 1234567890123L, "1234567890123" },
                    new object[] { (byte)200, "200" },
                    new object[] { true, "True" },
                    new object[] { 1.5F, "1.5" },
                    new object[] { -0.25, "-0.25" },
                    new object[] { '"', "\"\\\"\"" },
                    new object[] { 'x', "\"x\"" },
                    new object[] { new object[] { 1, "b", null }, "[1,\"b\",null]" },
                    new object[] { new List<float> { 2.5F }, "[2.5]" },
                    new object[] { new object[0], "[]" },
                    new object[] { new Named(), "\"it\\'s \\\"named\\\"\"" },
                };
                foreach (object[] c in cases)
                    Assert.AreEqual(c[1], Argument(c[0]), c[0] == null ? "null" : c[0].GetType().Name);
            }
            finally
            {
                System.Threading.Thread.CurrentThread.CurrentCulture = culture;
            }
        }

        [Test]
        public void ExternalCallsAndEvaluationsAreLoggedAsTheirText()
        {
            Application.ExternalCall("f");
            Application.ExternalCall("g", 1, "two");
            Application.ExternalEvaluate("a");
            Application.ExternalEvaluate("a;");
            Application.ExternalEvaluate("");
            CollectionAssert.AreEqual(new string[] { "External Call: f();", "External Call: g(1,\"two\");",
                                                     "External Call: a;", "External Call: a;", "External Call: " },
                                      LoggedTexts());
            Assert.Throws<NullReferenceException>(() => Application.ExternalEvaluate(null));
        }

        static List<string> LoggedTexts()
        {
            List<string> logged = new List<string>();
            for (int i = 0; i < Host.LogCount(); ++i)
                logged.Add(Host.LogText(i));
            return logged;
        }

        // --- Platform facts ---

        [Test]
        public void ThePlatformFacts()
        {
            Assert.AreEqual(8, Application.platform);
            Assert.IsTrue(Application.isPlayerBuild);
            Assert.IsFalse(Application.isEditor);
            Assert.IsTrue(Application.isPlaying);
            Assert.AreEqual(0.0F, Application.GetStreamProgressForLevel(-1));
            Assert.AreEqual(1.0F, Application.GetStreamProgressForLevel(0));
            Assert.AreEqual(Application.absoluteURL, Application.absoluteURLAlias);
            StringAssert.EndsWith("/Data", Application.dataPath);
            Assert.AreEqual(Application.dataPath + "/Raw", Application.streamingAssetsPath);
            // The documents and caches folders exist once asked for.
            Assert.IsTrue(System.IO.Directory.Exists(Application.persistentDataPath), Application.persistentDataPath);
            Assert.IsTrue(System.IO.Directory.Exists(Application.temporaryCachePath), Application.temporaryCachePath);
            Assert.AreNotEqual(Application.persistentDataPath, Application.temporaryCachePath);
            Assert.AreEqual(0, Application.streamedBytes);
            Assert.IsFalse(Application.isWebPlayer);
            Assert.IsFalse(Application.webSecurityEnabled);
            Assert.AreEqual("", Application.webSecurityHostUrl);
        }

        [Test]
        public void ARequestForGrantedBitsIsDoneAtOnce()
        {
            // This platform grants both permissions from the start.
            UserAuthorization both = UserAuthorization.WebCam | UserAuthorization.Microphone;
            Assert.IsTrue(Application.HasUserAuthorization(both));
            GameObject holder = Host.NewGameObject("Asker");
            Game.OperationWaiter waiter = (Game.OperationWaiter)Host.AddScript(holder, typeof(Game.OperationWaiter));
            Game.OperationWaiter.resumed.Clear();
            AsyncOperation request = Application.RequestUserAuthorization(both);
            Assert.IsNotNull(request);
            Assert.AreEqual(0, Application.GetUserAuthorizationRequestMode(), "nothing is pending");
            waiter.StartCoroutine("Await", request);
            Host.RunFrames(1);
            Assert.AreEqual(1, Game.OperationWaiter.resumed.Count, "resumed in the next frame");
            Assert.AreEqual(0, Host.LogCount());
        }

        [Test]
        public void APendingRequestWaitsForTheReplyInARunThatStartsWithNothingGranted()
        {
            using (ChildRun child = new ChildRun())
            {
                ChildRun.Result run = child.Run("PendingAuthorization", "--granted-authorization", "0");
                Assert.AreEqual(0, run.status, run.ToString());
                StringAssert.Contains("1 passed, 0 failed\n", run.output, run.ToString());
            }
        }

        // --- Quitting (child runs whose host runs three frames after the
        // fixture made a script that asks to quit in its second Update) ---

        static string Lines(params string[] lines)
        {
            return string.Join("\n", lines) + "\n";
        }

        [Test]
        public void QuitEndsTheRunWithStatusZeroOnceItsFrameIsOver()
        {
            using (ChildRun child = new ChildRun())
            {
                ChildRun.Result run = child.Run("Quit", "--frames", "3");
                Assert.AreEqual(0, run.status, run.ToString());
                StringAssert.Contains(Lines("host frame 1", "Update asks to quit", "LateUpdate of the quit frame",
                                            "OnApplicationQuit"),
                                      run.output, run.ToString());
                StringAssert.DoesNotContain("host frame 2", run.output, run.ToString());
            }
        }

        [Test]
        public void QuitCancelledLaterInTheSameFrameKeepsTheRunGoing()
        {
            using (ChildRun child = new ChildRun())
            {
                ChildRun.Result run = child.Run("QuitCancelledInTheSameFrame", "--frames", "3");
                Assert.AreEqual(0, run.status, run.ToString());
                // The scripts hear of the quit only when the host ends the run.
                StringAssert.Contains(Lines("Update asks to quit", "LateUpdate of the quit frame",
                                            "LateUpdate cancels the quit", "host frame 2", "host frame 3",
                                            "OnApplicationQuit"),
                                      run.output, run.ToString());
            }
        }

        [Test]
        public void TheFrameDriversQuitIsForcedSoOnApplicationQuitCannotCancelIt()
        {
            using (ChildRun child = new ChildRun())
            {
                ChildRun.Result run = child.Run("QuitCancelledInOnApplicationQuit", "--frames", "3");
                Assert.AreEqual(0, run.status, run.ToString());
                StringAssert.Contains(Lines("LateUpdate of the quit frame", "OnApplicationQuit",
                                            "OnApplicationQuit cancels the quit"),
                                      run.output, run.ToString());
                StringAssert.DoesNotContain("host frame 2", run.output, run.ToString());
            }
        }
    }
}

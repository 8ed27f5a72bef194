// The engine assembly as the engine finds it at start-up: every class the
// engine looks up is there, and the methods it looks up are there but for
// the ones still to come.
using System;
using System.Collections.Generic;
using NUnit.Framework;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class EngineAssemblyTests
    {
        // Strike a line when its member lands in the engine assembly.
        static readonly string[] kMissingMethods = {
            "Unable to find method DoSendMouseEvents in SendMouseEvents",
        };

        static List<string> StartupLinesStartingWith(string prefix)
        {
            List<string> lines = new List<string>();
            for (int i = 0; i < Host.StartupLogCount(); ++i)
            {
                string text = Host.StartupLogText(i);
                if (text.StartsWith(prefix, StringComparison.Ordinal))
                    lines.Add(text);
            }
            return lines;
        }

        [TestCase("Unable to find type ")]
        [TestCase("Mono Class ")]
        [TestCase("Loading script assembly ")]
        public void StartUpReportsNoMissingClassAndLoadsEveryAssembly(string prefix)
        {
            CollectionAssert.IsEmpty(StartupLinesStartingWith(prefix));
        }

        [Test]
        public void StartUpReportsExactlyTheMethodsStillToCome()
        {
            CollectionAssert.AreEqual(kMissingMethods, StartupLinesStartingWith("Unable to find method "));
        }

        [Test]
        public void ASeedGivesTheSameDrawsAgain()
        {
            Host.SeedRandom(1234);
            float first = Random.Range(0.0F, 1.0F);
            int second = Random.Range(0, 1000);
            Host.SeedRandom(1234);
            Assert.AreEqual(first, Random.Range(0.0F, 1.0F));
            Assert.AreEqual(second, Random.Range(0, 1000));
        }

        // The captured log keeps each entry's text, mode bits and context.
        [TestCase(0, 0x400)]
        [TestCase(1, 0x200)]
        [TestCase(2, 0x100)]
        public void TheHostReadsALogEntrysTextModeAndContext(int level, int modeBit)
        {
            GameObject ship = Host.NewGameObject("Ship");
            Host.ClearLog();
            string text = "level " + level;
            if (level == 0)
                Debug.Log(text, ship);
            else if (level == 1)
                Debug.LogWarning(text, ship);
            else
                Debug.LogError(text, ship);
            Assert.AreEqual(1, Host.LogCount());
            Assert.AreEqual(text, Host.LogText(0));
            Assert.AreEqual(modeBit, Host.LogMode(0) & 0x700, "the script log kind");
            Assert.AreEqual(ship.GetInstanceId(), Host.LogContext(0));

            Debug.Log("no context");
            Assert.AreEqual(0, Host.LogContext(1));
            Host.ClearLog();
            Assert.AreEqual(0, Host.LogCount());
        }

        [Test]
        public void TheClockMovesByRefreshesAndFramesRunOnIt()
        {
            float start = Time.realtimeSinceStartup;
            int frames = Time.frameCount;
            Host.AdvanceRefreshes(30);
            Assert.AreEqual(start + 0.5F, Time.realtimeSinceStartup, 1e-3F);
            Assert.AreEqual(frames, Time.frameCount, "no frame ran");
            Host.RunFrames(3);
            Assert.AreEqual(start + 0.55F, Time.realtimeSinceStartup, 1e-3F);
            Assert.AreEqual(frames + 3, Time.frameCount);
        }

        // The symbol files beside the assemblies give frames their files and
        // lines: the engine assembly's own and the scripts'.
        [Test]
        public void StackTracesNameSourceFilesAndLines()
        {
            string trace = null;
            try
            {
                Object.Instantiate(null, new Vector3(), new Quaternion());
            }
            catch (ArgumentException e)
            {
                trace = e.StackTrace;
            }
            Assert.IsNotNull(trace);
            StringAssert.IsMatch(@"Object\.cs:[0-9]+", trace, "the engine assembly's frame");
            StringAssert.IsMatch(@"EngineAssemblyTests\.cs:[0-9]+", trace, "the test's frame");
        }

        [Test]
        public void TheWrapperFieldsComeFirstInTheirOrder()
        {
            System.Reflection.FieldInfo[] fields = typeof(Object).GetFields(
                System.Reflection.BindingFlags.Instance | System.Reflection.BindingFlags.NonPublic |
                System.Reflection.BindingFlags.Public | System.Reflection.BindingFlags.DeclaredOnly);
            Assert.AreEqual(2, fields.Length);
            Assert.AreEqual(typeof(int), fields[0].FieldType);
            Assert.AreEqual(typeof(IntPtr), fields[1].FieldType);
            Assert.IsTrue(typeof(Object).IsLayoutSequential);
        }
    }
}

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
            "Unable to find method BeginGUI in GUIUtility",
            "Unable to find method EndGUI in GUIUtility",
            "Unable to find method CallWindowDelegate in GUI",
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

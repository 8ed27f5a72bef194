// Script behaviours from scripts: starting and stopping coroutines, delayed
// calls against the frame's passes, the engine's reflection helper, and
// Print. Behaviours note what ran in one trace; the log comes from the
// host's captured entries.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Reflection;
using NUnit.Framework;
using VornaTests;

namespace BehaviourApi
{
    public static class Trace
    {
        public static readonly List<string> calls = new List<string>();
        public static string Text() { return string.Join(",", calls.ToArray()); }
    }

    public class Runner : VornaEngine.MonoBehaviour
    {
        public static bool invokeInUpdate;

        IEnumerator Run() { Trace.calls.Add("Run"); yield return null; Trace.calls.Add("Run 1"); }
        public IEnumerator NeverYields() { Trace.calls.Add("NeverYields"); yield break; }
        public IEnumerator Loop(string name)
        {
            while (true)
            {
                Trace.calls.Add(name);
                yield return null;
            }
        }
        IEnumerator Looping() { return Loop("by name"); }

        void Update()
        {
            Trace.calls.Add("Update");
            if (!invokeInUpdate)
                return;
            invokeInUpdate = false;
            Invoke("Delayed", 0.0F);
            Trace.calls.Add("after Invoke");
        }
        void LateUpdate() { Trace.calls.Add("LateUpdate"); }
        void Delayed() { Trace.calls.Add("Delayed"); }

        // Reached only through the engine's reflection helper.
        string Private(object value) { return "Private " + (value == null ? "null" : value.ToString()); }
        string NoArguments() { return "NoArguments"; }
        static string StaticPrivate(int value) { return "StaticPrivate " + value; }
        static string StaticNoArguments() { return "StaticNoArguments"; }
    }
}

namespace VornaEngine.Tests
{
    [TestFixture]
    public class BehaviourTests
    {
        const BindingFlags kHiddenStatic = BindingFlags.Static | BindingFlags.NonPublic;

        [SetUp]
        public void ClearTrace()
        {
            BehaviourApi.Trace.calls.Clear();
            BehaviourApi.Runner.invokeInUpdate = false;
        }

        static BehaviourApi.Runner NewRunner(string name)
        {
            GameObject owner = Host.NewGameObject(name);
            return (BehaviourApi.Runner)Host.AddScript(owner, typeof(BehaviourApi.Runner));
        }

        static List<string> LogTexts()
        {
            List<string> texts = new List<string>();
            for (int i = 0; i < Host.LogCount(); ++i)
                texts.Add(Host.LogText(i));
            return texts;
        }

        [Test]
        public void ACoroutineThatNeverYieldsRunsInsideTheStartAndGivesNoHandle()
        {
            BehaviourApi.Runner runner = NewRunner("G");
            Assert.IsNull(runner.StartCoroutine(runner.NeverYields()));
            Assert.AreEqual("NeverYields", BehaviourApi.Trace.Text());
            Assert.IsNull(runner.StartCoroutine("NeverYields"));
            Assert.AreEqual("NeverYields,NeverYields", BehaviourApi.Trace.Text());
            // One that yields is running after its first step.
            Coroutine handle = runner.StartCoroutine("Run");
            Assert.IsNotNull(handle);
            Assert.AreEqual("NeverYields,NeverYields,Run", BehaviourApi.Trace.Text());
            Assert.AreEqual(0, Host.LogCount());
        }

        [Test]
        public void AFailedStartByNameLogsAndCallsNothing()
        {
            var cases = new[] {
                new { what = "inactive", method = "Run", active = false,
                      error = "Coroutine 'Run' couldn't be started because the the game object 'G' is inactive!" },
                new { what = "missing", method = "Nope", active = true, error = "Coroutine 'Nope' couldn't be started!" },
            };
            foreach (var c in cases)
            {
                Host.ClearLog();
                BehaviourApi.Trace.calls.Clear();
                BehaviourApi.Runner runner = NewRunner("G");
                runner.gameObject.SetActive(c.active);
                Assert.IsNull(runner.StartCoroutine(c.method), c.what);
                Assert.AreEqual("", BehaviourApi.Trace.Text(), c.what);
                Assert.AreEqual(new[] { c.error }, LogTexts().ToArray(), c.what);
                Assert.AreEqual(runner.GetInstanceId(), Host.LogContext(0), c.what);
            }
        }

        [Test]
        public void StopCoroutineByNameLeavesCoroutinesStartedFromAnEnumerator()
        {
            BehaviourApi.Runner runner = NewRunner("G");
            runner.StartCoroutine(runner.Loop("Looping"));
            runner.StartCoroutine("Looping");
            runner.StopCoroutine("Looping");
            BehaviourApi.Trace.calls.Clear();
            Host.RunFrames(2);
            Assert.AreEqual("Update,Looping,LateUpdate,Update,Looping,LateUpdate", BehaviourApi.Trace.Text());
            runner.StopAllCoroutines();
            BehaviourApi.Trace.calls.Clear();
            Host.RunFrames(1);
            Assert.AreEqual("Update,LateUpdate", BehaviourApi.Trace.Text());
        }

        [Test]
        public void InvokeWithNoDelayRunsAfterUpdateInTheSameFrameNeverInsideTheCall()
        {
            NewRunner("G");
            Host.RunFrames(1);
            BehaviourApi.Trace.calls.Clear();
            BehaviourApi.Runner.invokeInUpdate = true;
            Host.RunFrames(1);
            Assert.AreEqual("Update,after Invoke,Delayed,LateUpdate", BehaviourApi.Trace.Text());
        }

        [Test]
        public void TheReflectionHelperReachesPrivateMethodsWithOrWithoutAnArgument()
        {
            BehaviourApi.Runner runner = NewRunner("G");
            MethodInfo member = typeof(SetupCoroutine).GetMethod("InvokeMember", kHiddenStatic);
            MethodInfo statics = typeof(SetupCoroutine).GetMethod("InvokeStatic", kHiddenStatic);
            Type runnerType = typeof(BehaviourApi.Runner);
            var cases = new[] {
                new { call = member, target = (object)runner, name = "Private", argument = (object)"x", result = "Private x" },
                new { call = member, target = (object)runner, name = "NoArguments", argument = (object)null, result = "NoArguments" },
                // The runtime's binder widens an integer to the parameter's type.
                new { call = statics, target = (object)runnerType, name = "StaticPrivate", argument = (object)(short)7,
                      result = "StaticPrivate 7" },
                new { call = statics, target = (object)runnerType, name = "StaticNoArguments", argument = (object)null,
                      result = "StaticNoArguments" },
            };
            foreach (var c in cases)
                Assert.AreEqual(c.result, c.call.Invoke(null, new object[] { c.target, c.name, c.argument }), c.name);

            // A null argument is no argument list, so a method with a
            // parameter is not found.
            try
            {
                member.Invoke(null, new object[] { runner, "Private", null });
                Assert.Fail("no exception");
            }
            catch (TargetInvocationException e)
            {
                Assert.IsInstanceOf<MissingMethodException>(e.InnerException);
            }
        }

        [Test]
        public void PrintLogsLikeDebugLevelZero()
        {
            MonoBehaviour.Print("hello");
            MonoBehaviour.Print(null);
            MonoBehaviour.Print(12);
            Debug.LogLevel0("hello");
            Assert.AreEqual(new[] { "hello", "Null", "12", "hello" }, LogTexts().ToArray());
            for (int i = 0; i < 4; ++i)
            {
                Assert.AreEqual(0x4400, Host.LogMode(i));
                Assert.AreEqual(0, Host.LogContext(i));
            }
        }
    }
}

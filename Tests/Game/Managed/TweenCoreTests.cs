// The tween component's core over objects made here: the 32 ease curves
// against a numpy float32 model, the defaults, argument tables and the
// registry's count, pause, resume and stop operations, the messages
// (delay, fixed steps, conflicts, real time, curve names, callbacks), the
// life cycle (completion, loops, ping-pong) and the value tweens. Frames
// are 1/60 s of the host's virtual clock; fixed steps 0.02 s.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Diagnostics;
using System.Reflection;
using System.Text.RegularExpressions;
using NUnit.Framework;
using VornaEngine;
using VornaTests;

namespace Game
{
    // Hears a tween's callbacks: their names, in order, with the argument.
    public class TweenListener : MonoBehaviour
    {
        public static List<string> heard = new List<string>();
        public static List<object> values = new List<object>();

        public static void Clear()
        {
            heard.Clear();
            values.Clear();
        }

        // A callback without an argument arrives without a parameter.
        void Started() { heard.Add("start"); }
        void Stepped(object value)
        {
            heard.Add("update");
            values.Add(value);
        }
        void Finished() { heard.Add("complete:"); }
        void FinishedWith(object argument) { heard.Add("complete:" + argument); }
    }
}

namespace VornaEngine.Tests
{
    [TestFixture]
    public class TweenCoreTests
    {
        static string T(string name) { return GameConstants.Text("Assembly-Game", name); }

        static readonly string KeyId = T("KeyId"), KeyKind = T("KeyKind"), KeyMethod = T("KeyMethod"),
                               KeyName = T("KeyName"), KeyTarget = T("KeyTarget"), KeyTime = T("KeyDuration"),
                               KeyDelay = T("KeyDelay"), KeyEase = T("KeyEase"), KeyLoop = T("KeyLoop"),
                               KeySpace = T("KeySpace"), KeyRealTime = T("KeyRealTime"), KeySpeed = T("KeySpeed"),
                               KeyFrom = T("KeyFrom"), KeyTo = T("KeyTo"), KeyChildCopy = T("KeyChildCopy"),
                               KeyStart = T("KeyStartCallback"), KeyUpdate = T("KeyUpdateCallback"),
                               KeyComplete = T("KeyCompleteCallback"), KeyUpdateValue = T("KeyUpdateValue"),
                               ArgumentSuffix = T("CallbackArgumentSuffix"), KindValue = T("KindValue"),
                               KindMove = T("KindMove"), MethodTo = T("MethodTo"), MethodFloat = T("MethodFloat"),
                               MethodVector3 = T("MethodVector3");

        [SetUp]
        public void SetUp()
        {
            TweenComponent.activeTweens.Clear();
            Game.TweenListener.Clear();
            Game.FrameProbe.Clear();
            Host.RunFrames(2);
        }

        [TearDown]
        public void TearDown()
        {
            Time.timeScale = 1f;
            Game.FrameProbe.Clear();
            TweenComponent.activeTweens.Clear();
        }

        static GameObject NewTarget(string name)
        {
            GameObject target = Host.NewGameObject(name);
            Host.AddScript(target, typeof(Game.TweenListener));
            return target;
        }

        static TweenComponent[] TweensOn(GameObject target)
        {
            Component[] found = target.GetComponents(typeof(TweenComponent));
            var tweens = new TweenComponent[found.Length];
            for (int i = 0; i < found.Length; ++i)
                tweens[i] = (TweenComponent)found[i];
            return tweens;
        }

        // The newest tween on the object (the engine adds components last).
        static TweenComponent Newest(GameObject target)
        {
            TweenComponent[] tweens = TweensOn(target);
            return tweens.Length > 0 ? tweens[tweens.Length - 1] : null;
        }

        // A float value tween whose callbacks reach the listener.
        static Hashtable FloatTable(float from, float to, float seconds, params object[] more)
        {
            Hashtable table = TweenComponent.BuildArgs(KeyFrom, from, KeyTo, to, KeyTime, seconds, KeyUpdate, "Stepped",
                                                       KeyComplete, "Finished", KeyStart, "Started");
            for (int i = 0; i < more.Length; i += 2)
                table[more[i]] = more[i + 1];
            return table;
        }

        // A tween of a kind whose steps are not part of the core: it runs
        // its time and callbacks without a step.
        static Hashtable MoveTable(float seconds)
        {
            return TweenComponent.BuildArgs(KeyKind, KindMove, KeyMethod, MethodTo, KeyTime, seconds);
        }

        static List<string> Logged()
        {
            var lines = new List<string>();
            for (int i = 0; i < Host.LogCount(); ++i)
                lines.Add(Host.LogText(i));
            return lines;
        }

        static int Count(string what)
        {
            int count = 0;
            foreach (string heard in Game.TweenListener.heard)
                if (heard == what)
                    ++count;
            return count;
        }

        // --- Easing ---

        static string[] RunModel(string arguments)
        {
            string python = Environment.GetEnvironmentVariable("VORNA_GAME_MODEL_PYTHON");
            string script = Environment.GetEnvironmentVariable("VORNA_GAME_TWEEN_MODEL");
            Assert.IsNotNull(python, "VORNA_GAME_MODEL_PYTHON");
            Assert.IsNotNull(script, "VORNA_GAME_TWEEN_MODEL");
            var start = new ProcessStartInfo(python, "\"" + script + "\" " + arguments);
            start.UseShellExecute = false;
            start.RedirectStandardOutput = true;
            start.RedirectStandardError = true;
            using (Process model = Process.Start(start))
            {
                string output = model.StandardOutput.ReadToEnd();
                string errors = model.StandardError.ReadToEnd();
                model.WaitForExit();
                Assert.AreEqual(0, model.ExitCode, errors);
                return output.Split(new[] { '\n' }, StringSplitOptions.RemoveEmptyEntries);
            }
        }

        static float FromBits(string hex)
        {
            return BitConverter.ToSingle(BitConverter.GetBytes(Convert.ToUInt32(hex, 16)), 0);
        }

        static TweenComponent.EaseFunction Curve(TweenComponent.EaseKind kind)
        {
            MethodInfo method = typeof(TweenComponent).GetMethod("Ease" + kind, BindingFlags.Public | BindingFlags.Static);
            Assert.IsNotNull(method, "Ease" + kind);
            return (TweenComponent.EaseFunction)Delegate.CreateDelegate(typeof(TweenComponent.EaseFunction), method);
        }

        [Test]
        public void TheCurvesEqualTheFloat32Model()
        {
            string[] rows = RunModel("curves 151 24");
            Assert.Greater(rows.Length, 32 * 25 * 17 - 1);
            var failures = new List<string>();
            foreach (string row in rows)
            {
                string[] words = row.Split(' ');
                var kind = (TweenComponent.EaseKind)(int)FromBits(words[0]);
                float start = FromBits(words[1]), end = FromBits(words[2]), t = FromBits(words[3]);
                float expected = FromBits(words[4]);
                float actual = Curve(kind)(start, end, t);
                float scale = Math.Max(Math.Max(Math.Abs(expected), Math.Abs(start)), Math.Max(Math.Abs(end), 1f));
                bool same = float.IsNaN(expected) ? float.IsNaN(actual) : Math.Abs(actual - expected) <= 1e-6f * scale;
                if (!same && failures.Count < 20)
                    failures.Add(kind + "(" + start.ToString("R") + ", " + end.ToString("R") + ", " + t.ToString("R") +
                                 ") = " + actual.ToString("R") + ", model " + expected.ToString("R"));
            }
            Assert.IsEmpty(failures, string.Join("\n", failures.ToArray()));
        }

        [Test]
        public void TheCurvesEdgesAndDeliberateDifferences()
        {
            const float c = 10f;
            Assert.AreEqual(c * (float)Math.Pow(2, -10), TweenComponent.EaseInExpo(0f, c, 0f), "InExpo misses its start");
            Assert.AreEqual(c - c * (float)Math.Pow(2, -10), TweenComponent.EaseOutExpo(0f, c, 1f), 1e-6f,
                            "OutExpo misses its end");
            Assert.AreNotEqual(c, TweenComponent.EaseOutExpo(0f, c, 1f));
            Assert.AreEqual(40f, TweenComponent.EaseInQuad(0f, 10f, 2f), "InQuad extrapolates");
            Assert.AreEqual(10f, TweenComponent.EaseLinear(0f, 10f, 1.5f), "Linear clamps above");
            Assert.AreEqual(0f, TweenComponent.EaseLinear(0f, 10f, -0.5f), "Linear clamps below");
            Assert.AreEqual(TweenComponent.EaseSpring(2f, 7f, 1f), TweenComponent.EaseSpring(2f, 7f, 1.5f), "Spring clamps");
            Assert.AreEqual(TweenComponent.EaseSpring(2f, 7f, 0f), TweenComponent.EaseSpring(2f, 7f, -0.5f));
            Assert.AreEqual(2f, TweenComponent.EaseSpring(2f, 7f, 0f));

            // The elastic curves are exact only on exactly equal inputs.
            foreach (var kind in new[] { TweenComponent.EaseKind.InElastic, TweenComponent.EaseKind.OutElastic,
                                         TweenComponent.EaseKind.InOutElastic })
            {
                Assert.AreEqual(7f, Curve(kind)(2f, 7f, 1f), kind + " at 1");
                Assert.AreEqual(2f, Curve(kind)(2f, 7f, 0f), kind + " at 0");
            }
            float nearEnd = 0.9999999f;
            Assert.AreNotEqual(10f, TweenComponent.EaseOutElastic(0f, 10f, nearEnd), "OutElastic near 1 by formula");
            float byFormula = 10f * Mathf.Pow(2f, -10f * nearEnd) * Mathf.Sin((nearEnd - 0.075f) * 6.2831855f / 0.3f) + 10f;
            Assert.AreEqual(byFormula, TweenComponent.EaseOutElastic(0f, 10f, nearEnd));

            // 0.9090909f is just below 2.5 / 2.75.
            float t = 0.9090909f;
            Assert.IsTrue((double)t < 2.5 / 2.75);
            float u3 = t - 0.8181818f, u4 = t - 0.95454544f;
            float third = 3f * (7.5625f * u3 * u3 + 0.9375f), fourth = 3f * (7.5625f * u4 * u4 + 0.984375f);
            Assert.AreNotEqual(third, fourth, "the fixture tells the branches apart");
            Assert.AreEqual(third, TweenComponent.EaseOutBounce(0f, 3f, t));

            var angles = new[] {
                new { s = 350f, e = 10f, t = 0.5f, angle = 360f },
                new { s = 10f, e = 350f, t = 0.5f, angle = 0f },
                new { s = 0f, e = 90f, t = 0.5f, angle = 45f },
                new { s = 10f, e = 350f, t = 1f, angle = -10f },
            };
            foreach (var a in angles)
                Assert.AreEqual(a.angle, TweenComponent.LerpAngleDegrees(a.s, a.e, a.t), a.s + " to " + a.e);

            Assert.AreEqual(0f, TweenComponent.PunchCurve(5f, 0f));
            Assert.AreEqual(0f, TweenComponent.PunchCurve(5f, 1f));
            Assert.AreEqual(5f * Mathf.Pow(2f, -5f) * Mathf.Sin(0.5f * 6.2831855f / 0.3f), TweenComponent.PunchCurve(5f, 0.5f));
        }

        [Test]
        public void EachEaseKindSelectsItsCurveAndPunchSelectsNone()
        {
            GameObject target = NewTarget("Curves");
            for (int value = 0; value <= 32; ++value)
            {
                var kind = (TweenComponent.EaseKind)value;
                TweenComponent.StartNewTween(target, TweenComponent.BuildArgs(KeyEase, kind));
                TweenComponent tween = Newest(target);
                Assert.AreEqual(kind, tween.easeKind);
                if (value < 32)
                    Assert.AreEqual("Ease" + kind, tween.ease.Method.Name, kind.ToString());
                else
                    Assert.IsNull(tween.ease, "punch");
            }
            // Out of range, the previous curve stays.
            TweenComponent last = Newest(target);
            last.ease = TweenComponent.EaseInQuad;
            foreach (int value in new[] { 32, 40, -1 })
            {
                last.easeKind = (TweenComponent.EaseKind)value;
                GameConstants.Call(last, "SelectEaseCurve");
                Assert.AreEqual("EaseInQuad", last.ease.Method.Name, value.ToString());
            }
        }

        // --- Defaults ---

        [Test]
        public void AnEmptyTableRunsOneSecondOfOutExpoInOwnSpaceOnGameTime()
        {
            Assert.AreEqual(0.05f, TweenDefaults.smoothingTime);
            Assert.AreEqual(999999, TweenDefaults.fadeOverlayDepth);
            Assert.AreEqual(Vector3.up, TweenDefaults.up);
            Assert.AreEqual(Color.white, TweenDefaults.color);

            GameObject target = NewTarget("Defaults");
            TweenComponent.StartNewTween(target, new Hashtable());
            TweenComponent tween = Newest(target);
            Assert.AreEqual(1f, tween.duration);
            Assert.AreEqual(0f, tween.delay);
            Assert.AreEqual(TweenComponent.EaseKind.OutExpo, tween.easeKind);
            Assert.AreEqual("EaseOutExpo", tween.ease.Method.Name);
            Assert.AreEqual(Space.Self, tween.space);
            Assert.IsFalse(tween.ignoreTimeScale);
            Assert.IsFalse(tween.useLocal);
            Assert.AreEqual(TweenComponent.LoopKind.NoLoop, tween.loopKind);
            Assert.AreEqual(TweenComponent.ColorProperty._Color, tween.colorProperty);
            Host.ClearLog();
            // No kind: no step, but the time runs out and the tween retires.
            Host.RunFrames(55);
            Assert.AreEqual(1, TweenComponent.CountOn(target));
            Host.RunFrames(10);
            Assert.AreEqual(0, TweenComponent.CountOn(target));
            Assert.AreEqual(0, TweenComponent.CountAll());
            Assert.IsEmpty(Logged());
        }

        [Test]
        public void AComponentWithoutATableStaysIdleAndKeepsItsFields()
        {
            GameObject target = NewTarget("Loose");
            var tween = (TweenComponent)target.AddComponent(typeof(TweenComponent));
            Assert.IsNull(tween.args);
            Assert.AreSame(target.transform, tween.cachedTransform);
            Host.ClearLog();
            Host.RunFrames(3);
            Assert.IsFalse(tween.isRunning);
            Assert.AreEqual(0f, tween.duration);
            // Fields as a scene might have set them: running, paused, moving.
            tween.kind = KindMove;
            tween.isRunning = true;
            tween.progress = 2f;
            tween.isPaused = true;
            tween.delay = 1f;
            tween.enabled = false;
            tween.enabled = true;
            Host.RunFrames(3);
            Assert.IsTrue(tween.isRunning);
            Assert.IsTrue(tween);
            Assert.IsEmpty(Logged());
        }

        // --- Tables ---

        [Test]
        public void BuildArgsPairsItsItems()
        {
            Hashtable empty = TweenComponent.BuildArgs();
            Assert.IsNotNull(empty);
            Assert.AreEqual(0, empty.Count);

            Host.ClearLog();
            Assert.IsNull(TweenComponent.BuildArgs("a", 1, "b"));
            Assert.AreEqual(new[] { T("TweenOddArgumentCountError") }, Logged().ToArray());

            Hashtable pairs = TweenComponent.BuildArgs("a", 1, "b", "two");
            Assert.AreEqual(1, pairs["a"]);
            Assert.AreEqual("two", pairs["b"]);
            Assert.Throws<ArgumentException>(() => TweenComponent.BuildArgs("a", 1, "a", 2));
            Assert.Throws<ArgumentNullException>(() => TweenComponent.BuildArgs(null, 1));
        }

        [Test]
        public void NormalizeArgsLowersKeysAndTurnsNumbersIntoFloats()
        {
            var caller = new Hashtable { { "Amount", 2 }, { "Delay", 0.5 }, { "name", "Spin" }, { "Count", 3L } };
            Hashtable normal = TweenComponent.NormalizeArgs(caller);
            Assert.AreEqual(4, normal.Count);
            Assert.AreEqual(typeof(float), normal["amount"].GetType());
            Assert.AreEqual(2f, normal["amount"]);
            Assert.AreEqual(typeof(float), normal["delay"].GetType());
            Assert.AreEqual(0.5f, normal["delay"]);
            Assert.AreEqual("Spin", normal["name"]);
            Assert.AreEqual(3L, normal["count"], "other numbers stay as they are");
            // The caller's table holds the floats under its own keys.
            Assert.AreEqual(typeof(float), caller["Amount"].GetType());
            Assert.AreEqual(typeof(float), caller["Delay"].GetType());
            Assert.IsFalse(caller.ContainsKey("amount"));
            Assert.AreNotSame(caller, normal);

            Assert.Throws<ArgumentException>(
                () => TweenComponent.NormalizeArgs(new Hashtable { { "Time", 1f }, { "time", 2f } }));
        }

        [Test]
        public void NewTweenIdIsAVersionFourGuid()
        {
            string id = TweenComponent.NewTweenId();
            Assert.AreEqual(36, id.Length);
            StringAssert.IsMatch("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$", id);
            Assert.AreNotEqual(id, TweenComponent.NewTweenId());
            string python = Environment.GetEnvironmentVariable("VORNA_GAME_MODEL_PYTHON");
            var start = new ProcessStartInfo(python, "-c \"import sys, uuid; u = uuid.UUID(sys.argv[1]); " +
                                                     "sys.exit(0 if u.version == 4 and str(u) == sys.argv[1] else 1)\" " + id);
            start.UseShellExecute = false;
            using (Process check = Process.Start(start))
            {
                check.WaitForExit();
                Assert.AreEqual(0, check.ExitCode, id + " is not a version 4 UUID to Python's uuid");
            }
        }

        // --- Registry ---

        [Test]
        public void TwoLaunchesOnOneObjectRunSideBySideNewestFirst()
        {
            GameObject target = NewTarget("Twice");
            GameObject elsewhere = NewTarget("Elsewhere");
            Hashtable first = MoveTable(5f), second = MoveTable(6f);
            TweenComponent.StartNewTween(target, first);
            TweenComponent.StartNewTween(target, second);
            TweenComponent[] tweens = TweensOn(target);
            Assert.AreEqual(2, tweens.Length);
            Assert.AreEqual(2, TweenComponent.CountAll());
            Assert.AreSame(second, TweenComponent.activeTweens[0]);
            Assert.AreSame(first, TweenComponent.activeTweens[1]);
            Assert.AreSame(first, tweens[0].args);
            Assert.AreSame(second, tweens[1].args);
            Assert.AreEqual(5f, tweens[0].duration);
            Assert.AreEqual(6f, tweens[1].duration);
            Assert.AreSame(target, first[KeyTarget]);
            Assert.AreEqual(first[KeyId], tweens[0].tweenId);

            // Given ids and targets stay.
            Hashtable given = MoveTable(1f);
            given[KeyId] = "given id";
            given[KeyTarget] = elsewhere;
            TweenComponent.StartNewTween(target, given);
            Assert.AreEqual("given id", given[KeyId]);
            Assert.AreSame(elsewhere, given[KeyTarget]);
        }

        [Test]
        public void CountsByKindAndObject()
        {
            GameObject a = NewTarget("Counted A"), b = NewTarget("Counted B");
            TweenComponent.TweenValue(a, FloatTable(0f, 1f, 5f));
            TweenComponent.TweenValue(a, TweenComponent.BuildArgs(KeyFrom, Vector3.zero, KeyTo, Vector3.one, KeyUpdate, "Stepped"));
            TweenComponent.StartNewTween(b, MoveTable(5f));
            var cases = new[] {
                new { filter = "VALUE", all = 2, onA = 2, onB = 0 },
                new { filter = "value", all = 2, onA = 2, onB = 0 },
                new { filter = KindValue + MethodFloat, all = 1, onA = 1, onB = 0 },
                new { filter = "ValueVector", all = 1, onA = 1, onB = 0 },
                new { filter = KindMove, all = 1, onA = 0, onB = 1 },
                new { filter = KindValue + MethodFloat + "x", all = 0, onA = 0, onB = 0 },
                new { filter = "", all = 3, onA = 2, onB = 1 },
            };
            foreach (var c in cases)
            {
                Assert.AreEqual(c.all, TweenComponent.CountByKind(c.filter), "'" + c.filter + "'");
                Assert.AreEqual(c.onA, TweenComponent.CountOn(a, c.filter), "'" + c.filter + "' on A");
                Assert.AreEqual(c.onB, TweenComponent.CountOn(b, c.filter), "'" + c.filter + "' on B");
            }
            Assert.AreEqual(3, TweenComponent.CountAll());
            Assert.AreEqual(2, TweenComponent.CountOn(a));
        }

        [Test]
        public void StopAllRetiresEveryTweenAndEmptiesTheRegistry()
        {
            var targets = new[] { NewTarget("Stop A"), NewTarget("Stop B"), NewTarget("Stop C") };
            foreach (GameObject target in targets)
            {
                TweenComponent.StartNewTween(target, MoveTable(5f));
                TweenComponent.TweenValue(target, FloatTable(0f, 1f, 5f));
            }
            Host.RunFrames(2);
            TweenComponent.StopAll();
            Assert.AreEqual(0, TweenComponent.CountAll());
            Host.RunFrames(1);
            foreach (GameObject target in targets)
                Assert.AreEqual(0, TweenComponent.CountOn(target), target.name);
        }

        [Test]
        public void StopByKindAndByNameAndOnChildren()
        {
            GameObject parent = NewTarget("Parent"), child = NewTarget("Child");
            Host.SetParent(child, parent);
            TweenComponent.StartNewTween(parent, MoveTable(5f));
            TweenComponent.StartNewTween(child, MoveTable(5f));
            Hashtable named = FloatTable(0f, 1f, 5f, KeyName, "Spin");
            TweenComponent.TweenValue(parent, named);
            TweenComponent.StopNamedOn(parent, "spin");
            Host.RunFrames(1);
            Assert.AreEqual(2, TweenComponent.CountOn(parent), "the name differs in case only");
            TweenComponent.StopNamed("Spin");
            Host.RunFrames(1);
            Assert.AreEqual(1, TweenComponent.CountOn(parent));
            Assert.AreEqual(2, TweenComponent.CountAll());
            TweenComponent.StopOn(parent, KindMove, true);
            Host.RunFrames(1);
            Assert.AreEqual(0, TweenComponent.CountOn(parent));
            Assert.AreEqual(0, TweenComponent.CountOn(child), "children are covered");
            Assert.AreEqual(0, TweenComponent.CountAll());
        }

        [Test]
        public void PausingDuringADelayShortensItOnceAndResumingStartsTheRest()
        {
            GameObject target = NewTarget("Paused");
            TweenComponent.TweenValue(target, FloatTable(0f, 1f, 1f, KeyDelay, 2f));
            TweenComponent.StartNewTween(target, MoveTable(5f));  // a second entry for the same object
            TweenComponent tween = TweensOn(target)[0];
            Host.RunFrames(1);  // Start: the delay begins
            Assert.AreEqual(Time.time, tween.delayStartTime);
            Host.RunFrames(30);
            // Both entries name the object: PauseAll pauses it twice.
            TweenComponent.PauseAll();
            Assert.AreEqual(1.5f, tween.delay, 1e-4f);
            Assert.IsTrue(tween.isPaused);
            Assert.IsFalse(tween.enabled);
            TweenComponent.PauseByKind(KindValue);
            TweenComponent.PauseOn(target);
            Assert.AreEqual(1.5f, tween.delay, 1e-4f, "pausing again shortens nothing");
            Host.RunFrames(180);
            Assert.IsFalse(tween.isRunning);
            Assert.AreEqual(0, Count("start"));
            TweenComponent.ResumeByKind("VALUE");
            Assert.IsTrue(tween.enabled);
            Assert.IsFalse(tween.isPaused);
            Assert.IsTrue(tween.wasPaused);
            Host.RunFrames(80);
            Assert.IsFalse(tween.isRunning, "1.5 s not yet over");
            Host.RunFrames(12);
            Assert.IsTrue(tween.isRunning);
            Assert.IsFalse(tween.wasPaused);
            Assert.AreEqual(1, Count("start"));
            Host.RunFrames(70);
            Assert.AreEqual(1, Count("start"));
            Assert.AreEqual(1, Count("complete:"));
        }

        [Test]
        public void ARunningTweenPausesInPlace()
        {
            GameObject target = NewTarget("Running");
            TweenComponent.TweenValue(target, FloatTable(0f, 10f, 1f));
            Host.RunFrames(20);
            TweenComponent tween = Newest(target);
            float elapsed = tween.elapsed;
            int steps = Count("update");
            TweenComponent.PauseOn(target, true);
            Host.RunFrames(30);
            Assert.AreEqual(elapsed, tween.elapsed);
            Assert.AreEqual(steps, Count("update"));
            TweenComponent.ResumeAll();
            Host.RunFrames(10);
            Assert.AreEqual(steps + 10, Count("update"));
            Assert.AreEqual(1, Count("start"));
        }

        [Test]
        public void ControlOperationsDropEntriesOfDestroyedTargets()
        {
            GameObject gone = NewTarget("Gone"), kept = NewTarget("Kept");
            TweenComponent.StartNewTween(gone, MoveTable(5f));
            TweenComponent.StartNewTween(kept, MoveTable(5f));
            Object.DestroyImmediate(gone);
            Assert.AreEqual(2, TweenComponent.CountAll());
            TweenComponent.PauseAll();
            Assert.AreEqual(1, TweenComponent.CountAll(), "the dead entry is dropped");
            Assert.IsTrue(Newest(kept).isPaused);
            TweenComponent.ResumeAll();
            TweenComponent.StartNewTween(gone = NewTarget("Gone again"), MoveTable(5f));
            Object.DestroyImmediate(gone);
            TweenComponent.StopAll();
            Assert.AreEqual(0, TweenComponent.CountAll());
        }

        [Test]
        public void PausingDuringALoopsRestartWaitStartsTheRepeatOnce()
        {
            GameObject target = NewTarget("Looping");
            TweenComponent.TweenValue(target, FloatTable(0f, 10f, 0.25f, KeyDelay, 0.5f, KeyLoop,
                                                         TweenComponent.LoopKind.Loop));
            TweenComponent tween = Newest(target);
            Host.RunFrames(1 + 30 + 17);  // the delay and the first run
            Assert.AreEqual(1, Count("complete:"));
            Assert.AreEqual(1, Count("start"));
            Assert.IsFalse(tween.isRunning);
            Host.RunFrames(10);  // into the restart's wait
            TweenComponent.PauseOn(target);
            Assert.AreEqual(0.5f - 10f / 60f, tween.delay, 1.1f / 60f);
            Host.RunFrames(60);
            Assert.AreEqual(1, Count("start"), "the restart waits while paused");
            TweenComponent.ResumeOn(target);
            Host.RunFrames(25);
            Assert.AreEqual(2, Count("start"), "one repeat");
            Assert.IsTrue(tween.isLooping);
            Host.RunFrames(5);
            Assert.AreEqual(2, Count("start"));
        }

        // --- Messages ---

        [Test]
        public void WithoutADelayTheTweenStartsAtStart()
        {
            GameObject target = NewTarget("Undelayed");
            TweenComponent.TweenValue(target, FloatTable(0f, 1f, 1f));
            TweenComponent tween = Newest(target);
            Assert.IsFalse(tween.isRunning);
            Host.RunFrames(1);
            Assert.IsTrue(tween.isRunning);
            Assert.AreEqual(0f, tween.delayStartTime, "no delay coroutine ran");
            Assert.AreEqual(new[] { "start", "update" }, Game.TweenListener.heard.ToArray());
        }

        [Test]
        public void ARigidBodyMakesTheTweenStepInFixedStepsOnly()
        {
            foreach (bool withBody in new[] { false, true })
            {
                Game.TweenListener.Clear();
                GameObject target = NewTarget(withBody ? "With body" : "Without body");
                if (withBody)
                {
                    var body = (Rigidbody)target.AddComponent(typeof(Rigidbody));
                    body.isKinematic = true;
                }
                int fixedSteps = 0;
                Host.AddScript(target, typeof(Game.FrameProbe));
                Game.FrameProbe.onFixedUpdate = () => ++fixedSteps;
                TweenComponent.TweenValue(target, FloatTable(0f, 1f, 10f));
                Host.RunFrames(2);
                Assert.AreEqual(withBody, Newest(target).usePhysics);
                int before = Count("update");
                float elapsedBefore = Newest(target).elapsed;
                fixedSteps = 0;
                Host.RunFrames(60);
                int steps = Count("update") - before;
                Assert.AreEqual(withBody ? fixedSteps : 60, steps, withBody ? "with a body" : "without");
                Assert.That(fixedSteps, Is.InRange(49, 51), "one second of 0.02 s steps");
                Assert.AreEqual(steps * (withBody ? 0.02f : 1f / 60f), Newest(target).elapsed - elapsedBefore, 1e-4f);
                Game.FrameProbe.Clear();
                Object.DestroyImmediate(target);
            }
        }

        [Test]
        public void TheSameTweenTwiceLeavesTheRunningOneAndAChangedOneReplacesIt()
        {
            GameObject target = NewTarget("Conflicts");
            TweenComponent.StartNewTween(target, MoveTable(5f));
            Host.RunFrames(2);
            TweenComponent running = Newest(target);
            Assert.IsTrue(running.isRunning);

            TweenComponent.StartNewTween(target, MoveTable(5f));
            TweenComponent twin = Newest(target);
            Host.RunFrames(2);
            Assert.IsFalse(twin, "the identical newcomer retired itself");
            Assert.IsTrue(running);
            Assert.AreEqual(1, TweenComponent.CountAll());
            Assert.AreEqual(running.tweenId, TweenComponent.activeTweens[0][KeyId]);

            TweenComponent.StartNewTween(target, MoveTable(4f));
            TweenComponent longer = Newest(target);
            Host.RunFrames(2);
            Assert.IsFalse(running, "another duration retires the running one");
            Assert.IsTrue(longer);
            Assert.AreEqual(1, TweenComponent.CountAll());

            // A different method of the kind ends the resolution: both run.
            Hashtable by = MoveTable(4f);
            by[KeyMethod] = "by";
            TweenComponent.StartNewTween(target, by);
            Host.RunFrames(2);
            Assert.AreEqual(2, TweenComponent.CountOn(target));
        }

        [Test]
        public void AValueTweenMetFirstEndsTheConflictResolution()
        {
            GameObject target = NewTarget("Value first");
            TweenComponent.TweenValue(target, FloatTable(0f, 1f, 5f));
            TweenComponent.StartNewTween(target, MoveTable(5f));
            Host.RunFrames(2);
            TweenComponent.StartNewTween(target, MoveTable(5f));
            TweenComponent.StartNewTween(target, MoveTable(3f));
            Host.RunFrames(2);
            Assert.AreEqual(4, TweenComponent.CountOn(target), "nothing retired");
        }

        [Test]
        public void RealTimeAdvancesWhileGameTimeStands()
        {
            GameObject target = NewTarget("Real time");
            TweenComponent.TweenValue(target, FloatTable(0f, 1f, 10f, KeyRealTime, true));
            TweenComponent.TweenValue(target, FloatTable(5f, 6f, 10f));
            TweenComponent[] tweens = TweensOn(target);
            Host.RunFrames(2);
            Time.timeScale = 0f;
            float realBefore = tweens[0].elapsed, gameBefore = tweens[1].elapsed;
            Host.RunFrames(30);
            Assert.AreEqual(0.5f, tweens[0].elapsed - realBefore, 1e-3f);
            Assert.AreEqual(gameBefore, tweens[1].elapsed);
        }

        [Test]
        public void EnumerationSettingsReadMembersAndNamesIgnoringCase()
        {
            GameObject target = NewTarget("Settings");
            var cases = new[] {
                new { key = KeyEase, value = (object)"INOUTBACK", warned = false },
                new { key = KeyEase, value = (object)"wobble", warned = true },
                new { key = KeyEase, value = (object)3f, warned = true },
                new { key = KeyLoop, value = (object)"pingPong", warned = false },
                new { key = KeyLoop, value = (object)"sometimes", warned = true },
                new { key = KeySpace, value = (object)"world", warned = false },
                new { key = KeySpace, value = (object)Space.World, warned = false },
                new { key = KeySpace, value = (object)"orbit", warned = true },
                new { key = T("KeyColorProperty"), value = (object)"_tintcolor", warned = false },
                new { key = T("KeyColorProperty"), value = (object)"_Shine", warned = true },
            };
            foreach (var c in cases)
            {
                Host.ClearLog();
                TweenComponent.StartNewTween(target, TweenComponent.BuildArgs(c.key, c.value));
                TweenComponent tween = Newest(target);
                string what = c.key + " " + c.value;
                if (c.key == KeyEase)
                {
                    Assert.AreEqual(c.warned ? TweenComponent.EaseKind.OutExpo : TweenComponent.EaseKind.InOutBack,
                                    tween.easeKind, what);
                    Assert.AreEqual("Ease" + tween.easeKind, tween.ease.Method.Name, what);
                }
                else if (c.key == KeyLoop)
                    Assert.AreEqual(c.warned ? TweenComponent.LoopKind.NoLoop : TweenComponent.LoopKind.PingPong,
                                    tween.loopKind, what);
                else if (c.key == KeySpace)
                    Assert.AreEqual(c.warned ? Space.Self : Space.World, tween.space, what);
                else
                    Assert.AreEqual(c.warned ? TweenComponent.ColorProperty._Color : TweenComponent.ColorProperty._TintColor,
                                    tween.colorProperty, what);
                string warning = c.key == KeyEase ? "TweenUnsupportedEaseWarning"
                               : c.key == KeyLoop ? "TweenUnsupportedLoopWarning"
                               : c.key == KeySpace ? "TweenUnsupportedSpaceWarning"
                               : "TweenUnsupportedColorPropertyWarning";
                Assert.AreEqual(c.warned ? new[] { string.Format(T(warning), c.value) } : new string[0],
                                Logged().ToArray(), what);
            }
        }

        [Test]
        public void ACallbackThatIsNoTextDestroysTheComponent()
        {
            GameObject target = NewTarget("Bad callback");
            Hashtable table = FloatTable(0f, 1f, 1f);
            table[KeyUpdate] = 5;
            TweenComponent.TweenValue(target, table);
            TweenComponent tween = Newest(target);
            Host.ClearLog();
            Host.RunFrames(2);
            Assert.IsFalse(tween);
            CollectionAssert.Contains(Logged(), T("TweenCallbackNotTextError"));
            Assert.AreEqual(new[] { "start" }, Game.TweenListener.heard.ToArray());
        }

        [Test]
        public void CallbacksReachTheirReceiverWithTheirArgumentAndChildCopiesSendNone()
        {
            // The published value is the update callback's argument.
            Assert.AreEqual(KeyUpdate + ArgumentSuffix, KeyUpdateValue);
            GameObject target = NewTarget("Sender"), receiver = NewTarget("Receiver");
            Hashtable table = FloatTable(0f, 1f, 0.1f, KeyComplete, "FinishedWith", KeyComplete + KeyTarget, receiver,
                                         KeyComplete + ArgumentSuffix, "done");
            TweenComponent.TweenValue(target, table);
            Host.RunFrames(10);
            CollectionAssert.Contains(Game.TweenListener.heard, "complete:done");

            Game.TweenListener.Clear();
            TweenComponent.TweenValue(target, FloatTable(0f, 1f, 0.1f, KeyChildCopy, true));
            Host.RunFrames(10);
            Assert.IsEmpty(Game.TweenListener.heard);
            Assert.AreEqual(0, TweenComponent.CountOn(target), "it still ran and retired");
        }

        // --- Life cycle ---

        [Test]
        public void CompletionLandsOnTheNearerEnd()
        {
            var cases = new[] {
                new { progress = 0.7f, landed = 1f, value = 10f },
                new { progress = 0.5f, landed = 0f, value = 0f },
                new { progress = 0.2f, landed = 0f, value = 0f },
                new { progress = 1.3f, landed = 1f, value = 10f },
                new { progress = float.NaN, landed = 0f, value = 0f },
            };
            foreach (var c in cases)
            {
                Game.TweenListener.Clear();
                GameObject target = NewTarget("Completion " + c.progress);
                TweenComponent.TweenValue(target, FloatTable(0f, 10f, 5f, KeyEase, TweenComponent.EaseKind.OutExpo));
                Host.RunFrames(1);
                TweenComponent tween = Newest(target);
                tween.progress = c.progress;
                GameConstants.Call(tween, "CompleteTween");
                Assert.AreEqual(c.landed, tween.progress, c.progress.ToString());
                Assert.IsFalse(tween.isRunning);
                Assert.AreEqual(c.value, Game.TweenListener.values[Game.TweenListener.values.Count - 1], c.progress.ToString());
                Assert.AreEqual(0, TweenComponent.CountAll(), "retired");
                Host.RunFrames(1);
                Assert.IsFalse(tween);
                Assert.AreEqual("complete:", Game.TweenListener.heard[Game.TweenListener.heard.Count - 1]);
            }
        }

        [Test]
        public void AProgressThatIsNotANumberCompletesAtTheStart()
        {
            foreach (bool reversing in new[] { false, true })
            {
                Game.TweenListener.Clear();
                GameObject target = NewTarget("Not a number");
                TweenComponent.TweenValue(target, FloatTable(2f, 10f, 5f));
                Host.RunFrames(2);
                TweenComponent tween = Newest(target);
                tween.reversing = reversing;
                tween.progress = float.NaN;
                Host.RunFrames(1);
                Assert.AreEqual(1, Count("complete:"), reversing ? "reversing" : "forwards");
                Assert.AreEqual(0f, tween.progress);
                Assert.AreEqual(2f, Game.TweenListener.values[Game.TweenListener.values.Count - 1]);
            }
        }

        [Test]
        public void ALinearValueTweenPublishesEveryStepAndLandsOnItsEnd()
        {
            GameObject target = NewTarget("Linear");
            TweenComponent.TweenValue(target, FloatTable(0f, 10f, 0.5f));
            Host.RunFrames(40);
            List<object> values = Game.TweenListener.values;
            // One value per frame from progress 0 (30 frames make the half
            // second, give or take the sum's rounding), and once more at
            // completion: exactly the end.
            Assert.That(values.Count, Is.InRange(31, 32));
            for (int frame = 0; frame < values.Count - 1; ++frame)
                Assert.AreEqual(10f * frame / 30f, (float)values[frame], 1e-4f, "frame " + frame);
            Assert.Less((float)values[values.Count - 2], 10f);
            Assert.AreEqual(10f, values[values.Count - 1]);
            Assert.AreEqual(1, Count("complete:"));
            Assert.AreEqual("complete:", Game.TweenListener.heard[Game.TweenListener.heard.Count - 1]);
            Assert.AreEqual(0, TweenComponent.CountOn(target));
        }

        [Test]
        public void LoopJumpsBackAndRestartsAfterItsDelay()
        {
            GameObject target = NewTarget("Loop");
            TweenComponent.TweenValue(target, FloatTable(0f, 10f, 0.25f, KeyDelay, 0.25f, KeyLoop, "loop"));
            TweenComponent tween = Newest(target);
            Host.RunFrames(1 + 15 + 17);
            Assert.AreEqual(1, Count("complete:"));
            Assert.AreEqual(10f, Game.TweenListener.values[Game.TweenListener.values.Count - 1]);
            Assert.AreEqual(0f, tween.progress);
            Assert.AreEqual(0f, tween.args[KeyUpdateValue], "the jump back applied the start");
            int published = Game.TweenListener.values.Count;
            Host.RunFrames(10);
            Assert.AreEqual(published, Game.TweenListener.values.Count, "waiting out the delay");
            Assert.AreEqual(1, Count("start"));
            Host.RunFrames(8);
            Assert.AreEqual(2, Count("start"));
            Assert.IsTrue(tween.isLooping);
            Host.RunFrames(40);
            Assert.AreEqual(2, Count("complete:"), "every pass completes");
            Assert.AreEqual(1, TweenComponent.CountAll(), "a loop never retires");
        }

        [Test]
        public void PingPongAlternatesTheDirection()
        {
            GameObject target = NewTarget("Ping pong");
            TweenComponent.TweenValue(target, FloatTable(0f, 10f, 0.25f, KeyLoop, TweenComponent.LoopKind.PingPong));
            TweenComponent tween = Newest(target);
            Host.RunFrames(1 + 17);
            Assert.AreEqual(1, Count("complete:"));
            Assert.IsTrue(tween.reversing);
            Host.RunFrames(22);
            Assert.AreEqual(2, Count("complete:"));
            Assert.IsFalse(tween.reversing);
            // The values the second pass published: between the completions.
            var values = new List<object>();
            int passes = 0, published = 0;
            foreach (string heard in Game.TweenListener.heard)
                if (heard == "complete:")
                    ++passes;
                else if (heard == "update" && passes == 1)
                    values.Add(Game.TweenListener.values[published++]);
                else if (heard == "update")
                    ++published;
            Assert.Greater(values.Count, 14);
            Assert.AreEqual(10f, values[0], "the way back starts at the end");
            for (int i = 1; i < values.Count; ++i)
                Assert.LessOrEqual((float)values[i], (float)values[i - 1], "falling at " + i);
            Assert.AreEqual(0f, values[values.Count - 1], "and lands on the start");
        }

        // --- Value tweens ---

        [Test]
        public void TweenValueRefusesTablesItCannotRun()
        {
            GameObject target = NewTarget("Refused");
            var cases = new[] {
                new { table = TweenComponent.BuildArgs(KeyFrom, 0f, KeyTo, 1f), error = "TweenValueMissingKeysError" },
                new { table = TweenComponent.BuildArgs(KeyUpdate, "Stepped", KeyTo, 1f), error = "TweenValueMissingKeysError" },
                new { table = TweenComponent.BuildArgs(KeyUpdate, "Stepped", KeyFrom, 1f), error = "TweenValueMissingKeysError" },
                new { table = TweenComponent.BuildArgs(KeyUpdate, "Stepped", KeyFrom, "0", KeyTo, "1"),
                      error = "TweenValueUnsupportedTypeError" },
                new { table = TweenComponent.BuildArgs(KeyUpdate, "Stepped", KeyFrom, Quaternion.identity, KeyTo, 1f),
                      error = "TweenValueUnsupportedTypeError" },
            };
            foreach (var c in cases)
            {
                Host.ClearLog();
                TweenComponent.TweenValue(target, c.table);
                Assert.AreEqual(new[] { T(c.error) }, Logged().ToArray());
                Assert.AreEqual(0, TweenComponent.CountAll());
                Assert.AreEqual(0, TweenComponent.CountOn(target));
            }
        }

        [Test]
        public void TheStartValuesTypeChoosesTheMethodAndSpeedTheDuration()
        {
            GameObject target = NewTarget("Methods");
            var cases = new[] {
                new { from = (object)10, to = (object)4f, method = MethodFloat, speed = 2f, duration = 3f },
                new { from = (object)new Vector2(0f, 0f), to = (object)new Vector2(3f, 4f), method = T("MethodVector2"),
                      speed = 5f, duration = 1f },
                new { from = (object)new Vector3(1f, 2f, 2f), to = (object)new Vector3(1f, 2f, 8f), method = MethodVector3,
                      speed = 3f, duration = 2f },
                new { from = (object)new Rect(0f, 0f, 1f, 1f), to = (object)new Rect(5f, 5f, 1f, 1f), method = T("MethodRect"),
                      speed = 5f, duration = 7f },
                new { from = (object)Color.black, to = (object)Color.white, method = T("MethodColor"), speed = 9f,
                      duration = 7f },
            };
            foreach (var c in cases)
            {
                TweenComponent.TweenValue(target, TweenComponent.BuildArgs(KeyUpdate, "Stepped", KeyFrom, c.from, KeyTo, c.to,
                                                                           KeySpeed, c.speed, KeyTime, 7f));
                TweenComponent tween = Newest(target);
                Assert.AreEqual(KindValue, tween.kind);
                Assert.AreEqual(c.method, tween.method, c.from.ToString());
                Assert.AreEqual(TweenComponent.EaseKind.Linear, tween.easeKind, "value tweens default to linear");
                Host.RunFrames(1);
                Assert.AreEqual(c.duration, tween.duration, 1e-6f, c.method + ": rects and colours ignore the speed");
                TweenComponent.StopAll();
                Host.RunFrames(1);
            }
        }

        [Test]
        public void ValueStepsPublishEveryComponentAndTheExactEndAtOne()
        {
            GameObject target = NewTarget("Steps");
            var cases = new[] {
                new { from = (object)0f, to = (object)10f, half = (object)5f, step = "ApplyFloatStep" },
                new { from = (object)new Vector2(0f, 2f), to = (object)new Vector2(10f, 4f), half = (object)new Vector2(5f, 3f),
                      step = "ApplyVector2Step" },
                new { from = (object)new Vector3(0f, 2f, 4f), to = (object)new Vector3(10f, 4f, 8f),
                      half = (object)new Vector3(5f, 3f, 6f), step = "ApplyVector3Step" },
                new { from = (object)new Rect(0f, 2f, 4f, 6f), to = (object)new Rect(10f, 4f, 8f, 16f),
                      half = (object)new Rect(5f, 3f, 6f, 11f), step = "ApplyRectStep" },
                new { from = (object)new Color(0f, 0.25f, 0.5f, 1f), to = (object)new Color(1f, 0.75f, 0f, 0f),
                      half = (object)new Color(0.5f, 0.5f, 0.25f, 0.5f), step = "ApplyColorStep" },
            };
            foreach (var c in cases)
                foreach (var ease in new[] { TweenComponent.EaseKind.Linear, TweenComponent.EaseKind.OutBack,
                                             TweenComponent.EaseKind.OutExpo, TweenComponent.EaseKind.InElastic })
                {
                    TweenComponent.TweenValue(target, TweenComponent.BuildArgs(KeyUpdate, "Stepped", KeyFrom, c.from, KeyTo, c.to,
                                                                               KeyEase, ease));
                    TweenComponent tween = Newest(target);
                    Host.RunFrames(1);
                    string what = c.step + " " + ease;
                    if (ease == TweenComponent.EaseKind.Linear)
                    {
                        tween.progress = 0.5f;
                        GameConstants.Call(tween, c.step);
                        Assert.AreEqual(c.half, tween.args[KeyUpdateValue], what);
                    }
                    tween.progress = 0.99f;
                    GameConstants.Call(tween, c.step);
                    Assert.AreNotEqual(c.to, tween.args[KeyUpdateValue], what + ": eased short of the end");
                    tween.progress = 1f;
                    GameConstants.Call(tween, c.step);
                    Assert.AreEqual(c.to, tween.args[KeyUpdateValue], what + ": exactly the end");
                    TweenComponent.StopAll();
                    Host.RunFrames(1);
                }
        }
    }
}

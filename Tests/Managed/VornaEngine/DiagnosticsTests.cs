// Logging from scripts, read from the host's captured entries; stack texts
// in the engine's frame form, checked against the bridge's reading of a
// file and line; exception texts; the post-processing of traces the runtime
// wrote; the console writer and the wall clock.
using System;
using System.Diagnostics;
using System.Reflection;
using System.Runtime.CompilerServices;
using NUnit.Framework;
using VornaTests;

// Frames with known names and lines. The JIT inlines small methods, which
// would take their frames out of a trace.
public static class NoNamespaceFrames
{
    [MethodImpl(MethodImplOptions.NoInlining)]
    public static StackTrace Capture(int unused, string alsoUnused) { return new StackTrace(0, true); }
}

namespace Game
{
    public class Thrower
    {
        [MethodImpl(MethodImplOptions.NoInlining)]
        public static void Inner() { throw new InvalidOperationException("inner fault"); }

        [MethodImpl(MethodImplOptions.NoInlining)]
        public static void Outer()
        {
            try { Inner(); }
            catch (Exception e) { throw new ArgumentException("outer fault", e); }
        }

        [MethodImpl(MethodImplOptions.NoInlining)]
        public static string Here() { return VornaEngine.StackTraceUtility.ExtractStackTrace(); }

        [MethodImpl(MethodImplOptions.NoInlining)]
        public static StackTrace Capture() { return new StackTrace(0, true); }
    }

    public class BlankMessage : Exception
    {
        public BlankMessage() : base(" \t ") {}
    }
}

namespace VornaEngine.Tests
{
    [TestFixture]
    public class DiagnosticsTests
    {
        const BindingFlags kHiddenStatic = BindingFlags.Static | BindingFlags.NonPublic;

        // Mono 6.8's own trace of Game.Thrower, as the runtime wrote it
        // (checked against a live trace below).
        const string kRuntimeTrace =
            "  at Game.Thrower.Inner () [0x00006] in /abs/Thrower.cs:24 \n" +
            "  at Game.Thrower.Outer () [0x00002] in /abs/Thrower.cs:29 ";
        // A method reached through reflection.
        const string kReflectionTrace =
            "  at Game.Ship.Fire (System.Int32 n) [0x00011] in /abs/Ship.cs:8 \n" +
            "  at (wrapper managed-to-native) System.Reflection.RuntimeMethodInfo.InternalInvoke(System.Reflection.RuntimeMethodInfo,object,object[],System.Exception&)\n" +
            "  at System.Reflection.RuntimeMethodInfo.Invoke (System.Object obj, System.Reflection.BindingFlags invokeAttr, System.Reflection.Binder binder, System.Object[] parameters, System.Globalization.CultureInfo culture) [0x0007c] in <12b418a7818c4ca0893feeaaf67f1e7f>:0 ";

        static object CallHidden(string name, params object[] arguments)
        {
            MethodInfo method = typeof(StackTraceUtility).GetMethod(name, kHiddenStatic);
            try
            {
                return method.Invoke(null, arguments);
            }
            catch (TargetInvocationException e)
            {
                throw e.InnerException;
            }
        }

        static string Postprocess(string text, bool strip) { return (string)CallHidden("PostprocessStacktrace", text, strip); }
        static string Format(StackTrace trace) { return (string)CallHidden("FormatStackFrames", trace); }

        static string ProjectFolder
        {
            get { return (string)typeof(StackTraceUtility).GetField("projectFolder", kHiddenStatic).GetValue(null); }
            set { CallHidden("SetProjectFolder", value); }
        }

        // The bridge's reading of a trace: the first "(at file:line)".
        static string FileAndLine(string trace)
        {
            int at = trace.IndexOf(" (at ", StringComparison.Ordinal);
            if (at == -1)
                return "none";
            int close = trace.IndexOf(')', at);
            return trace.Substring(at + 5, close - at - 5);
        }

        // --- Log entries ---

        [Test]
        public void LogLevelsGiveTheirModesAndTheContextsId()
        {
            MethodInfo log = typeof(Debug).GetMethod("Internal_Log", kHiddenStatic);
            GameObject context = Host.NewGameObject("context");
            var cases = new[] {
                new { level = 0, mode = 0x4400 }, new { level = 1, mode = 0x4200 }, new { level = 2, mode = 0x4100 },
                new { level = 5, mode = 0x4100 }, new { level = -1, mode = 0x4100 },
            };
            foreach (var c in cases)
            {
                Host.ClearLog();
                log.Invoke(null, new object[] { c.level, "with", context });
                log.Invoke(null, new object[] { c.level, "without", null });
                Assert.AreEqual(2, Host.LogCount(), "level " + c.level);
                Assert.AreEqual("with", Host.LogText(0));
                Assert.AreEqual(c.mode, Host.LogMode(0), "level " + c.level);
                Assert.AreEqual(context.GetInstanceId(), Host.LogContext(0));
                Assert.AreEqual(c.mode, Host.LogMode(1), "level " + c.level);
                Assert.AreEqual(0, Host.LogContext(1));
            }
        }

        static int LineHere([CallerLineNumber] int line = 0) { return line; }

        // A script's entry names the script's own place, from its symbols:
        // not the binding's, which every entry would share (a caller without
        // symbols gives none: the binding tests' fixtures have none). A call
        // through reflection names the script that made it.
        [Test]
        public void AScriptsLogEntryNamesTheScriptsFileAndLine()
        {
            Host.ClearLog();
            int logged = LineHere(); Debug.Log("from a script");
            int warned = LineHere(); Debug.LogWarning("a warning");
            int failed = LineHere(); Debug.LogError("an error", Host.NewGameObject("context"));
            MethodInfo log = typeof(Debug).GetMethod("Internal_Log", kHiddenStatic);
            int reflected = LineHere(); log.Invoke(null, new object[] { 0, "reflected", null });
            Assert.AreEqual(4, Host.LogCount());
            int[] lines = { logged, warned, failed, reflected };
            for (int i = 0; i < 4; ++i)
            {
                StringAssert.EndsWith("/Tests/Managed/VornaEngine/DiagnosticsTests.cs", Host.LogFile(i).Replace('\\', '/'));
                Assert.AreEqual(lines[i], Host.LogLine(i), Host.LogText(i));
            }
        }

        [Test]
        public void TheLogMembersTakeTheMessagesTextAndOnlyLevelOneRefusesNull()
        {
            Debug.LogLevel0(null);
            Debug.LogLevel1(3.5F);
            Debug.LogLevel2(null);
            Assert.AreEqual(3, Host.LogCount());
            Assert.AreEqual("Null", Host.LogText(0));
            Assert.AreEqual(0x4400, Host.LogMode(0));
            Assert.AreEqual("3.5", Host.LogText(1));
            Assert.AreEqual(0x4200, Host.LogMode(1));
            Assert.AreEqual("Null", Host.LogText(2));
            Assert.AreEqual(0x4100, Host.LogMode(2));
            Assert.Throws<NullReferenceException>(() => Debug.LogLevel1(null));
            Assert.AreEqual(3, Host.LogCount());
        }

        [Test]
        public void DrawLineHasNoEffect()
        {
            Vector3 a = new Vector3 { x = 1, y = 2, z = 3 };
            Debug.DrawLine(a, a);
            Assert.AreEqual(0, Host.LogCount());
        }

        // --- The engine's frame form ---

        [Test]
        public void FramesNameTheirTypeMethodParametersAndLocation()
        {
            string saved = ProjectFolder;
            try
            {
                ProjectFolder = "";
                string noNamespace = Format(NoNamespaceFrames.Capture(1, "x"));
                StringAssert.StartsWith("NoNamespaceFrames:Capture(Int32, String) (at ", noNamespace);
                StringAssert.Contains("DiagnosticsTests.cs:17)\n", noNamespace);

                string game = Format(Game.Thrower.Capture());
                StringAssert.StartsWith("Game.Thrower:Capture() (at /", game);
                StringAssert.Contains("DiagnosticsTests.cs:38)\n", game);
                StringAssert.Contains("\nVornaEngine.Tests.DiagnosticsTests:FramesNameTheirTypeMethodParametersAndLocation() (at ", game);

                // The folder is cut from the start of a file name only.
                string file = game.Substring(game.IndexOf("(at ") + 4);
                file = file.Substring(0, file.IndexOf(':'));
                string folder = file.Substring(0, file.LastIndexOf('/') + 1);
                ProjectFolder = folder;
                StringAssert.StartsWith("Game.Thrower:Capture() (at DiagnosticsTests.cs:38)\n", Format(Game.Thrower.Capture()));
                ProjectFolder = "Tests/";
                StringAssert.StartsWith("Game.Thrower:Capture() (at " + file + ":38)\n", Format(Game.Thrower.Capture()));
            }
            finally
            {
                ProjectFolder = saved;
            }
        }

        // A method's text is formed once and then reused: every overload
        // keeps its own, however often and in whatever order they appear.
        [Test]
        public void OverloadsKeepTheirOwnFrameTextsOnEveryRead()
        {
            for (int round = 0; round < 2; ++round)
            {
                StringAssert.StartsWith("OverloadedFrames:Capture(Double) (at ", Format(OverloadedFrames.Capture(1.0)));
                StringAssert.StartsWith("OverloadedFrames:Capture(Int32, String) (at ", Format(OverloadedFrames.Capture(1, "x")));
                StringAssert.StartsWith("OverloadedFrames:Capture(Int32, Int32[]) (at ",
                                        Format(OverloadedFrames.Capture(1, new int[0])));
                StringAssert.StartsWith("OverloadedFrames:Capture(String, String[]) (at ",
                                        Format(OverloadedFrames.Capture("x", new string[0])));
            }
        }

        [Test]
        public void AFrameWithoutAFileOrOfTheLogClassHasNoLocation()
        {
            // Frames of a trace made without file information.
            string bare = Format(new StackTrace(0, false));
            StringAssert.StartsWith("VornaEngine.Tests.DiagnosticsTests:AFrameWithoutAFileOrOfTheLogClassHasNoLocation()\n", bare);
            StringAssert.DoesNotContain(" (at ", bare);

            // A trace taken while Debug logs: the log call's own frame names
            // no file.
            string during = null;
            Application.LogCallback capture = (condition, trace, type) => {
                if (during == null)
                    during = Format(new StackTrace(0, true));
            };
            Application.RegisterLogCallback(capture);
            try
            {
                Debug.LogLevel0("traced");
            }
            finally
            {
                Application.RegisterLogCallback(null);
            }
            Assert.IsNotNull(during);
            StringAssert.Contains("\nVornaEngine.Debug:LogLevel0(Object)\n", during);
            StringAssert.Contains("Application.cs:", during);
        }

        [Test]
        public void ExtractStackTraceStartsAtItsCallerAndParsesToItsFileAndLine()
        {
            string trace = Game.Thrower.Here();
            StringAssert.StartsWith("Game.Thrower:Here() (at ", trace);
            StringAssert.EndsWith("DiagnosticsTests.cs:35", FileAndLine(trace));
        }

        // --- Exception texts ---

        [Test]
        public void AnExceptionChainReadsInnermostMessageThenTracesFromTheInnermostOut()
        {
            Exception thrown = null;
            try { Game.Thrower.Outer(); }
            catch (Exception e) { thrown = e; }

            // The runtime's own trace has the form the fixtures above hold.
            string inner = thrown.InnerException.StackTrace;
            StringAssert.StartsWith("  at Game.Thrower.Inner () [0x", inner);
            StringAssert.Contains("] in /", inner);
            StringAssert.Contains("DiagnosticsTests.cs:25 \n  at Game.Thrower.Outer () [0x", inner);
            StringAssert.EndsWith("DiagnosticsTests.cs:30 ", inner);

            object[] arguments = { thrown, null, null };
            CallHidden("ExtractStringFromExceptionInternal", arguments);
            string message = (string)arguments[1];
            string trace = (string)arguments[2];
            Assert.AreEqual("InvalidOperationException: inner fault", message);
            string expectedStart = thrown.InnerException.StackTrace + "\n" +
                                   "Rethrow as ArgumentException: outer fault\n" + thrown.StackTrace + "\n";
            StringAssert.StartsWith(expectedStart, trace);
            // Then the current stack, from the formatter's caller.
            StringAssert.StartsWith("System.Reflection.", trace.Substring(expectedStart.Length));

            StringAssert.StartsWith(message + "\n" + expectedStart, StackTraceUtility.ExtractStringFromException(thrown));
        }

        [Test]
        public void ABlankMessageGivesTheTypeNameAloneAndBadArgumentsRaiseDifferently()
        {
            object[] arguments = { new Game.BlankMessage(), null, null };
            CallHidden("ExtractStringFromExceptionInternal", arguments);
            Assert.AreEqual("BlankMessage", arguments[1]);
            // Never thrown: no trace of its own, only the current stack.
            StringAssert.StartsWith("\nSystem.Reflection.", (string)arguments[2]);

            string nullMessage = null;
            try { CallHidden("ExtractStringFromExceptionInternal", null, null, null); }
            catch (ArgumentException e) { nullMessage = e.Message; }
            string objectMessage = null;
            try { CallHidden("ExtractStringFromExceptionInternal", "not an exception", null, null); }
            catch (ArgumentException e) { objectMessage = e.Message; }
            Assert.IsNotNull(nullMessage);
            Assert.IsNotNull(objectMessage);
            Assert.AreNotEqual(nullMessage, objectMessage);
        }

        [Test]
        public void TheEnginesReadingOfEveryTextFindsTheScriptsFileAndLine()
        {
            Exception thrown = null;
            try { Game.Thrower.Outer(); }
            catch (Exception e) { thrown = e; }
            object[] arguments = { thrown, null, null };
            CallHidden("ExtractStringFromExceptionInternal", arguments);
            string raw = (string)arguments[2];
            StringAssert.EndsWith("DiagnosticsTests.cs:25", FileAndLine(Postprocess(raw, true)));
            StringAssert.EndsWith("DiagnosticsTests.cs:25", FileAndLine(Postprocess(raw, false)));
            Assert.AreEqual("/abs/Thrower.cs:24", FileAndLine(Postprocess(kRuntimeTrace, true)));
            Assert.AreEqual("/abs/Ship.cs:8", FileAndLine(Postprocess(kReflectionTrace, true)));
        }

        // --- Post-processing of the runtime's traces ---

        [Test]
        public void PostprocessingRewritesTheRuntimesLinesWithAndWithoutStripping()
        {
            var cases = new[] {
                new { what = "the runtime's two frames", text = kRuntimeTrace,
                      strip = "Game.Thrower.Inner () (at /abs/Thrower.cs:24)\nGame.Thrower.Outer () (at /abs/Thrower.cs:29)\n",
                      keep = "Game.Thrower.Inner () (at /abs/Thrower.cs:24)\nGame.Thrower.Outer () (at /abs/Thrower.cs:29)\n" },
                new { what = "through reflection: the internal call names its method, the last line stays whole",
                      text = kReflectionTrace,
                      strip = "Game.Ship.Fire (System.Int32 n) (at /abs/Ship.cs:8)\n" +
                              "System.Reflection.RuntimeMethodInfo.InternalInvoke(System.Reflection.RuntimeMethodInfo,object,object[],System.Exception&)\n" +
                              "System.Reflection.RuntimeMethodInfo.Invoke (System.Object obj, System.Reflection.BindingFlags invokeAttr, System.Reflection.Binder binder, System.Object[] parameters, System.Globalization.CultureInfo culture) (at <12b418a7818c4ca0893feeaaf67f1e7f>:0)\n",
                      keep = "Game.Ship.Fire (System.Int32 n) (at /abs/Ship.cs:8)\n" +
                             "System.Reflection.RuntimeMethodInfo.InternalInvoke(System.Reflection.RuntimeMethodInfo,object,object[],System.Exception&)\n" +
                             "System.Reflection.RuntimeMethodInfo.Invoke (System.Object obj, System.Reflection.BindingFlags invokeAttr, System.Reflection.Binder binder, System.Object[] parameters, System.Globalization.CultureInfo culture) (at <12b418a7818c4ca0893feeaaf67f1e7f>:0)\n" },
                new { what = "a run of library frames shrinks to its last, without location",
                      text = "  at Game.A () [0x00001] in /abs/A.cs:3 \n  at System.X.Y () [0x00002] in <m>:0 \n" +
                             "  at VornaEngine.Z.W (System.Int32 i) [0x00003] in /abs/Engine.cs:7 \n  at Game.B () [0x00004] in /abs/B.cs:9 ",
                      strip = "Game.A () (at /abs/A.cs:3)\nVornaEngine.Z.W (System.Int32 i)\nGame.B () (at /abs/B.cs:9)\n",
                      keep = "Game.A () (at /abs/A.cs:3)\nSystem.X.Y () (at <m>:0)\nVornaEngine.Z.W (System.Int32 i) (at /abs/Engine.cs:7)\n" +
                             "Game.B () (at /abs/B.cs:9)\n" },
                new { what = "stripping stops at the engine's call by name",
                      text = "  at Game.A () [0x00001] in /abs/A.cs:3 \n" +
                             "  at VornaEngine.SetupCoroutine.InvokeMember (System.Object behaviour, System.String name, System.Object variable) [0x00012] in /abs/S.cs:5 \n" +
                             "  at Game.C () [0x00001] in /abs/C.cs:1 ",
                      strip = "Game.A () (at /abs/A.cs:3)\n",
                      keep = "Game.A () (at /abs/A.cs:3)\n" +
                             "VornaEngine.SetupCoroutine.InvokeMember (System.Object behaviour, System.String name, System.Object variable) (at /abs/S.cs:5)\n" +
                             "Game.C () (at /abs/C.cs:1)\n" },
                new { what = "a bracketed line goes only when stripping",
                      text = "[Game]\n  at Game.A () [0x00001] in /abs/A.cs:3 ",
                      strip = "Game.A () (at /abs/A.cs:3)\n", keep = "[Game]\nGame.A () (at /abs/A.cs:3)\n" },
                new { what = "runtime wrappers, separators and blank lines go",
                      text = "  at (wrapper runtime-invoke) object.runtime_invoke_void (object,intptr,intptr,intptr)\n\n   \n" +
                             "--- End of stack trace from previous location where exception was thrown ---\n" +
                             "  at (wrapper delegate-invoke) System.Action.invoke_void()\n  at Game.A () [0x00001] in /abs/A.cs:3 \n",
                      strip = "Game.A () (at /abs/A.cs:3)\n", keep = "Game.A () (at /abs/A.cs:3)\n" },
                new { what = "backslashes become slashes",
                      text = "  at Game.A () [0x00001] in C:\\proj\\Assets\\A.cs:3 ",
                      strip = "Game.A () (at C:/proj/Assets/A.cs:3)\n", keep = "Game.A () (at C:/proj/Assets/A.cs:3)\n" },
                new { what = "the engine's own form passes unchanged",
                      text = "Game.Thrower:Here() (at Assets/Thrower.cs:35)\n",
                      strip = "Game.Thrower:Here() (at Assets/Thrower.cs:35)\n",
                      keep = "Game.Thrower:Here() (at Assets/Thrower.cs:35)\n" },
                new { what = "null", text = (string)null, strip = "", keep = "" },
            };
            foreach (var c in cases)
            {
                Assert.AreEqual(c.strip, Postprocess(c.text, true), c.what + ", stripped");
                Assert.AreEqual(c.keep, Postprocess(c.text, false), c.what + ", kept");
            }
        }

        [Test]
        public void TheProjectFolderIsRemovedAndAnEmptyOneIsSkipped()
        {
            string saved = ProjectFolder;
            try
            {
                ProjectFolder = "/abs/";
                Assert.AreEqual("Game.A () (at A.cs:3)\n", Postprocess("  at Game.A () [0x00001] in /abs/A.cs:3 ", true));
                // Empty, as before the engine sets it: the runtime refuses to
                // replace an empty text, so the step is left out.
                ProjectFolder = "";
                Assert.AreEqual("Game.A () (at /abs/A.cs:3)\n", Postprocess("  at Game.A () [0x00001] in /abs/A.cs:3 ", true));
            }
            finally
            {
                ProjectFolder = saved;
            }
        }

        [Test]
        public void StartsWithSystemPrefixTakesOnlyText()
        {
            Assert.IsTrue((bool)CallHidden("StartsWithSystemPrefix", "System.String"));
            Assert.IsTrue((bool)CallHidden("StartsWithSystemPrefix", "at Mono.Runtime.Foo ()"));
            Assert.IsFalse((bool)CallHidden("StartsWithSystemPrefix", "Game.Systems.Foo"));
            Assert.Throws<InvalidCastException>(() => CallHidden("StartsWithSystemPrefix", 7));
        }

        // --- Unhandled exceptions ---

        [Test]
        public void TheCatcherIsOnTheDomainsUnhandledExceptionEvent()
        {
            FieldInfo field = typeof(AppDomain).GetField("UnhandledException", BindingFlags.Instance | BindingFlags.NonPublic);
            Delegate handlers = (Delegate)field.GetValue(AppDomain.CurrentDomain);
            Assert.IsNotNull(handlers);
            int found = 0;
            foreach (Delegate handler in handlers.GetInvocationList())
                if (handler.Method.DeclaringType == typeof(UnhandledExceptionHandler) &&
                    handler.Method.Name == "HandleUnhandledException")
                    ++found;
            Assert.AreEqual(1, found);
        }

        // --- The clock ---

        [Test]
        public void TheWallClockStartsAtTheUniversalTimeAndMovesOnMonotonicallyUnlessATestPinsIt()
        {
            // Universal time needs no time zone, which the GUI's type
            // initializer (it reads this clock) must not depend on.
            DateTime before = DateTime.UtcNow;
            DateTime now = WallClock.now;
            Assert.AreEqual(DateTimeKind.Utc, now.Kind);
            Assert.IsTrue(now >= before.AddSeconds(-1) && now <= DateTime.UtcNow.AddSeconds(1), "near the universal time");
            DateTime pinned = new DateTime(2001, 2, 3, 4, 5, 6, DateTimeKind.Local);
            WallClock.s_Override = pinned;
            try
            {
                Assert.AreEqual(pinned, WallClock.now);
            }
            finally
            {
                WallClock.s_Override = null;
            }

            // The origin is read once: when the system's time later jumps
            // back an hour (a clock change) the clock goes on forward.
            DateTime local = new DateTime(2020, 3, 29, 1, 59, 59, DateTimeKind.Utc);
            Func<DateTime> saved = WallClock.s_OriginDate;
            WallClock.s_OriginDate = () => local;
            try
            {
                WallClock.Restart();
                DateTime first = WallClock.now;
                Assert.IsTrue(first >= local && first < local.AddMinutes(1), first.ToString("o"));
                local = local.AddHours(-1);
                DateTime previous = first;
                for (int i = 0; i < 1000; ++i)
                {
                    DateTime read = WallClock.now;
                    Assert.IsTrue(read >= previous, "read " + i + " went back");
                    previous = read;
                }
                Assert.IsTrue(previous >= first);
                Assert.AreEqual(DateTimeKind.Utc, previous.Kind);
            }
            finally
            {
                WallClock.s_OriginDate = saved;
                WallClock.Restart();
            }
        }
    }
}

// Overloads and a generic one: one name, frames that read differently.
public static class OverloadedFrames
{
    [MethodImpl(MethodImplOptions.NoInlining)]
    public static StackTrace Capture(int unused, string alsoUnused) { return new StackTrace(0, true); }
    [MethodImpl(MethodImplOptions.NoInlining)]
    public static StackTrace Capture(double unused) { return new StackTrace(0, true); }
    [MethodImpl(MethodImplOptions.NoInlining)]
    public static StackTrace Capture<T>(T unused, T[] alsoUnused) { return new StackTrace(0, true); }
}

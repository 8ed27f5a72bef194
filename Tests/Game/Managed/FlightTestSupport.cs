// What the flight fixtures share: per-frame probes that run a test's code at
// a chosen point of the frame, the numpy models of Tests/Game/Models, and
// the game assemblies' fixed texts.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.Reflection;
using NUnit.Framework;
using VornaEngine;

namespace Game
{
    // Runs the test's actions in its object's Update, LateUpdate, FixedUpdate
    // and OnGUI. Added after the scripts under test, it runs after them.
    public class FrameProbe : MonoBehaviour
    {
        public static Action onUpdate, onLateUpdate, onFixedUpdate, onGUI;

        public static void Clear() { onUpdate = onLateUpdate = onFixedUpdate = onGUI = null; }

        void Update() { if (onUpdate != null) onUpdate(); }
        void LateUpdate() { if (onLateUpdate != null) onLateUpdate(); }
        void FixedUpdate() { if (onFixedUpdate != null) onFixedUpdate(); }
        void OnGUI() { if (onGUI != null) onGUI(); }
    }

    // Notes the broadcast it hears.
    public class CompleteListener : MonoBehaviour
    {
        public static List<string> heard = new List<string>();

        void Complete() { heard.Add(name); }
    }
}

namespace VornaEngine.Tests
{
    static class FlightModels
    {
        // The model's lines, each a row of float32 values (they cross as the
        // hex digits of their bits, so no number is formatted or parsed as
        // decimal text here).
        internal static float[][] Run(params string[] arguments)
        {
            string python = Environment.GetEnvironmentVariable("VORNA_GAME_MODEL_PYTHON");
            string script = Environment.GetEnvironmentVariable("VORNA_GAME_FLIGHT_MODEL");
            Assert.IsNotNull(python, "VORNA_GAME_MODEL_PYTHON");
            Assert.IsNotNull(script, "VORNA_GAME_FLIGHT_MODEL");
            var start = new ProcessStartInfo(python, "\"" + script + "\" " + string.Join(" ", arguments));
            start.UseShellExecute = false;
            start.RedirectStandardOutput = true;
            start.RedirectStandardError = true;
            var rows = new List<float[]>();
            using (Process model = Process.Start(start))
            {
                string output = model.StandardOutput.ReadToEnd();
                string errors = model.StandardError.ReadToEnd();
                model.WaitForExit();
                Assert.AreEqual(0, model.ExitCode, errors);
                foreach (string line in output.Split('\n'))
                {
                    if (line.Length == 0)
                        continue;
                    string[] words = line.Split(' ');
                    var row = new float[words.Length];
                    for (int i = 0; i < words.Length; ++i)
                        row[i] = BitConverter.ToSingle(BitConverter.GetBytes(Convert.ToUInt32(words[i], 16)), 0);
                    rows.Add(row);
                }
            }
            return rows.ToArray();
        }
    }

    static class FlightNumbers
    {
        // How far apart two rotations are, component by component (q and -q
        // are one rotation). Quaternion.Angle cannot tell rotations closer
        // than some 0.04 degrees apart: its cosine rounds to 1 a float short.
        internal static float Apart(Quaternion a, Quaternion b)
        {
            float sign = Quaternion.Dot(a, b) < 0f ? -1f : 1f;
            return Math.Max(Math.Max(Math.Abs(a.x - sign * b.x), Math.Abs(a.y - sign * b.y)),
                            Math.Max(Math.Abs(a.z - sign * b.z), Math.Abs(a.w - sign * b.w)));
        }

        // A float for the models' command line, by its bits.
        internal static string Bits(float value)
        {
            return "0x" + BitConverter.ToUInt32(BitConverter.GetBytes(value), 0).ToString("x8");
        }
    }

    static class GameConstants
    {
        // A fixed text of one of the game's assemblies (their GameTexts are
        // internal).
        internal static string Text(string assemblyName, string name)
        {
            foreach (Assembly assembly in AppDomain.CurrentDomain.GetAssemblies())
                if (assembly.GetName().Name == assemblyName)
                    return (string)assembly.GetType("GameTexts")
                        .GetField(name, BindingFlags.Static | BindingFlags.Public | BindingFlags.NonPublic)
                        .GetRawConstantValue();
            Assert.Fail("no assembly " + assemblyName);
            return null;
        }

        // Calls a script's own message method with its argument.
        internal static void CallWith(object script, string method, object argument)
        {
            script.GetType().GetMethod(method, BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic)
                .Invoke(script, new[] { argument });
        }

        // Calls a script's own message method, as the engine would.
        internal static void Call(object script, string method)
        {
            script.GetType().GetMethod(method, BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic)
                .Invoke(script, null);
        }
    }
}

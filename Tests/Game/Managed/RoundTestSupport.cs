// What the round game's fixtures share: a reference of the scripts' random
// generator written apart from the engine's, the numpy camera model, and a
// marker that notes every clone made of a test prefab.
using System;
using System.Collections.Generic;
using System.Diagnostics;
using System.IO;
using NUnit.Framework;
using VornaEngine;

namespace Game
{
    // Notes each object it wakes on: the spawner's clones, in order.
    public class SpawnMarker : MonoBehaviour
    {
        public static readonly List<SpawnMarker> woken = new List<SpawnMarker>();

        void Awake() { woken.Add(this); }
    }
}

namespace VornaEngine.Tests
{
    // The xorshift128 generator as described, seeded as Host.SeedRandom
    // seeds the engine's, with the engine's three range rules.
    sealed class ReferenceRandom
    {
        uint x, y, z, w;

        public ReferenceRandom(int seed)
        {
            x = (uint)seed;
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

        // min <= n < max; with the bounds reversed, max < n <= min; no draw
        // for an empty range.
        public int Range(int min, int max)
        {
            if (min == max)
                return min;
            if (min < max)
                return min + (int)(Next() % (uint)(max - min));
            return min - (int)(Next() % (uint)(min - max));
        }

        public float Range(float min, float max)
        {
            float r = (float)(Next() & 0x7FFFFFu) * 1.1920930e-07F;
            return min * r + max * (1.0F - r);
        }
    }

    static class RoundModels
    {
        // round_models.py sits beside the flight model.
        static string Script()
        {
            string flight = Environment.GetEnvironmentVariable("VORNA_GAME_FLIGHT_MODEL");
            Assert.IsNotNull(flight, "VORNA_GAME_FLIGHT_MODEL");
            return Path.Combine(Path.GetDirectoryName(flight), "round_models.py");
        }

        internal static float[] Run(string command, params float[] values)
        {
            string python = Environment.GetEnvironmentVariable("VORNA_GAME_MODEL_PYTHON");
            Assert.IsNotNull(python, "VORNA_GAME_MODEL_PYTHON");
            var arguments = new List<string> { "\"" + Script() + "\"", command };
            foreach (float value in values)
                arguments.Add(FlightNumbers.Bits(value));
            var start = new ProcessStartInfo(python, string.Join(" ", arguments.ToArray()));
            start.UseShellExecute = false;
            start.RedirectStandardOutput = true;
            start.RedirectStandardError = true;
            using (Process model = Process.Start(start))
            {
                string output = model.StandardOutput.ReadToEnd();
                string errors = model.StandardError.ReadToEnd();
                model.WaitForExit();
                Assert.AreEqual(0, model.ExitCode, errors);
                string[] words = output.Trim().Split(' ');
                var result = new float[words.Length];
                for (int i = 0; i < words.Length; ++i)
                    result[i] = BitConverter.ToSingle(BitConverter.GetBytes(Convert.ToUInt32(words[i], 16)), 0);
                return result;
            }
        }

        internal static float[] Elements(Matrix4x4 m)
        {
            var values = new float[16];
            for (int i = 0; i < 16; ++i)
                values[i] = m[i];
            return values;
        }
    }
}

// Game time, the scripts' random numbers and the player preferences.
using System;

namespace VornaEngine
{
    public sealed partial class Time {}

    public sealed partial class Random
    {
        // min inclusive, max exclusive (or the reverse when min > max).
        public static int Range(int min, int max) { return RandomRangeInt(min, max); }
    }

    public class PlayerPrefsException : Exception
    {
        public PlayerPrefsException(string error) : base(error) {}
    }

    public sealed partial class PlayerPrefs
    {
        public static void SetInt(string key, int value)
        {
            if (!TrySetInt(key, value))
                throw new PlayerPrefsException("Could not store preference value");
        }

        public static int GetInt(string key) { return GetInt(key, 0); }
    }
}

// Reading the generated tables: floats are stored as bit patterns, and the
// tests compare bit patterns, so that a single rounding step out of order
// shows.
using System;
using NUnit.Framework;

namespace VornaEngine.Tests
{
    static class TableBits
    {
        // Built from its bits: the compiler may fold a -0f literal to +0.
        internal static readonly float NegativeZero = BitConverter.Int32BitsToSingle(unchecked((int)0x80000000));

        internal static float F(object stored) { return BitConverter.Int32BitsToSingle(unchecked((int)(long)stored)); }
        internal static float F(long stored) { return BitConverter.Int32BitsToSingle(unchecked((int)stored)); }
        internal static int I(object stored) { return unchecked((int)(long)stored); }

        internal static Vector2 V2(long[] row, int at) { return new Vector2(F(row[at]), F(row[at + 1])); }
        internal static Vector3 V3(long[] row, int at) { return new Vector3(F(row[at]), F(row[at + 1]), F(row[at + 2])); }
        internal static Vector4 V4(long[] row, int at) { return new Vector4(F(row[at]), F(row[at + 1]), F(row[at + 2]), F(row[at + 3])); }
        internal static Quaternion Q(long[] row, int at) { return new Quaternion(F(row[at]), F(row[at + 1]), F(row[at + 2]), F(row[at + 3])); }

        internal static Matrix4x4 M(long[] row, int at)
        {
            Matrix4x4 m = new Matrix4x4();
            for (int i = 0; i < 16; ++i)
                m[i] = F(row[at + i]);
            return m;
        }

        static string Describe(float value) { return value.ToString("R") + " (0x" + BitConverter.SingleToInt32Bits(value).ToString("X8") + ")"; }

        // Exact, except that any NaN matches a NaN: the hardware's default
        // NaN and numpy's differ in the sign bit.
        internal static void AreSame(long expected, float actual, string what)
        {
            float wanted = F(expected);
            if (float.IsNaN(wanted))
            {
                if (!float.IsNaN(actual))
                    Assert.Fail(what + ": expected NaN, got " + Describe(actual));
                return;
            }
            if (unchecked((int)expected) != BitConverter.SingleToInt32Bits(actual))
                Assert.Fail(what + ": expected " + Describe(wanted) + ", got " + Describe(actual));
        }

        // Where a transcendental function of the class library is involved:
        // at most one unit in the last place apart.
        internal static void Within1Ulp(long expected, float actual, string what)
        {
            float wanted = F(expected);
            if (float.IsNaN(wanted))
            {
                if (!float.IsNaN(actual))
                    Assert.Fail(what + ": expected NaN, got " + Describe(actual));
                return;
            }
            if (Math.Abs((long)Ordered(wanted) - Ordered(actual)) > 1)
                Assert.Fail(what + ": expected " + Describe(wanted) + " within 1 ulp, got " + Describe(actual));
        }

        static int Ordered(float value)
        {
            int b = BitConverter.SingleToInt32Bits(value);
            return b < 0 ? int.MinValue - b : b;
        }

        internal static void AreSame(long[] row, int at, Vector2 actual, string what)
        {
            AreSame(row[at], actual.x, what + ".x");
            AreSame(row[at + 1], actual.y, what + ".y");
        }

        internal static void AreSame(long[] row, int at, Vector3 actual, string what)
        {
            AreSame(row[at], actual.x, what + ".x");
            AreSame(row[at + 1], actual.y, what + ".y");
            AreSame(row[at + 2], actual.z, what + ".z");
        }

        internal static void AreSame(long[] row, int at, Vector4 actual, string what)
        {
            AreSame(row[at], actual.x, what + ".x");
            AreSame(row[at + 1], actual.y, what + ".y");
            AreSame(row[at + 2], actual.z, what + ".z");
            AreSame(row[at + 3], actual.w, what + ".w");
        }

        internal static void AreSame(long[] row, int at, Quaternion actual, string what)
        {
            AreSame(row[at], actual.x, what + ".x");
            AreSame(row[at + 1], actual.y, what + ".y");
            AreSame(row[at + 2], actual.z, what + ".z");
            AreSame(row[at + 3], actual.w, what + ".w");
        }

        internal static string Row(int index) { return "row " + index; }
    }
}

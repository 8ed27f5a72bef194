// Mathf over one generated table of calls, with the arguments taken from
// the table rather than from literals.
using System;
using NUnit.Framework;
using T = VornaEngine.Tests.TableBits;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class MathfTests
    {
        // The arguments come from the table, never from literals: the
        // compiler may fold a call on constants differently (Math.Round of a
        // literal half goes away from zero).
        static object Call(string name, float a, float b, float c)
        {
            switch (name)
            {
                case "Clamp01": return Mathf.Clamp01(a);
                case "Lerp": return Mathf.Lerp(a, b, c);
                case "LerpAngle": return Mathf.LerpAngle(a, b, c);
                case "DeltaAngle": return Mathf.DeltaAngle(a, b);
                case "Repeat": return Mathf.Repeat(a, b);
                case "PingPong": return Mathf.PingPong(a, b);
                case "MoveTowards": return Mathf.MoveTowards(a, b, c);
                case "Sign": return Mathf.Sign(a);
                case "Min": return Mathf.Min(a, b);
                case "Max": return Mathf.Max(a, b);
                case "Clamp": return Mathf.Clamp(a, b, c);
                case "Round": return Mathf.Round(a);
                case "RoundToInt": return Mathf.RoundToInt(a);
                case "FloorToInt": return Mathf.FloorToInt(a);
                case "Floor": return Mathf.Floor(a);
                case "Abs": return Mathf.Abs(a);
                case "Sqrt": return Mathf.Sqrt(a);
                case "Acos": return Mathf.Acos(a);
                default: throw new ArgumentException(name);
            }
        }

        [Test]
        public void EveryCallMatchesTheTable()
        {
            object[][] table = ValueTypeTables.Mathf;
            for (int i = 0; i < table.Length; ++i)
            {
                object[] r = table[i];
                string name = (string)r[0];
                float a = T.F(r[1]), b = T.F(r[2]), c = T.F(r[3]);
                string at = T.Row(i) + " " + name + "(" + a.ToString("R") + ", " + b.ToString("R") + ", " + c.ToString("R") + ")";
                object result = Call(name, a, b, c);
                if (result is int)
                    Assert.AreEqual(T.I(r[4]), (int)result, at);
                else if (name == "Sqrt" || name == "Acos")
                    T.Within1Ulp((long)r[4], (float)result, at);
                else
                    T.AreSame((long)r[4], (float)result, at);
            }
        }

        [Test]
        public void IntegerOverloads()
        {
            Assert.AreEqual(2, Mathf.Min(2, 7));
            Assert.AreEqual(7, Mathf.Max(2, 7));
            Assert.AreEqual(0, Mathf.Clamp(-4, 0, 10));
            Assert.AreEqual(10, Mathf.Clamp(40, 0, 10));
            Assert.AreEqual(10, Mathf.Clamp(5, 10, 0));   // min is tested first
            Assert.AreEqual(0, Mathf.Clamp(12, 10, 0));
        }

        // Scripts write halves as literals: the runtime folds Math.Round of a
        // constant away from zero, which must not reach Mathf's rounding.
        [Test]
        public void RoundingOfLiteralHalvesGoesToTheEvenNeighbour()
        {
            Assert.AreEqual(2f, Mathf.Round(2.5f));
            Assert.AreEqual(-2f, Mathf.Round(-2.5f));
            Assert.AreEqual(4f, Mathf.Round(3.5f));
            Assert.AreEqual(-2, Mathf.RoundToInt(-2.5f));
            Assert.AreEqual(0, Mathf.RoundToInt(0.5f));
        }

        // Seed times whose first word has the low 23 bits all clear, which
        // weighs only max, or all set, which weighs only min.
        [TestCase(3351175, 7f)]
        [TestCase(7597963, -3f)]
        public void RandomRangeCanReturnEitherEndOfTheFloatRange(int seedTime, float expected)
        {
            VornaTests.Host.SeedRandom(seedTime);
            Assert.AreEqual(expected, Random.Range(-3f, 7f));
        }

        [Test]
        public void WrappersOfTheClassLibraryNarrowItsDoubleResult()
        {
            float[] inputs = { 0.3f, -1.7f, 2.5f, 100f };
            foreach (float f in inputs)
            {
                Assert.AreEqual((float)Math.Sin(f), Mathf.Sin(f));
                Assert.AreEqual((float)Math.Cos(f), Mathf.Cos(f));
                Assert.AreEqual((float)Math.Exp(f), Mathf.Exp(f));
                Assert.AreEqual((float)Math.Pow(f, 1.5), Mathf.Pow(f, 1.5f));
                Assert.AreEqual((float)Math.Atan2(f, 0.5), Mathf.Atan2(f, 0.5f));
            }
            Assert.AreEqual((float)Math.Asin(0.5), Mathf.Asin(0.5f));
        }
    }
}

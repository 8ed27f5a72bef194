// Vector2 against the generated tables; its != is the negation of ==.
using System;
using NUnit.Framework;
using T = VornaEngine.Tests.TableBits;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class Vector2Tests
    {
        [Test]
        public void NormalizeMagnitudeAndHashMatchTheTable()
        {
            long[][] table = ValueTypeTables.Vector2Unary;
            for (int i = 0; i < table.Length; ++i)
            {
                long[] r = table[i];
                Vector2 v = T.V2(r, 0);
                string at = T.Row(i) + " " + v;
                T.AreSame(r, 2, v.normalized, at + " normalized");
                Vector2 inPlace = v;
                inPlace.Normalize();
                T.AreSame(r, 2, inPlace, at + " Normalize()");
                T.AreSame(r, 0, v, at + " normalized leaves the vector");
                T.AreSame(r[4], v.magnitude, at + " magnitude");
                T.AreSame(r[5], v.sqrMagnitude, at + " sqrMagnitude");
                T.AreSame(r[5], Vector2.SqrMagnitude(v), at + " SqrMagnitude");
                Assert.AreEqual((int)r[6], v.GetHashCode(), at + " hash");
            }
        }

        [Test]
        public void BinaryOperationsMatchTheTableAndNotEqualIsTheNegation()
        {
            long[][] table = ValueTypeTables.Vector2Binary;
            for (int i = 0; i < table.Length; ++i)
            {
                long[] r = table[i];
                Vector2 a = T.V2(r, 0), b = T.V2(r, 2);
                string at = T.Row(i) + " " + a + " " + b;
                T.AreSame(r[4], Vector2.Dot(a, b), at + " Dot");
                T.AreSame(r[5], Vector2.Distance(a, b), at + " Distance");
                Assert.AreEqual(r[6] != 0, a == b, at + " ==");
                Assert.AreEqual(r[6] == 0, a != b, at + " !=");
            }
            Vector2 nan = new Vector2(float.NaN, 0f);
            Assert.IsFalse(Vector2.zero == nan);
            Assert.IsTrue(Vector2.zero != nan);
        }

        [Test]
        public void ZeroStaysZeroAndConvertsToVector3()
        {
            Vector2 v = Vector2.zero;
            v.Normalize();
            Assert.IsTrue(v.Equals(new Vector2(0f, 0f)));
            Vector3 widened = new Vector2(3f, 4f);
            Assert.IsTrue(widened.Equals(new Vector3(3f, 4f, 0f)));
            Assert.IsTrue((-new Vector2(1f, -2f)).Equals(new Vector2(-1f, 2f)));
            Assert.IsTrue((new Vector2(1f, 2f) + Vector2.one - new Vector2(0.5f, 0.5f)).Equals(new Vector2(1.5f, 2.5f)));
            Assert.IsTrue((new Vector2(1f, 2f) / 2f).Equals(new Vector2(0.5f, 1f)));
            Assert.IsFalse(Vector2.one.Equals(new Vector3(1f, 1f, 0f)));
        }
    }
}

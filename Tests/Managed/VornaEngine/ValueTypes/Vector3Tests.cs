// Vector3 against the generated tables, and the edge cases of its
// tolerances, indexer, hash and equality.
using System;
using NUnit.Framework;
using T = VornaEngine.Tests.TableBits;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class Vector3Tests
    {
        [Test]
        public void NormalizeMagnitudeAndHashMatchTheTable()
        {
            long[][] table = ValueTypeTables.Vector3Unary;
            for (int i = 0; i < table.Length; ++i)
            {
                long[] r = table[i];
                Vector3 v = T.V3(r, 0);
                string at = T.Row(i) + " " + v;
                T.AreSame(r, 3, Vector3.Normalize(v), at + " Normalize(v)");
                T.AreSame(r, 3, v.normalized, at + " normalized");
                Vector3 inPlace = v;
                inPlace.Normalize();
                T.AreSame(r, 3, inPlace, at + " Normalize()");
                T.AreSame(r[6], v.magnitude, at + " magnitude");
                T.AreSame(r[6], Vector3.Magnitude(v), at + " Magnitude");
                T.AreSame(r[7], v.sqrMagnitude, at + " sqrMagnitude");
                T.AreSame(r[7], Vector3.SqrMagnitude(v), at + " SqrMagnitude");
                Assert.AreEqual((int)r[8], v.GetHashCode(), at + " hash");
            }
        }

        [Test]
        public void NormalizeCutsOffAtAndBelowALengthOf1e5()
        {
            Assert.AreEqual(Vector3.zero, Vector3.Normalize(new Vector3(1e-6f, 0f, 0f)));
            Assert.IsTrue(Vector3.Normalize(new Vector3(2e-5f, 0f, 0f)).Equals(new Vector3(1f, 0f, 0f)));
            // Row 2 of the table has a computed magnitude of exactly 1e-5.
            Vector3 exact = T.V3(ValueTypeTables.Vector3Unary[2], 0);
            Assert.AreEqual(1e-5f, exact.magnitude);
            Assert.IsTrue(exact.normalized.Equals(Vector3.zero));
            Assert.IsTrue(new Vector3(float.NaN, 1f, 0f).normalized.Equals(Vector3.zero));
        }

        [Test]
        public void BinaryOperationsMatchTheTable()
        {
            long[][] table = ValueTypeTables.Vector3Binary;
            for (int i = 0; i < table.Length; ++i)
            {
                long[] r = table[i];
                Vector3 a = T.V3(r, 0), b = T.V3(r, 3);
                float t = T.F(r[6]);
                string at = T.Row(i) + " " + a + " " + b;
                T.AreSame(r[7], Vector3.Dot(a, b), at + " Dot");
                T.AreSame(r, 8, Vector3.Cross(a, b), at + " Cross");
                T.AreSame(r, 11, Vector3.Project(a, b), at + " Project");
                T.Within1Ulp(r[14], Vector3.Angle(a, b), at + " Angle");
                T.AreSame(r, 15, Vector3.Lerp(a, b, t), at + " Lerp");
                T.AreSame(r[18], Vector3.Distance(a, b), at + " Distance");
                Assert.AreEqual(r[19] != 0, a == b, at + " ==");
                Assert.AreEqual(r[20] != 0, a != b, at + " !=");
            }
        }

        [Test]
        public void EqualityOperatorsUseTheSquaredDistanceAndFailBothWaysOnNaN()
        {
            Vector3 origin = Vector3.zero;
            Assert.IsTrue(origin == new Vector3(3e-6f, 0f, 0f));
            Assert.IsFalse(origin != new Vector3(3e-6f, 0f, 0f));
            // (1e-5)^2 rounds to the threshold itself, which is not below it.
            Assert.IsFalse(origin == new Vector3(1e-5f, 0f, 0f));
            Assert.IsTrue(origin != new Vector3(1e-5f, 0f, 0f));
            Vector3 nan = new Vector3(float.NaN, 0f, 0f);
            Assert.IsFalse(origin == nan);
            Assert.IsFalse(origin != nan);
        }

        [Test]
        public void ProjectAndAngleEdgeCases()
        {
            Assert.IsTrue(Vector3.Project(new Vector3(1f, 2f, 3f), Vector3.zero).Equals(Vector3.zero));
            Assert.IsTrue(Vector3.Project(new Vector3(1f, 2f, 3f), new Vector3(0f, 2f, 0f)).Equals(new Vector3(0f, 2f, 0f)));
            Assert.AreEqual(0f, Vector3.Angle(Vector3.right, Vector3.right));
            Assert.AreEqual((float)Math.Acos(0.0) * 57.29578f, Vector3.Angle(Vector3.right, Vector3.zero));
            Assert.AreEqual(90f, Vector3.Angle(Vector3.right, Vector3.zero), 1e-5f);
        }

        [Test]
        public void IndexerReachesXYZAndRefusesEveryOtherIndex()
        {
            Vector3 v = new Vector3(1f, 2f, 3f);
            Assert.AreEqual(1f, v[0]);
            Assert.AreEqual(2f, v[1]);
            Assert.AreEqual(3f, v[2]);
            v[1] = 7f;
            Assert.AreEqual(7f, v.y);
            foreach (int index in new[] { 3, -1, int.MinValue, 100 })
            {
                int i = index;
                Assert.Throws<IndexOutOfRangeException>(delegate { float unused = v[i]; }, "get " + i);
                Assert.Throws<IndexOutOfRangeException>(delegate { v[i] = 0f; }, "set " + i);
            }
        }

        [Test]
        public void SignedZerosHashApartButAreEqualsAndNaNEqualsNaN()
        {
            Vector3 plus = new Vector3(0f, 0f, 0f), minus = new Vector3(T.NegativeZero, 0f, 0f);
            Assert.AreNotEqual(plus.GetHashCode(), minus.GetHashCode());
            Assert.IsTrue(plus.Equals(minus));
            Vector3 nan = new Vector3(float.NaN, 1f, 2f), sameNaN = nan;
            Assert.IsTrue(nan.Equals(sameNaN));
            Assert.IsFalse(nan == sameNaN);
            Assert.IsFalse(plus.Equals(new Vector4(0f, 0f, 0f, 0f)));
            Assert.IsFalse(plus.Equals(null));
        }

        [Test]
        public void LerpClampsT()
        {
            Vector3 a = new Vector3(1f, 2f, 3f), b = new Vector3(5f, -2f, 9f);
            Assert.IsTrue(Vector3.Lerp(a, b, 1.5f).Equals(b));
            Assert.IsTrue(Vector3.Lerp(a, b, -3f).Equals(a));
        }

        [Test]
        public void ConstantsAndTheTwoArgumentConstructor()
        {
            Assert.IsTrue(new Vector3(4f, 5f).Equals(new Vector3(4f, 5f, 0f)));
            Vector3[] constants = { Vector3.zero, Vector3.one, Vector3.forward, Vector3.back, Vector3.up, Vector3.down, Vector3.right };
            Vector3[] expected = { new Vector3(0f, 0f, 0f), new Vector3(1f, 1f, 1f), new Vector3(0f, 0f, 1f), new Vector3(0f, 0f, -1f),
                                   new Vector3(0f, 1f, 0f), new Vector3(0f, -1f, 0f), new Vector3(1f, 0f, 0f) };
            for (int i = 0; i < constants.Length; ++i)
                Assert.IsTrue(constants[i].Equals(expected[i]), "constant " + i);
            Assert.IsTrue((2f * new Vector3(1f, 2f, 3f)).Equals(new Vector3(1f, 2f, 3f) * 2f));
            Assert.IsTrue((new Vector3(1f, 0f, 0f) / 0f).Equals(new Vector3(float.PositiveInfinity, float.NaN, float.NaN)));
            Assert.IsTrue(Vector3.Scale(new Vector3(1f, 2f, 3f), new Vector3(4f, 5f, 6f)).Equals(new Vector3(4f, 10f, 18f)));
        }
    }
}

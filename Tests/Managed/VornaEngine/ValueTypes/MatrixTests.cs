// Matrix4x4: storage order, products and point transforms against the
// generated tables; TRS and the inverse go through the engine.
using System;
using NUnit.Framework;
using T = VornaEngine.Tests.TableBits;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class MatrixTests
    {
        [Test]
        public void ProductsPointsVectorsAndHashMatchTheTable()
        {
            long[][] table = ValueTypeTables.Matrix;
            for (int i = 0; i < table.Length; ++i)
            {
                long[] r = table[i];
                Matrix4x4 m = T.M(r, 0), n = T.M(r, 16);
                string at = T.Row(i);
                Matrix4x4 product = m * n;
                for (int k = 0; k < 16; ++k)
                    T.AreSame(r[32 + k], product[k], at + " (m * n)[" + k + "]");
                T.AreSame(r, 52, m * T.V4(r, 48), at + " m * v");
                Vector3 p = T.V3(r, 56);
                T.AreSame(r, 59, m.MultiplyPoint(p), at + " MultiplyPoint");
                T.AreSame(r, 62, m.MultiplyPoint3x4(p), at + " MultiplyPoint3x4");
                T.AreSame(r, 65, m.MultiplyVector(p), at + " MultiplyVector");
                Assert.AreEqual((int)r[68], m.GetHashCode(), at + " hash");
            }
        }

        [Test]
        public void AZeroDenominatorGivesInfinitiesOrNaNWithoutRaising()
        {
            // Row 1 of the table has a bottom row of zeros.
            Matrix4x4 m = T.M(ValueTypeTables.Matrix[1], 0);
            Vector3 p = m.MultiplyPoint(new Vector3(1f, 2f, 3f));
            Assert.IsTrue(float.IsNaN(p.x) || float.IsInfinity(p.x));
            Assert.IsTrue(float.IsNaN(p.y) || float.IsInfinity(p.y));
            Vector3 origin = Matrix4x4.zero.MultiplyPoint(Vector3.zero);
            Assert.IsTrue(float.IsNaN(origin.x) && float.IsNaN(origin.y) && float.IsNaN(origin.z));
        }

        [Test]
        public void FlatIndexIsRowPlusFourTimesColumn()
        {
            Matrix4x4 m = new Matrix4x4();
            for (int i = 0; i < 16; ++i)
                m[i] = i + 1;
            Assert.AreEqual(1f, m.m00);
            Assert.AreEqual(2f, m.m10);
            Assert.AreEqual(5f, m.m01);
            Assert.AreEqual(13f, m.m03);
            Assert.AreEqual(16f, m.m33);
            Assert.AreEqual(m.m21, m[2, 1]);
            m[3, 2] = -7f;
            Assert.AreEqual(-7f, m.m32);
            Assert.IsTrue(m.GetColumn(1).Equals(new Vector4(5f, 6f, 7f, 8f)));
            Assert.Throws<IndexOutOfRangeException>(delegate { float unused = m[16]; });
            Assert.Throws<IndexOutOfRangeException>(delegate { m[-1] = 1f; });
            Assert.Throws<IndexOutOfRangeException>(delegate { float unused = m[0, 4]; });
        }

        [Test]
        public void IdentityZeroEqualsAndSignedZeroHash()
        {
            Matrix4x4 identity = Matrix4x4.identity;
            for (int i = 0; i < 16; ++i)
                Assert.AreEqual(i % 5 == 0 ? 1f : 0f, identity[i], "identity[" + i + "]");
            for (int i = 0; i < 16; ++i)
                Assert.AreEqual(0f, Matrix4x4.zero[i]);
            Matrix4x4 minus = Matrix4x4.zero;
            minus.m00 = T.NegativeZero;
            Assert.IsTrue(minus.Equals(Matrix4x4.zero));
            Assert.AreNotEqual(Matrix4x4.zero.GetHashCode(), minus.GetHashCode());
            // In m10 the sign bit is shifted out of the column's hash.
            Matrix4x4 shiftedOut = Matrix4x4.zero;
            shiftedOut.m10 = T.NegativeZero;
            Assert.IsTrue(shiftedOut.Equals(Matrix4x4.zero));
            Assert.AreEqual(Matrix4x4.zero.GetHashCode(), shiftedOut.GetHashCode());
            Assert.IsFalse(identity.Equals(new Vector4(1f, 0f, 0f, 0f)));
            Matrix4x4 other = identity;
            other.m23 = 2f;
            Assert.IsFalse(other.Equals(identity));
        }

        // TRS and the inverse are the engine's.
        [Test]
        public void TRSPutsThePositionInColumnThree()
        {
            Vector3 p = new Vector3(3f, -4f, 5.5f);
            Matrix4x4 m = Matrix4x4.TRS(p, Quaternion.identity, Vector3.one);
            Assert.AreEqual(p.x, m[12]);
            Assert.AreEqual(p.y, m[13]);
            Assert.AreEqual(p.z, m[14]);
            Assert.IsTrue((m * new Vector4(0f, 0f, 0f, 1f)).Equals(new Vector4(p.x, p.y, p.z, 1f)));
            Matrix4x4 scaled = Matrix4x4.TRS(Vector3.zero, Quaternion.identity, new Vector3(2f, 3f, 4f));
            Assert.AreEqual(2f, scaled.m00);
            Assert.AreEqual(3f, scaled.m11);
            Assert.AreEqual(4f, scaled.m22);
        }

        [Test]
        public void InverseOfZeroIsZeroAndOfIdentityIsIdentity()
        {
            Assert.IsTrue(Matrix4x4.zero.inverse.Equals(Matrix4x4.zero));
            Assert.IsTrue(Matrix4x4.Inverse(Matrix4x4.identity).Equals(Matrix4x4.identity));
            Matrix4x4 m = Matrix4x4.TRS(new Vector3(1f, 2f, 3f), Quaternion.identity, new Vector3(2f, 2f, 2f));
            Vector3 back = m.inverse.MultiplyPoint(m.MultiplyPoint(new Vector3(0.5f, -1f, 4f)));
            Assert.AreEqual(0.5f, back.x, 1e-5f);
            Assert.AreEqual(-1f, back.y, 1e-5f);
            Assert.AreEqual(4f, back.z, 1e-5f);
        }
    
    }
}

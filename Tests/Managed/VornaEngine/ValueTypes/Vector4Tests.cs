// Vector4: dot product and hash against the generated table, the indexer
// and the conversion from Vector3.
using System;
using NUnit.Framework;
using T = VornaEngine.Tests.TableBits;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class Vector4Tests
    {
        [Test]
        public void DotAndHashMatchTheTable()
        {
            long[][] table = ValueTypeTables.Vector4;
            for (int i = 0; i < table.Length; ++i)
            {
                long[] r = table[i];
                Vector4 v = T.V4(r, 0), other = T.V4(r, 4);
                T.AreSame(r[8], Vector4.Dot(v, other), T.Row(i) + " Dot");
                Assert.AreEqual((int)r[9], v.GetHashCode(), T.Row(i) + " hash");
            }
        }

        [Test]
        public void IndexerReadsWAtThreeAndRefusesFour()
        {
            Vector4 v = new Vector4(1f, 2f, 3f, 4f);
            Assert.AreEqual(4f, v[3]);
            Assert.AreEqual(1f, v[0]);
            Assert.Throws<IndexOutOfRangeException>(delegate { float unused = v[4]; });
            Assert.Throws<IndexOutOfRangeException>(delegate { float unused = v[-1]; });
        }

        [Test]
        public void ConversionFromVector3AndScaling()
        {
            Vector4 v = new Vector3(1f, 2f, 3f);
            Assert.IsTrue(v.Equals(new Vector4(1f, 2f, 3f, 0f)));
            Assert.IsTrue((v * 2f).Equals(new Vector4(2f, 4f, 6f, 0f)));
            Assert.IsTrue(Vector4.zero.Equals(new Vector4(0f, 0f, 0f, 0f)));
        }
    }
}

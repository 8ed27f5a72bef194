// Color and Color32: the byte conversion and the hash against the generated
// table, the named colours, equality.
using System;
using NUnit.Framework;
using T = VornaEngine.Tests.TableBits;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class ColorTests
    {
        [Test]
        public void ByteConversionAndHashMatchTheTable()
        {
            long[][] table = ValueTypeTables.Color;
            for (int i = 0; i < table.Length; ++i)
            {
                long[] r = table[i];
                Color c = new Color(T.F(r[0]), T.F(r[1]), T.F(r[2]), T.F(r[3]));
                Color32 bytes = c;
                string at = T.Row(i) + " " + c;
                Assert.AreEqual(r[4], (long)bytes.r, at + " r");
                Assert.AreEqual(r[5], (long)bytes.g, at + " g");
                Assert.AreEqual(r[6], (long)bytes.b, at + " b");
                Assert.AreEqual(r[7], (long)bytes.a, at + " a");
                Assert.AreEqual((int)r[8], c.GetHashCode(), at + " hash");
                Assert.AreEqual(((Vector4)c).GetHashCode(), c.GetHashCode(), at + " hash as a Vector4");
            }
        }

        [Test]
        public void NamedColoursAndTheThreeChannelConstructor()
        {
            Assert.IsTrue(Color.yellow.Equals(new Color(1f, 0.92156863f, 0.015686275f, 1f)));
            Assert.AreEqual(235f / 255f, Color.yellow.g);
            Assert.AreEqual(4f / 255f, Color.yellow.b);
            Assert.IsTrue(Color.red.Equals(new Color(1f, 0f, 0f)));
            Assert.IsTrue(Color.green.Equals(new Color(0f, 1f, 0f, 1f)));
            Assert.IsTrue(Color.white.Equals(new Color(1f, 1f, 1f, 1f)));
            Assert.IsTrue(Color.black.Equals(new Color(0f, 0f, 0f, 1f)));
            Assert.IsTrue(Color.gray.Equals(new Color(0.5f, 0.5f, 0.5f, 1f)));
            Color32 half = new Color(0.5f, 1.2f, -1f, 1f);
            Assert.AreEqual(new Color32(127, 255, 0, 255), half);
        }

        [Test]
        public void ASignedZeroRedIsEqualsButHashesApart()
        {
            Color plus = new Color(0f, 0.5f, 0.5f, 1f), minus = new Color(T.NegativeZero, 0.5f, 0.5f, 1f);
            Assert.IsTrue(plus.Equals(minus));
            Assert.AreNotEqual(plus.GetHashCode(), minus.GetHashCode());
            Color nan = new Color(float.NaN, 0f, 0f, 1f), sameNaN = nan;
            Assert.IsTrue(nan.Equals(sameNaN));
            Assert.IsFalse(plus.Equals((Vector4)plus));
        }
    }
}

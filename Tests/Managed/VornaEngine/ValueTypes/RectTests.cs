// Rect: Contains and the hash against the generated tables, the half-open
// edges and inverted rectangles.
using System;
using NUnit.Framework;
using T = VornaEngine.Tests.TableBits;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class RectTests
    {
        [Test]
        public void ContainsAndHashMatchTheTable()
        {
            long[][] table = ValueTypeTables.RectContains;
            for (int i = 0; i < table.Length; ++i)
            {
                long[] r = table[i];
                Rect rect = new Rect(T.F(r[0]), T.F(r[1]), T.F(r[2]), T.F(r[3]));
                Vector2 p = T.V2(r, 4);
                string at = T.Row(i) + " " + rect + " " + p;
                Assert.AreEqual(r[6] != 0, rect.Contains(p), at);
                Assert.AreEqual(r[6] != 0, rect.Contains(new Vector3(p.x, p.y, float.NaN)), at + " as a Vector3");
            }
            foreach (long[] r in ValueTypeTables.RectHash)
            {
                Rect rect = new Rect(T.F(r[0]), T.F(r[1]), T.F(r[2]), T.F(r[3]));
                Assert.AreEqual((int)r[4], rect.GetHashCode(), rect.ToString());
            }
        }

        [Test]
        public void EdgesAreHalfOpenAndAnInvertedRectContainsNothing()
        {
            Rect r = new Rect(0f, 0f, 10f, 10f);
            Assert.IsTrue(r.Contains(new Vector2(0f, 0f)));
            Assert.IsTrue(r.Contains(new Vector2(9.99f, 5f)));
            Assert.IsFalse(r.Contains(new Vector2(10f, 5f)));
            Assert.IsFalse(r.Contains(new Vector2(5f, 10f)));
            Assert.IsFalse(r.Contains(new Vector2(float.NaN, 5f)));
            Rect inverted = Rect.MinMaxRect(2f, 3f, 1f, 1f);
            Assert.AreEqual(-1f, inverted.width);
            Assert.AreEqual(-2f, inverted.height);
            foreach (Vector2 p in new[] { new Vector2(1.5f, 2f), new Vector2(2f, 3f), new Vector2(1f, 1f), new Vector2(0f, 0f) })
                Assert.IsFalse(inverted.Contains(p), p.ToString());
        }

        [Test]
        public void AccessorsAndEquality()
        {
            Rect r = new Rect(1f, 2f, 3f, 4f);
            Assert.AreEqual(1f, r.xMin);
            Assert.AreEqual(2f, r.yMin);
            Assert.AreEqual(4f, r.xMax);
            Assert.AreEqual(6f, r.yMax);
            r.Set(5f, 6f, 7f, 8f);
            Assert.IsTrue(r.Equals(new Rect(5f, 6f, 7f, 8f)));
            Assert.IsFalse(r.Equals(new Rect(5f, 6f, 8f, 7f)));
            Assert.IsFalse(r.Equals(new Vector4(5f, 6f, 7f, 8f)));
            // x and width, y and height are shifted differently in the hash.
            Assert.AreNotEqual(new Rect(1f, 2f, 3f, 4f).GetHashCode(), new Rect(3f, 2f, 1f, 4f).GetHashCode());
        }
    }
}

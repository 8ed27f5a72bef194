// Bounds, rays, curve keys, layer masks and bone weights.
using System;
using NUnit.Framework;
using T = VornaEngine.Tests.TableBits;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class SmallTypeTests
    {
        [Test]
        public void BoundsSizeMaxHashAndEquals()
        {
            Bounds b = new Bounds();
            b.center = new Vector3(1f, 1f, 1f);
            b.extents = new Vector3(1f, 2f, 3f);
            Assert.IsTrue(b.size.Equals(new Vector3(2f, 4f, 6f)));
            Assert.IsTrue(b.max.Equals(new Vector3(2f, 3f, 4f)));
            Assert.AreEqual(b.center.GetHashCode() ^ (b.extents.GetHashCode() << 2), b.GetHashCode());
            Bounds same = b;
            Assert.IsTrue(b.Equals(same));
            same.extents = new Vector3(1f, 2f, 3.0000002f);
            Assert.IsFalse(b.Equals(same));
            Assert.IsFalse(b.Equals(b.center));
        }

        [Test]
        public void RayStoresANormalizedDirection()
        {
            Ray ray = new Ray(Vector3.zero, new Vector3(0f, 0f, 5f));
            Assert.IsTrue(ray.direction.Equals(new Vector3(0f, 0f, 1f)));
            Assert.IsTrue(ray.GetPoint(2f).Equals(new Vector3(0f, 0f, 2f)));
            Ray tiny = new Ray(new Vector3(1f, 2f, 3f), new Vector3(1e-5f, 0f, 0f));
            Assert.IsTrue(tiny.direction.Equals(Vector3.zero));
            Assert.IsTrue(tiny.origin.Equals(new Vector3(1f, 2f, 3f)));
            Assert.IsTrue(tiny.GetPoint(100f).Equals(tiny.origin));
        }

        [Test]
        public void KeyframeSlopesDefaultToZero()
        {
            Keyframe key = new Keyframe(1f, 2f);
            Assert.AreEqual(1f, key.time);
            Assert.AreEqual(2f, key.value);
            Assert.AreEqual(0f, key.inSlope);
            Assert.AreEqual(0f, key.outSlope);
            Keyframe sloped = new Keyframe(1f, 2f, -3f, 4f);
            Assert.AreEqual(-3f, sloped.inSlope);
            Assert.AreEqual(4f, sloped.outSlope);
        }

        [Test]
        public void LayerMaskConvertsBothWays()
        {
            LayerMask mask = -5;
            Assert.AreEqual(-5, mask.value);
            int back = mask;
            Assert.AreEqual(-5, back);
            LayerMask high = int.MinValue;
            Assert.AreEqual(int.MinValue, (int)high);
        }

        // The layer names are the engine's tags-and-layers settings.
        [Test]
        public void NameToLayerFindsABuiltInLayerAndAnswersMinusOneForAnUnknownName()
        {
            Assert.AreEqual(4, LayerMask.NameToLayer("Water"));
            Assert.AreEqual(0, LayerMask.NameToLayer("Default"));
            Assert.AreEqual(-1, LayerMask.NameToLayer("No Such Layer"));
        }

        [Test]
        public void BoneWeightHashMatchesTheTableAndEqualsComparesIndicesAndWeights()
        {
            foreach (long[] r in ValueTypeTables.BoneWeightHash)
            {
                BoneWeight w = new BoneWeight();
                w.weight0 = T.F(r[0]);
                w.weight1 = T.F(r[1]);
                w.weight2 = T.F(r[2]);
                w.weight3 = T.F(r[3]);
                w.boneIndex0 = (int)r[4];
                w.boneIndex1 = (int)r[5];
                w.boneIndex2 = (int)r[6];
                w.boneIndex3 = (int)r[7];
                Assert.AreEqual((int)r[8], w.GetHashCode());
                BoneWeight same = w;
                Assert.IsTrue(w.Equals(same));
                BoneWeight otherIndex = w;
                otherIndex.boneIndex3 += 1;
                Assert.IsFalse(w.Equals(otherIndex));
                BoneWeight otherWeight = w;
                otherWeight.weight2 += 0.5f;
                Assert.IsFalse(w.Equals(otherWeight));
            }
            BoneWeight zero = new BoneWeight(), signed = new BoneWeight();
            signed.weight0 = T.NegativeZero;
            Assert.IsTrue(zero.Equals(signed));
            Assert.IsFalse(zero.Equals(new Vector4()));
        }
    }
}

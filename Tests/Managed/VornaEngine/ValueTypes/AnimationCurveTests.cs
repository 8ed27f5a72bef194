// Animation curves over their native keys: construction, the keys' copy
// out and in, and refused arguments.
using System;
using NUnit.Framework;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class AnimationCurveTests
    {
        static string Text(Keyframe[] keys)
        {
            var parts = new string[keys.Length];
            for (int i = 0; i < keys.Length; ++i)
                parts[i] = keys[i].time + "/" + keys[i].value + "/" + keys[i].inSlope + "/" + keys[i].outSlope;
            return string.Join(" ", parts);
        }

        [Test]
        public void KeysComeBackInTimeOrderWithTheirTangents()
        {
            // Given out of order, two of them at one time: sorted by time, the
            // two equal ones in the order given.
            var given = new[] {
                new Keyframe(3f, 30f, 0.5f, -0.5f), new Keyframe(-1f, 10f), new Keyframe(2f, 20f, 1f, 2f),
                new Keyframe(2f, 21f, 3f, 4f) };
            var curve = new AnimationCurve(given);
            Assert.AreEqual("-1/10/0/0 2/20/1/2 2/21/3/4 3/30/0.5/-0.5", Text(curve.keys));

            curve.keys = new[] { new Keyframe(5f, 1f), new Keyframe(4f, 2f) };
            Assert.AreEqual("4/2/0/0 5/1/0/0", Text(curve.keys));
        }

        [Test]
        public void TheKeysAreACopy()
        {
            var curve = new AnimationCurve(new[] { new Keyframe(0f, 1f) });
            Keyframe[] keys = curve.keys;
            keys[0].value = 9f;
            Assert.AreEqual("0/1/0/0", Text(curve.keys));
            Assert.AreNotSame(curve.keys, curve.keys);
        }

        [Test]
        public void ACurveWithoutKeys()
        {
            foreach (var curve in new[] { new AnimationCurve(), new AnimationCurve(null), new AnimationCurve(new Keyframe[0]) })
            {
                Assert.IsNotNull(curve.keys);
                Assert.AreEqual(0, curve.keys.Length);
            }
            var emptied = new AnimationCurve(new[] { new Keyframe(0f, 1f) });
            emptied.keys = new Keyframe[0];
            Assert.AreEqual(0, emptied.keys.Length);
        }

        [Test]
        public void NullKeysAreRefusedAndChangeNothing()
        {
            var curve = new AnimationCurve(new[] { new Keyframe(1f, 2f) });
            Assert.Throws<NullReferenceException>(() => curve.keys = null);
            Assert.AreEqual("1/2/0/0", Text(curve.keys));
        }
    }
}

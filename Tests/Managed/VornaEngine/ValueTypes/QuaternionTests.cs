// Quaternion: the managed algebra against the generated tables, and the
// rotations that the engine builds around the degree conversions.
using System;
using NUnit.Framework;
using T = VornaEngine.Tests.TableBits;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class QuaternionTests
    {
        [Test]
        public void ProductRotationDotAngleAndHashMatchTheTable()
        {
            long[][] table = ValueTypeTables.Quaternion;
            for (int i = 0; i < table.Length; ++i)
            {
                long[] r = table[i];
                Quaternion a = T.Q(r, 0), b = T.Q(r, 4);
                Vector3 p = T.V3(r, 12);
                string at = T.Row(i) + " " + a + " " + b;
                T.AreSame(r, 8, a * b, at + " a * b");
                T.AreSame(r, 15, a * p, at + " a * p");
                T.AreSame(r[18], Quaternion.Dot(a, b), at + " Dot");
                T.Within1Ulp(r[19], Quaternion.Angle(a, b), at + " Angle");
                Assert.AreEqual((int)r[20], a.GetHashCode(), at + " hash");
            }
        }

        [Test]
        public void TheProductTurnsByTheRightOperandFirst()
        {
            float s = (float)Math.Sqrt(0.5);
            Quaternion yaw = new Quaternion(0f, s, 0f, s);    // 90 degrees about Y
            Quaternion pitch = new Quaternion(s, 0f, 0f, s);  // 90 degrees about X
            // X first takes forward to down, then Y leaves down alone.
            Vector3 v = (yaw * pitch) * Vector3.forward;
            Assert.AreEqual(0f, v.x, 1e-6f);
            Assert.AreEqual(-1f, v.y, 1e-6f);
            Assert.AreEqual(0f, v.z, 1e-6f);
            // Y first takes forward to right, then X leaves right alone.
            v = (pitch * yaw) * Vector3.forward;
            Assert.AreEqual(1f, v.x, 1e-6f);
            Assert.AreEqual(0f, v.y, 1e-6f);
            Assert.AreEqual(0f, v.z, 1e-6f);
        }

        [Test]
        public void RotatingByIdentityOrAZeroVectorChangesNothingAndANonUnitQuaternionScales()
        {
            Vector3 p = new Vector3(1.25f, -3.5f, 7f);
            Assert.IsTrue((Quaternion.identity * p).Equals(p));
            Assert.IsTrue((new Quaternion(0.3f, 0.1f, -0.7f, 0.2f) * Vector3.zero).Equals(Vector3.zero));
            // Nothing normalizes q first: twice a quarter turn about Y takes
            // forward to (4, 0, -3), not to (1, 0, 0).
            float s = (float)Math.Sqrt(0.5);
            Vector3 scaled = new Quaternion(0f, 2f * s, 0f, 2f * s) * Vector3.forward;
            Assert.AreEqual(4f, scaled.x, 1e-5f);
            Assert.AreEqual(0f, scaled.y);
            Assert.AreEqual(-3f, scaled.z, 1e-5f);
        }

        [Test]
        public void AngleIgnoresTheSignButEqualsDoesNot()
        {
            Quaternion q = new Quaternion(0.1f, 0.7f, -0.1f, 0.7f);
            Quaternion minus = new Quaternion(-q.x, -q.y, -q.z, -q.w);
            Assert.AreEqual(0f, Quaternion.Angle(Quaternion.identity, new Quaternion(0f, 0f, 0f, -1f)));
            Assert.AreEqual(0f, Quaternion.Angle(q, minus), 1e-3f);
            Assert.IsFalse(q.Equals(minus));
            Assert.IsTrue(q.Equals(new Quaternion(q.x, q.y, q.z, q.w)));
            Assert.IsFalse(q.Equals(new Vector4(q.x, q.y, q.z, q.w)));
            float s = (float)Math.Sqrt(0.5);
            Assert.AreEqual(90f, Quaternion.Angle(Quaternion.identity, new Quaternion(0f, s, 0f, s)), 1e-4f);
            Quaternion nan = new Quaternion(float.NaN, 0f, 0f, 1f), sameNaN = nan;
            Assert.IsTrue(nan.Equals(sameNaN));
        }

        // The engine builds these rotations; this side converts degrees and
        // passes the arguments.
        [Test]
        public void EulerTurnsAboutYThenBackIntoTheRangeOf0To360()
        {
            Vector3 v = Quaternion.Euler(0f, 90f, 0f) * Vector3.forward;
            Assert.AreEqual(1f, v.x, 1e-6f);
            Assert.AreEqual(0f, v.y, 1e-6f);
            Assert.AreEqual(0f, v.z, 1e-6f);
            Vector3 angles = Quaternion.Euler(0f, -10f, 0f).eulerAngles;
            Assert.AreEqual(0f, angles.x, 1e-4f);
            Assert.AreEqual(350f, angles.y, 1e-3f);
            Assert.AreEqual(0f, angles.z, 1e-4f);
            Assert.IsTrue(Quaternion.Euler(new Vector3(0f, -10f, 0f)).Equals(Quaternion.Euler(0f, -10f, 0f)));
        }

        static object CallPrivate(string name, object argument)
        {
            System.Reflection.MethodInfo method = typeof(Quaternion).GetMethod(name,
                System.Reflection.BindingFlags.Static | System.Reflection.BindingFlags.NonPublic);
            Assert.IsNotNull(method, name);
            return method.Invoke(null, new object[] { argument });
        }

        // Bit for bit: the degrees are scaled by exactly these two floats
        // around the radian conversions.
        [Test]
        public void DegreesBecomeRadiansByTheFixedFactors()
        {
            Vector3 degrees = new Vector3(30f, -45.5f, 172f);
            Quaternion viaRadians = (Quaternion)CallPrivate("Internal_FromEulerRad", new Vector3(degrees.x * 0.017453292f,
                                                           degrees.y * 0.017453292f, degrees.z * 0.017453292f));
            Assert.IsTrue(Quaternion.Euler(degrees).Equals(viaRadians));
            Assert.IsTrue(Quaternion.Euler(degrees.x, degrees.y, degrees.z).Equals(viaRadians));
            Quaternion set = Quaternion.identity;
            set.eulerAngles = degrees;
            Assert.IsTrue(set.Equals(viaRadians));
            Vector3 radians = (Vector3)CallPrivate("Internal_ToEulerRad", viaRadians);
            Vector3 expected = new Vector3(radians.x * 57.29578f, radians.y * 57.29578f, radians.z * 57.29578f);
            Assert.IsTrue(viaRadians.eulerAngles.Equals(expected));
        }

        [Test]
        public void EulerAnglesSetterAndGetterRoundTrip()
        {
            Quaternion q = Quaternion.identity;
            q.eulerAngles = new Vector3(30f, 45f, 60f);
            Vector3 back = q.eulerAngles;
            Assert.AreEqual(30f, back.x, 1e-3f);
            Assert.AreEqual(45f, back.y, 1e-3f);
            Assert.AreEqual(60f, back.z, 1e-3f);
        }

        [Test]
        public void BuiltRotationsPassTheirArgumentsInOrder()
        {
            Assert.IsTrue(Quaternion.AngleAxis(30f, Vector3.zero).Equals(Quaternion.identity));
            // From forward to right is a turn about +Y; the reverse about -Y.
            Quaternion toRight = Quaternion.FromToRotation(Vector3.forward, Vector3.right);
            Vector3 turned = toRight * Vector3.forward;
            Assert.AreEqual(1f, turned.x, 1e-6f);
            Assert.Greater(toRight.y, 0f);
            Assert.AreEqual(90f, Quaternion.Angle(Quaternion.identity, Quaternion.AngleAxis(90f, Vector3.up)), 1e-3f);
            Vector3 looked = Quaternion.LookRotation(Vector3.right) * Vector3.forward;
            Assert.AreEqual(1f, looked.x, 1e-6f);
            Vector3 up = Quaternion.LookRotation(Vector3.forward, Vector3.right) * Vector3.up;
            Assert.AreEqual(1f, up.x, 1e-6f);
            Quaternion a = Quaternion.identity, b = Quaternion.AngleAxis(90f, Vector3.up);
            Assert.AreEqual(0f, Quaternion.Angle(Quaternion.Slerp(a, b, 0f), a), 1e-3f);
            Assert.AreEqual(0f, Quaternion.Angle(Quaternion.Lerp(a, b, 1f), b), 1e-3f);
            Quaternion inverse = Quaternion.Inverse(new Quaternion(1f, 2f, 3f, 4f));
            Assert.IsTrue(inverse.Equals(new Quaternion(-1f, -2f, -3f, 4f)));
        }

        [Test]
        public void Vector3SlerpAndRotateTowardsPassTheirArgumentsInOrder()
        {
            Vector3 half = Vector3.Slerp(Vector3.right, Vector3.forward, 0.25f);
            Assert.AreEqual(Math.Cos(Math.PI / 8), half.x, 1e-5);
            Vector3 step = Vector3.RotateTowards(Vector3.right, Vector3.forward * 3f, 0.1f, 0.5f);
            Assert.AreEqual(1.5f, step.magnitude, 1e-5f);
            Assert.AreEqual(0.1f, Vector3.Angle(Vector3.right, step) * 0.017453292f, 1e-5f);
        }
    
    }
}

// Physics.Raycast from a script against sphere colliders: where the ray
// meets the sphere, by the closed form in double, and the surface's normal
// there.
using System;
using NUnit.Framework;
using VornaEngine;
using VornaTests;

namespace VornaEngine.Tests
{
    [TestFixture]
    public class PhysicsRaycastTests
    {
        // A small generator of our own: the rays are the same on every run.
        uint m_State = 12345;
        double Next()
        {
            m_State = m_State * 1664525u + 1013904223u;
            return (m_State >> 8) / 16777216.0 * 2 - 1;
        }

        double[] RandomUnit()
        {
            while (true)
            {
                double x = Next(), y = Next(), z = Next();
                double d = x * x + y * y + z * z;
                if (d > 1e-4 && d <= 1)
                {
                    double n = Math.Sqrt(d);
                    return new double[] { x / n, y / n, z / n };
                }
            }
        }

        static double Dot(double[] a, double[] b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
        static double[] Sub(double[] a, double[] b) { return new double[] { a[0] - b[0], a[1] - b[1], a[2] - b[2] }; }
        static double[] Add(double[] a, double[] b, double s)
        {
            return new double[] { a[0] + b[0] * s, a[1] + b[1] * s, a[2] + b[2] * s };
        }
        static double[] Of(Vector3 v) { return new double[] { v.x, v.y, v.z }; }

        // The entry of o + t d (d unit) into the sphere, for an origin
        // outside it; the ray's nearest pass in `pass`.
        static bool EnterSphere(double[] o, double[] d, double[] centre, double r, out double t, out double pass)
        {
            double[] m = Sub(o, centre);
            double b = Dot(m, d), c = Dot(m, m) - r * r;
            pass = Math.Sqrt(Math.Max(0, Dot(m, m) - b * b));
            t = 0;
            double discriminant = b * b - c;
            if (b >= 0 || discriminant < 0)
                return false;
            t = -b - Math.Sqrt(discriminant);
            return true;
        }

        void CheckHit(RaycastHit hit, double[] o, double[] d, double t, double[] normal, double radius, int ray)
        {
            Assert.AreEqual(t, hit.distance, 1e-5 * t, "ray " + ray + ": distance");
            double[] n = Of(hit.normal);
            double cosine = Dot(n, normal) / Math.Sqrt(Dot(n, n));
            Assert.Greater(cosine, Math.Cos(0.01 * Math.PI / 180), "ray " + ray + ": normal");
            double[] point = Add(o, d, t);
            double[] seen = Of(hit.point);
            double[] off = Sub(seen, point);
            // The point is a float in the world: its last bits at its own size.
            Assert.Less(Math.Sqrt(Dot(off, off)), 1e-5 * (t + radius) + 1e-6 * Math.Sqrt(Dot(point, point)),
                        "ray " + ray + ": point");
        }

        [Test]
        public void RaysMeetSpheresWhereTheClosedFormSays()
        {
            // Spheres of radius 1.5 and 0.1 (the collider's 0.5 at scales 3
            // and 0.2), far apart.
            GameObject ball = new GameObject("ball");
            ball.transform.position = new Vector3(40, 3, -7);
            ball.transform.localScale = new Vector3(3, 3, 3);
            Assert.IsNotNull(ball.AddComponent("SphereCollider"));
            GameObject bead = new GameObject("bead");
            bead.transform.position = new Vector3(-40, 2, 9);
            bead.transform.localScale = new Vector3(0.2f, 0.2f, 0.2f);
            Assert.IsNotNull(bead.AddComponent("SphereCollider"));
            Host.RunFrames(1);

            int hits = 0, misses = 0;
            for (int i = 0; i < 2000; ++i)
            {
                bool atBall = i % 2 == 0;
                GameObject aim = atBall ? ball : bead;
                double[] centre = Of(aim.transform.position);
                double radius = atBall ? 1.5 : 0.1;
                double[] target = Add(centre, RandomUnit(), radius * 1.2 * Math.Abs(Next()));
                double[] from = Add(target, RandomUnit(), radius * (5 + 3 * Next()));
                Vector3 origin = new Vector3((float)from[0], (float)from[1], (float)from[2]);
                Vector3 towards = new Vector3((float)(target[0] - from[0]), (float)(target[1] - from[1]),
                                              (float)(target[2] - from[2]));
                // The oracle takes the ray the engine is given, in float.
                double[] o = Of(origin);
                double[] d = Of(towards);
                double dn = Math.Sqrt(Dot(d, d));
                d = new double[] { d[0] / dn, d[1] / dn, d[2] / dn };

                double t, pass;
                bool expected = EnterSphere(o, d, centre, radius, out t, out pass);
                double[] normal = null;
                if (expected)
                {
                    normal = Sub(Add(o, d, t), centre);
                    normal = new double[] { normal[0] / radius, normal[1] / radius, normal[2] / radius };
                }
                RaycastHit hit;
                bool seen = Physics.Raycast(origin, towards, out hit, 100, -1);
                // Too close to a tangent to tell in single precision.
                if (Math.Abs(pass - radius) < 1e-3 * radius || (expected && -Dot(normal, d) < 0.05))
                    continue;
                Assert.AreEqual(expected, seen, "ray " + i);
                if (!expected)
                {
                    ++misses;
                    continue;
                }
                Assert.AreEqual(aim.name, hit.collider.gameObject.name, "ray " + i);
                CheckHit(hit, o, d, t, normal, radius, i);
                ++hits;
            }
            Assert.Greater(hits, 800);
            Assert.Greater(misses, 100);
        }
    }
}

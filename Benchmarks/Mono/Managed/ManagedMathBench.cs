// The loops of the managed math benchmarks: the engine's value types and
// System.Numerics over the same inputs, each loop a single call from the
// benchmark so that the call costs nothing next to the loop.
using N = System.Numerics;
using VornaEngine;

namespace ManagedMathBench
{
    public static class Loops
    {
        static Vector3[] s_A, s_B, s_Out;
        static N.Vector3[] s_NA, s_NB, s_NOut;
        static Quaternion s_Rotation;
        static N.Quaternion s_NRotation;

        // Deterministic inputs away from zero, so that every normalisation
        // divides.
        public static void Prepare(int count)
        {
            s_A = new Vector3[count];
            s_B = new Vector3[count];
            s_Out = new Vector3[count];
            s_NA = new N.Vector3[count];
            s_NB = new N.Vector3[count];
            s_NOut = new N.Vector3[count];
            uint state = 2463534242u;
            for (int i = 0; i < count; ++i)
            {
                float[] c = new float[6];
                for (int k = 0; k < 6; ++k)
                {
                    state ^= state << 13;
                    state ^= state >> 17;
                    state ^= state << 5;
                    c[k] = (state & 0xFFFF) / 32768f - 1f;
                }
                s_A[i] = new Vector3(c[0] + 2f, c[1], c[2]);
                s_B[i] = new Vector3(c[3], c[4] + 2f, c[5]);
                s_NA[i] = new N.Vector3(s_A[i].x, s_A[i].y, s_A[i].z);
                s_NB[i] = new N.Vector3(s_B[i].x, s_B[i].y, s_B[i].z);
            }
            s_Rotation = new Quaternion(0.18257419f, 0.36514837f, 0.54772256f, 0.73029674f);
            s_NRotation = new N.Quaternion(s_Rotation.x, s_Rotation.y, s_Rotation.z, s_Rotation.w);
        }

        public static float VornaMix()
        {
            Vector3[] a = s_A, b = s_B, output = s_Out;
            float sum = 0f;
            for (int i = 0; i < a.Length; ++i)
            {
                Vector3 n = Vector3.Cross(a[i], b[i]).normalized;
                float d = Vector3.Dot(n, b[i]);
                Vector3 r = a[i] * d + n;
                output[i] = r;
                sum += r.x;
            }
            return sum;
        }

        public static float NumericsMix()
        {
            N.Vector3[] a = s_NA, b = s_NB, output = s_NOut;
            float sum = 0f;
            for (int i = 0; i < a.Length; ++i)
            {
                N.Vector3 n = N.Vector3.Normalize(N.Vector3.Cross(a[i], b[i]));
                float d = N.Vector3.Dot(n, b[i]);
                N.Vector3 r = a[i] * d + n;
                output[i] = r;
                sum += r.X;
            }
            return sum;
        }

        public static float VornaRotate()
        {
            Vector3[] a = s_A, output = s_Out;
            Quaternion q = s_Rotation;
            float sum = 0f;
            for (int i = 0; i < a.Length; ++i)
            {
                Vector3 r = q * a[i];
                output[i] = r;
                sum += r.x;
            }
            return sum;
        }

        public static float NumericsRotate()
        {
            N.Vector3[] a = s_NA, output = s_NOut;
            N.Quaternion q = s_NRotation;
            float sum = 0f;
            for (int i = 0; i < a.Length; ++i)
            {
                N.Vector3 r = N.Vector3.Transform(a[i], q);
                output[i] = r;
                sum += r.X;
            }
            return sum;
        }
    }
}

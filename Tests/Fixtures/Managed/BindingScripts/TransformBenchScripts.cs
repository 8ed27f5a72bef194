// The managed side of bench_bindings' transform and subtree benchmarks:
// Transform.SetPosition gives every transform of the list a new world
// position, through the engine's property or through the same body behind
// DllImport; Transform.TranslateSelf moves each along its own axes; the
// subtree searches look for a light below a root.
using System;
using System.Runtime.InteropServices;
using VornaEngine;

namespace BindingFixtures
{
    public static class TransformBench
    {
        [DllImport("__Internal")]
        static extern void VornaBenchTransformSetPosition(IntPtr transform, ref Vector3 position);

        public static int SetPositions(Transform[] transforms, int rounds)
        {
            Vector3 position;
            position.z = 0.0f;
            for (int round = 0; round < rounds; ++round)
            {
                position.y = round;
                for (int i = 0; i < transforms.Length; ++i)
                {
                    position.x = i;
                    transforms[i].position = position;
                }
            }
            return rounds * transforms.Length;
        }

        public static int SetPositionsThroughPInvoke(IntPtr[] transforms, int rounds)
        {
            Vector3 position;
            position.z = 0.0f;
            for (int round = 0; round < rounds; ++round)
            {
                position.y = round;
                for (int i = 0; i < transforms.Length; ++i)
                {
                    position.x = i;
                    VornaBenchTransformSetPosition(transforms[i], ref position);
                }
            }
            return rounds * transforms.Length;
        }

        // Each transform moved along its own axes, there and back in turn.
        public static int TranslateSelf(Transform[] transforms, int rounds)
        {
            Vector3 there = new Vector3(0.001f, 0.002f, -0.001f);
            Vector3 back = -there;
            for (int round = 0; round < rounds; ++round)
            {
                Vector3 step = (round & 1) == 0 ? there : back;
                for (int i = 0; i < transforms.Length; ++i)
                    transforms[i].Translate(step);
            }
            return rounds * transforms.Length;
        }
    }

    public static class SubtreeBench
    {
        // How many of the searches found a light.
        public static int FindInSubtree(GameObject root, int searches)
        {
            int found = 0;
            for (int i = 0; i < searches; ++i)
                if (root.FindComponentInSubtree(typeof(Light)) != null)
                    ++found;
            return found;
        }

        public static int FirstOfSubtree(GameObject root, int searches)
        {
            int found = 0;
            for (int i = 0; i < searches; ++i)
                if (root.GetComponentsInSubtree<Light>()[0] != null)
                    ++found;
            return found;
        }
    }
}

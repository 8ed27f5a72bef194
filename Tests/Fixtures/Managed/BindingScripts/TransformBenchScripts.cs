// The managed side of bench_bindings' Transform.SetPosition: every transform
// of the list gets a new world position, through the engine's property or
// through the same body behind DllImport.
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
    }
}

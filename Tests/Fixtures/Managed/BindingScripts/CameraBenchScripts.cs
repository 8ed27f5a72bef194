// The managed loops of bench_bindings' camera benchmark: world points to
// screen points, as the HUD converts each target every frame.
using System;
using System.Runtime.InteropServices;
using VornaEngine;

namespace BindingFixtures
{
    public static class CameraBench
    {
        public static int WorldToScreenPoint(Camera camera, int count)
        {
            Vector3 point = new Vector3(1, 2, 10);
            float sum = 0;
            for (int i = 0; i < count; ++i)
                sum += camera.WorldToScreenPoint(point).x;
            return sum > 0 ? count : -1;
        }

        [DllImport("__Internal")]
        static extern void VornaBenchCameraWorldToScreenPoint(IntPtr camera, ref Vector3 position, out Vector3 result);

        public static int WorldToScreenPointThroughPInvoke(IntPtr camera, int count)
        {
            Vector3 point = new Vector3(1, 2, 10);
            float sum = 0;
            for (int i = 0; i < count; ++i)
            {
                Vector3 result;
                VornaBenchCameraWorldToScreenPoint(camera, ref point, out result);
                sum += result.x;
            }
            return sum > 0 ? count : -1;
        }
    }
}

// The test-only calls of a run on Mesa (vorna_managed_tests --gl; see
// HostGLCalls.cpp): the main screen's frame, cleared and read back.
using System.Runtime.CompilerServices;

namespace VornaTests
{
    public static class GLHost
    {
        // Whether this run draws with GL (false on the Null device).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool HasGL();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void ClearFrame(float r, float g, float b);
        // (x, y) from the top left; r | g << 8 | b << 16 | a << 24, -1 off
        // the frame.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int Pixel(int x, int y);
    }
}

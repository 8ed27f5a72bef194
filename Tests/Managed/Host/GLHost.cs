// The test-only calls of a run on Mesa (vorna_managed_tests --gl WIDTHxHEIGHT, see
// HostGLCalls.cpp): the main screen's frame, cleared and read back.
using System.Runtime.CompilerServices;

namespace VornaTests
{
    public static class GLHost
    {
        // Whether this run draws with GL (false on the Null device).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool HasFrame();
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void ClearFrame(float r, float g, float b);
        // 0xRRGGBB at (x, y) from the top left; -1 off the frame.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int FramePixel(int x, int y);
    }
}

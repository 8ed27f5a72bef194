// One repaint pass of 1,000 control-id requests with repeating hints, as a
// GUI of many controls makes them: the managed GUIUtility.GetControlID
// through its binding, against the native allocation called from C++ over
// the same table (NativePass, an internal call of the benchmark program).
using System.Runtime.CompilerServices;
using VornaEngine;

namespace GUIBench
{
    public static class Loops
    {
        const int kRequests = 1000;
        // Seven families of controls, as the GUI's hints are.
        static readonly int[] kHints = { 11, 23, 37, 41, 53, 67, 79 };

        // Opens and closes the pass over the benchmark's table.
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void BeginPass();
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern void EndPass();
        // The same pass from C++: the sum of its ids.
        [MethodImpl(MethodImplOptions.InternalCall)]
        static extern long NativePass();

        public static bool Prepare()
        {
            long first = Vorna();  // fills the table
            return first > 0 && Vorna() == first && NativePass() == first;
        }

        public static long Vorna()
        {
            int[] hints = kHints;
            long sum = 0;
            int hint = 0, focus = 0;
            BeginPass();
            for (int i = 0; i < kRequests; ++i)
            {
                sum += GUIUtility.GetControlID(hints[hint], (FocusType)focus);
                if (++hint == 7)
                    hint = 0;
                if (++focus == 3)
                    focus = 0;
            }
            EndPass();
            return sum;
        }
    }
}

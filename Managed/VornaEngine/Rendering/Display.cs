// The displays the shell reports.
using System;
using System.Runtime.CompilerServices;

namespace VornaEngine
{
    public sealed partial class Display
    {
        static void RecreateDisplayList(IntPtr[] nativeDisplays) {}
        static void FireDisplaysUpdated() {}
    }
}

// Web requests.
using System;
using System.Runtime.CompilerServices;

namespace VornaEngine
{
    public sealed partial class WWW
    {
        // The address of the native request; the first field after the header.
        internal IntPtr m_Ptr;
    }
}

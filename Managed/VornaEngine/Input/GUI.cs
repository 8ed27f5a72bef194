// The immediate-mode GUI's managed classes. The GUI pass's entry points
// (GUIUtility.BeginGUI, EndGUI, GUI.CallWindowDelegate) and the scripts'
// mouse events (SendMouseEvents.DoSendMouseEvents) come with the GUI and the
// mouse-event pass; until then the engine reports them missing.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VornaEngine
{
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class GUIStyle
    {
        // The native style record; the first field after the header.
        internal IntPtr m_Ptr;
    }
    public sealed partial class RectOffset {}
    public sealed partial class GUIUtility {}
    public sealed partial class GUI {}
    sealed partial class SendMouseEvents {}
}

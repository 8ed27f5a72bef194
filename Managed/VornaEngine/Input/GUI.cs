// The immediate-mode GUI's text anchors, and the scripts' mouse events.
// The scripts' mouse events (SendMouseEvents.DoSendMouseEvents) come with
// the mouse-event pass; until then the engine reports them missing.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VornaEngine
{
    public enum TextAnchor
    {
        UpperLeft = 0, UpperCenter = 1, UpperRight = 2,
        MiddleLeft = 3, MiddleCenter = 4, MiddleRight = 5,
        LowerLeft = 6, LowerCenter = 7, LowerRight = 8
    }

    sealed partial class SendMouseEvents {}
}

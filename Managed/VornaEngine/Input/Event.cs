// GUI and input events.
using System;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace VornaEngine
{
    // Sequential, so that the native event's address stays the first field.
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class Event
    {
        // The native event; read by the engine, so it stays the first field.
        IntPtr m_Ptr;
        // An event made over the engine's own native event only views it.
        bool m_OwnsPtr;

        public Event() { m_OwnsPtr = true; Init(); }
        public Event(Event other) { m_OwnsPtr = true; InitCopy(other); }
        internal Event(IntPtr ptr) { InitPtr(ptr); }
        ~Event() { if (m_OwnsPtr) Cleanup(); }

        public Vector2 mousePosition
        {
            get { Vector2 value; Internal_GetMousePosition(out value); return value; }
            set { INTERNAL_CALL_Internal_SetMousePosition(this, ref value); }
        }

        public Vector2 delta
        {
            get { Vector2 value; Internal_GetMouseDelta(out value); return value; }
            set { INTERNAL_CALL_Internal_SetMouseDelta(this, ref value); }
        }

        static void Internal_MakeMasterEventCurrent() {}
    }
}

// The immediate-mode GUI's style records, and the scripts' mouse events.
// The window entry (GUI.CallWindowDelegate) and the scripts' mouse events
// (SendMouseEvents.DoSendMouseEvents) come with the GUI's windows and the
// mouse-event pass; until then the engine reports them missing.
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

    [StructLayout(LayoutKind.Sequential)]
    public partial class GUIStyle
    {
        // The native style record; the first field after the header.
        internal IntPtr m_Ptr;

        public GUIStyle() { Init(); }
        ~GUIStyle() { Cleanup(); }

        public Vector2 contentOffset
        {
            get { Vector2 value; INTERNAL_get_contentOffset(out value); return value; }
            set { INTERNAL_set_contentOffset(ref value); }
        }
        internal Vector2 Internal_clipOffset { set { INTERNAL_set_Internal_clipOffset(ref value); } }
        public Font font { get { return GetFontInternal(); } }
    }

    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class GUIStyleState
    {
        // The native state record, owned (made by Init) or inside m_SourceStyle's record.
        internal IntPtr m_Ptr;
        // Keeps the style whose record holds the state alive while the state is used.
        readonly GUIStyle m_SourceStyle;

        public GUIStyleState() { Init(); }
        internal GUIStyleState(GUIStyle sourceStyle, IntPtr source) { m_SourceStyle = sourceStyle; m_Ptr = source; }
        // Cleanup frees only a record that Init made.
        ~GUIStyleState() { Cleanup(); }

        public Texture background { get { return GetBackgroundInternal(); } }
        public Color textColor
        {
            get { Color value; INTERNAL_get_textColor(out value); return value; }
            set { INTERNAL_set_textColor(ref value); }
        }
    }

    sealed partial class SendMouseEvents {}
}

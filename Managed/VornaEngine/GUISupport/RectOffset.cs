// A rectangle offset (left, right, top, bottom) over a native record, such as
// a style's padding: it grows or shrinks rectangles by its four sides.
using System;
using System.Runtime.InteropServices;

namespace VornaEngine
{
    [StructLayout(LayoutKind.Sequential)]
    public sealed partial class RectOffset
    {
        // The native offset record, owned (made by Init) or inside m_SourceStyle's record.
        internal IntPtr m_Ptr;
        // Only keeps the style alive while its record is used; null for an
        // offset that owns its record.
        readonly GUIStyle m_SourceStyle;

        public RectOffset() { Init(); }

        public RectOffset(int left, int right, int top, int bottom)
        {
            Init();
            this.left = left;
            this.right = right;
            this.top = top;
            this.bottom = bottom;
        }

        // A view of a record inside a style, which goes with the style.
        internal RectOffset(GUIStyle sourceStyle, IntPtr source)
        {
            m_SourceStyle = sourceStyle;
            m_Ptr = source;
        }

        ~RectOffset()
        {
            if (m_SourceStyle == null)
                Cleanup();
        }

        public Rect Add(Rect rect) { Rect value; INTERNAL_CALL_Add(this, ref rect, out value); return value; }
        public Rect Remove(Rect rect) { Rect value; INTERNAL_CALL_Remove(this, ref rect, out value); return value; }

        public override string ToString()
        {
            return StringFormatHelper.Format("RectOffset (l:{0} r:{1} t:{2} b:{3})", left, right, top, bottom);
        }
    }
}

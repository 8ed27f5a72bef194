// The clip stack of the running GUI pass and the GUI matrix, kept natively:
// groups and scroll views push a rectangle around their children, and
// points move between the innermost clip and the screen.
namespace VornaEngine
{
    internal sealed partial class GUIClip
    {
        // rect is in the innermost clip's coordinates.
        internal static void Push(Rect screenRect, Vector2 scrollOffset, Vector2 renderOffset, bool resetOffset)
        {
            INTERNAL_CALL_Push(ref screenRect, ref scrollOffset, ref renderOffset, resetOffset);
        }

        // A point of the innermost clip on the screen; (0, 0) on an empty stack.
        internal static Vector2 Unclip(Vector2 pos)
        {
            INTERNAL_CALL_Unclip_Vector2(ref pos);
            return pos;
        }

        // A screen point in the innermost clip; (0, 0) on an empty stack.
        internal static Vector2 Clip(Vector2 absolutePos)
        {
            INTERNAL_CALL_Clip_Vector2(ref absolutePos);
            return absolutePos;
        }

        internal static Matrix4x4 GetMatrix()
        {
            Matrix4x4 matrix;
            GetMatrix(out matrix);
            return matrix;
        }

        // A matrix that cannot be inverted is refused with an error, and the
        // old one stays.
        internal static void SetMatrix(Matrix4x4 m)
        {
            INTERNAL_CALL_SetMatrix(ref m);
        }
    }
}

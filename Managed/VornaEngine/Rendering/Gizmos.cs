// Editor drawing; the player draws none of it.
using System;

namespace VornaEngine
{
    public sealed partial class Gizmos
    {
        public static void DrawLine(Vector3 from, Vector3 to) { INTERNAL_CALL_DrawLine(ref from, ref to); }
        public static void DrawSphere(Vector3 center, float radius) { INTERNAL_CALL_DrawSphere(ref center, radius); }
        public static void DrawCube(Vector3 center, Vector3 size) { INTERNAL_CALL_DrawCube(ref center, ref size); }
        public static Color color { set { INTERNAL_set_color(ref value); } }
        public static Matrix4x4 matrix { set { INTERNAL_set_matrix(ref value); } }
    }
}

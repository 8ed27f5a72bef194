// The rotation. The algebra without trigonometry runs here; building and
// blending rotations are internal calls (Generated/Math.cs), around which
// this side only turns degrees into radians and back.
namespace VornaEngine
{
    public partial struct Quaternion
    {
        const float kDegreesToRadians = 0.017453292f;
        const float kRadiansToDegrees = 57.29578f;

        public Quaternion(float x, float y, float z, float w) { this.x = x; this.y = y; this.z = z; this.w = w; }

        public static Quaternion identity { get { return new Quaternion(0f, 0f, 0f, 1f); } }

        public static float Dot(Quaternion a, Quaternion b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

        // q and -q are one rotation, hence the absolute value; the cap keeps
        // a dot product a rounding above 1 out of Acos's NaN.
        public static float Angle(Quaternion a, Quaternion b)
        {
            return Mathf.Acos(Mathf.Min(Mathf.Abs(Dot(a, b)), 1f)) * 2f * kRadiansToDegrees;
        }

        public override string ToString() { return StringFormatHelper.Format("({0}, {1}, {2}, {3})", new object[] { x, y, z, w }); }

        public override int GetHashCode()
        {
            return FloatHash.Of(x) ^ (FloatHash.Of(y) << 2) ^ (FloatHash.Of(z) >> 2) ^ (FloatHash.Of(w) >> 1);
        }

        // Exact: q and -q are different values here although Angle puts
        // them 0 degrees apart.
        public override bool Equals(object other)
        {
            if (!(other is Quaternion))
                return false;
            Quaternion q = (Quaternion)other;
            return x.Equals(q.x) && y.Equals(q.y) && z.Equals(q.z) && w.Equals(q.w);
        }

        // a * b turns by b first, then by a.
        public static Quaternion operator *(Quaternion a, Quaternion b)
        {
            return new Quaternion(a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                                  a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
                                  a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x,
                                  a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
        }

        // The rotation matrix of q applied to p, each product rounded to a
        // float. q is taken as it is: a non-unit q scales as well.
        public static Vector3 operator *(Quaternion q, Vector3 p)
        {
            float x2 = q.x * 2f, y2 = q.y * 2f, z2 = q.z * 2f;
            float xx2 = q.x * x2, yy2 = q.y * y2, zz2 = q.z * z2;
            float xy2 = q.x * y2, xz2 = q.x * z2, yz2 = q.y * z2;
            float wx2 = q.w * x2, wy2 = q.w * y2, wz2 = q.w * z2;
            Vector3 result;
            result.x = (1f - (yy2 + zz2)) * p.x + (xy2 - wz2) * p.y + (xz2 + wy2) * p.z;
            result.y = (xy2 + wz2) * p.x + (1f - (xx2 + zz2)) * p.y + (yz2 - wx2) * p.z;
            result.z = (xz2 - wy2) * p.x + (yz2 + wx2) * p.y + (1f - (xx2 + yy2)) * p.z;
            return result;
        }
    }
}

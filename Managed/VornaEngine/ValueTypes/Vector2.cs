// The two-component vector: all of its arithmetic runs here.
namespace VornaEngine
{
    public partial struct Vector2
    {
        // 1e-5 squared as a float: the == tolerance on the squared distance.
        internal const float kSqrEqualityThreshold = 9.99999944e-11f;
        internal const float kNormalizeThreshold = 1e-5f;

        public Vector2(float x, float y) { this.x = x; this.y = y; }

        // The magnitude, not its square, is tested, and strictly: a length
        // of exactly 1e-5 (or NaN) gives the zero vector.
        public void Normalize()
        {
            float m = magnitude;
            if (m > kNormalizeThreshold)
                this = new Vector2(x / m, y / m);
            else
                this = new Vector2(0f, 0f);
        }

        public Vector2 normalized
        {
            get { Vector2 copy = this; copy.Normalize(); return copy; }
        }

        public override string ToString() { return StringFormatHelper.Format("({0}, {1})", new object[] { x, y }); }

        public override int GetHashCode() { return FloatHash.Of(x) ^ (FloatHash.Of(y) << 2); }

        public override bool Equals(object other)
        {
            if (!(other is Vector2))
                return false;
            Vector2 v = (Vector2)other;
            return x.Equals(v.x) && y.Equals(v.y);
        }

        public static float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }

        public float magnitude { get { return Mathf.Sqrt(x * x + y * y); } }
        public float sqrMagnitude { get { return x * x + y * y; } }

        public static float Distance(Vector2 a, Vector2 b) { return (a - b).magnitude; }
        public static float SqrMagnitude(Vector2 a) { return a.x * a.x + a.y * a.y; }

        public static Vector2 zero { get { return new Vector2(0f, 0f); } }
        public static Vector2 one { get { return new Vector2(1f, 1f); } }

        public static Vector2 operator +(Vector2 a, Vector2 b) { return new Vector2(a.x + b.x, a.y + b.y); }
        public static Vector2 operator -(Vector2 a, Vector2 b) { return new Vector2(a.x - b.x, a.y - b.y); }
        public static Vector2 operator -(Vector2 a) { return new Vector2(-a.x, -a.y); }
        public static Vector2 operator *(Vector2 a, float d) { return new Vector2(a.x * d, a.y * d); }
        public static Vector2 operator /(Vector2 a, float d) { return new Vector2(a.x / d, a.y / d); }

        public static bool operator ==(Vector2 a, Vector2 b) { return SqrMagnitude(a - b) < kSqrEqualityThreshold; }
        // C# wants a != beside ==; it is the plain negation, so a NaN
        // difference (never ==) is always !=.
        public static bool operator !=(Vector2 a, Vector2 b) { return !(a == b); }

        public static implicit operator Vector3(Vector2 v) { return new Vector3(v.x, v.y, 0f); }
    }
}

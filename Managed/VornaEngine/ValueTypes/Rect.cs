// The rectangle: x and y are its left and top edges.
namespace VornaEngine
{
    public partial struct Rect
    {
        public Rect(float left, float top, float width, float height)
        {
            x = left;
            y = top;
            this.width = width;
            this.height = height;
        }

        public void Set(float left, float top, float width, float height)
        {
            x = left;
            y = top;
            this.width = width;
            this.height = height;
        }

        public static Rect MinMaxRect(float left, float top, float right, float bottom)
        {
            return new Rect(left, top, right - left, bottom - top);
        }

        public float xMin { get { return x; } }
        public float yMin { get { return y; } }
        public float xMax { get { return width + x; } }
        public float yMax { get { return height + y; } }

        // Half open: the left and top edges are inside, the right and bottom
        // ones outside. NaN and negative sizes contain nothing.
        public bool Contains(Vector2 point)
        {
            return point.x >= xMin && point.x < xMax && point.y >= yMin && point.y < yMax;
        }

        public bool Contains(Vector3 point)
        {
            return point.x >= xMin && point.x < xMax && point.y >= yMin && point.y < yMax;
        }

        public override string ToString()
        {
            return StringFormatHelper.Format("(x:{0}, y:{1}, width:{2}, height:{3})", new object[] { x, y, width, height });
        }

        public override int GetHashCode()
        {
            return FloatHash.Of(x) ^ (FloatHash.Of(width) << 2) ^ (FloatHash.Of(y) >> 2) ^ (FloatHash.Of(height) >> 1);
        }

        public override bool Equals(object other)
        {
            if (!(other is Rect))
                return false;
            Rect r = (Rect)other;
            return x.Equals(r.x) && y.Equals(r.y) && width.Equals(r.width) && height.Equals(r.height);
        }
    }
}

// An axis-aligned box as its centre and half size.
namespace VornaEngine
{
    public partial struct Bounds
    {
        public Vector3 size { get { return extents * 2f; } }
        public Vector3 max { get { return center + extents; } }

        public override string ToString()
        {
            return StringFormatHelper.Format("Center: {0}, Extents: {1}", new object[] { center, extents });
        }

        public override int GetHashCode() { return center.GetHashCode() ^ (extents.GetHashCode() << 2); }

        public override bool Equals(object other)
        {
            if (!(other is Bounds))
                return false;
            Bounds b = (Bounds)other;
            return center.Equals(b.center) && extents.Equals(b.extents);
        }
    }
}

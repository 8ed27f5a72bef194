// Meshes: geometry that scripts build and read. Arrays cross as copies, so a
// changed array reaches the mesh only when it is assigned back.
namespace VornaEngine
{
    public enum MeshTopology
    {
        Triangles = 0,
        Quads = 2,
        Lines = 3,
        LineStrip = 4,
        Points = 5,
    }

    public sealed partial class Mesh : Object
    {
        public Mesh() { Internal_Create(this); }

        public void Clear() { Clear(true); }

        public Vector2[] secondUV
        {
            get { return uv2; }
            set { uv2 = value; }
        }

        public Bounds bounds
        {
            get
            {
                Bounds value = new Bounds();
                INTERNAL_get_bounds(out value);
                return value;
            }
            set { INTERNAL_set_bounds(ref value); }
        }

        public void CombineMeshes(CombineInstance[] combine, bool mergeSubMeshes)
        {
            CombineMeshes(combine, mergeSubMeshes, true);
        }

        public void CombineMeshes(CombineInstance[] combine) { CombineMeshes(combine, true, true); }
    }

    public sealed partial class MeshFilter : Component {}
}

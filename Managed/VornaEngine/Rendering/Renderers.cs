// Renderers and skinned mesh renderers.
namespace VornaEngine
{
    // How many bones move a vertex; passed to the engine unchanged.
    public enum SkinQuality
    {
        Auto = 0,
        Bone1 = 1,
        Bones2 = 2,
        Bones4 = 4,
    }

    public sealed partial class SkinnedMeshRenderer : Renderer
    {
        public Bounds localBounds
        {
            get
            {
                Bounds value = new Bounds();
                INTERNAL_get_localBounds(out value);
                return value;
            }
            set { INTERNAL_set_localBounds(ref value); }
        }

        // Normals are always skinned here; old scripts still set the flag.
        public bool skinNormals
        {
            get { return true; }
            set {}
        }
    }
}

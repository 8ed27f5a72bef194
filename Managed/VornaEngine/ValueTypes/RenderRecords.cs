// Records of rendering, fonts and meshes that cross by reference.
namespace VornaEngine
{
    public partial class Material : Object {}
    public sealed partial class Mesh : Object {}

    public enum FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 }

    // The display writes its native buffer into the second field.
    public partial struct RenderBuffer
    {
        internal int m_RenderTextureInstanceID;
        internal System.IntPtr m_BufferPtr;
    }

    // Texture drawing's arguments, in the order the engine reads them.
    partial struct InternalDrawTextureArguments
    {
        public Rect screenRect;
        public Texture texture;
        public Rect sourceRect;
        public int leftBorder;
        public int rightBorder;
        public int topBorder;
        public int bottomBorder;
        public Color32 color;
        public Material mat;
    }

    public partial struct CombineInstance
    {
        public Mesh mesh;
        public int subMeshIndex;
        public Matrix4x4 transform;
    }
}

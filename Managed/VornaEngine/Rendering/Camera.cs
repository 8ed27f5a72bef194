// A camera's structure-valued members: each reads through a zero-filled
// value or passes its argument by reference to the native side.
namespace VornaEngine
{
    public enum CameraClearFlags
    {
        Skybox = 1,
        Color = 2,
        SolidColor = 2,
        Depth = 3,
        Nothing = 4
    }

    public enum RenderingPath
    {
        UsePlayerSettings = -1,
        VertexLit = 0,
        Forward = 1,
        DeferredLighting = 2
    }

    [System.Flags]
    public enum DepthTextureMode
    {
        None = 0,
        Depth = 1,
        DepthNormals = 2
    }

    public sealed partial class Camera
    {
        public Color backgroundColor
        {
            get { Color value = new Color(); INTERNAL_get_backgroundColor(out value); return value; }
            set { INTERNAL_set_backgroundColor(ref value); }
        }

        public Rect pixelRect
        {
            get { Rect value = new Rect(); INTERNAL_get_pixelRect(out value); return value; }
        }

        public Matrix4x4 worldToCameraMatrix
        {
            get { Matrix4x4 value = new Matrix4x4(); INTERNAL_get_worldToCameraMatrix(out value); return value; }
            set { INTERNAL_set_worldToCameraMatrix(ref value); }
        }

        public Matrix4x4 projectionMatrix
        {
            get { Matrix4x4 value = new Matrix4x4(); INTERNAL_get_projectionMatrix(out value); return value; }
            set { INTERNAL_set_projectionMatrix(ref value); }
        }

        // The HUD converts every target each frame: the wrapper inlines into
        // the caller, and the raw call answers every live camera that needs
        // no load; the checked call raises or loads for the rest.
        [System.Runtime.CompilerServices.MethodImpl(System.Runtime.CompilerServices.MethodImplOptions.AggressiveInlining)]
        public Vector3 WorldToScreenPoint(Vector3 position)
        {
            Vector3 result;
            if (INTERNAL_CALL_TryWorldToScreenPoint(this, ref position, out result) == 0)
                INTERNAL_CALL_WorldToScreenPoint(this, ref position, out result);
            return result;
        }

        public Ray ScreenPointToRay(Vector3 position)
        {
            Ray result;
            INTERNAL_CALL_ScreenPointToRay(this, ref position, out result);
            return result;
        }

        public Ray ViewportPointToRay(Vector3 position)
        {
            Ray result;
            INTERNAL_CALL_ViewportPointToRay(this, ref position, out result);
            return result;
        }
    }

    public sealed partial class Light
    {
        public Color color
        {
            get { Color value = new Color(); INTERNAL_get_color(out value); return value; }
            set { INTERNAL_set_color(ref value); }
        }
    }
}

// The test-only camera, GUI element and glyph calls of vorna_managed_tests
// (see HostRenderCalls.cpp).
using System.Runtime.CompilerServices;
using VornaEngine;

namespace VornaTests
{
    public static class RenderHost
    {
        // The render manager's window rectangle, from (0, 0); what a window
        // resize sets.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetWindowSize(float width, float height);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetViewport(Camera camera, float x, float y, float width, float height);

        // Whether the camera still derives its projection or view itself.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool IsProjectionImplicit(Camera camera);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool IsViewImplicit(Camera camera);

        // The camera's flags that say its projection must be rebuilt.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool IsProjectionDirty(Camera camera);

        // The stored rendering path, as given.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int RenderingPathField(Camera camera);

        // The target texture's instance id (0: the screen).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int TargetTextureId(Camera camera);

        // The id of the camera the render manager calls current (0: none).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int CurrentCameraId();
        // Camera.current from now on (null clears it).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetCurrentCamera(Camera camera);

        // The GUI text's stored alignment and anchor, as the 16-bit fields.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int TextAlignmentField(GUIText text);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int TextAnchorField(GUIText text);
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string TextField(GUIText text);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern float CharacterWidth(Font font, char ch, int size, int style);

        // The font's stored record at index: its last-used frame.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int LastUsedFrame(Font font, int index);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int FontNameCount(Font font);

        // The material's offset of the named texture; scripts can only set it.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void TextureOffset(Material material, string propertyName, out Vector2 offset);

        // The renderer gets that many material slots (scripts cannot add them).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetMaterialCount(Renderer renderer, int count);

        // Property names become the shader runtime's ids (true), as in the
        // player, or all go to -1 as the host starts (false).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void InternPropertyNames(bool on);

        // Draws the onscreen cameras, GUI layers included, into the frame.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void RenderCameras();

        // The device's pixel-format conversions (ARGB32 goes up as RGBA), as the player has them.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void InstallImageServices();
    }
}

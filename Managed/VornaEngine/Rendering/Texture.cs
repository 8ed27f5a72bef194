// Textures: sizes and settings, 2D textures that scripts create and fill,
// and off-screen render targets.
using System;

namespace VornaEngine
{
    public enum TextureFormat
    {
        Alpha8 = 1,
        ARGB4444 = 2,
        RGB24 = 3,
        RGBA32 = 4,
        ARGB32 = 5,
        RGB565 = 7,
        DXT1 = 10,
        DXT5 = 12,
        RGBA4444 = 13,
        PVRTC_RGB2 = 30,
        PVRTC_RGBA2 = 31,
        PVRTC_RGB4 = 32,
        PVRTC_RGBA4 = 33,
        ETC_RGB4 = 34,
        ATC_RGB4 = 35,
        ATC_RGBA8 = 36,
        BGRA32 = 37,
    }

    public enum TextureWrapMode
    {
        Repeat = 0,
        Clamp = 1,
    }

    public partial class Texture : Object
    {
        internal const string kSizeNotSettable = "The size of a texture cannot be set; create a texture of the new size instead.";

        public virtual int width
        {
            get { return Internal_GetWidth(this); }
            set { throw new Exception(kSizeNotSettable); }
        }

        public virtual int height
        {
            get { return Internal_GetHeight(this); }
            set { throw new Exception(kSizeNotSettable); }
        }
    }

    public sealed partial class Texture2D : Texture
    {
        public Texture2D(int width, int height)
        {
            Internal_Create(this, width, height, TextureFormat.ARGB32, true, false, IntPtr.Zero);
        }

        public Texture2D(int width, int height, TextureFormat format, bool mipmap)
        {
            Internal_Create(this, width, height, format, mipmap, false, IntPtr.Zero);
        }

        public void SetPixels(Color[] colors) { SetPixels(colors, 0); }

        // The level's size: each side shifted right by the level (the shift
        // count taken modulo 32, as C# does), at least one texel.
        public void SetPixels(Color[] colors, int miplevel)
        {
            int w = width >> miplevel;
            if (w < 1)
                w = 1;
            int h = height >> miplevel;
            if (h < 1)
                h = 1;
            SetPixels(0, 0, w, h, colors, miplevel);
        }

        public void Apply() { Apply(true, false); }
    }

    public sealed partial class RenderTexture : Texture
    {
        // Asks for the device's own colour format.
        const RenderTextureFormat kDefaultFormat = RenderTextureFormat.Default;

        public RenderTexture(int width, int height, int depth)
        {
            Internal_CreateRenderTexture(this);
            this.width = width;
            this.height = height;
            this.depth = depth;
            format = kDefaultFormat;
            Internal_SetSRGBReadWrite(this, QualitySettings.activeColorSpace == (int)ColorSpace.Linear);
            isPowerOfTwo = Mathf.IsPowerOfTwo(width) && Mathf.IsPowerOfTwo(height);
        }

        public override int width
        {
            get { return Internal_GetWidth(this); }
            set { Internal_SetWidth(this, value); }
        }

        public override int height
        {
            get { return Internal_GetHeight(this); }
            set { Internal_SetHeight(this, value); }
        }
    }
}

// The screen, the device's capabilities, quality options and GL state.
using System;

namespace VornaEngine
{
    public enum RenderTextureFormat
    {
        ARGB32 = 0,
        Depth = 1,
        ARGBHalf = 2,
        RGB565 = 4,
        ARGB4444 = 5,
        ARGB1555 = 6,
        Default = 7,
    }

    public enum NPOTSupport
    {
        None = 0,
        Restricted = 1,
        Full = 2,
    }

    public enum ColorSpace
    {
        Gamma = 0,
        Linear = 1,
    }

    public sealed partial class Screen {}

    public sealed partial class SystemInfo
    {
        public static bool SupportsRenderTextureFormat(RenderTextureFormat format)
        {
            return SupportsRenderTextureFormat((int)format);
        }
    }

    public sealed partial class QualitySettings {}

    public sealed partial class GL {}

    // Draws textures on the screen for the immediate-mode GUI; its drawing
    // call arrives with the GUI's texture drawing. Made with new, it holds
    // nothing and does nothing.
    public sealed partial class Graphics
    {
        public Graphics() {}
    }
}

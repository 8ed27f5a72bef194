// The water scripts' test calls of vorna_managed_tests (HostWaterCalls.cpp).
using System.Runtime.CompilerServices;
using VornaEngine;

namespace VornaTests
{
    public static class WaterHost
    {
        // A material over a new shader made from its text.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Material NewMaterialFromShader(string shaderText);

        // The Null device's fixed-function passes, framebuffer objects and
        // depth render-texture format; false on any other device.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool SetDeviceSupport(bool fixedFunction, bool framebuffers, bool depthFormat);

        // The Null device's reversed-winding flag (0 or 1); -1 on any other device.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int UserBackfaceMode();

        // 0xRRGGBB per pixel, bottom row first.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int[] ReadRenderTexture(RenderTexture texture);

        // A shader's maximum level of detail; -1 for anything else.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int ShaderMaximumLOD(Shader shader);

        // The renderer's one material slot holds the material.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void SetSharedMaterial(Renderer renderer, Material material);

        // Whether a global shader keyword is on.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool KeywordEnabled(string keyword);

        // What a material's matrix property holds; false when none.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool MaterialMatrix(Material material, string name, out Matrix4x4 value);

        // The texture a material's texture property holds.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Texture MaterialTexture(Material material, string name);
    }
}

// The test-only texture, mesh and renderer calls of vorna_managed_tests (see
// HostTextureCalls.cpp): engine state that scripts cannot read.
using System.Runtime.CompilerServices;
using VornaEngine;

namespace VornaTests
{
    public static class TextureHost
    {
        // "format=F mips=0|1 colorSpace=C readable=0|1"
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string DescribeTexture(Texture2D texture);

        // "WxH depth=D format=F default=F srgb=0|1 script=0|1"
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern string DescribeRenderTexture(RenderTexture texture);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool CreateSurfaces(RenderTexture texture);

        // A linear project on a device with sRGB textures (true), or gamma.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool UseLinearColorSpace(bool linear);

        // A mesh engine code makes for itself, by its instance id.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int MeshFromCode(int finishLoadMode);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool HasWrapper(int instanceId);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void DestroyObject(int instanceId);

        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int BonesPerVertex(SkinnedMeshRenderer renderer);

        // The stored bytes of pixel (x, y) of a four-byte format, first byte
        // highest (ARGB32: 0xAARRGGBB); 0 outside the image or for another format.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern uint StoredPixel(Texture2D texture, int x, int y);
    }
}

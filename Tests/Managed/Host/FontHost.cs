// The test-only font calls of vorna_managed_tests (see HostFontCalls.cpp).
using System.Runtime.CompilerServices;
using VornaEngine;

namespace VornaTests
{
    public static class FontHost
    {
        // A dynamic font over Liberation Sans at size 16 whose texture holds
        // four glyphs before it must be rebuilt.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern Font MakeDynamicFont();

        // Renders and packs the characters of text at size; false when the
        // texture cannot hold them.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern bool CacheText(Font font, string text, int size);

        // From now on the first flush of the text meshes after a rebuild
        // caches "e" into font (null: flushes do nothing).
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern void NestRebuilds(Font font);

        // The flushes since NestRebuilds.
        [MethodImpl(MethodImplOptions.InternalCall)]
        public static extern int Flushes();
    }
}

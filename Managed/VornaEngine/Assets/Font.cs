// Fonts and the rebuild of their textures.
using System;
using System.Runtime.CompilerServices;

namespace VornaEngine
{
    public sealed partial class Font : Object
    {
        static void InvokeFontTextureRebuildCallback_Internal(Font font) {}
    }
}

// Cameras, textures and render targets.
using System;
using System.Runtime.CompilerServices;

namespace VornaEngine
{
    public sealed partial class Camera : Behaviour {}
    public partial class Texture : Object {}
    public sealed partial class RenderTexture : Texture {}
}

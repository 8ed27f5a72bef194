// Game objects and their transforms.
using System;
using System.Runtime.CompilerServices;

namespace VornaEngine
{
    public sealed partial class GameObject : Object {}
    public partial class Transform : Component {}
}

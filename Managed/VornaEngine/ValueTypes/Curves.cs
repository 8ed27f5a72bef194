// Animation curves and gradients: managed shells over native records.
using System;
using System.Runtime.CompilerServices;

namespace VornaEngine
{
    public sealed partial class AnimationCurve {}
    public sealed partial class Gradient {}
}

// Animation curves and gradients: managed shells over native records.
using System;
using System.Runtime.CompilerServices;

namespace VornaEngine
{
    public sealed partial class AnimationCurve
    {
        // The address of the native curve; the first field after the header.
        internal IntPtr m_Ptr;

        public AnimationCurve(Keyframe[] keys) { Init(keys); }
        public AnimationCurve() { Init(null); }
        ~AnimationCurve() { Cleanup(); }

        // A copy: changing the array changes nothing until it is set back.
        public Keyframe[] keys { get { return GetKeys(); } set { SetKeys(value); } }
    }

    public sealed partial class Gradient
    {
        // The address of the native gradient; the first field after the header.
        internal IntPtr m_Ptr;

        public Gradient() { Init(); }
        ~Gradient() { Cleanup(); }

        public Color Evaluate(float time) { Color value; Evaluate(time, out value); return value; }
    }
}

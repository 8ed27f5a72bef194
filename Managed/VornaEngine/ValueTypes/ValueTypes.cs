// The value types that cross between the engine and scripts by value; their layouts are part of the binding.
using System;
using System.Runtime.CompilerServices;

namespace VornaEngine
{
    public partial struct Vector2 { public float x, y; }
    public partial struct Vector3 { public float x, y, z; }
    public partial struct Vector4 { public float x, y, z, w; }
    public partial struct Quaternion { public float x, y, z, w; }
    public partial struct Color { public float r, g, b, a; }
    public partial struct Color32 { public byte r, g, b, a; }
    public partial struct Rect { public float x, y, width, height; }
    public partial struct Mathf {}
    public partial struct Matrix4x4 { public float m00, m10, m20, m30, m01, m11, m21, m31, m02, m12, m22, m32, m03, m13, m23, m33; }
    public partial struct Bounds { public Vector3 center, extents; }
    public partial struct LayerMask { public int value; }
    public partial struct CharacterInfo { public int index; public Rect uv, vert; public float width; public int size; public FontStyle style; public bool flipped; }
    public partial struct Keyframe { public float time, value, inSlope, outSlope; }
    public partial struct BoneWeight { public float weight0, weight1, weight2, weight3; public int boneIndex0, boneIndex1, boneIndex2, boneIndex3; }
    public partial struct GradientColorKey { public Color color; public float time; }
    public partial struct GradientAlphaKey { public float alpha, time; }
    public partial struct AnimatorStateInfo { int m_FullPath, m_Name; float m_NormalizedTime, m_Length; int m_Tag, m_Loop; }
    public partial struct AnimatorTransitionInfo { int m_Name, m_UserName; float m_NormalizedTime; }
    public partial struct AnimationInfo { int m_ClipInstanceID; float m_Weight; }

    // Classes the engine looks up at start-up whose contents nothing uses.
    public partial struct Resolution {}
    public partial struct Particle {}
    public partial struct NetworkPlayer {}
    public partial struct SkeletonBone {}
    public partial struct HumanBone {}
    public partial struct CacheIndex {}
}

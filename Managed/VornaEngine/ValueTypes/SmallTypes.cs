// Curve keys, layer masks and skinning weights.
namespace VornaEngine
{
    public partial struct Keyframe
    {
        public Keyframe(float time, float value)
        {
            this.time = time;
            this.value = value;
            inSlope = 0f;
            outSlope = 0f;
        }

        public Keyframe(float time, float value, float inSlope, float outSlope)
        {
            this.time = time;
            this.value = value;
            this.inSlope = inSlope;
            this.outSlope = outSlope;
        }
    }

    // Bit n stands for layer n.
    public partial struct LayerMask
    {
        public static implicit operator int(LayerMask mask) { return mask.value; }

        public static implicit operator LayerMask(int value)
        {
            LayerMask mask;
            mask.value = value;
            return mask;
        }
    }

    // No ToString of its own: the runtime's default applies.
    public partial struct BoneWeight
    {
        public override int GetHashCode()
        {
            return boneIndex0 ^ (boneIndex1 << 2) ^ (boneIndex2 >> 2) ^ (boneIndex3 >> 1)
                 ^ (FloatHash.Of(weight0) << 5) ^ (FloatHash.Of(weight1) << 4)
                 ^ (FloatHash.Of(weight2) >> 4) ^ (FloatHash.Of(weight3) >> 3);
        }

        public override bool Equals(object other)
        {
            if (!(other is BoneWeight))
                return false;
            BoneWeight w = (BoneWeight)other;
            return boneIndex0 == w.boneIndex0 && boneIndex1 == w.boneIndex1 && boneIndex2 == w.boneIndex2
                && boneIndex3 == w.boneIndex3
                && new Vector4(weight0, weight1, weight2, weight3).Equals(new Vector4(w.weight0, w.weight1, w.weight2, w.weight3));
        }
    }
}

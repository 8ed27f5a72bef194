/*
 * Does arithmetic on humanoid poses by pairing one rule for the root and goal transforms with
 * another for the muscle and finger floats. ForEachTransform visits the transforms together with
 * their mask bits, and TransformAt turns such a bit back into the matching transform of another
 * pose, so inputs and output stay paired. Nothing is kept between calls. A difference taken with
 * HumanPoseSub can be laid onto another pose with HumanPoseAdd, or by weight with
 * HumanPoseAdditiveLayerBlend, which shares its Weighted step with HumanPoseWeight.
 */
#include "Runtime/AnimationRuntime/HumanPoseArithmetic.h"

#include <algorithm>
#include <utility>

namespace kelvora::human
{
using math::float4;
using math::lanes;
using math::xform;

namespace
{
// Signs for muscles 0 to 17, which have no left or right twin; -1 marks a value that changes
// direction in the mirrored pose. Since 1 and -1 are their own inverses, a second mirror restores
// the values.
constexpr float kMirrorSigns[18] = {1, -1, -1, 1, -1, -1, 1, -1, -1, 1, -1, -1, 1, -1, 1, -1, 1, -1};
// The limb blocks follow the first 18 muscles without gaps: left leg 18 to 25, right leg 26 to 33,
// left arm 34 to 42, right arm 43 to 51. A changed count has to move the starts behind it.
constexpr uint32_t kLeftLegMuscle = 18, kRightLegMuscle = 26, kLegMuscleCount = 8;
constexpr uint32_t kLeftArmMuscle = 34, kRightArmMuscle = 43, kArmMuscleCount = 9;

// Compares both words with a freshly built full mask, so one cleared bit sends HumanPoseMaskedCopy
// down its selective path.
bool IsFullMask(const HumanPoseMask& mask)
{
    HumanPoseMask full;
    FullHumanPoseMask(full);
    return mask.word0 == full.word0 && mask.word1 == full.word1;
}

/// The root and the four goal transforms, visited in one order.
template <class Pose, class Visit>
void ForEachTransform(Pose& pose, Visit visit)
{
    visit(pose.m_RootX, kMaskRootIndex);
    for (uint32_t g = 0; g < kLastGoal; ++g)
        visit(pose.m_GoalArray[g].m_X, kMaskGoalIndex + g);
}

// Scales how far a transform is from the identity. With k = 0.5 a translation of 2 becomes 1 and a
// scale of 4 becomes 2: scales combine by multiplying, so their weight is an exponent.
xform Weighted(const xform& x, float k)
{
    xform r;
    r.t = x.t * k;
    r.q = math::store(math::quatWeight(math::load(x.q), k));
    r.s = math::signedPow(x.s, k);
    return r;
}

/// s sign(s) |s|^w, skipping the powers when s is exactly 1 (1^w is 1).
float4 ScalePower(const float4& s, float w)
{
    if (s == float4(1.0f, 1.0f, 1.0f, 1.0f))
        return s;
    return math::signedPow(s, w);
}
}  // namespace

void HumanPoseClear(HumanPose& pose)
{
    ForEachTransform(pose, [](xform& x, uint32_t) { x = xform(); });
    std::fill(pose.m_DoFArray.begin(), pose.m_DoFArray.end(), 0.0f);
    std::fill(pose.m_LeftHandPose.m_DoFArray.begin(), pose.m_LeftHandPose.m_DoFArray.end(), 0.0f);
    std::fill(pose.m_RightHandPose.m_DoFArray.begin(), pose.m_RightHandPose.m_DoFArray.end(), 0.0f);
}

void HumanPoseCopy(HumanPose& destination, const HumanPose& source, bool musclesOnly)
{
    if (!musclesOnly)
    {
        destination.m_RootX = source.m_RootX;
        for (uint32_t g = 0; g < kLastGoal; ++g)
            destination.m_GoalArray[g].m_X = source.m_GoalArray[g].m_X;
    }
    destination.m_DoFArray = source.m_DoFArray;
    // HandPoseCopyDoF takes the source first, the reverse of this function's parameter order.
    HandPoseCopyDoF(source.m_LeftHandPose, destination.m_LeftHandPose);
    HandPoseCopyDoF(source.m_RightHandPose, destination.m_RightHandPose);
}

// Unselected parts are reset, not left alone as in the two layer blends, so no old muscle, finger,
// goal or root value of the destination survives.
void HumanPoseMaskedCopy(HumanPose& destination, const HumanPose& source, const HumanPoseMask& mask)
{
    if (IsFullMask(mask))
    {
        HumanPoseCopy(destination, source, false);
        return;
    }
    for (uint32_t i = 0; i < kLastMuscle; ++i)
        destination.m_DoFArray[i] = mask.test(kMaskMuscleIndex + i) ? source.m_DoFArray[i] : 0.0f;
    const std::pair<const HandPose*, HandPose*> hands[] = {
        {&source.m_LeftHandPose, &destination.m_LeftHandPose},
        {&source.m_RightHandPose, &destination.m_RightHandPose}};
    for (uint32_t h = 0; h < 2; ++h)
    {
        // One bit covers a whole hand. Hand 0 is the left and hand 1 the right, so the right
        // hand's bit must directly follow the left's.
        if (mask.test(kMaskLeftHandIndex + h))
            HandPoseCopyDoF(*hands[h].first, *hands[h].second);
        else
            std::fill(hands[h].second->m_DoFArray.begin(), hands[h].second->m_DoFArray.end(), 0.0f);
    }
    for (uint32_t g = 0; g < kLastGoal; ++g)
        destination.m_GoalArray[g].m_X = mask.test(kMaskGoalIndex + g) ? source.m_GoalArray[g].m_X : xform();
    destination.m_RootX = mask.test(kMaskRootIndex) ? source.m_RootX : xform();
}

namespace
{
/// result[i] = op(a[i], b[i]) over the 52 muscles and both hands' fingers.
template <class Op>
void CombineValues(HumanPose& result, const HumanPose& a, const HumanPose& b, Op op)
{
    for (uint32_t i = 0; i < kLastMuscle; ++i)
        result.m_DoFArray[i] = op(a.m_DoFArray[i], b.m_DoFArray[i]);
    for (uint32_t i = 0; i < kHandPoseFingerValueCount; ++i)
    {
        result.m_LeftHandPose.m_DoFArray[i] = op(a.m_LeftHandPose.m_DoFArray[i], b.m_LeftHandPose.m_DoFArray[i]);
        result.m_RightHandPose.m_DoFArray[i] =
            op(a.m_RightHandPose.m_DoFArray[i], b.m_RightHandPose.m_DoFArray[i]);
    }
}

// Reverses the numbering of ForEachTransform: bit kMaskGoalIndex + 2 returns goal 2. A bit other
// than the root's must belong to a goal, because the difference is used as an index unchecked.
const xform& TransformAt(const HumanPose& pose, uint32_t maskBit)
{
    return maskBit == kMaskRootIndex ? pose.m_RootX : pose.m_GoalArray[maskBit - kMaskGoalIndex].m_X;
}
}  // namespace

void HumanPoseAdd(HumanPose& result, const HumanPose& a, const HumanPose& b)
{
    // A slot of the result depends on the same slot of a and b alone, which is what lets result be
    // one of the operands.
    ForEachTransform(result, [&](xform& x, uint32_t bit) { x = math::xformMul(TransformAt(a, bit), TransformAt(b, bit)); });
    CombineValues(result, a, b, [](float u, float v) { return u + v; });
}

// Expresses a in b's frame by applying the conjugate of b's rotation to the offset and to a's
// rotation. With b turned 90 degrees about z, an offset of (0, 2, 0) becomes (2, 0, 0), which
// HumanPoseAdd turns back into (0, 2, 0).
void HumanPoseSub(HumanPose& result, const HumanPose& a, const HumanPose& b)
{
    ForEachTransform(result, [&](xform& x, uint32_t bit) {
        const xform& from = TransformAt(a, bit);
        const xform& reference = TransformAt(b, bit);
        const lanes inverse = math::quatConj(math::load(reference.q));
        // The scale of d stays at its default, so whatever scale x held is replaced by 1.
        xform d;
        d.t = math::store(math::quatRotate(inverse, math::load(from.t - reference.t)));
        d.q = math::store(math::normalize4(math::quatMul(inverse, math::load(from.q))));
        x = d;
    });
    CombineValues(result, a, b, [](float u, float v) { return u - v; });
}

void HumanPoseWeight(HumanPose& result, const HumanPose& pose, float k)
{
    ForEachTransform(result, [&](xform& x, uint32_t bit) { x = Weighted(TransformAt(pose, bit), k); });
    // CombineValues needs two operands, so the pose is passed twice and the second value is
    // ignored.
    CombineValues(result, pose, pose, [k](float u, float) { return u * k; });
}

void HumanPoseMirror(HumanPose& pose)
{
    for (uint32_t i = 0; i < 18; ++i)
        pose.m_DoFArray[i] *= kMirrorSigns[i];
    // Limb values trade sides without a sign change, so both sides must share one convention: 0.3
    // on the left has to be the mirror image of 0.3 on the right.
    for (uint32_t i = 0; i < kLegMuscleCount; ++i)
        std::swap(pose.m_DoFArray[kLeftLegMuscle + i], pose.m_DoFArray[kRightLegMuscle + i]);
    for (uint32_t i = 0; i < kArmMuscleCount; ++i)
        std::swap(pose.m_DoFArray[kLeftArmMuscle + i], pose.m_DoFArray[kRightArmMuscle + i]);
    std::swap(pose.m_GoalArray[0].m_X, pose.m_GoalArray[1].m_X);
    std::swap(pose.m_GoalArray[2].m_X, pose.m_GoalArray[3].m_X);
    // Reflects across the plane x = 0: the position's x flips, and the rotation keeps its x part
    // while y and z flip. The scale is untouched.
    auto mirror = [](xform& x) {
        x.t.x = -x.t.x;
        x.q = float4(x.q.x, -x.q.y, -x.q.z, x.q.w);
    };
    for (uint32_t g = 0; g < kLastGoal; ++g)
    {
        xform& x = pose.m_GoalArray[g].m_X;
        mirror(x);
        // A half turn about y (feet) or z (hands) keeps the goal frames
        // right-handed after the reflection.
        const float4 halfTurn = g < 2 ? float4(0, 1, 0, 0) : float4(0, 0, 1, 0);
        // The extra turn cancels on a second mirror: reflecting h = (0, 1, 0, 0) gives -h, and -h
        // * h is the identity, so the first rotation comes back.
        x.q = math::normalize(math::quatMul(x.q, halfTurn));
    }
    mirror(pose.m_RootX);
    std::swap(pose.m_LeftHandPose.m_DoFArray, pose.m_RightHandPose.m_DoFArray);
}

// Sums into locals and writes result after the last input has been read, so result may be one of
// the poses. With count 0 the transforms come out as the identity and the values as 0.
void HumanPoseBlend(HumanPose& result, const HumanPose* const* poses, const float* weights, uint32_t count)
{
    static_assert(kLastMuscle % 4 == 0 && kHandPoseFingerValueCount % 4 == 0, "values fill whole registers");
    constexpr uint32_t kMuscleLanes = kLastMuscle / 4, kFingerLanes = kHandPoseFingerValueCount / 4;
    // In these three arrays slot 0 is the root and slot i + 1 is goal i.
    lanes t[1 + kLastGoal], q[1 + kLastGoal];
    float4 s[1 + kLastGoal];
    for (uint32_t i = 0; i <= kLastGoal; ++i)
    {
        t[i] = _mm_setzero_ps();
        q[i] = _mm_setzero_ps();
        s[i] = float4(1.0f, 1.0f, 1.0f, 1.0f);
    }
    lanes muscles[kMuscleLanes], left[kFingerLanes], right[kFingerLanes];
    for (lanes& v : muscles)
        v = _mm_setzero_ps();
    for (uint32_t j = 0; j < kFingerLanes; ++j)
        left[j] = right[j] = _mm_setzero_ps();
    float total = 0.0f;
    for (uint32_t k = 0; k < count; ++k)
    {
        const HumanPose& pose = *poses[k];
        const float w = weights[k];
        const lanes wl = math::splat(w);
        // Weights are not divided by their total: muscles of 0.8 and 0.4 at 0.25 each give 0.3,
        // not 0.6.
        total += w;
        for (uint32_t j = 0; j < kMuscleLanes; ++j)
            muscles[j] = _mm_add_ps(muscles[j], _mm_mul_ps(wl, _mm_loadu_ps(pose.m_DoFArray.data() + 4 * j)));
        for (uint32_t j = 0; j < kFingerLanes; ++j)
        {
            left[j] = _mm_add_ps(left[j], _mm_mul_ps(wl, _mm_loadu_ps(pose.m_LeftHandPose.m_DoFArray.data() + 4 * j)));
            right[j] =
                _mm_add_ps(right[j], _mm_mul_ps(wl, _mm_loadu_ps(pose.m_RightHandPose.m_DoFArray.data() + 4 * j)));
        }
        for (uint32_t i = 0; i <= kLastGoal; ++i)
        {
            const xform& x = i == 0 ? pose.m_RootX : pose.m_GoalArray[i - 1].m_X;
            t[i] = _mm_add_ps(t[i], _mm_mul_ps(wl, math::load(x.t)));
            // Against the zero sum of the first input the dot is 0: never negated.
            q[i] = _mm_add_ps(q[i], _mm_mul_ps(wl, math::quatAlign(q[i], math::load(x.q))));
            // Scales multiply up from 1, so a scale of 4 at weight 0.5 contributes a factor of 2,
            // and missing weight changes nothing.
            s[i] = s[i] * ScalePower(x.s, w);
        }
    }
    // Two weights of 0.25 leave a fill of 0.5; a total above 1 is clamped to a fill of 0 and does
    // not subtract.
    const float fill = std::min(1.0f, std::max(0.0f, 1.0f - total));
    // _mm_set_ps takes the highest lane first, so fill lands in w.
    const lanes identityFill = _mm_set_ps(fill, 0.0f, 0.0f, 0.0f);
    for (uint32_t i = 0; i <= kLastGoal; ++i)
    {
        xform& x = i == 0 ? result.m_RootX : result.m_GoalArray[i - 1].m_X;
        x.t = math::store(t[i]);
        x.q = math::store(math::normalize4(_mm_add_ps(q[i], identityFill)));
        x.s = s[i];
    }
    for (uint32_t j = 0; j < kMuscleLanes; ++j)
        _mm_storeu_ps(result.m_DoFArray.data() + 4 * j, muscles[j]);
    for (uint32_t j = 0; j < kFingerLanes; ++j)
    {
        _mm_storeu_ps(result.m_LeftHandPose.m_DoFArray.data() + 4 * j, left[j]);
        _mm_storeu_ps(result.m_RightHandPose.m_DoFArray.data() + 4 * j, right[j]);
    }
}

namespace
{
/// The masked muscles and fingers: destination = op(destination, source).
template <class Op>
void ForEachMaskedValue(HumanPose& destination, const HumanPose& source, const HumanPoseMask& mask, Op op)
{
    // Values outside the mask are not written and keep what the destination held.
    for (uint32_t i = 0; i < kLastMuscle; ++i)
        if (mask.test(kMaskMuscleIndex + i))
            destination.m_DoFArray[i] = op(destination.m_DoFArray[i], source.m_DoFArray[i]);
    const std::pair<const HandPose*, HandPose*> hands[] = {
        {&source.m_LeftHandPose, &destination.m_LeftHandPose},
        {&source.m_RightHandPose, &destination.m_RightHandPose}};
    for (uint32_t h = 0; h < 2; ++h)
        if (mask.test(kMaskLeftHandIndex + h))
            for (uint32_t i = 0; i < kHandPoseFingerValueCount; ++i)
                hands[h].second->m_DoFArray[i] = op(hands[h].second->m_DoFArray[i], hands[h].first->m_DoFArray[i]);
}
}  // namespace

void HumanPoseOverrideLayerBlend(HumanPose& destination, const HumanPose& source, float weight,
                                 const HumanPoseMask& mask)
{
    // The negated comparison also returns for a NaN weight, leaving the destination unchanged.
    if (!(weight > 0.0f))
        return;
    // From 1 upwards the source is taken over exactly, so a weight of 1.5 does not extrapolate.
    const bool replace = weight >= 1.0f;
    ForEachMaskedValue(destination, source, mask, [weight, replace](float d, float s) {
        return replace ? s : d * (1.0f - weight) + s * weight;
    });
    ForEachTransform(destination, [&](xform& d, uint32_t bit) {
        if (!mask.test(bit))
            return;
        const xform& s = TransformAt(source, bit);
        if (replace)
        {
            d = s;
            return;
        }
        const lanes wl = math::splat(weight);
        const lanes dq = math::load(d.q);
        // q and -q are the same rotation; aligning the source first makes the mix take the shorter
        // way. The straight-line mix below shortens the quaternion, hence the normalising.
        const lanes sq = math::quatAlign(dq, math::load(s.q));
        d.t = math::store(_mm_add_ps(math::load(d.t), _mm_mul_ps(wl, _mm_sub_ps(math::load(s.t), math::load(d.t)))));
        d.q = math::store(math::normalize4(_mm_add_ps(dq, _mm_mul_ps(wl, _mm_sub_ps(sq, dq)))));
        // A geometric blend: magnitudes 4 and 1 at weight 0.5 give 2 * 1 = 2. The absolute value
        // drops the signs signedPow carries, because the sign is chosen separately.
        const float4 magnitude = math::store(math::abs4(math::load(math::signedPow(d.s, 1.0f - weight) *
                                                                   math::signedPow(s.s, weight))));
        // A sign cannot be interpolated, so the heavier side decides; at exactly 0.5 the
        // destination's is kept.
        const float4 sign = math::store(math::sign4(math::load(weight > 0.5f ? s.s : d.s)));
        d.s = magnitude * sign;
    });
}

void HumanPoseAdditiveLayerBlend(HumanPose& destination, const HumanPose& source, float weight,
                                 const HumanPoseMask& mask)
{
    if (!(weight > 0.0f))
        return;
    // Unlike the override blend, the weight is not capped at 1: d = 0.2, s = 0.5 and weight 2 give
    // 1.2.
    ForEachMaskedValue(destination, source, mask, [weight](float d, float s) { return d + weight * s; });
    ForEachTransform(destination, [&](xform& d, uint32_t bit) {
        // Multiplying on the right applies the offset in the destination's own frame, the order
        // HumanPoseAdd uses too.
        if (mask.test(bit))
            d = math::xformMul(d, Weighted(TransformAt(source, bit), weight));
    });
}
}  // namespace kelvora::human

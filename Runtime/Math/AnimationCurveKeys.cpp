/*
 * Edits keyframe curves: smooths tangents, adds and moves keys, splits segments, copies time
 * ranges, closes loops and folds a float curve into one component of a vector or quaternion curve.
 * Most edits copy the key array, change the copy and store it back whole, so an index or reference
 * taken earlier must not be assumed to survive an edit. The searches are binary and need keys
 * sorted by time. Range copies and merges share one route: find the segment around a time, then
 * evaluate it as a cubic to make a new key there.
 */
#include <algorithm>
#include <cmath>

#include "Runtime/Math/AnimationCurve.h"

namespace
{
// A segment this short has no usable slope.
constexpr float kSmoothGap = 0.00001f;
using curve_detail::kSplitMinLength;
using curve_detail::kSplitOutside;
using curve_detail::kSplitSteepSlope;
// Keys of a copied range this close to its ends are taken as they are.
constexpr float kRangeKeyTolerance = 0.001f;
// Compared after both ends are clamped to the key times, so a range lying wholly before or after
// the keys shrinks to zero length and is refused.
constexpr float kMinRangeLength = 0.001f;
// Times this close count as one key when merging curves.
constexpr float kMergeTolerance = 0.000002f;

// These overloads let the templates below loop over a float, a vector or a quaternion alike. A
// quaternion is handled as four independent numbers, and nothing in these helpers normalizes it.
inline int ComponentCount(float) { return 1; }
inline int ComponentCount(const Vector3f&) { return 3; }
inline int ComponentCount(const Quaternionf&) { return 4; }
inline float& Component(float& v, int) { return v; }
inline float Component(const float& v, int) { return v; }
inline float& Component(Vector3f& v, int i) { return v[i]; }
inline float Component(const Vector3f& v, int i) { return v[i]; }
inline float& Component(Quaternionf& q, int i) { return q[i]; }
inline float Component(const Quaternionf& q, int i) { return q[i]; }

// The components are written one by one because a plain float declared as T value starts out
// uninitialized.
template <typename T>
T Zero()
{
    T value;
    for (int i = 0; i < ComponentCount(value); ++i)
        Component(value, i) = 0.0f;
    return value;
}

/// (b - a) / dt per component, 0 for a gap of kSmoothGap or less.
template <typename T>
T SegmentSlope(const KeyframeTpl<T>& a, const KeyframeTpl<T>& b)
{
    const float dt = b.time - a.time;
    T slope = Zero<T>();
    if (std::fabs(dt) <= kSmoothGap)
        return slope;
    for (int i = 0; i < ComponentCount(slope); ++i)
        Component(slope, i) = (Component(b.value, i) - Component(a.value, i)) / dt;
    return slope;
}

// The two weights sum to 1: bias 0 gives the average, 1 takes just the previous slope and -1 just
// the next. With next 4, previous 2 and bias 0.5 the result is 0.25 * 4 + 0.75 * 2 = 2.5.
template <typename T>
T Blend(const T& next, const T& previous, float bias)
{
    T slope = Zero<T>();
    for (int i = 0; i < ComponentCount(slope); ++i)
        Component(slope, i) =
            (1.0f - bias) * 0.5f * Component(next, i) + (1.0f + bias) * 0.5f * Component(previous, i);
    return slope;
}

// Replaces the keys but passes the curve's own infinity modes back in, so an edit of the keys does
// not reset them.
template <typename T>
void SetKeys(AnimationCurveTpl<T>& curve, typename AnimationCurveTpl<T>::KeyArray keys)
{
    curve.AssignFromStream(std::move(keys), curve.GetPreInfinityInternal(), curve.GetPostInfinityInternal());
}

/// The left key of the segment holding time, clamped to the key range.
template <typename T>
int SegmentOf(const typename AnimationCurveTpl<T>::KeyArray& keys, float time)
{
    // Finds the first key strictly later than time and steps back one. For keys at 0, 1 and 2,
    // time 1 gives left key 1, while time 2 would give 2 and is clamped to 1 so that a right
    // neighbour exists. Needs at least two keys, otherwise the clamp bounds cross.
    const auto after = std::upper_bound(keys.begin(), keys.end(), time,
                                        [](float t, const KeyframeTpl<T>& k) { return t < k.time; });
    const int left = int(after - keys.begin()) - 1;
    return std::clamp(left, 0, int(keys.size()) - 2);
}
}  // namespace

// A quaternion and its negation are the same rotation, but blending components between opposite
// signs takes the long way round. Each key is negated where its dot product with the key before it
// is negative. Existing tangents are discarded, and a curve with fewer than two keys is left
// alone.
void EnsureQuaternionContinuity(AnimationCurveQuaternion& curve)
{
    const int count = curve.GetKeyCount();
    if (count < 2)
        return;
    AnimationCurveQuaternion::KeyArray keys = curve.GetKeys();
    // The first key has no predecessor, so it is compared with the last key's value as it stood
    // before the pass.
    Quaternionf reference = keys.back().value;
    for (auto& key : keys)
    {
        if (Dot(reference, key.value) < 0.0f)
            key.value = -key.value;
        reference = key.value;
    }
    SetKeys(curve, std::move(keys));
    // Slopes come from neighbouring values, so they are rebuilt after the signs are settled and
    // stored. Smoothing changes no value or time, which keeps count and the indices valid
    // throughout.
    for (int i = 0; i < count; ++i)
        SmoothKeyTangents(curve, i, 0.0f);
}

// An end key takes the slope of its single segment and ignores bias; an inner key blends the
// slopes on both sides. An index out of range is silently ignored, and AddKeySmoothTangents relies
// on that.
template <typename T>
void SmoothKeyTangents(AnimationCurveTpl<T>& curve, int index, float bias)
{
    const int count = curve.GetKeyCount();
    if (count < 2 || index < 0 || index >= count)
        return;
    typename AnimationCurveTpl<T>::KeyArray keys = curve.GetKeys();
    auto& key = keys[size_t(index)];
    T slope;
    if (index == 0)
        slope = SegmentSlope(keys[0], keys[1]);
    else if (index == count - 1)
        slope = SegmentSlope(keys[size_t(index) - 1], key);
    else
        slope = Blend(SegmentSlope(key, keys[size_t(index) + 1]), SegmentSlope(keys[size_t(index) - 1], key), bias);
    // Both sides get the same slope, so a corner or an infinite (stepped) tangent at this key is
    // lost.
    key.inSlope = key.outSlope = slope;
    SetKeys(curve, std::move(keys));
}

template <typename T>
void SmoothKeyTangentsLooped(AnimationCurveTpl<T>& curve, int index, float bias)
{
    const int count = curve.GetKeyCount();
    if (count < 2 || index < 0 || index >= count)
        return;
    typename AnimationCurveTpl<T>::KeyArray keys = curve.GetKeys();
    // Neighbours wrap past the opposite end key: with four keys, index 0 and index 3 both get
    // previous 2 and next 1.
    const int previous = index == 0 ? count - 2 : index - 1;
    const int next = index == count - 1 ? 1 : index + 1;
    auto& key = keys[size_t(index)];
    const T slope = Blend(SegmentSlope(key, keys[size_t(next)]), SegmentSlope(keys[size_t(previous)], key), bias);
    key.inSlope = key.outSlope = slope;
    SetKeys(curve, std::move(keys));
}

int AddKeySmoothTangents(AnimationCurve& curve, float time, float value)
{
    const int index = curve.AddKey(Keyframe(time, value));
    if (index < 0)
        return -1;
    // The new key also changes the segments of its two neighbours, so their tangents are redone
    // too. At either end of the curve one of these indices is out of range and has no effect.
    for (int i = index - 1; i <= index + 1; ++i)
        SmoothKeyTangents(curve, i, 0.0f);
    return index;
}

// If the wanted time is already taken by another key, the key keeps its old time but still gets
// the new value and slopes. The key is removed and added again, so callers must use the returned
// index instead of the one they passed.
int MoveKeyKeepingTimes(AnimationCurve& curve, int index, const Keyframe& key)
{
    if (index < 0 || index >= curve.GetKeyCount())
        return -1;
    const float oldTime = curve.GetKey(index).time;
    // Removed before the search, so that the key's own old time does not count as a collision.
    curve.RemoveKeys(index, index + 1);
    Keyframe moved = key;
    for (const Keyframe& other : curve.GetKeys())
    {
        if (std::fabs(other.time - key.time) <= kSmoothGap)
        {
            moved.time = oldTime;
            break;
        }
    }
    return curve.AddKey(moved);
}

// Evaluates the cubic Hermite segment between the two keys at time and returns a key with that
// value and derivative. The keys must have different times, since u divides by their distance.
template <typename T>
KeyframeTpl<T> MakeSplitKey(const KeyframeTpl<T>& left, const KeyframeTpl<T>& right, float time)
{
    KeyframeTpl<T> split;
    split.time = time;
    const float d = right.time - left.time;
    const float u = (time - left.time) / d;
    // Merging can ask for times beyond the end keys. Past the small margin the nearer end's value
    // is held with zero slope, because the cubic would run away there.
    if (u < -kSplitOutside || u > 1.0f + kSplitOutside)
    {
        split.value = u < 0.0f ? left.value : right.value;
        split.inSlope = split.outSlope = Zero<T>();
        return split;
    }
    const float u2 = u * u, u3 = u2 * u;
    for (int i = 0; i < ComponentCount(split.value); ++i)
    {
        const float p0 = Component(left.value, i), p1 = Component(right.value, i);
        const float s0 = Component(left.outSlope, i), s1 = Component(right.inSlope, i);
        float& value = Component(split.value, i);
        float& slope = Component(split.outSlope, i);
        // An infinite slope marks a step: the component holds the left value. This is decided per
        // component, and before the polynomial, where infinity would spoil the sums.
        if (s0 == INFINITY || s1 == INFINITY)
        {
            value = p0;
            slope = INFINITY;
            continue;
        }
        // Slopes are per unit of time while the polynomial runs over u from 0 to 1, hence the
        // factor d here and the division by d in the derivative. From value 0 to 1 with flat
        // tangents and d = 2, the middle (u = 0.5) gives value 0.5 and slope 1.5 / 2 = 0.75.
        const float m0 = s0 * d, m1 = s1 * d;
        value = (2 * u3 - 3 * u2 + 1) * p0 + (u3 - 2 * u2 + u) * m0 + (-2 * u3 + 3 * u2) * p1 + (u3 - u2) * m1;
        // On a very short segment a fixed slope replaces the division by d.
        if (d <= kSplitMinLength)
            slope = kSplitSteepSlope;
        else
            slope = ((6 * u2 - 6 * u) * p0 + (3 * u2 - 4 * u + 1) * m0 + (-6 * u2 + 6 * u) * p1 + (3 * u2 - 2 * u) * m1) / d;
    }
    split.inSlope = split.outSlope;
    return split;
}

// Returns -1 for an empty curve; times outside the keys give the first or last index.
template <typename T>
int FindNearestKey(const AnimationCurveTpl<T>& curve, float time)
{
    const auto& keys = curve.GetKeys();
    if (keys.empty())
        return -1;
    const auto at = std::lower_bound(keys.begin(), keys.end(), time,
                                     [](const KeyframeTpl<T>& k, float t) { return k.time < t; });
    if (at == keys.end())
        return int(keys.size()) - 1;
    const int index = int(at - keys.begin());
    if (index == 0)
        return 0;
    const float before = time - keys[size_t(index) - 1].time;
    const float after = at->time - time;
    // A tie goes to the earlier key: with keys at 0, 1 and 3, time 2 returns index 1.
    return before <= after ? index - 1 : index;
}

// With keys at 0, 1, 2 and 3, copying 0.5 to 2 splits at 0.5, keeps 1 and 2, and stores times 0,
// 0.5 and 1.5. The destination keeps its own infinity modes and is untouched when false is
// returned.
template <typename T>
bool CopyCurveRange(const AnimationCurveTpl<T>& source, AnimationCurveTpl<T>& destination, float a, float b)
{
    const auto& keys = source.GetKeys();
    if (keys.size() < 2)
        return false;
    const float first = keys.front().time, last = keys.back().time;
    const float begin = std::clamp(a, first, last);
    const float end = std::clamp(b, first, last);
    if (std::fabs(begin - end) < kMinRangeLength)
        return false;
    int e = FindNearestKey(source, begin);
    int f = FindNearestKey(source, end);

    typename AnimationCurveTpl<T>::KeyArray copied;
    // From here e is the first key still to copy. A key taken as it is keeps its exact time and
    // tangents, and e moves past it so that it is not copied twice.
    if (std::fabs(keys[size_t(e)].time - begin) <= kRangeKeyTolerance)
        copied.push_back(keys[size_t(e)]), ++e;
    else
    {
        const int left = SegmentOf<T>(keys, begin);
        copied.push_back(MakeSplitKey(keys[size_t(left)], keys[size_t(left) + 1], begin));
        e = left + 1;
    }
    KeyframeTpl<T> lastKey;
    if (std::fabs(keys[size_t(f)].time - end) <= kRangeKeyTolerance)
        lastKey = keys[size_t(f)];
    else
    {
        // Here f becomes the first key at or after end. In both branches the loop below stops
        // before f, since lastKey stands for the end of the range.
        f = int(std::lower_bound(keys.begin(), keys.end(), end,
                                 [](const KeyframeTpl<T>& k, float t) { return k.time < t; }) -
                keys.begin());
        f = std::clamp(f, 1, int(keys.size()) - 1);
        lastKey = MakeSplitKey(keys[size_t(f) - 1], keys[size_t(f)], end);
    }
    for (int i = e; i < f; ++i)
        copied.push_back(keys[size_t(i)]);
    // Keys near both ends of a short range could meet: times must stay
    // strictly increasing.
    if (lastKey.time > copied.back().time)
        copied.push_back(lastKey);
    // Subtracts a, not the clamped begin, so a lead-in before the first key survives: with a = -1
    // and a first key at 0, that key lands at 1.
    for (auto& key : copied)
        key.time -= a;
    SetKeys(destination, std::move(copied));
    return true;
}

// Repeats the first key's value at time. That time must lie after the existing keys, because the
// added key is then addressed as the last one.
template <typename T>
void AddLoopFrame(AnimationCurveTpl<T>& curve, float time)
{
    if (curve.GetKeyCount() < 2)
        return;
    KeyframeTpl<T> loop = curve.GetKey(0);
    loop.time = time;
    loop.inSlope = loop.outSlope = curve.GetKey(0).outSlope;
    if (curve.AddKey(loop) < 0)
        return;
    const int lastIndex = curve.GetKeyCount() - 1;
    if constexpr (std::is_same_v<T, Quaternionf>)
    {
        auto keys = curve.GetKeys();
        // The copied value may have the opposite sign to its new predecessor, so it is negated if
        // needed before its tangent is computed.
        if (Dot(keys[size_t(lastIndex)].value, keys[size_t(lastIndex) - 1].value) < 0.0f)
            keys[size_t(lastIndex)].value = -keys[size_t(lastIndex)].value;
        SetKeys(curve, std::move(keys));
        SmoothKeyTangentsLooped(curve, lastIndex, 0.0f);
    }
    else
    {
        SmoothKeyTangentsLooped(curve, 0, 0.0f);
        SmoothKeyTangentsLooped(curve, lastIndex, 0.0f);
    }
}

// Works in two passes: first the destination gains a key at each source time it lacks, then the
// chosen component is overwritten at every key. An invalid component changes nothing.
template <typename T>
void MergeFloatCurveComponent(const AnimationCurve& source, int component, AnimationCurveTpl<T>& destination)
{
    if (component < 0 || component >= ComponentCount(T()))
        return;
    const auto& floatKeys = source.GetKeys();
    typename AnimationCurveTpl<T>::KeyArray keys = destination.GetKeys();
    int32_t pre = destination.GetPreInfinityInternal(), post = destination.GetPostInfinityInternal();
    // Infinity modes are taken from the source for component 0 alone; merging the other components
    // keeps those of the destination.
    if (component == 0)
        pre = source.GetPreInfinityInternal(), post = source.GetPostInfinityInternal();

    auto insert = [&keys](const KeyframeTpl<T>& key) {
        const auto at = std::lower_bound(keys.begin(), keys.end(), key.time,
                                         [](const KeyframeTpl<T>& k, float t) { return k.time < t; });
        if (at == keys.end() || at->time != key.time)
            keys.insert(at, key);
    };

    // With no keys to reconcile, the source keys are used directly, and the other components stay
    // zero until their own curves are merged.
    if (keys.empty())
    {
        for (const Keyframe& floatKey : floatKeys)
        {
            KeyframeTpl<T> key;
            key.time = floatKey.time;
            key.value = key.inSlope = key.outSlope = Zero<T>();
            Component(key.value, component) = floatKey.value;
            Component(key.inSlope, component) = floatKey.inSlope;
            Component(key.outSlope, component) = floatKey.outSlope;
            keys.push_back(key);
        }
        destination.AssignFromStream(std::move(keys), pre, post);
        return;
    }

    for (const Keyframe& floatKey : floatKeys)
    {
        const float time = floatKey.time;
        // A single key forms no segment to split, so it is repeated at the new time, which keeps
        // the other components constant.
        if (keys.size() < 2)
        {
            KeyframeTpl<T> copy = keys[0];
            copy.time = time;
            insert(copy);
            continue;
        }
        const int left = SegmentOf<T>(keys, time);
        if (std::fabs(keys[size_t(left)].time - time) <= kMergeTolerance ||
            std::fabs(keys[size_t(left) + 1].time - time) <= kMergeTolerance)
            continue;
        // Splitting on the destination's own curve keeps the shape of the components that are not
        // being merged.
        insert(MakeSplitKey(keys[size_t(left)], keys[size_t(left) + 1], time));
    }

    for (KeyframeTpl<T>& key : keys)
    {
        Keyframe sample(key.time, 0.0f);
        // A one-key source acts as a constant, and an empty one writes the value 0.
        if (floatKeys.size() == 1)
            sample = Keyframe(key.time, floatKeys[0].value);
        else if (floatKeys.size() >= 2)
        {
            const int nearest = FindNearestKey(source, key.time);
            // A matching source key is used directly because it may have different in and out
            // slopes, while a split key has equal ones.
            if (std::fabs(floatKeys[size_t(nearest)].time - key.time) <= kMergeTolerance)
                sample = floatKeys[size_t(nearest)];
            else
            {
                const int left = SegmentOf<float>(floatKeys, key.time);
                sample = MakeSplitKey(floatKeys[size_t(left)], floatKeys[size_t(left) + 1], key.time);
            }
        }
        Component(key.value, component) = sample.value;
        Component(key.inSlope, component) = sample.inSlope;
        Component(key.outSlope, component) = sample.outSlope;
    }
    destination.AssignFromStream(std::move(keys), pre, post);
}

// The template bodies live in this .cpp, so other sources can link just the forms instantiated
// here. A new value type needs ComponentCount and Component overloads as well as a line below.
#define VORNA_CURVE_KEY_FORMS(T)                                                                            \
    template void SmoothKeyTangents<T>(AnimationCurveTpl<T>&, int, float);                                  \
    template void SmoothKeyTangentsLooped<T>(AnimationCurveTpl<T>&, int, float);                            \
    template int FindNearestKey<T>(const AnimationCurveTpl<T>&, float);                                     \
    template bool CopyCurveRange<T>(const AnimationCurveTpl<T>&, AnimationCurveTpl<T>&, float, float);      \
    template void AddLoopFrame<T>(AnimationCurveTpl<T>&, float);
VORNA_CURVE_KEY_FORMS(float)
VORNA_CURVE_KEY_FORMS(Vector3f)
VORNA_CURVE_KEY_FORMS(Quaternionf)
#undef VORNA_CURVE_KEY_FORMS
template KeyframeTpl<Vector3f> MakeSplitKey<Vector3f>(const KeyframeTpl<Vector3f>&, const KeyframeTpl<Vector3f>&, float);
template KeyframeTpl<Quaternionf> MakeSplitKey<Quaternionf>(const KeyframeTpl<Quaternionf>&,
                                                            const KeyframeTpl<Quaternionf>&, float);
template void MergeFloatCurveComponent<Vector3f>(const AnimationCurve&, int, AnimationCurveTpl<Vector3f>&);
template void MergeFloatCurveComponent<Quaternionf>(const AnimationCurve&, int, AnimationCurveTpl<Quaternionf>&);

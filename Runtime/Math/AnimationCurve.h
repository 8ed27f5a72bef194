#pragma once
// Keyframed curves evaluated as cubic Hermite segments, in float, Vector3f and
// Quaternionf forms. Each curve caches the polynomial of the segment it last
// evaluated, so times that move inside one segment cost three multiply-adds,
// and the neighbours of the cached segment are searched before a binary
// search. Outside its keys a curve ping-pongs, repeats or clamps.
//
// The template is instantiated once, in AnimationCurve.cpp, for the three
// value types; this header only declares it.
//
// Not thread-safe: evaluation writes the cache, so one curve must not be
// evaluated from two threads at once. Distinct curves are independent.
//
// Each curve carries a change stamp that tells its content (keys and
// infinity modes) apart: every edit takes a stamp no curve has had before,
// and a copy takes its original's. Whoever keeps a value computed from a
// curve keeps the stamp with it and needs no copy of the keys to know it is
// still good.
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

namespace curve_detail
{
// The zero of each value type (a quaternion's default is the identity, not
// zero); inline, so that a key is made without a call.
template <typename T>
T ZeroValue();
template <>
inline float ZeroValue<float>() { return 0.0f; }
template <>
inline Vector3f ZeroValue<Vector3f>() { return Vector3f(0.0f, 0.0f, 0.0f); }
template <>
inline Quaternionf ZeroValue<Quaternionf>() { return Quaternionf(0.0f, 0.0f, 0.0f, 0.0f); }
}  // namespace curve_detail

template <typename T>
struct KeyframeTpl
{
    float time = 0.0f;
    T value;
    T inSlope;   // +inf marks the segment ending here as stepped
    T outSlope;  // +inf marks the segment starting here as stepped

    KeyframeTpl()
        : value(curve_detail::ZeroValue<T>()), inSlope(curve_detail::ZeroValue<T>()), outSlope(curve_detail::ZeroValue<T>())
    {
    }
    /// Both slopes 0.
    KeyframeTpl(float inTime, const T& inValue)
        : time(inTime), value(inValue), inSlope(curve_detail::ZeroValue<T>()), outSlope(curve_detail::ZeroValue<T>())
    {
    }
};

/// One segment ready for evaluation: value(x) = d + u·(c + u·(b + u·a)) with
/// u = x - time, in seconds.
template <typename T>
struct CurveCache
{
    int32_t index = 0;          // left key of the segment; the next search's hint
    float time = INFINITY;      // segment start, shifted by the repeat offset
    float timeEnd = 0.0f;       // segment end, shifted likewise
    T coeff[4];                 // a, b, c, d

    CurveCache();
    /// Key index 0 and start +inf: no time hits it.
    void Invalidate();
};

/// Stored infinity modes ("m_PreInfinity", "m_PostInfinity").
enum : int32_t
{
    kInternalPingPong = 0,
    kInternalRepeat = 1,
    kInternalClamp = 2,
};

template <typename T>
class AnimationCurveTpl
{
public:
    using Keyframe = KeyframeTpl<T>;
    using Cache = CurveCache<T>;
    // std::vector, not dynamic_array: the math library sits below the core,
    // whose containers and memory labels it cannot see.
    using KeyArray = std::vector<Keyframe>;

    /// The serialized node "AnimationCurve" has this version.
    static constexpr int kSerializedVersion = 2;

    /// No keys, both modes clamp; every curve made so has stamp 0.
    AnimationCurveTpl() = default;
    AnimationCurveTpl(const AnimationCurveTpl&) = default;
    AnimationCurveTpl& operator=(const AnimationCurveTpl&) = default;
    /// The moved-from curve is left with other content, so it takes a new stamp.
    AnimationCurveTpl(AnimationCurveTpl&& other) noexcept;
    AnimationCurveTpl& operator=(AnimationCurveTpl&& other) noexcept;

    /// Value at a time with the infinity modes; 0 without keys, the key's
    /// value with one key.
    T Evaluate(float time);
    /// Value with the time clamped to the key range; 0 without keys.
    T EvaluateClamp(float time);
    /// Value at the wrapped time through the Hermite basis; writes no cache.
    T EvaluateWithoutCache(float time) const;

    /// Inserts in time order and returns the new index; -1, changing nothing,
    /// when a key already has that time.
    int AddKey(const Keyframe& key);
    /// Erases the keys in [first, last).
    void RemoveKeys(int first, int last);
    /// Replaces every key and both stored infinity modes, as read from a
    /// serialized file: keys sorted by strictly increasing time, modes as
    /// stored (not checked).
    void AssignFromStream(KeyArray keys, int32_t preInfinity, int32_t postInfinity);

    int GetKeyCount() const { return int(m_Curve.size()); }
    const Keyframe& GetKey(int index) const { return m_Curve[size_t(index)]; }
    const KeyArray& GetKeys() const { return m_Curve; }
    /// (first key time, last key time); (+inf, -inf) without keys.
    std::pair<float, float> GetRange() const;

    /// Also takes a new change stamp: every edit goes through here.
    void InvalidateCache();
    /// Equal stamps mean equal keys and infinity modes, bit for bit.
    uint64_t GetChangeStamp() const { return m_ChangeStamp; }
    /// The newest stamp any curve has taken: while it stays the same, no
    /// curve was edited, so a whole set of kept values needs no check.
    static uint64_t GetLastChangeStamp();
    /// Wrap modes of the script API: 4 ping-pong, 2 repeat, anything else clamp.
    void SetPreInfinity(int wrapMode);
    void SetPostInfinity(int wrapMode);
    /// Reported as wrap modes: 4, 2 or 8.
    int GetPreInfinity() const;
    int GetPostInfinity() const;
    int32_t GetPreInfinityInternal() const { return m_PreInfinity; }
    int32_t GetPostInfinityInternal() const { return m_PostInfinity; }

    /// -1 unless first time < time < last time; else the segment's left key.
    int FindIndex(float time) const;
    /// The same search starting next to hint (-1 for none), never -1.
    int FindIndex(float time, int hint) const;
    /// Left and right key of the segment holding the time, cache.index as hint.
    void FindSegment(float time, const Cache& cache, int& outLeft, int& outRight) const;
    void CalculateCacheData(Cache& cache, int left, int right, float timeOffset) const;
    /// The time mapped into the key range by the infinity modes.
    float WrapTime(float time) const;
    /// Every key time multiplied by factor, both slopes divided by it.
    void ScaleTime(float factor);

private:
    T EvaluateCache(const Cache& cache, float time) const;
    void FillClampCache(Cache& cache, const Keyframe& key, float start, float end) const;

    /// A stamp no curve has had yet (0 belongs to the fresh curve's content).
    static uint64_t NewChangeStamp();

    uint64_t m_ChangeStamp = 0;
    Cache m_EvaluationCache;
    Cache m_ClampCache;
    KeyArray m_Curve;                       // "m_Curve", sorted by strictly increasing time
    int32_t m_PreInfinity = kInternalClamp;   // "m_PreInfinity"
    int32_t m_PostInfinity = kInternalClamp;  // "m_PostInfinity"
};

extern template struct KeyframeTpl<float>;
extern template struct KeyframeTpl<Vector3f>;
extern template struct KeyframeTpl<Quaternionf>;
extern template struct CurveCache<float>;
extern template struct CurveCache<Vector3f>;
extern template struct CurveCache<Quaternionf>;
extern template class AnimationCurveTpl<float>;
extern template class AnimationCurveTpl<Vector3f>;
extern template class AnimationCurveTpl<Quaternionf>;

using Keyframe = KeyframeTpl<float>;
using AnimationCurve = AnimationCurveTpl<float>;
using AnimationCurveVector3 = AnimationCurveTpl<Vector3f>;
using AnimationCurveQuaternion = AnimationCurveTpl<Quaternionf>;

// Stepped segments: a segment is stepped where the left key's outSlope or the
// right key's inSlope is +inf (not -inf). Float and Vector3f decide per
// component; a quaternion steps whole when any component does.

/// Cache form: a stepped segment holds the left key's value.
void HandleSteppedCurve(const KeyframeTpl<float>& left, const KeyframeTpl<float>& right, CurveCache<float>& cache);
void HandleSteppedCurve(const KeyframeTpl<Vector3f>& left, const KeyframeTpl<Vector3f>& right, CurveCache<Vector3f>& cache);
void HandleSteppedCurve(const KeyframeTpl<Quaternionf>& left, const KeyframeTpl<Quaternionf>& right,
                        CurveCache<Quaternionf>& cache);
/// Value form: the value becomes the left key's value where stepped.
void HandleSteppedCurve(const KeyframeTpl<float>& left, const KeyframeTpl<float>& right, float& value);
void HandleSteppedCurve(const KeyframeTpl<Vector3f>& left, const KeyframeTpl<Vector3f>& right, Vector3f& value);
void HandleSteppedCurve(const KeyframeTpl<Quaternionf>& left, const KeyframeTpl<Quaternionf>& right, Quaternionf& value);
/// Slope form: the slope becomes +inf where stepped (per component for all types).
void HandleSteppedTangent(const KeyframeTpl<float>& left, const KeyframeTpl<float>& right, float& slope);
void HandleSteppedTangent(const KeyframeTpl<Vector3f>& left, const KeyframeTpl<Vector3f>& right, Vector3f& slope);
void HandleSteppedTangent(const KeyframeTpl<Quaternionf>& left, const KeyframeTpl<Quaternionf>& right, Quaternionf& slope);

// --- Key editing (AnimationCurveKeys.cpp) ---
// What clips and the curves' scripts do to keys beyond evaluation. Every
// operation that changes keys goes through the curve's own edits, so the
// evaluation caches are invalidated. Curves with fewer than 2 keys are left
// alone (or the operation answers false) where a neighbour is needed.
// Forms: float, Vector3f and Quaternionf unless a line says otherwise.

/// Negates every key that points away from the key before it (the first
/// compared with the last), then smooths every key with bias 0.
void EnsureQuaternionContinuity(AnimationCurveQuaternion& curve);
/// Both slopes of key index from its neighbours: an end key takes its one
/// segment's slope; a middle key (1 - bias)/2 of the next segment's plus
/// (1 + bias)/2 of the previous one's. A segment of 0.00001 s or less
/// counts as slope 0, at the ends too.
template <typename T>
void SmoothKeyTangents(AnimationCurveTpl<T>& curve, int index, float bias);
/// The middle-key rule for every index, the neighbours taken around the
/// loop: before key 0 comes key count - 2, after the last key 1 (each at its
/// own time).
template <typename T>
void SmoothKeyTangentsLooped(AnimationCurveTpl<T>& curve, int index, float bias);
/// Inserts (time, value) and smooths it and its neighbours with bias 0; the
/// new index, or -1, changing nothing, when a key has that time.
int AddKeySmoothTangents(AnimationCurve& curve, float time, float value);
/// Moves key index to key; a time within 0.00001 of another key's keeps
/// the old time. The key's new index (-1 when it cannot be placed).
int MoveKeyKeepingTimes(AnimationCurve& curve, int index, const Keyframe& key);
/// A key at time on the segment from left to right that keeps the curve's
/// shape: the Hermite value with both slopes its time derivative. Outside
/// the segment by more than 0.00001 of it, the nearer key's value with
/// slopes 0; a stepped component holds left's value with slope +inf.
template <typename T>
KeyframeTpl<T> MakeSplitKey(const KeyframeTpl<T>& left, const KeyframeTpl<T>& right, float time);
/// The key nearest time (the earlier on a tie, the last beyond the last);
/// -1 without keys.
template <typename T>
int FindNearestKey(const AnimationCurveTpl<T>& curve, float time);
/// The part [begin, end] of source, shifted to start at begin, as
/// destination's keys (modes kept); false, changing nothing, when source has
/// fewer than 2 keys or the clamped range is shorter than 0.001.
template <typename T>
bool CopyCurveRange(const AnimationCurveTpl<T>& source, AnimationCurveTpl<T>& destination, float begin, float end);
/// Adds a key at time repeating key 0 (both slopes key 0's out-slope) and
/// smooths the loop's ends; a rotation's new key is first turned to the
/// side of the key before it.
template <typename T>
void AddLoopFrame(AnimationCurveTpl<T>& curve, float time);
/// Writes a float curve into one component of destination's keys (values and
/// slopes), adding keys at the float curve's times where needed; component 0
/// also takes its infinity modes. Vector3f and Quaternionf destinations.
template <typename T>
void MergeFloatCurveComponent(const AnimationCurve& source, int component, AnimationCurveTpl<T>& destination);

// --- The float split key, inline ---
// Clips split thousands of float segments when they copy ranges and merge
// curves: the float form is written out here so that a loop over segments
// runs without a call per key.
namespace curve_detail
{
// A segment position this far outside [0, 1] is a time off the segment.
inline constexpr float kSplitOutside = 0.00001f;
// Up to this segment length a split's slope is kSplitSteepSlope instead.
inline constexpr float kSplitMinLength = 0.00000017453293f;
inline constexpr float kSplitSteepSlope = 5729578.0f;
}  // namespace curve_detail

template <>
inline KeyframeTpl<float> MakeSplitKey<float>(const KeyframeTpl<float>& left, const KeyframeTpl<float>& right, float time)
{
    using namespace curve_detail;
    const float d = right.time - left.time;
    const float u = (time - left.time) / d;
    KeyframeTpl<float> split(time, 0.0f);
    if (u < -kSplitOutside || u > 1.0f + kSplitOutside)
    {
        split.value = u < 0.0f ? left.value : right.value;
        return split;
    }
    if (left.outSlope == INFINITY || right.inSlope == INFINITY)
    {
        split.value = left.value;
        split.inSlope = split.outSlope = INFINITY;
        return split;
    }
    const float u2 = u * u, u3 = u2 * u;
    const float m0 = left.outSlope * d, m1 = right.inSlope * d;
    split.value = (2 * u3 - 3 * u2 + 1) * left.value + (u3 - 2 * u2 + u) * m0 + (-2 * u3 + 3 * u2) * right.value +
                  (u3 - u2) * m1;
    const float slope = d <= kSplitMinLength ? kSplitSteepSlope
                                             : ((6 * u2 - 6 * u) * left.value + (3 * u2 - 4 * u + 1) * m0 +
                                                (-6 * u2 + 6 * u) * right.value + (3 * u2 - 2 * u) * m1) /
                                                   d;
    split.inSlope = split.outSlope = slope;
    return split;
}

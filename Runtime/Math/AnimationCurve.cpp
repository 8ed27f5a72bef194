/*
 * Evaluates keyframed curves and keeps their caches and change stamps consistent with their keys.
 * An evaluation first tries the cached time window; on a miss it locates the segment, rewrites the
 * cache as a cubic or a constant, and evaluates that polynomial. Wrapping and clamping evaluation
 * keep separate caches, so alternating between them does not evict either one. Ping-pong times
 * take the const path, which wraps the time and uses the Hermite basis directly. Edits finish with
 * both caches invalid and a new stamp, because a cached window is trusted without looking at the
 * keys again.
 */
#include "Runtime/Math/AnimationCurve.h"

#include <algorithm>
#include <cmath>

namespace
{
// The zero of each value type (a quaternion's default is the identity, not zero).
template <typename T>
T Zero();
template <>
float Zero<float>() { return 0.0f; }
template <>
Vector3f Zero<Vector3f>() { return Vector3f(0.0f, 0.0f, 0.0f); }
template <>
Quaternionf Zero<Quaternionf>() { return Quaternionf(0.0f, 0.0f, 0.0f, 0.0f); }

// Component access over all three value types.
inline int ComponentCount(float) { return 1; }
inline int ComponentCount(const Vector3f&) { return 3; }
inline int ComponentCount(const Quaternionf&) { return 4; }
inline float& Component(float& v, int) { return v; }
inline float Component(const float& v, int) { return v; }
inline float& Component(Vector3f& v, int i) { return v[i]; }
inline float Component(const Vector3f& v, int i) { return v[i]; }
inline float& Component(Quaternionf& q, int i) { return q[i]; }
inline float Component(const Quaternionf& q, int i) { return q[i]; }

template <typename T>
bool IsComponentStepped(const KeyframeTpl<T>& left, const KeyframeTpl<T>& right, int i)
{
    // The segment is described by the slopes that face each other across it; left.inSlope and
    // right.outSlope belong to the neighbouring segments and are not looked at.
    return Component(left.outSlope, i) == INFINITY || Component(right.inSlope, i) == INFINITY;
}

// Per-component stepping for float and Vector3f.
template <typename T>
void StepComponents(const KeyframeTpl<T>& left, const KeyframeTpl<T>& right, CurveCache<T>& cache)
{
    for (int i = 0; i < ComponentCount(left.value); ++i)
    {
        if (IsComponentStepped(left, right, i))
        {
            // With a, b and c zero the polynomial is the constant d. This also replaces the
            // infinite or NaN coefficients that an infinite slope has just produced, so the call
            // must come after the coefficients are computed.
            Component(cache.coeff[0], i) = Component(cache.coeff[1], i) = Component(cache.coeff[2], i) = 0.0f;
            Component(cache.coeff[3], i) = Component(left.value, i);
        }
    }
}

template <typename T>
void StepComponents(const KeyframeTpl<T>& left, const KeyframeTpl<T>& right, T& value)
{
    for (int i = 0; i < ComponentCount(left.value); ++i)
    {
        if (IsComponentStepped(left, right, i))
            Component(value, i) = Component(left.value, i);
    }
}

template <typename T>
void StepSlopeComponents(const KeyframeTpl<T>& left, const KeyframeTpl<T>& right, T& slope)
{
    for (int i = 0; i < ComponentCount(left.value); ++i)
    {
        // Writing +inf keeps the mark: a key that stores this slope makes its segment stepped
        // again.
        if (IsComponentStepped(left, right, i))
            Component(slope, i) = INFINITY;
    }
}

bool IsAnyComponentStepped(const KeyframeTpl<Quaternionf>& left, const KeyframeTpl<Quaternionf>& right)
{
    for (int i = 0; i < 4; ++i)
    {
        if (IsComponentStepped(left, right, i))
            return true;
    }
    return false;
}

// Wrap modes other than 4 and 2 are folded into clamp, so a mode does not always read back as it
// was set: 1 is stored as clamp and reported as 8.
int32_t WrapModeToInternal(int wrapMode)
{
    switch (wrapMode)
    {
    case 4: return kInternalPingPong;
    case 2: return kInternalRepeat;
    default: return kInternalClamp;
    }
}

int InternalToWrapMode(int32_t stored)
{
    switch (stored)
    {
    case kInternalPingPong: return 4;
    case kInternalRepeat: return 2;
    default: return 8;
    }
}
}  // namespace

// --- Stepped segments ---

void HandleSteppedCurve(const KeyframeTpl<float>& left, const KeyframeTpl<float>& right, CurveCache<float>& cache)
{
    StepComponents(left, right, cache);
}
void HandleSteppedCurve(const KeyframeTpl<Vector3f>& left, const KeyframeTpl<Vector3f>& right, CurveCache<Vector3f>& cache)
{
    StepComponents(left, right, cache);
}
void HandleSteppedCurve(const KeyframeTpl<Quaternionf>& left, const KeyframeTpl<Quaternionf>& right,
                        CurveCache<Quaternionf>& cache)
{
    // A rotation cannot step one component alone: the result would not be a rotation.
    if (IsAnyComponentStepped(left, right))
    {
        cache.coeff[0] = cache.coeff[1] = cache.coeff[2] = Zero<Quaternionf>();
        cache.coeff[3] = left.value;
    }
}
void HandleSteppedCurve(const KeyframeTpl<float>& left, const KeyframeTpl<float>& right, float& value)
{
    StepComponents(left, right, value);
}
void HandleSteppedCurve(const KeyframeTpl<Vector3f>& left, const KeyframeTpl<Vector3f>& right, Vector3f& value)
{
    StepComponents(left, right, value);
}
void HandleSteppedCurve(const KeyframeTpl<Quaternionf>& left, const KeyframeTpl<Quaternionf>& right, Quaternionf& value)
{
    if (IsAnyComponentStepped(left, right))
        value = left.value;
}
void HandleSteppedTangent(const KeyframeTpl<float>& left, const KeyframeTpl<float>& right, float& slope)
{
    StepSlopeComponents(left, right, slope);
}
void HandleSteppedTangent(const KeyframeTpl<Vector3f>& left, const KeyframeTpl<Vector3f>& right, Vector3f& slope)
{
    StepSlopeComponents(left, right, slope);
}
void HandleSteppedTangent(const KeyframeTpl<Quaternionf>& left, const KeyframeTpl<Quaternionf>& right, Quaternionf& slope)
{
    // Unlike the value forms, this marks single components. One +inf component in a stored key is
    // still enough for IsAnyComponentStepped to hold the whole rotation.
    StepSlopeComponents(left, right, slope);
}

// --- Keys and caches ---

template <typename T>
CurveCache<T>::CurveCache()
{
    Invalidate();
}

template <typename T>
void CurveCache<T>::Invalidate()
{
    index = 0;
    // A hit needs time <= t < timeEnd, which a start of +inf and an end of 0 cannot satisfy, not
    // even for t = +inf. Index 0 remains a usable search hint for a curve that has keys.
    time = INFINITY;
    timeEnd = 0.0f;
    for (T& c : coeff)
        c = Zero<T>();
}

// --- Curve ---

namespace
{
// One counter for every curve: a stamp then names content, whichever curve
// holds it, and survives copies.
std::atomic<uint64_t> s_LastChangeStamp{0};
}  // namespace

template <typename T>
uint64_t AnimationCurveTpl<T>::NewChangeStamp()
{
    // fetch_add returns the old count, so the first stamp handed out is 1 and 0 stays with fresh
    // curves. The atomic add keeps stamps unique when different curves are edited on different
    // threads; relaxed order suffices because the number publishes no other data.
    return s_LastChangeStamp.fetch_add(1, std::memory_order_relaxed) + 1;
}

template <typename T>
uint64_t AnimationCurveTpl<T>::GetLastChangeStamp()
{
    // The counter also advances for moves and for keys that AddKey refuses, so a changed value
    // means that some curve may have changed, not that one did.
    return s_LastChangeStamp.load(std::memory_order_relaxed);
}

template <typename T>
AnimationCurveTpl<T>::AnimationCurveTpl(AnimationCurveTpl&& other) noexcept
    : m_ChangeStamp(other.m_ChangeStamp),
      m_EvaluationCache(other.m_EvaluationCache),
      m_ClampCache(other.m_ClampCache),
      m_Curve(std::move(other.m_Curve)),
      m_PreInfinity(other.m_PreInfinity),
      m_PostInfinity(other.m_PostInfinity)
{
    // Clearing makes the emptied state definite, and the invalidation that follows drops cached
    // segments of keys that now live elsewhere. The source keeps its infinity modes.
    other.m_Curve.clear();
    other.InvalidateCache();
}

template <typename T>
AnimationCurveTpl<T>& AnimationCurveTpl<T>::operator=(AnimationCurveTpl&& other) noexcept
{
    // Without this test a self-move would reach the clear below and lose the keys.
    if (this == &other)
        return *this;
    m_ChangeStamp = other.m_ChangeStamp;
    m_EvaluationCache = other.m_EvaluationCache;
    m_ClampCache = other.m_ClampCache;
    m_Curve = std::move(other.m_Curve);
    m_PreInfinity = other.m_PreInfinity;
    m_PostInfinity = other.m_PostInfinity;
    other.m_Curve.clear();
    other.InvalidateCache();
    return *this;
}

template <typename T>
void AnimationCurveTpl<T>::InvalidateCache()
{
    m_EvaluationCache.Invalidate();
    m_ClampCache.Invalidate();
    m_ChangeStamp = NewChangeStamp();
}

template <typename T>
int AnimationCurveTpl<T>::AddKey(const Keyframe& key)
{
    InvalidateCache();
    // Finds the first key not earlier than the new one, so inserting in front of it keeps times
    // strictly increasing: adding 2 to keys at 0, 1 and 3 gives index 2. The searches in this
    // class rely on that order.
    const auto at = std::lower_bound(m_Curve.begin(), m_Curve.end(), key.time,
                                     [](const Keyframe& k, float time) { return k.time < time; });
    if (at != m_Curve.end() && at->time == key.time)
        return -1;
    // Insert first: it may reallocate, so begin() is only valid afterwards.
    const auto inserted = m_Curve.insert(at, key);
    return int(inserted - m_Curve.begin());
}

template <typename T>
void AnimationCurveTpl<T>::RemoveKeys(int first, int last)
{
    InvalidateCache();
    // Nothing checks the range: it needs 0 <= first <= last <= key count. With first = 1 and last
    // = 3, keys 1 and 2 go.
    m_Curve.erase(m_Curve.begin() + first, m_Curve.begin() + last);
}

template <typename T>
void AnimationCurveTpl<T>::AssignFromStream(KeyArray keys, int32_t preInfinity, int32_t postInfinity)
{
    m_Curve = std::move(keys);
    m_PreInfinity = preInfinity;
    m_PostInfinity = postInfinity;
    InvalidateCache();
}

template <typename T>
std::pair<float, float> AnimationCurveTpl<T>::GetRange() const
{
    if (m_Curve.empty())
        return {INFINITY, -INFINITY};
    return {m_Curve.front().time, m_Curve.back().time};
}

template <typename T>
void AnimationCurveTpl<T>::SetPreInfinity(int wrapMode)
{
    m_PreInfinity = WrapModeToInternal(wrapMode);
    // A cached clamp or repeat window was built under the old mode and would go on answering for
    // times outside the keys.
    InvalidateCache();
}

template <typename T>
void AnimationCurveTpl<T>::SetPostInfinity(int wrapMode)
{
    m_PostInfinity = WrapModeToInternal(wrapMode);
    InvalidateCache();
}

template <typename T>
int AnimationCurveTpl<T>::GetPreInfinity() const
{
    return InternalToWrapMode(m_PreInfinity);
}

template <typename T>
int AnimationCurveTpl<T>::GetPostInfinity() const
{
    return InternalToWrapMode(m_PostInfinity);
}

template <typename T>
int AnimationCurveTpl<T>::FindIndex(float time) const
{
    const int count = GetKeyCount();
    // The condition is written as a negation so that a NaN time also gives -1.
    if (count == 0 || !(time > m_Curve.front().time && time < m_Curve.back().time))
        return -1;
    return FindIndex(time, -1);
}

template <typename T>
int AnimationCurveTpl<T>::FindIndex(float time, int hint) const
{
    const int count = GetKeyCount();
    if (hint != -1 && hint >= 0 && hint < count)
    {
        // Tries the three segments from the hint on, which serves playback that advances in small
        // steps. The test against count keeps every index read below inside the array.
        if (time > m_Curve[size_t(hint)].time && hint + 3 < count)
        {
            for (int i = 0; i < 3; ++i)
            {
                if (time < m_Curve[size_t(hint + i + 1)].time)
                    return hint + i;
            }
        }
        else if (time <= m_Curve[size_t(hint)].time && hint - 3 >= 0)
        {
            for (int i = 0; i < 3; ++i)
            {
                if (m_Curve[size_t(hint - i - 1)].time < time)
                    return hint - i - 1;
            }
        }
    }
    const auto at = std::lower_bound(m_Curve.begin(), m_Curve.end(), time,
                                     [](const Keyframe& k, float t) { return k.time < t; });
    // lower_bound puts a time equal to a key into the segment that ends there: with keys at 0, 1
    // and 2, time 1 gives index 0. The clamp stops at count - 2, so the result has a right
    // neighbour whenever there are two keys.
    const int index = int(at - m_Curve.begin()) - 1;
    return std::clamp(index, 0, std::max(count - 2, 0));
}

template <typename T>
void AnimationCurveTpl<T>::FindSegment(float time, const Cache& cache, int& outLeft, int& outRight) const
{
    const int count = GetKeyCount();
    const int hint = cache.index;
    if (hint != -1 && hint >= 0 && hint < count)
    {
        // The hint key is already earlier than the time, so the first later key found going
        // forward closes the right segment. If three steps do not reach it, the binary search
        // below takes over.
        if (time > m_Curve[size_t(hint)].time)
        {
            for (int j = 0; j < 3; ++j)
            {
                const int right = hint + j + 1;
                if (right < count && time < m_Curve[size_t(right)].time)
                {
                    outLeft = hint + j;
                    outRight = std::min(right, count - 1);
                    return;
                }
            }
        }
        else
        {
            for (int j = 0; j < 3; ++j)
            {
                const int left = hint - j;
                if (left >= 0 && time >= m_Curve[size_t(left)].time)
                {
                    outLeft = left;
                    outRight = std::min(left + 1, count - 1);
                    return;
                }
            }
        }
    }
    // upper_bound puts a time equal to a key into the segment that starts there: with keys at 0, 1
    // and 2, time 1 gives left 1 and right 2. At or past the last key, left and right are both the
    // last key.
    const auto at = std::upper_bound(m_Curve.begin(), m_Curve.end(), time,
                                     [](float t, const Keyframe& k) { return t < k.time; });
    const int k = int(at - m_Curve.begin());
    // The repeat and ping-pong wraps can round to a time a little below the
    // first key; it belongs to the first segment, not to a key before it.
    outLeft = std::max(k - 1, 0);
    outRight = std::min(outLeft + 1, count - 1);
}

template <typename T>
void AnimationCurveTpl<T>::CalculateCacheData(Cache& cache, int left, int right, float timeOffset) const
{
    const Keyframe& l = m_Curve[size_t(left)];
    const Keyframe& r = m_Curve[size_t(right)];
    cache.index = left;
    // Only the window is shifted, not the index, so a repeated loop can evaluate with the caller's
    // unwrapped time.
    cache.time = l.time + timeOffset;
    cache.timeEnd = r.time + timeOffset;

    // Coefficients in the segment's own seconds; a segment shorter than
    // 0.0001 s is treated as that long so that nothing divides by zero.
    const float dx = std::max(r.time - l.time, 0.0001f);
    const T dy = r.value - l.value;
    const T m0 = l.outSlope * dx;
    const T m1 = r.inSlope * dx;
    // Slopes 0 with values 0 and 4 over 2 seconds give a = -8 / 8 = -1 and b = 12 / 4 = 3; one
    // second in, the value is 3 - 1 = 2, halfway.
    cache.coeff[0] = (m0 + m1 - dy * 2.0f) / (dx * dx * dx);
    cache.coeff[1] = (dy * 3.0f - m0 * 2.0f - m1) / (dx * dx);
    cache.coeff[2] = l.outSlope;
    cache.coeff[3] = l.value;
    HandleSteppedCurve(l, r, cache);
}

template <typename T>
T AnimationCurveTpl<T>::EvaluateCache(const Cache& cache, float time) const
{
    const float u = time - cache.time;
    return cache.coeff[3] + (cache.coeff[2] + (cache.coeff[1] + cache.coeff[0] * u) * u) * u;
}

template <typename T>
void AnimationCurveTpl<T>::FillClampCache(Cache& cache, const Keyframe& key, float start, float end) const
{
    cache.coeff[0] = cache.coeff[1] = cache.coeff[2] = Zero<T>();
    cache.coeff[3] = key.value;
    // The index is left alone, so the last segment found stays the hint for the time when
    // evaluation returns to the keys.
    cache.time = start;
    cache.timeEnd = end;
}

template <typename T>
T AnimationCurveTpl<T>::Evaluate(float time)
{
    Cache& cache = m_EvaluationCache;
    if (cache.time <= time && time < cache.timeEnd)
        return EvaluateCache(cache, time);

    const int count = GetKeyCount();
    if (count < 2)
        return count == 1 ? m_Curve[0].value : Zero<T>();

    const Keyframe& first = m_Curve.front();
    const Keyframe& last = m_Curve.back();
    // The last key's own time already counts as after the curve, so a repeating curve starts its
    // next loop there. WrapTime, in contrast, leaves that time unchanged.
    if (time >= last.time || time < first.time)
    {
        const bool post = time >= last.time;
        const int32_t mode = post ? m_PostInfinity : m_PreInfinity;
        if (mode == kInternalClamp)
        {
            if (post)
                FillClampCache(cache, last, last.time, INFINITY);
            else
                FillClampCache(cache, first, time - 1000.0f, first.time);
        }
        else if (mode == kInternalRepeat)
        {
            const float length = last.time - first.time;
            // With keys from 0 to 2, time 5 wraps to 5 - 2 * floor(2.5) = 1. The offset of 4 then
            // moves the segment's window to where time 5 falls, so later times in the same loop
            // and segment hit the cache.
            const float wrapped = first.time + (time - first.time) - length * std::floor((time - first.time) / length);
            int left, right;
            FindSegment(wrapped, cache, left, right);
            CalculateCacheData(cache, left, right, time - wrapped);
        }
        else
        {
            return EvaluateWithoutCache(time);
        }
    }
    else
    {
        int left, right;
        FindSegment(time, cache, left, right);
        CalculateCacheData(cache, left, right, 0.0f);
    }
    return EvaluateCache(cache, time);
}

template <typename T>
T AnimationCurveTpl<T>::EvaluateClamp(float time)
{
    Cache& cache = m_ClampCache;
    if (cache.time <= time && time < cache.timeEnd)
        return EvaluateCache(cache, time);
    // Callers are meant to guarantee a key; an empty curve still answers 0
    // instead of reading keys that do not exist.
    if (m_Curve.empty())
        return Zero<T>();

    const Keyframe& first = m_Curve.front();
    const Keyframe& last = m_Curve.back();
    if (time > last.time)
    {
        FillClampCache(cache, last, last.time, INFINITY);
    }
    else if (time < first.time)
    {
        FillClampCache(cache, first, time - 1000.0f, first.time);
    }
    else
    {
        int left, right;
        // At exactly the last key's time both indices name that key. The window is then empty and
        // u is 0, so the result is the key's value and the next call searches again.
        FindSegment(time, cache, left, right);
        CalculateCacheData(cache, left, right, 0.0f);
    }
    return EvaluateCache(cache, time);
}

template <typename T>
float AnimationCurveTpl<T>::WrapTime(float time) const
{
    if (m_Curve.empty())
        return time;
    const float first = m_Curve.front().time;
    const float last = m_Curve.back().time;
    int32_t mode;
    if (time < first)
        mode = m_PreInfinity;
    else if (time > last)
        mode = m_PostInfinity;
    else
        return time;

    // From here on the time lies outside the keys. A stored mode that is neither clamp nor
    // ping-pong is treated as repeat.
    if (mode == kInternalClamp)
        return time < first ? first : last;
    const float t = time - first;
    const float length = last - first;
    if (mode == kInternalPingPong)
    {
        // r is the distance from the last key after folding into a period of twice the length.
        // With keys from 0 to 2, time 2.5 gives r = 0.5 and maps to 1.5, running backwards; time 5
        // gives r = 1 and maps to 1.
        const float r = std::fabs(t - 2.0f * length * std::floor(t / (2.0f * length)) - length);
        return first + length - r;
    }
    return first + t - length * std::floor(t / length);
}

template <typename T>
T AnimationCurveTpl<T>::EvaluateWithoutCache(float time) const
{
    const int count = GetKeyCount();
    if (count < 2)
        return count == 1 ? m_Curve[0].value : Zero<T>();

    const float wrapped = WrapTime(time);
    int left, right;
    // The evaluation cache is only read here, for its index as a search hint; its window plays no
    // part.
    FindSegment(wrapped, m_EvaluationCache, left, right);
    const Keyframe& l = m_Curve[size_t(left)];
    const Keyframe& r = m_Curve[size_t(right)];

    const float dx = r.time - l.time;
    float t = 0.0f;
    T m0 = Zero<T>();
    T m1 = Zero<T>();
    // dx is 0 when left and right are the same key, at the end of the range. t and both tangents
    // then stay 0 and the basis returns l.value.
    if (dx != 0.0f)
    {
        t = (wrapped - l.time) / dx;
        m0 = l.outSlope * dx;
        m1 = r.inSlope * dx;
    }
    const float t2 = t * t;
    const float t3 = t2 * t;
    T value = l.value * (2.0f * t3 - 3.0f * t2 + 1.0f) + m0 * (t3 - 2.0f * t2 + t) + m1 * (t3 - t2) +
              r.value * (-2.0f * t3 + 3.0f * t2);
    // Must come last: an infinite slope has made the sum above infinite or NaN, and stepping
    // overwrites it with the left key's value.
    HandleSteppedCurve(l, r, value);
    return value;
}

template <typename T>
void AnimationCurveTpl<T>::ScaleTime(float factor)
{
    for (Keyframe& key : m_Curve)
    {
        key.time *= factor;
        // Slopes are value per second, so stretching time by 2 halves them and keeps the shape.
        // The factor must be positive: zero would merge all keys at one time and a negative one
        // would reverse their order.
        key.inSlope = key.inSlope / factor;
        key.outSlope = key.outSlope / factor;
    }
    InvalidateCache();
}

// The header declares these instantiations extern, so their code is emitted here. Another value
// type needs its own zero, component access and stepping overloads besides a line in each group.
template struct KeyframeTpl<float>;
template struct KeyframeTpl<Vector3f>;
template struct KeyframeTpl<Quaternionf>;
template struct CurveCache<float>;
template struct CurveCache<Vector3f>;
template struct CurveCache<Quaternionf>;
template class AnimationCurveTpl<float>;
template class AnimationCurveTpl<Vector3f>;
template class AnimationCurveTpl<Quaternionf>;

#include "Runtime/Meshes/CompressedAnimationCurve.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Runtime/Serialize/Transfer/CurveTransfers.h"

namespace
{
constexpr int kSlopeBits = 6;

// Hundredths from the base, as the unsigned count the format stores. The
// base is never above a time, so the value is never negative; a time too
// far out for 32 bits keeps the largest count rather than wrapping.
uint32_t Hundredths(float time, float base)
{
    const float value = std::trunc((time - base) * 100.0f);
    if (!(value >= 0.0f))
        return 0;
    return value >= 4294967296.0f ? 0xFFFFFFFFu : uint32_t(value);
}

bool SameSlopes(const Quaternionf& a, const Quaternionf& b)
{
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
}  // namespace

template <class Keys>
void CompressedAnimationCurve::StoreKeyTimes(const Keys& keys)
{
    float base = 0.0f;
    for (const auto& key : keys)
        base = std::min(base, key.time);
    std::vector<uint32_t> differences(keys.size());
    uint32_t previous = 0;
    for (size_t i = 0; i < keys.size(); ++i)
    {
        const uint32_t current = Hundredths(keys[i].time, base);
        differences[i] = current - previous;
        previous = current;
    }
    m_Times.StoreInts(differences.data(), differences.size());
}

template <class Keys>
void CompressedAnimationCurve::LoadKeyTimes(Keys& keys) const
{
    // Clips decode many curves in a row: the scratch of the last one is
    // reused.
    static thread_local std::vector<uint32_t> differences;
    differences.resize(m_Times.m_NumItems);
    m_Times.LoadInts(differences.data());
    keys.resize(differences.size());
    uint64_t sum = 0;
    for (size_t i = 0; i < differences.size(); ++i)
    {
        sum += differences[i];
        keys[i].time = float(double(sum) * 0.01);
    }
}

void CompressedAnimationCurve::FromQuaternionCurve(const std::string& path, const AnimationCurveQuaternion& curve)
{
    const AnimationCurveQuaternion::KeyArray& keys = curve.GetKeys();
    StoreKeyTimes(keys);

    std::vector<Quaternionf> values(keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        values[i] = keys[i].value;
    m_Values.StoreQuaternions(values.data(), values.size());

    bool shared = true;
    for (const auto& key : keys)
        shared = shared && SameSlopes(key.inSlope, key.outSlope);
    std::vector<float> slopes;
    slopes.reserve(keys.size() * (shared ? 4 : 8));
    const auto append = [&slopes](const Quaternionf& q) { slopes.insert(slopes.end(), {q.x, q.y, q.z, q.w}); };
    for (const auto& key : keys)
        append(key.inSlope);
    if (!shared)
        for (const auto& key : keys)
            append(key.outSlope);
    m_Slopes.QuantizeFloats(slopes.data(), 1, sizeof(float), slopes.size(), kSlopeBits, false);

    m_PreInfinity = curve.GetPreInfinityInternal();
    m_PostInfinity = curve.GetPostInfinityInternal();
    m_Path = path;
}

void CompressedAnimationCurve::ToQuaternionCurve(std::string& outPath, AnimationCurveQuaternion& outCurve) const
{
    AnimationCurveQuaternion::KeyArray keys;
    LoadKeyTimes(keys);

    // A stored record may hold fewer values or slopes than times; the keys
    // they do not reach keep their defaults.
    const size_t valueCount = std::min<size_t>(m_Values.m_NumItems, keys.size());
    static thread_local std::vector<Quaternionf> values;
    static thread_local std::vector<float> slopes;
    values.resize(m_Values.m_NumItems);
    m_Values.LoadQuaternions(values.data());
    slopes.assign(m_Slopes.m_NumItems, 0.0f);
    m_Slopes.DequantizeFloats(slopes.data(), 1, sizeof(float), 0, -1);
    const size_t n = m_Values.m_NumItems;
    const bool separate = slopes.size() == 8 * n;
    const auto slope = [](size_t first) {
        if (first + 4 > slopes.size())
            return Quaternionf(0.0f, 0.0f, 0.0f, 0.0f);
        return Quaternionf(slopes[first], slopes[first + 1], slopes[first + 2], slopes[first + 3]);
    };
    for (size_t i = 0; i < valueCount; ++i)
    {
        keys[i].value = values[i];
        keys[i].inSlope = slope(4 * i);
        keys[i].outSlope = separate ? slope(4 * n + 4 * i) : keys[i].inSlope;
    }
    // Times are whole hundredths, so keys closer than 0.01 s decode to one
    // time: like every curve read, they are sorted and repeats dropped, so
    // that no zero-length segment reaches the evaluation. Replacing the keys
    // and modes resets the curve's cached segments.
    outCurve.AssignFromStream(SortedKeysForCurve(std::move(keys)), m_PreInfinity, m_PostInfinity);
    outPath = m_Path;
}

#pragma once
// A rotation curve kept compressed: key times as differences of hundredths
// of a second, key values as packed quaternions, slopes at 6 bits. The
// animation clip converts each of its rotation curves (a path and an
// AnimationCurveTpl<Quaternionf> with two infinity modes) to and from this
// record; the record's transfers are the clip's.
#include <cstdint>
#include <string>

#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Meshes/PackedBitVector.h"

class CompressedAnimationCurve
{
public:
    /// Fills a freshly constructed record from the curve and its path.
    void FromQuaternionCurve(const std::string& path, const AnimationCurveQuaternion& curve);
    /// Replaces the curve's keys and infinity modes and the path.
    void ToQuaternionCurve(std::string& outPath, AnimationCurveQuaternion& outCurve) const;

    /// Key times from the smaller of 0 and the earliest time, in hundredths,
    /// each stored as the difference to the one before.
    template <class Keys>
    void StoreKeyTimes(const Keys& keys);
    /// Resizes keys to the stored count and sets their times.
    template <class Keys>
    void LoadKeyTimes(Keys& keys) const;

    std::string m_Path;           // "m_Path"
    PackedIntVector m_Times;      // "m_Times"
    PackedQuatVector m_Values;    // "m_Values"
    PackedFloatVector m_Slopes;   // "m_Slopes"
    int32_t m_PreInfinity = 0;    // "m_PreInfinity"
    int32_t m_PostInfinity = 0;   // "m_PostInfinity"
};

/*
 * Repairs curve keys read from a file so that their times are finite and strictly increasing. The
 * three overloads share one template, which returns keys already in order unchanged.
 */
#include "Runtime/Serialize/Transfer/CurveTransfers.h"

#include <algorithm>
#include <cmath>

namespace
{
template <class Keys>
Keys SortKeys(Keys keys)
{
    bool ordered = true;
    for (size_t i = 0; i < keys.size() && ordered; ++i)
        ordered = std::isfinite(keys[i].time) && (i == 0 || keys[i - 1].time < keys[i].time);
    if (ordered)
        return keys;

    using Key = typename Keys::value_type;
    // Goes before the sort, because NaN times would break the ordering std::stable_sort relies on.
    keys.erase(std::remove_if(keys.begin(), keys.end(), [](const Key& key) { return !std::isfinite(key.time); }),
               keys.end());
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.time < b.time; });
    // Of equal times the first stored key stays: times 2, 1, NaN, 1 become 1, 2, with the earlier
    // key at 1.
    keys.erase(std::unique(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.time == b.time; }),
               keys.end());
    return keys;
}
}  // namespace

AnimationCurve::KeyArray SortedKeysForCurve(AnimationCurve::KeyArray keys)
{
    return SortKeys(std::move(keys));
}

AnimationCurveVector3::KeyArray SortedKeysForCurve(AnimationCurveVector3::KeyArray keys)
{
    return SortKeys(std::move(keys));
}

AnimationCurveQuaternion::KeyArray SortedKeysForCurve(AnimationCurveQuaternion::KeyArray keys)
{
    return SortKeys(std::move(keys));
}

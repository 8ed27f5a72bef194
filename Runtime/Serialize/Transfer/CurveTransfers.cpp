#include "Runtime/Serialize/Transfer/CurveTransfers.h"

#include <algorithm>
#include <cmath>

AnimationCurve::KeyArray SortedKeysForCurve(AnimationCurve::KeyArray keys)
{
    bool ordered = true;
    for (size_t i = 0; i < keys.size() && ordered; ++i)
        ordered = std::isfinite(keys[i].time) && (i == 0 || keys[i - 1].time < keys[i].time);
    if (ordered)
        return keys;

    keys.erase(std::remove_if(keys.begin(), keys.end(), [](const Keyframe& key) { return !std::isfinite(key.time); }),
               keys.end());
    std::stable_sort(keys.begin(), keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    keys.erase(std::unique(keys.begin(), keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.time == b.time; }),
               keys.end());
    return keys;
}

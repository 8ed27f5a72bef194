// VornaEngine.AnimationCurve: a native-record owner over the float curve.
// Keys cross as arrays of Keyframe, four floats each, the native key's own
// layout.
#include <algorithm>
#include <cstring>

#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Bindings/NativeRecordOwner.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ScriptingArrays.h"
#include "Runtime/Mono/ScriptingExceptions.h"
#include "Runtime/Mono/ScriptingManager.h"

namespace
{
struct ManagedKeyframe
{
    float time, value, inSlope, outSlope;
};
// The 16 bytes are also the element stride used to address the managed array, so an added or
// widened field must fail the build here rather than shift every key after the first.
static_assert(sizeof(ManagedKeyframe) == 16 && sizeof(Keyframe) == sizeof(ManagedKeyframe));

/// The array's keys in time order; keys of equal time keep their order.
AnimationCurve::KeyArray SortedKeys(MonoArray* array)
{
    const int length = GetScriptingArrayLength(array);
    // A negative length gives an empty key array, and the loop below then makes no pass.
    AnimationCurve::KeyArray keys(size_t(std::max(length, 0)));
    for (int i = 0; i < length; ++i)
    {
        ManagedKeyframe managed;
        std::memcpy(&managed, GetScriptingArrayElementAddress(array, i, int(sizeof(managed))), sizeof(managed));
        keys[size_t(i)].time = managed.time;
        keys[size_t(i)].value = managed.value;
        keys[size_t(i)].inSlope = managed.inSlope;
        keys[size_t(i)].outSlope = managed.outSlope;
    }
    // Scripts may pass keys in any order. Times 2, 0, 2 come out as 0, 2, 2, with the key that was
    // first in the array still ahead of the other one at time 2.
    std::stable_sort(keys.begin(), keys.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
    return keys;
}

void AssignKeys(AnimationCurve& curve, MonoArray* array)
{
    // The wrap modes stay as they are: only the keys change.
    curve.AssignFromStream(SortedKeys(array), curve.GetPreInfinityInternal(), curve.GetPostInfinityInternal());
}
}  // namespace

void AnimationCurve_Init(MonoObject* self, MonoArray* keys)
{
    AnimationCurve* curve = InitNativeRecord<AnimationCurve>(self);
    // A null array is allowed here and leaves the new curve as its record was made.
    if (curve && keys)
        AssignKeys(*curve, keys);
}

void AnimationCurve_Cleanup(MonoObject* self)
{
    CleanupNativeRecord<AnimationCurve>(self);
}

void AnimationCurve_SetKeys(MonoObject* self, MonoArray* keys)
{
    AnimationCurve& curve = NativeRecordOrRaise<AnimationCurve>(self);
    // Unlike in AnimationCurve_Init, null is an error. It is raised before the curve is touched,
    // so the old keys survive.
    if (!keys)
        RaiseNullReferenceExceptionEmpty();
    AssignKeys(curve, keys);
}

MonoArray* AnimationCurve_GetKeys(MonoObject* self)
{
    const AnimationCurve& curve = NativeRecordOrRaise<AnimationCurve>(self);
    ScriptingManager* manager = GetScriptingManager();
    const int count = curve.GetKeyCount();
    MonoArray* array = CreateScriptingArray(manager ? manager->GetCommonClasses().keyframe : nullptr, count);
    if (!array)
        return nullptr;
    // Fills a fresh array with copies: a script that edits an element changes nothing in the curve
    // until it passes the array to AnimationCurve_SetKeys.
    for (int i = 0; i < count; ++i)
    {
        const Keyframe& key = curve.GetKey(i);
        const ManagedKeyframe managed{key.time, key.value, key.inSlope, key.outSlope};
        std::memcpy(GetScriptingArrayElementAddress(array, i, int(sizeof(managed))), &managed, sizeof(managed));
    }
    return array;
}

float AnimationCurve_Evaluate(MonoObject* self, float time)
{
    return NativeRecordOrRaise<AnimationCurve>(self).Evaluate(time);
}

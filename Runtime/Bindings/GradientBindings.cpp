// VornaEngine.Gradient: a native-record owner over GradientNEW. The key
// setters check their arrays before they look at the gradient, so a bad
// array is a logged error even on a gradient without a record.
#include <cstring>
#include <type_traits>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Bindings/BindingMessages.h"
#include "Runtime/Bindings/NativeRecordOwner.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ScriptingManager.h"

namespace
{
// The managed keys' layouts: four floats of colour and the time; the alpha
// and the time.
struct ManagedColorKey
{
    float r, g, b, a, time;
};
struct ManagedAlphaKey
{
    float alpha, time;
};
static_assert(sizeof(ManagedColorKey) == 20 && sizeof(ManagedAlphaKey) == 8);
static_assert(sizeof(GradientColorKey) == sizeof(ManagedColorKey) && sizeof(GradientAlphaKey) == sizeof(ManagedAlphaKey));

/// The keys of the array copied into out (at most eight); false after
/// logging why the array cannot be used.
template <class Key>
bool CopyKeys(MonoArray* array, Key (&out)[GradientNEW::kMaxKeys], int& outCount)
{
    constexpr bool kColor = std::is_same_v<Key, GradientColorKey>;
    if (!array)
    {
        LogError(kColor ? kGradientInvalidColorKeys : kGradientInvalidAlphaKeys);
        return false;
    }
    const int length = GetScriptingArrayLength(array);
    if (length > GradientNEW::kMaxKeys)
    {
        LogError(kColor ? FormatLogText(kGradientTooManyColorKeys, GradientNEW::kMaxKeys, length)
                        : FormatLogText(kGradientTooManyAlphaKeys, GradientNEW::kMaxKeys, length));
        return false;
    }
    if (length > 0)
        std::memcpy(out, GetScriptingArrayElementAddress(array, 0, int(sizeof(Key))), sizeof(Key) * size_t(length));
    outCount = length;
    return true;
}


ScriptingClassPtr CommonClass(ScriptingClassPtr CommonScriptingClasses::*field)
{
    ScriptingManager* manager = GetScriptingManager();
    return manager ? manager->GetCommonClasses().*field : nullptr;
}

constexpr float kByteToFloat = 1.0f / 255.0f;
}  // namespace

void Gradient_Init(MonoObject* self)
{
    InitNativeRecord<GradientNEW>(self);
}

void Gradient_Cleanup(MonoObject* self)
{
    CleanupNativeRecord<GradientNEW>(self);
}

void Gradient_Evaluate(MonoObject* self, float time, ColorRGBAf* value)
{
    // A NaN fails both tests and reaches the evaluation, which reads it as 0.
    if (time < 0.0f)
        time = 0.0f;
    else if (time > 1.0f)
        time = 1.0f;
    const ColorRGBA32 color = Gradient::Evaluate(NativeRecordOrRaise<GradientNEW>(self), time);
    *value = ColorRGBAf(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, color.a / 255.0f);
}

MonoArray* Gradient_get_colorKeys(MonoObject* self)
{
    const GradientNEW& gradient = NativeRecordOrRaise<GradientNEW>(self);
    const int count = gradient.GetNumColorKeys();
    MonoArray* array = CreateScriptingArray(CommonClass(&CommonScriptingClasses::gradientColorKey), count);
    if (!array)
        return nullptr;
    for (int i = 0; i < count; ++i)
    {
        const ColorRGBA32& slot = gradient.GetKey(i);
        // Scripts have always read 255 here rather than 1: the alpha of a
        // colour key is not a colour byte.
        const ManagedColorKey key{slot.r * kByteToFloat, slot.g * kByteToFloat, slot.b * kByteToFloat, 255.0f,
                                  gradient.GetColorTime(i) / 65535.0f};
        std::memcpy(GetScriptingArrayElementAddress(array, i, int(sizeof(key))), &key, sizeof(key));
    }
    return array;
}

MonoArray* Gradient_get_alphaKeys(MonoObject* self)
{
    const GradientNEW& gradient = NativeRecordOrRaise<GradientNEW>(self);
    const int count = gradient.GetNumAlphaKeys();
    MonoArray* array = CreateScriptingArray(CommonClass(&CommonScriptingClasses::gradientAlphaKey), count);
    if (!array)
        return nullptr;
    for (int i = 0; i < count; ++i)
    {
        const ManagedAlphaKey key{gradient.GetKey(i).a * kByteToFloat, gradient.GetAlphaTime(i) / 65535.0f};
        std::memcpy(GetScriptingArrayElementAddress(array, i, int(sizeof(key))), &key, sizeof(key));
    }
    return array;
}

void Gradient_set_colorKeys(MonoObject* self, MonoArray* value)
{
    GradientColorKey keys[GradientNEW::kMaxKeys];
    int count = 0;
    if (!CopyKeys(value, keys, count))
        return;
    NativeRecordOrRaise<GradientNEW>(self).SetColorKeys(keys, count);
}

void Gradient_set_alphaKeys(MonoObject* self, MonoArray* value)
{
    GradientAlphaKey keys[GradientNEW::kMaxKeys];
    int count = 0;
    if (!CopyKeys(value, keys, count))
        return;
    NativeRecordOrRaise<GradientNEW>(self).SetAlphaKeys(keys, count);
}

void Gradient_SetKeys(MonoObject* self, MonoArray* colorKeys, MonoArray* alphaKeys)
{
    GradientColorKey colors[GradientNEW::kMaxKeys];
    GradientAlphaKey alphas[GradientNEW::kMaxKeys];
    int colorCount = 0;
    int alphaCount = 0;
    if (!CopyKeys(colorKeys, colors, colorCount) || !CopyKeys(alphaKeys, alphas, alphaCount))
        return;
    NativeRecordOrRaise<GradientNEW>(self).SetKeys(colors, colorCount, alphas, alphaCount);
}

// The handlers of VornaEngine.Time, VornaEngine.Random and
// VornaEngine.PlayerPrefs.
#include <cmath>
#include <ctime>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"
#include "Runtime/Bindings/ScriptRandom.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Mono/ScriptingStrings.h"
#include "Runtime/Platform/PlayerPrefs.h"
#include "Runtime/Player/TimeManager.h"

namespace
{
// Seeded during static initialisation, before any script can draw.
ScriptRandomState s_ScriptRandom = MakeScriptRandomState(uint32_t(std::time(nullptr)));

constexpr uint32_t kSeedMultiplier = 1812433253u;
}  // namespace

ScriptRandomState MakeScriptRandomState(uint32_t seedTime)
{
    ScriptRandomState state;
    state.x = seedTime;
    state.y = state.x * kSeedMultiplier + 1u;
    state.z = state.y * kSeedMultiplier + 1u;
    state.w = state.z * kSeedMultiplier + 1u;
    return state;
}

ScriptRandomState& GetScriptRandomState()
{
    return s_ScriptRandom;
}

uint32_t ScriptRandomNext(ScriptRandomState& state)
{
    uint32_t t = state.x ^ (state.x << 11);
    t ^= t >> 8;
    state.x = state.y;
    state.y = state.z;
    state.z = state.w;
    state.w = state.w ^ (state.w >> 19) ^ t;
    return state.w;
}

float ScriptRandomUnit(uint32_t output)
{
    // The float nearest to 1 / 8388607, so that the largest mantissa gives 1.
    constexpr float kUnitScale = 1.1920930e-07f;
    static_assert(kUnitScale == 0x1.000002p-23f);
    return float(output & 0x7FFFFFu) * kUnitScale;
}

// --- Time ---

namespace
{
const TimeManager* Time()
{
    return GetTimeManager();
}
}  // namespace

float Time_get_time()
{
    return Time() ? float(Time()->GetCurTime()) : 0.0f;
}

float Time_get_timeSinceLevelLoad()
{
    return Time() ? float(Time()->GetTimeSinceLevelLoad()) : 0.0f;
}

float Time_get_deltaTime()
{
    return Time() ? Time()->GetDeltaTime() : 0.0f;
}

float Time_get_fixedDeltaTime()
{
    return Time() ? Time()->GetFixedDeltaTime() : 0.0f;
}

float Time_get_timeScale()
{
    return Time() ? Time()->GetTimeScale() : 0.0f;
}

void Time_set_timeScale(float value)
{
    if (TimeManager* manager = GetTimeManager())
        manager->SetTimeScale(value);
}

int32_t Time_get_frameCount()
{
    return Time() ? Time()->GetFrameCount() : 0;
}

float Time_get_realtimeSinceStartup()
{
    return Time() ? float(Time()->GetRealtimeSinceStartup()) : 0.0f;
}

// --- Random ---

float Random_Range(float min, float max)
{
    const float r = ScriptRandomUnit(ScriptRandomNext(s_ScriptRandom));
    return min * r + max * (1.0f - r);
}

int32_t Random_RandomRangeInt(int32_t min, int32_t max)
{
    if (min == max)
        return min;
    const uint32_t output = ScriptRandomNext(s_ScriptRandom);
    // The span and the offset in unsigned arithmetic: the span of the whole
    // int range does not fit a signed int.
    if (min < max)
        return int32_t(uint32_t(min) + output % (uint32_t(max) - uint32_t(min)));
    return int32_t(uint32_t(min) - output % (uint32_t(min) - uint32_t(max)));
}

void Random_get_rotation(Quaternionf* value)
{
    float c[4];
    for (float& component : c)
    {
        const float r = ScriptRandomUnit(ScriptRandomNext(s_ScriptRandom));
        component = 1.0f - r - r;
    }
    const float length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
    Quaternionf q(0.0f, 0.0f, 0.0f, 1.0f);
    if (length >= 0.00001f)
        q = Quaternionf(c[0] / length, c[1] / length, c[2] / length, c[3] / length);
    if (q.w < 0.0f)
        q = Quaternionf(-q.x, -q.y, -q.z, -q.w);
    *value = q;
}

// --- Player preferences ---

ScriptingBool PlayerPrefs_TrySetInt(MonoString* key, int32_t value)
{
    // False only when the store is full; the script then gets its
    // PlayerPrefsException.
    return BoolToScriptingBool(PlayerPrefs::SetInt(ScriptingStringToStdString(key), value));
}

// Reads convert the key on the stack: a read of a short key touches no heap.

int32_t PlayerPrefs_GetInt(MonoString* key, int32_t defaultValue)
{
    const ScriptingUTF8Text text(key);
    return PlayerPrefs::GetInt(text.View(), defaultValue);
}

ScriptingBool PlayerPrefs_HasKey(MonoString* key)
{
    const ScriptingUTF8Text text(key);
    return BoolToScriptingBool(PlayerPrefs::HasKey(text.View()));
}

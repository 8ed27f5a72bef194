#include "Runtime/Audio/AudioSource.h"

// Sections: helpers · class and transfers · loading and life · settings ·
// routing and filters · playing · updates and callbacks.

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <xmmintrin.h>

#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Audio/AudioFilters.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Player/AudioCustomFilter.h"
#include "Runtime/Audio/AudioListener.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioMessages.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Scene/BehaviourTransfer.h"
#include "Runtime/Serialize/Transfer/CurveTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
using AudioKit::kOk;

constexpr uint32_t kMetaAnimatable = 0x800;
constexpr float kMinimumDistanceGap = 0.000001f;
constexpr float kMinimumRolloffDistance = 0.000001f;
constexpr float kZeroDirectionLength = 0.00001f;
constexpr int kReverbRoomSilent = -10000;  // millibels
constexpr int kFixedStepMode = 1;
constexpr int kEveryFrameMode = 2;
constexpr uintptr_t kOneShotTag = 1;
// Awake modes after which a loaded active source takes its position afresh.
constexpr int kAwakeModesTakingPosition = 0x1 | 0x4 | 0x8;

// Counts the calls that may change what a source's next update does, other
// than the per-frame update itself: a manager's record of a source made
// before the count moved knows nothing.
std::atomic<uint64_t> s_SourceEdits{0};

void NoteSourceEdit()
{
    s_SourceEdits.fetch_add(1, std::memory_order_relaxed);
}

/// Everything outside a source whose change may change what its update
/// does, and the number of this combination: records of one generation were
/// made under the same.
struct FrameEnvironment
{
    uint64_t curveEdits = 0;     // the newest curve stamp
    uint64_t removals = 0;       // the object registry's
    uint64_t channelChanges = 0; // the kit's pause answers
    uint64_t sourceEdits = 0;
    uint64_t listChanges = 0;
    const void* listener = nullptr;
    const void* system = nullptr;
    bool stillIsStill = false;   // a source that stays put has velocity +0

    bool operator==(const FrameEnvironment&) const = default;
};
FrameEnvironment s_FrameEnvironment;
uint32_t s_FrameGeneration = 0;

uint32_t CurrentFrameGeneration(const AudioSourcePass& pass)
{
    FrameEnvironment now;
    now.curveEdits = AnimationCurve::GetLastChangeStamp();
    now.removals = GetObjectRegistryRemovalCount();
    AudioKit::System* system = pass.manager ? pass.manager->GetSystem() : nullptr;
    now.channelChanges = system ? system->GetChannelChangeCount() : 0;
    now.sourceEdits = s_SourceEdits.load(std::memory_order_relaxed);
    now.listChanges = g_AudioListChanges;
    now.listener = pass.listener;
    now.system = system;
    now.stillIsStill = std::isfinite(pass.inverseDelta) && !std::signbit(pass.inverseDelta);
    if (!(now == s_FrameEnvironment) || s_FrameGeneration == 0)
    {
        s_FrameEnvironment = now;
        // 0 is the record that knows nothing.
        if (++s_FrameGeneration == 0)
            s_FrameGeneration = 1;
    }
    return s_FrameGeneration;
}

// Bit for bit, without a call to memcmp: these run for every source a frame.
inline bool SameBits(float a, float b)
{
    return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b);
}
inline bool SameBits(const Vector3f& a, const Vector3f& b)
{
    return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}
inline bool SameBits(const AudioKit::Vector3& a, const AudioKit::Vector3& b)
{
    return SameBits(a.x, b.x) && SameBits(a.y, b.y) && SameBits(a.z, b.z);
}

/// How many records ahead the walk asks for the lines a skip reads.
constexpr size_t kFrameLookAhead = 6;

/// AudioCurveSegment::Evaluate of four segments at the four t, lane by lane
/// in its operations and their order: the values into out, and a bit for
/// each lane whose segment held its t (the other lanes' values are not).
inline int EvaluateSegments(const AudioCurveSegment& s0, const AudioCurveSegment& s1, const AudioCurveSegment& s2,
                            const AudioCurveSegment& s3, __m128 t, float* out)
{
    __m128 first = _mm_load_ps(&s0.first), last = _mm_load_ps(&s1.first), start = _mm_load_ps(&s2.first),
           end = _mm_load_ps(&s3.first);
    _MM_TRANSPOSE4_PS(first, last, start, end);
    __m128 c0 = _mm_load_ps(s0.coeff), c1 = _mm_load_ps(s1.coeff), c2 = _mm_load_ps(s2.coeff),
           c3 = _mm_load_ps(s3.coeff);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    // clamp(isnan(t) ? first : t, first, last): t < first ? first : last < t ? last : t,
    // which is max(first, t) then min(last, ·) (each answers its second
    // operand unless the first is strictly greater / less).
    const __m128 nan = _mm_cmpunord_ps(t, t);
    const __m128 taken = _mm_or_ps(_mm_and_ps(nan, first), _mm_andnot_ps(nan, t));
    const __m128 clamped = _mm_min_ps(last, _mm_max_ps(first, taken));
    const __m128 inside = _mm_and_ps(_mm_cmple_ps(start, clamped), _mm_cmplt_ps(clamped, end));
    const __m128 u = _mm_sub_ps(clamped, start);
    const __m128 value =
        _mm_add_ps(c3, _mm_mul_ps(_mm_add_ps(c2, _mm_mul_ps(_mm_add_ps(c1, _mm_mul_ps(c0, u)), u)), u));
    _mm_store_ps(out, value);
    const int valid = int(s0.valid) | int(s1.valid) << 1 | int(s2.valid) << 2 | int(s3.valid) << 3;
    return _mm_movemask_ps(inside) & valid;
}


/// v clamped to lo … hi; NaN (every comparison false) becomes lo, so that no
/// NaN from a file or a script reaches the mixer.
float ClampOrLow(float v, float lo, float hi)
{
    if (std::isnan(v))
        return lo;
    return std::clamp(v, lo, hi);
}

/// max(lo, v), NaN becoming lo.
float AtLeast(float v, float lo)
{
    return std::isnan(v) || v < lo ? lo : v;
}

void LogKitError(AudioKit::Result result, int context)
{
    if (result != kOk)
        LogError(AudioKit::ErrorString(result), context);
}

AudioKit::Vector3 ToKit(const Vector3f& v)
{
    return {v.x, v.y, v.z};
}

/// The zero vector for a direction of length at most 0.00001, else unit length.
Vector3f UnitOrZero(const Vector3f& v)
{
    const float length = Magnitude(v);
    return length <= kZeroDirectionLength ? Vector3f(0.0f, 0.0f, 0.0f) : v / length;
}

/// A curve without keys gets the default ones; a single key's value is kept
/// in 0 … 1.
void CheckCurve(AnimationCurve& curve, std::initializer_list<AnimationCurve::Keyframe> defaults)
{
    if (curve.GetKeyCount() == 0)
    {
        for (const AnimationCurve::Keyframe& key : defaults)
            curve.AddKey(key);
    }
    else if (curve.GetKeyCount() == 1)
    {
        AnimationCurve::KeyArray keys = curve.GetKeys();
        keys[0].value = ClampOrLow(keys[0].value, 0.0f, 1.0f);
        curve.AssignFromStream(std::move(keys), curve.GetPreInfinityInternal(), curve.GetPostInfinityInternal());
    }
}

/// The curve at t: its single key's value when it has one, else evaluated at
/// t clamped to the time range of its keys.
float EvaluateDistanceCurve(AnimationCurve& curve, float t)
{
    if (curve.GetKeyCount() == 1)
        return curve.GetKey(0).value;
    if (curve.GetKeyCount() == 0)
        return 0.0f;
    const auto [first, last] = curve.GetRange();
    return curve.Evaluate(std::clamp(std::isnan(t) ? first : t, first, last));
}

/// EvaluateDistanceCurve through the memo: a standing source asks for the
/// same t every frame, and the curve's stamp tells whether it was edited
/// since (curves are plain members that scripts, the loader and tests change
/// in place).
/// The memo's answer for t when it knows it: the same t, or a t inside the
/// kept segment, where the curve's own evaluation is the same cubic from the
/// same coefficients, bit for bit. The caller knows that the curve's stamp
/// is still the memo's.
inline bool EvaluateFromMemo(AudioSource::CurveMemo& memo, float t)
{
    if (SameBits(memo.t, t))
        return true;
    if (!memo.segment.Evaluate(t, memo.value))
        return false;
    memo.t = t;
    return true;
}

float EvaluateDistanceCurve(AnimationCurve& curve, float t, AudioSource::CurveMemo& memo)
{
    const uint64_t stamp = curve.GetChangeStamp();
    if (memo.known && memo.stamp == stamp && EvaluateFromMemo(memo, t))
        return memo.value;
    memo.value = EvaluateDistanceCurve(curve, t);
    memo.t = t;
    memo.stamp = stamp;
    memo.known = true;
    memo.segment = AudioCurveSegment();
    // Clamping at both ends, the curve evaluates a time inside its keys from
    // the segment that holds it, never from a shifted (repeated) one.
    if (curve.GetKeyCount() >= 2 && curve.GetPreInfinityInternal() == kInternalClamp &&
        curve.GetPostInfinityInternal() == kInternalClamp)
    {
        const auto [first, last] = curve.GetRange();
        const float clamped = std::clamp(std::isnan(t) ? first : t, first, last);
        if (clamped < last)
        {
            AnimationCurve::Cache cache;
            int left = 0, right = 0;
            curve.FindSegment(clamped, cache, left, right);
            curve.CalculateCacheData(cache, left, right, 0.0f);
            if (cache.time <= clamped && clamped < cache.timeEnd)
            {
                AudioCurveSegment& segment = memo.segment;
                segment.valid = true;
                segment.first = first;
                segment.last = last;
                segment.start = cache.time;
                segment.end = cache.timeEnd;
                std::copy(std::begin(cache.coeff), std::end(cache.coeff), segment.coeff);
            }
        }
    }
    return memo.value;
}

/// The script filter a unit belongs to (its user data); null for an audio
/// filter's unit, which has none.
AudioCustomFilter* ScriptFilterOf(AudioKit::DSP* unit)
{
    void* userData = nullptr;
    if (!unit || unit->GetUserData(&userData) != AudioKit::kOk)
        return nullptr;
    return static_cast<AudioCustomFilter*>(userData);
}

// Bit for bit: a NaN never matches, and -0 is not taken for 0.
bool SameVector(const AudioKit::Vector3& a, const AudioKit::Vector3& b)
{
    return SameBits(a, b) && a.x == a.x && a.y == a.y && a.z == a.z;
}

/// Sends value unless known says the kit accepted this very value last.
template <AudioKit::Result (AudioKit::Channel::*Set)(float)>
void SendIfChanged(AudioKit::Channel& channel, float value, bool* known, float* last)
{
    if (known && *known && SameBits(*last, value) && value == value)
        return;
    const bool accepted = (channel.*Set)(value) == kOk;
    if (known)
    {
        *known = accepted;
        *last = value;
    }
}

/// SendIfChanged into a batch entry: the kit refuses only values that are not finite.
void BatchIfChanged(AudioKit::ChannelValues& entry, uint32_t field, float AudioKit::ChannelValues::*member,
                    float value, bool& known, float& last)
{
    if (known && SameBits(last, value) && value == value)
        return;
    entry.fields |= field;
    entry.*member = value;
    known = std::isfinite(value);
    last = value;
}

bool IsFinite(const AudioKit::Vector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void ClearCurve(AnimationCurve& curve)
{
    if (curve.GetKeyCount() > 0)
        curve.RemoveKeys(0, curve.GetKeyCount());
}

void InitializeAudioSourceClass()
{
    AudioSource::InitializeClass();
}

const ClassBinding kAudioSourceBinding = BindClass<AudioSource>(&InitializeAudioSourceClass);
// Abstract: no factory.
constexpr ClassBinding kAudioBehaviourBinding{AudioBehaviour::kClassId, AudioBehaviour::kClassName,
                                              int(sizeof(AudioBehaviour)), nullptr, nullptr, nullptr, nullptr};

void OnDidAddComponentHandler(Object& receiver, int, MessageData&)
{
    static_cast<AudioSource&>(receiver).AttachFilters();
}
}  // namespace

// Each value sent on its own takes the kit's lock, which the mixing thread
// also holds while it mixes a block; a moving listener changes the pan level
// and spread of every source each frame. A pass therefore collects its main
// channels' new values here and sends them in one call when its walk ends.
// The kit refuses a value only when it is not finite or the handle is stale,
// so a record takes a finite value as sent at once; the flush makes good
// what the kit refused after all.
struct AudioSource::ChannelBatch
{
    AudioKit::System* system = nullptr;  // null: no walk collects, values go at once
    // The first count entries of values and records are the batch's. The
    // arrays only grow: a frame's entries are written over the last frame's
    // instead of being cleared and filled again, and the kit reads only the
    // fields an entry names.
    size_t count = 0;
    std::vector<AudioKit::ChannelValues> values;
    std::vector<SentChannel3D*> records;  // of the sources that sent values[i]
    std::vector<AudioKit::Result> results;
    // The levels of sources whose listener alone moved, in entries of their
    // own (half the size): the first levelCount of levels and levelRecords.
    size_t levelCount = 0;
    std::vector<AudioKit::ChannelLevels> levels;
    std::vector<SentChannel3D*> levelRecords;
    std::vector<uint32_t> moved;  // the walk's records whose listener alone moved, not yet updated

    /// Room for n more entries past count.
    void Reserve(size_t n)
    {
        if (values.size() < count + n)
        {
            values.resize(count + n);
            records.resize(count + n);
        }
    }
    /// Room for n more level entries past levelCount.
    void ReserveLevels(size_t n)
    {
        if (levels.size() < levelCount + n)
        {
            levels.resize(levelCount + n);
            levelRecords.resize(levelCount + n);
        }
    }
    /// A cleared entry at the end.
    AudioKit::ChannelValues& Append(SentChannel3D* record)
    {
        Reserve(1);
        records[count] = record;
        AudioKit::ChannelValues& entry = values[count++];
        entry = AudioKit::ChannelValues();
        return entry;
    }
};

AudioSource::ChannelBatch& AudioSource::GetChannelBatch()
{
    // Never destroyed: sources may outlive static destruction.
    static ChannelBatch* batch = new ChannelBatch;
    return *batch;
}

void AudioSource::FlushChannelBatch()
{
    ChannelBatch& batch = GetChannelBatch();
    const size_t count = batch.count, levelCount = batch.levelCount;
    if (count == 0 && levelCount == 0)
        return;
    batch.count = 0;
    batch.levelCount = 0;
    // Every entry's result is written by the call. Refusals are rare: one
    // look over all the results, and the records mended only when there was
    // one.
    if (batch.results.size() < std::max(count, levelCount))
        batch.results.resize(std::max(count, levelCount));
    const AudioKit::Result* const results = batch.results.data();
    bool refused = false;
    const auto mend = [&](AudioKit::Result result, size_t n, SentChannel3D* const* records) {
        AudioKit::Result any = result;
        for (size_t i = 0; i < n; ++i)
            any |= results[i];
        if (any != kOk)
            for (size_t i = 0; i < n; ++i)
                if (result != kOk || results[i] != kOk)
                {
                    *records[i] = SentChannel3D();
                    refused = true;
                }
    };
    // Each channel has one entry at most (a source sends its main channel's
    // values once a pass), so the two calls' order changes nothing.
    if (count != 0)
        mend(batch.system->SetChannelValues(batch.values.data(), uint32_t(count), batch.results.data()), count,
             batch.records.data());
    if (levelCount != 0)
        mend(batch.system->SetChannelLevels(batch.levels.data(), uint32_t(levelCount), batch.results.data()),
             levelCount, batch.levelRecords.data());
    // The walk's records of standing sources were made with these values
    // taken as sent: they know nothing now.
    if (refused)
        NoteSourceEdit();
}

const ClassBinding& GetAudioBehaviourClassBinding()
{
    return kAudioBehaviourBinding;
}

const ClassBinding& GetAudioSourceClassBinding()
{
    return kAudioSourceBinding;
}

// --- Class and transfers ---

AudioSource::AudioSource(int memoryLabel) : AudioBehaviour(memoryLabel), m_Node(this), m_PendingNode(this)
{
    m_PanLevelCustomCurve.AddKey(AnimationCurve::Keyframe(0.0f, 1.0f));
    m_SpreadCustomCurve.AddKey(AnimationCurve::Keyframe(0.0f, 0.0f));
    if (GetAudioManagerPtr())
        ApplyChannelSettings();
}

AudioSource::~AudioSource()
{
    NoteSourceEdit();
    // The batch may hold this source's record.
    FlushChannelBatch();
    // Unregistration stopped the channels of a registered source; stop any
    // left all the same, since their user data points here.
    if (!m_Channel.IsNull() || !m_OneShots.empty())
        Stop(true);
    ReleaseGroups();
}

void AudioSource::InitializeClass()
{
    RegisterMessageHandler(kClassId, kOnDidAddComponent, &OnDidAddComponentHandler, 0);
}

template <class TransferFunction>
void AudioSource::Transfer(TransferFunction& transfer)
{
    TransferBehaviour(*this, transfer);
    transfer.SetVersion(kSerializedVersion);
    transfer.Transfer(m_AudioClip, "m_audioClip");
    transfer.Transfer(m_PlayOnAwake, "m_PlayOnAwake", kMetaAnimatable);
    transfer.Align();
    transfer.Transfer(m_Volume, "m_Volume");
    transfer.Transfer(m_Pitch, "m_Pitch");
    transfer.Transfer(m_Loop, "Loop");
    transfer.Transfer(m_Mute, "Mute");
    transfer.Align();
    transfer.Transfer(m_Priority, "Priority");
    transfer.Transfer(m_DopplerLevel, "DopplerLevel");
    transfer.Transfer(m_MinDistance, "MinDistance");
    transfer.Transfer(m_MaxDistance, "MaxDistance");
    transfer.Transfer(m_Pan, "Pan2D");
    transfer.Transfer(m_RolloffMode, "rolloffMode");
    transfer.Transfer(m_BypassEffects, "BypassEffects");
    transfer.Transfer(m_BypassListenerEffects, "BypassListenerEffects");
    transfer.Transfer(m_BypassReverbZones, "BypassReverbZones");
    transfer.Align();
    transfer.Transfer(m_RolloffCustomCurve, "rolloffCustomCurve");
    transfer.Transfer(m_PanLevelCustomCurve, "panLevelCustomCurve");
    transfer.Transfer(m_SpreadCustomCurve, "spreadCustomCurve");
}

VORNA_INSTANTIATE_TRANSFER(AudioSource);

void AudioSource::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void AudioSource::TransferRead(BinaryReadTransfer& transfer)
{
    NoteSourceEdit();
    Transfer(transfer);
}
void AudioSource::TransferRemap(PPtrRemapTransfer& transfer)
{
    // The clip is the only reference; the rest are values.
    TransferBehaviour(*this, transfer);
    transfer.Transfer(m_AudioClip, "m_audioClip");
}
void AudioSource::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

// --- Loading and life ---

void AudioSource::CheckConsistency()
{
    NoteSourceEdit();
    AudioBehaviour::CheckConsistency();
    m_Volume = ClampOrLow(m_Volume, 0.0f, 1.0f);
    m_Priority = std::clamp(m_Priority, 0, 255);
    m_Pitch = ClampOrLow(m_Pitch, -3.0f, 3.0f);
    m_DopplerLevel = ClampOrLow(m_DopplerLevel, 0.0f, 5.0f);
    m_MinDistance = AtLeast(m_MinDistance, 0.0f);
    if (std::isinf(m_MinDistance))
        m_MinDistance = 0.0f;  // no finite maximum could lie above it
    if (std::isnan(m_MaxDistance) || m_MaxDistance < m_MinDistance + kMinimumDistanceGap)
        m_MaxDistance = m_MinDistance + kMinimumDistanceGap;
    CheckCurve(m_RolloffCustomCurve, {AnimationCurve::Keyframe(0.0f, 1.0f), AnimationCurve::Keyframe(1.0f, 0.0f)});
    CheckCurve(m_PanLevelCustomCurve, {AnimationCurve::Keyframe(0.0f, 1.0f)});
    CheckCurve(m_SpreadCustomCurve, {AnimationCurve::Keyframe(0.0f, 0.0f)});
}

void AudioSource::Reset()
{
    NoteSourceEdit();
    AudioBehaviour::Reset();
    m_Pitch = 1.0f;
    m_Volume = 1.0f;
    m_Priority = 128;
    m_Loop = false;
    m_Pan = 0.0f;
    m_DopplerLevel = 1.0f;
    m_MinDistance = 1.0f;
    m_MaxDistance = 500.0f;
    m_ConeInsideAngle = 360.0f;
    m_ConeOutsideAngle = 360.0f;
    m_ConeOutsideVolume = 1.0f;
    m_RolloffMode = kRolloffLogarithmic;
    m_Mute = m_BypassEffects = m_BypassListenerEffects = m_BypassReverbZones = false;
    m_PlayOnAwake = true;
    ClearCurve(m_RolloffCustomCurve);
    ClearCurve(m_PanLevelCustomCurve);
    ClearCurve(m_SpreadCustomCurve);
    CheckConsistency();
}

void AudioSource::FinishLoad(int mode)
{
    NoteSourceEdit();
    ApplyRouting();
    ApplyChannelSettings();
    Vorna::GameObject* gameObject = GetGameObject();
    if (gameObject && gameObject->IsActive() && (mode & kAwakeModesTakingPosition))
        if (Transform* transform = gameObject->GetTransform())
            m_LastPosition = transform->GetPosition();
    AudioBehaviour::FinishLoad(mode);
}

void AudioSource::AddToManager()
{
    NoteSourceEdit();
    if (m_PlayOnAwake && IsPlayModeActive() && !IsPlaying() && IsActiveAndEnabled())
        Play(0.0);
}

void AudioSource::RemoveFromManager()
{
    NoteSourceEdit();
    Stop(true);
}

void AudioSource::Deactivate(int mode)
{
    NoteSourceEdit();
    constexpr int kDeactivateKeepsEverything = 1;
    if (mode == kDeactivateKeepsEverything)
        return;
    AudioBehaviour::Deactivate(mode);
    ReleaseGroups();
}

void AudioSource::ReleaseGroups()
{
    NoteSourceEdit();
    for (AudioKit::ChannelGroup** group : {&m_DryGroup, &m_WetGroup})
    {
        if (*group)
            LogKitError((*group)->Release(), GetInstanceId());
        *group = nullptr;
    }
}

void AudioSource::Cleanup()
{
    NoteSourceEdit();
    Stop(true);
    if (Vorna::GameObject* gameObject = GetGameObject())
        for (int i = 0; i < gameObject->GetComponentCount(); ++i)
        {
            Object* component = gameObject->GetComponentAt(i);
            if (auto* filter = dynamic_cast<AudioFilter*>(component))
                filter->ReleaseDSP();
            else if (auto* behaviour = dynamic_cast<MonoBehaviour*>(component))
                if (AudioCustomFilter* scriptFilter = ScriptFilterOf(behaviour->PeekAudioCustomFilterDSP()))
                    scriptFilter->ReleaseDSP();
        }
    ReleaseGroups();
}

inline Vorna::GameObject* AudioSource::RefreshComponentCache(uint64_t removals)
{
    // The reference holds the game object's address once resolved (an odd
    // value before), so an equal slot is the same, resolved game object.
    if (m_CacheOwner != 0 && GetGameObjectReference().GetSlot() == m_CacheOwner && removals == m_CacheRemovals)
    {
        auto* gameObject = reinterpret_cast<Vorna::GameObject*>(m_CacheOwner);
        if (gameObject->GetComponentListVersion() == m_CacheVersion)
            return gameObject;
    }
    return LookUpComponents(removals);
}

Vorna::GameObject* AudioSource::LookUpComponents(uint64_t removals)
{
    // A game object without a low-pass filter is remembered too: that is the
    // common case, and a filter added later changes the component list.
    m_CacheOwner = 0;
    m_CachedTransform = nullptr;
    m_CachedLowPass = nullptr;
    Vorna::GameObject* gameObject = GetGameObject();
    if (!gameObject)
        return nullptr;
    m_CachedTransform = gameObject->GetTransform();
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
        if (auto* lowPass = dynamic_cast<AudioLowPassFilter*>(gameObject->GetComponentAt(i)))
        {
            m_CachedLowPass = lowPass;
            break;
        }
    m_CacheOwner = reinterpret_cast<uintptr_t>(gameObject);
    m_CacheVersion = gameObject->GetComponentListVersion();
    m_CacheRemovals = removals;
    return gameObject;
}

void AudioSource::ApplyLowPassCurve(float t)
{
    AudioLowPassFilter* lowPass = m_CachedLowPass;
    AnimationCurve& curve = lowPass->m_LowpassLevelCustomCurve;
    if (curve.GetKeyCount() < 2)
        return;
    lowPass->m_CutoffFrequency = AudioLowPassFilter::CutoffForLevel(EvaluateDistanceCurve(curve, t));
    lowPass->Update();
}

bool AudioSource::IsActiveAndEnabled()
{
    Vorna::GameObject* gameObject = GetGameObject();
    return GetEnabled() && gameObject && gameObject->IsActive();
}

AudioClip* AudioSource::GetClip() const
{
    return m_AudioClip.Dereference();
}

void AudioSource::SetClip(AudioClip* clip)
{
    NoteSourceEdit();
    const int32_t id = clip ? clip->GetInstanceId() : 0;
    if (id == m_AudioClip.GetInstanceId())
        return;
    Stop(true);
    m_AudioClip = PPtr<AudioClip>::FromInstanceId(id);
}

AudioSource* AudioSource::GetChannelSource(void* userData)
{
    const uintptr_t bits = reinterpret_cast<uintptr_t>(userData);
    if (!bits)
        return nullptr;
    if (bits & kOneShotTag)
        return reinterpret_cast<AudioSourceOneShot*>(bits & ~kOneShotTag)->source;
    return static_cast<AudioSource*>(userData);
}

// --- Settings ---

template <class Visit>
void AudioSource::ForEachChannel(Visit visit)
{
    if (!m_Channel.IsNull())
        visit(m_Channel, static_cast<AudioSourceOneShot*>(nullptr));
    for (AudioSourceOneShot* oneShot : m_OneShots)
        visit(oneShot->channel, oneShot);
}

void AudioSource::SetConeSettings(float insideAngle, float outsideAngle, float outsideVolume)
{
    NoteSourceEdit();
    // The angles are the kit's to interpret; only the volume has a range.
    m_ConeInsideAngle = insideAngle;
    m_ConeOutsideAngle = outsideAngle;
    m_ConeOutsideVolume = ClampOrLow(outsideVolume, 0.0f, 1.0f);
    ForEachChannel([this](AudioKit::Channel& channel, AudioSourceOneShot*) {
        channel.Set3DConeSettings(m_ConeInsideAngle, m_ConeOutsideAngle, m_ConeOutsideVolume);
    });
}

void AudioSource::SetDopplerLevel(float level)
{
    NoteSourceEdit();
    m_DopplerLevel = ClampOrLow(level, 0.0f, 5.0f);
    ForEachChannel([this](AudioKit::Channel& channel, AudioSourceOneShot*) { channel.Set3DDopplerLevel(m_DopplerLevel); });
}

void AudioSource::ApplyPitch(AudioKit::Channel& channel)
{
    NoteSourceEdit();
    AudioKit::Sound* sound = nullptr;
    float frequency = 0.0f;
    if (channel.GetCurrentSound(&sound) == kOk && sound &&
        sound->GetDefaults(&frequency, nullptr, nullptr, nullptr) == kOk)
        channel.SetFrequency(m_Pitch * frequency);
}

void AudioSource::SetPitch(float pitch)
{
    NoteSourceEdit();
    if (std::isinf(pitch))
    {
        LogError(kAudioSourcePitchInfinite, GetInstanceId());
        return;
    }
    if (std::isnan(pitch))
    {
        LogError(kAudioSourcePitchNaN, GetInstanceId());
        return;
    }
    AudioClip* clip = GetClip();
    if (clip && clip->GetWebRequest())
        pitch = std::clamp(pitch, 0.0f, 3.0f);
    m_Pitch = pitch;
    if (clip && !m_Channel.IsNull())
        ApplyPitch(m_Channel);
    for (AudioSourceOneShot* oneShot : m_OneShots)
        ApplyPitch(oneShot->channel);
}

void AudioSource::SetPriority(int priority)
{
    NoteSourceEdit();
    m_Priority = std::clamp(priority, 0, 255);
    ForEachChannel([this](AudioKit::Channel& channel, AudioSourceOneShot*) { channel.SetPriority(m_Priority); });
}

void AudioSource::SetMinDistance(float distance)
{
    NoteSourceEdit();
    m_MinDistance = AtLeast(distance, 0.0f);
    ForEachChannel([this](AudioKit::Channel& channel, AudioSourceOneShot*) {
        channel.Set3DMinMaxDistance(m_MinDistance, m_MaxDistance);
    });
}

void AudioSource::SetMaxDistance(float distance)
{
    NoteSourceEdit();
    m_MaxDistance = AtLeast(distance, m_MinDistance);
    ForEachChannel([this](AudioKit::Channel& channel, AudioSourceOneShot*) {
        channel.Set3DMinMaxDistance(m_MinDistance, m_MaxDistance);
    });
}

void AudioSource::SetPan(float pan)
{
    NoteSourceEdit();
    m_Pan = ClampOrLow(pan, -1.0f, 1.0f);
    ForEachChannel([this](AudioKit::Channel& channel, AudioSourceOneShot*) { channel.SetPan(m_Pan); });
}

void AudioSource::SetVolume(float volume)
{
    NoteSourceEdit();
    m_Volume = ClampOrLow(volume, 0.0f, 1.0f);
    ForEachChannel([this](AudioKit::Channel& channel, AudioSourceOneShot* oneShot) {
        channel.SetVolume(oneShot ? m_Volume * oneShot->volumeScale : m_Volume);
    });
}

void AudioSource::SetLoop(bool loop)
{
    NoteSourceEdit();
    m_Loop = loop;
    ForEachChannel([this](AudioKit::Channel& channel, AudioSourceOneShot* oneShot) {
        channel.SetMode(!oneShot && m_Loop ? AudioKit::kModeLoopNormal : AudioKit::kModeLoopOff);
    });
}

void AudioSource::SetMute(bool mute)
{
    NoteSourceEdit();
    m_Mute = mute;
    ForEachChannel([this](AudioKit::Channel& channel, AudioSourceOneShot*) { channel.SetMute(m_Mute); });
}

void AudioSource::ApplyChannelSettings()
{
    NoteSourceEdit();
    SetConeSettings(m_ConeInsideAngle, m_ConeOutsideAngle, m_ConeOutsideVolume);
    ApplyRouting();
    SetDopplerLevel(m_DopplerLevel);
    SetPitch(m_Pitch);
    SetPriority(m_Priority);
    SetMinDistance(m_MinDistance);
    SetMaxDistance(m_MaxDistance);
    SetPan(m_Pan);
    SetVolume(m_Volume);
    SetLoop(m_Loop);
    SetMute(m_Mute);
    AudioClip* clip = GetClip();
    if (clip && !m_Channel.IsNull())
        m_Channel.SetMode(clip->m_3D ? AudioKit::kMode3D : AudioKit::kMode2D);
}

// --- Routing and filters ---

void AudioSource::ApplyRouting()
{
    NoteSourceEdit();
    AudioManager* manager = GetAudioManagerPtr();
    AudioKit::System* system = manager ? manager->GetSystem() : nullptr;
    if (!system)
        return;
    const int context = GetInstanceId();
    if (!m_DryGroup)
        LogKitError(system->CreateChannelGroup("Dry Group", &m_DryGroup), context);
    if (!m_WetGroup)
        LogKitError(system->CreateChannelGroup("Wet Group", &m_WetGroup), context);
    if (!m_DryGroup || !m_WetGroup)
        return;

    AudioKit::ChannelGroup* target =
        m_BypassListenerEffects ? manager->GetNoFXUseVolGroup() : manager->GetFXUseVolGroup();
    AudioKit::ChannelGroup* parent = nullptr;
    m_DryGroup->GetParentGroup(&parent);
    if (m_BypassEffects)
    {
        if (parent != target)
            LogKitError(target ? target->AddGroup(m_DryGroup) : AudioKit::kErrInvalidHandle, context);
        AudioKit::DSP* head = nullptr;
        LogKitError(m_WetGroup->GetDSPHead(&head), context);
        if (head)
            LogKitError(head->DisconnectAll(false, true), context);
    }
    else
    {
        if (parent != m_WetGroup)
            LogKitError(m_WetGroup->AddGroup(m_DryGroup), context);
        LogKitError(target ? target->AddGroup(m_WetGroup) : AudioKit::kErrInvalidHandle, context);
    }

    AudioKit::ChannelReverbProperties reverb;
    reverb.room = m_BypassReverbZones ? kReverbRoomSilent : 0;
    ForEachChannel([&reverb](AudioKit::Channel& channel, AudioSourceOneShot*) { channel.SetReverbProperties(reverb); });
}

void AudioSource::CollectFilterDSPs(std::vector<AudioKit::DSP*>& outUnits, bool create)
{
    // Audio filters always make their units; script behaviours make theirs
    // only when asked to.
    Vorna::GameObject* gameObject = GetGameObject();
    if (!gameObject)
        return;
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
    {
        Object* component = gameObject->GetComponentAt(i);
        AudioKit::DSP* unit = nullptr;
        if (auto* filter = dynamic_cast<AudioFilter*>(component))
            unit = filter->GetDSP();
        else if (auto* behaviour = dynamic_cast<MonoBehaviour*>(component))
            unit = create ? behaviour->GetOrCreateAudioCustomFilter() : behaviour->PeekAudioCustomFilterDSP();
        if (unit)
            outUnits.push_back(unit);
    }
}

void AudioSource::AttachFilters()
{
    NoteSourceEdit();
    if (!m_WetGroup)
        return;
    std::vector<AudioKit::DSP*> units;
    CollectFilterDSPs(units, true);
    const int context = GetInstanceId();
    for (AudioKit::DSP* unit : units)
    {
        if (unit == m_PlayedDSP)
            continue;
        LogKitError(unit->Remove(), context);
        LogKitError(m_WetGroup->AddDSP(unit), context);
    }
}

void AudioSource::DetachFromManager()
{
    NoteSourceEdit();
    std::vector<AudioKit::DSP*> units;
    CollectFilterDSPs(units, false);
    for (AudioKit::DSP* unit : units)
        LogKitError(unit->Remove(), GetInstanceId());
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->RemoveSource(m_Node, m_PendingNode);
    else
    {
        m_Node.Unlink();
        m_PendingNode.Unlink();
    }
}

// --- Playing ---

bool AudioSource::RefusesToPlay()
{
    AudioManager* manager = GetAudioManagerPtr();
    if (!manager || manager->m_DisableAudio)
        return true;
    if (!IsActiveAndEnabled())
    {
        LogWarning(kAudioSourceDisabled, GetInstanceId());
        return true;
    }
    return false;
}

void AudioSource::Play(double delay)
{
    NoteSourceEdit();
    if (RefusesToPlay())
        return;
    AudioManager& manager = GetAudioManager();
    const bool globallyPaused = manager.IsPaused();

    ApplyRouting();
    AudioClip* clip = GetClip();
    if (clip && !clip->IsReadyToPlay())
        return;

    if (!m_Channel.IsNull())
    {
        m_Channel.SetChannelGroup(m_DryGroup);
        bool paused = false;
        if (m_Channel.GetPaused(&paused) == kOk && paused)
        {
            // Resume where it was, with no new start delay.
            ApplyChannelSettings();
            if (!globallyPaused)
                m_Channel.SetPaused(false);
            manager.FileSource(m_Node, globallyPaused);
            return;
        }
    }
    Stop(false);

    if (clip)
    {
        m_Channel = clip->CreateChannel(this);
    }
    else
    {
        std::vector<AudioKit::DSP*> units;
        CollectFilterDSPs(units, true);
        if (units.empty())
            return;
        void* scriptFilter = nullptr;
        units.front()->GetUserData(&scriptFilter);
        if (scriptFilter)
        {
            // A script filter's unit plays on a channel of its own.
            static_cast<AudioCustomFilter*>(scriptFilter)->SetPlayingSource(this);
            m_PlayedDSP = units.front();
            LogKitError(m_PlayedDSP->Remove(), GetInstanceId());
            if (AudioKit::System* system = manager.GetSystem())
            {
                const AudioKit::Result result = system->PlayDSP(-1, m_PlayedDSP, true, &m_Channel);
                LogKitError(result, GetInstanceId());
                if (result == kOk)
                    LogKitError(m_Channel.SetMode(AudioKit::kMode3D), GetInstanceId());
            }
        }
        else
        {
            Vorna::GameObject* gameObject = GetGameObject();
            LogWarning(FormatLogText(kAudioSourceOnlyCustomFilters, gameObject ? gameObject->GetName() : ""),
                       GetInstanceId());
        }
    }
    if (m_Channel.IsNull())
        return;

    m_Channel.SetChannelGroup(m_DryGroup);
    AttachFilters();
    m_Channel.SetUserData(this);
    ApplyChannelSettings();
    UpdateChannel3D(m_Channel);
    m_Channel.SetPosition(0, AudioKit::TimeUnit::Pcm);
    m_StartDelay = delay;
    manager.ScheduleStart(m_PendingNode);
    m_Paused = false;
    if (!globallyPaused)
        m_Channel.SetPaused(false);
    manager.FileSource(m_Node, globallyPaused);
}

void AudioSource::PlayOneShot(AudioClip* clip, float volumeScale)
{
    NoteSourceEdit();
    if (RefusesToPlay())
        return;
    AudioManager& manager = GetAudioManager();
    const bool globallyPaused = manager.IsPaused();
    ApplyRouting();
    if (!clip)
        return;
    auto* oneShot = new AudioSourceOneShot;
    oneShot->channel = clip->CreateChannel(this);
    AttachFilters();
    if (oneShot->channel.IsNull())
    {
        delete oneShot;
        return;
    }
    oneShot->channel.SetUserData(reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(oneShot) | kOneShotTag));
    oneShot->clip = clip;
    oneShot->volumeScale = volumeScale;
    oneShot->source = this;

    oneShot->channel.SetChannelGroup(m_DryGroup);
    Vector3f position(0.0f, 0.0f, 0.0f);
    if (Vorna::GameObject* gameObject = GetGameObject())
        if (Transform* transform = gameObject->GetTransform())
            position = transform->GetPosition();
    const AudioKit::Vector3 kitPosition = ToKit(position), noVelocity;
    oneShot->channel.Set3DAttributes(&kitPosition, &noVelocity);
    m_OneShots.push_back(oneShot);
    ApplyChannelSettings();
    if (!globallyPaused)
        oneShot->channel.SetPaused(false);
    manager.FileSource(m_Node, globallyPaused);
}

void AudioSource::Stop(bool stopOneShots)
{
    NoteSourceEdit();
    m_StartDelayed = false;
    if (!m_Channel.IsNull())
        m_Channel.Stop();
    m_Channel = AudioKit::Channel();
    if (stopOneShots)
    {
        for (AudioSourceOneShot* oneShot : m_OneShots)
        {
            oneShot->channel.Stop();
            delete oneShot;
        }
        m_OneShots.clear();
    }
    ForgetPlayedDSP();
    if (m_OneShots.empty())
        DetachFromManager();
}

void AudioSource::ForgetPlayedDSP()
{
    NoteSourceEdit();
    if (!m_PlayedDSP)
        return;
    LogKitError(m_PlayedDSP->Remove(), GetInstanceId());
    if (AudioCustomFilter* scriptFilter = ScriptFilterOf(m_PlayedDSP))
        if (scriptFilter->GetPlayingSource() == this)
            scriptFilter->SetPlayingSource(nullptr);
    m_PlayedDSP = nullptr;
}

void AudioSource::Pause()
{
    NoteSourceEdit();
    m_Paused = true;
    if (!m_Channel.IsNull())
        m_Channel.SetPaused(true);
}

bool AudioSource::IsPlaying()
{
    if (m_Channel.IsNull())
        return false;
    bool playing = false, paused = false;
    m_Channel.IsPlaying(&playing);
    if (m_Channel.GetPaused(&paused) != kOk)
        return false;
    if (!m_Paused)
        return true;
    return playing && !paused;
}

// --- Updates and callbacks ---

void AudioSource::ComputeUpdateMode()
{
    if (m_UpdateMode != 0)
        return;
    Vorna::GameObject* gameObject = GetGameObject();
    m_UpdateMode = gameObject ? AudioManager::GetAutomaticUpdateMode(*gameObject) : kEveryFrameMode;
}

void AudioSource::Update()
{
    ComputeUpdateMode();
    if (m_UpdateMode == kEveryFrameMode)
        UpdateChannels();
}

void AudioSource::FixedUpdate()
{
    ComputeUpdateMode();
    if (m_UpdateMode == kFixedStepMode)
        UpdateChannels();
}

void AudioSource::UpdateChannels()
{
    const uint64_t removals = GetObjectRegistryRemovalCount();
    Vorna::GameObject* gameObject = RefreshComponentCache(removals);
    if (!GetEnabled() || !gameObject || !gameObject->IsActive())
        return;
    ChannelUpdateContext context;
    const bool placed = MakeChannelUpdateContext(context, removals, true);
    for (size_t i = 0; i < m_OneShots.size();)
    {
        AudioSourceOneShot* oneShot = m_OneShots[i];
        bool playing = true;
        if (oneShot->channel.IsPlaying(&playing) != kOk)
            playing = true;  // the 3D update below finds out
        if (playing && placed && UpdateChannel3D(oneShot->channel, context, true))
        {
            ++i;
            continue;
        }
        oneShot->channel.Stop();
        delete oneShot;
        m_OneShots.erase(m_OneShots.begin() + std::ptrdiff_t(i));
    }
    if (m_Channel.IsNull())
        return;
    // Also how the source learns that its channel ended; the memo spares the
    // kit's lock while no channel of the system changed.
    bool paused = false;
    const AudioKit::Result result = m_Channel.GetPaused(&paused, m_MainPauseMemo);
    if (result == AudioKit::kErrInvalidHandle)
    {
        // Finished (or taken over): the kit already freed it.
        m_StartDelayed = false;
        m_Channel = AudioKit::Channel();
        return;
    }
    // The pause query has just shown the handle live.
    if (!paused && placed)
        UpdateChannel3D(m_Channel, context, false, &m_MainSent);
}

void AudioSource::KeepFrame(AudioSourceFrame& frame, int mode, uint32_t generation, const AudioSourcePass& pass)
{
    frame.generation = generation;
    frame.updateMode = int8_t(m_UpdateMode);
    frame.state = kFrameUnknown;
    if (m_UpdateMode != mode)
    {
        // The mode is computed once: this source's updates are the other pass's.
        frame.state = m_UpdateMode != 0 ? kFrameOtherMode : kFrameUnknown;
        return;
    }
    if (m_Channel.IsNull() && m_OneShots.empty())
    {
        frame.state = kFrameIdle;
        return;
    }
    // Standing: the update has just sent this position with velocity +0 and
    // both curve values, and would send the same again while nothing it
    // reads changes; one-shots, a low-pass filter and a real cone are left
    // to the full update.
    Vorna::GameObject* gameObject = reinterpret_cast<Vorna::GameObject*>(m_CacheOwner);
    const AudioListener* listener = pass.listener;
    const AudioKit::System* system = pass.manager ? pass.manager->GetSystem() : nullptr;
    if (!s_FrameEnvironment.stillIsStill || !listener || !system || !GetEnabled() || !gameObject ||
        !m_CachedTransform || m_CachedLowPass || !m_OneShots.empty() || m_Channel.IsNull() ||
        m_ConeInsideAngle < 360.0f || m_ConeOutsideAngle < 360.0f || !gameObject->IsActive())
        return;
    const AudioKit::ChannelPauseMemo& pause = m_MainPauseMemo;
    if (!pause.systemStamp || !(pause.channel == m_Channel) || pause.result != kOk || pause.paused ||
        pause.stamp != system->GetChannelChangeCount())
        return;
    const SentChannel3D& sent = m_MainSent;
    const AudioKit::Vector3 zero{0.0f, 0.0f, 0.0f};
    if (!(sent.channel == m_Channel) || !sent.hasAttributes || !SameVector(sent.position, ToKit(m_LastPosition)) ||
        !SameBits(sent.velocity, zero) || !sent.hasPanLevel || !m_PanLevelMemo.known ||
        !SameBits(sent.panLevel, m_PanLevelMemo.value))
        return;
    // A clip named but not found is looked for again every frame (it may be
    // loaded later): left to the full update.
    const bool hasClip = m_CachedClip != nullptr;
    if (!hasClip && m_AudioClip.GetInstanceId() != 0)
        return;
    if (hasClip && (!sent.hasSpread || !m_SpreadMemo.known || !SameBits(sent.spread, m_SpreadMemo.value * 360.0f)))
        return;
    frame.gameObject = gameObject;
    frame.transform = m_CachedTransform;
    frame.position = m_LastPosition;
    frame.listenerStamp = pass.listenerStamp;
    frame.maxDistance = m_MaxDistance;
    frame.clipId = m_AudioClip.GetInstanceId();
    frame.componentListVersion = gameObject->GetComponentListVersion();
    frame.hasClip = hasClip;
    frame.channel = m_Channel;
    frame.panLevelSegment = m_PanLevelMemo.segment;
    frame.spreadSegment = m_SpreadMemo.segment;
    frame.state = kFrameStanding;
}

inline AudioSource::FrameAction AudioSource::ReadFrame(const AudioSourceFrame& frame, int mode, uint32_t generation,
                                                      uint64_t listenerStamp, bool componentListsStand)
{
    constexpr FrameAction kFull = FrameAction::kFull, kSkip = FrameAction::kSkip;
    if (frame.generation != generation)
        return kFull;
    switch (frame.state)
    {
    case kFrameOtherMode:
        return frame.updateMode != mode ? kSkip : kFull;
    case kFrameIdle:
        return kSkip;
    case kFrameStanding:
    {
        if (frame.updateMode != mode)
            return kSkip;
        // What the update reads that a script or a test may change in place.
        const AudioSource& source = *static_cast<const AudioSource*>(frame.source);
        if (!SameBits(source.m_MaxDistance, frame.maxDistance) ||
            source.m_AudioClip.GetInstanceId() != frame.clipId || source.m_ConeInsideAngle < 360.0f ||
            source.m_ConeOutsideAngle < 360.0f)
            return kFull;
        if (!componentListsStand && frame.gameObject->GetComponentListVersion() != frame.componentListVersion)
            return kFull;
        const Transform* transform = frame.transform;
        const Vector3f position = transform->GetParent() ? transform->GetPosition() : transform->GetLocalPosition();
        if (!SameBits(position, frame.position))
            return kFull;
        return frame.listenerStamp == listenerStamp ? kSkip : FrameAction::kListenerMoved;
    }
    default:
        return kFull;
    }
}

float AudioSource::LevelOutsideSegment(AnimationCurve& curve, CurveMemo& memo, AudioCurveSegment& segment, float t)
{
    if (!memo.known || !EvaluateFromMemo(memo, t))
        EvaluateDistanceCurve(curve, t, memo);
    segment = memo.segment;
    return memo.value;
}

void AudioSource::UpdateMovedSources(AudioSourceFrame* frames, const uint32_t* indices, size_t count,
                                     const AudioSourcePass& pass, ChannelBatch& batch)
{
    // As the full update would: the same position gives velocity +0 and the
    // same attributes, which the kit holds already; t is the distance worked
    // out the same way (the record's maximum distance is the source's, as
    // ReadFrame saw), so the values are bit for bit the same.
    // The full update of each record filled both memos from the curves as
    // they are now, and no curve has been edited within the record's
    // generation: the record's copies of their segments give the values,
    // and the memos (reached only outside those segments) need no stamp
    // look. A memo left behind by the record still holds a value its curve
    // gives at the memo's t, which is all a later full update asks of it.
    // Everything the loop reads besides the records and sources is held in
    // locals, so that its stores into them do not make it read it again.
    const Vector3f listener = pass.listener->GetLastPosition();
    const uint64_t stamp = pass.listenerStamp;
    // Room for an entry each, written in place; only those that carry a
    // value are counted.
    batch.ReserveLevels(count);
    AudioKit::ChannelLevels* const levels = batch.levels.data();
    SentChannel3D** const records = batch.levelRecords.data();
    size_t used = batch.levelCount;
    // One source's levels, each from its segment when inPanLevelSegment /
    // inSpreadSegment says the segment held t, sent where they changed.
    const auto send = [&](AudioSourceFrame& frame, float t, float panLevel, bool inPanLevelSegment, float spread,
                          bool inSpreadSegment) {
        AudioSource& source = *static_cast<AudioSource*>(frame.source);
        if (!inPanLevelSegment) [[unlikely]]
            panLevel = LevelOutsideSegment(source.m_PanLevelCustomCurve, source.m_PanLevelMemo,
                                           frame.panLevelSegment, t);
        // SendIfChanged's test: a NaN is never taken as sent; the kit
        // refuses only values that are not finite.
        SentChannel3D& sent = source.m_MainSent;
        uint32_t fields = 0;
        if (!(sent.hasPanLevel && SameBits(sent.panLevel, panLevel) && panLevel == panLevel))
        {
            fields = AudioKit::ChannelValues::kPanLevel;
            sent.hasPanLevel = std::isfinite(panLevel);
            sent.panLevel = panLevel;
        }
        if (frame.hasClip)
        {
            if (!inSpreadSegment) [[unlikely]]
                spread = LevelOutsideSegment(source.m_SpreadCustomCurve, source.m_SpreadMemo, frame.spreadSegment, t);
            spread *= 360.0f;
            if (!(sent.hasSpread && SameBits(sent.spread, spread) && spread == spread))
            {
                fields |= AudioKit::ChannelValues::kSpread;
                sent.hasSpread = std::isfinite(spread);
                sent.spread = spread;
            }
        }
        else
            spread = 0.0f;
        frame.listenerStamp = stamp;
        if (fields != 0)
        {
            AudioKit::ChannelLevels& out = levels[used];
            out.channel = frame.channel;
            out.fields = fields;
            out.panLevel = panLevel;
            out.spread = spread;
            records[used++] = &sent;
        }
    };
    // Four records at a time: each one's distance and both cubics take a
    // chain of dependent steps (a square root, a division, three products
    // and sums for each curve), which four lanes walk together. Each lane
    // takes the scalar path's operations in its order (no fused products
    // on this target), so every value is the one that path gives. Nothing
    // is asked for ahead: the walk has just read each record's first line
    // and its source's, and the look-ahead cost more than it saved.
    // The values of a chunk of records are worked out first, into locals,
    // and sent after: with no stores to the records or sources between
    // them, the chains of one group of four overlap those of the next,
    // where a group's sends would hold back the next group's loads.
    // Neither half changes what the other reads of another record (a send
    // writes its own record and source), so the order of the work changes
    // no value.
    const __m128 listenerX = _mm_set1_ps(listener.x), listenerY = _mm_set1_ps(listener.y),
                 listenerZ = _mm_set1_ps(listener.z);
    constexpr size_t kChunk = 64;
    // frameAt(k): the k-th record, through the indices or (none given) in a run.
    const auto run = [&](auto frameAt) {
    const size_t grouped = count & ~size_t(3);
    alignas(16) float ts[kChunk], panLevels[kChunk], spreads[kChunk];
    uint8_t inPanLevel[kChunk / 4], inSpread[kChunk / 4];
    for (size_t begin = 0; begin < grouped; begin += kChunk)
    {
        const size_t n = std::min(kChunk, grouped - begin);
        for (size_t g = 0; g < n; g += 4)
        {
            const size_t k = begin + g;
            const AudioSourceFrame* four[4] = {&frameAt(k), &frameAt(k + 1), &frameAt(k + 2), &frameAt(k + 3)};
            __m128 x = _mm_load_ps(&four[0]->position.x), y = _mm_load_ps(&four[1]->position.x),
                   z = _mm_load_ps(&four[2]->position.x), maxDistance = _mm_load_ps(&four[3]->position.x);
            _MM_TRANSPOSE4_PS(x, y, z, maxDistance);
            const __m128 dx = _mm_sub_ps(x, listenerX), dy = _mm_sub_ps(y, listenerY), dz = _mm_sub_ps(z, listenerZ);
            const __m128 squared =
                _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
            const __m128 t = _mm_div_ps(_mm_sqrt_ps(squared), maxDistance);
            inPanLevel[g / 4] = uint8_t(EvaluateSegments(four[0]->panLevelSegment, four[1]->panLevelSegment,
                                                         four[2]->panLevelSegment, four[3]->panLevelSegment, t,
                                                         panLevels + g));
            inSpread[g / 4] = uint8_t(EvaluateSegments(four[0]->spreadSegment, four[1]->spreadSegment,
                                                       four[2]->spreadSegment, four[3]->spreadSegment, t,
                                                       spreads + g));
            _mm_store_ps(ts + g, t);
        }
        for (size_t j = 0; j < n; ++j)
            send(frameAt(begin + j), ts[j], panLevels[j], (inPanLevel[j / 4] >> (j % 4)) & 1, spreads[j],
                 (inSpread[j / 4] >> (j % 4)) & 1);
    }
    for (size_t k = grouped; k < count; ++k)
    {
        AudioSourceFrame& frame = frameAt(k);
        const float t = Magnitude(frame.position - listener) / frame.maxDistance;
        float panLevel = 0.0f, spread = 0.0f;
        const bool inPanLevel = frame.panLevelSegment.Evaluate(t, panLevel);
        const bool inSpread = frame.hasClip && frame.spreadSegment.Evaluate(t, spread);
        send(frame, t, panLevel, inPanLevel, spread, inSpread);
    }
    };
    if (indices)
        run([frames, indices](size_t k) -> AudioSourceFrame& { return frames[indices[k]]; });
    else
        run([frames](size_t k) -> AudioSourceFrame& { return frames[k]; });
    batch.levelCount = used;
}

void AudioSource::UpdatePlayingSources(AudioSourceWalk& walk, bool fixedStep,
                                       AudioSource* (*asSource)(Object& object))
{
    const AudioSourcePass* pass = GetAudioSourcePass();
    const int mode = fixedStep ? kFixedStepMode : kEveryFrameMode;
    if (!pass)
    {
        walk.Run([](AudioSourceFrame&, size_t) { return false; },
                 [&](Object& object, AudioSourceFrame*) {
                     if (AudioSource* source = asSource(object))
                         fixedStep ? source->AudioSource::FixedUpdate() : source->AudioSource::Update();
                 });
        return;
    }
    ChannelBatch& batch = GetChannelBatch();
    AudioKit::System* const outerSystem = batch.system;
    batch.system = pass->manager ? pass->manager->GetSystem() : nullptr;
    struct Flush
    {
        ChannelBatch& batch;
        AudioKit::System* outer;
        ~Flush()
        {
            FlushChannelBatch();
            batch.system = outer;
        }
    } flush{batch, outerSystem};
    const size_t count = walk.GetCount();
    // Sources whose listener alone moved are only marked in the walk, and
    // their updates run together, before the next full update or when the
    // walk ends: each needs its distance and two short cubics from its own
    // record, and one loop that does only this keeps several sources under
    // way at once, where the walk (with its look-ups of every source's
    // fields) would wait on each in turn. Nothing a full update does
    // changes what they read: it rewrites only its own record. The walk is
    // never entered again from inside: a pass inside a pass goes source by
    // source.
    // Room for every record's index, so that the walk only writes them.
    if (batch.moved.size() < count)
        batch.moved.resize(count);
    uint32_t* const moved = batch.moved.data();
    size_t movedCount = 0;
    const auto updateMoved = [&] {
        if (movedCount == 0)
            return;
        // Most often every standing source is marked, one after another:
        // then the loop goes over the records themselves.
        if (moved[movedCount - 1] - moved[0] + 1 == movedCount)
            UpdateMovedSources(&walk.GetFrame(moved[0]), nullptr, movedCount, *pass, batch);
        else
            UpdateMovedSources(&walk.GetFrame(0), moved, movedCount, *pass, batch);
        movedCount = 0;
    };
    // Skips change nothing, so the generation moves only with a full update
    // (or with the mixer, whose channel ends a skipped source then learns of
    // on its next frame, as if they had come just after its query).
    uint32_t generation = CurrentFrameGeneration(*pass);
    // While no component list anywhere has changed since the last pass of
    // this mode looked at every record, no record's game object need be
    // read. The walk counts as such a look only when it reaches every
    // record with the count unchanged throughout (a full update may change
    // a list); until it has, the last one no longer counts. The count is
    // read for each record: a full update within this walk may move it.
    uint64_t& componentListsSeen = walk.ComponentListsSeen(mode);
    const uint64_t componentListsSeenBefore = componentListsSeen;
    const uint64_t componentLists = Vorna::GameObject::GetComponentListChangeCount();
    const uint64_t audioLists = g_AudioListChanges;
    componentListsSeen = ~uint64_t(0);
    walk.Run(
        [&](AudioSourceFrame& frame, size_t index) {
            const bool componentListsStand =
                componentListsSeenBefore == Vorna::GameObject::GetComponentListChangeCount();
            if (index + 2 * kFrameLookAhead < count)
                __builtin_prefetch(&walk.GetFrame(index + 2 * kFrameLookAhead));
            if (index + kFrameLookAhead < count)
            {
                // The lines a skip of a later record reads, while this one is worked on.
                const AudioSourceFrame& ahead = walk.GetFrame(index + kFrameLookAhead);
                if (ahead.state == kFrameStanding)
                {
                    // The source's fields a skip reads and a moved listener
                    // writes (one line, or two when they straddle one).
                    const auto* source = static_cast<const AudioSource*>(ahead.source);
                    __builtin_prefetch(&source->m_AudioClip, 1);
                    __builtin_prefetch(&source->m_MainSent.spread, 1);
                    // The game object's component list version, the only
                    // field of it a skip reads, and only after a change of
                    // some component list: 16 bytes past its layer (asked
                    // for by the layer's address, the only one the game
                    // object shows).
                    if (!componentListsStand)
                    {
                        const char* layer = reinterpret_cast<const char*>(&ahead.gameObject->LayerField());
                        __builtin_prefetch(layer + 16);
                    }
                    // The transform's parent link and its local position.
                    __builtin_prefetch(&ahead.transform->GetFatherReference());
                    __builtin_prefetch(&ahead.transform->GetLocalPosition());
                }
            }
            switch (ReadFrame(frame, mode, generation, pass->listenerStamp, componentListsStand))
            {
            case FrameAction::kSkip:
                return true;
            case FrameAction::kListenerMoved:
                // The walk's batch takes its values.
                if (!batch.system)
                    return false;
                moved[movedCount++] = uint32_t(index);
                return true;
            default:
                return false;
            }
        },
        [&](Object& object, AudioSourceFrame* frame) {
            AudioSource* source = asSource(object);
            if (!source)
                return;
            updateMoved();
            fixedStep ? source->AudioSource::FixedUpdate() : source->AudioSource::Update();
            generation = CurrentFrameGeneration(*pass);
            if (frame)
                source->KeepFrame(*frame, mode, generation, *pass);
        });
    updateMoved();
    if (Vorna::GameObject::GetComponentListChangeCount() == componentLists && g_AudioListChanges == audioLists)
        componentListsSeen = componentLists;
}

inline AudioClip* AudioSource::CachedClip(uint64_t removals)
{
    // Only a found clip is kept: one loaded later must still be seen.
    if (m_CachedClip != nullptr && m_CachedClipId == m_AudioClip.GetInstanceId() && removals == m_CachedClipRemovals)
        return m_CachedClip;
    m_CachedClip = GetClip();
    m_CachedClipId = m_AudioClip.GetInstanceId();
    m_CachedClipRemovals = removals;
    return m_CachedClip;
}

bool AudioSource::MakeChannelUpdateContext(ChannelUpdateContext& out, uint64_t removals, bool refreshed)
{
    if (!refreshed)
        RefreshComponentCache(removals);
    out.transform = m_CachedTransform;
    if (!out.transform)
        return false;
    // A root's world position is its local one: read in place.
    out.position = out.transform->GetParent() ? out.transform->GetPosition() : out.transform->GetLocalPosition();
    if (const AudioSourcePass* pass = GetAudioSourcePass())
    {
        out.inverseDelta = pass->inverseDelta;
        out.listener = pass->listener;
    }
    else
    {
        const TimeManager* time = GetTimeManager();
        out.inverseDelta = time ? time->GetInvDeltaTime() : 0.0f;
        const AudioManager* manager = GetAudioManagerPtr();
        out.listener = manager ? AudioListener::FromListNodeOwner(manager->GetListener()) : nullptr;
    }
    out.hasClip = out.listener && CachedClip(removals) != nullptr;
    return true;
}

bool AudioSource::UpdateChannel3D(AudioKit::Channel& channel)
{
    NoteSourceEdit();
    // What a walk holds for the channel must not land after these.
    FlushChannelBatch();
    if (channel == m_MainSent.channel || channel == m_Channel)
        m_MainSent = SentChannel3D();
    ChannelUpdateContext context;
    return MakeChannelUpdateContext(context, GetObjectRegistryRemovalCount(), false) &&
           UpdateChannel3D(channel, context, true);
}

bool AudioSource::UpdateChannel3D(AudioKit::Channel& channel, const ChannelUpdateContext& context, bool checkHandle,
                                  SentChannel3D* sent)
{
    bool playing = false;
    if (channel.IsNull() || (checkHandle && channel.IsPlaying(&playing) == AudioKit::kErrInvalidHandle))
        return false;
    if (sent && !(sent->channel == channel))
    {
        *sent = SentChannel3D();
        sent->channel = channel;
    }

    // The velocity comes from the move since the last update: the physics
    // module offers no body velocity to audio.
    const Vector3f& position = context.position;
    const Vector3f velocity = (position - m_LastPosition) * context.inverseDelta;

    // Kept as it always was: the cone axis is the rotation's Euler angles
    // (radians) made unit length, not the forward direction. Harmless while
    // the cone angles stay 360, where the kit reads no axis: it is worked out
    // (two arc tangents and an arc sine) only for a real cone.
    if (m_ConeInsideAngle < 360.0f || m_ConeOutsideAngle < 360.0f)
    {
        Vector3f euler(0.0f, 0.0f, 0.0f);
        QuaternionToEuler(context.transform->GetRotation(), euler);
        const AudioKit::Vector3 orientation = ToKit(UnitOrZero(euler));
        channel.Set3DConeOrientation(&orientation);
    }

    const AudioKit::Vector3 kitPosition = ToKit(position), kitVelocity = ToKit(velocity);
    // Within a walk, the new values of a channel whose record is kept go to
    // the walk's batch.
    ChannelBatch& batch = GetChannelBatch();
    AudioKit::ChannelValues* batched = nullptr;
    if (sent && batch.system)
    {
        batched = &batch.Append(sent);
        batched->channel = channel;
    }
    if (!sent)
        channel.Set3DAttributes(&kitPosition, &kitVelocity);
    else if (!sent->hasAttributes || !SameVector(sent->position, kitPosition) ||
             !SameVector(sent->velocity, kitVelocity))
    {
        // A refused send (not finite, a failed call) leaves nothing known.
        if (batched)
        {
            batched->fields |= AudioKit::ChannelValues::kPosition | AudioKit::ChannelValues::kVelocity;
            batched->position = kitPosition;
            batched->velocity = kitVelocity;
            sent->hasAttributes = IsFinite(kitPosition) && IsFinite(kitVelocity);
        }
        else
            sent->hasAttributes = channel.Set3DAttributes(&kitPosition, &kitVelocity) == kOk;
        sent->position = kitPosition;
        sent->velocity = kitVelocity;
    }

    if (context.listener)
    {
        const float distance = Magnitude(position - context.listener->GetLastPosition());
        const float t = distance / m_MaxDistance;
        const float panLevel = EvaluateDistanceCurve(m_PanLevelCustomCurve, t, m_PanLevelMemo);
        if (batched)
            BatchIfChanged(*batched, AudioKit::ChannelValues::kPanLevel, &AudioKit::ChannelValues::panLevel, panLevel,
                           sent->hasPanLevel, sent->panLevel);
        else
            SendIfChanged<&AudioKit::Channel::Set3DPanLevel>(channel, panLevel, sent ? &sent->hasPanLevel : nullptr,
                                                             sent ? &sent->panLevel : nullptr);
        if (context.hasClip)
        {
            const float spread = EvaluateDistanceCurve(m_SpreadCustomCurve, t, m_SpreadMemo) * 360.0f;
            if (batched)
                BatchIfChanged(*batched, AudioKit::ChannelValues::kSpread, &AudioKit::ChannelValues::spread, spread,
                               sent->hasSpread, sent->spread);
            else
                SendIfChanged<&AudioKit::Channel::Set3DSpread>(channel, spread, sent ? &sent->hasSpread : nullptr,
                                                               sent ? &sent->spread : nullptr);
        }
        // The context of this update has just made the cache good.
        if (m_CachedLowPass)
            ApplyLowPassCurve(t);
    }
    if (batched && batched->fields == 0)
        --batch.count;
    m_LastPosition = position;
    return true;
}

float AudioSource::CalculateRolloffGain(float distance)
{
    const AudioManager* manager = GetAudioManagerPtr();
    const float scale = manager ? manager->m_RolloffScale : 1.0f;
    const float minimum = m_MinDistance, maximum = m_MaxDistance;
    float gain = 1.0f;
    switch (m_RolloffMode)
    {
        case kRolloffLogarithmic:
        {
            float x = distance;
            if (minimum < x && scale != 1.0f)
                x = minimum + (x - minimum) * scale;
            gain = minimum / std::max(x, kMinimumRolloffDistance);
            break;
        }
        case kRolloffLinear:
            gain = maximum - minimum > 0.0f ? (maximum - distance) / (maximum - minimum) : 1.0f;
            break;
        case kRolloffCustom:
            gain = maximum > 0.0f ? m_RolloffCustomCurve.Evaluate(distance / maximum) : 1.0f;
            break;
        default:
            break;
    }
    return ClampOrLow(gain, 0.0f, 1.0f);
}

void AudioSource::ChannelReleased(const AudioKit::Channel& channel)
{
    NoteSourceEdit();
    if (!m_Channel.IsNull() && channel == m_Channel)
    {
        m_StartDelayed = false;
        m_Channel.Stop();
        m_Channel = AudioKit::Channel();
        ForgetPlayedDSP();
    }
    else
    {
        const auto found = std::find_if(m_OneShots.begin(), m_OneShots.end(),
                                        [&channel](AudioSourceOneShot* oneShot) { return oneShot->channel == channel; });
        if (found != m_OneShots.end())
        {
            AudioSourceOneShot* oneShot = *found;
            m_OneShots.erase(found);
            oneShot->channel.Stop();
            delete oneShot;
        }
    }
    if (m_Channel.IsNull() && m_OneShots.empty())
        DetachFromManager();
}

void AudioSource::ShiftDelays(uint64_t interval)
{
    NoteSourceEdit();
    if (!m_StartDelayed)
        return;
    uint64_t start = 0;
    if (m_Channel.GetDelay(&start) == kOk)
        m_Channel.SetDelay(start + interval);
}

// --- The manager's passes ---

void AudioSource::StartPending(uint64_t now, int sampleRate, bool globallyPaused)
{
    NoteSourceEdit();
    if (m_StartDelay != 0.0)
    {
        const double frames = std::fabs(m_StartDelay) * double(sampleRate);
        // A delay beyond the clock's range (or NaN) is no delay the kit can keep.
        if (std::isfinite(frames) && frames < 1.8e19)
        {
            m_Channel.SetDelay(now + uint64_t(frames));
            m_StartDelayed = true;
        }
    }
    const bool paused = m_Paused || globallyPaused;
    m_Channel.SetPaused(paused);
    if (AudioManager* manager = GetAudioManagerPtr())
        manager->FileSource(m_Node, paused);
}

void AudioSource::PauseForGlobalPause()
{
    NoteSourceEdit();
    if (IsPlaying())
    {
        Pause();
        if (AudioManager* manager = GetAudioManagerPtr())
            manager->FileSource(m_Node, true);
    }
    SetOneShotsPaused(true);
}

void AudioSource::ResumeFromGlobalPause(uint64_t pausedInterval)
{
    NoteSourceEdit();
    Play(0.0);
    ShiftDelays(pausedInterval);
}

void AudioSource::SetOneShotsPaused(bool paused)
{
    NoteSourceEdit();
    for (AudioSourceOneShot* oneShot : m_OneShots)
        oneShot->channel.SetPaused(paused);
}

/*
 * Implements the concrete filters on top of the base class's unit handling. Each constructor picks
 * the kit unit type, Transfer lists the stored fields, CheckConsistency forces them into range,
 * Reset gives defaults and Update copies the fields into the unit by parameter index. The fields
 * are the lasting state and the unit only receives copies, so Update can return when no unit
 * exists and lose nothing: the next push sends everything again. The reverb also lets a preset
 * overwrite its fields just before the push, and the low-pass keeps a curve that must have at
 * least one key.
 */
#include "Runtime/Audio/AudioFilters.h"

#include <cmath>

#include "Kits/Audio/AudioKit.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Scene/BehaviourTransfer.h"
#include "Runtime/Serialize/Transfer/CurveTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
// These bindings have static lifetime, which lets the getters at the end of the file return
// references to them.
const ClassBinding kChorusBinding = BindClass<AudioChorusFilter>();
const ClassBinding kDistortionBinding = BindClass<AudioDistortionFilter>();
const ClassBinding kEchoBinding = BindClass<AudioEchoFilter>();
const ClassBinding kHighPassBinding = BindClass<AudioHighPassFilter>();
const ClassBinding kLowPassBinding = BindClass<AudioLowPassFilter>();
const ClassBinding kReverbBinding = BindClass<AudioReverbFilter>();

// Matches the upper limit of the low-pass cutoff clamp, so the level worked out from it in
// CheckConsistency cannot fall below 0.
constexpr float kLowPassLevelRange = 22000.0f;

/// Below the minimum becomes the minimum, anything else at most the
/// maximum. NaN, which compares false both ways, becomes the minimum, so
/// that none reaches the kit.
void ClampField(float& value, float minimum, float maximum)
{
    if (std::isnan(value) || value < minimum)
        value = minimum;
    else if (value > maximum)
        value = maximum;
}

// There is no null test here: callers check the unit first.
void Push(AudioKit::DSP* unit, int index, float value)
{
    // The kit's answer is not checked: a refused parameter leaves the
    // unit's own value, and a filter has no one to tell.
    unit->SetParameter(index, value);
}
}  // namespace

// Writing, reading and the type tree all run the class's one Transfer template, so a field added
// there reaches the three in the same order. Remapping bypasses that list, so a filter that gains
// an object reference of its own would have to pass it on in TransferRemap as well.
#define VORNA_AUDIO_FILTER_TRANSFER_ENTRIES(Class)                          \
    VORNA_INSTANTIATE_TRANSFER(Class);                                      \
    void Class::TransferWrite(BinaryWriteTransfer& transfer)                \
    {                                                                       \
        Transfer(transfer);                                                 \
    }                                                                       \
    void Class::TransferRead(BinaryReadTransfer& transfer)                  \
    {                                                                       \
        Transfer(transfer);                                                 \
    }                                                                       \
    void Class::TransferRemap(PPtrRemapTransfer& transfer)                  \
    {                                                                       \
        /* Values only: the Behaviour part holds the references. */        \
        TransferBehaviour(*this, transfer);                                 \
    }                                                                       \
    void Class::TransferTypeTree(TypeTreeBuildTransfer& transfer)           \
    {                                                                       \
        Transfer(transfer);                                                 \
    }

// --- Chorus ---

AudioChorusFilter::AudioChorusFilter(int memoryLabel) : AudioFilter(memoryLabel)
{
    // The base CreateKitDSP reads this when Init makes the unit, so it has to be set before the
    // first GetDSP. Setting it in the constructor ensures that.
    m_DSPType = AudioKit::kDSPTypeChorus;
}

// The order and the name strings describe the stored layout, shared by reading and writing. Moving
// a line changes the layout for data that is already written, even if the member itself stays the
// same.
template <class TransferFunction>
void AudioChorusFilter::Transfer(TransferFunction& transfer)
{
    TransferBehaviour(*this, transfer);
    transfer.Transfer(m_DryMix, "m_DryMix");
    transfer.Transfer(m_WetMix1, "m_WetMix1");
    transfer.Transfer(m_WetMix2, "m_WetMix2");
    transfer.Transfer(m_WetMix3, "m_WetMix3");
    transfer.Transfer(m_Delay, "m_Delay");
    transfer.Transfer(m_Rate, "m_Rate");
    transfer.Transfer(m_Depth, "m_Depth");
}
VORNA_AUDIO_FILTER_TRANSFER_ENTRIES(AudioChorusFilter)

void AudioChorusFilter::CheckConsistency()
{
    AudioFilter::CheckConsistency();
    ClampField(m_DryMix, 0.0f, 1.0f);
    ClampField(m_WetMix1, 0.0f, 1.0f);
    ClampField(m_WetMix2, 0.0f, 1.0f);
    ClampField(m_WetMix3, 0.0f, 1.0f);
    // The delay has a floor above zero: a stored 0 becomes 0.1, while 250 becomes 100.
    ClampField(m_Delay, 0.1f, 100.0f);
    ClampField(m_Rate, 0.0f, 20.0f);
    ClampField(m_Depth, 0.0f, 1.0f);
}

void AudioChorusFilter::Reset()
{
    AudioFilter::Reset();
    m_DryMix = m_WetMix1 = m_WetMix2 = m_WetMix3 = 0.5f;
    m_Delay = 40.0f;
    m_Rate = 0.8f;
    m_Depth = 0.03f;
}

void AudioChorusFilter::Update()
{
    AudioKit::DSP* unit = GetExistingDSP();
    // Without a unit the values simply wait in the fields; AddToManager calls Update again after
    // Init has had its chance to make one.
    if (!unit)
        return;
    // The position in this array is the kit's parameter index, so m_DryMix goes to 0, m_Delay to 4
    // and m_Depth to 6. Reordering the entries would send values to the wrong parameters without
    // any error.
    const float values[] = {m_DryMix, m_WetMix1, m_WetMix2, m_WetMix3, m_Delay, m_Rate, m_Depth};
    for (int i = 0; i < int(std::size(values)); ++i)
        Push(unit, i, values[i]);
}

// --- Distortion ---

AudioDistortionFilter::AudioDistortionFilter(int memoryLabel) : AudioFilter(memoryLabel)
{
    m_DSPType = AudioKit::kDSPTypeDistortion;
}

template <class TransferFunction>
void AudioDistortionFilter::Transfer(TransferFunction& transfer)
{
    TransferBehaviour(*this, transfer);
    transfer.Transfer(m_DistortionLevel, "m_DistortionLevel");
}
VORNA_AUDIO_FILTER_TRANSFER_ENTRIES(AudioDistortionFilter)

void AudioDistortionFilter::CheckConsistency()
{
    AudioFilter::CheckConsistency();
    ClampField(m_DistortionLevel, 0.0f, 1.0f);
}

void AudioDistortionFilter::Reset()
{
    AudioFilter::Reset();
    m_DistortionLevel = 0.5f;
}

void AudioDistortionFilter::Update()
{
    if (AudioKit::DSP* unit = GetExistingDSP())
        Push(unit, 0, m_DistortionLevel);
}

// --- Echo ---

AudioEchoFilter::AudioEchoFilter(int memoryLabel) : AudioFilter(memoryLabel)
{
    m_DSPType = AudioKit::kDSPTypeEcho;
}

template <class TransferFunction>
void AudioEchoFilter::Transfer(TransferFunction& transfer)
{
    TransferBehaviour(*this, transfer);
    transfer.Transfer(m_Delay, "m_Delay");
    transfer.Transfer(m_DecayRatio, "m_DecayRatio");
    transfer.Transfer(m_WetMix, "m_WetMix");
    transfer.Transfer(m_DryMix, "m_DryMix");
}
VORNA_AUDIO_FILTER_TRANSFER_ENTRIES(AudioEchoFilter)

void AudioEchoFilter::CheckConsistency()
{
    AudioFilter::CheckConsistency();
    // Compared as signed: a stored value past 2^31 counts as negative.
    const int32_t delay = int32_t(m_Delay);
    // For example 6000 becomes 5000, but 3000000000 reads as -1294967296 and so becomes 10, not
    // 5000.
    if (delay < 10)
        m_Delay = 10;
    else if (delay > 5000)
        m_Delay = 5000;
    ClampField(m_DecayRatio, 0.0f, 1.0f);
    ClampField(m_WetMix, 0.0f, 1.0f);
    ClampField(m_DryMix, 0.0f, 1.0f);
}

void AudioEchoFilter::Reset()
{
    AudioFilter::Reset();
    m_Delay = 500;
    m_DecayRatio = 0.5f;
    m_WetMix = 1.0f;
    m_DryMix = 1.0f;
}

void AudioEchoFilter::Update()
{
    AudioKit::DSP* unit = GetExistingDSP();
    if (!unit)
        return;
    // Parameter 2 (the channels the unit keeps) is the kit's own.
    Push(unit, 0, float(m_Delay));
    Push(unit, 1, m_DecayRatio);
    // Dry goes to index 3 and wet to index 4, the reverse of their order in Transfer. The indices
    // here follow the kit, not the stored layout.
    Push(unit, 3, m_DryMix);
    Push(unit, 4, m_WetMix);
}

// --- High-pass ---

AudioHighPassFilter::AudioHighPassFilter(int memoryLabel) : AudioFilter(memoryLabel)
{
    m_DSPType = AudioKit::kDSPTypeHighPass;
}

template <class TransferFunction>
void AudioHighPassFilter::Transfer(TransferFunction& transfer)
{
    TransferBehaviour(*this, transfer);
    transfer.Transfer(m_CutoffFrequency, "m_CutoffFrequency");
    transfer.Transfer(m_HighpassResonanceQ, "m_HighpassResonanceQ");
}
VORNA_AUDIO_FILTER_TRANSFER_ENTRIES(AudioHighPassFilter)

void AudioHighPassFilter::CheckConsistency()
{
    AudioFilter::CheckConsistency();
    // The cutoff and resonance limits are the same as the low-pass filter's.
    ClampField(m_CutoffFrequency, 10.0f, 22000.0f);
    ClampField(m_HighpassResonanceQ, 1.0f, 10.0f);
}

void AudioHighPassFilter::Reset()
{
    AudioFilter::Reset();
    m_CutoffFrequency = 5000.0f;
    // This is the lowest resonance that CheckConsistency accepts.
    m_HighpassResonanceQ = 1.0f;
}

void AudioHighPassFilter::Update()
{
    if (AudioKit::DSP* unit = GetExistingDSP())
    {
        Push(unit, 0, m_CutoffFrequency);
        Push(unit, 1, m_HighpassResonanceQ);
    }
}

// --- Low-pass ---

AudioLowPassFilter::AudioLowPassFilter(int memoryLabel) : AudioFilter(memoryLabel)
{
    // A new curve has no keys and clamps on both sides.
    m_DSPType = AudioKit::kDSPTypeLowPass;
}

template <class TransferFunction>
void AudioLowPassFilter::Transfer(TransferFunction& transfer)
{
    TransferBehaviour(*this, transfer);
    transfer.SetVersion(kSerializedVersion);
    transfer.Transfer(m_CutoffFrequency, "m_CutoffFrequency");
    transfer.Transfer(m_LowpassResonanceQ, "m_LowpassResonanceQ");
    // The stored name has no m_ prefix, unlike the two fields above it. Renaming it to match the
    // member would change the stored layout's name.
    transfer.Transfer(m_LowpassLevelCustomCurve, "lowpassLevelCustomCurve");
}
VORNA_AUDIO_FILTER_TRANSFER_ENTRIES(AudioLowPassFilter)

void AudioLowPassFilter::CheckConsistency()
{
    AudioFilter::CheckConsistency();
    ClampField(m_CutoffFrequency, 10.0f, 22000.0f);
    ClampField(m_LowpassResonanceQ, 1.0f, 10.0f);
    // An empty curve gets a single key at 0, made from the cutoff, which must already be clamped.
    // A cutoff of 5000 gives 1 - 5000 / 22000, about 0.773, and 22000 gives 0. A curve that has
    // keys is left alone, so later changes to the cutoff do not move it.
    if (m_LowpassLevelCustomCurve.GetKeyCount() == 0)
        m_LowpassLevelCustomCurve.AddKey(
            AnimationCurve::Keyframe(0.0f, 1.0f - m_CutoffFrequency / kLowPassLevelRange));
}

void AudioLowPassFilter::Reset()
{
    AudioFilter::Reset();
    m_CutoffFrequency = 5000.0f;
    m_LowpassResonanceQ = 1.0f;
    // The keys have to go first, because CheckConsistency seeds only an empty curve; otherwise the
    // old level would outlive the reset. The cutoff is set before that call since the new key is
    // computed from it: after a reset the curve holds one key of about 0.773.
    m_LowpassLevelCustomCurve.RemoveKeys(0, m_LowpassLevelCustomCurve.GetKeyCount());
    CheckConsistency();
}

void AudioLowPassFilter::Update()
{
    if (AudioKit::DSP* unit = GetExistingDSP())
    {
        Push(unit, 0, m_CutoffFrequency);
        Push(unit, 1, m_LowpassResonanceQ);
    }
}

// --- Reverb ---

AudioReverbFilter::AudioReverbFilter(int memoryLabel) : AudioFilter(memoryLabel)
{
    m_DSPType = AudioKit::kDSPTypeSfxReverb;
}

template <class TransferFunction>
void AudioReverbFilter::Transfer(TransferFunction& transfer)
{
    TransferBehaviour(*this, transfer);
    transfer.Transfer(m_DryLevel, "m_DryLevel");
    transfer.Transfer(m_Room, "m_Room");
    transfer.Transfer(m_RoomHF, "m_RoomHF");
    transfer.Transfer(m_RoomRolloff, "m_RoomRolloff");
    transfer.Transfer(m_DecayTime, "m_DecayTime");
    transfer.Transfer(m_DecayHFRatio, "m_DecayHFRatio");
    transfer.Transfer(m_ReflectionsLevel, "m_ReflectionsLevel");
    transfer.Transfer(m_ReverbLevel, "m_ReverbLevel");
    transfer.Transfer(m_ReverbDelay, "m_ReverbDelay");
    transfer.Transfer(m_Diffusion, "m_Diffusion");
    transfer.Transfer(m_Density, "m_Density");
    transfer.Transfer(m_HFReference, "m_HFReference");
    transfer.Transfer(m_RoomLF, "m_RoomLF");
    transfer.Transfer(m_LFReference, "m_LFReference");
    // Stored near the end, although Update sends it as parameter 6, right after the reflections
    // level. The two orders are independent.
    transfer.Transfer(m_ReflectionsDelay, "m_ReflectionsDelay");
    transfer.Transfer(m_ReverbPreset, "m_ReverbPreset");
}
VORNA_AUDIO_FILTER_TRANSFER_ENTRIES(AudioReverbFilter)

void AudioReverbFilter::CheckConsistency()
{
    AudioFilter::CheckConsistency();
    ClampField(m_DryLevel, -10000.0f, 0.0f);
    ClampField(m_Room, -10000.0f, 0.0f);
    ClampField(m_RoomHF, -10000.0f, 0.0f);
    ClampField(m_RoomRolloff, -10000.0f, 0.0f);
    ClampField(m_DecayTime, 0.1f, 20.0f);
    ClampField(m_DecayHFRatio, 0.1f, 2.0f);
    // The reflections and reverb levels may rise above 0, to 1000 and 2000, whereas the dry and
    // room levels stop at 0.
    ClampField(m_ReflectionsLevel, -10000.0f, 1000.0f);
    ClampField(m_ReverbLevel, -10000.0f, 2000.0f);
    ClampField(m_ReverbDelay, 0.0f, 0.1f);
    ClampField(m_Diffusion, 0.0f, 100.0f);
    ClampField(m_Density, 0.0f, 100.0f);
    ClampField(m_HFReference, 20.0f, 20000.0f);
    ClampField(m_RoomLF, -10000.0f, 0.0f);
    ClampField(m_LFReference, 20.0f, 10000.0f);
}

void AudioReverbFilter::Reset()
{
    AudioFilter::Reset();
    m_DryLevel = 0.0f;
    m_Room = 0.0f;
    m_RoomHF = 0.0f;
    m_RoomRolloff = 10.0f;
    m_DecayTime = 1.0f;
    m_DecayHFRatio = 0.5f;
    // The lowest value the clamp allows, so reflections start at their minimum.
    m_ReflectionsLevel = -10000.0f;
    m_ReflectionsDelay = 0.0f;
    m_ReverbLevel = 0.0f;
    m_ReverbDelay = 0.04f;
    m_Diffusion = 100.0f;
    m_Density = 100.0f;
    m_HFReference = 5000.0f;
    m_RoomLF = 0.0f;
    m_LFReference = 250.0f;
    m_ReverbPreset = kUserPreset;
}

void AudioReverbFilter::ApplyPreset()
{
    // CheckConsistency does not touch the preset index, so an index outside the kit's table is
    // turned away here before the lookup. The fields then keep the values they were given.
    if (m_ReverbPreset < 0 || m_ReverbPreset >= AudioKit::kReverbPresetCount)
        return;
    const AudioKit::ReverbProperties preset = AudioKit::GetReverbPreset(m_ReverbPreset);
    // The preset is written into the component's own fields, not just into the unit, so the
    // earlier values are lost and a later save stores the preset's. Fields with no line here, such
    // as the dry level, keep their own value.
    m_Room = float(preset.room);
    m_RoomHF = float(preset.roomHF);
    m_RoomLF = float(preset.roomLF);
    m_DecayTime = preset.decayTime;
    m_DecayHFRatio = preset.decayHFRatio;
    m_ReflectionsLevel = float(preset.reflections);
    m_ReverbLevel = float(preset.reverb);
    m_ReverbDelay = preset.reverbDelay;
    m_HFReference = preset.hfReference;
    m_LFReference = preset.lfReference;
    m_Diffusion = preset.diffusion;
    m_Density = preset.density;
}

void AudioReverbFilter::Update()
{
    AudioKit::DSP* unit = GetExistingDSP();
    if (!unit)
        return;
    // This must run before the array below copies the fields. It happens on every push, so while
    // the index names a preset, a change to a field that the preset covers is overwritten before
    // it can reach the unit.
    ApplyPreset();
    // In memory order without the room roll-off, which the kit does not have.
    const float values[] = {m_DryLevel,         m_Room,        m_RoomHF,      m_DecayTime,   m_DecayHFRatio,
                            m_ReflectionsLevel, m_ReflectionsDelay, m_ReverbLevel, m_ReverbDelay, m_Diffusion,
                            m_Density,          m_HFReference, m_RoomLF,      m_LFReference};
    // This catches a missing or extra entry, but not two entries in the wrong order, since the
    // index is again the position in the array.
    static_assert(std::size(values) == AudioKit::kSfxReverbParameterCount, "one field per reverb parameter");
    for (int i = 0; i < int(std::size(values)); ++i)
        Push(unit, i, values[i]);
}

#undef VORNA_AUDIO_FILTER_TRANSFER_ENTRIES

// Callers get a reference to this file's constant, so they can keep it and must not free it.
const ClassBinding& GetAudioChorusFilterClassBinding()
{
    return kChorusBinding;
}
const ClassBinding& GetAudioDistortionFilterClassBinding()
{
    return kDistortionBinding;
}
const ClassBinding& GetAudioEchoFilterClassBinding()
{
    return kEchoBinding;
}
const ClassBinding& GetAudioHighPassFilterClassBinding()
{
    return kHighPassBinding;
}
const ClassBinding& GetAudioLowPassFilterClassBinding()
{
    return kLowPassBinding;
}
const ClassBinding& GetAudioReverbFilterClassBinding()
{
    return kReverbBinding;
}

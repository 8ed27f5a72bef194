#pragma once
// The six audio filters: each puts one built-in effect unit of the kit into
// its game object's chain and pushes its serialized fields into the unit's
// parameters (AudioFilter::Update) when it awakes, when it is enabled and
// whenever its owner changes a field. The consistency check clamps every
// field into its range; a reset restores the defaults.
//
//   class                  id   kit unit          pushes
//   AudioReverbFilter      164  SFX reverb (17)   preset, then 0 … 13
//   AudioHighPassFilter    165  high-pass (5)     0 cutoff, 1 Q
//   AudioChorusFilter      166  chorus (12)       0 … 6
//   AudioEchoFilter        168  echo (6)          0 delay, 1 decay, 3 dry, 4 wet
//   AudioLowPassFilter     169  low-pass (3)      0 cutoff, 1 Q
//   AudioDistortionFilter  170  distortion (8)    0 level
//
// Main thread only.
#include <cstdint>

#include "Runtime/Audio/AudioFilter.h"
#include "Runtime/Math/AnimationCurve.h"

#define VORNA_AUDIO_FILTER_TRANSFERS()                                    \
    void TransferWrite(BinaryWriteTransfer& transfer) override;          \
    void TransferRead(BinaryReadTransfer& transfer) override;            \
    void TransferRemap(PPtrRemapTransfer& transfer) override;            \
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;     \
    template <class TransferFunction>                                    \
    void Transfer(TransferFunction& transfer)

class AudioChorusFilter : public AudioFilter
{
    VORNA_OBJECT_CLASS(AudioChorusFilter, 166)
public:
    explicit AudioChorusFilter(int memoryLabel);
    void CheckConsistency() override;
    void Reset() override;
    void Update() override;
    VORNA_AUDIO_FILTER_TRANSFERS();

    float m_DryMix = 0.5f;   // "m_DryMix", 0 … 1
    float m_WetMix1 = 0.5f;  // "m_WetMix1", 0 … 1
    float m_WetMix2 = 0.5f;  // "m_WetMix2", 0 … 1
    float m_WetMix3 = 0.5f;  // "m_WetMix3", 0 … 1
    float m_Delay = 40.0f;   // "m_Delay", ms, 0.1 … 100
    float m_Rate = 0.8f;     // "m_Rate", Hz, 0 … 20
    float m_Depth = 0.03f;   // "m_Depth", 0 … 1
};

class AudioDistortionFilter : public AudioFilter
{
    VORNA_OBJECT_CLASS(AudioDistortionFilter, 170)
public:
    explicit AudioDistortionFilter(int memoryLabel);
    void CheckConsistency() override;
    void Reset() override;
    void Update() override;
    VORNA_AUDIO_FILTER_TRANSFERS();

    float m_DistortionLevel = 0.5f;  // "m_DistortionLevel", 0 … 1
};

class AudioEchoFilter : public AudioFilter
{
    VORNA_OBJECT_CLASS(AudioEchoFilter, 168)
public:
    explicit AudioEchoFilter(int memoryLabel);
    void CheckConsistency() override;
    void Reset() override;
    void Update() override;
    VORNA_AUDIO_FILTER_TRANSFERS();

    uint32_t m_Delay = 500;     // "m_Delay", ms, 10 … 5000 (checked as a signed value)
    float m_DecayRatio = 0.5f;  // "m_DecayRatio", 0 … 1
    float m_WetMix = 1.0f;      // "m_WetMix", 0 … 1 (stored before the dry mix)
    float m_DryMix = 1.0f;      // "m_DryMix", 0 … 1
};

class AudioHighPassFilter : public AudioFilter
{
    VORNA_OBJECT_CLASS(AudioHighPassFilter, 165)
public:
    explicit AudioHighPassFilter(int memoryLabel);
    void CheckConsistency() override;
    void Reset() override;
    void Update() override;
    VORNA_AUDIO_FILTER_TRANSFERS();

    float m_CutoffFrequency = 5000.0f;  // "m_CutoffFrequency", Hz, 10 … 22000
    float m_HighpassResonanceQ = 1.0f;  // "m_HighpassResonanceQ", 1 … 10
};

class AudioLowPassFilter : public AudioFilter
{
    VORNA_OBJECT_CLASS(AudioLowPassFilter, 169)
public:
    static constexpr int kSerializedVersion = 3;
    explicit AudioLowPassFilter(int memoryLabel);
    /// The clamps; an empty level curve gets the key (0, 1 − cutoff / 22000).
    void CheckConsistency() override;
    /// The defaults with an empty curve, then the consistency check.
    void Reset() override;
    void Update() override;
    VORNA_AUDIO_FILTER_TRANSFERS();

    /// The cutoff a level of the curve stands for: 22000 Hz at 0, 10 Hz at 1.
    static float CutoffForLevel(float level) { return 22000.0f - 21990.0f * level; }

    float m_CutoffFrequency = 5000.0f;     // "m_CutoffFrequency", Hz, 10 … 22000
    float m_LowpassResonanceQ = 1.0f;      // "m_LowpassResonanceQ", 1 … 10
    AnimationCurve m_LowpassLevelCustomCurve;  // "lowpassLevelCustomCurve": level against distance / max distance
};

class AudioReverbFilter : public AudioFilter
{
    VORNA_OBJECT_CLASS(AudioReverbFilter, 164)
public:
    /// "m_ReverbPreset" of the user's own fields.
    static constexpr int32_t kUserPreset = 27;

    explicit AudioReverbFilter(int memoryLabel);
    void CheckConsistency() override;
    void Reset() override;
    /// Applies the preset, then pushes parameters 0 to 13.
    void Update() override;
    VORNA_AUDIO_FILTER_TRANSFERS();

    /// A kit preset (0 … 26) copied into the fields it sets; any other
    /// value leaves them as they are.
    void ApplyPreset();

    // In memory in this order; the kit's parameters follow it without the
    // room roll-off. Levels in millibels.
    float m_DryLevel = 0.0f;            // "m_DryLevel", −10000 … 0
    float m_Room = 0.0f;                // "m_Room", −10000 … 0
    float m_RoomHF = 0.0f;              // "m_RoomHF", −10000 … 0
    float m_RoomRolloff = 10.0f;        // "m_RoomRolloff", −10000 … 0; kept, never sent
    float m_DecayTime = 1.0f;           // "m_DecayTime", 0.1 … 20
    float m_DecayHFRatio = 0.5f;        // "m_DecayHFRatio", 0.1 … 2
    float m_ReflectionsLevel = -10000.0f;  // "m_ReflectionsLevel", −10000 … 1000
    float m_ReflectionsDelay = 0.0f;    // "m_ReflectionsDelay", not clamped
    float m_ReverbLevel = 0.0f;         // "m_ReverbLevel", −10000 … 2000
    float m_ReverbDelay = 0.04f;        // "m_ReverbDelay", 0 … 0.1
    float m_Diffusion = 100.0f;         // "m_Diffusion", 0 … 100
    float m_Density = 100.0f;           // "m_Density", 0 … 100
    float m_HFReference = 5000.0f;      // "m_HFReference", 20 … 20000
    float m_RoomLF = 0.0f;              // "m_RoomLF", −10000 … 0
    float m_LFReference = 250.0f;       // "m_LFReference", 20 … 10000
    int32_t m_ReverbPreset = kUserPreset;  // "m_ReverbPreset"
};

#undef VORNA_AUDIO_FILTER_TRANSFERS

/// The six classes' bindings, for the audio module's class list.
const ClassBinding& GetAudioChorusFilterClassBinding();
const ClassBinding& GetAudioDistortionFilterClassBinding();
const ClassBinding& GetAudioEchoFilterClassBinding();
const ClassBinding& GetAudioHighPassFilterClassBinding();
const ClassBinding& GetAudioLowPassFilterClassBinding();
const ClassBinding& GetAudioReverbFilterClassBinding();

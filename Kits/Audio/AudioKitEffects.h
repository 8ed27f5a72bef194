#pragma once
// The kit's built-in effect units and the reverb engine behind both the SFX
// reverb unit and the 3D reverbs. Each effect processes interleaved float
// blocks in place of its unit's buffer; all state (delay lines, filter
// memories) lives in the effect, allocated through the kit's allocator when
// the effect is made, so that processing never allocates.
#include <cstdint>

#include "Kits/Audio/AudioKitTypes.h"

namespace AudioKit
{
/// One resonant biquad section per channel (transposed direct form II).
struct Biquad
{
    enum class Shape
    {
        LowPass,
        HighPass,
    };
    /// The coefficients of the shape at cutoff Hz and Q for sampleRate.
    void Design(Shape shape, double cutoff, double q, double sampleRate);
    /// frames of channels interleaved samples, in place; channels at most 8.
    void Process(float* samples, uint32_t frames, int channels);

    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double z1[8] = {}, z2[8] = {};
};

class Effect
{
public:
    virtual ~Effect() = default;
    /// Clamps the value into the parameter's range; false for an index the
    /// effect does not have.
    virtual bool SetParameter(int index, float value) = 0;
    virtual bool GetParameter(int index, float* outValue) const = 0;
    /// In place: samples holds frames × channels interleaved floats.
    virtual void Process(float* samples, uint32_t frames, int channels) = 0;
};

/// The effect of a built-in type with its defaults; null for another type
/// or when memory runs out.
Effect* CreateEffect(int type, int sampleRate);
void DestroyEffect(Effect* effect);

/// The late and early reverberation of one room: a feedback-delay network of
/// eight lines under a Householder mix, its loop gains set for the decay
/// time and damped above the HF reference by the decay HF ratio.
class ReverbEngine
{
public:
    /// Null when memory runs out.
    static ReverbEngine* Create(int sampleRate);
    static void Destroy(ReverbEngine* engine);

    void SetProperties(const ReverbProperties& properties);
    /// Adds the wet signal of the stereo input (frames × 2 floats) to out.
    void Process(const float* in, float* out, uint32_t frames);
    /// True while the room is silent (room level −10000): nothing to add.
    bool IsSilent() const { return m_RoomGain <= 0.0f; }

private:
    static constexpr int kLines = 8;
    static constexpr int kAllpasses = 2;
    explicit ReverbEngine(int sampleRate) : m_SampleRate(sampleRate) {}
    bool Allocate();
    void UpdateLoop();

    int m_SampleRate;
    ReverbProperties m_Properties;
    float m_RoomGain = 0.0f;
    float m_ReflectionsGain = 0.0f;
    float m_ReverbGain = 0.0f;
    float m_RoomHFCoefficient = 0.0f;  // one-pole low-pass on the send; 0 passes
    float m_RoomHFState = 0.0f;
    float* m_PreDelay = nullptr;  // mono send history, kPreDelayFrames long
    uint32_t m_PreDelayPosition = 0;
    uint32_t m_ReflectionsTap = 0;  // frames behind the send
    uint32_t m_LateTap = 0;
    float* m_Lines[kLines] = {};
    uint32_t m_LineCapacity = 0;
    uint32_t m_LineLength[kLines] = {};
    uint32_t m_LinePosition[kLines] = {};
    float m_LineGain[kLines] = {};
    float m_Damping[kLines] = {};  // one-pole coefficient; 0 no damping
    float m_DampingState[kLines] = {};
    float* m_Allpass[kAllpasses] = {};
    uint32_t m_AllpassLength[kAllpasses] = {};
    uint32_t m_AllpassPosition[kAllpasses] = {};
    float m_AllpassGain = 0.0f;
};

/// Linear gain of a level in millibels; −10000 and below are silence.
float MillibelsToGain(float millibels);
}  // namespace AudioKit

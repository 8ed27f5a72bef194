// The built-in effect units: resonant low- and high-pass biquads, an echo
// (a delay line fed back through the decay), a soft-clipping waveshaper, a
// three-tap chorus, and the SFX reverb over the feedback-delay network that
// the 3D reverbs share.
#include "Kits/Audio/AudioKitEffects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Kits/Audio/AudioKitInternal.h"

namespace AudioKit
{
namespace
{
constexpr double kPi = 3.14159265358979323846;
// The mixer is stereo: effects keep state for two channels and leave any
// further channel as it is.
constexpr int kEffectChannels = 2;

// Infinity passes the first test and is cut to the maximum, so whatever comes in, the result lies
// in [low, high] and can go straight into the filter and delay arithmetic.
float Clamp(float value, float low, float high)
{
    // A NaN becomes the minimum, like any value below it.
    if (!(value >= low))
        return low;
    return std::min(value, high);
}

/// The parameters of one effect: value, range.
struct ParameterRange
{
    // Units depend on the parameter: Hz, milliseconds, millibels or a plain factor. The initial
    // value has to lie inside the range itself, because the constructor stores it without
    // clamping.
    float minimum;
    float maximum;
    float initial;
};

/// An effect whose parameters are a table of ranges; Changed runs after
/// every set.
template <int Count>
class TableEffect : public Effect
{
public:
    // The array reference ties the table's size to Count, so a table with a missing or extra row
    // does not compile. Only the reference is kept, so the table must outlive the effect; the
    // namespace-level constants do.
    explicit TableEffect(const ParameterRange (&ranges)[Count]) : m_Ranges(ranges)
    {
        // Changed is not called here: during base construction a virtual call would not reach the
        // derived class. Each derived class that caches values calls it itself, from its
        // constructor or from Allocate.
        for (int i = 0; i < Count; ++i)
            m_Values[i] = ranges[i].initial;
    }
    bool SetParameter(int index, float value) override
    {
        if (index < 0 || index >= Count)
            return false;
        // An out-of-range value is still a success: a low-pass cutoff of 30000 is stored as 22000,
        // true is returned, and GetParameter reports 22000.
        m_Values[index] = Clamp(value, m_Ranges[index].minimum, m_Ranges[index].maximum);
        Changed();
        return true;
    }
    bool GetParameter(int index, float* outValue) const override
    {
        if (index < 0 || index >= Count || !outValue)
            return false;
        *outValue = m_Values[index];
        return true;
    }

protected:
    // Left empty by effects that read m_Values afresh in every Process call, as the chorus does.
    // Effects that cache derived values override it.
    virtual void Changed() {}
    const ParameterRange (&m_Ranges)[Count];
    float m_Values[Count];
};

// --- Low-pass and high-pass ---

constexpr ParameterRange kFilterRanges[] = {{10.0f, 22000.0f, 5000.0f}, {1.0f, 10.0f, 1.0f}};

class FilterEffect final : public TableEffect<2>
{
public:
    FilterEffect(Biquad::Shape shape, int sampleRate) : TableEffect(kFilterRanges), m_Shape(shape), m_Rate(sampleRate)
    {
        // Safe to call from the constructor because the class is final and its shape, rate and
        // biquad are already constructed. Without it the biquad would keep its pass-through
        // coefficients until the first SetParameter.
        Changed();
    }
    void Process(float* samples, uint32_t frames, int channels) override
    {
        m_Biquad.Process(samples, frames, channels);
    }

private:
    // Design replaces the coefficients only. The filter memories stay, so a cutoff change in
    // mid-sound carries on from the running state.
    void Changed() override { m_Biquad.Design(m_Shape, m_Values[0], m_Values[1], m_Rate); }
    Biquad::Shape m_Shape;
    int m_Rate;
    Biquad m_Biquad;
};

// --- Echo ---

constexpr ParameterRange kEchoRanges[] = {
    {10.0f, 5000.0f, 500.0f}, {0.0f, 1.0f, 0.5f}, {0.0f, 16.0f, 0.0f}, {0.0f, 1.0f, 1.0f}, {0.0f, 1.0f, 1.0f}};

// A circular line of interleaved stereo frames. Parameter 0 is the delay in milliseconds, 1 the
// decay, 3 the dry level and 4 the wet level.
class EchoEffect final : public TableEffect<5>
{
public:
    explicit EchoEffect(int sampleRate) : TableEffect(kEchoRanges), m_Rate(sampleRate) {}
    bool Allocate()
    {
        // Sized for the longest delay the range allows, so that a later delay change needs no
        // memory. At 48 kHz that is 240000 frames plus one; the spare frame keeps the longest
        // delay from landing on the write position.
        m_Capacity = uint32_t(std::ceil(double(kEchoRanges[0].maximum) * m_Rate / 1000.0)) + 1;
        m_Line.assign(size_t(m_Capacity) * kEffectChannels, 0.0f);
        // Has to follow the capacity, which Changed uses as its upper limit. Before that the delay
        // could only be 1 frame.
        Changed();
        return true;
    }
    void Process(float* samples, uint32_t frames, int channels) override
    {
        const float decay = m_Values[1], dry = m_Values[3], wet = m_Values[4];
        const int used = std::min(channels, kEffectChannels);
        float* line = m_Line.data();
        for (uint32_t f = 0; f < frames; ++f)
        {
            // Adding the capacity first keeps the unsigned subtraction from wrapping. With
            // position 0, delay 24000 and capacity 240001 the read frame is 216001.
            const uint32_t read = (m_Position + m_Capacity - m_Delay) % m_Capacity;
            float* frame = samples + size_t(f) * channels;
            for (int c = 0; c < used; ++c)
            {
                // Read before the line is written and before the frame is overwritten, since the
                // processing is in place. With a decay of 0.5 an impulse of 1 returns as 1, 0.5,
                // 0.25 at full wet level; with a decay of 1 the repeats do not fade.
                const float delayed = line[size_t(read) * kEffectChannels + c];
                const float in = frame[c];
                // Each trip round the line the repeat falls by the decay.
                line[size_t(m_Position) * kEffectChannels + c] = in + delayed * decay;
                frame[c] = in * dry + delayed * wet;
            }
            m_Position = m_Position + 1 == m_Capacity ? 0 : m_Position + 1;
        }
    }

private:
    void Changed() override
    {
        // At least 1 frame, because a delay of 0 would read the cell about to be written, which
        // holds the oldest frame in the line. The line is not cleared, so after a change the echo
        // reads the existing history at the new distance.
        m_Delay = std::clamp<uint32_t>(uint32_t(std::lround(double(m_Values[0]) * m_Rate / 1000.0)), 1,
                                       m_Capacity ? m_Capacity - 1 : 1);
    }
    int m_Rate;
    KitVector<float> m_Line;
    uint32_t m_Capacity = 0;
    uint32_t m_Position = 0;
    uint32_t m_Delay = 1;  // frames
};

// --- Distortion ---

constexpr ParameterRange kDistortionRanges[] = {{0.0f, 1.0f, 0.5f}};

// Works on each sample alone, with no memory between samples, so it handles any channel count.
class DistortionEffect final : public TableEffect<1>
{
public:
    DistortionEffect() : TableEffect(kDistortionRanges) { Changed(); }
    void Process(float* samples, uint32_t frames, int channels) override
    {
        // (1 + k) x / (1 + k |x|): the identity at k = 0, a hard knee as k grows.
        const float k = m_Drive;
        const size_t count = size_t(frames) * channels;
        for (size_t i = 0; i < count; ++i)
        {
            const float x = samples[i];
            // Full scale stays put while quieter samples are lifted. With k = 2, an input of 0.5
            // gives 3 × 0.5 / 2 = 0.75 and an input of 1 gives 3 / 3 = 1.
            samples[i] = (1.0f + k) * x / (1.0f + k * std::fabs(x));
        }
    }

private:
    void Changed() override
    {
        // Capped just below 1, where the division would be by zero. The default 0.5 gives a drive
        // of 2, and the cap gives about 20000.
        const float level = std::min(m_Values[0], 0.9999f);
        m_Drive = 2.0f * level / (1.0f - level);
    }
    float m_Drive = 0.0f;
};

// --- Chorus ---

constexpr ParameterRange kChorusRanges[] = {{0.0f, 1.0f, 0.5f},   {0.0f, 1.0f, 0.5f}, {0.0f, 1.0f, 0.5f},
                                            {0.0f, 1.0f, 0.5f},   {0.1f, 100.0f, 40.0f}, {0.0f, 20.0f, 0.8f},
                                            {0.0f, 1.0f, 0.03f}};

// One delay line read at three moving points. Parameter 0 is the dry level, 1 to 3 the levels of
// the taps, 4 the centre delay in milliseconds, 5 the sweep rate in Hz and 6 its depth.
class ChorusEffect final : public TableEffect<7>
{
public:
    explicit ChorusEffect(int sampleRate) : TableEffect(kChorusRanges), m_Rate(sampleRate) {}
    bool Allocate()
    {
        // The longest delay, at full depth, and the interpolation's neighbour.
        m_Capacity = uint32_t(std::ceil(2.0 * kChorusRanges[4].maximum * m_Rate / 1000.0)) + 4;
        // Failure can only show as a thrown bad_alloc, which MakeAllocated catches; the return
        // value here is always true.
        m_Line.assign(size_t(m_Capacity) * kEffectChannels, 0.0f);
        return true;
    }
    void Process(float* samples, uint32_t frames, int channels) override
    {
        const float dry = m_Values[0];
        const double baseDelay = double(m_Values[4]) * m_Rate / 1000.0;
        // With a rate of 0 the phase stands still, and a non-zero depth would hold the taps at
        // fixed, uneven offsets. Zero depth puts all three at the centre delay instead.
        const double depth = m_Values[5] > 0.0f ? m_Values[6] : 0.0;
        // Phase advance per frame in radians. The default centre delay of 40 ms is 1920 frames at
        // 48 kHz, and a depth of 0.03 sweeps it by about 58 frames either way.
        const double step = 2.0 * kPi * m_Values[5] / m_Rate;
        const int used = std::min(channels, kEffectChannels);
        float* line = m_Line.data();
        for (uint32_t f = 0; f < frames; ++f)
        {
            float* frame = samples + size_t(f) * channels;
            // The input goes into the line before the taps are read: at the shortest delay of 1
            // frame, the interpolation's second point is the frame written here.
            for (int c = 0; c < used; ++c)
                line[size_t(m_Position) * kEffectChannels + c] = frame[c];
            float taps[kEffectChannels] = {};
            for (int tap = 0; tap < 3; ++tap)
            {
                const float wet = m_Values[1 + tap];
                if (wet == 0.0f)
                    continue;
                // Three taps a third of a cycle apart.
                const double delay =
                    std::clamp(baseDelay * (1.0 + depth * std::sin(m_Phase + tap * 2.0 * kPi / 3.0)), 1.0,
                               double(m_Capacity - 2));
                // Adding the capacity keeps the value positive, so the conversion to unsigned is
                // valid. With position 0, delay 1920.5 and capacity 9604 it is 7683.5: frames 7683
                // and 7684 are blended half and half.
                const double read = double(m_Position) - delay + m_Capacity;
                const uint32_t i0 = uint32_t(read) % m_Capacity;
                const uint32_t i1 = (i0 + 1) % m_Capacity;
                const float frac = float(read - std::floor(read));
                for (int c = 0; c < used; ++c)
                {
                    const float a = line[size_t(i0) * kEffectChannels + c];
                    const float b = line[size_t(i1) * kEffectChannels + c];
                    taps[c] += wet * (a + (b - a) * frac);
                }
            }
            for (int c = 0; c < used; ++c)
                frame[c] = frame[c] * dry + taps[c];
            m_Position = m_Position + 1 == m_Capacity ? 0 : m_Position + 1;
            m_Phase += step;
            // Keeps the phase small so that its precision does not fall during long playback. One
            // subtraction is enough, as a step is far below a full turn at audio rates.
            if (m_Phase > 2.0 * kPi)
                m_Phase -= 2.0 * kPi;
        }
    }

private:
    int m_Rate;
    KitVector<float> m_Line;
    uint32_t m_Capacity = 0;
    uint32_t m_Position = 0;
    double m_Phase = 0.0;
};

// --- SFX reverb ---

constexpr ParameterRange kSfxReverbRanges[] = {
    {-10000.0f, 0.0f, 0.0f},       // dry level
    {-10000.0f, 0.0f, -10000.0f},  // room
    {-10000.0f, 0.0f, 0.0f},       // room HF
    {0.1f, 20.0f, 1.0f},           // decay time
    {0.1f, 2.0f, 0.5f},            // decay HF ratio
    {-10000.0f, 1000.0f, -10000.0f},  // reflections level
    {0.0f, 0.3f, 0.02f},           // reflections delay
    {-10000.0f, 2000.0f, 0.0f},    // reverb level
    {0.0f, 0.1f, 0.04f},           // reverb delay
    {0.0f, 100.0f, 100.0f},        // diffusion
    {0.0f, 100.0f, 100.0f},        // density
    {20.0f, 20000.0f, 5000.0f},    // HF reference
    {-10000.0f, 0.0f, 0.0f},       // room LF
    {20.0f, 1000.0f, 250.0f},      // LF reference
};
static_assert(std::size(kSfxReverbRanges) == kSfxReverbParameterCount, "one range per reverb parameter");

// Maps the parameter table onto a ReverbEngine, which produces the wet signal, and mixes the dry
// signal itself. With the defaults the room level is −10000, so the engine adds nothing, and the
// dry gain is 1: the input passes unchanged.
class SfxReverbEffect final : public TableEffect<kSfxReverbParameterCount>
{
public:
    explicit SfxReverbEffect(int sampleRate) : TableEffect(kSfxReverbRanges), m_Rate(sampleRate) {}
    // The engine is null when Allocate failed; Destroy accepts that.
    ~SfxReverbEffect() override { ReverbEngine::Destroy(m_Engine); }
    bool Allocate()
    {
        m_Engine = ReverbEngine::Create(m_Rate);
        // Create leaves the engine on a preset. This call replaces it with the table's values, so
        // the engine agrees with what GetParameter reports.
        if (m_Engine)
            Changed();
        return m_Engine != nullptr;
    }
    void Process(float* samples, uint32_t frames, int channels) override
    {
        if (channels != kEffectChannels)
            return;  // the mixer is stereo; any other layout passes
        // The wet part is computed from the input in pieces small enough
        // for the stack: processing allocates nothing.
        constexpr uint32_t kPiece = 256;
        float wet[kPiece * kEffectChannels];
        for (uint32_t done = 0; done < frames; done += kPiece)
        {
            // The last piece takes what remains: 600 frames are processed as 256, 256 and 88.
            const uint32_t count = std::min(kPiece, frames - done);
            float* block = samples + size_t(done) * kEffectChannels;
            // The engine adds to its output, so the buffer must start at zero for each piece. A
            // separate buffer is needed because the dry gain must apply to the input alone, not to
            // the reverb.
            std::fill(wet, wet + count * kEffectChannels, 0.0f);
            m_Engine->Process(block, wet, count);
            for (uint32_t i = 0; i < count * kEffectChannels; ++i)
                block[i] = block[i] * m_DryGain + wet[i];
        }
    }

private:
    void Changed() override
    {
        m_DryGain = MillibelsToGain(m_Values[kSfxReverbDryLevel]);
        ReverbProperties properties;
        // Levels are whole millibels in the engine, so the fraction is dropped towards zero:
        // −1000.7 becomes −1000.
        properties.room = int(m_Values[kSfxReverbRoom]);
        properties.roomHF = int(m_Values[kSfxReverbRoomHF]);
        properties.roomLF = int(m_Values[kSfxReverbRoomLF]);
        properties.decayTime = m_Values[kSfxReverbDecayTime];
        properties.decayHFRatio = m_Values[kSfxReverbDecayHFRatio];
        properties.reflections = int(m_Values[kSfxReverbReflectionsLevel]);
        properties.reflectionsDelay = m_Values[kSfxReverbReflectionsDelay];
        properties.reverb = int(m_Values[kSfxReverbReverbLevel]);
        properties.reverbDelay = m_Values[kSfxReverbReverbDelay];
        properties.diffusion = m_Values[kSfxReverbDiffusion];
        properties.density = m_Values[kSfxReverbDensity];
        properties.hfReference = m_Values[kSfxReverbHFReference];
        properties.lfReference = m_Values[kSfxReverbLFReference];
        // Every parameter set hands over the whole property block, so the engine recomputes all
        // its gains, taps and line lengths each time.
        if (m_Engine)
            m_Engine->SetProperties(properties);
    }
    int m_Rate;
    ReverbEngine* m_Engine = nullptr;
    float m_DryGain = 1.0f;
};

// For effects that need memory beyond the object itself. A false return from Allocate and a thrown
// bad_alloc end the same way: the half-made effect is deleted and the caller gets null, so no
// effect without its buffers reaches Process.
template <class T, class... Args>
Effect* MakeAllocated(Args... args)
{
    T* effect = KitNew<T>(args...);
    if (!effect)
        return nullptr;
    bool allocated = false;
    try
    {
        allocated = effect->Allocate();
    }
    catch (const std::bad_alloc&)
    {
    }
    if (!allocated)
    {
        KitDelete(effect);
        return nullptr;
    }
    return effect;
}

/// The one-pole coefficient a whose low-pass y = (1 − a) x + a y' has gain
/// ratio at angular frequency w (0 < ratio < 1).
float OnePoleForGain(double ratio, double w)
{
    // A one-pole low-pass cannot boost, so a ratio of 1 or more means no filter: coefficient 0
    // passes the signal. The negated test sends NaN the same way, and it keeps qa below from being
    // zero.
    if (!(ratio < 1.0))
        return 0.0f;
    // The floor of 1.0e-4 is −80 dB. It also covers a ratio of 0, which comes from a silent level.
    ratio = std::max(ratio, 1.0e-4);
    const double r2 = ratio * ratio;
    const double c = std::cos(w);
    // r²(1 − 2ac + a²) = (1 − a)²  →  (r² − 1)a² + (2 − 2r²c)a + (r² − 1) = 0
    const double qa = r2 - 1.0, qb = 2.0 - 2.0 * r2 * c, qc = r2 - 1.0;
    const double discriminant = qb * qb - 4.0 * qa * qc;
    if (discriminant < 0.0)
        return 0.0f;
    const double root = std::sqrt(discriminant);
    // The outer coefficients are equal, so the two roots are reciprocals and only the one below 1
    // gives a stable filter. For a ratio of 0.5 at w = π/2: qa = qc = −0.75 and qb = 2, with roots
    // of about 0.451 and 2.215; 0.451 is returned.
    for (double a : {(-qb + root) / (2.0 * qa), (-qb - root) / (2.0 * qa)})
        if (a >= 0.0 && a < 1.0)
            return float(a);
    return 0.0f;
}
}  // namespace

float MillibelsToGain(float millibels)
{
    // The negated comparison also turns NaN into silence.
    if (!(millibels > -10000.0f))
        return 0.0f;
    // 2000 millibels are 20 dB, a factor of ten in amplitude: −2000 gives 0.1, 0 gives 1 and +1000
    // gives about 3.16.
    return std::pow(10.0f, millibels / 2000.0f);
}

// --- Biquad ---

void Biquad::Design(Shape shape, double cutoff, double q, double sampleRate)
{
    // Below the Nyquist frequency, where the design stays stable.
    cutoff = std::clamp(cutoff, 1.0, 0.49 * sampleRate);
    // At 44.1 kHz the limit above is 21609 Hz, so a filter set to its parameter maximum of 22000
    // Hz is designed at 21609.
    const double w = 2.0 * kPi * cutoff / sampleRate;
    const double cosine = std::cos(w);
    // The gain at the cutoff equals q, so q = 1 gives no lift there and q = 10 a resonance of 20
    // dB. The floor on q prevents a division by zero.
    const double alpha = std::sin(w) / (2.0 * std::max(q, 0.01));
    // Every coefficient is divided by a0, so that Process can take the leading feedback
    // coefficient as 1. The low-pass then has a gain of exactly 1 at 0 Hz, and the high-pass
    // numerator sums to 0 there.
    const double a0 = 1.0 + alpha;
    if (shape == Shape::LowPass)
    {
        b0 = (1.0 - cosine) / 2.0 / a0;
        b1 = (1.0 - cosine) / a0;
    }
    else
    {
        b0 = (1.0 + cosine) / 2.0 / a0;
        b1 = -(1.0 + cosine) / a0;
    }
    b2 = b0;
    a1 = -2.0 * cosine / a0;
    a2 = (1.0 - alpha) / a0;
}

void Biquad::Process(float* samples, uint32_t frames, int channels)
{
    // There is state for eight channels; any beyond that are left as they are.
    const int used = std::min(channels, 8);
    if (channels == 2)
    {
        // The mixer's layout, with both channels' state in registers.
        double l1 = z1[0], l2 = z2[0], r1 = z1[1], r2 = z2[1];
        for (uint32_t f = 0; f < frames; ++f)
        {
            float* frame = samples + size_t(f) * 2;
            const double xl = frame[0], xr = frame[1];
            const double yl = b0 * xl + l1;
            const double yr = b0 * xr + r1;
            // The first memory takes the old value of the second, so it must be updated before the
            // second is overwritten two lines down. The general loop below keeps the same order.
            l1 = b1 * xl - a1 * yl + l2;
            r1 = b1 * xr - a1 * yr + r2;
            l2 = b2 * xl - a2 * yl;
            r2 = b2 * xr - a2 * yr;
            frame[0] = float(yl);
            frame[1] = float(yr);
        }
        // Written back so that the next block continues where this one stopped; otherwise there
        // would be a click at each block border.
        z1[0] = l1, z2[0] = l2, z1[1] = r1, z2[1] = r2;
        return;
    }
    for (uint32_t f = 0; f < frames; ++f)
    {
        float* frame = samples + size_t(f) * channels;
        for (int c = 0; c < used; ++c)
        {
            const double x = frame[c];
            const double y = b0 * x + z1[c];
            z1[c] = b1 * x - a1 * y + z2[c];
            z2[c] = b2 * x - a2 * y;
            frame[c] = float(y);
        }
    }
}

// --- Factory ---

Effect* CreateEffect(int type, int sampleRate)
{
    // Filters and distortion hold all their state inside the object, so constructing them is
    // enough. The types with delay memory go through MakeAllocated.
    switch (type)
    {
        case kDSPTypeLowPass: return KitNew<FilterEffect>(Biquad::Shape::LowPass, sampleRate);
        case kDSPTypeHighPass: return KitNew<FilterEffect>(Biquad::Shape::HighPass, sampleRate);
        case kDSPTypeEcho: return MakeAllocated<EchoEffect>(sampleRate);
        case kDSPTypeDistortion: return KitNew<DistortionEffect>();
        case kDSPTypeChorus: return MakeAllocated<ChorusEffect>(sampleRate);
        case kDSPTypeSfxReverb: return MakeAllocated<SfxReverbEffect>(sampleRate);
        default: return nullptr;
    }
}

void DestroyEffect(Effect* effect)
{
    KitDelete(effect);
}

// --- Reverb engine ---

namespace
{
// Mutually prime line lengths at 44.1 kHz (27 … 48 ms); density shortens them.
constexpr uint32_t kLineFrames[] = {1201, 1327, 1433, 1553, 1669, 1777, 1949, 2111};
// The allpass lengths follow the sample rate but not the density.
constexpr uint32_t kAllpassFrames[] = {223, 557};
// The longest reflections delay plus the longest reverb delay. It must match the limits
// SetProperties clamps to, or the late tap would be cut short.
constexpr double kMaximumPreDelaySeconds = 0.3 + 0.1;
}  // namespace

ReverbEngine* ReverbEngine::Create(int sampleRate)
{
    void* memory = KitAlloc(sizeof(ReverbEngine));
    if (!memory)
        return nullptr;
    // The constructor is private, so the object is built in place here, and Destroy has to undo it
    // by hand in the reverse order.
    ReverbEngine* engine = new (memory) ReverbEngine(sampleRate);
    if (!engine->Allocate())
    {
        Destroy(engine);
        return nullptr;
    }
    // Only after Allocate: the line lengths are clamped to the capacity set there. It must also
    // run before any Process, as the lengths are 0 until then and the wrap tests would never
    // match.
    engine->SetProperties(GetReverbPreset(0));
    return engine;
}

void ReverbEngine::Destroy(ReverbEngine* engine)
{
    if (!engine)
        return;
    // The buffers go first, while the members that point to them still exist. After a failed
    // Allocate some of these pointers are null.
    KitFree(engine->m_PreDelay);
    for (float* line : engine->m_Lines)
        KitFree(line);
    for (float* allpass : engine->m_Allpass)
        KitFree(allpass);
    engine->~ReverbEngine();
    KitFree(engine);
}

namespace
{
float* AllocateZeroed(uint32_t count)
{
    // Process reads the lines and allpass cells before it first writes them, so they have to start
    // as silence.
    float* memory = static_cast<float*>(KitAlloc(size_t(count) * sizeof(float)));
    if (memory)
        std::memset(memory, 0, size_t(count) * sizeof(float));
    return memory;
}
}  // namespace

bool ReverbEngine::Allocate()
{
    const double scale = double(m_SampleRate) / 44100.0;
    // SetProperties and Process repeat this length expression instead of storing it. All three
    // must stay identical, because Process wraps its position at that length. At 44.1 kHz it is
    // 17642 frames.
    m_PreDelay = AllocateZeroed(uint32_t(kMaximumPreDelaySeconds * m_SampleRate) + 2);
    // Each line gets room for the longest one, 2112 frames at 44.1 kHz, so a density change only
    // moves the lengths and allocates nothing.
    m_LineCapacity = uint32_t(std::ceil(kLineFrames[kLines - 1] * scale)) + 1;
    for (float*& line : m_Lines)
        line = AllocateZeroed(m_LineCapacity);
    for (int i = 0; i < kAllpasses; ++i)
    {
        m_AllpassLength[i] = std::max<uint32_t>(1, uint32_t(kAllpassFrames[i] * scale));
        m_Allpass[i] = AllocateZeroed(m_AllpassLength[i]);
    }
    if (!m_PreDelay)
        return false;
    for (float* line : m_Lines)
        if (!line)
            return false;
    for (float* allpass : m_Allpass)
        if (!allpass)
            return false;
    return true;
}

void ReverbEngine::SetProperties(const ReverbProperties& properties)
{
    m_Properties = properties;
    m_RoomGain = MillibelsToGain(float(properties.room));
    m_ReflectionsGain = MillibelsToGain(float(properties.reflections));
    m_ReverbGain = MillibelsToGain(float(properties.reverb));
    const float hfGain = MillibelsToGain(float(properties.roomHF));
    const double hfW = 2.0 * kPi * std::clamp(double(properties.hfReference), 20.0, 0.49 * m_SampleRate) / m_SampleRate;
    // A roomHF of 0 is a gain of 1, which gives coefficient 0 and leaves the send unfiltered.
    m_RoomHFCoefficient = OnePoleForGain(hfGain, hfW);
    const uint32_t preDelayCapacity = uint32_t(kMaximumPreDelaySeconds * m_SampleRate) + 2;
    const double reflections = std::clamp(double(properties.reflectionsDelay), 0.0, 0.3);
    // The reverb delay counts from the reflections, not from the direct sound. With 0.02 s and
    // 0.04 s at 44.1 kHz the taps lie 882 and 2646 frames behind the send.
    const double late = reflections + std::clamp(double(properties.reverbDelay), 0.0, 0.1);
    m_ReflectionsTap = std::min<uint32_t>(uint32_t(std::lround(reflections * m_SampleRate)), preDelayCapacity - 1);
    m_LateTap = std::min<uint32_t>(uint32_t(std::lround(late * m_SampleRate)), preDelayCapacity - 1);
    // At most 0.7, which keeps the allpass feedback below 1 and so stable. At diffusion 0 the
    // allpasses are plain delays.
    m_AllpassGain = 0.7f * std::clamp(properties.diffusion, 0.0f, 100.0f) / 100.0f;
    UpdateLoop();
}

void ReverbEngine::UpdateLoop()
{
    const double scale = double(m_SampleRate) / 44100.0;
    // Density 100 uses the full lengths, 0 a little over half of them.
    const double density = 0.55 + 0.45 * std::clamp(double(m_Properties.density), 0.0, 100.0) / 100.0;
    const double decay = std::clamp(double(m_Properties.decayTime), 0.1, 20.0);
    const double hfRatio = std::clamp(double(m_Properties.decayHFRatio), 0.1, 2.0);
    const double hfW =
        2.0 * kPi * std::clamp(double(m_Properties.hfReference), 20.0, 0.49 * m_SampleRate) / m_SampleRate;
    for (int i = 0; i < kLines; ++i)
    {
        // At 44.1 kHz the first line runs 1201 frames at density 100 and 660 at density 0.
        const uint32_t length = std::clamp<uint32_t>(uint32_t(kLineFrames[i] * scale * density), 2, m_LineCapacity);
        // The position restarts because it may lie beyond a shortened line, and the wrap in
        // Process tests for equality: it would step past the end and out of the buffer. An
        // unchanged length keeps its position, so other property changes do not disturb the
        // running tail.
        if (length != m_LineLength[i])
        {
            m_LineLength[i] = length;
            m_LinePosition[i] = 0;
        }
        // One trip round a line of L frames loses 60 dB × L / (T60 × rate).
        const double seconds = double(length) / m_SampleRate;
        // Longer lines lose more per trip, so all of them fade at the same rate. With 1201 frames
        // at 44.1 kHz and a decay of 1 s, a trip takes 0.0272 s and the gain is about 0.829.
        m_LineGain[i] = float(std::pow(10.0, -3.0 * seconds / decay));
        // Above the HF reference the decay time is decay × ratio.
        const double hfGain = std::pow(10.0, -3.0 * seconds / (decay * hfRatio));
        // The line gain is applied as well, so the filter only has to supply the rest of the loss.
        // In the example above, a ratio of 0.5 gives an HF gain of about 0.686, and the filter is
        // designed for 0.686 / 0.829, about 0.829.
        m_Damping[i] = hfRatio < 1.0 ? OnePoleForGain(hfGain / m_LineGain[i], hfW) : 0.0f;
    }
}

void ReverbEngine::Process(const float* in, float* out, uint32_t frames)
{
    // Returns without touching any state: the delay lines hold their content until the room level
    // rises again.
    if (IsSilent())
        return;
    const uint32_t preDelayCapacity = uint32_t(kMaximumPreDelaySeconds * m_SampleRate) + 2;
    // Spread over eight lines: the output of each side sums four of them.
    constexpr float kLateScale = 0.5f;
    constexpr float kMix = 2.0f / kLines;
    for (uint32_t f = 0; f < frames; ++f)
    {
        // The two channels are averaged to mono; the stereo image comes from splitting the lines
        // between the sides at the end.
        float send = 0.5f * (in[f * 2] + in[f * 2 + 1]) * m_RoomGain;
        m_RoomHFState = send + (m_RoomHFState - send) * m_RoomHFCoefficient;
        send = m_RoomHFState;
        // Written before the taps are read, so a tap of 0 frames returns the current send.
        m_PreDelay[m_PreDelayPosition] = send;
        const float early =
            m_PreDelay[(m_PreDelayPosition + preDelayCapacity - m_ReflectionsTap) % preDelayCapacity] * m_ReflectionsGain;
        float late = m_PreDelay[(m_PreDelayPosition + preDelayCapacity - m_LateTap) % preDelayCapacity];
        m_PreDelayPosition = m_PreDelayPosition + 1 == preDelayCapacity ? 0 : m_PreDelayPosition + 1;

        for (int a = 0; a < kAllpasses; ++a)
        {
            float& cell = m_Allpass[a][m_AllpassPosition[a]];
            // Copied because cell is a reference and is overwritten below. Each stage passes all
            // frequencies at equal level and only smears them in time, and its output feeds the
            // next stage.
            const float delayed = cell;
            const float y = delayed - m_AllpassGain * late;
            cell = late + m_AllpassGain * y;
            late = y;
            m_AllpassPosition[a] = m_AllpassPosition[a] + 1 == m_AllpassLength[a] ? 0 : m_AllpassPosition[a] + 1;
        }

        float taps[kLines];
        float sum = 0.0f;
        for (int i = 0; i < kLines; ++i)
        {
            const float delayed = m_Lines[i][m_LinePosition[i]];
            // The same one-pole form that OnePoleForGain solves for: a coefficient of 0 passes the
            // delayed sample unchanged.
            m_DampingState[i] = delayed + (m_DampingState[i] - delayed) * m_Damping[i];
            taps[i] = m_DampingState[i] * m_LineGain[i];
            sum += taps[i];
        }
        float left = 0.0f, right = 0.0f;
        // A second loop, because every line's feedback needs the sum over all eight taps.
        for (int i = 0; i < kLines; ++i)
        {
            // Householder mix (I − 2/N · 11ᵀ): orthogonal, so the loop
            // loses only what the line gains take.
            m_Lines[i][m_LinePosition[i]] = taps[i] - kMix * sum + late;
            m_LinePosition[i] = m_LinePosition[i] + 1 == m_LineLength[i] ? 0 : m_LinePosition[i] + 1;
            (i & 1 ? right : left) += taps[i];
        }
        // The reflections go equally to both sides, while the late part differs: even lines feed
        // the left and odd lines the right. The reverb gain applies only here, outside the loop,
        // so it does not alter the decay time.
        out[f * 2] += early + left * kLateScale * m_ReverbGain;
        out[f * 2 + 1] += early + right * kLateScale * m_ReverbGain;
    }
}
}  // namespace AudioKit

// The built-in effect units and the 3D reverbs, rendered offline and measured
// by analyse_effects.py (numpy, and scipy's response of the same biquad).
// Each measurement compares a unit's output with the same render bypassed,
// so the mixer's pan law cancels out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>

#include "Kits/Audio/AudioKit.h"
#include "Tests/Kits/Audio/AudioKitTestSupport.h"
#include "Tests/Support/ChildProcess.h"

using namespace AudioKit;

namespace
{
/// One line of analyse_effects.py: its values after the command's name.
std::vector<double> Analyse(const std::string& scratch, const std::vector<std::string>& arguments)
{
    // The interpreter is the program that runs, so the script's path has to come first, ahead of
    // the command name and its operands.
    std::vector<std::string> all = {VORNA_AUDIO_EFFECTS_SCRIPT};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const ChildRun run = RunChild(VORNA_NUMPY_PYTHON, all, scratch);
    // The checks here are EXPECT and not ASSERT because a function that returns a value cannot
    // hold a fatal gtest assertion. After a failed run the result may be empty; callers read it
    // with at(0), which then throws and fails the test, or check its size first.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::istringstream words(run.out);
    std::string name;
    words >> name;
    // The script echoes the command as the first word of its output. The argument list must
    // therefore not be empty, since front() is read from it.
    EXPECT_EQ(name, arguments.front()) << run.out << run.err;
    std::vector<double> values;
    // Reading stops at the end of the output or at the first word that is not a number.
    for (double value; words >> value;)
        values.push_back(value);
    return values;
}

// Units made here sit in the master group and act on whatever is played. A test renders the same
// samples more than once on one running system, changing the unit between renders, and compares
// the files that result.
class AudioKitEffectsTest : public AudioKitRenderTest
{
protected:
    void SetUp() override
    {
        AudioKitRenderTest::SetUp();
        Start(OutputType::Offline);
        // A fatal failure in SetUp makes gtest skip the test body, so tests can use m_Master
        // without checking it.
        ASSERT_EQ(m_System->GetMasterChannelGroup(&m_Master), kOk);
    }

    // Parameters are set before the unit joins the master group, so the first frame rendered
    // through it already has them. A test that measures several units in turn must release each
    // one before making the next, or they would act in series.
    DSP* MakeUnit(int type, std::initializer_list<std::pair<int, float>> parameters)
    {
        DSP* unit = nullptr;
        EXPECT_EQ(m_System->CreateDSPByType(type, &unit), kOk);
        for (const auto& [index, value] : parameters)
            EXPECT_EQ(unit->SetParameter(index, value), kOk);
        EXPECT_EQ(m_Master->AddDSP(unit), kOk);
        return unit;
    }

    /// The left channel of frames rendered from the mono samples, played at
    /// the centre; the unit (in the master group) bypassed as asked.
    std::string RenderLeft(DSP* unit, bool bypass, const std::vector<float>& mono, uint32_t frames,
                           const std::string& name)
    {
        // The bypass flag stays on the unit after this call, so it is set for each render, both on
        // and off.
        if (unit)
            EXPECT_EQ(unit->SetBypass(bypass), kOk);
        Sound* sound = MakeSound(mono, 1);
        Play(sound);
        const std::vector<float> stereo = Render(frames);
        // The sound is released only once its frames have been rendered.
        sound->Release();
        std::vector<float> left(frames);
        // The render is interleaved, left sample first: frame 3 has its left sample at index 6 and
        // its right at 7.
        for (uint32_t f = 0; f < frames; ++f)
            left[f] = stereo[size_t(f) * 2];
        // The file is opened for overwriting, so two renders that are to be compared need
        // different names. It holds bare 32-bit floats without a header.
        const std::string path = m_Scratch.Join(name + ".f32");
        FILE* file = fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        fwrite(left.data(), sizeof(float), left.size(), file);
        fclose(file);
        return path;
    }

    // Gain of the unit at one frequency: the same sine is rendered bypassed and then active, and
    // the script compares the two files. The suffixes keep the pair apart, but the name must still
    // differ between calls whose files are both needed.
    double GainDb(DSP* unit, double hz, const std::string& name)
    {
        // Half a second is 22050 frames. With the first 4410 left out, 0.4 s remain, which is a
        // whole number of cycles at the frequencies used below: 100 at 250 Hz, 280 at 700 Hz, 560
        // at 1400 Hz.
        const uint32_t frames = kRate / 2;
        const std::vector<float> sine = SineSamples(hz, frames);
        const std::string dry = RenderLeft(unit, true, sine, frames, name + "-dry");
        const std::string wet = RenderLeft(unit, false, sine, frames, name + "-wet");
        // The first 0.1 s hold the filter's transient.
        return Analyse(m_Scratch.Path(), {"gain_db", dry, wet, std::to_string(kRate / 10)}).at(0);
    }

    // A single full-scale sample followed by silence, so that what a unit puts out is its impulse
    // response. At least one frame is needed, as the first is written unconditionally.
    static std::vector<float> Impulse(uint32_t frames)
    {
        std::vector<float> samples(frames, 0.0f);
        samples[0] = 1.0f;
        return samples;
    }

    // Fetched again by each SetUp and not released by the tests.
    ChannelGroup* m_Master = nullptr;
};

// --- Parameters ---

TEST_F(AudioKitEffectsTest, UnitsOfEveryBuiltInTypeClampTheirParameters)
{
    struct Case
    {
        int type;
        int index;
        float set;
        float expected;
    };
    // Values beyond a limit come back as that limit: 3 becomes 10 and 9000 becomes 5000 for the
    // echo's first parameter. NaN compares false with any number, so plain comparisons would let
    // it through; it has to end up at the lower limit.
    const Case cases[] = {
        {kDSPTypeEcho, 0, 3.0f, 10.0f},         {kDSPTypeEcho, 0, 9000.0f, 5000.0f},
        {kDSPTypeEcho, 4, -1.0f, 0.0f},         {kDSPTypeLowPass, 0, 5.0f, 10.0f},
        {kDSPTypeHighPass, 0, 30000.0f, 22000.0f}, {kDSPTypeLowPass, 1, 0.5f, 1.0f},
        {kDSPTypeDistortion, 0, 2.0f, 1.0f},    {kDSPTypeChorus, 4, 0.0f, 0.1f},
        {kDSPTypeSfxReverb, kSfxReverbDecayTime, 30.0f, 20.0f},
        {kDSPTypeSfxReverb, kSfxReverbRoom, NAN, -10000.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " parameter " << c.index << " set " << c.set);
        DSP* unit = nullptr;
        ASSERT_EQ(m_System->CreateDSPByType(c.type, &unit), kOk);
        EXPECT_EQ(unit->SetParameter(c.index, c.set), kOk);
        // No row expects −1, so a GetParameter that reported success without writing a value would
        // fail the comparison.
        float value = -1.0f;
        EXPECT_EQ(unit->GetParameter(c.index, &value), kOk);
        EXPECT_EQ(value, c.expected);
        // A value out of range is clamped, but an index out of range is refused.
        EXPECT_EQ(unit->SetParameter(99, 0.0f), kErrInvalidParam);
        EXPECT_EQ(unit->Release(), kOk);
    }
    DSP* unit = nullptr;
    // A refused type must also leave the caller's pointer null.
    EXPECT_EQ(m_System->CreateDSPByType(4, &unit), kErrFormat);
    EXPECT_EQ(unit, nullptr);
    DSPDescription description;
    ASSERT_EQ(m_System->CreateDSP(&description, &unit), kOk);
    EXPECT_EQ(unit->SetParameter(0, 1.0f), kErrInvalidParam) << "a custom unit has no parameters";
}

// --- Filters ---

TEST_F(AudioKitEffectsTest, LowAndHighPassFollowScipysDesignOfTheSameBiquad)
{
    // Two octaves below the cutoff, the cutoff itself and two octaves above. The order must match
    // the last three arguments of the biquad command, since results are paired by position.
    const double frequencies[] = {250.0, 1000.0, 4000.0};
    for (const auto& [type, kind] : {std::pair{kDSPTypeLowPass, "lowpass"}, std::pair{kDSPTypeHighPass, "highpass"}})
    {
        SCOPED_TRACE(kind);
        // The cutoff of 1000 Hz and the resonance of 1 are given twice, here and as text for the
        // script; change both together.
        DSP* unit = MakeUnit(type, {{0, 1000.0f}, {1, 1.0f}});
        const std::vector<double> expected =
            Analyse(m_Scratch.Path(), {"biquad", kind, "1000", "1", "250", "1000", "4000"});
        // Stops here if the script printed fewer gains, before the loop indexes them.
        ASSERT_EQ(expected.size(), 3u);
        for (size_t i = 0; i < 3; ++i)
        {
            SCOPED_TRACE(frequencies[i]);
            EXPECT_NEAR(GainDb(unit, frequencies[i], std::string(kind) + std::to_string(i)), expected[i], 1.0);
        }
        // Both filters go into the same master group, so the low-pass has to be gone before the
        // high-pass is measured.
        unit->Release();
    }
}

TEST_F(AudioKitEffectsTest, ResonanceTenPeaksAtTheCutoff)
{
    // At the cutoff the gain of this filter equals its resonance: 20 log10(10) = 20 dB. The other
    // two frequencies lie about half an octave to either side and must both come out lower.
    DSP* unit = MakeUnit(kDSPTypeLowPass, {{0, 1000.0f}, {1, 10.0f}});
    const double below = GainDb(unit, 700.0, "below");
    const double at = GainDb(unit, 1000.0, "at");
    const double above = GainDb(unit, 1400.0, "above");
    EXPECT_NEAR(at, 20.0, 1.0) << "a gain of Q at the cutoff";
    EXPECT_GT(at, below);
    EXPECT_GT(at, above);
}

// --- Echo ---

TEST_F(AudioKitEffectsTest, EchoRepeatsAtItsDelayFallingByTheDecayRatio)
{
    const uint32_t delayFrames = 4410;  // 100 ms
    // Parameter 0 is the delay in milliseconds, 100 ms being 4410 frames at 44100 Hz, and
    // parameter 1 the ratio of each repeat to the one before.
    DSP* unit = MakeUnit(kDSPTypeEcho, {{0, 100.0f}, {1, 0.5f}, {3, 0.0f}, {4, 1.0f}});
    // The four repeats fall at frames 4410, 8820, 13230 and 17640, so a render of 22050 holds them
    // all with one delay to spare.
    const uint32_t frames = delayFrames * 5;
    const std::string dry = RenderLeft(unit, true, Impulse(frames), frames, "dry");
    const std::string wet = RenderLeft(unit, false, Impulse(frames), frames, "wet");
    EXPECT_NEAR(Analyse(m_Scratch.Path(), {"delay", dry, wet}).at(0), double(delayFrames), 1.0);
    const std::vector<double> peaks = Analyse(m_Scratch.Path(), {"peaks", wet, std::to_string(delayFrames), "4"});
    ASSERT_EQ(peaks.size(), 4u);
    // Only ratios of neighbouring peaks are checked, so the level at which the mixer plays the
    // sound does not matter.
    for (size_t k = 1; k < peaks.size(); ++k)
        EXPECT_NEAR(peaks[k] / peaks[k - 1], 0.5, 0.01) << "repeat " << k + 1;
}

// --- Distortion ---

TEST_F(AudioKitEffectsTest, DistortionPassesAtLevelZeroAndAddsHarmonicsAsItRises)
{
    const uint32_t frames = kRate / 2;
    // One cycle of 441 Hz is exactly 100 frames at 44100 Hz.
    const std::vector<float> sine = SineSamples(441.0, frames, 1, 0.8);
    DSP* unit = MakeUnit(kDSPTypeDistortion, {{0, 0.0f}});
    const std::string dry = RenderLeft(unit, true, sine, frames, "dry");
    const std::string clean = RenderLeft(unit, false, sine, frames, "clean");
    // Comparing sample by sample shows that level 0 changes neither the shape nor the loudness.
    EXPECT_LT(Analyse(m_Scratch.Path(), {"max_abs_diff", dry, clean}).at(0), 1e-6);

    double last = Analyse(m_Scratch.Path(), {"thd", clean, "441", "0"}).at(0);
    // The levels must stay in rising order, because each reading has to beat the previous one by
    // more than 3, starting from the clean render's.
    for (float level : {0.2f, 0.5f, 0.9f})
    {
        SCOPED_TRACE(level);
        ASSERT_EQ(unit->SetParameter(0, level), kOk);
        const std::string driven = RenderLeft(unit, false, sine, frames, "level" + std::to_string(level));
        const double thd = Analyse(m_Scratch.Path(), {"thd", driven, "441", "0"}).at(0);
        EXPECT_GT(thd, last + 3.0);
        last = thd;
    }
}

// --- Chorus ---

TEST_F(AudioKitEffectsTest, ChorusWithoutWetMixPassesTheDrySignal)
{
    const uint32_t frames = kRate / 4;
    const std::vector<float> sine = SineSamples(330.0, frames);
    // Parameter 0 keeps the dry signal at full level, and parameters 1 to 3 at zero close the
    // taps.
    DSP* unit = MakeUnit(kDSPTypeChorus, {{0, 1.0f}, {1, 0.0f}, {2, 0.0f}, {3, 0.0f}});
    const std::string dry = RenderLeft(unit, true, sine, frames, "dry");
    const std::string passed = RenderLeft(unit, false, sine, frames, "passed");
    EXPECT_LT(Analyse(m_Scratch.Path(), {"max_abs_diff", dry, passed}).at(0), 1e-6);
    // With a tap open the signal changes: the comparison above can fail.
    ASSERT_EQ(unit->SetParameter(1, 0.5f), kOk);
    // The bypassed render from above still serves as the reference, since a bypassed unit's
    // parameters do not affect it.
    const std::string wet = RenderLeft(unit, false, sine, frames, "wet");
    EXPECT_GT(Analyse(m_Scratch.Path(), {"max_abs_diff", dry, wet}).at(0), 0.05);
}

// --- SFX reverb ---

TEST_F(AudioKitEffectsTest, ReverbDecaysInItsDecayTimeAndDryMinus10000LeavesNoDirectSound)
{
    for (float decay : {1.0f, 3.0f})
    {
        SCOPED_TRACE(decay);
        // With the dry signal and the early reflections turned off, only the late reverb is left
        // to measure. An HF ratio of 1 lets high frequencies decay as fast as the rest, so one
        // decay time describes the whole tail.
        DSP* unit = MakeUnit(kDSPTypeSfxReverb, {{kSfxReverbDryLevel, -10000.0f},
                                                 {kSfxReverbRoom, 0.0f},
                                                 {kSfxReverbReverbLevel, 0.0f},
                                                 {kSfxReverbReflectionsLevel, -10000.0f},
                                                 {kSfxReverbDecayTime, decay},
                                                 {kSfxReverbDecayHFRatio, 1.0f},
                                                 {kSfxReverbReverbDelay, 0.04f},
                                                 {kSfxReverbReflectionsDelay, 0.02f}});
        // One and a half decay times and half a second more: 2 s or 88200 frames for a decay of 1
        // s, 5 s or 220500 frames for 3 s.
        const uint32_t frames = uint32_t(kRate * (decay * 1.5f + 0.5f));
        const std::string wet = RenderLeft(unit, false, Impulse(frames), frames, "decay" + std::to_string(decay));
        EXPECT_NEAR(Analyse(m_Scratch.Path(), {"t60", wet}).at(0), decay, decay * 0.1);
        // Nothing before the reflections and reverb delays: no direct sound.
        EXPECT_EQ(Analyse(m_Scratch.Path(), {"rms", wet, "0", "800"}).at(0), 0.0);
        // The two delays together are 0.06 s, or 2646 frames, so frame 2700 lies past both.
        EXPECT_GT(Analyse(m_Scratch.Path(), {"rms", wet, "2700", "20000"}).at(0), 0.0);
        unit->Release();
    }
}

// --- 3D reverbs ---

/// The reverb alone: the master group is silent, and the reverbs add after it.
class AudioKitReverbZoneTest : public AudioKitEffectsTest
{
protected:
    // RMS of the reverb's output over both channels, for a listener on the x axis at the given
    // distance from a reverb with radii of 10 and 20. Each call makes its own reverb and sound, so
    // calls can be compared with one another.
    double WetRms(float listenerDistance, int channelRoom, bool active = true)
    {
        Reverb* reverb = nullptr;
        EXPECT_EQ(m_System->CreateReverb(&reverb), kOk);
        EXPECT_EQ(reverb->SetProperties(GetReverbPreset(1)), kOk);
        const Vector3 origin;
        EXPECT_EQ(reverb->Set3DAttributes(&origin, 10.0f, 20.0f), kOk);
        EXPECT_EQ(reverb->SetActive(active), kOk);
        const Vector3 listener{listenerDistance, 0.0f, 0.0f};
        EXPECT_EQ(m_System->Set3DListenerAttributes(0, &listener, nullptr, nullptr, nullptr), kOk);
        EXPECT_EQ(m_Master->SetVolume(0.0f), kOk);
        // The fixed seed gives each call the same noise, so a ratio of two results depends only on
        // the arguments.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
        std::vector<float> samples(kRate / 2);
        for (float& sample : samples)
            sample = noise(random);
        Sound* sound = MakeSound(samples, 1);
        Play(sound, [&](Channel& channel) {
            ChannelReverbProperties send;
            // In hundredths of a decibel: −602 is −6.02 dB, a factor of 10^(−6.02/20) = 0.5.
            send.room = channelRoom;
            EXPECT_EQ(channel.SetReverbProperties(send), kOk);
        });
        const std::vector<float> out = Render(kRate / 2);
        sound->Release();
        // Were the reverb left in place, it would add to the next call's result.
        reverb->Release();
        double sum = 0.0;
        for (float sample : out)
            sum += double(sample) * sample;
        return std::sqrt(sum / out.size());
    }
};

TEST_F(AudioKitReverbZoneTest, WetLevelIsFullInsideNoneOutsideAndFallsSteadilyBetween)
{
    const double full = WetRms(5.0f, 0);
    // The later checks divide by this level, and their zeros mean something only if the reverb is
    // heard here.
    ASSERT_GT(full, 1e-3);
    EXPECT_NEAR(WetRms(10.0f, 0), full, full * 0.01) << "the inner radius is inside";
    // Between the radii the level falls linearly: (20 − 12.5) / (20 − 10) = 0.75, and likewise 0.5
    // at 15 and 0.25 at 17.5.
    EXPECT_NEAR(WetRms(12.5f, 0) / full, 0.75, 0.01);
    EXPECT_NEAR(WetRms(15.0f, 0) / full, 0.5, 0.01);
    EXPECT_NEAR(WetRms(17.5f, 0) / full, 0.25, 0.01);
    // The outer radius itself already counts as outside, and the output there is exactly zero.
    EXPECT_EQ(WetRms(20.0f, 0), 0.0);
    EXPECT_EQ(WetRms(30.0f, 0), 0.0);
}

TEST_F(AudioKitReverbZoneTest, ARoomOfMinus10000SendsNothingAndAnInactiveReverbIsSilent)
{
    EXPECT_EQ(WetRms(5.0f, -10000), 0.0);
    EXPECT_EQ(WetRms(5.0f, 0, false), 0.0);
    // A send of −6 dB halves the wet level.
    EXPECT_NEAR(WetRms(5.0f, -602) / WetRms(5.0f, 0), 0.5, 0.01);
}

TEST(AudioKitReverbPresets, TheTableHasItsPublishedRowsAndAnOutOfRangeIndexIsOff)
{
    const ReverbProperties generic = GetReverbPreset(1);
    EXPECT_EQ(generic.room, -1000);
    EXPECT_EQ(generic.roomHF, -100);
    EXPECT_FLOAT_EQ(generic.decayTime, 1.49f);
    const ReverbProperties off = GetReverbPreset(0);
    // Indices on both sides of the table, negative and too large, must give the same values as
    // index 0.
    for (int index : {-1, 27, 1000})
    {
        const ReverbProperties outside = GetReverbPreset(index);
        EXPECT_EQ(outside.room, off.room);
        EXPECT_EQ(outside.diffusion, off.diffusion);
    }
}
}  // namespace

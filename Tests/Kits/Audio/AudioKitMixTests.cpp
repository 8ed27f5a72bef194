// The mix, measured: renders written by the kit's WAV writer and measured by
// numpy (measure_audio.py), with sox's stats as a second opinion on levels.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "Kits/Audio/AudioKit.h"
#include "Tests/Kits/Audio/AudioKitTestSupport.h"
#include "Tests/Support/ChildProcess.h"

using namespace AudioKit;

namespace
{
// About 0.12 % in amplitude, since 10^(0.01/20) is 1.00115.
constexpr double kLevelTolerance = 0.01;  // dB
// These two are const and not constexpr because std::log10 is not required to be usable in
// constant expressions.
const double kHalfDb = 20.0 * std::log10(0.5);  // −6.02
const double kCentreDb = 20.0 * std::log10(std::sqrt(0.5));  // −3.01 per side at pan 0

/// A level within the tolerance, digital silence only for −∞.
void ExpectLevel(double measured, double expected, const char* what)
{
    SCOPED_TRACE(what);
    // Silence needs its own branch, because the difference of two infinities is NaN and says
    // nothing about closeness. Callers may add kMinusInfinity to another level, since the sum is
    // still −∞ and leads here.
    if (std::isinf(expected))
        EXPECT_TRUE(std::isinf(measured) && measured < 0) << measured;
    else
        EXPECT_NEAR(measured, expected, kLevelTolerance);
}

class AudioKitMixTest : public AudioKitRenderTest
{
};

// --- Levels and pan ---

TEST_F(AudioKitMixTest, MonoSineHardLeftIsMinus3dBLeftAndSilentRight)
{
    Start();
    Sound* sine = MakeSine(440.0, kRate / 2);
    // Hard left gives a mono source a gain of 1 on the left and 0 on the right. The left level is
    // then that of the sine itself, whose RMS is 1/√2 of its peak, or −3.01 dB.
    Play(sine, [](Channel& channel) { channel.SetPan(-1.0f); });
    Render(kRate / 2);
    const AudioMeasurement m = Measure();
    ExpectLevel(m.rmsDb[0], kFullScaleSineDb, "left");
    ExpectLevel(m.rmsDb[1], kMinusInfinity, "right");

    // sox reads the same file and agrees on the left level.
    const ChildRun stats = RunChild("/usr/bin/sox", {Wav(), "-n", "stats"}, m_Scratch.Path());
    ASSERT_EQ(stats.exitCode, 0) << stats.err;
    // sox writes the report of its stats effect to standard error, so that stream is parsed and
    // not standard output.
    std::istringstream lines(stats.err);
    std::string line;
    bool found = false;
    while (std::getline(lines, line))
    {
        // rfind with position 0 can match only at the start of the line, so this skips lines that
        // do not begin with the label.
        if (line.rfind("RMS lev dB", 0) != 0)
            continue;
        // The label is 10 characters long; after it come the overall, left and right values.
        std::istringstream words(line.substr(10));
        std::string overall, left, right;
        words >> overall >> left >> right;
        EXPECT_NEAR(std::stod(left), kFullScaleSineDb, 0.01) << line;
        // Compared as text, because sox prints digital silence as a word.
        EXPECT_EQ(right, "-inf") << line;
        found = true;
    }
    // Without this, a report that lacked the line would pass with nothing compared.
    EXPECT_TRUE(found) << stats.err;
}

TEST_F(AudioKitMixTest, PanLawsOfMonoAndStereoSources)
{
    struct Case
    {
        const char* name;
        int channels;
        float pan;
        double left, right;  // dB relative to a full-scale sine
    };
    // A mono source is spread with constant power, so at the centre each side gets √0.5, or −3.01
    // dB. A stereo source is balanced instead: at the centre both sides are untouched, and at pan
    // 0.5 the left drops to 1 − 0.5 = 0.5 while the right stays full.
    const Case kCases[] = {
        {"mono, pan -1", 1, -1.0f, 0.0, kMinusInfinity},
        {"mono, pan 0", 1, 0.0f, kCentreDb, kCentreDb},
        {"mono, pan 1", 1, 1.0f, kMinusInfinity, 0.0},
        {"stereo, pan 0.5", 2, 0.5f, kHalfDb, 0.0},
        {"stereo, pan 0", 2, 0.0f, 0.0, 0.0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh system and capture. The calls stay paired: the first TearDown
        // closes the SetUp that gtest ran before the test, and gtest's own TearDown closes the
        // last SetUp made here.
        TearDown();
        SetUp();
        Start();
        Sound* sine = MakeSine(440.0, kRate / 4, c.channels);
        Play(sine, [&](Channel& channel) { channel.SetPan(c.pan); });
        Render(kRate / 4);
        const AudioMeasurement m = Measure();
        ExpectLevel(m.rmsDb[0], kFullScaleSineDb + c.left, "left");
        ExpectLevel(m.rmsDb[1], kFullScaleSineDb + c.right, "right");
    }
}

TEST_F(AudioKitMixTest, ChannelAndGroupVolumesEachTakeTheirShareAndMuteIsSilence)
{
    struct Case
    {
        const char* name;
        float channelVolume, innerVolume, outerVolume;
        bool mute;
        double expected;  // left, relative to the hard-left full-scale sine
    };
    // Gains along the path multiply, so their decibels add: 0.5 × 0.5 × 0.5 = 0.125, which is
    // three times −6.02 or −18.06 dB.
    const Case kCases[] = {
        {"channel 0.5", 0.5f, 1.0f, 1.0f, false, kHalfDb},
        {"inner group 0.5", 1.0f, 0.5f, 1.0f, false, kHalfDb},
        {"both groups 0.5", 1.0f, 0.5f, 0.5f, false, 2 * kHalfDb},
        {"all three 0.5", 0.5f, 0.5f, 0.5f, false, 3 * kHalfDb},
        {"muted", 1.0f, 1.0f, 1.0f, true, kMinusInfinity},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        Start();
        ChannelGroup* outer = nullptr;
        ChannelGroup* inner = nullptr;
        ASSERT_EQ(m_System->CreateChannelGroup("outer", &outer), kOk);
        ASSERT_EQ(m_System->CreateChannelGroup("inner", &inner), kOk);
        // The channel plays into inner and inner into outer, so a sound passes through both group
        // volumes.
        ASSERT_EQ(outer->AddGroup(inner), kOk);
        ASSERT_EQ(inner->SetVolume(c.innerVolume), kOk);
        ASSERT_EQ(outer->SetVolume(c.outerVolume), kOk);
        Sound* sine = MakeSine(440.0, kRate / 4);
        Play(sine, [&](Channel& channel) {
            // Hard left leaves the mono source at full level on the left, so only the volumes and
            // the mute show in the result.
            channel.SetPan(-1.0f);
            channel.SetVolume(c.channelVolume);
            channel.SetMute(c.mute);
            channel.SetChannelGroup(inner);
        });
        Render(kRate / 4);
        const AudioMeasurement m = Measure();
        ExpectLevel(m.rmsDb[0], kFullScaleSineDb + c.expected, "left");
        // lastNonzero is −1 when no frame differs from zero.
        if (c.mute)
            EXPECT_EQ(m.lastNonzero, -1) << "digital silence";
    }
}

// --- Pitch and time ---

TEST_F(AudioKitMixTest, DoubleFrequencyDoublesThePitchAndHalvesThePlayedLength)
{
    Start();
    Sound* sine = MakeSine(440.0, kRate);
    Play(sine, [](Channel& channel) {
        channel.SetPan(-1.0f);
        // At twice the rate the channel takes two source frames for each one it puts out.
        channel.SetFrequency(2.0f * kRate);
    });
    // A full second is twice what the sound lasts at this speed, so its end falls inside the
    // render.
    Render(kRate);
    const AudioMeasurement m = Measure({"--to", std::to_string(kRate / 2)});
    EXPECT_NEAR(m.peakHz[0], 880.0, 0.5);
    // lastNonzero is an index counted from 0, so one more than it is the number of frames played.
    EXPECT_EQ(m.lastNonzero + 1, kRate / 2) << "44100 frames at twice the rate play for 22050";
}

TEST_F(AudioKitMixTest, DelayedStartSoundsFromExactlyItsFrame)
{
    Start();
    Render(1000);  // the clock is not at 0 when the start is set
    uint64_t now = 0;
    ASSERT_EQ(m_System->GetDSPClock(&now), kOk);
    // The expected start below is built on this clock value, so the clock must have advanced by
    // exactly the frames rendered.
    ASSERT_EQ(now, 1000u);
    // A constant, so that the first frame of the sound is not zero.
    Sound* level = MakeSound(std::vector<float>(4000, 0.5f), 1);
    // The delay is a point on the system's clock and not a time from now: 1000 + 44100 = 45100.
    // The clock's current value therefore has to be added.
    Play(level, [&](Channel& channel) { channel.SetDelay(now + kRate); });
    // The capture ends at frame 47100, which leaves 2000 frames after the start at 45100, half of
    // the sound's 4000.
    Render(kRate + 2000);
    const AudioMeasurement m = Measure();
    // The measured index counts from the beginning of the capture, including the 1000 frames
    // rendered first, so it can be compared with the clock.
    EXPECT_EQ(m.firstNonzero, int(now) + kRate);
}

TEST_F(AudioKitMixTest, PauseAndResumeKeepThePhase)
{
    Start();
    Sound* sine = MakeSine(440.0, kRate / 2);
    Channel channel = Play(sine, [](Channel& c) { c.SetPan(-1.0f); });
    Render(10000);
    ASSERT_EQ(channel.SetPaused(true), kOk);
    const std::vector<float> paused = Render(5000);
    EXPECT_EQ(std::count(paused.begin(), paused.end(), 0.0f), long(paused.size())) << "a paused channel is silent";
    uint32_t position = 0;
    ASSERT_EQ(channel.GetPosition(&position, TimeUnit::Pcm), kOk);
    // Read after 5000 paused frames, so it also shows that a pause does not move the position.
    EXPECT_EQ(position, 10000u);
    ASSERT_EQ(channel.SetPaused(false), kOk);
    Render(10000);
    // The capture holds 10000 frames of sine, 5000 of silence and 10000 of sine. With the silence
    // cut out, the rest must fit one unbroken sine on the left. The cut falls after 99.77 cycles,
    // so a restart from the beginning would break the phase and show in the residual.
    const AudioMeasurement m = Measure({"--skip", "10000", "15000", "--sine", "440", "1", "0"});
    EXPECT_LT(m.residualDb, -90.0);
}

// --- 3D ---

class AudioKitSpatialTest : public AudioKitRenderTest
{
protected:
    // Static because the rolloff callback is a plain function that cannot reach the fixture. The
    // value outlives a test, so tests that use the callback set it first.
    static float s_Rolloff;
    // Ignores the distance, so with the callback in use the gain is the same wherever the source
    // stands.
    static float Rolloff(Channel, float) { return s_Rolloff; }

    /// Listener at the origin facing +z, moving at listenerVelocity; one 440
    /// Hz source at position. The rolloff is the callback's, or the kit's
    /// own between minDistance and maxDistance.
    AudioMeasurement RenderSource(Vector3 position, Vector3 velocity, float panLevel, float pan2D, float spread,
                                  std::vector<std::string> options = {}, Vector3 listenerVelocity = {},
                                  bool builtinRolloff = false, float minDistance = 1, float maxDistance = 10000)
    {
        // The system is started here, so a test that calls this a second time must run TearDown
        // and SetUp in between.
        Start();
        const Vector3 origin, forward{0, 0, 1}, up{0, 1, 0};
        EXPECT_EQ(m_System->Set3DListenerAttributes(0, &origin, &listenerVelocity, &forward, &up), kOk);
        EXPECT_EQ(m_System->Set3DRolloffCallback(builtinRolloff ? nullptr : &Rolloff), kOk);
        // The mode has to agree with the callback set above: the custom rolloff flag goes with the
        // callback, and its absence with the kit's own curve.
        Sound* sine = MakeSine(440.0, kRate / 2, 1, builtinRolloff ? kMode3D : kMode3D | kMode3DCustomRolloff);
        Play(sine, [&](Channel& channel) {
            channel.Set3DAttributes(&position, &velocity);
            channel.Set3DPanLevel(panLevel);
            channel.SetPan(pan2D);
            channel.Set3DSpread(spread);
            // The distances shape only the built-in curve; the callback's gain does not depend on
            // them.
            if (builtinRolloff)
                EXPECT_EQ(channel.Set3DMinMaxDistance(minDistance, maxDistance), kOk);
        });
        Render(kRate / 2);
        return Measure(options);
    }
};
float AudioKitSpatialTest::s_Rolloff = 1.0f;

TEST_F(AudioKitSpatialTest, ASourceOnTheRightIsRightOnlyUnlessPanLevelIsZero)
{
    s_Rolloff = 1.0f;
    // Facing +z with +y up, the listener has +x on the right. The 2D pan is hard left, the
    // opposite side, so the result shows which of the two placed the sound.
    AudioMeasurement m = RenderSource({5, 0, 0}, {}, 1.0f, -1.0f, 0.0f);
    ExpectLevel(m.rmsDb[0], kMinusInfinity, "3D: left");
    ExpectLevel(m.rmsDb[1], kFullScaleSineDb, "3D: right");

    TearDown();
    SetUp();
    m = RenderSource({5, 0, 0}, {}, 0.0f, -1.0f, 0.0f);
    ExpectLevel(m.rmsDb[0], kFullScaleSineDb, "pan level 0 follows the 2D pan: left");
    ExpectLevel(m.rmsDb[1], kMinusInfinity, "pan level 0 follows the 2D pan: right");
}

TEST_F(AudioKitSpatialTest, TheRolloffCallbackGivesTheGain)
{
    // A gain of 0.25 is 20 log10(0.25) = −12.04 dB. The source is straight ahead, so each side
    // also carries the centre's −3.01 dB.
    s_Rolloff = 0.25f;
    const AudioMeasurement m = RenderSource({0, 0, 5}, {}, 1.0f, 0.0f, 0.0f);
    ExpectLevel(m.rmsDb[0], kFullScaleSineDb + kCentreDb - 12.0411998, "left");
    ExpectLevel(m.rmsDb[1], kFullScaleSineDb + kCentreDb - 12.0411998, "right");
    s_Rolloff = 1.0f;
}

TEST_F(AudioKitSpatialTest, AnApproachingSourceSoundsHigherByTheDopplerRatio)
{
    s_Rolloff = 1.0f;
    const AudioMeasurement m = RenderSource({0, 0, 10}, {0, 0, -34}, 1.0f, 0.0f, 0.0f);
    // A moving source gives f c / (c − v). With c = 340 and v = 34 m/s that is 440 × 340 / 306 =
    // 488.9 Hz.
    const double expected = 440.0 * 340.0 / 306.0;
    EXPECT_NEAR(m.peakHz[0], expected, expected * 0.002);
    EXPECT_NEAR(m.peakHz[1], expected, expected * 0.002);
}

TEST_F(AudioKitSpatialTest, AnApproachingListenerHearsTheSourceHigherByTheDopplerRatio)
{
    // The listener moves towards the source at 34 m/s: f (c + v) / c.
    s_Rolloff = 1.0f;
    const AudioMeasurement m = RenderSource({0, 0, 10}, {}, 1.0f, 0.0f, 0.0f, {}, {0, 0, 34});
    // 440 × 1.1 = 484 Hz, against 488.9 Hz for a source moving at the same speed. The tolerance is
    // just under 1 Hz, so the test tells the two formulas apart.
    const double expected = 440.0 * 374.0 / 340.0;
    EXPECT_NEAR(m.peakHz[0], expected, expected * 0.002);
    EXPECT_NEAR(m.peakHz[1], expected, expected * 0.002);
}

TEST_F(AudioKitSpatialTest, TheBuiltInRolloffIsInverseDistanceUpToTheMaximum)
{
    // Between 1 and 10 m the gain is 1 / d; beyond 10 m it stays at 1 / 10.
    struct Row
    {
        float distance;
        double gainDb;
    };
    // At 0.5 m, nearer than the minimum, the gain is held at 1. At 5 m it is 1/5 or −13.98 dB, at
    // 10 m 1/10 or −20 dB, and 40 m gives the same as 10 m.
    for (const Row& row : {Row{0.5f, 0.0}, Row{5.0f, -13.9794001}, Row{10.0f, -20.0}, Row{40.0f, -20.0}})
    {
        SCOPED_TRACE(row.distance);
        TearDown();
        SetUp();
        const AudioMeasurement m =
            RenderSource({0, 0, row.distance}, {}, 1.0f, 0.0f, 0.0f, {}, {}, true, 1.0f, 10.0f);
        ExpectLevel(m.rmsDb[0], kFullScaleSineDb + kCentreDb + row.gainDb, "left");
        ExpectLevel(m.rmsDb[1], kFullScaleSineDb + kCentreDb + row.gainDb, "right");
    }
}

TEST_F(AudioKitSpatialTest, FullSpreadSoundsEquallyInBothEars)
{
    s_Rolloff = 1.0f;
    // The same position with a spread of 0 is heard on the right only; at 360 degrees the
    // direction no longer counts, and both sides get the level of a centred source.
    const AudioMeasurement m = RenderSource({5, 0, 0}, {}, 1.0f, 0.0f, 360.0f);
    ExpectLevel(m.rmsDb[0], kFullScaleSineDb + kCentreDb, "left");
    ExpectLevel(m.rmsDb[1], kFullScaleSineDb + kCentreDb, "right");
}
}  // namespace

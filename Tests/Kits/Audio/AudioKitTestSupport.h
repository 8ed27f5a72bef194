#pragma once
// The audio kit's render tests: a system started on the WAV writer (or
// offline, into memory), test sounds of float PCM, and the numpy script that
// measures what the kit wrote.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Kits/Audio/AudioKit.h"
#include "Tests/Support/ScratchFolder.h"

/// Level of a full-scale sine in dBFS: 20 log10(1/√2).
constexpr double kFullScaleSineDb = -3.0102999566398120;
constexpr double kMinusInfinity = -INFINITY;
constexpr int kRate = 44100;

/// What measure_audio.py printed.
struct AudioMeasurement
{
    int frames = -1;
    int firstNonzero = -2;
    int lastNonzero = -2;
    double rmsDb[2] = {NAN, NAN};
    double peakHz[2] = {NAN, NAN};
    double residualDb = NAN;
    std::string error;  // set when the script failed
};

/// Runs the measuring script on a WAV file with the given options.
AudioMeasurement MeasureWav(const std::string& path, const std::vector<std::string>& options,
                            const std::string& scratchFolder);

/// Interleaved float samples of a sine: amplitude × sin(2π hz n / rate) in
/// every channel.
std::vector<float> SineSamples(double hz, uint32_t frames, int channels = 1, double amplitude = 1.0);

/// A started system; each test makes its sounds and channels on it.
class AudioKitRenderTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    /// Starts the system on output (the WAV writer into Wav() by default).
    void Start(AudioKit::OutputType output = AudioKit::OutputType::WavWriter);

    AudioKit::Sound* MakeSound(const std::vector<float>& samples, int channels, uint32_t mode = 0);
    AudioKit::Sound* MakeSine(double hz, uint32_t frames, int channels = 1, uint32_t mode = 0);
    /// Plays the sound paused, lets set-up run on the channel, then unpauses it.
    template <class SetUp>
    AudioKit::Channel Play(AudioKit::Sound* sound, SetUp setUp)
    {
        AudioKit::Channel channel;
        EXPECT_EQ(m_System->PlaySound(-1, sound, true, &channel), AudioKit::kOk);
        setUp(channel);
        EXPECT_EQ(channel.SetPaused(false), AudioKit::kOk);
        return channel;
    }
    AudioKit::Channel Play(AudioKit::Sound* sound)
    {
        return Play(sound, [](AudioKit::Channel&) {});
    }
    /// Mixes frames; what the WAV writer also wrote.
    std::vector<float> Render(uint32_t frames);
    /// Closes the system (the file is complete) and measures it.
    AudioMeasurement Measure(const std::vector<std::string>& options = {});
    std::string Wav() const { return m_Scratch.Join("render.wav"); }

    ScratchFolder m_Scratch;
    AudioKit::System* m_System = nullptr;
};

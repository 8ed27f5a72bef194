/*
 * Makes sine test sounds, renders them through an audio system and turns the resulting WAV file
 * into numbers with a Python script run as a child process. SetUp only creates the system, so a
 * test calls Start before it renders. Measure closes the system before it reads the file, so it
 * comes after the last Render. TearDown releases the system either way.
 */
#include "Tests/Kits/Audio/AudioKitTestSupport.h"

#include <sstream>

#include "Tests/Support/ChildProcess.h"

AudioMeasurement MeasureWav(const std::string& path, const std::vector<std::string>& options,
                            const std::string& scratchFolder)
{
    std::vector<std::string> arguments = {VORNA_AUDIO_MEASURE_SCRIPT, path};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const ChildRun run = RunChild(VORNA_NUMPY_PYTHON, arguments, scratchFolder);
    AudioMeasurement result;
    // On failure the numbers keep their defaults and only error is filled, which Measure then
    // reports as a test failure.
    if (run.exitCode != 0)
    {
        result.error = "measure_audio.py failed: " + run.err;
        return result;
    }
    std::istringstream lines(run.out);
    std::string line;
    // Text that holds no number, the empty string included, makes std::stod throw
    // std::invalid_argument.
    auto number = [](const std::string& text) {
        return text == "-inf" ? -INFINITY : std::stod(text);
    };
    while (std::getline(lines, line))
    {
        std::istringstream words(line);
        std::string name, a, b;
        // A line is a name and one or two values; with one value b stays empty. "rms_db -3.01
        // -inf" fills rmsDb with -3.01 and minus infinity. Names not listed below are skipped, and
        // a missing line leaves its field at the default.
        words >> name >> a >> b;
        if (name == "frames")
            result.frames = std::stoi(a);
        else if (name == "first_nonzero")
            result.firstNonzero = std::stoi(a);
        else if (name == "last_nonzero")
            result.lastNonzero = std::stoi(a);
        else if (name == "rms_db")
            result.rmsDb[0] = number(a), result.rmsDb[1] = number(b);
        else if (name == "peak_hz")
            result.peakHz[0] = number(a), result.peakHz[1] = number(b);
        else if (name == "residual_db")
            result.residualDb = number(a);
    }
    return result;
}

std::vector<float> SineSamples(double hz, uint32_t frames, int channels, double amplitude)
{
    std::vector<float> samples(size_t(frames) * size_t(channels));
    // In stereo, frame 1 of channel 1 lands at index 1 × 2 + 1 = 3.
    for (uint32_t n = 0; n < frames; ++n)
        for (int c = 0; c < channels; ++c)
            samples[size_t(n) * size_t(channels) + size_t(c)] =
                float(amplitude * std::sin(2.0 * M_PI * hz * double(n) / kRate));
    return samples;
}

void AudioKitRenderTest::SetUp()
{
    ASSERT_EQ(AudioKit::CreateSystem(&m_System), AudioKit::kOk);
}

void AudioKitRenderTest::TearDown()
{
    // GoogleTest calls TearDown even when an assertion in SetUp failed, and then there may be no
    // system.
    if (m_System)
        m_System->Release();
    m_System = nullptr;
}

void AudioKitRenderTest::Start(AudioKit::OutputType output)
{
    // Output and path are settled before Init starts the system. A failed ASSERT leaves only this
    // function, not the test that called it.
    ASSERT_EQ(m_System->SetOutput(output), AudioKit::kOk);
    if (output == AudioKit::OutputType::WavWriter)
        ASSERT_EQ(m_System->SetWavOutputPath(Wav().c_str()), AudioKit::kOk);
    ASSERT_EQ(m_System->Init(100, 0, nullptr), AudioKit::kOk);
}

AudioKit::Sound* AudioKitRenderTest::MakeSound(const std::vector<float>& samples, int channels, uint32_t mode)
{
    AudioKit::CreateSoundInfo info;
    // samples already counts every channel: 1000 stereo frames are 2000 floats, so 8000 bytes.
    info.length = uint32_t(samples.size() * sizeof(float));
    info.channels = channels;
    info.defaultFrequency = kRate;
    info.format = AudioKit::kSoundFormatPcmFloat;
    AudioKit::Sound* sound = nullptr;
    // EXPECT rather than ASSERT, which cannot be used in a function that returns a value.
    EXPECT_EQ(m_System->CreateSound(reinterpret_cast<const char*>(samples.data()),
                                    AudioKit::kModeOpenMemory | AudioKit::kModeOpenRaw | AudioKit::kModeLoopOff | mode,
                                    &info, &sound),
              AudioKit::kOk);
    return sound;
}

AudioKit::Sound* AudioKitRenderTest::MakeSine(double hz, uint32_t frames, int channels, uint32_t mode)
{
    return MakeSound(SineSamples(hz, frames, channels), channels, mode);
}

std::vector<float> AudioKitRenderTest::Render(uint32_t frames)
{
    // Two floats a frame: the mix is taken as stereo whatever the sounds' channel count.
    std::vector<float> out(size_t(frames) * 2);
    EXPECT_EQ(m_System->Render(out.data(), frames), AudioKit::kOk);
    return out;
}

AudioMeasurement AudioKitRenderTest::Measure(const std::vector<std::string>& options)
{
    EXPECT_EQ(m_System->Close(), AudioKit::kOk);
    AudioMeasurement measured = MeasureWav(Wav(), options, m_Scratch.Path());
    EXPECT_EQ(measured.error, "");
    return measured;
}

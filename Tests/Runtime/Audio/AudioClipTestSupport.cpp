/*
 * Builds WAV files in memory, reads fixture files, and gives the clip tests a fixture that starts
 * the audio manager and tracks the clips a test makes. A clip is created and registered by
 * NewClip, or also filled and loaded by ClipFromBytes, and is remembered in m_Clips until
 * DestroyClip removes it. TearDown destroys the remaining clips before the base fixture takes the
 * manager down.
 */
#include "Tests/Runtime/Audio/AudioClipTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

#include "Kits/Audio/AudioKit.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Tests/Runtime/Serialize/WWW/FakeWWW.h"

namespace
{
// Appends the low bytes of value, lowest first. A negative sample cast to unsigned keeps its two's
// complement form: -2 in two bytes becomes FE FF.
void Put(std::vector<uint8_t>& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(uint8_t(value >> (8 * i)));
}
}  // namespace

std::vector<uint8_t> MakeWav(int bits, bool isFloat, int channels, const std::vector<int64_t>& samples, int rate)
{
    const int width = bits / 8;
    std::vector<uint8_t> out;
    out.insert(out.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own 8-byte chunk header: 44 - 8 = 36 plus the data. Four 16-bit
    // samples give 44 here and a file of 52 bytes.
    Put(out, 36 + samples.size() * width, 4);
    out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put(out, 16, 4);
    Put(out, isFloat ? 3 : 1, 2);
    Put(out, uint64_t(channels), 2);
    Put(out, uint64_t(rate), 4);
    Put(out, uint64_t(rate * channels * width), 4);
    Put(out, uint64_t(channels * width), 2);
    Put(out, uint64_t(bits), 2);
    out.insert(out.end(), {'d', 'a', 't', 'a'});
    Put(out, samples.size() * width, 4);
    for (int64_t sample : samples)
        Put(out, uint64_t(sample), width);
    return out;
}

std::vector<uint8_t> MakeWav16(int channels, const std::vector<float>& samples, int rate)
{
    std::vector<int64_t> values;
    // The scale is 32767, so 1.0 and -1.0 become 32767 and -32767, and -32768 is never produced.
    for (float s : samples)
        values.push_back(int64_t(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767.0f)));
    return MakeWav(16, false, channels, values, rate);
}

std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<float> ReadFloatFile(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadFileBytes(path);
    std::vector<float> values(bytes.size() / 4);
    memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

std::string AudioFixture(const std::string& name)
{
    return std::string(VORNA_AUDIO_FIXTURES_DIR) + "/" + name;
}

std::vector<ClassBinding> AudioClipTest::ExtraBindings() const
{
    return {GetAudioManagerClassBinding(), GetAudioClipClassBinding()};
}

void AudioClipTest::SetUp()
{
    AudioManagerTest::SetUp();
    MakeManager();
    ASSERT_TRUE(m_Manager->StartAudioSystem());
    // Drops the calls made by the start-up, so a test's trace begins with its own.
    AudioTrace().clear();
}

void AudioClipTest::TearDown()
{
    // Before the manager: a clip's sounds belong to its system.
    while (!m_Clips.empty())
        DestroyClip(m_Clips.back());
    AudioManagerTest::TearDown();
}

AudioClip* AudioClipTest::NewClip()
{
    AudioClip* clip = NewObject<AudioClip>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*clip);
    clip->SetName("clip");
    m_Clips.push_back(clip);
    return clip;
}

void AudioClipTest::DestroyClip(AudioClip* clip)
{
    // Forgotten before it is destroyed, so a clip that a test destroys early is not destroyed
    // again in TearDown.
    m_Clips.erase(std::remove(m_Clips.begin(), m_Clips.end(), clip), m_Clips.end());
    DestroySingleObject(clip);
}

AudioClip* AudioClipTest::ClipFromBytes(const std::vector<uint8_t>& bytes, int32_t stream, int32_t type, bool is3D)
{
    AudioClip* clip = NewClip();
    // The fields are set before LoadSound because the creation mode depends on them. The load's
    // result is not returned: callers that care check GetSound or the clip's state.
    clip->m_3D = is3D;
    clip->m_Stream = stream;
    clip->m_Type = type;
    clip->m_AudioData.assign(bytes.begin(), bytes.end());
    clip->LoadSound();
    return clip;
}

std::vector<float> AudioClipTest::Render(uint32_t frames)
{
    std::vector<float> out(size_t(frames) * 2);
    EXPECT_EQ(m_Manager->GetSystem()->Render(out.data(), frames), AudioKit::kOk);
    return out;
}

// The fake request's count of destructions (the serialization tests define
// it in their own binary).
std::atomic<int> FakeWWW::s_Destroyed{0};

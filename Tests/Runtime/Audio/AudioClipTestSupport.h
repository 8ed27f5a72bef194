#pragma once
// Audio clips over a started manager on the kit's offline output (with its
// call probe): clips made and destroyed by the test, small WAV files built
// in memory, and renders of what the clips play.
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Audio/AudioClip.h"
#include "Tests/Support/ScratchFolder.h"
#include "Tests/Runtime/Audio/AudioTestSupport.h"

/// A WAV file of the given integer or float samples (one per channel and
/// frame, already in the file's encoding: 8-bit unsigned, the rest signed).
std::vector<uint8_t> MakeWav(int bits, bool isFloat, int channels, const std::vector<int64_t>& samples,
                             int rate = 44100);
/// The same with float samples scaled to 16 bits.
std::vector<uint8_t> MakeWav16(int channels, const std::vector<float>& samples, int rate = 44100);
std::vector<uint8_t> ReadFileBytes(const std::string& path);
std::vector<float> ReadFloatFile(const std::string& path);
std::string AudioFixture(const std::string& name);

class AudioClipTest : public AudioManagerTest
{
protected:
    std::vector<ClassBinding> ExtraBindings() const override;
    void SetUp() override;
    void TearDown() override;

    AudioClip* NewClip();
    void DestroyClip(AudioClip* clip);
    /// A clip loaded from the bytes with load mode stream and type.
    AudioClip* ClipFromBytes(const std::vector<uint8_t>& bytes, int32_t stream = 0, int32_t type = 0,
                             bool is3D = false);
    /// Mixes frames of the system's output (stereo, interleaved).
    std::vector<float> Render(uint32_t frames);

    std::vector<AudioClip*> m_Clips;
    ScratchFolder m_Scratch;
};

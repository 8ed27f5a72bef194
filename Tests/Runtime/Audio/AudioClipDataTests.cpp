// Reading and writing a clip's samples as floats.
#include <gtest/gtest.h>

#include <cstring>

#include "Kits/Audio/AudioKit.h"
#include "Runtime/Audio/AudioClip.h"
#include "Tests/Runtime/Audio/AudioClipTestSupport.h"
#include "Tests/Support/LogCapture.h"

using namespace AudioKit;

namespace
{
/// The raw bytes of the clip's sound, through the kit's lock.
std::vector<uint8_t> SoundBytes(AudioClip& clip)
{
    // The lock starts at byte 0 and spans the sound's whole length, so the range never runs past
    // the end. That is why only the first region is copied into the result, while both regions
    // still go back to Unlock.
    uint32_t bytes = 0;
    clip.GetSound()->GetLength(&bytes, TimeUnit::PcmBytes);
    void *r1 = nullptr, *r2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    EXPECT_EQ(clip.GetSound()->Lock(0, bytes, &r1, &r2, &l1, &l2), kOk);
    std::vector<uint8_t> out(static_cast<uint8_t*>(r1), static_cast<uint8_t*>(r1) + l1);
    // The bytes were copied into out beforehand, because the locked pointers may be used only
    // until this call.
    clip.GetSound()->Unlock(r1, r2, l1, l2);
    return out;
}

// Decodes one little-endian sample as a signed number. The index counts samples, not frames, so in
// a stereo sound channel c of frame f is at f * 2 + c.
int64_t SampleAt(const std::vector<uint8_t>& bytes, int width, size_t index)
{
    uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= uint64_t(bytes[index * width + i]) << (8 * i);
    const int bits = width * 8;
    // Sign-extends by subtracting 2^bits when the top bit is set: the 24-bit value 0xE00000
    // becomes 0xE00000 - 0x1000000 = -0x200000. The bits < 64 test keeps the shift within the
    // range the language defines.
    if (bits < 64 && (v >> (bits - 1)) & 1)
        return int64_t(v) - (int64_t(1) << bits);
    return int64_t(v);
}

// Each row puts its stored value in frame 0 of a four-frame mono clip, reads that frame, then
// writes frame 2, so the write cannot disturb what was read.
TEST_F(AudioClipTest, SamplesConvertToAndFromFloatsByFormat)
{
    // Reading divides by 2^(bits - 1), so 32767 / 32768 gives 0.99997. Writing multiplies by the
    // same number, cuts the fraction toward zero and clamps: -0.99999 * 32768 = -32767.67 is
    // stored as -32767, and 1.0 stops at 32767. In the 8-bit rows the file is centred on 128, so
    // 192 reads as (192 - 128) / 128 = 0.5. NaN compares false with both limits, hence its own
    // row.
    struct Case
    {
        const char* name;
        int bits;
        bool isFloat;
        int64_t stored;   // in the file (8-bit: unsigned)
        float read;       // what GetData gives
        float written;    // what SetData is given
        int64_t result;   // what the sound then holds (signed)
    } const kCases[] = {
        {"16-bit minimum", 16, false, -32768, -1.0f, -1.0f, -32768},
        {"16-bit maximum", 16, false, 32767, 0.999969482421875f, 0.5f, 16384},
        {"16-bit 1.0 saturates", 16, false, 0, 0.0f, 1.0f, 32767},
        {"16-bit beyond -1 saturates", 16, false, 1, 1.0f / 32768.0f, -3.0f, -32768},
        {"16-bit toward zero", 16, false, -1, -1.0f / 32768.0f, -0.99999f, -32767},
        {"8-bit", 8, false, 0, -1.0f, 1.0f, 127},
        {"8-bit centre", 8, false, 128, 0.0f, -1.0f, -128},
        {"8-bit half", 8, false, 192, 0.5f, 0.25f, 32},
        {"24-bit sign-extended", 24, false, 0xFFFFFF, -1.0f / 8388608.0f, 0.5f, 0x400000},
        {"24-bit minimum", 24, false, 0x800000, -1.0f, 1.0f, 0x7FFFFF},
        {"24-bit negative write", 24, false, 0x7FFFFF, 8388607.0f / 8388608.0f, -0.25f, -0x200000},
        {"32-bit 1.0 saturates", 32, false, 1 << 30, 0.5f, 1.0f, 2147483647},
        {"32-bit minimum", 32, false, -2147483648ll, -1.0f, -1.0f, -2147483648ll},
        {"NaN writes 0", 16, false, 5, 5.0f / 32768.0f, NAN, 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        AudioClip* clip = ClipFromBytes(MakeWav(c.bits, c.isFloat, 1, {c.stored, 0, 0, 0}));
        ASSERT_EQ(clip->GetSampleCount(), 4u);
        // No row expects 99, so a GetData that wrote nothing would fail the comparison.
        float value = 99.0f;
        clip->GetData(&value, 1, 0);
        EXPECT_EQ(value, c.read);
        clip->SetData(&c.written, 1, 2);
        EXPECT_EQ(SampleAt(SoundBytes(*clip), c.bits / 8, 2), c.result);
        DestroyClip(clip);
    }
    // Float samples are copied both ways.
    const float original = 0.123456789f;
    // MakeWav takes integers, so the float travels as its bit pattern. Passing the float itself
    // would convert it to the integer 0.
    uint32_t bitsOfOriginal = 0;
    memcpy(&bitsOfOriginal, &original, 4);
    AudioClip* floats = ClipFromBytes(MakeWav(32, true, 1, {bitsOfOriginal, 0}));
    float out = 0.0f;
    floats->GetData(&out, 1, 0);
    EXPECT_EQ(out, original);
    const float written = -7.5f;  // not clamped
    floats->SetData(&written, 1, 1);
    floats->GetData(&out, 1, 1);
    EXPECT_EQ(out, -7.5f);
}

TEST_F(AudioClipTest, ARangePastTheEndContinuesAtTheStartInOrder)
{
    // Frame f holds f * 1000 on the left and -f * 1000 on the right, so a value shows both its
    // frame and its channel.
    std::vector<int64_t> frames;
    for (int f = 0; f < 8; ++f)
        frames.insert(frames.end(), {f * 1000, -f * 1000});
    AudioClip* clip = ClipFromBytes(MakeWav(16, false, 2, frames));
    std::vector<float> got(8, 99.0f);
    clip->GetData(got.data(), 4, 6);  // frames 6, 7, 0, 1
    const std::vector<float> expected = {6000 / 32768.0f, -6000 / 32768.0f, 7000 / 32768.0f, -7000 / 32768.0f,
                                         0.0f,            0.0f,             1000 / 32768.0f, -1000 / 32768.0f};
    EXPECT_EQ(got, expected);

    // Three stereo frames written at frame 7 of 8: the first pair lands in samples 14 and 15, the
    // other two wrap to samples 0 to 3. Sample 4, the left of frame 2, must still be 2000.
    const std::vector<float> values = {0.5f, -0.5f, 0.25f, -0.25f, 0.125f, -0.125f};
    clip->SetData(values.data(), 3, 7);  // frames 7, 0, 1
    const std::vector<uint8_t> bytes = SoundBytes(*clip);
    EXPECT_EQ(SampleAt(bytes, 2, 14), 16384);
    EXPECT_EQ(SampleAt(bytes, 2, 15), -16384);
    EXPECT_EQ(SampleAt(bytes, 2, 0), 8192);
    EXPECT_EQ(SampleAt(bytes, 2, 1), -8192);
    EXPECT_EQ(SampleAt(bytes, 2, 2), 4096);
    EXPECT_EQ(SampleAt(bytes, 2, 3), -4096);
    EXPECT_EQ(SampleAt(bytes, 2, 4), 2000) << "untouched";
}

// The two warnings count different things: SetData reports the surplus, 10 - 8 = 2, while GetData
// reports how many were copied, 8.
TEST_F(AudioClipTest, TooMuchDataIsCutToTheClipWithAWarning)
{
    AudioClip* clip = ClipFromBytes(MakeWav(16, false, 1, std::vector<int64_t>(8, 100)));
    clip->SetName("beep");
    LogCapture log;
    std::vector<float> ten(10, 0.5f);
    clip->SetData(ten.data(), 10, 0);
    EXPECT_EQ(log.Count("Data too long to fit the audioclip: beep. 2 sample(s) discarded"), 1);
    const std::vector<uint8_t> bytes = SoundBytes(*clip);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(SampleAt(bytes, 2, i), 16384);

    std::vector<float> out(10, 9.0f);
    clip->GetData(out.data(), 10, 0);
    EXPECT_EQ(log.Count("Data longer than the AudioClip: beep. 8 sample(s) copied"), 1);
    EXPECT_EQ(out[7], 0.5f);
    EXPECT_EQ(out[8], 9.0f) << "nothing past the clip's 8 frames";
}

// Valid offsets for eight frames are 0 to 7. An offset outside them is refused, not wrapped,
// unlike a length that runs past the end.
TEST_F(AudioClipTest, OffsetsOutsideTheClipLockNothing)
{
    AudioClip* clip = ClipFromBytes(MakeWav(16, false, 1, {1, 2, 3, 4, 5, 6, 7, 8}));
    for (int32_t offset : {-1, 8, 9, INT32_MIN, INT32_MAX})
    {
        SCOPED_TRACE(offset);
        // A new capture for each offset, so the count of 2 below is one message from GetData and
        // one from SetData.
        LogCapture log;
        float value = 42.0f;
        clip->GetData(&value, 1, offset);
        EXPECT_EQ(value, 42.0f);
        clip->SetData(&value, 1, offset);
        // The second "clip" in the message is the name NewClip gives.
        EXPECT_EQ(log.Count("is outside the audio clip clip, which has 8 sample frame(s)"), 2);
    }
    const std::vector<uint8_t> bytes = SoundBytes(*clip);
    for (size_t i = 0; i < 8; ++i)
        EXPECT_EQ(SampleAt(bytes, 2, i), int64_t(i + 1));
}

TEST_F(AudioClipTest, StreamsAndUnknownFormatsAreRefusedWithTheirMessages)
{
    std::vector<int64_t> samples(400, 7);
    AudioClip* stream = NewClip();
    stream->m_Type = 16;
    stream->m_Format = 2;
    stream->m_Channels = 1;
    stream->m_Frequency = 8000;
    stream->m_Stream = AudioClip::kCompressedInMemory;
    for (int i = 0; i < 800; ++i)
        stream->m_AudioData.PushBack(uint8_t(i));
    ASSERT_TRUE(stream->LoadSound());
    ASSERT_TRUE(stream->IsStreamed());
    LogCapture log;
    float value = 3.0f;
    stream->GetData(&value, 1, 0);
    stream->SetData(&value, 1, 0);
    EXPECT_EQ(log.Count("Cannot get data from streamed sample"), 1);
    EXPECT_EQ(log.Count("Cannot set data on streamed sample"), 1);
    EXPECT_EQ(value, 3.0f);

    // A format the conversions have no row for: once per locked region.
    AudioClip* odd = NewClip();
    // The load fills m_Format only when it is 0, so this 9 survives although the sound itself is
    // 16-bit.
    odd->m_Format = 9;
    const std::vector<uint8_t> wav = MakeWav(16, false, 1, std::vector<int64_t>(8, 5));
    odd->m_AudioData.assign(wav.begin(), wav.end());
    ASSERT_TRUE(odd->LoadSound());
    EXPECT_EQ(odd->m_Format, 9);
    log.Clear();
    std::vector<float> out(4, 1.0f);
    odd->GetData(out.data(), 4, 2);
    EXPECT_EQ(log.Count("Conversion from this format NOT supported"), 1);
    // Frames 6 and 7 form one region, 0 and 1 the other. Each logs the message, which takes the
    // count from 1 to 3.
    odd->GetData(out.data(), 4, 6);  // two regions
    EXPECT_EQ(log.Count("Conversion from this format NOT supported"), 3);
    EXPECT_EQ(out, std::vector<float>(4, 1.0f));
    odd->SetData(out.data(), 4, 0);
    const std::vector<uint8_t> bytes = SoundBytes(*odd);
    EXPECT_EQ(SampleAt(bytes, 2, 0), 5) << "nothing written";
}
}  // namespace

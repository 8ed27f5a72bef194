// The kit's decoders against independent decodes of the same files: sox for
// WAV and AIFF, the mpg123 program and ffmpeg for MPEG audio (the fixtures
// and their decodes are made at build time by make_audio_fixtures.py).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Kits/Audio/AudioKit.h"
#include "Tests/Kits/Audio/AudioKitTestSupport.h"

using namespace AudioKit;

namespace
{
// The whole file as raw bytes. A path that can't be opened gives an empty vector and no error, so
// a missing fixture shows up later, as a failed creation or an empty reference.
std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A reference decode: headerless 32-bit floats in the machine's own byte order. The division drops
// one to three stray bytes at the end, so the copy stays inside both buffers.
std::vector<float> ReadFloats(const std::string& path)
{
    const std::vector<uint8_t> bytes = ReadFile(path);
    std::vector<float> values(bytes.size() / 4);
    memcpy(values.data(), bytes.data(), values.size() * 4);
    return values;
}

std::string Fixture(const std::string& name)
{
    return std::string(VORNA_AUDIO_FIXTURES_DIR) + "/" + name;
}

struct FixtureRow
{
    std::string name;
    int rate = 0;
    int channels = 0;
};

// The rows of list.txt whose name starts with prefix. Reading stops at the first row that doesn't
// parse, and a missing list gives no rows, which is why the callers assert the number of rows they
// expect.
std::vector<FixtureRow> Fixtures(const std::string& prefix)
{
    std::vector<FixtureRow> rows;
    std::ifstream list(Fixture("list.txt"));
    FixtureRow row;
    while (list >> row.name >> row.rate >> row.channels)
        if (row.name.rfind(prefix, 0) == 0)
            rows.push_back(row);
    return rows;
}

/// The test's own reading of the kit's sample formats (little-endian, signed).
std::vector<float> SamplesAsFloat(SoundFormat format, const uint8_t* data, size_t bytes)
{
    std::vector<float> out;
    switch (format)
    {
        // Eight-bit samples are signed here: the byte 0x80 reads as -128 and gives -1.0, while
        // 0x7F gives 127/128.
        case kSoundFormatPcm8:
            for (size_t i = 0; i < bytes; ++i)
                out.push_back(float(int8_t(data[i])) / 128.0f);
            break;
        case kSoundFormatPcm16:
            // The i + 1 bound leaves out an odd last byte. The bytes 00 80 join to 0x8000, which
            // the cast to int16_t turns into -32768, so the result is -1.0.
            for (size_t i = 0; i + 1 < bytes; i += 2)
                out.push_back(float(int16_t(data[i] | data[i + 1] << 8)) / 32768.0f);
            break;
        case kSoundFormatPcm24:
            for (size_t i = 0; i + 2 < bytes; i += 3)
            {
                int32_t v = data[i] | data[i + 1] << 8 | data[i + 2] << 16;
                // The three bytes join to a value from 0 to 0xFFFFFF, so bit 23 has to be turned
                // into a sign by hand: 0xFFFFFF becomes 16777215 - 16777216 = -1.
                if (v & 0x800000)
                    v -= 0x1000000;
                out.push_back(float(v) / 8388608.0f);
            }
            break;
        case kSoundFormatPcm32:
            for (size_t i = 0; i + 3 < bytes; i += 4)
            {
                int32_t v;
                memcpy(&v, data + i, 4);
                // sox keeps 24 bits of a 32-bit sample when it makes a float:
                // it rounds to a multiple of 128 first. So does this reading.
                const int64_t rounded = v > INT32_MAX - 64 ? int64_t(1) << 31 : (int64_t(v) + 64) & ~int64_t(127);
                // A multiple of 128 no larger than 2^31 needs at most 24 significant bits, so the
                // conversion to float loses nothing more. For example 100 becomes 164 & ~127 =
                // 128, 63 becomes 0, and the topmost values become 2^31, which is exactly 1.0.
                out.push_back(float(double(rounded) / 2147483648.0));
            }
            break;
        case kSoundFormatPcmFloat:
            out.resize(bytes / 4);
            memcpy(out.data(), data, out.size() * 4);
            break;
        // An unknown format leaves the result empty, so a comparison with a non-empty reference
        // fails.
        default: break;
    }
    return out;
}

class AudioKitDecoderTest : public AudioKitRenderTest
{
protected:
    void SetUp() override
    {
        AudioKitRenderTest::SetUp();
        Start(OutputType::Offline);
    }

    // Creates a sound from bytes in memory. The pointer travels in the name parameter, and since
    // binary data has no terminator, info.length must carry its size. A type of 0 asks for
    // detection; it is an int so that a test can also pass numbers for which the kit has no
    // decoder.
    Result CreateFromMemory(const std::vector<uint8_t>& bytes, uint32_t mode, int type, Sound** outSound)
    {
        CreateSoundInfo info;
        info.length = uint32_t(bytes.size());
        info.suggestedSoundType = SoundType(type);
        return m_System->CreateSound(reinterpret_cast<const char*>(bytes.data()), kModeOpenMemory | mode, &info,
                                     outSound);
    }

    /// Every sample of a sample sound, read through a lock.
    std::vector<float> LockedSamples(Sound* sound)
    {
        // The length is asked for in bytes because Lock takes its range in bytes, whatever the
        // sample format.
        uint32_t bytes = 0;
        EXPECT_EQ(sound->GetLength(&bytes, TimeUnit::PcmBytes), kOk);
        SoundFormat format = kSoundFormatNone;
        EXPECT_EQ(sound->GetFormat(nullptr, &format, nullptr, nullptr), kOk);
        void *r1 = nullptr, *r2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        EXPECT_EQ(sound->Lock(0, bytes, &r1, &r2, &l1, &l2), kOk);
        std::vector<float> values = SamplesAsFloat(format, static_cast<uint8_t*>(r1), l1);
        // A range that starts at 0 and is no longer than the sound doesn't wrap, so the second
        // part must be empty and r1 holds everything. The values are copied out before Unlock,
        // after which r1 must not be read.
        EXPECT_EQ(l2, 0u);
        sound->Unlock(r1, r2, l1, l2);
        return values;
    }

    /// Plays the sound and renders frames; stereo output, both channels.
    std::vector<float> PlayAndRender(Sound* sound, uint32_t frames)
    {
        Play(sound);
        return Render(frames);
    }
};

/// The render of a sound at the output rate, pan centred, as its channels:
/// a stereo sound comes out as it is, a mono one at cos(π/4) in each ear.
std::vector<float> Unmix(const std::vector<float>& render, int channels, size_t frames)
{
    std::vector<float> out;
    // A centred mono sound reaches each ear multiplied by about 0.7071, so 0.5 is rendered as
    // 0.35355 and dividing restores it up to rounding. The left ear is enough, as both carry the
    // same signal. The render must hold at least frames * 2 values.
    const float monoGain = std::cos(float(M_PI) / 4.0f);
    for (size_t f = 0; f < frames; ++f)
    {
        if (channels == 2)
        {
            out.push_back(render[f * 2]);
            out.push_back(render[f * 2 + 1]);
        }
        else
            out.push_back(render[f * 2] / monoGain);
    }
    return out;
}

// Each file is checked by two routes: decoded at creation and read through a lock, where the
// floats must equal sox's bit for bit in value, then streamed and rendered, where the mixer's
// arithmetic is part of the result.
TEST_F(AudioKitDecoderTest, EveryWavAndAiffVariantDecodesToSoxsFloatDecode)
{
    std::vector<FixtureRow> rows = Fixtures("wav");
    for (const FixtureRow& row : Fixtures("aif"))
        rows.push_back(row);
    // Without this count an unreadable or shortened list would let the loop below pass while
    // testing little or nothing.
    ASSERT_EQ(rows.size(), 30u);
    for (const FixtureRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        const std::vector<uint8_t> file = ReadFile(Fixture(row.name));
        const std::vector<float> expected = ReadFloats(Fixture(row.name + ".sox.f32"));
        ASSERT_FALSE(expected.empty());
        const size_t frames = expected.size() / size_t(row.channels);

        // A sample decoded at creation, type detected.
        Sound* sample = nullptr;
        ASSERT_EQ(CreateFromMemory(file, 0, 0, &sample), kOk);
        int channels = 0;
        float frequency = 0.0f;
        uint32_t length = 0;
        sample->GetFormat(nullptr, nullptr, &channels, nullptr);
        sample->GetDefaults(&frequency, nullptr, nullptr, nullptr);
        sample->GetLength(&length, TimeUnit::Pcm);
        EXPECT_EQ(channels, row.channels);
        EXPECT_EQ(frequency, float(row.rate));
        EXPECT_EQ(length, frames);
        EXPECT_EQ(LockedSamples(sample), expected);
        sample->Release();

        // The same bytes as a stream from memory, played.
        Sound* stream = nullptr;
        ASSERT_EQ(CreateFromMemory(file, kModeCreateStream, 0, &stream), kOk);
        uint32_t mode = 0;
        stream->GetMode(&mode);
        EXPECT_TRUE(mode & kModeCreateStream);
        const std::vector<float> played = Unmix(PlayAndRender(stream, uint32_t(frames)), row.channels, frames);
        // Stops here when the reference doesn't divide into whole frames or the channel count is
        // neither 1 nor 2; the loop below indexes both vectors by the same i.
        ASSERT_EQ(played.size(), expected.size());
        // The mix reads 32-bit samples at full precision, sox at 24 bits:
        // 64 of 2^31, and the rounding of the float near full scale.
        const bool full32 = row.name.find("_i32_") != std::string::npos;
        // Stereo files of up to 24 bits must come through the mix exactly, with a tolerance of 0.
        // Mono gets 1e-6 for the multiplication and division by cos(π/4). For 32-bit files, sox's
        // rounding accounts for up to 64 / 2^31, about 3e-8, and the float's own rounding for
        // about as much again.
        const float tolerance = (row.channels == 2 ? 0.0f : 1e-6f) + (full32 ? 1.25e-7f : 0.0f);
        for (size_t i = 0; i < played.size(); ++i)
            ASSERT_NEAR(played[i], expected[i], tolerance) << "sample " << i;
        stream->Release();
    }
}

/// The lag of b against a that correlates best, within ±maxLag.
int BestLag(const std::vector<float>& a, const std::vector<float>& b, int channels, int maxLag)
{
    double best = -INFINITY;
    int bestLag = 0;
    // Lengths are counted in frames of the shorter input, and only the first channel of each frame
    // is correlated.
    const int frames = int(std::min(a.size(), b.size()) / size_t(channels));
    for (int lag = -maxLag; lag <= maxLag; ++lag)
    {
        double sum = 0.0;
        // Frame f of a is set against frame f + lag of b, so a positive lag means that b starts
        // later: two extra frames at the front of b give 2. With a lag of -3 the loop starts at f
        // = 3, which keeps the index into b from going below 0.
        for (int f = std::max(0, -lag); f < frames && f + lag < frames; ++f)
            sum += double(a[size_t(f) * channels]) * double(b[size_t(f + lag) * channels]);
        // The strict comparison keeps the earliest of equal sums, so for silent input, where every
        // sum is 0, the result is -maxLag.
        if (sum > best)
        {
            best = sum;
            bestLag = lag;
        }
    }
    return bestLag;
}

// Two references share the work: mpg123's decode sets the exact length, ffmpeg's the sample
// values. All three creation modes have to meet both.
TEST_F(AudioKitDecoderTest, MpegAudioHasMpg123sGaplessLengthAndFfmpegsSamples)
{
    const std::vector<FixtureRow> rows = Fixtures("mp3_");
    ASSERT_EQ(rows.size(), 4u);
    for (const FixtureRow& row : rows)
    {
        for (uint32_t mode : {0u, uint32_t(kModeCreateCompressedSample), uint32_t(kModeCreateStream)})
        {
            SCOPED_TRACE(row.name + " mode " + std::to_string(mode));
            const std::vector<uint8_t> file = ReadFile(Fixture(row.name));
            const std::vector<float> gapless = ReadFloats(Fixture(row.name + ".mpg123.f32"));
            const std::vector<float> reference = ReadFloats(Fixture(row.name + ".ffmpeg.f32"));
            Sound* sound = nullptr;
            ASSERT_EQ(CreateFromMemory(file, mode, 0, &sound), kOk);
            uint32_t length = 0;
            SoundType type = kSoundTypeUnknown;
            sound->GetLength(&length, TimeUnit::Pcm);
            sound->GetFormat(&type, nullptr, nullptr, nullptr);
            EXPECT_EQ(type, kSoundTypeMpeg);
            EXPECT_EQ(length, gapless.size() / size_t(row.channels));

            std::vector<float> decoded;
            // Only the plain sample is read through a lock here; the compressed sample and the
            // stream are judged by what they render.
            if (mode == 0)
                decoded = LockedSamples(sound);
            else
                decoded = Unmix(PlayAndRender(sound, length), row.channels, length);
            ASSERT_EQ(decoded.size(), size_t(length) * size_t(row.channels));
            // The reference may begin at another frame than the kit's decode, so the two are
            // aligned first, within 2400 frames either way.
            const int lag = BestLag(decoded, reference, row.channels, 2400);
            size_t compared = 0;
            float worst = 0.0f;
            const int frames = int(length);
            // Starts where f + lag is 0 or more and ends with whichever input runs out first, so a
            // reference of another length is not read past its end.
            for (int f = std::max(0, -lag); f < frames && size_t(f + lag) * row.channels < reference.size(); ++f)
                for (int c = 0; c < row.channels; ++c, ++compared)
                    worst = std::max(worst, std::fabs(decoded[size_t(f) * row.channels + c] -
                                                      reference[size_t(f + lag) * row.channels + c]));
            // A lag that leaves little overlap could make worst look small, or leave it at 0 with
            // nothing compared. For 1000 stereo frames more than 1800 of the 2000 values must have
            // been compared.
            EXPECT_GT(compared, size_t(frames) * row.channels * 9 / 10);
            EXPECT_LE(worst, 1e-3f) << "lag " << lag;
            sound->Release();
        }
    }
}

// A type of 0 has the kit detect the family from the bytes; any other type binds it, so a mismatch
// is refused even where detection would have succeeded.
TEST_F(AudioKitDecoderTest, TheTypeGivenDecidesAndDetectionKnowsTheThreeFamilies)
{
    const std::vector<uint8_t> wav = ReadFile(Fixture("wav_i16_stereo.wav"));
    const std::vector<uint8_t> aiff = ReadFile(Fixture("aiff_i16_stereo.aiff"));
    const std::vector<uint8_t> mp3 = ReadFile(Fixture("mp3_cbr_stereo.mp3"));
    const std::vector<uint8_t> bare = ReadFile(Fixture("mp3_bare_stereo.mp3"));
    struct Case
    {
        const char* name;
        // A reference, not a copy: the four vectors above must outlive the table.
        const std::vector<uint8_t>& bytes;
        int type;
        Result expected;
        // Read only for the rows that succeed; the refused rows leave it 0.
        int typeFound;
    } const kCases[] = {
        {"wav detected", wav, 0, kOk, kSoundTypeWav},
        {"aiff detected", aiff, 0, kOk, kSoundTypeAiff},
        {"mp3 with its tag detected", mp3, 0, kOk, kSoundTypeMpeg},
        {"bare mp3 detected by its sync", bare, 0, kOk, kSoundTypeMpeg},
        {"wav given as wav", wav, kSoundTypeWav, kOk, kSoundTypeWav},
        {"mp3 given as wav", bare, kSoundTypeWav, kErrFormat, 0},
        {"wav given as mpeg", wav, kSoundTypeMpeg, kErrFormat, 0},
        {"aiff given as wav", aiff, kSoundTypeWav, kErrFormat, 0},
        {"a tracker type", wav, 10, kErrFormat, 0},
        {"ogg", wav, 14, kErrFormat, 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        Sound* sound = nullptr;
        ASSERT_EQ(CreateFromMemory(c.bytes, 0, c.type, &sound), c.expected);
        if (c.expected != kOk)
        {
            EXPECT_EQ(sound, nullptr);
            continue;
        }
        SoundType type = kSoundTypeUnknown;
        sound->GetFormat(&type, nullptr, nullptr, nullptr);
        EXPECT_EQ(type, c.typeFound);
        sound->Release();
    }
}

// --- Hostile headers ---

void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    // Lowest byte first, as RIFF wants it: 16 is stored as 10 00 00 00. The four bytes must
    // already exist, since operator[] doesn't grow the vector.
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}
void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v)
{
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

/// A 16-bit stereo WAV of frames frames: RIFF, "fmt " (16 bytes) at 12, "data" at 36.
std::vector<uint8_t> SmallWav(uint32_t frames)
{
    // 44 bytes of header and 4 per frame, two channels of two bytes each. With 100 frames that is
    // 444 bytes.
    std::vector<uint8_t> b(44 + frames * 4);
    memcpy(&b[0], "RIFF", 4);
    // A RIFF size leaves out the tag and the size field themselves: 444 - 8 = 436 for 100 frames.
    Put32(b, 4, uint32_t(b.size() - 8));
    memcpy(&b[8], "WAVEfmt ", 8);
    Put32(b, 16, 16);
    // Format 1 is integer PCM. The fields after it depend on each other: 2 channels of 16 bits
    // make a block of 4 bytes, and 44100 of those make the byte rate of 176400. A test that edits
    // one may have to edit another to stay consistent.
    Put16(b, 20, 1);
    Put16(b, 22, 2);
    Put32(b, 24, 44100);
    Put32(b, 28, 44100 * 4);
    Put16(b, 32, 4);
    Put16(b, 34, 16);
    memcpy(&b[36], "data", 4);
    Put32(b, 40, frames * 4);
    // A rising ramp over both channels, 0, 100, 200 and so on. At 100 frames it ends at 199 * 100
    // = 19900, within the signed 16-bit range; from the 328th step on it would wrap to negative
    // values.
    for (uint32_t i = 0; i < frames * 2; ++i)
        Put16(b, 44 + i * 2, uint16_t(i * 100));
    return b;
}

// Writes the 80-bit extended float that AIFF uses for its rate, highest byte first: a sign bit, 15
// bits of exponent biased by 16383, and a 64-bit mantissa whose top bit is the integer part. The
// value is mantissa / 2^63 * 2^(exponent - 16383).
void PutExtended(std::vector<uint8_t>& b, size_t at, uint16_t exponent, uint64_t mantissa)
{
    b[at] = uint8_t(exponent >> 8);
    b[at + 1] = uint8_t(exponent);
    for (int i = 0; i < 8; ++i)
        b[at + 2 + i] = uint8_t(mantissa >> (56 - 8 * i));
}

/// A 16-bit mono AIFF of frames frames: FORM, COMM (18) at 12, SSND at 38.
std::vector<uint8_t> SmallAiff(uint32_t frames)
{
    // 12 bytes of FORM header, 26 of COMM, 16 of SSND before its samples, then 2 bytes per frame.
    // The samples stay zero, as the tests using this file look at its header and length.
    std::vector<uint8_t> b(54 + frames * 2);
    auto be32 = [&b](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b[at + i] = uint8_t(v >> (24 - 8 * i));
    };
    memcpy(&b[0], "FORM", 4);
    be32(4, uint32_t(b.size() - 8));
    memcpy(&b[8], "AIFFCOMM", 8);
    be32(16, 18);
    b[20] = 0, b[21] = 1;  // channels
    be32(22, frames);
    b[26] = 0, b[27] = 16;
    // 0xAC44 is 44100. It sits in the top 16 bits of the mantissa, 48 places up, and 48 - 63 + 15
    // = 0, so the value comes out as 44100 exactly.
    PutExtended(b, 28, 16383 + 15, 0xAC44000000000000ull);  // 44100
    memcpy(&b[38], "SSND", 4);
    // The chunk size includes the offset and block size fields written next, 8 bytes in all: 208
    // for 100 frames.
    be32(42, 8 + frames * 2);
    be32(46, 0);
    be32(50, 0);
    return b;
}

TEST_F(AudioKitDecoderTest, HostileHeadersAreRefusedAndALongDataChunkIsCutToTheFile)
{
    struct Case
    {
        const char* name;
        // Applied to a freshly made file, so no case sees the edits of another.
        std::function<void(std::vector<uint8_t>&)> edit;
        std::vector<uint8_t> (*make)(uint32_t);
        Result expected;
        uint32_t frames;  // when accepted
    };
    // Where one field depends on another, a row edits both so that a single thing is wrong: nine
    // channels also get a block of 9 * 2 = 18 bytes. An oversized data chunk is cut to the 400
    // bytes that follow the header, giving 100 frames. Two bytes of data, half a frame, are
    // refused, whereas an empty chunk is a valid sound of length 0.
    const Case kCases[] = {
        {"good wav", [](auto&) {}, SmallWav, kOk, 100},
        {"data chunk past the end is cut", [](auto& b) { Put32(b, 40, 0x7FFFFFF0); }, SmallWav, kOk, 100},
        {"data chunk of 4 GiB is cut", [](auto& b) { Put32(b, 40, 0xFFFFFFFF); }, SmallWav, kOk, 100},
        {"fmt chunk past the end", [](auto& b) { Put32(b, 16, 0xFFFFFFF0); }, SmallWav, kErrFormat, 0},
        {"no channels", [](auto& b) { Put16(b, 22, 0); }, SmallWav, kErrFormat, 0},
        {"nine channels", [](auto& b) { Put16(b, 22, 9); Put16(b, 32, 18); }, SmallWav, kErrFormat, 0},
        {"12 bits", [](auto& b) { Put16(b, 34, 12); }, SmallWav, kErrFormat, 0},
        {"block alignment mismatch", [](auto& b) { Put16(b, 32, 6); }, SmallWav, kErrFormat, 0},
        {"float of 64 bits", [](auto& b) { Put16(b, 20, 3); Put16(b, 34, 64); Put16(b, 32, 16); }, SmallWav,
         kErrFormat, 0},
        {"ADPCM", [](auto& b) { Put16(b, 20, 2); }, SmallWav, kErrFormat, 0},
        {"rate 0", [](auto& b) { Put32(b, 24, 0); }, SmallWav, kErrFormat, 0},
        {"no data chunk", [](auto& b) { b.resize(36); }, SmallWav, kErrFormat, 0},
        {"data before fmt", [](auto& b) { memcpy(&b[12], "data", 4); }, SmallWav, kErrFormat, 0},
        {"less than a frame of data", [](auto& b) { b.resize(46); Put32(b, 40, 2); }, SmallWav, kErrFormat, 0},
        {"an empty data chunk is a sound of no frames", [](auto& b) { b.resize(44); Put32(b, 4, 36); Put32(b, 40, 0); },
         SmallWav, kOk, 0},
        {"good aiff", [](auto&) {}, SmallAiff, kOk, 100},
        {"aiff rate infinite", [](auto& b) { PutExtended(b, 28, 0x7FFF, 0x8000000000000000ull); }, SmallAiff,
         kErrFormat, 0},
        {"aiff rate 0", [](auto& b) { PutExtended(b, 28, 0, 0); }, SmallAiff, kErrFormat, 0},
        {"aiff rate 524288", [](auto& b) { PutExtended(b, 28, 16383 + 19, 0x8000000000000000ull); }, SmallAiff,
         kErrFormat, 0},
        {"aiff rate negative", [](auto& b) { b[28] |= 0x80; }, SmallAiff, kErrFormat, 0},
        {"aiff sound offset past the chunk", [](auto& b) { b[46] = 0x7F; }, SmallAiff, kErrFormat, 0},
        {"aiff COMM past the end", [](auto& b) { b[16] = 0x7F; }, SmallAiff, kErrFormat, 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.make(100);
        c.edit(bytes);
        Sound* sound = nullptr;
        ASSERT_EQ(CreateFromMemory(bytes, 0, 0, &sound), c.expected);
        if (c.expected != kOk)
        {
            // A refused creation must not hand out a sound, since the caller would have nothing
            // valid to release.
            EXPECT_EQ(sound, nullptr);
            continue;
        }
        uint32_t frames = 0;
        sound->GetLength(&frames, TimeUnit::Pcm);
        EXPECT_EQ(frames, c.frames);
        sound->Release();
    }
}

TEST_F(AudioKitDecoderTest, AnId3TagLargerThanTheFileIsRefused)
{
    std::vector<uint8_t> bytes = ReadFile(Fixture("mp3_cbr_mono.mp3"));
    // Makes sure the fixture really opens with an ID3 tag; otherwise the bytes changed below would
    // not be a tag size.
    ASSERT_EQ(memcmp(bytes.data(), "ID3", 3), 0);
    // The tag size is four bytes of 7 bits each, so 0x7F in all four is the largest it can state:
    // 2^28 - 1 bytes.
    for (int i = 6; i < 10; ++i)
        bytes[i] = 0x7F;  // 256 MiB of tag
    for (uint32_t mode : {0u, uint32_t(kModeCreateStream)})
    {
        Sound* sound = nullptr;
        EXPECT_EQ(CreateFromMemory(bytes, mode, 0, &sound), kErrFormat);
        EXPECT_EQ(sound, nullptr);
    }
}

TEST_F(AudioKitDecoderTest, EveryTruncationOfEachFamilyFailsCleanlyOrGivesFewerFrames)
{
    for (const char* name : {"wavx_i24_stereo.wav", "aiff_i16_mono.aiff", "mp3_vbr_stereo.mp3"})
    {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> file = ReadFile(Fixture(name));
        Sound* whole = nullptr;
        ASSERT_EQ(CreateFromMemory(file, 0, 0, &whole), kOk);
        // The whole file's decoded size is the upper limit for each cut. A cut that loses no
        // samples may reach it, so the check below allows equality.
        uint32_t wholeBytes = 0;
        whole->GetLength(&wholeBytes, TimeUnit::PcmBytes);
        whole->Release();
        // Every size from 1 to 200 is tried, where a cut is likeliest to fall inside a header
        // field, then every 37th (237, 274 and so on) below 1200 or the file's own size.
        for (size_t size = 1; size < std::min<size_t>(file.size(), 1200); size += (size < 200 ? 1 : 37))
        {
            const std::vector<uint8_t> cut(file.begin(), file.begin() + ptrdiff_t(size));
            Sound* sound = nullptr;
            const Result result = CreateFromMemory(cut, 0, 0, &sound);
            if (result == kOk)
            {
                uint32_t bytes = 0;
                sound->GetLength(&bytes, TimeUnit::PcmBytes);
                EXPECT_LE(bytes, wholeBytes) << size;
                sound->Release();
            }
            else
                EXPECT_EQ(sound, nullptr);
        }
    }
}

// A lock range may run over the end of the sample and go on at its start, which is what the second
// pointer and length are for.
TEST_F(AudioKitDecoderTest, LockRangesAreCheckedAndStreamsHaveNothingToLock)
{
    Sound* sample = nullptr;
    ASSERT_EQ(CreateFromMemory(SmallWav(100), 0, 0, &sample), kOk);  // 400 bytes
    struct Case
    {
        uint32_t offset, length;
        Result expected;
        // Of 400 bytes, a lock of 8 at 396 gives 4 up to the end and 4 from the start. An offset
        // equal to the length is refused, as are a length of 0, a length above 400 and an offset
        // that splits a sample. 0xFFFFFFFC + 4 wraps to 0 in 32 bits, so a bounds check on the sum
        // alone would let it through.
        uint32_t first, second;
    } const kCases[] = {
        {0, 400, kOk, 400, 0},        {396, 8, kOk, 4, 4},           {200, 400, kOk, 200, 200},
        {400, 4, kErrInvalidParam, 0, 0}, {0xFFFFFFFC, 4, kErrInvalidParam, 0, 0}, {0, 404, kErrInvalidParam, 0, 0},
        {0, 0, kErrInvalidParam, 0, 0}, {1, 4, kErrInvalidParam, 0, 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
        void *r1 = nullptr, *r2 = nullptr;
        // Starting at 99 shows that a refused Lock sets both lengths to 0 and doesn't merely leave
        // them alone.
        uint32_t l1 = 99, l2 = 99;
        EXPECT_EQ(sample->Lock(c.offset, c.length, &r1, &r2, &l1, &l2), c.expected);
        EXPECT_EQ(l1, c.first);
        EXPECT_EQ(l2, c.second);
        EXPECT_EQ(r2 != nullptr, c.second != 0);
    }
    Sound* stream = nullptr;
    ASSERT_EQ(CreateFromMemory(SmallWav(100), kModeCreateStream, 0, &stream), kOk);
    void *r1 = nullptr, *r2 = nullptr;
    uint32_t l1 = 0, l2 = 0;
    EXPECT_EQ(stream->Lock(0, 4, &r1, &r2, &l1, &l2), kErrBadCommand);
    EXPECT_EQ(r1, nullptr);
}

TEST_F(AudioKitDecoderTest, AFileRangeStreamsExactlyItsBytes)
{
    const std::vector<uint8_t> sound = ReadFile(Fixture("wav_i16_stereo.wav"));
    const std::vector<float> expected = ReadFloats(Fixture("wav_i16_stereo.wav.sox.f32"));
    // Non-zero filler on both sides makes a stream that starts early or runs on fail the
    // comparison or the silence check. The sound starts at 333, an odd offset, so nothing may rely
    // on alignment.
    std::vector<uint8_t> file(333, 0x55);
    file.insert(file.end(), sound.begin(), sound.end());
    file.insert(file.end(), 777, 0x66);
    const std::string path = m_Scratch.Join("three.resS");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before CreateSound opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    CreateSoundInfo info;
    info.fileOffset = 333;
    info.length = uint32_t(sound.size());
    Sound* stream = nullptr;
    ASSERT_EQ(m_System->CreateSound(path.c_str(), kModeCreateStream, &info, &stream), kOk);
    uint32_t frames = 0;
    stream->GetLength(&frames, TimeUnit::Pcm);
    ASSERT_EQ(frames, expected.size() / 2);
    // Ten frames more than the sound has, to see what follows its end.
    const std::vector<float> played = PlayAndRender(stream, frames + 10);
    EXPECT_EQ(std::vector<float>(played.begin(), played.begin() + frames * 2), expected);
    for (size_t i = frames * 2; i < played.size(); ++i)
        EXPECT_EQ(played[i], 0.0f);  // and nothing after it

    // The range now starts right at the end of the file, so none of its bytes exist.
    info.fileOffset = uint32_t(file.size());  // a range outside the file
    EXPECT_EQ(m_System->CreateSound(path.c_str(), kModeCreateStream, &info, &stream), kErrFileBad);
}

// --- The user's callbacks ---

struct FeedState
{
    std::vector<uint8_t> bytes;
    // The test raises this between renders; FeedRead hands out nothing beyond it, though FeedOpen
    // reports the full size from the start.
    size_t available = 0;  // bytes that have "arrived"
    size_t position = 0;
    int opens = 0, closes = 0, reads = 0;
};

// The name is really the address of the test's FeedState, passed to CreateSound as if it were a
// path. This works only as long as the kit hands the pointer on unchanged, without reading it as
// text.
Result FeedOpen(const char* name, uint32_t* outSize, void** outHandle, void** outUserData)
{
    FeedState* state = reinterpret_cast<FeedState*>(const_cast<char*>(name));
    ++state->opens;
    *outSize = uint32_t(state->bytes.size());
    *outHandle = state;
    *outUserData = state;
    return kOk;
}
Result FeedClose(void* handle, void*)
{
    ++static_cast<FeedState*>(handle)->closes;
    return kOk;
}
Result FeedRead(void* handle, void* buffer, uint32_t bytes, uint32_t* outRead, void*)
{
    FeedState& state = *static_cast<FeedState*>(handle);
    ++state.reads;
    // The inner min keeps the unsigned subtraction from going below 0. With 2048 bytes available
    // and the position at 2000, a request for 512 gets 48.
    const size_t n = std::min<size_t>(bytes, state.available - std::min(state.position, state.available));
    memcpy(buffer, state.bytes.data() + state.position, n);
    state.position += n;
    *outRead = uint32_t(n);
    // Nothing to give while more is due means "try again". A partly filled request returns
    // kErrFileEof even if more bytes will arrive, so the stream has to use what it got and ask
    // again.
    if (n == 0 && state.available < state.bytes.size())
        return kErrNotReady;
    return n < bytes ? kErrFileEof : kOk;
}
// Refuses each seek, so the stream has to be opened and played by reading forwards alone.
Result FeedSeek(void*, uint32_t, void*)
{
    return kErrFileCouldNotSeek;
}

TEST_F(AudioKitDecoderTest, AStreamThroughFileCallbacksPlaysWhileItsBytesArrive)
{
    for (const char* name : {"wav_i16_stereo.wav", "mp3_cbr_stereo.mp3"})
    {
        SCOPED_TRACE(name);
        const bool mpeg = std::string(name).find("mp3") != std::string::npos;
        FeedState state;
        state.bytes = ReadFile(Fixture(name));
        // Enough has arrived for the stream to open; the rest comes in the loop below.
        state.available = 2048;
        CreateSoundInfo info;
        info.suggestedSoundType = mpeg ? kSoundTypeMpeg : kSoundTypeWav;
        info.fileOpenCallback = &FeedOpen;
        info.fileCloseCallback = &FeedClose;
        info.fileReadCallback = &FeedRead;
        info.fileSeekCallback = &FeedSeek;
        Sound* stream = nullptr;
        ASSERT_EQ(m_System->CreateSound(reinterpret_cast<const char*>(&state), kModeCreateStream, &info, &stream),
                  kOk);
        Play(stream);
        // Bytes arrive a little at a time; the render stalls and goes on.
        std::vector<float> played;
        for (;;)
        {
            // The callbacks are read ahead in the update, never while mixing.
            const int readsBefore = state.reads;
            const std::vector<float> block = Render(512);
            EXPECT_EQ(state.reads, readsBefore) << "a file callback ran inside the mix";
            // This is where the stream may fetch newly arrived bytes, so it comes after the read
            // count has been compared.
            m_System->Update();
            played.insert(played.end(), block.begin(), block.end());
            if (state.available == state.bytes.size())
                break;
            // A block of 512 stereo 16-bit frames takes 2048 bytes, so 700 per turn starves the
            // WAV stream again and again.
            state.available = std::min(state.bytes.size(), state.available + 700);
        }
        // The loop above ends as soon as the last bytes are available; these 51200 frames give the
        // stream time to play what is left.
        for (int i = 0; i < 100; ++i)
        {
            const std::vector<float> more = Render(512);
            played.insert(played.end(), more.begin(), more.end());
            m_System->Update();
        }
        // Silence while starved, then the file's samples in order: the
        // non-silent frames joined are the whole decode.
        std::vector<float> sounding;
        // A frame goes only if both channels are 0, so one silent channel doesn't lose the other's
        // sample.
        for (size_t f = 0; f + 1 < played.size(); f += 2)
            if (played[f] != 0.0f || played[f + 1] != 0.0f)
                sounding.insert(sounding.end(), {played[f], played[f + 1]});
        const std::vector<float> expected =
            ReadFloats(Fixture(std::string(name) + (mpeg ? ".mpg123.f32" : ".sox.f32")));
        if (!mpeg)
        {
            // Silence in the file itself can't be told from silence while starved, so the
            // reference gets the same filter before the two are compared.
            std::vector<float> nonzero;
            for (size_t f = 0; f + 1 < expected.size(); f += 2)
                if (expected[f] != 0.0f || expected[f + 1] != 0.0f)
                    nonzero.insert(nonzero.end(), {expected[f], expected[f + 1]});
            EXPECT_EQ(sounding, nonzero);
        }
        else
        {
            // The sizes count floats, so 4800 allows a difference of 2400 stereo frames. The
            // sample values of MPEG audio are not compared here.
            EXPECT_NEAR(double(sounding.size()), double(expected.size()), 4800.0);
        }
        // Released before the counts are checked, so that the close callback has run. The state
        // lives on this turn's stack and must outlast the stream.
        stream->Release();
        EXPECT_EQ(state.opens, 1);
        EXPECT_EQ(state.closes, 1);
    }
}

// Fills the buffer with a ramp that goes on from one call to the next, because the counter lives
// in the test and is reached through the sound's user data. However the kit splits its requests, a
// skipped or repeated stretch breaks the ramp.
Result RampRead(Sound* sound, void* data, uint32_t bytes)
{
    void* user = nullptr;
    sound->GetUserData(&user);
    uint32_t& next = *static_cast<uint32_t*>(user);
    float* out = static_cast<float*>(data);
    for (uint32_t i = 0; i < bytes / 4; ++i)
        out[i] = float(next++) / 65536.0f;
    return kOk;
}

TEST_F(AudioKitDecoderTest, UserPcmCallbacksFillASampleAtCreationOrAStreamWhilePlaying)
{
    for (bool streamed : {false, true})
    {
        SCOPED_TRACE(streamed ? "stream" : "sample");
        uint32_t next = 0;
        CreateSoundInfo info;
        info.format = kSoundFormatPcmFloat;
        info.channels = 2;
        info.defaultFrequency = kRate;
        // In bytes: 3000 frames of two 4-byte floats, so 24000 bytes or 6000 values.
        info.length = 3000 * 2 * 4;
        info.pcmReadCallback = &RampRead;
        info.userData = &next;
        Sound* sound = nullptr;
        ASSERT_EQ(m_System->CreateSound(nullptr, kModeOpenUser | (streamed ? kModeCreateStream : 0), &info, &sound),
                  kOk);
        // A sample has pulled all 6000 values by the time CreateSound returns; a stream hasn't
        // called the reader yet.
        EXPECT_EQ(next, streamed ? 0u : 6000u);
        const std::vector<float> played = PlayAndRender(sound, 3000);
        // Equality can be exact: the sound is stereo and at the output rate, so no pan gain or
        // resampling changes it, and a count this small divided by 65536 is exact in a float.
        for (uint32_t i = 0; i < 6000; ++i)
            ASSERT_EQ(played[i], float(i) / 65536.0f) << i;
        sound->Release();
    }
    // A complete description of one stereo float frame, 8 bytes, except that it sets no
    // pcmReadCallback, so the refusal comes from that alone.
    CreateSoundInfo bad;
    bad.format = kSoundFormatPcmFloat;
    bad.channels = 2;
    bad.defaultFrequency = kRate;
    bad.length = 8;
    Sound* sound = nullptr;
    EXPECT_EQ(m_System->CreateSound(nullptr, kModeOpenUser, &bad, &sound), kErrInvalidParam);  // no reader
}
}  // namespace

// Audio clips: creation modes, the sounds they make and keep, transfers,
// queries, the instance pool of streamed clips, the extension tables, the
// memory report and the reload after a kit restart.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "Kits/Audio/AudioKit.h"
#include "Runtime/Audio/AudioClip.h"
#include "Runtime/Serialize/SerializedFile/ResourceImage.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Audio/AudioClipTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Runtime/Serialize/WWW/FakeWWW.h"
#include "Tests/Support/LogCapture.h"

using namespace AudioKit;

namespace
{
// The mode bits shared by all the sources in the creation mode test. The cases add the 2D or 3D
// bit and those of the source.
constexpr uint32_t kBase = kModeLoopNormal | kModeSoftware | kModeMpegSearch | kMode3DCustomRolloff;

// Channel c advances by 0.05 * (c + 1) radians a frame, so the channels differ, and the peak of
// 0.5 stays clear of clipping.
std::vector<uint8_t> Tone(uint32_t frames, int channels = 2)
{
    std::vector<float> samples;
    for (uint32_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            samples.push_back(0.5f * std::sin(float(f) * 0.05f * float(c + 1)));
    return MakeWav16(channels, samples);
}

// Sets up each source by hand and asks for the mode without loading, so the rows check the choice
// of flags alone.
TEST_F(AudioClipTest, TheCreationModeFollowsTheClipsSource)
{
    enum Source
    {
        Memory,
        Web,
        Script,
        Resource
    };
    // For bytes in memory, load mode 1 gives a compressed sample for types 2, 13, 20, 21 and 22,
    // and a stream for types 0 and 14. Load modes 0 and 2 open the memory as a plain sample. A
    // resource path or a web request makes a stream whatever the load mode says, and without the
    // memory flag. Accurate time goes with types 10, 12, 13, 17 and 21.
    struct Case
    {
        const char* name;
        Source source;
        int32_t stream;
        int32_t type;
        bool is3D;
        uint32_t expected;
    } const kCases[] = {
        {"decompress on load", Memory, 0, 20, true, kBase | kMode3D | kModeOpenMemory},
        {"2D", Memory, 0, 20, false, kBase | kMode2D | kModeOpenMemory},
        {"load mode 2 without a file", Memory, 2, 20, true, kBase | kMode3D | kModeOpenMemory},
        {"compressed wav", Memory, 1, 20, true, kBase | kMode3D | kModeCreateCompressedSample | kModeOpenMemory},
        {"compressed aiff", Memory, 1, 2, true, kBase | kMode3D | kModeCreateCompressedSample | kModeOpenMemory},
        {"compressed mpeg", Memory, 1, 13, true,
         kBase | kMode3D | kModeCreateCompressedSample | kModeOpenMemory | kModeAccurateTime},
        {"compressed xm", Memory, 1, 21, true,
         kBase | kMode3D | kModeCreateCompressedSample | kModeOpenMemory | kModeAccurateTime},
        {"compressed xma", Memory, 1, 22, true, kBase | kMode3D | kModeCreateCompressedSample | kModeOpenMemory},
        {"compressed unknown type streams from memory", Memory, 1, 0, true,
         kBase | kMode3D | kModeCreateStream | kModeOpenMemory},
        {"compressed ogg streams from memory", Memory, 1, 14, true,
         kBase | kMode3D | kModeCreateStream | kModeOpenMemory},
        {"mpeg sample", Memory, 0, 13, true, kBase | kMode3D | kModeOpenMemory | kModeAccurateTime},
        {"it", Memory, 0, 10, true, kBase | kMode3D | kModeOpenMemory | kModeAccurateTime},
        {"mod", Memory, 0, 12, true, kBase | kMode3D | kModeOpenMemory | kModeAccurateTime},
        {"s3m", Memory, 0, 17, true, kBase | kMode3D | kModeOpenMemory | kModeAccurateTime},
        {"resource", Resource, 2, 20, true, kBase | kMode3D | kModeCreateStream},
        {"resource mpeg", Resource, 2, 13, false, kBase | kMode2D | kModeCreateStream | kModeAccurateTime},
        {"resource wins over load mode 1", Resource, 1, 20, true, kBase | kMode3D | kModeCreateStream},
        {"script stream", Script, 0, 0, true, kBase | kMode3D | kModeOpenUser | kModeCreateStream},
        {"web", Web, 0, 20, true, kBase | kMode3D | kModeCreateStream},
        {"web wins over load mode 1", Web, 1, 13, false, kBase | kMode2D | kModeCreateStream | kModeAccurateTime},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        AudioClip* clip = NewClip();
        clip->m_Stream = c.stream;
        clip->m_Type = c.type;
        clip->m_3D = c.is3D;
        // The path being set is enough to select this source; no file has to exist there.
        if (c.source == Resource)
            clip->m_ResourcePath = "/nowhere/sharedassets0.assets.resS";
        if (c.source == Script)
            clip->InitStream("script", 100, 1, 44100, c.is3D, true);
        FakeWWW* request = nullptr;
        if (c.source == Web)
        {
            request = new FakeWWW("http://example.invalid/a.wav");
            clip->InitFromWebRequest(request, false, c.type);
        }
        EXPECT_EQ(clip->GetCreationMode(), c.expected);
        DestroyClip(clip);
        // The test gives up its own reference only after the clip is gone, so the request outlives
        // the clip that was set up with it.
        if (request)
            request->Release();
    }
    // The last argument of InitStream decides about the stream flag: true in the table's script
    // row adds kModeCreateStream, false here leaves only kModeOpenUser.
    AudioClip* script = NewClip();
    script->InitStream("script", 100, 1, 44100, false, false);
    EXPECT_EQ(script->GetCreationMode(), kBase | kMode2D | kModeOpenUser);
}

// Follows what becomes of the file's bytes after a load. A sample has been decoded into the kit's
// sound and needs them no more, while a stream goes on reading from them as it plays.
TEST_F(AudioClipTest, ASampleDropsItsBytesAndAStreamFromMemoryKeepsThem)
{
    const std::vector<uint8_t> wav = Tone(1000);
    AudioClip* sample = ClipFromBytes(wav, 0);
    ASSERT_NE(sample->GetSound(), nullptr);
    EXPECT_TRUE(sample->m_AudioData.empty());
    // The capacity is checked as well as the size, because clearing an array can leave its storage
    // allocated.
    EXPECT_EQ(sample->m_AudioData.capacity(), 0u);
    EXPECT_FALSE(sample->IsStreamed());

    AudioClip* stream = ClipFromBytes(wav, 1, 0);  // an unknown type kept compressed streams from memory
    ASSERT_NE(stream->GetSound(), nullptr);
    EXPECT_EQ(stream->m_AudioData.size(), wav.size());
    EXPECT_TRUE(stream->IsStreamed());
    EXPECT_EQ(stream->m_Type, kSoundTypeWav);  // filled from the kit, as it was 0
    // The sound made by the load already counts as the first instance, so a first play needs no
    // new one.
    EXPECT_EQ(stream->GetStreamInstanceCount(), 1u);
}

TEST_F(AudioClipTest, AStreamWhoseTypeTheKitFoundStaysAStreamForEveryPlay)
{
    // Kept compressed with no type: a stream from memory. Its load fills
    // m_Type (20, a type kept as a compressed sample); the plays that follow
    // still each get a sound of their own, and the first keeps playing.
    AudioClip* clip = ClipFromBytes(Tone(4410), AudioClip::kCompressedInMemory, 0);
    ASSERT_TRUE(clip->IsStreamed());
    ASSERT_EQ(clip->m_Type, kSoundTypeWav);
    // The first play takes the sound made by the load. The second finds it in use and gets a new
    // one, which gives the two instances counted below.
    AudioKit::Channel first = clip->CreateChannel();
    AudioKit::Channel second = clip->CreateChannel();
    bool playing = false;
    // The result code is what matters, not the flag: a channel whose sound had been taken over
    // would answer with an error.
    EXPECT_EQ(first.IsPlaying(&playing), kOk) << "not taken over by the second play";
    EXPECT_EQ(second.IsPlaying(&playing), kOk);
    EXPECT_EQ(clip->GetStreamInstanceCount(), 2u);
    EXPECT_FALSE(clip->m_AudioData.empty()) << "a stream from memory keeps its bytes";
}

// Follows the types asked of the kit through the call trace. When a type is refused, the load
// tries once more with 13, and the clip's m_Type stays as given.
TEST_F(AudioClipTest, AStreamAsksForTheHardwareMpegDecoderAndARefusedTypeIsTriedAsMpeg)
{
    // Bare MPEG frames given as WAV: refused with 25, created on the second try as 13.
    const std::vector<uint8_t> bare = ReadFileBytes(AudioFixture("mp3_bare_stereo.mp3"));
    AudioClip* clip = ClipFromBytes(bare, 0, kSoundTypeWav);
    // Both attempts carry the same mode. It is computed from the clip's own type, 20, so the retry
    // as 13 does not gain the accurate time flag that a clip of type 13 would have.
    EXPECT_EQ(TraceStartingWith("System::CreateSound"),
              (std::vector<std::string>{"System::CreateSound(0x400884a, type 20)",
                                        "System::CreateSound(0x400884a, type 13)"}));
    ASSERT_NE(clip->GetSound(), nullptr);
    EXPECT_EQ(clip->m_Type, kSoundTypeWav) << "kept: it was not 0";
    EXPECT_GT(clip->GetSampleCount(), 20000u);
    const AudioKit::Channel channel = clip->CreateChannel();
    ASSERT_FALSE(channel.IsNull());

    // The trace is cleared before each part, since the comparisons below expect the complete list
    // of sounds created.
    AudioTrace().clear();
    AudioClip* mpeg = ClipFromBytes(ReadFileBytes(AudioFixture("mp3_cbr_mono.mp3")), 1, 14);
    EXPECT_TRUE(mpeg->IsStreamed()) << "type 14 kept compressed streams from memory";
    // The mode differs from the 0x400884a above by 0x80 alone, the stream flag: both clips are 2D
    // and opened from memory, but this one is kept compressed with type 14.
    EXPECT_EQ(TraceStartingWith("System::CreateSound"),
              (std::vector<std::string>{"System::CreateSound(0x40088ca, type 14)",
                                        "System::CreateSound(0x40088ca, type 13)"}));
    // A stream of MPEG audio asks for the platform's decoder, 24.
    AudioTrace().clear();
    const std::vector<uint8_t> mp3 = ReadFileBytes(AudioFixture("mp3_cbr_mono.mp3"));
    const std::string path = m_Scratch.Join("music.resS");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the clip opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(mp3.data()), std::streamsize(mp3.size()));
    AudioClip* resource = NewClip();
    resource->m_3D = false;
    resource->m_Stream = AudioClip::kStreamFromResource;
    resource->m_Type = kSoundTypeMpeg;
    resource->m_ResourcePath = path;
    resource->m_ResourceSize = uint32_t(mp3.size());
    ASSERT_TRUE(resource->LoadSound());
    // A single entry means that 24 was accepted without a retry. The type is replaced only in the
    // request: m_Type remains kSoundTypeMpeg below.
    EXPECT_EQ(TraceStartingWith("System::CreateSound"),
              (std::vector<std::string>{"System::CreateSound(0x500c0ca, type 24)"}));
    EXPECT_EQ(resource->m_Type, kSoundTypeMpeg);
    EXPECT_TRUE(resource->IsStreamed());
}

// Joins three WAV files of 3000, 3500 and 4000 frames and plays the middle one. With neighbours on
// both sides, a wrong offset or size would change the length or bring in another sound's samples.
TEST_F(AudioClipTest, AClipOfAStreamedResourceFilePlaysExactlyItsRange)
{
    std::vector<std::vector<uint8_t>> sounds;
    std::vector<uint8_t> file;
    std::vector<uint32_t> offsets;
    for (int i = 0; i < 3; ++i)
    {
        std::vector<float> samples;
        for (int f = 0; f < 3000 + 500 * i; ++f)
            samples.insert(samples.end(), {0.3f * float(i + 1) * std::sin(f * 0.01f), -0.2f * std::cos(f * 0.02f)});
        sounds.push_back(MakeWav16(2, samples));
        // The offset is taken before the bytes are appended, so it points at the sound's own
        // header. The second sound starts at 44 + 3000 * 4 = 12044 and is 44 + 3500 * 4 = 14044
        // bytes long.
        offsets.push_back(uint32_t(file.size()));
        file.insert(file.end(), sounds.back().begin(), sounds.back().end());
    }
    const std::string path = m_Scratch.Join("sharedassets0.assets.resS");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

    AudioClip* clip = NewClip();
    clip->m_3D = false;
    clip->m_Stream = AudioClip::kStreamFromResource;
    clip->m_ResourcePath = path;
    clip->m_ResourceOffset = offsets[1];
    clip->m_ResourceSize = uint32_t(sounds[1].size());
    ASSERT_TRUE(clip->LoadSound());
    EXPECT_TRUE(TraceHas("System::CreateSound(0x50080ca, type 0)")) << "the path as UTF-16";
    const uint32_t frames = clip->GetSampleCount();
    ASSERT_EQ(frames, 3500u);
    AudioKit::Channel channel = clip->CreateChannel();
    ASSERT_FALSE(channel.IsNull());
    // CreateChannel returns a paused channel, so without this call the render would be silent.
    channel.SetPaused(false);
    // The four extra frames show that playback stops at the end of the range and does not run on
    // into the third sound.
    const std::vector<float> played = Render(frames + 4);
    // Decodes sample i from the WAV bytes, which start after the 44-byte header. The index counts
    // interleaved samples, so i = 1 is the right channel of frame 0, at bytes 46 and 47. Dividing
    // by 32768 gives the float the mixer should deliver.
    auto sample = [&](size_t i) { return float(int16_t(sounds[1][44 + i * 2] | sounds[1][45 + i * 2] << 8)) / 32768.0f; };
    for (size_t i : {size_t(0), size_t(1), size_t(frames) * 2 - 2, size_t(frames) * 2 - 1})
        EXPECT_EQ(played[i], sample(i)) << i;
    for (size_t i = size_t(frames) * 2; i < played.size(); ++i)
        EXPECT_EQ(played[i], 0.0f);
}

// A clip with no bytes and no other source fails to load, and its queries answer with zeros. It
// still counts as ready to play, although it yields no channel.
TEST_F(AudioClipTest, ASoundWithoutDataHasNothingToAnswer)
{
    AudioClip* clip = NewClip();
    EXPECT_FALSE(clip->LoadSound());
    EXPECT_EQ(clip->GetSound(), nullptr);
    EXPECT_EQ(clip->GetLoadState(), AudioClip::kLoadStateNoSound);
    EXPECT_EQ(clip->GetLength(), 0.0f);
    EXPECT_EQ(clip->GetSampleCount(), 0u);
    EXPECT_TRUE(clip->IsReadyToPlay());
    EXPECT_FALSE(clip->IsStreamed());
    EXPECT_TRUE(clip->CreateChannel().IsNull());
    float data[4] = {7, 7, 7, 7};
    LogCapture log;
    clip->GetData(data, 2, 0);
    clip->SetData(data, 2, 0);
    EXPECT_EQ(data[0], 7.0f);
    // Without a sound GetData and SetData return quietly; the messages are kept for sounds that
    // exist but cannot be used.
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_TRUE(TraceStartingWith("System::CreateSound").empty()) << "nothing asked of the kit";
}

TEST_F(AudioClipTest, QueriesComeFromTheKitAndTypeAndFormatOnlyWhereTheyWereZero)
{
    // 22050 mono frames at a rate of 22050 last exactly one second, so the length can be compared
    // without a tolerance.
    AudioClip* clip = ClipFromBytes(MakeWav(24, false, 1, std::vector<int64_t>(22050, 1000), 22050));
    EXPECT_EQ(clip->GetLoadState(), AudioClip::kLoadStateLoaded);
    EXPECT_EQ(clip->GetSampleCount(), 22050u);
    EXPECT_EQ(clip->GetLength(), 1.0f);
    EXPECT_EQ(clip->GetFrequency(), 22050);
    EXPECT_EQ(clip->GetChannelCount(), 1);
    EXPECT_EQ(clip->GetBitsPerSample(), 24);
    EXPECT_EQ(clip->m_Type, kSoundTypeWav);
    EXPECT_EQ(clip->m_Format, kSoundFormatPcm24);

    AudioClip* given = NewClip();
    given->m_Type = 0;
    given->m_Format = 2;  // says 16-bit, whatever the file holds
    // 441 stereo frames at MakeWav's default rate of 44100 last 0.01 seconds. The samples are 128,
    // which is silence in unsigned 8-bit.
    const std::vector<uint8_t> wav = MakeWav(8, false, 2, std::vector<int64_t>(2 * 441, 128));
    given->m_AudioData.assign(wav.begin(), wav.end());
    given->m_3D = true;
    ASSERT_TRUE(given->LoadSound());
    EXPECT_EQ(given->m_Type, kSoundTypeWav);
    EXPECT_EQ(given->m_Format, 2);
    EXPECT_EQ(given->GetBitsPerSample(), 8) << "always from the kit";
    EXPECT_EQ(given->GetLength(), 0.01f);
    EXPECT_TRUE(given->m_3D);
}

/// A clip of raw 16-bit stereo PCM kept in memory as a stream (type 16
/// is not one of the types kept as a compressed sample).
AudioClip* RawStream(AudioClipTest& test, AudioClip* clip, uint32_t frames)
{
    // Raw PCM has no header, so the format, channel count and frequency must be on the clip before
    // LoadSound. A frame is two channels of two bytes, hence frames * 4 bytes of data. The load's
    // result is left for the caller to check through the clip.
    clip->m_Type = 16;
    clip->m_Format = 2;
    clip->m_Channels = 2;
    clip->m_Frequency = 44100;
    clip->m_Stream = AudioClip::kCompressedInMemory;
    clip->m_3D = false;
    for (uint32_t i = 0; i < frames * 4; ++i)
        clip->m_AudioData.PushBack(uint8_t(i * 7));
    clip->LoadSound();
    return clip;
}

// Two plays at once need two sounds, because a streamed sound has a single read position. Once
// both are stopped, a third play finds an idle sound and the pool does not grow.
TEST_F(AudioClipTest, TwoPlaysOfAStreamUseTwoSoundsAndAThirdReusesAnIdleOne)
{
    AudioClip* clip = RawStream(*this, NewClip(), 4410);
    ASSERT_TRUE(clip->IsStreamed());
    ASSERT_EQ(clip->GetStreamInstanceCount(), 1u);
    AudioKit::Channel first = clip->CreateChannel();
    AudioKit::Channel second = clip->CreateChannel();
    ASSERT_FALSE(first.IsNull());
    ASSERT_FALSE(second.IsNull());
    EXPECT_EQ(clip->GetStreamInstanceCount(), 2u);
    AudioKit::Sound* firstSound = nullptr;
    AudioKit::Sound* secondSound = nullptr;
    first.GetCurrentSound(&firstSound);
    second.GetCurrentSound(&secondSound);
    EXPECT_NE(firstSound, secondSound);
    // A new channel is paused, which lets the caller set it up before anything is heard.
    bool paused = false;
    first.GetPaused(&paused);
    EXPECT_TRUE(paused);

    first.Stop();
    second.Stop();
    AudioKit::Channel third = clip->CreateChannel();
    ASSERT_FALSE(third.IsNull());
    EXPECT_EQ(clip->GetStreamInstanceCount(), 2u) << "an idle sound is played again";
    AudioKit::Sound* thirdSound = nullptr;
    third.GetCurrentSound(&thirdSound);
    // With both sounds idle the search takes the first of the pool, and GetSound then returns that
    // same sound.
    EXPECT_EQ(thirdSound, firstSound);
    EXPECT_EQ(clip->GetSound(), firstSound);
    uint32_t mode = 0;
    third.GetMode(&mode);
    EXPECT_TRUE(mode & kMode2D);

    // Releases all the pool's sounds, not just the current one. A channel playing one of them
    // loses its handle, as the last check shows.
    clip->ReleaseSound();
    EXPECT_EQ(clip->GetStreamInstanceCount(), 0u);
    EXPECT_EQ(clip->GetSound(), nullptr);
    bool playing = true;
    EXPECT_EQ(third.IsPlaying(&playing), kErrInvalidHandle) << "stopped with its sound";
}

// --- Transfers ---

std::vector<uint8_t> ClipBytes(int32_t format, int32_t type, bool is3D, bool hardware, int32_t stream,
                               const std::vector<uint8_t>& data)
{
    // Builds the serialized clip by hand, so the transfer is compared with bytes it did not
    // produce. The order is name, format, type, the two bools, load mode and data, with integers
    // little-endian.
    std::vector<uint8_t> out;
    auto put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    put32(4);  // the name "clip"
    // The name is exactly four characters, so it ends on a 4-byte boundary and needs no padding.
    out.insert(out.end(), {'c', 'l', 'i', 'p'});
    put32(uint32_t(format));
    put32(uint32_t(type));
    out.push_back(is3D);
    out.push_back(hardware);
    // Two bools take two bytes; two more bring the position from 18 to 20, where the load mode
    // must start.
    out.insert(out.end(), {0, 0});
    put32(uint32_t(stream));
    put32(uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    // The data starts at byte 28. Five bytes of it end at 33, so three zeros follow and the object
    // is 36 bytes long.
    while (out.size() % 4)
        out.push_back(0);
    return out;
}

TEST_F(AudioClipTest, TransfersTheSixFieldsWithTheAlignmentAfterTheBools)
{
    AudioClip* clip = NewClip();
    clip->m_Format = 2;
    clip->m_Type = 20;
    clip->m_3D = false;
    clip->m_UseHardware = true;
    clip->m_Stream = 1;
    const uint8_t five[] = {1, 2, 3, 4, 5};
    clip->m_AudioData.assign(std::begin(five), std::end(five));
    const std::vector<uint8_t> expected = ClipBytes(2, 20, false, true, 1, {1, 2, 3, 4, 5});
    EXPECT_EQ(WriteObject(*clip), expected);

    // The values differ from those written above, so a field the read skipped would show. The
    // three data bytes end at 31, and the count read must include the one byte of padding that
    // makes 32.
    AudioClip* read = NewClip();
    const std::vector<uint8_t> bytes = ClipBytes(5, 13, true, false, 0, {9, 8, 7});
    EXPECT_EQ(ReadObject(*read, bytes), bytes.size());
    EXPECT_EQ(read->m_Format, 5);
    EXPECT_EQ(read->m_Type, 13);
    EXPECT_TRUE(read->m_3D);
    EXPECT_FALSE(read->m_UseHardware);
    EXPECT_EQ(read->m_Stream, 0);
    EXPECT_EQ(std::vector<uint8_t>(read->m_AudioData.begin(), read->m_AudioData.end()),
              (std::vector<uint8_t>{9, 8, 7}));

    TypeTree tree;
    GenerateTypeTree(*clip, tree, 0);
    EXPECT_EQ(tree.m_Type, "AudioClip");
    EXPECT_EQ(tree.m_Version, AudioClip::kSerializedVersion);
    // The alignment flag is on m_UseHardware, the second bool, not on m_3D: the two bools are
    // packed together and the padding follows the pair.
    const struct
    {
        const char* name;
        const char* type;
        uint32_t metaFlags;
    } kFields[] = {{"m_Name", "string", 0},          {"m_Format", "int", 16}, {"m_Type", "int", 16},
                   {"m_3D", "bool", 16},             {"m_UseHardware", "bool", 16 | kMetaAlignBytes},
                   {"m_Stream", "int", 16},          {"m_AudioData", "vector", 16 | kMetaAlignBytes}};
    // This must hold before the loop, which advances child in step with kFields and would
    // otherwise run past the last child.
    ASSERT_EQ(tree.m_Children.size(), std::size(kFields));
    auto child = tree.m_Children.begin();
    for (const auto& field : kFields)
    {
        SCOPED_TRACE(field.name);
        EXPECT_EQ(child->m_Name, field.name);
        EXPECT_EQ(child->m_Type, field.type);
        // The name's flags are not compared. For the other fields kMetaAnyChildAligns is masked
        // out, so the table needs to list only a field's own flags.
        if (std::string(field.name) != "m_Name")
            EXPECT_EQ(child->m_MetaFlag & ~uint32_t(kMetaAnyChildAligns), field.metaFlags);
        ++child;
    }
    const TypeTree& data = tree.m_Children.back();
    ASSERT_FALSE(data.m_Children.empty());
    // The vector node wraps an array node, whose two children are the element count and the
    // element itself.
    const TypeTree& array = data.m_Children.front();
    ASSERT_EQ(array.m_Children.size(), 2u);
    EXPECT_EQ(array.m_Children.back().m_Name, "data");
    EXPECT_EQ(array.m_Children.back().m_Type, "UInt8");
}

TEST_F(AudioClipTest, LoadMode2WithAStreamedFileKeepsOnlyWhereTheBytesLie)
{
    // With no data the object is 28 bytes, the last four being a count of 0. Removing them and
    // adding two integers gives 32 bytes, all of which the reader must have consumed at the end.
    std::vector<uint8_t> bytes = ClipBytes(2, 20, true, false, AudioClip::kStreamFromResource, {});
    bytes.resize(bytes.size() - 4);  // item 7 is (size, offset) instead
    for (uint32_t v : {1234u, 5678u})
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
    dynamic_array<uint8_t> data;
    data.assign(bytes.begin(), bytes.end());
    MemoryCacheReader cacher(data);
    // Only the path is set, since the clip is to remember where its bytes lie and not load them.
    // The image goes in the third slot, the one for streamed files.
    ResourceImage streamed;
    streamed.path = "/data/level0.resS";
    const ResourceImage* images[kResourceImageCount] = {nullptr, nullptr, &streamed};
    BinaryReadTransfer transfer(0);
    transfer.GetCachedReader().InitRead(cacher, 0, data.size());
    transfer.GetCachedReader().SetResourceImages(images);
    AudioClip* clip = NewClip();
    // The size comes before the offset in the object. Swapping the two reads would still consume
    // 32 bytes, so the values are checked one by one.
    clip->TransferRead(transfer);
    EXPECT_EQ(transfer.GetCachedReader().End(), bytes.size());
    EXPECT_EQ(clip->m_ResourceSize, 1234u);
    EXPECT_EQ(clip->m_ResourceOffset, 5678u);
    EXPECT_EQ(clip->m_ResourcePath, "/data/level0.resS");
    EXPECT_TRUE(clip->m_AudioData.empty());
}

TEST_F(AudioClipTest, BytesInALoadedResourceImageAreBorrowedAndNeverFreed)
{
    // The image lives in the test's own vector: freeing it through the
    // engine's allocator is an invalid free that AddressSanitizer reports.
    std::vector<uint8_t> imageBytes(64);
    for (size_t i = 0; i < imageBytes.size(); ++i)
        imageBytes[i] = uint8_t(i);
    ResourceImage image;
    image.data = imageBytes.data();
    image.size = imageBytes.size();
    image.path = "level0.res";
    dynamic_array<uint8_t> objectData;
    // The object's data is a size of 16 followed by an offset of 8 into the image, so the borrowed
    // range is bytes 8 to 23 of the 64.
    for (uint32_t v : {16u, 8u})
        for (int i = 0; i < 4; ++i)
            objectData.PushBack(uint8_t(v >> (8 * i)));
    MemoryCacheReader cacher(objectData);
    CacheBlockReader reader;
    reader.InitRead(cacher, 0, objectData.size());
    reader.SetActiveResourceImage(&image);
    AudioClip* clip = NewClip();
    BorrowFromResourceImage(reader, clip->m_AudioData);
    // Borrowing also clears the reader's active image, so a later array is not taken from it by
    // mistake.
    EXPECT_EQ(reader.GetActiveResourceImage(), nullptr);
    ASSERT_EQ(clip->m_AudioData.size(), 16u);
    EXPECT_EQ(clip->m_AudioData.data(), imageBytes.data() + 8) << "in place, not copied";
    // The array points into memory that belongs to someone else. This flag is what keeps its
    // destructor from freeing it, so the image must outlive the clip.
    EXPECT_FALSE(clip->m_AudioData.owns_data());
    DestroyClip(clip);  // must not free the image's bytes
    reader.End();
}

// --- Tables ---

TEST(AudioClipTables, ExtensionsMapToTypesAndOnlyThePlayableOnesAreSupported)
{
    // The lookup ignores case and wants the bare extension: a leading dot or a file name gives 0.
    // A known type does not imply support, as ogg maps to 14 and is still refused.
    struct Case
    {
        const char* extension;
        int32_t type;
        bool supported;
    } const kCases[] = {
        {"ogg", 14, false}, {"OGG", 14, false}, {"mp3", 13, true},  {"MP3", 13, true},  {"mp2", 13, true},
        {"wav", 20, true},  {"WAV", 20, true},  {"it", 10, true},   {"xm", 21, true},   {"s3m", 17, true},
        {"mod", 12, true},  {"aiff", 0, false}, {"", 0, false},     {"x.mp3", 0, false}, {".mp3", 0, false},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.extension);
        EXPECT_EQ(GetSoundTypeFromExtension(c.extension), c.type);
        EXPECT_EQ(IsSupportedAudioExtension(c.extension), c.supported);
    }
}

TEST_F(AudioClipTest, TheMemoryReportFollowsTheLoadMode)
{
    // The report of a clip with nothing loaded is the starting point for the rows; the last check
    // requires it to be 0.
    const int base = NewClip()->GetMemorySize();
    const std::vector<uint8_t> wav = Tone(2000);
    struct Case
    {
        const char* name;
        int32_t stream;
        int32_t type;
        bool resource;
        int extra;  // -1: the kit's memory; -2: the stream buffer; else bytes
    } const kCases[] = {
        {"decompressed", 0, 0, false, -1},
        {"compressed wav", 1, 20, false, -1},
        {"no such load mode", 3, 20, false, 0},
        {"streamed from the file", 2, 0, true, -2},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        AudioClip* clip = NewClip();
        clip->m_Stream = c.stream;
        clip->m_Type = c.type;
        if (c.resource)
        {
            const std::string path = m_Scratch.Join("sound.resS");
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
            clip->m_ResourcePath = path;
            clip->m_ResourceSize = uint32_t(wav.size());
        }
        else
            clip->m_AudioData.assign(wav.begin(), wav.end());
        ASSERT_TRUE(clip->LoadSound());
        // Stays 0 when the clip has no sound, so the expected value is defined in either case.
        uint32_t kitMemory = 0;
        if (clip->GetSound())
            clip->GetSound()->GetMemoryUsed(&kitMemory);
        uint32_t streamBuffer = 0;
        m_Manager->GetSystem()->GetStreamBufferSize(&streamBuffer, nullptr);
        const int expected = base + (c.extra == -1 ? int(kitMemory) : c.extra == -2 ? int(streamBuffer) : c.extra);
        EXPECT_EQ(clip->GetMemorySize(), expected);
        // 2000 stereo frames of 16 bits are 2000 * 4 = 8000 bytes, and the kit adds its own
        // bookkeeping to that.
        if (!c.resource)
            EXPECT_GT(kitMemory, 8000u) << "the decoded samples";
    }
    EXPECT_EQ(base, 0);
}

// A restart destroys the kit's sounds, so each clip has to load again from what it kept. Only the
// stream still has bytes; the other two turn to the disk, where these test objects were never
// stored.
TEST_F(AudioClipTest, ARestartReloadsEveryKindOfClip)
{
    AudioClip* stream = RawStream(*this, NewClip(), 1000);      // keeps its bytes
    AudioClip* sample = ClipFromBytes(Tone(1000), 0, 0);        // dropped them: read again from its file
    AudioClip* empty = NewClip();
    ASSERT_NE(stream->GetSound(), nullptr);
    ASSERT_NE(sample->GetSound(), nullptr);
    LogCapture log;
    // Cleared after the first loads, so the single CreateSound counted at the end is the stream's
    // reload. The other two clips fail before asking the kit for a sound.
    AudioTrace().clear();
    m_Manager->RestartAudioSystem();
    EXPECT_NE(stream->GetSound(), nullptr) << "loaded again from its bytes";
    EXPECT_EQ(stream->GetStreamInstanceCount(), 1u);
    EXPECT_EQ(sample->GetSound(), nullptr) << "released at the shutdown, and not stored on disk";
    EXPECT_EQ(empty->GetSound(), nullptr);
    // One message for the sample and one for the empty clip.
    EXPECT_EQ(log.Count("Trying to reload asset from disk that is not stored on disk"), 2);
    EXPECT_EQ(TraceStartingWith("System::CreateSound").size(), 1u);
}
}  // namespace

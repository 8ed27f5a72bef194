// Clips of web downloads: which URLs and types are taken, the kit's file
// callbacks over a request, and playing while the bytes arrive.
#include <gtest/gtest.h>

#include <cstring>

#include "Kits/Audio/AudioKit.h"
#include "Runtime/Audio/AudioClip.h"
#include "Tests/Runtime/Audio/AudioClipTestSupport.h"
#include "Tests/Runtime/Serialize/WWW/FakeWWW.h"
#include "Tests/Support/LogCapture.h"

using namespace AudioKit;

namespace
{
/// A request whose progress the test sets (the fake's own is 0 or 1).
class FeedingRequest : public FakeWWW
{
public:
    using FakeWWW::FakeWWW;
    float GetProgress() const override { return m_Progress; }
    /// Bytes arrive; progress follows them against the whole size.
    void Arrive(const std::vector<uint8_t>& whole, size_t until, bool claimProgress = true)
    {
        if (until > m_Fed)
            Receive(whole.data() + m_Fed, until - m_Fed, until == whole.size());
        m_Fed = std::max(m_Fed, until);
        if (claimProgress)
            m_Progress = float(double(m_Fed) / double(whole.size()));
    }
    float m_Progress = 0.0f;
    size_t m_Fed = 0;
};

TEST_F(AudioClipTest, WebRequestsAreTakenByTheirTypeOrRefusedWithTheReason)
{
    struct Case
    {
        const char* url;
        bool realtime;
        int32_t type;
        bool accepted;
        const char* message;
    } const kCases[] = {
        {"http://example.invalid/song.OGG", false, 0, false, "Streaming of 'ogg' on this platform is not supported"},
        {"http://example.invalid/song.ogg", true, 0, false, "Streaming of 'ogg' on this platform is not supported"},
        {"http://example.invalid/a.wav", true, 14, false, "Streaming of 'wav' on this platform is not supported"},
        {"https://ann:secret@example.invalid/sound.xyz?token=abc", false, 0, false,
         "Unable to determine the audio type from the URL (https://example.invalid/sound.xyz) . Please specify the "
         "type."},
        {"http://example.invalid/stream", false, 0, false,
         "Unable to determine the audio type from the URL (http://example.invalid/stream) . Please specify the "
         "type."},
        {"http://example.invalid/sound.xyz", false, 20, true, nullptr},
        {"http://example.invalid/tune.xm", true, 0, false,
         "Tracker files (XM/IT/MOD/S3M) cannot be streamed in realtime but must be fully downloaded before they can "
         "play."},
        {"http://example.invalid/tune.bin", true, 10, false, "Tracker files (XM/IT/MOD/S3M)"},
        {"http://example.invalid/tune.xm", false, 0, true, nullptr},
        {"http://example.invalid/voice.MP3", true, 0, true, nullptr},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.url);
        FeedingRequest* request = new FeedingRequest(c.url);
        AudioClip* clip = NewClip();
        LogCapture log;
        EXPECT_EQ(clip->InitFromWebRequest(request, c.realtime, c.type), c.accepted);
        if (c.message)
        {
            EXPECT_EQ(log.Count(c.message), 1);
            EXPECT_FALSE(log.Contains("secret")) << "no password in the log";
            EXPECT_FALSE(log.Contains("token")) << "no query in the log";
            EXPECT_EQ(request->GetReferenceCountForTesting(), 1);
            EXPECT_EQ(clip->GetWebRequest(), nullptr);
        }
        else
        {
            EXPECT_TRUE(log.Entries().empty());
            EXPECT_EQ(request->GetReferenceCountForTesting(), 2);
            EXPECT_EQ(request->GetAudioClip(), clip);
            EXPECT_FALSE(clip->IsReadyToPlay()) << "nothing downloaded yet";
        }
        DestroyClip(clip);
        EXPECT_EQ(request->GetReferenceCountForTesting(), 1) << "the clip's reference dropped";
        EXPECT_EQ(request->GetAudioClip(), nullptr);
        request->Release();
    }
}

TEST_F(AudioClipTest, TheFileCallbacksOverARequest)
{
    std::vector<uint8_t> whole(200);
    for (size_t i = 0; i < whole.size(); ++i)
        whole[i] = uint8_t(i);
    FeedingRequest* request = new FeedingRequest("http://example.invalid/a.wav");
    uint32_t size = 0;
    void* handle = nullptr;
    void* cursor = nullptr;
    EXPECT_EQ(WebClipOpen(nullptr, &size, &handle, &cursor), kErrInvalidParam);
    const char* name = reinterpret_cast<const char*>(static_cast<WWW*>(request));
    EXPECT_EQ(WebClipOpen(name, &size, &handle, &cursor), kErrNotReady) << "no byte yet";
    EXPECT_EQ(request->LockDepth(), 0);

    request->Arrive(whole, 100);  // progress 0.5
    ASSERT_EQ(WebClipOpen(name, &size, &handle, &cursor), kOk);
    EXPECT_EQ(size, 200u) << "1 / progress x downloaded";
    EXPECT_EQ(handle, static_cast<void*>(static_cast<WWW*>(request)));

    uint8_t buffer[64] = {};
    uint32_t read = 0;
    struct Step
    {
        const char* name;
        int32_t seekTo;  // -1: no seek
        Result seekResult;
        uint32_t wanted;
        Result readResult;
        uint32_t got;
    } const kSteps[] = {
        {"a whole read", 0, kOk, 40, kOk, 40},
        {"a short read", 80, kOk, 40, kErrFileEof, 20},
        {"at exactly the downloaded count while it runs", -1, kOk, 10, kErrNotReady, 0},
        {"past the downloaded bytes", 150, kOk, 10, kErrNotReady, 0},
        {"past the estimated size", 201, kErrFileCouldNotSeek, 0, kOk, 0},
        {"at the estimated size", 200, kOk, 0, kOk, 0},
    };
    for (const Step& step : kSteps)
    {
        SCOPED_TRACE(step.name);
        if (step.seekTo >= 0)
            EXPECT_EQ(WebClipSeek(handle, uint32_t(step.seekTo), cursor), step.seekResult);
        if (step.wanted)
        {
            EXPECT_EQ(WebClipRead(handle, buffer, step.wanted, &read, cursor), step.readResult);
            EXPECT_EQ(read, step.got);
        }
        EXPECT_EQ(request->LockDepth(), 0);
    }
    WebClipSeek(handle, 80, cursor);
    WebClipRead(handle, buffer, 10, &read, cursor);
    EXPECT_EQ(buffer[0], 80);
    EXPECT_EQ(buffer[9], 89);

    // Done: at the end a read is the end of the file.
    request->Arrive(whole, 200);
    WebClipSeek(handle, 200, cursor);
    EXPECT_EQ(WebClipRead(handle, buffer, 10, &read, cursor), kErrFileEof);
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(WebClipRead(nullptr, buffer, 10, &read, cursor), kErrInvalidParam);
    EXPECT_EQ(WebClipSeek(nullptr, 0, cursor), kErrInvalidParam);
    EXPECT_EQ(WebClipClose(nullptr, cursor), kErrInvalidParam);
    EXPECT_EQ(WebClipClose(handle, cursor), kOk);
    EXPECT_EQ(WebClipClose(handle, nullptr), kOk) << "no cursor: nothing to free";

    // With progress 0 the size is unknown: opened, but it cannot seek.
    FeedingRequest* unknown = new FeedingRequest("http://example.invalid/b.wav");
    unknown->Arrive(whole, 50, false);
    ASSERT_EQ(WebClipOpen(reinterpret_cast<const char*>(static_cast<WWW*>(unknown)), &size, &handle, &cursor), kOk);
    EXPECT_EQ(WebClipSeek(handle, 0, cursor), kErrFileCouldNotSeek);
    EXPECT_EQ(WebClipRead(handle, buffer, 50, &read, cursor), kOk);
    EXPECT_EQ(WebClipClose(handle, cursor), kOk);

    // A realtime stream's clip never seeks.
    AudioClip* clip = NewClip();
    ASSERT_TRUE(clip->InitFromWebRequest(request, true, 20));
    ASSERT_EQ(WebClipOpen(name, &size, &handle, &cursor), kOk);
    EXPECT_EQ(WebClipSeek(handle, 0, cursor), kErrFileCouldNotSeek);
    EXPECT_EQ(WebClipClose(handle, cursor), kOk);
    DestroyClip(clip);
    request->Release();
    unknown->Release();
}

TEST_F(AudioClipTest, ADownloadedClipIsReadyOnlyWhenTheDownloadIsComplete)
{
    const std::vector<uint8_t> wav = ReadFileBytes(AudioFixture("wav_i16_stereo.wav"));
    const std::vector<float> expected = ReadFloatFile(AudioFixture("wav_i16_stereo.wav.sox.f32"));
    FeedingRequest* request = new FeedingRequest("http://example.invalid/loop.wav");
    request->Arrive(wav, wav.size() - 1);
    AudioClip* clip = NewClip();
    clip->m_3D = false;
    ASSERT_TRUE(clip->InitFromWebRequest(request, false, 0));
    EXPECT_FALSE(clip->IsReadyToPlay());
    EXPECT_EQ(clip->GetSound(), nullptr);
    request->Arrive(wav, wav.size());
    ASSERT_EQ(request->GetProgress(), 1.0f);
    EXPECT_TRUE(clip->IsReadyToPlay());
    EXPECT_EQ(clip->GetLoadState(), AudioClip::kLoadStateLoaded);
    EXPECT_FALSE(clip->IsStreamed()) << "the kit's sound is a sample";
    EXPECT_EQ(clip->GetSampleCount(), expected.size() / 2);
    std::vector<float> samples(expected.size());
    clip->GetData(samples.data(), clip->GetSampleCount(), 0);
    EXPECT_EQ(samples, expected);
    EXPECT_EQ(clip->GetStreamInstanceCount(), 1u) << "handled as a streamed clip";
    DestroyClip(clip);
    request->Release();
}

TEST_F(AudioClipTest, ARealtimeClipPlaysWhileItsBytesArrive)
{
    const std::vector<uint8_t> wav = ReadFileBytes(AudioFixture("wav_i16_stereo.wav"));
    const std::vector<float> expected = ReadFloatFile(AudioFixture("wav_i16_stereo.wav.sox.f32"));
    FeedingRequest* request = new FeedingRequest("http://example.invalid/live.wav");
    AudioClip* clip = NewClip();
    clip->m_3D = false;
    ASSERT_TRUE(clip->InitFromWebRequest(request, true, 0));
    EXPECT_FALSE(clip->IsReadyToPlay()) << "no byte yet";
    request->Arrive(wav, 4096);
    ASSERT_TRUE(clip->IsReadyToPlay());
    EXPECT_EQ(clip->GetStreamInstanceCount(), 0u) << "a realtime stream is made afresh for every play";
    AudioKit::Channel channel = clip->CreateChannel();
    ASSERT_FALSE(channel.IsNull());
    channel.SetPaused(false);
    std::vector<float> played;
    for (size_t until = 4096;; until = std::min(wav.size(), until + 3000))
    {
        request->Arrive(wav, until);
        m_Manager->Update();  // the kit reads the download ahead here, on this thread
        const int locksBefore = request->LockCount();
        const std::vector<float> block = Render(1024);
        EXPECT_EQ(request->LockCount(), locksBefore) << "the mix read the request";
        played.insert(played.end(), block.begin(), block.end());
        if (until == wav.size())
            break;
    }
    for (int i = 0; i < 40; ++i)
    {
        m_Manager->Update();
        const std::vector<float> block = Render(1024);
        played.insert(played.end(), block.begin(), block.end());
    }
    // Silent while starved, then on: the sounding frames are the file's.
    auto sounding = [](const std::vector<float>& s) {
        std::vector<float> out;
        for (size_t f = 0; f + 1 < s.size(); f += 2)
            if (s[f] != 0.0f || s[f + 1] != 0.0f)
                out.insert(out.end(), {s[f], s[f + 1]});
        return out;
    };
    EXPECT_EQ(sounding(played), sounding(expected));
    DestroyClip(clip);
    request->Release();
}
}  // namespace

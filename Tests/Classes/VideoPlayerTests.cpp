/*
 * Exercises a video player against scripted fakes, so loading, clock-driven decoding, seeking and
 * error reports can be checked without media or a decoder. A test writes a script for a URL, the
 * device copies it into the asset it creates, and the asset passes the frames on to its reader.
 * The copy counter and the sampler's log are held through shared pointers, so tests can read them
 * although the player owns the objects that write to them. Playing to a texture needs a fixed
 * order: load the movie, set the item's status, announce it, start texture playback, then move the
 * clock and ask for the current texture.
 */
#include "Classes/Vorna/VideoPlayer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Tests/Support/LogCapture.h"

namespace
{
// Ticks per second, one tick to a frame: frame 150 lies at 5 s and frame 60 at 2 s.
constexpr int32_t kFrameTimescale = 30;

// The value of the resulting time is the frame number itself, which is why the sampler's log of
// presentation values can be read as a list of frame numbers.
MediaTime FrameTime(int64_t frame)
{
    return MediaTime::Make(frame, kFrameTimescale);
}

/// A reader over scripted frames, one per presentation time.
class FakeReader : public VideoAssetReader
{
public:
    bool CanAddOutput() const override { return canAddOutput; }
    void AddOutput() override {}
    bool StartReading() override
    {
        // A refused start leaves the reader not reading, so its state agrees with the value
        // returned.
        reading = startSucceeds;
        return startSucceeds;
    }
    VideoError GetError() const override { return VideoError{"reader refused", std::nullopt}; }
    bool IsReading() const override { return reading; }
    // Counts each call, including the one that finds no frame left. With five scripted frames the
    // sixth call returns null and ends the reading, and the counter then stands at 6.
    std::unique_ptr<VideoSampleBuffer> CopyNextSampleBuffer() override
    {
        ++*copies;
        if (next >= frames.size())
        {
            reading = false;
            return nullptr;
        }
        auto buffer = std::make_unique<VideoSampleBuffer>();
        buffer->presentationTime = frames[next++];
        buffer->width = 2;
        buffer->height = 1;
        // Two pixels by one at four bytes each make the 8 bytes, so the buffer agrees with the
        // width and height set above.
        buffer->bgra.assign(8, 0);
        return buffer;
    }
    void CancelReading() override { reading = false; }

    std::vector<MediaTime> frames;
    size_t next = 0;
    bool canAddOutput = true;
    bool startSucceeds = true;
    bool reading = false;
    // Stands alone only until FakeAsset::CreateReader swaps in the device's counter. A test can
    // then still read the count when the player has dropped the reader.
    std::shared_ptr<int> copies = std::make_shared<int>(0);
};

// The answers a FakeAsset gives. The defaults describe a movie that loads and whose reader starts
// but delivers no frames, so a case sets only the field it is about.
struct FakeAssetScript
{
    bool playable = true;
    std::string failingKey;  // a key that fails to load
    float width = 2.0f;
    float height = 1.0f;
    MediaTime duration = FrameTime(150);
    // The ids are neither consecutive nor counted from zero, so a player that used track positions
    // in place of ids would fail the audio mix check.
    std::vector<int> audioTracks = {3, 5};
    std::vector<MediaTime> frames;
    bool readerFails = false;
    bool canAddOutput = true;
    bool startSucceeds = true;
    bool deferLoading = false;  // the test completes the load itself
};

// Answers from its own copy of the script. Changing the device's script after LoadVideo has no
// effect on an asset already made, so scripts have to be complete before the load.
class FakeAsset : public VideoAsset
{
public:
    FakeAsset(std::string url, FakeAssetScript script, std::shared_ptr<int> copies)
        : m_URL(std::move(url)), m_Script(std::move(script)), m_Copies(std::move(copies))
    {
    }
    const std::string& GetURL() const override { return m_URL; }
    // Unless loading is deferred, the completion runs inside this call, so the player has dealt
    // with the result before LoadVideo returns. When deferred, it waits in pendingDone until a
    // test calls it.
    void LoadValuesAsynchronously(const std::vector<std::string>& keys, std::function<void()> done) override
    {
        requestedKeys = keys;
        if (m_Script.deferLoading)
            pendingDone = std::move(done);
        else
            done();
    }
    // Fails just the one scripted key and leaves outError untouched for the others. The error
    // carries a description and a reason, which the player prints on two lines.
    bool IsKeyLoaded(const std::string& key, VideoError& outError) const override
    {
        if (key != m_Script.failingKey)
            return true;
        outError = VideoError{"key " + key + " failed", "the file is damaged"};
        return false;
    }
    bool IsPlayable() const override { return m_Script.playable; }
    bool GetFirstVideoTrackSize(float& w, float& h) const override
    {
        w = m_Script.width;
        h = m_Script.height;
        return true;
    }
    MediaTime GetDuration() const override { return m_Script.duration; }
    std::vector<int> GetAudioTrackIds() const override { return m_Script.audioTracks; }
    // Records the requested range before it can fail, but does not apply it: the reader gets the
    // whole scripted list whatever the start and duration are.
    std::unique_ptr<VideoAssetReader> CreateReader(const MediaTime& start, const MediaTime& duration,
                                                   VideoError& outError) override
    {
        readerRange = {start, duration};
        if (m_Script.readerFails)
        {
            outError = VideoError{"no reader", "out of decoders"};
            return nullptr;
        }
        auto reader = std::make_unique<FakeReader>();
        reader->frames = m_Script.frames;
        reader->canAddOutput = m_Script.canAddOutput;
        reader->startSucceeds = m_Script.startSucceeds;
        // Readers made by one device add to the same counter, so the count runs on when a reader
        // is replaced.
        reader->copies = m_Copies;
        return reader;
    }

    std::vector<std::string> requestedKeys;
    std::function<void()> pendingDone;
    std::pair<MediaTime, MediaTime> readerRange;

private:
    std::string m_URL;
    FakeAssetScript m_Script;
    std::shared_ptr<int> m_Copies;
};

// A clock that stands still until a test writes to now. Seek only notes its target and Play only
// sets the rate, so a test that seeks must also move the clock there itself.
class FakePlayback : public VideoPlayback
{
public:
    explicit FakePlayback(VideoPlayerItem& item) : item(&item) {}
    VideoPlayerItem* GetCurrentItem() const override { return item; }
    void ReplaceCurrentItem(VideoPlayerItem* newItem) override { item = newItem; }
    MediaTime GetCurrentTime() const override { return now; }
    float GetRate() const override { return rate; }
    void Play() override { rate = 1.0f; }
    void Pause() override { rate = 0.0f; }
    void Seek(const MediaTime& time) override { seeks.push_back(time); }
    void SetAllowsExternalPlayback(bool allows) override { externalPlayback = allows; }

    VideoPlayerItem* item;
    MediaTime now = MediaTime::Zero();
    float rate = 0.0f;
    std::vector<MediaTime> seeks;
    // Starts as true so that finding false later proves the player switched it off.
    bool externalPlayback = true;
};

// Makes assets from the scripts and remembers the last one, sharing its ownership so that a test
// can inspect it. A URL without a script gets a default one, because the map's operator[] inserts
// it.
class FakeDevice : public VideoMediaDevice
{
public:
    std::shared_ptr<VideoAsset> CreateURLAsset(const std::string& url) override
    {
        if (url.empty())
            return nullptr;
        lastAsset = std::make_shared<FakeAsset>(url, scripts[url], copies);
        return lastAsset;
    }
    std::unique_ptr<VideoPlayback> CreatePlayer(VideoPlayerItem& item, VideoPlaybackObserver&) override
    {
        ++playersMade;
        auto playback = std::make_unique<FakePlayback>(item);
        // Ownership goes to the caller and only the plain pointer stays here. It may be used only
        // as long as the VideoPlayer keeps this playback, so not after UnloadPlayer.
        player = playback.get();
        return playback;
    }

    std::map<std::string, FakeAssetScript> scripts;
    std::shared_ptr<FakeAsset> lastAsset;
    FakePlayback* player = nullptr;
    int playersMade = 0;
    std::shared_ptr<int> copies = std::make_shared<int>(0);
};

/// Hands out texture names 100, 101, ... and records what it sampled.
class RecordingSampler : public VideoFrameSampler
{
public:
    // Kept apart from the sampler because the player takes ownership of the sampler, while the
    // test holds on to the log.
    struct Log
    {
        int inits = 0;
        int releases = 0;
        std::vector<int64_t> sampledFrames;  // presentation values
        std::vector<std::pair<int, int>> sizes;
    };
    explicit RecordingSampler(std::shared_ptr<Log> log) : m_Log(std::move(log)) {}
    // Resets the current texture but not the next name, so a texture sampled after a second Init
    // can't be mistaken for an earlier one.
    void Init() override
    {
        ++m_Log->inits;
        m_Current = 0;
    }
    void Release() override
    {
        ++m_Log->releases;
        m_Current = 0;
    }
    // Gives out a new name on each call. Two equal results from CurFrameTexture therefore prove
    // that nothing was sampled in between, which a constant name could not show.
    unsigned Sample(const VideoSampleBuffer& buffer, int width, int height) override
    {
        m_Log->sampledFrames.push_back(buffer.presentationTime.value);
        m_Log->sizes.emplace_back(width, height);
        m_Current = m_NextName++;
        return m_Current;
    }
    unsigned Current() const override { return m_Current; }

private:
    std::shared_ptr<Log> m_Log;
    unsigned m_Current = 0;
    unsigned m_NextName = 100;
};

struct RecordingDelegate : VideoPlayerDelegate
{
    void OnPlayerReady() override { ++ready; }
    void OnPlayerDidFinishPlayingVideo() override { ++finished; }
    int ready = 0;
    int finished = 0;
};

class VideoPlayerTest : public testing::Test
{
protected:
    // Passes m_Device and m_Samples on to the player, which works only because both are declared,
    // and so constructed, before m_Player.
    VideoPlayerTest() : m_Player(m_Device, std::make_unique<RecordingSampler>(m_Samples))
    {
        m_Player.SetDelegate(&m_Delegate);
    }

    /// Loads url and lets its item become ready to play.
    void LoadReady(const std::string& url)
    {
        // A failed ASSERT returns from this helper only; the test that called it carries on with a
        // player that is not ready.
        ASSERT_TRUE(m_Player.LoadVideo(url));
        VideoPlayerItem* item = m_Player.GetPlayerItem();
        ASSERT_NE(item, nullptr);
        // Changing the status does nothing by itself. The player looks at it when it is told of
        // the change, so the assignment has to come before ObserveValueForKeyPath.
        item->status = VideoPlayerItem::kStatusReadyToPlay;
        m_Player.ObserveValueForKeyPath(kVideoItemStatusContext, item);
        ASSERT_TRUE(m_Player.ReadyToPlay());
    }

    FakeDevice m_Device;
    std::shared_ptr<RecordingSampler::Log> m_Samples = std::make_shared<RecordingSampler::Log>();
    RecordingDelegate m_Delegate;
    // Declared last so that it is destroyed first, while the device, the log and the delegate it
    // was given still exist.
    VideoPlayer m_Player;
};

const char kMovie[] = "file:///bundle/Data/Raw/intro.mp4";
}  // namespace

// The scheme decides, in upper or lower case, and no slashes need to follow the colon. A bare path
// is refused although it names a local file, and so is "files:", which merely begins with the same
// letters.
TEST(VideoPlayerStatics, OnlyFileURLsPlayToTextures)
{
    struct Case
    {
        const char* url;
        bool expected;
    } const cases[] = {
        {"file:///bundle/intro.mp4", true}, {"FILE:///bundle/intro.mp4", true}, {"file:intro.mp4", true},
        {"http://example.org/a.mp4", false}, {"https://example.org/a.mp4", false},
        {"/bundle/intro.mp4", false},       {"files:///a.mp4", false},         {"", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(VideoPlayer::CanPlayToTexture(c.url), c.expected);
    }
}

// 90 ticks at 30 per second give 3 s, but the same numbers without the valid flag give 0. A
// further flag bit beside kValid must not change the result, so the flag has to be tested as a bit
// and not by equality.
TEST(VideoPlayerStatics, DurationSecondsNeedsTheValidFlag)
{
    struct Case
    {
        MediaTime duration;
        double expected;
    } const cases[] = {
        {MediaTime::Make(90, 30), 3.0},
        {MediaTime{90, 30, 0, 0}, 0.0},
        {MediaTime{90, 30, MediaTime::kValid | 4u, 0}, 3.0},
        {MediaTime::Make(1, 600), 1.0 / 600.0},
    };
    for (const Case& c : cases)
    {
        FakeDevice device;
        device.scripts[kMovie].duration = c.duration;
        VideoPlayer player(device, std::make_unique<RecordingSampler>(std::make_shared<RecordingSampler::Log>()));
        ASSERT_TRUE(player.LoadVideo(kMovie));
        player.GetPlayerItem()->status = VideoPlayerItem::kStatusReadyToPlay;
        player.ObserveValueForKeyPath(kVideoItemStatusContext, player.GetPlayerItem());
        EXPECT_DOUBLE_EQ(player.DurationSeconds(), c.expected);
    }
}

// One third exceeds 333333/1000000 by a third of a millionth, and the comparison must still see
// it. An invalid time sorts after even INT64_MAX seconds. Two invalid times are equal, and a
// timescale of 0 makes a time invalid even with the valid flag set.
TEST(VideoPlayerStatics, MediaTimesCompareExactlyAcrossTimescales)
{
    EXPECT_EQ(CompareMediaTime(MediaTime::Make(1, 30), MediaTime::Make(20, 600)), 0);
    EXPECT_EQ(CompareMediaTime(MediaTime::Make(1, 3), MediaTime::Make(333333, 1000000)), 1);
    EXPECT_EQ(CompareMediaTime(MediaTime::Zero(), MediaTime::Make(1, 1000000000)), -1);
    EXPECT_EQ(CompareMediaTime(MediaTime(), MediaTime::Make(INT64_MAX, 1)), 1) << "invalid comes last";
    EXPECT_EQ(CompareMediaTime(MediaTime(), MediaTime{5, 0, MediaTime::kValid, 0}), 0);
}

TEST(VideoPlayerHost, ThereIsNoDecoderSoEveryMovieCannotBePlayed)
{
    // Capturing has to begin before LoadVideo, since the error is printed before that call
    // returns.
    LogCapture log;
    VideoPlayer player;  // the host's device and GL sampling
    EXPECT_FALSE(player.LoadVideo("")) << "no asset for an empty URL";
    // True means that the load was begun, not that it succeeded; the failure shows only on the
    // console and in ReadyToPlay.
    ASSERT_TRUE(player.LoadVideo(kMovie));  // no main run loop: it completes at once
    EXPECT_EQ(log.ConsoleText(), "[prepareAsset]Error: Item cannot be played\n");
    EXPECT_FALSE(player.ReadyToPlay());
    EXPECT_FALSE(player.PlayToTexture());
    EXPECT_EQ(player.CurFrameTexture(), 0u);
    EXPECT_EQ(player.GetPlayback(), nullptr);
}

// Readiness takes two steps: the asset's keys must be loaded and the item must report that it is
// ready. The asset's part is over when LoadVideo returns, so the rest of the test varies only the
// item's notification.
TEST_F(VideoPlayerTest, ReadyOnceItemAndAssetAreAndLoadsTheTwoKeys)
{
    ASSERT_TRUE(m_Player.LoadVideo(kMovie));
    // Compared as a vector, so the order of the two keys matters as well as their names.
    EXPECT_EQ(m_Device.lastAsset->requestedKeys, (std::vector<std::string>{"tracks", "playable"}));
    ASSERT_NE(m_Device.player, nullptr);
    EXPECT_FALSE(m_Device.player->externalPlayback);
    EXPECT_FALSE(m_Player.ReadyToPlay()) << "the item's status is not known yet";
    EXPECT_EQ(m_Delegate.ready, 0);

    VideoPlayerItem* item = m_Player.GetPlayerItem();
    m_Player.ObserveValueForKeyPath(kVideoItemStatusContext, item);  // still unknown
    EXPECT_FALSE(m_Player.ReadyToPlay());
    int other = 0;
    item->status = VideoPlayerItem::kStatusReadyToPlay;
    // The item is already ready here, so only the checks on the observed object and on the context
    // keep the player from becoming ready. Without them one of these two calls would raise the
    // delegate's count too early.
    m_Player.ObserveValueForKeyPath(kVideoItemStatusContext, &other);  // someone else's item
    m_Player.ObserveValueForKeyPath(7, item);                          // another context
    EXPECT_FALSE(m_Player.ReadyToPlay());
    m_Player.ObserveValueForKeyPath(kVideoItemStatusContext, item);
    EXPECT_TRUE(m_Player.ReadyToPlay());
    EXPECT_EQ(m_Delegate.ready, 1);
    EXPECT_EQ(m_Player.GetVideoWidth(), 2.0f);
    EXPECT_EQ(m_Player.GetDuration(), FrameTime(150));

    m_Player.PlayerItemDidReachEnd(*item);
    EXPECT_EQ(m_Delegate.finished, 1);
}

// Two of the failures arise while the asset loads, the third later through the item's status.
// LoadVideo returns true in all three. An error with a reason prints a second line, one without
// prints only its description.
TEST_F(VideoPlayerTest, LoadingFailuresAreReportedUnderPrepareAsset)
{
    struct Case
    {
        const char* name;
        FakeAssetScript script;
        bool failItem;
        const char* console;
    } const cases[] = {
        {"a key fails", {.failingKey = "playable"}, false,
         "[prepareAsset]Error: key playable failed\nthe file is damaged\n"},
        {"not playable", {.playable = false}, false, "[prepareAsset]Error: Item cannot be played\n"},
        {"the item fails", {}, true, "[prepareAsset]Error: cannot decode\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeDevice device;
        device.scripts[kMovie] = c.script;
        VideoPlayer player(device, std::make_unique<RecordingSampler>(std::make_shared<RecordingSampler::Log>()));
        LogCapture log;
        ASSERT_TRUE(player.LoadVideo(kMovie));
        if (c.failItem)
        {
            player.GetPlayerItem()->status = VideoPlayerItem::kStatusFailed;
            // Set before the notification, because the player prints the item's error while
            // handling it.
            player.GetPlayerItem()->error = VideoError{"cannot decode", std::nullopt};
            player.ObserveValueForKeyPath(kVideoItemStatusContext, player.GetPlayerItem());
        }
        EXPECT_EQ(log.ConsoleText(), c.console);
        EXPECT_FALSE(player.ReadyToPlay());
        EXPECT_FALSE(player.PlayToTexture());
    }
}

// Reading frames needs a file URL, playing does not. PlayToTexture therefore succeeds without a
// reader, the texture stays 0, and the same playback can still be attached to a view.
TEST_F(VideoPlayerTest, ARemoteMoviePlaysToAViewButNotToATexture)
{
    const std::string remote = "http://example.org/intro.mp4";
    LoadReady(remote);
    // Created after LoadReady, so that it holds only what PlayToTexture prints.
    LogCapture log;
    EXPECT_TRUE(m_Player.PlayToTexture()) << "the movie plays; only its texture is missing";
    EXPECT_EQ(log.ConsoleText(), "[prepareReader]Error: non-file url. no video to texture.\n");
    EXPECT_FALSE(m_Player.HasReader());
    EXPECT_EQ(m_Player.CurFrameTexture(), 0u);

    VideoPlayerView view(ViewRect{0, 0, 320, 480});
    EXPECT_TRUE(m_Player.PlayToView(view));
    EXPECT_EQ(view.player, m_Player.GetPlayback());
    EXPECT_TRUE(m_Player.IsPlaying());
}

// Setting up a reader can fail when it is created, when its output is added and when it is
// started. Each failure prints its own message and leaves no reader, yet PlayToTexture returns
// true because the movie itself plays.
TEST_F(VideoPlayerTest, ReaderFailuresAreReportedUnderPrepareReader)
{
    struct Case
    {
        const char* name;
        FakeAssetScript script;
        const char* console;
    } const cases[] = {
        {"no reader", {.readerFails = true}, "[prepareReader]Error: no reader\nout of decoders\n"},
        {"no output", {.canAddOutput = false}, "[prepareReader]Error: canAddOutput returned false\n"},
        {"no start", {.startSucceeds = false}, "[prepareReader]Error: reader refused\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeDevice device;
        device.scripts[kMovie] = c.script;
        auto samples = std::make_shared<RecordingSampler::Log>();
        VideoPlayer player(device, std::make_unique<RecordingSampler>(samples));
        // LoadReady works on the fixture's player, so the player of each case is made ready by
        // hand in the same steps.
        ASSERT_TRUE(player.LoadVideo(kMovie));
        player.GetPlayerItem()->status = VideoPlayerItem::kStatusReadyToPlay;
        player.ObserveValueForKeyPath(kVideoItemStatusContext, player.GetPlayerItem());
        LogCapture log;
        EXPECT_TRUE(player.PlayToTexture());
        EXPECT_EQ(log.ConsoleText(), c.console);
        EXPECT_FALSE(player.HasReader());
        // Sampling may be set up only once the reader has started; otherwise a failed reader would
        // leave an Init without a Release.
        EXPECT_EQ(samples->inits, 0);
    }
}

// A frame is shown once it is the first one later than the clock, and a frame exactly at the clock
// already counts as late. The copy counter tells decoding apart from sampling: late frames are
// copied but never sampled.
TEST_F(VideoPlayerTest, DecodingCatchesUpWithTheClockAndSamplesEachNewFrameOnce)
{
    m_Device.scripts[kMovie].frames = {FrameTime(0), FrameTime(1), FrameTime(2), FrameTime(3), FrameTime(4)};
    LoadReady(kMovie);
    ASSERT_TRUE(m_Player.PlayToTexture());
    ASSERT_TRUE(m_Player.HasReader());
    EXPECT_EQ(m_Device.lastAsset->readerRange.first, MediaTime::Zero());
    EXPECT_EQ(m_Device.lastAsset->readerRange.second, FrameTime(150));
    EXPECT_EQ(m_Samples->inits, 1);
    // Taken after LoadReady, because the playback exists only once a movie has been loaded.
    FakePlayback& clock = *m_Device.player;
    int& copies = *m_Device.copies;

    EXPECT_EQ(m_Player.CurFrameTexture(), 0u) << "the clock has not moved: nothing decoded";
    EXPECT_EQ(copies, 0);

    // The clock at frame 2: frames 0 to 2 are late, so decoding runs on to
    // the first frame after the clock, which is the one shown.
    clock.now = FrameTime(2);
    const unsigned first = m_Player.CurFrameTexture();
    EXPECT_EQ(first, 100u);
    // Four copies: frames 0, 1 and 2 are passed over and frame 3 is kept.
    EXPECT_EQ(copies, 4);
    EXPECT_EQ(m_Samples->sampledFrames, std::vector<int64_t>{3});
    EXPECT_EQ(m_Samples->sizes[0], std::make_pair(2, 1));

    // The same frame again: nothing is decoded and the texture is the same.
    EXPECT_EQ(m_Player.CurFrameTexture(), first);
    EXPECT_EQ(copies, 4);
    EXPECT_EQ(m_Samples->sampledFrames.size(), 1u);

    // Frame 3, held until now, is no longer later than the clock, so one more copy brings frame 4
    // and a new texture name.
    clock.now = FrameTime(3);
    EXPECT_EQ(m_Player.CurFrameTexture(), 101u);
    EXPECT_EQ(m_Samples->sampledFrames, (std::vector<int64_t>{3, 4}));

    // Out of frames: 0, and the sampling is let go of.
    clock.now = FrameTime(10);
    EXPECT_EQ(m_Player.CurFrameTexture(), 0u);
    EXPECT_EQ(m_Samples->releases, 1);
    // Asking again after the end must not release a second time; the count is checked once more
    // below.
    EXPECT_EQ(m_Player.CurFrameTexture(), 0u);
    clock.now = FrameTime(11);
    EXPECT_EQ(m_Player.CurFrameTexture(), 0u) << "a reader that no longer reads decodes nothing";
    EXPECT_EQ(m_Samples->releases, 1);
    EXPECT_EQ(m_Samples->sampledFrames.size(), 2u);
}

// The jump in the frames from 2 to 60 stands for the seek, as the fake reader does not reposition
// itself. SeekTo takes seconds, so 2 becomes the time 2/1, the same moment as frame 60.
TEST_F(VideoPlayerTest, SeekingSetsBothTimestampsSoTheNextFrameIsSampled)
{
    m_Device.scripts[kMovie].frames = {FrameTime(0), FrameTime(1), FrameTime(2), FrameTime(60), FrameTime(61)};
    LoadReady(kMovie);
    ASSERT_TRUE(m_Player.PlayToTexture());
    FakePlayback& clock = *m_Device.player;
    clock.now = FrameTime(1);
    EXPECT_EQ(m_Player.CurFrameTexture(), 100u);  // frame 2

    m_Player.SeekTo(2);
    EXPECT_EQ(m_Player.GetCurFrameTimestamp(), MediaTime::Make(2, 1));
    EXPECT_EQ(m_Player.GetLastFrameTimestamp(), MediaTime::Make(2, 1));
    // The first seek is the load's, to the start of the new item.
    EXPECT_EQ(clock.seeks, (std::vector<MediaTime>{MediaTime::Zero(), MediaTime::Make(2, 1)}));

    // The fake clock did not follow the seek, so it is set to the target here. Frame 60 lies
    // exactly on the clock and is passed over, which makes 61 the sampled one.
    clock.now = FrameTime(60);
    EXPECT_EQ(m_Player.CurFrameTexture(), 101u) << "the first frame past the seek target";
    EXPECT_EQ(m_Samples->sampledFrames, (std::vector<int64_t>{2, 61}));

    m_Player.Rewind();
    EXPECT_EQ(m_Player.GetCurFrameTimestamp(), MediaTime::Zero());
    EXPECT_EQ(m_Player.GetLastFrameTimestamp(), MediaTime::Zero());
    EXPECT_EQ(clock.seeks.back(), MediaTime::Zero());
    // The held frame is now behind the clock, but the clock has not moved
    // since the last call: nothing is decoded until it does.
    const int copies = *m_Device.copies;
    EXPECT_EQ(m_Player.CurFrameTexture(), 101u);
    EXPECT_EQ(*m_Device.copies, copies);
    clock.now = FrameTime(62);
    // The five frames are used up by now, so only the attempt to copy another counts, not the
    // texture returned.
    m_Player.CurFrameTexture();
    EXPECT_GT(*m_Device.copies, copies);
}

// Follows one player from before its load until after its unload. Volume needs a ready item, and
// unloading must also clear the size and duration, or the values of the old movie would remain
// visible.
TEST_F(VideoPlayerTest, PauseResumeVolumeAndUnload)
{
    EXPECT_FALSE(m_Player.SetAudioVolume(0.5f)) << "not ready";
    LoadReady(kMovie);
    EXPECT_FALSE(m_Player.IsPlaying());
    m_Player.Resume();
    EXPECT_TRUE(m_Player.IsPlaying());
    m_Player.Pause();
    EXPECT_FALSE(m_Player.IsPlaying());

    ASSERT_TRUE(m_Player.SetAudioVolume(0.25f));
    // One entry per audio track id of the script, all at the same volume. 0.25 has an exact float
    // representation, so comparing for equality is sound.
    const std::vector<VideoAudioMixInput> mix = {{3, 0.25f}, {5, 0.25f}};
    EXPECT_EQ(m_Player.GetPlayerItem()->audioMix, mix);

    m_Player.UnloadPlayer();
    EXPECT_FALSE(m_Player.ReadyToPlay());
    EXPECT_EQ(m_Player.GetPlayback(), nullptr);
    EXPECT_EQ(m_Player.GetVideoWidth(), 0.0f);
    EXPECT_EQ(m_Player.DurationSeconds(), 0.0);
    EXPECT_FALSE(m_Player.PlayToTexture());
}

// Loading over a ready movie keeps the playback object and replaces its item. The new item starts
// without a known status, so it has to be announced as ready before the second movie's 60 frames
// are checked as the duration.
TEST_F(VideoPlayerTest, ASecondMovieSwitchesThePlayerToItsItem)
{
    LoadReady(kMovie);
    const std::string second = "file:///bundle/Data/Raw/outro.mp4";
    m_Device.scripts[second].duration = FrameTime(60);
    ASSERT_TRUE(m_Player.LoadVideo(second));
    EXPECT_EQ(m_Device.playersMade, 1) << "the player is kept";
    VideoPlayerItem* item = m_Player.GetPlayerItem();
    EXPECT_EQ(m_Device.player->GetCurrentItem(), item);
    EXPECT_EQ(&item->GetAsset(), m_Device.lastAsset.get());
    item->status = VideoPlayerItem::kStatusReadyToPlay;
    m_Player.ObserveValueForKeyPath(kVideoItemStatusContext, item);
    EXPECT_EQ(m_Player.GetDuration(), FrameTime(60));
}

// A completion may arrive late, so it must recognise whether its load is still the current one.
// Three cases are traced: after an unload, after a newer load, and after the player's destruction.
TEST_F(VideoPlayerTest, ALoadThatCompletesAfterUnloadOrANewerLoadChangesNothing)
{
    m_Device.scripts[kMovie].deferLoading = true;
    ASSERT_TRUE(m_Player.LoadVideo(kMovie));
    // Moves the callback out of the asset, because lastAsset points to another asset as soon as
    // the next load begins.
    std::function<void()> stale = std::exchange(m_Device.lastAsset->pendingDone, nullptr);
    m_Player.UnloadPlayer();
    stale();
    EXPECT_EQ(m_Player.GetPlayerItem(), nullptr);

    ASSERT_TRUE(m_Player.LoadVideo(kMovie));
    std::function<void()> older = std::exchange(m_Device.lastAsset->pendingDone, nullptr);
    ASSERT_TRUE(m_Player.LoadVideo(kMovie));
    std::function<void()> newer = std::exchange(m_Device.lastAsset->pendingDone, nullptr);
    // Both loads use the same URL, so comparing URLs could not tell them apart; the completion has
    // to know which load it belongs to.
    older();
    EXPECT_EQ(m_Player.GetPlayerItem(), nullptr);
    newer();
    EXPECT_NE(m_Player.GetPlayerItem(), nullptr);

    // Declared outside the block so that the callback outlives both the player and the device it
    // came from.
    std::function<void()> afterDestruction;
    {
        FakeDevice device;
        device.scripts[kMovie].deferLoading = true;
        VideoPlayer player(device, std::make_unique<RecordingSampler>(std::make_shared<RecordingSampler::Log>()));
        ASSERT_TRUE(player.LoadVideo(kMovie));
        afterDestruction = std::exchange(device.lastAsset->pendingDone, nullptr);
    }
    afterDestruction();  // the player is gone: nothing happens
}

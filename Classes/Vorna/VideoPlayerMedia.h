#pragma once
// The platform's media pieces the video player drives: media times, decoded
// frames, assets and their readers, player items and the player that plays
// them, all made by a VideoMediaDevice.
//
// This host has no video decoder: its device makes assets that load but are
// never playable, so every movie stops at "Item cannot be played". Tests
// install devices of their own that script assets, frames and a clock.
// Main thread only, apart from VideoAsset::LoadValuesAsynchronously's
// completion, which may come from any thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

/// A time as value / timescale seconds, with flags (bit 0: valid) and an
/// epoch.
struct MediaTime
{
    static constexpr uint32_t kValid = 1;

    int64_t value = 0;
    int32_t timescale = 0;
    uint32_t flags = 0;
    int64_t epoch = 0;

    static constexpr MediaTime Zero() { return MediaTime{0, 1, kValid, 0}; }
    static constexpr MediaTime Make(int64_t value, int32_t timescale) { return MediaTime{value, timescale, kValid, 0}; }
    bool IsValid() const { return (flags & kValid) != 0 && timescale > 0; }
    /// 0 for an invalid time.
    double GetSeconds() const { return IsValid() ? double(value) / double(timescale) : 0.0; }
    bool operator==(const MediaTime&) const = default;
};

/// -1, 0 or 1 as a is earlier than, the same time as or later than b,
/// exactly across timescales. Invalid times equal each other and come after
/// every valid time.
int CompareMediaTime(const MediaTime& a, const MediaTime& b);

/// An error as the platform reports it.
struct VideoError
{
    std::string localizedDescription;
    std::optional<std::string> localizedFailureReason;
};

/// One decoded frame: width x height pixels of 32-bit BGRA, rows without
/// padding.
struct VideoSampleBuffer
{
    MediaTime presentationTime;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
};

/// A reader decoding an asset's first video track, with its BGRA output.
class VideoAssetReader
{
public:
    virtual ~VideoAssetReader() = default;
    virtual bool CanAddOutput() const = 0;
    virtual void AddOutput() = 0;
    /// False, with GetError, when reading cannot start.
    virtual bool StartReading() = 0;
    virtual VideoError GetError() const = 0;
    /// Between a successful start and the last frame (or a cancel).
    virtual bool IsReading() const = 0;
    /// The next frame; null when none is left, after which the reader no
    /// longer reads.
    virtual std::unique_ptr<VideoSampleBuffer> CopyNextSampleBuffer() = 0;
    virtual void CancelReading() = 0;
};

/// A movie at a URL.
class VideoAsset
{
public:
    virtual ~VideoAsset() = default;
    virtual const std::string& GetURL() const = 0;
    /// Loads the named properties; done runs once they are loaded (or
    /// failed), on any thread.
    virtual void LoadValuesAsynchronously(const std::vector<std::string>& keys, std::function<void()> done) = 0;
    /// After loading: false, with the error, when the key failed.
    virtual bool IsKeyLoaded(const std::string& key, VideoError& outError) const = 0;
    virtual bool IsPlayable() const = 0;
    /// The natural size of the first video track; false without one.
    virtual bool GetFirstVideoTrackSize(float& outWidth, float& outHeight) const = 0;
    virtual MediaTime GetDuration() const = 0;
    virtual std::vector<int> GetAudioTrackIds() const { return {}; }
    /// A reader over the time range; null, with the error, when none can be
    /// made.
    virtual std::unique_ptr<VideoAssetReader> CreateReader(const MediaTime& start, const MediaTime& duration,
                                                           VideoError& outError) = 0;
};

/// One volume of an item's audio mix, from zero time on.
struct VideoAudioMixInput
{
    int trackId = 0;
    float volume = 1.0f;
    bool operator==(const VideoAudioMixInput&) const = default;
};

/// What the player plays: an asset and its loading status.
class VideoPlayerItem
{
public:
    enum Status : int
    {
        kStatusUnknown = 0,
        kStatusReadyToPlay = 1,
        kStatusFailed = 2,
    };

    explicit VideoPlayerItem(std::shared_ptr<VideoAsset> asset) : m_Asset(std::move(asset)) {}
    VideoAsset& GetAsset() const { return *m_Asset; }

    int status = kStatusUnknown;
    VideoError error;  // when failed
    std::vector<VideoAudioMixInput> audioMix;

private:
    std::shared_ptr<VideoAsset> m_Asset;
};

/// Observed values of a player and its items, as the platform reports their
/// changes.
class VideoPlaybackObserver
{
public:
    virtual ~VideoPlaybackObserver() = default;
    /// context 1: an item's status (object: the item); 2: the player's
    /// current item (object: the player).
    virtual void ObserveValueForKeyPath(int context, const void* object) = 0;
    /// The item played to its end.
    virtual void PlayerItemDidReachEnd(const VideoPlayerItem& item) = 0;
};

inline constexpr int kVideoItemStatusContext = 1;
inline constexpr int kVideoCurrentItemContext = 2;

/// The platform's player: a clock over its current item.
class VideoPlayback
{
public:
    virtual ~VideoPlayback() = default;
    virtual VideoPlayerItem* GetCurrentItem() const = 0;
    virtual void ReplaceCurrentItem(VideoPlayerItem* item) = 0;
    virtual MediaTime GetCurrentTime() const = 0;
    /// 0 while paused.
    virtual float GetRate() const = 0;
    virtual void Play() = 0;
    virtual void Pause() = 0;
    virtual void Seek(const MediaTime& time) = 0;
    /// Whether the picture may go to an external screen.
    virtual void SetAllowsExternalPlayback(bool allows) = 0;
};

class VideoMediaDevice
{
public:
    virtual ~VideoMediaDevice() = default;
    /// Null for a text that is no URL.
    virtual std::shared_ptr<VideoAsset> CreateURLAsset(const std::string& url) = 0;
    /// A player for the item, reporting to observer (which outlives it).
    virtual std::unique_ptr<VideoPlayback> CreatePlayer(VideoPlayerItem& item, VideoPlaybackObserver& observer) = 0;
};

/// The host's device: assets load but no movie is playable.
VideoMediaDevice& GetHostVideoMediaDevice();

/// True for "file:" URLs (the scheme in any case).
bool IsFileURL(const std::string& url);

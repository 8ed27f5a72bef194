/*
 * Supplies the media device of a host without a decoder, along with the time comparison and the
 * URL test the video player relies on. The device's assets report every property as loaded yet are
 * not playable, so a load runs its normal course and ends at that refusal. Its playback objects
 * remember their item, but their clock and rate stay at zero.
 */
#include "Classes/Vorna/VideoPlayerMedia.h"

#include <strings.h>

#include "Kits/Host/HostRunLoop.h"

namespace
{
/// An asset of the host: its properties load, but nothing decodes it.
class HostVideoAsset final : public VideoAsset
{
public:
    explicit HostVideoAsset(std::string url) : m_URL(std::move(url)) {}
    const std::string& GetURL() const override { return m_URL; }
    void LoadValuesAsynchronously(const std::vector<std::string>&, std::function<void()> done) override
    {
        // The keys are ignored as there is nothing to load, but done must still run, or the
        // caller's load would never reach its playable check.
        if (!HostDispatchToMain(done))
            done();
    }
    bool IsKeyLoaded(const std::string&, VideoError&) const override { return true; }
    bool IsPlayable() const override { return false; }
    bool GetFirstVideoTrackSize(float&, float&) const override { return false; }
    // A default MediaTime lacks the valid flag, so it reads as 0 seconds.
    MediaTime GetDuration() const override { return MediaTime(); }
    std::unique_ptr<VideoAssetReader> CreateReader(const MediaTime&, const MediaTime&, VideoError& outError) override
    {
        outError.localizedDescription = "no video decoder";
        return nullptr;
    }

private:
    std::string m_URL;
};

/// A player that never plays: nothing it is given can be decoded.
class HostVideoPlayback final : public VideoPlayback
{
public:
    explicit HostVideoPlayback(VideoPlayerItem& item) : m_Item(&item) {}
    VideoPlayerItem* GetCurrentItem() const override { return m_Item; }
    void ReplaceCurrentItem(VideoPlayerItem* item) override { m_Item = item; }
    MediaTime GetCurrentTime() const override { return MediaTime::Zero(); }
    float GetRate() const override { return 0.0f; }
    void Play() override {}
    void Pause() override {}
    void Seek(const MediaTime&) override {}
    void SetAllowsExternalPlayback(bool) override {}

private:
    VideoPlayerItem* m_Item;
};

class HostVideoMediaDevice final : public VideoMediaDevice
{
public:
    std::shared_ptr<VideoAsset> CreateURLAsset(const std::string& url) override
    {
        if (url.empty())
            return nullptr;
        return std::make_shared<HostVideoAsset>(url);
    }
    std::unique_ptr<VideoPlayback> CreatePlayer(VideoPlayerItem& item, VideoPlaybackObserver&) override
    {
        return std::make_unique<HostVideoPlayback>(item);
    }
};
}  // namespace

int CompareMediaTime(const MediaTime& a, const MediaTime& b)
{
    const bool aValid = a.IsValid();
    const bool bValid = b.IsValid();
    // Two invalid times give 0; otherwise the valid one counts as earlier. Past this point both
    // timescales are positive, so multiplying by them keeps the order.
    if (!aValid || !bValid)
        return aValid == bValid ? 0 : (aValid ? -1 : 1);
    // value / timescale compared without rounding: both sides times both
    // timescales, in 128 bits.
    const __int128 left = __int128(a.value) * b.timescale;
    // For 1/2 against 300/600 both products are 600, so the result is 0, although operator== calls
    // those two different. The epoch plays no part.
    const __int128 right = __int128(b.value) * a.timescale;
    return left < right ? -1 : (left > right ? 1 : 0);
}

VideoMediaDevice& GetHostVideoMediaDevice()
{
    static HostVideoMediaDevice s_Device;
    return s_Device;
}

bool IsFileURL(const std::string& url)
{
    return url.size() >= 5 && strncasecmp(url.c_str(), "file:", 5) == 0;
}

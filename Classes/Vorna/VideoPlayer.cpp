/*
 * Drives one movie from its URL to a picture. Loading runs through LoadVideo, PrepareAsset and
 * ObserveValueForKeyPath, which declares the player ready once both the item's asset and the
 * player's current item have been reported. Play then either hands the player to a view or has
 * PrepareReader set up decoding, after which CurFrameTexture pulls frames up to the player's
 * clock. Reader and player run separately over the same asset, tied together only by the
 * timestamps kept here. UnloadPlayer drops reader, player and item and makes pending loads stale.
 */
#include "Classes/Vorna/VideoPlayer.h"

#include "Classes/Vorna/ShellMessages.h"
#include "Kits/Host/HostRunLoop.h"
#include "Runtime/Core/Log/Log.h"

VideoPlayer::VideoPlayer(VideoMediaDevice& device, std::unique_ptr<VideoFrameSampler> sampler)
    : m_Device(device), m_VideoSampling(sampler ? std::move(sampler) : std::make_unique<GLVideoFrameSampler>())
{
}

VideoPlayer::~VideoPlayer()
{
    UnloadPlayer();
}

bool VideoPlayer::CanPlayToTexture(const std::string& url)
{
    return IsFileURL(url);
}

double VideoPlayer::DurationSeconds() const
{
    return (m_Duration.flags & MediaTime::kValid) != 0 ? m_Duration.GetSeconds() : 0.0;
}

void VideoPlayer::ReportError(const VideoError& error, const char* category)
{
    PrintConsole(kVideoPlayerErrorFormat, category, error.localizedDescription.c_str());
    if (error.localizedFailureReason)
        PrintConsole("%s\n", error.localizedFailureReason->c_str());
}

void VideoPlayer::ReportErrorWithString(const char* text, const char* category)
{
    PrintConsole(kVideoPlayerErrorFormat, category, text);
}

// --- Loading ---

bool VideoPlayer::LoadVideo(const std::string& url)
{
    std::shared_ptr<VideoAsset> asset = m_Device.CreateURLAsset(url);
    if (!asset)
        return false;
    // Each load takes the next number and holds only a weak reference to the counter. With loads 1
    // and 2 under way, the completion of load 1 reads 2 and stops; once the player is destroyed
    // the lock fails, so its members are not touched.
    const int generation = ++*m_LoadGeneration;
    const std::weak_ptr<int> token = m_LoadGeneration;
    const std::vector<std::string> keys = {kVideoAssetTracksKey, kVideoAssetPlayableKey};
    asset->LoadValuesAsynchronously(keys, [this, token, generation, asset] {
        auto prepare = [this, token, generation, asset] {
            const std::shared_ptr<int> alive = token.lock();
            if (alive && *alive == generation)
                PrepareAsset(asset);
        };
        // A false result means the block runs right here instead, on the thread that completed the
        // load.
        if (!HostDispatchToMain(prepare))
            prepare();
    });
    return true;
}

void VideoPlayer::PrepareAsset(const std::shared_ptr<VideoAsset>& asset)
{
    // Both keys must have loaded before IsPlayable is asked. The first failure is reported and
    // ends the load, with the current item and player left as they were.
    for (const char* key : {kVideoAssetTracksKey, kVideoAssetPlayableKey})
    {
        VideoError error;
        if (!asset->IsKeyLoaded(key, error))
        {
            ReportError(error, kVideoPrepareAssetCategory);
            return;
        }
    }
    if (!asset->IsPlayable())
    {
        ReportErrorWithString(kVideoItemCannotBePlayed, kVideoPrepareAssetCategory);
        return;
    }

    // The new item in place of the previous one, which is no longer heard.
    std::unique_ptr<VideoPlayerItem> previous = std::move(m_PlayerItem);
    // The previous item stays alive until this function returns, because an existing player still
    // points to it until ReplaceCurrentItem below. It also guarantees the new item a different
    // address, which the pointer comparison below depends on.
    m_PlayerItem = std::make_unique<VideoPlayerItem>(asset);
    m_AssetReady = false;
    ObserveValueForKeyPath(kVideoItemStatusContext, m_PlayerItem.get());  // its initial status

    // The player is made once, around the first item, and kept for later loads, which swap their
    // own item into it.
    if (!m_Player)
    {
        m_Player = m_Device.CreatePlayer(*m_PlayerItem, *this);
        m_Player->SetAllowsExternalPlayback(false);
        ObserveValueForKeyPath(kVideoCurrentItemContext, m_Player.get());  // its initial item
    }
    if (m_Player->GetCurrentItem() != m_PlayerItem.get())
    {
        m_Player->ReplaceCurrentItem(m_PlayerItem.get());
        ObserveValueForKeyPath(kVideoCurrentItemContext, m_Player.get());
    }
    else
    {
        m_Player->Seek(MediaTime::Zero());
    }
}

void VideoPlayer::ObserveValueForKeyPath(int context, const void* object)
{
    // The two kinds of report may come in either order: each sets its own flag, and whichever
    // comes last finds both set. Comparing the pointers first keeps a report about a replaced item
    // from changing anything.
    if (context == kVideoCurrentItemContext)
    {
        if (!m_Player || object != m_Player.get() || m_Player->GetCurrentItem() == nullptr)
            return;
        m_ItemReady = true;
    }
    else if (context == kVideoItemStatusContext)
    {
        // A dropped item is no longer observed.
        if (!m_PlayerItem || object != m_PlayerItem.get())
            return;
        if (m_PlayerItem->status == VideoPlayerItem::kStatusFailed)
        {
            ReportError(m_PlayerItem->error, kVideoPrepareAssetCategory);
            return;
        }
        if (m_PlayerItem->status != VideoPlayerItem::kStatusReadyToPlay)
            return;
        const VideoAsset& asset = m_PlayerItem->GetAsset();
        float width = 0.0f;
        float height = 0.0f;
        if (asset.GetFirstVideoTrackSize(width, height))
        {
            m_VideoWidth = width;
            m_VideoHeight = height;
        }
        m_Duration = asset.GetDuration();
        m_AssetReady = true;
    }
    else
    {
        return;
    }
    if (m_ItemReady && m_AssetReady)
    {
        // Set before the delegate is told, so a delegate that calls PlayToTexture from inside
        // OnPlayerReady passes the ready check in Play.
        m_PlayerReady = true;
        if (m_Delegate)
            m_Delegate->OnPlayerReady();
    }
}

void VideoPlayer::PlayerItemDidReachEnd(const VideoPlayerItem& item)
{
    if (&item == m_PlayerItem.get() && m_Delegate)
        m_Delegate->OnPlayerDidFinishPlayingVideo();
}

// --- Playing ---

bool VideoPlayer::Play(VideoPlayerView* view)
{
    if (!m_PlayerReady)
        return false;
    // A reader that cannot be set up does not stop playback: the error is printed, the player
    // still starts and the result is true. HasReader tells whether frames can be expected.
    if (view)
        view->player = m_Player.get();
    else
        PrepareReader();
    m_CurFrameTimestamp = MediaTime::Zero();
    m_LastFrameTimestamp = MediaTime::Zero();
    m_Player->Play();
    return true;
}

bool VideoPlayer::PlayToView(VideoPlayerView& view)
{
    return Play(&view);
}

bool VideoPlayer::PlayToTexture()
{
    return Play(nullptr);
}

void VideoPlayer::PrepareReader()
{
    if (!m_PlayerReady)
        return;
    CleanupAssetReader();
    VideoAsset& asset = m_PlayerItem->GetAsset();
    if (!IsFileURL(asset.GetURL()))
    {
        ReportErrorWithString(kVideoNonFileURL, kVideoPrepareReaderCategory);
        return;
    }
    VideoError error;
    // The reader stays local until it has started, so a failure on the way leaves m_Reader null
    // and CurFrameTexture returns 0.
    std::unique_ptr<VideoAssetReader> reader = asset.CreateReader(MediaTime::Zero(), m_Duration, error);
    if (!reader)
    {
        ReportError(error, kVideoPrepareReaderCategory);
        return;
    }
    if (!reader->CanAddOutput())
    {
        ReportErrorWithString(kVideoCannotAddOutput, kVideoPrepareReaderCategory);
        return;
    }
    reader->AddOutput();
    if (!reader->StartReading())
    {
        ReportError(reader->GetError(), kVideoPrepareReaderCategory);
        return;
    }
    m_Reader = std::move(reader);
    // Releases a sampling left over from an earlier playback, so that each Init is matched by one
    // Release.
    CleanupCVTextureCache();
    m_VideoSampling->Init();
    m_SamplingReady = true;
}

unsigned VideoPlayer::CurFrameTexture()
{
    if (!m_Reader)
        return 0;
    unsigned texture = m_SamplingReady ? m_VideoSampling->Current() : 0;

    // Decode up to the player's clock, skipping frames that are already
    // late; a second call at the same time decodes nothing.
    const MediaTime now = m_Player->GetCurrentTime();
    if (CompareMediaTime(now, m_CurTime) != 0 && m_Reader->IsReading())
    {
        m_CurTime = now;
        // The loop stops at the first frame later than the clock. With frames at 0, 0.04, 0.08 and
        // 0.12 s and the clock at 0.10 s, it decodes all four and keeps the one at 0.12; a call at
        // 0.11 s then decodes nothing.
        while (m_Reader->IsReading() && CompareMediaTime(m_CurFrameTimestamp, m_CurTime) <= 0)
        {
            m_SampleBuffer.reset();
            m_SampleBuffer = m_Reader->CopyNextSampleBuffer();
            if (!m_SampleBuffer)
            {
                // No frame is left. Releasing the sampling makes later calls return 0 as well,
                // until PrepareReader sets it up again.
                CleanupCVTextureCache();
                return 0;
            }
            m_CurFrameTimestamp = m_SampleBuffer->presentationTime;
        }
    }
    // A texture at most once per new frame.
    if (m_SampleBuffer && m_SamplingReady && CompareMediaTime(m_LastFrameTimestamp, m_CurFrameTimestamp) < 0)
    {
        m_LastFrameTimestamp = m_CurFrameTimestamp;
        texture = m_VideoSampling->Sample(*m_SampleBuffer, int(m_VideoWidth), int(m_VideoHeight));
    }
    return texture;
}

bool VideoPlayer::IsPlaying() const
{
    return m_PlayerReady && m_Player->GetRate() != 0.0f;
}

void VideoPlayer::Pause()
{
    if (m_PlayerReady && IsPlaying())
        m_Player->Pause();
}

void VideoPlayer::Resume()
{
    if (m_PlayerReady && !IsPlaying())
        m_Player->Play();
}

void VideoPlayer::Rewind()
{
    SeekToTimestamp(MediaTime::Zero());
}

void VideoPlayer::SeekTo(int seconds)
{
    SeekToTimestamp(MediaTime::Make(seconds, 1));
}

void VideoPlayer::SeekToTimestamp(const MediaTime& time)
{
    if (m_Player)
        m_Player->Seek(time);
    // With both stamps at the target, only a frame later than it becomes a texture: after
    // SeekTo(5), frames stamped 3 s or 5 s make none, while one at 5.04 s does.
    m_CurFrameTimestamp = time;
    m_LastFrameTimestamp = time;
}

bool VideoPlayer::SetAudioVolume(float volume)
{
    if (!m_PlayerReady)
        return false;
    // The whole mix is replaced, one entry per audio track: tracks 3 and 5 at volume 0.5 give {3,
    // 0.5} and {5, 0.5}. A movie without audio tracks gets an empty mix and still returns true.
    std::vector<VideoAudioMixInput> mix;
    for (const int trackId : m_PlayerItem->GetAsset().GetAudioTrackIds())
        mix.push_back(VideoAudioMixInput{trackId, volume});
    m_PlayerItem->audioMix = std::move(mix);
    return true;
}

// --- Clean-up ---

void VideoPlayer::CleanupCVTextureCache()
{
    m_SampleBuffer.reset();
    if (m_SamplingReady)
        m_VideoSampling->Release();
    m_SamplingReady = false;
}

void VideoPlayer::CleanupAssetReader()
{
    if (m_Reader)
        m_Reader->CancelReading();
    m_Reader.reset();
}

void VideoPlayer::CleanupPlayer()
{
    if (m_Player)
        m_Player->Pause();
    // The player goes before the item, since it may hold a plain pointer to it.
    m_Player.reset();
    m_PlayerItem.reset();
}

void VideoPlayer::UnloadPlayer()
{
    CleanupCVTextureCache();
    CleanupAssetReader();
    CleanupPlayer();
    ++*m_LoadGeneration;  // a load still on its way finds nothing to prepare
    m_VideoWidth = 0.0f;
    m_VideoHeight = 0.0f;
    m_CurTime = MediaTime::Zero();
    m_Duration = MediaTime::Zero();
    m_CurFrameTimestamp = MediaTime::Zero();
    m_LastFrameTimestamp = MediaTime::Zero();
    m_PlayerReady = false;
    m_AssetReady = false;
    m_ItemReady = false;
}

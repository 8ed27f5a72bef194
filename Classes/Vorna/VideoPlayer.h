#pragma once
// VideoPlayer: plays a movie either into a VideoPlayerView on screen or, for
// local files, into a GL texture: a reader decodes the video track in step
// with the player's clock and each new frame becomes a texture.
//
// Use: LoadVideo, wait for OnPlayerReady, then PlayToView or PlayToTexture;
// CurFrameTexture once per rendered frame; UnloadPlayer at the end. Every
// failure prints one "[category]Error: text" line and leaves the player not
// ready or without a reader.
//
// Nothing in this player starts a video; this host has no decoder, so a
// movie stops at "Item cannot be played". Main thread only.
#include <memory>
#include <string>

#include "Classes/Vorna/CMVideoSampling.h"
#include "Classes/Vorna/VideoPlayerMedia.h"
#include "Classes/VornaAppController/ShellView.h"

class VideoPlayerDelegate
{
public:
    virtual ~VideoPlayerDelegate() = default;
    virtual void OnPlayerReady() = 0;
    virtual void OnPlayerDidFinishPlayingVideo() = 0;
};

/// A view showing a player's picture.
class VideoPlayerView : public ShellView
{
public:
    using ShellView::ShellView;
    ~VideoPlayerView() override { player = nullptr; }
    VideoPlayback* player = nullptr;  // not owned
};

class VideoPlayer : public VideoPlaybackObserver
{
public:
    /// device: makes assets and players (not owned). sampler: turns frames
    /// into textures; null for the GL sampling.
    explicit VideoPlayer(VideoMediaDevice& device = GetHostVideoMediaDevice(),
                         std::unique_ptr<VideoFrameSampler> sampler = nullptr);
    ~VideoPlayer() override;
    VideoPlayer(const VideoPlayer&) = delete;
    VideoPlayer& operator=(const VideoPlayer&) = delete;

    /// True for file URLs only: remote movies play to views, not textures.
    static bool CanPlayToTexture(const std::string& url);

    void SetDelegate(VideoPlayerDelegate* delegate) { m_Delegate = delegate; }  // not owned
    VideoPlayerDelegate* GetDelegate() const { return m_Delegate; }

    /// Starts loading the movie; false when the URL makes no asset.
    bool LoadVideo(const std::string& url);
    bool PlayToView(VideoPlayerView& view);
    bool PlayToTexture();
    /// A GL texture name; 0 when there is nothing to show.
    unsigned CurFrameTexture();

    bool ReadyToPlay() const { return m_PlayerReady; }
    bool IsPlaying() const;
    void Pause();
    void Resume();
    void Rewind();
    void SeekTo(int seconds);
    void SeekToTimestamp(const MediaTime& time);
    /// 0 to 1 for every audio track; false when not ready.
    bool SetAudioVolume(float volume);
    void UnloadPlayer();

    float GetVideoWidth() const { return m_VideoWidth; }
    float GetVideoHeight() const { return m_VideoHeight; }
    MediaTime GetDuration() const { return m_Duration; }
    /// 0 unless the duration is valid.
    double DurationSeconds() const;
    MediaTime GetCurFrameTimestamp() const { return m_CurFrameTimestamp; }
    MediaTime GetLastFrameTimestamp() const { return m_LastFrameTimestamp; }
    bool HasReader() const { return m_Reader != nullptr; }
    VideoPlayback* GetPlayback() const { return m_Player.get(); }
    VideoPlayerItem* GetPlayerItem() const { return m_PlayerItem.get(); }

    // --- VideoPlaybackObserver: the platform's reports ---
    void ObserveValueForKeyPath(int context, const void* object) override;
    void PlayerItemDidReachEnd(const VideoPlayerItem& item) override;

    /// Asset loading finished (on the main thread).
    void PrepareAsset(const std::shared_ptr<VideoAsset>& asset);

private:
    bool Play(VideoPlayerView* view);
    void PrepareReader();
    void ReportError(const VideoError& error, const char* category);
    void ReportErrorWithString(const char* text, const char* category);
    void CleanupCVTextureCache();
    void CleanupAssetReader();
    void CleanupPlayer();

    VideoMediaDevice& m_Device;
    VideoPlayerDelegate* m_Delegate = nullptr;
    std::unique_ptr<VideoPlayerItem> m_PlayerItem;
    std::unique_ptr<VideoPlayback> m_Player;
    std::unique_ptr<VideoAssetReader> m_Reader;
    std::unique_ptr<VideoSampleBuffer> m_SampleBuffer;  // the last decoded frame
    std::unique_ptr<VideoFrameSampler> m_VideoSampling;
    bool m_SamplingReady = false;  // between Init and Release of the sampling

    MediaTime m_Duration = MediaTime::Zero();
    MediaTime m_CurTime = MediaTime::Zero();
    MediaTime m_CurFrameTimestamp = MediaTime::Zero();
    MediaTime m_LastFrameTimestamp = MediaTime::Zero();
    float m_VideoWidth = 0.0f;
    float m_VideoHeight = 0.0f;
    bool m_PlayerReady = false;
    bool m_AssetReady = false;
    bool m_ItemReady = false;
    // Bumped by every load, so that a load that completes after a newer one
    // (or after the player is gone) changes nothing.
    std::shared_ptr<int> m_LoadGeneration = std::make_shared<int>(0);
};

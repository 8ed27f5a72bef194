#pragma once
// CMVideoSampling: how a decoded video frame becomes a GL texture. Through
// the platform's video texture cache where there is one; otherwise by
// uploading the frame's pixels into one of two textures and swapping them,
// so that the texture being drawn is never the one being written. The host
// has no texture cache, so it always uploads.
//
// Every GL call is checked (GLES_CHK). Main thread, with the GL context
// current.
#include "Classes/Vorna/VideoPlayerMedia.h"

struct CMVideoSampling
{
    void* cvTextureCache = nullptr;         // the cache, or null
    void* cvTextureCacheTexture = nullptr;  // its current texture, or null
    unsigned glTex[2] = {0, 0};             // without a cache; glTex[0] is the current frame
};

/// Clears the record, then makes the texture cache where the platform has
/// one, else the two textures.
void InitVideoSampling(CMVideoSampling* sampling);
/// Releases the cache texture and the cache, or deletes the two textures.
void ReleaseVideoSampling(CMVideoSampling* sampling);
/// The GL name of a texture holding the frame, with linear filtering and
/// clamped edges, unbound afterwards. width and height in pixels (the
/// frame's own size is used when they do not match its pixels).
unsigned SampleVideoFrame(CMVideoSampling* sampling, const VideoSampleBuffer& buffer, int width, int height);
/// The cache texture's name when there is one, else glTex[0].
unsigned CurrentVideoSampleTexture(const CMVideoSampling* sampling);

/// What the video player turns frames into textures with; the GL sampling
/// by default, a recording one in tests.
class VideoFrameSampler
{
public:
    virtual ~VideoFrameSampler() = default;
    virtual void Init() = 0;
    virtual void Release() = 0;
    virtual unsigned Sample(const VideoSampleBuffer& buffer, int width, int height) = 0;
    virtual unsigned Current() const = 0;
};

class GLVideoFrameSampler final : public VideoFrameSampler
{
public:
    void Init() override { InitVideoSampling(&m_Sampling); }
    void Release() override { ReleaseVideoSampling(&m_Sampling); }
    unsigned Sample(const VideoSampleBuffer& buffer, int width, int height) override
    {
        return SampleVideoFrame(&m_Sampling, buffer, width, height);
    }
    unsigned Current() const override { return CurrentVideoSampleTexture(&m_Sampling); }
    const CMVideoSampling& GetSampling() const { return m_Sampling; }

private:
    CMVideoSampling m_Sampling;
};

#pragma once
// WebCamTextureCore: what a web-cam texture does apart from being a texture:
// the requested size, rate and device, the capture it starts on first play,
// the readable rules, the picture's rotation, and the per-frame hand-over of
// the newest camera frame into the texture's pixels.
//
// The engine class WebCamTexture (class id 158, base 27) is a video texture
// built on this core. It is deferred until it is registered: the registered
// classes of this player leave it out, and the video-texture base it needs
// does not exist yet. Until then the core reaches the texture's pixel memory
// through WebCamTextureTarget.
//
// Main thread only; frames cross from the camera's queue inside
// CameraCapture.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class CameraCapture;
class CaptureDeviceProvider;

inline constexpr int kWebCamTextureClassId = 158;
inline constexpr int kWebCamTextureBaseClassId = 27;
/// The texture format a web-cam texture answers: 32-bit BGRA.
inline constexpr int kWebCamTextureFormat = 37;

/// The texture's pixel memory, as the video-texture base keeps it.
class WebCamTextureTarget
{
public:
    virtual ~WebCamTextureTarget() = default;
    /// Sizes the pixel memory for width x height BGRA pixels.
    virtual void InitVideoMemory(int width, int height) = 0;
    /// The pixel memory (height rows of GetImageRowBytes bytes), null
    /// before InitVideoMemory or for a texture that is not readable.
    virtual uint8_t* GetImageBuffer() = 0;
    /// Bytes from one row of the pixel memory to the next: at least width
    /// * 4 (a video texture pads its rows); 0 means exactly width * 4.
    virtual size_t GetImageRowBytes() { return 0; }
    /// The frame was written into the memory InitVideoMemory last made:
    /// memory it replaced may go now.
    virtual void FrameHandedOver() {}
    /// The pixels changed: upload them.
    virtual void UploadTextureData() = 0;
    virtual void ReleaseVideoMemory() = 0;
};

class WebCamTextureCore
{
public:
    /// target: not owned, outlives the core. textureCachesAvailable: whether
    /// the platform can hand frames over as GPU textures (this host cannot).
    explicit WebCamTextureCore(WebCamTextureTarget& target, bool textureCachesAvailable = false);
    /// Stops and releases the capture.
    ~WebCamTextureCore();
    WebCamTextureCore(const WebCamTextureCore&) = delete;
    WebCamTextureCore& operator=(const WebCamTextureCore&) = delete;

    void SetRequestedWidth(int width) { m_RequestedWidth = width; }
    void SetRequestedHeight(int height) { m_RequestedHeight = height; }
    void SetRequestedFPS(float fps) { m_RequestedFPS = fps; }
    /// Empty: the first device.
    void SetDevice(std::string name) { m_DeviceName = std::move(name); }
    const std::string& GetDevice() const { return m_DeviceName; }

    /// Makes the capture on first use (nothing, with a logged error, when
    /// the device is not found), starts it, and counts as playing either way.
    bool Play();
    void Pause();
    /// Destroys the capture and releases the pixel memory.
    void Stop();
    bool IsPlaying() const { return m_Playing; }
    bool IsInitialised() const { return m_Capture != nullptr; }
    CameraCapture* GetCapture() const { return m_Capture.get(); }

    /// Refused, with a logged error, while playing; false is refused too,
    /// with a warning, without texture caches. True when applied.
    bool SetReadable(bool readable);
    bool IsReadable() const { return m_Readable; }

    /// Once per frame: a new camera frame becomes the texture's pixels.
    void Update();

    /// Degrees the picture must turn for the screen orientation (engine
    /// codes 1 to 4).
    int GetVideoRotationAngle(int screenOrientation) const;
    /// Only GPU textures from a texture cache come flipped; there are none
    /// here.
    bool IsVideoVerticallyMirrored() const { return false; }

private:
    void InitCapture();

    WebCamTextureTarget& m_Target;
    bool m_TextureCachesAvailable;
    int m_RequestedWidth = 0;
    int m_RequestedHeight = 0;
    float m_RequestedFPS = 0.0f;
    std::string m_DeviceName;
    std::unique_ptr<CameraCapture> m_Capture;
    bool m_Playing = false;
    bool m_Readable = true;
    int m_MemoryWidth = 0;  // the size the pixel memory was made for
    int m_MemoryHeight = 0;
};

/// The rotation table: portrait 90, upside down 270, landscape left 180 for
/// a front camera and 0 for a back one, landscape right the other way round,
/// anything else 0.
int WebCamVideoRotationAngle(int screenOrientation, bool frontFacing);

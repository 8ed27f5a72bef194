#pragma once
// CameraCapture: one camera's capture session as a web-cam texture drives
// it. The camera hands over frames (DeliverFrame) on its own queue while the
// main thread takes them (TakeFrame) once per frame.
//
// Frames are double-buffered under one mutex: DeliverFrame writes the back
// buffer and marks it new; TakeFrame swaps it to the front under the lock
// and the main thread then reads the front without it, since the capture
// queue only ever writes the back. A frame is therefore never read while it
// is written, and the newest frame wins when several arrive between two
// takes.
//
// The host has no video texture caches, so a capture always hands frames
// over as CPU pixels (32-bit BGRA, rows without padding).
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

class CaptureDeviceProvider;

class CameraCapture
{
public:
    /// initCapture: the camera at deviceIndex of the provider, the preset
    /// closest to width (height is not used), at most fps frames per second;
    /// readable captures keep the pixels of each frame.
    CameraCapture(CaptureDeviceProvider& provider, int deviceIndex, int width, int height, int fps, bool readable);
    /// Stops the session.
    ~CameraCapture();
    CameraCapture(const CameraCapture&) = delete;
    CameraCapture& operator=(const CameraCapture&) = delete;

    int GetDeviceIndex() const { return m_DeviceIndex; }
    bool IsFrontFacing() const { return m_FrontFacing; }
    bool IsReadable() const { return m_Readable; }
    /// The preset row chosen (GetCapturePresets), -1 for the session's own.
    int GetPresetIndex() const { return m_PresetIndex; }
    /// The shortest time between two frames, from the fps asked for; 0 when
    /// the fps was not above 0 (the camera's own rate).
    double GetMinFrameDurationSeconds() const { return m_MinFrameDurationSeconds; }

    // --- Session (main thread) ---
    void Start();
    void Pause();
    /// Stops and lets go of the camera.
    void Stop();
    bool IsRunning() const { return m_Running; }

    // --- Texture hand-over (main thread) ---
    /// True until InitTexture attached the texture's pixel buffer.
    bool NeedInitTexture() const { return !m_TextureInitialised; }
    void InitTexture() { m_TextureInitialised = true; }

    // --- The camera's queue ---
    /// One frame: width x height BGRA pixels, bytesPerRow apart (at least
    /// width * 4). A readable capture copies them; any thread.
    void DeliverFrame(int width, int height, const uint8_t* pixels, size_t bytesPerRow);

    // --- The main thread's side of the hand-over ---
    struct Frame
    {
        int width = 0;
        int height = 0;
        /// width * height * 4 bytes for a readable capture, else empty.
        /// Valid until the next TakeFrame.
        const std::vector<uint8_t>* pixels = nullptr;
    };
    /// Whether a frame arrived since the last take.
    bool IsFrameUpdated() const;
    /// The newest frame when one arrived since the last take; false (out
    /// untouched) otherwise.
    bool TakeFrame(Frame& out);

private:
    CaptureDeviceProvider& m_Provider;
    int m_DeviceIndex;
    bool m_Readable;
    bool m_FrontFacing = false;
    int m_PresetIndex = -1;
    double m_MinFrameDurationSeconds = 0.0;
    bool m_Running = false;
    bool m_Attached = true;  // the camera is ours until Stop
    bool m_TextureInitialised = false;

    mutable std::mutex m_FrameMutex;
    // Under m_FrameMutex: the back buffer and what is known of it.
    std::vector<uint8_t> m_Back;
    int m_BackWidth = 0;
    int m_BackHeight = 0;
    bool m_FrameUpdated = false;
    // Main thread only once swapped in.
    std::vector<uint8_t> m_Front;
    int m_FrontWidth = 0;
    int m_FrontHeight = 0;
};

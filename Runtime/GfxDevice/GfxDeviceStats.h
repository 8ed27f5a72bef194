#pragma once
// GfxDeviceStats: the device's per-frame draw and upload counters, zeroed by
// GfxDevice::ResetFrameStats at the start of every frame, and the screen's
// sizes with the memory its buffers take, which outlive the frame.
#include <cstdint>

class GfxDeviceStats
{
public:
    /// Stores the size; each bytes-per-pixel value and the sample count only
    /// when not negative. The screen memory follows from what is stored.
    virtual void SetScreenParams(int width, int height, int backBytesPerPixel, int screenBytesPerPixel,
                                 int depthBytesPerPixel, int antiAliasing);
    virtual ~GfxDeviceStats() = default;

    /// Zeroes the per-frame counters; the screen parameters stay.
    void ResetCounters();
    /// Copies the per-frame counters of other; the screen parameters stay.
    void CopyCountersFrom(const GfxDeviceStats& other);

    // --- Per-frame counters ---
    int vertexUploads = 0;
    int vertexUploadBytes = 0;
    int indexUploads = 0;
    int indexUploadBytes = 0;
    int drawCalls = 0;
    int triangles = 0;
    int trianglesSent = 0;  // raised by the same draws as triangles
    int vertices = 0;
    int batches = 0;
    int batchedDrawCalls = 0;
    int batchedTriangles = 0;
    int batchedVertices = 0;
    int64_t drawTicks = 0;   // time-base ticks
    int64_t batchTicks = 0;
    int shadowCasters = 0;  // caster draw items, per cascade or face drawn
    int64_t clearTicks = 0; // time-base ticks spent in the cameras' clears

    // --- Screen ---
    int screenWidth = 64;
    int screenHeight = 64;
    int screenBytesPerPixel = 4;
    int backBytesPerPixel = 4;
    int depthBytesPerPixel = 4;
    int antiAliasing = 0;
    /// Bytes: width x height x (screen + max(samples, 1) x (back + depth)).
    int64_t screenBytes = 49152;
};

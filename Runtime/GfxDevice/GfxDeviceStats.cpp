/*
 * Keeps two groups of numbers apart: screen sizes, changed only through SetScreenParams here, and
 * per-frame counters, which ResetCounters clears by copying from a fresh object.
 */
#include "Runtime/GfxDevice/GfxDeviceStats.h"

#include <algorithm>

void GfxDeviceStats::SetScreenParams(int width, int height, int back, int screen, int depth, int samples)
{
    screenWidth = width;
    screenHeight = height;
    // Zero is stored; a negative value keeps the earlier one, which the sum below then uses. With
    // 64 x 64, 4 bytes each and 4 samples: 4096 x (4 + 4 x 8) = 147456.
    if (back >= 0)
        backBytesPerPixel = back;
    if (screen >= 0)
        screenBytesPerPixel = screen;
    if (depth >= 0)
        depthBytesPerPixel = depth;
    if (samples >= 0)
        antiAliasing = samples;
    // Multisampled back and depth buffers hold every sample; the resolved
    // screen buffer one.
    screenBytes = int64_t(width) * int64_t(height) *
                  (int64_t(screenBytesPerPixel) +
                   int64_t(std::max(antiAliasing, 1)) * (int64_t(backBytesPerPixel) + int64_t(depthBytesPerPixel)));
}

void GfxDeviceStats::ResetCounters()
{
    CopyCountersFrom(GfxDeviceStats());
}

void GfxDeviceStats::CopyCountersFrom(const GfxDeviceStats& other)
{
    // A new per-frame counter must be added to this list, or ResetCounters will not zero it
    // either.
    vertexUploads = other.vertexUploads;
    vertexUploadBytes = other.vertexUploadBytes;
    indexUploads = other.indexUploads;
    indexUploadBytes = other.indexUploadBytes;
    drawCalls = other.drawCalls;
    triangles = other.triangles;
    trianglesSent = other.trianglesSent;
    vertices = other.vertices;
    batches = other.batches;
    batchedDrawCalls = other.batchedDrawCalls;
    batchedTriangles = other.batchedTriangles;
    batchedVertices = other.batchedVertices;
    drawTicks = other.drawTicks;
    batchTicks = other.batchTicks;
    shadowCasters = other.shadowCasters;
    clearTicks = other.clearTicks;
}

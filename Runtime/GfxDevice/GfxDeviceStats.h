#pragma once
// GfxDeviceStats: the device's per-frame draw and upload counters, zeroed by
// GfxDevice::ResetFrameStats at the start of every frame.
#include <cstdint>

struct GfxDeviceStats
{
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
};

#pragma once
// RenderSurfaceGLES: the device's record behind a colour or depth render
// surface. Render textures get theirs from the device; the shell gets the
// records that wrap the display's own buffers from
// GfxDevice::CreateRenderSurfaceForNativeColor/Depth and hands them back to
// ReleaseRenderSurface. Names are GL names (0 = none).
#include <cstdint>

#include "Runtime/GfxDevice/TextureID.h"

/// Depth formats of a depth surface.
enum DepthBufferFormat
{
    kDepthFormatNone = 0,
    kDepthFormat16 = 1,
    kDepthFormat24 = 2,  // 24-bit depth, with stencil where the GPU packs it
};

/// Creation flags (bit values).
enum RenderSurfaceFlags
{
    kSurfaceCreateMipmap = 1 << 1,
    kSurfaceCreateSRGB = 1 << 2,
    kSurfaceCreateShadowMap = 1 << 3,
    kSurfaceCreateAutoGenerateMips = 1 << 7,  // with kSurfaceCreateMipmap
};

struct RenderSurfaceGLES
{
    TextureID textureID;      // none: a renderbuffer-only surface
    int32_t width = 0;
    int32_t height = 0;
    int32_t samples = 1;      // 1: no multisampling
    int32_t flags = 0;        // RenderSurfaceFlags
    uint8_t colorSurface = 0;     // 1 colour, 0 depth
    uint8_t backBuffer = 0;       // 1 for the device's two back-buffer records
    uint8_t discardPending = 0;
    uint8_t clearPending = 0;
    uint32_t renderBuffer = 0;    // GL renderbuffer name
    int32_t format = 0;           // RenderTextureFormat (colour) or DepthBufferFormat (depth)
    int32_t dimensionOrStencil = 0;  // colour: texture dimension (2 2D, 4 cube); depth: 1 with stencil
};

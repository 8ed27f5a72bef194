#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"

#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"

void GfxDeviceGLES20::UploadTexture2D(TextureID, int, const uint8_t*, int, int, int, int, uint32_t, int, int) {}

void GfxDeviceGLES20::UploadTextureSubData2D(TextureID, const uint8_t*, int, int, int, int, int, int, int) {}

void GfxDeviceGLES20::UploadTextureCube(TextureID, const uint8_t*, int, int, int, int, uint32_t, int) {}

void GfxDeviceGLES20::UploadTexture3D(TextureID, const uint8_t*, int, int, int, int, int, uint32_t)
{
    LogError(kGfx3DTexturesNotSupported);
}

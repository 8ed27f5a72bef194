#include "Classes/Vorna/CMVideoSampling.h"

#include <GLES2/gl2.h>

#include <vector>

#include "Classes/Vorna/DisplayManager.h"
#include "Classes/Vorna/GlesHelper.h"
#include "Classes/Vorna/GraphicsEntryPoints.h"

namespace
{
void SetSamplingParameters()
{
    GLES_CHK(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR));
    GLES_CHK(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR));
    GLES_CHK(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE));
    GLES_CHK(glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE));
}

// BGRA frames, RGBA textures: ES 2.0 has no BGRA upload without an
// extension whose internal format would differ, so the channels are
// swapped here.
std::vector<uint8_t> SwizzleBGRAToRGBA(const std::vector<uint8_t>& bgra)
{
    std::vector<uint8_t> rgba(bgra.size());
    for (size_t i = 0; i + 3 < bgra.size(); i += 4)
    {
        rgba[i + 0] = bgra[i + 2];
        rgba[i + 1] = bgra[i + 1];
        rgba[i + 2] = bgra[i + 0];
        rgba[i + 3] = bgra[i + 3];
    }
    return rgba;
}
}  // namespace

void InitVideoSampling(CMVideoSampling* sampling)
{
    *sampling = CMVideoSampling();
    if (VornaCanUseTextureCache())
        sampling->cvTextureCache = VornaCreateTextureCache();
    if (sampling->cvTextureCache == nullptr)
        GLES_CHK(glGenTextures(2, sampling->glTex));
}

void ReleaseVideoSampling(CMVideoSampling* sampling)
{
    // The host's caches are never made, so there is nothing of theirs to
    // release beyond forgetting them.
    sampling->cvTextureCacheTexture = nullptr;
    sampling->cvTextureCache = nullptr;
    if (sampling->glTex[0] != 0 || sampling->glTex[1] != 0)
    {
        GLES_CHK(glDeleteTextures(2, sampling->glTex));
        sampling->glTex[0] = 0;
        sampling->glTex[1] = 0;
        // A frame's texture may have been handed to the engine and bound by
        // the device, whose records would then name a deleted texture.
        VornaInvalidateGfxState();
    }
}

unsigned SampleVideoFrame(CMVideoSampling* sampling, const VideoSampleBuffer& buffer, int width, int height)
{
    if (buffer.width <= 0 || buffer.height <= 0 ||
        buffer.bgra.size() != size_t(buffer.width) * size_t(buffer.height) * 4)
        return CurrentVideoSampleTexture(sampling);
    // The pixels decide: a size that does not match them would read past
    // the frame.
    width = buffer.width;
    height = buffer.height;
    // Bound on the active unit, whose texture comes back when this is over.
    GlesTextureBindingScope keepBinding;
    unsigned texture = 0;
    if (sampling->cvTextureCache != nullptr)
    {
        VornaFlushTextureCache(sampling->cvTextureCache);
        sampling->cvTextureCacheTexture =
            VornaCreateTextureFromCache(sampling->cvTextureCache, nullptr, width, height, 0x80E1 /* GL_BGRA_EXT */,
                                        GL_RGBA, GL_UNSIGNED_BYTE);
        texture = VornaGetTextureCacheTextureName(sampling->cvTextureCacheTexture);
        GLES_CHK(glBindTexture(GL_TEXTURE_2D, texture));
    }
    else
    {
        if (sampling->glTex[1] == 0)
            return CurrentVideoSampleTexture(sampling);
        const std::vector<uint8_t> rgba = SwizzleBGRAToRGBA(buffer.bgra);
        GLES_CHK(glBindTexture(GL_TEXTURE_2D, sampling->glTex[1]));
        GLES_CHK(glPixelStorei(GL_UNPACK_ALIGNMENT, 4));
        GLES_CHK(glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data()));
        std::swap(sampling->glTex[0], sampling->glTex[1]);
        texture = sampling->glTex[0];
    }
    SetSamplingParameters();
    return texture;
}

unsigned CurrentVideoSampleTexture(const CMVideoSampling* sampling)
{
    if (sampling->cvTextureCacheTexture != nullptr)
        return VornaGetTextureCacheTextureName(sampling->cvTextureCacheTexture);
    return sampling->glTex[0];
}

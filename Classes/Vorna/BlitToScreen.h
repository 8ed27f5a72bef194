#pragma once
// Drawing a texture the shell owns (a lower-resolution target) scaled onto
// the bound framebuffer. The copy itself is the render pipeline's
// "Hidden/BlitCopy" material, installed as a BlitCopyMaterial; until one is
// installed the screen is only cleared. Main thread, with the destination's
// context current.
#include <cstdint>

#include "Runtime/GfxDevice/TextureID.h"

/// The texture to copy, as the blit texture presents it.
struct BlitSource
{
    TextureID textureID;      // the blit texture's id; the texture-id map points it at nativeTexture
    uint32_t nativeTexture = 0;
    int width = 0;
    int height = 0;
    float texelWidth = 0.0f;  // 1 / width
    float texelHeight = 0.0f;
};

/// "Hidden/BlitCopy": copies the source over the whole current viewport.
class BlitCopyMaterial
{
public:
    virtual ~BlitCopyMaterial() = default;
    virtual void Blit(const BlitSource& source, int targetWidth, int targetHeight) = 0;
};

/// Installs the material (not owned; null removes it).
void InstallBlitCopyMaterial(BlitCopyMaterial* material);

/// Saves the render window rect and the GL viewport and sets both to the
/// target's size, points the blit texture at the native texture, clears the
/// colour buffer alone to (0, 0, 0, 0), turns depth testing off, copies the
/// texture with the material and puts the window rect and viewport back.
void VornaBlitTextureToScreen(uint32_t texture, int width, int height, int targetWidth, int targetHeight);

/// The id of the texture the last blit went through: the shared
/// LowerResBlitTexture's when the object registry exists, else a bare id kept
/// for the process (invalid until first used).
TextureID GetBlitTextureID();

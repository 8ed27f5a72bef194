#pragma once
// LowerResBlitTexture: a texture object that stands for a GL texture owned
// by someone else (the shell's lower-resolution render target), so that the
// engine can draw that texture with its own materials. It owns no GL storage:
// uploading and unloading do nothing, applying settings only tells the
// users, and its pixels cannot be read back. Its texture id is pointed at the
// foreign GL name in the device's texture-id map.
//
// It is not made by class id (no factory knows it); CreateLowerResBlitTexture
// makes one, and GetSharedBlitTexture keeps the one the shell blits with.
// Main thread only.
#include <cstdint>

#include "Runtime/Textures/Texture.h"

class LowerResBlitTexture : public Texture
{
public:
    explicit LowerResBlitTexture(int memoryLabel) : Texture(memoryLabel) {}

    int GetDimension() const override { return kTexDim2D; }
    bool ExtractImage(const ImageDescriptor& /*destination*/, int /*imageIndex*/) const override { return false; }
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    bool HasMipMap() const override { return false; }
    int CountMipmaps() const override { return 1; }
    /// The settings stay the owner's; only the users hear the mip bias.
    void ApplySettings() override { NotifyTexEnvUsers(); }
    void UploadToGfxDevice() override {}
    void UnloadFromGfxDevice(bool /*forceUnloadAll*/) override {}

    /// Points the texture at a foreign GL texture of width x height: the
    /// texture id's entry in the texture-id map is replaced by nativeTexture,
    /// and the data size and texel sizes follow the given size.
    void SetNativeTexture(uint32_t nativeTexture, int width, int height);

private:
    int32_t m_Width = 0;
    int32_t m_Height = 0;
};

/// Allocates the texture under memoryLabel, registers it under a new run-time
/// instance id, resets it and runs FinishLoad(finishLoadMode). Null when out
/// of memory.
LowerResBlitTexture* CreateLowerResBlitTexture(int finishLoadMode, int memoryLabel);

/// Hide flags of the shared blit texture: hidden, and never saved.
inline constexpr int kBlitTextureHideFlags = 13;

/// The one blit texture the shell draws its lower-resolution target with:
/// created on first use (finish-load mode "made at run time", hide flags
/// kBlitTextureHideFlags) and kept from then on. Made again only when the
/// earlier one was destroyed, which engine clean-up does.
LowerResBlitTexture* GetSharedBlitTexture();

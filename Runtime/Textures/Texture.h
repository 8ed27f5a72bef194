#pragma once
// Texture: the abstract base of every texture object. A texture is an asset
// (a NamedObject) that the graphics device knows by a TextureID; the device's
// texture-id map says which native GL texture stands behind that id.
//
// The shader runtime sees a texture through ShaderTexture: the texture
// environments that bind it are its users, told when its UV scale or mip
// bias change, and detached (falling back to their default textures) when it
// is destroyed.
//
// The id is taken from the published device when the texture is constructed;
// a texture made while no device exists has none (an invalid id) and cannot
// be drawn. Main thread only.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/GfxDevice/TextureID.h"
#include "Runtime/Shaders/ShaderTexture.h"
#include "Runtime/Textures/TextureFormat.h"

class Texture : public NamedObject, public ShaderTexture
{
    VORNA_OBJECT_CLASS(Texture, 27)
public:
    explicit Texture(int memoryLabel);

    /// The id the graphics device draws this texture by; invalid when no
    /// device existed at construction.
    TextureID GetTextureID() const override { return m_TextureID; }

    int GetDimension() const override = 0;
    /// Copies the texture's pixels (RGBA, 4 bytes each, rows bottom up) into
    /// destination, which holds at least data width x data height x 4 bytes.
    /// False, with destination untouched, when the pixels cannot be read.
    virtual bool ExtractImage(std::span<uint8_t> destination) const = 0;
    /// The size of the texture's data in texels.
    int GetDataWidth() const override = 0;
    int GetDataHeight() const override = 0;
    /// Mip levels including the full-size one: 1 for a texture without mips.
    virtual int CountMipmaps() const = 0;
    bool HasMipMap() const { return CountMipmaps() > 1; }

    /// Hands the filter and wrap settings to the device.
    virtual void ApplySettings() = 0;
    /// Sends the texture's data to the device.
    virtual void UploadToGFX(bool dontUseSubImage) = 0;
    /// Frees the device's copy of the data.
    virtual void UnloadFromGFX() = 0;

    /// 1 / width and 1 / height of the texture as drawn (0 for an empty side).
    float GetTexelSizeX() const override { return m_TexelSizeX; }
    float GetTexelSizeY() const override { return m_TexelSizeY; }

    /// The part of the texture's coordinate range its data fill: (1, 1)
    /// unless the data were padded (a non-power-of-two image in a
    /// power-of-two texture). Changing it tells the environments that use
    /// the texture.
    float GetUVScaleX() const override { return m_UVScaleX; }
    float GetUVScaleY() const override { return m_UVScaleY; }
    void SetUVScale(float x, float y);

    /// The mip-map bias of the texture's settings; changing it tells the
    /// environments that use the texture.
    float GetMipBias() const override { return m_MipBias; }
    void SetMipBias(float bias);

protected:
    /// Texel sizes for a texture of width x height; an empty or negative side
    /// gives 0 rather than an infinity.
    void SetTexelSizeFromSize(int width, int height);

private:
    TextureID m_TextureID;
    float m_TexelSizeX = 1.0f;
    float m_TexelSizeY = 1.0f;
    float m_UVScaleX = 1.0f;
    float m_UVScaleY = 1.0f;
    float m_MipBias = 0.0f;
};

/// The classes this library defines, for RegisterAllClasses.
std::span<const ClassBinding> GetTexturesClassBindings();

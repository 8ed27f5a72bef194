#pragma once
// Texture: the abstract base of every texture object. A texture is an asset
// (a NamedObject) that the graphics device knows by a TextureID; the device's
// texture-id map says which native GL texture stands behind that id.
//
// It owns what every kind of texture shares: the sampling settings and how
// they reach the device, the texel size and UV scale shaders see, and the
// program-wide texture state (the master texture limit and the anisotropy
// limits) that the quality settings change.
//
// The shader runtime sees a texture through ShaderTexture: the texture
// environments that bind it are its users, told when its UV scale or mip
// bias change, and detached (falling back to their default textures) when it
// is destroyed.
//
// The id is taken from the published device when the texture is constructed
// and released when it is destroyed; a texture made while no device exists
// has none (an invalid id) and cannot be drawn. Main thread only.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/GfxDevice/TextureID.h"
#include "Runtime/Shaders/ShaderTexture.h"
#include "Runtime/Textures/TextureFormat.h"

class ImageDescriptor;

enum TextureFilterMode : int
{
    kTexFilterPoint = 0,
    kTexFilterBilinear = 1,
    kTexFilterTrilinear = 2,
};

enum TextureWrapMode : int
{
    kTexWrapRepeat = 0,
    kTexWrapClamp = 1,
};

/// The sampling settings every texture stores under "m_TextureSettings".
struct GLTextureSettings
{
    int32_t m_FilterMode = kTexFilterBilinear;
    int32_t m_Aniso = 1;  // 0 is treated as 1
    float m_MipBias = 0.0f;
    int32_t m_WrapMode = kTexWrapRepeat;

    static const char* GetTypeString() { return "GLTextureSettings"; }
    static constexpr size_t kMinSerializedBytes = 16;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_FilterMode, "m_FilterMode");
        transfer.Transfer(m_Aniso, "m_Aniso");
        transfer.Transfer(m_MipBias, "m_MipBias");
        transfer.Transfer(m_WrapMode, "m_WrapMode");
    }

    /// The anisotropy the device is given under the current global limits:
    /// 1 for an unset level or point filtering, else the level bounded by the
    /// limits, and never below 1 whatever the limits say.
    int GetEffectiveAniso() const;
    /// Hands the settings to the device for texture (nothing without a
    /// device or an id). The mip bias travels with the users instead.
    void Apply(TextureID texture, int dimension, bool hasMipMap) const;
    /// Filter into 0..2, wrap into 0..1, negatives to 0.
    void CheckConsistency();
};

class Texture : public NamedObject, public ShaderTexture
{
    VORNA_OBJECT_CLASS(Texture, 27)
public:
    explicit Texture(int memoryLabel);
    ~Texture() override;

    /// The id the graphics device draws this texture by; invalid when no
    /// device existed at construction.
    TextureID GetTextureID() const override { return m_TextureID; }
    /// The device texture holding the image at its own size; only a
    /// Texture2D the device had to scale has a second one.
    virtual TextureID GetUnscaledTextureID() const { return m_TextureID; }

    int GetDimension() const override = 0;
    /// Fills destination (its format and size decide the conversion) from
    /// image imageIndex. False when there is nothing to copy.
    virtual bool ExtractImage(const ImageDescriptor& destination, int imageIndex) const = 0;
    /// The size of the texture's data in texels (what scripts read).
    int GetDataWidth() const override = 0;
    int GetDataHeight() const override = 0;
    /// The size given to the device; larger when the device needs rounding.
    virtual int GetGLWidth() const { return GetDataWidth(); }
    virtual int GetGLHeight() const { return GetDataHeight(); }
    virtual bool HasMipMap() const = 0;
    /// Mip levels including the full-size one: 1 for a texture without mips.
    virtual int CountMipmaps() const = 0;

    /// Hands the sampling settings to the device and the mip bias to the
    /// users.
    virtual void ApplySettings();
    /// Frees the device's copy of the image; forceUnloadAll also frees what
    /// could not be made again.
    virtual void UnloadFromGfxDevice(bool forceUnloadAll) = 0;
    /// Makes the device's copy again from the stored image.
    virtual void UploadToGfxDevice() = 0;

    void CheckConsistency() override;
    void Reset() override;
    /// Frees the texture id and detaches every user; safe to call twice.
    virtual bool CleanupOnDestroy();

    // --- Settings: each setter stores, and re-applies when the value changed ---
    const GLTextureSettings& GetSettings() const { return m_TextureSettings; }
    GLTextureSettings& GetSettingsForWrite() { return m_TextureSettings; }
    int GetFilterMode() const { return m_TextureSettings.m_FilterMode; }
    int GetAnisoLevel() const { return m_TextureSettings.m_Aniso; }
    int GetWrapMode() const { return m_TextureSettings.m_WrapMode; }
    void SetFilterMode(int mode);
    void SetAnisoLevel(int level);
    void SetWrapMode(int mode);
    void SetMipMapBias(float bias);
    int GetLightmapFormat() const { return m_LightmapFormat; }
    void SetLightmapFormat(int format);
    int GetStoredColorSpace() const { return m_ColorSpace; }
    void SetStoredColorSpace(int colorSpace);
    void SetStoredColorSpaceNoApply(int colorSpace) { m_ColorSpace = colorSpace; }
    /// The sRGB flag for the device: the stored colour space while the
    /// project renders in linear space, else 0.
    int GetDeviceColorSpace() const;
    /// The platform's texture name behind the id.
    uint32_t GetNativeTextureID() const;

    /// 1 / width and 1 / height of the texture as drawn (0 for an empty side).
    float GetTexelSizeX() const override { return m_TexelSizeX; }
    float GetTexelSizeY() const override { return m_TexelSizeY; }

    /// The part of the texture's coordinate range its data fill: (1, 1)
    /// unless the data were padded.
    float GetUVScaleX() const override { return m_UVScaleX; }
    float GetUVScaleY() const override { return m_UVScaleY; }
    void SetUVScale(float x, float y);
    /// Gives the UV scale to every user.
    void NotifyUVScaleChanged() { NotifyTexEnvUsers(); }

    float GetMipBias() const override { return m_TextureSettings.m_MipBias; }

    // --- Program-wide texture state ---
    static int GetMasterTextureLimit();
    /// Stores the limit (the number of largest mip levels uploads skip);
    /// with reload, every loaded texture is unloaded and uploaded again.
    static void SetMasterTextureLimit(int limit, bool reloadTextures);
    /// 0 disables anisotropy, 1 uses each texture's, 2 forces at least 9.
    static void SetAnisoLimit(int mode) { SetAnisoLimitForced(mode, false); }
    /// Re-applies every loaded texture when the mode changed, or always
    /// with force.
    static void SetAnisoLimitForced(int mode, bool force);
    static int GetAnisoMode();
    /// Stores the bounds as given, complaining about those out of 1..16.
    static void SetGlobalAnisoLimits(int minAniso, int maxAniso);
    static void GetGlobalAnisoLimits(int& outMin, int& outMax);
    /// For every loaded texture in ascending instance id: unload, then
    /// upload, as asked; then the procedural textures the same way.
    static void ReloadAll(bool unload, bool load, bool forceUnloadAll);

protected:
    /// Texel sizes for a texture of width x height; an empty or negative side
    /// gives 0 rather than an infinity.
    void SetTexelSizeFromSize(int width, int height);
    void SetTexelSize(float x, float y)
    {
        m_TexelSizeX = x;
        m_TexelSizeY = y;
    }

    GLTextureSettings m_TextureSettings;
    int32_t m_LightmapFormat = 0;  // stored for the subclasses, not interpreted here
    int32_t m_ColorSpace = 0;      // 1: the image holds gamma-space colours

private:
    TextureID m_TextureID;
    float m_UVScaleX = 1.0f;
    float m_UVScaleY = 1.0f;
    float m_TexelSizeX = 1.0f;
    float m_TexelSizeY = 1.0f;
};

/// Whether the device takes a non-power-of-two texture: with mip maps only
/// under full support, without under restricted or full support.
bool IsNPOTTextureAllowed(bool hasMipMap);

/// What the procedural textures do when all textures are reloaded (a hook
/// the procedural materials fill; nothing until they do).
using ProceduralTextureReloadHook = void (*)(bool unload, bool load);
void SetProceduralTextureReloadHook(ProceduralTextureReloadHook hook);

/// The classes this library defines, for RegisterAllClasses.
std::span<const ClassBinding> GetTexturesClassBindings();

#pragma once
// RenderTexture (class 84): a texture the GPU renders into. It owns up to
// three device surfaces (colour, a resolve surface for anti-aliased colour,
// depth), made lazily by Create and released by Release; while they exist
// every setter refuses with its message.
//
// The class also keeps the active-target bookkeeping: which render texture
// is bound (GetActive), switching targets with their viewport and the
// anti-aliasing resolve, discarding contents, copying screen pixels in, and
// releasing every render texture when the device is reset. Main thread only.
#include <cstdint>

#include "Runtime/GfxDevice/TextureID.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Textures/Texture.h"

struct RenderSurfaceGLES;

/// Depth buffers of a render texture ("m_DepthFormat").
enum RenderTextureDepth : int
{
    kRTDepthNone = 0,
    kRTDepth16 = 1,
    kRTDepth24 = 2,
};

/// Bits of the flags of SetActive and SetActiveSurfaces.
enum RenderTextureActiveFlags : uint32_t
{
    kRTActiveKeepViewport = 1u << 0,  // the caller sets the viewport
    kRTActiveForceResolve = 1u << 1,  // resolve the previous target even when it stays
};

class RenderTexture : public Texture
{
    VORNA_OBJECT_CLASS(RenderTexture, 84)
public:
    explicit RenderTexture(int memoryLabel);
    ~RenderTexture() override;

    // --- Texture ---
    int GetDimension() const override { return m_Dimension; }
    bool ExtractImage(const ImageDescriptor&, int) const override { return false; }
    int GetDataWidth() const override { return m_Width; }
    int GetDataHeight() const override { return m_Height; }
    bool HasMipMap() const override { return m_MipMap; }
    int CountMipmaps() const override { return 1; }
    void ApplySettings() override;
    void UnloadFromGfxDevice(bool) override {}
    void UploadToGfxDevice() override {}

    // --- Object ---
    /// Repairs the stored fields and enters the global list.
    void FinishLoad(int mode) override;
    int GetMemorySize() const override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;

    // --- Surfaces ---
    /// Whether the device can render into textures at all.
    static bool IsEnabled();
    /// Makes the surfaces (releasing any first); false, after naming the
    /// reason, when they cannot be had. A size the device refuses is halved
    /// until it fits, and the texture keeps the smaller size.
    bool Create();
    bool IsCreated() const { return m_ColorSurface != nullptr || m_DepthSurface != nullptr; }
    /// Releases the surfaces; the active texture is complained about and
    /// stops being active first.
    void Release();
    /// The back buffer becomes active, then every render texture releases.
    static void ReleaseAll();

    // --- The active target ---
    /// Binds texture (created on the way when needed) or, for null or a
    /// texture that cannot be created, the back buffer. flags:
    /// RenderTextureActiveFlags. False when nothing changed.
    static bool SetActive(RenderTexture* texture, int mipLevel = 0, int face = -1, uint32_t flags = 0);
    /// Binds count colour surfaces and a depth surface as the target, with
    /// texture (may be null) as the active render texture.
    static bool SetActiveSurfaces(int count, RenderSurfaceGLES* const* colorSurfaces, RenderSurfaceGLES* depthSurface,
                                  RenderTexture* texture, int mipLevel, int face, uint32_t flags);
    /// Null while the back buffer is the target.
    static RenderTexture* GetActive();
    void ResolveAntiAliasedSurface();
    /// Marks the contents as not needed; with null, the back buffer's.
    static void DiscardContents(RenderTexture* texture);
    void DiscardContents() { DiscardContents(this); }
    /// Copies a rectangle of the current target into the texture (created on
    /// the way), clipped to both.
    void GrabPixels(int x, int y, int width, int height);
    /// Makes the vertical texel size positive or negative, unless the device
    /// never flips render targets.
    void CorrectVerticalTexelSize(bool shouldBePositive);
    /// Publishes the texture in the global property sheet under the name,
    /// with identity scale and offset.
    void SetGlobalTexelSizeProperty(FastPropertyName name);
    /// Tells the device whether writes to the target are sRGB-encoded.
    static void SetSRGBWrite(RenderTexture* target);
    void UpdateTexelSize();

    // --- Settings: refused (with a message) while surfaces exist ---
    void SetWidth(int width);
    void SetHeight(int height);
    void SetDepthFormat(int depthFormat);
    /// Default (7) becomes the device's default render-texture format.
    void SetColorFormat(RenderTextureFormat format);
    void SetDimension(int dimension);
    void SetAntiAliasing(int samples);
    void SetMipMap(bool mipMap);
    void SetGenerateMips(bool generate) { m_GenerateMips = generate; }
    void SetSRGBReadWrite(bool sRGB);
    void SetVolumeDepth(int depth) { m_VolumeDepth = depth; }
    void SetSurfaceHint(bool hint) { m_SurfaceHint = hint; }
    void SetPoolFlag(bool flag) { m_PoolFlag = flag; }
    /// Set by the script constructor before Reset; Reset keeps it.
    void SetCreatedByScript(bool value) { m_CreatedByScript = value; }
    bool IsCreatedByScript() const { return m_CreatedByScript; }

    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetAntiAliasing() const { return m_AntiAliasing; }
    int GetDepthFormat() const { return m_DepthFormat; }
    RenderTextureFormat GetColorFormat() const { return m_ColorFormat; }
    int GetVolumeDepth() const { return m_VolumeDepth; }
    bool GetGenerateMips() const { return m_GenerateMips; }
    bool GetSRGBReadWrite() const { return m_SRGB; }
    bool GetSurfaceHint() const { return m_SurfaceHint; }
    bool GetPoolFlag() const { return m_PoolFlag; }
    bool IsCubemap() const { return m_Dimension == kTexDimCube; }
    bool IsDepthTextureAttached() const { return m_DepthTextureAttached; }
    TextureID GetDepthTextureID() const { return m_DepthTextureID; }
    RenderSurfaceGLES* GetColorSurface() const { return m_ColorSurface; }
    RenderSurfaceGLES* GetResolveSurface() const { return m_ResolveSurface; }
    RenderSurfaceGLES* GetDepthSurface() const { return m_DepthSurface; }
    /// The bytes the surfaces take (the memory-size answer, in 64 bits).
    int64_t GetEstimatedMemoryBytes() const;
    int64_t GetAccountedBytes() const { return m_AccountedBytes; }

private:
    template <class TransferFunction>
    void TransferFields(TransferFunction& transfer);
    /// Refuses (logging message) while surfaces exist.
    bool RefuseWhenCreated(const char* message) const;
    void ReleaseSurfaces();
    bool FitSizeToDevice();
    void LinkIntoList();
    void UnlinkFromList();

    int32_t m_Width = 256;
    int32_t m_Height = 256;
    int32_t m_AntiAliasing = 1;
    int32_t m_VolumeDepth = 1;
    RenderTextureFormat m_ColorFormat = RenderTextureFormat(0);  // ARGB32
    int32_t m_DepthFormat = kRTDepth24;
    int32_t m_Dimension = kTexDim2D;
    bool m_MipMap = false;
    bool m_GenerateMips = true;
    bool m_SRGB = false;
    bool m_SurfaceHint = false;
    bool m_PoolFlag = false;
    bool m_CreatedByScript = false;  // not serialized
    bool m_DepthTextureAttached = false;
    TextureID m_DepthTextureID;
    RenderSurfaceGLES* m_ColorSurface = nullptr;
    RenderSurfaceGLES* m_ResolveSurface = nullptr;
    RenderSurfaceGLES* m_DepthSurface = nullptr;
    int64_t m_AccountedBytes = 0;
    // The global list of render textures (every one that finished loading).
    RenderTexture* m_ListPrev = nullptr;
    RenderTexture* m_ListNext = nullptr;
    bool m_InList = false;
};

/// Colour bytes per pixel of a render-texture format (0 outside the table).
int GetRenderTextureColorBytesPerPixel(int format);

/// How the back buffer's viewport is set when it becomes the target (the
/// render pipeline's window rectangle); without one, the back buffer's own
/// size is used.
using BackBufferViewportFunction = void (*)();
void InstallBackBufferViewport(BackBufferViewportFunction function);

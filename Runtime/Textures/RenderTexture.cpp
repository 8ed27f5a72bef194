// RenderTexture. Sections: helpers and the global list, life cycle,
// settings, creation, the active target, serialization.
#include "Runtime/Textures/RenderTexture.h"

#include <algorithm>
#include <climits>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"
#include "Runtime/Shaders/ColorSpaceConversion.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Runtime/Textures/TexturesMessages.h"

namespace
{
// --- Helpers and the global list ---------------------------------------------------

// Colour bytes per pixel by RenderTextureFormat number.
constexpr int kColorBytesPerPixel[] = {4, 4, 8, 4, 2, 2, 2, 4, 4, 8, 8, 16, 8, 4, 4, 2, 1};
// Depth bytes by "m_DepthFormat".
constexpr int kDepthBytesPerPixel[] = {0, 2, 4};
// Stops the build if a depth format is added without a row. The colour table has no such check;
// its lookup function returns 0 for numbers past the end instead.
static_assert(std::size(kDepthBytesPerPixel) == size_t(kRTDepth24) + 1, "one row per depth format");

// Surface flags that only this file hands the device.
constexpr uint32_t kSurfaceNoTexture = 1u << 6;
// Combined in one word with the kSurfaceCreate flags, so neither of these bits may collide with
// them.
constexpr uint32_t kSurfacePoolFlag = 1u << 5;

// Head of a doubly linked list whose links live in the textures themselves. The list owns nothing,
// and nothing here locks it.
RenderTexture* s_ListHead = nullptr;
// Null stands for the back buffer. SetActiveSurfaces sets it and Release clears it when the active
// texture loses its surfaces.
RenderTexture* s_Active = nullptr;
BackBufferViewportFunction s_BackBufferViewport = nullptr;

// A power of two has a single bit set, so subtracting one shares no bit with it: 64 & 63 is 0,
// while 96 & 95 is 64. Zero and negative numbers are refused first, since 0 would pass the bit
// test.
bool IsPowerOfTwoSide(int value)
{
    return value > 0 && (value & (value - 1)) == 0;
}

// Gives the number of the last mip level for a side: 256 yields 8 and 640 yields 9. Anything at or
// below 1 yields 0.
int FloorLog2(int value)
{
    int log = 0;
    while (value > 1)
    {
        value >>= 1;
        ++log;
    }
    return log;
}

bool IsDepthFormat(int format)
{
    return IsDepthRTFormat(RenderTextureFormat(format));
}

const GraphicsCaps& Caps()
{
    return GetGraphicsCaps();
}

// Besides automatic generation, volumes and cubemaps each have a capability flag that rules
// mipmaps out on devices that handle them badly.
bool MipMapsAllowed(int dimension)
{
    const GraphicsCaps& caps = Caps();
    return caps.hasAutoMipMapGeneration && !(dimension == kTexDim3D && caps.buggyMipmapped3DRT) &&
           !(dimension == kTexDimCube && caps.buggyMipmappedCubemapRT);
}

// True when the texture itself is the depth buffer. Create then makes no colour surface, and the
// memory estimate counts no colour bytes.
bool RendersNativeDepth(int format)
{
    const GraphicsCaps& caps = Caps();
    return (format == kRTFormatShadowMap && caps.hasNativeShadowMap) ||
           (format == kRTFormatDepth && caps.hasNativeDepthTexture);
}

// Multiplies in 128 bits and compares with the limit after each step, so two values below 2^63 can
// never overflow the product. Negative factors count as 0. Saturation returns at once, so a zero
// that comes after it no longer brings the result to 0.
int64_t SaturatingProduct(std::initializer_list<int64_t> factors)
{
    __int128 product = 1;
    for (int64_t factor : factors)
    {
        product *= std::max<int64_t>(factor, 0);
        if (product > __int128(INT64_MAX))
            return INT64_MAX;
    }
    return int64_t(product);
}
}  // namespace

int GetRenderTextureColorBytesPerPixel(int format)
{
    return format >= 0 && size_t(format) < std::size(kColorBytesPerPixel) ? kColorBytesPerPixel[format] : 0;
}

void InstallBackBufferViewport(BackBufferViewportFunction function)
{
    s_BackBufferViewport = function;
}

// The test makes this safe to repeat, as FinishLoad may run more than once on one object; a second
// insertion would tie the list into a loop.
void RenderTexture::LinkIntoList()
{
    if (m_InList)
        return;
    m_ListNext = s_ListHead;
    m_ListPrev = nullptr;
    if (s_ListHead != nullptr)
        s_ListHead->m_ListPrev = this;
    s_ListHead = this;
    m_InList = true;
}

// A texture that was never linked has a null m_ListPrev and would be taken for the head, replacing
// s_ListHead with null and losing the whole list. The m_InList test prevents that.
void RenderTexture::UnlinkFromList()
{
    if (!m_InList)
        return;
    if (m_ListPrev != nullptr)
        m_ListPrev->m_ListNext = m_ListNext;
    else
        s_ListHead = m_ListNext;
    if (m_ListNext != nullptr)
        m_ListNext->m_ListPrev = m_ListPrev;
    m_ListPrev = m_ListNext = nullptr;
    m_InList = false;
}

// --- Life cycle ----------------------------------------------------------------------

RenderTexture::RenderTexture(int memoryLabel) : Texture(memoryLabel)
{
    // The id is reserved up front, but Create attaches it only when the depth buffer can be
    // sampled. Without a device it stays invalid.
    if (GfxDevice* device = GetGfxDevice())
        m_DepthTextureID = device->CreateTextureID();
}

// Surfaces go first, because the depth surface may be using the depth texture id that is freed
// last. Unlinking keeps ReleaseAll from reaching a destroyed object.
RenderTexture::~RenderTexture()
{
    Release();
    UnlinkFromList();
    if (m_DepthTextureID.IsValid())
    {
        if (GfxDevice* device = GetGfxDevice())
            device->FreeTextureID(m_DepthTextureID);
        m_DepthTextureID = TextureID();
    }
}

// Brings loaded values into the ranges the rest of the class relies on, then enters the global
// list. The device surfaces are not made here; SetActive, GrabPixels or an explicit Create does
// that.
void RenderTexture::FinishLoad(int mode)
{
    Texture::FinishLoad(mode);
    m_Width = std::max(m_Width, 1);
    m_Height = std::max(m_Height, 1);
    m_VolumeDepth = std::max(m_VolumeDepth, 1);
    m_AntiAliasing = std::clamp(m_AntiAliasing, 1, 8);
    // Values no device knows would index the tables below.
    m_DepthFormat = std::clamp(m_DepthFormat, int32_t(kRTDepthNone), int32_t(kRTDepth24));
    if (m_ColorFormat < 0 || m_ColorFormat >= kRTFormatCount)
        m_ColorFormat = kRTFormatARGB32;
    if (IsDepthFormat(m_ColorFormat))
        m_MipMap = false;
    // Has to come before the wrap test: a 256x100 cubemap becomes 256x256 and may keep repeating,
    // whereas judged by its stored height it would be clamped.
    if (m_Dimension == kTexDimCube)
        m_Height = m_Width;
    if ((!IsPowerOfTwoSide(m_Width) || !IsPowerOfTwoSide(m_Height)) && m_TextureSettings.m_WrapMode == kTexWrapRepeat)
        m_TextureSettings.m_WrapMode = kTexWrapClamp;
    if (IsDepthFormat(m_ColorFormat))
        m_TextureSettings.m_WrapMode = kTexWrapClamp;
    // Without linear filtering support for these formats, sampling has to fall back to the nearest
    // texel.
    if (IsHalfFloatOrDepthRTFormat(m_ColorFormat) && !Caps().hasHalfFloatLinearFilter)
        m_TextureSettings.m_FilterMode = kTexFilterPoint;
    LinkIntoList();
    UpdateTexelSize();
}

// Also restores a positive texel height for a positive size, undoing a flip by
// CorrectVerticalTexelSize. A 256x128 texture gets 1/256 and 1/128; a zero side is skipped to
// avoid dividing by it.
void RenderTexture::UpdateTexelSize()
{
    SetUVScale(1.0f, 1.0f);
    NotifyUVScaleChanged();
    if (m_Width != 0 && m_Height != 0)
        SetTexelSize(1.0f / float(m_Width), 1.0f / float(m_Height));
}

// Adds colour and depth bytes and multiplies the sum by the sample count. With 4-byte colour,
// kRTDepth24 and 4 samples, 1024x512 gives (2097152 + 2097152) * 4 = 16777216. Each step saturates
// instead of overflowing.
int64_t RenderTexture::GetEstimatedMemoryBytes() const
{
    const int faces = m_Dimension == kTexDimCube ? 6 : m_Dimension == kTexDim3D ? m_VolumeDepth : 1;
    int64_t color = RendersNativeDepth(m_ColorFormat)
                        ? 0
                        : SaturatingProduct({GetRenderTextureColorBytesPerPixel(m_ColorFormat), m_Width, m_Height,
                                             faces});
    // The smaller levels add a quarter, a sixteenth and so on, which approaches one third of the
    // top level. The comparison is made before adding, so the sum cannot overflow.
    if (m_MipMap && Caps().hasAutoMipMapGeneration)
        color = color > INT64_MAX - color / 3 ? INT64_MAX : color + color / 3;
    const int depthBytes = m_DepthFormat >= 0 && size_t(m_DepthFormat) < std::size(kDepthBytesPerPixel)
                               ? kDepthBytesPerPixel[m_DepthFormat]
                               : 0;
    const int64_t depth = SaturatingProduct({m_Width, m_Height, depthBytes});
    const int64_t sum = color > INT64_MAX - depth ? INT64_MAX : color + depth;
    return SaturatingProduct({sum, m_AntiAliasing});
}

int RenderTexture::GetMemorySize() const
{
    // Sizes beyond the int range report as INT_MAX rather than wrapping to a negative number.
    return int(std::min<int64_t>(GetEstimatedMemoryBytes(), INT_MAX));
}

// --- Settings ------------------------------------------------------------------------

bool RenderTexture::RefuseWhenCreated(const char* message) const
{
    // True tells the setter to return without storing anything. The fields describe surfaces that
    // already exist, and changing one would make the two disagree until the next Create.
    if (!IsCreated())
        return false;
    LogError(message, GetInstanceId());
    return true;
}

void RenderTexture::SetWidth(int width)
{
    if (RefuseWhenCreated(kRTResizeCreated))
        return;
    // Stored without a range check; Create refuses sizes below 1.
    m_Width = width;
    UpdateTexelSize();
}

void RenderTexture::SetHeight(int height)
{
    if (RefuseWhenCreated(kRTResizeCreated))
        return;
    m_Height = height;
    UpdateTexelSize();
}

void RenderTexture::SetDepthFormat(int depthFormat)
{
    if (RefuseWhenCreated(kRTDepthCreated))
        return;
    m_DepthFormat = depthFormat;
}

void RenderTexture::SetColorFormat(RenderTextureFormat format)
{
    if (RefuseWhenCreated(kRTFormatCreated))
        return;
    // The default is turned into a concrete format at this moment, so a later change of the
    // device's default does not affect this texture.
    if (format == kRTFormatDefault)
    {
        GfxDevice* device = GetGfxDevice();
        format = device != nullptr ? device->GetDefaultRTFormat() : kRTFormatARGB32;
    }
    m_ColorFormat = format;
    if (IsDepthFormat(format))
        m_TextureSettings.m_Aniso = 0;
}

void RenderTexture::SetDimension(int dimension)
{
    // Compared before the created test, so setting the present value again on a created texture
    // logs no error. SetAntiAliasing and SetMipMap do the same.
    if (dimension == m_Dimension)
        return;
    if (RefuseWhenCreated(kRTDimensionCreated))
        return;
    m_Dimension = dimension;
}

void RenderTexture::SetAntiAliasing(int samples)
{
    if (samples == m_AntiAliasing)
        return;
    // An unsupported count such as 3 is reported as invalid whether or not the texture exists,
    // since this test precedes the created one.
    if (samples != 1 && samples != 2 && samples != 4 && samples != 8)
    {
        LogError(kRTAntiAliasingInvalid, GetInstanceId());
        return;
    }
    if (RefuseWhenCreated(kRTAntiAliasingCreated))
        return;
    m_AntiAliasing = samples;
}

void RenderTexture::SetMipMap(bool mipMap)
{
    // The request is reduced to what the device allows before it is compared, so asking for
    // mipmaps where there are none is a silent no-op. The answer depends on m_Dimension, so the
    // dimension should be set first.
    mipMap = mipMap && MipMapsAllowed(m_Dimension);
    if (mipMap == m_MipMap)
        return;
    if (RefuseWhenCreated(kRTMipMapCreated))
        return;
    m_MipMap = mipMap;
}

void RenderTexture::SetSRGBReadWrite(bool sRGB)
{
    if (RefuseWhenCreated(kRTSRGBCreated))
        return;
    GfxDevice* device = GetGfxDevice();
    const RenderTextureFormat hdr = device != nullptr ? device->GetDefaultHDRRTFormat() : kRTFormatARGBHalf;
    // Takes effect only in linear colour space and not for the default HDR format. The present
    // colour format is what counts, so set the format before calling this.
    m_SRGB = sRGB && IsLinearColorSpaceActive() && m_ColorFormat != hdr;
}

// The sampled depth texture receives the same settings as the main one. Anisotropy is switched off
// first, for both, whenever depth is sampled.
void RenderTexture::ApplySettings()
{
    if (IsDepthFormat(m_ColorFormat) || m_DepthTextureAttached)
        m_TextureSettings.m_Aniso = 0;
    m_TextureSettings.Apply(GetTextureID(), m_Dimension, m_MipMap);
    if (m_DepthTextureAttached)
        m_TextureSettings.Apply(m_DepthTextureID, m_Dimension, m_MipMap);
    NotifyTexEnvUsers();
}

// --- Creation ------------------------------------------------------------------------

bool RenderTexture::IsEnabled()
{
    const GfxDevice* device = GetGfxDevice();
    return device != nullptr && device->GetCaps().hasFramebufferObjects;
}

// Halves both sides until the device accepts them: 4096x1024 becomes 2048x512 where 2048 is the
// limit. Sides stop at 4, so a narrow texture loses its proportions: 4x4096 becomes 4x2048. Sizes
// that are not powers of two are refused, not shrunk. The reduced size stays in m_Width and
// m_Height.
bool RenderTexture::FitSizeToDevice()
{
    GfxDevice& device = *GetGfxDevice();
    while (!device.IsRenderTextureSizeSupported(m_Width, m_Height))
    {
        if (!IsPowerOfTwoSide(m_Width) || !IsPowerOfTwoSide(m_Height))
        {
            LogError(kRTCreateTooLarge, GetInstanceId());
            return false;
        }
        const int width = std::max(4, m_Width / 2);
        const int height = std::max(4, m_Height / 2);
        // A device that refuses even the smallest size would keep us here.
        if (device.GetCaps().maxRenderBufferSize <= 3 || (width == m_Width && height == m_Height))
        {
            LogError(kRTCreateMaxSizeTooSmall, GetInstanceId());
            return false;
        }
        m_Width = width;
        m_Height = height;
    }
    return true;
}

bool RenderTexture::Create()
{
    // IsEnabled also proves that a device exists, which the dereference below relies on.
    if (!IsEnabled())
        return false;
    // Old surfaces and their byte count must go before new ones overwrite the pointers, so calling
    // Create on a created texture rebuilds it.
    ReleaseSurfaces();
    GfxDevice& device = *GetGfxDevice();
    const GraphicsCaps& caps = device.GetCaps();
    const bool cube = m_Dimension == kTexDimCube;
    const bool volume = m_Dimension == kTexDim3D;

    if (m_Width < 1 || m_Height < 1)
    {
        LogError(kRTCreateSizeNotPositive, GetInstanceId());
        return false;
    }
    // Tested before fitting; halving equal sides keeps them equal, so the cubemap is still square
    // afterwards.
    if (cube && (!IsPowerOfTwoSide(m_Width) || m_Width != m_Height))
    {
        LogError(kRTCreateCubeShape, GetInstanceId());
        return false;
    }
    if (!FitSizeToDevice())
        return false;
    // The first failed requirement supplies the message, so one call reports one reason even if
    // several apply.
    const char* refusal = nullptr;
    const bool powerOfTwo = IsPowerOfTwoSide(m_Width) && IsPowerOfTwoSide(m_Height);
    if (!caps.SupportsRenderTextureFormat(m_ColorFormat))
        refusal = kRTCreateFormatUnsupported;
    else if (!powerOfTwo && caps.npotRenderTextureSupport == kNPOTNone)
        refusal = kRTCreateNPOTUnsupported;
    else if (cube && (!caps.hasRenderToCubemap || IsDepthFormat(m_ColorFormat)))
        refusal = kRTCreateCubeUnsupported;
    else if (volume && (!caps.has3DTexture || !caps.hasRenderTo3D))
        refusal = kRTCreateVolumeUnsupported;
    if (refusal != nullptr)
    {
        LogError(refusal, GetInstanceId());
        return false;
    }

    // Derived values.
    const bool mip = m_MipMap && MipMapsAllowed(m_Dimension);
    int samples = std::clamp(m_AntiAliasing, 1, 8);
    // Only plain 2D targets are multisampled; cubemaps and volumes fall back to one sample.
    if (!caps.hasMultiSample || m_Dimension != kTexDim2D)
        samples = 1;
    const bool nativeDepth = RendersNativeDepth(m_ColorFormat);
    // A multisampled surface needs a second, single-sample surface to hold the texture unless the
    // device resolves by itself. With 4 samples and no automatic resolve, the texture id goes to
    // the resolve surface and the colour surface has none.
    const bool separateResolve = !nativeDepth && samples >= 2 && !caps.hasMultiSampleAutoResolve;

    // Which surface carries which texture id.
    TextureID colorTexture;
    TextureID resolveTexture;
    TextureID depthTexture;
    // Cleared on each attempt, since the format or sample count may have changed since the last
    // one.
    m_DepthTextureAttached = false;
    if (nativeDepth)
        depthTexture = GetTextureID();
    else
    {
        (separateResolve ? resolveTexture : colorTexture) = GetTextureID();
        // The depth buffer gets its own texture only for single-sample 2D targets with depth, on
        // devices that can sample it properly. ApplySettings later reads the flag set here.
        if (m_Dimension == kTexDim2D && m_DepthFormat != kRTDepthNone && samples == 1 &&
            caps.hasSampledDepthBuffer && !caps.buggySampledDepthBuffer)
        {
            depthTexture = m_DepthTextureID;
            m_DepthTextureAttached = true;
        }
    }

    uint32_t flags = 0;
    // A mip chain needs power-of-two sides and a single sample here; m_MipMap itself keeps the
    // requested value.
    if (mip && powerOfTwo && samples == 1)
        flags |= kSurfaceCreateMipmap;
    if (m_SRGB)
        flags |= kSurfaceCreateSRGB;
    if (!colorTexture.IsValid() && samples == 1)
        flags |= kSurfaceNoTexture;
    if (m_GenerateMips)
        flags |= kSurfaceCreateAutoGenerateMips;
    // A depth texture stands in for the colour: no colour surface then.
    if (!nativeDepth)
        m_ColorSurface = device.CreateRenderColorSurface(colorTexture, m_Width, m_Height, samples, m_Dimension,
                                                         m_ColorFormat, flags);
    // Made with one sample whatever the colour surface has, because this is the surface that
    // shaders read.
    if (separateResolve)
        m_ResolveSurface =
            device.CreateRenderColorSurface(resolveTexture, m_Width, m_Height, 1, m_Dimension, m_ColorFormat, flags);
    uint32_t depthFlags = flags;
    if (m_ColorFormat == kRTFormatShadowMap)
        depthFlags |= kSurfaceCreateShadowMap;
    if (m_PoolFlag)
        depthFlags |= kSurfacePoolFlag;
    // Made in every case, including kRTDepthNone; the device gets the format and decides what to
    // allocate.
    m_DepthSurface = device.CreateRenderDepthSurface(depthTexture, m_Width, m_Height, samples, m_DepthFormat,
                                                     depthFlags);
    if (!IsCreated())
    {
        device.DestroyRenderSurface(m_ResolveSurface);
        m_DepthTextureAttached = false;
        LogError(kRTCreateFailed, GetInstanceId());
        return false;
    }

    // The amount is remembered so that ReleaseSurfaces subtracts exactly what was added, even if
    // the fields behind the estimate have changed by then.
    m_AccountedBytes = GetEstimatedMemoryBytes();
    device.AddRenderTextureBytes(m_AccountedBytes);
    SetStoredColorSpaceNoApply(m_SRGB ? 1 : 0);
    ApplySettings();
    // Runs last because FitSizeToDevice may have reduced the size since the texel size was
    // computed.
    UpdateTexelSize();
    return true;
}

void RenderTexture::ReleaseSurfaces()
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
    {
        // The device went first and took its surfaces with it.
        m_ColorSurface = m_ResolveSurface = m_DepthSurface = nullptr;
        m_AccountedBytes = 0;
        return;
    }
    // A second release subtracts 0, so the device's total stays right when Release follows an
    // earlier ReleaseSurfaces.
    device->AddRenderTextureBytes(-m_AccountedBytes);
    m_AccountedBytes = 0;
    device->DestroyRenderSurface(m_ColorSurface);
    device->DestroyRenderSurface(m_ResolveSurface);
    device->DestroyRenderSurface(m_DepthSurface);
}

// Clears the active pointer with an error but does not give the device another target. Switch away
// with SetActive before releasing, as ReleaseAll does.
void RenderTexture::Release()
{
    if (s_Active == this)
    {
        LogError(kRTReleasingActive, GetInstanceId());
        s_Active = nullptr;
    }
    ReleaseSurfaces();
}

void RenderTexture::ReleaseAll()
{
    SetActive(nullptr, 0, -1, 0);
    // Reading m_ListNext after Release works because Release frees surfaces only and leaves the
    // texture linked.
    for (RenderTexture* texture = s_ListHead; texture != nullptr; texture = texture->m_ListNext)
        texture->Release();
}

// --- The active target -----------------------------------------------------------------

RenderTexture* RenderTexture::GetActive()
{
    return s_Active;
}

// Null selects the back buffer, and a texture that cannot be created falls back to it as well.
// False means that no device exists or that the same off-screen surfaces were already bound, so it
// is not a plain failure result.
bool RenderTexture::SetActive(RenderTexture* texture, int mipLevel, int face, uint32_t flags)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return false;
    // Surfaces are made on first use, so callers need not call Create beforehand.
    if (texture != nullptr && IsEnabled() && !texture->IsCreated())
        texture->Create();
    if (texture != nullptr && (!IsEnabled() || !texture->IsCreated()))
        texture = nullptr;
    RenderSurfaceGLES* color = texture != nullptr ? texture->m_ColorSurface : device->GetBackBufferColorSurface();
    RenderSurfaceGLES* depth = texture != nullptr ? texture->m_DepthSurface : device->GetBackBufferDepthSurface();
    // Without a mip chain only level 0 exists, whatever level was asked for.
    const int mip = texture != nullptr && texture->m_MipMap ? mipLevel : 0;
    return SetActiveSurfaces(1, &color, depth, texture, mip, face, flags);
}

bool RenderTexture::SetActiveSurfaces(int count, RenderSurfaceGLES* const* colorSurfaces,
                                      RenderSurfaceGLES* depthSurface, RenderTexture* texture, int mipLevel, int face,
                                      uint32_t flags)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return false;
    // Four is the size of the array below. Slots without a given surface stay null, also when the
    // pointer itself is null.
    count = std::clamp(count, 0, 4);
    RenderSurfaceGLES* colors[4] = {};
    for (int i = 0; i < count && colorSurfaces != nullptr; ++i)
        colors[i] = colorSurfaces[i];
    RenderSurfaceGLES* backColor = device->GetBackBufferColorSurface();
    // Without framebuffer objects there is nothing but the back buffer, so whatever the caller
    // passed is replaced.
    if (!IsEnabled())
    {
        std::fill(colors, colors + 4, nullptr);
        colors[0] = backColor;
        depthSurface = device->GetBackBufferDepthSurface();
        texture = nullptr;
    }

    // The size of the target: the colour surface's, or the depth surface's
    // for a target that renders depth only.
    const RenderSurfaceGLES* sized = colors[0] != nullptr ? colors[0] : depthSurface;
    // The back buffer is treated as 1x1, which forces the mip level to 0 in the clamp below; its
    // viewport is set by another route.
    const bool backBuffer = sized == nullptr || sized->backBuffer != 0 || sized == backColor;
    const int width = backBuffer ? 1 : std::max(sized->width, 1);
    const int height = backBuffer ? 1 : std::max(sized->height, 1);
    // The longer side sets the limit: 256x64 allows levels 0 to 8.
    mipLevel = std::clamp(mipLevel, 0, FloorLog2(std::max(width, height)));

    RenderSurfaceGLES* previousColor = device->GetActiveRenderColorSurface();
    RenderSurfaceGLES* previousDepth = device->GetActiveRenderDepthSurface();
    // The outgoing texture must be resolved while s_Active still names it and before the device
    // switches targets. kRTActiveForceResolve does this even when the colour surface stays the
    // same.
    if ((colors[0] != previousColor || (flags & kRTActiveForceResolve) != 0) && s_Active != nullptr &&
        s_Active->m_AntiAliasing > 1)
        s_Active->ResolveAntiAliasedSurface();

    // Called even if nothing changed, and with at least one colour slot, so a count of 0 passes a
    // single null surface.
    device->SetRenderTargets(std::max(count, 1), colors, depthSurface, mipLevel, face);
    // Unchanged off-screen surfaces leave s_Active and the viewport alone. The back buffer goes
    // on, so its viewport is refreshed on each call.
    if (colors[0] == previousColor && depthSurface == previousDepth && !backBuffer)
        return false;

    s_Active = texture;
    if (!backBuffer)
    {
        // The viewport covers the chosen level: 256x64 at level 2 gives 64x16.
        // kRTActiveKeepViewport leaves the former one in place.
        if ((flags & kRTActiveKeepViewport) == 0)
            device->SetViewport(0, 0, width >> mipLevel, height >> mipLevel);
    }
    else if (s_BackBufferViewport != nullptr)
        s_BackBufferViewport();
    else if (backColor != nullptr && backColor->width > 0 && backColor->height > 0)
        device->SetViewport(0, 0, backColor->width, backColor->height);
    return true;
}

// Does nothing without a separate resolve surface, as with a single sample or a device that
// resolves by itself.
void RenderTexture::ResolveAntiAliasedSurface()
{
    if (m_ResolveSurface == nullptr)
        return;
    if (GfxDevice* device = GetGfxDevice())
        device->ResolveColorSurface(m_ColorSurface, m_ResolveSurface);
}

// Tells the device that the pixels are no longer needed; the surfaces stay allocated. Null means
// the back buffer.
void RenderTexture::DiscardContents(RenderTexture* texture)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    if (texture == nullptr)
    {
        RenderSurfaceGLES* color = device->GetBackBufferColorSurface();
        RenderSurfaceGLES* depth = device->GetBackBufferDepthSurface();
        device->DiscardContents(color);
        device->DiscardContents(depth);
        return;
    }
    if (!texture->IsCreated())
        return;
    for (RenderSurfaceGLES** surface : {&texture->m_ColorSurface, &texture->m_ResolveSurface, &texture->m_DepthSurface})
        if (*surface != nullptr)
            device->DiscardContents(*surface);
}

void RenderTexture::GrabPixels(int x, int y, int width, int height)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    // A grab into a texture without surfaces creates them first and gives up quietly if that
    // fails, Create having logged the reason where it refused a setting.
    if (!IsCreated() && !Create())
        return;
    // A device that resolves by itself keeps the texture on the colour
    // surface even when anti-aliased.
    RenderSurfaceGLES* surface =
        m_AntiAliasing > 1 && m_ResolveSurface != nullptr ? m_ResolveSurface : m_ColorSurface;
    if (surface == nullptr)
        return;
    // A negative start moves to 0 and takes the part outside off the size: x = -10 with width 100
    // becomes x = 0 with width 90.
    if (x < 0)
    {
        width += x;
        x = 0;
    }
    if (y < 0)
    {
        height += y;
        y = 0;
    }
    // Limits the copy to the texture's own size. Nothing is grabbed if the area ends up empty, for
    // example when it lay wholly at negative coordinates.
    width = std::min(width, m_Width);
    height = std::min(height, m_Height);
    if (width <= 0 || height <= 0)
        return;
    device->GrabIntoRenderTexture(surface, m_DepthSurface, x, y, width, height);
    device->CountRenderTextureGrab();
}

// Flips only the sign, which tells shaders about an upside-down target, and keeps the magnitude.
// Repeating a call with the same argument changes nothing, and devices that never flip are left
// alone.
void RenderTexture::CorrectVerticalTexelSize(bool shouldBePositive)
{
    const GfxDevice* device = GetGfxDevice();
    if (device == nullptr || device->NeverFlipsRenderTextures())
        return;
    const float texelY = GetTexelSizeY();
    if ((shouldBePositive && texelY < 0.0f) || (!shouldBePositive && texelY > 0.0f))
        SetTexelSize(GetTexelSizeX(), -texelY);
}

void RenderTexture::SetGlobalTexelSizeProperty(FastPropertyName name)
{
    Pennaform::PropertySheet* sheet = GetGlobalPropertySheet();
    if (sheet == nullptr)
        return;
    sheet->SetTextureWithPlacement(name, this, 1.0f, 1.0f, 0.0f, 0.0f);
    // Looked up after the texture is set, so the entry just written is the one whose matrix
    // becomes the identity.
    if (Pennaform::TexEnv* environment = sheet->GetTexEnv(name))
    {
        Matrix4x4f identity;
        identity.SetIdentity();
        environment->SetMatrix(identity);
        environment->SetSTVector(nullptr);
    }
}

void RenderTexture::SetSRGBWrite(RenderTexture* target)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return;
    // A null target is the back buffer, which counts as sRGB in linear colour space; a texture
    // follows its own m_SRGB. In gamma space the conversion stays off.
    device->SetSRGBWrite(IsLinearColorSpaceActive() && (target == nullptr || target->m_SRGB));
}

// --- Serialization ---------------------------------------------------------------------

template <class TransferFunction>
void RenderTexture::TransferFields(TransferFunction& transfer)
{
    // The order of these calls is the stored layout. Dimension and volume depth are not part of
    // it, so reading leaves them as they are.
    TransferNamedObject(*this, transfer);
    transfer.Transfer(m_Width, "m_Width");
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_AntiAliasing, "m_AntiAliasing");
    transfer.Transfer(m_DepthFormat, "m_DepthFormat");
    // The enum travels as a 32-bit integer through a local copy, which goes back to the member
    // only on reading. FinishLoad later replaces numbers out of range.
    int32_t colorFormat = m_ColorFormat;
    transfer.Transfer(colorFormat, "m_ColorFormat");
    if constexpr (TransferFunction::kIsReading)
        m_ColorFormat = RenderTextureFormat(colorFormat);
    transfer.Transfer(m_MipMap, "m_MipMap");
    transfer.Transfer(m_GenerateMips, "m_GenerateMips");
    transfer.Transfer(m_SRGB, "m_SRGB");
    // Three bools come before this; the padding lets the settings begin on an aligned position.
    transfer.Align();
    transfer.Transfer(m_TextureSettings, "m_TextureSettings");
}

void RenderTexture::TransferWrite(BinaryWriteTransfer& transfer)
{
    TransferFields(transfer);
}

void RenderTexture::TransferRead(BinaryReadTransfer& transfer)
{
    // Stored settings apply to surfaces made afterwards.
    ReleaseSurfaces();
    TransferFields(transfer);
}

void RenderTexture::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    TransferFields(transfer);
}

void RenderTexture::TransferRemap(PPtrRemapTransfer&)
{
    // A render texture refers to no other object.
}

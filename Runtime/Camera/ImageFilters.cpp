/*
 * Runs a camera's image filters as chains of full-screen passes and supplies the blit that copies
 * between them. Prepare takes two slot textures from the pool, DoRender runs the after-opaque
 * stage, and a second DoRender runs the end-of-frame stage and hands the slots back. Within a
 * stage each filter reads the previous output, and the last one writes the stage's destination.
 * The stage publishes its source and destination in s_Context, where GetRenderSurfaces finds them
 * and lets the destination share the source's depth buffer. Blit binds through the same lookup, so
 * the sharing applies there too.
 */
#include "Runtime/Camera/ImageFilters.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraMessages.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceObjects.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/Shaders/ColorSpaceConversion.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTexturePool.h"
#include "Runtime/Textures/Texture.h"

using Vorna::Material;

namespace
{
constexpr int kHideAndDontSave = 13;

/// Which filter stage runs, for GetRenderSurfaces.
struct BlitContext
{
    bool running = false;
    RenderTexture* source = nullptr;
    RenderTexture* destination = nullptr;
};
// DoRender saves this on entry and restores it on exit, so a stage started from within a filter
// leaves the outer stage's context as it was. The running flag is true only around one filter's
// surface lookup and callback.
BlitContext s_Context;
bool s_ReportedUnsupported = false;
// Held by instance id: a material that went with its object model (the end
// of a test's world) is made again rather than used after it is gone.
int32_t s_BlitCopyMaterial = 0;

// Prepare and DoRender both depend on this. When it is false, Prepare logs at most once and takes
// no textures, and DoRender returns without touching the target or m_LastTarget.
bool RenderTexturesUsable()
{
    const GfxDevice* device = GetGfxDevice();
    return device != nullptr && RenderTexture::IsEnabled() && device->GetCaps().renderTextureCapable;
}

// Gives -1 for a behaviour that is null or has no game object, which sorts it ahead of positions
// from 0 up.
int ComponentIndex(const Vorna::Component* behaviour)
{
    if (behaviour == nullptr)
        return -1;
    const Vorna::GameObject* gameObject = behaviour->GetGameObject();
    return gameObject ? gameObject->GetComponentIndex(*behaviour) : -1;
}

/// The quad over the 0..1 square, v flipped for a source whose rows run
/// downwards.
void DrawBlitQuad(GfxDevice& device, bool flip)
{
    static constexpr float kCorners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    device.ImmediateBegin(kPrimitiveQuads);
    device.ImmediateColor(1.0f, 1.0f, 1.0f, 1.0f);
    for (const auto& corner : kCorners)
    {
        // Only v changes with flip: the corner at y 0 samples v 1 and the corner at y 1 samples v
        // 0, while the positions and their order stay the same.
        device.ImmediateTexCoordAll(corner[0], flip ? 1.0f - corner[1] : corner[1], 0.0f);
        device.ImmediateVertex(corner[0], corner[1], 0.1f);
    }
    device.ImmediateEnd();
}
}  // namespace

// --- The filter lists ---

void ImageFilters::AddImageFilter(const ImageFilter& filter)
{
    std::vector<ImageFilter>& list = filter.afterOpaque ? m_AfterOpaque : m_EndOfFrame;
    const int position = ComponentIndex(filter.behaviour);
    size_t insertAt = 0;
    // Searches from the back for the last entry that does not belong behind the new one, which
    // keeps equal positions in order of arrival. With positions 1, 3, 3 a new 3 goes in at index
    // 3, a new 2 at index 1, and a new 0 finds no match and stays at index 0.
    for (size_t i = list.size(); i > 0; --i)
    {
        if (ComponentIndex(list[i - 1].behaviour) <= position)
        {
            insertAt = i;
            break;
        }
    }
    list.insert(list.begin() + std::ptrdiff_t(insertAt), filter);
}

void ImageFilters::RemoveImageFilter(Vorna::Component* behaviour, ImageFilterCallback callback)
{
    // The caller does not say which list the filter went into, so both are searched. A pair that
    // is in neither changes nothing.
    const auto matches = [&](const ImageFilter& f) { return f.behaviour == behaviour && f.callback == callback; };
    std::erase_if(m_AfterOpaque, matches);
    std::erase_if(m_EndOfFrame, matches);
}

// --- Textures ---

RenderTexture* ImageFilters::GetTemporaryTexture(bool depth, bool hdrFormat, bool linear, int antiAliasing)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
        return nullptr;
    const RenderTextureFormat format = hdrFormat ? device->GetDefaultHDRRTFormat() : device->GetDefaultRTFormat();
    // sRGB read-write is asked for only in linear colour space with the default low-range format;
    // an HDR texture gets the linear setting in either colour space.
    const int readWrite = linear && !hdrFormat ? kTempBufferSRGB : kTempBufferLinear;
    // The current camera's pixel size, as the pool itself would find it
    // through the grab-pass services (which are not always installed).
    int width = -1;
    // Without a render manager or a current camera both sizes reach the pool as -1. With a camera
    // the viewport is rounded to whole pixels, so a width of 639.6 asks for 640.
    int height = -1;
    const RenderManager* manager = GetRenderManagerPtr();
    if (Camera* camera = manager ? manager->GetCurrentCamera() : nullptr)
    {
        const Rectf rect = camera->GetPixelViewportRect();
        width = int(std::lround(rect.width));
        height = int(std::lround(rect.height));
    }
    RenderTexture* texture =
        GetTempRenderTexturePool().GetTempBuffer(width, height, depth ? 2 : 0, format, 0u, readWrite, antiAliasing);
    if (texture != nullptr)
        texture->CorrectVerticalTexelSize(true);
    return texture;
}

void ImageFilters::ReturnToPool(RenderTexture*& texture)
{
    if (texture != nullptr)
        GetTempRenderTexturePool().ReleaseTempBuffer(texture);
    texture = nullptr;
}

void ImageFilters::ReleaseTextures()
{
    // Has to be settled while the slots still hold their pointers, because ReturnToPool sets them
    // to null. Otherwise GetLastTarget would go on naming a texture that is back in the pool.
    if (m_LastTarget == m_FirstTexture || m_LastTarget == m_SecondTexture)
        m_LastTarget = nullptr;
    ReturnToPool(m_FirstTexture);
    ReturnToPool(m_SecondTexture);
}

void ImageFilters::Prepare(bool needsTexture, bool hdrTextures, int antiAliasing)
{
    if (!HasFilters() && !needsTexture)
        return;
    if (!RenderTexturesUsable())
    {
        if (!s_ReportedUnsupported)
            LogError(kImageFiltersUnsupported);
        s_ReportedUnsupported = true;
        return;
    }
    // A render whose end-of-frame stage did not run (a camera without its
    // post-scene steps) would otherwise keep its textures out of the pool.
    ReleaseTextures();
    const bool linear = IsLinearColorSpaceActive();
    m_FirstTexture = GetTemporaryTexture(true, hdrTextures, linear, antiAliasing);
    // The second texture can receive the after-opaque stage's result, so one filter there with
    // low-range output is enough to make it a low-range texture. The first keeps the requested
    // range, since the scene is drawn into it before the filters run.
    bool secondHDR = hdrTextures;
    for (const ImageFilter& filter : m_AfterOpaque)
        if (filter.transformsToLDR)
            secondHDR = false;
    m_SecondTexture = GetTemporaryTexture(false, secondHDR, linear, antiAliasing);
}

RenderTexture* ImageFilters::GetEndOfFrameSource(bool needsTexture, bool direct) const
{
    // Must pick the slot that the after-opaque stage of DoRender wrote. That stage writes the
    // second texture when needsTexture is set, or when there are end-of-frame filters and direct
    // is false, and this condition comes to the same thing. Changing one without the other would
    // make the end-of-frame stage read the wrong texture.
    if (!m_AfterOpaque.empty() && (!m_EndOfFrame.empty() || needsTexture) && (needsTexture || !direct))
        return m_SecondTexture;
    return m_FirstTexture;
}

// --- Running a stage ---

void ImageFilters::DoRender(RenderTexture* target, bool needsTexture, bool afterOpaque, bool direct,
                            bool hdrTextures)
{
    if (!RenderTexturesUsable())
        return;
    GfxDevice& device = *GetGfxDevice();
    const bool linear = IsLinearColorSpaceActive();
    // This value stands when the stage writes nothing; once a filter or the copy has run, the
    // destination replaces it below.
    m_LastTarget = RenderTexture::GetActive();

    RenderTexture* source;
    RenderTexture* destination = target;
    if (afterOpaque)
    {
        source = m_FirstTexture;
        if ((!m_EndOfFrame.empty() && !direct) || needsTexture)
            destination = m_SecondTexture;
    }
    else
        source = GetEndOfFrameSource(needsTexture, direct);

    const BlitContext saved = s_Context;
    s_Context = BlitContext{false, source, destination};
    // A filter may remove itself (or others) while it runs: the stage works
    // on the list as it was when it began.
    const std::vector<ImageFilter> filters = afterOpaque ? m_AfterOpaque : m_EndOfFrame;
    const bool startedHDR = hdrTextures;

    // Pool textures this stage took; the two slots are not among them.
    std::vector<RenderTexture*> chain;
    // Gives a texture back and forgets it wherever it is recorded. The slot or chain entry has to
    // go too, because the clean-up at the end of the stage releases whatever is still recorded.
    const auto release = [&](RenderTexture* texture) {
        if (texture == nullptr)
            return;
        if (texture == m_FirstTexture)
            m_FirstTexture = nullptr;
        else if (texture == m_SecondTexture)
            m_SecondTexture = nullptr;
        else
            std::erase(chain, texture);
        GetTempRenderTexturePool().ReleaseTempBuffer(texture);
    };
    const auto take = [&](bool hdr) {
        RenderTexture* texture = GetTemporaryTexture(false, hdr, linear, 1);
        if (texture != nullptr)
            chain.push_back(texture);
        return texture;
    };

    // current is what the next filter reads, spare a texture that may be overwritten. With filters
    // A, B, C on source S and no range change, A writes a fresh T, B reads T and writes over S,
    // and C reads S and writes the destination, so one pool texture is enough.
    RenderTexture* current = source;
    RenderTexture* spare = nullptr;
    for (size_t k = 0; k < filters.size(); ++k)
    {
        const ImageFilter& filter = filters[k];
        RenderTexture* out = destination;
        if (k + 1 < filters.size())
        {
            // The first filter that drops to low range cannot write into an HDR spare, so the
            // spare is swapped for a low-range texture. Clearing hdrTextures makes this happen
            // once per stage and gives later intermediates the low-range format.
            if (filter.transformsToLDR && hdrTextures)
            {
                RenderTexture* fresh = take(false);
                // When the spare is one of the slots, the fresh texture takes over that slot and
                // leaves the chain. It is then recorded in one place and released once.
                if (spare == m_FirstTexture && spare != nullptr)
                {
                    GetTempRenderTexturePool().ReleaseTempBuffer(spare);
                    m_FirstTexture = fresh;
                    std::erase(chain, fresh);
                }
                else if (spare == m_SecondTexture && spare != nullptr)
                {
                    GetTempRenderTexturePool().ReleaseTempBuffer(spare);
                    m_SecondTexture = fresh;
                    std::erase(chain, fresh);
                }
                else
                    release(spare);
                spare = fresh;
                hdrTextures = false;
            }
            if (spare == nullptr)
                spare = take(hdrTextures);
            out = spare;
        }

        // Set before the surface lookup, since GetRenderSurfaces substitutes the source's depth
        // only while this is true.
        s_Context.running = true;
        RenderSurfaceGLES* color = nullptr;
        RenderSurfaceGLES* depth = nullptr;
        GetRenderSurfaces(out, color, depth);
        if (color != nullptr && !color->backBuffer)
            device.DiscardContents(color);
        RenderSurfaceGLES* sourceDepth = source ? source->GetDepthSurface() : nullptr;
        // A depth buffer the filter may still test against is kept (the
        // device keeps every depth buffer it is not told to drop).
        if (depth != nullptr && depth != sourceDepth && !depth->backBuffer)
            device.DiscardContents(depth);

        if (filter.callback != nullptr)
            filter.callback(filter.behaviour, current, out);
        s_Context.running = false;

        // startedHDR keeps the stage's opening value, because hdrTextures may already be false
        // here. The input is given back rather than reused, so the next intermediate is a fresh
        // low-range texture.
        if (filter.transformsToLDR && startedHDR)
        {
            release(current);
            spare = nullptr;
        }
        else
        {
            if (current != nullptr)
                current->CorrectVerticalTexelSize(true);
            spare = current;
        }
        current = out;
    }

    // With no filter to move the image, a plain copy brings it from the texture the camera used to
    // the target.
    if (!afterOpaque && needsTexture && filters.empty())
        BlitCopy(source, destination);
    if (!filters.empty() || (!afterOpaque && needsTexture))
        m_LastTarget = destination;

    for (RenderTexture* texture : chain)
        if (texture != m_FirstTexture && texture != m_SecondTexture)
            GetTempRenderTexturePool().ReleaseTempBuffer(texture);
    // The slots survive the after-opaque stage because the end-of-frame stage still has to read
    // one of them.
    if (!afterOpaque)
    {
        if (m_LastTarget == m_SecondTexture)
            m_LastTarget = nullptr;
        ReturnToPool(m_FirstTexture);
        ReturnToPool(m_SecondTexture);
    }
    device.SetSRGBWrite(false);
    s_Context = saved;
}

// --- Blit ---

void GetRenderSurfaces(RenderTexture* texture, RenderSurfaceGLES*& outColor, RenderSurfaceGLES*& outDepth)
{
    outColor = nullptr;
    outDepth = nullptr;
    GfxDevice* device = GetGfxDevice();
    if (texture == nullptr)
    {
        if (device != nullptr)
        {
            outColor = device->GetBackBufferColorSurface();
            outDepth = device->GetBackBufferDepthSurface();
        }
        return;
    }
    if (!texture->IsCreated())
        texture->Create();
    outColor = texture->GetColorSurface();
    outDepth = texture->GetDepthSurface();
    RenderTexture* source = s_Context.source;
    // Lets drawing into the stage's destination test against the source's depth. The sizes must
    // match: a 960x540 source leaves a 1920x1080 destination with its own depth surface.
    if (s_Context.running && texture == s_Context.destination && source != nullptr &&
        source->GetWidth() == texture->GetWidth() && source->GetHeight() == texture->GetHeight())
    {
        if (!source->IsCreated())
            source->Create();
        outDepth = source->GetDepthSurface();
    }
}

void Blit(Texture* source, RenderTexture* destination, Material* material, int pass, bool setTarget)
{
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr || material == nullptr)
        return;
    RenderTexture* active = RenderTexture::GetActive();
    const bool multisampled = active != nullptr && active->GetAntiAliasing() > 1;
    // When neither condition holds, the quad goes to whatever is bound and the sRGB write state
    // stays as the caller left it.
    if (multisampled || setTarget)
    {
        RenderSurfaceGLES* color = nullptr;
        RenderSurfaceGLES* depth = nullptr;
        GetRenderSurfaces(destination, color, depth);
        RenderTexture::SetActiveSurfaces(1, &color, depth, destination, 0, -1,
                                         multisampled ? kRTActiveForceResolve : 0u);
        device->SetSRGBWrite(IsLinearColorSpaceActive() &&
                             (destination == nullptr || destination->GetSRGBReadWrite()));
    }

    static const FastPropertyName kMainTex("_MainTex");
    const bool setMainTex = source != nullptr && material->HasProperty(kMainTex);
    if (setMainTex)
        material->SetTexture(kMainTex, source);
    const bool flip = source != nullptr && source->GetTexelSizeY() < 0.0f;

    {
        DeviceMVPMatricesState savedMatrices(*device);
        LoadFullScreenOrthoMatrix(*device, -1.0f, 100.0f, false);
        Shader* shader = material->GetShader();
        const int subShader = shader ? shader->GetActiveSubShaderIndex() : 0;
        const int passCount = material->GetPassCount();
        // With two passes, -1 draws passes 0 and 1 in order, 0 or 1 draws that one alone, and 2 or
        // -2 logs the error and draws nothing, although the destination may already be bound by
        // then.
        if (pass == -1)
        {
            for (int i = 0; i < passCount; ++i)
            {
                material->SetPass(i, subShader);
                DrawBlitQuad(*device, flip);
            }
        }
        else if (pass >= 0 && pass < passCount)
        {
            material->SetPass(pass, subShader);
            DrawBlitQuad(*device, flip);
        }
        else
            LogError(kBlitInvalidPass);
    }
    // Keeps the material from holding on to the source after the draw, which matters for the
    // shared copy material and for pool textures. A texture the caller had set in _MainTex before
    // is not put back.
    if (setMainTex)
        material->SetTexture(kMainTex, nullptr);
}

Material* GetBlitCopyMaterial()
{
    if (Material* material = PPtr<Material>::FromInstanceId(s_BlitCopyMaterial).Dereference())
        return material;
    // If the shader is not found the id stays 0 and null is returned, so the next call searches
    // again.
    s_BlitCopyMaterial = 0;
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper ? mapper->FindShader("Hidden/BlitCopy") : nullptr;
    Material* material = shader ? Material::CreateMaterial(shader, kHideAndDontSave) : nullptr;
    if (material != nullptr)
        s_BlitCopyMaterial = material->GetInstanceId();
    return material;
}

void BlitCopy(Texture* source, RenderTexture* destination)
{
    // With a null material Blit returns at its first check, so the destination is neither bound
    // nor drawn.
    Blit(source, destination, GetBlitCopyMaterial(), -1, true);
}

void ResetImageFilterReportsForTests()
{
    s_ReportedUnsupported = false;
}

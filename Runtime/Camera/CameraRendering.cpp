// The per-camera rendering sequence: set-up (target, viewport, matrices and
// the built-in shader values), the clear, rendering in the frame loop and
// on request, with the script messages around the scene.
#include <cmath>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraMessages.h"
#include "Runtime/Camera/CameraServices.h"
#include "Runtime/Camera/CameraShaderProps.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/RenderQueueSort.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Time/AbsoluteTime.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Shaders/ColorSpaceConversion.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Textures/GraphicsHelper.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTexturePool.h"

namespace
{
// Slots of the built-in shader parameters this code writes. A slot stays at -1 when its name isn't
// found, and the writers test for that before storing.
struct CameraParamIndices
{
    int cameraPosition = -1;
    int projectionParams = -1;
    int screenParams = -1;
    int zBufferParams = -1;
    int colorSpaceGrey = -1;
    int time = -1;
    int sinTime = -1;
    int cosTime = -1;
    int piTime = -1;
    int deltaTime = -1;
    int worldToCamera = -1;
    int cameraToWorld = -1;
};

const CameraParamIndices& Indices()
{
    // The lookups by name run once, on the first call; later calls return the same filled struct,
    // so setting up a camera costs no string searches.
    static const CameraParamIndices indices = [] {
        CameraParamIndices out;
        FindBuiltinVector("_WorldSpaceCameraPos", out.cameraPosition);
        FindBuiltinVector("_ProjectionParams", out.projectionParams);
        FindBuiltinVector("_ScreenParams", out.screenParams);
        FindBuiltinVector("_ZBufferParams", out.zBufferParams);
        FindBuiltinVector("vorna_ColorSpaceGrey", out.colorSpaceGrey);
        FindBuiltinVector("_Time", out.time);
        FindBuiltinVector("_SinTime", out.sinTime);
        FindBuiltinVector("_CosTime", out.cosTime);
        FindBuiltinVector("_PiTime", out.piTime);
        FindBuiltinVector("vorna_DeltaTime", out.deltaTime);
        FindBuiltinMatrix("_WorldToCamera", out.worldToCamera);
        FindBuiltinMatrix("_CameraToWorld", out.cameraToWorld);
        return out;
    }();
    return indices;
}

void SetVector(BuiltinShaderParamValues& values, int index, const Vector4f& value)
{
    // A negative index marks a parameter that has no built-in slot; the write is dropped so that
    // it can't land outside the parameter array.
    if (index >= 0)
        values.SetVectorParam(index, value);
}

// Keeps a frame time within 0.005 to 0.2 seconds, so its reciprocal stays between 5 and 200. A
// delta of zero comes out as 0.005, which makes the divisions in WriteCameraTimeParams well
// defined.
float ClampDelta(float value)
{
    return std::fmin(std::fmax(value, 0.005f), 0.2f);
}

void SendToGameObject(Camera& camera, const MessageIdentifier& message)
{
    MessageData data;
    SendMessageToComponentGameObject(camera, message, data);
}

/// The device surfaces and owner a set-up binds.
void ActivateTarget(RenderTexture* owner, int colorCount, RenderSurfaceGLES* const* colorSurfaces,
                    RenderSurfaceGLES* depthSurface, int face)
{
    RenderTexture::SetActiveSurfaces(colorCount, colorSurfaces, depthSurface, owner, 0, face, 0);
}

constexpr double kPi = 3.14159265358979323846;
}  // namespace

void WriteCameraTimeParams(BuiltinShaderParamValues& values, double timeSinceLevelLoad, float deltaTime,
                           float smoothDeltaTime)
{
    const CameraParamIndices& indices = Indices();
    const float t = float(timeSinceLevelLoad);
    // At t = 20 this stores (1, 20, 40, 60).
    SetVector(values, indices.time, Vector4f(t / 20.0f, t, 2.0f * t, 3.0f * t));
    SetVector(values, indices.sinTime, Vector4f(std::sin(t / 8.0f), std::sin(t / 4.0f), std::sin(t / 2.0f), std::sin(t)));
    SetVector(values, indices.cosTime, Vector4f(std::cos(t / 8.0f), std::cos(t / 4.0f), std::cos(t / 2.0f), std::cos(t)));
    const double time = timeSinceLevelLoad;
    // The remainders are taken in double and narrowed only afterwards, so they stay precise when
    // the level has run for hours and a float would have lost its fine steps. For non-negative
    // times each component lies between 0 and pi: a time of 4 gives about (0.858, 1.717, 2.575,
    // 0.292).
    SetVector(values, indices.piTime,
              Vector4f(float(std::fmod(time, kPi)), float(std::fmod(2.0 * time, kPi)), float(std::fmod(3.0 * time, kPi)),
                       float(std::fmod(4.0 * time, kPi))));
    // Both deltas are clamped before their reciprocals are taken. A 60 Hz frame passes through as
    // about 0.0167 and 60, while a delta of 0 is stored as 0.005 and 200.
    const float d = ClampDelta(deltaTime);
    const float s = ClampDelta(smoothDeltaTime);
    SetVector(values, indices.deltaTime, Vector4f(d, 1.0f / d, s, 1.0f / s));
}

// Builds the factors that turn a depth value d from 0 to 1 into a linear distance: 1 / (x * d + y)
// is the fraction of the far plane, and 1 / (z * d + w) is the distance itself. With near 1 and
// far 100 the result is (-99, 100, -0.99, 1), so d = 0 gives 0.01 and 1, and d = 1 gives 1 and
// 100. Neither plane may be zero.
Vector4f MakeZBufferParams(float nearPlane, float farPlane)
{
    const double ratio = double(farPlane) / double(nearPlane);
    const float x = float(1.0 - ratio);
    const float y = farPlane / nearPlane;
    return Vector4f(x, y, float((1.0 - ratio) / double(farPlane)), y / farPlane);
}

// The last two components hold one plus the size of a pixel, so a shader gets the pixel step by
// subtracting 1. For 1920 x 1080 they are about 1.00052 and 1.00093. Both sides must be non-zero.
Vector4f MakeScreenParams(float width, float height)
{
    return Vector4f(width, height, 1.0f + 1.0f / width, 1.0f + 1.0f / height);
}

Vector4f MakeColorSpaceGrey(bool linear)
{
    // Mid grey as shaders need it in the active colour space: 0.5 in gamma space, and about 0.214,
    // the same grey decoded from sRGB, in linear space. Alpha is 0.5 in both cases.
    const float g = linear ? std::pow(0.5260663f, 2.4f) : 0.5f;
    return Vector4f(g, g, g, 0.5f);
}

// --- Set-up ---

void Camera::SetCameraShaderProps()
{
    // SetupRender calls this last, once the device holds this camera's projection and view
    // matrices. Without a device there is nowhere to store the values and the call does nothing.
    GfxDevice* device = GetGfxDevice();
    if (!device)
        return;
    BuiltinShaderParamValues& values = device->GetBuiltinParamValues();
    const CameraParamIndices& indices = Indices();

    // A camera without a game object or transform is treated as standing at the origin, unrotated.
    Vector3f position(0.0f, 0.0f, 0.0f);
    Quaternionf rotation = Quaternionf::Identity();
    if (Vorna::GameObject* gameObject = GetGameObject())
        if (Transform* transform = gameObject->GetTransform())
            transform->GetPositionAndRotation(position, rotation);
    SetVector(values, indices.cameraPosition, Vector4f(position.x, position.y, position.z, 0.0f));
    // Both matrices are built from position and rotation alone. Any scale on the transform is left
    // out, which keeps the two exact inverses of each other.
    Matrix4x4f worldToCamera;
    worldToCamera.SetTRInverse(position, rotation);
    Matrix4x4f cameraToWorld;
    cameraToWorld.SetTR(position, rotation);
    if (indices.worldToCamera >= 0)
        values.SetMatrixParam(indices.worldToCamera, worldToCamera);
    if (indices.cameraToWorld >= 0)
        values.SetMatrixParam(indices.cameraToWorld, cameraToWorld);
    // The flip is the right-hand factor, so it acts in camera space before the move to world
    // space: a point one unit above the camera ends up where a point one unit below it would be.
    Matrix4x4f flipY;
    flipY.SetScale(Vector3f(1.0f, -1.0f, 1.0f));
    const Matrix4x4f reflection = cameraToWorld * flipY;
    if (Pennaform::PropertySheet* sheet = GetGlobalPropertySheet())
    {
        static const FastPropertyName kReflection("_Reflection");
        sheet->SetArray(kReflection, 16, reflection.GetPtr());
    }
    UpdateDeviceFrustumPlanes(*device);

    // Without a time manager the level time is 0 and the deltas are 0, which WriteCameraTimeParams
    // raises to its lower limit.
    const TimeManager* time = GetTimeManager();
    WriteCameraTimeParams(values, time ? time->GetTimeSinceLevelLoad() : 0.0, time ? time->GetDeltaTime() : 0.0f,
                          time ? time->GetSmoothDeltaTime() : 0.0f);

    const float nearPlane = GetProjectionNear();
    const float farPlane = GetProjectionFar();
    // The sign in x tells shaders whether the device flips the projection. With near 0.5 and far
    // 1000 on a device that doesn't, this stores (1, 0.5, 1000, 0.001).
    SetVector(values, indices.projectionParams,
              Vector4f(device->GetInvertProjectionMatrix() ? -1.0f : 1.0f, nearPlane, farPlane, 1.0f / farPlane));
    const Rectf rect = GetPixelViewportRect(true);
    SetVector(values, indices.screenParams, MakeScreenParams(rect.width, rect.height));
    SetVector(values, indices.zBufferParams, MakeZBufferParams(nearPlane, farPlane));
    SetVector(values, indices.colorSpaceGrey, MakeColorSpaceGrey(IsLinearColorSpaceActive()));
}

// Chooses the camera's target and viewport, binds them if asked to, then loads the matrices and
// shader values. With flags of 0 the bound surfaces and the device viewport are left alone, which
// the depth passes and the restore in RenderOnDemand rely on; m_CurrentTargetTexture and the
// manager's viewport are still updated.
void Camera::SetupRender(uint32_t flags)
{
    GfxDevice* device = GetGfxDevice();
    if (!device)
        return;
    // Decided first because the filters are prepared with it just below.
    m_UsingHDR = IsHDRUsed() ? 1 : 0;
    const bool needsFilterTexture = NeedsImageEffectTexture();
    ImageFilters* filters = m_RenderLoop ? &m_RenderLoop->GetImageFilters() : nullptr;
    // Must come before the choice of target, which asks the same filters for their first or second
    // texture. Render adds this flag to its main set-up.
    if (filters && (flags & kRenderFlagPrepareImageFilters))
        filters->Prepare(needsFilterTexture, m_UsingHDR != 0, GetTargetAntiAliasing());
    // The target is picked in order: an image filter texture, then the camera's own target
    // texture. If it is still null, the binding step below falls back to the target buffers.
    m_CurrentTargetTexture = nullptr;
    if (!RendersToBackBufferDirectly(needsFilterTexture))
    {
        if (filters)
            m_CurrentTargetTexture = (flags & kRenderFlagAlternateFilterTexture) ? filters->GetSecondTexture()
                                                                                 : filters->GetFirstTexture();
        if (!m_CurrentTargetTexture)
            m_CurrentTargetTexture = GetTargetTexture();
    }

    RenderManager& manager = GetRenderManager();
    manager.SetCurrentViewport(RoundRectToInt(GetPixelViewportRect(false)));

    if (flags & kRenderFlagSetRenderTarget)
    {
        // A texture is created on first use. If the platform has no render textures or creation
        // fails, the pointer is cleared, so the else branch below binds the target buffers.
        if (m_CurrentTargetTexture && (!GetGraphicsCaps().renderTextureCapable ||
                                       (!m_CurrentTargetTexture->IsCreated() && !m_CurrentTargetTexture->Create())))
            m_CurrentTargetTexture = nullptr;
        RenderSurfaceGLES* firstColor = nullptr;
        if (RenderTexture* target = m_CurrentTargetTexture)
        {
            // A cube face only means something for a cubemap; -1 stands for no face.
            const int face = target->IsCubemap() ? m_TargetCubeFace : -1;
            RenderSurfaceGLES* color = target->GetColorSurface();
            firstColor = color;
            ActivateTarget(target, 1, &color, target->GetDepthSurface(), face);
        }
        else
        {
            // The owner is recorded as the current target so that later code which binds
            // m_CurrentTargetTexture again reaches these buffers' texture.
            m_CurrentTargetTexture = m_TargetBuffersOwner;
            firstColor = m_TargetColorSurfaces[0];
            ActivateTarget(m_TargetBuffersOwner, m_TargetColorSurfaceCount, m_TargetColorSurfaces,
                           m_TargetDepthSurface, -1);
        }
        // A null first colour surface counts as the back buffer too. The back buffer uses the
        // viewport stored in the manager above, while a texture uses the camera's target
        // rectangle.
        const bool backBuffer = firstColor == nullptr || firstColor == device->GetBackBufferColorSurface();
        PixelRect viewport = backBuffer ? manager.GetCurrentViewport() : RoundRectToInt(GetCameraTargetRect());
        FlipRectForDevice(*device, viewport);
        device->SetViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    }
    // The matrices go in before SetCameraShaderProps, which updates the device's frustum planes
    // and reads the device's projection flip.
    device->SetProjectionMatrix(GetProjectionMatrix());
    device->SetViewMatrix(GetWorldToCameraMatrix());
    SetCameraShaderProps();
}

void Camera::StandaloneSetup()
{
    // Makes this the current camera and binds its target without preparing the image filters;
    // nothing here restores the previous camera or target.
    GetRenderManager().SetCurrentCamera(this);
    SetupRender(kRenderFlagExplicit | kRenderFlagSetRenderTarget);
}

// --- Clearing ---

void Camera::Clear(bool colorOnly)
{
    uint32_t mask;
    if (m_ClearFlags == kCameraClearDepthOnly)
        mask = kClearDepth | kClearStencil;
    else if (m_ClearFlags == kCameraClearNothing)
        mask = 0;
    else
        mask = kClearAll;
    // Keeps only the colour bit. For a depth-only camera that leaves an empty mask, so the call
    // returns without touching the device.
    if (colorOnly)
        mask &= kClearColor;
    if (mask == 0)
        return;
    GfxDevice* device = GetGfxDevice();
    if (!device)
        return;
    ColorRGBAf color = m_BackGroundColor;
    if (IsLinearColorSpaceActive())
    {
        // The background colour is stored in gamma space and has to be converted for a linear
        // target. Alpha isn't a colour and stays as it is.
        color.r = GammaToLinearChannel(color.r);
        color.g = GammaToLinearChannel(color.g);
        color.b = GammaToLinearChannel(color.b);
    }
    PixelRect rect = RoundRectToInt(GetCameraTargetRect());
    FlipRectForDevice(*device, rect);
    // A device clear isn't limited by the viewport, so the scissor confines it to this camera's
    // rectangle and spares what other cameras drew beside it. It is switched off afterwards, or
    // later draws would be clipped too.
    device->SetScissorRect(rect.x, rect.y, rect.width, rect.height);
    const uint64_t start = GetAbsoluteTime();
    device->Clear(mask, color, 1.0f, 0);
    device->AddClearTimeStats(int64_t(GetAbsoluteTime() - start));
    device->DisableScissor();
}

// --- Depth textures ---

namespace
{
ShaderKeyword SoftParticlesKeyword()
{
    return ShaderKeywordMap::Create("SOFTPARTICLES_ON");
}

/// A built-in hidden shader through the script mapper; null when missing
/// or not supported here.
Shader* FindSupportedShader(const char* name)
{
    const ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper ? mapper->FindShader(name) : nullptr;
    return shader != nullptr && shader->IsSupported() ? shader : nullptr;
}
}  // namespace

void Camera::UpdateDepthTextures(CullResults& results)
{
    ShaderKeywordSet& keywords = GlobalShaderKeywords();
    const ShaderKeyword softParticlesKeyword = SoftParticlesKeyword();
    // The keyword is global and may still be on from the camera rendered before, so it starts off
    // here and is enabled again only if this camera qualifies.
    keywords.Disable(softParticlesKeyword);
    int mode = m_DepthTextureMode;
    const QualitySettings* quality = GetQualitySettings();
    const bool soft = quality != nullptr && quality->GetCurrent().softParticles;
    const bool prepass = GetRenderingPath() == kRenderPathPrePass;
    if (soft && prepass)
        keywords.Enable(softParticlesKeyword);
    const GraphicsCaps& caps = GetGraphicsCaps();
    // Under the light pre-pass a separate depth texture is drawn only where the depth buffer can't
    // be read as a texture. On other hardware the depth bit is removed, even if a script asked for
    // it.
    if (!caps.hasDepthStencilTexture)
    {
        if (prepass)
            mode |= kDepthTextureModeDepth;
    }
    else if (prepass)
        mode &= ~kDepthTextureModeDepth;  // the light pre-pass provides it
    if (prepass)
        mode &= ~kDepthTextureModeDepthNormals;
    if (mode == 0)
        return;
    if (!caps.renderTextureCapable || caps.shaderCapsLevel < 20 || !caps.renderTextureFormatSupported[kRTFormatDepth])
        return;
    // Outside the pre-pass, soft particles need the depth texture. That is why the keyword waits
    // until the mode and the device's abilities are checked: a forward camera with mode 0 has
    // already returned with it off.
    if (soft && (mode & kDepthTextureModeDepth))
        keywords.Enable(softParticlesKeyword);
    if (!IsValidToRender())
        return;
    bool rendered = false;
    if (mode & kDepthTextureModeDepth)
    {
        RenderDepthTexture(results, m_DepthTexture, kRTFormatDepth, FindSupportedShader(kDepthTextureShaderName),
                           ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f), kDepthTextureProperty);
        rendered = m_DepthTexture != nullptr;
    }
    if (mode & kDepthTextureModeDepthNormals)
    {
        RenderDepthTexture(results, m_DepthNormalsTexture, kRTFormatARGB32,
                           FindSupportedShader(kDepthNormalsTextureShaderName), ColorRGBAf(0.5f, 0.5f, 1.0f, 1.0f),
                           kDepthNormalsTextureProperty);
        rendered = rendered || m_DepthNormalsTexture != nullptr;
    }
    // The GL ES devices leave the depth pass's target bound.
    if (rendered)
        RenderTexture::SetActive(m_CurrentTargetTexture, 0, -1);
}

// Draws the visible objects with a replacement shader into a pooled texture and publishes it as a
// global shader property. The slot holds the texture until ReleaseTempRenderTextures hands it back
// to the pool. If the shader or the texture can't be had, the property isn't set.
void Camera::RenderDepthTexture(CullResults& results, RenderTexture*& slot, int format, Shader* shader,
                                const ColorRGBAf& clearColor, const char* propertyName)
{
    if (shader == nullptr)
        return;
    TempRenderTexturePool& pool = GetTempRenderTexturePool();
    // A texture left from an earlier pass goes back to the pool first; overwriting the slot would
    // lose the only pointer to it kept here.
    if (slot != nullptr)
    {
        pool.ReleaseTempBuffer(slot);
        slot = nullptr;
    }
    // The camera's pixel size: what the pool takes for "-1" from the current
    // camera, which this camera is while it renders.
    const Rectf pixels = GetPixelViewportRect();
    RenderTexture* texture = pool.GetTempBuffer(int(std::lround(pixels.width)), int(std::lround(pixels.height)),
                                                kDepthFormat24, RenderTextureFormat(format), 0, kTempBufferLinear, 1);
    if (texture == nullptr)
        return;
    slot = texture;
    RenderTexture::SetActive(texture);
    GraphicsHelper::Clear(kClearAll, clearColor, 1.0f, 0);
    // Flags of 0 load the camera's matrices while the depth texture stays bound. The call also
    // selects m_CurrentTargetTexture, which UpdateDepthTextures binds once its passes are done.
    SetupRender(0);
    RenderSceneWithReplacement(results.visibleNodes.data(), results.visibleNodes.size(), *shader, "RenderType");
    if (GfxDevice* device = GetGfxDevice())
        device->SetNormalizationBackface(0, false);
    if (Pennaform::PropertySheet* sheet = GetGlobalPropertySheet())
        sheet->SetTexture(FastPropertyName(propertyName), texture);
}

void Camera::ReleaseTempRenderTextures()
{
    TempRenderTexturePool& pool = GetTempRenderTexturePool();
    if (m_DepthTexture != nullptr)
        pool.ReleaseTempBuffer(m_DepthTexture);
    if (m_DepthNormalsTexture != nullptr)
        pool.ReleaseTempBuffer(m_DepthNormalsTexture);
    // Clearing the pointers makes a second call harmless, since no texture can be released twice.
    m_DepthTexture = nullptr;
    m_DepthNormalsTexture = nullptr;
}

// --- Rendering ---

void Camera::DoRender(CullResults& results, uint32_t flags)
{
    if (!IsValidToRender())
        return;
    // A replacement render sends neither this message nor the one after the loop, so scripts don't
    // see it as a normal render of the camera.
    if (!(flags & kRenderFlagReplacement))
        SendToGameObject(*this, kOnPreRender);
    // A caller-supplied render function replaces the camera's own loop.
    const CameraPipelineHooks& hooks = GetCameraPipelineHooks();
    if (hooks.runRenderLoop)
        hooks.runRenderLoop(*this, results, GetRenderingPath());
    else if (m_RenderLoop)
        m_RenderLoop->Run(GetRenderingPath(), results);
    if (!(flags & kRenderFlagReplacement))
        SendToGameObject(*this, kOnPostRender);
    if (GfxDevice* device = GetGfxDevice())
        device->SetNormalizationBackface(0, false);
}

void Camera::RenderFlaresAndRenderObjects()
{
    const CameraPipelineHooks& hooks = GetCameraPipelineHooks();
    if (hooks.renderFlares)
        hooks.renderFlares(*this);
    GetRenderManager().InvokeOnRenderObject();
}

void Camera::Render(CullResults& results, uint32_t flags)
{
    if (!IsValidToRender())
        return;
    // Scripts run during the messages and callbacks below and may ask this same camera to render
    // again. Such a nested call is refused with a warning, because it would overwrite the targets
    // and temporary textures in use.
    if (m_IsRendering)
    {
        LogWarning(kCameraRenderReentry, GetInstanceId());
        return;
    }
    m_IsRendering = 1;

    const Vector3f position = GetPosition();
    const TimeManager* time = GetTimeManager();
    // Distance since this camera's last render times the inverse frame time: 0.5 units at 60
    // frames per second give 30 units per second. A second render in the same frame from the same
    // place therefore gives zero, as does a missing time manager.
    m_Velocity = (position - m_LastPosition) * (time ? time->GetInvDeltaTime() : 0.0f);
    m_LastPosition = position;

    RenderManager& manager = GetRenderManager();
    // The camera must be current before the depth passes. They run ahead of the main set-up
    // because they bind targets of their own and load their own state.
    manager.SetCurrentCamera(this);
    UpdateDepthTextures(results);
    SetupRender(flags | kRenderFlagPrepareImageFilters);
    DoRender(results, flags);

    const CameraPipelineHooks& hooks = GetCameraPipelineHooks();
    // A disabled camera still gets flares, filters and the GUI layer when the render was requested
    // explicitly.
    const bool postScene = (flags & kRenderFlagExplicit) || GetEnabled();
    if (postScene)
    {
        // This looks at the shader in the cull results, whereas the script messages and the GUI
        // layer depend on the replacement flag.
        if (results.replacementShader == nullptr)
            RenderFlaresAndRenderObjects();
        if (hooks.renderImageFilters)
            hooks.renderImageFilters(*this, GetTargetTexture());
        else if (m_RenderLoop)
            m_RenderLoop->RunImageFilters(GetTargetTexture(), false);
    }
    m_CurrentTargetTexture = GetTargetTexture();
    // Cleared before the GUI layer and the clean-up hooks, so a render of this camera started from
    // one of them is not refused as nested.
    m_IsRendering = 0;
    if (postScene && !(flags & kRenderFlagReplacement) && hooks.renderGUILayer)
        hooks.renderGUILayer(*this);
    if (hooks.clearIntermediateRenderers)
        hooks.clearIntermediateRenderers(*this);
    if (hooks.cleanupRenderLoop)
        hooks.cleanupRenderLoop(*this);
    if (m_RenderLoop)
        m_RenderLoop->ReleaseTemporaryTextures();
    // The depth textures are released last because the scene, the image filters and the GUI layer
    // may still sample them.
    ReleaseTempRenderTextures();
}

void Camera::RenderOnDemand(uint32_t flags, int32_t replacementShader, const char* replacementTag)
{
    // Done before culling, so that the cull works on up-to-date renderers.
    UpdateRenderersBeforeRender();
    GfxDevice* device = GetGfxDevice();
    if (!device)
        return;
    RenderManager& manager = GetRenderManager();
    const bool restore = !(flags & kRenderFlagDontRestoreState);

    int savedViewport[4] = {};
    int32_t savedCamera = 0;
    RenderTexture* savedTexture = nullptr;
    Matrix4x4f savedWorld;
    Matrix4x4f savedView;
    Matrix4x4f savedProjection;
    if (restore)
    {
        // The state has to be read before this camera becomes current and its set-up replaces the
        // viewport, target and matrices. A null saved texture means the back buffer was active.
        device->GetViewport(savedViewport);
        savedCamera = manager.GetCurrentCameraId();
        savedTexture = RenderTexture::GetActive();
        savedWorld = device->GetWorldMatrix();
        savedView = device->GetViewMatrix();
        savedProjection = device->GetProjectionMatrix();
    }

    manager.SetCurrentCamera(this);
    // An aspect ratio that wasn't set by hand is worked out again, since the target may have
    // changed size since the last render.
    if (m_ImplicitAspect)
        ResetAspect();

    CullResults results;
    const CameraPipelineHooks& hooks = GetCameraPipelineHooks();
    // Without a culling hook the results stay empty: the render sequence still runs, but with no
    // visible objects. A null tag is passed on as an empty string.
    if (hooks.customCull)
        hooks.customCull(*this, results, replacementShader, replacementTag ? replacementTag : "");

    // Remembers whether the frame was opened here. A call made in the middle of a running frame
    // must leave that frame open for its owner.
    bool beganFrame = false;
    if (!device->IsInsideFrame())
    {
        device->BeginFrame();
        beganFrame = true;
        if (!device->IsValidState())
        {
            device->EndFrame();
            return;
        }
    }

    // The render counts as explicit in either case. A non-zero shader id adds the replacement
    // flag, which turns off the pre-render and post-render messages and the GUI layer.
    Render(results, flags | (replacementShader != 0 ? kRenderFlagExplicit | kRenderFlagReplacement : kRenderFlagExplicit));

    if (restore)
    {
        // The camera is restored by id and looked up again, because scripts run during the render
        // and may have destroyed it. If none is found, its set-up is skipped.
        manager.SetCurrentCameraId(savedCamera);
        if (Camera* previous = manager.GetCurrentCamera())
            previous->SetupRender(0);
        RenderSurfaceGLES* color = savedTexture ? savedTexture->GetColorSurface() : device->GetBackBufferColorSurface();
        RenderSurfaceGLES* depth = savedTexture ? savedTexture->GetDepthSurface() : device->GetBackBufferDepthSurface();
        // Target, viewport and matrices are restored after the previous camera's set-up, which
        // loads that camera's own matrices. In the other order, values the caller had placed on
        // the device would be lost.
        RenderTexture::SetActiveSurfaces(1, &color, depth, savedTexture, 0, -1, 0);
        device->SetViewport(savedViewport[0], savedViewport[1], savedViewport[2], savedViewport[3]);
        device->SetViewMatrix(savedView);
        device->SetWorldMatrix(savedWorld);
        device->SetProjectionMatrix(savedProjection);
        // Comes after the matrices, so the planes match the restored view and not the one just
        // rendered.
        UpdateDeviceFrustumPlanes(*device);
    }
    if (beganFrame)
        device->EndFrame();
}

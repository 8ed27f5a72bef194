/*
 * Keeps a camera's stored settings and derives from them what rendering and picking need:
 * matrices, pixel rectangles, render targets, the rendering path and point conversions. The view,
 * projection and world-to-clip matrices are cached; setters only raise dirty flags, and the
 * getters rebuild on the next read. Each of view, projection and aspect is either implicit,
 * computed from the settings, or explicit once a caller sets it, and then the automatic updates
 * leave it alone. The screen and viewport conversions all go through GetPixelViewportRect, so they
 * follow the current target's size. Changes of target, and loaded data, take a registered camera
 * out of the RenderManager and add it again, because its order depends on them.
 */
#include "Runtime/Camera/Camera.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Runtime/Camera/CameraMessages.h"
#include "Runtime/Camera/CameraServices.h"
#include "Runtime/Camera/GUILayer.h"
#include "Runtime/Camera/FlareLayer.h"
#include "Runtime/Camera/Halo.h"
#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/LODGroup.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Camera/SceneSettings.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Camera/RenderLoop.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/BitField.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Scene/BehaviourTransfer.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

// Stores a mask as a structure with the single field m_Bits instead of a bare number, so Transfer
// has to wrap m_CullingMask in a BitField and unwrap it after reading.
template <>
struct SerializeTraits<BitField> : SerializeValueStructTraitsBase<BitField, 4>
{
    static const char* TypeName() { return "BitField"; }
    template <class TransferFunction>
    static void Transfer(BitField& field, TransferFunction& transfer)
    {
        transfer.Transfer(field.m_Bits, "m_Bits");
    }
};

namespace
{
/// The meta flag the stored form puts on the fields an editor animates.
constexpr uint32_t kMetaAnimatable = 0x800;

void OnTransformChangedHandler(Object& receiver, int, MessageData&)
{
    // The cast holds because InitializeCameraClass registers this handler under Camera's own class
    // id.
    static_cast<Camera&>(receiver).TransformChanged();
}

void InitializeCameraClass()
{
    // Transfer asks for "orthographic"; this ties that name to the spelling "is ortho graphic" in
    // stored data, so the two strings must stay exactly as they are.
    RegisterFieldRenaming(Camera::kClassName, "is ortho graphic", "orthographic");
    RegisterMessageHandler(Camera::kClassId, kOnTransformChanged, &OnTransformChangedHandler, 0);
}

constexpr ClassBinding kCameraBindings[] = {BindClass<Camera>(&InitializeCameraClass)};

// Returns null for a camera without a game object; the callers then fall back to the origin or to
// an identity matrix.
Transform* TransformOf(Camera& camera)
{
    Vorna::GameObject* gameObject = camera.GetGameObject();
    return gameObject ? gameObject->GetTransform() : nullptr;
}
}  // namespace

std::span<const ClassBinding> GetCameraClassBindings()
{
    // The retained GUI's classes (GUILayer.h), the light and the render
    // settings are registered with the camera.
    static const std::vector<ClassBinding> s_Bindings = [] {
        // Built once, on the first call, and kept for the life of the program, so the returned
        // span stays valid.
        std::vector<ClassBinding> all(std::begin(kCameraBindings), std::end(kCameraBindings));
        all.push_back(GetLightClassBinding());
        all.push_back(GetRenderSettingsClassBinding());
        all.push_back(GetSkyboxClassBinding());
        all.push_back(GetHaloManagerClassBinding());
        all.push_back(GetHaloClassBinding());
        all.push_back(GetFlareLayerClassBinding());
        all.push_back(GetLODGroupClassBinding());
        all.push_back(GetSceneSettingsClassBinding());
        // Begin and end come from two separate calls, so both calls must refer to the same
        // storage.
        all.insert(all.end(), GetGUILayerClassBindings().begin(), GetGUILayerClassBindings().end());
        return all;
    }();
    return s_Bindings;
}

// The result starts at the window's own corner: without a camera the window's origin is dropped
// and only its size kept. With neither camera nor manager, the size comes from a default Rectf.
Rectf GetCameraOrWindowRect(Camera* camera)
{
    if (camera)
        return camera->GetPixelViewportRect(true);
    const RenderManager* manager = GetRenderManagerPtr();
    const Rectf window = manager ? manager->GetWindowRect() : Rectf();
    return Rectf(0.0f, 0.0f, window.width, window.height);
}

// Applies the sRGB decoding curve: 0.5 gives ((0.5 + 0.055) / 1.055)^2.4, about 0.214. Negative
// values take the linear branch, which keeps pow from getting a negative base and returning NaN.
float GammaToLinearChannel(float value)
{
    if (value <= 0.04045f)
        return value / 12.92f;
    if (value < 1.0f)
        return std::pow((value + 0.055f) / 1.055f, 2.4f);
    // Values from 1 upwards use the bare power, which meets the curve at 1, where both give 1; 2
    // becomes about 5.28.
    return std::pow(value, 2.4f);
}

Camera::Camera(int memoryLabel) : Behaviour(memoryLabel)
{
    m_WorldToCameraMatrix.SetIdentity();
    m_ProjectionMatrix.SetIdentity();
    m_WorldToClipMatrix.SetIdentity();
    if (GfxDevice* device = GetGfxDevice())
    {
        m_TargetColorSurfaces[0] = device->GetBackBufferColorSurface();
        m_TargetDepthSurface = device->GetBackBufferDepthSurface();
    }
    // Created last, so the loop is handed a camera whose matrices and surfaces are already set.
    m_RenderLoop = CreateRenderLoop(*this);
}

Camera::~Camera()
{
    // The camera owns its render loop through a plain pointer, so it has to be deleted by hand
    // here.
    DeleteRenderLoop(m_RenderLoop);
}

// Allocated on first use, so a camera that never asks for intermediate renderers carries only a
// null pointer.
IntermediateRenderers& Camera::GetIntermediateRenderers()
{
    if (m_IntermediateRenderers == nullptr)
        m_IntermediateRenderers = std::make_unique<IntermediateRenderers>();
    return *m_IntermediateRenderers;
}

void Camera::Reset()
{
    Behaviour::Reset();
    m_NormalizedViewPortRect = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
    m_BackGroundColor = ColorRGBAf(49 / 255.0f, 77 / 255.0f, 121 / 255.0f, 5 / 255.0f);
    m_Depth = 0.0f;
    m_NearClip = 0.3f;
    m_FarClip = 1000.0f;
    m_RenderingPath = kRenderPathUsePlayerSettings;
    m_Aspect = 1.0f;
    m_Orthographic = 0;
    m_HDR = 0;
    m_TransparencySortMode = 0;
    m_OrthographicSize = 5.0f;
    m_FieldOfView = 60.0f;
    m_ClearFlags = kCameraClearSkybox;
    // The fields above are written directly, past the setters, so the caches must be marked stale
    // here. The implicit flags are not touched: a matrix set by hand stays in force.
    m_DirtyView = m_DirtyProjection = m_DirtyClip = 1;
}

void Camera::CheckConsistency()
{
    Behaviour::CheckConsistency();
    m_RenderingPath = std::clamp<int32_t>(m_RenderingPath, kRenderPathUsePlayerSettings, kRenderPathPrePass);
    // An orthographic camera may have a near plane at or below zero; a perspective one may not,
    // since its projection divides by depth.
    if (!m_Orthographic && m_NearClip < 0.01f)
        m_NearClip = 0.01f;
    // Must follow the near clamp, as it builds on the corrected value: a perspective near of 0.001
    // and far of 0.005 become 0.01 and 0.02.
    if (m_FarClip < m_NearClip + 0.01f)
        m_FarClip = m_NearClip + 0.01f;
}

void Camera::FinishLoad(int mode)
{
    Behaviour::FinishLoad(mode);
    // Bit 0 is a creation from code; anything read from data may have moved
    // the depth or the target, which the manager's order depends on.
    if ((mode & 1) == 0 && IsRegistered())
    {
        if (RenderManager* manager = GetRenderManagerPtr())
        {
            manager->RemoveCamera(*this);
            manager->AddCamera(*this);
        }
    }
    // Reading data writes the fields without the setters, so nothing else has marked the matrices
    // stale.
    m_DirtyView = m_DirtyProjection = m_DirtyClip = 1;
    if (m_ImplicitAspect)
        ResetAspect();
    if (m_HDR)
        CheckHDRSupport();
}

// One body serves writing, reading, remapping and the type tree, so the order, names and types of
// these calls are the stored format. Flags held as numbers pass through a local bool and are
// copied back only when reading.
template <class TransferFunction>
void Camera::Transfer(TransferFunction& transfer)
{
    TransferBehaviour(*this, transfer);
    transfer.SetVersion(2);
    transfer.Transfer(m_ClearFlags, "m_ClearFlags", kMetaAnimatable);
    transfer.Transfer(m_BackGroundColor, "m_BackGroundColor", kMetaAnimatable);
    transfer.Transfer(m_NormalizedViewPortRect, "m_NormalizedViewPortRect");
    transfer.Transfer(m_NearClip, "near clip plane");
    transfer.Transfer(m_FarClip, "far clip plane");
    transfer.Transfer(m_FieldOfView, "field of view", kMetaAnimatable);
    bool orthographic = m_Orthographic != 0;
    transfer.Transfer(orthographic, "orthographic");
    if constexpr (TransferFunction::kIsReading)
        m_Orthographic = orthographic ? 1 : 0;
    // Pads after the one-byte bool so that the following float starts on an aligned offset;
    // removing it would shift every later field.
    transfer.Align();
    transfer.Transfer(m_OrthographicSize, "orthographic size");
    transfer.Transfer(m_Depth, "m_Depth");
    BitField cullingMask(m_CullingMask);
    transfer.Transfer(cullingMask, "m_CullingMask");
    if constexpr (TransferFunction::kIsReading)
        m_CullingMask = cullingMask.m_Bits;
    transfer.Transfer(m_RenderingPath, "m_RenderingPath");
    transfer.Transfer(m_TargetTexture, "m_TargetTexture");
    bool hdr = m_HDR != 0;
    transfer.Transfer(hdr, "m_HDR");
    if constexpr (TransferFunction::kIsReading)
        m_HDR = hdr ? 1 : 0;
    bool occlusion = m_OcclusionCulling != 0;
    transfer.Transfer(occlusion, "m_OcclusionCulling");
    if constexpr (TransferFunction::kIsReading)
        m_OcclusionCulling = occlusion ? 1 : 0;
}

VORNA_INSTANTIATE_TRANSFER(Camera);

void Camera::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void Camera::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void Camera::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void Camera::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

uint32_t Camera::GetSupportedMessages()
{
    return kSupportsTransformChanged;
}

// --- Registration ---

void Camera::AddToManager()
{
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->AddCamera(*this);
    if (m_ImplicitAspect)
        ResetAspect();
    // Both are restarted together: the last position becomes the present one, which agrees with a
    // velocity of zero.
    m_Velocity = Vector3f(0.0f, 0.0f, 0.0f);
    m_LastPosition = GetPosition();
}

void Camera::RemoveFromManager()
{
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->RemoveCamera(*this);
}

Vector3f Camera::GetPosition()
{
    Transform* transform = TransformOf(*this);
    return transform ? transform->GetPosition() : Vector3f(0.0f, 0.0f, 0.0f);
}

// --- Matrices ---

const Matrix4x4f& Camera::GetWorldToCameraMatrix()
{
    // An explicit view skips this block, so its dirty flag may stay set without effect; only an
    // implicit view is rebuilt.
    if (m_DirtyView && m_ImplicitView)
    {
        Matrix4x4f inverse;
        if (Transform* transform = TransformOf(*this))
        {
            Vector3f position;
            Quaternionf rotation;
            transform->GetPositionAndRotation(position, rotation);
            // Uses position and rotation alone, so a scale on the transform does not reach the
            // view.
            inverse.SetTRInverse(position, rotation);
        }
        else
            inverse.SetIdentity();
        Matrix4x4f flip;
        // View space looks down negative z while the transform's forward is positive z: a point 5
        // units ahead of the camera ends up at z = -5.
        flip.SetScale(Vector3f(1.0f, 1.0f, -1.0f));
        m_WorldToCameraMatrix = flip * inverse;
        m_DirtyView = 0;
    }
    return m_WorldToCameraMatrix;
}

// Inverts on each call and caches nothing. The result includes the z flip, so it is not simply the
// transform's own matrix; a view that cannot be inverted gives identity.
Matrix4x4f Camera::GetCameraToWorldMatrix()
{
    Matrix4x4f inverse;
    if (!InvertMatrix4x4Full(GetWorldToCameraMatrix(), inverse))
        inverse.SetIdentity();
    return inverse;
}

// From here on, moving the transform no longer changes the view. World-to-clip still has to be
// rebuilt, as it is a product of this matrix.
void Camera::SetWorldToCameraMatrix(const Matrix4x4f& matrix)
{
    m_WorldToCameraMatrix = matrix;
    m_ImplicitView = 0;
    m_DirtyClip = 1;
}

Matrix4x4f Camera::GetImplicitProjectionMatrix(float nearPlane) const
{
    return GetImplicitProjectionMatrix(nearPlane, m_FarClip);
}

Matrix4x4f Camera::GetImplicitProjectionMatrix(float nearPlane, float farPlane) const
{
    Matrix4x4f m;
    if (m_Orthographic)
    {
        // The orthographic size is half the visible height, so these are half extents: size 5 and
        // aspect 2 give scales of 0.1 and 0.2.
        const float width = m_OrthographicSize * m_Aspect;
        const float height = m_OrthographicSize;
        m[0] = 1.0f / width;
        m[5] = 1.0f / height;
        // Maps view depth to -1..1. With near 1 and far 11 the entries are -0.2 and -1.2, so z =
        // -1 gives -1 and z = -11 gives 1.
        m[10] = -2.0f / (farPlane - nearPlane);
        m[14] = -(farPlane + nearPlane) / (farPlane - nearPlane);
        m[15] = 1.0f;
    }
    else
        m.SetPerspective(m_FieldOfView, m_Aspect, nearPlane, farPlane);
    return m;
}

const Matrix4x4f& Camera::GetProjectionMatrix()
{
    if (m_DirtyProjection && m_ImplicitProjection)
    {
        m_ProjectionMatrix = GetImplicitProjectionMatrix(m_NearClip, m_FarClip);
        m_DirtyProjection = 0;
    }
    return m_ProjectionMatrix;
}

void Camera::SetProjectionMatrix(const Matrix4x4f& matrix)
{
    m_ProjectionMatrix = matrix;
    m_ImplicitProjection = 0;
    m_DirtyClip = 1;
}

void Camera::ResetProjectionMatrix()
{
    // The flag alone would not do: the cached matrix still holds the explicit one until the dirty
    // flag makes the next read rebuild it.
    m_ImplicitProjection = 1;
    MarkProjectionDirty();
}

const Matrix4x4f& Camera::GetWorldToClipMatrix()
{
    if (m_DirtyClip)
    {
        // The view is applied first, then the projection. Both getters refresh their own stale
        // matrix, so this one flag is enough, provided each change to either also sets it.
        m_WorldToClipMatrix = GetProjectionMatrix() * GetWorldToCameraMatrix();
        m_DirtyClip = 0;
    }
    return m_WorldToClipMatrix;
}

namespace
{
/// Whether the projection's upper-left 3x3 block has nothing off its
/// diagonal, so that near and far can be read back from it.
bool IsDiagonal3x3(const Matrix4x4f& m)
{
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            if (row != column && m.Get(row, column) != 0.0f)
                return false;
    return true;
}
}  // namespace

// Reads the near distance out of an explicit projection: rows 2 and 3 added give the near plane,
// and its offset over its normal's length is the distance. For near 1 and far 3 the sums are -3
// and -3, so the result is 3 / 3 = 1. Other matrix shapes fall back to m_NearClip.
float Camera::GetProjectionNear()
{
    if (m_ImplicitProjection || !IsDiagonal3x3(m_ProjectionMatrix))
        return m_NearClip;
    const Matrix4x4f& p = m_ProjectionMatrix;
    const Vector3f sum(p.Get(2, 0) + p.Get(3, 0), p.Get(2, 1) + p.Get(3, 1), p.Get(2, 2) + p.Get(3, 2));
    return -(p.Get(2, 3) + p.Get(3, 3)) / Magnitude(sum);
}

// The counterpart for the far plane, taken from row 3 minus row 2: for near 1 and far 3 the offset
// is 3 and the normal's length 1, so the result is 3.
float Camera::GetProjectionFar()
{
    if (m_ImplicitProjection || !IsDiagonal3x3(m_ProjectionMatrix))
        return m_FarClip;
    const Matrix4x4f& p = m_ProjectionMatrix;
    const Vector3f difference(p.Get(3, 0) - p.Get(2, 0), p.Get(3, 1) - p.Get(2, 1), p.Get(3, 2) - p.Get(2, 2));
    return (p.Get(3, 3) - p.Get(2, 3)) / Magnitude(difference);
}

// The projection does not depend on the transform, so only the view and the combined matrix go
// stale.
void Camera::TransformChanged()
{
    m_DirtyView = 1;
    m_DirtyClip = 1;
}

// Every setter of a field that feeds the projection must end here; otherwise GetProjectionMatrix
// keeps returning the old matrix.
void Camera::MarkProjectionDirty()
{
    m_DirtyProjection = 1;
    m_DirtyClip = 1;
}

void Camera::SetFieldOfView(float degrees)
{
    m_FieldOfView = degrees;
    MarkProjectionDirty();
}
void Camera::SetNear(float value)
{
    m_NearClip = value;
    MarkProjectionDirty();
}
void Camera::SetFar(float value)
{
    m_FarClip = value;
    MarkProjectionDirty();
}
void Camera::SetOrthographicSize(float value)
{
    m_OrthographicSize = value;
    MarkProjectionDirty();
}
void Camera::SetOrthographic(bool value)
{
    m_Orthographic = value ? 1 : 0;
    MarkProjectionDirty();
}
void Camera::SetAspect(float aspect)
{
    m_Aspect = aspect;
    // Makes the aspect explicit: changes of window or viewport size leave it alone until
    // ResetAspect.
    m_ImplicitAspect = 0;
    MarkProjectionDirty();
}

// Takes the aspect from the viewport in pixels and hands it back to automatic updates: 1920 by
// 1080 gives about 1.78. A viewport without height gives 1 instead of a division by zero.
void Camera::ResetAspect()
{
    const Rectf rect = GetPixelViewportRect();
    m_Aspect = rect.height != 0.0f ? rect.width / rect.height : 1.0f;
    MarkProjectionDirty();
    m_ImplicitAspect = 1;
}

void Camera::WindowSizeHasChanged()
{
    if (m_ImplicitAspect)
        ResetAspect();
}

// --- Rectangles ---

void Camera::SetNormalizedViewportRect(const Rectf& rect)
{
    m_NormalizedViewPortRect = rect;
    // The pixel rectangle feeds the aspect, so an implicit one has to be computed again.
    if (m_ImplicitAspect)
        ResetAspect();
}

Rectf Camera::GetPixelViewportRect(bool ignoreWindowOrigin)
{
    // The area to scale into is, in order of preference, the target texture, a colour surface
    // other than the back buffer, or the window; without a manager it is 128 by 128.
    Rectf base;
    if (RenderTexture* target = GetTargetTexture())
        base = Rectf(0.0f, 0.0f, float(target->GetWidth()), float(target->GetHeight()));
    else if (GfxDevice* device = GetGfxDevice();
             device && m_TargetColorSurfaces[0] && m_TargetColorSurfaces[0] != device->GetBackBufferColorSurface())
    {
        base = Rectf(0.0f, 0.0f, float(m_TargetColorSurfaces[0]->width), float(m_TargetColorSurfaces[0]->height));
    }
    else
    {
        const RenderManager* manager = GetRenderManagerPtr();
        base = manager ? manager->GetWindowRect() : Rectf(0.0f, 0.0f, 128.0f, 128.0f);
        if (ignoreWindowOrigin)
            base.x = base.y = 0.0f;
    }
    const Rectf& v = m_NormalizedViewPortRect;
    Rectf r(v.x * base.width + base.x, v.y * base.height + base.y, v.width * base.width, v.height * base.height);
    // The far edges are taken before x and y are clamped, so a cut at the left also shortens the
    // width. On an 800 wide target, a viewport with x = -0.25 and width 1 starts at -200 and ends
    // at 600; clamped, it is x = 0 and width 600. A viewport wholly outside ends with size 0.
    const float right = std::min(r.x + r.width, base.x + base.width);
    const float top = std::min(r.y + r.height, base.y + base.height);
    r.x = std::max(r.x, base.x);
    r.y = std::max(r.y, base.y);
    r.width = std::max(0.0f, right - r.x);
    r.height = std::max(0.0f, top - r.y);
    return r;
}

Rectf Camera::GetCameraTargetRect()
{
    // While rendering goes to a texture other than the camera's own target, that texture is
    // covered in full and the normalised viewport is not applied.
    if (m_CurrentTargetTexture && m_CurrentTargetTexture != GetTargetTexture())
        return Rectf(0.0f, 0.0f, float(m_CurrentTargetTexture->GetWidth()), float(m_CurrentTargetTexture->GetHeight()));
    return GetPixelViewportRect(false);
}

// --- Targets ---

RenderTexture* Camera::ResolveTexture(int32_t instanceId) const
{
    // Id 0 stands for no texture, and an object of another type gives null through the cast.
    return instanceId != 0 ? dynamic_cast<RenderTexture*>(ResolveInstanceId(instanceId)) : nullptr;
}

RenderTexture* Camera::GetTargetTexture() const
{
    return ResolveTexture(m_TargetTexture.GetInstanceId());
}

// Switches the camera to a texture or to bare surfaces. The surfaces are kept as plain pointers,
// so they must outlive their use here or be replaced by another call.
void Camera::SetTargetBuffers(RenderTexture* texture, int colorCount, RenderSurfaceGLES* const* colorSurfaces,
                              RenderSurfaceGLES* depthSurface, RenderTexture* owner)
{
    const int32_t textureId = texture ? texture->GetInstanceId() : 0;
    // The member array has four slots, so the count is limited before it is used as a loop bound.
    colorCount = std::clamp(colorCount, 0, 4);
    if (textureId == m_TargetTexture.GetInstanceId())
    {
        bool sameSurfaces = colorCount == m_TargetColorSurfaceCount && depthSurface == m_TargetDepthSurface;
        for (int i = 0; sameSurfaces && i < colorCount; ++i)
            sameSurfaces = colorSurfaces[i] == m_TargetColorSurfaces[i];
        // The same texture counts as no change even if other surfaces are passed. Without a
        // texture the ids are both 0, so only equal count, depth and colour surfaces let the call
        // stop here.
        if (texture || sameSurfaces)
            return;
    }
    RenderManager* manager = GetRenderManagerPtr();
    // Both values describe the old state, so they must be read before the fields are overwritten
    // and the camera is removed from the manager.
    const bool wasCurrent = manager && manager->GetCurrentCameraId() == GetInstanceId() && GetInstanceId() != 0;
    const bool drewToBackBuffer = GetTargetTexture() == nullptr && m_TargetBuffersOwner == nullptr;

    m_TargetTexture.SetInstanceId(textureId);
    for (int i = 0; i < 4; ++i)
        m_TargetColorSurfaces[i] = i < colorCount ? colorSurfaces[i] : nullptr;
    m_TargetColorSurfaceCount = colorCount;
    m_TargetDepthSurface = depthSurface;
    m_TargetBuffersOwner = owner;

    if (manager && IsRegistered())
    {
        manager->RemoveCamera(*this);
        manager->AddCamera(*this);
        // Makes the camera current again only if it was so before and both its old and new targets
        // lie off the back buffer.
        if (wasCurrent && !drewToBackBuffer && (texture || owner))
            manager->SetCurrentCamera(this);
    }
}

// Null selects the back buffer; without a device, the surfaces are then null too.
void Camera::SetTargetTexture(RenderTexture* texture)
{
    RenderSurfaceGLES* color = nullptr;
    RenderSurfaceGLES* depth = nullptr;
    if (texture)
    {
        color = texture->GetColorSurface();
        depth = texture->GetDepthSurface();
    }
    else if (GfxDevice* device = GetGfxDevice())
    {
        color = device->GetBackBufferColorSurface();
        depth = device->GetBackBufferDepthSurface();
    }
    SetTargetBuffers(texture, 1, &color, depth, nullptr);
}

void Camera::SetTargetTextureId(int32_t instanceId)
{
    SetTargetTexture(ResolveTexture(instanceId));
}

// --- Rendering path and HDR ---

namespace
{
int QualityAntiAliasing()
{
    const QualitySettings* quality = GetQualitySettings();
    return quality ? quality->GetCurrent().antiAliasing : 0;
}
}  // namespace

// Resolved anew on each call, so m_RenderingPath keeps the wish while the result follows the
// settings and the hardware.
int Camera::GetRenderingPath() const
{
    int path = m_RenderingPath;
    if (path == kRenderPathUsePlayerSettings)
    {
        const PlayerSettings* settings = GetPlayerSettings();
        path = settings ? settings->GetMobileRenderingPath() : kRenderPathForward;
    }
    const GraphicsCaps& caps = GetGraphicsCaps();
    if (path == kRenderPathPrePass && (!caps.hasPrePassRenderLoop || m_Orthographic || !caps.renderTextureCapable))
        path = kRenderPathForward;
    // Must come after the pre-pass check, since a camera turned from pre-pass to forward may have
    // to drop further to vertex.
    if (path == kRenderPathForward && caps.shaderCapsLevel < 20)
        path = kRenderPathVertex;
    return path;
}

namespace
{
bool SupportsHDRFormat()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    GfxDevice* device = GetGfxDevice();
    if (!caps.renderTextureCapable || !device)
        return false;
    const int format = int(device->GetDefaultHDRRTFormat());
    // The format is checked against the table's size before it is used as an index; one outside
    // the table counts as unsupported.
    return format >= 0 && format < int(caps.renderTextureFormatSupported.size()) &&
           caps.renderTextureFormatSupported[size_t(format)];
}
}  // namespace

// The HDR setting is only a request: it takes effect with a supported format and, unless the
// pre-pass path is used, with anti-aliasing off.
bool Camera::IsHDRUsed() const
{
    return m_HDR && SupportsHDRFormat() && (QualityAntiAliasing() == 0 || GetRenderingPath() == kRenderPathPrePass);
}

// Only warns; m_HDR stays set, and IsHDRUsed makes the decision. The two checks are independent,
// so one call can log both.
void Camera::CheckHDRSupport()
{
    if (QualityAntiAliasing() > 0 && GetRenderingPath() == kRenderPathForward)
        LogWarning(kCameraHDRWithMSAA, GetInstanceId());
    if (!SupportsHDRFormat())
        LogWarning(kCameraHDRFormatUnsupported, GetInstanceId());
}

bool Camera::NeedsImageEffectTexture()
{
    if (GetRenderingPath() == kRenderPathPrePass)
        return true;
    // On the other paths, multisampling above 1 rules out the texture before any filters are
    // looked at.
    if (GetGraphicsCaps().hasMultiSample && QualityAntiAliasing() > 1)
        return false;
    const CameraPipelineHooks& hooks = GetCameraPipelineHooks();
    // An installed hook replaces the render loop's own answer; the two are not combined.
    if (hooks.hasImageFilters)
        return hooks.hasImageFilters(*this);
    return m_RenderLoop != nullptr && m_RenderLoop->GetImageFilters().HasFilters();
}

void Camera::AddImageFilter(const ImageFilter& filter)
{
    if (m_RenderLoop != nullptr)
        m_RenderLoop->GetImageFilters().AddImageFilter(filter);
}

void Camera::RemoveImageFilter(Vorna::Component* behaviour, ImageFilterCallback callback)
{
    if (m_RenderLoop != nullptr)
        m_RenderLoop->GetImageFilters().RemoveImageFilter(behaviour, callback);
}

int Camera::GetTargetAntiAliasing() const
{
    RenderTexture* target = GetTargetTexture();
    // Without a target texture, without multisampling support or on the pre-pass path, the answer
    // is one sample per pixel.
    if (target && GetGraphicsCaps().hasMultiSample && GetRenderingPath() != kRenderPathPrePass)
        return target->GetAntiAliasing();
    return 1;
}

bool Camera::RendersToBackBufferDirectly(bool needsImageEffectTexture) const
{
    if (needsImageEffectTexture || GetTargetTexture())
        return false;
    GfxDevice* device = GetGfxDevice();
    if (!m_TargetColorSurfaces[0] || !device || m_TargetColorSurfaces[0] != device->GetBackBufferColorSurface())
        return false;
    if (GetGraphicsCaps().hasMultiSample && QualityAntiAliasing() > 1)
        return true;
    // These clear modes keep the colour already in the buffer, so the camera has to draw over the
    // back buffer itself.
    return m_ClearFlags == kCameraClearDepthOnly || m_ClearFlags == kCameraClearNothing;
}

bool Camera::IsValidToRender() const
{
    const Rectf& v = m_NormalizedViewPortRect;
    // The tests are written as negated comparisons so that NaN fails them too; a plain "width <=
    // 1e-5" would let NaN through.
    if (!(v.width > 1e-5f && v.height > 1e-5f))
        return false;
    // The viewport must overlap the 0..1 target area: x = -0.5 with width 0.4 ends at -0.1 and is
    // rejected.
    if (!(v.x < 1.0f && v.x + v.width > 0.0f && v.y < 1.0f && v.y + v.height > 0.0f))
        return false;
    if (!(m_FarClip > m_NearClip))
        return false;
    if (!m_Orthographic)
        return m_NearClip > 0.0f && std::fabs(m_FieldOfView) >= 1e-6f;
    return std::fabs(m_OrthographicSize) >= 1e-6f;
}

// --- Conversions ---

namespace
{
// The casts cut towards zero, so a width of 100.5 becomes 100 for projecting, while
// ScreenToViewportPoint and ViewportToScreenPoint work with the Rectf itself.
PixelRect ToPixelRect(const Rectf& rect)
{
    // The conversions keep the fractional rect; only the type changes.
    return PixelRect{int32_t(rect.x), int32_t(rect.y), int32_t(rect.width), int32_t(rect.height)};
}
}  // namespace

// The point is returned even when projecting fails, so callers that need to know must pass
// outSuccess; it may be null.
Vector3f Camera::WorldToScreenPoint(const Vector3f& point, bool* outSuccess)
{
    const PixelRect viewport = ToPixelRect(GetPixelViewportRect(true));
    Vector3f out;
    const bool ok = CameraProject(point, GetCameraToWorldMatrix(), GetWorldToClipMatrix(), viewport, out);
    if (outSuccess)
        *outSuccess = ok;
    return out;
}

Vector3f Camera::ScreenToWorldPoint(const Vector3f& point, bool* outSuccess)
{
    const PixelRect viewport = ToPixelRect(GetPixelViewportRect(true));
    Matrix4x4f clipToWorld;
    Vector3f out;
    bool ok = InvertMatrix4x4Full(GetWorldToClipMatrix(), clipToWorld);
    // Unprojecting is skipped when the combined matrix has no inverse, and out then stays as
    // constructed.
    if (ok)
        ok = CameraUnProject(point, GetCameraToWorldMatrix(), clipToWorld, viewport, out);
    if (outSuccess)
        *outSuccess = ok;
    return out;
}

Vector3f Camera::WorldToViewportPoint(const Vector3f& point)
{
    return ScreenToViewportPoint(WorldToScreenPoint(point));
}

// Divides by the viewport's size, so the viewport must not be empty. With x = 100 and width 200,
// pixel 150 becomes 0.25; z passes through unchanged.
Vector3f Camera::ScreenToViewportPoint(const Vector3f& point)
{
    const Rectf rect = GetPixelViewportRect(true);
    return Vector3f((point.x - rect.x) / rect.width, (point.y - rect.y) / rect.height, point.z);
}

Vector3f Camera::ViewportToScreenPoint(const Vector3f& point)
{
    const Rectf rect = GetPixelViewportRect(true);
    return Vector3f(point.x * rect.width + rect.x, point.y * rect.height + rect.y, point.z);
}

Vector3f Camera::ViewportToWorldPoint(const Vector3f& point)
{
    return ScreenToWorldPoint(ViewportToScreenPoint(point));
}

// Unprojects the pixel at two depths, the near plane and one unit beyond, and points the ray from
// the first to the second. It therefore starts on the near plane, not at the camera.
Ray Camera::ScreenPointToRay(float x, float y)
{
    bool first = false;
    bool second = false;
    const Vector3f origin = ScreenToWorldPoint(Vector3f(x, y, m_NearClip), &first);
    // If either point fails, the ray starts at the camera and runs along world +z, whatever way
    // the camera faces.
    Ray fallback{GetPosition(), Vector3f(0.0f, 0.0f, 1.0f)};
    if (!first)
        return fallback;
    const Vector3f further = ScreenToWorldPoint(Vector3f(x, y, m_NearClip + 1.0f), &second);
    if (!second)
        return fallback;
    return Ray{origin, Normalize(further - origin)};
}

Ray Camera::ViewportPointToRay(float x, float y)
{
    const Vector3f screen = ViewportToScreenPoint(Vector3f(x, y, 0.0f));
    return ScreenPointToRay(screen.x, screen.y);
}

// Undoes the projection alone, so the result is in camera space and the transform plays no part.
// The caller's z is returned as given.
Vector3f Camera::ViewportToCameraPoint(const Vector3f& point)
{
    Matrix4x4f inverse;
    if (!InvertMatrix4x4Full(GetProjectionMatrix(), inverse))
        inverse.SetIdentity();
    // Brings 0..1 to the clip range -1..1, so 0.75 becomes 0.5.
    const float nx = 2.0f * point.x - 1.0f;
    const float ny = 2.0f * point.y - 1.0f;
    const float nz = 2.0f * (point.z - m_NearClip) / m_FarClip - 1.0f;
    // Elements are stored by column, so indices 0, 4, 8 and 12 form the first row. The third row
    // is left out because z is not taken from the matrix.
    const float x = inverse[0] * nx + inverse[4] * ny + inverse[8] * nz + inverse[12];
    const float y = inverse[1] * nx + inverse[5] * ny + inverse[9] * nz + inverse[13];
    const float w = inverse[3] * nx + inverse[7] * ny + inverse[11] * nz + inverse[15];
    // Guards the division below; a w this close to zero gives a point on the camera's axis.
    if (std::fabs(w) <= 1e-7f)
        return Vector3f(0.0f, 0.0f, point.z);
    return Vector3f(x / w, y / w, point.z);
}

// Measures the distance in world units between the two lower viewport corners, unprojected at the
// far plane's depth.
float Camera::GetFarPlaneWidth()
{
    const Rectf rect = GetPixelViewportRect(true);
    const Vector3f left = ScreenToWorldPoint(Vector3f(rect.x, rect.y, m_FarClip));
    const Vector3f right = ScreenToWorldPoint(Vector3f(rect.x + rect.width, rect.y, m_FarClip));
    return Magnitude(right - left);
}

// Stores the pair only; the shader is kept as an id and not resolved or checked here.
void Camera::SetReplacementShader(int32_t shader, const std::string& tag)
{
    m_ReplacementShader = shader;
    m_ReplacementTag = tag;
}

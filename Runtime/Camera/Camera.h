#pragma once
// Camera (class 20): one viewpoint on the scene. It owns the view,
// projection and world-to-clip matrices (cached, rebuilt on first use after
// a change, or set explicitly by a script), the rectangle of the target it
// draws into, what it clears to, which layers it draws, which rendering path
// it takes and where it draws: the back buffer, or a render texture.
//
// An enabled camera on an active game object is listed by the render
// manager (RenderManager.h), which renders it once per frame; the rendering
// sequence itself is in CameraRendering.cpp.
//
// Main thread only.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Scene/Behaviour.h"

class RenderLoop;
class RenderTexture;
class Shader;
struct CullResults;
struct CameraCullingParameters;
struct SceneCullingParameters;
struct Plane;
class Shader;
struct RenderSurfaceGLES;
struct ClassBinding;
namespace Vorna
{
class Material;
}

/// Bits of the render flags of Camera::Render.
enum CameraRenderFlags : uint32_t
{
    kRenderFlagExplicit = 0x01,        // on request: post-scene steps even when disabled
    kRenderFlagSetRenderTarget = 0x02,  // bind the target and the viewport in set-up
    kRenderFlagPrepareImageFilters = 0x04,
    kRenderFlagDontRestoreState = 0x08,
    kRenderFlagAlternateFilterTexture = 0x10,
    kRenderFlagReplacement = 0x20,  // no OnPreRender, OnPostRender or GUI layer
};

/// Values of "m_ClearFlags".
enum CameraClearFlags : uint32_t
{
    kCameraClearSkybox = 1,
    kCameraClearSolidColor = 2,
    kCameraClearDepthOnly = 3,
    kCameraClearNothing = 4,
};

/// Bits of the depth texture mode.
enum DepthTextureModeBits : int
{
    kDepthTextureModeDepth = 1,
    kDepthTextureModeDepthNormals = 2,
};

/// The depth textures' shaders and global texture properties.
inline constexpr const char kDepthTextureShaderName[] = "Hidden/Camera-DepthTexture";
inline constexpr const char kDepthNormalsTextureShaderName[] = "Hidden/Camera-DepthNormalTexture";
inline constexpr const char kDepthTextureProperty[] = "_CameraDepthTexture";
inline constexpr const char kDepthNormalsTextureProperty[] = "_CameraDepthNormalsTexture";

/// Rendering paths.
enum RenderingPath : int
{
    kRenderPathUsePlayerSettings = -1,
    kRenderPathVertex = 0,
    kRenderPathForward = 1,
    kRenderPathPrePass = 2,
};

class IntermediateRenderers;

class Camera : public Behaviour
{
    VORNA_OBJECT_CLASS(Camera, 20)
public:
    explicit Camera(int memoryLabel);
    ~Camera() override;

    // --- Object ---
    void Reset() override;
    void CheckConsistency() override;
    void FinishLoad(int mode) override;
    /// "OnTransformChanged", which dirties the view.
    uint32_t GetSupportedMessages() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // --- Matrices ---
    const Matrix4x4f& GetWorldToCameraMatrix();
    Matrix4x4f GetCameraToWorldMatrix();
    void SetWorldToCameraMatrix(const Matrix4x4f& matrix);
    const Matrix4x4f& GetProjectionMatrix();
    void SetProjectionMatrix(const Matrix4x4f& matrix);
    /// Back to the projection derived from the parameters.
    void ResetProjectionMatrix();
    Matrix4x4f GetImplicitProjectionMatrix(float nearPlane) const;
    Matrix4x4f GetImplicitProjectionMatrix(float nearPlane, float farPlane) const;
    const Matrix4x4f& GetWorldToClipMatrix();
    float GetProjectionNear();
    float GetProjectionFar();
    bool IsProjectionImplicit() const { return m_ImplicitProjection != 0; }
    bool IsViewImplicit() const { return m_ImplicitView != 0; }
    /// Whether the next projection read rebuilds it from the parameters.
    bool IsProjectionDirty() const { return m_DirtyProjection != 0; }
    /// "OnTransformChanged": view and clip out of date.
    void TransformChanged();

    // --- Parameters ---
    float GetFieldOfView() const { return m_FieldOfView; }
    void SetFieldOfView(float degrees);
    float GetNear() const { return m_NearClip; }
    void SetNear(float value);
    float GetFar() const { return m_FarClip; }
    void SetFar(float value);
    float GetOrthographicSize() const { return m_OrthographicSize; }
    void SetOrthographicSize(float value);
    bool GetOrthographic() const { return m_Orthographic != 0; }
    void SetOrthographic(bool value);
    float GetAspect() const { return m_Aspect; }
    void SetAspect(float aspect);
    bool IsAspectImplicit() const { return m_ImplicitAspect != 0; }
    void ResetAspect();
    void WindowSizeHasChanged();
    uint32_t GetClearFlags() const { return m_ClearFlags; }
    void SetClearFlags(uint32_t flags) { m_ClearFlags = flags; }
    uint32_t GetCullingMask() const { return m_CullingMask; }
    void SetCullingMask(uint32_t mask) { m_CullingMask = mask; }
    const ColorRGBAf& GetBackgroundColor() const { return m_BackGroundColor; }
    void SetBackgroundColor(const ColorRGBAf& color) { m_BackGroundColor = color; }
    float GetDepth() const { return m_Depth; }
    /// For loaded data and tests: scripts cannot change the depth; a listed
    /// camera is re-sorted at its next awake.
    void SetDepthField(float depth) { m_Depth = depth; }
    int GetRenderingPathField() const { return m_RenderingPath; }
    void SetRenderingPathField(int path) { m_RenderingPath = path; }
    bool GetHDR() const { return m_HDR != 0; }
    void SetHDRField(bool hdr) { m_HDR = hdr ? 1 : 0; }
    bool IsUsingHDR() const { return m_UsingHDR != 0; }
    uint32_t GetEventMask() const { return m_EventMask; }
    void SetEventMask(uint32_t mask) { m_EventMask = mask; }
    int GetDepthTextureMode() const { return m_DepthTextureMode; }
    /// 0 follows the projection, 1 sorts by distance, 2 by view depth.
    int GetTransparencySortMode() const { return m_TransparencySortMode; }
    void SetTransparencySortMode(int mode) { m_TransparencySortMode = mode; }
    void SetDepthTextureMode(int mode) { m_DepthTextureMode = mode; }
    const Vector3f& GetVelocity() const { return m_Velocity; }

    // --- Rectangles ---
    const Rectf& GetNormalizedViewportRect() const { return m_NormalizedViewPortRect; }
    void SetNormalizedViewportRect(const Rectf& rect);
    Rectf GetPixelViewportRect(bool ignoreWindowOrigin = false);
    Rectf GetCameraTargetRect();

    // --- Targets ---
    /// The target texture's instance id (0 for none).
    int32_t GetTargetTextureId() const { return m_TargetTexture.GetInstanceId(); }
    /// The target texture when it resolves (through the render textures'
    /// services), else null.
    RenderTexture* GetTargetTexture() const;
    void SetTargetTexture(RenderTexture* texture);
    /// By instance id, for tests and the texture code; 0 is the back buffer.
    void SetTargetTextureId(int32_t instanceId);
    void SetTargetBuffers(RenderTexture* texture, int colorCount, RenderSurfaceGLES* const* colorSurfaces,
                          RenderSurfaceGLES* depthSurface, RenderTexture* owner);
    RenderTexture* GetCurrentTargetTexture() const { return m_CurrentTargetTexture; }
    void SetCurrentTargetTexture(RenderTexture* texture) { m_CurrentTargetTexture = texture; }
    int GetTargetCubeFace() const { return m_TargetCubeFace; }
    void SetTargetCubeFace(int face) { m_TargetCubeFace = face; }

    // --- Rendering path and HDR ---
    int GetRenderingPath() const;
    bool IsHDRUsed() const;
    void CheckHDRSupport();
    bool NeedsImageEffectTexture();
    int GetTargetAntiAliasing() const;
    bool RendersToBackBufferDirectly(bool needsImageEffectTexture) const;
    bool IsValidToRender() const;

    // --- Conversions (pixel rect with the window origin ignored) ---
    Vector3f WorldToScreenPoint(const Vector3f& point, bool* outSuccess = nullptr);
    Vector3f ScreenToWorldPoint(const Vector3f& point, bool* outSuccess = nullptr);
    Vector3f WorldToViewportPoint(const Vector3f& point);
    Vector3f ScreenToViewportPoint(const Vector3f& point);
    Vector3f ViewportToWorldPoint(const Vector3f& point);
    Vector3f ViewportToScreenPoint(const Vector3f& point);
    Ray ScreenPointToRay(float x, float y);
    Ray ViewportPointToRay(float x, float y);
    Vector3f ViewportToCameraPoint(const Vector3f& point);
    float GetFarPlaneWidth();
    /// The game object's world position (origin when detached).
    Vector3f GetPosition();

    // --- Culling (CameraCulling.cpp) ---
    /// The frame loop's culling: lights, and occlusion data when the camera
    /// uses it.
    void Cull(CullResults& results);
    /// Culling on request, with an optional replacement shader and tag.
    void CustomCull(Shader* replacementShader, const std::string& replacementTag, CullResults& results);
    void DoCull(const CameraCullingParameters& params, CullResults& results);
    void CalculateCullingParameters(SceneCullingParameters& params);
    void CalculateCustomCullingParameters(SceneCullingParameters& params, const Plane* planes, int planeCount);
    /// Left, right, bottom, top, near, far from the matrix; with an implicit
    /// view (or forceExact) near and far are rebuilt from the camera's axis,
    /// the far plane farDistance beyond outFarBase.
    void CalculateFrustumPlanes(Plane outPlanes[6], const Matrix4x4f& worldToClip, float farDistance,
                                float& outFarBase, bool forceExact);
    bool GetUseOcclusionCulling() const { return m_OcclusionCulling != 0; }
    void SetUseOcclusionCulling(bool value) { m_OcclusionCulling = value ? 1 : 0; }
    /// Per layer: the culling distance (0 means the far plane).
    const float* GetLayerCullDistances() const { return m_LayerCullDistances; }
    void SetLayerCullDistances(const float distances[32]);
    bool GetLayerCullSpherical() const { return m_LayerCullSpherical != 0; }
    void SetLayerCullSpherical(bool value) { m_LayerCullSpherical = value ? 1 : 0; }

    // --- Rendering (CameraRendering.cpp) ---
    void Render(CullResults& results, uint32_t flags);
    void RenderOnDemand(uint32_t flags, int32_t replacementShader = 0, const char* replacementTag = "");
    void SetupRender(uint32_t flags);
    void StandaloneSetup();
    void Clear(bool colorOnly = false);
    /// The enabled Skybox component's material, else the render settings'
    /// sky; null for neither (Skybox.cpp).
    Vorna::Material* GetSkyboxMaterial();
    /// Draws the sky when the clear flags ask for it (Skybox.cpp).
    void RenderSkybox();
    bool IsRendering() const { return m_IsRendering != 0; }
    /// The replacement shader and tag culling uses when none is given.
    void SetReplacementShader(int32_t shader, const std::string& tag);
    int32_t GetReplacementShader() const { return m_ReplacementShader; }
    const std::string& GetReplacementTag() const { return m_ReplacementTag; }
    RenderLoop* GetRenderLoop() const { return m_RenderLoop; }
    /// A script behaviour's OnRenderImage joins (or leaves) the render
    /// loop's image filters.
    void AddImageFilter(const ImageFilter& filter);
    void RemoveImageFilter(Vorna::Component* behaviour, ImageFilterCallback callback);

    // --- Depth textures (CameraRendering.cpp) ---
    /// Renders the depth and depth-normals textures the depth texture mode
    /// asks for, and switches SOFTPARTICLES_ON.
    void UpdateDepthTextures(CullResults& results);
    /// Gives both textures back to the temporary pool.
    void ReleaseTempRenderTextures();
    RenderTexture* GetDepthTexture() const { return m_DepthTexture; }
    RenderTexture* GetDepthNormalsTexture() const { return m_DepthNormalsTexture; }

    /// The renderers queued for this camera only (culling list 3); emptied
    /// at the end of each render and when the camera goes.
    IntermediateRenderers& GetIntermediateRenderers();
    const IntermediateRenderers* FindIntermediateRenderers() const { return m_IntermediateRenderers.get(); }

protected:
    void AddToManager() override;
    void RemoveFromManager() override;

private:
    void DoRender(CullResults& results, uint32_t flags);
    void RenderDepthTexture(CullResults& results, RenderTexture*& slot, int format, Shader* shader,
                            const ColorRGBAf& clearColor, const char* propertyName);
    void RenderFlaresAndRenderObjects();
    void SetCameraShaderProps();
    void MarkProjectionDirty();
    RenderTexture* ResolveTexture(int32_t instanceId) const;

    Matrix4x4f m_WorldToCameraMatrix;
    Matrix4x4f m_ProjectionMatrix;
    Matrix4x4f m_WorldToClipMatrix;
    PPtr<RenderTexture> m_TargetTexture;  // "m_TargetTexture"
    RenderSurfaceGLES* m_TargetColorSurfaces[4] = {};
    int32_t m_TargetColorSurfaceCount = 1;
    RenderSurfaceGLES* m_TargetDepthSurface = nullptr;
    RenderTexture* m_TargetBuffersOwner = nullptr;
    RenderTexture* m_CurrentTargetTexture = nullptr;
    RenderTexture* m_DepthTexture = nullptr;
    RenderTexture* m_DepthNormalsTexture = nullptr;
    RenderLoop* m_RenderLoop = nullptr;
    int32_t m_ReplacementShader = 0;
    std::string m_ReplacementTag;
    uint32_t m_ClearFlags = kCameraClearSkybox;                                          // "m_ClearFlags"
    ColorRGBAf m_BackGroundColor{49 / 255.0f, 77 / 255.0f, 121 / 255.0f, 5 / 255.0f};  // "m_BackGroundColor"
    Rectf m_NormalizedViewPortRect{0.0f, 0.0f, 1.0f, 1.0f};                           // "m_NormalizedViewPortRect"
    uint32_t m_CullingMask = 0xFFFFFFFFu;                                               // "m_CullingMask"
    uint32_t m_EventMask = 0xFFFFFFFFu;
    float m_Depth = 0.0f;  // "m_Depth"
    Vector3f m_Velocity;
    Vector3f m_LastPosition;
    float m_OrthographicSize = 5.0f;  // "orthographic size"
    float m_FieldOfView = 60.0f;      // "field of view"
    float m_NearClip = 0.3f;          // "near clip plane"
    float m_FarClip = 1000.0f;        // "far clip plane"
    int32_t m_RenderingPath = kRenderPathUsePlayerSettings;  // "m_RenderingPath"
    float m_Aspect = 1.0f;
    int32_t m_TransparencySortMode = 0;
    int32_t m_TargetCubeFace = -1;
    int32_t m_DepthTextureMode = 0;
    float m_LayerCullDistances[32] = {};
    uint8_t m_DirtyView = 1;
    uint8_t m_DirtyProjection = 1;
    uint8_t m_DirtyClip = 1;
    uint8_t m_ImplicitView = 1;
    uint8_t m_ImplicitProjection = 1;
    uint8_t m_ImplicitAspect = 1;
    uint8_t m_Orthographic = 0;       // "orthographic"
    uint8_t m_OcclusionCulling = 1;  // "m_OcclusionCulling"
    uint8_t m_LayerCullSpherical = 0;
    uint8_t m_HDR = 0;  // "m_HDR"
    uint8_t m_UsingHDR = 0;
    uint8_t m_IsRendering = 0;
    std::unique_ptr<IntermediateRenderers> m_IntermediateRenderers;
};

/// The camera's pixel rect with the window origin ignored, or the window's
/// size when there is no camera; for hit tests of GUI elements.
Rectf GetCameraOrWindowRect(Camera* camera);

/// The gamma-to-linear conversion of one colour channel for clears and
/// background colours.
float GammaToLinearChannel(float value);

/// The library's class bindings (Camera), for AddEngineClassBindings.
std::span<const ClassBinding> GetCameraClassBindings();

/*
 * Connects the layers below the cameras to the render manager and the culling scene, through small
 * adapters those layers call by function pointer or interface. An adapter that needs the manager,
 * the scene or a camera looks it up on each call and gives a neutral answer, such as null, false
 * or a default rectangle, when there is none. InstallCameraServices can therefore run before the
 * render manager exists; it also starts the culling scene. UninstallCameraServices takes the
 * adapters out again.
 */
#include "Runtime/Camera/CameraStartup.h"

#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraServices.h"
#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Camera/CullingScene.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Player/GraphicsSettings.h"
#include "Runtime/Player/LevelLoadingHooks.h"
#include "Runtime/Player/PlayerLoopHooks.h"
#include "Runtime/Player/Screenshot.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Shaders/GrabPassServices.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
// Resolves the id afresh on every call instead of caching a pointer, so an id can outlive its
// camera. Null then means the camera is gone, and the callers check for it.
Camera* CameraById(int id)
{
    return PPtr<Camera>::FromInstanceId(id).Dereference();
}

/// The render manager's part of a capture.
class RenderManagerScreenshotRenderer final : public ScreenshotRenderer
{
public:
    Rectf GetWindowRect() override
    {
        const RenderManager* manager = GetRenderManagerPtr();
        return manager ? manager->GetWindowRect() : Rectf();
    }
    // Clears the list before looking for the manager, so without one the caller gets an empty list
    // and not its old contents.
    void GetCameras(std::vector<int>& outCameras) override
    {
        outCameras.clear();
        if (const RenderManager* manager = GetRenderManagerPtr())
            for (PPtr<Camera> camera : manager->GetOnscreenCameras())
                outCameras.push_back(camera.GetInstanceId());
    }
    bool IsCameraAlive(int camera) override { return CameraById(camera) != nullptr; }
    Rectf GetNormalizedViewportRect(int camera) override
    {
        Camera* found = CameraById(camera);
        return found ? found->GetNormalizedViewportRect() : Rectf();
    }
    void SetNormalizedViewportRect(int camera, const Rectf& rect) override
    {
        if (Camera* found = CameraById(camera))
            found->SetNormalizedViewportRect(rect);
    }
    void ResetProjectionMatrix(int camera) override
    {
        if (Camera* found = CameraById(camera))
            found->ResetProjectionMatrix();
    }
    Rectf GetPixelViewportRect(int camera) override
    {
        Camera* found = CameraById(camera);
        return found ? found->GetPixelViewportRect() : Rectf();
    }
    bool IsOrthographic(int camera) override
    {
        Camera* found = CameraById(camera);
        return found && found->GetOrthographic();
    }
    // Writes outMatrix on both paths: the camera's projection, or identity for a dead id, so the
    // caller never reads a stale matrix.
    void GetProjectionMatrix(int camera, Matrix4x4f& outMatrix) override
    {
        if (Camera* found = CameraById(camera))
            outMatrix = found->GetProjectionMatrix();
        else
            outMatrix.SetIdentity();
    }
    void SetProjectionMatrix(int camera, const Matrix4x4f& matrix) override
    {
        if (Camera* found = CameraById(camera))
            found->SetProjectionMatrix(matrix);
    }
    void RenderCameras() override
    {
        if (RenderManager* manager = GetRenderManagerPtr())
            manager->RenderCameras();
    }
    /// The immediate-mode GUI's repaint, through the player loop's entry.
    void RepaintGUI() override
    {
        if (PlayerLoopHooks::Function repaint = GetPlayerLoopHooks().repaintGUI)
            repaint();
    }
};

/// The grab passes' camera queries answered from the render manager; the
/// texture half goes to whatever services were installed before.
class CameraGrabPassServices final : public Pennaform::GrabPassServices
{
public:
    // Stores a borrowed pointer: nothing here deletes the inner services, so they must stay alive
    // until the pointer is replaced or cleared.
    void SetInner(Pennaform::GrabPassServices* inner) { m_Inner = inner; }
    Pennaform::GrabPassServices* GetInner() const { return m_Inner; }

    bool CanGrab() override { return m_Inner && m_Inner->CanGrab(); }
    bool HasCurrentCamera() override { return CurrentCamera() != nullptr; }
    // On false outMatrix is left untouched, so the caller must test the result before using it.
    bool GetCameraWorldToCamera(Matrix4x4f& outMatrix) override
    {
        Camera* camera = CurrentCamera();
        if (camera == nullptr)
            return false;
        outMatrix = camera->GetWorldToCameraMatrix();
        return true;
    }
    void GetCameraPixelRect(float outRect[4]) override
    {
        Camera* camera = CurrentCamera();
        const Rectf rect = camera ? camera->GetPixelViewportRect() : Rectf();
        outRect[0] = rect.x;
        outRect[1] = rect.y;
        outRect[2] = rect.width;
        outRect[3] = rect.height;
    }
    Matrix4x4f GetCameraProjection() override
    {
        Matrix4x4f matrix;
        if (Camera* camera = CurrentCamera())
            return camera->GetProjectionMatrix();
        return matrix.SetIdentity();
    }
    bool IsCameraHDR() override
    {
        Camera* camera = CurrentCamera();
        return camera && camera->IsUsingHDR();
    }
    bool IsProjectionInverted() override { return m_Inner && m_Inner->IsProjectionInverted(); }
    bool GetActiveRenderTextureSize(int& outWidth, int& outHeight) override
    {
        return m_Inner && m_Inner->GetActiveRenderTextureSize(outWidth, outHeight);
    }
    Pennaform::GrabTexture* GetTemporaryTexture(int width, int height, int depthFormat, int colorFormat) override
    {
        return m_Inner ? m_Inner->GetTemporaryTexture(width, height, depthFormat, colorFormat) : nullptr;
    }
    void ReleaseTemporaryTexture(Pennaform::GrabTexture* texture) override
    {
        if (m_Inner)
            m_Inner->ReleaseTemporaryTexture(texture);
    }
    void GrabPixels(Pennaform::GrabTexture* texture, int x, int y, int width, int height) override
    {
        if (m_Inner)
            m_Inner->GrabPixels(texture, x, y, width, height);
    }
    Pennaform::TexEnv* PublishGrabTexture(Pennaform::GrabTexture* texture, int nameID) override
    {
        return m_Inner ? m_Inner->PublishGrabTexture(texture, nameID) : nullptr;
    }

private:
    // The queries answer for whichever camera the manager has current at that moment. Null covers
    // both a missing manager and no current camera.
    static Camera* CurrentCamera()
    {
        const RenderManager* manager = GetRenderManagerPtr();
        return manager ? manager->GetCurrentCamera() : nullptr;
    }
    Pennaform::GrabPassServices* m_Inner = nullptr;
};

RenderManagerScreenshotRenderer s_ScreenshotRenderer;
CameraGrabPassServices s_GrabPassServices;

void RenderOffscreenCamerasEntry()
{
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->RenderOffscreenCameras();
}

void RenderCamerasEntry()
{
    if (RenderManager* manager = GetRenderManagerPtr())
        manager->RenderCameras();
}

/// A level switch's update of the renderers, the same as each frame's.
class CameraLevelRendererUpdate final : public LevelRendererUpdate
{
public:
    // The leading :: picks the free function. Without it the name would find this member first,
    // and the call would recurse without end.
    void UpdateRenderersBeforeRender() override { ::UpdateRenderersBeforeRender(); }
};
CameraLevelRendererUpdate s_LevelRendererUpdate;

/// The back buffer's viewport when it becomes the target again: the render
/// manager's window rectangle in device coordinates.
void SetBackBufferViewport()
{
    GfxDevice* device = GetGfxDevice();
    const RenderManager* manager = GetRenderManagerPtr();
    if (device == nullptr || manager == nullptr)
        return;
    // The two-argument flip reads the active render texture and leaves the rectangle alone while
    // one is set, so this must run once the back buffer is already the target.
    PixelRect viewport = RoundRectToInt(manager->GetWindowRect());
    FlipRectForDevice(*device, viewport);
    device->SetViewport(viewport.x, viewport.y, viewport.width, viewport.height);
}

void CullCamera(Camera& camera, CullResults& results)
{
    camera.Cull(results);
}

void CustomCullCamera(Camera& camera, CullResults& results, int32_t replacementShader, const char* tag)
{
    // The id becomes a shader pointer, null if it resolves to nothing. A null tag is replaced by
    // an empty string, so CustomCull is never handed a null one.
    camera.CustomCull(PPtr<Shader>::FromInstanceId(replacementShader).Dereference(), tag ? tag : "", results);
}

// The scene is looked up separately here and in EndSceneCamera, so the bracket stays balanced only
// if the scene is not created or removed while a camera renders.
void BeginSceneCamera()
{
    if (CullingScene* scene = GetCullingScene())
        scene->BeginCameraRender();
}

void EndSceneCamera()
{
    if (CullingScene* scene = GetCullingScene())
        scene->EndCameraRender();
}

void NotifyBecameInvisible()
{
    if (CullingScene* scene = GetCullingScene())
        scene->NotifyInvisible();
}

// Its address is half of a filter's identity: AddImageFilter stores it with the behaviour and
// RemoveImageFilter passes the same pair, so both must name this function.
void InvokeScriptImageFilter(Vorna::Component* behaviour, RenderTexture* source, RenderTexture* destination)
{
    MonoBehaviour::RenderImageFilter(behaviour, source, destination);
}

/// A script's OnRenderImage joins the camera on the behaviour's game object.
class CameraImageFilterHost final : public ScriptImageFilterHost
{
public:
    void AddImageFilter(MonoBehaviour& behaviour, bool transformsToLDR, bool afterOpaque) override
    {
        // The filter keeps the behaviour's raw address, so it has to be removed before the
        // behaviour is destroyed. Without a camera on the game object nothing is added.
        if (Camera* camera = CameraOf(behaviour))
            camera->AddImageFilter(ImageFilter{&behaviour, &InvokeScriptImageFilter, transformsToLDR, afterOpaque});
    }
    void RemoveImageFilter(MonoBehaviour& behaviour) override
    {
        if (Camera* camera = CameraOf(behaviour))
            camera->RemoveImageFilter(&behaviour, &InvokeScriptImageFilter);
    }

private:
    static Camera* CameraOf(MonoBehaviour& behaviour)
    {
        Vorna::GameObject* gameObject = behaviour.GetGameObject();
        return gameObject ? QueryComponent<Camera>(*gameObject) : nullptr;
    }
};
CameraImageFilterHost s_ImageFilterHost;

BehaviourListNode* RenderObjectList()
{
    RenderManager* manager = GetRenderManagerPtr();
    return manager ? &manager->GetOnRenderObjectList() : nullptr;
}
}  // namespace

// Follows two rules: player-loop entries and the other services are overwritten, while a pipeline
// hook is filled only when it is still null, so an entry set beforehand, such as a test's, stays.
void InstallCameraServices()
{
    SetGraphicsSettingsClassHooks(&InitializeRenderManager, &CleanupRenderManager);
    PlayerLoopHooks& loop = GetPlayerLoopHooks();
    loop.renderOffscreenCameras = &RenderOffscreenCamerasEntry;
    loop.renderCameras = &RenderCamerasEntry;
    loop.updateRenderersBeforeRender = &UpdateRenderersBeforeRender;
    SetLevelRendererUpdate(&s_LevelRendererUpdate);
    // The renderer scene and culling.
    InitializeCullingScene();
    loop.notifyBecameInvisible = &NotifyBecameInvisible;
    CameraPipelineHooks& pipeline = GetCameraPipelineHooks();
    if (pipeline.cull == nullptr)
        pipeline.cull = &CullCamera;
    if (pipeline.customCull == nullptr)
        pipeline.customCull = &CustomCullCamera;
    if (pipeline.beginCameraRender == nullptr)
        pipeline.beginCameraRender = &BeginSceneCamera;
    if (pipeline.endCameraRender == nullptr)
        pipeline.endCameraRender = &EndSceneCamera;
    if (pipeline.clearIntermediateRenderers == nullptr)
        pipeline.clearIntermediateRenderers = &ClearCameraIntermediateRenderers;
    loop.clearIntermediateRenderers = &ClearSceneIntermediateRenderers;
    // Renderers waiting for their scene registration join before culling.
    if (GetCameraPipelineHooks().updatePendingRenderers == nullptr)
        GetCameraPipelineHooks().updatePendingRenderers = &Renderer::UpdatePendingSceneRegistrations;
    InstallScreenshotRenderer(&s_ScreenshotRenderer);
    InstallOnRenderObjectList(&RenderObjectList);
    InstallScriptImageFilterHost(&s_ImageFilterHost);
    InstallBackBufferViewport(&SetBackBufferViewport);
    // On a repeated install the current services are already these. Without the check they would
    // become their own inner, and CanGrab, for one, would call itself without end.
    if (Pennaform::GetGrabPassServices() != &s_GrabPassServices)
        s_GrabPassServices.SetInner(Pennaform::GetGrabPassServices());
    Pennaform::InstallGrabPassServices(&s_GrabPassServices);
}

// Where an entry is first compared with this file's own function or object, one that somebody else
// has since replaced is left alone. The class hooks, the three render entries, the screenshot
// renderer, the OnRenderObject list and the back-buffer viewport are cleared without that check.
void UninstallCameraServices()
{
    SetGraphicsSettingsClassHooks(nullptr, nullptr);
    PlayerLoopHooks& loop = GetPlayerLoopHooks();
    loop.renderOffscreenCameras = nullptr;
    loop.renderCameras = nullptr;
    loop.updateRenderersBeforeRender = nullptr;
    if (loop.notifyBecameInvisible == &NotifyBecameInvisible)
        loop.notifyBecameInvisible = nullptr;
    CameraPipelineHooks& pipeline = GetCameraPipelineHooks();
    if (pipeline.cull == &CullCamera)
        pipeline.cull = nullptr;
    if (pipeline.customCull == &CustomCullCamera)
        pipeline.customCull = nullptr;
    if (pipeline.beginCameraRender == &BeginSceneCamera)
        pipeline.beginCameraRender = nullptr;
    if (pipeline.endCameraRender == &EndSceneCamera)
        pipeline.endCameraRender = nullptr;
    if (pipeline.clearIntermediateRenderers == &ClearCameraIntermediateRenderers)
        pipeline.clearIntermediateRenderers = nullptr;
    if (loop.clearIntermediateRenderers == &ClearSceneIntermediateRenderers)
        loop.clearIntermediateRenderers = nullptr;
    // Comes after the scene's begin, end and became-invisible entries are taken out, so these
    // hooks no longer lead to the scene while it is torn down.
    CleanupCullingScene();
    if (GetCameraPipelineHooks().updatePendingRenderers == &Renderer::UpdatePendingSceneRegistrations)
        GetCameraPipelineHooks().updatePendingRenderers = nullptr;
    if (GetLevelRendererUpdate() == &s_LevelRendererUpdate)
        SetLevelRendererUpdate(nullptr);
    InstallScreenshotRenderer(nullptr);
    InstallOnRenderObjectList(nullptr);
    if (GetScriptImageFilterHost() == &s_ImageFilterHost)
        InstallScriptImageFilterHost(nullptr);
    InstallBackBufferViewport(nullptr);
    // Puts back the services found at install, unless others have been installed since. The inner
    // pointer must be read before the SetInner below clears it; in the other order null would be
    // installed.
    if (Pennaform::GetGrabPassServices() == &s_GrabPassServices)
        Pennaform::InstallGrabPassServices(s_GrabPassServices.GetInner());
    s_GrabPassServices.SetInner(nullptr);
}

// Gives other files the address of a function with internal linkage. It equals the callback stored
// with each script filter, so comparing pointers recognises those filters.
ImageFilterCallback GetScriptImageFilterCallback()
{
    return &InvokeScriptImageFilter;
}

#pragma once
// RenderManager: the render pipeline's entry from the frame loop. It keeps
// the enabled cameras in drawing order (cameras with a target texture in
// the off-screen list, the others on screen, each in ascending depth, equal
// depths in the order they were added), names the current camera, holds the
// window rect and the current pixel viewport, and renders every camera once
// per frame. It also keeps the renderables drawn at a render-queue position
// and the script behaviours that receive OnRenderObject.
//
// List changes asked for while a pass renders wait in two pending lists
// until the pass ends; removals are applied first.
//
// One instance for the life of the engine, made and destroyed by the
// graphics settings' class hooks. Main thread only.
#include <cstdint>
#include <map>
#include <vector>

#include "Runtime/Camera/CameraUtils.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Scene/BehaviourListNode.h"

class Camera;
struct CullResults;

/// Something drawn at a render-queue position (halos).
class Renderable
{
public:
    virtual ~Renderable() = default;
    virtual void RenderRenderable(Camera& camera) = 0;
    /// From a render loop, with the cull results of the camera. Base: the
    /// camera-only form.
    virtual void RenderRenderableCulled(Camera& camera, const CullResults&) { RenderRenderable(camera); }
};

class RenderManager
{
public:
    RenderManager();
    ~RenderManager();
    RenderManager(const RenderManager&) = delete;
    RenderManager& operator=(const RenderManager&) = delete;

    using CameraList = std::vector<PPtr<Camera>>;

    void RenderCameras();
    void RenderOffscreenCameras();
    void AddCamera(Camera& camera);
    void RemoveCamera(Camera& camera);
    void ProcessPendingCameras();

    /// The camera being rendered or the last one rendered (0 for none).
    Camera* GetCurrentCamera() const { return m_CurrentCamera.Dereference(); }
    int32_t GetCurrentCameraId() const { return m_CurrentCamera.GetInstanceId(); }
    void SetCurrentCamera(Camera* camera) { m_CurrentCamera = PPtr<Camera>(camera); }
    void SetCurrentCameraId(int32_t id) { m_CurrentCamera = PPtr<Camera>::FromInstanceId(id); }

    const CameraList& GetOnscreenCameras() const { return m_Cameras; }
    const CameraList& GetOffscreenCameras() const { return m_OffscreenCameras; }
    bool IsRendering() const { return m_InsideRenderOrCull != 0; }

    /// Stores the rect and refreshes the implicit aspects of the on-screen
    /// cameras.
    void SetWindowRect(const Rectf& rect);
    const Rectf& GetWindowRect() const { return m_WindowRect; }
    const PixelRect& GetCurrentViewport() const { return m_CurrentViewport; }
    void SetCurrentViewport(const PixelRect& viewport) { m_CurrentViewport = viewport; }

    /// After the entries with an equal key.
    void AddRenderable(Renderable& renderable, int32_t key);
    /// Every entry whose value is the renderable.
    void RemoveRenderable(Renderable& renderable);
    const std::multimap<int32_t, Renderable*>& GetRenderables() const { return m_Renderables; }

    /// The OnRenderObject list; behaviours link their own nodes into it.
    BehaviourListNode& GetOnRenderObjectList() { return m_OnRenderObjects; }
    void InvokeOnRenderObject();

private:
    static void RemoveAll(CameraList& list, const Camera& camera);

    PPtr<Camera> m_CurrentCamera;
    CameraList m_Cameras;
    CameraList m_OffscreenCameras;
    CameraList m_CamerasToAdd;
    CameraList m_CamerasToRemove;
    uint8_t m_InsideRenderOrCull = 0;
    Rectf m_WindowRect{0.0f, 0.0f, 128.0f, 128.0f};
    PixelRect m_CurrentViewport{0, 0, 128, 128};
    std::multimap<int32_t, Renderable*> m_Renderables;
    BehaviourListNode m_OnRenderObjects;
};

/// The singleton; null before InitializeRenderManager and after clean-up.
RenderManager* GetRenderManagerPtr();
/// The singleton (never null after start-up).
RenderManager& GetRenderManager();
void InitializeRenderManager();
void CleanupRenderManager();

/// Finishes the particle jobs, then updates the renderers queued for an
/// update before rendering.
void UpdateRenderersBeforeRender();

/// Device viewport and pixel matrix over the render manager's window rect.
void SetupWindowPixelMatrix();

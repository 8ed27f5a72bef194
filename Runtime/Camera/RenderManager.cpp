/*
 * Keeps the cameras in two lists ordered by depth, one for the window and one for cameras with a
 * target texture, and renders a list by culling and then drawing each enabled camera in turn.
 * While a pass runs, m_InsideRenderOrCull diverts additions and removals into pending lists, which
 * ProcessPendingCameras applies once the flag is down. The manager also holds the renderables
 * sorted by key and the linked list of behaviours that get OnRenderObject. InitializeRenderManager
 * has to run before GetRenderManager is used.
 */
#include "Runtime/Camera/RenderManager.h"

#include <algorithm>
#include <memory>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraServices.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Mono/MonoBehaviour.h"

namespace
{
std::unique_ptr<RenderManager> s_RenderManager;
}

RenderManager::RenderManager()
{
    // The list is circular around this head node, so a walk ends when it comes back to the head.
    m_OnRenderObjects.MakeHead();
}

RenderManager::~RenderManager()
{
    // The behaviours keep their nodes; only the links into this list go.
    while (!m_OnRenderObjects.IsEmptyHead())
        m_OnRenderObjects.next->Unlink();
    m_OnRenderObjects.previous = m_OnRenderObjects.next = nullptr;
}

// Compares instance ids and never resolves an entry, so entries of destroyed cameras in the list
// do no harm.
void RenderManager::RemoveAll(CameraList& list, const Camera& camera)
{
    const int32_t id = camera.GetInstanceId();
    list.erase(std::remove_if(list.begin(), list.end(), [id](PPtr<Camera> entry) { return entry.GetInstanceId() == id; }),
               list.end());
}

namespace
{
/// One pass over a camera list; the off-screen pass skips the renderer
/// scene's bracket.
void RenderCameraList(RenderManager& manager, const RenderManager::CameraList& list, bool onScreen)
{
    const CameraPipelineHooks& hooks = GetCameraPipelineHooks();
    // The list does not change while the flag is set (changes wait in the
    // pending lists); the walk goes by index all the same.
    for (size_t i = 0; i < list.size(); ++i)
    {
        // Null for a camera that no longer exists: the begin and end hooks still run as a pair,
        // but nothing is culled or drawn.
        Camera* camera = list[i].Dereference();
        if (onScreen && hooks.beginCameraRender)
            hooks.beginCameraRender();
        manager.SetCurrentCamera(camera);
        CullResults results;
        if (camera && camera->GetEnabled())
        {
            if (hooks.cull)
                hooks.cull(*camera, results);
            // A handler of OnPreCull may have disabled the camera.
            if (camera->GetEnabled())
                camera->Render(results, kRenderFlagSetRenderTarget);
        }
        if (onScreen && hooks.endCameraRender)
            hooks.endCameraRender();
    }
}
}  // namespace

void RenderManager::RenderCameras()
{
    m_InsideRenderOrCull = 1;
    RenderCameraList(*this, m_Cameras, true);
    // The flag has to drop first, or AddCamera and RemoveCamera would put the pending entries
    // straight back into the pending lists.
    m_InsideRenderOrCull = 0;
    ProcessPendingCameras();
}

void RenderManager::RenderOffscreenCameras()
{
    m_InsideRenderOrCull = 1;
    // Each camera's set-up writes its texture's rectangle here.
    const PixelRect viewport = m_CurrentViewport;
    RenderCameraList(*this, m_OffscreenCameras, false);
    m_CurrentViewport = viewport;
    m_InsideRenderOrCull = 0;
    ProcessPendingCameras();
}

void RenderManager::AddCamera(Camera& camera)
{
    if (m_InsideRenderOrCull)
    {
        // The latest call wins, so a waiting removal is dropped. Adding twice in one pass is
        // harmless, because the later AddCamera takes the camera out of the lists before inserting
        // it.
        RemoveAll(m_CamerasToRemove, camera);
        m_CamerasToAdd.push_back(PPtr<Camera>(&camera));
        return;
    }
    RemoveAll(m_CamerasToAdd, camera);
    RemoveAll(m_CamerasToRemove, camera);
    // Leaving both lists first lets a repeated call move a camera whose depth or target texture
    // has changed, without listing it twice.
    RemoveAll(m_Cameras, camera);
    RemoveAll(m_OffscreenCameras, camera);

    CameraList& list = camera.GetTargetTexture() != nullptr ? m_OffscreenCameras : m_Cameras;
    const float depth = camera.GetDepth();
    auto position = list.begin();
    for (; position != list.end(); ++position)
    {
        const Camera* other = position->Dereference();
        // Strictly greater, so a camera goes behind those of equal depth: with depths -1, 0, 0, 5
        // a new 0 lands just before the 5.
        if (other && other->GetDepth() > depth)
            break;
    }
    list.insert(position, PPtr<Camera>(&camera));
}

void RenderManager::RemoveCamera(Camera& camera)
{
    RemoveAll(m_CamerasToAdd, camera);
    RemoveAll(m_CamerasToRemove, camera);
    // During a pass the camera stays in its list, so the indices of the running walk remain valid.
    if (m_InsideRenderOrCull)
        m_CamerasToRemove.push_back(PPtr<Camera>(&camera));
    else
    {
        RemoveAll(m_Cameras, camera);
        RemoveAll(m_OffscreenCameras, camera);
    }
    // The current camera falls back to the first on-screen one, or to none if that list is empty.
    if (m_CurrentCamera.GetInstanceId() != 0 && m_CurrentCamera.Dereference() == &camera)
        m_CurrentCamera = m_Cameras.empty() ? PPtr<Camera>() : m_Cameras.front();
}

void RenderManager::ProcessPendingCameras()
{
    // Removals first, so a camera disabled and enabled again in one pass
    // stays listed.
    const CameraList removals = std::move(m_CamerasToRemove);
    // A moved-from vector has no guaranteed content, so it is emptied explicitly. The loop runs
    // over the local copy because RemoveCamera edits the member list.
    m_CamerasToRemove.clear();
    for (PPtr<Camera> entry : removals)
        if (Camera* camera = entry.Dereference())
            RemoveCamera(*camera);
        else
        {
            // A camera destroyed meanwhile leaves only its entries behind.
            const int32_t id = entry.GetInstanceId();
            auto same = [id](PPtr<Camera> other) { return other.GetInstanceId() == id; };
            m_Cameras.erase(std::remove_if(m_Cameras.begin(), m_Cameras.end(), same), m_Cameras.end());
            m_OffscreenCameras.erase(std::remove_if(m_OffscreenCameras.begin(), m_OffscreenCameras.end(), same),
                                     m_OffscreenCameras.end());
        }
    const CameraList additions = std::move(m_CamerasToAdd);
    m_CamerasToAdd.clear();
    for (PPtr<Camera> entry : additions)
        if (Camera* camera = entry.Dereference())
            AddCamera(*camera);
}

void RenderManager::SetWindowRect(const Rectf& rect)
{
    m_WindowRect = rect;
    // Only the on-screen cameras are told; those in the off-screen list draw to a texture.
    for (PPtr<Camera> entry : m_Cameras)
        if (Camera* camera = entry.Dereference())
            camera->WindowSizeHasChanged();
}

void RenderManager::AddRenderable(Renderable& renderable, int32_t key)
{
    // A multimap inserts after the equal keys already there.
    m_Renderables.emplace(key, &renderable);
}

void RenderManager::RemoveRenderable(Renderable& renderable)
{
    // The key is not known here, so the whole map is searched, and a renderable registered under
    // several keys loses all of them.
    for (auto it = m_Renderables.begin(); it != m_Renderables.end();)
        it = it->second == &renderable ? m_Renderables.erase(it) : std::next(it);
}

void RenderManager::InvokeOnRenderObject()
{
    // The next node is taken before each call: a behaviour may leave the
    // list from its own OnRenderObject.
    for (BehaviourListNode* node = m_OnRenderObjects.next; node != &m_OnRenderObjects;)
    {
        BehaviourListNode* next = node->next;
        if (auto* behaviour = static_cast<MonoBehaviour*>(node->owner))
            behaviour->InvokeOnRenderObject();
        if (!next)
            break;
        node = next;
    }
}

RenderManager* GetRenderManagerPtr()
{
    return s_RenderManager.get();
}

RenderManager& GetRenderManager()
{
    return *s_RenderManager;
}

void InitializeRenderManager()
{
    s_RenderManager = std::make_unique<RenderManager>();
}

void CleanupRenderManager()
{
    s_RenderManager.reset();
}

void UpdateRenderersBeforeRender()
{
    const CameraPipelineHooks& hooks = GetCameraPipelineHooks();
    if (hooks.syncParticleJobs)
        hooks.syncParticleJobs();
    if (hooks.updatePendingRenderers)
        hooks.updatePendingRenderers();
}

void SetupWindowPixelMatrix()
{
    GfxDevice* device = GetGfxDevice();
    if (!device)
        return;
    const Rectf& window = GetRenderManager().GetWindowRect();
    PixelRect viewport = RoundRectToInt(window);
    // Only the viewport is flipped for the device; the pixel matrix below gets the unflipped
    // window rectangle.
    FlipRectForDevice(*device, viewport);
    device->SetViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    LoadPixelMatrix(window, *device, true, false);
}

/*
 * Keeps the set of enabled GUI elements and lets a camera draw them or find the one under a point.
 * Elements queue their changes with the registry; Render applies the queue, resolves the ids to
 * objects, sorts them by local z and draws those the camera's culling mask lets through. HitTest
 * reads the same id list but applies nothing. Start-up creates the registry and installs the hook
 * through which a camera reaches its layer; events that arrive while no registry exists are
 * dropped.
 */
#include "Runtime/Camera/GUILayer.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraServices.h"
#include "Runtime/Camera/GUITexture.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/PPtr.h"

namespace
{
/// The enabled elements. A sorted array rather than a tree: the set is
/// walked in id order every frame and changes rarely, so lookups and walks
/// stay in one block and a steady frame allocates nothing.
struct GUIElementRegistry
{
    std::vector<int32_t> elements;                    // ascending instance ids
    std::vector<std::pair<bool, int32_t>> pending;    // (add, id) in event order
    std::vector<GUIElement*> drawList;                // emptied, not freed, per render
};
GUIElementRegistry* s_Registry = nullptr;

// Events are replayed in arrival order, so the last one for an id wins: add 7, remove 7, add 7
// leaves 7 in the list once. Adding a present id or removing an absent one does nothing, and
// inserting at the lower bound keeps the ids ascending.
void ApplyPendingChanges(GUIElementRegistry& registry)
{
    for (const auto& [add, id] : registry.pending)
    {
        auto at = std::lower_bound(registry.elements.begin(), registry.elements.end(), id);
        const bool present = at != registry.elements.end() && *at == id;
        if (add && !present)
            registry.elements.insert(at, id);
        else if (!add && present)
            registry.elements.erase(at);
    }
    registry.pending.clear();
}

void QueueChange(bool add, int32_t id)
{
    if (s_Registry != nullptr)
        s_Registry->pending.emplace_back(add, id);
}

// The position relative to the parent is used, so moving a parent in z does not reorder its
// children. An element without a transform counts as 0.
float LocalZ(GUIElement& element)
{
    Vorna::GameObject* gameObject = element.GetGameObject();
    Transform* transform = gameObject != nullptr ? gameObject->GetTransform() : nullptr;
    return transform != nullptr ? transform->GetLocalPosition().z : 0.0f;
}

// The layer is cut to 0..31 because shifting a 32-bit mask by 32 or more is undefined.
bool OnLayerMask(GUIElement& element, uint32_t mask)
{
    Vorna::GameObject* gameObject = element.GetGameObject();
    return gameObject != nullptr && (mask >> (gameObject->GetLayer() & 31u) & 1u) != 0;
}

Camera* CameraOf(Behaviour& behaviour)
{
    Vorna::GameObject* gameObject = behaviour.GetGameObject();
    if (gameObject == nullptr)
        return nullptr;
    return static_cast<Camera*>(QueryComponentExactType(*gameObject, Camera::kClassId));
}

/// The camera's GUI-layer step: the enabled GUI layer of its game object.
void RenderGUILayerOfCamera(Camera& camera)
{
    Vorna::GameObject* gameObject = camera.GetGameObject();
    if (gameObject == nullptr)
        return;
    auto* layer = static_cast<GUILayer*>(QueryComponentImplementation(*gameObject, GUILayer::kClassId));
    if (layer != nullptr && layer->GetEnabled())
        layer->Render();
}

// Drops an earlier registry first, so a repeated start begins with no elements and no pending
// events.
void CreateGUIElementRegistry()
{
    delete s_Registry;
    s_Registry = new GUIElementRegistry();
    GetCameraPipelineHooks().renderGUILayer = &RenderGUILayerOfCamera;
}

// The hook is cleared only if it is still this one, so a replacement installed by other code
// survives.
void DestroyGUIElementRegistry()
{
    delete s_Registry;
    s_Registry = nullptr;
    if (GetCameraPipelineHooks().renderGUILayer == &RenderGUILayerOfCamera)
        GetCameraPipelineHooks().renderGUILayer = nullptr;
}

// Written out: GUIElement is abstract, so it has no factory.
constexpr ClassBinding kGUILayerBindings[] = {
    ClassBinding{GUIElement::kClassId, GUIElement::kClassName, int(sizeof(GUIElement)), nullptr, nullptr, nullptr,
                 nullptr},
    BindClass<GUILayer>(&CreateGUIElementRegistry, nullptr, &DestroyGUIElementRegistry),
};
}  // namespace

std::span<const ClassBinding> GetGUILayerClassBindings()
{
    static const std::vector<ClassBinding> s_Bindings = [] {
        std::vector<ClassBinding> all(std::begin(kGUILayerBindings), std::end(kGUILayerBindings));
        all.push_back(GetGUITextureClassBinding());
        return all;
    }();
    return s_Bindings;
}

// The span views the registry's own storage. A later render may insert or erase ids and clean-up
// frees it, so it must not be kept.
std::span<const int32_t> GetRegisteredGUIElements()
{
    if (s_Registry == nullptr)
        return {};
    return s_Registry->elements;
}

size_t GetPendingGUIElementChanges()
{
    return s_Registry != nullptr ? s_Registry->pending.size() : 0;
}

// --- GUIElement ---

void GUIElement::AddToManager()
{
    QueueChange(true, GetInstanceId());
}

void GUIElement::RemoveFromManager()
{
    QueueChange(false, GetInstanceId());
}

// Half-open ranges mean that two rects sharing an edge never both claim a point on it. A rect of
// zero width or height contains nothing.
bool GUIElement::HitTest(const Vector2f& point, const Rectf& cameraRect)
{
    const Rectf rect = GetScreenRect(cameraRect);
    return point.x >= rect.x && point.x < rect.x + rect.width && point.y >= rect.y && point.y < rect.y + rect.height;
}

// --- GUILayer ---

void GUILayer::Render()
{
    if (s_Registry == nullptr)
        return;
    GUIElementRegistry& registry = *s_Registry;
    ApplyPendingChanges(registry);
    if (registry.elements.empty())
        return;

    std::vector<GUIElement*>& elements = registry.drawList;
    elements.clear();
    // Ids that no longer resolve to an object are skipped. Drawing walks this separate list, and
    // an element toggled meanwhile only adds to pending, so neither list changes under the loop.
    for (int32_t id : registry.elements)
        if (GUIElement* element = PPtr<GUIElement>::FromInstanceId(id).Dereference())
            elements.push_back(element);
    std::sort(elements.begin(), elements.end(),
              [](GUIElement* a, GUIElement* b) { return LocalZ(*a) < LocalZ(*b); });

    Camera* camera = CameraOf(*this);
    if (camera == nullptr)
        return;
    const uint32_t mask = camera->GetCullingMask();
    const Rectf rect = camera->GetPixelViewportRect(true);
    for (GUIElement* element : elements)
        if (OnLayerMask(*element, mask))
            element->RenderGUIElement(rect);
    elements.clear();
}

GUIElement* GUILayer::HitTest(const Vector2f& screenPosition)
{
    // Without a camera there is no viewport to hit.
    Camera* camera = CameraOf(*this);
    if (camera == nullptr || s_Registry == nullptr)
        return nullptr;
    const Rectf rect = camera->GetPixelViewportRect(true);
    const float vx = (screenPosition.x - rect.x) / rect.width;
    const float vy = (screenPosition.y - rect.y) / rect.height;
    // Written as a negated conjunction so that NaN fails too: a viewport of zero width gives NaN
    // or infinity for vx, and the answer is null.
    if (!(vx >= 0.0f && vx < 1.0f && vy >= 0.0f && vy < 1.0f))
        return nullptr;
    const RenderManager* manager = GetRenderManagerPtr();
    const Rectf window = manager != nullptr ? manager->GetWindowRect() : Rectf();
    const Vector2f point(vx * window.width, vy * window.height);
    // Elements on layer 2 are drawn but never hit.
    const uint32_t mask = camera->GetCullingMask() & ~(1u << 2);

    GUIElement* best = nullptr;
    float bestZ = -std::numeric_limits<float>::infinity();
    for (int32_t id : s_Registry->elements)
    {
        GUIElement* element = PPtr<GUIElement>::FromInstanceId(id).Dereference();
        if (element == nullptr || !OnLayerMask(*element, mask) || !element->HitTest(point, rect))
            continue;
        const float z = LocalZ(*element);
        // Ids are walked in ascending order and only a strictly greater z replaces the best, so
        // with z values 1, 3, 3 the second element stays.
        if (z > bestZ)
        {
            best = element;
            bestZ = z;
        }
    }
    return best;
}

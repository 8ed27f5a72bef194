/*
 * Connects a camera to the flare manager and flare drawing to the camera pipeline. Class
 * initialization puts RenderCameraFlares in the pipeline's renderFlares hook; that function checks
 * for an enabled layer beside the camera before it asks the manager to draw. AddToManager
 * registers the camera found on the same game object and keeps its pointer, which
 * RemoveFromManager later uses to undo exactly that registration.
 */
#include "Runtime/Camera/FlareLayer.h"

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraServices.h"
#include "Runtime/Camera/FlareManager.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Scene/BehaviourTransfer.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
void InitializeFlareLayerClass()
{
    CameraPipelineHooks& hooks = GetCameraPipelineHooks();
    // A hook that is already set is kept, so running this again changes nothing.
    if (hooks.renderFlares == nullptr)
        hooks.renderFlares = &RenderCameraFlares;
}

constexpr ClassBinding kFlareLayerBinding = BindClass<FlareLayer>(&InitializeFlareLayerClass);
}  // namespace

const ClassBinding& GetFlareLayerClassBinding()
{
    return kFlareLayerBinding;
}

FlareLayer::~FlareLayer() = default;

void FlareLayer::TransferWrite(BinaryWriteTransfer& transfer)
{
    TransferBehaviour(*this, transfer);
}
void FlareLayer::TransferRead(BinaryReadTransfer& transfer)
{
    TransferBehaviour(*this, transfer);
}
void FlareLayer::TransferRemap(PPtrRemapTransfer& transfer)
{
    TransferBehaviour(*this, transfer);
}
void FlareLayer::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    TransferBehaviour(*this, transfer);
}

void FlareLayer::AddToManager()
{
    Vorna::GameObject* gameObject = GetGameObject();
    Camera* camera = gameObject != nullptr ? Vorna::QueryComponent<Camera>(*gameObject) : nullptr;
    if (camera == nullptr)
        return;
    GetFlareManager().AddCamera(*camera);
    m_Registered = camera;
}

void FlareLayer::RemoveFromManager()
{
    // The camera remembered at registration: it may be gone from the object.
    if (m_Registered != nullptr)
        GetFlareManager().RemoveCamera(*m_Registered);
    m_Registered = nullptr;
}

void RenderCameraFlares(Camera& camera)
{
    Vorna::GameObject* gameObject = camera.GetGameObject();
    const FlareLayer* layer = gameObject != nullptr ? Vorna::QueryComponent<FlareLayer>(*gameObject) : nullptr;
    // RenderFlares works on the render manager's current camera, not on this argument, so the
    // layer test only governs the drawing when both are the same camera.
    if (layer != nullptr && layer->GetEnabled())
        GetFlareManager().RenderFlares();
}

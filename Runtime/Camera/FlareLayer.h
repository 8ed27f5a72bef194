#pragma once
// FlareLayer (class 124): put on a camera's game object, it makes that
// camera draw lens flares after its scene. Registering it registers the
// camera with the flare manager, whose brightness values for it start at 0.
//
// Main thread only.
#include "Runtime/Scene/Behaviour.h"

class Camera;
struct ClassBinding;

class FlareLayer : public Behaviour
{
    VORNA_OBJECT_CLASS(FlareLayer, 124)
public:
    explicit FlareLayer(int memoryLabel) : Behaviour(memoryLabel) {}
    ~FlareLayer() override;

    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;

protected:
    void AddToManager() override;
    void RemoveFromManager() override;

private:
    Camera* m_Registered = nullptr;
};

/// The camera's flares when its game object has an enabled flare layer.
void RenderCameraFlares(Camera& camera);

const ClassBinding& GetFlareLayerClassBinding();

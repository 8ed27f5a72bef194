#pragma once
// Skybox (class 45): a camera's own sky material, and the drawing of a sky:
// a cube around the camera, scaled past everything and projected with an
// infinitely far plane so that it stays behind the scene. A material of six
// passes draws one face per pass; any other draws the whole cube per pass
// with each vertex's position as its cube-map coordinate.
//
// Main thread only.
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Scene/Behaviour.h"

class Camera;
struct ClassBinding;
namespace Vorna
{
class Material;
}

class Skybox : public Behaviour
{
    VORNA_OBJECT_CLASS(Skybox, 45)
public:
    explicit Skybox(int memoryLabel) : Behaviour(memoryLabel) {}
    ~Skybox() override;

    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    /// The resolved "m_CustomSkybox", or null.
    Vorna::Material* GetMaterial() const;
    void SetMaterial(Vorna::Material* material);

    /// Draws the sky for the camera; nothing for a null material.
    static void RenderSkybox(Vorna::Material* material, Camera& camera);

protected:
    /// A skybox belongs to no manager.
    void AddToManager() override {}
    void RemoveFromManager() override {}

private:
    PPtr<Vorna::Material> m_CustomSkybox;
};

/// The six faces (+z, -z, +x, -x, +y, -y), four vertices each as x, y, z,
/// u, v.
extern const float kSkyboxFaces[6][4][5];

const ClassBinding& GetSkyboxClassBinding();

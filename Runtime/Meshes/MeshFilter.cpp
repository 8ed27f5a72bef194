/*
 * Stores a mesh reference and passes it on to the MeshRenderer of the same game object.
 * SetSharedMesh pushes a new mesh at once, while loading and the message about an added component
 * go through AssignMeshToRenderer, which pushes only when the renderer holds another. The mesh
 * getter for instances goes through SetSharedMesh too, so filter and renderer change together.
 */
#include "Runtime/Meshes/MeshFilter.h"

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshInstantiation.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"
#include "Runtime/Serialize/Transfer/GameObjectTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
constexpr uint32_t kMetaAnimatable = 0x800;

MeshRenderer* ExactMeshRenderer(Vorna::GameObject& gameObject)
{
    // The exact type query makes the cast valid; a component of a class derived from MeshRenderer
    // is not matched.
    return static_cast<MeshRenderer*>(Vorna::QueryComponentExactType(gameObject, MeshRenderer::kClassId));
}

void OnDidAddComponentHandler(Object& receiver, int, MessageData&)
{
    // The handler is registered under MeshFilter's class id, which is what makes this cast hold.
    static_cast<MeshFilter&>(receiver).AssignMeshToRenderer();
}
}  // namespace

template <class TransferFunction>
void MeshFilter::Transfer(TransferFunction& transfer)
{
    // All four transfers share this template, so they visit the same fields in the same order.
    TransferComponent(*this, transfer);
    transfer.Transfer(m_Mesh, "m_Mesh", kMetaAnimatable);
}

void MeshFilter::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void MeshFilter::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void MeshFilter::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void MeshFilter::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void MeshFilter::FinishLoad(int mode)
{
    Vorna::Component::FinishLoad(mode);
    AssignMeshToRenderer();
}

void MeshFilter::SetSharedMesh(PPtr<Mesh> mesh)
{
    // Stored even without a game object; AssignMeshToRenderer can deliver it later.
    m_Mesh = mesh;
    Vorna::GameObject* gameObject = GetGameObject();
    if (gameObject == nullptr)
        return;
    if (MeshRenderer* renderer = ExactMeshRenderer(*gameObject))
        renderer->SetSharedMesh(m_Mesh);
}

void MeshFilter::AssignMeshToRenderer()
{
    Vorna::GameObject* gameObject = GetGameObject();
    if (gameObject == nullptr)
        return;
    MeshRenderer* renderer = ExactMeshRenderer(*gameObject);
    if (renderer != nullptr && !(renderer->GetSharedMeshPPtr() == m_Mesh))
        renderer->SetSharedMesh(m_Mesh);
}

Mesh* MeshFilter::GetInstantiatedMesh()
{
    Mesh* mesh = InstantiateMeshForOwner(m_Mesh.Dereference(), *this);
    // A null result counts as id 0, so a non-zero reference is then replaced by a null one. An
    // unchanged id skips the renderer update.
    const int32_t id = mesh ? mesh->GetInstanceId() : 0;
    if (m_Mesh.GetInstanceId() != id)
        SetSharedMesh(PPtr<Mesh>(mesh));
    return mesh;
}

void MeshFilter::SetInstantiatedMesh(Mesh* mesh)
{
    SetSharedMesh(PPtr<Mesh>(mesh));
}

void MeshFilter::InitializeClass()
{
    // Field name and field type are renamed as a pair, so data using the m_LodMesh names reaches
    // m_Mesh.
    RegisterFieldRenaming(kClassName, "m_LodMesh", "m_Mesh");
    RegisterTypeRenaming("PPtr<LodMesh>", "PPtr<Mesh>");
    RegisterMessageHandler(kClassId, kOnDidAddComponent, &OnDidAddComponentHandler, 0);
}

VORNA_INSTANTIATE_TRANSFER(MeshFilter);

/*
 * Builds the kit shape of a mesh collider and rebuilds it when the mesh, the settings or the scale
 * change. Create() is the centre: it clears the old shape, picks the mesh's shared kit mesh or has
 * a private one made for the current scale, then creates the shape. m_Mesh and m_Convex hold what
 * is wanted, while m_KitMesh, m_KitMeshConvex and m_UsesSharedMesh describe what is held now, and
 * Cleanup() goes by the latter. m_MeshUser ties the collider to the mesh in use, whose deletion
 * message leads to Cleanup().
 */
#include "Runtime/Physics/MeshCollider.h"

#include "Kits/Physics/PhysicsKitConstants.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Physics/PhysicMaterialReferenceTransfer.h"
#include "Runtime/Physics/PhysicsKitMesh.h"
#include "Runtime/Physics/PhysicsSceneLock.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
using namespace PhysicsKit;

// The scale bits of a transform kind; the odd-negative bit (4) never
// comes alone.
constexpr int kScaleKindBits = kUniformScaleTransform | kNonUniformScaleTransform;

bool IsOnActiveObject(Vorna::Component& component)
{
    Vorna::GameObject* gameObject = component.GetGameObject();
    return gameObject && Vorna::IsGameObjectActive(*gameObject);
}

/// The world scale of the transform as a matrix with position and rotation
/// taken out (the identity without scale); returns the transform kind.
int ScaleMatrixOf(Transform* transform, Matrix4x4f& outScale)
{
    outScale.SetIdentity();
    if (!transform)
        return kNoScaleTransform;
    Matrix4x4f world;
    const int kind = transform->CalculateTransformMatrix(world);
    if ((kind & kScaleKindBits) == 0)
        return kind;
    Matrix4x4f inverse;
    // The inverse of position and rotation times the full matrix leaves the scale. At position (5,
    // 0, 0), unrotated, with scale 2, the result is a diagonal of 2, 2, 2.
    InvertMatrix4x4Affine(transform->GetLocalToWorldMatrixNoScale(), inverse);
    MultiplyMatrices4x4(inverse, world, outScale);
    // The translation cancels only up to rounding, so it is set to exactly zero.
    outScale.m_Data[12] = outScale.m_Data[13] = outScale.m_Data[14] = 0.0f;
    return kind;
}

// Only the built shape and kit mesh go; m_Mesh keeps its reference.
void OnMeshDelete(Object& receiver, int, MessageData&)
{
    static_cast<MeshCollider&>(receiver).Cleanup();
}

}  // namespace

void RegisterMeshColliderMessageHandlers()
{
    RegisterMessageHandler(MeshCollider::kClassId, kOnDidModifyMeshDelete, &OnMeshDelete, 0);
}

MeshCollider::MeshCollider(int memoryLabel) : Collider(memoryLabel), m_MeshUser(this) {}

MeshCollider::~MeshCollider()
{
    m_MeshUser.RemoveFromList();
    // A private kit mesh goes with the shape rather than outliving it.
    MeshCollider::Cleanup();
}

template <class TransferFunction>
void MeshCollider::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(kVersion);
    Collider::Transfer(transfer);
    transfer.Transfer(m_SmoothSphereCollisions, "m_SmoothSphereCollisions", 0);
    transfer.Transfer(m_Convex, "m_Convex", 0);
    // Two bools precede this, so the position is realigned before the mesh reference.
    transfer.Align();
    transfer.Transfer(m_Mesh, "m_Mesh", 0);
}

VORNA_INSTANTIATE_TRANSFER(MeshCollider);

void MeshCollider::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void MeshCollider::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void MeshCollider::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void MeshCollider::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void MeshCollider::Reset()
{
    Collider::Reset();
    // Only a collider without a mesh takes over the one from the MeshFilter on its game object; an
    // assigned mesh stays.
    if (Vorna::GameObject* gameObject = GetGameObject(); gameObject && m_Mesh.GetInstanceId() == 0)
        if (auto* filter =
                static_cast<MeshFilter*>(Vorna::QueryComponentImplementation(*gameObject, MeshFilter::kClassId)))
        {
            const PPtr<Mesh> mesh = filter->GetSharedMeshPPtr();
            if (!(mesh == m_Mesh))
            {
                m_Mesh = mesh;
                if (IsOnActiveObject(*this))
                    Create(nullptr);
            }
        }
    m_SmoothSphereCollisions = false;
    m_Convex = false;
}

void MeshCollider::FinishLoad(int mode)
{
    // The existing shape shows what it was built with, so comparing it with the loaded field
    // reveals a change without keeping the old value.
    if (HasShape() && (m_Shape.getType() == kShapeConvex) != m_Convex)
    {
        m_Convex = m_Convex ? true : false;
        Create(nullptr);
    }
    if (HasShape() && ((m_Shape.getMeshFlags() & kMeshSmoothSphereCollisions) != 0) != m_SmoothSphereCollisions)
    {
        m_SmoothSphereCollisions = m_SmoothSphereCollisions ? true : false;
        Create(nullptr);
    }
    // Returns at once unless the load changed the mesh reference, since the id of the mesh last
    // built is what it compares with.
    SetSharedMesh(m_Mesh);
    Collider::FinishLoad(mode);
}

void MeshCollider::SetSharedMesh(PPtr<Mesh> mesh)
{
    // Compared with the id recorded by Create(), not with m_Mesh, because FinishLoad() passes
    // m_Mesh itself. While the collider is inactive or disabled only the reference is stored, and
    // the recorded id stays behind until the next Create().
    if (mesh.GetInstanceId() == m_CurrentMeshId)
        return;
    m_Mesh = mesh;
    // A disabled collider keeps no shape.
    if (IsOnActiveObject(*this) && GetEnabled())
        Create(nullptr);
}

void MeshCollider::Create(Rigidbody* ignoreBody)
{
    // Cleanup() below opens the same scope again, so the scope has to nest on one thread.
    PhysicsSceneWriteScope sceneWrite;
    // Must come before the fields below are overwritten: it still needs the old m_UsesSharedMesh
    // and m_KitMeshConvex to release the old kit mesh correctly.
    Cleanup();
    Mesh* mesh = m_Mesh.Dereference();
    if (!mesh)
    {
        m_CurrentMeshId = 0;
        return;
    }
    // Recorded before the checks that may end without a shape, so setting the same empty mesh
    // again does not trigger another attempt.
    m_CurrentMeshId = mesh->GetInstanceId();
    if (mesh->GetVertexCount() == 0 || mesh->GetPrimitiveCount() == 0)
        return;
    Vorna::GameObject* gameObject = GetGameObject();
    Matrix4x4f scale;
    const int kind = ScaleMatrixOf(gameObject ? gameObject->GetTransform() : nullptr, scale);
    const PhysicsMeshKind meshKind = m_Convex ? kPhysicsConvexMesh : kPhysicsTriangleMesh;
    PhysicsKitMesh* kitMesh = nullptr;
    // The shared kit mesh carries no scale and suits only an unscaled transform over unchanged
    // collision data. Scale (1, 1, 1) can share; (2, 2, 2) needs a private mesh.
    if (kind != kNoScaleTransform || mesh->GetCollisionData().IsChanged())
    {
        m_UsesSharedMesh = false;
        if (IPhysics* physics = GetPhysicsModule())
            kitMesh = physics->CreateNxMeshFromMesh(*mesh, meshKind, scale, kind);
    }
    else
    {
        m_UsesSharedMesh = true;
        kitMesh = m_Convex ? mesh->GetSharedConvexCollisionMesh() : mesh->GetSharedTriangleCollisionMesh();
    }
    if (!kitMesh)
        return;
    m_KitMesh = kitMesh;
    // Remembered with the mesh because m_Convex may change, for instance by a load, before this
    // mesh is released.
    m_KitMeshConvex = m_Convex;
    mesh->AddObjectUser(m_MeshUser);
    CreateShapeForMesh(*kitMesh, ignoreBody);
    if (!HasShape())
    {
        // The kit refused the shape (and said so): a private mesh would
        // otherwise stay behind with nothing using it.
        m_MeshUser.RemoveFromList();
        if (!m_UsesSharedMesh)
            ReleasePrivateMesh(m_KitMesh, m_KitMeshConvex);
        m_KitMesh = nullptr;
    }
}

void MeshCollider::CreateShapeForMesh(PhysicsKitMesh& kitMesh, Rigidbody* ignoreBody)
{
    PhysicsShapeDesc desc;
    // Decided by the kind the kit mesh was made as, not by m_Convex, since ReCreate() reuses a
    // mesh that may predate a change of the setting.
    if (m_KitMeshConvex)
    {
        desc.type = kShapeConvex;
        desc.convexMesh = kitMesh.convex;
    }
    else
    {
        desc.type = kShapeTriangleMesh;
        desc.triangleMesh = kitMesh.triangle;
    }
    desc.meshFlags = m_SmoothSphereCollisions ? kMeshSmoothSphereCollisions : 0;
    CreateShapeFromDesc(desc, true, ignoreBody);
}

// The caller passes the kind the mesh was created as, which selects the matching release call.
// Shared meshes must not come here; callers check m_UsesSharedMesh first.
void MeshCollider::ReleasePrivateMesh(PhysicsKitMesh* kitMesh, bool convex)
{
    if (!kitMesh)
        return;
    // Without the module (its clean-up came first) the holder went with it.
    IPhysics* physics = GetPhysicsModule();
    if (!physics)
        return;
    if (convex)
        physics->ReleaseNxConvexMesh(kitMesh);
    else
        physics->ReleaseNxTriangleMesh(kitMesh);
}

void MeshCollider::Cleanup()
{
    PhysicsSceneWriteScope sceneWrite;
    m_MeshUser.RemoveFromList();
    // The shape goes first and its mesh after it, so no shape is left using a released mesh; the
    // pointer is kept in a local for that.
    PhysicsKitMesh* kitMesh = m_KitMesh;
    Collider::Cleanup();
    m_KitMesh = nullptr;
    if (!m_UsesSharedMesh)
        ReleasePrivateMesh(kitMesh, m_KitMeshConvex);
    // With m_KitMesh null and this flag false, a second Cleanup() finds no kit mesh to release.
    m_UsesSharedMesh = false;
}

void MeshCollider::ReCreate()
{
    if (!HasShape() || !m_KitMesh)
        return;
    PhysicsSceneWriteScope sceneWrite;
    // The base version is named on purpose: the class's own Cleanup() would also release the kit
    // mesh that the new shape is about to use.
    Collider::Cleanup();
    CreateShapeForMesh(*m_KitMesh, nullptr);
}

// The scale is part of the kit mesh itself, so a new mesh is needed and ReCreate() would keep the
// old scale.
void MeshCollider::ScaleChanged()
{
    Create(nullptr);
}

void MeshCollider::TransformChanged(int changeFlags)
{
    Collider::TransformChanged(changeFlags);
    if (!HasShape())
    {
        // Without a shape, a transform change serves as another chance to build one, for example
        // when the earlier attempt failed.
        if (IsOnActiveObject(*this) && GetEnabled())
            Create(nullptr);
        return;
    }
    FollowTransform(changeFlags, nullptr);
}

// The registration function is passed along with the class so that the mesh deletion handler gets
// installed; without it the collider would not hear of a deleted mesh.
ClassBinding GetMeshColliderClassBinding()
{
    return BindClass<MeshCollider>(&RegisterMeshColliderMessageHandlers);
}

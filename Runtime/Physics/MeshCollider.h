#pragma once
// MeshCollider (class id 64): a Mesh as a kit shape, a triangle mesh or,
// with m_Convex, a convex hull. Under a transform without scale the shape
// uses the kit mesh the Mesh itself caches (shared by every such collider);
// a scaled transform, or a mesh whose data changed since it cooked, gets a
// private kit mesh cooked with the scale baked in, which the collider owns
// until its shape goes. The collider is one of the mesh's users while it
// has a shape, so that the mesh's deletion releases the shape first.
//
// Main thread only; cooking runs inside Create.
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Meshes/MeshUsers.h"
#include "Runtime/Physics/Collider.h"

class Mesh;
class PhysicsKitMesh;

class MeshCollider : public Collider
{
    VORNA_OBJECT_CLASS(MeshCollider, 64)
public:
    static constexpr int kVersion = 2;

    explicit MeshCollider(int memoryLabel);
    /// Leaves the mesh's users, then the collider's own release.
    ~MeshCollider() override;

    /// Takes the mesh filter's mesh when m_Mesh is still null.
    void Reset() override;
    void FinishLoad(int mode) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void Create(Rigidbody* ignoreBody) override;
    /// A full Create: a private mesh is cooked again at the new scale.
    void ScaleChanged() override;
    /// Releases the shape and any private kit mesh; leaves the mesh's users.
    void Cleanup() override;
    /// A new shape from the same kit mesh, without cooking.
    void ReCreate() override;
    void TransformChanged(int changeFlags) override;

    /// "m_Mesh" (by instance id).
    int32_t GetSharedMesh() const { return m_Mesh.GetInstanceId(); }
    /// Stores the reference and re-creates the shape on an active object
    /// when it differs from the mesh the shape was built from.
    void SetSharedMesh(PPtr<Mesh> mesh);
    void SetConvex(bool convex) { m_Convex = convex; }
    bool GetConvex() const { return m_Convex; }
    void SetSmoothSphereCollisions(bool smooth) { m_SmoothSphereCollisions = smooth; }
    bool GetSmoothSphereCollisions() const { return m_SmoothSphereCollisions; }

    /// True when the shape uses the mesh's own cached kit mesh.
    bool UsesSharedMesh() const { return m_UsesSharedMesh; }
    /// The kit mesh behind the shape; null without one.
    PhysicsKitMesh* GetKitMesh() const { return m_KitMesh; }
    bool IsMeshUser() const { return m_MeshUser.IsInList(); }

private:
    void CreateShapeForMesh(PhysicsKitMesh& kitMesh, Rigidbody* ignoreBody);
    void ReleasePrivateMesh(PhysicsKitMesh* kitMesh, bool convex);

    bool m_SmoothSphereCollisions = false;  // "m_SmoothSphereCollisions"
    bool m_Convex = false;                  // "m_Convex"
    bool m_UsesSharedMesh = false;
    PPtr<Mesh> m_Mesh;                      // "m_Mesh"
    int32_t m_CurrentMeshId = 0;            // the mesh the shape was built from; 0 for none
    PhysicsKitMesh* m_KitMesh = nullptr;    // owned when !m_UsesSharedMesh
    bool m_KitMeshConvex = false;           // the kind m_KitMesh was made as
    MeshUserListNode<Object> m_MeshUser;
};

/// "OnDidModifyMeshDelete" releases the shape before the mesh data go; the
/// class set-up registers it.
void RegisterMeshColliderMessageHandlers();
ClassBinding GetMeshColliderClassBinding();

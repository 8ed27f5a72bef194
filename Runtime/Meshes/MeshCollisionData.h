#pragma once
// A mesh's physics-kit meshes: a triangle mesh and a convex mesh, each made
// on demand, or cooked into a stream on the loading thread and turned into a
// kit mesh on the main thread. Everything goes through the physics module;
// without one nothing is made and nothing is held.
//
// The changed flag tells colliders that the geometry moved on since the kit
// meshes were cooked, so they must cook their own.
//
// PrepareOnLoadingThread runs on the loading thread and writes only the
// streams; everything else runs on the main thread.
#include "Runtime/Player/ModuleInterfaces.h"

class Mesh;

class MeshCollisionData
{
public:
    MeshCollisionData() = default;
    ~MeshCollisionData() { Release(); }
    MeshCollisionData(const MeshCollisionData&) = delete;
    MeshCollisionData& operator=(const MeshCollisionData&) = delete;

    /// Gives both kit meshes back to the physics module and deletes any
    /// stream not yet made into one; both slots are empty afterwards.
    void Release();
    /// Sets the changed flag when either slot holds something.
    void FlagIfNonZero();

    /// The slot's kit mesh, cooked from the mesh as it is now (identity
    /// transform) when the slot is empty; null without a physics module.
    PhysicsKitMesh* GetTriangleMesh(const Mesh& mesh);
    PhysicsKitMesh* GetConvexMesh(const Mesh& mesh);

    /// Cooks the streams that usageFlags ask for: bit value 4 the triangle
    /// mesh, bit value 2 the convex mesh.
    void PrepareOnLoadingThread(const Mesh& mesh, int usageFlags);
    /// Without mode bit 1, held data are marked changed; with mode bit 2,
    /// each cooked stream becomes a kit mesh and the stream is deleted.
    void FinishOnMainThread(int mode);

    bool IsChanged() const { return m_Changed; }
    bool HoldsAnything() const;

    struct Slot
    {
        PhysicsKitMesh* kitMesh = nullptr;
        PhysicsMemoryStream* stream = nullptr;  // cooked, not yet a kit mesh
    };
    const Slot& GetTriangleSlot() const { return m_Triangle; }
    const Slot& GetConvexSlot() const { return m_Convex; }

private:
    PhysicsKitMesh* GetKitMesh(Slot& slot, const Mesh& mesh, PhysicsMeshKind kind);

    Slot m_Convex;
    Slot m_Triangle;
    bool m_Changed = false;
};

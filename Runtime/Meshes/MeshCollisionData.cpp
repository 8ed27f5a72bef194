/*
 * Builds physics meshes from a mesh's geometry by two routes that share one slot per kind. On
 * demand, the getters go through GetKitMesh, which cooks on the first request and keeps the
 * result. On load, PrepareOnLoadingThread leaves cooked streams in the slots and
 * FinishOnMainThread later trades them for kit meshes, so the two run in that order.
 */
#include "Runtime/Meshes/MeshCollisionData.h"

#include "Runtime/Math/Matrix4x4.h"

namespace
{
constexpr int kUsageCookConvex = 2;
constexpr int kUsageCookTriangle = 4;
}  // namespace

bool MeshCollisionData::HoldsAnything() const
{
    return m_Triangle.kitMesh || m_Triangle.stream || m_Convex.kitMesh || m_Convex.stream;
}

void MeshCollisionData::Release()
{
    IPhysics* physics = GetPhysicsModule();
    if (physics != nullptr)
    {
        if (m_Triangle.kitMesh)
            physics->ReleaseNxTriangleMesh(m_Triangle.kitMesh);
        if (m_Convex.kitMesh)
            physics->ReleaseNxConvexMesh(m_Convex.kitMesh);
        // A stream that never reached the main thread's step would leak.
        if (m_Triangle.stream)
            physics->DeleteMemoryStream(m_Triangle.stream);
        if (m_Convex.stream)
            physics->DeleteMemoryStream(m_Convex.stream);
    }
    // Emptied slots make a repeated call harmless, which matters because the destructor calls
    // Release again.
    m_Triangle = Slot();
    m_Convex = Slot();
}

void MeshCollisionData::FlagIfNonZero()
{
    // Empty slots need no flag, as the next request cooks from the current geometry.
    if (HoldsAnything())
        m_Changed = true;
}

PhysicsKitMesh* MeshCollisionData::GetKitMesh(Slot& slot, const Mesh& mesh, PhysicsMeshKind kind)
{
    // A filled slot is returned as it is, even after an edit; only m_Changed tells the caller that
    // it is out of date.
    if (slot.kitMesh == nullptr)
        if (IPhysics* physics = GetPhysicsModule())
        {
            Matrix4x4f identity;
            identity.SetIdentity();
            slot.kitMesh = physics->CreateNxMeshFromMesh(mesh, kind, identity, 0);
        }
    return slot.kitMesh;
}

PhysicsKitMesh* MeshCollisionData::GetTriangleMesh(const Mesh& mesh)
{
    return GetKitMesh(m_Triangle, mesh, kPhysicsTriangleMesh);
}

PhysicsKitMesh* MeshCollisionData::GetConvexMesh(const Mesh& mesh)
{
    return GetKitMesh(m_Convex, mesh, kPhysicsConvexMesh);
}

void MeshCollisionData::PrepareOnLoadingThread(const Mesh& mesh, int usageFlags)
{
    IPhysics* physics = GetPhysicsModule();
    if (physics == nullptr)
        return;
    // A reload cooks afresh; what an earlier load cooked is not leaked.
    if ((usageFlags & kUsageCookTriangle) != 0 && m_Triangle.stream == nullptr)
        m_Triangle.stream = physics->CookMeshToNewStream(mesh, kPhysicsTriangleMesh);
    if ((usageFlags & kUsageCookConvex) != 0 && m_Convex.stream == nullptr)
        m_Convex.stream = physics->CookMeshToNewStream(mesh, kPhysicsConvexMesh);
}

void MeshCollisionData::FinishOnMainThread(int mode)
{
    // Tested before the streams are converted, so a stream alone counts as held. Mode 2 marks and
    // converts, mode 3 converts without marking.
    if ((mode & 1) == 0 && HoldsAnything())
        m_Changed = true;
    if ((mode & 2) == 0)
        return;
    IPhysics* physics = GetPhysicsModule();
    if (physics == nullptr)
        return;
    const auto finish = [physics](Slot& slot, PhysicsMeshKind kind, void (IPhysics::*release)(PhysicsKitMesh*)) {
        if (slot.stream == nullptr)
            return;
        PhysicsKitMesh* made = physics->CreateNxMesh(kind, *slot.stream);
        if (made != nullptr)
        {
            // The old kit mesh is given up only once its replacement exists, so a failed creation
            // keeps it.
            if (slot.kitMesh != nullptr)
                (physics->*release)(slot.kitMesh);
            slot.kitMesh = made;
        }
        // The stream goes whether or not creation worked; its null pointer lets the next load cook
        // again.
        physics->DeleteMemoryStream(slot.stream);
        slot.stream = nullptr;
    };
    finish(m_Triangle, kPhysicsTriangleMesh, &IPhysics::ReleaseNxTriangleMesh);
    finish(m_Convex, kPhysicsConvexMesh, &IPhysics::ReleaseNxConvexMesh);
}

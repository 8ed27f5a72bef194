#pragma once
// The physics module: the IPhysics that engine code outside physics calls
// and the IRaycast of its queries, both created by the physics manager's
// class set-up and published in their module slots until its clean-up; the
// module's class registration; and its script bindings' registration.
//
// The classes of the engine's class list (Rigidbody, PhysicsManager,
// Collider, MeshCollider, BoxCollider, SphereCollider) come with
// GetPhysicsClassBindings. The module's own list, in its fixed order, is
// registered by RegisterPhysicsModuleClasses, the initialiser of the
// module-hook pair, which the player stores and never calls; tests call it
// between RegisterAllClasses and InitializeAllClasses. Classes the engine's
// list already holds are left to it.
//
// Main thread only.
#include <span>

#include "Runtime/Core/Startup/StartupRegistry.h"
#include "Runtime/Player/ModuleInterfaces.h"

class PhysicsModule final : public IPhysics
{
public:
    void SetRigidbodyState(Rigidbody& body, const RigidbodyState& state) override;
    void GetRigidbodyState(Rigidbody& body, RigidbodyState& outState) override;
    Vector3f GetRigidbodyVelocity(Rigidbody& body) override;
    Vector3f GetGravity() override;
    PhysicsKitMesh* CreateNxMesh(PhysicsMeshKind kind, PhysicsMemoryStream& stream) override;
    void ReleaseNxTriangleMesh(PhysicsKitMesh* mesh) override;
    void ReleaseNxConvexMesh(PhysicsKitMesh* mesh) override;
    void SetCapsuleColliderHeight(CapsuleCollider& collider, float height) override;
    _MonoObject* CreateManagedCollision(const Collision& record) override;
    int32_t GetColliderMaterial(Collider& collider) override;
    int32_t GetMeshColliderMesh(MeshCollider& collider) override;
    bool CookMesh(const Mesh& mesh, PhysicsMeshKind kind, const Matrix4x4f& transform, int flags,
                  PhysicsMemoryStream& stream) override;
    PhysicsKitMesh* CreateNxMeshFromMesh(const Mesh& mesh, PhysicsMeshKind kind, const Matrix4x4f& transform,
                                         int flags) override;
    PhysicsMemoryStream* CookMeshToNewStream(const Mesh& mesh, PhysicsMeshKind kind) override;
    void DeleteMemoryStream(PhysicsMemoryStream* stream) override;
    void ReleaseNxHeightField(PhysicsKitHeightField* field) override;
    PhysicsKitHeightField* CreateNxHeightField(const PhysicsHeightFieldDesc& desc) override;
    bool ReloadNxHeightField(PhysicsKitHeightField* field, const PhysicsHeightFieldDesc& desc) override;
    void UpdateSkinnedCloth(Object* cloth, const void* vertices, const void* normals, const void* tangents,
                            int stride) override;
};

/// Creates and publishes the module and the ray-cast module
/// (InitializePhysics) / unpublishes and destroys them (CleanupPhysics).
void CreatePhysicsModule();
void DestroyPhysicsModule();

/// The module's classes, in its registration order.
std::span<const int> GetPhysicsModuleClassIds();
/// Registers the module's classes that the engine's list leaves out, in the
/// module's order; runs before InitializeAllClasses.
void RegisterPhysicsModuleClasses();
/// Hands the physics script bindings to the registrar (which registers them
/// with the managed runtime once it runs); a second call adds nothing.
void RegisterPhysicsScriptBindings();
/// The pair the physics module adds to the module-hook table: the class
/// initialiser above and the bindings' registration.
ModuleHooks GetPhysicsModuleHooks();
/// Adds that pair to the module-hook table (the player's built-in module
/// registration).
void RegisterPhysicsModule();

/// The managed record for the receiving party (ManagedCollision.cpp); null
/// without the managed classes.
_MonoObject* CreateManagedCollisionObject(const Collision& record);

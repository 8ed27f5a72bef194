#pragma once
// The physics module: the IPhysics that engine code outside physics calls,
// created by the physics manager's class set-up and published in the
// module slot until its clean-up, and the module's class registration.
//
// The classes of the engine's class list (Rigidbody, PhysicsManager,
// Collider, BoxCollider, SphereCollider) come with GetPhysicsClassBindings.
// The module's other classes (ConstantForce, PhysicMaterial,
// CapsuleCollider, RaycastCollider) are registered only by
// RegisterPhysicsModuleClasses, the initialiser of the module-hook pair,
// which the player stores and never calls; tests call it between
// RegisterAllClasses and InitializeAllClasses.
//
// Main thread only.
#include "Runtime/Core/Startup/StartupRegistry.h"
#include "Runtime/Player/ModuleInterfaces.h"

class PhysicsModule final : public IPhysics
{
public:
    // Cooking belongs with the mesh collider: until it arrives every cook
    // fails (null), which mesh collision data treats as "no collision mesh".
    PhysicsMemoryStream* CookMeshToNewStream(const Mesh& mesh, PhysicsMeshKind kind) override;
    PhysicsKitMesh* CreateNxMesh(PhysicsMeshKind kind, PhysicsMemoryStream& stream) override;
    void DeleteMemoryStream(PhysicsMemoryStream* stream) override;
    PhysicsKitMesh* CreateNxMeshFromMesh(const Mesh& mesh, PhysicsMeshKind kind,
                                         const Matrix4x4f& transform) override;
    void ReleaseNxTriangleMesh(PhysicsKitMesh* mesh) override;
    void ReleaseNxConvexMesh(PhysicsKitMesh* mesh) override;

    _MonoObject* CreateManagedCollision(const Collision& record) override;
};

/// Creates and publishes the module (InitializePhysics) / unpublishes and
/// destroys it (CleanupPhysics).
void CreatePhysicsModule();
void DestroyPhysicsModule();

/// Registers the module classes outside the engine's class list, in the
/// module's order; runs before InitializeAllClasses.
void RegisterPhysicsModuleClasses();
/// The pair the physics module adds to the module-hook table: the
/// initialiser above and an empty clean-up.
ModuleHooks GetPhysicsModuleHooks();
/// Adds that pair to the module-hook table (the player's built-in module
/// registration).
void RegisterPhysicsModule();

/// The managed record for the receiving party (ManagedCollision.cpp); null
/// without the managed classes.
_MonoObject* CreateManagedCollisionObject(const Collision& record);

/*
 * Builds a ready-made game object for a primitive type. A constant table, indexed by the type,
 * names the collider class, the built-in mesh and the extra collider step; CreateEnginePrimitive
 * creates the object from its row, then fills in the mesh, the collider settings and the material
 * in that order. One static factory forwards to that function, and nothing reaches it through the
 * bindings until InstallEnginePrimitiveFactory has run.
 */
#include "Runtime/Physics/PrimitiveCreation.h"

#include <iterator>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Player/BuiltinResources.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Scene/ComponentRules.h"
#include "Runtime/Shaders/Material.h"

namespace
{
enum class ColliderSetup
{
    None,
    CapsuleHeightTwo,
    ResetAndAwake,  // after the mesh is in: a mesh collider takes it then
};

struct PrimitiveRow
{
    const char* name;
    const char* collider;
    const char* mesh;  // in the built-in resources
    ColliderSetup setup;
};

// Indexed directly by PrimitiveType, so the rows must stand in the enum's order: type 3 is the
// Cube row.
constexpr PrimitiveRow kPrimitiveRows[] = {
    {"Sphere", "SphereCollider", "New-Sphere.fbx", ColliderSetup::None},
    {"Capsule", "CapsuleCollider", "New-Capsule.fbx", ColliderSetup::CapsuleHeightTwo},
    // The cylinder gets a capsule, not a mesh collider.
    {"Cylinder", "CapsuleCollider", "New-Cylinder.fbx", ColliderSetup::CapsuleHeightTwo},
    {"Cube", "BoxCollider", "Cube.fbx", ColliderSetup::ResetAndAwake},
    {"Plane", "MeshCollider", "New-Plane.fbx", ColliderSetup::ResetAndAwake},
    {"Quad", "MeshCollider", "Quad.fbx", ColliderSetup::ResetAndAwake},
};
// The array takes its size from its rows, so a type added without a row fails here instead of
// reading past the end.
static_assert(std::size(kPrimitiveRows) == size_t(kPrimitiveTypeCount), "one row per primitive type");

class EnginePrimitiveFactory final : public PrimitiveFactory
{
public:
    Vorna::GameObject* CreatePrimitive(PrimitiveType type) override { return CreateEnginePrimitive(type); }
};

EnginePrimitiveFactory s_Factory;
}  // namespace

Vorna::GameObject* CreateEnginePrimitive(PrimitiveType type)
{
    // Rejects values cast from outside the enum before they can index the table.
    if (int(type) < 0 || int(type) >= kPrimitiveTypeCount)
        return nullptr;
    const PrimitiveRow& row = kPrimitiveRows[type];
    // The null ends the list of component class names.
    Vorna::GameObject* gameObject = CreateGameObject(row.name, "MeshFilter", row.collider, "MeshRenderer", nullptr);
    if (!gameObject)
        return nullptr;
    if (MeshFilter* filter = Vorna::QueryComponent<MeshFilter>(*gameObject))
    {
        // A missing built-in mesh leaves the filter empty; the object stands.
        const Mesh* mesh = FindBuiltinResource<Mesh>(row.mesh);
        filter->SetSharedMesh(PPtr<Mesh>::FromInstanceId(mesh ? mesh->GetInstanceId() : 0));
    }
    switch (row.setup)
    {
        case ColliderSetup::None: break;
        case ColliderSetup::CapsuleHeightTwo:
            // The height goes through the physics module's interface; without a module the capsule
            // keeps the height it was created with.
            if (auto* capsule = Vorna::QueryComponent<CapsuleCollider>(*gameObject))
                if (IPhysics* physics = GetPhysicsModule())
                    physics->SetCapsuleColliderHeight(*capsule, 2.0f);
            break;
        case ColliderSetup::ResetAndAwake:
            // Queried by the base class, so one case serves both the box and the mesh colliders.
            if (Collider* collider = Vorna::QueryComponent<Collider>(*gameObject))
                ResetObjectToDefaults(*collider);
            break;
    }
    if (Renderer* renderer = Vorna::QueryComponent<Renderer>(*gameObject))
    {
        // A new renderer holds no slot: slot 0 is made for the material.
        if (renderer->GetMaterialCount() < 1)
            renderer->SetMaterialCount(1);
        renderer->SetMaterialPPtr(0, PPtr<Material>(Material::GetDefaultDiffuseMaterial()));
    }
    return gameObject;
}

void InstallEnginePrimitiveFactory()
{
    InstallPrimitiveFactory(&s_Factory);
}

/*
 * Connects engine code to the physics kit and owns the published module, the ray-cast object, the
 * class table and the set of kit-mesh holders handed out. CreatePhysicsModule makes and publishes
 * the two objects; DestroyPhysicsModule withdraws them and frees the leftover holders. A mesh goes
 * from a cooked stream through MakeKitMesh into the live set and leaves it through a release
 * method or the clean-up. The SDK is fetched anew in each call that needs it, and creating a mesh
 * or height field gives null without one. Registration hands over one callback per class, which
 * registers the class's base before the class.
 */
#include "Runtime/Physics/PhysicsModule.h"

#include <memory>
#include <unordered_set>

#include "Kits/Physics/PhysicsDescriptors.h"
#include "Kits/Physics/PhysicsSDK.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Physics/CharacterController.h"
#include "Runtime/Physics/CharacterJoint.h"
#include "Runtime/Physics/ClothRenderer.h"
#include "Runtime/Physics/ConfigurableJoint.h"
#include "Runtime/Physics/ConstantForce.h"
#include "Runtime/Physics/FixedJoint.h"
#include "Runtime/Physics/HingeJoint.h"
#include "Runtime/Physics/InteractiveCloth.h"
#include "Runtime/Physics/MemoryStream.h"
#include "Runtime/Physics/MeshCollider.h"
#include "Runtime/Physics/MeshCooking.h"
#include "Runtime/Physics/SkinnedCloth.h"
#include "Runtime/Physics/SpringJoint.h"
#include "Runtime/Physics/WheelCollider.h"
#include "Runtime/Physics/PhysicMaterial.h"
#include "Runtime/Physics/PhysicsKitMesh.h"
#include "Runtime/Physics/PhysicsRaycast.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/RaycastCollider.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Physics/ScriptBindings/PhysicsInternalCalls.h"
#include "Runtime/Scene/Behaviour.h"

namespace
{
std::unique_ptr<PhysicsModule>& ModuleInstance()
{
    // Built empty on first use and returned by reference, so that creation can fill the slot and
    // clean-up can empty it for a later creation.
    static std::unique_ptr<PhysicsModule> module;
    return module;
}

std::unique_ptr<PhysXRaycast>& RaycastInstance()
{
    static std::unique_ptr<PhysXRaycast> raycast;
    return raycast;
}

/// Every kit-mesh holder the module handed out and has not taken back.
/// Meshes may outlive the module's clean-up (the SDK then took the kit
/// meshes along): the clean-up frees what is left, and a holder handed back
/// after it is ignored.
std::unordered_set<PhysicsKitMesh*>& LiveKitMeshes()
{
    static std::unordered_set<PhysicsKitMesh*> live;
    return live;
}

/// Takes the holder back; false for one the module does not know.
bool TakeBack(PhysicsKitMesh* mesh)
{
    // Only the pointer's value is looked up, so a holder already deleted is not read here. The
    // first release erases one entry and gives true; a repeat erases none and gives false.
    return mesh && LiveKitMeshes().erase(mesh) == 1;
}

struct ModuleClass
{
    int classId;
    /// Null for a class of the engine's list, which registers it.
    ClassBinding (*binding)();
    // Read only when binding is set, so the 0 in the engine-list rows is never used as a class id.
    int baseClassId;
};

// The module's classes in its registration order. The engine's list holds
// Rigidbody, PhysicsManager, Collider, Joint, MeshCollider, BoxCollider,
// SphereCollider, CharacterController, SpringJoint and WheelCollider; cloth
// and the terrain collider come with their own code.
const ModuleClass kModuleClasses[] = {
    {Rigidbody::kClassId, nullptr, 0},
    {PhysicsManager::kClassId, nullptr, 0},
    {Collider::kClassId, nullptr, 0},
    {Joint::kClassId, nullptr, 0},
    {HingeJoint::kClassId, &GetHingeJointClassBinding, Joint::kClassId},
    {MeshCollider::kClassId, nullptr, 0},
    {BoxCollider::kClassId, nullptr, 0},
    {ConstantForce::kClassId, &GetConstantForceClassBinding, Behaviour::kClassId},
    {PhysicMaterial::kClassId, &GetPhysicMaterialClassBinding, NamedObject::kClassId},
    {SphereCollider::kClassId, nullptr, 0},
    {CapsuleCollider::kClassId, &GetCapsuleColliderClassBinding, Collider::kClassId},
    {FixedJoint::kClassId, &GetFixedJointClassBinding, Joint::kClassId},
    {RaycastCollider::kClassId, &GetRaycastColliderClassBinding, Collider::kClassId},
    {CharacterController::kClassId, nullptr, 0},
    {CharacterJoint::kClassId, &GetCharacterJointClassBinding, Joint::kClassId},
    {SpringJoint::kClassId, nullptr, 0},
    {WheelCollider::kClassId, nullptr, 0},
    {ConfigurableJoint::kClassId, &GetConfigurableJointClassBinding, Joint::kClassId},
    {Cloth::kClassId, &GetClothClassBinding, Behaviour::kClassId},
    {InteractiveCloth::kClassId, &GetInteractiveClothClassBinding, Cloth::kClassId},
    {ClothRenderer::kClassId, &GetClothRendererClassBinding, Renderer::kClassId},
    {SkinnedCloth::kClassId, &GetSkinnedClothClassBinding, Cloth::kClassId},
};

const int* ModuleClassIds()
{
    // Static, so the pointer stays valid after the return; each call writes the same ids again.
    static int ids[std::size(kModuleClasses)] = {};
    for (size_t i = 0; i < std::size(kModuleClasses); ++i)
        ids[i] = kModuleClasses[i].classId;
    return ids;
}

const ModuleClass* FindModuleClass(int classId)
{
    for (const ModuleClass& entry : kModuleClasses)
        if (entry.classId == classId)
            return &entry;
    // Null also ends the recursion in RegisterModuleClass, when a base such as Behaviour is not in
    // the table.
    return nullptr;
}

void RegisterModuleClass(int classId)
{
    const ModuleClass* entry = FindModuleClass(classId);
    // Stops at classes that are registered elsewhere. For SkinnedCloth the calls go to Cloth, then
    // Behaviour, which returns here; then Cloth is registered, and SkinnedCloth last.
    if (!entry || !entry->binding)
        return;
    // Classes register in ascending id, so a module base with a higher id
    // than its class (Cloth under InteractiveCloth) goes first.
    RegisterModuleClass(entry->baseClassId);
    const ClassBinding binding = entry->binding();
    // A binding without a factory is an abstract class (Cloth).
    RegisterClass(binding.classId, entry->baseClassId, binding.name, binding.instanceSize, binding.factory,
                  binding.factory == nullptr);
}

// Gives null when the kit rejects the stream; the unique_ptr then frees the holder, which never
// enters the live set.
PhysicsKitMesh* MakeKitMesh(PhysicsSDK& sdk, PhysicsMeshKind kind, PhysicsStream& stream)
{
    auto made = std::make_unique<PhysicsKitMesh>();
    if (kind == kPhysicsConvexMesh)
    {
        // Only the handle of the requested kind is filled, so the holder must go back through the
        // release method of the same kind.
        made->convex = sdk.createConvexMesh(stream);
        if (made->convex.isNull())
            return nullptr;
    }
    else
    {
        made->triangle = sdk.createTriangleMesh(stream);
        if (made->triangle.isNull())
            return nullptr;
    }
    // Recorded while the unique_ptr still owns the holder: if the insertion throws, the holder is
    // freed and not leaked.
    LiveKitMeshes().insert(made.get());
    return made.release();
}
}  // namespace

// --- Bodies, gravity, colliders ---

void PhysicsModule::SetRigidbodyState(Rigidbody& body, const RigidbodyState& state)
{
    body.SetPosition(state.position);
    body.SetRotation(state.rotation);
    body.SetVelocity(state.velocity);
    body.SetAngularVelocity(state.angularVelocity);
}

void PhysicsModule::GetRigidbodyState(Rigidbody& body, RigidbodyState& outState)
{
    outState.position = body.GetPosition();
    outState.rotation = body.GetRotation();
    outState.velocity = body.GetVelocity();
    outState.angularVelocity = body.GetAngularVelocity();
}

Vector3f PhysicsModule::GetRigidbodyVelocity(Rigidbody& body)
{
    return body.GetVelocity();
}

Vector3f PhysicsModule::GetGravity()
{
    const PhysicsManager* manager = GetPhysicsManagerPtr();
    // Without a manager, gravity reads as zero, so callers need no check of their own.
    return manager ? manager->GetGravity() : Vector3f(0, 0, 0);
}

void PhysicsModule::SetCapsuleColliderHeight(CapsuleCollider& collider, float height)
{
    collider.SetHeight(height);
}

_MonoObject* PhysicsModule::CreateManagedCollision(const Collision& record)
{
    return CreateManagedCollisionObject(record);
}

int32_t PhysicsModule::GetColliderMaterial(Collider& collider)
{
    // Hands out the material's instance id, not a pointer to it.
    return collider.GetMaterial().instanceId;
}

int32_t PhysicsModule::GetMeshColliderMesh(MeshCollider& collider)
{
    return collider.GetSharedMesh();
}

// --- Kit meshes and cooking ---

PhysicsKitMesh* PhysicsModule::CreateNxMesh(PhysicsMeshKind kind, PhysicsMemoryStream& stream)
{
    PhysicsSDK* sdk = GetPhysicsSDK();
    return sdk ? MakeKitMesh(*sdk, kind, stream) : nullptr;
}

void PhysicsModule::ReleaseNxTriangleMesh(PhysicsKitMesh* mesh)
{
    // Comes before any read of the holder, because the module's clean-up may already have deleted
    // it.
    if (!TakeBack(mesh))
        return;
    // With the SDK gone or the handle no longer live there is no kit mesh to release, and only the
    // holder is freed.
    if (PhysicsSDK* sdk = GetPhysicsSDK(); sdk && IsLiveKitHandle(mesh->triangle))
        sdk->releaseTriangleMesh(mesh->triangle);
    delete mesh;
}

void PhysicsModule::ReleaseNxConvexMesh(PhysicsKitMesh* mesh)
{
    if (!TakeBack(mesh))
        return;
    // Looks at the convex handle alone; ReleaseNxTriangleMesh is the counterpart for the other
    // kind.
    if (PhysicsSDK* sdk = GetPhysicsSDK(); sdk && IsLiveKitHandle(mesh->convex))
        sdk->releaseConvexMesh(mesh->convex);
    delete mesh;
}

bool PhysicsModule::CookMesh(const Mesh& mesh, PhysicsMeshKind kind, const Matrix4x4f& transform, int flags,
                             PhysicsMemoryStream& stream)
{
    PhysicsSDK* sdk = GetPhysicsSDK();
    // Without an SDK the result is false and the stream is left untouched.
    return sdk && CookMeshInto(*sdk, mesh, kind, transform, flags, stream);
}

PhysicsKitMesh* PhysicsModule::CreateNxMeshFromMesh(const Mesh& mesh, PhysicsMeshKind kind,
                                                    const Matrix4x4f& transform, int flags)
{
    // Holds the cooked data only for this call: CookMesh writes it and CreateNxMesh reads it back
    // before the stream goes out of scope.
    MemoryStream stream;
    if (!CookMesh(mesh, kind, transform, flags, stream))
        return nullptr;
    return CreateNxMesh(kind, stream);
}

PhysicsMemoryStream* PhysicsModule::CookMeshToNewStream(const Mesh& mesh, PhysicsMeshKind kind)
{
    // The caller owns the stream and gives it back through DeleteMemoryStream. It is returned
    // whatever CookMesh reports, so a pointer that is not null does not show that cooking
    // succeeded.
    auto* stream = new MemoryStream();
    Matrix4x4f identity;
    identity.SetIdentity();
    CookMesh(mesh, kind, identity, 0, *stream);
    return stream;
}

void PhysicsModule::DeleteMemoryStream(PhysicsMemoryStream* stream)
{
    delete stream;
}

// --- Height fields ---

void PhysicsModule::ReleaseNxHeightField(PhysicsKitHeightField* field)
{
    // Height-field holders are not in a live set as mesh holders are: the caller must hand each
    // back exactly once, and DestroyPhysicsModule does not free them.
    if (!field)
        return;
    if (PhysicsSDK* sdk = GetPhysicsSDK(); sdk && IsLiveKitHandle(field->field))
        sdk->releaseHeightField(field->field);
    delete field;
}

PhysicsKitHeightField* PhysicsModule::CreateNxHeightField(const PhysicsHeightFieldDesc& desc)
{
    PhysicsSDK* sdk = GetPhysicsSDK();
    if (!sdk)
        return nullptr;
    PhysicsHeightField field = sdk->createHeightField(desc);
    // Checked before the holder is allocated, so a failed creation leaves nothing to free.
    if (field.isNull())
        return nullptr;
    auto* made = new PhysicsKitHeightField();
    made->field = field;
    return made;
}

bool PhysicsModule::ReloadNxHeightField(PhysicsKitHeightField* field, const PhysicsHeightFieldDesc& desc)
{
    // The order matters: each test guards the next, and the description is loaded only into a live
    // handle. The field is refilled in place, so the caller's holder pointer stays the same.
    return field && GetPhysicsSDK() && IsLiveKitHandle(field->field) && field->field.loadFromDesc(desc);
}

// --- Skinned cloth ---

void PhysicsModule::UpdateSkinnedCloth(Object* cloth, const void* vertices, const void* normals,
                                       const void* tangents, int stride)
{
    // The exact class id makes the static_cast below valid; null and objects of other classes are
    // ignored.
    if (!cloth || cloth->GetClassId() != SkinnedCloth::kClassId)
        return;
    // The skin buffer is the renderer's own array, written back in place.
    static_cast<SkinnedCloth*>(cloth)->UpdateSkinnedVertices(const_cast<void*>(vertices), const_cast<void*>(normals),
                                                             const_cast<void*>(tangents), stride);
}

// --- Publication and registration ---

void CreatePhysicsModule()
{
    std::unique_ptr<PhysicsModule>& module = ModuleInstance();
    if (!module)
        module = std::make_unique<PhysicsModule>();
    // Runs on every call, so a second call publishes the existing object again and makes no new
    // one.
    SetPhysicsModule(module.get());
    std::unique_ptr<PhysXRaycast>& raycast = RaycastInstance();
    if (!raycast)
        raycast = std::make_unique<PhysXRaycast>();
    SetRaycastModule(raycast.get());
}

void DestroyPhysicsModule()
{
    // Clears the slot only if it still holds this module, leaving another published IPhysics in
    // place. It must precede the reset, or the slot would keep a pointer to a destroyed object.
    if (GetPhysicsModule() == ModuleInstance().get())
        SetPhysicsModule(nullptr);
    ModuleInstance().reset();
    if (GetRaycastModule() == RaycastInstance().get())
        SetRaycastModule(nullptr);
    RaycastInstance().reset();
    // Deletes the holders only and makes no release calls to the SDK. The set compares pointer
    // values, so deleting what they point to does not disturb the loop.
    for (PhysicsKitMesh* mesh : LiveKitMeshes())
        delete mesh;
    // Drops the dangling pointers, so that TakeBack gives false for holders handed back later.
    LiveKitMeshes().clear();
}

std::span<const int> GetPhysicsModuleClassIds()
{
    // The span covers the whole table, including the classes that the engine's list registers, and
    // refers to static storage.
    return {ModuleClassIds(), std::size(kModuleClasses)};
}

void RegisterPhysicsModuleClasses()
{
    for (const ModuleClass& entry : kModuleClasses)
    {
        if (!entry.binding)
            continue;
        const ClassBinding binding = entry.binding();
        // Passes RegisterModuleClass as a callback and does not call it here; the base-first order
        // is settled inside it.
        RegisterClassCallbacks(binding.classId, &RegisterModuleClass, binding.initialize, binding.postInitialize,
                               binding.cleanup);
    }
}

void RegisterPhysicsScriptBindings()
{
    AddPhysicsInternalCalls();
}

ModuleHooks GetPhysicsModuleHooks()
{
    return ModuleHooks{&RegisterPhysicsModuleClasses, &RegisterPhysicsScriptBindings};
}

void RegisterPhysicsModule()
{
    RegisterModuleHooks(GetPhysicsModuleHooks());
}

#include "Runtime/Physics/PhysicsModule.h"

#include <memory>

#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Physics/CharacterJoint.h"
#include "Runtime/Physics/ConfigurableJoint.h"
#include "Runtime/Physics/ConstantForce.h"
#include "Runtime/Physics/FixedJoint.h"
#include "Runtime/Physics/HingeJoint.h"
#include "Runtime/Physics/PhysicMaterial.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/RaycastCollider.h"
#include "Runtime/Scene/Behaviour.h"

namespace
{
std::unique_ptr<PhysicsModule>& ModuleInstance()
{
    static std::unique_ptr<PhysicsModule> module;
    return module;
}

struct ModuleClass
{
    ClassBinding (*binding)();
    int baseClassId;
};

// The module's classes that the engine's list leaves out, in the module's
// registration order.
const ModuleClass kModuleClasses[] = {
    {&GetConstantForceClassBinding, Behaviour::kClassId},
    {&GetPhysicMaterialClassBinding, NamedObject::kClassId},
    {&GetCapsuleColliderClassBinding, Collider::kClassId},
    {&GetRaycastColliderClassBinding, Collider::kClassId},
    // Joints
    {&GetHingeJointClassBinding, Joint::kClassId},
    {&GetFixedJointClassBinding, Joint::kClassId},
    {&GetCharacterJointClassBinding, Joint::kClassId},
    {&GetConfigurableJointClassBinding, Joint::kClassId},
};

const ModuleClass* FindModuleClass(int classId)
{
    for (const ModuleClass& entry : kModuleClasses)
        if (entry.binding().classId == classId)
            return &entry;
    return nullptr;
}

void RegisterModuleClass(int classId)
{
    const ModuleClass* entry = FindModuleClass(classId);
    if (!entry)
        return;
    const ClassBinding binding = entry->binding();
    RegisterClass(binding.classId, entry->baseClassId, binding.name, binding.instanceSize, binding.factory, false);
}

void NoModuleCleanup() {}
}  // namespace

PhysicsMemoryStream* PhysicsModule::CookMeshToNewStream(const Mesh&, PhysicsMeshKind)
{
    return nullptr;
}
PhysicsKitMesh* PhysicsModule::CreateNxMesh(PhysicsMeshKind, PhysicsMemoryStream&)
{
    return nullptr;
}
void PhysicsModule::DeleteMemoryStream(PhysicsMemoryStream*) {}
PhysicsKitMesh* PhysicsModule::CreateNxMeshFromMesh(const Mesh&, PhysicsMeshKind, const Matrix4x4f&)
{
    return nullptr;
}
void PhysicsModule::ReleaseNxTriangleMesh(PhysicsKitMesh*) {}
void PhysicsModule::ReleaseNxConvexMesh(PhysicsKitMesh*) {}

_MonoObject* PhysicsModule::CreateManagedCollision(const Collision& record)
{
    return CreateManagedCollisionObject(record);
}

void CreatePhysicsModule()
{
    std::unique_ptr<PhysicsModule>& module = ModuleInstance();
    if (!module)
        module = std::make_unique<PhysicsModule>();
    SetPhysicsModule(module.get());
}

void DestroyPhysicsModule()
{
    if (GetPhysicsModule() == ModuleInstance().get())
        SetPhysicsModule(nullptr);
    ModuleInstance().reset();
}

void RegisterPhysicsModuleClasses()
{
    for (const ModuleClass& entry : kModuleClasses)
    {
        const ClassBinding binding = entry.binding();
        RegisterClassCallbacks(binding.classId, &RegisterModuleClass, binding.initialize, binding.postInitialize,
                               binding.cleanup);
    }
}

ModuleHooks GetPhysicsModuleHooks()
{
    return ModuleHooks{&RegisterPhysicsModuleClasses, &NoModuleCleanup};
}

void RegisterPhysicsModule()
{
    RegisterModuleHooks(GetPhysicsModuleHooks());
}

// The handlers of Physics, Rigidbody and Collider: gravity, ray casts,
// sphere overlaps, ignored pairs, a body's state and forces, and a
// collider's body and bounds. Each resolves its component (a null or
// destroyed one raises NullReferenceException with an empty message before
// anything happens), calls the component and converts the result.
#include <mono/metadata/object.h>

#include <cstddef>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/RaycastHit.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Physics/ScriptBindings/PhysicsHandlers.h"

/// The managed RaycastHit, field for field: the engine's hit with the
/// collider as its managed wrapper.
struct ScriptingRaycastHit
{
    // The offsets must match the managed struct, because script passes its own record by address.
    // With 8-byte pointers: point 0, normal 12, faceID 24, distance 28, uv 32, collider 40.
    // Reordering or resizing a field here means changing the managed side too.
    Vector3f point;
    Vector3f normal;
    uint32_t faceID;
    float distance;
    Vector2f uv;
    MonoObject* collider;
};
// 12 + 12 + 4 + 4 + 8 bytes of plain values make 40, and the 8-byte reference brings it to 48.
// With 4-byte pointers the sum would be 44 and the build would stop here.
static_assert(sizeof(ScriptingRaycastHit) == 48, "the managed RaycastHit is 48 bytes at pointer width");
static_assert(offsetof(ScriptingRaycastHit, collider) == offsetof(RaycastHit, collider),
              "the engine's hit and the managed one share their layout");

namespace
{
// Directions this short or shorter point nowhere.
constexpr float kShortestDirection = 0.00001f;

// The returned reference is valid whenever this returns, as a failed lookup raises instead.
// Handlers can therefore chain the component call onto it.
Rigidbody& BodyOf(MonoObject* wrapper)
{
    return ScriptingObjectToReference<Rigidbody>(wrapper);
}

Collider& ColliderOf(MonoObject* wrapper)
{
    return ScriptingObjectToReference<Collider>(wrapper);
}

// Null stays null on the way to script, so a missing object reads as a null reference there and
// does not raise.
MonoObject* WrapperOf(Object* object)
{
    return object ? ObjectToScriptingObject(object) : nullptr;
}

/// The out record may sit inside a managed object: references go in
/// through the write barrier.
void StoreCollider(ScriptingRaycastHit& hit, MonoObject* collider)
{
    // A plain assignment would hide the new reference from a generational collector, which could
    // then free or move the wrapper while the record still points at it.
    mono_gc_wbarrier_generic_store(&hit.collider, collider);
}
}  // namespace

// --- Physics ---

void Physics_INTERNAL_get_gravity(Vector3f* value)
{
    // Without a manager, script reads zero gravity instead of getting an exception.
    const PhysicsManager* manager = GetPhysicsManagerPtr();
    *value = manager ? manager->GetGravity() : Vector3f(0, 0, 0);
}

ScriptingBool Physics_INTERNAL_CALL_Internal_Raycast(Vector3f* origin, Vector3f* direction,
                                                     ScriptingRaycastHit* hitInfo, float distance, int32_t layermask)
{
    // Cleared before the first early return, so a miss never leaves the collider of an earlier
    // cast in a reused record. The other fields keep their old values on a miss.
    StoreCollider(*hitInfo, nullptr);
    const float length = Magnitude(*direction);
    PhysicsManager* manager = GetPhysicsManagerPtr();
    // Written as a negated "greater than" so that a NaN length is turned away too; it also keeps
    // the division below from dividing by zero.
    if (!(length > kShortestDirection) || !manager)
        return BoolToScriptingBool(false);
    RaycastHit hit;
    // The ray gets a unit direction while the distance passes unchanged: a direction of (0, 0, 2)
    // has length 2 and becomes (0, 0, 1), so the caller's vector length does not stretch the
    // reach.
    if (!manager->Raycast(Ray{*origin, *direction / length}, distance, hit, layermask))
        return BoolToScriptingBool(false);
    // Copied field by field, because the engine's hit holds a collider pointer where the managed
    // record needs a wrapper.
    hitInfo->point = hit.point;
    hitInfo->normal = hit.normal;
    hitInfo->faceID = hit.faceID;
    hitInfo->distance = hit.distance;
    hitInfo->uv = hit.uv;
    StoreCollider(*hitInfo, WrapperOf(hit.collider));
    return BoolToScriptingBool(true);
}

MonoArray* Physics_INTERNAL_CALL_OverlapSphere(Vector3f* position, float radius, int32_t layerMask)
{
    ScriptingManager* scripting = GetScriptingManager();
    ScriptingClassPtr colliderClass = scripting ? scripting->GetCommonClasses().collider : nullptr;
    PhysicsManager* manager = GetPhysicsManagerPtr();
    // The class is tested before the manager because even an empty array needs its element type.
    // No class gives null; a class without a manager gives an array of length 0.
    if (!colliderClass)
        return nullptr;
    if (!manager)
        return CreateScriptingArray(colliderClass, 0);
    const std::vector<Collider*>& found = manager->OverlapSphere(*position, radius, layerMask);
    // The array is sized to the result exactly, so slot i holds the wrapper of found[i], and a
    // sphere that touches nothing gives an empty array, not null.
    MonoArray* result = CreateScriptingArray(colliderClass, int(found.size()));
    for (size_t i = 0; i < found.size(); ++i)
        SetScriptingArrayObjectElement(result, int(i), WrapperOf(found[i]));
    return result;
}

void Physics_IgnoreCollision(MonoObject* collider1, MonoObject* collider2, ScriptingBool ignore)
{
    // Both colliders are resolved before the manager is looked up, so a bad second argument raises
    // before any pair is changed, and does so even when there is no manager.
    Collider& first = ColliderOf(collider1);
    Collider& second = ColliderOf(collider2);
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->IgnoreCollision(first, second, ScriptingBoolToBool(ignore));
}

// --- Rigidbody ---

void Rigidbody_INTERNAL_get_velocity(MonoObject* self, Vector3f* value)
{
    *value = BodyOf(self).GetVelocity();
}

void Rigidbody_INTERNAL_set_velocity(MonoObject* self, Vector3f* value)
{
    BodyOf(self).SetVelocity(*value);
}

float Rigidbody_get_drag(MonoObject* self)
{
    return BodyOf(self).GetDrag();
}

void Rigidbody_set_drag(MonoObject* self, float value)
{
    BodyOf(self).SetDrag(value);
}

float Rigidbody_get_angularDrag(MonoObject* self)
{
    return BodyOf(self).GetAngularDrag();
}

void Rigidbody_set_angularDrag(MonoObject* self, float value)
{
    BodyOf(self).SetAngularDrag(value);
}

ScriptingBool Rigidbody_get_isKinematic(MonoObject* self)
{
    return BoolToScriptingBool(BodyOf(self).IsKinematic());
}

void Rigidbody_set_isKinematic(MonoObject* self, ScriptingBool value)
{
    BodyOf(self).SetIsKinematic(ScriptingBoolToBool(value));
}

void Rigidbody_set_freezeRotation(MonoObject* self, ScriptingBool value)
{
    BodyOf(self).SetFreezeRotation(ScriptingBoolToBool(value));
}

// The mode crosses as a raw integer and is not range-checked here; the body receives whatever
// script sent.
void Rigidbody_INTERNAL_CALL_AddForce(MonoObject* self, Vector3f* force, int32_t mode)
{
    BodyOf(self).AddForce(*force, mode);
}

void Rigidbody_INTERNAL_CALL_AddTorque(MonoObject* self, Vector3f* torque, int32_t mode)
{
    BodyOf(self).AddTorque(*torque, mode);
}

void Rigidbody_INTERNAL_CALL_AddExplosionForce(MonoObject* self, float explosionForce, Vector3f* explosionPosition,
                                               float explosionRadius, float upwardsModifier, int32_t mode)
{
    BodyOf(self).AddExplosionForce(explosionForce, *explosionPosition, explosionRadius, upwardsModifier, mode);
}

void Rigidbody_INTERNAL_get_centerOfMass(MonoObject* self, Vector3f* value)
{
    *value = BodyOf(self).GetCenterOfMass();
}

void Rigidbody_INTERNAL_set_centerOfMass(MonoObject* self, Vector3f* value)
{
    BodyOf(self).SetCenterOfMass(*value);
}

void Rigidbody_INTERNAL_get_rotation(MonoObject* self, Quaternionf* value)
{
    *value = BodyOf(self).GetRotation();
}

void Rigidbody_INTERNAL_set_rotation(MonoObject* self, Quaternionf* value)
{
    BodyOf(self).SetRotation(*value);
}

void Rigidbody_INTERNAL_CALL_MovePosition(MonoObject* self, Vector3f* position)
{
    BodyOf(self).MovePosition(*position);
}

void Rigidbody_INTERNAL_CALL_MoveRotation(MonoObject* self, Quaternionf* rotation)
{
    BodyOf(self).MoveRotation(*rotation);
}

// --- Collider ---

MonoObject* Collider_get_attachedRigidbody(MonoObject* self)
{
    // A collider for which the component reports no body gives script a null reference.
    return WrapperOf(ColliderOf(self).GetAttachedRigidbody());
}

void Collider_INTERNAL_get_bounds(MonoObject* self, AABB* value)
{
    // The component fills two separate vectors, so they are gathered in locals and the caller's
    // box is written once, after the call has succeeded.
    Vector3f center, extents;
    ColliderOf(self).GetBounds(center, extents);
    *value = AABB(center, extents);
}

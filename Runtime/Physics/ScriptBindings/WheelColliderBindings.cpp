// The handlers of WheelCollider: sizes, suspension, friction curves, mass,
// torques, steering, speed and the ground contact. The wheel's own
// conversions (degrees, revolutions per minute) are the component's; the
// handlers pass values through. A null or destroyed wheel raises
// NullReferenceException before anything happens.
#include <mono/metadata/object.h>

#include <cstddef>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Physics/ScriptBindings/PhysicsHandlers.h"
#include "Runtime/Physics/WheelCollider.h"

/// The managed WheelHit, field for field: the engine's contact with the
/// collider as its managed wrapper.
struct ScriptingWheelHit
{
    Vector3f point;
    Vector3f normal;
    Vector3f forwardDir;
    Vector3f sidewaysDir;
    float force;
    float forwardSlip;
    float sidewaysSlip;
    MonoObject* collider;
};
static_assert(sizeof(ScriptingWheelHit) == 72, "the managed WheelHit is 72 bytes at pointer width");
static_assert(offsetof(ScriptingWheelHit, collider) == offsetof(WheelHit, collider),
              "the engine's contact and the managed one share their layout");
static_assert(sizeof(WheelFrictionCurve) == 20, "five floats");

namespace
{
WheelCollider& WheelOf(MonoObject* wrapper)
{
    return ScriptingObjectToReference<WheelCollider>(wrapper);
}
}  // namespace

float WheelCollider_get_radius(MonoObject* self)
{
    return WheelOf(self).GetRadius();
}

void WheelCollider_set_radius(MonoObject* self, float value)
{
    WheelOf(self).SetRadius(value);
}

void WheelCollider_set_suspensionDistance(MonoObject* self, float value)
{
    WheelOf(self).SetSuspensionDistance(value);
}

void WheelCollider_INTERNAL_get_suspensionSpring(MonoObject* self, JointSpring* value)
{
    *value = WheelOf(self).GetSuspensionSpring();
}

void WheelCollider_INTERNAL_set_suspensionSpring(MonoObject* self, JointSpring* value)
{
    WheelOf(self).SetSuspensionSpring(*value);
}

void WheelCollider_set_mass(MonoObject* self, float value)
{
    WheelOf(self).SetMass(value);
}

void WheelCollider_INTERNAL_get_forwardFriction(MonoObject* self, WheelFrictionCurve* value)
{
    *value = WheelOf(self).GetForwardFriction();
}

void WheelCollider_INTERNAL_set_forwardFriction(MonoObject* self, WheelFrictionCurve* value)
{
    WheelOf(self).SetForwardFriction(*value);
}

void WheelCollider_INTERNAL_get_sidewaysFriction(MonoObject* self, WheelFrictionCurve* value)
{
    *value = WheelOf(self).GetSidewaysFriction();
}

void WheelCollider_INTERNAL_set_sidewaysFriction(MonoObject* self, WheelFrictionCurve* value)
{
    WheelOf(self).SetSidewaysFriction(*value);
}

float WheelCollider_get_motorTorque(MonoObject* self)
{
    return WheelOf(self).GetMotorTorque();
}

void WheelCollider_set_motorTorque(MonoObject* self, float value)
{
    WheelOf(self).SetMotorTorque(value);
}

void WheelCollider_set_brakeTorque(MonoObject* self, float value)
{
    WheelOf(self).SetBrakeTorque(value);
}

float WheelCollider_get_steerAngle(MonoObject* self)
{
    return WheelOf(self).GetSteerAngle();
}

void WheelCollider_set_steerAngle(MonoObject* self, float value)
{
    WheelOf(self).SetSteerAngle(value);
}

ScriptingBool WheelCollider_GetGroundHit(MonoObject* self, ScriptingWheelHit* hit)
{
    WheelHit contact;
    if (!WheelOf(self).GetGroundHit(contact))
        return 0;
    hit->point = contact.point;
    hit->normal = contact.normal;
    hit->forwardDir = contact.forwardDir;
    hit->sidewaysDir = contact.sidewaysDir;
    hit->force = contact.force;
    hit->forwardSlip = contact.forwardSlip;
    hit->sidewaysSlip = contact.sidewaysSlip;
    // The record may sit inside a managed object: the reference goes in
    // through the write barrier.
    mono_gc_wbarrier_generic_store(&hit->collider, contact.collider ? ObjectToScriptingObject(contact.collider) : nullptr);
    return 1;
}

float WheelCollider_get_rpm(MonoObject* self)
{
    return WheelOf(self).GetRpm();
}

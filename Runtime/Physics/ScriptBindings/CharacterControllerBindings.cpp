// The handlers of CharacterController: the move, its results and the
// capsule's stored (unscaled) values. A null or destroyed controller raises
// NullReferenceException before anything happens.
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Physics/CharacterController.h"
#include "Runtime/Physics/ScriptBindings/PhysicsHandlers.h"

namespace
{
// Managed wrappers become engine references here, for each handler below. A failed lookup raises
// instead of returning, so the handlers call straight through the reference without a test of
// their own.
CharacterController& ControllerOf(MonoObject* wrapper)
{
    return ScriptingObjectToReference<CharacterController>(wrapper);
}
}  // namespace

// The motion arrives by pointer and is only read; the displacement goes to the controller unscaled
// and unchecked.
int32_t CharacterController_INTERNAL_CALL_Move(MonoObject* self, Vector3f* motion)
{
    // The cast hands the move's result to script as a plain 32-bit integer.
    return int32_t(ControllerOf(self).Move(*motion));
}

ScriptingBool CharacterController_get_isGrounded(MonoObject* self)
{
    // Spelled out as 1 or 0, the two values a ScriptingBool carries here.
    return ControllerOf(self).IsGrounded() ? 1 : 0;
}

void CharacterController_INTERNAL_get_velocity(MonoObject* self, Vector3f* value)
{
    *value = ControllerOf(self).GetVelocity();
}

float CharacterController_get_radius(MonoObject* self)
{
    return ControllerOf(self).GetRadius();
}

float CharacterController_get_height(MonoObject* self)
{
    return ControllerOf(self).GetHeight();
}

void CharacterController_INTERNAL_get_center(MonoObject* self, Vector3f* value)
{
    *value = ControllerOf(self).GetCenter();
}

float CharacterController_get_slopeLimit(MonoObject* self)
{
    return ControllerOf(self).GetSlopeLimit();
}

float CharacterController_get_stepOffset(MonoObject* self)
{
    return ControllerOf(self).GetStepOffset();
}

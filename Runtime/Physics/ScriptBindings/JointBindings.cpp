// The handlers of Joint and SpringJoint: the connected body, the anchor,
// and a spring joint's spring, damper and maximum distance. A null or
// destroyed joint raises NullReferenceException before anything happens.
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Physics/Joint.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Physics/ScriptBindings/JointHandlers.h"
#include "Runtime/Physics/SpringJoint.h"

// --- Joint ---

MonoObject* Joint_get_connectedBody(MonoObject* self)
{
    Joint& joint = ScriptingObjectToReference<Joint>(self);
    return ObjectToScriptingObject(joint.GetConnectedBody());
}

void Joint_set_connectedBody(MonoObject* self, MonoObject* value)
{
    Joint& joint = ScriptingObjectToReference<Joint>(self);
    // The body is not resolved: its id is stored as it is.
    joint.SetConnectedBody(value ? ScriptingObjectGetInstanceId(value) : 0);
}

void Joint_INTERNAL_set_anchor(MonoObject* self, Vector3f* value)
{
    ScriptingObjectToReference<Joint>(self).SetAnchor(*value);
}

// --- SpringJoint ---

void SpringJoint_set_spring(MonoObject* self, float value)
{
    ScriptingObjectToReference<SpringJoint>(self).SetSpring(value);
}

void SpringJoint_set_damper(MonoObject* self, float value)
{
    ScriptingObjectToReference<SpringJoint>(self).SetDamper(value);
}

void SpringJoint_set_maxDistance(MonoObject* self, float value)
{
    ScriptingObjectToReference<SpringJoint>(self).SetMaxDistance(value);
}

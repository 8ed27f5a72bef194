// VornaEngine.Collider and VornaEngine.Collider2D: the rigid body a collider
// belongs to. The colliders are objects of the physics worlds, which this
// build does not have: no collider class has code yet, so no wrapper can
// resolve to a native collider, and a collider that is not in a physics
// world belongs to no rigid body.
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"

namespace
{
constexpr int kCollider2DClassId = 53;
constexpr int kColliderClassId = 56;
}  // namespace

MonoObject* Collider_get_attachedRigidbody(MonoObject* self)
{
    ScriptingObjectToReferenceOfClass<Object>(self, kColliderClassId);
    return nullptr;
}

MonoObject* Collider2D_get_attachedRigidbody(MonoObject* self)
{
    ScriptingObjectToReferenceOfClass<Object>(self, kCollider2DClassId);
    return nullptr;
}

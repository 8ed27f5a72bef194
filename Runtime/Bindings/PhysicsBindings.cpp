// VornaEngine.Collider2D: the rigid body a 2D collider belongs to. The 2D
// colliders are objects of the 2D physics world, which this build does not
// have: no 2D collider class has code yet, so no wrapper can resolve to a
// native collider, and a collider that is not in a physics world belongs to
// no rigid body.
#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Bindings/BindingHandlers.h"

namespace
{
constexpr int kCollider2DClassId = 53;
}  // namespace

MonoObject* Collider2D_get_attachedRigidbody(MonoObject* self)
{
    ScriptingObjectToReferenceOfClass<Object>(self, kCollider2DClassId);
    return nullptr;
}

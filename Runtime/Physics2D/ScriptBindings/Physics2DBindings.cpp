// The handlers of Physics2D and Collider2D: the 2D colliders along a 3D
// ray, and the rigid body a 2D collider belongs to.
#include <mono/metadata/object.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "Runtime/Bindings/BindingFrame.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/Physics2DQueries.h"
#include "Runtime/Physics2D/Rigidbody2D.h"
#include "Runtime/Physics2D/ScriptBindings/Physics2DHandlers.h"

/// The managed RaycastHit2D, field for field: the collider as its managed
/// wrapper.
struct ScriptingRaycastHit2D
{
    Vector2f point;
    Vector2f normal;
    float fraction;
    MonoObject* collider;
};
static_assert(sizeof(ScriptingRaycastHit2D) == 32, "the managed RaycastHit2D is 32 bytes at pointer width");
static_assert(offsetof(ScriptingRaycastHit2D, collider) == offsetof(RaycastHit2D, collider),
              "the engine's hit and the managed one share their layout up to the collider");

int32_t Physics2D_INTERNAL_CALL_GetRayIntersectionNonAlloc(Ray* ray, MonoArray* results, float distance,
                                                           int32_t layerMask)
{
    if (!results || !ray)
        return 0;
    const size_t capacity = mono_array_length(results);
    if (capacity == 0 ||
        mono_array_element_size(mono_object_get_class(reinterpret_cast<MonoObject*>(results))) !=
            int32_t(sizeof(ScriptingRaycastHit2D)))
        return 0;
    // Native hits first: a native pointer never sits in a managed slot,
    // where a collection would take it for a reference.
    std::vector<RaycastHit2D> hits(capacity);
    const size_t count = GetRayIntersectionNonAlloc2D(*ray, distance, layerMask, hits.data(), capacity);
    for (size_t i = 0; i < count; ++i)
    {
        auto* element = reinterpret_cast<ScriptingRaycastHit2D*>(
            mono_array_addr_with_size(results, int(sizeof(ScriptingRaycastHit2D)), i));
        element->point = hits[i].point;
        element->normal = hits[i].normal;
        element->fraction = hits[i].fraction;
        // Making a wrapper may collect; the ones already stored are held by
        // the array.
        MonoObject* wrapper = hits[i].collider ? ObjectToScriptingObject(hits[i].collider) : nullptr;
        mono_gc_wbarrier_generic_store(&element->collider, wrapper);
    }
    return int32_t(count);
}

MonoObject* Collider2D_get_attachedRigidbody(MonoObject* self)
{
    Collider2D& collider = ScriptingObjectToReference<Collider2D>(self);
    Rigidbody2D* body = collider.GetAttachedRigidbody();
    return body ? ObjectToScriptingObject(body) : nullptr;
}

// The managed Collision2D a script receives with "OnCollisionEnter2D",
// "Exit2D" and "Stay2D": always seen from the receiver, which the record's
// flipped flag names (true: the receiver is the record's collider).
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <cstring>

#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ScriptingArrays.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/CollisionListener2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Rigidbody2D.h"

namespace
{
/// Byte offsets of ContactPoint2D's fields inside an array element.
struct ContactPoint2DLayout
{
    // -1 marks a field that was not found. The four offsets are usable only together, because the
    // copy loop writes all four values into each element.
    int point = -1, normal = -1, collider = -1, otherCollider = -1;
    bool IsValid() const { return point >= 0 && normal >= 0 && collider >= 0 && otherCollider >= 0; }
};

// A missing field gives -1, which IsValid rejects. With a 16-byte MonoObject header, a field that
// Mono reports at offset 24 lies 8 bytes into an array element, since elements carry no header.
int ValueFieldOffset(MonoClass* klass, const char* name)
{
    MonoClassField* field = mono_class_get_field_from_name(klass, name);
    // A value type's field offsets count the boxed object's header.
    return field ? int(mono_field_get_offset(field)) - int(sizeof(MonoObject)) : -1;
}

// Null stays null, so a collision without a rigid body ends up with a null reference and no
// wrapper is asked for.
MonoObject* WrapperOf(Object* object)
{
    return object ? ObjectToScriptingObject(object) : nullptr;
}
}  // namespace

MonoObject* CreateManagedCollision2DObject(const Collision2D& record)
{
    ScriptingManager* manager = GetScriptingManager();
    if (!manager)
        return nullptr;
    const CommonScriptingClasses& classes = manager->GetCommonClasses();
    MonoClass* collisionClass = classes.collision2D;
    MonoClass* contactPointClass = classes.contactPoint2D;
    if (!collisionClass || !contactPointClass)
        return nullptr;

    // The view is already turned towards the receiver: `collider` is what it touched and `self` is
    // its own collider. No side may be swapped again below.
    const Collision2DView view = Collision2DToReceiver(record);
    const Vector2f normal = view.normal;
    const Vector2f relativeVelocity = view.relativeVelocity;
    Rigidbody2D* rigidbody = view.rigidbody;
    Collider2D* collider = view.collider;
    Collider2D* self = view.ownCollider;

    MonoObject* collision = ScriptingNewObject(collisionClass);
    if (!collision)
        return nullptr;
    // Fields are found by name and skipped when the class lacks them, so one missing field does
    // not cost the script the whole object. For a value type, Mono expects a pointer to the data,
    // hence the address.
    if (MonoClassField* field = mono_class_get_field_from_name(collisionClass, "m_RelativeVelocity"))
        mono_field_set_value(collision, field, const_cast<Vector2f*>(&relativeVelocity));
    if (MonoClassField* field = mono_class_get_field_from_name(collisionClass, "m_Rigidbody"))
        SetScriptingObjectReferenceField(collision, field, WrapperOf(rigidbody));
    if (MonoClassField* field = mono_class_get_field_from_name(collisionClass, "m_Collider"))
        SetScriptingObjectReferenceField(collision, field, WrapperOf(collider));

    ContactPoint2DLayout layout;
    layout.point = ValueFieldOffset(contactPointClass, "m_Point");
    layout.normal = ValueFieldOffset(contactPointClass, "m_Normal");
    layout.collider = ValueFieldOffset(contactPointClass, "m_Collider");
    layout.otherCollider = ValueFieldOffset(contactPointClass, "m_OtherCollider");
    // If one offset is missing, the script gets an empty array, not elements that are only partly
    // filled.
    const int count = layout.IsValid() ? view.contactCount : 0;
    MonoArray* contacts = CreateScriptingArray(contactPointClass, count);
    if (contacts)
    {
        // ContactPoint2D is a struct stored inline, so the stride is its full size: with 32 bytes,
        // element 2 starts at byte 64.
        const int elementSize = mono_class_array_element_size(contactPointClass);
        for (int i = 0; i < count; ++i)
        {
            char* element = static_cast<char*>(GetScriptingArrayElementAddress(contacts, i, elementSize));
            // The point differs per contact while the normal is shared by them all. Neither holds
            // references, so a plain copy is enough.
            std::memcpy(element + layout.point, &view.points[i], sizeof(Vector2f));
            std::memcpy(element + layout.normal, &normal, sizeof(Vector2f));
            // References inside a managed array go through the write barrier.
            mono_gc_wbarrier_generic_store(element + layout.collider, WrapperOf(collider));
            mono_gc_wbarrier_generic_store(element + layout.otherCollider, WrapperOf(self));
        }
    }
    if (MonoClassField* field = mono_class_get_field_from_name(collisionClass, "m_Contacts"))
        SetScriptingObjectReferenceField(collision, field, reinterpret_cast<MonoObject*>(contacts));
    return collision;
}

_MonoObject* Physics2DManager::CreateManagedCollision2D(const Collision2D& record)
{
    return CreateManagedCollision2DObject(record);
}

// The managed Collision a script receives with "OnCollisionEnter", "Exit"
// and "Stay": always from the receiving party's point of view.
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include <cstring>

#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/ScriptingArrays.h"
#include "Runtime/Mono/ScriptingManager.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Physics/PhysicsReports.h"
#include "Runtime/Physics/Rigidbody.h"

namespace
{
/// Byte offsets of the contact record's fields inside an array element.
struct ContactPointLayout
{
    // -1 marks a field the managed class lacks. All four are required together because
    // MakeContacts writes through each offset without checking it again.
    int point = -1, normal = -1, thisCollider = -1, otherCollider = -1;
    bool IsValid() const { return point >= 0 && normal >= 0 && thisCollider >= 0 && otherCollider >= 0; }
};

// Gives the offset inside an unboxed value, as array elements have no header: with a 16-byte
// header, a field reported at 28 lies at 12. A missing field gives -1.
int ValueFieldOffset(MonoClass* klass, const char* name)
{
    MonoClassField* field = mono_class_get_field_from_name(klass, name);
    // A value type's field offsets count the boxed object's header.
    return field ? int(mono_field_get_offset(field)) - int(sizeof(MonoObject)) : -1;
}

// Looked up by name, so the managed record may reorder its fields, but renaming one makes the
// layout invalid and leaves every contact list empty.
ContactPointLayout LayoutOf(MonoClass* contactPoint)
{
    ContactPointLayout layout;
    layout.point = ValueFieldOffset(contactPoint, "m_Point");
    layout.normal = ValueFieldOffset(contactPoint, "m_Normal");
    layout.thisCollider = ValueFieldOffset(contactPoint, "m_ThisCollider");
    layout.otherCollider = ValueFieldOffset(contactPoint, "m_OtherCollider");
    return layout;
}

// A null entry in the record's bodies or colliders reaches the script as a null reference.
MonoObject* WrapperOf(Object* object)
{
    return object ? ObjectToScriptingObject(object) : nullptr;
}

MonoArray* MakeContacts(MonoClass* contactPoint, const Collision& record)
{
    const ContactPointLayout layout = LayoutOf(contactPoint);
    const int count = int(record.contacts.size());
    // With an invalid layout the script gets an array of length 0 instead of elements with unset
    // fields.
    MonoArray* array = CreateScriptingArray(contactPoint, layout.IsValid() ? count : 0);
    if (!array || !layout.IsValid())
        return array;
    const int elementSize = mono_class_array_element_size(contactPoint);
    // For side 1, colliders[1] becomes this collider and colliders[0] the other; for side 0 it is
    // the reverse.
    const int self = record.side ? 1 : 0;
    for (int i = 0; i < count; ++i)
    {
        const ContactEntry& entry = record.contacts[size_t(i)];
        char* element = static_cast<char*>(GetScriptingArrayElementAddress(array, i, elementSize));
        // The recorded normal is in side 0's view. Side 1 gets it turned round: (0, 1, 0) arrives
        // as (0, -1, 0).
        const Vector3f normal = record.side ? -entry.normal : entry.normal;
        // Raw copies work here because the vectors hold no references; they rely on the managed
        // vector having the memory layout of Vector3f.
        std::memcpy(element + layout.point, &entry.point, sizeof(Vector3f));
        std::memcpy(element + layout.normal, &normal, sizeof(Vector3f));
        // References inside a managed array go through the write barrier.
        mono_gc_wbarrier_generic_store(element + layout.thisCollider, WrapperOf(entry.colliders[self]));
        mono_gc_wbarrier_generic_store(element + layout.otherCollider, WrapperOf(entry.colliders[1 - self]));
    }
    return array;
}
}  // namespace

// Returns null when the scripting manager, one of the two classes or the new object is missing. A
// missing field is merely skipped, so the object may come back partly filled.
MonoObject* CreateManagedCollisionObject(const Collision& record)
{
    ScriptingManager* manager = GetScriptingManager();
    if (!manager)
        return nullptr;
    const CommonScriptingClasses& classes = manager->GetCommonClasses();
    MonoClass* collisionClass = classes.collision;
    MonoClass* contactPointClass = classes.contactPoint;
    if (!collisionClass || !contactPointClass)
        return nullptr;

    // The receiver is record.side, so the body and collider handed out below belong to the
    // opposite index.
    const int other = record.side ? 0 : 1;
    // Party 1 receiving: velocity 0 minus velocity 1, as recorded; party 0:
    // its negation. Either way the other's velocity minus the receiver's.
    const Vector3f relativeVelocity = record.side ? record.relativeVelocity : -record.relativeVelocity;

    MonoObject* collision = ScriptingNewObject(collisionClass);
    if (!collision)
        return nullptr;
    // For a value type Mono takes the address of the value and copies from it, so pointing at a
    // local is enough; the reference fields below go through the reference setter instead.
    if (MonoClassField* field = mono_class_get_field_from_name(collisionClass, "m_RelativeVelocity"))
        mono_field_set_value(collision, field, const_cast<Vector3f*>(&relativeVelocity));
    if (MonoClassField* field = mono_class_get_field_from_name(collisionClass, "m_Rigidbody"))
        SetScriptingObjectReferenceField(collision, field, WrapperOf(record.bodies[other]));
    if (MonoClassField* field = mono_class_get_field_from_name(collisionClass, "m_Collider"))
        SetScriptingObjectReferenceField(collision, field, WrapperOf(record.colliders[other]));
    // The contacts are built only if the class has a field to hold them.
    if (MonoClassField* field = mono_class_get_field_from_name(collisionClass, "m_Contacts"))
        SetScriptingObjectReferenceField(collision, field,
                                         reinterpret_cast<MonoObject*>(MakeContacts(contactPointClass, record)));
    return collision;
}

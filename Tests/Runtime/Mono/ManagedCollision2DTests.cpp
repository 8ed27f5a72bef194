// The managed Collision2D the 2D collision messages hand to scripts, built
// from a native record over the test runtime's engine assembly: seen from
// the receiver the flipped flag names.
#include <gtest/gtest.h>

#include <cstring>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Physics2D/CollisionListener2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"

namespace
{
// Copies the field's raw bytes into T, so T must have the field's exact size: a struct such as
// Vector2f for a value field, a pointer for a reference. A missing field fails the check but still
// returns a zeroed value, so the test goes on.
template <class T>
T FieldOf(MonoObject* object, const char* name)
{
    T value{};
    MonoClassField* field = mono_class_get_field_from_name(mono_object_get_class(object), name);
    EXPECT_NE(field, nullptr) << name;
    if (field)
        mono_field_get_value(object, field, &value);
    return value;
}

// Struct elements lie unboxed in the array, while Mono counts a field's offset from the start of a
// boxed object. The object header is therefore subtracted before the offset is added to the
// element's address.
Vector2f ElementVector(MonoArray* array, int index, const char* field)
{
    MonoClass* contactPoint = mono_test::EngineClass("ContactPoint2D");
    MonoClassField* f = mono_class_get_field_from_name(contactPoint, field);
    const int offset = int(mono_field_get_offset(f)) - int(sizeof(MonoObject));
    const int size = mono_class_array_element_size(contactPoint);
    Vector2f value;
    std::memcpy(&value, mono_array_addr_with_size(array, size, uintptr_t(index)) + offset, sizeof value);
    return value;
}
}  // namespace

TEST(ManagedCollision2D, TheReceiverSeesTheNormalAndVelocityFromItsSide)
{
    ASSERT_NE(mono_test::EngineClass("Collision2D"), nullptr);
    ASSERT_NE(mono_test::Manager().GetCommonClasses().collision2D, nullptr);
    Collision2D record;
    record.contactCount = 2;
    record.normal = Vector2f(0, 1);
    record.points[0] = Vector2f(1, 2);
    record.points[1] = Vector2f(3, 4);
    record.relativeVelocity = Vector2f(5, -6);
    struct Row
    {
        bool flipped;
        float sign;
    };
    for (const Row& row : {Row{true, -1.0f}, Row{false, 1.0f}})
    {
        // Only the flag changes between rows: flipped turns velocity (5, -6) into (-5, 6) and
        // normal (0, 1) into (0, -1), while contact points stay as recorded.
        record.flipped = row.flipped;
        MonoObject* collision = CreateManagedCollision2DObject(record);
        ASSERT_NE(collision, nullptr);
        const Vector2f velocity = FieldOf<Vector2f>(collision, "m_RelativeVelocity");
        EXPECT_EQ(velocity, Vector2f(5 * row.sign, -6 * row.sign)) << row.flipped;
        EXPECT_EQ(FieldOf<MonoObject*>(collision, "m_Rigidbody"), nullptr);
        auto* contacts = FieldOf<MonoArray*>(collision, "m_Contacts");
        ASSERT_NE(contacts, nullptr);
        ASSERT_EQ(mono_array_length(contacts), 2u);
        EXPECT_EQ(ElementVector(contacts, 1, "m_Point"), Vector2f(3, 4));
        EXPECT_EQ(ElementVector(contacts, 0, "m_Normal"), Vector2f(0, row.sign));
    }
    // A record without manifold points gives an empty array.
    record.contactCount = 0;
    // The points array still holds the earlier values, so the length 0 can only come from
    // contactCount.
    MonoObject* none = CreateManagedCollision2DObject(record);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(mono_array_length(FieldOf<MonoArray*>(none, "m_Contacts")), 0u);
}

// Queued script-message arguments as the managed values scripts receive.
#include <gtest/gtest.h>

#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Mono/ScriptMessageArguments.h"
#include "Runtime/Mono/ScriptingArrays.h"
#include "Runtime/Platform/ScriptMessageQueue.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"

namespace
{
// The kind decides which member the conversion reads, so it has to be set together with the text.
MessageArgument Text(const char* text)
{
    MessageArgument argument;
    argument.kind = kMessageArgumentString;
    argument.text = MessageString(text);
    return argument;
}

/// An array argument holding `levels - 1` further arrays, the innermost
/// holding the text "deep".
MessageArgument Nested(int levels)
{
    // The recursion ends in the text, which takes up a level of its own: Nested(2) is an array
    // holding an array holding "deep", three levels in all.
    if (levels == 0)
        return Text("deep");
    MessageArgument argument;
    argument.kind = kMessageArgumentArray;
    argument.items = MessageArgumentArray(1);
    argument.items[0] = Nested(levels - 1);
    return argument;
}

// Gives the short class name without its namespace, hence "Int32" and not "System.Int32" in the
// checks.
const char* ClassName(MonoObject* object)
{
    return mono_class_get_name(mono_object_get_class(object));
}
}  // namespace

TEST(ScriptMessageArgumentTest, EachKindBecomesItsManagedValue)
{
    // Called for its effect, with the result ignored: the script runtime has to be up before
    // managed values can be created.
    mono_test::Manager();
    MessageArgument number;
    number.kind = kMessageArgumentInt;
    number.intValue = -42;
    MonoObject* boxed = MessageArgumentToManaged(number);
    // Must be fatal, because the lines below read the class and the boxed value through this
    // pointer.
    ASSERT_NE(boxed, nullptr);
    EXPECT_STREQ(ClassName(boxed), "Int32");
    EXPECT_EQ(*static_cast<int32_t*>(mono_object_unbox(boxed)), -42);

    MessageArgument real;
    real.kind = kMessageArgumentFloat;
    real.floatValue = 2.5f;
    boxed = MessageArgumentToManaged(real);
    ASSERT_NE(boxed, nullptr);
    EXPECT_STREQ(ClassName(boxed), "Single");
    EXPECT_EQ(*static_cast<float*>(mono_object_unbox(boxed)), 2.5f);

    MonoObject* text = MessageArgumentToManaged(Text("ahoy"));
    EXPECT_EQ(mono_test::ToUTF8(text), "ahoy");
    // An empty text is an empty string, not null.
    MonoObject* empty = MessageArgumentToManaged(Text(""));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(mono_test::ToUTF8(empty), "");

    // Kinds without a conversion give null, including one that is negative. The integer is set on
    // purpose, to show that a value left in the argument is not picked up when the kind does not
    // call for it.
    for (int kind : {0, 1, 6, -1})
    {
        MessageArgument none;
        none.kind = kind;
        none.intValue = 3;
        EXPECT_EQ(MessageArgumentToManaged(none), nullptr) << kind;
    }

    MessageArgument list;
    list.kind = kMessageArgumentArray;
    // Three items are made but only two are filled, so the last one tests an element left as it
    // was constructed. It becomes a null entry and the array keeps its length of 3.
    list.items = MessageArgumentArray(3);
    list.items[0] = number;
    list.items[1] = Text("x");
    MonoObject* array = MessageArgumentToManaged(list);
    ASSERT_NE(array, nullptr);
    EXPECT_STREQ(ClassName(array), "Object[]");
    MonoArray* items = reinterpret_cast<MonoArray*>(array);
    ASSERT_EQ(GetScriptingArrayLength(items), 3);
    EXPECT_STREQ(ClassName(GetScriptingArrayObjectElement(items, 0)), "Int32");
    EXPECT_EQ(mono_test::ToUTF8(GetScriptingArrayObjectElement(items, 1)), "x");
    EXPECT_EQ(GetScriptingArrayObjectElement(items, 2), nullptr) << "a fresh element carries no value";
}

// Pins the depth limit from both sides, counting the outermost value as level 1. The cut replaces
// only what lies too deep with null; the arrays above it are still delivered.
TEST(ScriptMessageArgumentTest, TenLevelsOfArraysAreConvertedAndTheEleventhIsNull)
{
    mono_test::Manager();
    // Ten arrays deep: the text sits at the eleventh level and is dropped.
    MonoObject* value = MessageArgumentToManaged(Nested(10));
    for (int level = 1; level <= 10; ++level)
    {
        ASSERT_NE(value, nullptr) << "level " << level;
        ASSERT_STREQ(ClassName(value), "Object[]") << "level " << level;
        // Moves one level inwards through the only element. After the tenth step value is the slot
        // where the text would have been.
        value = GetScriptingArrayObjectElement(reinterpret_cast<MonoArray*>(value), 0);
    }
    EXPECT_EQ(value, nullptr);

    // Nine arrays deep: the text is the tenth level and arrives.
    value = MessageArgumentToManaged(Nested(9));
    // Nine steps lead past the arrays to the tenth level, the last one that is converted.
    for (int level = 1; level <= 9; ++level)
        value = GetScriptingArrayObjectElement(reinterpret_cast<MonoArray*>(value), 0);
    EXPECT_EQ(mono_test::ToUTF8(value), "deep");

    // The counter is back at zero after each conversion.
    EXPECT_EQ(mono_test::ToUTF8(MessageArgumentToManaged(Text("again"))), "again");
}

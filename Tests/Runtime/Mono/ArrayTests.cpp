// Managed arrays addressed in place, element accessors by kind, and native
// stores of references that must survive the collector.
#include <gtest/gtest.h>

#include <string>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/mono-gc.h>
#include <mono/metadata/object.h>

#include "Runtime/Mono/ScriptingArrays.h"
#include "Runtime/Mono/ScriptingStrings.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"

namespace
{
std::string ItemText(int i)
{
    return "item-" + std::to_string(i) + "-of-the-array";
}

void Churn()
{
    int count = 200000;
    void* arguments[] = {&count};
    mono_test::CallBridge("Heap", "Churn", arguments);
}

/// Stores a fresh (young) string per element; the array is the only
/// reference to each. Out of line, so that no register of the caller keeps
/// one of them.
[[gnu::noinline]] void FillWithFreshStrings(MonoArray* array, int count)
{
    for (int i = 0; i < count; ++i)
        SetScriptingArrayObjectElement(array, i, reinterpret_cast<MonoObject*>(CreateScriptingString(ItemText(i))));
}

[[gnu::noinline]] ScriptingGCHandle NewMovableHolder(MonoClass* klass)
{
    return mono_gchandle_new(ScriptingNewObject(klass), false);
}

[[gnu::noinline]] void StoreFreshString(MonoObject* holder, MonoClassField* field, const char* text)
{
    SetScriptingObjectReferenceField(holder, field, reinterpret_cast<MonoObject*>(CreateScriptingString(text)));
}
}  // namespace

TEST(ScriptingArrays, ANullArrayHasLengthZero)
{
    EXPECT_EQ(GetScriptingArrayLength(nullptr), 0);
    MonoArray* array = CreateScriptingArray(mono_get_int32_class(), 5);
    EXPECT_EQ(GetScriptingArrayLength(array), 5);
    EXPECT_EQ(GetScriptingArrayLengthUnchecked(array), 5);
    EXPECT_EQ(CreateScriptingArray(nullptr, 3), nullptr);
    EXPECT_EQ(CreateScriptingArray(mono_get_int32_class(), -1), nullptr);
    EXPECT_EQ(GetScriptingArrayLength(CreateScriptingArray(mono_get_single_class(), 0)), 0);
}

TEST(ScriptingArrays, EachKindReadsAndWritesItsOwnWidth)
{
    // Neighbours are read back too: a store of the wrong width would spill
    // into the next element or leave half of it.
    MonoArray* ints = CreateScriptingArray(mono_get_int32_class(), 4);
    MonoArray* floats = CreateScriptingArray(mono_get_single_class(), 4);
    MonoArray* objects = CreateScriptingArray(mono_get_object_class(), 4);
    MonoObject* items[4];
    for (int i = 0; i < 4; ++i)
    {
        SetScriptingArrayInt32Element(ints, i, -1000 * (i + 1));
        SetScriptingArrayFloatElement(floats, i, 0.5f + float(i));
        items[i] = reinterpret_cast<MonoObject*>(CreateScriptingString(ItemText(i)));
        SetScriptingArrayObjectElement(objects, i, items[i]);
    }
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(GetScriptingArrayInt32Element(ints, i), -1000 * (i + 1));
        EXPECT_EQ(mono_array_get(ints, int32_t, i), -1000 * (i + 1));
        EXPECT_EQ(GetScriptingArrayFloatElement(floats, i), 0.5f + float(i));
        EXPECT_EQ(mono_array_get(floats, float, i), 0.5f + float(i));
        EXPECT_EQ(GetScriptingArrayObjectElement(objects, i), items[i]);
        EXPECT_EQ(mono_array_get(objects, MonoObject*, i), items[i]);
    }
    // Element addresses step by the given size from the first element.
    char* first = static_cast<char*>(GetScriptingArrayElementAddress(objects, 0, sizeof(void*)));
    EXPECT_EQ(GetScriptingArrayElementAddress(objects, 3, sizeof(void*)), first + 3 * sizeof(void*));
    EXPECT_EQ(*reinterpret_cast<MonoObject**>(first + sizeof(void*)), items[1]);
    EXPECT_EQ(GetScriptingArrayElementAddress(ints, 2, 4), mono_array_addr_with_size(ints, 4, 2));

    SetScriptingArrayObjectElement(objects, 2, nullptr);
    EXPECT_EQ(GetScriptingArrayObjectElement(objects, 2), nullptr);
    EXPECT_EQ(GetScriptingArrayObjectElement(objects, 3), items[3]);
}

TEST(ManagedReferenceStress, ReferencesStoredNativelySurviveForcedCollections)
{
    // An array this large lives in the old generation from the start, so a
    // nursery collection only finds the young strings through the stores'
    // write barrier.
    constexpr int kItems = 4096;
    MonoArray* array = CreateScriptingArray(mono_get_object_class(), kItems);
    const ScriptingGCHandle arrayHandle = ScriptingGCHandleNew(reinterpret_cast<MonoObject*>(array));

    // An ordinary holder, moved to the old generation by a collection: its
    // handle is not pinned, since a pinned object stays in the nursery.
    MonoClass* holderClass = mono_test::BridgeClass("ReferenceHolder");
    MonoClassField* itemField = mono_class_get_field_from_name(holderClass, "item");
    const ScriptingGCHandle holderHandle = NewMovableHolder(holderClass);
    mono_gc_collect(0);

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        FillWithFreshStrings(array, kItems);
        StoreFreshString(mono_gchandle_get_target(holderHandle), itemField, "held by a field");
        for (int collection = 0; collection < 4; ++collection)
        {
            Churn();
            mono_gc_collect(0);
        }
        mono_gc_collect(mono_gc_max_generation());
        Churn();
        int wrong = 0;
        for (int i = 0; i < kItems; ++i)
        {
            MonoObject* item = GetScriptingArrayObjectElement(array, i);
            if (!item || mono_object_get_class(item) != mono_get_string_class() ||
                ScriptingStringToUTF8(reinterpret_cast<MonoString*>(item)) != ItemText(i))
                ++wrong;
        }
        EXPECT_EQ(wrong, 0);
        MonoObject* item = nullptr;
        mono_field_get_value(mono_gchandle_get_target(holderHandle), itemField, &item);
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(ScriptingStringToUTF8(reinterpret_cast<MonoString*>(item)), "held by a field");
    }
    mono_gchandle_free(holderHandle);
    ScriptingGCHandleFree(arrayHandle);
}

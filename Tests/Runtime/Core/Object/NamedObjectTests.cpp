/*
 * Checks how a named object stores its name: as an interned string that counts its references and
 * records a memory label. The tests register a concrete subclass, set names and then inspect the
 * interned string behind them, both for text that gets a heap copy and for text found in the
 * static string table. That table must be filled before the first test runs, which the suite
 * set-up sees to.
 */
#include <gtest/gtest.h>

#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Core/Startup/StartupRegistry.h"
#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"

namespace
{
class NamedObjectTest : public ObjectModelTest
{
protected:
    // The size test keeps the start-up callbacks from running again when the table is already
    // filled in this process.
    static void SetUpTestSuite()
    {
        // The engine's start-up makes the static string table.
        if (GetStaticStringTableSize() == 0)
            RunStartupCallbacks();
    }
};

class TestAsset : public NamedObject
{
public:
    explicit TestAsset(int label) : NamedObject(label) {}
};
}  // namespace

TEST_F(NamedObjectTest, IsAnAbstractClassWithBaseEditorExtension)
{
    const ClassInfo* info = ClassIdToRtti(130);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->name, "NamedObject");
    EXPECT_TRUE(info->isAbstract);
    EXPECT_EQ(GetBaseClassId(130), EditorExtension::kClassId);
    EXPECT_EQ(CreateObjectFromCode(130, 0, kMemBaseObject, kCreateObjectDefault), nullptr);
}

TEST_F(NamedObjectTest, NameIsAnInternedStringUnderTheObjectsLabel)
{
    TestAsset* asset = NewObject<TestAsset>(kMemTexture);
    AllocateInstanceIdAndInsert(*asset);
    Object* object = asset;
    EXPECT_STREQ(object->GetName(), "");
    EXPECT_EQ(object->GetClassId(), NamedObject::kClassId);

    object->SetName("Stone");
    EXPECT_STREQ(object->GetName(), "Stone");
    EXPECT_TRUE(asset->GetInternedName().IsHeapCopy());
    EXPECT_EQ(asset->GetInternedName().GetLabel(), int(kMemTexture));

    // The same text again makes no new copy.
    const char* text = object->GetName();
    object->SetName("Stone");
    // Comparing two char pointers here compares addresses, not text, so this shows that the
    // storage itself was kept.
    EXPECT_EQ(object->GetName(), text);
    EXPECT_EQ(asset->GetInternedName().GetRefCount(), 1u);

    object->SetName("Stones");
    EXPECT_STREQ(object->GetName(), "Stones");
    object->SetName(nullptr);
    EXPECT_STREQ(object->GetName(), "");
}

TEST_F(NamedObjectTest, ANameOfTheStaticTableSharesItsEntry)
{
    ASSERT_GT(GetStaticStringTableSize(), 1);
    TestAsset* asset = NewObject<TestAsset>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*asset);
    asset->SetName("TextMesh");
    EXPECT_FALSE(asset->GetInternedName().IsHeapCopy());
    // Relies on "TextMesh" being entry 1 of the static table.
    EXPECT_EQ(asset->GetName(), GetStaticStringTableEntry(1));

    // Copies of a name share the text.
    InternedString copy = asset->GetInternedName();
    EXPECT_EQ(copy.c_str(), asset->GetName());
    asset->SetName("Renamed");
    EXPECT_STREQ(copy.c_str(), "TextMesh");
}

TEST_F(NamedObjectTest, NameIsReleasedWithTheObject)
{
    TestAsset* asset = NewObject<TestAsset>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*asset);
    asset->SetName("Shared");
    // The copy takes a second reference, so the text outlives the object; destruction must drop
    // exactly one, from 2 to 1.
    InternedString holder = asset->GetInternedName();
    EXPECT_EQ(holder.GetRefCount(), 2u);
    DestroySingleObject(asset);
    EXPECT_EQ(holder.GetRefCount(), 1u);
    EXPECT_STREQ(holder.c_str(), "Shared");
}

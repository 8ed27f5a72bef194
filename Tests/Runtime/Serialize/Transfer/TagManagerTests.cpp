/*
 * Checks the tag and layer names and the settings object that stores them. Lookups and
 * registrations are free functions over shared tables, which answer for built-in names even before
 * a manager exists; the manager writes user tags, layer names and sorting layers and fills the
 * tables again when read. Round-trip tests therefore follow one order: register, write, reset the
 * tables, then read. Without the reset, names left over from registration would hide a read that
 * did nothing. Reading also has rules of its own for built-in layers, repeated names and a missing
 * default sorting layer.
 */
#include <gtest/gtest.h>

#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Serialize/SerializeMessages.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
class TagManagerTest : public SerializeObjectTest
{
protected:
    // Creates the manager by class id, the way the object system does, rather than by naming its
    // constructor. The downcast relies on that id belonging to TagManager.
    TagManager* NewTagManager()
    {
        Object* object = CreateObjectFromCode(TagManager::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        return static_cast<TagManager*>(object);
    }
};

std::vector<uint8_t> StringBytes(const std::string& text)
{
    // The length goes into one byte, so this helper is meant for texts of up to 255 characters.
    std::vector<uint8_t> bytes = {uint8_t(text.size()), 0, 0, 0};
    bytes.insert(bytes.end(), text.begin(), text.end());
    // The four length bytes do not disturb the alignment, so padding the whole to a multiple of
    // four pads the text. "Enemy" gives 4 + 5 + 3 = 12 bytes and an empty text gives 4.
    while (bytes.size() % 4)
        bytes.push_back(0);
    return bytes;
}

// Names are case-sensitive: "Player" is 6 while "player" is unknown and gives -1. Unused numbers
// such as tag 4 and layer 3 answer with an empty name and log nothing.
TEST_F(TagManagerTest, BuiltinsAnswerBeforeAnyTagManagerExists)
{
    LogCapture log;
    EXPECT_EQ(FindTagByName("Player"), 6);
    EXPECT_EQ(FindTagByName("GameController"), 7);
    EXPECT_EQ(FindTagByName("player"), -1);
    EXPECT_EQ(GetTagName(5), "MainCamera");
    EXPECT_EQ(GetTagName(4), "");
    EXPECT_EQ(FindLayerByName("Ignore Raycast"), 2);
    EXPECT_EQ(GetLayerName(4), "Water");
    EXPECT_EQ(GetLayerName(3), "");
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(TagManagerTest, LayerIndexOutOfBounds)
{
    // Valid indices run from 0 to 31, so 32 is the first one past the end, and -1 covers the lower
    // side.
    for (int index : {32, 100, -1})
    {
        SCOPED_TRACE(index);
        LogCapture log;
        EXPECT_EQ(GetLayerName(index), "");
        const auto entries = log.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, "Layer index out of bounds");
        EXPECT_EQ(entries[0].type, LogType_Error);
    }
}

TEST_F(TagManagerTest, DuplicatesAreLoggedAndTheFirstRegistrationStays)
{
    // Needed although the registrations are free functions: the messages must carry this object's
    // id as their context.
    TagManager* manager = NewTagManager();
    struct Case
    {
        const char* name;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*act)();
        std::string message;
    };
    // Each registration fills two directions, name to number and number to name, and each keeps
    // its first entry. Registering 20000 as "Player" leaves the name at 6 but still gives 20000 a
    // name, and registering 6 as "Hero" leaves 6 called "Player".
    const Case cases[] = {
        {"tag name", [] { RegisterTagName(20000, "Player"); }, "Default GameObject Tag: Player already registered"},
        {"tag value", [] { RegisterTagName(6, "Hero"); }, "Default GameObject Tag for name: Hero already registered"},
        {"layer name", [] { RegisterLayerName(9, "Water"); }, "Default GameObject BitMask: Water already registered"},
        {"layer index", [] { RegisterLayerName(0, "Ground"); },
         "Default GameObject BitMask for name: Ground already registered"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogContextCapture log;
        c.act();
        const auto entries = log.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, c.message);
        EXPECT_EQ(entries[0].context, manager->GetInstanceId());
    }
    EXPECT_EQ(FindTagByName("Player"), 6);
    EXPECT_EQ(GetTagName(6), "Player");
    EXPECT_EQ(GetTagName(20000), "Player");  // the value was new
    EXPECT_EQ(FindLayerByName("Water"), 4);
    EXPECT_EQ(GetLayerName(9), "Water");
    EXPECT_EQ(GetLayerName(0), "Default");
    EXPECT_EQ(FindLayerByName("Ground"), 0);  // the name was new

    // Empty names are never reported as duplicates.
    LogCapture quiet;
    // The numbers 20001 and 20002 are both unused, so the repeated empty name is the one thing
    // that could be reported here.
    RegisterTagName(20001, "");
    RegisterTagName(20002, "");
    EXPECT_TRUE(quiet.Entries().empty());
}

// The settings' bytes: the user tags (then one empty string unless the last
// is empty), the 32 layer names, the sorting layers.
TEST_F(TagManagerTest, SettingsWriteTheDocumentedLayout)
{
    TagManager* manager = NewTagManager();
    RegisterTagName(20000, "Enemy");
    RegisterLayerName(8, "Ground");
    // The fourth value of each entry, 7 and 1, does not appear in the expected bytes: it is not
    // part of the stored settings.
    manager->GetSortingLayers() = {{"Default", 0, 0, 7}, {"Front", 5, 99, 1}};

    // Two strings for one registered tag: "Enemy" is not empty, so an empty string follows it.
    std::vector<uint8_t> expected = {2, 0, 0, 0};
    for (const char* tag : {"Enemy", ""})
        for (uint8_t b : StringBytes(tag))
            expected.push_back(b);
    // Entries without an initializer are null pointers; the loop below turns them into empty
    // names, so all layers are written whether used or not.
    const char* layers[kLayerCount] = {"Default", "TransparentFX", "Ignore Raycast", "", "Water", "", "", "", "Ground"};
    for (const char* layer : layers)
        for (uint8_t b : StringBytes(layer ? layer : ""))
            expected.push_back(b);
    expected.insert(expected.end(), {2, 0, 0, 0});
    for (uint8_t b : StringBytes("Default"))
        expected.push_back(b);
    expected.insert(expected.end(), {0, 0, 0, 0, 0, 0, 0, 0});
    for (uint8_t b : StringBytes("Front"))
        expected.push_back(b);
    expected.insert(expected.end(), {5, 0, 0, 0, 99, 0, 0, 0});
    EXPECT_EQ(WriteObject(*manager), expected);
}

TEST_F(TagManagerTest, SettingsRoundTripGivesUserTagsFrom20000)
{
    TagManager* manager = NewTagManager();
    RegisterTagName(20000, "Enemy");
    // The list already ends in an empty tag, so writing adds no further one, and the same two tags
    // come out when it is written again.
    RegisterTagName(20001, "");
    RegisterLayerName(8, "Ground");
    RegisterLayerName(31, "Last");
    manager->GetSortingLayers() = {{"Back", 5, 1, 0}, {"Default", 0, 0, 0}};
    const std::vector<uint8_t> bytes = WriteObject(*manager);

    // Clears the user tags and cuts the sorting layers down to one, so what is found after the
    // read must have come from the bytes.
    ResetTagsAndLayers();
    EXPECT_EQ(FindTagByName("Enemy"), -1);
    EXPECT_EQ(manager->GetSortingLayers().size(), 1u);

    LogCapture log;
    EXPECT_EQ(ReadObject(*manager, bytes), bytes.size());
    EXPECT_EQ(FindTagByName("Enemy"), 20000);
    // Tags are numbered by their place in the stored list, starting at 20000, so the empty second
    // string becomes 20001.
    EXPECT_EQ(FindTagByName(""), 20001);
    EXPECT_EQ(GetTagName(20001), "");
    EXPECT_EQ(FindTagByName("Player"), 6);
    EXPECT_EQ(FindLayerByName("Ground"), 8);
    EXPECT_EQ(GetLayerName(31), "Last");
    ASSERT_EQ(manager->GetSortingLayers().size(), 2u);
    // An index into the list, not an id: "Default" was stored second and keeps that place.
    EXPECT_EQ(manager->GetDefaultSortingLayer(), 1);
    EXPECT_TRUE(log.Entries().empty());
    // Writing it back gives the same two tags and everything else unchanged.
    EXPECT_EQ(WriteObject(*manager), bytes);
}

TEST_F(TagManagerTest, AnEmptyTagListIsWrittenAsOneEmptyString)
{
    TagManager* manager = NewTagManager();
    const std::vector<uint8_t> bytes = WriteObject(*manager);
    const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + 8);
    // A count of 1, then a string of length 0.
    EXPECT_EQ(head, std::vector<uint8_t>({1, 0, 0, 0, 0, 0, 0, 0}));
}

// Settings stored with built-in layer names of their own keep the engine's
// names; two user layers with one name: the first answers the name, both
// hold it.
TEST_F(TagManagerTest, ReadKeepsBuiltinLayersAndReportsDuplicateUserLayers)
{
    TagManager* manager = NewTagManager();
    {
        // Settings whose layers 8 and 9 are both named Ground: the table is
        // filled by hand (the name map ignores the second Ground).
        LogCapture ignored;
        RegisterLayerName(8, "Ground");
        RegisterLayerName(9, "Ground");
    }
    std::vector<uint8_t> bytes = WriteObject(*manager);

    // The reset comes before the log capture, so the entries counted below stem from the read.
    ResetTagsAndLayers();
    LogContextCapture log;
    ReadObject(*manager, bytes);
    EXPECT_EQ(FindLayerByName("Ground"), 8);
    EXPECT_EQ(GetLayerName(8), "Ground");
    EXPECT_EQ(GetLayerName(9), "Ground");
    const auto entries = log.Entries();
    // One message, for layer 9: by then the name belongs to layer 8, though layer 9 still keeps it
    // in the index table.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "Default GameObject BitMask: Ground already registered");
    EXPECT_EQ(entries[0].context, manager->GetInstanceId());

    // A built-in name stored in the settings is dropped.
    ResetTagsAndLayers();
    RegisterLayerName(3, "Mine");
    bytes = WriteObject(*manager);
    // "Mine" is in the bytes now and must leave the tables, or the lookups below would find the
    // registered name instead of testing the read.
    ResetTagsAndLayers();
    ReadObject(*manager, bytes);
    EXPECT_EQ(GetLayerName(3), "");
    EXPECT_EQ(FindLayerByName("Mine"), -1);
}

TEST_F(TagManagerTest, ReadRepairsTheDefaultSortingLayer)
{
    struct Case
    {
        const char* name;
        std::vector<SortingLayerEntry> stored;
        std::vector<std::string> names;
        int defaultLayer;
    };
    // The default is the first entry with userID 0. In the second row B and C both have 0, so B at
    // index 1 wins and C stays in the list. Without such an entry a "Default" goes in at index 0
    // and the stored layers move up by one.
    const Case cases[] = {
        {"no default: one is put first", {{"Back", 5, 1, 0}, {"Front", 6, 2, 0}}, {"Default", "Back", "Front"}, 0},
        {"the first userID 0 is the default", {{"A", 3, 1, 0}, {"B", 0, 0, 0}, {"C", 0, 0, 0}}, {"A", "B", "C"}, 1},
        {"none at all", {}, {"Default"}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TagManager* manager = NewTagManager();
        // Set directly, so a list without a default reaches the bytes as it is and the repair is
        // left to the reader.
        manager->GetSortingLayers() = c.stored;
        const std::vector<uint8_t> bytes = WriteObject(*manager);
        TagManager* reader = NewTagManager();
        ReadObject(*reader, bytes);
        std::vector<std::string> names;
        for (const SortingLayerEntry& entry : reader->GetSortingLayers())
            names.push_back(entry.name);
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(reader->GetDefaultSortingLayer(), c.defaultLayer);
        // Both managers are created anew for each row, so they are destroyed here and do not pile
        // up.
        DestroySingleObject(reader);
        DestroySingleObject(manager);
    }
}

// Damaged settings read to the end without touching memory outside them,
// report once, and leave the built-in tags and layers in place.
TEST_F(TagManagerTest, TruncatedSettingsReportOnceAndKeepTheBuiltins)
{
    TagManager* manager = NewTagManager();
    RegisterTagName(20000, "Enemy");
    RegisterLayerName(8, "Ground");
    manager->GetSortingLayers() = {{"Back", 5, 1, 0}};
    const std::vector<uint8_t> bytes = WriteObject(*manager);
    // Steps of 3 against four-byte fields: the cuts at 0, 3, 6 and 9 fall at offsets 0, 3, 2 and 1
    // within a field, so all positions are covered with a third of the reads.
    for (size_t length = 0; length < bytes.size(); length += 3)
    {
        SCOPED_TRACE(length);
        LogCapture log;
        // Reads into the same manager each time, so a bad state left by one cut would also show in
        // the next.
        ReadObject(*manager, std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(length)));
        EXPECT_EQ(log.Count("is corrupted!"), 1);
        EXPECT_EQ(FindTagByName("Player"), 6);
        EXPECT_EQ(GetLayerName(4), "Water");
        EXPECT_GE(manager->GetDefaultSortingLayer(), 0);
        // Asserted because the next line uses the default's index to reach into the list.
        ASSERT_FALSE(manager->GetSortingLayers().empty());
        EXPECT_EQ(manager->GetSortingLayers()[size_t(manager->GetDefaultSortingLayer())].userID, 0u);
    }
}

TEST_F(TagManagerTest, TypeTreeOfTheSettings)
{
    TagManager* manager = NewTagManager();
    TypeTree tree;
    GenerateTypeTree(*manager, tree, 0);
    EXPECT_EQ(tree.m_Type, "TagManager");
    // The tags, one node for each layer and the sorting layers: 1 + 32 + 1 = 34. Layers are
    // separate fields, not elements of an array.
    ASSERT_EQ(tree.m_Children.size(), 1u + kLayerCount + 1u);
    const TypeTree* tags = FindTypeTreeByPath(tree, "tags");
    EXPECT_EQ(tags->m_Type, "vector");
    EXPECT_EQ(tags->m_MetaFlag, 0x800u | kMetaAnyChildAligns);
    EXPECT_EQ(FindTypeTreeByPath(tree, "tags.Array.data")->m_Type, "string");
    // The node name depends on the index: layers up to 7 are called builtin and those from 8 on
    // user, so "Builtin Layer 8" must not exist. The builtin ones also carry the extra flag 0x10.
    const TypeTree* builtin = FindTypeTreeByPath(tree, "Builtin Layer 7");
    EXPECT_EQ(builtin->m_MetaFlag, 0x10u | kMetaAlignBytes | kMetaAnyChildAligns);
    const TypeTree* user = FindTypeTreeByPath(tree, "User Layer 8");
    EXPECT_EQ(user->m_MetaFlag, uint32_t(kMetaAlignBytes | kMetaAnyChildAligns));
    EXPECT_EQ(FindTypeTreeByPath(tree, "Builtin Layer 8"), nullptr);
    const TypeTree* entry = FindTypeTreeByPath(tree, "m_SortingLayers.Array.data");
    EXPECT_EQ(entry->m_Type, "SortingLayerEntry");
    ASSERT_EQ(entry->m_Children.size(), 3u);
    // Masked, because just the alignment bit is of interest here and the string node may carry
    // other flags.
    EXPECT_EQ(FindTypeTreeByPath(*entry, "name")->m_MetaFlag & kMetaAlignBytes, uint32_t(kMetaAlignBytes));
    EXPECT_EQ(FindTypeTreeByPath(*entry, "userID")->m_Type, "unsigned int");
    EXPECT_EQ(FindTypeTreeByPath(*entry, "uniqueID")->m_MetaFlag, uint32_t(kMetaAlignBytes));
}

TEST_F(TagManagerTest, IsRegisteredAsClass78)
{
    const ClassInfo* info = ClassIdToRtti(78);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->name, "TagManager");
    // Creating an object by class id needs a factory, and the fixture's NewTagManager relies on
    // that.
    EXPECT_NE(info->factory, nullptr);
    EXPECT_EQ(GetBaseClassId(78), 6);
    TagManager* manager = NewTagManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(manager->IsDependencyLeaf());
    EXPECT_EQ(manager->GetClassId(), 78);
}
}  // namespace

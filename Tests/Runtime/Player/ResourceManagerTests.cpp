// The resource manager: its class and slot, the serialized layout spelled
// out byte by byte, the multimap order of "m_Container", the stable sort of
// the dependency records after a read, the remap order, and a settings file
// made by the writer library read back through the persistent manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Serialize/CopyAndBlob/PPtrRemapTransfer.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Player/QualityBuildTestSupport.h"
#include "Tests/Runtime/Player/SettingsFileTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
/// An asset for the manager to point at.
class ResourceTestMesh : public NamedObject
{
    VORNA_OBJECT_CLASS(Mesh, 43)
public:
    explicit ResourceTestMesh(int label) : NamedObject(label) {}
};

using Container = std::vector<std::pair<std::string, int32_t>>;

/// In memory a reference goes as (instance id, 0).
ExpectedBytes& Reference(ExpectedBytes& bytes, int32_t id)
{
    // Returning the builder lets calls chain in both directions: Layout passes the result of
    // String straight in and appends a count straight after.
    return bytes.Int32(id).Int32(0);
}

// A dependency record reduced to plain ids, so that expected values can be written as literals and
// compared without resolving any reference.
struct Record
{
    int32_t object;
    std::vector<int32_t> dependencies;
};

/// The manager's layout: the container in the order given, then the records.
std::vector<uint8_t> Layout(const Container& container, const std::vector<Record>& records)
{
    // Nothing is sorted here, so a test can describe a file whose order the manager itself would
    // not write, such as "b" before "a". Empty arguments still give both counts: two zero Int32
    // values and nothing else.
    ExpectedBytes bytes;
    bytes.Int32(int32_t(container.size()));
    for (const auto& [path, id] : container)
        Reference(bytes.String(path), id);
    bytes.Int32(int32_t(records.size()));
    for (const Record& record : records)
    {
        Reference(bytes, record.object).Int32(int32_t(record.dependencies.size()));
        for (int32_t id : record.dependencies)
            Reference(bytes, id);
    }
    return bytes.Bytes();
}

// Copies the entries in the manager's own iteration order. Comparing the resulting vectors
// therefore checks where equal paths stand among themselves, not just which entries exist.
Container ContainerOf(const ResourceManager& manager)
{
    Container out;
    for (const auto& [path, asset] : manager.GetContainer())
        out.emplace_back(path, asset.GetInstanceId());
    return out;
}

// Keeps the order of the records and of the ids within each one, so a comparison fails on a wrong
// sort as well as on wrong contents.
std::vector<Record> RecordsOf(const ResourceManager& manager)
{
    std::vector<Record> out;
    for (const ResourceManager_Dependency& dependency : manager.GetDependentAssets())
    {
        Record record{dependency.m_Object.GetInstanceId(), {}};
        for (const PPtr<Object>& asset : dependency.m_Dependencies)
            record.dependencies.push_back(asset.GetInstanceId());
        out.push_back(record);
    }
    return out;
}

// Vector comparison and the gtest macros find this operator through argument-dependent lookup, so
// it has to stay in the same namespace as Record.
bool operator==(const Record& a, const Record& b)
{
    return a.object == b.object && a.dependencies == b.dependencies;
}

class ResourceManagerTest : public SettingsFileTest
{
protected:
    // Adds the manager under test and the mesh to the fixture's classes. The round trip needs
    // both, because its objects are created again from what the file stores.
    std::vector<ClassBinding> ExtraBindings() const override
    {
        return {GetResourceManagerClassBinding(), BindClass<ResourceTestMesh>()};
    }
    // The tests do not destroy what this returns, except the round trip, which has to remove its
    // manager before loading the stored one.
    ResourceManager* NewManager() { return New<ResourceManager>(); }
};

TEST_F(ResourceManagerTest, IsClass147InSlot12InPlaceOfTheCoreStandIn)
{
    const ClassInfo* info = ClassIdToRtti(147);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->name, "ResourceManager");
    EXPECT_EQ(GetBaseClassId(147), 6);
    EXPECT_EQ(info->instanceSize, int(sizeof(ResourceManager)));

    Object* made = NewByClassId(147);
    // The cast tells the real manager from another type registered under the same id. It is an
    // ASSERT because the lines below dereference the object and static_cast it.
    ASSERT_NE(dynamic_cast<ResourceManager*>(made), nullptr);
    EXPECT_TRUE(made->IsDependencyLeaf());
    EXPECT_STREQ(made->GetName(), "ResourceManager");

    // Creating the object does not install it: the accessor stays null until the slot is filled
    // explicitly.
    EXPECT_EQ(GetResourceManager(), nullptr);
    SetManagerByIndex(kResourceManagerSlot, static_cast<GameManager*>(made));
    EXPECT_EQ(GetResourceManager(), made);
}

TEST_F(ResourceManagerTest, AddedPathsKeepKeyOrderAndEqualPathsInsertionOrder)
{
    // Keys compare by byte, so "B" (0x42) comes before "a" (0x61) whatever the order of the calls.
    // The ids take no part in the order: -12 is the lowest but stays last under "b" because it was
    // added last.
    ResourceManager* manager = NewManager();
    manager->AddResource("b", PPtr<Object>::FromInstanceId(2));
    manager->AddResource("a", PPtr<Object>::FromInstanceId(4));
    manager->AddResource("b", PPtr<Object>::FromInstanceId(6));
    manager->AddResource("B", PPtr<Object>::FromInstanceId(8));
    manager->AddResource("a", PPtr<Object>::FromInstanceId(10));
    manager->AddResource("b", PPtr<Object>::FromInstanceId(-12));
    EXPECT_EQ(ContainerOf(*manager), (Container{{"B", 8}, {"a", 4}, {"a", 10}, {"b", 2}, {"b", 6}, {"b", -12}}));

    // A lookup returns the assets of one path in the order they were added. Paths that were not
    // added give an empty result rather than an error: "A" shows that case matters, and "c" lies
    // past the last key.
    const struct
    {
        const char* path;
        std::vector<int32_t> ids;
    } kLookups[] = {{"b", {2, 6, -12}}, {"a", {4, 10}}, {"B", {8}}, {"A", {}}, {"", {}}, {"c", {}}};
    for (const auto& lookup : kLookups)
    {
        SCOPED_TRACE(lookup.path);
        std::vector<int32_t> ids;
        for (const PPtr<Object>& asset : manager->GetResources(lookup.path))
            ids.push_back(asset.GetInstanceId());
        EXPECT_EQ(ids, lookup.ids);
    }
}

// The container comes first although it is declared last; it is written in
// key order, equal keys as added.
TEST_F(ResourceManagerTest, LayoutIsByteForByte)
{
    ResourceManager* manager = NewManager();
    // A manager with no entries still writes both counts, so the smallest valid object is two
    // zeros.
    EXPECT_EQ(WriteObject(*manager), Layout({}, {}));

    manager->AddResource("sounds/boom", PPtr<Object>::FromInstanceId(20));
    manager->AddResource("a", PPtr<Object>::FromInstanceId(22));
    manager->AddResource("sounds/boom", PPtr<Object>::FromInstanceId(24));
    // Covers the edge cases of a record: a zero id inside a dependency list is written like any
    // other reference, and an empty list is written as a count of 0. The asset ids descend, 30
    // then 28, and must stay that way in the output.
    manager->GetDependentAssets() = {
        {PPtr<Object>::FromInstanceId(30), {PPtr<Object>::FromInstanceId(32), PPtr<Object>::FromInstanceId(0)}},
        {PPtr<Object>::FromInstanceId(28), {}},
    };
    const std::vector<uint8_t> expected =
        Layout({{"a", 22}, {"sounds/boom", 20}, {"sounds/boom", 24}}, {{30, {32, 0}}, {28, {}}});
    EXPECT_EQ(WriteObject(*manager), expected);
}

TEST_F(ResourceManagerTest, ReadReplacesTheContainerKeepingEqualPathsInFileOrder)
{
    // Each case pairs the order in the file with the order expected in memory. In the last one the
    // byte 0xc3 has to compare as unsigned, 195, which puts it after "ab"; as a negative char it
    // would sort before "B".
    const struct
    {
        const char* label;
        Container stored;
        Container read;
    } kCases[] = {
        {"empty", {}, {}},
        {"out of order with repeats",
         {{"b", 1}, {"a", 2}, {"b", 3}, {"a", 4}, {"", 5}, {"a", 6}},
         {{"", 5}, {"a", 2}, {"a", 4}, {"a", 6}, {"b", 1}, {"b", 3}}},
        {"one path many times", {{"x", 9}, {"x", 7}, {"x", 8}}, {{"x", 9}, {"x", 7}, {"x", 8}}},
        // Byte order: capitals first, and a prefix before what extends it.
        {"byte order", {{"ab", 1}, {"a", 2}, {"B", 3}, {"\xc3\xa9", 4}}, {{"B", 3}, {"a", 2}, {"ab", 1}, {"\xc3\xa9", 4}}},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.label);
        ResourceManager* manager = NewManager();
        // This entry is in none of the expected results, so a read that added to the container
        // instead of replacing it would fail in each case, the empty one included.
        manager->AddResource("left over", PPtr<Object>::FromInstanceId(99));
        const std::vector<uint8_t> bytes = Layout(c.stored, {});
        // The return value is compared with the full size to show that the read consumed the whole
        // layout and stopped exactly at its end.
        EXPECT_EQ(ReadObject(*manager, bytes), bytes.size());
        EXPECT_EQ(ContainerOf(*manager), c.read);
    }

    // Enough repeats that an unstable sort would reorder equal paths.
    Container stored;
    // The paths cycle c, a, b, which gives 16 entries for each: "c" gets 0, 3, 6 and so on, "a"
    // gets 1, 4, 7, and "b" gets 2, 5, 8. Short inputs could pass by luck, since common std::sort
    // implementations use insertion sort on small ranges.
    for (int32_t i = 0; i < 48; ++i)
        stored.emplace_back(std::string(1, "cab"[i % 3]), i);
    // The expected order is built by filtering the stored list once per path, not by sorting, so
    // it does not depend on the kind of operation being tested.
    Container expected;
    for (const char* path : {"a", "b", "c"})
        for (const auto& entry : stored)
            if (entry.first == path)
                expected.push_back(entry);
    ResourceManager* manager = NewManager();
    const std::vector<uint8_t> bytes = Layout(stored, {});
    EXPECT_EQ(ReadObject(*manager, bytes), bytes.size());
    EXPECT_EQ(ContainerOf(*manager), expected);
}

// Enough records that an unstable sort reorders equal ids; each record's
// dependency list tells it apart from its equals.
TEST_F(ResourceManagerTest, ReadSortsTheDependencyRecordsStablyByAssetId)
{
    // Two ids repeat within the six, so over 48 records 40 and 12 occur 16 times each, and -6 and
    // 0 eight times each. The records for 40 are numbers 0, 3, 6, 9 and so on, and the list {i,
    // 1000 + i} shows which is which.
    const int32_t kIds[] = {40, -6, 12, 40, 0, 12};
    std::vector<Record> stored;
    for (int32_t i = 0; i < 48; ++i)
        stored.push_back({kIds[size_t(i) % std::size(kIds)], {i, 1000 + i}});

    // The oracle: for each id in ascending order, its records in file order.
    std::vector<Record> expected;
    // Ids compare as signed numbers, so -6 comes before 0.
    for (int32_t id : {-6, 0, 12, 40})
        for (const Record& record : stored)
            if (record.object == id)
                expected.push_back(record);

    ResourceManager* manager = NewManager();
    const std::vector<uint8_t> bytes = Layout({}, stored);
    EXPECT_EQ(ReadObject(*manager, bytes), bytes.size());
    EXPECT_EQ(RecordsOf(*manager), expected);

    // A write does not sort: records set from code go out as they are.
    std::reverse(manager->GetDependentAssets().begin(), manager->GetDependentAssets().end());
    // The records now run from 40 down to -6 with equal ids reversed too, so a sort during the
    // write, stable or not, would change the bytes.
    std::vector<Record> reversed(expected.rbegin(), expected.rend());
    EXPECT_EQ(WriteObject(*manager), Layout({}, reversed));
}

// Logs the ids in the order the remap asks for them and answers each with a different id, so one
// pass shows both the visiting order and whether the answers were stored.
class RecordingFunctor : public GenerateIDFunctor
{
public:
    int32_t GenerateID(int32_t instanceId, uint32_t) override
    {
        // The test uses even ids, so each answer is odd. A reference visited twice would show up
        // as an odd number in the list: 4 would become 5, then be seen again as 5 and end as 6.
        seen.push_back(instanceId);
        return instanceId + 1;
    }
    std::vector<int32_t> seen;
};

TEST_F(ResourceManagerTest, RemapVisitsTheContainerThenEachRecordsAssetAndDependencies)
{
    ResourceManager* manager = NewManager();
    manager->AddResource("z", PPtr<Object>::FromInstanceId(2));
    manager->AddResource("m", PPtr<Object>::FromInstanceId(4));
    manager->AddResource("m", PPtr<Object>::FromInstanceId(6));
    // The asset ids stand as 10 before 8 so that a sort during the remap would be noticed. The
    // same goes for the container, where "z" holds the lowest id but is visited last.
    manager->GetDependentAssets() = {
        {PPtr<Object>::FromInstanceId(10), {PPtr<Object>::FromInstanceId(12), PPtr<Object>::FromInstanceId(14)}},
        {PPtr<Object>::FromInstanceId(8), {PPtr<Object>::FromInstanceId(16)}},
    };
    RecordingFunctor functor;
    PPtrRemapTransfer remap(0, true);
    remap.SetGenerateIDFunctor(&functor);
    manager->TransferRemap(remap);
    EXPECT_EQ(functor.seen, (std::vector<int32_t>{4, 6, 2, 10, 12, 14, 8, 16}));
    // Written back in place: keys and record order unchanged.
    EXPECT_EQ(ContainerOf(*manager), (Container{{"m", 5}, {"m", 7}, {"z", 3}}));
    EXPECT_EQ(RecordsOf(*manager), (std::vector<Record>{{11, {13, 15}}, {9, {17}}}));
}

TEST_F(ResourceManagerTest, TypeTreeNamesTheLayout)
{
    ResourceManager* manager = NewManager();
    TypeTree tree;
    GenerateTypeTree(*manager, tree, 0);
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "ResourceManager");
    EXPECT_EQ(tree.m_Version, 1);
    ASSERT_EQ(tree.m_Children.size(), 2u);
    EXPECT_EQ(tree.m_Children.front().m_Name, "m_Container");
    EXPECT_EQ(tree.m_Children.back().m_Name, "m_DependentAssets");

    // Paths start below the root, so "Base" is not part of them. Each container adds an "Array"
    // node, whose "data" child describes a single element.
    const struct
    {
        const char* path;
        const char* type;
    } kNodes[] = {
        {"m_Container", "map"},
        {"m_Container.Array", "Array"},
        {"m_Container.Array.size", "int"},
        {"m_Container.Array.data", "pair"},
        {"m_Container.Array.data.first", "string"},
        {"m_Container.Array.data.second", "PPtr<Object>"},
        {"m_DependentAssets", "vector"},
        {"m_DependentAssets.Array.data", "ResourceManager_Dependency"},
        {"m_DependentAssets.Array.data.m_Object", "PPtr<Object>"},
        {"m_DependentAssets.Array.data.m_Dependencies", "vector"},
        {"m_DependentAssets.Array.data.m_Dependencies.Array.data", "PPtr<Object>"},
    };
    for (const auto& node : kNodes)
    {
        SCOPED_TRACE(node.path);
        const TypeTree* found = FindTypeTreeByPath(tree, node.path);
        // An ASSERT, since the next line dereferences the node; a missing path ends the test here.
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->m_Type, node.type);
    }
}

// A settings file made by the writer: the references come back as the
// instance ids of the assets' (file, local id), in container and sorted
// record order.
TEST_F(ResourceManagerTest, SettingsFileRoundTripResolvesTheAssets)
{
    std::vector<Object*> assets;
    for (const char* name : {"first", "second", "third"})
    {
        assets.push_back(New<ResourceTestMesh>());
        assets.back()->SetName(name);
    }
    ResourceManager* manager = NewManager();
    manager->AddResource("meshes/b", assets[0]);
    manager->AddResource("meshes/a", assets[1]);
    manager->AddResource("meshes/b", assets[2]);
    // Out of instance-id order in the file: local id 2 (first) before 4
    // (third), which gets the lower id.
    manager->GetDependentAssets() = {{assets[0], {assets[1], assets[2]}}, {assets[2], {assets[0]}}};
    SerializedFileWriter writer;
    // The local ids chosen here are what the load below asks for: 1 is the manager, and 2, 3 and 4
    // are the assets in the order of the names above.
    writer.AddObject(*assets[0], 2);
    writer.AddObject(*assets[1], 3);
    writer.AddObject(*assets[2], 4);
    writer.AddObject(*manager, 1);
    ASSERT_TRUE(writer.WriteToFile(DataFolder().Join("globals"), SerializedFileWriteOptions{}));
    // With the originals gone, the references cannot be satisfied by objects still in memory; the
    // assets found after the load have to come from the file.
    for (Object* object : assets)
        DestroySingleObject(object);
    DestroySingleObject(manager);

    // Ids handed out so that local id 4 gets the lower one.
    const int32_t third = InstanceIdOf("globals", 4);
    const int32_t first = InstanceIdOf("globals", 2);
    const int32_t second = InstanceIdOf("globals", 3);
    // The record check depends on this. The file holds the record of first before that of third,
    // so if first had the lower id, file order and sorted order would agree and a missing sort
    // would go unnoticed.
    ASSERT_LT(third, first);

    auto* loaded = dynamic_cast<ResourceManager*>(Load("globals", 1));
    ASSERT_NE(loaded, nullptr);
    // Under "meshes/b", first stays ahead of third although its id is higher: equal paths keep
    // file order, while the records below are ordered by id.
    EXPECT_EQ(ContainerOf(*loaded), (Container{{"meshes/a", second}, {"meshes/b", first}, {"meshes/b", third}}));
    EXPECT_EQ(RecordsOf(*loaded), (std::vector<Record>{{third, {first}}, {first, {second, third}}}));
    ASSERT_EQ(loaded->GetResources("meshes/a").size(), 1u);
    // The test loads just the manager by name. Converting the reference to a pointer is what
    // yields the asset, and the name proves it is the right one.
    Object* asset = loaded->GetResources("meshes/a")[0];
    ASSERT_NE(asset, nullptr);
    EXPECT_STREQ(asset->GetName(), "second");
}

// Damaged records: the load reports the file and leaves no half-read manager.
TEST_F(ResourceManagerTest, DamagedRecordsInAFileLoadNothing)
{
    // The intact layout that the two cut cases shorten. Its references are all 0, so no asset has
    // to exist.
    const std::vector<uint8_t> good = Layout({{"a", 0}, {"b", 0}}, {{0, {0, 0}}});
    ExpectedBytes hugeCount;
    hugeCount.UInt32(0x7fffffffu);
    ExpectedBytes hugeDependencies;
    // An empty container, one record with a zero reference, and then a count of 1073741824
    // dependencies with no data behind it. The first count is valid, so the failure has to be
    // caught inside a record.
    hugeDependencies.Int32(0).Int32(1).Int32(0).Int32(0).UInt32(0x40000000u);
    const struct
    {
        const char* label;
        std::vector<uint8_t> bytes;
    } kCases[] = {
        {"container count past the data", hugeCount.Bytes()},
        {"dependency count past the data", hugeDependencies.Bytes()},
        {"cut inside a path", std::vector<uint8_t>(good.begin(), good.begin() + 6)},
        {"cut inside the records", std::vector<uint8_t>(good.begin(), good.end() - 4)},
    };
    // Despite its name this only numbers the files, damaged1 to damaged4; the object has local id
    // 1 in each of them.
    int32_t localId = 1;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.label);
        const std::string name = "damaged" + std::to_string(localId);
        SerializedFileWriter writer;
        // The bytes are stored as given under the manager's class id, which allows contents that a
        // real manager would not write.
        writer.AddRawObject(ResourceManager::kClassId, c.bytes, 1);
        ASSERT_TRUE(writer.WriteToFile(DataFolder().Join(name), SerializedFileWriteOptions{}));
        // Capturing starts after the file is written, so the entries checked below come from the
        // load.
        LogCapture log;
        EXPECT_EQ(Load(name, 1), nullptr);
        EXPECT_FALSE(log.Entries().empty());
        ++localId;
    }
}
}  // namespace

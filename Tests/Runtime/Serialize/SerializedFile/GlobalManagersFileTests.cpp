// The manager table over a real global settings file: written by the writer
// library, opened and loaded on demand through the persistent manager.
#include <gtest/gtest.h>

#include <algorithm>

#include "Runtime/Core/Loading/LoadedObjectAwakeQueue.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerMessages.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Tests/Support/ScratchFolder.h"
#include "Tools/Serialize/SerializedFileWriter.h"
#include "Tests/Support/LogCapture.h"

namespace
{
/// Stands in for a table manager whose code lives in a library this test
/// does not link (its name is taken from the class list). Bound after the
/// real bindings, so it only fills gaps.
template <int ClassId, class Base>
class StandInManager : public Base
{
public:
    static constexpr int kClassId = ClassId;
    static inline const char* kClassName = nullptr;
    explicit StandInManager(int label) : Base(label) {}
    int GetClassIdVirtual() const override { return kClassId; }
};

template <int ClassId, class Base>
ClassBinding BindStandIn()
{
    using T = StandInManager<ClassId, Base>;
    for (const EngineClassEntry& entry : GetEngineClassList())
        if (entry.classId == ClassId)
            T::kClassName = entry.name;
    return ClassBinding{ClassId, T::kClassName, int(sizeof(T)), &ProduceObject<T>, nullptr, nullptr, nullptr};
}

std::span<const ClassBinding> Bindings()
{
    static const std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        for (const ClassBinding& standIn :
             {BindStandIn<129, GlobalGameManager>(), BindStandIn<13, GlobalGameManager>(),
              BindStandIn<11, GlobalGameManager>(), BindStandIn<94, GlobalGameManager>(),
              BindStandIn<116, GlobalGameManager>(), BindStandIn<30, GlobalGameManager>(),
              BindStandIn<5, GlobalGameManager>(), BindStandIn<98, GlobalGameManager>(),
              BindStandIn<55, GlobalGameManager>(), BindStandIn<141, GlobalGameManager>(),
              BindStandIn<47, GlobalGameManager>(), BindStandIn<147, GlobalGameManager>(),
              BindStandIn<155, GlobalGameManager>(), BindStandIn<126, GlobalGameManager>(),
              BindStandIn<19, GlobalGameManager>(), BindStandIn<29, LevelGameManager>(),
              BindStandIn<104, LevelGameManager>(), BindStandIn<127, LevelGameManager>(),
              BindStandIn<157, LevelGameManager>(), BindStandIn<196, LevelGameManager>()})
            all.push_back(standIn);
        return all;
    }();
    return bindings;
}

/// One object of the settings file: its local id and class.
struct SettingsObject
{
    int32_t localId;
    int classId;
};

class GlobalManagersFile : public testing::Test
{
protected:
    void SetUp() override
    {
        StartTestObjectModel(Bindings());
        SetCurrentDirectory(m_Data.Path());
        CreatePersistentManager();
        InitializeManagerTableClassIds();
    }
    void TearDown() override
    {
        CleanupPersistentManager();
        StopTestObjectModel();
        ClearCurrentDirectory();
    }

    PersistentManager& Manager() { return GetPersistentManager(); }
    int32_t IdOf(const std::string& path, int32_t localId)
    {
        return Manager().InstanceIDFromPathAndLocalID(path, localId);
    }

    /// The five preloaded settings, the tag and time managers, and an object
    /// that is not a manager; local ids 1, 2, ... in this order.
    static std::vector<SettingsObject> MainDataObjects()
    {
        const int kClasses[] = {129, 13, 141, 30, 47, TagManager::kClassId, 5, EditorExtension::kClassId};
        std::vector<SettingsObject> objects;
        for (int classId : kClasses)
            objects.push_back({int32_t(objects.size() + 1), classId});
        return objects;
    }

    ScratchFolder m_Data;  // the data folder

    /// Writes the file into the data folder with the writer library; the
    /// objects are made at run time only to be written.
    void WriteSettingsFile(const std::string& name, const std::vector<SettingsObject>& objects)
    {
        SerializedFileWriter writer;
        std::vector<Object*> made;
        for (const SettingsObject& object : objects)
        {
            made.push_back(CreateObjectFromCode(object.classId, 0, kMemBaseObject, kCreateObjectDefault));
            ASSERT_NE(made.back(), nullptr) << object.classId;
            writer.AddObject(*made.back(), object.localId);
        }
        EXPECT_TRUE(writer.WriteToFile(m_Data.Join(name), SerializedFileWriteOptions{}));
        for (Object* object : made)
            DestroySingleObject(object);
    }

    /// Writes the file and opens it, as the player does before it preloads.
    void OpenMainData(const std::vector<SettingsObject>& objects)
    {
        WriteSettingsFile("mainData", objects);
        Manager().Lock();
        const bool opened = Manager().GetSerializedFileForPath("mainData") != nullptr;
        Manager().Unlock();
        ASSERT_TRUE(opened);
    }

    int32_t LocalIdOf(const std::vector<SettingsObject>& objects, int classId)
    {
        for (const SettingsObject& object : objects)
            if (object.classId == classId)
                return object.localId;
        return 0;
    }
};

TEST_F(GlobalManagersFile, PreloadThenPlayerLoadFillTheGlobalSlots)
{
    const std::vector<SettingsObject> objects = MainDataObjects();
    OpenMainData(objects);

    ASSERT_EQ(PreloadGlobalManagers("mainData"), "");
    for (int slot : {kPlayerSettingsSlot, kInputManagerSlot, kBuildSettingsSlot, kGraphicsSettingsSlot,
                     kQualitySettingsSlot})
    {
        SCOPED_TRACE(GetManagerSlotClassName(slot));
        GameManager* manager = GetManagerFromTable(slot);
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->GetInstanceId(), IdOf("mainData", LocalIdOf(objects, GetManagerSlotClassId(slot))));
        EXPECT_TRUE(manager->IsPersistent());
        EXPECT_STREQ(manager->GetName(), GetManagerSlotClassName(slot));
    }
    // Preloading takes only those five.
    EXPECT_EQ(GetManagerFromTable(kTagManagerSlot), nullptr);
    EXPECT_EQ(FindLoadedObject(IdOf("mainData", LocalIdOf(objects, TagManager::kClassId))), nullptr);

    LogCapture log;
    ASSERT_EQ(PlayerLoadGlobalManagers("maindata"), "");  // paths match ignoring case
    std::string expectedConsole;
    for (int slot = 0; slot < kFirstLevelManagerSlot; ++slot)
    {
        SCOPED_TRACE(GetManagerSlotClassName(slot));
        const int classId = GetManagerSlotClassId(slot);
        GameManager* manager = GetManagerFromTable(slot);
        if (classId == -1)
        {
            EXPECT_EQ(manager, nullptr);
            continue;
        }
        ASSERT_NE(manager, nullptr);
        EXPECT_EQ(manager->GetClassIdVirtual(), classId);
        if (const int32_t localId = LocalIdOf(objects, classId))
            EXPECT_EQ(manager->GetInstanceId(), IdOf("mainData", localId));
        else
            expectedConsole += FormatLogText(kLoadingManagerFailedCreatingFromCode, classId);
    }
    EXPECT_EQ(log.ConsoleText(), expectedConsole);
    EXPECT_NE(expectedConsole.find("creating from code 11\n"), std::string::npos);

    // The tag manager in the table is the one layer resets go to, even with
    // another (lower id) tag manager alive.
    auto* fileTags = static_cast<TagManager*>(GetManagerFromTable(kTagManagerSlot));
    auto* otherTags = static_cast<TagManager*>(
        CreateObjectFromCode(TagManager::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    ASSERT_LT(otherTags->GetInstanceId(), fileTags->GetInstanceId());
    fileTags->GetSortingLayers() = {{"Back", 5, 1, 0}, {"Front", 6, 2, 0}};
    otherTags->GetSortingLayers() = {{"Back", 5, 1, 0}};
    ResetTagsAndLayers();
    ASSERT_EQ(fileTags->GetSortingLayers().size(), 1u);
    EXPECT_EQ(fileTags->GetSortingLayers()[0].name, "Default");
    EXPECT_EQ(otherTags->GetSortingLayers()[0].name, "Back");

    // Once the global managers are in, run-time ids lie below -10000 and
    // new file ids above 10000.
    EXPECT_LT(otherTags->GetInstanceId(), -10000);
    EXPECT_GT(IdOf("level0", 1), 10000);
}

TEST_F(GlobalManagersFile, PreloadNamesTheSlotAFileLacks)
{
    std::vector<SettingsObject> objects = MainDataObjects();
    std::erase_if(objects, [](const SettingsObject& o) { return o.classId == 47; });
    OpenMainData(objects);
    EXPECT_EQ(PreloadGlobalManagers("mainData"), "Could..... not preload global game manager #11   i=4");
    EXPECT_NE(GetManagerFromTable(kGraphicsSettingsSlot), nullptr);
    EXPECT_EQ(GetManagerFromTable(kQualitySettingsSlot), nullptr);
}

TEST_F(GlobalManagersFile, AFileThatIsNotOpenOffersNoManagers)
{
    WriteSettingsFile("mainData", MainDataObjects());
    EXPECT_EQ(PreloadGlobalManagers("mainData"), "Could..... not preload global game manager #0   i=0");
}

// Two managers of one class in the file: the check after loading reports
// them, and a level load uses the lower id.
TEST_F(GlobalManagersFile, DuplicateManagersInTheFile)
{
    std::vector<SettingsObject> objects = MainDataObjects();
    objects.push_back({40, 5});  // a second time manager
    OpenMainData(objects);
    // The table loads the one with the lower id itself; the other is live as
    // well (as though something referenced it).
    const int32_t lower = IdOf("mainData", 7);
    const int32_t higher = IdOf("mainData", 40);
    ASSERT_LT(lower, higher);
    ASSERT_NE(ResolveInstanceId(higher), nullptr);
    {
        LogCapture quiet;
        EXPECT_EQ(PlayerLoadGlobalManagers("mainData"),
                  "PlayerLoadGlobalManagers:  Too many instances of TimeManager\n");
    }
    LoadedObjectAwakeQueue queue(kMemTempAlloc);
    LogCapture log;
    LoadOrCreateManagers(queue);
    EXPECT_EQ(GetManagerFromTable(kTimeManagerSlot)->GetInstanceId(), lower);
    EXPECT_TRUE(log.Contains("Multiple managers are loaded of type: TimeManager"));
}

// The empty walks of the core's managers: no bytes, and a type tree that is
// just the root named after the class.
TEST_F(GlobalManagersFile, CoreManagersSerializeOnlyTheirRoot)
{
    int concreteManagers = 0;
    for (const ClassBinding& binding : GetCoreClassBindings())
    {
        const ClassInfo* info = ClassIdToRtti(binding.classId);
        if (!IsDerivedFrom(binding.classId, GameManager::kClassId) || info->isAbstract)
            continue;
        SCOPED_TRACE(binding.name);
        ++concreteManagers;
        Object* manager = CreateObjectFromCode(binding.classId, 0, kMemBaseObject, kCreateObjectDefault);
        ASSERT_NE(manager, nullptr);
        EXPECT_TRUE(WriteObject(*manager).empty());
        TypeTree tree;
        GenerateTypeTree(*manager, tree, 0);
        EXPECT_EQ(std::string(tree.m_Name.c_str()), "Base");
        EXPECT_EQ(std::string(tree.m_Type.c_str()), binding.name);
        EXPECT_TRUE(tree.m_Children.empty());
        DestroySingleObject(manager);
    }
    EXPECT_GT(concreteManagers, 0);
}
}  // namespace

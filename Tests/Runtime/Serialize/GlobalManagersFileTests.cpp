// The manager table over a real global settings file: written by the writer
// library, opened and loaded on demand through the persistent manager.
#include <gtest/gtest.h>

#include <algorithm>

#include "Runtime/Core/Loading/LoadedObjectAwakeQueue.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerClasses.h"
#include "Runtime/Core/Managers/ManagerMessages.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Serialize/ObjectTransfers.h"
#include "Runtime/Serialize/TagManager.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Runtime/Serialize/PersistentManagerTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
class GlobalManagersFile : public PersistentManagerTest
{
protected:
    void SetUp() override
    {
        PersistentManagerTest::SetUp();
        InitializeManagerTableClassIds();
    }

    /// The five preloaded settings, the tag and time managers, and two
    /// objects that are not managers; local ids 1, 2, ... in this order.
    static std::vector<FileObjectSpec> MainDataObjects()
    {
        const int kClasses[] = {PlayerSettings::kClassId,   InputManager::kClassId, BuildSettings::kClassId,
                                GraphicsSettings::kClassId, QualitySettings::kClassId, TagManager::kClassId,
                                TimeManager::kClassId,      ProbeAsset::kClassId,   EditorExtension::kClassId};
        std::vector<FileObjectSpec> objects;
        for (int classId : kClasses)
            objects.push_back({int32_t(objects.size() + 1), "", classId});
        return objects;
    }

    /// Writes the file and opens it, as the player does before it preloads.
    void OpenMainData(const std::vector<FileObjectSpec>& objects)
    {
        WriteFile("mainData", objects);
        Manager().Lock();
        const bool opened = Manager().GetSerializedFileForPath("mainData") != nullptr;
        Manager().Unlock();
        ASSERT_TRUE(opened);
    }

    int32_t LocalIdOf(const std::vector<FileObjectSpec>& objects, int classId)
    {
        for (const FileObjectSpec& object : objects)
            if (object.classId == classId)
                return object.localId;
        return 0;
    }
};

TEST_F(GlobalManagersFile, PreloadThenPlayerLoadFillTheGlobalSlots)
{
    const std::vector<FileObjectSpec> objects = MainDataObjects();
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
    std::vector<FileObjectSpec> objects = MainDataObjects();
    std::erase_if(objects, [](const FileObjectSpec& o) { return o.classId == QualitySettings::kClassId; });
    OpenMainData(objects);
    EXPECT_EQ(PreloadGlobalManagers("mainData"), "Could..... not preload global game manager #11   i=4");
    EXPECT_NE(GetManagerFromTable(kGraphicsSettingsSlot), nullptr);
    EXPECT_EQ(GetManagerFromTable(kQualitySettingsSlot), nullptr);
}

TEST_F(GlobalManagersFile, AFileThatIsNotOpenOffersNoManagers)
{
    WriteFile("mainData", MainDataObjects());
    EXPECT_EQ(PreloadGlobalManagers("mainData"), "Could..... not preload global game manager #0   i=0");
}

// Two managers of one class in the file: the check after loading reports
// them, and a level load uses the lower id.
TEST_F(GlobalManagersFile, DuplicateManagersInTheFile)
{
    std::vector<FileObjectSpec> objects = MainDataObjects();
    objects.push_back({40, "", TimeManager::kClassId});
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

// The empty manager walks: no bytes, and a type tree that is just the root.
TEST_F(GlobalManagersFile, ManagerShellsSerializeOnlyTheirRoot)
{
    for (int slot = 0; slot < kManagerSlotCount; ++slot)
    {
        const int classId = GetManagerSlotClassId(slot);
        if (classId == -1 || classId == TagManager::kClassId)
            continue;
        SCOPED_TRACE(GetManagerSlotClassName(slot));
        Object* manager = CreateObjectFromCode(classId, 0, kMemBaseObject, kCreateObjectDefault);
        ASSERT_NE(manager, nullptr);
        EXPECT_TRUE(WriteObject(*manager).empty());
        TypeTree tree;
        GenerateTypeTree(*manager, tree, 0);
        EXPECT_EQ(std::string(tree.m_Name.c_str()), "Base");
        EXPECT_EQ(std::string(tree.m_Type.c_str()), GetManagerSlotClassName(slot));
        EXPECT_TRUE(tree.m_Children.empty());
        DestroySingleObject(manager);
    }
}
}  // namespace

// Build settings: the serialized layout, the level files and names derived
// after loading, the name lookup and the packed version.
#include <gtest/gtest.h>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Player/QualityBuildTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"

namespace
{
// Checks how build settings are written, read back and completed after loading. A test creates an
// object through the class registry, fills it with setters or from bytes, and then calls
// FinishLoad, which derives the level file names and the packed version. Those derived values
// depend on that call, so changing the levels or the version text has to be followed by another
// one. Level names are the exception, as they come straight from the scene paths. The layout is
// pinned twice, as raw bytes and as a type tree, and the two must change together.
class BuildSettingsTest : public PlayerSettingsFileTest
{
protected:
    // The cast is unchecked and relies on the factory registered under kClassId creating a
    // BuildSettings.
    BuildSettings* NewBuildSettings() { return static_cast<BuildSettings*>(NewObject(BuildSettings::kClassId)); }

    /// Build settings with the levels, loaded as a file read leaves them.
    BuildSettings* Loaded(const std::vector<std::string>& levels)
    {
        BuildSettings* settings = NewBuildSettings();
        settings->GetLevels() = levels;
        settings->FinishLoad(kFinishLoadLoaded);
        return settings;
    }
};

TEST_F(BuildSettingsTest, IsRegisteredAsClass141InSlot10)
{
    // The id is written out instead of taken from kClassId, so changing the constant makes this
    // test fail.
    const ClassInfo* info = ClassIdToRtti(141);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->name, "BuildSettings");
    EXPECT_NE(info->factory, nullptr);
    EXPECT_EQ(GetBaseClassId(141), 6);

    EXPECT_EQ(GetBuildSettings(), nullptr);
    BuildSettings* settings = NewBuildSettings();
    ASSERT_NE(settings, nullptr);
    SetManagerByIndex(kBuildSettingsSlot, settings);
    EXPECT_EQ(GetBuildSettings(), settings);
    // Another class in the slot is not taken for build settings.
    SetManagerByIndex(kBuildSettingsSlot, static_cast<GameManager*>(NewObject(47)));
    // The getter looks at the class of the object in the slot, so a slot filled with something
    // else reads the same as an empty one.
    EXPECT_EQ(GetBuildSettings(), nullptr);
}

TEST_F(BuildSettingsTest, DefaultsBeforeLoading)
{
    BuildSettings* settings = NewBuildSettings();
    EXPECT_TRUE(settings->GetLevels().empty());
    EXPECT_TRUE(settings->GetRuntimeClassHashes().empty());
    EXPECT_TRUE(settings->HasShadows());
    EXPECT_TRUE(settings->HasSoftShadows());
    EXPECT_TRUE(settings->HasLocalLightShadows());
    EXPECT_TRUE(settings->IsDynamicBatchingEnabled());
    EXPECT_TRUE(settings->IsDebugBuild());
    EXPECT_TRUE(settings->UsesOnMouseEvents());
    EXPECT_FALSE(settings->GetVersion().empty());
    // Packed by the constructor already, and older than the data we write.
    EXPECT_EQ(uint32_t(settings->GetPackedVersion()), ParseVersionNumber(settings->GetVersion().c_str()));
    EXPECT_NE(settings->GetPackedVersion(), 0);
    // Both sides are compared as unsigned, so a packed value with its top bit set would still
    // order as the larger version.
    EXPECT_LT(uint32_t(settings->GetPackedVersion()), ParseVersionNumber("1.0.0f1"));
}

// The flags follow the levels, then the version, then the hashes: not the
// order the fields are declared in.
TEST_F(BuildSettingsTest, LayoutIsByteForByte)
{
    BuildSettings* settings = NewBuildSettings();
    settings->GetLevels() = {"Scenes/Menu.scn", "ab", ""};
    // The values follow the serialized order: shadows, soft shadows, local light shadows, dynamic
    // batching, debug build, mouse events. Mixing true and false lets most swaps of two
    // neighbouring flags show up in the bytes.
    settings->SetFlags({true, false, true, false, false, true});
    settings->SetVersion("4.3.1f1");
    // The entries cover a hash above the signed 32-bit range, a negative class id and a repeated
    // id. The repeat means the container has to keep a sequence of pairs; one with unique keys
    // would write two entries instead of three.
    settings->GetRuntimeClassHashes() = {{114, 0xDEADBEEFu}, {-3, 7u}, {114, 1u}};

    ExpectedBytes expected;
    expected.Int32(3).String("Scenes/Menu.scn").String("ab").String("");
    // The six flags are packed next to each other and padding comes once, after the last. This is
    // the alignment the type tree reports on usesOnMouseEvents alone among the flags.
    expected.Bool(true).Bool(false).Bool(true).Bool(false).Bool(false).Bool(true).Align();
    expected.String("4.3.1f1").Align();
    expected.Int32(3).Int32(114).UInt32(0xDEADBEEFu).Int32(-3).UInt32(7).Int32(114).UInt32(1);
    EXPECT_EQ(WriteObject(*settings), expected.Bytes());

    BuildSettings* read = NewBuildSettings();
    // The returned count must equal the whole buffer, so a reader that stops early fails even when
    // the fields it did read are right.
    EXPECT_EQ(ReadObject(*read, expected.Bytes()), expected.Bytes().size());
    EXPECT_EQ(read->GetLevels(), settings->GetLevels());
    EXPECT_FALSE(read->HasSoftShadows());
    EXPECT_TRUE(read->HasLocalLightShadows());
    EXPECT_FALSE(read->IsDynamicBatchingEnabled());
    EXPECT_FALSE(read->IsDebugBuild());
    EXPECT_TRUE(read->UsesOnMouseEvents());
    EXPECT_EQ(read->GetVersion(), "4.3.1f1");
    // Kept in the order read, the repeated class id included.
    EXPECT_EQ(read->GetRuntimeClassHashes(), settings->GetRuntimeClassHashes());
    // The bytes carry only the version text, so the packed form is checked after the after-load
    // step has run on the object just read.
    read->FinishLoad(kFinishLoadLoaded);
    EXPECT_EQ(uint32_t(read->GetPackedVersion()), ParseVersionNumber("4.3.1f1"));
}

TEST_F(BuildSettingsTest, TypeTreeNamesTheFieldsInSerializedOrder)
{
    // An unfilled object is enough: the element nodes looked up at the end exist in the tree
    // although both lists are empty.
    BuildSettings* settings = NewBuildSettings();
    TypeTree tree;
    GenerateTypeTree(*settings, tree, 0);
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "BuildSettings");
    EXPECT_EQ(tree.m_Version, 2);

    const struct
    {
        const char* name;
        const char* type;
        bool aligned;
    } kFields[] = {
        {"levels", "vector", false},          {"hasShadows", "bool", false},
        {"hasSoftShadows", "bool", false},    {"hasLocalLightShadows", "bool", false},
        {"enableDynamicBatching", "bool", false}, {"isDebugBuild", "bool", false},
        {"usesOnMouseEvents", "bool", true},  {"m_Version", "string", true},
        {"runtimeClassHashes", "map", false},
    };
    // This has to stop the test on a mismatch, because the loop below advances the child iterator
    // once per expected field and would run past the end of a shorter list.
    ASSERT_EQ(tree.m_Children.size(), std::size(kFields));
    auto child = tree.m_Children.begin();
    for (const auto& field : kFields)
    {
        SCOPED_TRACE(field.name);
        EXPECT_EQ(child->m_Name, field.name);
        EXPECT_EQ(child->m_Type, field.type);
        // Masking out the one bit leaves any other meta flags on the node free to change.
        EXPECT_EQ((child->m_MetaFlag & kMetaAlignBytes) != 0, field.aligned);
        ++child;
    }
    EXPECT_EQ(FindTypeTreeByPath(tree, "levels.Array.data")->m_Type, "string");
    const TypeTree* pair = FindTypeTreeByPath(tree, "runtimeClassHashes.Array.data");
    ASSERT_NE(pair, nullptr);
    EXPECT_EQ(pair->m_Type, "pair");
    EXPECT_EQ(FindTypeTreeByPath(*pair, "first")->m_Type, "int");
    EXPECT_EQ(FindTypeTreeByPath(*pair, "second")->m_Type, "unsigned int");
    // A pair is a 4-byte int followed by a 4-byte unsigned int, hence 8.
    EXPECT_EQ(pair->m_ByteSize, 8);
}

TEST_F(BuildSettingsTest, ThreeLevelsGetTheirFilesAndSceneNames)
{
    BuildSettings* settings = Loaded({"Scenes/Menu.scn", "Scenes/Game/Level1.scn", "Scenes/Game/Level2.scn"});
    ASSERT_EQ(settings->GetLevelCount(), 3);
    // File numbering lags the index by one: level 0 lives in mainData, and level i after it in
    // "level" plus i - 1, so index 2 gives "level1". The name is the last path component without
    // its extension, so "Scenes/Game/Level2.scn" gives "Level2".
    const struct
    {
        const char* file;
        const char* name;
    } kExpected[] = {{"mainData", "Menu"}, {"level0", "Level1"}, {"level1", "Level2"}};
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(settings->GetLevelFileName(i), kExpected[i].file);
        EXPECT_EQ(settings->GetLevelName(i), kExpected[i].name);
    }
    // The scene paths themselves stay as loaded.
    EXPECT_EQ(settings->GetLevels()[1], "Scenes/Game/Level1.scn");
}

TEST_F(BuildSettingsTest, NoLevelsMeansOneUnnamedLevelInMainData)
{
    // An empty list still yields one level, so index 0 is valid and index 1 is the first one out
    // of range.
    BuildSettings* settings = Loaded({});
    EXPECT_EQ(settings->GetLevelCount(), 1);
    EXPECT_EQ(settings->GetLevelFileName(0), "mainData");
    EXPECT_EQ(settings->GetLevelName(0), "");
    EXPECT_EQ(settings->GetLevelFileName(1), "");
}

TEST_F(BuildSettingsTest, IndicesOnNoLevelGiveEmptyTexts)
{
    BuildSettings* settings = Loaded({"A.scn", "B.scn"});
    // With two levels, 2 is the first index past the end; the negative values must be rejected as
    // well, not converted into large offsets.
    for (int index : {-1, 2, 1000, INT32_MIN})
    {
        SCOPED_TRACE(index);
        EXPECT_EQ(settings->GetLevelName(index), "");
        EXPECT_EQ(settings->GetLevelFileName(index), "");
    }
    // Before the after-load hook there are levels but no file names yet.
    BuildSettings* unloaded = NewBuildSettings();
    unloaded->GetLevels() = {"A.scn"};
    EXPECT_EQ(unloaded->GetLevelName(0), "A");
    EXPECT_EQ(unloaded->GetLevelFileName(0), "");
}

TEST_F(BuildSettingsTest, FindLevelIndexComparesSceneNamesFoldingAsciiCase)
{
    // Indices 1 and 2 differ only in folder, case and extension, so both answer to "level1" and
    // the search has to return the first. The last path holds a dot in its folder, which only
    // works if the folder is removed before the extension is looked for.
    BuildSettings* settings = Loaded({"Scenes/Menu.scn", "Scenes/Game/Level1.scn", "Other/LEVEL1.scene",
                                      "Scenes/Game/Level2.scn", "Straße.scn", "noext", "dir.v2/Base"});
    const struct
    {
        const char* name;
        int index;
    } kCases[] = {
        {"level1", 1},            // case, path and extension ignored; the lower of two equal names
        {"Level1", 1},
        {"MENU", 0},
        {"Level2", 3},
        {"Menu.scn", -1},         // the extension is not part of the name
        {"Scenes/Menu", -1},      // nor is the path
        {"STRASSE", -1},          // only A-Z fold
        {"straße", 4},
        {"STRAßE", 4},
        {"noext", 5},
        {"base", 6},              // a "." in a folder name is no extension
        {"", -1},
        {"Unknown", -1},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(settings->FindLevelIndex(c.name), c.index);
    }
}

TEST_F(BuildSettingsTest, PackedVersionComesFromTheLoadedText)
{
    // The hex digits can be read off the text: 4.3.1f1 gives 04, 3, 1, then 8 for "f", then 001.
    // In the same way 1.2.3a4 gives 01, 2, 3, then 4 for "a", then 004.
    const struct
    {
        const char* version;
        uint32_t packed;
    } kCases[] = {
        {"", 0},
        {"4.3.1f1", 0x04318001u},
        {"1.2.3a4", 0x01234004u},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.version);
        // A new object starts with a nonzero packed version from its constructor, so the 0
        // expected for empty text shows that the old value was replaced.
        BuildSettings* settings = NewBuildSettings();
        settings->SetVersion(c.version);
        settings->FinishLoad(kFinishLoadLoaded);
        EXPECT_EQ(uint32_t(settings->GetPackedVersion()), c.packed);
    }
}

TEST_F(BuildSettingsTest, ALoadAfterLoadDerivesFromTheNewLevelsOnly)
{
    // A second after-load call (a reload from disk) must not keep the
    // unnamed level the first one added to an empty list.
    BuildSettings* settings = NewBuildSettings();
    settings->FinishLoad(kFinishLoadLoaded);
    ASSERT_EQ(settings->GetLevelCount(), 1);
    settings->GetLevels() = {"A.scn", "B.scn"};
    settings->FinishLoad(kFinishLoadLoaded);
    EXPECT_EQ(settings->GetLevelCount(), 2);
    // File names must be rebuilt, not appended. Appending to the first call's "mainData" would
    // give mainData, mainData, level0, leaving the wrong name at index 1 and a stray one at index
    // 2.
    EXPECT_EQ(settings->GetLevelFileName(1), "level0");
    EXPECT_EQ(settings->GetLevelFileName(2), "");
}
}  // namespace

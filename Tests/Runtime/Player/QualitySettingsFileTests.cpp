// The quality and build settings in a global settings file: written by the
// writer library, read back through the persistent manager and the class
// factory, and printed by vorna-inspect.
#include <gtest/gtest.h>

#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Platform/PlayerPrefs.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Player/QualityTargets.h"
#include "Tests/Runtime/Player/QualityBuildTestSupport.h"
#include "Tests/Runtime/Player/SettingsFileTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Starts at -1, a value no level in these tests uses, so a later 2 shows that a level was really
// applied during the load.
class SettingsFileCounter : public TextureQualityTarget
{
public:
    void SetGlobalAnisoMode(int mode) override { lastAniso = mode; }
    void SetGlobalTextureQuality(int, bool) override {}
    int lastAniso = -1;
};

// The fixture writes both objects into one file. Each test then loads them by local id, 1 for the
// quality settings and 2 for the build settings.
class QualityBuildSettingsFile : public PlayerSettingsFileTest
{
protected:
    /// Quality settings with two levels of their own and build settings with
    /// every field away from its default, written as local ids 1 and 2 of
    /// "mainData"; the made objects are destroyed again.
    std::vector<size_t> WriteMainData()
    {
        auto* quality = static_cast<QualitySettings*>(NewObject(QualitySettings::kClassId));
        QualitySetting low;
        low.name = "Low";
        // The anisotropic mode 2 of this level differs from the 0 that low keeps from the default
        // record, so the mode handed on tells which level was applied.
        QualitySetting high = QualitySettings::MakeDefaultLevels()[kQualityFantastic];
        high.name = "High";
        high.anisotropicTextures = 2;
        quality->GetLevels() = {low, high};
        quality->SetCurrentIndex(1);
        quality->SetStrippedMaximumLODLevel(1);
        // Copied before the object is destroyed below, so the tests can compare the loaded levels
        // with what was written.
        m_Levels = quality->GetLevels();

        auto* build = static_cast<BuildSettings*>(NewObject(BuildSettings::kClassId));
        build->GetLevels() = {"Scenes/Menu.scn", "Scenes/Game/Level1.scn"};
        // The values alternate, so two neighbouring flags exchanged on the way through the file
        // would show.
        build->SetFlags({false, true, false, true, false, true});
        build->SetVersion("4.3.1f1");
        // A negative class id and the largest 32-bit hash check that the first number stays signed
        // and the second unsigned.
        build->GetRuntimeClassHashes() = {{1, 0xFFFFFFFFu}, {-1, 2u}};

        const std::vector<size_t> offsets = WriteDataFile("mainData", {quality, build});
        DestroySingleObject(quality);
        DestroySingleObject(build);
        return offsets;
    }

    std::vector<QualitySetting> m_Levels;
};

TEST_F(QualityBuildSettingsFile, ReadBackThroughThePersistentManager)
{
    WriteMainData();
    SettingsFileCounter textures;
    // Must be in place before the load, because the load itself applies the current level.
    SetTextureQualityTarget(&textures);

    auto* quality = dynamic_cast<QualitySettings*>(LoadFromFile("mainData", 1));
    ASSERT_NE(quality, nullptr);
    EXPECT_TRUE(quality->IsPersistent());
    EXPECT_EQ(quality->GetLevels(), m_Levels);
    EXPECT_EQ(quality->GetCurrentIndex(), 1);
    EXPECT_EQ(quality->GetStrippedMaximumLODLevel(), 1);
    // The load ran the after-load step: the loaded level was applied.
    EXPECT_EQ(textures.lastAniso, 2);

    auto* build = dynamic_cast<BuildSettings*>(LoadFromFile("mainData", 2));
    ASSERT_NE(build, nullptr);
    EXPECT_EQ(build->GetLevelCount(), 2);
    EXPECT_EQ(build->GetLevelName(1), "Level1");
    // The number in the file name is one below the index: level 1 is stored as level0.
    EXPECT_EQ(build->GetLevelFileName(1), "level0");
    EXPECT_FALSE(build->HasShadows());
    EXPECT_TRUE(build->HasSoftShadows());
    EXPECT_FALSE(build->HasLocalLightShadows());
    EXPECT_TRUE(build->IsDynamicBatchingEnabled());
    EXPECT_FALSE(build->IsDebugBuild());
    EXPECT_TRUE(build->UsesOnMouseEvents());
    EXPECT_EQ(build->GetVersion(), "4.3.1f1");
    EXPECT_EQ(build->GetPackedVersion(), 0x04318001);
    const RuntimeClassHashes hashes = {{1, 0xFFFFFFFFu}, {-1, 2u}};
    EXPECT_EQ(build->GetRuntimeClassHashes(), hashes);
}

// The file stores index 1. The preference 0 must be set before the load, since the after-load step
// reads it, and it then picks "Low".
TEST_F(QualityBuildSettingsFile, ThePreferenceOverridesTheLoadedLevel)
{
    WriteMainData();
    PlayerPrefs::SetInt("VornaGraphicsQuality", 0);
    auto* quality = dynamic_cast<QualitySettings*>(LoadFromFile("mainData", 1));
    ASSERT_NE(quality, nullptr);
    EXPECT_EQ(quality->GetCurrentIndex(), 0);
    EXPECT_EQ(quality->GetCurrent().name, "Low");
}

TEST_F(QualityBuildSettingsFile, AHostileCountLoadsNothing)
{
    const std::vector<size_t> offsets = WriteMainData();
    // Quality settings begin with the four-byte current index, so their count sits at offset 4.
    // Build settings begin with the count itself.
    ASSERT_EQ(offsets.size(), 2u);
    // The level count of the quality settings and of the build settings.
    PatchDataFile("mainData", offsets[0] + 4, 0x00FFFFFFu);
    PatchDataFile("mainData", offsets[1], 0x7FFFFFFFu);
    LogCapture log;
    for (int32_t localId : {1, 2})
    {
        SCOPED_TRACE(localId);
        // Taken anew for each object, so each refused load must add exactly one log entry of its
        // own.
        const size_t errorsBefore = log.Entries().size();
        EXPECT_EQ(LoadFromFile("mainData", localId), nullptr);
        EXPECT_EQ(log.Entries().size(), errorsBefore + 1);
    }
    // A refused load must not leave a half-read object behind as the current quality settings.
    EXPECT_EQ(GetQualitySettings(), nullptr);
}

TEST_F(QualityBuildSettingsFile, InspectorPrintsTheFieldNames)
{
    WriteMainData();
    const InspectOutput run = RunInspectJson(m_Data.Join("mainData"), m_Data);
    ASSERT_EQ(run.exitCode, 0) << run.out;
    // Each text is searched for on its own, so order and nesting are not checked. The last two
    // show the signed key -1 and 0xFFFFFFFF printed as 4294967295.
    for (const char* field :
         {"\"m_CurrentQuality\": 1", "\"m_QualitySettings\"", "\"name\": \"High\"", "\"pixelLightCount\"",
          "\"shadowCascades\"", "\"softVegetation\"", "\"particleRaycastBudget\"", "\"m_StrippedMaximumLODLevel\": 1",
          "\"levels\"", "\"Scenes/Game/Level1.scn\"", "\"hasShadows\": false", "\"usesOnMouseEvents\": true",
          "\"m_Version\": \"4.3.1f1\"", "\"runtimeClassHashes\"", "\"first\": -1", "\"second\": 4294967295"})
        EXPECT_NE(run.out.find(field), std::string::npos) << field << "\n" << run.out;
}
}  // namespace

// Quality settings: the built-in levels, the serialized layout, the repairs
// after loading, the level chosen by the preference, and what applying a
// level hands to textures, LOD groups and the screen.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Kits/Host/HostUserDefaults.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Platform/PlayerPrefs.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Player/QualityTargets.h"
#include "Runtime/Player/ScreenManager.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Player/QualityBuildTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
/// Records what the quality settings hand on, in call order.
class RecordingTargets : public TextureQualityTarget, public LODQualityTarget
{
public:
    // Each call becomes a short text, so a test can compare a whole sequence with one vector of
    // strings.
    void SetGlobalAnisoMode(int mode) override { calls.push_back("aniso " + std::to_string(mode)); }
    void SetGlobalTextureQuality(int level, bool reload) override
    {
        // The suffix appears only when a reload is asked for, so "texture 3" and "texture 3
        // reload" count as different calls.
        calls.push_back("texture " + std::to_string(level) + (reload ? " reload" : ""));
    }
    // std::to_string prints a float with six decimals, so a bias of 1.5 is recorded as "bias
    // 1.500000" and the expected texts must be spelled that way.
    void SetLODBias(float bias) override { calls.push_back("bias " + std::to_string(bias)); }
    void SetMaximumLODLevel(int level) override { calls.push_back("maxLOD " + std::to_string(level)); }

    // Shared by both interfaces, which is what makes the order between texture calls and LOD calls
    // visible.
    std::vector<std::string> calls;
};

/// A screen of known size; counts how often the current resolution is asked
/// for, which a re-request without a pending refresh rate does once.
class RecordingScreen : public ScreenManager
{
public:
    // Fills the base class's current size and mode. These are the values a re-request falls back
    // on when the frame has asked for nothing.
    RecordingScreen()
    {
        m_Width = 640;
        m_Height = 480;
        m_FullScreen = true;
    }
    // The rate of 60 is the one a request without its own refresh rate ends up with.
    Resolution GetCurrentResolution() const override
    {
        ++resolutionQueries;
        return {m_Width, m_Height, 60};
    }
    // Writes the pending request directly. In these tests -1 in a field means nothing was asked
    // for, while a fullscreen value of 0 is a real request for windowed mode.
    void SetRequest(int width, int height, int fullscreen, int refreshRate)
    {
        m_RequestedWidth = width;
        m_RequestedHeight = height;
        m_RequestedFullscreen = fullscreen;
        m_RequestedRefreshRate = refreshRate;
    }
    // Mutable because the counting happens inside a const getter.
    mutable int resolutionQueries = 0;
};

// A plain function, because the screen manager factory is installed as a function pointer. The
// recording screen is handed over as its base type.
std::unique_ptr<ScreenManager> MakeRecordingScreen()
{
    return std::make_unique<RecordingScreen>();
}

class QualitySettingsTest : public PlayerSettingsFileTest
{
protected:
    QualitySettings* NewQualitySettings()
    {
        return static_cast<QualitySettings*>(NewObject(QualitySettings::kClassId));
    }
    /// Settings with the built-in levels, nothing applied yet.
    QualitySettings* NewResetSettings()
    {
        QualitySettings* settings = NewQualitySettings();
        // The class factory leaves the object without levels. Reset fills in the six built-in ones
        // and makes index 3 current.
        settings->Reset();
        return settings;
    }
    // One recorder plays both roles, so everything a level hands on lands in one list. Tests that
    // expect calls, or expect none, must install it first.
    void InstallTargets()
    {
        SetTextureQualityTarget(&m_Targets);
        SetLODQualityTarget(&m_Targets);
    }
    RecordingScreen& InstallScreen()
    {
        // The factory has to be set before the manager is initialized, otherwise the manager would
        // not be the recording one and the cast below would be wrong.
        SetScreenManagerFactory(&MakeRecordingScreen);
        InitScreenManager();
        return *static_cast<RecordingScreen*>(GetScreenManager());
    }

    // Belongs to the fixture, so each test starts with an empty call list.
    RecordingTargets m_Targets;
};

// --- The built-in levels ---

TEST_F(QualitySettingsTest, BuiltinLevelsAreTheDocumentedTable)
{
    // One row per field across the six levels, as the table is laid out.
    const std::vector<QualitySetting> levels = QualitySettings::MakeDefaultLevels();
    // Stops here on a wrong size, because the loops below index six levels without checking.
    ASSERT_EQ(levels.size(), 6u);
    const char* kNames[] = {"Fastest", "Fast", "Simple", "Good", "Beautiful", "Fantastic"};
    // Each row pairs a field name for the failure message with a pointer to that member, so one
    // loop can check every field of the same type.
    const struct
    {
        const char* field;
        int32_t QualitySetting::*member;
        int values[6];
    } kIntRows[] = {
        {"pixelLightCount", &QualitySetting::pixelLightCount, {0, 0, 1, 2, 3, 4}},
        {"shadows", &QualitySetting::shadows, {0, 0, 1, 2, 2, 2}},
        {"shadowResolution", &QualitySetting::shadowResolution, {0, 0, 0, 1, 2, 2}},
        {"shadowProjection", &QualitySetting::shadowProjection, {1, 1, 1, 1, 1, 1}},
        {"shadowCascades", &QualitySetting::shadowCascades, {1, 1, 1, 2, 2, 4}},
        {"blendWeights", &QualitySetting::blendWeights, {1, 2, 2, 2, 4, 4}},
        {"textureQuality", &QualitySetting::textureQuality, {1, 0, 0, 0, 0, 0}},
        {"anisotropicTextures", &QualitySetting::anisotropicTextures, {0, 0, 1, 1, 2, 2}},
        {"antiAliasing", &QualitySetting::antiAliasing, {0, 0, 0, 0, 2, 2}},
        {"vSyncCount", &QualitySetting::vSyncCount, {0, 0, 0, 1, 1, 1}},
        {"maximumLODLevel", &QualitySetting::maximumLODLevel, {0, 0, 0, 0, 0, 0}},
        {"particleRaycastBudget", &QualitySetting::particleRaycastBudget, {4, 16, 64, 256, 1024, 4096}},
    };
    const struct
    {
        const char* field;
        float QualitySetting::*member;
        float values[6];
    } kFloatRows[] = {
        {"shadowDistance", &QualitySetting::shadowDistance, {15.0f, 20.0f, 20.0f, 40.0f, 70.0f, 150.0f}},
        {"lodBias", &QualitySetting::lodBias, {0.3f, 0.4f, 0.7f, 1.0f, 1.5f, 2.0f}},
    };
    const struct
    {
        const char* field;
        bool QualitySetting::*member;
        bool values[6];
    } kBoolRows[] = {
        {"softParticles", &QualitySetting::softParticles, {false, false, false, false, true, true}},
        {"softVegetation", &QualitySetting::softVegetation, {false, false, false, true, true, true}},
    };
    // Levels outside and fields inside, so a failure names both: the trace gives the level and the
    // message gives the field.
    for (size_t level = 0; level < 6; ++level)
    {
        SCOPED_TRACE(kNames[level]);
        EXPECT_EQ(levels[level].name, kNames[level]);
        for (const auto& row : kIntRows)
            EXPECT_EQ(levels[level].*row.member, row.values[level]) << row.field;
        for (const auto& row : kFloatRows)
            EXPECT_EQ(levels[level].*row.member, row.values[level]) << row.field;
        for (const auto& row : kBoolRows)
            EXPECT_EQ(levels[level].*row.member, row.values[level]) << row.field;
    }
    // A record made without values is the first level.
    EXPECT_EQ(QualitySetting{}, levels[0]);
}

TEST_F(QualitySettingsTest, IsRegisteredAsClass47InSlot11)
{
    const ClassInfo* info = ClassIdToRtti(47);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->name, "QualitySettings");
    EXPECT_NE(info->factory, nullptr);
    EXPECT_EQ(GetBaseClassId(47), 6);
    // The getter answers what stands in the manager slot. It is null at first and gives the object
    // once the object has been put there.
    EXPECT_EQ(GetQualitySettings(), nullptr);
    QualitySettings* settings = NewQualitySettings();
    SetManagerByIndex(kQualitySettingsSlot, settings);
    EXPECT_EQ(GetQualitySettings(), settings);
}

TEST_F(QualitySettingsTest, ResetGivesTheBuiltinLevelsWithGoodCurrent)
{
    QualitySettings* settings = NewQualitySettings();
    // Made but neither loaded nor reset: no levels, index 0.
    EXPECT_TRUE(settings->GetLevels().empty());
    EXPECT_EQ(settings->GetCurrentIndex(), 0);
    // Set before Reset to show that Reset replaces the levels and the index but leaves this value
    // alone; the 3 is still there at the end.
    settings->SetStrippedMaximumLODLevel(3);
    settings->Reset();
    EXPECT_EQ(settings->GetLevels(), QualitySettings::MakeDefaultLevels());
    EXPECT_EQ(settings->GetCurrentIndex(), 3);
    EXPECT_EQ(settings->GetCurrent().name, "Good");
    // The getter reads from the current level: 40 is the distance in the Good column of the table.
    EXPECT_EQ(settings->GetShadowDistance(), 40.0f);
    EXPECT_EQ(settings->GetStrippedMaximumLODLevel(), 3);
}

TEST_F(QualitySettingsTest, PixelLightCountIsStoredUnchecked)
{
    QualitySettings* settings = NewResetSettings();
    InstallTargets();
    // The setter keeps even a negative count. Only the consistency check raises such a value to 0.
    settings->SetPixelLightCount(-5);
    EXPECT_EQ(settings->GetCurrent().pixelLightCount, -5);
    // Only the current level is changed; Simple at index 2 still has its built-in count of 1.
    EXPECT_EQ(settings->GetLevels()[2].pixelLightCount, 1);
    // Storing the count does not apply the level, so the targets hear nothing.
    EXPECT_TRUE(m_Targets.calls.empty());
    // Without levels there is nothing to store into, and nothing breaks.
    QualitySettings* empty = NewQualitySettings();
    empty->SetPixelLightCount(2);
    // With no levels the getters fall back on a default record, so the distance is 15, as in the
    // first level.
    EXPECT_EQ(empty->GetShadowDistance(), QualitySetting{}.shadowDistance);
}

// --- Layout ---

/// The record's fields in serialized order, from the table of the record.
void AppendLevel(ExpectedBytes& bytes, const QualitySetting& level)
{
    // The text is padded to 4 and the two bools take two bytes plus two of padding, so the fields
    // after them start on a multiple of 4. The last Align adds no bytes, since only four-byte
    // fields come before it, but it mirrors the alignment mark on the last field.
    bytes.String(level.name)
        .Int32(level.pixelLightCount)
        .Int32(level.shadows)
        .Int32(level.shadowResolution)
        .Int32(level.shadowProjection)
        .Int32(level.shadowCascades)
        .Float(level.shadowDistance)
        .Int32(level.blendWeights)
        .Int32(level.textureQuality)
        .Int32(level.anisotropicTextures)
        .Int32(level.antiAliasing)
        .Bool(level.softParticles)
        .Bool(level.softVegetation)
        .Align()
        .Int32(level.vSyncCount)
        .Float(level.lodBias)
        .Int32(level.maximumLODLevel)
        .Int32(level.particleRaycastBudget)
        .Align();
}

// Gives each number of the record its own value derived from base, so a field that is swapped,
// skipped or read twice changes the result. With base 101 the fields begin 102, 103, 104.
QualitySetting DistinctLevel(const char* name, int base)
{
    QualitySetting level;
    level.name = name;
    level.pixelLightCount = base + 1;
    level.shadows = base + 2;
    level.shadowResolution = base + 3;
    level.shadowProjection = base + 4;
    level.shadowCascades = base + 5;
    // Halves and quarters are exact in binary, so the floats can be compared with plain equality
    // after the round trip.
    level.shadowDistance = float(base) + 6.5f;
    level.blendWeights = base + 7;
    level.textureQuality = base + 8;
    level.anisotropicTextures = base + 9;
    level.antiAliasing = base + 10;
    // The two bools are always opposite, so exchanging them is noticed. An even base sets
    // softVegetation, an odd one softParticles.
    level.softParticles = (base & 1) != 0;
    level.softVegetation = (base & 1) == 0;
    level.vSyncCount = base + 11;
    level.lodBias = float(base) + 0.25f;
    level.maximumLODLevel = base + 12;
    // Negative, to show that the sign of the budget survives.
    level.particleRaycastBudget = -(base + 13);
    return level;
}

TEST_F(QualitySettingsTest, LayoutIsByteForByte)
{
    QualitySettings* settings = NewQualitySettings();
    // Names of 1, 2 and 4 bytes pad differently.
    settings->GetLevels() = {DistinctLevel("A", 0), DistinctLevel("Bc", 101), DistinctLevel("Defg", 202)};
    settings->SetCurrentIndex(2);
    // No level would use -9. It shows that the value is written and read as it is, without any
    // repair.
    settings->SetStrippedMaximumLODLevel(-9);

    ExpectedBytes expected;
    // The current index comes first, then the number of levels; the records follow, and the
    // stripped level closes the object.
    expected.Int32(2).Int32(3);
    for (const QualitySetting& level : settings->GetLevels())
        AppendLevel(expected, level);
    expected.Int32(-9);
    EXPECT_EQ(WriteObject(*settings), expected.Bytes());

    // Reads the hand-made bytes rather than the writer's output, so the reader is checked against
    // the layout on its own. Having consumed the full size proves that no byte was left over.
    QualitySettings* read = NewQualitySettings();
    EXPECT_EQ(ReadObject(*read, expected.Bytes()), expected.Bytes().size());
    EXPECT_EQ(read->GetLevels(), settings->GetLevels());
    EXPECT_EQ(read->GetCurrentIndex(), 2);
    EXPECT_EQ(read->GetStrippedMaximumLODLevel(), -9);
}

TEST_F(QualitySettingsTest, TypeTreeHasTheVersionsAndMetaFlags)
{
    QualitySettings* settings = NewResetSettings();
    TypeTree tree;
    // The tree is generated from settings with levels, but it describes the element type once,
    // whatever the number of levels.
    GenerateTypeTree(*settings, tree, 0);
    EXPECT_EQ(tree.m_Type, "QualitySettings");
    EXPECT_EQ(tree.m_Version, 5);
    ASSERT_EQ(tree.m_Children.size(), 3u);
    auto child = tree.m_Children.begin();
    EXPECT_EQ(child->m_Name, "m_CurrentQuality");
    EXPECT_EQ(child->m_Type, "int");
    EXPECT_EQ(child->m_MetaFlag, 0x800u);
    ++child;
    EXPECT_EQ(child->m_Name, "m_QualitySettings");
    EXPECT_EQ(child->m_Type, "vector");
    // The mark for aligned children is masked out, because it comes from the fields inside the
    // record and not from the list's own flags.
    EXPECT_EQ(child->m_MetaFlag & ~uint32_t(kMetaAnyChildAligns), 0x800u);
    ++child;
    EXPECT_EQ(child->m_Name, "m_StrippedMaximumLODLevel");
    EXPECT_EQ(child->m_Type, "int");
    EXPECT_EQ(child->m_MetaFlag, 0u);

    // The list's node holds an Array node whose data child describes one element, so the path
    // passes through both.
    const TypeTree* record = FindTypeTreeByPath(tree, "m_QualitySettings.Array.data");
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->m_Type, "QualitySetting");
    EXPECT_EQ(record->m_Version, 2);
    const struct
    {
        const char* name;
        const char* type;
        uint32_t flags;  // without the alignment marks
        bool aligned;
    } kFields[] = {
        {"name", "string", 0x800, false},          {"pixelLightCount", "int", 0x800, false},
        {"shadows", "int", 0x800, false},          {"shadowResolution", "int", 0x800, false},
        {"shadowProjection", "int", 0x800, false}, {"shadowCascades", "int", 0x800, false},
        {"shadowDistance", "float", 0x800, false}, {"blendWeights", "int", 0x800, false},
        {"textureQuality", "int", 0x800, false},   {"anisotropicTextures", "int", 0x800, false},
        {"antiAliasing", "int", 0x800, false},     {"softParticles", "bool", 0x800, false},
        {"softVegetation", "bool", 0x801, true},   {"vSyncCount", "int", 0x800, false},
        {"lodBias", "float", 0x800, false},        {"maximumLODLevel", "int", 0x800, false},
        {"particleRaycastBudget", "int", 0x800, true},
    };
    // The counts must agree before the walk, since the loop advances the child iterator without
    // comparing it with the end.
    ASSERT_EQ(record->m_Children.size(), std::size(kFields));
    auto field = record->m_Children.begin();
    for (const auto& expected : kFields)
    {
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(field->m_Name, expected.name);
        EXPECT_EQ(field->m_Type, expected.type);
        // The alignment marks are removed here and the field's own mark is checked separately
        // below. It is expected on softVegetation and on particleRaycastBudget, the two places
        // where the record pads.
        EXPECT_EQ(field->m_MetaFlag & ~uint32_t(kMetaAlignBytes | kMetaAnyChildAligns), expected.flags);
        EXPECT_EQ((field->m_MetaFlag & kMetaAlignBytes) != 0, expected.aligned);
        ++field;
    }
}

// --- Repairs after loading ---

TEST_F(QualitySettingsTest, ConsistencyCheckRepairsEveryOption)
{
    const struct
    {
        const char* field;
        int32_t QualitySetting::*member;
        int input;
        int repaired;
    } kIntCases[] = {
        {"pixelLightCount", &QualitySetting::pixelLightCount, -3, 0},
        {"pixelLightCount", &QualitySetting::pixelLightCount, 99, 99},
        {"shadows", &QualitySetting::shadows, -1, 0},
        {"shadows", &QualitySetting::shadows, 3, 2},
        {"shadowResolution", &QualitySetting::shadowResolution, 4, 3},
        {"shadowProjection", &QualitySetting::shadowProjection, 2, 1},
        {"shadowProjection", &QualitySetting::shadowProjection, -2, 0},
        {"shadowCascades", &QualitySetting::shadowCascades, 0, 1},
        {"shadowCascades", &QualitySetting::shadowCascades, 3, 2},
        {"shadowCascades", &QualitySetting::shadowCascades, 4, 4},
        {"shadowCascades", &QualitySetting::shadowCascades, 5, 4},
        {"antiAliasing", &QualitySetting::antiAliasing, -4, 0},
        {"antiAliasing", &QualitySetting::antiAliasing, 1, 0},
        {"antiAliasing", &QualitySetting::antiAliasing, 2, 2},
        {"antiAliasing", &QualitySetting::antiAliasing, 3, 2},
        {"antiAliasing", &QualitySetting::antiAliasing, 4, 4},
        {"antiAliasing", &QualitySetting::antiAliasing, 6, 4},
        {"antiAliasing", &QualitySetting::antiAliasing, 7, 4},
        {"antiAliasing", &QualitySetting::antiAliasing, 8, 8},
        {"antiAliasing", &QualitySetting::antiAliasing, 16, 8},
        {"blendWeights", &QualitySetting::blendWeights, 0, 1},
        {"blendWeights", &QualitySetting::blendWeights, 3, 2},
        {"blendWeights", &QualitySetting::blendWeights, 4, 4},
        {"blendWeights", &QualitySetting::blendWeights, 9, 4},
        {"textureQuality", &QualitySetting::textureQuality, -1, 0},
        {"textureQuality", &QualitySetting::textureQuality, 11, 10},
        {"anisotropicTextures", &QualitySetting::anisotropicTextures, 4, 3},
        {"vSyncCount", &QualitySetting::vSyncCount, 3, 2},
        {"vSyncCount", &QualitySetting::vSyncCount, -1, 0},
        {"maximumLODLevel", &QualitySetting::maximumLODLevel, 8, 7},
        {"maximumLODLevel", &QualitySetting::maximumLODLevel, -1, 0},
        {"particleRaycastBudget", &QualitySetting::particleRaycastBudget, -7, -7},
    };
    // A NaN compares false with everything, so a check that only asks whether the value is below 0
    // would let it through. The repair must still turn it into 0.
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        const char* field;
        float QualitySetting::*member;
        float input;
        float repaired;
    } kFloatCases[] = {
        {"lodBias", &QualitySetting::lodBias, -1.0f, 0.0f},
        {"lodBias", &QualitySetting::lodBias, 0.0f, 0.0f},
        {"lodBias", &QualitySetting::lodBias, kNaN, 0.0f},
        {"lodBias", &QualitySetting::lodBias, 0.5f, 0.5f},
        {"shadowDistance", &QualitySetting::shadowDistance, -5.0f, 0.0f},
        {"shadowDistance", &QualitySetting::shadowDistance, 1e6f, 1e6f},
    };
    QualitySettings* settings = NewQualitySettings();
    for (const auto& c : kIntCases)
    {
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.input));
        QualitySetting level;
        level.*c.member = c.input;
        // Each case gets a list of a single level in which one field differs from the default
        // record.
        settings->GetLevels() = {level};
        settings->CheckConsistency();
        QualitySetting expected;
        expected.*c.member = c.repaired;
        // Compares the whole record, so a repair that also touches another field fails the case.
        EXPECT_EQ(settings->GetLevels().at(0), expected);
    }
    for (const auto& c : kFloatCases)
    {
        SCOPED_TRACE(std::string(c.field) + " " + std::to_string(c.input));
        QualitySetting level;
        level.*c.member = c.input;
        settings->GetLevels() = {level};
        settings->CheckConsistency();
        QualitySetting expected;
        expected.*c.member = c.repaired;
        EXPECT_EQ(settings->GetLevels().at(0), expected);
    }
    // Names and the two bools are not touched.
    QualitySetting level;
    level.name = "";
    // True is not the default here, so a check that resets the bools would be noticed.
    level.softParticles = true;
    settings->GetLevels() = {level};
    settings->CheckConsistency();
    EXPECT_EQ(settings->GetLevels().at(0), level);
}

// A negative index goes to the first level and one past the end to the last: with six levels 9
// becomes 5. The extreme integers check that the comparison does not overflow.
TEST_F(QualitySettingsTest, ConsistencyCheckPutsTheIndexOnALevel)
{
    const struct
    {
        int levels;
        int index;
        int repaired;
    } kCases[] = {{6, -1, 0}, {6, 9, 5}, {6, 5, 5}, {2, INT32_MAX, 1}, {1, INT32_MIN, 0}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(std::to_string(c.levels) + " levels, index " + std::to_string(c.index));
        QualitySettings* settings = NewResetSettings();
        // Reset gives six levels, so resizing only cuts the list down to the wanted length.
        settings->GetLevels().resize(size_t(c.levels));
        settings->SetCurrentIndex(c.index);
        settings->CheckConsistency();
        EXPECT_EQ(settings->GetCurrentIndex(), c.repaired);
    }
}

TEST_F(QualitySettingsTest, AnEmptyLevelListLoadsAsOneGoodLevel)
{
    ExpectedBytes stored;
    // Index 4, no levels, stripped level 0. The index points at nothing until the list is
    // repaired.
    stored.Int32(4).Int32(0).Int32(0);
    QualitySettings* settings = NewQualitySettings();
    ASSERT_EQ(ReadObject(*settings, stored.Bytes()), stored.Bytes().size());
    settings->CheckConsistency();
    // The repaired list holds a single level, the built-in Good one, so the index has to fall from
    // 4 to 0.
    settings->FinishLoad(kFinishLoadLoaded);
    ASSERT_EQ(settings->GetLevels().size(), 1u);
    EXPECT_EQ(settings->GetLevels()[0], QualitySettings::MakeDefaultLevels()[kQualityGood]);
    EXPECT_EQ(settings->GetCurrentIndex(), 0);
}

// Every shorter prefix of valid data is read, so the data breaks off inside counts, names, numbers
// and padding alike. Whatever was read, the repairs must leave at least one level and an index on
// the list.
TEST_F(QualitySettingsTest, TruncatedDataStillEndsOnALevel)
{
    InstallTargets();
    QualitySettings* written = NewResetSettings();
    // The last level is current, so a cut that loses levels can leave the index past the end.
    written->SetCurrentIndex(5);
    const std::vector<uint8_t> bytes = WriteObject(*written);
    LogCapture log;
    for (size_t cut = 0; cut < bytes.size(); ++cut)
    {
        SCOPED_TRACE(cut);
        QualitySettings* settings = NewQualitySettings();
        ReadObject(*settings, std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::ptrdiff_t(cut)));
        // The same order as a real load: read, repair, then the after-load step, which applies a
        // level and so needs a usable list.
        settings->CheckConsistency();
        settings->FinishLoad(kFinishLoadLoaded);
        ASSERT_FALSE(settings->GetLevels().empty());
        EXPECT_GE(settings->GetCurrentIndex(), 0);
        EXPECT_LT(size_t(settings->GetCurrentIndex()), settings->GetLevels().size());
        // One object is made per cut, so each is destroyed before the next.
        DestroySingleObject(settings);
    }
    // One record with an empty name is the smallest the reader must accept.
    ExpectedBytes smallest;
    smallest.Int32(0).Int32(1);
    AppendLevel(smallest, QualitySetting{.name = ""});
    smallest.Int32(0);
    // Index, count, one record and the stripped level. The record takes 64 bytes: 4 for the empty
    // name, 40 for ten numbers, 4 for the padded bools and 16 for the last four numbers.
    ASSERT_EQ(smallest.Bytes().size(), 4u + 4u + 64u + 4u);
    QualitySettings* settings = NewQualitySettings();
    // Clears what the truncated reads may have logged, so the check below judges only the complete
    // one.
    log.Clear();
    EXPECT_EQ(ReadObject(*settings, smallest.Bytes()), smallest.Bytes().size());
    EXPECT_TRUE(log.Entries().empty());
    ASSERT_EQ(settings->GetLevels().size(), 1u);
    EXPECT_EQ(settings->GetLevels()[0].name, "");
}

TEST_F(QualitySettingsTest, AfterLoadWithoutRepairsKeepsTheIndexOnTheList)
{
    // Even when nothing repaired the loaded list, the after-load step never
    // leaves an index past the levels for the readers.
    InstallTargets();
    QualitySettings* settings = NewQualitySettings();
    // The consistency check is left out on purpose, and the object has no levels, so index 4 is
    // past the end when the after-load step runs.
    settings->SetCurrentIndex(4);
    settings->FinishLoad(kFinishLoadLoaded);
    EXPECT_EQ(settings->GetCurrentIndex(), 0);
    EXPECT_EQ(settings->GetCurrent(), QualitySetting{});
    EXPECT_TRUE(m_Targets.calls.empty());  // no level to apply
}

// --- The level from the preference ---

TEST_F(QualitySettingsTest, ThePreferenceChoosesTheLevelOnEveryLoad)
{
    // A stored preference wins over the loaded index, and whichever is used is limited to the
    // list. With six levels a preference of 9 gives 5 and -1 gives 0.
    const struct
    {
        const char* name;
        bool stored;
        int preference;
        int loadedIndex;
        int chosen;
    } kCases[] = {
        {"a level past the last", true, 9, 2, 5},
        {"a negative level", true, -1, 2, 0},
        {"a level on the list", true, 1, 4, 1},
        {"no preference keeps the loaded level", false, 0, 4, 4},
        {"no preference, loaded past the last", false, 0, 7, 5},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // Removes the previous case's preference; without this the cases that expect none would
        // still find one.
        HostUserDefaults::Standard().Reset();
        if (c.stored)
            PlayerPrefs::SetInt("VornaGraphicsQuality", c.preference);
        QualitySettings* settings = NewResetSettings();
        settings->SetCurrentIndex(c.loadedIndex);
        settings->FinishLoad(kFinishLoadLoaded);
        EXPECT_EQ(settings->GetCurrentIndex(), c.chosen);
    }

    // A text under the key is no level, and the player never writes it.
    HostUserDefaults::Standard().Reset();
    // Index 3 from Reset must stay even though the text reads like a number. The text itself must
    // also still be there afterwards.
    PlayerPrefs::SetString("VornaGraphicsQuality", "1");
    QualitySettings* settings = NewResetSettings();
    settings->FinishLoad(kFinishLoadLoaded);
    EXPECT_EQ(settings->GetCurrentIndex(), kQualityGood);
    EXPECT_EQ(PlayerPrefs::GetString("VornaGraphicsQuality"), "1");

    // Read again on the next after-load call.
    PlayerPrefs::SetInt("VornaGraphicsQuality", 1);
    settings->FinishLoad(kFinishLoadLoaded);
    EXPECT_EQ(settings->GetCurrentIndex(), 1);
    PlayerPrefs::SetInt("VornaGraphicsQuality", 4);
    // The preference is also read when the settings were created from code, not only after
    // loading.
    settings->FinishLoad(kFinishLoadCreatedFromCode);
    EXPECT_EQ(settings->GetCurrentIndex(), 4);
}

// --- Applying a level ---

TEST_F(QualitySettingsTest, ApplyHandsTheLevelToTexturesAndLOD)
{
    InstallTargets();
    QualitySettings* settings = NewResetSettings();
    QualitySetting& level = settings->GetLevels()[kQualityBeautiful];
    level.anisotropicTextures = 2;
    level.textureQuality = 3;
    level.lodBias = 1.5f;
    level.maximumLODLevel = 4;
    settings->SetCurrentIndex(kQualityBeautiful);
    // A previous index of -1 stands for no earlier level. The texture call asks for a reload even
    // though the second argument is false.
    settings->ApplyCurrentLevel(-1, false);
    // The order is part of the check: anisotropic mode, texture quality, LOD bias, then maximum
    // LOD level.
    const std::vector<std::string> expected = {"aniso 2", "texture 3 reload", "bias 1.500000", "maxLOD 4"};
    EXPECT_EQ(m_Targets.calls, expected);

    // The after-load step applies the chosen level.
    m_Targets.calls.clear();
    // Preference 0 moves the settings from Beautiful to Fastest, whose built-in values appear in
    // the next expected list.
    PlayerPrefs::SetInt("VornaGraphicsQuality", 0);
    settings->FinishLoad(kFinishLoadLoaded);
    const std::vector<std::string> fastest = {"aniso 0", "texture 1 reload", "bias 0.300000", "maxLOD 0"};
    EXPECT_EQ(m_Targets.calls, fastest);

    // Without a LOD group manager only the textures hear of it.
    m_Targets.calls.clear();
    SetLODQualityTarget(nullptr);
    settings->ApplyCurrentLevel(-1, false);
    const std::vector<std::string> texturesOnly = {"aniso 0", "texture 1 reload"};
    EXPECT_EQ(m_Targets.calls, texturesOnly);
}

// While playing, the larger of the level's own maximum and the stripped level is handed on: 0 and
// 2 give 2, 3 and 2 give 3. Otherwise the level's value goes through unchanged.
TEST_F(QualitySettingsTest, TheStrippedLODLevelIsAFloorOnlyWhilePlaying)
{
    InstallTargets();
    const struct
    {
        const char* name;
        bool playing;
        int levelMaximum;
        int stripped;
        int handedOn;
    } kCases[] = {
        {"playing", true, 0, 2, 2},
        {"not playing", false, 0, 2, 0},
        {"playing, level above the floor", true, 3, 2, 3},
        {"not playing, level above the floor", false, 3, 2, 3},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // Set before the level is applied, because the play mode decides whether the floor counts.
        SetPlayModeActive(c.playing);
        QualitySettings* settings = NewResetSettings();
        settings->GetLevels()[kQualityGood].maximumLODLevel = c.levelMaximum;
        settings->SetStrippedMaximumLODLevel(c.stripped);
        m_Targets.calls.clear();
        settings->ApplyCurrentLevel(-1, false);
        // Guards the call to back() below, which needs at least one recorded call. The maximum LOD
        // level is the last thing handed on.
        ASSERT_FALSE(m_Targets.calls.empty());
        EXPECT_EQ(m_Targets.calls.back(), "maxLOD " + std::to_string(c.handedOn));
    }
}

TEST_F(QualitySettingsTest, ASurfaceChangeRequestsTheResolutionOnce)
{
    RecordingScreen& screen = InstallScreen();
    // The new level always has 4 samples and a sync count of 1, and the previous values go into
    // level 0. A request is expected only if one of them differs, expensive changes are allowed
    // and the previous index is on the list; 6 is just past the six levels.
    const struct
    {
        const char* name;
        int previousAntiAliasing;
        int previousVSync;
        int previousIndex;
        bool expensive;
        bool requested;
    } kCases[] = {
        {"same samples and sync", 4, 1, 0, true, false},
        {"other samples", 2, 1, 0, true, true},
        {"other sync", 4, 0, 0, true, true},
        {"both differ", 0, 2, 0, true, true},
        {"cheap changes only", 0, 2, 0, false, false},
        {"no previous level", 0, 2, -1, true, false},
        {"previous past the list", 0, 2, 6, true, false},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        QualitySettings* settings = NewResetSettings();
        settings->GetLevels()[0].antiAliasing = c.previousAntiAliasing;
        settings->GetLevels()[0].vSyncCount = c.previousVSync;
        settings->GetLevels()[kQualityGood].antiAliasing = 4;
        settings->GetLevels()[kQualityGood].vSyncCount = 1;
        // All cases share one screen, so the pending request and the counter are cleared for each.
        screen.SetRequest(-1, -1, -1, -1);
        screen.resolutionQueries = 0;
        settings->ApplyCurrentLevel(c.previousIndex, c.expensive);
        // No refresh rate is pending, so a re-request asks for the current resolution once. A
        // count of 2 would mean the change was requested twice.
        EXPECT_EQ(screen.resolutionQueries, c.requested ? 1 : 0);
        if (c.requested)
        {
            // Nothing was asked for in this frame, so the request repeats the current size, mode
            // and rate of the screen.
            EXPECT_EQ(screen.GetRequestedWidth(), 640);
            EXPECT_EQ(screen.GetRequestedHeight(), 480);
            EXPECT_EQ(screen.GetRequestedFullscreen(), 1);
            EXPECT_EQ(screen.GetRequestedRefreshRate(), 60);
        }
        else
            EXPECT_EQ(screen.GetRequestedWidth(), -1);
    }
}

TEST_F(QualitySettingsTest, ReapplyingKeepsWhatTheFrameAlreadyRequested)
{
    RecordingScreen& screen = InstallScreen();
    // Width and windowed mode are already asked for, height and rate are not. The gaps are filled
    // from the screen, with 480 and 60.
    screen.SetRequest(800, -1, 0, -1);
    QualitySettings::ReapplyResolution();
    EXPECT_EQ(screen.GetRequestedWidth(), 800);
    EXPECT_EQ(screen.GetRequestedHeight(), 480);
    EXPECT_EQ(screen.GetRequestedFullscreen(), 0);  // windowed was asked for
    EXPECT_EQ(screen.GetRequestedRefreshRate(), 60);

    // Now the width is open and the rate of 30 is given, so the current resolution need not be
    // asked for and the counter stays at 0.
    screen.SetRequest(-1, 300, 1, 30);
    screen.resolutionQueries = 0;
    QualitySettings::ReapplyResolution();
    EXPECT_EQ(screen.GetRequestedWidth(), 640);
    EXPECT_EQ(screen.GetRequestedHeight(), 300);
    EXPECT_EQ(screen.GetRequestedFullscreen(), 1);
    EXPECT_EQ(screen.GetRequestedRefreshRate(), 30);
    EXPECT_EQ(screen.resolutionQueries, 0);

    // Without a screen manager there is nobody to ask.
    ReleaseScreenManager();
    // The call must simply return; no expectation follows because there is nothing left to
    // inspect.
    QualitySettings::ReapplyResolution();
}
}  // namespace

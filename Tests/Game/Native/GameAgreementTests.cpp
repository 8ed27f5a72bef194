// The built game project (the game's data folder, from Content/Project.json
// and the settings written from Content/Constants.json) agrees with the
// texts: every tag is a tag of the tag manager, every axis and button name an
// axis of the input settings, every level name a scene of the build
// settings; the layers sit where the settings put them, and every length a
// text states holds.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "Runtime/Core/Files/PathNameUtility.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/KeyNames.h"
#include "Runtime/Player/PlayerClassBindings.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Player/ScreenManager.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Player/TimeManager.h"
#include "Tests/Runtime/Shaders/ShaderAssetTestSupport.h"

namespace
{
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Loads the built project's global managers once per test and keeps typed pointers to them, beside
// the parsed constants the project is compared with.
class GameAgreement : public testing::Test
{
protected:
    void SetUp() override
    {
        GraphicsCaps caps;
        caps.hasFixedFunction = true;
        SetGfxDevice(std::make_unique<GfxDeviceNull>(caps));
        CreateTagsAndLayers();
        StartShaderAssetObjectModel(m_Bindings, VORNA_GAME_DATA, GetPlayerClassBindings());
        // The last two arguments make malformed JSON throw and let the file carry comments.
        m_Constants = nlohmann::json::parse(ReadText(VORNA_GAME_CONSTANTS), nullptr, true, true);
        // The global managers lead "mainData"; the classes this test does
        // not register stay unloaded.
        const std::string mainData = AppendPathName(VORNA_GAME_DATA, "mainData");
        // The managers are recognised by type, not by a fixed id, so their order in the file may
        // change within ids 1 to 20. An object that did not load is null, and dynamic_cast of null
        // is null, so it falls through every branch.
        for (int32_t localId = 1; localId <= 20; ++localId)
        {
            const int32_t id = GetPersistentManager().InstanceIDFromPathAndLocalID(mainData, localId);
            Object* object = ResolveInstanceId(id);
            if (auto* input = dynamic_cast<InputManager*>(object))
                m_Input = input;
            else if (auto* build = dynamic_cast<BuildSettings*>(object))
                m_Build = build;
            else if (auto* time = dynamic_cast<TimeManager*>(object))
                m_Time = time;
            else if (auto* tags = dynamic_cast<TagManager*>(object))
                m_Tags = tags;
            else if (auto* quality = dynamic_cast<QualitySettings*>(object))
                m_Quality = quality;
            else if (auto* player = dynamic_cast<PlayerSettings*>(object))
                m_Player = player;
        }
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the object model, then the tags and layers, then the device.
        StopShaderAssetObjectModel();
        DestroyTagsAndLayers();
        SetGfxDevice(nullptr);
    }
    // Exact, case-sensitive match. It dereferences m_Input unchecked, so a test asserts that
    // pointer before calling this.
    bool HasAxis(const std::string& name) const
    {
        for (const InputAxis& axis : m_Input->GetAxes())
            if (axis.GetName() == name)
                return true;
        return false;
    }

    std::vector<ClassBinding> m_Bindings;
    nlohmann::json m_Constants;
    // These stay null when SetUp meets no object of the type, so a test asserts each one it uses
    // before reading through it.
    InputManager* m_Input = nullptr;
    BuildSettings* m_Build = nullptr;
    TimeManager* m_Time = nullptr;
    TagManager* m_Tags = nullptr;
    QualitySettings* m_Quality = nullptr;
    PlayerSettings* m_Player = nullptr;
};
}  // namespace

TEST_F(GameAgreement, EveryTextNamesWhatTheProjectDefines)
{
    ASSERT_NE(m_Input, nullptr);
    ASSERT_NE(m_Build, nullptr);
    ASSERT_NE(m_Tags, nullptr);
    // Collects the kinds that were really compared. Without the final check on this set, a
    // constants file that lost all its tags, or its whole "texts" list, would pass with nothing
    // tested.
    std::set<std::string> kindsSeen;
    for (const auto& entry : m_Constants["texts"])
    {
        const std::string kind = entry["kind"], text = entry["text"], name = entry["name"];
        SCOPED_TRACE(name + " \"" + text + "\"");
        // Names are looked up the way the game would find them. A layer must also sit at the
        // stated index, while for the other kinds it is enough that the name exists. Other kinds
        // skip the insert below and so never reach kindsSeen.
        if (kind == "tag")
            EXPECT_GE(FindTagByName(text), 0) << "not a tag of the tag manager";
        else if (kind == "axis" || kind == "button")
            EXPECT_TRUE(HasAxis(text)) << "not an axis of the input settings";
        else if (kind == "level")
            EXPECT_GE(m_Build->FindLevelIndex(text), 0) << "not a scene of the build settings";
        else if (kind == "layer")
            EXPECT_EQ(FindLayerByName(text), entry["index"].get<int>());
        else
            continue;
        kindsSeen.insert(kind);
    }
    EXPECT_EQ(kindsSeen, (std::set<std::string>{"axis", "button", "layer", "level", "tag"}));
}

TEST_F(GameAgreement, EveryStatedLengthHolds)
{
    // Counts the entries compared, 21 in all, so that an entry which loses its "length" fails the
    // test instead of dropping out unnoticed.
    int checked = 0;
    for (const auto& entry : m_Constants["texts"])
        if (entry.contains("length"))
        {
            const std::string text = entry["text"];
            // size() counts bytes, so a character outside ASCII adds more than one to the length.
            EXPECT_EQ(text.size(), entry["length"].get<size_t>()) << entry["name"];
            ++checked;
        }
    // The level spawner's eight texts; the round HUD's five keys, six
    // styles, prefix and separator.
    EXPECT_EQ(checked, 8 + 5 + 6 + 2);
}

TEST_F(GameAgreement, TheSettingsOfTheBuiltProject)
{
    ASSERT_NE(m_Build, nullptr);
    // The order matters: a level's place here is its index in the build settings, checked both
    // from index to name and from name to index.
    const char* const kLevels[] = {"Title", "Select", "Flight", "Vehicle", "Harbour", "Docks", "Pads", "Tap"};
    ASSERT_EQ(m_Build->GetLevelCount(), 8);
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(m_Build->GetLevelName(i), kLevels[i]);
        EXPECT_EQ(m_Build->FindLevelIndex(kLevels[i]), i) << "scene names are unique";
    }
    EXPECT_EQ(FindLayerByName("Character"), 8);
    EXPECT_EQ(FindLayerByName("Terrain"), 9);
    // The fifteen default axes, then the brake on the space key.
    ASSERT_NE(m_Input, nullptr);
    // An ASSERT, because the lines below read elements 14 and 15 and must not run on a shorter
    // list.
    ASSERT_EQ(m_Input->GetAxes().size(), 16u);
    EXPECT_EQ(m_Input->GetAxes()[0].GetName(), "Horizontal");
    EXPECT_EQ(m_Input->GetAxes()[14].GetName(), "Jump");
    EXPECT_EQ(m_Input->GetAxes()[15].GetName(), "Brake");
    // Compared through the key name table, so the test does not depend on the number behind the
    // space key.
    EXPECT_EQ(m_Input->GetAxes()[15].GetPositiveButton(), StringToKeyCode("space"));
    ASSERT_NE(m_Time, nullptr);
    // 0.02 seconds a step is 50 fixed steps a second.
    EXPECT_FLOAT_EQ(m_Time->GetFixedDeltaTime(), 0.02f);
    ASSERT_NE(m_Quality, nullptr);
    EXPECT_EQ(m_Quality->GetLevels().size(), 1u);
    EXPECT_EQ(m_Quality->GetCurrentIndex(), 0);
    ASSERT_NE(m_Player, nullptr);
    EXPECT_EQ(m_Player->defaultScreenOrientation, kLandscapeLeft);
}

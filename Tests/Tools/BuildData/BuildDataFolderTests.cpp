// What vorna-build-data writes, read back by vorna-inspect --json: the file
// of each level and its shared assets, references within and across files,
// the class defaults kept under the fields given, and the demo data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Tests/Support/ScratchFolder.h"
#include "Tests/Tools/BuildData/BuildDataTestSupport.h"
#include "Tools/BuildData/DataFolderBuilder.h"

using nlohmann::json;

namespace
{
// Builds data folders with vorna-build-data as a child process, then reads them back in three
// ways: the file listing, the raw bytes of files, and the JSON that InspectJson returns for a data
// file. Two numbering rules run through the tests. An object's path id is its place in its file,
// counted from 1, except in the default resources, where it is a table row. A reference pairs that
// id with a file number, 0 for the file itself and n for entry n of its externals.
constexpr int kGameObjectClassId = 1;
constexpr int kTransformClassId = 4;
constexpr int kPreloadDataClassId = 150;
constexpr int kShaderClassId = 48;
constexpr int kMaterialClassId = 21;
constexpr int kMeshClassId = 43;

// Ship names its transform before that one is declared, so names must resolve forward. Wave, in
// level 1, has a father among level 0's assets, which forces a reference across files. The one
// axis gives just m_Name, which leaves its other fields to the defaults, and the second assembly
// is stored under a name that differs from its source path.
constexpr const char* kTwoLevels = R"({
  "managers": [
    {"class": "BuildSettings", "fields": {"levels": ["Scenes/Menu.scn", "Scenes/Sea.scn"]}},
    {"class": "InputManager", "fields": {"m_Axes": [{"m_Name": "Steer"}]}},
    {"class": "TimeManager"}
  ],
  "levels": [
    {"objects": [
       {"class": "GameObject", "name": "Ship",
        "fields": {"m_Name": "Ship", "m_IsActive": true, "m_Layer": 4,
                   "m_Component": [{"first": 4, "second": "Ship transform"}]}},
       {"class": "Transform", "name": "Ship transform",
        "fields": {"m_GameObject": "Ship", "m_LocalPosition": {"x": 1.5, "y": -2, "z": 0.25}}}],
     "assets": [
       {"class": "GameObject", "name": "Buoy", "fields": {"m_Name": "Buoy"}},
       {"class": "Transform", "name": "Buoy transform", "fields": {"m_GameObject": "Buoy"}}]},
    {"objects": [
       {"class": "Transform", "name": "Wave", "fields": {"m_Father": "Buoy transform", "m_GameObject": null}}]}
  ],
  "assemblies": ["Game.dll", {"file": "lib/Engine.dll", "name": "VornaEngine/VornaEngine.dll"}]
})";

// A reference in the shape the inspector prints. Reference(0, 5) is object 5 of the same file,
// Reference(1, 3) is object 3 of the file listed first in externals, and Reference(0, 0) points at
// nothing.
json Reference(int fileId, int pathId)
{
    return json{{"m_FileID", fileId}, {"m_PathID", pathId}};
}

// Reads in binary and through the stream buffer, so nul bytes, line ends and blanks come back
// unchanged. A file that cannot be opened gives an empty string and no error.
std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The class ids of an inspected file's objects, in path-id order.
std::vector<int> ClassIds(const json& inspected)
{
    std::vector<int> ids;
    for (const json& object : inspected["objects"])
        ids.push_back(object["classId"].get<int>());
    return ids;
}

/// The level's asset list, as the inspector shows it once the class is
/// linked, or from the summary's byte count (a count and one 8-byte
/// reference per asset after the empty name) until then.
void ExpectPreloadData(const std::string& path, const json& inspected, const std::vector<int>& assetIds,
                       const std::string& scratch)
{
    // In a shared assets file the preload list has path id 1, so the level's own assets start at
    // 2.
    const json* preload = FindObject(inspected, 1);
    // ASSERT leaves this helper and not the test that called it; it keeps the lines below from
    // following a null pointer.
    ASSERT_NE(preload, nullptr);
    EXPECT_EQ((*preload)["classId"], kPreloadDataClassId);
    if (!(*preload)["value"].is_null())
    {
        // Starts as an empty array and not as null, so that a level without assets compares equal
        // to an empty list. For the ids 2 and 3 the loop gives two references with file 0.
        json expected = json::array();
        for (int id : assetIds)
            expected.push_back(Reference(0, id));
        EXPECT_EQ((*preload)["value"]["m_Assets"]["Array"], expected);
        return;
    }
    const ChildRun summary = RunChild(VORNA_INSPECT_PATH, {path}, scratch);
    // For two assets the size is 8 + 8 * 2 = 24 bytes. The text stops after "bytes at", so the
    // object's offset is not tied down.
    const std::string line = "  1  class 150 PreloadData  " + std::to_string(8 + 8 * assetIds.size()) + " bytes at ";
    EXPECT_NE(summary.out.find(line), std::string::npos) << summary.out;
}

class BuildDataFolder : public testing::Test
{
protected:
    ScratchFolder m_Scratch;
};
}  // namespace

// Command-line assemblies are numbered on after those in the description and are stored in Managed
// under the last part of their path, so build/Engine.dll becomes Managed/Engine.dll.
TEST_F(BuildDataFolder, AssembliesGivenOnTheCommandLineFollowTheDescriptions)
{
    std::filesystem::create_directory(m_Scratch.Join("build"));
    m_Scratch.WriteFile("Game.dll", "game assembly");
    m_Scratch.WriteFile("build/Engine.dll", "engine assembly");
    m_Scratch.WriteFile("build/Engine.dll.mdb", "engine symbols");
    const std::string description = m_Scratch.WriteFile(
        "one-level.json", R"({"managers": [], "levels": [{"objects": []}], "assemblies": ["Game.dll"]})");
    const std::string data = m_Scratch.Join("Data");
    const ChildRun run = RunBuildData({"--assembly", m_Scratch.Join("build/Engine.dll"), "--assembly",
                                       m_Scratch.Join("build/Engine.dll.mdb"), description, data},
                                      m_Scratch.Path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadBytes(data + "/Managed/Game.dll"), "game assembly");
    EXPECT_EQ(ReadBytes(data + "/Managed/Engine.dll"), "engine assembly");
    EXPECT_EQ(ReadBytes(data + "/Managed/Engine.dll.mdb"), "engine symbols");

    // A name the description already takes is refused like a duplicate in it.
    const ChildRun twice =
        RunBuildData({"--assembly", m_Scratch.Join("Game.dll"), description, m_Scratch.Join("Twice")}, m_Scratch.Path());
    EXPECT_EQ(twice.exitCode, 1);
    // The description's one assembly holds index 0, so the one from the command line is reported
    // as assemblies[1].
    EXPECT_NE(twice.err.find("assemblies[1]: the name \"Game.dll\" is taken by assemblies[0]"), std::string::npos)
        << twice.err;
}

// Checks that the names used in the description end up as the right numbers: within mainData, from
// level 1 into level 0's assets, and in the preload lists of both levels.
TEST_F(BuildDataFolder, TwoLevelsRoundTripThroughTheInspector)
{
    std::filesystem::create_directory(m_Scratch.Join("lib"));
    m_Scratch.WriteFile("Game.dll", "game assembly");
    // The length is given because a plain C string would end at the nul: 6 bytes of engine, the
    // nul and 8 bytes of assembly make 15.
    m_Scratch.WriteFile("lib/Engine.dll", std::string("engine\0assembly", 15));
    const std::string description = m_Scratch.WriteFile("two-levels.json", kTwoLevels);
    const std::string data = m_Scratch.Join("Data");
    const ChildRun run = RunBuildData({description, data + "/"}, m_Scratch.Path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");

    // Level 0 is stored in mainData, so level 1 gets the file level0, one number lower; the shared
    // assets keep the level's own number. Level 1 has such a file as well, though it lists no
    // assets.
    EXPECT_EQ(ListFiles(data), (std::vector<std::string>{"Managed/Game.dll", "Managed/VornaEngine/VornaEngine.dll",
                                                         "level0", "mainData", "sharedassets0.assets",
                                                         "sharedassets1.assets"}));
    EXPECT_EQ(ReadBytes(data + "/Managed/Game.dll"), "game assembly");
    EXPECT_EQ(ReadBytes(data + "/Managed/VornaEngine/VornaEngine.dll"), std::string("engine\0assembly", 15));

    // mainData: the managers, then level 0, local ids in description order.
    const json mainData = InspectJson(data + "/mainData", m_Scratch.Path());
    ASSERT_TRUE(mainData.is_object());
    // Ids 1 to 3 are the managers 141, 13 and 5 in the order given, which makes Ship object 4 and
    // its transform object 5; the references below rest on these places.
    EXPECT_EQ(ClassIds(mainData), (std::vector<int>{141, 13, 5, kGameObjectClassId, kTransformClassId}));
    EXPECT_EQ(mainData["externals"], json::array());
    EXPECT_EQ((*FindObject(mainData, 1))["value"]["levels"]["Array"], (json{"Scenes/Menu.scn", "Scenes/Sea.scn"}));
    // An element given is laid over the default it replaces.
    const json& axes = (*FindObject(mainData, 2))["value"]["m_Axes"]["Array"];
    // One axis is given, so one is stored, while the default element fills the fields not given:
    // positiveButton is "right" though the description names just m_Name.
    ASSERT_EQ(axes.size(), 1u);
    EXPECT_EQ(axes[0]["m_Name"], "Steer");
    EXPECT_EQ(axes[0]["positiveButton"], "right");
    const json& ship = (*FindObject(mainData, 4))["value"];
    EXPECT_EQ(ship["m_Name"], "Ship");
    EXPECT_EQ(ship["m_IsActive"], true);
    EXPECT_EQ(ship["m_Layer"], 4);
    EXPECT_EQ(ship["m_Component"]["Array"], (json{{{"first", 4}, {"second", Reference(0, 5)}}}));
    const json& shipTransform = (*FindObject(mainData, 5))["value"];
    EXPECT_EQ(shipTransform["m_GameObject"], Reference(0, 4));
    EXPECT_EQ(shipTransform["m_LocalPosition"], (json{{"x", 1.5}, {"y", -2}, {"z", 0.25}}));
    EXPECT_EQ(shipTransform["m_LocalScale"], (json{{"x", 1}, {"y", 1}, {"z", 1}}));  // the class's default

    // level0 holds level 1 and reaches into level 0's shared assets.
    const json level1 = InspectJson(data + "/level0", m_Scratch.Path());
    ASSERT_TRUE(level1.is_object());
    EXPECT_EQ(ClassIds(level1), (std::vector<int>{kTransformClassId}));
    EXPECT_EQ(level1["externals"], (json{"sharedassets0.assets"}));
    // File 1 is the first external, sharedassets0.assets, where the preload list is object 1, Buoy
    // 2 and Buoy transform 3.
    EXPECT_EQ((*FindObject(level1, 1))["value"]["m_Father"], Reference(1, 3));
    EXPECT_EQ((*FindObject(level1, 1))["value"]["m_GameObject"], Reference(0, 0));

    const json assets0 = InspectJson(data + "/sharedassets0.assets", m_Scratch.Path());
    ASSERT_TRUE(assets0.is_object());
    EXPECT_EQ(ClassIds(assets0), (std::vector<int>{kPreloadDataClassId, kGameObjectClassId, kTransformClassId}));
    EXPECT_EQ((*FindObject(assets0, 3))["value"]["m_GameObject"], Reference(0, 2));
    ExpectPreloadData(data + "/sharedassets0.assets", assets0, {2, 3}, m_Scratch.Path());

    const json assets1 = InspectJson(data + "/sharedassets1.assets", m_Scratch.Path());
    ASSERT_TRUE(assets1.is_object());
    EXPECT_EQ(ClassIds(assets1), (std::vector<int>{kPreloadDataClassId}));
    // Level 1 owns no assets but reaches level 0's buoy and its game object.
    EXPECT_EQ(assets1["externals"], (json{"sharedassets0.assets"}));
    // Wave names just the Buoy transform, object 3; Buoy, object 2, is there because that
    // transform refers to it. So the list follows references beyond the first step, here through
    // file 1.
    EXPECT_EQ((*FindObject(assets1, 1))["value"]["m_Assets"]["Array"], (json{Reference(1, 2), Reference(1, 3)}));
}

// A description without levels still builds level 0: mainData and its shared assets file, with
// nothing under Managed.
TEST_F(BuildDataFolder, EmptyDescriptionStillGivesTheFirstLevelItsFiles)
{
    std::filesystem::create_directory(m_Scratch.Join("Data"));  // an empty folder is replaced
    const std::string description = m_Scratch.WriteFile("empty.json", "{}");
    const ChildRun run = RunBuildData({description, m_Scratch.Join("Data")}, m_Scratch.Path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ListFiles(m_Scratch.Join("Data")), (std::vector<std::string>{"mainData", "sharedassets0.assets"}));
    const json mainData = InspectJson(m_Scratch.Join("Data/mainData"), m_Scratch.Path());
    EXPECT_EQ(mainData["objects"], json::array());
    EXPECT_EQ(ListFiles(m_Scratch.Path()), (std::vector<std::string>{"Data/mainData", "Data/sharedassets0.assets",
                                                                     "empty.json"}));
}

// Builds the demo afresh and compares it with the copy in the build tree, then counts its managers
// against the manager table instead of a fixed list, so a new global manager with a factory is
// expected here without a change to the test.
TEST_F(BuildDataFolder, DemoHoldsEveryGlobalManagerAndOneLevel)
{
    const std::string data = m_Scratch.Join("Data");
    // The engine assembly, as the build tree's copy has it: the built-in
    // skin is a script object of its class.
    const ChildRun run = RunBuildData({"--assembly", VORNA_ENGINE_ASSEMBLY, "--assembly",
                                       std::string(VORNA_ENGINE_ASSEMBLY) + ".mdb", "--content", VORNA_CONTENT,
                                       VORNA_DEMO_DESCRIPTION, data},
                                      m_Scratch.Path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ListFiles(data), (std::vector<std::string>{"Managed/VornaEngine.dll", "Managed/VornaEngine.dll.mdb",
                                                         "mainData", "sharedassets0.assets",
                                                         "vorna default resources"}));

    // The build tree's copy is the same, byte for byte: the output depends
    // on nothing but the description and the class walks.
    for (const char* name : {"mainData", "sharedassets0.assets", "vorna default resources"})
        EXPECT_EQ(ReadBytes(data + "/" + name), ReadBytes(std::string(VORNA_DEMO_DATA) + "/" + name)) << name;

    const json mainData = InspectJson(data + "/mainData", m_Scratch.Path());
    ASSERT_TRUE(mainData.is_object());
    std::map<int, int> counts;
    for (int classId : ClassIds(mainData))
        ++counts[classId];

    // Comes before the registry lookups below: the tool ran in a process of its own, so what it
    // registered there is not registered here.
    InitializeBuildDataClasses();
    for (int slot = 0; slot < kFirstLevelManagerSlot; ++slot)
    {
        const int classId = StringToClassId(GetManagerSlotClassName(slot));
        // Slots whose name has no class id, or whose class has no factory, are skipped: there is
        // nothing to create such an object with, so none is expected in mainData.
        const ClassInfo* info = classId >= 0 ? ClassIdToRtti(classId) : nullptr;
        if (!info || !info->factory)
            continue;
        // Reading a class that was not seen adds it with 0, so an absent manager fails here as 0
        // against 1 and a double one as 2.
        EXPECT_EQ(counts[classId], 1) << GetManagerSlotClassName(slot);
    }
    EXPECT_GE(counts[kGameObjectClassId], 1);
    EXPECT_EQ(counts[kGameObjectClassId], counts[kTransformClassId]);
    for (const json& object : mainData["objects"])
    {
        if (object["classId"] == 141)
        {
            EXPECT_EQ(object["value"]["levels"]["Array"].size(), 1u);
        }
    }

    const json assets = InspectJson(data + "/sharedassets0.assets", m_Scratch.Path());
    ASSERT_TRUE(assets.is_object());
    // The preload list, the diffuse, unlit and sky shaders, the cube's and
    // the sky's materials, and the cube's mesh.
    EXPECT_EQ(ClassIds(assets), (std::vector<int>{kPreloadDataClassId, kShaderClassId, kShaderClassId, kShaderClassId,
                                                  kMaterialClassId, kMaterialClassId, kMeshClassId}));
}

// Checks the shaders twice: the source text stored in the data files, and the script mapper's list
// that pairs each shader object with a name.
TEST_F(BuildDataFolder, DemoShipsTheBuiltinShadersAndTheScriptMapperNamesThem)
{
    const std::string data = m_Scratch.Join("Data");
    // The engine assembly, as the build tree's copy has it: the built-in
    // skin is a script object of its class.
    const ChildRun run = RunBuildData({"--assembly", VORNA_ENGINE_ASSEMBLY, "--assembly",
                                       std::string(VORNA_ENGINE_ASSEMBLY) + ".mdb", "--content", VORNA_CONTENT,
                                       VORNA_DEMO_DESCRIPTION, data},
                                      m_Scratch.Path());
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const json resources = InspectJson(data + "/vorna default resources", m_Scratch.Path());
    ASSERT_TRUE(resources.is_object());
    // In this file the path id is the row of the built-in table and not the place in the file, so
    // it is unaffected by the order of the resources.
    const json* blit = FindObject(resources, 66);
    ASSERT_NE(blit, nullptr) << "the built-in table's row for Internal-BlitCopy.shader";
    EXPECT_EQ((*blit)["classId"], kShaderClassId);
    EXPECT_EQ((*blit)["value"]["m_Name"], "Internal-BlitCopy.shader");
    EXPECT_EQ((*blit)["value"]["m_Script"], ReadBytes(std::string(VORNA_BUILTIN_SHADERS) + "/Internal-BlitCopy.shader"));

    // The camera's depth shaders at their rows of the built-in table.
    for (const auto& [row, name] : {std::pair<int, const char*>{61, "Camera-DepthTexture.shader"},
                                    std::pair<int, const char*>{62, "Camera-DepthNormalTexture.shader"}})
    {
        const json* depth = FindObject(resources, row);
        ASSERT_NE(depth, nullptr) << name;
        EXPECT_EQ((*depth)["classId"], kShaderClassId);
        EXPECT_EQ((*depth)["value"]["m_Name"], name);
        EXPECT_EQ((*depth)["value"]["m_Script"], ReadBytes(std::string(VORNA_BUILTIN_SHADERS) + "/" + name));
    }

    // The light pre-pass's lighting, shadow collection and combine shaders,
    // and the screen-space shadow blurs.
    struct Row
    {
        int row;
        const char* name;
        const char* folder;
    };
    for (const Row& r : {Row{63, "Internal-PrePassLighting.shader", VORNA_CAMERA_BUILTINS},
                         Row{64, "Internal-PrePassCollectShadows.shader", VORNA_CAMERA_BUILTINS},
                         Row{65, "Internal-CombineDepthNormals.shader", VORNA_CAMERA_BUILTINS},
                         Row{60, "Shadow-ScreenBlur.shader", VORNA_BUILTIN_SHADERS},
                         Row{67, "Shadow-ScreenBlurRotated.shader", VORNA_BUILTIN_SHADERS},
                         Row{70, "Normal-VertexLit.shader", VORNA_BUILTIN_SHADERS}})
    {
        const json* shader = FindObject(resources, r.row);
        ASSERT_NE(shader, nullptr) << r.name;
        EXPECT_EQ((*shader)["classId"], kShaderClassId);
        EXPECT_EQ((*shader)["value"]["m_Name"], r.name);
        EXPECT_EQ((*shader)["value"]["m_Script"], ReadBytes(std::string(r.folder) + "/" + r.name));
    }

    const json assets = InspectJson(data + "/sharedassets0.assets", m_Scratch.Path());
    const json* diffuse = FindObject(assets, 2);
    ASSERT_NE(diffuse, nullptr);
    EXPECT_EQ((*diffuse)["value"]["m_Script"], ReadBytes(std::string(VORNA_BUILTIN_SHADERS) + "/Normal-Diffuse.shader"));

    // The mapper's references: the resource file under the engine's library
    // path, the level's assets under their own name.
    const json mainData = InspectJson(data + "/mainData", m_Scratch.Path());
    // Points into mainData, so it stays valid as long as that json is neither changed nor
    // destroyed.
    const json* mapper = nullptr;
    for (const json& object : mainData["objects"])
        if (object["classId"] == 94)
            mapper = &object;
    ASSERT_NE(mapper, nullptr);
    const json& pairs = (*mapper)["value"]["m_Shaders"]["m_ObjectToName"]["Array"];
    // ASSERT, because the lines below index up to 11 and would run past the end of a shorter
    // array. The order of the pairs is tied down as well as their content.
    ASSERT_EQ(pairs.size(), 12u);
    // The mapper holds the shader's name, here Hidden/BlitCopy, and not the file name
    // Internal-BlitCopy.shader that m_Name has in the resources.
    EXPECT_EQ(pairs[0]["second"], "Hidden/BlitCopy");
    EXPECT_EQ(pairs[0]["first"]["m_PathID"], 66);
    EXPECT_EQ(pairs[1]["second"], "Hidden/Camera-DepthTexture");
    EXPECT_EQ(pairs[1]["first"]["m_PathID"], 61);
    EXPECT_EQ(pairs[2]["second"], "Hidden/Camera-DepthNormalTexture");
    EXPECT_EQ(pairs[2]["first"]["m_PathID"], 62);
    EXPECT_EQ(pairs[3]["second"], "Diffuse");
    EXPECT_EQ(pairs[3]["first"]["m_PathID"], 2);
    EXPECT_EQ(pairs[4]["second"], "Hidden/Internal-Flare");
    EXPECT_EQ(pairs[4]["first"]["m_PathID"], 102);
    EXPECT_EQ(pairs[5]["second"], "Hidden/Internal-Halo");
    EXPECT_EQ(pairs[5]["first"]["m_PathID"], 105);
    EXPECT_EQ(pairs[6]["second"], "Hidden/Internal-PrePassLighting");
    EXPECT_EQ(pairs[6]["first"]["m_PathID"], 63);
    EXPECT_EQ(pairs[7]["second"], "Hidden/Internal-CombineDepthNormals");
    EXPECT_EQ(pairs[7]["first"]["m_PathID"], 65);
    EXPECT_EQ(pairs[8]["second"], "Hidden/Internal-PrePassCollectShadows");
    EXPECT_EQ(pairs[8]["first"]["m_PathID"], 64);
    EXPECT_EQ(pairs[9]["second"], "Hidden/Shadow-ScreenBlur");
    EXPECT_EQ(pairs[9]["first"]["m_PathID"], 60);
    EXPECT_EQ(pairs[10]["second"], "Hidden/Shadow-ScreenBlurRotated");
    EXPECT_EQ(pairs[10]["first"]["m_PathID"], 67);
    EXPECT_EQ(pairs[11]["second"], "VertexLit");
    EXPECT_EQ(pairs[11]["first"]["m_PathID"], 70);
    std::vector<std::string> externals;
    // An external may be a plain string or an object with a path; anything but such an object goes
    // in as its dumped text, so it still appears in the failure message.
    for (const json& external : mainData["externals"])
        externals.push_back(external.is_object() && external.contains("path") ? external["path"].get<std::string>()
                                                                               : external.dump());
    const std::string listed = json(externals).dump();
    EXPECT_NE(listed.find("library/vorna default resources"), std::string::npos) << listed;
    EXPECT_NE(listed.find("sharedassets0.assets"), std::string::npos) << listed;
}

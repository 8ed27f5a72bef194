// A bad description: one error line naming the entry, exit status 1, and
// nothing written, neither the output folder nor anything beside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Tests/Support/ScratchFolder.h"
#include "Tests/Tools/BuildData/BuildDataTestSupport.h"

namespace
{
// Runs vorna-build-data as a child process on faulty input and compares its exit status, its
// output streams and what is left on disk. The table holds one faulty description per row, and the
// first test feeds the rows through the same scratch folder one after the other. The other tests
// cover what a row cannot express: a description that cannot be read or parsed, an output path
// already in use, and the command line itself. Status 1 stands for refused input, status 2 for a
// command line or a check that cannot run.
struct BadDescription
{
    const char* name;
    // Written to disk as it stands, so a row may hold text that is not plain JSON, such as the one
    // that starts with a // comment. The range rows sit just past a limit: 65536 for UInt16, whose
    // highest value is 65535, 2147483648 for int, which ends at 2147483647, and 1e39 for float,
    // which ends near 3.4e38.
    const char* description;
    // Places count from zero, so levels[0].objects[1] is the second object of the first level. For
    // a loop of fathers the text lists the names on the way up until the start comes round again:
    // with TA under TC, TB under TA and TC under TB, it reads TA, TC, TB, TA. An object that is
    // its own father gives TS, TS.
    const char* error;  // the whole stderr, without the tool's prefix and the newline
};

// Two game objects and their transforms, into which the cases below put one fault.
constexpr BadDescription kBadDescriptions[] = {
    {"top level not an object", "[]",
     "expected an object with \"managers\", \"levels\" and \"assemblies\""},
    {"unknown top-level key", R"({"scenes": []})", "unknown key \"scenes\""},
    {"managers not a list", R"({"managers": {}})", "managers: expected an array"},
    {"resources not a list", R"({"resources": 3})", "resources: expected an array"},
    {"resource without local id", R"({"resources": [{"class": "Shader", "name": "S"}]})",
     "resources[0] \"S\": \"localId\" must be a positive integer"},
    {"resource local id zero", R"({"resources": [{"class": "Shader", "localId": 0}]})",
     "resources[0]: \"localId\" must be a positive integer"},
    {"resource local id taken",
     R"({"resources": [{"class": "Shader", "localId": 66}, {"class": "Shader", "name": "B", "localId": 66}]})",
     "resources[1] \"B\": the local id 66 is taken by resources[0]"},
    {"local id outside the resources", R"({"levels": [{"assets": [{"class": "Shader", "localId": 3}]}]})",
     "levels[0].assets[0]: unknown key \"localId\""},
    {"text not a path", R"({"levels": [{"assets": [{"class": "Shader", "text": 3}]}]})",
     "levels[0].assets[0]: \"text\" must be a file path"},
    {"text file missing", R"({"levels": [{"assets": [{"class": "Shader", "text": "nowhere.shader"}]}]})",
     "levels[0].assets[0]: no file at \"nowhere.shader\""},
    {"text and script field",
     R"({"levels": [{"assets": [{"class": "Shader", "text": "a.shader", "fields": {"m_Script": "b"}}]}]})",
     "levels[0].assets[0]: \"text\" and the field \"m_Script\" both give the text"},
    {"level not an object", R"({"levels": [3]})", "levels[0]: expected an object"},
    {"unknown level key", R"({"levels": [{"objects": [], "prefabs": []}]})", "levels[0]: unknown key \"prefabs\""},
    {"entry not an object", R"({"levels": [{"objects": ["Ship"]}]})",
     "levels[0].objects[0]: expected an object with \"class\", \"name\" and \"fields\""},
    {"no class", R"({"levels": [{"objects": [{"name": "Ship"}]}]})", "levels[0].objects[0] \"Ship\": no \"class\""},
    {"unknown entry key", R"({"levels": [{"objects": [{"class": "GameObject", "field": {}}]}]})",
     "levels[0].objects[0]: unknown key \"field\""},
    {"unknown class", R"({"managers": [{"class": "Spaceship", "name": "S"}]})",
     "managers[0] \"S\": unknown class \"Spaceship\""},
    {"class without code", R"({"levels": [{"objects": [{"class": "Avatar", "name": "Eye"}]}]})",
     "levels[0].objects[0] \"Eye\": class \"Avatar\" cannot be created"},
    {"abstract class", R"({"levels": [{"assets": [{"class": "Behaviour"}]}]})",
     "levels[0].assets[0]: class \"Behaviour\" cannot be created"},
    {"not a global manager", R"({"managers": [{"class": "Transform"}]})",
     "managers[0]: \"Transform\" is not a global manager"},
    {"global manager in a level", R"({"levels": [{"objects": [{"class": "TimeManager"}]}]})",
     "levels[0].objects[0]: the global manager \"TimeManager\" belongs in \"managers\""},
    {"empty name", R"({"levels": [{"objects": [{"class": "GameObject", "name": ""}]}]})",
     "levels[0].objects[0]: \"name\" must be a non-empty text"},
    {"duplicate name", R"({"levels": [{"objects": [{"class": "GameObject", "name": "A"}],
                                       "assets": [{"class": "Transform", "name": "A"}]}]})",
     "levels[0].assets[0] \"A\": the name \"A\" is taken by levels[0].objects[0] \"A\""},
    {"fields not an object", R"({"levels": [{"objects": [{"class": "GameObject", "fields": []}]}]})",
     "levels[0].objects[0]: \"fields\" must be an object"},
    {"unknown field", R"({"levels": [{"objects": [{"class": "GameObject", "name": "A", "fields": {"m_Nmae": "x"}}]}]})",
     "levels[0].objects[0] \"A\": unknown field \"m_Nmae\""},
    {"unknown nested field",
     R"({"levels": [{"objects": [{"class": "Transform", "fields": {"m_LocalPosition": {"w": 1}}}]}]})",
     "levels[0].objects[0]: unknown field \"m_LocalPosition.w\""},
    {"field on a class without fields", R"({"managers": [{"class": "NavMeshLayers", "fields": {"volume": 1}}]})",
     "managers[0]: unknown field \"volume\""},
    {"text expected", R"({"levels": [{"objects": [{"class": "GameObject", "fields": {"m_Name": 5}}]}]})",
     "levels[0].objects[0]: field \"m_Name\": expected a text"},
    {"bool expected", R"({"levels": [{"objects": [{"class": "GameObject", "fields": {"m_IsActive": 1}}]}]})",
     "levels[0].objects[0]: field \"m_IsActive\": expected true or false"},
    {"integer expected", R"({"levels": [{"objects": [{"class": "GameObject", "fields": {"m_Tag": 1.5}}]}]})",
     "levels[0].objects[0]: field \"m_Tag\": expected an integer"},
    {"number expected",
     R"({"levels": [{"objects": [{"class": "Transform", "fields": {"m_LocalScale": {"x": "big"}}}]}]})",
     "levels[0].objects[0]: field \"m_LocalScale.x\": expected a number"},
    {"float out of range",
     R"({"levels": [{"objects": [{"class": "Transform", "fields": {"m_LocalScale": {"y": 1e39}}}]}]})",
     "levels[0].objects[0]: field \"m_LocalScale.y\": 1e+39 is out of range for float"},
    {"unsigned out of range", R"({"levels": [{"objects": [{"class": "GameObject", "fields": {"m_Tag": 65536}}]}]})",
     "levels[0].objects[0]: field \"m_Tag\": 65536 is out of range for UInt16"},
    {"negative for unsigned", R"({"levels": [{"objects": [{"class": "GameObject", "fields": {"m_Layer": -1}}]}]})",
     "levels[0].objects[0]: field \"m_Layer\": -1 is out of range for unsigned int"},
    {"signed out of range",
     R"({"levels": [{"objects": [{"class": "GameObject", "fields": {"m_Component": [{"first": 2147483648}]}}]}]})",
     "levels[0].objects[0]: field \"m_Component[0].first\": 2147483648 is out of range for int"},
    {"array expected", R"({"levels": [{"objects": [{"class": "Transform", "fields": {"m_Children": "A"}}]}]})",
     "levels[0].objects[0]: field \"m_Children\": expected an array"},
    {"object expected", R"({"levels": [{"objects": [{"class": "Transform", "fields": {"m_LocalPosition": 3}}]}]})",
     "levels[0].objects[0]: field \"m_LocalPosition\": expected an object"},
    {"reference not a name", R"({"levels": [{"objects": [{"class": "Transform", "fields": {"m_Father": 18}}]}]})",
     "levels[0].objects[0]: field \"m_Father\": expected the name of an object or null"},
    {"dangling reference",
     R"({"levels": [{"objects": [{"class": "Transform", "name": "T", "fields": {"m_Father": "Nobody"}}]}]})",
     "levels[0].objects[0] \"T\": field \"m_Father\": no object is named \"Nobody\""},
    {"dangling reference in a list",
     R"({"levels": [{"objects": [{"class": "GameObject", "fields": {"m_Component": [{"first": 4, "second": "T"}]}}]}]})",
     "levels[0].objects[0]: field \"m_Component[0].second\": no object is named \"T\""},
    {"reference to the wrong class",
     R"({"levels": [{"objects": [{"class": "Transform", "name": "T", "fields": {"m_GameObject": "U"}},
                                 {"class": "Transform", "name": "U"}]}]})",
     "levels[0].objects[0] \"T\": field \"m_GameObject\": \"U\" is a Transform, not a GameObject"},
    {"value the class does not keep",
     R"({"managers": [{"class": "TagManager", "fields": {"m_SortingLayers": [{"name": "Sea", "userID": 7}]}}]})",
     "managers[0]: field \"m_SortingLayers.Array[0].name\": its class does not keep the value given"},
    {"more levels than the build settings list",
     R"({"managers": [{"class": "BuildSettings", "fields": {"levels": ["A.scn"]}}], "levels": [{}, {}]})",
     "levels: BuildSettings lists 1 levels, the description has 2"},
    {"levels without build settings", R"({"levels": [{}, {}]})", "levels: 2 levels need a BuildSettings that lists them"},
    {"assembly not a path", R"({"assemblies": [7]})",
     "assemblies[0]: expected a file path or an object with \"file\" and \"name\""},
    {"assembly missing", R"({"assemblies": ["Missing.dll"]})", "assemblies[0]: no file at \"Missing.dll\""},
    {"assembly name escapes", R"({"assemblies": [{"file": "Game.dll", "name": "../Game.dll"}]})",
     "assemblies[0]: bad file name \"../Game.dll\""},
    {"assembly name absolute", R"({"assemblies": [{"file": "Game.dll", "name": "/tmp/Game.dll"}]})",
     "assemblies[0]: bad file name \"/tmp/Game.dll\""},
    {"assembly name empty", R"({"assemblies": [{"file": "Game.dll", "name": "./"}]})",
     "assemblies[0]: bad file name \"./\""},
    {"duplicate assembly name", R"({"assemblies": ["Game.dll", {"file": "Game.dll", "name": "./Game.dll"}]})",
     "assemblies[1]: the name \"Game.dll\" is taken by assemblies[0]"},
    // Hierarchies that are not trees.
    {"two transforms father each other",
     R"({"levels": [{"objects": [{"class": "Transform", "name": "R"},
                                 {"class": "Transform", "name": "TA", "fields": {"m_Father": "TB", "m_Children": ["TB"]}},
                                 {"class": "Transform", "name": "TB", "fields": {"m_Father": "TA", "m_Children": ["TA"]}}]}]})",
     "levels[0].objects[1] \"TA\": field \"m_Father\": the fathers loop: \"TA\", \"TB\", \"TA\""},
    {"three transforms in a loop",
     R"({"levels": [{"objects": [{"class": "Transform", "name": "TA", "fields": {"m_Father": "TC"}},
                                 {"class": "Transform", "name": "TB", "fields": {"m_Father": "TA"}},
                                 {"class": "Transform", "name": "TC", "fields": {"m_Father": "TB"}}]}]})",
     "levels[0].objects[0] \"TA\": field \"m_Father\": the fathers loop: \"TA\", \"TC\", \"TB\", \"TA\""},
    {"own father", R"({"levels": [{"objects": [{"class": "Transform", "name": "TS", "fields": {"m_Father": "TS"}}]}]})",
     "levels[0].objects[0] \"TS\": field \"m_Father\": the fathers loop: \"TS\", \"TS\""},
    {"child under two fathers",
     R"({"levels": [{"objects": [{"class": "Transform", "name": "TA", "fields": {"m_Children": ["TC"]}},
                                 {"class": "Transform", "name": "TB", "fields": {"m_Children": ["TC"]}},
                                 {"class": "Transform", "name": "TC", "fields": {"m_Father": "TA"}}]}]})",
     "levels[0].objects[1] \"TB\": field \"m_Children\": the child \"TC\" has the father \"TA\""},
    {"child without that father",
     R"({"levels": [{"objects": [{"class": "Transform", "name": "TA", "fields": {"m_Children": ["TC"]}},
                                 {"class": "Transform", "name": "TC"}]}]})",
     "levels[0].objects[0] \"TA\": field \"m_Children\": the child \"TC\" has no father"},
    {"child listed twice",
     R"({"levels": [{"objects": [{"class": "Transform", "name": "TA", "fields": {"m_Children": ["TC", "TC"]}},
                                 {"class": "Transform", "name": "TC", "fields": {"m_Father": "TA"}}]}]})",
     "levels[0].objects[0] \"TA\": field \"m_Children\": the child \"TC\" is listed twice"},
    // Includes, game objects written as objects, prefabs and files.
    {"comment then a fault", "// a comment\n{\"levels\": 3}", "levels: expected an array"},
    {"include not a list", R"({"include": "Shared/Docks.json"})", "include: \"include\" must be an array of file paths"},
    {"include missing", R"({"levels": [{"include": ["Shared/Docks.json"]}]})",
     "levels[0].include[0]: no file at \"Shared/Docks.json\""},
    {"class and script", R"({"levels": [{"assets": [{"class": "Shader", "script": "Palette"}]}]})",
     "levels[0].assets[0]: give either \"class\" or \"script\""},
    {"files not an object", R"({"levels": [{"assets": [{"class": "TextAsset", "files": ["a.txt"]}]}]})",
     "levels[0].assets[0]: \"files\" must be an object of field names and file paths"},
    {"file missing", R"({"levels": [{"assets": [{"class": "TextAsset", "files": {"m_Script": "a.txt"}}]}]})",
     "levels[0].assets[0]: no file at \"a.txt\""},
    {"field in fields and files",
     R"({"levels": [{"assets": [{"class": "TextAsset", "fields": {"m_Script": ""}, "files": {"m_Script": "Game.dll"}}]}]})",
     "levels[0].assets[0]: the field \"m_Script\" is given in \"fields\" and \"files\""},
    {"unknown game object key", R"({"levels": [{"objects": [{"gameObject": "Ship", "rotation": [0, 0, 0]}]}]})",
     "levels[0].objects[0]: unknown key \"rotation\""},
    {"empty game object name", R"({"levels": [{"objects": [{"gameObject": ""}]}]})",
     "levels[0].objects[0]: \"gameObject\" must be a non-empty name without \"/\" or \"#\""},
    {"bad position", R"({"levels": [{"objects": [{"gameObject": "Ship", "position": [1, 2]}]}]})",
     "levels[0].objects[0] \"Ship\": field \"position\": expected [x, y, z] or an object with \"x\", \"y\" and \"z\""},
    {"components not a list", R"({"levels": [{"objects": [{"gameObject": "Ship", "components": {}}]}]})",
     "levels[0].objects[0].components: expected an array"},
    {"component without class", R"({"levels": [{"objects": [{"gameObject": "Ship", "components": [{"fields": {}}]}]}]})",
     "levels[0].objects[0].components[0]: no \"class\""},
    {"tag not a name", R"({"levels": [{"objects": [{"gameObject": "Ship", "tag": 5}]}]})",
     "levels[0].objects[0] \"Ship\": expected the name of a tag"},
    {"scene object named from an asset",
     R"({"levels": [{"objects": [{"gameObject": "Ship"}], "assets": [{"class": "Material", "fields": {"m_Shader": "Ship"}}]}]})",
     "levels[0].assets[0]: field \"m_Shader\": no object is named \"Ship\""},
    {"prefab missing", R"({"levels": [{"objects": [{"gameObject": "Ship", "children": [{"prefab": "Prefabs/gun.json"}]}]}]})",
     "levels[0].objects[0].children[0]: no file at \"Prefabs/gun.json\""},
};

// googletest builds a new fixture object for each TEST_F, so the tests do not see one another's
// files. Inside one test the loops share the folder, and a case that leaves something behind would
// disturb the next.
class BuildDataErrors : public testing::Test
{
protected:
    ScratchFolder m_Scratch;
};
}  // namespace

// Compares a whole run with the row's error: status, both streams, the file listing and the output
// path. The checks are EXPECT and not ASSERT, so one failing row does not stop those after it.
TEST_F(BuildDataErrors, BadDescriptionsGiveOneLineAndWriteNothing)
{
    // Several rows name Game.dll to reach a later fault, such as the bad name ../Game.dll or a
    // name taken twice. With the file there, the error is about the name and not about a file that
    // cannot be found. It stays in place for the whole loop, so the listing below counts it in.
    m_Scratch.WriteFile("Game.dll", "assembly bytes");
    for (const BadDescription& c : kBadDescriptions)
    {
        SCOPED_TRACE(c.name);
        // Each row uses the same file name, so the expected listing is one fixed pair of names.
        const std::string description = m_Scratch.WriteFile("description.json", c.description);
        const ChildRun run = RunBuildData({description, m_Scratch.Join("Data")}, m_Scratch.Path());
        EXPECT_EQ(run.exitCode, 1);
        // Equality over the whole stream also proves that there is just one line. For the row
        // "level not an object" the expected text is "vorna-build-data: levels[0]: expected an
        // object" and a newline.
        EXPECT_EQ(run.err, std::string("vorna-build-data: ") + c.error + "\n");
        EXPECT_EQ(run.out, "");
        // The expected names are in byte order, capitals first, so Game.dll comes before
        // description.json. A temporary file left beside the output folder would show up as a
        // third name.
        EXPECT_EQ(ListFiles(m_Scratch.Path()), (std::vector<std::string>{"Game.dll", "description.json"}));
        // The listing gives files and not folders, as the expected lists with Data/keep.txt and no
        // entry for Data show, so an output folder left empty needs a check of its own.
        EXPECT_FALSE(std::filesystem::exists(m_Scratch.Join("Data")));
        std::filesystem::remove_all(m_Scratch.Join("Data"));  // keeps one fault from hiding the next case
    }
}

// Both faults arise before there is an entry to name, so the message leads with the path of the
// description as it was given on the command line.
TEST_F(BuildDataErrors, UnreadableDescriptionsNameTheFile)
{
    const std::string broken = m_Scratch.WriteFile("broken.json", R"({"managers": [)");
    ChildRun run = RunBuildData({broken, m_Scratch.Join("Data")}, m_Scratch.Path());
    EXPECT_EQ(run.exitCode, 1);
    // The parser's own wording follows its version; the entry and the kind lead.
    EXPECT_EQ(run.err.rfind("vorna-build-data: " + broken + ": not valid JSON: ", 0), 0u) << run.err;
    // The prefix test above leaves the tail open, so the newline count is what proves that the
    // parser's wording stays on one line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);

    // Join builds a path and nothing writes a file there, so the tool is given a name it cannot
    // open.
    const std::string missing = m_Scratch.Join("missing.json");
    run = RunBuildData({missing, m_Scratch.Join("Data")}, m_Scratch.Path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "vorna-build-data: " + missing + ": cannot read the file\n");
    EXPECT_FALSE(std::filesystem::exists(m_Scratch.Join("Data")));
}

// The description is valid here, so the refusal comes from the output path. An empty folder at
// that path would be accepted and replaced, which the folder tests check with the same
// description.
TEST_F(BuildDataErrors, OutputFolderThatHoldsSomethingIsLeftAlone)
{
    const std::string description = m_Scratch.WriteFile("description.json", "{}");
    // Created before the next line so that keep.txt has a folder to go into; that file is what
    // makes Data count as in use.
    std::filesystem::create_directory(m_Scratch.Join("Data"));
    m_Scratch.WriteFile("Data/keep.txt", "mine");
    m_Scratch.WriteFile("file", "not a folder");

    // The three forms are a folder in use, the same folder with a trailing slash, and a plain
    // file. The braces make a list of strings that lives as long as the loop, so the reference
    // stays valid.
    for (const std::string& out : {m_Scratch.Join("Data"), m_Scratch.Join("Data/"), m_Scratch.Join("file")})
    {
        SCOPED_TRACE(out);
        const ChildRun run = RunBuildData({description, out}, m_Scratch.Path());
        EXPECT_EQ(run.exitCode, 1);
        // The tool reports the path without trailing slashes, so the expected text is cut the same
        // way: a path ending in Data/ is shown ending in Data. The other two forms pass through
        // unchanged.
        std::string shown = out;
        // back() needs a non-empty string; each of the three paths has a name before any trailing
        // slash, so the loop stops there.
        while (shown.back() == '/')
            shown.pop_back();
        EXPECT_EQ(run.err, "vorna-build-data: " + shown + ": already exists and is not an empty folder\n");
    }
    EXPECT_EQ(ListFiles(m_Scratch.Path()), (std::vector<std::string>{"Data/keep.txt", "description.json", "file"}));
}

// Goes through calls that build nothing: malformed command lines and a check on a folder that is
// not there end with status 2, a class that cannot be created with status 1, and a valid --fields
// query with status 0 and JSON on standard output.
TEST_F(BuildDataErrors, UsageAndClassFieldsQueries)
{
    // The lists cover too few and too many plain arguments, an unknown option, options without
    // their value, --content given twice, an option after the plain arguments, and --check mixed
    // with --report. The first element spells out its type, because the type of the list is
    // deduced from it; the bare braces after it take that type.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"only-one.json"}, {"a.json", "b", "c"}, {"--json", "x"},
          {"--assembly", "a.dll", "only-one.json"}, {"--assembly"}, {"a.json", "b", "--assembly", "c.dll"},
          {"--content"}, {"--content", "c", "--content", "d", "a.json", "b"}, {"--check"},
          {"--check", "Data", "--inspect"}, {"--check", "Data", "--report", "r.json"}})
    {
        const ChildRun run = RunBuildData(arguments, m_Scratch.Path());
        EXPECT_EQ(run.exitCode, 2);
        // The usage text is compared in full and is the same for each wrong call, so a new option
        // in the tool has to be added here as well.
        EXPECT_EQ(run.err, "usage: vorna-build-data [--assembly FILE]... [--report FILE] [--content DIR] "
                           "DESCRIPTION.json OUTDIR\n"
                           "       vorna-build-data --fields CLASS\n"
                           "       vorna-build-data --check DATA [--inspect PROGRAM]\n");
    }
    // A folder that is no data folder is no finding: the check cannot run.
    ChildRun check = RunBuildData({"--check", "no-such-folder"}, m_Scratch.Path());
    EXPECT_EQ(check.exitCode, 2);
    EXPECT_EQ(check.err, "vorna-build-data: no data folder with mainData at no-such-folder\n");
    // Same wording as the table's Avatar row, but without a place in front, since the class comes
    // from the command line and not from an entry.
    ChildRun run = RunBuildData({"--fields", "Avatar"}, m_Scratch.Path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "vorna-build-data: class \"Avatar\" cannot be created\n");
    run = RunBuildData({"--fields", "Spaceship"}, m_Scratch.Path());
    EXPECT_EQ(run.err, "vorna-build-data: unknown class \"Spaceship\"\n");

    run = RunBuildData({"--fields", "Transform"}, m_Scratch.Path());
    // Stops the test on failure, since the output of a failed run is not worth parsing; its
    // standard error goes into the report.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The null is the parser callback and false turns exceptions off, so text that is not JSON
    // gives a discarded value instead of a throw from parse.
    const nlohmann::json fields = nlohmann::json::parse(run.out, nullptr, false);
    // No description is involved, so these are the class's defaults: a new Transform has scale 1
    // on the three axes. Braces that hold pairs of a string and a value make a JSON object, not an
    // array.
    EXPECT_EQ(fields["m_LocalScale"], (nlohmann::json{{"x", 1.0}, {"y", 1.0}, {"z", 1.0}}));
    // File 0 with path 0 is how a reference to nothing is shown; a new Transform has no father.
    EXPECT_EQ(fields["m_Father"], (nlohmann::json{{"m_FileID", 0}, {"m_PathID", 0}}));
}

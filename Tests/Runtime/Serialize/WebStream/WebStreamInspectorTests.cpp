#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <zlib.h>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Serialize/WebStream/FileStream.h"
#include "Runtime/Serialize/WebStream/WebStreamHeader.h"
#include "Runtime/Serialize/WebStream/WebStreamMessages.h"
#include "Tests/Runtime/Serialize/SerializedFile/SerializedFileTestSupport.h"
#include "Tests/Runtime/Serialize/WebStream/WebStreamTestSupport.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
std::string ExpectedJson(const WebStreamFixture& fixture)
{
    std::string out = "{\"signature\": \"" + fixture.signature + "\",\n \"formatVersion\": " +
                      std::to_string(fixture.formatVersion) + ",\n \"levelsBeforeStreaming\": " +
                      std::to_string(fixture.levelsBeforeStreaming) + ",\n \"levels\": [";
    for (size_t i = 0; i < fixture.levels.size(); ++i)
        out += FormatLogText("%s{\"compressedEnd\": %u, \"uncompressedEnd\": %u}", i ? ", " : "",
                             fixture.levels[i].compressedEnd, fixture.levels[i].uncompressedEnd);
    // Every fixture's level table stores the stored payload's length as the
    // compressed end, so the header is what lies before it.
    out += "],\n \"completeFileSize\": " + std::to_string(fixture.completeFileSize) + ",\n \"headerSize\": " +
           std::to_string(fixture.fileSize - fixture.levels.at(0).compressedEnd);
    return out;
}

uint32_t FileCrc(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size())));
}

TEST(WebStreamInspector, JsonShowsTheHeaderAndTheDirectory)
{
    ScratchFolder folder;
    for (const char* name : {"web_v3", "raw_v1", "web_big", "raw_entry_at_end"})
    {
        SCOPED_TRACE(name);
        const WebStreamFixture& fixture = FindFixture(name);
        const ProcessResult run = RunInspect("--json " + FixturePath(name), folder);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        const std::string head = ExpectedJson(fixture);
        EXPECT_EQ(run.out.substr(0, head.size()), head);
        std::string files = "\"files\": [";
        for (size_t i = 0; i < fixture.files.size(); ++i)
            files += FormatLogText("%s{\"name\": \"%s\", \"offset\": %u, \"size\": %u}", i ? ",\n  " : "\n  ",
                                   fixture.files[i].name.c_str(), fixture.files[i].offset, fixture.files[i].size);
        files += fixture.files.empty() ? "]}\n" : "\n ]}\n";
        EXPECT_NE(run.out.find(files), std::string::npos) << run.out;
    }
}

TEST(WebStreamInspector, ExtractWritesEveryFileWithSubFolders)
{
    ScratchFolder folder;
    for (const char* name : {"raw_subfolders", "web_big"})
    {
        SCOPED_TRACE(name);
        const WebStreamFixture& fixture = FindFixture(name);
        const std::string target = folder.Join(name);
        const ProcessResult run = RunInspect("--extract " + target + " " + FixturePath(name), folder);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        for (const FixtureFile& file : fixture.files)
        {
            const std::string written = target + "/" + file.name;
            ASSERT_TRUE(std::filesystem::is_regular_file(written)) << written;
            EXPECT_EQ(std::filesystem::file_size(written), file.size);
            EXPECT_EQ(FileCrc(written), file.crc);
        }
    }
    EXPECT_TRUE(std::filesystem::is_directory(folder.Join("raw_subfolders/a/b")));
}

TEST(WebStreamInspector, NamesThatLeaveTheFolderAreRefusedAndNothingIsWritten)
{
    for (const char* name : {"raw_absolute_name", "raw_dotdot_name"})
    {
        SCOPED_TRACE(name);
        ScratchFolder folder;
        const std::string target = folder.Join("out/inner");
        const ProcessResult run = RunInspect("--extract " + target + " " + FixturePath(name), folder);
        EXPECT_NE(run.exitCode, 0);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("refusing to extract"), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // Not even the harmless first file: the folder holds only stderr.
        size_t entries = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path()))
            entries += entry.path().filename() != "stderr.txt";
        EXPECT_EQ(entries, 0u);
    }
}

TEST(WebStreamInspector, ContainersThatDoNotDecodeFailWithOneLine)
{
    ScratchFolder folder;
    // The faulty fixtures, and a good one cut short.
    std::vector<std::pair<std::string, std::string>> cases;
    for (const WebStreamFixture& fixture : AllFixtures())
        if (!fixture.error.empty())
            cases.push_back({FixturePath(fixture.name), fixture.error});
    const std::vector<uint8_t> bytes = ReadFixtureBytes("web_big");
    const std::string cut = folder.Join("cut.vweb");
    {
        std::ofstream out(cut, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size() / 2));
    }
    cases.push_back({cut, kWebStreamBadFileLength});
    for (const auto& [path, error] : cases)
    {
        SCOPED_TRACE(path);
        for (const std::string& arguments : {"--json " + path, "--extract " + folder.Join("x") + " " + path})
        {
            const ProcessResult run = RunInspect(arguments, folder);
            EXPECT_NE(run.exitCode, 0);
            EXPECT_EQ(run.out, "");
            EXPECT_EQ(run.err, "vorna-inspect: " + path + ": " + error + "\n");
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder.Join("x")));
}
namespace fs = std::filesystem;

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// Every path below folder (links not followed), relative, sorted.
std::vector<std::string> TreeOf(const std::string& folder)
{
    std::vector<std::string> tree;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
         it.increment(error))
        tree.push_back(fs::relative(it->path(), folder).string());
    std::sort(tree.begin(), tree.end());
    return tree;
}

TEST(WebStreamInspector, NamesThatClashAreRefusedBeforeAnythingIsWritten)
{
    struct Case
    {
        std::vector<std::string> names;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {{"first", "a", "a/b"}, "refusing to extract 'a/b': 'a' would be both a file and a folder (with 'a')"},
        {{"first", "a/b", "a"}, "refusing to extract 'a': 'a' would be both a file and a folder (with 'a/b')"},
        {{"first", "d/e/f", "d/e"}, "refusing to extract 'd/e': 'd/e' would be both a file and a folder (with 'd/e/f')"},
        {{"first", "x", "x"}, "refusing to extract 'x': the container lists 'x' twice"},
        {{"first", "d/x", "d//x"}, "refusing to extract 'd//x': the container lists 'd/x' twice"},
        {{"first", "d/./x", "d/x"}, "refusing to extract 'd/x': the container lists 'd/x' twice"},
        {{"first", "sub/../escape"}, "refusing to extract 'sub/../escape': the name is absolute, has a '..' part or "
                                     "leaves the folder"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reason);
        ScratchFolder folder;
        std::vector<ContainedFile> files;
        for (const std::string& name : c.names)
            files.push_back({name, "bytes of " + name});
        const std::string container = folder.Join("clash.vweb");
        WriteBytes(container, MakeStoredContainer(files));
        const std::string target = folder.Join("out");
        const ProcessResult run = RunInspect("--extract " + target + " " + container, folder);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "vorna-inspect: " + container + ": " + c.reason + "\n");
        EXPECT_FALSE(fs::exists(target));
    }
}

TEST(WebStreamInspector, ExtractionFollowsNoLinkAndReplacesNothing)
{
    // Each case prepares the target folder (and an outside folder the links
    // point at), then extracts "first" and one more name. Nothing may be
    // written: not inside (not even "first") and not outside.
    struct Case
    {
        const char* what;
        std::string name;
        std::function<void(const std::string& target, const std::string& outside)> prepare;
        std::string reason;  // after "<container>: "; "%T" stands for the target folder
        bool targetGiven = false;
    };
    const std::vector<Case> cases = {
        {"a folder link inside", "sub/file",
         [](const std::string& target, const std::string& outside) {
             fs::create_directories(target);
             fs::create_directory_symlink(outside, target + "/sub");
         },
         "refusing to extract 'sub/file': '%T/sub' is a symbolic link"},
        {"a file link inside", "file",
         [](const std::string& target, const std::string& outside) {
             fs::create_directories(target);
             std::ofstream(outside + "/victim") << "keep";
             fs::create_symlink(outside + "/victim", target + "/file");
         },
         "refusing to extract 'file': '%T/file' exists already"},
        {"a dangling link inside", "file",
         [](const std::string& target, const std::string& outside) {
             fs::create_directories(target);
             fs::create_symlink(outside + "/made", target + "/file");
         },
         "refusing to extract 'file': '%T/file' exists already"},
        {"a file already there", "file",
         [](const std::string& target, const std::string&) {
             fs::create_directories(target);
             std::ofstream(target + "/file") << "keep";
         },
         "refusing to extract 'file': '%T/file' exists already"},
        {"a file where a folder goes", "sub/file",
         [](const std::string& target, const std::string&) {
             fs::create_directories(target);
             std::ofstream(target + "/sub") << "keep";
         },
         "refusing to extract 'sub/file': '%T/sub' is not a folder"},
        {"a folder where a file goes", "sub",
         [](const std::string& target, const std::string&) { fs::create_directories(target + "/sub"); },
         "refusing to extract 'sub': '%T/sub' exists already"},
        {"the target is a link", "file",
         [](const std::string& target, const std::string& outside) { fs::create_directory_symlink(outside, target); },
         "refusing to extract into '%T': it is a symbolic link"},
        {"the target is a link, named with a slash", "file",
         [](const std::string& target, const std::string& outside) {
             fs::create_directory_symlink(outside, target);
         },
         "refusing to extract into '%T/': it is a symbolic link", true},
        {"the target is a file", "file",
         [](const std::string& target, const std::string&) { std::ofstream(target) << "keep"; },
         "refusing to extract into '%T': it is not a folder"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ScratchFolder folder;
        const std::string outside = folder.Join("outside");
        fs::create_directories(outside);
        const std::string target = folder.Join("out");
        c.prepare(target, outside);
        const std::vector<std::string> before = TreeOf(folder.Path());
        const std::string container = folder.Join("c.vweb");
        WriteBytes(container, MakeStoredContainer({{"first", "first bytes"}, {c.name, "new bytes"}}));
        const std::string given = c.targetGiven ? target + "/" : target;
        const ProcessResult run = RunInspect("--extract " + given + " " + container, folder);
        std::string reason = c.reason;
        reason.replace(reason.find("%T"), 2, target);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "vorna-inspect: " + container + ": " + reason + "\n");
        std::vector<std::string> after = TreeOf(folder.Path());
        after.erase(std::remove(after.begin(), after.end(), "stderr.txt"), after.end());
        after.erase(std::remove(after.begin(), after.end(), "c.vweb"), after.end());
        EXPECT_EQ(after, before);
        EXPECT_TRUE(fs::is_empty(outside) || ReadText(outside + "/victim") == "keep");
        if (fs::is_regular_file(target + "/file"))
        {
            EXPECT_EQ(ReadText(target + "/file"), "keep");
        }
    }
}

TEST(WebStreamInspector, ExtractionGoesIntoFoldersThatAreThereAlready)
{
    ScratchFolder folder;
    const std::string target = folder.Join("out");
    fs::create_directories(target + "/sub/deeper");
    std::ofstream(target + "/sub/other") << "keep";
    const std::string container = folder.Join("c.vweb");
    WriteBytes(container, MakeStoredContainer({{"sub/deeper/file", "one"}, {"./sub/two", "two"}, {"top", ""}}));
    const ProcessResult run = RunInspect("--extract " + target + " " + container, folder);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, target + "/sub/deeper/file (3 bytes)\n" + target + "/sub/two (3 bytes)\n" + target +
                           "/top (0 bytes)\n");
    EXPECT_EQ(ReadText(target + "/sub/deeper/file"), "one");
    EXPECT_EQ(ReadText(target + "/sub/two"), "two");
    EXPECT_EQ(ReadText(target + "/sub/other"), "keep");
    EXPECT_TRUE(fs::is_regular_file(target + "/top"));
}

TEST(WebStreamInspector, TheDeclaredSizeLimitCanBeChanged)
{
    ScratchFolder folder;
    const std::vector<uint8_t> bomb = PackContainer(folder.Path(), "VornaWeb", 3, {{"zeros", std::string(2 << 20, '\0')}});
    WebStreamHeader header;
    ASSERT_EQ(ParseWebStreamHeader(bomb.data(), bomb.size(), header), WebStreamParseResult::Parsed);
    const uint64_t declared = header.levels.at(0).uncompressedEnd;
    const std::string container = folder.Join("bomb.vweb");
    WriteBytes(container, bomb);
    const std::string refused = "vorna-inspect: " + container + ": " +
                                FormatLogText(kWebStreamPayloadTooLarge, (unsigned long long)declared, 1048576ull) +
                                "\n";
    for (const std::string& arguments :
         {"--max-declared-size 1048576 --json " + container, "--extract " + folder.Join("x") + " --max-declared-size 1048576 " + container})
    {
        SCOPED_TRACE(arguments);
        const ProcessResult run = RunInspect(arguments, folder);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, refused);
    }
    EXPECT_FALSE(fs::exists(folder.Join("x")));
    // Under the default limit the same container extracts.
    const ProcessResult run = RunInspect("--extract " + folder.Join("x") + " " + container, folder);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(fs::file_size(folder.Join("x/zeros")), size_t(2 << 20));
    for (const char* bad : {"--max-declared-size", "--max-declared-size -1", "--max-declared-size 12k"})
        EXPECT_EQ(RunInspect(std::string(bad) + " " + container, folder).exitCode, 2) << bad;
}
}  // namespace

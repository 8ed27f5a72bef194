#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <zlib.h>

#include "Runtime/Core/Log/Log.h"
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
}  // namespace

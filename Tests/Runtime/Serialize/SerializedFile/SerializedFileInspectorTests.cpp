/*
 * Builds small serialized files with SerializedFileWriter in a scratch folder and checks what the
 * inspector reports about them. Two tests call InspectSerializedFile in this process, where the
 * fixture has registered the test classes; the third starts the built executable through
 * RunInspect and looks at its exit code and both output streams. Together they pin one contract: a
 * readable file gives JSON and exit code 0, while a failing one gives no JSON, a non-zero code and
 * one line of error text.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sys/wait.h>

#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Tests/Runtime/Serialize/SerializedFile/SerializedFileTestSupport.h"
#include "Tests/Support/ScratchFolder.h"
#include "Tools/Inspect/SerializedFileInspector.h"
#include "Tools/Serialize/SerializedFileWriter.h"

namespace
{
class SerializedFileInspector : public SerializedFileTest
{
};

TEST_F(SerializedFileInspector, JsonShowsEachObjectAsItsWalkReadsIt)
{
    ScratchFolder folder;
    FileTestAsset* shared = New<FileTestAsset>();
    FileTestAsset* crate = New<FileTestAsset>();
    crate->SetName("Crate \"A\"");
    crate->m_Text = "line\nbreak";
    crate->m_Value = -7;
    crate->m_Flag = true;
    crate->m_Scale = 0.1f;
    // Expected as file id 1, path id 9, because shared is declared below as a foreign object in
    // the first external. The reference from lid to crate stays inside the file and becomes file
    // id 0, path id 2.
    crate->m_Other.SetInstanceId(shared->GetInstanceId());
    FileTestAsset* lid = New<FileTestAsset>();
    lid->m_Other.SetInstanceId(crate->GetInstanceId());
    SerializedFileWriter writer;
    writer.AddForeignObject(shared->GetInstanceId(), "shared.assets", 9);
    writer.AddObject(*crate, 2);
    // 28 zero bytes equal the walk of a default asset: two empty strings of 4 bytes each, 4 for
    // m_Value, 4 for m_Flag with its padding, 4 for m_Scale and 8 for m_Other. The entry is marked
    // destroyed, so path id 3 has no row in the expected JSON.
    writer.AddRawObject(FileTestAsset::kClassId, std::vector<uint8_t>(28, 0), 3, true);
    writer.AddObject(*lid, 4);
    writer.AddRawObject(48, {1, 2, 3, 4}, 5);  // no factory in this build
    const std::string path = folder.Join("level0");
    ASSERT_TRUE(writer.WriteToFile(path, {}));

    const InspectResult result = InspectSerializedFile(path, true);
    ASSERT_EQ(result.exitCode, 0) << result.error;
    // 0.1f appears with nine significant digits, which is enough to recover the same float. The
    // object of class 48 keeps its row but has a null value, since nothing can walk its four
    // bytes.
    const std::string expected =
        "{\"formatVersion\": 9,\n \"engineVersion\": \"Vorna 1.0.0\",\n \"externals\": [\"shared.assets\"],\n"
        " \"objects\": [\n"
        "  {\"pathId\": 2, \"classId\": 49, \"value\": {\"m_Name\": \"Crate \\\"A\\\"\", \"m_Text\": \"line\\nbreak\", "
        "\"m_Value\": -7, \"m_Flag\": true, \"m_Scale\": 0.100000001, \"m_Other\": {\"m_FileID\": 1, \"m_PathID\": 9}}},\n"
        "  {\"pathId\": 4, \"classId\": 49, \"value\": {\"m_Name\": \"\", \"m_Text\": \"\", \"m_Value\": 0, "
        "\"m_Flag\": false, \"m_Scale\": 0, \"m_Other\": {\"m_FileID\": 0, \"m_PathID\": 2}}},\n"
        "  {\"pathId\": 5, \"classId\": 48, \"value\": null}\n"
        " ]}\n";
    EXPECT_EQ(result.output, expected);
    EXPECT_NE(InspectSerializedFile(path, false).output.find("level0: format version 9"), std::string::npos);
}

TEST_F(SerializedFileInspector, ReadReportsFailTheFile)
{
    ScratchFolder folder;
    FileTestAsset* asset = New<FileTestAsset>();
    SerializedFileWriter probe;
    probe.AddObject(*asset);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(probe.WriteToMemory({}, bytes));
    // The object data come last in this layout, so the bytes from the first object's offset to the
    // end of the file are exactly this one object.
    std::vector<uint8_t> data(bytes.begin() + probe.GetObjectOffsets()[0], bytes.end());
    struct Case
    {
        const char* name;
        std::vector<uint8_t> data;
        const char* fragment;
    };
    std::vector<uint8_t> longer = data;
    // The walk takes 28 bytes: 32 leave four unread, while the 24 of the shorter copy end before
    // the path id of m_Other.
    longer.resize(longer.size() + 4);
    std::vector<uint8_t> shorter(data.begin(), data.end() - 4);
    const Case cases[] = {
        {"size mismatch", longer, "Mismatched serialization in the builtin class 'TextAsset'"},
        {"read past the object", shorter, "is corrupted! Remove it"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        SerializedFileWriter writer;
        writer.AddRawObject(FileTestAsset::kClassId, c.data);
        ASSERT_TRUE(writer.WriteToFile(folder.Join("bad"), {}));
        const InspectResult result = InspectSerializedFile(folder.Join("bad"), true);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_TRUE(result.output.empty());
        EXPECT_NE(result.error.find(c.fragment), std::string::npos) << result.error;
        EXPECT_EQ(result.error.find('\n'), std::string::npos);
    }
}

TEST_F(SerializedFileInspector, ExecutablePrintsJsonOrOneErrorLine)
{
    ScratchFolder folder;
    TagManager* tags = New<TagManager>();
    SerializedFileWriter writer;
    writer.AddObject(*tags, 1);
    ASSERT_TRUE(writer.WriteToFile(folder.Join("globalgamemanagers"), {}));
    ProcessResult good = RunInspect("--json " + folder.Join("globalgamemanagers"), folder);
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_TRUE(good.err.empty());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(good.out.rfind("{\"formatVersion\": 9,", 0), 0u) << good.out;
    EXPECT_NE(good.out.find("{\"pathId\": 1, \"classId\": 78, \"value\": {"), std::string::npos) << good.out;
    EXPECT_NE(good.out.find("\"Default\""), std::string::npos);  // the default sorting layer

    std::vector<uint8_t> bytes;
    ASSERT_TRUE(writer.WriteToMemory({}, bytes));
    struct Case
    {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<uint8_t> targetFile;
    SerializedFileWriteOptions target;
    target.buildTarget = 4;
    ASSERT_TRUE(writer.WriteToMemory(target, targetFile));
    // Thirty bytes keep the whole 20-byte header but stop inside the engine version string, which
    // fills bytes 20 to 31 with its terminator.
    const Case cases[] = {
        {"truncated", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 30)},
        {"empty", {}},
        {"wrong build target", targetFile},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string path = folder.WriteFile("broken", std::string(c.bytes.begin(), c.bytes.end()));
        ProcessResult bad = RunInspect("--json " + path, folder);
        EXPECT_NE(bad.exitCode, 0);
        EXPECT_TRUE(bad.out.empty()) << bad.out;
        // Must come before the newline check: for an empty string size() - 1 wraps to npos, which
        // is also what find returns, so silence would pass as one line.
        ASSERT_FALSE(bad.err.empty());
        EXPECT_EQ(bad.err.find('\n'), bad.err.size() - 1) << bad.err;
    }
    EXPECT_NE(RunInspect(folder.Join("missing"), folder).exitCode, 0);
}
}  // namespace

/*
 * Gives the disk-cache tests a cache that works on real folders, and real containers to feed
 * through it. The cache installs itself globally while it lives; tests steer its answers through
 * public fields and read back the calls it recorded. Inputs are built in two steps:
 * MakePlacedPayload lays files out in a payload, and MakeContainersAround has a Python script wrap
 * payloads into containers. PayloadOf reverses the second step.
 */
#include "Tests/Runtime/Serialize/WebStream/DiskCacheTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Runtime/Serialize/WebStream/WebStreamHeader.h"
#include "Tests/Support/ChildProcess.h"

namespace fs = std::filesystem;

// The cache in place is remembered before it is replaced. Nested instances must therefore go in
// reverse order, as each restores what it found.
ScratchWebStreamCache::ScratchWebStreamCache() : m_Previous(GetWebStreamCache())
{
    fs::create_directories(Temp());
    fs::create_directories(Shared());
    SetWebStreamCache(this);
}

ScratchWebStreamCache::~ScratchWebStreamCache()
{
    SetWebStreamCache(m_Previous);
}

std::string ScratchWebStreamCache::CreateTempFolder()
{
    // An empty path reports the failure. Nothing is created or recorded, so tempFolders lists only
    // folders that were really handed out.
    if (failTempFolder)
        return std::string();
    const std::string folder = Temp() + "/download" + std::to_string(m_NextTemp++);
    fs::create_directories(folder);
    // A folder under the name of an expected file makes opening that file for writing fail.
    if (!blockingFolder.empty())
        fs::create_directories(folder + "/" + blockingFolder);
    tempFolders.push_back(folder);
    return folder;
}

bool ScratchWebStreamCache::EnsureSpace(uint64_t neededBytes)
{
    // Recorded before answering, so refused requests show up too.
    ensureSpaceCalls.push_back(neededBytes);
    return ensureSpaceAnswer;
}

std::string ScratchWebStreamCache::MakeEntryName(std::string_view url, int version)
{
    // Copied into a string because the view's characters may not outlive the call. The answer is
    // the same for every URL and version.
    entryNameCalls.emplace_back(std::string(url), version);
    return entryName;
}

std::string ScratchWebStreamCache::GetEntryPath(std::string_view name, bool create)
{
    // An empty name asks for the shared root. It is handled first so that the override affects
    // entries only.
    if (name.empty())
    {
        if (create)
            fs::create_directories(Shared());
        return Shared();
    }
    // Returned as it is: even with create set, no folder is made for an overridden path.
    if (!entryPathOverride.empty())
        return entryPathOverride;
    const std::string path = Shared() + "/" + std::string(name);
    if (create)
        fs::create_directories(path);
    return path;
}

size_t ScratchWebStreamCache::WriteEntryInfo(std::string_view folder, const std::vector<std::string>& fileNames)
{
    if (failEntryInfo)
        return 0;
    // Files "a" and "b" give the lines -1, 1700000000, 2, a and b, which is 3 + 11 + 2 + 2 + 2 =
    // 20 bytes.
    std::string text = "-1\n1700000000\n" + std::to_string(fileNames.size()) + "\n";
    for (const std::string& name : fileNames)
        text += name + "\n";
    // Binary mode keeps each line end at one byte, so the returned size matches the file. The
    // temporary stream closes at the end of the statement.
    std::ofstream(std::string(folder) + "/__info", std::ios::binary) << text;
    lastInfoSize = text.size();
    return text.size();
}

void ScratchWebStreamCache::AddEntry(const std::string& entryPath, int64_t sizeBytes)
{
    addedEntries.emplace_back(entryPath, sizeBytes);
}

bool ScratchWebStreamCache::SetNoBackupAttribute(const std::string& path)
{
    noBackupPaths.push_back(path);
    return true;
}

std::vector<std::string> ScratchWebStreamCache::List(const std::string& folder)
{
    std::vector<std::string> names;
    // With an error code a missing folder yields an empty range instead of an exception.
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; sorting makes comparisons stable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string ScratchWebStreamCache::Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Keeps a missing file distinguishable from an empty one.
    if (!in)
        return "<missing>";
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

namespace
{
// Writes the highest byte first: 0x01020304 becomes 1, 2, 3, 4. The four bytes must already exist
// in the vector.
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}
}  // namespace

std::vector<uint8_t> MakePlacedPayload(const std::vector<PlacedFile>& files, uint32_t size)
{
    std::vector<uint8_t> payload(size, 0);
    size_t at = 0;
    PutU32(payload, at, uint32_t(files.size()));
    at += 4;
    for (const PlacedFile& file : files)
    {
        std::copy(file.name.begin(), file.name.end(), payload.begin() + std::ptrdiff_t(at));
        // The extra byte is the name's terminator, already zero from the initial fill.
        at += file.name.size() + 1;
        PutU32(payload, at, file.offset);
        PutU32(payload, at + 4, uint32_t(file.bytes.size()));
        at += 8;
    }
    // A second pass, because the directory's end is known only now. One file named "CAB-1" takes 4
    // + 6 + 8 bytes, so its data may start at 18 at the earliest.
    for (const PlacedFile& file : files)
    {
        EXPECT_GE(file.offset, at) << file.name << " overlaps the directory";
        EXPECT_LE(file.offset + file.bytes.size(), size) << file.name;
        std::copy(file.bytes.begin(), file.bytes.end(), payload.begin() + std::ptrdiff_t(file.offset));
    }
    return payload;
}

std::vector<std::vector<uint8_t>> MakeContainersAround(const std::string& folder, const char* signature,
                                                       const std::vector<std::vector<uint8_t>>& payloads)
{
    const std::string script = VORNA_WEB_STREAM_SCRIPT;
    // With -c, sys.argv[1] is the script's folder and sys.argv[2] the signature, so the input and
    // output pairs start at index 3.
    std::vector<std::string> arguments = {
        "-c",
        "import sys; sys.path.insert(0, sys.argv[1]); import make_web_stream_fixtures as m\n"
        "for i in range(3, len(sys.argv), 2):\n"
        "    data = open(sys.argv[i], 'rb').read()\n"
        "    open(sys.argv[i + 1], 'wb').write(m.build_container(sys.argv[2].encode(), 3, data))\n",
        fs::path(script).parent_path().string(), signature};
    for (size_t i = 0; i < payloads.size(); ++i)
    {
        const std::string in = folder + "/payload" + std::to_string(i) + ".bin";
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char*>(payloads[i].data()), std::streamsize(payloads[i].size()));
        arguments.push_back(in);
        arguments.push_back(folder + "/container" + std::to_string(i) + ".vweb");
    }
    const ChildRun run = RunChild(VORNA_PYTHON, arguments, folder);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::vector<uint8_t>> containers;
    // Read back by index, so container i belongs to payload i.
    for (size_t i = 0; i < payloads.size(); ++i)
    {
        std::ifstream in(folder + "/container" + std::to_string(i) + ".vweb", std::ios::binary);
        containers.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return containers;
}

std::vector<uint8_t> PayloadOf(const std::vector<uint8_t>& container)
{
    WebStreamHeader header;
    EXPECT_EQ(ParseWebStreamHeader(container.data(), container.size(), header), WebStreamParseResult::Parsed);
    return std::vector<uint8_t>(container.begin() + header.headerSize, container.end());
}

std::string RandomBytes(size_t count, uint32_t seed)
{
    std::string bytes(count, '\0');
    // The shifts below would keep a zero state at zero forever; adding 1 makes seed 0 start from
    // 1.
    uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes)
    {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = char(state >> 24);
    }
    return bytes;
}

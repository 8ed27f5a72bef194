#pragma once
// A stand-in asset cache over a scratch folder ("Temp" and "Shared" below
// it) that records what the disk-cache streams ask of it and can be told to
// fail each step, and the payloads and containers of the disk-cache tests.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Serialize/WebStream/WebStreamCache.h"
#include "Tests/Support/ScratchFolder.h"

class ScratchWebStreamCache : public WebStreamCache
{
public:
    /// Installs itself for its lifetime (the one before comes back after).
    ScratchWebStreamCache();
    ~ScratchWebStreamCache() override;

    std::string CreateTempFolder() override;
    int64_t GetAvailableBytes() override { return available; }
    bool EnsureSpace(uint64_t neededBytes) override;
    std::string MakeEntryName(std::string_view url, int version) override;
    std::string GetEntryPath(std::string_view entryName, bool create) override;
    size_t WriteEntryInfo(std::string_view folder, const std::vector<std::string>& fileNames) override;
    void AddEntry(const std::string& entryPath, int64_t sizeBytes) override;
    bool SetNoBackupAttribute(const std::string& path) override;

    std::string Temp() const { return scratch.Join("Temp"); }
    std::string Shared() const { return scratch.Join("Shared"); }
    /// The entry folder the stand-in names every download.
    std::string EntryPath() const { return Shared() + "/" + entryName; }
    /// The names in a folder, sorted; empty when it is missing.
    static std::vector<std::string> List(const std::string& folder);
    static std::string Read(const std::string& path);

    ScratchFolder scratch;
    // What the stand-in answers.
    int64_t available = int64_t(1) << 40;
    bool ensureSpaceAnswer = true;
    bool failTempFolder = false;
    bool failEntryInfo = false;
    std::string entryName = "0123456789abcdef0123456789abcdef01234567";
    /// Non-empty: GetEntryPath answers it for the entry.
    std::string entryPathOverride;
    /// Made inside every new scratch folder (to stand in a file's way).
    std::string blockingFolder;
    // What the streams asked.
    std::vector<uint64_t> ensureSpaceCalls;
    std::vector<std::pair<std::string, int>> entryNameCalls;
    std::vector<std::pair<std::string, int64_t>> addedEntries;
    std::vector<std::string> noBackupPaths;
    std::vector<std::string> tempFolders;
    size_t lastInfoSize = 0;

private:
    WebStreamCache* m_Previous;
    int m_NextTemp = 0;
};

/// A payload holding the files at the given offsets after its directory
/// (zeros in between); the directory's offsets are the ones given.
struct PlacedFile
{
    std::string name;
    uint32_t offset;
    std::string bytes;
};
std::vector<uint8_t> MakePlacedPayload(const std::vector<PlacedFile>& files, uint32_t size);
/// The fixture script's containers around payloads ("VornaWeb" compresses
/// them with Python's lzma), format version 3, one level; one child run.
std::vector<std::vector<uint8_t>> MakeContainersAround(const std::string& folder, const char* signature,
                                                       const std::vector<std::vector<uint8_t>>& payloads);
/// The container's payload part (an LZMA stream for "VornaWeb").
std::vector<uint8_t> PayloadOf(const std::vector<uint8_t>& container);
/// Bytes that no compressor shrinks, the same for a seed.
std::string RandomBytes(size_t count, uint32_t seed);

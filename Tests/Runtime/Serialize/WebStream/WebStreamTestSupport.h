#pragma once
// The fixtures written by Tools/make_web_stream_fixtures.py, with what the
// script says about each, and a decoder run without a thread so that tests
// decide exactly when each chunk is decoded.
#include <cstdint>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Serialize/WebStream/WebStream.h"

struct FixtureFile
{
    std::string name;
    uint32_t offset;
    uint32_t size;
    uint32_t crc;  // zlib.crc32 of the file's bytes
};

bool operator==(const FixtureFile& a, const FixtureFile& b);
void PrintTo(const FixtureFile& file, std::ostream* os);

struct FixtureLevel
{
    uint32_t compressedEnd;
    uint32_t uncompressedEnd;
};

struct WebStreamFixture
{
    std::string name;
    std::string signature;
    uint32_t formatVersion;
    uint32_t levelsBeforeStreaming;
    std::vector<FixtureLevel> levels;
    uint32_t completeFileSize;
    uint32_t fileSize;
    uint32_t payloadSize;
    std::vector<FixtureFile> files;
    uint32_t crc;        // over every file in directory order
    std::string error;   // the decoder's error, empty for a good container
};

const std::vector<WebStreamFixture>& AllFixtures();
const WebStreamFixture& FindFixture(const std::string& name);
std::string FixturePath(const std::string& name);
std::vector<uint8_t> ReadFixtureBytes(const std::string& name);

/// A sleeper that takes no time: it counts the waits and lets other threads
/// run.
class InstantSleeper : public WebStreamSleeper
{
public:
    void Sleep(double seconds) override;
    int Count() const { return m_Count.load(); }

private:
    std::atomic<int> m_Count{0};
};

/// What a finished decoding left behind.
struct DecodeOutcome
{
    bool done = false;
    bool ready = false;
    std::string error;
    int levelsAvailable = 0;
    std::vector<FixtureFile> files;  // listed entries, crc of the decoded bytes
};

/// Feeds bytes in pieces of pieceSize (the last piece with the last flag),
/// decoding on this thread after each piece, then runs the per-frame pass.
DecodeOutcome DecodeWithoutThread(const std::vector<uint8_t>& bytes, size_t pieceSize, uint32_t expectedCRC = 0);
/// The same through the decoding thread, waiting for it at the end.
DecodeOutcome DecodeWithThread(const std::vector<uint8_t>& bytes, size_t pieceSize, uint32_t expectedCRC = 0);

/// Reads the listed entries of a stream (CRC of each file's bytes).
std::vector<FixtureFile> ListedFiles(WebStream& stream);

/// One contained file of a container a test makes: (name, bytes).
using ContainedFile = std::pair<std::string, std::string>;

/// A stored container (format version 3, one level) holding the files in
/// order, each at the next multiple of 4, as the fixture script lays them out.
std::vector<uint8_t> MakeStoredContainer(const std::vector<ContainedFile>& files);
/// The fixture script's --pack: a container of the signature and format
/// version, real LZMA for "VornaWeb". Files are staged in folder.
std::vector<uint8_t> PackContainer(const std::string& folder, const char* signature, int version,
                                   const std::vector<ContainedFile>& files);
/// Writes bytes to path.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

/// Sets the largest declared payload for one scope.
struct DeclaredSizeLimit
{
    explicit DeclaredSizeLimit(uint64_t bytes);
    ~DeclaredSizeLimit();
    uint64_t previous;
};

/// Releases a stream when the scope ends.
struct StreamReference
{
    explicit StreamReference(WebStream* s) : stream(s) { stream->Retain(); }
    ~StreamReference() { stream->Release(); }
    WebStream* operator->() const { return stream; }
    WebStream* stream;
};

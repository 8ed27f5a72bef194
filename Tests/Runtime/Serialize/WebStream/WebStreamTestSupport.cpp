/*
 * Supplies what the WebStream tests share: the fixture table and its files, ways to run bytes
 * through a stream with or without its thread, builders for containers, and a guard for the size
 * limit. A decode helper feeds the bytes in pieces, updates the stream and returns a
 * DecodeOutcome, whose file list comes from ListedFiles with a checksum computed over the decoded
 * blocks. Tests compare that list with the one in the fixture. Most problems are recorded as
 * non-fatal failures, so callers go on with whatever was returned.
 */
#include "Tests/Runtime/Serialize/WebStream/WebStreamTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <iterator>
#include <thread>
#include <zlib.h>

#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Serialize/WebStream/FileStream.h"

bool operator==(const FixtureFile& a, const FixtureFile& b)
{
    return a.name == b.name && a.offset == b.offset && a.size == b.size && a.crc == b.crc;
}

// GoogleTest picks this up to print values in failed comparisons. The base is set back to decimal
// because hex would otherwise stick to the stream.
void PrintTo(const FixtureFile& file, std::ostream* os)
{
    *os << "{" << file.name << ", " << file.offset << ", " << file.size << ", " << std::hex << file.crc << std::dec
        << "}";
}

const std::vector<WebStreamFixture>& AllFixtures()
{
    // Built on the first call and kept for the whole run, so references to its elements stay
    // valid. The included file supplies the entries of the initializer.
    static const std::vector<WebStreamFixture> fixtures = {
#include "WebStreamFixtures.inc"
    };
    return fixtures;
}

const WebStreamFixture& FindFixture(const std::string& name)
{
    for (const WebStreamFixture& fixture : AllFixtures())
        if (fixture.name == name)
            return fixture;
    // The failure is recorded, then the first fixture is returned so that the caller still has a
    // valid reference. This needs a table that is not empty.
    ADD_FAILURE() << "no fixture " << name;
    return AllFixtures().front();
}

std::string FixturePath(const std::string& name)
{
    return std::string(VORNA_WEB_STREAM_FIXTURES) + "/" + name + ".vweb";
}

std::vector<uint8_t> ReadFixtureBytes(const std::string& name)
{
    std::ifstream in(FixturePath(name), std::ios::binary);
    // Does not stop the caller, which gets an empty vector for a file that cannot be opened.
    EXPECT_TRUE(in.good()) << FixturePath(name);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void InstantSleeper::Sleep(double seconds)
{
    EXPECT_EQ(seconds, WebStream::kChunkWaitSeconds);
    // Counted so that a test can see that a wait took place. The yield gives the other thread a
    // turn, as no real time is spent here.
    m_Count.fetch_add(1);
    std::this_thread::yield();
}

std::vector<FixtureFile> ListedFiles(WebStream& stream)
{
    std::vector<FixtureFile> files;
    FileStream* fileStream = stream.GetFileStream();
    if (!fileStream)
        return files;
    // Held for the whole walk, as a stream's decoding thread may still be running.
    MutexLock lock(fileStream->GetEntriesMutex());
    for (const FileStreamEntry& entry : fileStream->GetEntries())
    {
        // The checksum starts at zlib's initial value and is carried from piece to piece, so
        // content spread over several blocks gives the same result as one run of bytes.
        uLong crc = crc32(0, nullptr, 0);
        const bool read = fileStream->GetBlocks()->ForEachPiece(
            entry.start, entry.end - entry.start, [&crc](const uint8_t* piece, size_t n) { crc = crc32(crc, piece, uInt(n)); });
        EXPECT_TRUE(read) << entry.name;
        files.push_back({entry.name, entry.start, entry.end - entry.start, uint32_t(crc)});
    }
    return files;
}

namespace
{
// Both callers run Update or WaitAndUpdate first, so the fields show the state after the last
// update.
DecodeOutcome Outcome(WebStream& stream)
{
    DecodeOutcome outcome;
    outcome.done = stream.IsDone();
    outcome.ready = stream.IsReady();
    outcome.error = stream.GetError();
    outcome.levelsAvailable = stream.GetLevelsAvailable();
    outcome.files = ListedFiles(stream);
    return outcome;
}
}  // namespace

DecodeOutcome DecodeWithoutThread(const std::vector<uint8_t>& bytes, size_t pieceSize, uint32_t expectedCRC)
{
    InstantSleeper sleeper;
    WebStream::Options options;
    options.sleeper = &sleeper;
    options.startThread = false;
    StreamReference stream(new WebStream(nullptr, 0, expectedCRC, options));
    size_t position = 0;
    // A do loop, so that empty input still gives one feed with the end marked. Ten bytes in pieces
    // of 4 go in as 4, 4 and 2, with the last one marked. pieceSize must not be 0.
    do
    {
        const size_t piece = bytes.size() - position < pieceSize ? bytes.size() - position : pieceSize;
        stream->FeedDownloadedData(bytes.data() + position, piece, position + piece == bytes.size());
        position += piece;
        // Decodes after each piece because no thread does it, so a single piece has to fit in the
        // nine chunks that may wait.
        while (stream->RunDecodeStep() == WebStream::DecodeStep::Processed)
        {
        }
    } while (position < bytes.size());
    // Checked before Update, so decoding alone must have reached an end.
    EXPECT_TRUE(stream->IsFinished() || stream->HasError());
    stream->Update();
    return Outcome(*stream.stream);
}

DecodeOutcome DecodeWithThread(const std::vector<uint8_t>& bytes, size_t pieceSize, uint32_t expectedCRC)
{
    InstantSleeper sleeper;
    WebStream::Options options;
    options.sleeper = &sleeper;
    StreamReference stream(new WebStream(nullptr, 0, expectedCRC, options));
    size_t position = 0;
    do
    {
        const size_t piece = bytes.size() - position < pieceSize ? bytes.size() - position : pieceSize;
        // May sleep while nine chunks are waiting; the decoding thread makes the room.
        stream->FeedDownloadedData(bytes.data() + position, piece, position + piece == bytes.size());
        position += piece;
    } while (position < bytes.size());
    stream->WaitAndUpdate();
    return Outcome(*stream.stream);
}

namespace
{
void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    // Highest byte first: 0x1234 becomes 00 00 12 34.
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

void PutText(std::vector<uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}
}  // namespace

std::vector<uint8_t> MakeStoredContainer(const std::vector<ContainedFile>& files)
{
    // Offsets count from the start of the payload, so the directory's size is needed before the
    // first entry is written. An entry is the name, its terminator and two 4-byte numbers.
    size_t directorySize = 4;
    for (const ContainedFile& file : files)
        directorySize += file.first.size() + 1 + 8;
    std::vector<uint8_t> directory;
    std::vector<uint8_t> body;
    PutU32(directory, uint32_t(files.size()));
    for (const ContainedFile& file : files)
    {
        // Aligns each file to 4 bytes. For a file "a" of 5 bytes and a file "b", the directory is
        // 24 bytes, "a" covers [24, 29), three zeros follow and "b" starts at 32.
        while ((directorySize + body.size()) % 4)
            body.push_back(0);
        PutText(directory, file.first);
        PutU32(directory, uint32_t(directorySize + body.size()));
        PutU32(directory, uint32_t(file.second.size()));
        body.insert(body.end(), file.second.begin(), file.second.end());
    }
    std::vector<uint8_t> payload = directory;
    payload.insert(payload.end(), body.begin(), body.end());

    // Comes to 63. The 6 and 12 are the lengths of the two version texts with their terminators,
    // so a changed text needs a changed sum; the check on out.size() catches a mismatch.
    const uint32_t headerSize = 9 + 4 + 6 + 12 + 4 + 4 + 4 + 4 + 8 + 4 + 4;
    std::vector<uint8_t> out;
    PutText(out, "VornaRaw");
    PutU32(out, 3);
    PutText(out, "3.5.0");
    PutText(out, "vorna-1.0.0");
    PutU32(out, 0x1234);
    PutU32(out, headerSize);
    // One level is needed and one is in the table, and its two ends are equal because nothing is
    // packed.
    PutU32(out, 1);
    PutU32(out, 1);
    PutU32(out, uint32_t(payload.size()));
    PutU32(out, uint32_t(payload.size()));
    // This size and the field after it are the last 8 bytes of the header, which is where
    // DeclareStoredSize expects them.
    PutU32(out, uint32_t(headerSize + payload.size()));
    PutU32(out, 0);
    EXPECT_EQ(out.size(), headerSize);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    EXPECT_TRUE(out.good()) << path;
}

std::vector<uint8_t> PackContainer(const std::string& folder, const char* signature, int version,
                                   const std::vector<ContainedFile>& files)
{
    // The name is the same on each call, so a second pack in the same folder replaces the first.
    // Earlier results are not affected, since they were returned as bytes.
    const std::string container = folder + "/packed.vweb";
    std::string command = std::string(VORNA_PYTHON) + " " + VORNA_WEB_STREAM_SCRIPT + " --pack " + container + " " +
                          signature + " " + std::to_string(version);
    for (size_t i = 0; i < files.size(); ++i)
    {
        const std::string path = folder + "/part" + std::to_string(i);
        WriteBytes(path, std::vector<uint8_t>(files[i].second.begin(), files[i].second.end()));
        command += " " + files[i].first + "=" + path;
    }
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(container, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The old value is read before the body sets the new one. Guards can be nested: they are destroyed
// in reverse order, and each restores what it found.
DeclaredSizeLimit::DeclaredSizeLimit(uint64_t bytes) : previous(GetMaxWebStreamDeclaredSize())
{
    SetMaxWebStreamDeclaredSize(bytes);
}

DeclaredSizeLimit::~DeclaredSizeLimit()
{
    SetMaxWebStreamDeclaredSize(previous);
}

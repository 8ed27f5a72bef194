#include "Tests/Runtime/Serialize/WebStream/WebStreamTestSupport.h"

#include <gtest/gtest.h>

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

void PrintTo(const FixtureFile& file, std::ostream* os)
{
    *os << "{" << file.name << ", " << file.offset << ", " << file.size << ", " << std::hex << file.crc << std::dec
        << "}";
}

const std::vector<WebStreamFixture>& AllFixtures()
{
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
    EXPECT_TRUE(in.good()) << FixturePath(name);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void InstantSleeper::Sleep(double seconds)
{
    EXPECT_EQ(seconds, WebStream::kChunkWaitSeconds);
    m_Count.fetch_add(1);
    std::this_thread::yield();
}

std::vector<FixtureFile> ListedFiles(WebStream& stream)
{
    std::vector<FixtureFile> files;
    FileStream* fileStream = stream.GetFileStream();
    if (!fileStream)
        return files;
    MutexLock lock(fileStream->GetEntriesMutex());
    for (const FileStreamEntry& entry : fileStream->GetEntries())
    {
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
    do
    {
        const size_t piece = bytes.size() - position < pieceSize ? bytes.size() - position : pieceSize;
        stream->FeedDownloadedData(bytes.data() + position, piece, position + piece == bytes.size());
        position += piece;
        while (stream->RunDecodeStep() == WebStream::DecodeStep::Processed)
        {
        }
    } while (position < bytes.size());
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
        stream->FeedDownloadedData(bytes.data() + position, piece, position + piece == bytes.size());
        position += piece;
    } while (position < bytes.size());
    stream->WaitAndUpdate();
    return Outcome(*stream.stream);
}

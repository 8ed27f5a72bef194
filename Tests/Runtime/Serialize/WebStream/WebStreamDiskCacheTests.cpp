#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <thread>

#include "Runtime/Serialize/WebStream/FileStreamDiskCache.h"
#include "Runtime/Serialize/WebStream/WebStream.h"
#include "Runtime/Serialize/WebStream/WebStreamMessages.h"
#include "Tests/Runtime/Serialize/WebStream/DiskCacheTestSupport.h"
#include "Tests/Runtime/Serialize/WebStream/WebStreamTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace fs = std::filesystem;

namespace
{
constexpr const char kUrl[] = "http://example.invalid/bundles/level.data?x=1";

/// The example of a directory that ends before offset 100 and two files:
/// A from 100 to 1000 and B from 1000 to 3000. Their bytes do not compress,
/// so a compressed stream decodes about as many bytes as it is fed.
struct ABExample
{
    std::string a = RandomBytes(900, 1);
    std::string b = RandomBytes(2000, 2);
    std::vector<uint8_t> payload = MakePlacedPayload({{"A", 100, a}, {"B", 1000, b}}, 3000);
};

/// Either disk-cache stream, fed as the web stream feeds it.
class DiskStream
{
public:
    DiskStream(bool compressed, const std::vector<uint8_t>& payload, const std::string& cacheName = kUrl,
               uint32_t version = 0)
    {
        if (compressed)
        {
            auto stream = std::make_unique<CompressedFileStreamDiskCache>(cacheName, version);
            m_Compressed = stream.get();
            m_Stream = std::move(stream);
        }
        else
        {
            auto stream = std::make_unique<UncompressedFileStreamDiskCache>(payload.size(), cacheName, version);
            m_Stored = stream.get();
            m_Stream = std::move(stream);
        }
    }

    FileStream& operator*() const { return *m_Stream; }
    FileStream* operator->() const { return m_Stream.get(); }
    std::string TemporaryFolder() const
    {
        return m_Compressed ? m_Compressed->GetTemporaryFolder() : m_Stored->GetTemporaryFolder();
    }
    std::string CurrentFileName() const
    {
        return m_Compressed ? m_Compressed->GetCurrentFileName() : m_Stored->GetCurrentFileName();
    }
    void Destroy() { m_Stream.reset(); }

private:
    std::unique_ptr<FileStream> m_Stream;
    CompressedFileStreamDiskCache* m_Compressed = nullptr;
    UncompressedFileStreamDiskCache* m_Stored = nullptr;
};

class WebStreamDiskCache : public testing::Test
{
protected:
    /// What a stream of the kind is fed: the LZMA stream, or the payload.
    /// The streams are made once per payload for the whole run (each
    /// compression is a run of Python).
    std::vector<uint8_t> Input(bool compressed, const std::vector<uint8_t>& payload)
    {
        if (!compressed)
            return payload;
        Prepare({payload});
        return Compressed()[payload];
    }
    void Prepare(const std::vector<std::vector<uint8_t>>& payloads)
    {
        std::vector<std::vector<uint8_t>> missing;
        for (const std::vector<uint8_t>& payload : payloads)
            if (!Compressed().count(payload))
                missing.push_back(payload);
        if (missing.empty())
            return;
        const std::vector<std::vector<uint8_t>> containers = MakeContainersAround(m_Work.Path(), "VornaWeb", missing);
        for (size_t i = 0; i < missing.size(); ++i)
            Compressed()[missing[i]] = PayloadOf(containers[i]);
    }
    static std::map<std::vector<uint8_t>, std::vector<uint8_t>>& Compressed()
    {
        static std::map<std::vector<uint8_t>, std::vector<uint8_t>> streams;
        return streams;
    }

    static void Feed(FileStream& stream, const std::vector<uint8_t>& bytes, size_t pieceSize)
    {
        for (size_t at = 0; at < bytes.size(); at += pieceSize)
            stream.FeedData(bytes.data() + at, std::min(pieceSize, bytes.size() - at));
    }

    ScratchWebStreamCache m_Cache;
    ScratchFolder m_Work;
};

// --- Writing the files as they arrive --------------------------------------------------

TEST_F(WebStreamDiskCache, TheExampleIsWrittenFileByFileIn1500BytePieces)
{
    const ABExample example;
    for (const bool compressed : {false, true})
    {
        SCOPED_TRACE(compressed ? "compressed" : "stored");
        LogCapture log;
        DiskStream stream(compressed, example.payload);
        const std::string temp = stream.TemporaryFolder();
        ASSERT_FALSE(temp.empty());
        EXPECT_EQ(ScratchWebStreamCache::List(temp), (std::vector<std::string>{"__lock"}));

        const std::vector<uint8_t> input = Input(compressed, example.payload);
        bool sawAClosedWithBOpen = false;
        for (size_t at = 0; at < input.size(); at += 1500)
        {
            stream->FeedData(input.data() + at, std::min<size_t>(1500, input.size() - at));
            ASSERT_EQ(stream->GetError(), "");
            const uint64_t produced = stream->GetProcessedSize();
            if (produced >= 1000 && produced < 3000)
            {
                // A's last byte closed it in the same piece that opened B.
                EXPECT_EQ(ScratchWebStreamCache::Read(temp + "/A"), example.a);
                EXPECT_EQ(stream.CurrentFileName(), "B");
                sawAClosedWithBOpen = true;
            }
        }
        EXPECT_TRUE(sawAClosedWithBOpen);
        EXPECT_EQ(stream->GetProcessedSize(), 3000u);
        EXPECT_EQ(stream.CurrentFileName(), "");
        EXPECT_EQ(stream->GetKind(), compressed ? FileStream::kCompressedDiskCache : FileStream::kUncompressedDiskCache);
        {
            // Listed as they are read, with no blocks behind them.
            MutexLock lock(stream->GetEntriesMutex());
            ASSERT_EQ(stream->GetEntries().size(), 2u);
            EXPECT_EQ(stream->GetEntries()[1].name, "B");
            EXPECT_EQ(stream->GetEntries()[1].start, 1000u);
            EXPECT_EQ(stream->GetEntries()[1].end, 3000u);
            EXPECT_EQ(stream->GetEntries()[1].blocks, nullptr);
        }

        stream->Finish();
        ASSERT_EQ(stream->GetError(), "");
        const std::string entry = m_Cache.EntryPath();
        EXPECT_FALSE(fs::exists(temp));
        EXPECT_EQ(ScratchWebStreamCache::List(entry), (std::vector<std::string>{"A", "B", "__info"}));
        EXPECT_EQ(ScratchWebStreamCache::Read(entry + "/A"), example.a);
        EXPECT_EQ(ScratchWebStreamCache::Read(entry + "/B"), example.b);
        EXPECT_EQ(ScratchWebStreamCache::Read(entry + "/__info"), "-1\n1700000000\n2\nA\nB\n");
        EXPECT_EQ(m_Cache.entryNameCalls.back(), std::make_pair(std::string(kUrl), 0));
        ASSERT_FALSE(m_Cache.addedEntries.empty());
        EXPECT_EQ(m_Cache.addedEntries.back(),
                  std::make_pair(entry, int64_t(900 + 2000 + m_Cache.lastInfoSize)));
        EXPECT_EQ(m_Cache.noBackupPaths, (std::vector<std::string>{entry + "/A", entry + "/B"}));
        EXPECT_EQ(log.ConsoleText(), std::string(kUrl) + " cached to " + entry + "\n");
        m_Cache.noBackupPaths.clear();
        stream.Destroy();
        EXPECT_TRUE(fs::exists(entry + "/B"));
        fs::remove_all(entry);
    }
}

TEST_F(WebStreamDiskCache, AnExistingEntryIsReplaced)
{
    const ABExample example;
    for (const bool compressed : {false, true})
    {
        SCOPED_TRACE(compressed ? "compressed" : "stored");
        fs::create_directories(m_Cache.EntryPath());
        m_Cache.scratch.WriteFile("Shared/" + m_Cache.entryName + "/old.bin", "from an earlier version");
        DiskStream stream(compressed, example.payload);
        Feed(*stream, Input(compressed, example.payload), 1500);
        stream->Finish();
        ASSERT_EQ(stream->GetError(), "");
        EXPECT_EQ(ScratchWebStreamCache::List(m_Cache.EntryPath()), (std::vector<std::string>{"A", "B", "__info"}));
        fs::remove_all(m_Cache.EntryPath());
    }
}

TEST_F(WebStreamDiskCache, TheConsoleLineLeavesTheUrlsCredentialsOut)
{
    const ABExample example;
    LogCapture log;
    DiskStream stream(false, example.payload, "https://someone:se@cret@example.invalid:8443/b/level.data?x=1#top");
    Feed(*stream, example.payload, 3000);
    stream->Finish();
    ASSERT_EQ(stream->GetError(), "");
    EXPECT_EQ(log.ConsoleText(),
              "https://example.invalid:8443/b/level.data?x=1#top cached to " + m_Cache.EntryPath() + "\n");
    // The cache still names the entry after the URL it was given.
    EXPECT_EQ(m_Cache.entryNameCalls.back().first, "https://someone:se@cret@example.invalid:8443/b/level.data?x=1#top");
}

TEST(WebStreamDiskCacheUrl, UserAndPasswordAreRemovedFromTheAuthorityOnly)
{
    const std::pair<const char*, const char*> cases[] = {
        {"http://example.invalid/level.data", "http://example.invalid/level.data"},
        {"http://user@example.invalid/level.data", "http://example.invalid/level.data"},
        {"http://user:pass@example.invalid:80/a?b=c", "http://example.invalid:80/a?b=c"},
        {"http://example.invalid/mail@example/x?to=a@b#c@d", "http://example.invalid/mail@example/x?to=a@b#c@d"},
        {"http://u:p@host?q=1", "http://host?q=1"},
        {"user:pass@host/level.data", "host/level.data"},
        {"", ""},
    };
    for (const auto& [url, expected] : cases)
        EXPECT_EQ(RemoveUrlCredentials(url), expected) << url;
}

// --- The space check ---------------------------------------------------------------------

TEST_F(WebStreamDiskCache, TheSpaceCheckAsksTheCacheOnlyWhenTheRoomLooksShort)
{
    const ABExample example;
    struct Case
    {
        const char* name;
        int64_t available;
        bool ensureAnswer;
        bool asks;
        const char* error;
    };
    const Case cases[] = {
        {"room enough", 3000, false, false, ""},
        {"room made", 2999, true, true, ""},
        {"over the maximum, room made", -5, true, true, ""},
        {"no room to be made", 100, false, true, kWebStreamCacheNotEnoughSpace},
    };
    for (const bool compressed : {false, true})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(compressed ? "compressed: " : "stored: ") + c.name);
            m_Cache.available = c.available;
            m_Cache.ensureSpaceAnswer = c.ensureAnswer;
            m_Cache.ensureSpaceCalls.clear();
            DiskStream stream(compressed, example.payload);
            Feed(*stream, Input(compressed, example.payload), 1500);
            EXPECT_EQ(stream->GetError(), c.error);
            EXPECT_EQ(m_Cache.ensureSpaceCalls, c.asks ? std::vector<uint64_t>{3000} : std::vector<uint64_t>{});
            if (*c.error)
            {
                // Nothing was written, and the web stream may decode in memory.
                EXPECT_EQ(ScratchWebStreamCache::List(stream.TemporaryFolder()), (std::vector<std::string>{"__lock"}));
                EXPECT_TRUE(stream->CanRetryInMemory());
            }
            stream.Destroy();
        }
    }
}

// --- Failures -------------------------------------------------------------------------------

TEST_F(WebStreamDiskCache, EachFailureHasItsTextAndLeavesNothingBehind)
{
    const ABExample example;
    struct Case
    {
        const char* name;
        void (*arrange)(ScratchWebStreamCache& cache);
        const char* error;
        bool atFinish;
    };
    const Case cases[] = {
        {"no scratch folder", [](ScratchWebStreamCache& c) { c.failTempFolder = true; },
         kWebStreamCacheCouldntWriteFile, false},
        {"a file cannot be created", [](ScratchWebStreamCache& c) { c.blockingFolder = "B"; },
         kWebStreamCacheCouldntWriteFile, false},
        {"no entry file", [](ScratchWebStreamCache& c) { c.failEntryInfo = true; }, kWebStreamCacheCouldntWriteInfo,
         true},
        // Nothing below /proc can be deleted, not even by root.
        {"the old entry stays", [](ScratchWebStreamCache& c) { c.entryPathOverride = "/proc/self/fdinfo"; },
         kWebStreamCacheCouldntRemoveExisting, true},
        {"no folder to move into",
         [](ScratchWebStreamCache& c) { c.entryPathOverride = c.Shared() + "/missing/parent/entry"; },
         kWebStreamCacheCouldntMoveIntoPlace, true},
    };
    for (const bool compressed : {false, true})
    {
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(compressed ? "compressed: " : "stored: ") + c.name);
            ScratchWebStreamCache cache;
            c.arrange(cache);
            LogCapture log;
            DiskStream stream(compressed, example.payload);
            Feed(*stream, Input(compressed, example.payload), 1500);
            EXPECT_EQ(stream->GetError(), c.atFinish ? "" : c.error);
            stream->Finish();
            EXPECT_EQ(stream->GetError(), c.error);
            stream.Destroy();
            EXPECT_EQ(ScratchWebStreamCache::List(cache.Temp()), std::vector<std::string>{});
            EXPECT_EQ(ScratchWebStreamCache::List(cache.Shared()), std::vector<std::string>{});
            EXPECT_TRUE(cache.addedEntries.empty());
            EXPECT_EQ(log.ConsoleText(), "");
        }
    }
}

TEST_F(WebStreamDiskCache, NamesThatLeaveTheFolderMakeTheDirectoryCorrupt)
{
    struct Case
    {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"absolute", "/tmp/evil.bin"},
        {"dot-dot", "a/../../evil.bin"},
        {"backslash", "..\\evil.bin"},
        {"the entry file", "__info"},
        {"the lock file", "./__lock"},
        {"empty", ""},
    };
    std::vector<std::vector<uint8_t>> payloads;
    for (const Case& c : cases)
        payloads.push_back(MakePlacedPayload({{"ok.bin", 60, "ok"}, {c.file, 64, "x"}}, 80));
    Prepare(payloads);
    for (const bool compressed : {false, true})
    {
        for (size_t i = 0; i < std::size(cases); ++i)
        {
            const Case& c = cases[i];
            SCOPED_TRACE(std::string(compressed ? "compressed: " : "stored: ") + c.name);
            const std::vector<uint8_t>& payload = payloads[i];
            DiskStream stream(compressed, payload);
            Feed(*stream, Input(compressed, payload), 1500);
            EXPECT_EQ(stream->GetError(), kWebStreamCantReadDirectory);
            // Bad data: the memory variant would take the names.
            EXPECT_FALSE(stream->CanRetryInMemory());
            EXPECT_EQ(ScratchWebStreamCache::List(stream.TemporaryFolder()), (std::vector<std::string>{"__lock"}));
            stream->Finish();
            stream.Destroy();
            EXPECT_EQ(ScratchWebStreamCache::List(m_Cache.Temp()), std::vector<std::string>{});
            EXPECT_EQ(ScratchWebStreamCache::List(m_Cache.Shared()), std::vector<std::string>{});
            EXPECT_FALSE(fs::exists(m_Cache.scratch.Join("evil.bin")));
        }
    }
}

TEST_F(WebStreamDiskCache, NamesWithFoldersAndEmptyFilesAreKept)
{
    const std::vector<uint8_t> payload =
        MakePlacedPayload({{"sub/deeper/one.bin", 80, "one"}, {"./empty.bin", 83, ""}, {"two.bin", 84, "2"}}, 85);
    DiskStream stream(false, payload);
    Feed(*stream, payload, 1500);
    stream->Finish();
    ASSERT_EQ(stream->GetError(), "");
    const std::string entry = m_Cache.EntryPath();
    EXPECT_EQ(ScratchWebStreamCache::Read(entry + "/sub/deeper/one.bin"), "one");
    EXPECT_EQ(ScratchWebStreamCache::Read(entry + "/empty.bin"), "");
    EXPECT_EQ(ScratchWebStreamCache::Read(entry + "/two.bin"), "2");
    EXPECT_EQ(ScratchWebStreamCache::Read(entry + "/__info"),
              "-1\n1700000000\n3\nsub/deeper/one.bin\nempty.bin\ntwo.bin\n");
}

TEST_F(WebStreamDiskCache, LayoutsOneOpenFileCannotFollowAreLeftToMemory)
{
    struct Case
    {
        const char* name;
        std::vector<PlacedFile> files;
    };
    const Case cases[] = {
        {"overlapping files", {{"a.bin", 60, "aaaa"}, {"b.bin", 62, "bbbb"}}},
        {"one name twice", {{"a.bin", 60, "aa"}, {"./a.bin", 64, "bb"}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> payload = MakePlacedPayload(c.files, 80);
        DiskStream stream(false, payload);
        Feed(*stream, payload, 1500);
        EXPECT_EQ(stream->GetError(), kWebStreamCacheCouldntWriteFile);
        EXPECT_TRUE(stream->CanRetryInMemory());
    }
}

TEST_F(WebStreamDiskCache, ADirectoryCutShortByTheFirstPieceIsLeftToMemory)
{
    // The directory must lie in the first piece the cache sees; when the
    // piece may simply have ended too soon, the memory variant gets the
    // download and reads the directory once it is all there.
    const ABExample example;
    DiskStream stream(false, example.payload);
    stream->FeedData(example.payload.data(), 10);
    EXPECT_EQ(stream->GetError(), kWebStreamCantReadDirectory);
    EXPECT_TRUE(stream->CanRetryInMemory());
}

// --- Through the web stream ---------------------------------------------------------------------

class WebStreamDiskCacheDownload : public WebStreamDiskCache
{
protected:
    WebStream* MakeStream(const char* cacheName, uint32_t version = 0)
    {
        WebStream::Options options;
        options.sleeper = &m_Sleeper;
        options.startThread = false;
        return new WebStream(cacheName, version, 0, options);
    }

    /// Feeds the whole download chunk by chunk, decoding after each.
    static void Decode(WebStream& stream, const std::vector<uint8_t>& bytes)
    {
        for (size_t at = 0; at < bytes.size(); at += WebStream::kChunkSize)
        {
            const size_t piece = std::min(WebStream::kChunkSize, bytes.size() - at);
            stream.FeedDownloadedData(bytes.data() + at, piece, at + piece == bytes.size());
            while (stream.RunDecodeStep() == WebStream::DecodeStep::Processed)
            {
            }
        }
        stream.Update();
    }

    InstantSleeper m_Sleeper;
};

TEST_F(WebStreamDiskCacheDownload, ACachedDownloadEndsUpInItsEntry)
{
    for (const char* name : {"web_v3", "raw_v3", "web_big", "raw_big"})
    {
        SCOPED_TRACE(name);
        const WebStreamFixture& fixture = FindFixture(name);
        const std::vector<uint8_t> bytes = ReadFixtureBytes(name);
        LogCapture log;
        {
            StreamReference stream(MakeStream(kUrl, 7));
            Decode(*stream.stream, bytes);
            ASSERT_EQ(stream->GetError(), "");
            EXPECT_TRUE(stream->IsDone());
            EXPECT_TRUE(stream->HasCacheName());
            EXPECT_EQ(stream->GetLevelsAvailable(), int(fixture.levels.size()));
            EXPECT_EQ(stream->GetFileStream()->GetKind(),
                      fixture.signature == "VornaWeb" ? FileStream::kCompressedDiskCache
                                                      : FileStream::kUncompressedDiskCache);
        }
        EXPECT_EQ(m_Cache.entryNameCalls.back(), std::make_pair(std::string(kUrl), 7));
        for (const FixtureFile& file : fixture.files)
            EXPECT_EQ(fs::file_size(m_Cache.EntryPath() + "/" + file.name), file.size) << file.name;
        EXPECT_EQ(ScratchWebStreamCache::List(m_Cache.Temp()), std::vector<std::string>{});
        EXPECT_EQ(log.ConsoleText(), std::string(kUrl) + " cached to " + m_Cache.EntryPath() + "\n");
        fs::remove_all(m_Cache.EntryPath());
    }
}

TEST_F(WebStreamDiskCacheDownload, AFailedCacheOnTheFirstChunkFallsBackToMemory)
{
    m_Cache.available = 0;
    m_Cache.ensureSpaceAnswer = false;
    for (const char* name : {"web_v3", "raw_v3"})
    {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = ReadFixtureBytes(name);
        StreamReference stream(MakeStream(kUrl));
        Decode(*stream.stream, bytes);
        EXPECT_EQ(stream->GetError(), "");
        EXPECT_TRUE(stream->IsDone());
        EXPECT_FALSE(stream->HasCacheName());
        EXPECT_EQ(stream->GetFileStream()->GetKind(),
                  name[0] == 'w' ? FileStream::kCompressedMemory : FileStream::kUncompressedMemory);
        EXPECT_EQ(ListedFiles(*stream.stream), FindFixture(name).files);
        EXPECT_EQ(ScratchWebStreamCache::List(m_Cache.Temp()), std::vector<std::string>{});
        EXPECT_EQ(ScratchWebStreamCache::List(m_Cache.Shared()), std::vector<std::string>{});
    }
}

TEST_F(WebStreamDiskCacheDownload, ACorruptDirectoryFailsTheDownloadRatherThanFallingBack)
{
    for (const char* name : {"raw_absolute_name", "raw_dotdot_name"})
    {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = ReadFixtureBytes(name);
        StreamReference stream(MakeStream(kUrl));
        Decode(*stream.stream, bytes);
        EXPECT_EQ(stream->GetError(), kWebStreamCantReadDirectory);
        EXPECT_TRUE(stream->IsDone());
        EXPECT_EQ(ScratchWebStreamCache::List(m_Cache.Shared()), std::vector<std::string>{});
    }
    EXPECT_EQ(ScratchWebStreamCache::List(m_Cache.Temp()), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(m_Cache.scratch.Join("evil.txt")));
}

TEST_F(WebStreamDiskCacheDownload, AnAbortedDownloadLeavesNothingInTemp)
{
    // All but the end of the download arrives and its full chunks are
    // decoded; then the request goes.
    // The decoding thread's end runs the stream's finish, which must not
    // put the half-written files in place.
    for (const char* name : {"web_big_nomarker", "raw_big"})
    {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> bytes = ReadFixtureBytes(name);
        ASSERT_GT(bytes.size(), WebStream::kChunkSize + 1000);
        {
            WebStream::Options options;
            options.sleeper = &m_Sleeper;
            StreamReference stream(new WebStream(kUrl, 0, 0, options));
            stream->FeedDownloadedData(bytes.data(), bytes.size() - 1000, false);
            while (stream->GetOutstandingChunks() > 1)
                std::this_thread::yield();
            ASSERT_FALSE(m_Cache.tempFolders.empty());
            EXPECT_TRUE(fs::exists(m_Cache.tempFolders.back() + "/__lock"));
        }
        EXPECT_EQ(ScratchWebStreamCache::List(m_Cache.Temp()), std::vector<std::string>{});
        EXPECT_EQ(ScratchWebStreamCache::List(m_Cache.Shared()), std::vector<std::string>{});
        EXPECT_TRUE(m_Cache.addedEntries.empty());
    }
}

TEST_F(WebStreamDiskCacheDownload, AStoredContainerWithoutItsSizeDecodesInMemory)
{
    const std::vector<uint8_t> bytes = ReadFixtureBytes("raw_v1");
    StreamReference stream(MakeStream(kUrl));
    Decode(*stream.stream, bytes);
    EXPECT_EQ(stream->GetError(), "");
    EXPECT_FALSE(stream->HasCacheName());
    EXPECT_EQ(stream->GetFileStream()->GetKind(), FileStream::kUncompressedMemory);
    EXPECT_TRUE(m_Cache.tempFolders.empty());
}
}  // namespace

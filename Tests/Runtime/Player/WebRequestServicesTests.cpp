#include <gtest/gtest.h>

#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "Runtime/Platform/SystemInfo.h"
#include "Runtime/Player/CacheFolder.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Player/WebRequestServices.h"
#include "Runtime/Serialize/WWW/WWW.h"
#include "Runtime/Serialize/WebStream/WebStream.h"
#include "Runtime/Serialize/WebStream/FileStream.h"
#include "Tests/Runtime/Player/AssetCacheTestSupport.h"
#include "Tests/Runtime/Player/PlayerLoopHarness.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/LogCapture.h"

namespace fs = std::filesystem;

namespace
{
/// A request whose download the test hands over in one go.
class DownloadedRequest : public WWW
{
public:
    DownloadedRequest(std::string url, bool cached, uint32_t version)
        : WWW(cached, version, 0), m_Url(std::move(url))
    {
    }

    void Receive(const std::vector<uint8_t>& bytes)
    {
        m_Data = bytes;
        m_Done = true;
        FeedWebStream(true);
    }

    const uint8_t* GetData() override { return m_Data.data(); }
    const uint8_t* GetPartialData() const override { return m_Data.data(); }
    size_t GetSize() override { return m_Data.size(); }
    size_t GetPartialSize() const override { return m_Data.size(); }
    double GetETA() const override { return 0.0; }
    void LockPartialData() override {}
    void UnlockPartialData() override {}
    void Cancel() override {}
    float GetProgress() const override { return m_Done ? 1.0f : 0.0f; }
    float GetUploadProgress() const override { return 1.0f; }
    const char* GetError() override { return nullptr; }
    std::string GetUrl() const override { return m_Url; }
    bool IsDownloadDone() const override { return m_Done; }
    void FinishWebStream() override
    {
        if (GetWebStream())
            GetWebStream()->WaitAndUpdate();
    }
    bool IsDone() const override { return m_Done; }
    void SetDone(bool done) { m_Done = done; }

private:
    std::string m_Url;
    std::vector<uint8_t> m_Data;
    bool m_Done = false;
};

void PutU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

void PutText(std::vector<uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

/// A stored container (format version 3, one level) of files A and B.
std::vector<uint8_t> StoredContainer(const std::string& a, const std::string& b)
{
    std::vector<uint8_t> payload;
    PutU32(payload, 2);
    const uint32_t directorySize = 4 + 2 * (2 + 8);
    PutText(payload, "A");
    PutU32(payload, directorySize);
    PutU32(payload, uint32_t(a.size()));
    PutText(payload, "B");
    PutU32(payload, directorySize + uint32_t(a.size()));
    PutU32(payload, uint32_t(b.size()));
    payload.insert(payload.end(), a.begin(), a.end());
    payload.insert(payload.end(), b.begin(), b.end());

    const uint32_t headerSize = 9 + 4 + 2 + 2 + 4 + 4 + 4 + 4 + 8 + 4 + 4;
    std::vector<uint8_t> out;
    PutText(out, "VornaRaw");
    PutU32(out, 3);
    PutText(out, "1");
    PutText(out, "2");
    PutU32(out, 0);
    PutU32(out, headerSize);
    PutU32(out, 1);
    PutU32(out, 1);
    PutU32(out, uint32_t(payload.size()));
    PutU32(out, uint32_t(payload.size()));
    PutU32(out, headerSize + uint32_t(payload.size()));
    PutU32(out, 0);
    EXPECT_EQ(out.size(), headerSize);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

class WebRequestCache : public AssetCacheTest
{
protected:
    void SetUp() override
    {
        AssetCacheTest::SetUp();
        InstallWebRequestServices();
    }
    void TearDown() override
    {
        UninstallWebRequestServices();
        AssetCacheTest::TearDown();
    }

    /// Downloads the container through a cached request and waits for it.
    void Download(const std::string& url, uint32_t version, const std::vector<uint8_t>& bytes)
    {
        DownloadedRequest* request = new DownloadedRequest(url, true, version);
        WebStream::Options options;
        options.sleeper = &m_Sleeper;
        request->SetWebStreamOptions(options);
        request->Receive(bytes);
        ASSERT_NE(request->GetWebStream(), nullptr);
        request->FinishWebStream();
        EXPECT_EQ(request->GetWebStream()->GetError(), "");
        EXPECT_TRUE(request->IsRequestDone());
        m_WasCached = request->IsCached();
        request->Release();
    }

    std::string Oracle(const std::string& text)
    {
        const std::string path = m_Scratch.WriteFile("name.txt", text);
        return Sha1sumOfFile(path, m_Scratch.Path());
    }

    class NoSleep : public WebStreamSleeper
    {
    public:
        void Sleep(double) override { std::this_thread::yield(); }
    } m_Sleeper;
    bool m_WasCached = false;
};

TEST_F(WebRequestCache, ACachedDownloadIsAnEntryOfTheSharedCacheNamedByItsFileAndVersion)
{
    const std::string a(300, 'a');
    const std::string b = "the second file";
    LogCapture log;
    Download("http://user:secret@example.invalid/bundles/level.data?x=1", 3, StoredContainer(a, b));
    ASSERT_TRUE(m_WasCached);

    // The last path component without its query, "@" and the version.
    const std::string name = Oracle("level.data@3");
    ASSERT_EQ(name.size(), 40u) << name;
    const std::string entry = Shared() + "/" + name;
    EXPECT_EQ(ReadText(entry + "/A"), a);
    EXPECT_EQ(ReadText(entry + "/B"), b);
    const std::string info = ReadText(entry + "/__info");
    EXPECT_EQ(info.substr(0, 3), "-1\n");
    EXPECT_NE(info.find("\n2\nA\nB\n"), std::string::npos) << info;
    EXPECT_EQ(ReadEntryInfo(entry), kTestNow);
    EXPECT_EQ(log.ConsoleText(), "http://example.invalid/bundles/level.data?x=1 cached to " + entry + "\n");

    // Nothing is left in Temp, and the shared cache counts the entry.
    std::vector<std::string> temp;
    for (const fs::directory_entry& item : fs::directory_iterator(Root() + "/Temp"))
        temp.push_back(item.path().string());
    EXPECT_EQ(temp, std::vector<std::string>{});
    const std::shared_ptr<CacheFolder> cache = GetCachingManager().GetCurrentCache();
    ASSERT_NE(cache, nullptr);
    bool counted = false;
    for (const CacheEntry& known : cache->GetEntries())
        if (known.path == entry)
            counted = known.size == int64_t(a.size() + b.size() + info.size());
    EXPECT_TRUE(counted);

    // Left out of backups where the file system takes the mark.
    const std::string probe = m_Scratch.WriteFile("probe.bin", "x");
    if (SetNoBackupAttribute(probe))
    {
        for (const char* file : {"/A", "/B"})
        {
            char value = 0;
            EXPECT_EQ(getxattr((entry + file).c_str(), "user.com.apple.MobileBackup", &value, 1), 1) << file;
            EXPECT_EQ(value, 1) << file;
        }
    }
}

TEST_F(WebRequestCache, VersionZeroNamesTheEntryByTheFileAlone)
{
    Download("http://example.invalid/data.bin?x=1", 0, StoredContainer("one", "two"));
    const std::string entry = Shared() + "/" + Oracle("data.bin");
    EXPECT_EQ(ReadText(entry + "/B"), "two");
}

TEST_F(WebRequestCache, WhenTheCacheHasNoRoomTheDownloadStaysInMemory)
{
    const std::shared_ptr<CacheFolder> cache = GetCachingManager().GetCurrentCache();
    ASSERT_NE(cache, nullptr);
    cache->WaitForScan();
    const int64_t maximum = cache->GetMaximumBytes();
    cache->SetMaximumBytes(0);
    Download("http://example.invalid/full.data", 0, StoredContainer("one", "two"));
    cache->SetMaximumBytes(maximum);
    EXPECT_FALSE(m_WasCached);
    EXPECT_FALSE(fs::exists(Shared() + "/" + Oracle("full.data")));
}

// --- The wait and the clock ----------------------------------------------------------------

struct WaitLog
{
    int callbacks = 0;
    int cleanups = 0;
};

TEST(WebRequestWait, CallWhenDoneRunsOnceInTheUpdatePassOfAFrameAfterTheRequestIsDone)
{
    PlayerLoopHarness harness;
    InstallWebRequestServices();
    WaitLog log;
    DownloadedRequest* request = new DownloadedRequest("http://example.invalid/x", false, 0);
    ASSERT_TRUE(WWW::CallWhenDone(
        request, [](Object*, void* data) { static_cast<WaitLog*>(data)->callbacks += 1; }, harness.Time(), &log,
        [](void* data) { static_cast<WaitLog*>(data)->cleanups += 1; }));
    request->Release();  // the wait holds the request now

    harness.RunFrames(3, 1.0 / 30);
    EXPECT_EQ(log.callbacks, 0);
    request->SetDone(true);
    harness.RunFrames(1, 1.0 / 30);
    EXPECT_EQ(log.callbacks, 1);
    EXPECT_EQ(log.cleanups, 1);
    harness.RunFrames(2, 1.0 / 30);
    EXPECT_EQ(log.callbacks, 1);
    UninstallWebRequestServices();
}

TEST(WebRequestWait, TheEstimateReadsTheEngineClock)
{
    PlayerLoopHarness harness;
    InstallWebRequestServices();
    const double start = GetTimeSinceStartup();
    harness.AdvanceClock(2.0);
    EXPECT_DOUBLE_EQ(WWW::CalculateEta(500, 1000, start), 2.0);
    UninstallWebRequestServices();
}
}  // namespace

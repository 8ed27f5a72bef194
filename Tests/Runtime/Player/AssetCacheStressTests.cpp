#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Player/CacheFolder.h"
#include "Runtime/Player/WebRequestServices.h"
#include "Runtime/Serialize/WebStream/WebStreamCache.h"
#include "Tests/Runtime/Player/AssetCacheTestSupport.h"

namespace fs = std::filesystem;

namespace
{
constexpr int64_t kExpired = kTestNow - 151 * kSecondsPerDay;

// The scan asks for the time once per dated entry. This clock holds the scan
// thread at its first question until the folder has been asked to stop, so
// the release lands in the middle of the scan every time.
std::atomic<std::thread::id> s_MainThread;
std::atomic<CacheFolder*> s_HeldFolder{nullptr};
std::atomic<bool> s_ScanReachedClock{false};

int64_t HoldingClock()
{
    if (std::this_thread::get_id() != s_MainThread.load())
    {
        s_ScanReachedClock = true;
        for (;;)
        {
            CacheFolder* folder = s_HeldFolder.load();
            if (folder != nullptr && folder->IsScanFinished())
                break;
            std::this_thread::yield();
        }
    }
    return kTestNow;
}

size_t CountFolders(const std::string& path)
{
    size_t count = 0;
    for (const fs::directory_entry& item : fs::directory_iterator(path))
        count += item.is_directory() ? 1 : 0;
    return count;
}
}  // namespace

class AssetCacheStress : public AssetCacheTest
{
};

TEST_F(AssetCacheStress, ReleasingTheFolderStopsARunningScan)
{
    constexpr int kEntries = 8;
    for (int i = 0; i < kEntries; ++i)
        MakeEntry(Shared(), "entry" + std::to_string(i), kExpired);

    s_MainThread = std::this_thread::get_id();
    s_ScanReachedClock = false;
    s_HeldFolder = nullptr;
    const CacheTimeFunction previous = SetCacheTimeFunction(&HoldingClock);
    {
        CachingManager manager;
        manager.SetCurrentCache("Shared", 1 << 20, false);
        s_HeldFolder = manager.GetCurrentCache().get();
        while (!s_ScanReachedClock)
            std::this_thread::yield();
        manager.ReleaseCurrentCache();
        EXPECT_EQ(manager.GetCurrentCache(), nullptr);
    }
    s_HeldFolder = nullptr;
    SetCacheTimeFunction(previous);

    // The entry the scan was at is judged (and is expired); the rest are
    // left for the next opening.
    EXPECT_EQ(CountFolders(Shared()), size_t(kEntries - 1));
    EXPECT_FALSE(fs::exists(Shared() + "/entry0"));
}

TEST_F(AssetCacheStress, DownloadsAddAndMakeRoomWhileTheScanRuns)
{
    constexpr int kScannedEntries = 40;
    constexpr int kDownloadsPerThread = 25;
    constexpr int kThreads = 3;
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE(round);
        fs::remove_all(Root());
        for (int i = 0; i < kScannedEntries; ++i)
            MakeEntry(Shared(), "scanned" + std::to_string(i), kTestNow - i, {{"data.bin", 10}});
        for (int t = 0; t < kThreads; ++t)
            for (int i = 0; i < kDownloadsPerThread; ++i)
                MakeEntry(Shared() + "-downloads", "t" + std::to_string(t) + "-" + std::to_string(i), kTestNow);

        CachingManager manager;
        manager.SetCurrentCache("Shared", 2000, false);
        CacheFolder& folder = *manager.GetCurrentCache();
        std::vector<std::thread> streams;
        for (int t = 0; t < kThreads; ++t)
        {
            streams.emplace_back([&folder, t, this] {
                for (int i = 0; i < kDownloadsPerThread; ++i)
                {
                    const std::string name = "t" + std::to_string(t) + "-" + std::to_string(i);
                    if (folder.GetAvailableBytes() < 50)
                        folder.EnsureSpace(50);
                    folder.AddEntry(Shared() + "-downloads/" + name, 50);
                    (void)folder.MakeEntryName("http://host.example/" + name, i);
                    (void)folder.GetBytesUsed();
                }
            });
        }
        // Half the rounds end while the scan may still run.
        if (round % 2 == 0)
        {
            for (std::thread& stream : streams)
                stream.join();
            folder.WaitForScan();
            int64_t sum = 0;
            for (const CacheEntry& entry : folder.GetEntries())
                sum += entry.size;
            EXPECT_EQ(folder.GetBytesUsed(), sum);
            EXPECT_TRUE(folder.IsScanFinished());
        }
        else
        {
            for (std::thread& stream : streams)
                stream.join();
            manager.ReleaseCurrentCache();
        }
    }
}

// A download stream's decoding thread asks the current folder for room and
// names through the web-stream cache while the main thread switches the
// folder: each call must keep the folder it was given alive (ASan sees a
// freed folder otherwise) and read the switch under a lock (TSan).
TEST_F(AssetCacheStress, SwitchingTheCurrentFolderWhileAStreamUsesIt)
{
    MakeEntry(Shared(), "kept", kTestNow);
    MakeEntry(Root() + "/Other", "kept", kTestNow);
    InstallWebRequestServices();
    WebStreamCache* cache = GetWebStreamCache();
    ASSERT_NE(cache, nullptr);
    CachingManager& manager = GetCachingManager();

    std::atomic<bool> stop{false};
    std::atomic<int> streamCalls{0};
    std::thread stream([&] {
        while (!stop.load())
        {
            (void)cache->EnsureSpace(1);
            (void)cache->GetAvailableBytes();
            const std::string name = cache->MakeEntryName("http://host.example/level.data", 3);
            (void)cache->GetEntryPath(name, false);
            streamCalls.fetch_add(1);
        }
    });
    while (streamCalls.load() == 0)
        std::this_thread::yield();
    // Switch until the stream has made many calls across the switches.
    for (int i = 0; i < 200 || (streamCalls.load() < 2000 && i < 100000); ++i)
        manager.SetCurrentCache(i % 2 == 0 ? "Other" : "Shared", 1 << 20, i % 3 == 0);
    stop = true;
    stream.join();

    manager.Initialize();
    const std::shared_ptr<CacheFolder> current = manager.GetCurrentCache();
    ASSERT_NE(current, nullptr);
    current->WaitForScan();
    EXPECT_EQ(current->GetPath(), "Shared");
    EXPECT_TRUE(fs::exists(Shared() + "/kept"));
    UninstallWebRequestServices();
}

// A loading thread reads whole files and waits for integration while the
// main thread runs "frames": it integrates under a budget and dereferences
// ids of another file, which loads on demand under the same locks.
#include <atomic>
#include <thread>

#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Time/Clock.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Tests/Runtime/Serialize/Persistence/PersistentManagerTestSupport.h"

namespace
{
/// Monotonic without a real clock; a sleep only yields, so the loading
/// thread's polls take no real time.
class YieldingClock : public Clock
{
public:
    YieldingClock() : m_Previous(SetClock(this)) {}
    ~YieldingClock() override { SetClock(m_Previous); }
    // Each reading moves time on by 1000 ns: the first call returns 1,000,000,000 and the next
    // 1,000,001,000. Both threads may call it; relaxed order is enough, since only the counter
    // itself has to stay consistent.
    uint64_t NowNanoseconds() override { return m_Now.fetch_add(1000, std::memory_order_relaxed); }
    void Sleep(double) override { std::this_thread::yield(); }

private:
    std::atomic<uint64_t> m_Now{1000000000u};
    Clock* m_Previous;
};

constexpr int kFiles = 3;
constexpr int kObjectsPerFile = 120;

struct LoaderWork
{
    std::atomic<bool> done{false};
    // Filled before the thread starts and only read afterwards, so it needs no lock. The failures
    // count is a plain int too, because the main thread reads it only after joining the loader.
    std::vector<int32_t> otherThreadIds;  // read with ReadObject from the loader
    int failures = 0;
};

int LoadingThreadMain(void* data)
{
    auto& work = *static_cast<LoaderWork*>(data);
    PersistentManager& manager = GetPersistentManager();
    // Round f also takes every third id starting at f. With 30 ids, round 0 resolves indices 0, 3
    // and so on to 27, round 1 starts at 1 and round 2 at 2, so each id is resolved once.
    for (int f = 0; f < kFiles; ++f)
    {
        const std::string name = "thread" + std::to_string(f) + ".assets";
        if (manager.LoadFileCompletelyThreaded(name, nullptr, nullptr, -1, false, nullptr))
            ++work.failures;
        // A non-main thread resolving ids queues them for integration too.
        for (size_t i = size_t(f); i < work.otherThreadIds.size(); i += kFiles)
            ResolveInstanceIdThreadSafe(work.otherThreadIds[i]);
        manager.AllowIntegrationAndWait();
    }
    // Set last, since the main thread stops running frames once it sees this.
    work.done = true;
    return 0;
}

class PersistentManagerStress : public PersistentManagerTest
{
};

TEST_F(PersistentManagerStress, LoadingThreadWhileTheMainThreadDereferences)
{
    auto chain = [](const std::string& self) {
        std::vector<FileObjectSpec> specs;
        // Each object refers to the one before it in its own file, and object 1 refers to object 1
        // of main.assets. The text carries only the given word and the local id, so object 5 reads
        // "thread 5" in all three thread files.
        for (int32_t local = 1; local <= kObjectsPerFile; ++local)
            specs.push_back({local, self + " " + std::to_string(local), 49, local > 1 ? "" : "main.assets",
                             local > 1 ? local - 1 : 1});
        return specs;
    };
    for (int f = 0; f < kFiles; ++f)
        WriteFile("thread" + std::to_string(f) + ".assets", chain("thread"));
    WriteFile("main.assets", chain("main"));
    WriteFile("side.assets", chain("side"));

    LoaderWork work;
    for (int32_t local = 1; local <= kObjectsPerFile; local += 4)
        work.otherThreadIds.push_back(IdOf("side.assets", local));
    std::vector<int32_t> mainIds;
    // Local ids 120, 117 and so on down to 3, which makes 40 ids, dereferenced from the end of the
    // reference chain towards its start.
    for (int32_t local = kObjectsPerFile; local >= 1; local -= 3)
        mainIds.push_back(IdOf("main.assets", local));

    // Installed before the thread starts and removed only after it has been joined, so the loader
    // never sees the clock change.
    YieldingClock clock;
    Thread loader;
    loader.Run(&LoadingThreadMain, &work);
    size_t next = 0;
    int mismatches = 0;
    // Integration has to go on for as long as the loader runs, because the loader waits for it at
    // the end of each file. At most one main id is dereferenced per frame, and ids left over when
    // the loader finishes are not visited.
    while (!work.done.load())
    {
        Manager().IntegrateThreadedObjects(0.002f);
        if (next < mainIds.size())
        {
            auto* asset = dynamic_cast<ProbeAsset*>(ResolveInstanceIdThreadSafe(mainIds[next]));
            if (!asset || asset->m_Text.rfind("main ", 0) != 0)
                ++mismatches;
            ++next;
        }
        std::this_thread::yield();
    }
    loader.WaitForExit();
    // Run without a budget after the join, so nothing new can be queued and the checks below see
    // every object in place.
    Manager().IntegrateAllThreadedObjects();

    EXPECT_EQ(work.failures, 0);
    EXPECT_EQ(mismatches, 0);
    for (int f = 0; f < kFiles; ++f)
        for (int32_t local = 1; local <= kObjectsPerFile; ++local)
        {
            auto* asset = dynamic_cast<ProbeAsset*>(
                FindLoadedObject(IdOf("thread" + std::to_string(f) + ".assets", local)));
            ASSERT_NE(asset, nullptr) << f << " " << local;
            EXPECT_EQ(asset->m_Text, "thread " + std::to_string(local));
        }
    for (int32_t id : work.otherThreadIds)
        EXPECT_NE(FindLoadedObject(id), nullptr);
    EXPECT_FALSE(Manager().HasObjectsToIntegrate());
}
}  // namespace

/*
 * Runs reference counting and preloading with several threads at work. One test lets four threads
 * retain and release the same operation and counts its destructions. The other queues twelve mixed
 * operations and steps the manager frame by frame, changing priorities and activation while the
 * loading thread works. The test keeps its own reference to each operation, so it can read their
 * state after the queue has let go of them.
 */
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Player/PreloadManager.h"
#include "Tests/Runtime/Player/PreloadTestSupport.h"

namespace
{
class CountedOperation : public AsyncOperation
{
public:
    explicit CountedOperation(std::atomic<int>& destroyed) : m_Destroyed(destroyed) {}
    bool IsDone() override { return true; }
    float GetProgress() override { return 1.0f; }

protected:
    ~CountedOperation() override { m_Destroyed.fetch_add(1); }

private:
    std::atomic<int>& m_Destroyed;
};

TEST(AsyncOperationStress, TheLastReleaseFromAnyThreadDestroysExactlyOnce)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 100;
    std::atomic<int> destroyed{0};
    for (int round = 0; round < kRounds; ++round)
    {
        // A new operation has a count of 1, and three Retain calls make it 4, one reference for
        // each thread.
        auto* operation = new CountedOperation(destroyed);
        // One reference per thread; the creator's goes to the last thread.
        for (int k = 1; k < kThreads; ++k)
            operation->Retain();
        std::atomic<bool> go{false};
        std::vector<std::thread> threads;
        for (int k = 0; k < kThreads; ++k)
            threads.emplace_back([&] {
                while (!go.load())
                    std::this_thread::yield();
                // Churn the count before letting go of this thread's reference.
                for (int i = 0; i < 200; ++i)
                {
                    // The thread still holds its own reference here, so this pair cannot bring the
                    // count to zero.
                    operation->Retain();
                    operation->Release();
                }
                operation->Release();
            });
        go = true;
        for (std::thread& thread : threads)
            thread.join();
        // Checked after the joins: round 0 must give 1. A double destruction would give 2, a lost
        // one 0.
        ASSERT_EQ(destroyed.load(), round + 1);
    }
}

// A level operation that stops short of the level switch, so that many can
// load one after another into the same scene.
class AdditiveWithoutSwitch : public PreloadLevelOperation
{
public:
    using PreloadLevelOperation::PreloadLevelOperation;
    void IntegrateMainThread() override
    {
        GetAwakeQueue().ForEachQueued();
        GetAwakeQueue().AwakeAll(kFinishLoadIntegrated);
        GetAwakeQueue().Clear();
        // Marked done last, after the queue has been awakened and emptied.
        SetProgressAndDone(1.0f);
    }

protected:
    ~AdditiveWithoutSwitch() override = default;
};

class PreloadLoadingStress : public PreloadFileTest
{
protected:
    ConcurrentTestClock m_Clock;
};

TEST_F(PreloadLoadingStress, LoadsOnTheThreadWhileTheMainThreadRunsFrames)
{
    WriteObjects("level1", kFixtureLevelClasses);
    WriteSharedAssets("sharedassets1.assets", 8);
    EventTrace trace;
    std::atomic<int> destroyed{0};

    // The fixed seed repeats the same draws, though the thread timing still varies.
    std::mt19937 random(1234);
    std::vector<PreloadManagerOperation*> operations;
    PreloadManager& manager = GetPreloadManager();
    for (int k = 0; k < 12; ++k)
    {
        PreloadManagerOperation* operation;
        // True for k = 0, 3, 6 and 9: four scripted operations and eight additive loads, which the
        // totals at the end rely on.
        if (k % 3 == 0)
            operation = new ScriptedOperation("scripted" + std::to_string(k), trace, &destroyed);
        else
            operation = new AdditiveWithoutSwitch("level1", "sharedassets1.assets", 1, kLoadLevelAdditive, false);
        operation->SetPriority(int(random() % 5));
        operation->SetAllowSceneActivation(random() % 4 != 0);
        manager.AddToQueue(operation);
        operations.push_back(operation);
    }

    // Frames: step, read every operation's state, and now and then change a
    // priority or let a held-back activation through.
    bool allDone = false;
    // The frame limit turns a hang into a failed check.
    for (int frame = 0; frame < 2'000'000 && !allDone; ++frame)
    {
        manager.UpdatePreloading();
        allDone = true;
        for (PreloadManagerOperation* operation : operations)
        {
            const float progress = operation->GetProgress();
            EXPECT_GE(progress, 0.0f);
            EXPECT_LE(progress, 1.0f);
            // Progress is read again after IsDone, because the operation may have finished since
            // the first reading.
            if (!operation->IsDone())
                allDone = false;
            else
                EXPECT_EQ(operation->GetProgress(), 1.0f);
        }
        (void)manager.IsLoadingOrQueued();
        PreloadManagerOperation* chosen = operations[random() % operations.size()];
        if (random() % 8 == 0)
            chosen->SetPriority(int(random() % 5));
        // Activation is only ever allowed here, not withdrawn, so held-back operations get through
        // in time.
        if (random() % 16 == 0)
            chosen->SetAllowSceneActivation(true);
    }
    EXPECT_TRUE(allDone);
    manager.Stop();
    EXPECT_FALSE(manager.IsLoadingOrQueued());

    // Every additive load brought the level's two game objects.
    dynamic_array<Object*> gameObjects(kMemTempAlloc);
    FindObjectsOfType(Vorna::GameObject::kClassId, &gameObjects, false);
    EXPECT_EQ(gameObjects.size(), 2u * 8u);
    for (PreloadManagerOperation* operation : operations)
    {
        EXPECT_EQ(operation->GetRetainCount(), 1);
        operation->Release();
    }
    // The additive loads do not share this counter, so it counts the four scripted operations.
    EXPECT_EQ(destroyed.load(), 4);
}
}  // namespace

/*
 * Tests asynchronous loading from single operations up to whole level files. An operation is
 * queued, performed on the loading thread, integrated by the main thread's frames and then
 * reported through its coroutine callback; the tests follow that path through an event trace,
 * callback counters and reference counts. Frames are stepped by hand, so a test can set up its
 * operations before the first step starts the thread. Fixtures destroy the manager before anything
 * the operations refer to. The last tests check the stored layout of the preload list and read it
 * back from a file.
 */
#include <gtest/gtest.h>

#include <pthread.h>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Managers/ManagerClasses.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Player/PreloadData.h"
#include "Runtime/Player/PreloadManager.h"
#include "Runtime/Serialize/Persistence/PersistentManager.h"
#include "Tests/Runtime/Player/PreloadTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include <algorithm>
#include <thread>
#include <chrono>

#if defined(__SANITIZE_THREAD__)
// GCC defines a macro under the thread sanitizer, while Clang answers through __has_feature. That
// query sits in an #if of its own because a preprocessor without __has_feature could not parse it
// in the same condition. The macro ends up as 0 or 1, so plain #if can test it.
#define VORNA_TEST_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VORNA_TEST_UNDER_TSAN 1
#endif
#endif
#ifndef VORNA_TEST_UNDER_TSAN
#define VORNA_TEST_UNDER_TSAN 0
#endif

namespace
{
// --- Reference counts and coroutine callbacks ---

// The smallest concrete operation: never done.
class IdleOperation : public AsyncOperation
{
public:
    explicit IdleOperation(std::atomic<int>& destroyed) : m_Destroyed(destroyed) {}
    bool IsDone() override { return false; }
    float GetProgress() override { return 0.0f; }

protected:
    ~IdleOperation() override { m_Destroyed.fetch_add(1); }

private:
    std::atomic<int>& m_Destroyed;
};

// Handed to the callbacks as user data, it must outlive the operation's last callback. Completions
// and clean-ups are counted apart because a dropped operation gets the second without the first.
struct CallbackRecord
{
    int completions = 0;
    int cleanups = 0;
    Object* owner = nullptr;
};

void RecordCompletion(Object* owner, void* userData)
{
    auto& record = *static_cast<CallbackRecord*>(userData);
    ++record.completions;
    record.owner = owner;
}

void RecordCleanup(void* userData)
{
    ++static_cast<CallbackRecord*>(userData)->cleanups;
}

// The count goes from 1 to 3 and back to 1 with the operation still alive; the release after the
// checks on the base brings it to 0 and destroys it.
TEST(AsyncOperation, TheLastReleaseDestroysAndTheBaseAnswersItsDefaults)
{
    std::atomic<int> destroyed{0};
    auto* operation = new IdleOperation(destroyed);
    EXPECT_EQ(operation->GetRetainCount(), 1);
    operation->Retain();
    operation->Retain();
    EXPECT_EQ(operation->GetRetainCount(), 3);
    operation->Release();
    operation->Release();
    EXPECT_EQ(destroyed.load(), 0);

    // The base ignores priority and activation.
    operation->SetPriority(4);
    operation->SetAllowSceneActivation(false);
    EXPECT_EQ(operation->GetPriority(), 0);
    EXPECT_TRUE(operation->GetAllowSceneActivation());

    operation->Release();
    EXPECT_EQ(destroyed.load(), 1);
}

class AsyncOperationCallbackTest : public SerializeObjectTest
{
};

// Each case sets a callback, then finishes or drops the operation, and compares both counters. The
// clean-up is expected once in all four cases; the completion is missing when the owner is gone or
// the operation is dropped.
TEST_F(AsyncOperationCallbackTest, CompletionOnlyWhileTheOwnerLivesAndCleanUpAlwaysOnce)
{
    std::atomic<int> destroyed{0};
    struct Case
    {
        const char* name;
        bool withOwner;
        bool destroyOwner;
        bool dropInsteadOfFinish;  // CleanupCoroutine rather than InvokeCoroutine
        int completions;
        int cleanups;
    };
    const Case cases[] = {
        {"owner alive", true, false, false, 1, 1},
        {"owner destroyed", true, true, false, 0, 1},
        {"no owner", false, false, false, 1, 1},
        {"dropped", true, false, true, 0, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // An owner is made even for the case that does not pass it on, so the end of the loop can
        // destroy it in the same way unless the case already did.
        Object* owner = CreateObjectFromCode(Vorna::GameObject::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        ASSERT_NE(owner, nullptr);
        auto* operation = new IdleOperation(destroyed);
        CallbackRecord record;
        operation->SetCoroutineCallback(RecordCompletion, c.withOwner ? owner : nullptr, &record, RecordCleanup);
        EXPECT_TRUE(operation->HasCoroutineCallback());
        // The owner goes after the callback was set, so the operation has to find out at the
        // moment of completion that it no longer exists.
        if (c.destroyOwner)
            DestroySingleObject(owner);
        if (c.dropInsteadOfFinish)
            operation->CleanupCoroutine();
        else
            operation->InvokeCoroutine();
        // Once cleared, neither call does anything again.
        operation->InvokeCoroutine();
        // Both calls are repeated after the callback has been used up. A callback left in place
        // would raise a counter to 2 and fail the comparison below.
        operation->CleanupCoroutine();
        EXPECT_FALSE(operation->HasCoroutineCallback());
        EXPECT_EQ(record.completions, c.completions);
        EXPECT_EQ(record.cleanups, c.cleanups);
        if (c.completions == 1)
        {
            EXPECT_EQ(record.owner, c.withOwner ? owner : nullptr);
        }
        operation->Release();
        if (!c.destroyOwner)
            DestroySingleObject(owner);
    }
    // Four cases, with one operation each.
    EXPECT_EQ(destroyed.load(), 4);
}

// --- The queue, the thread and integration ---

class PreloadManagerTest : public PreloadFileTest
{
protected:
    // Queues an operation and keeps the creator's reference in m_Owned beside the queue's, so the
    // pointer stays valid after the operation has finished. The priority is set before the
    // operation enters the queue, so the loading thread cannot pick it by a default value.
    ScriptedOperation* Queue(const std::string& name, int priority = 0, ScriptedOperation::Options options = {})
    {
        auto* operation = new ScriptedOperation(name, m_Trace, &m_Destroyed, std::move(options));
        operation->SetPriority(priority);
        GetPreloadManager().AddToQueue(operation);
        m_Owned.push_back(operation);
        return operation;
    }
    void TearDown() override
    {
        // The order matters: destroying the manager ends the loading thread and gives back the
        // queue's references. The releases after it are then the last ones, and they run while the
        // trace and the counter still exist.
        DestroyPreloadManager();
        for (ScriptedOperation* operation : m_Owned)
            operation->Release();
        PreloadFileTest::TearDown();
    }

    ConcurrentTestClock m_Clock;
    EventTrace m_Trace;
    std::atomic<int> m_Destroyed{0};
    std::vector<ScriptedOperation*> m_Owned;
};

// Each case queues all its operations before the first step, so the order is decided by priority
// and not by when an operation arrived. In the mixed case a to d have priorities 1, 3, 1, 3: b and
// d run first, in queue order, then a and c. The trace also shows that one operation is integrated
// before the next is performed.
TEST_F(PreloadManagerTest, TheHighestPriorityRunsFirstAndEqualPrioritiesInQueueOrder)
{
    struct Case
    {
        const char* name;
        std::vector<int> priorities;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"0 then 4", {0, 4}, {"perform b", "integrate b", "perform a", "integrate a"}},
        {"equal", {2, 2, 2}, {"perform a", "integrate a", "perform b", "integrate b", "perform c", "integrate c"}},
        {"mixed", {1, 3, 1, 3}, {"perform b", "integrate b", "perform d", "integrate d", "perform a", "integrate a",
                                 "perform c", "integrate c"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_Trace.Clear();
        for (size_t k = 0; k < c.priorities.size(); ++k)
            Queue(std::string(1, char('a' + k)), c.priorities[k]);
        EXPECT_TRUE(GetPreloadManager().IsLoadingOrQueued());
        GetPreloadManager().WaitForAllOperations();
        EXPECT_FALSE(GetPreloadManager().IsLoadingOrQueued());
        EXPECT_EQ(m_Trace.Events(), c.expected);
        for (ScriptedOperation* operation : m_Owned)
        {
            EXPECT_TRUE(operation->IsDone());
            EXPECT_EQ(operation->GetProgress(), 1.0f);
            // The queue's reference went back once the operation finished.
            EXPECT_EQ(operation->GetRetainCount(), 1);
        }
        for (ScriptedOperation* operation : m_Owned)
            operation->Release();
        // Emptied because the references were just released; TearDown would otherwise release them
        // a second time.
        m_Owned.clear();
        // The next case queues everything before the thread starts again.
        DestroyPreloadManager();
    }
    // The cases queue 2, 3 and 4 operations.
    EXPECT_EQ(m_Destroyed.load(), 9);
}

TEST_F(PreloadManagerTest, AnOperationWithoutIntegrationFinishesOnTheThreadAlone)
{
    ScriptedOperation::Options options;
    // With no main-thread part there is no "integrate a" in the trace, yet the completion and the
    // clean-up must still arrive once each.
    options.integrates = false;
    ScriptedOperation* operation = Queue("a", 0, options);
    CallbackRecord record;
    operation->SetCoroutineCallback(RecordCompletion, nullptr, &record, RecordCleanup);
    GetPreloadManager().WaitForAllOperations();
    EXPECT_EQ(m_Trace.Events(), std::vector<std::string>{"perform a"});
    EXPECT_EQ(record.completions, 1);
    EXPECT_EQ(record.cleanups, 1);
}

// The held operation has the higher priority, so it is performed first and then occupies the
// thread. The one behind it shows both effects: it does not start while activation is held back,
// and a stop drops it.
TEST_F(PreloadManagerTest, ActivationHeldBackStaysAtNinetyPercentAndBlocksTheThreadUntilStop)
{
    ScriptedOperation* held = Queue("held", 4);
    ScriptedOperation* behind = Queue("behind", 0);
    // Set before the first step, which starts the thread, so the operation cannot be integrated
    // before the hold is in place.
    held->SetAllowSceneActivation(false);
    CallbackRecord heldRecord, behindRecord;
    held->SetCoroutineCallback(RecordCompletion, nullptr, &heldRecord, RecordCleanup);
    behind->SetCoroutineCallback(RecordCompletion, nullptr, &behindRecord, RecordCleanup);

    PreloadManager& manager = GetPreloadManager();
    // Each try steps a frame, because the thread does not start until the manager is updated with
    // something queued.
    ASSERT_TRUE(SpinUntil([&] {
        manager.UpdatePreloading();
        return m_Trace.Contains("perform held");
    }));
    // A hundred more frames give the manager ample chance to integrate the operation or start the
    // next; neither may happen.
    for (int frame = 0; frame < 100; ++frame)
        manager.UpdatePreloading();
    EXPECT_FALSE(held->IsDone());
    EXPECT_EQ(held->GetProgress(), 0.9f);
    EXPECT_TRUE(manager.IsLoadingOrQueued());
    EXPECT_EQ(m_Trace.Events(), std::vector<std::string>{"perform held"});

    // Stop integrates the waiting operation anyway; the one behind it is
    // never performed and gets only its clean-up.
    manager.Stop();
    EXPECT_TRUE(held->IsDone());
    EXPECT_EQ(held->GetProgress(), 1.0f);
    EXPECT_EQ(m_Trace.Events(), (std::vector<std::string>{"perform held", "integrate held"}));
    EXPECT_EQ(heldRecord.completions, 1);
    EXPECT_EQ(heldRecord.cleanups, 1);
    EXPECT_EQ(behindRecord.completions, 0);
    EXPECT_EQ(behindRecord.cleanups, 1);
    EXPECT_FALSE(behind->IsDone());
    // The queue's reference is given back even though this operation was never performed.
    EXPECT_EQ(behind->GetRetainCount(), 1);
    EXPECT_FALSE(manager.IsLoadingOrQueued());
}

TEST_F(PreloadManagerTest, ActivationAllowedLaterLetsTheThreadGoOn)
{
    ScriptedOperation* held = Queue("held", 4);
    Queue("behind", 0);
    held->SetAllowSceneActivation(false);
    PreloadManager& manager = GetPreloadManager();
    ASSERT_TRUE(SpinUntil([&] {
        manager.UpdatePreloading();
        return m_Trace.Contains("perform held");
    }));
    // Allowed after the perform step has been seen, so the operation may already be waiting at the
    // hold. Waiting for the whole queue then also proves that the thread went on to the next
    // operation.
    held->SetAllowSceneActivation(true);
    manager.WaitForAllOperations();
    EXPECT_EQ(m_Trace.Events(),
              (std::vector<std::string>{"perform held", "integrate held", "perform behind", "integrate behind"}));
}

TEST_F(PreloadManagerTest, AMustCompleteOperationMakesTheNextFrameWaitForTheWholeQueue)
{
    // The operations queued before it are held on the thread until the
    // test lets them go; the frame must wait for them all the same.
    std::atomic<bool> released{false};
    ScriptedOperation::Options gated;
    // Runs on the loading thread inside the perform step and keeps the first operation there until
    // the flag is set, so the test decides when it can finish.
    gated.duringPerform = [&] { SpinUntil([&] { return released.load(); }); };
    ScriptedOperation* first = Queue("first", 0, gated);
    ScriptedOperation* second = Queue("second", 0);
    PreloadManager& manager = GetPreloadManager();

    // Without the flag a frame takes one step and returns.
    manager.UpdatePreloading();
    ASSERT_TRUE(SpinUntil([&] { return m_Trace.Contains("perform first"); }));
    manager.UpdatePreloading();
    // The frame returned although the first operation is still behind its gate, which shows that
    // an ordinary frame does not wait.
    EXPECT_FALSE(first->IsDone());

    ScriptedOperation::Options mustComplete;
    mustComplete.mustCompleteNextFrame = true;
    ScriptedOperation* last = Queue("last", 0, mustComplete);
    CallbackRecord lastRecord;
    last->SetCoroutineCallback(RecordCompletion, nullptr, &lastRecord, RecordCleanup);
    // The gate opens before the step, because that step blocks the main thread until the first
    // operation is through and the test could not open it from there.
    released = true;
    // A single call has to finish all three. They share priority 0, so the flagged operation comes
    // last and the frame must wait for the two queued before it.
    manager.UpdatePreloading();
    EXPECT_TRUE(first->IsDone());
    EXPECT_TRUE(second->IsDone());
    EXPECT_TRUE(last->IsDone());
    EXPECT_EQ(lastRecord.completions, 1);
    EXPECT_FALSE(manager.IsLoadingOrQueued());
    EXPECT_EQ(m_Trace.Events(), (std::vector<std::string>{"perform first", "integrate first", "perform second",
                                                           "integrate second", "perform last", "integrate last"}));
}

TEST_F(PreloadManagerTest, CompletionSkipsADestroyedOwnerButStillCleansUp)
{
    Object* alive = NewByClassId(Vorna::GameObject::kClassId);
    Object* doomed = NewByClassId(Vorna::GameObject::kClassId);
    ScriptedOperation* a = Queue("a");
    ScriptedOperation* b = Queue("b");
    CallbackRecord aliveRecord, doomedRecord;
    a->SetCoroutineCallback(RecordCompletion, alive, &aliveRecord, RecordCleanup);
    b->SetCoroutineCallback(RecordCompletion, doomed, &doomedRecord, RecordCleanup);
    // The owner is destroyed while its operation is still queued. The other operation runs in the
    // same pass with a living owner, so the missing completion can be put down to the owner alone.
    DestroySingleObject(doomed);
    GetPreloadManager().WaitForAllOperations();
    EXPECT_EQ(aliveRecord.completions, 1);
    EXPECT_EQ(aliveRecord.owner, alive);
    EXPECT_EQ(aliveRecord.cleanups, 1);
    EXPECT_EQ(doomedRecord.completions, 0);
    EXPECT_EQ(doomedRecord.cleanups, 1);
}

// No frame is stepped here, so the thread never starts and the trace stays empty. Destroying the
// manager takes the count from 2 to 1 and calls the clean-up without the completion.
TEST_F(PreloadManagerTest, AnOperationStillQueuedAtStopGetsItsCleanUpAndNeverItsCompletion)
{
    ScriptedOperation* operation = Queue("never");
    CallbackRecord record;
    operation->SetCoroutineCallback(RecordCompletion, nullptr, &record, RecordCleanup);
    EXPECT_EQ(operation->GetRetainCount(), 2);
    DestroyPreloadManager();
    EXPECT_EQ(record.completions, 0);
    EXPECT_EQ(record.cleanups, 1);
    EXPECT_TRUE(m_Trace.Events().empty());
    EXPECT_EQ(operation->GetRetainCount(), 1);
    EXPECT_EQ(GetPreloadManagerPtr(), nullptr);
}

TEST_F(PreloadManagerTest, ThePrioritySetBeforeTheThreadStartsHasNoEffect)
{
    PreloadManager& manager = GetPreloadManager();
    EXPECT_EQ(manager.GetThreadPriority(), 2);
    EXPECT_FLOAT_EQ(manager.GetIntegrationBudgetSeconds(), 0.010f);
    manager.SetThreadPriority(4);
    EXPECT_EQ(manager.GetThreadPriority(), 2);
    EXPECT_EQ(manager.GetIntegrationBudgetSeconds(), PersistentManager::IntegrationBudgetForPriority(2));

    Queue("a");
    manager.WaitForAllOperations();
    // The thread stays alive after its queue has emptied; the priorities below need it running.
    ASSERT_TRUE(manager.IsThreadRunning());
    for (int priority : {4, 0, 1, 3})
    {
        manager.SetThreadPriority(priority);
        EXPECT_EQ(manager.GetThreadPriority(), priority);
        EXPECT_EQ(manager.GetIntegrationBudgetSeconds(), PersistentManager::IntegrationBudgetForPriority(priority));
    }
}

// Records what the loading thread sees of itself.
class ThreadRecordingHooks : public PreloadHooks, public LoadingThreadScripting
{
public:
    // The address serves as a recognisable domain pointer. The test checks that the same pointer
    // reaches the loading thread; the value behind it is not used.
    void* GetCurrentManagedDomain() override { return &m_Domain; }
    // Called on the loading thread, so pthread_self describes that thread. The plain fields are
    // written here without a lock, and the test reads them after Stop has ended the thread.
    bool AttachLoadingThread(void* domain) override
    {
        attachedDomain = domain;
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        threadName = name;
        pthread_attr_t attributes;
        // The attributes are filled in and need destroying only when the call succeeds. On failure
        // stackSize stays 0, which the test's check rejects.
        if (pthread_getattr_np(pthread_self(), &attributes) == 0)
        {
            pthread_attr_getstacksize(&attributes, &stackSize);
            pthread_attr_destroy(&attributes);
        }
        attaches.fetch_add(1);
        return true;
    }
    void DetachLoadingThread() override { detaches.fetch_add(1); }
    void UploadQueuedTextures() override { uploads.fetch_add(1); }

    int m_Domain = 0;
    void* attachedDomain = nullptr;
    std::string threadName;
    size_t stackSize = 0;
    std::atomic<int> attaches{0};
    std::atomic<int> detaches{0};
    std::atomic<int> uploads{0};
};

TEST_F(PreloadManagerTest, TheThreadIsNamedGetsItsStackAndAttachesToTheStartersDomain)
{
    ThreadRecordingHooks hooks;
    ScopedPreloadHooks installed(hooks);
    SetLoadingThreadScripting(&hooks);
    PreloadManager& manager = GetPreloadManager();
    // Stepped with an empty queue first, to show that a frame alone does not start the thread.
    manager.UpdatePreloading();
    EXPECT_FALSE(manager.IsThreadRunning()) << "the thread starts with the first queued operation";
    Queue("a");
    manager.WaitForAllOperations();
    manager.Stop();
    // Removed after Stop, when the thread that uses the hooks has ended, and before the local
    // object goes out of scope.
    SetLoadingThreadScripting(nullptr);
    EXPECT_EQ(hooks.attaches.load(), 1);
    EXPECT_EQ(hooks.detaches.load(), 1);
    EXPECT_EQ(hooks.attachedDomain, &hooks.m_Domain);
    EXPECT_EQ(hooks.threadName, "VornaPreload");
#if VORNA_TEST_UNDER_TSAN
    // The thread sanitizer gives every new thread's stack room of its own
    // on top of the request; the system's default (megabytes) still fails.
    EXPECT_GE(hooks.stackSize, size_t(512 * 1024));
    EXPECT_LT(hooks.stackSize, size_t(2 * 1024 * 1024));
#else
    EXPECT_EQ(hooks.stackSize, size_t(512 * 1024));
#endif
    EXPECT_GT(hooks.uploads.load(), 0);
}

// The same manager is used again after a stop. The next queued operation must bring up a new
// thread, and the work done before must not run again.
TEST_F(PreloadManagerTest, TheThreadStartsAgainAfterStop)
{
    PreloadManager& manager = GetPreloadManager();
    Queue("a");
    manager.WaitForAllOperations();
    manager.Stop();
    EXPECT_FALSE(manager.IsThreadRunning());
    Queue("b");
    manager.WaitForAllOperations();
    EXPECT_EQ(m_Trace.Events(), (std::vector<std::string>{"perform a", "integrate a", "perform b", "integrate b"}));
}

// Each perform step waits for the very sleep under test, so the operation can finish only if the
// main thread really slept that long through the clock. The checks then use the literal 0.02 and
// 0.01, which also pins the values of the constants used in the waits.
TEST_F(PreloadManagerTest, TheSleepsGoThroughTheClock)
{
    PreloadManager& manager = GetPreloadManager();
    // The frame waits 0.02 s while nothing is there to integrate: the
    // operation goes on only once the main thread has slept so.
    ScriptedOperation::Options waitsForFrame;
    waitsForFrame.duringPerform = [&] {
        SpinUntil([&] { return m_Clock.CountSleeps(PreloadManager::kWaitForAllSleepSeconds, true) > 0; });
    };
    Queue("a", 0, waitsForFrame);
    manager.WaitForAllOperations();
    EXPECT_GT(m_Clock.CountSleeps(0.02, true), 0);

    // Stop sleeps 0.01 s between its steps while the thread runs.
    ScriptedOperation::Options waitsForStop;
    waitsForStop.duringPerform = [&] {
        SpinUntil([&] { return m_Clock.CountSleeps(PreloadManager::kStopSleepSeconds, true) > 0; });
    };
    Queue("b", 0, waitsForStop);
    // Steps until the thread is inside the second operation, so that Stop finds it at work and has
    // to sleep and step until it can be integrated.
    ASSERT_TRUE(SpinUntil([&] {
        manager.UpdatePreloadingSingleStep(false);
        return m_Trace.Contains("perform b");
    }));
    manager.Stop();
    EXPECT_GT(m_Clock.CountSleeps(0.01, true), 0);
    EXPECT_TRUE(m_Trace.Contains("integrate b"));
}

// The idle loading thread is woken by the queue and by Stop, not by its
// next look at the queue. Here a clock sleep of the idle thread would not
// return until the test lets it (or a fail-safe deadline passes): a thread
// that only polled would hold the second load and the stop behind it.
TEST_F(PreloadManagerTest, AnIdleLoadingThreadIsWokenByTheQueueAndByStop)
{
    PreloadManager& manager = GetPreloadManager();
    // The first operation starts the thread, and the finished wait leaves it with an empty queue,
    // which is the idle state this test needs.
    Queue("a");
    manager.WaitForAllOperations();

    std::atomic<bool> released{false};
    std::atomic<bool> heldUntilDeadline{false};
    m_Clock.SetSleepObserver([&](double seconds) {
        // Holds back just the empty-queue sleep, and just off the main thread; other sleeps pass,
        // or the main thread's own waiting would stall.
        if (seconds != PreloadManager::kEmptyQueueSleepSeconds || CurrentThreadIsMainThread())
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!released.load())
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                heldUntilDeadline = true;
                return;
            }
            std::this_thread::yield();
        }
    });

    Queue("b");
    // Also ends when the fail-safe deadline has passed, so a thread that was not woken leads to a
    // failed check and not to a long spin.
    EXPECT_TRUE(SpinUntil([&] {
        manager.UpdatePreloadingSingleStep(false);
        return m_Trace.Contains("integrate b") || heldUntilDeadline.load();
    }));
    manager.Stop();
    // Read while the gate is still shut, so it tells whether both the second load and the stop got
    // through without help from the test.
    const bool stoppedWhileHeld = !heldUntilDeadline.load();
    released = true;
    // The observer refers to locals of this test by reference, so it must be gone from the clock
    // before they are.
    m_Clock.SetSleepObserver(nullptr);
    EXPECT_TRUE(stoppedWhileHeld);
    EXPECT_FALSE(manager.IsThreadRunning());
    EXPECT_EQ(m_Trace.Events(), (std::vector<std::string>{"perform a", "integrate a", "perform b", "integrate b"}));
}

// --- Level operations over files ---

// Records the class ids of what the loading thread loaded for the level,
// then switches levels as usual.
class RecordingLevelOperation : public PreloadLevelOperation
{
public:
    using PreloadLevelOperation::PreloadLevelOperation;
    // The queue is read before the base version runs, so the records show what the loading thread
    // left for integration and not what the level switch made of it.
    void IntegrateMainThread() override
    {
        progressBeforeSwitch = GetProgress();
        LoadedObjectAwakeQueue& queue = GetAwakeQueue();
        for (int bucket = 0; bucket < LoadedObjectAwakeQueue::kBucketCount; ++bucket)
            for (size_t k = 0; k < queue.GetBucketSize(bucket); ++k)
                awakeClassIds.push_back(queue.GetItem(bucket, k).classId);
        PreloadLevelOperation::IntegrateMainThread();
    }
    // A progress of -1 cannot come from an operation, so it shows that integration was never
    // reached.
    float progressBeforeSwitch = -1.0f;
    std::vector<int> awakeClassIds;

protected:
    ~RecordingLevelOperation() override = default;
};

class PreloadLevelTest : public PreloadFileTest
{
protected:
    void TearDown() override
    {
        DestroyPreloadManager();
        PreloadFileTest::TearDown();
    }
    ConcurrentTestClock m_Clock;
};

// Local id 2 is the object whose fate depends on the mode: single and first loads keep it, an
// additive load leaves it out. Id 1 is missing from every list, and ids 3 to 7 are in all of them.
TEST_F(PreloadLevelTest, KeptLevelObjectsByLoadingMode)
{
    WriteObjects("level1", kFixtureLevelClasses);
    struct Case
    {
        const char* name;
        int mode;
        std::vector<int32_t> kept;
    };
    // Global managers never; level managers for a single or first load;
    // lightmap settings always.
    const Case cases[] = {
        {"single", kLoadLevelSingle, {2, 3, 4, 5, 6, 7}},
        {"additive", kLoadLevelAdditive, {3, 4, 5, 6, 7}},
        {"first", kLoadFirstLevelMainData, {2, 3, 4, 5, 6, 7}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A recording operation that stops short of the level switch: the
        // switch itself is the level loader's to show.
        struct NoSwitch : RecordingLevelOperation
        {
            using RecordingLevelOperation::RecordingLevelOperation;
            void IntegrateMainThread() override
            {
                GetAwakeQueue().ForEachQueued();
                GetAwakeQueue().AwakeAll(kFinishLoadIntegrated);
                GetAwakeQueue().Clear();
                SetProgressAndDone(1.0f);
            }
        };
        auto* operation = new NoSwitch("level1", "", 1, c.mode, false);
        GetPreloadManager().AddToQueue(operation);
        GetPreloadManager().WaitForAllOperations();
        EXPECT_TRUE(operation->IsDone());
        // Read before the release below, which gives up the test's reference to the operation.
        EXPECT_EQ(operation->GetKeptLevelLocalIds(), c.kept);
        operation->Release();
        // Each pass loads the level anew; drop what it made.
        DestroyPreloadManager();
        dynamic_array<Object*> loaded(kMemTempAlloc);
        for (int classId : {int(Vorna::GameObject::kClassId), int(Transform::kClassId),
                            int(RenderSettingsStandIn::kClassId), int(LightmapSettingsStandIn::kClassId)})
        {
            // The search is made afresh for each class, after the objects of the class before it
            // were destroyed, so the list holds no pointers to them.
            loaded.clear();
            FindObjectsOfType(classId, &loaded, false);
            for (Object* object : loaded)
                DestroySingleObject(object);
        }
    }
}

// Follows one additive load from creation to the finished switch. With three shared assets the
// preload list has local id 1 and the assets ids 2 to 4, named asset1 to asset3, hence the localId
// - 1 in the name check.
TEST_F(PreloadLevelTest, AnAdditiveLoadBringsThePreloadListTheSharedAssetsAndTheLevel)
{
    WriteObjects("level1", kFixtureLevelClasses);
    WriteSharedAssets("sharedassets1.assets", 3);
    // This call also queues the operation, unlike a plain new, so there is no AddToQueue here and
    // the count starts at 2.
    PreloadLevelOperation* operation =
        CreateLevelLoadOperation("level1", "sharedassets1.assets", 1, kLoadLevelAdditive, false);
    EXPECT_EQ(operation->GetLevelIndex(), 1);
    EXPECT_EQ(operation->GetLoadingMode(), kLoadLevelAdditive);
    EXPECT_TRUE(operation->HasIntegrateMainThread());
    EXPECT_FALSE(operation->MustCompleteNextFrame());
    EXPECT_EQ(operation->GetRetainCount(), 2);  // the creator's and the queue's
    GetPreloadManager().WaitForAllOperations();
    EXPECT_TRUE(operation->IsDone());
    EXPECT_EQ(operation->GetProgress(), 1.0f);
    EXPECT_EQ(operation->GetRetainCount(), 1);

    // The preload ids were read from the list at local id 1 and released
    // after the switch; the assets they name are loaded.
    EXPECT_TRUE(operation->GetPreloadIds().empty());
    for (int32_t localId = 2; localId <= 4; ++localId)
    {
        Object* asset = FindLoadedObject(InstanceIdOf("sharedassets1.assets", localId));
        ASSERT_NE(asset, nullptr);
        EXPECT_EQ(std::string(asset->GetName()), "asset" + std::to_string(localId - 1));
    }
    dynamic_array<Object*> gameObjects(kMemTempAlloc);
    FindObjectsOfType(Vorna::GameObject::kClassId, &gameObjects, false);
    EXPECT_EQ(gameObjects.size(), 2u);
    dynamic_array<Object*> renderSettings(kMemTempAlloc);
    FindObjectsOfType(RenderSettingsStandIn::kClassId, &renderSettings, false);
    EXPECT_EQ(renderSettings.size(), 0u) << "an additive load keeps the level's managers out";
    operation->Release();
}

// Three preload ids and six level objects make nine steps. With the preload ids loaded, progress
// is 0.9 * 3 / 9 = 0.3; with all nine it is 0.9, and the switch supplies the rest.
TEST_F(PreloadLevelTest, ProgressIsNinetyPercentOfTheLoadedFractionUntilTheSwitch)
{
    // 3 preload ids and 6 kept level objects (a single load keeps the
    // render settings too).
    WriteObjects("level1", kFixtureLevelClasses);
    WriteSharedAssets("sharedassets1.assets", 3);

    auto* operation = new RecordingLevelOperation("level1", "sharedassets1.assets", 1, kLoadLevelSingle, false);
    // While the loading thread waits for the shared assets to be
    // integrated, it has loaded the preload ids and no level object yet.
    std::atomic<float> progressWhileWaiting{-1.0f};
    std::atomic<bool> sampled{false};
    m_Clock.SetSleepObserver([&](double seconds) {
        // Picks out the loading thread's poll while it waits for integration, and takes the first
        // sample only, since later ones could already count level objects.
        if (seconds == PersistentManager::kIntegrationPollSeconds && !CurrentThreadIsMainThread() && !sampled)
        {
            progressWhileWaiting = operation->GetProgress();
            sampled = true;
        }
    });
    // Hold the first frame after the thread has started until the sample is
    // taken, so that the main thread cannot integrate before the wait.
    struct HoldFirstUpload : PreloadHooks
    {
        std::atomic<bool>* sampled;
        bool first = true;
        void UploadQueuedTextures() override
        {
            // Blocks the main thread in its first upload until the sample exists. Later uploads
            // return at once, so the load can go on.
            if (first)
                SpinUntil([&] { return sampled->load(); });
            first = false;
        }
    } hooks;
    hooks.sampled = &sampled;
    ScopedPreloadHooks installed(hooks);

    GetPreloadManager().AddToQueue(operation);
    GetPreloadManager().WaitForAllOperations();
    m_Clock.SetSleepObserver(nullptr);
    EXPECT_TRUE(sampled.load());
    EXPECT_FLOAT_EQ(progressWhileWaiting.load(), 0.9f * 3.0f / 9.0f);
    EXPECT_FLOAT_EQ(operation->progressBeforeSwitch, 0.9f);
    EXPECT_EQ(operation->GetProgress(), 1.0f);
    EXPECT_TRUE(operation->IsDone());
    // Everything of the level but its global manager went to the switch.
    std::vector<int> levelClasses;
    // The preload list itself is also waiting in the queue but belongs to the shared assets, so it
    // is left out of the comparison.
    for (int classId : operation->awakeClassIds)
        if (classId != PreloadData::kClassId)
            levelClasses.push_back(classId);
    // The ids were collected bucket by bucket, so they are sorted to match the expected list,
    // which is written in ascending class id.
    std::sort(levelClasses.begin(), levelClasses.end());
    EXPECT_EQ(levelClasses,
              (std::vector<int>{Vorna::GameObject::kClassId, Vorna::GameObject::kClassId, Transform::kClassId,
                                Transform::kClassId, RenderSettingsStandIn::kClassId, LightmapSettingsStandIn::kClassId}));
    operation->Release();
}

// An absent level gives no kept objects, while an absent shared assets file does not keep the
// level from loading: the third case still has the five objects of an additive load, ids 3 to 7.
TEST_F(PreloadLevelTest, MissingFilesYieldNothingAndTheOperationStillCompletes)
{
    WriteObjects("level1", kFixtureLevelClasses);
    struct Case
    {
        const char* levelPath;
        const char* sharedAssetsPath;
        size_t kept;
    };
    const Case cases[] = {
        {"level7", "", 0},
        {"level7", "sharedassets7.assets", 0},
        {"level1", "sharedassets7.assets", 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.levelPath) + " + " + c.sharedAssetsPath);
        PreloadLevelOperation* operation =
            CreateLevelLoadOperation(c.levelPath, c.sharedAssetsPath, 7, kLoadLevelAdditive, false);
        GetPreloadManager().WaitForAllOperations();
        EXPECT_TRUE(operation->IsDone());
        EXPECT_EQ(operation->GetProgress(), 1.0f);
        EXPECT_EQ(operation->GetKeptLevelLocalIds().size(), c.kept);
        operation->Release();
    }
}
}  // namespace

class PreloadDataTest : public PreloadFileTest
{
};

// Pins the serialized layout, on which reading stored files depends: the name comes first, then
// m_Assets as a vector whose elements are a file id and a path id, both int. A field added, moved
// or given another type makes this test fail.
TEST_F(PreloadDataTest, TheListIsAVectorOfReferencesAfterTheName)
{
    PreloadData* list = New<PreloadData>();
    TypeTree tree;
    GenerateTypeTree(*list, tree, 0);
    EXPECT_EQ(std::string(tree.m_Type.c_str()), "PreloadData");
    ASSERT_EQ(tree.m_Children.size(), 2u);
    EXPECT_EQ(std::string(tree.m_Children.front().m_Name.c_str()), "m_Name");
    const TypeTree* assets = FindTypeTreeByPath(tree, "m_Assets");
    ASSERT_NE(assets, nullptr);
    EXPECT_EQ(std::string(assets->m_Type.c_str()), "vector");
    const TypeTree* data = FindTypeTreeByPath(tree, "m_Assets.Array.data");
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data->m_Type.c_str()), "PPtr<Object>");
    ASSERT_EQ(data->m_Children.size(), 2u);
    EXPECT_EQ(std::string(data->m_Children.front().m_Name.c_str()), "m_FileID");
    EXPECT_EQ(std::string(data->m_Children.front().m_Type.c_str()), "int");
    EXPECT_EQ(std::string(data->m_Children.back().m_Name.c_str()), "m_PathID");
    EXPECT_EQ(std::string(data->m_Children.back().m_Type.c_str()), "int");
}

// With two shared assets, the list must refer to local ids 2 and 3 in that order. Comparing
// instance ids shows that the stored references resolve to the objects of the same file.
TEST_F(PreloadDataTest, AListReadBackFromItsFileNamesTheSameAssets)
{
    WriteSharedAssets("sharedassets2.assets", 2);
    auto* list = ObjectCast<PreloadData>(Load("sharedassets2.assets", PreloadData::kLocalIdInSharedAssets));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetAssets().size(), 2u);
    EXPECT_EQ(list->GetAssets()[0].GetInstanceId(), InstanceIdOf("sharedassets2.assets", 2));
    EXPECT_EQ(list->GetAssets()[1].GetInstanceId(), InstanceIdOf("sharedassets2.assets", 3));
}

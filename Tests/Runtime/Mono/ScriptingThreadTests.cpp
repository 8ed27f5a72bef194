// The attach table of threads that call managed code, and the refusal of
// calls from a thread that is not attached.
#include <gtest/gtest.h>

#include <barrier>
#include <functional>
#include <thread>
#include <vector>

#include <mono/metadata/object.h>

#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Mono/ScriptingThreads.h"
#include "Runtime/Mono/ScriptingWrappers.h"
#include "Runtime/Player/PreloadManager.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"

namespace
{
// Checks which threads may call managed code, by attaching and detaching short-lived threads and
// calling the managed method Bump from them. A test reads the managed call count before and after,
// so a refused call shows as a count that did not move, besides the logged message. The table of
// attached threads is shared by the whole process and several tests expect exact counts, so each
// thread must give up its slot before it ends.
int CallCount()
{
    MonoObject* count = mono_test::CallGame("Fixture", "Calls", "Count", nullptr);
    // The count arrives as a boxed int; -1 stands for a call that returned nothing.
    return count ? *static_cast<int*>(mono_object_unbox(count)) : -1;
}

// Joins before it returns, so `work` may capture the caller's locals by reference and its effects
// are visible afterwards. A failed ASSERT inside `work` leaves only the lambda, not the test.
void RunOnThread(const std::function<void()>& work)
{
    std::thread thread(work);
    thread.join();
}
}  // namespace

TEST(ScriptingThreads, AttachingIsCountedPerThread)
{
    MonoClass* calls = mono_test::GameClass("Fixture", "Calls");
    const int before = CallCount();
    RunOnThread([&] {
        EXPECT_FALSE(IsThreadAttachedToScriptingRuntime());
        MonoThread* first = AttachScriptingThread(GetScriptingRootDomain());
        ASSERT_NE(first, nullptr);
        // The second attach hands out the same thread and raises its own count to 2, but takes no
        // second slot in the table.
        EXPECT_EQ(AttachScriptingThread(GetScriptingRootDomain()), first);
        EXPECT_EQ(GetAttachedScriptingThreadCount(), 1);

        // From 2 to 1: the thread remains attached until each attach has been matched by a detach.
        EXPECT_TRUE(DetachScriptingThread());
        EXPECT_TRUE(IsThreadAttachedToScriptingRuntime());
        CallStaticMethod(calls, "Bump", nullptr);

        EXPECT_TRUE(DetachScriptingThread());
        EXPECT_FALSE(IsThreadAttachedToScriptingRuntime());
        EXPECT_EQ(GetAttachedScriptingThreadCount(), 0);
        LogCapture capture;
        EXPECT_EQ(CallStaticMethod(calls, "Bump", nullptr), nullptr);
        EXPECT_EQ(capture.Count(kThreadNotAttached), 1);
        // With the count at 0 there is nothing to undo, and the call says so by returning false.
        EXPECT_FALSE(DetachScriptingThread());
    });
    // Two calls of Bump were made, but only the one on the attached thread ran.
    EXPECT_EQ(CallCount(), before + 1);
}

// The loading thread attaches and detaches through the runtime's
// loading-thread side; whether the thread is attached must follow both, in
// every round, and a call after the detach is refused, not run.
TEST(ScriptingThreads, TheLoadingThreadIsAttachedExactlyBetweenAttachAndDetach)
{
    MonoClass* calls = mono_test::GameClass("Fixture", "Calls");
    LoadingThreadScripting* scripting = GetLoadingThreadScripting();
    ASSERT_NE(scripting, nullptr);
    const int before = CallCount();
    RunOnThread([&] {
        // The second round shows that a detached thread can attach again.
        for (int round = 0; round < 2; ++round)
        {
            SCOPED_TRACE(round);
            ASSERT_FALSE(IsThreadAttachedToScriptingRuntime());
            EXPECT_EQ(scripting->GetCurrentManagedDomain(), nullptr);
            ASSERT_TRUE(scripting->AttachLoadingThread(GetScriptingRootDomain()));
            EXPECT_TRUE(IsThreadAttachedToScriptingRuntime());
            EXPECT_EQ(scripting->GetCurrentManagedDomain(), GetScriptingRootDomain());
            CallStaticMethod(calls, "Bump", nullptr);
            scripting->DetachLoadingThread();
            ASSERT_FALSE(IsThreadAttachedToScriptingRuntime());
            LogCapture capture;
            EXPECT_EQ(CallStaticMethod(calls, "Bump", nullptr), nullptr);
            EXPECT_EQ(capture.Count(kThreadNotAttached), 1);
        }
    });
    // One accepted call in each of the two rounds; the refused ones add nothing.
    EXPECT_EQ(CallCount(), before + 2);
}

TEST(ScriptingThreads, AFifthThreadIsRefused)
{
    // One place for each holder and one for the main thread, which therefore gets past it only
    // when every slot is taken.
    std::barrier attached(kScriptingThreadSlots + 1);
    std::barrier release(kScriptingThreadSlots + 1);
    std::vector<std::thread> holders;
    for (int i = 0; i < kScriptingThreadSlots; ++i)
        holders.emplace_back([&] {
            // EXPECT and not ASSERT: leaving the lambda early would skip the barriers, and the
            // other threads would wait forever.
            EXPECT_NE(AttachScriptingThread(GetScriptingRootDomain()), nullptr);
            attached.arrive_and_wait();
            // Keeps the slots taken until the main thread has finished its checks.
            release.arrive_and_wait();
            EXPECT_TRUE(DetachScriptingThread());
        });
    attached.arrive_and_wait();
    EXPECT_EQ(GetAttachedScriptingThreadCount(), kScriptingThreadSlots);
    RunOnThread([] {
        EXPECT_EQ(AttachScriptingThread(GetScriptingRootDomain()), nullptr);
        EXPECT_FALSE(IsThreadAttachedToScriptingRuntime());
        EXPECT_FALSE(DetachScriptingThread());
        // A scope that cannot attach reports it through IsAttached, so its user has to ask before
        // calling managed code.
        ScriptingThreadAttachScope scope;
        EXPECT_FALSE(scope.IsAttached());
    });
    // Neither the refused detach nor the end of the failed scope has freed a slot held by another
    // thread.
    EXPECT_EQ(GetAttachedScriptingThreadCount(), kScriptingThreadSlots);
    release.arrive_and_wait();
    // The holders detach only after the second barrier, so the count is certain to be 0 only once
    // they are joined.
    for (std::thread& holder : holders)
        holder.join();
    EXPECT_EQ(GetAttachedScriptingThreadCount(), 0);

    // The slots are free again.
    RunOnThread([] {
        EXPECT_NE(AttachScriptingThread(GetScriptingRootDomain()), nullptr);
        EXPECT_TRUE(DetachScriptingThread());
    });
}

TEST(ScriptingThreads, ThreadsTheTableDoesNotOwnAreLeftAlone)
{
    // Never attached: nothing to detach.
    RunOnThread([] { EXPECT_FALSE(DetachScriptingThread()); });
    // The main thread is attached by the runtime's start and takes no slot.
    EXPECT_NE(AttachScriptingThread(GetScriptingRootDomain()), nullptr);
    EXPECT_EQ(GetAttachedScriptingThreadCount(), 0);
    // Attaching succeeded above without taking a slot, so there is no entry to remove and the
    // thread stays attached.
    EXPECT_FALSE(DetachScriptingThread());
    EXPECT_TRUE(IsThreadAttachedToScriptingRuntime());
    {
        // On a thread that was attached already, the end of the scope must not detach it.
        ScriptingThreadAttachScope scope;
        EXPECT_TRUE(scope.IsAttached());
    }
    EXPECT_TRUE(IsThreadAttachedToScriptingRuntime());
}

TEST(ScriptingThreads, AScopeAttachesAWorkerForItsLifetime)
{
    MonoClass* calls = mono_test::GameClass("Fixture", "Calls");
    const int before = CallCount();
    RunOnThread([&] {
        {
            ScriptingThreadAttachScope scope;
            ASSERT_TRUE(scope.IsAttached());
            // Ends before the outer scope, so its detach only lowers the count; the outer one then
            // frees the slot.
            ScriptingThreadAttachScope nested;
            EXPECT_TRUE(nested.IsAttached());
            CallStaticMethod(calls, "Bump", nullptr);
        }
        EXPECT_FALSE(IsThreadAttachedToScriptingRuntime());
        EXPECT_EQ(GetAttachedScriptingThreadCount(), 0);
    });
    EXPECT_EQ(CallCount(), before + 1);
}

TEST(ScriptingThreads, AnUnattachedThreadsCallsAreRefused)
{
    // A record made by hand, as the invocation also accepts.
    ScriptingMethod record;
    record.monoMethod = mono_test::BridgeMethod("Target", "Static");
    ScriptingInvocation invocation(&record);
    MonoObject* constructed = ScriptingNewObject(mono_test::BridgeClass("Constructed"));
    // Keeps the object alive for the reads at the end of the test; freed there.
    const ScriptingGCHandle hold = ScriptingGCHandleNew(constructed);
    std::vector<LogCapture::Entry> entries;
    {
        LogCapture capture;
        RunOnThread([&] {
            // Starts as a value that is not null, to show that a refused call clears it; starting
            // from null would prove nothing.
            MonoObject* exception = reinterpret_cast<MonoObject*>(1);
            EXPECT_EQ(invocation.Invoke(&exception), nullptr);
            EXPECT_EQ(exception, nullptr);
            RunDefaultConstructor(constructed, &exception);
            EXPECT_EQ(exception, nullptr);
        });
        entries = capture.Entries();
    }
    // One from Invoke and one from RunDefaultConstructor.
    ASSERT_EQ(entries.size(), 2u);
    for (const LogCapture::Entry& entry : entries)
        EXPECT_EQ(entry.message, kThreadNotAttached);
    // Starts at -1 so that the 0 below must have come from the object: the field is still as
    // allocated, because the constructor did not run.
    int value = -1;
    mono_field_get_value(constructed, mono_class_get_field_from_name(mono_test::BridgeClass("Constructed"), "value"),
                         &value);
    EXPECT_EQ(value, 0);
    ScriptingGCHandleFree(hold);
}

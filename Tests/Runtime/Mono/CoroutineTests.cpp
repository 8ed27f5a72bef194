// Coroutines over the real runtime: fixture scripts
// (Tests/Fixtures/Managed/GameScripts/CoroutineScripts.cs) report each step,
// and frames of the player loop on the fake clock show which phase resumed
// it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <mono/metadata/appdomain.h>
#include <mono/metadata/class.h>
#include <mono/metadata/object.h>

#include "Runtime/Bindings/Generated/WebHandlers.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoMessages.h"
#include "Runtime/Player/AsyncOperation.h"
#include "Runtime/Player/WebRequestServices.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Scene/ScriptingBridge.h"
#include "Runtime/Serialize/WWW/WWW.h"
#include "Tests/Runtime/Mono/BehaviourTestSupport.h"
#include "Tests/Runtime/Mono/MonoTestSupport.h"
#include "Tests/Support/LogCapture.h"

using behaviour_test::AddScript;
using behaviour_test::BehaviourWorld;
using behaviour_test::ClearReports;
using behaviour_test::MakeGameObject;
using behaviour_test::MakeScript;
using behaviour_test::ReportsOf;
using Strings = std::vector<std::string>;

namespace
{
// The time manager's default fixed step is 0.02 s: a frame of 0.05 s runs
// two fixed steps.
constexpr double kLongFrame = 0.05;

// An operation whose state the test sets through done. Setting it resumes nobody; the test calls
// InvokeCoroutine for that.
class TestOperation : public AsyncOperation
{
public:
    bool IsDone() override { return done; }
    float GetProgress() override { return done ? 1.0f : 0.0f; }
    bool done = false;
};

/// A request the test finishes by hand.
class TestRequest : public WWW
{
public:
    TestRequest() : WWW(false, 0, 0) {}
    // The transfer calls give fixed, empty answers. Tests steer a request through done and observe
    // it through cancels and deleted.
    const uint8_t* GetData() override { return nullptr; }
    const uint8_t* GetPartialData() const override { return nullptr; }
    size_t GetSize() override { return 0; }
    size_t GetPartialSize() const override { return 0; }
    double GetETA() const override { return 0.0; }
    void LockPartialData() override {}
    void UnlockPartialData() override {}
    ~TestRequest() override
    {
        // The flag lives in the test, because the request's own members can no longer be read once
        // it is gone.
        if (deleted)
            *deleted = true;
    }
    // Only counts the call and leaves done false, so a cancelled request stays unfinished, as the
    // disposal test needs.
    void Cancel() override { ++cancels; }
    float GetProgress() const override { return done ? 1.0f : 0.0f; }
    float GetUploadProgress() const override { return 1.0f; }
    const char* GetError() override { return nullptr; }
    std::string GetUrl() const override { return "http://example.invalid/"; }
    bool IsDownloadDone() const override { return done; }
    void FinishWebStream() override {}
    bool IsDone() const override { return done; }
    bool done = false;
    int cancels = 0;
    bool* deleted = nullptr;  // set when the last reference goes
};

/// A managed object of the engine class whose first field points to record.
MonoObject* ManagedRecordOwner(const char* className, void* record)
{
    MonoClass* klass = mono_test::EngineClass(className);
    MonoObject* managed = mono_object_new(mono_domain_get(), klass);
    // For a value-type field Mono wants the address of the new value, hence &record. No reference
    // is taken here: the caller must see to it that the record outlives its use through this
    // object.
    mono_field_set_value(managed, mono_class_get_field_from_name(klass, "m_Ptr"), &record);
    return managed;
}

// Strong GC handles to the managed operations. They keep the objects from being collected and
// finalised before ReleaseManagedOperations has dealt with them.
std::vector<uint32_t> s_ManagedOperations;

/// A managed AsyncOperation pointing to the operation. Its finaliser gives
/// up a reference, so it takes one of its own.
MonoObject* ManagedOperation(AsyncOperation* operation)
{
    operation->Retain();
    MonoObject* managed = ManagedRecordOwner("AsyncOperation", operation);
    s_ManagedOperations.push_back(mono_gchandle_new(managed, false));
    return managed;
}

/// Gives up the references of the managed operations made so far, as their
/// finalisers would.
void ReleaseManagedOperations()
{
    MonoMethod* destroy = mono_class_get_method_from_name(mono_test::EngineClass("AsyncOperation"), "InternalDestroy", 0);
    for (uint32_t handle : s_ManagedOperations)
    {
        MonoObject* exception = nullptr;
        // The target is read through the handle, so the handle is freed only after the call.
        // Clearing the list afterwards keeps a second run from giving up the same references
        // again.
        mono_runtime_invoke(destroy, mono_gchandle_get_target(handle), nullptr, &exception);
        EXPECT_EQ(exception, nullptr);
        mono_gchandle_free(handle);
    }
    s_ManagedOperations.clear();
}

// Statics belong to a class's vtable in one domain, so the vtable is fetched first. The field
// holds a reference, so the object pointer is passed as it is, and null clears the field.
void SetHostStatic(const char* field, MonoObject* value)
{
    MonoClass* host = behaviour_test::LifeCycleClass("CoroutineHost");
    mono_field_static_set_value(mono_class_vtable(mono_domain_get(), host), mono_class_get_field_from_name(host, field),
                                value);
}

// The world is a member, so it exists before SetUp and is destroyed after TearDown; the managed
// cleanup in TearDown therefore runs while the managers and objects are still there.
class CoroutineTest : public testing::Test
{
protected:
    void SetUp() override
    {
        SetPlayModeActive(true);
        // Records held by handles from earlier tests may still be counted, so tests compare with
        // this number and not with zero.
        liveBefore = Coroutine::GetLiveCount();
    }
    void TearDown() override
    {
        ReleaseManagedOperations();
        // Static fields outlive the test, and a value left in one would reach the next test and
        // keep its object from being collected.
        SetHostStatic("Operation", nullptr);
        SetHostStatic("Shared", nullptr);
        SetHostStatic("Request", nullptr);
    }

    MonoBehaviour* Host()
    {
        // Made on first use, so tests with a behaviour of their own need no host. The frame run
        // here puts the host's first calls behind it, and clearing the reports leaves later lists
        // with only Update, LateUpdate and coroutine steps.
        if (!host)
        {
            gameObject = MakeGameObject("Host");
            host = AddScript(*gameObject, MakeScript("CoroutineHost"));
            world.RunFrames(1);
            ClearReports();
        }
        return host;
    }
    Strings Reports() { return ReportsOf(Host()->GetInstanceId()); }
    /// One frame's reports.
    Strings Frame(double seconds = 1.0 / 60.0)
    {
        // Reports from before the frame, such as the step that runs inside StartCoroutine, are
        // dropped first. Check those with Reports() before calling this.
        ClearReports();
        world.RunFrames(1, seconds);
        return Reports();
    }

    BehaviourWorld world;
    Vorna::GameObject* gameObject = nullptr;
    MonoBehaviour* host = nullptr;
    int liveBefore = 0;
};
}  // namespace

// --- Running ---

TEST_F(CoroutineTest, ACoroutineThatNeverYieldsRunsInsideTheStartAndGivesNull)
{
    // The method ends in its first step, so there is no running coroutine to return. The managed
    // start behaves the same and leaves no record behind, as the unchanged live count shows.
    EXPECT_EQ(Host()->StartCoroutine("NeverYields"), nullptr);
    EXPECT_EQ(Reports(), (Strings{"NeverYields"}));
    EXPECT_EQ(Host()->StartCoroutineManaged("NeverYields", nullptr), nullptr);
    EXPECT_EQ(Coroutine::GetLiveCount(), liveBefore);
    EXPECT_TRUE(Host()->GetCoroutines().IsEmpty());
}

// Step 0 runs inside the start, and the next two frames carry steps 1 and 2. The third frame has
// none: the coroutine has ended, and with no managed handle on it the record is gone as well.
TEST_F(CoroutineTest, YieldNullResumesInTheNextFrameRightAfterUpdate)
{
    Coroutine* coroutine = Host()->StartCoroutine("YieldNull");
    ASSERT_NE(coroutine, nullptr);
    // A running coroutine is linked into its behaviour's list; being the only one, it is the
    // first.
    EXPECT_EQ(Host()->GetCoroutines().first, coroutine);
    EXPECT_EQ(Reports(), (Strings{"YieldNull 0"}));
    EXPECT_EQ(Frame(), (Strings{"Update", "YieldNull 1", "LateUpdate"}));
    EXPECT_EQ(Frame(), (Strings{"Update", "YieldNull 2", "LateUpdate"}));
    EXPECT_EQ(Frame(), (Strings{"Update", "LateUpdate"}));
    EXPECT_TRUE(Host()->GetCoroutines().IsEmpty());
    EXPECT_EQ(Coroutine::GetLiveCount(), liveBefore);
}

// The coroutine starts during Update, shortly before the pass that resumes next-frame waits. That
// pass must leave it alone: the first frame shows no step, and "Step 1" comes after the second
// frame's Update.
TEST_F(CoroutineTest, AYieldNullStartedInUpdateSkipsThatFramesLaterPasses)
{
    MonoBehaviour* behaviour = AddScript(*MakeGameObject(), MakeScript("StartsInUpdate"));
    ClearReports();
    world.RunFrames(1);
    EXPECT_EQ(ReportsOf(behaviour->GetInstanceId()), (Strings{"Update", "LateUpdate"}));
    ClearReports();
    world.RunFrames(1);
    EXPECT_EQ(ReportsOf(behaviour->GetInstanceId()), (Strings{"Update", "Step 1", "LateUpdate"}));
}

TEST_F(CoroutineTest, EachYieldInstructionResumesInItsPhase)
{
    MonoBehaviour* behaviour = AddScript(*MakeGameObject(), MakeScript("CoroutineFixedHost"));
    // Puts the behaviour's first frame behind it, so that the frames measured below hold no
    // first-time calls.
    world.RunFrames(1, kLongFrame);
    // Where the step lands among the frame's reports: after the first fixed
    // step, right after Update, or after LateUpdate.
    const struct
    {
        const char* method;
        const char* step;
        const char* after;
        // Three meanings: a text is the report that must follow the step directly, null means the
        // step is the frame's last report, and an empty text only asks that the step come before
        // Update.
        const char* before;
    } cases[] = {
        {"Fixed", "Fixed 1", "FixedUpdate", ""},
        {"EndOfFrame", "EndOfFrame 1", "LateUpdate", nullptr},
        // Anything that is no instruction waits for the next frame.
        {"Other", "Other 1", "Update", "LateUpdate"},
    };
    for (const auto& c : cases)
    {
        ASSERT_NE(behaviour->StartCoroutine(c.method), nullptr) << c.method;
        ClearReports();
        world.RunFrames(1, kLongFrame);
        const Strings frame = ReportsOf(behaviour->GetInstanceId());
        // At least one FixedUpdate, the Update, the step and the LateUpdate.
        ASSERT_GE(frame.size(), 4u) << c.method;
        EXPECT_EQ(frame.front(), "FixedUpdate") << c.method;
        auto step = std::find(frame.begin(), frame.end(), c.step);
        ASSERT_NE(step, frame.end()) << c.method;
        // Needed before the look at step - 1 below, which would otherwise read ahead of the first
        // element.
        ASSERT_NE(step, frame.begin()) << c.method;
        EXPECT_EQ(*(step - 1), c.after) << c.method;
        // For a frame of FixedUpdate, Fixed 1, FixedUpdate, Update, LateUpdate the step is at
        // index 1 and Update at index 3, so the check holds. The exact number of fixed steps does
        // not matter.
        if (c.before && !*c.before)
            EXPECT_LT(step - frame.begin(), std::find(frame.begin(), frame.end(), "Update") - frame.begin());
        else if (c.before)
            EXPECT_TRUE(step + 1 != frame.end() && *(step + 1) == c.before) << c.method;
        else
            EXPECT_EQ(step + 1, frame.end()) << c.method;
    }
}

// After three frames the clock has moved 0.375 s and the step must not have come; after five it
// has moved 0.625 s and the step must have come once. Reports are not cleared in between, so the
// second count covers all five frames. Multiples of 0.125 are exact in binary, so rounding cannot
// shift the result.
TEST_F(CoroutineTest, WaitForSecondsResumesByTheClock)
{
    ASSERT_NE(Host()->StartCoroutine("Seconds"), nullptr);
    ClearReports();
    world.RunFrames(3, 0.125);
    Strings early = Reports();
    EXPECT_EQ(std::count(early.begin(), early.end(), "Seconds 1"), 0);
    world.RunFrames(2, 0.125);
    Strings all = Reports();
    EXPECT_EQ(std::count(all.begin(), all.end(), "Seconds 1"), 1);
}

// The argument is already there in the first step, which runs inside the start. The second step
// then follows like that of any next-frame wait.
TEST_F(CoroutineTest, AnArgumentReachesTheCoroutineMethod)
{
    MonoObject* text = reinterpret_cast<MonoObject*>(mono_string_new(mono_domain_get(), "seven"));
    ASSERT_NE(Host()->StartCoroutine("WithArgument", text), nullptr);
    EXPECT_EQ(Reports(), (Strings{"WithArgument seven"}));
    EXPECT_EQ(Frame(), (Strings{"Update", "WithArgument done", "LateUpdate"}));
}

// The start returns a coroutine, so the method has yielded and is resumed by the frame. The
// exception must not leave the player loop: it goes to the log, and the coroutine leaves both the
// list and the live count.
TEST_F(CoroutineTest, AnExceptionInAStepIsLoggedAndEndsTheCoroutine)
{
    LogCapture log;
    ASSERT_NE(Host()->StartCoroutine("Throws"), nullptr);
    Frame();
    EXPECT_TRUE(log.Contains("step failed"));
    EXPECT_TRUE(Host()->GetCoroutines().IsEmpty());
    EXPECT_EQ(Coroutine::GetLiveCount(), liveBefore);
}

// Nothing here calls StartCoroutine: a Start that returns an enumerator is enough. Its first step
// runs where Start does, ahead of the first Update, and the next one resumes after the second
// frame's Update.
TEST_F(CoroutineTest, AStartThatReturnsAnEnumeratorRunsAsACoroutine)
{
    MonoBehaviour* behaviour = AddScript(*MakeGameObject(), MakeScript("StartsAsCoroutine"));
    ClearReports();
    world.RunFrames(1);
    EXPECT_EQ(ReportsOf(behaviour->GetInstanceId()), (Strings{"Start 0", "Update"}));
    ClearReports();
    world.RunFrames(1);
    EXPECT_EQ(ReportsOf(behaviour->GetInstanceId()), (Strings{"Update", "Start 1"}));
}

TEST_F(CoroutineTest, AScriptStartsACoroutineFromItsOwnEnumerator)
{
    // The outer method finishes within the start, hence the null. The coroutine it started from
    // its enumerator runs on by itself, as the steps below show.
    EXPECT_EQ(Host()->StartCoroutine("FromEnumerator"), nullptr);
    EXPECT_EQ(Reports(), (Strings{"YieldNull 0"}));
    EXPECT_EQ(Frame(), (Strings{"Update", "YieldNull 1", "LateUpdate"}));
}

TEST_F(CoroutineTest, ANullRoutineOrNameRaisesBeforeTheBehaviourIsResolved)
{
    MonoObject* wrapper = Host()->GetInstance();
    ASSERT_NE(wrapper, nullptr);
    void* arguments[] = {wrapper};
    EXPECT_EQ(mono_test::ToUTF8(mono_test::CallGame("LifeCycle", "CoroutineHost", "StartNullRoutineOn", arguments)),
              "(null)");
    EXPECT_EQ(mono_test::ToUTF8(mono_test::CallGame("LifeCycle", "CoroutineHost", "StartNullNameOn", arguments)),
              "(null)");
    // A destroyed behaviour raises the same, not the empty message of a dead
    // receiver.
    const uint32_t handle = mono_gchandle_new(wrapper, false);
    DestroyObjectHighLevel(host);
    // The behaviour is destroyed, so a later Host() must not hand out this pointer.
    host = nullptr;
    // The GC handle has kept the managed half alive while its native half was destroyed, which is
    // the state this last call needs.
    MonoObject* dead = mono_gchandle_get_target(handle);
    void* deadArguments[] = {dead};
    EXPECT_EQ(mono_test::ToUTF8(mono_test::CallGame("LifeCycle", "CoroutineHost", "StartNullRoutineOn", deadArguments)),
              "(null)");
    mono_gchandle_free(handle);
}

// --- Waiting on coroutines ---

TEST_F(CoroutineTest, AWaiterResumesAtOnceWhenTheCoroutineItWaitsForEnds)
{
    // "Short 0" comes during the start because the waiter starts Short, whose first step runs at
    // once. In the next frame Short's end resumes the waiter directly, in the same pass and before
    // LateUpdate, not a frame later.
    ASSERT_NE(Host()->StartCoroutine("Waiter"), nullptr);
    EXPECT_EQ(Reports(), (Strings{"Waiter 0", "Short 0"}));
    EXPECT_EQ(Frame(), (Strings{"Update", "Short 1", "Waiter 1", "LateUpdate"}));
    EXPECT_TRUE(Host()->GetCoroutines().IsEmpty());
}

// The yield of the ended coroutine lies between "before" and "after". Handled as a next-frame
// wait, it would push "after" into another frame. Compare an operation that is already done, which
// does cost a frame.
TEST_F(CoroutineTest, YieldingAFinishedCoroutineContinuesWithinTheSameStep)
{
    ASSERT_NE(Host()->StartCoroutine("WaitsForFinished"), nullptr);
    EXPECT_EQ(Frame(), (Strings{"Update", "Short 1", "LateUpdate"}));
    EXPECT_EQ(Frame(), (Strings{"Update", "before", "after", "LateUpdate"}));
}

TEST_F(CoroutineTest, ASecondWaiterOnOneCoroutineIsRefusedAndEnds)
{
    LogCapture log;
    EXPECT_EQ(Host()->StartCoroutine("TwoWaiters"), nullptr);
    const std::vector<LogCapture::Entry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, kCoroutineAlreadyAwaited);
    // The constant is also compared with its full text, so that a change of the wording shows up
    // here.
    EXPECT_EQ(entries[0].message,
              "Another coroutine is already waiting for this coroutine!\nCurrently only one coroutine can wait for "
              "another coroutine!");
    // A refused second waiter on a coroutine is a plain log entry, whereas a second wait on an
    // asynchronous operation is logged as an error.
    EXPECT_EQ(entries[0].type, LogType_Log);
    ClearReports();
    world.RunFrames(3);
    Strings all = Reports();
    EXPECT_EQ(std::count(all.begin(), all.end(), "Slow done"), 1);
    EXPECT_EQ(std::count(all.begin(), all.end(), "First resumed"), 1);
    // The refused coroutine ends where it yielded and never gets a later step. The first waiter is
    // unaffected and resumes once when Slow ends.
    EXPECT_EQ(std::count(all.begin(), all.end(), "Second resumed"), 0);
    SetHostStatic("Shared", nullptr);
    EXPECT_TRUE(Host()->GetCoroutines().IsEmpty());
}

// --- Asynchronous operations ---

TEST_F(CoroutineTest, AnOperationResumesItsWaiterWhenItCompletes)
{
    auto* operation = new TestOperation;
    SetHostStatic("Operation", ManagedOperation(operation));
    ASSERT_NE(Host()->StartCoroutine("AwaitOperation"), nullptr);
    EXPECT_TRUE(operation->HasCoroutineCallback());
    // The test's, the managed handle's and the waiting coroutine's.
    EXPECT_EQ(operation->GetRetainCount(), 3);
    // The operation is not done and nobody has invoked its callback, so the frame passes without a
    // step.
    EXPECT_EQ(Frame(), (Strings{"Update", "LateUpdate"}));
    operation->done = true;
    ClearReports();
    // The step runs inside this call, with no frame in between. The wait then gives its reference
    // back, and the count falls from 3 to 2.
    operation->InvokeCoroutine();
    EXPECT_EQ(Reports(), (Strings{"Op 1"}));
    EXPECT_EQ(operation->GetRetainCount(), 2);
    EXPECT_EQ(Coroutine::GetLiveCount(), liveBefore);
    // Gives up the test's own reference. The managed object's reference goes in TearDown, so the
    // operation must stay valid until then.
    operation->Release();
}

// An operation has room for one callback. The first coroutine keeps it, and the second is treated
// as a next-frame wait. "Op 1" thus appears twice: in the frame from the second coroutine, and
// from InvokeCoroutine for the first.
TEST_F(CoroutineTest, AnOperationYieldedTwiceLogsAndTheSecondContinuesNextFrame)
{
    auto* operation = new TestOperation;
    SetHostStatic("Operation", ManagedOperation(operation));
    LogCapture log;
    ASSERT_NE(Host()->StartCoroutine("AwaitOperation"), nullptr);
    ASSERT_NE(Host()->StartCoroutine("AwaitOperation"), nullptr);
    const std::vector<LogCapture::Entry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message,
              "This asynchronous operation is already being yielded from another coroutine. An asynchronous "
              "operation can only be yielded once.");
    EXPECT_EQ(entries[0].type, LogType_Error);
    EXPECT_EQ(Frame(), (Strings{"Update", "Op 1", "LateUpdate"}));
    operation->done = true;
    ClearReports();
    operation->InvokeCoroutine();
    EXPECT_EQ(Reports(), (Strings{"Op 1"}));
    operation->Release();
}

// With done already set, no callback is installed and no completion is awaited. The coroutine
// still does not go on within the same step but resumes after the next Update.
TEST_F(CoroutineTest, AnOperationAlreadyDoneContinuesNextFrame)
{
    auto* operation = new TestOperation;
    operation->done = true;
    SetHostStatic("Operation", ManagedOperation(operation));
    ASSERT_NE(Host()->StartCoroutine("AwaitOperation"), nullptr);
    EXPECT_FALSE(operation->HasCoroutineCallback());
    EXPECT_EQ(Frame(), (Strings{"Update", "Op 1", "LateUpdate"}));
    operation->Release();
}

// --- Stopping ---

TEST_F(CoroutineTest, StopCoroutineCancelsEveryPendingStepOfTheNameAndStopsOneWaiter)
{
    auto* first = new TestOperation;
    auto* second = new TestOperation;
    ASSERT_NE(Host()->StartCoroutine("Loop"), nullptr);
    ASSERT_NE(Host()->StartCoroutine("Loop"), nullptr);
    ASSERT_NE(Host()->StartCoroutine("YieldNull"), nullptr);
    // The script reads the static when it yields, so changing it between the two starts gives each
    // coroutine an operation of its own.
    SetHostStatic("Operation", ManagedOperation(first));
    ASSERT_NE(Host()->StartCoroutine("AwaitOperation"), nullptr);
    SetHostStatic("Operation", ManagedOperation(second));
    ASSERT_NE(Host()->StartCoroutine("AwaitOperation"), nullptr);

    // Both Loop coroutines go with one call, while YieldNull, of another name, keeps its pending
    // step.
    Host()->StopCoroutine("Loop");
    EXPECT_EQ(Frame(), (Strings{"Update", "YieldNull 1", "LateUpdate"}));

    // For waits on operations, one call stops only one coroutine of the name: the first loses its
    // callback and the second keeps it.
    Host()->StopCoroutine("AwaitOperation");
    EXPECT_FALSE(first->HasCoroutineCallback());
    EXPECT_TRUE(second->HasCoroutineCallback());
    first->done = second->done = true;
    ClearReports();
    // With its callback gone, completing the first operation runs nothing, so the single "Op 1"
    // comes from the second.
    first->InvokeCoroutine();
    second->InvokeCoroutine();
    EXPECT_EQ(Reports(), (Strings{"Op 1"}));
    // The stopped wait and the completed one have both returned their reference; the test's and
    // the managed object's are left on each operation.
    EXPECT_EQ(first->GetRetainCount(), 2);
    EXPECT_EQ(second->GetRetainCount(), 2);
    first->Release();
    second->Release();
}

// The coroutines cover a next-frame wait, a timed wait, a wait on another coroutine and a wait on
// an operation. The list must be empty as soon as the call returns, without a frame to clean up.
TEST_F(CoroutineTest, StopAllCoroutinesStopsEveryKindOfWait)
{
    auto* operation = new TestOperation;
    SetHostStatic("Operation", ManagedOperation(operation));
    ASSERT_NE(Host()->StartCoroutine("Loop"), nullptr);
    ASSERT_NE(Host()->StartCoroutine("Seconds"), nullptr);
    ASSERT_NE(Host()->StartCoroutine("Waiter"), nullptr);
    ASSERT_NE(Host()->StartCoroutine("AwaitOperation"), nullptr);
    LogCapture log;
    Host()->StopAllCoroutines();
    EXPECT_TRUE(Host()->GetCoroutines().IsEmpty());
    EXPECT_FALSE(operation->HasCoroutineCallback());
    ClearReports();
    // Three frames of 0.25 s make 0.75 s, longer than the 0.625 s within which the Seconds step
    // comes in its own test, so a surviving timed wait would show.
    world.RunFrames(3, 0.25);
    // (Frames of 0.25 s would run many fixed steps; the host has no FixedUpdate.)
    EXPECT_EQ(Reports(), (Strings{"Update", "LateUpdate", "Update", "LateUpdate", "Update", "LateUpdate"}));
    // An empty log shows that the pending steps were cancelled: a step that arrives for a stopped
    // coroutine logs "Coroutine continue failure".
    EXPECT_EQ(log.Entries().size(), 0u);
    // Only the record the waiter's managed Coroutine object points to.
    EXPECT_EQ(Coroutine::GetLiveCount(), liveBefore + 1);
    operation->Release();
}

// The coroutine is in the middle of its own step when it stops everything, so its record must last
// until that step returns. Loop's step was due in the same frame and is cancelled before it runs.
// The next frame and the live count show that nothing is left.
TEST_F(CoroutineTest, ACoroutineThatStopsAllStopsItself)
{
    ASSERT_NE(Host()->StartCoroutine("StopsAll"), nullptr);
    ASSERT_NE(Host()->StartCoroutine("Loop"), nullptr);
    EXPECT_EQ(Frame(), (Strings{"Update", "StopsAll", "LateUpdate"}));
    EXPECT_EQ(Frame(), (Strings{"Update", "LateUpdate"}));
    EXPECT_EQ(Coroutine::GetLiveCount(), liveBefore);
}

// Disabling takes away Update and LateUpdate but not the coroutine, so the frame reports "Loop"
// alone. Deactivating the game object empties the list at once, and activating it again restarts
// nothing.
TEST_F(CoroutineTest, DeactivatingTheGameObjectStopsThemButDisablingTheBehaviourDoesNot)
{
    ASSERT_NE(Host()->StartCoroutine("Loop"), nullptr);
    Host()->SetEnabled(false);
    EXPECT_EQ(Frame(), (Strings{"Loop"}));
    Host()->SetEnabled(true);
    EXPECT_EQ(Frame(), (Strings{"Update", "Loop", "LateUpdate"}));
    gameObject->SetActiveState(0);
    EXPECT_TRUE(Host()->GetCoroutines().IsEmpty());
    gameObject->SetActiveState(1);
    EXPECT_EQ(Frame(), (Strings{"Update", "LateUpdate"}));
}

TEST_F(CoroutineTest, AWaiterOfAStoppedCoroutineIsReleasedAndNeverResumes)
{
    ASSERT_NE(Host()->StartCoroutine("WaitsForSlow"), nullptr);
    const int running = Coroutine::GetLiveCount();
    // Two records: the waiter and the Slow coroutine it waits for.
    EXPECT_EQ(running, liveBefore + 2);
    LogCapture log;
    Host()->StopCoroutine("Slow");
    // The waiter's managed Coroutine object keeps the awaited record; the
    // waiter itself is gone.
    EXPECT_TRUE(Host()->GetCoroutines().IsEmpty());
    EXPECT_EQ(Coroutine::GetLiveCount(), liveBefore + 1);
    ClearReports();
    // In the test with two waiters, Slow ends within three frames, so these are enough to show
    // that neither it nor its waiter still runs.
    world.RunFrames(3);
    Strings all = Reports();
    EXPECT_EQ(std::count(all.begin(), all.end(), "WaitsForSlow resumed"), 0);
    EXPECT_EQ(std::count(all.begin(), all.end(), "Slow done"), 0);
    EXPECT_EQ(log.Entries().size(), 0u);
}

// Calling Stop on the coroutine leaves its queued step in place, unlike StopCoroutine and
// StopAllCoroutines, which cancel it. The step arrives in the next frame, finds the coroutine
// stopped, logs the error and runs no script code. The record is gone after that.
TEST_F(CoroutineTest, AStepArrivingForAStoppedCoroutineIsAContinueFailure)
{
    Coroutine* coroutine = Host()->StartCoroutine("Loop");
    ASSERT_NE(coroutine, nullptr);
    LogCapture log;
    coroutine->Stop();
    EXPECT_EQ(Frame(), (Strings{"Update", "LateUpdate"}));
    const std::vector<LogCapture::Entry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "Coroutine continue failure");
    EXPECT_EQ(entries[0].type, LogType_Error);
    EXPECT_EQ(Coroutine::GetLiveCount(), liveBefore);
}

TEST_F(CoroutineTest, StartErrorsNameTheMethodAndTheGameObject)
{
    // Makes the host before the capture begins, so that nothing logged by its creation or first
    // frame is counted among the entries.
    Host();
    LogCapture log;
    EXPECT_EQ(Host()->StartCoroutine("Nope"), nullptr);
    gameObject->SetActiveState(0);
    EXPECT_EQ(Host()->StartCoroutine("Loop"), nullptr);
    // The inactive game object is reported ahead of the null enumerator. Without a method there is
    // no name to give, so this message differs from the one for "Loop".
    EXPECT_EQ(Host()->StartCoroutineFromEnumerator(nullptr), nullptr);
    const std::vector<LogCapture::Entry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].message, "Coroutine 'Nope' couldn't be started!");
    EXPECT_EQ(entries[0].type, LogType_Error);
    EXPECT_EQ(entries[1].message, "Coroutine 'Loop' couldn't be started because the the game object 'Host' is inactive!");
    EXPECT_EQ(entries[1].type, LogType_Error);
    EXPECT_EQ(entries[2].message, "Coroutine couldn't be started because the the game object 'Host' is inactive!");
    EXPECT_TRUE(Reports().empty());
}

// --- The managed Coroutine object ---

TEST_F(CoroutineTest, TheRecordLivesUntilTheManagedObjectIsReleased)
{
    MonoObject* managed = Host()->StartCoroutineManaged("Loop", nullptr);
    ASSERT_NE(managed, nullptr);
    Coroutine* record = Coroutine::FromManaged(managed);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->HasManagedWrapper());
    Host()->StopAllCoroutines();
    // The coroutine has stopped, but the managed object still refers to the record, so it can be
    // read and stays in the live count.
    EXPECT_TRUE(record->IsDone());
    EXPECT_EQ(Coroutine::GetLiveCount(), liveBefore + 1);
    // As the handle's release does: the object forgets the record too, so
    // that its finaliser later finds none.
    Coroutine::ReleaseFromManaged(record);
    Coroutine::ClearManaged(managed);
    EXPECT_EQ(Coroutine::GetLiveCount(), liveBefore);

    // Released while still running: the record goes with its last reference.
    managed = Host()->StartCoroutineManaged("Loop", nullptr);
    // The pointer from the first half is dead by now, since its record went with the release
    // above; it is set anew before it is used.
    record = Coroutine::FromManaged(managed);
    Coroutine::ReleaseFromManaged(record);
    Coroutine::ClearManaged(managed);
    // Reading the record after the release is allowed here because the coroutine still runs and
    // holds it, as the live count confirms. Stopping the coroutine drops that last hold.
    EXPECT_FALSE(record->HasManagedWrapper());
    EXPECT_EQ(Coroutine::GetLiveCount(), liveBefore + 1);
    Host()->StopAllCoroutines();
    EXPECT_EQ(Coroutine::GetLiveCount(), liveBefore);
}

// --- Web requests ---

TEST_F(CoroutineTest, AWebRequestResumesItsWaiterInTheFirstUpdatePassThatFindsItDone)
{
    InstallWebRequestServices();
    auto* request = new TestRequest;
    SetHostStatic("Request", ManagedRecordOwner("WWW", request));
    ASSERT_NE(Host()->StartCoroutine("AwaitRequest"), nullptr);
    EXPECT_EQ(Reports(), (Strings{"Www 0"}));
    EXPECT_EQ(Frame(), (Strings{"Update", "LateUpdate"}));
    // Nobody is notified when done is set; the wait polls the request. The step therefore comes in
    // the next frame, right after Update.
    request->done = true;
    EXPECT_EQ(Frame(), (Strings{"Update", "Www 1", "LateUpdate"}));
    EXPECT_TRUE(Host()->GetCoroutines().IsEmpty());
    EXPECT_EQ(Coroutine::GetLiveCount(), liveBefore);
    // The managed object has the request's address but no reference of its own, so the script's
    // static lets go of it before the test gives up the request.
    SetHostStatic("Request", nullptr);
    request->Release();

    // A disposed request (no native one): the coroutine ends silently.
    SetHostStatic("Request", ManagedRecordOwner("WWW", nullptr));
    LogCapture log;
    EXPECT_EQ(Host()->StartCoroutine("AwaitRequest"), nullptr);
    EXPECT_EQ(Frame(), (Strings{"Update", "LateUpdate"}));
    EXPECT_EQ(log.Entries().size(), 0u);
    UninstallWebRequestServices();
}

// A disposed request is cancelled and may never become done: its waiter
// goes on at the next poll instead of waiting for good, and the request goes
// with the wait's reference.
TEST_F(CoroutineTest, DisposingAnAwaitedRequestResumesItsWaiter)
{
    InstallWebRequestServices();
    bool deleted = false;
    auto* request = new TestRequest;
    request->deleted = &deleted;
    MonoObject* managed = ManagedRecordOwner("WWW", request);
    SetHostStatic("Request", managed);
    ASSERT_NE(Host()->StartCoroutine("AwaitRequest"), nullptr);
    EXPECT_EQ(Frame(), (Strings{"Update", "LateUpdate"}));
    LogCapture log;
    WWW_DestroyWWW(managed, ScriptingBool(1));
    // The request can still be read although its owner has disposed of it, because the wait holds
    // a reference.
    EXPECT_EQ(request->cancels, 1);
    EXPECT_FALSE(deleted);
    // done was never set, so the resume comes from the disposal alone. The poll also gives back
    // the wait's reference, which deletes the request; from here on only the outside flag may be
    // read.
    EXPECT_EQ(Frame(), (Strings{"Update", "Www 1", "LateUpdate"}));
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(Host()->GetCoroutines().IsEmpty());
    EXPECT_EQ(Coroutine::GetLiveCount(), liveBefore);
    EXPECT_EQ(log.Entries().size(), 0u);
    UninstallWebRequestServices();
}

// A stopped coroutine's request wait is dropped at its next poll: it neither
// keeps the request and the record for as long as the download runs, nor
// reaches the stopped coroutine when the request is done.
TEST_F(CoroutineTest, AStoppedCoroutinesRequestWaitIsDropped)
{
    InstallWebRequestServices();
    const struct
    {
        const char* name;
        // Lambdas without captures convert to plain function pointers, so one table can hold all
        // three ways of stopping.
        void (*stop)(MonoBehaviour&, Vorna::GameObject&);
    } kStops[] = {
        {"StopCoroutine", [](MonoBehaviour& b, Vorna::GameObject&) { b.StopCoroutine("AwaitRequest"); }},
        {"StopAllCoroutines", [](MonoBehaviour& b, Vorna::GameObject&) { b.StopAllCoroutines(); }},
        {"deactivation", [](MonoBehaviour&, Vorna::GameObject& g) { g.SetActiveState(0); }},
    };
    for (const auto& c : kStops)
    {
        SCOPED_TRACE(c.name);
        Host();
        // An inactive game object refuses to start coroutines, so each round makes sure that it is
        // active.
        gameObject->SetActiveState(1);
        auto* request = new TestRequest;
        MonoObject* managed = ManagedRecordOwner("WWW", request);
        SetHostStatic("Request", managed);
        ASSERT_NE(Host()->StartCoroutine("AwaitRequest"), nullptr);
        // One reference from the request's creation, which stands for the script's, and one taken
        // by the wait.
        EXPECT_EQ(request->GetReferenceCountForTesting(), 2);
        c.stop(*Host(), *gameObject);
        // After the deactivation case the host must be active again to report its Update and
        // LateUpdate below. This does not bring the stopped coroutine back.
        gameObject->SetActiveState(1);
        LogCapture log;
        // This frame holds the poll that finds the coroutine stopped. Dropping the wait takes the
        // request's count from 2 to 1 and frees the coroutine's record, although the request is
        // still not done.
        Frame();
        EXPECT_EQ(request->GetReferenceCountForTesting(), 1);
        EXPECT_EQ(Coroutine::GetLiveCount(), liveBefore);
        // Finishing the request now must reach nobody: the frame shows no "Www 1" and the log
        // stays empty.
        request->done = true;
        EXPECT_EQ(Frame(), (Strings{"Update", "LateUpdate"}));
        EXPECT_EQ(log.Entries().size(), 0u);
        // The script's own reference, as its Dispose gives it up.
        WWW_DestroyWWW(managed, ScriptingBool(1));
        SetHostStatic("Request", nullptr);
    }
    UninstallWebRequestServices();
}

// --- Delays the queue cannot order ---

// A wait of NaN seconds is a wait of 0: it resumes in the next frame and
// holds up neither the long waits around it nor a Start queued after it.
TEST_F(CoroutineTest, AWaitOfNaNSecondsResumesNextFrameAndHoldsUpNoLaterStart)
{
    // NaN compares false with every number, so it has no place in an order by time. It is started
    // between two long waits and ahead of the late script's Start, so that a queue upset by it
    // would show on either side.
    ASSERT_NE(Host()->StartCoroutine("LongWait"), nullptr);
    ASSERT_NE(Host()->StartCoroutine("NaNWait"), nullptr);
    ASSERT_NE(Host()->StartCoroutine("LongWait"), nullptr);
    MonoBehaviour* late = AddScript(*MakeGameObject(), MakeScript("StartsAsCoroutine"));
    ClearReports();
    world.RunFrames(1);
    const Strings lateReports = ReportsOf(late->GetInstanceId());
    EXPECT_EQ(std::count(lateReports.begin(), lateReports.end(), "Start 0"), 1);
    EXPECT_EQ(Reports(), (Strings{"Update", "NaNWait 1", "LateUpdate"}));
    world.RunFrames(1);
    const Strings later = ReportsOf(late->GetInstanceId());
    // The reports were not cleared after the first frame, so the count covers both frames: "Start
    // 0" came in the first and "Start 1" must have come by the second.
    EXPECT_EQ(std::count(later.begin(), later.end(), "Start 1"), 1);
    // The two long waits are still pending, so they are stopped here.
    Host()->StopAllCoroutines();
}

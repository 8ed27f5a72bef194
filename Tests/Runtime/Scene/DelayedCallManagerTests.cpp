/*
 * Drives the delayed call manager by hand and checks which queued calls run, in which pass, in
 * what order, and when their user data is cleaned up. A test queues calls on a target object, sets
 * the clock and frame count of a fake time source, then calls Update with a phase mask. The
 * callbacks and clean-ups append names to one shared journal, and comparing it with an expected
 * list checks order and count together. The later tests play the same scenarios on the manager and
 * on a simple reference queue and require identical journals. The journal, the installed time
 * source and the current play are process-wide, so each fixture or play has to reset them before
 * the next starts.
 */
#include "Runtime/Scene/DelayedCallManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Tests/Runtime/Scene/SceneTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
/// The clock the manager reads; tests move it by hand.
class FakeTime : public DelayedCallTimeSource
{
public:
    double GetCurrentTime() override { return now; }
    int GetFrameCount() override { return frame; }
    double now = 0.0;
    int frame = 0;
};

// Callbacks are plain function pointers that receive only an object and a void pointer, so the
// record of what ran is kept in one function-local static that they can reach without a fixture.
std::vector<std::string>& Journal()
{
    static std::vector<std::string> journal;
    return journal;
}

/// The user data of a test call: its name in the journal, and what it does
/// from inside its callback.
struct Probe
{
    std::string name;
    void (*onRun)(Probe&) = nullptr;
    int runs = 0;
    int cleanups = 0;
    Object* target = nullptr;  // what onRun acts on
};

// The run is counted and journalled before onRun is invoked, so onRun sees a count that includes
// the current run, and whatever it cancels or destroys is journalled after the probe's own name.
void RunProbe(Object*, void* userData)
{
    Probe& probe = *static_cast<Probe*>(userData);
    ++probe.runs;
    Journal().push_back(probe.name);
    if (probe.onRun)
        probe.onRun(probe);
}

// Behaves as RunProbe does but has its own address. Cancelling matches on the callback, so this
// lets two calls on one object be told apart.
void OtherCallback(Object*, void* userData)
{
    RunProbe(nullptr, userData);
}

void CleanupProbe(void* userData)
{
    Probe& probe = *static_cast<Probe*>(userData);
    ++probe.cleanups;
    Journal().push_back("cleanup " + probe.name);
}

class DelayedCallTest : public SceneTest
{
protected:
    void SetUp() override
    {
        SceneTest::SetUp();
        Journal().clear();
        SetDelayedCallTimeSource(&m_Time);
        m_Manager = NewObject<DelayedCallManager>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*m_Manager);
        SetManagerByIndex(kDelayedCallManagerSlot, m_Manager);
        m_Target = NewRegistered();
    }
    // The base tear-down goes first because the clean-ups it triggers still write to the journal
    // and to the probes. Clearing the journal before it would leave their entries behind for
    // whatever reads it next.
    void TearDown() override
    {
        SceneTest::TearDown();
        SetDelayedCallTimeSource(nullptr);
        Journal().clear();
    }

    // A null target means m_Target, so this helper cannot queue a call without an object. The
    // probe's address is the user data, so the probe has to live until its clean-up has run.
    void Schedule(Probe& probe, float delay, int mode = kRunDynamicFrameRate, float rate = 0.0f,
                  Object* target = nullptr)
    {
        m_Manager->CallDelayed(&RunProbe, target ? target : m_Target, delay, &probe, rate, &CleanupProbe, mode);
    }

    /// A probe that outlives the test body, for the clean-ups that run
    /// when the tear-down destroys the manager.
    Probe& P(const char* name)
    {
        // Each probe is allocated separately, so references handed out earlier stay valid when the
        // vector grows.
        m_Probes.push_back(std::make_unique<Probe>());
        m_Probes.back()->name = name;
        return *m_Probes.back();
    }

    FakeTime m_Time;
    std::vector<std::unique_ptr<Probe>> m_Probes;
    DelayedCallManager* m_Manager = nullptr;
    EditorExtension* m_Target = nullptr;
};

using Names = std::vector<std::string>;

// --- Modes and passes ---

TEST_F(DelayedCallTest, ACallRunsOnlyInPassesWhoseMaskSharesABitWithItsMode)
{
    // The masks have the values 1, 2, 4 and 32. Mode 3 therefore runs in the passes with mask 1
    // and 2 and stays queued in those with 4 and 32.
    const int kMasks[] = {kRunFixedFrameRate, kRunDynamicFrameRate, kRunStartupFrame, kEndOfFrame};
    const int kModes[] = {1, 2, 4, 32, 3, 7};
    for (int mode : kModes)
        for (int mask : kMasks)
        {
            SCOPED_TRACE("mode " + std::to_string(mode) + " mask " + std::to_string(mask));
            Probe& probe = P("p");
            Schedule(probe, 0.0f, mode);
            m_Manager->Update(mask);
            EXPECT_EQ(probe.runs, (mode & mask) ? 1 : 0);
            EXPECT_EQ(m_Manager->GetQueuedCallCount(), (mode & mask) ? 0u : 1u);
            // Removes the call if the pass left it queued. Otherwise it would raise the count that
            // the next combination expects to be 0 or 1.
            m_Manager->CancelCallDelayed(m_Target->GetInstanceId(), &RunProbe);
        }
}

// The update call is due at 0.1, ahead of the fixed call at 0.2, so the fixed pass has to step
// over a due call that it may not run. Stopping there would hold back the fixed call, and removing
// it would lose the update call.
TEST_F(DelayedCallTest, ADueCallOfAnotherPhaseStaysQueuedWithoutBlockingLaterCalls)
{
    Probe& update = P("update");
    Probe& fixed = P("fixed");
    Schedule(update, 0.1f, kRunDynamicFrameRate);
    Schedule(fixed, 0.2f, kRunFixedFrameRate);
    m_Time.now = 0.5;
    m_Manager->Update(kRunFixedFrameRate);
    EXPECT_EQ(Journal(), Names({"fixed", "cleanup fixed"}));
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(Journal(), Names({"fixed", "cleanup fixed", "update", "cleanup update"}));
}

TEST_F(DelayedCallTest, CallsRunInDueOrderAndEqualDueTimesInSchedulingOrder)
{
    Probe& late = P("late");
    Probe& first = P("first");
    Probe& second = P("second");
    Probe& third = P("third");
    Probe& notYet = P("not yet");
    // The due times are queued as 0.3, 0.1, 2.0, 0.1 and 0.1, so neither queuing order nor
    // declaration order gives the expected result. Each clean-up has to follow its own run
    // directly, before the next call starts.
    Schedule(late, 0.3f);
    Schedule(first, 0.1f);
    Schedule(notYet, 2.0f);
    Schedule(second, 0.1f);
    Schedule(third, 0.1f);
    m_Time.now = 1.0;
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(Journal(), Names({"first", "cleanup first", "second", "cleanup second", "third", "cleanup third", "late",
                                "cleanup late"}));
    EXPECT_EQ(notYet.runs, 0);
    EXPECT_EQ(m_Manager->GetQueuedCallCount(), 1u);
}

TEST_F(DelayedCallTest, ACallIsDueAtItsTimeAndNotBefore)
{
    Probe& probe = P("p");
    m_Time.now = 10.0;
    // Due at 10.25, which is an exact binary value, so the second pass tests equality: a call is
    // due when the clock equals its time, not only once it has passed.
    Schedule(probe, 0.25f);
    m_Time.now = 10.2499;
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(probe.runs, 0);
    m_Time.now = 10.25;
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(probe.runs, 1);
}

TEST_F(DelayedCallTest, ModeEightWaitsForTheNextFrameEvenWhenDueAtOnce)
{
    Probe& probe = P("p");
    m_Time.frame = 5;
    // Queued in frame 5, so frame 6 is the first that may run it. Two passes within frame 5 show
    // that it is the frame count that releases the call, not the number of passes.
    Schedule(probe, 0.0f, kRunDynamicFrameRate | kWaitForNextFrame);  // mode 10
    m_Manager->Update(kRunDynamicFrameRate);
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(probe.runs, 0);
    m_Time.frame = 6;
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(probe.runs, 1);
}

TEST_F(DelayedCallTest, ACallScheduledDuringAPassWaitsForTheNextPass)
{
    // The lambda has to convert to a plain function pointer and so cannot capture; a static local
    // is still reachable from it. The assignment below resets the counters when the test runs more
    // than once in a process.
    static Probe inner{"inner"};
    inner = Probe{"inner"};
    Probe& outer = P("outer");
    outer.target = m_Target;
    outer.onRun = [](Probe& self) {
        GetDelayedCallManager()->CallDelayed(&RunProbe, self.target, 0.0f, &inner, 0.0f, &CleanupProbe, 2);
    };
    Schedule(outer, 0.0f);
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(Journal(), Names({"outer", "cleanup outer"}));
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(Journal(), Names({"outer", "cleanup outer", "inner", "cleanup inner"}));
}

// --- Delays and rates the queue cannot order ---

// A NaN due time compares false with every other, so a queue that stored one
// would no longer be sorted: calls due long before could sit behind a long
// wait. Every non-finite delay is taken as 0 (due at the next pass).
TEST_F(DelayedCallTest, ANonFiniteDelayCountsAsZeroAndKeepsTheQueueInOrder)
{
    const struct
    {
        const char* name;
        float delay;
    } kCases[] = {
        {"NaN", std::numeric_limits<float>::quiet_NaN()},
        {"-NaN", -std::numeric_limits<float>::quiet_NaN()},
        {"+inf", std::numeric_limits<float>::infinity()},
        {"-inf", -std::numeric_limits<float>::infinity()},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        Journal().clear();
        m_Time.now = 100.0;
        Probe& longFirst = P("long 1");
        Probe& bad = P("bad");
        Probe& longSecond = P("long 2");
        // With the clock at 100 the due times are 150 and 160 for the long waits, 102 for later
        // and 101 for soon, with the bad call due at once. The passes at 100, 101, 102, 155 and
        // 160 each release exactly one call, which fails if any call is filed out of order.
        Schedule(longFirst, 50.0f);
        Schedule(bad, c.delay);
        Schedule(longSecond, 60.0f);
        // Calls queued after the bad one, as a later Start or step would be.
        Probe& soon = P("soon");
        Probe& later = P("later");
        Schedule(later, 2.0f);
        Schedule(soon, 1.0f);
        m_Manager->Update(kRunDynamicFrameRate);
        EXPECT_EQ(Journal(), Names({"bad", "cleanup bad"}));
        m_Time.now = 101.0;
        m_Manager->Update(kRunDynamicFrameRate);
        m_Time.now = 102.0;
        m_Manager->Update(kRunDynamicFrameRate);
        EXPECT_EQ(Journal(), Names({"bad", "cleanup bad", "soon", "cleanup soon", "later", "cleanup later"}));
        m_Time.now = 155.0;
        m_Manager->Update(kRunDynamicFrameRate);
        EXPECT_EQ(longFirst.runs, 1);
        EXPECT_EQ(longSecond.runs, 0);
        m_Time.now = 160.0;
        m_Manager->Update(kRunDynamicFrameRate);
        EXPECT_EQ(longSecond.runs, 1);
        // The queue has to be empty here, because the next case sets the clock back to 100 and
        // starts again.
        EXPECT_EQ(m_Manager->GetQueuedCallCount(), 0u);
    }
}

// A NaN rate would make the first run's next due time NaN; the call runs
// once, as with a rate of 0.
TEST_F(DelayedCallTest, ANaNRepeatRateIsASingleCall)
{
    Probe& probe = P("nan rate");
    Probe& longWait = P("long");
    Probe& soon = P("soon");
    Schedule(longWait, 30.0f);
    Schedule(probe, 0.0f, kRunDynamicFrameRate, std::numeric_limits<float>::quiet_NaN());
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(Journal(), Names({"nan rate", "cleanup nan rate"}));
    // Queued after the NaN call has run. If that call had gone back into the queue with an
    // unordered due time, this one could be filed behind the wait of 30 seconds and miss its pass
    // at 1.0.
    Schedule(soon, 1.0f);
    m_Time.now = 1.0;
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(probe.runs, 1);
    EXPECT_EQ(soon.runs, 1);
    EXPECT_EQ(longWait.runs, 0);
    EXPECT_EQ(m_Manager->GetQueuedCallCount(), 1u);
}

// Without a time source the clock stands at 0: calls due at once still run,
// delayed ones never come due. That is reported once, and again only after
// the source changed and calls are queued on the stopped clock once more.
TEST_F(DelayedCallTest, QueuingWithNoTimeSourceIsReportedOnce)
{
    const std::string kText =
        "DelayedCallManager: calls are being queued but no time source is installed; the clock stands at 0, so "
        "calls with a delay will not come due";
    SetDelayedCallTimeSource(nullptr);
    LogCapture log;
    Probe& now = P("now");
    Probe& later = P("later");
    Schedule(now, 0.0f);
    Schedule(later, 0.5f);
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(Journal(), Names({"now", "cleanup now"}));
    EXPECT_EQ(later.runs, 0);
    std::vector<LogCapture::Entry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, kText);
    EXPECT_EQ(entries[0].type, LogType_Error);

    Schedule(P("again"), 0.5f);
    // A delayed destroy queues a call as well, so it falls under the same single report and adds
    // no second one.
    DestroyObjectDelayed(MakeGameObject("Doomed"), 1.0f);
    EXPECT_EQ(log.Entries().size(), 1u) << "reported once";

    SetDelayedCallTimeSource(&m_Time);
    Schedule(P("timed"), 0.5f);
    EXPECT_EQ(log.Entries().size(), 1u) << "a source is installed";

    // Removing the source logs nothing by itself. It only makes the next queued call report again,
    // which brings the total to two.
    SetDelayedCallTimeSource(nullptr);
    EXPECT_EQ(log.Entries().size(), 1u) << "reported when queuing, not when the source goes";
    Schedule(P("stopped again"), 0.5f);
    entries = log.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].message, kText);
}

// --- User data and clean-up ---

TEST_F(DelayedCallTest, TheCleanUpRunsOnceAfterASingleCallAndOnlyWithUserData)
{
    Probe& probe = P("p");
    Schedule(probe, 0.0f);
    // The same probe is queued a second time without a clean-up function. Its second run therefore
    // adds only "p" to the journal.
    m_Manager->CallDelayed(&RunProbe, m_Target, 0.0f, &probe, 0.0f, nullptr, kRunDynamicFrameRate);
    m_Manager->Update(kRunDynamicFrameRate);
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(Journal(), Names({"p", "cleanup p", "p"}));
    EXPECT_EQ(m_Manager->GetQueuedCallCount(), 0u);
}

TEST_F(DelayedCallTest, ACallWhoseObjectWasDestroyedNeverRunsAndCleansUpOnce)
{
    Probe& probe = P("p");
    EditorExtension* doomed = NewRegistered();
    // This call repeats, so it also checks that a missing object ends the whole series: one
    // clean-up, no run and nothing put back in the queue.
    Schedule(probe, 0.5f, kRunDynamicFrameRate, 0.1f, doomed);
    DestroySingleObject(doomed);
    m_Time.now = 1.0;
    m_Manager->Update(kRunDynamicFrameRate);
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(probe.runs, 0);
    EXPECT_EQ(probe.cleanups, 1);
    EXPECT_EQ(m_Manager->GetQueuedCallCount(), 0u);
}

TEST_F(DelayedCallTest, TheManagerCleansUpWhatIsStillQueuedWhenItGoes)
{
    Probe& a = P("a");
    Probe& b = P("b");
    Schedule(a, 2.0f);
    Schedule(b, 1.0f, kRunDynamicFrameRate, 1.0f);
    // The clean-ups come in due order, b at 1.0 before a at 2.0, although a was queued first.
    // m_Manager dangles from here on, so the rest of the test asks through GetDelayedCallManager
    // instead.
    DestroySingleObject(m_Manager);
    EXPECT_EQ(Journal(), Names({"cleanup b", "cleanup a"}));
    EXPECT_EQ(GetDelayedCallManager(), nullptr);
}

// --- Cancelling ---

TEST_F(DelayedCallTest, CancelMatchesObjectCallbackAndPredicate)
{
    Probe& keep = P("keep");
    Probe& drop = P("drop");
    Probe& other = P("other");
    Probe& elsewhere = P("elsewhere");
    EditorExtension* second = NewRegistered();
    // Each call differs from the cancelled one in a single respect: keep fails the predicate,
    // other has another callback and elsewhere is bound to another object. Only drop matches on
    // all three.
    Schedule(keep, 0.0f);
    Schedule(drop, 0.0f);
    m_Manager->CallDelayed(&OtherCallback, m_Target, 0.0f, &other, 0.0f, &CleanupProbe, 2);
    Schedule(elsewhere, 0.0f, 2, 0.0f, second);
    static Probe* s_Dropped;
    s_Dropped = &drop;
    m_Manager->CancelCallDelayed(m_Target->GetInstanceId(), &RunProbe,
                                 [](void* userData, void* argument) { return userData == argument; }, s_Dropped);
    EXPECT_EQ(Journal(), Names({"cleanup drop"}));
    m_Manager->CancelCallDelayed(m_Target->GetInstanceId(), &OtherCallback);
    m_Manager->CancelCallDelayed(m_Target->GetInstanceId(), &OtherCallback);  // nothing left: nothing happens
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(Journal(), Names({"cleanup drop", "cleanup other", "keep", "cleanup keep", "elsewhere",
                                "cleanup elsewhere"}));
}

TEST_F(DelayedCallTest, CancelAllTakesEitherCallback)
{
    Probe& a = P("a");
    Probe& b = P("b");
    Schedule(a, 0.0f);
    m_Manager->CallDelayed(&OtherCallback, m_Target, 0.0f, &b, 0.0f, &CleanupProbe, 2);
    // The callbacks are passed in the opposite order to the calls, so the journal shows that the
    // clean-ups follow the queue and not the order of the arguments.
    m_Manager->CancelAllCallDelayed(m_Target->GetInstanceId(), &OtherCallback, &RunProbe);
    EXPECT_EQ(Journal(), Names({"cleanup a", "cleanup b"}));
    EXPECT_EQ(m_Manager->GetQueuedCallCount(), 0u);
}

TEST_F(DelayedCallTest, CancellingTheNextCallFromACallbackKeepsItFromRunning)
{
    Probe& first = P("first");
    Probe& second = P("second");
    Probe& third = P("third");
    first.target = m_Target;
    // The cancelled call is the very next one the pass would reach, so the pass must not hold on
    // to a position that the cancel erases. The journal has "cleanup second" before "cleanup
    // first" because the cancel cleans up inside the first callback, and the first call's own
    // clean-up waits until that callback returns.
    first.onRun = [](Probe& self) {
        GetDelayedCallManager()->CancelCallDelayed(self.target->GetInstanceId(), &OtherCallback);
    };
    Schedule(first, 0.0f);
    m_Manager->CallDelayed(&OtherCallback, m_Target, 0.0f, &second, 0.0f, &CleanupProbe, 2);
    Schedule(third, 0.0f);
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(Journal(), Names({"first", "cleanup second", "cleanup first", "third", "cleanup third"}));
}

TEST_F(DelayedCallTest, ARepeatingCallCanCancelItselfFromItsCallback)
{
    Probe& probe = P("p");
    probe.target = m_Target;
    // The count is raised before onRun, so the cancel happens within the third run. Neither the
    // remaining catch-up runs of this pass nor the second pass may bring the call back, and its
    // clean-up must not run twice.
    probe.onRun = [](Probe& self) {
        if (self.runs == 3)
            GetDelayedCallManager()->CancelCallDelayed(self.target->GetInstanceId(), &RunProbe);
    };
    Schedule(probe, 0.1f, kRunDynamicFrameRate, 0.1f);
    m_Time.now = 5.0;  // owes fifty runs
    m_Manager->Update(kRunDynamicFrameRate);
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(probe.runs, 3);
    EXPECT_EQ(probe.cleanups, 1);
    EXPECT_EQ(m_Manager->GetQueuedCallCount(), 0u);
}

TEST_F(DelayedCallTest, DestroyingTheTargetFromItsOwnRepeatEndsIt)
{
    Probe& probe = P("p");
    probe.target = NewRegistered();
    // More runs are owed at 1.0 when the first one destroys the object the call is bound to. The
    // series has to end there with a single clean-up.
    probe.onRun = [](Probe& self) { DestroySingleObject(self.target); };
    Schedule(probe, 0.1f, kRunDynamicFrameRate, 0.1f, probe.target);
    m_Time.now = 1.0;
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(probe.runs, 1);
    EXPECT_EQ(probe.cleanups, 1);
    EXPECT_EQ(m_Manager->GetQueuedCallCount(), 0u);
}

// --- Repeating calls and catch-up ---

// Rates and times are binary fractions, so every due time is exact.
TEST_F(DelayedCallTest, ALoneRepeatCatchesUpWhileDue)
{
    Probe& probe = P("p");
    Schedule(probe, 0.125f, kRunDynamicFrameRate, 0.125f);
    m_Time.now = 1.0;
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(probe.runs, 8);  // due at 0.125, 0.25 ... 1.0
    m_Time.now = 1.2;
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(probe.runs, 9);  // 1.125; 1.25 is not due
    EXPECT_EQ(probe.cleanups, 0);
}

TEST_F(DelayedCallTest, TwoRepeatsAtOneDueTimeCatchUpInTurn)
{
    Probe& a = P("a");
    Probe& b = P("b");
    // Both start at 0.25. When a runs it is queued again at 0.5 behind whatever is already there,
    // and b follows it, so equal due times keep alternating for four rounds up to 1.0.
    Schedule(a, 0.25f, kRunDynamicFrameRate, 0.25f);
    Schedule(b, 0.25f, kRunDynamicFrameRate, 0.25f);
    m_Time.now = 1.0;
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(Journal(), Names({"a", "b", "a", "b", "a", "b", "a", "b"}));
}

TEST_F(DelayedCallTest, AHundredthSecondRepeatRunsAboutTenTimesAfterATenthSecondFrame)
{
    struct Case
    {
        const char* name;
        double start;
        int calls;
    };
    // 300,000 s is past the uptime at which a float clock can no longer
    // add 0.01 s.
    const Case kCases[] = {{"lone", 0.0, 1}, {"two", 0.0, 2}, {"lone, long uptime", 300000.0, 1},
                           {"two, long uptime", 300000.0, 2}};
    // Between 262144 and 524288 neighbouring floats are 0.03125 apart, so adding 0.01 to a float
    // clock at 300,000 rounds back to the same value and the repeat would stand still. A double
    // clock still advances.
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        Probe* probes[2] = {&P("a"), &P("b")};
        m_Time.now = c.start;
        for (int i = 0; i < c.calls; ++i)
            Schedule(*probes[i], 0.01f, kRunDynamicFrameRate, 0.01f);
        m_Time.now = c.start + 0.1;
        m_Manager->Update(kRunDynamicFrameRate);
        for (int i = 0; i < c.calls; ++i)
        {
            // 0.01 has no exact binary form and the due times are sums of rounded values, so the
            // last run may fall on either side of the frame's end. The bounds allow one run either
            // way from ten.
            EXPECT_GE(probes[i]->runs, 9);
            EXPECT_LE(probes[i]->runs, 11);
        }
        const int runsAfterFirstPass = probes[0]->runs;
        // The due time went on advancing: a later frame adds its share.
        m_Time.now = c.start + 0.2;
        m_Manager->Update(kRunDynamicFrameRate);
        EXPECT_GE(probes[0]->runs - runsAfterFirstPass, 9);
        EXPECT_LE(probes[0]->runs - runsAfterFirstPass, 11);
        m_Manager->CancelCallDelayed(m_Target->GetInstanceId(), &RunProbe);
    }
}

TEST_F(DelayedCallTest, CatchUpOfATinyRateStopsAtTheCapAndOwesTheRest)
{
    const double kStarts[] = {0.0, 300000.0};
    for (double start : kStarts)
    {
        SCOPED_TRACE(start);
        Probe& a = P("a");
        Probe& b = P("b");
        m_Time.now = start;
        Schedule(a, 1e-6f, kRunDynamicFrameRate, 1e-6f);
        Schedule(b, 1e-6f, kRunDynamicFrameRate, 1e-6f);
        m_Time.now = start + 0.1;  // a hundred thousand runs due
        m_Manager->Update(kRunDynamicFrameRate);
        // The cap counts for each call separately: both reach it in the same pass, so a busy
        // repeat does not use up the other's share.
        EXPECT_EQ(a.runs, DelayedCallManager::kMaxRunsPerPass);
        EXPECT_EQ(b.runs, DelayedCallManager::kMaxRunsPerPass);
        // The clock has not moved, so these runs come only from what the first pass left owing.
        // The expectation needs at least twice the cap to be due, which holds while the cap stays
        // below about 50,000.
        m_Manager->Update(kRunDynamicFrameRate);
        EXPECT_EQ(a.runs, 2 * DelayedCallManager::kMaxRunsPerPass);
        m_Manager->CancelCallDelayed(m_Target->GetInstanceId(), &RunProbe);
    }
}

TEST_F(DelayedCallTest, ARepeatWhoseDueTimeDoesNotAdvanceRunsOncePerPass)
{
    struct Case
    {
        const char* name;
        double now;
        float rate;
    };
    // At 1e17 s a double cannot add a microsecond either; a negative rate
    // never advances.
    const Case kCases[] = {{"too small for the clock", 1e17, 1e-6f}, {"negative", 0.0, -1.0f}};
    // At 1e17 neighbouring doubles are 16 apart, so adding 1e-6 gives the same due time again;
    // with a rate of -1 the due time moves backwards. Either way the call is still due after it
    // has run, and without a limit the pass would never end.
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        Probe& a = P("a");
        Probe& b = P("b");
        m_Time.now = c.now;
        Schedule(a, 0.0f, kRunDynamicFrameRate, c.rate);
        Schedule(b, 0.0f, kRunDynamicFrameRate, c.rate);
        m_Manager->Update(kRunDynamicFrameRate);
        EXPECT_EQ(Journal(), Names({"a", "b"}));
        m_Manager->Update(kRunDynamicFrameRate);
        EXPECT_EQ(Journal(), Names({"a", "b", "a", "b"}));
        m_Manager->CancelCallDelayed(m_Target->GetInstanceId(), &RunProbe);
        Journal().clear();
    }
}

TEST_F(DelayedCallTest, ANegativeRateWithModeEightRunsOncePerFrame)
{
    Probe& probe = P("p");
    // The negative rate keeps the call due at all times, so only the frame flag holds it back. It
    // is queued in frame 0 and may first run in frame 1; in each frame the first pass runs it and
    // the second has to skip it.
    Schedule(probe, 0.0f, kRunDynamicFrameRate | kWaitForNextFrame, -1.0f);
    for (int frame = 1; frame <= 3; ++frame)
    {
        m_Time.frame = frame;
        m_Time.now += 0.02;
        m_Manager->Update(kRunDynamicFrameRate);  // after the update behaviours
        m_Manager->Update(kRunDynamicFrameRate);  // after the late-update behaviours
        EXPECT_EQ(probe.runs, frame);
    }
}

// --- Delayed destroy ---

TEST_F(DelayedCallTest, DestroyObjectDelayedDestroysTheGameObjectWhenDue)
{
    Vorna::GameObject* gameObject = MakeGameObject("Doomed");
    // The ids are taken beforehand, because neither the game object nor its transform may be
    // touched once the destroy has run.
    const int32_t id = gameObject->GetInstanceId();
    const int32_t transformId = gameObject->GetTransform()->GetInstanceId();
    DestroyObjectDelayed(gameObject, 0.5f);
    m_Time.now = 0.4;
    m_Manager->Update(kRunFixedFrameRate);
    EXPECT_TRUE(Alive(id));
    m_Time.now = 0.5;
    m_Manager->Update(kEndOfFrame);  // mode 3 does not run at the end of the frame
    EXPECT_TRUE(Alive(id));
    m_Manager->Update(kRunFixedFrameRate);
    EXPECT_FALSE(Alive(id));
    EXPECT_FALSE(Alive(transformId));
    EXPECT_EQ(m_Manager->GetQueuedCallCount(), 0u);
}

TEST_F(DelayedCallTest, ADelayedDestroyOfAnObjectAlreadyGoneIsDropped)
{
    Vorna::GameObject* gameObject = MakeGameObject("Gone");
    Vorna::GameObject* bystander = MakeGameObject("Bystander");
    DestroyObjectDelayed(gameObject, 0.0f);
    // Both destroys are due in the same pass. The first removes the object, so the second finds
    // its target gone and has to be dropped without harming anything else.
    DestroyObjectDelayed(gameObject, 0.0f);
    m_Manager->Update(kRunDynamicFrameRate);
    EXPECT_EQ(m_Manager->GetQueuedCallCount(), 0u);
    EXPECT_TRUE(Alive(bystander->GetInstanceId()));
}

// --- Run order against a plain ordered multiset ---

/// The two queues a scenario plays on: the manager, and a reference that
/// keeps every call in one std::multiset ordered by due time (equal times in
/// insertion order) and walks it with a position, as the queue is defined.
class CallQueue
{
public:
    // The scenarios own their queue through a pointer to this base, so the destructor has to be
    // virtual for the leftover clean-ups of either queue to run.
    virtual ~CallQueue() = default;
    virtual void CallDelayed(DelayedCallFunction callback, Object* object, float delay, void* userData, float rate,
                             DelayedCallCleanupFunction cleanup, int mode) = 0;
    virtual void Cancel(int32_t objectId, DelayedCallFunction callback) = 0;
    virtual void Update(int mask) = 0;
    virtual size_t Count() const = 0;
};

// Owns a manager of its own that is registered but not placed in the manager slot. Scenario
// callbacks therefore have to go through the current play's queue, since GetDelayedCallManager
// would return the fixture's manager.
class ManagerQueue : public CallQueue
{
public:
    ManagerQueue() : m_Manager(NewObject<DelayedCallManager>(kMemBaseObject))
    {
        AllocateInstanceIdAndInsert(*m_Manager);
    }
    ~ManagerQueue() override { DestroySingleObject(m_Manager); }
    void CallDelayed(DelayedCallFunction callback, Object* object, float delay, void* userData, float rate,
                     DelayedCallCleanupFunction cleanup, int mode) override
    {
        m_Manager->CallDelayed(callback, object, delay, userData, rate, cleanup, mode);
    }
    void Cancel(int32_t objectId, DelayedCallFunction callback) override
    {
        m_Manager->CancelCallDelayed(objectId, callback);
    }
    void Update(int mask) override { m_Manager->Update(mask); }
    size_t Count() const override { return m_Manager->GetQueuedCallCount(); }

private:
    DelayedCallManager* m_Manager;
};

// Recomputes the expected order with the simplest structure that can express it. A change to the
// manager's ordering, catch-up or cancelling rules has to be made here too, or the comparison
// fails.
class PlainMultisetQueue : public CallQueue
{
public:
    explicit PlainMultisetQueue(FakeTime& time) : m_Time(time) {}
    ~PlainMultisetQueue() override
    {
        // The calls are moved out first, so the clean-ups run in due order over a local copy while
        // the member is already empty.
        Calls calls;
        calls.swap(m_Calls);
        for (const Call& call : calls)
            Cleanup(call);
    }
    void CallDelayed(DelayedCallFunction callback, Object* object, float delay, void* userData, float rate,
                     DelayedCallCleanupFunction cleanup, int mode) override
    {
        Call call{};
        // A zero delay is filed one second in the past. Queued at 0.25 it is due at -0.75, ahead
        // of calls that came due in the last second, while a delay of -10 is due at -9.75 and
        // sorts earlier still.
        call.due = m_Time.now + (delay == 0.0f ? -1.0 : double(delay));
        // With the flag, a call queued in frame 5 gets 6. Without it, -1 is below every frame
        // count the tests use, so the check never holds the call back.
        call.earliestFrame = (mode & kWaitForNextFrame) ? m_Time.frame + 1 : -1;
        call.mode = mode;
        call.rate = rate;
        // The id is stored rather than the pointer, so a target destroyed in the meantime is found
        // missing at run time instead of being dereferenced.
        call.objectId = object ? object->GetInstanceId() : 0;
        // Carries the number of the pass in progress, or of the last one when none is running. A
        // call queued from a callback is thus skipped by the current pass, while one queued
        // between passes is free to run in the next, whose number is higher.
        call.passStamp = m_Pass;
        call.runsPass = -1;
        call.userData = userData;
        call.callback = callback;
        call.cleanup = cleanup;
        m_Calls.insert(call);
    }
    void Cancel(int32_t objectId, DelayedCallFunction callback) override
    {
        // The clean-ups wait until the walk has finished, because a clean-up is outside code and
        // could change the queue while the iterators are in use.
        std::vector<Call> erased;
        for (auto it = m_Calls.begin(); it != m_Calls.end();)
        {
            auto following = std::next(it);
            if (it->objectId == objectId && it->callback == callback)
            {
                erased.push_back(*it);
                Erase(it);
            }
            it = following;
        }
        for (const Call& call : erased)
            Cleanup(call);
    }
    void Update(int mask) override
    {
        // An Update made from inside a callback returns at once, so a pass never nests and m_Next
        // belongs to one walk at a time.
        if (m_InPass)
            return;
        // The time and frame are read once, so every call of the pass is judged by the same moment
        // even if a callback moves the clock.
        const double now = m_Time.now;
        const int frame = m_Time.frame;
        ++m_Pass;
        m_InPass = true;
        // The set is sorted by due time, so the first call that is not due ends the walk. The
        // negated comparison lets a call due exactly now run. The step uses m_Next rather than the
        // iterator itself, which is usually erased by then.
        for (auto it = m_Calls.begin(); it != m_Calls.end() && !(now < it->due); it = m_Next)
        {
            m_Next = std::next(it);
            // Three reasons to pass over a due call: wrong phase, already finished with or queued
            // in this pass, or waiting for a later frame. It keeps its place in the queue.
            if ((it->mode & mask) == 0 || it->passStamp == m_Pass || frame < it->earliestFrame)
                continue;
            // The call is copied and erased before any outside code runs, so a callback that
            // cancels on this object cannot erase the entry being worked on.
            Call call = *it;
            Erase(it);
            Object* object = FindLoadedObject(call.objectId);
            if (!object)
            {
                Cleanup(call);
                continue;
            }
            if (call.rate == 0.0f)
            {
                // A single call is already out of the queue here, so cancelling it from its own
                // callback finds nothing and the clean-up below still runs exactly once.
                call.callback(object, call.userData);
                Cleanup(call);
                continue;
            }
            if (call.runsPass != m_Pass)
            {
                call.runsPass = m_Pass;
                call.runsInPass = 0;
            }
            ++call.runsInPass;
            const double previous = call.due;
            // Counted from the previous due time and not from now, which is what makes a late
            // repeat catch up. Due at 0.125 with a rate of 0.125 and the clock at 0.375, it runs
            // for 0.125, 0.25 and 0.375 in one pass.
            call.due = previous + double(call.rate);
            if (call.mode & kWaitForNextFrame)
                call.earliestFrame = frame + 1;
            // Two cases end a repeat's turn for this pass: a due time that did not move forward,
            // and a used-up cap. Stamping it with the current pass makes the walk skip it from
            // here on, while its due time stays as it is, so the rest is still owed in the next
            // pass.
            if (!(call.due > previous) || call.runsInPass >= DelayedCallManager::kMaxRunsPerPass)
                call.passStamp = m_Pass;
            // Queued again before the callback runs, so the callback can cancel its own repeat and
            // a destroyed target is noticed when the entry is next reached.
            const auto inserted = m_Calls.insert(call);
            // If the new entry landed directly before the next position, the walk would step past
            // it. With due times 0.125 and 0.5 and a rate of 0.125, the repeat returns at 0.25, in
            // front of the 0.5 entry, and has to be visited first. An entry placed further on is
            // reached anyway.
            if (std::next(inserted) == m_Next)
                m_Next = inserted;
            call.callback(object, call.userData);
        }
        // Between passes no position is held, and the end iterator equals no entry, so Erase
        // leaves it alone.
        m_Next = m_Calls.end();
        m_InPass = false;
    }
    size_t Count() const override { return m_Calls.size(); }

private:
    // passStamp names the pass that must not run this call (again). runsPass names the pass that
    // runsInPass counts for; it starts at -1, which is no pass number, so the count is reset at
    // the first run.
    struct Call
    {
        double due;
        int32_t earliestFrame, mode;
        float rate;
        int32_t objectId, passStamp, runsPass, runsInPass;
        void* userData;
        DelayedCallFunction callback;
        DelayedCallCleanupFunction cleanup;
    };
    // Only the due time is compared. A multiset inserts an equal key after those already present,
    // which gives calls with the same due time their queuing order.
    struct EarlierDue
    {
        bool operator()(const Call& a, const Call& b) const { return a.due < b.due; }
    };
    using Calls = std::multiset<Call, EarlierDue>;

    static void Cleanup(const Call& call)
    {
        if (call.cleanup && call.userData)
            call.cleanup(call.userData);
    }
    // All removals of single calls go through here, so that the walk's next position moves on when
    // the entry it points to is erased. Without that, a callback cancelling the next call would
    // leave m_Next invalid.
    void Erase(Calls::iterator it)
    {
        if (it == m_Next)
            ++m_Next;
        m_Calls.erase(it);
    }

    FakeTime& m_Time;
    Calls m_Calls;
    // Initialised from m_Calls, so it has to be declared after it.
    Calls::iterator m_Next = m_Calls.end();
    int32_t m_Pass = 0;
    bool m_InPass = false;
};

/// What a scenario's call does when it runs, to the object actOn.
enum class OnRun
{
    Nothing,
    QueueFollower,  // queues "<name>+" with followerDelay and followerMode on actOn
    CancelObject,   // cancels every call on actOn
    DestroyObject,  // destroys actOn (once)
};

// The address of one of these is the user data of its queued call, so it must not move or go away
// while the call is queued.
struct ScenarioCall
{
    std::string name;
    float delay;
    int mode;
    float rate;
    int object;  // the object the call is bound to, by index
    OnRun onRun = OnRun::Nothing;
    int actOn = 0;
    float followerDelay = 0.0f;
    int followerMode = kRunDynamicFrameRate;
};

struct Scenario
{
    const char* name;
    std::vector<ScenarioCall> calls;  // queued before the first frame, with a few queued in between
    int frames = 6;
};

/// One scenario's play on one queue.
struct Play
{
    CallQueue* queue = nullptr;
    // Calls refer to objects by index into this list, so a destroyed target reads as null for all
    // later calls of the play.
    std::vector<Object*> objects;  // null once destroyed
    // A deque, because adding at its end does not move the elements already there, and their
    // addresses are held by queued calls.
    std::deque<ScenarioCall> followers;
    std::deque<std::string> names;
};
// The callbacks get no pointer to the play, so they find it here. It has to be set before the
// first call is queued and stay set until the queue is gone.
Play* s_Play = nullptr;

void RunScenarioCall(Object*, void* userData);
void CleanupScenarioCall(void* userData);

// If the object at that index was destroyed earlier, null is passed on, and both queues have to
// treat such a call alike. The const_cast is there only for the void pointer; the callbacks read
// the call and do not change it.
void QueueScenarioCall(const ScenarioCall& call, float delay, int mode, float rate, int object)
{
    s_Play->queue->CallDelayed(&RunScenarioCall, s_Play->objects[size_t(object)], delay,
                               const_cast<ScenarioCall*>(&call), rate, &CleanupScenarioCall, mode);
}

void CleanupScenarioCall(void* userData)
{
    Journal().push_back("cleanup " + static_cast<ScenarioCall*>(userData)->name);
}

void RunScenarioCall(Object*, void* userData)
{
    const ScenarioCall& call = *static_cast<ScenarioCall*>(userData);
    Journal().push_back(call.name);
    // A reference to the slot and not a copy of the pointer, so that the destroy below can null it
    // for every later call.
    Object*& target = s_Play->objects[size_t(call.actOn)];
    switch (call.onRun)
    {
    case OnRun::Nothing:
        break;
    case OnRun::QueueFollower:
    {
        // The follower keeps the default action of doing nothing and is queued with a rate of 0,
        // so a chain ends after one link.
        ScenarioCall& follower = s_Play->followers.emplace_back();
        follower.name = call.name + "+";
        follower.object = call.actOn;
        QueueScenarioCall(follower, call.followerDelay, call.followerMode, 0.0f, call.actOn);
        break;
    }
    case OnRun::CancelObject:
        if (target)
            s_Play->queue->Cancel(target->GetInstanceId(), &RunScenarioCall);
        break;
    case OnRun::DestroyObject:
        if (target)
        {
            DestroySingleObject(target);
            target = nullptr;
        }
        break;
    }
}

/// Calls of every kind on four objects, with delays, modes and rates drawn
/// from small sets so that due times tie often; binary fractions keep every
/// sum exact.
Scenario RandomScenario(uint32_t seed, int count)
{
    // The standard fixes the generator's output for a seed, and values are picked by remainder
    // instead of through distribution classes, whose results differ between libraries. A seed thus
    // gives the same sequence of numbers everywhere.
    std::mt19937 random(seed);
    const float kDelays[] = {0.0f, -10.0f, 0.125f, 0.25f, 0.25f, 0.5f, 0.375f, 1.0f};
    const int kModes[] = {kRunDynamicFrameRate, kRunDynamicFrameRate | kWaitForNextFrame, kRunFixedFrameRate,
                          kDelayedDestroyMode, kRunFixedFrameRate | kRunDynamicFrameRate | kRunStartupFrame,
                          kEndOfFrame};
    // Repeated values act as weights: four of the seven rates are 0, so a little over half of the
    // calls run once.
    const float kRates[] = {0.0f, 0.0f, 0.0f, 0.0f, 0.125f, 0.25f, -1.0f};
    auto pick = [&](const auto& values) { return values[random() % std::size(values)]; };
    Scenario scenario{"random", {}, 8};
    for (int i = 0; i < count; ++i)
    {
        // Braced initialisers are evaluated from left to right, so the draws happen in a fixed
        // order. Adding or moving a draw changes everything generated after it.
        ScenarioCall call{"r" + std::to_string(i), pick(kDelays), pick(kModes), pick(kRates), int(random() % 4)};
        // Out of ten equally likely values, six do nothing, two queue a follower, one cancels and
        // one destroys.
        const uint32_t action = random() % 10;
        call.onRun = action < 6 ? OnRun::Nothing
                     : action < 8 ? OnRun::QueueFollower
                     : action < 9 ? OnRun::CancelObject
                                  : OnRun::DestroyObject;
        call.actOn = int(random() % 4);
        // Destroying and cancelling take a whole object's calls: keep them
        // rare and off object 0, so that most calls live to the end.
        if (call.onRun == OnRun::CancelObject || call.onRun == OnRun::DestroyObject)
            call.actOn = 1 + int(random() % 3);
        call.followerDelay = pick(kDelays);
        call.followerMode = pick(kModes);
        scenario.calls.push_back(call);
    }
    return scenario;
}

class DelayedCallOrderTest : public DelayedCallTest
{
protected:
    /// The journal of the scenario on the queue: a frame is the player
    /// loop's passes (4, 1, 2, 2, 32) at one time and frame count, then the
    /// clock moves on by an eighth of a second. A third of the calls are
    /// queued before the first frame, the rest between frames; the queue's
    /// destruction ends the journal with the clean-ups of what was left.
    Names PlayOn(const Scenario& scenario, bool onManager)
    {
        Journal().clear();
        // Assigned in place, so the time source pointer and the reference queue's reference stay
        // valid while both plays start from clock 0 and frame 0.
        m_Time = FakeTime{};
        Play play;
        // Each play gets fresh objects, since the previous one may have destroyed some of its own.
        for (int i = 0; i < 4; ++i)
            play.objects.push_back(NewRegistered());
        s_Play = &play;
        std::unique_ptr<CallQueue> queue;
        if (onManager)
            queue = std::make_unique<ManagerQueue>();
        else
            queue = std::make_unique<PlainMultisetQueue>(m_Time);
        play.queue = queue.get();
        const size_t count = scenario.calls.size();
        size_t queued = 0;
        auto queueUpTo = [&](size_t end) {
            for (; queued < end && queued < count; ++queued)
            {
                const ScenarioCall& call = scenario.calls[queued];
                QueueScenarioCall(call, call.delay, call.mode, call.rate, call.object);
            }
        };
        // A third, rounded up: 4 of 12 calls, or 100 of 300. They are queued in frame 0, so those
        // that wait for the next frame may run in frame 1.
        queueUpTo((count + 2) / 3);
        for (int frame = 1; frame <= scenario.frames; ++frame)
        {
            m_Time.frame = frame;
            m_Time.now += 0.125;
            for (int mask : {kRunStartupFrame, kRunFixedFrameRate, kRunDynamicFrameRate, kRunDynamicFrameRate,
                             kEndOfFrame})
            {
                queue->Update(mask);
                // The queue length after each pass is journalled too, so a call that is lost or
                // kept too long shows up in the pass where it happens and not only in the final
                // clean-ups.
                Journal().push_back("| " + std::to_string(queue->Count()));
            }
            // Spreads the rest evenly. With 300 calls and 8 frames the totals are 125, 150 and so
            // on up to 300 after frame 8. Calls queued after the last frame are never updated and
            // appear only as clean-ups.
            queueUpTo((count + 2) / 3 + (count - (count + 2) / 3) * size_t(frame) / size_t(scenario.frames));
        }
        // The queue goes before the play's followers and before the journal is copied: its
        // clean-ups read the followers' names, and their entries belong to the result.
        queue.reset();
        s_Play = nullptr;
        for (Object* object : play.objects)
            if (object)
                DestroySingleObject(object);
        Names journal = Journal();
        Journal().clear();
        return journal;
    }
};

TEST_F(DelayedCallOrderTest, RunsInTheOrderOfOnePlainMultiset)
{
    using C = ScenarioCall;
    const int k2 = kRunDynamicFrameRate;
    const int k10 = kRunDynamicFrameRate | kWaitForNextFrame;
    // In the first scenario a to d are queued at clock 0 and fall due at 0.25, -1, 0.25 and -10.
    // Frame 1 runs d already in the startup pass, as 7 and 4 share a bit, and b in the first
    // dynamic pass. The other lists aim at calls queued in mid-pass, at repeats interleaved with
    // single calls, and at removals during a walk.
    std::vector<Scenario> scenarios = {
        {"ties of every delay in queuing order",
         {C{"a", 0.25f, k2, 0.0f, 0}, C{"b", 0.0f, k2, 0.0f, 1}, C{"c", 0.25f, k10, 0.0f, 2},
          C{"d", -10.0f, 7, 0.0f, 0}, C{"e", 0.0f, k10, 0.0f, 3}, C{"f", 0.25f, 3, 0.0f, 1},
          C{"g", 0.5f, k2, 0.0f, 0}, C{"h", 0.0f, kRunFixedFrameRate, 0.0f, 2}, C{"i", 0.25f, kEndOfFrame, 0.0f, 3},
          C{"j", 0.125f, k2, 0.0f, 0}, C{"k", 0.0f, k10, 0.0f, 1}, C{"l", 0.5f, k10, 0.0f, 2}}},
        {"calls queued during a pass before, at and after its position",
         {C{"a", 0.0f, k2, 0.0f, 0, OnRun::QueueFollower, 1, 0.0f, k2},
          C{"b", 0.125f, k2, 0.0f, 0, OnRun::QueueFollower, 2, 0.125f, k2},
          C{"c", 0.125f, k2, 0.0f, 1, OnRun::QueueFollower, 3, 0.25f, k10},
          C{"d", 0.25f, k2, 0.0f, 2, OnRun::QueueFollower, 0, -10.0f, 7},
          C{"e", 0.25f, kEndOfFrame, 0.0f, 3, OnRun::QueueFollower, 1, 0.0f, kEndOfFrame},
          C{"f", 0.0f, k10, 0.0f, 0, OnRun::QueueFollower, 2, 0.0f, k10}}},
        {"repeats catching up through ties with single calls",
         {C{"r8", 0.125f, k2, 0.125f, 0}, C{"s", 0.25f, k2, 0.0f, 1}, C{"r4", 0.25f, k2, 0.25f, 2},
          C{"r32", 0.03125f, k2, 0.03125f, 3}, C{"r16", 0.0625f, k2, 0.0625f, 1}, C{"w", 0.1875f, k2, 0.0f, 2},
          C{"t", 0.375f, k2, 0.0f, 3}, C{"neg", 0.0f, k10, -1.0f, 0}, C{"u", 0.5f, k2, 0.0f, 0},
          C{"rf", 0.125f, kRunFixedFrameRate, 0.125f, 1}, C{"v", 0.125f, k2, 0.0f, 2}}},
        {"cancels and destroys in the middle of a pass",
         {C{"a", 0.0f, k2, 0.0f, 0}, C{"kill", 0.0f, k2, 0.0f, 0, OnRun::DestroyObject, 2},
          C{"b", 0.0f, k2, 0.0f, 2}, C{"c", 0.0f, k2, 0.125f, 2}, C{"cancel", 0.125f, k2, 0.0f, 0,
          OnRun::CancelObject, 3}, C{"d", 0.125f, k2, 0.0f, 3}, C{"e", 0.25f, k2, 0.125f, 3},
          C{"f", 0.125f, k2, 0.0f, 1}, C{"g", 0.25f, k10, 0.0f, 1}}},
    };
    for (uint32_t seed : {1u, 2u, 3u, 4u})
        scenarios.push_back(RandomScenario(seed, 300));
    for (const Scenario& scenario : scenarios)
    {
        SCOPED_TRACE(scenario.name);
        const Names expected = PlayOn(scenario, false);
        const Names actual = PlayOn(scenario, true);
        // Keeps two empty or cut-short journals from passing as equal.
        ASSERT_GT(expected.size(), scenario.calls.size()) << "the scenario runs its calls";
        // The entries are compared before the sizes, so a failure names the first point where the
        // orders part. The shorter length bounds the loop.
        for (size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
            ASSERT_EQ(actual[i], expected[i]) << "at journal entry " << i;
        EXPECT_EQ(actual.size(), expected.size());
    }
}

// --- The class ---

class DelayedCallManagerClass : public ObjectModelTest
{
};

// Builds the object registry anew with the core classes and this one, then creates the manager by
// class id. Objects have to go before the tables that hold them, and the slots' class ids are set
// up only once the classes are registered and initialised.
TEST_F(DelayedCallManagerClass, IsMadeByClassIdAndFoundThroughItsSlot)
{
    static const std::vector<ClassBinding> kBindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.push_back(GetDelayedCallManagerClassBinding());
        return all;
    }();
    DestroyAllRegisteredObjects();
    DestroyObjectRegistryTables();
    CreateObjectRegistryTables(64);
    RegisterAllClasses(kBindings);
    InitializeAllClasses();
    CallClassInitializers();
    InitializeManagerTableClassIds();

    Object* object = CreateObjectFromCode(98, 0, kMemBaseObject, kCreateObjectDefault);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetClassIdVirtual(), 98);
    EXPECT_TRUE(IsDerivedFrom(98, GlobalGameManager::kClassId));
    EXPECT_STREQ(object->GetName(), "DelayedCallManager");
    EXPECT_EQ(GetManagerSlotClassId(kDelayedCallManagerSlot), 98);
    SetManagerByIndex(kDelayedCallManagerSlot, static_cast<GameManager*>(object));
    EXPECT_EQ(GetDelayedCallManager(), object);
    // Destroying the manager is expected to empty its slot, so no stale pointer is handed out, and
    // to bring the node pool's block size back to 0.
    DestroySingleObject(object);
    EXPECT_EQ(GetDelayedCallManager(), nullptr);
    EXPECT_EQ(GetDelayedCallNodePoolBlockSize(), 0u);
}
}  // namespace

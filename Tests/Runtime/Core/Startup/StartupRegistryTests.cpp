/*
 * Exercises the start-up and shutdown pair table, the module registration list and the grouped
 * callback slots. Callbacks append short marks to one shared trace string, so a single comparison
 * checks both which of them ran and in what order. The registry tests work on process-wide tables,
 * which is why their fixture resets those tables before and after each test and clears the trace.
 * The GlobalCallbacks tests use a local object instead and have to clear the trace themselves.
 */
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Core/Startup/GlobalCallbacks.h"
#include "Runtime/Core/Startup/StartupRegistry.h"

namespace
{
// Lives at namespace scope because the callbacks are lambdas without captures, which have no other
// way to report that they ran.
std::string s_Trace;

class StartupRegistry : public testing::Test
{
protected:
    void SetUp() override
    {
        ResetStartupRegistriesForTesting();
        s_Trace.clear();
    }
    void TearDown() override { ResetStartupRegistriesForTesting(); }
};
}  // namespace

TEST_F(StartupRegistry, ShutdownRunsInReverseOfTheSortedStartupOrder)
{
    EXPECT_EQ(RegisterStartupShutdownPair(17, [] { s_Trace += "A"; }, [] { s_Trace += "a"; }, 2), 17);
    // The last argument is the sort key. Sorted, the pairs are B/b (0), D (0), c (1), A/a (2):
    // start-up skips the null half of c and gives BDA, and the reverse walk skips the null half of
    // D and gives acb.
    RegisterStartupShutdownPair(0, [] { s_Trace += "B"; }, [] { s_Trace += "b"; }, 0);
    RegisterStartupShutdownPair(0, nullptr, [] { s_Trace += "c"; }, 1);
    RegisterStartupShutdownPair(0, [] { s_Trace += "D"; }, nullptr, 0);
    RunStartupCallbacks();
    EXPECT_EQ(s_Trace, "BDA") << "ascending order, equal orders keep registration order";
    s_Trace.clear();
    RunShutdownCallbacks();
    EXPECT_EQ(s_Trace, "acb");
}

TEST_F(StartupRegistry, PairRegisteredDuringStartupRunsInTheSamePass)
{
    RegisterStartupShutdownPair(
        0,
        [] {
            // The new pair is added while the pass is still running, so the pass has to pick up
            // entries that appear after it began.
            s_Trace += "1";
            RegisterStartupShutdownPair(0, [] { s_Trace += "2"; }, nullptr, 0);
        },
        nullptr, 0);
    RunStartupCallbacks();
    EXPECT_EQ(s_Trace, "12");
}

TEST_F(StartupRegistry, TableIgnoresPairsPastItsCapacity)
{
    // Five calls more than the table holds: the surplus is dropped, and neither the count nor the
    // number of callbacks run goes past the capacity.
    for (int i = 0; i < kMaxStartupShutdownPairs + 5; ++i)
        RegisterStartupShutdownPair(0, [] { s_Trace += "x"; }, nullptr, 0);
    EXPECT_EQ(GetStartupShutdownPairCount(), kMaxStartupShutdownPairs);
    RunStartupCallbacks();
    EXPECT_EQ(s_Trace.size(), size_t(kMaxStartupShutdownPairs));
}

TEST_F(StartupRegistry, ModuleFirstFunctionIsNeverRunAndBuiltinsRegisterWhenEmpty)
{
    // The table is empty here, so the built-in hook runs first and the two entries it adds run
    // within the same call. A call to the first function of a pair would leave FIRST; in the
    // trace.
    SetBuiltinModuleRegistration([] {
        s_Trace += "builtin;";
        RegisterModuleHooks({[] { s_Trace += "FIRST;"; }, [] { s_Trace += "physics;"; }});
        RegisterModuleHooks({nullptr, [] { s_Trace += "audio;"; }});
    });
    RunModuleRegistrations();
    EXPECT_EQ(s_Trace, "builtin;physics;audio;");

    // With entries present the built-in registration is not run again.
    s_Trace.clear();
    RunModuleRegistrations();
    EXPECT_EQ(s_Trace, "physics;audio;");
    EXPECT_EQ(GetModuleRegistrationCount(), 2);
}

TEST(GlobalCallbacks, SixSlotsPerGroupInSlotOrder)
{
    GlobalCallbacks callbacks;
    s_Trace.clear();
    GlobalCallback functions[] = {
        [] { s_Trace += "1"; }, [] { s_Trace += "2"; }, [] { s_Trace += "3"; },
        [] { s_Trace += "4"; }, [] { s_Trace += "5"; }, [] { s_Trace += "6"; },
        [] { s_Trace += "7"; },
    };
    for (GlobalCallback function : functions)
        callbacks.Add(kAfterLevelLoaded, function);
    EXPECT_EQ(callbacks.Count(kAfterLevelLoaded), 6) << "a seventh function is ignored";
    callbacks.Invoke(kAfterLevelLoaded);
    EXPECT_EQ(s_Trace, "123456");

    // Removing frees the slot; the next add fills the first empty slot.
    callbacks.Remove(kAfterLevelLoaded, functions[1]);
    // Slots do not shift down after a removal, so 7 takes the place that 2 had and the trace is
    // 173456, not 134567.
    callbacks.Add(kAfterLevelLoaded, functions[6]);
    s_Trace.clear();
    callbacks.Invoke(kAfterLevelLoaded);
    EXPECT_EQ(s_Trace, "173456");

    // Groups are independent, and bad groups are ignored.
    s_Trace.clear();
    callbacks.Invoke(kAfterGraphicsInitialized);
    // -1 and the group count are the values just outside the valid range on either side.
    callbacks.Add(-1, functions[0]);
    callbacks.Add(kGlobalCallbackGroupCount, functions[0]);
    callbacks.Invoke(kGlobalCallbackGroupCount);
    EXPECT_EQ(s_Trace, "");
}

TEST(GlobalCallbacks, RemovingAFunctionAddedTwiceClearsBothSlots)
{
    GlobalCallbacks callbacks;
    s_Trace.clear();
    GlobalCallback twice = [] { s_Trace += "t"; };
    callbacks.Add(kAfterGlobalManagersLoaded, twice);
    callbacks.Add(kAfterGlobalManagersLoaded, [] { s_Trace += "o"; });
    callbacks.Add(kAfterGlobalManagersLoaded, twice);
    callbacks.Invoke(kAfterGlobalManagersLoaded);
    EXPECT_EQ(s_Trace, "tot");
    // One call clears each slot that holds the function, here the first and the third, and leaves
    // the one between them in place.
    callbacks.Remove(kAfterGlobalManagersLoaded, twice);
    s_Trace.clear();
    callbacks.Invoke(kAfterGlobalManagersLoaded);
    EXPECT_EQ(s_Trace, "o");
    callbacks.Clear();
    EXPECT_EQ(callbacks.Count(kAfterGlobalManagersLoaded), 0);
}

// The time manager alone: its clocks driven by a fake platform clock, the
// repairs of its settings, its serialized form through the writer library
// and the persistent manager, and its place as the time source of the
// delayed calls and the input axes.
#include "Runtime/Player/TimeManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/Core/Managers/ManagerClasses.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Platform/SystemInfo.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Player/QualityBuildTestSupport.h"
#include "Tests/Runtime/Player/SettingsFileTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/FakeClock.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// The default maximum timestep, as the test of the written defaults shows. At scale 1 it is also
// the most game time a single frame can add.
constexpr float kThird = 1.0f / 3.0f;

// Fixture with one time manager on a fake platform clock. The manager sits in its manager slot as
// well as in m_Time, because GetTimeManager and the time sources find it through the slot. No
// frame has run when a test body starts, so its first two Frame calls are the special ones: the
// first stays at 0 and the second adds a guessed 0.02 s.
class TimeManagerTest : public SettingsFileTest
{
protected:
    std::vector<ClassBinding> ExtraBindings() const override
    {
        return {GetTimeManagerClassBinding(), GetDelayedCallManagerClassBinding()};
    }
    void SetUp() override
    {
        // Platform time counts from the first reading on the fake clock.
        ResetSystemInfoCachesForTests();
        SettingsFileTest::SetUp();
        m_Time = New<TimeManager>();
        ASSERT_NE(m_Time, nullptr);
        SetManagerByIndex(kTimeManagerSlot, m_Time);
    }
    void TearDown() override
    {
        // The cleanup cuts the delayed calls' time source off from the time manager, so nothing
        // reads m_Time through it while the base class tears down.
        GetTimeManagerClassBinding().cleanup();
        SettingsFileTest::TearDown();
        ResetSystemInfoCachesForTests();
    }

    /// The platform clock moves by seconds, then one frame.
    void Frame(double seconds)
    {
        // The clock has to move before Update, since Update measures the frame by the platform
        // time it finds.
        m_Clock.Advance(seconds);
        m_Time->Update();
    }
    /// Fixed steps until StepFixedTime answers false, with the fixed time of
    /// each.
    std::vector<double> FixedSteps()
    {
        // Each pass checks that the active clock is the fixed one during a step, and the check
        // after the loop that it is the frame clock again. Callers can therefore read GetCurTime
        // right after this call and get frame time.
        std::vector<double> times;
        while (m_Time->StepFixedTime())
        {
            EXPECT_TRUE(m_Time->IsUsingFixedTimeStep());
            EXPECT_EQ(m_Time->GetCurTime(), m_Time->GetFixedTime());
            EXPECT_EQ(m_Time->GetDeltaTime(), m_Time->GetFixedDeltaTime());
            times.push_back(m_Time->GetFixedTime());
            // A manager that keeps answering true ends here instead of hanging the test. The check
            // after the loop then fails, as the fixed clock is still active.
            if (times.size() > 1000)
                break;
        }
        EXPECT_FALSE(m_Time->IsUsingFixedTimeStep());
        EXPECT_EQ(m_Time->GetCurTime(), m_Time->GetFrameClock().currentTime);
        return times;
    }
    /// Reads raw settings (no repair) into the manager, as a file would.
    void ReadSettings(float fixedStep, float maximum, float scale)
    {
        ReadObject(*m_Time, ExpectedBytes().Float(fixedStep).Float(maximum).Float(scale).Bytes());
    }

    FakeClock m_Clock;
    TimeManager* m_Time = nullptr;
};

// --- The clocks ---

TEST_F(TimeManagerTest, TheFirstFramesAfterAResetAtEachScale)
{
    // Frame 1 stays at 0, frame 2 advances 0.02 * scale whatever the real
    // time, frame 3 follows the real 0.05 s scaled. The platform clock moves
    // 5 s before each of the first two, which must not show.
    const struct
    {
        // time2 and time3 are the game times after frames 2 and 3. At scale 0.5 they are 0.02 *
        // 0.5 = 0.01 and 0.01 + 0.05 * 0.5 = 0.035.
        float scale;
        double time2;
        double time3;
    } kCases[] = {
        {1.0f, 0.02, 0.07},
        {0.5f, 0.01, 0.035},
        {2.0f, 0.04, 0.14},
        {0.0f, 0.0, 0.0},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.scale);
        // The same manager serves all rows, so the reset must clear the frame count, the smoothing
        // and the real time that the row before left behind.
        m_Time->SetTimeScale(c.scale);
        m_Time->ResetTime();
        const TimeHolder& frame = m_Time->GetFrameClock();
        EXPECT_EQ(frame.currentTime, 0.0);
        // The delta starts at 0.02 rather than 0, at every scale in the table including 0. Frame 1
        // leaves it there, and the scale first shows in the delta of frame 2.
        EXPECT_FLOAT_EQ(frame.deltaTime, 0.02f);
        EXPECT_FLOAT_EQ(frame.invDeltaTime, 50.0f);
        EXPECT_EQ(frame.smoothDeltaTime, 0.0f);
        EXPECT_EQ(frame.smoothingWeight, 0.0f);
        EXPECT_EQ(m_Time->GetFrameCount(), 0);
        // Real time counts from the reset, not from the start of the platform clock, which from
        // the second row on has already run for more than 10 s.
        EXPECT_NEAR(m_Time->GetRealtimeSinceStartup(), 0.0, 1e-9);

        Frame(5.0);
        EXPECT_EQ(m_Time->GetCurTime(), 0.0);
        EXPECT_FLOAT_EQ(m_Time->GetDeltaTime(), 0.02f);
        EXPECT_EQ(m_Time->GetFrameCount(), 1);
        EXPECT_EQ(m_Time->GetRenderFrameCount(), 1);

        Frame(5.0);
        EXPECT_NEAR(m_Time->GetCurTime(), c.time2, 1e-6);
        EXPECT_NEAR(m_Time->GetDeltaTime(), c.time2, 1e-6);
        EXPECT_EQ(frame.smoothingWeight, 0.0f) << "the guessed delta is not smoothed in";
        EXPECT_EQ(m_Time->GetActiveClock().smoothingWeight, 0.0f);

        Frame(0.05);
        EXPECT_NEAR(m_Time->GetCurTime(), c.time3, 1e-6);
        EXPECT_NEAR(m_Time->GetDeltaTime(), c.time3 - c.time2, 1e-6);
        // Frame 3 is the first with a measured delta, so it is the first to enter the smoothing,
        // and the weight goes from 0 to 0.2.
        EXPECT_FLOAT_EQ(frame.smoothingWeight, 0.2f);
        EXPECT_EQ(m_Time->GetFrameCount(), 3);
        // 5 + 5 + 0.05 s: real time takes in the two long waits that game time hid, and the scale
        // does not touch it.
        EXPECT_NEAR(m_Time->GetRealtimeSinceStartup(), 10.05, 1e-9);
    }
}

// The real length of a frame is held between 1e-5 s and the maximum timestep, and the scale is
// applied after that. A 2 s frame at scale 0.5 thus adds 1/3 * 0.5, about 0.167 s, and a frame of
// no length at scale 2 adds 2e-5 s. Even a stalled clock moves game time a little unless the scale
// is 0.
TEST_F(TimeManagerTest, LongAndStalledFramesAreLimited)
{
    const struct
    {
        float scale;
        double seconds;  // real length of the frame
        double advance;  // game time it adds
    } kCases[] = {
        {1.0f, 2.0, kThird},          {0.5f, 2.0, kThird * 0.5f}, {1.0f, 0.0, 1e-5f},
        {2.0f, 0.0, 1e-5f * 2.0f},    {1.0f, 0.25, 0.25},        {1.0f, double(kThird) + 1e-3, kThird},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << "scale " << c.scale << " frame " << c.seconds);
        m_Time->SetTimeScale(c.scale);
        m_Time->ResetTime();
        // Two frames use up the fixed start after the reset and a third is measured normally, so
        // the frame under test follows the ordinary rule.
        Frame(0.0);
        Frame(0.0);
        Frame(0.1);
        const double before = m_Time->GetCurTime();
        Frame(c.seconds);
        EXPECT_NEAR(m_Time->GetCurTime() - before, c.advance, 1e-7);
    }
}

// With nothing clamped, game time is read off the platform clock plus a fixed offset, not summed
// from frame deltas, so rounding cannot pile up over many frames.
TEST_F(TimeManagerTest, AtRealSpeedTheFrameClockIsTheRealTimeSinceTheZeroTime)
{
    Frame(0.0);
    Frame(0.0);  // game time 0.02 (as a float) at platform time 0
    const double steps[] = {0.016, 0.033, 0.0005, 0.1, 0.017};
    double platform = 0.0;
    for (double step : steps)
    {
        Frame(step);
        platform += step;
        // The comparison is exact on purpose: a sum of float deltas would miss it. The next check
        // needs a tolerance only because the test adds up the steps itself.
        EXPECT_EQ(m_Time->GetCurTime(), GetTimeSinceStartup() + double(0.02f));
        EXPECT_NEAR(m_Time->GetCurTime(), platform + double(0.02f), 1e-12);
    }
}

TEST_F(TimeManagerTest, AScaleChangeDoesNotMakeGameTimeJump)
{
    Frame(0.0);
    Frame(0.0);
    Frame(0.1);
    const double start = m_Time->GetCurTime();
    // From here each real 0.1 s is worth 0.05 s of game time, counted from the time already
    // reached and not from the reset.
    m_Time->SetTimeScale(0.5f);
    Frame(0.1);
    EXPECT_NEAR(m_Time->GetCurTime(), start + 0.05, 1e-7);
    Frame(0.1);
    EXPECT_NEAR(m_Time->GetCurTime(), start + 0.10, 1e-7);
    // Back at real speed, time goes on from where the half speed left it.
    m_Time->SetTimeScale(1.0f);
    // 0.05 + 0.05 + 0.1 = 0.20. If full speed went back to the old offset from the platform clock,
    // the time lost at half speed would return at once and this would read 0.30.
    Frame(0.1);
    EXPECT_NEAR(m_Time->GetCurTime(), start + 0.20, 1e-7);
}

TEST_F(TimeManagerTest, ScaleZeroStandsStillAndStepsOnlyRightAfterAReset)
{
    m_Time->SetTimeScale(0.0f);
    Frame(0.0);
    // The first fixed step is due at fixed time 0, which a frame time of 0 already reaches. The
    // next would be due at 0.02, which never comes at scale 0, so the later frames give no steps.
    EXPECT_EQ(FixedSteps().size(), 1u);
    for (double seconds : {0.0, 0.02, 0.5, 3.0})
    {
        SCOPED_TRACE(seconds);
        Frame(seconds);
        EXPECT_EQ(m_Time->GetCurTime(), 0.0);
        EXPECT_EQ(m_Time->GetDeltaTime(), 0.0f);
        // A delta of 0 has no inverse, so 1 is given in place of infinity.
        EXPECT_EQ(m_Time->GetInvDeltaTime(), 1.0f);
        EXPECT_TRUE(FixedSteps().empty());
    }
}

// Steps run while the next fixed time is not past the frame time. The 2 s frame is cut to 1/3 s,
// which puts the frame time at about 0.353, so the steps go from 0.04 to 0.34: 16 of them, where
// an uncut frame would need about 100.
TEST_F(TimeManagerTest, FixedStepsOfFramesAtT0T0AndTwoSecondsLater)
{
    Frame(0.0);
    EXPECT_EQ(FixedSteps(), std::vector<double>{0.0}) << "the first step runs at fixed time 0";
    Frame(0.0);
    ASSERT_EQ(FixedSteps().size(), 1u);
    EXPECT_NEAR(m_Time->GetFixedTime(), 0.02, 1e-7);
    Frame(2.0);
    const std::vector<double> steps = FixedSteps();
    ASSERT_EQ(steps.size(), 16u);
    for (size_t i = 0; i < steps.size(); ++i)
        EXPECT_NEAR(steps[i], 0.04 + 0.02 * double(i), 1e-6);
    // These two checks pin the stopping rule: the last step has been reached by frame time, and
    // one more step would overshoot it.
    EXPECT_LE(steps.back(), m_Time->GetCurTime());
    EXPECT_GT(steps.back() + m_Time->GetFixedDeltaTime(), m_Time->GetCurTime());
    // lastTime is the fixed time of the step before the last one, index 14 of 16.
    EXPECT_NEAR(m_Time->GetFixedClock().lastTime, steps[14], 1e-9);
}

TEST_F(TimeManagerTest, TheFrameAfterALevelLoadOrAPauseChange)
{
    // Ordinary play before the load, so that game time is well above 0 and a load that reset it
    // would be noticed. The 1 s frame adds only 1/3 s.
    Frame(0.0);
    Frame(0.0);
    Frame(1.0);
    Frame(0.1);
    const double loadedAt = m_Time->GetCurTime();

    m_Time->DidFinishLoadingLevel();
    Frame(0.5);
    EXPECT_EQ(m_Time->GetCurTime(), loadedAt) << "the new level's first frame does not advance";
    // Level time counts from the game time at the load, which this first frame did not move.
    EXPECT_EQ(m_Time->GetTimeSinceLevelLoad(), 0.0);
    // The second frame after a load adds the guessed 0.02 s, as after a reset, and again ignores
    // the real 0.5 s.
    Frame(0.5);
    EXPECT_NEAR(m_Time->GetTimeSinceLevelLoad(), 0.02, 1e-7);

    // A pause of any length costs one guessed frame of 0.02 * 0.5 = 0.01 s. The normal frame after
    // it adds 0.1 * 0.5 = 0.05, which makes 0.06.
    for (double pause : {0.0, 0.3, 100.0})
    {
        SCOPED_TRACE(pause);
        m_Time->SetTimeScale(0.5f);
        const double before = m_Time->GetCurTime();
        m_Time->OnPauseChanged();
        Frame(pause);
        EXPECT_NEAR(m_Time->GetCurTime() - before, 0.01, 1e-7);
        Frame(0.1);
        EXPECT_NEAR(m_Time->GetCurTime() - before, 0.06, 1e-7) << "and then follows real time again";
    }
}

// Only a delta above 1e-5 is inverted. The limit itself, smaller and negative deltas and NaN give
// 1, so callers never receive an infinite, negative or NaN factor.
TEST_F(TimeManagerTest, InverseDeltaTime)
{
    const struct
    {
        float delta;
        float inverse;
    } kCases[] = {
        {0.0f, 1.0f},       {1e-5f, 1.0f},  {5e-6f, 1.0f},
        {-0.5f, 1.0f},      {2e-5f, 1.0f / 2e-5f}, {0.02f, 50.0f},
        {std::numeric_limits<float>::quiet_NaN(), 1.0f},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(CalcInvDeltaTime(c.delta), c.inverse) << c.delta;
}

// --- Settings ---

TEST_F(TimeManagerTest, TimeScaleRange)
{
    LogCapture log;
    const struct
    {
        float scale;
        bool accepted;
    } kCases[] = {
        {100.0f, true}, {0.0f, true}, {100.01f, false}, {-0.01f, false},
        {std::numeric_limits<float>::quiet_NaN(), false}, {2.5f, true},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.scale);
        // 7 is a legal scale that no row uses, so a refused value shows as an unchanged 7. The log
        // is cleared after this call, which leaves only messages of the scale under test.
        m_Time->SetTimeScale(7.0f);
        log.Clear();
        m_Time->SetTimeScale(c.scale);
        // An out-of-range scale is refused, not clamped: 100.01 leaves 7 rather than 100. Both
        // ends of the range, 0 and 100, are accepted.
        EXPECT_EQ(m_Time->GetTimeScale(), c.accepted ? c.scale : 7.0f);
        const std::vector<LogCapture::Entry> entries = log.Entries();
        if (c.accepted)
        {
            EXPECT_TRUE(entries.empty());
        }
        else
        {
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].message, "Time.timeScale is out of range. Needs to be between 0 and 100.");
            EXPECT_EQ(entries[0].type, LogType_Error);
        }
    }
}

// The fixed step is repaired first, into 0.0001 to 10, and then the maximum is raised to at least
// that step. The order matters: 20 and 1/3 become 10 and 10, while comparing the maximum with the
// raw step would have given 20. NaN ends at the lower limit in both fields.
TEST_F(TimeManagerTest, CheckConsistencyRepairsTheTimesteps)
{
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const struct
    {
        float fixedStep, maximum;
        float wantFixed, wantMaximum;
    } kCases[] = {
        {0.0f, kThird, 0.0001f, kThird},  {20.0f, kThird, 10.0f, 10.0f}, {0.02f, 0.01f, 0.02f, 0.02f},
        {0.02f, kThird, 0.02f, kThird},   {-1.0f, 0.5f, 0.0001f, 0.5f},   {kNaN, kNaN, 0.0001f, 0.0001f},
        {0.0001f, 0.0001f, 0.0001f, 0.0001f},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.fixedStep << " " << c.maximum);
        // Reading puts the bad values straight into the fields, so the repair seen below is the
        // work of CheckConsistency alone.
        ReadSettings(c.fixedStep, c.maximum, 1.0f);
        m_Time->CheckConsistency();
        EXPECT_EQ(m_Time->GetFixedDeltaTime(), c.wantFixed);
        EXPECT_EQ(m_Time->GetMaximumTimestep(), c.wantMaximum);
    }
    // The setters repair the same way.
    m_Time->SetFixedDeltaTime(0.0f);
    EXPECT_EQ(m_Time->GetFixedDeltaTime(), 0.0001f);
    // A new step also renews the fixed clock's inverse delta, which would otherwise still belong
    // to the old step.
    EXPECT_EQ(m_Time->GetFixedClock().invDeltaTime, 1.0f / 0.0001f);
    m_Time->SetFixedDeltaTime(0.05f);
    m_Time->SetMaximumTimestep(0.01f);
    // 0.01 is below the step of 0.05 set just before, so the maximum is raised to 0.05.
    EXPECT_EQ(m_Time->GetMaximumTimestep(), 0.05f);
}

// --- Serialized form ---

TEST_F(TimeManagerTest, TypeTreeHasThreeFloatsOfFourBytes)
{
    TypeTree tree;
    GenerateTypeTree(*m_Time, tree, 0);
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "TimeManager");
    const char* const kNames[] = {"Fixed Timestep", "Maximum Allowed Timestep", "m_TimeScale"};
    // This must stop the test on a wrong count, because the loop below moves through the children
    // without checking for their end.
    ASSERT_EQ(tree.m_Children.size(), std::size(kNames));
    auto child = tree.m_Children.begin();
    for (const char* name : kNames)
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(child->m_Name, name);
        EXPECT_EQ(child->m_Type, "float");
        EXPECT_EQ(child->m_ByteSize, 4);
        EXPECT_EQ(child->m_MetaFlag, 0x800u);
        EXPECT_TRUE(child->m_Children.empty());
        ++child;
    }
}

TEST_F(TimeManagerTest, WritesTheThreeSettingsInOrder)
{
    EXPECT_EQ(WriteObject(*m_Time), ExpectedBytes().Float(0.02f).Float(kThird).Float(1.0f).Bytes())
        << "the factory's defaults";
    // None of these values needs a repair, since 0.5 is above the step of 0.01, so the bytes must
    // be exactly what was set.
    m_Time->SetFixedDeltaTime(0.01f);
    m_Time->SetMaximumTimestep(0.5f);
    m_Time->SetTimeScale(2.0f);
    EXPECT_EQ(WriteObject(*m_Time), ExpectedBytes().Float(0.01f).Float(0.5f).Float(2.0f).Bytes());
}

TEST_F(TimeManagerTest, ReadBackThroughThePersistentManager)
{
    const struct
    {
        float fixedStep, maximum, scale;
        // In the first repaired row the step falls from 20 to 10 and the maximum rises from 0.5 to
        // meet it. In the last one the step rises to 0.0001, the maximum of 0.01 is already larger
        // and stays, and the scale of 0 is kept as legal.
        float wantFixed, wantMaximum;
    } kCases[] = {
        {0.01f, 0.5f, 2.0f, 0.01f, 0.5f},
        {20.0f, 0.5f, 1.0f, 10.0f, 10.0f},  // repaired on load
        {0.0f, 0.01f, 0.0f, 0.0001f, 0.01f},
    };
    int fileIndex = 0;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.fixedStep);
        const std::string name = "mainData" + std::to_string(fileIndex++);
        // m_Time keeps the raw values, so the file is written with them and any repair seen
        // afterwards happened on loading.
        ReadSettings(c.fixedStep, c.maximum, c.scale);
        WriteSettingsFile(name, {m_Time});

        auto* loaded = dynamic_cast<TimeManager*>(Load(name, 1));
        ASSERT_NE(loaded, nullptr);
        // The load has to build a second manager. Getting m_Time back would only show the values
        // still in memory.
        EXPECT_NE(loaded, m_Time);
        EXPECT_EQ(loaded->GetFixedDeltaTime(), c.wantFixed);
        EXPECT_EQ(loaded->GetMaximumTimestep(), c.wantMaximum);
        EXPECT_EQ(loaded->GetTimeScale(), c.scale);
        // The after-load step derives the fixed clock's other fields.
        EXPECT_EQ(loaded->GetFixedClock().invDeltaTime, 1.0f / c.wantFixed);
        EXPECT_EQ(loaded->GetFixedClock().smoothDeltaTime, c.wantFixed);
    }
}

// --- The time source of the delayed calls and the input axes ---

struct SeenByCall
{
    std::vector<double> fixedTimes;  // the manager's current time in each run
    std::vector<int> frames;
    // Overwritten by each run, so it tells about the last one only.
    bool inFixedStep = false;
};

// userData is a SeenByCall on the test's stack, so it has to outlive the scheduled call. The
// manager is looked up through GetTimeManager, as engine code would do, and not taken from the
// fixture.
void RecordCall(Object*, void* userData)
{
    auto& seen = *static_cast<SeenByCall*>(userData);
    const TimeManager* time = GetTimeManager();
    seen.fixedTimes.push_back(time->GetCurTime());
    seen.frames.push_back(time->GetFrameCount());
    seen.inFixedStep = time->IsUsingFixedTimeStep();
}

// Adds a delayed call manager in its own slot, so that calls scheduled on it take their time from
// the time manager of the base fixture.
class TimeManagerSourceTest : public TimeManagerTest
{
protected:
    void SetUp() override
    {
        TimeManagerTest::SetUp();
        m_Calls = New<DelayedCallManager>();
        ASSERT_NE(m_Calls, nullptr);
        SetManagerByIndex(kDelayedCallManagerSlot, m_Calls);
        // It is not put into the manager slot, so GetTimeManager goes on returning m_Time and this
        // one's clocks play no part.
        m_Target = New<TimeManager>();  // any live object to bind calls to
    }
    DelayedCallManager* m_Calls = nullptr;
    Object* m_Target = nullptr;
};

TEST_F(TimeManagerSourceTest, AFixedStepCallSeesTheFixedClock)
{
    Frame(0.0);
    // The steps at 0 and 0.02 are used up here, so the long frame below begins with the step at
    // 0.04.
    FixedSteps();
    Frame(0.0);
    FixedSteps();
    // Scheduled at frame time 0.02, due at 0.07: in the long frame that
    // follows (frame time about 0.353) it runs in the step at fixed time
    // 0.08, the first step that has reached it, not in the first one.
    SeenByCall seen;
    m_Calls->CallDelayed(&RecordCall, m_Target, 0.05f, &seen, 0.0f, nullptr, kRunFixedFrameRate);
    Frame(2.0);
    std::vector<double> stepTimes;
    while (m_Time->StepFixedTime())
    {
        stepTimes.push_back(m_Time->GetFixedTime());
        // Updating inside the step lets the call manager see fixed time. With the frame time of
        // about 0.353 the call would already be due in the first step.
        m_Calls->Update(kRunFixedFrameRate);
        if (!seen.fixedTimes.empty())
            break;
    }
    ASSERT_EQ(seen.fixedTimes.size(), 1u);
    // The steps at 0.04, 0.06 and 0.08; the loop stops in the one that ran the call.
    EXPECT_EQ(stepTimes.size(), 3u);
    EXPECT_NEAR(seen.fixedTimes[0], 0.08, 1e-6);
    EXPECT_TRUE(seen.inFixedStep);
}

TEST_F(TimeManagerSourceTest, ANextFrameCallWaitsForTheNextFrameCount)
{
    Frame(0.0);
    Frame(0.0);
    SeenByCall seen;
    // With a delay of 0 the call is due at once by time, so only the frame count can hold it back.
    m_Calls->CallDelayed(&RecordCall, m_Target, 0.0f, &seen, 0.0f, nullptr, kWaitForNextFrame | kRunDynamicFrameRate);
    m_Calls->Update(kRunDynamicFrameRate);
    m_Calls->Update(kRunDynamicFrameRate);
    EXPECT_TRUE(seen.frames.empty()) << "not in the frame it was queued in";
    Frame(0.02);
    m_Calls->Update(kRunDynamicFrameRate);
    // Queued in frame 2 and run in frame 3, once.
    EXPECT_EQ(seen.frames, std::vector<int>{3});
}

TEST_F(TimeManagerSourceTest, InputAxesMoveByTheFrameDelta)
{
    auto* input = New<InputManager>();
    ASSERT_NE(input, nullptr);
    InputAxis axis("Horizontal");
    axis.MakeKeyAxis('d', 'a', 0, 0);  // sensitivity 3
    input->SetAxes({axis});
    Frame(0.0);
    Frame(0.0);
    // The third frame is the first with a measured delta. The two before it carry the guessed
    // 0.02, which would give 0.06 instead of the 0.15 expected below.
    Frame(0.05);
    input->SetKeyState('d', true);
    input->ProcessInput();
    EXPECT_NEAR(input->GetAxis("Horizontal"), 3.0f * 0.05f, 1e-5);
}

TEST_F(TimeManagerSourceTest, TheSourcesFollowSlotSevenAndGoWithTheClass)
{
    Frame(0.0);
    Frame(0.0);
    Frame(0.05);
    // 0.02 from the guessed frame plus the real 0.05. The 0.02 is a float, off by about 4.5e-10,
    // which the tolerance just allows.
    EXPECT_NEAR(GetDelayedCallTimeSource().GetCurrentTime(), 0.07, 1e-9);
    EXPECT_EQ(GetDelayedCallTimeSource().GetFrameCount(), 3);

    // An empty slot reads as time 0, frame 0, and so does the core's
    // stand-in of the same class id.
    SetManagerByIndex(kTimeManagerSlot, nullptr);
    EXPECT_EQ(GetDelayedCallTimeSource().GetCurrentTime(), 0.0);
    EXPECT_EQ(GetDelayedCallTimeSource().GetFrameCount(), 0);
    TimeManagerStandIn standIn(kMemBaseObject);
    SetManagerByIndex(kTimeManagerSlot, &standIn);
    EXPECT_EQ(GetTimeManager(), nullptr);
    EXPECT_EQ(GetDelayedCallTimeSource().GetFrameCount(), 0);

    SetManagerByIndex(kTimeManagerSlot, m_Time);
    // TearDown runs the same cleanup again, so it has to bear being called twice.
    GetTimeManagerClassBinding().cleanup();
    EXPECT_EQ(GetDelayedCallTimeSource().GetCurrentTime(), 0.0);
    EXPECT_EQ(GetDelayedCallTimeSource().GetFrameCount(), 0);
}
}  // namespace

// The time, random number and player preference handlers, driven from C#.
#include <gtest/gtest.h>

#include <cmath>

#include <mono/metadata/object.h>

#include "Kits/Host/HostUserDefaults.h"
#include "Runtime/Bindings/ScriptRandom.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Platform/PlayerPrefs.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Player/TimeManager.h"
#include "Tests/Runtime/Bindings/AppBindingTestSupport.h"

using namespace binding_test;
using namespace app_test;

namespace
{
// The generator as described, kept apart from the engine's: four words,
// one xorshift128 step per output.
struct Reference
{
    // The words run from oldest to newest: x is used up by the next step and w holds the latest
    // output.
    uint32_t x, y, z, w;
    uint32_t Next()
    {
        // t has to be taken from x before the words shift down. From {1, 0, 0, 0}, t is 1 ^ 2048 =
        // 2049, then 2049 ^ 8 = 2057, which is also the output because the old w is 0.
        uint32_t t = x ^ (x << 11);
        t ^= t >> 8;
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t;
        return w;
    }
    // The low 23 bits are scaled so that both ends can occur: 0 gives 0.0 and 0x7FFFFF rounds to
    // exactly 1.0.
    float Unit() { return float(Next() & 0x7FFFFF) * 1.1920930e-07f; }
};

constexpr uint32_t kSeedTime = 1700000000u;

class RandomBindingTest : public AppBindingTest
{
protected:
    void SetUp() override
    {
        // The engine's state is overwritten after the base set-up, so each test starts from the
        // same four words whatever was drawn before.
        AppBindingTest::SetUp();
        GetScriptRandomState() = MakeScriptRandomState(kSeedTime);
        // These are the words that kSeedTime must produce; a different seed time needs different
        // literals here.
        reference = {0x6553f100u, 0x7d171501u, 0xb35fd266u, 0xd530983fu};
    }
    static float Range(float min, float max) { return AsFloat(AppCall("Range", {&min, &max})); }
    static int RangeInt(int32_t min, int32_t max) { return AsInt(AppCall("RangeInt", {&min, &max})); }
    // Comparing the whole state also catches a draw too many or too few, which a check of the
    // returned values alone could miss.
    void ExpectInStep() const
    {
        const ScriptRandomState& state = GetScriptRandomState();
        EXPECT_EQ(state.x, reference.x);
        EXPECT_EQ(state.y, reference.y);
        EXPECT_EQ(state.z, reference.z);
        EXPECT_EQ(state.w, reference.w);
    }
    // Tests advance this by hand, once for each step the engine is expected to take.
    Reference reference;
};

TEST_F(RandomBindingTest, TheSeedTimeGivesEachWordFromTheOneBefore)
{
    ExpectInStep();
    // Two processes started within one second draw alike.
    const ScriptRandomState again = MakeScriptRandomState(kSeedTime);
    EXPECT_EQ(again.w, 0xd530983fu);
}

TEST_F(RandomBindingTest, RangeTakesOneStepAndWeighsItsEnds)
{
    // Equal ends still cost a step here, unlike the empty range of RangeInt.
    EXPECT_EQ(Range(2.0f, 2.0f), 2.0f);
    reference.Next();
    ExpectInStep();
    for (int i = 0; i < 200; ++i)
    {
        const float r = reference.Unit();
        const float drawn = Range(5.0f, 1.0f);
        // The first argument is weighted by r, so the ends may come in either order: r = 0.25
        // gives 5 * 0.25 + 1 * 0.75 = 2. The comparison is exact, so the engine's rounding has to
        // agree as well.
        EXPECT_EQ(drawn, 5.0f * r + 1.0f * (1.0f - r));
        EXPECT_GE(drawn, 1.0f);
        EXPECT_LE(drawn, 5.0f);
    }
    ExpectInStep();

    // An output of 0 weighs only max; one whose low 23 bits are set only min.
    GetScriptRandomState() = {0u, 0u, 0u, 0u};
    // A state of zeros steps to zeros again, so r is 0.
    EXPECT_EQ(Range(-3.0f, 7.0f), 7.0f);
    // With the other words 0 the output is t alone: 0x542bd42b ^ 0x00542bd4 = 0x547fffff, so r is
    // 1.
    GetScriptRandomState() = {0x4a8c2bu, 0u, 0u, 0u};
    EXPECT_EQ(Range(-3.0f, 7.0f), -3.0f);
}

TEST_F(RandomBindingTest, RandomRangeIntStaysInsideItsBounds)
{
    EXPECT_EQ(RangeInt(3, 3), 3);
    ExpectInStep();  // no step for an empty range

    struct Case
    {
        int32_t min, max;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 0}, Case{-10, 10}, Case{10, -10}, Case{INT32_MIN, INT32_MAX},
                          Case{INT32_MAX, INT32_MIN}})
        for (int i = 0; i < 50; ++i)
        {
            const uint32_t output = reference.Next();
            const int drawn = RangeInt(c.min, c.max);
            int64_t expected;
            // The first bound can be drawn and the second cannot, in both directions: an output of
            // 25 gives -5 for {-10, 10} and 5 for {10, -10}. The span is taken in 64 bits because
            // INT32_MAX - INT32_MIN overflows an int32_t, yet fits a uint32_t.
            if (c.min < c.max)
                expected = int64_t(c.min) + int64_t(output % uint32_t(int64_t(c.max) - c.min));
            else
                expected = int64_t(c.min) - int64_t(output % uint32_t(int64_t(c.min) - c.max));
            EXPECT_EQ(drawn, expected) << c.min << " " << c.max;
            if (c.min < c.max)
            {
                EXPECT_GE(drawn, c.min);
                EXPECT_LT(drawn, c.max);
            }
            else
            {
                EXPECT_GT(drawn, c.max);
                EXPECT_LE(drawn, c.min);
            }
        }
    ExpectInStep();
}

TEST_F(RandomBindingTest, RotationTakesFourStepsAndIsAUnitQuaternionWithNonNegativeW)
{
    for (int i = 0; i < 100; ++i)
    {
        float c[4];
        for (float& component : c)
        {
            const float r = reference.Unit();
            // This maps r from 0..1 onto 1..-1; r = 0.75 gives -0.5.
            component = 1.0f - r - r;
        }
        const float length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] + c[3] * c[3]);
        // A quaternion and its negation are the same rotation, so flipping all four signs makes w
        // non-negative without changing the turn.
        const float sign = c[3] / length < 0.0f ? -1.0f : 1.0f;

        MonoObject* boxed = AppCall("Rotation");
        ASSERT_NE(boxed, nullptr);
        const Quaternionf q = *static_cast<Quaternionf*>(mono_object_unbox(boxed));
        EXPECT_GE(q.w, 0.0f);
        EXPECT_NEAR(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w, 1.0f, 1e-5f);
        EXPECT_EQ(q.x, sign * c[0] / length);
        EXPECT_EQ(q.w, sign * c[3] / length);
        ExpectInStep();
    }
    // Four outputs of 0 weigh every component at 1: the normalised diagonal.
    GetScriptRandomState() = {0u, 0u, 0u, 0u};
    const Quaternionf q = *static_cast<Quaternionf*>(mono_object_unbox(AppCall("Rotation")));
    EXPECT_EQ(q.x, 0.5f);
    EXPECT_EQ(q.y, 0.5f);
    EXPECT_EQ(q.z, 0.5f);
    EXPECT_EQ(q.w, 0.5f);
}

// --- Time ---

using TimeBindingTest = AppBindingTest;

TEST_F(TimeBindingTest, GettersNarrowTheActiveClockAndTheLevelTimeIsSummedFirst)
{
    // Far from 0 a float cannot hold the clock; the level time, summed in
    // double, still comes out exactly.
    time->SetTime(16777216.0);
    time->DidFinishLoadingLevel();
    time->SetTime(16777217.5);
    EXPECT_EQ(AsFloat(AppCall("GetTime")), 16777218.0f);
    EXPECT_EQ(AsFloat(AppCall("GetTimeSinceLevelLoad")), 1.5f);

    // Only the real time follows this clock; the delta of 1.5 is still the step between the two
    // SetTime calls.
    clock->Advance(2.5);
    // time, level time, delta, fixed delta, scale, frames, real time
    EXPECT_EQ(AppText("TimeValues"), "16777218 1.5 1.5 0.02 1 0 2.5");
}

TEST_F(TimeBindingTest, AScaleOutOfRangeIsRefusedWithTheTimeManagersText)
{
    // An accepted value other than 1 comes first, so a refusal that reset the scale would show.
    float scale = 2.5f;
    AppCall("SetTimeScale", {&scale});
    EXPECT_EQ(AsFloat(AppCall("GetTimeScale")), 2.5f);
    LogRecorder log;
    for (float refused : {100.01f, -0.5f})
    {
        scale = refused;
        AppCall("SetTimeScale", {&scale});
    }
    EXPECT_EQ(log.Count(kTimeScaleOutOfRange), 2);
    EXPECT_EQ(AsFloat(AppCall("GetTimeScale")), 2.5f);
}

// --- Player preferences ---

using PlayerPrefsBindingTest = AppBindingTest;

TEST_F(PlayerPrefsBindingTest, AtAndUnderscoreNameOneKeyAndTextIsNoInteger)
{
    int32_t seven = 7, fallback = -1;
    EXPECT_TRUE(AsBool(AppCall("TrySetInt", {NewString("ship@deck"), &seven})));
    EXPECT_EQ(AsInt(AppCall("GetInt", {NewString("ship_deck"), &fallback})), 7);
    EXPECT_TRUE(AsBool(AppCall("HasKey", {NewString("ship_deck")})));
    EXPECT_TRUE(AsBool(AppCall("HasKey", {NewString("ship@deck")})));
    EXPECT_FALSE(AsBool(AppCall("HasKey", {NewString("ship-deck")})));

    // The stored text looks like a number, yet GetInt returns the fallback instead of 5, while
    // HasKey still finds the key.
    PlayerPrefs::SetString("level", "5");
    EXPECT_EQ(AsInt(AppCall("GetInt", {NewString("level"), &fallback})), -1);
    EXPECT_TRUE(AsBool(AppCall("HasKey", {NewString("level")})));
    EXPECT_EQ(AsInt(AppCall("GetInt", {NewString("missing"), &fallback})), -1);
    EXPECT_FALSE(AsBool(AppCall("HasKey", {nullptr})));
}
}  // namespace

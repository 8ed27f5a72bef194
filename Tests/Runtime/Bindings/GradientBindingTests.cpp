// The gradient bindings and the evaluation behind them, called from C#.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include <mono/metadata/object.h>

#include "Runtime/Bindings/NativeRecordOwner.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Mono/ScriptingArrays.h"
#include "Tests/Runtime/Bindings/BindingTestSupport.h"
#include "Tests/Runtime/Bindings/EngineCallSupport.h"

using namespace binding_test;

namespace
{
// Mirrors the C# key's layout field by field: five floats, 20 bytes, which is the element size
// used when the array is read below. A change on either side must be made on both.
struct ManagedColorKey
{
    float r, g, b, a, time;
};
// Two floats, 8 bytes, again matching the element size passed when reading.
struct ManagedAlphaKey
{
    float alpha, time;
};

// Checks that construction in C# has already attached a native record, since the tests go on to
// use or remove it.
MonoObject* NewGradient()
{
    CallResult made = CallFixture("Calls", "NewGradient");
    EXPECT_EQ(made.raised, "");
    EXPECT_NE(NativeRecordOf<GradientNEW>(made.value), nullptr);
    return made.value;
}

// The colour comes back boxed, so the value is copied out of the box; the caller keeps no pointer
// into managed memory.
ColorRGBAf Evaluate(MonoObject* gradient, float time)
{
    CallResult result = CallFixture("Calls", "Evaluate", {gradient, &time});
    EXPECT_EQ(result.raised, "");
    return *static_cast<ColorRGBAf*>(mono_object_unbox(result.value));
}

std::string Text(const CallResult& result)
{
    EXPECT_EQ(result.raised, "");
    return ToUTF8(result.value);
}

// Two colour keys, black at time 0 and white at time 1, built in C# so that the setters get a
// genuine managed array.
MonoArray* BlackToWhite()
{
    return reinterpret_cast<MonoArray*>(CallFixture("Calls", "BlackToWhite").value);
}

// Made in C# as well. The tests use 8 for the longest array allowed and 9 for the first one
// refused.
MonoArray* ColorKeysOfLength(int n)
{
    return reinterpret_cast<MonoArray*>(CallFixture("Calls", "ColorKeysOfLength", {&n}).value);
}

MonoArray* AlphaKeysOfLength(int n)
{
    return reinterpret_cast<MonoArray*>(CallFixture("Calls", "AlphaKeysOfLength", {&n}).value);
}
}  // namespace

class GradientBindingTest : public BindingTest
{
};

// Times below 0, above 1 and not-a-number are included, because with equal keys no time may change
// the result.
TEST_F(GradientBindingTest, TheDefaultGradientIsOpaqueWhiteAtEveryTime)
{
    MonoObject* gradient = NewGradient();
    for (float t : {0.0f, 0.25f, 0.5f, 1.0f, -3.0f, 7.0f, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_EQ(Evaluate(gradient, t), ColorRGBAf(1, 1, 1, 1)) << t;
}

// The time is clamped to 0 to 1, so -3 gives black and 7 gives white, and not-a-number gives black
// too. At 0.25 the weight is 64: 255 * 64 / 256 = 63.75, cut to 63. Alpha stays 1 because the
// default alpha keys were not touched.
TEST_F(GradientBindingTest, BlackToWhiteEvaluatesInFixedPointAndClampsTheTime)
{
    MonoObject* gradient = NewGradient();
    ASSERT_EQ(Text(CallFixture("Calls", "SetColorKeys", {gradient, BlackToWhite()})), "ok");
    // T = 32768, f = 32768, w = 128: 0 + floor(255 * 128 / 256) = 127.
    struct Case
    {
        float time;
        float expected;
    } cases[] = {
        {0.5f, 127.0f / 255.0f},
        {0.0f, 0.0f},
        {1.0f, 1.0f},
        {-3.0f, 0.0f},
        {7.0f, 1.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
        {0.25f, 63.0f / 255.0f},
    };
    for (const Case& c : cases)
    {
        const ColorRGBAf color = Evaluate(gradient, c.time);
        EXPECT_FLOAT_EQ(color.r, c.expected) << c.time;
        EXPECT_FLOAT_EQ(color.g, c.expected) << c.time;
        EXPECT_FLOAT_EQ(color.b, c.expected) << c.time;
        EXPECT_FLOAT_EQ(color.a, 1.0f) << c.time;
    }
}

// Green and blue share the time 0.5. Exactly there the result is green, the earlier of the two
// keys; past it the blend runs from blue to white.
TEST(GradientEvaluate, TwoColourKeysAtOneTimeCountAsASpanOfOneAndTheEarlierKeyWinsThere)
{
    GradientNEW gradient;
    const GradientColorKey keys[] = {
        {ColorRGBAf(1, 0, 0), 0.0f}, {ColorRGBAf(0, 1, 0), 0.5f}, {ColorRGBAf(0, 0, 1), 0.5f}, {ColorRGBAf(1, 1, 1), 1.0f}};
    gradient.SetColorKeys(keys, 4);
    EXPECT_EQ(Gradient::Evaluate(gradient, 0.5f), ColorRGBA32(0, 255, 0, 255));
    // Just past the shared time the last key's span begins at blue.
    const ColorRGBA32 after = Gradient::Evaluate(gradient, 0.51f);
    // From blue to white, red and green rise together while blue is full at both ends, so these
    // two checks hold whatever the exact weight at 0.51.
    EXPECT_EQ(after.r, after.g);
    EXPECT_EQ(after.b, 255);
}

// Goes through each refusal twice, on a gradient with its record and on one without. A refusal is
// one logged error and no exception, and the keys stay as they were.
TEST_F(GradientBindingTest, SettersCheckTheirArraysFirstAndLeaveTheGradientAsItWas)
{
    MonoObject* gradient = NewGradient();
    ASSERT_EQ(Text(CallFixture("Calls", "SetColorKeys", {gradient, BlackToWhite()})), "ok");
    LogCapture log;
    EXPECT_EQ(Text(CallFixture("Calls", "SetColorKeys", {gradient, ColorKeysOfLength(8)})), "ok");
    EXPECT_TRUE(log.Entries().empty()) << "eight keys are allowed";
    EXPECT_EQ(NativeRecordOf<GradientNEW>(gradient)->GetNumColorKeys(), 8);
    // Back to two keys after the eight allowed ones, because the cases below expect exactly two to
    // survive.
    ASSERT_EQ(Text(CallFixture("Calls", "SetColorKeys", {gradient, BlackToWhite()})), "ok");

    const std::string tooManyColors = "Max number of color keys is 8 (given 9)";
    const std::string nullColors = "SetKeys: Invalid input ColorKey array";
    const std::string nullAlphas = "SetKeys: Invalid input AlphaKey array";
    const std::string tooManyAlphas = "Max number of alpha keys is 8 (given 9)";
    struct Case
    {
        const char* what;
        const char* setter;
        MonoArray* colors;
        MonoArray* alphas;
        std::string logged;
    } cases[] = {
        {"nine colour keys", "SetColorKeys", ColorKeysOfLength(9), nullptr, tooManyColors},
        {"nine alpha keys", "SetAlphaKeys", nullptr, AlphaKeysOfLength(9), tooManyAlphas},
        {"null colour keys", "SetColorKeys", nullptr, nullptr, nullColors},
        {"null alpha keys", "SetAlphaKeys", nullptr, nullptr, nullAlphas},
        // Both arrays: the colour keys are checked first, and either refusal
        // leaves both kinds as they were.
        {"both null", "SetKeys", nullptr, nullptr, nullColors},
        {"null alphas", "SetKeys", BlackToWhite(), nullptr, nullAlphas},
        {"nine colours, null alphas", "SetKeys", ColorKeysOfLength(9), nullptr, tooManyColors},
        {"nine alphas", "SetKeys", ColorKeysOfLength(3), AlphaKeysOfLength(9), tooManyAlphas},
    };
    // A gradient without its record: the array is refused before the
    // missing record could raise.
    MonoObject* empty = NewGradient();
    CleanupNativeRecord<GradientNEW>(empty);
    // For the target without a record, getting the logged refusal and not an exception is what
    // proves that the array is checked first.
    for (MonoObject* target : {gradient, empty})
        for (const Case& c : cases)
        {
            SCOPED_TRACE(std::string(c.what) + (target == empty ? ", no record" : ""));
            log.Clear();
            const std::string setter = c.setter;
            // SetKeys takes both arrays while the other two setters take one, so the call is
            // chosen by name to match the number of arguments.
            CallResult result = setter == "SetKeys"        ? CallFixture("Calls", "SetKeys", {target, c.colors, c.alphas})
                                : setter == "SetAlphaKeys" ? CallFixture("Calls", c.setter, {target, c.alphas})
                                                           : CallFixture("Calls", c.setter, {target, c.colors});
            EXPECT_EQ(Text(result), "ok");
            ASSERT_EQ(log.Entries().size(), 1u);
            EXPECT_EQ(log.Entries()[0].message, c.logged);
            EXPECT_EQ(log.Entries()[0].type, LogType_Error);
            // The cleaned-up gradient has no record whose keys could be compared.
            if (target != gradient)
                continue;
            const GradientNEW& record = *NativeRecordOf<GradientNEW>(gradient);
            EXPECT_EQ(record.GetNumColorKeys(), 2);
            // The default gradient has two alpha keys, and no case may replace them, even where
            // the colour array passed along was valid.
            EXPECT_EQ(record.GetNumAlphaKeys(), 2);
            EXPECT_NEAR(Evaluate(gradient, 0.5f).r, 127.0f / 255.0f, 1e-6f) << "unchanged";
        }
    // A valid array gets past the check, and now the missing record does raise.
    EXPECT_EQ(Text(CallFixture("Calls", "SetColorKeys", {empty, BlackToWhite()})), "NullReferenceException:");
}

// Compares a gradient with alpha keys alone, which keeps the default white, with one where both
// kinds are set in a single call.
TEST_F(GradientBindingTest, AlphaKeysGiveTheAlphaAndColourKeysTheColour)
{
    MonoObject* alphaOnly = NewGradient();
    ASSERT_EQ(Text(CallFixture("Calls", "SetAlphaKeys", {alphaOnly, CallFixture("Calls", "ClearToOpaque").value})),
              "ok");
    MonoObject* both = NewGradient();
    ASSERT_EQ(Text(CallFixture("Calls", "SetKeys",
                               {both, BlackToWhite(), CallFixture("Calls", "ClearToOpaque").value})),
              "ok");
    // Black to white, clear to opaque: the colour and the alpha follow one ramp.
    struct Case
    {
        float time;
        float ramp;
    } cases[] = {{0.0f, 0.0f}, {0.5f, 127.0f / 255.0f}, {1.0f, 1.0f}, {-3.0f, 0.0f}};
    for (const Case& c : cases)
    {
        const ColorRGBAf white = Evaluate(alphaOnly, c.time);
        EXPECT_EQ(white.r, 1.0f) << c.time;
        EXPECT_EQ(white.b, 1.0f) << c.time;
        EXPECT_FLOAT_EQ(white.a, c.ramp) << c.time;
        const ColorRGBAf grey = Evaluate(both, c.time);
        EXPECT_FLOAT_EQ(grey.g, c.ramp) << c.time;
        EXPECT_FLOAT_EQ(grey.a, c.ramp) << c.time;
    }
}

// The colour goes in with its alpha ignored and comes back with 255 as a float, not 1. The alpha
// keys were not set, so the second half reads the default pair.
TEST_F(GradientBindingTest, KeysReadBackWithTheColourKeysAlphaAs255)
{
    MonoObject* gradient = NewGradient();
    CallFixture("Calls", "SetColorKeys", {gradient, BlackToWhite()});
    MonoArray* colors = reinterpret_cast<MonoArray*>(CallFixture("Calls", "ColorKeys", {gradient}).value);
    ASSERT_EQ(GetScriptingArrayLength(colors), 2);
    // The address of element 0 with a 20-byte element; the elements lie next to each other, so the
    // second key can be read by index from there.
    const auto* keys = static_cast<const ManagedColorKey*>(GetScriptingArrayElementAddress(colors, 0, 20));
    EXPECT_EQ(keys[0].r, 0.0f);
    EXPECT_EQ(keys[1].g, 1.0f);
    EXPECT_EQ(keys[0].a, 255.0f);
    EXPECT_EQ(keys[1].a, 255.0f);
    EXPECT_EQ(keys[1].time, 1.0f);

    MonoArray* alphas = reinterpret_cast<MonoArray*>(CallFixture("Calls", "AlphaKeys", {gradient}).value);
    ASSERT_EQ(GetScriptingArrayLength(alphas), 2);
    const auto* alpha = static_cast<const ManagedAlphaKey*>(GetScriptingArrayElementAddress(alphas, 0, 8));
    EXPECT_EQ(alpha[0].alpha, 1.0f);
    EXPECT_EQ(alpha[1].time, 1.0f);
}

// Cleanup and Init are called on the engine class directly, because C# code normally reaches them
// just through construction and finalization. Cleaning up twice must be harmless, since the first
// call already clears the record.
TEST_F(GradientBindingTest, WithoutItsRecordEveryHandlerRaisesButInitAndCleanupNeverDo)
{
    MonoObject* gradient = NewGradient();
    EXPECT_EQ(CallEngine("Gradient", "Cleanup", gradient).raised, "");
    EXPECT_EQ(NativeRecordOf<GradientNEW>(gradient), nullptr);
    EXPECT_EQ(CallEngine("Gradient", "Cleanup", gradient).raised, "") << "a second clean-up finds nothing";
    float time = 0.5f;
    EXPECT_EQ(Text(CallFixture("Calls", "EvaluateCaught", {gradient, &time})), "NullReferenceException:");
    EXPECT_EQ(Text(CallFixture("Calls", "ColorKeysCaught", {gradient})), "NullReferenceException:");
    // Init attaches a new record to the same C# object, and it evaluates to the default opaque
    // white again.
    EXPECT_EQ(CallEngine("Gradient", "Init", gradient).raised, "");
    EXPECT_EQ(Evaluate(gradient, time), ColorRGBAf(1, 1, 1, 1));
}

// Clip curve sampling against numpy float32 models of the key stream, the
// dense frames and the constants (ClipTables.h, make_clip_tables.py), and
// the check a stored clip constant passes.
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

#include "Runtime/AnimationRuntime/Clip/ClipMuscle.h"
#include "Runtime/AnimationRuntime/Clip/ClipSampling.h"
#include "Tests/Runtime/AnimationRuntime/ClipTables.h"
#include "Tests/Runtime/AnimationRuntime/ClipTestBuilder.h"

namespace
{
using namespace kelvora::clip;
using clip_test::ClipBuilder;
using clip_test::Key;

// Checks the values read from a clip's three kinds of curve, numbered streamed first, then dense,
// then constant, and the validation that a stored clip must pass before it is sampled. Sampler
// pairs a ClipMemory with a ClipOutput from the builder's allocator; the memory carries the stream
// cursor from one call to the next, so the order of sample times matters to what is read. Tests of
// that state therefore compare a played memory with a fresh one. The later tests damage the
// stream's words or the clip's fields one at a time.
struct Sampler
{
    ClipBuilder& builder;
    uint32_t evaluated;
    ClipMemory* memory = nullptr;
    ClipOutput* output = nullptr;

    Sampler(ClipBuilder& b, uint32_t evaluatedCurves, uint32_t outputLength) : builder(b), evaluated(evaluatedCurves)
    {
        memory = CreateClipMemory(*b.data, evaluatedCurves, b.allocator);
        output = CreateClipOutput(outputLength, b.allocator);
    }
    std::vector<float> Sample(float time)
    {
        SampleClip(*builder.data, time, *memory, *output);
        // Returns a copy, because the next call writes into the same output.
        return std::vector<float>(output->m_Values, output->m_Values + output->m_Count);
    }
};

TEST(ClipStreamedSampling, KeyStartsItsSegmentAtTheFrameTime)
{
    ClipBuilder b;
    // A key gives a curve, a time and the coefficients of a cubic in the time since the key,
    // highest power first. For curve 0 at 2.5 that is 0.5^3 + 21 = 21.125, and at 5 it is 3^3 + 21
    // = 48.
    b.SetStreamed({{0, 2.0f, 1.0f, 0.0f, 0.0f, 21.0f}, {1, 0.0f, 0.0f, 0.0f, 0.0f, 7.0f}, {1, 3.0f, 0, 0, 0, 100.0f}}, 2);
    ClipMemory* memory = CreateClipMemory(*b.data, 2, b.allocator);
    EXPECT_FLOAT_EQ(SampleStreamedCurve(b.data->m_StreamedClip, *memory, 2.5f, 0), 21.125f);
    EXPECT_FLOAT_EQ(SampleStreamedCurve(b.data->m_StreamedClip, *memory, 5.0f, 0), 48.0f);
    // A frame exactly at the sampled time is applied.
    ClipMemory* fresh = CreateClipMemory(*b.data, 2, b.allocator);
    EXPECT_EQ(SampleStreamedCurve(b.data->m_StreamedClip, *fresh, 3.0f, 1), 100.0f);
    // The nearest float below 3 must not take the key at 3 yet. It is also earlier than the last
    // sample, so the cursor has to go back.
    EXPECT_EQ(SampleStreamedCurve(b.data->m_StreamedClip, *fresh, 2.9999998f, 1), 7.0f);
    // Before its first key a curve reads the zeroed cache.
    ClipMemory* early = CreateClipMemory(*b.data, 2, b.allocator);
    EXPECT_EQ(SampleStreamedCurve(b.data->m_StreamedClip, *early, 1.0f, 0), 0.0f);
}

TEST(ClipStreamedSampling, SameTimeReadsNothingAndEarlierTimeRewinds)
{
    ClipBuilder b;
    std::vector<Key> keys;
    // The keys go in by time and then by curve, five to a frame, with frames half a second apart.
    for (int f = 0; f < 8; ++f)
        for (uint32_t c = 0; c < 5; ++c)
            keys.push_back({c, 0.5f * float(f), 0.1f * float(c), -0.2f, float(f), float(c + f)});
    b.SetStreamed(keys, 5);
    Sampler played(b, 5, 5);
    played.Sample(2.0f);
    const uint32_t framesRead = played.memory->m_FramesRead;
    EXPECT_EQ(framesRead, 5u);  // frames 0, 0.5, 1, 1.5 and 2
    const std::vector<float> again = played.Sample(2.0f);
    EXPECT_EQ(played.memory->m_FramesRead, framesRead);
    const std::vector<float> rewound = played.Sample(0.5f);
    Sampler first(b, 5, 5);
    // Compared exactly: going back must give the same values as a memory that never went further.
    EXPECT_EQ(rewound, first.Sample(0.5f));
    // Going back starts again from the first frame and reads those at 0 and 0.5. The counter is
    // not reset, so it goes from 5 to 7.
    EXPECT_EQ(played.memory->m_FramesRead, framesRead + 2);
}

TEST(ClipDenseSampling, FramesAroundTheTimeAndHeldEnds)
{
    ClipBuilder b;
    // Samples are stored frame by frame, so the four frames are (10, -1), (20, -2), (40, -4) and
    // (80, -8), 1/30 apart from time 1 on.
    b.SetDense(2, 30.0f, 1.0f, {10.0f, -1.0f, 20.0f, -2.0f, 40.0f, -4.0f, 80.0f, -8.0f});
    // (1.05 - 1) * 30 = 1.5, halfway between frames 1 and 2, so curve 0 reads the middle of 20 and
    // 40, which is 30.
    const DenseFrames frames = DenseClipFrames(b.data->m_DenseClip, 1.05f);
    EXPECT_EQ(frames.lower, 1);
    EXPECT_EQ(frames.upper, 2);
    EXPECT_NEAR(frames.fraction, 0.5f, 1e-5f);
    EXPECT_NEAR(SampleDenseCurve(b.data->m_DenseClip, 1.05f, 0), 30.0f, 1e-4f);
    EXPECT_EQ(SampleDenseCurve(b.data->m_DenseClip, 0.9f, 0), 10.0f);
    EXPECT_EQ(SampleDenseCurve(b.data->m_DenseClip, 0.9f, 1), -1.0f);
    // The last frame is at 1 + 3 / 30 = 1.1. Huge and infinite times must be limited before they
    // become a frame number, as converting such a float to an integer is undefined.
    for (float late : {1.1f, 2.0f, 1e30f, INFINITY})
    {
        SCOPED_TRACE(late);
        EXPECT_EQ(SampleDenseCurve(b.data->m_DenseClip, late, 0), 80.0f);
    }
    EXPECT_EQ(SampleDenseCurve(b.data->m_DenseClip, -1e30f, 1), -1.0f);
}

/// Builds a generated clip of the table.
void BuildRandomClip(ClipBuilder& b, const clip_tables::RandomClip& c)
{
    std::vector<Key> keys;
    for (uint32_t k = 0; k < c.keyCount; ++k)
    {
        const float* key = c.keys + 6 * k;
        keys.push_back({uint32_t(key[0]), key[1], key[2], key[3], key[4], key[5]});
    }
    b.SetStreamed(keys, c.streamed);
    b.SetDense(c.dense, c.sampleRate, c.beginTime,
               std::vector<float>(c.denseSamples, c.denseSamples + c.denseSampleCount));
    b.SetConstants(std::vector<float>(c.constantValues, c.constantValues + c.constants));
    // Comes last so that the deltas can cover the streamed, dense and constant curves together;
    // validation refuses fewer deltas than curves.
    b.CoverDeltas();
}

TEST(ClipSampling, GeneratedClipsPlayedForwardAndBackwardMatchTheModel)
{
    for (const clip_tables::RandomClip& c : clip_tables::kRandomClips)
    {
        ClipBuilder b;
        BuildRandomClip(b, c);
        const uint32_t curves = c.streamed + c.dense + c.constants;
        ASSERT_TRUE(ValidateClipMuscleConstant(*b.constant));
        ASSERT_EQ(ClipCurveCount(*b.data), curves);
        Sampler whole(b, curves, curves);
        // Sampling curve by curve needs a memory of its own; sharing one would leave the cursor
        // already at the right time and hide an error in the single-curve path.
        Sampler single(b, curves, curves);
        for (uint32_t t = 0; t < c.timeCount; ++t)
        {
            const float time = c.times[t];
            const std::vector<float> values = whole.Sample(time);
            for (uint32_t i = 0; i < curves; ++i)
            {
                SCOPED_TRACE(testing::Message() << "clip of " << curves << " curves, time " << time << ", curve " << i);
                // Expected values lie time by time, one value per curve in clip order.
                const float expected = c.expected[t * curves + i];
                // The tolerance is absolute up to 1 and relative above it: a value of 200 may
                // differ by 0.002.
                EXPECT_NEAR(values[i], expected, 1e-5f * std::fmax(1.0f, std::fabs(expected)));
                // One curve at a time agrees with the whole clip.
                EXPECT_EQ(SampleClipCurve(*b.data, time, *single.memory, i), values[i]);
            }
        }
    }
}

TEST(ClipSampling, EvaluatedCountDecidesTheConstantsCopied)
{
    const clip_tables::RandomClip& c = clip_tables::kRandomClips[0];  // 9 streamed, 3 dense, 2 constants
    ClipBuilder b;
    BuildRandomClip(b, c);
    // The streamed and dense curves make 12, so up to 12 no constant is copied, 13 copies one and
    // 14 both. 40 asks for 28 but the clip has two.
    for (uint32_t evaluated : {0u, 5u, 12u, 13u, 14u, 40u})
    {
        SCOPED_TRACE(evaluated);
        Sampler s(b, evaluated, 16);
        // Marks the output, so that elements the sampling leaves alone can be told from written
        // ones.
        std::fill(s.output->m_Values, s.output->m_Values + 16, -99.0f);
        const std::vector<float> values = s.Sample(0.7f);
        const uint32_t constants = evaluated > 12 ? std::min(evaluated - 12, 2u) : 0;
        // The memory keeps the uncapped count, 28 for an evaluated count of 40; the limit to the
        // two existing constants shows in the values copied.
        EXPECT_EQ(s.memory->m_ConstantCurveCount, evaluated > 12 ? evaluated - 12 : 0);
        // The first 12 values are written even for an evaluated count of 0, as that count limits
        // the constants alone.
        for (uint32_t i = 0; i < 16; ++i)
            EXPECT_EQ(values[i] == -99.0f, i >= 12 + constants) << i;
    }
    // An output shorter than the clip takes only what fits.
    Sampler shorter(b, 14, 6);
    const std::vector<float> values = shorter.Sample(0.7f);
    EXPECT_EQ(values.size(), 6u);
    EXPECT_EQ(values[5], SampleClipCurve(*b.data, 0.7f, *shorter.memory, 5));
}

TEST(ClipStreamedSampling, SeekStaysInsideAStreamWithoutItsClosingFrame)
{
    // The same keys with and without the closing frame, and with the last
    // frame's key count cut by the end of the words: each is read up to its
    // last whole key, whatever the time.
    const std::vector<Key> keys = {{0, 0.0f, 0, 0, 1.0f, 2.0f}, {1, 0.0f, 0, 0, 0, 5.0f}, {0, 1.0f, 0, 0, 0, 9.0f}};
    std::vector<uint32_t> cut = clip_test::KeyStreamWords(keys, false);
    // A key takes five words, the curve and four coefficients, and a frame opens with its time and
    // key count. Six words from the end is therefore the count of the last, single-key frame.
    cut[cut.size() - 6] = 1000;  // the last frame claims 1000 keys
    for (const auto& words : {clip_test::KeyStreamWords(keys, true), clip_test::KeyStreamWords(keys, false), cut})
    {
        ClipBuilder b;
        b.SetStreamWords(words, 2);
        ClipMemory* memory = CreateClipMemory(*b.data, 2, b.allocator);
        // Ending on 2 after infinity makes the cursor come back from the end of the words.
        for (float time : {0.5f, 3.0f, 1e38f, INFINITY, 2.0f})
        {
            SCOPED_TRACE(time);
            // The time since the key is infinite here, and a zero coefficient times infinity is
            // NaN, so the value cannot be compared.
            if (time == INFINITY)
            {
                // No value to speak of at +infinity; the walk must stop at the words' end.
                SampleStreamedCurve(b.data->m_StreamedClip, *memory, time, 0);
                EXPECT_LE(memory->m_CursorWord, words.size());
                continue;
            }
            // Curve 0 rises from 2 with slope 1, so 0.5 gives 2.5, and its key at 1 then holds it
            // at 9.
            const float expected = time < 1.0f ? 2.0f + time : 9.0f;
            EXPECT_EQ(SampleStreamedCurve(b.data->m_StreamedClip, *memory, time, 0), expected);
            EXPECT_EQ(SampleStreamedCurve(b.data->m_StreamedClip, *memory, time, 1), 5.0f);
            EXPECT_LE(memory->m_CursorWord, words.size());
        }
    }
}

TEST(ClipMuscleConstantValidation, RefusesWhatSamplingCannotTrust)
{
    const auto good = [](ClipBuilder& b) {
        // The cases below count words in this stream: word 0 is the first time, 1 its key count, 2
        // the first key's curve, and 12 the second frame's time, after two keys of five words.
        b.SetStreamed({{0, 0.0f, 0, 0, 1, 0}, {1, 0.0f, 0, 0, 0, 1}, {1, 0.5f, 0, 0, 0, 2}}, 2);
        b.SetDense(1, 30.0f, 0.0f, {1.0f, 2.0f, 3.0f});
        b.SetConstants({4.0f});
        b.CoverDeltas();
        // Two streamed, one dense and one constant curve are numbers 0 to 3, so 4 is the first
        // number out of range.
        b.Bind(0, 0, 4);
    };
    const float infinity = INFINITY;
    uint32_t infinityWord;
    // Copies the bits of the float, since stream words are uint32_t; infinity with a key count of
    // 0 is the closing frame.
    std::memcpy(&infinityWord, &infinity, 4);
    struct Case
    {
        const char* name;
        // A std::function is needed because some of the cases capture infinityWord, and a plain
        // function pointer cannot hold a capturing lambda.
        std::function<void(ClipBuilder&)> damage;
    };
    // Most cases spoil one property of an otherwise good clip, so a refusal points to the check
    // named. The huge key count also tests the arithmetic: 0x40000000 keys of 20 bytes are 5 *
    // 2^32 bytes, which is 0 in 32 bits and would seem to fit.
    const Case cases[] = {
        {"a slot past the curves", [](ClipBuilder& b) { b.constant->m_IndexArray[60] = 4; }},
        {"a slot below -1", [](ClipBuilder& b) { b.constant->m_IndexArray[3] = -2; }},
        {"fewer deltas than curves", [](ClipBuilder& b) { b.constant->m_ValueArrayDeltaCount = 3; }},
        {"dense samples not frames times curves", [](ClipBuilder& b) { b.data->m_DenseClip.m_FrameCount = 4; }},
        {"negative frame count", [](ClipBuilder& b) { b.data->m_DenseClip.m_FrameCount = -3; }},
        {"zero sample rate", [](ClipBuilder& b) { b.data->m_DenseClip.m_SampleRate = 0.0f; }},
        {"infinite sample rate", [](ClipBuilder& b) { b.data->m_DenseClip.m_SampleRate = INFINITY; }},
        {"NaN sample rate", [](ClipBuilder& b) { b.data->m_DenseClip.m_SampleRate = NAN; }},
        {"no closing frame",
         [](ClipBuilder& b) {
             b.SetStreamed({{0, 0.0f, 0, 0, 1, 0}, {1, 0.0f, 0, 0, 0, 1}, {1, 0.5f, 0, 0, 0, 2}}, 2, false);
         }},
        {"a key count past the words", [](ClipBuilder& b) { b.data->m_StreamedClip.m_Data.Get()[1] = 3; }},
        {"a huge key count", [](ClipBuilder& b) { b.data->m_StreamedClip.m_Data.Get()[1] = 0x40000000u; }},
        {"a key of a curve past the streamed ones", [](ClipBuilder& b) { b.data->m_StreamedClip.m_Data.Get()[2] = 2; }},
        {"times out of order",
         [](ClipBuilder& b) { b.data->m_StreamedClip.m_Data.Get()[12] = clip_test::FloatWord(-1.0f); }},
        {"a NaN time", [](ClipBuilder& b) { b.data->m_StreamedClip.m_Data.Get()[0] = 0x7FC00000u; }},
        {"keys in the closing frame",
         [infinityWord](ClipBuilder& b) {
             // An ordinary empty frame at 0 is followed by a closing frame that claims one key,
             // with its five words present, so the word count is right and the key itself is what
             // is refused.
             b.SetStreamWords({0, 0, infinityWord, 1, 0, 0, 0, 0, 0}, 2);
         }},
        {"words after the closing frame",
         [infinityWord](ClipBuilder& b) { b.SetStreamWords({0, 0, infinityWord, 0, 7}, 2); }},
        {"only half a frame", [](ClipBuilder& b) { b.SetStreamWords({0}, 2); }},
    };
    ClipBuilder reference;
    good(reference);
    // A value that is not null, so the check below shows that success clears the pointer.
    const char* problem = "unset";
    EXPECT_TRUE(ValidateClipMuscleConstant(*reference.constant, &problem));
    EXPECT_EQ(problem, nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ClipBuilder b;
        // The good clip has to be complete before the damage, as the cases overwrite words and
        // fields that it sets.
        good(b);
        c.damage(b);
        EXPECT_FALSE(ValidateClipMuscleConstant(*b.constant, &problem));
        EXPECT_NE(problem, nullptr);
    }
    // An empty constant, and a stream of the closing frame alone, are fine.
    ClipBuilder empty;
    EXPECT_TRUE(ValidateClipMuscleConstant(*empty.constant));
    empty.SetStreamWords({infinityWord, 0}, 0);
    EXPECT_TRUE(ValidateClipMuscleConstant(*empty.constant));
}
}  // namespace

/*
 * Evaluates a clip's curves at a given time, either all of them into a ClipOutput or one by index.
 * SampleClip lays the streamed, dense and constant parts one after another, and SampleClipCurve
 * resolves an index in the same order. Only the streamed part has state: SeekStreamedClip moves
 * the ClipMemory to the requested time, and the cubics are then evaluated from its segment blocks.
 * A ClipMemory is sized from one clip's streamed curve count and its cursor points into that
 * clip's stream, so it must be used with that clip alone.
 */
#include "Runtime/AnimationRuntime/Clip/ClipSampling.h"

#include <algorithm>
#include <cstring>
#include <emmintrin.h>

namespace kelvora::clip
{
namespace
{
// These two sizes are the strides of the stream walk: a frame with 3 keys takes 2 + 3 * 5 = 17
// words.
constexpr uint32_t kFrameHeaderWords = 2;
constexpr uint32_t kKeyWords = 5;

float WordAsFloat(uint32_t word)
{
    float value;
    // Copying the bytes reinterprets the bits without breaking the aliasing rules; a cast of the
    // value would convert the number instead.
    std::memcpy(&value, &word, sizeof(value));
    return value;
}

// Rounds up, so 9 curves take 3 blocks and the last one has unused lanes.
size_t BlockCount(uint32_t curves) { return (size_t(curves) + kSegmentBlockCurves - 1) / kSegmentBlockCurves; }

// Field 0 is the start time and fields 1 to 4 are a to d. Curve 6, field 2 lies in block 1, lane
// 2: float 20 + 2 * 4 + 2 = 30.
float* SegmentField(ClipMemory& memory, uint32_t curve, uint32_t field)
{
    return memory.m_Segments + size_t(curve / kSegmentBlockCurves) * kSegmentBlockFloats + field * kSegmentBlockCurves +
           curve % kSegmentBlockCurves;
}

float EvaluateSegment(const ClipMemory& memory, float time, uint32_t curve)
{
    const float* block = memory.m_Segments + size_t(curve / kSegmentBlockCurves) * kSegmentBlockFloats;
    const uint32_t lane = curve % kSegmentBlockCurves;
    const float u = time - block[lane];
    // The same Horner order as the four-lane loop in SampleStreamedClip; change both together, or
    // a curve's value will depend on which path reads it.
    return ((block[4 + lane] * u + block[8 + lane]) * u + block[12 + lane]) * u + block[16 + lane];
}
}  // namespace

ClipMemory* CreateClipMemory(const Clip& clip, uint32_t evaluatedCurveCount, memory::Allocator& allocator)
{
    void* place = allocator.Allocate(sizeof(ClipMemory), alignof(ClipMemory));
    if (!place)
        return nullptr;
    ClipMemory* memory = new (place) ClipMemory();
    const uint32_t streamed = clip.m_StreamedClip.m_CurveCount;
    if (streamed != 0)
    {
        const size_t floats = BlockCount(streamed) * kSegmentBlockFloats;
        // The 16-byte alignment is required by the _mm_load_ps calls in SampleStreamedClip.
        memory->m_Segments = static_cast<float*>(allocator.Allocate(floats * sizeof(float), 16));
        if (!memory->m_Segments)
        {
            // Gives back the half-made object, so the caller gets either a complete memory or null
            // with nothing to free.
            allocator.Deallocate(memory);
            return nullptr;
        }
        std::memset(memory->m_Segments, 0, floats * sizeof(float));
    }
    memory->m_StreamedCurveCount = streamed;
    // Summed in 64 bits so that two large counts cannot wrap and make the subtraction below too
    // large. With 100 streamed and 30 dense curves, 150 evaluated curves leave 20 constants and
    // 120 leave none.
    const uint64_t streamedAndDense = uint64_t(streamed) + clip.m_DenseClip.m_CurveCount;
    memory->m_ConstantCurveCount =
        evaluatedCurveCount > streamedAndDense ? uint32_t(evaluatedCurveCount - streamedAndDense) : 0;
    return memory;
}

void DestroyClipMemory(ClipMemory* memory, memory::Allocator& allocator)
{
    if (!memory)
        return;
    // The segments go first, because their pointer is stored in the object released after them.
    if (memory->m_Segments)
        allocator.Deallocate(memory->m_Segments);
    allocator.Deallocate(memory);
}

ClipOutput* CreateClipOutput(uint32_t length, memory::Allocator& allocator)
{
    void* place = allocator.Allocate(sizeof(ClipOutput), alignof(ClipOutput));
    if (!place)
        return nullptr;
    ClipOutput* output = new (place) ClipOutput();
    // A length of 0 still returns an object, with null values and a count of 0.
    if (length != 0)
    {
        output->m_Values = static_cast<float*>(allocator.Allocate(size_t(length) * sizeof(float), 16));
        if (!output->m_Values)
        {
            allocator.Deallocate(output);
            return nullptr;
        }
        std::memset(output->m_Values, 0, size_t(length) * sizeof(float));
    }
    output->m_Count = length;
    return output;
}

void DestroyClipOutput(ClipOutput* output, memory::Allocator& allocator)
{
    if (!output)
        return;
    if (output->m_Values)
        allocator.Deallocate(output->m_Values);
    allocator.Deallocate(output);
}

// --- Streamed ----------------------------------------------------------------------

void SeekStreamedClip(const StreamedClip& streamed, ClipMemory& memory, float time)
{
    // The segments already match this time, so repeated samples at one time, such as curve by
    // curve, cost no stream reads.
    if (time == memory.m_CachedTime)
        return;
    // A NaN cached time compares false both ways: it rewinds too.
    if (!(time >= memory.m_CachedTime))
    {
        memory.m_CachedTime = -INFINITY;
        // Frames vary in length and carry no back link, so an earlier time can only be reached by
        // replaying from the first word.
        memory.m_CursorWord = 0;
        // Cleared as at creation, so that a rewound memory reads exactly
        // what a fresh one does, also for curves whose first key lies
        // after the new time.
        if (memory.m_Segments)
            std::memset(memory.m_Segments, 0,
                        BlockCount(memory.m_StreamedCurveCount) * kSegmentBlockFloats * sizeof(float));
    }
    const uint32_t* words = streamed.m_Data.Get();
    // Without data the count is 0 and the walk below never starts.
    const uint32_t wordCount = words ? streamed.m_DataCount : 0;
    uint32_t cursor = memory.m_CursorWord;
    // The sentinel frame normally ends the walk; the word count ends it on a
    // stream that lacks one, or for a time of +infinity.
    while (cursor < wordCount && wordCount - cursor >= kFrameHeaderWords)
    {
        const float frameTime = WordAsFloat(words[cursor]);
        // Frames are in time order, so the first later one ends the walk. The negated test also
        // stops on a NaN in either time.
        if (!(frameTime <= time))
            break;
        // Cannot underflow, as the loop condition has made sure that the header fits. With 20
        // words left, (20 - 2) / 5 = 3 keys fit, so a stored count of 4 is cut to 3.
        const uint32_t keysFit = (wordCount - cursor - kFrameHeaderWords) / kKeyWords;
        const uint32_t storedKeyCount = words[cursor + 1];
        const uint32_t keyCount = std::min(storedKeyCount, keysFit);
        const uint32_t* key = words + cursor + kFrameHeaderWords;
        for (uint32_t k = 0; k < keyCount; ++k, key += kKeyWords)
        {
            const uint32_t curve = key[0];
            // Keeps a bad index from writing outside the segments; the loop still steps over the
            // key's five words.
            if (curve >= memory.m_StreamedCurveCount)
                continue;
            *SegmentField(memory, curve, 0) = frameTime;
            // Overwrites the curve's previous segment, so after the walk each curve holds its
            // latest key at or before the time.
            for (uint32_t c = 0; c < 4; ++c)
                *SegmentField(memory, curve, 1 + c) = WordAsFloat(key[1 + c]);
        }
        // A rewind does not reset this, so replayed frames count again.
        ++memory.m_FramesRead;
        cursor += kFrameHeaderWords + keyCount * kKeyWords;
        if (keyCount < storedKeyCount)
        {
            cursor = wordCount;  // a frame cut short by the end of the stream is the last one
            break;
        }
    }
    // Left at the first frame not yet applied, where the next forward seek resumes.
    memory.m_CursorWord = cursor;
    memory.m_CachedTime = time;
}

void SampleStreamedClip(const StreamedClip& streamed, ClipMemory& memory, float time, float* output, uint32_t count)
{
    SeekStreamedClip(streamed, memory, time);
    const uint32_t curves = std::min(count, memory.m_StreamedCurveCount);
    const __m128 t = _mm_set1_ps(time);
    uint32_t curve = 0;
    // Whole blocks go four lanes at a time and the rest one by one: of 10 curves, 0 to 7 run here
    // and 8 and 9 below.
    for (; curve + kSegmentBlockCurves <= curves; curve += kSegmentBlockCurves)
    {
        const float* block = memory.m_Segments + size_t(curve / kSegmentBlockCurves) * kSegmentBlockFloats;
        const __m128 u = _mm_sub_ps(t, _mm_load_ps(block));
        __m128 value = _mm_add_ps(_mm_mul_ps(_mm_load_ps(block + 4), u), _mm_load_ps(block + 8));
        value = _mm_add_ps(_mm_mul_ps(value, u), _mm_load_ps(block + 12));
        value = _mm_add_ps(_mm_mul_ps(value, u), _mm_load_ps(block + 16));
        // An unaligned store, since output is the caller's pointer and need not be 16-aligned.
        _mm_storeu_ps(output + curve, value);
    }
    for (; curve < curves; ++curve)
        output[curve] = EvaluateSegment(memory, time, curve);
}

float SampleStreamedCurve(const StreamedClip& streamed, ClipMemory& memory, float time, uint32_t curve)
{
    SeekStreamedClip(streamed, memory, time);
    return curve < memory.m_StreamedCurveCount ? EvaluateSegment(memory, time, curve) : 0.0f;
}

// --- Dense -------------------------------------------------------------------------

DenseFrames DenseClipFrames(const DenseClip& dense, float time)
{
    DenseFrames frames;
    float whole = 0.0f;
    // At 30 samples per second, 0.05 s after the begin time is position 1.5: frames 1 and 2 with
    // fraction 0.5. Past the end both frames clamp to the last one, so the fraction no longer
    // matters.
    frames.fraction = modff((time - dense.m_BeginTime) * dense.m_SampleRate, &whole);
    // At least 0, because std::clamp needs its lower bound not to exceed the upper one.
    const int32_t last = std::max(dense.m_FrameCount - 1, 0);
    // Clamped before the conversion: a frame position beyond int range (or
    // NaN) must not reach it.
    const double lower = std::clamp(double(whole), 0.0, double(last));
    const double upper = std::clamp(double(whole) + 1.0, 0.0, double(last));
    // Only NaN differs from itself; it would pass through the clamp, so it selects frame 0 here.
    frames.lower = whole == whole ? int32_t(lower) : 0;
    frames.upper = whole == whole ? int32_t(upper) : 0;
    return frames;
}

namespace
{
/// The frame-major samples, or null when the part's sizes disagree (which
/// validation refuses; sampling must still stay inside the array).
const float* DenseSamples(const DenseClip& dense)
{
    const float* samples = dense.m_SampleArray.Get();
    // The sign is tested before the cast, which would turn a negative count into a huge one. Ten
    // frames of 6 curves need 60 samples.
    if (!samples || dense.m_FrameCount <= 0 ||
        uint64_t(dense.m_FrameCount) * dense.m_CurveCount > dense.m_SampleArrayCount)
        return nullptr;
    return samples;
}
}  // namespace

void SampleDenseClip(const DenseClip& dense, float time, float* output, uint32_t count)
{
    const uint32_t curves = std::min(count, dense.m_CurveCount);
    const float* samples = DenseSamples(dense);
    if (!samples)
    {
        std::fill(output, output + curves, 0.0f);
        return;
    }
    const DenseFrames frames = DenseClipFrames(dense, time);
    // A row is as wide as the clip's own curve count, even when the caller asks for fewer: with 6
    // curves, frame 3 starts at sample 18.
    const float* lower = samples + size_t(frames.lower) * dense.m_CurveCount;
    const float* upper = samples + size_t(frames.upper) * dense.m_CurveCount;
    for (uint32_t i = 0; i < curves; ++i)
        output[i] = lower[i] + frames.fraction * (upper[i] - lower[i]);
}

float SampleDenseCurve(const DenseClip& dense, float time, uint32_t curve)
{
    const float* samples = DenseSamples(dense);
    // An index past the row would otherwise read a value of the next frame.
    if (!samples || curve >= dense.m_CurveCount)
        return 0.0f;
    const DenseFrames frames = DenseClipFrames(dense, time);
    const float lower = samples[size_t(frames.lower) * dense.m_CurveCount + curve];
    const float upper = samples[size_t(frames.upper) * dense.m_CurveCount + curve];
    return lower + frames.fraction * (upper - lower);
}

// --- Constant ----------------------------------------------------------------------

void SampleConstantClip(const ConstantClip& constants, uint32_t count, float* output)
{
    const float* data = constants.m_Data.Get();
    const uint32_t copied = data ? std::min(count, constants.m_DataCount) : 0;
    // Skips the call when there is nothing to copy, as memcpy must not get a null pointer even for
    // zero bytes. Output beyond the copied values keeps its content.
    if (copied != 0)
        std::memcpy(output, data, copied * sizeof(float));
}

float ConstantClipValue(const ConstantClip& constants, uint32_t curve)
{
    const float* data = constants.m_Data.Get();
    return data && curve < constants.m_DataCount ? data[curve] : 0.0f;
}

// --- The whole clip ----------------------------------------------------------------

uint32_t ClipCurveCount(const Clip& clip)
{
    const uint64_t count = uint64_t(clip.m_StreamedClip.m_CurveCount) + clip.m_DenseClip.m_CurveCount +
                           clip.m_ConstantClip.m_DataCount;
    // Saturates instead of wrapping to a small count.
    return count > UINT32_MAX ? UINT32_MAX : uint32_t(count);
}

void SampleClip(const Clip& clip, float time, ClipMemory& memory, ClipOutput& output)
{
    uint32_t written = 0;
    // Each part is cut to this room before it is added to written, so the unsigned difference
    // cannot wrap. With room for 12 values, 8 streamed and 6 dense curves, the dense part gets 4
    // and the constants 0.
    auto room = [&] { return output.m_Count - written; };
    const uint32_t streamed = std::min(room(), memory.m_StreamedCurveCount);
    SampleStreamedClip(clip.m_StreamedClip, memory, time, output.m_Values, streamed);
    written += streamed;
    const uint32_t dense = std::min(room(), clip.m_DenseClip.m_CurveCount);
    SampleDenseClip(clip.m_DenseClip, time, output.m_Values + written, dense);
    written += dense;
    SampleConstantClip(clip.m_ConstantClip, std::min(room(), memory.m_ConstantCurveCount), output.m_Values + written);
}

float SampleClipCurve(const Clip& clip, float time, ClipMemory& memory, uint32_t curveIndex)
{
    const uint32_t streamed = clip.m_StreamedClip.m_CurveCount;
    if (curveIndex < streamed)
        return SampleStreamedCurve(clip.m_StreamedClip, memory, time, curveIndex);
    // Makes the index relative to the next part: with 8 streamed and 6 dense curves, index 15
    // becomes 7 here and then constant 1. Only the streamed branch touches memory.
    curveIndex -= streamed;
    if (curveIndex < clip.m_DenseClip.m_CurveCount)
        return SampleDenseCurve(clip.m_DenseClip, time, curveIndex);
    return ConstantClipValue(clip.m_ConstantClip, curveIndex - clip.m_DenseClip.m_CurveCount);
}
}  // namespace kelvora::clip

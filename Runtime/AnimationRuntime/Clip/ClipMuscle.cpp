/*
 * Turns a normalised time into clip seconds, samples the muscle slots there into transforms, and
 * checks stored constants. The getters for motion, root and goals all go through GetSlotsX, which
 * maps seven slots to curves through m_IndexArray and samples them with the caller's ClipMemory.
 * Sampling does not check a curve index against the clip, so ValidateClipMuscleConstant has to
 * accept a stored constant first.
 */
#include "Runtime/AnimationRuntime/Clip/ClipMuscle.h"

#include <cmath>
#include <cstring>

#include "Runtime/AnimationRuntime/Clip/ClipMuscleNames.h"
#include "Runtime/AnimationRuntime/Memory/Float4Math.h"

namespace kelvora::clip
{
float ComputeClipTime(float normalisedTime, float startTime, float stopTime, float cycleOffset, bool loop,
                      bool reverse, float& outNormalisedTime, float& outCycleCount)
{
    // modff truncates toward zero. Looping at 2.25 with offset 0.5 gives 2 cycles and u = 0.75;
    // over a range of 1 to 3 seconds that is 2.5, or 1.5 when reversed.
    float cycles = 0.0f;
    const float fraction = modff(normalisedTime + cycleOffset, &cycles);
    outCycleCount = cycles;
    // Without looping, cycleOffset changes only outCycleCount, not the sampled time.
    float u = loop ? fraction : std::fmin(std::fmax(normalisedTime, 0.0f), 1.0f);
    if (reverse)
        u = 1.0f - u;
    outNormalisedTime = u;
    return startTime + u * (stopTime - startTime);
}

namespace
{
void GetSlotsX(math::xform& outX, const ClipMuscleConstant& constant, ClipMemory& memory, float clipTime,
               uint32_t base)
{
    // These defaults form the identity, with the last value as the rotation's w; they stand when
    // there is no clip.
    float values[7] = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    if (const Clip* clip = constant.m_Clip.Get())
        for (uint32_t c = 0; c < 7; ++c)
        {
            const int32_t curve = constant.m_IndexArray[base + c];
            // Index -1 keeps the default, so an unbound w stays 1. Other negative indices write 0
            // and never reach the unsigned cast.
            if (curve != -1)
                values[c] = curve >= 0 ? SampleClipCurve(*clip, clipTime, memory, uint32_t(curve)) : 0.0f;
        }
    outX = math::xform();
    outX.t = math::float4(values[0], values[1], values[2], 0.0f);
    outX.q = math::normalize(math::float4(values[3], values[4], values[5], values[6]));
}
}  // namespace

void GetMotionX(math::xform& outX, const ClipMuscleConstant& constant, ClipMemory& memory, float clipTime)
{
    GetSlotsX(outX, constant, memory, clipTime, kMotionSlot);
}

void GetRootX(math::xform& outX, const ClipMuscleConstant& constant, ClipMemory& memory, float clipTime)
{
    GetSlotsX(outX, constant, memory, clipTime, kRootSlot);
}

void GetGoalX(math::xform& outX, const ClipMuscleConstant& constant, ClipMemory& memory, float clipTime,
              uint32_t goal)
{
    // A larger goal would index past the goal slots, so it yields the identity instead.
    if (goal >= kHumanGoalCount)
    {
        outX = math::xform();
        return;
    }
    // Each goal takes seven slots, so goal 2 starts at kGoalSlot + 14.
    GetSlotsX(outX, constant, memory, clipTime, kGoalSlot + 7 * goal);
}

void ClipPreviousRootAndFeet(const ClipMuscleConstant& constant, const ClipMuscleInput& input,
                             MotionOutput& output, ClipMemory& memory)
{
    // Required outputs of ComputeClipTime, unused here; all three transforms share the one clip
    // time.
    float u = 0.0f, cycles = 0.0f;
    const float clipTime = ComputeClipTime(input.previousTime, constant.m_StartTime, constant.m_StopTime,
                                           input.cycleOffset + constant.m_CycleOffset, constant.m_LoopTime,
                                           input.reverse, u, cycles);
    GetRootX(output.m_PrevRootX, constant, memory, clipTime);
    GetGoalX(output.m_PrevLeftFootX, constant, memory, clipTime, 0);
    GetGoalX(output.m_PrevRightFootX, constant, memory, clipTime, 1);
}

// --- Validation --------------------------------------------------------------------

namespace
{
// Walks the frames, each a time, a key count and five words per key, returning null when the
// stream is sound. With 14 words, a first frame of 2 keys takes 12 and the closing frame the last
// 2.
const char* CheckKeyStream(const StreamedClip& streamed)
{
    const uint32_t* words = streamed.m_Data.Get();
    const uint32_t count = streamed.m_DataCount;
    if (count == 0)
        return nullptr;
    if (!words)
        return "a key stream without data";
    float previousTime = -INFINITY;
    uint32_t cursor = 0;
    while (true)
    {
        // The cursor never passes count, so this subtraction cannot wrap.
        if (count - cursor < 2)
            return "a key frame cut short";
        float time;
        std::memcpy(&time, &words[cursor], sizeof(time));
        const uint32_t keys = words[cursor + 1];
        // Written as a negation so that a NaN time fails too; equal times pass.
        if (!(time >= previousTime))
            return "key frames out of time order";
        // Dividing the remaining words avoids overflow in 5 * keys and keeps the reads below in
        // bounds.
        if (keys > (count - cursor - 2) / 5)
            return "a key count past the end of the stream";
        for (uint32_t k = 0; k < keys; ++k)
            if (words[cursor + 2 + 5 * k] >= streamed.m_CurveCount)
                return "a key for a curve past the streamed curves";
        cursor += 2 + 5 * keys;
        if (time == INFINITY)
        {
            if (keys != 0)
                return "keys in the closing frame";
            return cursor == count ? nullptr : "words after the closing frame";
        }
        if (cursor == count)
            return "a key stream without its closing frame";
        previousTime = time;
    }
}
}  // namespace

bool ValidateClipMuscleConstant(const ClipMuscleConstant& constant, const char** outProblem)
{
    const char* problem = nullptr;
    const Clip* clip = constant.m_Clip.Get();
    // Summed in 64 bits so that large stored counts cannot wrap. Without a clip the total is 0,
    // and only -1 passes as an index.
    const uint64_t curves = clip ? uint64_t(clip->m_StreamedClip.m_CurveCount) + clip->m_DenseClip.m_CurveCount +
                                       clip->m_ConstantClip.m_DataCount
                                 : 0;
    for (int32_t index : constant.m_IndexArray)
        if (index != -1 && (index < 0 || uint64_t(index) >= curves))
            problem = "a muscle slot bound to a curve the clip lacks";
    if (!problem && constant.m_ValueArrayDeltaCount < curves)
        problem = "fewer value deltas than curves";
    if (!problem && constant.m_ValueArrayDeltaCount != 0 && constant.m_ValueArrayDelta.IsNull())
        problem = "value deltas without data";
    if (!problem && clip)
    {
        const DenseClip& dense = clip->m_DenseClip;
        // The sign test comes first because a negative frame count would become huge in the
        // unsigned cast.
        if (dense.m_FrameCount < 0 ||
            uint64_t(dense.m_FrameCount) * dense.m_CurveCount != dense.m_SampleArrayCount)
            problem = "dense samples that are not frames times curves";
        else if (dense.m_SampleArrayCount != 0 && dense.m_SampleArray.IsNull())
            problem = "dense samples without data";
        else if (dense.m_FrameCount > 0 && !(dense.m_SampleRate > 0.0f && std::isfinite(dense.m_SampleRate)))
            problem = "dense frames without a positive finite sample rate";
        else if (clip->m_ConstantClip.m_DataCount != 0 && clip->m_ConstantClip.m_Data.IsNull())
            problem = "constants without data";
        else
            problem = CheckKeyStream(clip->m_StreamedClip);
    }
    // Success writes null here, so a caller's old message does not survive.
    if (outProblem)
        *outProblem = problem;
    return problem == nullptr;
}
}  // namespace kelvora::clip

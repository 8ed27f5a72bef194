#pragma once
// What an animator reads of a clip constant besides its curves: the clip
// time of a state's normalised time, the motion, body-root and goal
// transforms at a clip time, the previous root and feet of a humanoid clip,
// and the check a stored constant passes before a clip keeps it.
#include <cstdint>

#include "Runtime/AnimationRuntime/Clip/ClipMuscleConstant.h"
#include "Runtime/AnimationRuntime/Clip/ClipSampling.h"
#include "Runtime/AnimationRuntime/Clip/MotionOutput.h"

namespace kelvora::clip
{
/// One clip's evaluation request, from the evaluation driver.
struct ClipMuscleInput
{
    float time = 0.0f;          // normalised: 0 at the clip's start, 1 at its stop
    float previousTime = 0.0f;  // normalised, at the previous evaluation
    int32_t targetIndex = 0;    // the target matching aims at
    float targetTime = 1.0f;    // normalised
    bool reverse = false;
    bool mirror = false;
    float cycleOffset = 0.0f;  // cycles, added to the clip's own
};

/// The clip time of normalisedTime. Looping, u is the fraction of
/// normalisedTime + cycleOffset (with its sign, so negative before the
/// start); otherwise normalisedTime clamped to [0, 1]. Reversed, 1 - u.
/// outCycleCount is the integral part of normalisedTime + cycleOffset, with
/// its sign (-0 for -0.3).
float ComputeClipTime(float normalisedTime, float startTime, float stopTime, float cycleOffset, bool loop,
                      bool reverse, float& outNormalisedTime, float& outCycleCount);

/// Transforms from seven consecutive slots (T x, y, z, Q x, y, z, w): a slot
/// without a curve reads 0, the rotation's w 1; the rotation is normalised,
/// the scale 1. No curves (or no clip) give the identity.
void GetMotionX(math::xform& outX, const ClipMuscleConstant& constant, ClipMemory& memory, float clipTime);
void GetRootX(math::xform& outX, const ClipMuscleConstant& constant, ClipMemory& memory, float clipTime);
/// goal 0 left foot, 1 right foot, 2 left hand, 3 right hand.
void GetGoalX(math::xform& outX, const ClipMuscleConstant& constant, ClipMemory& memory, float clipTime,
              uint32_t goal);

/// m_PrevRootX, m_PrevLeftFootX and m_PrevRightFootX at the input's previous
/// time; nothing else of output is written.
void ClipPreviousRootAndFeet(const ClipMuscleConstant& constant, const ClipMuscleInput& input,
                             MotionOutput& output, ClipMemory& memory);

/// A stored constant is sampled in place, so it is checked first: every
/// m_IndexArray entry -1 or a curve of the clip, a value delta per curve,
/// dense samples = frames x curves with a positive finite rate when there are
/// frames, and a key stream that parses within its words (key counts that
/// fit, curve indices below the streamed count, ascending times, a last
/// frame at +infinity without keys). outProblem names the first failure.
bool ValidateClipMuscleConstant(const ClipMuscleConstant& constant, const char** outProblem = nullptr);
}  // namespace kelvora::clip

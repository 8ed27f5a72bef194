#pragma once
// The names of the 134 clip muscle values: slot k of a clip's m_IndexArray
// names the curve that carries value k. Slots 0 to 6 are the motion
// transform, 7 to 13 the body root, 14 + 7g to 20 + 7g goal g, 42 to 93 the
// body muscles and 94 to 133 the fingers. The tables are process-wide,
// filled once by BuildMuscleNameTable during the animator's class set-up (on
// the main thread, before any evaluation) and read-only afterwards.
#include <cstdint>

#include "Runtime/AnimationRuntime/Memory/Records.h"

namespace kelvora::clip
{
inline constexpr uint32_t kClipMuscleValueCount = kClipIndexArraySize;
inline constexpr uint32_t kMuscleNameBytes = 128;  // per slot, NUL included

inline constexpr uint32_t kMotionSlot = 0;
inline constexpr uint32_t kRootSlot = 7;
inline constexpr uint32_t kGoalSlot = 14;  // + 7 goal
inline constexpr uint32_t kMuscleSlot = 42;
inline constexpr uint32_t kLeftFingerSlot = 94;
inline constexpr uint32_t kRightFingerSlot = 114;

struct MuscleHashEntry
{
    int32_t slot = 0;
    uint32_t hash = 0;  // CRC-32 of the slot's name
};

/// Fills the names and the hash index (sorted by hash); a second call
/// writes the same content.
void BuildMuscleNameTable();
/// Slot's name; "" before the build or for a slot past the table.
const char* GetClipMuscleName(uint32_t slot);
/// The 134 (slot, hash) pairs, by ascending hash after the build.
const MuscleHashEntry* GetMuscleHashIndex();
/// The slot whose name hashes to hash (a bisection of the index), or -1.
int32_t FindClipMuscleSlot(uint32_t hash);
}  // namespace kelvora::clip

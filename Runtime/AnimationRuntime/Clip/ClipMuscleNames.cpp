/*
 * Composes the name of each clip muscle value in a fixed-size slot and pairs it with its CRC-32,
 * so that callers can go from slot to name and from hash to slot. BuildMuscleNameTable first
 * completes the text of the slots, then hashes and sorts; the lookups only read the resulting
 * static arrays. Nothing here locks, so the build has to finish before another thread reads.
 */
#include "Runtime/AnimationRuntime/Clip/ClipMuscleNames.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "Runtime/AnimationRuntime/Human.h"
#include "Runtime/Serialize/WebStream/Crc32.h"

namespace kelvora::clip
{
namespace
{
// Zero-initialised static storage: every slot reads "" until the build.
char s_names[kClipMuscleValueCount][kMuscleNameBytes];
MuscleHashEntry s_hashIndex[kClipMuscleValueCount];

/// Each text operation is bounded by the slot: at most the room left, the
/// last byte always NUL.
void Copy(uint32_t slot, const char* text)
{
    // strncpy pads a short text with NULs up to the slot's end, but writes no terminator for one
    // of 128 characters or more; the next line supplies it.
    std::strncpy(s_names[slot], text, kMuscleNameBytes);
    s_names[slot][kMuscleNameBytes - 1] = '\0';
}
void Append(uint32_t slot, const char* text)
{
    char* name = s_names[slot];
    const size_t length = std::strlen(name);
    // strncat adds its own NUL after the count, hence the 1 taken off the room: a 9-character name
    // can grow by 118.
    std::strncat(name, text, kMuscleNameBytes - 1 - length);
}

constexpr const char* kTransformNames[] = {"MotionT.x", "MotionT.y", "MotionT.z", "MotionQ.x", "MotionQ.y",
                                           "MotionQ.z", "MotionQ.w", "RootT.x",   "RootT.y",   "RootT.z",
                                           "RootQ.x",   "RootQ.y",   "RootQ.z",   "RootQ.w"};
constexpr const char* kAxes[] = {".x", ".y", ".z", ".w"};
}  // namespace

void BuildMuscleNameTable()
{
    for (uint32_t slot = 0; slot < std::size(kTransformNames); ++slot)
        Copy(slot, kTransformNames[slot]);
    for (uint32_t goal = 0; goal < human::kLastGoal; ++goal)
    {
        const char* bone = human::BoneName(uint32_t(human::kGoalChain[goal][0]));
        const uint32_t base = kGoalSlot + 7 * goal;
        for (uint32_t c = 0; c < 7; ++c)
        {
            // Components 0 to 2 are the position, 3 to 6 the rotation. Goal 1 with c = 4 is slot
            // 14 + 7 + 4 = 25 and ends in "Q.y".
            Copy(base + c, bone);
            Append(base + c, c < 3 ? "T" : "Q");
            Append(base + c, kAxes[c < 3 ? c : c - 3]);
        }
    }
    for (uint32_t muscle = 0; muscle < human::kLastMuscle; ++muscle)
        Copy(kMuscleSlot + muscle, human::MuscleName(muscle));
    const struct
    {
        uint32_t base;
        const char* prefix;
    } hands[] = {{kLeftFingerSlot, "LeftHand."}, {kRightFingerSlot, "RightHand."}};
    for (const auto& hand : hands)
        for (uint32_t finger = 0; finger < 5; ++finger)
            for (uint32_t value = 0; value < 4; ++value)
            {
                // The third left finger (2) with value 3 lands in 94 + 8 + 3 = 105, its right-hand
                // twin in 125.
                const uint32_t slot = hand.base + 4 * finger + value;
                Copy(slot, hand.prefix);
                Append(slot, human::FingerName(finger));
                Append(slot, ".");
                Append(slot, human::FingerDoFName(value));
            }
    // Runs after every name is complete, since the hash covers the whole text without its NUL.
    for (uint32_t slot = 0; slot < kClipMuscleValueCount; ++slot)
        s_hashIndex[slot] = {int32_t(slot), ~ComputeCRC32(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(s_names[slot]),
                                                          std::strlen(s_names[slot]))};
    std::sort(std::begin(s_hashIndex), std::end(s_hashIndex),
              [](const MuscleHashEntry& a, const MuscleHashEntry& b) { return a.hash < b.hash; });
}

const char* GetClipMuscleName(uint32_t slot) { return slot < kClipMuscleValueCount ? s_names[slot] : ""; }

const MuscleHashEntry* GetMuscleHashIndex() { return s_hashIndex; }

int32_t FindClipMuscleSlot(uint32_t hash)
{
    const MuscleHashEntry* begin = s_hashIndex;
    const MuscleHashEntry* end = begin + kClipMuscleValueCount;
    const MuscleHashEntry* found = std::lower_bound(
        begin, end, hash, [](const MuscleHashEntry& entry, uint32_t value) { return entry.hash < value; });
    // The end test comes first: a hash above all entries yields end, which must not be
    // dereferenced.
    return found != end && found->hash == hash ? found->slot : -1;
}
}  // namespace kelvora::clip

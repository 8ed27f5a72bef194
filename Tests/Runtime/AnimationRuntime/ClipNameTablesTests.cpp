// The plug-name and clip-muscle-name tables, hashed by zlib's crc32.
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <zlib.h>

#include "Runtime/AnimationRuntime/Clip/ClipMuscleNames.h"
#include "Runtime/AnimationRuntime/PlugNameTable.h"

namespace
{
using namespace kelvora;

// Holds two name tables against hashes computed by zlib and against names written out here, so
// neither table is checked by its own hash code. The plug-name table needs no build call and must
// be complete for whichever thread asks first. The clip muscle names are empty until
// BuildMuscleNameTable has run, so the tests that read names or the hash index call it first.
// ZlibCrc supplies the expected hash in both halves.
uint32_t ZlibCrc(const char* text)
{
    return uint32_t(crc32(0, reinterpret_cast<const Bytef*>(text), uInt(std::strlen(text))));
}

TEST(PlugNameTable, IdsAreTheCrcOfTheNamesInTableOrder)
{
    // The literal 43 pins the position and the constant beside it must agree, so moving the name
    // without the constant fails.
    EXPECT_EQ(GetPlugNameID(43), ZlibCrc("GravityWeight"));
    EXPECT_EQ(GetPlugNameID(kGravityWeightPlug), ZlibCrc("GravityWeight"));
    EXPECT_EQ(GetPlugNameID(0), ZlibCrc("T"));
    const PlugNameTable& table = GetPlugNameTable();
    // The first and last name of each row of the table.
    const std::pair<uint32_t, const char*> rows[] = {
        {0, "T"},           {11, "W"},          {12, "Result"},       {20, "In"},
        {21, "Out"},        {26, "RangeE"},     {27, "WeightA"},      {31, "WeightE"},
        {32, "OutA"},       {36, "OutE"},       {37, "Num"},          {43, "GravityWeight"},
        {44, "SrcRefX"},    {52, "Condition"},  {53, "StateTime"},    {59, "TransitionOffset"},
        {60, "TransitionStartTime"}, {64, "StateWeight"}, {65, "StabilizeFeet"}, {67, "LeftFoot.WeightT"},
        {72, "LookAt"},     {73, "LeftFootX"},  {78, "RightFootSpeedQ"}, {79, "LeftFootStableT"},
        {86, "RootStableQ"}, {87, "LeftFootProjX"}, {91, "RightFootSafeX"}, {92, "PositionX"},
        {102, "DynamicCurve"},
    };
    // A name added or dropped shifts the rows behind it, which the hash check below cannot see,
    // since it compares an entry's hash with its own name.
    for (const auto& [index, name] : rows)
        EXPECT_STREQ(table.entries[index].name, name) << index;
    std::set<uint32_t> ids;
    for (const PlugName& entry : table.entries)
    {
        // Stops the test before strlen would read through a null name.
        ASSERT_NE(entry.name, nullptr);
        EXPECT_EQ(entry.id, ZlibCrc(entry.name)) << entry.name;
        ids.insert(entry.id);
    }
    // A full-sized set proves that no name appears twice and that no two names share a hash.
    EXPECT_EQ(ids.size(), kPlugNameCount);
    EXPECT_EQ(GetPlugNameID(67), ZlibCrc("LeftFoot.WeightT"));  // the dot is hashed
    // Index 102 holds the last name, so 103 is the first one past the end; it must give 0 and not
    // read beyond the table.
    EXPECT_EQ(GetPlugNameID(103), 0u);
    // The largest index catches a bounds check that adds to the index first, since 0xFFFFFFFF + 1
    // wraps to 0.
    EXPECT_EQ(GetPlugNameID(0xFFFFFFFFu), 0u);
}

// Each ctest run is a process of its own, so this is the table's first use.
TEST(PlugNameTableStress, ConcurrentFirstUseSeesTheFinishedTable)
{
    std::vector<std::thread> threads;
    // Elements of type int let the threads write side by side; vector<bool> packs its elements
    // into shared words, and these writes would then be a data race.
    std::vector<int> complete(8, 0);
    std::latch start(8);  // all eight reach the first use together
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &complete, &start] {
            // Waiting here leaves the cost of starting threads out of the race, so that the first
            // calls overlap as far as possible.
            start.arrive_and_wait();
            const PlugNameTable& table = GetPlugNameTable();
            int ok = 1;
            // The null test comes first in the expression, so a half-built entry turns ok to 0 and
            // does not crash in strlen.
            for (const PlugName& entry : table.entries)
                ok &= entry.name != nullptr && entry.id == ZlibCrc(entry.name);
            // Goes through the lookup too, which must see the same finished table.
            ok &= GetPlugNameID(43) == ZlibCrc("GravityWeight");
            complete[size_t(t)] = ok;
        });
    // Joining makes the threads' writes visible here; reading complete any earlier would race with
    // them.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(complete, std::vector<int>(8, 1));
}

// The list in slot order, as the clip muscle values are named.
const char* const kExpectedMuscleNames[] = {
    "MotionT.x", "MotionT.y", "MotionT.z", "MotionQ.x", "MotionQ.y", "MotionQ.z", "MotionQ.w", "RootT.x", "RootT.y",
    "RootT.z", "RootQ.x", "RootQ.y", "RootQ.z", "RootQ.w", "LeftFootT.x", "LeftFootT.y", "LeftFootT.z",
    "LeftFootQ.x", "LeftFootQ.y", "LeftFootQ.z", "LeftFootQ.w", "RightFootT.x", "RightFootT.y", "RightFootT.z",
    "RightFootQ.x", "RightFootQ.y", "RightFootQ.z", "RightFootQ.w", "LeftHandT.x", "LeftHandT.y", "LeftHandT.z",
    "LeftHandQ.x", "LeftHandQ.y", "LeftHandQ.z", "LeftHandQ.w", "RightHandT.x", "RightHandT.y", "RightHandT.z",
    "RightHandQ.x", "RightHandQ.y", "RightHandQ.z", "RightHandQ.w", "Spine Front-Back", "Spine Left-Right",
    "Spine Twist Left-Right", "Chest Front-Back", "Chest Left-Right", "Chest Twist Left-Right", "Neck Nod Down-Up",
    "Neck Tilt Left-Right", "Neck Turn Left-Right", "Head Nod Down-Up", "Head Tilt Left-Right",
    "Head Turn Left-Right", "Left Eye Down-Up", "Left Eye In-Out", "Right Eye Down-Up", "Right Eye In-Out",
    "Jaw Close", "Jaw Left-Right", "Left Upper Leg Front-Back", "Left Upper Leg In-Out",
    "Left Upper Leg Twist In-Out", "Left Lower Leg Stretch", "Left Lower Leg Twist In-Out", "Left Foot Up-Down",
    "Left Foot Twist In-Out", "Left Toes Up-Down", "Right Upper Leg Front-Back", "Right Upper Leg In-Out",
    "Right Upper Leg Twist In-Out", "Right Lower Leg Stretch", "Right Lower Leg Twist In-Out",
    "Right Foot Up-Down", "Right Foot Twist In-Out", "Right Toes Up-Down", "Left Shoulder Down-Up",
    "Left Shoulder Front-Back", "Left Arm Down-Up", "Left Arm Front-Back", "Left Arm Twist In-Out",
    "Left Forearm Stretch", "Left Forearm Twist In-Out", "Left Hand Down-Up", "Left Hand In-Out",
    "Right Shoulder Down-Up", "Right Shoulder Front-Back", "Right Arm Down-Up", "Right Arm Front-Back",
    "Right Arm Twist In-Out", "Right Forearm Stretch", "Right Forearm Twist In-Out", "Right Hand Down-Up",
    "Right Hand In-Out", "LeftHand.Thumb.1 Stretched", "LeftHand.Thumb.Spread", "LeftHand.Thumb.2 Stretched",
    "LeftHand.Thumb.3 Stretched", "LeftHand.Index.1 Stretched", "LeftHand.Index.Spread",
    "LeftHand.Index.2 Stretched", "LeftHand.Index.3 Stretched", "LeftHand.Middle.1 Stretched",
    "LeftHand.Middle.Spread", "LeftHand.Middle.2 Stretched", "LeftHand.Middle.3 Stretched",
    "LeftHand.Ring.1 Stretched", "LeftHand.Ring.Spread", "LeftHand.Ring.2 Stretched", "LeftHand.Ring.3 Stretched",
    "LeftHand.Little.1 Stretched", "LeftHand.Little.Spread", "LeftHand.Little.2 Stretched",
    "LeftHand.Little.3 Stretched", "RightHand.Thumb.1 Stretched", "RightHand.Thumb.Spread",
    "RightHand.Thumb.2 Stretched", "RightHand.Thumb.3 Stretched", "RightHand.Index.1 Stretched",
    "RightHand.Index.Spread", "RightHand.Index.2 Stretched", "RightHand.Index.3 Stretched",
    "RightHand.Middle.1 Stretched", "RightHand.Middle.Spread", "RightHand.Middle.2 Stretched",
    "RightHand.Middle.3 Stretched", "RightHand.Ring.1 Stretched", "RightHand.Ring.Spread",
    "RightHand.Ring.2 Stretched", "RightHand.Ring.3 Stretched", "RightHand.Little.1 Stretched",
    "RightHand.Little.Spread", "RightHand.Little.2 Stretched", "RightHand.Little.3 Stretched",
};
// The loops below index this list up to kClipMuscleValueCount, so a shorter list would be read
// past its end. The count is 134: six transforms of seven values, 52 body muscles and 40 finger
// values.
static_assert(std::size(kExpectedMuscleNames) == clip::kClipMuscleValueCount);

TEST(ClipMuscleNames, EmptyUntilBuiltThenTheListInSlotOrder)
{
    // Each ctest run is a process of its own: nothing has built the table.
    for (uint32_t slot = 0; slot < clip::kClipMuscleValueCount; ++slot)
        EXPECT_STREQ(clip::GetClipMuscleName(slot), "") << slot;
    // Must stay after the loop above, which needs a process where the names have not been built.
    clip::BuildMuscleNameTable();
    size_t longest = 0;
    for (uint32_t slot = 0; slot < clip::kClipMuscleValueCount; ++slot)
    {
        EXPECT_STREQ(clip::GetClipMuscleName(slot), kExpectedMuscleNames[slot]) << slot;
        longest = std::max(longest, std::strlen(clip::GetClipMuscleName(slot)));
    }
    // Names such as "Right Upper Leg Twist In-Out" have 28 characters, so any storage for a name
    // must hold 29 with the closing zero.
    EXPECT_EQ(longest, 28u);
    const std::pair<uint32_t, const char*> named[] = {
        {0, "MotionT.x"}, {13, "RootQ.w"}, {14, "LeftFootT.x"}, {41, "RightHandQ.w"}, {42, "Spine Front-Back"},
        {93, "Right Hand In-Out"}, {94, "LeftHand.Thumb.1 Stretched"}, {133, "RightHand.Little.3 Stretched"},
    };
    for (const auto& [slot, name] : named)
        EXPECT_STREQ(clip::GetClipMuscleName(slot), name);
    // Slot 133 is the last, so 134 gives an empty name even after the build.
    EXPECT_STREQ(clip::GetClipMuscleName(134), "");
}

TEST(ClipMuscleNames, HashIndexIsSortedDistinctAndFindsEverySlot)
{
    clip::BuildMuscleNameTable();
    const clip::MuscleHashEntry* index = clip::GetMuscleHashIndex();
    // A copy, because index points at the live table, and the second build below is compared with
    // what the first one left.
    const std::vector<clip::MuscleHashEntry> first(index, index + clip::kClipMuscleValueCount);
    // The first three hashes are written out, so the start of the order is fixed without calling
    // zlib.
    EXPECT_EQ(first[0].hash, 0x03538307u);
    EXPECT_STREQ(clip::GetClipMuscleName(uint32_t(first[0].slot)), "Right Hand Down-Up");
    EXPECT_EQ(first[1].hash, 0x0934FEA1u);
    // Slot 0 is "MotionT.x", which shows that the index follows the hashes and not the slots.
    EXPECT_EQ(first[1].slot, 0);
    EXPECT_EQ(first[2].hash, 0x096A7519u);
    EXPECT_STREQ(clip::GetClipMuscleName(uint32_t(first[2].slot)), "LeftHandQ.w");
    std::set<int32_t> slots;
    for (uint32_t i = 0; i < clip::kClipMuscleValueCount; ++i)
    {
        if (i > 0)
            EXPECT_LT(first[i - 1].hash, first[i].hash);  // sorted and distinct
        // The slot leads back to the expected name, so an entry whose hash and slot were parted by
        // the sort fails here.
        EXPECT_EQ(first[i].hash, ZlibCrc(kExpectedMuscleNames[first[i].slot]));
        EXPECT_EQ(clip::FindClipMuscleSlot(first[i].hash), first[i].slot);
        slots.insert(first[i].slot);
    }
    // As many distinct slots as entries means that no slot is missing from the index and none is
    // listed twice.
    EXPECT_EQ(slots.size(), clip::kClipMuscleValueCount);
    // Near misses: a component that translations lack, the first word of a longer name, and a
    // wrong case.
    for (const char* absent : {"MotionT.w", "", "Spine", "RootQ.W"})
        EXPECT_EQ(clip::FindClipMuscleSlot(ZlibCrc(absent)), -1) << absent;
    // 0 is below the smallest hash, 0x03538307, and the next line tries the largest possible
    // value, so a search is tested at both ends.
    EXPECT_EQ(clip::FindClipMuscleSlot(0), -1);
    EXPECT_EQ(clip::FindClipMuscleSlot(0xFFFFFFFFu), -1);

    // A second build must change nothing, and the pointer taken before it must still show the same
    // entries.
    clip::BuildMuscleNameTable();
    for (uint32_t i = 0; i < clip::kClipMuscleValueCount; ++i)
    {
        EXPECT_EQ(index[i].hash, first[i].hash);
        EXPECT_EQ(index[i].slot, first[i].slot);
        EXPECT_STREQ(clip::GetClipMuscleName(i), kExpectedMuscleNames[i]);
    }
}
}  // namespace

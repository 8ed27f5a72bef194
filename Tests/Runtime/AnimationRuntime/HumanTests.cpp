// The human description, its tables and name lookups, the pose mask, the
// CRC-32 table and the validator of humans read from files.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include <zlib.h>

#include "Runtime/AnimationRuntime/Crc32Table.h"
#include "Runtime/AnimationRuntime/Human.h"
#include "Tests/Runtime/AnimationRuntime/SkeletonTestSupport.h"
#include "Tests/Runtime/AnimationRuntime/VocabularyTables.h"

using namespace kelvora::human;
using kelvora::math::float4;
using kelvora::math::xform;

TEST(HumanTest, TheDefaultHumanDividesTheMassesByTheirSingleprecisionSum)
{
    const Human human;
    float sum = 0.0f, stored = 0.0f;
    for (float m : kBoneDefaultMass)
        sum += m;
    // Float addition rounds at each step, so the sum depends on the order and precision of this
    // loop; summing in double or in another order could miss the exact value.
    EXPECT_EQ(sum, vocabulary_tables::kHumanMassSum);  // 82.49999, not 82.5
    for (uint32_t i = 0; i < kLastBone; ++i)
    {
        EXPECT_EQ(human.m_HumanBoneMass[i], vocabulary_tables::kHumanMass[i]) << BoneName(i);
        stored += human.m_HumanBoneMass[i];
        EXPECT_EQ(human.m_HumanBoneIndex[i], -1);
        EXPECT_EQ(human.m_ColliderIndex[i], -1);
    }
    // 12 / 82.49999 is about 0.14545456 while 12 / 82.5 is about 0.14545455: the divisor's
    // rounding reaches the last digits of the stored mass.
    EXPECT_EQ(human.m_HumanBoneMass[kHips], 0.14545456f);
    EXPECT_EQ(human.m_HumanBoneMass[kChest], 0.2909091f);
    EXPECT_NEAR(stored, 1.0f, 2e-7f);
    for (int bone : {kLeftEye, kRightEye, kJaw})
        EXPECT_EQ(human.m_HumanBoneMass[bone], 0.0f);
    EXPECT_EQ(human.m_RootX, xform());
    EXPECT_TRUE(human.m_Skeleton.IsNull() && human.m_SkeletonPose.IsNull() && human.m_LeftHand.IsNull() &&
                human.m_RightHand.IsNull());
    EXPECT_EQ(human.m_HandlesCount + human.m_ColliderCount, 0u);
    EXPECT_EQ(human.m_Scale, 1.0f);
    for (float twist : {human.m_ArmTwist, human.m_ForeArmTwist, human.m_UpperLegTwist, human.m_LegTwist})
        EXPECT_EQ(twist, 0.5f);
    EXPECT_EQ(human.m_ArmStretch, 0.05f);
    EXPECT_EQ(human.m_LegStretch, 0.05f);
    EXPECT_EQ(human.m_FeetSpacing, 0.0f);
    EXPECT_FALSE(human.m_HasLeftHand || human.m_HasRightHand);

    const Hand hand;
    for (int32_t index : hand.m_HandBoneIndex)
        EXPECT_EQ(index, -1);
    const HumanPose pose;
    EXPECT_EQ(pose.m_RootX, xform());
    EXPECT_EQ(pose.m_LookAtWeight, float4(0, 0, 0, 0));
    for (const HumanGoal& goal : pose.m_GoalArray)
    {
        EXPECT_EQ(goal.m_X, xform());
        EXPECT_EQ(goal.m_WeightT + goal.m_WeightR, 0.0f);
    }
    EXPECT_EQ(pose.m_LeftHandPose.m_GrabX, xform());
    EXPECT_EQ(pose.m_RightHandPose.m_DoFArray[19], 0.0f);
    EXPECT_EQ(pose.m_DoFArray[51], 0.0f);

    HandPose from, to;
    from.m_DoFArray[7] = 0.25f;
    from.m_Grab = 3.0f;
    from.m_GrabX.t = float4(1, 2, 3, 0);
    // The source comes first here, unlike the human pose operations, which take the destination
    // first. The finger values go across, and the grab fields of the destination keep their
    // defaults.
    HandPoseCopyDoF(from, to);
    EXPECT_EQ(to.m_DoFArray[7], 0.25f);
    EXPECT_EQ(to.m_Grab, 0.0f);
    EXPECT_EQ(to.m_GrabX, xform());
}

TEST(HumanTest, TheMuscleTableGivesThePresenceMasksAndEveryMuscleOnce)
{
    // Bit n of a mask stands for bone n, and a negative table entry means that the bone has no
    // muscle on that axis.
    uint32_t x = 0, y = 0, z = 0;
    std::vector<int> seen(kLastMuscle, 0);
    for (uint32_t bone = 0; bone < kLastBone; ++bone)
    {
        if (kBoneMuscleIndex[bone][kAxisX] >= 0)
            x |= 1u << bone;
        if (kBoneMuscleIndex[bone][kAxisY] >= 0)
            y |= 1u << bone;
        if (kBoneMuscleIndex[bone][kAxisZ] >= 0)
            z |= 1u << bone;
        for (int axis = 0; axis < kLastAxis; ++axis)
            if (kBoneMuscleIndex[bone][axis] >= 0)
                ++seen[kBoneMuscleIndex[bone][axis]];
    }
    // The x, y and z masks hold 12, 17 and 23 set bits, and 12 + 17 + 23 = 52, one for each
    // muscle. Bone 15, a lower arm, is set in x and clear in y.
    EXPECT_EQ(x, 0x1E79Eu);
    EXPECT_EQ(y, 0xE67FE6u);
    EXPECT_EQ(x, kHasXAxisMask);
    EXPECT_EQ(y, kHasYAxisMask);
    EXPECT_EQ(z, 0xFFFFFEu);  // every bone but the hips
    EXPECT_EQ(seen, std::vector<int>(kLastMuscle, 1));
    // The table's names agree with the muscle each bone names.
    EXPECT_EQ(std::string(MuscleName(kBoneMuscleIndex[kLeftToes][kAxisZ])), "Left Toes Up-Down");
    EXPECT_EQ(std::string(MuscleName(kBoneMuscleIndex[kRightUpperArm][kAxisX])), "Right Arm Twist In-Out");
    EXPECT_EQ(std::string(MuscleName(kBoneMuscleIndex[kJaw][kAxisY])), "Jaw Left-Right");
}

TEST(HumanTest, NamesGoalsAndTheirOrientationOffsets)
{
    EXPECT_STREQ(BoneName(0), "Hips");
    EXPECT_STREQ(BoneName(23), "Jaw");
    EXPECT_STREQ(BoneName(12), "RightShoulder");
    EXPECT_STREQ(MuscleName(0), "Spine Front-Back");
    EXPECT_STREQ(MuscleName(51), "Right Hand In-Out");
    EXPECT_STREQ(MuscleName(33), "Right Toes Up-Down");
    const char* const dof[] = {"1 Stretched", "Spread", "2 Stretched", "3 Stretched"};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_STREQ(FingerDoFName(i), dof[i]);
    const char* const fingers[] = {"Thumb", "Index", "Middle", "Ring", "Little"};
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_STREQ(FingerName(i), fingers[i]);

    // These bits are the float nearest to 0.707107, four steps above 0x3F3504F3, the one nearest
    // to the square root of one half. The comparisons below are exact, so a computed sqrt(0.5f) in
    // its place would fail them.
    const float h = std::bit_cast<float>(0x3F3504F7u);
    EXPECT_EQ(GoalOrientationOffset(0), float4(0.5f, -0.5f, 0.5f, 0.5f));
    EXPECT_EQ(GoalOrientationOffset(1), float4(0.5f, -0.5f, 0.5f, 0.5f));
    EXPECT_EQ(GoalOrientationOffset(2), float4(h, 0, h, 0));
    EXPECT_EQ(GoalOrientationOffset(3), float4(0, h, 0, h));
    EXPECT_EQ(std::bit_cast<uint32_t>(GoalOrientationOffset(3).w), 0x3F3504F7u);
    EXPECT_NEAR(h, 0.707107f, 1e-6f);
    // Each row holds the goal's bone and then the limb from its upper bone to its end, so the
    // first and last entries agree. Rows 0 and 1 are the legs, 2 and 3 the arms.
    const int32_t chains[4][4] = {{5, 1, 3, 5}, {6, 2, 4, 6}, {17, 13, 15, 17}, {18, 14, 16, 18}};
    for (int g = 0; g < 4; ++g)
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(kGoalChain[g][k], chains[g][k]);
}

TEST(HumanPoseMaskTest, TheFullMaskHas59BitsAndLegsNeedAllSixteenLegMuscles)
{
    HumanPoseMask full;
    FullHumanPoseMask(full);
    EXPECT_EQ(full.word0, 0xFFFFFFFFu);
    // 32 bits in word0 and 27 in word1 make 59: the root, 52 muscles, four goals and two hands.
    EXPECT_EQ(full.word1, 0x07FFFFFFu);
    for (uint32_t bit = 59; bit < 64; ++bit)
        EXPECT_FALSE(full.test(bit)) << bit;
    EXPECT_TRUE(HumanPoseMaskHasLegs(full));
    // A muscle's bit is its index plus one, so leg muscles 18 to 33 sit on bits 19 to 34. The
    // cases probe both ends of that range and the bits just outside it, 18 and 35.
    struct Case
    {
        uint32_t cleared;
        bool hasLegs;
    } cases[] = {
        {26, false},  // "Left Toes Up-Down"
        {19, false},  // muscle 18, the first leg muscle
        {34, false},  // muscle 33, the last
        {0, true},    // the root
        {18, true},   // muscle 17, the jaw
        {35, true},   // an arm muscle
        {52, true},   // the last arm muscle
        {57, true},   // the left hand
    };
    for (const Case& c : cases)
    {
        HumanPoseMask mask = full;
        mask.set(c.cleared, false);
        EXPECT_EQ(HumanPoseMaskHasLegs(mask), c.hasLegs) << c.cleared;
    }
}

TEST(Crc32TableTest, TheTableEqualsZlibsAndASecondBuildChangesNothing)
{
    kelvora::BuildCrc32Table();
    ASSERT_TRUE(kelvora::IsCrc32TableReady());
    const z_crc_t* zlib = get_crc_table();
    // A copy of the values, since GetCrc32Table hands out a pointer and a second build could
    // change what it points to.
    std::vector<uint32_t> first(kelvora::GetCrc32Table(), kelvora::GetCrc32Table() + 256);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(first[i], uint32_t(zlib[i])) << i;
    kelvora::BuildCrc32Table();
    EXPECT_EQ(std::vector<uint32_t>(kelvora::GetCrc32Table(), kelvora::GetCrc32Table() + 256), first);
}

TEST(HumanTest, TheValidatorNeedsTheBonesTheEvaluationReadsAndIndicesWithinTheSkeleton)
{
    record_test::TestSkeleton skeleton(std::vector<int32_t>(30, 0));
    // Node 0 is the root and the parent of the other 29, so valid node indices run from 0 to 29.
    skeleton.nodes[0].m_ParentId = -1;
    std::vector<xform> transforms(30);
    kelvora::skeleton::SkeletonPose pose;
    pose.m_Count = 30;
    pose.m_X.Set(transforms.data());
    Hand left;
    auto fill = [&](Human& human) {
        human.m_Skeleton.Set(&skeleton.skeleton);
        human.m_SkeletonPose.Set(&pose);
        // Bone i goes to node i + 1, so the 24 bones take nodes 1 to 24 and none is left unmapped.
        for (uint32_t i = 0; i < kLastBone; ++i)
            human.m_HumanBoneIndex[i] = int32_t(i + 1);
    };
    {
        Human human;
        fill(human);
        // The undamaged human must pass, or the failures below would say nothing about the damage.
        EXPECT_TRUE(ValidateHuman(human));
    }
    // Each damage breaks one rule. An index of 30 is the first past the skeleton, and -5 must fail
    // on the neck, where -1 may pass as the mark of an unmapped optional bone.
    struct Case
    {
        const char* name;
        void (*damage)(Human&, Hand&);
    } cases[] = {
        {"no skeleton", [](Human& h, Hand&) { h.m_Skeleton.Set(nullptr); }},
        {"hips unmapped", [](Human& h, Hand&) { h.m_HumanBoneIndex[kHips] = -1; }},
        {"a lower leg unmapped", [](Human& h, Hand&) { h.m_HumanBoneIndex[kRightLowerLeg] = -1; }},
        {"the spine unmapped", [](Human& h, Hand&) { h.m_HumanBoneIndex[kSpine] = -1; }},
        {"a hand unmapped", [](Human& h, Hand&) { h.m_HumanBoneIndex[kLeftHand] = -1; }},
        {"a bone past the skeleton", [](Human& h, Hand&) { h.m_HumanBoneIndex[kJaw] = 30; }},
        {"a negative index", [](Human& h, Hand&) { h.m_HumanBoneIndex[kNeck] = -5; }},
        {"a hand bone past the skeleton",
         [](Human& h, Hand& hand) {
             hand.m_HandBoneIndex[14] = 31;
             h.m_LeftHand.Set(&hand);
         }},
        {"a present hand that is missing", [](Human& h, Hand&) { h.m_HasRightHand = true; }},
        {"a short reference pose", [](Human& h, Hand&) { const_cast<kelvora::skeleton::SkeletonPose*>(h.m_SkeletonPose.Get())->m_Count = 3; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Human human;
        fill(human);
        // The human is rebuilt for each case, but left and pose are shared, so the hand is reset
        // before the damage and the pose's count is restored after the check.
        left = Hand();
        c.damage(human, left);
        EXPECT_FALSE(ValidateHuman(human));
        pose.m_Count = 30;
    }
    // Optional bones may be unmapped; mapped hands within the skeleton pass.
    Human human;
    fill(human);
    for (int bone : {kNeck, kChest, kLeftShoulder, kRightShoulder, kLeftToes, kLeftEye, kJaw, kHead})
        human.m_HumanBoneIndex[bone] = -1;
    left = Hand();
    // Node 29 is the last valid one. The other fourteen finger bones stay at -1, which a present
    // hand allows.
    left.m_HandBoneIndex[0] = 29;
    human.m_LeftHand.Set(&left);
    human.m_HasLeftHand = true;
    EXPECT_TRUE(ValidateHuman(human));
}

/*
 * Holds the constant tables of the human body and the small functions that set up, mask and check
 * a human. The tables are tied together by position: a bone number picks a row of muscles, a mass
 * and a name, and a muscle number from that row picks its name and, plus one, its mask bit.
 * Reordering one table therefore means reordering the others and the enum. A human starts with its
 * bones unmapped, is filled in elsewhere, and has to pass ValidateHuman before bone indices are
 * used without tests.
 */
#include "Runtime/AnimationRuntime/Human.h"

#include <bit>

namespace kelvora::human
{
// The columns are z, y, x, and each muscle from 0 to 51 appears exactly once. The left lower leg
// has {21, -1, 22}: stretch about z, nothing about y, twist about x. The feet differ, since their
// "Twist" muscles 24 and 32 sit in the y column.
const int32_t kBoneMuscleIndex[kLastBone][kLastAxis] = {
    {-1, -1, -1},  // Hips: placed from the body root
    {18, 19, 20}, {26, 27, 28}, {21, -1, 22}, {29, -1, 30}, {23, 24, -1}, {31, 32, -1},
    {0, 1, 2},    {3, 4, 5},    {6, 7, 8},    {9, 10, 11},  {34, 35, -1}, {43, 44, -1},
    {36, 37, 38}, {45, 46, 47}, {39, -1, 40}, {48, -1, 49}, {41, 42, -1}, {50, 51, -1},
    {25, -1, -1}, {33, -1, -1}, {12, 13, -1}, {14, 15, -1}, {16, 17, -1},
};

const float kBoneDefaultMass[kLastBone] = {12.0f, 10.0f, 10.0f, 4.0f, 4.0f, 0.8f, 0.8f, 2.5f,
                                           24.0f, 1.0f,  4.0f,  0.5f, 0.5f, 2.0f, 2.0f, 1.5f,
                                           1.5f,  0.5f,  0.5f,  0.2f, 0.2f, 0.0f, 0.0f, 0.0f};

// Goals 0 and 1 are the feet, 2 and 3 the hands; code that picks leg or arm settings by goal < 2
// relies on this order.
const int32_t kGoalChain[kLastGoal][4] = {
    {kLeftFoot, kLeftUpperLeg, kLeftLowerLeg, kLeftFoot},
    {kRightFoot, kRightUpperLeg, kRightLowerLeg, kRightFoot},
    {kLeftHand, kLeftUpperArm, kLeftLowerArm, kLeftHand},
    {kRightHand, kRightUpperArm, kRightLowerArm, kRightHand},
};

namespace
{
const char* const kBoneNames[kLastBone] = {
    "Hips",          "LeftUpperLeg",  "RightUpperLeg", "LeftLowerLeg",  "RightLowerLeg", "LeftFoot",
    "RightFoot",     "Spine",         "Chest",         "Neck",          "Head",          "LeftShoulder",
    "RightShoulder", "LeftUpperArm",  "RightUpperArm", "LeftLowerArm",  "RightLowerArm", "LeftHand",
    "RightHand",     "LeftToes",      "RightToes",     "LeftEye",       "RightEye",      "Jaw",
};

// Indexed by the values in kBoneMuscleIndex, so an entry's position is its muscle number.
const char* const kMuscleNames[kLastMuscle] = {
    "Spine Front-Back",
    "Spine Left-Right",
    "Spine Twist Left-Right",
    "Chest Front-Back",
    "Chest Left-Right",
    "Chest Twist Left-Right",
    "Neck Nod Down-Up",
    "Neck Tilt Left-Right",
    "Neck Turn Left-Right",
    "Head Nod Down-Up",
    "Head Tilt Left-Right",
    "Head Turn Left-Right",
    "Left Eye Down-Up",
    "Left Eye In-Out",
    "Right Eye Down-Up",
    "Right Eye In-Out",
    "Jaw Close",
    "Jaw Left-Right",
    "Left Upper Leg Front-Back",
    "Left Upper Leg In-Out",
    "Left Upper Leg Twist In-Out",
    "Left Lower Leg Stretch",
    "Left Lower Leg Twist In-Out",
    "Left Foot Up-Down",
    "Left Foot Twist In-Out",
    "Left Toes Up-Down",
    "Right Upper Leg Front-Back",
    "Right Upper Leg In-Out",
    "Right Upper Leg Twist In-Out",
    "Right Lower Leg Stretch",
    "Right Lower Leg Twist In-Out",
    "Right Foot Up-Down",
    "Right Foot Twist In-Out",
    "Right Toes Up-Down",
    "Left Shoulder Down-Up",
    "Left Shoulder Front-Back",
    "Left Arm Down-Up",
    "Left Arm Front-Back",
    "Left Arm Twist In-Out",
    "Left Forearm Stretch",
    "Left Forearm Twist In-Out",
    "Left Hand Down-Up",
    "Left Hand In-Out",
    "Right Shoulder Down-Up",
    "Right Shoulder Front-Back",
    "Right Arm Down-Up",
    "Right Arm Front-Back",
    "Right Arm Twist In-Out",
    "Right Forearm Stretch",
    "Right Forearm Twist In-Out",
    "Right Hand Down-Up",
    "Right Hand In-Out",
};

const char* const kFingerNames[kLastFinger] = {"Thumb", "Index", "Middle", "Ring", "Little"};
const char* const kFingerDoFNames[kLastFingerDoF] = {"1 Stretched", "Spread", "2 Stretched", "3 Stretched"};

/// The bones the evaluation reads without testing for -1.
constexpr int kRequiredBones[] = {kHips,        kLeftUpperLeg,  kRightUpperLeg, kLeftLowerLeg, kRightLowerLeg,
                                  kLeftFoot,    kRightFoot,     kSpine,         kLeftUpperArm, kRightUpperArm,
                                  kLeftLowerArm, kRightLowerArm, kLeftHand,     kRightHand};

// Negative values other than -1 are refused before the cast, which would turn them into huge
// unsigned numbers. With 30 nodes, -1 and 29 pass while -2 and 30 fail.
bool WithinSkeleton(int32_t index, uint32_t nodeCount)
{
    return index == -1 || (index >= 0 && uint32_t(index) < nodeCount);
}
}  // namespace

// Node 0 is a valid index, so unmapped has to be written as -1 rather than left at zero.
Hand::Hand()
{
    for (int32_t& index : m_HandBoneIndex)
        index = -1;
}

Human::Human()
    : m_Scale(1.0f),
      m_ArmTwist(0.5f),
      m_ForeArmTwist(0.5f),
      m_UpperLegTwist(0.5f),
      m_LegTwist(0.5f),
      m_ArmStretch(0.05f),
      m_LegStretch(0.05f),
      m_FeetSpacing(0.0f),
      m_HasLeftHand(false),
      m_HasRightHand(false)
{
    // The sum in single precision in bone order (82.49999, not 82.5), then
    // each mass divided by it.
    float total = 0.0f;
    for (float mass : kBoneDefaultMass)
        total += mass;
    for (uint32_t i = 0; i < kLastBone; ++i)
    {
        m_HumanBoneIndex[i] = -1;
        m_ColliderIndex[i] = -1;
        // The hips, for instance, get 12 / 82.5, about 0.145; the eyes and the jaw stay at 0.
        m_HumanBoneMass[i] = kBoneDefaultMass[i] / total;
    }
}

// Copies the 20 finger values alone; the destination keeps its grab transform and its override,
// close, in-out and grab values.
void HandPoseCopyDoF(const HandPose& source, HandPose& destination) { destination.m_DoFArray = source.m_DoFArray; }

// None of these four lookups checks its index, so the caller must stay below the matching kLast
// constant.
const char* FingerName(uint32_t finger) { return kFingerNames[finger]; }
const char* FingerDoFName(uint32_t value) { return kFingerDoFNames[value]; }
const char* BoneName(uint32_t bone) { return kBoneNames[bone]; }
const char* MuscleName(uint32_t muscle) { return kMuscleNames[muscle]; }

void FullHumanPoseMask(HumanPoseMask& mask)
{
    mask.word0 = 0xFFFFFFFFu;
    // The remaining 59 - 32 = 27 bits give 0x07FFFFFF, which keeps the unused top five bits clear.
    mask.word1 = (1u << (kMaskBitCount - 32)) - 1;
}

bool HumanPoseMaskHasLegs(const HumanPoseMask& mask)
{
    // The range crosses the two words: muscle 30 is bit 31 of word0, and muscle 31 is bit 0 of
    // word1.
    for (uint32_t muscle = 18; muscle <= 33; ++muscle)
        if (!mask.test(kMaskMuscleIndex + muscle))
            return false;
    return true;
}

math::float4 GoalOrientationOffset(uint32_t goal)
{
    // Four units above the nearest float of sqrt(1/2), as the stored poses
    // were made with.
    const float h = std::bit_cast<float>(0x3F3504F7u);
    switch (goal)
    {
        case 0:
        case 1: return math::float4(0.5f, -0.5f, 0.5f, 0.5f);
        case 2: return math::float4(h, 0.0f, h, 0.0f);
        case 3: return math::float4(0.0f, h, 0.0f, h);
        default: return math::float4(0.0f, 0.0f, 0.0f, 1.0f);
    }
}

bool ValidateHuman(const Human& human)
{
    const skeleton::Skeleton* skeleton = human.m_Skeleton.Get();
    if (!skeleton)
        return false;
    const uint32_t nodes = skeleton->m_Count;
    // This loop rejects -1 and the next one rejects indices out of range; the required bones need
    // both.
    for (int bone : kRequiredBones)
        if (human.m_HumanBoneIndex[bone] == -1)
            return false;
    for (int32_t index : human.m_HumanBoneIndex)
        if (!WithinSkeleton(index, nodes))
            return false;
    // A hand that is present has its indices checked even when its flag is off.
    for (const OffsetPtr<Hand>* hand : {&human.m_LeftHand, &human.m_RightHand})
        if (const Hand* h = hand->Get())
            for (int32_t index : h->m_HandBoneIndex)
                if (!WithinSkeleton(index, nodes))
                    return false;
    if ((human.m_HasLeftHand && human.m_LeftHand.IsNull()) || (human.m_HasRightHand && human.m_RightHand.IsNull()))
        return false;
    if (const skeleton::SkeletonPose* pose = human.m_SkeletonPose.Get())
        if (pose->m_Count != nodes || pose->m_X.IsNull())
            return false;
    return true;
}
}  // namespace kelvora::human

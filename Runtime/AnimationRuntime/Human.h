#pragma once
// The humanoid vocabulary: the Human description that binds the 24 human
// bones (and 15 bones per hand) to nodes of a skeleton, the poses in muscle
// space (a body root, four limb goals, a look-at, 52 body muscles and 20
// finger values per hand), the bit layout of a pose mask, and the fixed
// tables of the human body.
#include <cstdint>

#include "Runtime/AnimationRuntime/Memory/Float4Math.h"
#include "Runtime/AnimationRuntime/Memory/RecordTransfer.h"
#include "Runtime/AnimationRuntime/Skeleton.h"

namespace kelvora::human
{
enum Bones
{
    kHips,
    kLeftUpperLeg,
    kRightUpperLeg,
    kLeftLowerLeg,
    kRightLowerLeg,
    kLeftFoot,
    kRightFoot,
    kSpine,
    kChest,
    kNeck,
    kHead,
    kLeftShoulder,
    kRightShoulder,
    kLeftUpperArm,
    kRightUpperArm,
    kLeftLowerArm,
    kRightLowerArm,
    kLeftHand,
    kRightHand,
    kLeftToes,
    kRightToes,
    kLeftEye,
    kRightEye,
    kJaw,
    kLastBone
};
inline constexpr uint32_t kLastMuscle = 52;
inline constexpr uint32_t kLastFinger = 5;
inline constexpr uint32_t kLastFingerDoF = 4;
inline constexpr uint32_t kLastGoal = 4;
/// The pose-mask bits: the root, then the muscles, the goals, the two hands.
inline constexpr uint32_t kMaskRootIndex = 0;
inline constexpr uint32_t kMaskMuscleIndex = 1;
inline constexpr uint32_t kMaskGoalIndex = kMaskMuscleIndex + kLastMuscle;  // 53
inline constexpr uint32_t kMaskLeftHandIndex = kMaskGoalIndex + kLastGoal;  // 57
inline constexpr uint32_t kMaskRightHandIndex = kMaskLeftHandIndex + 1;     // 58
inline constexpr uint32_t kMaskBitCount = kMaskRightHandIndex + 1;          // 59

enum Axis
{
    kAxisZ,
    kAxisY,
    kAxisX,  // the twist about the bone's length
    kLastAxis
};
/// The muscle driving each bone about z, y and x; -1 for none.
extern const int32_t kBoneMuscleIndex[kLastBone][kLastAxis];
/// Bit i: human bone i rotates about x (twist), about y.
inline constexpr uint32_t kHasXAxisMask = 0x1E79E;
inline constexpr uint32_t kHasYAxisMask = 0xE67FE6;
/// The default masses, before normalisation.
extern const float kBoneDefaultMass[kLastBone];
/// Each goal's chain: goal bone, top, middle and end bone.
extern const int32_t kGoalChain[kLastGoal][4];

struct Hand
{
    staticvector<int32_t, kHandBoneCount> m_HandBoneIndex;  // hand bone 3f + p; -1 unmapped

    Hand();
    static const char* GetTypeString() { return "Hand"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_HandBoneIndex, "m_HandBoneIndex");
    }
};

struct alignas(16) HandPose
{
    math::xform m_GrabX;
    staticvector<float, kHandPoseFingerValueCount> m_DoFArray;  // finger f, value d at 4f + d
    float m_Override = 0.0f;
    float m_CloseOpen = 0.0f;
    float m_InOut = 0.0f;
    float m_Grab = 0.0f;

    static const char* GetTypeString() { return "HandPose"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_GrabX, "m_GrabX");
        transfer.Transfer(m_DoFArray, "m_DoFArray");
        transfer.Transfer(m_Override, "m_Override");
        transfer.Transfer(m_CloseOpen, "m_CloseOpen");
        transfer.Transfer(m_InOut, "m_InOut");
        transfer.Transfer(m_Grab, "m_Grab");
    }
};

/// Carried with the description; no human operation reads them.
struct alignas(16) Handle
{
    math::xform m_X;
    uint32_t m_ParentHumanIndex = 0;
    uint32_t m_ID = 0;

    static const char* GetTypeString() { return "Handle"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_X, "m_X");
        transfer.Transfer(m_ParentHumanIndex, "m_ParentHumanIndex");
        transfer.Transfer(m_ID, "m_ID");
    }
};

struct alignas(16) Collider
{
    math::xform m_X;
    uint32_t m_Type = 0;
    uint32_t m_XMotionType = 0;
    uint32_t m_YMotionType = 0;
    uint32_t m_ZMotionType = 0;
    float m_MinLimitX = 0.0f;
    float m_MaxLimitX = 0.0f;
    float m_MaxLimitY = 0.0f;
    float m_MaxLimitZ = 0.0f;

    static const char* GetTypeString() { return "Collider"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_X, "m_X");
        transfer.Transfer(m_Type, "m_Type");
        transfer.Transfer(m_XMotionType, "m_XMotionType");
        transfer.Transfer(m_YMotionType, "m_YMotionType");
        transfer.Transfer(m_ZMotionType, "m_ZMotionType");
        transfer.Transfer(m_MinLimitX, "m_MinLimitX");
        transfer.Transfer(m_MaxLimitX, "m_MaxLimitX");
        transfer.Transfer(m_MaxLimitY, "m_MaxLimitY");
        transfer.Transfer(m_MaxLimitZ, "m_MaxLimitZ");
    }
};

struct alignas(16) Human
{
    math::xform m_RootX;
    OffsetPtr<skeleton::Skeleton> m_Skeleton;
    OffsetPtr<skeleton::SkeletonPose> m_SkeletonPose;
    OffsetPtr<Hand> m_LeftHand;
    OffsetPtr<Hand> m_RightHand;
    uint32_t m_HandlesCount = 0;
    OffsetPtr<Handle> m_Handles;
    uint32_t m_ColliderCount = 0;
    OffsetPtr<Collider> m_ColliderArray;
    staticvector<int32_t, kHumanBoneCount> m_HumanBoneIndex;  // -1 unmapped
    staticvector<float, kHumanBoneCount> m_HumanBoneMass;     // fractions of the body, sum 1
    staticvector<int32_t, kHumanBoneCount> m_ColliderIndex;   // -1 none
    float m_Scale;
    float m_ArmTwist;
    float m_ForeArmTwist;
    float m_UpperLegTwist;
    float m_LegTwist;
    float m_ArmStretch;
    float m_LegStretch;
    float m_FeetSpacing;
    bool m_HasLeftHand;
    bool m_HasRightHand;

    Human();
    static const char* GetTypeString() { return "Human"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_RootX, "m_RootX");
        transfer.Transfer(m_Skeleton, "m_Skeleton");
        transfer.Transfer(m_SkeletonPose, "m_SkeletonPose");
        transfer.Transfer(m_LeftHand, "m_LeftHand");
        transfer.Transfer(m_RightHand, "m_RightHand");
        TransferBlobArray(transfer, m_HandlesCount, m_Handles, "m_Handles");
        TransferBlobArray(transfer, m_ColliderCount, m_ColliderArray, "m_ColliderArray");
        transfer.Transfer(m_HumanBoneIndex, "m_HumanBoneIndex");
        transfer.Transfer(m_HumanBoneMass, "m_HumanBoneMass");
        transfer.Transfer(m_ColliderIndex, "m_ColliderIndex");
        transfer.Transfer(m_Scale, "m_Scale");
        transfer.Transfer(m_ArmTwist, "m_ArmTwist");
        transfer.Transfer(m_ForeArmTwist, "m_ForeArmTwist");
        transfer.Transfer(m_UpperLegTwist, "m_UpperLegTwist");
        transfer.Transfer(m_LegTwist, "m_LegTwist");
        transfer.Transfer(m_ArmStretch, "m_ArmStretch");
        transfer.Transfer(m_LegStretch, "m_LegStretch");
        transfer.Transfer(m_FeetSpacing, "m_FeetSpacing");
        transfer.Transfer(m_HasLeftHand, "m_HasLeftHand");
        transfer.Transfer(m_HasRightHand, "m_HasRightHand");
        transfer.Align();
    }
};

struct alignas(16) HumanGoal
{
    math::xform m_X;
    float m_WeightT = 0.0f;
    float m_WeightR = 0.0f;

    static const char* GetTypeString() { return "HumanGoal"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_X, "m_X");
        transfer.Transfer(m_WeightT, "m_WeightT");
        transfer.Transfer(m_WeightR, "m_WeightR");
    }
};

struct alignas(16) HumanPose
{
    math::xform m_RootX;
    math::float4 m_LookAtPosition;
    math::float4 m_LookAtWeight;
    staticvector<HumanGoal, kHumanGoalCount> m_GoalArray;
    HandPose m_LeftHandPose;
    HandPose m_RightHandPose;
    staticvector<float, kHumanPoseMuscleCount> m_DoFArray;

    static const char* GetTypeString() { return "HumanPose"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_RootX, "m_RootX");
        transfer.Transfer(m_LookAtPosition, "m_LookAtPosition");
        transfer.Transfer(m_LookAtWeight, "m_LookAtWeight");
        transfer.Transfer(m_GoalArray, "m_GoalArray");
        transfer.Transfer(m_LeftHandPose, "m_LeftHandPose");
        transfer.Transfer(m_RightHandPose, "m_RightHandPose");
        transfer.Transfer(m_DoFArray, "m_DoFArray");
    }
};

/// Bit b (0 to 58) is bit b mod 32 of word b / 32; bits 59 to 63 stay clear.
struct HumanPoseMask
{
    uint32_t word0 = 0;
    uint32_t word1 = 0;

    bool test(uint32_t bit) const { return ((bit < 32 ? word0 : word1) >> (bit % 32)) & 1u; }
    void set(uint32_t bit, bool on)
    {
        uint32_t& word = bit < 32 ? word0 : word1;
        word = on ? word | (1u << (bit % 32)) : word & ~(1u << (bit % 32));
    }
};

void HandPoseCopyDoF(const HandPose& source, HandPose& destination);

const char* FingerName(uint32_t finger);
const char* FingerDoFName(uint32_t value);
const char* BoneName(uint32_t bone);
const char* MuscleName(uint32_t muscle);

void FullHumanPoseMask(HumanPoseMask& mask);
/// All eight muscles of each leg (18 to 33, bits 19 to 34) are set.
bool HumanPoseMaskHasLegs(const HumanPoseMask& mask);
math::float4 GoalOrientationOffset(uint32_t goal);

/// Whether a human read from a file is safe to evaluate against its
/// skeleton: the bones the evaluation reads untested (hips, both upper and
/// lower legs and feet, the spine, both upper and lower arms and hands) are
/// mapped, every mapped bone and hand-bone index lies within the skeleton,
/// a hand said to be present is there, and the reference pose (when there is
/// one) has one transform per node.
bool ValidateHuman(const Human& human);
}  // namespace kelvora::human

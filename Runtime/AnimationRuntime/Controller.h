#pragma once
// The avatar and controller constants: an avatar's skeletons with the index
// maps between them, and a controller's layers over its state machines and
// parameters. Also the clip-binding set of a controller (one record per leaf
// clip of each layer, which the animator's binding code fills), the small
// constants built when an asset is missing (an empty avatar, a controller
// that plays one clip), and the validators that constants read from files
// must pass before anything evaluates them.
#include <cstdint>

#include "Runtime/AnimationRuntime/BlendTree.h"
#include "Runtime/AnimationRuntime/Human.h"
#include "Runtime/AnimationRuntime/Memory/Allocator.h"
#include "Runtime/AnimationRuntime/Memory/RecordTransfer.h"
#include "Runtime/AnimationRuntime/Skeleton.h"
#include "Runtime/AnimationRuntime/StateMachine.h"
#include "Runtime/AnimationRuntime/ValueArray.h"

// --- Stored forms of vocabulary records the constants hold ---------------------------

template <>
struct SerializeTraits<kelvora::human::HumanPoseMask>
    : SerializeValueStructTraitsBase<kelvora::human::HumanPoseMask, 8>
{
    static const char* TypeName() { return "HumanPoseMask"; }
    template <class TransferFunction>
    static void Transfer(kelvora::human::HumanPoseMask& mask, TransferFunction& transfer)
    {
        transfer.Transfer(mask.word0, "word0");
        transfer.Transfer(mask.word1, "word1");
    }
};

template <>
struct SerializeTraits<kelvora::ValueArray>
{
    static constexpr SerializeCategory kCategory = SerializeCategory::Structure;
    static const char* TypeName() { return "ValueArray"; }
    static constexpr size_t kMinBytes = 24;
    static constexpr bool kIsPlainBlock = false;
    static constexpr bool kMayHoldReferences = false;

    template <class TransferFunction>
    static void Transfer(kelvora::ValueArray& values, TransferFunction& transfer)
    {
        // Flags are stored as bools; in memory each is a byte whose bit 0
        // counts, which is how a bool's byte is laid out.
        static_assert(sizeof(bool) == sizeof(uint8_t));
        kelvora::TransferBlobArray(transfer, values.m_BoolCount,
                                   reinterpret_cast<OffsetPtr<bool>&>(values.m_BoolValues), "m_BoolValues");
        transfer.Align();
        kelvora::TransferBlobArray(transfer, values.m_IntCount, values.m_IntValues, "m_IntValues");
        kelvora::TransferBlobArray(transfer, values.m_FloatCount, values.m_FloatValues, "m_FloatValues");
        kelvora::TransferBlobArray(transfer, values.m_PositionCount, values.m_PositionValues, "m_PositionValues");
        kelvora::TransferBlobArray(transfer, values.m_QuaternionCount, values.m_QuaternionValues,
                                   "m_QuaternionValues");
        kelvora::TransferBlobArray(transfer, values.m_ScaleCount, values.m_ScaleValues, "m_ScaleValues");
    }
};

namespace kelvora::animation
{
struct ClipMuscleConstant;

// --- Avatar -------------------------------------------------------------------------

struct alignas(16) AvatarConstant
{
    OffsetPtr<skeleton::Skeleton> m_AvatarSkeleton;
    OffsetPtr<skeleton::SkeletonPose> m_AvatarSkeletonPose;
    OffsetPtr<skeleton::SkeletonPose> m_DefaultPose;
    uint32_t m_SkeletonNameIDCount = 0;
    OffsetPtr<uint32_t> m_SkeletonNameIDArray;
    OffsetPtr<human::Human> m_Human;  // null for a generic avatar
    /// Per human-skeleton node, the avatar-skeleton node of the same id; -1 none.
    uint32_t m_HumanSkeletonIndexCount = 0;
    OffsetPtr<int32_t> m_HumanSkeletonIndexArray;
    /// Per avatar-skeleton node, the human-skeleton node that maps to it; -1 none.
    uint32_t m_HumanSkeletonReverseIndexCount = 0;
    OffsetPtr<int32_t> m_HumanSkeletonReverseIndexArray;
    int32_t m_RootMotionBoneIndex = -1;  // an avatar-skeleton node; -1 no root motion
    math::xform m_RootMotionBoneX;
    OffsetPtr<skeleton::Skeleton> m_RootMotionSkeleton;
    OffsetPtr<skeleton::SkeletonPose> m_RootMotionSkeletonPose;
    /// Per root-motion-skeleton node, the avatar-skeleton node of the same id.
    uint32_t m_RootMotionSkeletonIndexCount = 0;
    OffsetPtr<int32_t> m_RootMotionSkeletonIndexArray;

    bool IsHuman() const;
    bool HasRootMotion() const { return m_RootMotionBoneIndex != -1; }

    static const char* GetTypeString() { return "AvatarConstant"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_AvatarSkeleton, "m_AvatarSkeleton");
        transfer.Transfer(m_AvatarSkeletonPose, "m_AvatarSkeletonPose");
        transfer.Transfer(m_DefaultPose, "m_DefaultPose");
        TransferBlobArray(transfer, m_SkeletonNameIDCount, m_SkeletonNameIDArray, "m_SkeletonNameIDArray");
        transfer.Transfer(m_Human, "m_Human");
        TransferBlobArray(transfer, m_HumanSkeletonIndexCount, m_HumanSkeletonIndexArray, "m_HumanSkeletonIndexArray");
        TransferBlobArray(transfer, m_HumanSkeletonReverseIndexCount, m_HumanSkeletonReverseIndexArray,
                          "m_HumanSkeletonReverseIndexArray");
        transfer.Transfer(m_RootMotionBoneIndex, "m_RootMotionBoneIndex");
        transfer.Transfer(m_RootMotionBoneX, "m_RootMotionBoneX");
        transfer.Transfer(m_RootMotionSkeleton, "m_RootMotionSkeleton");
        transfer.Transfer(m_RootMotionSkeletonPose, "m_RootMotionSkeletonPose");
        TransferBlobArray(transfer, m_RootMotionSkeletonIndexCount, m_RootMotionSkeletonIndexArray,
                          "m_RootMotionSkeletonIndexArray");
        transfer.Align();
    }
};

/// Stores the pointers (owning none of them) and builds the index maps: for
/// a human avatar the human-to-avatar map and its reverse, otherwise, with
/// a root-motion bone, the root-motion-to-avatar map. Every pointer may be
/// null: an animator without an avatar gets one with nothing in it.
AvatarConstant* CreateAvatarConstant(skeleton::Skeleton* avatarSkeleton, skeleton::SkeletonPose* avatarSkeletonPose,
                                     skeleton::SkeletonPose* defaultPose, human::Human* human,
                                     skeleton::Skeleton* rootMotionSkeleton, int32_t rootMotionBoneIndex,
                                     const math::xform& rootMotionBoneX, memory::Allocator& allocator);
/// Releases the three index maps and the record.
void DestroyAvatarConstant(AvatarConstant* avatar, memory::Allocator& allocator);
/// Stored avatars are read with "m_Skeleton" for "m_AvatarSkeleton" and
/// "m_SkeletonPose" for "m_AvatarSkeletonPose".
void RegisterAvatarConstantOldFieldNames();

// --- Controller -----------------------------------------------------------------------

struct SkeletonMaskElement
{
    uint32_t m_PathHash = 0;
    float m_Weight = 0.0f;

    static const char* GetTypeString() { return "SkeletonMaskElement"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_PathHash, "m_PathHash");
        transfer.Transfer(m_Weight, "m_Weight");
    }
};

struct SkeletonMask
{
    uint32_t m_Count = 0;
    OffsetPtr<SkeletonMaskElement> m_Data;

    static const char* GetTypeString() { return "SkeletonMask"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(transfer, m_Count, m_Data, "m_Data");
    }
};

enum LayerBlendingMode : int32_t
{
    kLayerBlendingModeOverride = 0,
    kLayerBlendingModeAdditive = 1,
};

inline constexpr uint32_t kNoStateMachine = 0xFFFFFFFFu;

struct LayerConstant
{
    uint32_t m_StateMachineIndex = kNoStateMachine;
    uint32_t m_StateMachineMotionSetIndex = 0;  // 0 for the owning layer, higher for synced ones
    human::HumanPoseMask m_BodyMask;
    OffsetPtr<SkeletonMask> m_SkeletonMask;  // null or empty: every transform
    uint32_t m_Binding = 0;
    int32_t m_LayerBlendingMode = kLayerBlendingModeOverride;
    float m_DefaultWeight = 0.0f;
    bool m_IKPass = true;
    bool m_SyncedLayerAffectsTiming = false;

    static const char* GetTypeString() { return "LayerConstant"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_StateMachineIndex, "m_StateMachineIndex");
        transfer.Transfer(m_StateMachineMotionSetIndex, "m_StateMachineMotionSetIndex");
        transfer.Transfer(m_BodyMask, "m_BodyMask");
        transfer.Transfer(m_SkeletonMask, "m_SkeletonMask");
        transfer.Transfer(m_Binding, "m_Binding");
        transfer.Transfer(m_LayerBlendingMode, "(int&)m_LayerBlendingMode");
        transfer.Transfer(m_DefaultWeight, "m_DefaultWeight");
        transfer.Transfer(m_IKPass, "m_IKPass");
        transfer.Transfer(m_SyncedLayerAffectsTiming, "m_SyncedLayerAffectsTiming");
        transfer.Align();
    }
};

struct ControllerConstant
{
    uint32_t m_LayerCount = 0;
    OffsetPtr<OffsetPtr<LayerConstant>> m_LayerArray;
    uint32_t m_StateMachineCount = 0;
    OffsetPtr<OffsetPtr<statemachine::StateMachineConstant>> m_StateMachineArray;
    OffsetPtr<ValueArrayConstant> m_Values;  // the parameters
    OffsetPtr<ValueArray> m_DefaultValues;

    const LayerConstant& Layer(uint32_t i) const { return *m_LayerArray.Get()[i].Get(); }
    const statemachine::StateMachineConstant& StateMachine(uint32_t i) const
    {
        return *m_StateMachineArray.Get()[i].Get();
    }

    static const char* GetTypeString() { return "ControllerConstant"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(transfer, m_LayerCount, m_LayerArray, "m_LayerArray");
        TransferBlobArray(transfer, m_StateMachineCount, m_StateMachineArray, "m_StateMachineArray");
        transfer.Transfer(m_Values, "m_Values");
        transfer.Transfer(m_DefaultValues, "m_DefaultValues");
    }
};

static_assert(sizeof(ControllerConstant) == 40, "the stored root record is 40 bytes with 8-byte offset pointers");

/// A controller over the layers, state machines and parameters, owning none.
ControllerConstant* CreateControllerConstant(uint32_t layerCount, LayerConstant* const* layers,
                                             uint32_t stateMachineCount,
                                             statemachine::StateMachineConstant* const* stateMachines,
                                             ValueArrayConstant* values, ValueArray* defaultValues,
                                             memory::Allocator& allocator);
void DestroyControllerConstant(ControllerConstant* controller, memory::Allocator& allocator);
/// Empty body mask, no skeleton mask, override blending, an IK pass, timing
/// of its own; default weight 1.
LayerConstant* CreateLayerConstant(uint32_t stateMachineIndex, uint32_t motionSetIndex, memory::Allocator& allocator);
void DestroyLayerConstant(LayerConstant* layer, memory::Allocator& allocator);
/// Stored controllers are read with "m_HumanLayerCount" for "m_LayerCount"
/// and "m_HumanLayerArray" for "m_LayerArray".
void RegisterControllerConstantOldFieldNames();

// --- The one-clip controller ------------------------------------------------------------

/// One layer over one machine of one looping state (speed 1, IK on feet,
/// not mirrored) whose tree is one leaf playing clipName's clip; the
/// state's name and path ids and the clip's id are the CRC-32 of clipName.
/// The layer masks the whole body; there are no parameters. Null, with
/// nothing left allocated, when the allocator runs out.
ControllerConstant* CreateSingleClipControllerConstant(const char* clipName, memory::Allocator& allocator);
/// Releases a controller made by CreateSingleClipControllerConstant with
/// everything in it.
void DestroySingleClipControllerConstant(ControllerConstant* controller, memory::Allocator& allocator);

/// The standard CRC-32 of a name, as every id of the runtime.
uint32_t ComputeNameID(const char* name);

// --- Clip bindings -----------------------------------------------------------------------

/// One leaf clip of a layer, as the animator's binding code fills it.
struct AnimationSetClip
{
    const ClipMuscleConstant* m_Clip = nullptr;
    int32_t m_ClipIndex = -1;                  // in the controller's clip list
    int32_t m_TotalUsedOptimizedCurveKeys = 0;  // the leading curves the binding samples
    // Per dynamic value of each kind, the clip's curve; -1 not animated.
    int16_t* m_PositionIndex = nullptr;
    int16_t* m_RotationIndex = nullptr;
    int16_t* m_ScaleIndex = nullptr;
    int16_t* m_FloatIndex = nullptr;
    int16_t* m_IntIndex = nullptr;
    const void* m_IntReferenceTable = nullptr;  // the clip's referenced objects, not owned
};

struct AnimationSetBindings
{
    uint32_t m_SlotCount = 0;  // blending slots a layer needs
    uint32_t m_LayerCount = 0;
    uint32_t* m_ClipCount = nullptr;             // per layer
    AnimationSetClip** m_ClipArray = nullptr;    // per layer, m_ClipCount[l] records
    uint32_t m_ParameterCount = 0;
    int32_t* m_ParameterMap = nullptr;  // per parameter the dynamic value animating it; -1 none
    ValueArrayConstant* m_DynamicValuesConstant = nullptr;
    ValueArrayMask** m_LayerMasks = nullptr;  // per layer, null until filled
    int32_t m_GravityWeightIndex = -1;
    int32_t m_ReferenceStride = -1;  // bytes between reference-table entries once filled
};

/// Per layer a record for each leaf clip of its machine's states in its
/// motion set, the parameter map all -1, and a slot count of twice the
/// widest blend of any of those states' trees, at least 2.
AnimationSetBindings* CreateAnimationSetBindings(const ControllerConstant& controller, memory::Allocator& allocator);
/// Releases the clip records with their curve maps, the masks and the
/// dynamic-value constant, then the record.
void DestroyAnimationSetBindings(AnimationSetBindings* bindings, memory::Allocator& allocator);

// --- Validation ----------------------------------------------------------------------------

/// Whether an avatar read from a file is safe to evaluate: its skeletons
/// and poses (ValidateSkeleton) and human (ValidateHuman) are, the index
/// maps have one entry per node with every entry -1 or within the skeleton
/// it points into, and the root-motion bone lies within the avatar skeleton.
bool ValidateAvatarConstant(const AvatarConstant& avatar);
/// Whether a controller read from a file is safe to evaluate: every layer's
/// state machine and motion set exist, every machine is valid
/// (ValidateStateMachineConstant) with no more motion sets than layers, and
/// every parameter and blend-event entry lies within the slots its constant
/// makes.
bool ValidateControllerConstant(const ControllerConstant& controller);
}  // namespace kelvora::animation

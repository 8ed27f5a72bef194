#pragma once
// State machines: the read-only constants (states, transitions, conditions
// and each state's leaf tables per motion set), the per-animator memory that
// survives from step to step (current state, transition progress, state
// times), the workspace of blend-tree scratch records, and the output that
// hands the current ("left") and next ("right") state's clip lists and the
// transition's blend factor to the layer mixer.
//
// A motion set is one layer's view of the machine: set 0 belongs to the
// layer that owns it, the others to layers synchronised with it.
//
// Constants come from controller blobs, or from CreateStateConstant and
// CreateStateMachineConstant for the one-clip controller. Memory, workspace
// and output come from the caller's allocator; each Create answers null and
// leaves nothing allocated when the allocator runs out, and each Destroy
// ignores null.
#include <cstdint>

#include "Runtime/AnimationRuntime/BlendTree.h"
#include "Runtime/AnimationRuntime/Memory/Allocator.h"
#include "Runtime/AnimationRuntime/Memory/RecordTransfer.h"
#include "Runtime/AnimationRuntime/ValueArray.h"

namespace kelvora::statemachine
{
enum ConditionMode : uint32_t
{
    kConditionModeIf = 1,         // a flag or trigger is set
    kConditionModeIfNot = 2,      // it is clear
    kConditionModeGreater = 3,    // an int or float above the threshold
    kConditionModeLess = 4,       // below it
    kConditionModeExitTime = 5,   // the source state's normalized time passed m_ExitTime
    kConditionModeEquals = 6,     // an int equal to the threshold
    kConditionModeNotEquals = 7,  // different from it
};

/// m_TransitionId codes: below kAnyStateTransitionBase an own transition's
/// index; from it an any-state transition's; kGotoStateTransitionId a start
/// request from outside, which has no constant.
inline constexpr uint32_t kAnyStateTransitionBase = 20000;
inline constexpr uint32_t kGotoStateTransitionId = 30000;

struct ConditionConstant
{
    uint32_t m_ConditionMode = kConditionModeIf;
    uint32_t m_EventID = 0;  // the parameter tested
    float m_EventThreshold = 0.0f;
    float m_ExitTime = 0.0f;  // normalized

    static const char* GetTypeString() { return "ConditionConstant"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(m_ConditionMode, "m_ConditionMode");
        transfer.Transfer(m_EventID, "m_EventID");
        transfer.Transfer(m_EventThreshold, "m_EventThreshold");
        transfer.Transfer(m_ExitTime, "m_ExitTime");
    }
};

struct TransitionConstant
{
    uint32_t m_ConditionConstantCount = 0;
    OffsetPtr<OffsetPtr<ConditionConstant>> m_ConditionConstantArray;
    uint32_t m_DestinationState = 0;
    uint32_t m_ID = 0;      // carried, never read
    uint32_t m_UserID = 0;  // carried, never read
    float m_TransitionDuration = 0.0f;  // in cycles of the source state
    float m_TransitionOffset = 0.0f;    // where the destination starts, normalized
    bool m_Atomic = false;              // nothing interrupts it

    const ConditionConstant& Condition(uint32_t i) const { return *m_ConditionConstantArray.Get()[i].Get(); }

    static const char* GetTypeString() { return "TransitionConstant"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(transfer, m_ConditionConstantCount, m_ConditionConstantArray, "m_ConditionConstantArray");
        transfer.Transfer(m_DestinationState, "m_DestinationState");
        transfer.Transfer(m_ID, "m_ID");
        transfer.Transfer(m_UserID, "m_UserID");
        transfer.Transfer(m_TransitionDuration, "m_TransitionDuration");
        transfer.Transfer(m_TransitionOffset, "m_TransitionOffset");
        transfer.Transfer(m_Atomic, "m_Atomic");
        transfer.Align();
    }
};

/// One state's leaves in one motion set.
struct LeafInfoConstant
{
    uint32_t m_Count = 0;
    OffsetPtr<uint32_t> m_IDArray;  // the leaves' clip ids, in leaf order
    uint32_t m_IndexOffset = 0;     // the first leaf's place in the motion set's flat clip table

    static const char* GetTypeString() { return "LeafInfoConstant"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(transfer, m_Count, m_IDArray, "m_IDArray");
        transfer.Transfer(m_IndexOffset, "m_IndexOffset");
    }
};

struct StateConstant
{
    uint32_t m_TransitionConstantCount = 0;
    OffsetPtr<OffsetPtr<TransitionConstant>> m_TransitionConstantArray;  // in priority order
    uint32_t m_MotionSetCount = 0;  // shared by the two arrays that follow
    OffsetPtr<int32_t> m_BlendTreeConstantIndexArray;  // -1: no motion in that set
    OffsetPtr<LeafInfoConstant> m_LeafInfoArray;
    uint32_t m_BlendTreeCount = 0;
    OffsetPtr<OffsetPtr<animation::BlendTreeConstant>> m_BlendTreeConstantArray;
    uint32_t m_NameID = 0;
    uint32_t m_PathID = 0;
    uint32_t m_TagID = 0;
    float m_Speed = 1.0f;  // its sign plays backwards
    float m_CycleOffset = 0.0f;
    bool m_IKOnFeet = true;
    bool m_Loop = false;
    bool m_Mirror = false;

    const TransitionConstant& Transition(uint32_t i) const { return *m_TransitionConstantArray.Get()[i].Get(); }
    /// The tree of motion set m; null when the state has none there.
    const animation::BlendTreeConstant* BlendTree(uint32_t m) const;

    static const char* GetTypeString() { return "StateConstant"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(transfer, m_TransitionConstantCount, m_TransitionConstantArray, "m_TransitionConstantArray");
        if constexpr (record_detail::kIsBlob<TransferFunction>)
        {
            transfer.Transfer(m_MotionSetCount, "m_MotionSetCount");
            transfer.TransferOffsetArray(m_BlendTreeConstantIndexArray, m_MotionSetCount,
                                         "m_BlendTreeConstantIndexArray");
            transfer.TransferOffsetArray(m_LeafInfoArray, m_MotionSetCount, "m_LeafInfoArray");
        }
        else
        {
            // The stored form counts each array; counts that disagree leave
            // the state without motion sets, which ValidateControllerConstant
            // refuses.
            uint32_t leafInfoCount = m_MotionSetCount;
            TransferBlobArray(transfer, m_MotionSetCount, m_BlendTreeConstantIndexArray,
                              "m_BlendTreeConstantIndexArray");
            TransferBlobArray(transfer, leafInfoCount, m_LeafInfoArray, "m_LeafInfoArray");
            if constexpr (TransferFunction::kIsReading)
            {
                if (leafInfoCount != m_MotionSetCount)
                {
                    m_MotionSetCount = 0;
                    m_BlendTreeConstantIndexArray.Set(nullptr);
                    m_LeafInfoArray.Set(nullptr);
                }
            }
        }
        TransferBlobArray(transfer, m_BlendTreeCount, m_BlendTreeConstantArray, "m_BlendTreeConstantArray");
        transfer.Transfer(m_NameID, "m_NameID");
        transfer.Transfer(m_PathID, "m_PathID");
        transfer.Transfer(m_TagID, "m_TagID");
        transfer.Transfer(m_Speed, "m_Speed");
        transfer.Transfer(m_CycleOffset, "m_CycleOffset");
        transfer.Transfer(m_IKOnFeet, "m_IKOnFeet");
        transfer.Transfer(m_Loop, "m_Loop");
        transfer.Transfer(m_Mirror, "m_Mirror");
        transfer.Align();
    }
};

struct StateMachineConstant
{
    uint32_t m_StateConstantCount = 0;
    OffsetPtr<OffsetPtr<StateConstant>> m_StateConstantArray;
    uint32_t m_AnyStateTransitionConstantCount = 0;
    OffsetPtr<OffsetPtr<TransitionConstant>> m_AnyStateTransitionConstantArray;
    uint32_t m_DefaultState = 0;
    uint32_t m_MotionSetCount = 0;

    const StateConstant& State(uint32_t i) const { return *m_StateConstantArray.Get()[i].Get(); }
    const TransitionConstant& AnyStateTransition(uint32_t i) const
    {
        return *m_AnyStateTransitionConstantArray.Get()[i].Get();
    }

    static const char* GetTypeString() { return "StateMachineConstant"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferBlobArray(transfer, m_StateConstantCount, m_StateConstantArray, "m_StateConstantArray");
        TransferBlobArray(transfer, m_AnyStateTransitionConstantCount, m_AnyStateTransitionConstantArray,
                          "m_AnyStateTransitionConstantArray");
        transfer.Transfer(m_DefaultState, "m_DefaultState");
        transfer.Transfer(m_MotionSetCount, "m_MotionSetCount");
    }
};

/// A pending request to enter a state, one per layer. State id 0 is the
/// request a fired transition leaves for its destination.
struct GotoStateInfo
{
    uint32_t m_StateID = 0;  // matched against m_NameID and m_PathID; 0 none
    float m_NormalizedTime = 0.0f;
    float m_TransitionDuration = 0.0f;
    float m_TransitionTime = 0.0f;          // initial progress
    float m_DenormalizedTimeOffset = 0.0f;  // seconds, added to the destination's start
};

// --- Memory -------------------------------------------------------------------------

struct StateMemory
{
    uint32_t m_BlendTreeCount = 0;
    OffsetPtr<OffsetPtr<animation::BlendTreeMemory>> m_BlendTreeMemoryArray;
    float m_PreviousTime = 0.0f;  // normalized, after the last evaluation
    float m_Duration = 0.0f;      // seconds, at the last evaluation
};

struct StateMachineMemory
{
    uint32_t m_MotionSetCount = 0;
    OffsetPtr<float> m_MotionSetAutoWeightArray;
    uint32_t m_StateMemoryCount = 0;
    OffsetPtr<OffsetPtr<StateMemory>> m_StateMemoryArray;
    uint32_t m_CurrentStateIndex = 0;
    uint32_t m_NextStateIndex = 0;
    uint32_t m_TransitionId = 0;
    float m_TransitionTime = 0.0f;  // progress, 0 to 1 and beyond
    float m_TransitionDuration = 0.0f;
    float m_TransitionOffset = 0.0f;
    bool m_InInterruptedTransition = false;
    bool m_InTransition = false;
    bool m_ActiveGotoState = false;  // a start request, or a started destination, waits to be applied

    StateMemory* State(uint32_t i) { return m_StateMemoryArray.Get()[i].Get(); }
};

// --- Workspace, output, input ----------------------------------------------------

struct TransitionWorkspace
{
    uint32_t m_ConditionCount = 0;
};

/// Per motion set the blend tree's records; null where the state has no tree.
struct StateWorkspace
{
    TransitionWorkspace** m_TransitionWorkspaceArray = nullptr;
    animation::BlendTreeInput** m_BlendTreeInputArray = nullptr;
    animation::BlendTreeOutput** m_BlendTreeOutputArray = nullptr;
    animation::BlendTreeWorkspace** m_BlendTreeWorkspaceArray = nullptr;
    uint32_t m_TransitionCount = 0;
    uint32_t m_MotionSetCount = 0;
};

struct StateMachineWorkspace
{
    StateWorkspace** m_StateWorkspaceArray = nullptr;
    uint32_t m_StateCount = 0;
    TransitionWorkspace** m_AnyStateTransitionWorkspaceArray = nullptr;
    uint32_t m_AnyStateTransitionCount = 0;
    /// The controller's parameters, stored before each evaluation.
    const ValueArrayConstant* m_ValuesConstant = nullptr;
};

/// The clips a state plays in one motion set.
struct MotionSetClipList
{
    uint32_t m_ClipCount = 0;
    uint32_t m_Capacity = 0;  // the maximum of blended clips the arrays hold
    int32_t* m_ClipIndexArray = nullptr;  // into the motion set's flat clip table
    float* m_WeightArray = nullptr;
    uint8_t* m_ReverseArray = nullptr;
    uint8_t* m_MirrorArray = nullptr;
    float* m_CycleOffsetArray = nullptr;
};

struct BlendingState
{
    MotionSetClipList* m_MotionSetClipListArray = nullptr;  // one per motion set
    float m_NormalizedTime = 0.0f;
    float m_PreviousNormalizedTime = 0.0f;
    bool m_IKOnFeet = false;
};

struct StateMachineOutput
{
    float m_BlendFactor = 0.0f;  // 0 only the left state, 1 only the right
    BlendingState m_Left;        // the current state
    BlendingState m_Right;       // the next state
    uint32_t m_MotionSetCount = 0;
};

struct StateMachineInput
{
    float m_DeltaTime = 0.0f;  // seconds
    ValueArray* m_Values = nullptr;  // the controller's parameters; triggers may be cleared
    const float* m_MotionSetTimingWeightArray = nullptr;  // one per motion set, set 0 always 1
    GotoStateInfo* m_GotoStateInfo = nullptr;
};

// --- Construction at run time --------------------------------------------------------

/// A state over the given transitions and per-motion-set trees (null where
/// a set has none); the state refers to both, owning neither. m_IndexOffset
/// stays 0 until CreateStateMachineConstant.
StateConstant* CreateStateConstant(TransitionConstant* const* transitions, uint32_t transitionCount, float speed,
                                   bool iKOnFeet, bool mirror, float cycleOffset,
                                   animation::BlendTreeConstant* const* blendTrees, uint32_t motionSetCount,
                                   uint32_t nameID, uint32_t pathID, uint32_t tagID, bool loop,
                                   memory::Allocator& allocator);
/// Releases what CreateStateConstant allocated, not the trees or transitions.
void DestroyStateConstant(StateConstant* state, memory::Allocator& allocator);
/// A machine over the states, owning none of them; computes every state's
/// m_IndexOffset per motion set.
StateMachineConstant* CreateStateMachineConstant(StateConstant* const* states, uint32_t stateCount,
                                                 uint32_t defaultState,
                                                 TransitionConstant* const* anyStateTransitions,
                                                 uint32_t anyStateTransitionCount, uint32_t motionSetCount,
                                                 memory::Allocator& allocator);
void DestroyStateMachineConstant(StateMachineConstant* machine, memory::Allocator& allocator);

// --- Element constructors of the blob readers ----------------------------------------

/// n offset pointers, each null; null for 0 or no memory.
template <class T>
OffsetPtr<T>* NewOffsetPtrArray(uint32_t count, memory::Allocator& allocator)
{
    if (count == 0)
        return nullptr;
    auto* items = static_cast<OffsetPtr<T>*>(allocator.Allocate(sizeof(OffsetPtr<T>) * size_t(count),
                                                                alignof(OffsetPtr<T>)));
    if (items)
        for (uint32_t i = 0; i < count; ++i)
            new (items + i) OffsetPtr<T>();
    return items;
}
/// n cleared leaf infos; null for 0 or no memory.
LeafInfoConstant* NewLeafInfoArray(uint32_t count, memory::Allocator& allocator);
ConditionConstant* NewConditionConstant(memory::Allocator& allocator);
StateConstant* NewStateConstant(memory::Allocator& allocator);

// --- Runtime records ----------------------------------------------------------------

StateMachineMemory* CreateStateMachineMemory(const StateMachineConstant& machine, memory::Allocator& allocator);
void DestroyStateMachineMemory(StateMachineMemory* memory, memory::Allocator& allocator);
StateMemory* CreateStateMemory(const StateConstant& state, memory::Allocator& allocator);
void DestroyStateMemory(StateMemory* memory, memory::Allocator& allocator);

StateMachineWorkspace* CreateStateMachineWorkspace(const StateMachineConstant& machine, uint32_t maxBlendedClips,
                                                   memory::Allocator& allocator);
void DestroyStateMachineWorkspace(StateMachineWorkspace* workspace, memory::Allocator& allocator);
StateWorkspace* CreateStateWorkspace(const StateConstant& state, uint32_t maxBlendedClips,
                                     memory::Allocator& allocator);
void DestroyStateWorkspace(StateWorkspace* workspace, memory::Allocator& allocator);
TransitionWorkspace* CreateTransitionWorkspace(const TransitionConstant& transition, memory::Allocator& allocator);
void DestroyTransitionWorkspace(TransitionWorkspace* workspace, memory::Allocator& allocator);

/// Blend factor 0, a left and a right clip list per motion set, each with
/// room for maxBlendedClips (no arrays for 0).
StateMachineOutput* CreateStateMachineOutput(const StateMachineConstant& machine, uint32_t maxBlendedClips,
                                             memory::Allocator& allocator);
void DestroyStateMachineOutput(StateMachineOutput* output, memory::Allocator& allocator);

/// Stored states are read with "m_ID" for "m_PathID". Main thread, at the
/// animator's class set-up.
void RegisterStateConstantOldFieldNames();

// --- Evaluation -----------------------------------------------------------------------

/// What EvaluateState leaves for its caller.
struct StateOutput
{
    float m_StateDuration = 0.0f;  // seconds
    BlendingState* m_BlendingState = nullptr;
};

struct TransitionInput
{
    const ValueArray* m_Values = nullptr;
    float m_CurrentTime = 0.0f;   // the source state's normalized time
    float m_PreviousTime = 0.0f;  // and before this step
};

struct TransitionOutput
{
    bool m_DoTransition = false;
    float m_TransitionStartTime = 0.0f;  // initial progress
    float m_NextStateStartTime = 0.0f;   // the destination's normalized start
    float m_NextStateStartInitialDeltaTime = 0.0f;  // exit-time surplus, normalized time of the source
    float m_TransitionDuration = 0.0f;
    float m_TransitionOffset = 0.0f;
};

/// One step of a machine: advances the current state, tests transitions,
/// starts, advances, interrupts and completes them, applies start requests,
/// and fills the output. Allocates nothing.
void EvaluateStateMachine(const StateMachineConstant& machine, const StateMachineInput& input,
                          StateMachineOutput& output, StateMachineMemory& memory, StateMachineWorkspace& workspace);
void EvaluateState(const ValueArrayConstant* values, const StateConstant& state, const StateMachineInput& input,
                   StateMachineMemory& machineMemory, StateOutput& output, StateMemory& memory,
                   StateWorkspace& workspace);
/// The weighted duration of the state's trees in seconds, before its speed.
float EvaluateStateBlendTrees(const StateConstant& state, StateOutput& output, StateMemory& memory,
                              StateWorkspace& workspace, const ValueArrayConstant* values,
                              const StateMachineInput& input, float weightFactor);
void EvaluateTransition(const TransitionConstant& transition, const TransitionInput& input,
                        TransitionOutput& output, const ValueArrayConstant* values);

/// The first state whose m_PathID or m_NameID is id; -1 when none.
int32_t FindStateIndex(const StateMachineConstant& machine, uint32_t id);
/// The transition a m_TransitionId code designates; null for start requests
/// and codes past the arrays.
const TransitionConstant* GetTransitionConstant(const StateMachineConstant& machine, const StateConstant& state,
                                                uint32_t transitionId);
/// The memory of the state's tree for motion set m; null where it has none.
animation::BlendTreeMemory* GetBlendTreeMemory(const StateConstant& state, StateMemory& memory, uint32_t m);

/// Whether a machine read from a file is safe to evaluate: default state,
/// destinations and leaf tables within their arrays, one blend-tree index
/// and one leaf info per motion set, tree indices within the state's trees,
/// one id per leaf, each state's leaves within its motion set's clip table
/// (m_IndexOffset), and every tree valid (ValidateBlendTree).
bool ValidateStateMachineConstant(const StateMachineConstant& machine);
}  // namespace kelvora::statemachine

// One step of a state machine. Times are normalized: 1 is one cycle of a
// state, whose duration in seconds is its trees' weighted duration divided
// by |speed|. Nothing here allocates or reports: missing parameters make
// their conditions false and their blend inputs 0.
#include <algorithm>
#include <cmath>

#include "Runtime/AnimationRuntime/StateMachine.h"

namespace kelvora::statemachine
{
using animation::BlendTreeConstant;

namespace
{
/// The parameter entry of id; null when the controller has none.
const ValueConstant* FindParameter(const ValueArrayConstant* values, uint32_t id)
{
    // A negative index is the not-found answer; it becomes null here so that callers test a
    // pointer before they use m_Index or m_Type.
    const int32_t index = FindValueIndex(values, id);
    return index < 0 ? nullptr : &values->m_ValueArray.Get()[index];
}

// The three readers share one contract: for a slot past the array they answer false and leave out
// as it was, so the caller must initialise it. Only bit 0 counts here: a stored 2 reads as false.
bool ReadBool(const ValueArray& values, uint32_t slot, bool& out)
{
    if (slot >= values.m_BoolCount)
        return false;
    out = (values.m_BoolValues.Get()[slot] & 1) != 0;
    return true;
}

// The int comes back as a float so that it can be compared with the float threshold. Above 2^24
// neighbouring ints can round together: 16777217 is compared as 16777216.
bool ReadInt(const ValueArray& values, uint32_t slot, float& out)
{
    if (slot >= values.m_IntCount)
        return false;
    out = float(values.m_IntValues.Get()[slot]);
    return true;
}

bool ReadFloat(const ValueArray& values, uint32_t slot, float& out)
{
    if (slot >= values.m_FloatCount)
        return false;
    out = values.m_FloatValues.Get()[slot];
    return true;
}

// The event id finds the parameter's entry, and its m_Index is the slot in one of the typed value
// arrays. Whatever cannot be read makes the condition false in every mode, so for a missing
// parameter IfNot and NotEquals are as false as If and Equals.
bool EvaluateParameterCondition(const ConditionConstant& condition, const ValueArrayConstant* constant,
                                const ValueArray* values)
{
    const ValueConstant* parameter = FindParameter(constant, condition.m_EventID);
    if (!parameter || !values)
        return false;
    const uint32_t slot = parameter->m_Index;
    bool flag = false;
    float value = 0.0f;
    switch (condition.m_ConditionMode)
    {
    case kConditionModeIf:
        return ReadBool(*values, slot, flag) && flag;
    case kConditionModeIfNot:
        return ReadBool(*values, slot, flag) && !flag;
    case kConditionModeEquals:
        return ReadInt(*values, slot, value) && value == condition.m_EventThreshold;
    case kConditionModeNotEquals:
        return ReadInt(*values, slot, value) && value != condition.m_EventThreshold;
    case kConditionModeGreater:
    case kConditionModeLess:
    {
        bool read = false;
        // The other modes fix the array themselves; Greater and Less serve ints and floats alike,
        // so the parameter's type picks it. With a different type read stays false and the
        // condition fails.
        if (parameter->m_Type == kInt32Type)
            read = ReadInt(*values, slot, value);
        else if (parameter->m_Type == kFloatType)
            read = ReadFloat(*values, slot, value);
        if (!read)
            return false;
        return condition.m_ConditionMode == kConditionModeGreater ? value > condition.m_EventThreshold
                                                                   : value < condition.m_EventThreshold;
    }
    default:
        return false;
    }
}

/// Whether the source state's time passed exitTime in this step, and by how
/// much. Times of at most 1 are compared within the cycle, so that a looping
/// state fires once per cycle; the step may wrap past a cycle's end.
bool PassedExitTime(float exitTime, float previous, float current, float& surplus)
{
    // Exit times beyond one cycle are compared with the unwrapped times, so they fire once as the
    // time passes them: 2.5 with a step from 2.4 to 2.6 fires with surplus 0.1.
    if (exitTime > 1.0f)
    {
        // The interval excludes its start and includes its end. A step that lands exactly on
        // exitTime fires, and the following one, which starts there, does not fire again.
        if (previous < exitTime && exitTime <= current)
        {
            surplus = current - exitTime;
            return true;
        }
        return false;
    }
    // fmod keeps the sign, so a state that has just started with a previous time of -0.1 and a
    // current one of 0.1 stays in order and does not count as wrapped.
    const float p = std::fmod(previous, 1.0f);
    const float c = std::fmod(current, 1.0f);
    float low = p, high = c;
    // The step crossed a cycle's end. From 0.9 to 1.1, p is 0.9 and c about 0.1, so the step is
    // seen both as -0.1 to 0.1 in the new cycle and as 0.9 to 1.1 in the old one.
    if (p > c)
    {
        low = p - 1.0f;
        high = c + 1.0f;
    }
    // Tests the new cycle's view: with the step from 0.9 to 1.1, exit time 0.05 lies between -0.1
    // and 0.1 and leaves surplus 0.05.
    if (low < exitTime && exitTime <= c)
    {
        surplus = c - exitTime;
        return true;
    }
    // Tests the old cycle's view: in the same step exit time 0.95 lies between 0.9 and 1.1 and
    // leaves surplus 0.15. Exit time 1 is caught here too, since c stays below 1. Without a wrap
    // both tests are the same.
    if (p < exitTime && exitTime <= high)
    {
        surplus = high - exitTime;
        return true;
    }
    return false;
}

// Only the counts are reset. The arrays keep old values, and m_ClipCount alone says how many
// entries are valid.
void ClearClipCounts(BlendingState& state, uint32_t sets)
{
    if (!state.m_MotionSetClipListArray)
        return;
    for (uint32_t m = 0; m < sets; ++m)
        state.m_MotionSetClipListArray[m].m_ClipCount = 0;
}

uint32_t ClipCount(const BlendingState& state, uint32_t m)
{
    return state.m_MotionSetClipListArray ? state.m_MotionSetClipListArray[m].m_ClipCount : 0;
}

/// Which transitions may fire this step: the any-state ones below
/// anyLimit, then the state's own below ownLimit.
struct Candidates
{
    // Both limits are exclusive indices, and a limit of 0 bars the whole group.
    uint32_t anyLimit;
    uint32_t ownLimit;
};

// A running transition yields only to those of higher priority, and its own index is excluded, so
// it cannot restart itself. Start requests and atomic transitions yield to none.
Candidates CandidatesWhile(const StateMachineMemory& memory, const TransitionConstant* running, uint32_t anyCount,
                           uint32_t ownCount)
{
    if (!memory.m_InTransition)
        return {anyCount, ownCount};
    const uint32_t code = memory.m_TransitionId;
    if (code >= kGotoStateTransitionId || (running && running->m_Atomic))
        return {0, 0};
    // Code 20002 is any-state transition 2: only any-state transitions 0 and 1 may interrupt it,
    // and none of the state's own. The limit is held to anyCount so that an outdated code cannot
    // index past the array.
    if (code >= kAnyStateTransitionBase)
        return {code - kAnyStateTransitionBase < anyCount ? code - kAnyStateTransitionBase : anyCount, 0};
    // Own transition 3 yields to every any-state transition and to own transitions 0, 1 and 2.
    return {anyCount, code < ownCount ? code : ownCount};
}

/// Clears the triggers that an IfTrue condition of transition tested.
void ConsumeTriggers(const TransitionConstant& transition, const ValueArrayConstant* constant, ValueArray* values)
{
    if (!values)
        return;
    for (uint32_t i = 0; i < transition.m_ConditionConstantCount; ++i)
    {
        const ConditionConstant& condition = transition.Condition(i);
        // IfNot needs the trigger clear, so there is nothing to consume for it.
        if (condition.m_ConditionMode != kConditionModeIf)
            continue;
        const ValueConstant* parameter = FindParameter(constant, condition.m_EventID);
        // The type test matters because If also serves plain bools, which must keep their value
        // after the transition. The slot test keeps the write inside the array.
        if (parameter && parameter->m_Type == kTriggerType && parameter->m_Index < values->m_BoolCount)
            values->m_BoolValues.Get()[parameter->m_Index] = 0;
    }
}
}  // namespace

// --- Lookups ------------------------------------------------------------------------------

int32_t FindStateIndex(const StateMachineConstant& machine, uint32_t id)
{
    for (uint32_t i = 0; i < machine.m_StateConstantCount; ++i)
    {
        const StateConstant& state = machine.State(i);
        // Both ids are tested on one state before moving on, so an earlier state that matches by
        // name wins over a later one that matches by path.
        if (state.m_PathID == id || state.m_NameID == id)
            return int32_t(i);
    }
    return -1;
}

const TransitionConstant* GetTransitionConstant(const StateMachineConstant& machine, const StateConstant& state,
                                                uint32_t transitionId)
{
    // The ranges are tested from the top down because a start request's code also exceeds
    // kAnyStateTransitionBase. Codes below that base index the transitions of the state passed in,
    // so it must be the transition's source: 3 is its own transition 3, 20003 any-state transition
    // 3.
    if (transitionId >= kGotoStateTransitionId)
        return nullptr;
    if (transitionId >= kAnyStateTransitionBase)
    {
        const uint32_t index = transitionId - kAnyStateTransitionBase;
        return index < machine.m_AnyStateTransitionConstantCount ? &machine.AnyStateTransition(index) : nullptr;
    }
    return transitionId < state.m_TransitionConstantCount ? &state.Transition(transitionId) : nullptr;
}

animation::BlendTreeMemory* GetBlendTreeMemory(const StateConstant& state, StateMemory& memory, uint32_t m)
{
    if (m >= state.m_MotionSetCount)
        return nullptr;
    // Tree memories are stored at the same indices as the state's trees, so the constant's index
    // serves both. Motion sets that name the same tree therefore get the same memory.
    const int32_t index = state.m_BlendTreeConstantIndexArray.Get()[m];
    if (index < 0 || uint32_t(index) >= memory.m_BlendTreeCount)
        return nullptr;
    return memory.m_BlendTreeMemoryArray.Get()[index].Get();
}

// --- Transitions ------------------------------------------------------------------------

void EvaluateTransition(const TransitionConstant& transition, const TransitionInput& input,
                        TransitionOutput& output, const ValueArrayConstant* values)
{
    // All conditions must hold, and the loop stops at the first that fails. Starting from false
    // for an empty list keeps a transition without conditions from firing on every step.
    output.m_DoTransition = transition.m_ConditionConstantCount > 0;
    output.m_TransitionStartTime = 0.0f;
    output.m_NextStateStartTime = transition.m_TransitionOffset;
    output.m_NextStateStartInitialDeltaTime = 0.0f;
    output.m_TransitionDuration = transition.m_TransitionDuration;
    output.m_TransitionOffset = transition.m_TransitionOffset;
    for (uint32_t i = 0; i < transition.m_ConditionConstantCount && output.m_DoTransition; ++i)
    {
        const ConditionConstant& condition = transition.Condition(i);
        if (condition.m_ConditionMode != kConditionModeExitTime)
        {
            output.m_DoTransition = EvaluateParameterCondition(condition, values, input.m_Values);
            continue;
        }
        float surplus = 0.0f;
        output.m_DoTransition = PassedExitTime(condition.m_ExitTime, input.m_PreviousTime, input.m_CurrentTime, surplus);
        if (output.m_DoTransition)
        {
            // The surplus is the time already spent past the exit point. It is handed on so that
            // the destination starts that much further in and the result does not depend on step
            // length. With several exit-time conditions the last one sets it.
            output.m_NextStateStartInitialDeltaTime = surplus;
            // Surplus and duration are both in cycles of the source, so their ratio is progress:
            // 0.05 past the exit time with duration 0.25 starts at 0.2. Duration 0 starts complete
            // and avoids dividing by zero.
            output.m_TransitionStartTime =
                transition.m_TransitionDuration == 0.0f ? 1.0f : surplus / transition.m_TransitionDuration;
        }
    }
}

// --- States -----------------------------------------------------------------------------

float EvaluateStateBlendTrees(const StateConstant& state, StateOutput& output, StateMemory& memory,
                              StateWorkspace& workspace, const ValueArrayConstant* values,
                              const StateMachineInput& input, float weightFactor)
{
    const uint32_t sets = std::min(state.m_MotionSetCount, workspace.m_MotionSetCount);
    const float* timingWeights = input.m_MotionSetTimingWeightArray;
    float duration = 0.0f;
    for (uint32_t m = 0; m < sets; ++m)
    {
        const BlendTreeConstant* tree = state.BlendTree(m);
        animation::BlendTreeMemory* treeMemory = GetBlendTreeMemory(state, memory, m);
        animation::BlendTreeInput* treeInput = workspace.m_BlendTreeInputArray[m];
        animation::BlendTreeOutput* treeOutput = workspace.m_BlendTreeOutputArray[m];
        animation::BlendTreeWorkspace* treeWorkspace = workspace.m_BlendTreeWorkspaceArray[m];
        // A set without a tree or without its records adds neither clips nor duration.
        if (!tree || !treeMemory || !treeInput || !treeOutput || !treeWorkspace)
            continue;

        // The tree's blend parameters, by id, from the controller's.
        if (const ValueArrayConstant* events = tree->m_BlendEventArrayConstant.Get(); events && treeInput->m_BlendValues)
        {
            ValueArray& blendValues = *treeInput->m_BlendValues;
            for (uint32_t e = 0; e < events->m_Count; ++e)
            {
                // Two indices meet here: event.m_ID finds the controller's parameter, while
                // event.m_Index is the slot in the tree's own float array.
                const ValueConstant& event = events->m_ValueArray.Get()[e];
                if (event.m_Index >= blendValues.m_FloatCount)
                    continue;
                float value = 0.0f;
                const ValueConstant* parameter = FindParameter(values, event.m_ID);
                if (parameter && input.m_Values)
                    ReadFloat(*input.m_Values, parameter->m_Index, value);
                // Written even when the parameter is missing, so that the tree sees 0 and not the
                // value of an earlier step.
                blendValues.m_FloatValues.Get()[event.m_Index] = value;
            }
        }
        // Must follow the copying of the parameters, and precede the reads of m_Entries and
        // m_Duration below.
        animation::EvaluateBlendTree(*tree, *treeInput, *treeMemory, *treeOutput, *treeWorkspace);

        // The leaves into m's list. The leaf table lists the tree's leaves
        // in the order the tree reports them, so one scan position serves
        // them all; it is never reset, so once a leaf is missing from the
        // table every later leaf is dropped too.
        if (output.m_BlendingState && output.m_BlendingState->m_MotionSetClipListArray)
        {
            MotionSetClipList& list = output.m_BlendingState->m_MotionSetClipListArray[m];
            const LeafInfoConstant& leafInfo = state.m_LeafInfoArray.Get()[m];
            const uint32_t* ids = leafInfo.m_IDArray.Get();
            uint32_t scan = 0;
            // A clip id of -1 ends the entries early; a full output has no such mark, hence the
            // capacity test.
            for (uint32_t k = 0; k < treeOutput->m_Capacity && treeOutput->m_Entries[k].m_ClipID != -1; ++k)
            {
                if (list.m_ClipCount >= list.m_Capacity)
                    break;
                const animation::BlendTreeLeafEntry& leaf = treeOutput->m_Entries[k];
                // The values are written at the end of the list before the leaf is known to be in
                // the table. The count grows only on a match, so an unmatched leaf's values are
                // not counted.
                const uint32_t at = list.m_ClipCount;
                list.m_WeightArray[at] = leaf.m_Weight * weightFactor;
                // The two directions cancel out: a reversed leaf in a state with negative speed
                // plays forwards. Mirroring combines the same way.
                list.m_ReverseArray[at] = (leaf.m_Reverse != 0) != (state.m_Speed < 0.0f) ? 1 : 0;
                list.m_MirrorArray[at] = (leaf.m_Mirror != 0) != state.m_Mirror ? 1 : 0;
                list.m_CycleOffsetArray[at] = leaf.m_CycleOffset + state.m_CycleOffset;
                while (scan < leafInfo.m_Count && ids[scan] != uint32_t(leaf.m_ClipID))
                    ++scan;
                if (scan < leafInfo.m_Count)
                {
                    // With m_IndexOffset 12 and ids 7, 9, 7, a first leaf 7 gives index 12. A
                    // second leaf 7 skips the 9 and gives 14.
                    list.m_ClipIndexArray[at] = int32_t(leafInfo.m_IndexOffset + scan);
                    ++list.m_ClipCount;
                    // Stepping past the match lets a clip used by two leaves take two places in
                    // the table.
                    ++scan;
                }
            }
        }

        // A synced motion set that affects timing takes its share of the
        // duration from the sets above it.
        float share = 1.0f;
        // j runs from the last set down to m + 1, and each set with a tree leaves 1 - weight of
        // the share. With trees in three sets and weights 1, 0.5 and 0.25, set 2 counts 0.25, set
        // 1 0.5 x 0.75 = 0.375 and set 0 0.75 x 0.5 = 0.375, which add up to 1.
        for (uint32_t j = sets; j-- > m + 1;)
            if (state.BlendTree(j))
                share -= share * (timingWeights ? timingWeights[j] : 0.0f);
        // Without timing weights set 0 alone decides the duration.
        const float weight = timingWeights ? timingWeights[m] : (m == 0 ? 1.0f : 0.0f);
        duration += weight * treeOutput->m_Duration * share;
    }
    return duration;
}

void EvaluateState(const ValueArrayConstant* values, const StateConstant& state, const StateMachineInput& input,
                   StateMachineMemory& machineMemory, StateOutput& output, StateMemory& memory,
                   StateWorkspace& workspace)
{
    // Unlike EvaluateStateBlendTrees, which accepts a null blending state, this method requires
    // one.
    BlendingState& blending = *output.m_BlendingState;
    // The lists must be emptied first, because EvaluateStateBlendTrees appends to them.
    ClearClipCounts(blending, std::min(state.m_MotionSetCount, workspace.m_MotionSetCount));
    blending.m_IKOnFeet = state.m_IKOnFeet;

    const float treeDuration = EvaluateStateBlendTrees(state, output, memory, workspace, values, input, 1.0f);
    // Speed 0 stands still: with trees the duration is infinite; without
    // any the quotient would be 0 / 0, and is 0.
    const float speed = std::fabs(state.m_Speed);
    // Trees of 2 seconds at speed -2 give 1 second. The sign is dropped because the clips' reverse
    // flags carry it, so the state's time runs forwards either way.
    const float duration = treeDuration == 0.0f ? 0.0f : treeDuration / speed;
    output.m_StateDuration = duration;
    // A state without motion runs as if its cycle took one second, so its time still advances and
    // exit times can be reached. An infinite duration makes delta 0.
    const float d = duration == 0.0f ? 1.0f : duration;
    const float delta = input.m_DeltaTime / d;

    float time, previous;
    GotoStateInfo* request = input.m_GotoStateInfo;
    if (machineMemory.m_ActiveGotoState && request && request->m_StateID == 0)
    {
        // A transition has just started into this state.
        time = request->m_NormalizedTime + request->m_DenormalizedTimeOffset / d;
        // The previous time is set one step before the start, which gives the first step an
        // interval of its own instead of one reaching back to the state's last visit.
        previous = request->m_NormalizedTime - delta;
        // The request is used up; left set, it would restart the state on the next step.
        machineMemory.m_ActiveGotoState = false;
        request->m_DenormalizedTimeOffset = 0.0f;
    }
    else
    {
        time = memory.m_PreviousTime + delta;
        previous = memory.m_PreviousTime;
    }
    blending.m_NormalizedTime = time;
    blending.m_PreviousNormalizedTime = previous;
    // Both values outlive the step: the time is where the next one continues, and the duration
    // turns an exit-time surplus into seconds when a transition fires.
    memory.m_PreviousTime = time;
    memory.m_Duration = duration;
}

// --- The step -----------------------------------------------------------------------------

void EvaluateStateMachine(const StateMachineConstant& machine, const StateMachineInput& input,
                          StateMachineOutput& output, StateMachineMemory& memory, StateMachineWorkspace& workspace)
{
    const uint32_t sets = std::min(output.m_MotionSetCount, memory.m_MotionSetCount);
    float* autoWeights = memory.m_MotionSetAutoWeightArray.Get();
    output.m_BlendFactor = 0.0f;
    ClearClipCounts(output.m_Left, output.m_MotionSetCount);
    ClearClipCounts(output.m_Right, output.m_MotionSetCount);

    const uint32_t stateCount = machine.m_StateConstantCount;
    // Without states, with records for fewer states than the machine has, or with a current index
    // out of range, the step plays nothing: the clip lists stay empty and the weights go to 0.
    if (stateCount == 0 || memory.m_StateMemoryCount < stateCount || workspace.m_StateCount < stateCount ||
        memory.m_CurrentStateIndex >= stateCount)
    {
        for (uint32_t m = 0; m < memory.m_MotionSetCount; ++m)
            autoWeights[m] = 0.0f;
        return;
    }

    const ValueArrayConstant* values = workspace.m_ValuesConstant;
    const StateConstant& current = machine.State(memory.m_CurrentStateIndex);
    StateMemory& currentMemory = *memory.State(memory.m_CurrentStateIndex);
    StateWorkspace& currentWorkspace = *workspace.m_StateWorkspaceArray[memory.m_CurrentStateIndex];
    // Kept because m_InTransition may change below; it separates a transition already under way
    // from one that starts in this step.
    const bool wasInTransition = memory.m_InTransition;
    StateOutput left{0.0f, &output.m_Left};
    // The current state is evaluated before any transition is tested, since exit times need its
    // new time and the surplus needs its duration.
    EvaluateState(values, current, input, memory, left, currentMemory, currentWorkspace);

    TransitionInput transitionInput;
    transitionInput.m_Values = input.m_Values;
    transitionInput.m_CurrentTime = output.m_Left.m_NormalizedTime;
    transitionInput.m_PreviousTime = output.m_Left.m_PreviousNormalizedTime;

    // Looked up before m_TransitionId can be overwritten. It is null for a start request, which
    // has no constant.
    const TransitionConstant* running =
        memory.m_InTransition ? GetTransitionConstant(machine, current, memory.m_TransitionId) : nullptr;

    // The weight of the left state alone; the loop after the right state's evaluation corrects it
    // during a transition.
    for (uint32_t m = 0; m < sets; ++m)
        autoWeights[m] = ClipCount(output.m_Left, m) > 0 ? 1.0f : 0.0f;

    GotoStateInfo* request = input.m_GotoStateInfo;
    bool requestApplied = false;
    if (memory.m_ActiveGotoState && request)
    {
        const int32_t found = FindStateIndex(machine, request->m_StateID);
        if (found >= 0)
        {
            memory.m_ActiveGotoState = false;
            memory.m_InTransition = true;
            memory.m_NextStateIndex = uint32_t(found);
            memory.m_TransitionId = kGotoStateTransitionId;
            memory.m_TransitionDuration = request->m_TransitionDuration;
            memory.m_TransitionOffset = request->m_NormalizedTime;
            memory.m_TransitionTime = request->m_TransitionTime;
            // Stored as the state's last time, because the cleared flag sends EvaluateState down
            // its ordinary branch, which adds this step's delta.
            memory.State(uint32_t(found))->m_PreviousTime = request->m_NormalizedTime + request->m_TransitionTime;
            memory.m_InInterruptedTransition = wasInTransition;
            requestApplied = true;
        }
        // Not found: the request stays pending for the next step.
    }

    // A start request that was applied goes before every transition, even while an atomic one is
    // running, and no transition is tested in that step.
    if (!requestApplied)
    {
        const Candidates candidates = CandidatesWhile(memory, running, machine.m_AnyStateTransitionConstantCount,
                                                      current.m_TransitionConstantCount);
        // Shared by both loops: they stop at the first transition that fires, so result still
        // holds that one's values afterwards.
        TransitionOutput result;
        const TransitionConstant* fired = nullptr;
        uint32_t firedCode = 0;
        for (uint32_t i = 0; i < candidates.anyLimit && !fired; ++i)
        {
            EvaluateTransition(machine.AnyStateTransition(i), transitionInput, result, values);
            if (result.m_DoTransition)
            {
                fired = &machine.AnyStateTransition(i);
                firedCode = kAnyStateTransitionBase + i;
            }
        }
        for (uint32_t i = 0; i < candidates.ownLimit && !fired; ++i)
        {
            EvaluateTransition(current.Transition(i), transitionInput, result, values);
            if (result.m_DoTransition)
            {
                fired = &current.Transition(i);
                firedCode = i;
            }
        }
        // A destination outside the states leaves memory and request untouched, as if nothing had
        // fired.
        if (fired && fired->m_DestinationState < stateCount)
        {
            memory.m_InTransition = true;
            // The current state stays the source even when a running transition is interrupted;
            // only the destination and the progress are replaced.
            memory.m_NextStateIndex = fired->m_DestinationState;
            memory.m_TransitionId = firedCode;
            memory.m_TransitionDuration = result.m_TransitionDuration;
            memory.m_TransitionOffset = result.m_TransitionOffset;
            memory.m_TransitionTime = result.m_TransitionStartTime;
            memory.m_InInterruptedTransition = wasInTransition;
            memory.m_ActiveGotoState = true;
            if (request)
            {
                // State id 0: EvaluateState starts the destination from
                // these values. A source standing still (infinite duration)
                // has no surplus, and its offset is 0, not 0 x infinity.
                const float surplus = result.m_NextStateStartInitialDeltaTime;
                // The same record carries start requests from outside, so one still waiting for
                // its state to be found is replaced here.
                request->m_StateID = 0;
                request->m_NormalizedTime = result.m_NextStateStartTime;
                // A surplus of 0.05 in a source of 2 seconds is 0.1 seconds. EvaluateState divides
                // this by the destination's own duration, since the two cycles may differ in
                // length.
                request->m_DenormalizedTimeOffset = surplus == 0.0f ? 0.0f : surplus * currentMemory.m_Duration;
            }
        }
    }

    if (!memory.m_InTransition || memory.m_NextStateIndex >= stateCount)
        return;

    const StateConstant& next = machine.State(memory.m_NextStateIndex);
    StateMemory& nextMemory = *memory.State(memory.m_NextStateIndex);
    StateWorkspace& nextWorkspace = *workspace.m_StateWorkspaceArray[memory.m_NextStateIndex];
    if (wasInTransition)
    {
        // A source standing still would never let its transition end:
        // its cycle counts as one second then.
        const float sourceDuration = left.m_StateDuration;
        const float d = (sourceDuration == 0.0f || !std::isfinite(sourceDuration)) ? 1.0f : sourceDuration;
        // A transition of 0.25 cycles in a source of 2 seconds lasts 0.5 seconds, so a step of 0.1
        // seconds adds 0.2. One begun outside any other transition skips this in its first step
        // and keeps its starting progress.
        memory.m_TransitionTime +=
            memory.m_TransitionDuration == 0.0f ? 1.0f : input.m_DeltaTime / (memory.m_TransitionDuration * d);
    }
    // Only the output is clamped; the stored progress may pass 1, which the completion test below
    // accepts.
    output.m_BlendFactor = std::clamp(memory.m_TransitionTime, 0.0f, 1.0f);

    StateOutput right{0.0f, &output.m_Right};
    // Must run after the firing above, whose flag and request it takes up in the same step.
    EvaluateState(values, next, input, memory, right, nextMemory, nextWorkspace);

    // A set that plays on one side only fades with the transition: at factor 0.3 a set with left
    // clips alone weighs 0.7, one with right clips alone 0.3. With clips on both sides the weight
    // stays 1, with none 0.
    for (uint32_t m = 0; m < sets; ++m)
    {
        const bool leftEmpty = ClipCount(output.m_Left, m) == 0;
        const bool rightEmpty = ClipCount(output.m_Right, m) == 0;
        if (leftEmpty && !rightEmpty)
            autoWeights[m] = output.m_BlendFactor;
        else if (!leftEmpty && rightEmpty)
            autoWeights[m] = 1.0f - output.m_BlendFactor;
    }

    if (memory.m_TransitionTime >= 1.0f)
    {
        // A trigger stays set while its transition runs and is cleared at the end.
        if (running)
            ConsumeTriggers(*running, values, input.m_Values);
        memory.m_InTransition = false;
        memory.m_TransitionId = 0;
        memory.m_TransitionTime = 0.0f;
        memory.m_TransitionDuration = 0.0f;
        memory.m_TransitionOffset = 0.0f;
        memory.m_CurrentStateIndex = memory.m_NextStateIndex;
        memory.m_InInterruptedTransition = false;
        // The right state becomes the left; its lists move over, and the
        // left's former lists wait on the right for the next transition.
        MotionSetClipList* former = output.m_Left.m_MotionSetClipListArray;
        // This copies the list pointer, not the clips. Without giving the right side the former
        // lists, both states would write into the same arrays in the next transition.
        output.m_Left = output.m_Right;
        output.m_Right.m_MotionSetClipListArray = former;
        // The new left state plays alone. The weights above were computed with factor 1 and
        // already describe it.
        output.m_BlendFactor = 0.0f;
        if (former && output.m_MotionSetCount)
            former[0].m_ClipCount = 0;
    }
}
}  // namespace kelvora::statemachine

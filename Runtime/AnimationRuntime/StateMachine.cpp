// Construction, the runtime records and their release, and validation of
// state machines; the step itself is in StateMachineEvaluation.cpp.
#include "Runtime/AnimationRuntime/StateMachine.h"

#include "Runtime/AnimationRuntime/RecordAllocation.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"

namespace kelvora::statemachine
{
using animation::BlendTreeConstant;
using record_allocation::NewArray;
using record_allocation::NewRecord;

// Trees are stored once and reached through a per-set index, so a set without a tree needs no slot
// of its own. With indices {0, -1, 1}, set 0 gets tree 0, set 1 gets null and set 2 gets tree 1.
// Callers must expect null for a set past the count and for an index that is negative or past the
// tree count.
const BlendTreeConstant* StateConstant::BlendTree(uint32_t m) const
{
    if (m >= m_MotionSetCount)
        return nullptr;
    const int32_t index = m_BlendTreeConstantIndexArray.Get()[m];
    if (index < 0 || uint32_t(index) >= m_BlendTreeCount)
        return nullptr;
    return m_BlendTreeConstantArray.Get()[index].Get();
}

// --- Construction at run time ---------------------------------------------------------

StateConstant* CreateStateConstant(TransitionConstant* const* transitions, uint32_t transitionCount, float speed,
                                   bool iKOnFeet, bool mirror, float cycleOffset,
                                   BlendTreeConstant* const* blendTrees, uint32_t motionSetCount, uint32_t nameID,
                                   uint32_t pathID, uint32_t tagID, bool loop, memory::Allocator& allocator)
{
    // The new state borrows the transitions and blend trees passed in. It stores pointers to them,
    // and DestroyStateConstant leaves them alone, so they must outlive the state and be released
    // by whoever made them.
    StateConstant* state = NewRecord<StateConstant>(allocator);
    if (!state)
        return nullptr;
    state->m_Speed = speed;
    state->m_IKOnFeet = iKOnFeet;
    state->m_Mirror = mirror;
    state->m_CycleOffset = cycleOffset;
    state->m_NameID = nameID;
    state->m_PathID = pathID;
    state->m_TagID = tagID;
    state->m_Loop = loop;

    // Null entries mark motion sets without a tree and are left out of the tree array. For
    // blendTrees {A, null, B}, treeCount is 2, the trees become {A, B} and the indices {0, -1, 1}.
    uint32_t treeCount = 0;
    for (uint32_t m = 0; m < motionSetCount; ++m)
        treeCount += blendTrees[m] ? 1 : 0;
    auto* transitionArray = NewOffsetPtrArray<TransitionConstant>(transitionCount, allocator);
    auto* indices = NewArray<int32_t>(allocator, motionSetCount);
    auto* leafInfos = NewLeafInfoArray(motionSetCount, allocator);
    auto* trees = NewOffsetPtrArray<BlendTreeConstant>(treeCount, allocator);
    // Linked first, so that DestroyStateConstant undoes a partial build.
    state->m_TransitionConstantArray.Set(transitionArray);
    // A count is stored as 0 when its array could not be made, so that no later loop over the
    // count touches a missing array.
    state->m_TransitionConstantCount = transitionArray ? transitionCount : 0;
    state->m_BlendTreeConstantIndexArray.Set(indices);
    state->m_LeafInfoArray.Set(leafInfos);
    // One count covers both the index array and the leaf info array, so it is set only if both
    // exist. If one is missing, the release skips its loop over id arrays, which loses nothing
    // because none has been made yet.
    state->m_MotionSetCount = indices && leafInfos ? motionSetCount : 0;
    state->m_BlendTreeConstantArray.Set(trees);
    state->m_BlendTreeCount = trees ? treeCount : 0;
    // A null array counts as a failure only when elements were asked for; a state with no
    // transitions or no motion sets is legal.
    if ((transitionCount && !transitionArray) || (motionSetCount && !(indices && leafInfos)) ||
        (treeCount && !trees))
    {
        DestroyStateConstant(state, allocator);
        return nullptr;
    }

    for (uint32_t i = 0; i < transitionCount; ++i)
        transitionArray[i].Set(transitions[i]);
    uint32_t tree = 0;
    for (uint32_t m = 0; m < motionSetCount; ++m)
    {
        if (!blendTrees[m])
        {
            indices[m] = -1;
            continue;
        }
        indices[m] = int32_t(tree);
        trees[tree++].Set(blendTrees[m]);
        // The leaf count sizes the id array and is stored beside it below.
        // ValidateStateMachineConstant compares that stored count with the tree's own, so the two
        // must come from the same tree.
        const uint32_t leaves = animation::BlendTreeLeafCount(*blendTrees[m]);
        uint32_t* ids = NewArray<uint32_t>(allocator, leaves);
        if (leaves && !ids)
        {
            // The id arrays of the earlier sets are already linked into their leaf infos, so this
            // release finds them. The sets not reached yet must still hold null id arrays for it
            // to work.
            DestroyStateConstant(state, allocator);
            return nullptr;
        }
        // A tree without leaves may leave ids null, which is not a failure; there is then nothing
        // to fill in.
        if (ids)
            animation::GetBlendTreeLeafClipIDs(*blendTrees[m], ids);
        // The id array now belongs to the state and goes with it. The matching m_IndexOffset is
        // not known here, as it depends on the other states, and is filled in by
        // CreateStateMachineConstant.
        leafInfos[m].m_IDArray.Set(ids);
        leafInfos[m].m_Count = leaves;
    }
    return state;
}

// Releases the state's own arrays and the leaf id arrays, but not the transitions or blend trees
// they point to. Each array is returned as a separate allocation, so this suits states built piece
// by piece by CreateStateConstant. After a partial build some of these pointers are null, so
// Deallocate has to accept null.
void DestroyStateConstant(StateConstant* state, memory::Allocator& allocator)
{
    if (!state)
        return;
    if (LeafInfoConstant* leafInfos = state->m_LeafInfoArray.Get())
    {
        // The id arrays are reachable only through the leaf infos, so they must go before the
        // array that holds them.
        for (uint32_t m = 0; m < state->m_MotionSetCount; ++m)
            allocator.Deallocate(leafInfos[m].m_IDArray.Get());
        allocator.Deallocate(leafInfos);
    }
    allocator.Deallocate(state->m_BlendTreeConstantArray.Get());
    allocator.Deallocate(state->m_BlendTreeConstantIndexArray.Get());
    allocator.Deallocate(state->m_TransitionConstantArray.Get());
    allocator.Deallocate(state);
}

// Links existing states and transitions into a machine without copying them, then writes each
// state's leaf offsets. Because those offsets live in the states themselves, a state linked into a
// second machine would carry the offsets of the later one. The states must be non-null, since the
// offset pass reads them.
StateMachineConstant* CreateStateMachineConstant(StateConstant* const* states, uint32_t stateCount,
                                                 uint32_t defaultState,
                                                 TransitionConstant* const* anyStateTransitions,
                                                 uint32_t anyStateTransitionCount, uint32_t motionSetCount,
                                                 memory::Allocator& allocator)
{
    StateMachineConstant* machine = NewRecord<StateMachineConstant>(allocator);
    if (!machine)
        return nullptr;
    auto* stateArray = NewOffsetPtrArray<StateConstant>(stateCount, allocator);
    auto* anyArray = NewOffsetPtrArray<TransitionConstant>(anyStateTransitionCount, allocator);
    machine->m_StateConstantArray.Set(stateArray);
    machine->m_AnyStateTransitionConstantArray.Set(anyArray);
    // The counts are still unset at this point, which is harmless because
    // DestroyStateMachineConstant frees the two arrays without reading a count.
    if ((stateCount && !stateArray) || (anyStateTransitionCount && !anyArray))
    {
        DestroyStateMachineConstant(machine, allocator);
        return nullptr;
    }
    machine->m_StateConstantCount = stateCount;
    machine->m_AnyStateTransitionConstantCount = anyStateTransitionCount;
    machine->m_DefaultState = defaultState;
    machine->m_MotionSetCount = motionSetCount;
    for (uint32_t i = 0; i < stateCount; ++i)
        stateArray[i].Set(states[i]);
    for (uint32_t i = 0; i < anyStateTransitionCount; ++i)
        anyArray[i].Set(anyStateTransitions[i]);

    // Each motion set lays its states' leaves out one after another.
    for (uint32_t m = 0; m < motionSetCount; ++m)
    {
        // The offset restarts at 0 for every motion set, as each set has its own clip numbering.
        // If three states have 3, 2 and 4 leaves in a set, their offsets are 0, 3 and 5, and the
        // set holds 9 clips in total.
        uint32_t offset = 0;
        for (uint32_t i = 0; i < stateCount; ++i)
        {
            // A state with fewer motion sets than the machine has no leaf info at m, so reading it
            // would run past its array. Such a state takes no room in the layout.
            if (m >= states[i]->m_MotionSetCount)
                continue;
            LeafInfoConstant& leafInfo = states[i]->m_LeafInfoArray.Get()[m];
            leafInfo.m_IndexOffset = offset;
            offset += leafInfo.m_Count;
        }
    }
    return machine;
}

// Frees the two pointer arrays and the record. The states and transitions are not followed, so the
// caller releases them separately, the states with DestroyStateConstant.
void DestroyStateMachineConstant(StateMachineConstant* machine, memory::Allocator& allocator)
{
    if (!machine)
        return;
    allocator.Deallocate(machine->m_AnyStateTransitionConstantArray.Get());
    allocator.Deallocate(machine->m_StateConstantArray.Get());
    allocator.Deallocate(machine);
}

// --- Element constructors -------------------------------------------------------------

LeafInfoConstant* NewLeafInfoArray(uint32_t count, memory::Allocator& allocator)
{
    return NewArray<LeafInfoConstant>(allocator, count);
}

ConditionConstant* NewConditionConstant(memory::Allocator& allocator) { return NewRecord<ConditionConstant>(allocator); }

StateConstant* NewStateConstant(memory::Allocator& allocator) { return NewRecord<StateConstant>(allocator); }

// --- Memory -----------------------------------------------------------------------------

StateMemory* CreateStateMemory(const StateConstant& state, memory::Allocator& allocator)
{
    // Makes one memory record per blend tree, in the order of the state's tree array, not one per
    // motion set. A set without a tree therefore costs nothing here.
    StateMemory* memory = NewRecord<StateMemory>(allocator);
    if (!memory)
        return nullptr;
    const uint32_t count = state.m_BlendTreeCount;
    auto* trees = NewOffsetPtrArray<animation::BlendTreeMemory>(count, allocator);
    memory->m_BlendTreeMemoryArray.Set(trees);
    if (count && !trees)
    {
        DestroyStateMemory(memory, allocator);
        return nullptr;
    }
    // From here on the release walks the full count, even if tree 1 of 3 fails. It relies on the
    // slots not reached yet being null and on DestroyBlendTreeMemory accepting null.
    memory->m_BlendTreeCount = count;
    for (uint32_t i = 0; i < count; ++i)
    {
        // A null tree is treated like a failed allocation, so the memory either has a record for
        // every tree or is not returned at all.
        const BlendTreeConstant* tree = state.m_BlendTreeConstantArray.Get()[i].Get();
        animation::BlendTreeMemory* treeMemory = tree ? animation::CreateBlendTreeMemory(*tree, allocator) : nullptr;
        if (!treeMemory)
        {
            DestroyStateMemory(memory, allocator);
            return nullptr;
        }
        trees[i].Set(treeMemory);
    }
    return memory;
}

void DestroyStateMemory(StateMemory* memory, memory::Allocator& allocator)
{
    if (!memory)
        return;
    // The array may be missing after a failed build, so it is tested before the loop. The tree
    // memories go first, since the array holds the only pointers to them kept here.
    if (auto* trees = memory->m_BlendTreeMemoryArray.Get())
    {
        for (uint32_t i = 0; i < memory->m_BlendTreeCount; ++i)
            animation::DestroyBlendTreeMemory(trees[i].Get(), allocator);
        allocator.Deallocate(trees);
    }
    allocator.Deallocate(memory);
}

// Builds the persistent record of a machine: the current state, one weight per motion set and one
// StateMemory per state, index for index with the constant. Unlike the constants, this record owns
// everything it points to, and DestroyStateMachineMemory releases the whole tree.
StateMachineMemory* CreateStateMachineMemory(const StateMachineConstant& machine, memory::Allocator& allocator)
{
    StateMachineMemory* memory = NewRecord<StateMachineMemory>(allocator);
    if (!memory)
        return nullptr;
    // A new machine starts in its default state. The index is copied unchecked here;
    // ValidateStateMachineConstant is what requires it to be below the state count when there are
    // states.
    memory->m_CurrentStateIndex = machine.m_DefaultState;
    float* weights = NewArray<float>(allocator, machine.m_MotionSetCount);
    auto* states = NewOffsetPtrArray<StateMemory>(machine.m_StateConstantCount, allocator);
    memory->m_MotionSetAutoWeightArray.Set(weights);
    memory->m_StateMemoryArray.Set(states);
    // Both arrays are linked before this joint test, so if just one was made, the release still
    // finds and frees it.
    if ((machine.m_MotionSetCount && !weights) || (machine.m_StateConstantCount && !states))
    {
        DestroyStateMachineMemory(memory, allocator);
        return nullptr;
    }
    memory->m_MotionSetCount = machine.m_MotionSetCount;
    memory->m_StateMemoryCount = machine.m_StateConstantCount;
    for (uint32_t i = 0; i < machine.m_StateConstantCount; ++i)
    {
        StateMemory* state = CreateStateMemory(machine.State(i), allocator);
        if (!state)
        {
            DestroyStateMachineMemory(memory, allocator);
            return nullptr;
        }
        // Linking each state at once, rather than after the loop, lets the release in a later
        // failing pass free the states made so far.
        states[i].Set(state);
    }
    return memory;
}

void DestroyStateMachineMemory(StateMachineMemory* memory, memory::Allocator& allocator)
{
    if (!memory)
        return;
    if (auto* states = memory->m_StateMemoryArray.Get())
    {
        for (uint32_t i = 0; i < memory->m_StateMemoryCount; ++i)
            DestroyStateMemory(states[i].Get(), allocator);
        allocator.Deallocate(states);
    }
    allocator.Deallocate(memory->m_MotionSetAutoWeightArray.Get());
    allocator.Deallocate(memory);
}

// --- Workspace ----------------------------------------------------------------------

TransitionWorkspace* CreateTransitionWorkspace(const TransitionConstant& transition, memory::Allocator& allocator)
{
    // Only the number of conditions is taken from the transition and nothing further is allocated,
    // which is why DestroyTransitionWorkspace has a single block to free.
    TransitionWorkspace* workspace = NewRecord<TransitionWorkspace>(allocator);
    if (workspace)
        workspace->m_ConditionCount = transition.m_ConditionConstantCount;
    return workspace;
}

void DestroyTransitionWorkspace(TransitionWorkspace* workspace, memory::Allocator& allocator)
{
    allocator.Deallocate(workspace);
}

namespace
{
/// count transition workspaces in a new array; false (array kept for the
/// caller's release) when one cannot be made.
bool CreateTransitionWorkspaces(TransitionWorkspace**& out, uint32_t count,
                                const OffsetPtr<TransitionConstant>* transitions, memory::Allocator& allocator)
{
    // The out reference is the owner's own field, so a partly filled array is already linked when
    // false is returned, and the owner's destroy function can release it.
    out = NewArray<TransitionWorkspace*>(allocator, count);
    if (count && !out)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const TransitionConstant* transition = transitions[i].Get();
        // A null transition stops the build just as a failed allocation does, so on success each
        // slot holds a workspace.
        out[i] = transition ? CreateTransitionWorkspace(*transition, allocator) : nullptr;
        if (!out[i])
            return false;
    }
    return true;
}

void DestroyTransitionWorkspaces(TransitionWorkspace** workspaces, uint32_t count, memory::Allocator& allocator)
{
    // Owners record their transition count before the array is made, so a non-zero count can come
    // with a null array; this test keeps the loop from indexing it.
    if (!workspaces)
        return;
    for (uint32_t i = 0; i < count; ++i)
        DestroyTransitionWorkspace(workspaces[i], allocator);
    allocator.Deallocate(workspaces);
}
}  // namespace

// Builds the scratch data for evaluating one state: a workspace per transition, and a blend tree
// input, output and workspace per motion set. Two sets whose indices name the same tree still get
// separate records here, whereas CreateStateMemory makes one per tree.
StateWorkspace* CreateStateWorkspace(const StateConstant& state, uint32_t maxBlendedClips,
                                     memory::Allocator& allocator)
{
    StateWorkspace* workspace = NewRecord<StateWorkspace>(allocator);
    if (!workspace)
        return nullptr;
    workspace->m_TransitionCount = state.m_TransitionConstantCount;
    // The result is kept instead of returning at once, so that every failure in this function ends
    // in the single release at the bottom.
    const bool transitionsMade = CreateTransitionWorkspaces(
        workspace->m_TransitionWorkspaceArray, state.m_TransitionConstantCount, state.m_TransitionConstantArray.Get(),
        allocator);
    const uint32_t sets = state.m_MotionSetCount;
    workspace->m_MotionSetCount = sets;
    workspace->m_BlendTreeInputArray = NewArray<animation::BlendTreeInput*>(allocator, sets);
    workspace->m_BlendTreeOutputArray = NewArray<animation::BlendTreeOutput*>(allocator, sets);
    workspace->m_BlendTreeWorkspaceArray = NewArray<animation::BlendTreeWorkspace*>(allocator, sets);
    // Null pointer arrays are accepted only when there are no motion sets. The loop below indexes
    // all three arrays, so it must not start unless they exist, which its test of made ensures.
    bool made = transitionsMade && (sets == 0 || (workspace->m_BlendTreeInputArray &&
                                                  workspace->m_BlendTreeOutputArray &&
                                                  workspace->m_BlendTreeWorkspaceArray));
    for (uint32_t m = 0; made && m < sets; ++m)
    {
        const BlendTreeConstant* tree = state.BlendTree(m);
        // A set without a tree leaves its three slots null and is not a failure, so users of the
        // workspace must be ready for null at such a set.
        if (!tree)
            continue;
        workspace->m_BlendTreeInputArray[m] = animation::CreateBlendTreeInput(*tree, allocator);
        // The output is sized by the caller's clip limit, while the input and workspace are sized
        // from the tree itself.
        workspace->m_BlendTreeOutputArray[m] = animation::CreateBlendTreeOutput(maxBlendedClips, allocator);
        workspace->m_BlendTreeWorkspaceArray[m] = animation::CreateBlendTreeWorkspace(*tree, allocator);
        made = workspace->m_BlendTreeInputArray[m] && workspace->m_BlendTreeOutputArray[m] &&
               workspace->m_BlendTreeWorkspaceArray[m];
    }
    if (!made)
    {
        DestroyStateWorkspace(workspace, allocator);
        return nullptr;
    }
    return workspace;
}

void DestroyStateWorkspace(StateWorkspace* workspace, memory::Allocator& allocator)
{
    if (!workspace)
        return;
    // The set count is stored before the three arrays are allocated, so any of them may be null
    // here. Each is therefore tested on its own inside the loop.
    for (uint32_t m = 0; m < workspace->m_MotionSetCount; ++m)
    {
        if (workspace->m_BlendTreeWorkspaceArray)
            animation::DestroyBlendTreeWorkspace(workspace->m_BlendTreeWorkspaceArray[m], allocator);
        if (workspace->m_BlendTreeOutputArray)
            animation::DestroyBlendTreeOutput(workspace->m_BlendTreeOutputArray[m], allocator);
        if (workspace->m_BlendTreeInputArray)
            animation::DestroyBlendTreeInput(workspace->m_BlendTreeInputArray[m], allocator);
    }
    allocator.Deallocate(workspace->m_BlendTreeWorkspaceArray);
    allocator.Deallocate(workspace->m_BlendTreeOutputArray);
    allocator.Deallocate(workspace->m_BlendTreeInputArray);
    DestroyTransitionWorkspaces(workspace->m_TransitionWorkspaceArray, workspace->m_TransitionCount, allocator);
    allocator.Deallocate(workspace);
}

StateMachineWorkspace* CreateStateMachineWorkspace(const StateMachineConstant& machine, uint32_t maxBlendedClips,
                                                   memory::Allocator& allocator)
{
    StateMachineWorkspace* workspace = NewRecord<StateMachineWorkspace>(allocator);
    if (!workspace)
        return nullptr;
    const uint32_t states = machine.m_StateConstantCount;
    workspace->m_StateCount = states;
    workspace->m_StateWorkspaceArray = NewArray<StateWorkspace*>(allocator, states);
    // The flag carries success through the remaining steps: once it is false, the state loop stops
    // and the any-state transitions are not attempted.
    bool made = states == 0 || workspace->m_StateWorkspaceArray;
    for (uint32_t i = 0; made && i < states; ++i)
    {
        workspace->m_StateWorkspaceArray[i] = CreateStateWorkspace(machine.State(i), maxBlendedClips, allocator);
        made = workspace->m_StateWorkspaceArray[i] != nullptr;
    }
    // The count is stored even if a state has already failed. That does no harm, because the
    // transition array is then still null and DestroyTransitionWorkspaces returns before using the
    // count.
    workspace->m_AnyStateTransitionCount = machine.m_AnyStateTransitionConstantCount;
    made = made && CreateTransitionWorkspaces(workspace->m_AnyStateTransitionWorkspaceArray,
                                              machine.m_AnyStateTransitionConstantCount,
                                              machine.m_AnyStateTransitionConstantArray.Get(), allocator);
    if (!made)
    {
        DestroyStateMachineWorkspace(workspace, allocator);
        return nullptr;
    }
    return workspace;
}

void DestroyStateMachineWorkspace(StateMachineWorkspace* workspace, memory::Allocator& allocator)
{
    if (!workspace)
        return;
    DestroyTransitionWorkspaces(workspace->m_AnyStateTransitionWorkspaceArray, workspace->m_AnyStateTransitionCount,
                                allocator);
    if (workspace->m_StateWorkspaceArray)
    {
        for (uint32_t i = 0; i < workspace->m_StateCount; ++i)
            DestroyStateWorkspace(workspace->m_StateWorkspaceArray[i], allocator);
        allocator.Deallocate(workspace->m_StateWorkspaceArray);
    }
    allocator.Deallocate(workspace);
}

// --- Output -------------------------------------------------------------------------

namespace
{
// Gives every motion set five parallel arrays, where entry k of each describes the same clip. Two
// sets with a capacity of 8 make ten arrays of 8 elements. On failure the partial lists stay
// linked through out for DestroyClipLists.
bool CreateClipLists(MotionSetClipList*& out, uint32_t sets, uint32_t capacity, memory::Allocator& allocator)
{
    out = NewArray<MotionSetClipList>(allocator, sets);
    if (sets && !out)
        return false;
    // With a capacity of 0 the loop ends at once and the lists remain without arrays, which still
    // counts as success.
    for (uint32_t m = 0; m < sets && capacity; ++m)
    {
        MotionSetClipList& list = out[m];
        list.m_ClipIndexArray = NewArray<int32_t>(allocator, capacity);
        list.m_WeightArray = NewArray<float>(allocator, capacity);
        list.m_ReverseArray = NewArray<uint8_t>(allocator, capacity);
        list.m_MirrorArray = NewArray<uint8_t>(allocator, capacity);
        list.m_CycleOffsetArray = NewArray<float>(allocator, capacity);
        if (!(list.m_ClipIndexArray && list.m_WeightArray && list.m_ReverseArray && list.m_MirrorArray &&
              list.m_CycleOffsetArray))
            return false;
        // The capacity is set only after all five arrays exist, so a list that announces room has
        // it in each array.
        list.m_Capacity = capacity;
    }
    return true;
}

void DestroyClipLists(MotionSetClipList* lists, uint32_t sets, memory::Allocator& allocator)
{
    if (!lists)
        return;
    // This covers all the sets even after a build that stopped midway, so lists that were not
    // reached pass null pointers to Deallocate.
    for (uint32_t m = 0; m < sets; ++m)
    {
        allocator.Deallocate(lists[m].m_CycleOffsetArray);
        allocator.Deallocate(lists[m].m_MirrorArray);
        allocator.Deallocate(lists[m].m_ReverseArray);
        allocator.Deallocate(lists[m].m_WeightArray);
        allocator.Deallocate(lists[m].m_ClipIndexArray);
    }
    allocator.Deallocate(lists);
}
}  // namespace

StateMachineOutput* CreateStateMachineOutput(const StateMachineConstant& machine, uint32_t maxBlendedClips,
                                             memory::Allocator& allocator)
{
    StateMachineOutput* output = NewRecord<StateMachineOutput>(allocator);
    if (!output)
        return nullptr;
    const uint32_t sets = machine.m_MotionSetCount;
    // The count must be stored before the lists are made, because the release uses it to find
    // their arrays. If the left side fails, the right side's list array is still null and is
    // skipped.
    output->m_MotionSetCount = sets;
    if (!CreateClipLists(output->m_Left.m_MotionSetClipListArray, sets, maxBlendedClips, allocator) ||
        !CreateClipLists(output->m_Right.m_MotionSetClipListArray, sets, maxBlendedClips, allocator))
    {
        DestroyStateMachineOutput(output, allocator);
        return nullptr;
    }
    return output;
}

void DestroyStateMachineOutput(StateMachineOutput* output, memory::Allocator& allocator)
{
    if (!output)
        return;
    DestroyClipLists(output->m_Right.m_MotionSetClipListArray, output->m_MotionSetCount, allocator);
    DestroyClipLists(output->m_Left.m_MotionSetClipListArray, output->m_MotionSetCount, allocator);
    allocator.Deallocate(output);
}

// Both names belong to the StateConstant record: data that stores the field as m_ID is matched to
// the member now called m_PathID.
void RegisterStateConstantOldFieldNames() { RegisterFieldRenaming("StateConstant", "m_ID", "m_PathID"); }

// --- Validation -------------------------------------------------------------------------

namespace
{
// Serves both the transitions of a state and the any-state transitions. It requires each
// destination to be an existing state and each condition pointer to be set, but does not look
// inside the conditions. With a stateCount of 0 any transition is refused, as no destination can
// be below 0.
bool ValidTransitions(const OffsetPtr<TransitionConstant>* transitions, uint32_t count, uint32_t stateCount)
{
    if (count && !transitions)
        return false;
    for (uint32_t i = 0; i < count; ++i)
    {
        const TransitionConstant* transition = transitions[i].Get();
        if (!transition || transition->m_DestinationState >= stateCount)
            return false;
        if (transition->m_ConditionConstantCount && transition->m_ConditionConstantArray.IsNull())
            return false;
        for (uint32_t c = 0; c < transition->m_ConditionConstantCount; ++c)
            if (transition->m_ConditionConstantArray.Get()[c].IsNull())
                return false;
    }
    return true;
}
}  // namespace

bool ValidateStateMachineConstant(const StateMachineConstant& machine)
{
    const uint32_t states = machine.m_StateConstantCount;
    // A machine without states passes, whatever its default state, because there is nothing for
    // that index to select.
    if (states && (machine.m_DefaultState >= states || machine.m_StateConstantArray.IsNull()))
        return false;
    // The any-state transitions' codes must stay below the start request's.
    if (machine.m_AnyStateTransitionConstantCount > kGotoStateTransitionId - kAnyStateTransitionBase)
        return false;
    if (!ValidTransitions(machine.m_AnyStateTransitionConstantArray.Get(), machine.m_AnyStateTransitionConstantCount,
                          states))
        return false;
    for (uint32_t i = 0; i < states; ++i)
    {
        const StateConstant* state = machine.m_StateConstantArray.Get()[i].Get();
        // A state's own transitions use the codes below kAnyStateTransitionBase, so a count equal
        // to the base is still allowed: its last index is the base minus one.
        if (!state || state->m_TransitionConstantCount > kAnyStateTransitionBase ||
            !ValidTransitions(state->m_TransitionConstantArray.Get(), state->m_TransitionConstantCount, states))
            return false;
        // Equal counts let the clip table pass at the end index every state's leaf infos by the
        // machine's motion sets without a further range test.
        if (state->m_MotionSetCount != machine.m_MotionSetCount)
            return false;
        if (state->m_MotionSetCount &&
            (state->m_BlendTreeConstantIndexArray.IsNull() || state->m_LeafInfoArray.IsNull()))
            return false;
        if (state->m_BlendTreeCount && state->m_BlendTreeConstantArray.IsNull())
            return false;
        // Every tree is checked, even one that no motion set refers to, because CreateStateMemory
        // builds a record for each tree in the array.
        for (uint32_t t = 0; t < state->m_BlendTreeCount; ++t)
        {
            const BlendTreeConstant* tree = state->m_BlendTreeConstantArray.Get()[t].Get();
            if (!tree || !animation::ValidateBlendTree(*tree))
                return false;
        }
        for (uint32_t m = 0; m < state->m_MotionSetCount; ++m)
        {
            const int32_t index = state->m_BlendTreeConstantIndexArray.Get()[m];
            const LeafInfoConstant& leafInfo = state->m_LeafInfoArray.Get()[m];
            if (leafInfo.m_Count && leafInfo.m_IDArray.IsNull())
                return false;
            // A set without a tree skips the comparison of leaf counts below, yet any leaves it
            // declares still enter the clip total at the end.
            if (index == -1)
                continue;
            // Only -1 may mean "no tree" here, although BlendTree would return null for other
            // negative values too.
            if (index < 0 || uint32_t(index) >= state->m_BlendTreeCount)
                return false;
            // This dereference relies on the loop above, which has already refused null trees, so
            // the order of the two loops matters.
            const BlendTreeConstant& tree = *state->m_BlendTreeConstantArray.Get()[index].Get();
            if (leafInfo.m_Count != animation::BlendTreeLeafCount(tree))
                return false;
        }
    }
    // Each state's leaves must lie within its motion set's clip table, the
    // sum of every state's leaves there. (Without states there are none.)
    for (uint32_t m = 0; states && m < machine.m_MotionSetCount; ++m)
    {
        // The totals are 64 bits wide so that 32-bit counts cannot wrap. An offset of 4294967295
        // with a count of 1 gives 4294967296 and is compared as such, where 32 bits would give 0
        // and pass.
        uint64_t clips = 0;
        for (uint32_t i = 0; i < states; ++i)
            clips += machine.State(i).m_LeafInfoArray.Get()[m].m_Count;
        for (uint32_t i = 0; i < states; ++i)
        {
            // With leaf counts 3, 2 and 4 the table has 9 clips. An offset of 5 for the last state
            // passes, as 5 + 4 is 9, while an offset of 6 reaches 10 and is refused.
            const LeafInfoConstant& leafInfo = machine.State(i).m_LeafInfoArray.Get()[m];
            if (uint64_t(leafInfo.m_IndexOffset) + leafInfo.m_Count > clips)
                return false;
        }
    }
    return true;
}
}  // namespace kelvora::statemachine

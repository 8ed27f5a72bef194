// State machines: the element constructors, run-time construction and its
// leaf offsets, the records under a failing allocator, and the step, as
// tables of calls with the state, progress, blend factor and clip lists
// after each.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "Runtime/AnimationRuntime/StateMachine.h"
#include "Tests/Runtime/AnimationRuntime/ControllerTestBuilder.h"
#include "Tests/Runtime/AnimationRuntime/CountingAllocator.h"

using namespace record_test;
using namespace kelvora::statemachine;
using kelvora::animation::BlendTreeConstant;

namespace
{
// These ids are listed again, in this order, beside their types in RunningMachine. The trigger's
// value sits in the bool array along with the flags, so Set and Get serve both.
constexpr uint32_t kGo = 0x1000u;       // trigger
constexpr uint32_t kFlagA = 0x1001u;    // bools
constexpr uint32_t kFlagB = 0x1002u;
constexpr uint32_t kFlagC = 0x1003u;
constexpr uint32_t kFlagD = 0x1004u;
constexpr uint32_t kFlagE = 0x1005u;
constexpr uint32_t kCount = 0x1006u;    // int
constexpr uint32_t kSpeedParameter = 0x1007u;  // float

/// A machine with its records over the parameters above; every leaf clip
/// lasts the seconds given per state (its clip id is 100 + state index).
struct RunningMachine
{
    // The builder owns the constants and the parameter description, so it must outlive this
    // object; the values, memory, workspace and output come from the object's own allocator. Do
    // not copy or move an instance: `input` holds the address of its `request` member.
    RunningMachine(ControllerBuilder& builder, StateMachineConstant* inMachine, std::vector<float> clipSeconds,
                   uint32_t maxClips = 4)
        : machine(*inMachine)
    {
        // Types and ids pair up by position: one trigger, five bools, one int, one float.
        // Inserting a parameter means changing both lists at the same place.
        parameters = builder.Parameters({kelvora::kTriggerType, kelvora::kBoolType, kelvora::kBoolType,
                                         kelvora::kBoolType, kelvora::kBoolType, kelvora::kBoolType,
                                         kelvora::kInt32Type, kelvora::kFloatType},
                                        {kGo, kFlagA, kFlagB, kFlagC, kFlagD, kFlagE, kCount, kSpeedParameter});
        values = kelvora::CreateValueArray(*parameters, allocator);
        memory = CreateStateMachineMemory(machine, allocator);
        workspace = CreateStateMachineWorkspace(machine, maxClips, allocator);
        output = CreateStateMachineOutput(machine, maxClips, allocator);
        workspace->m_ValuesConstant = parameters;
        // Motion set 0 gets timing weight 1 and any further set 0, so by default just the first
        // set determines how long a state lasts.
        timing.assign(machine.m_MotionSetCount, 0.0f);
        if (!timing.empty())
            timing[0] = 1.0f;
        input.m_Values = values;
        // Stores the vector's raw buffer. A test that replaces `timing` must assign this pointer
        // again, since the vector may reallocate.
        input.m_MotionSetTimingWeightArray = timing.data();
        input.m_GotoStateInfo = &request;
        // Writes a duration into every node of every tree, inner nodes included, because the step
        // reads lengths from this memory. A state beyond the end of clipSeconds gets 1 second.
        // GetBlendTreeMemory gives null where a state has no tree for the set, and those are
        // skipped.
        for (uint32_t s = 0; s < machine.m_StateConstantCount; ++s)
            for (uint32_t m = 0; m < machine.m_MotionSetCount; ++m)
                if (auto* treeMemory = GetBlendTreeMemory(machine.State(s), *memory->State(s), m))
                    for (uint32_t k = 0; k < treeMemory->m_NodeCount; ++k)
                        treeMemory->m_NodeDurationArray.Get()[k] = s < clipSeconds.size() ? clipSeconds[s] : 1.0f;
    }
    ~RunningMachine()
    {
        DestroyStateMachineOutput(output, allocator);
        DestroyStateMachineWorkspace(workspace, allocator);
        DestroyStateMachineMemory(memory, allocator);
        kelvora::DestroyValueArray(values, allocator);
        // Runs after the four destroy calls and the value array's, so each test that uses this
        // object also checks that nothing it allocated is left.
        EXPECT_TRUE(allocator.live.empty());
    }

    // Looks the id up to find its entry, whose m_Index is a position within the array of its own
    // type. The id must therefore belong to the trigger or one of the flags; the int's index would
    // address an unrelated bool.
    void Set(uint32_t id, bool on)
    {
        const auto& entry = parameters->m_ValueArray.Get()[kelvora::FindValueIndex(parameters, id)];
        values->m_BoolValues.Get()[entry.m_Index] = on ? 1 : 0;
    }
    bool Get(uint32_t id) const
    {
        const auto& entry = parameters->m_ValueArray.Get()[kelvora::FindValueIndex(parameters, id)];
        return values->m_BoolValues.Get()[entry.m_Index] != 0;
    }
    // One call of the machine. dt is in seconds, so a state of 2 seconds advances by 0.25 cycles
    // for 0.5.
    void Step(float dt)
    {
        input.m_DeltaTime = dt;
        EvaluateStateMachine(machine, input, *output, *memory, *workspace);
    }
    uint32_t LeftClips(uint32_t m = 0) const { return output->m_Left.m_MotionSetClipListArray[m].m_ClipCount; }
    uint32_t RightClips(uint32_t m = 0) const { return output->m_Right.m_MotionSetClipListArray[m].m_ClipCount; }

    const StateMachineConstant& machine;
    CountingAllocator allocator;
    kelvora::ValueArrayConstant* parameters;
    kelvora::ValueArray* values;
    StateMachineMemory* memory;
    StateMachineWorkspace* workspace;
    StateMachineOutput* output;
    std::vector<float> timing;
    // Becomes a pending request only together with m_ActiveGotoState in the memory. The step may
    // write to it: a dropped request has its state id set to 0.
    GotoStateInfo request;
    StateMachineInput input;
};

/// What one call leaves: the state, whether a transition runs (and which),
/// its progress and blend factor, and the left and right clip counts.
struct After
{
    uint32_t current;
    bool inTransition;
    // Runs from 0 to 1 over the transition; the tables expect 0 here and in the blend factor once
    // it has completed.
    float progress;
    float blend;
    uint32_t left;
    uint32_t right;
};

// Clip counts are those of motion set 0, the default argument of LeftClips and RightClips, so
// tests with more sets check the others themselves.
void ExpectAfter(const RunningMachine& r, const After& expected)
{
    EXPECT_EQ(r.memory->m_CurrentStateIndex, expected.current);
    EXPECT_EQ(r.memory->m_InTransition, expected.inTransition);
    EXPECT_NEAR(r.memory->m_TransitionTime, expected.progress, 1e-5f);
    EXPECT_NEAR(r.output->m_BlendFactor, expected.blend, 1e-5f);
    EXPECT_EQ(r.LeftClips(), expected.left);
    EXPECT_EQ(r.RightClips(), expected.right);
}

/// States of one leaf each (clip 100 + i), name ids 500 + i.
std::vector<StateConstant*> LeafStates(ControllerBuilder& b, const std::vector<std::vector<TransitionConstant*>>& own,
                                       float speed = 1.0f)
{
    // The outer list's size sets the number of states, and own[i] holds the transitions leaving
    // state i. An empty inner list still makes a state.
    std::vector<StateConstant*> states;
    for (size_t i = 0; i < own.size(); ++i)
    {
        ControllerBuilder::StateOptions options;
        options.speed = speed;
        options.nameID = uint32_t(500 + i);
        states.push_back(b.State({b.Tree({b.Leaf(uint32_t(100 + i))})}, own[i], options));
    }
    return states;
}
}  // namespace

// --- Constants ----------------------------------------------------------------------------

TEST(StateMachineConstants, ElementConstructorsTable)
{
    CountingAllocator a;
    ConditionConstant* condition = NewConditionConstant(a);
    EXPECT_EQ(condition->m_ConditionMode, uint32_t(kConditionModeIf));
    EXPECT_EQ(condition->m_EventID, 0u);
    EXPECT_EQ(condition->m_EventThreshold, 0.0f);
    EXPECT_EQ(condition->m_ExitTime, 0.0f);

    StateConstant* state = NewStateConstant(a);
    EXPECT_EQ(state->m_TransitionConstantCount, 0u);
    EXPECT_EQ(state->m_MotionSetCount, 0u);
    EXPECT_EQ(state->m_BlendTreeCount, 0u);
    EXPECT_TRUE(state->m_TransitionConstantArray.IsNull());
    EXPECT_TRUE(state->m_LeafInfoArray.IsNull());
    // The ids are unsigned, so one comparison covers the three defaults; they are expected to be 0
    // each.
    EXPECT_EQ(state->m_NameID + state->m_PathID + state->m_TagID, 0u);
    EXPECT_EQ(state->m_Speed, 1.0f);
    EXPECT_EQ(state->m_CycleOffset, 0.0f);
    EXPECT_TRUE(state->m_IKOnFeet);
    EXPECT_FALSE(state->m_Loop);
    EXPECT_FALSE(state->m_Mirror);

    const int before = a.allocations;
    // A count of 0 gives null without touching the allocator, which the unchanged allocation count
    // proves. Callers cannot read that null as a failed allocation.
    EXPECT_EQ(NewOffsetPtrArray<StateConstant>(0, a), nullptr);
    EXPECT_EQ(NewLeafInfoArray(0, a), nullptr);
    EXPECT_EQ(a.allocations, before);
    OffsetPtr<TransitionConstant>* pointers = NewOffsetPtrArray<TransitionConstant>(3, a);
    for (int i = 0; i < 3; ++i)
    {
        // An offset of 0 stands for null, so cleared memory is already an array of null pointers.
        EXPECT_EQ(pointers[i].GetOffset(), 0);
        EXPECT_EQ(pointers[i].Get(), nullptr);
    }
    LeafInfoConstant* leafInfos = NewLeafInfoArray(2, a);
    EXPECT_EQ(leafInfos[1].m_Count, 0u);
    EXPECT_TRUE(leafInfos[1].m_IDArray.IsNull());
    EXPECT_EQ(leafInfos[1].m_IndexOffset, 0u);
    for (void* p : {static_cast<void*>(condition), static_cast<void*>(state), static_cast<void*>(pointers),
                    static_cast<void*>(leafInfos)})
        a.Deallocate(p);
}

// A leaf offset is where a state's clips begin within its motion set, counted over the earlier
// states. Each set is summed separately.
TEST(StateMachineConstants, MachineLaysOutLeafOffsetsPerMotionSet)
{
    ControllerBuilder b;
    BlendTreeConstant* two = b.Tree({b.Node1D(kSpeedParameter, {1, 2}, {0, 1}), b.Leaf(1), b.Leaf(2)},
                                    {kSpeedParameter});
    BlendTreeConstant* one = b.Tree({b.Leaf(3)});
    BlendTreeConstant* three = b.Tree({b.Node1D(kSpeedParameter, {1, 2, 3}, {0, 1, 2}), b.Leaf(4), b.Leaf(5), b.Leaf(6)},
                                      {kSpeedParameter});
    StateConstant* s0 = b.State({two, one});
    StateConstant* s1 = b.State({nullptr, three});
    StateConstant* s2 = b.State({one, nullptr});
    EXPECT_EQ(s1->m_LeafInfoArray.Get()[0].m_IndexOffset, 0u);  // until the machine computes it
    StateMachineConstant* machine = b.Machine({s0, s1, s2}, 2);

    // Set 0 has 2, 0 and 1 leaves per state, giving offsets 0, 2, 2. Set 1 has 1, 3 and 0, giving
    // 0, 1, 4. A state without leaves still receives the running sum.
    const uint32_t expected[3][2] = {{0, 0}, {2, 1}, {2, 4}};
    for (uint32_t s = 0; s < 3; ++s)
        for (uint32_t m = 0; m < 2; ++m)
            EXPECT_EQ(machine->State(s).m_LeafInfoArray.Get()[m].m_IndexOffset, expected[s][m]) << s << ", " << m;

    // A state without a tree in a set: index -1, an empty leaf info, and no
    // workspace records there.
    EXPECT_EQ(s1->m_BlendTreeConstantIndexArray.Get()[0], -1);
    // The state stores just the trees that exist, and this array maps a motion set to a position
    // among them. Set 1 therefore maps to 0, and the tree count is 1 although there are two sets.
    EXPECT_EQ(s1->m_BlendTreeConstantIndexArray.Get()[1], 0);
    EXPECT_EQ(s1->m_LeafInfoArray.Get()[0].m_Count, 0u);
    EXPECT_TRUE(s1->m_LeafInfoArray.Get()[0].m_IDArray.IsNull());
    const std::vector<uint32_t> ids(s1->m_LeafInfoArray.Get()[1].m_IDArray.Get(),
                                    s1->m_LeafInfoArray.Get()[1].m_IDArray.Get() + 3);
    EXPECT_EQ(ids, (std::vector<uint32_t>{4, 5, 6}));
    EXPECT_EQ(s1->m_BlendTreeCount, 1u);

    CountingAllocator a;
    StateWorkspace* workspace = CreateStateWorkspace(*s1, 4, a);
    // The workspace arrays are indexed by motion set, not by tree, so the missing tree leaves a
    // null at 0 and the real one stays at 1.
    EXPECT_EQ(workspace->m_BlendTreeInputArray[0], nullptr);
    EXPECT_EQ(workspace->m_BlendTreeOutputArray[0], nullptr);
    EXPECT_EQ(workspace->m_BlendTreeWorkspaceArray[0], nullptr);
    EXPECT_NE(workspace->m_BlendTreeOutputArray[1], nullptr);
    DestroyStateWorkspace(workspace, a);
    EXPECT_TRUE(a.live.empty());
    EXPECT_TRUE(ValidateStateMachineConstant(*machine));
}

TEST(StateMachineRecords, EmptyMachinesAndEmptyClipLists)
{
    ControllerBuilder b;
    StateMachineConstant* empty = b.Machine({}, 2);
    {
        RunningMachine r(b, empty, {});
        EXPECT_EQ(r.memory->m_StateMemoryCount, 0u);
        EXPECT_TRUE(r.memory->m_StateMemoryArray.IsNull());
        // Plants a stale weight, so the step has to write zeros itself even though there is no
        // state to evaluate.
        r.memory->m_MotionSetAutoWeightArray.Get()[1] = 0.7f;
        r.Step(0.1f);
        EXPECT_EQ(r.memory->m_MotionSetAutoWeightArray.Get()[0], 0.0f);
        EXPECT_EQ(r.memory->m_MotionSetAutoWeightArray.Get()[1], 0.0f);
    }
    CountingAllocator a;
    // With room for 0 clips the per-set lists still exist, but their arrays are null, and
    // destroying such an output must cope with that.
    StateMachineOutput* output = CreateStateMachineOutput(*empty, 0, a);
    for (uint32_t m = 0; m < 2; ++m)
        for (const BlendingState* side : {&output->m_Left, &output->m_Right})
        {
            const MotionSetClipList& list = side->m_MotionSetClipListArray[m];
            EXPECT_EQ(list.m_ClipCount, 0u);
            EXPECT_EQ(list.m_ClipIndexArray, nullptr);
            EXPECT_EQ(list.m_WeightArray, nullptr);
            EXPECT_EQ(list.m_ReverseArray, nullptr);
            EXPECT_EQ(list.m_MirrorArray, nullptr);
            EXPECT_EQ(list.m_CycleOffsetArray, nullptr);
        }
    EXPECT_EQ(output->m_BlendFactor, 0.0f);
    EXPECT_EQ(output->m_MotionSetCount, 2u);
    DestroyStateMachineOutput(output, a);
    EXPECT_TRUE(a.live.empty());
}

// For each kind of record, one undisturbed run counts the allocations, then one run per count
// fails from that point on. Creation has to return null and give back whatever it had obtained.
TEST(StateMachineRecords, CreationFailingAtEveryAllocationLeavesNothing)
{
    ControllerBuilder b;
    BlendTreeConstant* tree = b.Tree({b.Node1D(kSpeedParameter, {1, 2}, {0, 1}), b.Leaf(1), b.Leaf(2)},
                                     {kSpeedParameter});
    TransitionConstant* t0 = b.Transition(1, {b.Condition(kConditionModeIf, kFlagA)});
    TransitionConstant* t1 = b.Transition(0, {b.Condition(kConditionModeExitTime, 0, 0, 0.5f)});
    StateConstant* s0 = b.State({tree, nullptr}, {t0});
    StateConstant* s1 = b.State({b.Tree({b.Leaf(3)}), tree}, {t1});
    StateMachineConstant* machine = b.Machine({s0, s1}, 2, {t0});
    BlendTreeConstant* trees[] = {tree, nullptr, tree};
    TransitionConstant* transitions[] = {t0, t1};
    StateConstant* states[] = {s0, s1};

    struct Creation
    {
        const char* what;
        // Creates and destroys in one go and reports whether creation succeeded. Destroy is also
        // called with the null of a failed creation, so it must accept null.
        std::function<bool(CountingAllocator&)> run;
    };
    const Creation creations[] = {
        {"state constant",
         [&](CountingAllocator& a) {
             auto* r = CreateStateConstant(transitions, 2, 1.0f, true, false, 0.0f, trees, 3, 1, 2, 3, true, a);
             DestroyStateConstant(r, a);
             return r != nullptr;
         }},
        {"machine constant",
         [&](CountingAllocator& a) {
             auto* r = CreateStateMachineConstant(states, 2, 0, transitions, 2, 2, a);
             DestroyStateMachineConstant(r, a);
             return r != nullptr;
         }},
        {"memory",
         [&](CountingAllocator& a) {
             auto* r = CreateStateMachineMemory(*machine, a);
             DestroyStateMachineMemory(r, a);
             return r != nullptr;
         }},
        {"workspace",
         [&](CountingAllocator& a) {
             auto* r = CreateStateMachineWorkspace(*machine, 4, a);
             DestroyStateMachineWorkspace(r, a);
             return r != nullptr;
         }},
        {"output",
         [&](CountingAllocator& a) {
             auto* r = CreateStateMachineOutput(*machine, 4, a);
             DestroyStateMachineOutput(r, a);
             return r != nullptr;
         }},
    };
    for (const Creation& c : creations)
    {
        SCOPED_TRACE(c.what);
        CountingAllocator whole;
        ASSERT_TRUE(c.run(whole));
        EXPECT_TRUE(whole.live.empty());
        // Guards the loop below: with just one or two allocations it would hardly reach the nested
        // arrays.
        EXPECT_GT(whole.allocations, 2);
        for (int k = 0; k < whole.allocations; ++k)
        {
            // A fresh allocator per round starts its numbering at 0 again, so k means the same
            // allocation as in the counting run.
            CountingAllocator failing;
            failing.failFrom = k;
            EXPECT_FALSE(c.run(failing)) << "failing at allocation " << k;
            EXPECT_TRUE(failing.live.empty()) << "failing at allocation " << k;
            EXPECT_EQ(failing.badFrees, 0);
        }
    }
}

// --- Transitions ---------------------------------------------------------------------------

TEST(StateMachineTransitions, ExitTimeTable)
{
    ControllerBuilder b;
    struct Case
    {
        float exitTime, previous, current, duration;
        bool fires;
        float surplus;
    };
    // An exit time below 1 recurs in each cycle: 0.75 between 1.7 and 2.1 is taken as 1.75,
    // leaving a surplus of 2.1 - 1.75 = 0.35. From 1 upwards it is one moment: 1.5 fires between
    // 1.4 and 1.6 but not between 1.6 and 1.7.
    const Case cases[] = {
        {0.75f, 1.7f, 2.1f, 0.5f, true, 0.35f},  // wraps past the cycle's end
        {1.5f, 1.4f, 1.6f, 0.5f, true, 0.1f},    // beyond one cycle: compared as it is
        {0.5f, 0.5f, 0.7f, 0.5f, false, 0.0f},   // equal to the previous time
        {0.7f, 0.5f, 0.7f, 0.5f, true, 0.0f},    // equal to the current time
        {0.5f, 0.1f, 0.3f, 0.5f, false, 0.0f},
        {0.2f, 2.1f, 2.3f, 0.0f, true, 0.1f},    // within a later cycle; duration 0 starts at 1
        {1.5f, 1.6f, 1.7f, 0.5f, false, 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "exit " << c.exitTime << " from " << c.previous << " to " << c.current);
        TransitionConstant* t =
            b.Transition(1, {b.Condition(kConditionModeExitTime, 0, 0, c.exitTime)}, c.duration, 0.3f);
        // The current time comes before the previous one in this record. An exit-time condition
        // reads no parameter, so both the values and their description can be null.
        TransitionInput input{nullptr, c.current, c.previous};
        TransitionOutput out;
        EvaluateTransition(*t, input, out, nullptr);
        EXPECT_EQ(out.m_DoTransition, c.fires);
        if (!c.fires)
            continue;
        EXPECT_NEAR(out.m_NextStateStartInitialDeltaTime, c.surplus, 1e-5f);
        // The overshoot is credited to the transition: 0.35 of a duration of 0.5 starts it at 0.7.
        // Duration 0 would divide by zero and starts at 1, already finished.
        EXPECT_NEAR(out.m_TransitionStartTime, c.duration == 0.0f ? 1.0f : c.surplus / c.duration, 1e-5f);
        EXPECT_EQ(out.m_NextStateStartTime, 0.3f);
    }
}

TEST(StateMachineTransitions, ParameterConditionsTable)
{
    ControllerBuilder b;
    RunningMachine r(b, b.Machine(LeafStates(b, {{}})), {1});
    // The int and the float are the first of their types, hence index 0. Flag A is the one set
    // flag; the rest stay clear.
    r.values->m_IntValues.Get()[0] = 3;
    r.values->m_FloatValues.Get()[0] = 0.5f;
    r.Set(kFlagA, true);
    struct Case
    {
        const char* what;
        uint32_t mode;
        uint32_t parameter;
        float threshold;
        bool holds;
    };
    // A numeric comparison on a flag fails even though a set flag would exceed 0. A missing
    // parameter fails "if not" as well, so absent is not the same as clear. Modes 0 and 8 match no
    // comparison and do not hold.
    const Case cases[] = {
        {"int equals", kConditionModeEquals, kCount, 3.0f, true},
        {"int not equals", kConditionModeNotEquals, kCount, 3.0f, false},
        {"int greater", kConditionModeGreater, kCount, 3.0f, false},
        {"int less", kConditionModeLess, kCount, 3.0f, false},
        {"int greater than less", kConditionModeGreater, kCount, 2.5f, true},
        {"float greater", kConditionModeGreater, kSpeedParameter, 0.25f, true},
        {"float less", kConditionModeLess, kSpeedParameter, 0.25f, false},
        {"a flag's greater", kConditionModeGreater, kFlagA, 0.0f, false},
        {"flag set", kConditionModeIf, kFlagA, 0.0f, true},
        {"flag set, if not", kConditionModeIfNot, kFlagA, 0.0f, false},
        {"flag clear, if not", kConditionModeIfNot, kFlagB, 0.0f, true},
        {"a missing parameter", kConditionModeIfNot, 0xDEADu, 0.0f, false},
        {"mode 0", 0, kFlagA, 0.0f, false},
        {"mode 8", 8, kFlagA, 0.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TransitionConstant* t = b.Transition(0, {b.Condition(c.mode, c.parameter, c.threshold)});
        TransitionOutput out;
        EvaluateTransition(*t, TransitionInput{r.values, 0.5f, 0.4f}, out, r.parameters);
        EXPECT_EQ(out.m_DoTransition, c.holds);
    }
    {
        SCOPED_TRACE("no conditions: never");
        TransitionOutput out;
        // An empty list does not hold by default: such a transition would otherwise fire in each
        // call.
        EvaluateTransition(*b.Transition(0, {}), TransitionInput{r.values, 0.5f, 0.4f}, out, r.parameters);
        EXPECT_FALSE(out.m_DoTransition);
    }
    {
        SCOPED_TRACE("all conditions must hold");
        TransitionOutput out;
        // Flag A holds and flag B is clear, so a single failing condition is enough to block the
        // transition.
        EvaluateTransition(*b.Transition(0, {b.Condition(kConditionModeIf, kFlagA), b.Condition(kConditionModeIf, kFlagB)}),
                           TransitionInput{r.values, 0.5f, 0.4f}, out, r.parameters);
        EXPECT_FALSE(out.m_DoTransition);
    }
}

// --- The step ------------------------------------------------------------------------------

TEST(StateMachineStep, ZeroDurationTransitions)
{
    // Duration 0 has three outcomes, depending on how the transition starts: from a parameter it
    // completes one call later, as an interruption or through an exit time it completes at once.
    ControllerBuilder b;
    {
        SCOPED_TRACE("started in a call, completed in the next; its trigger is consumed");
        TransitionConstant* go = b.Transition(1, {b.Condition(kConditionModeIf, kGo)}, 0.0f);
        RunningMachine r(b, b.Machine(LeafStates(b, {{go}, {}})), {1, 1});
        r.Step(0.1f);
        ExpectAfter(r, {0, false, 0, 0, 1, 0});
        r.Set(kGo, true);
        // The transition starts with progress 0 and both sides report clips. The trigger is still
        // set at this point; it is cleared in the call that completes the transition.
        r.Step(0.1f);
        ExpectAfter(r, {0, true, 0, 0, 1, 1});
        EXPECT_TRUE(r.Get(kGo));
        r.Step(0.1f);
        ExpectAfter(r, {1, false, 0, 0, 1, 0});
        EXPECT_FALSE(r.Get(kGo));
        // This is a position in the machine's leaf table, not the clip id 101: state 1 begins at
        // offset 1 and has one leaf.
        EXPECT_EQ(r.output->m_Left.m_MotionSetClipListArray[0].m_ClipIndexArray[0], 1);
    }
    {
        SCOPED_TRACE("completed in the call it interrupts another");
        TransitionConstant* slow = b.Transition(1, {b.Condition(kConditionModeIf, kFlagA)}, 10.0f);
        // Belongs to the machine rather than to a state, so it can take over while the slow
        // transition from state 0 is running.
        TransitionConstant* any = b.Transition(2, {b.Condition(kConditionModeIf, kFlagB)}, 0.0f);
        RunningMachine r(b, b.Machine(LeafStates(b, {{slow}, {}, {}}), 1, {any}), {1, 1, 1});
        r.Set(kFlagA, true);
        r.Step(0.1f);
        ExpectAfter(r, {0, true, 0, 0, 1, 1});
        // Clearing the flag does not stop the transition: conditions matter for starting it, and
        // afterwards it advances on time alone.
        r.Set(kFlagA, false);
        r.Step(0.1f);  // the slow one advances: 0.1 / (10 x 1 s)
        ExpectAfter(r, {0, true, 0.01f, 0.01f, 1, 1});
        r.Set(kFlagB, true);
        r.Step(0.1f);
        ExpectAfter(r, {2, false, 0, 0, 1, 0});
    }
    {
        SCOPED_TRACE("an exit-time transition of duration 0 starts at 1 and completes in that call; "
                     "its trigger stays set");
        // Both conditions must hold in the same call. In the first, time goes from 0 to 0.3 and
        // the exit time 0.5 is not reached; in the second it goes from 0.3 to 0.6 and passes it.
        TransitionConstant* atEnd = b.Transition(
            1, {b.Condition(kConditionModeIf, kGo), b.Condition(kConditionModeExitTime, 0, 0, 0.5f)}, 0.0f);
        RunningMachine r(b, b.Machine(LeafStates(b, {{atEnd}, {}})), {1, 1});
        r.Set(kGo, true);
        r.Step(0.3f);
        ExpectAfter(r, {0, false, 0, 0, 1, 0});
        r.Step(0.3f);
        ExpectAfter(r, {1, false, 0, 0, 1, 0});
        // Contrast with the first case above, where completion clears the trigger: here it
        // survives, so a later transition on the same trigger could still use it.
        EXPECT_TRUE(r.Get(kGo));
        // The destination started from the surplus: 0.6 - 0.5 = 0.1 cycles.
        EXPECT_NEAR(r.output->m_Left.m_NormalizedTime, 0.1f, 1e-5f);
    }
}

// The duration is a fraction of the source state's cycle, so 0.5 of a 2-second state is 1 second.
// The destination meanwhile runs at its own pace of 1 second per cycle.
TEST(StateMachineStep, ProgressAdvancesByDurationOfTheSource)
{
    ControllerBuilder b;
    TransitionConstant* t = b.Transition(1, {b.Condition(kConditionModeIf, kFlagA)}, 0.5f, 0.25f);
    RunningMachine r(b, b.Machine(LeafStates(b, {{t}, {}})), {2, 1});
    r.Set(kFlagA, true);
    r.Step(0.5f);  // fires at A's time 0.25
    ExpectAfter(r, {0, true, 0, 0, 1, 1});
    // In the starting call the destination sits at the transition's offset of 0.25 and has not
    // advanced yet; the next call adds 0.5 s / 1 s and brings it to 0.75.
    EXPECT_NEAR(r.output->m_Right.m_NormalizedTime, 0.25f, 1e-6f);
    r.Set(kFlagA, false);
    r.Step(0.5f);  // 0.5 s / (0.5 x 2 s)
    ExpectAfter(r, {0, true, 0.5f, 0.5f, 1, 1});
    EXPECT_NEAR(r.output->m_Right.m_NormalizedTime, 0.75f, 1e-6f);
    // Read before the last step because that step moves the right side to the left: 0.75 + 0.5
    // gives 1.25.
    const float rightTime = r.output->m_Right.m_NormalizedTime + 0.5f;
    MotionSetClipList* formerLeft = r.output->m_Left.m_MotionSetClipListArray;
    MotionSetClipList* formerRight = r.output->m_Right.m_MotionSetClipListArray;
    // Progress goes from 0.5 to 1, and reaching 1 completes the transition within the same call,
    // leaving no clips on the right.
    r.Step(0.5f);
    ExpectAfter(r, {1, false, 0, 0, 1, 0});
    // The left state took the right's four fields; the lists swapped.
    EXPECT_NEAR(r.output->m_Left.m_NormalizedTime, rightTime, 1e-6f);
    // Swapping the list pointers avoids copying clips, so after a completion any pointer a caller
    // kept to the left lists refers to the right ones.
    EXPECT_EQ(r.output->m_Left.m_MotionSetClipListArray, formerRight);
    EXPECT_EQ(r.output->m_Right.m_MotionSetClipListArray, formerLeft);
}

// Two calls per case: the first starts a transition, the second offers competitors. Any-state
// transitions come before own ones, and among own ones the lower index comes first. A running own
// transition yields just to those ahead of it.
TEST(StateMachineStep, PriorityAndInterruption)
{
    ControllerBuilder b;
    // State 0 has own transitions 0..3 to states 1..4 (on flags A..D), and
    // one any-state transition to 5 (on E). Slow, so that they keep running.
    const uint32_t flags[] = {kFlagA, kFlagB, kFlagC, kFlagD};
    // Builds the same machine twice, differing in one argument on own transition 2. The long
    // duration of 100 cycles means a 0.1 s step adds about 0.001, so nothing completes during the
    // test.
    auto build = [&](bool atomic) {
        std::vector<TransitionConstant*> own;
        for (uint32_t i = 0; i < 4; ++i)
            own.push_back(b.Transition(i + 1, {b.Condition(kConditionModeIf, flags[i])}, 100.0f, 0.0f,
                                       atomic && i == 2));
        TransitionConstant* any = b.Transition(5, {b.Condition(kConditionModeIf, kFlagE)}, 100.0f);
        return b.Machine(LeafStates(b, {own, {}, {}, {}, {}, {}}), 1, {any});
    };
    StateMachineConstant* plain = build(false);
    StateMachineConstant* atomic = build(true);

    struct Case
    {
        const char* what;
        StateMachineConstant* machine;
        std::vector<uint32_t> running;  // flags set for the first call
        std::vector<uint32_t> then;     // flags set for the second
        uint32_t transitionId;          // after the second call
        bool interrupted;
        bool startRequest = false;      // the first transition is a start request instead
    };
    // Where the running list is empty and there is no start request, the transition begins in the
    // second call. It is a plain choice between two candidates, so no interruption is expected.
    const Case cases[] = {
        {"any-state before own", plain, {}, {kFlagA, kFlagE}, kAnyStateTransitionBase, false},
        {"lower index first", plain, {}, {kFlagD, kFlagB}, 1, false},
        {"own 2 yields to own 0", plain, {kFlagC}, {kFlagA}, 0, true},
        {"own 2 yields to own 1", plain, {kFlagC}, {kFlagB}, 1, true},
        {"own 2 yields to any-state", plain, {kFlagC}, {kFlagE}, kAnyStateTransitionBase, true},
        {"own 2 does not yield to own 3", plain, {kFlagC}, {kFlagD}, 2, false},
        {"an atomic own 2 yields to none", atomic, {kFlagC}, {kFlagA, kFlagE}, 2, false},
        {"any-state yields to no own one", plain, {kFlagE}, {kFlagA}, kAnyStateTransitionBase, false},
        {"a start request yields to none", plain, {}, {kFlagA, kFlagE}, kGotoStateTransitionId, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        RunningMachine r(b, c.machine, {1, 1, 1, 1, 1, 1});
        if (c.startRequest)
        {
            // Id 503 is the name id of state 3, and 100 is again a duration long enough to outlast
            // both steps.
            r.request = {503, 0.0f, 100.0f, 0.0f, 0.0f};
            // The flag tells the step to look at the request. Here no flags are set in the first
            // call, so the request is the sole candidate.
            r.memory->m_ActiveGotoState = true;
        }
        for (uint32_t flag : c.running)
            r.Set(flag, true);
        r.Step(0.1f);
        // The first flags are cleared before the second call, so that the choice there depends on
        // the new flags and on what is running.
        for (uint32_t flag : c.running)
            r.Set(flag, false);
        for (uint32_t flag : c.then)
            r.Set(flag, true);
        r.Step(0.1f);
        EXPECT_TRUE(r.memory->m_InTransition);
        EXPECT_EQ(r.memory->m_TransitionId, c.transitionId);
        EXPECT_EQ(r.memory->m_InInterruptedTransition, c.interrupted);
    }
}

// A request names its state by id and carries its own timing. When the state is found it becomes a
// transition with a special id; when not, it waits.
TEST(StateMachineStep, StartRequests)
{
    ControllerBuilder b;
    {
        SCOPED_TRACE("a found request");
        RunningMachine r(b, b.Machine(LeafStates(b, {{}, {}})), {1, 1});
        r.request = {501, 0.3f, 0.5f, 0.1f, 0.0f};
        r.memory->m_ActiveGotoState = true;
        r.Step(0.1f);
        // The request starts at progress 0.1 rather than 0. Each later call adds 0.1 / 0.5 = 0.2,
        // hence 0.3 and then 0.5.
        ExpectAfter(r, {0, true, 0.1f, 0.1f, 1, 1});
        EXPECT_EQ(r.memory->m_TransitionId, kGotoStateTransitionId);
        EXPECT_FALSE(r.memory->m_ActiveGotoState);
        EXPECT_NEAR(r.output->m_Right.m_NormalizedTime, 0.5f, 1e-6f);
        r.Step(0.1f);
        ExpectAfter(r, {0, true, 0.3f, 0.3f, 1, 1});
        r.Step(0.1f);
        ExpectAfter(r, {0, true, 0.5f, 0.5f, 1, 1});
    }
    {
        SCOPED_TRACE("a request for a missing state stays pending, and is dropped when a transition fires");
        TransitionConstant* t = b.Transition(1, {b.Condition(kConditionModeIf, kFlagA)}, 0.5f, 0.2f);
        RunningMachine r(b, b.Machine(LeafStates(b, {{t}, {}})), {1, 1});
        // The states have name ids 500 and 501, so 999 matches neither.
        r.request = {999, 0.3f, 0.5f, 0.1f, 0.0f};
        r.memory->m_ActiveGotoState = true;
        r.Step(0.1f);
        EXPECT_TRUE(r.memory->m_ActiveGotoState);
        EXPECT_FALSE(r.memory->m_InTransition);
        EXPECT_EQ(r.request.m_StateID, 999u);
        r.Set(kFlagA, true);
        r.Step(0.1f);
        // The fired transition takes precedence and the id is zeroed, so the old request cannot
        // take effect later if such a state is searched for again.
        EXPECT_EQ(r.request.m_StateID, 0u);
        EXPECT_TRUE(r.memory->m_InTransition);
        EXPECT_EQ(r.memory->m_TransitionId, 0u);
        // The destination applied the fired transition's request.
        EXPECT_FALSE(r.memory->m_ActiveGotoState);
        EXPECT_NEAR(r.output->m_Right.m_NormalizedTime, 0.2f, 1e-6f);
    }
}

// Five steps of 0.4 on a 1-second clip reach 2.0, not 0. The whole part has to survive because
// exit times above 1 and the previous-to-current interval are compared with it.
TEST(StateMachineStep, TimesGrowWithoutWrapping)
{
    ControllerBuilder b;
    RunningMachine r(b, b.Machine(LeafStates(b, {{}})), {1});
    for (int i = 0; i < 5; ++i)
        r.Step(0.4f);
    EXPECT_NEAR(r.output->m_Left.m_NormalizedTime, 2.0f, 1e-5f);
    EXPECT_NEAR(r.output->m_Left.m_PreviousNormalizedTime, 1.6f, 1e-5f);
    EXPECT_EQ(r.memory->m_MotionSetAutoWeightArray.Get()[0], 1.0f);
    EXPECT_TRUE(r.output->m_Left.m_IKOnFeet);
}

TEST(StateMachineStep, SpeedZero)
{
    ControllerBuilder b;
    {
        SCOPED_TRACE("with a tree it stands still, and a transition leaving it completes");
        TransitionConstant* t = b.Transition(1, {b.Condition(kConditionModeIf, kFlagA)}, 0.5f, 0.2f);
        // Two separate lists are needed because LeafStates applies one speed to its whole list.
        // Both states are thus index 0 of their list and share name id 500 and clip id 100.
        std::vector<StateConstant*> states = LeafStates(b, {{t}}, 0.0f);
        std::vector<StateConstant*> moving = LeafStates(b, {{}});
        RunningMachine r(b, b.Machine({states[0], moving[0]}), {1, 1});
        r.Step(0.1f);
        EXPECT_EQ(r.output->m_Left.m_NormalizedTime, 0.0f);
        // The state's length is the tree's seconds divided by the speed, 1 / 0 here, and it is
        // kept as infinity, which makes each time step 0 cycles.
        EXPECT_TRUE(std::isinf(r.memory->State(0)->m_Duration));
        r.Set(kFlagA, true);
        r.Step(0.1f);
        ASSERT_TRUE(r.memory->m_InTransition);
        EXPECT_NEAR(r.output->m_Right.m_NormalizedTime, 0.2f, 1e-6f);  // offset 0, not 0 x infinity
        r.Set(kFlagA, false);
        // Dividing by the infinite length would hold progress at 0 forever, so 1 second is used in
        // its place. At 0.2 per call, progress reaches 1 after five calls; the sixth leaves room
        // for rounding.
        for (int i = 0; i < 6; ++i)
            r.Step(0.1f);  // 0.1 / (0.5 x 1) a call
        EXPECT_EQ(r.memory->m_CurrentStateIndex, 1u);
        EXPECT_FALSE(r.memory->m_InTransition);
        // Zero times infinity is NaN, and once in a normalized time it would stay there through
        // each later addition.
        EXPECT_FALSE(std::isnan(r.output->m_Left.m_NormalizedTime));
    }
    {
        SCOPED_TRACE("without a tree its duration is 0");
        ControllerBuilder::StateOptions still;
        still.speed = 0.0f;
        RunningMachine r(b, b.Machine({b.State({nullptr}, {}, still)}), {1});
        r.Step(0.1f);
        EXPECT_EQ(r.memory->State(0)->m_Duration, 0.0f);
        // With no length to divide by, time still advances as if a cycle took one second: 0.1 s
        // gives 0.1.
        EXPECT_NEAR(r.output->m_Left.m_NormalizedTime, 0.1f, 1e-6f);
        EXPECT_EQ(r.LeftClips(), 0u);
        EXPECT_EQ(r.memory->m_MotionSetAutoWeightArray.Get()[0], 0.0f);
    }
}

TEST(StateMachineState, BlendTreesAcrossMotionSetsAndTheLeafTable)
{
    ControllerBuilder b;
    {
        SCOPED_TRACE("two motion sets with timing weights 1 and 0.25");
        StateConstant* state = b.State({b.Tree({b.Leaf(1)}), b.Tree({b.Leaf(2)})});
        StateMachineConstant* machine = b.Machine({state}, 2);
        RunningMachine r(b, machine, {});
        // Replaces the default 1 second written by the constructor, so that the two sets have
        // different lengths to blend.
        GetBlendTreeMemory(*state, *r.memory->State(0), 0)->m_NodeDurationArray.Get()[0] = 2.0f;
        GetBlendTreeMemory(*state, *r.memory->State(0), 1)->m_NodeDurationArray.Get()[0] = 4.0f;
        r.timing = {1.0f, 0.25f};
        r.input.m_MotionSetTimingWeightArray = r.timing.data();
        StateOutput out{0.0f, &r.output->m_Left};
        const float seconds = EvaluateStateBlendTrees(*state, out, *r.memory->State(0), *r.workspace->m_StateWorkspaceArray[0],
                                                      r.parameters, r.input, 1.0f);
        // Each further set pulls the length towards its own by its timing weight: a quarter of the
        // way from 2 to 4 gives 2.5 seconds.
        EXPECT_FLOAT_EQ(seconds, 2.0f * 0.75f + 0.25f * 4.0f);
        EXPECT_EQ(r.LeftClips(0), 1u);
        EXPECT_EQ(r.LeftClips(1), 1u);
        // The machine has two sets, so index 2 is out of range and gives null instead of reading
        // past the array.
        EXPECT_EQ(GetBlendTreeMemory(*state, *r.memory->State(0), 2), nullptr);
    }
    {
        SCOPED_TRACE("leaves 5, 8, 9 against the table 5, 7, 9");
        // Simple directional at the origin without a centre child: every
        // leaf carries a third.
        BlendTreeConstant* tree = b.Tree(
            {b.Node2D(kelvora::animation::kBlend2DSimpleDirectional, 0xE1u, 0xE2u, {1, 2, 3}, {{1, 0}, {0, 1}, {-1, 0}}),
             b.Leaf(5), b.Leaf(8), b.Leaf(9)},
            {0xE1u, 0xE2u});  // parameters the controller lacks: both 0
        ControllerBuilder::StateOptions options;
        options.speed = -1.0f;
        options.mirror = true;
        options.cycleOffset = 0.5f;
        StateConstant* state = b.State({tree}, {}, options);
        // Placed ahead of the tested state with one leaf, so that the tested state's offset
        // becomes 1 and shows up in the clip index.
        StateConstant* before = b.State({b.Tree({b.Leaf(1)})});
        StateMachineConstant* machine = b.Machine({before, state});
        // Alters the table after the machine was built, so the tree's second leaf, 8, no longer
        // agrees with it.
        state->m_LeafInfoArray.Get()[0].m_IDArray.Get()[1] = 7;
        RunningMachine r(b, machine, {1, 1});
        StateOutput out{0.0f, &r.output->m_Left};
        EvaluateStateBlendTrees(*state, out, *r.memory->State(1), *r.workspace->m_StateWorkspaceArray[1], r.parameters,
                                r.input, 1.0f);
        const MotionSetClipList& list = r.output->m_Left.m_MotionSetClipListArray[0];
        // Leaf 5 matches position 0 and is listed. Leaf 8 meets 7, and after that mismatch leaf 9
        // is not listed either, although the table still holds 9 at position 2.
        ASSERT_EQ(list.m_ClipCount, 1u);
        EXPECT_EQ(list.m_ClipIndexArray[0], 1);  // the state's offset 1, position 0
        // The weight remains a third: the clips that were left out do not have their share handed
        // to the one that remains.
        EXPECT_NEAR(list.m_WeightArray[0], 1.0f / 3.0f, 1e-6f);
        EXPECT_EQ(list.m_ReverseArray[0], 1);  // negative speed
        EXPECT_EQ(list.m_MirrorArray[0], 1);
        EXPECT_EQ(list.m_CycleOffsetArray[0], 0.5f);
    }
}

TEST(StateMachineLookups, StatesAndTransitionCodes)
{
    ControllerBuilder b;
    TransitionConstant* own = b.Transition(1, {b.Condition(kConditionModeIf, kFlagA)});
    TransitionConstant* any = b.Transition(0, {b.Condition(kConditionModeIf, kFlagB)});
    ControllerBuilder::StateOptions named;
    named.nameID = 77;
    StateConstant* s0 = b.State({b.Tree({b.Leaf(1)})}, {own}, named);
    // The path id is set by hand so that state 0 answers to two ids, its name 77 and its path 78.
    s0->m_PathID = 78;
    StateConstant* s1 = b.State({b.Tree({b.Leaf(2)})}, {}, named);
    StateMachineConstant* machine = b.Machine({s0, s1}, 1, {any});
    EXPECT_EQ(FindStateIndex(*machine, 78), 0);
    EXPECT_EQ(FindStateIndex(*machine, 77), 0);  // the first with that name
    EXPECT_EQ(FindStateIndex(*machine, 79), -1);
    EXPECT_EQ(GetTransitionConstant(*machine, *s0, 0), own);
    // Codes below the any-state base index the state's own list, and those from the base upwards
    // the machine's list. An index past either list gives null, as does the start request's code,
    // which has no constant behind it.
    EXPECT_EQ(GetTransitionConstant(*machine, *s0, 1), nullptr);
    EXPECT_EQ(GetTransitionConstant(*machine, *s0, kAnyStateTransitionBase), any);
    EXPECT_EQ(GetTransitionConstant(*machine, *s0, kAnyStateTransitionBase + 1), nullptr);
    EXPECT_EQ(GetTransitionConstant(*machine, *s0, kGotoStateTransitionId), nullptr);
}

TEST(StateMachineValidation, RefusesIndicesOutsideTheirArrays)
{
    ControllerBuilder b;
    // Builds a new machine for each check, so damage does not carry over. The intact shape has two
    // states, one motion set, and one leaf per state.
    auto machine = [&](std::function<void(StateMachineConstant&)> damage) {
        TransitionConstant* own = b.Transition(1, {b.Condition(kConditionModeIf, kFlagA)});
        TransitionConstant* any = b.Transition(0, {b.Condition(kConditionModeIf, kFlagB)});
        StateMachineConstant* m = b.Machine({b.State({b.Tree({b.Leaf(1)})}, {own}), b.State({b.Tree({b.Leaf(2)})})},
                                            1, {any});
        damage(*m);
        return ValidateStateMachineConstant(*m);
    };
    auto state = [](StateMachineConstant& m, uint32_t i) { return m.m_StateConstantArray.Get()[i].Get(); };
    EXPECT_TRUE(machine([](StateMachineConstant&) {}));
    // There are two states, so 2 is the first index out of range.
    EXPECT_FALSE(machine([](StateMachineConstant& m) { m.m_DefaultState = 2; }));
    EXPECT_FALSE(machine([&](StateMachineConstant& m) {
        state(m, 0)->m_TransitionConstantArray.Get()[0]->m_DestinationState = 2;
    }));
    EXPECT_FALSE(machine([](StateMachineConstant& m) {
        m.m_AnyStateTransitionConstantArray.Get()[0]->m_DestinationState = 9;
    }));
    EXPECT_FALSE(machine([&](StateMachineConstant& m) { state(m, 1)->m_BlendTreeConstantIndexArray.Get()[0] = 1; }));
    // -1 is the legitimate value for "no tree in this set"; anything lower has to be refused along
    // with positions past the tree array.
    EXPECT_FALSE(machine([&](StateMachineConstant& m) { state(m, 1)->m_BlendTreeConstantIndexArray.Get()[0] = -2; }));
    EXPECT_FALSE(machine([&](StateMachineConstant& m) { state(m, 1)->m_LeafInfoArray.Get()[0].m_Count = 2; }));
    // The states were built with one motion set, and a larger count in the machine would have
    // readers run past their per-set arrays.
    EXPECT_FALSE(machine([](StateMachineConstant& m) { m.m_MotionSetCount = 2; }));
    // State 1 normally starts at 1. Offset 0 is accepted, as its one leaf still lies within the
    // set's total of 2; offset 2 would put it at position 2, one past the end.
    EXPECT_TRUE(machine([&](StateMachineConstant& m) { state(m, 1)->m_LeafInfoArray.Get()[0].m_IndexOffset = 0; }));
    EXPECT_FALSE(machine([&](StateMachineConstant& m) { state(m, 1)->m_LeafInfoArray.Get()[0].m_IndexOffset = 2; }));
    EXPECT_FALSE(machine([&](StateMachineConstant& m) {
        state(m, 0)->m_BlendTreeConstantArray.Get()[0]->m_NodeCount = 0;  // one leaf id, no leaves
    }));
}

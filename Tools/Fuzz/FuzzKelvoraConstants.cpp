// Reads bytes as the stored form of an avatar's constants: a skeleton, its
// reference pose, a human bound to a skeleton of its own, a value constant,
// an avatar constant and a controller constant, behind their owner's byte
// size. Whatever the bytes, the readers must give records that the
// validators (ValidateSkeleton, ValidateHuman, ValidateAvatarConstant,
// ValidateControllerConstant) either refuse or that evaluate without
// touching memory outside their arrays: a valid skeleton's pose goes through
// the whole-pose and chain conversions, a valid human's mapped nodes are read
// from it, a value constant builds its values and blends them, a valid
// avatar's index maps are followed, and a valid controller's state machines
// step with their blend trees, every listed clip within its motion set's
// clip table, and a clip constant that ValidateClipMuscleConstant passes is
// sampled whole and curve by curve at times forward, backward and odd,
// with its transforms and root motion.
//
// Byte 0 picks the form: low bit clear, the rest is the stored form as it
// is; low bit set, the next four bytes give a skeleton and a human that the
// builder makes and writes, and the rest are (two-byte offset, value)
// triples that damage the written bytes.
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Runtime/AnimationRuntime/Clip/ClipMuscle.h"
#include "Runtime/AnimationRuntime/Clip/GenericRootMotion.h"
#include "Runtime/AnimationRuntime/Controller.h"
#include "Runtime/AnimationRuntime/Human.h"
#include "Runtime/AnimationRuntime/Skeleton.h"
#include "Runtime/AnimationRuntime/ValueArray.h"
#include "Runtime/Core/Log/Log.h"
#include "Tests/Runtime/AnimationRuntime/ClipTestBuilder.h"
#include "Tests/Runtime/AnimationRuntime/ControllerTestBuilder.h"
#include "Tools/Fuzz/FuzzSupport.h"

namespace
{
using FuzzSupport::Check;
using namespace kelvora;
using skeleton::Node;
using skeleton::Skeleton;
using skeleton::SkeletonPose;

/// The avatar's constants as one tree.
struct Constants
{
    OffsetPtr<Skeleton> m_Skeleton;
    OffsetPtr<SkeletonPose> m_Pose;
    OffsetPtr<human::Human> m_Human;
    OffsetPtr<ValueArrayConstant> m_Values;
    OffsetPtr<animation::AvatarConstant> m_AvatarConstant;
    OffsetPtr<animation::ControllerConstant> m_Controller;
    OffsetPtr<clip::ClipMuscleConstant> m_ClipConstant;

    static const char* GetTypeString() { return "FuzzAvatarConstant"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        // Reading and writing both run through this function, so the order of these calls is the
        // stored order of the seven constants. Moving one changes what existing seed inputs mean.
        transfer.Transfer(m_Skeleton, "m_Skeleton");
        transfer.Transfer(m_Pose, "m_Pose");
        transfer.Transfer(m_Human, "m_Human");
        transfer.Transfer(m_Values, "m_Values");
        transfer.Transfer(m_AvatarConstant, "m_AvatarConstant");
        transfer.Transfer(m_Controller, "m_Controller");
        transfer.Transfer(m_ClipConstant, "m_ClipConstant");
    }
};

// Holds a tree together with the allocator whose blocks it is read into. The raw pointer owns
// nothing, so an Owner has to outlive every use of its constants.
struct Owner
{
    memory::ChainedAllocator allocator{4096};
    uint32_t size = 0;
    Constants* constants = nullptr;

    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        TransferConstant(transfer, allocator, size, "m_AvatarSize", constants, "m_Avatar");
    }
};

dynamic_array<uint8_t> Write(Owner& owner)
{
    return FuzzSupport::WriteBytes([&](BinaryWriteTransfer& transfer) { owner.Transfer(transfer); });
}

void Read(Owner& owner, const dynamic_array<uint8_t>& bytes)
{
    FuzzSupport::ReadBytes(bytes, [&](BinaryReadTransfer& transfer) { owner.Transfer(transfer); });
}

/// Every piece a heap allocation of its own, so that the sanitizer sees a
/// read past any array the evaluation touches.
class HeapAllocator final : public memory::Allocator
{
public:
    // Frees raw memory only. No destructor runs for the objects placed in the pieces.
    ~HeapAllocator() override
    {
        for (void* p : m_Pieces)
            std::free(p);
    }
    void* Allocate(size_t size, size_t align) override
    {
        if (align < alignof(void*))
            align = alignof(void*);
        // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded
        // up: 20 bytes at alignment 8 become 24.
        void* p = std::aligned_alloc(align, (size + align - 1) / align * align);
        if (p)
            m_Pieces.PushBack(p);
        // A failed allocation is not recorded and reaches the caller as null.
        return p;
    }
    // Pieces stay valid until the allocator itself goes, so a piece handed back early is neither
    // freed twice nor reused.
    void Deallocate(void*) override {}

private:
    dynamic_array<void*> m_Pieces;
};

// Places count value-initialised items in the allocator's memory, so plain integers start at 0.
// Nobody destroys the items; their memory goes with the allocator.
template <class T>
T* New(memory::Allocator& allocator, uint32_t count = 1)
{
    T* items = static_cast<T*>(allocator.Allocate(sizeof(T) * count, alignof(T)));
    for (uint32_t i = 0; i < count; ++i)
        new (items + i) T();
    return items;
}

/// A skeleton of nodes (parents from the seed), one per pose transform.
Skeleton* BuildSkeleton(memory::Allocator& allocator, uint32_t nodes, uint8_t seed)
{
    Skeleton* s = New<Skeleton>(allocator);
    Node* n = New<Node>(allocator, nodes);
    uint32_t* ids = New<uint32_t>(allocator, nodes);
    skeleton::Axes* axes = New<skeleton::Axes>(allocator, 2);
    for (uint32_t i = 0; i < nodes; ++i)
    {
        // The remainder by i keeps each parent below its child, so parents come first and no cycle
        // can form: node 3 with seed 5 gives 26 % 3 = 2. Node 0 is the root, and testing for it
        // first also avoids a remainder by zero.
        n[i].m_ParentId = i == 0 ? -1 : int32_t((i * 7u + seed) % i);
        // Either no axes (-1) or one of the two entries made above. With seed 1, nodes 0, 1 and 2
        // get 0, 1 and -1.
        n[i].m_AxesId = (i + seed) % 3 == 0 ? -1 : int32_t(i % 2);
        // The multiplier is odd, so different node indices give different IDs even after the
        // product wraps at 32 bits.
        ids[i] = i * 2654435761u;
    }
    s->m_Count = nodes;
    s->m_Node.Set(n);
    s->m_ID.Set(ids);
    s->m_AxesCount = 2;
    s->m_AxesArray.Set(axes);
    return s;
}

namespace sm = statemachine;
using record_test::ControllerBuilder;

// The IDs by which trees and conditions refer to parameters. BuildController declares the same
// five, so a new ID used in a tree or condition needs an entry there too.
constexpr uint32_t kX = 11, kY = 12, kTrigger = 13, kFlag = 14, kCount = 15;

/// One of six tree shapes over leaves clip, clip + 1, ...
animation::BlendTreeConstant* BuildTree(ControllerBuilder& b, uint32_t kind, uint32_t clip)
{
    using namespace animation;
    const std::vector<Vector2f> fan = {{1, 0}, {0, 1}, {-1, -1}};
    std::vector<Vector2f> pairs;
    std::vector<float> inverse;
    for (uint32_t j = 0; j < 3; ++j)
        for (uint32_t i = 0; i < 3; ++i)
        {
            // Entry j * 3 + i holds the step from point i to point j, and beside it the inverse of
            // its squared length. For j = 1 and i = 0 the step is (-1, 1) and the inverse 0.5. The
            // diagonal step is zero, so 0 is stored there instead of dividing by zero.
            const Vector2f d = fan[j] - fan[i];
            pairs.push_back(d);
            inverse.push_back(i == j ? 0.0f : 1.0f / Dot(d, d));
        }
    // The lengths of the three fan points; the last is the square root of 2. These have to be
    // changed together with the points.
    const std::vector<float> magnitudes = {1.0f, 1.0f, 1.41421356f};
    // Each point lists the other two as its neighbours.
    const std::vector<std::vector<uint32_t>> neighbours = {{1, 2}, {0, 2}, {0, 1}};
    // The child numbers given to a node are positions in the list passed to Tree, where the root
    // is 0. A leaf added or moved in the list therefore means renumbering the children.
    switch (kind)
    {
    case 0:
        return b.Tree({b.Leaf(clip)});
    case 1:
        return b.Tree({b.Node1D(kX, {1, 2, 3}, {0, 0.5f, 1}), b.Leaf(clip), b.Leaf(clip + 1, -1.0f),
                       b.Leaf(clip + 2, 2.0f, 0.25f, true)},
                      {kX});
    case 2:
        return b.Tree({b.Node2D(kBlend2DSimpleDirectional, kX, kY, {1, 2, 3, 4}, {{1, 0}, {0, 1}, {-1, 0}, {0, 0}}),
                       b.Leaf(clip), b.Leaf(clip + 1), b.Leaf(clip + 2), b.Leaf(clip + 3)},
                      {kX, kY});
    case 3:
        return b.Tree({b.Node2D(kBlend2DDirectionalBand, kX, kY, {1, 2, 3}, fan, magnitudes, pairs, inverse,
                                neighbours),
                       b.Leaf(clip), b.Leaf(clip + 1), b.Leaf(clip + 2)},
                      {kX, kY});
    // The same points as in the case before, but with the two parameters swapped, so kY comes
    // first.
    case 4:
        return b.Tree({b.Node2D(kBlend2DCartesianBand, kY, kX, {1, 2, 3}, fan, magnitudes, pairs, inverse,
                                neighbours),
                       b.Leaf(clip), b.Leaf(clip + 1), b.Leaf(clip + 2)},
                      {kX, kY});
    // A nested tree: node 2 is itself a blend node, with the leaves at 3 and 4 as its children.
    default:
        return b.Tree({b.Node1D(kY, {1, 2}, {-1, 1}), b.Leaf(clip),
                       b.Node2D(kBlend2DSimpleDirectional, kX, kY, {3, 4}, {{1, 0}, {0, 1}}), b.Leaf(clip + 1),
                       b.Leaf(clip + 2)},
                      {kX, kY});
    }
}

/// A controller of one machine (1 to 4 states, 1 or 2 motion sets, one
/// layer per set) whose states mix every tree shape and condition mode.
animation::ControllerConstant* BuildController(ControllerBuilder& b, const uint8_t* seed)
{
    // One to four states and one or two motion sets, never zero, so the remainder by states
    // further down is defined.
    const uint32_t states = 1 + seed[0] % 4, sets = 1 + seed[1] % 2;
    std::vector<sm::StateConstant*> list;
    for (uint32_t s = 0; s < states; ++s)
    {
        std::vector<animation::BlendTreeConstant*> trees;
        // One sum in seven leaves the motion set without a tree, for example seed[2] = 5 in state
        // 1, set 0. Clip numbers step by 10 per state and 5 per set while a tree uses at most
        // four, so no two trees share one: state 1, set 1 uses at most 115 to 118.
        for (uint32_t m = 0; m < sets; ++m)
            trees.push_back((seed[2] + s + m) % 7 == 6 ? nullptr : BuildTree(b, (seed[2] + s * 3 + m) % 6, 100 + s * 10 + m * 5));
        std::vector<sm::TransitionConstant*> transitions;
        // One transition or two, depending on whether seed[3] + s is even or odd.
        for (uint32_t t = 0; t < 1 + (seed[3] + s) % 2; ++t)
        {
            const uint32_t mode = 1 + (seed[3] + s + t) % 8;  // 8 never holds
            // The parameter is chosen to suit the mode: modes 1 and 2 take the trigger on the
            // first transition and the flag on the second, 3 and 4 the float kX, 6 and above the
            // integer. Mode 5 gets 0, which is not among the parameter IDs.
            const uint32_t event = mode == 3 || mode == 4 ? kX : mode >= 6 ? kCount : mode <= 2 ? (t ? kFlag : kTrigger) : 0;
            // The target wraps around, so the last state leads back to state 0 and a lone state
            // leads to itself.
            transitions.push_back(b.Transition((s + 1 + t) % states, {b.Condition(mode, event, 0.5f, 0.6f + t)},
                                               float(t % 2) * 0.3f, 0.1f, s == 2));
        }
        ControllerBuilder::StateOptions options;
        // State 1 runs backward and state 3 stands still, so negative and zero speeds are both
        // stepped when there are enough states.
        options.speed = s == 3 ? 0.0f : s == 1 ? -1.5f : 1.0f;
        // StepController asks for 501 by number, which is state 1 here. Changing the base of 500
        // would leave that request without a state to find in generated controllers.
        options.nameID = 500 + s;
        list.push_back(b.State(trees, transitions, options));
    }
    sm::TransitionConstant* any = b.Transition(0, {b.Condition(sm::kConditionModeIf, kTrigger)}, 0.0f);
    sm::StateMachineConstant* machine = b.Machine(list, sets, {any});
    std::vector<animation::LayerConstant*> layers;
    for (uint32_t m = 0; m < sets; ++m)
    {
        // The layers share machine 0, and each takes the motion set of its own number.
        layers.push_back(b.Layer(0, m));
        layers.back()->m_SyncedLayerAffectsTiming = m == 1;
    }
    // Types and IDs pair up by position, so kX and kY are floats, then come the trigger, the flag
    // and the integer.
    ValueArrayConstant* parameters =
        b.Parameters({kFloatType, kFloatType, kTriggerType, kBoolType, kInt32Type}, {kX, kY, kTrigger, kFlag, kCount});
    return b.Controller(layers, {machine}, parameters);
}

/// A clip of every part: streamed keys on a few frames, dense frames and
/// constants, bound to the motion, root and goal slots and a few muscles.
clip::ClipMuscleConstant* BuildClip(clip_test::ClipBuilder& b, const uint8_t* seed)
{
    // There is at least one streamed curve, while dense curves and constants may be absent. The
    // total is therefore never zero when it serves as a divisor for the slots below.
    const uint32_t streamed = 1 + seed[0] % 9, dense = seed[1] % 4, constants = seed[2] % 5;
    std::vector<clip_test::Key> keys;
    // Frame 0 has a key for every streamed curve; later frames have one for only about a third of
    // them, so curves differ in where their keys lie.
    for (uint32_t frame = 0; frame < 1 + seed[3] % 6; ++frame)
        for (uint32_t curve = 0; curve < streamed; ++curve)
            if (frame == 0 || (curve + frame + seed[1]) % 3 == 0)
                keys.push_back({curve, 0.25f * float(frame), 0.1f * float(curve), -0.5f, 1.0f, float(frame)});
    b.SetStreamed(keys, streamed);
    std::vector<float> samples;
    // Two to six frames of one value per dense curve. With no dense curves the list stays empty.
    for (uint32_t i = 0; i < dense * (2 + seed[0] % 5); ++i)
        samples.push_back(0.5f * float(i));
    b.SetDense(dense, 30.0f, -0.1f, samples);
    b.SetConstants(std::vector<float>(constants, 0.75f));
    b.CoverDeltas();
    const uint32_t curves = streamed + dense + constants;
    // Every fourth slot is unbound (-1) and the others point at an existing curve. With seed[2] =
    // 0, seed[3] = 2 and ten curves, slot 5 gets 37 % 10 = 7.
    for (uint32_t slot = 0; slot < 50; ++slot)
        b.constant->m_IndexArray[slot] = (slot + seed[2]) % 4 == 0 ? -1 : int32_t((slot * 7 + seed[3]) % curves);
    b.constant->m_LoopTime = seed[0] & 1;
    b.constant->m_StopTime = 1.5f;
    b.constant->m_OrientationOffsetY = float(seed[1]) * 2.0f;
    b.constant->m_KeepOriginalOrientation = seed[2] & 1;
    b.constant->m_LoopBlendPositionXZ = seed[3] & 1;
    return b.constant;
}

// Builds a whole tree from four bytes and returns its stored form. The caller must supply at least
// four; the same bytes are reused as seeds throughout, so one byte shapes several constants at
// once.
dynamic_array<uint8_t> Generate(const uint8_t* bytes)
{
    Owner owner;
    memory::TransferAllocatorScope scope(&owner.allocator);
    memory::Allocator& a = owner.allocator;
    Constants* c = New<Constants>(a);
    // From 1 to 40 nodes. Never zero, because node indices below are taken as remainders by this
    // count.
    const uint32_t nodes = 1 + bytes[0] % 40;
    c->m_Skeleton.Set(BuildSkeleton(a, nodes, bytes[1]));
    SkeletonPose* pose = New<SkeletonPose>(a);
    pose->m_Count = nodes;
    pose->m_X.Set(New<math::xform>(a, nodes));
    c->m_Pose.Set(pose);

    human::Human* h = New<human::Human>(a);
    h->m_Skeleton.Set(BuildSkeleton(a, nodes, bytes[2]));
    SkeletonPose* reference = New<SkeletonPose>(a);
    reference->m_Count = nodes;
    reference->m_X.Set(New<math::xform>(a, nodes));
    h->m_SkeletonPose.Set(reference);
    // Every bone is mapped to an existing node. Unmapped entries (-1) come only from the hand
    // below or from damaged bytes.
    for (uint32_t i = 0; i < human::kLastBone; ++i)
        h->m_HumanBoneIndex[i] = int32_t((i + bytes[2]) % nodes);
    human::Hand* hand = New<human::Hand>(a);
    for (uint32_t i = 0; i < kHandBoneCount; ++i)
        hand->m_HandBoneIndex[i] = (i + bytes[3]) % 3 == 0 ? -1 : int32_t((i * bytes[3]) % nodes);
    h->m_LeftHand.Set(hand);
    h->m_HasLeftHand = true;
    c->m_Human.Set(h);

    const uint32_t types[] = {kFloatType, kInt32Type, kBoolType, kPositionType, kQuaternionType,
                              kScaleType, kTriggerType, 2, kFloatType};
    // Takes the first one to nine entries of the list, so the count must not exceed the list's
    // length if either is changed.
    c->m_Values.Set(CreateValueArrayConstant(types, 1 + bytes[3] % 9, a));
    // An odd bytes[1] names a node as the root motion bone, an even one gives none (-1).
    c->m_AvatarConstant.Set(animation::CreateAvatarConstant(c->m_Skeleton.Get(), pose, pose, h, nullptr,
                                                            bytes[1] % 2 ? int32_t(bytes[0] % nodes) : -1,
                                                            math::xform(), a));
    ControllerBuilder builder;  // the controller lives in its own blocks until written
    c->m_Controller.Set(BuildController(builder, bytes));
    clip_test::ClipBuilder clipBuilder;  // in its own blocks until written, like the controller
    c->m_ClipConstant.Set(BuildClip(clipBuilder, bytes));
    owner.constants = c;
    owner.size = 4096;
    // The tree points into the blocks of the owner and of both builders, so it has to be written
    // before any of them leaves scope.
    return Write(owner);
}

// Needs a skeleton and a pose that passed validation together. The results are not compared with
// the input; the point is that each conversion stays within the arrays. The whole-pose pass comes
// first, so the chain calls find both poses already filled.
void Evaluate(const Skeleton& s, const SkeletonPose& local, memory::Allocator& allocator)
{
    SkeletonPose* global = skeleton::CreateSkeletonPose(s, allocator);
    SkeletonPose* back = skeleton::CreateSkeletonPose(s, allocator);
    Check(global && back);
    skeleton::SkeletonPoseComputeGlobal(s, local, *global);
    skeleton::SkeletonPoseComputeLocal(s, *global, *back);
    const int32_t last = int32_t(s.m_Count - 1);
    skeleton::SkeletonPoseComputeGlobalChain(s, local, *global, last, 0);
    skeleton::SkeletonPoseComputeLocalChain(s, *global, *back, last, 0);
    skeleton::SkeletonPoseComputeGlobalQChain(s, local, *global, last, 0);
    skeleton::SkeletonPoseComputeLocalQChain(s, *global, *back, last, 0);
}

// Follows the index maps of a validated avatar, in both directions between its skeleton and the
// human's. The human and root motion skeletons are used without a null test, which relies on the
// validator refusing an avatar with a non-negative entry but no such skeleton.
void FollowAvatar(const animation::AvatarConstant& avatar)
{
    const Skeleton* s = avatar.m_AvatarSkeleton.Get();
    const human::Human* h = avatar.m_Human.Get();
    const Skeleton* hs = h ? h->m_Skeleton.Get() : nullptr;
    const Skeleton* rs = avatar.m_RootMotionSkeleton.Get();
    uint32_t sum = 0;
    for (uint32_t i = 0; i < avatar.m_HumanSkeletonIndexCount; ++i)
        if (const int32_t k = avatar.m_HumanSkeletonIndexArray.Get()[i]; k >= 0)
            sum += s->m_ID.Get()[k] + hs->m_ID.Get()[i];
    for (uint32_t i = 0; i < avatar.m_HumanSkeletonReverseIndexCount; ++i)
        if (const int32_t k = avatar.m_HumanSkeletonReverseIndexArray.Get()[i]; k >= 0)
            sum += hs->m_ID.Get()[k] + s->m_ID.Get()[i];
    for (uint32_t i = 0; i < avatar.m_RootMotionSkeletonIndexCount; ++i)
        if (const int32_t k = avatar.m_RootMotionSkeletonIndexArray.Get()[i]; k >= 0)
            sum += s->m_ID.Get()[k] + rs->m_ID.Get()[i];
    if (avatar.m_RootMotionBoneIndex >= 0)
        sum += uint32_t(s->m_Node.Get()[avatar.m_RootMotionBoneIndex].m_ParentId);
    (void)sum;
}

/// Steps every machine of a valid controller with moving parameters, start
/// requests and triggers; every listed clip lies within its clip table.
void StepController(const animation::ControllerConstant& controller, memory::Allocator& allocator)
{
    animation::AnimationSetBindings* bindings = animation::CreateAnimationSetBindings(controller, allocator);
    Check(bindings != nullptr);
    // Stands in when a controller has no parameters, so the code below needs no null tests of its
    // own.
    ValueArrayConstant empty;
    const ValueArrayConstant* parameters = controller.m_Values.Get() ? controller.m_Values.Get() : &empty;
    ValueArray* values = CreateValueArray(*parameters, allocator);
    Check(values != nullptr);
    if (const ValueArray* defaults = controller.m_DefaultValues.Get())
        ValueArrayCopy(*defaults, *values);
    // The parameter values are shared, so each machine starts from what the one before left in
    // them.
    for (uint32_t i = 0; i < controller.m_StateMachineCount; ++i)
    {
        const sm::StateMachineConstant& machine = controller.StateMachine(i);
        sm::StateMachineMemory* memory = sm::CreateStateMachineMemory(machine, allocator);
        sm::StateMachineWorkspace* workspace = sm::CreateStateMachineWorkspace(machine, bindings->m_SlotCount, allocator);
        sm::StateMachineOutput* output = sm::CreateStateMachineOutput(machine, bindings->m_SlotCount, allocator);
        Check(memory && workspace && output);
        workspace->m_ValuesConstant = parameters;
        dynamic_array<float> timing;
        dynamic_array<uint32_t> clipCounts;
        for (uint32_t m = 0; m < machine.m_MotionSetCount; ++m)
        {
            timing.PushBack(m == 0 ? 1.0f : 0.5f);
            uint32_t clips = 0;
            for (uint32_t s = 0; s < machine.m_StateConstantCount; ++s)
            {
                // Adds up the leaf clips of all states for this motion set. The sum is the length
                // of the clip table and the limit for the indices checked after each step.
                clips += machine.State(s).m_LeafInfoArray.Get()[m].m_Count;
                // Node durations are set by hand to 0.5, 1.5, 2.5 and so on before the first step.
                // A motion set without a tree gives null and is skipped.
                if (animation::BlendTreeMemory* tree = sm::GetBlendTreeMemory(machine.State(s), *memory->State(s), m))
                    for (uint32_t k = 0; k < tree->m_NodeCount; ++k)
                        tree->m_NodeDurationArray.Get()[k] = 0.5f + float(k);
            }
            clipCounts.PushBack(clips);
        }
        sm::GotoStateInfo request{501, 0.2f, 0.3f, 0.1f, 0.0f};
        sm::StateMachineInput input{0.0f, values, timing.data(), &request};
        for (uint32_t step = 0; step < 12; ++step)
        {
            // Goes through 0, 0.05, 0.1, 0.15 and 0.2, so steps 0, 5 and 10 evaluate with no time
            // passing.
            input.m_DeltaTime = 0.05f * float(step % 5);
            // The values range from -1.6 to 1.6 and so cross the conditions' thresholds in both
            // directions: step 1 gives the first float (7 - 4) * 0.4 = 1.2.
            for (uint32_t v = 0; v < values->m_FloatCount; ++v)
                values->m_FloatValues.Get()[v] = float(int(step * 7 + v * 3) % 9 - 4) * 0.4f;
            for (uint32_t v = 0; v < values->m_BoolCount; ++v)
                values->m_BoolValues.Get()[v] = uint8_t((step + v) % 3 == 0);
            for (uint32_t v = 0; v < values->m_IntCount; ++v)
                values->m_IntValues.Get()[v] = int32_t(step % 4);
            // The request is filled in afresh, whatever earlier steps did to it, and only then
            // raised through the memory's flag. The input already points at it. This step has a
            // delta of zero, so the request arrives with no time passing.
            if (step == 5)
            {
                request = {501, 0.2f, 0.3f, 0.1f, 0.0f};
                memory->m_ActiveGotoState = true;
            }
            sm::EvaluateStateMachine(machine, input, *output, *memory, *workspace);
            for (const sm::BlendingState* side : {&output->m_Left, &output->m_Right})
                for (uint32_t m = 0; m < machine.m_MotionSetCount; ++m)
                {
                    const sm::MotionSetClipList& list = side->m_MotionSetClipListArray[m];
                    // The count is held to the capacity first, since the loop below reads that
                    // many entries.
                    Check(list.m_ClipCount <= list.m_Capacity);
                    for (uint32_t k = 0; k < list.m_ClipCount; ++k)
                        Check(list.m_ClipIndexArray[k] >= 0 && uint32_t(list.m_ClipIndexArray[k]) < clipCounts[m]);
                }
        }
    }
}

// Samples a validated constant with or without a clip. One memory serves all times in turn, so
// each sample starts from the state the previous one left.
void SampleClip(const clip::ClipMuscleConstant& constant, memory::Allocator& allocator)
{
    const clip::Clip* data = constant.m_Clip.Get();
    const uint32_t curves = data ? clip::ClipCurveCount(*data) : 0;
    clip::ClipMemory* memory = data ? clip::CreateClipMemory(*data, curves, allocator) : nullptr;
    clip::ClipOutput* output = clip::CreateClipOutput(curves, allocator);
    Check(output != nullptr && (!data || memory != nullptr));
    // The order matters because of that kept state: the same time twice, a step back, times before
    // the start and far beyond the end, then infinities and NaN. The last, ordinary time shows
    // whether sampling still works after those.
    const float times[] = {0.0f, 0.3f, 0.3f, 1.1f, 0.2f, -0.5f, 7.0f, 1e38f, INFINITY, -INFINITY, NAN, 0.6f};
    for (float time : times)
    {
        if (data)
        {
            clip::SampleClip(*data, time, *memory, *output);
            // Goes two indices past the last curve, so SampleClipCurve is also asked for curves
            // that do not exist.
            for (uint32_t i = 0; i < curves + 2; ++i)
                clip::SampleClipCurve(*data, time, *memory, i);
        }
        // Without a clip there is no memory to share, so an empty one is made for this time; the
        // scratch allocator frees it at the end.
        clip::ClipMemory& cache = memory ? *memory : *clip::CreateClipMemory(clip::Clip(), 0, allocator);
        math::xform x;
        clip::GetMotionX(x, constant, cache, time);
        clip::GetRootX(x, constant, cache, time);
        for (uint32_t goal = 0; goal < 5; ++goal)
            clip::GetGoalX(x, constant, cache, time, goal);
        // The step runs forward for times below 0.6 and backward above it: 0.3 goes to 0.45, 1.1
        // to 0.85. The reverse flag is set for times above 1 and stays clear for NaN, which
        // compares false.
        clip::ClipMuscleInput input;
        input.previousTime = time;
        input.time = time * 0.5f + 0.3f;
        input.reverse = time > 1.0f;
        clip::MotionOutput motion;
        clip::EvaluateGenericRootMotion(constant, input, motion, cache);
        clip::ClipPreviousRootAndFeet(constant, input, motion, cache);
    }
}

// Takes each constant on its own: one that is absent or refused is skipped and the rest are still
// evaluated. The value constant has no validator, so whatever the reader gave must already be
// usable.
void CheckConstants(Owner& owner)
{
    Check(owner.constants != nullptr);
    Constants& c = *owner.constants;
    HeapAllocator scratch;
    if (const Skeleton* s = c.m_Skeleton.Get())
    {
        const SkeletonPose* poses[] = {c.m_Pose.Get()};
        // The skeleton is validated even without a pose, but the conversions need one.
        if (skeleton::ValidateSkeleton(*s, poses, 1) && poses[0])
            Evaluate(*s, *poses[0], scratch);
    }
    if (const human::Human* h = c.m_Human.Get())
    {
        const Skeleton* s = h->m_Skeleton.Get();
        // The order counts: the null test guards the dereference, and the human's own skeleton
        // must pass before its nodes are used to size the pose.
        if (s && skeleton::ValidateSkeleton(*s, nullptr, 0) && human::ValidateHuman(*h))
        {
            SkeletonPose* pose = skeleton::CreateSkeletonPose(*s, scratch);
            Check(pose != nullptr);
            float sum = 0.0f;
            for (int32_t index : h->m_HumanBoneIndex)
                if (index >= 0)
                    sum += pose->m_X.Get()[index].q.w;
            if (const human::Hand* hand = h->m_LeftHand.Get())
                for (int32_t index : hand->m_HandBoneIndex)
                    if (index >= 0)
                        sum += pose->m_X.Get()[index].s.x;
            // NaN fails this comparison too. With nothing mapped the sum is 0 and passes.
            Check(sum >= 0.0f);
        }
    }
    if (const ValueArrayConstant* values = c.m_Values.Get())
    {
        // The reader must leave a null array exactly when the count is zero.
        Check((values->m_Count == 0) == values->m_ValueArray.IsNull());
        ValueArray* a = CreateValueArray(*values, scratch);
        ValueArray* b = CreateValueArray(*values, scratch);
        ValueArrayMask* mask = CreateValueArrayMask(*values, scratch);
        Check(a && b && mask);
        ValueArrayMaskSet(*mask, true);
        const ValueArray* inputs[] = {a, b};
        const float weights[] = {0.25f, 0.5f};
        // The array b is both the second argument and one of the inputs, so the blend is run with
        // overlapping arrays. The weights add up to 0.75, not 1.
        ValueArrayBlend(nullptr, *b, *mask, inputs, weights, 2);
        ValueArrayMaskedCopy(*a, *b, *mask);
        // A gather through the identity index list.
        dynamic_array<int32_t> same;
        for (uint32_t i = 0; i < values->m_Count; ++i)
            same.PushBack(int32_t(i));
        ValueArrayGather(*values, *a, *values, *b, same.data());
    }
    if (const animation::AvatarConstant* avatar = c.m_AvatarConstant.Get();
        avatar && animation::ValidateAvatarConstant(*avatar))
        FollowAvatar(*avatar);
    if (const animation::ControllerConstant* controller = c.m_Controller.Get();
        controller && animation::ValidateControllerConstant(*controller))
        StepController(*controller, scratch);
    if (const clip::ClipMuscleConstant* constant = c.m_ClipConstant.Get();
        constant && clip::ValidateClipMuscleConstant(*constant))
        SampleClip(*constant, scratch);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetConsolePrintHook(&FuzzSupport::SilenceConsole);
    const bool generated = size > 0 && (data[0] & 1) != 0;
    if (size > 0)
    {
        ++data;
        --size;
    }
    dynamic_array<uint8_t> bytes;
    // An odd first byte with fewer than four bytes after it falls through to the stored form,
    // since Generate would read past the end.
    if (generated && size >= 4)
    {
        bytes = Generate(data);
        // The first four bytes were the seeds, so damage starts after them. The low offset byte
        // comes first: 05 01 FF flips all bits of byte 0x0105 = 261, taken modulo the written
        // size. An incomplete triple at the end is ignored.
        for (size_t i = 4; i + 2 < size; i += 3)
            if (!bytes.empty())
                bytes[(data[i] | size_t(data[i + 1]) << 8) % bytes.size()] ^= data[i + 2];
    }
    else
    {
        for (size_t i = 0; i < size; ++i)
            bytes.PushBack(data[i]);
    }
    // A new owner, filled from the bytes alone. The generated tree is already gone, so both forms
    // take the same path from here.
    Owner owner;
    Read(owner, bytes);
    CheckConstants(owner);
    // The hook is process-wide, so it is taken off again before the next input.
    SetConsolePrintHook(nullptr);
    return 0;
}

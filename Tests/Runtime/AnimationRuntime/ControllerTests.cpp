// Avatar and controller constants: the index maps of CreateAvatarConstant,
// the layer defaults, the one-clip controller (built, then stepped), the
// clip-binding set, the old field names read back through a converting read
// of a written node, the validators, and creation under a failing allocator.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Runtime/AnimationRuntime/Controller.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"
#include "Runtime/Serialize/SerializedFile/StoredLayoutConversion.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"
#include "Tests/Runtime/AnimationRuntime/ControllerTestBuilder.h"
#include "Tests/Runtime/AnimationRuntime/CountingAllocator.h"
#include "Tests/Runtime/AnimationRuntime/SkeletonTestSupport.h"

using namespace record_test;
using namespace kelvora::animation;
namespace sm = kelvora::statemachine;
using kelvora::math::xform;

namespace
{
// An id ties a blend node to a parameter: the same value has to appear in the node, in the event
// list of its tree and in the controller's parameters.
constexpr uint32_t kSpeed = 0x2001u;
constexpr uint32_t kSide = 0x2002u;

// The state of a clip record before any clip is bound to it. The clip index is -1 because 0 is a
// valid index.
void ExpectEmptyClipRecord(const AnimationSetClip& clip)
{
    EXPECT_EQ(clip.m_Clip, nullptr);
    EXPECT_EQ(clip.m_ClipIndex, -1);
    EXPECT_EQ(clip.m_TotalUsedOptimizedCurveKeys, 0);
    EXPECT_EQ(clip.m_PositionIndex, nullptr);
    EXPECT_EQ(clip.m_RotationIndex, nullptr);
    EXPECT_EQ(clip.m_ScaleIndex, nullptr);
    EXPECT_EQ(clip.m_FloatIndex, nullptr);
    EXPECT_EQ(clip.m_IntIndex, nullptr);
    EXPECT_EQ(clip.m_IntReferenceTable, nullptr);
}

/// Runs creation against an allocator that fails at allocation k, for
/// every k the whole creation makes: each must fail and leave nothing.
void ExpectCleanFailures(const std::function<bool(CountingAllocator&)>& run)
{
    // A first run without failures counts the allocations. The live list must be empty afterwards,
    // so run has to destroy what it creates before it returns.
    CountingAllocator whole;
    ASSERT_TRUE(run(whole));
    EXPECT_TRUE(whole.live.empty());
    // With five allocations k goes from 0 to 4, so the very first and the very last one are both
    // covered. A new allocator per round keeps the counts apart.
    for (int k = 0; k < whole.allocations; ++k)
    {
        CountingAllocator failing;
        failing.failFrom = k;
        // The callers' run functions pass their result to the destroy function even when creation
        // returned null, so this also exercises destroying null.
        EXPECT_FALSE(run(failing)) << "failing at allocation " << k;
        EXPECT_TRUE(failing.live.empty()) << "failing at allocation " << k;
        EXPECT_EQ(failing.badFrees, 0);
    }
}
}  // namespace

// --- Avatar -------------------------------------------------------------------------

TEST(AvatarConstant, IndexMapsMatchNodeIds)
{
    // Avatar nodes 100, 105, 101, 102; human nodes 100, 101, 999 (missing), 102.
    TestSkeleton avatarSkeleton({-1, 0, 1, 2}, {100, 105, 101, 102});
    TestSkeleton humanSkeleton({-1, 0, 1, 2}, {100, 101, 999, 102});
    // The ids stand in the opposite order to the avatar's, so a map made by position instead of by
    // id would show.
    TestSkeleton rootMotionSkeleton({-1, 0}, {105, 100});
    kelvora::human::Human human;
    human.m_Skeleton.Set(&humanSkeleton.skeleton);
    CountingAllocator a;

    // Only the human is given here; the root motion skeleton is null and the bone index -1 stands
    // for no bone.
    AvatarConstant* avatar = CreateAvatarConstant(&avatarSkeleton.skeleton, nullptr, nullptr, &human, nullptr, -1,
                                                  xform(), a);
    ASSERT_NE(avatar, nullptr);
    EXPECT_TRUE(avatar->IsHuman());
    const std::vector<int32_t> index(avatar->m_HumanSkeletonIndexArray.Get(),
                                     avatar->m_HumanSkeletonIndexArray.Get() + avatar->m_HumanSkeletonIndexCount);
    // One entry per human node, holding the avatar node with the same id: 100 is at 0, 101 at 2,
    // 999 is not found and gives -1, and 102 is at 3.
    EXPECT_EQ(index, (std::vector<int32_t>{0, 2, -1, 3}));
    const std::vector<int32_t> reverse(avatar->m_HumanSkeletonReverseIndexArray.Get(),
                                       avatar->m_HumanSkeletonReverseIndexArray.Get() +
                                           avatar->m_HumanSkeletonReverseIndexCount);
    // The other direction, one entry per avatar node. Where both maps have an entry they undo each
    // other: human node 1 maps to avatar node 2, and entry 2 here is 1.
    EXPECT_EQ(reverse, (std::vector<int32_t>{0, -1, 1, 3}));  // node 105 is nobody's
    // Without a root motion skeleton the map is empty rather than filled with -1.
    EXPECT_EQ(avatar->m_RootMotionSkeletonIndexCount, 0u);
    EXPECT_EQ(avatar->m_SkeletonNameIDCount, 0u);
    // Frees the avatar but must leave the skeletons alone: they belong to the test and are used
    // again below.
    DestroyAvatarConstant(avatar, a);

    xform bone;
    bone.t = {1, 2, 3, 0};
    // The reverse case: a root motion skeleton and a bone, but no human, so the human map must
    // stay empty.
    avatar = CreateAvatarConstant(&avatarSkeleton.skeleton, nullptr, nullptr, nullptr, &rootMotionSkeleton.skeleton, 1,
                                  bone, a);
    EXPECT_FALSE(avatar->IsHuman());
    EXPECT_TRUE(avatar->HasRootMotion());
    EXPECT_EQ(avatar->m_RootMotionBoneX, bone);
    const std::vector<int32_t> rootMotion(avatar->m_RootMotionSkeletonIndexArray.Get(),
                                          avatar->m_RootMotionSkeletonIndexArray.Get() +
                                              avatar->m_RootMotionSkeletonIndexCount);
    // Root motion node 0 has id 105, which is avatar node 1; node 1 has id 100, which is avatar
    // node 0.
    EXPECT_EQ(rootMotion, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(avatar->m_HumanSkeletonIndexCount, 0u);
    DestroyAvatarConstant(avatar, a);

    // An animator without an avatar: nothing in it.
    avatar = CreateAvatarConstant(nullptr, nullptr, nullptr, nullptr, nullptr, -1, xform(), a);
    // Null inputs still give a record, not a null result, and that record must pass validation
    // with its bone index of -1.
    EXPECT_FALSE(avatar->IsHuman());
    EXPECT_FALSE(avatar->HasRootMotion());
    EXPECT_TRUE(avatar->m_AvatarSkeleton.IsNull());
    EXPECT_EQ(avatar->m_RootMotionBoneX, xform());
    EXPECT_TRUE(ValidateAvatarConstant(*avatar));
    DestroyAvatarConstant(avatar, a);
    EXPECT_TRUE(a.live.empty());

    ExpectCleanFailures([&](CountingAllocator& f) {
        AvatarConstant* made = CreateAvatarConstant(&avatarSkeleton.skeleton, nullptr, nullptr, &human, nullptr, -1,
                                                    xform(), f);
        DestroyAvatarConstant(made, f);
        return made != nullptr;
    });
}

// --- Controller -----------------------------------------------------------------------

TEST(ControllerConstant, LayerDefaults)
{
    CountingAllocator a;
    // The two indices are stored as given; no machine exists here to compare them with.
    LayerConstant* layer = CreateLayerConstant(3, 1, a);
    EXPECT_EQ(layer->m_StateMachineIndex, 3u);
    EXPECT_EQ(layer->m_StateMachineMotionSetIndex, 1u);
    // A new layer starts with an empty body mask, unlike the layer of the one-clip controller,
    // whose mask is the full one.
    EXPECT_EQ(layer->m_BodyMask.word0, 0u);
    EXPECT_EQ(layer->m_BodyMask.word1, 0u);
    EXPECT_TRUE(layer->m_SkeletonMask.IsNull());
    EXPECT_EQ(layer->m_LayerBlendingMode, kLayerBlendingModeOverride);
    EXPECT_TRUE(layer->m_IKPass);
    EXPECT_FALSE(layer->m_SyncedLayerAffectsTiming);
    DestroyLayerConstant(layer, a);
    EXPECT_TRUE(a.live.empty());
}

TEST(ControllerConstant, OneClipController)
{
    CountingAllocator a;
    ControllerConstant* controller = CreateSingleClipControllerConstant("Walk", a);
    ASSERT_NE(controller, nullptr);
    // This one hash of the name is expected as the clip id of the leaf and as both the name id and
    // the path id of the state.
    const uint32_t id = ComputeNameID("Walk");
    ASSERT_EQ(controller->m_LayerCount, 1u);
    ASSERT_EQ(controller->m_StateMachineCount, 1u);
    const LayerConstant& layer = controller->Layer(0);
    EXPECT_EQ(layer.m_StateMachineIndex, 0u);
    EXPECT_EQ(layer.m_StateMachineMotionSetIndex, 0u);
    kelvora::human::HumanPoseMask full;
    // The expected mask comes from the library's own function, so the test does not depend on how
    // many bits a full mask has.
    kelvora::human::FullHumanPoseMask(full);
    EXPECT_EQ(layer.m_BodyMask.word0, full.word0);
    EXPECT_EQ(layer.m_BodyMask.word1, full.word1);
    EXPECT_TRUE(layer.m_SkeletonMask.IsNull());
    const sm::StateMachineConstant& machine = controller->StateMachine(0);
    ASSERT_EQ(machine.m_StateConstantCount, 1u);
    EXPECT_EQ(machine.m_DefaultState, 0u);
    EXPECT_EQ(machine.m_MotionSetCount, 1u);
    EXPECT_EQ(machine.m_AnyStateTransitionConstantCount, 0u);
    const sm::StateConstant& state = machine.State(0);
    EXPECT_EQ(state.m_Speed, 1.0f);
    EXPECT_TRUE(state.m_IKOnFeet);
    EXPECT_TRUE(state.m_Loop);
    EXPECT_FALSE(state.m_Mirror);
    EXPECT_EQ(state.m_CycleOffset, 0.0f);
    EXPECT_EQ(state.m_NameID, id);
    EXPECT_EQ(state.m_PathID, id);
    EXPECT_EQ(state.m_TagID, 0u);
    EXPECT_EQ(state.m_TransitionConstantCount, 0u);
    const BlendTreeConstant* tree = state.BlendTree(0);
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->m_NodeCount, 1u);
    EXPECT_EQ(tree->Node(0)->m_ClipID, id);
    // The leaf info of a motion set lists the clip ids used by the leaves of its tree, here just
    // one.
    EXPECT_EQ(state.m_LeafInfoArray.Get()[0].m_Count, 1u);
    EXPECT_EQ(state.m_LeafInfoArray.Get()[0].m_IDArray.Get()[0], id);
    // Without parameters the constant is still there, with a count of 0, so code that reads the
    // controller can dereference it.
    EXPECT_EQ(controller->m_Values->m_Count, 0u);
    EXPECT_TRUE(ValidateControllerConstant(*controller));

    // It plays: one clip at index 0 with weight 1, looping time.
    AnimationSetBindings* bindings = CreateAnimationSetBindings(*controller, a);
    EXPECT_EQ(bindings->m_SlotCount, 2u);
    EXPECT_EQ(bindings->m_ClipCount[0], 1u);
    sm::StateMachineMemory* memory = sm::CreateStateMachineMemory(machine, a);
    // The slot count of the bindings is twice what one tree needs, so the workspace and the output
    // take half of it: 2 / 2 = 1, enough for the one clip.
    sm::StateMachineWorkspace* workspace = sm::CreateStateMachineWorkspace(machine, bindings->m_SlotCount / 2, a);
    sm::StateMachineOutput* output = sm::CreateStateMachineOutput(machine, bindings->m_SlotCount / 2, a);
    // No clip is bound that could supply a length, so the duration of the only node is set by hand
    // to 2 seconds before the first step.
    sm::GetBlendTreeMemory(state, *memory->State(0), 0)->m_NodeDurationArray.Get()[0] = 2.0f;
    workspace->m_ValuesConstant = controller->m_Values.Get();
    const float timing[] = {1.0f};
    sm::GotoStateInfo request;
    sm::StateMachineInput input{0.5f, controller->m_DefaultValues.Get(), timing, &request};
    // Two steps of 0.5 seconds on a clip of 2 seconds advance the normalized time by 0.25 each,
    // which gives the 0.5 expected below.
    sm::EvaluateStateMachine(machine, input, *output, *memory, *workspace);
    sm::EvaluateStateMachine(machine, input, *output, *memory, *workspace);
    const sm::MotionSetClipList& list = output->m_Left.m_MotionSetClipListArray[0];
    ASSERT_EQ(list.m_ClipCount, 1u);
    // The output names the clip by its position among the layer's clips, not by the hashed id the
    // leaf holds.
    EXPECT_EQ(list.m_ClipIndexArray[0], 0);
    EXPECT_EQ(list.m_WeightArray[0], 1.0f);
    EXPECT_FLOAT_EQ(output->m_Left.m_NormalizedTime, 0.5f);
    // Released in the reverse order of creation. The machine belongs to the controller and is
    // passed to none of these calls, but the controller still goes last, after what was made from
    // it.
    sm::DestroyStateMachineOutput(output, a);
    sm::DestroyStateMachineWorkspace(workspace, a);
    sm::DestroyStateMachineMemory(memory, a);
    DestroyAnimationSetBindings(bindings, a);
    DestroySingleClipControllerConstant(controller, a);
    EXPECT_TRUE(a.live.empty());

    ExpectCleanFailures([](CountingAllocator& f) {
        ControllerConstant* made = CreateSingleClipControllerConstant("Walk", f);
        DestroySingleClipControllerConstant(made, f);
        return made != nullptr;
    });
}

TEST(ControllerConstant, NameIdsAreTheStandardCrc32)
{
    // zlib's crc32 of the texts (python3 -c "import zlib; print(hex(zlib.crc32(b'...')))").
    EXPECT_EQ(ComputeNameID(""), 0u);
    // The customary check input of CRC-32 and its published result; a wrong polynomial, bit order
    // or final inversion would change it.
    EXPECT_EQ(ComputeNameID("123456789"), 0xCBF43926u);
    EXPECT_EQ(ComputeNameID("GravityWeight"), 0x7D7FBE84u);
    // The name used in OneClipController, whose ids are compared only with ComputeNameID itself;
    // this line fixes their actual value.
    EXPECT_EQ(ComputeNameID("Walk"), 0x2DA3D56Bu);
}

TEST(AnimationSetBindings, ClipCountsSlotCountAndInitialRecords)
{
    ControllerBuilder b;
    // Node positions and clip ids are separate numbers: node 0 blends nodes 1 and 2, which are
    // leaves holding clips 1 and 2.
    BlendTreeConstant* pair = b.Tree({b.Node1D(kSpeed, {1, 2}, {0, 1}), b.Leaf(1), b.Leaf(2)}, {kSpeed});
    // Node 0 blends leaf 1, the inner node 2 and leaf 6, and node 2 blends leaves 3 to 5. That
    // makes five leaves, with the clips 3 to 7.
    BlendTreeConstant* wide =
        b.Tree({b.Node2D(kBlend2DSimpleDirectional, kSpeed, kSide, {1, 2, 6}, {{1, 0}, {0, 1}, {-1, 0}}), b.Leaf(3),
                b.Node1D(kSpeed, {3, 4, 5}, {0, 1, 2}), b.Leaf(4), b.Leaf(5), b.Leaf(6), b.Leaf(7)},
               {kSpeed, kSide});
    // Motion set 1 (a synced layer) plays single clips in both states.
    sm::StateMachineConstant* machine =
        b.Machine({b.State({pair, b.Tree({b.Leaf(8)})}), b.State({wide, b.Tree({b.Leaf(9)})})}, 2);
    kelvora::ValueArrayConstant* parameters =
        b.Parameters({kelvora::kFloatType, kelvora::kFloatType, kelvora::kBoolType}, {kSpeed, kSide, 0x99});
    // Layers 0 and 2 share the one machine but play different motion sets of it; layer 1 between
    // them has no machine.
    ControllerConstant* controller =
        b.Controller({b.Layer(0, 0), b.Layer(kNoStateMachine), b.Layer(0, 1)}, {machine}, parameters);

    CountingAllocator a;
    AnimationSetBindings* bindings = CreateAnimationSetBindings(*controller, a);
    ASSERT_NE(bindings, nullptr);
    EXPECT_EQ(bindings->m_SlotCount, 8u);  // twice the 2D node's 4
    ASSERT_EQ(bindings->m_LayerCount, 3u);
    // Motion set 0 has two clips in the first state and five in the second, which makes 7. Layer 2
    // plays set 1 and has one clip from each state, clips 8 and 9.
    EXPECT_EQ(bindings->m_ClipCount[0], 7u);
    EXPECT_EQ(bindings->m_ClipCount[1], 0u);
    EXPECT_EQ(bindings->m_ClipArray[1], nullptr);
    EXPECT_EQ(bindings->m_ClipCount[2], 2u);
    for (uint32_t l = 0; l < 3; ++l)
    {
        EXPECT_EQ(bindings->m_LayerMasks[l], nullptr);
        for (uint32_t c = 0; c < bindings->m_ClipCount[l]; ++c)
            ExpectEmptyClipRecord(bindings->m_ClipArray[l][c]);
    }
    ASSERT_EQ(bindings->m_ParameterCount, 3u);
    // One entry per controller parameter, and -1 until the parameter is bound to something.
    for (uint32_t p = 0; p < 3; ++p)
        EXPECT_EQ(bindings->m_ParameterMap[p], -1);
    EXPECT_EQ(bindings->m_DynamicValuesConstant, nullptr);
    EXPECT_EQ(bindings->m_GravityWeightIndex, -1);
    EXPECT_EQ(bindings->m_ReferenceStride, -1);
    DestroyAnimationSetBindings(bindings, a);
    EXPECT_TRUE(a.live.empty());

    ExpectCleanFailures([&](CountingAllocator& f) {
        AnimationSetBindings* made = CreateAnimationSetBindings(*controller, f);
        DestroyAnimationSetBindings(made, f);
        return made != nullptr;
    });

    // Layers without a state machine: no clips, two slots.
    ControllerConstant* idle = b.Controller({b.Layer(kNoStateMachine), b.Layer(kNoStateMachine)}, {machine});
    bindings = CreateAnimationSetBindings(*idle, a);
    // The controller still has a machine, but no layer refers to it, so its clip is not counted.
    // The slot count stays at 2 even with nothing to play.
    EXPECT_EQ(bindings->m_SlotCount, 2u);
    EXPECT_EQ(bindings->m_ClipCount[0], 0u);
    EXPECT_EQ(bindings->m_ClipCount[1], 0u);
    EXPECT_EQ(bindings->m_ParameterCount, 0u);
    DestroyAnimationSetBindings(bindings, a);
    EXPECT_TRUE(a.live.empty());
}

// --- Old field names ------------------------------------------------------------------

namespace
{
// The value is taken by non-const reference because Transfer is one function for reading and
// writing.
template <class T>
std::vector<uint8_t> WriteNode(T& value)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    value.Transfer(transfer);
    // Has to come before the bytes are copied out, as the cached writer may still hold data until
    // then.
    transfer.GetCachedWriter().CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// Arrays of the value are allocated from the transfer allocator in force, so the caller opens a
// TransferAllocatorScope first and keeps that allocator alive as long as the value.
template <class T>
bool ReadNode(T& value, const std::vector<uint8_t>& data)
{
    dynamic_array<uint8_t> bytes;
    for (uint8_t byte : data)
        bytes.PushBack(byte);
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(0);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    value.Transfer(transfer);
    const bool failed = transfer.GetCachedReader().HasFailed();
    // Success needs both no failure and an end exactly at the last byte, so bytes left over count
    // as an error too.
    return transfer.GetCachedReader().End() == bytes.size() && !failed;
}

// Looks at direct children only and returns null if none has the name. The pointer goes into the
// tree itself, so writing through it renames the field there.
TypeTree* FindChild(TypeTree& tree, const char* name)
{
    for (TypeTree& child : tree.m_Children)
        if (child.m_Name == name)
            return &child;
    return nullptr;
}

/// Writes value, renames its fields in the stored tree as older data
/// named them, converts the bytes to the current layout and reads them
/// into into. The walks allocate from allocator.
template <class T>
void ReadAsOlderData(T& value, const char* typeName, const std::vector<std::pair<const char*, const char*>>& renamed,
                     T& into, kelvora::memory::ChainedAllocator& allocator)
{
    // Covers the tree walk, the writes and the final read. The arrays of into end up in this
    // allocator, which therefore has to outlive it.
    kelvora::memory::TransferAllocatorScope scope(&allocator);
    TypeTree current;
    GenerateTypeTree(value, typeName, current, 0);
    // Only names are changed in this copy, not the order or the types, so bytes written in the
    // current layout also fit the stored tree and no old writer is needed.
    TypeTree stored = current;
    for (const auto& [currentName, oldName] : renamed)
    {
        TypeTree* field = FindChild(stored, currentName);
        // ASSERT_NE leaves this function with a bare return, which is why the function is void and
        // hands its result back through into.
        ASSERT_NE(field, nullptr) << currentName;
        field->m_Name = oldName;
    }
    const std::vector<uint8_t> bytes = WriteNode(value);
    // The conversion also takes the bytes of a fresh record, written in the current layout like
    // those of the value.
    T defaults{};
    const std::vector<uint8_t> defaultBytes = WriteNode(defaults);
    std::vector<uint8_t> converted;
    std::string error;
    ASSERT_TRUE(ConvertStoredLayout(stored, {bytes.data(), bytes.size()}, current,
                                    {defaultBytes.data(), defaultBytes.size()}, converted, error))
        << error;
    ASSERT_TRUE(ReadNode(into, converted));
}

// The renamings are global state reached without a handle, so they are made anew for each test and
// destroyed after it.
class OldFieldNames : public testing::Test
{
protected:
    void SetUp() override
    {
        // The table has to exist before the three registrations below add their names to it.
        CreateTypeRenamings();
        sm::RegisterStateConstantOldFieldNames();
        RegisterAvatarConstantOldFieldNames();
        RegisterControllerConstantOldFieldNames();
    }
    void TearDown() override { DestroyTypeRenamings(); }
};
}  // namespace

TEST_F(OldFieldNames, AreRegistered)
{
    struct Case
    {
        const char* type;
        const char* field;
        const char* old;
    };
    const Case cases[] = {
        {"StateConstant", "m_PathID", "m_ID"},
        {"AvatarConstant", "m_AvatarSkeleton", "m_Skeleton"},
        {"AvatarConstant", "m_AvatarSkeletonPose", "m_SkeletonPose"},
        {"ControllerConstant", "m_LayerCount", "m_HumanLayerCount"},
        {"ControllerConstant", "m_LayerArray", "m_HumanLayerArray"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.field);
        const std::vector<const char*> old = FindOldFieldNames(c.type, c.field);
        // Exactly one old name is expected, so registering a field twice would fail here as well.
        ASSERT_EQ(old.size(), 1u);
        EXPECT_STREQ(old[0], c.old);
    }
    // The lookup goes by type as well as field: m_PathID has an old name in StateConstant but none
    // in TransitionConstant.
    EXPECT_TRUE(FindOldFieldNames("TransitionConstant", "m_PathID").empty());
}

TEST_F(OldFieldNames, StateReadsItsPathIdFromID)
{
    ControllerBuilder b;
    ControllerBuilder::StateOptions options;
    options.nameID = 41;
    sm::StateConstant* state = b.State({b.Tree({b.Leaf(5)})}, {}, options);
    // The builder gave both ids the value 41. Three different values make it visible if an id is
    // read from the wrong field.
    state->m_PathID = 42;
    state->m_TagID = 43;
    sm::StateConstant read;
    ReadAsOlderData(*state, "StateConstant", {{"m_PathID", "m_ID"}}, read, b.allocator);
    EXPECT_EQ(read.m_NameID, 41u);
    EXPECT_EQ(read.m_PathID, 42u);
    EXPECT_EQ(read.m_TagID, 43u);
    ASSERT_EQ(read.m_MotionSetCount, 1u);
    // The clip id lies two arrays deep, so this shows that the data after the renamed field is
    // still read in step.
    EXPECT_EQ(read.m_LeafInfoArray.Get()[0].m_IDArray.Get()[0], 5u);
}

TEST_F(OldFieldNames, AvatarReadsItsSkeletonAndPoseFromTheOldNames)
{
    ControllerBuilder b;
    TestSkeleton skeleton({-1, 0, 0}, {7, 8, 9});
    kelvora::skeleton::SkeletonPose* pose = kelvora::skeleton::CreateSkeletonPose(skeleton.skeleton, b.allocator);
    // The last node is the one changed, so a pose that was cut short or shifted would not give the
    // y of 2 expected below.
    pose->m_X.Get()[2].t = {1, 2, 3, 0};
    AvatarConstant* avatar =
        CreateAvatarConstant(&skeleton.skeleton, pose, nullptr, nullptr, nullptr, 2, xform(), b.allocator);
    AvatarConstant read;
    // Both fields are renamed in one pass, as the two lie in the same record and old data would
    // have both names.
    ReadAsOlderData(*avatar, "AvatarConstant", {{"m_AvatarSkeleton", "m_Skeleton"}, {"m_AvatarSkeletonPose", "m_SkeletonPose"}},
                    read, b.allocator);
    ASSERT_NE(read.m_AvatarSkeleton.Get(), nullptr);
    ASSERT_EQ(read.m_AvatarSkeleton->m_Count, 3u);
    EXPECT_EQ(read.m_AvatarSkeleton->m_ID.Get()[2], 9u);
    ASSERT_EQ(read.m_AvatarSkeletonPose->m_Count, 3u);
    EXPECT_EQ(read.m_AvatarSkeletonPose->m_X.Get()[2].t.y, 2.0f);
    EXPECT_EQ(read.m_RootMotionBoneIndex, 2);
}

TEST_F(OldFieldNames, ControllerReadsItsLayersFromTheHumanLayerArray)
{
    ControllerBuilder b;
    sm::StateMachineConstant* machine = b.Machine({b.State({b.Tree({b.Leaf(5)})})});
    // The second layer has no machine, so the two layers can be told apart after reading.
    ControllerConstant* controller = b.Controller({b.Layer(0), b.Layer(kNoStateMachine)}, {machine});
    ControllerConstant read;
    // Only the array is renamed; the count is matched under its current name. The old name of the
    // count is checked in AreRegistered.
    ReadAsOlderData(*controller, "ControllerConstant", {{"m_LayerArray", "m_HumanLayerArray"}}, read, b.allocator);
    ASSERT_EQ(read.m_LayerCount, 2u);
    EXPECT_EQ(read.Layer(0).m_StateMachineIndex, 0u);
    EXPECT_EQ(read.Layer(1).m_StateMachineIndex, kNoStateMachine);
    ASSERT_EQ(read.m_StateMachineCount, 1u);
    EXPECT_TRUE(ValidateControllerConstant(read));
}

// --- Validation ---------------------------------------------------------------------------

TEST(ControllerValidation, RefusesIndicesOutsideTheirArrays)
{
    ControllerBuilder b;
    // Builds a new controller for each case, so one damage cannot reach the next.
    auto controller = [&](std::function<void(ControllerConstant&)> damage) {
        sm::StateMachineConstant* machine = b.Machine({b.State({b.Tree({b.Leaf(5)})})});
        ControllerConstant* c = b.Controller({b.Layer(0)}, {machine}, b.Parameters({kelvora::kFloatType}, {kSpeed}));
        damage(*c);
        return ValidateControllerConstant(*c);
    };
    // The undamaged controller must pass; otherwise the refusals below would say nothing about the
    // damage.
    EXPECT_TRUE(controller([](ControllerConstant&) {}));
    // There is one machine with one motion set and one state, so 1 is the first index out of range
    // here and in the cases for the motion set and the default state.
    EXPECT_FALSE(controller([](ControllerConstant& c) { c.m_LayerArray.Get()[0]->m_StateMachineIndex = 1; }));
    EXPECT_FALSE(controller([](ControllerConstant& c) { c.m_LayerArray.Get()[0]->m_StateMachineMotionSetIndex = 1; }));
    // The only parameter is a float, so the only float slot is 0.
    EXPECT_FALSE(controller([](ControllerConstant& c) { c.m_Values->m_ValueArray.Get()[0].m_Index = 1; }));
    EXPECT_FALSE(controller([](ControllerConstant& c) { c.m_StateMachineArray.Get()[0]->m_DefaultState = 1; }));
    EXPECT_FALSE(controller([](ControllerConstant& c) { c.m_LayerCount = 2; }));
    // Lies outside the array too, but is the one such value that is allowed, since it means the
    // layer has no machine.
    EXPECT_TRUE(controller([](ControllerConstant& c) { c.m_LayerArray.Get()[0]->m_StateMachineIndex = kNoStateMachine; }));
    // A machine without states has nothing to hold its motion-set count
    // down but the layers, which are one per motion set.
    EXPECT_TRUE(ValidateControllerConstant(*b.Controller({b.Layer(0)}, {b.Machine({}, 1)})));
    // A single layer cannot account for 2147483647 motion sets. With no state to contradict the
    // count, it must be refused by comparing it with the layers.
    EXPECT_FALSE(ValidateControllerConstant(*b.Controller({b.Layer(0)}, {b.Machine({}, 0x7FFFFFFF)})));
}

TEST(AvatarValidation, RefusesIndicesOutsideTheirArrays)
{
    TestSkeleton avatarSkeleton({-1, 0, 1}, {100, 101, 102});
    TestSkeleton rootMotionSkeleton({-1, 0}, {101, 102});
    ControllerBuilder b;
    // The avatar is new for each case, but it points at the two skeletons above, which the cases
    // share.
    auto avatar = [&](std::function<void(AvatarConstant&)> damage) {
        AvatarConstant* a = CreateAvatarConstant(&avatarSkeleton.skeleton, nullptr, nullptr, nullptr,
                                                 &rootMotionSkeleton.skeleton, 1, xform(), b.allocator);
        damage(*a);
        return ValidateAvatarConstant(*a);
    };
    EXPECT_TRUE(avatar([](AvatarConstant&) {}));
    // With three nodes the valid bones are 0 to 2, and -1 for none; 3 and -2 are the nearest
    // values outside.
    EXPECT_FALSE(avatar([](AvatarConstant& a) { a.m_RootMotionBoneIndex = 3; }));
    EXPECT_FALSE(avatar([](AvatarConstant& a) { a.m_RootMotionBoneIndex = -2; }));
    EXPECT_FALSE(avatar([](AvatarConstant& a) { a.m_RootMotionSkeletonIndexArray.Get()[1] = 3; }));
    // The map must have one entry per root motion node, and that skeleton has two.
    EXPECT_FALSE(avatar([](AvatarConstant& a) { a.m_RootMotionSkeletonIndexCount = 1; }));
    // Damages the skeleton behind the avatar instead of the avatar: node 2 becomes its own parent.
    EXPECT_FALSE(avatar([&](AvatarConstant&) { avatarSkeleton.nodes[2].m_ParentId = 2; }));
    // The next avatar uses the same skeleton. Without this the last case would be refused because
    // of the parent and would not test the pose.
    avatarSkeleton.nodes[2].m_ParentId = 1;
    // A pose made for the root motion skeleton has two nodes, while the avatar skeleton has three.
    EXPECT_FALSE(avatar([&](AvatarConstant& a) {
        a.m_AvatarSkeletonPose.Set(kelvora::skeleton::CreateSkeletonPose(rootMotionSkeleton.skeleton, b.allocator));
    }));
}

// --- Stored form ------------------------------------------------------------------------

namespace
{
/// Steps a machine of a controller for a few calls; the clip lists, times
/// and blend factor of each call, flattened.
std::vector<float> Trace(const ControllerConstant& controller, uint32_t slots)
{
    CountingAllocator a;
    const sm::StateMachineConstant& machine = controller.StateMachine(0);
    // The steps below write parameters, so they work on a copy of the defaults and the controller
    // stays as it was for another trace.
    kelvora::ValueArray* values = kelvora::CreateValueArray(*controller.m_Values, a);
    kelvora::ValueArrayCopy(*controller.m_DefaultValues, *values);
    sm::StateMachineMemory* memory = sm::CreateStateMachineMemory(machine, a);
    sm::StateMachineWorkspace* workspace = sm::CreateStateMachineWorkspace(machine, slots, a);
    sm::StateMachineOutput* output = sm::CreateStateMachineOutput(machine, slots, a);
    workspace->m_ValuesConstant = controller.m_Values.Get();
    // No clips are bound, so the durations are set by hand, varied by node and state: node 2 of
    // state 1 gets 1 + 0.5 * 3 = 2.5. A state without a tree in a motion set has no tree memory
    // and is skipped.
    for (uint32_t s = 0; s < machine.m_StateConstantCount; ++s)
        for (uint32_t m = 0; m < machine.m_MotionSetCount; ++m)
            if (BlendTreeMemory* tree = sm::GetBlendTreeMemory(machine.State(s), *memory->State(s), m))
                for (uint32_t k = 0; k < tree->m_NodeCount; ++k)
                    tree->m_NodeDurationArray.Get()[k] = 1.0f + 0.5f * float(k + s);
    // One entry for each of the two motion sets of the machine traced below.
    const float timing[] = {1.0f, 0.5f};
    sm::GotoStateInfo request;
    sm::StateMachineInput input{0.15f, values, timing, &request};
    std::vector<float> trace;
    for (int step = 0; step < 20; ++step)
    {
        // The two floats run from -0.6 to 1.2 and from -0.8 to 0.8. Their periods of 7 and 5 steps
        // give no repeated pair within the 20 steps. The controller must have at least two float
        // slots and one bool slot.
        values->m_FloatValues.Get()[0] = float(step % 7) * 0.3f - 0.6f;
        values->m_FloatValues.Get()[1] = float(step % 5) * 0.4f - 0.8f;
        // Raises the trigger on steps 2, 8 and 14. It is written on every step, so the next step
        // does not depend on whether the machine has reset it.
        values->m_BoolValues.Get()[0] = step % 6 == 2;
        sm::EvaluateStateMachine(machine, input, *output, *memory, *workspace);
        trace.push_back(float(memory->m_CurrentStateIndex));
        trace.push_back(output->m_BlendFactor);
        // Both sides are recorded, so the source and the target of a transition are compared as
        // well as the resting state.
        for (const sm::BlendingState* side : {&output->m_Left, &output->m_Right})
        {
            trace.push_back(side->m_NormalizedTime);
            for (uint32_t m = 0; m < machine.m_MotionSetCount; ++m)
            {
                const sm::MotionSetClipList& list = side->m_MotionSetClipListArray[m];
                // Only the first m_ClipCount entries are read. The count itself is not recorded,
                // but a difference in it changes the length of the trace.
                for (uint32_t k = 0; k < list.m_ClipCount; ++k)
                {
                    trace.push_back(float(list.m_ClipIndexArray[k]));
                    trace.push_back(list.m_WeightArray[k]);
                }
            }
        }
    }
    sm::DestroyStateMachineOutput(output, a);
    sm::DestroyStateMachineWorkspace(workspace, a);
    sm::DestroyStateMachineMemory(memory, a);
    kelvora::DestroyValueArray(values, a);
    EXPECT_TRUE(a.live.empty());
    return trace;
}
}  // namespace

TEST(ControllerConstant, WrittenAndReadBackItValidatesAndStepsAlike)
{
    ControllerBuilder b;
    const std::vector<Vector2f> fan = {{1, 0}, {0, 1}, {-1, -1}};
    std::vector<Vector2f> pairs;
    std::vector<float> inverse;
    // Fills the pair tables with i running fastest, so the pair (i, j) lies at i + 3 * j.
    for (uint32_t j = 0; j < 3; ++j)
        for (uint32_t i = 0; i < 3; ++i)
        {
            // For i = 0 and j = 1 this is (0, 1) - (1, 0) = (-1, 1), whose squared length of 2
            // gives the inverse 0.5. On the diagonal the difference is zero, so 0 is stored
            // instead of dividing by it.
            const Vector2f d = fan[j] - fan[i];
            pairs.push_back(d);
            inverse.push_back(i == j ? 0.0f : 1.0f / Dot(d, d));
        }
    // The magnitudes are the lengths of the three positions, with the square root of 2 rounded to
    // 1.4. Each child has the other two as neighbours.
    BlendTreeConstant* band = b.Tree({b.Node2D(kBlend2DCartesianBand, kSpeed, kSide, {1, 2, 3}, fan, {1, 1, 1.4f}, pairs,
                                               inverse, {{1, 2}, {0, 2}, {0, 1}}),
                                      b.Leaf(1), b.Leaf(2), b.Leaf(3)},
                                     {kSpeed, kSide});
    // A 2D node below a 1D root, with a negative time scale, a cycle offset and a mirrored leaf,
    // so these fields take part in the written data with values other than the builder's defaults.
    BlendTreeConstant* nested = b.Tree({b.Node1D(kSide, {1, 2}, {-1, 1}), b.Leaf(4, -1.0f),
                                        b.Node2D(kBlend2DSimpleDirectional, kSpeed, kSide, {3, 4}, {{1, 0}, {0, 1}}),
                                        b.Leaf(5, 1.0f, 0.25f, true), b.Leaf(6)},
                                       {kSpeed, kSide});
    constexpr uint32_t kGo = 0x2003u;
    // Leads to state 1 on the trigger, with a duration of 0.3 and an offset of 0.1; the way back
    // uses an exit time of 0.8 and no duration. The trace can so pass through both states.
    sm::TransitionConstant* onGo = b.Transition(1, {b.Condition(sm::kConditionModeIf, kGo)}, 0.3f, 0.1f);
    sm::TransitionConstant* back = b.Transition(0, {b.Condition(sm::kConditionModeExitTime, 0, 0, 0.8f)}, 0.0f);
    // The second state has no tree in motion set 1, so a null pointer has to survive writing and
    // reading too.
    sm::StateMachineConstant* machine =
        b.Machine({b.State({band, b.Tree({b.Leaf(7)})}, {onGo}), b.State({nested, nullptr}, {back})}, 2);
    ControllerConstant* controller =
        b.Controller({b.Layer(0, 0), b.Layer(0, 1)}, {machine},
                     b.Parameters({kelvora::kFloatType, kelvora::kFloatType, kelvora::kTriggerType}, {kSpeed, kSide, kGo}));
    // The source must be valid first, or a refusal after reading could not be blamed on the stored
    // form.
    ASSERT_TRUE(ValidateControllerConstant(*controller));

    // Declared before the controller that is read, so it is destroyed after it; the arrays of that
    // controller lie in here.
    kelvora::memory::ChainedAllocator readAllocator(4096);
    kelvora::memory::TransferAllocatorScope scope(&readAllocator);
    ControllerConstant read;
    ASSERT_TRUE(ReadNode(read, WriteNode(*controller)));
    // Checked before stepping, because the steps follow the indices that were read.
    ASSERT_TRUE(ValidateControllerConstant(read));
    const std::vector<float> trace = Trace(*controller, 8);
    // Compared without a tolerance: both runs do the same arithmetic on what should be the same
    // bits, so any difference means a field was changed or lost.
    EXPECT_EQ(Trace(read, 8), trace);
}

/*
 * Builds, releases and checks the constants an animator runs from, and sizes the clip records a
 * controller needs. The creation functions link pieces that already exist without taking
 * ownership, so a whole graph such as the one-clip controller is put together from the leaf up and
 * has to be taken apart piece by piece. When an allocation fails, a creation function passes its
 * half-built record to the matching release function and returns null, which is why pointers are
 * stored in the record before they are checked. Index maps made for an avatar and maps read from a
 * file follow one convention, with -1 for a node that has no counterpart. The validators work from
 * the containers inwards, proving a count or pointer before a later step indexes through it.
 */
#include "Runtime/AnimationRuntime/Controller.h"

#include <algorithm>
#include <cstring>

#include "Runtime/AnimationRuntime/RecordAllocation.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"
#include "Runtime/Serialize/WebStream/Crc32.h"

namespace kelvora::animation
{
using record_allocation::NewArray;
using record_allocation::NewRecord;
using skeleton::Skeleton;
using skeleton::SkeletonPose;
using statemachine::NewOffsetPtrArray;
using statemachine::StateConstant;
using statemachine::StateMachineConstant;

uint32_t ComputeNameID(const char* name)
{
    // Starting from all ones and inverting the result turns the raw CRC into the standard form;
    // under it "123456789" gives 0xCBF43926. The terminator is not hashed, and name must not be
    // null because strlen reads it.
    return ComputeCRC32(0xFFFFFFFFu, reinterpret_cast<const uint8_t*>(name), std::strlen(name)) ^ 0xFFFFFFFFu;
}

// --- Avatar -------------------------------------------------------------------------

bool AvatarConstant::IsHuman() const
{
    // A human record whose skeleton is missing or has no nodes counts as generic, so callers that
    // get true may dereference m_Human and its m_Skeleton without further tests.
    const human::Human* h = m_Human.Get();
    return h && h->m_Skeleton.Get() && h->m_Skeleton->m_Count > 0;
}

namespace
{
/// An index map with one entry per node of from; false when there is no memory.
bool BuildIndexMap(uint32_t& count, OffsetPtr<int32_t>& map, const Skeleton& from, const Skeleton* to,
                   memory::Allocator& allocator)
{
    // count and map are written only once the entries are filled, so after a failure the avatar
    // does not claim a map it lacks.
    int32_t* entries = NewArray<int32_t>(allocator, from.m_Count);
    // A null result is a failure only when entries were wanted; an empty skeleton gets an empty
    // map and still succeeds.
    if (from.m_Count && !entries)
        return false;
    // With no target skeleton there is nothing to match, yet the map still gets its full length,
    // all -1, because ValidateAvatarConstant wants one entry per human node even then.
    if (to)
        skeleton::SkeletonBuildIndexArray(entries, from, *to);
    else
        std::fill(entries, entries + from.m_Count, -1);
    count = from.m_Count;
    map.Set(entries);
    return true;
}
}  // namespace

AvatarConstant* CreateAvatarConstant(Skeleton* avatarSkeleton, SkeletonPose* avatarSkeletonPose,
                                     SkeletonPose* defaultPose, human::Human* human, Skeleton* rootMotionSkeleton,
                                     int32_t rootMotionBoneIndex, const math::xform& rootMotionBoneX,
                                     memory::Allocator& allocator)
{
    AvatarConstant* avatar = NewRecord<AvatarConstant>(allocator);
    if (!avatar)
        return nullptr;
    // The pointers go in before any map is built because IsHuman below reads m_Human back from the
    // record.
    avatar->m_AvatarSkeleton.Set(avatarSkeleton);
    avatar->m_AvatarSkeletonPose.Set(avatarSkeletonPose);
    avatar->m_DefaultPose.Set(defaultPose);
    avatar->m_Human.Set(human);
    avatar->m_RootMotionSkeleton.Set(rootMotionSkeleton);
    avatar->m_RootMotionBoneIndex = rootMotionBoneIndex;
    avatar->m_RootMotionBoneX = rootMotionBoneX;

    bool made = true;
    if (avatar->IsHuman())
    {
        const Skeleton& humanSkeleton = *human->m_Skeleton;
        made = BuildIndexMap(avatar->m_HumanSkeletonIndexCount, avatar->m_HumanSkeletonIndexArray, humanSkeleton,
                             avatarSkeleton, allocator);
        // An avatar skeleton without nodes needs no reverse map; its count is then left alone,
        // which agrees with the node count of 0 that ValidateAvatarConstant compares it with.
        if (made && avatarSkeleton && avatarSkeleton->m_Count)
        {
            int32_t* reverse = NewArray<int32_t>(allocator, avatarSkeleton->m_Count);
            made = reverse != nullptr;
            if (reverse)
            {
                // The reverse map is derived from the forward one, so that must be complete first.
                // For two human nodes mapped to avatar nodes {2, 0} in a skeleton of three, the
                // reverse is {1, -1, 0}.
                skeleton::SkeletonBuildReverseIndexArray(reverse, avatar->m_HumanSkeletonIndexArray.Get(),
                                                         humanSkeleton, *avatarSkeleton);
                avatar->m_HumanSkeletonReverseIndexArray.Set(reverse);
                avatar->m_HumanSkeletonReverseIndexCount = avatarSkeleton->m_Count;
            }
        }
    }
    else if (rootMotionBoneIndex != -1 && rootMotionSkeleton)
        made = BuildIndexMap(avatar->m_RootMotionSkeletonIndexCount, avatar->m_RootMotionSkeletonIndexArray,
                             *rootMotionSkeleton, avatarSkeleton, allocator);
    if (!made)
    {
        // A human avatar can fail with its forward map already stored, and releasing through the
        // record frees that map too. The skeletons, poses and human passed in stay with the
        // caller.
        DestroyAvatarConstant(avatar, allocator);
        return nullptr;
    }
    return avatar;
}

void DestroyAvatarConstant(AvatarConstant* avatar, memory::Allocator& allocator)
{
    if (!avatar)
        return;
    // The maps are reached through the record, so the record itself goes last.
    allocator.Deallocate(avatar->m_RootMotionSkeletonIndexArray.Get());
    allocator.Deallocate(avatar->m_HumanSkeletonReverseIndexArray.Get());
    allocator.Deallocate(avatar->m_HumanSkeletonIndexArray.Get());
    allocator.Deallocate(avatar);
}

void RegisterAvatarConstantOldFieldNames()
{
    // The first name matches GetTypeString and the last the name Transfer uses, so a change to
    // either must be repeated here. The call has to come before any avatar with the old field
    // names is read.
    RegisterFieldRenaming("AvatarConstant", "m_Skeleton", "m_AvatarSkeleton");
    RegisterFieldRenaming("AvatarConstant", "m_SkeletonPose", "m_AvatarSkeletonPose");
}

// --- Controller -----------------------------------------------------------------------

ControllerConstant* CreateControllerConstant(uint32_t layerCount, LayerConstant* const* layers,
                                             uint32_t stateMachineCount, StateMachineConstant* const* stateMachines,
                                             ValueArrayConstant* values, ValueArray* defaultValues,
                                             memory::Allocator& allocator)
{
    ControllerConstant* controller = NewRecord<ControllerConstant>(allocator);
    if (!controller)
        return nullptr;
    auto* layerArray = NewOffsetPtrArray<LayerConstant>(layerCount, allocator);
    auto* machineArray = NewOffsetPtrArray<StateMachineConstant>(stateMachineCount, allocator);
    // Both arrays are stored before the check, so if just one allocation succeeded
    // DestroyControllerConstant still finds and releases it.
    controller->m_LayerArray.Set(layerArray);
    controller->m_StateMachineArray.Set(machineArray);
    // A null array is acceptable when its count is 0; only a missing array that should have
    // entries is a failure.
    if ((layerCount && !layerArray) || (stateMachineCount && !machineArray))
    {
        DestroyControllerConstant(controller, allocator);
        return nullptr;
    }
    controller->m_LayerCount = layerCount;
    controller->m_StateMachineCount = stateMachineCount;
    // Only the pointers held in layers and stateMachines are taken, so those argument arrays may
    // be temporaries, as they are for the one-clip controller. The records they point to must
    // outlive the controller.
    for (uint32_t i = 0; i < layerCount; ++i)
        layerArray[i].Set(layers[i]);
    for (uint32_t i = 0; i < stateMachineCount; ++i)
        machineArray[i].Set(stateMachines[i]);
    controller->m_Values.Set(values);
    controller->m_DefaultValues.Set(defaultValues);
    return controller;
}

void DestroyControllerConstant(ControllerConstant* controller, memory::Allocator& allocator)
{
    if (!controller)
        return;
    // Releases the two pointer arrays but not the layers, machines or values they lead to; whoever
    // made those must fetch them before this call.
    allocator.Deallocate(controller->m_StateMachineArray.Get());
    allocator.Deallocate(controller->m_LayerArray.Get());
    allocator.Deallocate(controller);
}

LayerConstant* CreateLayerConstant(uint32_t stateMachineIndex, uint32_t motionSetIndex, memory::Allocator& allocator)
{
    LayerConstant* layer = NewRecord<LayerConstant>(allocator);
    if (!layer)
        return nullptr;
    layer->m_StateMachineIndex = stateMachineIndex;
    layer->m_StateMachineMotionSetIndex = motionSetIndex;
    // The record's own default is 0, which would give the layer no weight, so full weight is set
    // explicitly.
    layer->m_DefaultWeight = 1.0f;
    return layer;
}

void DestroyLayerConstant(LayerConstant* layer, memory::Allocator& allocator) { allocator.Deallocate(layer); }

void RegisterControllerConstantOldFieldNames()
{
    RegisterFieldRenaming("ControllerConstant", "m_HumanLayerCount", "m_LayerCount");
    RegisterFieldRenaming("ControllerConstant", "m_HumanLayerArray", "m_LayerArray");
}

// --- The one-clip controller ------------------------------------------------------------

ControllerConstant* CreateSingleClipControllerConstant(const char* clipName, memory::Allocator& allocator)
{
    const uint32_t id = ComputeNameID(clipName);
    // Each step runs only if the one before it succeeded, so the first failure leaves every later
    // pointer null and the single test on controller covers the whole chain.
    BlendTreeConstant* tree = CreateSingleClipBlendTree(id, allocator);
    StateConstant* state = tree ? statemachine::CreateStateConstant(nullptr, 0, 1.0f, true, false, 0.0f, &tree, 1, id,
                                                                    id, 0, true, allocator)
                                : nullptr;
    StateMachineConstant* machine =
        state ? statemachine::CreateStateMachineConstant(&state, 1, 0, nullptr, 0, 1, allocator) : nullptr;
    LayerConstant* layer = machine ? CreateLayerConstant(0, 0, allocator) : nullptr;
    // The parameter constant is made although it stays empty, because the default values are laid
    // out from it.
    ValueArrayConstant* values = layer ? NewValueArrayConstant(allocator) : nullptr;
    ValueArray* defaults = values ? CreateValueArray(*values, allocator) : nullptr;
    ControllerConstant* controller =
        defaults ? CreateControllerConstant(1, &layer, 1, &machine, values, defaults, allocator) : nullptr;
    if (!controller)
    {
        // Runs in the opposite order to creation. No piece owns another, so each needs its own
        // release; pieces the chain never reached are null here. CreateControllerConstant has
        // already released its own record if it was the step that failed.
        DestroyValueArray(defaults, allocator);
        DestroyValueArrayConstant(values, allocator);
        DestroyLayerConstant(layer, allocator);
        statemachine::DestroyStateMachineConstant(machine, allocator);
        statemachine::DestroyStateConstant(state, allocator);
        DestroySingleClipBlendTree(tree, allocator);
        return nullptr;
    }
    // CreateLayerConstant leaves the body mask empty, so it is filled here. The controller refers
    // to this same layer record, so the change shows through it.
    human::FullHumanPoseMask(layer->m_BodyMask);
    return controller;
}

void DestroySingleClipControllerConstant(ControllerConstant* controller, memory::Allocator& allocator)
{
    if (!controller)
        return;
    for (uint32_t i = 0; i < controller->m_StateMachineCount; ++i)
    {
        // Works from the inside out: trees are found through their state and states through their
        // machine, so a container may be released only after its contents.
        StateMachineConstant* machine = controller->m_StateMachineArray.Get()[i].Get();
        if (!machine)
            continue;
        for (uint32_t s = 0; s < machine->m_StateConstantCount; ++s)
        {
            StateConstant* state = machine->m_StateConstantArray.Get()[s].Get();
            if (!state)
                continue;
            for (uint32_t t = 0; t < state->m_BlendTreeCount; ++t)
                DestroySingleClipBlendTree(state->m_BlendTreeConstantArray.Get()[t].Get(), allocator);
            statemachine::DestroyStateConstant(state, allocator);
        }
        statemachine::DestroyStateMachineConstant(machine, allocator);
    }
    for (uint32_t i = 0; i < controller->m_LayerCount; ++i)
        DestroyLayerConstant(controller->m_LayerArray.Get()[i].Get(), allocator);
    DestroyValueArray(controller->m_DefaultValues.Get(), allocator);
    DestroyValueArrayConstant(controller->m_Values.Get(), allocator);
    // Must come last, since the loops and calls above read the layer, machine and value pointers
    // out of the controller.
    DestroyControllerConstant(controller, allocator);
}

// --- Clip bindings -----------------------------------------------------------------------

AnimationSetBindings* CreateAnimationSetBindings(const ControllerConstant& controller, memory::Allocator& allocator)
{
    AnimationSetBindings* bindings = NewRecord<AnimationSetBindings>(allocator);
    if (!bindings)
        return nullptr;
    const uint32_t layers = controller.m_LayerCount;
    const ValueArrayConstant* parameters = controller.m_Values.Get();
    // A controller without a parameter constant is treated as having no parameters, so its map is
    // empty.
    const uint32_t parameterCount = parameters ? parameters->m_Count : 0;
    bindings->m_LayerCount = layers;
    bindings->m_ClipCount = NewArray<uint32_t>(allocator, layers);
    bindings->m_ClipArray = NewArray<AnimationSetClip*>(allocator, layers);
    bindings->m_LayerMasks = NewArray<ValueArrayMask*>(allocator, layers);
    bindings->m_ParameterCount = parameterCount;
    bindings->m_ParameterMap = NewArray<int32_t>(allocator, parameterCount);
    bool made = (layers == 0 || (bindings->m_ClipCount && bindings->m_ClipArray && bindings->m_LayerMasks)) &&
                (parameterCount == 0 || bindings->m_ParameterMap);
    if (!made)
    {
        // Counts 0 where an array is missing keep the release within it.
        bindings->m_LayerCount = bindings->m_ClipCount && bindings->m_ClipArray && bindings->m_LayerMasks ? layers : 0;
        DestroyAnimationSetBindings(bindings, allocator);
        return nullptr;
    }
    // The entries must be -1 and not 0, because 0 would tie every parameter to the first dynamic
    // value.
    std::fill(bindings->m_ParameterMap, bindings->m_ParameterMap + parameterCount, -1);

    uint32_t widest = 0;
    for (uint32_t l = 0; l < layers; ++l)
    {
        const LayerConstant& layer = controller.Layer(l);
        // A layer without a usable machine gets no clip records, but it keeps its place in the
        // per-layer arrays so that the index l still matches the controller's.
        if (layer.m_StateMachineIndex == kNoStateMachine || layer.m_StateMachineIndex >= controller.m_StateMachineCount)
            continue;
        const StateMachineConstant& machine = controller.StateMachine(layer.m_StateMachineIndex);
        const uint32_t set = layer.m_StateMachineMotionSetIndex;
        uint32_t clips = 0;
        for (uint32_t s = 0; s < machine.m_StateConstantCount; ++s)
        {
            const StateConstant& state = machine.State(s);
            // A state with fewer motion sets than this layer's index adds no clips. For set 1, a
            // state with leaf counts {2, 3} adds 3 and a state with only {4} adds 0.
            if (set < state.m_MotionSetCount)
                clips += state.m_LeafInfoArray.Get()[set].m_Count;
            // All of a state's trees are considered, not just the one for this layer's set,
            // because the slot count is a single figure shared by every layer.
            for (uint32_t t = 0; t < state.m_BlendTreeCount; ++t)
                if (const BlendTreeConstant* tree = state.m_BlendTreeConstantArray.Get()[t].Get())
                    widest = std::max(widest, BlendTreeMaxActiveLeaves(*tree));
        }
        bindings->m_ClipArray[l] = NewArray<AnimationSetClip>(allocator, clips);
        // The count is stored only after the array exists, so the release never walks a missing
        // array. It also visits layers this loop has not reached, whose array entries must
        // therefore still be null.
        if (clips && !bindings->m_ClipArray[l])
        {
            DestroyAnimationSetBindings(bindings, allocator);
            return nullptr;
        }
        bindings->m_ClipCount[l] = clips;
    }
    // Twice the widest tree leaves room for two trees of that width at once: a widest of 3 gives 6
    // slots. With no trees at all, widest is 0 and the minimum of 2 applies.
    bindings->m_SlotCount = std::max(2u, 2u * widest);
    return bindings;
}

void DestroyAnimationSetBindings(AnimationSetBindings* bindings, memory::Allocator& allocator)
{
    if (!bindings)
        return;
    for (uint32_t l = 0; l < bindings->m_LayerCount; ++l)
    {
        if (AnimationSetClip* clips = bindings->m_ClipArray[l])
        {
            for (uint32_t c = 0; c < bindings->m_ClipCount[l]; ++c)
            {
                // The five curve maps belong to the clip record and must go before the array
                // holding it. m_Clip and m_IntReferenceTable are only borrowed and are left alone.
                allocator.Deallocate(clips[c].m_IntIndex);
                allocator.Deallocate(clips[c].m_FloatIndex);
                allocator.Deallocate(clips[c].m_ScaleIndex);
                allocator.Deallocate(clips[c].m_RotationIndex);
                allocator.Deallocate(clips[c].m_PositionIndex);
            }
            allocator.Deallocate(clips);
        }
        // Outside the clip test, because a layer with no clips can still have been given a mask.
        DestroyValueArrayMask(bindings->m_LayerMasks[l], allocator);
    }
    DestroyValueArrayConstant(bindings->m_DynamicValuesConstant, allocator);
    allocator.Deallocate(bindings->m_ParameterMap);
    allocator.Deallocate(bindings->m_LayerMasks);
    allocator.Deallocate(bindings->m_ClipArray);
    allocator.Deallocate(bindings->m_ClipCount);
    allocator.Deallocate(bindings);
}

// --- Validation ----------------------------------------------------------------------------

namespace
{
/// count entries, each -1 or below limit.
bool ValidIndexMap(const int32_t* entries, uint32_t count, uint32_t limit)
{
    if (count && !entries)
        return false;
    for (uint32_t i = 0; i < count; ++i)
        if (entries[i] < -1 || (entries[i] >= 0 && uint32_t(entries[i]) >= limit))
            return false;
    return true;
}

/// Every entry of a storage kind within the slots CreateValueArray makes
/// for the constant.
bool ValidValueConstant(const ValueArrayConstant& constant)
{
    if (constant.m_Count && constant.m_ValueArray.IsNull())
        return false;
    uint32_t counts[kLastType + 1] = {};
    const ValueConstant* entries = constant.m_ValueArray.Get();
    // Triggers are stored among the bools, so both are counted together: two bools and one trigger
    // make three slots, and any of the three may use index 0 to 2.
    auto storage = [](uint32_t type) { return type == kTriggerType ? uint32_t(kBoolType) : type; };
    // Counting needs a pass of its own, since an entry may use a slot that is only accounted for
    // by a later entry. The type test keeps the index within counts.
    for (uint32_t i = 0; i < constant.m_Count; ++i)
        if (entries[i].m_Type < kLastType)
            ++counts[storage(entries[i].m_Type)];
    for (uint32_t i = 0; i < constant.m_Count; ++i)
        if (entries[i].m_Type < kLastType && entries[i].m_Index >= counts[storage(entries[i].m_Type)])
            return false;
    return true;
}

bool ValidSkeletonWithPoses(const Skeleton* skeleton, const SkeletonPose* a, const SkeletonPose* b)
{
    // A stored avatar without a skeleton reads an empty one.
    if (!skeleton || skeleton->m_Count == 0)
        return true;
    // Either pose may be null; the root-motion check passes only one.
    const SkeletonPose* poses[] = {a, b};
    return skeleton::ValidateSkeleton(*skeleton, poses, 2);
}
}  // namespace

bool ValidateAvatarConstant(const AvatarConstant& avatar)
{
    const Skeleton* skeleton = avatar.m_AvatarSkeleton.Get();
    // Without an avatar skeleton this is 0, so the checks below then accept only -1 as the
    // root-motion bone and as a map entry into that skeleton.
    const uint32_t nodes = skeleton ? skeleton->m_Count : 0;
    if (!ValidSkeletonWithPoses(skeleton, avatar.m_AvatarSkeletonPose.Get(), avatar.m_DefaultPose.Get()))
        return false;
    if (avatar.m_RootMotionBoneIndex < -1 || (avatar.m_RootMotionBoneIndex >= 0 && uint32_t(avatar.m_RootMotionBoneIndex) >= nodes))
        return false;

    // Stays 0 for a generic avatar, which makes the later checks refuse any forward human map and
    // any reverse entry other than -1.
    uint32_t humanNodes = 0;
    if (avatar.IsHuman())
    {
        const human::Human& human = *avatar.m_Human;
        const Skeleton& humanSkeleton = *human.m_Skeleton;
        humanNodes = humanSkeleton.m_Count;
        const SkeletonPose* reference = human.m_SkeletonPose.Get();
        if (!skeleton::ValidateSkeleton(humanSkeleton, &reference, 1) || !human::ValidateHuman(human))
            return false;
        // A human avatar must have both maps at full length; the looser tests below, which let a
        // map be absent, matter only for a generic one.
        if (avatar.m_HumanSkeletonIndexCount != humanNodes || avatar.m_HumanSkeletonReverseIndexCount != nodes)
            return false;
    }
    if (avatar.m_HumanSkeletonIndexCount && avatar.m_HumanSkeletonIndexCount != humanNodes)
        return false;
    if (avatar.m_HumanSkeletonReverseIndexCount && avatar.m_HumanSkeletonReverseIndexCount != nodes)
        return false;
    if (!ValidIndexMap(avatar.m_HumanSkeletonIndexArray.Get(), avatar.m_HumanSkeletonIndexCount, nodes) ||
        !ValidIndexMap(avatar.m_HumanSkeletonReverseIndexArray.Get(), avatar.m_HumanSkeletonReverseIndexCount,
                       humanNodes))
        return false;

    const Skeleton* rootMotion = avatar.m_RootMotionSkeleton.Get();
    const uint32_t rootMotionNodes = rootMotion ? rootMotion->m_Count : 0;
    if (!ValidSkeletonWithPoses(rootMotion, avatar.m_RootMotionSkeletonPose.Get(), nullptr))
        return false;
    if (avatar.m_RootMotionSkeletonIndexCount && avatar.m_RootMotionSkeletonIndexCount != rootMotionNodes)
        return false;
    // The map may be absent except in the case where CreateAvatarConstant would build it: a
    // generic avatar with a root-motion bone and a root-motion skeleton that has nodes.
    if (avatar.HasRootMotion() && !avatar.IsHuman() && rootMotionNodes &&
        avatar.m_RootMotionSkeletonIndexCount != rootMotionNodes)
        return false;
    return ValidIndexMap(avatar.m_RootMotionSkeletonIndexArray.Get(), avatar.m_RootMotionSkeletonIndexCount, nodes);
}

bool ValidateControllerConstant(const ControllerConstant& controller)
{
    if ((controller.m_LayerCount && controller.m_LayerArray.IsNull()) ||
        (controller.m_StateMachineCount && controller.m_StateMachineArray.IsNull()))
        return false;
    // Machines are checked before layers because the layer loop dereferences them through
    // StateMachine(), which does not test for null.
    for (uint32_t i = 0; i < controller.m_StateMachineCount; ++i)
    {
        const StateMachineConstant* machine = controller.m_StateMachineArray.Get()[i].Get();
        if (!machine || !statemachine::ValidateStateMachineConstant(*machine))
            return false;
        // A motion set is one layer's view of its machine; the animator
        // sizes records by this count, which a damaged file could inflate.
        if (machine->m_MotionSetCount > controller.m_LayerCount)
            return false;
        // Each tree's parameter copy must hold every event it lists.
        for (uint32_t s = 0; s < machine->m_StateConstantCount; ++s)
        {
            const StateConstant& state = machine->State(s);
            for (uint32_t t = 0; t < state.m_BlendTreeCount; ++t)
                if (const ValueArrayConstant* events =
                        state.m_BlendTreeConstantArray.Get()[t]->m_BlendEventArrayConstant.Get();
                    events && !ValidValueConstant(*events))
                    return false;
        }
    }
    for (uint32_t i = 0; i < controller.m_LayerCount; ++i)
    {
        const LayerConstant* layer = controller.m_LayerArray.Get()[i].Get();
        if (!layer)
            return false;
        // A layer may have no machine at all; its motion set index is then not examined.
        if (layer->m_StateMachineIndex != kNoStateMachine)
        {
            // The range test must precede the lookup below it. The motion set is then held to the
            // machine's own count, so a machine with two sets accepts 0 and 1.
            if (layer->m_StateMachineIndex >= controller.m_StateMachineCount)
                return false;
            const StateMachineConstant& machine = controller.StateMachine(layer->m_StateMachineIndex);
            if (layer->m_StateMachineMotionSetIndex >= machine.m_MotionSetCount)
                return false;
        }
        // A mask with a count of 0 may have null data, as an empty mask stands for every
        // transform; only a count without data is refused.
        if (const SkeletonMask* mask = layer->m_SkeletonMask.Get(); mask && mask->m_Count && mask->m_Data.IsNull())
            return false;
    }
    if (const ValueArrayConstant* values = controller.m_Values.Get(); values && !ValidValueConstant(*values))
        return false;
    return true;
}
}  // namespace kelvora::animation

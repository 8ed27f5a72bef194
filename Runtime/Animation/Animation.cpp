/*
 * Plays legacy animation clips on a game object and blends them into its transforms and bound
 * fields. Each clip becomes an AnimationState owned by the component; play and fade calls only
 * change weights, times and the queue, and the per-step pass in UpdateAnimation advances the
 * states, starts queued fades and then samples. Sampling binds curves to targets on demand, so
 * m_States, m_BoundCurves and every state's slot array must agree by index, and the m_Dirty bits
 * record when they no longer do. AnimationManager keeps linked components in two lists, one for
 * normal and one for fixed time steps, and a component moves in and out of them with its
 * visibility, activity and states. Create must run before a component can be linked.
 */
#include "Runtime/Animation/Animation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/EventList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Scene/BehaviourTransfer.h"
#include "Runtime/Serialize/CopyAndBlob/ObjectCopy.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
/// The clip references are kept out of the inspector's plain view.
constexpr uint32_t kMetaClipReference = 0x800;
// Shared cut-off for weights: Contributes, ComputeWeights, SyncLayerTime and BlendCurves all treat
// a weight or sum at or below it as nothing, which also keeps their divisions away from zero.
constexpr float kActiveWeight = 0.0001f;
// SetUpCullingRenderers casts whatever the lookup returns for this id straight to Renderer, so the
// id and that cast belong together.
constexpr int kRendererClassId = 25;

double CurrentTime()
{
    TimeManager* time = GetTimeManager();
    return time ? time->GetCurTime() : 0.0;
}

// A component without a game object counts as inactive, so callers need no null check of their
// own.
bool IsGameObjectActive(Vorna::Component& component)
{
    Vorna::GameObject* gameObject = component.GetGameObject();
    return gameObject && gameObject->IsActive();
}

// Decides whether a state takes part in sampling at all. A state that is enabled but has faded to
// a weight of 0 fails the last test, so it neither forces a sample nor takes up an active place.
bool Contributes(const AnimationState& state)
{
    return state.GetClip() && state.IsEnabled() && state.GetWeight() > kActiveWeight;
}

// Holds the single manager. The pointer is empty before Create and after Destroy, which is why
// users of Get test for null.
std::unique_ptr<AnimationManager>& ManagerInstance()
{
    static std::unique_ptr<AnimationManager> manager;
    return manager;
}

// Packs states into fixed-size records and back: byte 0 is the enabled flag, bytes 4 to 7 the
// weight and bytes 8 to 11 the time. Records carry no name, so a record is matched to a state only
// by its position in the state list. Both directions must keep the same offsets.
class AnimationStateNetworkProvider final : public IAnimationStateNetworkProvider
{
public:
    int GetNetworkAnimationStateCount(Object& object) override
    {
        auto* animation = ObjectCast<Animation>(&object);
        return animation ? animation->GetStateCount() : 0;
    }
    // Writes at most one record per existing state. If count is larger than the number of states,
    // the rest of the destination is left untouched; a negative count writes nothing.
    void RetrieveNetworkAnimationState(Object& object, void* destination, int count) override
    {
        auto* animation = ObjectCast<Animation>(&object);
        if (!animation || !destination)
            return;
        // The count comes from the network: never past the states.
        const int n = std::clamp(count, 0, animation->GetStateCount());
        auto* out = static_cast<uint8_t*>(destination);
        for (int i = 0; i < n; ++i, out += kRecordSize)
        {
            AnimationState& state = *animation->GetStates()[size_t(i)];
            // Clearing the whole record first gives the bytes that hold no field a fixed value.
            std::memset(out, 0, kRecordSize);
            out[0] = state.IsEnabled() ? 1 : 0;
            const float weight = state.GetWeight();
            const float time = float(state.GetTime());
            // memcpy is used because the record pointer is a byte pointer with no alignment
            // guarantee for a float.
            std::memcpy(out + 4, &weight, 4);
            std::memcpy(out + 8, &time, 4);
        }
    }
    void AssignNetworkAnimationState(Object& object, const void* source, int count) override
    {
        auto* animation = ObjectCast<Animation>(&object);
        if (!animation || !source)
            return;
        // GetStateCount also builds the state list when it is still empty, so it has to run before
        // GetStates is indexed below. The clamp keeps the loop within the list whatever count
        // says.
        const int n = std::clamp(count, 0, animation->GetStateCount());
        const auto* in = static_cast<const uint8_t*>(source);
        for (int i = 0; i < n; ++i, in += kRecordSize)
        {
            AnimationState& state = *animation->GetStates()[size_t(i)];
            float weight = 0.0f, time = 0.0f;
            std::memcpy(&weight, in + 4, 4);
            std::memcpy(&time, in + 8, 4);
            state.SetEnabled(in[0] != 0);
            // The current stop-when-faded flag is passed back in, so setting the weight does not
            // change what happens at the end of a running fade.
            state.SetWeightImmediate(weight, state.HasFlag(AnimationState::kStopWhenFaded));
            state.SetTime(time);
        }
    }
};

std::unique_ptr<AnimationStateNetworkProvider>& ProviderInstance()
{
    static std::unique_ptr<AnimationStateNetworkProvider> provider;
    return provider;
}

/// Weights of the states of one property. states are in sorted order;
/// participates[i] says whether states[i] animates the property.
void ComputeWeights(AnimationState* const* states, int count, const bool* participates, float* outWeights)
{
    if (count <= 0)
        return;
    // Up to kMaxActiveStates states the work arrays live on the stack; beyond that the same
    // pointers are redirected to vectors. This function runs per bound property, so the usual case
    // avoids heap allocation.
    float bucketSums[Animation::kMaxActiveStates + 1];
    std::vector<float> largeSums;
    float* sums = bucketSums;
    if (count > Animation::kMaxActiveStates)
    {
        largeSums.assign(size_t(count) + 1, 0.0f);
        sums = largeSums.data();
    }
    else
        std::fill(bucketSums, bucketSums + count + 1, 0.0f);
    int bucketOf[Animation::kMaxActiveStates + 1];
    std::vector<int> largeBuckets;
    int* buckets = bucketOf;
    if (count > Animation::kMaxActiveStates)
    {
        largeBuckets.assign(size_t(count), 0);
        buckets = largeBuckets.data();
    }
    // Groups participating states into buckets by walking the layers in order. The first state
    // always lands in bucket 0, because previousLayer starts out as its own layer.
    int bucket = 0;
    int previousLayer = states[0]->GetLayer();
    for (int i = 0; i < count; ++i)
    {
        const int layer = states[i]->GetLayer();
        if (participates[i])
        {
            if (layer != previousLayer)
                ++bucket;
            sums[bucket] += states[i]->GetWeight();
            buckets[i] = bucket;
        }
        previousLayer = layer;
    }
    float factors[Animation::kMaxActiveStates + 1];
    std::vector<float> largeFactors;
    float* factor = factors;
    if (count > Animation::kMaxActiveStates)
    {
        largeFactors.assign(size_t(count) + 1, 0.0f);
        factor = largeFactors.data();
    }
    // Hands out influence from the first bucket down. Each bucket takes its share of what is left,
    // and a sum above 1 is scaled back to 1. With one state of weight 0.25 above one of weight 1,
    // the factors are 1 and 0.75, so the results are 0.25 and 0.75. Two states of weight 1 in the
    // same bucket get 0.5 each and leave 0 for the buckets after them.
    float remaining = 1.0f;
    for (int k = 0; k <= bucket; ++k)
    {
        factor[k] = remaining / std::max(sums[k], 1.0f);
        // The clamp matters when a bucket sums to more than 1: for a sum of 2 the product would be
        // -1 and would give later buckets negative weights.
        remaining = std::max(remaining * (1.0f - sums[k]), 0.0f);
    }
    float total = 0.0f;
    for (int i = 0; i < count; ++i)
    {
        outWeights[i] = participates[i] ? states[i]->GetWeight() * factor[buckets[i]] : 0.0f;
        total += outWeights[i];
    }
    // Rescales to a sum of 1, so a lone state of weight 0.4 still sets the property completely.
    // When the total is close to zero all weights become 0 and BlendCurves then leaves the
    // property alone.
    if (total > kActiveWeight)
        for (int i = 0; i < count; ++i)
            outWeights[i] /= total;
    else
        std::fill(outWeights, outWeights + count, 0.0f);
}

// A quaternion of nearly zero length has no direction to normalize, for example when opposite
// samples cancel out, so the identity rotation is returned in place of a division by almost zero.
Quaternionf NormalizeOrIdentity(Quaternionf q)
{
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    if (length < 0.00001f)
        return Quaternionf(0, 0, 0, 1);
    return Quaternionf(q.x / length, q.y / length, q.z / length, q.w / length);
}

// Slots are untyped pointers, so the caller must pick the accessor that fits the kind of the bound
// curve at the same index. RebindCurves keeps that pairing by looking up each curve under an
// identifier made for its own type. The same holds for the two accessors below.
AnimationCurveVector3& Vector3Slot(AnimationCurveSlot slot)
{
    return *const_cast<AnimationCurveVector3*>(static_cast<const AnimationCurveVector3*>(slot));
}
AnimationCurveQuaternion& QuaternionSlot(AnimationCurveSlot slot)
{
    return *const_cast<AnimationCurveQuaternion*>(static_cast<const AnimationCurveQuaternion*>(slot));
}
AnimationCurve& FloatSlot(AnimationCurveSlot slot)
{
    return *const_cast<AnimationCurve*>(static_cast<const AnimationCurve*>(slot));
}
}  // namespace

// --- Lists ---

void AnimationListNode::Unlink()
{
    // A null next pointer means the node is in no list, which makes a second Unlink harmless.
    // Linked nodes always have both neighbours, because the list is a ring closed by its head.
    if (!next)
        return;
    previous->next = next;
    next->previous = previous;
    previous = next = nullptr;
}

// Takes the node out of whatever list it is in first, so a node can be moved between lists with
// this one call and is never in two at once.
void AnimationList::PushBack(AnimationListNode& node)
{
    node.Unlink();
    node.previous = m_Head.previous;
    node.next = &m_Head;
    m_Head.previous->next = &node;
    m_Head.previous = &node;
}

bool AnimationList::Contains(const AnimationListNode& node) const
{
    for (const AnimationListNode* at = m_Head.next; at != &m_Head; at = at->next)
        if (at == &node)
            return true;
    return false;
}

// Keeps the order, since nodes are taken from the front and added at the back. other must be a
// different list: pushing into the same one would never empty it and the loop would not end.
void AnimationList::MoveAllTo(AnimationList& other)
{
    while (AnimationListNode* node = First())
        other.PushBack(*node);
}

// Leaves every node marked as unlinked, so components that outlive the list hold no pointers to
// its head.
void AnimationList::UnlinkAll()
{
    while (AnimationListNode* node = First())
        node->Unlink();
}

// --- The manager ---

void AnimationManager::Create()
{
    ManagerInstance() = std::make_unique<AnimationManager>();
    GetPlayerLoopCallbacks().LegacyAnimationUpdate = &LegacyAnimationUpdate;
    ProviderInstance() = std::make_unique<AnimationStateNetworkProvider>();
    SetAnimationStateNetworkProvider(ProviderInstance().get());
}

void AnimationManager::Destroy()
{
    // The nodes belong to the components, not to the manager. They must be detached before the
    // heads inside the manager are freed, or a later Unlink would write into released memory.
    if (ManagerInstance())
    {
        ManagerInstance()->m_Lists[0].UnlinkAll();
        ManagerInstance()->m_Lists[1].UnlinkAll();
    }
    ManagerInstance().reset();
    // The registration is cleared only if it still points at this provider, so one installed by
    // someone else stays in place. The check has to come before the reset, while the pointer can
    // still be compared.
    if (GetAnimationStateNetworkProvider() == ProviderInstance().get())
        SetAnimationStateNetworkProvider(nullptr);
    ProviderInstance().reset();
}

AnimationManager* AnimationManager::Get()
{
    return ManagerInstance().get();
}

// Runs one pass over the list that belongs to the current kind of time step: index 1 during fixed
// steps, index 0 otherwise or when there is no time manager.
void AnimationManager::Update()
{
    TimeManager* time = GetTimeManager();
    AnimationList& list = m_Lists[time && time->IsUsingFixedTimeStep() ? 1 : 0];
    // Each component goes back into the real list just before its update:
    // one that leaves or joins during the pass neither skips nor repeats
    // another, and one that joins waits for the next pass.
    AnimationList pending;
    list.MoveAllTo(pending);
    while (AnimationListNode* node = pending.First())
    {
        list.PushBack(*node);
        // The node is not touched after this call, and the next one is read fresh from pending, so
        // a component may unlink itself or others during its update.
        node->owner->Update(CurrentTime());
    }
}

void LegacyAnimationUpdate()
{
    if (AnimationManager* manager = AnimationManager::Get())
        manager->Update();
}

// --- The component ---

Animation::Animation(int memoryLabel) : Behaviour(memoryLabel)
{
    // The manager gets from a list node back to its component through this pointer, so it has to
    // be set before the node is first linked.
    m_ManagerNode.owner = this;
}

// Renderers hold this component as callback data, so their callbacks go first. The component owns
// its states and deletes them here, and the node leaves the list so that the manager does not
// update a destroyed object.
Animation::~Animation()
{
    ReleaseCullingRenderers();
    for (AnimationState* state : m_States)
        delete state;
    m_States.clear();
    m_ManagerNode.Unlink();
}

// Reading, writing, remapping and the type tree all go through this one function, so they see the
// same fields in the same order. Changing the order, the names or the Align call changes the
// stored layout.
template <class TransferFunction>
void Animation::Transfer(TransferFunction& transfer)
{
    TransferBehaviour(*this, transfer);
    transfer.SetVersion(kSerializedVersion);
    transfer.Transfer(m_Animation, "m_Animation", kMetaClipReference);
    transfer.Transfer(m_Animations, "m_Animations", kMetaClipReference);
    transfer.Transfer(m_WrapMode, "m_WrapMode");
    transfer.Transfer(m_PlayAutomatically, "m_PlayAutomatically", kMetaClipReference);
    transfer.Transfer(m_AnimatePhysics, "m_AnimatePhysics");
    transfer.Align();
    transfer.Transfer(m_CullingType, "m_CullingType");
}

VORNA_INSTANTIATE_TRANSFER(Animation);

void Animation::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void Animation::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
    // Stored values 2 and 3 are folded into kCullingBasedOnRenderers, as SetCullingType does, so
    // the rest of the code has to compare only against the named types.
    if (m_CullingType == 2 || m_CullingType == 3)
        m_CullingType = kCullingBasedOnRenderers;
}
void Animation::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void Animation::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void Animation::SetUpClass()
{
    SetClipModifiedHook(&OnLegacyClipModified);
    AnimationManager::Create();
    RegisterFieldRenaming("Animation", "m_PlayFixedFrameRate", "m_AnimatePhysics");
    RegisterFieldRenaming("Animation", "m_AnimateIfVisible", "m_AnimateOnlyIfVisible");
}

void Animation::CleanUpClass()
{
    // Leaves the hook alone if something else has replaced it since SetUpClass.
    if (GetClipModifiedHook() == &OnLegacyClipModified)
        SetClipModifiedHook(nullptr);
    AnimationManager::Destroy();
}

ClassBinding GetAnimationComponentClassBinding()
{
    return BindClass<Animation>(&Animation::SetUpClass, nullptr, &Animation::CleanUpClass);
}

// Rebuilds the renderer watch from the loaded culling type. With no states yet nothing is watched;
// BuildStatesIfNeeded sets that up once the states exist. Automatic play needs one of the three
// mode bits, an active game object and play mode, all together.
void Animation::FinishLoad(int mode)
{
    Behaviour::FinishLoad(mode);
    ReleaseCullingRenderers();
    if (m_CullingType == kCullingBasedOnRenderers && !m_States.empty())
        SetUpCullingRenderers();
    if (m_PlayAutomatically && (mode & (0x1 | 0x4 | 0x8)) != 0 && IsGameObjectActive(*this) && IsPlayModeActive())
        PlayDefaultAnimation(kStopAll);
}

// Mode 1 ends after the base class call, so playback and bindings survive it. Every other mode
// stops all states, empties the queue and drops the bindings, which are then rebuilt at the next
// sample through kRebindDirty.
void Animation::Deactivate(int mode)
{
    Behaviour::Deactivate(mode);
    if (mode == 1)
        return;
    Stop();
    if (!m_BoundCurves.empty())
    {
        ReleaseBoundCurves();
        m_Dirty |= kRebindDirty;
    }
}

// --- Clips and states ---

bool Animation::ValidateClipIsLegacy(AnimationClip* clip) const
{
    if (!clip)
        return false;
    if (clip->GetAnimationType() == AnimationClip::kLegacy)
        return true;
    LogWarning(std::string("The AnimationClip '") + clip->GetName() + "' used by the Animation component '" +
                   GetName() + "' must be marked as Legacy.",
               clip->GetInstanceId());
    return false;
}

// The clip must not be null. A clip wrap mode of 0 means the clip has no choice of its own, and
// the component's mode is used. The new state belongs to m_States and is freed by DeleteState or
// the destructor.
void Animation::AddState(const std::string& name, AnimationClip* clip)
{
    auto* state = new AnimationState();
    m_States.push_back(state);
    const int wrapMode = clip->GetWrapMode() != 0 ? clip->GetWrapMode() : m_WrapMode;
    state->Init(name, clip, CurrentTime(), wrapMode, false);
}

// Creates the states lazily from the clip list; the lookups by name, index and count call it
// first. It does nothing once a state exists, so clips added later get their state from AddClip.
// If every clip is rejected the list stays empty and the next call tries again.
void Animation::BuildStatesIfNeeded()
{
    if (!m_States.empty() || m_Animations.empty())
        return;
    m_States.reserve(m_Animations.size());
    for (const PPtr<AnimationClip>& entry : m_Animations)
    {
        AnimationClip* clip = entry.Dereference();
        if (!ValidateClipIsLegacy(clip))
            continue;
        AddState(clip->GetName(), clip);
    }
    // Runs before AddToManager because it works out m_Visible, which AddToManager checks in play
    // mode.
    if (m_CullingType == kCullingBasedOnRenderers)
        SetUpCullingRenderers();
    m_Dirty |= kRebindDirty;
    // In play mode a component without states is refused by the manager, so joining has to be
    // tried again now that there are some.
    AddToManager();
}

AnimationState* Animation::GetState(const std::string& name)
{
    BuildStatesIfNeeded();
    for (AnimationState* state : m_States)
        if (state->GetName() == name)
            return state;
    return nullptr;
}

AnimationState* Animation::GetStateAtIndex(int index)
{
    BuildStatesIfNeeded();
    return index >= 0 && size_t(index) < m_States.size() ? m_States[size_t(index)] : nullptr;
}

int Animation::GetStateCount()
{
    BuildStatesIfNeeded();
    return int(m_States.size());
}

// Removes everything that refers to the state before freeing it: queue records, slot arrays
// borrowed by clones, then the list entry. The index must be valid, and states after it move down
// by one, so callers loop backwards or stop after the call.
void Animation::DeleteState(size_t index)
{
    AnimationState* state = m_States[index];
    std::erase_if(m_Queue, [state](const QueuedCrossFade& record) { return record.state == state; });
    // A clone may share this state's slots until the next rebind.
    for (AnimationState* other : m_States)
        if (other != state && other->GetCurveSlots() == state->GetCurveSlots() &&
            !other->HasFlag(AnimationState::kOwnsCurveSlots))
            other->ReleaseCurveSlots();
    m_States.erase(m_States.begin() + ptrdiff_t(index));
    delete state;
    // m_ActiveStates holds raw pointers, so resetting the count discards them and makes
    // UpdateActiveStates gather the set afresh.
    m_ActiveStateCount = 0;
}

// Adds a clip under a name, replacing the entry that already has that name. The source itself is
// stored only when the whole range is asked for, no loop frame is added and the name is unchanged;
// otherwise a new clip is made, so the source is not renamed or cut.
void Animation::AddClip(AnimationClip& source, const std::string& newName, int firstFrame, int lastFrame,
                        bool addLoopFrame)
{
    if (!ValidateClipIsLegacy(&source))
        return;
    // The smallest and largest 32-bit integers together stand for the whole clip; any other pair
    // is taken as a frame range.
    const bool wholeClip = firstFrame == std::numeric_limits<int32_t>::min() &&
                           lastFrame == std::numeric_limits<int32_t>::max() && !addLoopFrame;
    AnimationClip* clip = &source;
    if (!(wholeClip && newName == source.GetName()))
    {
        clip = NewObject<AnimationClip>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*clip);
        CopySerializedObject(source, *clip);
        clip->SetName(newName.c_str());
        if (!wholeClip)
        {
            // The copy brings all curves of the source with it, so they are cleared before the
            // wanted range is filled in. At a sample rate of 30, frames 30 to 60 become the times
            // 1.0 to 2.0.
            clip->ClearCurves();
            const float rate = source.GetSampleRate();
            CopyClipRange(source, *clip, float(firstFrame) / rate, float(lastFrame) / rate, addLoopFrame);
        }
    }
    bool replaced = false;
    for (PPtr<AnimationClip>& entry : m_Animations)
    {
        AnimationClip* existing = entry.Dereference();
        if (existing && existing->GetName() == newName)
        {
            entry = PPtr<AnimationClip>(clip);
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_Animations.push_back(PPtr<AnimationClip>(clip));
    // With no states built yet the clip list is enough, because BuildStatesIfNeeded will create
    // this state along with the others.
    if (m_States.empty())
        return;
    m_Dirty |= kRebindDirty;
    for (size_t i = 0; i < m_States.size(); ++i)
        if (m_States[i]->GetName() == newName)
        {
            // Deleting shifts the later states down, so the loop ends here rather than going on
            // with a stale index.
            DeleteState(i);
            break;
        }
    AddState(newName, clip);
}

// States are matched by clip and not by name, so queued clones that play the same clip go as well.
// If the clip was not in the list nothing is changed.
void Animation::RemoveClip(AnimationClip& clip)
{
    const size_t before = m_Animations.size();
    std::erase_if(m_Animations, [&](const PPtr<AnimationClip>& entry) { return entry.Dereference() == &clip; });
    if (m_Animations.size() == before)
        return;
    // Walking from the end keeps the indices still to be visited valid while DeleteState closes
    // gaps.
    for (size_t i = m_States.size(); i-- > 0;)
        if (m_States[i]->GetClip() == &clip)
            DeleteState(i);
    m_Dirty |= kRebindDirty;
}

void Animation::RemoveClipNamed(const std::string& name)
{
    const size_t before = m_Animations.size();
    std::erase_if(m_Animations, [&](const PPtr<AnimationClip>& entry) {
        AnimationClip* clip = entry.Dereference();
        return clip && clip->GetName() == name;
    });
    if (m_Animations.size() == before)
        return;
    for (size_t i = m_States.size(); i-- > 0;)
        if (m_States[i]->GetName() == name)
            DeleteState(i);
    m_Dirty |= kRebindDirty;
}

// --- Playing ---

namespace
{
void LogStateNotFound(const std::string& name, int context)
{
    LogError("The animation state " + name +
                 " could not be played because it couldn't be found!\nPlease attach an animation clip with the name '" +
                 name + "' or call this function only for existing animations.",
             context);
}
void LogStateNotAttached(const AnimationState& state, int context)
{
    LogError("The animation state " + state.GetName() +
                 " could not be played because it is not attached to the animation component!\nYou have to provide an "
                 "animation state that is attached to the same animation component.",
             context);
}
}  // namespace

// A plain play is a cross fade of length 0, which switches weights at once. The kQueuedPlayOlder
// mode is turned into a queued fade that waits for the states on the same layer.
bool Animation::Play(const std::string& name, int playMode)
{
    if (playMode == kQueuedPlayOlder)
        CrossFadeQueued(name, 0.0f, 0, kStopSameLayer);
    else
        CrossFade(name, 0.0f, playMode);
    return true;
}

bool Animation::PlayState(AnimationState& state, int playMode)
{
    if (playMode == kQueuedPlayOlder)
        QueueCrossFade(state, 0.0f, 0, kStopSameLayer);
    else
        CrossFadeState(state, 0.0f, playMode, true);
    return true;
}

void Animation::CrossFade(const std::string& name, float fadeLength, int playMode)
{
    if (AnimationState* state = GetState(name))
        CrossFadeState(*state, fadeLength, playMode, true);
    else
        LogStateNotFound(name, GetInstanceId());
}

void Animation::Blend(const std::string& name, float targetWeight, float fadeLength)
{
    if (AnimationState* state = GetState(name))
        BlendState(*state, targetWeight, fadeLength);
    else
        LogStateNotFound(name, GetInstanceId());
}

AnimationState* Animation::CrossFadeQueued(const std::string& name, float fadeLength, int queueMode, int playMode)
{
    AnimationState* state = GetState(name);
    if (!state)
    {
        LogStateNotFound(name, GetInstanceId());
        return nullptr;
    }
    return QueueCrossFade(*state, fadeLength, queueMode, playMode);
}

// Brings the target up to weight 1 and the other states down to 0, on all layers if playMode has
// the kStopAll bit and otherwise only on the target's layer. UpdateQueuedCrossFades passes false
// for clearQueue, because it is walking the queue and the records still waiting must survive.
void Animation::CrossFadeState(AnimationState& target, float fadeLength, int playMode, bool clearQueue)
{
    const bool allLayers = (playMode & kStopAll) != 0;
    bool found = false;
    for (AnimationState* state : m_States)
    {
        if (!allLayers && state->GetLayer() != target.GetLayer())
            continue;
        if (state == &target)
        {
            found = true;
            state->SetEnabled(true);
            // Fades of 0.001 or less are applied at once. Longer ones run through FadeTo, where
            // the last argument asks for the state to stop once faded: true for the outgoing
            // states, false for the target.
            if (fadeLength > 0.001f)
                state->FadeTo(1.0f, fadeLength, false);
            else
                state->SetWeightImmediate(1.0f, false);
            state->SetAutoFadeOutLength(fadeLength);
        }
        else if (fadeLength > 0.001f)
            state->FadeTo(0.0f, fadeLength, true);
        else
        {
            // Stop alone does not replace setting the weight: without the next line the state
            // could come back later with its old weight.
            state->Stop();
            state->SetWeightImmediate(0.0f, false);
        }
    }
    if (clearQueue)
    {
        std::erase_if(m_Queue, [&](const QueuedCrossFade& record) {
            if (!allLayers && record.state->GetLayer() != target.GetLayer())
                return false;
            record.state->Stop();
            record.state->SetAutoRemove(true);
            // The clone is only flagged here. UpdateAnimation deletes it on its walk over the
            // states, which keeps m_States unchanged for the code that is calling.
            record.state->SetRemoveFlag();
            return true;
        });
    }
    if (!found)
        LogStateNotAttached(target, GetInstanceId());
}

// Unlike CrossFadeState it leaves the other states and the queue alone, so several blends can run
// side by side. The target must belong to this component, otherwise only an error is logged.
void Animation::BlendState(AnimationState& target, float targetWeight, float fadeLength)
{
    if (std::find(m_States.begin(), m_States.end(), &target) == m_States.end())
    {
        LogStateNotAttached(target, GetInstanceId());
        return;
    }
    target.SetEnabled(true);
    target.FadeTo(targetWeight, fadeLength, false);
    target.SetAutoFadeOutLength(fadeLength);
}

// Plays a clone in place of the target, so the same clip can be queued while the target itself is
// still playing. A queueMode other than 0 starts the fade now; 0 leaves it to
// UpdateQueuedCrossFades. The returned state is marked for automatic removal, so callers should
// not count on it after it has finished.
AnimationState* Animation::QueueCrossFade(AnimationState& target, float fadeLength, int queueMode, int playMode)
{
    AnimationState* clone = CloneState(target);
    if (!clone)
    {
        LogStateNotAttached(target, GetInstanceId());
        return nullptr;
    }
    clone->SetAutoRemove(true);
    if (queueMode != 0)
        CrossFadeState(*clone, fadeLength, playMode, true);
    else
        m_Queue.push_back(QueuedCrossFade{playMode, 0, fadeLength, clone});
    return clone;
}

// Makes a second state for the same clip, or returns null if the source is not attached here. The
// source name is kept next to the suffixed one, so that StopNamed and IsPlaying still find the
// clone by the name the user knows.
AnimationState* Animation::CloneState(AnimationState& source)
{
    BuildStatesIfNeeded();
    if (std::find(m_States.begin(), m_States.end(), &source) == m_States.end())
        return nullptr;
    auto* clone = new AnimationState();
    clone->Init(source.GetName() + " - Queued Clone", source.GetClip(), CurrentTime(), source.GetWrapMode(), true);
    clone->SetSourceName(source.GetName());
    clone->SetLayer(source.GetLayer());
    // Borrowing the slot array spares a full rebind, as clone and source animate the same
    // properties. The dirty mask is cleared next so that the setup calls above do not request that
    // rebind after all.
    clone->ShareCurveSlots(source);
    clone->ClearDirtyMask();
    m_States.push_back(clone);
    // The clone was appended at the end, so the order by layer has to be restored before the next
    // blend.
    m_Dirty |= kSortDirty;
    return clone;
}

// Finds the state by clip, so it works whatever the state is called; the first match is played.
// Without a default clip it returns false and logs nothing.
bool Animation::PlayDefaultAnimation(int playMode)
{
    AnimationClip* clip = m_Animation.Dereference();
    if (!clip)
        return false;
    BuildStatesIfNeeded();
    for (AnimationState* state : m_States)
        if (state->GetClip() == clip)
            return PlayState(*state, playMode);
    LogMessage("Default clip could not be found in attached animations list.", GetInstanceId());
    return false;
}

void Animation::Stop()
{
    for (AnimationState* state : m_States)
        state->Stop();
    m_Queue.clear();
}

// Clones are compared by their source name, so stopping a name also stops its queued copies.
// Waiting records are dropped and their clones flagged for removal.
void Animation::StopNamed(const std::string& name)
{
    for (AnimationState* state : m_States)
    {
        const std::string& stateName = state->IsClone() ? state->GetSourceName() : state->GetName();
        if (stateName == name)
            state->Stop();
    }
    std::erase_if(m_Queue, [&](const QueuedCrossFade& record) {
        if (record.state->GetSourceName() != name)
            return false;
        record.state->SetAutoRemove(true);
        record.state->SetRemoveFlag();
        return true;
    });
}

void Animation::Rewind()
{
    for (AnimationState* state : m_States)
        state->SetTime(0.0f);
}

void Animation::RewindNamed(const std::string& name)
{
    // Returns before GetState, which would otherwise build the whole state list only to rewind
    // states that have never played.
    if (m_States.empty())
        return;
    // An unknown name rewinds nothing.
    if (AnimationState* state = GetState(name))
        state->SetTime(0.0f);
}

bool Animation::IsPlaying()
{
    return std::any_of(m_States.begin(), m_States.end(), [](AnimationState* s) { return s->IsEnabled(); });
}

bool Animation::IsPlaying(const std::string& name)
{
    for (AnimationState* state : m_States)
    {
        if (!state->IsEnabled())
            continue;
        if (state->IsClone() ? state->GetSourceName() == name : state->GetName() == name)
            return true;
    }
    return false;
}

// Keeps the list sorted and free of duplicates: adding 2 to 1, 3 gives 1, 2, 3, and adding it
// again changes nothing.
void Animation::SyncLayer(int layer)
{
    auto at = std::lower_bound(m_SyncedLayers.begin(), m_SyncedLayers.end(), layer);
    if (at == m_SyncedLayers.end() || *at != layer)
        m_SyncedLayers.insert(at, layer);
}

// Overrides the mode of every existing state, including those that took it from their clip. States
// created later still prefer the clip's own mode.
void Animation::SetWrapMode(int mode)
{
    m_WrapMode = mode;
    for (AnimationState* state : m_States)
        state->SetWrapMode(mode);
}

// --- Membership and culling ---

void Animation::AddToManager()
{
    m_ManagerNode.Unlink();
    AnimationManager* manager = AnimationManager::Get();
    if (!manager || !IsGameObjectActive(*this))
        return;
    if (IsPlayModeActive())
    {
        // In play mode a component needs to be enabled, to have states, and to be either visible
        // or set to animate always. Outside play mode an active game object is enough, and list 0
        // is always used.
        if (!GetEnabled() || !(m_Visible || m_CullingType == kCullingAlwaysAnimate) || m_States.empty())
            return;
        manager->GetList(m_AnimatePhysics ? 1 : 0).PushBack(m_ManagerNode);
    }
    else
        manager->GetList(0).PushBack(m_ManagerNode);
}

void Animation::RemoveFromManager()
{
    m_ManagerNode.Unlink();
}

// A linked component changes lists at once. An unlinked one only stores the flag, which
// AddToManager reads when it next joins.
void Animation::SetAnimatePhysics(bool on)
{
    m_AnimatePhysics = on;
    if (m_ManagerNode.IsLinked())
        if (AnimationManager* manager = AnimationManager::Get())
            manager->GetList(on ? 1 : 0).PushBack(m_ManagerNode);
}

// Undoes the old type before setting up the new one. Coming from kCullingAlwaysAnimate the node is
// unlinked, and SetUpCullingRenderers links it again through SetVisible if a renderer is in view.
void Animation::SetCullingType(int type)
{
    if (type == 2 || type == 3)
        type = kCullingBasedOnRenderers;
    if (m_CullingType == kCullingAlwaysAnimate)
        RemoveFromManager();
    else if (m_CullingType == kCullingBasedOnRenderers)
        ReleaseCullingRenderers();
    m_CullingType = type;
    if (type == kCullingAlwaysAnimate)
    {
        if (!m_ManagerNode.IsLinked())
            AddToManager();
    }
    else if (type == kCullingBasedOnRenderers && !m_States.empty())
        SetUpCullingRenderers();
}

// Watches every renderer found on this game object and its descendants, then derives the
// visibility from them. With none found the component counts as not visible. Renderers added to
// the hierarchy later are not picked up until this runs again.
void Animation::SetUpCullingRenderers()
{
    ReleaseCullingRenderers();
    Vorna::GameObject* gameObject = GetGameObject();
    Transform* root = gameObject ? Vorna::QueryComponent<Transform>(*gameObject) : nullptr;
    if (root)
    {
        // An explicit stack replaces recursion. Children are pushed last to first, so they are
        // popped in their normal order.
        std::vector<Transform*> pending{root};
        while (!pending.empty())
        {
            Transform* at = pending.back();
            pending.pop_back();
            if (Vorna::GameObject* owner = at->GetGameObject())
                if (auto* renderer =
                        static_cast<Renderer*>(Vorna::QueryComponentImplementation(*owner, kRendererClassId)))
                {
                    m_CullingRenderers.push_back(renderer);
                    EventListAddCallback(*renderer, &Animation::OnRendererEvent, this);
                }
            for (int i = at->GetChildCount(); i-- > 0;)
                if (Transform* child = at->GetChild(i))
                    pending.push_back(child);
        }
    }
    CheckVisibility();
}

void Animation::ReleaseCullingRenderers()
{
    for (Renderer* renderer : m_CullingRenderers)
        EventListRemoveCallback(*renderer, &Animation::OnRendererEvent, this);
    m_CullingRenderers.clear();
}

void Animation::CheckVisibility()
{
    const bool visible = std::any_of(m_CullingRenderers.begin(), m_CullingRenderers.end(),
                                     [](Renderer* renderer) { return renderer->IsVisibleInScene(); });
    SetVisible(visible);
}

// One renderer coming into view settles the matter, but one going out of view does not, since
// another may still be visible; that case checks them all again.
void Animation::OnRendererEvent(void* userData, Object* object, int eventCode)
{
    auto* self = static_cast<Animation*>(userData);
    switch (eventCode)
    {
    case kEventBecameVisible: self->SetVisible(true); break;
    case kEventBecameInvisible: self->CheckVisibility(); break;
    case kEventWillDestroy:
    {
        auto& renderers = self->m_CullingRenderers;
        for (size_t i = 0; i < renderers.size(); ++i)
            if (static_cast<Object*>(renderers[i]) == object)
            {
                // The renderer is going: no later event of it may reach a
                // component that no longer watches it.
                EventListRemoveCallback(*renderers[i], &Animation::OnRendererEvent, self);
                // Order in the list does not matter, so the last entry fills the gap. The
                // visibility check comes after the removal so that the departing renderer no
                // longer counts.
                renderers[i] = renderers.back();
                renderers.pop_back();
                break;
            }
        self->CheckVisibility();
        break;
    }
    default: break;
    }
}

void Animation::SetVisible(bool visible)
{
    m_Visible = visible;
    if (!IsPlayModeActive())
        return;
    // Has to be read before AddToManager, which unlinks the node first; afterwards it could no
    // longer be told whether the component has just joined.
    const bool wasLinked = m_ManagerNode.IsLinked();
    AddToManager();
    // A component that comes into view catches up before it is drawn.
    if (m_ManagerNode.IsLinked() && !wasLinked)
        Update(CurrentTime());
}

// --- The update ---

void Animation::SyncLayerTime(int layer)
{
    float total = 0.0f, speedSum = 0.0f, timeSum = 0.0f;
    for (AnimationState* state : m_States)
    {
        // A state with an empty range has no normalized time.
        const float length = state->GetRange().second;
        if (!state->IsEnabled() || state->GetLayer() != layer || length == 0.0f)
            continue;
        const float w = std::max(state->GetWeight(), 0.0f);
        total += w;
        speedSum += w * state->GetSpeed() / length;
        timeSum += w * float(state->GetTime() / double(length));
    }
    // Written as a negated comparison so that a total that is not a number returns here too.
    if (!(total > kActiveWeight))
        return;
    const float speed = speedSum / total;
    const float time = timeSum / total;
    for (AnimationState* state : m_States)
    {
        const float length = state->GetRange().second;
        if (!state->IsEnabled() || state->GetLayer() != layer || length == 0.0f)
            continue;
        state->SetEffectiveSpeed(length * speed);
        state->SetTime(length * time);
    }
}

// One step of playback. Layers are synced before the times advance, since syncing sets the speeds.
// Queued fades are checked after the advance and before sampling, so a fade that starts now is
// part of this step's pose.
void Animation::UpdateAnimation(double globalTime)
{
    for (int layer : m_SyncedLayers)
        SyncLayerTime(layer);
    // States that end in this step get one more sample at their end, so the pose does not stay at
    // the previous step's time. They are set up for it just before SampleInternal and restored
    // right after.
    std::vector<AnimationState*> stopped;
    bool needsSample = false;
    for (size_t i = 0; i < m_States.size();)
    {
        AnimationState* state = m_States[i];
        if (state->IsEnabled() && state->UpdateTime(globalTime, *this) && !state->ShouldRemove())
            stopped.push_back(state);
        // Event functions may have removed states or destroyed this
        // component's list: the index is checked again.
        if (i >= m_States.size() || m_States[i] != state)
            continue;
        if (Contributes(*state))
            needsSample = true;
        // Collects what the state reports as changed into the component's own mask, which
        // SampleInternal acts on. Clearing it on the state keeps the same change from triggering
        // the work again.
        m_Dirty |= state->GetDirtyMask();
        state->ClearDirtyMask();
        if (state->ShouldRemove())
        {
            // stopped holds plain pointers, so the state has to leave it before it is deleted. The
            // index stays put, because the next state moves into this place.
            std::erase(stopped, state);
            DeleteState(i);
            m_Dirty |= kSortDirty;
            continue;
        }
        ++i;
    }
    UpdateQueuedCrossFades(needsSample);
    if (!stopped.empty())
    {
        for (AnimationState* state : stopped)
            state->PrepareLastSample();
        SampleInternal();
        for (AnimationState* state : stopped)
            state->RestoreAfterLastSample();
    }
    else if (needsSample)
        SampleInternal();
}

// Starts each waiting fade once the longest remaining time among the playing states is no more
// than its fade length. With a fade of 0.3, a state with 0.5 left keeps it waiting and one with
// 0.3 left lets it start. If nothing is playing the threshold is 0 and it starts at once.
void Animation::UpdateQueuedCrossFades(bool& needsSample)
{
    // A negative value means not computed yet. Both thresholds are kept between records and worked
    // out again only when needed.
    float allLayers = -1.0f, layerThreshold = -1.0f;
    int lastLayer = std::numeric_limits<int>::min();
    auto compute = [&](int layer) {
        allLayers = layerThreshold = 0.0f;
        lastLayer = layer;
        for (AnimationState* state : m_States)
        {
            if (!state->IsEnabled())
                continue;
            const bool onLayer = state->GetLayer() == layer;
            // Looping modes have no end, so their remaining time is infinite and a queued fade
            // waits until such a state is no longer enabled.
            if (state->GetWrapMode() >= kWrapLoop)
            {
                allLayers = std::numeric_limits<float>::infinity();
                if (onLayer)
                    layerThreshold = allLayers;
            }
            else
            {
                const float remaining = state->GetRange().second - float(state->GetTime());
                allLayers = std::max(allLayers, remaining);
                if (onLayer)
                    layerThreshold = std::max(layerThreshold, remaining);
            }
        }
    };
    for (size_t i = 0; i < m_Queue.size();)
    {
        // Copied by value, because the record is erased from the queue before its fields are used
        // for the cross fade.
        const QueuedCrossFade record = m_Queue[i];
        const int layer = record.state->GetLayer();
        float threshold;
        if (record.playMode == kStopAll)
        {
            if (allLayers < 0.0f)
                compute(layer);
            threshold = allLayers;
        }
        else
        {
            if (!(layer == lastLayer && layerThreshold >= 0.0f))
                compute(layer);
            threshold = layerThreshold;
        }
        if (record.fadeLength >= threshold)
        {
            m_Queue.erase(m_Queue.begin() + ptrdiff_t(i));
            CrossFadeState(*record.state, record.fadeLength, record.playMode, false);
            needsSample = true;
            // The fade has just enabled one state and changed others, so the remaining times are
            // stale for the next record.
            allLayers = layerThreshold = -1.0f;
        }
        else
            ++i;
    }
}

// Samples the current times without advancing them. The loop does not stop at the first
// contributing state, because the dirty masks of all states have to be collected before sampling.
void Animation::Sample()
{
    bool contributes = false;
    for (AnimationState* state : m_States)
    {
        m_Dirty |= state->GetDirtyMask();
        state->ClearDirtyMask();
        contributes = contributes || Contributes(*state);
    }
    if (contributes)
        SampleInternal();
}

// Drops the bindings together with what was derived from them. The slot arrays of the states are
// indexed by m_BoundCurves, so callers outside RebindCurves also set kRebindDirty.
void Animation::ReleaseBoundCurves()
{
    m_BoundCurves.clear();
    m_AffectedTransforms.clear();
    m_TransformChangeMask = 0;
    m_ActiveStateCount = 0;
}

// Bound curves keep raw pointers into their target objects. If an instance id no longer leads to
// the same object, that memory may be gone, so all bindings are dropped before anything is written
// through them. It returns at once because the loop's own container has been cleared.
void Animation::ValidateBoundTargets()
{
    for (const LegacyBoundCurve& bound : m_BoundCurves)
        if (FindLoadedObject(bound.targetInstanceID) != bound.targetObject)
        {
            ReleaseBoundCurves();
            m_Dirty |= kRebindDirty;
            return;
        }
}

// Collects the distinct properties animated by all clips, binds them to objects below this
// transform, and gives every state a slot array with one entry per bound property. A null slot
// means that the state does not animate that property. Slots point into the clips' own curves, so
// they are valid only as long as those curves stay where they are.
void Animation::RebindCurves()
{
    std::unordered_map<CurveID, int, CurveID::Hasher> indices;
    indices.reserve(1024);
    std::vector<CurveID> ids;
    auto insert = [&](CurveID id) {
        // Only the first occurrence of an identifier gets an index, so two clips that move the
        // same transform share one bound property and can be blended.
        if (indices.emplace(id, int(ids.size())).second)
            ids.push_back(std::move(id));
    };
    for (AnimationState* state : m_States)
    {
        AnimationClip* clip = state->GetClip();
        if (!clip)
            continue;
        for (QuaternionCurve& curve : clip->GetRotationCurves())
            insert(MakeRotationCurveID(curve));
        for (Vector3Curve& curve : clip->GetPositionCurves())
            insert(MakePositionCurveID(curve));
        for (Vector3Curve& curve : clip->GetScaleCurves())
            insert(MakeScaleCurveID(curve));
        for (FloatCurve& curve : clip->GetFloatCurves())
            insert(MakeFloatCurveID(curve));
    }
    ReleaseBoundCurves();
    Vorna::GameObject* gameObject = GetGameObject();
    Transform* root = gameObject ? Vorna::QueryComponent<Transform>(*gameObject) : nullptr;
    if (root)
    {
        std::vector<LegacyBoundCurve> bound;
        AnimationBinder::GetBinder().BindCurves(ids, *root, bound, m_AffectedTransforms, m_TransformChangeMask);
        // Old identifier index -> position among the successful bindings.
        std::vector<int> remap(ids.size(), -1);
        for (size_t i = 0; i < bound.size(); ++i)
            if (bound[i].GetKind() != kUnbound)
            {
                remap[i] = int(m_BoundCurves.size());
                m_BoundCurves.push_back(bound[i]);
            }
        const int slotCount = int(m_BoundCurves.size());
        for (AnimationState* state : m_States)
        {
            state->AllocateCurveSlots(slotCount);
            AnimationClip* clip = state->GetClip();
            if (!clip)
                continue;
            AnimationCurveSlot* slots = state->GetCurveSlots();
            auto assign = [&](const CurveID& id, AnimationCurveSlot curve, int keyCount) {
                // Curves with fewer than two keys get no slot, so their property is left to other
                // states. SampleAdditive relies on this when it reads key 0 without checking the
                // count.
                if (keyCount < 2)
                    return;
                const auto found = indices.find(id);
                if (found == indices.end() || remap[size_t(found->second)] < 0)
                    return;
                const int index = remap[size_t(found->second)];
                const LegacyBoundCurve& binding = m_BoundCurves[size_t(index)];
                const BindingKind kind = binding.GetKind();
                // Transform properties also pass the state's mixing filter; other kinds of
                // bindings are not subject to it.
                if ((kind == kBindTransformPosition || kind == kBindTransformRotation || kind == kBindTransformScale) &&
                    !state->ShouldMixTransform(*static_cast<Transform*>(binding.targetObject)))
                    return;
                slots[index] = curve;
            };
            for (QuaternionCurve& curve : clip->GetRotationCurves())
                assign(MakeRotationCurveID(curve), &curve.curve, curve.curve.GetKeyCount());
            for (Vector3Curve& curve : clip->GetPositionCurves())
                assign(MakePositionCurveID(curve), &curve.curve, curve.curve.GetKeyCount());
            for (Vector3Curve& curve : clip->GetScaleCurves())
                assign(MakeScaleCurveID(curve), &curve.curve, curve.curve.GetKeyCount());
            for (FloatCurve& curve : clip->GetFloatCurves())
                assign(MakeFloatCurveID(curve), &curve.curve, curve.curve.GetKeyCount());
        }
    }
    m_ActiveStateCount = 0;
    m_Dirty &= ~uint32_t(kRebindDirty);
}

// Gathers the contributing states of blend mode 0 and notes for each property which of them
// animate it, one bit per state. If there are more than kMaxActiveStates it asks for the general
// path, which does not use the masks.
void Animation::UpdateActiveStates(bool& useGeneralBlend)
{
    AnimationState* active[kMaxActiveStates];
    int count = 0;
    useGeneralBlend = false;
    for (AnimationState* state : m_States)
    {
        if (!Contributes(*state) || state->GetBlendMode() != 0)
            continue;
        if (count == kMaxActiveStates)
        {
            useGeneralBlend = true;
            return;
        }
        active[count++] = state;
    }
    // The masks depend only on this set and its order, so an unchanged set keeps them. Code that
    // alters states, order or bindings resets m_ActiveStateCount to get past this test.
    if (count == m_ActiveStateCount && std::equal(active, active + count, m_ActiveStates))
        return;
    std::copy(active, active + count, m_ActiveStates);
    m_ActiveStateCount = count;
    for (LegacyBoundCurve& bound : m_BoundCurves)
    {
        const size_t index = size_t(&bound - m_BoundCurves.data());
        uint32_t mask = 0;
        // Bit j stands for active[j]: if the first and third states have a slot here, the mask is
        // 5.
        for (int j = 0; j < count; ++j)
            if (active[j]->GetCurveSlots() && active[j]->GetCurveSlots()[index])
                mask |= 1u << j;
        bound.stateMask = mask;
    }
}

// The order of steps matters: stale targets are found first because that may request a rebind, the
// rebind fills the slots, and sorting comes before the active set is gathered. Additive states run
// after the normal blend because they build on the values it has written.
void Animation::SampleInternal()
{
    ValidateBoundTargets();
    if (m_Dirty & kRebindDirty)
        RebindCurves();
    if (m_Dirty & kSortDirty)
    {
        // Higher layers come first, as ComputeWeights hands out influence from the front. Names
        // break ties, so the order within a layer does not depend on when states were added.
        std::sort(m_States.begin(), m_States.end(), [](AnimationState* a, AnimationState* b) {
            if (a->GetLayer() != b->GetLayer())
                return a->GetLayer() > b->GetLayer();
            return a->GetName() > b->GetName();
        });
        // The mask bits refer to positions in the old order and have to be worked out again.
        m_ActiveStateCount = 0;
        m_Dirty &= ~uint32_t(kSortDirty);
    }
    if (m_BoundCurves.empty())
        return;
    bool general = false;
    UpdateActiveStates(general);
    if (general || m_ActiveStateCount > 0)
        BlendCurves(general);
    SampleAdditive();
    const int bits = int(m_TransformChangeMask | (m_AnimatePhysics ? 0x10u : 0u));
    // Transform values are written directly through pointers, so the transforms are told only now,
    // after all properties are final.
    for (Transform* transform : m_AffectedTransforms)
        transform->SendTransformChanged(bits);
}

// Writes the weighted mix of the normal states into each bound property. The fast path uses the
// precomputed masks over the active states; the general path walks all states and works out
// participation anew for each property.
void Animation::BlendCurves(bool general)
{
    const size_t stateCount = general ? m_States.size() : size_t(m_ActiveStateCount);
    AnimationState* const* states = general ? m_States.data() : m_ActiveStates;
    std::vector<float> weights(stateCount);
    std::vector<char> participates(stateCount);
    uint32_t previousMask = 0;
    Object* pendingFinish = nullptr;
    const LegacyBoundCurve* pendingBound = nullptr;
    for (size_t c = 0; c < m_BoundCurves.size(); ++c)
    {
        const LegacyBoundCurve& bound = m_BoundCurves[c];
        if (general)
        {
            for (size_t i = 0; i < stateCount; ++i)
            {
                AnimationState& s = *states[i];
                participates[i] = Contributes(s) && s.GetBlendMode() == 0 && s.GetCurveSlots() && s.GetCurveSlots()[c];
            }
            ComputeWeights(states, int(stateCount), reinterpret_cast<const bool*>(participates.data()), weights.data());
        }
        else
        {
            const uint32_t mask = bound.stateMask;
            if (mask == 0)
                continue;
            // Weights depend only on which states take part, so a run of properties with the same
            // mask reuses the last result. A mask of 0 was skipped above, so the initial 0 can
            // never match.
            if (mask != previousMask)
            {
                for (size_t j = 0; j < stateCount; ++j)
                    participates[j] = (mask >> j) & 1u;
                ComputeWeights(states, int(stateCount), reinterpret_cast<const bool*>(participates.data()),
                               weights.data());
                previousMask = mask;
            }
        }
        bool any = false;
        for (size_t i = 0; i < stateCount; ++i)
            any = any || (participates[i] && weights[i] > kActiveWeight);
        // With no usable weight the property keeps its value; going on would write a zero position
        // or scale.
        if (!any)
            continue;
        auto each = [&](auto&& body) {
            for (size_t i = 0; i < stateCount; ++i)
                if (participates[i] && (!general || weights[i] > kActiveWeight))
                    body(*states[i], weights[i], states[i]->GetCurveSlots()[c]);
        };
        switch (bound.GetKind())
        {
        case kBindTransformPosition:
        case kBindTransformScale:
        {
            Vector3f sum(0, 0, 0);
            each([&](AnimationState& s, float w, AnimationCurveSlot slot) {
                sum += Vector3Slot(slot).EvaluateClamp(s.GetWrappedTime()) * w;
            });
            auto* transform = static_cast<Transform*>(bound.targetObject);
            if (bound.GetKind() == kBindTransformPosition)
                *static_cast<Vector3f*>(bound.targetPtr) = sum;
            else
            {
                *static_cast<Vector3f*>(bound.targetPtr) = sum;
                transform->UpdateScaleKind();
            }
            break;
        }
        case kBindTransformRotation:
        {
            Quaternionf q(0, 0, 0, 0);
            each([&](AnimationState& s, float w, AnimationCurveSlot slot) {
                const Quaternionf v = QuaternionSlot(slot).EvaluateClamp(s.GetWrappedTime());
                // A quaternion and its negative describe the same rotation, so samples that point
                // away from the running sum are flipped to keep them from cancelling. With a sum
                // of w = 0.5 and a sample of w = -1 at weight 0.5, the flip gives 1 and not 0. The
                // first sample meets a zero sum and is never flipped.
                const float dot = q.x * v.x + q.y * v.y + q.z * v.z + q.w * v.w;
                const float signedWeight = dot < 0.0f ? -w : w;
                q = Quaternionf(q.x + v.x * signedWeight, q.y + v.y * signedWeight, q.z + v.z * signedWeight,
                                q.w + v.w * signedWeight);
            });
            *static_cast<Quaternionf*>(bound.targetPtr) = NormalizeOrIdentity(q);
            break;
        }
        default:
        {
            float sum = 0.0f;
            each([&](AnimationState& s, float w, AnimationCurveSlot slot) {
                sum += FloatSlot(slot).EvaluateClamp(s.GetWrappedTime()) * w;
            });
            const BindingKind kind = bound.GetKind();
            const bool fieldKind = kind == kBindFloat || kind == kBindBool;
            // Finishing is put off while consecutive field curves write to the same object, so one
            // call covers the whole run. It happens when the next object begins, and after the
            // loop for the last one.
            if (fieldKind && pendingFinish && pendingFinish != bound.targetObject)
                AnimationBinder::FinishFieldWrite(*pendingBound);
            AnimationBinder::SetFloatValue(bound, sum);
            if (fieldKind)
            {
                pendingFinish = bound.targetObject;
                pendingBound = &bound;
            }
            break;
        }
        }
    }
    if (pendingBound)
        AnimationBinder::FinishFieldWrite(*pendingBound);
}

// Adds the states of blend mode 1 on top of the values now in the transforms. Each contributes its
// change since its first key, scaled by its weight. Only position, rotation and scale are handled;
// other bindings are skipped.
void Animation::SampleAdditive()
{
    std::vector<AnimationState*> additive;
    for (AnimationState* state : m_States)
        if (state->GetBlendMode() == 1 && Contributes(*state))
            additive.push_back(state);
    if (additive.empty())
        return;
    for (size_t c = 0; c < m_BoundCurves.size(); ++c)
    {
        const LegacyBoundCurve& bound = m_BoundCurves[c];
        const BindingKind kind = bound.GetKind();
        if (kind != kBindTransformPosition && kind != kBindTransformRotation && kind != kBindTransformScale)
            continue;
        bool any = false;
        if (kind == kBindTransformRotation)
        {
            Quaternionf value = *static_cast<Quaternionf*>(bound.targetPtr);
            for (AnimationState* state : additive)
            {
                AnimationCurveSlot slot = state->GetCurveSlots() ? state->GetCurveSlots()[c] : nullptr;
                if (!slot)
                    continue;
                any = true;
                AnimationCurveQuaternion& curve = QuaternionSlot(slot);
                // Additive weights are not normalized against each other, only capped at 1 so that
                // no state adds more than its full change.
                const float a = std::min(state->GetWeight(), 1.0f);
                const Quaternionf r = curve.GetKey(0).value;
                const Quaternionf sample = curve.EvaluateClamp(state->GetWrappedTime());
                // The rotation from the first key to the current sample. It is flipped to a
                // non-negative w so that scaling it below takes the shorter way round.
                Quaternionf d = Conjugate(r) * sample;
                if (d.w < 0.0f)
                    d = Quaternionf(-d.x, -d.y, -d.z, -d.w);
                // Interpolates from the identity to the change and normalizes: a weight of 0 gives
                // the identity and a weight of 1 the whole change.
                d = NormalizeOrIdentity(Quaternionf(a * d.x, a * d.y, a * d.z, 1.0f + a * (d.w - 1.0f)));
                // Quaternion products depend on their order, so additive rotations are applied in
                // the order of m_States.
                value = value * d;
            }
            if (any)
                *static_cast<Quaternionf*>(bound.targetPtr) = NormalizeOrIdentity(value);
        }
        else
        {
            Vector3f value = *static_cast<Vector3f*>(bound.targetPtr);
            for (AnimationState* state : additive)
            {
                AnimationCurveSlot slot = state->GetCurveSlots() ? state->GetCurveSlots()[c] : nullptr;
                if (!slot)
                    continue;
                any = true;
                AnimationCurveVector3& curve = Vector3Slot(slot);
                const float a = std::min(state->GetWeight(), 1.0f);
                const Vector3f r = curve.GetKey(0).value;
                // If the first key holds 1, the sample 3 and the weight is 0.5, the property grows
                // by 1.
                value += (curve.EvaluateClamp(state->GetWrappedTime()) - r) * a;
            }
            if (any)
            {
                *static_cast<Vector3f*>(bound.targetPtr) = value;
                if (kind == kBindTransformScale)
                    static_cast<Transform*>(bound.targetObject)->UpdateScaleKind();
            }
        }
    }
}

#pragma once
// Animation (class id 111): the legacy animation component. It owns a list
// of clips, makes one AnimationState per clip when the states are first
// looked up, and plays them by name with cross-fades, blends and queues.
// The AnimationManager advances the enabled components once per frame (and
// once per fixed step for those that animate physics); the component then
// writes the blended values of its states into the properties bound by the
// AnimationBinder below its transform.
//
// Main thread only. Event functions of the states and the transforms'
// change notifications run inside an update and may add or remove
// components from the manager's lists.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "Runtime/Animation/AnimationBinder.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Scene/Behaviour.h"

class Animation;
class Renderer;
class Transform;
struct ClassBinding;

/// The component's link in one of the manager's lists.
struct AnimationListNode
{
    AnimationListNode* previous = nullptr;
    AnimationListNode* next = nullptr;
    Animation* owner = nullptr;
    bool IsLinked() const { return next != nullptr; }
    void Unlink();
};

/// A circular list of components through their manager links.
class AnimationList
{
public:
    AnimationList() { m_Head.previous = m_Head.next = &m_Head; }
    ~AnimationList() { UnlinkAll(); }
    AnimationList(const AnimationList&) = delete;
    AnimationList& operator=(const AnimationList&) = delete;

    void PushBack(AnimationListNode& node);
    bool IsEmpty() const { return m_Head.next == &m_Head; }
    AnimationListNode* First() { return IsEmpty() ? nullptr : m_Head.next; }
    bool Contains(const AnimationListNode& node) const;
    /// Moves every node of this list to the end of other.
    void MoveAllTo(AnimationList& other);
    void UnlinkAll();

private:
    AnimationListNode m_Head;
};

/// Play-mode codes of Play and the cross-fades.
enum AnimationPlayMode : int32_t
{
    kStopSameLayer = 0,
    kQueuedPlayOlder = 1,
    kStopAll = 4,
};

enum AnimationCullingType : int32_t
{
    kCullingAlwaysAnimate = 0,
    kCullingBasedOnRenderers = 1,
};

class Animation : public Behaviour
{
    VORNA_OBJECT_CLASS(Animation, 111)
public:
    static constexpr int kSerializedVersion = 3;
    static constexpr int kMaxActiveStates = 32;
    enum DirtyBits : uint32_t
    {
        kRebindDirty = 0x1,
        kSortDirty = 0x2,
    };

    struct QueuedCrossFade
    {
        int32_t playMode = 0;
        int32_t unused = 0;
        float fadeLength = 0.0f;
        AnimationState* state = nullptr;
    };

    using States = std::vector<AnimationState*>;

    explicit Animation(int memoryLabel);
    /// Leaves the manager, unregisters the culling callbacks and deletes
    /// every state, even without a Deactivate first.
    ~Animation() override;

    void FinishLoad(int mode) override;
    void Deactivate(int mode) override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    static void SetUpClass();
    static void CleanUpClass();

    // --- Clips and states ---
    void BuildStatesIfNeeded();
    bool ValidateClipIsLegacy(AnimationClip* clip) const;
    AnimationState* GetState(const std::string& name);
    AnimationState* GetStateAtIndex(int index);
    int GetStateCount();
    const States& GetStates() const { return m_States; }
    void AddClip(AnimationClip& clip, const std::string& newName, int firstFrame, int lastFrame, bool addLoopFrame);
    void RemoveClip(AnimationClip& clip);
    void RemoveClipNamed(const std::string& name);
    int GetClipCount() const { return int(m_Animations.size()); }
    const std::vector<PPtr<AnimationClip>>& GetClips() const { return m_Animations; }
    void SetClips(std::vector<PPtr<AnimationClip>> clips) { m_Animations = std::move(clips); }
    PPtr<AnimationClip> GetClip() const { return m_Animation; }
    void SetClip(PPtr<AnimationClip> clip) { m_Animation = clip; }

    // --- Playing ---
    bool Play(const std::string& name, int playMode);
    bool PlayState(AnimationState& state, int playMode);
    void CrossFade(const std::string& name, float fadeLength, int playMode);
    void Blend(const std::string& name, float targetWeight, float fadeLength);
    AnimationState* CrossFadeQueued(const std::string& name, float fadeLength, int queueMode, int playMode);
    void CrossFadeState(AnimationState& state, float fadeLength, int playMode, bool clearQueue);
    void BlendState(AnimationState& state, float targetWeight, float fadeLength);
    AnimationState* QueueCrossFade(AnimationState& state, float fadeLength, int queueMode, int playMode);
    AnimationState* CloneState(AnimationState& source);
    bool PlayDefaultAnimation(int playMode);
    void Stop();
    void StopNamed(const std::string& name);
    void Rewind();
    void RewindNamed(const std::string& name);
    bool IsPlaying();
    bool IsPlaying(const std::string& name);
    void SyncLayer(int layer);
    const std::vector<int>& GetSyncedLayers() const { return m_SyncedLayers; }
    const std::vector<QueuedCrossFade>& GetQueue() const { return m_Queue; }

    // --- Settings ---
    int GetWrapMode() const { return m_WrapMode; }
    void SetWrapMode(int mode);
    bool GetPlayAutomatically() const { return m_PlayAutomatically; }
    void SetPlayAutomatically(bool on) { m_PlayAutomatically = on; }
    bool GetAnimatePhysics() const { return m_AnimatePhysics; }
    void SetAnimatePhysics(bool on);
    int GetCullingType() const { return m_CullingType; }
    void SetCullingType(int type);
    bool GetVisible() const { return m_Visible; }
    void SetVisible(bool visible);
    const std::vector<Renderer*>& GetCullingRenderers() const { return m_CullingRenderers; }

    // --- The update ---
    void Update(double globalTime) { UpdateAnimation(globalTime); }
    void UpdateAnimation(double globalTime);
    void SyncLayerTime(int layer);
    void UpdateQueuedCrossFades(bool& needsSample);
    void Sample();
    void SampleInternal();
    void RebindCurves();
    void ValidateBoundTargets();

    const std::vector<LegacyBoundCurve>& GetBoundCurves() const { return m_BoundCurves; }
    const std::vector<Transform*>& GetAffectedTransforms() const { return m_AffectedTransforms; }
    uint32_t GetTransformChangeMask() const { return m_TransformChangeMask; }
    uint32_t GetDirty() const { return m_Dirty; }
    AnimationListNode& GetManagerNode() { return m_ManagerNode; }

    void AddToManager() override;
    void RemoveFromManager() override;

private:
    void DeleteState(size_t index);
    void ReleaseBoundCurves();
    void SetUpCullingRenderers();
    void ReleaseCullingRenderers();
    void CheckVisibility();
    static void OnRendererEvent(void* userData, Object* renderer, int eventCode);
    void AddState(const std::string& name, AnimationClip* clip);
    void UpdateActiveStates(bool& useGeneralBlend);
    void BlendCurves(bool general);
    void SampleAdditive();

    int32_t m_WrapMode = 0;
    bool m_PlayAutomatically = true;
    bool m_AnimatePhysics = false;
    bool m_Visible = false;
    int32_t m_CullingType = kCullingAlwaysAnimate;
    std::vector<Transform*> m_AffectedTransforms;
    uint32_t m_TransformChangeMask = 0;
    std::vector<Renderer*> m_CullingRenderers;
    std::vector<LegacyBoundCurve> m_BoundCurves;
    States m_States;
    AnimationState* m_ActiveStates[kMaxActiveStates] = {};
    int m_ActiveStateCount = 0;
    uint32_t m_Dirty = 0;
    AnimationListNode m_ManagerNode;
    std::vector<int> m_SyncedLayers;  // ascending, unique
    PPtr<AnimationClip> m_Animation;
    std::vector<PPtr<AnimationClip>> m_Animations;
    std::vector<QueuedCrossFade> m_Queue;
};

/// The two update lists: 0 for the frame pass, 1 for components that
/// animate physics, updated in the fixed step.
class AnimationManager
{
public:
    static void Create();
    static void Destroy();
    /// Null outside the class set-up.
    static AnimationManager* Get();

    /// The fixed-step list inside a fixed step, the frame list otherwise.
    void Update();
    AnimationList& GetList(int index) { return m_Lists[index]; }

private:
    AnimationList m_Lists[2];
};

/// The player-loop entry: AnimationManager::Update when the manager exists.
void LegacyAnimationUpdate();

/// The class bindings of this library's part of the animation module
/// (Animation), for the module's class list.
ClassBinding GetAnimationComponentClassBinding();

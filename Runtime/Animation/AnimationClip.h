#pragma once
// AnimationClip (class id 74): the asset that holds one animation, for two
// consumers. The legacy animation component samples its curves directly
// (rotation, position and scale curves of transforms, float curves of other
// properties, object-reference curves, each addressed by a transform path);
// the animator samples the clip constant held in the clip's own allocator
// and binds through the clip's binding constant. Both use the events, the
// sample rate, the wrap mode and the time range.
//
// Any edit discards the animator data: nothing rebuilds a clip constant from
// the legacy curves. Every change notice sends "OnDidModifyMotion" to the
// clip's users and calls the process-wide clip-modified hook with the legacy
// states that play the clip.
//
// Main thread only; the animator's jobs read the constants without locks
// while the clip is not being edited.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Animation/Motion.h"
#include "Runtime/AnimationRuntime/Clip/ClipMuscleConstant.h"
#include "Runtime/AnimationRuntime/Memory/Allocator.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Mono/GenericAnimationBinding.h"

class AnimationState;
class MonoScript;
class AnimationClip;

// --- Curve records ---

/// A transform's rotation curve, by path.
struct QuaternionCurve
{
    std::string path;  // relative to the animated object; "" for itself
    AnimationCurveQuaternion curve;
    uint32_t hash = 0;  // the curve binding's cached identifier hash; 0 until computed
};

/// A transform's position or scale curve, by path.
struct Vector3Curve
{
    std::string path;
    AnimationCurveVector3 curve;
    uint32_t hash = 0;
};

/// A float property of a component, by (classID, path, attribute, script).
struct FloatCurve
{
    std::string path;
    std::string attribute;
    int32_t classID = 0;
    PPtr<MonoScript> script;  // the script of a script component's property; none otherwise
    AnimationCurve curve;
    uint32_t hash = 0;
};

struct PPtrKeyframe
{
    float time = 0.0f;
    PPtr<Object> value;
};

/// An object-reference property, by the same four names as a float curve.
struct PPtrCurve
{
    std::string path;
    std::string attribute;
    int32_t classID = 0;
    PPtr<MonoScript> script;
    dynamic_array<PPtrKeyframe> curve{kMemDynamicArray};  // sorted by time
};

/// What the animator binds a clip's values through; held in the clip, not
/// in its allocator.
struct AnimationClipBindingConstant
{
    dynamic_array<GenericBinding> genericBindings{kMemDynamicArray};
    dynamic_array<PPtr<Object>> pptrCurveMapping{kMemDynamicArray};  // the objects of object-reference curves
};

// --- The legacy state list ---

/// A legacy state's membership in the state list of the clip it plays. The
/// state links and unlinks its own node.
struct ClipStateNode
{
    ClipStateNode* previous = nullptr;
    ClipStateNode* next = nullptr;
    AnimationState* state = nullptr;  // the owning state

    bool IsLinked() const { return next != nullptr; }
    /// Leaves the list it is in; nothing when in none.
    void Unlink();
};

/// An intrusive doubly linked list of state nodes around a sentinel.
class ClipStateList
{
public:
    ClipStateList() { m_Head.previous = m_Head.next = &m_Head; }
    ~ClipStateList() { UnlinkAll(); }
    ClipStateList(const ClipStateList&) = delete;
    ClipStateList& operator=(const ClipStateList&) = delete;

    /// Appends the node, taking it out of any list it was in.
    void Append(ClipStateNode& node);
    void UnlinkAll();
    bool IsEmpty() const { return m_Head.next == &m_Head; }
    /// Nodes in list order; null after the last.
    ClipStateNode* First() { return IsEmpty() ? nullptr : m_Head.next; }
    ClipStateNode* Next(ClipStateNode& node) { return node.next == &m_Head ? nullptr : node.next; }

private:
    ClipStateNode m_Head;
};

/// Called with the clip (null when it is being destroyed) and its legacy
/// states after every change notice.
using ClipModifiedHook = void (*)(AnimationClip* clip, ClipStateList& states);
/// Installs the process-wide hook; null removes it.
void SetClipModifiedHook(ClipModifiedHook hook);
ClipModifiedHook GetClipModifiedHook();

// --- The clip ---

class AnimationClip : public Motion
{
    VORNA_OBJECT_CLASS(AnimationClip, 74)
public:
    /// The clip allocator's block size.
    static constexpr uint32_t kClipAllocatorBlockSize = 4096;
    /// The stored form's version.
    static constexpr int kSerializedVersion = 4;
    /// The frame rate used wherever a stored or set rate is 0 or below.
    static constexpr float kDefaultSampleRate = 60.0f;

    enum AnimationType : int32_t
    {
        kLegacy = 1,
        kGeneric = 2,
        kHumanoid = 3,
    };

    using QuaternionCurves = std::vector<QuaternionCurve>;
    using Vector3Curves = std::vector<Vector3Curve>;
    using FloatCurves = std::vector<FloatCurve>;
    using PPtrCurves = std::vector<PPtrCurve>;
    using Events = std::vector<AnimationEvent>;

    explicit AnimationClip(int memoryLabel);
    /// Detaches the legacy states (the hook with null), tells the users,
    /// then releases the lists and the constants.
    ~AnimationClip() override;

    void FinishLoad(int mode) override;
    /// An animation type other than 1, 2 or 3 becomes 1 and the animator
    /// data are discarded, silently.
    void CheckConsistency() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    /// True for generic and humanoid clips.
    virtual bool IsAnimatorMotion() const;

    // --- Editing ---
    /// Adds, replaces or (curve null) removes one curve; classID -1 stands
    /// for a type that is not a component. Errors are logged; a changing
    /// request discards the animator data and sends the change notice.
    void SetCurve(const std::string& path, int classID, const PPtr<MonoScript>& script, const std::string& attribute,
                  const AnimationCurve* curve);
    /// Empties the five curve lists (events stay).
    void ClearCurves();
    /// Keeps consecutive rotation keys in one hemisphere and calls the hook;
    /// sends no notice and keeps the range cache and the constant.
    void EnsureQuaternionContinuity();
    /// Inserts a copy before the first event at or after its time.
    void AddEvent(const AnimationEvent& event);
    bool HasEvents() const { return !m_Events.empty(); }
    /// Fires the events swept from from to to (to below from: the play
    /// position wrapped) on the target's game object, in list order.
    void FireEvents(float from, float to, Vorna::Component& target);
    /// The indices of the events FireEvents fires for that sweep, in
    /// firing order.
    void EventsInSweep(float from, float to, std::vector<size_t>& outIndices) const;

    /// (start, stop) in seconds of the legacy curves and events; (0, 1)
    /// when there are none. Cached until the next change notice.
    std::pair<float, float> GetRange();
    /// Stores the rate only: no notice, the range cache stays.
    void SetSampleRate(float rate) { m_SampleRate = rate; }
    float GetSampleRate() const { return m_SampleRate; }
    /// The rate frame times use: the stored one, or 60 when it is 0 or below
    /// (or gives no finite frame length).
    float GetEffectiveSampleRate() const;
    int32_t GetWrapMode() const { return m_WrapMode; }
    void SetWrapMode(int32_t mode) { m_WrapMode = mode; }
    const AABB& GetBounds() const { return m_Bounds; }
    void SetBounds(const AABB& bounds) { m_Bounds = bounds; }
    bool IsCompressed() const { return m_Compressed; }
    void SetCompressed(bool compressed) { m_Compressed = compressed; }
    bool GetUseHighQualityCurve() const { return m_UseHighQualityCurve; }
    int32_t GetAnimationType() const { return m_AnimationType; }
    void SetAnimationType(int32_t type) { m_AnimationType = type; }

    /// The clip constant, or null when there is none or its stored size is 0.
    kelvora::clip::ClipMuscleConstant* GetClipConstant() const;
    /// The constant as held, whatever its stored size.
    kelvora::clip::ClipMuscleConstant* GetHeldClipConstant() const { return m_MuscleClip; }
    uint32_t GetMuscleClipSize() const { return m_MuscleClipSize; }
    void SetMuscleClipSize(uint32_t size) { m_MuscleClipSize = size; }
    kelvora::memory::ChainedAllocator& GetClipAllocator() { return m_ClipAllocator; }
    AnimationClipBindingConstant& GetBindingConstant() { return m_ClipBindingConstant; }

    /// The change notice: with clearConstant, the animator data go first;
    /// then "OnDidModifyMotion" to the users, the range cache is reset and
    /// the hook is called.
    void ClipWasModified(bool clearConstant = true);

    QuaternionCurves& GetRotationCurves() { return m_RotationCurves; }
    Vector3Curves& GetPositionCurves() { return m_PositionCurves; }
    Vector3Curves& GetScaleCurves() { return m_ScaleCurves; }
    FloatCurves& GetFloatCurves() { return m_FloatCurves; }
    PPtrCurves& GetPPtrCurves() { return m_PPtrCurves; }
    const Events& GetEvents() const { return m_Events; }
    ClipStateList& GetStateList() { return m_StateList; }

    /// The range cache as it stands: (+inf, -inf) when not computed.
    std::pair<float, float> GetCachedRange() const { return {m_CachedRange[0], m_CachedRange[1]}; }

private:
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);
    template <class TransferFunction>
    void TransferRotationCurves(TransferFunction& transfer);
    template <class TransferFunction>
    void TransferClipConstant(TransferFunction& transfer);
    /// Step 1 of the change notice: the constant, its allocator's blocks and
    /// the binding constant.
    void DiscardAnimatorData();
    void ResetRangeCache();
    void CallHook(AnimationClip* clip);

    kelvora::memory::ChainedAllocator m_ClipAllocator{kClipAllocatorBlockSize};
    ClipStateList m_StateList;
    float m_SampleRate = kDefaultSampleRate;  // frames per second, as stored
    bool m_Compressed = false;  // rotations stored compressed; plain in memory
    bool m_UseHighQualityCurve = true;
    int32_t m_WrapMode = 0;
    QuaternionCurves m_RotationCurves;
    Vector3Curves m_PositionCurves;
    Vector3Curves m_ScaleCurves;
    FloatCurves m_FloatCurves;
    PPtrCurves m_PPtrCurves;
    Events m_Events;  // sorted by time
    int32_t m_AnimationType = kLegacy;
    kelvora::clip::ClipMuscleConstant* m_MuscleClip = nullptr;  // in m_ClipAllocator
    uint32_t m_MuscleClipSize = 0;  // the constant's byte size as stored
    AnimationClipBindingConstant m_ClipBindingConstant;
    float m_CachedRange[2] = {0.0f, 0.0f};  // (+inf, -inf): not computed
    AABB m_Bounds;
};

/// Copies [min(first, last), max(first, last)] of source's rotation,
/// position, scale and float curves into destination's lists, each shifted
/// to start at 0 with both infinity modes clamp; with addLoopFrame each gets
/// a key repeating its start one frame after the range. Object-reference
/// curves and events are not copied.
void CopyClipRange(AnimationClip& source, AnimationClip& destination, float first, float last, bool addLoopFrame);

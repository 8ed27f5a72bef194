#pragma once
// AnimationState: one playable clip of a legacy Animation component. It
// keeps the play time, speed, weight and weight fade, the wrap mode, the
// curve slots bound for it, and the position in the clip's event list that
// its time update walks. Not an engine object: its component creates, owns
// and deletes it; scripts reach it through a managed wrapper whose first
// field points back at the state.
//
// Main thread only. Event functions run inside UpdateTime and may call any
// operation of the state; the event search state decides how the walk goes
// on afterwards.
#include <bit>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Core/Object/PPtr.h"
#include "Runtime/Mono/ScriptingWrappers.h"

class Transform;
namespace Vorna
{
class Component;
}

/// Wrap-mode codes of states, clips and clip sampling.
enum WrapModeCode : int32_t
{
    kWrapDefault = 0,
    kWrapOnce = 1,
    kWrapLoop = 2,
    kWrapPingPong = 4,
    kWrapClampForever = 8,
};

/// The clip curve a state's slot holds, by the binding's kind: an
/// AnimationCurveVector3 for positions and scales, an
/// AnimationCurveQuaternion for rotations, an AnimationCurve otherwise.
using AnimationCurveSlot = const void*;

class alignas(64) AnimationState
{
public:
    enum Flags : uint32_t
    {
        kFading = 0x1,
        kEnabled = 0x2,
        kStopWhenFaded = 0x4,
        kAutoRemove = 0x8,
        kOwnsCurveSlots = 0x10,
        kAutoFadeOutStarted = 0x20,
        kRemove = 0x40,
        kHasEvents = 0x80,
        kIsClone = 0x100,
        kEventSearchMask = 0x600,
    };
    static constexpr int kEventSearchShift = 9;
    enum EventSearch : uint32_t
    {
        kEventIndexValid = 0,
        kEventSearchNeeded = 1,
        kNoFurtherEvent = 2,
        kPausedAtEvent = 3,
    };
    /// Bit 0 of the dirty mask: the component must rebind its curves.
    static constexpr uint32_t kRebindDirty = 0x1;
    /// The weight of the last sample: just above the activity threshold
    /// (about 0.0001001; the bits are what stored poses were made with).
    static constexpr uint32_t kLastSampleWeightBits = 0x38D1ECC8u;

    struct ByInstanceId
    {
        bool operator()(PPtr<Transform> a, PPtr<Transform> b) const { return a.GetInstanceId() < b.GetInstanceId(); }
    };
    using MixingTransforms = std::map<PPtr<Transform>, bool, ByInstanceId>;  // value: recursive

    AnimationState();
    /// Leaves the clip's state list, releases owned slots and detaches the
    /// managed wrapper (its native pointer becomes null).
    ~AnimationState();
    AnimationState(const AnimationState&) = delete;
    AnimationState& operator=(const AnimationState&) = delete;

    /// The time in range by the wrap mode, in single precision.
    static float WrapTime(float t, std::pair<float, float> range, int wrapMode);

    void Init(const std::string& name, AnimationClip* clip, double globalTime, int wrapMode, bool isClone);

    // --- Setters ---
    void SetWrapMode(int mode);
    void SetSpeed(float speed);
    /// Fires nothing for the skipped interval.
    void SetTime(float time);
    /// Enabling starts counting from the time manager's current time.
    void SetEnabled(bool enabled);
    void FadeTo(float target, float length, bool stopWhenFaded);
    void SetWeightImmediate(float weight, bool stopWhenFaded);
    void SetAutoFadeOutLength(float length) { m_AutoFadeOutLength = length; }
    void SetLayer(int layer) { m_Layer = layer; }
    void SetBlendMode(int mode) { m_BlendMode = mode; }
    void SetEffectiveSpeed(float speed) { m_EffectiveSpeed = speed; }
    void SetName(const std::string& name) { m_Name = name; }
    void SetSourceName(const std::string& name) { m_SourceName = name; }
    void SetAutoRemove(bool on) { SetFlag(kAutoRemove, on); }
    /// The component deletes the state in its next update.
    void SetRemoveFlag() { SetFlag(kRemove, true); }
    void Stop();

    /// Advances by the global time since the last update, fires the events
    /// passed on the component's game object and runs the fades. True when a
    /// completed fade has just stopped the state.
    bool UpdateTime(double globalTime, Vorna::Component& component);
    /// The automatic fade-out and the running fade; true when a fade stopped
    /// the state.
    bool UpdateFading(float delta);
    bool StepWeightFade(float dt, bool forced);

    // --- The last sample of a state a fade stopped ---
    void PrepareLastSample();
    void RestoreAfterLastSample();

    // --- Curve slots ---
    void AllocateCurveSlots(int count);
    void ShareCurveSlots(AnimationState& other);
    void ReleaseCurveSlots();
    AnimationCurveSlot* GetCurveSlots() const { return m_CurveSlots; }

    bool ShouldMixTransform(Transform& transform) const;
    MixingTransforms& GetMixingTransforms() { return m_MixingTransforms; }

    // --- Reads ---
    float GetWeight() const { return m_Weight; }
    float GetWrappedTime() const { return m_WrappedTime; }
    double GetTime() const { return m_Time; }
    double GetLastGlobalTime() const { return m_LastGlobalTime; }
    int GetLayer() const { return m_Layer; }
    float GetSpeed() const { return m_Speed; }
    float GetEffectiveSpeed() const { return m_EffectiveSpeed; }
    float GetStopTime() const { return m_StopTime; }
    float GetAutoFadeOutLength() const { return m_AutoFadeOutLength; }
    float GetFadeTarget() const { return m_FadeTarget; }
    float GetFadeSpeed() const { return m_FadeSpeed; }
    uint32_t GetFlags() const { return m_Flags; }
    bool HasFlag(uint32_t flag) const { return (m_Flags & flag) != 0; }
    bool IsEnabled() const { return HasFlag(kEnabled); }
    bool IsFading() const { return HasFlag(kFading); }
    bool ShouldRemove() const { return HasFlag(kRemove); }
    bool IsClone() const { return HasFlag(kIsClone); }
    bool HasEvents() const { return HasFlag(kHasEvents); }
    EventSearch GetEventSearch() const { return EventSearch((m_Flags & kEventSearchMask) >> kEventSearchShift); }
    int GetNextEventIndex() const { return m_NextEventIndex; }
    uint32_t GetDirtyMask() const { return m_DirtyMask; }
    void ClearDirtyMask() { m_DirtyMask = 0; }
    int GetWrapMode() const { return m_WrapMode; }
    int GetBlendMode() const { return m_BlendMode; }
    float GetLastSampleTime() const { return m_LastSampleTime; }
    float GetSavedWeight() const { return m_SavedWeight; }
    std::pair<float, float> GetRange() const { return {m_Range[0], m_Range[1]}; }
    AnimationClip* GetClip() const { return m_Clip; }
    const std::string& GetName() const { return m_Name; }
    const std::string& GetSourceName() const { return m_SourceName; }
    ClipStateNode& GetClipNode() { return m_ClipNode; }
    /// The wrapper's handle slot (ScriptingObjectCache); 0 without a wrapper.
    ScriptingGCHandle* GetScriptingHandleSlot() { return &m_ScriptingHandle; }

    /// The clip-modified hook body: with a clip, its states read the range
    /// and has-events again; with null they lose the clip and the list
    /// empties. Every state is marked for rebinding.
    friend void OnLegacyClipModified(AnimationClip* clip, ClipStateList& states);

private:
    struct EventWindow;
    void SetFlag(uint32_t flag, bool on) { m_Flags = on ? (m_Flags | flag) : (m_Flags & ~flag); }
    void SetEventSearch(EventSearch search)
    {
        m_Flags = (m_Flags & ~uint32_t(kEventSearchMask)) | (uint32_t(search) << kEventSearchShift);
    }
    void UpdateStopTime();
    /// Walks one window; false when an event function interrupted the walk.
    bool FireEvents(const EventWindow& window, Vorna::Component& component);
    bool FireEventsIfDue(const EventWindow& window, Vorna::Component& component);
    /// Whether a window up (forward) or down to limit could fire an event
    /// or change the event bookkeeping.
    bool EventsMayFire(float limit, bool forward) const;
    /// UpdateTime in every case.
    bool UpdateTimeGeneral(double globalTime, Vorna::Component& component);
    float PassNumber(double time) const;

    // What every time update reads comes first and fills one cache line;
    // the handle stays the first word (the managed wrapper's slot).
    ScriptingGCHandle m_ScriptingHandle = 0;
    uint32_t m_Flags = uint32_t(kEventSearchNeeded) << kEventSearchShift;
    double m_LastGlobalTime = 0.0;
    double m_Time = 0.0;
    float m_WrappedTime = 0.0f;
    float m_EffectiveSpeed = 1.0f;
    int32_t m_WrapMode = kWrapDefault;
    int32_t m_NextEventIndex = -1;
    float m_Range[2] = {0.0f, 0.0f};
    AnimationClip* m_Clip = nullptr;
    float m_Weight = 0.0f;
    float m_Speed = 1.0f;
    // Read by fades, the once and default modes, and the component.
    AnimationCurveSlot* m_CurveSlots = nullptr;
    int32_t m_Layer = 0;
    float m_StopTime = 0.0f;
    float m_AutoFadeOutLength = 0.0f;
    float m_FadeTarget = 0.0f;
    uint32_t m_DirtyMask = 0;
    int32_t m_BlendMode = 0;
    float m_FadeSpeed = 0.0f;
    float m_LastSampleTime = 0.0f;
    float m_SavedWeight = 0.0f;
    ClipStateNode m_ClipNode;
    std::string m_Name;
    std::string m_SourceName;
    MixingTransforms m_MixingTransforms;
};

inline bool AnimationState::EventsMayFire(float limit, bool forward) const
{
    if (!HasEvents() || !m_Clip)
        return false;
    switch (GetEventSearch())
    {
    case kEventSearchNeeded: return true;
    case kEventIndexValid:
    {
        const AnimationClip::Events& events = m_Clip->GetEvents();
        if (m_NextEventIndex < 0 || m_NextEventIndex >= int(events.size()))
            return false;
        const float eventTime = events[size_t(m_NextEventIndex)].time;
        return forward ? eventTime <= limit : eventTime >= limit;
    }
    default: return false;
    }
}

inline bool AnimationState::UpdateTime(double globalTime, Vorna::Component& component)
{
    // The common case, a loop that stays inside its range and passes no
    // event while no fade runs, in a few steps; the same result as the
    // general update.
    const float advance = float(globalTime - m_LastGlobalTime) * m_EffectiveSpeed;
    if (m_WrapMode == kWrapLoop && advance != 0.0f && !IsFading())
    {
        const float candidate = m_WrappedTime + advance;
        if (candidate >= m_Range[0] && candidate < m_Range[1] && !EventsMayFire(candidate, advance >= 0.0f))
        {
            m_LastGlobalTime = globalTime;
            m_Time += advance;
            m_WrappedTime = candidate;
            return false;
        }
    }
    return UpdateTimeGeneral(globalTime, component);
}

void OnLegacyClipModified(AnimationClip* clip, ClipStateList& states);

/// What fires a state's events; FireAnimationEvent unless replaced. Tools
/// that drive states without scripts install their own (null restores).
using AnimationEventDispatch = bool (*)(AnimationEvent& event, AnimationState* state, Vorna::Component& component);
void SetAnimationEventDispatch(AnimationEventDispatch dispatch);

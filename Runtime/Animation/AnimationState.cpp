/*
 * Advances a legacy clip's play time, calls the events it passes and fades its weight.
 * UpdateTimeGeneral moves m_Time, which keeps counting, and m_WrappedTime, the clip time given by
 * the wrap mode; it walks the events between the old and new clip time, then runs UpdateFading,
 * which may stop the state. The walk keeps its place in m_NextEventIndex and a search mode in
 * m_Flags, which seeking, stopping or reversing resets. Called functions may change the state
 * mid-walk, so it is checked again after each call. OnLegacyClipModified passes clip changes on to
 * the linked states.
 */
#include "Runtime/Animation/AnimationState.h"

#include <mono/metadata/object.h>

#include <cmath>
#include <limits>

#include "Runtime/Animation/AnimationMessages.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Player/TimeManager.h"

namespace
{
AnimationEventDispatch s_EventDispatch = nullptr;

// A managed object's header (vtable and monitor words); the wrapper's first
// field follows it.
constexpr size_t kObjectHeaderSize = 2 * sizeof(void*);
// Has to agree with MonoBehaviour::kClassId, by which FireAnimationEvent picks receivers;
// otherwise MayHaveReceivers could report none and events would pass uncalled.
constexpr int kScriptClassId = 114;

bool Dispatch(AnimationEvent& event, AnimationState* state, Vorna::Component& component)
{
    return s_EventDispatch ? s_EventDispatch(event, state, component) : FireAnimationEvent(event, state, component);
}

/// False when the dispatch would call nothing: the default dispatch calls
/// only script behaviours of an active game object.
bool MayHaveReceivers(Vorna::Component& component)
{
    if (s_EventDispatch)
        return true;
    Vorna::GameObject* gameObject = component.GetGameObject();
    if (!gameObject)
        return false;
    for (int i = 0; i < gameObject->GetComponentCount(); ++i)
        if (gameObject->GetComponentClassIdAt(i) == kScriptClassId)
            return gameObject->IsActive();
    return false;
}

int SignOf(float value)
{
    return value > 0.0f ? 1 : (value < 0.0f ? -1 : 0);
}

// Holds for negative passes too: fmod(-3, 2) is -1, so pass -3 is odd.
bool IsOdd(float passNumber)
{
    return std::fmod(passNumber, 2.0f) != 0.0f;
}
}  // namespace

void SetAnimationEventDispatch(AnimationEventDispatch dispatch)
{
    s_EventDispatch = dispatch;
}

/// One stretch of clip time walked in one direction.
struct AnimationState::EventWindow
{
    // Inclusive: an event exactly at this time is called.
    float limit;
    bool forward;
    float entryWrappedTime;  // the wrapped time when the update began
    float windowStart;       // the clip time where this window begins
    float distanceBefore;    // clip time walked by the update's earlier windows
    double timeBefore;       // the play time when the update began
    float advance;
};

AnimationState::AnimationState()
{
    m_ClipNode.state = this;
}

AnimationState::~AnimationState()
{
    m_Clip = nullptr;
    m_MixingTransforms.clear();
    ReleaseCurveSlots();
    m_ClipNode.Unlink();
    if (m_ScriptingHandle != 0)
    {
        // The wrapper outlives the state: its pointer back must not dangle.
        if (MonoObject* wrapper = ScriptingGCHandleGetTarget(m_ScriptingHandle))
        {
            // The size includes the header, so this makes sure a pointer-sized field follows it
            // before writing there.
            if (mono_class_instance_size(mono_object_get_class(wrapper)) >= int(kObjectHeaderSize + sizeof(void*)))
                *reinterpret_cast<void**>(reinterpret_cast<char*>(wrapper) + kObjectHeaderSize) = nullptr;
        }
        ScriptingGCHandleFree(m_ScriptingHandle);
        m_ScriptingHandle = 0;
    }
}

// Folds a play time into the range. With range 1 to 3, time 3.5 gives 3 when clamped, 1.5 in loop
// and 2.5 in ping-pong. The stop itself maps to the start in loop, but stays the stop in
// ping-pong.
float AnimationState::WrapTime(float t, std::pair<float, float> range, int wrapMode)
{
    const float start = range.first;
    const float stop = range.second;
    if (start <= t && t < stop)
        return t;
    const float length = stop - start;
    switch (wrapMode)
    {
    case kWrapOnce:
    case kWrapClampForever: return t < start ? start : stop;
    case kWrapLoop:
        // An empty range has a single time; the division would give NaN.
        if (length == 0.0f)
            return start;
        return start + (t - start) - std::floor((t - start) / length) * length;
    case kWrapPingPong:
    {
        if (length == 0.0f)
            return start;
        const float doubled = length * 2.0f;
        const float u = (t - start) - std::floor((t - start) / doubled) * doubled;
        return start + length - std::fabs(u - length);
    }
    default: return t;
    }
}

// Leaves the state disabled at play time 0 with weight 0 and speed 1. With a null clip, the range
// and name keep their former values.
void AnimationState::Init(const std::string& name, AnimationClip* clip, double globalTime, int wrapMode, bool isClone)
{
    m_Clip = clip;
    SetFlag(kIsClone, isClone);
    SetFlag(kHasEvents, false);
    if (clip)
    {
        const std::pair<float, float> range = clip->GetRange();
        m_Range[0] = range.first;
        m_Range[1] = range.second;
        clip->GetStateList().Append(m_ClipNode);
        m_Name = name;
        SetFlag(kHasEvents, clip->HasEvents());
    }
    m_Layer = 0;
    m_BlendMode = 0;
    m_Weight = 0.0f;
    m_AutoFadeOutLength = 0.0f;
    m_WrappedTime = 0.0f;
    m_NextEventIndex = -1;
    m_Time = 0.0;
    m_LastGlobalTime = globalTime;
    m_Speed = 1.0f;
    m_EffectiveSpeed = 1.0f;
    m_Flags &= ~uint32_t(kFading | kEnabled | kStopWhenFaded | kAutoRemove | kAutoFadeOutStarted | kRemove |
                         kEventSearchMask);
    SetEventSearch(kEventSearchNeeded);
    // Comes after m_Time, m_Range and m_Speed are set, since the wrapped time and stop time derive
    // from them.
    SetWrapMode(wrapMode);
    m_Time = 0.0;
    m_WrappedTime = WrapTime(0.0f, GetRange(), m_WrapMode);
    SetEventSearch(kEventSearchNeeded);
    m_DirtyMask = 3;
}

// Finds the play time where a non-repeating state ends: range 0 to 2 gives 2 at speed 1 and 0 at
// speed -1. Other modes get an infinity that is not reached.
void AnimationState::UpdateStopTime()
{
    const float infinity = std::numeric_limits<float>::infinity();
    if (m_WrapMode == kWrapDefault || m_WrapMode == kWrapOnce)
        m_StopTime = m_Speed >= 0.0f ? m_Range[1] : m_Range[0];
    else
        m_StopTime = m_Speed >= 0.0f ? infinity : -infinity;
}

void AnimationState::SetWrapMode(int mode)
{
    m_WrapMode = mode;
    m_WrappedTime = WrapTime(float(m_Time), GetRange(), mode);
    UpdateStopTime();
}

// Tells which repetition of the range a play time falls in. With range 0 to 2, time 5 gives 2 and
// time -0.5 gives -1. Ping-pong mirrors the odd passes.
float AnimationState::PassNumber(double time) const
{
    const double length = double(m_Range[1]) - double(m_Range[0]);
    if (length == 0.0)
        return 0.0f;
    return std::floor(float((time - double(m_Range[0])) / length));
}

// A change of sign forces a new search, because the index names the next event in the old
// direction; a change of magnitude keeps it.
void AnimationState::SetSpeed(float speed)
{
    // The event paused at was already called, so the index moves past it, or it would be called
    // twice. Paused at event 2 on an even pass, speed 1 resumes at 3 and speed -1 at 1.
    if (GetEventSearch() == kPausedAtEvent && speed != 0.0f)
    {
        int direction = speed > 0.0f ? 1 : -1;
        if (m_WrapMode == kWrapPingPong && IsOdd(PassNumber(m_Time)))
            direction = -direction;
        SetEventSearch(kEventIndexValid);
        m_NextEventIndex += direction;
    }
    else if (SignOf(speed) != SignOf(m_Speed))
        SetEventSearch(kEventSearchNeeded);
    m_Speed = speed;
    m_EffectiveSpeed = speed;
    UpdateStopTime();
}

// Jumps without calling the events in between; the next walk searches from the new clip time.
void AnimationState::SetTime(float time)
{
    m_Time = time;
    m_WrappedTime = WrapTime(time, GetRange(), m_WrapMode);
    SetEventSearch(kEventSearchNeeded);
}

void AnimationState::SetEnabled(bool enabled)
{
    if (enabled && !IsEnabled())
    {
        // Counts from now, so time spent disabled does not arrive as one large step.
        if (TimeManager* time = GetTimeManager())
            m_LastGlobalTime = time->GetCurTime();
    }
    SetFlag(kEnabled, enabled);
}

// Sets the weight change per second; UpdateFading does the stepping. From 0.2 to 1 in 0.5 seconds
// gives 1.6. Lengths up to 0.001 use a large factor instead of dividing by almost zero.
void AnimationState::FadeTo(float target, float length, bool stopWhenFaded)
{
    float speed;
    if (double(length) > 0.001)
        speed = (target - m_Weight) / length;
    else
        speed = (target - m_Weight) * 100000.0f;
    // Repeating a fade to the same target must not slow it down, so a faster running speed is
    // kept.
    const bool keepFaster =
        IsFading() && std::fabs(m_FadeTarget - target) < 0.0001f && std::fabs(m_FadeSpeed) > std::fabs(speed);
    if (!keepFaster)
        m_FadeSpeed = speed;
    // At speed 0 StepWeightFade would not see the target passed and the fade would not end; a
    // large speed ends it on the next step.
    if (std::fabs(m_FadeSpeed) < 0.0001f)
        m_FadeSpeed = 100000.0f;
    m_FadeTarget = target;
    m_Flags &= ~uint32_t(kFading | kStopWhenFaded | kAutoFadeOutStarted);
    SetFlag(kStopWhenFaded, stopWhenFaded);
    SetFlag(kFading, true);
}

void AnimationState::SetWeightImmediate(float weight, bool stopWhenFaded)
{
    m_Weight = weight;
    m_Flags &= ~uint32_t(kFading | kStopWhenFaded | kAutoFadeOutStarted);
    SetFlag(kStopWhenFaded, stopWhenFaded);
}

void AnimationState::Stop()
{
    // Tested before kEnabled is cleared, so only a running state is marked for removal.
    if (HasFlag(kEnabled) && HasFlag(kAutoRemove))
        SetFlag(kRemove, true);
    SetFlag(kEnabled, false);
    m_Time = 0.0;
    m_WrappedTime = WrapTime(0.0f, GetRange(), m_WrapMode);
    m_Flags &= ~uint32_t(kFading | kStopWhenFaded);
    SetEventSearch(kEventSearchNeeded);
}

// Returns true when the window was walked to its end, even with nothing to call, and false when a
// called function changed the play. Callers start a second window only on true.
inline bool AnimationState::FireEventsIfDue(const EventWindow& window, Vorna::Component& component)
{
    // Most updates pass no event: answer those without the walk.
    if (GetEventSearch() == kEventIndexValid && m_Clip)
    {
        const AnimationClip::Events& events = m_Clip->GetEvents();
        if (m_NextEventIndex < 0 || m_NextEventIndex >= int(events.size()))
            return true;
        const float eventTime = events[size_t(m_NextEventIndex)].time;
        if (window.forward ? eventTime > window.limit : eventTime < window.limit)
            return true;
    }
    return FireEvents(window, component);
}

bool AnimationState::FireEvents(const EventWindow& window, Vorna::Component& component)
{
    if (!m_Clip)
        return true;
    const int count = int(m_Clip->GetEvents().size());
    if (GetEventSearch() == kEventSearchNeeded)
    {
        const AnimationClip::Events& events = m_Clip->GetEvents();
        int found = -1;
        // Relies on events sorted by time. With events at 0.2, 0.5 and 0.9 and entry at 0.6,
        // forward play starts at index 2 and backward play at index 1.
        if (window.forward)
        {
            for (int i = 0; i < count && found < 0; ++i)
                if (events[size_t(i)].time >= window.entryWrappedTime)
                    found = i;
        }
        else
        {
            for (int i = count - 1; i >= 0 && found < 0; --i)
                if (events[size_t(i)].time <= window.entryWrappedTime)
                    found = i;
        }
        if (found < 0)
        {
            SetEventSearch(kNoFurtherEvent);
            return true;
        }
        m_NextEventIndex = found;
        SetEventSearch(kEventIndexValid);
    }
    if (GetEventSearch() != kEventIndexValid)
        return true;
    const int step = window.forward ? 1 : -1;
    const bool receivers = MayHaveReceivers(component);
    // Clip and size are read again each round, because a called function can detach the clip or
    // change its events.
    while (m_Clip && m_NextEventIndex >= 0 && m_NextEventIndex < int(m_Clip->GetEvents().size()))
    {
        const float eventTime = m_Clip->GetEvents()[size_t(m_NextEventIndex)].time;
        if (window.forward ? eventTime > window.limit : eventTime < window.limit)
            return true;
        if (!receivers)
        {
            m_NextEventIndex += step;
            continue;
        }
        // A copy: the function may edit or destroy the clip.
        AnimationEvent event = m_Clip->GetEvents()[size_t(m_NextEventIndex)];
        // SetTime, Stop and a change of the speed's sign all request a new search; these two
        // values tell a pause or turn from a seek.
        const int signBefore = SignOf(m_EffectiveSpeed);
        const float wrappedBefore = m_WrappedTime;
        Dispatch(event, this, component);
        if (GetEventSearch() != kEventSearchNeeded)
        {
            if (GetEventSearch() != kEventIndexValid)
                return false;
            m_NextEventIndex += step;
            continue;
        }
        // After a seek or stop the new time stands, and the next update searches from there.
        if (SignOf(m_EffectiveSpeed) == signBefore || m_WrappedTime != wrappedBefore)
            return false;
        // The function reversed or stopped the play and left the time: the
        // state stays at the event.
        m_WrappedTime = event.time;
        if (m_WrapMode == kWrapLoop || m_WrapMode == kWrapPingPong)
        {
            // Here m_Time also counts passes, so it is rebuilt from the distance walked. With
            // range 0 to 2, play from 1.8 and an event at 0.1 after the wrap, 0.2 plus 0.1 puts
            // m_Time at 2.1.
            const float walked = window.distanceBefore + std::fabs(event.time - window.windowStart);
            m_Time = window.timeBefore + (window.advance >= 0.0f ? double(walked) : -double(walked));
        }
        else
            m_Time = event.time;
        // When paused, the index stays on the called event until SetSpeed moves it on.
        if (m_EffectiveSpeed == 0.0f)
            SetEventSearch(kPausedAtEvent);
        else
        {
            SetEventSearch(kEventIndexValid);
            // Play now runs the other way: turning at index 2 while walking forward leaves index 1
            // next.
            m_NextEventIndex -= step;
        }
        return false;
    }
    return true;
}

// Returns true when a fade stopped the state. Fading takes the unscaled delta, so it continues at
// speed 0.
bool AnimationState::UpdateTimeGeneral(double globalTime, Vorna::Component& component)
{
    const float delta = float(globalTime - m_LastGlobalTime);
    m_LastGlobalTime = globalTime;
    const float advance = delta * m_EffectiveSpeed;
    if (advance != 0.0f)
    {
        const double timeBefore = m_Time;
        m_Time += advance;
        const float candidate = m_WrappedTime + advance;
        const float entry = m_WrappedTime;
        const float start = m_Range[0];
        const float stop = m_Range[1];
        const bool events = HasEvents() && m_Clip;
        const bool forward = advance >= 0.0f;
        float wrapped = candidate;
        EventWindow window{candidate, forward, entry, entry, 0.0f, timeBefore, advance};
        switch (m_WrapMode)
        {
        case kWrapDefault:
            if (events)
                FireEventsIfDue(window, component);
            break;
        case kWrapOnce:
        case kWrapClampForever:
            wrapped = float(std::min(std::max(m_Time, double(start)), double(stop)));
            // The event limit follows the unclamped play time: at 2.5 in range 0 to 2, the clip
            // time is 2 and the limit 2.5.
            window.limit = float(m_Time);
            if (events)
                FireEventsIfDue(window, component);
            break;
        case kWrapLoop:
        {
            // With range 0 to 2, a step of 0.5 from 1.8 wraps to 0.3, and events are walked in two
            // windows: 1.8 to 2, then 0 to 0.3.
            if (candidate >= stop || candidate < start)
            {
                const double length = double(stop) - double(start);
                const double offset = m_Time - double(start);
                wrapped = length == 0.0 ? start : float(double(start) + offset - std::floor(offset / length) * length);
            }
            if (!events)
                break;
            if (candidate >= stop)
            {
                window.limit = stop;
                window.forward = true;
                if (FireEventsIfDue(window, component))
                {
                    // Restarts at the first event after the wrap, which also ends a
                    // kNoFurtherEvent left by the first window.
                    m_NextEventIndex = 0;
                    SetEventSearch(kEventIndexValid);
                    FireEventsIfDue({wrapped, true, entry, start, stop - entry, timeBefore, advance}, component);
                }
            }
            else if (candidate < start)
            {
                window.limit = start;
                window.forward = false;
                if (FireEventsIfDue(window, component) && m_Clip)
                {
                    m_NextEventIndex = int(m_Clip->GetEvents().size()) - 1;
                    SetEventSearch(kEventIndexValid);
                    FireEventsIfDue({wrapped, false, entry, stop, entry - start, timeBefore, advance}, component);
                }
            }
            else
                FireEventsIfDue(window, component);
            break;
        }
        case kWrapPingPong:
        {
            wrapped = WrapTime(float(m_Time), GetRange(), kWrapPingPong);
            if (!events)
                break;
            const float passBefore = PassNumber(timeBefore);
            const float passAfter = PassNumber(m_Time);
            const bool odd = IsOdd(passAfter);
            // Direction in clip time after the step. If the pass changed, it also names the end
            // that was hit: rising now means the turn was at the start.
            const bool inClipForward = (!odd && m_EffectiveSpeed >= 0.0f) || (odd && m_EffectiveSpeed < 0.0f);
            if (passBefore == passAfter)
            {
                window.limit = wrapped;
                window.forward = inClipForward;
                FireEventsIfDue(window, component);
            }
            else if (inClipForward)
            {
                // Turned at the range start.
                window.limit = start;
                window.forward = false;
                if (FireEventsIfDue(window, component) && m_Clip)
                {
                    const AnimationClip::Events& list = m_Clip->GetEvents();
                    // The first window includes its limit, so an event at the start was already
                    // called before the turn and is skipped here.
                    m_NextEventIndex = (!list.empty() && list.front().time == start) ? 1 : 0;
                    SetEventSearch(kEventIndexValid);
                    FireEventsIfDue({wrapped, true, entry, start, entry - start, timeBefore, advance}, component);
                }
            }
            else
            {
                // Turned at the range stop.
                window.limit = stop;
                window.forward = true;
                if (FireEventsIfDue(window, component) && m_Clip)
                {
                    const AnimationClip::Events& list = m_Clip->GetEvents();
                    const int count = int(list.size());
                    // Of three events, the way back starts at index 1 if the last lies at the
                    // stop, having been called on the way up, and otherwise at index 2.
                    m_NextEventIndex = (!list.empty() && list.back().time == stop) ? count - 2 : count - 1;
                    SetEventSearch(kEventIndexValid);
                    FireEventsIfDue({wrapped, false, entry, stop, stop - entry, timeBefore, advance}, component);
                }
            }
            break;
        }
        default: LogError(animation_messages::kUnknownWrapMode); break;
        }
        // A clip time that differs from entry was set during an event call and must not be
        // overwritten.
        if (m_WrappedTime == entry)
            m_WrappedTime = wrapped;
    }
    return UpdateFading(delta);
}

bool AnimationState::UpdateFading(float delta)
{
    const bool autoFadeOutDue =
        !HasFlag(kAutoFadeOutStarted) && (m_WrapMode == kWrapDefault || m_WrapMode == kWrapOnce);
    if (!autoFadeOutDue && !IsFading())
        return false;
    bool result = false;
    if (!HasFlag(kAutoFadeOutStarted) && (m_WrapMode == kWrapDefault || m_WrapMode == kWrapOnce))
    {
        // Play time past the point where the fade-out begins. With a fade of 0.5, time 1.6 before
        // stop 2 gives 0.1; in reverse, time 0.4 before stop 0 also gives 0.1.
        const float overshoot = m_Speed >= 0.0f ? float(m_Time - double(m_StopTime - m_AutoFadeOutLength))
                                                : float(double(m_StopTime + m_AutoFadeOutLength) - m_Time);
        if (overshoot > 0.0f)
        {
            FadeTo(0.0f, m_AutoFadeOutLength, true);
            // Set after FadeTo, which clears it; it keeps later updates from starting the fade-out
            // again.
            SetFlag(kAutoFadeOutStarted, true);
            result = StepWeightFade(overshoot, m_AutoFadeOutLength == 0.0f);
        }
    }
    if (IsFading())
        return StepWeightFade(delta, false);
    return result;
}

bool AnimationState::StepWeightFade(float dt, bool forced)
{
    m_Weight += m_FadeSpeed * dt;
    // Weight 0.9 at speed 2 over 0.1 seconds becomes 1.1, passes target 1 and is set back to it.
    // Landing exactly on the target ends the fade a step later, unless forced.
    const bool reached =
        forced || (m_FadeSpeed > 0.0f && m_Weight > m_FadeTarget) || (m_FadeSpeed <= 0.0f && m_Weight < m_FadeTarget);
    if (!reached)
        return false;
    m_Weight = m_FadeTarget;
    m_Flags &= ~uint32_t(kFading | kAutoFadeOutStarted);
    if (!HasFlag(kStopWhenFaded))
        return false;
    // Saved before Stop rewinds the clip time, so PrepareLastSample can return to where play
    // ended.
    m_LastSampleTime = m_WrappedTime;
    Stop();
    return true;
}

// Brings a stopped state back at its end time for one more sample. RestoreAfterLastSample must
// follow before another call, which would swap the times back and overwrite the saved weight.
void AnimationState::PrepareLastSample()
{
    std::swap(m_WrappedTime, m_LastSampleTime);
    m_SavedWeight = m_Weight;
    m_Weight = std::bit_cast<float>(kLastSampleWeightBits);
    SetFlag(kEnabled, true);
}

void AnimationState::RestoreAfterLastSample()
{
    std::swap(m_WrappedTime, m_LastSampleTime);
    m_Weight = m_SavedWeight;
    SetFlag(kEnabled, false);
}

void AnimationState::AllocateCurveSlots(int count)
{
    ReleaseCurveSlots();
    SetFlag(kOwnsCurveSlots, true);
    // The extra slot gives a real array even for a zero or negative count.
    m_CurveSlots = new AnimationCurveSlot[size_t(count > 0 ? count : 0) + 1]();
}

// Borrows the array: other must keep it while this state uses it, and ReleaseCurveSlots here will
// not delete it.
void AnimationState::ShareCurveSlots(AnimationState& other)
{
    ReleaseCurveSlots();
    SetFlag(kOwnsCurveSlots, false);
    m_CurveSlots = other.m_CurveSlots;
}

void AnimationState::ReleaseCurveSlots()
{
    if (HasFlag(kOwnsCurveSlots))
        delete[] m_CurveSlots;
    SetFlag(kOwnsCurveSlots, false);
    m_CurveSlots = nullptr;
}

bool AnimationState::ShouldMixTransform(Transform& transform) const
{
    if (m_MixingTransforms.empty())
        return true;
    for (const auto& [reference, recursive] : m_MixingTransforms)
    {
        Transform* mixing = reference.Dereference();
        // A dead reference matches nothing but still counts as an entry, so a list of only dead
        // ones mixes no transform, while an empty list mixes all.
        if (!mixing)
            continue;
        if (mixing == &transform || (recursive && transform.IsChildOf(*mixing)))
            return true;
    }
    return false;
}

// With a clip, copies its current range and event flag into the linked states; with null, detaches
// them from it.
void OnLegacyClipModified(AnimationClip* clip, ClipStateList& states)
{
    for (ClipStateNode* node = states.First(); node; node = states.Next(*node))
    {
        AnimationState& state = *node->state;
        if (clip)
        {
            const std::pair<float, float> range = clip->GetRange();
            state.m_Range[0] = range.first;
            state.m_Range[1] = range.second;
            state.SetFlag(AnimationState::kHasEvents, clip->HasEvents());
        }
        else
        {
            state.m_Clip = nullptr;
            state.SetFlag(AnimationState::kHasEvents, false);
        }
        state.m_DirtyMask |= AnimationState::kRebindDirty;
    }
    // Done after the loop, which needs the links to reach the next node.
    if (!clip)
        states.UnlinkAll();
}

/*
 * Stores and edits an animation clip's curves and events, and tells dependents about changes.
 * SetCurve sends an edit to a transform list or to the float list; it, ClearCurves and AddEvent
 * finish in ClipWasModified, which drops the animator data, messages the users, resets the cached
 * time range and calls a global hook. GetRange refills that cache on demand. AddEvent keeps events
 * sorted by time, which GetRange and EventsInSweep depend on, and FireEvents calls the events a
 * sweep selects. CopyClipRange appends a time slice of one clip's curves to another.
 */
#include "Runtime/Animation/AnimationClip.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Animation/AnimationMessages.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Object/ObjectRegistry.h"

namespace
{
// One slot for all clips: setting a hook replaces the previous one, and null switches the calls
// off.
ClipModifiedHook s_ClipModifiedHook = nullptr;

constexpr int kTransformClassId = 4;

enum class TransformList
{
    None,
    Rotation,
    Position,
    Scale,
};

// The two spellings accepted for one property; either may be followed by a component suffix when a
// curve is set.
struct TransformListNames
{
    const char* stored;
    const char* script;
};

bool StartsWith(const std::string& text, const char* prefix)
{
    // A text shorter than the prefix compares unequal, so no length test is needed.
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

TransformListNames NamesOf(TransformList list)
{
    switch (list)
    {
    case TransformList::Rotation: return {"m_LocalRotation", "localRotation"};
    case TransformList::Position: return {"m_LocalPosition", "localPosition"};
    case TransformList::Scale: return {"m_LocalScale", "localScale"};
    // An empty prefix matches every text, so None must stay out of the loop in ListForAttribute.
    default: return {"", ""};
    }
}

// Matches by prefix, so "localPosition.x" and "m_LocalPosition" both select Position. A Transform
// attribute that fits none, such as "localEulerAngles.x", gives None and is kept as a float curve.
TransformList ListForAttribute(const std::string& attribute)
{
    for (TransformList list : {TransformList::Rotation, TransformList::Position, TransformList::Scale})
    {
        const TransformListNames names = NamesOf(list);
        if (StartsWith(attribute, names.stored) || StartsWith(attribute, names.script))
            return list;
    }
    return TransformList::None;
}

/// The component a Transform attribute's last letter selects; -1 for none.
int ComponentOf(const std::string& attribute, bool allowW)
{
    // Only the last letter is looked at: "localPosition.y" gives 1, and the bare "localPosition"
    // ends in n and gives -1. The empty case is split off because back() needs at least one
    // character.
    switch (attribute.empty() ? '\0' : attribute.back())
    {
    case 'x': return 0;
    case 'y': return 1;
    case 'z': return 2;
    case 'w': return allowW ? 3 : -1;
    default: return -1;
    }
}

template <class Records>
typename Records::iterator FindByPath(Records& records, const std::string& path)
{
    return std::find_if(records.begin(), records.end(), [&](const auto& r) { return r.path == path; });
}

/// Erases the curve of path, or sets one component of it (appending the
/// curve first when the path has none). False when nothing changed: a
/// removal that found nothing, or a bad component letter (logged).
template <class Records>
bool EditTransformCurve(Records& records, TransformList list, const std::string& path, const std::string& attribute,
                        const AnimationCurve* curve)
{
    const TransformListNames names = NamesOf(list);
    if (!curve)
    {
        // A removal drops the curve with all its components, so only the bare property name is
        // accepted; "localPosition.x" is logged and refused.
        if (attribute != names.stored && attribute != names.script)
        {
            const char* format = list == TransformList::Rotation   ? animation_messages::kRemoveRotationComponent
                                 : list == TransformList::Position ? animation_messages::kRemovePositionComponent
                                                                   : animation_messages::kRemoveScaleComponent;
            LogError(FormatLogText(format, attribute.c_str()));
            return false;
        }
        auto found = FindByPath(records, path);
        if (found == records.end())
            return false;
        records.erase(found);
        return true;
    }
    auto found = FindByPath(records, path);
    if (found == records.end())
    {
        records.emplace_back();
        records.back().path = path;
        // emplace_back may move the records and invalidate the iterator, so it is taken afresh
        // from the end.
        found = records.end() - 1;
    }
    const int component = ComponentOf(attribute, list == TransformList::Rotation);
    if (component < 0)
    {
        // The curve appended for this request stays in the list.
        LogError(FormatLogText(animation_messages::kCurveNotTransformProperty, attribute.c_str()));
        return false;
    }
    MergeFloatCurveComponent(*curve, component, found->curve);
    return true;
}

// Moves the bounds outward only, so GetRange can chain several lists through the same pair: 0.5 to
// 1 widened by a curve from 0.2 to 0.8 becomes 0.2 to 1.
template <class Records>
void WidenByCurves(const Records& records, float& start, float& stop)
{
    for (const auto& record : records)
    {
        const std::pair<float, float> range = record.curve.GetRange();
        start = std::min(start, range.first);
        stop = std::max(stop, range.second);
    }
}
}  // namespace

// --- The legacy state list ---

void ClipStateNode::Unlink()
{
    // The links of a node outside any list are null and must not be followed; with this test a
    // second Unlink does nothing.
    if (!IsLinked())
        return;
    previous->next = next;
    next->previous = previous;
    previous = next = nullptr;
}

void ClipStateList::Append(ClipStateNode& node)
{
    // A node has one pair of links and so can be in one list at a time. Without this step its old
    // neighbours would go on pointing at it.
    node.Unlink();
    // The list is a ring closed by m_Head, so m_Head.previous is the last node, or the head itself
    // when the list is empty, and appending needs no special case.
    node.previous = m_Head.previous;
    node.next = &m_Head;
    m_Head.previous->next = &node;
    m_Head.previous = &node;
}

void ClipStateList::UnlinkAll()
{
    // Each Unlink moves m_Head.next on to the following node until the ring is empty. Nodes are
    // detached, not deleted.
    while (!IsEmpty())
        m_Head.next->Unlink();
}

void SetClipModifiedHook(ClipModifiedHook hook)
{
    s_ClipModifiedHook = hook;
}

ClipModifiedHook GetClipModifiedHook()
{
    return s_ClipModifiedHook;
}

// --- Life cycle ---

AnimationClip::AnimationClip(int memoryLabel) : Motion(memoryLabel) {}

AnimationClip::~AnimationClip()
{
    // The hook receives null instead of the clip, because the clip is going away. It must run
    // before UnlinkAll, while the state list it is handed is still filled.
    CallHook(nullptr);
    m_MuscleClip = nullptr;
    SendMessageToUsers(kOnDidModifyMotion);
    m_ClipBindingConstant.genericBindings = dynamic_array<GenericBinding>(kMemDynamicArray);
    m_ClipBindingConstant.pptrCurveMapping = dynamic_array<PPtr<Object>>(kMemDynamicArray);
    // Swapping with an empty temporary releases the storage here, which clear() need not do.
    Events().swap(m_Events);
    QuaternionCurves().swap(m_RotationCurves);
    Vector3Curves().swap(m_PositionCurves);
    Vector3Curves().swap(m_ScaleCurves);
    FloatCurves().swap(m_FloatCurves);
    PPtrCurves().swap(m_PPtrCurves);
    // Nodes left linked would point into the destroyed list head.
    m_StateList.UnlinkAll();
    m_ClipAllocator.Reset();
}

void AnimationClip::FinishLoad(int mode)
{
    Motion::FinishLoad(mode);
    // False keeps the animator data that was loaded with the clip; only the message, the range
    // reset and the hook are wanted here.
    ClipWasModified(false);
}

void AnimationClip::CheckConsistency()
{
    Motion::CheckConsistency();
    // A stored type other than these three is turned into legacy. Its animator data is dropped as
    // well, since IsAnimatorMotion answers false from then on.
    if (m_AnimationType == kLegacy || m_AnimationType == kGeneric || m_AnimationType == kHumanoid)
        return;
    DiscardAnimatorData();
    m_AnimationType = kLegacy;
}

bool AnimationClip::IsAnimatorMotion() const
{
    return m_AnimationType == kGeneric || m_AnimationType == kHumanoid;
}

// --- Change notices ---

void AnimationClip::DiscardAnimatorData()
{
    m_MuscleClip = nullptr;
    // GetClipConstant decides by the size, so it has to go to zero together with the pointer.
    m_MuscleClipSize = 0;
    m_ClipAllocator.Reset();
    m_ClipBindingConstant.genericBindings = dynamic_array<GenericBinding>(kMemDynamicArray);
    m_ClipBindingConstant.pptrCurveMapping = dynamic_array<PPtr<Object>>(kMemDynamicArray);
}

void AnimationClip::ResetRangeCache()
{
    // Infinity down to minus infinity means not computed. GetRange never stores this pair, as it
    // replaces an empty result with 0 to 1.
    m_CachedRange[0] = INFINITY;
    m_CachedRange[1] = -INFINITY;
}

void AnimationClip::CallHook(AnimationClip* clip)
{
    if (s_ClipModifiedHook)
        s_ClipModifiedHook(clip, m_StateList);
}

// Edits pass true, because animator data made from the old curves no longer fits them. The range
// is reset before the hook runs, so a hook that calls GetRange gets fresh bounds.
void AnimationClip::ClipWasModified(bool clearConstant)
{
    if (clearConstant)
        DiscardAnimatorData();
    SendMessageToUsers(kOnDidModifyMotion);
    ResetRangeCache();
    CallHook(this);
}

kelvora::clip::ClipMuscleConstant* AnimationClip::GetClipConstant() const
{
    return m_MuscleClipSize != 0 ? m_MuscleClip : nullptr;
}

float AnimationClip::GetEffectiveSampleRate() const
{
    // A rate of 0 or below (stored, or set by a script) would make frame
    // lengths infinite or negative; so would a rate too small for its frame
    // length to be a float, or no number at all.
    const bool usable = m_SampleRate > 0.0f && std::isfinite(m_SampleRate) && std::isfinite(1.0f / m_SampleRate);
    // For example, 1e-39 is positive and finite, but its reciprocal exceeds the largest float, so
    // the default is used. A NaN already fails the first comparison.
    return usable ? m_SampleRate : kDefaultSampleRate;
}

// --- Editing ---

void AnimationClip::SetCurve(const std::string& path, int classID, const PPtr<MonoScript>& script,
                             const std::string& attribute, const AnimationCurve* curve)
{
    if (classID == -1)
    {
        LogError(animation_messages::kCurveTypeNotComponent);
        return;
    }
    // Only Transform curves can enter the three transform lists; the same attribute on another
    // class is an ordinary float curve. In every list a null curve asks for removal.
    const TransformList list = classID == kTransformClassId ? ListForAttribute(attribute) : TransformList::None;
    bool changed = false;
    switch (list)
    {
    case TransformList::Rotation: changed = EditTransformCurve(m_RotationCurves, list, path, attribute, curve); break;
    case TransformList::Position: changed = EditTransformCurve(m_PositionCurves, list, path, attribute, curve); break;
    case TransformList::Scale: changed = EditTransformCurve(m_ScaleCurves, list, path, attribute, curve); break;
    case TransformList::None:
    {
        // Class, path, attribute and script together identify a float curve, so two scripts on one
        // object may each have a curve for a field of the same name.
        auto found = std::find_if(m_FloatCurves.begin(), m_FloatCurves.end(), [&](const FloatCurve& c) {
            return c.classID == classID && c.path == path && c.attribute == attribute && c.script == script;
        });
        if (!curve)
        {
            // Removing a curve that does not exist is no change: the animator data stays and
            // nobody is notified.
            if (found == m_FloatCurves.end())
                return;
            m_FloatCurves.erase(found);
        }
        else
        {
            if (found == m_FloatCurves.end())
            {
                m_FloatCurves.emplace_back();
                found = m_FloatCurves.end() - 1;
                found->path = path;
                found->attribute = attribute;
                found->classID = classID;
                found->script = script;
            }
            // Replaces the whole curve, where a transform edit sets a single component.
            found->curve = *curve;
        }
        changed = true;
        break;
    }
    }
    if (changed)
        ClipWasModified(true);
}

// Events are kept. The change notice goes out even if all the lists were empty already.
void AnimationClip::ClearCurves()
{
    m_RotationCurves.clear();
    m_PositionCurves.clear();
    m_ScaleCurves.clear();
    m_FloatCurves.clear();
    m_PPtrCurves.clear();
    ClipWasModified(true);
}

void AnimationClip::EnsureQuaternionContinuity()
{
    // The leading :: is needed, because inside this method the plain name finds the member itself,
    // not the free function that handles one curve.
    for (QuaternionCurve& rotation : m_RotationCurves)
        ::EnsureQuaternionContinuity(rotation.curve);
    CallHook(this);
}

void AnimationClip::AddEvent(const AnimationEvent& event)
{
    // Inserts before the first event of the same or a later time, which keeps the list sorted.
    // With times 0, 1, 1 a new event at 1 goes to index 1, ahead of its equals.
    auto at = std::find_if(m_Events.begin(), m_Events.end(),
                           [&](const AnimationEvent& existing) { return existing.time >= event.time; });
    m_Events.insert(at, event);
    ClipWasModified(true);
}

// Returns indices in firing order, which after a wrap is not ascending order. They are valid only
// until the event list is next edited.
void AnimationClip::EventsInSweep(float from, float to, std::vector<size_t>& outIndices) const
{
    outIndices.clear();
    if (from == to || m_Events.empty())
        return;
    if (from < to)
    {
        // The loop below excludes the start of the sweep, so an event at 0 would be missed when
        // play begins there. The loop cannot add it twice, since 0 < 0 is false.
        if (from == 0.0f && m_Events.front().time == 0.0f)
            outIndices.push_back(0);
        // Start excluded, end included, so adjoining sweeps do not repeat an event: one at 0.5
        // fires in the sweep from 0 to 0.5 and not in the one from 0.5 to 1.
        for (size_t i = 0; i < m_Events.size(); ++i)
            if (from < m_Events[i].time && m_Events[i].time <= to)
                outIndices.push_back(i);
        return;
    }
    // The play position wrapped: the end of the clip, then its start. An
    // event exactly at the end of the wrapped sweep is not fired.
    for (size_t i = 0; i < m_Events.size(); ++i)
        if (m_Events[i].time > from)
            outIndices.push_back(i);
    // Second half of the wrap. For events at 0.1 and 0.95 and a sweep from 0.9 to 0.2, the result
    // is index 1, then index 0.
    for (size_t i = 0; i < m_Events.size(); ++i)
        if (m_Events[i].time < to)
            outIndices.push_back(i);
}

void AnimationClip::FireEvents(float from, float to, Vorna::Component& target)
{
    std::vector<size_t> indices;
    EventsInSweep(from, to, indices);
    // The chosen events are copied first: a called function may edit or
    // destroy this clip.
    Events fired;
    fired.reserve(indices.size());
    for (size_t i : indices)
        fired.push_back(m_Events[i]);
    // Taken while the target is known to exist; after the first call the reference may no longer
    // be used.
    const int32_t targetId = target.GetInstanceId();
    // The loop must read locals only, never members, because this clip may be gone after any call.
    for (AnimationEvent& event : fired)
    {
        // A function may destroy the target as well.
        Vorna::Component* alive = dynamic_cast<Vorna::Component*>(FindLoadedObject(targetId));
        // Events still left are dropped once the target no longer exists.
        if (!alive)
            return;
        FireAnimationEvent(event, nullptr, *alive);
    }
}

// Computes the range once and returns the cached pair until ResetRangeCache. Code that edits
// curves through another way than SetCurve has to cause that reset, or the old bounds remain.
std::pair<float, float> AnimationClip::GetRange()
{
    if (!(m_CachedRange[0] == INFINITY && m_CachedRange[1] == -INFINITY))
        return {m_CachedRange[0], m_CachedRange[1]};
    float start = INFINITY;
    float stop = -INFINITY;
    WidenByCurves(m_RotationCurves, start, stop);
    WidenByCurves(m_PositionCurves, start, stop);
    WidenByCurves(m_ScaleCurves, start, stop);
    WidenByCurves(m_FloatCurves, start, stop);
    // The last object reference holds for one frame.
    const float frame = 1.0f / GetEffectiveSampleRate();
    for (const PPtrCurve& curve : m_PPtrCurves)
    {
        if (curve.curve.empty())
            continue;
        start = std::min(start, curve.curve[0].time);
        // At 25 frames per second a last key at 1.0 extends the range to 1.04.
        stop = std::max(stop, curve.curve[curve.curve.size() - 1].time + frame);
    }
    if (!m_Events.empty())
    {
        // Front and back are the earliest and latest events only because the list is sorted.
        start = std::min(start, m_Events.front().time);
        stop = std::max(stop, m_Events.back().time);
    }
    // Nothing widened the range, so the clip counts as one second long. Storing 0 to 1 also
    // replaces the not-computed mark, so later calls return early.
    if (start == INFINITY && stop == -INFINITY)
    {
        start = 0.0f;
        stop = 1.0f;
    }
    m_CachedRange[0] = start;
    m_CachedRange[1] = stop;
    return {start, stop};
}

// --- Copying a range ---

namespace
{
// Appends to the destination without clearing it. A record whose curve yields nothing for the
// range is left out.
template <class Record>
void CopyRecordsRange(const std::vector<Record>& source, std::vector<Record>& destination, float begin, float end,
                      bool addLoopFrame, float loopTime)
{
    for (const Record& record : source)
    {
        Record copy;
        if (!CopyCurveRange(record.curve, copy.curve, begin, end))
            continue;
        copy.path = record.path;
        // Float records alone carry these three fields here. The test is settled at compile time,
        // so one template serves every record type.
        if constexpr (requires { record.attribute; })
        {
            copy.attribute = record.attribute;
            copy.classID = record.classID;
            copy.script = record.script;
        }
        // Path and attribute are copied unchanged, so a hash already computed for them still
        // holds.
        copy.hash = record.hash;
        copy.curve.SetPreInfinity(8);
        copy.curve.SetPostInfinity(8);
        if (addLoopFrame)
            AddLoopFrame(copy.curve, loopTime);
        destination.push_back(std::move(copy));
    }
}
}  // namespace

// Curves already in the destination stay, and those copied are added behind them without a check
// for equal paths. No change notice is sent from here.
void CopyClipRange(AnimationClip& source, AnimationClip& destination, float first, float last, bool addLoopFrame)
{
    // The two bounds may be given in either order.
    const float begin = std::min(first, last);
    const float end = std::max(first, last);
    // The length of the range plus one source frame: from 1 to 2 at 25 frames per second this is
    // 1.04. The effective rate keeps the division finite.
    const float loopTime = (end - begin) + 1.0f / source.GetEffectiveSampleRate();
    CopyRecordsRange(source.GetRotationCurves(), destination.GetRotationCurves(), begin, end, addLoopFrame, loopTime);
    CopyRecordsRange(source.GetPositionCurves(), destination.GetPositionCurves(), begin, end, addLoopFrame, loopTime);
    CopyRecordsRange(source.GetScaleCurves(), destination.GetScaleCurves(), begin, end, addLoopFrame, loopTime);
    CopyRecordsRange(source.GetFloatCurves(), destination.GetFloatCurves(), begin, end, addLoopFrame, loopTime);
}

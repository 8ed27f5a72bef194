// Transform: re-parenting, path look-up, hierarchy sends and the repair of
// parent and child links after loading.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/GameObjectManager.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Core/GameObject/TransformMessages.h"

namespace
{
// The fixed line of the hierarchy-during-activation error.
constexpr int kHierarchyDuringActivationLine = 250;
// FindRelativeTransform gives up below this nesting, so that a hostile path
// ("../a/../a/...") or a broken hierarchy cannot exhaust the stack.
constexpr int kMaxFindDepth = 2000;
int s_FindDepth = 0;  // main thread only, shared by every search

bool IsBeingDestroyed(Transform* transform)
{
    Vorna::GameObject* gameObject = transform ? transform->GetGameObject() : nullptr;
    return gameObject && gameObject->IsBeingDestroyed();
}

bool IsActivating(Transform* transform)
{
    Vorna::GameObject* gameObject = transform ? transform->GetGameObject() : nullptr;
    return gameObject && gameObject->IsActivating();
}

bool IsActiveInHierarchy(Transform* transform)
{
    Vorna::GameObject* gameObject = transform ? transform->GetGameObject() : nullptr;
    return gameObject && gameObject->IsActive();
}

// --- Whether a father lists a waking child ---
//
// Siblings wake one after another and each asks whether its father lists it.
// Scanned each time, a father of n children costs n * n links read over their
// wake. A father with many children is indexed instead: its links sorted by
// the object they hold, each with its place in the list. The index is only a
// hint: an answer is taken from it after the list itself holds the child at
// that place; anything else scans the list as before. It stays usable while
// the list has the same storage and length and nothing left the registry
// since it was made (no father freed and another made at its address).

/// Fathers with fewer children are scanned: the index would cost more.
constexpr size_t kIndexedChildCount = 16;
/// Fathers indexed at once: siblings of several levels of a hierarchy
/// written depth first wake in turns.
constexpr size_t kIndexedFatherCount = 8;

struct ChildListIndex
{
    const Transform* father = nullptr;
    const TaggedReference* links = nullptr;
    size_t linkCount = 0;
    uint64_t removals = 0;
    std::vector<std::pair<uintptr_t, uint32_t>> places;  // (slot, first place), by slot
};
ChildListIndex s_ChildListIndices[kIndexedFatherCount];  // main thread only
size_t s_NextChildListIndex = 0;

ChildListIndex* FindChildListIndex(const Transform& father, const dynamic_array<TaggedReference>& links)
{
    for (ChildListIndex& index : s_ChildListIndices)
        if (index.father == &father)
        {
            if (index.links == links.data() && index.linkCount == links.size() &&
                index.removals == GetObjectRegistryRemovalCount())
                return &index;
            index.father = nullptr;
            return nullptr;
        }
    return nullptr;
}

/// Indexes links (resolved by the caller just now) as father's list.
void IndexChildList(const Transform& father, const dynamic_array<TaggedReference>& links)
{
    ChildListIndex* index = nullptr;
    for (ChildListIndex& candidate : s_ChildListIndices)
        if (candidate.father == &father)
            index = &candidate;
    if (!index)
    {
        index = &s_ChildListIndices[s_NextChildListIndex];
        s_NextChildListIndex = (s_NextChildListIndex + 1) % kIndexedFatherCount;
    }
    index->father = &father;
    index->links = links.data();
    index->linkCount = links.size();
    index->removals = GetObjectRegistryRemovalCount();
    index->places.clear();
    index->places.reserve(links.size());
    for (size_t i = 0; i < links.size(); ++i)
        index->places.emplace_back(links[i].GetSlot(), uint32_t(i));
    // Stable: among repeats of one object its first place comes first.
    std::stable_sort(index->places.begin(), index->places.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
}

/// The list grew by the child just entered at its end.
void AddLastLinkToIndex(ChildListIndex& index, const dynamic_array<TaggedReference>& links)
{
    const std::pair<uintptr_t, uint32_t> place(links.back().GetSlot(), uint32_t(links.size() - 1));
    const auto at = std::upper_bound(index.places.begin(), index.places.end(), place,
                                     [](const auto& a, const auto& b) { return a.first < b.first; });
    index.places.insert(at, place);
    index.links = links.data();
    index.linkCount = links.size();
}

void ForgetChildListIndex(const Transform& father)
{
    for (ChildListIndex& index : s_ChildListIndices)
        if (index.father == &father)
            index.father = nullptr;
}

/// True when father's list holds child at the place the index gives.
bool IndexShowsListed(const ChildListIndex& index, const dynamic_array<TaggedReference>& links,
                      const Transform& child)
{
    const uintptr_t slot = reinterpret_cast<uintptr_t>(&child);
    const auto found = std::lower_bound(index.places.begin(), index.places.end(), slot,
                                        [](const auto& place, uintptr_t value) { return place.first < value; });
    return found != index.places.end() && found->first == slot && found->second < links.size() &&
           links[found->second].GetSlot() == slot;
}

// The name of a transform is its game object's; "" when detached.
const char* GameObjectNameOf(Transform& transform)
{
    const Vorna::GameObject* gameObject = transform.GetGameObject();
    return gameObject ? gameObject->GetName() : "";
}

class FindDepthGuard
{
public:
    FindDepthGuard() { ++s_FindDepth; }
    ~FindDepthGuard() { --s_FindDepth; }
    FindDepthGuard(const FindDepthGuard&) = delete;
    FindDepthGuard& operator=(const FindDepthGuard&) = delete;
    bool TooDeep() const { return s_FindDepth > kMaxFindDepth; }
};

// Infinities and NaNs (all exponent bits set) become 0.
bool ZeroNonFinite(float& value)
{
    if (std::isfinite(value))
        return false;
    value = 0.0f;
    return true;
}
}  // namespace

// --- Re-parenting ---

bool Transform::SetParent(Transform* newFather, int options)
{
    if (IsBeingDestroyed(this) || IsBeingDestroyed(newFather))
        return false;
    Transform* oldFather = GetParent();
    if (IsActivating(oldFather) || IsActivating(newFather))
    {
        LogError(kHierarchyChangeDuringActivation, GetInstanceId(), kHierarchyDuringActivationLine);
        return false;
    }
    if (newFather && newFather->IsChildOf(*this))
        return false;

    Vector3f worldPosition;
    Quaternionf worldRotation;
    GetPositionAndRotation(worldPosition, worldRotation);
    const Matrix3x3f worldRotationAndScale = GetWorldRotationAndScale();

    RemoveFromParent();
    if (newFather)
        newFather->m_Children.PushBack(TaggedReference(this));
    m_Father.SetObject(newFather);

    if ((options & kDisableNotifications) == 0)
    {
        if ((options & kWorldPositionStays) != 0)
        {
            SetRotation(worldRotation);
            SetPosition(worldPosition);
            SetWorldRotationAndScale(worldRotationAndScale);
            SendTransformChanged(kParentChanged);
        }
        else
            SendTransformChanged(kEverythingChanged);
    }
    MarkChangedRecursive();
    return true;
}

void Transform::RemoveFromParent()
{
    Transform* father = GetParent();
    if (!father)
        return;
    dynamic_array<TaggedReference>& siblings = father->m_Children;
    if (!siblings.empty() && siblings.back().Resolve() == this)
    {
        siblings.PopBack();
        return;
    }
    for (size_t i = 0; i < siblings.size(); ++i)
    {
        if (siblings[i].Resolve() != this)
            continue;
        for (size_t k = i + 1; k < siblings.size(); ++k)
            siblings[k - 1] = siblings[k];
        siblings.PopBack();
        return;
    }
}

// --- Look-up ---

Transform* Transform::FindRelativeTransform(const char* path)
{
    FindDepthGuard guard;
    if (guard.TooDeep() || !path)
        return nullptr;
    if (*path == '\0')
        return this;

    if (path[0] == '.' && path[1] == '.')
    {
        if (path[2] == '\0')
            return GetParent();
        if (path[2] == '/')
        {
            Transform* father = GetParent();
            return father ? father->FindRelativeTransform(path + 3) : nullptr;
        }
        // "..name" is an ordinary name.
    }
    if (path[0] == '/')
        return FindGameObjectByPath(path);

    const char* slash = std::strchr(path, '/');
    const size_t segmentLength = slash ? size_t(slash - path) : std::strlen(path);
    for (int i = 0; i < GetChildCount(); ++i)
    {
        Transform* child = GetChild(i);
        if (!child)
            continue;
        const char* name = GameObjectNameOf(*child);
        if (std::strlen(name) != segmentLength || std::memcmp(name, path, segmentLength) != 0)
            continue;
        if (!slash)
            return child;
        // Siblings may share a name: a later one may hold the rest.
        if (Transform* found = child->FindRelativeTransform(slash + 1))
            return found;
    }
    return nullptr;
}

Transform* FindGameObjectByPath(const char* path)
{
    if (!path)
        return nullptr;
    const bool rootsOnly = path[0] == '/';
    if (rootsOnly)
        ++path;
    if (*path == '\0')
        return nullptr;
    Vorna::GameObjectManager* manager = Vorna::GetGameObjectManager();
    if (!manager)
        return nullptr;

    Transform* result = nullptr;
    auto tryGameObject = [&](Vorna::GameObject& gameObject) {
        if (result)
            return;
        // The name must be a whole segment: "Car" does not name "Cart/...",
        // and an unnamed object does not match every path.
        const char* name = gameObject.GetName();
        const size_t nameLength = std::strlen(name);
        if (std::strncmp(name, path, nameLength) != 0 || (path[nameLength] != '/' && path[nameLength] != '\0'))
            return;
        Transform* transform = gameObject.GetTransform();
        if (!transform || (rootsOnly && transform->GetParent()))
            return;
        const char* rest = path + nameLength;
        if (*rest == '/')
            ++rest;
        if (*rest == '\0')
        {
            if (gameObject.IsActive())
                result = transform;
            return;
        }
        Transform* found = transform->FindRelativeTransform(rest);
        if (IsActiveInHierarchy(found))
            result = found;
    };
    manager->ForEach(Vorna::GameObjectManager::kTaggedList, tryGameObject);
    manager->ForEach(Vorna::GameObjectManager::kUntaggedList, tryGameObject);
    return result;
}

// --- Hierarchy sends ---

void Transform::SendMessageToHierarchy(const MessageIdentifier& message, MessageData& data)
{
    if (Vorna::GameObject* gameObject = GetGameObject())
        Vorna::SendMessageToGameObject(*gameObject, message, data);
    for (int i = 0; i < GetChildCount(); ++i)
        if (Transform* child = GetChild(i))
            child->SendMessageToHierarchy(message, data);
}

// --- Repair after loading ---

void Transform::CheckConsistency()
{
    Component::CheckConsistency();

    bool poseRepaired = false;
    for (int i = 0; i < 4; ++i)
        poseRepaired |= ZeroNonFinite(m_LocalRotation[i]);
    for (int i = 0; i < 3; ++i)
    {
        poseRepaired |= ZeroNonFinite(m_LocalPosition[i]);
        poseRepaired |= ZeroNonFinite(m_LocalScale[i]);
    }
    const float length = Magnitude(m_LocalRotation);
    m_LocalRotation = length < 0.00001f ? Quaternionf::Identity() : m_LocalRotation / length;
    if (poseRepaired)
    {
        // The kind and the cache were derived from the broken values.
        UpdateScaleKind();
        m_CacheValid = 0;
    }

    BreakFatherLoop();
    if (Transform* father = GetParent())
    {
        dynamic_array<TaggedReference>& siblings = father->m_Children;
        ChildListIndex* index =
            siblings.size() >= kIndexedChildCount ? FindChildListIndex(*father, siblings) : nullptr;
        if (!index || !IndexShowsListed(*index, siblings, *this))
        {
            // Every link is resolved, as the list is read through.
            bool listed = false;
            for (TaggedReference& reference : siblings)
                listed |= reference.Resolve() == this;
            if (!listed)
                siblings.PushBack(TaggedReference(this));
            if (index && !listed)
                AddLastLinkToIndex(*index, siblings);
            else if (siblings.size() >= kIndexedChildCount)
                IndexChildList(*father, siblings);  // new, or the list changed in place
        }
    }
    RepairChildLinks();
}

void Transform::BreakFatherLoop()
{
    // A file can name a transform as its own father, or two transforms as
    // each other's. Every walk up or down such a hierarchy would run without
    // end, so the loop is cut where the walk up from this transform enters it
    // (this transform itself when it is on the loop): that transform becomes
    // a root and leaves its father's children. The other members are then on
    // a plain chain and pass their own checks without a word.
    // Floyd's walk: two walkers, one twice as fast, meet inside a loop.
    Transform* slow = this;
    Transform* fast = this;
    do
    {
        fast = fast->GetParent();
        if (!fast)
            return;
        fast = fast->GetParent();
        if (!fast)
            return;
        slow = slow->GetParent();
    } while (slow != fast);
    // From here and from the meeting point, in step, the walkers meet where
    // the chain enters the loop.
    Transform* entry = this;
    while (entry != slow)
    {
        entry = entry->GetParent();
        slow = slow->GetParent();
    }
    Transform* father = entry->GetParent();
    dynamic_array<TaggedReference>& siblings = father->m_Children;
    size_t kept = 0;
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i].Resolve() != entry)
            siblings[kept++] = siblings[i];
    while (siblings.size() > kept)
        siblings.PopBack();
    ForgetChildListIndex(*father);
    entry->m_Father = TaggedReference();
    LogError(FormatLogText(kTransformFatherLoop, GameObjectNameOf(*entry)), entry->GetInstanceId(),
             kTransformFatherLoopLine);
}

void Transform::RepairChildLinks()
{
    // One pass in list order, each link resolved once. A child listed more
    // than once keeps its first place; its later links go without a word of
    // their own, the error for the repeats is logged where it is kept. The
    // kept links close up in order at the end.
    const size_t count = m_Children.size();
    if (count == 0)
        return;
    std::vector<Object*> linked(count);
    for (size_t i = 0; i < count; ++i)
        linked[i] = m_Children[i].Resolve();
    std::vector<Object*> sorted(linked);
    std::sort(sorted.begin(), sorted.end());
    std::vector<char> kept(count, 0);  // by place in sorted: that object kept already
    size_t keptCount = 0;
    for (size_t i = 0; i < count; ++i)
    {
        Object* object = linked[i];
        const size_t rank = size_t(std::lower_bound(sorted.begin(), sorted.end(), object) - sorted.begin());
        if (kept[rank])
            continue;
        Transform* child = ObjectCast<Transform>(object);
        if (!child)
        {
            LogError(kTransformChildCannotBeLoaded, GetInstanceId(), kTransformChildCannotBeLoadedLine);
            continue;
        }
        if (child->GetParent() != this)
        {
            LogError(kTransformChildHasAnotherParent, child->GetInstanceId(), kTransformChildHasAnotherParentLine);
            continue;
        }
        kept[rank] = 1;
        if (rank + 1 < count && sorted[rank + 1] == object)
            LogError(kTransformChildLinkedMultipleTimes, child->GetInstanceId(), kTransformChildLinkedMultipleTimesLine);
        m_Children[keptCount++] = m_Children[i];
    }
    if (keptCount == count)
        return;
    while (m_Children.size() > keptCount)
        m_Children.PopBack();
    ForgetChildListIndex(*this);
}

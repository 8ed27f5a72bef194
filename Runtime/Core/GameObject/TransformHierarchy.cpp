// Transform: re-parenting, path look-up, hierarchy sends and the repair of
// parent and child links after loading.
#include <cmath>
#include <cstring>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/GameObjectManager.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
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

    if (Transform* father = GetParent())
    {
        bool listed = false;
        for (TaggedReference& reference : father->m_Children)
            listed |= reference.Resolve() == this;
        if (!listed)
            father->m_Children.PushBack(TaggedReference(this));
    }
    RepairChildLinks();
}

void Transform::RepairChildLinks()
{
    const auto eraseChildAt = [this](size_t index) {
        for (size_t k = index + 1; k < m_Children.size(); ++k)
            m_Children[k - 1] = m_Children[k];
        m_Children.PopBack();
    };
    for (size_t i = 0; i < m_Children.size();)
    {
        Transform* child = m_Children[i].ResolveAs<Transform>();
        if (!child)
        {
            eraseChildAt(i);
            LogError(kTransformChildCannotBeLoaded, GetInstanceId(), kTransformChildCannotBeLoadedLine);
            continue;
        }
        if (child->GetParent() != this)
        {
            eraseChildAt(i);
            LogError(kTransformChildHasAnotherParent, child->GetInstanceId(), kTransformChildHasAnotherParentLine);
            continue;
        }
        bool removedDuplicate = false;
        for (size_t k = i + 1; k < m_Children.size();)
        {
            if (m_Children[k].Resolve() == child)
            {
                eraseChildAt(k);
                removedDuplicate = true;
            }
            else
                ++k;
        }
        if (removedDuplicate)
            LogError(kTransformChildLinkedMultipleTimes, child->GetInstanceId(), kTransformChildLinkedMultipleTimesLine);
        ++i;
    }
}

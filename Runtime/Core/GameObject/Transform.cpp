#include "Runtime/Core/GameObject/Transform.h"

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"

namespace
{
// The fixed line of the hierarchy-during-activation error.
constexpr int kHierarchyDuringActivationLine = 250;

// The transform a link names, if it is alive now; nothing is loaded.
Transform* AliveTransform(TaggedReference& reference)
{
    Object* object = reference.IsResolved() ? reference.Resolve() : FindLoadedObject(reference.GetInstanceId());
    return ObjectCast<Transform>(object);
}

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
}  // namespace

Transform::Transform(int memoryLabel) : Component(memoryLabel), m_Children(kMemDynamicArray) {}

Transform::~Transform()
{
    // Neither the father nor the children may keep a link to freed memory.
    if (AliveTransform(m_Father))
        RemoveFromParent();
    for (TaggedReference& reference : m_Children)
        if (Transform* child = AliveTransform(reference))
            if (child->m_Father.GetSlot() == reinterpret_cast<uintptr_t>(this))
                child->m_Father = TaggedReference();
}

uint32_t Transform::GetSupportedMessages()
{
    Vorna::GameObject* gameObject = GetGameObject();
    return gameObject && gameObject->WillHandleMessage(kOnTransformChanged) ? uint32_t(kSupportsTransformChanged) : 0u;
}

void Transform::SupportedMessagesDidChange(uint32_t mask)
{
    m_HasListeners = (mask & kSupportsTransformChanged) != 0 ? 1 : 0;
}

Transform* Transform::GetParent()
{
    return m_Father.ResolveAs<Transform>();
}

Transform* Transform::GetChild(int index)
{
    if (index < 0 || index >= GetChildCount())
        return nullptr;
    return m_Children[size_t(index)].ResolveAs<Transform>();
}

Transform& Transform::GetRoot()
{
    Transform* root = this;
    while (Transform* father = root->GetParent())
        root = father;
    return *root;
}

int Transform::GetDepth()
{
    int depth = 0;
    for (Transform* father = GetParent(); father; father = father->GetParent())
        ++depth;
    return depth;
}

bool Transform::IsChildOf(Transform& other)
{
    for (Transform* t = this; t; t = t->GetParent())
        if (t == &other)
            return true;
    return false;
}

bool Transform::SetParent(Transform* newFather, int options)
{
    if (IsBeingDestroyed(this) || IsBeingDestroyed(newFather))
        return false;
    Transform* oldFather = GetParent();
    if (IsActivating(oldFather) || IsActivating(newFather))
    {
        ReportLogMessage(kHierarchyChangeDuringActivation, 0, "", kHierarchyDuringActivationLine, kLogModeError,
                         GetInstanceId());
        return false;
    }
    if (newFather && newFather->IsChildOf(*this))
        return false;

    RemoveFromParent();
    if (newFather)
        newFather->m_Children.PushBack(TaggedReference(this));
    m_Father.SetObject(newFather);

    // FIXME: the pose notices (32, or 43 without kWorldPositionStays) come
    // with the pose; for now only the activation follows the new father.
    (void)options;
    if (Vorna::GameObject* gameObject = GetGameObject())
        gameObject->RefreshActivation();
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

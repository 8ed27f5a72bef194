#pragma once
// A walk over a game object's components that tolerates what the components
// do when they are called: removing or destroying themselves or siblings,
// adding components, destroying the game object.
//
// Until the list changes the walk is a plain index loop. When the list's
// version changes, the walk starts again from the front and skips the
// components it has already visited (by instance id), so that no component
// is visited twice, none that was removed is visited, and none that is still
// listed is missed. The walk ends when the game object is destroyed.
//
// Internal to Runtime/Core/GameObject.
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Object/ObjectRegistry.h"

namespace Vorna
{
class ComponentWalk
{
public:
    struct AliveNow
    {
    };
    explicit ComponentWalk(GameObject& gameObject)
        : m_GameObject(&gameObject),
          m_GameObjectId(gameObject.GetInstanceId()),
          m_Version(gameObject.GetComponentListVersion())
    {
        m_Visited.ClearKeepingMemory();
    }
    /// For a game object the caller knows to be alive now.
    ComponentWalk(GameObject& gameObject, AliveNow) : ComponentWalk(gameObject)
    {
        m_Confirmed = true;
        m_ConfirmedAt = GetObjectRegistryRemovalCount();
    }
    /// The walk a caller began as ComponentWalk(gameObject, AliveNow()) and
    /// carried as far as returning the component at receiverIndex (key as
    /// VisitKey gives it) itself: the version and removal count are the ones
    /// that walk would have read at its start. The game object is not read,
    /// as the component may have destroyed it.
    struct Resume
    {
        int32_t gameObjectId;
        uint32_t version;
        uint64_t confirmedAt;
        int receiverIndex;
        uintptr_t receiverKey;
    };
    ComponentWalk(GameObject& gameObject, const Resume& resume)
        : m_GameObject(&gameObject), m_GameObjectId(resume.gameObjectId), m_Version(resume.version)
    {
        m_Visited.ClearKeepingMemory();
        m_Index = resume.receiverIndex + 1;
        m_Confirmed = true;
        m_ConfirmedAt = resume.confirmedAt;
        m_Visited.PushBack(resume.receiverKey);
    }
    /// The key the walk remembers a component by, from its instance id and
    /// address.
    static uintptr_t VisitKey(int32_t id, const void* component)
    {
        return id != 0 ? uintptr_t(uint32_t(id)) << 1 : reinterpret_cast<uintptr_t>(component) | 1u;
    }
    ComponentWalk(const ComponentWalk&) = delete;
    ComponentWalk& operator=(const ComponentWalk&) = delete;

    /// The next component whose stored class id passes accept(classId), or
    /// null at the end.
    template <class Accept>
    Component* Next(Accept accept)
    {
        if (!GameObjectAlive())
            return nullptr;
        if (m_GameObject->GetComponentListVersion() != m_Version)
        {
            m_Version = m_GameObject->GetComponentListVersion();
            m_Index = 0;
            m_Restarted = true;
        }
        while (m_Index < m_GameObject->GetComponentCount())
        {
            const int index = m_Index++;
            if (!accept(m_GameObject->GetComponentClassIdAt(index)))
                continue;
            Component* component = m_GameObject->GetComponentAt(index);
            if (!component)
                continue;
            const uintptr_t key = Key(*component);
            if (m_Restarted && WasVisited(key))
                continue;
            m_Visited.PushBack(key);
            m_ClassId = m_GameObject->GetComponentClassIdAt(index);
            return component;
        }
        return nullptr;
    }
    Component* Next()
    {
        return Next([](int) { return true; });
    }
    /// The stored class id of the component Next returned last.
    int GetClassId() const { return m_ClassId; }

private:
    // A registered game object that is no longer in the registry was
    // destroyed by the last component called.
    // Once a lookup has confirmed it, the answer holds for as long as the
    // registry has removed nothing: ids are never reused, and every
    // destruction raises the removal count.
    bool GameObjectAlive()
    {
        if (m_GameObjectId == 0)
            return true;
        const uint64_t removals = GetObjectRegistryRemovalCount();
        if (m_Confirmed && removals == m_ConfirmedAt)
            return true;
        m_Confirmed = FindLoadedObject(m_GameObjectId) == m_GameObject;
        m_ConfirmedAt = removals;
        return m_Confirmed;
    }
    // Instance ids are never reused at run time; unregistered components
    // (code that assembles hidden objects) fall back to their address.
    static uintptr_t Key(Component& component) { return VisitKey(component.GetInstanceId(), &component); }
    bool WasVisited(uintptr_t key) const
    {
        for (uintptr_t visited : m_Visited)
            if (visited == key)
                return true;
        return false;
    }

    GameObject* m_GameObject;
    int32_t m_GameObjectId;
    uint32_t m_Version;
    int m_Index = 0;
    int m_ClassId = 0;
    bool m_Restarted = false;
    bool m_Confirmed = false;
    uint64_t m_ConfirmedAt = 0;
    // Most game objects have a handful of components: their keys fit here
    // without an allocation per walk.
    static constexpr size_t kInlineVisited = 8;
    uintptr_t m_InlineVisited[kInlineVisited];
    dynamic_array<uintptr_t> m_Visited{m_InlineVisited, kInlineVisited, kMemTempAlloc};
};
}  // namespace Vorna

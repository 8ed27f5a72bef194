#pragma once
// The lists of active game objects: list 0 holds those with a tag, list 1
// the untagged ones, each in order of (re)insertion, newest last. Searches by
// tag and by path walk them. Made by the GameObject class's initialise
// callback and released by its clean-up.
#include "Runtime/Core/GameObject/GameObject.h"

namespace Vorna
{
class GameObjectManager
{
public:
    enum ListIndex
    {
        kTaggedList = 0,
        kUntaggedList = 1,
        kListCount = 2,
    };

    GameObjectManager();
    /// Unlinks every member, so no game object points at a freed head.
    ~GameObjectManager();
    GameObjectManager(const GameObjectManager&) = delete;
    GameObjectManager& operator=(const GameObjectManager&) = delete;

    /// Appends an unlinked node at the end of the list.
    void Append(GameObjectListNode& node, ListIndex list);
    static void Unlink(GameObjectListNode& node);
    void Clear();

    int Count(ListIndex list) const;
    /// Calls f(GameObject&) for every member in order; f may unlink the one
    /// it is given.
    template <class F>
    void ForEach(ListIndex list, F f)
    {
        GameObjectListNode& head = m_Lists[list];
        for (GameObjectListNode* node = head.next; node != &head;)
        {
            GameObjectListNode* next = node->next;
            f(*node->owner);
            node = next;
        }
    }

private:
    GameObjectListNode m_Lists[kListCount];  // circular; the head is a sentinel
};

/// Null outside the GameObject class's initialise and clean-up callbacks.
GameObjectManager* GetGameObjectManager();
}  // namespace Vorna

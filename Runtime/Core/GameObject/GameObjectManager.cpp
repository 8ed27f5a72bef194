/*
 * Links caller-supplied nodes into circular lists, so adding or removing one allocates nothing and
 * needs no search. Each list's head is a sentinel that joins both ends, and Append, Unlink, Clear
 * and Count rely on that ring staying closed. Clean-up unlinks the nodes before the manager
 * pointer goes back to null.
 */
#include "Runtime/Core/GameObject/GameObjectManager.h"

#include <new>

#include "Runtime/Core/Messages/MessageHandler.h"

namespace Vorna
{
namespace
{
// The manager lives in static storage between the class's initialise and
// clean-up callbacks: two list heads need no heap block.
alignas(GameObjectManager) unsigned char s_ManagerStorage[sizeof(GameObjectManager)];
GameObjectManager* s_Manager = nullptr;
}  // namespace

GameObjectManager::GameObjectManager()
{
    for (GameObjectListNode& head : m_Lists)
        head.previous = head.next = &head;
}

GameObjectManager::~GameObjectManager()
{
    Clear();
}

void GameObjectManager::Append(GameObjectListNode& node, ListIndex list)
{
    GameObjectListNode& head = m_Lists[list];
    node.previous = head.previous;
    node.next = &head;
    // head.previous still names the old last node, so this must come before the next line; in an
    // empty list it is the head itself.
    head.previous->next = &node;
    head.previous = &node;
}

void GameObjectManager::Unlink(GameObjectListNode& node)
{
    if (!node.IsLinked())
        return;
    node.previous->next = node.next;
    node.next->previous = node.previous;
    node.previous = node.next = nullptr;
}

void GameObjectManager::Clear()
{
    for (GameObjectListNode& head : m_Lists)
        while (head.next != &head)
            Unlink(*head.next);
}

int GameObjectManager::Count(ListIndex list) const
{
    int count = 0;
    for (const GameObjectListNode* node = m_Lists[list].next; node != &m_Lists[list]; node = node->next)
        ++count;
    return count;
}

GameObjectManager* GetGameObjectManager()
{
    return s_Manager;
}

void InitializeGameObjectClass()
{
    if (s_Manager)
    {
        // A repeated initialise keeps the manager and only empties its lists.
        s_Manager->Clear();
        return;
    }
    s_Manager = new (s_ManagerStorage) GameObjectManager();
}

void CleanupGameObjectClass()
{
    if (s_Manager)
    {
        // The storage is static, so the destructor is called directly and nothing is deleted.
        s_Manager->~GameObjectManager();
        s_Manager = nullptr;
    }
    ReleaseMessageHandler();
}
}  // namespace Vorna

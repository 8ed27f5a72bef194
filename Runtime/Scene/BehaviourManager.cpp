#include "Runtime/Scene/BehaviourManager.h"

#include "Runtime/Scene/Behaviour.h"

namespace
{
BaseBehaviourManager* s_BehaviourManager = nullptr;
BaseBehaviourManager* s_FixedBehaviourManager = nullptr;
BaseBehaviourManager* s_LateBehaviourManager = nullptr;
BaseBehaviourManager* s_UpdateManager = nullptr;

// Clears the links of every node of the list; the head stays a valid empty head.
void UnlinkAll(BehaviourListNode& head)
{
    while (!head.IsEmptyHead())
        head.next->Unlink();
}

int CountNodes(const BehaviourListNode& head)
{
    int count = 0;
    for (const BehaviourListNode* node = head.next; node != &head; node = node->next)
        ++count;
    return count;
}
}  // namespace

BaseBehaviourManager::BaseBehaviourManager() = default;

BaseBehaviourManager::~BaseBehaviourManager()
{
    for (Slot* slot : m_Slots)
    {
        // A behaviour that outlives its manager must find its node unlinked,
        // not pointing into the freed slot.
        UnlinkAll(slot->active);
        UnlinkAll(slot->pending);
        delete slot;
    }
}

size_t BaseBehaviourManager::UpperBound(int executionOrder) const
{
    size_t low = 0;
    size_t high = m_Slots.size();
    while (low < high)
    {
        const size_t middle = (low + high) / 2;
        if (m_Slots[middle]->executionOrder <= executionOrder)
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

void BaseBehaviourManager::AddBehaviour(BehaviourListNode& node, int executionOrder)
{
    node.Unlink();
    const size_t position = UpperBound(executionOrder);
    Slot* slot = position > 0 ? m_Slots[position - 1] : nullptr;
    if (!slot || slot->executionOrder != executionOrder)
    {
        slot = new Slot();
        slot->executionOrder = executionOrder;
        slot->active.MakeHead();
        slot->pending.MakeHead();
        m_Slots.PushBack(slot);
        for (size_t i = m_Slots.size() - 1; i > position; --i)
            m_Slots[i] = m_Slots[i - 1];
        m_Slots[position] = slot;
    }
    node.AppendTo(slot->pending);
}

void BaseBehaviourManager::RemoveBehaviour(BehaviourListNode& node)
{
    node.Unlink();
}

int BaseBehaviourManager::GetMemberCount() const
{
    int count = 0;
    for (const Slot* slot : m_Slots)
        count += CountNodes(slot->active) + CountNodes(slot->pending);
    return count;
}

template <void (Behaviour::*Method)()>
void BaseBehaviourManager::RunPass()
{
    for (Slot* slot : m_Slots)
        SpliceToEnd(slot->pending, slot->active);

    // Slots may be created while members run, which moves the array: find
    // the next slot by order rather than by index.
    for (size_t index = 0; index < m_Slots.size();)
    {
        Slot& slot = *m_Slots[index];
        const int executionOrder = slot.executionOrder;

        BehaviourListNode running;
        running.MakeHead();
        SpliceToEnd(slot.active, running);
        while (!running.IsEmptyHead())
        {
            BehaviourListNode& node = *running.next;
            node.Unlink();
            node.AppendTo(slot.active);
            // The call may unlink or destroy node, add or remove others and
            // create slots; nothing here touches node afterwards.
            (node.owner->*Method)();
        }
        // Empty now; the head's destructor would otherwise unlink a node left
        // on it from a stack frame that is gone.
        UnlinkAll(running);

        index = UpperBound(executionOrder);
    }
}

void BehaviourManager::Update()
{
    RunPass<&Behaviour::Update>();
}

void FixedBehaviourManager::Update()
{
    RunPass<&Behaviour::FixedUpdate>();
}

void LateBehaviourManager::Update()
{
    RunPass<&Behaviour::LateUpdate>();
}

void UpdateManager::Update()
{
    RunPass<&Behaviour::Update>();
}

BaseBehaviourManager* GetBehaviourManager()
{
    return s_BehaviourManager;
}

BaseBehaviourManager* GetFixedBehaviourManager()
{
    return s_FixedBehaviourManager;
}

BaseBehaviourManager* GetLateBehaviourManager()
{
    return s_LateBehaviourManager;
}

BaseBehaviourManager* GetUpdateManager()
{
    return s_UpdateManager;
}

void InitializeBehaviourManagers()
{
    CleanupBehaviourManagers();
    s_BehaviourManager = new BehaviourManager();
    s_FixedBehaviourManager = new FixedBehaviourManager();
    s_LateBehaviourManager = new LateBehaviourManager();
    s_UpdateManager = new UpdateManager();
}

void CleanupBehaviourManagers()
{
    BaseBehaviourManager** managers[] = {&s_BehaviourManager, &s_FixedBehaviourManager, &s_LateBehaviourManager,
                                         &s_UpdateManager};
    for (BaseBehaviourManager** manager : managers)
    {
        delete *manager;
        *manager = nullptr;
    }
}

#include "Runtime/Scene/ObjectUserList.h"

#include <algorithm>

#include "Runtime/Core/Messages/MessageHandler.h"

void ObjectUserLink::Clear()
{
    if (m_Target)
        m_Target->RemoveEntry(m_Index);
    m_Target = nullptr;
    m_Index = -1;
}

ObjectUserList::~ObjectUserList()
{
    if (m_SendAlive)
        *m_SendAlive = false;
    Clear();
}

void ObjectUserList::AddUser(ObjectUserLink& link)
{
    link.Clear();
    link.m_Target = this;
    link.m_Index = int32_t(m_Entries.size());
    m_Entries.PushBack(Entry{&link, -1});
}

void ObjectUserList::LinkLists(ObjectUserList& a, ObjectUserList& b)
{
    const int32_t aCount = int32_t(a.m_Entries.size());
    a.m_Entries.PushBack(Entry{&b, int32_t(b.m_Entries.size())});
    b.m_Entries.PushBack(Entry{&a, aCount});
}

ObjectUserLink* ObjectUserList::GetEntryLink(int index) const
{
    const Entry& entry = m_Entries[size_t(index)];
    return entry.index == -1 ? static_cast<ObjectUserLink*>(entry.target) : nullptr;
}

ObjectUserList* ObjectUserList::GetEntryList(int index) const
{
    const Entry& entry = m_Entries[size_t(index)];
    return entry.index != -1 ? static_cast<ObjectUserList*>(entry.target) : nullptr;
}

// Moves an entry and tells its counterpart where it went.
void ObjectUserList::MoveEntry(size_t from, size_t to)
{
    const Entry entry = m_Entries[from];
    m_Entries[to] = entry;
    if (entry.index == -1)
        static_cast<ObjectUserLink*>(entry.target)->m_Index = int32_t(to);
    else
        static_cast<ObjectUserList*>(entry.target)->m_Entries[size_t(entry.index)].index = int32_t(to);
}

void ObjectUserList::RemoveEntry(int index)
{
    const size_t i = size_t(index);
    if (index < 0 || i >= m_Entries.size())
        return;
    const size_t last = m_Entries.size() - 1;
    if (m_Sending && index < m_Unvisited)
    {
        // An entry the running send has not reached yet: fill its place from
        // the unvisited part, and the place that leaves from the visited part,
        // so nothing already visited moves below the send's position.
        const size_t boundary = size_t(m_Unvisited) - 1;
        if (i != boundary)
            MoveEntry(boundary, i);
        if (last != boundary)
            MoveEntry(last, boundary);
        --m_Unvisited;
    }
    else if (i != last)
        MoveEntry(last, i);
    m_Entries.PopBack();
}

void ObjectUserList::Clear()
{
    // Read the size each step: removing a linked list's counterpart can
    // move an entry of this list that points back at it.
    for (size_t i = 0; i < m_Entries.size(); ++i)
    {
        const Entry entry = m_Entries[i];
        if (entry.index == -1)
        {
            ObjectUserLink* link = static_cast<ObjectUserLink*>(entry.target);
            link->m_Target = nullptr;
            link->m_Index = -1;
        }
        else
        {
            static_cast<ObjectUserList*>(entry.target)->RemoveEntry(entry.index);
        }
    }
    m_Entries.Clear();
    m_Unvisited = 0;
}

Object* ObjectUserList::OwnerOfEntry(size_t index) const
{
    const Entry& entry = m_Entries[index];
    return entry.index == -1 ? static_cast<ObjectUserLink*>(entry.target)->m_Owner
                             : static_cast<ObjectUserList*>(entry.target)->m_Owner;
}

void ObjectUserList::SendMessageToUsers(const MessageIdentifier& message)
{
    // A receiver that sends through this list again gets a walk of its own;
    // the outer walk goes on from where it was.
    const bool outerSending = m_Sending;
    const int outerUnvisited = m_Unvisited;
    bool* const outerAlive = m_SendAlive;
    bool alive = true;
    m_SendAlive = &alive;
    m_Sending = true;
    m_Unvisited = int(m_Entries.size());

    while (m_Unvisited > 0)
    {
        if (m_Unvisited > int(m_Entries.size()))
            m_Unvisited = int(m_Entries.size());
        if (m_Unvisited == 0)
            break;
        --m_Unvisited;
        if (Object* owner = OwnerOfEntry(size_t(m_Unvisited)))
            SendMessageToObject(*owner, message);
        if (!alive)
        {
            if (outerAlive)
                *outerAlive = false;
            return;  // a receiver destroyed this list
        }
    }

    m_Sending = outerSending;
    m_Unvisited = outerSending ? std::min(outerUnvisited, int(m_Entries.size())) : 0;
    m_SendAlive = outerAlive;
}

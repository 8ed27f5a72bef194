#pragma once
// The node of an intrusive circular doubly linked list, as lights sit in the
// light manager's list. Both links are null while the node is in no list.
struct ListElement
{
    ListElement* m_Prev = nullptr;
    ListElement* m_Next = nullptr;

    ListElement() = default;
    ListElement(const ListElement&) = delete;
    ListElement& operator=(const ListElement&) = delete;
    ~ListElement() { RemoveFromList(); }

    bool IsInList() const { return m_Next != nullptr; }
    void RemoveFromList()
    {
        if (!IsInList())
            return;
        m_Prev->m_Next = m_Next;
        m_Next->m_Prev = m_Prev;
        m_Prev = m_Next = nullptr;
    }
    /// Links this node in before position (at the tail when position is the
    /// list's head).
    void InsertBefore(ListElement& position)
    {
        m_Prev = position.m_Prev;
        m_Next = &position;
        m_Prev->m_Next = this;
        position.m_Prev = this;
    }
};

#pragma once
// BehaviourListNode: the link of a behaviour in one update list of a
// behaviour manager. A behaviour embeds one node per list it can join, so
// joining and leaving allocate nothing.
//
// Lists are circular and doubly linked through a head node (owner null); a
// list is empty when its head's next is the head. A node that is in no list
// has both links null.
//
// A node leaves its list when it is destroyed: a behaviour destroyed while
// registered (even in the middle of a manager's pass) can never leave a list
// pointing at freed memory.
class Behaviour;

struct BehaviourListNode
{
    BehaviourListNode* previous = nullptr;
    BehaviourListNode* next = nullptr;
    Behaviour* owner = nullptr;  // null for a list's head

    explicit BehaviourListNode(Behaviour* nodeOwner = nullptr) : owner(nodeOwner) {}
    ~BehaviourListNode() { Unlink(); }
    BehaviourListNode(const BehaviourListNode&) = delete;
    BehaviourListNode& operator=(const BehaviourListNode&) = delete;

    bool IsLinked() const { return next != nullptr; }

    /// Makes this node an empty list head.
    void MakeHead() { previous = next = this; }
    bool IsEmptyHead() const { return next == this; }

    /// Appends this (unlinked) node at the end of the list of head.
    void AppendTo(BehaviourListNode& head)
    {
        previous = head.previous;
        next = &head;
        head.previous->next = this;
        head.previous = this;
    }

    /// Leaves whatever list holds the node; nothing when it is in none.
    void Unlink()
    {
        if (!next)
            return;
        previous->next = next;
        next->previous = previous;
        previous = next = nullptr;
    }
};

/// Moves every node of the list of from, in order, to the end of the list of
/// to; from is left empty.
inline void SpliceToEnd(BehaviourListNode& from, BehaviourListNode& to)
{
    if (from.IsEmptyHead())
        return;
    BehaviourListNode* first = from.next;
    BehaviourListNode* last = from.previous;
    first->previous = to.previous;
    to.previous->next = first;
    last->next = &to;
    to.previous = last;
    from.MakeHead();
}

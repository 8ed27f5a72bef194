#pragma once
// A small intrusive doubly linked list: the node lives in its owner, the
// list is a ring around a head node. Linking a linked node unlinks it first.
// Main thread only.

template <class T>
struct PhysicsListNode
{
    PhysicsListNode* previous = nullptr;
    PhysicsListNode* next = nullptr;
    T* owner = nullptr;

    PhysicsListNode() = default;
    explicit PhysicsListNode(T* ownerOfNode) : owner(ownerOfNode) {}
    PhysicsListNode(const PhysicsListNode&) = delete;
    PhysicsListNode& operator=(const PhysicsListNode&) = delete;
    ~PhysicsListNode() { Unlink(); }

    bool IsLinked() const { return next != nullptr; }
    void Unlink()
    {
        if (!next)
            return;
        previous->next = next;
        next->previous = previous;
        previous = next = nullptr;
    }
};

template <class T>
class PhysicsList
{
public:
    using Node = PhysicsListNode<T>;

    PhysicsList() { m_Head.previous = m_Head.next = &m_Head; }
    PhysicsList(const PhysicsList&) = delete;
    PhysicsList& operator=(const PhysicsList&) = delete;
    /// Leaves every node unlinked.
    ~PhysicsList() { Clear(); }

    void Append(Node& node)
    {
        node.Unlink();
        node.previous = m_Head.previous;
        node.next = &m_Head;
        m_Head.previous->next = &node;
        m_Head.previous = &node;
    }
    void Clear()
    {
        while (m_Head.next != &m_Head)
            m_Head.next->Unlink();
    }
    bool IsEmpty() const { return m_Head.next == &m_Head; }
    int Count() const
    {
        int count = 0;
        for (const Node* node = m_Head.next; node != &m_Head; node = node->next)
            ++count;
        return count;
    }
    /// Calls visit(owner) in list order; a node may unlink itself meanwhile.
    template <class Visit>
    void ForEach(Visit&& visit)
    {
        for (Node* node = m_Head.next; node != &m_Head;)
        {
            Node* following = node->next;
            visit(*node->owner);
            node = following;
        }
    }

private:
    Node m_Head;
};

#pragma once
// The two lists of a mesh's users: the components that hold it (mesh
// renderers, skinned renderers, mesh colliders, particle systems), which the
// mesh sends messages to, and the render pipeline's intermediate renderers
// that draw it for one frame, which it calls directly.
//
// Both are intrusive: each user owns its node and links it in when it takes
// the mesh; a node unlinks itself when it dies, and the mesh unlinks every
// node (clearing its links) when it dies, so neither side outlives the other
// in the list. Main thread only.
#include <cstddef>

template <class Owner>
class MeshUserListNode
{
public:
    explicit MeshUserListNode(Owner* owner) : m_Owner(owner) {}
    ~MeshUserListNode() { RemoveFromList(); }
    MeshUserListNode(const MeshUserListNode&) = delete;
    MeshUserListNode& operator=(const MeshUserListNode&) = delete;

    Owner* GetOwner() const { return m_Owner; }
    bool IsInList() const { return m_Prev != nullptr; }
    /// Unlinks the node; nothing when it is in no list.
    void RemoveFromList()
    {
        if (m_Prev == nullptr)
            return;
        m_Prev->m_Next = m_Next;
        m_Next->m_Prev = m_Prev;
        m_Prev = m_Next = nullptr;
    }

private:
    template <class>
    friend class MeshUserList;
    MeshUserListNode() = default;  // a list's sentinel

    MeshUserListNode* m_Prev = nullptr;  // both null when unlinked
    MeshUserListNode* m_Next = nullptr;
    Owner* m_Owner = nullptr;
};

template <class Owner>
class MeshUserList
{
public:
    using Node = MeshUserListNode<Owner>;

    MeshUserList() { m_Root.m_Prev = m_Root.m_Next = &m_Root; }
    ~MeshUserList() { UnlinkAll(); }
    MeshUserList(const MeshUserList&) = delete;
    MeshUserList& operator=(const MeshUserList&) = delete;

    /// Takes the node out of any list it is in and appends it.
    void PushBack(Node& node)
    {
        node.RemoveFromList();
        node.m_Prev = m_Root.m_Prev;
        node.m_Next = &m_Root;
        m_Root.m_Prev->m_Next = &node;
        m_Root.m_Prev = &node;
    }
    /// Unlinks every node; the users keep their nodes.
    void UnlinkAll()
    {
        while (m_Root.m_Next != &m_Root)
            m_Root.m_Next->RemoveFromList();
    }
    bool IsEmpty() const { return m_Root.m_Next == &m_Root; }
    size_t GetCount() const
    {
        size_t count = 0;
        for (const Node* node = m_Root.m_Next; node != &m_Root; node = node->m_Next)
            ++count;
        return count;
    }
    /// Calls visit(owner) in list order. A user may leave the list from its
    /// own call (it drops the mesh); the walk has its successor already.
    template <class Visit>
    void ForEach(Visit visit)
    {
        for (Node* node = m_Root.m_Next; node != &m_Root;)
        {
            Node* next = node->m_Next;
            visit(*node->m_Owner);
            node = next;
        }
    }

private:
    Node m_Root;
};

/// The render pipeline's per-frame drawer of a mesh, as the mesh sees it.
class MeshIntermediateUser
{
public:
    MeshIntermediateUser() : m_MeshNode(this) {}
    virtual ~MeshIntermediateUser() = default;

    /// The mesh's geometry or bounds changed.
    virtual void OnMeshChanged() = 0;
    /// The mesh is being destroyed: forget it.
    virtual void OnMeshDeleted() = 0;

    MeshUserListNode<MeshIntermediateUser>& GetMeshNode() { return m_MeshNode; }

private:
    MeshUserListNode<MeshIntermediateUser> m_MeshNode;
};

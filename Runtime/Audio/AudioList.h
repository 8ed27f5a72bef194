#pragma once
// Intrusive doubly linked lists of the audio manager: sources, listeners,
// pending starts and reverb zones. A member embeds a node (previous, next,
// owner); the head is a node without owner whose links point to itself when
// the list is empty. Appending inserts before the head, so a walk runs from
// the oldest member to the newest; a node is in at most one list.
#include <cstdint>

class Object;

/// Counts every link and unlink of any audio list: while it stays the same,
/// every list holds the members it held, in the same order.
inline uint64_t g_AudioListChanges = 0;

struct AudioListNode
{
    explicit AudioListNode(Object* ownerObject = nullptr) : owner(ownerObject) {}
    ~AudioListNode() { Unlink(); }
    AudioListNode(const AudioListNode&) = delete;
    AudioListNode& operator=(const AudioListNode&) = delete;

    bool IsLinked() const { return next != this; }
    void Unlink()
    {
        if (next != this)
            ++g_AudioListChanges;
        previous->next = next;
        next->previous = previous;
        previous = next = this;
    }

    AudioListNode* previous = this;
    AudioListNode* next = this;
    Object* owner;  // null for a list's head
};

class AudioList
{
public:
    bool IsEmpty() const { return !m_Head.IsLinked(); }
    /// Moves node to the end of this list (out of whichever list held it).
    void Append(AudioListNode& node)
    {
        node.Unlink();
        ++g_AudioListChanges;
        node.previous = m_Head.previous;
        node.next = &m_Head;
        m_Head.previous->next = &node;
        m_Head.previous = &node;
    }
    /// The newest member's owner, or null.
    Object* Newest() const { return IsEmpty() ? nullptr : m_Head.previous->owner; }
    /// Calls visit(owner) oldest first. The visit may unlink or move the
    /// node it is given (the next one is read before the call).
    template <class Visit>
    void ForEach(Visit visit)
    {
        for (AudioListNode* node = m_Head.next; node != &m_Head;)
        {
            AudioListNode* next = node->next;
            visit(*node->owner);
            node = next;
        }
    }
    /// ForEach from node (a member, or the head for none) to the newest.
    template <class Visit>
    void ForEachFrom(AudioListNode* node, Visit visit)
    {
        while (node != &m_Head)
        {
            AudioListNode* next = node->next;
            visit(*node->owner);
            node = next;
        }
    }
    /// Calls visit(node) for every member's node, oldest first; the visit
    /// changes no list.
    template <class Visit>
    void ForEachNode(Visit visit)
    {
        for (AudioListNode* node = m_Head.next; node != &m_Head; node = node->next)
            visit(*node);
    }
    /// Unlinks every member.
    void Clear()
    {
        while (!IsEmpty())
            m_Head.next->Unlink();
    }

private:
    AudioListNode m_Head;
};

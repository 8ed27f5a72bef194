#pragma once
// Two-way registrations of the users of an object.
//
// An ObjectUserList belongs to the used object (an animation asset, say) and
// lists its users; each user holds an ObjectUserLink per object it uses. The
// used object notifies its users with SendMessageToUsers ("OnDidModifyMotion"
// and the like). Two lists can also be linked to each other, so that each
// owner is a user of the other.
//
// Every entry knows where its counterpart lives, so either side unregisters
// in constant time:
//   entry (link, -1) at position i of list L:  link.target == L, link.index == i
//   entry (M, j) at position i of list L:      M's entry j is (L, i)
// Lists and links unregister themselves when they are destroyed.
//
// Main thread only.
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"

class MessageIdentifier;
class Object;
class ObjectUserList;

class ObjectUserLink
{
public:
    explicit ObjectUserLink(Object* owner) : m_Owner(owner) {}
    ~ObjectUserLink() { Clear(); }
    ObjectUserLink(const ObjectUserLink&) = delete;
    ObjectUserLink& operator=(const ObjectUserLink&) = delete;

    /// Leaves the list it is registered in, if any.
    void Clear();

    Object* GetOwner() const { return m_Owner; }
    ObjectUserList* GetTarget() const { return m_Target; }
    /// Position of its entry in the target; -1 when unlinked.
    int GetIndex() const { return m_Index; }
    bool IsLinked() const { return m_Target != nullptr; }

private:
    friend class ObjectUserList;
    Object* m_Owner;
    ObjectUserList* m_Target = nullptr;
    int32_t m_Index = -1;
};

class ObjectUserList
{
public:
    explicit ObjectUserList(Object* owner, int label = kMemDynamicArray) : m_Owner(owner), m_Entries(label) {}
    ~ObjectUserList();
    ObjectUserList(const ObjectUserList&) = delete;
    ObjectUserList& operator=(const ObjectUserList&) = delete;

    /// Registers the link here, moving it out of the list it was in.
    void AddUser(ObjectUserLink& link);
    /// Makes each list a user of the other.
    static void LinkLists(ObjectUserList& a, ObjectUserList& b);
    /// Removes entry index in constant time: the last entry takes its place
    /// and its counterpart's back index is updated.
    void RemoveEntry(int index);
    /// Unlinks every user link and removes the counterpart of every linked
    /// list, then releases the entries.
    void Clear();
    void Reserve(size_t count) { m_Entries.Reserve(count); }

    /// Sends the message, without data, to the owner of every entry's
    /// target, from the last entry to the first. Receivers may remove
    /// entries (their own or any other), add entries (not visited in this
    /// send) or destroy the list: every entry present from the start to its
    /// turn is visited exactly once.
    void SendMessageToUsers(const MessageIdentifier& message);

    Object* GetOwner() const { return m_Owner; }
    int GetEntryCount() const { return int(m_Entries.size()); }
    /// The entry's target: a link when GetEntryIndex is -1, else a list.
    ObjectUserLink* GetEntryLink(int index) const;
    ObjectUserList* GetEntryList(int index) const;
    int GetEntryIndex(int index) const { return m_Entries[size_t(index)].index; }

private:
    struct Entry
    {
        void* target;   // ObjectUserLink* when index is -1, else ObjectUserList*
        int32_t index;  // -1, or the counterpart's position in the other list
    };

    void MoveEntry(size_t from, size_t to);
    Object* OwnerOfEntry(size_t index) const;

    Object* m_Owner;
    dynamic_array<Entry> m_Entries;
    // While a send runs: entries [0, m_Unvisited) are still to be visited.
    int m_Unvisited = 0;
    bool m_Sending = false;
    bool* m_SendAlive = nullptr;  // the running send's flag; cleared if this list dies
};

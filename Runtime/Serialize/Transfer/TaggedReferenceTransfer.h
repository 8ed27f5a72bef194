#pragma once
// Typed views of TaggedReference links for field walks. A link's slot does
// not know the class it points to, so a walk names it by wrapping the field
// in a view:
//
//     TaggedReferenceAs<Transform> father(transform.GetFatherReference());
//     transfer.Transfer(father, "m_Father", flags);
//
//     TaggedReferenceArrayAs<Transform> children(transform.GetChildrenReferences());
//     transfer.Transfer(children, "m_Children", kMetaClosureReference);
//
// The views are references ("PPtr<Class>" in type trees) and arrays of them
// for every transfer kind. A read stores each id unresolved (id | 1); the
// link resolves on first use. Type trees record the link's own address, not
// the view's. Include only from files that implement field walks.
#include <cstddef>
#include <cstdint>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Object/TaggedReference.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/SerializeTraits.h"

/// One link, seen as a reference to a T.
template <class T>
class TaggedReferenceAs
{
public:
    /// No link: the layout of an array element in type trees.
    TaggedReferenceAs() = default;
    explicit TaggedReferenceAs(TaggedReference& link) : m_Link(&link) {}

    TaggedReference* GetLink() const { return m_Link; }

private:
    TaggedReference* m_Link = nullptr;
};

template <class T>
struct SerializeTraits<TaggedReferenceAs<T>> : SerializeReferenceTraitsBase
{
    /// "PPtr<" + class name + ">", the same string as PPtr<T>'s.
    static const char* TypeName() { return SerializeTraits<PPtr<T>>::TypeName(); }
    static int32_t GetInstanceId(const TaggedReferenceAs<T>& view)
    {
        return view.GetLink() ? view.GetLink()->GetInstanceId() : 0;
    }
    static void SetInstanceId(TaggedReferenceAs<T>& view, int32_t id)
    {
        if (view.GetLink())
            view.GetLink()->SetInstanceId(id);
    }
    static const void* FieldAddress(const TaggedReferenceAs<T>& view) { return view.GetLink(); }
};

/// An array of links, seen as an array of references to T.
template <class T>
class TaggedReferenceArrayAs
{
public:
    using Links = dynamic_array<TaggedReference>;

    TaggedReferenceArrayAs() = default;
    explicit TaggedReferenceArrayAs(Links& links) : m_Links(&links) {}

    /// Hands out one view per link. The view lives in the iterator, so a
    /// reference to it is good until the iterator moves (a range-for body).
    class iterator
    {
    public:
        explicit iterator(TaggedReference* position) : m_Position(position) {}
        TaggedReferenceAs<T>& operator*()
        {
            m_View = TaggedReferenceAs<T>(*m_Position);
            return m_View;
        }
        iterator& operator++()
        {
            ++m_Position;
            return *this;
        }
        bool operator==(const iterator& other) const { return m_Position == other.m_Position; }

    private:
        TaggedReference* m_Position;
        TaggedReferenceAs<T> m_View;
    };

    size_t size() const { return m_Links ? m_Links->size() : 0; }
    bool empty() const { return size() == 0; }
    /// New links are empty.
    void resize(size_t count)
    {
        if (m_Links)
            m_Links->resize(count);
    }
    void clear()
    {
        if (m_Links)
            m_Links->clear();
    }
    iterator begin() { return iterator(m_Links ? m_Links->begin() : nullptr); }
    iterator end() { return iterator(m_Links ? m_Links->end() : nullptr); }

    Links* GetLinks() const { return m_Links; }

private:
    Links* m_Links = nullptr;
};

template <class T>
struct SerializeTraits<TaggedReferenceArrayAs<T>>
    : serialize_detail::ArrayTraits<TaggedReferenceArrayAs<T>, TaggedReferenceAs<T>>
{
    static const void* FieldAddress(const TaggedReferenceArrayAs<T>& view) { return view.GetLinks(); }
};

#pragma once
// TypeTree: the description of one object's serialized layout, one node per
// field its walk names, in walk order. Built at run time by running the walk
// with TypeTreeBuildTransfer; used to compare layouts before a raw copy and
// to find a field (and its offset in the object) by a dotted path.
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <string_view>

#include "Runtime/Core/Memory/MemoryManager.h"

/// Standard allocator over the TypeTree memory label.
template <class T>
struct TypeTreeAllocator
{
    using value_type = T;
    TypeTreeAllocator() = default;
    template <class U>
    TypeTreeAllocator(const TypeTreeAllocator<U>&)
    {
    }
    T* allocate(size_t count)
    {
        return static_cast<T*>(GetMemoryManager().AllocateMemory(count * sizeof(T), alignof(T), kMemTypeTree));
    }
    void deallocate(T* pointer, size_t) { GetMemoryManager().FreeMemory(pointer, kMemTypeTree); }
    template <class U>
    bool operator==(const TypeTreeAllocator<U>&) const
    {
        return true;
    }
};

using TypeTreeString = std::basic_string<char, std::char_traits<char>, TypeTreeAllocator<char>>;

class TypeTree
{
public:
    using Children = std::list<TypeTree, TypeTreeAllocator<TypeTree>>;

    TypeTree() = default;
    /// A deep copy: the children are copied and point at their new parents;
    /// the copy itself has no father.
    TypeTree(const TypeTree& other);
    /// Takes the children over and re-points them at this node.
    TypeTree(TypeTree&& other) noexcept;
    /// Replaces the children by copies of other's and copies the names,
    /// sizes, index, array flag, version and meta flags. This node's father,
    /// byte offset and direct pointer stay as they were.
    TypeTree& operator=(const TypeTree& other);
    TypeTree& operator=(TypeTree&& other) noexcept;
    ~TypeTree() = default;

    /// Layout equality: byte sizes, names, type names, versions, the
    /// kMetaAlignBytes bit and the children, pairwise in order. Index, array
    /// flag, other meta bits, offset and pointer are not compared.
    friend bool operator==(const TypeTree& a, const TypeTree& b);

    void ClearChildren() { m_Children.clear(); }
    /// Appends an empty child (father set) and returns it.
    TypeTree& AddChild();

    Children m_Children;
    TypeTree* m_Father = nullptr;  // not owning; null at the root
    TypeTreeString m_Type;         // "int", "vector", "PPtr<Mesh>", the class name at the root
    TypeTreeString m_Name;         // "Base" at the root, "m_Name", "Array", "size", "data" ...
    int32_t m_ByteSize = -1;       // bytes in the binary encoding; -1 when variable
    int32_t m_Index = -1;          // number in walk pre-order; -1 when unnumbered
    int32_t m_IsArray = 0;         // 1 for an array node
    int32_t m_Version = 1;
    uint32_t m_MetaFlag = 0;       // the walk's meta flags plus the alignment marks
    int32_t m_ByteOffset = -1;     // offset in the object's memory; -1 when outside it
    void* m_DirectPointer = nullptr;  // the address the walk gave; may be null or outside the object

private:
    void AdoptChildren();
};

/// The node reached by following the dot-separated field names of path from
/// tree (the first child with each name); null when a component matches no
/// child.
const TypeTree* FindTypeTreeByPath(const TypeTree& tree, std::string_view path);
TypeTree* FindTypeTreeByPath(TypeTree& tree, std::string_view path);

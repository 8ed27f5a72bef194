/*
 * Implements copying, moving, comparing and searching of layout trees. A node owns its children by
 * value in a list, and each child points back at its father, so operations that give a node new
 * children must re-point them. List nodes keep their addresses, which lets those back pointers
 * survive later additions and moves of the whole list.
 */
#include "Runtime/Serialize/Transfer/TypeTree.h"

#include "Runtime/Serialize/Transfer/TransferFlags.h"

// m_Father is left out and stays null. Copying the list runs this constructor for each child, so
// every level adopts its own children.
TypeTree::TypeTree(const TypeTree& other)
    : m_Children(other.m_Children),
      m_Type(other.m_Type),
      m_Name(other.m_Name),
      m_ByteSize(other.m_ByteSize),
      m_Index(other.m_Index),
      m_IsArray(other.m_IsArray),
      m_Version(other.m_Version),
      m_MetaFlag(other.m_MetaFlag),
      m_ByteOffset(other.m_ByteOffset),
      m_DirectPointer(other.m_DirectPointer)
{
    AdoptChildren();
}

TypeTree::TypeTree(TypeTree&& other) noexcept
    : m_Children(std::move(other.m_Children)),
      m_Father(other.m_Father),
      m_Type(std::move(other.m_Type)),
      m_Name(std::move(other.m_Name)),
      m_ByteSize(other.m_ByteSize),
      m_Index(other.m_Index),
      m_IsArray(other.m_IsArray),
      m_Version(other.m_Version),
      m_MetaFlag(other.m_MetaFlag),
      m_ByteOffset(other.m_ByteOffset),
      m_DirectPointer(other.m_DirectPointer)
{
    // The list nodes themselves did not move, so only the direct children need a new father;
    // deeper pointers still hold.
    AdoptChildren();
}

TypeTree& TypeTree::operator=(const TypeTree& other)
{
    if (this == &other)
        return *this;
    // Copy first: other may lie below this node.
    Children copies(other.m_Children);
    // The old children now sit in the local list and die when the function returns, so other can
    // still be read below even if it was one of them.
    m_Children.swap(copies);
    AdoptChildren();
    m_Type = other.m_Type;
    m_Name = other.m_Name;
    m_ByteSize = other.m_ByteSize;
    m_Index = other.m_Index;
    m_IsArray = other.m_IsArray;
    m_Version = other.m_Version;
    m_MetaFlag = other.m_MetaFlag;
    return *this;
}

// As with copy assignment, the father, offset and direct pointer stay, so a node assigned in place
// remains linked in its tree.
TypeTree& TypeTree::operator=(TypeTree&& other) noexcept
{
    if (this == &other)
        return *this;
    m_Children = std::move(other.m_Children);
    AdoptChildren();
    m_Type = std::move(other.m_Type);
    m_Name = std::move(other.m_Name);
    m_ByteSize = other.m_ByteSize;
    m_Index = other.m_Index;
    m_IsArray = other.m_IsArray;
    m_Version = other.m_Version;
    m_MetaFlag = other.m_MetaFlag;
    return *this;
}

void TypeTree::AdoptChildren()
{
    for (TypeTree& child : m_Children)
        child.m_Father = this;
}

TypeTree& TypeTree::AddChild()
{
    TypeTree& child = m_Children.emplace_back();
    child.m_Father = this;
    return child;
}

bool operator==(const TypeTree& a, const TypeTree& b)
{
    // The XOR keeps differing bits and the mask drops all but alignment: 0x4001 against 0x4000
    // counts as equal. The child counts must match here because the loop below checks only the
    // right-hand end.
    if (a.m_ByteSize != b.m_ByteSize || a.m_Version != b.m_Version ||
        ((a.m_MetaFlag ^ b.m_MetaFlag) & kMetaAlignBytes) != 0 || a.m_Name != b.m_Name || a.m_Type != b.m_Type ||
        a.m_Children.size() != b.m_Children.size())
        return false;
    auto left = a.m_Children.begin();
    for (auto right = b.m_Children.begin(); right != b.m_Children.end(); ++left, ++right)
    {
        if (!(*left == *right))
            return false;
    }
    return true;
}

// For "m_Pos.x" the first round matches "m_Pos" and cuts six characters, and the second finds no
// dot and returns "x". The name of the starting node is not part of the path, and there is no
// backtracking to a later child of the same name.
TypeTree* FindTypeTreeByPath(TypeTree& tree, std::string_view path)
{
    TypeTree* node = &tree;
    while (true)
    {
        const size_t dot = path.find('.');
        const std::string_view component = path.substr(0, dot);
        TypeTree* next = nullptr;
        for (TypeTree& child : node->m_Children)
        {
            if (std::string_view(child.m_Name) == component)
            {
                next = &child;
                break;
            }
        }
        if (!next)
            return nullptr;
        node = next;
        if (dot == std::string_view::npos)
            return node;
        path.remove_prefix(dot + 1);
    }
}

const TypeTree* FindTypeTreeByPath(const TypeTree& tree, std::string_view path)
{
    return FindTypeTreeByPath(const_cast<TypeTree&>(tree), path);
}

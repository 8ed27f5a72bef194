#pragma once
// TypeTreeBuildTransfer: runs a field walk that builds the TypeTree of its
// layout: one node per field with its type name, byte size, walk-order
// index and meta flags, plus the alignment marks where the walk called
// Align. Include only from files that implement field walks.
#include "Runtime/Serialize/Transfer/SerializeTraits.h"
#include "Runtime/Serialize/Transfer/TransferBase.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"

class TypeTreeBuildTransfer : public TransferBase
{
public:
    static constexpr bool kIsBuildingTypeTree = true;

    /// Fills root (not owned). objectBase and objectSize bound the byte
    /// offsets recorded for fields inside the object.
    TypeTreeBuildTransfer(TypeTree& root, uint32_t options, const void* objectBase, size_t objectSize)
        : TransferBase(options), m_Root(root), m_ObjectBase(static_cast<const uint8_t*>(objectBase)),
          m_ObjectSize(objectSize)
    {
    }

    template <class T>
    void Transfer(T& data, const char* name, uint32_t metaFlags = 0)
    {
        using Traits = SerializeTraits<T>;
        if constexpr (Traits::kCategory == SerializeCategory::Basic)
        {
            BeginNode(name, Traits::TypeName(), FieldAddress(data), metaFlags);
            m_Current->m_ByteSize = int32_t(sizeof(T));
            EndNode();
        }
        else if constexpr (Traits::kCategory == SerializeCategory::String)
            TransferString(name, FieldAddress(data), metaFlags);
        else if constexpr (Traits::kCategory == SerializeCategory::Array)
        {
            using Element = typename Traits::ElementType;
            BeginNode(name, Traits::TypeName(), FieldAddress(data), metaFlags);
            BeginArrayNode("Array", "Array", 0);
            // The element's layout comes from a default value; it lies
            // outside the object, so its nodes get no address.
            Element element{};
            ++m_ElementDepth;
            Transfer(element, "data");
            --m_ElementDepth;
            EndArrayNode();
            EndNode();
        }
        else if constexpr (Traits::kCategory == SerializeCategory::Pair)
        {
            BeginNode(name, Traits::TypeName(), FieldAddress(data), metaFlags);
            Transfer(data.first, "first");
            Transfer(data.second, "second");
            EndNode();
        }
        else if constexpr (Traits::kCategory == SerializeCategory::Reference)
            TransferPPtr(name, Traits::TypeName(), FieldAddress(data), metaFlags);
        else
        {
            BeginNode(name, Traits::TypeName(), FieldAddress(data), metaFlags);
            Traits::Transfer(data, *this);
            EndNode();
        }
    }

    /// Where the field lies. A view that stands for a field stored in another
    /// form (a typed view of a link) names the storage with
    /// SerializeTraits<T>::FieldAddress, so that offsets and direct pointers
    /// lead to the object's own bytes, not to the view.
    template <class T>
    static const void* FieldAddress(T& data)
    {
        if constexpr (requires { SerializeTraits<T>::FieldAddress(data); })
            return SerializeTraits<T>::FieldAddress(data);
        else
            return &data;
    }

    // --- Builder operations ---
    void BeginNode(const char* name, const char* typeName, const void* data, uint32_t metaFlags);
    void EndNode();
    void BeginArrayNode(const char* name, const char* typeName, uint32_t metaFlags);
    void EndArrayNode();
    void SetVersion(int32_t version);
    void Align();
    void TransferTypelessSize(uint32_t& count, const char* name, uint32_t metaFlags = 0);
    void TransferTypelessData(uint32_t, const void*) {}
    /// (name, "PPtr<Class>") with "m_FileID" and "m_PathID".
    void TransferPPtr(const char* name, const char* typeName, const void* data, uint32_t metaFlags);
    /// (name, "string") with the "Array" of "char" and an Align inside.
    void TransferString(const char* name, const void* data, uint32_t metaFlags);

    /// The node new fields are added to; null before the root is opened.
    TypeTree* GetCurrentNode() const { return m_Current; }

private:
    TypeTree& m_Root;
    TypeTree* m_Current = nullptr;
    const uint8_t* m_ObjectBase;
    size_t m_ObjectSize;
    int32_t m_NodeCounter = 0;
    int m_ElementDepth = 0;  // > 0 while an array element's layout is walked
};

/// Builds the type tree of a value with a field walk: the root "Base" of
/// typeName (the class name), the walk's fields below.
template <class T>
void GenerateTypeTree(T& value, const char* typeName, TypeTree& outTree, uint32_t options,
                      size_t objectSize = sizeof(T))
{
    outTree = TypeTree();
    TypeTreeBuildTransfer builder(outTree, options, &value, objectSize);
    builder.BeginNode("Base", typeName, &value, 0);
    SerializeTraits<T>::Transfer(value, builder);
    builder.EndNode();
}

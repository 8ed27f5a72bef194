/*
 * Builds a type tree while a field walk runs, with m_Current as the innermost open node. BeginNode
 * opens a child below it and EndNode closes it, adding its size to the father, so the calls must
 * pair up. Meta flags pass down when a node opens; sizes and the child-alignment mark pass up when
 * it closes.
 */
#include "Runtime/Serialize/Transfer/TypeTreeBuildTransfer.h"

void TypeTreeBuildTransfer::BeginNode(const char* name, const char* typeName, const void* data, uint32_t metaFlags)
{
    // With m_ElementDepth above zero, nodes get no address, so they record neither offset nor
    // direct pointer.
    if (m_ElementDepth > 0)
        data = nullptr;
    TypeTree* node;
    if (!m_Current)
    {
        node = &m_Root;
        node->m_Father = nullptr;
        node->m_MetaFlag = metaFlags;
    }
    else
    {
        node = &m_Current->AddChild();
        // Flags are inherited from the enclosing field, except the mark that
        // only says something about a node's own children.
        node->m_MetaFlag = (metaFlags | m_Current->m_MetaFlag) & ~uint32_t(kMetaAnyChildAligns);
    }
    node->m_Name = name;
    node->m_Type = typeName;
    // Starts at 0 so that EndNode can add up the children; a leaf sets its own size before it is
    // closed.
    node->m_ByteSize = 0;
    if ((node->m_MetaFlag & kMetaNotNumbered) && HasOption(kTypeTreeSkipUnnumberedNodes))
        node->m_Index = -1;
    else
        node->m_Index = m_NodeCounter++;
    m_Current = node;

    const uint8_t* address = static_cast<const uint8_t*>(data);
    // The lower bound is tested first so the difference cannot be negative. A field 16 bytes into
    // the object gets offset 16; an address just past the end gets none.
    if (address && m_ObjectBase && address >= m_ObjectBase && size_t(address - m_ObjectBase) < m_ObjectSize)
        node->m_ByteOffset = int32_t(address - m_ObjectBase);
    node->m_DirectPointer = const_cast<void*>(data);
}

void TypeTreeBuildTransfer::EndNode()
{
    TypeTree* closed = m_Current;
    m_Current = closed->m_Father;
    if (!m_Current)
        return;
    // A size of -1 is sticky: one variable child makes the father variable, whatever follows.
    // Alignment padding is not counted.
    if (closed->m_ByteSize == -1)
        m_Current->m_ByteSize = -1;
    else if (m_Current->m_ByteSize != -1)
        m_Current->m_ByteSize += closed->m_ByteSize;
    if (closed->m_MetaFlag & kMetaAnyChildAligns)
        m_Current->m_MetaFlag |= kMetaAnyChildAligns;
}

// Leaves the array node open, so the caller adds the element node next and then calls
// EndArrayNode.
void TypeTreeBuildTransfer::BeginArrayNode(const char* name, const char* typeName, uint32_t metaFlags)
{
    BeginNode(name, typeName, nullptr, metaFlags);
    m_Current->m_IsArray = 1;
    BeginNode("size", "int", nullptr, 0);
    m_Current->m_ByteSize = 4;
    EndNode();
}

void TypeTreeBuildTransfer::EndArrayNode()
{
    // Replaces the sum of count and one element, since the real length depends on the data.
    m_Current->m_ByteSize = -1;
    EndNode();
}

void TypeTreeBuildTransfer::SetVersion(int32_t version)
{
    if (m_Current)
        m_Current->m_Version = version;
}

void TypeTreeBuildTransfer::Align()
{
    if (!m_Current || m_Current->m_Children.empty())
        return;
    // Marks the field closed last, so Align must come right after it and before the enclosing node
    // ends.
    m_Current->m_Children.back().m_MetaFlag |= kMetaAlignBytes;
    m_Current->m_MetaFlag |= kMetaAnyChildAligns;
}

void TypeTreeBuildTransfer::TransferTypelessSize(uint32_t&, const char* name, uint32_t metaFlags)
{
    BeginArrayNode(name, "TypelessData", metaFlags);
    BeginNode("data", "UInt8", nullptr, metaFlags);
    m_Current->m_ByteSize = 1;
    EndNode();
    EndArrayNode();
    Align();
}

void TypeTreeBuildTransfer::TransferPPtr(const char* name, const char* typeName, const void* data, uint32_t metaFlags)
{
    BeginNode(name, typeName, data, metaFlags);
    // The two 4-byte children give the reference a size of 8.
    for (const char* field : {"m_FileID", "m_PathID"})
    {
        BeginNode(field, "int", nullptr, kMetaHideInEditor);
        m_Current->m_ByteSize = 4;
        EndNode();
    }
    EndNode();
}

void TypeTreeBuildTransfer::TransferString(const char* name, const void* data, uint32_t metaFlags)
{
    BeginNode(name, "string", data, metaFlags);
    BeginArrayNode("Array", "Array", kMetaHideInEditor);
    BeginNode("data", "char", nullptr, 0);
    m_Current->m_ByteSize = 1;
    EndNode();
    EndArrayNode();
    // Called before the string node closes, so the mark lands on "Array" and not on the string
    // itself.
    Align();
    EndNode();
}

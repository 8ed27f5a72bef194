/*
 * Walks a named object's base fields and name for each kind of transfer, and builds an object's
 * type tree by running its own walk under a root node.
 */
#include "Runtime/Serialize/ObjectTransfers.h"

#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Serialize/TransferInstantiation.h"

template <class TransferFunction>
void TransferNamedObject(NamedObject& object, TransferFunction& transfer)
{
    TransferEditorExtension(object, transfer);
    TransferObjectName(object, transfer, "m_Name", kMetaHideInEditor);
    transfer.Align();
}

// The template's body is visible only here, so each transfer type used elsewhere needs its
// instantiation.
template void TransferNamedObject(NamedObject&, BinaryWriteTransfer&);
template void TransferNamedObject(NamedObject&, BinaryReadTransfer&);
template void TransferNamedObject(NamedObject&, PPtrRemapTransfer&);
template void TransferNamedObject(NamedObject&, TypeTreeBuildTransfer&);

void GenerateTypeTree(Object& object, TypeTree& tree, uint32_t options)
{
    tree = TypeTree();
    const int classId = object.GetClassIdVirtual();
    const ClassInfo* info = ClassIdToRtti(classId);
    // A class without registry information gets size 0 and an empty type name.
    TypeTreeBuildTransfer builder(tree, options, &object, info ? size_t(info->instanceSize) : 0);
    builder.BeginNode("Base", info ? info->name : "", &object, 0);
    object.TransferTypeTree(builder);
    builder.EndNode();
}

#include "Runtime/Serialize/Transfer/ObjectTransfers.h"

#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ClassTransfers.h"
#include "Runtime/Serialize/Transfer/GameObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

template <class TransferFunction>
void TransferNamedObject(NamedObject& object, TransferFunction& transfer)
{
    TransferEditorExtension(object, transfer);
    TransferObjectName(object, transfer, "m_Name", kMetaHideInEditor);
    transfer.Align();
}

template void TransferNamedObject(NamedObject&, BinaryWriteTransfer&);
template void TransferNamedObject(NamedObject&, BinaryReadTransfer&);
template void TransferNamedObject(NamedObject&, PPtrRemapTransfer&);
template void TransferNamedObject(NamedObject&, TypeTreeBuildTransfer&);

namespace
{
/// The four entry points of a class walk defined as a free template
/// Walk(T&, TransferFunction&), for the class-transfer table.
template <class T, void (*Write)(T&, BinaryWriteTransfer&), void (*Read)(T&, BinaryReadTransfer&),
          void (*Remap)(T&, PPtrRemapTransfer&), void (*Tree)(T&, TypeTreeBuildTransfer&)>
constexpr ClassTransferFunctions MakeClassTransfers()
{
    return ClassTransferFunctions{
        [](Object& o, BinaryWriteTransfer& t) { Write(static_cast<T&>(o), t); },
        [](Object& o, BinaryReadTransfer& t) { Read(static_cast<T&>(o), t); },
        [](Object& o, PPtrRemapTransfer& t) { Remap(static_cast<T&>(o), t); },
        [](Object& o, TypeTreeBuildTransfer& t) { Tree(static_cast<T&>(o), t); },
    };
}

constexpr ClassTransferFunctions kNamedObjectTransfers =
    MakeClassTransfers<NamedObject, &TransferNamedObject<BinaryWriteTransfer>, &TransferNamedObject<BinaryReadTransfer>,
                       &TransferNamedObject<PPtrRemapTransfer>, &TransferNamedObject<TypeTreeBuildTransfer>>();
constexpr ClassTransferFunctions kComponentTransfers =
    MakeClassTransfers<Vorna::Component, &TransferComponent<BinaryWriteTransfer>,
                       &TransferComponent<BinaryReadTransfer>, &TransferComponent<PPtrRemapTransfer>,
                       &TransferComponent<TypeTreeBuildTransfer>>();
constexpr ClassTransferFunctions kGameObjectTransfers =
    MakeClassTransfers<Vorna::GameObject, &TransferGameObject<BinaryWriteTransfer>,
                       &TransferGameObject<BinaryReadTransfer>, &TransferGameObject<PPtrRemapTransfer>,
                       &TransferGameObject<TypeTreeBuildTransfer>>();
constexpr ClassTransferFunctions kTransformTransfers =
    MakeClassTransfers<Transform, &TransferTransform<BinaryWriteTransfer>, &TransferTransform<BinaryReadTransfer>,
                       &TransferTransform<PPtrRemapTransfer>, &TransferTransform<TypeTreeBuildTransfer>>();
}  // namespace

void RegisterCoreClassTransfers()
{
    SetClassTransferFunctions(NamedObject::kClassId, &kNamedObjectTransfers);
    SetClassTransferFunctions(Vorna::Component::kClassId, &kComponentTransfers);
    SetClassTransferFunctions(Vorna::GameObject::kClassId, &kGameObjectTransfers);
    SetClassTransferFunctions(Transform::kClassId, &kTransformTransfers);
}

namespace
{
// Linking the library is enough: the class-transfer table and the walks
// above are constant-initialised, so this static initialiser may run before
// or after any other and needs no start-up pass. Nothing else refers to this
// object file, so the library's link options name the symbol below to keep
// the linker from dropping it from the archive.
[[maybe_unused]] const int s_CoreClassTransfersRegistered = (RegisterCoreClassTransfers(), 0);
}  // namespace

extern "C" const int vorna_serialize_core_class_transfers = 1;

void GenerateTypeTree(Object& object, TypeTree& tree, uint32_t options)
{
    tree = TypeTree();
    const int classId = object.GetClassIdVirtual();
    const ClassInfo* info = ClassIdToRtti(classId);
    TypeTreeBuildTransfer builder(tree, options, &object, info ? size_t(info->instanceSize) : 0);
    builder.BeginNode("Base", info ? info->name : "", &object, 0);
    object.TransferTypeTree(builder);
    builder.EndNode();
}

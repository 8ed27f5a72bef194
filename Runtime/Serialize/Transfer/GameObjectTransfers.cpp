/*
 * Lists, class by class, the fields of components, game objects and transforms in the order they
 * are encoded. Each walk is one template run by the write, read, remap and type tree transfers, so
 * changing the order or a condition changes all four together. TransferTransform starts with
 * TransferComponent, so the component's fields come before its own. Options leave out links to
 * other objects, and reads also refresh state derived from the fields.
 */
#include "Runtime/Serialize/Transfer/GameObjectTransfers.h"

#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TaggedReferenceTransfer.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
// A transform's pose fields: 0x800 from the walk; 0x200000 marks the small
// value types (quaternions, vectors).
constexpr uint32_t kMetaPoseField = 0x800 | 0x200000;
// The father is a link the closure does not follow (it leads upwards).
constexpr uint32_t kMetaFatherLink = 0x10001;
}  // namespace

/// One entry of "m_Component": ("first" class id, "second" PPtr<Component>).
template <>
struct SerializeTraits<Vorna::ComponentPair>
{
    static constexpr SerializeCategory kCategory = SerializeCategory::Structure;
    static const char* TypeName() { return "pair"; }
    template <class TransferFunction>
    static void Transfer(Vorna::ComponentPair& pair, TransferFunction& transfer)
    {
        transfer.Transfer(pair.classId, "first");
        TaggedReferenceAs<Vorna::Component> component(pair.component);
        transfer.Transfer(component, "second");
    }
    // Four bytes for the class id and eight for the reference (two 32-bit values). Readers check
    // an array's count against this, so 5 entries need at least 60 bytes of data.
    static constexpr size_t kMinBytes = 4 + 8;
    static constexpr bool kIsPlainBlock = false;
    static constexpr bool kMayHoldReferences = true;
};

template <class TransferFunction>
void TransferComponent(Vorna::Component& component, TransferFunction& transfer)
{
    TransferEditorExtension(component, transfer);
    // This leaves only the component part. When TransferTransform is the caller, it goes on with
    // the pose fields.
    if (transfer.HasOption(kPerformWholeObjectCopy))
        return;
    TaggedReferenceAs<Vorna::GameObject> gameObject(component.GetGameObjectReference());
    transfer.Transfer(gameObject, "m_GameObject", kMetaClosureReference);
}

template <class TransferFunction>
void TransferGameObject(Vorna::GameObject& gameObject, TransferFunction& transfer)
{
    TransferEditorExtension(gameObject, transfer);
    transfer.SetVersion(4);
    if (!transfer.HasOption(kPerformWholeObjectCopy))
    {
        transfer.Transfer(gameObject.GetComponentPairs(), "m_Component", kMetaClosureReference);
        // Inside the option test on purpose: a whole-object copy leaves the component list
        // untouched, so there is no change to note.
        if constexpr (TransferFunction::kIsReading)
            gameObject.NoteComponentListChanged();
    }
    transfer.Transfer(gameObject.LayerField(), "m_Layer");
    TransferObjectName(gameObject, transfer, "m_Name", kMetaNone);
    // A string is a 4-byte count and its bytes, so a name of 5 bytes takes 9 and can leave the
    // next field at an odd offset.
    transfer.Align();
    transfer.Transfer(gameObject.TagField(), "m_Tag");
    transfer.Transfer(gameObject.IsActiveField(), "m_IsActive");
    transfer.Align();
}

template <class TransferFunction>
void TransferTransform(Transform& transform, TransferFunction& transfer)
{
    TransferComponent(transform, transfer);
    transfer.Transfer(transform.LocalRotationField(), "m_LocalRotation", kMetaPoseField);
    transfer.Transfer(transform.LocalPositionField(), "m_LocalPosition", kMetaPoseField);
    transfer.Transfer(transform.LocalScaleField(), "m_LocalScale", kMetaPoseField);
    // The scale kind is derived from the scale and never stored.
    if constexpr (TransferFunction::kIsReading)
        transform.UpdateScaleKind();
    // Returns after the scale kind is updated, so a read without hierarchy links still has it
    // right, and the children and father keep their present values.
    if (transfer.HasOption(kTransferSkipHierarchyLinks))
        return;
    TaggedReferenceArrayAs<Transform> children(transform.GetChildrenReferences());
    transfer.Transfer(children, "m_Children", kMetaClosureReference);
    TaggedReferenceAs<Transform> father(transform.GetFatherReference());
    transfer.Transfer(father, "m_Father", kMetaFatherLink);
}

// The walk bodies are visible only here, so other files link against these instantiations.
// ObjectTransfers.cpp takes the address of each one for its class-transfer tables; a further
// transfer kind needs its line here too.
#define VORNA_INSTANTIATE_WALK(Walk, Class)                            \
    template void Walk(Class&, BinaryWriteTransfer&);                  \
    template void Walk(Class&, BinaryReadTransfer&);                   \
    template void Walk(Class&, PPtrRemapTransfer&);                    \
    template void Walk(Class&, TypeTreeBuildTransfer&)

VORNA_INSTANTIATE_WALK(TransferComponent, Vorna::Component);
VORNA_INSTANTIATE_WALK(TransferGameObject, Vorna::GameObject);
VORNA_INSTANTIATE_WALK(TransferTransform, Transform);

/*
 * Defines the walks over the fields every joint shares, as templates that run unchanged for
 * writing, reading, reference remapping and type tree building. A joint's own Transfer() runs one
 * of the three base blocks, then its own fields, then TransferBreakValues(), and the macro at the
 * end routes the four entry points into it. As one walk both writes and reads, the order of calls
 * is the stored layout: reordering, adding or dropping a call changes what existing data loads as.
 */
#pragma once
// The stored forms shared by the joints: three base blocks and the break
// values that end every joint. Include only from files that implement field
// walks.
#include "Runtime/Physics/Joint.h"
#include "Runtime/Physics/JointRecords.h"
#include "Runtime/Serialize/Transfer/GameObjectTransfers.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"

// Makes the walk treat the field as an object reference under its instance id, not as a plain
// integer. The accessors neither load the body nor check that the id names one.
template <>
struct SerializeTraits<RigidbodyReference> : SerializeReferenceTraitsBase
{
    static const char* TypeName() { return "PPtr<Rigidbody>"; }
    static int32_t GetInstanceId(const RigidbodyReference& reference) { return reference.instanceId; }
    static void SetInstanceId(RigidbodyReference& reference, int32_t id) { reference.instanceId = id; }
};

inline constexpr uint32_t kJointVectorMeta = kJointMetaField | kMetaVectorOnOneLine;

template <class TransferFunction>
void Joint::TransferFullBase(TransferFunction& transfer)
{
    TransferComponent(*this, transfer);
    transfer.Transfer(m_ConnectedBody, "m_ConnectedBody", kJointMetaField);
    transfer.Transfer(m_Anchor, "m_Anchor", kJointVectorMeta);
    transfer.Transfer(m_Axis, "m_Axis", kJointVectorMeta);
    transfer.Transfer(m_AutoConfigureConnectedAnchor, "m_AutoConfigureConnectedAnchor", kJointMetaField);
    // The flag just before is a bool, so the position is realigned ahead of the vector's floats;
    // reader and writer must both do it or everything after shifts.
    transfer.Align();
    transfer.Transfer(m_ConnectedAnchor, "m_ConnectedAnchor", kJointVectorMeta);
}

// The same order as TransferFullBase without m_Axis, so a load leaves the axis at whatever the
// object already holds.
template <class TransferFunction>
void Joint::TransferBaseWithoutAxis(TransferFunction& transfer)
{
    TransferComponent(*this, transfer);
    transfer.Transfer(m_ConnectedBody, "m_ConnectedBody", kJointMetaField);
    transfer.Transfer(m_Anchor, "m_Anchor", kJointVectorMeta);
    transfer.Transfer(m_AutoConfigureConnectedAnchor, "m_AutoConfigureConnectedAnchor", kJointMetaField);
    transfer.Align();
    transfer.Transfer(m_ConnectedAnchor, "m_ConnectedAnchor", kJointVectorMeta);
}

// Anchors and the automatic flag are not stored in this form; after a load they keep their values
// in memory.
template <class TransferFunction>
void Joint::TransferBodyOnlyBase(TransferFunction& transfer)
{
    TransferComponent(*this, transfer);
    transfer.Transfer(m_ConnectedBody, "m_ConnectedBody", kJointMetaField);
}

// Separate from the base blocks because the subclass fields lie between the two.
template <class TransferFunction>
void Joint::TransferBreakValues(TransferFunction& transfer)
{
    transfer.Transfer(m_BreakForce, "m_BreakForce", 0);
    transfer.Transfer(m_BreakTorque, "m_BreakTorque", 0);
}

/// The four transfer entry points of a joint class over its Transfer().
#define VORNA_JOINT_TRANSFER_ENTRIES(Class)                                                                      \
    void Class::TransferWrite(BinaryWriteTransfer& transfer) { Transfer(transfer); }                           \
    void Class::TransferRead(BinaryReadTransfer& transfer) { Transfer(transfer); }                             \
    void Class::TransferRemap(PPtrRemapTransfer& transfer) { Transfer(transfer); }                             \
    void Class::TransferTypeTree(TypeTreeBuildTransfer& transfer) { Transfer(transfer); }

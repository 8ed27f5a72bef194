#pragma once
// FixedJoint (class id 138): locks the two bodies together, over the kit's
// six-axis joint with every motion locked. It stores no anchor or axis: the
// anchor is the own origin, the axis (1, 0, 0), the connected anchor
// configured automatically.
#include "Runtime/Physics/Joint.h"

class FixedJoint : public Joint
{
    VORNA_OBJECT_CLASS(FixedJoint, 138)
public:
    explicit FixedJoint(int memoryLabel);
    ~FixedJoint() override;

    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void Create() override;
    void SetupAxes(int flags) override;
};

ClassBinding GetFixedJointClassBinding();

#pragma once
// SpringJoint (class id 145): keeps the two anchors within a distance range
// with a spring, over the kit's distance joint. Its spring, damper and
// maximum distance also reach an existing kit joint at once.
#include "Runtime/Physics/Joint.h"

class SpringJoint : public Joint
{
    VORNA_OBJECT_CLASS(SpringJoint, 145)
public:
    explicit SpringJoint(int memoryLabel);
    ~SpringJoint() override;

    /// The Joint defaults, then distance 0 to 0.5, spring 2, damper 0.2.
    void Reset() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void Create() override;
    void SetupAxes(int flags) override;

    /// Store the value; an existing kit joint gets it at once, whether or
    /// not the game object is active.
    void SetSpring(float spring);
    void SetDamper(float damper);
    void SetMaxDistance(float distance);

    float m_MinDistance = 0;   // "m_MinDistance"
    float m_MaxDistance = 0.5f; // "m_MaxDistance"
    float m_Spring = 2;        // "m_Spring"
    float m_Damper = 0.2f;     // "m_Damper"

private:
    void FillDistances(PhysicsDistanceJointDesc& desc) const;
    template <class Change>
    void ChangeKitJoint(Change&& change);
};

ClassBinding GetSpringJointClassBinding();

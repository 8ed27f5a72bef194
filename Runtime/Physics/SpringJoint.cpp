/*
 * Maps a spring and a distance range onto the kit's distance joint. Create fills a complete
 * descriptor from the members, while the setters store their value and patch a living joint
 * through ChangeKitJoint. Both paths order the limits with FillDistances.
 */
#include "Runtime/Physics/SpringJoint.h"

#include <algorithm>

#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Physics/JointTransfer.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

SpringJoint::SpringJoint(int memoryLabel) : Joint(memoryLabel) {}

SpringJoint::~SpringJoint()
{
    Cleanup();
}

void SpringJoint::Reset()
{
    Joint::Reset();
    m_MinDistance = 0;
    m_MaxDistance = 0.5f;
    m_Spring = 2;
    m_Damper = 0.2f;
}

template <class TransferFunction>
void SpringJoint::Transfer(TransferFunction& transfer)
{
    // The shared joint fields come first and the break values last, with the spring's own fields
    // between them; this order is the serialized layout.
    TransferBaseWithoutAxis(transfer);
    transfer.Transfer(m_Spring, "m_Spring", kJointMetaField);
    transfer.Transfer(m_Damper, "m_Damper", kJointMetaField);
    transfer.Transfer(m_MinDistance, "m_MinDistance", kJointMetaField);
    transfer.Transfer(m_MaxDistance, "m_MaxDistance", kJointMetaField);
    TransferBreakValues(transfer);
}

VORNA_INSTANTIATE_TRANSFER(SpringJoint);
VORNA_JOINT_TRANSFER_ENTRIES(SpringJoint)

void SpringJoint::FillDistances(PhysicsDistanceJointDesc& desc) const
{
    // The kit gets an ordered range whatever the members hold: a minimum of 3 with a maximum of 1
    // is sent as 1 to 3, and the members stay as set.
    desc.minDistance = std::min(m_MinDistance, m_MaxDistance);
    desc.maxDistance = std::max(m_MinDistance, m_MaxDistance);
}

void SpringJoint::Create()
{
    CreateKitJoint<PhysicsDistanceJointDesc>([this](PhysicsDistanceJointDesc& desc) {
        using namespace PhysicsKit;
        desc.spring.spring = m_Spring;
        desc.spring.damper = m_Damper;
        FillDistances(desc);
        // Added with or, so flags already in the descriptor survive.
        desc.flags |= kDistanceMaxEnabled | kDistanceMinEnabled | kDistanceSpringEnabled;
    });
}

void SpringJoint::SetupAxes(int flags)
{
    // A distance joint has no axes.
    if (flags & kAnchors)
        UpdateKitJointFrames<PhysicsDistanceJointDesc>(kAnchors);
}

template <class Change>
void SpringJoint::ChangeKitJoint(Change&& change)
{
    if (!HasKitJoint())
        return;
    PhysicsDistanceJointDesc desc;
    // Starting from the joint's current descriptor preserves everything the change does not touch.
    // If it cannot be read, the joint stays as it is and only the member holds the new value.
    if (!m_KitJoint.saveToDesc(desc))
        return;
    change(desc);
    m_KitJoint.loadFromDesc(desc);
}

void SpringJoint::SetSpring(float spring)
{
    m_Spring = spring;
    ChangeKitJoint([spring](PhysicsDistanceJointDesc& desc) { desc.spring.spring = spring; });
}

void SpringJoint::SetDamper(float damper)
{
    m_Damper = damper;
    ChangeKitJoint([damper](PhysicsDistanceJointDesc& desc) { desc.spring.damper = damper; });
}

void SpringJoint::SetMaxDistance(float distance)
{
    m_MaxDistance = distance;
    // Both limits are refilled, because a maximum set below the minimum swaps their roles.
    ChangeKitJoint([this](PhysicsDistanceJointDesc& desc) { FillDistances(desc); });
}

ClassBinding GetSpringJointClassBinding()
{
    return BindClass<SpringJoint>();
}

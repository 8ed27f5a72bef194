#pragma once
// ConstantForce (class id 75): a behaviour that pushes the Rigidbody of its
// own game object with the same forces and torques every fixed step. It
// runs in the fixed-update list at execution order -1, before behaviours of
// the default order. Parents are not searched: without a body on its own
// game object it reports the missing body each step and stays registered.
//
// Main thread only.
#include "Runtime/Math/Vector3.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Scene/BehaviourListNode.h"

class ConstantForce : public Behaviour
{
    VORNA_OBJECT_CLASS(ConstantForce, 75)
public:
    static constexpr int kExecutionOrder = -1;

    explicit ConstantForce(int memoryLabel);
    /// Unlinks from the fixed-update list before the Behaviour tear-down.
    ~ConstantForce() override;

    void Reset() override;
    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    /// Force, relative force, torque, relative torque, each in force mode 0.
    void FixedUpdate() override;

    Vector3f m_Force = Vector3f(0, 0, 0);           // "m_Force", world space
    Vector3f m_RelativeForce = Vector3f(0, 0, 0);   // "m_RelativeForce", the body's frame
    Vector3f m_Torque = Vector3f(0, 0, 0);          // "m_Torque", world space
    Vector3f m_RelativeTorque = Vector3f(0, 0, 0);  // "m_RelativeTorque", the body's frame

protected:
    void AddToManager() override;
    void RemoveFromManager() override;

private:
    BehaviourListNode m_FixedUpdateNode{this};
};

ClassBinding GetConstantForceClassBinding();

#pragma once
// Joint (class id 57, abstract): the base of the joint components. A joint
// ties the kit actor of the Rigidbody on its own game object to the actor of
// a second Rigidbody (the connected body) or, without one, to the world. It
// owns at most one kit joint in the main scene, built from a descriptor of
// its subclass's kind.
//
// Anchors and axes are given in the own Transform's space (scale included);
// the kit's frames are in each actor's rotation frame with world-unit
// offsets, so the scale is baked in whenever the frames are computed. Once
// computed, a re-created kit joint keeps the frames read back from the old
// one (the first relative configuration), until an actor changes.
//
// Subclasses supply the descriptor and their fields (HingeJoint, FixedJoint,
// SpringJoint, CharacterJoint, ConfigurableJoint). Main thread only.
#include <cstdint>

#include "Kits/Physics/PhysicsJoint.h"
#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Math/Vector3.h"

struct ClassBinding;
class Rigidbody;
class Transform;

/// The stored connected body: "PPtr<Rigidbody>" by instance id.
struct RigidbodyReference
{
    int32_t instanceId = 0;
};

/// The main kit scene's createJoint (null without a kit).
PhysicsJoint CreateKitJointInMainScene(const PhysicsRevoluteJointDesc& desc);
PhysicsJoint CreateKitJointInMainScene(const PhysicsDistanceJointDesc& desc);
PhysicsJoint CreateKitJointInMainScene(const PhysicsSixAxisJointDesc& desc);

class Joint : public Vorna::Component
{
    VORNA_OBJECT_CLASS(Joint, 57)
public:
    /// SetupAxes flags.
    static constexpr int kAxes = 1;
    static constexpr int kAnchors = 2;

    explicit Joint(int memoryLabel);
    /// Releases the kit joint.
    ~Joint() override;

    /// Creates the kit joint when the game object is active, else releases it.
    void FinishLoad(int mode) override;
    /// A connected body that is the own Rigidbody is cleared.
    void CheckConsistency() override;
    /// Anchor at the top of the local bounds, axis (1, 0, 0), connected
    /// anchor zero and automatic; break values and connected body stay.
    void Reset() override;
    void Deactivate(int mode) override;

    virtual void SetAxis(const Vector3f& axis);
    virtual void SetAnchor(const Vector3f& anchor);
    virtual void SetConnectedAnchor(const Vector3f& anchor);
    virtual void SetAutoConfigureConnectedAnchor(bool autoConfigure);
    /// World anchor, axis and normal.
    virtual void CalculateGlobalFrame(Vector3f& outAnchor, Vector3f& outAxis, Vector3f& outNormal);
    /// Builds the subclass's descriptor and creates or reloads the kit joint.
    virtual void Create() = 0;
    /// Rewrites the frames of an existing kit joint (kAxes, kAnchors).
    virtual void SetupAxes(int flags) = 0;

    /// Stores the reference (also when unchanged) and, while active,
    /// creates the joint again.
    void SetConnectedBody(int32_t rigidbodyInstanceId);
    /// The resolved connected body (loaded when it must be), or null.
    Rigidbody* GetConnectedBody() const;

    PhysicsJoint GetKitJoint() const { return m_KitJoint; }
    /// False also for a joint of a kit that was cleaned up since.
    bool HasKitJoint() const;
    /// The kit is about to release a broken joint: forget it.
    void ForgetKitJoint() { m_KitJoint = PhysicsJoint(); }

    // --- For the subclasses ---
    /// The world position of the connected anchor; with autoConfigure the
    /// stored connected anchor is derived from the anchor first.
    Vector3f CalculateConnectedAnchor(bool autoConfigure);
    /// The kit frames of both sides from the transforms (kAxes, kAnchors).
    void SetupLocalFrames(PhysicsJointDesc& desc, int flags);
    /// Break values, user data and actors; releases the kit joint on an
    /// actor change; frames from the transforms when none are kept. False
    /// when the game object has no Rigidbody (no kit joint is made then).
    bool FinalizeJointDesc(PhysicsJointDesc& desc, int ownSide);
    void Cleanup();

    bool m_AutoConfigureConnectedAnchor = true; // "m_AutoConfigureConnectedAnchor"
    Vector3f m_Anchor = Vector3f(0, 0, 0);          // "m_Anchor", own Transform space
    Vector3f m_ConnectedAnchor = Vector3f(0, 0, 0); // "m_ConnectedAnchor", connected Transform space or world
    Vector3f m_Axis = Vector3f(1, 0, 0);            // "m_Axis", own Transform space
    float m_BreakForce = __builtin_inff();          // "m_BreakForce", +infinity: never
    float m_BreakTorque = __builtin_inff();         // "m_BreakTorque"
    RigidbodyReference m_ConnectedBody;             // "m_ConnectedBody"; 0: the world

protected:
    /// The kit side of the own body: 1 for a ConfigurableJoint with swapped
    /// bodies, else 0.
    virtual int OwnSide() const { return 0; }
    Transform* OwnTransform();
    /// The connected body's Transform when its actor is the joint's second
    /// side (the body exists and its game object is active).
    Transform* ActiveConnectedTransform();

    /// The shared creation: read back a simulating joint, let fill write the
    /// class fields, finalize, then reload or create.
    template <class Desc, class Fill>
    void CreateKitJoint(Fill&& fill, int ownSide = 0);
    /// The shared frame update of an existing kit joint, while active.
    template <class Desc, class Adjust>
    void UpdateKitJointFrames(int flags, Adjust&& adjust);
    template <class Desc>
    void UpdateKitJointFrames(int flags)
    {
        UpdateKitJointFrames<Desc>(flags, [](Desc&) {});
    }

    /// The base blocks of the stored forms, and the break values that end
    /// each (JointTransfer.h).
    template <class TransferFunction>
    void TransferFullBase(TransferFunction& transfer);
    template <class TransferFunction>
    void TransferBaseWithoutAxis(TransferFunction& transfer);
    template <class TransferFunction>
    void TransferBodyOnlyBase(TransferFunction& transfer);
    template <class TransferFunction>
    void TransferBreakValues(TransferFunction& transfer);

    PhysicsJoint m_KitJoint;
    bool m_FramesSet = false; // the descriptor frames were computed once; never cleared
};

/// Degrees to the kit's radians, in single precision (value / 360 * 2 * pi).
float JointDegreesToRadians(float degrees);

ClassBinding GetJointClassBinding();

template <class Desc, class Fill>
void Joint::CreateKitJoint(Fill&& fill, int ownSide)
{
    Desc desc;
    if (HasKitJoint() && m_KitJoint.getState() == PhysicsKit::kJointStateSimulating)
        m_KitJoint.saveToDesc(desc);
    fill(desc);
    if (!FinalizeJointDesc(desc, ownSide))
        return;
    if (HasKitJoint())
        m_KitJoint.loadFromDesc(desc);
    else
        m_KitJoint = CreateKitJointInMainScene(desc);
}

template <class Desc, class Adjust>
void Joint::UpdateKitJointFrames(int flags, Adjust&& adjust)
{
    if (!IsActive() || !HasKitJoint())
        return;
    Desc desc;
    if (!m_KitJoint.saveToDesc(desc))
        return;
    SetupLocalFrames(desc, flags);
    adjust(desc);
    m_KitJoint.loadFromDesc(desc);
}

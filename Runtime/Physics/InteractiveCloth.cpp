/*
 * Builds a kit cloth from a mesh and keeps its settings in step with the serialized fields. Create
 * does the whole build: it drops the old cloth, fills a descriptor from the fields, makes the
 * cloth in the main scene and attaches the colliders. The setters correct the value, note a needed
 * wake, store it and pass it to the kit cloth if there is one; some changes can only go through a
 * new Create. FixedUpdate and ProcessMeshChanges watch for new vertices, and a torn cloth holds no
 * pressure until it is created again.
 */
#include "Runtime/Physics/InteractiveCloth.h"

#include "Kits/Physics/PhysicsSDK.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Physics/ClothMessages.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
/// value clamped to at least 0 (with the message); wake when it changed.
float AtLeastZero(const Object& cloth, float value)
{
    // Only corrects and reports; the setters raise the wake themselves by comparing the result
    // with the stored value.
    if (value < 0)
    {
        LogError(kClothValueAtLeastZero, cloth.GetInstanceId());
        return 0;
    }
    return value;
}

float UnitRange(const Object& cloth, float value)
{
    // At most one message per call: -0.5 becomes 0 here and then passes the upper test, 1.5
    // becomes 1 below.
    value = AtLeastZero(cloth, value);
    if (value > 1)
    {
        LogError(kClothValueAtMostOne, cloth.GetInstanceId());
        return 1;
    }
    return value;
}
}  // namespace

template <class TransferFunction>
void ClothAttachment::Transfer(TransferFunction& transfer)
{
    transfer.Transfer(m_Collider, "m_Collider");
    transfer.Transfer(m_TwoWayInteraction, "m_TwoWayInteraction");
    transfer.Transfer(m_Tearable, "m_Tearable");
}

InteractiveCloth::InteractiveCloth(int memoryLabel) : Cloth(memoryLabel) {}

InteractiveCloth::~InteractiveCloth() = default;

void InteractiveCloth::Reset()
{
    Cloth::Reset();
    m_Friction = 0.5f;
    m_Density = 1;
    m_Pressure = 0;
    m_CollisionResponse = 0;
    m_TearFactor = 0;
    m_AttachmentTearFactor = 0.5f;
    m_AttachmentResponse = 0.2f;
}

template <class TransferFunction>
void InteractiveCloth::Transfer(TransferFunction& transfer)
{
    Cloth::Transfer(transfer);
    transfer.Transfer(m_Mesh, "m_Mesh");
    transfer.Transfer(m_Friction, "m_Friction");
    transfer.Transfer(m_Density, "m_Density");
    transfer.Transfer(m_Pressure, "m_Pressure");
    transfer.Transfer(m_CollisionResponse, "m_CollisionResponse");
    transfer.Transfer(m_AttachmentTearFactor, "m_AttachmentTearFactor");
    transfer.Transfer(m_AttachmentResponse, "m_AttachmentResponse");
    transfer.Transfer(m_TearFactor, "m_TearFactor");
    transfer.Transfer(m_AttachedColliders, "m_AttachedColliders");
}

VORNA_INSTANTIATE_TRANSFER(InteractiveCloth);

void InteractiveCloth::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void InteractiveCloth::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void InteractiveCloth::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void InteractiveCloth::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void InteractiveCloth::FinishLoad(int mode)
{
    if (HasKitCloth())
    {
        // The kit cloth is tied to the mesh it was built from, so another mesh means a new build.
        // Create can fail and leave no cloth, which each setter checks for.
        if (m_Mesh.GetInstanceId() != m_MeshAtCreation.GetInstanceId())
            Create();
        // Each setter gets its own field back: this clamps loaded values and sends them on, and
        // the setter's comparison notes a wake only where clamping changed the value.
        SetFriction(m_Friction);
        SetPressure(m_Pressure);
        SetCollisionResponse(m_CollisionResponse);
        SetAttachmentTearFactor(m_AttachmentTearFactor);
        SetAttachmentResponse(m_AttachmentResponse);
        SetTearFactor(m_TearFactor);
        SetDensity(m_Density);
    }
    Cloth::FinishLoad(mode);
}

void InteractiveCloth::FixedUpdate()
{
    Cloth::FixedUpdate();
    CheckTearing();
}

void InteractiveCloth::CheckTearing()
{
    // Tearing splits vertices, so more kit vertices than simulated ones means a tear: 104 against
    // 100 is torn, 100 against 100 is not.
    if (m_KitVertexCount <= m_SimulatedVertexCount)
        return;
    m_Torn = true;
    if (HasKitCloth())
        SetKitFlag(PhysicsKit::kClothPressure, false);
}

void InteractiveCloth::ProcessMeshChanges()
{
    CheckTearing();
    Cloth::ProcessMeshChanges();
}

void InteractiveCloth::PauseSimulation()
{
    Cloth::PauseSimulation();
    // ResumeSimulation must clear the same two bits, or the cloth would stay static or without
    // collision.
    SetKitFlag(PhysicsKit::kClothStatic | PhysicsKit::kClothDisableCollision, true);
}

void InteractiveCloth::ResumeSimulation()
{
    Cloth::ResumeSimulation();
    SetKitFlag(PhysicsKit::kClothStatic | PhysicsKit::kClothDisableCollision, false);
}

void InteractiveCloth::Create()
{
    // Done before any early return, so a failed build leaves no cloth from earlier settings.
    Cleanup();
    m_MeshAtCreation = m_Mesh;
    if (GetMesh() == nullptr)
        return;
    m_Torn = false;
    if (!SetupMeshData(true, false, m_TearFactor > 0 ? 2 : 1))
        return;

    PhysicsClothDesc desc;
    // Always cooked tearable, so that a tear factor set later needs no new
    // cooking of the mesh's topology.
    if (!SetupClothDesc(desc, true))
        return;
    desc.density = m_Density;
    desc.pressure = m_Pressure;
    desc.friction = m_Friction;
    // The stored factor counts from 0, the kit's from 1: 0.5 is sent as 1.5. At 0 the descriptor's
    // own value stays and the tearable bit is cleared below.
    if (m_TearFactor > 0)
        desc.tearFactor = m_TearFactor + 1;
    desc.collisionResponseCoefficient = m_CollisionResponse;
    desc.attachmentTearFactor = m_AttachmentTearFactor + 1;
    desc.attachmentResponseCoefficient = m_AttachmentResponse;
    auto flag = [&desc](uint32_t bit, bool on) { desc.flags = on ? desc.flags | bit : desc.flags & ~bit; };
    flag(PhysicsKit::kClothPressure, m_Pressure > 0);
    flag(PhysicsKit::kClothCollisionTwoway, m_CollisionResponse > 0);
    flag(PhysicsKit::kClothTearable, m_TearFactor > 0);

    PhysicsScene scene = GetMainScene();
    m_KitCloth = scene.createCloth(desc);
    if (m_KitCloth.isNull())
    {
        // No cloth took over the cooked mesh, so it has to be released here.
        if (PhysicsSDK* sdk = GetPhysicsSDK())
            sdk->releaseClothMesh(desc.clothMesh);
        return;
    }
    m_KitScene = scene;

    // Attachments are made only here; an edit of the list reaches the kit with the next Create.
    for (const ClothAttachment& attachment : m_AttachedColliders)
    {
        Collider* collider = attachment.m_Collider;
        if (collider == nullptr)
            continue;
        // A collider that has no shape yet is asked to make one now; if there is still no live
        // shape, only this attachment is dropped.
        PhysicsShape shape = collider->HasShape() ? collider->GetShape() : collider->EnsureShape();
        if (!IsLiveKitHandle(shape))
            continue;
        uint32_t flags = 0;
        if (attachment.m_TwoWayInteraction)
            flags |= PhysicsKit::kClothAttachmentTwoway;
        if (attachment.m_Tearable)
            flags |= PhysicsKit::kClothAttachmentTearable;
        m_KitCloth.attachToShape(shape, flags);
        m_WakeNeeded = true;
    }
}

// --- Settings ---

void InteractiveCloth::SetFriction(float value)
{
    value = UnitRange(*this, value);
    // Compared before the store, which would hide the change.
    m_WakeNeeded |= value != m_Friction;
    m_Friction = value;
    if (HasKitCloth())
        m_KitCloth.setFriction(value);
}

void InteractiveCloth::SetDensity(float value)
{
    if (!(value > 0))
    {
        LogError(kClothValueAboveZero, GetInstanceId());
        value = 0;
    }
    m_WakeNeeded |= value != m_Density;
    m_Density = value;
    // Density goes in only by a new build, so the kit's value is asked first to avoid a needless
    // one.
    if (HasKitCloth() && m_KitCloth.getDensity() != value)
        Create();
}

void InteractiveCloth::SetPressure(float value)
{
    value = AtLeastZero(*this, value);
    m_WakeNeeded |= value != m_Pressure;
    m_Pressure = value;
    if (!HasKitCloth())
        return;
    // A torn cloth stores the pressure but does not apply it; the next Create clears m_Torn and
    // uses it.
    const bool on = value > 0 && !m_Torn;
    if (on)
        m_KitCloth.setPressure(value);
    SetKitFlag(PhysicsKit::kClothPressure, on);
}

void InteractiveCloth::SetCollisionResponse(float value)
{
    value = AtLeastZero(*this, value);
    m_WakeNeeded |= value != m_CollisionResponse;
    m_CollisionResponse = value;
    if (!HasKitCloth())
        return;
    if (value > 0)
        m_KitCloth.setCollisionResponseCoefficient(value);
    SetKitFlag(PhysicsKit::kClothCollisionTwoway, value > 0);
}

void InteractiveCloth::SetTearFactor(float value)
{
    value = AtLeastZero(*this, value);
    m_WakeNeeded |= value != m_TearFactor;
    m_TearFactor = value;
    if (!HasKitCloth())
        return;
    const bool tearable = (m_KitCloth.getFlags() & PhysicsKit::kClothTearable) != 0;
    // Crossing zero rebuilds, as with 0 to 0.5; 0.5 to 0.8 only sends 1.8, and 0 to 0 sends
    // nothing.
    if ((value > 0) != tearable)
        Create();
    else if (value > 0)
        m_KitCloth.setTearFactor(value + 1);
}

void InteractiveCloth::SetAttachmentTearFactor(float value)
{
    value = AtLeastZero(*this, value);
    m_WakeNeeded |= value != m_AttachmentTearFactor;
    m_AttachmentTearFactor = value;
    if (HasKitCloth() && value > 0)
        m_KitCloth.setAttachmentTearFactor(value + 1);
}

void InteractiveCloth::SetAttachmentResponse(float value)
{
    value = UnitRange(*this, value);
    m_WakeNeeded |= value != m_AttachmentResponse;
    m_AttachmentResponse = value;
    if (HasKitCloth())
        m_KitCloth.setAttachmentResponseCoefficient(value);
}

ClassBinding GetInteractiveClothClassBinding()
{
    return BindClass<InteractiveCloth>();
}

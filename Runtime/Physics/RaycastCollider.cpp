/*
 * Implements a collider that is a thin capsule hanging from a local centre point. The stored
 * centre and length are the source; GetKitLength and GetWorldPose derive the capsule's height and
 * pose from them and the transform. Create makes the shape, and later scale, length and transform
 * changes update it in place. The middle of the capsule depends on the length, so callers that
 * change both set the length first and let SetCenter refresh the pose.
 */
#include "Runtime/Physics/RaycastCollider.h"

#include <algorithm>
#include <cmath>

#include "Kits/Physics/PhysicsActor.h"
#include "Kits/Physics/PhysicsKitConstants.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Meshes/ObjectBounds.h"
#include "Runtime/Physics/PhysicMaterialReferenceTransfer.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
using namespace PhysicsKit;

constexpr uint32_t kMetaFlagsField = 2048;
constexpr int kPoseChangeFlags = kPositionChanged | kRotationChanged;
// A half turn about X: the kit capsule's axis along the segment.
constexpr Quaternionf kHalfTurnX(1, 0, 0, -4.371139e-8f);

void OnTransformChangedHandler(Object& receiver, int, MessageData& data)
{
    static_cast<RaycastCollider&>(receiver).TransformChanged(data.GetInt());
}

void InitializeRaycastColliderClass()
{
    RegisterMessageHandler(RaycastCollider::kClassId, kOnTransformChanged, &OnTransformChangedHandler, 0);
}
}  // namespace

RaycastCollider::RaycastCollider(int memoryLabel) : Collider(memoryLabel) {}

void RaycastCollider::Reset()
{
    Collider::Reset();
    m_Length = 1.0f;
    m_Center = Vector3f(0, 0, 0);
}

void RaycastCollider::ContextualReset()
{
    Collider::ContextualReset();
    Vorna::GameObject* gameObject = GetGameObject();
    AABB bounds;
    if (gameObject && GetGameObjectLocalBounds(*gameObject, bounds))
    {
        // The extent is half the bounds' height, so the segment runs from their centre to their
        // bottom: with an extent of 2 around y = 0 it ends at y = -2.
        SetLength(bounds.m_Extent.y);
        SetCenter(bounds.m_Center);
        return;
    }
    SetLength(1.0f);
    SetCenter(Vector3f(0, 0, 0));
}

// One template serves reading, writing, remapping and the type tree, so the order of the fields
// here is the stored layout for all of them.
template <class TransferFunction>
void RaycastCollider::Transfer(TransferFunction& transfer)
{
    Collider::Transfer(transfer);
    transfer.Align();
    transfer.Transfer(m_Center, "m_Center", kMetaFlagsField | kMetaVectorOnOneLine);
    transfer.Transfer(m_Length, "m_Length", kMetaFlagsField);
}

VORNA_INSTANTIATE_TRANSFER(RaycastCollider);

void RaycastCollider::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void RaycastCollider::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void RaycastCollider::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void RaycastCollider::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void RaycastCollider::FinishLoad(int mode)
{
    // Loading writes the fields directly, so an existing shape is brought up to date through the
    // setters. Without a shape there is nothing to refresh; Create reads the fields itself.
    if (HasShape())
    {
        SetLength(m_Length);
        SetCenter(m_Center);
    }
    Collider::FinishLoad(mode);
}

float RaycastCollider::GetKitLength()
{
    // The absolute value keeps mirrored scales usable and the minimum keeps the height above zero:
    // scale -2 with length 1.5 gives 3, and scale 0 gives 1e-5.
    return std::max(kMinimumKitSize, std::fabs(GetLossyScale().y * m_Length));
}

void RaycastCollider::GetWorldPose(Vector3f& outPosition, Quaternionf& outRotation)
{
    // Half the length below the centre in local space, before scaling: centre y 0 and length 1
    // give -0.5, which a Y scale of 2 turns into 1 unit down, half the kit length of 2.
    const Vector3f middle = m_Center + Vector3f(0, -m_Length * 0.5f, 0);
    Vorna::GameObject* gameObject = GetGameObject();
    Transform* transform = gameObject ? gameObject->GetTransform() : nullptr;
    if (!transform)
    {
        outPosition = middle;
        outRotation = kHalfTurnX;
        return;
    }
    outPosition = transform->TransformPoint(middle);
    outRotation = transform->GetRotation() * kHalfTurnX;
}

void RaycastCollider::Create(Rigidbody* ignoreBody)
{
    // Drops the earlier shape first, so calling this again replaces it.
    Cleanup();
    PhysicsShapeDesc desc;
    desc.type = kShapeCapsule;
    desc.meshFlags = kCapsuleSweptShape;
    // The radius is read from the trigger flag only here, so a changed flag shows in the radius
    // after the next Create.
    desc.radius = m_IsTrigger ? kTriggerRadius : kSolidRadius;
    desc.height = GetKitLength();
    // The class id keeps the shape out of the body's mass.
    CreateShapeFromDesc(desc, true, ignoreBody);
}

void RaycastCollider::ScaleChanged()
{
    if (HasShape())
        m_Shape.setHeight(GetKitLength());
}

bool RaycastCollider::ComputeShapePose(Transform&, Transform& bodyTransform, PhysicsPose& outPose)
{
    // The collider's transform parameter goes unused because GetWorldPose looks the transform up
    // itself.
    Vector3f position;
    Quaternionf rotation;
    GetWorldPose(position, rotation);
    return RelativeToBody(bodyTransform, position, rotation, outPose);
}

void RaycastCollider::SetShapeWorldPose()
{
    Vector3f position;
    Quaternionf rotation;
    GetWorldPose(position, rotation);
    SetStaticActorPose(position, rotation);
}

void RaycastCollider::TransformChanged(int changeFlags)
{
    FollowTransformOnItsBody(changeFlags);
}

void RaycastCollider::SetLength(float length)
{
    m_Length = length;
    if (HasShape())
        m_Shape.setHeight(GetKitLength());
}

void RaycastCollider::SetCenter(const Vector3f& center)
{
    m_Center = center;
    // Takes the same path as a real move, with both pose flags set, so the shape is placed from
    // the new centre.
    TransformChanged(kPoseChangeFlags);
}

ClassBinding GetRaycastColliderClassBinding()
{
    return BindClass<RaycastCollider>(&InitializeRaycastColliderClass);
}

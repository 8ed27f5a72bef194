/*
 * Implements box, sphere and capsule colliders by turning serialized sizes and the transform's
 * lossy scale into kit shape dimensions. The unscaled fields are the master copy: setters store
 * them first and then, if a kit shape exists, push newly derived dimensions to it, while Create
 * builds a shape from the same derivation. Movement and a changed centre both go through
 * TransformChanged, which runs the base class and then FollowTransform. Loading writes the fields
 * directly, so FinishLoad repeats the setters to bring an existing shape into line. Each class
 * also supplies a triangle mesh as its CCD skeleton.
 */
#include "Runtime/Physics/PrimitiveColliders.h"

#include <algorithm>
#include <cmath>

#include "Kits/Physics/PhysicsActor.h"
#include "Kits/Physics/PhysicsKitConstants.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Math/AABB.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/ObjectBounds.h"
#include "Runtime/Physics/PhysicMaterialReferenceTransfer.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
using namespace PhysicsKit;

constexpr uint32_t kMetaFlagsSize = 2048;
// Position, rotation and the collider's own centre.
constexpr int kCenterChangeFlags = Collider::kCenterChanged | kPositionChanged | kRotationChanged;

// Signs are dropped because a mirrored (negative) scale must still give a positive size.
float MaxAbs(float a, float b)
{
    return std::max(std::fabs(a), std::fabs(b));
}

Transform* TransformOf(Vorna::Component& component)
{
    Vorna::GameObject* gameObject = component.GetGameObject();
    return gameObject ? gameObject->GetTransform() : nullptr;
}

// The bounds are meaningful only when this answers true; it fails without a game object or when
// that object has no local bounds.
bool LocalBoundsOf(Vorna::Component& component, AABB& outBounds)
{
    Vorna::GameObject* gameObject = component.GetGameObject();
    return gameObject && GetGameObjectLocalBounds(*gameObject, outBounds);
}

/// The capsule's kit radius and height; the unclamped radius enters the
/// height.
void CapsuleKitSizes(const Vector3f& scale, float radius, float height, float& outRadius, float& outHeight)
{
    // A capsule stays round, so the larger of the X and Z scales widens it both ways. With scale
    // (2, 3, 1), radius 0.5 and height 2, m is 2 and h is 6.
    const float m = MaxAbs(scale.x, scale.z);
    const float h = std::max(kMinimumKitSize, std::fabs(scale.y * height));
    outRadius = std::max(kMinimumKitSize, m * radius);
    // The kit height covers just the straight part between the two caps: in the example 6 - 2 * 2
    // * 0.5 = 4, with a kit radius of 1. When the caps use up the whole height, the minimum size
    // is used instead of zero or a negative value.
    outHeight = std::max(kMinimumKitSize, h - 2.0f * m * radius);
}

// Triangles are index triples into the vertex list; both lists replace what the skeleton held
// before.
void SetSkeleton(CCDSkeleton& out, std::initializer_list<Vector3f> vertices, std::initializer_list<uint32_t> triangles)
{
    out.vertices.assign(vertices);
    out.triangles.assign(triangles);
}
}  // namespace

// --- BoxCollider ---------------------------------------------------------------------------

BoxCollider::BoxCollider(int memoryLabel) : Collider(memoryLabel) {}

// Writes the fields directly and leaves an existing kit shape alone, unlike ContextualReset, which
// goes through the setters.
void BoxCollider::Reset()
{
    Collider::Reset();
    m_Size = Vector3f(1, 1, 1);
    m_Center = Vector3f(0, 0, 0);
}

void BoxCollider::ContextualReset()
{
    Collider::ContextualReset();
    AABB bounds;
    if (!LocalBoundsOf(*this, bounds))
        return;
    // The bounds store half sizes, while m_Size is the full edge length.
    SetSize(bounds.m_Extent * 2.0f);
    SetCenter(bounds.m_Center);
}

// One template serves reading, writing, remapping and the type tree, so they cannot disagree on
// the layout. Order, names and the alignment after the base fields are part of the stored format;
// changing them affects existing data.
template <class TransferFunction>
void BoxCollider::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(kVersion);
    Collider::Transfer(transfer);
    transfer.Align();
    transfer.Transfer(m_Size, "m_Size", kMetaFlagsSize | kMetaVectorOnOneLine);
    transfer.Transfer(m_Center, "m_Center", kMetaVectorOnOneLine);
}

VORNA_INSTANTIATE_TRANSFER(BoxCollider);

void BoxCollider::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void BoxCollider::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void BoxCollider::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void BoxCollider::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void BoxCollider::FinishLoad(int mode)
{
    // The setters are called with the fields' own values purely for their side effects on the kit
    // shape. Without a shape there is nothing to update.
    if (HasShape())
    {
        SetSize(m_Size);
        SetCenter(m_Center);
    }
    Collider::FinishLoad(mode);
}

// The kit wants half sizes, always positive: scale (-2, 1, 1) with size (1, 2, 3) gives (1, 1,
// 1.5).
Vector3f BoxCollider::GetKitHalfSizes()
{
    const Vector3f s = GetLossyScale();
    return Vector3f(std::fabs(s.x * m_Size.x * 0.5f), std::fabs(s.y * m_Size.y * 0.5f),
                    std::fabs(s.z * m_Size.z * 0.5f));
}

void BoxCollider::Create(Rigidbody* ignoreBody)
{
    // Drops any earlier shape before the new one is described, so Create also serves as a rebuild.
    Cleanup();
    PhysicsShapeDesc desc;
    desc.type = kShapeBox;
    desc.dimensions = ToKit(GetKitHalfSizes());
    CreateShapeFromDesc(desc, true, ignoreBody);
}

// The stored size is unchanged here; only the dimensions derived from it are computed again with
// the new scale.
void BoxCollider::ScaleChanged()
{
    if (!HasShape())
        return;
    m_Shape.setDimensions(ToKit(GetKitHalfSizes()));
    UpdateCCDSkeleton();
}

bool BoxCollider::ComputeShapePose(Transform& colliderTransform, Transform& bodyTransform, PhysicsPose& outPose)
{
    return ComputeShapePoseWithCenter(colliderTransform, bodyTransform, m_Center, outPose);
}

void BoxCollider::SetShapeWorldPose()
{
    SetShapeWorldPoseWithCenter(m_Center);
}

void BoxCollider::TransformChanged(int changeFlags)
{
    Collider::TransformChanged(changeFlags);
    FollowTransform(changeFlags, &m_Center);
}

void BoxCollider::SetSize(const Vector3f& size)
{
    // Stored even without a shape, since Create reads the field later.
    m_Size = size;
    if (!HasShape())
        return;
    m_Shape.setDimensions(ToKit(GetKitHalfSizes()));
    UpdateRigidbodyMass();
    UpdateCCDSkeleton();
}

void BoxCollider::SetCenter(const Vector3f& center)
{
    m_Center = center;
    // Reported as a move, a turn and a centre change together, so the centre takes the same path
    // as real transform changes.
    TransformChanged(kCenterChangeFlags);
}

// The eight corners are numbered by sign: adding 1 flips z to positive, 2 flips y to positive, 4
// flips x to negative, so corner 5 is (-a, -b, c). Twelve triangles cover the six faces. The scale
// shrinks or grows the mesh around the shape's origin.
bool BoxCollider::CreateCCDSkeleton(float scale, CCDSkeleton& outSkeleton)
{
    const Vector3f h = GetKitHalfSizes() * scale;
    const float a = h.x, b = h.y, c = h.z;
    SetSkeleton(outSkeleton,
                {{a, -b, -c}, {a, -b, c}, {a, b, -c}, {a, b, c}, {-a, -b, -c}, {-a, -b, c}, {-a, b, -c}, {-a, b, c}},
                {0, 1, 3, 0, 3, 2, 3, 7, 6, 3, 6, 2, 1, 5, 7, 1, 7, 3, 4, 6, 7, 4, 7, 5, 1, 0, 4, 5, 1, 4, 4, 0, 2, 4,
                 2, 6});
    return true;
}

// --- SphereCollider ------------------------------------------------------------------------

SphereCollider::SphereCollider(int memoryLabel) : Collider(memoryLabel) {}

void SphereCollider::Reset()
{
    Collider::Reset();
    m_Radius = 0.5f;
    m_Center = Vector3f(0, 0, 0);
}

void SphereCollider::ContextualReset()
{
    Collider::ContextualReset();
    AABB bounds;
    if (!LocalBoundsOf(*this, bounds))
        return;
    const Vector3f& e = bounds.m_Extent;
    // The largest half extent becomes the radius: (1, 2, 0.5) gives 2. The sphere reaches the
    // box's faces, but the box's corners can stick out.
    SetRadius(std::max(e.x, std::max(e.y, e.z)));
    SetCenter(bounds.m_Center);
}

template <class TransferFunction>
void SphereCollider::Transfer(TransferFunction& transfer)
{
    transfer.SetVersion(kVersion);
    Collider::Transfer(transfer);
    transfer.Align();
    transfer.Transfer(m_Radius, "m_Radius", kMetaFlagsSize);
    transfer.Transfer(m_Center, "m_Center", kMetaVectorOnOneLine);
}

VORNA_INSTANTIATE_TRANSFER(SphereCollider);

void SphereCollider::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void SphereCollider::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void SphereCollider::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void SphereCollider::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void SphereCollider::FinishLoad(int mode)
{
    if (HasShape())
    {
        SetRadius(m_Radius);
        SetCenter(m_Center);
    }
    Collider::FinishLoad(mode);
}

float SphereCollider::GetKitRadius()
{
    const Vector3f s = GetLossyScale();
    // A sphere cannot be stretched, so the largest absolute scale axis applies to all directions:
    // radius 0.5 under scale (1, -3, 2) becomes 1.5. The outer fabs covers a negative radius, and
    // the minimum covers zero.
    return std::max(kMinimumKitSize, std::fabs(m_Radius * std::max(MaxAbs(s.x, s.y), std::fabs(s.z))));
}

void SphereCollider::Create(Rigidbody* ignoreBody)
{
    Cleanup();
    PhysicsShapeDesc desc;
    desc.type = kShapeSphere;
    desc.radius = GetKitRadius();
    CreateShapeFromDesc(desc, true, ignoreBody);
}

void SphereCollider::ScaleChanged()
{
    if (!HasShape())
        return;
    m_Shape.setRadius(GetKitRadius());
    UpdateCCDSkeleton();
}

bool SphereCollider::ComputeShapePose(Transform& colliderTransform, Transform& bodyTransform, PhysicsPose& outPose)
{
    return ComputeShapePoseWithCenter(colliderTransform, bodyTransform, m_Center, outPose);
}

void SphereCollider::SetShapeWorldPose()
{
    SetShapeWorldPoseWithCenter(m_Center);
}

void SphereCollider::TransformChanged(int changeFlags)
{
    Collider::TransformChanged(changeFlags);
    FollowTransform(changeFlags, &m_Center);
}

void SphereCollider::GetBounds(Vector3f& outCenter, Vector3f& outExtents)
{
    Transform* transform = TransformOf(*this);
    // Without a shape or transform there is no kit radius or world centre to use, so the base
    // class answers.
    if (!HasShape() || !transform)
    {
        Collider::GetBounds(outCenter, outExtents);
        return;
    }
    // The shape's radius already includes the scale, so it must not be scaled again. Rotation does
    // not matter for a sphere; only the centre is transformed.
    const float r = m_Shape.getRadius();
    outCenter = transform->TransformPoint(m_Center);
    outExtents = Vector3f(r, r, r);
}

void SphereCollider::SetRadius(float radius)
{
    m_Radius = radius;
    if (!HasShape())
        return;
    m_Shape.setRadius(GetKitRadius());
    UpdateRigidbodyMass();
    UpdateCCDSkeleton();
}

void SphereCollider::SetCenter(const Vector3f& center)
{
    m_Center = center;
    TransformChanged(kCenterChangeFlags);
}

// An octahedron: vertex 0 is the bottom, 5 the top, and 1 to 4 the ring between them. Four
// triangles join the ring to each pole, eight in all.
bool SphereCollider::CreateCCDSkeleton(float scale, CCDSkeleton& outSkeleton)
{
    const float a = GetKitRadius() * scale;
    SetSkeleton(outSkeleton, {{0, -a, 0}, {-a, 0, 0}, {0, 0, -a}, {a, 0, 0}, {0, 0, a}, {0, a, 0}},
                {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 5, 2, 1, 5, 3, 2, 5, 4, 3, 5, 1, 4});
    return true;
}

// --- CapsuleCollider -----------------------------------------------------------------------

CapsuleCollider::CapsuleCollider(int memoryLabel) : Collider(memoryLabel) {}

void CapsuleCollider::Reset()
{
    Collider::Reset();
    m_Radius = 0.5f;
    m_Height = 1.0f;
    // 1 keeps the capsule along Y; DirectionRotation turns 0 to the X axis and 2 to the Z axis.
    m_Direction = 1;
    m_Center = Vector3f(0, 0, 0);
}

void CapsuleCollider::ContextualReset()
{
    Collider::ContextualReset();
    AABB bounds;
    if (!LocalBoundsOf(*this, bounds))
    {
        // Without bounds: the sizes of Reset, the direction unchanged.
        SetRadius(0.5f);
        SetHeight(1.0f);
        SetCenter(Vector3f(0, 0, 0));
        return;
    }
    // The bounds are read as an upright capsule: a half extent of 1 in Y gives height 2, and the
    // wider of X and Z gives the radius. The direction is left as it was.
    const Vector3f& e = bounds.m_Extent;
    SetHeight(2.0f * e.y);
    SetRadius(std::max(e.x, e.z));
    SetCenter(bounds.m_Center);
}

template <class TransferFunction>
void CapsuleCollider::Transfer(TransferFunction& transfer)
{
    Collider::Transfer(transfer);
    transfer.Align();
    transfer.Transfer(m_Radius, "m_Radius", kMetaFlagsSize);
    transfer.Transfer(m_Height, "m_Height", kMetaFlagsSize);
    transfer.Transfer(m_Direction, "m_Direction");
    transfer.Transfer(m_Center, "m_Center", kMetaVectorOnOneLine);
}

VORNA_INSTANTIATE_TRANSFER(CapsuleCollider);

void CapsuleCollider::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void CapsuleCollider::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void CapsuleCollider::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void CapsuleCollider::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

void CapsuleCollider::FinishLoad(int mode)
{
    if (HasShape())
    {
        SetRadius(m_Radius);
        SetHeight(m_Height);
        SetCenter(m_Center);
        // A changed direction takes effect through the pose.
        TransformChanged(kCenterChanged);
    }
    Collider::FinishLoad(mode);
}

float CapsuleCollider::GetKitRadius()
{
    float radius = 0, height = 0;
    // The radius and height getters share one calculation and each discards the half it does not
    // need, so both follow the same clamping rules.
    CapsuleKitSizes(GetLossyScale(), m_Radius, m_Height, radius, height);
    return radius;
}

float CapsuleCollider::GetKitHeight()
{
    float radius = 0, height = 0;
    CapsuleKitSizes(GetLossyScale(), m_Radius, m_Height, radius, height);
    return height;
}

// The kit capsule lies along its own Y axis, and this turns that axis to the chosen one. A quarter
// turn about Z lays it along X, and a quarter turn about X along Z. Any other value is treated as
// Y.
Quaternionf CapsuleCollider::DirectionRotation(int direction)
{
    constexpr float kHalfSqrt2 = 0.70710677f;
    if (direction == 0)
        return Quaternionf(0, 0, kHalfSqrt2, kHalfSqrt2);
    if (direction == 2)
        return Quaternionf(kHalfSqrt2, 0, 0, kHalfSqrt2);
    // A half turn about X: the kit capsule's axis stays on Y.
    return Quaternionf(1, 0, 0, -4.371139e-8f);
}

void CapsuleCollider::GetWorldPose(Vector3f& outPosition, Quaternionf& outRotation)
{
    Transform* transform = TransformOf(*this);
    if (!transform)
    {
        // With no transform, the centre is used as a world position and no scale or parent
        // rotation enters.
        outPosition = m_Center;
        outRotation = DirectionRotation(m_Direction);
        return;
    }
    outPosition = transform->TransformPoint(m_Center);
    // The direction's turn stands on the right, so it is applied first, in the collider's own
    // space, before the object's rotation.
    outRotation = transform->GetRotation() * DirectionRotation(m_Direction);
}

void CapsuleCollider::Create(Rigidbody* ignoreBody)
{
    Cleanup();
    PhysicsShapeDesc desc;
    desc.type = kShapeCapsule;
    CapsuleKitSizes(GetLossyScale(), m_Radius, m_Height, desc.radius, desc.height);
    CreateShapeFromDesc(desc, true, ignoreBody);
}

void CapsuleCollider::ScaleChanged()
{
    if (!HasShape())
        return;
    m_Shape.setRadius(GetKitRadius());
    m_Shape.setHeight(GetKitHeight());
    UpdateCCDSkeleton();
}

// The collider transform goes unused because GetWorldPose finds it through the game object. The
// capsule cannot use the centre-only helper of the box and sphere, as its pose also includes the
// direction.
bool CapsuleCollider::ComputeShapePose(Transform&, Transform& bodyTransform, PhysicsPose& outPose)
{
    Vector3f position;
    Quaternionf rotation;
    GetWorldPose(position, rotation);
    return RelativeToBody(bodyTransform, position, rotation, outPose);
}

void CapsuleCollider::SetShapeWorldPose()
{
    Vector3f position;
    Quaternionf rotation;
    GetWorldPose(position, rotation);
    SetStaticActorPose(position, rotation);
}

void CapsuleCollider::TransformChanged(int changeFlags)
{
    Collider::TransformChanged(changeFlags);
    // Null where the box and sphere pass their centre; the capsule's centre and direction enter
    // through GetWorldPose instead.
    FollowTransform(changeFlags, nullptr);
}

void CapsuleCollider::GetBounds(Vector3f& outCenter, Vector3f& outExtents)
{
    if (!HasShape())
    {
        Collider::GetBounds(outCenter, outExtents);
        return;
    }
    const float r = m_Shape.getRadius();
    const float hk = m_Shape.getHeight();
    Vector3f position;
    Quaternionf rotation;
    GetWorldPose(position, rotation);
    // The two ends of the straight part are placed in the world, and the box around them is grown
    // by the radius. At the origin with radius 0.5 and kit height 1, an upright capsule gives
    // extents (0.5, 1, 0.5); lying along X it gives (1, 0.5, 0.5).
    const Vector3f a = position + RotateVectorByQuat(rotation, Vector3f(0, -hk * 0.5f, 0));
    const Vector3f b = position + RotateVectorByQuat(rotation, Vector3f(0, hk * 0.5f, 0));
    const Vector3f lo(std::min(a.x, b.x) - r, std::min(a.y, b.y) - r, std::min(a.z, b.z) - r);
    const Vector3f hi(std::max(a.x, b.x) + r, std::max(a.y, b.y) + r, std::max(a.z, b.z) + r);
    outCenter = (lo + hi) * 0.5f;
    outExtents = (hi - lo) * 0.5f;
}

void CapsuleCollider::SetRadius(float radius)
{
    m_Radius = radius;
    if (!HasShape())
        return;
    m_Shape.setRadius(GetKitRadius());
    UpdateRigidbodyMass();
    UpdateCCDSkeleton();
}

void CapsuleCollider::SetHeight(float height)
{
    m_Height = height;
    if (!HasShape())
        return;
    // The caps are subtracted from the full height, so the kit value depends on m_Radius as well
    // as on m_Height.
    m_Shape.setHeight(GetKitHeight());
    UpdateRigidbodyMass();
    UpdateCCDSkeleton();
}

void CapsuleCollider::SetCenter(const Vector3f& center)
{
    m_Center = center;
    TransformChanged(kCenterChangeFlags);
}

// Vertex 0 is the bottom pole, 1 to 4 the lower ring, 5 to 8 the upper ring and 9 the top pole.
// The sixteen triangles are four at each pole and eight around the side; reordering the vertices
// means rewriting the indices.
bool CapsuleCollider::CreateCCDSkeleton(float scale, CCDSkeleton& outSkeleton)
{
    const float a = GetKitRadius() * scale;
    const float x = GetKitHeight() * scale;
    SetSkeleton(outSkeleton,
                {{0, -(a + x), 0}, {-a, -x, 0}, {0, -x, -a}, {a, -x, 0}, {0, -x, a}, {-a, x, 0}, {0, x, -a},
                 {a, x, 0}, {0, x, a}, {0, a + x, 0}},
                {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 1, 5, 6, 1, 6, 2, 2, 6, 7, 2, 7, 3,
                 3, 7, 8, 3, 8, 4, 4, 8, 5, 4, 5, 1, 9, 6, 5, 9, 7, 6, 9, 8, 7, 9, 5, 8});
    return true;
}

// --- Bindings ------------------------------------------------------------------------------

ClassBinding GetBoxColliderClassBinding()
{
    return BindClass<BoxCollider>();
}
ClassBinding GetSphereColliderClassBinding()
{
    return BindClass<SphereCollider>();
}
ClassBinding GetCapsuleColliderClassBinding()
{
    return BindClass<CapsuleCollider>();
}

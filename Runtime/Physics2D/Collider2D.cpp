/*
 * Turns box and circle colliders into Box2D fixtures and keeps those fixtures in step with game
 * objects, transforms and rigid bodies. Each shape's Create drops the old fixtures, lets
 * FindAttachedBody pick a body and a shape-to-body matrix, builds the scaled shape on the stack
 * and passes it to CreateFixtures. DestroyFixtures has to come first, because it still reads
 * m_OnGroundBody, which FindAttachedBody then overwrites. The fixture list is paired with a world
 * generation, so pointers into a world that is gone are dropped without being followed. Load,
 * activation and transform changes lead back to the same Create.
 */
#include "Runtime/Physics2D/Collider2D.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Physics2D/CollisionListener2D.h"
#include "Runtime/Physics2D/Rigidbody2D.h"
#include "Runtime/Scene/BehaviourTransfer.h"
#include "Runtime/Serialize/Transfer/MathTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
// Passed with the circle's centre but not with the box's, so the two m_Center fields are
// transferred differently and should not be merged into one helper.
constexpr uint32_t kMetaFlagsVector = 0x200000;
// Used when neither the collider's own material nor the settings' default material resolves.
constexpr float kDefaultFriction = 0.4f;

// Null both without a game object and when that object has no Transform, so callers need a single
// test.
Transform* TransformOf(Vorna::Component& component)
{
    Vorna::GameObject* gameObject = component.GetGameObject();
    return gameObject ? gameObject->GetTransform() : nullptr;
}

// A component without a game object counts as inactive.
bool GameObjectActive(Vorna::Component& component)
{
    Vorna::GameObject* gameObject = component.GetGameObject();
    return gameObject && Vorna::IsGameObjectActive(*gameObject);
}

/// The Rigidbody2D on the game object that may carry fixtures: not
/// excluded, active, with a body.
Rigidbody2D* UsableBodyOn(Vorna::GameObject& gameObject, Rigidbody2D* excluded)
{
    // The lookup is by Rigidbody2D's class id, which is what makes the static_cast valid. A body
    // that fails a test below is treated as absent, so the search in FindAttachedBody goes on to
    // the next parent.
    auto* body = static_cast<Rigidbody2D*>(Vorna::QueryComponentImplementation(gameObject, Rigidbody2D::kClassId));
    if (!body || body == excluded || !GameObjectActive(*body) || !body->GetBody())
        return nullptr;
    return body;
}

bool IsFinite(const Vector2f& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y);
}

/// A non-finite size becomes (1, 1), a small one 0.0001; a non-finite
/// centre (0, 0).
void MakeBoxConsistent(Vector2f& size, Vector2f& center)
{
    // One bad component resets both: (NaN, 3) becomes (1, 1). A negative size is raised rather
    // than mirrored here, so -2 becomes 0.0001, whereas Create takes the absolute value of a size
    // set later from code.
    if (!IsFinite(size))
        size = Vector2f(1, 1);
    else
    {
        size.x = std::max(size.x, BoxCollider2D::kMinSize);
        size.y = std::max(size.y, BoxCollider2D::kMinSize);
    }
    if (!IsFinite(center))
        center = Vector2f(0, 0);
}

/// The radius into [0.0001, 1000000] (NaN to the lower bound); a non-finite
/// centre (0, 0).
void MakeCircleConsistent(float& radius, Vector2f& center)
{
    // The test is written so that NaN fails it and lands on the lower bound; with std::max first,
    // the outcome for NaN would depend on the argument order. Infinity passes the test and becomes
    // 1000000.
    radius = radius >= CircleCollider2D::kMinRadius ? std::min(radius, CircleCollider2D::kMaxRadius)
                                                    : CircleCollider2D::kMinRadius;
    if (!IsFinite(center))
        center = Vector2f(0, 0);
}

/// p' = M (p.x s.x, p.y s.y, 0), x and y.
b2Vec2 ShapePoint(const Matrix4x4f& m, const Vector3f& scale, const Vector2f& p)
{
    // Scale comes before the matrix because the matrix holds only rotation and translation. With
    // scale (2, 3) the point (1, 2) enters the matrix as (2, 6); the resulting z is dropped.
    const Vector3f out = m.MultiplyPoint3(Vector3f(p.x * scale.x, p.y * scale.y, 0.0f));
    return b2Vec2(out.x, out.y);
}

/// The fixture definition every shape starts from; CreateFixtures fills
/// in the collider's own values.
b2FixtureDef BaseFixtureDef()
{
    // The filter values are the ones CreateFixtures leaves alone. Category 1 against mask 0xFFFF
    // lets any two such fixtures pass Box2D's default filter.
    b2FixtureDef def;
    def.friction = 0.2f;
    def.restitution = 0.0f;
    def.density = 0.0f;
    def.isSensor = false;
    def.filter.categoryBits = 1;
    def.filter.maskBits = 0xFFFF;
    def.filter.groupIndex = 0;
    return def;
}
}  // namespace

// --- Collider2D ---

Collider2D::~Collider2D()
{
    // The fixtures hold this collider as user data, so they must go before the object does.
    DestroyFixtures();
    // Its records would keep a dangling pointer until the next dispatch,
    // where a new collider at the same address could find them.
    GetCollisionListener2D().RemoveCollider(this);
}

// The base fields come first and the order is part of the serialized layout. Align follows the
// single bool so that the fields a derived class transfers next start on an aligned position.
template <class TransferFunction>
void Collider2D::Transfer(TransferFunction& transfer)
{
    TransferBehaviour(*this, transfer);
    transfer.Transfer(m_Material, "m_Material");
    transfer.Transfer(m_IsTrigger, "m_IsTrigger");
    transfer.Align();
}

VORNA_INSTANTIATE_TRANSFER(Collider2D);

// Transfer is a template and cannot be virtual, so these four overrides pick the instantiation. A
// derived class needs its own four, or only the fields of this class would be transferred.
void Collider2D::TransferWrite(BinaryWriteTransfer& transfer) { Transfer(transfer); }
void Collider2D::TransferRead(BinaryReadTransfer& transfer) { Transfer(transfer); }
void Collider2D::TransferRemap(PPtrRemapTransfer& transfer) { Transfer(transfer); }
void Collider2D::TransferTypeTree(TypeTreeBuildTransfer& transfer) { Transfer(transfer); }

// Only fields are set here; fixtures that already exist keep their old friction and sensor flag
// until the next Create.
void Collider2D::Reset()
{
    Behaviour::Reset();
    m_Material = PPtr<PhysicsMaterial2D>();
    m_IsTrigger = false;
}

bool Collider2D::IsActiveAndEnabled()
{
    return GameObjectActive(*this) && GetEnabled();
}

// Only the game object is tested here. A disabled collider still runs through Create, but
// CreateFixtures stops before hanging anything on the body.
void Collider2D::FinishLoad(int mode)
{
    Behaviour::FinishLoad(mode);
    if (GameObjectActive(*this))
        Create(nullptr);
}

// Create would destroy and rebuild existing fixtures, losing their contacts, so it is skipped when
// there are some.
void Collider2D::AddToManager()
{
    if (m_Fixtures.empty())
        Create(nullptr);
}

void Collider2D::RemoveFromManager()
{
    DestroyFixtures();
}

// DestroyFixtures only marks the contact records dead; RemoveCollider then erases them at once. A
// dispatch in progress notices the erasure and sends nothing more for that pair.
void Collider2D::Deactivate(int mode)
{
    Behaviour::Deactivate(mode);
    DestroyFixtures();
    GetCollisionListener2D().RemoveCollider(this);
}

Vector3f Collider2D::GetScale()
{
    Transform* transform = TransformOf(*this);
    return transform ? transform->GetLossyScale() : Vector3f(1, 1, 1);
}

// Tries the collider's own game object, then the parents from nearest to farthest, then the ground
// body. The matrix takes points that are already scaled from the collider's frame to the chosen
// body's frame.
void Collider2D::FindAttachedBody(Rigidbody2D* excluded, b2Body*& outBody, Matrix4x4f& outMatrix)
{
    Vorna::GameObject* gameObject = GetGameObject();
    Transform* transform = TransformOf(*this);
    if (gameObject)
        if (Rigidbody2D* own = UsableBodyOn(*gameObject, excluded))
        {
            outBody = own->GetBody();
            // The collider and the body share one Transform here, so only scale is left to apply,
            // and the shape does that itself.
            outMatrix.SetIdentity();
            m_OnGroundBody = false;
            return;
        }
    for (Transform* parent = transform ? transform->GetParent() : nullptr; parent; parent = parent->GetParent())
    {
        Vorna::GameObject* owner = parent->GetGameObject();
        Rigidbody2D* body = owner ? UsableBodyOn(*owner, excluded) : nullptr;
        if (!body)
            continue;
        Matrix4x4f pose;
        // The collider's world pose is re-expressed relative to the parent that owns the body.
        // With an unrotated parent at (10, 0) and the collider at (12, 1), the shape sits at (2,
        // 1) on the body.
        pose.SetTR(transform->GetPosition(), transform->GetRotation());
        outMatrix = parent->GetWorldToLocalMatrixNoScale() * pose;
        outBody = body->GetBody();
        m_OnGroundBody = false;
        return;
    }
    // With no usable rigid body the matrix is the plain world pose, so ground fixtures are in
    // world coordinates. That is why TransformChanged rebuilds them on a move.
    outBody = GetPhysics2DGroundBody();
    if (transform)
        outMatrix = transform->GetLocalToWorldMatrixNoScale();
    else
        outMatrix.SetIdentity();
    m_OnGroundBody = true;
}

// Fills in the collider's values and hangs the fixtures. With shapes null, def.shape must already
// be set and gives one fixture; otherwise def.shape is replaced for each entry. Box2D asserts that
// the world is not inside a step here and in DestroyFixtures.
void Collider2D::CreateFixtures(b2FixtureDef& def, b2Body* body, const b2Shape* const* shapes, int shapeCount)
{
    // FindAttachedBody has already set m_OnGroundBody by now, so a disabled collider can have that
    // flag without any fixtures.
    if (!body || !IsActiveAndEnabled())
        return;
    float friction = kDefaultFriction;
    float restitution = 0.0f;
    const Physics2DSettings* settings = GetPhysics2DSettings();
    // Friction and bounciness are taken together from the first material that resolves; they are
    // not mixed between the collider's material and the default one.
    if (const PhysicsMaterial2D* material = m_Material.Dereference())
    {
        friction = material->friction;
        restitution = material->bounciness;
    }
    else if (const PhysicsMaterial2D* fallback = settings ? settings->m_DefaultMaterial.Dereference() : nullptr)
    {
        friction = fallback->friction;
        restitution = fallback->bounciness;
    }
    def.friction = friction;
    def.restitution = restitution;
    // Density 1 makes a fixture's mass equal to its area, so a 2 by 3 box contributes 6 to what
    // UpdateMassProperties finds on the body.
    def.density = 1.0f;
    Box2DBridge::SetUserData(def, this);
    def.isSensor = m_IsTrigger;
    // Stored before any fixture is created; DestroyFixtures follows the pointers only while this
    // still matches the current world.
    m_FixturesGeneration = GetPhysics2DWorldGeneration();
    if (shapes)
    {
        m_Fixtures.reserve(m_Fixtures.size() + size_t(shapeCount));
        for (int i = 0; i < shapeCount; ++i)
        {
            def.shape = shapes[i];
            m_Fixtures.push_back(body->CreateFixture(&def));
        }
    }
    else
        m_Fixtures.push_back(body->CreateFixture(&def));
    m_Fixtures.shrink_to_fit();
    // Runs once after the last fixture, so the mass is worked out from the complete set rather
    // than after each shape. A body with null user data is skipped.
    if (Rigidbody2D* rigidbody = Box2DBridge::GetUserData<Rigidbody2D>(body))
        rigidbody->UpdateMassProperties();
    // Remembers the local pose the shapes were built from; TransformChanged compares against it to
    // avoid needless rebuilds.
    if (Transform* transform = TransformOf(*this))
    {
        m_CachedLocalPosition = transform->GetLocalPosition();
        m_CachedLocalRotation = transform->GetLocalRotation();
        m_PoseCacheValid = true;
    }
}

// Can be called repeatedly: with an empty list it only clears flags and marks records.
void Collider2D::DestroyFixtures()
{
    if (!m_Fixtures.empty() && GetPhysics2DWorld() && m_FixturesGeneration == GetPhysics2DWorldGeneration())
    {
        // One CreateFixtures call puts its fixtures on a single body, so the first one's body
        // serves for the whole list. It is fetched before the loop, because the fixture is gone
        // afterwards.
        b2Body* body = m_Fixtures.front()->GetBody();
        // Destroying a touching fixture reports its contact's end, which
        // must still find this collider alive.
        for (b2Fixture* fixture : m_Fixtures)
            body->DestroyFixture(fixture);
        if (!m_OnGroundBody)
            if (Rigidbody2D* rigidbody = Box2DBridge::GetUserData<Rigidbody2D>(body))
                rigidbody->UpdateMassProperties();
    }
    // Otherwise the fixtures went with their world at the module's shutdown.
    m_Fixtures.clear();
    m_Fixtures.shrink_to_fit();
    // Overrides the exited state that EndContact may just have set, so losing fixtures sends no
    // exit message. The records wait as dead for the next dispatch, unless a new contact revives
    // them first.
    GetCollisionListener2D().ForgetCollider(this);
    m_OnGroundBody = false;
}

// Both branches begin by dropping the old fixtures, so a collider that was disabled meanwhile ends
// up with none.
void Collider2D::Refresh(Rigidbody2D* excluded)
{
    if (IsActiveAndEnabled())
        Create(excluded);
    else
        DestroyFixtures();
}

// The answer is read from the fixture, so it names the body currently carrying the collider, not
// the one a new search would find.
Rigidbody2D* Collider2D::GetAttachedRigidbody() const
{
    if (m_OnGroundBody || m_Fixtures.empty())
        return nullptr;
    return Box2DBridge::GetUserData<Rigidbody2D>(m_Fixtures.front()->GetBody());
}

// The point is in world coordinates. Triggers count as well, and a collider without fixtures
// contains nothing.
bool Collider2D::OverlapPoint(const Vector2f& point)
{
    if (!GameObjectActive(*this))
        return false;
    for (b2Fixture* fixture : m_Fixtures)
        if (fixture->TestPoint(b2Vec2(point.x, point.y)))
            return true;
    return false;
}

// Decides whether a transform change needs new fixtures. The tests run from the broadest reason to
// the narrowest, and each rebuild returns at once, so one call rebuilds at most once.
void Collider2D::TransformChanged(int flags)
{
    const Physics2DManager* manager = GetPhysics2DManager();
    // The change is dropped here, not queued for later.
    if (manager && !manager->NotificationsEnabled())
        return;
    Vorna::GameObject* gameObject = GetGameObject();
    if (!gameObject)
        return;
    if (flags & 0x20)
    {
        // Rebuilds only if a new search would give a different rigid body. If it is the same, the
        // remaining flag bits are still examined below.
        if (GetAttachedRigidbody() != FindAttachedRigidbody2D(*gameObject, nullptr))
        {
            Create(nullptr);
            return;
        }
    }
    if (flags & 0x8)
    {
        Create(nullptr);
        return;
    }
    if ((flags & 3) == 0)
        return;
    if (m_OnGroundBody)
    {
        Create(nullptr);
        return;
    }
    if (m_Fixtures.empty())
        return;
    // With a body on the same game object the shape matrix is the identity, so position and
    // rotation do not enter the shape.
    if (Vorna::QueryComponentImplementation(*gameObject, Rigidbody2D::kClassId))
        return;
    Transform* transform = TransformOf(*this);
    // What remains is a collider carried by a parent's body. For a direct child at local (2, 1), a
    // falling body changes the world pose but not this one, so the fixture is still right.
    if (m_PoseCacheValid && transform && transform->GetLocalPosition() == m_CachedLocalPosition &&
        transform->GetLocalRotation() == m_CachedLocalRotation)
        return;
    Create(nullptr);
}

// --- BoxCollider2D ---

template <class TransferFunction>
void BoxCollider2D::Transfer(TransferFunction& transfer)
{
    Collider2D::Transfer(transfer);
    transfer.Transfer(m_Size, "m_Size");
    transfer.Transfer(m_Center, "m_Center");
}

VORNA_INSTANTIATE_TRANSFER(BoxCollider2D);

void BoxCollider2D::TransferWrite(BinaryWriteTransfer& transfer) { Transfer(transfer); }
void BoxCollider2D::TransferRead(BinaryReadTransfer& transfer) { Transfer(transfer); }
void BoxCollider2D::TransferRemap(PPtrRemapTransfer& transfer) { Transfer(transfer); }
void BoxCollider2D::TransferTypeTree(TypeTreeBuildTransfer& transfer) { Transfer(transfer); }

void BoxCollider2D::Reset()
{
    Collider2D::Reset();
    m_Size = Vector2f(1, 1);
    m_Center = Vector2f(0, 0);
}

void BoxCollider2D::CheckConsistency()
{
    Collider2D::CheckConsistency();
    MakeBoxConsistent(m_Size, m_Center);
}

// Extents are half sizes: (1, 0.5) gives a size of (2, 1). Depth is ignored. Nothing is clamped or
// rebuilt here; the new values take effect at the next Create.
void BoxCollider2D::FitToBounds(bool hasBounds, const Vector3f& center, const Vector3f& extent)
{
    if (!hasBounds)
    {
        m_Size = Vector2f(1, 1);
        m_Center = Vector2f(0, 0);
        return;
    }
    m_Size = Vector2f(2.0f * extent.x, 2.0f * extent.y);
    m_Center = Vector2f(center.x, center.y);
}

// The old fixture goes before the early return, so an inactive game object ends up without one.
void BoxCollider2D::Create(Rigidbody2D* excluded)
{
    DestroyFixtures();
    if (!GameObjectActive(*this) || !GetPhysics2DWorld())
        return;
    // Data set from code after the load's check is made finite too: Box2D
    // asserts rather than refuses. Small sizes are the shape's own clamp.
    if (!IsFinite(m_Size))
        m_Size = Vector2f(1, 1);
    if (!IsFinite(m_Center))
        m_Center = Vector2f(0, 0);
    b2Body* body = nullptr;
    Matrix4x4f m;
    FindAttachedBody(excluded, body, m);
    const Vector3f s = GetScale();
    const b2Vec2 centre = ShapePoint(m, s, m_Center);
    // The absolute value keeps the box valid under mirroring: size 2 with scale -3 gives width 6.
    // The sign still matters for the centre, which ShapePoint moves to the other side.
    const float w = std::max(kMinSize, std::fabs(m_Size.x * s.x));
    const float h = std::max(kMinSize, std::fabs(m_Size.y * s.y));
    Quaternionf rotation;
    MatrixToQuaternion(m, rotation);
    // A 2D shape can only turn about z, so only that angle of the rotation is used.
    const float angle = ZAngleOf(rotation);
    // Finite fields can still overflow when multiplied by a large scale. Leaving without a fixture
    // avoids Box2D's assertions.
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(w) || !std::isfinite(h) ||
        !std::isfinite(angle))
        return;
    b2PolygonShape shape;
    // SetAsBox takes half extents, so a 2 by 1 box is passed as 1 and 0.5. Box2D clones the shape
    // when the fixture is created, so a local one is enough.
    shape.SetAsBox(w * 0.5f, h * 0.5f, centre, angle);
    b2FixtureDef def = BaseFixtureDef();
    def.shape = &shape;
    CreateFixtures(def, body, nullptr, 0);
}

// --- CircleCollider2D ---

template <class TransferFunction>
void CircleCollider2D::Transfer(TransferFunction& transfer)
{
    Collider2D::Transfer(transfer);
    transfer.Transfer(m_Radius, "m_Radius");
    transfer.Transfer(m_Center, "m_Center", kMetaFlagsVector);
}

VORNA_INSTANTIATE_TRANSFER(CircleCollider2D);

void CircleCollider2D::TransferWrite(BinaryWriteTransfer& transfer) { Transfer(transfer); }
void CircleCollider2D::TransferRead(BinaryReadTransfer& transfer) { Transfer(transfer); }
void CircleCollider2D::TransferRemap(PPtrRemapTransfer& transfer) { Transfer(transfer); }
void CircleCollider2D::TransferTypeTree(TypeTreeBuildTransfer& transfer) { Transfer(transfer); }

void CircleCollider2D::Reset()
{
    Collider2D::Reset();
    m_Radius = 0.5f;
    m_Center = Vector2f(0, 0);
}

void CircleCollider2D::CheckConsistency()
{
    Collider2D::CheckConsistency();
    MakeCircleConsistent(m_Radius, m_Center);
}

void CircleCollider2D::FitToBounds(bool hasBounds, const Vector3f& center, const Vector3f& extent)
{
    if (!hasBounds)
    {
        m_Radius = 0.5f;
        m_Center = Vector2f(0, 0);
        return;
    }
    // The larger half extent is the radius, so extents (1, 0.5) give 1: the circle covers the
    // longer side but not necessarily the corners.
    const float r = std::max(extent.x, extent.y);
    m_Radius = r >= kMinRadius ? std::min(r, kMaxRadius) : kMinRadius;
    m_Center = Vector2f(center.x, center.y);
}

void CircleCollider2D::Create(Rigidbody2D* excluded)
{
    DestroyFixtures();
    if (!GameObjectActive(*this) || !GetPhysics2DWorld())
        return;
    // The radius is clamped below; the centre must be finite for Box2D.
    if (!IsFinite(m_Center))
        m_Center = Vector2f(0, 0);
    b2Body* body = nullptr;
    Matrix4x4f m;
    FindAttachedBody(excluded, body, m);
    const Vector3f s = GetScale();
    b2CircleShape shape;
    shape.m_p = ShapePoint(m, s, m_Center);
    // A circle cannot become an ellipse, so the larger absolute axis scale applies to both: radius
    // 0.5 with scale (2, -3) gives 1.5.
    float radius = std::max(m_Radius * std::max(std::fabs(s.x), std::fabs(s.y)), kMinRadius);
    // Catches NaN as well, which passes through the std::max above when it is the first argument,
    // and turns it into the lower bound. The radius is finite from here on, so only the centre is
    // tested below.
    radius = radius >= kMinRadius ? std::min(radius, kMaxRadius) : kMinRadius;
    if (!std::isfinite(shape.m_p.x) || !std::isfinite(shape.m_p.y))
        return;
    shape.m_radius = radius;
    b2FixtureDef def = BaseFixtureDef();
    def.shape = &shape;
    CreateFixtures(def, body, nullptr, 0);
}

ClassBinding GetBoxCollider2DClassBinding()
{
    return BindClass<BoxCollider2D>();
}

ClassBinding GetCircleCollider2DClassBinding()
{
    return BindClass<CircleCollider2D>();
}

/*
 * Keeps a rigid body component and its b2Body in step. The serialized fields are the lasting
 * state: the body is built from them once the GameObject is active or on first request, setters
 * store a value and pass it on if a body exists, and deactivation destroys the body. Transform
 * messages teleport the body, and animator messages turn root motion into a pose or a velocity.
 * Box2D recomputes mass from the fixtures whenever the type or fixed rotation changes, so the
 * configured mass has to be applied again after each such change.
 */
#include "Runtime/Physics2D/Rigidbody2D.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/Joint2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Scene/GameObjectQueries.h"
#include "Runtime/Serialize/Transfer/GameObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
constexpr float kRadiansToDegrees = 57.29578f;

/// Clamped to [low, high]; NaN becomes low.
float ClampOrLow(float value, float low, float high)
{
    return value >= low ? std::min(value, high) : low;
}

Transform* TransformOf(Vorna::Component& component)
{
    Vorna::GameObject* gameObject = component.GetGameObject();
    return gameObject ? gameObject->GetTransform() : nullptr;
}

bool GameObjectActive(Vorna::Component& component)
{
    Vorna::GameObject* gameObject = component.GetGameObject();
    return gameObject && Vorna::IsGameObjectActive(*gameObject);
}

// An inactive body counts as none, as does the excluded one, so a search passes over both.
Rigidbody2D* ActiveBodyOn(Vorna::GameObject& gameObject, Rigidbody2D* excluded)
{
    auto* body = static_cast<Rigidbody2D*>(Vorna::QueryComponentImplementation(gameObject, Rigidbody2D::kClassId));
    if (!body || body == excluded || !GameObjectActive(*body))
        return nullptr;
    return body;
}

void OnTransformChanged(Object& receiver, int, MessageData& data)
{
    static_cast<Rigidbody2D&>(receiver).TransformChanged(data.GetInt());
}

void OnAnimatorMove(Object& receiver, int, MessageData& data)
{
    if (auto* move = data.GetPointer<AnimatorMove2D>())
        static_cast<Rigidbody2D&>(receiver).AnimatorMove(*move);
}

void OnColliderTransformChanged(Object& receiver, int, MessageData& data)
{
    static_cast<Collider2D&>(receiver).TransformChanged(data.GetInt());
}
}  // namespace

void RegisterPhysics2DMessageHandlers()
{
    // The handlers cast the receiver without a check, so each has to be registered for the class
    // it casts to.
    RegisterMessageHandler(Rigidbody2D::kClassId, kOnTransformChanged, &OnTransformChanged, 0);
    RegisterMessageHandler(Rigidbody2D::kClassId, kOnAnimatorMoveBuiltin, &OnAnimatorMove, 0);
    RegisterMessageHandler(Collider2D::kClassId, kOnTransformChanged, &OnColliderTransformChanged, 0);
}

// The angle goes to Box2D unconverted, so it is in radians. Any tilt about x or y is dropped.
float ZAngleOf(const Quaternionf& rotation)
{
    Vector3f euler;
    QuaternionToEuler(rotation, euler);
    return euler.z;
}

// The object's own body wins, then the nearest active one up the parent chain. An inactive body on
// the way does not stop the search, and null means that no body was found.
Rigidbody2D* FindAttachedRigidbody2D(Vorna::GameObject& gameObject, Rigidbody2D* excluded)
{
    if (Rigidbody2D* own = ActiveBodyOn(gameObject, excluded))
        return own;
    Transform* transform = gameObject.GetTransform();
    for (Transform* parent = transform ? transform->GetParent() : nullptr; parent; parent = parent->GetParent())
        if (Vorna::GameObject* owner = parent->GetGameObject())
            if (Rigidbody2D* body = ActiveBodyOn(*owner, excluded))
                return body;
    return nullptr;
}

// After Deactivate there is nothing left to do, because DestroyBody sets both pointers to null.
Rigidbody2D::~Rigidbody2D()
{
    DestroyBody();
}

// Reading, writing, remapping and the type tree share this one list, so its order is the
// serialized layout. Moving or inserting a line changes how stored bodies are read.
template <class TransferFunction>
void Rigidbody2D::Transfer(TransferFunction& transfer)
{
    TransferComponent(*this, transfer);
    transfer.Transfer(m_Mass, "m_Mass");
    transfer.Transfer(m_LinearDrag, "m_LinearDrag");
    transfer.Transfer(m_AngularDrag, "m_AngularDrag");
    transfer.Transfer(m_GravityScale, "m_GravityScale");
    transfer.Transfer(m_FixedAngle, "m_FixedAngle");
    transfer.Transfer(m_IsKinematic, "m_IsKinematic");
    transfer.Transfer(m_Interpolate, "m_Interpolate");
    transfer.Transfer(m_SleepingMode, "m_SleepingMode");
    transfer.Transfer(m_CollisionDetection, "m_CollisionDetection");
    transfer.Align();
}

VORNA_INSTANTIATE_TRANSFER(Rigidbody2D);

void Rigidbody2D::TransferWrite(BinaryWriteTransfer& transfer) { Transfer(transfer); }
void Rigidbody2D::TransferRead(BinaryReadTransfer& transfer) { Transfer(transfer); }
void Rigidbody2D::TransferRemap(PPtrRemapTransfer& transfer) { Transfer(transfer); }
void Rigidbody2D::TransferTypeTree(TypeTreeBuildTransfer& transfer) { Transfer(transfer); }

// Sets the fields only. An existing body keeps its old values until FinishLoad or a setter passes
// them on.
void Rigidbody2D::Reset()
{
    Component::Reset();
    m_Mass = 1.0f;
    m_LinearDrag = 0.0f;
    m_AngularDrag = 0.05f;
    m_GravityScale = 1.0f;
    m_FixedAngle = false;
    m_IsKinematic = false;
    m_Interpolate = 0;
    m_SleepingMode = 1;
    m_CollisionDetection = 0;
}

void Rigidbody2D::CheckConsistency()
{
    Component::CheckConsistency();
    m_Mass = ClampOrLow(m_Mass, kMinMass, kMaxValue);
    m_LinearDrag = ClampOrLow(m_LinearDrag, 0.0f, kMaxValue);
    m_AngularDrag = ClampOrLow(m_AngularDrag, 0.0f, kMaxValue);
    // NaN is replaced first because std::clamp would let it through. Unlike mass and drag, the
    // scale may be negative.
    m_GravityScale = std::clamp(std::isnan(m_GravityScale) ? 0.0f : m_GravityScale, -kMaxValue, kMaxValue);
    if (m_Interpolate > 2)
        m_Interpolate = 0;
    if (m_SleepingMode > 2)
        m_SleepingMode = 1;
    if (m_CollisionDetection > 1)
        m_CollisionDetection = 0;
}

void Rigidbody2D::FinishLoad(int mode)
{
    Component::FinishLoad(mode);
    if (GameObjectActive(*this) && !m_Body)
        GetOrCreateBody();
    // Runs only when bits 1 and 4 are both clear, and brings an existing body into line with
    // fields that may have changed since it was made. For a kinematic body this also clears its
    // velocities, through SetIsKinematic.
    if ((mode & 5) == 0 && m_Body)
    {
        m_Mass = ClampOrLow(m_Mass, kMinMass, kMaxValue);
        UpdateMassProperties();
        m_LinearDrag = ClampOrLow(m_LinearDrag, 0.0f, kMaxValue);
        m_AngularDrag = ClampOrLow(m_AngularDrag, 0.0f, kMaxValue);
        m_Body->SetLinearDamping(m_LinearDrag);
        m_Body->SetAngularDamping(m_AngularDrag);
        SetGravityScale(m_GravityScale);
        SetIsKinematic(m_IsKinematic);
        SetFixedAngle(m_FixedAngle);
        m_Body->SetBullet(m_CollisionDetection == 1);
        SetSleepingMode(m_SleepingMode);
    }
    // Comes after the body has been made above, so the colliders of the hierarchy are refreshed
    // with it in place.
    if ((mode & 4) != 0)
        if (Vorna::GameObject* gameObject = GetGameObject())
        {
            dynamic_array<Vorna::Component*> colliders;
            GetComponentsInChildren(*gameObject, false, Collider2D::kClassId, colliders);
            for (Vorna::Component* component : colliders)
            {
                auto* collider = static_cast<Collider2D*>(component);
                if (collider->GetEnabled())
                    collider->Refresh(nullptr);
            }
        }
}

// Velocity is lost here: a later body is rebuilt from the fields, and these do not hold it.
void Rigidbody2D::Deactivate(int mode)
{
    DestroyBody();
    Component::Deactivate(mode);
}

// Calling again returns the same body. The result is null while there is no world, so callers must
// check it.
b2Body* Rigidbody2D::GetOrCreateBody()
{
    if (m_Body)
        return m_Body;
    b2World* world = GetPhysics2DWorld();
    if (!world)
        return nullptr;
    b2BodyDef def;
    def.type = m_IsKinematic ? b2_kinematicBody : b2_dynamicBody;
    Transform* transform = TransformOf(*this);
    // For an inactive object, or one without a Transform, the body starts at the origin with angle
    // 0.
    if (GameObjectActive(*this) && transform)
    {
        const Vector3f position = transform->GetPosition();
        def.position.Set(position.x, position.y);
        def.angle = ZAngleOf(transform->GetRotation());
    }
    def.linearDamping = m_LinearDrag;
    def.angularDamping = m_AngularDrag;
    def.gravityScale = m_GravityScale;
    def.fixedRotation = m_FixedAngle;
    def.bullet = m_CollisionDetection == 1;
    // Mode 0 forbids sleep, mode 1 starts awake and may sleep, mode 2 starts asleep.
    def.allowSleep = m_SleepingMode != 0;
    def.awake = m_SleepingMode != 2;
    Box2DBridge::SetActive(def, true);
    Box2DBridge::SetUserData(def, this);
    m_Body = world->CreateBody(&def);
    // Remembers which world the body belongs to, for the check in DestroyBody.
    m_BodyGeneration = GetPhysics2DWorldGeneration();
    // Has to follow the assignment of m_Body, since it returns at once without one.
    UpdateMassProperties();
    UpdateInterpolationEntry();
    return m_Body;
}

void Rigidbody2D::DestroyBody()
{
    if (m_Body)
    {
        b2World* world = GetPhysics2DWorld();
        // A world pointer alone is not enough: after a shutdown and a new start there is a world
        // again, but m_Body went with the earlier one and must not be touched.
        if (world && m_BodyGeneration == GetPhysics2DWorldGeneration())
        {
            // Collected first: each collider's teardown changes the list.
            std::vector<Collider2D*> colliders;
            // A collider with several fixtures appears several times in the list but is torn down
            // once.
            for (b2Fixture* f = m_Body->GetFixtureList(); f; f = f->GetNext())
                if (Collider2D* collider = Box2DBridge::GetUserData<Collider2D>(f))
                    if (std::find(colliders.begin(), colliders.end(), collider) == colliders.end())
                        colliders.push_back(collider);
            for (Collider2D* collider : colliders)
                collider->DestroyFixtures();
            // Box2D takes the joints with the body; their components must
            // forget them first.
            std::vector<Joint2D*> joints;
            // No duplicate check is needed, as a joint has just one edge in each body's list.
            for (b2JointEdge* edge = m_Body->GetJointList(); edge; edge = edge->next)
                if (Joint2D* joint = Box2DBridge::GetUserData<Joint2D>(edge->joint))
                    joints.push_back(joint);
            for (Joint2D* joint : joints)
                joint->Destroy();
            world->DestroyBody(m_Body);
        }
        // Otherwise the body went with its world at the module's shutdown.
        m_Body = nullptr;
    }
    // Stands outside the body test, so an entry is released even when no body exists. It is
    // unlinked before the delete, or its neighbours in the manager's list would point at freed
    // memory.
    if (m_Interpolation)
    {
        m_Interpolation->Unlink();
        delete m_Interpolation;
        m_Interpolation = nullptr;
    }
}

// Gives a dynamic body exactly m_Mass whatever its fixtures weigh, while the centre and the spread
// of mass still come from the fixtures. Static and kinematic bodies are left alone.
void Rigidbody2D::UpdateMassProperties()
{
    if (!m_Body || m_Body->GetType() != b2_dynamicBody)
        return;
    m_Body->ResetMassData();
    b2MassData data;
    m_Body->GetMassData(&data);
    // GetMassData reports the inertia about the body origin; ResetMassData's
    // inertia about the centre is that less m |c|^2.
    const float m = m_Body->GetMass();
    const b2Vec2 c = m_Body->GetLocalCenter();
    const float centreInertia = m_Body->GetInertia() - m * b2Dot(c, c);
    b2MassData scaled;
    scaled.mass = m_Mass;
    scaled.center = c;
    // SetMassData expects inertia about the body origin. Fixtures of mass 2 centred at (1, 0) with
    // centre inertia 0.5 and m_Mass 4 give (0.5 + 2) * 2 = 5. Box2D takes off 4 * 1 and keeps 1,
    // twice the old 0.5 for twice the mass. The test of m avoids dividing by zero.
    if (m_Body->GetFixtureList() && m > 0.0f)
        scaled.I = (centreInertia + m * b2Dot(c, c)) * (m_Mass / m);
    else
        scaled.I = m_Mass * kInertiaPerMassWithoutFixtures;
    m_Body->SetMassData(&scaled);
}

// Keeps an entry while m_Interpolate is not 0 and none otherwise; changing between 1 and 2 keeps
// the same entry. This object owns the entry and the manager's list merely links it. Without a
// manager none is made.
void Rigidbody2D::UpdateInterpolationEntry()
{
    if (m_Interpolate != 0 && !m_Interpolation)
    {
        Physics2DManager* manager = GetPhysics2DManager();
        if (!manager)
            return;
        m_Interpolation = new RigidbodyInterpolation2D();
        m_Interpolation->body = this;
        manager->LinkInterpolation(*m_Interpolation);
    }
    else if (m_Interpolate == 0 && m_Interpolation)
    {
        m_Interpolation->Unlink();
        delete m_Interpolation;
        m_Interpolation = nullptr;
    }
}

void Rigidbody2D::SetGravityScale(float scale)
{
    m_GravityScale = std::clamp(std::isnan(scale) ? 0.0f : scale, -kMaxValue, kMaxValue);
    if (!m_Body)
        return;
    m_Body->SetGravityScale(m_GravityScale);
    // A sleeping body would not notice its new gravity, so it is woken. A scale of 0 gives it no
    // reason to move.
    if (m_GravityScale != 0.0f)
        m_Body->SetAwake(true);
}

void Rigidbody2D::SetIsKinematic(bool kinematic)
{
    m_IsKinematic = kinematic;
    if (!m_Body)
        return;
    m_Body->SetType(kinematic ? b2_kinematicBody : b2_dynamicBody);
    m_Body->SetAwake(true);
    if (kinematic)
    {
        // A kinematic body is not slowed by forces or drag and would drift on at its old velocity.
        // Passing true again therefore also stops a moving kinematic body.
        m_Body->SetLinearVelocity(b2Vec2(0, 0));
        m_Body->SetAngularVelocity(0.0f);
    }
    // Turning dynamic makes Box2D take the mass from the fixtures, so m_Mass is restored. For a
    // kinematic body the call does nothing.
    UpdateMassProperties();
}

void Rigidbody2D::SetFixedAngle(bool fixedAngle)
{
    m_FixedAngle = fixedAngle;
    if (!m_Body)
        return;
    m_Body->SetFixedRotation(fixedAngle);
    // SetFixedRotation resets the mass data: without this call, a body set to mass 4 whose
    // fixtures add up to 2 would weigh 2.
    UpdateMassProperties();
}

void Rigidbody2D::SetSleepingMode(uint8_t mode)
{
    m_SleepingMode = mode;
    if (!m_Body)
        return;
    // Mode 2 does not put an existing body to sleep; it differs from mode 1 only when a body is
    // created.
    if (mode != 0)
        m_Body->SetSleepingAllowed(true);
    else
    {
        m_Body->SetSleepingAllowed(false);
        m_Body->SetAwake(true);
    }
}

void Rigidbody2D::SetMass(float mass)
{
    // NaN and anything too small become kMinMass. On a kinematic body the value is just stored,
    // and takes effect once the body turns dynamic.
    m_Mass = ClampOrLow(mass, kMinMass, kMaxValue);
    UpdateMassProperties();
}

// The x and y are the simulated ones and may differ from the Transform's. Box2D has no depth, so z
// comes from the Transform. Without a body, x and y are 0.
Vector3f Rigidbody2D::GetPosition() const
{
    Transform* transform = TransformOf(const_cast<Rigidbody2D&>(*this));
    const float z = transform ? transform->GetPosition().z : 0.0f;
    if (!m_Body)
        return Vector3f(0, 0, z);
    return Vector3f(m_Body->GetPosition().x, m_Body->GetPosition().y, z);
}

Quaternionf Rigidbody2D::GetRotation() const
{
    return EulerToQuaternion(Vector3f(0, 0, m_Body ? m_Body->GetAngle() : 0.0f));
}

Vector2f Rigidbody2D::GetVelocity() const
{
    if (!m_Body)
        return Vector2f(0, 0);
    return Vector2f(m_Body->GetLinearVelocity().x, m_Body->GetLinearVelocity().y);
}

float Rigidbody2D::GetAngularVelocityDegrees() const
{
    return m_Body ? m_Body->GetAngularVelocity() * kRadiansToDegrees : 0.0f;
}

bool Rigidbody2D::IsSleeping() const
{
    return m_Body && !m_Body->IsAwake();
}

void Rigidbody2D::AddForce(const Vector2f& force)
{
    if (!m_Body || m_Body->GetType() != b2_dynamicBody)
        return;
    // The force is gathered until the next world step, and the flag wakes a sleeping body so that
    // it is not lost.
    m_Body->ApplyForceToCenter(b2Vec2(force.x, force.y), true);
}

void Rigidbody2D::TransformChanged(int flags)
{
    const Physics2DManager* manager = GetPhysics2DManager();
    // While the manager has notifications off, a Transform written in that time does not teleport
    // the body.
    if (!m_Body || (manager && !manager->NotificationsEnabled()))
        return;
    // Either of bits 1 and 2 moves the body, bit 8 remakes its joints. With flags 9 both happen,
    // the move first, so the joints are made at the new pose.
    if ((flags & 3) != 0)
        if (Transform* transform = TransformOf(*this))
        {
            const Vector3f position = transform->GetPosition();
            m_Body->SetTransform(b2Vec2(position.x, position.y), ZAngleOf(transform->GetRotation()));
            m_Body->SetAwake(true);
            // The stored pose is from before the jump, and blending from it would drag the body
            // back.
            if (m_Interpolation)
                m_Interpolation->skip = 1;
        }
    // The anchors are scaled: the body's joints are made again.
    if ((flags & 8) != 0)
    {
        // Gathered first, because remaking a joint changes the edge list being walked.
        std::vector<Joint2D*> joints;
        for (b2JointEdge* edge = m_Body->GetJointList(); edge; edge = edge->next)
            if (Joint2D* joint = Box2DBridge::GetUserData<Joint2D>(edge->joint))
                joints.push_back(joint);
        for (Joint2D* joint : joints)
            joint->ReCreate();
    }
}

void Rigidbody2D::AnimatorMove(AnimatorMove2D& move)
{
    // Without a body the move stays unhandled.
    if (!m_Body || move.handled)
        return;
    // The rotation is the absolute target, while the position is a change since the last move.
    const float angle = ZAngleOf(move.rotation);
    if (m_Body->GetType() == b2_kinematicBody)
    {
        const b2Vec2 p = m_Body->GetPosition();
        // A kinematic body takes the displacement at once, and its velocity is not changed.
        m_Body->SetTransform(b2Vec2(p.x + move.deltaPosition.x, p.y + move.deltaPosition.y), angle);
    }
    else
    {
        Transform* transform = TransformOf(*this);
        const Quaternionf q = transform ? transform->GetRotation() : Quaternionf::Identity();
        const TimeManager* time = GetTimeManager();
        // Turns the displacement into a velocity: 0.1 at an inverse delta time of 50 is 5 units
        // per second. Without a time manager it is 0.
        const Vector3f d = move.deltaPosition * (time ? time->GetInvDeltaTime() : 0.0f);
        const b2Vec2 v = m_Body->GetLinearVelocity();
        const Quaternionf inverse = Inverse(q);
        const Vector3f local = RotateVectorByQuat(inverse, d);
        const Vector3f velocity = RotateVectorByQuat(inverse, Vector3f(v.x, v.y, 0.0f));
        const float gw = move.gravityWeight;
        // Blended in the object's own axes, where only y is shared between animation and physics.
        // With gw 0.25, a body velocity of -4 and an animated 2 give -1 + 1.5 = 0.5; gw 1 keeps
        // the body's own y velocity.
        const Vector3f blended(local.x, gw * velocity.y + (1.0f - gw) * local.y, local.z);
        const Vector3f world = RotateVectorByQuat(q, blended);
        if (m_GravityScale > 0.0f)
            if (const Physics2DSettings* settings = GetPhysics2DSettings())
                AddForce(Vector2f(-(1.0f - gw) * settings->GetGravity().x, -(1.0f - gw) * settings->GetGravity().y));
        if (m_Body->GetType() != b2_staticBody)
            m_Body->SetLinearVelocity(b2Vec2(world.x, world.y));
        // Only the angle is set here; the position follows from the velocity during the next step.
        m_Body->SetTransform(m_Body->GetPosition(), angle);
    }
    m_Body->SetAwake(true);
    // Makes the test at the top turn away a second body that receives the same move.
    move.handled = true;
}

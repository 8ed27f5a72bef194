/*
 * Gathers Box2D's contact callbacks into one record per pair of colliders and later turns the
 * records into enter, stay and exit messages. During a step BeginContact and EndContact count
 * touching fixture pairs and set the record's state, while PreSolve adds the contact geometry of a
 * new collision. SendPendingMessages then walks the map, tells both colliders and moves the states
 * on. The records live in an open-addressing hash map whose erased buckets stay as markers, so
 * handlers may remove colliders during the walk. Messages wait for that walk because a world
 * cannot be changed while it is stepping.
 */
#include "Runtime/Physics2D/CollisionListener2D.h"

#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Physics2D/Collider2D.h"
#include "Runtime/Physics2D/Physics2DManager.h"
#include "Runtime/Physics2D/Rigidbody2D.h"

namespace
{
// Marks an erased bucket in both key pointers. It is only compared, never dereferenced; null
// pointers mark a bucket that is empty.
Collider2D* const kDeletedCollider = reinterpret_cast<Collider2D*>(~uintptr_t(0));

Collider2D* ColliderOf(b2Fixture* fixture)
{
    return Box2DBridge::GetUserData<Collider2D>(fixture);
}

/// The body whose motion the collider follows: its rigid body's, else the
/// ground body.
b2Body* MotionBodyOf(Collider2D* collider)
{
    // Falls back to the ground body for a null or unattached collider, so PreSolve can use one
    // velocity formula for both sides.
    if (Rigidbody2D* rigidbody = collider ? collider->GetAttachedRigidbody() : nullptr)
        if (b2Body* body = rigidbody->GetBody())
            return body;
    return GetPhysics2DGroundBody();
}

bool IsActiveAndEnabled(Collider2D* collider)
{
    return collider && collider->IsActiveAndEnabled();
}
}  // namespace

// Unsigned arithmetic lets the products wrap. The two ids are mixed differently, so swapping them
// generally changes the hash; callers must pass them in the order MakeColliderPair2D gives.
uint32_t HashColliderPair2D(int32_t firstId, int32_t secondId)
{
    const uint32_t b = uint32_t(firstId) * 4097u + 0x7ED55D16u;
    const uint32_t c = (b ^ uint32_t(secondId) ^ (b >> 19) ^ 0xC761C23Cu) * 33u;
    return (c - 0x160733E3u) ^ ((c + 0x165667B1u) << 9);
}

ColliderPair2D MakeColliderPair2D(Collider2D* colliderA, Collider2D* colliderB)
{
    // On equal ids fixture A's collider stays first.
    const int32_t idA = colliderA->GetInstanceId();
    // The smaller id goes first, so contacts reported as (7, 3) and (3, 7) share the key (3, 7)
    // and one record.
    const int32_t idB = colliderB->GetInstanceId();
    if (idB < idA)
        return {colliderB, colliderA, idB, idA};
    return {colliderA, colliderB, idA, idB};
}

// --- CollisionMap2D ---

CollisionMap2D::CollisionMap2D()
{
    // The bucket count must be a power of two here and in each resize, because positions are
    // masked with the count minus one.
    Rebuild(kMinBuckets);
}

// Only the pointers count; the ids of an empty or erased key play no part.
bool CollisionMap2D::IsEmpty(const ColliderPair2D& key)
{
    return key.first == nullptr && key.second == nullptr;
}

bool CollisionMap2D::IsDeleted(const ColliderPair2D& key)
{
    return key.first == kDeletedCollider && key.second == kDeletedCollider;
}

bool CollisionMap2D::IsLive(size_t bucket) const
{
    return !IsEmpty(m_Keys[bucket]) && !IsDeleted(m_Keys[bucket]);
}

size_t CollisionMap2D::HashOf(const ColliderPair2D& key) const
{
    return HashColliderPair2D(key.firstId, key.secondId);
}

// Moves the live records into fresh arrays and leaves the erased markers behind. References and
// bucket indices obtained earlier no longer hold afterwards. The new array needs more buckets than
// live records, since the probe loop stops only at an empty one.
void CollisionMap2D::Rebuild(size_t buckets)
{
    std::vector<ColliderPair2D> keys(buckets);
    std::vector<Collision2D> values(buckets);
    keys.swap(m_Keys);
    values.swap(m_Values);
    m_Live = 0;
    m_Deleted = 0;
    const size_t mask = buckets - 1;
    for (size_t i = 0; i < keys.size(); ++i)
    {
        if (IsEmpty(keys[i]) || IsDeleted(keys[i]))
            continue;
        size_t position = HashOf(keys[i]) & mask;
        // The step grows by one each time, which reaches each bucket once when the count is a
        // power of two. With 8 buckets from 0 the path is 0, 1, 3, 6, 2, 7, 5, 4. Find and Insert
        // must follow the same path.
        for (size_t k = 1; !IsEmpty(m_Keys[position]); ++k)
            position = (position + k) & mask;
        m_Keys[position] = keys[i];
        m_Values[position] = values[i];
        ++m_Live;
    }
}

// An empty bucket proves the key absent, while an erased one does not and is passed over. The
// result is valid until the map is next rebuilt.
Collision2D* CollisionMap2D::Find(const ColliderPair2D& key)
{
    const size_t mask = m_Keys.size() - 1;
    size_t position = HashOf(key) & mask;
    for (size_t k = 1; k <= m_Keys.size(); ++k)
    {
        if (IsEmpty(m_Keys[position]))
            return nullptr;
        if (m_Keys[position] == key)
            return &m_Values[position];
        position = (position + k) & mask;
    }
    return nullptr;
}

// Does not look for an existing equal key, so callers must have tried Find first, as BeginContact
// does; otherwise the pair would get two records.
Collision2D& CollisionMap2D::Insert(const ColliderPair2D& key)
{
    if (m_ErasedSinceInsert)
    {
        m_ErasedSinceInsert = false;
        size_t buckets = m_Keys.size();
        // Shrinking waits for the first insert after an erase, so erasing moves nothing. With 10
        // live records 256 buckets are halved to 32, if kMinBuckets allows it: 10 is below 12.8 at
        // 64 but not below 6.4 at 32.
        while (buckets > kMinBuckets && double(m_Live) < 0.2 * double(buckets))
            buckets /= 2;
        if (buckets != m_Keys.size())
            Rebuild(buckets);
    }
    // Erased markers count towards the load, because they lengthen probes just as live keys do.
    // Keeping at least half the buckets empty also guarantees that the probe loops end.
    if (m_Live + m_Deleted + 1 > m_Keys.size() / 2)
    {
        size_t buckets = kMinBuckets;
        // Sized from live records alone, so a map full of markers may keep its size or even
        // shrink. With 20 live records the loop passes 32, as 16 is not above 21, and stops at 64.
        while (buckets / 2 <= m_Live + 1)
            buckets *= 2;
        Rebuild(buckets);
    }
    const size_t mask = m_Keys.size() - 1;
    size_t position = HashOf(key) & mask;
    size_t firstDeleted = SIZE_MAX;
    for (size_t k = 1; !IsEmpty(m_Keys[position]); ++k)
    {
        if (IsDeleted(m_Keys[position]) && firstDeleted == SIZE_MAX)
            firstDeleted = position;
        position = (position + k) & mask;
    }
    // Reusing the first erased bucket on the path shortens later lookups and takes one marker out
    // of the load.
    if (firstDeleted != SIZE_MAX)
    {
        position = firstDeleted;
        --m_Deleted;
    }
    m_Keys[position] = key;
    m_Values[position] = Collision2D();
    ++m_Live;
    return m_Values[position];
}

// The bucket gets a marker instead of becoming empty, or Find would stop there and miss keys
// placed further along the same path. Other records stay where they are, which the dispatch loop
// relies on.
void CollisionMap2D::EraseAt(size_t bucket)
{
    if (!IsLive(bucket))
        return;
    m_Keys[bucket] = {kDeletedCollider, kDeletedCollider, -1, -1};
    m_Values[bucket] = Collision2D();
    --m_Live;
    ++m_Deleted;
    m_ErasedSinceInsert = true;
}

void CollisionMap2D::Clear()
{
    m_ErasedSinceInsert = false;
    Rebuild(kMinBuckets);
    std::fill(m_Keys.begin(), m_Keys.end(), ColliderPair2D());
    m_Live = 0;
}

// --- CollisionListener2D ---

void CollisionListener2D::BeginContact(b2Contact* contact)
{
    b2Fixture* fixtureA = contact->GetFixtureA();
    b2Fixture* fixtureB = contact->GetFixtureB();
    Collider2D* a = ColliderOf(fixtureA);
    Collider2D* b = ColliderOf(fixtureB);
    if (!a || !b)
        return;
    const ColliderPair2D key = MakeColliderPair2D(a, b);
    // A pair can have several touching fixture pairs, and this record counts them together. If the
    // last one ended and another began before the dispatch, the exited state becomes staying, so
    // the receivers see no exit.
    if (Collision2D* record = m_Map.Find(key))
    {
        record->touchingPairs += 1;
        record->state = record->state == Collision2D::kExited ? Collision2D::kStaying : Collision2D::kEntered;
        return;
    }
    Collision2D& record = m_Map.Insert(key);
    record.rigidbody = a->GetAttachedRigidbody();
    record.otherRigidbody = b->GetAttachedRigidbody();
    // Kept in the contact's A and B order, not the key's id order, because the normal and relative
    // velocity written by PreSolve run from A to B.
    record.collider = a;
    record.otherCollider = b;
    record.touchingPairs = 1;
    record.state = Collision2D::kEntered;
    record.flipped = false;
    // One sensor is enough to make the pair a trigger. Box2D calls no PreSolve for sensors, so
    // such a record keeps a contact count of 0.
    record.isTrigger = fixtureA->IsSensor() || fixtureB->IsSensor();
    record.contactCount = 0;
    record.relativeVelocity = Vector2f(0, 0);
}

void CollisionListener2D::EndContact(b2Contact* contact)
{
    // A handler that destroys fixtures brings this callback back during the dispatch. The record
    // is left alone then; DestroyFixtures marks it dead through ForgetCollider.
    if (m_Dispatching)
        return;
    Collider2D* a = ColliderOf(contact->GetFixtureA());
    Collider2D* b = ColliderOf(contact->GetFixtureB());
    if (!a || !b)
        return;
    // A record may be missing (the pair was erased by a deactivation while
    // its fixtures still touched): nothing to end then.
    Collision2D* record = m_Map.Find(MakeColliderPair2D(a, b));
    if (!record)
        return;
    record->touchingPairs -= 1;
    // The colliders are still touching through another fixture pair, so the collision goes on.
    if (record->touchingPairs > 0)
        return;
    // An exit is reported only between two colliders that are active and enabled; otherwise the
    // record is dropped at the next dispatch without a message.
    record->state = IsActiveAndEnabled(a) && IsActiveAndEnabled(b) ? Collision2D::kExited : Collision2D::kDead;
}

void CollisionListener2D::PreSolve(b2Contact* contact, const b2Manifold*)
{
    b2Fixture* fixtureA = contact->GetFixtureA();
    b2Fixture* fixtureB = contact->GetFixtureB();
    Collider2D* a = ColliderOf(fixtureA);
    Collider2D* b = ColliderOf(fixtureB);
    if (!a || !b)
        return;
    Collision2D* record = m_Map.Find(MakeColliderPair2D(a, b));
    // Geometry is taken only while the enter message is pending, so later stay and exit messages
    // carry the values recorded then. With several fixture pairs the last callback wins.
    if (!record || record->state != Collision2D::kEntered)
        return;
    const b2Manifold* manifold = contact->GetManifold();
    record->contactCount = manifold->pointCount;
    b2WorldManifold world;
    world.Initialize(manifold, fixtureA->GetBody()->GetTransform(), fixtureA->GetShape()->m_radius,
                     fixtureB->GetBody()->GetTransform(), fixtureB->GetShape()->m_radius);
    record->normal = Vector2f(world.normal.x, world.normal.y);
    for (int i = 0; i < 2; ++i)
        record->points[i] = Vector2f(world.points[i].x, world.points[i].y);
    const b2Body* bodyA = MotionBodyOf(a);
    const b2Body* bodyB = MotionBodyOf(b);
    // The normal and points are kept even when no velocity can be worked out.
    if (!bodyA || !bodyB)
        return;
    const b2Vec2 p = world.points[0];
    const b2Vec2 cA = bodyA->GetWorldCenter();
    const b2Vec2 cB = bodyB->GetWorldCenter();
    const b2Vec2 vA = bodyA->GetLinearVelocity();
    const b2Vec2 vB = bodyB->GetLinearVelocity();
    const float wA = bodyA->GetAngularVelocity();
    const float wB = bodyB->GetAngularVelocity();
    // B's velocity minus A's at the first contact point, each being the linear velocity plus the
    // spin about the centre of mass. With A at rest, B centred at (0, 0) moving (0, -5) with spin
    // 2, and the point at (1, 0), the result is (0, -3). The solver has not yet changed these
    // velocities.
    record->relativeVelocity.x = vB.x - wB * (p.y - cB.y) - (vA.x - wA * (p.y - cA.y));
    record->relativeVelocity.y = vB.y + wB * (p.x - cB.x) - (vA.y + wA * (p.x - cA.x));
}

// Walks by bucket index and holds references across handlers. That works because erasing moves
// nothing; an insert in between could rebuild the map.
void CollisionListener2D::SendPendingMessages()
{
    m_Dispatching = true;
    for (size_t i = 0; i < m_Map.BucketCount(); ++i)
    {
        if (!m_Map.IsLive(i))
            continue;
        Collision2D& record = m_Map.ValueAt(i);
        if (record.state == Collision2D::kDead)
        {
            m_Map.EraseAt(i);
            continue;
        }
        const ColliderPair2D key = m_Map.KeyAt(i);
        // Copied because a handler can mark the record dead, and both receivers should get the
        // same kind of message.
        const int state = record.state;
        // A handler may erase the record (a deactivated collider): check
        // that the bucket still holds the pair before each further use.
        const auto stillThere = [&] { return m_Map.IsLive(i) && m_Map.KeyAt(i) == key; };
        if (record.isTrigger)
        {
            const MessageIdentifier& message = state == Collision2D::kEntered  ? kOnTriggerEnter2D
                                               : state == Collision2D::kExited ? kOnTriggerExit2D
                                                                               : kOnTriggerStay2D;
            Collider2D* collider = record.collider;
            Collider2D* other = record.otherCollider;
            MessageData toCollider = MessageData::ObjectOf(other, Collider2D::kClassId);
            SendMessageToComponentGameObject(*collider, message, toCollider);
            if (stillThere())
            {
                MessageData toOther = MessageData::ObjectOf(collider, Collider2D::kClassId);
                SendMessageToComponentGameObject(*other, message, toOther);
            }
        }
        else
        {
            const MessageIdentifier& message = state == Collision2D::kEntered  ? kOnCollisionEnter2D
                                               : state == Collision2D::kExited ? kOnCollisionExit2D
                                                                               : kOnCollisionStay2D;
            Collider2D* collider = record.collider;
            Collider2D* other = record.otherCollider;
            // Both receivers get the same pointer, and the flag tells Collision2DToReceiver whose
            // side to show. It must be set before each send. The pointer is into the map, so it
            // should not be kept after the message.
            record.flipped = true;
            MessageData data = MessageData::Pointer(&record, kMessageParameterCollision2D);
            SendMessageToComponentGameObject(*collider, message, data);
            if (stillThere())
            {
                record.flipped = false;
                SendMessageToComponentGameObject(*other, message, data);
            }
        }
        if (!stillThere())
            continue;
        // An exit is final and frees the bucket. A record marked dead by a handler keeps that
        // state for the next dispatch; anything else becomes a stay.
        if (state == Collision2D::kExited)
            m_Map.EraseAt(i);
        else if (record.state != Collision2D::kDead)
            record.state = Collision2D::kStaying;
    }
    m_Dispatching = false;
}

// Marks instead of erasing, so a new contact before the next dispatch can turn the record into an
// enter. The scan covers the whole table, because the hash needs both ids and only one collider is
// known.
void CollisionListener2D::ForgetCollider(Collider2D* collider)
{
    for (size_t i = 0; i < m_Map.BucketCount(); ++i)
        if (m_Map.IsLive(i) && (m_Map.KeyAt(i).first == collider || m_Map.KeyAt(i).second == collider))
            m_Map.ValueAt(i).state = Collision2D::kDead;
}

// Erases at once, for a collider that is being deactivated or destroyed and must leave no pointer
// behind.
void CollisionListener2D::RemoveCollider(Collider2D* collider)
{
    for (size_t i = 0; i < m_Map.BucketCount(); ++i)
        if (m_Map.IsLive(i) && (m_Map.KeyAt(i).first == collider || m_Map.KeyAt(i).second == collider))
            m_Map.EraseAt(i);
}

// Shows the record from one receiver's side. Flipped means the receiver is record.collider, so the
// view's collider and rigid body are the other ones.
Collision2DView Collision2DToReceiver(const Collision2D& record)
{
    Collision2DView view;
    const bool flipped = record.flipped;
    const float sign = flipped ? -1.0f : 1.0f;
    view.rigidbody = flipped ? record.otherRigidbody : record.rigidbody;
    view.collider = flipped ? record.otherCollider : record.collider;
    view.ownCollider = flipped ? record.collider : record.otherCollider;
    // Negated for the flipped side, so the normal points towards the receiver. A normal of (0, 1)
    // with relative velocity (0, -5) reaches record.collider as (0, -1) and (0, 5), and the other
    // collider unchanged.
    view.normal = Vector2f(record.normal.x * sign, record.normal.y * sign);
    view.relativeVelocity = Vector2f(record.relativeVelocity.x * sign, record.relativeVelocity.y * sign);
    // Kept within the two entries of points, so 3 becomes 2 and -1 becomes 0. The points are world
    // positions and need no flipping.
    view.contactCount = record.contactCount < 0 ? 0 : (record.contactCount > 2 ? 2 : record.contactCount);
    view.points[0] = record.points[0];
    view.points[1] = record.points[1];
    return view;
}

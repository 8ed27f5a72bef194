#pragma once
// Collects Box2D's contact callbacks during a world step into one record per
// pair of colliders, and after the step sends the scripts' Enter, Stay and
// Exit messages (collisions with the record, triggers with the other
// collider) and ages the records.
//
// The records live in an open-addressing map whose hash and probing decide
// the order in which pairs are reported within a step, so the order is the
// same on every run and every machine.
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "Runtime/Math/Vector2.h"
#include "Runtime/Physics2D/Box2DBridge.h"

class Collider2D;
class Rigidbody2D;

/// One collider pair's record: the argument of the 2D collision messages.
struct Collision2D
{
    enum State : int
    {
        kDead = 0,
        kEntered = 1,
        kExited = 2,
        kStaying = 3,
    };

    Rigidbody2D* rigidbody = nullptr;
    Rigidbody2D* otherRigidbody = nullptr;
    Collider2D* collider = nullptr;       // fixture A's at the first begin
    Collider2D* otherCollider = nullptr;  // fixture B's
    int contactCount = 0;
    int touchingPairs = 0;
    Vector2f normal;  // from fixture A towards fixture B
    Vector2f points[2];
    Vector2f relativeVelocity;  // B's point velocity minus A's
    int state = kDead;
    bool flipped = false;  // true only while the message goes to collider's game object
    bool isTrigger = false;
};

/// The pair key: the collider with the smaller instance id first. The ids
/// are kept beside the pointers so that rehashing never reads a collider
/// (a record may outlive its collider until the next dispatch erases it).
struct ColliderPair2D
{
    Collider2D* first = nullptr;
    Collider2D* second = nullptr;
    int32_t firstId = 0;
    int32_t secondId = 0;
    bool operator==(const ColliderPair2D& o) const { return first == o.first && second == o.second; }
};

/// The pair's hash from the two instance ids (32-bit unsigned arithmetic).
uint32_t HashColliderPair2D(int32_t firstId, int32_t secondId);

/// Open addressing over a power-of-two table of at least 32 buckets,
/// quadratic probing (the k-th collision advances by k), rebuilt before an
/// insertion that would fill more than half the table, halved after
/// erasures while fewer than a fifth of the buckets are live.
class CollisionMap2D
{
public:
    static constexpr size_t kMinBuckets = 32;

    CollisionMap2D();
    /// The record, or null.
    Collision2D* Find(const ColliderPair2D& key);
    /// Inserts a default record for a key that is not there.
    Collision2D& Insert(const ColliderPair2D& key);
    /// Erases the record in bucket i.
    void EraseAt(size_t bucket);
    void Clear();

    size_t BucketCount() const { return m_Keys.size(); }
    size_t Size() const { return m_Live; }
    /// Whether bucket i holds a live record.
    bool IsLive(size_t bucket) const;
    const ColliderPair2D& KeyAt(size_t bucket) const { return m_Keys[bucket]; }
    Collision2D& ValueAt(size_t bucket) { return m_Values[bucket]; }

private:
    static bool IsEmpty(const ColliderPair2D& key);
    static bool IsDeleted(const ColliderPair2D& key);
    void Rebuild(size_t buckets);
    size_t HashOf(const ColliderPair2D& key) const;

    std::vector<ColliderPair2D> m_Keys;
    std::vector<Collision2D> m_Values;
    size_t m_Live = 0;
    size_t m_Deleted = 0;
    bool m_ErasedSinceInsert = false;
};

class CollisionListener2D : public b2ContactListener
{
public:
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact* contact) override;
    void PreSolve(b2Contact* contact, const b2Manifold* oldManifold) override;

    /// Sends the messages of every record in bucket order, then ages them.
    void SendPendingMessages();
    /// Every record of the collider dies silently at the next dispatch.
    void ForgetCollider(Collider2D* collider);
    /// Every record of the collider is erased at once.
    void RemoveCollider(Collider2D* collider);
    /// Drops every record (module shutdown).
    void Clear() { m_Map.Clear(); }

    bool IsDispatching() const { return m_Dispatching; }
    CollisionMap2D& GetMap() { return m_Map; }

private:
    CollisionMap2D m_Map;
    bool m_Dispatching = false;
};

/// The key of a contact's two fixtures' colliders.
ColliderPair2D MakeColliderPair2D(Collider2D* colliderA, Collider2D* colliderB);

/// A record as its current receiver sees it (flipped true: the record's
/// collider's game object): the other party in rigidbody and collider, its
/// own collider as each contact's otherCollider, the normal pointing from
/// the other party towards itself, and its own point velocity minus the
/// other's.
struct Collision2DView
{
    Rigidbody2D* rigidbody = nullptr;
    Collider2D* collider = nullptr;
    Collider2D* ownCollider = nullptr;
    Vector2f normal;
    Vector2f relativeVelocity;
    int contactCount = 0;
    Vector2f points[2];
};
Collision2DView Collision2DToReceiver(const Collision2D& record);

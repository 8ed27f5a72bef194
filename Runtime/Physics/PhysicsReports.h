#pragma once
// The records the kit's report objects queue during the fetch of a step,
// and the report objects themselves. They never call scripts: the physics
// manager's ProcessReports turns the records into messages after the fetch.
#include <cstdint>
#include <vector>

#include "Kits/Physics/PhysicsReports.h"
#include "Runtime/Math/Vector3.h"

class Collider;
class Rigidbody;

struct TriggerEventRecord
{
    /// The kit's trigger status: 1 entered, 2 left, anything else inside.
    uint32_t status = 0;
    Collider* trigger = nullptr;
    Collider* other = nullptr;
};

struct ContactEntry
{
    Collider* colliders[2] = {nullptr, nullptr};  // null for a shape the kit marks deleted
    Vector3f point;
    Vector3f normal;
};

/// One reported actor pair.
struct Collision
{
    /// The kit's contact-event bits: 2 started, 4 ended, 8 still touching.
    uint32_t events = 0;
    /// The party receiving the message being dispatched: false 0, true 1.
    bool side = false;
    Rigidbody* bodies[2] = {nullptr, nullptr};
    Collider* colliders[2] = {nullptr, nullptr};
    Vector3f normalForce;
    Vector3f frictionForce;
    /// Velocity of party 0 minus that of party 1 (non-dynamic actors: 0).
    Vector3f relativeVelocity;
    std::vector<ContactEntry> contacts;
};

struct JointBreakRecord
{
    /// The breaking impulse as the kit reports it.
    float impulse = 0;
    /// Of the Joint; 0 when the kit joint had none. An id, not a pointer:
    /// the break handler may destroy the joint itself.
    int32_t jointInstanceId = 0;
};

class TriggerMessage final : public PhysicsTriggerReport
{
public:
    explicit TriggerMessage(std::vector<TriggerEventRecord>& queue) : m_Queue(queue) {}
    void onTrigger(PhysicsShape triggerShape, PhysicsShape otherShape, uint32_t status) override;

private:
    std::vector<TriggerEventRecord>& m_Queue;
};

class ContactMessage final : public PhysicsContactReport
{
public:
    /// spare holds dispatched records whose contact lists keep their
    /// storage for the next step's records.
    ContactMessage(std::vector<Collision>& queue, std::vector<Collision>& spare) : m_Queue(queue), m_Spare(spare) {}
    void onContactNotify(const PhysicsContactPair& pair, uint32_t events) override;

private:
    std::vector<Collision>& m_Queue;
    std::vector<Collision>& m_Spare;
};

/// The kit's notify object: queues broken joints; sleep changes mean
/// nothing here.
class BrokenJointMessage final : public PhysicsUserNotify
{
public:
    explicit BrokenJointMessage(std::vector<JointBreakRecord>& queue) : m_Queue(queue) {}
    /// jointUserData is the Joint component (or null). Answers true: the
    /// kit releases its joint itself.
    bool onJointBreak(float breakingImpulse, void* jointUserData) override;
    void onWake(PhysicsActor*, uint32_t) override {}
    void onSleep(PhysicsActor*, uint32_t) override {}

private:
    std::vector<JointBreakRecord>& m_Queue;
};

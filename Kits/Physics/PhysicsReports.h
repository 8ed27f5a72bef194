#pragma once
// Report interfaces the caller installs on a scene, and the contact stream
// they read. The scene calls them during fetchResults(), on the fetching
// thread; they must not call back into the scene.
#include <cstdint>
#include <vector>

#include "Kits/Physics/PhysicsActor.h"
#include "Kits/Physics/PhysicsShape.h"
#include "Kits/Physics/PhysicsTypes.h"

class PhysicsTriggerReport
{
public:
    virtual ~PhysicsTriggerReport() = default;
    /// status: kTriggerEnter, kTriggerLeave or kTriggerStay.
    virtual void onTrigger(PhysicsShape triggerShape, PhysicsShape otherShape, uint32_t status) = 0;
};

/// The contacts of one actor pair: shape pairs, each with patches (one per
/// contact point, with the normal pointing from actor 1 towards actor 0),
/// each with points.
struct PhysicsContactStream
{
    struct ShapePair
    {
        PhysicsShape shapes[2];
        uint32_t firstPatch = 0, patchCount = 0;
    };
    struct Patch
    {
        PhysicsVec3 normal;
        uint32_t firstPoint = 0, pointCount = 0;
    };
    struct Point
    {
        PhysicsVec3 position;
        float separation = 0;
    };
    std::vector<ShapePair> shapePairs;
    std::vector<Patch> patches;
    std::vector<Point> points;
};

struct PhysicsContactPair
{
    /// A released actor is a null handle here.
    PhysicsActor actors[2];
    bool isDeletedActor[2] = {false, false};
    /// Summed contact impulses over the last step, divided by its length.
    PhysicsVec3 sumNormalForce;
    PhysicsVec3 sumFrictionForce;
    /// For a touch that began in this step: the velocity of actor 0 minus
    /// that of actor 1 at the contact points (their mean), as the bodies
    /// moved before the solver of the sub-step that found the touch; a
    /// static actor counts as still. The actors' velocities after the step
    /// are those the solver left, not those of the impact.
    bool hasImpactVelocity = false;
    PhysicsVec3 impactVelocity;
    const PhysicsContactStream* stream = nullptr;
};

class PhysicsContactReport
{
public:
    virtual ~PhysicsContactReport() = default;
    /// events: kNotifyOnStartTouch | kNotifyOnEndTouch | kNotifyOnTouch,
    /// filtered by the pair flags of the two actors' groups.
    virtual void onContactNotify(const PhysicsContactPair& pair, uint32_t events) = 0;
};

/// Joint breaks and sleep changes. The kit has no joints yet: a joint that
/// breaks under its break force or torque will be reported here, with the
/// engine's user data of the joint, and released by the kit when the answer
/// is true.
class PhysicsUserNotify
{
public:
    virtual ~PhysicsUserNotify() = default;
    virtual bool onJointBreak(float breakingImpulse, void* jointUserData) = 0;
    virtual void onWake(PhysicsActor* actors, uint32_t count) = 0;
    virtual void onSleep(PhysicsActor* actors, uint32_t count) = 0;
};

/// Walks a contact stream: pair by pair, patch by patch, point by point.
class PhysicsContactStreamIterator
{
public:
    explicit PhysicsContactStreamIterator(const PhysicsContactStream* stream) : m_Stream(stream) {}

    bool goNextPair();
    PhysicsShape getShape(int index) const;
    /// The shape was released before the report.
    bool isDeletedShape(int index) const;
    uint32_t getNumPatches() const;
    bool goNextPatch();
    PhysicsVec3 getPatchNormal() const;
    uint32_t getNumPoints() const;
    bool goNextPoint();
    PhysicsVec3 getPoint() const;
    float getSeparation() const;

private:
    const PhysicsContactStream* m_Stream;
    int64_t m_Pair = -1, m_Patch = -1, m_Point = -1;
    uint32_t m_PatchEnd = 0, m_PointEnd = 0;
    bool m_InPatch = false, m_AtPoint = false; // a patch or point of the current pair is current
};

/// Shapes found by an overlap query, a batch at a time.
class PhysicsShapeReport
{
public:
    virtual ~PhysicsShapeReport() = default;
    /// Answer false to stop the query.
    virtual bool onEvent(uint32_t count, const PhysicsShape* shapes) = 0;
};

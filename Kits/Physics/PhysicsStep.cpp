// Stepping a scene: sub-steps, the kit's own damping and sleep, kinematic
// targets, and the trigger and contact reports built from Bullet's
// manifolds after the step and delivered by fetchResults().
#include <algorithm>
#include <cmath>

#include "Kits/Physics/PhysicsInternal.h"
#include "Kits/Physics/PhysicsKitMessages.h"

using namespace PhysicsKit;

// --- Filtering ---

namespace
{
/// Whether two Bullet objects of one scene may touch at all: the kit's rules
/// in place of Bullet's default groups, which drop every pair of static and
/// kinematic objects (and with them kinematic bodies in static triggers).
bool ObjectsMayCollide(const btCollisionObject* o0, const btCollisionObject* o1)
{
    // Either lookup can come back null. Such an object is refused below, as is a pair from one
    // actor, so an actor's own trigger objects never meet its solid shapes.
    const ActorCore* a0 = ActorOfObject(o0);
    const ActorCore* a1 = ActorOfObject(o1);
    if (!a0 || !a1 || a0 == a1)
        return false;
    const ShapeCore* t0 = TriggerShapeOfObject(o0);
    const ShapeCore* t1 = TriggerShapeOfObject(o1);
    if (!t0 && !t1)
    {
        // Two solids need a simulated side, because no response could come of the pair otherwise.
        // The trigger branch below asks merely for a dynamic actor, which is why a kinematic body
        // passes there against a static trigger but not here against a static wall.
        if (!a0->isSimulated() && !a1->isSimulated())
            return false;
    }
    else if (!a0->dynamic && !a1->dynamic)
        return false; // a trigger pair needs one actor that moves
    // A trigger object stands for one shape and uses that shape's group, so group 3 gives the bit
    // 1 << 3 = 8. A solid object uses the bits gathered on its actor, since its shapes may lie in
    // several groups.
    const uint32_t bits0 = t0 ? 1u << t0->group : a0->groupBits;
    const uint32_t bits1 = t1 ? 1u << t1->group : a1->groupBits;
    const uint32_t mask0 = t0 ? t0->collidesWith : a0->collideMask;
    const uint32_t mask1 = t1 ? t1->collidesWith : a1->collideMask;
    // Both sides must accept each other. With bits0 = 8 and bits1 = 2, mask0 needs bit 2 and mask1
    // needs bit 8; one refusal is enough to drop the pair.
    if (!(mask0 & bits1) || !(mask1 & bits0))
        return false;
    // Objects of one shape each: the shape pair decides. Compounds decide
    // per child in Bullet's child callback.
    const ShapeCore* s0 = t0 ? t0 : (a0->solid.size() == 1 ? a0->solid[0] : nullptr);
    const ShapeCore* s1 = t1 ? t1 : (a1->solid.size() == 1 ? a1->solid[0] : nullptr);
    // When either side has several solid shapes, or none, there is no single pair to ask. The
    // answer is then yes, and the group masks above are the only filter at this level.
    return !(s0 && s1) || ShapesMayCollide(*s0, *s1);
}

} // namespace

// Bullet asks this when it is about to add a pair to its cache, not on each step for pairs already
// there. A changed group or flag therefore needs the cached pairs dealt with separately, and
// simulate() runs ApplyFilterChanges() before any detection. Both proxies must carry a
// btCollisionObject as their client object.
bool KitOverlapFilter::needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const
{
    return ObjectsMayCollide(static_cast<btCollisionObject*>(proxy0->m_clientObject),
                             static_cast<btCollisionObject*>(proxy1->m_clientObject));
}

// Bullet keeps the bare address of the filter that lives inside the scene, so the SceneCore must
// neither move nor die while its broadphase is in use.
void InstallSceneFilter(SceneCore& scene)
{
    scene.broadphase->getOverlappingPairCache()->setOverlapFilterCallback(&scene.filter);
}

// --- Sub-steps ---

namespace
{
// Brings both sources to a squared speed, so the caller compares with length2() and needs no root.
// The scene's value is already squared and the body's is not: a body value of 0.2 gives 0.04, and
// any negative one selects the scene's value.
float SleepThresholdSquared(float bodyValue, float sceneSquared)
{
    return bodyValue < 0 ? sceneSquared : bodyValue * bodyValue;
}

// Bullet has one iteration count for the whole world, so the most demanding simulated actor sets
// it: actors asking for 4 and 8 are both solved with 8. The default applies when no simulated
// actor asks for any.
void PrepareSolver(SceneCore& scene)
{
    uint32_t iterations = 0;
    for (ActorCore* actor : scene.actors)
        if (actor->isSimulated())
            iterations = std::max(iterations, actor->solverIterations);
    btContactSolverInfo& info = scene.world->getSolverInfo();
    info.m_numIterations = int(iterations ? iterations : kDefaultSolverIterationCount);
    // Bullet compares this threshold with the magnitude of the approach speed, so it has to be
    // positive, while the kit's parameter is expected to be negative: -2 becomes a threshold of 2.
    info.m_restitutionVelocityThreshold = -scene.sdk->parameters[kParamBounceThreshold];
    // Every penetration is pushed out apart from the velocities: folded into
    // the contact impulse (Bullet's default for shallow ones) it adds to the
    // bounce, and a restitution of e would rebound higher than e^2.
    info.m_splitImpulsePenetrationThreshold = 0;
}

// Sets the bodies up for one Bullet step: kinematic ones are placed on the way to their target,
// awake simulated ones get their force, torque and damping. The step index and count matter to
// kinematic targets alone.
void BeforeSubstep(SceneCore& scene, float seconds, uint32_t step, uint32_t steps)
{
    for (ActorCore* actor : scene.actors)
    {
        if (!actor->dynamic)
            continue;
        btRigidBody& body = *actor->body;
        if (actor->isKinematic())
        {
            // Without a target a kinematic body stays where it is. With one, both ends of the path
            // were fixed when simulate() began, so the sub-steps do not build on each other's
            // rounding.
            if (actor->hasTarget)
            {
                // Bullet derives the kinematic velocity from the pose change.
                const float t = float(step + 1) / float(steps);
                // Of four sub-steps the first has t = 0.25 and the last t = 1, so the body arrives
                // exactly at its target when the last sub-step runs.
                btTransform pose;
                pose.setOrigin(actor->targetStart.getOrigin().lerp(actor->target.getOrigin(), t));
                pose.setRotation(actor->targetStart.getRotation().slerp(actor->target.getRotation(), t));
                // Targets are actor poses, but a Bullet body is placed by its centre of mass.
                // Multiplying by massLocal converts one into the other; left out, an actor with an
                // offset centre would be shifted by that offset.
                body.setWorldTransform(pose * actor->massLocal);
            }
            SyncTriggerObjects(*actor);
            continue;
        }
        if (actor->sleeping)
            continue;
        // Bullet clears applied forces at the end of stepSimulation(), so the actor's stored force
        // and torque go in again for each sub-step. The stored values themselves are kept until
        // simulate() has run its last one.
        body.applyCentralForce(actor->force);
        body.applyTorque(actor->torque);
        // Damping linear in the step, for any coefficient: Bullet's own
        // clamps its coefficient to 1.
        body.setLinearVelocity(body.getLinearVelocity() * std::max(0.0f, 1.0f - actor->linearDamping * seconds));
        // With a damping of 0.5 and a step of 0.02 s the factor is 0.99. A damping of 60 would
        // give -0.2, and the lower bound of 0 makes the body stop instead of reversing.
        body.setAngularVelocity(body.getAngularVelocity() * std::max(0.0f, 1.0f - actor->angularDamping * seconds));
        SyncTriggerObjects(*actor);
    }
}

// Puts the kit's flag and Bullet's activation state to sleep together. AfterSubstep() later
// compares the two: a sleeping flag beside any other Bullet state means that something woke the
// body.
void SleepActor(ActorCore& actor)
{
    actor.sleeping = true;
    actor.wakeCounter = 0;
    actor.body->setLinearVelocity(btVector3(0, 0, 0));
    actor.body->setAngularVelocity(btVector3(0, 0, 0));
    // The forced call is needed because Bullet's ordinary setter ignores the request for a body
    // whose deactivation is disabled.
    actor.body->forceActivationState(ISLAND_SLEEPING);
}

// Works in two passes over the actors. The first wakes, limits and checks each body and notes
// whether it has rested long enough; the second puts to sleep the islands whose bodies all have.
// It must follow stepSimulation(), which assigns the island tags and moves the bodies.
void AfterSubstep(SceneCore& scene, float seconds)
{
    PhysicsSDKCore& sdk = *scene.sdk;
    const float* parameters = sdk.parameters;
    std::vector<std::pair<int, bool>>& islandRest = scene.islandRest;
    islandRest.clear();
    for (ActorCore* actor : scene.actors)
    {
        if (!actor->isSimulated())
            continue;
        btRigidBody& body = *actor->body;
        // A body still asleep in Bullet too is left out of the island list and so has no say in
        // its island's verdict. One that Bullet has woken gets a fresh wake counter and is then
        // treated like any awake body.
        if (actor->sleeping)
        {
            // Bullet wakes a sleeping body that an awake one touches.
            if (body.getActivationState() == ISLAND_SLEEPING)
                continue;
            WakeActor(*actor, kDefaultWakeCounter);
        }
        // The factors scale each axis, so an axis with a factor of 0 loses whatever speed it
        // picked up and cannot keep the body from counting as at rest.
        btVector3 linear = body.getLinearVelocity() * body.getLinearFactor();
        btVector3 angular = body.getAngularVelocity() * body.getAngularFactor();
        // A negative limit on the actor stands for the SDK-wide one. The scaling below keeps the
        // axis of rotation: at a limit of 7 a spin of 14 is multiplied by 0.5.
        const float maxAngular = actor->maxAngularVelocity < 0 ? parameters[kParamMaxAngularVelocity]
                                                               : actor->maxAngularVelocity;
        const float angularSquared = angular.length2();
        if (angularSquared > maxAngular * maxAngular)
            angular *= maxAngular / std::sqrt(angularSquared);
        body.setLinearVelocity(linear);
        body.setAngularVelocity(angular);

        // A non-finite pose or velocity would spread to other bodies through their contacts. The
        // body goes back to the last pose that passed this check, with no velocity. Squared
        // lengths are tested, so a speed whose square overflows is caught as well.
        if (!IsFinite(body.getWorldTransform()) || !std::isfinite(linear.length2()) ||
            !std::isfinite(angular.length2()))
        {
            sdk.assertion(PhysicsKitMessages::kNonFiniteBody, __FILE__, __LINE__);
            body.setWorldTransform(actor->lastFinite);
            // The interpolation transform is reset as well, because Bullet keeps it apart from the
            // world transform and it would otherwise still hold the bad pose.
            body.setInterpolationWorldTransform(actor->lastFinite);
            body.setLinearVelocity(btVector3(0, 0, 0));
            body.setAngularVelocity(btVector3(0, 0, 0));
            // The local copies feed the rest test below, which must see the reset velocities: a
            // NaN compares as false and would count as moving.
            linear = angular = btVector3(0, 0, 0);
        }
        else
            actor->lastFinite = body.getWorldTransform();

        // Both speeds must be strictly below their thresholds, so a threshold of 0 keeps the actor
        // from ever resting.
        const bool resting =
            linear.length2() < SleepThresholdSquared(actor->sleepLinearVelocity, parameters[kParamSleepLinearVelocitySquared]) &&
            angular.length2() < SleepThresholdSquared(actor->sleepAngularVelocity, parameters[kParamSleepAngularVelocitySquared]);
        // The counter runs down only while the body rests. From 0.05 with steps of 0.02 it goes to
        // 0.03, 0.01 and -0.01, so the third resting sub-step allows sleep. Movement lifts it to
        // the default again but never shortens a longer one.
        actor->wakeCounter = resting ? actor->wakeCounter - seconds : std::max(actor->wakeCounter, kDefaultWakeCounter);
        islandRest.emplace_back(body.getIslandTag(), actor->wakeCounter <= 0);
    }
    if (islandRest.empty())
        return;
    // Bodies that touch sleep together: an island sleeps once all of it
    // rests. Sorted, a tag's first entry is false if any of its bodies is
    // still moving, so keeping the first per tag gives the island's verdict.
    std::sort(islandRest.begin(), islandRest.end());
    // For example (3, false), (3, true), (5, true) becomes (3, false), (5, true): island 3 stays
    // awake and island 5 may sleep. The list remains sorted by tag, which the lower_bound search
    // below relies on.
    islandRest.erase(std::unique(islandRest.begin(), islandRest.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                     islandRest.end());
    const bool anyAtRest = std::any_of(islandRest.begin(), islandRest.end(), [](const auto& e) { return e.second; });
    if (!anyAtRest)
        return;
    for (ActorCore* actor : scene.actors)
    {
        if (!actor->isSimulated() || actor->sleeping)
            continue;
        const int tag = actor->body->getIslandTag();
        auto it = std::lower_bound(islandRest.begin(), islandRest.end(), tag,
                                   [](const auto& e, int key) { return e.first < key; });
        // An island is put to sleep in one go within this pass. If single bodies went first, their
        // awake neighbours would wake them again through Bullet.
        if (it != islandRest.end() && it->first == tag && it->second)
            SleepActor(*actor);
    }
}

// --- Impacts ---

/// Keeps each dynamic actor's velocities as a sub-step begins: by the time
/// the step's contacts are reported, the solver has stopped the bodies.
void SnapshotVelocities(SceneCore& scene)
{
    // simulate() calls this ahead of BeforeSubstep(), so the stored velocities do not yet contain
    // the sub-step's damping or forces.
    for (ActorCore* actor : scene.actors)
    {
        if (!actor->dynamic)
            continue;
        const btRigidBody& body = *actor->body;
        actor->stepLinear = body.getLinearVelocity();
        actor->stepAngular = body.getAngularVelocity();
        // The centre is stored along with the velocities, because the body has moved on by the
        // time a contact point's lever arm is measured.
        actor->stepCentre = body.getCenterOfMassPosition();
    }
}

/// An actor's velocity at a world point before the sub-step's solver. A
/// kinematic body's velocity is the one Bullet derived from its target in
/// this sub-step, which the solver never changes.
btVector3 VelocityBeforeSolve(const ActorCore& actor, const btVector3& point)
{
    if (!actor.dynamic)
        return btVector3(0, 0, 0);
    if (actor.isKinematic())
        return actor.body->getVelocityInLocalPoint(point - actor.body->getCenterOfMassPosition());
    // The speed of a point on a rigid body is v + w x r. With v = (3, 0, 0), w = (0, 2, 0) and a
    // point 1 along x from the centre this gives (3, 0, -2).
    return actor.stepLinear + actor.stepAngular.cross(point - actor.stepCentre);
}

/// Records the impact of every pair of solid actors that touches now, did
/// not touch after the last simulate() and has no impact yet from an
/// earlier sub-step of this one. Bullet's manifold points still lie where
/// the sub-step's detection found them, before the bodies moved on.
void RecordImpacts(SceneCore& scene, uint32_t substep)
{
    btCollisionDispatcher& dispatcher = *scene.dispatcher;
    for (int i = 0; i < dispatcher.getNumManifolds(); ++i)
    {
        const btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(i);
        // Bullet keeps a manifold while the bounds of two objects overlap, so one without points
        // is no touch. Triggers have no impact to report.
        if (manifold->getNumContacts() == 0 || TriggerShapeOfObject(manifold->getBody0()) ||
            TriggerShapeOfObject(manifold->getBody1()))
            continue;
        const ActorCore* a0 = ActorOfObject(manifold->getBody0());
        const ActorCore* a1 = ActorOfObject(manifold->getBody1());
        if (!a0 || !a1)
            continue;
        // The lower slot comes first, as in the keys BuildReports() makes, so the two agree on a
        // pair whichever way round Bullet holds it. It also fixes the sign: the sum is the
        // velocity of the lower slot's actor relative to the other.
        if (a0->handle.slot > a1->handle.slot)
            std::swap(a0, a1);
        const uint64_t key = (uint64_t(a0->handle.slot) << 32) | a1->handle.slot;
        // scene.touching still holds the pairs of the previous simulate() here, because
        // BuildReports() replaces it only after the last sub-step. It is sorted, as the search
        // requires.
        if (std::binary_search(scene.touching.begin(), scene.touching.end(), key))
            continue;
        // The list is kept sorted by key through insertion at the found place, so that
        // BuildReports() can search it the same way.
        auto it = std::lower_bound(scene.impacts.begin(), scene.impacts.end(), key,
                                   [](const ImpactRecord& record, uint64_t k) { return record.key < k; });
        // One actor pair can own several manifolds. Those met in the same sub-step add to one
        // record, while a record begun in an earlier sub-step is closed.
        if (it == scene.impacts.end() || it->key != key)
        {
            ImpactRecord record;
            record.key = key;
            record.substep = substep;
            it = scene.impacts.insert(it, record);
        }
        else if (it->substep != substep)
            continue; // it began in an earlier sub-step
        for (int p = 0; p < manifold->getNumContacts(); ++p)
        {
            const btManifoldPoint& point = manifold->getContactPoint(p);
            const btVector3 at = (point.getPositionWorldOnA() + point.getPositionWorldOnB()) * 0.5f;
            // Sums are collected here and divided by the point count when the report is built, so
            // several manifolds of a pair weigh in by their number of points.
            it->sum += VelocityBeforeSolve(*a0, at) - VelocityBeforeSolve(*a1, at);
            it->points++;
        }
    }
}

// --- Reports ---

ShapeCore* ShapeOnActor(PhysicsSDKCore& sdk, int slot, const ActorCore* actor)
{
    if (slot < 0)
        return nullptr;
    ShapeCore* shape = sdk.shapes.at(uint32_t(slot));
    // A slot proves nothing by itself: it may belong to the other actor of the pair, or hold
    // another shape by now. It is accepted only when the shape sits on the expected actor.
    return shape && shape->actor == actor ? shape : nullptr;
}

/// The shapes of a contact point on the actors (a0, a1), from the slots the
/// contact callback wrote into the point.
void PointShapes(PhysicsSDKCore& sdk, const btManifoldPoint& point, const ActorCore* a0, const ActorCore* a1,
                 ShapeCore*& out0, ShapeCore*& out1)
{
    // The manifold's body order need not match (a0, a1), so both slots of the point are tried for
    // each actor, the likelier one first.
    out0 = ShapeOnActor(sdk, point.m_partId0, a0);
    if (!out0)
        out0 = ShapeOnActor(sdk, point.m_partId1, a0);
    out1 = ShapeOnActor(sdk, point.m_partId1, a1);
    if (!out1)
        out1 = ShapeOnActor(sdk, point.m_partId0, a1);
    // When neither slot fits, the actor's first solid shape stands in, then its first shape of any
    // kind. The result is null only for an actor without shapes.
    auto first = [](const ActorCore* actor) {
        return actor->solid.empty() ? (actor->shapes.empty() ? nullptr : actor->shapes[0]) : actor->solid[0];
    };
    if (!out0)
        out0 = first(a0);
    if (!out1)
        out1 = first(a1);
}

// Only the common handle part is copied through the base class. A null shape gives a default
// handle, which reads as null.
PhysicsShape ShapeHandle(const ShapeCore* shape)
{
    PhysicsShape handle;
    if (shape)
        static_cast<PhysicsHandle&>(handle) = shape->handle;
    return handle;
}

PhysicsActor ActorHandle(const ActorCore* actor)
{
    PhysicsActor handle;
    if (actor)
        static_cast<PhysicsHandle&>(handle) = actor->handle;
    return handle;
}

/// Pairs in which nothing is awake are not reported as still touching:
/// static and sleeping actors keep their old contacts without stepping them.
bool IsAwake(const ActorCore* actor)
{
    // A kinematic actor counts as awake even with its sleeping flag set, so its continued contacts
    // go on being reported.
    return actor->dynamic && (!actor->sleeping || actor->isKinematic());
}

uint32_t GroupPairFlags(const SceneCore& scene, uint16_t a, uint16_t b)
{
    // The smaller group goes into the upper half, so the order of the arguments does not matter:
    // groups 7 and 3 both ways give (3 << 16) | 7 = 196615. A pair with no entry yields 0, and
    // BuildReports() then stays silent about it.
    auto it = scene.actorGroupPairFlags.find((uint32_t(std::min(a, b)) << 16) | std::max(a, b));
    return it == scene.actorGroupPairFlags.end() ? 0 : it->second;
}

// Turns all manifolds of one actor pair into force totals and a flat stream of shape pairs,
// patches and points. For a touch that has ended the manifold list is empty, which leaves an empty
// stream and zero forces.
void FillContact(SceneCore& scene, PendingContact& out, const ActorCore* a0, const ActorCore* a1,
                 const std::vector<const btPersistentManifold*>& manifolds)
{
    PhysicsSDKCore& sdk = *scene.sdk;
    btVector3 normalForce(0, 0, 0), frictionForce(0, 0, 0);
    PhysicsContactStream& stream = out.stream;
    size_t pointCount = 0;
    for (const btPersistentManifold* manifold : manifolds)
        pointCount += size_t(manifold->getNumContacts());
    // One patch per point: the three lists grow once.
    stream.shapePairs.reserve(manifolds.size());
    stream.patches.reserve(pointCount);
    stream.points.reserve(pointCount);
    for (const btPersistentManifold* manifold : manifolds)
    {
        // Manifolds of one pair may hold the actors either way round. Normals and friction are
        // flipped for the swapped ones, so that the totals are the forces on a0 throughout.
        const bool swapped = ActorOfObject(manifold->getBody0()) != a0;
        for (int p = 0; p < manifold->getNumContacts(); ++p)
        {
            const btManifoldPoint& point = manifold->getContactPoint(p);
            ShapeCore *s0, *s1;
            PointShapes(sdk, point, a0, a1, s0, s1);
            // Bullet's normal points from body 1 of the manifold to body 0.
            const btVector3 normal = swapped ? -point.m_normalWorldOnB : point.m_normalWorldOnB;
            const float sign = swapped ? -1.0f : 1.0f;
            normalForce += normal * point.getAppliedImpulse();
            frictionForce += sign * (point.m_lateralFrictionDir1 * point.m_appliedImpulseLateral1 +
                                     point.m_lateralFrictionDir2 * point.m_appliedImpulseLateral2);
            const PhysicsShape h0 = ShapeHandle(s0), h1 = ShapeHandle(s1);
            // A new entry starts whenever the shapes differ from those of the point before. Points
            // on shape pairs A, A, B, A therefore give three entries, and the patches of each
            // entry lie side by side, as firstPatch and patchCount require.
            if (stream.shapePairs.empty() || !(stream.shapePairs.back().shapes[0] == h0) ||
                !(stream.shapePairs.back().shapes[1] == h1))
            {
                PhysicsContactStream::ShapePair pair;
                pair.shapes[0] = h0;
                pair.shapes[1] = h1;
                pair.firstPatch = uint32_t(stream.patches.size());
                stream.shapePairs.push_back(pair);
            }
            stream.shapePairs.back().patchCount++;
            PhysicsContactStream::Patch patch;
            patch.normal = FromBt(normal);
            patch.firstPoint = uint32_t(stream.points.size());
            patch.pointCount = 1;
            stream.patches.push_back(patch);
            PhysicsContactStream::Point entry;
            entry.position = FromBt((point.getPositionWorldOnA() + point.getPositionWorldOnB()) * 0.5f);
            // Negative while the shapes penetrate, positive while there is still a gap between
            // them.
            entry.separation = point.getDistance();
            stream.points.push_back(entry);
        }
    }
    // The manifolds hold the impulses of the last sub-step, so its length is the divisor, not the
    // whole dt: an impulse of 0.2 over 0.02 s is a force of 10. A step length of zero yields zero
    // forces.
    const float perSecond = scene.lastStepSeconds > 0 ? 1.0f / scene.lastStepSeconds : 0.0f;
    out.normalForce = FromBt(normalForce * perSecond);
    out.frictionForce = FromBt(frictionForce * perSecond);
}

// Compares what touches now with what touched after the previous simulate() and queues the
// differences for fetchResults(). The old pair lists are read until the very end of each half and
// only then replaced by the new ones.
void BuildReports(SceneCore& scene)
{
    PhysicsSDKCore& sdk = *scene.sdk;
    btCollisionDispatcher& dispatcher = *scene.dispatcher;
    std::vector<std::pair<uint64_t, const btPersistentManifold*>> contacts;
    std::vector<std::pair<uint32_t, uint32_t>> triggers;
    for (int i = 0; i < dispatcher.getNumManifolds(); ++i)
    {
        const btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(i);
        if (manifold->getNumContacts() == 0)
            continue;
        const ActorCore* a0 = ActorOfObject(manifold->getBody0());
        const ActorCore* a1 = ActorOfObject(manifold->getBody1());
        if (!a0 || !a1)
            continue;
        const ShapeCore* t0 = TriggerShapeOfObject(manifold->getBody0());
        const ShapeCore* t1 = TriggerShapeOfObject(manifold->getBody1());
        if (!t0 && !t1)
        {
            // The ordered pair of slots becomes one 64-bit key: slots 5 and 2 give (2 << 32) | 5.
            // Sorting by it brings all manifolds of an actor pair together.
            const uint64_t low = std::min(a0->handle.slot, a1->handle.slot);
            const uint64_t high = std::max(a0->handle.slot, a1->handle.slot);
            contacts.emplace_back((low << 32) | high, manifold);
            continue;
        }
        // A trigger overlaps what it reaches into, not what merely comes
        // within Bullet's contact distance.
        for (int p = 0; p < manifold->getNumContacts(); ++p)
        {
            const btManifoldPoint& point = manifold->getContactPoint(p);
            if (point.getDistance() > 0)
                continue;
            ShapeCore *s0, *s1;
            PointShapes(sdk, point, a0, a1, s0, s1);
            // A trigger object knows its own shape, which overrides the one found through the
            // point, since that may be no more than the fallback.
            if (t0)
                s0 = const_cast<ShapeCore*>(t0);
            if (t1)
                s1 = const_cast<ShapeCore*>(t1);
            if (!s0 || !s1)
                continue;
            if (t0 && t1) // two triggers: one record, the lower slot as the trigger
                triggers.emplace_back(std::min(s0->handle.slot, s1->handle.slot),
                                      std::max(s0->handle.slot, s1->handle.slot));
            else if (t0)
                triggers.emplace_back(s0->handle.slot, s1->handle.slot);
            else
                triggers.emplace_back(s1->handle.slot, s0->handle.slot);
        }
    }
    std::sort(triggers.begin(), triggers.end());
    // Several points of one overlap yield the same pair of slots, so duplicates go. The sorted,
    // unique list is what the set union and the searches below need.
    triggers.erase(std::unique(triggers.begin(), triggers.end()), triggers.end());
    // Only the keys are compared, never the manifold pointers, and the stable sort keeps the
    // dispatcher's order among the manifolds of a pair.
    std::stable_sort(contacts.begin(), contacts.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    // Triggers: enter, stay and leave against the last step's pairs.
    std::vector<std::pair<uint32_t, uint32_t>> all;
    std::set_union(triggers.begin(), triggers.end(), scene.triggering.begin(), scene.triggering.end(),
                   std::back_inserter(all));
    for (const auto& pair : all)
    {
        const bool now = std::binary_search(triggers.begin(), triggers.end(), pair);
        const bool before = std::binary_search(scene.triggering.begin(), scene.triggering.end(), pair);
        // A pair in the union but not in the current list must come from the last one, so it can
        // only be a leave.
        const uint32_t status = now ? (before ? kTriggerStay : kTriggerEnter) : kTriggerLeave;
        const ShapeCore* trigger = sdk.shapes.at(pair.first);
        const ShapeCore* other = sdk.shapes.at(pair.second);
        if (trigger && other && status == kTriggerStay && !IsAwake(trigger->actor) && !IsAwake(other->actor))
            continue;
        // The status values double as flag bits: a trigger hears of an enter, a stay or a leave
        // only if its own flags hold that bit. A pair whose shape no longer resolves is dropped
        // without a leave.
        if (trigger && other && (trigger->flags & status))
            scene.pendingTriggers.push_back({ShapeHandle(trigger), ShapeHandle(other), status});
    }
    scene.triggering = std::move(triggers);

    // Contacts: one record per actor pair, with the events its groups report.
    std::vector<uint64_t> touching;
    for (const auto& entry : contacts)
        if (touching.empty() || touching.back() != entry.first)
            touching.push_back(entry.first);
    std::vector<uint64_t> keys;
    std::set_union(touching.begin(), touching.end(), scene.touching.begin(), scene.touching.end(),
                   std::back_inserter(keys));
    // Both lists ascend and each current key occurs in the union, so a single cursor walks the
    // manifolds once. It has to advance ahead of the early exits below; a skipped pair would
    // otherwise block it for all later keys.
    auto manifoldsOf = contacts.begin();
    std::vector<const btPersistentManifold*> manifolds;
    for (uint64_t key : keys)
    {
        const bool now = std::binary_search(touching.begin(), touching.end(), key);
        const bool before = std::binary_search(scene.touching.begin(), scene.touching.end(), key);
        manifolds.clear();
        for (; manifoldsOf != contacts.end() && manifoldsOf->first == key; ++manifoldsOf)
            manifolds.push_back(manifoldsOf->second);
        const ActorCore* a0 = sdk.actors.at(uint32_t(key >> 32));
        const ActorCore* a1 = sdk.actors.at(uint32_t(key));
        // Without a contact report nothing is queued, but scene.touching is still updated at the
        // end. A report installed later thus sees standing contacts as old ones, not as new
        // touches.
        if (!a0 || !a1 || !scene.contactReport)
            continue;
        // A new touch carries both the touch and the start-touch event, a standing one the touch
        // event, an ended one only the end-touch event.
        uint32_t events = (now ? kNotifyOnTouch : 0) | (now && !before ? kNotifyOnStartTouch : 0) |
                          (!now && before ? kNotifyOnEndTouch : 0);
        // Only the touch event is withheld from a pair at rest. Its start and end still pass, so
        // listeners that pair them up stay balanced.
        if (!IsAwake(a0) && !IsAwake(a1))
            events &= ~kNotifyOnTouch;
        events &= GroupPairFlags(scene, a0->group, a1->group);
        if (!events)
            continue;
        PendingContact record;
        if (!scene.spareContacts.empty())
        {
            // Delivered records come back through spareContacts. Clearing their vectors keeps the
            // storage, which spares new allocations while contacts go on.
            record = std::move(scene.spareContacts.back());
            scene.spareContacts.pop_back();
            record.stream.shapePairs.clear();
            record.stream.patches.clear();
            record.stream.points.clear();
        }
        record.actors[0] = ActorHandle(a0);
        record.actors[1] = ActorHandle(a1);
        record.events = events;
        record.hasImpactVelocity = false;
        if (now && !before)
        {
            auto impact = std::lower_bound(scene.impacts.begin(), scene.impacts.end(), key,
                                           [](const ImpactRecord& r, uint64_t k) { return r.key < k; });
            // The impact list is searched only for new touches. The point count is checked because
            // it is the divisor: a sum of (0, -20, 0) over 4 points gives a mean of (0, -5, 0).
            if (impact != scene.impacts.end() && impact->key == key && impact->points > 0)
            {
                record.hasImpactVelocity = true;
                record.impactVelocity = FromBt(impact->sum / btScalar(impact->points));
            }
        }
        FillContact(scene, record, a0, a1, manifolds);
        scene.pendingContacts.push_back(std::move(record));
    }
    scene.touching = std::move(touching);
}
} // namespace

// --- PhysicsScene ---

void PhysicsScene::simulate(float dt)
{
    // Runs the whole step before it returns and only queues the results. Each successful call must
    // be followed by fetchResults(), or the next one is refused.
    SceneCore* scene = ResolveScene(*this, "simulate");
    if (!scene)
        return;
    if (scene->awaitingFetch)
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidOperation, "%s", PhysicsKitMessages::kSimulateTwice);
        return;
    }
    if (!std::isfinite(dt) || dt < 0)
    {
        VORNA_PHYSICS_ERROR(core, kErrorInvalidParameter, PhysicsKitMessages::kBadTimeStep, double(dt));
        return;
    }
    uint32_t steps = 0;
    float stepSeconds = 0;
    // The variable method always covers the full dt. At a maximum of 0.02 a dt of 0.05 gives
    // ceil(2.5) = 3 sub-steps of about 0.0167. If maxIterations allows only 2, they are 0.025 long
    // and exceed the maximum instead of losing time.
    if (dt > 0 && scene->timeStepMethod == kTimeStepVariable)
    {
        steps = uint32_t(std::clamp(std::ceil(double(dt) / scene->maxTimestep), 1.0, double(scene->maxIterations)));
        stepSeconds = dt / float(steps);
    }
    else if (dt > 0)
    {
        // The fixed method saves time up. At a step of 0.02 an accumulated 0.05 runs 2 sub-steps
        // and leaves 0.01. When maxIterations cuts the count short, the rest is capped at one step
        // and the surplus is lost, so a long frame cannot cause ever longer ones.
        scene->accumulator += dt;
        steps = uint32_t(std::min(std::floor(double(scene->accumulator) / scene->maxTimestep),
                                  double(scene->maxIterations)));
        stepSeconds = scene->maxTimestep;
        scene->accumulator = std::min(scene->accumulator - float(steps) * stepSeconds, scene->maxTimestep);
    }

    PrepareSolver(*scene);
    ApplyFilterChanges(*scene);
    // The start of the path is taken afresh in each call, so a target left over from a call
    // without sub-steps begins at the actor's present pose.
    for (ActorCore* actor : scene->actors)
        if (actor->hasTarget)
            actor->targetStart = ActorWorldTransform(*actor);
    // Impacts are only ever read by a contact report.
    const bool impacts = scene->contactReport != nullptr;
    scene->impacts.clear();
    // This happens for a dt of 0 and also under the fixed method while the saved time is still
    // shorter than one step.
    if (steps == 0)
    {
        // A zero step: contacts and triggers are found, nothing moves.
        for (ActorCore* actor : scene->actors)
            SyncTriggerObjects(*actor);
        if (impacts)
            SnapshotVelocities(*scene);
        scene->world->performDiscreteCollisionDetection();
        if (impacts)
            RecordImpacts(*scene, 0);
    }
    for (uint32_t step = 0; step < steps; ++step)
    {
        if (impacts)
            SnapshotVelocities(*scene);
        BeforeSubstep(*scene, stepSeconds, step, steps);
        JointsBeforeSubstep(*scene, stepSeconds);
        WheelsBeforeSubstep(*scene, stepSeconds);
        // With 0 as its sub-step limit Bullet advances once by exactly stepSeconds and skips its
        // own time accumulator, which leaves the splitting of dt to the code above.
        scene->world->stepSimulation(stepSeconds, 0);
        if (impacts)
            RecordImpacts(*scene, step);
        JointsAfterSubstep(*scene, stepSeconds);
        AfterSubstep(*scene, stepSeconds);
    }
    // Forces and targets are used up only if a sub-step ran. After a call without one they stay
    // for the next, so a force applied in a short frame of the fixed method is not lost.
    if (steps > 0)
        for (ActorCore* actor : scene->actors)
        {
            actor->force = actor->torque = btVector3(0, 0, 0);
            actor->hasTarget = false;
            SyncTriggerObjects(*actor);
        }
    StepSceneCloths(*scene, stepSeconds, steps);
    // Has to be set before the reports are built, since FillContact() divides the impulses by it.
    scene->lastStepSeconds = stepSeconds;
    BuildReports(*scene);
    scene->awaitingFetch = true;
}

// Has no effect on the scene. The handle is still resolved, so a call through a released one is
// reported.
void PhysicsScene::flushStream()
{
    ResolveScene(*this, "flushStream");
}

void PhysicsScene::flushCaches()
{
    if (SceneCore* scene = ResolveScene(*this, "flushCaches"))
        scene->world->updateAabbs();
}

// The flag is ignored, because simulate() has already finished its work and there is nothing to
// wait for. The result is false when no step is waiting to be fetched.
bool PhysicsScene::fetchResults(bool)
{
    SceneCore* scene = ResolveScene(*this, "fetchResults");
    if (!scene || !scene->awaitingFetch)
        return false;
    // The flag is cleared and the lists are moved to locals before any callback runs, so the loops
    // below do not walk the scene's own lists while user code may be acting on the scene.
    scene->awaitingFetch = false;
    std::vector<PendingTrigger> triggers = std::move(scene->pendingTriggers);
    std::vector<PendingContact> contacts = std::move(scene->pendingContacts);
    scene->pendingTriggers.clear();
    scene->pendingContacts.clear();
    // Handles are checked right before each call, since a shape can be released after the step or
    // by an earlier callback of this very loop.
    if (PhysicsTriggerReport* report = scene->triggerReport)
        for (const PendingTrigger& record : triggers)
            if (core->shapes.find(record.trigger) && core->shapes.find(record.other))
                report->onTrigger(record.trigger, record.other, record.status);
    if (PhysicsContactReport* report = scene->contactReport)
        for (PendingContact& record : contacts)
        {
            PhysicsContactPair pair;
            for (int i = 0; i < 2; ++i)
            {
                // Unlike a trigger record, a contact record is delivered even if an actor is gone:
                // the report gets a null handle and the flag that says why.
                pair.isDeletedActor[i] = !core->actors.find(record.actors[i]);
                pair.actors[i] = pair.isDeletedActor[i] ? PhysicsActor() : record.actors[i];
            }
            pair.sumNormalForce = record.normalForce;
            pair.sumFrictionForce = record.frictionForce;
            pair.hasImpactVelocity = record.hasImpactVelocity;
            pair.impactVelocity = record.impactVelocity;
            // The stream belongs to the record, which is recycled after the loop, so a report that
            // wants to keep contact data must copy it during the call.
            pair.stream = &record.stream;
            report->onContactNotify(pair, record.events);
        }
    // Records return to the spare list whether or not a report was there to receive them.
    for (PendingContact& record : contacts)
        scene->spareContacts.push_back(std::move(record));
    DeliverJointBreaks(*scene);
    WriteSceneCloths(*scene);
    return true;
}

// --- The contact stream ---

bool PhysicsContactStreamIterator::goNextPair()
{
    // The indices are signed 64-bit numbers so that -1 can mean \"before the first\" and still be
    // compared with the unsigned sizes.
    if (!m_Stream || m_Pair + 1 >= int64_t(m_Stream->shapePairs.size()))
        return false;
    m_Pair++;
    const auto& pair = m_Stream->shapePairs[size_t(m_Pair)];
    // The patch cursor is set one before the pair's first patch. For firstPatch 4 and patchCount 2
    // it starts at 3 with its end at 6, so goNextPatch() visits 4 and 5 and then returns false.
    m_Patch = int64_t(pair.firstPatch) - 1;
    m_PatchEnd = pair.firstPatch + pair.patchCount;
    m_Point = -1;
    m_PointEnd = 0;
    m_InPatch = m_AtPoint = false;
    return true;
}

PhysicsShape PhysicsContactStreamIterator::getShape(int index) const
{
    if (!m_Stream || m_Pair < 0 || index < 0 || index > 1)
        return {};
    const PhysicsShape& shape = m_Stream->shapePairs[size_t(m_Pair)].shapes[index];
    // A released shape comes back as a null handle; isDeletedShape() tells that case from a bad
    // index.
    return isDeletedShape(index) ? PhysicsShape() : shape;
}

bool PhysicsContactStreamIterator::isDeletedShape(int index) const
{
    if (!m_Stream || m_Pair < 0 || index < 0 || index > 1)
        return false;
    const PhysicsShape& shape = m_Stream->shapePairs[size_t(m_Pair)].shapes[index];
    // A pair stored without a shape has no core in its handle and counts as deleted too. The core
    // must be tested first, because the lookup goes through it.
    return !shape.core || !shape.core->shapes.find(shape);
}

uint32_t PhysicsContactStreamIterator::getNumPatches() const
{
    return m_Stream && m_Pair >= 0 ? m_Stream->shapePairs[size_t(m_Pair)].patchCount : 0;
}

bool PhysicsContactStreamIterator::goNextPatch()
{
    // At the end of the pair the cursor and flags are left alone, so the getters go on describing
    // the last patch.
    if (!m_Stream || m_Pair < 0 || m_Patch + 1 >= int64_t(m_PatchEnd))
        return false;
    m_Patch++;
    m_InPatch = true;
    m_AtPoint = false;
    const auto& patch = m_Stream->patches[size_t(m_Patch)];
    // Each patch resets the point cursor to just before its first point, so goNextPoint() has to
    // be called before getPoint() returns a position.
    m_Point = int64_t(patch.firstPoint) - 1;
    m_PointEnd = patch.firstPoint + patch.pointCount;
    return true;
}

PhysicsVec3 PhysicsContactStreamIterator::getPatchNormal() const
{
    return m_InPatch ? m_Stream->patches[size_t(m_Patch)].normal : PhysicsVec3{};
}

uint32_t PhysicsContactStreamIterator::getNumPoints() const
{
    return m_InPatch ? m_Stream->patches[size_t(m_Patch)].pointCount : 0;
}

bool PhysicsContactStreamIterator::goNextPoint()
{
    if (!m_InPatch || m_Point + 1 >= int64_t(m_PointEnd))
        return false;
    m_Point++;
    m_AtPoint = true;
    return true;
}

PhysicsVec3 PhysicsContactStreamIterator::getPoint() const
{
    // The flag guards the index, which is -1 or one short of the patch until goNextPoint()
    // succeeds. Before that the result is a zero vector.
    return m_AtPoint ? m_Stream->points[size_t(m_Point)].position : PhysicsVec3{};
}

float PhysicsContactStreamIterator::getSeparation() const
{
    return m_AtPoint ? m_Stream->points[size_t(m_Point)].separation : 0;
}

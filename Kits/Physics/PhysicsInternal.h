#pragma once
// The kit's inside: the records behind the handles, the slot tables that
// resolve handles, and the conversions to Bullet. Only the kit's sources
// include this header.
#include <btBulletDynamicsCommon.h>

#include <cstdarg> // va_list for PhysicsSDKCore::errorV()
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Kits/Physics/PhysicsActor.h"
#include "Kits/Physics/PhysicsCallbacks.h"
#include "Kits/Physics/PhysicsDescriptors.h"
#include "Kits/Physics/PhysicsJoint.h"
#include "Kits/Physics/PhysicsMaterial.h"
#include "Kits/Physics/PhysicsMeshes.h"
#include "Kits/Physics/PhysicsReports.h"
#include "Kits/Physics/PhysicsScene.h"
#include "Kits/Physics/PhysicsShape.h"
#include "Kits/Physics/PhysicsWheel.h"

class btEmptyShape;
struct SceneCore;
struct ActorCore;
struct JointCore;
struct ClothCore;
struct ClothTables;

// --- Slot tables ---

/// Objects by slot, with a generation per slot so that the handle of a
/// released object no longer resolves. Lookups take a lock: scenes stepped on
/// other threads resolve shapes while the main thread creates objects.
template <class T>
class SlotTable
{
public:
    PhysicsHandle add(PhysicsSDKCore* core, std::unique_ptr<T> object)
    {
        std::scoped_lock lock(m_Mutex);
        uint32_t slot;
        if (!m_Free.empty())
        {
            slot = m_Free.back();
            m_Free.pop_back();
        }
        else
        {
            slot = uint32_t(m_Slots.size());
            m_Slots.push_back({});
        }
        Slot& entry = m_Slots[slot];
        entry.generation++;
        object->handle = PhysicsHandle{core, slot, entry.generation};
        entry.object = std::move(object);
        m_Count++;
        return entry.object->handle;
    }

    T* find(const PhysicsHandle& handle) const
    {
        std::scoped_lock lock(m_Mutex);
        if (handle.slot >= m_Slots.size())
            return nullptr;
        const Slot& entry = m_Slots[handle.slot];
        return entry.generation == handle.generation ? entry.object.get() : nullptr;
    }

    /// The live object of a slot, whatever its generation.
    T* at(uint32_t slot) const
    {
        std::scoped_lock lock(m_Mutex);
        return slot < m_Slots.size() ? m_Slots[slot].object.get() : nullptr;
    }

    std::unique_ptr<T> remove(const PhysicsHandle& handle)
    {
        std::scoped_lock lock(m_Mutex);
        if (handle.slot >= m_Slots.size() || m_Slots[handle.slot].generation != handle.generation)
            return nullptr;
        Slot& entry = m_Slots[handle.slot];
        std::unique_ptr<T> object = std::move(entry.object);
        // A stale handle keeps its old generation, which no longer matches.
        entry.generation++;
        m_Free.push_back(handle.slot);
        m_Count--;
        return object;
    }

    uint32_t count() const
    {
        std::scoped_lock lock(m_Mutex);
        return m_Count;
    }

    /// Every live object in slot order.
    std::vector<T*> all() const
    {
        std::scoped_lock lock(m_Mutex);
        std::vector<T*> objects;
        for (const Slot& entry : m_Slots)
            if (entry.object)
                objects.push_back(entry.object.get());
        return objects;
    }

private:
    struct Slot
    {
        std::unique_ptr<T> object;
        uint32_t generation = 0;
    };
    std::vector<Slot> m_Slots;
    std::vector<uint32_t> m_Free;
    uint32_t m_Count = 0;
    mutable std::mutex m_Mutex;
};

// --- Records ---

/// What a contact needs of a shape's material. Each shape keeps its own copy,
/// because Bullet's contact callback is process-wide and may read nothing
/// but the two shapes.
struct ShapeMaterialValues
{
    float friction = 0;
    float restitution = 0;
    uint32_t frictionCombine = 0;
    uint32_t restitutionCombine = 0;
};

struct ConvexMeshCore
{
    PhysicsHandle handle;
    std::vector<btVector3> vertices;
    std::vector<uint32_t> originalIndices;
    std::vector<uint32_t> triangles; // three per triangle, outward
    double volume = 0;
    uint32_t references = 0;
};

struct TriangleMeshCore
{
    PhysicsHandle handle;
    std::vector<float> vertices; // x, y, z
    std::vector<int32_t> indices;
    uint32_t flags = 0;
    std::unique_ptr<btTriangleIndexVertexArray> meshInterface;
    std::unique_ptr<btOptimizedBvh> bvh;
    btVector3 aabbMin, aabbMax;
    uint32_t references = 0;
};

struct HeightFieldCore
{
    PhysicsHandle handle;
    uint32_t rows = 0, columns = 0;
    std::vector<int16_t> samples;       // row after row, as given
    std::vector<int16_t> bulletSamples; // column after column: Bullet's x is our row
    std::vector<uint8_t> materials;     // format 1: two bytes per sample, row after row
    int16_t minSample = 0, maxSample = 0;
    /// The cell diagonal runs from (row, column) to (row + 1, column + 1).
    bool diagonalFromFirstCorner = false;
    /// Samples a reload replaced while shapes still read them: Bullet's
    /// shapes point into them until they are made again.
    std::vector<std::vector<int16_t>> retiredSamples;
    uint32_t references = 0;
};

/// Fills field from desc; false (the field untouched) when desc is refused.
bool LoadHeightFieldCore(HeightFieldCore& field, const PhysicsHeightFieldDesc& desc);

struct MaterialCore
{
    PhysicsHandle handle;
    SceneCore* scene = nullptr;
    uint16_t index = 0;
    PhysicsMaterialDesc desc;
};

/// A wheel shape's settings and what its last sub-step found.
struct WheelCore
{
    PhysicsWheelDesc desc;
    float axleSpeed = 0;
    /// How fast the suspension compressed in the last sub-step.
    float compressionSpeed = 0;
    bool hasContact = false;
    PhysicsWheelContactData contact;
    PhysicsHandle contactShape;
};

struct ShapeCore
{
    PhysicsHandle handle;
    ActorCore* actor = nullptr;
    uint32_t type = 0;
    /// Written through SetShapeLocalPose, which keeps localTransform (the
    /// same pose as Bullet's transform) beside it: world transforms are
    /// composed on every query and the conversion is not free.
    PhysicsPose localPose;
    btTransform localTransform = btTransform::getIdentity();
    uint32_t flags = 0;
    uint32_t group = 0;
    uint16_t materialIndex = 0;
    float density = 1;
    void* userData = nullptr;
    PhysicsVec3 dimensions;
    float radius = 0, height = 0;
    uint32_t meshFlags = 0;
    ConvexMeshCore* convex = nullptr;
    TriangleMeshCore* mesh = nullptr;
    HeightFieldCore* field = nullptr;
    float heightScale = 1, rowScale = 1, columnScale = 1;

    std::unique_ptr<btCollisionShape> bt;
    /// Where Bullet's shape sits in the shape's frame (height fields are
    /// centred on their bounds).
    btTransform innerOffset = btTransform::getIdentity();
    /// Trigger shapes are collision objects of their own that follow the
    /// actor, so that they never push.
    std::unique_ptr<btCollisionObject> triggerObject;

    // Read by the process-wide callbacks: the shape's own copies.
    uint32_t collidesWith = 0xFFFFFFFF; // bit g: collides with group g
    ShapeMaterialValues material;
    std::vector<uint32_t> ignoredSlots; // sorted: shape pairs flagged kPairIgnore
    WheelCore wheel; // kShapeWheel only

    bool isTrigger() const { return (flags & PhysicsKit::kShapeTriggerFlags) != 0; }
    /// Collides, weighs and is cast against: neither a trigger nor a wheel.
    bool isSolid() const { return !isTrigger() && type != PhysicsKit::kShapeWheel; }
};

/// What a Bullet collision object stands for (its user index).
enum : int
{
    kObjectActor = 1,
    kObjectTrigger = 2,
};

struct ActorCore
{
    PhysicsHandle handle;
    SceneCore* scene = nullptr;
    bool dynamic = false;
    std::unique_ptr<btRigidBody> body;
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btEmptyShape> empty;
    std::vector<ShapeCore*> shapes; // creation order
    std::vector<ShapeCore*> solid;  // compound child order
    bool inWorld = false;

    /// Written through SetActorMassLocal, which keeps its inverse beside it.
    btTransform massLocal = btTransform::getIdentity();
    btTransform massLocalInverse = btTransform::getIdentity();
    float mass = 0;
    btVector3 inertia{0, 0, 0};

    uint32_t bodyFlags = 0;
    float linearDamping = 0, angularDamping = PhysicsKit::kDefaultAngularDamping;
    float maxAngularVelocity = PhysicsKit::kUseSceneValue;
    float sleepLinearVelocity = PhysicsKit::kUseSceneValue;
    float sleepAngularVelocity = PhysicsKit::kUseSceneValue;
    uint32_t solverIterations = PhysicsKit::kDefaultSolverIterationCount;
    float wakeCounter = PhysicsKit::kDefaultWakeCounter;
    bool sleeping = false;

    uint16_t group = 0;
    void* userData = nullptr;

    btVector3 force{0, 0, 0}, torque{0, 0, 0}; // world, until the next simulate()
    bool hasTarget = false;
    btTransform targetStart, target; // actor frame

    uint32_t groupBits = 0, collideMask = 0; // unions over the solid shapes
    btTransform lastFinite = btTransform::getIdentity();
    /// Velocities and centre of mass as the current sub-step began, before
    /// its solver: a touch that begins in the sub-step reports these.
    btVector3 stepLinear{0, 0, 0}, stepAngular{0, 0, 0}, stepCentre{0, 0, 0};
    /// A shape's group or pair flags changed: its broadphase entries are made
    /// again before the next step.
    bool filterChanged = false;

    bool isKinematic() const { return (bodyFlags & PhysicsKit::kBodyKinematic) != 0; }
    bool isSimulated() const { return dynamic && !isKinematic(); }
};

struct PendingTrigger
{
    PhysicsShape trigger, other;
    uint32_t status = 0;
};

struct PendingContact
{
    PhysicsActor actors[2];
    uint32_t events = 0;
    PhysicsVec3 normalForce, frictionForce;
    bool hasImpactVelocity = false;
    PhysicsVec3 impactVelocity;
    PhysicsContactStream stream;
};

/// A touch that began during the current simulate(): actor 0's velocity
/// minus actor 1's at its contact points (summed, with their count), as they
/// were before the solver of the sub-step that found it.
struct ImpactRecord
{
    uint64_t key = 0; // as SceneCore::touching
    uint32_t substep = 0;
    btVector3 sum{0, 0, 0};
    uint32_t points = 0;
};

/// The scene's own broadphase filter: it replaces Bullet's default groups.
struct KitOverlapFilter : btOverlapFilterCallback
{
    bool needBroadphaseCollision(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) const override;
};

struct SceneCore
{
    PhysicsHandle handle;
    PhysicsSDKCore* sdk = nullptr;
    std::unique_ptr<btDefaultCollisionConfiguration> configuration;
    std::unique_ptr<btCollisionDispatcher> dispatcher;
    std::unique_ptr<btBroadphaseInterface> broadphase;
    std::unique_ptr<btSequentialImpulseConstraintSolver> solver;
    std::unique_ptr<btDiscreteDynamicsWorld> world;
    KitOverlapFilter filter;

    btVector3 gravity{0, 0, 0};
    float maxTimestep = PhysicsKit::kDefaultMaxTimeStep;
    uint32_t maxIterations = PhysicsKit::kDefaultMaxIterations;
    uint32_t timeStepMethod = PhysicsKit::kTimeStepFixed;
    float accumulator = 0;
    /// createActor refuses past this many actors (the SDK's own limit).
    uint32_t maxActors = UINT32_MAX;

    uint32_t groupCollision[PhysicsKit::kGroupCount]; // bit j of row i
    std::map<uint32_t, uint32_t> actorGroupPairFlags;   // (low << 16) | high
    std::vector<MaterialCore*> materials;               // by index; null: free
    std::vector<ActorCore*> actors;                     // creation order

    /// Joints, creation order (the order Bullet solves them in).
    std::vector<JointCore*> joints;
    /// The world side of joints to the world: a body of its own, never in
    /// Bullet's world. (Bullet's shared fixed body is a process-wide static
    /// whose arrays would outlive the kit's allocator.)
    std::unique_ptr<btRigidBody> worldBody;
    /// Joints broken during the last simulate(), with the impulse of the break.
    std::vector<std::pair<PhysicsHandle, float>> pendingBreaks;
    /// Scratch of the sleep pass, kept to spare an allocation per sub-step:
    /// (Bullet island tag, whether the body may sleep), one per awake body.
    std::vector<std::pair<int, bool>> islandRest;

    PhysicsTriggerReport* triggerReport = nullptr;
    PhysicsContactReport* contactReport = nullptr;
    PhysicsUserNotify* userNotify = nullptr;
    /// Cloths, creation order (PhysicsCloth.cpp).
    std::vector<ClothCore*> cloths;

    /// The group matrix changed: every actor's broadphase entries are made
    /// again before the next step, so that the filter judges each pair anew.
    bool allFiltersChanged = false;
    bool awaitingFetch = false;
    float lastStepSeconds = 0;
    std::vector<uint64_t> touching;                        // sorted actor slots, (low << 32) | high
    std::vector<ImpactRecord> impacts;                     // sorted by key; emptied by simulate()
    std::vector<std::pair<uint32_t, uint32_t>> triggering; // sorted (trigger slot, other slot)
    std::vector<PendingTrigger> pendingTriggers;
    std::vector<PendingContact> pendingContacts;
    /// Delivered records, kept for their streams' storage.
    std::vector<PendingContact> spareContacts;

    ShapeMaterialValues materialValues(uint16_t index) const;
};

struct PhysicsSDKCore
{
    PhysicsAllocator* allocator = nullptr;
    PhysicsOutputStream* output = nullptr;
    float parameters[PhysicsKit::kParameterCount] = {};
    std::set<std::string> ignoredAssertions;

    SlotTable<SceneCore> scenes;
    SlotTable<ActorCore> actors;
    SlotTable<ShapeCore> shapes;
    SlotTable<MaterialCore> materials;
    SlotTable<ConvexMeshCore> convexMeshes;
    SlotTable<TriangleMeshCore> triangleMeshes;
    SlotTable<HeightFieldCore> heightFields;
    SlotTable<JointCore> joints;
    /// Cloths and cloth meshes (PhysicsCloth.cpp); made with the first cloth mesh.
    std::shared_ptr<ClothTables> clothTables;

    [[gnu::format(printf, 5, 6)]] void error(uint32_t code, const char* file, int line, const char* format, ...);
    void errorV(uint32_t code, const char* file, int line, const char* format, va_list args);
    /// Reports an assertion once per message unless the caller answers
    /// "continue"; true when it was reported.
    bool assertion(const char* message, const char* file, int line);
};

#define VORNA_PHYSICS_ERROR(core, code, ...) (core)->error((code), __FILE__, __LINE__, __VA_ARGS__)

/// A joint: the descriptor it was made from (kept up to date by
/// loadFromDesc) and the Bullet constraint built from it.
struct JointCore
{
    PhysicsHandle handle;
    SceneCore* scene = nullptr;
    uint32_t type = 0;
    uint32_t state = PhysicsKit::kJointStateSimulating;
    /// Null: the world, or an actor released since (the joint is then broken).
    ActorCore* actors[2] = {nullptr, nullptr};
    PhysicsRevoluteJointDesc revolute;
    PhysicsDistanceJointDesc distance;
    PhysicsSixAxisJointDesc sixAxis;
    std::unique_ptr<btTypedConstraint> constraint;
    btJointFeedback feedback;
    /// The kit's own spring force on side 0 in this step (Bullet's feedback
    /// holds only its rows).
    btVector3 springForce{0, 0, 0};
    bool inWorld = false;
    /// An actor was released under the joint: its constraint names a body
    /// that is gone and must not be touched again.
    bool detached = false;
    /// The actors' centre-of-mass frames the Bullet frames were built for.
    btTransform builtMassLocal[2] = {btTransform::getIdentity(), btTransform::getIdentity()};

    const PhysicsJointDesc& common() const;
};

/// Joint work around each Bullet step: drives, springs and frames before,
/// breaks and projection after.
void JointsBeforeSubstep(SceneCore& scene, float seconds);
void JointsAfterSubstep(SceneCore& scene, float seconds);
/// Before each Bullet step: the wheels' suspension and tyre forces.
void WheelsBeforeSubstep(SceneCore& scene, float seconds);
/// During fetchResults(): the user notify hears of each broken joint.
void DeliverJointBreaks(SceneCore& scene);
/// Before an actor goes: its joints leave Bullet and count as broken.
void DetachActorJoints(ActorCore& actor);
/// Before a scene goes: all its joints are released.
void ReleaseSceneJoints(SceneCore& scene);
/// Cloth work of a step (after the bodies' sub-steps), of a fetch (the
/// receive buffers) and of a scene's release.
void StepSceneCloths(SceneCore& scene, float seconds, uint32_t steps);
void WriteSceneCloths(SceneCore& scene);
void ReleaseSceneCloths(SceneCore& scene);

// --- Resolving handles (a released handle logs and resolves to null) ---
SceneCore* ResolveScene(const PhysicsHandle& handle, const char* function);
ActorCore* ResolveActor(const PhysicsHandle& handle, const char* function);
ShapeCore* ResolveShape(const PhysicsHandle& handle, const char* function);
MaterialCore* ResolveMaterial(const PhysicsHandle& handle, const char* function);
ConvexMeshCore* ResolveConvexMesh(const PhysicsHandle& handle, const char* function);
TriangleMeshCore* ResolveTriangleMesh(const PhysicsHandle& handle, const char* function);
HeightFieldCore* ResolveHeightField(const PhysicsHandle& handle, const char* function);
JointCore* ResolveJoint(const PhysicsHandle& handle, const char* function);

// --- Conversions ---
inline btVector3 ToBt(const PhysicsVec3& v)
{
    return btVector3(v.x, v.y, v.z);
}
inline PhysicsVec3 FromBt(const btVector3& v)
{
    return PhysicsVec3{v.x(), v.y(), v.z()};
}
inline btQuaternion ToBt(const PhysicsQuat& q)
{
    return btQuaternion(q.x, q.y, q.z, q.w);
}
inline PhysicsQuat FromBt(const btQuaternion& q)
{
    return PhysicsQuat{q.x(), q.y(), q.z(), q.w()};
}
inline btTransform ToBt(const PhysicsPose& p)
{
    return btTransform(ToBt(p.rotation), ToBt(p.position));
}
inline PhysicsPose FromBt(const btTransform& t)
{
    return PhysicsPose{FromBt(t.getOrigin()), FromBt(t.getRotation())};
}

inline void SetShapeLocalPose(ShapeCore& shape, const PhysicsPose& pose)
{
    shape.localPose = pose;
    shape.localTransform = ToBt(pose);
}

inline void SetActorMassLocal(ActorCore& actor, const btTransform& massLocal)
{
    actor.massLocal = massLocal;
    actor.massLocalInverse = massLocal.inverse();
}
bool IsFinite(float value);
bool IsFinite(const PhysicsVec3& v);
bool IsFinite(const PhysicsQuat& q);
bool IsFinite(const PhysicsPose& p);
bool IsFinite(const btTransform& t);

// --- Shared inside the kit ---
/// The actor's pose in its own frame (Bullet's transform is the body frame).
btTransform ActorWorldTransform(const ActorCore& actor);
/// Where Bullet's shape of `shape` sits in the world.
btTransform ShapeWorldTransform(const ShapeCore& shape);
/// a * b, bit for bit, without the 3x3 product when one side is an exact
/// identity: each element is then itself plus zeros, which gives it back
/// unless it is -0, infinite or NaN (those take the product). The usual
/// mass frame and inner offset are identities, and the products were most
/// of a query's own cost per shape.
btTransform ComposeTransforms(const btTransform& a, const btTransform& b);
/// Rebuilds the actor's Bullet collision: the compound, the trigger objects
/// and the broadphase entries. Keeps the actor pose.
void RebuildActorCollision(ActorCore& actor);
/// Moves the trigger objects of an actor to its current pose.
void SyncTriggerObjects(ActorCore& actor);
/// The group masks of every shape of the scene after a filtering change.
void RefreshShapeFilters(SceneCore& scene);
void RefreshActorFilter(ActorCore& actor);
/// Before a step: actors whose filtering changed enter the broadphase again.
void ApplyFilterChanges(SceneCore& scene);
/// The material copies of every shape that uses `index`.
void RefreshShapeMaterials(SceneCore& scene, uint16_t index);
bool ShapesMayCollide(const ShapeCore& a, const ShapeCore& b);
/// Creates Bullet's shape of a shape record from its sizes and mesh.
bool BuildBulletShape(ShapeCore& shape, float margin);
void ReleaseShapeRecord(ShapeCore& shape);
void ResizeShape(ShapeCore& shape);
void WakeActor(ActorCore& actor, float counter);
/// The scene's broadphase filter and near callback (per scene, not global).
void InstallSceneFilter(SceneCore& scene);
/// Installs and removes the process-wide Bullet hooks.
void InstallBulletHooks(PhysicsAllocator* allocator);
void RemoveBulletHooks();
/// Shape or actor behind a Bullet collision object. Inline: the broadphase
/// filter asks for every overlapping pair on every step.
inline ActorCore* ActorOfObject(const btCollisionObject* object)
{
    if (object->getUserIndex() == kObjectActor)
        return static_cast<ActorCore*>(object->getUserPointer());
    if (object->getUserIndex() == kObjectTrigger)
        return static_cast<ShapeCore*>(object->getUserPointer())->actor;
    return nullptr;
}
inline ShapeCore* TriggerShapeOfObject(const btCollisionObject* object)
{
    return object->getUserIndex() == kObjectTrigger ? static_cast<ShapeCore*>(object->getUserPointer()) : nullptr;
}

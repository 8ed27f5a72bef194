// The same 1,000 falling boxes as the kit's and Bullet's step cases, made of
// engine objects: game objects with transforms, rigid bodies and box
// colliders, stepped by the physics manager's fixed step (simulate, fetch,
// pose write-back into the transforms, reports) and interpolated once per
// step. The kit's collision margin and solver count are those of the two
// peers, so that the ratio measures the engine's own cost.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "Benchmarks/Physics/QueryInputs.h"
#include "Kits/Physics/PhysicsDescriptors.h"
#include "Kits/Physics/PhysicsKitConstants.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Managers/ManagerClasses.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Math/Plane.h"
#include "Runtime/Physics/Collider.h"
#include "Runtime/Physics/PhysicsModule.h"
#include "Runtime/Physics/PhysicsRaycast.h"
#include "Runtime/Physics/RaycastHit.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/PrimitiveColliders.h"
#include "Runtime/Physics/Rigidbody.h"
#include "Runtime/Player/PlayerClassBindings.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Serialize/Transfer/TagManager.h"

namespace
{
// Measures the engine's 3D physics in three groups: falling boxes stepped from a fresh world,
// resting boxes stepped with and without Stay reports, and ray or segment queries, the last also
// run on plain Bullet. The engine cases call StartEngine first, build their objects through
// MakeBox or MakeQueryColliders, time a loop, and then hand the objects to DestroyHierarchyOf.
// They share one manager and one scene for the whole process, so objects left behind by one case
// would be simulated and hit by the next.
constexpr int kBoxes = 1000;
// 600 steps of 1/60 s make 10 simulated seconds per iteration of StepEngine.
constexpr int kSteps = 600;
constexpr float kStep = 1.0f / 60.0f;

/// Handles "OnCollisionStay" as a script would (a counter), so that its
/// game object's actor reports continued touch when asked to.
class StayCounter : public Vorna::Component
{
    VORNA_STAND_IN_CLASS(MeshFilter, 33)
public:
    explicit StayCounter(int label) : Component(label) {}
    // The mask is held per instance. MakeBox fills it before attaching the component, so it
    // already has its final value when the game object gets the counter.
    uint32_t GetSupportedMessages() override { return m_Mask; }
    uint32_t m_Mask = 0;
    int stays = 0;
};

// The downcast is unchecked. It holds because StartEngine registers this handler for StayCounter's
// class id alone.
void CountStay(Object& receiver, int, MessageData& data)
{
    // Reads the contact list as a script would, and keeps the compiler from dropping that read.
    benchmark::DoNotOptimize(data.GetPointer<Collision>()->contacts.size());
    ++static_cast<StayCounter&>(receiver).stays;
}

// Sets up the engine once per process. The benchmark library may call a case several times while
// it looks for an iteration count, and each call comes through here, so later calls must return at
// once.
void StartEngine()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    // Static, so the bindings keep their address after this function returns.
    static std::vector<ClassBinding> bindings = [] {
        std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        all.insert(all.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        all.insert(all.end(), GetPlayerClassBindings().begin(), GetPlayerClassBindings().end());
        all.insert(all.end(), GetPhysicsClassBindings().begin(), GetPhysicsClassBindings().end());
        all.push_back(BindClass<StayCounter>());
        return all;
    }();
    // The order matters from here on: tables before classes, classes before message identifiers
    // and manager slots, and the handler before the dispatch table is built from the
    // registrations.
    CreateObjectRegistryTables(4096);
    RegisterAllClasses(bindings);
    InitializeAllClasses();
    InitializeMessageIdentifiers();
    InitializeManagerTableClassIds();
    CallClassInitializers();
    RegisterMessageHandler(StayCounter::kClassId, kOnCollisionStay, &CountStay, 0);
    BuildMessageDispatchTable();
    CreateTagsAndLayers();
    for (int slot : {kTimeManagerSlot, kPhysicsManagerSlot})
    {
        Object* manager = CreateObjectFromCode(GetManagerSlotClassId(slot), 0, kMemBaseObject, kCreateObjectDefault);
        manager->Reset();
        // The manager goes into its slot before FinishLoad, so code run by FinishLoad can already
        // find it there.
        SetManagerByIndex(slot, static_cast<GameManager*>(manager));
        manager->FinishLoad(kFinishLoadCreatedFromCode);
    }
    GetTimeManager()->SetFixedDeltaTime(kStep);
    // Set after Reset and FinishLoad, so that neither can put another value back. Both settings
    // stay in force for the later cases.
    GetPhysicsManager().m_SolverIterationCount = int(PhysicsKit::kDefaultSolverIterationCount);
    GetPhysicsSDK()->setParameter(PhysicsKit::kParamCollisionMargin, PhysicsKit::kDefaultCollisionMargin);
}

// classId must name the class T, since the cast is unchecked. The component is finished before the
// caller sees it, so a value needed between Reset and FinishLoad can't be given here; the
// colliders are therefore made by hand.
template <class T>
T* AddComponent(Vorna::GameObject& gameObject, int classId)
{
    auto* component = static_cast<T*>(CreateObjectFromCode(classId, 0, kMemBaseObject, kCreateObjectDefault));
    component->Reset();
    component->FinishLoad(kFinishLoadCreatedFromCode);
    gameObject.AttachComponent(*component);
    return component;
}

// Builds a box in a fixed order: transform, body, collider, counter. Without a body the collider
// is static, and with mask 0 no counter is attached at all.
Vorna::GameObject* MakeBox(const Vector3f& position, const Vector3f& halfSize, bool dynamic, uint32_t mask = 0)
{
    Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("box");
    Transform* transform = AddComponent<Transform>(*gameObject, Transform::kClassId);
    // The position is set before the body and collider exist, so they are added at their final
    // place instead of being moved there.
    transform->SetPosition(position);
    gameObject->Activate();
    if (dynamic)
    {
        auto* body = AddComponent<Rigidbody>(*gameObject, Rigidbody::kClassId);
        body->SetInterpolation(1);
    }
    auto* box = static_cast<BoxCollider*>(
        CreateObjectFromCode(BoxCollider::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    box->Reset();
    // Comes after Reset, which would overwrite it, and before FinishLoad. The collider takes full
    // edges: a half size of (100, 1, 100) becomes 200 x 2 x 200.
    box->SetSize(halfSize * 2.0f);
    box->FinishLoad(kFinishLoadCreatedFromCode);
    gameObject->AttachComponent(*box);
    if (mask)
    {
        auto* counter = static_cast<StayCounter*>(
            CreateObjectFromCode(StayCounter::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        counter->m_Mask = mask;
        gameObject->AttachComponent(*counter);
    }
    return gameObject;
}

void DestroyHierarchyOf(Vorna::GameObject* gameObject)
{
    // Walks backwards, so a component that leaves the list doesn't shift those still to be
    // visited. The game object goes last, since the list is read from it.
    for (int i = gameObject->GetComponentCount() - 1; i >= 0; --i)
        DestroySingleObject(gameObject->GetComponentAt(i));
    DestroySingleObject(gameObject);
}

void StepEngine(benchmark::State& state)
{
    StartEngine();
    PhysicsManager& manager = GetPhysicsManager();
    for (auto _ : state)
    {
        // Each iteration needs a new world, because after 600 steps the boxes have already fallen.
        // Building and destroying it stay outside the measured time.
        state.PauseTiming();
        std::vector<Vorna::GameObject*> objects;
        // Centre y -1 with half height 1 puts the top of the ground at y = 0.
        objects.push_back(MakeBox(Vector3f(0, -1, 0), Vector3f(100, 1, 100), false));
        // Ten layers of 10 x 10 boxes with gaps of 0.5. Box 123 has column 3, row 2 and layer 1,
        // so it starts at (-3, 2.5, -4.5).
        for (int i = 0; i < kBoxes; ++i)
            objects.push_back(MakeBox(Vector3f(float(i % 10) * 1.5f - 7.5f, 1.0f + float(i / 100) * 1.5f,
                                               float((i / 10) % 10) * 1.5f - 7.5f),
                                      Vector3f(0.5f, 0.5f, 0.5f), true));
        state.ResumeTiming();
        for (int step = 0; step < kSteps; ++step)
        {
            manager.FixedUpdate();
            manager.InterpolatePoses();
        }
        state.PauseTiming();
        benchmark::DoNotOptimize(objects.back()->GetTransform()->GetPosition().y);
        for (Vorna::GameObject* object : objects)
            DestroyHierarchyOf(object);
        // The timer has to run again before the loop condition is tested, since the library stops
        // it itself after the last iteration.
        state.ResumeTiming();
    }
}
}  // namespace

/// 1,000 boxes resting on the ground, kept awake, each pair reporting Stay
/// to a handler on the box (mask: kSupportsCollisionStay) or reporting
/// nothing (mask 0: actor group 0), over 60 steps.
void StepRestingContacts(benchmark::State& state, uint32_t mask)
{
    StartEngine();
    PhysicsManager& manager = GetPhysicsManager();
    PhysicsSDK& sdk = *GetPhysicsSDK();
    // The threshold belongs to the SDK, not to this scene, so the old value is kept and put back
    // at the end for the other cases.
    const float sleep = sdk.getParameter(PhysicsKit::kParamSleepLinearVelocitySquared);
    // No squared speed is below zero, so resting boxes don't fall under the threshold. It is set
    // before the boxes are made.
    sdk.setParameter(PhysicsKit::kParamSleepLinearVelocitySquared, 0.0f);
    std::vector<Vorna::GameObject*> objects;
    objects.push_back(MakeBox(Vector3f(0, -1, 0), Vector3f(100, 1, 100), false));
    // One layer, 32 boxes to a row, with gaps of 0.5, so each box touches just the ground. Box 40
    // lies at (-12, 0.5, -22.5), its lower face exactly at y = 0.
    for (int i = 0; i < kBoxes; ++i)
        objects.push_back(MakeBox(Vector3f(float(i % 32) * 1.5f - 24.0f, 0.5f, float(i / 32) * 1.5f - 24.0f),
                                  Vector3f(0.5f, 0.5f, 0.5f), true, mask));
    // Lets the contacts form and settle before timing, so the loop measures continued touch.
    for (int step = 0; step < 30; ++step)
        manager.FixedUpdate();
    for (auto _ : state)
        for (int step = 0; step < 60; ++step)
            manager.FixedUpdate();
    // A total over the whole run, the 30 settling steps included, so it grows with the iteration
    // count. With mask 0 there are no counters and it stays 0.
    int stays = 0;
    for (Vorna::GameObject* object : objects)
        for (int i = 0; i < object->GetComponentCount(); ++i)
            if (auto* counter = dynamic_cast<StayCounter*>(object->GetComponentAt(i)))
                stays += counter->stays;
    state.counters["stays"] = double(stays);
    for (Vorna::GameObject* object : objects)
        DestroyHierarchyOf(object);
    sdk.setParameter(PhysicsKit::kParamSleepLinearVelocitySquared, sleep);
}

void RestingContactsReported(benchmark::State& state)
{
    StepRestingContacts(state, kSupportsCollisionStay);
}
void RestingContactsUnreported(benchmark::State& state)
{
    StepRestingContacts(state, 0);
}

// --- Raycast.Closest and Segments.Batch256: queries through the engine ---

Vector3f FromBt(const btVector3& v)
{
    return Vector3f(v.x(), v.y(), v.z());
}

/// Static colliders of the query inputs: spheres and boxes in turn, radius
/// and half size 1, as the kit's and Bullet's cases build them.
std::vector<Vorna::GameObject*> MakeQueryColliders()
{
    const QueryBench::QueryInputs& in = QueryBench::GetQueryInputs();
    std::vector<Vorna::GameObject*> objects;
    for (int i = 0; i < QueryBench::kShapes; ++i)
    {
        // Even indices give boxes and odd ones spheres, 500 of each. A half size of 1 gives the
        // box an edge equal to the sphere's diameter of 2.
        if (i % 2 == 0)
        {
            objects.push_back(MakeBox(FromBt(in.positions[size_t(i)]), Vector3f(1, 1, 1), false));
            continue;
        }
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("sphere");
        Transform* transform = AddComponent<Transform>(*gameObject, Transform::kClassId);
        transform->SetPosition(FromBt(in.positions[size_t(i)]));
        gameObject->Activate();
        auto* sphere = static_cast<SphereCollider*>(
            CreateObjectFromCode(SphereCollider::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        sphere->Reset();
        sphere->SetRadius(1);
        sphere->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject->AttachComponent(*sphere);
        objects.push_back(gameObject);
    }
    // Called when the last collider is in place and before the caller's loop, so its cost isn't
    // part of the first timed query.
    GetMainScene().flushCaches();
    return objects;
}

void RaycastEngine(benchmark::State& state)
{
    StartEngine();
    const QueryBench::QueryInputs& in = QueryBench::GetQueryInputs();
    std::vector<Vorna::GameObject*> objects = MakeQueryColliders();
    PhysicsManager& manager = GetPhysicsManager();
    int hits = 0;
    for (auto _ : state)
        for (int i = 0; i < QueryBench::kRays; ++i)
        {
            RaycastHit hit;
            // The cube's diagonal is about 173, so a length of 200 carries a ray from any start
            // inside it past the far side, and no hit is lost to the range.
            hits += manager.Raycast(Ray{FromBt(in.origins[size_t(i)]), FromBt(in.directions[size_t(i)])},
                                    QueryBench::kRayLength, hit, -1);
        }
    // The library multiplies this by the iterations and divides by the time: 4 iterations in 0.02
    // s give 2,000,000 rays per second.
    state.counters["rays_per_second"] =
        benchmark::Counter(double(QueryBench::kRays), benchmark::Counter::kIsIterationInvariantRate);
    // hits adds up over the iterations, so it is divided to give one pass: 3,600 hits in 3
    // iterations are reported as 1,200.
    state.counters["hits"] = double(hits) / double(state.iterations());
    for (Vorna::GameObject* object : objects)
        DestroyHierarchyOf(object);
}

void SegmentsEngine(benchmark::State& state)
{
    StartEngine();
    const QueryBench::BatchInputs& in = QueryBench::GetBatchInputs();
    std::vector<Vorna::GameObject*> objects;
    for (const btVector3& position : in.boxes)
        objects.push_back(MakeBox(FromBt(position), Vector3f(0.5f, 0.5f, 0.5f), false));
    GetMainScene().flushCaches();
    std::vector<RaycastSegment> segments;
    for (int i = 0; i < QueryBench::kBatchSegments; ++i)
        segments.push_back({i, FromBt(in.starts[size_t(i)]), FromBt(in.ends[size_t(i)])});
    // One slot per segment, allocated before timing. The call gets a bare pointer without a
    // capacity, so the buffer must not be shorter than the segment list.
    std::vector<RaycastSegmentHit> hits(segments.size());
    IRaycast* raycast = GetRaycastModule();
    int count = 0;
    // Assigned, not added, so the counter shows the hits of one batch, as in the Bullet case.
    for (auto _ : state)
        count = raycast->IntersectSegments(segments.data(), int(segments.size()), hits.data(), -1, false);
    state.counters["hits"] = double(count);
    for (Vorna::GameObject* object : objects)
        DestroyHierarchyOf(object);
}

/// The same boxes as static Bullet objects and one closest ray test per
/// segment.
void SegmentsBullet(benchmark::State& state)
{
    const QueryBench::BatchInputs& in = QueryBench::GetBatchInputs();
    // The world uses the three objects declared before it. Locals are destroyed in reverse order,
    // so the world goes first.
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    // One shape serves all the objects. Bullet takes half extents, so this is the same unit box
    // that SegmentsEngine makes.
    btBoxShape box(btVector3(0.5f, 0.5f, 0.5f));
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    for (const btVector3& position : in.boxes)
    {
        objects.push_back(std::make_unique<btCollisionObject>());
        objects.back()->setCollisionShape(&box);
        // The origin is set before the object is added, because Bullet computes its broadphase
        // bounds from the transform at that point.
        objects.back()->getWorldTransform().setOrigin(position);
        world.addCollisionObject(objects.back().get());
    }
    world.updateAabbs();
    int count = 0;
    for (auto _ : state)
    {
        count = 0;
        for (int i = 0; i < QueryBench::kBatchSegments; ++i)
        {
            // A new callback for each segment: it stores the closest fraction so far, and a reused
            // one would cut the next ray short.
            btCollisionWorld::ClosestRayResultCallback callback(in.starts[size_t(i)], in.ends[size_t(i)]);
            world.rayTest(in.starts[size_t(i)], in.ends[size_t(i)], callback);
            count += callback.hasHit();
        }
        benchmark::DoNotOptimize(count);
    }
    state.counters["hits"] = double(count);
    // The vector is destroyed before the world, which holds bare pointers to its objects, so they
    // are taken out first.
    for (auto& object : objects)
        world.removeCollisionObject(object.get());
}

BENCHMARK(RaycastEngine)->Name("Raycast.Closest/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK(SegmentsEngine)->Name("Segments.Batch256/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(SegmentsBullet)->Name("Segments.Batch256/bullet")->Unit(benchmark::kMicrosecond);

BENCHMARK(RestingContactsReported)->Name("Reports.Contacts1000/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK(RestingContactsUnreported)->Name("Reports.Contacts1000/noreports")->Unit(benchmark::kMillisecond);

// The count is fixed because one iteration is already 600 steps, and the untimed building of 1,001
// objects comes on top.
BENCHMARK(StepEngine)->Name("Step.Boxes1000/vorna")->Unit(benchmark::kMillisecond)->Iterations(2);

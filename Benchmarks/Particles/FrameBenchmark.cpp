// Frame.Systems50x200: one frame of 50 particle systems of about 200
// particles each (the initial and emission modules, gravity on), through
// ParticleSystem::BeginUpdateAll and EndUpdateAll on 2 worker threads
// (vorna), against one thread running a plain structure-of-arrays loop of
// the same work per system: gravity, ageing, kill by copying the last
// particle, integration, and as many fresh particles as died (loop).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/ThreadTempAllocator.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Threads/ThreadUtility.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Player/ModuleInterfaces.h"

namespace
{
// MakeSystems creates this many systems and FrameSystemsVorna insists on finding exactly this many
// in the active list, so a system added elsewhere in the process would stop that benchmark.
constexpr int kSystems = 50;
// The settled population is the product of rate and lifetime, 100 * 2 = 200. FrameSystemsLoop
// starts with a literal 200 and FrameSystemsVorna checks against a literal 190, so a change to
// either constant has to reach those numbers too.
constexpr float kRate = 100.0f;     // per second
constexpr float kLifetime = 2.0f;   // seconds: 200 alive once settled
constexpr float kFrame = 1.0f / 60.0f;
constexpr float kGravityModifier = 0.5f;
const Vector3f kGravity(0.0f, -9.81f, 0.0f);

// Supplies the one value this benchmark needs from physics, the gravity vector. The mesh functions
// return null and the release functions do nothing, so no memory changes hands here.
class GravityPhysics : public IPhysics
{
public:
    Vector3f GetGravity() override { return kGravity; }
    PhysicsMemoryStream* CookMeshToNewStream(const Mesh&, PhysicsMeshKind) override { return nullptr; }
    PhysicsKitMesh* CreateNxMesh(PhysicsMeshKind, PhysicsMemoryStream&) override { return nullptr; }
    void DeleteMemoryStream(PhysicsMemoryStream*) override {}
    PhysicsKitMesh* CreateNxMeshFromMesh(const Mesh&, PhysicsMeshKind, const Matrix4x4f&, int) override
    {
        return nullptr;
    }
    void ReleaseNxTriangleMesh(PhysicsKitMesh*) override {}
    void ReleaseNxConvexMesh(PhysicsKitMesh*) override {}
};

// The work sits in the initializer of a function-local static, so it runs once per process however
// often it is called. That matters because the benchmark library may call a benchmark function
// several times while it searches for an iteration count.
void StartEngine()
{
    [[maybe_unused]] static const bool started = [] {
        SetCurrentThreadAsMainThread();
        ThreadInitializeTempAllocator(0);
        CreateObjectRegistryTables();
        // Static, so the merged list, core classes first and particle classes after them, stays
        // alive for the rest of the run and not just for this lambda.
        static const std::vector<ClassBinding> bindings = [] {
            std::vector<ClassBinding> all(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
            all.insert(all.end(), GetParticlesClassBindings().begin(), GetParticlesClassBindings().end());
            return all;
        }();
        RegisterAllClasses(bindings);
        InitializeAllClasses();
        CallClassInitializers();
        InitializeMessageIdentifiers();
        BuildMessageDispatchTable();
        // The module is handed over by address, so the object has to outlive this lambda; a plain
        // local would leave a dangling pointer.
        static GravityPhysics physics;
        SetPhysicsModule(&physics);
        SetPlayModeActive(true);
        return true;
    }();
}

/// The 50 systems, made once and settled at about 200 particles each.
void MakeSystems()
{
    // Guarded like StartEngine. A second pass would put another 50 systems beside the first, and
    // the size check in FrameSystemsVorna would then fail.
    [[maybe_unused]] static const bool made = [] {
        StartEngine();
        for (int i = 0; i < kSystems; ++i)
        {
            Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(("system" + std::to_string(i)).c_str());
            auto* transform = static_cast<Transform*>(CreateObjectFromCode(Transform::kClassId, 0, kMemBaseObject, 0));
            transform->Reset();
            transform->FinishLoad(kFinishLoadCreatedFromCode);
            gameObject->AttachComponent(*transform);
            auto* system =
                static_cast<ParticleSystem*>(CreateObjectFromCode(ParticleSystem::kClassId, 0, kMemBaseObject, 0));
            system->Reset();
            // Seeds run from 1 to 50, so no two systems share one and none is given 0.
            system->GetSettings().randomSeed = uint32_t(i + 1);
            system->GetShapeModule().SetEnabled(false);
            system->GetInitialModule().m_GravityModifier = kGravityModifier;
            system->GetInitialModule().m_StartLifetime.m_Scalar = kLifetime;
            // BuildCurves follows the write to the scalar, here and for the rate below, so that
            // what the curve evaluates from matches the new value.
            system->GetInitialModule().m_StartLifetime.BuildCurves();
            system->GetEmissionModule().m_Rate.m_Scalar = kRate;
            system->GetEmissionModule().m_Rate.BuildCurves();
            system->FinishLoad(kFinishLoadCreatedFromCode);
            gameObject->AttachComponent(*system);
            gameObject->Activate();
        }
        CreateJobScheduler(2);
        // Runs 2.5 simulated seconds, about 150 frames. Deaths start only after the first 2
        // seconds, so the extra half second carries the systems past the growing phase into the
        // state where births balance deaths.
        for (float t = 0.0f; t < kLifetime + 0.5f; t += kFrame)
        {
            ParticleSystem::BeginUpdateAll(kFrame);
            ParticleSystem::EndUpdateAll();
        }
        return true;
    }();
}

void FrameSystemsVorna(benchmark::State& state)
{
    MakeSystems();
    // Counted once, before timing, and then used as the item count of every iteration. This holds
    // only because the population has settled.
    size_t particles = 0;
    for (ParticleSystem* system : ParticleSystem::GetActiveList())
        particles += system->GetParticleCount();
    // The floor is 50 * 190 = 9,500 particles, five percent under the nominal 10,000, which leaves
    // room for births and deaths falling on different frames. After SkipWithError the timed loop
    // below runs no iterations.
    if (ParticleSystem::GetActiveList().size() != size_t(kSystems) || particles < size_t(kSystems) * 190)
        state.SkipWithError("the systems did not settle at 200 particles each");
    for (auto _ : state)
    {
        // Both calls are timed as a pair, so an iteration covers the whole frame and not just the
        // start of it.
        ParticleSystem::BeginUpdateAll(kFrame);
        ParticleSystem::EndUpdateAll();
    }
    state.counters["particles"] = double(particles);
    state.SetItemsProcessed(state.iterations() * int64_t(particles));
}

/// One system's particles as plain arrays.
struct LoopSystem
{
    // The three arrays are parallel: index i is the same particle in each, so every kill, copy and
    // resize has to be applied to all of them.
    std::vector<Vector3f> position;
    std::vector<Vector3f> velocity;
    std::vector<float> lifetime;
    // The fraction of a particle still owed by emission, kept from frame to frame.
    float carry = 0.0f;
};

void FrameSystemsLoop(benchmark::State& state)
{
    std::vector<LoopSystem> systems(kSystems);
    for (LoopSystem& system : systems)
        for (int i = 0; i < 200; ++i)
        {
            system.position.push_back(Vector3f(0.0f, 0.0f, 0.01f * float(i)));
            system.velocity.push_back(Vector3f(0.0f, 0.0f, 1.0f));
            // Remaining lifetimes are spread evenly from 0 to 1.99 seconds in steps of 0.01, so
            // about 100 particles die per second from the first frame on. That equals kRate, and
            // the count stays near 200 without a settling phase.
            system.lifetime.push_back(kLifetime * float(i) / 200.0f);
        }
    // Gravity changes every velocity by the same amount, so it is worked out once: -9.81 * 0.5 /
    // 60 is about -0.082 per frame on the y axis.
    const Vector3f dv = kGravity * (kGravityModifier * kFrame);
    size_t particles = 0;
    for (auto _ : state)
    {
        // Restarted every frame, so after the loop it holds the last frame's total, which then
        // stands for all frames in the item count.
        particles = 0;
        for (LoopSystem& system : systems)
        {
            size_t count = system.lifetime.size();
            for (size_t i = 0; i < count; ++i)
                system.velocity[i] += dv;
            // The index advances only past survivors. After a kill, slot i holds the former last
            // particle, which has not been aged yet and must be looked at next. If i was itself
            // the last slot, it is copied onto itself and the shrunken count ends the loop.
            for (size_t i = 0; i < count;)
            {
                system.lifetime[i] -= kFrame;
                if (system.lifetime[i] < 0.0f)
                {
                    --count;
                    system.position[i] = system.position[count];
                    system.velocity[i] = system.velocity[count];
                    system.lifetime[i] = system.lifetime[count];
                }
                else
                {
                    ++i;
                }
            }
            for (size_t i = 0; i < count; ++i)
                system.position[i] += system.velocity[i] * kFrame;
            // One frame owes 100 / 60, about 1.67 particles. The first frame emits 1 and keeps
            // 0.67, the second reaches 2.33, emits 2 and keeps 0.33. Without the carry every frame
            // would emit 1 and the population would shrink.
            system.carry += kRate * kFrame;
            const size_t born = size_t(system.carry);
            system.carry -= float(born);
            // Cutting to the survivors first matters because resize writes its fill value only
            // into added elements. Growing straight to count + born would leave dead particles'
            // stale data in the slots meant for new ones.
            system.position.resize(count);
            system.velocity.resize(count);
            system.lifetime.resize(count);
            system.position.resize(count + born, Vector3f(0.0f, 0.0f, 0.0f));
            system.velocity.resize(count + born, Vector3f(0.0f, 0.0f, 1.0f));
            system.lifetime.resize(count + born, kLifetime);
            particles += count + born;
        }
        benchmark::DoNotOptimize(systems.data());
        benchmark::ClobberMemory();
    }
    state.counters["particles"] = double(particles);
    state.SetItemsProcessed(state.iterations() * int64_t(particles));
}
}  // namespace

// Wall-clock time is used because part of the work happens on worker threads, whose CPU time would
// not show up in that of the benchmark thread. The loop uses it too, so that the two figures
// compare.
BENCHMARK(FrameSystemsVorna)->Name("Frame.Systems50x200/vorna")->UseRealTime();
BENCHMARK(FrameSystemsLoop)->Name("Frame.Systems50x200/loop")->UseRealTime();

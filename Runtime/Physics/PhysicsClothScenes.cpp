/*
 * Spreads a frame's cloth simulation over the slots of the shared secondary scene list.
 * UpdateSecondaryScenes fills one record per slot and starts the steps; WaitSecondaryScenes joins
 * them and copies out the vertices. The records and the renderer list stay in one static state
 * between the two calls, so the wait has to come before the next update, and before the main
 * thread touches the scenes again, PickSkinnedClothScene included.
 */
#include "Runtime/Physics/PhysicsClothScenes.h"

#include <vector>

#include "Kits/Physics/PhysicsCloth.h"
#include "Kits/Physics/PhysicsDescriptors.h"
#include "Kits/Physics/PhysicsSDK.h"
#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/Jobs/JobScheduler.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/Physics/PhysicsConversions.h"
#include "Runtime/Physics/PhysicsManager.h"
#include "Runtime/Physics/SkinnedCloth.h"
#include "Runtime/Player/TimeManager.h"

namespace
{
constexpr float kSmoothingKeep = 0.99f;
constexpr float kSmoothingTake = 0.01f;
// The main scene's descriptor and timing.
constexpr float kSceneMaxTimeStep = 1.0f / 60.0f;
constexpr uint32_t kSceneMaxIterations = 8;
constexpr float kSecondaryMaxTimeStep = 1.0f;
constexpr uint32_t kSecondaryIterations = 8;

/// What one job needs, computed on the main thread before the jobs start.
struct SecondaryStep
{
    PhysicsScene scene;
    float seconds = 0;       // the smoothed frame time S
    float scale = 1;         // fixed time step / S
    PhysicsVec3 gravity;     // "m_Gravity" * scale
};

struct SecondaryState
{
    std::vector<SecondaryStep> steps;
    dynamic_array<SkinnedMeshRenderer*> clothRenderers;
    int group = -1;
    bool pending = false;
};

SecondaryState& State()
{
    static SecondaryState* state = new SecondaryState;
    return *state;
}

uint32_t SceneLoad(const PhysicsScene& scene)
{
    uint32_t load = 0;
    for (uint32_t i = 0; i < scene.getNbCloths(); ++i)
        load += scene.getCloth(i).getNumberOfParticles();
    return load;
}
}  // namespace

// The first scene without load ends the search. With loads 300, 120 and 500 the second is chosen,
// and a tie keeps the earlier one. The result is also null when no slot has a scene and none can
// be created.
PhysicsScene PickSkinnedClothScene()
{
    PhysicsSDK* sdk = GetPhysicsSDK();
    if (!sdk)
        return PhysicsScene();
    PhysicsScene best;
    uint32_t bestLoad = 0;
    for (PhysicsScene& slot : GetSecondaryScenes())
    {
        if (slot.isNull())
        {
            PhysicsSceneDesc desc;
            desc.maxTimestep = kSceneMaxTimeStep;
            desc.maxIterations = kSceneMaxIterations;
            slot = sdk->createScene(desc);
            if (slot.isNull())
                continue;
            // Holds only until the first step, which sets its own gravity.
            slot.setGravity(PhysicsVec3{0, -9.81f, 0});
            slot.setTiming(kSecondaryMaxTimeStep, kSecondaryIterations, PhysicsKit::kTimeStepVariable);
        }
        if (slot.getNbCloths() == 0)
            return slot;
        const uint32_t load = SceneLoad(slot);
        if (load == 0)
            return slot;
        // bestLoad starts at 0, so the null test is what lets the first candidate in.
        if (best.isNull() || load < bestLoad)
        {
            best = slot;
            bestLoad = load;
        }
    }
    return best;
}

int32_t StepSecondaryScene(void* record)
{
    SecondaryStep& step = *static_cast<SecondaryStep*>(record);
    PhysicsScene& scene = step.scene;
    scene.setGravity(step.gravity);
    const uint32_t count = scene.getNbCloths();
    for (uint32_t i = 0; i < count; ++i)
    {
        PhysicsCloth cloth = scene.getCloth(i);
        PhysicsVec3 acceleration = cloth.getExternalAcceleration();
        acceleration = {acceleration.x * step.scale, acceleration.y * step.scale, acceleration.z * step.scale};
        cloth.setExternalAcceleration(acceleration);
    }
    scene.simulate(step.seconds);
    scene.flushStream();
    // Blocks until the step has finished; the write-back below needs its results.
    scene.fetchResults(true);
    for (uint32_t i = 0; i < count; ++i)
        if (auto* cloth = static_cast<SkinnedCloth*>(scene.getCloth(i).getUserData()))
            cloth->WriteBackToRenderer();
    return 0;
}

void PhysicsManager::UpdateSecondaryScenes()
{
    TimeManager* time = GetTimeManager();
    if (time)
    {
        const float delta = time->GetDeltaTime();
        // 0 means no time has been taken yet, so the delta seeds the average. After that each
        // frame moves it by a hundredth of the difference: 0.020 with a delta of 0.030 gives
        // 0.0201.
        m_SmoothedFrameTime =
            m_SmoothedFrameTime == 0.0f ? delta : kSmoothingKeep * m_SmoothedFrameTime + kSmoothingTake * delta;
    }
    PhysicsSDK* sdk = GetPhysicsSDK();
    std::vector<PhysicsScene>& slots = GetSecondaryScenes();
    bool any = false;
    for (const PhysicsScene& slot : slots)
        any |= !slot.isNull();
    if (!sdk || !any)
        return;

    SecondaryState& state = State();
    state.clothRenderers.clear();
    SkinnedMeshRenderer::SkinVisibleRenderers(false, &state.clothRenderers);

    const float seconds = m_SmoothedFrameTime;
    // Makes gravity over the smoothed step add the speed of one fixed step: with 0.02 fixed and
    // 0.01 smoothed, scale is 2 and a gravity of -9.81 becomes -19.62. It stays 1 without a time
    // manager or while the average is 0, which avoids a division by zero.
    const float scale = seconds > 0 && time ? time->GetFixedDeltaTime() / seconds : 1.0f;
    // Sized before any job starts: jobs hold pointers into this vector, so it must not grow or be
    // reassigned while they run.
    state.steps.assign(slots.size(), SecondaryStep{});
    JobScheduler* scheduler = GetJobScheduler();
    state.group = scheduler ? scheduler->BeginGroup(int(slots.size())) : -1;
    state.pending = true;
    for (size_t i = 0; i < slots.size(); ++i)
    {
        PhysicsScene& slot = slots[i];
        if (slot.isNull())
            continue;
        if (slot.getNbCloths() == 0)
        {
            sdk->releaseScene(slot);
            // Emptied, not erased, so that slots and steps keep matching indices and
            // PickSkinnedClothScene can refill the place.
            slot = PhysicsScene();
            continue;
        }
        SecondaryStep& step = state.steps[i];
        step.scene = slot;
        step.seconds = seconds;
        step.scale = scale;
        step.gravity = ToKit(m_Gravity * scale);
        // Without a group, or when the scheduler does not take the job, the step runs here on the
        // calling thread, so the scene still advances this frame.
        if (state.group < 0 || !scheduler->SubmitJob(state.group, &StepSecondaryScene, &step, nullptr))
            StepSecondaryScene(&step);
    }
}

void WaitSecondaryScenes()
{
    SecondaryState& state = State();
    if (!state.pending)
        return;
    // Cleared at once, so a second call returns without waiting or copying again.
    state.pending = false;
    if (state.group >= 0)
        if (JobScheduler* scheduler = GetJobScheduler())
            scheduler->WaitForGroup(state.group);
    state.group = -1;
    // Comes after the wait, since the steps write into the renderers until then.
    SkinnedMeshRenderer::CopyClothOutputToBuffers(state.clothRenderers);
    state.clothRenderers.clear();
}

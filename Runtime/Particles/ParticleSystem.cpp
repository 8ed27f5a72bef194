/*
 * Controls the life of a particle system around its simulation: loading, playing, fast-forwarding,
 * culling, serialising and membership of the list that the frame updates. FinishLoad and Play put
 * a system on that list; Deactivate, Cull and the end of a fast-forward take it off. Playback is
 * steered by flags in m_State: playing, stopEmitting, and stopped, which makes the next Play a
 * restart instead of a continuation. Play, Simulate and Clear first finish running jobs, since a
 * job may be writing the same buffers and state.
 */
#include "Runtime/Particles/ParticleSystem.h"

#include <algorithm>
#include <type_traits>
#include <utility>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Startup/StartupRegistry.h"
#include "Runtime/Particles/ParticleCurveTransfers.h"
#include "Runtime/Particles/ParticleSystemRenderer.h"
#include "Runtime/Scene/ComponentRules.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Serialize/Transfer/GameObjectTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferInstantiation.h"

namespace
{
constexpr size_t kActiveListStartCapacity = 32;

dynamic_array<ParticleSystem*>& ActiveList()
{
    // Built on the first call, so the list exists whichever static initialiser or system asks for
    // it first.
    static dynamic_array<ParticleSystem*> list(kMemDynamicArray);
    return list;
}

void OnDidModifyMeshDelete(Object& receiver, int, MessageData&)
{
    // The cast relies on the handler being registered for this class's id in InitializeClass.
    static_cast<ParticleSystem&>(receiver).GetShapeModule().OnMeshDeleted();
}

void OnDidModifyMesh(Object& receiver, int, MessageData&)
{
    static_cast<ParticleSystem&>(receiver).GetShapeModule().OnMeshModified();
}

// Initialising this variable performs the registration while static objects are set up.
int s_StartupRegistration = RegisterStartupShutdownPair(0, &ParticleSystem::InitializeActiveList,
                                                        &ParticleSystem::CleanupActiveList, 0);

/// The module walks' repairs that run after each one, in every transfer kind.
template <class Module>
void CheckAfterTransfer(Module& module)
{
    // Resolved at compile time: a module without CheckConsistency gets an empty call.
    if constexpr (requires { module.CheckConsistency(); })
        module.CheckConsistency();
}
}  // namespace

// ShapeModule receives this while the members declared after it do not exist yet, so its
// constructor must not reach the later modules through the pointer.
ParticleSystem::ParticleSystem(int memoryLabel)
    : Vorna::Component(memoryLabel), m_Settings(std::make_unique<ParticleSystemSettings>()),
      m_State(std::make_unique<ParticleSystemRuntimeState>()), m_ShapeModule(this),
      m_SizeModule(std::make_unique<SizeModule>()), m_RotationModule(std::make_unique<RotationModule>()),
      m_ColorModule(std::make_unique<ColorModule>()), m_UVModule(std::make_unique<UVModule>()),
      m_VelocityModule(std::make_unique<VelocityModule>()), m_ForceModule(std::make_unique<ForceModule>()),
      m_ExternalForcesModule(std::make_unique<ExternalForcesModule>()),
      m_ClampVelocityModule(std::make_unique<ClampVelocityModule>()),
      m_SizeBySpeedModule(std::make_unique<SizeBySpeedModule>()),
      m_RotationBySpeedModule(std::make_unique<RotationBySpeedModule>()),
      m_ColorBySpeedModule(std::make_unique<ColorBySpeedModule>()),
      m_CollisionModule(std::make_unique<CollisionModule>()), m_SubModule(std::make_unique<SubModule>())
{
}

ParticleSystem::~ParticleSystem()
{
    // A job of this frame may still write through the listed pointer.
    if (m_ActiveListIndex >= 0)
        SyncJobs();
    // Does nothing for an unlisted system, so a system already deactivated passes through
    // unharmed.
    RemoveFromActiveList(*this);
}

// --- Playing ---

bool ParticleSystem::IsGameObjectActive() const
{
    const Vorna::GameObject* gameObject = GetGameObject();
    return gameObject && const_cast<Vorna::GameObject*>(gameObject)->IsActive();
}

void ParticleSystem::FinishLoad(int mode)
{
    Vorna::Component::FinishLoad(mode);
    m_InitialModule.ResetSeed(*m_Settings);
    m_ShapeModule.Awake(*m_Settings);
    // A component created from code, or on an inactive object, stops here with its seeds set but
    // no transform taken and proceduralBlocked unchanged.
    if (mode == kFinishLoadCreatedFromCode || !IsGameObjectActive())
        return;
    ParticleSystemRuntimeState& state = *m_State;
    if (Transform* transform = GetGameObject()->GetTransform())
    {
        Vector3f position;
        Quaternionf rotation;
        transform->GetPositionAndRotation(position, rotation);
        // The matrices have to be ready before Play below, because a prewarm simulates at once.
        state.localToWorld.SetTR(position, rotation);
        InvertMatrix4x4Affine(state.localToWorld, state.worldToLocal);
    }
    // Reading sets this flag. It is cleared before Play, which asks IsProceduralNow when choosing
    // how to simulate or whether to cull.
    state.proceduralBlocked = false;
    if (IsPlayModeActive() && m_Settings->playOnAwake)
        Play(true);
    // Live particles alone are enough to rejoin the list, even without playOnAwake.
    // AddToActiveList ignores a system that Play has already listed.
    if (m_Particles.GetParticleCount() > 0 || state.playing)
        AddToActiveList(*this);
}

void ParticleSystem::Deactivate(int mode)
{
    Vorna::Component::Deactivate(mode);
    // The jobs end before the system leaves the list. Particles and the playing flag are kept, so
    // a later FinishLoad can list it again.
    SyncJobs();
    RemoveFromActiveList(*this);
}

void ParticleSystem::Play(bool prewarmOnRestart)
{
    FinishJobsBeforeChange();
    ParticleSystemRuntimeState& state = *m_State;
    // A sub-emitter is started by its parent's spawns through StartAsSubEmitter, so a direct Play
    // leaves its flags alone.
    if (!IsGameObjectActive() || state.isSubEmitter)
        return;
    state.stopEmitting = false;
    state.playing = true;
    // A paused system has stopped false and skips this block, keeping its cycle time and emission
    // carry.
    if (state.stopped)
    {
        if (m_Settings->prewarm)
        {
            // A prewarm starts full, so it has no start delay.
            if (prewarmOnRestart && m_Settings->looping)
                Simulate(0.0f, true);
        }
        else
        {
            state.delayRemaining = m_Settings->startDelay;
        }
        // The restart is done: a further Play goes on from here.
        state.stopped = false;
        // Set again because a prewarm ends in Simulate, which leaves playing false.
        state.playing = true;
        state.cycleTime = 0.0f;
        state.cycleCount = 0;
        state.proceduralBlocked = false;
        state.pendingTime = 0.0f;
        state.emissionState = ParticleEmissionState();
    }
    // An unseen procedural system is not listed. Culling it again moves cullTime to now, so the
    // catch-up when it becomes visible counts from this Play.
    if (state.culled && IsProceduralNow())
    {
        Cull();
        return;
    }
    AddToActiveList(*this);
}

void ParticleSystem::Simulate(float t, bool restart)
{
    FinishJobsBeforeChange();
    ParticleSystemRuntimeState& state = *m_State;
    if (!restart)
    {
        // Continuing from the current state takes the step-by-step path, even when the closed form
        // would be allowed. Afterwards playing and stopped are both false, which is the paused
        // state that Play resumes.
        state.playing = true;
        SimulateNow(t, true, false);
        state.playing = false;
        state.stopped = false;
        RemoveFromActiveList(*this);
        return;
    }
    m_InitialModule.ResetSeed(*m_Settings);
    m_ShapeModule.ResetSeed(*m_Settings);
    // Both flags are needed before the next two calls: stopEmitting makes Clear stop and delist
    // the system, and stopped makes Play take its restart branch.
    state.stopped = true;
    state.stopEmitting = true;
    Clear(true);
    Play(false);
    if (state.delayRemaining > 0.0f)
    {
        // The start delay uses up part of t. A delay of 2 with t = 5 leaves no delay and 3 s to
        // simulate; with t = 1.5 it leaves a delay of 0.5 and 0 s.
        const float delay = state.delayRemaining;
        state.delayRemaining = std::max(0.0f, delay - t);
        t = std::max(0.0f, t - delay);
    }
    float window = 0.0f;
    if (!ComputeFastForward(t, window))
    {
        // Play has just listed the system and cleared these flags, so they are set again to let
        // Clear stop and delist it.
        state.stopped = true;
        state.stopEmitting = true;
        Clear(true);
        return;
    }
    // Simulates the window rather than all of t, since ComputeFastForward has already moved the
    // cycle time to where the window starts.
    SimulateNow(window, true, IsProceduralNow());
    state.playing = false;
    state.stopped = false;
    RemoveFromActiveList(*this);
}

void ParticleSystem::SimulateNow(float t, bool fixedStep, bool procedural)
{
    // With this off, sub-emitter births go directly into the targets' staging buffers instead of
    // this system's queue. It must be set before the update runs.
    m_State->updateInJob = false;
    PrepareUpdate(t, fixedStep);
    Update(t, fixedStep, procedural, 0);
    FinishUpdate();
}

void ParticleSystem::Clear(bool updateNow)
{
    FinishJobsBeforeChange();
    m_Particles.Resize(0);
    m_StagingParticles.Resize(0);
    m_State->emissionRequests.clear();
    // A system that still emits stays listed and playing with empty buffers, and so fills up
    // again.
    if (m_State->stopEmitting)
    {
        m_State->playing = false;
        RemoveFromActiveList(*this);
    }
    // Cull passes false and leaves the bounds as they were.
    if (updateNow)
    {
        UpdateBounds();
        FinishUpdate();
    }
}

void ParticleSystem::StartAsSubEmitter()
{
    if (!IsGameObjectActive())
        return;
    m_State->playing = true;
    // Playing without emitting lets the received particles age out. Repeated calls are harmless,
    // as the list ignores a system it already holds.
    m_State->stopEmitting = true;
    AddToActiveList(*this);
}

void ParticleSystem::Cull()
{
    if (!IsPlayModeActive())
        return;
    m_State->culled = true;
    // While the system still emits, Clear leaves playing true, and OnRendererBecameVisible needs
    // that to resume it. One that had stopped emitting loses the flag and stays empty.
    Clear(false);
    if (const TimeManager* time = GetTimeManager())
        m_State->cullTime = time->GetCurTime();
    RemoveFromActiveList(*this);
}

void ParticleSystem::OnRendererBecameInvisible()
{
    Vorna::GameObject* gameObject = GetGameObject();
    ParticleSystemRenderer* renderer = gameObject ? FindParticleSystemRenderer(*gameObject) : nullptr;
    // A culled system is skipped because a second Cull would overwrite cullTime and lose the time
    // already spent hidden.
    if (renderer == nullptr || renderer->GetSceneHandle() == -1 || m_State->culled)
        return;
    if (IsProceduralNow())
        Cull();
}

void ParticleSystem::OnRendererBecameVisible()
{
    ParticleSystemRuntimeState& state = *m_State;
    if (!state.culled)
        return;
    // Cleared before the calls below, or Play would cull the system again.
    state.culled = false;
    if (state.stopEmitting || !state.playing || !IsPlayModeActive() || !IsProceduralNow())
        return;
    const TimeManager* time = GetTimeManager();
    const double now = time ? time->GetCurTime() : state.cullTime;
    // The age at culling, taken before Simulate resets the cycle. A cycle time of 1.5 after 3
    // cycles of 5 s gives 16.5; after 10 s hidden, Simulate gets 26.5.
    const double reached = double(state.cycleTime + float(state.cycleCount) * m_Settings->lengthInSec);
    Simulate(float(reached + (now - state.cullTime)), true);
    // Simulate leaves the system paused and off the list; this call sets it going again.
    Play(true);
}

void ParticleSystem::ContextualReset()
{
    Vorna::Component::ContextualReset();
    AddDefaultRenderer();
}

void ParticleSystem::AddDefaultRenderer()
{
    Vorna::GameObject* gameObject = GetGameObject();
    if (gameObject == nullptr || FindParticleSystemRenderer(*gameObject) != nullptr)
        return;
    std::string error;
    Vorna::Component* added = AddComponentToGameObject(*gameObject, ParticleSystemRenderer::kClassId, nullptr, &error);
    // A failed add returns a pointer that this cast turns into null, and the error text is then
    // logged.
    if (auto* renderer = dynamic_cast<ParticleSystemRenderer*>(added))
    {
        // Slot 0 has to exist before it is assigned below.
        if (renderer->GetMaterialCount() < 1)
            renderer->SetMaterialCount(1);
        renderer->SetMaterialPPtr(0, PPtr<Material>());
        return;
    }
    LogMessage(FormatLogText("%s", error.c_str()));
}

template <class TransferFunction>
void ParticleSystem::Transfer(TransferFunction& transfer)
{
    TransferComponent(*this, transfer);
    ParticleSystemSettings& settings = *m_Settings;
    transfer.Transfer(settings.lengthInSec, "lengthInSec");
    transfer.Transfer(settings.startDelay, "startDelay");
    transfer.Transfer(settings.speed, "speed");
    transfer.Transfer(settings.randomSeed, "randomSeed");
    transfer.Transfer(settings.looping, "looping");
    transfer.Transfer(settings.prewarm, "prewarm");
    transfer.Transfer(settings.playOnAwake, "playOnAwake");
    transfer.Transfer(settings.moveWithTransform, "moveWithTransform");
    // Runs in every kind of transfer, so writing also brings the live settings into range.
    settings.Clamp();

    // Each module is a node named and typed by its class; its repairs run
    // right after it, so a stored value never outlives a transfer unrepaired.
    auto module = [&transfer](auto& m) {
        using Module = std::remove_reference_t<decltype(m)>;
        transfer.Transfer(m, Module::GetTypeString());
        CheckAfterTransfer(m);
    };
    // These calls fix the order in which the module nodes pass through the transfer.
    module(m_InitialModule);
    module(m_ShapeModule);
    module(m_EmissionModule);
    module(*m_SizeModule);
    module(*m_RotationModule);
    module(*m_ColorModule);
    module(*m_UVModule);
    module(*m_VelocityModule);
    module(*m_ForceModule);
    module(*m_ExternalForcesModule);
    module(*m_ClampVelocityModule);
    module(*m_SizeBySpeedModule);
    module(*m_RotationBySpeedModule);
    module(*m_ColorBySpeedModule);
    module(*m_CollisionModule);
    module(*m_SubModule);

    // Comes after every module has been read and repaired, because the answer depends on their
    // enabled flags and curves. The closed form then stays blocked until FinishLoad has taken the
    // transform.
    if constexpr (TransferFunction::kIsReading)
    {
        m_State->supportsProcedural = ComputeSupportsProcedural();
        m_State->proceduralBlocked = true;
    }
}

// A virtual function cannot be a template, so each of these four overrides selects one
// instantiation of Transfer.
void ParticleSystem::TransferWrite(BinaryWriteTransfer& transfer)
{
    Transfer(transfer);
}
void ParticleSystem::TransferRead(BinaryReadTransfer& transfer)
{
    Transfer(transfer);
}
void ParticleSystem::TransferRemap(PPtrRemapTransfer& transfer)
{
    Transfer(transfer);
}
void ParticleSystem::TransferTypeTree(TypeTreeBuildTransfer& transfer)
{
    Transfer(transfer);
}

// Returns false at the first setting that rules the closed form out. It stores nothing itself:
// IsProceduralFor reads the copy that Transfer saved after the last read, so a later settings
// change does not show there by itself.
bool ParticleSystem::ComputeSupportsProcedural() const
{
    const int16_t lifetimeState = m_InitialModule.m_StartLifetime.GetState();
    if (!m_Settings->moveWithTransform || (lifetimeState != kMinMaxCurveScalar && lifetimeState != kMinMaxCurveCurve))
        return false;
    // The closed form is for emission over time alone (every stored type
    // but 1).
    if (m_EmissionModule.EmitsOverDistance())
        return false;
    // Only enabled modules count; a disabled one may hold settings that the closed form could not
    // handle.
    if (m_ExternalForcesModule->GetEnabled() || m_ClampVelocityModule->GetEnabled() ||
        m_RotationBySpeedModule->GetEnabled() || m_CollisionModule->GetEnabled() || m_SubModule->GetEnabled())
        return false;
    if (m_RotationModule->GetEnabled() && !m_RotationModule->m_Curve.FitsPiecewiseForm())
        return false;
    // One axis is enough to fail: if x and y fit but z does not, the whole module needs the
    // step-by-step path.
    auto allFit = [](const MinMaxCurve& x, const MinMaxCurve& y, const MinMaxCurve& z) {
        return x.FitsPiecewiseForm() && y.FitsPiecewiseForm() && z.FitsPiecewiseForm();
    };
    if (m_VelocityModule->GetEnabled() && !allFit(m_VelocityModule->m_X, m_VelocityModule->m_Y, m_VelocityModule->m_Z))
        return false;
    if (m_ForceModule->GetEnabled() &&
        (m_ForceModule->m_RandomizePerFrame || !allFit(m_ForceModule->m_X, m_ForceModule->m_Y, m_ForceModule->m_Z)))
        return false;
    return true;
}

ParticleSystemRenderer* ParticleSystem::FindRenderer() const
{
    // Looked up without resolving the link: a system read from a file may
    // name a game object that does not list it, and a resolved link would
    // keep a pointer that game object's destruction does not clear.
    auto* gameObject = ObjectCast<Vorna::GameObject>(FindLoadedObject(GetGameObjectInstanceId()));
    return gameObject ? FindParticleSystemRenderer(*gameObject) : nullptr;
}

int ParticleSystem::FindRendererRenderMode() const
{
    const ParticleSystemRenderer* renderer = FindRenderer();
    return renderer ? renderer->GetRenderMode() : -1;
}

bool ParticleSystem::IsProceduralFor(int renderMode) const
{
    // Stretched quads read each particle's velocity, which the closed form
    // does not keep.
    return renderMode != kParticleRenderStretched && m_State->supportsProcedural && !m_State->proceduralBlocked;
}

// Looks up the renderer on each call and so belongs on the main thread; a job works from the
// render mode saved during preparation.
bool ParticleSystem::IsProceduralNow() const
{
    return IsProceduralFor(FindRendererRenderMode());
}

void ParticleSystem::GetTextureSheetTiles(int& outTilesX, int& outTilesY) const
{
    if (m_UVModule->GetEnabled())
    {
        m_UVModule->GetTiles(outTilesX, outTilesY);
        return;
    }
    outTilesX = outTilesY = 1;
}

void ParticleSystem::EnableRotationAxis()
{
    // Both buffers change together because staging particles are later appended to the main
    // buffer.
    m_Particles.EnableRotationAxis();
    m_StagingParticles.EnableRotationAxis();
}

// --- The active list ---

void ParticleSystem::AddToActiveList(ParticleSystem& system)
{
    if (system.m_ActiveListIndex >= 0)
        return;
    dynamic_array<ParticleSystem*>& list = ActiveList();
    // The size before the push is the index the new entry gets.
    system.m_ActiveListIndex = int(list.size());
    list.PushBack(&system);
}

void ParticleSystem::RemoveFromActiveList(ParticleSystem& system)
{
    const int index = system.m_ActiveListIndex;
    if (index < 0)
        return;
    dynamic_array<ParticleSystem*>& list = ActiveList();
    // The last entry fills the gap, so removal takes constant time but changes the order. Removing
    // A from [A, B, C] gives [C, B], with C's index now 0. A forward loop that removes entries
    // must visit the same slot again.
    ParticleSystem* last = list.back();
    list[size_t(index)] = last;
    last->m_ActiveListIndex = index;
    list.PopBack();
    // Must come after the write to last, which is this same system when it stands at the end of
    // the list.
    system.m_ActiveListIndex = -1;
}

std::span<ParticleSystem* const> ParticleSystem::GetActiveList()
{
    const dynamic_array<ParticleSystem*>& list = ActiveList();
    // The span points into the list's own storage, so adding or removing a system can leave it
    // stale.
    return {list.data(), list.size()};
}

void ParticleSystem::InitializeActiveList()
{
    ActiveList().Reserve(kActiveListStartCapacity);
}

void ParticleSystem::CleanupActiveList()
{
    // Resetting the indices first keeps a system destroyed later from trying to remove itself from
    // the emptied list.
    for (ParticleSystem* system : ActiveList())
        system->m_ActiveListIndex = -1;
    ActiveList().Clear();
}

void ParticleSystem::InitializeClass()
{
    RegisterMessageHandler(kClassId, kOnDidModifyMeshDelete, &OnDidModifyMeshDelete, 0);
    RegisterMessageHandler(kClassId, kOnDidModifyMesh, &OnDidModifyMesh, 0);
    InstallParticleFrameEntries();
}

void ParticleSystem::CleanupClass()
{
    UninstallParticleFrameEntries();
}

std::span<const ClassBinding> GetParticlesClassBindings()
{
    // Static, so the returned span stays valid after the function ends.
    static const ClassBinding bindings[] = {
        BindClass<ParticleSystem>(&ParticleSystem::InitializeClass, nullptr, &ParticleSystem::CleanupClass),
        BindClass<ParticleSystemRenderer>(&ParticleSystemRenderer::InitializeClass, nullptr,
                                          &ParticleSystemRenderer::CleanupClass)};
    return bindings;
}

// Transfer's body is visible only in this source file, so the instantiations have to be made here.
VORNA_INSTANTIATE_TRANSFER(ParticleSystem);

// --- Settings ---

void ParticleSystemSettings::Clamp()
{
    // NaN fails every comparison: it takes the lower bound.
    lengthInSec = lengthInSec >= 0.1f ? std::min(lengthInSec, 100000.0f) : 0.1f;
    // There is no upper bound here. A negative or NaN delay becomes 0.
    startDelay = startDelay > 0.0f ? startDelay : 0.0f;
    // A speed of 0 is allowed and scales an update's time to 0, so the particles stand still.
    speed = speed > 0.0f ? speed : 0.0f;
}

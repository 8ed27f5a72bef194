#pragma once
// ParticleSystem (class 198): the component that owns one particle system:
// its stored settings, its sixteen modules, its run-time state and its two
// particle buffers (the main buffer, which the simulation ages and the
// renderer draws, and the staging buffer, into which sub-emitter births
// land while the system may be mid-update).
//
// The component has no script methods; scripts reach it through the game
// object's particle-system accessor. Main thread, except the per-frame
// simulation of one system on one job thread.
#include <cstdint>
#include <memory>
#include <span>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Particles/Modules/AppearanceModules.h"
#include "Runtime/Particles/Modules/CollisionModule.h"
#include "Runtime/Particles/Modules/InitialModule.h"
#include "Runtime/Particles/Modules/MotionModules.h"
#include "Runtime/Particles/Modules/ShapeModule.h"
#include "Runtime/Particles/Modules/SubModule.h"
#include "Runtime/Particles/ParticleBuffer.h"
#include "Runtime/Particles/ParticleSystemState.h"

class ParticleSystemRenderer;

class ParticleSystem : public Vorna::Component
{
    VORNA_OBJECT_CLASS(ParticleSystem, 198)
public:
    explicit ParticleSystem(int memoryLabel);
    /// Waits for the frame's jobs first, as Deactivate does, and leaves the
    /// active list: no job writes through a destroyed system.
    ~ParticleSystem() override;

    /// Seeds the initial and shape modules in every mode; then, for an
    /// active game object and a mode other than 0, takes the transform,
    /// plays when "playOnAwake" is set in play mode, and joins the active
    /// list when it has particles or plays.
    void FinishLoad(int mode) override;
    /// Waits for the frame's jobs, then leaves the active list.
    void Deactivate(int mode) override;
    /// The reset of an added component: adds a ParticleSystemRenderer when
    /// the game object has none.
    void ContextualReset() override;
    void AddDefaultRenderer();

    void TransferWrite(BinaryWriteTransfer& transfer) override;
    void TransferRead(BinaryReadTransfer& transfer) override;
    void TransferRemap(PPtrRemapTransfer& transfer) override;
    void TransferTypeTree(TypeTreeBuildTransfer& transfer) override;
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer);

    /// True exactly when the settings allow the closed-form simulation:
    /// moving with the transform, a start lifetime in state 0 or 1, emission
    /// over time, no module that needs the step-by-step path, and rotation,
    /// velocity and force curves that fit the piecewise form.
    bool ComputeSupportsProcedural() const;
    /// supportsProcedural and not proceduralBlocked, unless the renderer
    /// draws stretched particles.
    bool IsProceduralNow() const;
    /// (tilesX, tilesY) of the texture-sheet module while enabled, else (1, 1).
    void GetTextureSheetTiles(int& outTilesX, int& outTilesY) const;
    /// The rotation axis on in both buffers (the renderer's mesh mode).
    void EnableRotationAxis();

    size_t GetParticleCount() const { return m_Particles.GetParticleCount(); }
    ParticleBuffer& GetParticles() { return m_Particles; }
    ParticleBuffer& GetStagingParticles() { return m_StagingParticles; }
    ParticleSystemSettings& GetSettings() { return *m_Settings; }
    const ParticleSystemSettings& GetSettings() const { return *m_Settings; }
    ParticleSystemRuntimeState& GetState() { return *m_State; }
    const ParticleSystemRuntimeState& GetState() const { return *m_State; }

    InitialModule& GetInitialModule() { return m_InitialModule; }
    ShapeModule& GetShapeModule() { return m_ShapeModule; }
    EmissionModule& GetEmissionModule() { return m_EmissionModule; }
    SizeModule& GetSizeModule() { return *m_SizeModule; }
    RotationModule& GetRotationModule() { return *m_RotationModule; }
    ColorModule& GetColorModule() { return *m_ColorModule; }
    UVModule& GetUVModule() { return *m_UVModule; }
    VelocityModule& GetVelocityModule() { return *m_VelocityModule; }
    ForceModule& GetForceModule() { return *m_ForceModule; }
    ExternalForcesModule& GetExternalForcesModule() { return *m_ExternalForcesModule; }
    ClampVelocityModule& GetClampVelocityModule() { return *m_ClampVelocityModule; }
    SizeBySpeedModule& GetSizeBySpeedModule() { return *m_SizeBySpeedModule; }
    RotationBySpeedModule& GetRotationBySpeedModule() { return *m_RotationBySpeedModule; }
    ColorBySpeedModule& GetColorBySpeedModule() { return *m_ColorBySpeedModule; }
    CollisionModule& GetCollisionModule() { return *m_CollisionModule; }
    SubModule& GetSubModule() { return *m_SubModule; }
    const UVModule& GetUVModule() const { return *m_UVModule; }

    // --- Playing ---

    /// Plays (nothing on an inactive game object or for a sub-emitter). A
    /// stopped system restarts: prewarmed when "prewarm" and "looping" are
    /// set and prewarmOnRestart asks for it, else after "startDelay".
    void Play(bool prewarmOnRestart);
    /// Fast-forwards by t seconds and leaves the system paused; restart
    /// first clears and reseeds it and simulates only the window that can
    /// still hold live particles.
    void Simulate(float t, bool restart);
    /// One update on the calling thread: preparation, update by t, finishing.
    void SimulateNow(float t, bool fixedStep, bool procedural);
    /// Empties both buffers and the recorded emissions; a system that has
    /// stopped emitting also stops and leaves the list. updateNow recomputes
    /// the bounds and finishes at once.
    void Clear(bool updateNow);
    /// A sub-emitter that received particles plays them out without
    /// emitting of its own.
    void StartAsSubEmitter();
    /// A procedural system whose renderer is not seen: cleared and delisted
    /// until it is seen again.
    void Cull();
    /// The renderer left every camera's view: a procedural system culls.
    void OnRendererBecameInvisible();
    /// A culled system is simulated to where it would be now and plays on.
    void OnRendererBecameVisible();

    // --- The simulation step ---

    /// h for a scaled delta: the fixed timestep with fixedStep, else t in
    /// equal steps of at most 0.03 s.
    static float GetStepLength(float t, bool fixedStep);
    /// Main thread: the transform, the emitter's velocity, the staging
    /// particles merged, the optional arrays the modules need.
    void PrepareUpdate(float t, bool fixedStep);
    /// On a job thread in the frame, else on the caller's: t times "speed"
    /// into whole steps that emit, age, move and kill particles, then the
    /// bounds. Nothing at all for a step below 0.00001 s.
    void Update(float t, bool fixedStep, bool procedural, int rays);
    /// The renderer's colours, sizes and sheet frames of particles [first,
    /// end): the stored start values through the enabled colour, size and
    /// texture-sheet modules. The frame array is allocated on first need
    /// (16-byte aligned, label Particles, for the attributes' capacity) and
    /// released by the renderer with FreeMemory.
    void EvaluateRenderAttributes(ParticleRenderAttributes& attributes, size_t first, size_t end);
    /// Main thread: what the update queued, and the staging particles merged.
    void FinishUpdate();
    /// The window a fast-forward by t must simulate; also sets the cycle
    /// time and the emission carry it starts from. False when nothing can
    /// be alive after t, or when the step no longer moves the times (logged).
    bool ComputeFastForward(float t, float& outWindow);
    /// The box of the particles in simulation space, padded by their size.
    void UpdateBounds();
    /// The longest lifetime a chain of sub-emitters adds to a, following
    /// each referenced system once per path: a system already on the path
    /// (itself included) ends that branch, so references in a cycle end.
    float LongestSubEmitterChain(float a) const;
    /// One step of length dt over the main buffer from first on.
    void SimulateStep(size_t first, float dt);
    /// The staging particles appended to the main buffer.
    void MergeStagingBuffer();

    // --- Sub-emitters ---

    /// Main thread: the parent's copy of each resolved sub-emitter's
    /// emission settings, and every sub-emitter marked so that it never
    /// emits of its own. Returns the number of records of all three kinds
    /// (0 while the sub-emitter module is off).
    int SetupSubEmitterData();
    /// This system as the target of a spawn: particles started at the
    /// spawn's position, +z along its velocity, into the staging buffer (an
    /// update outside a job) or the main buffer (a replayed queue, which
    /// then also steps them by the spawn's age).
    void EmitQueuedSubEmission(const QueuedSubEmission& spawn, bool intoStaging);
    /// Main thread: the queued spawns into their sub-emitters, resolved
    /// anew; the queue emptied.
    void ProcessQueuedSubEmissions();
    /// The records one update by t may queue per sub-emitter: the particle
    /// counts the steps would reach, summed over the steps, plus 5.
    size_t EstimateSubEmissionCapacity(float t, bool fixedStep) const;

    // --- The frame ---

    /// Prepares every listed system and starts one job each: those with
    /// rays are waited for before this returns, the others by SyncJobs.
    /// Nothing for a delta below 0.0001 s.
    static void BeginUpdateAll();
    /// The same with the frame's delta given.
    static void BeginUpdateAll(float deltaTime);
    /// Waits for the frame's jobs and finishes every listed system; nothing
    /// outside the window of a BeginUpdateAll.
    static void SyncJobs();
    /// SyncJobs when this frame's jobs still run and the caller is the main
    /// thread: the operations that change a system from outside its update
    /// call it first.
    static void FinishJobsBeforeChange();
    /// Syncs, sends the collision messages, and stops and delists systems
    /// whose particles are gone after they stopped emitting.
    static void EndUpdateAll();
    /// True between BeginUpdateAll and the SyncJobs that completes it.
    static bool AreJobsRunning();

    // --- The active list: the systems the frame updates ---

    /// Appends the system (nothing when listed) and records its index.
    static void AddToActiveList(ParticleSystem& system);
    /// Moves the last entry into the system's place; its index becomes -1.
    static void RemoveFromActiveList(ParticleSystem& system);
    static std::span<ParticleSystem* const> GetActiveList();
    /// -1 when not listed.
    int GetActiveListIndex() const { return m_ActiveListIndex; }
    /// Start-up: the list with room for 32; exit: released.
    static void InitializeActiveList();
    static void CleanupActiveList();

    /// Registers the two mesh message handlers and installs the frame's
    /// entries: the player loop's begin and end, the render pipeline's sync
    /// and the level loader's update without time (the class's set-up).
    static void InitializeClass();
    /// Removes the entries that InitializeClass installed.
    static void CleanupClass();

private:
    void KillParticle(ParticleBuffer& buffer, size_t i, size_t& count);
    void UpdateModules(ParticleBuffer& buffer, size_t first, size_t end, float dt);
    void UpdateLateModules(size_t first, float dt);
    void AgeAndIntegrate(size_t first, float dt);
    void UpdateSteps(float h, bool procedural);
    void AdvanceCycleTime(float h);
    void EmitBatch(float time, float step, int spreadCount, int count, float remaining);
    void StartNewParticles(ParticleBuffer& buffer, size_t first, const Matrix4x4f& emitter,
                           const Vector3f& emitterVelocity, float step, float time, int spreadCount, float remaining,
                           const ParticleEmissionState& emission);
    void QueueEmissionRequest(float time, float step, int spreadCount, int count);
    void BuildProceduralParticles();
    float LongestSubEmitterChain(float a, dynamic_array<const ParticleSystem*>& path) const;
    bool IsGameObjectActive() const;
    /// "m_RenderMode" of the game object's ParticleSystemRenderer, -1
    /// without one.
    int FindRendererRenderMode() const;
    ParticleSystemRenderer* FindRenderer() const;
    bool IsProceduralFor(int renderMode) const;

    ParticleBuffer m_Particles;
    ParticleBuffer m_StagingParticles;
    std::unique_ptr<ParticleSystemSettings> m_Settings;
    std::unique_ptr<ParticleSystemRuntimeState> m_State;
    InitialModule m_InitialModule;
    ShapeModule m_ShapeModule;
    EmissionModule m_EmissionModule;
    std::unique_ptr<SizeModule> m_SizeModule;
    std::unique_ptr<RotationModule> m_RotationModule;
    std::unique_ptr<ColorModule> m_ColorModule;
    std::unique_ptr<UVModule> m_UVModule;
    std::unique_ptr<VelocityModule> m_VelocityModule;
    std::unique_ptr<ForceModule> m_ForceModule;
    std::unique_ptr<ExternalForcesModule> m_ExternalForcesModule;
    std::unique_ptr<ClampVelocityModule> m_ClampVelocityModule;
    std::unique_ptr<SizeBySpeedModule> m_SizeBySpeedModule;
    std::unique_ptr<RotationBySpeedModule> m_RotationBySpeedModule;
    std::unique_ptr<ColorBySpeedModule> m_ColorBySpeedModule;
    std::unique_ptr<CollisionModule> m_CollisionModule;
    std::unique_ptr<SubModule> m_SubModule;

public:
    float m_JobDeltaTime = 1.0f;         // the delta time handed to this system's job
    int32_t m_LastCollisionQuality = 0;  // collision quality bookkeeping of the frame scheduling
    int32_t m_CollisionCountdownReload = 0;
    int32_t m_CollisionCountdown = 0;
    int32_t m_RayBudget = 0;             // ray casts granted for this frame

private:
    int m_ActiveListIndex = -1;  // position in the active list, -1 when not listed
    // The renderer's render mode as the last preparation found it, for the
    // job's bounds: a job does not read the game object's components.
    int m_PreparedRenderMode = -1;
    float m_PreparedVelocityScale = 0.0f;  // "m_VelocityScale" and "m_LengthScale" with it
    float m_PreparedLengthScale = 0.0f;
    /// Refreshes the three from the renderer (main thread).
    void PrepareRendererSettings();
};

/// The frame's entries in the player loop (begin at ParticlesBegin, end in
/// BeforeRender), the render pipeline's sync before culling and the level
/// loader's update without time; the uninstall removes only these.
void InstallParticleFrameEntries();
void UninstallParticleFrameEntries();

/// The library's class bindings (ParticleSystem), for AddEngineClassBindings.
std::span<const ClassBinding> GetParticlesClassBindings();

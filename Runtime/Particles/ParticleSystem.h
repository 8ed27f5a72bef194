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

class ParticleSystem : public Vorna::Component
{
    VORNA_OBJECT_CLASS(ParticleSystem, 198)
public:
    explicit ParticleSystem(int memoryLabel);
    /// Leaves the active list: a destroyed system is never updated.
    ~ParticleSystem() override;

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

    /// Registers the two mesh message handlers (the class's set-up).
    static void InitializeClass();

private:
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
};

/// The library's class bindings (ParticleSystem), for AddEngineClassBindings.
std::span<const ClassBinding> GetParticlesClassBindings();

#pragma once
// ParticleEmitter (class 88, abstract): the older particle emitters. An
// emitter owns a plain list of particles, emits them at a rate between a
// minimum and a maximum, and hands them every frame to companion components
// on its game object: an animator (class 12), a world collider (class 76)
// and a particle renderer (class 26). No concrete emitter or companion
// class is registered here; this is the contract such classes plug into:
// a concrete emitter fills new particles (InitializeParticles), companions
// implement the interfaces below. Main thread.
#include <cstddef>
#include <cstdint>
#include <span>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Core/GameObject/Component.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Particles/ParticleRandom.h"

struct LegacyParticle
{
    Vector3f position;
    Vector3f velocity;
    float size;
    float rotation;
    float angularVelocity;
    float energy;       // remaining lifetime, seconds
    float startEnergy;
    ColorRGBA32 color;
};

/// Rebuilt every frame and handed to the companions.
struct LegacyParticleUpdateData
{
    Vector3f boundsMin;  // filled by the animator companion
    Vector3f boundsMax;
    float baseMaxSize = 0.0f;
    float grownMaxSize = 0.0f;
    float maxEnergy = 0.0f;
    bool useWorldSpace = false;
    bool emittedOnce = false;
    bool emit = false;
};

using LegacyParticleArray = dynamic_array<LegacyParticle>;

/// What the animator companion (class 12) offers the emitter.
class LegacyParticleAnimatorCompanion
{
public:
    virtual ~LegacyParticleAnimatorCompanion() = default;
    /// True when the emitter is about to destroy itself (its game object
    /// scheduled once the list is empty): a one-shot emitter then stops.
    virtual bool IsAboutToDestroyEmitter(const LegacyParticleArray& particles) const = 0;
    virtual void UpdateParticles(LegacyParticleArray& particles, LegacyParticleUpdateData& data, float dt) = 0;
};

/// What the world collider companion (class 76) offers the emitter.
class LegacyParticleColliderCompanion
{
public:
    virtual ~LegacyParticleColliderCompanion() = default;
    virtual void UpdateParticles(LegacyParticleArray& particles, LegacyParticleUpdateData& data, float dt) = 0;
};

class ParticleEmitter : public Vorna::Component
{
    VORNA_OBJECT_CLASS(ParticleEmitter, 88)
public:
    static constexpr int kAnimatorClassId = 12;
    static constexpr int kWorldColliderClassId = 76;
    static constexpr int kParticleRendererClassId = 26;
    /// The most particles one emitter holds.
    static constexpr size_t kMaxParticles = 16250;

    explicit ParticleEmitter(int memoryLabel);
    /// Leaves the update list.
    ~ParticleEmitter() override;

    /// A concrete emitter fills particles [firstIndex, size) (zero-filled)
    /// from the velocity offset and the emitter's rotation.
    virtual void InitializeParticles(LegacyParticleArray& particles, const Vector3f& velocityOffset,
                                     const Matrix3x3f& rotation, size_t firstIndex) = 0;

    /// One frame: emission when emit is on, then the companions.
    void Update(float dt);
    /// How many particles this frame emits, from the rate and the room.
    void EmitForFrame(float dt);
    /// n new particles (up to kMaxParticles), initialised by the emitter.
    void Emit(size_t n, float invDt);
    void ResetPositions();
    /// The script property: a change links the emitter into the update
    /// list while its game object is active (out of it otherwise), and
    /// turning it on resets the positions.
    void SetEmit(bool emit);
    bool GetEmit() const { return m_Emit; }
    void SetInUpdateList(bool inList);
    bool IsInUpdateList() const { return m_UpdateLink.next != nullptr; }

    LegacyParticleArray& GetParticles() { return m_Particles; }
    const LegacyParticleUpdateData& GetUpdateData() const { return m_UpdateData; }
    /// The room the list keeps for this emitter's rate.
    size_t GetReservedRoom() const { return m_Particles.capacity(); }

    /// Every emitter in the update list, in list order; nothing for a frame
    /// delta below 1e-4 s. An emitter may leave the list in its own update.
    static void UpdateAll(float dt);
    /// The same with the time manager's delta.
    static void UpdateAll();
    /// The list's emitters, in order (for inspection).
    static size_t CountInUpdateList();
    /// The generator all emitters share; seeded with 5 at start-up and
    /// after every level load.
    static ParticleRandom& GetLegacyRandom();
    static void InitializeClass();
    static void CleanupClass();

    Vector3f m_CurrentPosition = Vector3f(0, 0, 0);
    Vector3f m_PreviousPosition = Vector3f(0, 0, 0);
    float m_EmissionAccumulator = 0.0f;
    float m_MaxSize = 0.0f;
    float m_MaxEnergy = 0.0f;
    float m_MinEmission = 0.0f;
    float m_MaxEmission = 0.0f;
    float m_EmitterVelocityScale = 0.0f;
    Vector3f m_WorldVelocity = Vector3f(0, 0, 0);
    Vector3f m_LocalVelocity = Vector3f(0, 0, 0);
    bool m_UseWorldSpace = true;
    bool m_EmitterEnabled = true;  // the emitter updates at all
    bool m_OneShot = false;
    bool m_FirstFrame = true;


private:
    struct UpdateLink
    {
        UpdateLink* previous = nullptr;
        UpdateLink* next = nullptr;
        ParticleEmitter* owner = nullptr;
    };
    static UpdateLink& ListHead();
    bool IsGameObjectActive() const;

    LegacyParticleArray m_Particles;
    LegacyParticleUpdateData m_UpdateData;
    bool m_Emit = false;
    UpdateLink m_UpdateLink;
};

/// The particle library's legacy class (88, abstract: no factory), for
/// AddEngineClassBindings beside GetParticlesClassBindings.
std::span<const ClassBinding> GetLegacyParticleClassBindings();

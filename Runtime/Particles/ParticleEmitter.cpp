/*
 * Drives the older emitters through a frame and decides how many particles each one adds. Emitters
 * sit in a circular linked list that UpdateAll walks; each Update emits first and then passes the
 * same particle array and update data to the animator and the collider, before the renderer's
 * bounds are marked dirty. Emission runs from EmitForFrame, which settles the count, to Emit,
 * which makes the room and calls the concrete emitter's InitializeParticles. InitializeClass
 * connects the walk to the player loop and level loading, and CleanupClass undoes this and empties
 * the list.
 */
#include "Runtime/Particles/ParticleEmitter.h"

#include <algorithm>
#include <cmath>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Startup/GlobalCallbacks.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Player/LevelLoadingHooks.h"
#include "Runtime/Player/PlayerLoopHooks.h"
#include "Runtime/Player/TimeManager.h"

namespace
{
constexpr uint32_t kLegacySeed = 5;
constexpr float kMinFrameDelta = 1e-4f;
// Has to agree with kMaxParticles; being a float, it can bound the rate before the conversion to
// size_t.
constexpr float kMaxParticlesFloat = 16250.0f;
/// The largest float below 1: a fractional capacity rounds up.
constexpr float kJustBelowOne = 0.99999994f;

void ReseedLegacyRandom()
{
    ParticleEmitter::GetLegacyRandom().SetSeed(kLegacySeed);
}

// The cast goes sideways from the component to the interface, so the result is null both for a
// missing component and for one that does not implement the interface.
template <class Interface>
Interface* FindCompanion(Vorna::GameObject& gameObject, int classId)
{
    return dynamic_cast<Interface*>(QueryComponentImplementation(gameObject, classId));
}
}  // namespace

ParticleRandom& ParticleEmitter::GetLegacyRandom()
{
    static ParticleRandom random(kLegacySeed);
    return random;
}

ParticleEmitter::UpdateLink& ParticleEmitter::ListHead()
{
    static UpdateLink head = [] {
        UpdateLink link;
        return link;
    }();
    // An empty list is a head linked to itself. The links are set here, once the static has its
    // final address. The head has no owner, so walks must stop at it.
    if (head.next == nullptr)
        head.next = head.previous = &head;
    return head;
}

ParticleEmitter::ParticleEmitter(int memoryLabel) : Vorna::Component(memoryLabel), m_Particles(kMemParticles)
{
    m_UpdateLink.owner = this;
}

ParticleEmitter::~ParticleEmitter()
{
    // A link left behind would leave its neighbours pointing into freed memory.
    SetInUpdateList(false);
}

bool ParticleEmitter::IsGameObjectActive() const
{
    Vorna::GameObject* gameObject = const_cast<ParticleEmitter*>(this)->GetGameObject();
    return gameObject && gameObject->IsActive();
}

void ParticleEmitter::SetInUpdateList(bool inList)
{
    if (inList == IsInUpdateList())
        return;
    if (inList)
    {
        UpdateLink& head = ListHead();
        // Inserting just before the head appends at the tail, so emitters update in the order they
        // joined.
        m_UpdateLink.previous = head.previous;
        m_UpdateLink.next = &head;
        head.previous->next = &m_UpdateLink;
        head.previous = &m_UpdateLink;
        return;
    }
    m_UpdateLink.previous->next = m_UpdateLink.next;
    m_UpdateLink.next->previous = m_UpdateLink.previous;
    // A null next is what IsInUpdateList reads as being out of the list.
    m_UpdateLink.previous = m_UpdateLink.next = nullptr;
}

size_t ParticleEmitter::CountInUpdateList()
{
    size_t count = 0;
    UpdateLink& head = ListHead();
    for (UpdateLink* link = head.next; link != &head; link = link->next)
        ++count;
    return count;
}

void ParticleEmitter::UpdateAll()
{
    const TimeManager* time = GetTimeManager();
    UpdateAll(time ? time->GetDeltaTime() : 0.0f);
}

void ParticleEmitter::UpdateAll(float dt)
{
    // Written as a negation so that a NaN delta is rejected too.
    if (!(dt >= kMinFrameDelta))
        return;
    UpdateLink& head = ListHead();
    for (UpdateLink* link = head.next; link != &head;)
    {
        // Read first: the emitter may leave the list in its own update.
        UpdateLink* next = link->next;
        // The link saved above must still be in the list when this call returns.
        link->owner->Update(dt);
        link = next;
    }
}

void ParticleEmitter::Update(float dt)
{
    Vorna::GameObject* gameObject = GetGameObject();
    if (!gameObject || !gameObject->IsActive() || !m_EmitterEnabled)
        return;
    LegacyParticleUpdateData& data = m_UpdateData;
    data.baseMaxSize = data.grownMaxSize = m_MaxSize;
    data.maxEnergy = m_MaxEnergy < 0.0f ? 0.0f : std::min(m_MaxEnergy, 1e20f);
    data.useWorldSpace = m_UseWorldSpace;
    // Nothing here sets this back to false, so it stays true after emission is turned off.
    if (m_Emit)
        data.emittedOnce = true;
    data.emit = m_Emit;

    auto* animator = FindCompanion<LegacyParticleAnimatorCompanion>(*gameObject, kAnimatorClassId);
    if (m_Emit)
    {
        // An emptied one-shot emitter would fire its burst again; it holds back only when the
        // animator reports the coming destruction.
        if (!animator || !m_OneShot || !(m_Particles.empty() && animator->IsAboutToDestroyEmitter(m_Particles)))
            EmitForFrame(dt);
    }
    if (animator)
        animator->UpdateParticles(m_Particles, data, dt);
    if (auto* collider = FindCompanion<LegacyParticleColliderCompanion>(*gameObject, kWorldColliderClassId))
        collider->UpdateParticles(m_Particles, data, dt);
    if (auto* renderer = dynamic_cast<Renderer*>(QueryComponentImplementation(*gameObject, kParticleRendererClassId)))
        renderer->SetBoundsDirty();
}

void ParticleEmitter::EmitForFrame(float dt)
{
    size_t capacity;
    if (m_OneShot)
        capacity = size_t(std::max(0.0f, std::min(kMaxParticlesFloat, m_MaxEmission) + 0.5f));
    else
    {
        // Continuous emission needs room for rate times lifetime: 10 per second for 2.55 s gives
        // 25.5, which rounds up to 26.
        const float sum = std::min(kMaxParticlesFloat, m_MaxEmission * m_MaxEnergy) + kJustBelowOne;
        capacity = size_t(std::max(0.0f, sum));
    }
    m_Particles.Reserve(capacity);
    const size_t room = m_Particles.capacity() > m_Particles.size() ? m_Particles.capacity() - m_Particles.size() : 0;

    const float u = UnitRandom(GetLegacyRandom().Get());
    // A u of 0.25 between 10 and 20 gives 2.5 + 15 = 17.5. The result is a rate per second for
    // continuous emission and a particle count for a one-shot.
    float rate = u * m_MinEmission + (1.0f - u) * m_MaxEmission;
    rate = std::min(rate, float(capacity));
    size_t n = 0;
    if (!m_OneShot)
    {
        // The fraction carries over between frames: 30 per second at 0.05 s adds 1.5, so one frame
        // emits 1 and keeps 0.5, and the next reaches 2 and emits 2.
        m_EmissionAccumulator += rate * dt;
        const float whole = std::max(0.0f, std::floor(m_EmissionAccumulator));
        n = size_t(whole);
        m_EmissionAccumulator -= whole;
    }
    else if (m_Particles.empty())
    {
        n = size_t(std::max(0.0f, rate + 0.5f));
    }
    // Particles cut off here are dropped, not postponed, as the accumulator has already given them
    // up.
    n = std::min(n, room);

    if (m_UseWorldSpace)
    {
        // Done even when nothing is emitted, so the distance covers one frame only.
        m_PreviousPosition = m_CurrentPosition;
        if (Transform* transform = GetGameObject()->GetTransform())
            m_CurrentPosition = transform->GetPosition();
    }
    else
    {
        m_PreviousPosition = m_CurrentPosition = Vector3f(0, 0, 0);
    }
    if (n >= 1)
        Emit(n, dt <= 1e-5f ? 1.0f : 1.0f / dt);
}

void ParticleEmitter::Emit(size_t n, float invDt)
{
    if (n == 0)
        return;
    if (m_FirstFrame)
    {
        // Makes both positions equal; otherwise the jump from the origin to the emitter's place
        // would count as velocity.
        ResetPositions();
        m_FirstFrame = false;
    }
    const size_t first = m_Particles.size();
    // With 16240 particles and n = 20, end is 16250 and 10 are added.
    const size_t end = std::min(first + n, kMaxParticles);
    if (end <= first)
        return;
    m_Particles.ResizeUninitialized(end);
    std::fill(m_Particles.begin() + first, m_Particles.end(), LegacyParticle{});

    Transform* transform = GetGameObject() ? GetGameObject()->GetTransform() : nullptr;
    Matrix3x3f rotation;
    rotation.SetIdentity();
    Vector3f offset;
    if (m_UseWorldSpace)
    {
        if (transform)
        {
            m_CurrentPosition = transform->GetPosition();
            QuaternionToMatrix(transform->GetRotation(), rotation);
        }
        // The last term is the emitter's own speed: 0.5 units moved in 0.05 s gives 0.5 * 20 = 10
        // units per second, times the scale.
        offset = rotation.MultiplyVector3(m_LocalVelocity) + m_WorldVelocity +
                 m_EmitterVelocityScale * invDt * (m_CurrentPosition - m_PreviousPosition);
    }
    else
    {
        // Particles live in the emitter's space here, so the world velocity is turned into it and
        // the rotation stays identity.
        offset = m_LocalVelocity + (transform ? transform->InverseTransformDirection(m_WorldVelocity) : m_WorldVelocity);
    }
    InitializeParticles(m_Particles, offset, rotation, first);
}

void ParticleEmitter::ResetPositions()
{
    Transform* transform = GetGameObject() ? GetGameObject()->GetTransform() : nullptr;
    const Vector3f position = m_UseWorldSpace && transform ? transform->GetPosition() : Vector3f(0, 0, 0);
    m_CurrentPosition = m_PreviousPosition = position;
}

void ParticleEmitter::SetEmit(bool emit)
{
    if (emit == m_Emit)
        return;
    m_Emit = emit;
    // Turning emission off keeps an active emitter linked, so its remaining particles go on being
    // updated.
    SetInUpdateList(IsGameObjectActive());
    if (emit)
        ResetPositions();
}

namespace
{
class LegacyLevelUpdate final
{
public:
    static void Run() { ParticleEmitter::UpdateAll(); }
};
}  // namespace

void ParticleEmitter::InitializeClass()
{
    ReseedLegacyRandom();
    // Removing first keeps a repeated call from registering the callback twice.
    CallbackArrayRemove(kAfterLevelLoaded, &ReseedLegacyRandom);
    CallbackArrayAdd(kAfterLevelLoaded, &ReseedLegacyRandom);
    GetPlayerLoopHooks().updateLegacyParticleEmitters = [] { ParticleEmitter::UpdateAll(); };
    SetLevelLegacyParticleUpdate(&LegacyLevelUpdate::Run);
}

void ParticleEmitter::CleanupClass()
{
    CallbackArrayRemove(kAfterLevelLoaded, &ReseedLegacyRandom);
    GetPlayerLoopHooks().updateLegacyParticleEmitters = nullptr;
    SetLevelLegacyParticleUpdate(nullptr);
    // Shut-down empties the list.
    UpdateLink& head = ListHead();
    // Each pass unlinks the first emitter, which moves head.next on until the head meets itself.
    while (head.next != &head)
        head.next->owner->SetInUpdateList(false);
}

std::span<const ClassBinding> GetLegacyParticleClassBindings()
{
    // Abstract: registered without a factory, so nothing creates it on its own.
    static const ClassBinding bindings[] = {ClassBinding{ParticleEmitter::kClassId, ParticleEmitter::kClassName,
                                                         int(sizeof(ParticleEmitter)), nullptr,
                                                         &ParticleEmitter::InitializeClass, nullptr,
                                                         &ParticleEmitter::CleanupClass}};
    return bindings;
}

// The legacy emitter contract with test doubles: an emitter that fills its
// particles with a marker, and companions (animator, world collider,
// particle renderer) registered by this test only.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Startup/GlobalCallbacks.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Particles/ParticleEmitter.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Player/LevelLoadingHooks.h"
#include "Runtime/Player/PlayerLoopHooks.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"

namespace
{
// One ordered record shared by the emitter, animator and collider doubles, so a test can check who
// was called, in what order and with how many particles by a single comparison. The vector is
// static and outlives a test, so TearDown clears it; a test that checks a later step on its own
// clears it in between.
std::vector<std::string>& CallLog()
{
    static std::vector<std::string> log;
    return log;
}

class EmitterDouble : public ParticleEmitter
{
    VORNA_OBJECT_CLASS(EmitterDouble, 97)
public:
    explicit EmitterDouble(int label) : ParticleEmitter(label) {}
    // The array already holds the new particles when this runs: firstIndex is the first of them
    // and size() the total. Five particles emitted into an empty list log "initialize 0 5".
    // Particles below firstIndex are left untouched.
    void InitializeParticles(LegacyParticleArray& particles, const Vector3f& velocityOffset, const Matrix3x3f&,
                             size_t firstIndex) override
    {
        CallLog().push_back("initialize " + std::to_string(firstIndex) + " " + std::to_string(particles.size()));
        for (size_t i = firstIndex; i < particles.size(); ++i)
        {
            particles[i].velocity = velocityOffset;
            // Both energies take m_MaxEnergy with no random draw, so the particles of one emitter
            // start with equal energy and the tests can expect exact counts.
            particles[i].energy = particles[i].startEnergy = m_MaxEnergy;
        }
    }
};

class RendererDouble : public Renderer
{
    VORNA_OBJECT_CLASS(RendererDouble, 26)
public:
    explicit RendererDouble(int label) : Renderer(label, kRendererUnknown) {}
    void Render(int, const ChannelBindings&) override {}
};

// Returns null when the game object has no such renderer, so callers test the result before
// reading the dirty flag.
RendererDouble* FindRenderer(Vorna::GameObject& gameObject)
{
    return static_cast<RendererDouble*>(QueryComponentImplementation(gameObject, RendererDouble::kClassId));
}

class AnimatorDouble : public Vorna::Component, public LegacyParticleAnimatorCompanion
{
    VORNA_OBJECT_CLASS(AnimatorDouble, 12)
public:
    explicit AnimatorDouble(int label) : Component(label) {}
    bool IsAboutToDestroyEmitter(const LegacyParticleArray&) const override { return aboutToDestroy; }
    // Leaves the particles alone and logs the count it was handed, plus whether the renderer's
    // bounds were already dirty at that moment. RendererDouble logs nothing itself, so this suffix
    // is what would reveal a renderer marked too early.
    void UpdateParticles(LegacyParticleArray& particles, LegacyParticleUpdateData&, float) override
    {
        RendererDouble* renderer = FindRenderer(*GetGameObject());
        CallLog().push_back(std::string("animator ") + std::to_string(particles.size()) +
                            (renderer && renderer->IsBoundsDirty() ? " renderer marked" : ""));
    }
    // Set by the test to steer IsAboutToDestroyEmitter, which ignores the particles it is given.
    bool aboutToDestroy = false;
};

class ColliderDouble : public Vorna::Component, public LegacyParticleColliderCompanion
{
    VORNA_OBJECT_CLASS(ColliderDouble, 76)
public:
    explicit ColliderDouble(int label) : Component(label) {}
    void UpdateParticles(LegacyParticleArray& particles, LegacyParticleUpdateData&, float) override
    {
        RendererDouble* renderer = FindRenderer(*GetGameObject());
        CallLog().push_back(std::string("collider ") + std::to_string(particles.size()) +
                            (renderer && renderer->IsBoundsDirty() ? " renderer marked" : ""));
    }
};

// A template, so that each double gets its own plain function to pass as a callback. The int
// parameter is there only to fit the callback's signature.
template <class T, int BaseClassId>
void RegisterDouble(int)
{
    RegisterClass(T::kClassId, BaseClassId, T::kClassName, int(sizeof(T)), &ProduceObject<T>, false);
}

/// Through registration callbacks, which run in ascending class id: each
/// double's base is registered before it.
void RegisterDoubles()
{
    RegisterClassCallbacks(EmitterDouble::kClassId, &RegisterDouble<EmitterDouble, ParticleEmitter::kClassId>,
                           nullptr, nullptr, nullptr);
    RegisterClassCallbacks(AnimatorDouble::kClassId, &RegisterDouble<AnimatorDouble, Vorna::Component::kClassId>,
                           nullptr, nullptr, nullptr);
    RegisterClassCallbacks(ColliderDouble::kClassId, &RegisterDouble<ColliderDouble, Vorna::Component::kClassId>,
                           nullptr, nullptr, nullptr);
    RegisterClassCallbacks(RendererDouble::kClassId, &RegisterDouble<RendererDouble, 25>, nullptr, nullptr, nullptr);
}

class LegacyEmitterTest : public testing::Test
{
protected:
    void SetUp() override { Start(true); }
    void TearDown() override
    {
        // Components first: each detaches from its live game object.
        std::vector<Object*> components;
        // The map may be null. The pointers are collected first and destroyed in a second loop, so
        // that nothing is destroyed while ForEach is still walking the map.
        if (const InstanceIdMap* map = GetInstanceIdMap())
            map->ForEach([&](int32_t, Object* object) {
                if (dynamic_cast<Vorna::Component*>(object))
                    components.push_back(object);
            });
        for (Object* component : components)
            DestroySingleObject(component);
        // Takes what is left after the components, the game objects among them, while the object
        // model is still up; the model stops only after that.
        DestroyAllRegisteredObjects();
        StopTestObjectModel();
        ReleaseMessageHandler();
        CallLog().clear();
    }

    // Brings up the object model with or without the doubles. SetUp calls it with them; a test
    // that wants the other setup must call TearDown first and then this.
    void Start(bool withDoubles)
    {
        // Uses assign rather than insert, so a second Start in the same test replaces the earlier
        // bindings instead of adding to them.
        m_Bindings.assign(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        m_Bindings.insert(m_Bindings.end(), GetSerializeClassBindings().begin(), GetSerializeClassBindings().end());
        m_Bindings.insert(m_Bindings.end(), GetParticlesClassBindings().begin(), GetParticlesClassBindings().end());
        m_Bindings.insert(m_Bindings.end(), GetLegacyParticleClassBindings().begin(),
                          GetLegacyParticleClassBindings().end());
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        StartTestObjectModel(m_Bindings, withDoubles ? &RegisterDoubles : nullptr);
        // Comes last, once the classes of this run, doubles included, have been registered.
        BuildMessageDispatchTable();
    }

    // Creates a component from code and takes it through Reset and FinishLoad before attaching it.
    // T must be registered in the current run: creation yields null for an unregistered id, and
    // the result is used unchecked.
    template <class T>
    T* Add(Vorna::GameObject& gameObject)
    {
        auto* component = static_cast<T*>(CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, 0));
        component->Reset();
        component->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject.AttachComponent(*component);
        return component;
    }

    // The Transform is attached before activation, so the object is complete when it becomes
    // active. Further components, such as the emitter, join an object that is already active.
    Vorna::GameObject* MakeObject(const char* name, bool active = true)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name);
        Add<Transform>(*gameObject);
        if (active)
            gameObject->Activate();
        return gameObject;
    }

    // Each call builds a separate game object, and the emitter does not emit by rate until
    // SetEmit(true). Passing equal minimum and maximum emission fixes the rate, which is what
    // makes the expected counts exact.
    EmitterDouble* MakeEmitter(float minEmission, float maxEmission, float maxEnergy, bool oneShot = false)
    {
        EmitterDouble* emitter = Add<EmitterDouble>(*MakeObject("emitter"));
        emitter->m_MinEmission = minEmission;
        emitter->m_MaxEmission = maxEmission;
        emitter->m_MaxEnergy = maxEnergy;
        emitter->m_OneShot = oneShot;
        return emitter;
    }

    std::vector<ClassBinding> m_Bindings;
};

TEST_F(LegacyEmitterTest, TheClassIsAbstractAndThePlayerFindsNoCompanions)
{
    EXPECT_TRUE(IsClassRegistered(ParticleEmitter::kClassId));
    EXPECT_STREQ(ClassIdToName(ParticleEmitter::kClassId), "ParticleEmitter");
    EXPECT_EQ(GetBaseClassId(ParticleEmitter::kClassId), Vorna::Component::kClassId);
    // The class is registered and has a name and a base, yet creating it gives null because it is
    // abstract.
    EXPECT_EQ(CreateObjectFromCode(ParticleEmitter::kClassId, 0, kMemBaseObject, 0), nullptr);

    // Without the doubles, as in the player: the companion ids are no
    // classes, so nothing is found and nothing can be made.
    TearDown();
    // SetUp has already started a model with the doubles, hence the TearDown by hand just before.
    // The framework's own TearDown later closes this second start.
    Start(false);
    for (int id : {ParticleEmitter::kAnimatorClassId, ParticleEmitter::kWorldColliderClassId,
                   ParticleEmitter::kParticleRendererClassId, 15, 87, 97})
    {
        SCOPED_TRACE(id);
        EXPECT_FALSE(IsClassRegistered(id));
        EXPECT_EQ(CreateObjectFromCode(id, 0, kMemBaseObject, 0), nullptr);
    }
    Vorna::GameObject* gameObject = MakeObject("plain");
    EXPECT_EQ(QueryComponentImplementation(*gameObject, ParticleEmitter::kAnimatorClassId), nullptr);
}

TEST_F(LegacyEmitterTest, EmissionReservesRoomAndFollowsTheRate)
{
    struct Case
    {
        const char* name;
        float minEmission, maxEmission, maxEnergy;
        bool oneShot;
        // For a continuous emitter the expected room is the next whole number above rate times
        // energy: 10 * 2 = 20 gives 21, and 10 * 0.25 = 2.5 gives 3. A one-shot emitter reserves
        // its emission count, 5, without multiplying by the energy of 100. In the last row the
        // product is far above the limit, so the cap decides.
        size_t reserved;
    };
    const Case cases[] = {
        {"10 per second for 2 s", 10, 10, 2, false, 21},
        {"2.5 rounds up", 10, 10, 0.25f, false, 3},
        {"one shot of 5", 5, 5, 100, true, 5},
        {"the cap plus the rounding", 100000, 100000, 100000, false, 16251},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EmitterDouble* emitter = MakeEmitter(c.minEmission, c.maxEmission, c.maxEnergy, c.oneShot);
        emitter->SetEmit(true);
        emitter->EmitForFrame(0.1f);
        EXPECT_EQ(emitter->GetReservedRoom(), c.reserved);
    }
    // 10 per second: a second of frames gives 10.
    EmitterDouble* steady = MakeEmitter(10, 10, 2);
    // Ten frames of 0.1 s at 10 per second add up to 10 particles. The energy of 2 outlasts that
    // one second, so none has expired when they are counted.
    steady->SetEmit(true);
    for (int frame = 0; frame < 10; ++frame)
        steady->Update(0.1f);
    EXPECT_EQ(steady->GetParticles().size(), 10u);
    // A one-shot emitter emits its 5 only while its list is empty.
    EmitterDouble* shot = MakeEmitter(5, 5, 100, true);
    shot->SetEmit(true);
    shot->Update(0.1f);
    EXPECT_EQ(shot->GetParticles().size(), 5u);
    shot->Update(0.1f);
    EXPECT_EQ(shot->GetParticles().size(), 5u);
    // The hard limit holds for a direct call too.
    EmitterDouble* flood = MakeEmitter(0, 0, 1);
    // Emit works without SetEmit and with both rates at 0, so only the limit can hold the count
    // down. The list is then full, and asking for 5 more changes nothing.
    flood->Emit(20000, 1.0f);
    EXPECT_EQ(flood->GetParticles().size(), ParticleEmitter::kMaxParticles);
    flood->Emit(5, 1.0f);
    EXPECT_EQ(flood->GetParticles().size(), ParticleEmitter::kMaxParticles);
}

TEST_F(LegacyEmitterTest, ATinyDeltaRunsNoEmitterAndTheListOrderHolds)
{
    EmitterDouble* first = MakeEmitter(10, 10, 2);
    EmitterDouble* second = MakeEmitter(10, 10, 2);
    first->SetEmit(true);
    second->SetEmit(true);
    EXPECT_EQ(ParticleEmitter::CountInUpdateList(), 2u);
    ParticleEmitter::UpdateAll(0.00005f);
    EXPECT_TRUE(CallLog().empty());
    // 10 per second over 0.5 s gives each emitter 5.
    ParticleEmitter::UpdateAll(0.5f);
    EXPECT_EQ(first->GetParticles().size(), 5u);
    EXPECT_EQ(second->GetParticles().size(), 5u);
    // The player loop's and the level loader's entries run the same update.
    ASSERT_NE(GetPlayerLoopHooks().updateLegacyParticleEmitters, nullptr);
    LevelLoadingHooks hooks;
    hooks.UpdateLegacyParticleEmitters();  // no time manager: a delta of 0 runs nothing
    EXPECT_EQ(first->GetParticles().size(), 5u);
}

TEST_F(LegacyEmitterTest, TheEmitFlagLinksAndResetsOnlyOnAChange)
{
    EmitterDouble* emitter = MakeEmitter(10, 10, 2);
    Transform* transform = emitter->GetGameObject()->GetTransform();
    transform->SetPosition(Vector3f(1, 2, 3));
    emitter->SetEmit(true);
    EXPECT_TRUE(emitter->IsInUpdateList());
    // Switching on copies the Transform's position into both the current and the previous
    // position, so the emitter starts with no apparent movement between them.
    EXPECT_EQ(emitter->m_CurrentPosition, Vector3f(1, 2, 3));
    EXPECT_EQ(emitter->m_PreviousPosition, Vector3f(1, 2, 3));
    transform->SetPosition(Vector3f(7, 0, 0));
    emitter->SetEmit(true);  // no change: no reset
    EXPECT_EQ(emitter->m_CurrentPosition, Vector3f(1, 2, 3));
    emitter->SetEmit(false);
    EXPECT_TRUE(emitter->IsInUpdateList()) << "off while active: still linked";
    // Set while its game object is inactive: the emitter leaves the list.
    emitter->SetEmit(true);
    ASSERT_TRUE(emitter->IsInUpdateList());
    emitter->GetGameObject()->Deactivate(0);
    // Switched off first, because SetEmit(true) on an emitter that is already on is no change and
    // would do nothing.
    emitter->SetEmit(false);
    emitter->SetEmit(true);
    EXPECT_FALSE(emitter->IsInUpdateList());
}

TEST_F(LegacyEmitterTest, TheGeneratorRestartsAtSeedFiveAfterEveryLevelLoad)
{
    // Compares all four words of the state, so a reset that restored only some of them would fail.
    auto expectSeedFive = [] {
        const ParticleRandom& random = ParticleEmitter::GetLegacyRandom();
        EXPECT_EQ(random.x, 5u);
        EXPECT_EQ(random.y, 0x1C25AEFAu);
        EXPECT_EQ(random.z, 0x8657D2A3u);
        EXPECT_EQ(random.w, 0x86D45550u);
    };
    expectSeedFive();
    // Two draws move the state away from the seed; without them the check after the callback would
    // pass even if nothing had been reset.
    ParticleEmitter::GetLegacyRandom().Get();
    ParticleEmitter::GetLegacyRandom().Get();
    CallbackArrayInvoke(kAfterLevelLoaded);
    expectSeedFive();
}

TEST_F(LegacyEmitterTest, CompanionsAreReachedAnimatorColliderThenRenderer)
{
    EmitterDouble* emitter = MakeEmitter(10, 10, 2);
    Vorna::GameObject& gameObject = *emitter->GetGameObject();
    // Attached as renderer, collider, animator, the reverse of the expected call order, so that
    // order cannot come from the order of attachment.
    RendererDouble* renderer = Add<RendererDouble>(gameObject);
    Add<ColliderDouble>(gameObject);
    AnimatorDouble* animator = Add<AnimatorDouble>(gameObject);
    emitter->SetEmit(true);
    ASSERT_TRUE(IsDerivedFrom(EmitterDouble::kClassId, ParticleEmitter::kClassId));
    // Cleared after the setup, so that a dirty flag seen later can only come from the Update that
    // follows.
    renderer->ClearDirtyFlags();
    emitter->Update(0.5f);
    // 10 per second times 0.5 s gives the 5. Neither companion line ends in "renderer marked", so
    // the renderer was still unmarked when they ran.
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"initialize 0 5", "animator 5", "collider 5"}));
    EXPECT_TRUE(renderer->IsBoundsDirty()) << "marked after the others";

    // A one-shot emitter whose animator is about to destroy it stops once
    // its list is empty.
    CallLog().clear();
    emitter->m_OneShot = true;
    emitter->GetParticles().clear();
    animator->aboutToDestroy = true;
    renderer->ClearDirtyFlags();
    emitter->Update(0.5f);
    // No "initialize" line means nothing was emitted, yet both companions are still called, with
    // an empty list.
    EXPECT_EQ(CallLog(), (std::vector<std::string>{"animator 0", "collider 0"}));
    animator->aboutToDestroy = false;
    CallLog().clear();
    emitter->Update(0.5f);
    // With the animator's answer back to false the empty one-shot emitter fires again. It emits
    // its full count of 10, not the 5 that a rate over 0.5 s would give.
    EXPECT_EQ(emitter->GetParticles().size(), 10u);
}
}  // namespace

// Particles against the physics world: a step through a box wall, the
// collision messages at the frame's end, and the cached qualities' static-only
// casts.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/Core/Messages/BuiltinMessages.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Tests/Runtime/Physics/PhysicsTestSupport.h"

namespace
{
void RecordParticleCollision(Object& receiver, int, MessageData& data)
{
    auto* other = dynamic_cast<Vorna::GameObject*>(data.GetPointer<Object>());
    static_cast<MessageRecorder&>(receiver).received.push_back(std::string("OnParticleCollision ") +
                                                               (other ? other->GetName() : "?"));
}

void RegisterParticleTestHandlers()
{
    RegisterMessageHandler(MessageRecorder::kClassId, kOnParticleCollision, &RecordParticleCollision, 0);
}

class ParticleWorldTest : public PhysicsWorldTest
{
protected:
    void SetUp() override
    {
        static bool added = false;
        if (!added)
            AddEngineClassBindings(GetParticlesClassBindings());
        added = true;
        GetPhysicsTestExtras() = {nullptr, &RegisterParticleTestHandlers};
        PhysicsWorldTest::SetUp();
    }
    void TearDown() override
    {
        ParticleSystem::SyncJobs();
        GetPhysicsTestExtras() = {};
        PhysicsWorldTest::TearDown();
    }

    /// A playing world-space system that emits nothing, with one particle.
    ParticleSystem* MakeSpray(const Vector3f& position, const Vector3f& velocity, int quality)
    {
        Vorna::GameObject* gameObject = MakeObject("spray");
        auto* system = static_cast<ParticleSystem*>(
            CreateObjectFromCode(ParticleSystem::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        system->Reset();
        system->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject->AttachComponent(*system);
        system->GetSettings().moveWithTransform = false;
        system->GetShapeModule().SetEnabled(false);
        system->GetEmissionModule().SetEnabled(false);
        CollisionModule& collision = system->GetCollisionModule();
        collision.SetEnabled(true);
        collision.m_Type = CollisionModule::kWorld;
        collision.m_Quality = quality;
        ParticleBuffer& p = system->GetParticles();
        p.Resize(1);
        p.position[0] = position;
        p.velocity[0] = velocity;
        p.moduleVelocity[0] = Vector3f(0, 0, 0);
        p.rotation[0] = 0.0f;
        p.size[0] = 1.0f;
        p.color[0] = ColorRGBA32(255, 255, 255, 255);
        p.seed[0] = 1;
        p.lifetime[0] = p.startLifetime[0] = 10.0f;
        ParticleSystemRuntimeState& state = system->GetState();
        state.playing = true;
        state.stopped = false;
        return system;
    }
};

TEST_F(ParticleWorldTest, AStepThroughAWallEndsOnItsOwnSideAndBothObjectsHearOfIt)
{
    ASSERT_NE(GetRaycastModule(), nullptr);
    Vorna::GameObject* wall = MakeObject("wall", Vector3f(2, 0, 0));
    AddBox(*wall, Vector3f(1, 4, 4));  // faces at x 1.5 and 2.5
    MessageRecorder* wallEars = AddRecorder(*wall, ~0u);
    ParticleSystem* spray = MakeSpray(Vector3f(1.45f, 0.2f, 0), Vector3f(10, 0, 0), 0);
    spray->GetCollisionModule().m_CollisionMessages = true;
    MessageRecorder* sprayEars = AddRecorder(*spray->GetGameObject(), ~0u);
    FixedSteps(1);
    ParticleSystem::AddToActiveList(*spray);
    // From 1.45 to 1.55 through the face at 1.5: back to 1.45, reflected.
    ParticleSystem::BeginUpdateAll(0.01f);
    ParticleSystem::EndUpdateAll();
    const ParticleBuffer& p = spray->GetParticles();
    ASSERT_EQ(p.GetParticleCount(), 1u);
    EXPECT_NEAR(p.position[0].x, 1.45f, 1e-3f);
    EXPECT_NEAR(p.position[0].y, 0.2f, 1e-5f);
    EXPECT_NEAR(p.velocity[0].x, -10.0f, 1e-3f);
    const auto& events = p.collisionEvents.GetPrevious();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_NEAR(events[0].intersection.x, 1.5f, 1e-3f);
    EXPECT_NEAR(events[0].normal.x, -1.0f, 1e-4f);
    EXPECT_EQ(sprayEars->received, std::vector<std::string>{"OnParticleCollision wall"});
    EXPECT_EQ(wallEars->received, std::vector<std::string>{"OnParticleCollision spray"});
}

TEST_F(ParticleWorldTest, AMovingColliderIsHitOnlyAtQualityZero)
{
    struct Case
    {
        int quality;
        bool hit;
    };
    for (const Case c : {Case{0, true}, Case{1, false}, Case{2, false}})
    {
        SCOPED_TRACE(c.quality);
        Vorna::GameObject* wall = MakeObject("mover", Vector3f(2, 0, 0));
        AddBox(*wall, Vector3f(1, 4, 4));
        AddBody(*wall, 1.0f, false, 0, true);
        FixedSteps(1);
        ParticleSystem* spray = MakeSpray(Vector3f(1.45f, 0.2f, 0), Vector3f(10, 0, 0), c.quality);
        spray->PrepareUpdate(0.01f, false);
        spray->Update(0.01f, false, false, 1);
        spray->FinishUpdate();
        EXPECT_EQ(spray->GetParticles().velocity[0].x < 0.0f, c.hit);
        DestroyObjectHighLevel(spray->GetGameObject());
        DestroyObjectHighLevel(wall);
        FixedSteps(1);
    }
}

TEST_F(ParticleWorldTest, AStaticWallIsCachedAndServesTheOtherParticlesOfItsCell)
{
    Vorna::GameObject* wall = MakeObject("floor", Vector3f(0, -0.5f, 0));
    AddBox(*wall, Vector3f(10, 1, 10));  // top face at y 0
    FixedSteps(1);
    ParticleSystem* spray = MakeSpray(Vector3f(0.1f, 0.1f, 0.1f), Vector3f(0, -10, 0), 1);
    ParticleBuffer& p = spray->GetParticles();
    p.Resize(2);
    p.position[1] = Vector3f(0.2f, 0.15f, 0.3f);
    p.velocity[1] = Vector3f(0, -10, 0);
    p.moduleVelocity[1] = Vector3f(0, 0, 0);
    p.lifetime[1] = p.startLifetime[1] = 10.0f;
    p.seed[1] = 2;
    p.size[1] = 1.0f;
    p.rotation[1] = 0.0f;
    p.color[1] = ColorRGBA32(255, 255, 255, 255);
    spray->PrepareUpdate(0.02f, false);
    spray->Update(0.02f, false, false, 1);  // one ray: the first particle's
    spray->FinishUpdate();
    EXPECT_EQ(spray->GetCollisionModule().GetPlaneCache().Size(), 1u);
    EXPECT_GT(p.velocity[0].y, 0.0f);
    EXPECT_GT(p.velocity[1].y, 0.0f);
    EXPECT_NEAR(p.position[1].y, 0.05f, 1e-3f);
}
}  // namespace

// The frame's particle update inside the player's own loop: where its
// begin and end run, and that the time manager's delta drives it.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Player/PlayerLoopHooks.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Player/TimeManager.h"
#include "Tests/Runtime/Player/PlayerLoopHarness.h"

namespace
{
// Wraps the two particle hooks of the player loop in recorders, runs three frames through the
// harness and checks at which step each call came. The wrapper lambdas capture nothing, so what
// they share sits in these file-level variables: observeStep stores the current step, and each
// wrapper logs it before passing on to the saved hook. The hooks must be saved before they are
// replaced, or a wrapper would end up calling itself.
PlayerLoopStep s_Step = PlayerLoopStep::Count;
std::vector<std::pair<const char*, PlayerLoopStep>> s_Calls;
PlayerLoopHooks::Function s_Begin = nullptr;
PlayerLoopHooks::Function s_End = nullptr;
float s_Deltas = 0.0f;  // the time manager's deltas the begins saw

TEST(ParticlePlayerLoop, TheFrameBeginsAtParticlesBeginAndEndsBeforeRendering)
{
    // A static initialiser runs once per process, so repeating the test does not add the particle
    // bindings a second time.
    [[maybe_unused]] static const bool added = [] {
        AddEngineClassBindings(GetParticlesClassBindings());
        return true;
    }();
    ReleaseMessageHandler();
    InitializeMessageIdentifiers();
    {
        // The inner block ends the harness's life before the message handler is released at the
        // bottom of the test.
        PlayerLoopHarness harness;
        BuildMessageDispatchTable();
        PlayerLoopHooks& hooks = GetPlayerLoopHooks();
        ASSERT_NE(hooks.beginParticleSystemUpdate, nullptr);
        ASSERT_EQ(hooks.endParticleSystemUpdate, &ParticleSystem::EndUpdateAll);
        s_Calls.clear();
        s_Begin = hooks.beginParticleSystemUpdate;
        s_End = hooks.endParticleSystemUpdate;
        hooks.observeStep = [](PlayerLoopStep step) { s_Step = step; };
        hooks.beginParticleSystemUpdate = [] {
            s_Calls.emplace_back("begin", s_Step);
            s_Deltas += GetTimeManager()->GetDeltaTime();
            s_Begin();
        };
        hooks.endParticleSystemUpdate = [] {
            s_Calls.emplace_back("end", s_Step);
            s_End();
        };

        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("fire");
        auto* transform = static_cast<Transform*>(CreateObjectFromCode(Transform::kClassId, 0, kMemBaseObject, 0));
        transform->Reset();
        transform->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject->AttachComponent(*transform);
        auto* system =
            static_cast<ParticleSystem*>(CreateObjectFromCode(ParticleSystem::kClassId, 0, kMemBaseObject, 0));
        system->Reset();
        system->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject->AttachComponent(*system);
        gameObject->Activate();
        ASSERT_TRUE(system->GetState().playing);

        // Zeroed right before the frames, so the sum holds their deltas alone and can be compared
        // with the system's own clock below.
        s_Deltas = 0.0f;
        harness.RunFrames(3, 0.05);
        // More than one frame's 0.05 s must have come through, which rules out a loop that passes
        // on a delta only once.
        EXPECT_GT(s_Deltas, 0.05f);
        // Three frames with one begin and one end each make six entries, which the loop below
        // reads in pairs.
        ASSERT_EQ(s_Calls.size(), 6u);
        for (size_t i = 0; i < s_Calls.size(); i += 2)
        {
            EXPECT_STREQ(s_Calls[i].first, "begin");
            EXPECT_EQ(s_Calls[i].second, PlayerLoopStep::ParticlesBegin);
            EXPECT_STREQ(s_Calls[i + 1].first, "end");
            EXPECT_EQ(s_Calls[i + 1].second, PlayerLoopStep::BeforeRender);
        }
        EXPECT_FALSE(ParticleSystem::AreJobsRunning());
        // The system moved by the time manager's deltas.
        EXPECT_NEAR(system->GetState().cycleTime + system->GetState().pendingTime, s_Deltas, 1e-5f);
        ParticleSystem::RemoveFromActiveList(*system);
    }
    ReleaseMessageHandler();
}
}  // namespace

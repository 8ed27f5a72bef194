// The player loop reaches the manager through the audio module: frames run
// by the player loop harness, the loop's steps and the kit's calls traced.
#include <gtest/gtest.h>

#include "Kits/Audio/AudioKit.h"
#include "Runtime/Audio/AudioManager.h"
#include "Runtime/Audio/AudioModule.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Core/Startup/StartupRegistry.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/PlayerLoopHooks.h"
#include "Runtime/Player/PlayerStartup.h"
#include "Runtime/Player/TimeManager.h"
#include "Tests/Runtime/Audio/AudioTestSupport.h"
#include "Tests/Runtime/Player/PlayerLoopHarness.h"

namespace
{
// Puts the loop's steps into the same trace as the handler and kit calls, so a test can check
// their order by looking at neighbouring entries. Other steps are left out and do not come between
// them.
void TraceStep(PlayerLoopStep step)
{
    if (step == PlayerLoopStep::FixedStepAudio)
        AudioTrace().push_back("step:FixedStepAudio");
    else if (step == PlayerLoopStep::FixedStepBehaviours)
        AudioTrace().push_back("step:FixedStepBehaviours");
    else if (step == PlayerLoopStep::AudioUpdate)
        AudioTrace().push_back("step:AudioUpdate");
}

// Holds the probe and handlers that the audio globals point to, and a player loop harness. SetUp
// installs the globals before it builds the harness; TearDown destroys the harness before it
// clears them.
class AudioModuleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        AudioTrace().clear();
        AudioKit::SetDefaultOutput(AudioKit::OutputType::Offline);
        AudioKit::SetCallProbe(&m_Probe);
        SetAudioObjectHandlers(&m_Handlers);
        m_Harness = std::make_unique<PlayerLoopHarness>();
    }
    void TearDown() override
    {
        // The hooks are global and would go on calling TraceStep in later tests.
        GetPlayerLoopHooks().observeStep = nullptr;
        SetAudioModule(nullptr);
        ResetStartupRegistriesForTesting();
        m_Harness.reset();  // destroys the manager with the object model
        // Cleared only now, because the manager destroyed with the harness may still call the
        // handlers and the probe, which are members of this fixture and live until after TearDown.
        SetAudioObjectHandlers(nullptr);
        AudioKit::SetCallProbe(nullptr);
        AudioKit::SetDefaultOutput(AudioKit::OutputType::Null);
        AudioKit::SetMemoryCallbacks(nullptr, nullptr, nullptr);
        AudioTrace().clear();
    }

    RecordingKitProbe m_Probe;
    RecordingHandlers m_Handlers;
    std::unique_ptr<PlayerLoopHarness> m_Harness;
};

TEST_F(AudioModuleTest, ThePlayerLoopDrivesTheManagerThroughTheModule)
{
    auto* manager = NewObject<AudioManager>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*manager);
    m_Harness->ReplaceManager(kAudioManagerSlot, manager);
    manager->FinishLoad(0);
    ASSERT_NE(manager->GetSystem(), nullptr);
    Vorna::GameObject* listener = Vorna::CreateGameObjectFromCode("listener");
    AudioListNode node(listener);
    manager->AddListener(node);

    // The player's built-in modules register it.
    ResetStartupRegistriesForTesting();
    AddBuiltinModuleRegistration(&RegisterAudioModule, kBuiltinModuleAudio);
    SetBuiltinModuleRegistration(&RegisterBuiltinModules);
    // This runs RegisterBuiltinModules, which in turn calls RegisterAudioModule. A module that is
    // not null shows that the whole chain ran.
    RunModuleRegistrations();
    ASSERT_NE(GetAudioModule(), nullptr);
    EXPECT_EQ(GetModuleRegistrationCount(), 1);

    GetPlayerLoopHooks().observeStep = &TraceStep;
    AudioTrace().clear();
    const double fixedStep = m_Harness->Time()->GetFixedDeltaTime();
    m_Harness->RunFrames(1, 0.0);
    m_Harness->RunFrames(3, fixedStep * 2.0);

    int frames = 0, fixedUpdates = 0;
    const std::vector<std::string>& trace = AudioTrace();
    // Looks at neighbours in the trace: an AudioUpdate step must be followed at once by the
    // listener's frame update and then by the kit's update, so the kit works with the listener's
    // new state. A fixed listener update must stand directly between the two fixed steps.
    for (size_t i = 0; i < trace.size(); ++i)
    {
        if (trace[i] == "step:AudioUpdate")
        {
            ++frames;
            ASSERT_LT(i + 2, trace.size());
            EXPECT_EQ(trace[i + 1], "handler:UpdateListener(frame) listener");
            EXPECT_EQ(trace[i + 2], "System::Update()");
        }
        if (trace[i] == "handler:UpdateListener(fixed) listener")
        {
            ++fixedUpdates;
            // The index is unsigned, so i - 1 would wrap around at 0.
            ASSERT_GT(i, 0u);
            ASSERT_LT(i + 1, trace.size());
            EXPECT_EQ(trace[i - 1], "step:FixedStepAudio");
            EXPECT_EQ(trace[i + 1], "step:FixedStepBehaviours") << "before the fixed-update behaviours";
        }
    }
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(TraceStartingWith("System::Update(").size(), 4u) << "one update per frame";
    // The loop above checks only the listener updates it finds; equal counts also rule out a fixed
    // audio step that updated no listener.
    EXPECT_EQ(size_t(fixedUpdates), TraceStartingWith("step:FixedStepAudio").size());
    // Three frames of two fixed steps make 6, and the bound lets one be missing. The frame count
    // is exact: 1 + 3 = 4.
    EXPECT_GE(fixedUpdates, 5) << "two fixed steps in each of the later frames";

    AudioTrace().clear();
    // The trace was cleared just before, so clock reads from the frames do not count. The pause
    // reaches the manager through the registered module.
    SetPlayerPause(kPlayerPaused);
    EXPECT_TRUE(manager->IsPaused());
    EXPECT_EQ(TraceStartingWith("System::GetDSPClock("), std::vector<std::string>{"System::GetDSPClock()"})
        << "the pause read the clock once";
    SetPlayerPause(kPlayerRunning);
    EXPECT_FALSE(manager->IsPaused());
    // The node is a local in the manager's listener list, and the manager lives on until TearDown,
    // so the node leaves the list here.
    node.Unlink();
}

// No audio manager is put into the slot here, unlike in the test above. Each call must then return
// without reaching a handler or the kit, and the trace emptied in SetUp must still be empty at the
// end.
TEST_F(AudioModuleTest, WithoutAManagerTheModuleDoesNothing)
{
    RegisterAudioModule();
    IAudio* audio = GetAudioModule();
    ASSERT_NE(audio, nullptr);
    audio->Update();
    audio->FixedUpdate();
    audio->SetPause(true);
    audio->UpdateVideoTextures();
    audio->StopVideoTextures();
    audio->PauseVideoTextures();
    EXPECT_EQ(AudioTrace(), std::vector<std::string>{});
}
}  // namespace

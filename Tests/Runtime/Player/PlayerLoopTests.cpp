#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerLoopHooks.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Player/ScreenManager.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Scene/BehaviourManager.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Tests/Runtime/Player/PlayerLoopHarness.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using Strings = std::vector<std::string>;

// --- The phase trace ---
// Step names as the loop announces them, and, indented by two blanks, the
// calls the stand-ins below receive.

Strings& Trace()
{
    // One trace for the whole process, because the callbacks and hooks are plain functions with no
    // object to write to. It outlives a test, so the fixture clears it before and after.
    static Strings trace;
    return trace;
}

// The two blanks tell a received call from a step name. A test that searches the trace has to
// spell them out, as in "  update.Update".
void Record(const std::string& call)
{
    Trace().push_back("  " + call);
}

// Adds the name without blanks, so the calls a step makes follow it as an indented group.
void ObserveStep(PlayerLoopStep step)
{
    Trace().push_back(GetPlayerLoopStepName(step));
}

// Counts whole entries, not substrings: "TimeUpdate" does not count "  TimeManager::Update".
int CountInTrace(const std::string& entry)
{
    return int(std::count(Trace().begin(), Trace().end(), entry));
}

// The trace from the first `from` up to (not including) the next `to`.
Strings TraceBetween(const std::string& from, const std::string& to)
{
    // A missing `from` gives an empty result, and a missing `to` gives everything up to the end of
    // the trace. The search for `to` starts at `from` itself, so the two have to differ.
    auto begin = std::find(Trace().begin(), Trace().end(), from);
    auto end = std::find(begin, Trace().end(), to);
    return Strings(begin, end);
}

// --- Stand-ins ---

// The module callbacks, each recording "PlayerLoopCallbacks.<entry>".
struct CallbackSlot
{
    // A pointer to member lets one row serve both to install the entry and to name it in the
    // trace.
    PlayerLoopCallbacks::Entry PlayerLoopCallbacks::*entry;
    const char* name;
};
// The order of the rows has no effect on the trace, since an index ties each member to its own
// name. The names must match those in the expected frame below.
constexpr CallbackSlot kCallbackSlots[] = {
    {&PlayerLoopCallbacks::AnimatorFixedUpdateSecondPass, "AnimatorFixedUpdateSecondPass"},
    {&PlayerLoopCallbacks::AnimatorUpdateSecondPass, "AnimatorUpdateSecondPass"},
    {&PlayerLoopCallbacks::AnimatorUpdateFirstPass, "AnimatorUpdateFirstPass"},
    {&PlayerLoopCallbacks::AnimatorFixedUpdateFirstPass, "AnimatorFixedUpdateFirstPass"},
    {&PlayerLoopCallbacks::PhysicsFixedUpdate, "PhysicsFixedUpdate"},
    {&PlayerLoopCallbacks::PhysicsInterpolateBodies, "PhysicsInterpolateBodies"},
    {&PlayerLoopCallbacks::PhysicsZeroTimeStep, "PhysicsZeroTimeStep"},
    {&PlayerLoopCallbacks::PhysicsUpdateSecondaryScenes, "PhysicsUpdateSecondaryScenes"},
    {&PlayerLoopCallbacks::PhysicsResetInterpolatedPoses, "PhysicsResetInterpolatedPoses"},
    {&PlayerLoopCallbacks::Physics2DDynamicUpdate, "Physics2DDynamicUpdate"},
    {&PlayerLoopCallbacks::Physics2DFixedUpdate, "Physics2DFixedUpdate"},
    {&PlayerLoopCallbacks::Physics2DResetInterpolations, "Physics2DResetInterpolations"},
    {&PlayerLoopCallbacks::NavMeshUpdate, "NavMeshUpdate"},
    {&PlayerLoopCallbacks::LegacyAnimationUpdate, "LegacyAnimationUpdate"},
};
// A new entry in the callback struct stops the build here until a row is added. The check compares
// sizes alone, so the added row has to name a member that is not listed yet. It also relies on the
// struct holding nothing but entries.
static_assert(sizeof(PlayerLoopCallbacks) == std::size(kCallbackSlots) * sizeof(PlayerLoopCallbacks::Entry),
              "a stand-in for every entry");
// Shared with the test that removes the callbacks, which filters the expected frame by this
// prefix.
constexpr char kCallbackPrefix[] = "PlayerLoopCallbacks.";

// An entry receives no argument that says which one was called, so each index gets a function of
// its own with the row number built in.
template <size_t I>
void RecordCallback()
{
    Record(std::string(kCallbackPrefix) + kCallbackSlots[I].name);
}

// The fold over the comma operator expands to one assignment per index: row 0 gets
// RecordCallback<0>, row 1 gets RecordCallback<1>, and so on.
template <size_t... I>
void InstallCallbacks(std::index_sequence<I...>)
{
    ((GetPlayerLoopCallbacks().*kCallbackSlots[I].entry = &RecordCallback<I>), ...);
}

// The hooks of the libraries above the player that take no arguments.
struct HookSlot
{
    PlayerLoopHooks::Function PlayerLoopHooks::*hook;
    const char* name;
};
// Hooks with other signatures cannot share this member type, so they are left out here and
// installed one by one further down.
constexpr HookSlot kHookSlots[] = {
    {&PlayerLoopHooks::updateProceduralMaterials, "UpdateProceduralMaterials"},
    {&PlayerLoopHooks::notifyBecameInvisible, "NotifyBecameInvisible"},
    {&PlayerLoopHooks::collectTextMeshGenerators, "CollectTextMeshGenerators"},
    {&PlayerLoopHooks::deliverShellManagedEvents, "DeliverShellManagedEvents"},
    {&PlayerLoopHooks::processQueuedGUIEvents, "ProcessQueuedGUIEvents"},
    {&PlayerLoopHooks::updateMasterServer, "UpdateMasterServer"},
    {&PlayerLoopHooks::beginParticleSystemUpdate, "BeginParticleSystemUpdate"},
    {&PlayerLoopHooks::updateLegacyParticleEmitters, "UpdateLegacyParticleEmitters"},
    {&PlayerLoopHooks::endParticleSystemUpdate, "EndParticleSystemUpdate"},
    {&PlayerLoopHooks::updateRenderersBeforeRender, "UpdateRenderersBeforeRender"},
    {&PlayerLoopHooks::skinVisibleRenderers, "SkinVisibleRenderers"},
    {&PlayerLoopHooks::deliverQueuedMessages, "DeliverQueuedMessages"},
    {&PlayerLoopHooks::renderOffscreenCameras, "RenderOffscreenCameras"},
    {&PlayerLoopHooks::renderCameras, "RenderCameras"},
    {&PlayerLoopHooks::repaintGUI, "RepaintGUI"},
    {&PlayerLoopHooks::clearIntermediateRenderers, "ClearIntermediateRenderers"},
    {&PlayerLoopHooks::deliverQueuedGameCenterCallback, "DeliverQueuedGameCenterCallback"},
};

// Works as RecordCallback does, but without a prefix, so a hook appears in the trace under its
// bare name.
template <size_t I>
void RecordHook()
{
    Record(kHookSlots[I].name);
}

template <size_t... I>
void InstallPlainHooks(std::index_sequence<I...>)
{
    ((GetPlayerLoopHooks().*kHookSlots[I].hook = &RecordHook<I>), ...);
}

// The scripting layer's mouse events: a method that is found or not, and
// the invocations it received.
struct MouseEventsScripting
{
    // With these defaults a frame records "DoSendMouseEvents(1, 1)", which is what the expected
    // frame lists.
    bool methodExists = true;
    bool guiUsedMouse = true;
    int finds = 0;
    std::vector<std::pair<int, int>> invocations;
};
MouseEventsScripting s_Scripting;
ScriptingMethod* const kSendMouseEventsMethod = reinterpret_cast<ScriptingMethod*>(uintptr_t(0x5e7d));

// Counts the lookup before answering, so failed lookups count too and a test can tell "not found"
// from "not asked".
ScriptingMethod* FindSendMouseEvents()
{
    Record("FindSendMouseEvents");
    ++s_Scripting.finds;
    return s_Scripting.methodExists ? kSendMouseEventsMethod : nullptr;
}

// Keeps the arguments twice: as text in the trace for the order tests, and as a pair for the test
// that checks the values alone.
void InvokeSendMouseEvents(ScriptingMethod* method, int mouseUsed, int skipTextureCameras)
{
    EXPECT_EQ(method, kSendMouseEventsMethod);
    Record("DoSendMouseEvents(" + std::to_string(mouseUsed) + ", " + std::to_string(skipTextureCameras) + ")");
    s_Scripting.invocations.emplace_back(mouseUsed, skipTextureCameras);
}

bool GetGUIMouseUsed()
{
    Record("GetGUIMouseUsed");
    return s_Scripting.guiUsedMouse;
}

// Sets all three hooks together. A test that wants one of them missing must clear it after this
// call, as the "no GUI" case does.
void InstallMouseEventHooks()
{
    PlayerLoopHooks& hooks = GetPlayerLoopHooks();
    hooks.findSendMouseEvents = &FindSendMouseEvents;
    hooks.invokeSendMouseEvents = &InvokeSendMouseEvents;
    hooks.getGUIMouseUsed = &GetGUIMouseUsed;
}

void InstallAllHooks()
{
    InstallPlainHooks(std::make_index_sequence<std::size(kHookSlots)>());
    InstallMouseEventHooks();
    // The argument goes into the entry, so the expected frame also fixes the value the loop passes
    // (15).
    GetPlayerLoopHooks().collectTemporaryRenderTextures = [](int unusedFrames) {
        Record("CollectTemporaryRenderTextures(" + std::to_string(unusedFrames) + ")");
    };
}

// Records without doing anything. SetPause, StopVideoTextures and PauseVideoTextures do not occur
// in the expected frame, so a loop that called one of them would fail the order test.
class TracingAudio : public IAudio
{
public:
    void SetPause(bool) override { Record("IAudio::SetPause"); }
    void FixedUpdate() override { Record("IAudio::FixedUpdate"); }
    void Update() override { Record("IAudio::Update"); }
    void StopVideoTextures() override { Record("IAudio::StopVideoTextures"); }
    void UpdateVideoTextures() override { Record("IAudio::UpdateVideoTextures"); }
    void PauseVideoTextures() override { Record("IAudio::PauseVideoTextures"); }
};

// The device's frame operations, recorded and then done as the Null device
// does them.
class TracingDevice : public GfxDeviceNull
{
public:
    // Recorded before the base class answers, so the trace shows that the question was asked
    // whatever the answer was. The loop asks several times in a frame, and each time leaves an
    // entry.
    bool IsValidState() override
    {
        Record("IsValidState");
        return GfxDeviceNull::IsValidState();
    }
    bool HandleInvalidState() override
    {
        Record("HandleInvalidState");
        return GfxDeviceNull::HandleInvalidState();
    }
    void BeginFrame() override
    {
        Record("BeginFrame");
        GfxDeviceNull::BeginFrame();
    }
    void EndFrame() override
    {
        Record("EndFrame");
        GfxDeviceNull::EndFrame();
    }
    void PresentFrame() override
    {
        Record("PresentFrame");
        GfxDeviceNull::PresentFrame();
    }
    void ResetFrameStats() override
    {
        Record("ResetFrameStats");
        GfxDeviceNull::ResetFrameStats();
    }
};

// Forwards to the base class after recording, so the screen manager's own behaviour stays in place
// during traced frames.
class TracingScreen : public ScreenManager
{
public:
    void SetCursorInWindow(bool inWindow) override
    {
        Record("SetCursorInWindow");
        ScreenManager::SetCursorInWindow(inWindow);
    }
    void ApplyRequestedResolution() override
    {
        Record("ApplyRequestedResolution");
        ScreenManager::ApplyRequestedResolution();
    }
};

class TracingTime : public TimeManager
{
public:
    explicit TracingTime(int label) : TimeManager(label) {}
    // The base update has to run: the tests read the game time, the frame count and the number of
    // fixed steps that result from it.
    void Update() override
    {
        Record("TimeManager::Update");
        TimeManager::Update();
    }
};

// A script behaviour (MonoBehaviour's id) in one of the four managers. It
// records "<label>.<operation>" and runs the test's action, if any.
class ProbeBehaviour : public Behaviour
{
public:
    static constexpr int kClassId = 114;
    explicit ProbeBehaviour(int label) : Behaviour(label) {}
    int GetClassIdVirtual() const override { return kClassId; }

    // Which of the three arrives depends on the manager the probe was added to. The probes in the
    // behaviour manager and in the update manager both receive Update, so only their labels tell
    // them apart.
    void Update() override { Called("Update"); }
    void FixedUpdate() override { Called("FixedUpdate"); }
    void LateUpdate() override { Called("LateUpdate"); }

    std::string label;
    // AddToManager reads this, so it has to be set before the probe is enabled. It holds a
    // function rather than a manager, so the manager is looked up at the time of adding.
    BaseBehaviourManager* (*manager)() = &GetBehaviourManager;
    std::function<void()> action;
    int calls = 0;

protected:
    void AddToManager() override { manager()->AddBehaviour(m_Node, 0); }
    // Removal needs only the node, not the manager it was added to.
    void RemoveFromManager() override { BaseBehaviourManager::RemoveBehaviour(m_Node); }

private:
    // Counts and records before running the action, so whatever the action records comes after the
    // probe's own entry. The recursion test depends on that order.
    void Called(const char* operation)
    {
        ++calls;
        Record(label + "." + operation);
        if (action)
            action();
    }
    // Lives inside the probe and points back to it, so the list entry needs no allocation of its
    // own.
    BehaviourListNode m_Node{this};
};

// A delayed call that records "DelayedCalls(<mode>)" and queues itself
// again, so that it runs once in every pass of its phase.
struct DelayedProbe
{
    int mode;
};
// Static, because the queued calls keep pointers to these elements as their user data from one
// frame to the next. In the expected frame the modes show as 4, 1, 2 and 32; mode 2 runs twice
// there, once after Update and once after LateUpdate.
DelayedProbe s_DelayedProbes[] = {{kRunStartupFrame}, {kRunFixedFrameRate}, {kRunDynamicFrameRate}, {kEndOfFrame}};

void RunDelayedProbe(Object* object, void* userData)
{
    auto* probe = static_cast<DelayedProbe*>(userData);
    Record("DelayedCalls(" + std::to_string(probe->mode) + ")");
    // Queues the same function again with no delay and the same mode; without this the entry would
    // appear in one pass and then no more. The expected frame has one entry per pass, so it relies
    // on a call queued during a pass waiting for the next one.
    GetDelayedCallManager()->CallDelayed(&RunDelayedProbe, object, 0.0f, probe, 0.0f, nullptr, probe->mode);
}

// A plain function because the harness option is a raw function pointer, which cannot carry
// captures.
std::unique_ptr<ScreenManager> MakeTracingScreen()
{
    return std::make_unique<TracingScreen>();
}

// --- The fixture ---

class PlayerLoopTest : public testing::Test
{
protected:
    // The trace and the scripting state are static, so leftovers from an earlier test in the same
    // process have to be cleared here.
    void SetUp() override
    {
        Trace().clear();
        s_Scripting = MouseEventsScripting();
    }
    void TearDown() override
    {
        // The harness goes first, so anything recorded while it is torn down is dropped with the
        // rest of the trace.
        m_Harness.reset();
        Trace().clear();
    }

    void Start(PlayerLoopHarness::Options options = {})
    {
        // The explicit reset matters: the assignment below would construct the new harness before
        // destroying the old one, and only one may exist at a time.
        m_Harness.reset();
        m_Harness = std::make_unique<PlayerLoopHarness>(std::move(options));
    }

    /// Everything traced: device, screen, time manager, every hook and
    /// callback, audio, a probe in each behaviour manager and a delayed
    /// call in each phase.
    void StartTraced()
    {
        PlayerLoopHarness::Options options;
        options.device = std::make_unique<TracingDevice>();
        options.screenManagerFactory = &MakeTracingScreen;
        Start(std::move(options));

        // The harness has already made its own time manager, so this one takes over its slot. It
        // must be registered before ReplaceManager is called, and no frame may run in between.
        auto* time = NewObject<TracingTime>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*time);
        m_Harness->ReplaceManager(kTimeManagerSlot, time);

        InstallCallbacks(std::make_index_sequence<std::size(kCallbackSlots)>());
        InstallAllHooks();
        // The module slot keeps a pointer to a fixture member. The member therefore has to outlive
        // the harness, which the declaration order below and TearDown both ensure.
        SetAudioModule(&m_Audio);
        // Has to come before the delayed calls, which are queued on the m_Update object made here.
        MakeProbes();
        // Queues the first call of each mode; from then on RunDelayedProbe keeps them going.
        for (DelayedProbe& probe : s_DelayedProbes)
            m_Harness->DelayedCalls()->CallDelayed(&RunDelayedProbe, m_Update, 0.0f, &probe, 0.0f, nullptr,
                                                   probe.mode);
        // Step names enter the trace only with this observer. Tests that use Start alone get no
        // step names unless they set it themselves.
        GetPlayerLoopHooks().observeStep = &ObserveStep;
    }

    // Needs a harness, since the probes are registered in its object model. The pointers become
    // invalid when the harness is reset, so every new harness needs new probes before they are
    // used again.
    void MakeProbes()
    {
        m_Update = MakeProbe("update", &GetBehaviourManager);
        m_Fixed = MakeProbe("fixed", &GetFixedBehaviourManager);
        m_Late = MakeProbe("late", &GetLateBehaviourManager);
        m_UpdateManager = MakeProbe("updateManager", &GetUpdateManager);
    }

    static ProbeBehaviour* MakeProbe(const char* label, BaseBehaviourManager* (*manager)())
    {
        auto* probe = NewObject<ProbeBehaviour>(kMemBaseObject);
        AllocateInstanceIdAndInsert(*probe);
        // Label and manager are set before the probe is enabled, because enabling it is what adds
        // it to a manager. Set later, the probe would sit in the default manager.
        probe->label = label;
        probe->manager = manager;
        probe->UpdateEnabledState(true);  // enabled, and active as if on an active game object
        return probe;
    }

    PlayerLoopHarness& Harness() { return *m_Harness; }

    // Declared before the harness, so it is destroyed after it.
    TracingAudio m_Audio;
    std::unique_ptr<PlayerLoopHarness> m_Harness;
    ProbeBehaviour* m_Update = nullptr;
    ProbeBehaviour* m_Fixed = nullptr;
    ProbeBehaviour* m_Late = nullptr;
    ProbeBehaviour* m_UpdateManager = nullptr;
};

// --- The order of one frame ---

// One frame with two fixed steps, everything present.
const char* const kFrameWithTwoFixedSteps[] = {
    "ReentryGuard",
    "DeviceCheck",
    "  IsValidState",
    "ProceduralMaterials",
    "  UpdateProceduralMaterials",
    "CursorInWindow",
    "  SetCursorInWindow",
    "TimeUpdate",
    "  TimeManager::Update",
    "WebStreams",
    "Preloading",
    "BecameInvisible",
    "  NotifyBecameInvisible",
    "TemporaryRenderTextures",
    "  CollectTemporaryRenderTextures(15)",
    "TextMeshes",
    "  CollectTextMeshGenerators",
    "ProcessInput",
    "StartupDelayedCalls",
    "  DelayedCalls(4)",
    "ZeroTimePhysics",
    "ShellManagedEvents",
    "  DeliverShellManagedEvents",
    // the first fixed step
    "FixedStepResetInterpolation",
    "  PlayerLoopCallbacks.PhysicsResetInterpolatedPoses",
    "  PlayerLoopCallbacks.Physics2DResetInterpolations",
    "FixedStepAudio",
    "  IAudio::FixedUpdate",
    "FixedStepBehaviours",
    "  fixed.FixedUpdate",
    "FixedStepAnimation",
    "  PlayerLoopCallbacks.AnimatorFixedUpdateFirstPass",
    "  PlayerLoopCallbacks.LegacyAnimationUpdate",
    "FixedStepPhysics",
    "  PlayerLoopCallbacks.PhysicsFixedUpdate",
    "  PlayerLoopCallbacks.Physics2DFixedUpdate",
    "FixedStepAnimatorSecondPass",
    "  PlayerLoopCallbacks.AnimatorFixedUpdateSecondPass",
    "FixedStepDelayedCalls",
    "  DelayedCalls(1)",
    // the second fixed step
    "FixedStepAudio",
    "  IAudio::FixedUpdate",
    "FixedStepBehaviours",
    "  fixed.FixedUpdate",
    "FixedStepAnimation",
    "  PlayerLoopCallbacks.AnimatorFixedUpdateFirstPass",
    "  PlayerLoopCallbacks.LegacyAnimationUpdate",
    "FixedStepPhysics",
    "  PlayerLoopCallbacks.PhysicsFixedUpdate",
    "  PlayerLoopCallbacks.Physics2DFixedUpdate",
    "FixedStepAnimatorSecondPass",
    "  PlayerLoopCallbacks.AnimatorFixedUpdateSecondPass",
    "FixedStepDelayedCalls",
    "  DelayedCalls(1)",
    // the rest of the frame
    "Interpolation",
    "  PlayerLoopCallbacks.PhysicsInterpolateBodies",
    "  PlayerLoopCallbacks.Physics2DDynamicUpdate",
    "TextFieldFlag",
    "GUIEvents",
    "  ProcessQueuedGUIEvents",
    "MouseEvents",
    "  FindSendMouseEvents",
    "  GetGUIMouseUsed",
    "  DoSendMouseEvents(1, 1)",
    "NavMesh",
    "  PlayerLoopCallbacks.NavMeshUpdate",
    "Update",
    "  update.Update",
    "  DelayedCalls(2)",
    "Animation",
    "  PlayerLoopCallbacks.AnimatorUpdateFirstPass",
    "  PlayerLoopCallbacks.LegacyAnimationUpdate",
    "  PlayerLoopCallbacks.AnimatorUpdateSecondPass",
    "MasterServer",
    "  UpdateMasterServer",
    "ParticlesBegin",
    "  BeginParticleSystemUpdate",
    "LateUpdate",
    "  late.LateUpdate",
    "  DelayedCalls(2)",
    "AudioUpdate",
    "  IAudio::Update",
    "BeforeRender",
    "  UpdateLegacyParticleEmitters",
    "  IsValidState",
    "  PlayerLoopCallbacks.PhysicsUpdateSecondaryScenes",
    "  EndParticleSystemUpdate",
    "  UpdateRenderersBeforeRender",
    "Skinning",
    "  IsValidState",
    "  SkinVisibleRenderers",
    "QueuedMessages",
    "  DeliverQueuedMessages",
    "UpdateManager",
    "  updateManager.Update",
    "VideoTextures",
    "  IsValidState",
    "  IAudio::UpdateVideoTextures",
    "Rendering",
    // PlayerRender
    "RenderBeginFrame",
    "  BeginFrame",
    "  IsValidState",
    "RenderCameras",
    "  RenderOffscreenCameras",
    "  RenderCameras",
    "RenderGUIRepaint",
    "  RepaintGUI",
    "RenderDone",
    // back in the loop: end of frame and present
    "  DelayedCalls(32)",
    "  EndFrame",
    "  PresentFrame",
    "IntermediateRenderers",
    "  ClearIntermediateRenderers",
    "ApplyResolution",
    "  ApplyRequestedResolution",
    "InputEndFrame",
    "TextFieldReset",
    "AllocatorUpkeep",
    "GameCenterCallback",
    "  DeliverQueuedGameCenterCallback",
    "ResetFrameStats",
    "  ResetFrameStats",
    "Done",
};

// The first two frames after a time reset advance 0 and 0.02 s; the third
// follows the clock: 0.05 s more puts the frame at 0.07 s, two fixed steps
// (0.04, 0.06) past the second frame's one.
void RunToTheFrameWithTwoFixedSteps(PlayerLoopHarness& harness)
{
    // Both calls leave the clock alone: RunFrames advances by 0 s by default and RunFrame does not
    // touch it. The clear in between drops the two warm-up frames, so the trace holds the third
    // frame alone.
    harness.RunFrames(2);
    harness.AdvanceClock(0.05);
    Trace().clear();
    harness.RunFrame();
}

TEST_F(PlayerLoopTest, OneFrameRunsEveryStepInOrder)
{
    StartTraced();
    RunToTheFrameWithTwoFixedSteps(Harness());
    // Compares the complete lists, so a missing, an additional or a misplaced entry fails the
    // test.
    EXPECT_EQ(Trace(), Strings(std::begin(kFrameWithTwoFixedSteps), std::end(kFrameWithTwoFixedSteps)));
}

TEST_F(PlayerLoopTest, WithoutModuleCallbacksEveryOtherStepStillRunsInOrder)
{
    StartTraced();
    // Clears the entries that StartTraced has just installed, leaving the hooks, audio and
    // behaviours in place.
    GetPlayerLoopCallbacks() = {};
    RunToTheFrameWithTwoFixedSteps(Harness());

    Strings expected;
    // With position 0, rfind matches only at the very start of the entry. The indented callback
    // lines are dropped, while the step names around them stay: "FixedStepPhysics" is still
    // expected, with nothing below it.
    for (const char* entry : kFrameWithTwoFixedSteps)
        if (std::string(entry).rfind(std::string("  ") + kCallbackPrefix, 0) != 0)
            expected.push_back(entry);
    EXPECT_EQ(Trace(), expected);
}

TEST_F(PlayerLoopTest, WithNothingInstalledAFrameStillRuns)
{
    // No managers, no screen, no device, no hooks, no modules: every step
    // is announced, none has anything to call, and no fixed step runs
    // without a time manager.
    PlayerLoopHarness::Options options;
    options.makeManagers = false;
    options.publishDevice = false;
    Start(std::move(options));
    GetPlayerLoopHooks().observeStep = &ObserveStep;
    LogCapture log;
    // The counter is not tied to one harness, so tests compare it with its value before the frames
    // rather than with a fixed number.
    const int32_t framesBefore = GetPlayerFrameCounter();

    // The second frame shows that the first one released the re-entry guard and left nothing
    // behind that changes the order.
    EXPECT_TRUE(Harness().RunFrame());
    EXPECT_TRUE(Harness().RunFrame());

    EXPECT_EQ(GetPlayerFrameCounter(), framesBefore + 2);
    EXPECT_TRUE(log.Entries().empty());
    // Keeps the entries without a leading blank, except the fixed-step ones. "  IsValidState" and
    // "FixedStepAudio" are dropped, "Interpolation" stays. The render steps stay too, as they are
    // announced even without a device.
    Strings expected;
    for (const char* entry : kFrameWithTwoFixedSteps)
        if (entry[0] != ' ' && std::string(entry).rfind("FixedStep", 0) != 0)
            expected.push_back(entry);
    Strings twoFrames = expected;
    twoFrames.insert(twoFrames.end(), expected.begin(), expected.end());
    EXPECT_EQ(Trace(), twoFrames);
}

// --- Fixed steps on the injected clock ---

TEST_F(PlayerLoopTest, FixedStepsFollowTheClockAndTheTimeScale)
{
    // Frames at t0, t0 and t0 + 2 s after a time reset.
    struct Case
    {
        const char* name;
        float timeScale;
        // Expected fixed steps in each of the three frames.
        int steps[3];
        // Expected game time after each frame, in seconds.
        double frameTime[3];
    };
    // At real speed the third frame ends at 0.353 s. Steps at 0 and 0.02 are done, so those at
    // 0.04 to 0.34 remain: 16. At half speed the 1/3 s limit applies before scaling and adds 1/6
    // s, so the frame ends at 0.177 s with steps at 0.02 to 0.16: 8.
    const Case kCases[] = {
        // Third frame: limited to the 1/3 s maximum timestep.
        {"real speed", 1.0f, {1, 1, 16}, {0.0, 0.02, 0.02 + 1.0 / 3.0}},
        // The second frame's 0.01 s does not reach the next step.
        {"half speed", 0.5f, {1, 0, 8}, {0.0, 0.01, 0.01 + 1.0 / 6.0}},
        // Only the step right after the reset.
        {"stopped", 0.0f, {1, 0, 0}, {0.0, 0.0, 0.0}},
    };
    // The second frame needs no advance, because the frame after a reset moves by 0.02 s of its
    // own accord. The 2 s are well above the maximum timestep, so the third frame shows the limit
    // at work.
    const double kAdvance[3] = {0.0, 0.0, 2.0};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        StartTraced();
        Harness().Time()->SetTimeScale(c.timeScale);
        std::vector<double> fixedTimes;
        // Inside a fixed step the current time is the step's own time, not the frame's, so this
        // collects the time of each step.
        m_Fixed->action = [&] { fixedTimes.push_back(GetTimeManager()->GetCurTime()); };
        // The legacy animations pick their list by the in-fixed-step flag.
        static int s_LegacyInFixedStep;
        // Both counters are static so that the callback below can reach them without a capture,
        // which a plain function pointer could not hold.
        static int s_LegacyInFrame;
        s_LegacyInFixedStep = s_LegacyInFrame = 0;
        GetPlayerLoopCallbacks().LegacyAnimationUpdate = [] {
            ++(GetTimeManager()->IsUsingFixedTimeStep() ? s_LegacyInFixedStep : s_LegacyInFrame);
        };

        for (int frame = 0; frame < 3; ++frame)
        {
            SCOPED_TRACE("frame " + std::to_string(frame + 1));
            Trace().clear();
            fixedTimes.clear();
            s_LegacyInFixedStep = s_LegacyInFrame = 0;
            Harness().AdvanceClock(kAdvance[frame]);
            ASSERT_TRUE(Harness().RunFrame());

            const int steps = c.steps[frame];
            EXPECT_NEAR(Harness().Time()->GetCurTime(), c.frameTime[frame], 1e-6);
            // These entries belong to the body of the step, so each of them must occur as often as
            // the step itself.
            EXPECT_EQ(CountInTrace("  fixed.FixedUpdate"), steps);
            EXPECT_EQ(CountInTrace("  DelayedCalls(1)"), steps);
            EXPECT_EQ(CountInTrace("  PlayerLoopCallbacks.PhysicsFixedUpdate"), steps);
            EXPECT_EQ(s_LegacyInFixedStep, steps);
            // One call per frame comes from outside the fixed steps, even when time stands still.
            EXPECT_EQ(s_LegacyInFrame, 1);
            // First-step-only entries: once per frame that steps at all.
            EXPECT_EQ(CountInTrace("  PlayerLoopCallbacks.PhysicsResetInterpolatedPoses"), steps > 0 ? 1 : 0);
            EXPECT_EQ(CountInTrace("  PlayerLoopCallbacks.Physics2DResetInterpolations"), steps > 0 ? 1 : 0);
            // Depends on the time scale and not on the number of steps: the first stopped frame
            // runs a fixed step and still makes this call.
            EXPECT_EQ(CountInTrace("  PlayerLoopCallbacks.PhysicsZeroTimeStep"), c.timeScale == 0.0f ? 1 : 0);
            EXPECT_EQ(CountInTrace("  update.Update"), 1);
            EXPECT_EQ(CountInTrace("  late.LateUpdate"), 1);
            if (frame == 0)
            {
                ASSERT_EQ(fixedTimes.size(), 1u);
                EXPECT_EQ(fixedTimes[0], 0.0) << "the first step runs at fixed time 0";
            }
            // Compares neighbours within one frame, since the list is cleared before each. With no
            // step or a single one there is nothing to compare.
            for (size_t i = 1; i < fixedTimes.size(); ++i)
                EXPECT_NEAR(fixedTimes[i] - fixedTimes[i - 1], 0.02, 1e-6);
        }
        // Also removes the probe whose action refers to this row's local vector.
        m_Harness.reset();
    }
}

TEST_F(PlayerLoopTest, ChangingTheTimeScaleDoesNotMakeGameTimeJump)
{
    StartTraced();
    Harness().RunFrames(2);  // the reset's two frames: 0, then 0.02 s
    struct Row
    {
        float timeScale;
        double advanceSeconds;
        double expectedDelta;
    };
    // The expected change is the advance times the scale, for example 0.1 s at 0.5 gives 0.05 s.
    // The advances stay below the 1/3 s maximum timestep, so the limit plays no part. The rows run
    // on one harness, so each starts where the last one ended.
    const Row kRows[] = {
        {1.0f, 0.1, 0.1}, {0.5f, 0.1, 0.05}, {0.5f, 0.2, 0.1}, {1.0f, 0.1, 0.1}, {2.0f, 0.1, 0.2}, {1.0f, 0.1, 0.1},
    };
    double previous = Harness().Time()->GetCurTime();
    for (size_t i = 0; i < std::size(kRows); ++i)
    {
        SCOPED_TRACE("row " + std::to_string(i));
        Harness().Time()->SetTimeScale(kRows[i].timeScale);
        Harness().AdvanceClock(kRows[i].advanceSeconds);
        ASSERT_TRUE(Harness().RunFrame());
        const double now = Harness().Time()->GetCurTime();
        // Checked in two ways: the difference between two readings shows a jump in the game time,
        // and the reported delta has to agree with it.
        EXPECT_NEAR(now - previous, kRows[i].expectedDelta, 1e-6);
        EXPECT_NEAR(Harness().Time()->GetDeltaTime(), kRows[i].expectedDelta, 1e-6);
        previous = now;
    }
}

// --- Failure paths ---

TEST_F(PlayerLoopTest, ARecursiveCallIsRefusedAndTheOuterFrameGoesOn)
{
    StartTraced();
    Harness().RunFrames(2);
    // Starts false, so the true checked below can only come from the inner call: a refused call
    // still answers true.
    bool innerResult = false;
    // Runs in the middle of the outer frame's Update step, while the guard is held.
    m_Update->action = [&] {
        Record("inner call");
        innerResult = PlayerLoop();
    };
    const int32_t framesBefore = GetPlayerFrameCounter();
    const int timeFramesBefore = Harness().Time()->GetFrameCount();
    LogCapture log;
    Trace().clear();

    EXPECT_TRUE(Harness().RunFrame());

    EXPECT_TRUE(innerResult);
    const std::vector<LogCapture::Entry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, kPlayerLoopCalledRecursively);
    EXPECT_EQ(entries[0].type, LogType_Error);
    // The inner call stopped at its guard; the outer frame ran to its end,
    // counted once.
    EXPECT_EQ(TraceBetween("  update.Update", "  DelayedCalls(2)"),
              (Strings{"  update.Update", "  inner call", "ReentryGuard"}));
    EXPECT_EQ(Trace().back(), "Done");
    // The inner call did not get as far as the time update, so the game time advanced once.
    EXPECT_EQ(CountInTrace("TimeUpdate"), 1);
    EXPECT_EQ(GetPlayerFrameCounter(), framesBefore + 1);
    EXPECT_EQ(Harness().Time()->GetFrameCount(), timeFramesBefore + 1);

    // The guard was released: the next frame runs without a word.
    m_Update->action = nullptr;
    log.Clear();
    EXPECT_TRUE(Harness().RunFrame());
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_EQ(GetPlayerFrameCounter(), framesBefore + 2);
}

TEST_F(PlayerLoopTest, ALostDeviceAtTheFrameStartSkipsTheFrame)
{
    struct Case
    {
        const char* name;
        // 0 means never; otherwise the number of the attempt that succeeds.
        int recoverOnAttempt;  // the Null device's recovery
        bool ran[2];           // results of two frames
    };
    // A lost device is asked to recover once per frame start. With recovery on the second attempt
    // the first frame is therefore skipped and the second one runs.
    const Case kCases[] = {
        {"never recovers", 0, {false, false}},
        {"recovers at once", 1, {true, true}},
        {"recovers on the second attempt", 2, {false, true}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        StartTraced();
        Harness().RunFrames(2);
        Harness().Device()->SetDeviceLost(true, c.recoverOnAttempt);
        for (int frame = 0; frame < 2; ++frame)
        {
            SCOPED_TRACE("frame " + std::to_string(frame + 1));
            const int32_t framesBefore = GetPlayerFrameCounter();
            TimeManager& time = *Harness().Time();
            const int timeFramesBefore = time.GetFrameCount();
            const double timeBefore = time.GetCurTime();
            const int updatesBefore = m_Update->calls;
            // Moves the clock in skipped frames as well; otherwise the check that game time stood
            // still would prove nothing.
            Harness().AdvanceClock(0.1);
            LogCapture log;

            const bool ran = Harness().RunFrame();

            EXPECT_EQ(ran, c.ran[frame]);
            const int expectedFrames = ran ? 1 : 0;
            EXPECT_EQ(GetPlayerFrameCounter(), framesBefore + expectedFrames);
            EXPECT_EQ(time.GetFrameCount(), timeFramesBefore + expectedFrames);
            EXPECT_EQ(m_Update->calls, updatesBefore + expectedFrames);
            if (ran)
            {
                // Only the direction is checked, because the advance after skipped frames also
                // covers the time that passed during them.
                EXPECT_GT(time.GetCurTime(), timeBefore);
                EXPECT_TRUE(log.Entries().empty());
            }
            else
            {
                EXPECT_EQ(time.GetCurTime(), timeBefore) << "no time advance";
                const std::vector<LogCapture::Entry> entries = log.Entries();
                ASSERT_EQ(entries.size(), 1u);
                EXPECT_EQ(entries[0].message, kSkippedFrameDeviceLost);
                EXPECT_EQ(entries[0].type, LogType_Log);
            }
        }
        m_Harness.reset();
    }
}

TEST_F(PlayerLoopTest, ADeviceLostDuringTheFrameSkipsOnlyTheRendering)
{
    struct Case
    {
        const char* name;
        int recoverOnAttempt;
        Strings rendering;  // the trace from Rendering to the next step
        bool logged;
    };
    // Either way the end-of-frame delayed calls, EndFrame and PresentFrame follow. Only the steps
    // from RenderCameras to RenderDone depend on recovery, and after a successful one the loop
    // asks for the state again before it renders.
    const Case kCases[] = {
        {"stays lost",
         0,
         {"Rendering", "RenderBeginFrame", "  BeginFrame", "  IsValidState", "  HandleInvalidState",
          "  DelayedCalls(32)", "  EndFrame", "  PresentFrame"},
         true},
        {"recovers when asked",
         1,
         {"Rendering", "RenderBeginFrame", "  BeginFrame", "  IsValidState", "  HandleInvalidState",
          "  IsValidState", "RenderCameras", "  RenderOffscreenCameras", "  RenderCameras", "RenderGUIRepaint",
          "  RepaintGUI", "RenderDone", "  DelayedCalls(32)", "  EndFrame", "  PresentFrame"},
         false},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        StartTraced();
        Harness().RunFrames(2);
        // LateUpdate comes after the check at the frame start and before the first rendering
        // preparation, so the frame is already under way when the device is lost.
        m_Late->action = [&] { Harness().Device()->SetDeviceLost(true, c.recoverOnAttempt); };
        const int presentsBefore = Harness().Device()->GetCallCounts().presents;
        LogCapture log;
        Trace().clear();

        EXPECT_TRUE(Harness().RunFrame()) << "the frame itself ran";

        EXPECT_EQ(TraceBetween("Rendering", "IntermediateRenderers"), c.rendering);
        // One present in both cases, whether or not the cameras rendered.
        EXPECT_EQ(Harness().Device()->GetCallCounts().presents, presentsBefore + 1);
        // Between the late update and rendering the device answers lost: the
        // steps that need it pass.
        EXPECT_EQ(CountInTrace("  PlayerLoopCallbacks.PhysicsUpdateSecondaryScenes"), 0);
        // Zero in the recovering case too, because the device is not asked to recover until
        // rendering begins.
        EXPECT_EQ(CountInTrace("  SkinVisibleRenderers"), 0);
        EXPECT_EQ(CountInTrace("  IAudio::UpdateVideoTextures"), 0);
        EXPECT_EQ(CountInTrace("Done"), 1);
        const std::vector<LogCapture::Entry> entries = log.Entries();
        if (c.logged)
        {
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_EQ(entries[0].message, kSkippedRenderingFrameDeviceLost);
            EXPECT_EQ(entries[0].type, LogType_Log);
        }
        else
        {
            EXPECT_TRUE(entries.empty());
        }
        m_Late->action = nullptr;
        m_Harness.reset();
    }
}

// --- The text field and the mouse events ---

TEST_F(PlayerLoopTest, ATextFieldTakingTheKeyboardResetsTheInputAtTheFrameEnd)
{
    struct Case
    {
        const char* name;
        bool flagAtStart;
        bool flagSetInUpdate;
        bool resets;
    };
    // Only the change from false to true during the frame resets the input; a flag that was
    // already set leaves held keys alone.
    const Case kCases[] = {
        {"goes from false to true", false, true, true},
        {"stays true", true, true, false},
        {"stays false", false, false, false},
        {"goes from true to false", true, false, false},
    };
    constexpr int kKeyA = 97;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        Start();
        MakeProbes();
        InputManager& input = *Harness().Input();
        Harness().RunFrames(2);
        // Set after the warm-up frames, so the measured frame starts with exactly this flag and
        // this key.
        input.SetTextFieldInput(c.flagAtStart);
        input.SetKeyState(kKeyA, true);  // held across the frame
        // Update runs between the TextFieldFlag and TextFieldReset steps, so the loop sees the old
        // value at the first and the new one at the second.
        m_Update->action = [&] { input.SetTextFieldInput(c.flagSetInUpdate); };

        ASSERT_TRUE(Harness().RunFrame());

        // The key is still held unless the reset released it.
        EXPECT_EQ(input.GetKey(kKeyA), !c.resets);
        m_Harness.reset();
    }
}

TEST_F(PlayerLoopTest, MouseEventsGoToTheScriptsOnlyWhenTheBuildUsesThemAndTheMethodExists)
{
    struct Case
    {
        const char* name;
        bool usesOnMouseEvents;
        bool scriptingInstalled;  // the finder and invoker hooks
        bool methodExists;
        bool guiInstalled;  // the GUI's mouse-used answer
        bool guiUsedMouse;
        // Pairs of the mouse-used and skip-texture-cameras arguments; empty when no call is
        // expected.
        std::vector<std::pair<int, int>> invocationsPerFrame;
    };
    // A missing GUI hook counts as "mouse not used", so the last two rows expect the same pair. In
    // the row without scripting the GUI hook is not installed either, because one function
    // installs all three.
    const Case kCases[] = {
        {"build without mouse events", false, true, true, true, true, {}},
        {"no scripting manager", true, false, false, true, true, {}},
        {"assemblies without the method", true, true, false, true, true, {}},
        {"GUI used the mouse", true, true, true, true, true, {{1, 1}}},
        {"GUI did not use the mouse", true, true, true, true, false, {{0, 1}}},
        {"no GUI", true, true, true, false, false, {{0, 1}}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        // Done for every row, since the lookup count and the invocations would otherwise add up
        // across rows.
        s_Scripting = MouseEventsScripting();
        s_Scripting.methodExists = c.methodExists;
        s_Scripting.guiUsedMouse = c.guiUsedMouse;
        Start();
        // Only the last flag varies; the other five stay on.
        const bool flags[6] = {true, true, true, true, true, c.usesOnMouseEvents};
        Harness().Build()->SetFlags(flags);
        if (c.scriptingInstalled)
            InstallMouseEventHooks();
        if (!c.guiInstalled)
            GetPlayerLoopHooks().getGUIMouseUsed = nullptr;
        LogCapture log;

        EXPECT_EQ(Harness().RunFrames(3, 0.02), 3);

        // The same pairs once per frame, so one pair in the row becomes three in the list.
        std::vector<std::pair<int, int>> expected;
        for (int frame = 0; frame < 3; ++frame)
            expected.insert(expected.end(), c.invocationsPerFrame.begin(), c.invocationsPerFrame.end());
        EXPECT_EQ(s_Scripting.invocations, expected);
        if (!c.usesOnMouseEvents)
        {
            EXPECT_EQ(s_Scripting.finds, 0) << "the method is not even looked up";
        }
        // A player without scripts passes the step every frame: not a word.
        EXPECT_TRUE(log.Entries().empty());
        m_Harness.reset();
    }
}

// --- Frame count and the harness ---

TEST_F(PlayerLoopTest, TheHarnessStopsAfterTheFrameThatAskedToQuit)
{
    Start();
    MakeProbes();
    int updates = 0;
    // Asks to quit in the third update. That frame still runs to its end, so RunFrames answers 3
    // out of the 10 requested.
    m_Update->action = [&] {
        if (++updates == 3)
            GetInputManager()->SetShouldQuit(true);
    };
    const int32_t framesBefore = GetPlayerFrameCounter();

    EXPECT_EQ(Harness().RunFrames(10, 1.0 / 60.0), 3);

    EXPECT_TRUE(Harness().ShouldQuit());
    EXPECT_EQ(GetPlayerFrameCounter(), framesBefore + 3);
    // This count belongs to the harness's own time manager and starts at zero, so it can be
    // compared directly, unlike the player's counter above.
    EXPECT_EQ(Harness().Time()->GetFrameCount(), 3);
}

}  // namespace

/*
 * Runs one engine frame as a fixed sequence of steps, each announced to an observer before its
 * work starts. Other systems are reached through global getters or through two process-wide
 * records of function pointers, s_Callbacks and s_Hooks, whose null entries are skipped.
 * PlayerLoop checks the device, advances time and input, runs the fixed steps, then the per-frame
 * updates, and finally renders through PlayerRender and presents. Later steps use what earlier
 * ones leave behind, so reordering them changes behaviour.
 */
#include "Runtime/Player/PlayerLoop.h"

#include <cmath>
#include <iterator>

#include "Runtime/Core/Graphics/GraphicsDeviceQueries.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryManager.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/InputManager.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/PlayerLoopHooks.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Player/PreloadManager.h"
#include "Runtime/Player/ScreenManager.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Scene/BehaviourManager.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Serialize/WebStream/WebStream.h"

namespace
{
PlayerLoopCallbacks s_Callbacks;
PlayerLoopHooks s_Hooks;
// True from the re-entry check until the frame ends or is skipped for a lost device. Every return
// in between must clear it, or all later frames are refused as recursive. As a plain bool it
// catches nested calls on one thread, not concurrent ones.
bool s_InPlayerLoop = false;
int32_t s_PlayerFrameCounter = 0;

// Below this absolute time scale the frame clock stands still, and physics
// still has to report this frame's contacts.
constexpr float kZeroTimeScale = 1e-6f;
// Temporary render textures unused for longer than this are released.
constexpr int kTemporaryRenderTextureFrames = 15;

// Indexed by the step's numeric value, so the names must follow the enum's order. The assertion
// below catches a missing or extra name, but not two that are swapped.
constexpr const char* kStepNames[] = {
    "ReentryGuard",
    "DeviceCheck",
    "ProceduralMaterials",
    "CursorInWindow",
    "TimeUpdate",
    "WebStreams",
    "Preloading",
    "BecameInvisible",
    "TemporaryRenderTextures",
    "TextMeshes",
    "ProcessInput",
    "StartupDelayedCalls",
    "ZeroTimePhysics",
    "ShellManagedEvents",
    "FixedStepResetInterpolation",
    "FixedStepAudio",
    "FixedStepBehaviours",
    "FixedStepAnimation",
    "FixedStepPhysics",
    "FixedStepAnimatorSecondPass",
    "FixedStepDelayedCalls",
    "Interpolation",
    "TextFieldFlag",
    "GUIEvents",
    "MouseEvents",
    "NavMesh",
    "Update",
    "Animation",
    "MasterServer",
    "ParticlesBegin",
    "LateUpdate",
    "AudioUpdate",
    "BeforeRender",
    "Skinning",
    "QueuedMessages",
    "UpdateManager",
    "VideoTextures",
    "Rendering",
    "RenderBeginFrame",
    "RenderCameras",
    "RenderGUIRepaint",
    "RenderDone",
    "IntermediateRenderers",
    "ApplyResolution",
    "InputEndFrame",
    "TextFieldReset",
    "AllocatorUpkeep",
    "GameCenterCallback",
    "ResetFrameStats",
    "Done",
};
static_assert(std::size(kStepNames) == size_t(PlayerLoopStep::Count), "one name per step");

// Called before a step's work, so the last step an observer saw is the one in progress. The
// FixedStep entries can be reported several times in a frame, or not at all.
inline void Enter(PlayerLoopStep step)
{
    if (s_Hooks.observeStep)
        s_Hooks.observeStep(step);
}

inline void Call(void (*function)())
{
    if (function)
        function();
}

inline void RunDelayedCalls(int mask)
{
    if (DelayedCallManager* manager = GetDelayedCallManager())
        manager->Update(mask);
}

inline void RunBehaviours(BaseBehaviourManager* manager)
{
    if (manager)
        manager->Update();
}

// Without a device there is nothing to lose, so every check passes.
inline bool IsDeviceValid()
{
    GraphicsDeviceQueries* device = GetGraphicsDeviceQueries();
    return !device || device->IsValidState();
}

// The device's answer to "may this frame run": valid, or recovered now.
bool CheckDeviceAtFrameStart()
{
    GraphicsDeviceQueries* device = GetGraphicsDeviceQueries();
    // The order of the tests matters: recovery is attempted only when a device exists and reports
    // an invalid state.
    return !device || device->IsValidState() || device->HandleInvalidState();
}

void UpdateCursorInWindow()
{
    ScreenManager* screen = GetScreenManager();
    InputManager* input = GetInputManager();
    if (screen && input)
    {
        // This runs before ProcessInput, so it uses the position the input manager already holds
        // at that point.
        const Vector2f& mouse = input->GetMousePosition();
        screen->UpdateCursorInWindow(mouse.x, mouse.y);
    }
}

// The body runs once for each true answer from StepFixedTime, which may be zero, one or many times
// in a frame. With the answers true, true, false there are two steps, but the interpolation reset
// runs only in the first.
void RunFixedSteps(TimeManager* time)
{
    if (!time)
        return;
    IAudio* audio = GetAudioModule();
    bool firstStep = true;
    while (time->StepFixedTime())
    {
        if (firstStep)
        {
            // Interpolation leaves display poses in the transforms; the simulated poses must be
            // back before anything in the first step reads them. Once is enough, because
            // interpolation runs again only after the last step.
            Enter(PlayerLoopStep::FixedStepResetInterpolation);
            Call(s_Callbacks.PhysicsResetInterpolatedPoses);
            Call(s_Callbacks.Physics2DResetInterpolations);
            firstStep = false;
        }
        Enter(PlayerLoopStep::FixedStepAudio);
        if (audio)
            audio->FixedUpdate();
        Enter(PlayerLoopStep::FixedStepBehaviours);
        RunBehaviours(GetFixedBehaviourManager());
        Enter(PlayerLoopStep::FixedStepAnimation);
        Call(s_Callbacks.AnimatorFixedUpdateFirstPass);
        // The per-frame Animation step calls this same entry. The time manager's in-fixed-step
        // flag decides which list it updates, so this call has to stay inside the StepFixedTime
        // loop.
        Call(s_Callbacks.LegacyAnimationUpdate);
        Enter(PlayerLoopStep::FixedStepPhysics);
        Call(s_Callbacks.PhysicsFixedUpdate);
        Call(s_Callbacks.Physics2DFixedUpdate);
        // The animators' two passes enclose both physics steps here, while in the per-frame
        // Animation step they enclose only the legacy animation.
        Enter(PlayerLoopStep::FixedStepAnimatorSecondPass);
        Call(s_Callbacks.AnimatorFixedUpdateSecondPass);
        Enter(PlayerLoopStep::FixedStepDelayedCalls);
        RunDelayedCalls(kRunFixedFrameRate);
    }
}

// The scripts' mouse events. Without scripts (no scripting manager, or
// assemblies without the method) there is nothing to send: the step passes
// silently, as it does every frame of such a player.
void SendMouseEvents()
{
    const BuildSettings* build = GetBuildSettings();
    if (!build || !build->UsesOnMouseEvents() || !s_Hooks.findSendMouseEvents || !s_Hooks.invokeSendMouseEvents)
        return;
    ScriptingMethod* method = s_Hooks.findSendMouseEvents();
    if (!method)
        return;
    // Queued GUI events were processed in an earlier step, so a mouse event the GUI used this
    // frame is already known. An unset hook counts as not used.
    const bool mouseUsed = s_Hooks.getGUIMouseUsed && s_Hooks.getGUIMouseUsed();
    s_Hooks.invokeSendMouseEvents(method, mouseUsed ? 1 : 0, 1);
}

void EndAndPresentFrame()
{
    // These calls run before EndFrame and PresentFrame, so they come after the cameras and GUI but
    // ahead of the present.
    RunDelayedCalls(kEndOfFrame);
    if (GraphicsDeviceQueries* device = GetGraphicsDeviceQueries())
    {
        device->EndFrame();
        device->PresentFrame();
    }
}
}  // namespace

const char* GetPlayerLoopStepName(PlayerLoopStep step)
{
    const auto index = size_t(step);
    // One comparison covers both ends, since a negative value becomes a huge index. The fifty
    // names answer for 0 to 49; Count, which is 50, and anything above give an empty string rather
    // than null.
    return index < std::size(kStepNames) ? kStepNames[index] : "";
}

// Hands out the live record, not a copy. Entries are read at each use, so one set during a frame
// takes effect at the next step that reads it.
PlayerLoopHooks& GetPlayerLoopHooks()
{
    return s_Hooks;
}

PlayerLoopCallbacks& GetPlayerLoopCallbacks()
{
    return s_Callbacks;
}

int32_t GetPlayerFrameCounter()
{
    return s_PlayerFrameCounter;
}

bool PlayerRender()
{
    Enter(PlayerLoopStep::RenderBeginFrame);
    // After a successful recovery the loop goes round again, reopening the device's frame if it is
    // no longer open and rechecking the state. A device that is invalid once and then recovers
    // takes two passes. Without a device the condition fails at once and the hooks below still
    // run.
    while (GraphicsDeviceQueries* device = GetGraphicsDeviceQueries())
    {
        if (!device->IsInsideFrame())
            device->BeginFrame();
        if (device->IsValidState())
            break;
        if (!device->HandleInvalidState())
        {
            LogMessage(kSkippedRenderingFrameDeviceLost);
            return false;
        }
    }

    Enter(PlayerLoopStep::RenderCameras);
    Call(s_Hooks.renderOffscreenCameras);
    Call(s_Hooks.renderCameras);

    Enter(PlayerLoopStep::RenderGUIRepaint);
    Call(s_Hooks.repaintGUI);

    Enter(PlayerLoopStep::RenderDone);
    return true;
}

bool PlayerLoop()
{
    Enter(PlayerLoopStep::ReentryGuard);
    // The nested call leaves the flag alone, because it belongs to the outer frame that is still
    // running. Returning true keeps the caller from taking the refusal for a lost device.
    if (s_InPlayerLoop)
    {
        LogError(kPlayerLoopCalledRecursively);
        return true;
    }
    s_InPlayerLoop = true;

    Enter(PlayerLoopStep::DeviceCheck);
    if (!CheckDeviceAtFrameStart())
    {
        LogMessage(kSkippedFrameDeviceLost);
        s_InPlayerLoop = false;
        return false;
    }

    Enter(PlayerLoopStep::ProceduralMaterials);
    Call(s_Hooks.updateProceduralMaterials);

    Enter(PlayerLoopStep::CursorInWindow);
    UpdateCursorInWindow();

    Enter(PlayerLoopStep::TimeUpdate);
    // This pointer is used again for the zero-time check and the fixed steps, so the time manager
    // must outlive both.
    TimeManager* time = GetTimeManager();
    if (time)
        time->Update();

    Enter(PlayerLoopStep::WebStreams);
    UpdateAllWebStreams();

    Enter(PlayerLoopStep::Preloading);
    GetPreloadManager().UpdatePreloading();

    Enter(PlayerLoopStep::BecameInvisible);
    Call(s_Hooks.notifyBecameInvisible);

    Enter(PlayerLoopStep::TemporaryRenderTextures);
    if (s_Hooks.collectTemporaryRenderTextures)
        s_Hooks.collectTemporaryRenderTextures(kTemporaryRenderTextureFrames);

    Enter(PlayerLoopStep::TextMeshes);
    Call(s_Hooks.collectTextMeshGenerators);

    Enter(PlayerLoopStep::ProcessInput);
    if (InputManager* input = GetInputManager())
        input->ProcessInput();

    Enter(PlayerLoopStep::StartupDelayedCalls);
    RunDelayedCalls(kRunStartupFrame);

    Enter(PlayerLoopStep::ZeroTimePhysics);
    // The absolute value makes tiny negative scales count as zero too: 0 and -0.0000005 pass the
    // test, 0.5 does not.
    if (time && std::fabs(time->GetTimeScale()) < kZeroTimeScale)
        Call(s_Callbacks.PhysicsZeroTimeStep);

    Enter(PlayerLoopStep::ShellManagedEvents);
    Call(s_Hooks.deliverShellManagedEvents);

    RunFixedSteps(time);

    Enter(PlayerLoopStep::Interpolation);
    Call(s_Callbacks.PhysicsInterpolateBodies);
    Call(s_Callbacks.Physics2DDynamicUpdate);

    // A script that starts editing a text field during this frame gets the
    // input axes cleared at its end, so the keys it types drive nothing.
    Enter(PlayerLoopStep::TextFieldFlag);
    const InputManager* inputAtStart = GetInputManager();
    const bool textFieldAtStart = inputAtStart && inputAtStart->GetTextFieldInput();

    Enter(PlayerLoopStep::GUIEvents);
    Call(s_Hooks.processQueuedGUIEvents);

    Enter(PlayerLoopStep::MouseEvents);
    SendMouseEvents();

    Enter(PlayerLoopStep::NavMesh);
    Call(s_Callbacks.NavMeshUpdate);

    Enter(PlayerLoopStep::Update);
    RunBehaviours(GetBehaviourManager());
    // The same mask runs again after LateUpdate, so dynamic-rate delayed calls are served twice in
    // a frame.
    RunDelayedCalls(kRunDynamicFrameRate);

    Enter(PlayerLoopStep::Animation);
    Call(s_Callbacks.AnimatorUpdateFirstPass);
    Call(s_Callbacks.LegacyAnimationUpdate);
    Call(s_Callbacks.AnimatorUpdateSecondPass);

    Enter(PlayerLoopStep::MasterServer);
    Call(s_Hooks.updateMasterServer);

    Enter(PlayerLoopStep::ParticlesBegin);
    // Opens the particle update that BeforeRender closes. LateUpdate and audio run in between, and
    // the closing call must come before the renderers are updated.
    Call(s_Hooks.beginParticleSystemUpdate);

    Enter(PlayerLoopStep::LateUpdate);
    RunBehaviours(GetLateBehaviourManager());
    RunDelayedCalls(kRunDynamicFrameRate);

    Enter(PlayerLoopStep::AudioUpdate);
    IAudio* audio = GetAudioModule();
    if (audio)
        audio->Update();

    Enter(PlayerLoopStep::BeforeRender);
    Call(s_Hooks.updateLegacyParticleEmitters);
    // The device may have been lost since the frame began. Only the secondary physics scenes are
    // skipped then; the particle update still has to be closed.
    if (IsDeviceValid())
        Call(s_Callbacks.PhysicsUpdateSecondaryScenes);
    Call(s_Hooks.endParticleSystemUpdate);
    Call(s_Hooks.updateRenderersBeforeRender);

    Enter(PlayerLoopStep::Skinning);
    if (IsDeviceValid())
        Call(s_Hooks.skinVisibleRenderers);

    Enter(PlayerLoopStep::QueuedMessages);
    Call(s_Hooks.deliverQueuedMessages);

    Enter(PlayerLoopStep::UpdateManager);
    RunBehaviours(GetUpdateManager());

    Enter(PlayerLoopStep::VideoTextures);
    // The slot is read again instead of reusing the AudioUpdate pointer, since hooks and
    // behaviours have run in between.
    audio = GetAudioModule();
    if (audio && IsDeviceValid())
        audio->UpdateVideoTextures();

    // A device lost while rendering costs this frame its cameras only: the
    // end-of-frame calls and the present still run.
    Enter(PlayerLoopStep::Rendering);
    PlayerRender();
    EndAndPresentFrame();

    Enter(PlayerLoopStep::IntermediateRenderers);
    Call(s_Hooks.clearIntermediateRenderers);

    Enter(PlayerLoopStep::ApplyResolution);
    // Waits until the frame has been presented, so a resolution requested by a script does not
    // change the screen size halfway through rendering.
    if (ScreenManager* screen = GetScreenManager())
        screen->ApplyRequestedResolution();

    Enter(PlayerLoopStep::InputEndFrame);
    InputManager* input = GetInputManager();
    if (input)
        input->InputEndFrame();
    // Code running earlier in the frame sees the number of frames completed before it, so 0 during
    // the whole first frame. A frame whose rendering failed still counts, as PlayerRender's result
    // is not examined.
    ++s_PlayerFrameCounter;

    Enter(PlayerLoopStep::TextFieldReset);
    // Only a change from off to on clears the axes. If editing was already on at the start, or is
    // off now, they are left alone.
    if (input && !textFieldAtStart && input->GetTextFieldInput())
        input->ResetInputAxes();

    Enter(PlayerLoopStep::AllocatorUpkeep);
    GetMemoryManager().CallAllocatorsHook(0);

    Enter(PlayerLoopStep::GameCenterCallback);
    Call(s_Hooks.deliverQueuedGameCenterCallback);

    Enter(PlayerLoopStep::ResetFrameStats);
    // Comes after the present, so figures gathered while rendering stay readable until this point.
    if (GraphicsDeviceQueries* device = GetGraphicsDeviceQueries())
        device->ResetFrameStats();

    Enter(PlayerLoopStep::Done);
    // Cleared after Done is announced, so an observer that calls PlayerLoop from that notification
    // is still refused.
    s_InPlayerLoop = false;
    return true;
}

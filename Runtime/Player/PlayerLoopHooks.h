#pragma once
// What the player loop reaches in libraries above the player: rendering,
// the GUI, particles, skinning, procedural materials, the master-server
// client, the scripts' mouse events and the shell's queues. Each library
// sets its own entries once, when its classes are set up (or the shell at
// start-up), before the first frame; a null entry is a system that is not
// there, and the loop skips it. The optional modules' entries live in
// PlayerLoopCallbacks (PlayerLoop.h) instead.
//
// The record also carries a step observer: when set, the loop names each of
// its steps to it just before running the step, so that a profiler or a
// test can see the frame's order. It costs one test of a pointer per step.
//
// Main thread only.
#include <cstdint>

/// A managed method, as the scripting layer caches it; opaque here.
struct ScriptingMethod;

/// The steps of one frame, in the order the loop runs them. The fixed-step
/// entries repeat once per fixed step (ResetInterpolation on the frame's
/// first step only); the Render entries are those of PlayerRender, run
/// inside Rendering.
enum class PlayerLoopStep : int
{
    ReentryGuard,
    DeviceCheck,
    ProceduralMaterials,
    CursorInWindow,
    TimeUpdate,
    WebStreams,
    Preloading,
    BecameInvisible,
    TemporaryRenderTextures,
    TextMeshes,
    ProcessInput,
    StartupDelayedCalls,
    ZeroTimePhysics,
    ShellManagedEvents,
    FixedStepResetInterpolation,
    FixedStepAudio,
    FixedStepBehaviours,
    FixedStepAnimation,
    FixedStepPhysics,
    FixedStepAnimatorSecondPass,
    FixedStepDelayedCalls,
    Interpolation,
    TextFieldFlag,
    GUIEvents,
    MouseEvents,
    NavMesh,
    Update,
    Animation,
    MasterServer,
    ParticlesBegin,
    LateUpdate,
    AudioUpdate,
    BeforeRender,
    Skinning,
    QueuedMessages,
    UpdateManager,
    VideoTextures,
    Rendering,
    RenderBeginFrame,
    RenderCameras,
    RenderGUIRepaint,
    RenderDone,
    IntermediateRenderers,
    ApplyResolution,
    InputEndFrame,
    TextFieldReset,
    AllocatorUpkeep,
    GameCenterCallback,
    ResetFrameStats,
    Done,
    Count
};

/// The step's name ("TimeUpdate" ...); "" for a value outside the enum.
const char* GetPlayerLoopStepName(PlayerLoopStep step);

struct PlayerLoopHooks
{
    using Function = void (*)();

    /// Takes over the procedural-material generations that are complete,
    /// without waiting for the others.
    Function updateProceduralMaterials = nullptr;
    /// Tells every renderer seen last frame but not in this one that it
    /// became invisible, and ages the visibility bits.
    Function notifyBecameInvisible = nullptr;
    /// Releases temporary render textures unused for more than this many
    /// frames (the loop passes 15).
    void (*collectTemporaryRenderTextures)(int unusedFrames) = nullptr;
    Function collectTextMeshGenerators = nullptr;
    /// The shell's four pending managed events (displays updated, banner
    /// clicked, banner loaded, interstitial loaded).
    Function deliverShellManagedEvents = nullptr;
    /// Dispatches every queued input event to the GUI.
    Function processQueuedGUIEvents = nullptr;
    /// Whether the GUI used the mouse in the last event it processed; false
    /// while null.
    bool (*getGUIMouseUsed)() = nullptr;

    /// The scripts' mouse events, the static managed method DoSendMouseEvents
    /// of class SendMouseEvents. The finder answers null while there is no
    /// scripting manager or the loaded assemblies lack the method; the loop
    /// then skips the step without a word. The invoker runs the method with
    /// (GUI used the mouse ? 1 : 0, 1); a managed exception is the
    /// invocation layer's to log.
    ScriptingMethod* (*findSendMouseEvents)() = nullptr;
    void (*invokeSendMouseEvents)(ScriptingMethod* method, int mouseUsed, int skipTextureCameras) = nullptr;

    /// The master-server client's per-frame network update, while its
    /// manager exists.
    Function updateMasterServer = nullptr;
    Function beginParticleSystemUpdate = nullptr;
    Function updateLegacyParticleEmitters = nullptr;
    Function endParticleSystemUpdate = nullptr;
    Function updateRenderersBeforeRender = nullptr;
    /// Skins the visible skinned renderers; only while the device is valid.
    Function skinVisibleRenderers = nullptr;
    /// The messages the shell and the platform services queued for scripts.
    Function deliverQueuedMessages = nullptr;
    /// Cameras with a target texture, then the on-screen cameras, each in
    /// ascending depth.
    Function renderOffscreenCameras = nullptr;
    Function renderCameras = nullptr;
    /// Clears the input manager's text-field flag and sends the repaint
    /// event to every GUI-drawing script (a drawn text field sets the flag
    /// again).
    Function repaintGUI = nullptr;
    /// Destroys the intermediate renderers queued for this frame.
    Function clearIntermediateRenderers = nullptr;
    /// Invokes at most one queued game-center callback.
    Function deliverQueuedGameCenterCallback = nullptr;

    /// Told each step's name before the step runs.
    void (*observeStep)(PlayerLoopStep step) = nullptr;
};

/// The process's record; tests reset it with `GetPlayerLoopHooks() = {}`.
PlayerLoopHooks& GetPlayerLoopHooks();

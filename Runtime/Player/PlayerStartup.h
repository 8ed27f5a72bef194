#pragma once
// Engine start-up and shutdown, and the player's process-wide state: the
// pause state, the run-in-background setting and the target frame rate.
//
// The shell drives it, on the main thread:
//   1. PlayerStaticInitialize at process entry;
//   2. PlayerInitEngineNoGraphics (data folder, bundle folder), the graphics
//      device, PlayerInitEngineGraphics; a false answer ends the process
//      with status 1 after the shell printed its own line;
//   3. PlayerLoadFirstLevel, then the frame driver;
//   4. SetPlayerPause on resign, activation and modal views;
//   5. PlayerCleanup(true, true) and PlayerStaticDestroy on termination, and
//      after a frame in which a script asked to quit.
//
// What the engine does not hold yet (the render-texture pool, the GUI
// manager, the shader state, the managed runtime, the statistics report,
// the shell's display link) is reached through PlayerStartupHooks, whose
// defaults do nothing; the subsystems that own them install theirs.
#include <span>
#include <string>

struct ClassBinding;

/// The player's pause states.
enum PlayerPauseState : int
{
    kPlayerRunning = 0,
    kPlayerPaused = 2,
};

class PlayerStartupHooks
{
public:
    virtual ~PlayerStartupHooks() = default;

    // --- Start-up ---
    virtual void CreateTempRenderTexturePool() {}
    /// Runs what SetGUIManagerLifecycle installed.
    virtual void CreateGUIManager();
    /// The global shader property sheet and the built-in shader state.
    virtual void InitializeShaderState() {}
    /// After the built-in resource table is set up: what the graphics
    /// libraries load of it (the shaders, the font, the GUI skin).
    virtual void LoadBuiltinResources() {}
    virtual void LoadDefaultShader() {}
    virtual void SetDefaultGUIFont() {}
    /// The one-time hardware-statistics report; its request is held until
    /// ReleaseHardwareStatisticsReport.
    virtual void StartHardwareStatisticsReport() {}

    // --- Running ---
    /// The shell turns the target frame rate into the display link's frame
    /// interval.
    virtual void UpdateDisplayLinkFrameInterval() {}
    /// Called when the pause state returns to running; nothing on this
    /// platform.
    virtual void OnPlayerResumed() {}
    /// Runs the master-server manager's network disconnect.
    virtual void DisconnectMasterServer();

    // --- Shutdown ---
    /// Runs what SetTextMeshFlush (LevelLoadingHooks.h) installed.
    virtual void FlushTextMeshGenerators();
    virtual void ReleaseAllTempRenderTextures() {}
    virtual void DestroyTempRenderTexturePool() {}
    /// Runs what SetGUIManagerLifecycle installed.
    virtual void DestroyGUIManager();
    virtual void CleanupShaderState() {}
    virtual void ShutdownManagedRuntime() {}
    virtual void ReleaseHardwareStatisticsReport() {}
};

/// Installs the hooks (not owned); null restores the defaults.
void SetPlayerStartupHooks(PlayerStartupHooks* hooks);
/// The GUI library's creation and destruction of its manager, which the
/// default CreateGUIManager and DestroyGUIManager hooks run; null (the
/// default) runs nothing.
void SetGUIManagerLifecycle(void (*create)(), void (*destroy)());
PlayerStartupHooks& GetPlayerStartupHooks();

/// The class bindings of every library linked below the player and of the
/// player itself, in the order RegisterAllClasses takes them. Higher
/// libraries (textures, ...) are appended with AddEngineClassBindings before
/// start-up.
std::span<const ClassBinding> GetEngineClassBindings();
/// Adds bindings (static tables that outlive the process) for the next
/// InitializeEngine; only before the classes are registered, since the
/// registry points into the list.
void AddEngineClassBindings(std::span<const ClassBinding> bindings);
/// Where a built-in module registers among the others: audio follows the
/// navigation, animation, physics, terrain and 2D-physics modules.
enum BuiltinModuleOrder : int
{
    kBuiltinModuleNavigation = 0,
    kBuiltinModuleAnimation = 1,
    kBuiltinModulePhysics = 2,
    kBuiltinModuleTerrain = 3,
    kBuiltinModulePhysics2D = 4,
    kBuiltinModuleAudio = 5,
};
/// Adds an optional module's registration (the audio module's ...), run in
/// the order of its place, then in the order added, when the engine
/// registers its built-in modules; before start-up, once per function.
void AddBuiltinModuleRegistration(void (*registration)(), int order = kBuiltinModuleNavigation);
/// Runs the added registrations; InitializeEngine installs it as the core's
/// built-in module registration.
void RegisterBuiltinModules();

// --- Start-up ---

/// Process-level set-up, once: the main thread, its temporary allocator, the
/// start-up callbacks, and PlayerStaticDestroy at process exit.
void PlayerStaticInitialize();
/// The engine without graphics over the data folder: the persistent
/// manager, the classes and the five settings managers of "mainData".
/// False, with a console line, when "mainData" is missing or a settings
/// manager cannot be read.
bool PlayerInitEngineNoGraphics(const std::string& dataFolder, const std::string& applicationFolder);
/// Class registration and the core singletons.
void InitializeEngine();
/// Remaps the built-in resource files' path names into the bundle.
void RegisterDefaultResourcePaths(const std::string& applicationFolder);
/// The graphics half: the graphics singletons, then every other global
/// manager from "mainData" (created from code where the file lacks one).
/// False, with a console line, when the managers cannot be loaded.
bool PlayerInitEngineGraphics();
/// The graphics singletons, once; prints the engine version.
bool InitializeEngineGraphics();
/// Loads "mainData" as the first level through the preload manager, waits
/// for it, and resets game time to 0.
void PlayerLoadFirstLevel();

// --- Running ---

/// 0 running, 2 paused. Ignored before the build settings exist; each
/// change tells the scripts ("OnApplicationPause").
void SetPlayerPause(int state);
int GetPlayerPause();
/// The player settings' "runInBackground"; false without player settings.
bool GetRunInBackground();
void SetRunInBackground(bool runInBackground);
/// -1 until set.
int GetTargetFrameRate();
void SetTargetFrameRate(int frameRate);
/// Whether start-up reached InitializeEngineGraphics.
bool IsEngineGraphicsInitialized();

// --- Shutdown ---

/// Orderly shutdown. False when a script cancelled a quit that was not
/// forced: the player then runs on and nothing was torn down.
bool PlayerCleanup(bool cleanupEverything, bool forceQuit);
/// The scripts' quit notification; false when one cancelled the quit.
bool NotifyPlayerQuit(bool forceQuit);
void CleanupEngine();
/// Destroys every engine object, in passes: scene objects with their
/// messages first, then the rest directly, the managers last.
void CleanupAllObjects();
/// Process-level teardown, once, whether the shell or the exit hook calls it.
void PlayerStaticDestroy();

/// Pause state, target frame rate and the graphics flag back to a fresh
/// process's. Tests only: the player never resets them.
void ResetPlayerStartupStateForTests();

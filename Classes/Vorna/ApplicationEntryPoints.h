#pragma once
// The engine's start-up, frame, pause and quit entry points for the shell,
// its player-settings queries, the ad events and the per-frame dispatch of
// application events to the scripts. Main thread only.
//
// The steps of start-up that belong to other parts of the shell or to the
// scripting bridge (starting the managed runtime, finishing the main
// display) go through ApplicationStartupHooks; until those parts install
// theirs, the runtime counts as started and the main display as finished.
#include <string>
#include <vector>

extern "C"
{
    /// Initialises the engine's statics once, then hands the arguments to
    /// the command line. Returns 1.
    int VornaParseCommandLine(int argc, const char* const* argv);
    /// The start-up sequence over the bundle at bundlePath. Returns only on
    /// success; a failing step prints its line and ends the process with
    /// status 1.
    void VornaInitApplication(const char* bundlePath);
    /// Loads the first level.
    void VornaLoadApplication();
    /// Nothing while paused; otherwise reads the motion sensors, then
    /// updates the touches (which emulates the mouse and polls controllers).
    void VornaInputProcess();
    /// Nothing while paused; otherwise one engine frame. After a frame in
    /// which a script asked to quit: clean-up, teardown, exit status 0.
    void VornaPlayerLoop();
    /// Pause state 2 (true) or 0 (false), then the preferences are written.
    void VornaPause(bool pause);
    /// PlayerCleanup, then PlayerStaticDestroy.
    void VornaCleanup();
    /// The target frame rate: 30 when not above 0, at most 60.
    int VornaGetTargetFrameRate();

    // --- Player-settings queries (false or 0 without player settings; the
    // accelerometer frequency lives with the sensors) ---
    bool VornaUse32BitDisplayBuffer();
    bool VornaUse24BitDepthBuffer();
    bool VornaUseOSAutorotation();
    int VornaGetTargetResolution();

    // --- Ad events: each raises its flag for the next frame ---
    void VornaADBannerActionFinished();
    void VornaADBannerLoaded();
    void VornaADInterstitialLoaded();
}

/// Once per frame, from the player loop: one managed call per raised flag,
/// in the order displays updated, banner clicked, banner loaded,
/// interstitial loaded; every flag is cleared after its check.
void DispatchApplicationEvents();

/// The managed static methods the dispatch calls; start-up installs the
/// scripting bridge's (ScriptShellReceivers.h).
class ApplicationEventReceiver
{
public:
    virtual ~ApplicationEventReceiver() = default;
    virtual void FireDisplaysUpdated() = 0;
    virtual void FireBannerWasClicked() = 0;
    virtual void FireBannerWasLoaded() = 0;
    virtual void FireInterstitialWasLoaded() = 0;
};
/// Installs the receiver (not owned); null: the flags are only cleared.
void InstallApplicationEventReceiver(ApplicationEventReceiver* receiver);
ApplicationEventReceiver* GetApplicationEventReceiver();

/// The start-up steps owned elsewhere.
class ApplicationStartupHooks
{
public:
    virtual ~ApplicationStartupHooks() = default;
    /// Starts the managed runtime over the assembly folders, with its
    /// configuration folder; false when it could not start.
    virtual bool StartManagedRuntime(const std::vector<std::string>& assemblyFolders,
                                     const std::string& configFolder)
    {
        (void)assemblyFolders;
        (void)configFolder;
        return true;
    }
    /// The shell finishes its main display over the screen's native size.
    virtual void InitMainDisplaySurface(int width, int height)
    {
        (void)width;
        (void)height;
    }
    /// Ends the process. The default calls exit; tests record the status.
    virtual void ExitProcess(int status);
};
/// Installs the hooks (not owned); null restores the defaults.
void InstallApplicationStartupHooks(ApplicationStartupHooks* hooks);


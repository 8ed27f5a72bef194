#pragma once
// What the pieces that take the screen away from the game (ads, full-screen
// movies, the in-application web view) reach elsewhere: the engine's pause,
// the application's window and root controller, the status bar, the clock,
// and the platform's movie player and its presentation.
//
// The defaults are the shell's and the engine's own. This host has no movie
// player (CreateMoviePlayer answers none) and no modal presentation: a
// dismissed controller disappears at once. Tests install recording hooks.
// Main thread only.
#include <memory>
#include <string>

class AppViewController;
class MoviePlayer;
class VornaVideoViewController;
struct DisplayWindow;

class ScreenTakeoverHooks
{
public:
    virtual ~ScreenTakeoverHooks() = default;

    /// VornaPause: ads pause and resume the engine through it.
    virtual void PauseEngine(bool pause);
    /// SetPlayerPause (0 running, 2 paused): movies and the web view.
    virtual void SetPlayerPause(int state);

    /// The application's first window, which is also its key window; null
    /// before there is one.
    virtual DisplayWindow* GetApplicationWindow();
    virtual AppViewController* GetRootViewController();
    virtual void SetStatusBarHidden(bool hidden);
    virtual bool IsStatusBarHidden() const;
    /// The bundle's "UIStatusBarHidden" (true when absent).
    virtual bool GetBundleStatusBarHidden();
    virtual float GetTimeSinceStartup();

    /// The platform's movie player for the URL; null when it cannot open it.
    virtual std::unique_ptr<MoviePlayer> CreateMoviePlayer(const std::string& url);
    /// Presents the movie's controller over the root controller.
    virtual void PresentMovieController(AppViewController* root, VornaVideoViewController& controller);
    /// Dismisses and releases the movie's controller; it tells the
    /// controller that it disappeared (which resumes the engine) once it is
    /// off the screen.
    virtual void DismissMovieController(std::unique_ptr<VornaVideoViewController> controller);
};

/// Installs the hooks (not owned); null restores the defaults.
void InstallScreenTakeoverHooks(ScreenTakeoverHooks* hooks);
ScreenTakeoverHooks& GetScreenTakeoverHooks();

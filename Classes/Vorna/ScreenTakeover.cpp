/*
 * Connects the code that takes over the screen with the shell and the engine. Callers reach the
 * current hooks through GetScreenTakeoverHooks; the default object forwards to the shell's and
 * engine's entry points and keeps the status bar state itself. It has no movie player to offer and
 * presents nothing, yet a dismissed controller is still told that it disappeared.
 */
#include "Classes/Vorna/ScreenTakeover.h"

#include "Classes/Vorna/ApplicationEntryPoints.h"
#include "Classes/Vorna/MoviePlayer.h"
#include "Classes/VornaAppController/AppControllerEntryPoints.h"
#include "Classes/VornaAppController/ViewControllers.h"
#include "Runtime/Platform/SystemInfo.h"
#include "Runtime/Player/PlayerStartup.h"

namespace
{
ScreenTakeoverHooks s_DefaultHooks;
ScreenTakeoverHooks* s_Hooks = &s_DefaultHooks;
// The host draws no status bar; its state is kept for whoever asks.
bool s_StatusBarHidden = true;
}  // namespace

void ScreenTakeoverHooks::PauseEngine(bool pause)
{
    VornaPause(pause);
}

void ScreenTakeoverHooks::SetPlayerPause(int state)
{
    ::SetPlayerPause(state);
}

DisplayWindow* ScreenTakeoverHooks::GetApplicationWindow()
{
    // The main display's window is the application's only window; views are
    // added to it, which changes nothing the display connection reads.
    return const_cast<DisplayWindow*>(VornaGetMainWindow());
}

AppViewController* ScreenTakeoverHooks::GetRootViewController()
{
    return VornaGetRootViewController();
}

void ScreenTakeoverHooks::SetStatusBarHidden(bool hidden)
{
    // The flag belongs to the file and not to the object, so derived hooks that keep these methods
    // share it with the defaults.
    s_StatusBarHidden = hidden;
}

bool ScreenTakeoverHooks::IsStatusBarHidden() const
{
    return s_StatusBarHidden;
}

bool ScreenTakeoverHooks::GetBundleStatusBarHidden()
{
    return VornaPrefersStatusBarHidden();
}

float ScreenTakeoverHooks::GetTimeSinceStartup()
{
    return float(::GetTimeSinceStartup());
}

std::unique_ptr<MoviePlayer> ScreenTakeoverHooks::CreateMoviePlayer(const std::string&)
{
    return nullptr;
}

void ScreenTakeoverHooks::PresentMovieController(AppViewController*, VornaVideoViewController&) {}

void ScreenTakeoverHooks::DismissMovieController(std::unique_ptr<VornaVideoViewController> controller)
{
    // The notification comes while the controller is still alive; this call owns it, and it is
    // released afterwards.
    if (controller)
        controller->ViewDidDisappear(false);
}

void InstallScreenTakeoverHooks(ScreenTakeoverHooks* hooks)
{
    // Only the pointer is kept, so installed hooks must outlive their use or be replaced first.
    s_Hooks = hooks != nullptr ? hooks : &s_DefaultHooks;
}

ScreenTakeoverHooks& GetScreenTakeoverHooks()
{
    return *s_Hooks;
}

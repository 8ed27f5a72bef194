#include "Kits/Host/HostIdleTimer.h"

#include <SDL.h>

namespace
{
bool s_IdleTimerDisabled = false;

/// A desktop's idle timer is its screen saver. SDL only reaches it once its
/// video part runs (a window); headless, the flag is all there is.
void ApplyToScreenSaver()
{
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0)
        return;
    if (s_IdleTimerDisabled)
        SDL_DisableScreenSaver();
    else
        SDL_EnableScreenSaver();
}
}  // namespace

void HostSetIdleTimerDisabled(bool disabled)
{
    s_IdleTimerDisabled = disabled;
    ApplyToScreenSaver();
}

bool HostIsIdleTimerDisabled()
{
    return s_IdleTimerDisabled;
}

void HostResetIdleTimer()
{
    s_IdleTimerDisabled = false;
}

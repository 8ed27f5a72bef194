/*
 * Forwards the shell's display-list and application events to the script side through one object
 * without state, which implements both receiver interfaces. Installing registers it in both
 * places; removing undoes each registration separately.
 */
#include "Classes/Vorna/ScriptShellReceivers.h"

#include "Classes/Vorna/ApplicationEntryPoints.h"
#include "Classes/Vorna/GraphicsEntryPoints.h"
#include "Runtime/Bindings/ShellScriptEvents.h"

namespace
{
class ScriptShellReceivers final : public DisplayListReceiver, public ApplicationEventReceiver
{
public:
    void RecreateDisplayList(std::span<const DisplayHandle> handles) override { RecreateScriptDisplayList(handles); }
    void FireDisplaysUpdated() override { FireScriptDisplaysUpdated(); }
    void FireBannerWasClicked() override { FireScriptBannerWasClicked(); }
    void FireBannerWasLoaded() override { FireScriptBannerWasLoaded(); }
    void FireInterstitialWasLoaded() override { FireScriptInterstitialWasLoaded(); }
};

ScriptShellReceivers s_Receivers;
}  // namespace

void InstallScriptShellReceivers()
{
    InstallDisplayListReceiver(&s_Receivers);
    InstallApplicationEventReceiver(&s_Receivers);
}

void RemoveScriptShellReceivers()
{
    // Each place is cleared only while it still holds this object: if another display-list
    // receiver has taken over, it stays, and the application-event place is still checked below.
    if (GetDisplayListReceiver() == &s_Receivers)
        InstallDisplayListReceiver(nullptr);
    if (GetApplicationEventReceiver() == &s_Receivers)
        InstallApplicationEventReceiver(nullptr);
}

#pragma once
// The shell's display list and application events reach the engine
// assembly: start-up installs these receivers over the scripting bridge, and
// the engine's teardown removes them. Main thread only.

/// Installs the display-list and application-event receivers that call the
/// engine assembly's Display, ADBannerView and ADInterstitialAd.
void InstallScriptShellReceivers();
/// Removes them, unless others were installed meanwhile.
void RemoveScriptShellReceivers();

#pragma once
// What the shell announces to the engine assembly: the display list it
// publishes and the application events of a frame, as calls of the static
// methods the common scripting classes looked up (Display's
// RecreateDisplayList and FireDisplaysUpdated, ADBannerView's and
// ADInterstitialAd's Fire methods). While no runtime is up, or when the
// assembly lacks a method, a call does nothing; an exception the method
// throws is logged as a script exception. Main thread only.
#include <cstdint>
#include <span>

/// Display.RecreateDisplayList with a new array of the handles, in order.
void RecreateScriptDisplayList(std::span<const intptr_t> handles);
void FireScriptDisplaysUpdated();
void FireScriptBannerWasClicked();
void FireScriptBannerWasLoaded();
void FireScriptInterstitialWasLoaded();

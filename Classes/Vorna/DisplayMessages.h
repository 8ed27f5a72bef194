#pragma once
// The texts the display connections and the display manager report, byte for byte.

/// The display manager exists already when its creation is asked for again.
inline constexpr const char kDisplayManagerInitializedTwice[] =
    "[DisplayManager Initialize] called after creating handler";
/// The application delegate's view for the main screen is not the engine's view.
inline constexpr const char kMainViewNotVornaView[] = "You MUST use VornaView subclass as vorna view";

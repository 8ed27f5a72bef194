#pragma once
// The services kit's log lines, exactly as it hands them to its log sink.
// Tests compare against these byte for byte.

// --- Local notifications ---
/// The fire date (seconds since 1970), the alert body, the badge number.
inline constexpr const char kLocalNotificationScheduled[] =
    "Local notification scheduled for %.3f: \"%s\" (badge %d), not shown on this device";
/// How many were scheduled.
inline constexpr const char kLocalNotificationsCancelled[] = "All %zu scheduled local notifications cancelled";
inline constexpr const char kApplicationBadgeNumberSet[] = "Application badge number set to %d";

// --- Game center ---
/// The error every request of the offline game-center device completes with.
inline constexpr const char kGameCenterOfflineError[] =
    "The game center service cannot be reached: this device has no network connection";

// --- Ads ---
/// This device reaches no ad network: these are the lines of what tests
/// deliver in its place, and of a presentation that shows nothing.
inline constexpr const char kAdScriptedBannerLoaded[] = "Ad banner loaded (scripted)";
/// The error's description.
inline constexpr const char kAdScriptedBannerFailed[] = "Ad banner failed to load (scripted): %s";
inline constexpr const char kAdScriptedInterstitialLoaded[] = "Interstitial ad loaded (scripted)";
/// The error's description.
inline constexpr const char kAdScriptedInterstitialFailed[] = "Interstitial ad failed to load (scripted): %s";
inline constexpr const char kAdInterstitialNotShown[] = "Interstitial ad not shown: no ad has loaded on this device";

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

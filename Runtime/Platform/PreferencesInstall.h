#pragma once
// Start-up and shut-down of the persistent player preferences: the host's
// standard user defaults get their file, and the core's preferences store
// (GetPrefYesNo and friends) is pointed at the same defaults, so everything
// the engine stores between runs ends up in one file.
#include <string>

struct HostUserDefaultsResult;

/// The preferences file's name inside the library folder.
inline constexpr const char kPlayerPrefsFileName[] = "PlayerPrefs.vdefaults";

/// The library folder (created when missing) joined with kPlayerPrefsFileName;
/// empty when the platform names no library folder or it cannot be created.
std::string GetPlayerPrefsFilePath();

/// Loads the file into the standard user defaults and keeps it attached for
/// PlayerPrefs::Sync; installs the core's preferences store over them. A
/// file that cannot be read is logged once (the preferences start empty and
/// the file is left as it is until the next Sync); returns false then. An
/// empty path keeps the preferences in memory. Main thread, at start-up.
bool InstallPlayerPreferences(const std::string& path);
/// PlayerPrefs::Sync, then restores the core's previous store and empties and
/// detaches the standard user defaults.
void ShutdownPlayerPreferences();

/// Logs a failed save once, naming the file; nothing for success.
void ReportPlayerPrefsSaveResult(const HostUserDefaultsResult& result);

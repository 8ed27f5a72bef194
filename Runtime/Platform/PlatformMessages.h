#pragma once
// The platform layer's user-visible texts (log lines and errors), exactly as
// the engine prints them. Tests compare against these byte for byte.
// Each part of the layer keeps its texts in one block below.

// --- Player preferences ---
/// The file's name, then one of the reasons below (or the system's error text).
inline constexpr const char kPlayerPrefsFileUnreadable[] =
    "Player preferences file '%s' could not be read (%s); starting with no preferences. The file is kept until the "
    "preferences are next saved.";
inline constexpr const char kPlayerPrefsFileTruncated[] = "the file is truncated";
inline constexpr const char kPlayerPrefsFileNotPreferences[] = "it is not a preferences file";
inline constexpr const char kPlayerPrefsFileUnsupportedVersion[] = "its format version is not supported";
inline constexpr const char kPlayerPrefsFileChecksumMismatch[] = "its checksum does not match its contents";
inline constexpr const char kPlayerPrefsFileMalformed[] = "its contents are malformed";
/// The file's name, then the system's error text.
inline constexpr const char kPlayerPrefsSaveFailed[] = "Player preferences could not be saved to '%s' (%s).";

// --- Notifications ---
/// The registration error text when the error has no description.
inline constexpr const char kRemoteRegistrationUnknownError[] = "unknown error";

// --- System information and device identity ---
/// GetProcessorTypeString when the kernel names no machine.
inline constexpr const char kUnknownProcessorType[] = "UNKNOWN";
/// The backup-exclusion mark; Linux keeps unprivileged attributes under "user.".
inline constexpr const char kNoBackupAttributeName[] = "user.com.apple.MobileBackup";
/// The file in the library folder that keeps the installation's identifier.
inline constexpr const char kDeviceIdentifierFileName[] = "VornaDeviceIdentifier";
inline constexpr const char kDeviceIdentifierCorrupt[] =
    "Device identifier file %s does not hold an identifier; it is replaced by a new one";
inline constexpr const char kDeviceIdentifierNotStored[] =
    "Device identifier could not be stored in %s; the identifier will change at the next start";
/// Stands for the path in kDeviceIdentifierNotStored when there is no library folder.
inline constexpr const char kNoLibraryFolder[] = "(no library folder)";

// --- Touch input ---
/// A tracked touch was missing from a touch event's set of touches.
inline constexpr const char kStaleTouchDetected[] = "Stale touch detected!";

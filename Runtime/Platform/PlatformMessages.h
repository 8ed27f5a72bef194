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
inline constexpr const char kPlayerPrefsFileTooLarge[] = "the preferences are larger than a preferences file may be";
/// The file's name, then the system's error text.
inline constexpr const char kPlayerPrefsSaveFailed[] = "Player preferences could not be saved to '%s' (%s).";
/// The key, as stored: the value would take the preferences past what their
/// file may hold, so the entry keeps what it held.
inline constexpr const char kPlayerPrefsValueRefused[] =
    "Player preference '%s' could not be stored: the preferences would be larger than a preferences file may be.";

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

// --- Game center ---
inline constexpr const char kGameCenterNotSupported[] = "Warning, GameCenter is not supported on this device\n";
inline constexpr const char kGameCenterUserAuthenticated5[] = "User authenticated (>iOS5)\n";
inline constexpr const char kGameCenterUserAuthenticated[] = "User authenticated\n";
inline constexpr const char kGameCenterAuthenticationFailed[] = "Failed to authenticate local user %s\n";
inline constexpr const char kGameCenterImageDownloadFailed[] = "Failed to download image: %s\n";
inline constexpr const char kGameCenterNoProfilePhoto[] = "The user probably does not have a profile photo set up\n";
inline constexpr const char kGameCenterUsingCachedImage[] = "Using cached image\n";
inline constexpr const char kGameCenterMustAuthenticate[] = "Must authenticate first\n";
inline constexpr const char kGameCenterUserListFailed[] = "Error while loading user list\n";
inline constexpr const char kGameCenterDescriptionsFailed[] = "Failed to load achievement descriptions %s\n";
inline constexpr const char kGameCenterDescriptionImageFailed[] = "Failed to load achievement image nr %d\n";
inline constexpr const char kGameCenterNoDescriptions[] =
    "Achievement description loading was successful but none were returned\n";
inline constexpr const char kGameCenterAchievementsFailed[] = "Failed to load achievements %s\n";
inline constexpr const char kGameCenterAchievementsLoaded[] = "Achievements loaded %d\n";
/// Index, identifier, completed, last reported date.
inline constexpr const char kGameCenterAchievementLine[] = "Nr %d: %s - %d - %s\n";
inline constexpr const char kGameCenterCacheFailed[] = "Failed to populate achievement cache\n";
inline constexpr const char kGameCenterAddingToCache[] = "Adding to cache %s - %f\n";
inline constexpr const char kGameCenterLookingFor[] = "Looking for %s, cache count is %d\n";
inline constexpr const char kGameCenterAlreadyReported[] = "Already reported %s\n";
inline constexpr const char kGameCenterReportingAchievement[] = "Reporting achievement %s, with %f\n";
inline constexpr const char kGameCenterScoresFailed[] = "Failed to load scores %s\n";
/// Index, player id, formatted value, date.
inline constexpr const char kGameCenterScoreLine[] = "Nr %d: %s - %s - %s\n";
inline constexpr const char kGameCenterNoLocalScore[] = "No local player score found\n";

// --- Camera capture and web-cam textures ---
inline constexpr const char kVideoCaptureNotAvailable[] =
    "Video Capture is not available on this device. Make sure you are running iOS 4.0 or newer";
inline constexpr const char kNoWebCamsFound[] =
    "No available webcams are found. Either there is no webcam connected, or they are all in use by other "
    "applications (like Skype).";
/// Around the device name that was asked for.
inline constexpr const char kWebCamNotFoundPrefix[] = "Cannot find webcam device ";
inline constexpr const char kWebCamNotFoundSuffix[] = ".";
inline constexpr const char kWebCamReadableWhilePlaying[] = "Can't change readable state while already playing.";
inline constexpr const char kWebCamReadableNeedsTextureCache[] =
    "Can't change readable state because CVOpenGLESTextureCache is not supported.";

// --- Hardware-statistics report ---
inline constexpr const char kStatisticsEndpointRefused[] =
    "Hardware statistics are not sent: the statistics endpoint must be an https address (or http to this machine)";

// --- Web requests ---
/// An HTTP error reads as the status in decimal, this, and the status's description.
inline constexpr const char kWWWHTTPErrorSeparator[] = ": ";
/// No shell connection could be started (none installed, or it refused).
inline constexpr const char kWWWNoShellConnection[] = "The request could not be started: no HTTP connection is available";

// --- Script messages (VornaSendMessage) ---
/// Object name.
inline constexpr const char kSendMessageObjectNotFound[] = "SendMessage: object %s not found!\n";
/// Object name, method name.
inline constexpr const char kSendMessageNoReceiver[] = "SendMessage: object %s does not have receiver for function %s!\n";

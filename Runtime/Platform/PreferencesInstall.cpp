/*
 * Connects the player preferences to the host's user defaults and their file. Installing loads the
 * file and makes the core's preferences go through PlayerPrefs; shutting down saves, gives the
 * core its previous store back and resets the defaults. Load and save failures are logged with a
 * reason text and do not stop either sequence. The installed flag and the remembered store keep
 * the two calls paired.
 */
#include "Runtime/Platform/PreferencesInstall.h"

#include <cstring>

#include "Kits/Host/HostUserDefaults.h"
#include "Runtime/Core/Files/ApplicationFolders.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Files/PathNameUtility.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Utilities/PreferencesStore.h"
#include "Runtime/Platform/PlatformMessages.h"
#include "Runtime/Platform/PlayerPrefs.h"

namespace
{
// The core's yes/no preferences are ordinary player preferences: they go
// through PlayerPrefs, so their keys are escaped the same way and a script
// reading the same key sees the same entry.
class PlayerPrefsStore final : public PreferencesStore
{
public:
    std::string GetString(const std::string& key, const std::string& defaultValue) override
    {
        return PlayerPrefs::GetString(key, defaultValue);
    }
    // The result can be dropped here: PlayerPrefs has already logged a refused value.
    void SetString(const std::string& key, const std::string& value) override { PlayerPrefs::SetString(key, value); }
};

// Static because the core is handed its address and uses it until shutdown.
PlayerPrefsStore s_Store;
bool s_Installed = false;
PreferencesStore* s_PreviousStore = nullptr;

const char* ReasonText(const HostUserDefaultsResult& result)
{
    switch (result.error)
    {
    case HostUserDefaultsError::None:
        return "";
    case HostUserDefaultsError::Io:
        // The text may sit in a buffer that the next strerror call overwrites, so callers format
        // it at once.
        return std::strerror(result.systemError);
    case HostUserDefaultsError::Truncated:
        return kPlayerPrefsFileTruncated;
    case HostUserDefaultsError::NotDefaultsFile:
        return kPlayerPrefsFileNotPreferences;
    case HostUserDefaultsError::UnsupportedVersion:
        return kPlayerPrefsFileUnsupportedVersion;
    case HostUserDefaultsError::ChecksumMismatch:
        return kPlayerPrefsFileChecksumMismatch;
    case HostUserDefaultsError::Malformed:
        return kPlayerPrefsFileMalformed;
    case HostUserDefaultsError::TooLarge:
        return kPlayerPrefsFileTooLarge;
    }
    return "";
}
}  // namespace

std::string GetPlayerPrefsFilePath()
{
    const std::string library = GetApplicationFolderProvider().GetLibraryDirectory();
    // An empty result means there is nowhere to keep the file; InstallPlayerPreferences accepts it
    // and skips loading.
    if (library.empty() || !CreateDirectoryRecursive(library))
        return std::string();
    return AppendPathName(library, kPlayerPrefsFileName);
}

void ReportPlayerPrefsSaveResult(const HostUserDefaultsResult& result)
{
    // The preferences stay in memory, so a later save can still succeed.
    if (!result.Ok())
        LogError(FormatLogText(kPlayerPrefsSaveFailed, result.path.c_str(), ReasonText(result)));
}

bool InstallPlayerPreferences(const std::string& path)
{
    bool loaded = true;
    // Without a path nothing is read and the result stays true, as there was no load to fail.
    if (!path.empty())
    {
        const HostUserDefaultsResult result = HostUserDefaults::Standard().Load(path);
        if (!result.Ok())
            LogError(FormatLogText(kPlayerPrefsFileUnreadable, result.path.c_str(), ReasonText(result)));
        loaded = result.Ok();
    }
    // A repeated call loads again but must not swap stores again: s_PreviousStore would then
    // become s_Store itself, and shutdown could not restore the original.
    if (!s_Installed)
    {
        s_PreviousStore = SetPreferencesStore(&s_Store);
        s_Installed = true;
    }
    return loaded;
}

void ShutdownPlayerPreferences()
{
    // Saving comes first, while the defaults still hold the values that Reset is about to clear.
    PlayerPrefs::Sync();
    if (s_Installed)
    {
        SetPreferencesStore(s_PreviousStore);
        s_PreviousStore = nullptr;
        s_Installed = false;
    }
    HostUserDefaults::Standard().Reset();
}

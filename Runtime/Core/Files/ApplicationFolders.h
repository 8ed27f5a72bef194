#pragma once
// The application's folders: where its data ships and where it may keep
// files. The platform answers through a folder provider, which tests replace
// to point everything at scratch folders.
#include <string>

/// The platform's folder queries. Each answers an absolute path, or an empty
/// text when the platform cannot name that folder.
class ApplicationFolderProvider
{
public:
    virtual ~ApplicationFolderProvider() = default;
    /// The folder the application ships in.
    virtual std::string GetBundlePath() = 0;
    /// The application's own documents folder (kept, user data).
    virtual std::string GetDocumentsDirectory() = 0;
    /// The application's library folder (kept, not user-facing).
    virtual std::string GetLibraryDirectory() = 0;
    /// The application's caches folder (may be purged).
    virtual std::string GetCachesDirectory() = 0;
};

/// On Linux: the bundle is the executable's folder; documents and library sit
/// under the XDG data home ($XDG_DATA_HOME when absolute, else
/// $HOME/.local/share) as "vorna" and "vorna/Library"; caches under the XDG
/// cache home ($XDG_CACHE_HOME when absolute, else $HOME/.cache) as "vorna".
/// The environment is read on every call.
ApplicationFolderProvider& GetSystemApplicationFolderProvider();

/// The provider in use: the system's unless another was installed.
ApplicationFolderProvider& GetApplicationFolderProvider();
/// Installs a provider (null restores the system's) and returns the previous
/// one. Main thread only, before other threads ask for folders.
ApplicationFolderProvider* SetApplicationFolderProvider(ApplicationFolderProvider* provider);

/// The folder named by "--data DIR" (or "-data DIR") on the command line,
/// relative names taken from the process's working directory; otherwise the
/// bundle path joined with "Data". Empty when neither gives a folder.
std::string GetDataFolder();
/// The data folder joined with "Raw"; empty when there is no data folder.
std::string GetStreamingAssetsFolder();
/// The documents folder, created with its parents when missing; empty when
/// there is none or it cannot be created.
std::string GetPersistentDataFolder();
/// The caches folder, handled like GetPersistentDataFolder.
std::string GetTemporaryCacheFolder();

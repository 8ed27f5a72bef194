/*
 * Finds the data folder from the command line or the bundle path, and the writable folders from
 * environment variables, going through whichever provider is installed. An empty string means
 * failure, and the helpers pass it on, so a missing base never turns into a relative path.
 * SetupCommandLine has to run before GetDataFolder for a -data argument to count. No folder is
 * cached between calls, and just the persistent data and temporary cache folders are created on
 * disk.
 */
#include "Runtime/Core/Files/ApplicationFolders.h"

#include <cstdlib>
#include <unistd.h>

#include "Runtime/Core/Files/CommandLine.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Files/PathNameUtility.h"

namespace
{
constexpr const char kApplicationFolderName[] = "vorna";

/// An environment variable's value when it holds an absolute path.
std::string AbsoluteEnvironmentPath(const char* name)
{
    const char* value = getenv(name);
    return value && IsAbsolutePath(value) ? std::string(value) : std::string();
}

/// $<variable> when absolute, else $HOME/<fallback> with an absolute HOME.
std::string XdgBaseDirectory(const char* variable, const char* homeRelativeFallback)
{
    std::string base = AbsoluteEnvironmentPath(variable);
    if (!base.empty())
        return base;
    const std::string home = AbsoluteEnvironmentPath("HOME");
    return home.empty() ? std::string() : AppendPathName(home, homeRelativeFallback);
}

std::string AppendIfPresent(const std::string& folder, const char* name)
{
    return folder.empty() ? std::string() : AppendPathName(folder, name);
}

class LinuxApplicationFolderProvider final : public ApplicationFolderProvider
{
public:
    std::string GetBundlePath() override
    {
        std::string executable(4096, '\0');
        const ssize_t length = readlink("/proc/self/exe", executable.data(), executable.size());
        // readlink adds no terminator and cuts a long target without an error, so a length that
        // fills the buffer may mean a truncated path and is refused.
        if (length <= 0 || size_t(length) >= executable.size())
            return std::string();
        executable.resize(size_t(length));
        const std::string folder = DeleteLastPathNameComponent(executable);
        return folder.empty() ? std::string("/") : folder;
    }
    std::string GetDocumentsDirectory() override
    {
        return AppendIfPresent(XdgBaseDirectory("XDG_DATA_HOME", ".local/share"), kApplicationFolderName);
    }
    std::string GetLibraryDirectory() override
    {
        // With XDG_DATA_HOME unset and HOME=/home/u this gives /home/u/.local/share/vorna/Library.
        return AppendIfPresent(GetDocumentsDirectory(), "Library");
    }
    std::string GetCachesDirectory() override
    {
        return AppendIfPresent(XdgBaseDirectory("XDG_CACHE_HOME", ".cache"), kApplicationFolderName);
    }
};

LinuxApplicationFolderProvider s_SystemProvider;
// Not owned: nothing here deletes it, so an installed provider must outlive its use. Null selects
// s_SystemProvider.
ApplicationFolderProvider* s_Provider = nullptr;

std::string WorkingDirectory()
{
    std::string buffer(4096, '\0');
    if (!getcwd(buffer.data(), buffer.size()))
        return std::string();
    // getcwd ends the path with a zero byte, so cutting at the first one drops the unused rest of
    // the buffer. A path too long for the buffer makes getcwd fail instead.
    buffer.resize(buffer.find('\0'));
    return buffer;
}

std::string CreatedOrEmpty(const std::string& folder)
{
    if (folder.empty() || !CreateDirectoryRecursive(folder))
        return std::string();
    return folder;
}
}  // namespace

ApplicationFolderProvider& GetSystemApplicationFolderProvider()
{
    return s_SystemProvider;
}

ApplicationFolderProvider& GetApplicationFolderProvider()
{
    return s_Provider ? *s_Provider : s_SystemProvider;
}

ApplicationFolderProvider* SetApplicationFolderProvider(ApplicationFolderProvider* provider)
{
    // Null here means the system provider was in use; passing the result back later restores the
    // earlier state either way.
    ApplicationFolderProvider* previous = s_Provider;
    s_Provider = provider;
    return previous;
}

std::string GetDataFolder()
{
    // The flag check prepends "-", so this matches "--data" as well as "-data".
    std::string named = GetCommandLineArgumentValue("-data");
    // The double-dash spelling is tried first, so it wins when both carry a value.
    if (named.empty())
        named = GetCommandLineArgumentValue("data");
    if (!named.empty())
    {
        // Relative to where the process started, not to the engine's current
        // directory, which start-up points at the data folder itself.
        if (IsAbsolutePath(named))
            return named;
        return AppendIfPresent(WorkingDirectory(), named.c_str());
    }
    return AppendIfPresent(GetApplicationFolderProvider().GetBundlePath(), "Data");
}

std::string GetStreamingAssetsFolder()
{
    return AppendIfPresent(GetDataFolder(), "Raw");
}

std::string GetPersistentDataFolder()
{
    return CreatedOrEmpty(GetApplicationFolderProvider().GetDocumentsDirectory());
}

std::string GetTemporaryCacheFolder()
{
    return CreatedOrEmpty(GetApplicationFolderProvider().GetCachesDirectory());
}

/*
 * Redirects the engine's documents, library and caches folders below a configured root. Installing
 * resolves the root to an absolute path, stores it in the one static provider and swaps that in;
 * removing swaps the previous provider back.
 */
#include "Runtime/Platform/HostFolders.h"

#include <unistd.h>

#include <string>

#include "Kits/Host/HostConfiguration.h"
#include "Runtime/Core/Files/ApplicationFolders.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Files/PathNameUtility.h"

namespace
{
class HostFolderProvider final : public ApplicationFolderProvider
{
public:
    std::string GetBundlePath() override { return GetSystemApplicationFolderProvider().GetBundlePath(); }
    std::string GetDocumentsDirectory() override { return AppendPathName(m_Root, "Documents"); }
    std::string GetLibraryDirectory() override { return AppendPathName(m_Root, "Library"); }
    std::string GetCachesDirectory() override { return AppendPathName(m_Root, "Library/Caches"); }

    std::string m_Root;
};

HostFolderProvider s_HostProvider;
bool s_Installed = false;
ApplicationFolderProvider* s_PreviousProvider = nullptr;

std::string AbsoluteFromWorkingDirectory(const std::string& path)
{
    if (IsAbsolutePath(path))
        return path;
    std::string buffer(4096, '\0');
    // A working directory that does not fit the buffer, or any other failure, gives an empty path,
    // and InstallHostFolderProvider then returns false.
    if (!getcwd(buffer.data(), buffer.size()))
        return std::string();
    buffer.resize(buffer.find('\0'));
    return AppendPathName(buffer, path);
}
}  // namespace

bool InstallHostFolderProvider()
{
    const std::string& root = GetHostConfiguration().folderRoot;
    if (root.empty())
        return false;
    const std::string absoluteRoot = AbsoluteFromWorkingDirectory(root);
    if (absoluteRoot.empty())
        return false;
    s_HostProvider.m_Root = absoluteRoot;
    // A second install only changes the root. Swapping again would record this provider as its own
    // predecessor, and removing could no longer restore the real one.
    if (!s_Installed)
    {
        s_PreviousProvider = SetApplicationFolderProvider(&s_HostProvider);
        s_Installed = true;
    }
    return true;
}

void RemoveHostFolderProvider()
{
    if (!s_Installed)
        return;
    SetApplicationFolderProvider(s_PreviousProvider);
    s_PreviousProvider = nullptr;
    s_Installed = false;
}

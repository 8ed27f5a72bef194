/*
 * Checks how a configured folder root redirects the application's folders. Each test stores a root
 * in the host configuration, installs the provider, which reads that root, and compares the
 * resulting paths; removal brings the system provider back. Configuration and provider are both
 * process-wide, so TearDown undoes both.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "Kits/Host/HostConfiguration.h"
#include "Runtime/Core/Files/ApplicationFolders.h"
#include "Runtime/Platform/HostFolders.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
class HostFolders : public testing::Test
{
protected:
    void TearDown() override
    {
        // Also runs after tests that removed the provider themselves or never got one installed.
        RemoveHostFolderProvider();
        ResetHostConfiguration();
    }

    static void SetFolderRoot(const std::string& root)
    {
        HostConfiguration host;
        host.folderRoot = root;
        SetHostConfiguration(host);
    }
};

TEST_F(HostFolders, WithoutARootTheSystemFoldersStay)
{
    SetFolderRoot("");
    // An empty root is reported as false and is no error: the provider in use stays as it was.
    EXPECT_FALSE(InstallHostFolderProvider());
    EXPECT_EQ(&GetApplicationFolderProvider(), &GetSystemApplicationFolderProvider());
}

TEST_F(HostFolders, TheSandboxLivesBelowTheRootAndTheBundleStaysTheSystems)
{
    ScratchFolder root;
    SetFolderRoot(root.Path());
    ASSERT_TRUE(InstallHostFolderProvider());

    ApplicationFolderProvider& provider = GetApplicationFolderProvider();
    EXPECT_EQ(provider.GetDocumentsDirectory(), root.Join("Documents"));
    EXPECT_EQ(provider.GetLibraryDirectory(), root.Join("Library"));
    EXPECT_EQ(provider.GetCachesDirectory(), root.Join("Library/Caches"));
    EXPECT_EQ(provider.GetBundlePath(), GetSystemApplicationFolderProvider().GetBundlePath());

    // The engine's folder functions follow, and create what they promise.
    EXPECT_EQ(GetPersistentDataFolder(), root.Join("Documents"));
    EXPECT_EQ(GetTemporaryCacheFolder(), root.Join("Library/Caches"));
    // Checked after GetTemporaryCacheFolder(), because that call is expected to create the
    // directory and its missing parent Library.
    EXPECT_TRUE(std::filesystem::is_directory(root.Join("Library/Caches")));

    RemoveHostFolderProvider();
    EXPECT_EQ(&GetApplicationFolderProvider(), &GetSystemApplicationFolderProvider());
}

TEST_F(HostFolders, ARelativeRootIsTakenFromTheWorkingDirectoryAtInstall)
{
    ScratchFolder folder;
    std::filesystem::create_directory(folder.Join("sandbox"));
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    SetFolderRoot("sandbox");
    const bool installed = InstallHostFolderProvider();
    // Restored before any assertion, since a failing ASSERT returns at once and would leave later
    // tests in the scratch folder. It also shows that the root was resolved at install: the path
    // below must still point into the scratch folder.
    std::filesystem::current_path(previous);

    ASSERT_TRUE(installed);
    // The working directory may be reported with symbolic links resolved, so the scratch path is
    // resolved too before comparing.
    const std::string canonicalFolder = std::filesystem::canonical(folder.Path()).string();
    EXPECT_EQ(GetApplicationFolderProvider().GetDocumentsDirectory(), canonicalFolder + "/sandbox/Documents");
}

TEST_F(HostFolders, ReinstallingTakesTheNewRootAndRemovalStillRestoresTheOriginal)
{
    ScratchFolder first;
    ScratchFolder second;
    SetFolderRoot(first.Path());
    ASSERT_TRUE(InstallHostFolderProvider());
    SetFolderRoot(second.Path());
    // Installed on top of the first without a removal between. The provider to restore must remain
    // the system's; remembering the one in use at this point would bring back the host's own.
    ASSERT_TRUE(InstallHostFolderProvider());
    EXPECT_EQ(GetApplicationFolderProvider().GetLibraryDirectory(), second.Join("Library"));

    RemoveHostFolderProvider();
    EXPECT_EQ(&GetApplicationFolderProvider(), &GetSystemApplicationFolderProvider());
    RemoveHostFolderProvider();  // a second removal changes nothing
    EXPECT_EQ(&GetApplicationFolderProvider(), &GetSystemApplicationFolderProvider());
}
}  // namespace

/*
 * Tests how the data, streaming assets, persistent and cache folders are derived from a folder
 * provider, the command line and the environment. The free functions ask whichever provider is
 * installed, but a folder given on the command line overrides the data folder. One group of tests
 * installs a fake provider with chosen paths; the other uses the system provider and steers it
 * through environment variables. All three sources are process-wide, so a test has to put back
 * what it changed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Runtime/Core/Files/ApplicationFolders.h"
#include "Runtime/Core/Files/CommandLine.h"
#include "Tests/Support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace
{
/// Folders a test names; installed for the provider's lifetime.
class FakeFolderProvider : public ApplicationFolderProvider
{
public:
    // Installing returns the provider active until now, which the destructor puts back. Nested
    // fakes must therefore end in reverse order, as scoped locals do.
    FakeFolderProvider() : m_Previous(SetApplicationFolderProvider(this)) {}
    ~FakeFolderProvider() override { SetApplicationFolderProvider(m_Previous); }

    std::string GetBundlePath() override { return bundle; }
    std::string GetDocumentsDirectory() override { return documents; }
    std::string GetLibraryDirectory() override { return library; }
    std::string GetCachesDirectory() override { return caches; }

    std::string bundle;
    std::string documents;
    std::string library;
    std::string caches;

private:
    // Members are initialised in declaration order, so the four strings above already exist when
    // the constructor registers this object.
    ApplicationFolderProvider* m_Previous;
};

/// Sets or unsets environment variables for one scope.
class EnvironmentScope
{
public:
    void Set(const char* name, const char* value)
    {
        // The old value is copied before the write, because setenv may invalidate what getenv
        // points to. A missing variable is kept as nullopt, distinct from an empty one.
        const char* old = getenv(name);
        m_Saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~EnvironmentScope()
    {
        // Undone newest first, so a name set twice ends with the value it had before the first
        // Set.
        for (auto it = m_Saved.rbegin(); it != m_Saved.rend(); ++it)
        {
            if (it->value)
                setenv(it->name.c_str(), it->value->c_str(), 1);
            else
                unsetenv(it->name.c_str());
        }
    }

private:
    struct Saved
    {
        std::string name;
        std::optional<std::string> value;
    };
    std::vector<Saved> m_Saved;
};

TEST(ApplicationFolders, DataAndStreamingAssetsComeFromTheBundle)
{
    FakeFolderProvider provider;
    provider.bundle = "/opt/game";
    EXPECT_EQ(GetDataFolder(), "/opt/game/Data");
    EXPECT_EQ(GetStreamingAssetsFolder(), "/opt/game/Data/Raw");

    // An empty bundle gives empty results, not a Data folder at the file-system root.
    provider.bundle = "";
    EXPECT_EQ(GetDataFolder(), "");
    EXPECT_EQ(GetStreamingAssetsFolder(), "");
}

TEST(ApplicationFolders, DataFolderOnTheCommandLineWins)
{
    FakeFolderProvider provider;
    provider.bundle = "/opt/game";
    const std::string workingDirectory = fs::current_path().string();
    struct Case
    {
        std::vector<const char*> arguments;
        std::string expected;
    };
    // Both spellings work, a relative folder is resolved against the working directory, and an
    // option with no value after it falls back to the bundle.
    const Case cases[] = {
        {{"player", "--data", "/srv/levels"}, "/srv/levels"},
        {{"player", "-data", "/srv/levels"}, "/srv/levels"},
        {{"player", "--window", "--data", "levels", "--frames", "2"}, workingDirectory + "/levels"},
        {{"player", "--data"}, "/opt/game/Data"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.expected);
        SetupCommandLine(int(c.arguments.size()), c.arguments.data());
        EXPECT_EQ(GetDataFolder(), c.expected);
        EXPECT_EQ(GetStreamingAssetsFolder(), c.expected + "/Raw");
    }
    // Empties the process-wide command line so that later tests start without these arguments.
    SetupCommandLine(0, nullptr);
}

TEST(ApplicationFolders, PersistentAndCacheFoldersAreCreatedWithTheirParents)
{
    ScratchFolder scratch;
    FakeFolderProvider provider;
    provider.documents = scratch.Join("home/.local/share/vorna");
    provider.caches = scratch.Join("home/.cache/vorna");
    EXPECT_EQ(GetPersistentDataFolder(), provider.documents);
    EXPECT_TRUE(fs::is_directory(provider.documents));
    EXPECT_EQ(GetTemporaryCacheFolder(), provider.caches);
    EXPECT_TRUE(fs::is_directory(provider.caches));
    // Asking again finds them in place.
    EXPECT_EQ(GetPersistentDataFolder(), provider.documents);
}

TEST(ApplicationFolders, EmptyWhenThereIsNoFolderOrItCannotBeCreated)
{
    ScratchFolder scratch;
    scratch.WriteFile("file", "in the way");
    FakeFolderProvider provider;
    EXPECT_EQ(GetPersistentDataFolder(), "");
    EXPECT_EQ(GetTemporaryCacheFolder(), "");
    // The first path has a regular file as its parent, so it cannot be created; the second is that
    // file itself, which exists but is no directory.
    provider.documents = scratch.Join("file/vorna");
    provider.caches = scratch.Join("file");
    EXPECT_EQ(GetPersistentDataFolder(), "");
    EXPECT_EQ(GetTemporaryCacheFolder(), "");
    EXPECT_TRUE(fs::is_regular_file(scratch.Join("file")));
}

TEST(SystemApplicationFolders, FollowTheXdgBaseDirectories)
{
    struct Case
    {
        const char* home;
        const char* dataHome;
        const char* cacheHome;
        const char* documents;
        const char* library;
        const char* caches;
    };
    // An absolute XDG value wins over HOME; otherwise the default below HOME applies, and without
    // an absolute HOME the result is empty. Data and cache are resolved independently: in the last
    // row XDG_DATA_HOME is enough for data while caches stays empty.
    const Case cases[] = {
        {"/home/u", nullptr, nullptr, "/home/u/.local/share/vorna", "/home/u/.local/share/vorna/Library",
         "/home/u/.cache/vorna"},
        {"/home/u", "/xdg/data", "/xdg/cache", "/xdg/data/vorna", "/xdg/data/vorna/Library", "/xdg/cache/vorna"},
        // Relative XDG values are ignored, as the base-directory rules ask.
        {"/home/u", "rel/data", "", "/home/u/.local/share/vorna", "/home/u/.local/share/vorna/Library",
         "/home/u/.cache/vorna"},
        {nullptr, nullptr, nullptr, "", "", ""},
        {"relative-home", nullptr, nullptr, "", "", ""},
        {nullptr, "/xdg/data", nullptr, "/xdg/data/vorna", "/xdg/data/vorna/Library", ""},
    };
    ApplicationFolderProvider& system = GetSystemApplicationFolderProvider();
    // Holds only while no fake is installed, so it depends on earlier fakes having restored their
    // predecessor.
    EXPECT_EQ(&GetApplicationFolderProvider(), &system);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.home ? c.home : "(no HOME)") + " " + (c.dataHome ? c.dataHome : "-"));
        EnvironmentScope environment;
        environment.Set("HOME", c.home);
        environment.Set("XDG_DATA_HOME", c.dataHome);
        environment.Set("XDG_CACHE_HOME", c.cacheHome);
        EXPECT_EQ(system.GetDocumentsDirectory(), c.documents);
        EXPECT_EQ(system.GetLibraryDirectory(), c.library);
        EXPECT_EQ(system.GetCachesDirectory(), c.caches);
    }
}

TEST(SystemApplicationFolders, BundleIsTheExecutablesFolder)
{
    const std::string expected = fs::read_symlink("/proc/self/exe").parent_path().string();
    EXPECT_EQ(GetSystemApplicationFolderProvider().GetBundlePath(), expected);
    // A command-line override left in force would break this, since it wins over the bundle.
    EXPECT_EQ(GetDataFolder(), expected + "/Data");
}

TEST(SystemApplicationFolders, PersistentDataFolderLandsUnderTheXdgDataHome)
{
    ScratchFolder scratch;
    EnvironmentScope environment;
    // The scratch paths have to be absolute, since relative XDG values are ignored and the folders
    // would then land under the real HOME.
    environment.Set("XDG_DATA_HOME", scratch.Join("data").c_str());
    environment.Set("XDG_CACHE_HOME", scratch.Join("cache").c_str());
    EXPECT_EQ(GetPersistentDataFolder(), scratch.Join("data/vorna"));
    EXPECT_EQ(GetTemporaryCacheFolder(), scratch.Join("cache/vorna"));
    EXPECT_TRUE(fs::is_directory(scratch.Join("data/vorna")));
    EXPECT_TRUE(fs::is_directory(scratch.Join("cache/vorna")));
}
}  // namespace

#pragma once
// The asset cache over a scratch library folder with a wall clock that only
// moves when a test sets it. Entries are laid out with std::filesystem, not
// the cache's own writers, and their sizes are counted the same way, so the
// cache's bookkeeping is checked against an independent view of the disk.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "Runtime/Core/Files/ApplicationFolders.h"
#include "Runtime/Player/CacheFolder.h"
#include "Tests/Support/FakeClock.h"
#include "Tests/Support/ScratchFolder.h"

inline constexpr int64_t kSecondsPerDay = 86400;
/// A fixed "now" well inside the 32-bit range.
inline constexpr int64_t kTestNow = 1'700'000'000;

/// The time the cache reads; tests set it before they open a folder.
extern std::atomic<int64_t> g_CacheTestNow;
int64_t CacheTestNow();

/// Answers folders below a root; the library folder may be left unnamed.
class CacheFolderProvider final : public ApplicationFolderProvider
{
public:
    explicit CacheFolderProvider(std::string root) : m_Root(std::move(root)) {}
    std::string GetBundlePath() override { return m_Root + "/Bundle"; }
    std::string GetDocumentsDirectory() override { return m_Root + "/Documents"; }
    std::string GetLibraryDirectory() override { return m_NoLibrary ? std::string() : m_Root + "/Library"; }
    std::string GetCachesDirectory() override { return m_Root + "/Library/Caches"; }
    void SetNoLibrary(bool noLibrary) { m_NoLibrary = noLibrary; }

private:
    std::string m_Root;
    bool m_NoLibrary = false;
};

/// One file of an entry laid out by a test: a name below the entry folder
/// (parents are made) and its size in bytes.
struct EntryFile
{
    std::string name;
    uint64_t sizeBytes;
};

class AssetCacheTest : public testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    /// Library/VornaCache below the scratch folder, as the test expects it.
    std::string Root() const { return m_Scratch.Path() + "/Library/VornaCache"; }
    std::string Shared() const { return Root() + "/Shared"; }

    /// Lays out folder/name with its files and, when writtenAt is not 0, an
    /// entry file recording that time. Answers the bytes of every file in it.
    int64_t MakeEntry(const std::string& folder, const std::string& name, int64_t writtenAt,
                      const std::vector<EntryFile>& files = {{"data.bin", 100}});
    /// The whole content of a file; "<missing>" when it cannot be read.
    static std::string ReadText(const std::string& path);

    // File retries wait on the process clock; this one never sleeps.
    FakeClock m_Clock;
    ScratchFolder m_Scratch;
    CacheFolderProvider m_Provider{m_Scratch.Path()};

private:
    ApplicationFolderProvider* m_PreviousProvider = nullptr;
    CacheTimeFunction m_PreviousTime = nullptr;
};

/*
 * Checks the asset cache against the real disk: where its folders lie, what the information files
 * hold, what the opening scan keeps, how entries are named, how room is made and what initialising
 * clears from Temp. A typical test lays out entries with MakeEntry, opens "Shared" through a
 * CachingManager, calls WaitForScan and only then compares records, byte counts and files.
 * Expected entry names come from sha1sum, and locks are held by another process or through a
 * separate open, so the cache is not its own judge.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Player/CacheFolder.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Tests/Runtime/Player/AssetCacheTestSupport.h"
#include "Tests/Runtime/Player/SettingsFileTestSupport.h"
#include "Tests/Support/ChildProcess.h"

namespace fs = std::filesystem;

namespace
{
// 12,960,000 seconds. The scan test places entries at 149 and 151 days, one day to each side of
// it.
constexpr int64_t kExpiryPeriod = 150 * kSecondsPerDay;

// coreutils' sha1sum of the text, through a file in folder.
std::string Sha1sumOf(const ScratchFolder& folder, const std::string& text)
{
    return Sha1sumOfFile(folder.WriteFile("sha1-input", text), folder.Path());
}

// An empty text passes too, since it holds no character outside the set, so the caller checks the
// length separately.
bool IsLowerHex(const std::string& text)
{
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

/// Holds an advisory lock on a file from another process until destroyed.
/// The constructor returns once the lock is held (the holder says so through
/// a pipe), and the destructor closes the holder's input, which ends it.
class LockHolder
{
public:
    enum class Kind
    {
        ChildProcess,  // a forked child that takes flock() itself
        FlockTool,     // util-linux flock(1) running a shell that waits
    };

    // Two pipes join the processes: toChild keeps the holder waiting until it sees end of file,
    // and fromChild carries the byte that reports the lock. When a pipe, the fork or the locking
    // fails, IsLocked stays false, so a test asserts it before relying on the lock.
    LockHolder(Kind kind, const std::string& path)
    {
        int toChild[2];
        int fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            return;
        m_Child = fork();
        if (m_Child == 0)
        {
            // The child has to drop its own copy of the write end, or its read of toChild[0] would
            // not see end of file when the parent closes the other copy.
            close(toChild[1]);
            close(fromChild[0]);
            if (kind == Kind::FlockTool)
            {
                // The shell runs with the lock already held. Its "locked" starts with the same 'l'
                // that the forked child sends, so the parent needs one check for both kinds, and
                // "read line" returns once the input is closed.
                dup2(toChild[0], STDIN_FILENO);
                dup2(fromChild[1], STDOUT_FILENO);
                execlp("flock", "flock", path.c_str(), "sh", "-c", "echo locked; read line", static_cast<char*>(nullptr));
                // Reached only when flock could not be started. _exit keeps the child from running
                // the test process's exit handlers or flushing its copied output buffers.
                _exit(127);
            }
            const int fd = open(path.c_str(), O_RDONLY);
            if (fd < 0 || flock(fd, LOCK_EX) != 0)
                _exit(1);
            const char ready = 'l';
            if (write(fromChild[1], &ready, 1) != 1)
                _exit(1);
            char ignored;
            // Nothing is ever sent on this pipe, so the read blocks until the parent closes its
            // end. The lock then goes when the process exits and its descriptor is closed.
            while (read(toChild[0], &ignored, 1) > 0)
            {
            }
            _exit(0);
        }
        close(toChild[0]);
        // Without this, a child that dies before reporting would leave the read below waiting
        // forever; with it, the read returns 0 and m_Locked becomes false.
        close(fromChild[1]);
        m_Input = toChild[1];
        char first = 0;
        m_Locked = read(fromChild[0], &first, 1) == 1 && first == 'l';
        close(fromChild[0]);
    }

    // The order matters. Closing the input lets the holder finish, and waitpid then returns after
    // it has exited, so the lock is free once the destructor is done. Waiting first would hang on
    // a holder that is still reading.
    ~LockHolder()
    {
        if (m_Input >= 0)
            close(m_Input);
        if (m_Child > 0)
            waitpid(m_Child, nullptr, 0);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool IsLocked() const { return m_Locked; }

private:
    // These stay at -1 when the pipes fail, which tells the destructor that there is nothing to
    // close or wait for.
    pid_t m_Child = -1;
    int m_Input = -1;
    bool m_Locked = false;
};

const char* KindName(LockHolder::Kind kind)
{
    return kind == LockHolder::Kind::ChildProcess ? "child process" : "flock tool";
}

/// A lock taken in this process through its own open of the file, which
/// competes with every other open as a second process's would.
class InProcessLock
{
public:
    explicit InProcessLock(const std::string& path) : m_Fd(open(path.c_str(), O_RDONLY))
    {
        // LOCK_NB makes an already locked file fail at once instead of blocking the test. A file
        // that cannot be opened gives -1 and leaves IsLocked false as well.
        m_Locked = m_Fd >= 0 && flock(m_Fd, LOCK_EX | LOCK_NB) == 0;
    }
    ~InProcessLock()
    {
        if (m_Fd >= 0)
            close(m_Fd);
    }
    InProcessLock(const InProcessLock&) = delete;
    InProcessLock& operator=(const InProcessLock&) = delete;
    bool IsLocked() const { return m_Locked; }

private:
    int m_Fd;
    bool m_Locked = false;
};

// Keeps the order of GetEntries, which the tests expect to be oldest first, so a wrong order fails
// just as a wrong set does.
std::vector<std::string> EntryPaths(CacheFolder& folder)
{
    std::vector<std::string> paths;
    for (const CacheEntry& entry : folder.GetEntries())
        paths.push_back(entry.path);
    return paths;
}
}  // namespace

// --- Paths and scratch folders ---

TEST_F(AssetCacheTest, PathsLieBelowTheLibraryFolder)
{
    EXPECT_EQ(GetCachingRoot(), Root());
    EXPECT_EQ(GetCachePath("", false), Root());
    EXPECT_FALSE(fs::exists(Root())) << "asking for a path creates nothing";
    // With true the folder is made together with its missing parents, since not even Root()
    // existed on the line before.
    EXPECT_EQ(GetCachePath("Shared/a", true), Shared() + "/a");
    EXPECT_TRUE(fs::is_directory(Shared() + "/a"));

    CacheFolder folder;
    folder.Open("Shared", false);
    EXPECT_EQ(folder.GetEntryPath("abc", false), Shared() + "/abc");
    EXPECT_EQ(folder.GetEntryPath("", false), Shared());
}

TEST_F(AssetCacheTest, ScratchFoldersAreNamedByAFreshUuid)
{
    CachingManager manager;
    const std::string first = manager.CreateTempFolder();
    const std::string second = manager.CreateTempFolder();
    for (const std::string& path : {first, second})
    {
        SCOPED_TRACE(path);
        ASSERT_EQ(fs::path(path).parent_path().string(), Root() + "/Temp");
        const std::string name = fs::path(path).filename().string();
        // A UUID's 128 bits are 32 hex digits when written without dashes.
        EXPECT_EQ(name.size(), 32u);
        EXPECT_TRUE(IsLowerHex(name));
        EXPECT_TRUE(fs::is_directory(path));
    }
    EXPECT_NE(first, second);
}

TEST_F(AssetCacheTest, WithoutALibraryFolderNothingIsMadeAnywhere)
{
    m_Provider.SetNoLibrary(true);
    CachingManager manager;
    EXPECT_EQ(GetCachingRoot(), "");
    // Creation is asked for on purpose: joined to an empty root, "Shared" would be a relative
    // path, and only a call with true could leave that folder behind for the check below.
    EXPECT_EQ(GetCachePath("Shared", true), "");
    EXPECT_EQ(manager.CreateTempFolder(), "");
    EXPECT_FALSE(fs::exists("Shared")) << "no relative folder in the working directory";
    EXPECT_FALSE(fs::exists("Temp"));
}

TEST_F(AssetCacheTest, AFileInTheWayOfAScratchFolderGivesAnEmptyPath)
{
    fs::create_directories(Root());
    // With a plain file called Temp no folder can be made below it, so the failure has to show as
    // an empty path and not as the name of a folder that does not exist.
    std::ofstream(Root() + "/Temp") << "not a folder";
    CachingManager manager;
    EXPECT_EQ(manager.CreateTempFolder(), "");
}

// --- Information files ---

TEST_F(AssetCacheTest, EntryInfoFileRecordsTimeCountAndNames)
{
    const std::string folder = m_Scratch.Join("entry");
    fs::create_directories(folder);
    // The time written comes from the cache clock, so this fixes the second line. The full text is
    // 3 + 11 + 2 + 6 + 10 = 32 bytes. The two names are recorded as given, although no such files
    // exist in the folder.
    g_CacheTestNow = 1234567890;
    const size_t length = WriteEntryInfo(folder, {"a.bin", "sub/b.bin"});
    const std::string expected = "-1\n1234567890\n2\na.bin\nsub/b.bin\n";
    EXPECT_EQ(ReadText(folder + "/__info"), expected);
    EXPECT_EQ(length, expected.size());
    EXPECT_EQ(ReadEntryInfo(folder), 1234567890);

    // A folder that does not exist cannot take the file, and a length of 0 reports that.
    EXPECT_EQ(WriteEntryInfo(m_Scratch.Join("missing"), {"a.bin"}), 0u);
}

TEST_F(AssetCacheTest, EntryInfoFileIsReadOnlyWhenItMarksAnEntry)
{
    struct Case
    {
        const char* name;
        const char* text;  // null: no file
        int64_t expected;
    };
    // An answer of 0 means that no time is known. The first line that is not empty must be
    // negative to mark an entry, which keeps the cache's own file, beginning with an expiration
    // time, from being taken for one. The next such line is the time, so -1, two empty lines and
    // 200 give 200.
    const Case cases[] = {
        {"missing", nullptr, 0},
        {"empty", "", 0},
        {"one line", "-1\n", 0},
        {"first line not negative", "5\n100\n", 0},
        {"the cache's own info file", "2147483647\n1\n0\n", 0},
        {"entry", "-1\n100\n1\nx\n", 100},
        {"empty lines dropped", "\n-1\n\n\n200\n", 200},
        {"no final newline", "-1\n300", 300},
        {"any negative marker", "-7\n400\n", 400},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string folder = m_Scratch.Join(c.name);
        fs::create_directories(folder);
        // A null text leaves the folder without the file, while "" creates an empty one; both have
        // to read as 0.
        if (c.text)
            std::ofstream(folder + "/__info", std::ios::binary) << c.text;
        EXPECT_EQ(ReadEntryInfo(folder), c.expected);
    }
}

TEST_F(AssetCacheTest, CacheInfoFileOfAnEmptyCacheEndsWithZero)
{
    fs::create_directories(Shared());
    CachingManager manager;
    manager.SetCurrentCache("Shared", 1000, false);
    manager.GetCurrentCache()->WaitForScan();
    // The first line is now plus 150 days, 1,712,960,000, and the last is the oldest entry's time,
    // or 0 when there is none. The file is read after WaitForScan because opening alone does not
    // write it.
    EXPECT_EQ(ReadText(Shared() + "/__info"), std::to_string(kTestNow + kExpiryPeriod) + "\n1\n0\n");
    EXPECT_EQ(manager.GetCurrentCache()->GetExpirationTime(), kTestNow + kExpiryPeriod);
}

TEST_F(AssetCacheTest, CacheInfoFileNamesTheOldestEntry)
{
    // The older entry has the later name, so taking the first one by name would record one day ago
    // instead of ten. The expected last line is 1,700,000,000 - 864,000 = 1,699,136,000.
    MakeEntry(Shared(), "b", kTestNow - 10 * kSecondsPerDay);
    MakeEntry(Shared(), "a", kTestNow - kSecondsPerDay);
    CachingManager manager;
    manager.SetCurrentCache("Shared", 1000, false);
    manager.GetCurrentCache()->WaitForScan();
    EXPECT_EQ(ReadText(Shared() + "/__info"), std::to_string(kTestNow + kExpiryPeriod) + "\n1\n" +
                                                  std::to_string(kTestNow - 10 * kSecondsPerDay) + "\n");
}

TEST_F(AssetCacheTest, OpeningTakesTheStoredExpiration)
{
    fs::create_directories(Shared());
    CacheFolder folder;
    // Opened like this the folder starts no scan, so IsScanFinished holds below without a wait.
    // Opening the same object again reads the information file afresh.
    folder.Open("Shared", false);
    EXPECT_EQ(folder.GetExpirationTime(), kTestNow + kExpiryPeriod) << "no info file yet";

    std::ofstream(Shared() + "/__info") << "12345\n1\n0\n";
    folder.Open("Shared", false);
    EXPECT_EQ(folder.GetExpirationTime(), 12345);
    EXPECT_TRUE(folder.IsScanFinished());
    EXPECT_EQ(ReadText(Shared() + "/__info"), "12345\n1\n0\n") << "opening without a scan writes nothing";
}

TEST_F(AssetCacheTest, AMissingCacheFolderIsNotCreatedByOpening)
{
    CachingManager manager;
    manager.SetCurrentCache("Shared", 1000, false);
    // The wait has to end even when there is no folder to list, and the cache then counts as
    // empty.
    manager.GetCurrentCache()->WaitForScan();
    EXPECT_FALSE(fs::exists(Shared()));
    EXPECT_EQ(manager.GetCurrentCache()->GetBytesUsed(), 0);

    // The folder first appears when a path is asked for with true; an empty name stands for the
    // cache folder itself.
    EXPECT_EQ(manager.GetCurrentCache()->GetEntryPath("", true), Shared());
    EXPECT_TRUE(fs::is_directory(Shared()));
}

// --- The opening scan ---

TEST_F(AssetCacheTest, OpeningScanDeletesExpiredEntriesAndCountsTheRest)
{
    // Against the limit of 150 days, e151 is one day over and e149 one day under. The entry
    // "unknown" has no __info and "notmarked" has one whose first line is not negative, so neither
    // has a time to expire by and both must stay.
    const std::string expired = Shared() + "/e151";
    MakeEntry(Shared(), "e151", kTestNow - 151 * kSecondsPerDay);
    const int64_t recentSize = MakeEntry(Shared(), "e149", kTestNow - 149 * kSecondsPerDay,
                                         {{"data.bin", 300}, {"sub/more.bin", 20}});
    const int64_t unknownSize = MakeEntry(Shared(), "unknown", 0, {{"data.bin", 7}});
    const int64_t notMarkedSize = MakeEntry(Shared(), "notmarked", 0, {{"data.bin", 9}});
    std::ofstream(Shared() + "/notmarked/__info") << "5\n100\n";
    // The text written above is 2 + 4 = 6 bytes. MakeEntry did not write it, so its total lacks
    // them and they are added by hand.
    const int64_t notMarkedInfo = 6;
    // A plain file beside the entries is neither deleted nor counted: it is missing from the three
    // records and from the bytes used below.
    std::ofstream(Shared() + "/stray.bin") << "not an entry";

    CachingManager manager;
    manager.SetCurrentCache("Shared", 1 << 20, false);
    CacheFolder& folder = *manager.GetCurrentCache();
    folder.WaitForScan();

    EXPECT_FALSE(fs::exists(expired)) << "an entry unused for 151 days is deleted";
    EXPECT_TRUE(fs::exists(Shared() + "/stray.bin"));
    const std::vector<CacheEntry> entries = folder.GetEntries();
    // An assertion that ends the test, because the lines below index entries 0 to 2.
    ASSERT_EQ(entries.size(), 3u);
    // Entries without a time are oldest, in the order they were listed.
    EXPECT_EQ(entries[0].path, Shared() + "/notmarked");
    EXPECT_EQ(entries[0].lastUsed, 0);
    EXPECT_EQ(entries[0].size, notMarkedSize + notMarkedInfo);
    EXPECT_EQ(entries[1].path, Shared() + "/unknown");
    EXPECT_EQ(entries[1].size, unknownSize);
    EXPECT_EQ(entries[2].path, Shared() + "/e149");
    EXPECT_EQ(entries[2].lastUsed, kTestNow - 149 * kSecondsPerDay);
    EXPECT_EQ(entries[2].size, recentSize);
    EXPECT_EQ(folder.GetBytesUsed(), recentSize + unknownSize + notMarkedSize + notMarkedInfo);
    EXPECT_EQ(folder.GetAvailableBytes(), (1 << 20) - folder.GetBytesUsed());
}

TEST_F(AssetCacheTest, EntrySizesAreCountedIn64Bits)
{
    // Three GiB in one sparse file: a 32-bit count would go negative and
    // report room that is not there.
    const uint64_t threeGiB = 3ull << 30;
    // 3,221,225,472 bytes, above the signed 32-bit limit of 2,147,483,647. MakeEntry stretches the
    // file, so it takes hardly any real disk space where sparse files are supported.
    const int64_t size = MakeEntry(Shared(), "big", kTestNow, {{"data.bin", threeGiB}});
    MakeEntry(Shared(), "small", kTestNow + 1, {{"data.bin", 10}});
    EXPECT_EQ(GetDirectorySize(Shared() + "/big"), size);

    CachingManager manager;
    manager.SetCurrentCache("Shared", 4ll << 30, false);
    CacheFolder& folder = *manager.GetCurrentCache();
    folder.WaitForScan();
    ASSERT_EQ(folder.GetEntries().size(), 2u);
    EXPECT_EQ(folder.GetEntries()[0].size, size);
    EXPECT_GT(folder.GetBytesUsed(), static_cast<int64_t>(threeGiB));

    // Just over 3 GiB of the 4 GiB are used, so less than 1 GiB is free. Room for 2 GiB has to
    // come from "big", which is one second older than "small", and after that nothing more needs
    // to go.
    EXPECT_TRUE(folder.EnsureSpace(2ull << 30));
    EXPECT_FALSE(fs::exists(Shared() + "/big"));
    EXPECT_TRUE(fs::exists(Shared() + "/small"));
}

TEST_F(AssetCacheTest, DirectorySizeSumsNestedFilesAndFollowsNoLinks)
{
    const std::string entry = m_Scratch.Join("entry");
    fs::create_directories(entry + "/sub/deeper");
    std::ofstream(entry + "/a") << "abc";
    std::ofstream(entry + "/sub/deeper/b") << "12345";
    std::ofstream(m_Scratch.Join("outside")) << std::string(100, 'o');
    // This link points back to the entry that contains it, so following it would count the same
    // files again and again. The next one leads to 100 bytes outside the entry.
    fs::create_directory_symlink(entry, entry + "/sub/loop");
    fs::create_symlink(m_Scratch.Join("outside"), entry + "/link");

    // 3 bytes of "a" and 5 of "b"; the two links add nothing, neither their own length nor what
    // they point to.
    EXPECT_EQ(GetDirectorySize(entry), 8);
    EXPECT_EQ(GetDirectorySize(entry + "/a"), 0) << "a file is not a folder";
    EXPECT_EQ(GetDirectorySize(m_Scratch.Join("missing")), 0);
}

// --- Entry names ---

TEST_F(AssetCacheTest, EntryNamesHashTheLastPathComponentAndVersion)
{
    struct Case
    {
        const char* url;
        int version;
        const char* hashedText;
    };
    // The component starts after the last "/" and is cut at "?", in that order: "get?file=a/b.bin"
    // gives "b.bin", whereas cutting first would give "get". A version other than 0, negative ones
    // included, adds "@" and the number. A URL ending in "/" has an empty component, so only "@1"
    // is hashed.
    const Case cases[] = {
        {"http://host.example/path/data.bin?x=1", 0, "data.bin"},
        {"http://host.example/path/data.bin?x=1", 3, "data.bin@3"},
        {"data.bin", 0, "data.bin"},
        {"http://host.example/data.bin", -2, "data.bin@-2"},
        // Only the last component counts: another host's data.bin shares the
        // entry, and a "/" inside the query starts the component.
        {"http://other.example/elsewhere/data.bin", 0, "data.bin"},
        {"http://host.example/get?file=a/b.bin", 0, "b.bin"},
        {"http://host.example/dir/", 1, "@1"},
    };
    CacheFolder folder;
    // Needed because a new folder includes the application URL, as the assertion on the second
    // folder shows.
    folder.SetIncludeApplicationURL(false);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.url << " version " << c.version);
        EXPECT_EQ(folder.MakeEntryName(c.url, c.version), Sha1sumOf(m_Scratch, c.hashedText));
    }

    // Without player settings an included application URL adds nothing.
    CacheFolder including;
    ASSERT_TRUE(including.IncludesApplicationURL());
    EXPECT_EQ(including.MakeEntryName("http://host.example/data.bin", 3), Sha1sumOf(m_Scratch, "data.bin@3"));
}

class AssetCacheSettingsTest : public SettingsFileTest
{
};

TEST_F(AssetCacheSettingsTest, AnIncludedApplicationURLComesBeforeTheVersion)
{
    PlayerSettings* settings = New<PlayerSettings>();
    ASSERT_NE(settings, nullptr);
    settings->absoluteURL = "http://game.example/index.html";
    // MakeEntryName is given no settings and finds the application URL through the manager table,
    // so the object must be in its slot before the first name is made.
    SetManagerByIndex(kPlayerSettingsSlot, settings);

    CacheFolder folder;
    folder.SetIncludeApplicationURL(true);
    ScratchFolder scratch;
    // The component loses its query, the application URL follows with its own path intact, and the
    // version comes last. Changing this order would change the name of every entry already stored
    // under such a folder.
    EXPECT_EQ(folder.MakeEntryName("http://cdn.example/data.bin?v=9", 2),
              Sha1sumOf(scratch, "data.binhttp://game.example/index.html@2"));
    folder.SetIncludeApplicationURL(false);
    EXPECT_EQ(folder.MakeEntryName("http://cdn.example/data.bin?v=9", 2), Sha1sumOf(scratch, "data.bin@2"));
}

// --- Making room ---

class AssetCacheSpaceTest : public AssetCacheTest
{
protected:
    // Three entries whose name order is the reverse of their age, so that
    // "oldest first" cannot pass by following the listing.
    void SetUp() override
    {
        // The base class has to run first: it installs the test clock and the scratch folder
        // provider that the cache reads as soon as a folder is opened.
        AssetCacheTest::SetUp();
        LayOut();
    }
    /// (Re)creates the three entries as they were at the start.
    void LayOut()
    {
        // Each __info takes 25 bytes, so the recorded sizes are 125, 225 and 425. Tests use m_Size
        // and not the bare file sizes. LayOut can run again at any time, as MakeEntry recreates
        // what was deleted and overwrites what stayed.
        m_Size["oldest"] = MakeEntry(Shared(), "c-oldest", kTestNow - 3 * kSecondsPerDay, {{"data.bin", 100}});
        m_Size["middle"] = MakeEntry(Shared(), "b-middle", kTestNow - 2 * kSecondsPerDay, {{"data.bin", 200}});
        m_Size["newest"] = MakeEntry(Shared(), "a-newest", kTestNow - 1 * kSecondsPerDay, {{"data.bin", 400}});
    }
    std::string PathOf(const std::string& which) const
    {
        // Any name other than "oldest" or "middle" answers the newest entry's path.
        return Shared() + "/" + (which == "oldest" ? "c-oldest" : which == "middle" ? "b-middle" : "a-newest");
    }
    // 125 + 225 + 425 = 775 bytes, information files included.
    int64_t Total() const { return m_Size.at("oldest") + m_Size.at("middle") + m_Size.at("newest"); }
    /// A full cache: the maximum is what the entries take.
    CacheFolder& OpenFull()
    {
        // With all 775 bytes in use, a request for even one byte has to delete something. The
        // reference returned is good while m_Manager keeps this folder as its current one.
        m_Manager.SetCurrentCache("Shared", Total(), false);
        m_Manager.GetCurrentCache()->WaitForScan();
        return *m_Manager.GetCurrentCache();
    }

    std::map<std::string, int64_t> m_Size;
    CachingManager m_Manager;
};

TEST_F(AssetCacheSpaceTest, DeletesUnlockedEntriesOldestFirstUntilThereIsRoom)
{
    struct Case
    {
        const char* name;
        int64_t extraRoom;   // maximum above the entries' total
        int64_t needed;
        bool expected;
        std::vector<std::string> kept;
    };
    const int64_t oldest = m_Size["oldest"];
    // With a maximum of 775, asking for 125 takes just the oldest, while 126 takes the middle
    // entry too and leaves 350 free. With 10 spare bytes, 135 is met by the oldest alone. A
    // request for 776 cannot fit, yet it empties the cache before it answers false.
    const std::vector<Case> cases = {
        {"nothing needed", 0, 0, true, {"oldest", "middle", "newest"}},
        {"room enough without deleting", 50, 50, true, {"oldest", "middle", "newest"}},
        {"the oldest suffices", 0, oldest, true, {"middle", "newest"}},
        {"one byte more takes the next", 0, oldest + 1, true, {"newest"}},
        {"spare room counts", 10, oldest + 10, true, {"middle", "newest"}},
        {"exactly everything", 0, Total(), true, {}},
        {"more than the maximum", 0, Total() + 1, false, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The case before may have deleted entries, so they are restored and the folder is opened
        // again for its scan to record all three.
        LayOut();
        m_Manager.SetCurrentCache("Shared", Total() + c.extraRoom, false);
        CacheFolder& folder = *m_Manager.GetCurrentCache();
        folder.WaitForScan();
        ASSERT_EQ(folder.GetEntries().size(), 3u);

        EXPECT_EQ(folder.EnsureSpace(static_cast<uint64_t>(c.needed)), c.expected);
        int64_t keptBytes = 0;
        std::vector<std::string> keptPaths;
        // Goes from oldest to newest, so keptPaths comes out in the order that GetEntries has to
        // give.
        for (const char* which : {"oldest", "middle", "newest"})
        {
            const bool shouldStay = std::find(c.kept.begin(), c.kept.end(), which) != c.kept.end();
            EXPECT_EQ(fs::exists(PathOf(which)), shouldStay) << which;
            if (shouldStay)
            {
                keptBytes += m_Size[which];
                keptPaths.push_back(PathOf(which));
            }
        }
        EXPECT_EQ(folder.GetBytesUsed(), keptBytes);
        EXPECT_EQ(EntryPaths(folder), keptPaths);
    }
}

TEST_F(AssetCacheSpaceTest, NeverDeletesAnEntryWithALockedFile)
{
    for (const LockHolder::Kind kind : {LockHolder::Kind::ChildProcess, LockHolder::Kind::FlockTool})
    {
        SCOPED_TRACE(KindName(kind));
        LayOut();
        CacheFolder& folder = OpenFull();
        {
            // One locked file is enough to protect the whole entry. The inner scope ends the lock,
            // and waits for its holder, before the last request is made.
            LockHolder lock(kind, PathOf("oldest") + "/data.bin");
            ASSERT_TRUE(lock.IsLocked());

            // The cache is full and 125 bytes are wanted. The oldest would be an exact fit but is
            // locked, so the middle entry's 225 bytes go instead.
            EXPECT_TRUE(folder.EnsureSpace(static_cast<uint64_t>(m_Size["oldest"])));
            EXPECT_TRUE(fs::exists(PathOf("oldest"))) << "the locked entry stays";
            EXPECT_FALSE(fs::exists(PathOf("middle"))) << "the next oldest makes the room";
            EXPECT_TRUE(fs::exists(PathOf("newest")));

            // Only the locked entry could free the rest.
            EXPECT_FALSE(folder.EnsureSpace(static_cast<uint64_t>(Total() - m_Size["oldest"] + 1)));
            // The request was for 775 - 125 + 1 = 651 bytes, one more than the 650 that are free
            // once everything else is gone. It fails, but the newest entry has still been deleted
            // on the way.
            EXPECT_TRUE(fs::exists(PathOf("oldest")));
            EXPECT_FALSE(fs::exists(PathOf("newest")));
            // An entry that could not be deleted keeps its record and its bytes in the count,
            // which lets a later request try it again.
            EXPECT_EQ(EntryPaths(folder), std::vector<std::string>{PathOf("oldest")});
            EXPECT_EQ(folder.GetBytesUsed(), m_Size["oldest"]);
        }
        // Once the holder lets go, the same request can be met.
        EXPECT_TRUE(folder.EnsureSpace(static_cast<uint64_t>(Total() - m_Size["oldest"] + 1)));
        EXPECT_FALSE(fs::exists(PathOf("oldest")));
        EXPECT_EQ(folder.GetBytesUsed(), 0);
    }
}

TEST_F(AssetCacheSpaceTest, AnEntryDeletedBehindItsBackFreesItsRecord)
{
    CacheFolder& folder = OpenFull();
    // The folder already holds a record of this entry and is not told that its files are gone.
    // When room is needed, that record must count as 125 bytes freed; treating the missing folder
    // as a failure would cost the middle entry as well.
    fs::remove_all(PathOf("oldest"));
    EXPECT_TRUE(folder.EnsureSpace(static_cast<uint64_t>(m_Size["oldest"])));
    EXPECT_TRUE(fs::exists(PathOf("middle")));
    EXPECT_EQ(folder.GetBytesUsed(), m_Size["middle"] + m_Size["newest"]);
}

TEST_F(AssetCacheSpaceTest, TheSharedCacheMaximumAnswersAtOnce)
{
    m_Manager.Initialize();
    CacheFolder& folder = *m_Manager.GetCurrentCache();
    folder.WaitForScan();
    EXPECT_EQ(folder.GetPath(), "Shared");
    // The largest int64_t value.
    EXPECT_EQ(folder.GetMaximumBytes(), 9223372036854775807);
    EXPECT_FALSE(folder.IncludesApplicationURL());
    ASSERT_EQ(folder.GetBytesUsed(), Total());

    // The last value is exactly the room left, so used and needed bytes together equal the maximum
    // without passing it. All three requests must succeed with no entry deleted.
    for (const uint64_t needed : {uint64_t{0}, uint64_t{0xffffffff}, uint64_t(9223372036854775807 - Total())})
    {
        SCOPED_TRACE(needed);
        EXPECT_TRUE(folder.EnsureSpace(needed));
    }
    EXPECT_EQ(folder.GetEntries().size(), 3u);
    EXPECT_TRUE(fs::exists(PathOf("oldest")));
}

TEST_F(AssetCacheSpaceTest, ADownloadOverwritingItsEntryReplacesItsRecord)
{
    // A stream replaces an old entry of the same name and adds the new one;
    // the old record must not stay behind to be counted and evicted again.
    CacheFolder& folder = OpenFull();
    fs::remove_all(PathOf("oldest"));
    const int64_t newSize = MakeEntry(Shared(), "c-oldest", kTestNow, {{"data.bin", 50}});
    // The path is already on record with 125 bytes. The new record of 50 + 25 = 75 bytes takes its
    // place, bringing the count from 775 to 725, and its later time moves it from the front of the
    // order to the end.
    folder.AddEntry(PathOf("oldest"), newSize);

    EXPECT_EQ(folder.GetBytesUsed(), m_Size["middle"] + m_Size["newest"] + newSize);
    EXPECT_EQ(EntryPaths(folder), (std::vector<std::string>{PathOf("middle"), PathOf("newest"), PathOf("oldest")}));

    // The oldest record is now the middle entry, so that is what goes first.
    EXPECT_TRUE(folder.EnsureSpace(static_cast<uint64_t>(Total() - m_Size["oldest"] + 1)));
    // 50 bytes were free and 651 were wanted. The middle entry brings that to 275 and the newest
    // to 700, so both go and the fresh 75 bytes can stay.
    EXPECT_FALSE(fs::exists(PathOf("middle")));
    EXPECT_TRUE(fs::exists(PathOf("oldest"))) << "the fresh download survives";
}

TEST_F(AssetCacheSpaceTest, EqualTimesAreEvictedInTheOrderTheyWereAdded)
{
    CacheFolder folder(0);
    folder.Open("Shared", false);
    // By name z-first comes after y-second, so only the order of the AddEntry calls can put it
    // first.
    const std::string first = Shared() + "/z-first";
    const std::string second = Shared() + "/y-second";
    MakeEntry(Shared(), "z-first", kTestNow);
    MakeEntry(Shared(), "y-second", kTestNow);
    // The size passed here is what counts, not what lies on disk: at 10 bytes each, the two fill
    // the maximum of 20 set below. Room for 10 then takes exactly one entry.
    folder.AddEntry(first, 10);
    folder.AddEntry(second, 10);
    EXPECT_EQ(EntryPaths(folder), (std::vector<std::string>{first, second}));
    folder.SetMaximumBytes(20);
    EXPECT_TRUE(folder.EnsureSpace(10));
    EXPECT_FALSE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));
}

// --- Initialisation ---

TEST_F(AssetCacheTest, InitializeDeletesScratchFoldersNoDownloadHolds)
{
    const std::string temp = Root() + "/Temp";
    auto makeScratch = [&](const std::string& name, bool withLock) {
        fs::create_directories(temp + "/" + name);
        std::ofstream(temp + "/" + name + "/data.bin") << "partial";
        if (withLock)
            std::ofstream(temp + "/" + name + "/__lock") << "";
    };
    makeScratch("no-lock-file", false);
    makeScratch("nothing-locked", true);
    makeScratch("lock-held", true);
    makeScratch("data-held-no-lock-file", false);
    makeScratch("lock-is-a-folder", false);
    // A folder in the place of the lock file does not protect its scratch folder.
    fs::create_directories(temp + "/lock-is-a-folder/__lock");
    // A plain file lying in Temp is cleared away too, as the listing at the end shows.
    std::ofstream(temp + "/stray-file") << "x";

    // Only a lock on __lock saves a scratch folder. The second lock is on data.bin in a folder
    // without that file, which must still be deleted, whereas in a cache entry a locked data.bin
    // is enough to prevent deletion.
    InProcessLock held(temp + "/lock-held/__lock");
    InProcessLock heldData(temp + "/data-held-no-lock-file/data.bin");
    ASSERT_TRUE(held.IsLocked());
    ASSERT_TRUE(heldData.IsLocked());

    CachingManager manager;
    manager.Initialize();
    manager.GetCurrentCache()->WaitForScan();

    std::vector<std::string> left;
    for (const fs::directory_entry& item : fs::directory_iterator(temp))
        left.push_back(item.path().filename().string());
    // Comparing the whole listing catches anything left by mistake, and with a single name
    // expected the order of the directory iterator does not matter.
    EXPECT_EQ(left, std::vector<std::string>{"lock-held"});
    EXPECT_TRUE(fs::exists(temp + "/lock-held/data.bin"));
}

TEST_F(AssetCacheTest, TheProcessCachingManagerIsMadeOnceOverTheSharedFolder)
{
    // No call to Initialize is needed here, because the manager answered already has its current
    // folder.
    CachingManager& manager = GetCachingManager();
    EXPECT_EQ(&GetCachingManager(), &manager);
    ASSERT_NE(manager.GetCurrentCache(), nullptr);
    // The scan reads the folder provider; let it end before the test's
    // provider goes.
    manager.GetCurrentCache()->WaitForScan();
    EXPECT_EQ(manager.GetCurrentCache()->GetPath(), "Shared");
    EXPECT_EQ(manager.GetCurrentCache()->GetMaximumBytes(), CachingManager::kSharedCacheMaximumBytes);
    EXPECT_FALSE(manager.GetCurrentCache()->IncludesApplicationURL());
}

/*
 * Checks the queries on machine, device and settings against sources the tests control: a fake
 * clock, a substitute memory file, the host configuration, a shell function table and a folder
 * provider. Memory size, language and bundle path are computed once and kept, so a changed host or
 * folder shows there only after ResetSystemInfoCachesForTests, while reachability and the shell's
 * answers follow at once. The sources are global: the fixture restores memory, host and shell, and
 * the folder provider undoes its own registration.
 */
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Kits/Host/HostConfiguration.h"
#include "Kits/Host/HostIdleTimer.h"
#include "Runtime/Core/Files/ApplicationFolders.h"
#include "Runtime/Platform/PlatformMessages.h"
#include "Runtime/Platform/ShellDeviceQueries.h"
#include "Runtime/Platform/SystemInfo.h"
#include "Tests/Support/FakeClock.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
/// Every once-per-process value forgotten, the host and the shell table back
/// to their defaults, before and after each test.
class SystemInfo : public testing::Test
{
protected:
    void SetUp() override { Restore(); }
    void TearDown() override { Restore(); }

    static void Restore()
    {
        ResetSystemInfoCachesForTests();
        SetPhysicalMemorySourcesForTests(nullptr);
        ResetHostConfiguration();
        HostResetIdleTimer();
        SetShellDeviceQueries(nullptr);
    }

    // Without the second step GetSystemLanguage would go on answering for the previous
    // configuration.
    static void SetHost(const HostConfiguration& configuration)
    {
        SetHostConfiguration(configuration);
        ResetSystemInfoCachesForTests();
    }
};

/// A shell whose answers a test sets.
struct FakeShell
{
    // Static, so the captureless lambdas in Install can reach them. They are read at the time of
    // the query, so a test may change one afterwards without setting the table again.
    static inline const char* model = nullptr;
    static inline const char* identifier = nullptr;
    static inline const char* systemName = nullptr;
    static inline const char* systemVersion = nullptr;
    static inline int generation = 0;

    // Keeps the two pointers and not copies of the text, so name and version must outlive the
    // queries; string literals do.
    static void Install(const char* name, const char* version)
    {
        model = "iPhone5,3";
        identifier = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
        systemName = name;
        systemVersion = version;
        generation = 17;
        ShellDeviceQueries queries;
        queries.getDeviceModel = [] { return model; };
        queries.getDeviceUniqueIdentifier = [] { return identifier; };
        queries.getSystemName = [] { return systemName; };
        queries.getSystemVersion = [] { return systemVersion; };
        queries.getDeviceGeneration = [] { return generation; };
        SetShellDeviceQueries(&queries);
    }
};

TEST_F(SystemInfo, TimeSinceStartupIsZeroAtTheFirstCallThenFollowsTheClock)
{
    FakeClock clock;
    clock.Advance(123.0);  // the origin is the first call, not the clock's
    EXPECT_EQ(GetTimeSinceStartup(), 0.0);
    clock.Advance(1.5);
    EXPECT_DOUBLE_EQ(GetTimeSinceStartup(), 1.5);
    clock.Advance(0.25);
    EXPECT_DOUBLE_EQ(GetTimeSinceStartup(), 1.75);

    // Other threads read the start time the first call set.
    double fromThread = -1.0;
    // Joined at once, so fromThread is written before it is checked. The answer is 1.75 and not 0,
    // because the start time belongs to the process and not to the calling thread.
    std::thread([&] { fromThread = GetTimeSinceStartup(); }).join();
    EXPECT_DOUBLE_EQ(fromThread, 1.75);
}

TEST_F(SystemInfo, ProcessorCountAndArchitectureMatchTheMachine)
{
    EXPECT_GE(GetProcessorCount(), 1);
    // hardware_concurrency may answer 0 when the count is not known, which leaves nothing to
    // compare with.
    if (const unsigned hardware = std::thread::hardware_concurrency(); hardware != 0)
    {
        EXPECT_EQ(GetProcessorCount(), int(hardware));
    }
#if defined(__x86_64__)
    EXPECT_EQ(GetProcessorTypeString(), "x86_64");
#elif defined(__aarch64__)
    EXPECT_EQ(GetProcessorTypeString(), "aarch64");
#endif
}

TEST_F(SystemInfo, PhysicalMemoryOfThisMachineAgreesWithTheKernelPageCount)
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    ASSERT_GT(pages, 0);
    // Multiplied in 64 bits and then shifted by 20 to whole megabytes: 524288 pages of 4096 bytes
    // give 2048. The tolerance of 1 below allows for different rounding.
    const int64_t kernelMB = int64_t((uint64_t(pages) * uint64_t(pageSize)) >> 20);
    EXPECT_NEAR(GetPhysicalMemoryMB(), kernelMB, 1);
}

// Equals 3072 MB, a figure that no meminfo text in the table yields, so a row expecting it proves
// that the page count was used.
uint64_t ThreeGigabytes()
{
    return 3ull << 30;
}
uint64_t NoPageCount()
{
    return 0;
}

TEST_F(SystemInfo, PhysicalMemoryReadsMemTotalThenFallsBackToThePageCount)
{
    struct Case
    {
        const char* name;
        const char* meminfo;  // null: no file at all
        uint64_t (*pageCountBytes)();
        int expectedMB;
    };
    // Kilobytes are divided by 1024 and rounded down: 2097152 gives 2048, and 1048575 gives 1023.
    // A line counts only with the exact key, a number within 64 bits and the unit kB; otherwise
    // the page count answers, and if that is 0 too, so is the result.
    const Case kCases[] = {
        {"MemTotal first", "MemTotal:        2097152 kB\nMemFree:  1024 kB\n", ThreeGigabytes, 2048},
        {"MemTotal later, no final line break", "MemFree: 1 kB\nMemTotal: 4194304 kB", ThreeGigabytes, 4096},
        {"megabytes are whole", "MemTotal: 1048575 kB\n", ThreeGigabytes, 1023},
        {"a key that only begins alike", "MemTotalX: 2097152 kB\n", ThreeGigabytes, 3072},
        {"no digits", "MemTotal: abc kB\n", ThreeGigabytes, 3072},
        {"not in kilobytes", "MemTotal: 2048 MB\n", ThreeGigabytes, 3072},
        {"digits past 64 bits", "MemTotal: 99999999999999999999999 kB\n", ThreeGigabytes, 3072},
        {"empty file", "", ThreeGigabytes, 3072},
        {"missing file", nullptr, ThreeGigabytes, 3072},
        {"both fail", "garbage\n", NoPageCount, 0},
        {"missing file, no page count", nullptr, NoPageCount, 0},
    };
    ScratchFolder folder;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        PhysicalMemorySources sources;
        sources.meminfoPath = c.meminfo ? folder.WriteFile("meminfo", c.meminfo) : folder.Join("absent");
        sources.pageCountBytes = c.pageCountBytes;
        // No cache reset follows, so setting the sources must itself drop the figure kept from the
        // previous row.
        SetPhysicalMemorySourcesForTests(&sources);
        EXPECT_EQ(GetPhysicalMemoryMB(), c.expectedMB);
    }
}

TEST_F(SystemInfo, PhysicalMemoryIsReadOnce)
{
    ScratchFolder folder;
    PhysicalMemorySources sources;
    sources.meminfoPath = folder.WriteFile("meminfo", "MemTotal: 2097152 kB\n");
    // With no page count to fall back on, a figure other than 0 can only come from the file.
    sources.pageCountBytes = NoPageCount;
    SetPhysicalMemorySourcesForTests(&sources);
    EXPECT_EQ(GetPhysicalMemoryMB(), 2048);
    folder.WriteFile("meminfo", "MemTotal: 1048576 kB\n");
    EXPECT_EQ(GetPhysicalMemoryMB(), 2048);
    ResetSystemInfoCachesForTests();
    EXPECT_EQ(GetPhysicalMemoryMB(), 1024);
}

TEST_F(SystemInfo, DeviceQueriesPassTheShellsAnswersThrough)
{
    // Without a shell (engine-only runs) every answer is empty or 0.
    EXPECT_EQ(GetDeviceModel(), "");
    EXPECT_EQ(GetDeviceUniqueIdentifier(), "");
    EXPECT_EQ(GetSystemName(), "");
    EXPECT_EQ(GetSystemVersion(), "");
    EXPECT_EQ(GetDeviceGeneration(), 0);
    EXPECT_FALSE(IsSystemVersionInRange("0", "100"));

    FakeShell::Install("Linux", "7.0");
    EXPECT_EQ(GetDeviceModel(), "iPhone5,3");
    EXPECT_EQ(GetDeviceUniqueIdentifier(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(GetDeviceGeneration(), 17);
    EXPECT_EQ(GetOperatingSystemString(), "Linux 7.0");

    // A shell whose device gives no texts.
    FakeShell::model = nullptr;
    FakeShell::systemName = nullptr;
    FakeShell::systemVersion = nullptr;
    EXPECT_EQ(GetDeviceModel(), "");
    // Name and version are joined by one space that stays when either is missing, so two null
    // texts give a lone space.
    EXPECT_EQ(GetOperatingSystemString(), " ");

    // A table with holes.
    ShellDeviceQueries partial;
    // Queries left unset in the table answer as they do without a shell, with an empty text or 0.
    partial.getSystemName = [] { return "Linux"; };
    SetShellDeviceQueries(&partial);
    EXPECT_EQ(GetOperatingSystemString(), "Linux ");
    EXPECT_EQ(GetDeviceGeneration(), 0);
}

TEST_F(SystemInfo, SystemVersionRangeComparesNumerically)
{
    struct Case
    {
        const char* version;
        const char* min;
        const char* max;
        bool inRange;
    };
    // The range is half open: min belongs to it, max does not. Parts are compared as numbers, so
    // 7.10 lies above 7.9 and 7.1 below 7.10. A missing part counts as 0, which makes 4 equal to
    // 4.0.
    const Case kCases[] = {
        {"7.0", "7.0", "8.0", true},     {"8.0", "7.0", "8.0", false},  // max is excluded
        {"6.1", "7.0", "8.0", false},    {"10.0", "9.3", "11.0", true},  // not compared as texts
        {"9.3", "10.0", "11.0", false},  {"4", "4.0", "4.1", true},     {"4.0", "4", "4.0.1", true},
        {"4.0.1", "4", "4.0.1", false},  {"6.1.3", "6.1", "6.1.4", true}, {"7.0", "6.0", "99", true},
        {"7.10", "7.9", "7.11", true},   {"7.1", "7.10", "8", false},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(std::string(c.version) + " in [" + c.min + ", " + c.max + ")");
        FakeShell::Install("Linux", c.version);
        EXPECT_EQ(IsSystemVersionInRange(c.min, c.max), c.inRange);
    }
}

TEST_F(SystemInfo, LanguageTable)
{
    struct Case
    {
        std::vector<std::string> preferred;
        int language;
    };
    // The region is ignored (pt-BR and pt-PT both give 28), and so is case (HR, CS-cz). Two codes
    // for one language meet in one number, as iw and he do in 17. An unknown code, a lone letter,
    // an empty text or an empty list gives 40, and "xx" before "de" stays 40 although "de" in
    // first place gives 15.
    const Case kCases[] = {
        {{"pt-BR"}, 28},  {{"pt-PT"}, 28},   {{"zh-Hans"}, 6}, {{"zh"}, 6},     {{"HR"}, 31},
        {{"hr-HR"}, 31},  {{"sr"}, 31},      {{"cs"}, 7},      {{"CS-cz"}, 7},  {{"en-US"}, 10},
        {{"nb-NO"}, 26},  {{"no"}, 26},      {{"iw"}, 17},     {{"he"}, 17},    {{"in"}, 20},
        {{"id"}, 20},     {{"af"}, 0},       {{"vi"}, 39},     {{"xx"}, 40},    {{"e"}, 40},
        {{""}, 40},       {{}, 40},          {{"xx", "de"}, 40},  // only the most preferred counts
        {{"de", "fr"}, 15},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.preferred.empty() ? std::string("(none)") : c.preferred.front());
        HostConfiguration host;
        host.preferredLanguages = c.preferred;
        SetHost(host);
        EXPECT_EQ(GetSystemLanguage(), c.language);
    }
}

TEST_F(SystemInfo, LanguageIsComputedOncePerProcess)
{
    HostConfiguration host;
    host.preferredLanguages = {"pt-BR"};
    SetHost(host);
    EXPECT_EQ(GetSystemLanguage(), 28);

    host.preferredLanguages = {"de"};
    // Set without the reset that SetHost adds, so the 28 computed before must still be answered.
    SetHostConfiguration(host);
    EXPECT_EQ(GetSystemLanguage(), 28);

    ResetSystemInfoCachesForTests();
    EXPECT_EQ(GetSystemLanguage(), 15);
}

/// Folders a test names; installed for the provider's lifetime.
class FakeFolderProvider : public ApplicationFolderProvider
{
public:
    // Registers itself while m_Previous is being initialised. Members are initialised in the order
    // of declaration, so bundle already holds its text by then.
    FakeFolderProvider() : m_Previous(SetApplicationFolderProvider(this)) {}
    // Puts back the provider found at construction, so nested ones must end in reverse order, as
    // locals do.
    ~FakeFolderProvider() override { SetApplicationFolderProvider(m_Previous); }
    std::string GetBundlePath() override { return bundle; }
    std::string GetDocumentsDirectory() override { return "/sandbox/Documents"; }
    std::string GetLibraryDirectory() override { return "/sandbox/Library"; }
    std::string GetCachesDirectory() override { return "/sandbox/Library/Caches"; }
    std::string bundle = "/opt/first";

private:
    ApplicationFolderProvider* m_Previous;
};

TEST_F(SystemInfo, FoldersComeFromTheProviderAndTheBundlePathIsKept)
{
    FakeFolderProvider provider;
    EXPECT_EQ(GetDocumentsDirectory(), "/sandbox/Documents");
    EXPECT_EQ(GetLibraryDirectory(), "/sandbox/Library");
    EXPECT_EQ(GetCachesDirectory(), "/sandbox/Library/Caches");
    EXPECT_EQ(GetBundlePath(), "/opt/first");
    provider.bundle = "/opt/second";
    EXPECT_EQ(GetBundlePath(), "/opt/first");
    ResetSystemInfoCachesForTests();
    EXPECT_EQ(GetBundlePath(), "/opt/second");
}

TEST_F(SystemInfo, NoBackupAttributeIsSetWhereTheFileSystemAllowsIt)
{
    ScratchFolder folder;
    const std::string file = folder.WriteFile("save.dat", "x");
    const uint8_t probe = 0;
    // Tries an attribute of its own first, to tell a file system without user attributes from a
    // failure of SetNoBackupAttribute. Only ENOTSUP skips the test; after another error the checks
    // below still run.
    if (setxattr(folder.Path().c_str(), "user.vorna.probe", &probe, 1, 0) != 0 && errno == ENOTSUP)
        GTEST_SKIP() << "the temporary folder's file system refuses user attributes";

    for (const std::string& path : {file, folder.Path()})
    {
        SCOPED_TRACE(path);
        EXPECT_TRUE(SetNoBackupAttribute(path));
        // One byte is expected; the spare room lets a value of up to 4 bytes be reported with its
        // real length, which then fails the comparison with 1.
        uint8_t value[4] = {};
        ASSERT_EQ(getxattr(path.c_str(), kNoBackupAttributeName, value, sizeof(value)), 1);
        EXPECT_EQ(value[0], 1);
    }
}

TEST_F(SystemInfo, NoBackupAttributeDoesNothingWhereRefused)
{
    LogCapture log;
    ScratchFolder folder;
    EXPECT_FALSE(SetNoBackupAttribute(folder.Join("missing")));
    EXPECT_FALSE(SetNoBackupAttribute(""));
    // procfs keeps no extended attributes.
    EXPECT_FALSE(SetNoBackupAttribute("/proc/self/stat"));
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(SystemInfo, InternetReachability)
{
    struct Case
    {
        const char* name;
        uint32_t flags;
        bool queryFails;
        int reachability;
    };
    // The answers are 2 for a local network, 1 for cellular and 0 for none. kHostReachable is
    // required, so the cellular flag alone gives 0. A connection still required counts as none
    // except over cellular, and a failed query gives 0 even with kHostReachable set.
    const Case kCases[] = {
        {"local network", kHostReachable, false, 2},
        {"cellular", kHostReachable | kHostIsWWAN, false, 1},
        {"flight mode", 0, false, 0},
        {"query fails", kHostReachable, true, 0},
        {"connection required, no cellular", kHostReachable | kHostConnectionRequired, false, 0},
        {"connection required over cellular", kHostReachable | kHostConnectionRequired | kHostIsWWAN, false, 1},
        {"cellular route, not reachable", kHostIsWWAN, false, 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        HostConfiguration host;
        host.reachabilityFlags = c.flags;
        host.reachabilityQueryFails = c.queryFails;
        // The caches are not reset here, so reachability has to be worked out anew on each call.
        SetHostConfiguration(host);
        EXPECT_EQ(GetInternetReachability(), c.reachability);
    }
}

TEST_F(SystemInfo, IdleTimerIsTheHostsAndTheCopyBufferIsProcessLocal)
{
    EXPECT_TRUE(IsIdleTimerEnabled());
    // The host keeps the opposite sense, a disabled flag, so both sides are checked after each
    // change.
    SetIdleTimerEnabled(false);
    EXPECT_FALSE(IsIdleTimerEnabled());
    EXPECT_TRUE(HostIsIdleTimerDisabled());
    SetIdleTimerEnabled(true);
    EXPECT_TRUE(IsIdleTimerEnabled());
    EXPECT_FALSE(HostIsIdleTimerDisabled());

    EXPECT_EQ(GetCopyBuffer(), "");
    // The length is passed because the text holds a NUL at index 14, where a plain literal would
    // end; 18 is 8 + 1 + 5 + 1 + 3. The buffer must keep what follows the NUL.
    SetCopyBuffer(std::string("line one\nline \0two", 18));
    EXPECT_EQ(GetCopyBuffer(), std::string("line one\nline \0two", 18));
    SetCopyBuffer("");
    EXPECT_EQ(GetCopyBuffer(), "");
}
}  // namespace

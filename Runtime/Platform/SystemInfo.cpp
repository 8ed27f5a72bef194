/*
 * Answers the engine's questions about the machine, the system and the application from the
 * kernel, the host configuration, the folder provider and the shell's query table. Memory size,
 * language and bundle path are computed on first request and kept in file-level variables. Those
 * caches have no lock, so their functions belong on one thread; the start time is atomic and may
 * be read from others. The test hooks clear the caches, so the next request computes the values
 * again.
 */
#include "Runtime/Platform/SystemInfo.h"

#include <sys/utsname.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Kits/Host/HostConfiguration.h"
#include "Kits/Host/HostIdleTimer.h"
#include "Runtime/Core/Files/ApplicationFolders.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Time/Clock.h"
#include "Runtime/Platform/PlatformMessages.h"
#include "Runtime/Platform/ShellDeviceQueries.h"

namespace
{
// --- Time ---------------------------------------------------------------------
// Set once by the first call; read by other threads after that, hence atomic.
constexpr uint64_t kNoStartTime = UINT64_MAX;
std::atomic<uint64_t> s_StartNanoseconds{kNoStartTime};

// --- Memory -------------------------------------------------------------------
constexpr const char kDefaultMeminfoPath[] = "/proc/meminfo";
PhysicalMemorySources s_MemorySources;
int s_PhysicalMemoryMB = 0;  // 0 until computed (and when nothing answers)
// Kept apart from the value, because 0 is also a finished result when no source answers and must
// not cause another read.
bool s_PhysicalMemoryKnown = false;

uint64_t KernelPhysicalPagesBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    // Tested by division, since the product itself would wrap; an overflow counts as no answer. As
    // an example, 2097152 pages of 4096 bytes are 8589934592 bytes, or 8192 MB.
    if (uint64_t(pages) > UINT64_MAX / uint64_t(pageSize))
        return 0;
    return uint64_t(pages) * uint64_t(pageSize);
}

/// The kilobytes of the "MemTotal:" line; 0 when the text has no such line in
/// the kernel's "MemTotal: <digits> kB" form.
uint64_t ParseMemTotalKilobytes(const std::string& text)
{
    constexpr const char kKey[] = "MemTotal:";
    size_t lineStart = 0;
    while (lineStart < text.size())
    {
        // Without a closing newline find gives npos, the largest value, and min then picks the end
        // of the text.
        const size_t lineEnd = std::min(text.find('\n', lineStart), text.size());
        // Compared only at the start of a line, so the same word further inside a line does not
        // match.
        if (text.compare(lineStart, sizeof(kKey) - 1, kKey) == 0)
        {
            size_t at = lineStart + sizeof(kKey) - 1;
            while (at < lineEnd && (text[at] == ' ' || text[at] == '\t'))
                ++at;
            uint64_t kilobytes = 0;
            const size_t digitsStart = at;
            for (; at < lineEnd && std::isdigit((unsigned char)text[at]); ++at)
            {
                const uint64_t digit = uint64_t(text[at] - '0');
                // Checked before the multiplication, so a number too large for 64 bits gives 0 and
                // not a wrapped value.
                if (kilobytes > (UINT64_MAX - digit) / 10)
                    return 0;
                kilobytes = kilobytes * 10 + digit;
            }
            if (at == digitsStart)
                return 0;
            while (at < lineEnd && (text[at] == ' ' || text[at] == '\t'))
                ++at;
            // The rest of the line must be exactly "kB"; even a trailing blank makes the answer 0.
            // The first line with the key decides, and later ones are not tried.
            if (text.compare(at, lineEnd - at, "kB") != 0)
                return 0;
            return kilobytes;
        }
        lineStart = lineEnd + 1;
    }
    return 0;
}

// Rounds down to whole megabytes and stops at INT32_MAX, so the narrowing to int cannot give a
// negative size.
int MegabytesOf(uint64_t bytes)
{
    const uint64_t megabytes = bytes >> 20;
    return megabytes > uint64_t(INT32_MAX) ? INT32_MAX : int(megabytes);
}

int ComputePhysicalMemoryMB()
{
    // The conditional yields a temporary string; binding it to the reference keeps it alive until
    // the function ends.
    const std::string& path = s_MemorySources.meminfoPath.empty() ? std::string(kDefaultMeminfoPath)
                                                                  : s_MemorySources.meminfoPath;
    // /proc files report a size of 0, so the engine's whole-file read (which
    // trusts the size) cannot be used; read until the end instead.
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb"))
    {
        char buffer[4096];
        size_t count;
        // The limit of 1 MiB ends the loop even for a source that never reports its end.
        while ((count = std::fread(buffer, 1, sizeof(buffer), file)) > 0 && text.size() < (1u << 20))
            text.append(buffer, count);
        std::fclose(file);
    }
    // Above UINT64_MAX >> 10 the shift to bytes would lose high bits, so such a value goes
    // straight to the cap. A line with 8000000 kB gives 8192000000 bytes and 7812 MB.
    if (const uint64_t kilobytes = ParseMemTotalKilobytes(text); kilobytes != 0)
        return kilobytes > (UINT64_MAX >> 10) ? INT32_MAX : MegabytesOf(kilobytes << 10);
    // The kernel's page count is its own answer, not read from the summary
    // file, so it still answers where /proc is not mounted.
    const uint64_t bytes = s_MemorySources.pageCountBytes ? s_MemorySources.pageCountBytes() : KernelPhysicalPagesBytes();
    return MegabytesOf(bytes);
}

// --- Language -----------------------------------------------------------------
struct LanguageCode
{
    // Two letters and the literal's closing NUL; the lookup compares the letters alone.
    char code[3];
    int language;
};

// Tested in this order; the first match wins. "hr" shares its value with
// "sr" and comes before "cs".
constexpr LanguageCode kLanguageCodes[] = {
    {"af", 0},  {"ar", 1},  {"eu", 2},  {"be", 3},  {"bg", 4},  {"ca", 5},  {"zh", 6},  {"hr", 31},
    {"cs", 7},  {"da", 8},  {"nl", 9},  {"en", 10}, {"et", 11}, {"fo", 12}, {"fi", 13}, {"fr", 14},
    {"de", 15}, {"el", 16}, {"he", 17}, {"iw", 17}, {"hu", 18}, {"is", 19}, {"id", 20}, {"in", 20},
    {"it", 21}, {"ja", 22}, {"ko", 23}, {"lv", 24}, {"lt", 25}, {"no", 26}, {"nb", 26}, {"pl", 27},
    {"pt", 28}, {"ro", 29}, {"ru", 30}, {"sr", 31}, {"sk", 32}, {"sl", 33}, {"es", 34}, {"sv", 35},
    {"th", 36}, {"tr", 37}, {"uk", 38}, {"vi", 39},
};
constexpr int kUnknownLanguage = 40;
int s_SystemLanguage = -1;  // -1 until computed

// Whatever follows the first two characters is ignored, and so is their case: "pt-BR" and "PT"
// both give 28.
int LanguageOfIdentifier(const std::string& identifier)
{
    if (identifier.size() < 2)
        return kUnknownLanguage;
    // The cast is needed because std::tolower is undefined for negative char values other than
    // EOF.
    const char first = char(std::tolower((unsigned char)identifier[0]));
    const char second = char(std::tolower((unsigned char)identifier[1]));
    for (const LanguageCode& entry : kLanguageCodes)
        if (entry.code[0] == first && entry.code[1] == second)
            return entry.language;
    return kUnknownLanguage;
}

// --- Versions -----------------------------------------------------------------

// --- Folders and the copy buffer ----------------------------------------------
std::string s_BundlePath;
bool s_BundlePathKnown = false;
std::string s_CopyBuffer;

// A null entry and a null answer both become the empty text; building a std::string from a null
// pointer would be undefined.
std::string TextOrEmpty(const char* (*query)())
{
    const char* text = query ? query() : nullptr;
    return text ? std::string(text) : std::string();
}
}  // namespace

double GetTimeSinceStartup()
{
    const uint64_t now = GetClock().NowNanoseconds();
    uint64_t start = s_StartNanoseconds.load(std::memory_order_acquire);
    if (start == kNoStartTime)
    {
        uint64_t expected = kNoStartTime;
        s_StartNanoseconds.compare_exchange_strong(expected, now, std::memory_order_acq_rel);
        // If several threads get here together, one exchange succeeds and the reload gives the
        // others that same start. The winner reads back its own time, so its answer is 0.
        start = s_StartNanoseconds.load(std::memory_order_acquire);
    }
    // A clock replaced by one that stands earlier must not give negative time.
    return now > start ? double(now - start) * 1e-9 : 0.0;
}

int GetProcessorCount()
{
    const long count = sysconf(_SC_NPROCESSORS_ONLN);
    // sysconf answers -1 on failure, which must not reach callers as a count.
    return count > 0 ? int(count) : 1;
}

int GetPhysicalMemoryMB()
{
    if (!s_PhysicalMemoryKnown)
    {
        s_PhysicalMemoryMB = ComputePhysicalMemoryMB();
        s_PhysicalMemoryKnown = true;
    }
    return s_PhysicalMemoryMB;
}

std::string GetOperatingSystemString()
{
    // Without a shell both parts are empty and the result is a single blank, not an empty text.
    return GetSystemName() + " " + GetSystemVersion();
}

std::string GetProcessorTypeString()
{
    struct utsname names;
    // The return value is tested first, because names is not initialised and holds nothing usable
    // when uname fails.
    if (uname(&names) != 0 || names.machine[0] == '\0')
        return kUnknownProcessorType;
    return names.machine;
}

std::string GetDeviceModel()
{
    return TextOrEmpty(GetShellDeviceQueries().getDeviceModel);
}

std::string GetDeviceUniqueIdentifier()
{
    return TextOrEmpty(GetShellDeviceQueries().getDeviceUniqueIdentifier);
}

std::string GetSystemName()
{
    return TextOrEmpty(GetShellDeviceQueries().getSystemName);
}

std::string GetSystemVersion()
{
    return TextOrEmpty(GetShellDeviceQueries().getSystemVersion);
}

int GetDeviceGeneration()
{
    const auto query = GetShellDeviceQueries().getDeviceGeneration;
    return query ? query() : 0;
}

bool IsSystemVersionInRange(const char* minVersion, const char* maxVersion)
{
    const std::string version = GetSystemVersion();
    if (version.empty())
        return false;
    // The range is half open: from "8.0" to "9.0", version "8.4.1" is inside and "9" is not. A
    // null bound becomes "", which compares like version 0, so a null minimum admits every version
    // and a null maximum admits none.
    return CompareSystemVersions(version, minVersion ? minVersion : "") >= 0 &&
           CompareSystemVersions(version, maxVersion ? maxVersion : "") < 0;
}

int GetSystemLanguage()
{
    if (s_SystemLanguage < 0)
    {
        const auto& languages = GetHostConfiguration().preferredLanguages;
        // Only the first preference is looked up; if the table lacks it the answer is 40, even
        // when a later preference is listed.
        s_SystemLanguage = languages.empty() ? kUnknownLanguage : LanguageOfIdentifier(languages.front());
    }
    return s_SystemLanguage;
}

std::string GetDocumentsDirectory()
{
    return GetApplicationFolderProvider().GetDocumentsDirectory();
}

std::string GetLibraryDirectory()
{
    return GetApplicationFolderProvider().GetLibraryDirectory();
}

std::string GetCachesDirectory()
{
    return GetApplicationFolderProvider().GetCachesDirectory();
}

std::string GetBundlePath()
{
    // The flag marks the path as known, so an empty answer is cached too and not asked for again.
    if (!s_BundlePathKnown)
    {
        s_BundlePath = GetApplicationFolderProvider().GetBundlePath();
        s_BundlePathKnown = true;
    }
    return s_BundlePath;
}

bool SetNoBackupAttribute(const std::string& path)
{
    const uint8_t value = 1;
    // Flags of 0 let the call create the attribute or replace it, so an existing mark is no error.
    return setxattr(path.c_str(), kNoBackupAttributeName, &value, sizeof(value), 0) == 0;
}

int GetInternetReachability()
{
    const HostConfiguration& host = GetHostConfiguration();
    const uint32_t flags = host.reachabilityFlags;
    if (host.reachabilityQueryFails || (flags & kHostReachable) == 0)
        return 0;
    // A connection that still has to be set up counts as unreachable unless it is cellular.
    // Reachable alone gives 2, with connection required 0, and with the WWAN flag added to both 1.
    if ((flags & kHostConnectionRequired) != 0 && (flags & kHostIsWWAN) == 0)
        return 0;
    return (flags & kHostIsWWAN) != 0 ? 1 : 2;
}

void SetIdleTimerEnabled(bool enabled)
{
    // The host's switch has the opposite sense, so the value is inverted here and again when it is
    // read.
    HostSetIdleTimerDisabled(!enabled);
}

bool IsIdleTimerEnabled()
{
    return !HostIsIdleTimerDisabled();
}

std::string GetCopyBuffer()
{
    return s_CopyBuffer;
}

void SetCopyBuffer(const std::string& text)
{
    s_CopyBuffer = text;
}

void IdentityFunction() {}

void SetPhysicalMemorySourcesForTests(const PhysicalMemorySources* sources)
{
    s_MemorySources = sources ? *sources : PhysicalMemorySources();
    s_PhysicalMemoryKnown = false;
    s_PhysicalMemoryMB = 0;
}

// The memory sources stay as they were set; only the size computed from them is forgotten.
void ResetSystemInfoCachesForTests()
{
    s_StartNanoseconds.store(kNoStartTime, std::memory_order_release);
    s_SystemLanguage = -1;
    s_PhysicalMemoryKnown = false;
    s_PhysicalMemoryMB = 0;
    s_BundlePath.clear();
    s_BundlePathKnown = false;
    s_CopyBuffer.clear();
}

namespace
{
// The leading digits of one dotted part, as a number (saturating, so a
// hostile run of digits cannot overflow); the position moves past the part.
uint64_t VersionPart(const std::string& text, size_t& position)
{
    uint64_t value = 0;
    while (position < text.size() && text[position] >= '0' && text[position] <= '9')
    {
        // From 2^60 on, further digits are dropped. Below it, ten times the value plus 9 stays
        // near 1.15e19 at most, under the 1.84e19 a uint64_t can hold.
        if (value < (uint64_t(1) << 60))
            value = value * 10 + uint64_t(text[position] - '0');
        ++position;
    }
    // Skips what follows the digits up to the dot: "4b2.1" gives 4, then 1.
    while (position < text.size() && text[position] != '.')
        ++position;
    // Steps over the dot to the next part. At the end of the text the position stays, and further
    // calls answer 0.
    if (position < text.size())
        ++position;
    return value;
}
}  // namespace

int CompareSystemVersions(const std::string& a, const std::string& b)
{
    size_t positionA = 0;
    size_t positionB = 0;
    // Runs until both texts are used up, the shorter one supplying zeros: "4.0.1" against "4"
    // compares 4 with 4, 0 with 0, then 1 with 0, and answers 1. Each round moves at least one
    // position forward, so the loop ends.
    while (positionA < a.size() || positionB < b.size())
    {
        const uint64_t partA = VersionPart(a, positionA);
        const uint64_t partB = VersionPart(b, positionB);
        if (partA != partB)
            return partA < partB ? -1 : 1;
    }
    return 0;
}

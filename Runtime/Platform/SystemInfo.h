#pragma once
// The engine's small platform queries: time since start-up, processor and
// memory facts, operating-system texts, the device facts the shell passes
// through, the preferred language, the application's folders, network
// reachability, the idle timer, exclusion from backups and the scripts'
// copy buffer. All of them run on the main thread, except
// GetTimeSinceStartup once start-up has called it.
#include <cstdint>
#include <string>

/// Seconds since its own first call, which answers 0, read from the engine
/// clock (GetClock). That first call belongs to start-up on the main thread;
/// afterwards any thread may ask.
double GetTimeSinceStartup();

/// Processors online, at least 1.
int GetProcessorCount();
/// Physical memory in megabytes (bytes / 2^20), read once and then cached:
/// MemTotal of /proc/meminfo, else the kernel's physical page count times the
/// page size, 0 when neither answers.
int GetPhysicalMemoryMB();

/// The system name, a blank and the system version.
std::string GetOperatingSystemString();
/// The local architecture's name (the kernel's machine name, "x86_64"), or
/// "UNKNOWN" when it gives none.
std::string GetProcessorTypeString();

// --- The shell's device facts, passed through (empty or 0 without a shell) ---
std::string GetDeviceModel();
std::string GetDeviceUniqueIdentifier();
std::string GetSystemName();
std::string GetSystemVersion();
int GetDeviceGeneration();

/// True when the system version is not below minVersion and below
/// maxVersion, comparing dotted numbers part by part ("10.0" is above "9.3",
/// "4" equals "4.0"). False when the system gives no version.
bool IsSystemVersionInRange(const char* minVersion, const char* maxVersion);
/// Compares dotted version texts numerically, part by part ("4.10" is after
/// "4.9"; missing parts count as 0; each part's leading digits count).
/// Negative, zero or positive, like strcmp.
int CompareSystemVersions(const std::string& a, const std::string& b);

/// The scripts' system-language value of the most preferred language,
/// computed once per process: 40 when there is none or it is not known.
int GetSystemLanguage();

// --- Folders (the folder provider's answers) ---
std::string GetDocumentsDirectory();
std::string GetLibraryDirectory();
std::string GetCachesDirectory();
/// The application bundle's path, computed once and then cached.
std::string GetBundlePath();

/// Marks a file or folder as one that backups leave out, through the extended
/// attribute "user.com.apple.MobileBackup" with the one-byte value 1. Where
/// the file system refuses user attributes (or the path is missing) nothing
/// happens; the answer says whether the mark was set.
bool SetNoBackupAttribute(const std::string& path);

/// 0 not reachable, 1 through a cellular (wide-area) network, 2 through a
/// local network.
int GetInternetReachability();

/// The idle timer dims and locks the screen after a while without input.
void SetIdleTimerEnabled(bool enabled);
bool IsIdleTimerEnabled();

/// The scripts' copy buffer: process-local, never the desktop clipboard.
std::string GetCopyBuffer();
void SetCopyBuffer(const std::string& text);

/// The platform's input-reset hook, called by level loading and by the
/// scripts' reset of the input axes; there is nothing to reset here.
void IdentityFunction();

// --- For tests ---
/// Where the physical memory is read from.
struct PhysicalMemorySources
{
    /// The kernel's memory summary, "/proc/meminfo" by default.
    std::string meminfoPath;
    /// Physical memory in bytes from the page counts, 0 when unknown. Null
    /// means the kernel's answer (sysinfo through sysconf).
    uint64_t (*pageCountBytes)() = nullptr;
};
/// Replaces the sources (the defaults when null) and forgets the cached value.
void SetPhysicalMemorySourcesForTests(const PhysicalMemorySources* sources);
/// Forgets every value computed once per process: the start time, the
/// language, the memory size and the bundle path; empties the copy buffer.
void ResetSystemInfoCachesForTests();

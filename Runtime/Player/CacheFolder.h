#pragma once
// The asset cache folder: downloaded web streams that their container caches
// are written through to "VornaCache" in the application's library folder,
// so that they outlive the process.
//
//   VornaCache/Shared/__info         the cache information file
//   VornaCache/Shared/<40 hex>/      one folder per cached download, holding
//                                    its files and the entry file "__info"
//   VornaCache/Temp/<32 hex>/        one scratch folder per download still
//                                    being written, holding "__lock"
//
// Opening a cache folder starts a thread that lists it once, deletes the
// entries not used for longer than the expiry period and counts what the
// rest take. Sizes are counted in 64 bits throughout: an entry over 2 GiB is
// an ordinary download, and no stored format holds a size.
//
// Entry names hash only the last path component of the URL (and the
// version): two hosts serving "data.bin" share one entry. That is the naming
// the web-stream disk cache relies on; nothing this player requests is
// cached under a name that depends on its host.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Runtime/Core/Threads/Mutex.h"
#include "Runtime/Core/Threads/Thread.h"

// --- Time ---
/// Wall-clock seconds since 1970: entry ages, expirations and the time an
/// entry file records.
using CacheTimeFunction = int64_t (*)();
/// The time in use: time() unless a test installed another.
int64_t GetCacheTime();
/// Installs a time function (null restores time()) and returns the previous
/// one. Install it before a cache folder is opened: the scan thread reads it.
CacheTimeFunction SetCacheTimeFunction(CacheTimeFunction function);

// --- Paths ---
/// The library folder joined with "VornaCache"; empty when the folder
/// provider names no library folder.
std::string GetCachingRoot();
/// The caching root, or the root joined with subPath; with create the folder
/// and its parents are made first. Empty when there is no root or the folder
/// cannot be made.
std::string GetCachePath(std::string_view subPath, bool create);
/// Renames a path (a finished scratch folder into its entry's place).
bool MoveCachePath(std::string_view from, std::string_view to);

// --- Entry information files ---
/// Writes folder/"__info" for a finished download: "-1", the current time,
/// the number of files and one line per file name. Answers the length of the
/// text, or 0 when the file could not be opened or written completely.
size_t WriteEntryInfo(std::string_view folder, const std::vector<std::string>& fileNames);
/// The time recorded in folder/"__info"; 0 when the file is missing, has
/// fewer than two lines, or its first line is not negative.
int64_t ReadEntryInfo(std::string_view folder);
/// Bytes of every regular file below the folder; 0 when it is not a folder.
/// Symbolic links are neither followed nor counted, so a link loop cannot
/// recurse.
int64_t GetDirectorySize(std::string_view path);

/// One cached download as the cache knows it.
struct CacheEntry
{
    std::string path;      // the entry folder's full path
    int64_t size = 0;      // bytes, info file included
    int64_t lastUsed = 0;  // seconds since 1970; 0 when unknown
};

/// One cache folder below the caching root. Thread-safe: the scan thread and
/// the download streams add entries while streams ask for space.
class CacheFolder
{
public:
    static constexpr int64_t kNoExpiration = 2147483647;
    static constexpr int64_t kDefaultExpiryPeriodSeconds = 12960000;  // 150 days
    static constexpr int kInfoFileVersion = 1;

    explicit CacheFolder(int64_t maximumBytes = 0);
    /// Stops the scan and waits for it.
    ~CacheFolder();
    CacheFolder(const CacheFolder&) = delete;
    CacheFolder& operator=(const CacheFolder&) = delete;

    /// Takes folderName (below the caching root) as this folder and reads its
    /// expiration from its "__info". With startScan the known entries are
    /// dropped and a scan thread counts them again; a scan still running from
    /// an earlier Open is stopped first.
    void Open(const std::string& folderName, bool startScan);
    /// Waits until a running scan has listed the whole folder (or was
    /// stopped). Never asks it to stop.
    void WaitForScan();
    bool IsScanFinished() const { return m_ScanFinished.load(std::memory_order_acquire); }

    /// Writes the cache information file when the folder exists: the
    /// expiration, the format version and the oldest entry's time (0 when
    /// there is none). updateExpiration moves the expiration one expiry
    /// period past now first. A failed write changes nothing else.
    void WriteInfoFile(bool updateExpiration);

    /// True when neededBytes fit below the maximum, deleting the oldest
    /// entries whose files nobody holds locked until they do. An entry with a
    /// locked file is never deleted; when such entries keep the room short
    /// the answer is false.
    bool EnsureSpace(uint64_t neededBytes);
    /// Counts an entry folder, unless its entry file shows it unused for
    /// longer than the expiry period: then it is deleted. An entry already
    /// known under the same path is replaced, so that a download that
    /// overwrote its predecessor is neither counted twice nor evicted in
    /// the old one's name.
    void AddEntry(const std::string& entryPath, int64_t sizeBytes);

    /// The 40 hexadecimal digits that name a URL's entry: the SHA-1 of the
    /// URL's last path component cut before its first "?", then the player
    /// settings' absoluteURL when application URLs are included, then "@"
    /// and the version when it is not 0.
    std::string MakeEntryName(std::string_view url, int version) const;
    /// GetCachePath of this folder joined with the entry name; an empty name
    /// with create makes sure the folder itself exists.
    std::string GetEntryPath(std::string_view entryName, bool create) const;

    const std::string& GetPath() const { return m_Path; }
    int64_t GetMaximumBytes() const { return m_MaximumBytes.load(std::memory_order_relaxed); }
    void SetMaximumBytes(int64_t maximumBytes) { m_MaximumBytes.store(maximumBytes, std::memory_order_relaxed); }
    bool IncludesApplicationURL() const { return m_IncludeApplicationURL; }
    void SetIncludeApplicationURL(bool include) { m_IncludeApplicationURL = include; }
    int64_t GetExpirationTime();
    int64_t GetExpiryPeriod() const { return m_ExpiryPeriodSeconds; }

    /// The bytes the known entries take; complete once the scan finished.
    int64_t GetBytesUsed();
    /// The maximum less the bytes used (negative when over the maximum).
    int64_t GetAvailableBytes();
    /// A copy of the known entries, oldest first.
    std::vector<CacheEntry> GetEntries();

private:
    friend class CachingManager;

    struct OlderFirst
    {
        bool operator()(const CacheEntry& a, const CacheEntry& b) const { return a.lastUsed < b.lastUsed; }
    };

    static int ScanThreadEntry(void* self);
    void Scan();
    void StopScan();
    std::string GetFolderOnDisk() const;
    bool HasRoomFor(uint64_t neededBytes) const;

    bool m_IncludeApplicationURL = true;
    std::string m_Path;
    int64_t m_ExpirationTime = kNoExpiration;  // guarded by m_Lock once a scan runs
    int64_t m_BytesUsed = 0;                   // guarded by m_Lock
    std::atomic<int64_t> m_MaximumBytes;
    int64_t m_ExpiryPeriodSeconds = kDefaultExpiryPeriodSeconds;
    Thread m_ScanThread;
    // Set when the scan has ended; setting it also asks a running scan to
    // stop.
    std::atomic<bool> m_ScanFinished{false};
    Mutex m_Lock;
    // Equal times keep their insertion order (multiset inserts after them).
    std::multiset<CacheEntry, OlderFirst> m_Entries;  // guarded by m_Lock
};

/// Owns the cache folder in use. The download streams reach it from their
/// decoding threads while the main thread may switch it, so the folder is
/// handed out with shared ownership: a folder switched away goes when its
/// last user lets go of it.
class CachingManager
{
public:
    static constexpr int64_t kSharedCacheMaximumBytes = 9223372036854775807;

    CachingManager();
    ~CachingManager();
    CachingManager(const CachingManager&) = delete;
    CachingManager& operator=(const CachingManager&) = delete;

    /// Makes "Shared" current with no size limit and without application
    /// URLs, then cleans the scratch folders.
    void Initialize();
    /// Releases the current folder and opens folderName below the caching
    /// root as the new one (its scan starts at once).
    void SetCurrentCache(const std::string& folderName, int64_t maximumBytes, bool includeApplicationURL);
    /// Null before Initialize or SetCurrentCache. Any thread.
    std::shared_ptr<CacheFolder> GetCurrentCache() const;
    /// Releases the current folder; its scan stops when the last holder
    /// lets go of it (at once when nothing else holds it).
    void ReleaseCurrentCache();

    /// A new scratch folder, "Temp" below the caching root and named by the
    /// 32 hexadecimal digits of a fresh UUID; empty when it cannot be made.
    std::string CreateTempFolder();
    /// Deletes every scratch folder, except one that holds a regular file
    /// "__lock" while something inside it is locked (a download still
    /// writing, in this process or another).
    void CleanTempFolders();

private:
    mutable Mutex m_CurrentLock;
    std::shared_ptr<CacheFolder> m_CurrentCache;  // guarded by m_CurrentLock
};

/// The process's caching manager, made and initialised on the first call and
/// never released.
CachingManager& GetCachingManager();

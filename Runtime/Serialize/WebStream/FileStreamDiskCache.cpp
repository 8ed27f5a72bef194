/*
 * Writes the files contained in a payload to a scratch folder while the bytes arrive, and turns
 * that folder into a cache entry when the payload is complete. A compressed and a stored stream
 * each own a DiskCacheWriter and drive it in the same order: the first piece yields the directory,
 * SetFiles takes it, Write spreads the pieces over the files, and Finish calls Commit. Errors go
 * through each stream's Fail, which also records whether CanRetryInMemory may say yes. Without a
 * successful Commit, the writer's destructor deletes the scratch folder.
 */
#include "Runtime/Serialize/WebStream/FileStreamDiskCache.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "Runtime/Core/Files/File.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Files/PathNameUtility.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Serialize/WebStream/WebStreamCache.h"
#include "Runtime/Serialize/WebStream/WebStreamMessages.h"

// --- The installed cache -------------------------------------------------------

namespace
{
// Not owned here. A writer loads the pointer once, in its constructor, so a cache that is replaced
// must outlive the writers already made with it.
std::atomic<WebStreamCache*> s_Cache{nullptr};

// Both names are reserved in the scratch folder; AcceptsName refuses a contained file that would
// take one of them.
constexpr const char kLockFileName[] = "__lock";
constexpr const char kInfoFileName[] = "__info";
}  // namespace

void SetWebStreamCache(WebStreamCache* cache)
{
    s_Cache.store(cache, std::memory_order_release);
}

WebStreamCache* GetWebStreamCache()
{
    return s_Cache.load(std::memory_order_acquire);
}

std::string RemoveUrlCredentials(std::string_view url)
{
    const size_t scheme = url.find("://");
    const size_t authorityStart = scheme == std::string_view::npos ? 0 : scheme + 3;
    size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    if (authorityEnd == std::string_view::npos)
        authorityEnd = url.size();
    // The password may itself hold an "@"; the host follows the last one.
    const size_t at = url.substr(authorityStart, authorityEnd - authorityStart).rfind('@');
    if (at == std::string_view::npos)
        return std::string(url);
    std::string out(url.substr(0, authorityStart));
    out.append(url.substr(authorityStart + at + 1));
    return out;
}

namespace
{
/// Whether a first piece of limit bytes held all the payload's directory can
/// occupy. One that did not may only have cut the directory short: the
/// memory variant, which reads it again as more arrives, can still take it.
bool HoldsDirectoryWindow(size_t limit, uint64_t payloadSize)
{
    // A first piece of 5,000 bytes is enough for a payload of 5,000 bytes, but not for one of
    // 1,000,000, where the directory may go on in the next piece.
    return limit >= FileStream::kDirectoryLimit || limit >= payloadSize;
}
}  // namespace

// --- The writer both streams share -----------------------------------------------

/// The scratch folder, its lock and the one open contained file.
class DiskCacheWriter
{
public:
    DiskCacheWriter(const std::string& cacheName, uint32_t cacheVersion)
        : m_Cache(GetWebStreamCache()), m_CacheName(cacheName), m_CacheVersion(cacheVersion)
    {
        // Each early return leaves m_LockFile at -1. The constructor reports no error itself; the
        // owning stream has to ask IsOpen.
        if (!m_Cache)
            return;
        m_TemporaryFolder = m_Cache->CreateTempFolder();
        if (m_TemporaryFolder.empty())
            return;
        const std::string lockPath = AppendPathName(m_TemporaryFolder, kLockFileName);
        // The descriptor is closed on exec, since a child process that inherited it would keep the
        // lock held after this process closed its own copy.
        m_LockFile = ::open(lockPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        // The lock is tried without waiting. If another holder has it, the writer counts as not
        // open.
        if (m_LockFile >= 0 && ::flock(m_LockFile, LOCK_EX | LOCK_NB) != 0)
        {
            ::close(m_LockFile);
            m_LockFile = -1;
        }
    }

    ~DiskCacheWriter()
    {
        m_Output.Close();
        CloseLock();
        // After a successful Commit the folder name is empty and nothing is deleted. In the other
        // cases this removes the partly written files.
        if (!m_TemporaryFolder.empty() && IsDirectory(m_TemporaryFolder))
            DeletePathRecursive(m_TemporaryFolder);
    }

    // A copy would close the same descriptor and delete the same folder a second time.
    DiskCacheWriter(const DiskCacheWriter&) = delete;
    DiskCacheWriter& operator=(const DiskCacheWriter&) = delete;

    bool IsOpen() const { return m_LockFile >= 0; }
    const std::string& GetTemporaryFolder() const { return m_TemporaryFolder; }
    const std::string& GetCurrentFileName() const { return m_CurrentName; }

    /// A name the scratch folder can take: a path inside it that is none of
    /// the cache's own files.
    bool AcceptsName(const std::string& name, std::string* outRelative = nullptr) const
    {
        if (name.find('\\') != std::string::npos)
            return false;
        std::string relative;
        if (!JoinPathInside("", name, relative))
            return false;
        // Compares the joined path, not the raw name, because the joined path is what gets created
        // on disk.
        if (relative == kLockFileName || relative == kInfoFileName)
            return false;
        if (outRelative)
            *outRelative = relative;
        return true;
    }

    /// Null when the space is there (or could be made).
    const char* CheckSpace(uint64_t neededBytes)
    {
        // Needs an installed cache, as m_Cache is null without one. A negative figure does not
        // count as enough and leads to EnsureSpace as well.
        const int64_t available = m_Cache->GetAvailableBytes();
        if (available >= 0 && uint64_t(available) >= neededBytes)
            return nullptr;
        return m_Cache->EnsureSpace(neededBytes) ? nullptr : kWebStreamCacheNotEnoughSpace;
    }

    /// Takes the directory; false when one open file cannot write it in
    /// payload order.
    bool SetFiles(const std::vector<FileStreamEntry>& entries)
    {
        m_Files.clear();
        for (const FileStreamEntry& entry : entries)
        {
            CachedFile file;
            if (!AcceptsName(entry.name, &file.relative))
                return false;
            file.start = entry.start;
            file.end = entry.end;
            m_Files.push_back(std::move(file));
        }
        // Write walks the list once and keeps one file open, so the files must be in the order in
        // which their bytes arrive, whatever the directory's order is.
        std::stable_sort(m_Files.begin(), m_Files.end(),
                         [](const CachedFile& a, const CachedFile& b) { return a.start < b.start; });
        std::vector<std::string> names;
        uint32_t reached = 0;  // the end of the files with bytes so far
        for (const CachedFile& file : m_Files)
        {
            names.push_back(file.relative);
            // An empty file takes no bytes, so its position cannot collide with another file.
            if (file.start == file.end)
                continue;
            // Files may leave gaps but must not overlap: after [100, 200), a file at [150, 300) is
            // refused because 150 lies below the 200 already reached.
            if (file.start < reached)
                return false;
            reached = file.end;
        }
        // Two entries with the same cleaned name would write to one path. Sorting puts equal names
        // side by side, where adjacent_find sees them.
        std::sort(names.begin(), names.end());
        return std::adjacent_find(names.begin(), names.end()) == names.end();
    }

    /// Writes the payload's bytes [position, position + count) into the files
    /// they belong to. Null on success.
    const char* Write(uint64_t position, const uint8_t* bytes, size_t count)
    {
        // Take files [100, 250) and [250, 400) and pieces of 200 bytes. The first piece puts 100
        // bytes at offset 0 of the first file and leaves it open. The second, at position 200,
        // adds 50 bytes at offset 100, closes that file, and writes its other 150 bytes to the
        // second file.
        const uint64_t pieceEnd = position + count;
        for (; m_Next < m_Files.size(); ++m_Next)
        {
            CachedFile& file = m_Files[m_Next];
            if (file.start >= pieceEnd)
                break;  // begins in a later piece
            if (file.end <= position || file.start == file.end)
                continue;  // empty, or (for a repeated piece) behind us
            // An empty current name means that no file is open. A file begun by an earlier piece
            // skips this and goes on with the same handle.
            if (m_CurrentName.empty())
            {
                const std::string path = AppendPathName(m_TemporaryFolder, file.relative);
                const std::string parent = DeleteLastPathNameComponent(path);
                if (parent != m_TemporaryFolder && !CreateDirectoryRecursive(parent))
                    return kWebStreamCacheCouldntWriteFile;
                if (!m_Output.Open(path, kFileWrite, kFileOpenSilent))
                    return kWebStreamCacheCouldntWriteFile;
                m_CurrentName = file.relative;
            }
            const uint64_t from = std::max<uint64_t>(position, file.start);
            const uint64_t to = std::min<uint64_t>(pieceEnd, file.end);
            // The target offset counts from the file's start and the source offset from the
            // piece's start.
            if (!m_Output.Write(int64_t(from - file.start), bytes + (from - position), size_t(to - from)))
                return kWebStreamCacheCouldntWriteFile;
            m_Total += int64_t(to - from);
            // Leaves m_Next on this file and the output open, so the next call continues here.
            if (to < file.end)
                break;  // the rest comes with the next piece
            m_Output.Close();
            m_CurrentName.clear();
        }
        return nullptr;
    }

    /// Moves the finished folder into place. Null on success.
    const char* Commit()
    {
        m_Output.Close();
        m_CurrentName.clear();
        std::vector<std::string> names;
        for (const CachedFile& file : m_Files)
        {
            // An empty file has no byte to open it with.
            const std::string path = AppendPathName(m_TemporaryFolder, file.relative);
            // Write passes over empty files, so they are created here; otherwise the entry would
            // lack files that its directory lists.
            if (file.start == file.end && !IsRegularFile(path) && !WriteWholeFile(path, "", 0))
                return kWebStreamCacheCouldntWriteFile;
            names.push_back(file.relative);
        }
        m_Cache->GetEntryPath("", true);
        // The returned size also counts towards the entry's total; 0 means failure.
        const size_t infoSize = m_Cache->WriteEntryInfo(m_TemporaryFolder, names);
        if (infoSize == 0)
            return kWebStreamCacheCouldntWriteInfo;
        m_Total += int64_t(infoSize);

        const std::string entryName = m_Cache->MakeEntryName(m_CacheName, int(m_CacheVersion));
        const std::string entryPath = entryName.empty() ? std::string() : m_Cache->GetEntryPath(entryName, false);
        if (entryPath.empty())
            return kWebStreamCacheCouldntMoveIntoPlace;
        // Clears an entry already stored under this name and version, so that the rename finds its
        // target free.
        if ((IsDirectory(entryPath) || IsRegularFile(entryPath)) && !DeletePathRecursive(entryPath))
            return kWebStreamCacheCouldntRemoveExisting;

        // The lock is released and its file removed before the move, so that the finished entry
        // does not carry a lock file.
        CloseLock();
        ::unlink(AppendPathName(m_TemporaryFolder, kLockFileName).c_str());
        if (!RenamePath(m_TemporaryFolder, entryPath))
            return kWebStreamCacheCouldntMoveIntoPlace;
        // The folder now belongs to the cache; clearing the name keeps the destructor from
        // touching it. If the rename failed, the name is still set and the destructor cleans up.
        m_TemporaryFolder.clear();

        // Uses the final paths, so it has to follow the rename.
        for (const std::string& name : names)
            m_Cache->SetNoBackupAttribute(AppendPathName(entryPath, name));
        // The cache name may be a URL with a user name and password, which must not reach the log.
        PrintConsole(kWebStreamCachedTo, RemoveUrlCredentials(m_CacheName).c_str(), entryPath.c_str());
        m_Cache->AddEntry(entryPath, m_Total);
        return nullptr;
    }

private:
    // One contained file, with [start, end) counted in payload bytes.
    struct CachedFile
    {
        std::string relative;  // the cleaned name below the folder
        uint32_t start = 0;
        uint32_t end = 0;
    };

    // Can be called repeatedly: Commit closes the lock early and the destructor calls this again.
    void CloseLock()
    {
        if (m_LockFile >= 0)
            ::close(m_LockFile);  // also drops the lock
        m_LockFile = -1;
    }

    WebStreamCache* m_Cache;
    std::string m_CacheName;
    uint32_t m_CacheVersion;
    std::string m_TemporaryFolder;
    // -1 while no lock is held, which is also what IsOpen tests.
    int m_LockFile = -1;
    ::File m_Output;
    // Empty exactly while no contained file is open; Write relies on this to decide whether to
    // open one.
    std::string m_CurrentName;
    std::vector<CachedFile> m_Files;  // in payload order
    size_t m_Next = 0;          // the first file not written completely
    int64_t m_Total = 0;        // bytes written, the entry file included
};

// --- Compressed -----------------------------------------------------------------------

CompressedFileStreamDiskCache::CompressedFileStreamDiskCache(const std::string& cacheName, uint32_t cacheVersion)
    : m_Writer(std::make_unique<DiskCacheWriter>(cacheName, cacheVersion))
{
    // The error is set before any data arrives, and as a cache failure, so the payload can still
    // be taken in memory.
    if (!m_Writer->IsOpen())
        Fail(kWebStreamCacheCouldntWriteFile, true);
}

CompressedFileStreamDiskCache::~CompressedFileStreamDiskCache() = default;

const std::string& CompressedFileStreamDiskCache::GetTemporaryFolder() const
{
    return m_Writer->GetTemporaryFolder();
}

const std::string& CompressedFileStreamDiskCache::GetCurrentFileName() const
{
    return m_Writer->GetCurrentFileName();
}

bool CompressedFileStreamDiskCache::Fail(const char* message, bool cacheFailure)
{
    // Once set, the flag stays: a later error that is not the cache's does not withdraw the retry.
    // The constant false lets callers return the result of Fail directly.
    m_CacheFailed = m_CacheFailed || cacheFailure;
    SetError(message);
    return false;
}

bool CompressedFileStreamDiskCache::CanRetryInMemory() const
{
    return m_CacheFailed;
}

bool CompressedFileStreamDiskCache::AcceptsName(const std::string& name) const
{
    // ParseDirectory asks this for each name, so one refused name makes the whole directory count
    // as unreadable.
    return m_Writer->AcceptsName(name);
}

void CompressedFileStreamDiskCache::AddFile(const std::string& name, uint32_t start, uint32_t end)
{
    // Listed at once: the bytes go to files, not to blocks others read.
    m_Entries.push_back({name, end, nullptr, start});
}

bool CompressedFileStreamDiskCache::ProcessDecompressedData(const uint8_t* bytes, size_t byteCount)
{
    const uint64_t position = DecompressedSoFar();
    const uint64_t size = GetExpectedSize();
    if (position == 0)
    {
        // Space for the whole payload is settled before the first file is opened, not piece by
        // piece.
        if (const char* error = m_Writer->CheckSpace(size))
            return Fail(error, true);
        // The whole directory lies in the first piece.
        const size_t limit = byteCount < kDirectoryLimit ? byteCount : kDirectoryLimit;
        if (!ParseDirectory(bytes, limit, size))
            return Fail(kWebStreamCantReadDirectory, !HoldsDirectoryWindow(limit, size));
        // ParseDirectory has released the lock again by now, and SetFiles reads the entries, so it
        // is taken anew.
        MutexLock lock(m_EntriesMutex);
        if (!m_Writer->SetFiles(m_Entries))
            return Fail(kWebStreamCacheCouldntWriteFile, true);
    }
    if (position >= size)
        return true;
    // Cuts off bytes past the declared size: at position 900 of 1,000, a piece of 200 writes 100.
    const size_t count = byteCount < size - position ? byteCount : size_t(size - position);
    if (const char* error = m_Writer->Write(position, bytes, count))
        return Fail(error, true);
    return true;
}

void CompressedFileStreamDiskCache::Finish()
{
    // A short, overlong or empty payload is not committed, and its scratch folder goes away with
    // the writer.
    const bool complete = GetExpectedSize() > 0 && GetProcessedSize() == GetExpectedSize();
    if (!HasError() && complete)
    {
        // Passes false because the data have already gone by, so this failure does not permit a
        // retry in memory.
        if (const char* error = m_Writer->Commit())
            Fail(error, false);
    }
    CompressedFileStream::Finish();
}

// --- Stored ---------------------------------------------------------------------------

UncompressedFileStreamDiskCache::UncompressedFileStreamDiskCache(uint64_t expectedSize, const std::string& cacheName,
                                                                 uint32_t cacheVersion)
    : UncompressedFileStream(expectedSize, true), m_Writer(std::make_unique<DiskCacheWriter>(cacheName, cacheVersion))
{
    if (!m_Writer->IsOpen())
        Fail(kWebStreamCacheCouldntWriteFile, true);
}

UncompressedFileStreamDiskCache::~UncompressedFileStreamDiskCache() = default;

const std::string& UncompressedFileStreamDiskCache::GetTemporaryFolder() const
{
    return m_Writer->GetTemporaryFolder();
}

const std::string& UncompressedFileStreamDiskCache::GetCurrentFileName() const
{
    return m_Writer->GetCurrentFileName();
}

bool UncompressedFileStreamDiskCache::Fail(const char* message, bool cacheFailure)
{
    m_CacheFailed = m_CacheFailed || cacheFailure;
    SetError(message);
    return false;
}

bool UncompressedFileStreamDiskCache::CanRetryInMemory() const
{
    return m_CacheFailed;
}

bool UncompressedFileStreamDiskCache::AcceptsName(const std::string& name) const
{
    return m_Writer->AcceptsName(name);
}

void UncompressedFileStreamDiskCache::AddFile(const std::string& name, uint32_t start, uint32_t end)
{
    // The null blocks tell readers that the bytes are not in memory; VerifyCRC passes over such
    // entries.
    m_Entries.push_back({name, end, nullptr, start});
}

void UncompressedFileStreamDiskCache::FeedData(const uint8_t* bytes, size_t length)
{
    if (HasError())
        return;
    const uint64_t expected = GetDeclaredSize();
    while (length > 0)
    {
        const uint64_t received = m_Received.load(std::memory_order_relaxed);
        // The piece that crosses the end is still counted in full, and that ends the loop. With
        // 100 bytes declared and 90 received, a piece of 20 writes 10 and moves the count to 110.
        if (received > expected)
            return;
        const size_t piece = length < kCopyPieceSize ? length : kCopyPieceSize;
        if (!WritePiece(bytes, piece, received))
            return;
        // Published only after the piece is written, so the count does not run ahead of the files.
        m_Received.store(received + piece, std::memory_order_release);
        bytes += piece;
        length -= piece;
    }
}

bool UncompressedFileStreamDiskCache::WritePiece(const uint8_t* bytes, size_t length, uint64_t position)
{
    const uint64_t expected = GetDeclaredSize();
    // The flag is set only after both steps succeed. A failure sets the error, and FeedData then
    // takes no more data, so the directory is not tried again on a later piece.
    if (!m_DirectoryRead)
    {
        // The first piece holds the payload's start, and the directory.
        const size_t limit = length < kDirectoryLimit ? length : kDirectoryLimit;
        if (!ParseDirectory(bytes, limit, expected))
            return Fail(kWebStreamCantReadDirectory, !HoldsDirectoryWindow(limit, expected));
        MutexLock lock(m_EntriesMutex);
        if (!m_Writer->SetFiles(m_Entries))
            return Fail(kWebStreamCacheCouldntWriteFile, true);
        m_DirectoryRead = true;
    }
    if (!m_SpaceTested)
    {
        if (const char* error = m_Writer->CheckSpace(expected))
            return Fail(error, true);
        m_SpaceTested = true;
    }
    // Bytes past the declared size belong to no file; the end of the
    // download reports the length.
    if (position >= expected)
        return true;
    const size_t count = length < expected - position ? length : size_t(expected - position);
    if (const char* error = m_Writer->Write(position, bytes, count))
        return Fail(error, true);
    return true;
}

void UncompressedFileStreamDiskCache::Finish()
{
    // A payload of the wrong length is not committed. The base class's Finish is not called,
    // because it would read the directory from the memory blocks, which this stream's FeedData
    // does not fill.
    if (!HasError() && GetProcessedSize() == GetDeclaredSize())
    {
        if (const char* error = m_Writer->Commit())
            Fail(error, false);
    }
}

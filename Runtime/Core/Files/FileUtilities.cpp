/*
 * Resolves paths against a mutex-guarded current directory and then works on the disk through
 * POSIX calls. Whole-file reads share one route: open a descriptor, confirm on that descriptor
 * that it is a regular file, then loop over read(). Whole-file writes go through File instead.
 * Directory creation recurses upwards to the nearest existing parent, while deletion and the lock
 * probe recurse downwards through the tree. Failures come back as false, null or 0, and few of
 * them are logged.
 */
#include "Runtime/Core/Files/FileUtilities.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "Runtime/Core/CoreMessages.h"
#include "Runtime/Core/Files/File.h"
#include "Runtime/Core/Files/PathNameUtility.h"
#include "Runtime/Core/Log/Log.h"

namespace
{
// Guards s_CurrentDirectory. It isn't recursive, so code holding it must not call
// GetCurrentDirectory or MakeAbsolutePath with a relative path.
std::mutex s_CurrentDirectoryLock;
std::string s_CurrentDirectory;

/// Closes a POSIX descriptor at the end of the scope.
class ScopedDescriptor
{
public:
    explicit ScopedDescriptor(int fd) : m_Fd(fd) {}
    ~ScopedDescriptor()
    {
        if (m_Fd >= 0)
            close(m_Fd);
    }
    // A copy would close the same number twice, and by then the number may belong to another file.
    ScopedDescriptor(const ScopedDescriptor&) = delete;
    ScopedDescriptor& operator=(const ScopedDescriptor&) = delete;

    int Get() const { return m_Fd; }
    bool IsValid() const { return m_Fd >= 0; }

private:
    int m_Fd;
};

char ToLowerAscii(char c)
{
    // Works on ASCII alone and ignores the locale: 'C' becomes 'c', while bytes of multi-byte
    // UTF-8 characters pass unchanged.
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Only text is folded, so the second argument must already be lower case; passing "CVS" there
// would match nothing.
bool EqualsIgnoringCase(std::string_view text, std::string_view lowerCase)
{
    if (text.size() != lowerCase.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (ToLowerAscii(text[i]) != lowerCase[i])
            return false;
    return true;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view lowerCaseSuffix)
{
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the suffix, and substr would throw.
    return text.size() >= lowerCaseSuffix.size() &&
           EqualsIgnoringCase(text.substr(text.size() - lowerCaseSuffix.size()), lowerCaseSuffix);
}

// O_NONBLOCK keeps a FIFO from blocking the open; callers then refuse it
// because it is not a regular file.
int OpenForReading(const std::string& absolutePath)
{
    return open(absolutePath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
}

/// A descriptor for reading a regular file, or -1. On Linux fopen("rb")
/// happily opens a directory, whose "length" is then meaningless.
int OpenRegularFileForReading(std::string_view path, struct stat& outStat)
{
    const int fd = OpenForReading(MakeAbsolutePath(path));
    if (fd < 0)
        return -1;
    // The type is checked on the open descriptor rather than on the path, so the file examined is
    // the one that gets read even if the path is replaced meanwhile. On success the caller owns
    // the descriptor.
    if (fstat(fd, &outStat) != 0 || !S_ISREG(outStat.st_mode))
    {
        close(fd);
        return -1;
    }
    return fd;
}

/// Reads exactly count bytes unless the file ends first or an error occurs;
/// returns how many arrived. read() moves at most about 2 GiB per call.
size_t ReadFully(int fd, char* buffer, size_t count)
{
    size_t total = 0;
    while (total < count)
    {
        const ssize_t got = read(fd, buffer + total, count - total);
        // A signal that arrives before any data is no failure, so the same read is tried again.
        // Zero means end of file and ends the loop, as other errors do.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        total += size_t(got);
    }
    return total;
}

bool StatPath(std::string_view path, struct stat& outStat)
{
    return stat(MakeAbsolutePath(path).c_str(), &outStat) == 0;
}

std::string StripTrailingSlashes(std::string path)
{
    // Stops at one character so the root stays "/"; "/a//" becomes "/a".
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// --- Recursive delete, relative to directory descriptors ---
// Every step names an entry relative to its parent's descriptor and opens
// directories with O_NOFOLLOW, so neither a symbolic link in the tree nor a
// directory swapped for one during the walk can lead it outside the tree.

bool CollectEntryNames(int directoryFd, std::vector<std::string>& outNames)
{
    // fdopendir takes over the descriptor it is given and closedir closes it. The duplicate lets
    // the caller's descriptor stay open for the deletions that follow.
    const int listingFd = dup(directoryFd);
    if (listingFd < 0)
        return false;
    DIR* directory = fdopendir(listingFd);
    if (!directory)
    {
        // A failed fdopendir leaves the duplicate with us, so it has to be closed here.
        close(listingFd);
        return false;
    }
    while (const dirent* entry = readdir(directory))
    {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            outNames.emplace_back(name);
    }
    closedir(directory);
    return true;
}

bool DeleteDirectoryContentsAt(int directoryFd)
{
    // Names are collected before anything is removed, because changing a directory while readdir
    // walks it leaves open which entries it still reports.
    std::vector<std::string> names;
    if (!CollectEntryNames(directoryFd, names))
        return false;

    for (const std::string& name : names)
    {
        struct stat entryStat;
        if (fstatat(directoryFd, name.c_str(), &entryStat, AT_SYMLINK_NOFOLLOW) != 0)
        {
            // An entry that vanished since the listing is already in the wanted state, so it
            // doesn't count as a failure.
            if (errno == ENOENT)
                continue;
            return false;
        }
        // The stat above didn't follow links, so a link to a directory lands here and only the
        // link is unlinked.
        if (!S_ISDIR(entryStat.st_mode))
        {
            if (unlinkat(directoryFd, name.c_str(), 0) != 0 && errno != ENOENT)
                return false;
            continue;
        }
        // Closed at the end of each iteration, so the walk holds one such descriptor per level of
        // depth, not one per directory visited.
        ScopedDescriptor child(
            openat(directoryFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!child.IsValid() || !DeleteDirectoryContentsAt(child.Get()))
            return false;
        // Removing a directory requires it to be empty, hence the recursion above must succeed
        // first.
        if (unlinkat(directoryFd, name.c_str(), AT_REMOVEDIR) != 0)
            return false;
    }
    return true;
}

bool IsPathLockedAt(const std::string& path)
{
    const std::string absolutePath = MakeAbsolutePath(path);
    struct stat linkStat;
    if (lstat(absolutePath.c_str(), &linkStat) != 0)
        return false;

    if (S_ISDIR(linkStat.st_mode))
    {
        std::set<std::string> entries;
        if (!ListDirectory(absolutePath, entries))
            return false;
        // ListDirectory returns full paths, so each entry can be passed on without joining it to
        // its parent. The first locked one ends the search.
        for (const std::string& entry : entries)
            if (IsPathLockedAt(entry))
                return true;
        return false;
    }

    struct stat targetStat;
    // Here links are followed: a link to a regular file is probed through its target, while a
    // dangling link or one to a directory counts as unlocked.
    if (stat(absolutePath.c_str(), &targetStat) != 0 || !S_ISREG(targetStat.st_mode))
        return false;

    ScopedDescriptor fd(OpenForReading(absolutePath));
    if (!fd.IsValid())
    {
        LogError(std::string(kFailedToOpenFileAtPath) + path);
        return true;
    }
    // flock locks belong to an open file description, so this open competes
    // with every other holder, in this process or another.
    if (flock(fd.Get(), LOCK_EX | LOCK_NB) != 0)
        return true;
    // The exclusive request also conflicts with shared locks, so reaching this line means nobody
    // held either kind. The probe's own lock is given back at once.
    flock(fd.Get(), LOCK_UN);
    return false;
}

bool CreateDirectoryWithParentPresent(const std::string& absolutePath)
{
    if (IsDirectory(absolutePath))
        return true;
    if (IsRegularFile(absolutePath))
        return false;
    return CreateDirectoryIfMissing(absolutePath);
}
}  // namespace

// --- Current directory ---

std::string GetCurrentDirectory()
{
    std::lock_guard<std::mutex> lock(s_CurrentDirectoryLock);
    // The return value is copied while the lock is still held, so another thread can't change the
    // string midway.
    return s_CurrentDirectory;
}

void SetCurrentDirectory(std::string_view path)
{
    std::lock_guard<std::mutex> lock(s_CurrentDirectoryLock);
    s_CurrentDirectory.assign(path);
}

void ClearCurrentDirectory()
{
    std::lock_guard<std::mutex> lock(s_CurrentDirectoryLock);
    s_CurrentDirectory.clear();
    // clear() keeps the capacity; this asks the string to give the memory back too.
    s_CurrentDirectory.shrink_to_fit();
}

// --- Path texts ---

bool IsAbsolutePath(std::string_view path)
{
    return !path.empty() && path.front() == '/';
}

std::string MakeAbsolutePath(std::string_view path)
{
    if (IsAbsolutePath(path))
        return std::string(path);
    // With "/data" as current directory, "a/b" becomes "/data/a/b". GetCurrentDirectory has
    // released the lock before the join.
    return AppendPathName(GetCurrentDirectory(), path);
}

bool IsHiddenFileName(std::string_view name)
{
    return name.empty() || name.front() == '.' || name.back() == '~' || EqualsIgnoringCase(name, "cvs") ||
           EndsWithIgnoringCase(name, ".tmp");
}

// --- Whole files ---

FILE* OpenFileWithMode(std::string_view path, int mode)
{
    const char* modeText = GetFileOpenModeText(mode);
    // fopen must not receive a null mode, so an index out of range ends here. A stream that is
    // returned belongs to the caller, who closes it with fclose.
    if (!modeText)
        return nullptr;
    return fopen(MakeAbsolutePath(path).c_str(), modeText);
}

bool ReadWholeFile(std::string_view path, std::string& outText)
{
    struct stat fileStat;
    ScopedDescriptor fd(OpenRegularFileForReading(path, fileStat));
    if (!fd.IsValid())
        return false;
    const off_t size = lseek(fd.Get(), 0, SEEK_END);
    // The size is checked before resize, which would throw beyond max_size. The second lseek
    // rewinds; without it the read would start at the end and get nothing.
    if (size < 0 || uint64_t(size) > outText.max_size() || lseek(fd.Get(), 0, SEEK_SET) != 0)
        return false;

    outText.resize(size_t(size));
    // A file that shrank after it was measured comes up short here, and the partial text is
    // discarded.
    if (ReadFully(fd.Get(), outText.data(), outText.size()) != outText.size())
    {
        outText.clear();
        return false;
    }
    return true;
}

bool ReadFileIntoBuffer(std::string_view path, void* buffer, size_t count)
{
    struct stat fileStat;
    ScopedDescriptor fd(OpenRegularFileForReading(path, fileStat));
    if (!fd.IsValid())
        return false;
    // The file may be longer than count; the rest is ignored. On a short read the buffer keeps the
    // bytes that did arrive.
    return ReadFully(fd.Get(), static_cast<char*>(buffer), count) == count;
}

bool WriteWholeFile(std::string_view path, const void* data, size_t count)
{
    File file;
    // Opening truncates an existing file, so its former content is gone before the first byte is
    // written.
    if (!file.Open(std::string(path), kFileWrite, 0))
        return false;
    const bool written = file.WriteAtPosition(data, count);
    file.Close();
    return written;
}

int64_t GetFileLength(std::string_view path)
{
    struct stat fileStat;
    ScopedDescriptor fd(OpenRegularFileForReading(path, fileStat));
    if (!fd.IsValid())
        return 0;
    return int64_t(fileStat.st_size);
}

// --- Paths on disk ---

bool IsRegularFile(std::string_view path)
{
    struct stat pathStat;
    return StatPath(path, pathStat) && S_ISREG(pathStat.st_mode);
}

bool IsDirectory(std::string_view path)
{
    struct stat pathStat;
    return StatPath(path, pathStat) && S_ISDIR(pathStat.st_mode);
}

bool ListDirectory(std::string_view path, std::set<std::string>& outPaths)
{
    const std::string absolutePath = MakeAbsolutePath(path);
    DIR* directory = opendir(absolutePath.c_str());
    if (!directory)
        return false;
    while (const dirent* entry = readdir(directory))
    {
        const std::string_view name = entry->d_name;
        if (name == "." || name == ".." || IsHiddenFileName(name))
            continue;
        outPaths.insert(AppendPathName(absolutePath, name));
    }
    closedir(directory);
    return true;
}

bool CreateDirectoryIfMissing(std::string_view path)
{
    const std::string absolutePath = MakeAbsolutePath(path);
    if (IsRegularFile(absolutePath))
        return false;
    if (IsDirectory(absolutePath))
        return true;
    // The process umask can take further permission bits away from 0755.
    if (mkdir(absolutePath.c_str(), 0755) == 0)
        return true;
    // Someone else may have created it in the meantime.
    return errno == EEXIST && IsDirectory(absolutePath);
}

bool CreateDirectoryRecursive(std::string_view path)
{
    const std::string absolutePath = MakeAbsolutePath(path);
    if (IsDirectory(absolutePath))
        return true;
    if (IsDirectory(DeleteLastPathNameComponent(absolutePath)))
        return CreateDirectoryWithParentPresent(absolutePath);

    const size_t slash = absolutePath.rfind('/');
    if (slash == std::string::npos)
        return false;
    // For "/a/b/c" with only "/a" present, this call creates "/a/b" and the line after it adds
    // "c". With a trailing slash, "/a/b/" creates "/a/b" here and the last step merely finds it
    // present.
    if (!CreateDirectoryRecursive(absolutePath.substr(0, slash)))
        return false;
    return CreateDirectoryWithParentPresent(absolutePath);
}

bool DeletePathRecursive(std::string_view path)
{
    // An empty path would name the current directory itself.
    if (path.empty())
        return false;
    // Without the trailing slash lstat sees a link as a link instead of
    // resolving it to its target.
    const std::string absolutePath = StripTrailingSlashes(MakeAbsolutePath(path));
    const std::string lastComponent = GetFileName(absolutePath);
    // Tested after the slashes are stripped, so "x/../" is refused as well; otherwise deleting it
    // would empty the directory that contains x.
    if (absolutePath == "/" || lastComponent == "." || lastComponent == "..")
        return false;

    struct stat linkStat;
    if (lstat(absolutePath.c_str(), &linkStat) != 0)
        return false;
    if (!S_ISDIR(linkStat.st_mode))
        return unlink(absolutePath.c_str()) == 0;

    ScopedDescriptor directory(open(absolutePath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!directory.IsValid() || !DeleteDirectoryContentsAt(directory.Get()))
        return false;
    // The directory goes last, since rmdir refuses one that still has entries.
    return rmdir(absolutePath.c_str()) == 0;
}

bool RenamePath(std::string_view oldPath, std::string_view newPath)
{
    // rename replaces an existing file at newPath and fails when the two paths lie on different
    // file systems.
    return rename(MakeAbsolutePath(oldPath).c_str(), MakeAbsolutePath(newPath).c_str()) == 0;
}

bool IsPathLocked(std::string_view path)
{
    return IsPathLockedAt(std::string(path));
}

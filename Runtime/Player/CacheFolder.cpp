#include "Runtime/Player/CacheFolder.h"

#include <sys/stat.h>

#include <ctime>

#include "Runtime/Core/Files/ApplicationFolders.h"
#include "Runtime/Core/Files/File.h"
#include "Runtime/Core/Files/FileUtilities.h"
#include "Runtime/Core/Files/PathNameUtility.h"
#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Core/Utilities/SHA1.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Player/PlayerSettings.h"

namespace
{
int64_t SystemCacheTime()
{
    return static_cast<int64_t>(time(nullptr));
}

std::atomic<CacheTimeFunction> s_CacheTimeFunction{&SystemCacheTime};

/// The lines of a small text file, empty lines dropped; false when it cannot
/// be read.
bool ReadInfoLines(const std::string& path, std::vector<std::string>& outLines)
{
    std::string text;
    if (!IsRegularFile(path) || !ReadWholeFile(path, text))
        return false;
    outLines = FindSeparatedPathComponents(text.data(), text.size(), '\n');
    return true;
}

/// Writes the whole text silently; false when it was not all written.
bool WriteInfoText(const std::string& path, const std::string& text, int openBehaviour)
{
    File file;
    if (!file.Open(path, kFileWrite, kFileOpenSilent | openBehaviour))
        return false;
    const bool written = file.Write(0, text.data(), text.size());
    file.Close();
    return written;
}
}  // namespace

// --- Time ---

int64_t GetCacheTime()
{
    return s_CacheTimeFunction.load(std::memory_order_acquire)();
}

CacheTimeFunction SetCacheTimeFunction(CacheTimeFunction function)
{
    return s_CacheTimeFunction.exchange(function ? function : &SystemCacheTime, std::memory_order_acq_rel);
}

// --- Paths ---

std::string GetCachingRoot()
{
    const std::string library = GetApplicationFolderProvider().GetLibraryDirectory();
    if (library.empty())
        return std::string();
    return AppendPathName(library, kCachingRootFolderName);
}

std::string GetCachePath(std::string_view subPath, bool create)
{
    const std::string root = GetCachingRoot();
    // Without a root a sub-path alone would be taken from the current
    // directory, and the cache would spill into the data folder.
    if (root.empty())
        return std::string();
    const std::string path = AppendPathName(root, subPath);
    if (create && !CreateDirectoryRecursive(path))
        return std::string();
    return path;
}

bool MoveCachePath(std::string_view from, std::string_view to)
{
    return RenamePath(from, to);
}

// --- Entry information files ---

size_t WriteEntryInfo(std::string_view folder, const std::vector<std::string>& fileNames)
{
    if (folder.empty())
        return 0;
    std::string text = "-1\n";
    text += std::to_string(GetCacheTime());
    text += '\n';
    text += std::to_string(fileNames.size());
    text += '\n';
    for (const std::string& name : fileNames)
    {
        text += name;
        text += '\n';
    }
    // The folder is the download's own scratch folder: nothing else holds
    // the file, so a failure is final and the stream reports it.
    if (!WriteInfoText(AppendPathName(folder, kCacheInfoFileName), text, 0))
        return 0;
    return text.size();
}

int64_t ReadEntryInfo(std::string_view folder)
{
    std::vector<std::string> lines;
    if (!ReadInfoLines(AppendPathName(folder, kCacheInfoFileName), lines) || lines.size() < 2)
        return 0;
    // A negative first line marks an entry file; the cache's own "__info"
    // starts with its (positive) expiration instead.
    if (StringToInt(lines[0].c_str()) >= 0)
        return 0;
    return StringToInt(lines[1].c_str());
}

int64_t GetDirectorySize(std::string_view path)
{
    if (!IsDirectory(path))
        return 0;
    std::set<std::string> items;
    if (!ListDirectory(path, items))
        return 0;
    int64_t total = 0;
    for (const std::string& item : items)
    {
        struct stat itemStat;
        if (lstat(item.c_str(), &itemStat) != 0)
            continue;
        if (S_ISDIR(itemStat.st_mode))
            total += GetDirectorySize(item);
        else if (S_ISREG(itemStat.st_mode))
            total += GetFileLength(item);
    }
    return total;
}

// --- Cache folder ---

CacheFolder::CacheFolder(int64_t maximumBytes) : m_MaximumBytes(maximumBytes)
{
}

CacheFolder::~CacheFolder()
{
    StopScan();
}

void CacheFolder::StopScan()
{
    m_ScanFinished.store(true, std::memory_order_release);
    m_ScanThread.WaitForExit(true);
}

std::string CacheFolder::GetFolderOnDisk() const
{
    return GetCachePath(m_Path, false);
}

void CacheFolder::Open(const std::string& folderName, bool startScan)
{
    // One scan at a time: the thread object and the entry set are shared.
    StopScan();

    m_Path = folderName;
    int64_t expiration = GetCacheTime() + m_ExpiryPeriodSeconds;
    const std::string folder = GetFolderOnDisk();
    std::vector<std::string> lines;
    if (!folder.empty() && ReadInfoLines(AppendPathName(folder, kCacheInfoFileName), lines) && !lines.empty())
        expiration = StringToInt(lines[0].c_str());

    MutexLock lock(m_Lock);
    m_ExpirationTime = expiration;
    if (!startScan)
        return;
    m_ScanFinished.store(false, std::memory_order_release);
    m_BytesUsed = 0;
    m_Entries.clear();
    m_ScanThread.Run(&CacheFolder::ScanThreadEntry, this);
    // A thread that could not be made leaves the folder unscanned but never
    // reports a scan in progress.
    if (m_ScanThread.GetHandle() == 0)
        m_ScanFinished.store(true, std::memory_order_release);
}

void CacheFolder::WaitForScan()
{
    m_ScanThread.WaitForExit(false);
}

int CacheFolder::ScanThreadEntry(void* self)
{
    static_cast<CacheFolder*>(self)->Scan();
    return 0;
}

void CacheFolder::Scan()
{
    std::set<std::string> items;
    ListDirectory(GetFolderOnDisk(), items);
    for (const std::string& item : items)
    {
        if (m_ScanFinished.load(std::memory_order_acquire))
            break;
        // Plain files (the folder's own "__info") are not entries.
        if (IsDirectory(item))
            AddEntry(item, GetDirectorySize(item));
        if (m_ScanThread.IsQuitSignaled())
            break;
    }
    MutexLock lock(m_Lock);
    WriteInfoFile(false);
    m_ScanFinished.store(true, std::memory_order_release);
}

void CacheFolder::WriteInfoFile(bool updateExpiration)
{
    if (m_Path.empty())
        return;
    const std::string folder = GetFolderOnDisk();
    if (folder.empty() || !IsDirectory(folder))
        return;
    MutexLock lock(m_Lock);
    if (updateExpiration)
        m_ExpirationTime = GetCacheTime() + m_ExpiryPeriodSeconds;
    const int64_t oldest = m_Entries.empty() ? 0 : m_Entries.begin()->lastUsed;
    const std::string text = FormatString(kCacheInfoFileFormat, static_cast<unsigned long long>(m_ExpirationTime),
                                          kInfoFileVersion, static_cast<unsigned long long>(oldest));
    // A reader may hold the file for a moment; try again before giving up.
    WriteInfoText(AppendPathName(folder, kCacheInfoFileName), text, kFileOpenRetry);
}

bool CacheFolder::HasRoomFor(uint64_t neededBytes) const
{
    const int64_t available = m_MaximumBytes.load(std::memory_order_relaxed) - m_BytesUsed;
    return available >= 0 && static_cast<uint64_t>(available) >= neededBytes;
}

bool CacheFolder::EnsureSpace(uint64_t neededBytes)
{
    MutexLock lock(m_Lock);
    if (HasRoomFor(neededBytes))
        return true;
    for (auto it = m_Entries.begin(); it != m_Entries.end() && !HasRoomFor(neededBytes);)
    {
        const bool gone = !IsDirectory(it->path);
        // An entry a download or a reader still holds open stays, whatever
        // its age.
        if (gone || (!IsPathLocked(it->path) && DeletePathRecursive(it->path)))
        {
            m_BytesUsed -= it->size;
            it = m_Entries.erase(it);
        }
        else
        {
            ++it;
        }
    }
    return HasRoomFor(neededBytes);
}

void CacheFolder::AddEntry(const std::string& entryPath, int64_t sizeBytes)
{
    // A negative size (a count that wrapped on its way here) would make the
    // folder look emptier than it is.
    if (sizeBytes < 0)
        sizeBytes = 0;
    const int64_t lastUsed = ReadEntryInfo(entryPath);
    if (lastUsed >= 1 && lastUsed < GetCacheTime() - m_ExpiryPeriodSeconds)
    {
        DeletePathRecursive(entryPath);
        return;
    }
    MutexLock lock(m_Lock);
    for (auto it = m_Entries.begin(); it != m_Entries.end(); ++it)
    {
        if (it->path == entryPath)
        {
            m_BytesUsed -= it->size;
            m_Entries.erase(it);
            break;
        }
    }
    m_BytesUsed += sizeBytes;
    m_Entries.insert(CacheEntry{entryPath, sizeBytes, lastUsed});
}

std::string CacheFolder::MakeEntryName(std::string_view url, int version) const
{
    std::string text = GetFileName(url);
    const size_t query = text.find('?');
    if (query != std::string::npos)
        text.erase(query);
    if (m_IncludeApplicationURL)
    {
        if (const PlayerSettings* settings = GetPlayerSettings())
            text += settings->absoluteURL;
    }
    if (version != 0)
        text += FormatString(kCacheEntryVersionFormat, version);
    return ComputeSHA1Hex(text.data(), text.size());
}

std::string CacheFolder::GetEntryPath(std::string_view entryName, bool create) const
{
    return GetCachePath(AppendPathName(m_Path, entryName), create);
}

int64_t CacheFolder::GetExpirationTime()
{
    MutexLock lock(m_Lock);
    return m_ExpirationTime;
}

int64_t CacheFolder::GetBytesUsed()
{
    MutexLock lock(m_Lock);
    return m_BytesUsed;
}

int64_t CacheFolder::GetAvailableBytes()
{
    MutexLock lock(m_Lock);
    return m_MaximumBytes.load(std::memory_order_relaxed) - m_BytesUsed;
}

std::vector<CacheEntry> CacheFolder::GetEntries()
{
    MutexLock lock(m_Lock);
    return std::vector<CacheEntry>(m_Entries.begin(), m_Entries.end());
}

// --- Caching manager ---

CachingManager::CachingManager() = default;

CachingManager::~CachingManager()
{
    ReleaseCurrentCache();
}

void CachingManager::Initialize()
{
    ReleaseCurrentCache();
    SetCurrentCache(kSharedCacheFolderName, kSharedCacheMaximumBytes, false);
    CleanTempFolders();
}

std::shared_ptr<CacheFolder> CachingManager::GetCurrentCache() const
{
    MutexLock lock(m_CurrentLock);
    return m_CurrentCache;
}

void CachingManager::ReleaseCurrentCache()
{
    std::shared_ptr<CacheFolder> released;
    {
        MutexLock lock(m_CurrentLock);
        released.swap(m_CurrentCache);
    }
    // Outside the lock: the folder's destructor waits for its scan.
}

void CachingManager::SetCurrentCache(const std::string& folderName, int64_t maximumBytes,
                                     bool includeApplicationURL)
{
    ReleaseCurrentCache();
    // Made whole before it is published: a stream sees the old folder, none,
    // or the opened new one.
    auto opened = std::make_shared<CacheFolder>(maximumBytes);
    CacheFolder& folder = *opened;
    const std::string onDisk = GetCachePath(folderName, false);
    if (!onDisk.empty() && IsDirectory(onDisk))
    {
        // Open reads the expiration back, so the fresh one is written first.
        folder.m_Path = folderName;
        folder.WriteInfoFile(true);
    }
    folder.SetMaximumBytes(maximumBytes);
    folder.SetIncludeApplicationURL(includeApplicationURL);
    folder.Open(folderName, true);
    MutexLock lock(m_CurrentLock);
    m_CurrentCache = std::move(opened);
}

std::string CachingManager::CreateTempFolder()
{
    uint8_t guid[16];
    CreateGUID(guid);
    return GetCachePath(AppendPathName(kCacheTempFolderName, BytesToHexString(guid, sizeof(guid))), true);
}

void CachingManager::CleanTempFolders()
{
    const std::string temp = GetCachePath(kCacheTempFolderName, false);
    if (temp.empty() || !IsDirectory(temp))
        return;
    std::set<std::string> items;
    ListDirectory(temp, items);
    for (const std::string& item : items)
    {
        const bool inUse = IsRegularFile(AppendPathName(item, kCacheLockFileName)) && IsPathLocked(item);
        if (!inUse)
            DeletePathRecursive(item);
    }
}

CachingManager& GetCachingManager()
{
    // Never released: a download stream may still reach it while statics are
    // torn down at exit.
    static CachingManager* const s_Manager = [] {
        CachingManager* manager = new CachingManager();
        manager->Initialize();
        return manager;
    }();
    return *s_Manager;
}

#pragma once
// What the disk-cache streams need of the asset cache, which lives in the
// player library above this one: scratch folders, the space check, entry
// names and paths, the entry file, registering a finished entry, and the
// platform's backup exclusion. The player installs its cache at start-up;
// without one a cached download decodes into memory like any other.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class WebStreamCache
{
public:
    virtual ~WebStreamCache() = default;

    /// A new, empty scratch folder below the cache's "Temp"; empty when none
    /// can be made.
    virtual std::string CreateTempFolder() = 0;
    /// The current cache's maximum less the bytes it uses (negative when
    /// over). Only saves the EnsureSpace call: that one decides.
    virtual int64_t GetAvailableBytes() = 0;
    /// True when neededBytes fit, after evicting old entries if need be.
    virtual bool EnsureSpace(uint64_t neededBytes) = 0;
    /// The 40 hexadecimal digits that name the entry of a URL and version.
    virtual std::string MakeEntryName(std::string_view url, int version) = 0;
    /// The entry folder's path; an empty name with create makes sure the
    /// cache folder itself exists.
    virtual std::string GetEntryPath(std::string_view entryName, bool create) = 0;
    /// Writes the entry file "__info" listing the file names; its length, 0
    /// on failure.
    virtual size_t WriteEntryInfo(std::string_view folder, const std::vector<std::string>& fileNames) = 0;
    /// Counts a finished entry that was moved into place.
    virtual void AddEntry(const std::string& entryPath, int64_t sizeBytes) = 0;
    /// Leaves the file out of device backups; false where that cannot be set.
    virtual bool SetNoBackupAttribute(const std::string& path) = 0;
};

/// Installs the cache (not owned); null leaves cached downloads in memory.
void SetWebStreamCache(WebStreamCache* cache);
/// Null when none is installed.
WebStreamCache* GetWebStreamCache();

/*
 * Connects web requests and web streams to the player through two adapters without state, one for
 * the disk cache and one for the clock and the delayed-call queue. Calls arrive through the
 * WebStreamCache and WWWServices interfaces and go on to the caching manager, the delayed-call
 * manager or a free function. The managers are looked up again by each call that needs them, so
 * the adapters keep no pointer that could go stale. Without a current cache folder or a
 * delayed-call manager, a call ends in a neutral result.
 */
#include "Runtime/Player/WebRequestServices.h"

#include <memory>

#include "Runtime/Platform/SystemInfo.h"
#include "Runtime/Player/CacheFolder.h"
#include "Runtime/Scene/DelayedCallManager.h"
#include "Runtime/Serialize/WWW/WWW.h"
#include "Runtime/Serialize/WebStream/WebStreamCache.h"

namespace
{
/// The current folder of the process's caching manager. The streams call it
/// from their decoding threads; the caching manager is made on first use.
/// Each call holds the folder it was given, which the main thread may switch
/// away meanwhile.
class PlayerWebStreamCache : public WebStreamCache
{
public:
    std::string CreateTempFolder() override { return GetCachingManager().CreateTempFolder(); }

    int64_t GetAvailableBytes() override
    {
        // Without a current folder the answer is 0 bytes. EnsureSpace then answers false, the
        // entry name and path come back empty, and AddEntry drops the entry silently.
        const std::shared_ptr<CacheFolder> cache = GetCachingManager().GetCurrentCache();
        return cache ? cache->GetAvailableBytes() : 0;
    }

    bool EnsureSpace(uint64_t neededBytes) override
    {
        const std::shared_ptr<CacheFolder> cache = GetCachingManager().GetCurrentCache();
        return cache && cache->EnsureSpace(neededBytes);
    }

    std::string MakeEntryName(std::string_view url, int version) override
    {
        const std::shared_ptr<CacheFolder> cache = GetCachingManager().GetCurrentCache();
        return cache ? cache->MakeEntryName(url, version) : std::string();
    }

    std::string GetEntryPath(std::string_view entryName, bool create) override
    {
        const std::shared_ptr<CacheFolder> cache = GetCachingManager().GetCurrentCache();
        return cache ? cache->GetEntryPath(entryName, create) : std::string();
    }

    size_t WriteEntryInfo(std::string_view folder, const std::vector<std::string>& fileNames) override
    {
        // The leading :: selects the free function; the bare name would find this member again and
        // recurse without end.
        return ::WriteEntryInfo(folder, fileNames);
    }

    void AddEntry(const std::string& entryPath, int64_t sizeBytes) override
    {
        if (const std::shared_ptr<CacheFolder> cache = GetCachingManager().GetCurrentCache())
            cache->AddEntry(entryPath, sizeBytes);
    }

    bool SetNoBackupAttribute(const std::string& path) override { return ::SetNoBackupAttribute(path); }
};

class PlayerWWWServices : public WWWServices
{
public:
    double GetTimeSinceStartup() override { return ::GetTimeSinceStartup(); }

    bool CallDelayed(WWWDelayedFunction callback, Object* target, float delaySeconds, void* userData,
                     float repeatRateSeconds, WWWDelayedCleanupFunction cleanup, int mode) override
    {
        DelayedCallManager* manager = GetDelayedCallManager();
        if (!manager)
        {
            // A refused call still consumes userData when there is a cleanup, so after false the
            // caller must not release it again.
            if (cleanup)
                cleanup(userData);
            return false;
        }
        manager->CallDelayed(callback, target, delaySeconds, userData, repeatRateSeconds, cleanup, mode);
        return true;
    }

    void CancelCallDelayed(int32_t targetInstanceId, WWWDelayedFunction callback, WWWDelayedPredicate predicate,
                           void* argument) override
    {
        if (DelayedCallManager* manager = GetDelayedCallManager())
            manager->CancelCallDelayed(targetInstanceId, callback, predicate, argument);
    }
};

// Static storage keeps the addresses handed to the setters valid for as long as the services are
// installed.
PlayerWebStreamCache s_Cache;
PlayerWWWServices s_Services;
}  // namespace

void InstallWebRequestServices()
{
    SetWebStreamCache(&s_Cache);
    SetWWWServices(&s_Services);
}

void UninstallWebRequestServices()
{
    SetWebStreamCache(nullptr);
    SetWWWServices(nullptr);
}

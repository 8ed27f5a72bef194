/*
 * Gives each test a clock that stands still and a library folder below its scratch folder, and
 * lays out cache entries while counting their bytes itself. SetUp swaps in the two hooks and keeps
 * what was there, and TearDown puts it back.
 */
#include "Tests/Runtime/Player/AssetCacheTestSupport.h"

#include <filesystem>
#include <fstream>
#include <sstream>

std::atomic<int64_t> g_CacheTestNow{kTestNow};

int64_t CacheTestNow()
{
    return g_CacheTestNow.load();
}

void AssetCacheTest::SetUp()
{
    g_CacheTestNow = kTestNow;
    m_PreviousTime = SetCacheTimeFunction(&CacheTestNow);
    m_PreviousProvider = SetApplicationFolderProvider(&m_Provider);
}

void AssetCacheTest::TearDown()
{
    SetApplicationFolderProvider(m_PreviousProvider);
    SetCacheTimeFunction(m_PreviousTime);
}

int64_t AssetCacheTest::MakeEntry(const std::string& folder, const std::string& name, int64_t writtenAt,
                                  const std::vector<EntryFile>& files)
{
    namespace fs = std::filesystem;
    const fs::path entry = fs::path(folder) / name;
    fs::create_directories(entry);
    int64_t total = 0;
    for (const EntryFile& file : files)
    {
        const fs::path path = entry / file.name;
        fs::create_directories(path.parent_path());
        // A 5000-byte file is created empty here and stretched below; a 100-byte one gets its 100
        // bytes at once.
        std::ofstream(path, std::ios::binary) << std::string(file.sizeBytes < 4096 ? file.sizeBytes : 0, 'x');
        // Large files are sparse: their length counts, not their blocks.
        if (file.sizeBytes >= 4096)
            fs::resize_file(path, file.sizeBytes);
        total += static_cast<int64_t>(file.sizeBytes);
    }
    if (writtenAt != 0)
    {
        std::ostringstream info;
        // For data.bin written at 100 the lines are -1, 100, 1 and data.bin, 18 bytes with their
        // newlines. They join the total because the cache counts __info too.
        info << "-1\n" << writtenAt << "\n" << files.size() << "\n";
        for (const EntryFile& file : files)
            info << file.name << "\n";
        std::ofstream(entry / "__info", std::ios::binary) << info.str();
        total += static_cast<int64_t>(info.str().size());
    }
    return total;
}

std::string AssetCacheTest::ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

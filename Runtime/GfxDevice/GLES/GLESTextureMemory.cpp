/*
 * Keeps a byte count per key and a running total that moves with each insert and erase, and
 * mirrors each record into the allocation registry.
 */
#include "Runtime/GfxDevice/GLES/GLESTextureMemory.h"

#include <unordered_map>

#include "Runtime/Core/Memory/MemoryManager.h"

namespace
{
struct VideoMemoryLedger
{
    std::unordered_map<const void*, uint64_t> records;
    uint64_t total = 0;
};

VideoMemoryLedger& Ledger()
{
    static VideoMemoryLedger ledger;
    return ledger;
}
}  // namespace

void RecordGLESVideoMemory(const void* key, uint64_t bytes, const void* owner)
{
    // Dropping the old record first keeps the total right: a key recorded at 100 bytes, then 40,
    // counts 40, not 140.
    ForgetGLESVideoMemory(key);
    RegisterAllocation(key, size_t(bytes), owner, __FILE__, __LINE__);
    VideoMemoryLedger& ledger = Ledger();
    ledger.records[key] = bytes;
    ledger.total += bytes;
}

void ForgetGLESVideoMemory(const void* key)
{
    UnregisterAllocation(key);
    VideoMemoryLedger& ledger = Ledger();
    const auto found = ledger.records.find(key);
    if (found == ledger.records.end())
        return;
    ledger.total -= found->second;
    ledger.records.erase(found);
}

uint64_t GetGLESVideoMemoryBytes()
{
    return Ledger().total;
}

void ForgetAllGLESVideoMemory()
{
    VideoMemoryLedger& ledger = Ledger();
    // Must run before the clear, which loses the keys the registry needs.
    for (const auto& [key, bytes] : ledger.records)
        UnregisterAllocation(key);
    ledger.records.clear();
    ledger.total = 0;
}

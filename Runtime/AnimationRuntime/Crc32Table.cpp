/*
 * Computes the CRC-32 table and publishes it with a release store that the acquire load pairs
 * with, so a thread that sees the flag true also sees all 256 finished entries.
 */
#include "Runtime/AnimationRuntime/Crc32Table.h"

#include <atomic>

namespace kelvora
{
namespace
{
uint32_t g_Crc32Table[256];
std::atomic<bool> g_Crc32TableReady{false};
}  // namespace

void BuildCrc32Table()
{
    for (uint32_t i = 0; i < 256; ++i)
    {
        uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        g_Crc32Table[i] = crc;
    }
    g_Crc32TableReady.store(true, std::memory_order_release);
}

bool IsCrc32TableReady() { return g_Crc32TableReady.load(std::memory_order_acquire); }

const uint32_t* GetCrc32Table() { return g_Crc32Table; }
}  // namespace kelvora

#pragma once
// The animation graph's plug names, each with the CRC-32 under which a value
// of that name is stored in a value constant. Built once on first use, from
// any thread; read-only afterwards.
#include <cstdint>

namespace kelvora
{
inline constexpr uint32_t kPlugNameCount = 103;
/// The index of "GravityWeight", which the clip bindings look up.
inline constexpr uint32_t kGravityWeightPlug = 43;

struct PlugName
{
    uint32_t id = 0;  // CRC-32 of name
    const char* name = nullptr;
};

struct PlugNameTable
{
    PlugName entries[kPlugNameCount];
};

/// The finished table; the first call builds it.
const PlugNameTable& GetPlugNameTable();
/// The id of entry index; 0 for an index outside 0 to 102.
uint32_t GetPlugNameID(uint32_t index);
}  // namespace kelvora

#pragma once
// The process-wide lookup table of the standard reflected CRC-32 (polynomial
// 0xEDB88320), built once on the main thread at start-up, before any name is
// hashed, and read-only afterwards. Names are hashed with ComputeCRC32
// (Runtime/Serialize/WebStream/Crc32.h) from 0xFFFFFFFF with a final
// complement; the table serves code that steps the register itself.
#include <cstdint>

namespace kelvora
{
/// Fills the table (entry i: the register after shifting in byte i) and sets
/// the ready flag; a second call writes the same values.
void BuildCrc32Table();
bool IsCrc32TableReady();
/// The 256 entries; all 0 before BuildCrc32Table.
const uint32_t* GetCrc32Table();
}  // namespace kelvora

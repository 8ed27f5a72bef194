#pragma once
// The animation runtime's own log texts, byte for byte.

namespace kelvora::messages
{
/// %s: the record or array being read or written.
inline constexpr const char kNoTransferAllocator[] =
    "Animation record '%s' has no transfer allocator to be placed in; it is skipped.";
/// %s: the record or array, %zu: its bytes.
inline constexpr const char kRecordOutOfMemory[] =
    "Out of memory placing animation record '%s' (%zu bytes); it is skipped.";
/// %s: the constant, %u: its stored size, %zu: the bytes left.
inline constexpr const char kImplausibleConstantSize[] =
    "Animation constant '%s' claims %u bytes, more than the %zu bytes left to read can hold; not reserving them.";
}  // namespace kelvora::messages

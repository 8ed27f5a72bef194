#pragma once
#include <cstddef>
#include <cstdint>

/// MurmurHash2A of the bytes: every 4-byte block, then the 0 to 3 tail bytes
/// as one more word, then the length, each mixed in; then the final
/// avalanche. Blocks are read little-endian.
uint32_t MurmurHash2(const void* bytes, size_t length, uint32_t seed);

/// MurmurHash64A of the bytes, 8-byte blocks read little-endian.
uint64_t MurmurHash64A(const void* bytes, size_t length, uint64_t seed);

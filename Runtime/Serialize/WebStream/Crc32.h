#pragma once
// The reflected CRC-32 of zlib. It guards a bundle against damaged downloads;
// anyone can compute it, so it proves nothing about who made the bundle.
#include <cstddef>
#include <cstdint>

/// Continues a running CRC: start with 0xFFFFFFFF and complement the final
/// state.
uint32_t ComputeCRC32(uint32_t state, const uint8_t* bytes, size_t length);

#pragma once
// Explicit little-endian loads and stores. Object data are little-endian on
// disk whatever the host; on a little-endian host these compile to plain moves.
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace byte_order
{
template <class T>
inline T SwapBytes(T value)
{
    static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8);
    if constexpr (sizeof(T) == 1)
        return value;
    else
    {
        using Bits = std::conditional_t<sizeof(T) == 2, uint16_t, std::conditional_t<sizeof(T) == 4, uint32_t, uint64_t>>;
        Bits bits;
        std::memcpy(&bits, &value, sizeof(T));
        if constexpr (sizeof(T) == 2)
            bits = __builtin_bswap16(bits);
        else if constexpr (sizeof(T) == 4)
            bits = __builtin_bswap32(bits);
        else
            bits = __builtin_bswap64(bits);
        std::memcpy(&value, &bits, sizeof(T));
        return value;
    }
}

/// The host value of sizeof(T) little-endian bytes.
template <class T>
inline T LoadLittleEndian(const void* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof(T));
    if constexpr (std::endian::native == std::endian::big)
        value = SwapBytes(value);
    return value;
}

/// Writes value as sizeof(T) little-endian bytes.
template <class T>
inline void StoreLittleEndian(void* bytes, T value)
{
    if constexpr (std::endian::native == std::endian::big)
        value = SwapBytes(value);
    std::memcpy(bytes, &value, sizeof(T));
}

/// True when the host's layout of arithmetic values is the on-disk one, so
/// arrays of them can be copied as one block.
inline constexpr bool kHostIsLittleEndian = std::endian::native == std::endian::little;
}  // namespace byte_order

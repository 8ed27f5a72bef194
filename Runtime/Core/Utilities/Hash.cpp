/*
 * Computes a 32-bit and a 64-bit non-cryptographic hash from a byte range and a seed. Both
 * assemble their words byte by byte, so neither the machine's byte order nor the alignment of the
 * input affects the result. Both consume whole blocks first, then the leftover bytes, and end with
 * shifts and a multiplication that spread the last changes over the word.
 */
#include "Runtime/Core/Utilities/Hash.h"


namespace
{
inline uint32_t LoadLittle32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline uint64_t LoadLittle64(const unsigned char* p)
{
    return uint64_t(LoadLittle32(p)) | uint64_t(LoadLittle32(p + 4)) << 32;
}

constexpr uint32_t kMurmur2Multiplier = 0x5bd1e995u;
constexpr int kMurmur2Shift = 24;

inline void Murmur2Mix(uint32_t& hash, uint32_t word)
{
    word *= kMurmur2Multiplier;
    word ^= word >> kMurmur2Shift;
    word *= kMurmur2Multiplier;
    hash *= kMurmur2Multiplier;
    hash ^= word;
}
}  // namespace

uint32_t MurmurHash2(const void* bytes, size_t length, uint32_t seed)
{
    const unsigned char* data = static_cast<const unsigned char*>(bytes);
    // The length is mixed in as a 32-bit word, as on the 32-bit original.
    const uint32_t lengthWord = uint32_t(length);
    uint32_t hash = seed;
    size_t remaining = length;
    while (remaining >= 4)
    {
        Murmur2Mix(hash, LoadLittle32(data));
        data += 4;
        remaining -= 4;
    }
    uint32_t tail = 0;
    switch (remaining)
    {
        case 3:
            // The cases fall through from the highest byte down, so leftover bytes 01 02 03 become
            // the word 0x030201.
            tail ^= uint32_t(data[2]) << 16;
            [[fallthrough]];
        case 2:
            tail ^= uint32_t(data[1]) << 8;
            [[fallthrough]];
        case 1:
            tail ^= uint32_t(data[0]);
            break;
        default:
            break;
    }
    // Runs even when no bytes are left: a zero word still multiplies the hash, so skipping it
    // would change the result for lengths divisible by 4.
    Murmur2Mix(hash, tail);
    Murmur2Mix(hash, lengthWord);
    hash ^= hash >> 13;
    hash *= kMurmur2Multiplier;
    hash ^= hash >> 15;
    return hash;
}

uint64_t MurmurHash64A(const void* bytes, size_t length, uint64_t seed)
{
    constexpr uint64_t kMultiplier = 0xc6a4a7935bd1e995ull;
    constexpr int kShift = 47;
    const unsigned char* data = static_cast<const unsigned char*>(bytes);
    // Here the length enters at the start instead of as a last word.
    uint64_t hash = seed ^ (uint64_t(length) * kMultiplier);

    const size_t blocks = length / 8;
    for (size_t i = 0; i < blocks; ++i)
    {
        uint64_t word = LoadLittle64(data + i * 8);
        word *= kMultiplier;
        word ^= word >> kShift;
        word *= kMultiplier;
        hash ^= word;
        hash *= kMultiplier;
    }

    const unsigned char* tail = data + blocks * 8;
    // For length 11 there is one block and 11 & 7 = 3, so bytes 10, 9 and 8 enter at shifts 16, 8
    // and 0.
    switch (length & 7)
    {
        case 7:
            hash ^= uint64_t(tail[6]) << 48;
            [[fallthrough]];
        case 6:
            hash ^= uint64_t(tail[5]) << 40;
            [[fallthrough]];
        case 5:
            hash ^= uint64_t(tail[4]) << 32;
            [[fallthrough]];
        case 4:
            hash ^= uint64_t(tail[3]) << 24;
            [[fallthrough]];
        case 3:
            hash ^= uint64_t(tail[2]) << 16;
            [[fallthrough]];
        case 2:
            hash ^= uint64_t(tail[1]) << 8;
            [[fallthrough]];
        case 1:
            hash ^= uint64_t(tail[0]);
            // Reached only when there are leftover bytes; a length divisible by 8 gets no extra
            // multiplication.
            hash *= kMultiplier;
            break;
        default:
            break;
    }

    hash ^= hash >> kShift;
    hash *= kMultiplier;
    hash ^= hash >> kShift;
    return hash;
}

/*
 * Checks the 32-bit and 64-bit Murmur hashes against precomputed results, then checks that the
 * address of the input does not affect them.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Runtime/Core/Utilities/Hash.h"

namespace
{
// The included rows fill these fields by position, so their order must match the fixture. The
// length is stored separately because a hash input may contain zero bytes.
struct HashVector
{
    const char* bytes;
    size_t length;
    uint32_t seed32;
    uint32_t murmur2;
    uint64_t seed64;
    uint64_t murmur64;
};

// Computed by an independent Python transcription (Tools/reference).
const HashVector kHashVectors[] = {
#include "Tests/Fixtures/Core/HashVectors.inc"
};
}  // namespace

TEST(Hash, MatchTheReferenceTranscription)
{
    for (const HashVector& v : kHashVectors)
    {
        SCOPED_TRACE(testing::Message() << "length " << v.length << " seed " << v.seed32);
        EXPECT_EQ(MurmurHash2(v.bytes, v.length, v.seed32), v.murmur2);
        EXPECT_EQ(MurmurHash64A(v.bytes, v.length, v.seed64), v.murmur64);
    }
}

TEST(Hash, DoNotDependOnAlignment)
{
    // Blocks are read byte by byte; an odd start address gives the same hash.
    std::vector<unsigned char> buffer(64);
    // 13 is odd, so the 64 bytes all differ and a block read from the wrong place would change the
    // hash.
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<unsigned char>(i * 13 + 1);
    const uint32_t aligned32 = MurmurHash2(buffer.data(), 40, 7);
    const uint64_t aligned64 = MurmurHash64A(buffer.data(), 40, 7);
    // One byte longer, to hold the same data starting at offset 1. The 40 bytes hashed are whole
    // blocks for both widths: ten of 4 bytes, five of 8.
    std::vector<unsigned char> shifted(buffer.size() + 1);
    std::copy(buffer.begin(), buffer.end(), shifted.begin() + 1);
    EXPECT_EQ(MurmurHash2(shifted.data() + 1, 40, 7), aligned32);
    EXPECT_EQ(MurmurHash64A(shifted.data() + 1, 40, 7), aligned64);
}

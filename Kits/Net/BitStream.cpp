/*
 * Writes and reads bit fields and byte runs at arbitrary bit positions in one byte vector.
 * m_WriteBits marks the end of the data and m_ReadBits the next bit to read; the vector's size is
 * capacity, not content. The inline paths in the header handle common widths through an 8-byte
 * window and fall back on the slow paths here for a count of zero, for widths over 57 bits and for
 * reads near the end of the buffer. Writers reserve room before they touch memory.
 */
#include "Kits/Net/BitStream.h"

#include <cstring>

namespace NetKit
{
namespace
{
// The memcpy permits any alignment; on a little-endian host the swap makes bytes[0] the top eight
// bits, so shifting the word moves bits across bytes in stream order.
uint64_t LoadBigEndian64(const uint8_t* bytes)
{
    uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
    return __builtin_bswap64(value);
}

void StoreBigEndian64(uint8_t* bytes, uint64_t value)
{
    value = __builtin_bswap64(value);
    std::memcpy(bytes, &value, sizeof value);
}
}  // namespace

BitStream::BitStream(const uint8_t* data, size_t sizeBytes)
    : m_Data(data, data + sizeBytes), m_WriteBits(sizeBytes * 8)
{
}

void BitStream::Grow(size_t sizeBytes)
{
    // Doubling keeps repeated small appends cheap, and a larger request wins: from 64 bytes, a
    // need of 200 gives 200, not 128.
    size_t size = m_Data.size() < 64 ? 64 : m_Data.size() * 2;
    if (size < sizeBytes)
        size = sizeBytes;
    m_Data.resize(size);
}

void BitStream::WriteBitsSlow(uint64_t value, unsigned count)
{
    if (count == 0)
        return;
    // A shift by 64 would be undefined, so a full-width value skips the mask.
    if (count < 64)
        value &= (uint64_t(1) << count) - 1;
    if ((count & 7) == 0)
    {
        // Whole bytes: big-endian, then one shifted copy.
        uint8_t bytes[8];
        const unsigned byteCount = count / 8;
        for (unsigned i = 0; i < byteCount; ++i)
            bytes[i] = uint8_t(value >> (8 * (byteCount - 1 - i)));
        WriteBytes(bytes, byteCount);
        return;
    }
    Reserve((m_WriteBits + count + 7) / 8);
    while (count > 0)
    {
        // Fill the current byte from its highest free bit. For 58 bits starting at bit 5, the
        // steps take 3, then six times 8, then 7, which leaves one zero bit below.
        const unsigned bitInByte = unsigned(m_WriteBits & 7);
        const unsigned room = 8 - bitInByte;
        const unsigned take = count < room ? count : room;
        const uint8_t chunk = uint8_t((value >> (count - take)) & ((1u << take) - 1));
        uint8_t& byte = m_Data[m_WriteBits >> 3];
        // The bits below the write position may hold old data of a reset stream.
        const uint8_t keep = uint8_t(0xFF00u >> bitInByte);
        byte = uint8_t((byte & keep) | (chunk << (room - take)));
        m_WriteBits += take;
        count -= take;
    }
}

void BitStream::WriteBytes(const void* data, size_t sizeBytes)
{
    if (sizeBytes == 0)
        return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    const unsigned shift = unsigned(m_WriteBits & 7);
    const size_t first = m_WriteBits >> 3;
    // Reserve may move the buffer, so the output pointer is taken after it. Rounding up covers the
    // extra byte of a shifted copy: 3 bits used plus 2 bytes need 3 bytes.
    Reserve((m_WriteBits + sizeBytes * 8 + 7) / 8);
    uint8_t* out = m_Data.data() + first;
    if (shift == 0)
    {
        std::memcpy(out, bytes, sizeBytes);
    }
    else
    {
        // Each byte straddles two: its high bits finish the current byte,
        // its low bits start the next.
        out[0] = uint8_t((out[0] & (0xFF00u >> shift)) | (bytes[0] >> shift));
        // With shift 3, bytes A5 3C put 14 below the kept bits, then give A7 and 80.
        size_t i = 1;
        // Eight at a time: out[i .. i+7] from bytes[i-1 .. i+7].
        for (; i + 8 <= sizeBytes; i += 8)
            StoreBigEndian64(out + i, (LoadBigEndian64(bytes + i - 1) << (8 - shift)) |
                                          (LoadBigEndian64(bytes + i) >> shift));
        for (; i < sizeBytes; ++i)
            out[i] = uint8_t((bytes[i - 1] << (8 - shift)) | (bytes[i] >> shift));
        out[sizeBytes] = uint8_t(bytes[sizeBytes - 1] << (8 - shift));
    }
    m_WriteBits += sizeBytes * 8;
}

void BitStream::WriteLengthPrefixedBytes(const void* data, uint32_t sizeBytes)
{
    WriteUInt32(sizeBytes);
    WriteBytes(data, sizeBytes);
}

void BitStream::ReadBitsUnchecked(uint64_t& out, unsigned count)
{
    uint64_t value = 0;
    while (count > 0)
    {
        const unsigned bitInByte = unsigned(m_ReadBits & 7);
        const unsigned room = 8 - bitInByte;
        const unsigned take = count < room ? count : room;
        const uint8_t byte = m_Data[m_ReadBits >> 3];
        const uint8_t chunk = uint8_t((byte >> (room - take)) & ((1u << take) - 1));
        value = (value << take) | chunk;
        m_ReadBits += take;
        count -= take;
    }
    out = value;
}

bool BitStream::ReadBitsSlow(uint64_t& out, unsigned count)
{
    if (count > 64 || count > GetNumberOfUnreadBits())
        return false;
    // A count of zero goes on to the bit loop, which sets out to 0.
    if (count != 0 && (count & 7) == 0)
    {
        uint8_t bytes[8];
        (void)ReadBytes(bytes, count / 8);
        uint64_t value = 0;
        for (unsigned i = 0; i < count / 8; ++i)
            value = (value << 8) | bytes[i];
        out = value;
        return true;
    }
    ReadBitsUnchecked(out, count);
    return true;
}

bool BitStream::ReadBytes(void* out, size_t sizeBytes)
{
    // The unread bits are divided because sizeBytes * 8 could overflow; 20 bits left allow 2
    // bytes.
    if (sizeBytes > GetNumberOfUnreadBits() / 8)
        return false;
    if (sizeBytes == 0)
        return true;
    uint8_t* bytes = static_cast<uint8_t*>(out);
    const unsigned shift = unsigned(m_ReadBits & 7);
    const uint8_t* in = m_Data.data() + (m_ReadBits >> 3);
    if (shift == 0)
    {
        std::memcpy(bytes, in, sizeBytes);
    }
    else
    {
        // Byte i is the low bits of in[i] and the high bits of in[i + 1];
        // in[sizeBytes] holds the last bits read, so it lies within the data.
        size_t i = 0;
        for (; i + 8 <= sizeBytes; i += 8)
            StoreBigEndian64(bytes + i, (LoadBigEndian64(in + i) << shift) | (in[i + 8] >> (8 - shift)));
        for (; i < sizeBytes; ++i)
            bytes[i] = uint8_t((in[i] << shift) | (in[i + 1] >> (8 - shift)));
    }
    m_ReadBits += sizeBytes * 8;
    return true;
}

bool BitStream::ReadLengthPrefixedBytes(std::vector<uint8_t>& out, uint32_t maxLength)
{
    const size_t start = m_ReadBits;
    uint32_t length;
    if (!ReadUInt32(length))
        return false;
    if (length > maxLength || length > GetNumberOfUnreadBits() / 8)
    {
        // The length was already consumed, so the position goes back to where the caller had it.
        m_ReadBits = start;
        return false;
    }
    out.resize(length);
    (void)ReadBytes(out.data(), length);
    return true;
}

bool BitStream::IgnoreBits(size_t count)
{
    if (count > GetNumberOfUnreadBits())
        return false;
    m_ReadBits += count;
    return true;
}
}  // namespace NetKit

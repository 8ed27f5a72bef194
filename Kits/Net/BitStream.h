#pragma once
// A growable stream of bits, written and read from the most significant bit
// of each byte down. Multi-byte integers and doubles are in network byte
// order (big-endian); nothing is aligned unless the writer aligns it.
//
// Every read checks the bits left first: a read past the end returns false,
// leaves the read position where it was and the output untouched, so a
// parser of packets from the network stops at the first short field.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace NetKit
{
class BitStream
{
public:
    BitStream() = default;
    /// A stream holding a copy of the bytes, read from the first bit.
    BitStream(const uint8_t* data, size_t sizeBytes);

    // --- Writing ---
    /// The low `count` bits of the value (count ≤ 64), most significant first.
    void WriteBits(uint64_t value, unsigned count)
    {
        // Up to 57 bits go in with one unaligned load and store; the buffer
        // keeps 8 bytes of room past the write position for it.
        if (count - 1 < 57)
        {
            const size_t byte = m_WriteBits >> 3;
            Reserve(byte + 8);
            const unsigned bit = unsigned(m_WriteBits & 7);
            uint64_t window;
            __builtin_memcpy(&window, m_Data.data() + byte, sizeof window);
            window = __builtin_bswap64(window);
            const uint64_t keep = bit ? ~uint64_t(0) << (64 - bit) : 0;
            value &= (uint64_t(1) << count) - 1;
            window = __builtin_bswap64((window & keep) | (value << (64 - bit - count)));
            __builtin_memcpy(m_Data.data() + byte, &window, sizeof window);
            m_WriteBits += count;
            return;
        }
        WriteBitsSlow(value, count);
    }
    void WriteBit(bool bit) { WriteBits(bit ? 1 : 0, 1); }
    void WriteUInt8(uint8_t value) { WriteBits(value, 8); }
    void WriteUInt16(uint16_t value) { WriteBits(value, 16); }
    void WriteUInt32(uint32_t value) { WriteBits(value, 32); }
    void WriteInt32(int32_t value) { WriteBits(uint32_t(value), 32); }
    /// IEEE 754 binary64, big-endian.
    void WriteDouble(double value)
    {
        uint64_t bits;
        __builtin_memcpy(&bits, &value, sizeof bits);
        WriteBits(bits >> 32, 32);
        WriteBits(bits & 0xFFFFFFFFu, 32);
    }
    /// The bytes as they are, at the current bit position.
    void WriteBytes(const void* data, size_t sizeBytes);
    /// A 32-bit length, then the bytes.
    void WriteLengthPrefixedBytes(const void* data, uint32_t sizeBytes);

    // --- Reading ---
    [[nodiscard]] bool ReadBits(uint64_t& out, unsigned count)
    {
        // One unaligned load covers any field of up to 57 bits away from
        // the end of the data; the rest takes the byte-wise path.
        const size_t byte = m_ReadBits >> 3;
        if (count - 1 < 57 && count <= m_WriteBits - m_ReadBits && byte + 8 <= m_Data.size())
        {
            uint64_t window;
            __builtin_memcpy(&window, m_Data.data() + byte, sizeof window);
            window = __builtin_bswap64(window) << (m_ReadBits & 7);
            out = window >> (64 - count);
            m_ReadBits += count;
            return true;
        }
        return ReadBitsSlow(out, count);
    }
    [[nodiscard]] bool ReadBit(bool& out)
    {
        uint64_t value;
        if (!ReadBits(value, 1))
            return false;
        out = value != 0;
        return true;
    }
    [[nodiscard]] bool ReadUInt8(uint8_t& out) { return ReadNarrow(out, 8); }
    [[nodiscard]] bool ReadUInt16(uint16_t& out) { return ReadNarrow(out, 16); }
    [[nodiscard]] bool ReadUInt32(uint32_t& out) { return ReadNarrow(out, 32); }
    [[nodiscard]] bool ReadDouble(double& out)
    {
        uint32_t high, low;
        if (GetNumberOfUnreadBits() < 64)
            return false;
        (void)ReadUInt32(high);
        (void)ReadUInt32(low);
        const uint64_t bits = (uint64_t(high) << 32) | low;
        __builtin_memcpy(&out, &bits, sizeof out);
        return true;
    }
    [[nodiscard]] bool ReadBytes(void* out, size_t sizeBytes);
    /// A 32-bit length, then the bytes; refused (false, nothing consumed)
    /// when the length exceeds maxLength or the bytes left.
    [[nodiscard]] bool ReadLengthPrefixedBytes(std::vector<uint8_t>& out, uint32_t maxLength);
    /// Skips bits; false (nothing skipped) past the end.
    [[nodiscard]] bool IgnoreBits(size_t count);

    size_t GetNumberOfBitsUsed() const { return m_WriteBits; }
    size_t GetNumberOfBytesUsed() const { return (m_WriteBits + 7) / 8; }
    size_t GetReadOffset() const { return m_ReadBits; }
    size_t GetNumberOfUnreadBits() const { return m_WriteBits - m_ReadBits; }
    /// The written bytes; the last one is padded with zero bits.
    const uint8_t* GetData() const { return m_Data.data(); }
    void ResetReadPointer() { m_ReadBits = 0; }
    /// Moves the read position back (or on) to a bit offset within the data.
    void SetReadOffset(size_t bits) { m_ReadBits = bits < m_WriteBits ? bits : m_WriteBits; }
    /// Empties the stream, keeping its buffer.
    void Reset()
    {
        m_WriteBits = 0;
        m_ReadBits = 0;
    }

private:
    template <class T>
    bool ReadNarrow(T& out, unsigned count)
    {
        uint64_t value;
        if (!ReadBits(value, count))
            return false;
        out = T(value);
        return true;
    }
    bool ReadBitsSlow(uint64_t& out, unsigned count);
    void WriteBitsSlow(uint64_t value, unsigned count);
    void ReadBitsUnchecked(uint64_t& out, unsigned count);
    /// Room for the first `sizeBytes` bytes; the buffer grows by doubling
    /// and may hold stale bytes past the written bits, which writes
    /// overwrite or mask.
    void Reserve(size_t sizeBytes)
    {
        if (m_Data.size() < sizeBytes)
            Grow(sizeBytes);
    }
    void Grow(size_t sizeBytes);

    std::vector<uint8_t> m_Data;
    size_t m_WriteBits = 0;
    size_t m_ReadBits = 0;
};
}  // namespace NetKit

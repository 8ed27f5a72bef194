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
    void WriteBits(uint64_t value, unsigned count);
    void WriteBit(bool bit) { WriteBits(bit ? 1 : 0, 1); }
    void WriteUInt8(uint8_t value) { WriteBits(value, 8); }
    void WriteUInt16(uint16_t value) { WriteBits(value, 16); }
    void WriteUInt32(uint32_t value) { WriteBits(value, 32); }
    void WriteInt32(int32_t value) { WriteBits(uint32_t(value), 32); }
    /// IEEE 754 binary64, big-endian.
    void WriteDouble(double value);
    /// The bytes as they are, at the current bit position.
    void WriteBytes(const void* data, size_t sizeBytes);
    /// A 32-bit length, then the bytes.
    void WriteLengthPrefixedBytes(const void* data, uint32_t sizeBytes);

    // --- Reading ---
    [[nodiscard]] bool ReadBits(uint64_t& out, unsigned count);
    [[nodiscard]] bool ReadBit(bool& out);
    [[nodiscard]] bool ReadUInt8(uint8_t& out);
    [[nodiscard]] bool ReadUInt16(uint16_t& out);
    [[nodiscard]] bool ReadUInt32(uint32_t& out);
    [[nodiscard]] bool ReadDouble(double& out);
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
        m_Data.clear();
        m_WriteBits = 0;
        m_ReadBits = 0;
    }

private:
    void ReadBitsUnchecked(uint64_t& out, unsigned count);

    std::vector<uint8_t> m_Data;
    size_t m_WriteBits = 0;
    size_t m_ReadBits = 0;
};
}  // namespace NetKit

#include "Kits/Net/BitStream.h"

#include <cstring>

namespace NetKit
{
BitStream::BitStream(const uint8_t* data, size_t sizeBytes)
    : m_Data(data, data + sizeBytes), m_WriteBits(sizeBytes * 8)
{
}

void BitStream::WriteBits(uint64_t value, unsigned count)
{
    if (count == 0)
        return;
    if (count < 64)
        value &= (uint64_t(1) << count) - 1;
    m_Data.resize((m_WriteBits + count + 7) / 8, 0);
    // Whole bytes go in one at a time once the position is aligned.
    while (count > 0)
    {
        const unsigned bitInByte = unsigned(m_WriteBits & 7);
        const unsigned room = 8 - bitInByte;
        const unsigned take = count < room ? count : room;
        const uint8_t chunk = uint8_t((value >> (count - take)) & ((1u << take) - 1));
        m_Data[m_WriteBits >> 3] |= uint8_t(chunk << (room - take));
        m_WriteBits += take;
        count -= take;
    }
}

void BitStream::WriteDouble(double value)
{
    uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    WriteBits(bits, 64);
}

void BitStream::WriteBytes(const void* data, size_t sizeBytes)
{
    if (sizeBytes == 0)
        return;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if ((m_WriteBits & 7) == 0)
    {
        m_Data.insert(m_Data.end(), bytes, bytes + sizeBytes);
        m_WriteBits += sizeBytes * 8;
        return;
    }
    for (size_t i = 0; i < sizeBytes; ++i)
        WriteBits(bytes[i], 8);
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

bool BitStream::ReadBits(uint64_t& out, unsigned count)
{
    if (count > 64 || count > GetNumberOfUnreadBits())
        return false;
    ReadBitsUnchecked(out, count);
    return true;
}

bool BitStream::ReadBit(bool& out)
{
    uint64_t value;
    if (!ReadBits(value, 1))
        return false;
    out = value != 0;
    return true;
}

bool BitStream::ReadUInt8(uint8_t& out)
{
    uint64_t value;
    if (!ReadBits(value, 8))
        return false;
    out = uint8_t(value);
    return true;
}

bool BitStream::ReadUInt16(uint16_t& out)
{
    uint64_t value;
    if (!ReadBits(value, 16))
        return false;
    out = uint16_t(value);
    return true;
}

bool BitStream::ReadUInt32(uint32_t& out)
{
    uint64_t value;
    if (!ReadBits(value, 32))
        return false;
    out = uint32_t(value);
    return true;
}

bool BitStream::ReadDouble(double& out)
{
    uint64_t bits;
    if (!ReadBits(bits, 64))
        return false;
    std::memcpy(&out, &bits, sizeof out);
    return true;
}

bool BitStream::ReadBytes(void* out, size_t sizeBytes)
{
    if (sizeBytes > GetNumberOfUnreadBits() / 8)
        return false;
    uint8_t* bytes = static_cast<uint8_t*>(out);
    if ((m_ReadBits & 7) == 0)
    {
        if (sizeBytes)
            std::memcpy(bytes, m_Data.data() + (m_ReadBits >> 3), sizeBytes);
        m_ReadBits += sizeBytes * 8;
        return true;
    }
    for (size_t i = 0; i < sizeBytes; ++i)
    {
        uint64_t value;
        ReadBitsUnchecked(value, 8);
        bytes[i] = uint8_t(value);
    }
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
        m_ReadBits = start;
        return false;
    }
    std::vector<uint8_t> bytes(length);
    if (!ReadBytes(bytes.data(), length))
    {
        m_ReadBits = start;
        return false;
    }
    out = std::move(bytes);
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

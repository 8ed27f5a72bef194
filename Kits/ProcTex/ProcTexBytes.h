#pragma once
// Little-endian byte writing and bounded reading shared by the package and
// linked-data formats.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace proctex
{
class ByteWriter
{
public:
    void U8(uint8_t v) { m_bytes.push_back(v); }
    void U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void F32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    void Bytes(const void* data, size_t count)
    {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        m_bytes.insert(m_bytes.end(), p, p + count);
    }
    std::vector<uint8_t>& Result() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

/// Every read checks the bytes left; after the first failure every read
/// fails and Ok() stays false.
class ByteReader
{
public:
    ByteReader(const uint8_t* bytes, size_t count) : m_bytes(bytes), m_left(bytes ? count : 0) {}
    bool Ok() const { return m_ok; }
    size_t Left() const { return m_left; }
    bool U8(uint8_t& out)
    {
        if (!Need(1))
            return false;
        out = *m_bytes++;
        --m_left;
        return true;
    }
    bool U32(uint32_t& out)
    {
        if (!Need(4))
            return false;
        out = uint32_t(m_bytes[0]) | uint32_t(m_bytes[1]) << 8 | uint32_t(m_bytes[2]) << 16 | uint32_t(m_bytes[3]) << 24;
        m_bytes += 4;
        m_left -= 4;
        return true;
    }
    bool F32(float& out)
    {
        uint32_t bits;
        if (!U32(bits))
            return false;
        std::memcpy(&out, &bits, 4);
        return true;
    }
    bool Bytes(void* out, size_t count)
    {
        if (!Need(count))
            return false;
        std::memcpy(out, m_bytes, count);
        m_bytes += count;
        m_left -= count;
        return true;
    }
    /// A count of records of at least minRecordBytes each that must fit in
    /// what is left.
    bool Count(uint32_t& out, size_t minRecordBytes)
    {
        if (!U32(out))
            return false;
        if (minRecordBytes != 0 && out > m_left / minRecordBytes)
            return Fail();
        return true;
    }
    bool Fail()
    {
        m_ok = false;
        m_left = 0;
        return false;
    }

private:
    bool Need(size_t count)
    {
        if (!m_ok || count > m_left)
            return Fail();
        return true;
    }
    const uint8_t* m_bytes;
    size_t m_left;
    bool m_ok = true;
};
}  // namespace proctex

/*
 * Reads a web-stream header from the front of a partly received file. Each call starts over at the
 * first byte and keeps nothing between calls, so a caller can repeat it with a longer buffer while
 * the answer is NeedMoreBytes. A small cursor takes the fields in file order and fails at the
 * first one that is cut off; the caller's header is written only on success.
 */
#include "Runtime/Serialize/WebStream/WebStreamHeader.h"

#include <cstring>

namespace
{
constexpr char kCompressedSignature[] = "VornaWeb";
constexpr char kStoredSignature[] = "VornaRaw";

class HeaderReader
{
public:
    HeaderReader(const uint8_t* bytes, size_t length) : m_Bytes(bytes), m_Length(length) {}

    bool ReadString(std::string& out)
    {
        // The search stops at the last received byte, so an unterminated text fails and leaves the
        // position where it was.
        const void* end = m_Position < m_Length ? std::memchr(m_Bytes + m_Position, 0, m_Length - m_Position) : nullptr;
        if (!end)
            return false;
        const size_t stop = size_t(static_cast<const uint8_t*>(end) - m_Bytes);
        out.assign(reinterpret_cast<const char*>(m_Bytes + m_Position), stop - m_Position);
        m_Position = stop + 1;
        return true;
    }

    bool ReadU32(uint32_t& out)
    {
        // The position never passes the length, so this unsigned difference cannot wrap.
        if (m_Length - m_Position < 4)
            return false;
        const uint8_t* p = m_Bytes + m_Position;
        out = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
        m_Position += 4;
        return true;
    }

    size_t Remaining() const { return m_Length - m_Position; }

private:
    const uint8_t* m_Bytes;
    size_t m_Length;
    size_t m_Position = 0;
};
}  // namespace

WebStreamParseResult ParseWebStreamHeader(const uint8_t* bytes, size_t length, WebStreamHeader& out)
{
    constexpr auto kMore = WebStreamParseResult::NeedMoreBytes;
    HeaderReader reader(bytes, length);
    WebStreamHeader header;
    std::string signature;
    if (!reader.ReadString(signature))
    {
        // A prefix that cannot grow into a signature is no container, however
        // many bytes follow.
        const size_t n = length < sizeof kCompressedSignature ? length : sizeof kCompressedSignature;
        // With the five bytes "Vorna" both signatures still match and the answer is to wait. Nine
        // bytes without a terminator match neither, since the ninth byte of each signature is its
        // NUL.
        if (std::memcmp(bytes, kCompressedSignature, n) != 0 && std::memcmp(bytes, kStoredSignature, n) != 0)
            return WebStreamParseResult::NotAContainer;
        return kMore;
    }
    if (signature == kCompressedSignature)
        header.compressed = true;
    else if (signature == kStoredSignature)
        header.compressed = false;
    else
        return WebStreamParseResult::NotAContainer;

    uint32_t levelCount = 0;
    if (!reader.ReadU32(header.formatVersion) || !reader.ReadString(header.firstVersionText) ||
        !reader.ReadString(header.secondVersionText) || !reader.ReadU32(header.storedValue) ||
        !reader.ReadU32(header.headerSize))
        return kMore;
    if (length < header.headerSize)
        return kMore;
    if (!reader.ReadU32(header.levelsBeforeStreaming) || !reader.ReadU32(levelCount))
        return kMore;
    if (levelCount < header.levelsBeforeStreaming)
        return WebStreamParseResult::NotAContainer;
    // The count is checked against the bytes present before anything is
    // reserved for it.
    if (reader.Remaining() / 8 < levelCount)
        return kMore;
    header.levels.resize(levelCount);
    for (WebStreamLevel& level : header.levels)
        if (!reader.ReadU32(level.compressedEnd) || !reader.ReadU32(level.uncompressedEnd))
            return kMore;
    if (header.formatVersion >= 2 && !reader.ReadU32(header.completeFileSize))
        return kMore;
    // Read only so that a header of version 3 or later counts as complete once these four bytes
    // are there; the value is dropped.
    uint32_t skipped = 0;
    if (header.formatVersion >= 3 && !reader.ReadU32(skipped))
        return kMore;
    out = std::move(header);
    return WebStreamParseResult::Parsed;
}

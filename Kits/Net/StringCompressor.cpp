/*
 * Writes and reads strings as a 16-bit length and raw bytes, checking a read length before the
 * caller's string changes.
 */
#include "Kits/Net/StringCompressor.h"

#include "Kits/Net/BitStream.h"

namespace NetKit
{
void StringCompressor::EncodeString(std::string_view text, uint32_t maxLength, BitStream& out)
{
    // Capped so the cast below can't wrap: a length of 65536 would be written as 0.
    const size_t limit = maxLength < 0xFFFFu ? maxLength : 0xFFFFu;
    const size_t length = text.size() < limit ? text.size() : limit;
    out.WriteUInt16(uint16_t(length));
    out.WriteBytes(text.data(), length);
}

bool StringCompressor::DecodeString(std::string& out, uint32_t maxLength, BitStream& in)
{
    const size_t start = in.GetReadOffset();
    uint16_t length;
    if (!in.ReadUInt16(length))
        return false;
    // Partial bytes don't count: 15 unread bits hold one byte.
    if (length > maxLength || length > in.GetNumberOfUnreadBits() / 8)
    {
        in.SetReadOffset(start);
        return false;
    }
    // Into the caller's string, so that a reused one keeps its buffer.
    out.resize(length);
    (void)in.ReadBytes(out.data(), length);
    return true;
}
}  // namespace NetKit

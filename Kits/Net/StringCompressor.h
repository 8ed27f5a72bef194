#pragma once
// The kit's compressed strings: a 16-bit length, then the bytes. This kit
// does not compress; the name is the one callers know the form by.
#include <cstdint>
#include <string>
#include <string_view>

namespace NetKit
{
class BitStream;

class StringCompressor
{
public:
    /// Writes at most maxLength bytes of the text (maxLength ≤ 65535).
    static void EncodeString(std::string_view text, uint32_t maxLength, BitStream& out);
    /// Reads a string written by EncodeString; refused (false, nothing
    /// consumed) when its length exceeds maxLength or the bits left.
    [[nodiscard]] static bool DecodeString(std::string& out, uint32_t maxLength, BitStream& in);
};
}  // namespace NetKit

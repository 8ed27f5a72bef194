#include "Runtime/Player/UTF8ToUTF16.h"

#include <cstring>

#include "Runtime/Core/Containers/dynamic_array.h"

namespace
{
// Bytes that follow each lead byte. A continuation byte where a lead belongs
// counts as a sequence of one, which the legality test then refuses, and so
// do 0xFE and 0xFF, which lead no form of UTF-8 at all: sized longer, they
// would let a text ending in one drop its last bytes silently instead of
// failing. 0xF8-0xFD are the retired five- and six-byte forms, sized so that
// one cut off at the end counts as cut off, and refused when complete.
constexpr int8_t TrailingBytes(unsigned lead)
{
    if (lead < 0xC0 || lead >= 0xFE)
        return 0;
    return lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3 : lead < 0xFC ? 4 : 5;
}

struct TrailingBytesTable
{
    int8_t counts[256];
    constexpr TrailingBytesTable() : counts()
    {
        for (unsigned lead = 0; lead < 256; ++lead)
            counts[lead] = TrailingBytes(lead);
    }
};
constexpr TrailingBytesTable kTrailing;

// What the lead and continuation bits add up to in a sequence of n + 1 bytes
// when every byte is summed in shifted by 6: subtracting it leaves the code
// point.
constexpr uint32_t kOffsetsFromUTF8[6] = {0x00000000u, 0x00003080u, 0x000E2080u,
                                          0x03C82080u, 0xFA082080u, 0x82082080u};

constexpr uint32_t kHalfBase = 0x10000u;
constexpr uint32_t kSurrogateHighStart = 0xD800u;
constexpr uint32_t kSurrogateLowStart = 0xDC00u;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

bool IsContinuation(UTF8 byte)
{
    return byte >= 0x80 && byte <= 0xBF;
}

// A whole sequence of length bytes (1 to 6) starting at source.
bool IsLegalUTF8(const UTF8* source, int length)
{
    const UTF8 lead = source[0];
    switch (length)
    {
        case 1: return lead < 0x80;
        case 2: if (lead < 0xC2) return false; break;  // C0 and C1 only make overlong forms
        case 3: break;
        case 4: if (lead > 0xF4) return false; break;
        default: return false;
    }
    for (int i = 1; i < length; ++i)
    {
        if (!IsContinuation(source[i]))
            return false;
    }
    // The second byte is narrowed where the lead alone cannot rule out an
    // overlong form, a surrogate or a value past U+10FFFF.
    const UTF8 second = source[1];
    switch (lead)
    {
        case 0xE0: return second >= 0xA0;
        case 0xED: return second <= 0x9F;
        case 0xF0: return second >= 0x90;
        case 0xF4: return second <= 0x8F;
        default: return true;
    }
}

// Copies ASCII while eight bytes at a time have no high bit set, as far as
// both ranges allow; most engine text is mostly ASCII.
void CopyAsciiRun(const UTF8*& source, const UTF8* sourceEnd, UTF16*& target, const UTF16* targetEnd)
{
    while (sourceEnd - source >= 8 && targetEnd - target >= 8)
    {
        uint64_t word;
        std::memcpy(&word, source, sizeof(word));
        if ((word & kHighBits) != 0)
            return;
        for (int i = 0; i < 8; ++i)
            target[i] = source[i];
        source += 8;
        target += 8;
    }
}
}  // namespace

ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd)
{
    ConversionResult result = kConversionOK;
    const UTF8* source = *sourceStart;
    UTF16* target = *targetStart;
    while (source < sourceEnd)
    {
        const UTF8 lead = *source;
        if (lead < 0x80)
        {
            if (target >= targetEnd)
            {
                result = kTargetExhausted;
                break;
            }
            *target++ = lead;
            ++source;
            CopyAsciiRun(source, sourceEnd, target, targetEnd);
            continue;
        }

        const int extraBytes = kTrailing.counts[lead];
        // Cut off before legality: a sequence the source ends inside is
        // "exhausted" even when its available bytes are already wrong.
        if (extraBytes >= sourceEnd - source)
        {
            result = kSourceExhausted;
            break;
        }
        if (!IsLegalUTF8(source, extraBytes + 1))
        {
            result = kSourceIllegal;
            break;
        }

        uint32_t ch = source[0];
        for (int i = 1; i <= extraBytes; ++i)
            ch = (ch << 6) + source[i];
        ch -= kOffsetsFromUTF8[extraBytes];

        if (ch < kHalfBase)
        {
            if (target >= targetEnd)
            {
                result = kTargetExhausted;
                break;
            }
            *target++ = UTF16(ch);
        }
        else
        {
            if (targetEnd - target < 2)
            {
                result = kTargetExhausted;
                break;
            }
            ch -= kHalfBase;
            *target++ = UTF16((ch >> 10) + kSurrogateHighStart);
            *target++ = UTF16((ch & 0x3FFu) + kSurrogateLowStart);
        }
        source += extraBytes + 1;
    }
    *sourceStart = source;
    *targetStart = target;
    return result;
}

bool ConvertUTF8ToUTF16Buffer(const char* source, size_t count, UTF16* target, size_t& outCount)
{
    const UTF8* sourceCursor = reinterpret_cast<const UTF8*>(source);
    UTF16* targetCursor = target;
    const ConversionResult result = ConvertUTF8toUTF16(&sourceCursor, sourceCursor + count, &targetCursor,
                                                       target + count);
    if (result == kSourceIllegal)
    {
        outCount = 0;
        return false;
    }
    outCount = size_t(targetCursor - target);
    return true;
}

bool ConvertUTF8StringToUTF16Array(std::string_view text, dynamic_array<UTF16>& outArray)
{
    outArray.ResizeUninitialized(text.size());
    if (outArray.size() != text.size())
    {
        // The memory manager had no room; hand back nothing rather than a
        // partial text.
        outArray.ResizeUninitialized(0);
        return false;
    }
    size_t unitCount = 0;
    const bool converted = ConvertUTF8ToUTF16Buffer(text.data(), text.size(), outArray.data(), unitCount);
    outArray.ResizeUninitialized(unitCount);
    return converted;
}

/*
 * Formats, compares and converts text without keeping state between calls. FormatString and
 * IntToString go through VFormatString, which works in a fixed stack buffer, while the hex and
 * GUID functions share one digit table. Case folding and digit tests are done by hand on ASCII
 * ranges, so the locale does not affect them. CreateGUID takes its bytes from the system's random
 * source, and ParseVersionNumber packs a version into a single integer.
 */
#include "Runtime/Core/Strings/StringUtility.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/random.h>

namespace
{
// Bytes outside A-Z, including those of multi-byte UTF-8 characters, come back unchanged.
inline unsigned char FoldCase(unsigned char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

inline bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline uint8_t HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return uint8_t(c - '0');
    if (c >= 'a' && c <= 'f')
        return uint8_t(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return uint8_t(c - 'A' + 10);
    return 0;
}

constexpr char kHexDigits[] = "0123456789abcdef";
}  // namespace

std::string VFormatString(const char* format, va_list args)
{
    char buffer[kFormatStringMaxLength + 1];
    const int written = vsnprintf(buffer, sizeof buffer, format, args);
    if (written < 0)
        return std::string();
    // vsnprintf returns the length the whole text would have needed, so a result of 10240 or more
    // means it was cut and the buffer holds 10239 characters.
    const size_t length = size_t(written) < sizeof buffer ? size_t(written) : kFormatStringMaxLength;
    return std::string(buffer, length);
}

std::string FormatString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = VFormatString(format, args);
    va_end(args);
    return text;
}

std::string IntToString(int value)
{
    return FormatString("%i", value);
}

long StringToInt(const char* text)
{
    return text ? atol(text) : 0;
}

// Reads "-2.5x" as 2, then adds 5 * 0.1, negates to -2.5 and reports 4 characters. A lone sign or
// "." gives zero but still counts as read.
float SimpleStringToFloat(const char* text, int* outCount)
{
    if (!text)
    {
        if (outCount)
            *outCount = 0;
        return 0.0f;
    }
    const char* cursor = text;
    bool negative = false;
    if (*cursor == '+' || *cursor == '-')
    {
        negative = *cursor == '-';
        ++cursor;
    }
    // Summed in double and narrowed once at the end, which keeps the rounding of the single steps
    // out of most float results.
    double value = 0.0;
    while (IsDigit(*cursor))
        value = value * 10.0 + double(*cursor++ - '0');
    if (*cursor == '.')
    {
        ++cursor;
        double weight = 0.1;
        while (IsDigit(*cursor))
        {
            value += double(*cursor++ - '0') * weight;
            weight *= 0.1;
        }
    }
    if (outCount)
        *outCount = int(cursor - text);
    return float(negative ? -value : value);
}

// An empty prefix matches every text, because zero characters are compared.
bool BeginsWith(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

int StrICmp(const char* a, const char* b)
{
    const unsigned char* left = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* right = reinterpret_cast<const unsigned char*>(b);
    // Testing only the left terminator is enough: if right ends first, its zero byte differs from
    // left's and stops the loop.
    while (*left && FoldCase(*left) == FoldCase(*right))
    {
        ++left;
        ++right;
    }
    // Folding goes to lower case, so "_" (95) sorts before "A", which counts as "a" (97).
    return int(FoldCase(*left)) - int(FoldCase(*right));
}

int StrCmp(const char* a, const char* b)
{
    const unsigned char* left = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* right = reinterpret_cast<const unsigned char*>(b);
    while (*left && *left == *right)
    {
        ++left;
        ++right;
    }
    return int(*left) - int(*right);
}

std::string ToLower(std::string text)
{
    for (char& c : text)
        c = char(FoldCase(static_cast<unsigned char>(c)));
    return text;
}

// A null argument counts as an empty text.
std::string ConcatCStrings(const char* a, const char* b)
{
    std::string text(a ? a : "");
    text += b ? b : "";
    return text;
}

void BytesToHex(const uint8_t* bytes, size_t count, char* outCharacters)
{
    for (size_t i = 0; i < count; ++i)
    {
        // The high nibble is written first: 0x3f becomes "3" and then "f".
        outCharacters[2 * i] = kHexDigits[bytes[i] >> 4];
        outCharacters[2 * i + 1] = kHexDigits[bytes[i] & 15];
    }
}

std::string BytesToHexString(const void* bytes, size_t count)
{
    std::string text(2 * count, '\0');
    BytesToHex(static_cast<const uint8_t*>(bytes), count, text.data());
    return text;
}

// The caller must supply all 2 * count characters, as a terminator does not stop the loop. "3F"
// gives 3 << 4 | 15 = 63.
void HexStringToBytes(const char* hex, size_t count, uint8_t* outBytes)
{
    for (size_t i = 0; i < count; ++i)
        outBytes[i] = uint8_t(HexValue(hex[2 * i]) << 4 | HexValue(hex[2 * i + 1]));
}

std::string GUIDToString(const uint32_t words[4])
{
    std::string text(32, '0');
    // Shifting by 4 * nibble takes the lowest nibble first, so the word 0x12345678 is written as
    // "87654321".
    for (int word = 0; word < 4; ++word)
        for (int nibble = 0; nibble < 8; ++nibble)
            text[size_t(word * 8 + nibble)] = kHexDigits[(words[word] >> (4 * nibble)) & 15];
    return text;
}

void CreateGUID(uint8_t outBytes[16])
{
    size_t filled = 0;
    while (filled < 16)
    {
        const ssize_t got = getrandom(outBytes + filled, 16 - filled, 0);
        // Only a positive result advances filled, so a short or interrupted read resumes at the
        // first byte still missing.
        if (got > 0)
            filled += size_t(got);
    }
    // RFC 4122 version 4 (random) with the standard variant.
    outBytes[6] = uint8_t((outBytes[6] & 0x0f) | 0x40);
    // Keeps the low six bits and sets the top two to binary 10: 0xff becomes 0xbf. Byte 6 likewise
    // becomes 0x4f.
    outBytes[8] = uint8_t((outBytes[8] & 0x3f) | 0x80);
}

// Packs "10.0.2f15" as 0x10028015: major digits 1 and 0, minor 0, fix 2, 0x8000 for f, and build
// digits 1 and 5. With the major version on top and the release type above the build, comparing
// two results as integers ranks d below a, a below b, and b below f.
uint32_t ParseVersionNumber(const char* text)
{
    if (!text || !*text)
        return 0;
    const char* cursor = text;
    uint32_t version = 0;

    // Major: one digit, or two when the second is a digit too.
    if (IsDigit(cursor[0]) && IsDigit(cursor[1]))
    {
        version |= uint32_t(cursor[0] - '0') << 28 | uint32_t(cursor[1] - '0') << 24;
        cursor += 2;
    }
    else if (IsDigit(cursor[0]))
    {
        version |= uint32_t(cursor[0] - '0') << 24;
        cursor += 1;
    }

    // Minor and fix: one digit each, after a ".".
    for (int shift : {20, 16})
    {
        if (*cursor != '.')
            break;
        ++cursor;
        if (!IsDigit(*cursor))
            break;
        version |= uint32_t(*cursor - '0') << shift;
        ++cursor;
    }

    // Returning here also keeps the cursor from stepping past the terminator below. "5.3" gives
    // 0x05308000.
    if (*cursor == '\0')
        return version | 0x8000u;
    switch (*cursor)
    {
        case 'a':
        case 'A':
            version |= 0x4000u;
            break;
        case 'b':
        case 'B':
            version |= 0x6000u;
            break;
        case 'd':
        case 'D':
            version |= 0x2000u;
            break;
        case 'f':
        case 'F':
        case 'r':
        case 'R':
            version |= 0x8000u;
            break;
        // An unknown letter leaves the type bits 0 but is still skipped, so digits after it are
        // read as the build.
        default:
            break;
    }
    ++cursor;

    uint32_t build = 0;
    for (int digits = 0; digits < 3 && IsDigit(*cursor); ++digits, ++cursor)
        build = build * 10 + uint32_t(*cursor - '0');
    // Each decimal digit gets its own nibble, so build 123 is stored as 0x123.
    version |= (build / 100) << 8 | (build / 10 % 10) << 4 | (build % 10);
    return version;
}

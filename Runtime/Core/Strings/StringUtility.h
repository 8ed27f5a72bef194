#pragma once
// Text helpers used across the engine: formatting, comparison, number and hex
// conversion, GUID texts and version numbers.
#include <cstdarg>  // va_list for VFormatString()
#include <cstddef>
#include <cstdint>
#include <string>

/// Longest text FormatString produces, in characters (the buffer is one more).
constexpr size_t kFormatStringMaxLength = 10239;

/// printf into a text, cut to kFormatStringMaxLength characters.
[[gnu::format(printf, 1, 2)]] std::string FormatString(const char* format, ...);
std::string VFormatString(const char* format, va_list args);

/// "%i" of the value.
std::string IntToString(int value);
/// atol of the text; 0 for null.
long StringToInt(const char* text);
/// An optional sign, decimal digits, optionally "." and more digits; no
/// exponent. outCount (when given) receives the number of characters read.
float SimpleStringToFloat(const char* text, int* outCount = nullptr);

bool BeginsWith(const char* text, const char* prefix);
/// Byte-wise comparison with A-Z folded to a-z (nothing else is folded):
/// the difference of the first differing folded bytes, 0 when equal.
int StrICmp(const char* a, const char* b);
/// The same without folding.
int StrCmp(const char* a, const char* b);
/// A copy with A-Z changed to a-z.
std::string ToLower(std::string text);
std::string ConcatCStrings(const char* a, const char* b);

/// Two lower-case hex characters per byte, high nibble first, into
/// outCharacters (2 * count characters, not terminated).
void BytesToHex(const uint8_t* bytes, size_t count, char* outCharacters);
std::string BytesToHexString(const void* bytes, size_t count);
/// Reads 2 * count hex characters (either letter case), high nibble first.
/// A character that is not a hex digit reads as 0.
void HexStringToBytes(const char* hex, size_t count, uint8_t* outBytes);

/// 32 lower-case hex characters, 8 per word, each word least significant
/// nibble first.
std::string GUIDToString(const uint32_t words[4]);
/// 16 bytes of a new random (version 4) UUID.
void CreateGUID(uint8_t outBytes[16]);

/// A version text such as 1.2.3a4 packed as 0x01234004: major in bits 24-31
/// (two decimal digits), minor 20-23, fix 16-19, release type 0x2000 d,
/// 0x4000 a, 0x6000 b, 0x8000 f or r (also when the text ends before one),
/// and up to three build digits in bits 0-11.
uint32_t ParseVersionNumber(const char* text);

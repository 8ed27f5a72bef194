#pragma once
// UTF-8 to UTF-16, for the text records and the audio tags that want 16-bit
// units. The core routine follows the Unicode standard's reference
// conversion: sequences are sized by their lead byte, each one must be legal
// UTF-8 (no overlong forms, no encoded surrogates, nothing above U+10FFFF),
// and the cursors stop before the first sequence that cannot be converted.
#include <cstddef>
#include <cstdint>
#include <string_view>

template <class T>
class dynamic_array;

using UTF8 = uint8_t;
using UTF16 = uint16_t;

enum ConversionResult : int
{
    kConversionOK = 0,
    kSourceExhausted = 1,  // the last sequence is cut off at the end of the source
    kTargetExhausted = 2,  // no room for the next unit (or pair)
    kSourceIllegal = 3,    // a sequence that is not legal UTF-8
};

/// Converts [*sourceStart, sourceEnd) into [*targetStart, targetEnd). Both
/// cursors advance past what was converted; on a result other than
/// kConversionOK the source cursor stays at the start of the sequence that
/// stopped it.
ConversionResult ConvertUTF8toUTF16(const UTF8** sourceStart, const UTF8* sourceEnd, UTF16** targetStart,
                                    UTF16* targetEnd);

/// Converts count bytes into target, which holds at least count units (always
/// enough). False, with outCount 0, when the text holds an illegal sequence;
/// otherwise true with the units written, a sequence cut off at the end
/// dropped.
bool ConvertUTF8ToUTF16Buffer(const char* source, size_t count, UTF16* target, size_t& outCount);

/// Converts text into the array, which ends up holding exactly the converted
/// units (empty when the conversion fails).
bool ConvertUTF8StringToUTF16Array(std::string_view text, dynamic_array<UTF16>& outArray);

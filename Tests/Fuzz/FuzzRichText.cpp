// Parses arbitrary UTF-16 text (two bytes a unit, low byte first) as rich
// text, which reaches the parser from scripts. Nothing may crash or read
// outside the text; every record lies within the text plus the one unit past
// its end that a tag cut off by the end reaches; a list is either empty or
// nests properly.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Runtime/IMGUI/RichText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Exactly as many units as the input holds, in a buffer of their own so
    // that the sanitizer sees any read past the last one.
    const int length = int(size / 2);
    std::vector<uint16_t> units(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i)
        units[size_t(i)] = uint16_t(data[2 * i] | data[2 * i + 1] << 8);
    const uint16_t* text = length ? units.data() : nullptr;

    std::vector<TextFormatChange> scanned;
    ScanRichText(text, length, scanned);
    int previous = -1;
    for (const TextFormatChange& record : scanned)
    {
        if (record.start < 0 || record.start >= length || record.length < 0 ||
            record.start + record.length > length + 1 || record.start < previous)
            std::abort();
        previous = record.start;
    }
    std::vector<TextFormatChange> parsed;
    ParseRichText(text, length, parsed);
    if (!parsed.empty() && (parsed.size() != scanned.size() || !RichTextNestsProperly(parsed)))
        std::abort();

    // The colour rules over the raw bytes.
    (void)ParseRichTextColor(reinterpret_cast<const char*>(data), int(size));
    return 0;
}

/*
 * Checks the conversion of UTF-8 to UTF-16 through its three entry points: into an array, into a
 * plain buffer, and with moving cursors that report why they stopped. The first two share one
 * rule, tested on the same inputs: a sequence cut off at the end of the text is dropped and the
 * conversion succeeds, while an illegal sequence anywhere fails it and leaves the output empty.
 * The cursor form keeps what it converted before the stop. Hand-written cases name the rules, a
 * generated table covers them broadly, and a sweep of offsets tests the fast path for ASCII.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Core/Containers/dynamic_array.h"
#include "Runtime/Player/UTF8ToUTF16.h"

namespace
{
using Units = std::vector<UTF16>;

std::string Hex(const std::string& bytes)
{
    std::string text;
    // Two hex digits, a space and the closing zero.
    char cell[4];
    // The unsigned type matters: a plain char of 0x80 or more may be negative and would print as
    // ffffff80, cut short by the cell.
    for (unsigned char byte : bytes)
    {
        snprintf(cell, sizeof(cell), "%02x ", byte);
        text += cell;
    }
    return text;
}

Units ToUnits(const dynamic_array<UTF16>& array)
{
    return Units(array.begin(), array.end());
}

// Converts through the buffer entry point into a heap block of exactly count
// units, so that a write past the promised size shows under the sanitizer.
bool ConvertThroughBuffer(const std::string& bytes, Units& outUnits)
{
    std::unique_ptr<UTF16[]> target(new UTF16[bytes.size() + 1]);  // +1: new[0] still gives a valid block
    // A nonsense start value, so a converter that fails to set the count is caught by the check
    // below.
    size_t count = 12345;
    const bool converted = ConvertUTF8ToUTF16Buffer(bytes.data(), bytes.size(), target.get(), count);
    // One unit per byte is always room enough: sequences of one to three bytes give one unit and
    // those of four bytes give two.
    EXPECT_LE(count, bytes.size());
    // The limit keeps the copy inside the block even when the check above has just failed.
    outUnits.assign(target.get(), target.get() + std::min(count, bytes.size()));
    return converted;
}

struct TextCase
{
    const char* name;
    std::string bytes;
    bool converted;
    Units units;
};

TEST(UTF16Conversion, TextCases)
{
    // The four-byte case is U+1F600. Less 0x10000 that is 0xF600, whose upper ten bits 0x3D give
    // 0xD83D and lower ten bits 0x200 give 0xDE00.
    const TextCase kCases[] = {
        {"ascii", "abc", true, {0x61, 0x62, 0x63}},
        {"encoded surrogate", "\xED\xA0\x80", false, {}},
        {"stray continuation byte", "\x80", false, {}},
        {"four-byte sequence", "\xF0\x9F\x98\x80", true, {0xD83D, 0xDE00}},
        {"cut-off two-byte lead", "ab\xC3", true, {0x61, 0x62}},
        {"empty", "", true, {}},
        {"illegal after good text", "abc\xC3\xA9\x80", false, {}},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF4\x8F\xBF\xBF", true, {0x00E9, 0x20AC, 0xDBFF, 0xDFFF}},
    };
    for (const TextCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        dynamic_array<UTF16> array;
        array.push_back(0x7777);  // whatever it held is replaced
        EXPECT_EQ(ConvertUTF8StringToUTF16Array(c.bytes, array), c.converted);
        EXPECT_EQ(ToUnits(array), c.units);

        Units units;
        EXPECT_EQ(ConvertThroughBuffer(c.bytes, units), c.converted);
        EXPECT_EQ(units, c.units);
    }
}

struct TableRow
{
    const char* bytes;
    // The lengths are stored because a row may contain zero bytes, at which a plain C string would
    // end.
    size_t byteCount;
    bool converted;
    const char16_t* units;
    size_t unitCount;
};

// Python's UTF-8 codec's answers, with cut-off tails mapped to the
// converter's rule (Tools/make_utf16_table.py says how).
const TableRow kTable[] = {
#include "Tests/Fixtures/Player/Utf16Cases.inc"
};

TEST(UTF16Conversion, MatchesPythonCodecTable)
{
    for (const TableRow& row : kTable)
    {
        const std::string bytes(row.bytes, row.byteCount);
        SCOPED_TRACE(Hex(bytes));
        const Units expected(row.units, row.units + row.unitCount);

        Units units;
        EXPECT_EQ(ConvertThroughBuffer(bytes, units), row.converted);
        EXPECT_EQ(units, expected);

        dynamic_array<UTF16> array;
        EXPECT_EQ(ConvertUTF8StringToUTF16Array(bytes, array), row.converted);
        EXPECT_EQ(ToUnits(array), expected);
    }
}

// The eight-byte ASCII steps must hand over to the sequence decoder at any
// offset, in either direction.
TEST(UTF16Conversion, SequencesAtEveryOffsetOfAnAsciiRun)
{
    // 0 to 40 puts the sequence at every position within an eight-byte step, with up to five whole
    // steps before and after it.
    for (size_t offset = 0; offset <= 40; ++offset)
    {
        SCOPED_TRACE(offset);
        const std::string ascii(offset, 'x');
        const Units asciiUnits(offset, UTF16('x'));

        Units units;
        ASSERT_TRUE(ConvertThroughBuffer(ascii + "\xE2\x82\xAC" + ascii, units));
        Units expected = asciiUnits;
        expected.push_back(0x20AC);
        expected.insert(expected.end(), asciiUnits.begin(), asciiUnits.end());
        EXPECT_EQ(units, expected);

        // FF can start no sequence, so even the good text before it is thrown away.
        EXPECT_FALSE(ConvertThroughBuffer(ascii + "\xFF" + ascii, units));
        EXPECT_TRUE(units.empty());

        ASSERT_TRUE(ConvertThroughBuffer(ascii + "\xF0\x9F", units));
        EXPECT_EQ(units, asciiUnits);
    }
}

struct CursorCase
{
    const char* name;
    std::string bytes;
    size_t targetRoom;  // units
    ConversionResult result;
    size_t bytesConsumed;
    Units units;
};

TEST(UTF16Conversion, ResultCodesAndCursors)
{
    // Order of the checks: a sequence shorter than its lead byte promises counts as cut off before
    // its bytes are judged, so E0 80 is exhausted but E0 80 80 is illegal. F8 still promises five
    // bytes and is illegal only when all are there, while FE is illegal by itself.
    const CursorCase kCases[] = {
        {"done", "a\xC3\xA9", 4, kConversionOK, 3, {0x61, 0xE9}},
        {"cut off stops before the sequence", "a\xE2\x82", 4, kSourceExhausted, 1, {0x61}},
        {"cut off even when already wrong", "a\xE0\x80", 4, kSourceExhausted, 1, {0x61}},
        {"illegal stops before the sequence", "ab\xE0\x80\x80z", 8, kSourceIllegal, 2, {0x61, 0x62}},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 4, kSourceIllegal, 0, {}},
        {"lead above F4", "\xF5\x80\x80\x80", 4, kSourceIllegal, 0, {}},
        {"complete five-byte form", "\xF8\x88\x80\x80\x80", 5, kSourceIllegal, 0, {}},
        {"cut-off five-byte form", "a\xF8\x88", 3, kSourceExhausted, 1, {0x61}},
        {"FE leads nothing", "a\xFE", 2, kSourceIllegal, 1, {0x61}},
        {"full target before a unit", "abc", 2, kTargetExhausted, 2, {0x61, 0x62}},
        {"full target inside an ascii run", std::string(20, 'q'), 10, kTargetExhausted, 10, Units(10, UTF16('q'))},
        {"one unit of room for a pair", "a\xF0\x9F\x98\x80", 2, kTargetExhausted, 1, {0x61}},
        {"no room at all", "\xC3\xA9", 0, kTargetExhausted, 0, {}},
    };
    for (const CursorCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        const UTF8* begin = reinterpret_cast<const UTF8*>(c.bytes.data());
        const UTF8* source = begin;
        // The extra unit gives a real block even for no room; the limit passed below leaves it
        // out.
        std::unique_ptr<UTF16[]> target(new UTF16[c.targetRoom + 1]);
        UTF16* targetCursor = target.get();
        EXPECT_EQ(ConvertUTF8toUTF16(&source, begin + c.bytes.size(), &targetCursor, target.get() + c.targetRoom),
                  c.result);
        // Both cursors stop in front of the first sequence not converted. A pair with room for one
        // unit is not split: neither its bytes nor half of it is taken.
        EXPECT_EQ(size_t(source - begin), c.bytesConsumed);
        EXPECT_EQ(Units(target.get(), targetCursor), c.units);
    }
}
}  // namespace

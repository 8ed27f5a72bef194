/*
 * Checks text formatting, number parsing, comparison, case folding, hex and GUID conversion,
 * version packing and yes/no preferences. Many of the tests are tables of inputs and expected
 * results, with rows for cut, empty, malformed and null input. The tests do not depend on each
 * other; the preference test writes to a shared store and therefore uses keys of its own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/Core/Strings/TempString.h"
#include "Runtime/Core/Utilities/PreferencesStore.h"

TEST(StringUtility, FormatStringCutsAtItsLimit)
{
    EXPECT_EQ(FormatString("%d-%s", 12, "ab"), "12-ab");
    const std::string longText(20000, 'x');
    const std::string formatted = FormatString("%s!", longText.c_str());
    // The full result would be 20001 characters; it is cut to 10239, so the exclamation mark is
    // lost along with the tail.
    EXPECT_EQ(formatted.size(), kFormatStringMaxLength);
    EXPECT_EQ(kFormatStringMaxLength, 10239u);
    EXPECT_EQ(formatted, longText.substr(0, kFormatStringMaxLength));
    // A text of exactly the limit must come through whole, which catches a limit that is one too
    // small.
    const std::string exact(kFormatStringMaxLength, 'y');
    EXPECT_EQ(FormatString("%s", exact.c_str()), exact);
    EXPECT_EQ(IntToString(-42), "-42");
}

TEST(StringUtility, NumbersFromText)
{
    struct Case
    {
        const char* text;
        float value;
        int count;
    };
    // The count is the number of characters consumed. A lone sign counts as one although the value
    // stays 0, and an exponent is not read: 1e5 stops after the 1.
    const Case cases[] = {
        {"12.5x", 12.5f, 4}, {"-0.25", -0.25f, 5}, {"+7", 7.0f, 2},   {"3.", 3.0f, 2},
        {".5", 0.5f, 2},     {"1e5", 1.0f, 1},     {"abc", 0.0f, 0},  {"-", 0.0f, 1},
        {"", 0.0f, 0},       {"0.125", 0.125f, 5},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Starts at a value no row expects, so a call that leaves the count unwritten fails even
        // where 0 is expected.
        int count = -1;
        EXPECT_FLOAT_EQ(SimpleStringToFloat(c.text, &count), c.value);
        EXPECT_EQ(count, c.count);
    }
    EXPECT_EQ(StringToInt("123abc"), 123);
    EXPECT_EQ(StringToInt("-9"), -9);
    EXPECT_EQ(StringToInt(nullptr), 0);
}

TEST(StringUtility, Comparisons)
{
    EXPECT_LT(StrICmp("ABC", "abd"), 0);
    EXPECT_EQ(StrICmp("Batchmode", "BATCHMODE"), 0);
    EXPECT_GT(StrICmp("abc", "ab"), 0);
    // The two characters are 32 apart, just like a letter's two cases, so folding by bit alone
    // would call them equal. The result is the byte difference, 91 - 123 = -32.
    EXPECT_EQ(StrICmp("[", "{"), '[' - '{') << "only A-Z fold";
    EXPECT_EQ(StrCmp("abc", "abc"), 0);
    EXPECT_LT(StrCmp("ABC", "abc"), 0);
    // As unsigned bytes this is 233 against 97; with signed characters the first would be negative
    // and sort below.
    EXPECT_GT(StrCmp("\xe9", "a"), 0) << "bytes compare unsigned";
    EXPECT_TRUE(BeginsWith("Hidden/Internal", "Hidden/"));
    EXPECT_FALSE(BeginsWith("Hid", "Hidden/"));
    EXPECT_EQ(ToLower("MiXeD-09\xC9"), "mixed-09\xC9");
    // Both ends of the folded range, and the bytes just outside it.
    EXPECT_EQ(StrICmp("AZ", "az"), 0);
    EXPECT_EQ(ToLower("AZ"), "az");
    EXPECT_EQ(ToLower("@[`{"), "@[`{");
    // Starts at 1 because a zero byte would end the text; each other byte value is tried.
    for (int c = 1; c < 256; ++c)
    {
        const char text[2] = {char(c), 0};
        const char folded = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        EXPECT_EQ(ToLower(text), std::string(1, folded)) << c;
        const char lower[2] = {folded, 0};
        EXPECT_EQ(StrICmp(text, lower), 0) << c;
    }
    EXPECT_EQ(ConcatCStrings("ab", "cd"), "abcd");
}

TEST(StringUtility, HexConversions)
{
    const uint8_t bytes[] = {0x00, 0x0a, 0xff, 0x7c};
    EXPECT_EQ(BytesToHexString(bytes, 4), "000aff7c");
    uint8_t decoded[2] = {};
    // The 2 counts output bytes, not digits: four digits fill two bytes, and either letter case is
    // accepted.
    HexStringToBytes("0aFF", 2, decoded);
    EXPECT_EQ(decoded[0], 0x0a);
    EXPECT_EQ(decoded[1], 0xff);
    HexStringToBytes("Ab3c", 2, decoded);
    EXPECT_EQ(decoded[0], 0xab);
    EXPECT_EQ(decoded[1], 0x3c);
}

TEST(StringUtility, GuidTextsAndFreshGuids)
{
    const uint32_t words[4] = {0x12345678u, 0x0000000fu, 0xa0000000u, 0xdeadbeefu};
    // Each word is written lowest hex digit first, so 0x12345678 becomes 87654321 and 0x0000000f
    // becomes f0000000.
    EXPECT_EQ(GUIDToString(words), "87654321f00000000000000afeebdaed");

    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i)
    {
        uint8_t guid[16];
        CreateGUID(guid);
        EXPECT_EQ(guid[6] >> 4, 4) << "version 4";
        EXPECT_EQ(guid[8] >> 6, 2) << "RFC 4122 variant";
        seen.insert(BytesToHexString(guid, 16));
    }
    EXPECT_EQ(seen.size(), 64u);
}

TEST(StringUtility, ParseVersionNumberTable)
{
    struct Case
    {
        const char* text;
        uint32_t expected;
    };
    // Read the expected values as hex digits: two for major, one each for minor, patch and release
    // type, three for the build. 10.1.2b3 thus gives 10, 1, 2, 6, 003. The type digit is 2 for d,
    // 4 for a, 6 for b, and 8 for f, r or no letter; missing numbers are 0, so 5 gives 0x05008000.
    // Empty text gives plain 0, without the 8.
    const Case cases[] = {
        {"", 0u},
        {"1.2.3a4", 0x01234004u},
        {"4.3", 0x04308000u},
        {"10.1.2b3", 0x10126003u},
        {"4.3.1f1", 0x04318001u},
        {"4.3.1r12", 0x04318012u},
        {"4.3.1d123", 0x04312123u},
        {"4.3.1p2", 0x04310002u},      // an unknown release type sets nothing
        {"4.3.1a1234", 0x04314123u},   // at most three build digits
        {"4.3.1", 0x04318000u},
        {"5", 0x05008000u},
        {"4.", 0x04008000u},
        {"4.3.1A", 0x04314000u},
        {"4.3.1B7", 0x04316007u},
        {"4.3.1F", 0x04318000u},
        {"4.3.1R5", 0x04318005u},
        {"4.3.1D5", 0x04312005u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseVersionNumber(c.text), c.expected);
    }
    EXPECT_EQ(ParseVersionNumber(nullptr), 0u);
}

TEST(StringUtility, FormatTempStringUsesTheThreadsTemporaryStack)
{
    const TempString text = FormatTempString("%s-%d", "temp", 7);
    EXPECT_EQ(std::string(text.c_str()), "temp-7");
    const std::string longText(20000, 'z');
    // The first result is still alive here. Locals are destroyed in reverse order of creation,
    // which is the order a stack unwinds in.
    const TempString cut = FormatTempString("%s", longText.c_str());
    EXPECT_EQ(cut.size(), kFormatStringMaxLength);
}

TEST(StringUtility, PrefYesNoTable)
{
    struct Case
    {
        const char* stored;  // null: key missing
        bool defaultValue;
        bool expected;
    };
    // Only the exact lower-case words are recognised; other text, an empty value or a missing key
    // falls back to the default. The YES row has a false default, so a match that ignored case
    // would show.
    const Case cases[] = {
        {"yes", false, true}, {"no", true, false},    {"maybe", true, true}, {"maybe", false, false},
        {nullptr, true, true}, {nullptr, false, false}, {"YES", false, false}, {"", true, true},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        // A key per row keeps a value stored by one row from being found by a later row that
        // expects the key to be missing.
        const std::string key = "Test.YesNo." + std::to_string(index++);
        if (c.stored)
            GetPreferencesStore().SetString(key, c.stored);
        EXPECT_EQ(GetPrefYesNo(key, c.defaultValue), c.expected) << (c.stored ? c.stored : "(missing)");
    }
    SetPrefYesNo("Test.YesNo.written", true);
    EXPECT_EQ(GetPreferencesStore().GetString("Test.YesNo.written", ""), "yes");
    SetPrefYesNo("Test.YesNo.written", false);
    EXPECT_EQ(GetPreferencesStore().GetString("Test.YesNo.written", ""), "no");
}

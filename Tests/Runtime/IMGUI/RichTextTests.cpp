// Rich-text markup: one table of texts and the records they give (or none,
// when the markup is invalid and the text is shown verbatim).
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "Runtime/IMGUI/RichText.h"

namespace
{
// The expected side of a row. The defaults are the values a record has when its tag sets nothing:
// white, size and material 0, and the unit rect. A row therefore spells out just what differs.
struct Record
{
    int start;
    int length;
    int flags;
    uint32_t rgba = 0xffffffff;  // red, green, blue, alpha bytes
    int size = 0;
    int material = 0;
    Rectf image = Rectf(0.0f, 0.0f, 1.0f, 1.0f);
};

// Widens byte by byte without decoding, so it suits ASCII text; the test with a wider character
// uses a UTF-16 literal.
std::u16string Widen(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// The length is passed in UTF-16 units, and starts and lengths in the records count the same
// units. An empty result means either no markup or invalid markup.
std::vector<TextFormatChange> Parse(const std::u16string& text)
{
    std::vector<TextFormatChange> records;
    ParseRichText(reinterpret_cast<const uint16_t*>(text.data()), int(text.size()), records);
    return records;
}

// Red ends up in the top byte, so opaque red is 0xff0000ff. The casts come before the shifts
// because a byte would otherwise be promoted to a signed int, which a shift by 24 can overflow.
uint32_t RGBA(const ColorRGBA32& c)
{
    return uint32_t(c.r) << 24 | uint32_t(c.g) << 16 | uint32_t(c.b) << 8 | c.a;
}

// Turns records into text, so that one string comparison covers every field and a failure prints
// both lists in full. Floats are printed with %g, which rounds to six significant digits.
std::string Describe(const std::vector<TextFormatChange>& records)
{
    std::string out;
    for (const TextFormatChange& r : records)
    {
        char line[200];
        std::snprintf(line, sizeof line, "{%d, %d, 0x%x, %08x, size %d, material %d, (%g, %g, %g, %g)} ", r.start,
                      r.length, r.flags, RGBA(r.colour), r.size, r.material, r.imageRect.x, r.imageRect.y,
                      r.imageRect.width, r.imageRect.height);
        out += line;
    }
    return out;
}

// Goes through TextFormatChange so that expected and parsed records are printed by the same code.
std::string Describe(const std::vector<Record>& records)
{
    std::vector<TextFormatChange> changes;
    for (const Record& r : records)
    {
        TextFormatChange c;
        c.start = r.start;
        c.length = r.length;
        c.flags = r.flags;
        // Undoes the packing of RGBA: the narrowing casts keep the low byte of each shifted value.
        c.colour = ColorRGBA32(uint8_t(r.rgba >> 24), uint8_t(r.rgba >> 16), uint8_t(r.rgba >> 8), uint8_t(r.rgba));
        c.size = r.size;
        c.material = r.material;
        c.imageRect = r.image;
        changes.push_back(c);
    }
    return Describe(changes);
}

// X is combined with the flag of the tag being closed, so the closing bold tag is X | B.
constexpr int B = kTextFormatBold, I = kTextFormatItalic, C = kTextFormatColor, S = kTextFormatSize,
              M = kTextFormatMaterial, Q = kTextFormatImage, X = kTextFormatClosing;

struct Case
{
    const char* name;
    const char* text;
    std::vector<Record> records;
};

TEST(RichText, TextsGiveTheirRecordsOrNoneWhenTheMarkupIsInvalid)
{
    // In the first row the bold tag takes 0 to 2, the colour tag starts at 3 with length 11, x
    // sits at 14, and the closing tags start at 15 and 23. A quad has no written end, so the
    // parser adds a closing record of length 0 at the quad's own start.
    const Case cases[] = {
        {"bold around a colour, the inner one closed first", "<b><color=red>x</color></b>",
         {{0, 3, B}, {3, 11, C, 0xff0000ff}, {15, 8, X | C}, {23, 4, X | B}}},
        {"closed in the wrong order", "<b><color=red>x</b></color>", {}},
        {"a closing size cannot close a colour", "<color=red>x</size>", {}},
        {"upper-case B is bold", "<B>x</B>", {{0, 3, B}, {4, 4, X | B}}},
        {"italic", "<i>x</I>", {{0, 3, I}, {4, 4, X | I}}},
        {"#f00 is opaque red", "<color=#f00></color>", {{0, 12, C, 0xff0000ff}, {12, 8, X | C}}},
        {"#f008 is red with alpha 0x88", "<color=#f008></color>", {{0, 13, C, 0xff000088}, {13, 8, X | C}}},
        {"#ff000080 is red with alpha 0x80", "<color=#ff000080></color>", {{0, 17, C, 0xff000080}, {17, 8, X | C}}},
        {"five digits give white", "<color=#f0000></color>", {{0, 14, C, 0xffffffff}, {14, 8, X | C}}},
        {"upper-case digits", "<color=#FF0000></color>", {{0, 15, C, 0xff0000ff}, {15, 8, X | C}}},
        {"quotes are removed", "<color=\"#00ff00\"></color>", {{0, 17, C, 0x00ff00ff}, {17, 8, X | C}}},
        {"single quotes too", "<color='blue'></color>", {{0, 14, C, 0x0000ffff}, {14, 8, X | C}}},
        {"an unknown name is white and still opens a colour", "<color=nocolour>a</color>",
         {{0, 16, C, 0xffffffff}, {17, 8, X | C}}},
        {"a colour without value is white", "<color>a</color>", {{0, 7, C}, {8, 8, X | C}}},
        {"a size", "<size=20>a</size>", {{0, 9, S, 0xffffffff, 20}, {10, 7, X | S}}},
        {"a size without value is 0", "<size>a</size>", {{0, 6, S}, {7, 7, X | S}}},
        {"a signed size with spaces", "<size= -12px>a</size>", {{0, 13, S, 0xffffffff, -12}, {14, 7, X | S}}},
        {"a material", "<material=3>a</material>", {{0, 12, M, 0xffffffff, 0, 3}, {13, 11, X | M}}},
        {"a bold tag with a value ends at the =", "<b=x>a</b>", {{0, 3, B}, {6, 4, X | B}}},
        {"<bold> is text and leaves the other tags valid", "<bold><i>a</i>", {{6, 3, I}, {10, 4, X | I}}},
        {"a lone < is text", "a < b <i>c</i>", {{6, 3, I}, {10, 4, X | I}}},
        {"an unknown tag is text", "<u>a</u><b>b</b>", {{8, 3, B}, {12, 4, X | B}}},
        {"a < at the very end", "<b>a</b><", {{0, 3, B}, {4, 4, X | B}}},
        {"a quad with its attributes", "<quad material=1 size=20 x=0.5 y=0 width=0.5 height=0.5>",
         {{0, 56, M | S | Q, 0xffffffff, 20, 1, Rectf(0.5f, 0.0f, 0.5f, 0.5f)}, {0, 0, X | Q}}},
        {"a quad with a colour", "a<quad color=#00f>b",
         {{1, 17, C | Q, 0x0000ffff}, {1, 0, X | Q}}},
        {"a bare quad", "<quad>", {{0, 6, Q}, {0, 0, X | Q}}},
        {"a written closing quad", "<quad></quad>", {}},
        {"a text ending inside a colour tag", "<color=#f00", {}},
        {"an attribute name as a tag", "<x>a</x>", {}},
        {"width as a tag", "<width=3>", {}},
        {"no markup", "plain text", {}},
        {"an empty text", "", {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Both sides are compared as text; an empty list gives an empty string.
        EXPECT_EQ(Describe(Parse(Widen(c.text))), Describe(c.records));
    }
}

// A value's bound counts from its first digit: white space, a sign and
// leading zeros before it do not push the number out.
TEST(RichText, LongPaddingBeforeANumberStillReadsTheNumber)
{
    // The padding goes in front of the digits, where it must not use up the room allowed for the
    // number itself.
    const std::string spaces(70, ' '), zeros(70, '0');
    struct Padded
    {
        std::string text;
        int size;
    };
    const Padded cases[] = {
        {"<size=" + spaces + "20>", 20},
        {"<size=" + zeros + "20>", 20},
        {"<size=" + spaces + "-" + zeros + "12>", -12},
        {"<size=" + zeros + ">", 0},
    };
    for (const Padded& c : cases)
    {
        SCOPED_TRACE(c.size);
        // For the first row this is 6 + 70 + 2 + 1 = 79. The letter a is then at 79 and the
        // closing tag at 80, which is length + 1, with its 7 characters.
        const int length = int(c.text.size());
        EXPECT_EQ(Describe(Parse(Widen(c.text + "a</size>"))),
                  Describe(std::vector<Record>{{0, length, S, 0xffffffff, c.size}, {length + 1, 7, X | S}}));
    }
    // The quad's numbers too.
    const std::string quad = "<quad x=" + zeros + "0.25 width=" + zeros + "1.5>";
    // y and height are not written, so they keep 0 and 1 in the expected rect, and the zero-length
    // closing record follows.
    EXPECT_EQ(Describe(Parse(Widen(quad))),
              Describe(std::vector<Record>{{0, int(quad.size()), Q, 0xffffffff, 0, 0, Rectf(0.25f, 0.0f, 1.5f, 1.0f)},
                                           {0, 0, X | Q}}));
}

TEST(RichText, ATagCutOffByTheEndReachesOnePastIt)
{
    const std::u16string text = u"ab<color=#f00";
    std::vector<TextFormatChange> scanned;
    // Calls the scanning step by itself, because ParseRichText drops the records of invalid markup
    // and would hide the length checked here.
    ScanRichText(reinterpret_cast<const uint16_t*>(text.data()), int(text.size()), scanned);
    ASSERT_EQ(scanned.size(), 1u);
    EXPECT_EQ(scanned[0].start, 2);
    // The text has 13 units and the tag starts at 2, so 11 are left; the length is 12, as if the
    // missing bracket were there.
    EXPECT_EQ(scanned[0].length, int(text.size()) - 2 + 1);
    EXPECT_EQ(RGBA(scanned[0].colour), 0xff0000ffu);
    // The colour is never closed, which is why the full parse below gives nothing.
    EXPECT_FALSE(RichTextNestsProperly(scanned));
    EXPECT_TRUE(Parse(text).empty());
}

TEST(RichText, TagNamesUseTheLowByteOfEachUnit)
{
    // U+0162 has the low byte 0x62 ("b"); the folded low byte is what counts.
    const std::u16string text = u"<\u0162>a</b>";
    // The opening tag is one unit per character, so it has length 3 like a plain bold tag, and the
    // ordinary closing tag matches it.
    EXPECT_EQ(Describe(Parse(text)), Describe(std::vector<Record>{{0, 3, B}, {4, 4, X | B}}));
}

TEST(RichText, TheTwentyTwoColourNamesInAnyCase)
{
    // Two pairs share a value: cyan with aqua, and fuchsia with magenta.
    const struct
    {
        const char* name;
        uint32_t rgba;
    } names[] = {
        {"red", 0xff0000ff},      {"cyan", 0x00ffffff},   {"blue", 0x0000ffff},   {"darkblue", 0x0000a0ff},
        {"lightblue", 0xadd8e6ff}, {"purple", 0x800080ff}, {"yellow", 0xffff00ff}, {"lime", 0x00ff00ff},
        {"fuchsia", 0xff00ffff},  {"white", 0xffffffff},  {"silver", 0xc0c0c0ff}, {"grey", 0x808080ff},
        {"black", 0x000000ff},    {"orange", 0xffa500ff}, {"brown", 0xa52a2aff},  {"maroon", 0x800000ff},
        {"green", 0x008000ff},    {"olive", 0x808000ff},  {"navy", 0x000080ff},   {"teal", 0x008080ff},
        {"aqua", 0x00ffffff},     {"magenta", 0xff00ffff},
    };
    for (const auto& named : names)
    {
        std::string upper = named.name, mixed = named.name;
        for (char& c : upper)
            c = char(std::toupper(static_cast<unsigned char>(c)));
        // Upper-cases the first letter alone, as in "Darkblue". The cast to unsigned char is
        // needed because toupper is undefined for negative values other than EOF.
        mixed[0] = char(std::toupper(static_cast<unsigned char>(mixed[0])));
        for (const std::string& spelled : {std::string(named.name), upper, mixed})
        {
            SCOPED_TRACE(spelled);
            // The name is passed as a pointer and a length, the way it lies inside a longer text.
            EXPECT_EQ(RGBA(ParseRichTextColor(spelled.data(), int(spelled.size()))), named.rgba);
        }
    }
    // An unlisted name falls back to opaque white.
    EXPECT_EQ(RGBA(ParseRichTextColor("gray", 4)), 0xffffffffu);  // only "grey" is listed
}
}  // namespace

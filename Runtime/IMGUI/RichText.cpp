#include "Runtime/IMGUI/RichText.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <emmintrin.h>  // SSE2: the search for "<"

#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/IMGUI/UTF16String.h"

namespace
{
// Tags 0 to 5, then the attributes of the quad tag; searched in this order.
constexpr const char* kNames[] = {"b", "i", "color", "size", "material", "quad", "x", "y", "width", "height"};
constexpr int kQuad = 5;
constexpr int kTagFlags[] = {kTextFormatBold, kTextFormatItalic, kTextFormatColor,
                             kTextFormatSize, kTextFormatMaterial, kTextFormatImage};

struct NamedColor
{
    const char* name;
    uint32_t rgba;
};
constexpr NamedColor kColorNames[] = {
    {"red", 0xff0000ff},      {"cyan", 0x00ffffff},   {"blue", 0x0000ffff},   {"darkblue", 0x0000a0ff},
    {"lightblue", 0xadd8e6ff}, {"purple", 0x800080ff}, {"yellow", 0xffff00ff}, {"lime", 0x00ff00ff},
    {"fuchsia", 0xff00ffff},  {"white", 0xffffffff},  {"silver", 0xc0c0c0ff}, {"grey", 0x808080ff},
    {"black", 0x000000ff},    {"orange", 0xffa500ff}, {"brown", 0xa52a2aff},  {"maroon", 0x800000ff},
    {"green", 0x008000ff},    {"olive", 0x808000ff},  {"navy", 0x000080ff},   {"teal", 0x008080ff},
    {"aqua", 0x00ffffff},     {"magenta", 0xff00ffff},
};

constexpr ColorRGBA32 kWhite(255, 255, 255, 255);

char LowByte(uint16_t unit)
{
    return char(unit & 0xFF);
}

char FoldedLowByte(uint16_t unit)
{
    const char c = LowByte(unit);
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

constexpr int kNameLengths[] = {1, 1, 5, 4, 8, 4, 1, 1, 5, 6};

/// The one name that starts with c; -1 for none.
int NameStartingWith(char c)
{
    switch (c)
    {
        case 'b': return 0;
        case 'i': return 1;
        case 'c': return 2;
        case 's': return 3;
        case 'm': return 4;
        case 'q': return 5;
        case 'x': return 6;
        case 'y': return 7;
        case 'w': return 8;
        case 'h': return 9;
        default: return -1;
    }
}

/// Whether name k is spelled at position at; its end in outEnd.
inline __attribute__((always_inline)) bool NameAt(const uint16_t* text, int length, int at, int k, int& outEnd)
{
    const char* name = kNames[k];
    const int nameLength = kNameLengths[k];
    if (nameLength > length - at)
        return false;
    for (int i = 0; i < nameLength; ++i)
        if (FoldedLowByte(text[at + i]) != name[i])
            return false;
    outEnd = at + nameLength;
    return true;
}

/// The low bytes of a value, its quotes removed when both ends hold the same
/// quote character, in a bounded, terminated buffer: no value the parser
/// reads needs more (colours are at most nine characters, and a number of
/// more digits is out of range either way).
struct ValueText
{
    static constexpr int kCapacity = 64;
    char text[kCapacity + 1];
    int length = 0;  // the value's whole length, which may pass kCapacity
    /// The value as a number reads it: its leading white space, sign and
    /// leading zeros (all but the last before a digit) do not count against
    /// the bound, so "<size=" with 70 spaces or zeros before "20>" reads 20.
    char number[kCapacity + 2];

    ValueText(const uint16_t* units, int from, int to)
    {
        if (to - from >= 3)
        {
            const char first = LowByte(units[from]);
            if ((first == '"' || first == '\'') && LowByte(units[to - 1]) == first)
            {
                ++from;
                --to;
            }
        }
        length = to - from;
        const int kept = std::min(length, kCapacity);
        for (int i = 0; i < kept; ++i)
            text[i] = LowByte(units[from + i]);
        text[kept] = '\0';

        int at = from;
        while (at < to && IsNumberSpace(LowByte(units[at])))
            ++at;
        int written = 0;
        if (at < to && (LowByte(units[at]) == '-' || LowByte(units[at]) == '+'))
            number[written++] = LowByte(units[at++]);
        while (at + 1 < to && LowByte(units[at]) == '0' && IsDigit(LowByte(units[at + 1])))
            ++at;
        const int digits = std::min(to - at, kCapacity);
        for (int i = 0; i < digits; ++i)
            number[written++] = LowByte(units[at + i]);
        number[written] = '\0';
    }

    // What strtol and strtof skip before a number.
    static bool IsNumberSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
};

/// Where a value that starts at from ends: the next ">" (or, inside a quad,
/// the next space), or the end of the text.
int ValueEnd(const uint16_t* text, int length, int from, bool stopAtSpace)
{
    int at = from;
    while (at < length && LowByte(text[at]) != '>' && !(stopAtSpace && LowByte(text[at]) == ' '))
        ++at;
    return at;
}

int ParseInteger(const ValueText& value)
{
    const long number = std::strtol(value.number, nullptr, 10);
    return int(std::clamp<long>(number, INT_MIN, INT_MAX));
}

float ParseFloat(const ValueText& value)
{
    return std::strtof(value.number, nullptr);
}

/// Reads one value of a tag or quad attribute into the record.
void ApplyValue(int k, const ValueText& value, TextFormatChange& record)
{
    switch (k)
    {
        case 2:
            record.colour = value.length <= ValueText::kCapacity ? ParseRichTextColor(value.text, value.length) : kWhite;
            break;
        case 3: record.size = ParseInteger(value); break;
        case 4: record.material = ParseInteger(value); break;
        case 6: record.imageRect.x = ParseFloat(value); break;
        case 7: record.imageRect.y = ParseFloat(value); break;
        case 8: record.imageRect.width = ParseFloat(value); break;
        case 9: record.imageRect.height = ParseFloat(value); break;
        default: break;
    }
}

/// The attributes of an opening quad tag, from at up to ">" or the end;
/// returns the position of the ">" (or the text's length).
int ReadQuadAttributes(const uint16_t* text, int length, int at, bool closing, TextFormatChange& record)
{
    while (at < length && LowByte(text[at]) != '>')
    {
        int found = NameStartingWith(FoldedLowByte(text[at])), end = 0;
        if (found >= 0 && !(NameAt(text, length, at, found, end) && end < length && LowByte(text[end]) == '='))
            found = -1;
        if (found < 0)
        {
            ++at;
            continue;
        }
        const int valueEnd = ValueEnd(text, length, end + 1, true);
        if (!closing && (found == 2 || found == 3 || found == 4 || found >= 6))
        {
            ApplyValue(found, ValueText(text, end + 1, valueEnd), record);
            if (found <= 4)
                record.flags |= kTagFlags[found];
        }
        at = valueEnd;
    }
    return at;
}

/// A tag at p: its records appended, and the position of its last character
/// returned; -1 when p holds no tag.
int ReadTag(const uint16_t* text, int length, int p, std::vector<TextFormatChange>& records)
{
    if (LowByte(text[p]) != '<' || p + 1 >= length)
        return -1;
    const bool closing = LowByte(text[p + 1]) == '/';
    const int nameStart = closing ? p + 2 : p + 1;
    if (nameStart >= length)
        return -1;
    // Each name starts with a letter of its own, so one name at most can
    // match here.
    const int k = NameStartingWith(FoldedLowByte(text[nameStart]));
    if (k >= 0)
    {
        int e = 0;
        if (!NameAt(text, length, nameStart, k, e) || e >= length)
            return -1;
        const char next = LowByte(text[e]);
        const bool withValue = !closing && next == '=';
        const bool withAttributes = k == kQuad && next == ' ';
        if (!withValue && !withAttributes && next != '>')
            return -1;

        TextFormatChange record;
        record.start = p;
        record.flags = k < 6 ? kTagFlags[k] : 0;
        if (closing || k >= 6)
            record.flags |= kTextFormatClosing;
        int last = e;
        if (withAttributes)
            last = ReadQuadAttributes(text, length, e, closing, record);
        else if (withValue)
        {
            if (k == 2 || k == 3 || k == 4 || k == kQuad)
            {
                last = ValueEnd(text, length, e + 1, k == kQuad);
                if (k != kQuad)
                    ApplyValue(k, ValueText(text, e + 1, last), record);
                else if (last < length && LowByte(text[last]) == ' ')
                    last = ReadQuadAttributes(text, length, last, false, record);
            }
            // Other tags read no value: the record ends at the "=".
        }
        record.length = last - p + 1;
        records.push_back(record);
        if (k == kQuad && !closing)
        {
            // A quad closes itself.
            TextFormatChange closer;
            closer.start = p;
            closer.length = 0;
            closer.flags = kTextFormatClosing | kTextFormatImage;
            records.push_back(closer);
        }
        return last;
    }
    return -1;
}


/// The first position from p whose low byte is "<" (only there can a tag
/// start), eight units at a time; length when there is none.
int FindTagStart(const uint16_t* text, int p, int length)
{
    const __m128i lowBytes = _mm_set1_epi16(0xFF);
    const __m128i opening = _mm_set1_epi16('<');
    while (p + 8 <= length)
    {
        const __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + p));
        const int found = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, lowBytes), opening));
        if (found != 0)
            return p + (__builtin_ctz(unsigned(found)) >> 1);
        p += 8;
    }
    while (p < length && LowByte(text[p]) != '<')
        ++p;
    return p;
}
}  // namespace

/// Opening records push their flags; a closing record needs the same tag on
/// top. A quad's own closing record closes its quad whatever attributes the
/// quad set.
bool RichTextNestsProperly(const std::vector<TextFormatChange>& records)
{
    std::vector<int> stack;
    for (const TextFormatChange& record : records)
    {
        if (!(record.flags & kTextFormatClosing))
        {
            stack.push_back(record.flags);
            continue;
        }
        const int closes = record.flags & ~kTextFormatClosing;
        if (stack.empty())
            return false;
        const int top = stack.back();
        const bool quadCloses = closes == kTextFormatImage && (top & kTextFormatImage);
        if (top != closes && !quadCloses)
            return false;
        stack.pop_back();
    }
    return stack.empty();
}

ColorRGBA32 ParseRichTextColor(const char* value, int length)
{
    if (length > 0 && value[0] == '#')
    {
        // Three or four digits stand for each doubled.
        int count = length - 1;
        char digits[8];
        if (count == 3 || count == 4)
        {
            for (int i = 0; i < count; ++i)
                digits[2 * i] = digits[2 * i + 1] = value[1 + i];
            count *= 2;
        }
        else if (count == 6 || count == 8)
            std::memcpy(digits, value + 1, size_t(count));
        else
            return kWhite;
        uint8_t bytes[4] = {0, 0, 0, 255};
        HexStringToBytes(digits, size_t(count / 2), bytes);
        return ColorRGBA32(bytes[0], bytes[1], bytes[2], bytes[3]);
    }
    for (const NamedColor& named : kColorNames)
    {
        if (int(std::strlen(named.name)) != length)
            continue;
        bool same = true;
        for (int i = 0; i < length && same; ++i)
        {
            const char c = value[i] >= 'A' && value[i] <= 'Z' ? char(value[i] - 'A' + 'a') : value[i];
            same = c == named.name[i];
        }
        if (same)
            return ColorRGBA32(uint8_t(named.rgba >> 24), uint8_t(named.rgba >> 16), uint8_t(named.rgba >> 8),
                               uint8_t(named.rgba));
    }
    return kWhite;
}

void ScanRichText(const uint16_t* text, int length, std::vector<TextFormatChange>& outRecords)
{
    int p = 0;
    while (p < length)
    {
        p = FindTagStart(text, p, length);
        if (p >= length)
            break;
        const int last = ReadTag(text, length, p, outRecords);
        p = last < 0 ? p + 1 : last + 1;
    }
}

void ParseRichText(const uint16_t* text, int length, std::vector<TextFormatChange>& outChanges)
{
    // The records go straight into the list, and are taken out again when
    // the markup does not nest.
    const size_t before = outChanges.size();
    ScanRichText(text, length, outChanges);
    if (before == 0)
    {
        if (!RichTextNestsProperly(outChanges))
            outChanges.clear();
        return;
    }
    const std::vector<TextFormatChange> added(outChanges.begin() + std::ptrdiff_t(before), outChanges.end());
    if (!RichTextNestsProperly(added))
        outChanges.resize(before);
}

void ParseRichText(const UTF16String& text, std::vector<TextFormatChange>& outChanges)
{
    ParseRichText(text.text, text.length, outChanges);
}

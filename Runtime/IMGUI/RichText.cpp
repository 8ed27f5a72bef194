#include "Runtime/IMGUI/RichText.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Runtime/Core/Strings/StringUtility.h"
#include "Runtime/IMGUI/UTF16String.h"

namespace
{
// Tags 0 to 5, then the attributes of the quad tag; searched in this order.
constexpr const char* kNames[] = {"b", "i", "color", "size", "material", "quad", "x", "y", "width", "height"};
constexpr int kNameCount = 10;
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

/// Whether name k is spelled at position at; its end in outEnd.
bool NameAt(const uint16_t* text, int length, int at, int k, int& outEnd)
{
    const char* name = kNames[k];
    const int nameLength = int(std::strlen(name));
    if (nameLength > length - at)
        return false;
    for (int i = 0; i < nameLength; ++i)
        if (FoldedLowByte(text[at + i]) != name[i])
            return false;
    outEnd = at + nameLength;
    return true;
}

/// The low bytes of a value, its quotes removed when both ends hold the same
/// quote character.
std::string ValueText(const uint16_t* text, int from, int to)
{
    std::string value;
    value.reserve(size_t(to - from));
    for (int i = from; i < to; ++i)
        value += LowByte(text[i]);
    if (value.size() >= 3 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return value;
}

/// Where a value that starts at from ends: the next ">" (or, inside a quad,
/// the next space), or the end of the text.
int ValueEnd(const uint16_t* text, int length, int from, bool stopAtSpace)
{
    int at = from;
    while (at < length && LowByte(text[at]) != '>' && !(stopAtSpace && LowByte(text[at]) == ' '))
        ++at;
    return at;
}

int ParseInteger(const std::string& value)
{
    errno = 0;
    const long number = std::strtol(value.c_str(), nullptr, 10);
    return int(std::clamp<long>(number, INT_MIN, INT_MAX));
}

float ParseFloat(const std::string& value)
{
    // The value is already a bounded, terminated copy of the low bytes.
    return std::strtof(value.c_str(), nullptr);
}

/// Reads one value of a tag or quad attribute into the record.
void ApplyValue(int k, const std::string& value, TextFormatChange& record)
{
    switch (k)
    {
        case 2: record.colour = ParseRichTextColor(value.data(), int(value.size())); break;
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
        int found = -1, end = 0;
        for (int k = 0; k < kNameCount && found < 0; ++k)
            if (NameAt(text, length, at, k, end) && end < length && LowByte(text[end]) == '=')
                found = k;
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
    for (int k = 0; k < kNameCount; ++k)
    {
        int e = 0;
        if (!NameAt(text, length, nameStart, k, e) || e >= length)
            continue;
        const char next = LowByte(text[e]);
        const bool withValue = !closing && next == '=';
        const bool withAttributes = k == kQuad && next == ' ';
        if (!withValue && !withAttributes && next != '>')
            continue;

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
        std::string digits(value + 1, size_t(length - 1));
        if (digits.size() == 3 || digits.size() == 4)
        {
            std::string doubled;
            for (char c : digits)
                doubled.append(2, c);
            digits = doubled;
        }
        if (digits.size() != 6 && digits.size() != 8)
            return kWhite;
        uint8_t bytes[4] = {0, 0, 0, 255};
        HexStringToBytes(digits.data(), digits.size() / 2, bytes);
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
        const int last = ReadTag(text, length, p, outRecords);
        p = last < 0 ? p + 1 : last + 1;
    }
}

void ParseRichText(const uint16_t* text, int length, std::vector<TextFormatChange>& outChanges)
{
    std::vector<TextFormatChange> records;
    ScanRichText(text, length, records);
    if (RichTextNestsProperly(records))
        outChanges.insert(outChanges.end(), records.begin(), records.end());
}

void ParseRichText(const UTF16String& text, std::vector<TextFormatChange>& outChanges)
{
    ParseRichText(text.text, text.length, outChanges);
}

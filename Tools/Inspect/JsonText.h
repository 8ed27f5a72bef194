#pragma once
// JSON string output shared by the tools that print JSON.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

/// Length of the well-formed UTF-8 sequence that starts text[at], or 0 when
/// the byte there starts none (a continuation byte, an overlong form, a
/// surrogate, a code point past U+10FFFF, or a sequence cut short).
inline size_t WellFormedUTF8SequenceLength(std::string_view text, size_t at)
{
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;  // below: overlong
        else if (lead == 0xED)
            high = 0x9F;  // above: a surrogate
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;  // below: overlong
        else if (lead == 0xF4)
            high = 0x8F;  // above: past U+10FFFF
    }
    else
        return 0;
    if (text.size() - at < length)
        return 0;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xBF)
            return 0;
    return length;
}

/// Appends text as a quoted JSON string. Names and strings in files are
/// bytes: well-formed UTF-8 is written as it stands, so a JSON reader gets
/// the same text back. Every byte that is not part of a well-formed sequence
/// is written as the escape of the lone surrogate U+DC00 + byte (the
/// "surrogateescape" convention), which no real text contains: Python's
/// `s.encode("utf-8", "surrogateescape")` gives the file's bytes back.
/// Control characters keep their escapes.
inline void AppendJsonString(std::string& out, std::string_view text)
{
    out += '"';
    size_t at = 0;
    while (at < text.size())
    {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        char escaped[8];
        if (c >= 0x80)
        {
            const size_t length = WellFormedUTF8SequenceLength(text, at);
            if (length != 0)
                out.append(text.substr(at, length));
            else
            {
                std::snprintf(escaped, sizeof escaped, "\\udc%02x", c);
                out += escaped;
            }
            at += length != 0 ? length : 1;
            continue;
        }
        switch (c)
        {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20)
            {
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            }
            else
                out += static_cast<char>(c);
        }
        ++at;
    }
    out += '"';
}

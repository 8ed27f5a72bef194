#pragma once
// JSON string output shared by the inspectors.
#include <cstdio>
#include <string>
#include <string_view>

/// Appends text as a quoted JSON string. Names in files are bytes, not
/// necessarily valid UTF-8, so every byte outside printable ASCII gets an
/// escape of its own.
inline void AppendJsonString(std::string& out, std::string_view text)
{
    out += '"';
    for (const char ch : text)
    {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c)
        {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c >= 0x80)
            {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            }
            else
                out += ch;
        }
    }
    out += '"';
}

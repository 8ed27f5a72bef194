/*
 * Edits and checks request header lists, and turns status codes into text. SetHeader checks
 * nothing itself, so CheckRequestHeaders has to run after the last edit; it stops at the first bad
 * field and returns its error text, built by Formatted from a name that Escaped made printable. No
 * call keeps state for the next one.
 */
#include "Kits/Http/HttpTypes.h"

#include <cstdio>

#include "Kits/Http/HttpMessages.h"

namespace
{
// Folds only A to Z, whatever the locale; bytes from 0x80 up must match exactly.
bool EqualsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Error texts quote the offending header; its control characters are
// escaped so that the text itself stays one line.
std::string Escaped(std::string_view text)
{
    std::string out;
    for (unsigned char c : text)
    {
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c == 0x7f)
        {
            char hex[8];
            std::snprintf(hex, sizeof(hex), "\\x%02x", c);
            out += hex;
        }
        else if (c == '"' || c == '\\')
        {
            // A backslash is doubled so that a typed backslash and "r" stay distinct from an
            // escaped CR.
            out += '\\';
            out += char(c);
        }
        else
            out += char(c);
    }
    return out;
}

std::string Formatted(const char* format, const std::string& argument)
{
    // The first call only measures, and a negative result gives an empty string. The format must
    // take exactly one string argument.
    const int length = std::snprintf(nullptr, 0, format, argument.c_str());
    std::string out(size_t(length > 0 ? length : 0), '\0');
    // The extra byte is the terminator, which lands on the string's own closing null.
    std::snprintf(out.data(), out.size() + 1, format, argument.c_str());
    return out;
}

// A field name is a token: visible ASCII other than the separators that
// would end it. Anything else (CR, LF, blanks, ':') could start a second
// header or a second request.
bool IsNameCharacter(unsigned char c)
{
    // The parameter is unsigned, so bytes from 0x80 up fail the upper bound instead of turning
    // negative.
    return c > 0x20 && c < 0x7f && c != ':';
}
}  // namespace

void HttpRequest::SetHeader(std::string_view name, std::string_view value)
{
    for (HttpHeaderField& field : headers)
    {
        if (EqualsIgnoringCase(field.name, name))
        {
            // The field keeps its place in the order and its first spelling; only the first match
            // changes.
            field.value = std::string(value);
            return;
        }
    }
    headers.push_back(HttpHeaderField{std::string(name), std::string(value)});
}

std::string CheckRequestHeaders(const std::vector<HttpHeaderField>& headers)
{
    for (const HttpHeaderField& field : headers)
    {
        // The loop below would let an empty name pass, so it is refused here.
        bool nameOk = !field.name.empty();
        for (unsigned char c : field.name)
            nameOk = nameOk && IsNameCharacter(c);
        if (!nameOk)
            return Formatted(kHttpHeaderNameRefused, Escaped(field.name));
        // Tabs and bytes from 0x80 up are allowed in a value. The error quotes the field's name,
        // not the value.
        for (char c : field.value)
            if (c == '\r' || c == '\n' || c == '\0')
                return Formatted(kHttpHeaderValueRefused, Escaped(field.name));
    }
    return {};
}

const char* HttpStatusText(int status)
{
    for (const HttpStatusDescription& description : kHttpStatusDescriptions)
        if (description.status == status)
            return description.text;
    // Reached only by codes the table lacks: 299 would fall to the success text, while 0 counts as
    // informational and 600 as a server error.
    if (status < 200)
        return kHttpStatusInformational;
    if (status < 300)
        return kHttpStatusSuccess;
    if (status < 400)
        return kHttpStatusRedirected;
    if (status < 500)
        return kHttpStatusClientError;
    return kHttpStatusServerError;
}

std::string HttpToLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

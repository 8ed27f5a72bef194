/*
 * Turns the bundle's JSON settings file into a HostValue dictionary and answers typed lookups from
 * it. LoadBundleInfo checks the file's kind and size before reading, parses it, and has
 * ToHostValue copy the tree; each failure gives an empty dictionary, which callers see as missing
 * keys. The main bundle's result stays in one optional that GetMainBundleInfo fills on first use,
 * and the integer and truth getters reach it through GetMainBundleValue. They convert numbers and
 * strings and return the caller's fallback for other kinds.
 */
#include "Classes/VornaAppController/BundleInfo.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "Classes/Vorna/ShellMessages.h"
#include "Runtime/Core/Files/PathNameUtility.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Platform/SystemInfo.h"

namespace
{
using Json = nlohmann::ordered_json;

// Empty means not loaded yet, which differs from a loaded dictionary without members: a missing or
// broken file is therefore tried, and reported, once rather than at each lookup.
std::optional<HostValue> s_MainBundleInfo;

void ReportUnreadable(const std::string& path, const std::string& reason)
{
    LogError(FormatLogText(kBundleInfoUnreadableFormat, path.c_str(), reason.c_str()));
}

void ReportMalformed(const std::string& path, const std::string& reason)
{
    LogError(FormatLogText(kBundleInfoMalformedFormat, path.c_str(), reason.c_str()));
}

// Fails (false) only on nesting deeper than the limit; every JSON value has
// a HostValue.
bool ToHostValue(const Json& json, int depth, HostValue& out)
{
    switch (json.type())
    {
    case Json::value_t::null:
    case Json::value_t::discarded:
        out = HostValue();
        return true;
    case Json::value_t::boolean:
        out = HostValue::Bool(json.get<bool>());
        return true;
    case Json::value_t::number_integer:
        out = HostValue::Integer(json.get<int64_t>());
        return true;
    case Json::value_t::number_unsigned:
    {
        // The parser gives nonnegative integers this type, so ordinary values such as 3 pass here.
        // Above INT64_MAX the signed type has no room, so 9223372036854775808 becomes a real
        // number instead.
        const uint64_t value = json.get<uint64_t>();
        out = value <= uint64_t(INT64_MAX) ? HostValue::Integer(int64_t(value)) : HostValue::Real(double(value));
        return true;
    }
    case Json::value_t::number_float:
        out = HostValue::Real(json.get<double>());
        return true;
    case Json::value_t::string:
        out = HostValue::String(json.get<std::string>());
        return true;
    case Json::value_t::binary:
        out = HostValue::Data(json.get_binary());
        return true;
    case Json::value_t::array:
    case Json::value_t::object:
        break;
    }
    // Scalars have returned above, so the limit holds for containers. The root enters at depth 1;
    // with a limit of 64 a container at depth 63 converts and one at depth 64 fails, which bounds
    // the recursion.
    if (depth >= kMaxBundleInfoDepth)
        return false;
    if (json.is_array())
    {
        std::vector<HostValue> items(json.size());
        for (size_t i = 0; i < json.size(); ++i)
            if (!ToHostValue(json[i], depth + 1, items[i]))
                return false;
        out = HostValue::Array(std::move(items));
        return true;
    }
    // On failure out may hold just the members converted so far, so a caller must drop it when
    // false comes back.
    out = HostValue::Dictionary();
    for (const auto& [key, member] : json.items())
    {
        HostValue value;
        if (!ToHostValue(member, depth + 1, value))
            return false;
        out.Set(key, std::move(value));  // a repeated key: the last one counts
    }
    return true;
}

// C's leading-integer reading, as the platform's intValue does it: spaces,
// a sign, digits; 0 without digits; clamped to the int range.
int LeadingInteger(const std::string& text)
{
    errno = 0;
    // strtoll saturates on overflow, so 99999999999999999999 still ends at INT_MAX through the
    // checks below; "12px" gives 12.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return int(value);
}

// Skips spaces, one sign and leading zeros, then judges by a single character: "-007" reaches 7
// and is true, "00" runs out and is false, "no" stops at n and is false.
bool LeadingTruth(const std::string& text)
{
    size_t i = text.find_first_not_of(" \t\n\r\f\v");
    if (i == std::string::npos)
        return false;
    if (text[i] == '+' || text[i] == '-')
        ++i;
    while (i < text.size() && text[i] == '0')
        ++i;
    if (i >= text.size())
        return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}
}  // namespace

HostValue LoadBundleInfo(const std::string& bundlePath)
{
    const std::string path = AppendPathName(bundlePath, kBundleInfoFileName);
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
    {
        // Copied at once, because later library calls may overwrite errno.
        const int error = errno;
        // A bundle without settings is a bundle that sets nothing.
        if (error != ENOENT && error != ENOTDIR)
            ReportUnreadable(path, std::strerror(error));
        return HostValue::Dictionary();
    }
    // A folder would open and report a size that is no file's.
    if (!S_ISREG(status.st_mode))
    {
        ReportUnreadable(path, "not a regular file");
        return HostValue::Dictionary();
    }
    std::ifstream file(path, std::ios::binary);
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    file.seekg(0, std::ios::beg);
    if (!file || size < 0)
    {
        ReportUnreadable(path, std::strerror(errno));
        return HostValue::Dictionary();
    }
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (uint64_t(size) > kMaxBundleInfoBytes)
    {
        ReportMalformed(path, FormatLogText("%lld bytes, more than the %zu a settings file may hold", (long long)size,
                                            kMaxBundleInfoBytes));
        return HostValue::Dictionary();
    }
    std::string text(size_t(size), '\0');
    if (!file.read(text.data(), size))
    {
        ReportUnreadable(path, "the read ended early");
        return HostValue::Dictionary();
    }

    Json json;
    try
    {
        json = Json::parse(text);
    }
    catch (const Json::exception& e)
    {
        ReportMalformed(path, e.what());
        return HostValue::Dictionary();
    }
    // Valid JSON such as [1] or 3 gets this far but has no keys to look up.
    if (!json.is_object())
    {
        ReportMalformed(path, FormatLogText("expected an object, found %s", json.type_name()));
        return HostValue::Dictionary();
    }
    HostValue info;
    if (!ToHostValue(json, 1, info))
    {
        ReportMalformed(path, FormatLogText("nested deeper than %d levels", kMaxBundleInfoDepth));
        return HostValue::Dictionary();
    }
    return info;
}

const HostValue& GetMainBundleInfo()
{
    if (!s_MainBundleInfo)
        s_MainBundleInfo = LoadBundleInfo(GetBundlePath());
    return *s_MainBundleInfo;
}

void SetMainBundleInfo(HostValue info)
{
    s_MainBundleInfo = std::move(info);
}

void ResetMainBundleInfo()
{
    // Destroys the stored dictionary, so references and pointers from earlier lookups are dead
    // after this call.
    s_MainBundleInfo.reset();
}

const HostValue* GetMainBundleValue(const char* key)
{
    return key ? GetMainBundleInfo().Find(key) : nullptr;
}

int GetMainBundleInteger(const char* key, int fallback)
{
    const HostValue* value = GetMainBundleValue(key);
    if (!value)
        return fallback;
    if (value->IsNumber())
    {
        if (value->IsRealNumber())
        {
            const double real = value->GetReal();
            // NaN fails both comparisons below and would reach the int cast, which is undefined
            // for it.
            if (real != real)
                return 0;
            // The range is tested before the cast because converting an out-of-range double to int
            // is undefined; 3e9 gives INT_MAX and -2.7 truncates to -2.
            return real >= double(INT_MAX) ? INT_MAX : real <= double(INT_MIN) ? INT_MIN : int(real);
        }
        const int64_t integer = value->GetInteger();
        return integer > INT_MAX ? INT_MAX : integer < INT_MIN ? INT_MIN : int(integer);
    }
    if (value->IsString())
        return LeadingInteger(value->GetString());
    return fallback;
}

bool GetMainBundleBool(const char* key, bool fallback)
{
    const HostValue* value = GetMainBundleValue(key);
    if (!value)
        return fallback;
    if (value->IsNumber())
        return value->IsRealNumber() ? value->GetReal() != 0.0 : value->GetInteger() != 0;
    if (value->IsString())
        return LeadingTruth(value->GetString());
    return fallback;
}

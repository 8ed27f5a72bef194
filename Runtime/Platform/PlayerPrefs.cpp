#include "Runtime/Platform/PlayerPrefs.h"

#include <cstring>

#include "Kits/Host/HostUserDefaults.h"
#include "Runtime/Platform/PreferencesInstall.h"

namespace
{
// The C type codes of the integer kinds (char, int, short, long, long long,
// each signed and unsigned). Floats and doubles ('f', 'd') are numbers too,
// but reading one as an integer would silently drop its fraction.
bool IsIntegerNumber(const HostValue& value)
{
    const char code = value.GetNumberTypeCode();
    return code != 0 && std::strchr("cCiIsSlLqQ", code) != nullptr;
}

HostUserDefaults& Defaults()
{
    return HostUserDefaults::Standard();
}
}  // namespace

std::string PlayerPrefs::EscapeKey(const std::string& key)
{
    std::string escaped = key;
    for (char& c : escaped)
        if (c == '@')
            c = '_';
    return escaped;
}

bool PlayerPrefs::SetInt(const std::string& key, int value)
{
    Defaults().Set(EscapeKey(key), HostValue::Integer(value, 'i'));
    return true;
}

bool PlayerPrefs::SetString(const std::string& key, const std::string& value)
{
    Defaults().Set(EscapeKey(key), HostValue::String(value));
    return true;
}

int PlayerPrefs::GetInt(const std::string& key, int defaultValue)
{
    const HostValue value = Defaults().Get(EscapeKey(key));
    // A wider stored integer keeps its low 32 bits, as the platform's int
    // accessor does.
    return IsIntegerNumber(value) ? int(value.GetInteger()) : defaultValue;
}

std::string PlayerPrefs::GetString(const std::string& key, const std::string& defaultValue)
{
    const HostValue value = Defaults().Get(EscapeKey(key));
    return value.IsString() ? value.GetString() : defaultValue;
}

bool PlayerPrefs::HasKey(const std::string& key)
{
    return Defaults().Has(EscapeKey(key));
}

void PlayerPrefs::Sync()
{
    ReportPlayerPrefsSaveResult(Defaults().Synchronize());
}

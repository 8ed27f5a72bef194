#include "Runtime/Platform/PlayerPrefs.h"

#include <cstring>

#include "Kits/Host/HostUserDefaults.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Platform/PlatformMessages.h"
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

// The store refuses only a value that would take it past what its file may
// hold; the entry then keeps what it held.
bool Store(const std::string& key, HostValue value)
{
    const std::string stored = PlayerPrefs::EscapeKey(key);
    if (Defaults().Set(stored, std::move(value)))
        return true;
    LogError(FormatLogText(kPlayerPrefsValueRefused, stored.c_str()));
    return false;
}

/// Reads go through here: a key without "@" is its own stored key, so a read
/// needs no copy of it.
template <class Read>
auto WithStoredKey(std::string_view key, Read read)
{
    if (key.find('@') == std::string_view::npos)
        return read(key);
    const std::string escaped = PlayerPrefs::EscapeKey(key);
    return read(std::string_view(escaped));
}
}  // namespace

std::string PlayerPrefs::EscapeKey(std::string_view key)
{
    std::string escaped(key);
    for (char& c : escaped)
        if (c == '@')
            c = '_';
    return escaped;
}

bool PlayerPrefs::SetInt(const std::string& key, int value)
{
    return Store(key, HostValue::Integer(value, 'i'));
}

bool PlayerPrefs::SetString(const std::string& key, const std::string& value)
{
    return Store(key, HostValue::String(value));
}

int PlayerPrefs::GetInt(std::string_view key, int defaultValue)
{
    const HostValue value = WithStoredKey(key, [](std::string_view stored) { return Defaults().Get(stored); });
    // A wider stored integer keeps its low 32 bits, as the platform's int
    // accessor does.
    return IsIntegerNumber(value) ? int(value.GetInteger()) : defaultValue;
}

std::string PlayerPrefs::GetString(std::string_view key, const std::string& defaultValue)
{
    const HostValue value = WithStoredKey(key, [](std::string_view stored) { return Defaults().Get(stored); });
    return value.IsString() ? value.GetString() : defaultValue;
}

bool PlayerPrefs::HasKey(std::string_view key)
{
    return WithStoredKey(key, [](std::string_view stored) { return Defaults().Has(stored); });
}

void PlayerPrefs::Sync()
{
    ReportPlayerPrefsSaveResult(Defaults().Synchronize());
}

#pragma once
// The named values that survive between runs (player preferences), as the
// core sees them. The platform layer installs the persistent store; until
// then an in-memory store answers.
#include <string>

class PreferencesStore
{
public:
    virtual ~PreferencesStore() = default;
    /// The stored text, or defaultValue when the key holds no text.
    virtual std::string GetString(const std::string& key, const std::string& defaultValue) = 0;
    virtual void SetString(const std::string& key, const std::string& value) = 0;
};

PreferencesStore& GetPreferencesStore();
/// Installs a store (null restores the in-memory one); returns the previous.
PreferencesStore* SetPreferencesStore(PreferencesStore* store);

/// "yes" reads as true, "no" as false, anything else (a missing key too) as
/// defaultValue.
bool GetPrefYesNo(const std::string& key, bool defaultValue);
void SetPrefYesNo(const std::string& key, bool value);

#pragma once
// PlayerPrefs: small named values that survive between runs (the scripts'
// saved progress, the engine's chosen quality level). They live in the
// host's user defaults, one entry per key.
#include <string>
#include <string_view>

class PlayerPrefs
{
public:
    /// The key as stored: every "@" becomes "_", so keys that differ only
    /// there share one entry.
    static std::string EscapeKey(std::string_view key);

    /// False, with one error logged and the entry as it was, when the value
    /// would take the preferences past what their file may hold.
    static bool SetInt(const std::string& key, int value);
    static bool SetString(const std::string& key, const std::string& value);
    /// The stored integer, when the entry is an integer number; otherwise
    /// defaultValue (a text "5" or a float is not an integer here).
    static int GetInt(std::string_view key, int defaultValue = 0);
    /// The stored text, when the entry is a string; otherwise defaultValue.
    static std::string GetString(std::string_view key, const std::string& defaultValue = std::string());
    /// Whether any entry, of any type, exists under the key.
    static bool HasKey(std::string_view key);
    /// Writes the user defaults to storage now.
    static void Sync();
};

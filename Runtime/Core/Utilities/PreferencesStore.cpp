/*
 * Routes preference reads and writes to whichever store is installed, falling back to a map that
 * lasts only as long as the process. The yes/no helpers are plain text on top of that.
 */
#include "Runtime/Core/Utilities/PreferencesStore.h"

#include <map>

namespace
{
class MemoryPreferencesStore final : public PreferencesStore
{
public:
    std::string GetString(const std::string& key, const std::string& defaultValue) override
    {
        // Uses find because operator[] would insert the missing key, and later reads would then
        // ignore their default.
        const auto found = m_Values.find(key);
        return found == m_Values.end() ? defaultValue : found->second;
    }
    void SetString(const std::string& key, const std::string& value) override { m_Values[key] = value; }

private:
    std::map<std::string, std::string> m_Values;
};

MemoryPreferencesStore& MemoryStore()
{
    static MemoryPreferencesStore s_Store;
    return s_Store;
}

// Not owned: replacing the pointer deletes nothing, so the installer keeps the store alive while
// it is installed.
PreferencesStore* s_Store = nullptr;
}  // namespace

PreferencesStore& GetPreferencesStore()
{
    return s_Store ? *s_Store : MemoryStore();
}

PreferencesStore* SetPreferencesStore(PreferencesStore* store)
{
    PreferencesStore* previous = s_Store;
    s_Store = store;
    return previous;
}

bool GetPrefYesNo(const std::string& key, bool defaultValue)
{
    const std::string value = GetPreferencesStore().GetString(key, std::string());
    if (value == "yes")
        return true;
    if (value == "no")
        return false;
    return defaultValue;
}

void SetPrefYesNo(const std::string& key, bool value)
{
    GetPreferencesStore().SetString(key, value ? "yes" : "no");
}

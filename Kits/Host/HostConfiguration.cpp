/*
 * Keeps one process-wide configuration, built from uname and $LANG at the first read after start
 * or reset unless one was installed before.
 */
#include "Kits/Host/HostConfiguration.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <memory>

std::string LanguageFromLocaleName(const std::string& localeName)
{
    // With neither mark present the search gives npos and the whole name is kept; "de_DE@euro"
    // becomes "de_DE", then "de-DE".
    std::string name = localeName.substr(0, localeName.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX")
        return std::string();
    for (char& c : name)
        if (c == '_')
            c = '-';
    return name;
}

HostConfiguration MakeDefaultHostConfiguration()
{
    HostConfiguration configuration;
    struct utsname names;
    if (uname(&names) == 0)
        configuration.deviceModel = names.machine;
    const char* lang = std::getenv("LANG");
    const std::string language = LanguageFromLocaleName(lang ? lang : "");
    if (!language.empty())
        configuration.preferredLanguages.push_back(language);
    return configuration;
}

namespace
{
std::unique_ptr<HostConfiguration> s_Configuration;
}

const HostConfiguration& GetHostConfiguration()
{
    if (!s_Configuration)
        s_Configuration = std::make_unique<HostConfiguration>(MakeDefaultHostConfiguration());
    return *s_Configuration;
}

void SetHostConfiguration(const HostConfiguration& configuration)
{
    // The copy is made before the old object is destroyed, so the current configuration may be
    // passed in; references obtained earlier end here.
    s_Configuration = std::make_unique<HostConfiguration>(configuration);
}

void ResetHostConfiguration()
{
    s_Configuration.reset();
}

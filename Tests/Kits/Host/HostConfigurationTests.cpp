/*
 * Checks how a host configuration gets its defaults and how an installed one replaces them. The
 * default language comes from the LANG environment variable, in the form that the locale
 * conversion yields. An installed configuration stays in shared state until it is reset, so a test
 * that sets one must also reset it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "Kits/Host/HostConfiguration.h"

TEST(HostConfiguration, LanguageFromLocaleName)
{
    struct Case
    {
        const char* locale;
        const char* language;
    };
    const Case kCases[] = {
        {"en_US.UTF-8", "en-US"},
        {"pt_BR", "pt-BR"},
        {"de_DE@euro", "de-DE"},
        {"sr_RS.UTF-8@latin", "sr-RS"},
        {"fr", "fr"},
        {"zh_Hant_TW.UTF-8", "zh-Hant-TW"},
        {"C", ""},
        {"C.UTF-8", ""},
        {"POSIX", ""},
        {"", ""},
        {".UTF-8", ""},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.locale);
        // The encoding and the modifier are cut off and underscores become hyphens. "C", "POSIX"
        // or an empty name part gives an empty language.
        EXPECT_EQ(LanguageFromLocaleName(c.locale), c.language);
    }
}

TEST(HostConfiguration, DefaultsDescribeThisMachineAndLang)
{
    const char* saved = std::getenv("LANG");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string savedLang = saved ? saved : "";
    setenv("LANG", "pt_BR.UTF-8", 1);
    HostConfiguration configuration = MakeDefaultHostConfiguration();
    EXPECT_EQ(configuration.systemName, "Linux");
    EXPECT_EQ(configuration.systemVersion, "7.0");
    EXPECT_FALSE(configuration.deviceModel.empty());
    EXPECT_EQ(configuration.deviceIdiom, HostDeviceIdiom::Phone);
    ASSERT_EQ(configuration.preferredLanguages.size(), 1u);
    EXPECT_EQ(configuration.preferredLanguages[0], "pt-BR");
    EXPECT_EQ(configuration.reachabilityFlags, uint32_t(kHostReachable));
    EXPECT_FALSE(configuration.reachabilityQueryFails);
    EXPECT_TRUE(configuration.folderRoot.empty());

    unsetenv("LANG");
    EXPECT_TRUE(MakeDefaultHostConfiguration().preferredLanguages.empty());
    // If LANG was unset before, the unsetenv above has already put that back.
    if (saved)
        setenv("LANG", savedLang.c_str(), 1);
}

TEST(HostConfiguration, InstalledConfigurationIsUsedUntilReset)
{
    HostConfiguration configuration;
    configuration.deviceModel = "iPhone5,3";
    configuration.systemVersion = "6.1.3";
    SetHostConfiguration(configuration);
    EXPECT_EQ(GetHostConfiguration().deviceModel, "iPhone5,3");
    EXPECT_EQ(GetHostConfiguration().systemVersion, "6.1.3");
    ResetHostConfiguration();
    EXPECT_EQ(GetHostConfiguration().systemVersion, "7.0");
}

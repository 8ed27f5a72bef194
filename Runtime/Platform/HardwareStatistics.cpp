/*
 * Decides whether the one-time device report may go out, encodes it as a form body and hands it to
 * a web request. SendHardwareStatistics drives this: it checks endpoint and session, marks the
 * report as done, gathers the facts, builds the body and puts the request in the caller's slot.
 * Body and hash both take the graphics version through RemoveDriverFromVersion, so they agree on
 * that text. A request factory has to be installed before the send it is meant for.
 */
#include "Runtime/Platform/HardwareStatistics.h"

#include <cstdio>
#include <cstring>

#include "Kits/Host/HostConfiguration.h"
#include "Runtime/Core/Files/CommandLine.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Utilities/PreferencesStore.h"
#include "Runtime/Core/Utilities/SHA1.h"
#include "Runtime/Platform/PlatformMessages.h"
#include "Runtime/Platform/PlatformWWW.h"
#include "Runtime/Serialize/WWW/WWW.h"

namespace
{
constexpr char kReservedCharacters[] = "@&;:<>=?\"'/\\!#%+";
constexpr uint32_t kFlagBuildSettings = 2;
constexpr uint32_t kFlagAlwaysSet = (1u << 6) | (1u << 7) | (1u << 11);
constexpr uint32_t kFlagDepthTextures = 1u << 24;
constexpr uint32_t kFlagShadowSamplers = 1u << 25;
constexpr char kReportPlatform[] = "8";
constexpr char kBuildWithoutSettings[] = "0.0.0";

StatisticsRequestFactory& GetInstalledFactory()
{
    // Built on first use, so it is ready whichever static initialiser calls first.
    static StatisticsRequestFactory factory;
    return factory;
}

WWW* CreateReportRequest(const std::string& url, const std::string& body, const StatisticsHeaders& headers)
{
    if (const StatisticsRequestFactory& factory = GetInstalledFactory())
        return factory(url, body, headers);
    WWWHeaders requestHeaders;
    for (const auto& [name, value] : headers)
        requestHeaders[name] = value;
    // A POST, since the body is never empty; never cached.
    return CreatePlatformWWW(url.c_str(), reinterpret_cast<const uint8_t*>(body.data()), int(body.size()),
                             requestHeaders, false, 0, 0);
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The host part of an http(s) URL, without user information and port.
std::string HostOfURL(const std::string& url)
{
    const size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos)
        return std::string();
    const size_t hostStart = schemeEnd + 3;
    const size_t authorityEnd = url.find_first_of("/?#", hostStart);
    std::string authority = url.substr(hostStart, authorityEnd == std::string::npos ? std::string::npos
                                                                                     : authorityEnd - hostStart);
    // User information has to go before the port is looked for, since it may hold a colon itself.
    // The last @ counts: localhost@other gives other, not localhost.
    const size_t at = authority.rfind('@');
    if (at != std::string::npos)
        authority.erase(0, at + 1);
    // A bracketed IPv6 host has colons of its own, so it is cut at the bracket and not at the
    // first colon: [::1]:80 gives ::1. Without a closing bracket the host is empty.
    if (!authority.empty() && authority[0] == '[')
    {
        const size_t close = authority.find(']');
        return close == std::string::npos ? std::string() : authority.substr(1, close - 1);
    }
    const size_t colon = authority.find(':');
    return colon == std::string::npos ? authority : authority.substr(0, colon);
}
}  // namespace

std::string StatsURLEscape(std::string_view text)
{
    static const char kHexDigits[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text)
    {
        // Unsigned, so that a byte above 127 gives hex indices from 0 to 15 even where char is
        // signed. A slash, 0x2f, becomes %2f, so "a b/c" turns into a+b%2fc.
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte == ' ')
        {
            escaped += '+';
        }
        else if (byte < 32 || byte > 126 || std::strchr(kReservedCharacters, c) != nullptr)
        {
            escaped += '%';
            escaped += kHexDigits[byte >> 4];
            escaped += kHexDigits[byte & 15];
        }
        else
        {
            escaped += c;
        }
    }
    return escaped;
}

std::string RemoveDriverFromVersion(const std::string& version, const std::string& driver)
{
    if (driver.empty())
        return version;
    const size_t position = version.find(driver);
    if (position == std::string::npos || position < 2)
        return version;
    std::string stripped = version;
    // Takes the character before the driver too: for "ES 2.0 D7" and the driver D7 the position is
    // 7, so 3 characters go from index 6 and "ES 2.0" is left. The test above keeps at least one
    // character in front.
    stripped.erase(position - 1, driver.size() + 1);
    return stripped;
}

// Bits 6, 7 and 11 give 2240; build settings make it 2242, and with depth textures and shadow
// samplers as well the value is 50333890.
uint32_t ComputeHardwareStatisticsFlags(bool hasBuildSettings, bool depthTextures, bool shadowSamplers)
{
    uint32_t flags = kFlagAlwaysSet;
    if (hasBuildSettings)
        flags |= kFlagBuildSettings;
    if (depthTextures)
        flags |= kFlagDepthTextures;
    if (shadowSamplers)
        flags |= kFlagShadowSamplers;
    return flags;
}

// Hashes the raw facts, not their escaped forms. Another order or a separator would give another
// hash for the same device.
std::string ComputeHardwareStatisticsHash(const std::string& salt, const HardwareStatisticsFacts& facts)
{
    const std::string input = salt + facts.uuid + facts.os + facts.cpu + facts.gfxName + facts.gfxVendor +
                              RemoveDriverFromVersion(facts.gfxVersion, facts.gfxDriver);
    return ComputeMD5Hex(input.data(), input.size());
}

std::string BuildHardwareStatisticsBody(const HardwareStatisticsFacts& facts, const std::string& salt)
{
    char screen[64];
    // Two 32-bit numbers and the text between them need at most 24 bytes with the terminator, so
    // nothing is cut off. After escaping, 1024 x 768 goes out as 1024+x+768.
    std::snprintf(screen, sizeof(screen), "%u x %u", facts.screenWidth, facts.screenHeight);
    const uint32_t flags = ComputeHardwareStatisticsFlags(facts.hasBuildSettings, facts.depthTextures,
                                                          facts.shadowSamplers);

    std::string body;
    const auto add = [&body](const char* key, std::string_view value, bool escape) {
        body += key;
        body += escape ? StatsURLEscape(value) : std::string(value);
    };
    add("os=", facts.os, true);
    add("&cpu=", facts.cpu, true);
    add("&gfxname=", facts.gfxName, true);
    add("&gfxvendor=", facts.gfxVendor, true);
    add("&gfxversion=", RemoveDriverFromVersion(facts.gfxVersion, facts.gfxDriver), true);
    add("&gfxdriver=", facts.gfxDriver, true);
    add("&cpucount=", std::to_string(facts.cpuCount), true);
    add("&ram=", std::to_string(facts.ramMB), true);
    // The cast drops the fraction, so 255.9 is sent as 255.
    add("&vram=", std::to_string(int(facts.vramMB)), true);
    add("&screen=", screen, true);
    add("&platform=", kReportPlatform, true);
    add("&flags=", std::to_string(flags), true);
    add("&hash=", ComputeHardwareStatisticsHash(salt, facts), false);
    add("&appId=", facts.appId, true);
    add("&uuid=", facts.uuid, false);
    add("&model=", facts.model, false);
    if (facts.advertisingIdentifier.has_value())
        add("&adid=", *facts.advertisingIdentifier, true);
    add("&adtrack=", facts.advertisingTrackingEnabled ? "1" : "0", true);
    add("&vorna=", facts.engineVersion, false);
    add("&build=", facts.hasBuildSettings ? facts.applicationVersion : std::string(kBuildWithoutSettings), false);
    return body;
}

bool IsAllowedStatisticsEndpoint(const std::string& url)
{
    if (StartsWith(url, "https://"))
        return !HostOfURL(url).empty();
    if (!StartsWith(url, "http://"))
        return false;
    const std::string host = HostOfURL(url);
    return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

void InstallStatisticsRequestFactory(StatisticsRequestFactory factory)
{
    GetInstalledFactory() = std::move(factory);
}

void SendHardwareStatistics(WWW*& slot, bool enableHWStatistics,
                            const std::function<HardwareStatisticsFacts()>& gather)
{
    const HostConfiguration& host = GetHostConfiguration();
    // No endpoint: the report is off, and nothing is built or remembered.
    if (host.statisticsEndpoint.empty())
        return;
    if (!IsAllowedStatisticsEndpoint(host.statisticsEndpoint))
    {
        LogError(kStatisticsEndpointRefused);
        return;
    }
    // These tests and the preference come after the endpoint checks, so a start with no endpoint
    // or a refused one does not use up the single report.
    if (!IsInteractiveSession() || !enableHWStatistics || GetPrefYesNo(kStatsDonePreference, false))
        return;
    SetPrefYesNo(kStatsDonePreference, true);

    // Without a gather function the report goes out with default facts, such as zero counts and
    // empty names.
    const HardwareStatisticsFacts facts = gather ? gather() : HardwareStatisticsFacts();
    const std::string body = BuildHardwareStatisticsBody(facts, host.statisticsHashSalt);
    const StatisticsHeaders headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    // Whatever the slot held is released before the pointer is overwritten, or that reference
    // would be lost. The slot may end up null, and the report still counts as done.
    ReleaseWWWReference(slot);
    slot = CreateReportRequest(host.statisticsEndpoint, body, headers);
}

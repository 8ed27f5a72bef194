#pragma once
// The one-time hardware-statistics report: once per installation, a short
// description of the device and its graphics hardware is posted to a
// statistics endpoint, fire and forget.
//
// It is off unless the host configuration names an endpoint
// (HostConfiguration::statisticsEndpoint), which must be https, or plain http
// to a loopback address. The facts come from libraries above this one, so the
// caller gathers them (GatherHardwareStatisticsFacts in the shell) and this
// module decides, encodes and sends.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class WWW;

/// The facts the report describes.
struct HardwareStatisticsFacts
{
    std::string os;   // system name, a blank, system version
    std::string cpu;  // architecture name, or "UNKNOWN"
    std::string gfxName;
    std::string gfxVendor;
    std::string gfxVersion;  // as the device reports it; the driver is removed here
    std::string gfxDriver;
    int cpuCount = 0;
    int ramMB = 0;
    float vramMB = 0.0f;
    unsigned screenWidth = 0;
    unsigned screenHeight = 0;
    std::string uuid;  // the installation's random identifier
    std::string model;
    std::string appId;
    std::string engineVersion;
    bool hasBuildSettings = false;
    std::string applicationVersion;  // the build settings' version, when they exist
    bool depthTextures = false;      // depth render textures
    bool shadowSamplers = false;     // shadow-map render textures
    std::optional<std::string> advertisingIdentifier;  // none on this platform
    bool advertisingTrackingEnabled = false;
};

/// The report's form escaping: a blank becomes "+", a byte below 32 or above
/// 126 or one of @&;:<>=?"'/\!#%+ becomes "%" and two lower-case hex digits.
std::string StatsURLEscape(std::string_view text);
/// The version text without the driver: when the driver occurs in it at
/// position 2 or later, that occurrence and the character before it go.
std::string RemoveDriverFromVersion(const std::string& version, const std::string& driver);
/// Bits 0-1: 2 with build settings; 6, 7 and 11 always; 24 depth textures;
/// 25 shadow samplers.
uint32_t ComputeHardwareStatisticsFlags(bool hasBuildSettings, bool depthTextures, bool shadowSamplers);
/// The lower-case hex MD5 of salt, uuid, os, cpu, gfx name, vendor and the
/// driverless version, with nothing between them.
std::string ComputeHardwareStatisticsHash(const std::string& salt, const HardwareStatisticsFacts& facts);
/// The form body, key by key in the report's order.
std::string BuildHardwareStatisticsBody(const HardwareStatisticsFacts& facts, const std::string& salt);

/// Whether the report may go to url: https, or http to 127.0.0.1, ::1 or
/// localhost.
bool IsAllowedStatisticsEndpoint(const std::string& url);

/// The preference that records that the report was made.
inline constexpr const char kStatsDonePreference[] = "StatsDone";

using StatisticsHeaders = std::vector<std::pair<std::string, std::string>>;
/// Makes the report's request: a POST of body to url with the headers, not
/// cached. Null when no request could be made.
using StatisticsRequestFactory =
    std::function<WWW*(const std::string& url, const std::string& body, const StatisticsHeaders& headers)>;
/// The factory SendHardwareStatistics uses (tests); null restores the
/// platform's web request (CreatePlatformWWW).
void InstallStatisticsRequestFactory(StatisticsRequestFactory factory);

/// Sends the report once per installation: only with an allowed endpoint
/// configured, in an interactive session, with enableHWStatistics set and the
/// "StatsDone" preference not yet true. The preference is set before the
/// request goes, so a failed report is never repeated. The request is stored
/// in slot until ReleaseWWWReference(slot) at clean-up. gather is called
/// only when the report is really made.
void SendHardwareStatistics(WWW*& slot, bool enableHWStatistics,
                            const std::function<HardwareStatisticsFacts()>& gather);

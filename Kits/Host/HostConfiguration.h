#pragma once
// HostConfiguration: the facts about the device that the host pretends to be.
// A desktop has no device model, idiom or carrier, so these come from the
// configuration: the defaults describe this Linux machine, and tests (and
// the player's command line) set others.
#include <cstdint>
#include <string>
#include <vector>

/// The reachability flags the host reports for a network address.
enum HostReachabilityFlags : uint32_t
{
    kHostReachable = 1u << 1,
    kHostConnectionRequired = 1u << 2,
    /// The route goes over a cellular (wide-area) network.
    kHostIsWWAN = 1u << 18,
};

/// How the host presents itself: a phone-sized or tablet-sized device.
enum class HostDeviceIdiom
{
    Phone,
    Pad,
};

struct HostConfiguration
{
    /// The machine text ("hw.machine"): the device's model identifier, such
    /// as "iPhone5,3". By default the kernel's machine name ("x86_64").
    std::string deviceModel;
    HostDeviceIdiom deviceIdiom = HostDeviceIdiom::Phone;
    /// The operating system's name and version as the device reports them.
    /// The shell's version gates compare against the version.
    std::string systemName = "Linux";
    std::string systemVersion = "7.0";
    /// The user's preferred languages, most preferred first, as language
    /// identifiers ("pt-BR"). By default the one named by $LANG, none when
    /// $LANG is unset, empty, "C" or "POSIX".
    std::vector<std::string> preferredLanguages;
    /// The reachability flags of the default route, and whether the
    /// reachability query itself fails. By default: reachable, no WWAN.
    uint32_t reachabilityFlags = kHostReachable;
    bool reachabilityQueryFails = false;
    /// When not empty, every application folder lives below it (documents,
    /// library and caches as "Documents", "Library" and "Library/Caches");
    /// when empty the system's folders are used.
    std::string folderRoot;
    /// Where the one-time hardware-statistics report is posted. Empty (the
    /// default) sends no report at all; otherwise an https address, or plain
    /// http to a loopback address only (tests).
    std::string statisticsEndpoint;
    /// The 28 characters the report's integrity hash starts with.
    std::string statisticsHashSalt = "VornaHardwareStatisticsSalt1";
};

/// The defaults described above, read from the environment now.
HostConfiguration MakeDefaultHostConfiguration();
/// The language identifier $LANG names ("en_US.UTF-8" gives "en-US"), or
/// empty for an unset, empty, "C" or "POSIX" value.
std::string LanguageFromLocaleName(const std::string& localeName);

/// The configuration in use: the defaults until one is installed.
const HostConfiguration& GetHostConfiguration();
/// Installs a configuration (main thread, before the host starts or between
/// tests). Values the engine caches once per process stay as first read.
void SetHostConfiguration(const HostConfiguration& configuration);
/// Back to the defaults.
void ResetHostConfiguration();

#include "Classes/Vorna/DeviceInfo.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "Classes/Vorna/DeviceIdentifier.h"
#include "Kits/Host/HostConfiguration.h"
#include "Kits/Host/HostScreens.h"
#include "Runtime/Platform/ShellDeviceQueries.h"
#include "Runtime/Platform/SystemInfo.h"
#include "Runtime/Player/PlayerSettings.h"

namespace
{
// --- Generation table ---------------------------------------------------------
enum class Match
{
    Exactly,
    BeginsWith,
};

/// One row: the machine text (or its beginning) and its code; with a
/// threshold, machines whose number after the comma is below it get
/// codeBelow instead.
struct GenerationRow
{
    const char* machine;
    Match match;
    int code;
    int threshold = 0;  // 0: no split on the number after the comma
    int codeBelow = 0;
};

// Tried in order; the first row that matches gives the code.
constexpr GenerationRow kGenerations[] = {
    {"iPhone2,1", Match::Exactly, 3},
    {"iPhone3,", Match::BeginsWith, 8},
    {"iPhone4,", Match::BeginsWith, 11},
    {"iPhone6,", Match::BeginsWith, 18},
    {"iPod1,1", Match::Exactly, 4},
    {"iPod2,1", Match::Exactly, 5},
    {"iPod3,1", Match::Exactly, 6},
    {"iPod4,1", Match::Exactly, 9},
    {"iPod5,", Match::BeginsWith, 14},
    {"iPad1,1", Match::Exactly, 7},
    {"iPhone5,", Match::BeginsWith, 17, 3, 13},
    {"iPad2,", Match::BeginsWith, 15, 5, 10},
    {"iPad3,", Match::BeginsWith, 16, 4, 12},
    {"iPad4,", Match::BeginsWith, 20, 4, 19},
    {"iPhone", Match::BeginsWith, 10001},
    {"iPad", Match::BeginsWith, 10002},
    {"iPod", Match::BeginsWith, 10003},
};

bool BeginsWithText(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

int GenerationOfMachine(const std::string& machine)
{
    for (const GenerationRow& row : kGenerations)
    {
        const bool matches = row.match == Match::Exactly ? machine == row.machine : BeginsWithText(machine, row.machine);
        if (!matches)
            continue;
        if (row.threshold == 0)
            return row.code;
        const long number = std::strtol(machine.c_str() + std::strlen(row.machine), nullptr, 10);
        return number < row.threshold ? row.codeBelow : row.code;
    }
    return 0;
}

// --- Caches -------------------------------------------------------------------
struct DeviceCaches
{
    std::optional<std::string> machine;
    std::optional<std::string> systemName;
    std::optional<std::string> systemVersion;
    bool systemNameAsked = false;
    bool systemVersionAsked = false;
    std::optional<std::string> uniqueIdentifier;
    std::optional<std::string> vendorIdentifier;
    std::optional<std::string> advertisingIdentifier;
    bool advertisingTrackingEnabled = false;
    int generation = 0;  // 0 until computed
    bool generationKnown = false;
    float screenDpi = -1.0f;  // -1 until computed
};
DeviceCaches s_Caches;
TargetSurfaceSources s_SurfaceSources;

const char* TextOrNull(const std::optional<std::string>& text)
{
    return text ? text->c_str() : nullptr;
}

/// The host's device answers for a selector; nothing for a selector a device
/// does not know, or a value the configuration leaves empty.
std::optional<std::string> AskDevice(const char* selector)
{
    const HostConfiguration& host = GetHostConfiguration();
    const std::string* value = nullptr;
    if (std::strcmp(selector, "systemName") == 0)
        value = &host.systemName;
    else if (std::strcmp(selector, "systemVersion") == 0)
        value = &host.systemVersion;
    if (!value || value->empty())
        return std::nullopt;
    return *value;
}

const char* KeptDeviceString(std::optional<std::string>& cache, bool& asked, const char* selector)
{
    if (!asked)
    {
        cache = AskDevice(selector);
        asked = true;
    }
    return TextOrNull(cache);
}

void MainScreenPixelSize(float& outWidth, float& outHeight)
{
    const HostScreen& screen = HostGetMainScreen();
    outWidth = screen.widthPoints * screen.scale;
    outHeight = screen.heightPoints * screen.scale;
}

/// The whole part of a pixel count; 0 for a size that is not a usable one.
int WholePixels(float pixels)
{
    constexpr float kLargestSurfaceSide = 1 << 24;
    if (!(pixels > 0.0f))
        return 0;
    return int(pixels < kLargestSurfaceSide ? pixels : kLargestSurfaceSide);
}

/// The factor on the screen size for a target resolution and generation.
float TargetResolutionFactor(int targetResolution, int generation)
{
    switch (targetResolution)
    {
    case 3:
        return generation == 8 ? 0.6f : generation == 7 ? 0.5f : 0.75f;
    case 4:
        return generation == 8 ? 0.8f : generation == 7 ? 0.75f : 1.0f;
    default:
        return 1.0f;
    }
}
}  // namespace

extern "C" {
const char* VornaGetDeviceModel()
{
    if (!s_Caches.machine)
        s_Caches.machine = GetHostConfiguration().deviceModel;
    return s_Caches.machine->c_str();
}

int VornaGetDeviceGeneration()
{
    if (!s_Caches.generationKnown)
    {
        s_Caches.generation = GenerationOfMachine(VornaGetDeviceModel());
        s_Caches.generationKnown = true;
    }
    return s_Caches.generation;
}

const char* VornaQueryDeviceString(const char* selector)
{
    if (!selector)
        return nullptr;
    if (std::strcmp(selector, "systemName") == 0)
        return KeptDeviceString(s_Caches.systemName, s_Caches.systemNameAsked, selector);
    if (std::strcmp(selector, "systemVersion") == 0)
        return KeptDeviceString(s_Caches.systemVersion, s_Caches.systemVersionAsked, selector);
    return nullptr;
}

const char* VornaGetSystemName()
{
    return VornaQueryDeviceString("systemName");
}

const char* VornaGetSystemVersion()
{
    return VornaQueryDeviceString("systemVersion");
}

void VornaLoadVendorIdentifier()
{
    if (!s_Caches.vendorIdentifier)
        s_Caches.vendorIdentifier = LoadOrCreateInstallationIdentifier(GetLibraryDirectory());
}

const char* VornaGetDeviceUniqueIdentifier()
{
    // Older systems derived this from the network interface's hardware
    // address; that identifies the machine to anyone who gets the text, so
    // every system version takes the vendor identifier (the installation's).
    if (!s_Caches.uniqueIdentifier)
    {
        VornaLoadVendorIdentifier();
        if (s_Caches.vendorIdentifier)
            s_Caches.uniqueIdentifier = s_Caches.vendorIdentifier;
        else
        {
            VornaLoadAdvertisingIdentifier();
            s_Caches.uniqueIdentifier = s_Caches.advertisingIdentifier;
        }
    }
    return TextOrNull(s_Caches.uniqueIdentifier);
}

void VornaLoadAdvertisingIdentifier()
{
    // No identifier manager on this host: the cache keeps what it had.
}

const char* VornaGetAdvertisingIdentifier()
{
    VornaLoadAdvertisingIdentifier();
    return TextOrNull(s_Caches.advertisingIdentifier);
}

bool VornaIsAdvertisingTrackingEnabled()
{
    return s_Caches.advertisingTrackingEnabled;
}

float VornaGetScreenDPI()
{
    if (s_Caches.screenDpi < 0.0f)
    {
        float dpi = 160.0f;
        if (BeginsWithText(VornaGetDeviceModel(), "iPad"))
            dpi = VornaGetDeviceGeneration() == 15 ? 163.0f : 130.0f;
        s_Caches.screenDpi = dpi * HostGetMainScreen().scale;
    }
    return s_Caches.screenDpi;
}

void VornaGetTargetSurfaceSize(int* outWidth, int* outHeight)
{
    const int targetResolution = s_SurfaceSources.getTargetResolution ? s_SurfaceSources.getTargetResolution() : 0;
    int width = 0;
    int height = 0;
    switch (targetResolution)
    {
    case 5:
        width = 320, height = 480;
        break;
    case 6:
        width = 640, height = 960;
        break;
    case 7:
        width = 768, height = 1024;
        break;
    default:
    {
        float screenWidth = 0.0f;
        float screenHeight = 0.0f;
        (s_SurfaceSources.getMainScreenSize ? s_SurfaceSources.getMainScreenSize : MainScreenPixelSize)(screenWidth,
                                                                                                    screenHeight);
        const float factor = TargetResolutionFactor(targetResolution, VornaGetDeviceGeneration());
        width = WholePixels(screenWidth * factor);
        height = WholePixels(screenHeight * factor);
    }
    }
    if (outWidth)
        *outWidth = width;
    if (outHeight)
        *outHeight = height;
}
}  // extern "C"

void InstallShellDeviceQueries()
{
    ShellDeviceQueries queries;
    queries.getDeviceModel = &VornaGetDeviceModel;
    queries.getDeviceUniqueIdentifier = &VornaGetDeviceUniqueIdentifier;
    queries.getSystemName = &VornaGetSystemName;
    queries.getSystemVersion = &VornaGetSystemVersion;
    queries.getDeviceGeneration = &VornaGetDeviceGeneration;
    SetShellDeviceQueries(&queries);
    // The surface follows the player settings' resolution once they are
    // loaded; before that (and without them) the screen's own size.
    TargetSurfaceSources sources;
    sources.getTargetResolution = [] {
        const PlayerSettings* settings = GetPlayerSettings();
        return settings ? int(settings->targetResolution) : 0;
    };
    SetTargetSurfaceSources(&sources);
}

void SetTargetSurfaceSources(const TargetSurfaceSources* sources)
{
    s_SurfaceSources = sources ? *sources : TargetSurfaceSources();
}

void ResetDeviceInfoCachesForTests()
{
    s_Caches = DeviceCaches();
}

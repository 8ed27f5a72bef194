/*
 * Collects facts about the device, its graphics, the screen and the settings into one record, and
 * holds the request that reports them. StartHardwareStatisticsRequest hands over the gathering
 * function rather than a finished record. A missing screen manager or settings object leaves its
 * fields at the record's defaults.
 */
#include "Classes/Vorna/HardwareStatisticsReport.h"

#include "Classes/Vorna/DeviceInfo.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Platform/SystemInfo.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/ScreenManager.h"
#include "Runtime/Serialize/SerializedFile/EngineVersion.h"
#include "Runtime/Serialize/WWW/WWW.h"

namespace
{
WWW* s_Request = nullptr;

// Building a std::string from a null pointer is undefined behaviour, so null becomes an empty
// string here.
std::string TextOrEmpty(const char* text)
{
    return text != nullptr ? text : std::string();
}
}  // namespace

HardwareStatisticsFacts GatherHardwareStatisticsFacts()
{
    HardwareStatisticsFacts facts;
    facts.os = GetOperatingSystemString();
    facts.cpu = GetProcessorTypeString();
    const GraphicsCaps& caps = GetGraphicsCaps();
    facts.gfxName = caps.rendererString;
    facts.gfxVendor = caps.vendorString;
    facts.gfxVersion = caps.versionString;
    facts.gfxDriver = caps.driverVersionString;
    facts.vramMB = caps.videoMemoryMB;
    // Either extension name is enough to report depth textures.
    facts.depthTextures = caps.HasExtension("GL_OES_depth_texture") || caps.HasExtension("GL_GOOGLE_depth_texture");
    facts.shadowSamplers = caps.HasExtension("GL_EXT_shadow_samplers");
    facts.cpuCount = GetProcessorCount();
    facts.ramMB = GetPhysicalMemoryMB();
    if (const ScreenManager* screen = GetScreenManager())
    {
        facts.screenWidth = unsigned(screen->GetWidth());
        facts.screenHeight = unsigned(screen->GetHeight());
    }
    facts.uuid = TextOrEmpty(VornaGetDeviceUniqueIdentifier());
    facts.model = TextOrEmpty(VornaGetDeviceModel());
    if (const PlayerSettings* settings = GetPlayerSettings())
        facts.appId = settings->iPhoneBundleIdentifier;
    facts.engineVersion = kEngineVersionString;
    if (const BuildSettings* build = GetBuildSettings())
    {
        // Lets a reader of the record tell absent build settings from settings whose version is
        // empty.
        facts.hasBuildSettings = true;
        facts.applicationVersion = build->GetVersion();
    }
    // The identifier is assigned only when there is one, while the tracking flag below is recorded
    // either way.
    if (const char* advertising = VornaGetAdvertisingIdentifier())
        facts.advertisingIdentifier = advertising;
    facts.advertisingTrackingEnabled = VornaIsAdvertisingTrackingEnabled();
    return facts;
}

void StartHardwareStatisticsRequest()
{
    const PlayerSettings* settings = GetPlayerSettings();
    // Missing player settings count as statistics being disabled.
    SendHardwareStatistics(s_Request, settings != nullptr && settings->enableHWStatistics,
                           &GatherHardwareStatisticsFacts);
}

void ReleaseHardwareStatisticsRequest()
{
    ReleaseWWWReference(s_Request);
}

WWW* GetHardwareStatisticsRequest()
{
    return s_Request;
}

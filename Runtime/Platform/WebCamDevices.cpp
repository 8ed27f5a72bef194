/*
 * Turns the installed provider's cameras into a list with unique names and searches that list by
 * name. Nothing is cached: each search asks the provider again, so an index holds for the
 * provider's list as it stood at that call. The provider pointer is shared state that every
 * listing goes through.
 */
#include "Runtime/Platform/WebCamDevices.h"

#include <algorithm>
#include <array>

#include "Runtime/Core/Log/Log.h"
#include "Runtime/Platform/PlatformMessages.h"

namespace
{
constexpr std::array<CapturePreset, 4> kCapturePresets = {{
    {192, 144, "AVCaptureSessionPresetLow"},
    {480, 360, "AVCaptureSessionPresetMedium"},
    {640, 480, "AVCaptureSessionPreset640x480"},
    {1280, 720, "AVCaptureSessionPreset1280x720"},
}};

CaptureDeviceProvider s_HostProvider;
// Never null, because installing null falls back to the host provider; GetCaptureDeviceProvider
// dereferences it without a test.
CaptureDeviceProvider* s_Provider = &s_HostProvider;

bool IsNameTaken(const std::string& name, std::span<const WebCamDevice> devices)
{
    return std::any_of(devices.begin(), devices.end(), [&](const WebCamDevice& d) { return d.name == name; });
}
}  // namespace

std::span<const CapturePreset> GetCapturePresets()
{
    return kCapturePresets;
}

void InstallCaptureDeviceProvider(CaptureDeviceProvider* provider)
{
    s_Provider = provider != nullptr ? provider : &s_HostProvider;
}

CaptureDeviceProvider& GetCaptureDeviceProvider()
{
    return *s_Provider;
}

std::string MakeUniqueWebCamName(const std::string& name, std::span<const WebCamDevice> devices)
{
    if (!IsNameTaken(name, devices))
        return name;
    // Ends after at most one try more than there are devices. With "Cam" and "Cam 1" listed,
    // another "Cam" becomes "Cam 2".
    for (size_t number = 1;; ++number)
    {
        std::string candidate = name + " " + std::to_string(number);
        if (!IsNameTaken(candidate, devices))
            return candidate;
    }
}

void GetWebCamDevices(std::vector<WebCamDevice>& outDevices)
{
    outDevices.clear();
    const CaptureDeviceProvider& provider = GetCaptureDeviceProvider();
    if (!provider.IsCaptureAvailable())
    {
        LogError(kVideoCaptureNotAvailable);
        return;
    }
    for (const CaptureDeviceInfo& camera : provider.GetVideoDevices())
    {
        WebCamDevice device;
        // Compared only with the cameras already added, so the first of several equal names stays
        // plain. One entry goes in per camera, which keeps list index and provider index the same.
        device.name = MakeUniqueWebCamName(camera.localizedName, outDevices);
        device.frontFacing = camera.frontFacing;
        outDevices.push_back(std::move(device));
    }
}

int FindWebCamDevice(const std::string& name)
{
    std::vector<WebCamDevice> devices;
    GetWebCamDevices(devices);
    if (name.empty())
    {
        // Also reached when capture is not available; then both errors are logged.
        if (devices.empty())
        {
            LogError(kNoWebCamsFound);
            return -1;
        }
        return 0;
    }
    for (size_t i = 0; i < devices.size(); ++i)
    {
        if (devices[i].name == name)
            return int(i);
    }
    LogError(std::string(kWebCamNotFoundPrefix) + name + kWebCamNotFoundSuffix);
    return -1;
}

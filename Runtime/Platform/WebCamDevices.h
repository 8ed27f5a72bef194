#pragma once
// The device's cameras as web-cam devices: their unique names, the search by
// name, and the capture presets a session is asked for.
//
// The cameras themselves come from a CaptureDeviceProvider. This host has
// none (the default provider lists no device), so every search fails with
// its logged error; tests install providers with cameras of their own.
//
// No access to a camera here depends on the user-authorization mask: that
// mask is something any script can grant itself, so it guards nothing.
// Main thread only, apart from what CaptureDeviceProvider says.
#include <span>
#include <string>
#include <vector>

class CameraCapture;

/// One row of the capture presets: a picture size and the platform's name
/// for the preset that gives it.
struct CapturePreset
{
    int width = 0;
    int height = 0;
    const char* presetName = "";
};

/// The four presets, smallest first.
std::span<const CapturePreset> GetCapturePresets();

/// The row for a requested width: walking the rows in order, a row that is
/// strictly closer to the width than the row chosen so far (or the first
/// row) is taken when the session can use it. The requested height plays no
/// part. -1 when the session can use no row (it keeps its own default).
template <typename CanUse>
int ChooseCapturePreset(int requestedWidth, CanUse canUsePreset);

/// A camera as the platform lists it.
struct CaptureDeviceInfo
{
    std::string localizedName;
    bool frontFacing = false;
};

/// The platform's cameras. The default answers as this host: capture exists
/// but there is no camera.
class CaptureDeviceProvider
{
public:
    virtual ~CaptureDeviceProvider() = default;
    /// Whether the platform has video capture at all.
    virtual bool IsCaptureAvailable() const { return true; }
    /// The video cameras, in the platform's order.
    virtual std::vector<CaptureDeviceInfo> GetVideoDevices() const { return {}; }
    /// Whether a session on the camera can use the preset (a row index of
    /// GetCapturePresets).
    virtual bool SessionCanUsePreset(int deviceIndex, int presetIndex) const
    {
        (void)deviceIndex;
        (void)presetIndex;
        return true;
    }
    /// The camera starts (and stops) handing frames to the capture, from
    /// its own queue for a readable capture, else from the main thread.
    virtual void StartRunning(int deviceIndex, CameraCapture& capture)
    {
        (void)deviceIndex;
        (void)capture;
    }
    virtual void StopRunning(int deviceIndex) { (void)deviceIndex; }
};

/// Installs a provider (not owned); null restores the host's.
void InstallCaptureDeviceProvider(CaptureDeviceProvider* provider);
CaptureDeviceProvider& GetCaptureDeviceProvider();

struct WebCamDevice
{
    std::string name;
    bool frontFacing = false;
    bool operator==(const WebCamDevice&) const = default;
};

/// name, or name followed by a blank and the smallest number from 1 up that
/// no device of the list is called.
std::string MakeUniqueWebCamName(const std::string& name, std::span<const WebCamDevice> devices);
/// Every camera with a unique name; an empty list, with the logged error,
/// when capture is not available.
void GetWebCamDevices(std::vector<WebCamDevice>& outDevices);
/// The index of the first device called name; an empty name is the first
/// device. -1, with the logged error, when there is no such device.
int FindWebCamDevice(const std::string& name);

// --- Implementation ---

template <typename CanUse>
int ChooseCapturePreset(int requestedWidth, CanUse canUsePreset)
{
    const auto distance = [requestedWidth](const CapturePreset& preset) {
        const int d = preset.width - requestedWidth;
        return d < 0 ? -d : d;
    };
    const std::span<const CapturePreset> presets = GetCapturePresets();
    int chosen = -1;
    for (int i = 0; i < int(presets.size()); ++i)
    {
        const bool candidate = chosen < 0 || distance(presets[size_t(i)]) < distance(presets[size_t(chosen)]);
        if (candidate && canUsePreset(i))
            chosen = i;
    }
    return chosen;
}

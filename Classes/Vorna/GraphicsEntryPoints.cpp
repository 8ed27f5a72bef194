/*
 * Connects the shell to the engine's screen, quality and graphics-device objects. The queries look
 * their manager up on each call and give a neutral answer when it is absent, so they can run
 * before start-up has made one. Device creation works through hooks held in the file-level
 * pointers: the context creator has to be installed before PlatformCreateGfxDevice, which stores
 * the context, then the sizes, then the device. Presentation runs from the device through
 * PresentMainSurface to the installed presenter.
 */
#include "Classes/Vorna/GraphicsEntryPoints.h"

#include <algorithm>
#include <climits>
#include <vector>

#include "Classes/Vorna/RenderWindowRect.h"
#include "Classes/Vorna/ScreenManagerIPhone.h"
#include "Classes/Vorna/ShellMessages.h"
#include "Kits/Host/HostScreens.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Player/ScreenManager.h"

namespace
{
constexpr int kOpenGLES20 = 2;
constexpr int kMaxAntiAliasing = 4;

bool s_DisplaysUpdated = false;
DisplayListReceiver* s_DisplayListReceiver = nullptr;
CreateMainContextFunction s_CreateMainContext = nullptr;
PresentMainDisplayFunction s_PresentMainDisplay = nullptr;
GLES20DeviceCreator s_GLES20DeviceCreator = nullptr;
void* s_MainContext = nullptr;

// Sides up to 2147483647 pass unchanged; 3000000000 comes back as 2147483647 instead of a negative
// int.
int ToIntSide(unsigned side)
{
    // A wrapped side of -1 would read as "no request".
    return side > unsigned(INT_MAX) ? INT_MAX : int(side);
}
}  // namespace

// --- Screen queries ------------------------------------------------------------

void VornaRequestRenderingResolution(unsigned width, unsigned height)
{
    // Shows the sides as asked, before ToIntSide limits them, and is printed even when there is no
    // screen manager to take the request.
    PrintConsole(kRequestingResolutionFormat, width, height);
    if (ScreenManager* screen = GetScreenManager())
        screen->RequestResolution(ToIntSide(width), ToIntSide(height), 1, -1);
}

void VornaGetRenderingSize(int* outWidth, int* outHeight)
{
    const ScreenManager* screen = GetScreenManager();
    if (outWidth != nullptr)
        *outWidth = screen != nullptr ? screen->GetWidth() : 0;
    if (outHeight != nullptr)
        *outHeight = screen != nullptr ? screen->GetHeight() : 0;
}

bool VornaIsOrientationAllowed(int orientationBit)
{
    const ScreenManager* screen = GetScreenManager();
    // With several bits in the mask, one allowed orientation is enough for true; a mask of 0 gives
    // false.
    return screen != nullptr && (screen->GetAllowedOrientations() & orientationBit) != 0;
}

int VornaGetRequestedOrientation()
{
    const ScreenManager* screen = GetScreenManager();
    return screen != nullptr ? screen->GetRequestedOrientation() : kScreenOrientationUnknown;
}

void VornaSetScreenOrientation(int orientation)
{
    if (ScreenManager* screen = GetScreenManager())
        screen->SetScreenOrientation(orientation);
}

int VornaGetAntiAliasing(int fallback)
{
    const QualitySettings* quality = GetQualitySettings();
    const int samples = quality != nullptr ? quality->GetCurrent().antiAliasing : fallback;
    // The limit applies to the fallback as well as to the quality level: 8 becomes 4 and -1
    // becomes 0.
    return std::clamp(samples, 0, kMaxAntiAliasing);
}

void VornaGetMainSurfaceSettings(int* outWidth, int* outHeight, bool* out32bitColor, bool* out24bitDepth,
                                 int* outAntiAliasing)
{
    const ScreenManager* screen = GetScreenManager();
    *outWidth = screen != nullptr ? screen->GetWidth() : 0;
    *outHeight = screen != nullptr ? screen->GetHeight() : 0;
    const PlayerSettings* settings = GetPlayerSettings();
    *out32bitColor = settings != nullptr && settings->use32BitDisplayBuffer;
    *out24bitDepth = settings != nullptr && settings->use24BitDepthBuffer;
    if (outAntiAliasing != nullptr)
        *outAntiAliasing = VornaGetAntiAliasing(0);
}

void VornaInvalidateGfxState()
{
    if (GfxDevice* device = GetGfxDevice())
        device->InvalidateStateKeepingMatrices();
}

// --- Displays ------------------------------------------------------------------

void SetDisplaysUpdatedFlag()
{
    s_DisplaysUpdated = true;
}

bool ConsumeDisplaysUpdatedFlag()
{
    // Read before clearing, so one raise is reported once. Several raises between two calls count
    // as one.
    const bool raised = s_DisplaysUpdated;
    s_DisplaysUpdated = false;
    return raised;
}

void InstallDisplayListReceiver(DisplayListReceiver* receiver)
{
    s_DisplayListReceiver = receiver;
}

DisplayListReceiver* GetDisplayListReceiver()
{
    return s_DisplayListReceiver;
}

void VornaUpdateDisplayList()
{
    // Raised even when no receiver is installed, so whoever consumes the flag still learns of the
    // change.
    SetDisplaysUpdatedFlag();
    const std::vector<HostScreen>& screens = HostGetScreens();
    std::vector<DisplayHandle> handles;
    // Counting first sizes the vector exactly: three screens with one unavailable reserve two
    // handles, and push_back never reallocates.
    handles.reserve(size_t(std::count_if(screens.begin(), screens.end(),
                                         [](const HostScreen& screen) { return screen.available; })));
    // Must bind by reference, since the handle is the element's address; a by-value loop variable
    // would yield addresses of a local that is gone after the loop.
    for (const HostScreen& screen : screens)
    {
        if (screen.available)
            handles.push_back(reinterpret_cast<DisplayHandle>(&screen));
    }
    if (s_DisplayListReceiver != nullptr)
        s_DisplayListReceiver->RecreateDisplayList(handles);
}

// --- Device creation and presentation --------------------------------------------

void InstallCreateMainContext(CreateMainContextFunction create)
{
    s_CreateMainContext = create;
}

void InstallPresentMainDisplay(PresentMainDisplayFunction present)
{
    s_PresentMainDisplay = present;
}

void* GetMainGLContext()
{
    return s_MainContext;
}

void InstallGLES20DeviceCreator(GLES20DeviceCreator creator)
{
    s_GLES20DeviceCreator = creator;
}

// Earlier steps are not undone when a later one fails. A context with another rendering API, for
// example, still leaves the main context, native size and window rect set although null is
// returned, so a context from GetMainGLContext does not prove that a device exists.
GfxDevice* PlatformCreateGfxDevice()
{
    MainContextInfo info;
    // The hook fills info only on success, so nothing is recorded before this check has passed.
    if (s_CreateMainContext == nullptr || !s_CreateMainContext(&info))
        return nullptr;
    s_MainContext = info.context;
    if (ScreenManagerIPhone* screen = GetScreenManagerIPhone())
        screen->SetNativeSize(info.width, info.height);
    SetRenderWindowRect(Rectf(0.0f, 0.0f, float(info.width), float(info.height)));
    if (info.renderingAPI != kOpenGLES20)
        return nullptr;

    const GLES20DeviceCreator create = s_GLES20DeviceCreator != nullptr ? s_GLES20DeviceCreator : &CreateGfxDeviceGLES20;
    std::unique_ptr<GfxDevice> device = create();
    if (device == nullptr)
        return nullptr;
    // Ownership leaves the local pointer here, which is empty afterwards; the lines below
    // therefore reach the device through GetGfxDevice.
    SetGfxDevice(std::move(device));
    // The capabilities' last step needs the device to exist.
    GetGfxDevice()->FinishCaps();
    return GetGfxDevice();
}

bool InitializeGfxDevice()
{
    return PlatformCreateGfxDevice() != nullptr;
}

void PresentMainSurface()
{
    if (s_PresentMainDisplay == nullptr)
        return;
    // Gives the presenter a default record when no device exists, so the main display is presented
    // in that case too. Being static, it is built once and outlives the call.
    static const GfxDeviceStats kNoFrame;
    const GfxDevice* device = GetGfxDevice();
    s_PresentMainDisplay(device != nullptr ? device->GetFrameStats() : kNoFrame);
}

void InstallPresentMainSurfaceHook()
{
    InstallPresentMainSurface(&PresentMainSurface);
}

/*
 * Picks the launch image that suits the device and keeps it in the window until it is hidden.
 * VornaShowSplashScreen completes the controller class's method table once, removes an earlier
 * splash and has a new controller build its view; s_Controller owns the controller, which owns the
 * view. Create stores the bundle's orientation list in s_Flags before it asks for an image,
 * because both the image name and the rotation answers are worked out from those flags. Later
 * turns reach the view through the controller's two rotation overrides.
 */
#include "Classes/VornaAppController/SplashScreen.h"

#include <sys/stat.h>

#include <memory>

#include "Classes/Vorna/ShellMessages.h"
#include "Classes/VornaAppController/BundleInfo.h"
#include "Kits/Host/HostConfiguration.h"
#include "Kits/Host/HostScreens.h"
#include "Kits/Host/HostValue.h"
#include "Runtime/Core/Files/PathNameUtility.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Platform/SystemInfo.h"

namespace
{
// The main screen's height in points of the phones whose launch image has
// its own name.
constexpr float kTallPhoneHeightPoints = 568.0f;

SplashOrientationFlags s_Flags;
// Not owned: the view enters itself here when built and takes itself out when destroyed.
SplashScreen* s_SplashInstance = nullptr;
std::unique_ptr<SplashScreenController> s_Controller;

bool IsPad()
{
    return GetHostConfiguration().deviceIdiom == HostDeviceIdiom::Pad;
}

bool IsRegularFile(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}
}  // namespace

// --- Orientation flags --------------------------------------------------------

SplashOrientationFlags ReadSplashOrientationFlags(const HostValue& bundleInfo)
{
    SplashOrientationFlags flags;
    const HostValue* list = bundleInfo.Find(kSupportedInterfaceOrientationsKey);
    if (!list || !list->IsArray())
        return flags;
    const std::vector<HostValue>& entries = list->GetArray();
    // Counts entries, not distinct orientations: a list naming portrait twice sets autorotate with
    // a single orientation flag.
    flags.autorotate = entries.size() > 1;
    for (const HostValue& entry : entries)
    {
        const std::string& name = entry.GetString();
        // Or-ing keeps what earlier entries set, so order and repeats do not matter, and an
        // unknown name changes nothing.
        flags.portrait |= name == kInterfaceOrientationPortraitName;
        flags.portraitUpsideDown |= name == kInterfaceOrientationPortraitUpsideDownName;
        flags.landscapeRight |= name == kInterfaceOrientationLandscapeRightName;
        flags.landscapeLeft |= name == kInterfaceOrientationLandscapeLeftName;
    }
    return flags;
}

const SplashOrientationFlags& GetSplashOrientationFlags()
{
    return s_Flags;
}

void SetSplashOrientationFlags(const SplashOrientationFlags& flags)
{
    s_Flags = flags;
}

std::string SplashImageName(int orientation)
{
    const HostScreen& screen = HostGetMainScreen();
    const char* orientationSuffix = "";
    if (IsPad())
    {
        // The flags can overrule the code. With both kinds allowed, code 3 gives the landscape
        // suffix; with portrait alone allowed, code 3 still gives portrait; with no flag set, even
        // code 1 gives landscape.
        const bool portraitAllowed = s_Flags.portrait || s_Flags.portraitUpsideDown;
        const bool landscapeAllowed = s_Flags.landscapeRight || s_Flags.landscapeLeft;
        const bool landscapeCode = orientation == 3 || orientation == 4;
        orientationSuffix =
            portraitAllowed && (!landscapeCode || !landscapeAllowed) ? kSplashSuffixPortrait : kSplashSuffixLandscape;
    }
    else if (screen.heightPoints == kTallPhoneHeightPoints)
    {
        orientationSuffix = kSplashSuffixTallPhone;
    }
    // There is one suffix for high scales, so a scale of 3 asks for the same file as a scale of 2.
    const char* scaleSuffix = screen.scale > 1.0f ? kSplashSuffixRetina : "";
    return AppendPathNameExtension(FormatLogText(kSplashImageFormat, orientationSuffix, scaleSuffix),
                                   kSplashImageType);
}

bool SplashShouldAutorotate()
{
    return s_Flags.autorotate;
}

// Portrait and landscape left together give 2 | 16 = 18; with no flag set the mask is 0, which
// permits no turn.
int SplashSupportedOrientations()
{
    int mask = 0;
    if (s_Flags.portrait)
        mask |= InterfaceOrientationMask(kInterfaceOrientationPortrait);
    if (s_Flags.portraitUpsideDown)
        mask |= InterfaceOrientationMask(kInterfaceOrientationPortraitUpsideDown);
    if (s_Flags.landscapeRight)
        mask |= InterfaceOrientationMask(kInterfaceOrientationLandscapeRight);
    if (s_Flags.landscapeLeft)
        mask |= InterfaceOrientationMask(kInterfaceOrientationLandscapeLeft);
    return mask;
}

bool SplashShouldAutorotateToOrientation(int interfaceOrientation)
{
    switch (interfaceOrientation)
    {
    case kInterfaceOrientationPortrait:
        return s_Flags.portrait;
    case kInterfaceOrientationPortraitUpsideDown:
        return s_Flags.portraitUpsideDown;
    case kInterfaceOrientationLandscapeRight:
        return s_Flags.landscapeRight;
    case kInterfaceOrientationLandscapeLeft:
        return s_Flags.landscapeLeft;
    default:
        return false;
    }
}

// --- SplashScreen --------------------------------------------------------------

SplashScreen::SplashScreen(const ViewRect& frame) : ShellView(frame)
{
    s_SplashInstance = this;
}

SplashScreen::~SplashScreen()
{
    // When Create replaces a view, the new one is constructed before the old one is destroyed, so
    // the old one must not clear a pointer that already names its successor.
    if (s_SplashInstance == this)
        s_SplashInstance = nullptr;
}

void SplashScreen::UpdateOrientation(int orientation)
{
    // Dropping the old path first means that a missing file leaves no image rather than the one
    // for the previous orientation.
    UnloadImage();
    m_ImageName = SplashImageName(orientation);
    // A bundle without this launch image shows none, as the platform's image
    // loading gives nothing for a missing file.
    const std::string path = AppendPathName(GetBundlePath(), m_ImageName);
    if (IsRegularFile(path))
        m_ImagePath = path;
    // Recorded whether or not the file was found; UnloadImage leaves it alone.
    m_ImageOrientation = orientation;
}

void SplashScreen::UnloadImage()
{
    m_ImageName.clear();
    m_ImagePath.clear();
}

SplashScreen* SplashScreen::Instance()
{
    return s_SplashInstance;
}

// --- SplashScreenController ----------------------------------------------------

SplashScreenController::SplashScreenController() : ViewController(Methods()) {}

ViewControllerMethods& SplashScreenController::Methods()
{
    // Built on the first call and shared by the class's controllers. These two answers are in
    // place before anything is added, and the adding functions leave filled slots alone.
    static ViewControllerMethods s_Methods = [] {
        ViewControllerMethods methods;
        methods.shouldAutorotate = &SplashShouldAutorotate;
        methods.supportedInterfaceOrientations = &SplashSupportedOrientations;
        return methods;
    }();
    return s_Methods;
}

void SplashScreenController::Create(DisplayWindow* window)
{
    // Must come before UpdateOrientation below, since SplashImageName reads these flags on a pad.
    SetSplashOrientationFlags(ReadSplashOrientationFlags(GetMainBundleInfo()));

    const HostScreen& screen = HostGetMainScreen();
    m_SplashView = std::make_unique<SplashScreen>(ViewRect{0.0f, 0.0f, screen.widthPoints, screen.heightPoints});
    SplashScreen& splash = *m_SplashView;
    splash.contentScaleFactor = screen.scale;
    if (IsPad())
    {
        splash.flexibleSize = true;
        splash.autoresizesSubviews = true;
    }

    wantsFullScreenLayout = true;
    m_Window = window;
    if (window)
        splash.AddToWindow(*window);

    // A controller fresh from VornaShowSplashScreen still has the initial portrait orientation, so
    // this gives code 1.
    const int orientation = OrientationToVorna(GetInterfaceOrientation());
    splash.UpdateOrientation(orientation);
    // Phone launch images are portrait whatever the interface does.
    VornaOrientViewTransform(splash, IsPad() ? orientation : 1);
}

SplashScreenController::~SplashScreenController() = default;

void SplashScreenController::WillRotateToInterfaceOrientation(int interfaceOrientation, double)
{
    // Uses the argument because GetInterfaceOrientation still returns the old orientation at this
    // point of a turn.
    if (m_SplashView && IsPad())
        m_SplashView->UpdateOrientation(OrientationToVorna(interfaceOrientation));
}

void SplashScreenController::DidRotateFromInterfaceOrientation(int)
{
    // Code 1 restores the identity transform and the main screen's unswapped bounds.
    if (m_SplashView && !IsPad())
        VornaOrientViewTransform(*m_SplashView, 1);
}

SplashScreenController* SplashScreenController::Instance()
{
    return s_Controller.get();
}

// --- Showing and hiding ----------------------------------------------------------

void VornaShowSplashScreen(DisplayWindow* window)
{
    // The table outlives every splash controller, so its additions are needed only the first time.
    static bool s_MethodsAdded = false;
    if (!s_MethodsAdded)
    {
        s_MethodsAdded = true;
        AddPre6AutorotationMethod(SplashScreenController::Methods(), &SplashShouldAutorotateToOrientation);
        AddStatusBarMethods(SplashScreenController::Methods());
    }
    // Hiding first takes the old view out of its window and destroys it before a new one exists,
    // so two splashes never overlap.
    VornaHideSplashScreen();
    s_Controller = std::make_unique<SplashScreenController>();
    s_Controller->Create(window);
}

void VornaHideSplashScreen()
{
    if (!s_Controller)
        return;
    if (SplashScreen* splash = s_Controller->GetSplashView())
    {
        // The view has to be used before the reset below, which destroys the controller and the
        // view with it.
        splash->RemoveFromSuperview();
        splash->UnloadImage();
    }
    s_Controller.reset();
}

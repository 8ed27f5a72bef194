#pragma once
// The launch image shown while the engine starts, and its controller. The
// image is the bundle's "Default%s%s" of type "png" for the device and
// orientation: "-Portrait" or "-Landscape" on a pad, "-568h" on a phone
// whose main screen is 568 points high, then "@2x" at a scale above 1.
//
// One splash view and one controller exist from VornaShowSplashScreen until
// VornaHideSplashScreen. Main thread only.
#include <memory>
#include <string>

#include "Classes/VornaAppController/ShellView.h"
#include "Classes/VornaAppController/ViewControllers.h"

class HostValue;
struct DisplayWindow;

/// The bundle's "UISupportedInterfaceOrientations", as the splash reads it.
struct SplashOrientationFlags
{
    bool portrait = false;
    bool portraitUpsideDown = false;
    bool landscapeRight = false;
    bool landscapeLeft = false;
    /// The list holds more than one entry.
    bool autorotate = false;
};
/// The flags of a settings dictionary (an absent or malformed list allows
/// nothing; entries that are not strings count towards autorotate only).
SplashOrientationFlags ReadSplashOrientationFlags(const HostValue& bundleInfo);
/// The flags the last SplashScreenController::Create read (none before).
const SplashOrientationFlags& GetSplashOrientationFlags();
void SetSplashOrientationFlags(const SplashOrientationFlags& flags);

/// The launch image's file name ("Default-568h@2x.png") for an orientation
/// code, from the host's idiom and main screen and the splash flags.
std::string SplashImageName(int orientation);

class SplashScreen : public ShellView
{
public:
    /// initWithFrame: no image yet (image orientation 0).
    explicit SplashScreen(const ViewRect& frame);
    ~SplashScreen() override;

    /// updateOrientation: unloads the image, loads the one for the code from
    /// the bundle folder and records the code.
    void UpdateOrientation(int orientation);
    /// unloadImage: no image afterwards.
    void UnloadImage();

    /// splashImageOrient: the code of the loaded image, 0 before any.
    int GetImageOrientation() const { return m_ImageOrientation; }
    /// The name asked for by the last UpdateOrientation; empty when unloaded.
    const std::string& GetImageName() const { return m_ImageName; }
    /// The file shown; empty when the bundle has no such image (or none was
    /// asked for).
    const std::string& GetImagePath() const { return m_ImagePath; }
    bool HasImage() const { return !m_ImagePath.empty(); }

    /// The current splash view, or null.
    static SplashScreen* Instance();

private:
    int m_ImageOrientation = 0;
    std::string m_ImageName;
    std::string m_ImagePath;
};

class SplashScreenController : public ViewController
{
public:
    SplashScreenController();
    /// Releases its splash view.
    ~SplashScreenController() override;
    /// The class's table: its own shouldAutorotate and
    /// supportedInterfaceOrientations, and what VornaShowSplashScreen adds.
    static ViewControllerMethods& Methods();

    /// create: reads the bundle's orientations, makes the splash view at
    /// the main screen's bounds and scale (resizing with its parent on a
    /// pad), makes it the controller's view in the window, becomes the
    /// window's root controller, loads the image for its interface
    /// orientation and turns it (portrait on a phone: phone launch images
    /// are portrait).
    void Create(DisplayWindow* window);
    SplashScreen* GetSplashView() const { return m_SplashView.get(); }
    /// The window it is the root controller of; null before Create.
    DisplayWindow* GetWindow() const { return m_Window; }

    /// On a pad the image follows the new orientation.
    void WillRotateToInterfaceOrientation(int interfaceOrientation, double durationSeconds) override;
    /// On a phone the splash turns back to portrait.
    void DidRotateFromInterfaceOrientation(int fromInterfaceOrientation) override;

    /// The current splash controller, or null.
    static SplashScreenController* Instance();

private:
    std::unique_ptr<SplashScreen> m_SplashView;
    DisplayWindow* m_Window = nullptr;
};

/// The splash flags' answers: the autorotate flag, and the mask of the four
/// flags (portrait 2, upside down 4, landscape right 8, landscape left 16).
bool SplashShouldAutorotate();
int SplashSupportedOrientations();
/// For interface orientations 1 to 4, the flag of that orientation; false
/// otherwise.
bool SplashShouldAutorotateToOrientation(int interfaceOrientation);

/// Once per process adds the pre-6.0 rotation answer and the status-bar
/// methods to SplashScreenController, then creates the controller on the
/// window (replacing a splash shown before).
void VornaShowSplashScreen(DisplayWindow* window);
/// Takes the splash out of the window, unloads its image and releases it
/// and its controller. Nothing when none is shown.
void VornaHideSplashScreen();

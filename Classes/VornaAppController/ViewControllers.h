#pragma once
// The view controllers of the main window and the orientation arithmetic the
// shell shares.
//
// Two numberings meet here. The engine's orientation codes: 1 portrait,
// 2 portrait upside down, 3 landscape left, 4 landscape right, 5
// auto-rotation, with the allowed-orientation bits 1, 2, 4 and 8 of codes 1
// to 4. The platform's interface orientations: 1 portrait, 2 upside down,
// 3 landscape right, 4 landscape left, whose supported-orientation mask bit
// is 1 << orientation (2, 4, 8, 16). The engine names its landscapes as the
// device's orientations do, which the interface's run the other way round,
// so the codes 1 to 4 are the same numbers on both sides.
//
// A controller answers the platform's rotation and status-bar questions
// through its class's method table. The rotation and status-bar methods are
// added to a class at run time, each only where the class does not answer
// the question itself, so that one class behaves correctly on systems
// before and after 6.0, where the platform asks different questions. A
// question the table has no answer for gets the platform's own default.
//
// Main thread only.
#include <string>
#include <vector>

#include "Classes/VornaAppController/ShellView.h"

class GLView;
class VornaView;

// --- Orientation arithmetic ----------------------------------------------------

inline constexpr int kInterfaceOrientationPortrait = 1;
inline constexpr int kInterfaceOrientationPortraitUpsideDown = 2;
inline constexpr int kInterfaceOrientationLandscapeRight = 3;
inline constexpr int kInterfaceOrientationLandscapeLeft = 4;

/// The supported-orientation mask bit of an interface orientation 1 to 4.
constexpr int InterfaceOrientationMask(int interfaceOrientation)
{
    return 1 << interfaceOrientation;
}
/// Portrait, upside down and both landscapes.
inline constexpr int kInterfaceOrientationMaskAll = 30;

/// Interface orientation 1 to 4 gives the same code and its allowed bit (1,
/// 2, 4, 8); anything else gives portrait (code 1, bit 1). outBit may be null.
int OrientationToVorna(int interfaceOrientation, int* outBit = nullptr);
/// Codes 1 to 4 unchanged; anything else 1.
int OrientationToIOS(int orientation);

/// 2: a half turn (3.1415927 radians); 3: 1.5707964; 4: -1.5707964;
/// otherwise the identity.
ViewTransform TransformForOrientation(int orientation);
/// The main screen's bounds; for codes 3 and 4 with x and y exchanged and
/// width and height exchanged.
ViewRect BoundsForOrientation(int orientation);
/// The view's transform and bounds become those of the orientation.
void VornaOrientViewTransform(ShellView& view, int orientation);
/// A GL view keeps no transform (its content is drawn in the orientation
/// already), so only its bounds become the orientation's.
void VornaOrientViewTransform(GLView& view, int orientation);

// --- What the controllers ask of the engine and the application controller ---

class ViewControllerHooks
{
public:
    virtual ~ViewControllerHooks() = default;
    /// VornaGetRequestedOrientation.
    virtual int GetRequestedOrientation();
    /// VornaIsOrientationAllowed.
    virtual bool IsOrientationAllowed(int orientationBit);
    /// VornaUseOSAutorotation.
    virtual bool UseOSAutorotation();
    /// VornaPause.
    virtual void Pause(bool pause);
    /// VornaSetPendingOrientation: the application controller applies it at
    /// the next frame. Nothing until the controller installs its hooks.
    virtual void SetPendingOrientation(int orientation) {}
};
/// Installs the hooks (not owned); null restores the defaults.
void InstallViewControllerHooks(ViewControllerHooks* hooks);
ViewControllerHooks& GetViewControllerHooks();

// --- The engine-driven and status-bar answers -----------------------------------

/// shouldAutorotateToInterfaceOrientation: under auto-rotation (5), whether
/// the orientation's bit is allowed; otherwise whether its code is the
/// requested orientation.
bool VornaShouldAutorotateToOrientation(int interfaceOrientation);
/// supportedInterfaceOrientations: under auto-rotation the masks of the
/// allowed orientations; otherwise the requested code's mask (2 for a code
/// outside 1 to 4).
int VornaSupportedOrientations();
/// shouldAutorotate: exactly when auto-rotation is requested.
bool VornaShouldAutorotate();
/// prefersStatusBarHidden: the bundle's "UIStatusBarHidden", true when absent.
bool VornaPrefersStatusBarHidden();
/// preferredStatusBarStyle: 1 (light content) for the bundle's
/// "UIStatusBarStyle" "UIStatusBarStyleBlackOpaque" or
/// "UIStatusBarStyleBlackTranslucent", otherwise 0.
int VornaPreferredStatusBarStyle();

// --- Controller classes' method tables ----------------------------------------

using ShouldAutorotateToOrientationMethod = bool (*)(int interfaceOrientation);
using SupportedOrientationsMethod = int (*)();
using BoolMethod = bool (*)();
using IntMethod = int (*)();

/// The rotation and status-bar questions a controller class answers itself;
/// null where it does not. One table per class, kept for the process.
struct ViewControllerMethods
{
    ShouldAutorotateToOrientationMethod shouldAutorotateToInterfaceOrientation = nullptr;
    SupportedOrientationsMethod supportedInterfaceOrientations = nullptr;
    BoolMethod shouldAutorotate = nullptr;
    BoolMethod prefersStatusBarHidden = nullptr;
    IntMethod preferredStatusBarStyle = nullptr;
};

/// Whether the system is older than 6.0 (the host's system version), where
/// the platform asks shouldAutorotateToInterfaceOrientation: instead of
/// shouldAutorotate and supportedInterfaceOrientations.
bool SystemAsksPre6Autorotation();

// Each adds only the methods the class does not answer yet.
/// shouldAutorotateToInterfaceOrientation:, and only before 6.0.
void AddPre6AutorotationMethod(ViewControllerMethods& cls, ShouldAutorotateToOrientationMethod method);
/// That one, supportedInterfaceOrientations and shouldAutorotate.
void AddAutorotationMethods(ViewControllerMethods& cls, ShouldAutorotateToOrientationMethod pre6,
                            SupportedOrientationsMethod supported, BoolMethod shouldAutorotate);
/// The three engine-driven rotation answers.
void AddVornaAutorotationMethods(ViewControllerMethods& cls);
/// prefersStatusBarHidden and preferredStatusBarStyle.
void AddStatusBarMethods(ViewControllerMethods& cls);
/// All five.
void AddDefaultViewControllerMethods(ViewControllerMethods& cls);

// --- Controllers ----------------------------------------------------------------

class ViewController
{
public:
    /// cls is the controller class's table (it outlives the controller).
    explicit ViewController(const ViewControllerMethods& cls);
    virtual ~ViewController() = default;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    /// The platform's interface orientation; portrait until the system
    /// rotates the controller.
    int GetInterfaceOrientation() const { return m_InterfaceOrientation; }
    void SetInterfaceOrientation(int interfaceOrientation) { m_InterfaceOrientation = interfaceOrientation; }
    bool wantsFullScreenLayout = false;

    // The platform's questions, through the class's table, else its defaults
    // (portrait only; rotate; all but upside down on a phone, all on a pad;
    // status bar shown; default style).
    bool ShouldAutorotateToInterfaceOrientation(int interfaceOrientation) const;
    int SupportedInterfaceOrientations() const;
    bool ShouldAutorotate() const;
    bool PrefersStatusBarHidden() const;
    int PreferredStatusBarStyle() const;

    /// The system turning the interface: before 6.0 when
    /// ShouldAutorotateToInterfaceOrientation agrees, from 6.0 on when
    /// ShouldAutorotate does and the orientation's mask bit is supported.
    /// Then WillRotate..., the new orientation, DidRotate... True when it
    /// turned (an orientation outside 1 to 4, or the current one, never does).
    bool RotateToInterfaceOrientation(int interfaceOrientation, double durationSeconds = 0.0);

    virtual void WillRotateToInterfaceOrientation(int interfaceOrientation, double durationSeconds) {}
    virtual void DidRotateFromInterfaceOrientation(int fromInterfaceOrientation) {}

private:
    const ViewControllerMethods& m_Class;
    int m_InterfaceOrientation = kInterfaceOrientationPortrait;
};

/// The base of the main window's controllers: it holds the main view and
/// tells it, the engine's observers and the animation switch of rotations.
class VornaViewControllerBase : public ViewController
{
public:
    using ViewController::ViewController;

    /// assignVornaView: the main view (not owned).
    void AssignVornaView(VornaView* view) { m_VornaView = view; }
    VornaView* GetVornaView() const { return m_VornaView; }
    /// The controller's own view (not owned).
    void SetView(GLView* view) { m_View = view; }
    GLView* GetView() const { return m_View; }

    /// Animations follow the engine's OS-autorotation setting; the main view
    /// hears willRotateTo: with the new code; "kVornaViewWillRotate" is
    /// posted with the controller as object.
    void WillRotateToInterfaceOrientation(int interfaceOrientation, double durationSeconds) override;
    /// "kVornaViewDidRotate" is posted with the controller as object, the
    /// view is laid out, the main view hears didRotate, animations go on.
    void DidRotateFromInterfaceOrientation(int fromInterfaceOrientation) override;

private:
    VornaView* m_VornaView = nullptr;
    GLView* m_View = nullptr;
};

/// The main window's root controller. It has no methods of its own:
/// AddDefaultViewControllerMethods(VornaDefaultViewController::Methods())
/// gives the class its rotation and status-bar answers (once per process is
/// enough; adding again changes nothing).
class VornaDefaultViewController : public VornaViewControllerBase
{
public:
    VornaDefaultViewController();
    static ViewControllerMethods& Methods();
};

/// A touch's gesture recognizer as the movie controller sees it: the
/// platform class's name and whether it is enabled.
struct GestureRecognizer
{
    std::string className;
    bool enabled = true;
};
inline constexpr const char kPinchGestureRecognizerClassName[] = "UIPinchGestureRecognizer";

/// The controller of full-screen movies.
class VornaVideoViewController : public ViewController
{
public:
    VornaVideoViewController();
    static ViewControllerMethods& Methods();
    /// Adds the engine-driven rotation answers to the class, once.
    static void Initialize();

    /// Hands its interface orientation's code to the application controller
    /// as the pending orientation, which the next frame applies to the game.
    void DidRotateFromInterfaceOrientation(int fromInterfaceOrientation) override;
    /// For every touch (its recognizers), disables each enabled recognizer
    /// that is exactly a pinch recognizer: the movie cannot be zoomed.
    void TouchesBegan(const std::vector<std::vector<GestureRecognizer*>>& touchesRecognizers);
    /// Resumes the engine.
    void ViewDidDisappear(bool animated);
};

/*
 * Answers the platform's questions about rotation and the status bar and carries out the turns
 * themselves. The adding functions fill a class's method table; a controller keeps a reference to
 * that table and falls back to platform defaults for empty slots. RotateToInterfaceOrientation
 * puts the questions, then calls the Will override, stores the new orientation and calls the Did
 * override, an order the overrides depend on. The engine-driven answers and the overrides reach
 * the engine through one shared hooks pointer, so installing other hooks changes the behaviour of
 * existing controllers too.
 */
#include "Classes/VornaAppController/ViewControllers.h"

#include "Classes/Vorna/ApplicationEntryPoints.h"
#include "Classes/Vorna/GLView.h"
#include "Classes/Vorna/GraphicsEntryPoints.h"
#include "Classes/Vorna/ShellMessages.h"
#include "Classes/VornaAppController/BundleInfo.h"
#include "Kits/Host/HostConfiguration.h"
#include "Kits/Host/HostNotificationCenter.h"
#include "Kits/Host/HostScreens.h"
#include "Runtime/Platform/SystemInfo.h"

namespace
{
constexpr int kAutoRotationCode = 5;
// The platform writes its angles as float(M_PI) and float(M_PI_2).
constexpr float kHalfTurnRadians = 3.1415927f;
constexpr float kQuarterTurnRadians = 1.5707964f;

ViewControllerHooks s_DefaultHooks;
// Never null, which lets GetViewControllerHooks return a reference without a check.
ViewControllerHooks* s_Hooks = &s_DefaultHooks;

bool IsInterfaceOrientation(int value)
{
    // The range test relies on the four orientation constants being consecutive.
    return value >= kInterfaceOrientationPortrait && value <= kInterfaceOrientationLandscapeLeft;
}

bool AutoRotationRequested()
{
    return GetViewControllerHooks().GetRequestedOrientation() == kAutoRotationCode;
}

// The first method put into a slot stays. This is what lets a class's own answers survive later
// additions and makes repeated additions harmless.
template <typename Method>
void AddIfMissing(Method& slot, Method method)
{
    if (!slot)
        slot = method;
}
}  // namespace

// --- Orientation arithmetic ----------------------------------------------------

int OrientationToVorna(int interfaceOrientation, int* outBit)
{
    // Landscape left, 4, gives code 4 and bit 1 << 3 = 8; a value such as 0 or 5 gives code 1 and
    // bit 1.
    const int code = IsInterfaceOrientation(interfaceOrientation) ? interfaceOrientation : 1;
    if (outBit)
        *outBit = 1 << (code - 1);
    return code;
}

int OrientationToIOS(int orientation)
{
    // The auto-rotation code 5 also ends up as portrait here, so callers that treat it specially
    // must test for it first.
    return IsInterfaceOrientation(orientation) ? orientation : kInterfaceOrientationPortrait;
}

ViewTransform TransformForOrientation(int orientation)
{
    switch (orientation)
    {
    case 2:
        return {kHalfTurnRadians};
    case 3:
        return {kQuarterTurnRadians};
    case 4:
        return {-kQuarterTurnRadians};
    default:
        return {};
    }
}

ViewRect BoundsForOrientation(int orientation)
{
    const HostScreen& screen = HostGetMainScreen();
    ViewRect bounds{0.0f, 0.0f, screen.widthPoints, screen.heightPoints};
    // A screen of 320 by 480 points becomes 480 by 320. The right-hand side is complete before it
    // is assigned, so the exchange needs no extra copy.
    if (orientation == 3 || orientation == 4)
        bounds = {bounds.y, bounds.x, bounds.height, bounds.width};
    return bounds;
}

void VornaOrientViewTransform(ShellView& view, int orientation)
{
    // The centre is not touched, so the view turns in place and its new bounds apply about the
    // same point.
    view.transform = TransformForOrientation(orientation);
    view.bounds = BoundsForOrientation(orientation);
}

void VornaOrientViewTransform(GLView& view, int orientation)
{
    const ViewRect bounds = BoundsForOrientation(orientation);
    view.SetBounds(bounds.width, bounds.height);
}

// --- Hooks -------------------------------------------------------------------------

int ViewControllerHooks::GetRequestedOrientation()
{
    return VornaGetRequestedOrientation();
}

bool ViewControllerHooks::IsOrientationAllowed(int orientationBit)
{
    return VornaIsOrientationAllowed(orientationBit);
}

bool ViewControllerHooks::UseOSAutorotation()
{
    return VornaUseOSAutorotation();
}

void ViewControllerHooks::Pause(bool pause)
{
    VornaPause(pause);
}

void InstallViewControllerHooks(ViewControllerHooks* hooks)
{
    // Just the pointer is kept, so installed hooks must stay alive until others, or null, are
    // installed.
    s_Hooks = hooks ? hooks : &s_DefaultHooks;
}

ViewControllerHooks& GetViewControllerHooks()
{
    return *s_Hooks;
}

// --- The engine-driven and status-bar answers -----------------------------------

bool VornaShouldAutorotateToOrientation(int interfaceOrientation)
{
    int bit = 0;
    const int code = OrientationToVorna(interfaceOrientation, &bit);
    ViewControllerHooks& hooks = GetViewControllerHooks();
    const int requested = hooks.GetRequestedOrientation();
    // Landscape right, 3, is tested as bit 4 here. Without auto-rotation a single code can match,
    // and a requested value outside 1 to 5 matches none, so every orientation is refused.
    if (requested == kAutoRotationCode)
        return hooks.IsOrientationAllowed(bit);
    return code == requested;
}

int VornaSupportedOrientations()
{
    ViewControllerHooks& hooks = GetViewControllerHooks();
    const int requested = hooks.GetRequestedOrientation();
    if (requested == kAutoRotationCode)
    {
        // The engine's bit for a code is 1 << (code - 1) and the platform's is 1 << code, so the
        // bits are translated one by one. Allowed bits 1 and 8, codes 1 and 4, give 2 | 16 = 18;
        // nothing allowed gives 0.
        int mask = 0;
        for (int code = 1; code <= 4; ++code)
            if (hooks.IsOrientationAllowed(1 << (code - 1)))
                mask |= InterfaceOrientationMask(OrientationToIOS(code));
        return mask;
    }
    return InterfaceOrientationMask(OrientationToIOS(requested));
}

bool VornaShouldAutorotate()
{
    // With a fixed orientation this is false, and from 6.0 on that alone makes
    // RotateToInterfaceOrientation refuse a turn, whatever the mask says.
    return AutoRotationRequested();
}

bool VornaPrefersStatusBarHidden()
{
    return GetMainBundleBool(kStatusBarHiddenKey, true);
}

int VornaPreferredStatusBarStyle()
{
    const HostValue* style = GetMainBundleValue(kStatusBarStyleKey);
    // A missing entry, or one that is not a string, counts as the default style, like an unknown
    // name.
    if (!style || !style->IsString())
        return 0;
    const std::string& name = style->GetString();
    return name == kStatusBarStyleBlackOpaque || name == kStatusBarStyleBlackTranslucent ? 1 : 0;
}

// --- Method tables -------------------------------------------------------------

bool SystemAsksPre6Autorotation()
{
    return CompareSystemVersions(GetHostConfiguration().systemVersion, "6.0") < 0;
}

void AddPre6AutorotationMethod(ViewControllerMethods& cls, ShouldAutorotateToOrientationMethod method)
{
    // From 6.0 on the slot stays as it was; RotateToInterfaceOrientation does not put that
    // question there.
    if (SystemAsksPre6Autorotation())
        AddIfMissing(cls.shouldAutorotateToInterfaceOrientation, method);
}

void AddAutorotationMethods(ViewControllerMethods& cls, ShouldAutorotateToOrientationMethod pre6,
                            SupportedOrientationsMethod supported, BoolMethod shouldAutorotate)
{
    AddPre6AutorotationMethod(cls, pre6);
    AddIfMissing(cls.supportedInterfaceOrientations, supported);
    AddIfMissing(cls.shouldAutorotate, shouldAutorotate);
}

void AddVornaAutorotationMethods(ViewControllerMethods& cls)
{
    AddAutorotationMethods(cls, VornaShouldAutorotateToOrientation, VornaSupportedOrientations,
                           VornaShouldAutorotate);
}

void AddStatusBarMethods(ViewControllerMethods& cls)
{
    AddIfMissing(cls.prefersStatusBarHidden, &VornaPrefersStatusBarHidden);
    AddIfMissing(cls.preferredStatusBarStyle, &VornaPreferredStatusBarStyle);
}

void AddDefaultViewControllerMethods(ViewControllerMethods& cls)
{
    AddVornaAutorotationMethods(cls);
    AddStatusBarMethods(cls);
}

// --- ViewController ------------------------------------------------------------

ViewController::ViewController(const ViewControllerMethods& cls) : m_Class(cls) {}

bool ViewController::ShouldAutorotateToInterfaceOrientation(int interfaceOrientation) const
{
    if (m_Class.shouldAutorotateToInterfaceOrientation)
        return m_Class.shouldAutorotateToInterfaceOrientation(interfaceOrientation);
    return interfaceOrientation == kInterfaceOrientationPortrait;
}

int ViewController::SupportedInterfaceOrientations() const
{
    if (m_Class.supportedInterfaceOrientations)
        return m_Class.supportedInterfaceOrientations();
    if (GetHostConfiguration().deviceIdiom == HostDeviceIdiom::Pad)
        return kInterfaceOrientationMaskAll;
    // All four bits without upside down: 30 & ~4 = 26.
    return kInterfaceOrientationMaskAll & ~InterfaceOrientationMask(kInterfaceOrientationPortraitUpsideDown);
}

bool ViewController::ShouldAutorotate() const
{
    return m_Class.shouldAutorotate ? m_Class.shouldAutorotate() : true;
}

bool ViewController::PrefersStatusBarHidden() const
{
    return m_Class.prefersStatusBarHidden ? m_Class.prefersStatusBarHidden() : false;
}

int ViewController::PreferredStatusBarStyle() const
{
    return m_Class.preferredStatusBarStyle ? m_Class.preferredStatusBarStyle() : 0;
}

bool ViewController::RotateToInterfaceOrientation(int interfaceOrientation, double durationSeconds)
{
    if (!IsInterfaceOrientation(interfaceOrientation) || interfaceOrientation == m_InterfaceOrientation)
        return false;
    // One of the two sets of questions is put, never both. From 6.0 on a false ShouldAutorotate
    // ends the test before the mask is asked for.
    const bool permitted = SystemAsksPre6Autorotation()
                               ? ShouldAutorotateToInterfaceOrientation(interfaceOrientation)
                               : ShouldAutorotate() &&
                                     (SupportedInterfaceOrientations() & InterfaceOrientationMask(interfaceOrientation));
    if (!permitted)
        return false;
    // Saved because the member is overwritten before the Did override, which receives the old
    // orientation. During Will the getter still gives the old value and during Did the new one.
    const int from = m_InterfaceOrientation;
    WillRotateToInterfaceOrientation(interfaceOrientation, durationSeconds);
    m_InterfaceOrientation = interfaceOrientation;
    DidRotateFromInterfaceOrientation(from);
    return true;
}

// --- VornaViewControllerBase ---------------------------------------------------

void VornaViewControllerBase::WillRotateToInterfaceOrientation(int interfaceOrientation, double)
{
    // The switch is process-wide and keeps this setting through the turn, until
    // DidRotateFromInterfaceOrientation turns it on again.
    SetViewAnimationsEnabled(GetViewControllerHooks().UseOSAutorotation());
    if (m_VornaView)
        m_VornaView->WillRotateTo(OrientationToVorna(interfaceOrientation));
    HostDefaultNotificationCenter().Post(kViewWillRotateNotification, this);
}

void VornaViewControllerBase::DidRotateFromInterfaceOrientation(int)
{
    // Observers hear of the turn before the view is laid out, and the main view after it.
    HostDefaultNotificationCenter().Post(kViewDidRotateNotification, this);
    if (m_View)
        m_View->LayoutSubviews();
    if (m_VornaView)
        m_VornaView->DidRotate();
    // Comes last so that the layout above still runs under the setting chosen when the turn began.
    SetViewAnimationsEnabled(true);
}

// --- VornaDefaultViewController ------------------------------------------------

VornaDefaultViewController::VornaDefaultViewController() : VornaViewControllerBase(Methods()) {}

ViewControllerMethods& VornaDefaultViewController::Methods()
{
    // Starts empty, so the platform defaults apply until methods are added. Controllers refer to
    // this table rather than copy it, so later additions reach those already built.
    static ViewControllerMethods s_Methods;
    return s_Methods;
}

// --- VornaVideoViewController --------------------------------------------------

VornaVideoViewController::VornaVideoViewController() : ViewController(Methods()) {}

ViewControllerMethods& VornaVideoViewController::Methods()
{
    static ViewControllerMethods s_Methods;
    return s_Methods;
}

void VornaVideoViewController::Initialize()
{
    static bool s_Initialized = false;
    if (s_Initialized)
        return;
    s_Initialized = true;
    // Fills the rotation slots alone; as long as nothing else is added, the status-bar questions
    // get the platform defaults.
    AddVornaAutorotationMethods(Methods());
}

void VornaVideoViewController::DidRotateFromInterfaceOrientation(int)
{
    // The getter already holds the new orientation here, because it is stored before this call.
    // The default hooks ignore the value.
    GetViewControllerHooks().SetPendingOrientation(OrientationToVorna(GetInterfaceOrientation()));
}

void VornaVideoViewController::TouchesBegan(const std::vector<std::vector<GestureRecognizer*>>& touchesRecognizers)
{
    // Null entries are skipped, and the class name must match in full, so a recognizer of a
    // derived class with another name stays enabled.
    for (const auto& recognizers : touchesRecognizers)
        for (GestureRecognizer* recognizer : recognizers)
            if (recognizer && recognizer->enabled && recognizer->className == kPinchGestureRecognizerClassName)
                recognizer->enabled = false;
}

void VornaVideoViewController::ViewDidDisappear(bool)
{
    // Done for animated and plain disappearances alike, without asking whether the engine was
    // paused.
    GetViewControllerHooks().Pause(false);
}

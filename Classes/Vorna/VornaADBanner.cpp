/*
 * Keeps an ad view inside a parent and places it by recomputing its centre from the layout code,
 * the parent's bounds and whether the banner is showing. Layout setters, rotation notifications
 * and failed loads update their part of that state and then run LayoutBannerImpl, which also
 * refreshes the rectangle that touch input holds by pointer. Ad callbacks pause or resume the
 * engine and pass banner events on to it.
 */
#include "Classes/Vorna/VornaADBanner.h"

#include "Classes/Vorna/ApplicationEntryPoints.h"
#include "Classes/Vorna/ScreenTakeover.h"
#include "Classes/Vorna/ShellMessages.h"
#include "Classes/VornaAppController/AppControllerEntryPoints.h"
#include "Classes/VornaAppController/ViewControllers.h"
#include "Classes/VornaAppController/VornaAppController.h"
#include "Kits/Host/HostNotificationCenter.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Platform/InputEntryPoints.h"

namespace
{
// The vertical field: 0 top, 1 bottom, 2 centre, 3 the user's.
// The horizontal field: 0 left, 1 right, 2 centre, 3 the user's.
constexpr int kPlaceStart = 0;
constexpr int kPlaceEnd = 1;
constexpr int kPlaceCentre = 2;

// Returns a centre coordinate, not an edge, so start and end step in by half the banner. With a
// parent extent of 480 and a banner extent of 50, start gives 25, end 455 and centre 240. Field 3
// returns user as it is, without clamping.
float Place(int field, float parentExtent, float bannerExtent, float user)
{
    switch (field)
    {
    case kPlaceCentre: return parentExtent * 0.5f;
    case kPlaceEnd: return parentExtent - bannerExtent * 0.5f;
    case kPlaceStart: return bannerExtent * 0.5f;
    default: return user;
    }
}
}  // namespace

VornaADBanner::VornaADBanner(ShellView& parent, int layout, AdType type)
    : m_View(type, ViewRect{0.0f, 0.0f, parent.bounds.width, parent.bounds.height}), m_BannerLayout(layout)
{
    m_View.contentScaleFactor = VornaGetMainScreenScale();
    m_View.flexibleSize = true;
    m_View.ad.SetDelegate(this);
    parent.AddSubview(m_View);

    // A virtual call in a constructor runs this class's version, so a subclass's OrientBannerImpl
    // is first reached on a rotation.
    OrientBannerImpl(GetAppControllerState().statusBarOrientation);
    LayoutBannerImpl();

    HostNotificationCenter& center = HostDefaultNotificationCenter();
    m_WillRotateToken =
        center.AddObserver(kViewWillRotateNotification, nullptr, [this](const HostNotification&) { OrientationWillChange(); });
    m_DidRotateToken = center.AddObserver(kViewDidRotateNotification, nullptr, [this](const HostNotification& note) {
        // Only the main window's controllers post these, with themselves.
        const auto* controller = static_cast<const VornaViewControllerBase*>(note.object);
        OrientationDidChange(controller != nullptr ? controller->GetInterfaceOrientation()
                                                   : GetAppControllerState().statusBarOrientation);
    });

    // Every banner, whatever its type, has its touches measured in the main
    // view.
    VornaRegisterADBannerView(&m_TouchView, 1);
}

// Undoes the constructor's registrations while the members still exist: the observers capture
// this, the registry holds the address of m_TouchView, and the ad has this as its delegate.
VornaADBanner::~VornaADBanner()
{
    HostNotificationCenter& center = HostDefaultNotificationCenter();
    center.RemoveObserver(m_WillRotateToken);
    center.RemoveObserver(m_DidRotateToken);
    VornaUnregisterADBannerView(&m_TouchView);
    m_View.ad.SetDelegate(nullptr);
    m_View.RemoveFromSuperview();
}

float VornaADBanner::LayoutX(const ShellView& parent) const
{
    const float parentWidth = parent.bounds.width;
    const bool rectangle = m_View.ad.GetAdType() == AdType::MediumRectangle;
    if (m_BannerLayout == kADBannerManualLayout)
        return rectangle ? m_UserLayoutCenter.x : parentWidth * 0.5f;
    if (!rectangle)
        return parentWidth * 0.5f;
    // Layout 9 is binary 1001: the horizontal field here is 2, centre, and the vertical field in
    // LayoutY is 1, bottom.
    return Place((m_BannerLayout >> 2) & 3, parentWidth, m_View.bounds.width, m_UserLayoutCenter.x);
}

float VornaADBanner::LayoutY(const ShellView& parent) const
{
    const float parentHeight = parent.bounds.height;
    // Tested before the layout code, so no layout can bring a banner that is not showing into
    // view. In a parent 480 high, a banner 50 high gets centre 530 and top edge 505.
    if (!m_ShowingBanner)
        return parentHeight + m_View.bounds.height;
    // The manual code must be caught before the masking: -1 & 3 is 3, which the mask for a
    // standard banner would turn into 1, the bottom.
    if (m_BannerLayout == kADBannerManualLayout)
        return m_UserLayoutCenter.y;
    int field = m_BannerLayout & 3;
    if (m_View.ad.GetAdType() == AdType::Banner)
        field &= 1;
    return Place(field, parentHeight, m_View.bounds.height, m_UserLayoutCenter.y);
}

void VornaADBanner::LayoutBannerImpl()
{
    ShellView* parent = m_View.GetSuperview();
    if (parent == nullptr)
        return;
    // The size first, so that the centre is placed for the size the banner
    // ends up with.
    const AdSize size = m_View.ad.SizeThatFits(AdSize{parent->bounds.width, parent->bounds.height});
    m_View.bounds.width = size.width;
    m_View.bounds.height = size.height;
    m_View.center = ViewPoint{LayoutX(*parent), LayoutY(*parent)};
    m_TouchView.origin = Vector2f(m_View.center.x - size.width * 0.5f, m_View.center.y - size.height * 0.5f);
    m_TouchView.size = Vector2f(size.width, size.height);
    parent->LayoutSubviews();
}

void VornaADBanner::LayoutBanner(int layout)
{
    m_BannerLayout = layout;
    LayoutBannerImpl();
}

void VornaADBanner::PositionForUserLayout(const ViewPoint& center)
{
    m_UserLayoutCenter = center;
    LayoutBannerImpl();
}

void VornaADBanner::ShowBanner(bool show)
{
    // The view is unhidden even when show is false, because the layout then moves it below the
    // parent. m_ShowingBanner must be set before the layout, since LayoutY reads it.
    m_View.hidden = false;
    m_ShowingBanner = show;
    LayoutBannerImpl();
}

void VornaADBanner::OrientationWillChange()
{
    m_View.hidden = true;
}

void VornaADBanner::OrientationDidChange(int interfaceOrientation)
{
    if (m_ShowingBanner)
        m_View.hidden = false;
    OrientBannerImpl(interfaceOrientation);
    LayoutBannerImpl();
}

bool VornaADBanner::BannerViewActionShouldBegin(AdBannerView&, bool willLeaveApplication)
{
    // Another application takes over: this one resigns active, which pauses
    // the engine on its own.
    if (!willLeaveApplication)
        GetScreenTakeoverHooks().PauseEngine(true);
    return true;
}

void VornaADBanner::BannerViewActionDidFinish(AdBannerView&)
{
    GetScreenTakeoverHooks().PauseEngine(false);
    VornaADBannerActionFinished();
}

void VornaADBanner::BannerViewDidLoadAd(AdBannerView&)
{
    VornaADBannerLoaded();
}

void VornaADBanner::BannerViewDidFailToReceiveAd(AdBannerView&, const ServiceError& error)
{
    PrintConsole(kADBannerErrorFormat, error.localizedDescription.value_or("").c_str());
    // A later successful load does not bring the banner back, as BannerViewDidLoadAd only reports
    // it; ShowBanner has to be called again.
    m_ShowingBanner = false;
    LayoutBannerImpl();
}

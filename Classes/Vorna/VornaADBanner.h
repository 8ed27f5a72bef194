#pragma once
// VornaADBanner: an ad banner placed inside a parent view at a layout
// position, kept in place across rotations. While the user follows the ad
// (other than into another application) the engine is paused; a loaded ad
// and a finished tap become the engine's banner events.
//
// The layout code: -1 is the manual layout (the user's centre); otherwise
// bits 0 and 1 give the vertical place (0 top, 1 bottom, 2 centre, 3 the
// user's y) and bits 2 and 3 the horizontal one (0 left, 1 right, 2 centre,
// 3 the user's x). A standard banner honours only bit 0 and is always
// centred horizontally; a medium rectangle honours both fields. A banner not
// showing waits below the parent's bottom edge.
//
// Main thread only.
#include "Classes/VornaAppController/ShellView.h"
#include "Kits/Services/AdServices.h"
#include "Runtime/Platform/TouchInput.h"

/// The banner's view: the ad itself, as a view of the shell.
class ADBannerShellView : public ShellView
{
public:
    explicit ADBannerShellView(AdType type, const ViewRect& frame) : ShellView(frame), ad(type) {}
    AdBannerView ad;
    bool hidden = false;
};

inline constexpr int kADBannerManualLayout = -1;

class VornaADBanner : private AdBannerViewDelegate
{
public:
    /// initWithParent:layout:type: the banner view fills the parent's bounds
    /// until its first layout, starts hidden below the parent, and is
    /// registered with touch input (registry 1, measured in the main view).
    VornaADBanner(ShellView& parent, int layout, AdType type = AdType::Banner);
    /// Stops observing rotations, leaves the registries and the parent.
    virtual ~VornaADBanner();
    VornaADBanner(const VornaADBanner&) = delete;
    VornaADBanner& operator=(const VornaADBanner&) = delete;

    ADBannerShellView& GetView() { return m_View; }
    const PlatformView& GetTouchView() const { return m_TouchView; }
    /// Whether the banner should be visible.
    bool IsAdVisible() const { return m_ShowingBanner; }

    void LayoutBanner(int layout);
    void PositionForUserLayout(const ViewPoint& center);
    void ShowBanner(bool show);

    /// The centre the layout gives inside parent, for the banner's current
    /// size.
    float LayoutX(const ShellView& parent) const;
    float LayoutY(const ShellView& parent) const;

    /// Rotations: the banner hides while the parent turns.
    void OrientationWillChange();
    /// interfaceOrientation: the rotated controller's.
    void OrientationDidChange(int interfaceOrientation);

protected:
    /// A hook for subclasses: the banner's content for an interface
    /// orientation.
    virtual void OrientBannerImpl(int interfaceOrientation) { (void)interfaceOrientation; }

private:
    void LayoutBannerImpl();

    bool BannerViewActionShouldBegin(AdBannerView& banner, bool willLeaveApplication) override;
    void BannerViewActionDidFinish(AdBannerView& banner) override;
    void BannerViewDidLoadAd(AdBannerView& banner) override;
    void BannerViewDidFailToReceiveAd(AdBannerView& banner, const ServiceError& error) override;

    ADBannerShellView m_View;
    PlatformView m_TouchView;  // the banner's frame, for touch input's registry
    ViewPoint m_UserLayoutCenter;
    int m_BannerLayout;
    bool m_ShowingBanner = false;
    int m_WillRotateToken = 0;
    int m_DidRotateToken = 0;
};

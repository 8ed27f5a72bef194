#pragma once
// AdServices: the platform's banner and full-screen (interstitial) ads. This
// host has no ad network, so no ad ever loads by itself: a banner stays empty
// and an interstitial never becomes ready. Tests stand for the network
// through the Script* calls, which deliver exactly what the network would
// (a loaded ad, a failure, a tap and its end) to the object's delegate.
//
// Presenting, and scripting, is logged through AdServicesLog's sink. Main
// thread only, like the platform's ad views.
#include <functional>
#include <string>

#include "Kits/Services/ServiceError.h"

enum class AdType
{
    Banner = 0,           // the standard strip across the screen
    MediumRectangle = 1,  // 300 x 250 points
};

/// Sizes in points.
struct AdSize
{
    float width = 0.0f;
    float height = 0.0f;
    bool operator==(const AdSize&) const = default;
};

/// A standard banner is 50 points tall, a medium rectangle 300 x 250.
inline constexpr AdSize kMediumRectangleAdSize{300.0f, 250.0f};
inline constexpr float kBannerAdHeight = 50.0f;
inline constexpr float kBannerAdDefaultWidth = 320.0f;

class AdBannerView;
class AdInterstitial;

class AdBannerViewDelegate
{
public:
    virtual ~AdBannerViewDelegate() = default;
    /// The user tapped the ad; willLeaveApplication when the ad opens
    /// another application. Returning false cancels the action.
    virtual bool BannerViewActionShouldBegin(AdBannerView& banner, bool willLeaveApplication) = 0;
    virtual void BannerViewActionDidFinish(AdBannerView& banner) = 0;
    virtual void BannerViewDidLoadAd(AdBannerView& banner) = 0;
    virtual void BannerViewDidFailToReceiveAd(AdBannerView& banner, const ServiceError& error) = 0;
};

class AdBannerView
{
public:
    explicit AdBannerView(AdType type = AdType::Banner);
    AdBannerView(const AdBannerView&) = delete;
    AdBannerView& operator=(const AdBannerView&) = delete;

    AdType GetAdType() const { return m_Type; }
    /// Not owned; null hears nothing.
    void SetDelegate(AdBannerViewDelegate* delegate) { m_Delegate = delegate; }
    AdBannerViewDelegate* GetDelegate() const { return m_Delegate; }
    /// The size the ad takes inside a parent of the given size: a banner
    /// spans the parent's width, a medium rectangle keeps its size.
    AdSize SizeThatFits(const AdSize& parent) const;
    bool IsBannerLoaded() const { return m_Loaded; }
    /// Whether an action (the ad's full-screen page) is running.
    bool IsActionInProgress() const { return m_ActionInProgress; }

    // --- The network's side, for tests ---
    void ScriptAdLoaded();
    void ScriptLoadFailed(const ServiceError& error);
    /// A tap: asks the delegate; the action starts when it agrees and the ad
    /// has loaded. Returns whether it started.
    bool ScriptTap(bool willLeaveApplication);
    /// The running action ends (the user closed the ad's page).
    void ScriptActionFinished();

private:
    AdType m_Type;
    AdBannerViewDelegate* m_Delegate = nullptr;
    bool m_Loaded = false;
    bool m_ActionInProgress = false;
};

class AdInterstitialDelegate
{
public:
    virtual ~AdInterstitialDelegate() = default;
    virtual void InterstitialAdDidLoad(AdInterstitial& ad) = 0;
    virtual void InterstitialAdDidFail(AdInterstitial& ad, const ServiceError& error) = 0;
    /// The loaded ad expired before it was shown.
    virtual void InterstitialAdDidUnload(AdInterstitial& ad) = 0;
    /// The user closed the presented ad.
    virtual void InterstitialAdActionDidFinish(AdInterstitial& ad) = 0;
};

class AdInterstitial
{
public:
    AdInterstitial() = default;
    AdInterstitial(const AdInterstitial&) = delete;
    AdInterstitial& operator=(const AdInterstitial&) = delete;

    void SetDelegate(AdInterstitialDelegate* delegate) { m_Delegate = delegate; }
    AdInterstitialDelegate* GetDelegate() const { return m_Delegate; }
    bool IsLoaded() const { return m_Loaded; }
    bool IsPresented() const { return m_Presented; }
    /// Shows the ad over the presenter (only compared, never followed).
    /// False, and a log line, when no ad has loaded: nothing is shown.
    bool PresentFromViewController(const void* presenter);

    // --- The network's side, for tests ---
    void ScriptAdLoaded();
    void ScriptLoadFailed(const ServiceError& error);
    void ScriptUnloaded();
    /// The user closes the presented ad.
    void ScriptActionFinished();

private:
    AdInterstitialDelegate* m_Delegate = nullptr;
    bool m_Loaded = false;
    bool m_Presented = false;
};

/// Where the ads' log lines go; null (the default): nowhere.
using AdServicesLogSink = std::function<void(const std::string& line)>;
void SetAdServicesLogSink(AdServicesLogSink sink);

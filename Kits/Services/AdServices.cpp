/*
 * Keeps the state of banner and interstitial ads and passes each scripted event on to the object's
 * delegate. Loading sets a flag that a tap or a presentation later requires, and finishing acts
 * only on something that was started. Handlers update the flags before announcing an event, so a
 * delegate that queries the ad sees the new state. Log lines go to one sink shared by all ads.
 */
#include "Kits/Services/AdServices.h"

#include "Kits/Host/HostFormat.h"
#include "Kits/Services/ServicesMessages.h"

namespace
{
AdServicesLogSink s_LogSink;

void Log(const std::string& line)
{
    if (s_LogSink)
        s_LogSink(line);
}

const char* DescriptionOf(const ServiceError& error)
{
    return error.localizedDescription ? error.localizedDescription->c_str() : "";
}
}  // namespace

void SetAdServicesLogSink(AdServicesLogSink sink)
{
    s_LogSink = std::move(sink);
}

// --- Banner ---

AdBannerView::AdBannerView(AdType type) : m_Type(type) {}

// The parent's height is ignored. A width of zero or less falls back to 320, so a parent not yet
// laid out still gets a usable strip.
AdSize AdBannerView::SizeThatFits(const AdSize& parent) const
{
    if (m_Type == AdType::MediumRectangle)
        return kMediumRectangleAdSize;
    return AdSize{parent.width > 0.0f ? parent.width : kBannerAdDefaultWidth, kBannerAdHeight};
}

void AdBannerView::ScriptAdLoaded()
{
    m_Loaded = true;
    Log(kAdScriptedBannerLoaded);
    if (m_Delegate)
        m_Delegate->BannerViewDidLoadAd(*this);
}

void AdBannerView::ScriptLoadFailed(const ServiceError& error)
{
    m_Loaded = false;
    Log(HostFormatText(kAdScriptedBannerFailed, DescriptionOf(error)));
    if (m_Delegate)
        m_Delegate->BannerViewDidFailToReceiveAd(*this, error);
}

bool AdBannerView::ScriptTap(bool willLeaveApplication)
{
    if (!m_Loaded || m_ActionInProgress)
        return false;
    // Asked before the flag is set, so a refusal leaves nothing to undo. Without a delegate the
    // action simply starts.
    if (m_Delegate && !m_Delegate->BannerViewActionShouldBegin(*this, willLeaveApplication))
        return false;
    m_ActionInProgress = true;
    return true;
}

void AdBannerView::ScriptActionFinished()
{
    if (!m_ActionInProgress)
        return;
    m_ActionInProgress = false;
    if (m_Delegate)
        m_Delegate->BannerViewActionDidFinish(*this);
}

// --- Interstitial ---

bool AdInterstitial::PresentFromViewController(const void* presenter)
{
    // A null presenter is refused and logged just like an ad that has not loaded.
    if (!m_Loaded || presenter == nullptr)
    {
        Log(kAdInterstitialNotShown);
        return false;
    }
    m_Presented = true;
    return true;
}

void AdInterstitial::ScriptAdLoaded()
{
    m_Loaded = true;
    Log(kAdScriptedInterstitialLoaded);
    if (m_Delegate)
        m_Delegate->InterstitialAdDidLoad(*this);
}

void AdInterstitial::ScriptLoadFailed(const ServiceError& error)
{
    m_Loaded = false;
    Log(HostFormatText(kAdScriptedInterstitialFailed, DescriptionOf(error)));
    if (m_Delegate)
        m_Delegate->InterstitialAdDidFail(*this, error);
}

void AdInterstitial::ScriptUnloaded()
{
    m_Loaded = false;
    m_Presented = false;
    if (m_Delegate)
        m_Delegate->InterstitialAdDidUnload(*this);
}

void AdInterstitial::ScriptActionFinished()
{
    if (!m_Presented)
        return;
    m_Presented = false;
    // Presenting again therefore needs another load first.
    m_Loaded = false;  // an interstitial is shown once
    if (m_Delegate)
        m_Delegate->InterstitialAdActionDidFinish(*this);
}

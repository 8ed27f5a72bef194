#pragma once
// VornaInterstitialAd: a full-screen ad shown from a view controller. The
// engine is paused while it shows; a loaded ad becomes the engine's
// interstitial event. An ad that fails to load is replaced by a fresh one at
// once; one that was shown or expired is replaced when auto-reload is on.
//
// Main thread only.
#include <memory>

#include "Kits/Services/AdServices.h"

class AppViewController;

class VornaInterstitialAd : private AdInterstitialDelegate
{
public:
    /// controller: what the ad is shown from (not owned, outlives the ad).
    VornaInterstitialAd(AppViewController* controller, bool autoReload);
    ~VornaInterstitialAd() override;
    VornaInterstitialAd(const VornaInterstitialAd&) = delete;
    VornaInterstitialAd& operator=(const VornaInterstitialAd&) = delete;

    /// The current ad; null after UnloadAD.
    AdInterstitial* GetView() const { return m_View.get(); }
    /// Pauses the engine and shows the ad. An ad that shows nothing (none
    /// loaded) resumes the engine at once, since nothing would end the pause.
    void Show();
    void UnloadAD();
    /// A fresh ad in place of the current one.
    void ReloadAD();

private:
    void InterstitialAdDidLoad(AdInterstitial& ad) override;
    void InterstitialAdDidFail(AdInterstitial& ad, const ServiceError& error) override;
    void InterstitialAdDidUnload(AdInterstitial& ad) override;
    void InterstitialAdActionDidFinish(AdInterstitial& ad) override;
    void AdIsOver();

    std::unique_ptr<AdInterstitial> m_View;
    // The ad let go of last: its own callback may be what let go of it, so it
    // lives until the next one is let go of.
    std::unique_ptr<AdInterstitial> m_Released;
    AppViewController* m_PresentController;
    bool m_AutoReload;
};

/*
 * Owns one interstitial ad at a time and ties the engine's pause to its presentation. Show pauses,
 * and the unload and finish callbacks both end in AdIsOver, which resumes the engine and then
 * replaces or drops the ad.
 */
#include "Classes/Vorna/VornaInterstitialAd.h"

#include "Classes/Vorna/ApplicationEntryPoints.h"
#include "Classes/Vorna/ScreenTakeover.h"
#include "Classes/Vorna/ShellMessages.h"
#include "Runtime/Core/Log/Log.h"

VornaInterstitialAd::VornaInterstitialAd(AppViewController* controller, bool autoReload)
    : m_View(std::make_unique<AdInterstitial>()), m_PresentController(controller), m_AutoReload(autoReload)
{
    m_View->SetDelegate(this);
}

VornaInterstitialAd::~VornaInterstitialAd()
{
    if (m_View)
        m_View->SetDelegate(nullptr);
}

void VornaInterstitialAd::Show()
{
    ScreenTakeoverHooks& hooks = GetScreenTakeoverHooks();
    hooks.PauseEngine(true);
    if (!m_View || !m_View->PresentFromViewController(m_PresentController))
        hooks.PauseEngine(false);
}

void VornaInterstitialAd::UnloadAD()
{
    if (m_View)
        m_View->SetDelegate(nullptr);
    // Moving the ad here instead of destroying it keeps it alive while its own callback is still
    // on the stack. The ad held before is destroyed by this assignment, and a second call in a row
    // moves in null, which frees the held one too.
    m_Released = std::move(m_View);
}

void VornaInterstitialAd::ReloadAD()
{
    UnloadAD();
    m_View = std::make_unique<AdInterstitial>();
    m_View->SetDelegate(this);
}

void VornaInterstitialAd::InterstitialAdDidLoad(AdInterstitial&)
{
    VornaADInterstitialLoaded();
}

void VornaInterstitialAd::InterstitialAdDidFail(AdInterstitial&, const ServiceError& error)
{
    PrintConsole(kADInterstitialErrorFormat, error.localizedDescription.value_or("").c_str());
    ReloadAD();
}

void VornaInterstitialAd::InterstitialAdDidUnload(AdInterstitial&)
{
    AdIsOver();
}

void VornaInterstitialAd::InterstitialAdActionDidFinish(AdInterstitial&)
{
    AdIsOver();
}

void VornaInterstitialAd::AdIsOver()
{
    GetScreenTakeoverHooks().PauseEngine(false);
    if (m_AutoReload)
        ReloadAD();
    else
        UnloadAD();
}

/*
 * Plays a full-screen movie while the player is paused, and takes it down when it ends, leaves
 * full screen or is stopped. InitAndPlay makes the context current and queues
 * ActuallyStartTheMovie, which creates the player, observes its notifications and presents it. A
 * touch, a notification, StopCurrentMovie and a failed creation all end in Finish. The
 * current-context pointer is a strong reference, so a movie goes on when the caller drops its own.
 */
#include "Classes/Vorna/MoviePlayer.h"

#include "Classes/Vorna/DisplayManager.h"
#include "Classes/Vorna/ScreenTakeover.h"
#include "Classes/Vorna/ShellMessages.h"
#include "Classes/VornaAppController/ViewControllers.h"
#include "Kits/Host/HostNotificationCenter.h"
#include "Kits/Host/HostRunLoop.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Player/PlayerStartup.h"

namespace
{
bool s_MoviePlaying = false;
std::shared_ptr<MoviePlayerContext> s_CurrentContext;

// The platform's control style that shows no controls; set first so that
// the chosen style applies to a player in full screen.
constexpr int kMovieControlStyleFullscreen = 1;
}  // namespace

// --- MoviePlayer ---

void MoviePlayer::PostPlaybackDidFinish()
{
    HostDefaultNotificationCenter().Post(kMoviePlayerPlaybackDidFinishNotification, this);
}

void MoviePlayer::PostDidExitFullscreen()
{
    HostDefaultNotificationCenter().Post(kMoviePlayerDidExitFullscreenNotification, this);
}

// --- CancelMovieView ---

void CancelMovieView::TouchesEnded()
{
    // Copied to a local because Finish destroys this view while Stop is still running; no member
    // may be touched after that call.
    MoviePlayerContext* context = m_Context;
    RemoveFromSuperview();
    context->Stop();  // releases this view
}

// --- MoviePlayerContext ---

MoviePlayerContext::~MoviePlayerContext()
{
    // Covers a context destroyed without Finish; once Finish has run, both tokens are already 0.
    HostNotificationCenter& center = HostDefaultNotificationCenter();
    center.RemoveObserver(m_DidFinishToken);
    center.RemoveObserver(m_DidExitFullscreenToken);
}

bool MoviePlayerContext::IsPlaying()
{
    return s_MoviePlaying;
}

MoviePlayerContext* MoviePlayerContext::CurrentPlayingContext()
{
    return s_CurrentContext.get();
}

void MoviePlayerContext::InitAndPlay(const std::string& url, const MovieColor& backgroundColor, int controlMode,
                                     int scalingMode, bool cancelOnTouch)
{
    // Set before the start is queued, so IsPlaying is already true while the movie waits for its
    // turn.
    s_MoviePlaying = true;
    s_CurrentContext = shared_from_this();
    GetScreenTakeoverHooks().SetPlayerPause(kPlayerPaused);

    m_MovieController.reset();
    m_MoviePlayer.reset();
    m_AuxView.reset();
    m_BackgroundColor = backgroundColor;
    m_ControlMode = controlMode;
    m_ScalingMode = scalingMode;
    m_CancelOnTouch = cancelOnTouch;

    // The strong pointer keeps the context alive until its turn even if Stop has dropped it
    // meanwhile, and url is copied because the caller's string may be gone by then. With a run
    // loop, InitAndPlay queues the start; without one, the movie starts inside the call.
    auto start = [self = shared_from_this(), url] { self->ActuallyStartTheMovie(url); };
    if (HostRunLoop* loop = HostGetMainRunLoop())
        loop->PerformAfterDelay(0.0, std::move(start));
    else
        start();
}

void MoviePlayerContext::ActuallyStartTheMovie(const std::string& url)
{
    // Stopped before its turn came: nothing to start.
    if (s_CurrentContext.get() != this)
        return;
    ScreenTakeoverHooks& hooks = GetScreenTakeoverHooks();

    VornaVideoViewController::Initialize();
    std::unique_ptr<MoviePlayer> player = hooks.CreateMoviePlayer(url);
    if (!player)
    {
        LogError(FormatLogText(kMovieCannotBePlayedFormat, url.c_str()));
        // Finish does not touch the pause, so the one set in InitAndPlay is lifted right after it.
        Finish();
        hooks.SetPlayerPause(kPlayerRunning);
        return;
    }
    m_MovieController = std::make_unique<VornaVideoViewController>();
    m_MoviePlayer = std::move(player);
    m_MoviePlayer->backgroundColor = m_BackgroundColor;
    m_MoviePlayer->controlStyle = kMovieControlStyleFullscreen;
    m_MoviePlayer->controlStyle = m_ControlMode;
    m_MoviePlayer->scalingMode = m_ScalingMode;

    HostNotificationCenter& center = HostDefaultNotificationCenter();
    // A strong pointer in the handler would keep the context alive for as long as the observer is
    // registered. With a weak one, a notification that arrives after its destruction does nothing.
    const std::weak_ptr<MoviePlayerContext> weak = weak_from_this();
    const auto onFinish = [weak](const HostNotification&) {
        if (std::shared_ptr<MoviePlayerContext> context = weak.lock())
            context->MoviePlayBackDidFinish();
    };
    m_DidFinishToken = center.AddObserver(kMoviePlayerPlaybackDidFinishNotification, m_MoviePlayer.get(), onFinish);
    m_DidExitFullscreenToken =
        center.AddObserver(kMoviePlayerDidExitFullscreenNotification, m_MoviePlayer.get(), onFinish);

    // The hook only borrows the controller; the context owns it until Finish moves it into
    // DismissMovieController.
    hooks.PresentMovieController(hooks.GetRootViewController(), *m_MovieController);
    m_MoviePlayer->Play();

    if (m_CancelOnTouch)
    {
        DisplayWindow* window = hooks.GetApplicationWindow();
        // Covers the window from its origin, in points: a 320 by 480 window gives 0, 0, 320, 480.
        const ViewRect frame = window != nullptr ? ViewRect{0.0f, 0.0f, window->widthPoints, window->heightPoints}
                                                 : ViewRect{};
        m_AuxView = std::make_unique<CancelMovieView>(frame, *this, hooks.GetTimeSinceStartup());
        if (window != nullptr)
            m_AuxView->AddToWindow(*window);
    }
}

void MoviePlayerContext::Stop()
{
    Finish();
}

void MoviePlayerContext::MoviePlayBackDidFinish()
{
    const std::shared_ptr<MoviePlayerContext> keepAlive = shared_from_this();
    Finish();
    ScreenTakeoverHooks& hooks = GetScreenTakeoverHooks();
    // Puts the status bar back to the bundle's setting after the teardown, a step Stop does not
    // take.
    hooks.SetStatusBarHidden(hooks.GetBundleStatusBarHidden());
}

void MoviePlayerContext::Finish()
{
    // The current context may be the last owner of this one.
    const std::shared_ptr<MoviePlayerContext> keepAlive = shared_from_this();
    // A context that is no longer current must leave the pointer alone, as it then belongs to a
    // newer movie.
    if (s_CurrentContext.get() == this)
        s_CurrentContext.reset();

    // The null checks let Finish run on a context whose movie never started, as after a failed
    // creation.
    if (m_AuxView)
    {
        m_AuxView->RemoveFromSuperview();
        m_AuxView.reset();
    }
    if (m_MoviePlayer)
    {
        m_MoviePlayer->Pause();
        m_MoviePlayer->Stop();
    }
    HostNotificationCenter& center = HostDefaultNotificationCenter();
    center.RemoveObserver(m_DidFinishToken);
    center.RemoveObserver(m_DidExitFullscreenToken);
    m_DidFinishToken = 0;
    m_DidExitFullscreenToken = 0;
    if (m_MovieController)
        GetScreenTakeoverHooks().DismissMovieController(std::move(m_MovieController));
    m_MoviePlayer.reset();
    s_MoviePlaying = false;
}

std::shared_ptr<MoviePlayerContext> PlayFullScreenMovie(const std::string& url, const MovieColor& backgroundColor,
                                                        int controlMode, int scalingMode, bool cancelOnTouch)
{
    // Has to be owned by a shared_ptr before InitAndPlay, whose shared_from_this would otherwise
    // throw.
    auto context = std::make_shared<MoviePlayerContext>();
    context->InitAndPlay(url, backgroundColor, controlMode, scalingMode, cancelOnTouch);
    return context;
}

void StopCurrentMovie()
{
    // Finish resets the very pointer this call goes through; its own keepAlive copy holds the
    // context until it returns.
    if (s_CurrentContext)
        s_CurrentContext->Stop();
}

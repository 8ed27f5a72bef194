#pragma once
// Full-screen movies over the game. One movie plays at a time: its context
// pauses the player (state 2), presents the movie's controller on the next
// run-loop turn and, when touches may cancel the movie, lays a transparent
// cover over the application's window whose first ended touch stops it.
//
// Finishing a movie does not resume the player: the player resumes when the
// movie's controller disappears (VornaVideoViewController::ViewDidDisappear).
// A movie the platform cannot open resumes the player at once, with a
// logged error, since no controller would ever disappear to resume it; this
// host has no movie player, so that is what every movie does here.
//
// Nothing in this player starts a movie; PlayFullScreenMovie is the calling
// convention for whoever does. Main thread only.
#include <memory>
#include <string>

#include "Classes/VornaAppController/ShellView.h"

class VornaVideoViewController;

/// The platform's notifications of a movie player, posted with the player
/// as object.
inline constexpr const char kMoviePlayerPlaybackDidFinishNotification[] = "MPMoviePlayerPlaybackDidFinishNotification";
inline constexpr const char kMoviePlayerDidExitFullscreenNotification[] = "MPMoviePlayerDidExitFullscreenNotification";

struct MovieColor
{
    float red = 0.0f;
    float green = 0.0f;
    float blue = 0.0f;
    float alpha = 1.0f;
    bool operator==(const MovieColor&) const = default;
};

/// The platform's full-screen movie player, as far as the shell sets it up.
class MoviePlayer
{
public:
    enum class State
    {
        Stopped,
        Playing,
        Paused,
    };

    explicit MoviePlayer(std::string url) : m_URL(std::move(url)) {}
    virtual ~MoviePlayer() = default;
    MoviePlayer(const MoviePlayer&) = delete;
    MoviePlayer& operator=(const MoviePlayer&) = delete;

    const std::string& GetURL() const { return m_URL; }
    MovieColor backgroundColor;
    int controlStyle = 0;
    int scalingMode = 0;

    virtual void Play() { m_State = State::Playing; }
    virtual void Pause() { m_State = State::Paused; }
    virtual void Stop() { m_State = State::Stopped; }
    State GetState() const { return m_State; }

    // --- The platform's side: posts the notification with this player ---
    void PostPlaybackDidFinish();
    void PostDidExitFullscreen();

private:
    std::string m_URL;
    State m_State = State::Stopped;
};

class MoviePlayerContext;

/// The transparent view over the application's window that lets a touch end
/// the movie.
class CancelMovieView : public ShellView
{
public:
    CancelMovieView(const ViewRect& frame, MoviePlayerContext& context, float startTimeSeconds)
        : ShellView(frame), m_Context(&context), m_StartTimeSeconds(startTimeSeconds)
    {
    }
    bool clearBackground = true;
    float GetStartTimeSeconds() const { return m_StartTimeSeconds; }

    /// Leaves the window and stops the movie, which releases this view: the
    /// last thing it does.
    void TouchesEnded();

private:
    MoviePlayerContext* m_Context;  // the context owns this view
    float m_StartTimeSeconds;
};

class MoviePlayerContext : public std::enable_shared_from_this<MoviePlayerContext>
{
public:
    MoviePlayerContext() = default;
    ~MoviePlayerContext();
    MoviePlayerContext(const MoviePlayerContext&) = delete;
    MoviePlayerContext& operator=(const MoviePlayerContext&) = delete;

    /// initAndPlay:backgroundColor:movieControlMode:scalingMode:cancelOnTouch:
    /// on a context made with std::make_shared: becomes the current context,
    /// pauses the player with state 2 and starts the movie on the next
    /// run-loop turn (at once when no run loop is running).
    void InitAndPlay(const std::string& url, const MovieColor& backgroundColor, int controlMode, int scalingMode,
                     bool cancelOnTouch);
    /// Ends the movie (finish).
    void Stop();
    /// The player ended the movie or left full screen: finish, then the
    /// status bar as the bundle wants it.
    void MoviePlayBackDidFinish();

    VornaVideoViewController* GetMovieController() const { return m_MovieController.get(); }
    MoviePlayer* GetMoviePlayer() const { return m_MoviePlayer.get(); }
    CancelMovieView* GetAuxView() const { return m_AuxView.get(); }

    /// Whether a movie is playing, and its context.
    static bool IsPlaying();
    static MoviePlayerContext* CurrentPlayingContext();

private:
    void ActuallyStartTheMovie(const std::string& url);
    void Finish();

    std::unique_ptr<VornaVideoViewController> m_MovieController;
    std::unique_ptr<MoviePlayer> m_MoviePlayer;
    std::unique_ptr<CancelMovieView> m_AuxView;
    MovieColor m_BackgroundColor;
    int m_ControlMode = 0;
    int m_ScalingMode = 0;
    bool m_CancelOnTouch = false;
    int m_DidFinishToken = 0;
    int m_DidExitFullscreenToken = 0;
};

/// A new context playing the movie (InitAndPlay).
std::shared_ptr<MoviePlayerContext> PlayFullScreenMovie(const std::string& url, const MovieColor& backgroundColor,
                                                        int controlMode, int scalingMode, bool cancelOnTouch);
/// Stops the current movie, if any (the application resigns active).
void StopCurrentMovie();

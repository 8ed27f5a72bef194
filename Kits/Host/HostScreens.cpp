/*
 * Keeps the screens and their observers in one shared state, and announces each external screen
 * that comes or goes. The list is changed before anyone is told, so an observer that reads it sees
 * the new situation. Observers registered here hear first, then those of the default notification
 * centre. No lock guards the state, so callers must keep to one thread.
 */
#include "Kits/Host/HostScreens.h"

#include <utility>

#include "Kits/Host/HostNotificationCenter.h"

namespace
{
struct ScreenState
{
    // Starts with one default screen, whose id is 0. It stays at the front, which is what lets the
    // code below call front() without a check.
    std::vector<HostScreen> screens{HostScreen{}};
    // External screen ids count up from 1 and are never reused, so a stale id
    // from a disconnected screen cannot name a newer one.
    int nextScreenId = 1;
    std::vector<std::pair<int, HostScreenObserver>> observers;
    int nextObserverToken = 1;
};

ScreenState& State()
{
    static ScreenState s_State;
    return s_State;
}

HostValue ScreenUserInfo(const HostScreen& screen)
{
    HostValue info = HostValue::Dictionary();
    info.Set("id", HostValue::Integer(screen.id, 'i'));
    info.Set("width", HostValue::Real(screen.widthPoints, 'f'));
    info.Set("height", HostValue::Real(screen.heightPoints, 'f'));
    info.Set("scale", HostValue::Real(screen.scale, 'f'));
    return info;
}

// Since the loop runs over the copy, an observer removed during the round is still called in it,
// and one added hears the next event first.
void TellObservers(HostScreenEvent event, const HostScreen& screen)
{
    // A copy: an observer may add or remove observers while it runs.
    const auto observers = State().observers;
    for (const auto& [token, observer] : observers)
        observer(event, screen);
    HostDefaultNotificationCenter().Post(event == HostScreenEvent::Connected ? kHostScreenDidConnectNotification
                                                                             : kHostScreenDidDisconnectNotification,
                                         nullptr, ScreenUserInfo(screen));
}
}  // namespace

// The reference is to the live list: connecting or disconnecting a screen can invalidate
// references and iterators into it.
const std::vector<HostScreen>& HostGetScreens()
{
    return State().screens;
}

const HostScreen& HostGetMainScreen()
{
    return State().screens.front();
}

// Changes the screen in place and tells nobody; code that needs the new size has to read it again.
void HostSetMainScreen(float widthPoints, float heightPoints, float scale)
{
    HostScreen& main = State().screens.front();
    main.widthPoints = widthPoints;
    main.heightPoints = heightPoints;
    main.scale = scale;
}

int HostConnectScreen(HostScreen screen)
{
    ScreenState& state = State();
    // Overwrites whatever id the caller filled in.
    screen.id = state.nextScreenId++;
    state.screens.push_back(screen);
    TellObservers(HostScreenEvent::Connected, screen);
    return screen.id;
}

bool HostDisconnectScreen(int id)
{
    ScreenState& state = State();
    if (id == 0)
        return false;
    // Starts after the main screen, so that one can never be erased.
    for (auto it = state.screens.begin() + 1; it != state.screens.end(); ++it)
    {
        if (it->id == id)
        {
            // Copied because the erase destroys the element, and the observers still need its
            // details.
            const HostScreen gone = *it;
            state.screens.erase(it);
            TellObservers(HostScreenEvent::Disconnected, gone);
            // Returns without touching the iterator again: the erase ended its validity, and an
            // observer may have changed the list too.
            return true;
        }
    }
    return false;
}

int HostAddScreenObserver(HostScreenObserver observer)
{
    ScreenState& state = State();
    const int token = state.nextObserverToken++;
    state.observers.emplace_back(token, std::move(observer));
    return token;
}

void HostRemoveScreenObserver(int token)
{
    auto& observers = State().observers;
    for (auto it = observers.begin(); it != observers.end(); ++it)
    {
        if (it->first == token)
        {
            observers.erase(it);
            return;
        }
    }
}

void HostResetScreens()
{
    // Tokens keep counting, so a token from before the reset stays harmless.
    const int nextObserverToken = State().nextObserverToken;
    State() = ScreenState{};
    State().nextObserverToken = nextObserverToken;
}

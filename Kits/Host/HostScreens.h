#pragma once
// The host's screens: the main screen (always present) and any external
// screens that connect and disconnect while the application runs. Sizes are
// in points; a screen's pixel size is its point size times its scale.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct HostScreen
{
    /// Stable while the screen stays connected; the main screen is 0.
    int id = 0;
    float widthPoints = 320.0f;
    float heightPoints = 480.0f;
    float scale = 2.0f;
    /// A connected screen the application cannot use (mirroring, say).
    bool available = true;
};

/// Every connected screen, the main screen first, then in connection order.
const std::vector<HostScreen>& HostGetScreens();
/// The main screen: 320 x 480 points at scale 2 unless configured otherwise.
const HostScreen& HostGetMainScreen();
/// Replaces the main screen's size and scale (id stays 0).
void HostSetMainScreen(float widthPoints, float heightPoints, float scale);
/// Connects an external screen (its id is assigned here and returned) and
/// tells the observers.
int HostConnectScreen(HostScreen screen);
/// Disconnects an external screen and tells the observers; false when no
/// external screen has that id.
bool HostDisconnectScreen(int id);

enum class HostScreenEvent
{
    Connected,
    Disconnected,
};
using HostScreenObserver = std::function<void(HostScreenEvent event, const HostScreen& screen)>;
/// Observers run on the main thread in the order added. Returns a token for
/// HostRemoveScreenObserver.
int HostAddScreenObserver(HostScreenObserver observer);
void HostRemoveScreenObserver(int token);

/// Back to the one default main screen, without observers (tests).
void HostResetScreens();

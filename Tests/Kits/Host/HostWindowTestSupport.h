#pragma once
// SDL events and a recording sink for the window's input tests.
#include <SDL2/SDL.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Kits/Host/HostWindow.h"

namespace HostWindowTest
{
inline SDL_Event MouseButton(bool down, int x, int y, int clicks, uint32_t window, int button = SDL_BUTTON_LEFT)
{
    SDL_Event event{};
    event.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    event.button.windowID = window;
    event.button.button = Uint8(button);
    event.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.button.clicks = Uint8(clicks);
    event.button.x = x;
    event.button.y = y;
    return event;
}

inline SDL_Event MouseMotion(int x, int y, uint32_t window)
{
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.windowID = window;
    event.motion.x = x;
    event.motion.y = y;
    return event;
}

inline SDL_Event Key(bool down, SDL_Scancode scancode, uint32_t window, int repeat = 0)
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.windowID = window;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = Uint8(repeat);
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    return event;
}

inline SDL_Event WindowEvent(SDL_WindowEventID id, uint32_t window)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = window;
    event.window.event = Uint8(id);
    return event;
}

inline SDL_Event Quit()
{
    SDL_Event event{};
    event.type = SDL_QUIT;
    return event;
}

/// Writes each call as one line: "touch 0 began 50 25 1", "accel 0 0 -1",
/// "quit"; numbers with three significant digits.
struct RecordingSink : HostWindowEventSink
{
    std::vector<std::string> records;

    void OnTouch(int finger, HostWindowTouchPhase phase, float x, float y, int tapCount) override
    {
        static const char* const kPhases[] = {"began", "moved", "ended", "cancelled"};
        char line[128];
        std::snprintf(line, sizeof(line), "touch %d %s %.3g %.3g %d", finger, kPhases[int(phase)], x, y, tapCount);
        records.push_back(line);
    }
    void OnAcceleration(float x, float y, float z) override
    {
        char line[128];
        // + 0.0f turns a negative zero into the zero it means.
        std::snprintf(line, sizeof(line), "accel %.3g %.3g %.3g", x + 0.0f, y + 0.0f, z + 0.0f);
        records.push_back(line);
    }
    void OnQuit() override { records.push_back("quit"); }
};
}  // namespace HostWindowTest

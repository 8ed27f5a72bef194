#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Kits/Host/HostWindow.h"
#include "Tests/Kits/Host/HostWindowTestSupport.h"

namespace
{
constexpr uint32_t kWindow = 3;

struct Case
{
    const char* name;
    float scale;
    std::vector<SDL_Event> events;
    std::vector<std::string> expected;
    int meaningfulEvents;
};
}  // namespace

TEST(HostWindowInput, TranslatesMouseKeysAndQuitAsTable)
{
    using namespace HostWindowTest;
    const Case kCases[] = {
        {"a drag is one finger's touch, in points",
         2.0f,
         {MouseButton(true, 100, 50, 1, kWindow), MouseMotion(120, 61, kWindow), MouseButton(false, 121, 62, 1, kWindow)},
         {"touch 0 began 50 25 1", "touch 0 moved 60 30.5 1", "touch 0 ended 60.5 31 1"}, 3},
        {"a double click taps twice", 1.0f,
         {MouseButton(true, 5, 6, 2, kWindow), MouseButton(false, 5, 6, 2, kWindow)},
         {"touch 0 began 5 6 2", "touch 0 ended 5 6 2"}, 2},
        {"hovering, other buttons and stray releases touch nothing",
         1.0f,
         {MouseMotion(1, 1, kWindow), MouseButton(false, 1, 1, 1, kWindow), MouseButton(true, 1, 1, 1, kWindow, SDL_BUTTON_RIGHT),
          MouseButton(false, 1, 1, 1, kWindow, SDL_BUTTON_RIGHT)},
         {}, 0},
        {"a second press while down begins nothing, a motion in place moves nothing",
         1.0f,
         {MouseButton(true, 1, 1, 1, kWindow), MouseButton(true, 1, 1, 1, kWindow), MouseMotion(1, 1, kWindow),
          MouseButton(false, 2, 2, 1, kWindow)},
         {"touch 0 began 1 1 1", "touch 0 ended 2 2 1"}, 2},
        {"another window's input is not ours", 1.0f,
         {MouseButton(true, 1, 1, 1, kWindow + 1), Key(true, SDL_SCANCODE_LEFT, kWindow + 1), WindowEvent(SDL_WINDOWEVENT_CLOSE, kWindow + 1)},
         {}, 0},
        {"arrows tilt, one gravity in all",
         1.0f,
         {Key(true, SDL_SCANCODE_LEFT, kWindow), Key(true, SDL_SCANCODE_UP, kWindow), Key(false, SDL_SCANCODE_LEFT, kWindow),
          Key(false, SDL_SCANCODE_UP, kWindow), Key(true, SDL_SCANCODE_DOWN, kWindow), Key(true, SDL_SCANCODE_RIGHT, kWindow)},
         {"accel -0.5 0 -0.866", "accel -0.5 0.5 -0.707", "accel 0 0.5 -0.866", "accel 0 0 -1", "accel 0 -0.5 -0.866",
          "accel 0.5 -0.5 -0.707"}, 6},
        {"opposite arrows cancel; repeats and other keys are nothing",
         1.0f,
         {Key(true, SDL_SCANCODE_LEFT, kWindow), Key(true, SDL_SCANCODE_LEFT, kWindow, 1), Key(true, SDL_SCANCODE_A, kWindow),
          Key(true, SDL_SCANCODE_RIGHT, kWindow), Key(false, SDL_SCANCODE_A, kWindow)},
         {"accel -0.5 0 -0.866", "accel 0 0 -1"}, 2},
        {"losing the focus cancels the touch and levels the device",
         2.0f,
         {MouseButton(true, 10, 20, 1, kWindow), MouseMotion(30, 40, kWindow), Key(true, SDL_SCANCODE_UP, kWindow),
          WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST, kWindow), MouseButton(false, 30, 40, 1, kWindow),
          Key(false, SDL_SCANCODE_UP, kWindow), WindowEvent(SDL_WINDOWEVENT_FOCUS_LOST, kWindow)},
         {"touch 0 began 5 10 1", "touch 0 moved 15 20 1", "accel 0 0.5 -0.866", "touch 0 cancelled 15 20 1",
          "accel 0 0 -1"}, 4},
        {"the close button and the quit event ask to quit", 1.0f,
         {WindowEvent(SDL_WINDOWEVENT_CLOSE, kWindow), Quit(), WindowEvent(SDL_WINDOWEVENT_RESIZED, kWindow)},
         {"quit", "quit"}, 2},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        HostWindowInput input(c.scale, kWindow);
        RecordingSink sink;
        int meant = 0;
        for (const SDL_Event& event : c.events)
            meant += input.Translate(event, sink) ? 1 : 0;
        EXPECT_EQ(sink.records, c.expected);
        // One event may mean two things (losing the focus), never nothing
        // while something was recorded for it.
        EXPECT_EQ(meant, c.meaningfulEvents);
    }
}

TEST(HostWindowInput, WithoutAWindowTakesEveryWindowsEvents)
{
    using namespace HostWindowTest;
    HostWindowInput input;
    RecordingSink sink;
    EXPECT_TRUE(input.Translate(MouseButton(true, 3, 4, 1, 9), sink));
    EXPECT_TRUE(input.IsFingerDown());
    EXPECT_TRUE(input.Translate(MouseButton(false, 3, 4, 1, 11), sink));
    EXPECT_FALSE(input.IsFingerDown());
    EXPECT_EQ(sink.records, (std::vector<std::string>{"touch 0 began 3 4 1", "touch 0 ended 3 4 1"}));
}

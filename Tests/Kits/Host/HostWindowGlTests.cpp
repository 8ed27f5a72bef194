#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <SDL2/SDL.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "Kits/Host/HostGLContext.h"
#include "Kits/Host/HostGLMessages.h"
#include "Kits/Host/HostWindow.h"
#include "Tests/Kits/Host/HostWindowTestSupport.h"

namespace
{
using Rgba = std::array<uint8_t, 4>;

constexpr int kWidth = 64;
constexpr int kHeight = 32;

Rgba ReadPixel(int x, int y)
{
    Rgba pixel{};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}

// Under SDL's offscreen driver the window's surface is an EGL pbuffer: it
// keeps what was presented, so a read after the swap sees the frame.
class HostWindowGl : public testing::Test
{
protected:
    void SetUp() override
    {
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
        HostGLContext::ClearCurrent();
    }
    void TearDown() override
    {
        HostGLContext::ClearCurrent();
        SDL_ClearHints();
    }

    std::unique_ptr<HostWindow> OpenWindow(float scale = 1.0f)
    {
        HostWindowOptions options;
        options.widthPixels = kWidth;
        options.heightPixels = kHeight;
        options.scale = scale;
        std::string error;
        auto window = HostWindow::Open(options, &error);
        EXPECT_NE(window, nullptr) << error;
        return window;
    }
};
}  // namespace

TEST_F(HostWindowGl, OpensPresentsAndClosesUnderTheOffscreenDriver)
{
    auto window = OpenWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "offscreen");
    EXPECT_EQ(window->GetWidthPixels(), kWidth);
    EXPECT_EQ(window->GetHeightPixels(), kHeight);
    // Opening leaves the thread as it found it.
    EXPECT_EQ(HostGLCurrentState::Capture(), HostGLCurrentState{});

    // Two by two pixels, bottom row first: each lands in its quarter of the
    // window, the right way up.
    const uint8_t frame[] = {255, 0, 0, 255, 0, 255, 0, 255,  // bottom: red, green
                             0, 0, 255, 255, 255, 255, 255, 255};  // top: blue, white
    ASSERT_TRUE(window->PresentPixels(frame, 2, 2));
    EXPECT_EQ(HostGLCurrentState::Capture(), HostGLCurrentState{});

    ASSERT_TRUE(window->MakeCurrent());
    EXPECT_EQ(ReadPixel(2, 2), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(ReadPixel(kWidth - 3, 2), (Rgba{0, 255, 0, 255}));
    EXPECT_EQ(ReadPixel(2, kHeight - 3), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(ReadPixel(kWidth - 3, kHeight - 3), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // A frame of another size replaces the first one whole.
    std::vector<uint8_t> grey(3 * 5 * 4, 128);
    ASSERT_TRUE(window->PresentPixels(grey.data(), 3, 5));
    ASSERT_TRUE(window->MakeCurrent());
    EXPECT_EQ(ReadPixel(kWidth - 3, kHeight - 3), (Rgba{128, 128, 128, 128}));

    window.reset();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    EXPECT_EQ(HostGLCurrentState::Capture(), HostGLCurrentState{});
}

TEST_F(HostWindowGl, PresentsAHostContextsFramebufferAndLeavesThatContextCurrent)
{
    auto window = OpenWindow();
    ASSERT_NE(window, nullptr);
    std::string error;
    auto context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &error);
    ASSERT_NE(context, nullptr) << error;
    ASSERT_TRUE(context->MakeCurrent());

    // The frame lives in a framebuffer of the host's context, as the engine's
    // surfaces will.
    GLuint texture = 0, framebuffer = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    glClearColor(0.0f, 1.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // Something else bound when presenting, to see the binding come back, and
    // an error the caller has not looked at yet, which must still be there.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glEnable(0xDEAD);

    ASSERT_TRUE(window->PresentFramebuffer(*context, framebuffer, 8, 8));
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM));
    EXPECT_EQ(HostGLContext::GetCurrent(), context.get());
    EXPECT_EQ(HostGLCurrentState::Capture(), context->GetCurrentState());
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);

    {
        ASSERT_TRUE(window->MakeCurrent());
        EXPECT_EQ(ReadPixel(kWidth / 2, kHeight / 2), (Rgba{0, 255, 255, 255}));
        // The window's context is not one of the host's.
        EXPECT_EQ(HostGLContext::GetCurrent(), nullptr);
    }
    ASSERT_TRUE(context->MakeCurrent());
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &texture);

    // Closing the window while a host context is current keeps it current.
    window.reset();
    EXPECT_EQ(HostGLContext::GetCurrent(), context.get());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(HostWindowGl, ScopedHostContextInsideTheWindowsContextComesBack)
{
    auto window = OpenWindow();
    std::string error;
    auto context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &error);
    ASSERT_TRUE(window && context) << error;
    ASSERT_TRUE(window->MakeCurrent());
    {
        HostGLContextScope scope(*context);
        EXPECT_EQ(HostGLContext::GetCurrent(), context.get());
    }
    EXPECT_EQ(HostGLCurrentState::Capture(), window->GetCurrentState());
    // And the window still swaps: SDL's idea of what is current holds.
    EXPECT_TRUE(window->Swap());
}

TEST_F(HostWindowGl, RefusesFramesAndSizesThatCannotBe)
{
    for (const auto& size : {std::array<int, 2>{0, 10}, std::array<int, 2>{10, -1}})
    {
        HostWindowOptions options;
        options.widthPixels = size[0];
        options.heightPixels = size[1];
        std::string error;
        EXPECT_EQ(HostWindow::Open(options, &error), nullptr);
        char expected[128];
        std::snprintf(expected, sizeof(expected), kHostWindowBadSizeFormat, size[0], size[1]);
        EXPECT_EQ(error, expected);
        EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    }

    auto window = OpenWindow();
    ASSERT_NE(window, nullptr);
    const uint8_t pixel[4] = {1, 2, 3, 4};
    EXPECT_FALSE(window->PresentPixels(nullptr, 1, 1));
    EXPECT_FALSE(window->PresentPixels(pixel, 0, 1));
    std::string error;
    auto context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &error);
    ASSERT_NE(context, nullptr) << error;
    // A framebuffer name the source context never made, and one without
    // storage: nothing to show, and the name is not made by the asking.
    EXPECT_FALSE(window->PresentFramebuffer(*context, 12345, 4, 4));
    {
        HostGLContextScope scope(*context);
        EXPECT_FALSE(glIsFramebuffer(12345));
        GLuint empty = 0;
        glGenFramebuffers(1, &empty);
        glBindFramebuffer(GL_FRAMEBUFFER, empty);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_FALSE(window->PresentFramebuffer(*context, empty, 4, 4));
        glDeleteFramebuffers(1, &empty);
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    EXPECT_EQ(HostGLCurrentState::Capture(), HostGLCurrentState{});
}

TEST_F(HostWindowGl, PumpsPushedEventsOfItsWindowIntoTheSink)
{
    using namespace HostWindowTest;
    auto window = OpenWindow(2.0f);
    ASSERT_NE(window, nullptr);
    RecordingSink sink;
    window->PumpEvents(sink);  // whatever opening queued
    sink.records.clear();

    const uint32_t id = window->GetWindowID();
    SDL_Event events[] = {MouseButton(true, 40, 20, 1, id), MouseMotion(42, 24, id), MouseButton(true, 1, 1, 1, id + 1),
                          MouseButton(false, 44, 26, 1, id), Key(true, SDL_SCANCODE_RIGHT, id),
                          Key(false, SDL_SCANCODE_RIGHT, id), Quit()};
    for (SDL_Event& event : events)
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();

    EXPECT_EQ(window->PumpEvents(sink), 6);
    EXPECT_EQ(sink.records, (std::vector<std::string>{"touch 0 began 20 10 1", "touch 0 moved 21 12 1",
                                                       "touch 0 ended 22 13 1", "accel 0.5 0 -0.866", "accel 0 0 -1",
                                                       "quit"}));
    EXPECT_EQ(window->PumpEvents(sink), 0);
}

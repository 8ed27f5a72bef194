/*
 * Drives real EGL contexts through creation, sharing, switching and destruction, and checks the
 * outcome both by reading pixels and by asking which context is current. The current context is
 * state of the thread, shared by the tests here, so the fixture clears it on both sides of a test.
 * Scopes make a context current and put the earlier state back when they end, also when nested or
 * unwound. Extension lookups rest on a plain string matcher, which is tested without a context.
 */
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <array>
#include <cstdint>
#include <stdexcept>

#include "Kits/Host/HostGLContext.h"
#include "Kits/Host/HostGLMessages.h"

namespace
{
using Rgba = std::array<uint8_t, 4>;

// Reads from the framebuffer bound in the current context, so a context must be current. Row 0 is
// the bottom one in GL, and one RGBA pixel of bytes fills the array exactly.
Rgba ReadPixel(int x, int y)
{
    Rgba pixel{};
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}

// A failed creation is recorded with its error text but still returns null, because a helper with
// a return value cannot use ASSERT. Callers therefore check the pointer before they use it.
// Without a context to share with, the new one gets a share group of its own.
std::unique_ptr<HostGLContext> MakeContext(const HostGLContext* share = nullptr)
{
    std::string error;
    auto context = HostGLContext::Create(HostGLContext::kAPILevel, share, &error);
    EXPECT_NE(context, nullptr) << error;
    return context;
}

// Each test starts and ends with nothing current, so one test's context can
// not make another pass.
class HostGLContextGl : public testing::Test
{
protected:
    void SetUp() override { HostGLContext::ClearCurrent(); }
    void TearDown() override
    {
        // Read before the context is cleared, because GL keeps its error flag per context. An
        // error left behind by a test body would otherwise go unnoticed.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        HostGLContext::ClearCurrent();
    }
};
}  // namespace

TEST_F(HostGLContextGl, ClearsAndReadsBackPixels)
{
    auto context = MakeContext();
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(context->MakeCurrent());
    EXPECT_EQ(context->GetAPILevel(), 2);

    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // A scissored clear shows the pixels really come from the pbuffer's own
    // storage, laid out as it is, and not from one colour repeated.
    glEnable(GL_SCISSOR_TEST);
    // Covers x and y from 0 to 3, so pixel (1, 2) lies inside and (4, 0) is the first one to its
    // right.
    glScissor(0, 0, 4, 4);
    glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    const Rgba inside = ReadPixel(1, 2);
    EXPECT_EQ(inside[0], 255);
    // 0.5 of 255 is 127.5, which a driver may store as 127 or 128.
    EXPECT_NEAR(inside[1], 128, 1);
    EXPECT_EQ(inside[2], 0);
    EXPECT_EQ(inside[3], 255);
    EXPECT_EQ(ReadPixel(HostGLContext::kPbufferSize - 1, HostGLContext::kPbufferSize - 1), (Rgba{0, 0, 255, 255}));
    EXPECT_EQ(ReadPixel(4, 0), (Rgba{0, 0, 255, 255}));
}

TEST_F(HostGLContextGl, RefusesEveryAPILevelButTwo)
{
    for (int level : {-1, 0, 1, 3, 4})
    {
        SCOPED_TRACE(level);
        std::string error;
        EXPECT_EQ(HostGLContext::Create(level, nullptr, &error), nullptr);
        char expected[128];
        // Built from the same format constant that the refusal is expected to use, so a change of
        // wording does not break the test but a wrong level number does.
        std::snprintf(expected, sizeof(expected), kHostGLUnsupportedAPILevelFormat, level);
        EXPECT_EQ(error, expected);
        EXPECT_EQ(HostGLContext::GetCurrent(), nullptr);
    }
    // Without a place for the text the refusal is the same, and quiet.
    EXPECT_EQ(HostGLContext::Create(3), nullptr);
}

TEST_F(HostGLContextGl, SharedContextSeesTexturesOfItsGroupOnly)
{
    auto first = MakeContext();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->MakeCurrent());
    const Rgba texel{10, 200, 30, 255};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    // The upload must be complete before another context reads the texture, since GL does not
    // order commands between contexts.
    glFinish();

    auto shared = MakeContext(first.get());
    auto alone = MakeContext();
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(shared->GetShareGroup(), first->GetShareGroup());
    EXPECT_NE(alone->GetShareGroup(), first->GetShareGroup());

    // The shared context reads the texel back through a framebuffer of its
    // own (framebuffers are not shared, textures are).
    ASSERT_TRUE(shared->MakeCurrent());
    // A name counts as a texture once it has been bound, which the first context did, so this
    // shows that the object itself is visible here and not just a reserved name.
    EXPECT_TRUE(glIsTexture(texture));
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(ReadPixel(0, 0), texel);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);

    ASSERT_TRUE(alone->MakeCurrent());
    // The same number means nothing in a separate share group, where no texture was made.
    EXPECT_FALSE(glIsTexture(texture));

    // The group outlives the context that made the texture.
    first.reset();
    ASSERT_TRUE(shared->MakeCurrent());
    EXPECT_TRUE(glIsTexture(texture));
    glDeleteTextures(1, &texture);
}

TEST_F(HostGLContextGl, CurrentContextIsTrackedPerContext)
{
    auto a = MakeContext();
    auto b = MakeContext();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Creating contexts must not make one of them current as a side effect.
    EXPECT_EQ(HostGLContext::GetCurrent(), nullptr);

    ASSERT_TRUE(a->MakeCurrent());
    EXPECT_EQ(HostGLContext::GetCurrent(), a.get());
    EXPECT_TRUE(a->IsCurrent());
    EXPECT_FALSE(b->IsCurrent());
    ASSERT_TRUE(b->MakeCurrent());
    EXPECT_EQ(HostGLContext::GetCurrent(), b.get());

    // Destroying the current context leaves the thread without one, not with
    // a dangling handle.
    b.reset();
    EXPECT_EQ(HostGLContext::GetCurrent(), nullptr);
    // The captured EGL state must be empty too, not just the tracked pointer, so that the two
    // views cannot disagree.
    EXPECT_EQ(HostGLCurrentState::Capture(), HostGLCurrentState{});

    ASSERT_TRUE(a->MakeCurrent());
    HostGLContext::ClearCurrent();
    EXPECT_EQ(HostGLContext::GetCurrent(), nullptr);
    EXPECT_FALSE(a->IsCurrent());
}

TEST_F(HostGLContextGl, ScopeRestoresWhatWasCurrentWhenNested)
{
    auto outer = MakeContext();
    auto middle = MakeContext();
    // Shares objects with middle but is still a context of its own, so the scopes below must
    // switch between the two.
    auto inner = MakeContext(middle.get());
    ASSERT_TRUE(outer && middle && inner);

    ASSERT_TRUE(outer->MakeCurrent());
    {
        HostGLContextScope middleScope(*middle);
        EXPECT_TRUE(middleScope.IsCurrent());
        EXPECT_EQ(HostGLContext::GetCurrent(), middle.get());
        {
            HostGLContextScope innerScope(*inner);
            EXPECT_EQ(HostGLContext::GetCurrent(), inner.get());
            {
                // Already current: nothing switches, so nothing is undone.
                HostGLContextScope again(*inner);
                EXPECT_TRUE(again.IsCurrent());
            }
            EXPECT_EQ(HostGLContext::GetCurrent(), inner.get());
        }
        EXPECT_EQ(HostGLContext::GetCurrent(), middle.get());
    }
    EXPECT_EQ(HostGLContext::GetCurrent(), outer.get());
    // Compares the captured state as a whole, which also covers the surfaces that a check of the
    // context pointer would miss.
    EXPECT_EQ(HostGLCurrentState::Capture(), outer->GetCurrentState());

    // With nothing current before, nothing is current after.
    HostGLContext::ClearCurrent();
    {
        HostGLContextScope scope(*inner);
        EXPECT_EQ(HostGLContext::GetCurrent(), inner.get());
    }
    EXPECT_EQ(HostGLCurrentState::Capture(), HostGLCurrentState{});
}

TEST_F(HostGLContextGl, ScopeRestoresWhenAnExceptionPasses)
{
    auto before = MakeContext();
    auto during = MakeContext();
    ASSERT_TRUE(before && during);
    ASSERT_TRUE(before->MakeCurrent());
    try
    {
        HostGLContextScope outer(*during);
        // Unwinding destroys the scopes in reverse order: this one puts during back, then the
        // outer one puts before back. If just the inner one restored, during would be left
        // current.
        HostGLContextScope inner(*before);
        throw std::runtime_error("draw failed");
    }
    catch (const std::runtime_error&)
    {
    }
    EXPECT_EQ(HostGLContext::GetCurrent(), before.get());
}

TEST_F(HostGLContextGl, ScopeRestoresAForeignContextWithItsSurfaces)
{
    // A context current without any surface (as EGL allows) stands for a
    // context someone else made current; it must come back as it was.
    auto host = MakeContext();
    auto other = MakeContext();
    ASSERT_TRUE(host && other);
    // Without this extension EGL refuses to make a context current with no surfaces, and the setup
    // below could not work.
    ASSERT_TRUE(HostEGLHasExtension("EGL_KHR_surfaceless_context"));
    HostGLCurrentState surfaceless = other->GetCurrentState();
    surfaceless.drawSurface = nullptr;
    surfaceless.readSurface = nullptr;
    ASSERT_TRUE(surfaceless.Restore());
    {
        HostGLContextScope scope(*host);
        EXPECT_EQ(HostGLContext::GetCurrent(), host.get());
    }
    // The surfaces must still be null. A scope that simply made the other context current with its
    // own pbuffer would fail here.
    EXPECT_EQ(HostGLCurrentState::Capture(), surfaceless);
}

TEST_F(HostGLContextGl, ExtensionsComeFromTheCurrentContextsString)
{
    // With no context current there is no extension string to search, so the answer is no.
    EXPECT_FALSE(HostGLHasExtension("GL_OES_packed_depth_stencil"));
    auto context = MakeContext();
    ASSERT_NE(context, nullptr);
    HostGLContextScope scope(*context);
    const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    ASSERT_NE(list, nullptr);
    // The spaces around both the list and the name turn a plain substring search into a match of
    // whole names, including the first and last. The driver decides whether the extension exists,
    // so the test compares answers and does not demand one.
    EXPECT_EQ(HostGLHasExtension("GL_OES_packed_depth_stencil"),
              std::string(" ").append(list).append(" ").find(" GL_OES_packed_depth_stencil ") != std::string::npos);
    // Not on llvmpipe; eglGetProcAddress would answer a stub for it anyway.
    EXPECT_FALSE(HostGLHasExtension("GL_IMG_texture_compression_pvrtc"));
    EXPECT_FALSE(HostEGLHasExtension("EGL_NOT_AN_EXTENSION"));
}

TEST(HostExtensionList, MatchesWholeNamesOnly)
{
    const struct
    {
        const char* list;
        const char* name;
        bool expected;
    } kCases[] = {
        {"GL_OES_depth24 GL_OES_depth32", "GL_OES_depth24", true},
        {"GL_OES_depth24 GL_OES_depth32", "GL_OES_depth32", true},
        {"GL_OES_depth24 GL_OES_depth32", "GL_OES_depth", false},
        {"GL_OES_depth24", "GL_OES_depth2", false},
        {"GL_EXT_texture_format_BGRA8888", "GL_EXT_texture", false},
        {"XGL_EXT_foo GL_EXT_foo", "GL_EXT_foo", true},
        {"XGL_EXT_foo", "GL_EXT_foo", false},
        {"GL_EXT_foo ", "GL_EXT_foo", true},
        {"", "GL_EXT_foo", false},
        {nullptr, "GL_EXT_foo", false},
        {"GL_EXT_foo", "", false},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(std::string(c.list ? c.list : "(null)") + " / " + c.name);
        // A hit counts when a space or an end of the list stands on both sides. In "XGL_EXT_foo
        // GL_EXT_foo" the first hit follows an X, so the search must go on to the second. A null
        // list and an empty name match nothing.
        EXPECT_EQ(HostExtensionListHas(c.list, c.name), c.expected);
    }
}

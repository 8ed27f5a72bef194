/*
 * Loads GL call tables under a live context and checks which entries they keep, then checks the
 * recorder that sits in front of such a table. A table filled from the context's own extension
 * string is compared index by index with what the host reports, and tables filled from made-up
 * strings show that the string, not the pointer EGL returns, settles whether an extension entry
 * stays. The recorder test uses the shared table behind GL(), which must be loaded before the
 * recorder is made. Pixels are read directly from GL, so a recorded or replayed call counts only
 * if the driver really carried it out.
 */
#include <gtest/gtest.h>

#include <EGL/egl.h>

#include <string>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/GfxDevice/GLES/GLCallRecorder.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"

namespace
{
using GLESTest::ContextFixture;

// Which extension keeps each of the 22 entries, written out independently of
// the table's own list.
struct ExtensionEntry
{
    const char* name;
    const char* extension;
    // Null when a single extension brings the entry; otherwise either of the two is enough to keep
    // it.
    const char* otherExtension;
};
// The order matters: row i must carry the name that GetGLExtensionFunctionName(i) returns, because
// the test walks both lists with one index. A row too many does not compile, and a row too few
// leaves a null name at the end, which fails the name check.
const ExtensionEntry kExtensionEntries[kGLExtensionFunctionCount] = {
    {"glPushGroupMarkerEXT", "GL_EXT_debug_marker", nullptr},
    {"glPopGroupMarkerEXT", "GL_EXT_debug_marker", nullptr},
    {"glDiscardFramebufferEXT", "GL_EXT_discard_framebuffer", nullptr},
    {"glGenQueriesEXT", "GL_EXT_occlusion_query_boolean", "GL_EXT_disjoint_timer_query"},
    {"glDeleteQueriesEXT", "GL_EXT_occlusion_query_boolean", "GL_EXT_disjoint_timer_query"},
    {"glGetQueryObjectuivEXT", "GL_EXT_occlusion_query_boolean", "GL_EXT_disjoint_timer_query"},
    {"glGetProgramBinaryOES", "GL_OES_get_program_binary", nullptr},
    {"glProgramBinaryOES", "GL_OES_get_program_binary", nullptr},
    {"glMapBufferOES", "GL_OES_mapbuffer", nullptr},
    {"glUnmapBufferOES", "GL_OES_mapbuffer", "GL_EXT_map_buffer_range"},
    {"glMapBufferRangeEXT", "GL_EXT_map_buffer_range", nullptr},
    {"glFlushMappedBufferRangeEXT", "GL_EXT_map_buffer_range", nullptr},
    {"glRenderbufferStorageMultisampleAPPLE", "GL_APPLE_framebuffer_multisample", nullptr},
    {"glResolveMultisampleFramebufferAPPLE", "GL_APPLE_framebuffer_multisample", nullptr},
    {"glRenderbufferStorageMultisampleIMG", "GL_IMG_multisampled_render_to_texture", nullptr},
    {"glFramebufferTexture2DMultisampleIMG", "GL_IMG_multisampled_render_to_texture", nullptr},
    {"glRenderbufferStorageMultisampleEXT", "GL_EXT_multisampled_render_to_texture", nullptr},
    {"glFramebufferTexture2DMultisampleEXT", "GL_EXT_multisampled_render_to_texture", nullptr},
    {"glDrawBuffersNV", "GL_NV_draw_buffers", nullptr},
    {"glQueryCounterNV", "GL_NV_timer_query", nullptr},
    {"glGetQueryObjectui64vNV", "GL_NV_timer_query", nullptr},
    {"glAlphaFuncQCOM", "GL_QCOM_alpha_test", nullptr},
};

class GLFunctionsGl : public ContextFixture
{
};
}  // namespace

TEST_F(GLFunctionsGl, ExtensionEntriesAreKeptOnlyForTheContextsExtensions)
{
    GLFunctions table;
    const std::string extensions = GLESTest::GLText(GL_EXTENSIONS);
    LoadGLFunctions(table, extensions.c_str());
    // Core entries are the linked functions themselves, so their addresses can be compared.
    EXPECT_EQ(table.glClear, &::glClear);
    EXPECT_EQ(table.glViewport, &::glViewport);

    int present = 0;
    for (int index = 0; index < kGLExtensionFunctionCount; ++index)
    {
        const ExtensionEntry& entry = kExtensionEntries[index];
        SCOPED_TRACE(entry.name);
        // Stops at the first mismatch, since from there on each row would be compared with another
        // function's extension.
        ASSERT_STREQ(GetGLExtensionFunctionName(index), entry.name);
        const bool advertised = HostGLHasExtension(entry.extension) ||
                                (entry.otherExtension != nullptr && HostGLHasExtension(entry.otherExtension));
        // Checked in both directions: an advertised entry must be there and an unadvertised one
        // must be null. glUnmapBufferOES, for example, is kept with GL_EXT_map_buffer_range alone.
        EXPECT_EQ(GetGLExtensionFunction(table, index) != nullptr, advertised);
        present += advertised ? 1 : 0;
    }
    // llvmpipe has some of them and not others, so both sides are seen.
    EXPECT_GT(present, 0);
    EXPECT_LT(present, kGLExtensionFunctionCount);
    // Fixed answers for this driver, which do not depend on what HostGLHasExtension says.
    EXPECT_EQ(table.glPushGroupMarkerEXT, nullptr);
    EXPECT_EQ(table.glAlphaFuncQCOM, nullptr);
    EXPECT_NE(table.glDiscardFramebufferEXT, nullptr);
    EXPECT_NE(table.glMapBufferRangeEXT, nullptr);
    // An index one past the end or below zero answers null instead of reading outside the table.
    EXPECT_EQ(GetGLExtensionFunction(table, kGLExtensionFunctionCount), nullptr);
    EXPECT_EQ(GetGLExtensionFunctionName(-1), nullptr);
}

TEST_F(GLFunctionsGl, NoExtensionStringLeavesEveryExtensionEntryNullThoughEGLHasStubs)
{
    // EGL answers any gl name with a callable stub, so the pointer alone
    // cannot say whether the driver has the extension.
    EXPECT_NE(eglGetProcAddress("glAlphaFuncQCOM"), nullptr);
    EXPECT_NE(eglGetProcAddress("glPushGroupMarkerEXT"), nullptr);

    // The second list holds names that merely begin with real ones, so a loader that searched for
    // substrings would keep entries here; extension names have to match as whole words. A null
    // list is accepted and counts as no extensions.
    for (const char* list : {"", "GL_EXT_debug_markers GL_QCOM_alpha_test_x", static_cast<const char*>(nullptr)})
    {
        SCOPED_TRACE(list != nullptr ? list : "(null)");
        GLFunctions table;
        LoadGLFunctions(table, list);
        for (int index = 0; index < kGLExtensionFunctionCount; ++index)
            EXPECT_EQ(GetGLExtensionFunction(table, index), nullptr) << GetGLExtensionFunctionName(index);
        // The core entries do not depend on the list.
        EXPECT_NE(table.glClear, nullptr);
    }

    GLFunctions table;
    // The list is believed even where the driver lacks the extension: glAlphaFuncQCOM was null for
    // the context's own string and is kept here.
    LoadGLExtensionFunctions(table, "GL_QCOM_alpha_test GL_EXT_disjoint_timer_query");
    EXPECT_NE(table.glAlphaFuncQCOM, nullptr);
    EXPECT_NE(table.glGenQueriesEXT, nullptr);  // by its second extension
    // The disjoint timer extension does not stand in for GL_NV_timer_query.
    EXPECT_EQ(table.glQueryCounterNV, nullptr);
    EXPECT_EQ(table.glClear, nullptr);  // the core entries are not touched
}

TEST_F(GLFunctionsGl, RecorderWritesDownEachCallAndTheDriverStillDraws)
{
    // The table has to hold the driver's entries before the recorder goes in front of it, because
    // the calls below must still reach the driver.
    LoadGLFunctions(GL(), GLESTest::GLText(GL_EXTENSIONS).c_str());
    {
        GLCallRecorder recorder;
        GLFunctions& gl = GL();
        gl.glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
        gl.glClear(GL_COLOR_BUFFER_BIT);
        GLint bound = 0;
        gl.glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
        // Calls made while recording is off leave no text, so glFlush is missing from the list
        // below.
        recorder.SetRecording(false);
        gl.glFlush();
        recorder.SetRecording(true);
        gl.glColorMask(GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE);

        // Enums are written as plain numbers (GL_COLOR_BUFFER_BIT is 16384, GL_FRAMEBUFFER_BINDING
        // is 36006) and pointers as "ptr", which keeps the texts the same from run to run.
        const std::vector<std::string> expected = {
            "glClearColor(1, 0.5, 0, 1)",
            "glClear(16384)",
            "glGetIntegerv(36006, ptr)",
            "glColorMask(1, 0, 0, 1)",
        };
        EXPECT_EQ(recorder.Texts(), expected);
        EXPECT_EQ(recorder.Count("glClear"), 1);
        EXPECT_EQ(recorder.Count("glFlush"), 0);
        EXPECT_EQ(GLuint(bound), m_Framebuffer);  // the real answer came back
        EXPECT_EQ(GLCallFormat::Call("glColorMask", GL_TRUE, GL_FALSE, GL_FALSE, GL_TRUE), expected[3]);
        // Green 0.5 times 255 is 127.5, stored as 128. The colour mask came after the clear and
        // does not affect it.
        EXPECT_EQ(GLESTest::ReadPixel(3, 3), (GLESTest::Rgba{255, 128, 0, 255}));

        // A replay makes the same calls again on the driver.
        std::vector<GLRecordedCall> clearOnly(recorder.Calls().begin(), recorder.Calls().begin() + 2);
        // The mask set above still holds in the driver and would shield green and blue from the
        // wipe below; green would then read 128 even if the replay had not written it.
        gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        GLCallRecorder::Replay(clearOnly);
        EXPECT_EQ(GLESTest::ReadPixel(0, 7), (GLESTest::Rgba{255, 128, 0, 255}));

        // Packed on a tape, each call is its entry's word and its arguments.
        const std::vector<uint64_t> tape = GLCallRecorder::MakeTape(clearOnly);
        // Seven 64-bit words: glClearColor takes one for its entry and four for its floats,
        // glClear one for its entry and one for its mask.
        EXPECT_EQ(tape.size(), size_t(1 + 4 + 1 + 1));
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        GLCallRecorder::ReplayTape(tape);
        EXPECT_EQ(GLESTest::ReadPixel(5, 1), (GLESTest::Rgba{255, 128, 0, 255}));
    }
    // Gone, the recorder leaves the real entries behind.
    EXPECT_EQ(GL().glClear, &::glClear);
}

// A padded video texture as Mesa stores and samples it: a 640 x 480 frame
// in a 1024 x 512 texture of a device that claims no non-power-of-two
// support, sampled bilinearly at the frame's right edge (u = 0.625).
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GraphicsCapsGL.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/Textures/ImageDeviceServices.h"
#include "Tests/Runtime/Audio/VideoTextureTestSupport.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"
#include "Tests/Runtime/Shaders/ShaderAssetTestSupport.h"

namespace
{
using GLESTest::Rgba;

// Runs the padding through a real GL context, because only real filtering shows whether the fill
// bleeds into the frame's edge. The fixture owns the video, the program and the object model, and
// releases each only if it was made.
class BaseVideoTextureGl : public GLESTest::ContextFixture
{
protected:
    void SetUp() override
    {
        ContextFixture::SetUp();
        // A fatal failure in the base's SetUp only returns from that function, so it has to be
        // checked here before any GL call.
        if (HasFatalFailure())
            return;
        GraphicsCaps caps;
        ASSERT_TRUE(InitializeGfxDeviceCaps(caps));
        caps.hasFixedFunction = true;
        caps.npotTextureSupport = kNPOTNone;  // set by hand: Mesa has full support
        SetGfxDevice(std::make_unique<GfxDeviceGLES20>(caps));
        // The device converts the buffer's ARGB into what GL takes.
        InstallImageDeviceServices();
        StartShaderAssetObjectModel(m_Bindings, m_Folder.Path(), {});
        m_Started = true;
    }
    void TearDown() override
    {
        // The video goes while the object model and the context still exist, since destroying it
        // also deletes its device texture. m_Started stays false when SetUp gave up early, so
        // nothing is stopped that was not started.
        if (m_Video)
            DestroySingleObject(m_Video);
        if (m_Program)
            glDeleteProgram(m_Program);
        if (m_Started)
            StopShaderAssetObjectModel();
        ContextFixture::TearDown();
    }

    static GLuint Compile(GLenum kind, const char* source)
    {
        const GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        GLint compiled = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        EXPECT_TRUE(compiled);
        return shader;
    }

    /// The colour of a full-screen draw that samples the native texture at
    /// one coordinate.
    Rgba SampleAt(GLuint texture, float u, float v)
    {
        const GLuint vertex = Compile(GL_VERTEX_SHADER,
                                      "attribute vec2 position;\n"
                                      "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n");
        const GLuint fragment = Compile(GL_FRAGMENT_SHADER,
                                        "precision highp float;\n"
                                        "uniform sampler2D image;\n"
                                        "uniform vec2 coordinate;\n"
                                        "void main() { gl_FragColor = texture2D(image, coordinate); }\n");
        m_Program = glCreateProgram();
        glAttachShader(m_Program, vertex);
        glAttachShader(m_Program, fragment);
        // An attribute's location takes effect at link time, so it is bound before glLinkProgram.
        // Slot 0 is the one the quad is fed to below.
        glBindAttribLocation(m_Program, 0, "position");
        glLinkProgram(m_Program);
        // Attached shaders are only marked for deletion here; GL frees them together with the
        // program.
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        glUseProgram(m_Program);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glUniform1i(glGetUniformLocation(m_Program, "image"), 0);
        glUniform2f(glGetUniformLocation(m_Program, "coordinate"), u, v);
        const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        // With no buffer bound, glVertexAttribPointer takes a client memory address, so quad must
        // stay alive until the draw.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(0);
        // The coordinate is a uniform, so every covered pixel has the same colour and any one of
        // them will do.
        return GLESTest::ReadPixel(2, 2);
    }

    ScratchFolder m_Folder;
    std::vector<ClassBinding> m_Bindings;
    bool m_Started = false;
    TestVideoTexture* m_Video = nullptr;
    GLuint m_Program = 0;
};
}  // namespace

TEST_F(BaseVideoTextureGl, SamplingAtTheFramesRightEdgeGivesTheLastColumnNotTheFill)
{
    m_Video = NewObject<TestVideoTexture>(kMemTexture);
    AllocateInstanceIdAndInsert(*m_Video);
    m_Video->InitVideoMemory(640, 480);
    ASSERT_EQ(m_Video->GetTextureWidth(), 1024);
    // A white frame; the fill (255 as a 32-bit value) is opaque black in
    // either byte order the device may store.
    m_Video->pixelAt = [](int, int) { return 0xffffffffu; };
    m_Video->Play();
    BaseVideoTexture::UpdateAll();
    const GLuint native = GetTextureIdMap().Find(m_Video->GetTextureID());
    ASSERT_NE(native, 0u);

    // 0.625 * 1024 = 640 lies exactly between the centres of texels 639 and 640, so bilinear
    // filtering mixes them half and half. Without the padding column the fill in texel 640 would
    // darken the result.
    const Rgba edge = SampleAt(native, 0.625f, 0.5f);
    EXPECT_EQ(edge, (Rgba{255, 255, 255, 255})) << "the padding column repeats the last one";
    // 0.8 * 1024 = 819.2, well beyond the single padding column at 640.
    const Rgba outside = SampleAt(native, 0.8f, 0.5f);
    EXPECT_EQ(outside[0], 0) << "past the padding the fill remains";
    // The same boundary for rows: 0.9375 * 512 = 480, between rows 479 and 480, while u = 0.3
    // stays inside the frame.
    const Rgba bottom = SampleAt(native, 0.3f, 0.9375f);
    EXPECT_EQ(bottom, (Rgba{255, 255, 255, 255})) << "the padding row repeats the last one";
}

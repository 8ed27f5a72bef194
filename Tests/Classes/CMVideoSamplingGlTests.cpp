/*
 * Uploads video frames through CMVideoSampling on a host GL context and checks the resulting
 * textures and bindings. The sampling holds two textures that take turns: a frame goes into the
 * one not in use, which then becomes the current one. The first test follows a sampling from
 * set-up through two frames to release and reads the pixels back. The second runs a GLES20 device
 * on the same context, so that bindings made by the sampling can be compared with what the device
 * recorded. Both depend on the fixture having made its context current before the first GL call.
 */
#include "Classes/Vorna/CMVideoSampling.h"

#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <memory>
#include <string>
#include <vector>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Tests/Support/LogCapture.h"

namespace
{
class CMVideoSamplingGl : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        m_Context = HostGLContext::Create(2, nullptr, &error);
        ASSERT_NE(m_Context, nullptr) << error;
        m_Scope = std::make_unique<HostGLContextScope>(*m_Context);
    }
    void TearDown() override
    {
        // The scope refers to the context, so it ends first.
        m_Scope.reset();
        m_Context.reset();
    }

    /// The texture's pixels, read back through a framebuffer.
    static std::vector<uint8_t> ReadTexture(unsigned texture, int width, int height)
    {
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        // The buffer starts as zeros, so an incomplete framebuffer gives a result that fails the
        // comparison with the expected pixels instead of undefined bytes.
        std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
            glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        return pixels;
    }

    // Leaves the active unit with no 2D texture bound, whatever was there before. That suits a
    // test without a device, but would falsify the records of one that tracks its bindings.
    static GLint TextureParameter(unsigned texture, GLenum name)
    {
        glBindTexture(GL_TEXTURE_2D, texture);
        GLint value = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, name, &value);
        glBindTexture(GL_TEXTURE_2D, 0);
        return value;
    }

    std::unique_ptr<HostGLContext> m_Context;
    std::unique_ptr<HostGLContextScope> m_Scope;
};

// Takes the bytes as given, four to a pixel, without checking them against the size. This lets a
// test build a 2 x 1 frame from 3 bytes where 8 are needed.
VideoSampleBuffer Frame(std::vector<uint8_t> bgra, int width, int height)
{
    VideoSampleBuffer buffer;
    buffer.width = width;
    buffer.height = height;
    buffer.bgra = std::move(bgra);
    return buffer;
}
}  // namespace

TEST_F(CMVideoSamplingGl, UploadsIntoTheSpareTextureAndSwapsSoTheFrameIsReadAsRGBA)
{
    LogCapture log;
    CMVideoSampling sampling;
    InitVideoSampling(&sampling);
    EXPECT_EQ(sampling.cvTextureCache, nullptr) << "the host has no texture cache";
    ASSERT_NE(sampling.glTex[0], 0u);
    ASSERT_NE(sampling.glTex[1], 0u);
    // The texture at index 0 counts as current at the start, so the first frame is expected at
    // index 1.
    const unsigned spare = sampling.glTex[1];

    // Two BGRA pixels: pure blue, then half-transparent red.
    const unsigned first = SampleVideoFrame(&sampling, Frame({255, 0, 0, 255, 0, 0, 255, 128}, 2, 1), 2, 1);
    EXPECT_EQ(first, spare);
    EXPECT_EQ(CurrentVideoSampleTexture(&sampling), first);
    // Starting at -1 proves that the 0 expected below was written by GL.
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0) << "unbound afterwards";
    // The first and third bytes of a pixel change places and alpha stays: BGRA 0, 0, 255, 128 is
    // read back as RGBA 255, 0, 0, 128.
    EXPECT_EQ(ReadTexture(first, 2, 1), (std::vector<uint8_t>{0, 0, 255, 255, 255, 0, 0, 128}));
    EXPECT_EQ(TextureParameter(first, GL_TEXTURE_MIN_FILTER), GL_LINEAR);
    EXPECT_EQ(TextureParameter(first, GL_TEXTURE_MAG_FILTER), GL_LINEAR);
    EXPECT_EQ(TextureParameter(first, GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
    EXPECT_EQ(TextureParameter(first, GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);

    // The next frame goes into the other texture; the first keeps its frame.
    const unsigned second = SampleVideoFrame(&sampling, Frame({0, 255, 0, 255, 0, 255, 0, 255}, 2, 1), 2, 1);
    EXPECT_NE(second, first);
    EXPECT_EQ(CurrentVideoSampleTexture(&sampling), second);
    EXPECT_EQ(ReadTexture(second, 2, 1), (std::vector<uint8_t>{0, 255, 0, 255, 0, 255, 0, 255}));
    EXPECT_EQ(ReadTexture(first, 2, 1), (std::vector<uint8_t>{0, 0, 255, 255, 255, 0, 0, 128}));

    // A frame whose pixels do not match its size uploads nothing.
    EXPECT_EQ(SampleVideoFrame(&sampling, Frame({1, 2, 3}, 2, 1), 2, 1), second);

    ReleaseVideoSampling(&sampling);
    EXPECT_EQ(sampling.glTex[0], 0u);
    EXPECT_EQ(sampling.glTex[1], 0u);
    // Zeroed fields alone would not show that the GL textures were deleted, so GL is asked about
    // the saved names.
    EXPECT_FALSE(glIsTexture(first));
    EXPECT_FALSE(glIsTexture(second));
    EXPECT_EQ(CurrentVideoSampleTexture(&sampling), 0u);
    ReleaseVideoSampling(&sampling);  // twice is harmless
    EXPECT_EQ(log.ConsoleText(), "") << "no GL error";
}

TEST_F(CMVideoSamplingGl, TheGraphicsDevicesRecordsOfItsUnitsStayTrue)
{
    LogCapture log;
    SetGfxDevice(CreateGfxDeviceGLES20());
    // The cast holds because the device installed on the line above is the GLES20 one.
    auto& device = static_cast<GfxDeviceGLES20&>(*GetGfxDevice());
    GLuint name = 0;
    glGenTextures(1, &name);
    const TextureID id = device.CreateTextureID();
    device.SetNativeTextureForID(id, name);
    device.SetTexture(kGpuProgramFragment, 1, 0, id, 2, 0.0f);  // unit 1, active

    // A frame bound and unbound on the active unit puts back what it found,
    // which is what the device's records say is there.
    CMVideoSampling sampling;
    InitVideoSampling(&sampling);
    const unsigned frame = SampleVideoFrame(&sampling, Frame({255, 0, 0, 255}, 1, 1), 1, 1);
    ASSERT_NE(frame, 0u);
    GLint active = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    // The binding query below reads the active unit, so it says something about unit 1 only if the
    // upload left that unit active.
    EXPECT_EQ(active, GL_TEXTURE1);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), name) << "the frame left unit 1 without the device's texture";

    // The frame's texture, handed to the engine and bound by the device, is
    // deleted with the sampling: the device forgets what its units held.
    const TextureID video = device.CreateTextureID();
    device.SetNativeTextureForID(video, frame);
    device.SetTexture(kGpuProgramFragment, 0, 0, video, 2, 0.0f);
    // One texture is recorded on unit 1 and the video texture on unit 0, which makes two.
    EXPECT_EQ(device.GetActiveTextureUnitCount(), 2);
    ReleaseVideoSampling(&sampling);
    // The count drops to 0 although the texture on unit 1 was not deleted, so the records are
    // dropped for both units and not just for the one that held the frame.
    EXPECT_EQ(device.GetActiveTextureUnitCount(), 0);
    // Unit 0 was active last, so this call has to select unit 1 and bind again for the query below
    // to find the texture's name.
    device.SetTexture(kGpuProgramFragment, 1, 0, id, 2, 0.0f);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), name);

    device.DeleteTexture(id);
    // The GL texture behind this id went with the sampling. GL ignores a deleted name when it is
    // deleted again, which fits the error check below.
    device.DeleteTexture(video);
    DestroyGfxDevice();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

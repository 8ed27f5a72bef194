// The block decoder against Mesa: ETC2 blocks uploaded compressed to
// llvmpipe, drawn with nearest sampling and read back, against the same
// blocks decoded on the CPU; and the device's own path for PVRTC, which
// llvmpipe lacks, through the installed decoder.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cstring>
#include <random>
#include <vector>

#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/GraphicsCapsGL.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/Textures/ImageDeviceServices.h"
#include "Runtime/Textures/TextureDecompression.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"

namespace
{
using Bytes = std::vector<uint8_t>;

// The OpenGL ES 3.0 names of the ETC2 formats.
constexpr GLenum kGLCompressedRGB8ETC2 = 0x9274;
constexpr GLenum kGLCompressedRGB8PunchthroughAlpha1ETC2 = 0x9276;
constexpr GLenum kGLCompressedRGBA8ETC2EAC = 0x9278;

// The shader comes back even when compilation fails, since the check only records a failure and
// carries on. The link assertion in SetUp is what then stops the test. The caller owns the shader
// and has to delete it.
GLuint Compile(GLenum kind, const char* text)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint compiled = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    EXPECT_EQ(compiled, GL_TRUE);
    return shader;
}

class TextureDecompressionGl : public GLESTest::ContextFixture
{
protected:
    void SetUp() override
    {
        ContextFixture::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function alone, so without this
        // check the GL calls below would run after a failed set-up.
        if (HasFatalFailure())
            return;
        // Clip coordinates -1 to 1 become texture coordinates 0 to 1 with no flip, so the
        // framebuffer's bottom row, the first that glReadPixels returns, shows texel row 0.
        const char* vertex =
            "attribute vec2 a_Position;\n"
            "varying vec2 v_UV;\n"
            "void main() { v_UV = a_Position * 0.5 + 0.5; gl_Position = vec4(a_Position, 0.0, 1.0); }\n";
        const char* fragment =
            "precision mediump float;\n"
            "uniform sampler2D u_Texture;\n"
            "varying vec2 v_UV;\n"
            "void main() { gl_FragColor = texture2D(u_Texture, v_UV); }\n";
        m_Program = glCreateProgram();
        const GLuint shaders[2] = {Compile(GL_VERTEX_SHADER, vertex), Compile(GL_FRAGMENT_SHADER, fragment)};
        for (GLuint shader : shaders)
            glAttachShader(m_Program, shader);
        // A binding takes effect only at the next link, so it must precede glLinkProgram. Read
        // relies on it when it feeds the quad to attribute 0.
        glBindAttribLocation(m_Program, 0, "a_Position");
        glLinkProgram(m_Program);
        // Shaders still attached are only marked for deletion here and go when the program does,
        // so m_Program is the one object left to free.
        for (GLuint shader : shaders)
            glDeleteShader(shader);
        GLint linked = 0;
        glGetProgramiv(m_Program, GL_LINK_STATUS, &linked);
        ASSERT_EQ(linked, GL_TRUE);
    }
    void TearDown() override
    {
        // Cleared for each test, even one that installed nothing or stopped at an assertion, so
        // that no installed service carries over into the next. GoogleTest also calls TearDown
        // after a failed SetUp, hence the check for a zero program below.
        InstallTextureImageServices(nullptr);
        InstallImageReadbackAccess(nullptr);
        if (m_Program != 0)
            glDeleteProgram(m_Program);
        ContextFixture::TearDown();
    }

    /// Level 0 of the texture, width x height texels drawn one to a pixel,
    /// as RGBA rows from texel row 0.
    Bytes Read(GLuint name, int width, int height)
    {
        // The size must fit in the back buffer, as pixels outside it read back undefined. The
        // texture keeps the filters and wrap modes set here.
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, name);
        // The default minifying filter needs a full mip chain. The ETC2 tests upload level 0
        // alone, which would count as incomplete under it and sample as black.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        // OpenGL ES 2.0 treats a texture whose sides are not powers of two, such as the 6 x 6 one,
        // as complete only with clamped wrapping and no mip filter.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Anything that could blend, reject or mask a fragment is switched off, so the bytes read
        // back are the sampled texels whatever state was left before.
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClearColor(0.5f, 0.5f, 0.5f, 0.5f);
        glClear(GL_COLOR_BUFFER_BIT);
        // With the viewport at the texture's size each pixel centre falls on a texel centre: at
        // width 6, pixel 2 samples u = 2.5 / 6, the middle of texel 2.
        glViewport(0, 0, width, height);
        glUseProgram(m_Program);
        glUniform1i(glGetUniformLocation(m_Program, "u_Texture"), 0);
        // With a buffer bound, the quad pointer below would be taken as an offset into that buffer
        // and not as client memory.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(0);
        glUseProgram(0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        Bytes pixels(size_t(width) * size_t(height) * 4);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        glViewport(0, 0, GLESTest::kBackBufferSize, GLESTest::kBackBufferSize);
        return pixels;
    }

    GLuint m_Program = 0;
};

/// Where two decodes differ, for the failure message.
std::string FirstDifference(const Bytes& expected, const Bytes& actual, int width)
{
    // Only the size of expected bounds the loop, so actual must be at least as long. Dividing the
    // byte offset by 4 gives the pixel: offset 52 at width 4 is pixel 13, reported as column 1,
    // row 3.
    for (size_t i = 0; i + 3 < expected.size(); i += 4)
        if (std::memcmp(&expected[i], &actual[i], 4) != 0)
            return testing::PrintToString(int(i / 4) % width) + ", " + testing::PrintToString(int(i / 4) / width) +
                   ": Mesa " + testing::PrintToString(Bytes(expected.begin() + i, expected.begin() + i + 4)) +
                   ", ours " + testing::PrintToString(Bytes(actual.begin() + i, actual.begin() + i + 4));
    return "none";
}
}  // namespace

TEST_F(TextureDecompressionGl, RandomETC2BlocksDecodeAsMesaDoes)
{
    // Nearly every bit pattern is a valid block, so random blocks reach each
    // mode: individual, differential, T, H, planar, punch-through and the
    // EAC alpha tables.
    struct Case
    {
        TextureFormat format;
        GLenum glFormat;
        int blockBytes;
    };
    const Case kCases[] = {
        {kTexFormatETC2_RGB, kGLCompressedRGB8ETC2, 8},
        {kTexFormatETC2_RGBA1, kGLCompressedRGB8PunchthroughAlpha1ETC2, 8},
        {kTexFormatETC2_RGBA8, kGLCompressedRGBA8ETC2EAC, 16},
    };
    constexpr int kSide = GLESTest::kBackBufferSize;
    constexpr int kRounds = 64;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << "format " << int(c.format));
        // Seeding with the format gives each case a fixed sequence of its own, so a mismatch comes
        // back on the next run.
        std::mt19937 random(uint32_t(c.format));
        int mismatches = 0;
        // Each mismatch prints a whole round of blocks, so a format is given up after three.
        for (int round = 0; round < kRounds && mismatches < 3; ++round)
        {
            // The division is exact only while the side is a multiple of 4. A side of 16 would
            // make 4 x 4 blocks, or 128 bytes at 8 bytes each.
            Bytes blocks(size_t(kSide / 4) * (kSide / 4) * size_t(c.blockBytes));
            for (uint8_t& byte : blocks)
                byte = uint8_t(random());
            glBindTexture(GL_TEXTURE_2D, texture);
            glCompressedTexImage2D(GL_TEXTURE_2D, 0, c.glFormat, kSide, kSide, 0, GLsizei(blocks.size()),
                                   blocks.data());
            // Fatal, because after a refused upload Read would draw whatever the texture held
            // before and blame the decoder for the difference.
            ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "Mesa refused the upload";
            const Bytes mesa = Read(texture, kSide, kSide);
            // The fill makes a pixel the decoder failed to write show up as a mismatch, where
            // zeros could pass for black.
            Bytes ours(mesa.size(), 0xCD);
            ASSERT_TRUE(
                DecompressNativeTextureFormat(c.format, kSide, kSide, blocks.data(), blocks.size(), kSide, kSide,
                                              ours.data()));
            if (mesa != ours)
            {
                ++mismatches;
                ADD_FAILURE() << "round " << round << ", first difference at " << FirstDifference(mesa, ours, kSide)
                              << ", blocks " << testing::PrintToString(blocks);
            }
        }
    }
    glDeleteTextures(1, &texture);
}

TEST_F(TextureDecompressionGl, HandPickedETC2BlocksDecodeAsMesaDoes)
{
    // Blocks random bits seldom make: an H-mode block whose two base colours
    // are equal (the distance's low bit at equality), as the unit tests'
    // hand table builds it.
    const uint64_t kBlocks[] = {
        15ull << 59 | 7ull << 56 | 7ull << 53 | 1ull << 52 | 1ull << 51 | 3ull << 47 | 15ull << 43 | 15ull << 39 |
            11ull << 35 | 1ull << 33 | 1ull << 32 | 1ull << 12,
    };
    GLuint texture = 0;
    glGenTextures(1, &texture);
    for (const uint64_t word : kBlocks)
    {
        Bytes block(8);
        // Blocks are stored most significant byte first, whatever the host's byte order. Here the
        // first byte is 0x7F: red 15 with delta -1 gives 14, which fits. The second is 0xF9: green
        // 31 with delta 1 gives 32, which overflows five bits and selects H mode.
        for (int i = 0; i < 8; ++i)
            block[size_t(i)] = uint8_t(word >> (56 - 8 * i));
        glBindTexture(GL_TEXTURE_2D, texture);
        glCompressedTexImage2D(GL_TEXTURE_2D, 0, kGLCompressedRGB8ETC2, 4, 4, 0, 8, block.data());
        ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const Bytes mesa = Read(texture, 4, 4);
        Bytes ours(mesa.size());
        ASSERT_TRUE(DecompressNativeTextureFormat(kTexFormatETC2_RGB, 4, 4, block.data(), block.size(), 4, 4,
                                                  ours.data()));
        // The hex manipulator affects only the block word, as FirstDifference has already built
        // its text with decimal coordinates.
        EXPECT_EQ(mesa, ours) << std::hex << word << ": " << FirstDifference(mesa, ours, 4);
    }
    glDeleteTextures(1, &texture);
}

TEST_F(TextureDecompressionGl, ASixBySixETC2LevelDecodesAsMesaDoes)
{
    // Four blocks, of which the 36 pixels inside 6 x 6 are the image.
    std::mt19937 random(66);
    // Six texels round up to two blocks each way, so 2 x 2 blocks of 16 bytes make 64 bytes, the
    // size GL expects for a 6 x 6 level.
    Bytes blocks(4 * 16);
    for (uint8_t& byte : blocks)
        byte = uint8_t(random());
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, kGLCompressedRGBA8ETC2EAC, 6, 6, 0, GLsizei(blocks.size()),
                           blocks.data());
    ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    const Bytes mesa = Read(texture, 6, 6);
    Bytes ours(mesa.size());
    ASSERT_TRUE(DecompressNativeTextureFormat(kTexFormatETC2_RGBA8, 6, 6, blocks.data(), blocks.size(), 6, 6,
                                              ours.data()));
    EXPECT_EQ(mesa, ours) << FirstDifference(mesa, ours, 6);
    glDeleteTextures(1, &texture);
}

TEST_F(TextureDecompressionGl, ThePVRTCUploadWarnsOnceAndStoresTheDecodedLevel)
{
    // The device is built from the caps, and both it and the image services must be in place
    // before the upload, which needs the installed decoder.
    GraphicsCaps caps;
    ASSERT_TRUE(InitializeGfxDeviceCaps(caps));
    SetGfxDevice(std::make_unique<GfxDeviceGLES20>(caps));
    InstallImageDeviceServices();

    // An 8 x 8 PVRTC_RGBA4 chain of random blocks: four levels, each of a
    // 2 x 2 grid, one warning for the texture.
    std::mt19937 random(33);
    Bytes blocks(4 * 32);
    for (uint8_t& byte : blocks)
        byte = uint8_t(random());
    Bytes reference(8 * 8 * 4);
    // Level 0 comes first in the chain, so its 32 bytes are the source. The decoder is called
    // directly here, so the comparison below tests what the device stores and not whether the
    // decoding is right.
    ASSERT_TRUE(DecompressNativeTextureFormat(kTexFormatPVRTC_RGBA4, 8, 8, blocks.data(), 32, 8, 8,
                                              reference.data()));
    // Cleared after the set-up, so that the exact match below sees only the upload's output and
    // would fail on a second warning from the smaller levels.
    m_Log.Clear();
    GfxDevice& device = *GetGfxDevice();
    const TextureID id = device.CreateTextureID();
    device.UploadTexture2D(id, kTexDim2D, blocks.data(), blocks.size(), 8, 8, kTexFormatPVRTC_RGBA4, 4, 0, 0, 0);
    EXPECT_EQ(m_Log.ConsoleText(), "WARNING: PVRTC texture format is not supported, decompressing texture\n");
    const GLuint name = GetTextureIdMap().Find(id);
    // Name 0 would make Read bind the default texture and compare unrelated pixels.
    ASSERT_NE(name, 0u);
    const Bytes stored = Read(name, 8, 8);
    EXPECT_EQ(stored, reference) << FirstDifference(reference, stored, 8);
    device.DeleteTexture(id);
}

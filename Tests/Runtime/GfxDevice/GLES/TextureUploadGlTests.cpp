#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GLES/TextureFormatsGLES.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Tests/Runtime/GfxDevice/GLES/GfxDeviceGLES20Support.h"
#include "Tests/Runtime/GfxDevice/GLES/TextureImageStandIns.h"

namespace
{
using namespace GLESTest;
using Bytes = std::vector<uint8_t>;
using Pixels = std::vector<Rgba>;

// Draws a texture over a viewport with a program of its own, past the
// device, so that what the upload stored is all that decides the pixels.
class TextureReader
{
public:
    // Needs a current GL context, so construct it after MakeDevice. A compile or link failure is
    // reported but does not stop the test; the reads that follow would then fail as well.
    TextureReader()
    {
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
        GLuint shaders[2] = {Compile(GL_VERTEX_SHADER, vertex), Compile(GL_FRAGMENT_SHADER, fragment)};
        for (GLuint shader : shaders)
            glAttachShader(m_Program, shader);
        // Attribute locations take effect at link time, so this must come before glLinkProgram;
        // Read feeds the quad through location 0.
        glBindAttribLocation(m_Program, 0, "a_Position");
        glLinkProgram(m_Program);
        // A shader that is still attached is only marked for deletion here, and goes when the
        // program does.
        for (GLuint shader : shaders)
            glDeleteShader(shader);
        GLint linked = 0;
        glGetProgramiv(m_Program, GL_LINK_STATUS, &linked);
        EXPECT_EQ(linked, GL_TRUE);
    }
    ~TextureReader() { glDeleteProgram(m_Program); }

    /// The texture's level whose size is width x height (nearest filtering,
    /// so each pixel of a viewport that size is one texel of that level).
    Pixels Read(uint32_t name, int width, int height, bool mipmapped = false)
    {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, name);
        // With mipmapping on, the ratio of texture to viewport picks the level: an 8 x 8 texture
        // drawn over 2 x 2 pixels steps four texels a pixel, which is level 2. Without it, level 0
        // is sampled and a texture with no further levels is still complete.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mipmapped ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // The device may have left other state behind. Blending, a depth test, culling, a scissor
        // or a colour mask could each change or drop pixels, and the comparison would then say
        // nothing about the upload.
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // The grey background makes a pixel the quad missed stand out from the zero texels that
        // several tests expect.
        glClearColor(0.5f, 0.5f, 0.5f, 0.5f);
        glClear(GL_COLOR_BUFFER_BIT);
        glViewport(0, 0, width, height);
        glUseProgram(m_Program);
        glUniform1i(glGetUniformLocation(m_Program, "u_Texture"), 0);
        // With no array buffer bound, GL takes the pointer below as an address in client memory;
        // otherwise it would be an offset into whatever buffer was left bound.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(0);
        glUseProgram(0);
        // Texture coordinates grow with the viewport's x and y, so pixel (0, 0) samples the first
        // texel uploaded and the result comes out in memory order.
        Pixels pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                pixels.push_back(ReadPixel(x, y));
        // Puts the viewport back to the back buffer's size, since the one set above covers just
        // the level being read.
        glViewport(0, 0, kBackBufferSize, kBackBufferSize);
        return pixels;
    }

private:
    // The null length array tells GL that the text ends at its terminating zero. The caller owns
    // the shader returned, and gets it even when compiling failed.
    static GLuint Compile(GLenum kind, const char* text)
    {
        const GLuint shader = glCreateShader(kind);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        GLint compiled = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
        EXPECT_EQ(compiled, GL_TRUE);
        return shader;
    }
    GLuint m_Program = 0;
};

// Adds the upload helpers to the device fixture. Upload is for whole 2D chains; the cube and
// sub-image tests call the device directly because they need other arguments.
class TextureUploadGl : public DeviceFixture
{
protected:
    void TearDown() override
    {
        // Drops the services before the base fixture takes the device down, so nothing done there
        // can reach a services object from the finished test body.
        InstallTextureImageServices(nullptr);
        DeviceFixture::TearDown();
    }

    /// Uploads a whole chain under a fresh id; the GL name behind it.
    uint32_t Upload(const Bytes& data, int width, int height, int format, int mipCount = 1, int skip = 0,
                    int colorSpace = 0)
    {
        // The id stays in m_Texture so that a test can update or delete the texture later. A
        // second Upload overwrites it without deleting the first texture.
        m_Texture = Device().CreateTextureID();
        Device().UploadTexture2D(m_Texture, 2, data.data(), data.size(), width, height, format, mipCount, 0, skip,
                                 colorSpace);
        // The result is 0 when the upload was refused and no GL texture stands behind the id.
        return GetTextureIdMap().Find(m_Texture);
    }

    /// The override of the real context with extensions taken away and added.
    GfxCapsOverride ExtensionsOverride(const std::vector<std::string>& removed, const std::string& added = "")
    {
        // The padding spaces let each name be matched as a whole word, also at either end of the
        // list. Taking away GL_EXT_texture_compression_s3tc must not cut into
        // GL_EXT_texture_compression_s3tc_srgb.
        std::string list = " " + GLText(GL_EXTENSIONS) + " ";
        for (const std::string& name : removed)
        {
            const std::string word = " " + name + " ";
            // One space is put back for each word removed, so the neighbours stay separated and
            // can themselves be matched later.
            for (size_t at = list.find(word); at != std::string::npos; at = list.find(word))
                list.replace(at, word.size(), " ");
        }
        list += added;
        GfxCapsOverride override;
        override.extensions = list;
        return override;
    }

    // Keeps the recorded order. The name must stand at the very start and be followed by its
    // bracket, so glTexImage2D does not pick up glCompressedTexImage2D.
    static std::vector<std::string> CallsOf(const Calls& calls, const std::string& name)
    {
        std::vector<std::string> found;
        for (const std::string& call : calls)
            if (call.rfind(name + "(", 0) == 0)
                found.push_back(call);
        return found;
    }

    // The id of the latest Upload; tests that call the device directly keep ids of their own.
    TextureID m_Texture;
};

// Multiplying by 17 spreads 4 bits over 8 exactly, from 0 to 0 and 15 to 255. The word 0x1234
// becomes 17, 34, 51, 68.
Rgba Nibbles(uint16_t word)
{
    // GL_UNSIGNED_SHORT_4_4_4_4: red in the top nibble, alpha in the bottom.
    return {((word >> 12) & 15) * 17, ((word >> 8) & 15) * 17, ((word >> 4) & 15) * 17, (word & 15) * 17};
}

// A field counts as 255 only when all its bits are set, and anything less becomes 0: 0x07E0 has
// all six green bits set and gives pure green. Use it only for words made of empty and full
// fields.
Rgba From565(uint16_t word)
{
    // Only 0 and full channels appear, which every conversion maps exactly.
    return {(word >> 11) == 31 ? 255 : 0, ((word >> 5) & 63) == 63 ? 255 : 0, (word & 31) == 31 ? 255 : 0, 255};
}

// Writes the low byte first, so 0xF00F is stored as 0F F0. GL reads packed pixels as 16-bit words
// in the machine's own order, which this matches on a little-endian one.
Bytes Words(std::initializer_list<uint16_t> words)
{
    Bytes bytes;
    for (uint16_t word : words)
    {
        bytes.push_back(uint8_t(word & 0xff));
        bytes.push_back(uint8_t(word >> 8));
    }
    return bytes;
}
}  // namespace

TEST_F(TextureUploadGl, TwoByTwoTexturesOfEachUncompressedFormatReadBackExactly)
{
    struct Case
    {
        int format;
        Bytes data;
        Pixels expected;  // texels in memory order: row 0 first
    };
    // Alpha textures sample as black with the stored alpha, and formats without alpha sample as
    // 255. The 2-byte rows of format 1 and the 6-byte rows of format 3 also depend on the unpack
    // alignment: under GL's default of 4, the second row would be read from the wrong offset.
    // Format 37 lists blue first, so the bytes 255, 0, 0, 255 are expected back as blue.
    const Case kCases[] = {
        {1, {0, 85, 170, 255}, {{0, 0, 0, 0}, {0, 0, 0, 85}, {0, 0, 0, 170}, {0, 0, 0, 255}}},
        {2,
         Words({0xF00F, 0x0F0F, 0x00FF, 0x1234}),
         {Nibbles(0xF00F), Nibbles(0x0F0F), Nibbles(0x00FF), Nibbles(0x1234)}},
        {3,
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30},
         {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {10, 20, 30, 255}}},
        {4,
         {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 64, 1, 2, 3, 4},
         {{255, 0, 0, 255}, {0, 255, 0, 128}, {0, 0, 255, 64}, {1, 2, 3, 4}}},
        {7,
         Words({0xF800, 0x07E0, 0x001F, 0xFFFF}),
         {From565(0xF800), From565(0x07E0), From565(0x001F), From565(0xFFFF)}},
        {37,
         {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 64, 3, 2, 1, 4},
         {{0, 0, 255, 255}, {0, 255, 0, 128}, {255, 0, 0, 64}, {1, 2, 3, 4}}},
    };
    MakeDevice();
    TextureReader reader;
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        const uint32_t name = Upload(c.data, 2, 2, c.format);
        ASSERT_NE(name, 0u);
        EXPECT_EQ(reader.Read(name, 2, 2), c.expected);
    }
}

TEST_F(TextureUploadGl, BGRAIsStoredAsRGBAFromBGRAData)
{
    MakeDevice();
    Record();
    Upload(Bytes(16, 7), 2, 2, 37);
    const std::vector<std::string> images = CallsOf(Recorded(), "glTexImage2D");
    ASSERT_EQ(images.size(), 1u);
    // The internal format is GL_RGBA although the data is described as GL_BGRA_EXT, so GL does the
    // reordering. The pointer passed here belongs to another vector, so the match requires that
    // the recorded text does not depend on the address.
    EXPECT_EQ(images[0], Call("glTexImage2D", GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE,
                              static_cast<const void*>(images.data())));
}

TEST_F(TextureUploadGl, SkippedAndOversizedLevelsMoveTheSmallerLevelsUp)
{
    // One byte a pixel keeps the full chain of eleven levels, from 1024 down to 1, small.
    const Bytes data(size_t(CalculateMipChainSize(1024, 1024, 1, 11)), 9);
    const auto expectLevelsFrom512 = [&](const Calls& calls) {
        std::vector<std::string> expected;
        // What remains runs from 512 down to 1, ten levels, renumbered from 0 so that GL sees a
        // complete chain. The same pointer is expected for each level, so this checks sizes and
        // order but not where in the data a level starts.
        for (int level = 0, size = 512; level < 10; ++level, size = std::max(size / 2, 1))
            expected.push_back(Call("glTexImage2D", GL_TEXTURE_2D, level, GL_ALPHA, size, size, 0, GL_ALPHA,
                                    GL_UNSIGNED_BYTE, static_cast<const void*>(data.data())));
        EXPECT_EQ(CallsOf(calls, "glTexImage2D"), expected);
        EXPECT_EQ(CallsOf(calls, "glTexParameteri"),
                  std::vector<std::string>{Call("glTexParameteri", GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL_APPLE, 10)});
    };

    MakeDevice();
    // The glTexParameteri call expected above is tied to this capability, so the test checks for
    // it before relying on it.
    ASSERT_TRUE(Device().GetCaps().hasMipMaxLevel);
    Record();
    Upload(data, 1024, 1024, 1, 11, 1);
    expectLevelsFrom512(Recorded());

    // This time no skip is asked for. The 1024 level is larger than the limit of 512 and has to be
    // dropped for that reason, which leads to the same ten calls.
    GfxCapsOverride small;
    small.integers = {{GL_MAX_TEXTURE_SIZE, 512}};
    MakeDevice(&small);
    ASSERT_EQ(Device().GetCaps().maxTextureSize, 512);
    Record();
    Upload(data, 1024, 1024, 1, 11, 0);
    expectLevelsFrom512(Recorded());
}

TEST_F(TextureUploadGl, CubeFacesGoPositiveXNegativeXPositiveYNegativeYPositiveZNegativeZ)
{
    MakeDevice();
    // Two levels per face, each face filled with its own index.
    const int bytesPerFace = int(CalculateMipChainSize(2, 2, 4, 2));
    // A face takes 16 bytes for its 2 x 2 level and 4 for the 1 x 1 one, 20 in all, and the six
    // faces follow each other without gaps.
    Bytes data;
    for (int face = 0; face < 6; ++face)
        data.insert(data.end(), size_t(bytesPerFace), uint8_t(face * 40));
    const TextureID texture = Device().CreateTextureID();
    Record();
    Device().UploadTextureCube(texture, data.data(), data.size(), bytesPerFace, 2, 4, 2, 0, 0);
    const Calls calls = Recorded();
    std::vector<std::string> expected;
    // The cube face enums are consecutive from positive X, so adding the index gives the order in
    // the test's name. Both levels of a face go out before the next face starts.
    for (int face = 0; face < 6; ++face)
        for (int level = 0; level < 2; ++level)
            expected.push_back(Call("glTexImage2D", GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, level, GL_RGBA, 2 >> level,
                                    2 >> level, 0, GL_RGBA, GL_UNSIGNED_BYTE, static_cast<const void*>(data.data())));
    EXPECT_EQ(CallsOf(calls, "glTexImage2D"), expected);

    // Each face holds its own data: read the -Y face through a framebuffer.
    const uint32_t name = GetTextureIdMap().Find(texture);
    ASSERT_NE(name, 0u);
    // TextureReader samples a 2D texture and cannot show a cube face, so each face is attached to
    // a framebuffer and read from there.
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    for (int face = 0; face < 6; ++face)
    {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, name, 0);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        // The fill value goes up in steps of 40, at most 200, so a face holding a neighbour's data
        // is off by a wide margin.
        const int value = face * 40;
        EXPECT_EQ(ReadPixel(1, 1), (Rgba{value, value, value, value})) << "face " << face;
    }
    // Binds the fixture's framebuffer again before deleting this one; deleting a bound framebuffer
    // would leave the default one in its place.
    glBindFramebuffer(GL_FRAMEBUFFER, m_Framebuffer);
    glDeleteFramebuffers(1, &framebuffer);
}

TEST_F(TextureUploadGl, SubImageUpdatesReplaceOnlyTheirRectangle)
{
    MakeDevice();
    TextureReader reader;
    const uint32_t name = Upload(Bytes(16, 0), 2, 2, 4);
    const Bytes patch = {10, 20, 30, 40};
    // The 1 x 1 patch goes to x 1, y 0, which is the second texel in memory order; the other three
    // must keep their zeros.
    Device().UploadTextureSubData2D(m_Texture, patch.data(), patch.size(), 0, 1, 0, 1, 1, 4, 0);
    EXPECT_EQ(reader.Read(name, 2, 2), (Pixels{{0, 0, 0, 0}, {10, 20, 30, 40}, {0, 0, 0, 0}, {0, 0, 0, 0}}));

    // Through the blitter: ARGB32 goes to GL as RGBA32.
    SquishImageServices services;
    ScopedImageServices installed(services);
    // The bytes are alpha, red, green, blue, so 40, 11, 22, 33 must read back as 11, 22, 33 with
    // alpha 40. At x 0, y 1 it is the third texel, and the first patch has to survive.
    const Bytes argb = {40, 11, 22, 33};
    Device().UploadTextureSubData2D(m_Texture, argb.data(), argb.size(), 0, 0, 1, 1, 1, 5, 0);
    EXPECT_EQ(reader.Read(name, 2, 2), (Pixels{{0, 0, 0, 0}, {10, 20, 30, 40}, {11, 22, 33, 40}, {0, 0, 0, 0}}));

    // An id that never had data is left alone.
    Record();
    Device().UploadTextureSubData2D(Device().CreateTextureID(), patch.data(), patch.size(), 0, 0, 0, 1, 1, 4, 0);
    EXPECT_TRUE(Recorded().empty());
}

TEST_F(TextureUploadGl, RefusedUploadsLogAndSendNothing)
{
    MakeDevice();
    // Recording covers the three refused calls below, so the check for no calls at the end speaks
    // for each of them.
    Record();
    const Bytes data(64, 1);
    const TextureID texture = Device().CreateTextureID();
    Device().UploadTexture2D(texture, 3, data.data(), data.size(), 2, 2, 4, 1, 0, 0, 0);
    EXPECT_TRUE(m_Log.Contains("Incorrect texture dimension! (dimension = 3)"));

    // A chain of 4 x 4, 2 x 2 and 1 x 1 RGBA levels needs 84 bytes.
    m_Log.Clear();
    // The size passed, 80, is four bytes short of the chain, and the vector really holds 64. The
    // refusal must therefore come before any pixel is read.
    Device().UploadTexture2D(texture, 2, data.data(), 80, 4, 4, 4, 3, 0, 0, 0);
    EXPECT_TRUE(m_Log.Contains(kGfxTextureDataTooShort));
    Device().UploadTextureCube(texture, data.data(), data.size(), 16, 2, 4, 1, 0, 0);
    // The log has not been cleared since the 2D case, so this second message brings the count to
    // two.
    EXPECT_EQ(m_Log.Count(kGfxTextureDataTooShort), 2) << "six faces of 16 bytes are more than 64";
    EXPECT_TRUE(Recorded().empty());
    EXPECT_EQ(GetTextureIdMap().Find(texture), 0u);
}

TEST_F(TextureUploadGl, PVRTCHasNoSRGBFormatAndSizesItsSmallLevelsAsEightByEight)
{
    // The added extension makes the device believe in PVRTC, so uploads take the compressed path
    // without a decoder installed.
    const GfxCapsOverride pvrtc = ExtensionsOverride({}, " GL_IMG_texture_compression_pvrtc");
    MakeDevice(&pvrtc);
    ASSERT_TRUE(Device().GetCaps().SupportsTextureFormat(32));
    const Bytes data(32, 0);
    Record();
    // The last argument asks for sRGB. Format 32 has no such GL format, so the upload must log and
    // send no compressed image rather than fall back to the linear one.
    Upload(data, 2, 2, 32, 1, 0, 1);
    EXPECT_TRUE(m_Log.Contains("Format not supported: 32!"));
    EXPECT_TRUE(CallsOf(Recorded(), "glCompressedTexImage2D").empty());

    // The same data in linear space goes through. The image is declared as 2 x 2 but its length is
    // 32 bytes, that of 8 x 8 pixels at 4 bits.
    Upload(data, 2, 2, 32, 1, 0, 0);
    EXPECT_EQ(CallsOf(Recorded(), "glCompressedTexImage2D"),
              std::vector<std::string>{Call("glCompressedTexImage2D", GL_TEXTURE_2D, 0,
                                            GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG, 2, 2, 0, 32,
                                            static_cast<const void*>(data.data()))});
    // Mesa has no PVRTC, whatever the override says.
    DrainGLErrors();
}

TEST_F(TextureUploadGl, EachMissingFamilyWarnsOncePerUpload)
{
    struct Case
    {
        int format;
        std::vector<std::string> removed;
        const char* warning;
    };
    // Extensions are taken away only for the families whose extensions the real context may offer.
    // Format 38 is decoded like the rest but has no family warning, so the console must stay
    // empty.
    const Case kCases[] = {
        {30, {}, kGfxPVRTCNotSupported},
        {33, {}, kGfxPVRTCNotSupported},
        {10,
         {"GL_EXT_texture_compression_s3tc", "GL_EXT_texture_compression_dxt1"},
         kGfxDXTNotSupported},
        {34, {"GL_OES_compressed_ETC1_RGB8_texture"}, kGfxETCNotSupported},
        {35, {}, kGfxATCNotSupported},
        {36, {}, kGfxATCNotSupported},
        {38, {}, ""},
    };
    // The fill decoder accepts any format, so zeroed data will do for each case and no real blocks
    // are needed.
    FillImageServices services;
    ScopedImageServices installed(services);
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        const GfxCapsOverride override = ExtensionsOverride(c.removed);
        MakeDevice(&override);
        m_Log.Clear();
        Record();
        const Bytes data(size_t(CalculateMipChainSize(16, 16, c.format, 5)), 0);
        Upload(data, 16, 16, c.format, 5);
        // An exact match rather than a search: the upload has five levels, and a warning given per
        // level would appear five times.
        EXPECT_EQ(m_Log.ConsoleText(), c.warning);
        // Decoded into RGBA32, every level.
        const std::vector<std::string> images = CallsOf(Recorded(), "glTexImage2D");
        ASSERT_EQ(images.size(), 5u);
        EXPECT_EQ(images[4], Call("glTexImage2D", GL_TEXTURE_2D, 4, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                                  static_cast<const void*>(data.data())));
    }
}

TEST_F(TextureUploadGl, AFormatTheDecoderLacksStopsTheUpload)
{
    SquishImageServices services;
    ScopedImageServices installed(services);
    MakeDevice();
    Record();
    Upload(Bytes(size_t(CalculateMipChainSize(8, 8, 38, 2)), 0), 8, 8, 38, 2);
    EXPECT_TRUE(m_Log.Contains("Format not supported: 38!"));
    // The decoder is asked for the first of the two levels, answers false, and is not asked again
    // for the second.
    EXPECT_EQ(services.decodes, 1);
    EXPECT_TRUE(CallsOf(Recorded(), "glTexImage2D").empty());
}

namespace
{
// An 8 x 8 chain in two exact 565 colours per block, so that every decoder
// reads the same texels: red and blue stripes, then smaller levels of green
// and red, down to 1 x 1.
struct DXTChain
{
    // The compressed levels lie end to end, largest first, which is the layout Upload takes.
    Bytes data;
    // The side of each level in the same order, so that an index here is also the mip level.
    std::vector<int> sizes;
};

// Builds the levels 8, 4, 2 and 1 and compresses each on its own. A level smaller than a block
// still takes a whole one, so the DXT1 chain is 32 + 8 + 8 + 8 = 56 bytes.
DXTChain MakeDXTChain(int flags)
{
    DXTChain chain;
    for (int size = 8; size >= 1; size /= 2)
    {
        std::vector<uint8_t> rgba;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
            {
                // The parity changes with each step in x or y. Adding the size matters only at 1 x
                // 1, where it makes the single pixel take the second colour, red; in the larger
                // levels pixel 0 takes the first.
                const bool first = ((x + y + size) & 1) == 0;
                // Outside DXT1 the alpha follows the pattern too, 255 or 0, so a channel put in
                // the wrong place shows in the pixels.
                const uint8_t alpha = flags == squish::kDxt1 ? 255 : uint8_t(first ? 255 : 0);
                if (size >= 4)
                    rgba.insert(rgba.end(), {uint8_t(first ? 255 : 0), 0, uint8_t(first ? 0 : 255), alpha});
                else
                    rgba.insert(rgba.end(), {uint8_t(first ? 0 : 255), uint8_t(first ? 255 : 0), 0, alpha});
            }
        const Bytes blocks = CompressDXT(rgba, size, size, flags);
        chain.data.insert(chain.data.end(), blocks.begin(), blocks.end());
        chain.sizes.push_back(size);
    }
    return chain;
}

// The names that can bring DXT support are removed together, since one left in the list could keep
// a format on the GPU path. The DXT1 test asserts that format 10 is really gone.
const std::vector<std::string> kDXTExtensions = {
    "GL_EXT_texture_compression_s3tc", "GL_EXT_texture_compression_dxt1", "GL_ANGLE_texture_compression_dxt3",
    "GL_ANGLE_texture_compression_dxt5", "GL_EXT_texture_compression_s3tc_srgb"};
}  // namespace

TEST_F(TextureUploadGl, DXT1DecodedOnTheCPUReadsBackAsTheGPUDecodesIt)
{
    const DXTChain chain = MakeDXTChain(squish::kDxt1);
    // The chain made by squish must have the length the engine computes for it, or the upload
    // would be refused or read levels at the wrong offsets.
    ASSERT_EQ(chain.data.size(), size_t(CalculateMipChainSize(8, 8, 10, 4)));

    MakeDevice();
    ASSERT_TRUE(Device().GetCaps().SupportsTextureFormat(10));
    std::vector<Pixels> native;
    {
        // This block ends the first reader's life before the second MakeDevice, so its program is
        // deleted while the first device is still in place.
        TextureReader reader;
        const uint32_t name = Upload(chain.data, 8, 8, 10, 4);
        for (int size : chain.sizes)
            native.push_back(reader.Read(name, size, size, true));
    }
    // The 1 x 1 level is one colour; the 8 x 8 one two.
    EXPECT_EQ(native[3][0], (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(native[0][0], (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(native[0][1], (Rgba{0, 0, 255, 255}));

    SquishImageServices services;
    ScopedImageServices installed(services);
    const GfxCapsOverride noDXT = ExtensionsOverride(kDXTExtensions);
    MakeDevice(&noDXT);
    ASSERT_FALSE(Device().GetCaps().SupportsTextureFormat(10));
    m_Log.Clear();
    TextureReader reader;
    const uint32_t name = Upload(chain.data, 8, 8, 10, 4);
    // One decode for each of the four levels. It shows that the second upload really went through
    // the CPU and was not a repeat of the native path.
    EXPECT_EQ(services.decodes, 4);
    for (size_t level = 0; level < chain.sizes.size(); ++level)
    {
        SCOPED_TRACE(testing::Message() << "level " << level);
        // The GPU's own result is the reference, so the decoded levels must match it texel for
        // texel and not merely come close.
        EXPECT_EQ(reader.Read(name, chain.sizes[level], chain.sizes[level], true), native[level]);
    }
    EXPECT_EQ(m_Log.ConsoleText(), kGfxDXTNotSupported) << "no channel swap for DXT1";
}

TEST_F(TextureUploadGl, DXT5DecodedOnTheCPUHasEveryPixelsBytesReversed)
{
    const DXTChain chain = MakeDXTChain(squish::kDxt5);
    SquishImageServices services;
    ScopedImageServices installed(services);
    const GfxCapsOverride noDXT = ExtensionsOverride(kDXTExtensions);
    MakeDevice(&noDXT);
    m_Log.Clear();
    TextureReader reader;
    // The first 16 bytes are one DXT5 block, the top left 4 x 4 pixels of the 8 x 8 level, and
    // make a complete 4 x 4 texture by themselves.
    const uint32_t name = Upload(Bytes(chain.data.begin(), chain.data.begin() + 16), 4, 4, 12);
    EXPECT_EQ(m_Log.ConsoleText(), std::string(kGfxDXTNotSupported) + "swapping DXT channels\n");

    // The 8 x 8 level's first block, decoded independently.
    uint8_t decoded[4 * 4 * 4];
    squish::DecompressImage(decoded, 4, 4, chain.data.data(), squish::kDxt5);
    Pixels expected;
    // Red, green, blue, alpha become alpha, blue, green, red. A transparent blue pixel, 0, 0, 255,
    // 0, is expected as 0, 255, 0, 0. Opaque red reads the same both ways, so it is the blue
    // pixels that prove the swap.
    for (int i = 0; i < 16; ++i)
        expected.push_back({decoded[i * 4 + 3], decoded[i * 4 + 2], decoded[i * 4 + 1], decoded[i * 4 + 0]});
    EXPECT_EQ(reader.Read(name, 4, 4), expected);
}

TEST_F(TextureUploadGl, AnAdrenoFlushesAfterEveryLevel)
{
    GfxCapsOverride adreno;
    // The renderer name alone turns the flush on; the context underneath stays the same.
    adreno.rendererString = "Adreno (TM) 320";
    MakeDevice(&adreno);
    ASSERT_TRUE(Device().GetCaps().flushAfterTextureUpload);
    Record();
    Upload(Bytes(size_t(CalculateMipChainSize(4, 4, 4, 3)), 0), 4, 4, 4, 3);
    std::vector<std::string> sequence;
    // Other calls in between are ignored. Cutting the text at the bracket leaves bare names, so
    // what is compared is that each image is followed by its flush before the next one starts.
    for (const std::string& call : Recorded())
        if (call.rfind("glTexImage2D(", 0) == 0 || call == "glFlush()")
            sequence.push_back(call.substr(0, call.find('(')));
    EXPECT_EQ(sequence, (std::vector<std::string>{"glTexImage2D", "glFlush", "glTexImage2D", "glFlush",
                                                  "glTexImage2D", "glFlush"}));
}

TEST_F(TextureUploadGl, AMipCountPastTheChainUploadsTheChainAndNoMore)
{
    // A 4 x 4 RGBA chain has three levels (4 x 4, 2 x 2, 1 x 1: 84 bytes). A
    // count of 16 must neither ask for data past them nor send levels GL
    // refuses (past its own level limit) or that belong to no chain.
    MakeDevice();
    TextureReader reader;
    // The levels are filled with 200, 100 and 50 over 64, 16 and 4 bytes, so a level read in place
    // of another is plain from its value.
    Bytes chain(84, 0);
    std::fill(chain.begin(), chain.begin() + 64, 200);
    std::fill(chain.begin() + 64, chain.begin() + 80, 100);
    std::fill(chain.begin() + 80, chain.end(), 50);
    // Memory is checked as a difference from this point, because the device may already count some
    // of its own.
    const int64_t memoryBefore = Device().GetUsedVideoMemoryBytes();
    // Clears errors left by earlier calls, so that the glGetError checks below speak for the
    // uploads alone.
    DrainGLErrors();

    const struct
    {
        const char* name;
        // Thirteen further levels of 1 x 1 at 4 bytes bring 84 to 136. With that much data the
        // length check cannot stop the surplus levels, so the count itself has to be clamped.
        size_t dataSize;  // the chain alone, or room for all sixteen levels
    } kCases[] = {{"exactly the chain", 84}, {"room for sixteen levels", 84 + 13 * 4}};
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.name);
        m_Log.Clear();
        Bytes data = chain;
        data.resize(c.dataSize, 50);
        const uint32_t name = Upload(data, 4, 4, 4, 16);
        EXPECT_FALSE(m_Log.Contains(kGfxTextureDataTooShort));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // Reported without leaving the test, so that the other case still runs; the reads below
        // need a texture.
        if (name == 0)
        {
            ADD_FAILURE() << "nothing was uploaded";
            continue;
        }
        // Every level of the chain is there: sampled mipmapped, each viewport
        // size reads its own level.
        EXPECT_EQ(reader.Read(name, 4, 4, true)[0], (Rgba{200, 200, 200, 200}));
        EXPECT_EQ(reader.Read(name, 2, 2, true)[0], (Rgba{100, 100, 100, 100}));
        EXPECT_EQ(reader.Read(name, 1, 1, true)[0], (Rgba{50, 50, 50, 50}));
        // The memory counted is the chain's.
        EXPECT_EQ(Device().GetUsedVideoMemoryBytes() - memoryBefore, 84);
        // Deleting must give back exactly what was counted, and it returns the total to the
        // baseline for the next case.
        Device().DeleteTexture(m_Texture);
        EXPECT_EQ(Device().GetUsedVideoMemoryBytes(), memoryBefore);
    }

    // A cube's faces likewise: 2 x 2 faces have two levels.
    const Bytes faces(6 * 20, 9);
    const TextureID cube = Device().CreateTextureID();
    Device().UploadTextureCube(cube, faces.data(), faces.size(), 20, 2, 4, 12, 0, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    EXPECT_FALSE(m_Log.Contains(kGfxTextureDataTooShort));
    EXPECT_EQ(Device().GetUsedVideoMemoryBytes() - memoryBefore, 6 * 20);
    Device().DeleteTexture(cube);
}

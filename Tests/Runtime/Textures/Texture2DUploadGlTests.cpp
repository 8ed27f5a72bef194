// Texture2D's upload preparation as Mesa stores it: a GL ES device that
// claims no non-power-of-two support, and the two device textures read back
// through a framebuffer.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GraphicsCapsGL.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/Textures/Texture2D.h"
#include "Runtime/Textures/TextureRuntimeStartup.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"
#include "Tests/Runtime/Shaders/ShaderAssetTestSupport.h"

namespace
{
using GLESTest::Rgba;

// These tests run on a live GL ES context and check what the engine left in its textures by
// reading texels back, instead of looking at engine state alone.
class Texture2DUploadGl : public GLESTest::ContextFixture
{
protected:
    void SetUp() override
    {
        ContextFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the code below would go on without a context.
        if (HasFatalFailure())
            return;
        GraphicsCaps caps;
        ASSERT_TRUE(InitializeGfxDeviceCaps(caps));
        caps.hasFixedFunction = true;
        // The caps must be changed before the device is built from them. With no non-power-of-two
        // support, a 300 x 200 image has to end up in power-of-two textures.
        caps.npotTextureSupport = kNPOTNone;
        SetGfxDevice(std::make_unique<GfxDeviceGLES20>(caps));
        StartShaderAssetObjectModel(m_Bindings, m_Folder.Path(), GetTexturesClassBindings());
        // Set last, so that TearDown stops the object model only if it was started; the assertion
        // on the caps can leave SetUp early.
        m_Started = true;
    }
    void TearDown() override
    {
        // Googletest calls TearDown even after a fatal failure in SetUp, so this may run with
        // nothing started.
        if (m_Started)
            StopShaderAssetObjectModel();
        ContextFixture::TearDown();
    }

    /// One texel of the device texture behind id, through a framebuffer.
    static Rgba Texel(TextureID id, int x, int y)
    {
        // The current binding is kept and put back at the end, so that reading a texel does not
        // change where the device draws.
        GLint previous = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        // GL ES 2 has no call that reads a texture directly, so level 0 is attached as the colour
        // target and read from there.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, GetTextureIdMap().Find(id), 0);
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        const Rgba texel = GLESTest::ReadPixel(x, y);
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
        glDeleteFramebuffers(1, &framebuffer);
        return texel;
    }

    // Members outlive TearDown, so the folder is still there while the object model stops.
    ScratchFolder m_Folder;
    std::vector<ClassBinding> m_Bindings;
    bool m_Started = false;
};

constexpr Rgba kRed{255, 0, 0, 255};
constexpr Rgba kGreen{0, 255, 0, 255};
constexpr Rgba kBlue{0, 0, 255, 255};
constexpr Rgba kWhite{255, 255, 255, 255};
}  // namespace

TEST_F(Texture2DUploadGl, ANonPowerOfTwoImageIsScaledIntoOneTextureAndPaddedIntoTheOther)
{
    // 300 x 200 in quadrants: rows from the bottom red | green, then
    // blue | white.
    Object* object = CreateObjectFromCode(Texture2D::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
    object->Reset();
    auto* texture = static_cast<Texture2D*>(object);
    ASSERT_TRUE(texture->InitTexture(300, 200, kTexFormatRGB24, 0, 1));
    uint8_t* pixels = texture->GetImageDataForWrite();
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 300; ++x)
        {
            const Rgba colour = y < 100 ? (x < 150 ? kRed : kGreen) : (x < 150 ? kBlue : kWhite);
            // Three bytes per pixel, rows without gaps: pixel (150, 100) starts at (100 * 300 +
            // 150) * 3 = 90450. The alpha of the constants is dropped here, yet reads back as 255
            // because an RGB texture is opaque.
            for (int c = 0; c < 3; ++c)
                pixels[(y * 300 + x) * 3 + c] = uint8_t(colour[size_t(c)]);
        }
    texture->UploadTexture(false);
    ASSERT_TRUE(texture->IsUnscaledUploaded());
    // Each side goes up to the next power of two: 300 to 512 and 200 to 256.
    EXPECT_EQ(texture->GetGLWidth(), 512);
    EXPECT_EQ(texture->GetGLHeight(), 256);

    const TextureID scaled = texture->GetTextureID();
    // The scaled copy stretches the image over the full 512 x 256, so the corner texels show the
    // four quadrants.
    EXPECT_EQ(Texel(scaled, 0, 0), kRed);
    EXPECT_EQ(Texel(scaled, 511, 0), kGreen);
    EXPECT_EQ(Texel(scaled, 0, 255), kBlue);
    EXPECT_EQ(Texel(scaled, 511, 255), kWhite);
    EXPECT_EQ(Texel(scaled, 200, 50), kRed);  // 300 / 512 of the way: still the left half

    const TextureID unscaled = texture->GetUnscaledTextureID();
    ASSERT_NE(unscaled, scaled);
    EXPECT_EQ(Texel(unscaled, 0, 0), kRed);
    EXPECT_EQ(Texel(unscaled, 299, 0), kGreen);
    // Column 511 lies beyond the image's last column, 299, and shows the same colour, so the
    // padding continues the edge instead of staying black. Row 255 above row 199 does the same.
    EXPECT_EQ(Texel(unscaled, 511, 0), kGreen);
    // The texel that is red in the scaled copy is green here: unscaled, column 200 is image column
    // 200, past the change at 150, while scaled it comes from about column 117.
    EXPECT_EQ(Texel(unscaled, 200, 50), kGreen);
    EXPECT_EQ(Texel(unscaled, 0, 199), kBlue);
    EXPECT_EQ(Texel(unscaled, 0, 255), kBlue);
    EXPECT_EQ(Texel(unscaled, 511, 255), kWhite);
}

TEST_F(Texture2DUploadGl, TheDeviceRecoveryMakesEveryTextureAgain)
{
    InstallTextureRuntime();
    Object* object = CreateObjectFromCode(Texture2D::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
    object->Reset();
    auto* texture = static_cast<Texture2D*>(object);
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32, 0, 1));
    const uint8_t green[4] = {0, 255, 0, 255};
    for (int i = 0; i < 16; ++i)
        std::memcpy(texture->GetImageDataForWrite() + i * 4, green, 4);
    texture->UploadTexture(false);
    // The context lost the texture's storage.
    const GLuint before = GetTextureIdMap().Find(texture->GetTextureID());
    // glDeleteTextures silently ignores the name 0, so without this check the loss might never be
    // staged.
    ASSERT_NE(before, 0u);
    // Deleted straight through GL, so the engine's id map still holds the dead name, as after a
    // real loss.
    glDeleteTextures(1, &before);

    static_cast<GfxDeviceGLES20*>(GetGfxDevice())->RecreateGpuResources();
    // The new name is not compared with the old one, since GL may hand out a deleted name again.
    const uint32_t after = GetTextureIdMap().Find(texture->GetTextureID());
    EXPECT_NE(after, 0u);
    EXPECT_TRUE(texture->IsUploaded());
    // A name alone could belong to an empty texture; the green texel shows that the pixels were
    // filled in again.
    EXPECT_EQ(Texel(texture->GetTextureID(), 3, 3), kGreen);
    RemoveTextureRuntime();
}

// After Apply the texture's native name is a GL texture; a wrap mode set to
// what it is re-applies nothing (a parameter changed behind the engine's back
// stays), a changed one re-applies the settings to the GL texture.
TEST_F(Texture2DUploadGl, TheNativeNameIsAGLTextureAndOnlyAChangedWrapModeReappliesTheSettings)
{
    InstallTextureRuntime();
    Object* object = CreateObjectFromCode(Texture2D::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
    object->Reset();
    auto* texture = static_cast<Texture2D*>(object);
    ASSERT_TRUE(texture->InitTexture(4, 4, kTexFormatRGBA32, 0, 1));
    texture->Apply(false, false);
    const GLuint name = GLuint(GetGfxDevice()->GetNativeTextureID(texture->GetTextureID()));
    ASSERT_NE(name, 0u);
    EXPECT_EQ(glIsTexture(name), GL_TRUE);
    // Binds on each call, because the query reads whichever texture is bound and engine calls in
    // between may have bound another.
    auto wrapS = [&] {
        glBindTexture(GL_TEXTURE_2D, name);
        GLint wrap = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
        return wrap;
    };
    EXPECT_EQ(wrapS(), GL_REPEAT);
    // Behind the engine's back.
    glBindTexture(GL_TEXTURE_2D, name);
    // Mirrored repeat is a mode the test never sets through the engine, so finding it later proves
    // that no settings were written.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_MIRRORED_REPEAT);
    texture->SetWrapMode(kTexWrapRepeat);
    EXPECT_EQ(wrapS(), GL_MIRRORED_REPEAT) << "the same wrap mode re-applied the settings";
    // A real change writes the settings and so replaces the marker value; the switch back to
    // repeat checks the other direction.
    texture->SetWrapMode(kTexWrapClamp);
    EXPECT_EQ(wrapS(), GL_CLAMP_TO_EDGE);
    texture->SetWrapMode(kTexWrapRepeat);
    EXPECT_EQ(wrapS(), GL_REPEAT);
    RemoveTextureRuntime();
}

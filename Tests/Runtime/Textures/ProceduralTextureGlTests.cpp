/*
 * Checks on a real GL ES context which pixels a procedural texture leaves in its native texture,
 * before and after a generated image arrives. The fixture builds the device from the context's own
 * capabilities and starts the object model on top of it; teardown stops the model before the
 * context. Reading back goes from the texture id through the id map to the native name, which is
 * attached to a temporary framebuffer.
 */
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <vector>

#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GraphicsCapsGL.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/Textures/ProceduralTexture.h"
#include "Runtime/Textures/TextureRuntimeStartup.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"
#include "Tests/Runtime/Shaders/ShaderAssetTestSupport.h"

namespace
{
using GLESTest::Rgba;

class ProceduralTextureGl : public GLESTest::ContextFixture
{
protected:
    void SetUp() override
    {
        ContextFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so without this
        // check the device would be built on a failed context.
        if (HasFatalFailure())
            return;
        GraphicsCaps caps;
        ASSERT_TRUE(InitializeGfxDeviceCaps(caps));
        caps.hasFixedFunction = true;
        SetGfxDevice(std::make_unique<GfxDeviceGLES20>(caps));
        StartShaderAssetObjectModel(m_Bindings, m_Folder.Path(), GetTexturesClassBindings());
        m_Started = true;
    }
    void TearDown() override
    {
        // Still false when SetUp stopped early, in which case there is no object model to stop.
        if (m_Started)
            StopShaderAssetObjectModel();
        ContextFixture::TearDown();
    }

    // Restores the caller's framebuffer binding, so a readback between two uploads leaves the
    // device's target as it was.
    static Rgba Texel(TextureID id, int x, int y)
    {
        GLint previous = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, GetTextureIdMap().Find(id), 0);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        const Rgba texel = GLESTest::ReadPixel(x, y);
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
        glDeleteFramebuffers(1, &framebuffer);
        return texel;
    }

    ScratchFolder m_Folder;
    std::vector<ClassBinding> m_Bindings;
    bool m_Started = false;
};
}  // namespace

TEST_F(ProceduralTextureGl, ThePlaceholderReadsBackOpaqueBlueUntilAnImageArrives)
{
    ProceduralTexture* texture = CreateProceduralTexture(0, kMemSubstance);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Texel(texture->GetTextureID(), 0, 0), (Rgba{0, 0, 255, 255}));

    // Choice 1 makes the texture RGBA32, which matches the four bytes per pixel filled in below.
    texture->SetFormatChoice(1);
    std::vector<uint8_t> pixels(4 * 4 * 4);
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        pixels[i] = 200;
        pixels[i + 1] = 100;
        pixels[i + 2] = 50;
        pixels[i + 3] = 255;
    }
    GeneratedImage image{pixels.data(), 4, 4, 1};
    texture->UploadGeneratedImage(image);
    EXPECT_EQ(Texel(texture->GetTextureID(), 3, 2), (Rgba{200, 100, 50, 255}));
    DestroySingleObject(texture);
}

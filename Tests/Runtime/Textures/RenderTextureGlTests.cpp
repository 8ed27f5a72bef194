// Render textures, cube maps and volumes on the GL ES device over Mesa:
// what the GPU holds, read back through framebuffers of our own.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <string>
#include <vector>

#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GraphicsCapsGL.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/Textures/Cubemap.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/Texture3D.h"
#include "Runtime/Textures/TexturesMessages.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"
#include "Tests/Runtime/Shaders/ShaderAssetTestSupport.h"

namespace
{
using GLESTest::Rgba;

class RenderTextureGl : public GLESTest::ContextFixture
{
protected:
    // The device must exist before the object model starts, and the volume class must be
    // registered before InitializeAllClasses. m_Started is set last, so an early return leaves
    // nothing for TearDown to stop.
    void SetUp() override
    {
        ContextFixture::SetUp();
        if (HasFatalFailure())
            return;
        GraphicsCaps caps;
        ASSERT_TRUE(InitializeGfxDeviceCaps(caps));
        caps.hasFixedFunction = true;
        SetGfxDevice(std::make_unique<GfxDeviceGLES20>(caps));
        StartShaderAssetObjectModel(m_Bindings, m_Folder.Path(), GetTexturesClassBindings());
        RegisterClass(Texture3D::kClassId, Texture::kClassId, Texture3D::kClassName, int(sizeof(Texture3D)),
                      &ProduceObject<Texture3D>, false);
        InitializeAllClasses();
        m_Started = true;
    }
    void TearDown() override
    {
        if (m_Started)
        {
            // Unbinds the target while the render textures still exist; stopping the object model
            // first could leave a destroyed texture active.
            RenderTexture::SetActive(nullptr);
            StopShaderAssetObjectModel();
        }
        ContextFixture::TearDown();
    }

    // Gives an object with default settings but without FinishLoad, so the caller can still change
    // the settings and decides itself when, or whether, to finish loading.
    template <class T>
    T* New()
    {
        Object* object = CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        object->Reset();
        return static_cast<T*>(object);
    }
    // The size is set before FinishLoad, which checks and repairs it. No surfaces exist yet; they
    // come with Create or with the first SetActive or GrabPixels.
    RenderTexture* NewRenderTexture(int width, int height)
    {
        RenderTexture* texture = New<RenderTexture>();
        texture->SetWidth(width);
        texture->SetHeight(height);
        texture->FinishLoad(kFinishLoadMadeAtRunTime);
        return texture;
    }

    /// Texel (x, y) of level 0 of a native texture (or one cube face).
    static Rgba Texel(GLuint texture, GLenum target, int x, int y)
    {
        GLint previous = 0;
        glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, 0);
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        const Rgba texel = GLESTest::ReadPixel(x, y);
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
        glDeleteFramebuffers(1, &framebuffer);
        return texel;
    }
    // Gives 0 for an id that has no native texture, which the volume test relies on.
    static GLuint NativeName(TextureID id) { return GetTextureIdMap().Find(id); }

    ScratchFolder m_Folder;
    std::vector<ClassBinding> m_Bindings;
    bool m_Started = false;
};

// A failed compile is reported with EXPECT, since gtest's ASSERT macros cannot be used in a
// function that returns a value. The shader name is returned even then, and the caller has to
// delete it.
GLuint Compile(GLenum kind, const char* source)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    EXPECT_EQ(ok, GL_TRUE);
    return shader;
}

/// Draws texture over the whole bound framebuffer with nearest sampling.
void DrawTextured(GLuint texture)
{
    // The vertex shader maps clip space to texture space: -1 becomes 0 and 1 becomes 1, so the
    // quad shows the whole texture once.
    const GLuint vertex = Compile(GL_VERTEX_SHADER,
                                  "attribute vec2 p; varying vec2 uv;"
                                  "void main() { uv = p * 0.5 + 0.5; gl_Position = vec4(p, 0.0, 1.0); }");
    const GLuint fragment = Compile(GL_FRAGMENT_SHADER,
                                    "precision mediump float; uniform sampler2D t; varying vec2 uv;"
                                    "void main() { gl_FragColor = texture2D(t, uv); }");
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Attribute locations take effect at link time, so this has to come before glLinkProgram.
    glBindAttribLocation(program, 0, "p");
    glLinkProgram(program);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // A texture without mip levels is incomplete under GL's default minifying filter and would
    // sample as black. These calls change the texture's own parameters and not just the current
    // draw.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glUniform1i(glGetUniformLocation(program, "t"), 0);
    // Whatever the device left enabled could hide or change the quad, so each test and mask that
    // affects the result is set here.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // With no buffer bound, glVertexAttribPointer takes its last argument as an address in client
    // memory, which is how quad is passed.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The four corners in strip order: two triangles that share the diagonal and cover the whole
    // viewport.
    const float quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);
    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
}
}  // namespace

TEST_F(RenderTextureGl, SixFacesReadBackEachWithItsColour)
{
    Cubemap* cube = New<Cubemap>();
    ASSERT_TRUE(cube->InitCubemap(4, 4, kTexFormatRGBA32, 0));
    // Six different colours, so that two swapped faces cannot pass.
    const Rgba colours[6] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                             {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
    uint8_t* data = cube->GetImageDataForWrite();
    // Faces lie one after another, 16 texels or 64 bytes each. Texel 5 of face 2 starts at (2 * 16
    // + 5) * 4 = 148.
    for (int face = 0; face < 6; ++face)
        for (int i = 0; i < 16; ++i)
            for (int c = 0; c < 4; ++c)
                data[(face * 16 + i) * 4 + c] = uint8_t(colours[face][size_t(c)]);
    cube->UploadTexture(false);
    const GLuint name = NativeName(cube->GetTextureID());
    ASSERT_NE(name, 0u);
    // GL numbers the six face targets consecutively from POSITIVE_X, so adding the face index
    // gives the target.
    for (int face = 0; face < 6; ++face)
    {
        SCOPED_TRACE(face);
        EXPECT_EQ(Texel(name, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 1, 2), colours[face]);
        EXPECT_EQ(Texel(name, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 3, 0), colours[face]);
    }
    EXPECT_EQ(cube->GetWrapMode(), kTexWrapClamp);
}

TEST_F(RenderTextureGl, ClearedRenderTextureSampledOnTheBackBufferReadsBackExactly)
{
    RenderTexture* texture = NewRenderTexture(16, 16);
    ASSERT_TRUE(RenderTexture::SetActive(texture));
    GetGfxDevice()->Clear(kClearColor | kClearDepth, ColorRGBAf(0.2f, 0.4f, 0.6f, 0.8f), 1.0f, 0);
    ASSERT_TRUE(RenderTexture::SetActive(nullptr));
    EXPECT_EQ(GLESTest::GetInteger(GL_FRAMEBUFFER_BINDING), int(GetDefaultFramebufferName()));
    // The back buffer starts at zero, so the colours read below can only come from the textured
    // quad.
    GetGfxDevice()->Clear(kClearColor, ColorRGBAf(0, 0, 0, 0), 1.0f, 0);
    const GLuint name = NativeName(texture->GetTextureID());
    ASSERT_NE(name, 0u);
    DrawTextured(name);
    // The clear colour times 255: 0.2 gives 51, 0.4 gives 102, 0.6 gives 153 and 0.8 gives 204,
    // whole numbers that need no tolerance.
    const Rgba expected{51, 102, 153, 204};
    for (int y = 0; y < GLESTest::kBackBufferSize; y += 3)
        for (int x = 0; x < GLESTest::kBackBufferSize; x += 3)
            EXPECT_EQ(GLESTest::ReadPixel(x, y), expected) << x << ", " << y;
    // DrawTextured changed GL state behind the device's back, so whatever the device remembers of
    // it no longer holds.
    GetGfxDevice()->InvalidateState();
}

TEST_F(RenderTextureGl, GrabPixelsWithANegativeXCopiesTheClippedRectangle)
{
    RenderTexture* texture = NewRenderTexture(8, 8);
    ASSERT_TRUE(RenderTexture::SetActive(texture));
    // Blue marks the texels that the grab must leave alone.
    GetGfxDevice()->Clear(kClearColor, ColorRGBAf(0, 0, 1, 1), 1.0f, 0);
    RenderTexture::SetActive(nullptr);
    // The back buffer: red in columns 0 to 3, green in 4 to 7.
    glEnable(GL_SCISSOR_TEST);
    // glClear obeys the scissor rectangle, so each clear paints just its own four columns.
    glScissor(0, 0, 4, 8);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(4, 0, 4, 8);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    GetGfxDevice()->InvalidateState();

    // Asking for 8 columns from -2 leaves 6 after clipping, and they land at texture column 0.
    // Texture columns 0 to 3 are therefore red, 4 and 5 green, and 6 and 7 keep their blue.
    texture->GrabPixels(-2, 0, 8, 8);  // columns 0 to 5
    const GLuint name = NativeName(texture->GetTextureID());
    const Rgba red{255, 0, 0, 255};
    const Rgba green{0, 255, 0, 255};
    const Rgba blue{0, 0, 255, 255};
    for (int x = 0; x < 8; ++x)
    {
        SCOPED_TRACE(x);
        const Rgba expected = x < 4 ? red : x < 6 ? green : blue;
        EXPECT_EQ(Texel(name, GL_TEXTURE_2D, x, 0), expected);
        EXPECT_EQ(Texel(name, GL_TEXTURE_2D, x, 7), expected);
    }
}

TEST_F(RenderTextureGl, VolumeIsNeverUploadedOnThisDevice)
{
    // The test means something only on a device without volume textures, so this is required
    // first.
    ASSERT_FALSE(GetGraphicsCaps().has3DTexture);
    Texture3D* volume = New<Texture3D>();
    // Init succeeds all the same: the texels live in memory and need no support from the device.
    ASSERT_TRUE(volume->Init(4, 4, 4, kTexFormatAlpha8, true));
    m_Log.Clear();
    volume->Apply(true);
    volume->UploadToGfxDevice();
    volume->UnloadFromGfxDevice(true);
    volume->FinishLoad(kFinishLoadLoaded);
    EXPECT_FALSE(volume->IsUploaded());
    EXPECT_EQ(NativeName(volume->GetTextureID()), 0u);
    EXPECT_TRUE(m_Log.Entries().empty());  // the device never heard of it
}

TEST_F(RenderTextureGl, RenderTextureCapabilitiesOfThisDevice)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    EXPECT_TRUE(RenderTexture::IsEnabled());
    EXPECT_TRUE(caps.hasRenderToCubemap);
    EXPECT_FALSE(caps.hasRenderTo3D);
    RenderTexture* cube = New<RenderTexture>();
    cube->SetWidth(16);
    cube->SetHeight(16);
    cube->SetDimension(kTexDimCube);
    cube->FinishLoad(kFinishLoadMadeAtRunTime);
    ASSERT_TRUE(cube->Create());
    // Face 2 at mip level 0 is the POSITIVE_Y target that is read back below. Binding one face
    // must send the clear to that face.
    ASSERT_TRUE(RenderTexture::SetActive(cube, 0, 2));
    GetGfxDevice()->Clear(kClearColor, ColorRGBAf(1, 1, 0, 1), 1.0f, 0);
    RenderTexture::SetActive(nullptr);
    EXPECT_EQ(Texel(NativeName(cube->GetTextureID()), GL_TEXTURE_CUBE_MAP_POSITIVE_Y, 3, 3), (Rgba{255, 255, 0, 255}));
}

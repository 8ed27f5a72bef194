// The dynamic font texture on Mesa: after the built-in font's definition
// (Liberation Sans, size 16) caches "Hg" at size 24, the font texture is
// drawn into an RGBA target and read back; each glyph's texels equal
// FreeType's own bitmap for that face, size and flags, turned back where
// the glyph was stored rotated.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <string>
#include <vector>

#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GraphicsCapsGL.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"
#include "Tests/Runtime/IMGUI/DynamicFontTestSupport.h"

namespace
{
using namespace DynamicFontTest;

// A compile error is reported as a non-fatal failure and the shader name is still returned, so the
// caller goes on and deletes it as usual.
GLuint CompileShader(GLenum type, const char* text)
{
    const GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    EXPECT_EQ(ok, GL_TRUE);
    return shader;
}

/// The alpha of every texel of an alpha texture, drawn texel for texel
/// into an RGBA framebuffer (alpha to red) and read back; row 0 first.
std::vector<uint8_t> ReadAlphaTexture(GLuint texture, int width, int height)
{
    // OpenGL ES 2.0 can read pixels only from a framebuffer, and an alpha texture cannot be a
    // color attachment. Hence the detour through an RGBA target of the same size.
    GLuint target = 0;
    glGenTextures(1, &target);
    glBindTexture(GL_TEXTURE_2D, target);
    // Null pixels only reserve storage; the contents are undefined until the quad below has
    // covered every texel.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));

    const GLuint program = glCreateProgram();
    const GLuint vertex = CompileShader(GL_VERTEX_SHADER,
                                        "attribute vec2 position;\n"
                                        "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n");
    // gl_FragCoord lies at pixel centers, so dividing by the size hits texel centers exactly:
    // pixel 0 of a 256 wide target samples at 0.5 / 256. No texture coordinates have to be passed
    // from the vertex shader.
    const GLuint fragment = CompileShader(GL_FRAGMENT_SHADER,
                                          "precision highp float;\n"
                                          "uniform sampler2D font;\n"
                                          "uniform vec2 size;\n"
                                          "void main() {\n"
                                          "  float a = texture2D(font, gl_FragCoord.xy / size).a;\n"
                                          "  gl_FragColor = vec4(a, 0.0, 0.0, 1.0);\n"
                                          "}\n");
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    // Attribute locations take effect at link time, so this has to come before glLinkProgram.
    glBindAttribLocation(program, 0, "position");
    glLinkProgram(program);
    glUseProgram(program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    // Nearest filtering returns stored values unblended. It also replaces the default minifying
    // filter, which needs mipmaps: without them the texture would be incomplete and sample as
    // opaque black. The setting stays on the font texture afterwards.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glUniform1i(glGetUniformLocation(program, "font"), 0);
    glUniform2f(glGetUniformLocation(program, "size"), float(width), float(height));
    // Earlier drawing or uploads may have left state that would blend, clip or discard pixels, so
    // everything that could alter the copy is reset first.
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glViewport(0, 0, width, height);
    const GLfloat quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
    // With a buffer bound, glVertexAttribPointer would take the quad's address as an offset into
    // that buffer instead of as client memory.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, quad);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glDisableVertexAttribArray(0);

    // Four bytes per texel make each row a multiple of four, so the default pack alignment adds no
    // padding and texel i starts at i * 4.
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<uint8_t> alpha(size_t(width) * size_t(height));
    for (size_t i = 0; i < alpha.size(); ++i)
        alpha[i] = rgba[i * 4];

    // The program is released from use first, since deleting one that is current only marks it for
    // deletion. The shaders follow once nothing holds them.
    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    glDeleteTextures(1, &target);
    return alpha;
}

class DynamicFontTextureGl : public GLESTest::ContextFixture
{
protected:
    // The base class runs first because the caps are queried from a live context. The device is
    // then installed before the object model starts, so that textures created later find it.
    void SetUp() override
    {
        ContextFixture::SetUp();
        // A fatal assertion in the base only returns from the base's own function, so it has to be
        // checked here to stop the setup as well.
        if (HasFatalFailure())
            return;
        GraphicsCaps caps;
        ASSERT_TRUE(InitializeGfxDeviceCaps(caps));
        caps.hasFixedFunction = true;
        SetGfxDevice(std::make_unique<GfxDeviceGLES20>(caps));
        // Built once and kept for the rest of the process, however many tests use the fixture.
        static const std::vector<ClassBinding> more = [] {
            std::vector<ClassBinding> bindings(GetIMGUIClassBindings().begin(), GetIMGUIClassBindings().end());
            bindings.insert(bindings.end(), GetTexturesClassBindings().begin(), GetTexturesClassBindings().end());
            bindings.push_back(GetTimeManagerClassBinding());
            return bindings;
        }();
        StartShaderAssetObjectModel(m_Bindings, m_Folder.Path(), more);
        // Points the lookup at a folder that this fixture never fills and drops any map made
        // earlier, so the fonts installed on the machine cannot influence the result.
        SetPlatformFontFolders({m_Folder.Join("no-fonts")});
        DestroyOSFontMap();
        // Set last, so it stays false when an assertion above ended the setup early.
        m_Started = true;
    }
    void TearDown() override
    {
        // The test framework calls TearDown even after a fatal failure in SetUp, so the object
        // model is stopped only if it was started. The base, which owns the context, goes last.
        if (m_Started)
        {
            StopShaderAssetObjectModel();
            DestroyOSFontMap();
            SetPlatformFontFolders(GetDefaultPlatformFontFolders());
        }
        ContextFixture::TearDown();
    }

    ScratchFolder m_Folder;
    std::vector<ClassBinding> m_Bindings;
    bool m_Started = false;
};
}  // namespace

TEST_F(DynamicFontTextureGl, CachedGlyphsReadBackAsFreeTypesBitmaps)
{
    Object* object = CreateObjectFromCode(Font::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
    object->Reset();
    auto* font = static_cast<Font*>(object);
    font->SetConvertCase(Font::kConvertCaseDynamic);
    font->SetFontData(ReadBytes(kLiberationSansRegular));
    font->SetFontNames({"Arial"});
    font->SetFontSize(16);
    Object* texture = CreateObjectFromCode(Texture2D::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
    texture->Reset();
    font->SetTexture(PPtr<Texture>(static_cast<Texture*>(texture)));
    // Comes after the setters, so the font finishes loading with its data, names, size and texture
    // already in place.
    font->FinishLoad(kFinishLoadLoaded);

    const std::vector<uint16_t> text = Units("Hg");
    // The explicit size 24 replaces the font's own 16. The record lookup and the FreeType
    // rendering below have to use the same 24 to describe the same glyph.
    ASSERT_TRUE(font->CacheFontForText(text.data(), int(text.size()), 24, 0, {}));
    const int width = font->GetTexWidth();
    const int height = font->GetTexHeight();
    // The engine's texture ID is not a GL name, so the map translates it before GL can bind the
    // texture.
    const std::vector<uint8_t> texels =
        ReadAlphaTexture(GetTextureIdMap().Find(font->GetTexture()->GetTextureID()), width, height);

    for (char character : std::string("Hg"))
    {
        SCOPED_TRACE(character);
        const CharacterInfo* info = font->FindCharacterRecord(character, 24, 0);
        ASSERT_NE(info, nullptr);
        // Uses FreeType without hinting and with normal antialiasing; another load flag or render
        // mode would give different texels and fail the exact comparison.
        const OracleGlyph oracle = RenderWithFreeType(kLiberationSansRegular, uint32_t(character), 24, kIdentity,
                                                      FT_LOAD_NO_HINTING, FT_RENDER_MODE_NORMAL);
        // An empty bitmap would let the texel loops pass without comparing anything.
        ASSERT_GT(oracle.width * oracle.rows, 0);
        // Adding 0.5 before truncating rounds to the nearest texel, so a product such as 10.9999
        // becomes 11 and not 10.
        const int x0 = int(info->uv.x * float(width) + 0.5f);
        // The height in uv is negative: uv.y names the far edge and the rectangle runs back from
        // it. In a texture 256 high, uv.y = 20/256 and uv.height = -17/256 give a stored height of
        // 17 and y0 = 20 - 17 = 3.
        const int storedHeight = int(-info->uv.height * float(height) + 0.5f);
        const int y0 = int(info->uv.y * float(height) + 0.5f) - storedHeight;
        const int storedWidth = int(info->uv.width * float(width) + 0.5f);
        // A rotated glyph swaps its sides, so its stored width is the bitmap's row count and its
        // stored height the bitmap's width.
        ASSERT_EQ(storedWidth, info->flipped ? oracle.rows : oracle.width);
        ASSERT_EQ(storedHeight, info->flipped ? oracle.width : oracle.rows);
        // Walks the source bitmap and finds the stored place of each texel. For a rotated glyph 12
        // wide and 17 high, source row 0, column 0 is stored at x = 16, y = 11.
        for (int r = 0; r < oracle.rows; ++r)
            for (int c = 0; c < oracle.width; ++c)
            {
                // Stored rotated: (row r', column c') = source (rows - 1 - c', width - 1 - r').
                const int x = info->flipped ? oracle.rows - 1 - r : c;
                const int y = info->flipped ? oracle.width - 1 - c : r;
                // A fatal check, so the first wrong texel ends the test instead of reporting
                // hundreds of them.
                ASSERT_EQ(texels[size_t(y0 + y) * size_t(width) + size_t(x0 + x)],
                          oracle.texels[size_t(r) * size_t(oracle.width) + size_t(c)])
                    << "row " << r << " column " << c;
            }
        // One texel of spacing right of and below the glyph stays empty.
        for (int y = 0; y <= storedHeight; ++y)
            EXPECT_EQ(texels[size_t(y0 + y) * size_t(width) + size_t(x0 + storedWidth)], 0);
    }
}

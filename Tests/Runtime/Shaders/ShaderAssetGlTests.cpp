// Shader assets and materials drawn by the GL ES device on Mesa into the
// 8 x 8 back buffer of the GL test context: the default shader's magenta on
// both faces, a text that cannot run, a loaded material's colour through
// SetPass, a renderer property block for one draw, and the two built-in
// shaders (BlitCopy texel for texel, Diffuse under one directional light).
// Colours are compared exactly where the value is exact in 8 bits, else
// within the stated tolerance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderPass.h"
#include "Runtime/Shaders/RendererPropertyBlock.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"
#include "Tests/Runtime/Shaders/ShaderAssetTestSupport.h"

using Vorna::Material;

namespace
{
// Binary mode keeps the line endings as they are in the file. A file that cannot be opened gives
// an empty string, not an error.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// SetUp describes this layout to the device by hand: position at byte 0, normal at 12 (three
// floats), uv at 24 (six floats). A field added or moved here needs the same change there.
struct Vertex
{
    float position[3];
    float normal[3];
    float uv[2];
};

const GLESTest::Rgba kMagenta{255, 0, 255, 255};

class ShaderAssetGl : public GLESTest::ContextFixture
{
protected:
    void SetUp() override
    {
        ContextFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function only. Without this check
        // the device would be created with no usable GL context.
        if (HasFatalFailure())
            return;
        SetGfxDevice(CreateGfxDeviceGLES20());
        // A typed pointer to the global device, kept for the GL ES calls below; the device itself
        // was handed to SetGfxDevice.
        m_Device = static_cast<GfxDeviceGLES20*>(GetGfxDevice());
        ASSERT_NE(m_Device, nullptr);
        // The scratch folder becomes the place where asset files are found, which lets a test
        // later resolve "material.assets" by its bare name.
        StartShaderAssetObjectModel(m_Bindings, m_Folder.Path());
        m_Device->SetViewport(0, 0, GLESTest::kBackBufferSize, GLESTest::kBackBufferSize);
        // Clockwise is front-facing for the engine; the second quad winds the
        // other way.
        const Vertex vertices[8] = {
            {{-1, -1, 0}, {0, 0, -1}, {0, 0}}, {{-1, 1, 0}, {0, 0, -1}, {0, 1}},
            {{1, 1, 0}, {0, 0, -1}, {1, 1}},   {{1, -1, 0}, {0, 0, -1}, {1, 0}},
            {{-1, -1, 0}, {0, 0, -1}, {0, 0}}, {{1, -1, 0}, {0, 0, -1}, {1, 0}},
            {{1, 1, 0}, {0, 0, -1}, {1, 1}},   {{-1, 1, 0}, {0, 0, -1}, {0, 1}},
        };
        // Kept in a member because data.buffer points into this storage. The corners lie at -1 and
        // 1 and no test sets a matrix, so either quad fills the viewport.
        m_Vertices.assign(std::begin(vertices), std::end(vertices));
        VertexBufferData data;
        const uint8_t stride = uint8_t(sizeof(Vertex));
        data.channels[kShaderChannelVertex] = {0, 0, kChannelFormatFloat, 3};
        data.channels[kShaderChannelNormal] = {0, 12, kChannelFormatFloat, 3};
        data.channels[kShaderChannelTexCoord0] = {0, 24, kChannelFormatFloat, 2};
        // The mask names the channels that are read from stream 0; it has to list the same three
        // that are described above.
        data.streams[0] = {(1u << kShaderChannelVertex) | (1u << kShaderChannelNormal) |
                               (1u << kShaderChannelTexCoord0),
                           0, 0, stride, 0};
        data.buffer = reinterpret_cast<const uint8_t*>(m_Vertices.data());
        data.bufferSize = m_Vertices.size() * sizeof(Vertex);
        data.vertexCount = 8;
        m_VBO = m_Device->CreateVBO();
        ASSERT_NE(m_VBO, nullptr);
        m_VBO->UpdateVertexData(data);
        m_VBO->UpdateIndexData({m_Indices, 8});
    }
    void TearDown() override
    {
        // Either pointer may still be null if SetUp stopped early. The buffer is returned to the
        // device that made it before the object model and the context go.
        if (m_Device != nullptr && m_VBO != nullptr)
            m_Device->DeleteVBO(m_VBO);
        StopShaderAssetObjectModel();
        ContextFixture::TearDown();
    }

    // Opaque black differs from each colour the tests expect, so a draw that produced nothing, or
    // a pixel left from the previous draw, cannot pass.
    void Clear() { m_Device->Clear(kClearColor | kClearDepth, ColorRGBAf(0, 0, 0, 1), 1.0f, 0); }
    /// Every pass of the material's active sub-shader over the quad; the
    /// back-facing one with backFacing.
    void Draw(Material& material, bool backFacing = false)
    {
        Shader* shader = material.GetShader();
        const int subShader = shader->GetActiveSubShaderIndex();
        for (int pass = 0; pass < shader->GetPassCount(subShader); ++pass)
        {
            // SetPass comes before the draw because it returns the channel bindings DrawVBO needs.
            // The ASSERT leaves Draw only, not the calling test, which goes on to its pixel check
            // and fails there too.
            const ChannelBindings* channels = material.SetPass(pass, subShader);
            ASSERT_NE(channels, nullptr);
            // The back-facing quad is vertices 4 to 7. Its indices also begin at position 4 of
            // m_Indices, so the index start and the vertex start move together.
            m_VBO->DrawVBO(*channels, backFacing ? 4 : 0, 4, kPrimitiveQuads, backFacing ? 4 : 0, 4);
        }
    }
    // The result of SetScript is not checked, since one test needs the shader of a text that
    // cannot run. Callers that depend on a working shader assert IsSupported.
    Shader* NewShader(const std::string& text)
    {
        Object* object = CreateObjectFromCode(Shader::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        object->Reset();
        auto* shader = static_cast<Shader*>(object);
        shader->SetScript(text);
        return shader;
    }

    GfxDeviceGLES20* m_Device = nullptr;
    ScratchFolder m_Folder;
    std::vector<ClassBinding> m_Bindings;
    std::vector<Vertex> m_Vertices;
    // Each index equals its position, so the quads are drawn in the order their vertices are
    // listed.
    const uint16_t m_Indices[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    VBO* m_VBO = nullptr;
};
}  // namespace

TEST_F(ShaderAssetGl, DefaultShaderDrawsMagentaOnBothFaces)
{
    Material* material = Material::CreateMaterial(Shader::GetDefault(), 0);
    Clear();
    Draw(*material);
    EXPECT_EQ(GLESTest::ReadPixel(3, 3), kMagenta);
    Clear();
    // The same draw with the opposite winding: if one face were culled, one of the two reads would
    // find the black of Clear.
    Draw(*material, true);
    EXPECT_EQ(GLESTest::ReadPixel(5, 1), kMagenta) << "culling is off";
}

TEST_F(ShaderAssetGl, ATextThatCannotRunDrawsMagenta)
{
    // Sideways is not a cull mode, and the sub-shader has no other pass or fallback to run in its
    // place.
    Shader* broken = NewShader("Shader \"Broken\" { SubShader { Pass { Cull Sideways } } }");
    // Searches for the line instead of comparing the whole text, so other console output does not
    // matter.
    EXPECT_TRUE(m_Log.ConsoleText().find("Unsupported: Broken\n") != std::string::npos) << m_Log.ConsoleText();
    EXPECT_FALSE(broken->IsSupported());
    Material* material = Material::CreateMaterial(broken, 0);
    Clear();
    // Draw asks the material for its shader, sub-shader and passes as usual, so an unsupported
    // shader must still offer a pass that can be set.
    Draw(*material);
    EXPECT_EQ(GLESTest::ReadPixel(4, 4), kMagenta);
}

TEST_F(ShaderAssetGl, LoadedMaterialDrawsItsColourExactly)
{
    Shader* shader = NewShader(ReadText(std::string(VORNA_SHADER_FIXTURES) + "/GlslUnlitColor.shader"));
    ASSERT_TRUE(shader->IsSupported());
    Material* written = Material::CreateMaterial(shader, 0);
    written->SetColor(FastPropertyName("_Color"), ColorRGBAf(0.0f, 0.4f, 0.8f, 1.0f));
    SerializedFileWriter writer;
    // The shader is written to the same file as the material, so the material's reference to it
    // can be resolved on loading.
    writer.AddObject(*written, 1);
    writer.AddObject(*shader, 2);
    ASSERT_TRUE(writer.WriteToFile(m_Folder.Join("material.assets"), SerializedFileWriteOptions{}));
    auto* loaded = dynamic_cast<Material*>(
        ResolveInstanceId(GetPersistentManager().InstanceIDFromPathAndLocalID("material.assets", 1)));
    ASSERT_NE(loaded, nullptr);
    // A different object from the one written, so the colour drawn below must have come through
    // the file.
    ASSERT_NE(loaded, written);
    Clear();
    Draw(*loaded);
    // 0.4 x 255 is 102 and 0.8 x 255 is 204, both whole numbers, so no tolerance is needed.
    EXPECT_EQ(GLESTest::ReadPixel(2, 5), (GLESTest::Rgba{0, 102, 204, 255}));
}

TEST_F(ShaderAssetGl, PropertyBlockColourHoldsForOneDraw)
{
    Shader* shader = NewShader(ReadText(std::string(VORNA_SHADER_FIXTURES) + "/GlslUnlitColor.shader"));
    Material* material = Material::CreateMaterial(shader, 0);
    material->SetColor(FastPropertyName("_Color"), ColorRGBAf(0.0f, 0.4f, 0.8f, 1.0f));
    RendererPropertyBlock block;
    block.AddPropertyColor(FastPropertyName("_Color"), ColorRGBAf(1.0f, 0.0f, 0.0f, 1.0f));
    // Passed to MakeDeviceView along with the block, and declared at test scope so that it
    // outlives the draw using the view.
    std::vector<MaterialPropertyRecord> records;

    Clear();
    // Done by hand instead of with Draw, because the block has to be applied between SetPass and
    // DrawVBO.
    const ChannelBindings* channels = material->SetPass(0, shader->GetActiveSubShaderIndex());
    ASSERT_NE(channels, nullptr);
    m_Device->SetMaterialProperties(block.MakeDeviceView(records));
    m_VBO->DrawVBO(*channels, 0, 4, kPrimitiveQuads, 0, 4);
    // Pure red is the block's colour; the material's own would read 0, 102, 204.
    EXPECT_EQ(GLESTest::ReadPixel(3, 3), (GLESTest::Rgba{255, 0, 0, 255}));

    Clear();
    // The pass is set again but no block is, so any red left here would have leaked from the first
    // draw.
    channels = material->SetPass(0, shader->GetActiveSubShaderIndex());
    m_VBO->DrawVBO(*channels, 0, 4, kPrimitiveQuads, 0, 4);
    EXPECT_EQ(GLESTest::ReadPixel(3, 3), (GLESTest::Rgba{0, 102, 204, 255})) << "the next draw has the material's";
}

TEST_F(ShaderAssetGl, BlitCopyCopiesATextureTexelForTexel)
{
    Shader* blit = NewShader(ReadText(std::string(VORNA_BUILTIN_SHADERS) + "/Internal-BlitCopy.shader"));
    ASSERT_TRUE(blit->IsSupported());
    EXPECT_STREQ(blit->GetName(), "Hidden/BlitCopy");

    // Each of the 16 texels has its own colour, so a flipped, shifted or blended copy fails. Texel
    // 7, for example, is 112, 143 and 3, as 7 x 37 is 259, which keeps 3 in its low byte.
    std::vector<uint8_t> texels(4 * 4 * 4);
    for (int i = 0; i < 16; ++i)
    {
        texels[size_t(i) * 4 + 0] = uint8_t(i * 16);
        texels[size_t(i) * 4 + 1] = uint8_t(255 - i * 16);
        texels[size_t(i) * 4 + 2] = uint8_t((i * 37) & 0xff);
        texels[size_t(i) * 4 + 3] = 255;
    }
    const TextureID texture = m_Device->CreateTextureID();
    m_Device->UploadTexture2D(texture, 2, texels.data(), texels.size(), 4, 4, 4, 1, 0, 0, 0);
    m_Device->SetTextureParams(texture, 2, 0, 1, 1, false);

    Material* material = Material::CreateMaterial(blit, 0);
    // The texture exists only as a device id, so it goes straight into the property sheet with its
    // size, 4 by 4, and its texel size, 1/4 = 0.25.
    material->GetProperties()->SetTextureID(FastPropertyName("_MainTex"), texture, 0.25f, 0.25f, 4, 4, 1, 1);
    // With the viewport as large as the texture, each pixel centre falls on a texel centre: pixel
    // 1 samples at 1.5 / 4 = 0.375, the middle of texel 1. At the fixture's 8 x 8 one texel would
    // cover four pixels.
    m_Device->SetViewport(0, 0, 4, 4);
    Clear();
    Draw(*material);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
        {
            // Pixel row y is compared with texel row y, with no flip: x = 1, y = 2 is texel 9, at
            // byte 36.
            const size_t i = size_t(y * 4 + x) * 4;
            EXPECT_EQ(GLESTest::ReadPixel(x, y), (GLESTest::Rgba{texels[i], texels[i + 1], texels[i + 2], texels[i + 3]}))
                << x << ", " << y;
        }
    // The test created the id itself, so it deletes it once the last read is done.
    m_Device->DeleteTexture(texture);
}

TEST_F(ShaderAssetGl, VertexLitUnderOneDirectionalLightHalvesDoubledQuarterGrey)
{
    Shader* diffuse = NewShader(ReadText(std::string(VORNA_BUILTIN_SHADERS) + "/Normal-VertexLit.shader"));
    ASSERT_TRUE(diffuse->IsSupported());
    Material* material = Material::CreateMaterial(diffuse, 0);
    // A quarter grey leaves room for the doubling: the result stays well below 1, where clamping
    // would hide a wrong factor.
    material->SetColor(FastPropertyName("_Color"), ColorRGBAf(0.25f, 0.25f, 0.25f, 1.0f));

    const TextureID white = m_Device->CreateTextureID();
    // All bytes are 255, so the texture multiplies by one and the result depends on the colour and
    // the light alone.
    const std::vector<uint8_t> texels(4 * 4 * 4, 255);
    m_Device->UploadTexture2D(white, 2, texels.data(), texels.size(), 4, 4, 4, 1, 0, 0, 0);
    m_Device->SetTextureParams(white, 2, 0, 1, 1, false);
    material->GetProperties()->SetTextureID(FastPropertyName("_MainTex"), white, 0.25f, 0.25f, 4, 4, 1, 1);

    // White, along the view axis, straight onto the quad's normal; no
    // ambient light.
    DeviceLight light;
    light.position[2] = 1.0f;
    light.color = ColorRGBAf(1, 1, 1, 1);
    light.type = 1;
    m_Device->SetLight(0, light);
    // Together with the zero ambient, this leaves light 0 as the only source, so nothing else adds
    // to the expected value.
    m_Device->DisableLights(1);
    m_Device->SetAmbient(ColorRGBAf(0, 0, 0, 0));
    Clear();
    // Its vertex-lit pass alone: the shadow passes after it draw into maps.
    const ChannelBindings* channels = material->SetPass(0, diffuse->GetActiveSubShaderIndex());
    ASSERT_NE(channels, nullptr);
    m_VBO->DrawVBO(*channels, 0, 4, kPrimitiveQuads, 0, 4);
    // 0.25 lit by 1, times the white texture, doubled: 0.5 (within 2 of 128).
    const GLESTest::Rgba pixel = GLESTest::ReadPixel(4, 4);
    // 0.5 x 255 is 127.5, which has no exact 8-bit value, hence the tolerance.
    EXPECT_NEAR(pixel[0], 128, 2);
    EXPECT_NEAR(pixel[1], 128, 2);
    EXPECT_NEAR(pixel[2], 128, 2);
    m_Device->DeleteTexture(white);
}

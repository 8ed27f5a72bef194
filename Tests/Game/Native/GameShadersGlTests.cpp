// The game's shaders (Content/Shaders) on the GL ES device over Mesa, into
// the 8 x 8 back buffer of the GL test context: every shader builds and
// runs; every water text of Content/Constants.json is declared by the
// shaders it names, read through the engine's parser; the water modes, the
// tiled water's quality levels, its edge keywords, the scrolling texture's
// offset and alpha, and the skid marks' vertex alpha show in the pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPass.h"
#include "Runtime/Shaders/ShaderProgram.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"
#include "Tests/Runtime/Shaders/ShaderAssetTestSupport.h"

using Vorna::Material;

namespace
{
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ShaderPath(const std::string& stem)
{
    return std::string(VORNA_GAME_SHADERS) + "/" + stem + ".shader";
}

// One interleaved vertex of 12 + 4 + 8 = 24 bytes. SetQuadAlpha states the offsets 0, 12 and 16 by
// hand, so a change of field order or size has to be made there too.
struct Vertex
{
    float position[3];
    uint8_t color[4];
    float uv[2];
};

// Gives each test a GL ES device, a shader object model with the two built-in fallback shaders,
// and a quad to draw. A test loads a shader, sets a material up, then calls Clear, Draw and
// ReadPixel in that order.
class GameShadersGl : public GLESTest::ContextFixture
{
protected:
    void SetUp() override
    {
        ContextFixture::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be asked
        // for here before any GL call is made.
        if (HasFatalFailure())
            return;
        SetGfxDevice(CreateGfxDeviceGLES20());
        // The cast relies on the line above having just installed a device of this type.
        m_Device = static_cast<GfxDeviceGLES20*>(GetGfxDevice());
        ASSERT_NE(m_Device, nullptr);
        StartShaderAssetObjectModel(m_Bindings, m_Folder.Path());
        // The engine's default diffuse shader, which the game's shaders
        // fall back to.
        // It falls back to "VertexLit" in turn, which the mapper knows first.
        Object* mapper = CreateObjectFromCode(ScriptMapper::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        // An object created from code gets its defaults and its load step by hand before it is
        // used as a manager.
        mapper->Reset();
        mapper->FinishLoad(kFinishLoadCreatedFromCode);
        // The mapper takes its slot before the first NewShader, since fallback shaders are found
        // by name through it. For the same reason the two built-in shaders are added before a test
        // loads a shader of the game.
        SetManagerByIndex(kScriptMapperSlot, static_cast<ScriptMapper*>(mapper));
        Shader* vertexLit = NewShader(ReadText(std::string(VORNA_BUILTIN_SHADERS) + "/Normal-VertexLit.shader"));
        static_cast<ScriptMapper*>(mapper)->AddShader(vertexLit, vertexLit->GetShaderName());
        m_Diffuse = NewShader(ReadText(std::string(VORNA_BUILTIN_SHADERS) + "/Normal-Diffuse.shader"));
        static_cast<ScriptMapper*>(mapper)->AddShader(m_Diffuse, m_Diffuse->GetShaderName());
        m_Device->SetViewport(0, 0, GLESTest::kBackBufferSize, GLESTest::kBackBufferSize);
        // Global keywords outlive a test, so they are cleared here and again in TearDown; one left
        // on would choose another program variant in the next test.
        for (const char* keyword : kKeywordsTouched)
            DisableGlobalShaderKeyword(keyword);
        SetQuadAlpha(255);
    }
    void TearDown() override
    {
        for (const char* keyword : kKeywordsTouched)
            DisableGlobalShaderKeyword(keyword);
        // The textures and the vertex buffer are deleted while the GL context still exists; the
        // base TearDown comes last. If SetUp stopped early this list is empty, so a null m_Device
        // is not used.
        for (TextureID texture : m_Textures)
            m_Device->DeleteTexture(texture);
        if (m_Device != nullptr && m_VBO != nullptr)
            m_Device->DeleteVBO(m_VBO);
        StopShaderAssetObjectModel();
        ContextFixture::TearDown();
    }

    /// The full-screen quad, its vertex colour white with this alpha.
    void SetQuadAlpha(uint8_t alpha)
    {
        // The corners run bottom left, top left, top right, bottom right, the order in which
        // m_Indices joins them into one quad. The texture coordinates run from 0 to 1 with the
        // positions from -1 to 1.
        const Vertex vertices[4] = {
            {{-1, -1, 0}, {255, 255, 255, alpha}, {0, 0}},
            {{-1, 1, 0}, {255, 255, 255, alpha}, {0, 1}},
            {{1, 1, 0}, {255, 255, 255, alpha}, {1, 1}},
            {{1, -1, 0}, {255, 255, 255, alpha}, {1, 0}},
        };
        // Kept in a member because the data passed to the VBO only points at the vertices; a local
        // array would end with this call.
        m_Vertices.assign(std::begin(vertices), std::end(vertices));
        VertexBufferData data;
        // Each channel gives its stream, its byte offset in Vertex, its format and its count. The
        // colour counts as one packed value of four bytes, not as four.
        data.channels[kShaderChannelVertex] = {0, 0, kChannelFormatFloat, 3};
        data.channels[kShaderChannelColor] = {0, 12, kChannelFormatColor, 1};
        data.channels[kShaderChannelTexCoord0] = {0, 16, kChannelFormatFloat, 2};
        data.streams[0] = {(1u << kShaderChannelVertex) | (1u << kShaderChannelColor) |
                               (1u << kShaderChannelTexCoord0),
                           0, 0, uint8_t(sizeof(Vertex)), 0};
        data.buffer = reinterpret_cast<const uint8_t*>(m_Vertices.data());
        data.bufferSize = m_Vertices.size() * sizeof(Vertex);
        data.vertexCount = 4;
        // Created on the first call, from SetUp; later calls only refill the same buffer, so a
        // test may change the alpha between draws.
        if (m_VBO == nullptr)
            m_VBO = m_Device->CreateVBO();
        ASSERT_NE(m_VBO, nullptr);
        m_VBO->UpdateVertexData(data);
        m_VBO->UpdateIndexData({m_Indices, 4});
    }
    // Opaque black, so a blended result reads directly as the source colour times its alpha.
    void Clear() { m_Device->Clear(kClearColor | kClearDepth, ColorRGBAf(0, 0, 0, 1), 1.0f, 0); }
    // Draws the passes of the sub-shader that is active now, so a change of maximum LOD takes
    // effect at the next call. The ASSERT leaves only this helper; the calling test goes on to its
    // pixel checks.
    void Draw(Material& material)
    {
        Shader* shader = material.GetShader();
        const int subShader = shader->GetActiveSubShaderIndex();
        for (int pass = 0; pass < shader->GetPassCount(subShader); ++pass)
        {
            const ChannelBindings* channels = material.SetPass(pass, subShader);
            ASSERT_NE(channels, nullptr);
            m_VBO->DrawVBO(*channels, 0, 4, kPrimitiveQuads, 0, 4);
        }
    }
    // Builds a shader straight from its source text, without an asset file: SetScript comes after
    // Reset so that the defaults do not overwrite what it sets.
    Shader* NewShader(const std::string& text)
    {
        Object* object = CreateObjectFromCode(Shader::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        object->Reset();
        auto* shader = static_cast<Shader*>(object);
        shader->SetScript(text);
        return shader;
    }
    Shader* LoadGameShader(const std::string& stem) { return NewShader(ReadText(ShaderPath(stem))); }
    /// A 4 x 4 texture of one colour.
    TextureID SolidTexture(uint8_t r, uint8_t g, uint8_t b, uint8_t a)
    {
        std::vector<uint8_t> texels;
        // 16 texels of 4 bytes, 64 bytes in all. With a single colour the pixels do not depend on
        // the texture coordinates or the filtering.
        for (int i = 0; i < 16; ++i)
            texels.insert(texels.end(), {r, g, b, a});
        const TextureID texture = m_Device->CreateTextureID();
        m_Device->UploadTexture2D(texture, 2, texels.data(), texels.size(), 4, 4, 4, 1, 0, 0, 0);
        m_Device->SetTextureParams(texture, 2, 0, 1, 1, false);
        // Recorded so that TearDown deletes it; a texture created outside this helper has to be
        // added by hand.
        m_Textures.push_back(texture);
        return texture;
    }
    void SetTexture(Material& material, const char* property, TextureID texture)
    {
        // 0.25 is 1 / 4, the size of one texel in a 4 x 4 texture, so these numbers hold only for
        // textures of that size.
        material.GetProperties()->SetTextureID(FastPropertyName(property), texture, 0.25f, 0.25f, 4, 4, 1, 1);
    }
    // The list is the complete set for the next draw: the other keywords of kKeywordsTouched go
    // off first, so two modes of one group are not left on together.
    void UseKeywords(std::initializer_list<const char*> on)
    {
        for (const char* keyword : kKeywordsTouched)
            DisableGlobalShaderKeyword(keyword);
        for (const char* keyword : on)
            EnableGlobalShaderKeyword(keyword);
    }

    // A keyword that a test enables has to stand in this list, or neither UseKeywords nor TearDown
    // would switch it off again.
    static constexpr const char* kKeywordsTouched[] = {
        "WATER_SIMPLE", "WATER_REFLECTIVE", "WATER_REFRACTIVE", "WATER_EDGEBLEND_ON", "WATER_EDGEBLEND_OFF",
        "WATER_SURFACE_DETAIL", "WATER_SURFACE_PLAIN"};

    GfxDeviceGLES20* m_Device = nullptr;
    Shader* m_Diffuse = nullptr;
    ScratchFolder m_Folder;
    std::vector<ClassBinding> m_Bindings;
    std::vector<Vertex> m_Vertices;
    std::vector<TextureID> m_Textures;
    const uint16_t m_Indices[4] = {0, 1, 2, 3};
    VBO* m_VBO = nullptr;
};

// A directory is listed in no particular order, so the stems are sorted to give the same sequence
// of shaders on every run.
std::vector<std::string> GameShaderStems()
{
    std::vector<std::string> stems;
    for (const auto& entry : std::filesystem::directory_iterator(VORNA_GAME_SHADERS))
        if (entry.path().extension() == ".shader")
            stems.push_back(entry.path().stem().string());
    std::sort(stems.begin(), stems.end());
    return stems;
}

/// Every program variant of every pass of every sub-shader: its keywords
/// and the active uniforms GL reports for its linked program.
struct Variant
{
    ShaderKeywordSet keywords;
    std::vector<std::string> uniforms;
};
// Asks GL rather than the shader text, so a uniform that is declared but not used by the linked
// program may be absent. Program 0 leaves the count at 0 and gives an empty list.
std::vector<std::string> ActiveUniforms(uint32_t program)
{
    std::vector<std::string> names;
    GLint count = 0;
    if (program != 0)
        glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i)
    {
        // GL cuts a longer name to fit this buffer. The length it returns leaves out the
        // terminating NUL, so it can size the string directly.
        char name[128];
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(program, GLuint(i), sizeof(name), &length, &size, &type, name);
        names.emplace_back(name, size_t(length));
    }
    return names;
}
// Walks sub-shaders, passes, program slots and sub-programs. A shader without a parsed form, or a
// slot without a program, ends its loop at once through the null test in the loop condition.
std::vector<Variant> ProgramVariants(Shader& shader)
{
    std::vector<Variant> variants;
    Pennaform::ParsedShader* parsed = shader.GetParsedForm();
    for (int s = 0; parsed && s < parsed->GetSubShaderCount(); ++s)
    {
        Pennaform::SubShader& subShader = parsed->GetSubShader(s);
        for (int p = 0; p < subShader.GetPassCount(); ++p)
            for (int slot = 0; slot < Pennaform::kShaderStateSlotCount; ++slot)
            {
                Pennaform::Program* program = subShader.GetPass(p)->GetState().GetProgram(slot);
                for (int v = 0; program && v < program->GetSubProgramCount(); ++v)
                {
                    // A sub-program without a GL program still enters the list, with no uniforms,
                    // so its keywords count in the keyword check.
                    auto* gpu = dynamic_cast<GpuProgramGL*>(program->GetSubProgram(v)->GetGpuProgram());
                    variants.push_back({program->GetKeywords(v),
                                        gpu ? ActiveUniforms(gpu->GetGLProgram(0)) : std::vector<std::string>()});
                }
            }
    }
    return variants;
}
}  // namespace

TEST_F(GameShadersGl, EveryShaderBuildsAndItsGlslRunsOrFallsBack)
{
    const std::vector<std::string> stems = GameShaderStems();
    // Keeps the loop from passing on an empty or half-filled shader folder.
    ASSERT_GE(stems.size(), 9u);
    for (const std::string& stem : stems)
    {
        SCOPED_TRACE(stem);
        const std::string text = ReadText(ShaderPath(stem));
        Shader* shader = NewShader(text);
        EXPECT_TRUE(shader->IsSupported()) << m_Log.ConsoleText();
        EXPECT_EQ(m_Log.ConsoleText().find("Unsupported"), std::string::npos) << m_Log.ConsoleText();
        // A GLSL program always has a fixed-function sub-shader after it, or
        // the default diffuse shader to fall back to.
        if (text.find("!!GLES") != std::string::npos)
        {
            Pennaform::ParsedShader* parsed = shader->GetParsedForm();
            ASSERT_NE(parsed, nullptr);
            EXPECT_EQ(parsed->GetFallbackName(), "Diffuse");
            // And the fallback was found: its sub-shaders follow the shader's own.
            EXPECT_EQ(m_Log.ConsoleText().find("fallback shader"), std::string::npos) << m_Log.ConsoleText();
        }
        Material* material = Material::CreateMaterial(shader, 0);
        // No pixel is compared here; Draw asserts that each pass yields channel bindings.
        Clear();
        Draw(*material);
    }
}

TEST_F(GameShadersGl, EveryWaterTextIsDeclaredByItsShaders)
{
    const nlohmann::json constants = nlohmann::json::parse(ReadText(VORNA_GAME_CONSTANTS), nullptr, true, true);
    int checked = 0;
    for (const auto& entry : constants["texts"])
    {
        if (!entry.contains("shader"))
            continue;
        const std::string kind = entry["kind"], text = entry["text"];
        // One text may name several shaders, and it must hold in each of them.
        for (const auto& stem : entry["shader"])
        {
            SCOPED_TRACE(text + " in " + stem.get<std::string>());
            // Loaded anew for each pair, so the LOD limit set for a tag value does not carry over
            // to the next text.
            Shader* shader = LoadGameShader(stem);
            ASSERT_TRUE(shader->IsSupported());
            Material* material = Material::CreateMaterial(shader, 0);
            const std::vector<Variant> variants = ProgramVariants(*shader);
            if (kind == "shader-property")
            {
                // A material property, or a uniform the programs declare
                // (the wave matrices have no property type).
                bool uniform = false;
                // One variant that reports the uniform is enough, as the others may not use it.
                for (const Variant& variant : variants)
                    uniform |= std::find(variant.uniforms.begin(), variant.uniforms.end(), text) != variant.uniforms.end();
                EXPECT_TRUE(material->HasProperty(FastPropertyName(text.c_str())) || uniform);
            }
            else if (kind == "shader-keyword")
            {
                ShaderKeyword keyword;
                // An ASSERT, because the variants below are asked about the keyword this lookup
                // fills in.
                ASSERT_TRUE(ShaderKeywordMap::Find(text.c_str(), keyword));
                bool declared = false;
                for (const Variant& variant : variants)
                    declared |= variant.keywords.IsEnabled(keyword);
                EXPECT_TRUE(declared);
            }
            else if (kind == "shader-tag")
            {
                // "none" is the answer for a missing tag, so any other value proves that the
                // shader declares it.
                EXPECT_NE(material->GetTag(text, false, "none"), "none");
            }
            else if (kind == "shader-tag-value")
            {
                // The value reads back through the material's tag query for
                // the sub-shader that carries it.
                const std::string tag = [&] {
                    // The entry's "tag" holds the name of another entry in the constants, and that
                    // entry's text is the tag to query.
                    for (const auto& other : constants["texts"])
                        if (other["name"] == entry["tag"])
                            return other["text"].get<std::string>();
                    return std::string();
                }();
                bool found = false;
                // The tag query answers for the active sub-shader, so the limit is lowered step by
                // step to bring other sub-shaders forward. A match at one of the limits is enough.
                for (int lod : {1000, 400, 200})
                {
                    shader->SetMaximumLOD(lod);
                    found |= material->GetTag(tag, true, "") == text;
                }
                shader->SetMaximumLOD(-1);
                EXPECT_TRUE(found);
            }
            ++checked;
        }
    }
    // Counts pairs of text and shader. The floor makes the test fail if the entries lose their
    // "shader" lists and the loop skips them all.
    EXPECT_GE(checked, 20);
}

TEST_F(GameShadersGl, WaterTakesTheReflectionsColourInTheReflectiveModeOnly)
{
    Shader* water = LoadGameShader("Water");
    ASSERT_TRUE(water->IsSupported());
    EXPECT_EQ(water->GetActiveSubShaderIndex(), 0) << "the refractive sub-shader runs on GL ES";
    Material* material = Material::CreateMaterial(water, 0);
    // The reflection is pure red and neither the refraction nor the horizon colour has any red, so
    // the red channel alone tells whether the reflection was used.
    SetTexture(*material, "_ReflectionTex", SolidTexture(255, 0, 0, 255));
    SetTexture(*material, "_RefractionTex", SolidTexture(0, 0, 255, 255));
    material->SetColor(FastPropertyName("_HorizonColor"), ColorRGBAf(0, 0.5f, 0.5f, 1));

    UseKeywords({"WATER_REFLECTIVE"});
    Clear();
    Draw(*material);
    const GLESTest::Rgba reflective = GLESTest::ReadPixel(4, 4);
    EXPECT_GT(reflective[0], 180) << "red from the reflection";
    EXPECT_LT(reflective[1], 60);

    UseKeywords({"WATER_SIMPLE"});
    Clear();
    Draw(*material);
    const GLESTest::Rgba simple = GLESTest::ReadPixel(4, 4);
    EXPECT_LT(simple[0], 30) << "the horizon colour, no reflection";
    // The horizon's green of 0.5 is about 128 of 255; the range of 104 to 136 leaves room for the
    // shader's own shading.
    EXPECT_NEAR(simple[1], 120, 16);
}

TEST_F(GameShadersGl, MaximumLodPicksTheMatchingTiledWaterSubShader)
{
    Shader* tiled = LoadGameShader("TiledWater");
    ASSERT_TRUE(tiled->IsSupported());
    Material* material = Material::CreateMaterial(tiled, 0);
    // Each quality level gets a channel of its own: red from the reflection, blue from the base
    // colour, green from the shallow colour. The brightest channel then names the sub-shader that
    // drew.
    material->SetColor(FastPropertyName("_BaseColor"), ColorRGBAf(0, 0, 1, 1));
    material->SetColor(FastPropertyName("_ShallowColor"), ColorRGBAf(0, 1, 0, 1));
    SetTexture(*material, "_ReflectionTex", SolidTexture(255, 0, 0, 255));
    UseKeywords({"WATER_EDGEBLEND_OFF", "WATER_REFLECTIVE", "WATER_SURFACE_PLAIN"});
    struct Case
    {
        int maximumLOD;
        int subShader;
        const char* look;
    } const kCases[] = {{501, 0, "reflection"}, {301, 1, "blue"}, {201, 2, "green"}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.look);
        tiled->SetMaximumLOD(c.maximumLOD);
        EXPECT_EQ(tiled->GetActiveSubShaderIndex(), c.subShader);
        Clear();
        Draw(*material);
        const GLESTest::Rgba pixel = GLESTest::ReadPixel(4, 4);
        // Comparing two truth values checks both directions. For a limit of 301 blue must pass
        // 150, while red must stay at or below 150 and green at or below 200.
        EXPECT_EQ(pixel[0] > 150, c.subShader == 0) << int(pixel[0]);
        EXPECT_EQ(pixel[2] > 150, c.subShader == 1) << int(pixel[2]);
        EXPECT_EQ(pixel[1] > 200, c.subShader == 2) << int(pixel[1]);
    }
    // Below every sub-shader's level the fallback's sub-shader, appended
    // after the three, takes over.
    tiled->SetMaximumLOD(100);
    EXPECT_EQ(tiled->GetActiveSubShaderIndex(), 3);
}

TEST_F(GameShadersGl, EdgeKeywordsChangeTheEdgePixelsOnly)
{
    Shader* tiled = LoadGameShader("TiledWater");
    Material* material = Material::CreateMaterial(tiled, 0);
    material->SetColor(FastPropertyName("_BaseColor"), ColorRGBAf(1, 1, 1, 1));
    // These two limits select sub-shaders 0 and 1, as the test above shows, so the edge blend is
    // checked in both.
    for (int lod : {501, 301})
    {
        SCOPED_TRACE(lod);
        tiled->SetMaximumLOD(lod);
        UseKeywords({"WATER_EDGEBLEND_OFF", "WATER_SIMPLE", "WATER_SURFACE_PLAIN"});
        Clear();
        Draw(*material);
        // Column 0 is the edge and pixel (4, 4) the inside. That pixel's centre lies 7/16 from the
        // nearest border, and 7/16 times the fade of 4 is more than 1, so it keeps its full
        // colour.
        const GLESTest::Rgba hardEdge = GLESTest::ReadPixel(0, 4), hardCentre = GLESTest::ReadPixel(4, 4);
        UseKeywords({"WATER_EDGEBLEND_ON", "WATER_SIMPLE", "WATER_SURFACE_PLAIN"});
        Clear();
        Draw(*material);
        const GLESTest::Rgba blendedEdge = GLESTest::ReadPixel(0, 4), blendedCentre = GLESTest::ReadPixel(4, 4);
        // The outer column sits 1/16 from the border: a quarter of the
        // colour over black with the default fade of 4.
        EXPECT_GT(int(hardEdge[0]) - int(blendedEdge[0]), 100);
        EXPECT_NEAR(blendedEdge[0], hardEdge[0] / 4, 8);
        EXPECT_EQ(blendedCentre, hardCentre) << "inside the border both draw the same";
    }
}

TEST_F(GameShadersGl, SkidMarkAlphaFollowsTheVertexColour)
{
    Shader* skid = LoadGameShader("SkidMarks");
    ASSERT_TRUE(skid->IsSupported());
    Material* material = Material::CreateMaterial(skid, 0);
    // Colour and texture are both white and opaque, which leaves the vertex alpha as the only
    // factor: alpha 64 gives 255 * 64 / 255 = 64 in the red channel, with 2 allowed for rounding.
    material->SetColor(FastPropertyName("_Color"), ColorRGBAf(1, 1, 1, 1));
    SetTexture(*material, "_MainTex", SolidTexture(255, 255, 255, 255));
    for (int alpha : {0, 64, 191, 255})
    {
        SCOPED_TRACE(alpha);
        SetQuadAlpha(uint8_t(alpha));
        Clear();
        Draw(*material);
        // White over black by the vertex alpha.
        EXPECT_NEAR(GLESTest::ReadPixel(4, 4)[0], alpha, 2);
    }
}

TEST_F(GameShadersGl, TransparentScrollFollowsTheTextureOffsetAndTheColoursAlpha)
{
    Shader* scroll = LoadGameShader("TransparentScroll");
    ASSERT_TRUE(scroll->IsSupported());
    Material* material = Material::CreateMaterial(scroll, 0);
    // Left half red, right half green.
    std::vector<uint8_t> texels;
    // All rows are alike, so only the horizontal coordinate decides the colour. The sharp change
    // at the middle is what makes a shift by half the texture visible.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            texels.insert(texels.end(), {uint8_t(x < 2 ? 255 : 0), uint8_t(x < 2 ? 0 : 255), 0, 255});
    const TextureID texture = m_Device->CreateTextureID();
    m_Device->UploadTexture2D(texture, 2, texels.data(), texels.size(), 4, 4, 4, 1, 0, 0, 0);
    m_Device->SetTextureParams(texture, 2, 0, 1, 1, false);
    m_Textures.push_back(texture);
    SetTexture(*material, "_MainTex", texture);
    material->SetColor(FastPropertyName("_Color"), ColorRGBAf(1, 1, 1, 1));
    Clear();
    Draw(*material);
    // Pixel 1 has its centre at 1.5 / 8 = 0.1875, between the centres of the two red texels at
    // 0.125 and 0.375, so it is pure red whichever way the texture is filtered. A pixel near the
    // middle could mix both colours.
    EXPECT_GT(GLESTest::ReadPixel(1, 4)[0], 240);
    EXPECT_LT(GLESTest::ReadPixel(1, 4)[1], 15);

    // Scrolled by half the texture, and half transparent over black.
    material->SetTextureOffset(FastPropertyName("_MainTex"), 0.5f, 0.0f);
    material->SetColor(FastPropertyName("_Color"), ColorRGBAf(1, 1, 1, 0.5f));
    Clear();
    Draw(*material);
    // The offset moves the sample from 0.1875 to 0.6875, between the two green texels at 0.625 and
    // 0.875. Red must vanish, and green at half alpha over black gives 255 * 0.5, about 128.
    const GLESTest::Rgba scrolled = GLESTest::ReadPixel(1, 4);
    EXPECT_LT(scrolled[0], 15);
    EXPECT_NEAR(scrolled[1], 128, 2) << "green blended by the colour's half alpha";
}

/*
 * Checks the emulation of fixed-function rendering in three ways. Each distinct shader pair of a
 * key sweep is linked and its attributes and uniforms are inspected; the shader and program caches
 * are watched through recorded GL calls; and drawn pixels are compared with the classic equations
 * worked out on the CPU. The device tests share one path: Ready sets a neutral state, ApplyStages
 * hands over the texture stages, and Draw lets the device prepare the draw before it issues the
 * quad.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/FixedFunctionStages.h"
#include "Runtime/GfxDevice/GLES/FixedFunctionProgramGLES20.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Tests/Runtime/GfxDevice/GLES/FixedFunctionTestSupport.h"
#include "Tests/Runtime/GfxDevice/GLES/GfxDeviceGLES20Support.h"
#include "Tests/Support/FixedFunctionLightModel.h"

namespace
{
using namespace FixedFunctionTest;
using namespace FixedFunctionLightModel;
using GLESTest::ReadPixel;
using GLESTest::Rgba;

constexpr int kSize = GLESTest::kBackBufferSize;

// --- Every distinct pair of the sweep links on Mesa -------------------------------------

// The locations every engine vertex buffer feeds.
const std::map<std::string, int> kAttributeLocations = {
    {"_glesVertex", 0},         {"_glesColor", 1},          {"_glesNormal", 2},
    {"_glesMultiTexCoord0", 3}, {"_glesMultiTexCoord1", 4}, {"_glesMultiTexCoord2", 5},
    {"_glesMultiTexCoord3", 6}, {"_glesMultiTexCoord4", 7}, {"_glesMultiTexCoord5", 8},
    {"_glesMultiTexCoord6", 9}, {"_glesMultiTexCoord7", 10},
};

// One uniform goes by another name in the shaders than in the published list, so it is translated
// first. The name may then come from any of three tables, and the index found is not needed.
bool IsBuiltinUniformName(const std::string& name)
{
    int index = 0;
    const std::string engine = name == "_glesLightModel.ambient" ? "glstate_lightmodel_ambient" : name;
    return FindBuiltinVector(engine.c_str(), index) || FindPerDrawMatrix(engine.c_str(), index) ||
           FindBuiltinMatrix(engine.c_str(), index);
}

class FixedFunctionSweepGl : public GLESTest::DeviceFixture
{
};

TEST_F(FixedFunctionSweepGl, EveryDistinctPairLinksAtTheFixedLocationsWithBuiltinUniformsOnly)
{
    GfxDeviceGLES20& device = MakeDevice();
    const GraphicsCaps& caps = device.GetCaps();
    // Many keys give the same shader text, so the sweep is reduced to distinct texts and the pairs
    // of them that occur.
    const DistinctTexts texts = GenerateDistinct(KeySweep());
    // The maps use the full source as their key. The pairs below carry the texts themselves and
    // find their compiled shaders by them.
    std::map<std::string, GLuint> vertexShaders, fragmentShaders;
    for (const std::string& text : texts.vertex)
    {
        const GLuint shader = glCreateShader(GL_VERTEX_SHADER);
        EXPECT_TRUE(CompileFixedFunctionShader(shader, false, text, caps)) << text;
        vertexShaders[text] = shader;
    }
    for (const std::string& text : texts.fragment)
    {
        const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
        EXPECT_TRUE(CompileFixedFunctionShader(shader, true, text, caps)) << text;
        fragmentShaders[text] = shader;
    }

    for (const auto& [vertex, fragment] : texts.pairs)
    {
        FixedFunctionProgramGLES20 program(vertexShaders[vertex], fragmentShaders[fragment], caps);
        const GLuint name = program.GetGLProgram();
        // Stops at the first pair that fails to link, with both sources in the message, since
        // nothing below can be asked of program 0.
        ASSERT_NE(name, 0u) << vertex << "\n" << fragment;

        // The linker reports just the attributes it kept active, so a shader that leaves an
        // attribute unused is not held to its location.
        GLint count = 0;
        glGetProgramiv(name, GL_ACTIVE_ATTRIBUTES, &count);
        for (GLint i = 0; i < count; ++i)
        {
            char attribute[64] = {};
            GLint size = 0;
            GLenum type = 0;
            glGetActiveAttrib(name, GLuint(i), sizeof(attribute), nullptr, &size, &type, attribute);
            ASSERT_TRUE(kAttributeLocations.count(attribute)) << attribute;
            // Vertex buffers are set up by location without asking the program, so a shifted
            // location would feed an attribute with another one's data.
            EXPECT_EQ(glGetAttribLocation(name, attribute), kAttributeLocations.at(attribute)) << attribute;
        }

        glGetProgramiv(name, GL_ACTIVE_UNIFORMS, &count);
        // Counts the uniforms that are neither samplers nor per-draw matrices, for the comparison
        // with the program's own list after the loop.
        int fromValues = 0;
        for (GLint i = 0; i < count; ++i)
        {
            char uniform[64] = {};
            GLint size = 0;
            GLenum type = 0;
            glGetActiveUniform(name, GLuint(i), sizeof(uniform), nullptr, &size, &type, uniform);
            const std::string text = uniform;
            if (text.rfind("u_sampler", 0) == 0)
            {
                // Stage k samples unit k.
                GLint unit = -1;
                // No draw has happened yet, so the unit must have been set when the program object
                // was made.
                glGetUniformiv(name, glGetUniformLocation(name, uniform), &unit);
                // "u_sampler" has nine characters and what follows is the stage number: u_sampler3
                // must hold unit 3.
                EXPECT_EQ(std::to_string(unit), text.substr(9));
                continue;
            }
            EXPECT_TRUE(IsBuiltinUniformName(text)) << text << "\n" << vertex << fragment;
            int perDraw = 0;
            // Per-draw matrices add nothing, as the program does not list them among its built-in
            // uniforms.
            fromValues += FindPerDrawMatrix(text.c_str(), perDraw) ? 0 : 1;
        }
        // Every other uniform is fed from the built-in values.
        EXPECT_EQ(int(program.GetBuiltinUniforms().size()), fromValues);
    }
    // The shaders are deleted after the last pair because several pairs may share one.
    for (const auto& entry : vertexShaders)
        glDeleteShader(entry.second);
    for (const auto& entry : fragmentShaders)
        glDeleteShader(entry.second);
}

// --- Drawing through the device --------------------------------------------------------

/// A stage as the stand-in reader sees it.
struct TestStage
{
    FixedFunctionStageBinding binding;
    ColorRGBAf color;
    // A stage that sets no words of its own uses the default combiners, as the nine-stage test
    // does.
    Words words{kDefaultStageColorCombiner, kDefaultStageAlphaCombiner};
};

// The device passes stages around as TexEnv pointers. The tests give it addresses of TestStage
// cast to that type, and this reader casts them back. There is no TexEnv behind such a pointer, so
// nothing on the way may look inside it.
class TestStageReader final : public FixedFunctionStageReader
{
public:
    void PrepareStage(const Pennaform::TexEnv* stage, int, const Pennaform::PropertySheet*,
                      FixedFunctionStageBinding& outBinding, ColorRGBAf& outColor) const override
    {
        const auto* test = reinterpret_cast<const TestStage*>(stage);
        outBinding = test->binding;
        outColor = test->color;
        ++prepared;
    }
    void GetCombiners(const Pennaform::TexEnv* stage, int32_t& outColor, int32_t& outAlpha) const override
    {
        const auto* test = reinterpret_cast<const TestStage*>(stage);
        outColor = test->words.color;
        outAlpha = test->words.alpha;
    }
    // Counts PrepareStage calls over the life of the reader. It is mutable because the interface
    // method is const.
    mutable int prepared = 0;
};

// One interleaved corner; Draw takes the stride and the attribute addresses from this layout. The
// texture coordinate has three floats because the sphere-map case sends a normal through it.
struct Vertex
{
    float position[3];
    float color[4];
    float normal[3];
    float uv[3];
};

/// The corners of the full-target quad, drawn as the fan 0 1 2 3.
struct Quad
{
    Vertex corners[4];
};

// Corners run counter-clockwise from the bottom left and, under identity matrices, reach the edges
// of clip space. They are white with a normal along +z. Texture coordinates stay 0, so a textured
// case sees one texel unless it sets its own.
Quad MakeQuad(float z = 0.0f)
{
    Quad quad{};
    const float xy[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i)
    {
        Vertex& v = quad.corners[i];
        v.position[0] = xy[i][0];
        v.position[1] = xy[i][1];
        v.position[2] = z;
        std::fill(std::begin(v.color), std::end(v.color), 1.0f);
        v.normal[2] = 1.0f;
    }
    return quad;
}

class FixedFunctionGl : public GLESTest::DeviceFixture
{
protected:
    void SetUp() override
    {
        GLESTest::DeviceFixture::SetUp();
        // Installed before a test makes its device, so that the stages it applies go through this
        // reader.
        InstallFixedFunctionStageReader(&m_Reader);
    }
    void TearDown() override
    {
        // The installed pointer leads to a member of this fixture and has to be withdrawn before
        // the fixture is destroyed.
        InstallFixedFunctionStageReader(nullptr);
        GLESTest::DeviceFixture::TearDown();
    }

    /// A device with identity matrices, nothing lit, no fog.
    GfxDeviceGLES20& Ready(const GfxCapsOverride* override = nullptr)
    {
        // Each call makes another device, so a test that loops over cases starts each one without
        // the state and caches of the last.
        GfxDeviceGLES20& device = MakeDevice(override);
        Matrix4x4f identity;
        identity.SetIdentity();
        device.SetProjectionMatrix(identity);
        device.SetViewMatrix(identity);
        device.SetWorldMatrix(identity);
        device.SetFFLighting(false, false, 0);
        device.DisableLights(0);
        device.DisableFog();
        device.SetColor(ColorRGBAf(1, 1, 1, 1));
        device.SetBlendState(device.CreateBlendState(GfxBlendState()), 0.0f);
        // The vertex colour flag and the primitive type both take part in choosing the vertex
        // shader, as the cache cases show, so they start from known values.
        device.SetDrawVertexFlag(true);
        device.SetDrawPrimitiveType(kPrimitiveTriangles);
        return device;
    }

    void ApplyStages(std::vector<TestStage>& stages)
    {
        // Holds the addresses of the vector's elements, so stages must not grow while the call
        // below uses them. An empty vector is valid too: the lighting and fog cases pass no stages
        // and still need a handle.
        std::vector<Pennaform::TexEnv*> pointers;
        for (TestStage& stage : stages)
            pointers.push_back(reinterpret_cast<Pennaform::TexEnv*>(&stage));
        FixedFunctionStagesHandle* handle =
            Device().CreateFixedFunctionStages(int(stages.size()), pointers.data(), nullptr, false, false);
        ASSERT_NE(handle, nullptr);
        Device().SetFixedFunctionStages(handle, nullptr);
        // The handle is deleted as soon as it is set, so the draws that follow depend on what the
        // device kept. A test that edits a stage therefore applies the stages again.
        Device().DeleteFixedFunctionStages(handle);
    }

    /// A 2 x 2 texture of four RGBA texels (bottom row first), sampled
    /// nearest and clamped.
    TextureID MakeTexture(const uint8_t texels[16])
    {
        const TextureID id = Device().CreateTextureID();
        Device().SetTextureParams(id, 2, 0, 1, 1, false);
        // TextureID is the engine's own number; the map gives the GL name behind it. The four
        // texels take 8 bytes a row, which suits GL's default row alignment of 4.
        glBindTexture(GL_TEXTURE_2D, GetTextureIdMap().Find(id));
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        return id;
    }

    /// Prepares the draw, then draws the quad with client-side arrays at the
    /// engine's attribute locations.
    void Draw(const Quad& quad)
    {
        // Shaders are compiled and linked in here when the caches lack them, which is why the
        // cache tests count calls around Draw. It has to come before glDrawArrays so that the
        // program and its uniforms are in place.
        Device().BeforeDrawCall(false);
        // With buffer 0 bound, the pointers below are read as client addresses. With any other
        // buffer bound they would be taken as offsets into it.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        const GLsizei stride = sizeof(Vertex);
        const Vertex* v = quad.corners;
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, v->position);
        glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, v->color);
        glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, stride, v->normal);
        glVertexAttribPointer(3, 3, GL_FLOAT, GL_FALSE, stride, v->uv);
        for (GLuint slot = 0; slot < 4; ++slot)
            glEnableVertexAttribArray(slot);
        glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        // The arrays point into a quad that may be gone after this call, so they are switched off
        // before another draw can read them.
        for (GLuint slot = 0; slot < 4; ++slot)
            glDisableVertexAttribArray(slot);
    }

    void ClearTarget()
    {
        // A scissor box would limit the clear and leave old pixels outside it.
        glDisable(GL_SCISSOR_TEST);
        // Transparent black is also what the alpha test model expects where a pixel is dropped.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    TestStageReader m_Reader;
};

// --- The caches, through the recorded calls ---

class FixedFunctionCacheGl : public FixedFunctionGl
{
protected:
    // Only the combiner words are set; texture and colour keep their defaults, as these tests
    // count shaders and do not look at pixels.
    std::vector<TestStage> OneStage(const char* combiner)
    {
        std::vector<TestStage> stages(1);
        stages[0].words = ParseStageWords(combiner);
        return stages;
    }
    // Counts glCreateShader and not glCompileShader, because only the former is given the kind of
    // shader.
    int Compiles(GLenum kind)
    {
        int count = 0;
        for (const GLRecordedCall& call : m_Recorder->Calls())
            count += std::strcmp(call.name, "glCreateShader") == 0 && call.arguments[0] == kind ? 1 : 0;
        return count;
    }
};

TEST_F(FixedFunctionCacheGl, OneCompilePerStageKeyAndOneLinkPerProgramKey)
{
    GfxDeviceGLES20& device = Ready();
    std::vector<TestStage> stages = OneStage("combine texture * primary");
    ApplyStages(stages);
    // Starts after the stages are applied, so the counts belong to the draw alone.
    Record();
    Draw(MakeQuad());
    // One vertex and one fragment shader.
    EXPECT_EQ(m_Recorder->Count("glCompileShader"), 2);
    EXPECT_EQ(m_Recorder->Count("glLinkProgram"), 1);
    m_Recorder->Clear();
    // Nothing changed since the first draw, so both shaders and the program must come from the
    // caches.
    Draw(MakeQuad());
    EXPECT_EQ(m_Recorder->Count("glCompileShader"), 0);
    EXPECT_EQ(m_Recorder->Count("glLinkProgram"), 0);
    EXPECT_EQ(device.GetFixedFunctionProgramCount(), 1u);
}

// A change made after a first draw has filled the caches, and what the next draw must create
// because of it. A new shader of either kind also needs one new link.
struct ChangeCase
{
    const char* label;
    std::function<void(GfxDeviceGLES20&, std::vector<TestStage>&)> change;
    int vertexCompiles;
    int fragmentCompiles;
    int links;
};

TEST_F(FixedFunctionCacheGl, WhatEachChangeMakesAnew)
{
    // The rows separate what is written into shader text from what is not. Fog changes both
    // shaders; the primitive type, vertex colour and lighting change the vertex shader; combiners
    // and the greater test change the fragment shader. An alpha test that always passes needs no
    // code, and the stage colour is a value and not text, so these two create nothing.
    const ChangeCase cases[] = {
        {"only the combiners", [](GfxDeviceGLES20&, std::vector<TestStage>& s) { s[0].words = ParseStageWords("combine texture + primary"); },
         0, 1, 1},
        {"the fog mode",
         [](GfxDeviceGLES20& d, std::vector<TestStage>&) {
             GfxFogParams fog;
             fog.mode = 2;
             fog.density = 0.5f;
             d.EnableFog(fog);
         },
         1, 1, 1},
        {"drawing points", [](GfxDeviceGLES20& d, std::vector<TestStage>&) { d.SetDrawPrimitiveType(kPrimitivePoints); },
         1, 0, 1},
        {"the vertex colour", [](GfxDeviceGLES20& d, std::vector<TestStage>&) { d.SetDrawVertexFlag(false); }, 1, 0, 1},
        {"alpha test greater",
         [](GfxDeviceGLES20& d, std::vector<TestStage>&) {
             GfxBlendState blend;
             blend.alphaTest = 5;
             d.SetBlendState(d.CreateBlendState(blend), 0.5f);
         },
         0, 1, 1},
        {"alpha test always",
         [](GfxDeviceGLES20& d, std::vector<TestStage>&) {
             GfxBlendState blend;
             blend.alphaTest = 8;
             d.SetBlendState(d.CreateBlendState(blend), 0.5f);
         },
         0, 0, 0},
        {"lighting", [](GfxDeviceGLES20& d, std::vector<TestStage>&) { d.SetFFLighting(true, false, 0); }, 1, 0, 1},
        {"the stage colour only",
         [](GfxDeviceGLES20&, std::vector<TestStage>& s) { s[0].color = ColorRGBAf(0.2f, 0.3f, 0.4f, 0.5f); }, 0, 0, 0},
    };
    for (const ChangeCase& c : cases)
    {
        // A new device for each row, so a shader made for an earlier row cannot turn an expected
        // compile into a cache hit.
        GfxDeviceGLES20& device = Ready();
        std::vector<TestStage> stages = OneStage("combine texture * primary");
        ApplyStages(stages);
        Draw(MakeQuad());
        c.change(device, stages);
        // Done for every row, because two of the changes edit the stages and the device sees them
        // only when they are applied again.
        ApplyStages(stages);
        Record();
        Draw(MakeQuad());
        EXPECT_EQ(Compiles(GL_VERTEX_SHADER), c.vertexCompiles) << c.label;
        EXPECT_EQ(Compiles(GL_FRAGMENT_SHADER), c.fragmentCompiles) << c.label;
        EXPECT_EQ(m_Recorder->Count("glLinkProgram"), c.links) << c.label;
    }
}

TEST_F(FixedFunctionCacheGl, TheQcomAlphaTestKeepsGreaterOutOfTheShader)
{
    GfxCapsOverride override;
    // Adds the extension to the real list, so the other capabilities stay as the context reports
    // them.
    override.extensions = GLESTest::GLText(GL_EXTENSIONS) + " GL_QCOM_alpha_test";
    GfxDeviceGLES20& device = Ready(&override);
    ASSERT_TRUE(device.GetCaps().hasQcomAlphaTest);
    std::vector<TestStage> stages = OneStage("combine texture");
    ApplyStages(stages);
    Draw(MakeQuad());
    GfxBlendState blend;
    blend.alphaTest = 5;
    device.SetBlendState(device.CreateBlendState(blend), 0.5f);
    Record();
    Draw(MakeQuad());
    // The same change costs a fragment shader and a link in the table above. Here the test is left
    // to GL state and the cached program still fits.
    EXPECT_EQ(m_Recorder->Count("glCompileShader"), 0);
    EXPECT_EQ(device.GetFixedFunctionProgramCount(), 1u);
    m_Recorder.reset();
    DrainGLErrors();  // Mesa has no QCOM alpha test
}

// With eight texture units the ninth stage is dropped before the reader is asked about it, and the
// program has samplers 0 to 7.
TEST_F(FixedFunctionCacheGl, ANineStagePassAppliesEightOnEightUnits)
{
    GfxCapsOverride override;
    override.integers = {{GL_MAX_TEXTURE_IMAGE_UNITS, 8}};
    GfxDeviceGLES20& device = Ready(&override);
    ASSERT_EQ(device.GetCaps().maxTextureImageUnits, 8);
    std::vector<TestStage> stages(9);
    ApplyStages(stages);
    // Read before the draw: the stages are prepared while they are applied.
    EXPECT_EQ(m_Reader.prepared, 8);
    Draw(MakeQuad());
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    ASSERT_NE(program, 0);
    EXPECT_NE(glGetUniformLocation(GLuint(program), "u_sampler7"), -1);
    // GL answers -1 for a name that is no active uniform of the program.
    EXPECT_EQ(glGetUniformLocation(GLuint(program), "u_sampler8"), -1);
}

TEST_F(FixedFunctionCacheGl, ClearingTheCachesDeletesEveryShaderAndProgram)
{
    GfxDeviceGLES20& device = Ready();
    std::vector<TestStage> stages = OneStage("combine texture");
    ApplyStages(stages);
    Draw(MakeQuad());
    device.SetDrawPrimitiveType(kPrimitivePoints);  // a second vertex shader, the same fragment shader
    Draw(MakeQuad());
    // The argument picks the kind: false counts vertex shaders, true counts fragment shaders.
    ASSERT_EQ(device.GetFixedFunctionShaderCount(false), 2u);
    ASSERT_EQ(device.GetFixedFunctionShaderCount(true), 1u);
    Record();
    device.ClearFixedFunctionCaches();
    // Two vertex shaders and one shared fragment shader make three; each vertex shader was linked
    // with that fragment shader, which makes two programs.
    EXPECT_EQ(m_Recorder->Count("glDeleteShader"), 3);
    EXPECT_EQ(m_Recorder->Count("glDeleteProgram"), 2);
    EXPECT_EQ(device.GetFixedFunctionProgramCount(), 0u);
    m_Recorder->Clear();
    Draw(MakeQuad());
    EXPECT_EQ(m_Recorder->Count("glLinkProgram"), 1);

    m_Recorder->Clear();
    device.RecreateGpuResources();
    // The caches were emptied above, so the program linked by the last draw is the one left to
    // delete.
    EXPECT_EQ(m_Recorder->Count("glDeleteProgram"), 1);
    EXPECT_EQ(device.GetFixedFunctionProgramCount(), 0u);
}

// --- Pixels against a CPU model of the classic equations ---

/// The pixel centre's weights over the quad's corners: the fan splits it
/// into triangles 0 1 2 and 0 2 3, across which GL interpolates linearly.
void CornerWeights(int x, int y, float weights[4])
{
    // Maps the pixel's centre to clip space. On a target 4 pixels wide, x = 0 gives 0.5 / 4 x 2 -
    // 1 = -0.75.
    const float px = (x + 0.5f) / kSize * 2.0f - 1.0f;
    const float py = (y + 0.5f) / kSize * 2.0f - 1.0f;
    std::fill(weights, weights + 4, 0.0f);
    // Corners (-1,-1) (1,-1) (1,1) (-1,1); the diagonal runs from 0 to 2.
    if (px >= py)
    {
        // Triangle 0 1 2: p = c0 + u (c1 - c0) + v (c2 - c1).
        const float u = (px + 1) / 2, v = (py + 1) / 2;
        // The weights add up to 1. For px = 0.5 and py = -0.5, u is 0.75 and v is 0.25, so corners
        // 0, 1 and 2 weigh 0.25, 0.5 and 0.25, and the weighted corners give back (0.5, -0.5).
        weights[0] = 1 - u;
        weights[1] = u - v;
        weights[2] = v;
    }
    else
    {
        // The other triangle is the mirror image: the axes swap and corner 3 takes the place of
        // corner 1. On the diagonal u equals v, so the weight of corner 1 or 3 is 0 and both
        // branches agree.
        const float u = (py + 1) / 2, v = (px + 1) / 2;
        weights[0] = 1 - u;
        weights[3] = u - v;
        weights[2] = v;
    }
}

// Plain linear weights are enough because identity matrices keep w at 1, so there is no
// perspective to correct for.
Color4 Interpolate(const Color4 corners[4], int x, int y)
{
    float w[4];
    CornerWeights(x, y, w);
    Color4 out{0, 0, 0, 0};
    for (int i = 0; i < 4; ++i)
    {
        out.r += w[i] * corners[i].r;
        out.g += w[i] * corners[i].g;
        out.b += w[i] * corners[i].b;
        out.a += w[i] * corners[i].a;
    }
    return out;
}

// Clamps to 0..1, then rounds to the nearest byte: 0.5 becomes 127.5 and rounds to 128. GL may
// round such a value the other way, which the pixel tolerance absorbs.
Rgba ToBytes(Color4 c)
{
    const auto byte = [](float v) { return int(std::lround(Clamp01(v) * 255.0f)); };
    return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
}

Color4 FromBytes(const uint8_t* b)
{
    return {b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f, b[3] / 255.0f};
}

// One drawn case and the same result worked out on the CPU. Both sides are written out separately,
// so a changed input has to be changed in setUp and in model.
struct PixelCase
{
    const char* label;
    /// Sets the device state and fills the quad; returns the stages to bind.
    std::function<std::vector<TestStage>(FixedFunctionGl&, GfxDeviceGLES20&, Quad&)> setUp;
    /// The expected colour of pixel (x, y); alpha -1 where nothing is drawn.
    std::function<Color4(int x, int y)> model;
    // When set, no channel may differ at all; otherwise a difference of 2 out of 255 is accepted.
    bool exact = false;
};

// MakeTexture is protected in the base fixture. The case lambdas hold a base reference and cast it
// to this class to reach the public wrapper, which is valid because the test that runs them uses
// this fixture.
class FixedFunctionPixelsGl : public FixedFunctionGl
{
public:
    TextureID Texture(const uint8_t texels[16]) { return MakeTexture(texels); }
};

TestStage StageOf(const char* combiner, TextureID texture = TextureID(), int texGen = 0)
{
    TestStage stage;
    stage.words = ParseStageWords(combiner);
    stage.binding.textureID = texture;
    // The texgen mode is placed from bit 4 upwards: mode 1 gives 0x2 + 0x10 + 0x100 = 0x112.
    stage.binding.flags = 2u | (uint32_t(texGen) << 4) | 0x100u;
    return stage;
}

// Four equal texels, so the sampling position does not matter. As fractions the colour is (0.4,
// 0.2, 0.6, 1).
const uint8_t kFlat[16] = {102, 51, 153, 255, 102, 51, 153, 255, 102, 51, 153, 255, 102, 51, 153, 255};
// The alpha of 64 / 255, about 0.251, is the weight of the lerp case.
const uint8_t kQuarterRed[16] = {255, 0, 0, 64, 255, 0, 0, 64, 255, 0, 0, 64, 255, 0, 0, 64};
// Green lies below one half, red and blue above it, so the dot product gets terms of both signs.
const uint8_t kBump[16] = {200, 100, 180, 90, 200, 100, 180, 90, 200, 100, 180, 90, 200, 100, 180, 90};
// Four texels: bottom left red, bottom right green, top left blue, top right white.
const uint8_t kQuadrants[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};

void SetCornerColors(Quad& quad, const Color4 colors[4])
{
    for (int i = 0; i < 4; ++i)
    {
        quad.corners[i].color[0] = colors[i].r;
        quad.corners[i].color[1] = colors[i].g;
        quad.corners[i].color[2] = colors[i].b;
        quad.corners[i].color[3] = colors[i].a;
    }
}

// The type numbers go through unchanged from the light model: 1 is used by DirectionalModel, 2 by
// PointModel and 0 by SpotModel.
DeviceLight MakeLight(int type, V3 position, V3 spotDirection, Color4 color, float quadAtten, float spotAngle)
{
    DeviceLight light;
    light.type = type;
    light.position[0] = position.x;
    light.position[1] = position.y;
    light.position[2] = position.z;
    light.spotDirection[0] = spotDirection.x;
    light.spotDirection[1] = spotDirection.y;
    light.spotDirection[2] = spotDirection.z;
    light.color = ColorRGBAf(color.r, color.g, color.b, color.a);
    light.quadAtten = quadAtten;
    // The model supplies no range. 10 is far more than the distance from the point or spot light
    // to any corner of the quad, which stays below 3.
    light.range = 10.0f;
    light.spotAngle = spotAngle;
    return light;
}

/// The lit quad: the model's material and lights set on the device.
std::vector<TestStage> SetUpLighting(GfxDeviceGLES20& device, const LightModel& model)
{
    const auto c = [](Color4 v) { return ColorRGBAf(v.r, v.g, v.b, v.a); };
    device.SetFFLighting(true, model.separateSpecular, 0);
    // The device takes shininess as a fraction of 128, while the model keeps the exponent itself:
    // 16 becomes 0.125.
    device.SetMaterial(c(model.ambient), c(model.diffuse), c(model.specular), c(model.emission),
                       model.exponent / 128.0f);
    device.SetAmbient(c(model.sceneAmbient));
    for (size_t i = 0; i < model.lights.size(); ++i)
    {
        const LightModel::Light& l = model.lights[i];
        device.SetLight(int(i), MakeLight(l.type, l.position, l.spotDirection, l.color, l.quadAtten, l.spotAngle));
    }
    // The argument is the first light index to switch off, so the lights just set stay on.
    device.DisableLights(int(model.lights.size()));
    // No stages are returned, so the lit colour reaches the target without a texture.
    return {};
}

// Lighting is worked out per vertex, so the model is evaluated at the four corners and the results
// are interpolated. Evaluating it at the pixel would give other values, above all for the specular
// part. The corners and the normal must match those of MakeQuad.
Color4 LitPixel(const LightModel& model, int x, int y)
{
    const V3 corners[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    Color4 colors[4];
    for (int i = 0; i < 4; ++i)
        colors[i] = model.At(corners[i], {0, 0, 1});
    return Interpolate(colors, x, y);
}

// The material here also serves the point and spot models, which replace the lights alone. For
// this light type the position field carries a direction.
LightModel DirectionalModel()
{
    LightModel m;
    m.emission = {0.05f, 0.0f, 0.1f, 1};
    m.ambient = {0.5f, 0.5f, 0.5f, 1};
    m.sceneAmbient = {0.2f, 0.1f, 0.0f, 1};
    m.diffuse = {0.8f, 0.6f, 0.4f, 0.7f};
    m.specular = {0.5f, 0.5f, 0.5f, 1};
    m.exponent = 16.0f;
    // Unit directions: the device passes them on as they are.
    m.lights.push_back({1, Normalize(V3{-0.3f, -0.2f, -1.0f}), {0, 0, 0}, {0.9f, 0.9f, 0.7f, 1}, 0.0f, 0.0f});
    return m;
}

LightModel PointModel()
{
    LightModel m = DirectionalModel();
    // A light in front of the quad and off its centre, so that each corner gets its own direction
    // and attenuation.
    m.lights = {{2, {0.4f, -0.3f, 0.8f}, {0, 0, 0}, {1.0f, 0.8f, 0.6f, 1}, 0.5f, 0.0f}};
    return m;
}

LightModel SpotModel()
{
    LightModel m = DirectionalModel();
    // The position and the slightly tilted, normalized axis give the four corners different angles
    // to the cone.
    m.lights = {{0, {0.2f, 0.1f, 1.5f}, Normalize(V3{-0.1f, 0.0f, -1.0f}), {1.0f, 1.0f, 1.0f, 1}, 0.2f, 90.0f}};
    return m;
}

std::vector<PixelCase> PixelCases()
{
    std::vector<PixelCase> cases;
    cases.push_back({"combine constant (1, 0, 1, 1)",
                     [](FixedFunctionGl&, GfxDeviceGLES20&, Quad&) {
                         TestStage stage = StageOf("constantColor (1,0,1,1) combine constant");
                         stage.color = ColorRGBAf(1, 0, 1, 1);
                         return std::vector<TestStage>{stage};
                     },
                     [](int, int) { return Color4{1, 0, 1, 1}; }, true});

    // Static, so that the lambdas can use it without a capture and after this function has
    // returned.
    static const Color4 kPrimary[4] = {{0.5f, 1.0f, 0.25f, 1}, {0.2f, 0.4f, 0.6f, 0.8f}, {1, 1, 1, 1}, {0, 0.5f, 1, 0.5f}};
    cases.push_back({"texture x primary Double",
                     [](FixedFunctionGl& t, GfxDeviceGLES20&, Quad& quad) {
                         SetCornerColors(quad, kPrimary);
                         return std::vector<TestStage>{
                             StageOf("combine texture * primary Double", static_cast<FixedFunctionPixelsGl&>(t).Texture(kFlat))};
                     },
                     [](int x, int y) {
                         const Color4 p = Interpolate(kPrimary, x, y);
                         const Color4 t = FromBytes(kFlat);
                         // At corner 0 the texture (0.4, 0.2, 0.6, 1) times the primary (0.5, 1,
                         // 0.25, 1), doubled, gives (0.4, 0.4, 0.3) and an alpha of 2 that is
                         // clamped to 1.
                         return Color4{Clamp01(2 * t.r * p.r), Clamp01(2 * t.g * p.g), Clamp01(2 * t.b * p.b),
                                       Clamp01(2 * t.a * p.a)};
                     }});
    cases.push_back({"lerp by the texture's alpha",
                     [](FixedFunctionGl& t, GfxDeviceGLES20&, Quad& quad) {
                         SetCornerColors(quad, kPrimary);
                         return std::vector<TestStage>{StageOf("combine texture lerp (texture) primary",
                                                               static_cast<FixedFunctionPixelsGl&>(t).Texture(kQuarterRed))};
                     },
                     [](int x, int y) {
                         const Color4 p = Interpolate(kPrimary, x, y);
                         const Color4 t = FromBytes(kQuarterRed);
                         // The texture's alpha weighs the texture and the rest weighs the primary,
                         // for the alpha channel too: about 0.251 and 0.749.
                         const auto lerp = [&](float a, float b) { return a * t.a + b * (1 - t.a); };
                         return Color4{lerp(t.r, p.r), lerp(t.g, p.g), lerp(t.b, p.b), lerp(t.a, p.a)};
                     }});
    cases.push_back({"signed add",
                     [](FixedFunctionGl& t, GfxDeviceGLES20&, Quad& quad) {
                         SetCornerColors(quad, kPrimary);
                         return std::vector<TestStage>{
                             StageOf("combine texture +- primary", static_cast<FixedFunctionPixelsGl&>(t).Texture(kFlat))};
                     },
                     [](int x, int y) {
                         const Color4 p = Interpolate(kPrimary, x, y);
                         const Color4 t = FromBytes(kFlat);
                         // Subtracting one half lets the sum go either way. At the white corner,
                         // red is 0.4 + 1 - 0.5 = 0.9, while blue would be 1.1 and is clamped.
                         return Color4{Clamp01(t.r + p.r - 0.5f), Clamp01(t.g + p.g - 0.5f), Clamp01(t.b + p.b - 0.5f),
                                       Clamp01(t.a + p.a - 0.5f)};
                     }});
    cases.push_back({"dot3",
                     [](FixedFunctionGl& t, GfxDeviceGLES20&, Quad& quad) {
                         SetCornerColors(quad, kPrimary);
                         return std::vector<TestStage>{
                             StageOf("combine texture dot3 primary", static_cast<FixedFunctionPixelsGl&>(t).Texture(kBump))};
                     },
                     [](int x, int y) {
                         const Color4 p = Interpolate(kPrimary, x, y);
                         const Color4 t = FromBytes(kBump);
                         // Each channel is taken as a signed value around 0.5. At the white corner
                         // the sum is 0.5 x (0.284 - 0.108 + 0.206) = 0.191, and four times that
                         // is 0.765. The result fills the three colour channels, while alpha comes
                         // from the texture.
                         const float d = Clamp01(4 * ((t.r - 0.5f) * (p.r - 0.5f) + (t.g - 0.5f) * (p.g - 0.5f) +
                                                      (t.b - 0.5f) * (p.b - 0.5f)));
                         return Color4{d, d, d, t.a};
                     }});
    cases.push_back({"directional vertex light with separate specular",
                     [](FixedFunctionGl&, GfxDeviceGLES20& device, Quad&) { return SetUpLighting(device, DirectionalModel()); },
                     [](int x, int y) { return LitPixel(DirectionalModel(), x, y); }});
    cases.push_back({"point vertex light with separate specular",
                     [](FixedFunctionGl&, GfxDeviceGLES20& device, Quad&) { return SetUpLighting(device, PointModel()); },
                     [](int x, int y) { return LitPixel(PointModel(), x, y); }});
    cases.push_back({"spot vertex light with separate specular",
                     [](FixedFunctionGl&, GfxDeviceGLES20& device, Quad&) { return SetUpLighting(device, SpotModel()); },
                     [](int x, int y) { return LitPixel(SpotModel(), x, y); }});
    cases.push_back({"linear fog",
                     [](FixedFunctionGl&, GfxDeviceGLES20& device, Quad& quad) {
                         // The model below repeats these colours in a table of its own, and the
                         // two must stay equal.
                         static const Color4 colors[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0.5f}, {1, 1, 0, 1}};
                         SetCornerColors(quad, colors);
                         for (Vertex& v : quad.corners)
                             v.position[2] = 0.25f;
                         GfxFogParams fog;
                         fog.mode = 1;
                         fog.color[0] = 0.2f;
                         fog.color[1] = 0.4f;
                         fog.color[2] = 0.6f;
                         fog.color[3] = 1.0f;
                         fog.start = -1.0f;
                         fog.end = 1.0f;
                         device.EnableFog(fog);
                         return std::vector<TestStage>{};
                     },
                     [](int x, int y) {
                         static const Color4 colors[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 0.5f}, {1, 1, 0, 1}};
                         const Color4 c = Interpolate(colors, x, y);
                         // Fog factor (end - z) / (end - start) at depth 0.25.
                         const float f = (1.0f - 0.25f) / 2.0f;
                         // The factor is 0.75 / 2 = 0.375. At corner 0, red becomes 1 x 0.375 +
                         // 0.2 x 0.625 = 0.5. Alpha is not fogged.
                         return Color4{c.r * f + 0.2f * (1 - f), c.g * f + 0.4f * (1 - f), c.b * f + 0.6f * (1 - f), c.a};
                     }});
    cases.push_back({"alpha test greater 0.5",
                     [](FixedFunctionGl&, GfxDeviceGLES20& device, Quad& quad) {
                         // Alpha is 0 at both left corners and 1 at both right ones, so it grows
                         // evenly with x in both triangles and the model needs no y.
                         static const Color4 colors[4] = {{0, 1, 0, 0}, {0, 1, 0, 1}, {0, 1, 0, 1}, {0, 1, 0, 0}};
                         SetCornerColors(quad, colors);
                         GfxBlendState blend;
                         blend.alphaTest = 5;
                         device.SetBlendState(device.CreateBlendState(blend), 0.5f);
                         return std::vector<TestStage>{};
                     },
                     [](int x, int) {
                         const float alpha = (x + 0.5f) / kSize;
                         // A dropped pixel keeps the clear colour, which is all zeros. On a target
                         // of even width no pixel centre falls on 0.5 itself.
                         return alpha > 0.5f ? Color4{0, 1, 0, alpha} : Color4{0, 0, 0, 0};
                     }});
    cases.push_back({"sphere-map texgen",
                     [](FixedFunctionGl& t, GfxDeviceGLES20&, Quad& quad) {
                         // The buffer layer feeds the normals to texgen units.
                         const float normals[4][3] = {{-0.5f, -0.5f, 0.7f}, {0.5f, -0.5f, 0.7f}, {0.5f, 0.5f, 0.7f},
                                                      {-0.5f, 0.5f, 0.7f}};
                         for (int i = 0; i < 4; ++i)
                             std::copy(normals[i], normals[i] + 3, quad.corners[i].uv);
                         return std::vector<TestStage>{
                             StageOf("combine texture", static_cast<FixedFunctionPixelsGl&>(t).Texture(kQuadrants), 1)};
                     },
                     [](int x, int y) {
                         // The components of the normal travel in the red channel, so that
                         // Interpolate can be used for them.
                         const Color4 nx[4] = {{-0.5f, 0, 0, 0}, {0.5f, 0, 0, 0}, {0.5f, 0, 0, 0}, {-0.5f, 0, 0, 0}};
                         const Color4 ny[4] = {{-0.5f, 0, 0, 0}, {-0.5f, 0, 0, 0}, {0.5f, 0, 0, 0}, {0.5f, 0, 0, 0}};
                         // Moves the component from -1..1 to 0..1: the left corners' -0.5 becomes
                         // 0.25 and the right corners' 0.5 becomes 0.75, so both columns of texels
                         // come into view.
                         const float u = 0.5f * Interpolate(nx, x, y).r + 0.5f;
                         const float v = 0.5f * Interpolate(ny, x, y).r + 0.5f;
                         // Nearest sampling of a 2 x 2 texture changes texel at 0.5 on each axis.
                         // Texels are stored bottom row first, so u = 0.3 and v = 0.7 pick texel
                         // 2, the blue one.
                         const int texel = (v < 0.5f ? 0 : 2) + (u < 0.5f ? 0 : 1);
                         return FromBytes(kQuadrants + 4 * texel);
                     }});
    return cases;
}

// Draws each case on a device of its own and compares each pixel and channel with the model.
TEST_F(FixedFunctionPixelsGl, TheClassicEquationsPixelByPixel)
{
    for (const PixelCase& c : PixelCases())
    {
        GfxDeviceGLES20& device = Ready();
        Quad quad = MakeQuad();
        // Runs before the stages are applied, because it creates the textures that the returned
        // stages refer to and fills in the quad.
        std::vector<TestStage> stages = c.setUp(*this, device, quad);
        ApplyStages(stages);
        ClearTarget();
        Draw(quad);
        // A GL error could leave the target cleared, so it is reported under the case's label
        // apart from the pixel differences.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.label;
        int worst = 0;
        std::string first;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                const Rgba got = ReadPixel(x, y);
                const Rgba expected = ToBytes(c.model(x, y));
                for (int i = 0; i < 4; ++i)
                {
                    const int difference = std::abs(got[i] - expected[i]);
                    // Keeps the first pixel past the tolerance for the message. The largest
                    // difference may come from a later pixel, so the two numbers reported can
                    // differ.
                    if (difference > worst && first.empty() && difference > (c.exact ? 0 : 2))
                        first = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " +
                                std::to_string(i) + ": got " + std::to_string(got[i]) + ", expected " +
                                std::to_string(expected[i]);
                    worst = std::max(worst, difference);
                }
            }
        EXPECT_LE(worst, c.exact ? 0 : 2) << c.label << ": " << first;
    }
}
}  // namespace

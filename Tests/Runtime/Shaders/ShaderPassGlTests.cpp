// Shaders built from text and drawn through their passes by the GL ES device
// on Mesa, into the 8 x 8 back buffer of the GL test context: fixed-function
// passes with blending and culling, a GLSL pass reading its colour from the
// sheet, and the keyword variants this device can compile.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/ParsedShaderBuild.h"
#include "Runtime/Shaders/Parser/ShaderErrors.h"
#include "Runtime/Shaders/Parser/ShaderParseTree.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderPass.h"
#include "Runtime/Shaders/ShaderProgram.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"

using namespace Pennaform;

namespace
{
// Goes to BuildParsedShader as its last argument in Build. It differs from the 4 that the
// recording-device tests pass, so the two fixtures build for different kinds.
constexpr int kGlesRendererKind = 8;

// Ends the handle's ownership by Release instead of delete. unique_ptr skips its deleter when it
// holds null, so the pointer needs no check here.
struct ShaderReleaser
{
    void operator()(ParsedShader* shader) const { shader->Release(); }
};
using ShaderHandle = std::unique_ptr<ParsedShader, ShaderReleaser>;

std::string Errors(const ShaderErrorList& errors)
{
    std::string text;
    for (const ShaderErrorRecord& record : errors.GetRecords())
        text += std::to_string(record.line) + ": " + record.message + "\n";
    return text;
}

// Both stages sit in the "vp" sub-program, split by the VERTEX and FRAGMENT sections, and the "fp"
// one holds nothing but its "!!GLES" header. Line breaks and indentation matter here:
// NativeShadowVariantsAreLeftOutWithoutShadowSamplers cuts the vertex sub-program out by searching
// for its exact white space.
const char kColorProgramShader[] = R"(Shader "Test/GlslColor" {
    Properties { _Color ("Colour", Color) = (1, 1, 1, 1) }
    SubShader {
        Pass {
            Program "vp" {
                SubProgram "gles " {
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
uniform mat4 glstate_matrix_mvp;
void main () { gl_Position = glstate_matrix_mvp * _glesVertex; }
#endif
#ifdef FRAGMENT
uniform lowp vec4 _Color;
void main () { gl_FragColor = _Color; }
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { "!!GLES" } }
        }
    }
})";

// Sets up the context first, then the device, the engine's globals and the vertex buffer. A test
// then goes through Build, Clear, DrawPasses and a pixel read. The fixture holds one shader at a
// time.
class ShaderPassGl : public GLESTest::ContextFixture
{
protected:
    void SetUp() override
    {
        ContextFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check the code below would go on to create a device after a failed context setup.
        if (HasFatalFailure())
            return;
        SetGfxDevice(CreateGfxDeviceGLES20());
        // The cast relies on the GLES20 device installed just before. The pointer is borrowed and
        // gives the tests the concrete type.
        m_Device = static_cast<GfxDeviceGLES20*>(GetGfxDevice());
        ASSERT_NE(m_Device, nullptr);
        PennaformInitialize();
        m_Device->SetViewport(0, 0, GLESTest::kBackBufferSize, GLESTest::kBackBufferSize);

        // One quad over the whole target, clockwise: front-facing for the
        // engine, whose front faces wind clockwise.
        const float corners[4][3] = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}};
        // Copies 4 corners of 3 floats, 12 values, into the member, which outlives this function
        // while the local array does not.
        m_Positions.assign(&corners[0][0], &corners[0][0] + 12);
        VertexBufferData data;
        data.channels[kShaderChannelVertex] = {0, 0, kChannelFormatFloat, 3};
        // Stream 0 carries the vertex channel alone. A vertex is three floats, 12 bytes, so the
        // whole buffer is 4 x 12 = 48 bytes.
        data.streams[0] = {1u << kShaderChannelVertex, 0, 0, uint8_t(3 * sizeof(float)), 0};
        data.buffer = reinterpret_cast<const uint8_t*>(m_Positions.data());
        data.bufferSize = m_Positions.size() * sizeof(float);
        data.vertexCount = 4;
        m_VBO = m_Device->CreateVBO();
        ASSERT_NE(m_VBO, nullptr);
        m_VBO->UpdateVertexData(data);
        m_VBO->UpdateIndexData({m_QuadIndices, 4});
    }
    // Undoes SetUp from the inside out. The null checks cover a SetUp that stopped before the
    // device or the buffer was made.
    void TearDown() override
    {
        if (m_Device != nullptr && m_VBO != nullptr)
            m_Device->DeleteVBO(m_VBO);
        // Left to the member's destructor, the shader would be released only after the cleanup and
        // the context's teardown below.
        m_Shader.reset();
        PennaformCleanup();
        ContextFixture::TearDown();
    }

    // Builds the text and keeps the shader in m_Shader, which gives up the shader held before. A
    // reference from an earlier call must therefore not be used after the next one. The new shader
    // is built before the old one is released, because reset receives a finished pointer.
    ParsedShader& Build(const std::string& text)
    {
        ShaderErrorList errors;
        std::unique_ptr<ParserShaderNode> tree;
        std::vector<std::string> dependencies;
        m_Shader.reset(
            BuildParsedShader(text.c_str(), text.size(), dependencies, false, tree, errors, kGlesRendererKind));
        EXPECT_NE(m_Shader, nullptr) << Errors(errors) << m_Log.ConsoleText();
        return *m_Shader;
    }

    void Clear()
    {
        // Opaque black is the background that the culling test reads back as (0, 0, 0, 255). Depth
        // goes to 1, the far end of the range.
        m_Device->Clear(kClearColor | kClearDepth, ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
    }

    /// Applies each pass in turn and draws the quad with it.
    void DrawPasses(SubShader& subShader, const PropertySheet* sheet)
    {
        for (int i = 0; i < subShader.GetPassCount(); ++i)
        {
            Pass& pass = *subShader.GetPass(i);
            // A failed assertion leaves this function only, so the calling test still goes on to
            // its pixel check and may report that as well.
            ASSERT_TRUE(pass.IsSupported(sheet)) << i;
            // Applying sets the pass up for the draw and answers the bindings from vertex channels
            // to inputs, which DrawVBO needs. The null check matters because a pass can answer
            // null, as grab passes do.
            const ChannelBindings* channels = pass.ApplyPass(0, sheet);
            ASSERT_NE(channels, nullptr);
            m_VBO->DrawVBO(*channels, 0, 4, kPrimitiveQuads, 0, 4);
        }
    }

    GfxDeviceGLES20* m_Device = nullptr;
    ShaderHandle m_Shader;
    std::vector<float> m_Positions;
    // A member rather than a local, so the indices stay in place as long as the fixture does.
    const uint16_t m_QuadIndices[4] = {0, 1, 2, 3};
    // Made by the device and given back to it with DeleteVBO in TearDown, never deleted directly.
    VBO* m_VBO = nullptr;
};
}  // namespace

// Red is drawn first and blue is added to it: (1, 0, 0) + (0, 0, 1) gives (255, 0, 255). Alpha
// sums to 2 and clamps to 255. Were the second pass opaque, the pixels would read pure blue. The
// second read, at the edge of the target, shows that the quad covers more than the middle.
TEST_F(ShaderPassGl, AnAdditivePassAddsToTheOpaqueOne)
{
    ParsedShader& shader =
        Build("Shader \"Test/Add\" { SubShader { Pass { Color (1, 0, 0, 1) } Pass { Blend One One Color (0, 0, 1, 1) } } }");
    ASSERT_EQ(shader.GetSubShaderCount(), 1);
    Clear();
    DrawPasses(shader.GetSubShader(0), shader.GetDefaultProperties());
    EXPECT_EQ(GLESTest::ReadPixel(3, 3), (GLESTest::Rgba{255, 0, 255, 255}));
    EXPECT_EQ(GLESTest::ReadPixel(0, 7), (GLESTest::Rgba{255, 0, 255, 255}));
}

TEST_F(ShaderPassGl, TextureStagesReachTheDeviceWithTheirCombinersAndColours)
{
    // The stage combines its constant colour alone, so no texture is needed
    // for the result; the colour comes from the sheet.
    ParsedShader& shader = Build("Shader \"Test/Stage\" { Properties { _Tint (\"T\", Color) = (0, 1, 0, 1) "
                                 "_MainTex (\"M\", 2D) = \"white\" { } } SubShader { Pass { "
                                 "SetTexture [_MainTex] { constantColor [_Tint] combine constant } } } }");
    // The sheet starts with the declared defaults, so the first draw is green. The test owns it
    // and has to release it at the end.
    PropertySheet* sheet = shader.CreatePropertySheet();
    Clear();
    DrawPasses(shader.GetSubShader(0), sheet);
    EXPECT_EQ(GLESTest::ReadPixel(2, 6), (GLESTest::Rgba{0, 255, 0, 255}));
    // The sheet changes after the pass has already been applied once. The second draw has to pick
    // up the new value without a rebuild.
    sheet->SetVector(FastPropertyName("_Tint"), Vector4f(1.0f, 0.0f, 1.0f, 1.0f));
    Clear();
    DrawPasses(shader.GetSubShader(0), sheet);
    EXPECT_EQ(GLESTest::ReadPixel(2, 6), (GLESTest::Rgba{255, 0, 255, 255}));
    sheet->Release();
}

TEST_F(ShaderPassGl, CullingFrontFacesDrawsNothingOfAFrontFacingQuad)
{
    ParsedShader& shader = Build("Shader \"Test/Cull\" { SubShader { Pass { Cull Front Color (1, 1, 1, 1) } } }");
    Clear();
    DrawPasses(shader.GetSubShader(0), shader.GetDefaultProperties());
    // The background shows through, so no fragment was written.
    EXPECT_EQ(GLESTest::ReadPixel(4, 4), (GLESTest::Rgba{0, 0, 0, 255}));

    // The counterpart proves that the black pixel above came from culling and not from a draw that
    // failed altogether. This Build releases the first shader, so "shader" is not to be used from
    // here on.
    ParsedShader& back = Build("Shader \"Test/CullBack\" { SubShader { Pass { Cull Back Color (1, 1, 1, 1) } } }");
    Clear();
    DrawPasses(back.GetSubShader(0), back.GetDefaultProperties());
    EXPECT_EQ(GLESTest::ReadPixel(4, 4), (GLESTest::Rgba{255, 255, 255, 255}));
}

TEST_F(ShaderPassGl, AGlslPassDrawsTheSheetsColour)
{
    ParsedShader& shader = Build(kColorProgramShader);
    ASSERT_EQ(shader.GetSubShaderCount(), 1);
    PropertySheet* sheet = shader.CreatePropertySheet();
    // These values land on whole bytes, so rounding cannot blur the check: 0.2 x 255 = 51, 0.4 x
    // 255 = 102 and 0.6 x 255 = 153.
    sheet->SetVector(FastPropertyName("_Color"), Vector4f(0.2f, 0.4f, 0.6f, 1.0f));
    Clear();
    DrawPasses(shader.GetSubShader(0), sheet);
    EXPECT_EQ(GLESTest::ReadPixel(5, 2), (GLESTest::Rgba{51, 102, 153, 255}));
    // The pass answers its vertex program's bindings, not its own.
    Pass& pass = *shader.GetSubShader(0).GetPass(0);
    SubProgram* vertex = pass.GetState().GetProgram(kShaderStateSlotVertex)->GetMatchingSubProgram();
    ASSERT_NE(vertex, nullptr);
    // Compares addresses, so a copy with equal contents would not pass.
    EXPECT_EQ(pass.ApplyPass(0, sheet), &vertex->GetChannels());
    sheet->Release();
}

TEST_F(ShaderPassGl, NativeShadowVariantsAreLeftOutWithoutShadowSamplers)
{
    // With shadow samplers the device may keep the variant, and the count of one expected below
    // would not apply.
    if (m_Device->GetCaps().hasShadowSamplers)
        GTEST_SKIP() << "this driver samples shadow maps natively";
    std::string text = kColorProgramShader;
    // A second variant of the vertex program, for SHADOWS_NATIVE.
    const std::string variant = "SubProgram \"gles \" {\n";
    // Finds the vertex sub-program only: the fragment one continues on the same line after its
    // brace and does not match the line break.
    const size_t at = text.find(variant);
    // The searched text is a quote, a line break, 16 spaces and a brace, 19 characters in all.
    // Adding 19 puts the end just past the sub-program's closing brace.
    const size_t end = text.find("\"\n                }", at) + 19;
    std::string shadowVariant = text.substr(at, end - at);
    // The keywords go in right behind the opening line, ahead of the program string.
    shadowVariant.insert(variant.size(), "Keywords { \"SHADOWS_NATIVE\" }\n");
    text.insert(end, "\n" + shadowVariant);
    ParsedShader& shader = Build(text);
    ASSERT_EQ(shader.GetSubShaderCount(), 1);
    Program* program = shader.GetSubShader(0).GetPass(0)->GetState().GetProgram(kShaderStateSlotVertex);
    ASSERT_NE(program, nullptr);
    // The text offers two vertex variants, so a count of one means that the SHADOWS_NATIVE one was
    // left out.
    EXPECT_EQ(program->GetSubProgramCount(), 1);
}

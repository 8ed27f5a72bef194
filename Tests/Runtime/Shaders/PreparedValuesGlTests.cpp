// A GLSL pass applied again and again while its material's sheet, the global
// sheet, textures and texture environments change between the applies: the
// values the pass prepares from the sheets are kept from one apply to the
// next, so each of these writes must reach what the GL ES device uploads.
// The oracles are Mesa's uniform values (glGetUniformfv on the program the
// draw used) and the texture bindings the program asked the device for.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <array>
#include <functional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/BuiltinShaderParams.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/Recording/RecordingGfxDevice.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/ParsedShaderBuild.h"
#include "Runtime/Shaders/Parser/ShaderErrors.h"
#include "Runtime/Shaders/Parser/ShaderParseTree.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPass.h"
#include "Runtime/Shaders/ShaderRenderSettings.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"
#include "Tests/Runtime/Shaders/SheetTestSupport.h"

using namespace Pennaform;

namespace
{
constexpr int kGlesRendererKind = 8;

// Every uniform feeds the colour, so that the driver keeps them all.
const char kShaderText[] = R"(Shader "Test/Prepared" {
    Properties {
        _Gain ("G", Float) = 1
        _Tint ("T", Color) = (1, 1, 1, 1)
        _MainTex ("M", 2D) = "white" {}
    }
    SubShader {
        Pass {
            Program "vp" {
                SubProgram "gles " {
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
uniform mat4 glstate_matrix_mvp;
uniform mat4 _Warp;
void main () { gl_Position = glstate_matrix_mvp * (_Warp * _glesVertex); }
#endif
#ifdef FRAGMENT
uniform mediump float _Gain;
uniform mediump vec4 _Tint;
uniform mediump vec4 _Shade;
uniform mediump vec4 _MainTex_ST;
uniform mediump vec4 _MainTex_TexelSize;
uniform sampler2D _MainTex;
uniform sampler2D vorna_Lightmap;
void main () {
    gl_FragColor = texture2D(_MainTex, _MainTex_ST.xy + _MainTex_ST.zw) * texture2D(vorna_Lightmap, vec2(0.5))
        * _Tint * _Gain + _Shade + _MainTex_TexelSize;
}
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { "!!GLES" } }
        }
    }
})";

struct ShaderReleaser
{
    void operator()(ParsedShader* shader) const { shader->Release(); }
};

std::string Errors(const ShaderErrorList& errors)
{
    std::string text;
    for (const ShaderErrorRecord& record : errors.GetRecords())
        text += std::to_string(record.line) + ": " + record.message + "\n";
    return text;
}

FastPropertyName Name(const char* name)
{
    return FastPropertyName(name);
}

std::array<float, 16> Matrix(float first)
{
    std::array<float, 16> matrix{};
    for (int i = 0; i < 16; ++i)
        matrix[size_t(i)] = first + float(i);
    return matrix;
}

class PreparedValuesGl : public GLESTest::ContextFixture
{
public:
    void SetUp() override
    {
        ContextFixture::SetUp();
        if (HasFatalFailure())
            return;
        auto recorder = std::make_unique<RecordingGfxDevice>(CreateGfxDeviceGLES20());
        m_Recorder = recorder.get();
        SetGfxDevice(std::move(recorder));
        PennaformInitialize();

        ShaderErrorList errors;
        std::unique_ptr<ParserShaderNode> tree;
        std::vector<std::string> dependencies;
        m_Shader.reset(BuildParsedShader(kShaderText, sizeof(kShaderText) - 1, dependencies, false, tree, errors,
                                         kGlesRendererKind));
        ASSERT_NE(m_Shader, nullptr) << Errors(errors) << m_Log.ConsoleText();
        ASSERT_GT(m_Shader->GetSubShaderCount(), 0);
        m_Pass = m_Shader->GetSubShader(0).GetPass(0);
        m_Sheet.reset(m_Shader->CreatePropertySheet());
        ASSERT_TRUE(m_Pass->IsSupported(m_Sheet.get()));
    }
    void TearDown() override
    {
        m_Textures.clear();
        m_Sheet.reset();
        m_Shader.reset();
        InstallDefaultTextureForDimension(nullptr);
        PennaformCleanup();
        ContextFixture::TearDown();
    }

    /// Applies the pass with sheet and makes the device upload for a draw.
    void Draw(const PropertySheet* sheet)
    {
        m_Recorder->ClearLog();
        ASSERT_NE(m_Pass->ApplyPass(0, sheet), nullptr);
        m_Recorder->BeforeDrawCall(false);
    }
    void Draw() { Draw(m_Sheet.get()); }

    /// The uniform's floats on the program the last draw used.
    std::vector<float> Uniform(const char* name, int count = 4) const
    {
        const GLuint program = GLuint(GLESTest::GetInteger(GL_CURRENT_PROGRAM));
        const GLint location = glGetUniformLocation(program, name);
        EXPECT_NE(location, -1) << name;
        std::vector<float> values(size_t(count), -999.0f);
        if (location != -1)
            glGetUniformfv(program, location, values.data());
        return values;
    }

    /// What the last draw's program bound on unit, with its mip bias.
    struct Binding
    {
        int texture = -1;
        float bias = -999.0f;
    };
    Binding Bound(int unit) const
    {
        Binding binding;
        for (const GfxCall& call : m_Recorder->GetLog())
            if (call.name == "SetTexture" && call.args.size() == 6 && call.args[1] == std::to_string(unit))
            {
                binding.texture = std::stoi(call.args[3]);
                binding.bias = std::stof(call.args[5]);
            }
        return binding;
    }

    /// The texgen mode and identity flag the last draw's program gave unit,
    /// and with matrix, the matrix after them.
    std::string TransformOf(int unit, bool matrix = false) const
    {
        std::string transform;
        for (const GfxCall& call : m_Recorder->GetLog())
            if (call.name == "SetTextureTransform" && call.args.size() == 5 && call.args[0] == std::to_string(unit))
                transform = call.args[2] + " " + call.args[3] + (matrix ? " " + call.args[4] : "");
        return transform;
    }

    StandInTexture& MakeTexture(int id, int width, int height)
    {
        m_Textures.push_back(std::make_unique<StandInTexture>(id, kTexEnvDim2D, width, height));
        return *m_Textures.back();
    }

    RecordingGfxDevice* m_Recorder = nullptr;
    std::unique_ptr<ParsedShader, ShaderReleaser> m_Shader;
    Pass* m_Pass = nullptr;
    SheetHandle m_Sheet;
    std::vector<std::unique_ptr<StandInTexture>> m_Textures;
};

using Floats = std::vector<float>;

// Each write, made after a first apply, against the uniform it must change.
struct WriteCase
{
    const char* what;
    const char* uniform;
    int count;
    std::function<void(PreparedValuesGl&, PropertySheet&, PropertySheet&)> write;
    Floats expected;
};
}  // namespace

TEST_F(PreparedValuesGl, EveryWriteBetweenAppliesReachesTheUploadedUniform)
{
    const std::array<float, 16> warp = Matrix(2.0f);
    const std::vector<WriteCase> cases = {
        {"SetFloat", "_Gain", 1, [](auto&, PropertySheet& sheet, auto&) { sheet.SetFloat(Name("_Gain"), 3.0f); },
         {3.0f}},
        {"SetVector", "_Tint", 4,
         [](auto&, PropertySheet& sheet, auto&) { sheet.SetVector(Name("_Tint"), Vector4f(0.5f, 0.25f, 2.0f, 4.0f)); },
         {0.5f, 0.25f, 2.0f, 4.0f}},
        {"SetVectorComponents", "_Tint", 4,
         [](auto&, PropertySheet& sheet, auto&) {
             sheet.SetVectorComponents(Name("_Tint"), 0.125f, 0.5f, 0.75f, 1.5f);
         },
         {0.125f, 0.5f, 0.75f, 1.5f}},
        {"SetVectorComponent", "_Tint", 4,
         [](auto&, PropertySheet& sheet, auto&) { sheet.SetVectorComponent(Name("_Tint"), 2, 0.25f); },
         {1.0f, 1.0f, 0.25f, 1.0f}},
        {"SetArray", "_Warp", 16,
         [&warp](auto&, PropertySheet& sheet, auto&) { sheet.SetArray(Name("_Warp"), 16, warp.data()); },
         Floats(warp.begin(), warp.end())},
        {"SetTexture", "_MainTex_TexelSize", 4,
         [](PreparedValuesGl& test, PropertySheet& sheet, auto&) {
             sheet.SetTexture(Name("_MainTex"), &test.MakeTexture(41, 4, 2));
         },
         {0.25f, 0.5f, 4.0f, 2.0f}},
        {"SetTextureID", "_MainTex_TexelSize", 4,
         [](auto&, PropertySheet& sheet, auto&) {
             sheet.SetTextureID(Name("_MainTex"), TextureID(42), 0.125f, 0.0625f, 8.0f, 16.0f, 1.0f, 1.0f);
         },
         {0.125f, 0.0625f, 8.0f, 16.0f}},
        {"SetTextureScale", "_MainTex_ST", 4,
         [](auto&, PropertySheet& sheet, auto&) { sheet.SetTextureScale(Name("_MainTex"), 2.0f, 3.0f); },
         {2.0f, 3.0f, 0.0f, 0.0f}},
        {"SetTextureOffset", "_MainTex_ST", 4,
         [](auto&, PropertySheet& sheet, auto&) { sheet.SetTextureOffset(Name("_MainTex"), 0.5f, 0.25f); },
         {1.0f, 1.0f, 0.5f, 0.25f}},
        {"SetTextureScaleOffsetComponent", "_MainTex_ST", 4,
         [](auto&, PropertySheet& sheet, auto&) { sheet.SetTextureScaleOffsetComponent(Name("_MainTex"), 3, 0.75f); },
         {1.0f, 1.0f, 0.0f, 0.75f}},
        {"SetTextureWithPlacement", "_MainTex_ST", 4,
         [](PreparedValuesGl& test, PropertySheet& sheet, auto&) {
             sheet.SetTextureWithPlacement(Name("_MainTex"), &test.MakeTexture(43, 2, 2), 4.0f, 5.0f, 0.5f, 0.5f);
         },
         {4.0f, 5.0f, 0.5f, 0.5f}},
        {"the global sheet's SetVector", "_Shade", 4,
         [](auto&, auto&, PropertySheet& global) { global.SetVector(Name("_Shade"), Vector4f(0.1f, 0.2f, 0.3f, 0.4f)); },
         {0.1f, 0.2f, 0.3f, 0.4f}},
        {"the global sheet's SetFloat under a missing one", "_Gain", 1,
         [](PreparedValuesGl& test, PropertySheet&, PropertySheet& global) {
             // A sheet without _Gain reads the global one.
             test.m_Sheet.reset(new PropertySheet());
             test.Draw();
             global.SetFloat(Name("_Gain"), 6.0f);
         },
         {6.0f}},
    };
    for (const WriteCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        m_Sheet.reset(m_Shader->CreatePropertySheet());
        m_Sheet->SetTextureScale(Name("_MainTex"), 1.0f, 1.0f);
        m_Sheet->SetTextureOffset(Name("_MainTex"), 0.0f, 0.0f);
        PropertySheet& global = *GetGlobalPropertySheet();
        Draw();
        // Twice: the second apply takes what the first prepared.
        Draw();
        c.write(*this, *m_Sheet, global);
        Draw();
        EXPECT_EQ(Uniform(c.uniform, c.count), c.expected);
        if (HasFailure())
            return;
    }
}

TEST_F(PreparedValuesGl, TextureChangesReachTheUploadedValues)
{
    const FastPropertyName mainTex = Name("_MainTex");

    // The texture's own UV scale reaches the ST vector through its users.
    StandInTexture& texture = MakeTexture(51, 4, 4);
    m_Sheet->SetTexture(mainTex, &texture);
    Draw();
    EXPECT_EQ(Uniform("_MainTex_ST"), (Floats{1.0f, 1.0f, 0.0f, 0.0f}));
    texture.uvScaleX = 2.0f;
    texture.NotifyTexEnvUsers();
    Draw();
    EXPECT_EQ(Uniform("_MainTex_ST"), (Floats{2.0f, 1.0f, 0.0f, 0.0f}));

    // Its mip bias reaches the binding record.
    texture.mipBias = -0.5f;
    texture.NotifyTexEnvUsers();
    Draw();
    EXPECT_EQ(Bound(0).texture, 51);
    EXPECT_EQ(Bound(0).bias, -0.5f);

    // Destroyed, it leaves the ST vector without its UV scale and the
    // binding without it.
    m_Textures.clear();
    Draw();
    EXPECT_EQ(Uniform("_MainTex_ST"), (Floats{1.0f, 1.0f, 0.0f, 0.0f}));
    EXPECT_NE(Bound(0).texture, 51);
    EXPECT_EQ(Bound(0).bias, 0.0f);

    // The environment's own matrix and texgen mode, as a grab pass sets them.
    TexEnv& environment = *m_Sheet->GetTexEnv(mainTex);
    Draw();
    EXPECT_EQ(TransformOf(0), "0 true");
    Matrix4x4f matrix;
    matrix.SetIdentity();
    matrix.Get(0, 3) = 0.5f;
    environment.SetMatrix(matrix);
    Draw();
    EXPECT_EQ(TransformOf(0), "0 false");
    environment.SetTexGen(kTexGenEyeLinear);
    Draw();
    EXPECT_EQ(TransformOf(0), "3 false");

    // The environment's placement written on it directly rather than through
    // the sheet: each changes the matrix drawn with.
    const std::vector<std::pair<const char*, std::function<void()>>> placements = {
        {"SetScale", [&] { environment.SetScale(2.0f, 3.0f); }},
        {"SetOffset", [&] { environment.SetOffset(0.25f, 0.5f); }},
        {"SetScaleOffsetComponent", [&] { environment.SetScaleOffsetComponent(1, 4.0f); }},
        {"SetUVScale", [&] { environment.SetUVScale(2.0f, 1.0f); }},
    };
    for (const auto& [what, write] : placements)
    {
        SCOPED_TRACE(what);
        Draw();
        const std::string before = TransformOf(0, true);
        write();
        Draw();
        EXPECT_NE(TransformOf(0, true), before);
    }
    // The UV scale reaches the ST vector too.
    environment.SetUVScale(3.0f, 1.0f);
    Draw();
    EXPECT_EQ(Uniform("_MainTex_ST")[0], 3.0f * environment.GetScaleX());

    // Declared again, the environment loses its texture.
    m_Sheet->SetTextureID(mainTex, TextureID(52), 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    Draw();
    EXPECT_EQ(Bound(0).texture, 52);
    m_Sheet->DeclareTexEnv(mainTex, kTexEnvDim2D, nullptr, nullptr, 0);
    Draw();
    EXPECT_NE(Bound(0).texture, 52);
}

TEST_F(PreparedValuesGl, EnvironmentsOutsideSheetsReachTheUploadedValues)
{
    // The built-in lightmap's environment belongs to no sheet.
    int lightmap = -1;
    ASSERT_TRUE(FindBuiltinTexture("vorna_Lightmap", lightmap));
    TexEnv& builtin = *GetBuiltinTexEnv(lightmap);
    builtin.SetRawTextureID(TextureID(61), 1.0f, 1.0f);
    Draw();
    EXPECT_EQ(Bound(1).texture, 61);
    builtin.SetRawTextureID(TextureID(62), 1.0f, 1.0f);
    Draw();
    EXPECT_EQ(Bound(1).texture, 62);
    // As the renderers bind a lightmap texture.
    Vector4f texelSize;
    builtin.SetTextureWithTexelSize(&MakeTexture(64, 2, 2), texelSize, -1);
    Draw();
    EXPECT_EQ(Bound(1).texture, 64);

    // An environment without a texture draws the default texture of its
    // dimension, which the texture library installs.
    Draw();
    const int before = Bound(0).texture;
    InstallDefaultTextureForDimension([](int) { return TextureID(63); });
    Draw();
    EXPECT_EQ(Bound(0).texture, 63);
    EXPECT_NE(before, 63);
}

TEST_F(PreparedValuesGl, DeviceBuiltInsAreReadAtEveryApply)
{
    // No sheet's stamp follows the device's own values: a program that reads
    // one prepares its values at every apply, its sheet's values with them.
    const char text[] = R"(Shader "Test/Builtin" {
    Properties { _Gain ("G", Float) = 1 }
    SubShader {
        Pass {
            Program "vp" {
                SubProgram "gles " {
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
void main () { gl_Position = _glesVertex; }
#endif
#ifdef FRAGMENT
uniform mediump float _Gain;
uniform mediump vec4 _Time;
void main () { gl_FragColor = _Time * _Gain; }
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { "!!GLES" } }
        }
    }
})";
    ShaderErrorList errors;
    std::unique_ptr<ParserShaderNode> tree;
    std::vector<std::string> dependencies;
    std::unique_ptr<ParsedShader, ShaderReleaser> shader(
        BuildParsedShader(text, sizeof(text) - 1, dependencies, false, tree, errors, kGlesRendererKind));
    ASSERT_NE(shader, nullptr) << Errors(errors) << m_Log.ConsoleText();
    Pass& pass = *shader->GetSubShader(0).GetPass(0);
    SheetHandle sheet(shader->CreatePropertySheet());
    const auto draw = [&] {
        ASSERT_NE(pass.ApplyPass(0, sheet.get()), nullptr);
        m_Recorder->BeforeDrawCall(false);
    };

    int time = -1;
    ASSERT_TRUE(FindBuiltinVector("_Time", time));
    for (float t : {1.0f, 5.0f, 9.0f})
    {
        GetShaderBuiltinParamValues().SetVectorParam(time, Vector4f(t, t + 1.0f, t + 2.0f, t + 3.0f));
        draw();
        draw();
        EXPECT_EQ(Uniform("_Time"), (Floats{t, t + 1.0f, t + 2.0f, t + 3.0f}));
    }
    sheet->SetFloat(Name("_Gain"), 2.0f);
    draw();
    EXPECT_EQ(Uniform("_Gain", 1), Floats{2.0f});
}

TEST_F(PreparedValuesGl, EachSheetKeepsItsOwnValues)
{
    // Two materials drawn in turn, and a sheet made where a released one
    // lived: a sheet's stamp is never another's.
    SheetHandle other(m_Shader->CreatePropertySheet());
    m_Sheet->SetFloat(Name("_Gain"), 2.0f);
    other->SetFloat(Name("_Gain"), 5.0f);
    for (int round = 0; round < 2; ++round)
    {
        Draw(m_Sheet.get());
        EXPECT_EQ(Uniform("_Gain", 1), Floats{2.0f});
        Draw(other.get());
        EXPECT_EQ(Uniform("_Gain", 1), Floats{5.0f});
    }
    SheetHandle copy = CopySheet(*m_Sheet);
    Draw(copy.get());
    EXPECT_EQ(Uniform("_Gain", 1), Floats{2.0f});
    copy->SetFloat(Name("_Gain"), 7.0f);
    Draw(copy.get());
    EXPECT_EQ(Uniform("_Gain", 1), Floats{7.0f});
    Draw(m_Sheet.get());
    EXPECT_EQ(Uniform("_Gain", 1), Floats{2.0f});

    for (float gain : {8.0f, 9.0f, 10.0f})
    {
        m_Sheet.reset();
        m_Sheet.reset(m_Shader->CreatePropertySheet());
        m_Sheet->SetFloat(Name("_Gain"), gain);
        Draw();
        EXPECT_EQ(Uniform("_Gain", 1), Floats{gain});
    }
}

TEST_F(PreparedValuesGl, AKeywordChangeBetweenAppliesTakesTheOtherVariant)
{
    // A shader with a variant per keyword: the one drawn follows the global
    // keywords even when the sheet stays as it is. A fresh keyword table, so
    // that both keywords fit whatever earlier tests registered.
    ShaderKeywordMap::Cleanup();
    GlobalShaderKeywords().Reset();
    const char text[] = R"(Shader "Test/Variants" {
    SubShader {
        Pass {
            Program "vp" {
                SubProgram "gles " {
                    Keywords { "FIRST" }
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
void main () { gl_Position = _glesVertex; }
#endif
#ifdef FRAGMENT
uniform mediump vec4 _First;
void main () { gl_FragColor = _First; }
#endif
"
                }
                SubProgram "gles " {
                    Keywords { "SECOND" }
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
void main () { gl_Position = _glesVertex; }
#endif
#ifdef FRAGMENT
uniform mediump vec4 _Second;
void main () { gl_FragColor = _Second; }
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { Keywords { "FIRST" } "!!GLES" } SubProgram "gles " { Keywords { "SECOND" } "!!GLES" } }
        }
    }
})";
    ShaderErrorList errors;
    std::unique_ptr<ParserShaderNode> tree;
    std::vector<std::string> dependencies;
    std::unique_ptr<ParsedShader, ShaderReleaser> shader(
        BuildParsedShader(text, sizeof(text) - 1, dependencies, false, tree, errors, kGlesRendererKind));
    ASSERT_NE(shader, nullptr) << Errors(errors) << m_Log.ConsoleText();
    ASSERT_GT(shader->GetSubShaderCount(), 0);
    Pass& pass = *shader->GetSubShader(0).GetPass(0);
    SheetHandle sheet(shader->CreatePropertySheet());
    sheet->SetVector(Name("_First"), Vector4f(1.0f, 0.0f, 0.0f, 1.0f));
    sheet->SetVector(Name("_Second"), Vector4f(0.0f, 1.0f, 0.0f, 1.0f));

    const auto drawWith = [&](const char* enabled, const char* disabled) {
        EnableGlobalShaderKeyword(enabled);
        DisableGlobalShaderKeyword(disabled);
        ASSERT_NE(pass.ApplyPass(0, sheet.get()), nullptr);
        m_Recorder->BeforeDrawCall(false);
    };
    drawWith("FIRST", "SECOND");
    EXPECT_EQ(Uniform("_First"), (Floats{1.0f, 0.0f, 0.0f, 1.0f}));
    drawWith("SECOND", "FIRST");
    EXPECT_EQ(Uniform("_Second"), (Floats{0.0f, 1.0f, 0.0f, 1.0f}));
    drawWith("FIRST", "SECOND");
    EXPECT_EQ(Uniform("_First"), (Floats{1.0f, 0.0f, 0.0f, 1.0f}));
    GlobalShaderKeywords().Reset();
}

TEST_F(PreparedValuesGl, AFogModeChangeBetweenAppliesUploadsThroughTheFogVariantsTable)
{
    // Each fog mode draws with its own variant of the program, whose uniforms
    // sit at its own locations.
    m_Sheet->SetFloat(Name("_Gain"), 3.0f);
    m_Sheet->SetVector(Name("_Tint"), Vector4f(0.5f, 0.25f, 0.75f, 1.0f));
    Draw();
    Draw();
    const int plain = GLESTest::GetInteger(GL_CURRENT_PROGRAM);
    for (int mode : {kFogLinear, kFogExp2, kFogDisabled})
    {
        SCOPED_TRACE(mode);
        SetGlobalFogMode(mode);
        Draw();
        Draw();
        EXPECT_EQ(GLESTest::GetInteger(GL_CURRENT_PROGRAM) != plain, mode != kFogDisabled);
        EXPECT_EQ(Uniform("_Gain", 1), Floats{3.0f});
        EXPECT_EQ(Uniform("_Tint"), (Floats{0.5f, 0.25f, 0.75f, 1.0f}));
    }
    SetGlobalFogMode(0);
}

/*
 * Tests that a GLSL ES program built from one combined text compiles, links, registers its
 * uniforms and draws on a real GL context, with and without fog. The fixture publishes a device,
 * builds a program into its create info, and the tests then read back GL state, pixels, the log or
 * the recorded GL calls. Values travel from a value source through the parameter table into a byte
 * buffer, which ApplyValues uploads. The build has to come first, because the table and the
 * channel bindings belong to the create info that it fills. Fog variants are made later from the
 * same program, one for each mode, and each gets its own parameter table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GLES/GLCallRecorder.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLES20.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCaps.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/GraphicsCapsGL.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
using GLESTest::ReadPixel;
using GLESTest::Rgba;

/// Names intern to their position in a list, so tests can read them back.
class NameList
{
public:
    NameList() { InstallGpuProgramNameInterner(&Intern); }
    // Uninstalls the interner before the names go, so no id is handed out against a list that is
    // being emptied.
    ~NameList()
    {
        InstallGpuProgramNameInterner(nullptr);
        s_Names.clear();
    }
    // Looks a name up without adding it. The answer -1 means that nothing ever interned the name,
    // which lets a test prove that a uniform was never registered.
    static int32_t Id(const std::string& name)
    {
        const auto at = std::find(s_Names.begin(), s_Names.end(), name);
        return at == s_Names.end() ? -1 : int32_t(at - s_Names.begin());
    }
    // The id must come from Intern: -1 becomes a huge index and at() throws.
    static const std::string& Name(int32_t id) { return s_Names.at(size_t(id)); }

private:
    // Interning a name twice gives the same id. The first name gets 0, the next new one 1, and so
    // on, so ids stay valid while the list only grows.
    static int32_t Intern(const char* name)
    {
        const int32_t id = Id(name);
        if (id != -1)
            return id;
        s_Names.push_back(name);
        return int32_t(s_Names.size() - 1);
    }
    // Static because the interner is installed as a plain function pointer and has no instance to
    // reach. Two NameLists alive at once would therefore share this list, and the first to be
    // destroyed would empty it for both.
    static inline std::vector<std::string> s_Names;
};

/// Answers every vector with one colour and everything else with zeros.
class ColorValues final : public GpuProgramValueSource
{
public:
    float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float GetValue(int32_t) const override { return color[0]; }
    const float* GetVector(int32_t) const override { return color; }
    // Each array request gets the 4x4 identity, 16 floats, whatever size was asked for. The
    // pointer stays valid as long as this object does.
    const float* GetArray(int32_t, int, int& outCount) const override
    {
        outCount = 16;
        return m_Identity;
    }
    // The caller must provide at least 80 bytes at out. All are zeroed except bytes 4 to 7, which
    // carry the texture unit.
    void PrepareTexture(int32_t, int, int unit, uint8_t* out) const override
    {
        std::memset(out, 0, 80);
        std::memcpy(out + 4, &unit, 4);
    }
    uint32_t GetBuffer(int32_t) const override { return 0; }

private:
    float m_Identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

/// A published GL ES device over the test context, and a program built on it.
class GlslProgramGl : public GLESTest::ContextFixture
{
protected:
    void SetUp() override
    {
        ContextFixture::SetUp();
        // An ASSERT that fails inside the base SetUp only returns from that function, so the
        // failure has to be checked here before a device is made without a usable context.
        if (HasFatalFailure())
            return;
        SetGfxDevice(CreateGfxDeviceGLES20());
        ASSERT_TRUE(GetGraphicsCaps().hasGLSL);
        // Applying a program that is already current skips glUseProgram, so a current program
        // remembered from an earlier test must not carry over into this one.
        ForgetCurrentGlslProgram();
    }
    void TearDown() override
    {
        // The program was built against the create info and holds GL objects, so it goes first,
        // then the info, and the base fixture is torn down last.
        m_Program.reset();
        m_Info.reset();
        ForgetCurrentGlslProgram();
        ContextFixture::TearDown();
    }

    // Replaces the current program, so a reference returned by an earlier call dangles afterwards.
    // The old program is released before the info it was built with. The property list is not
    // cleared and is handed to each new build.
    GlslGpuProgramGLES20& Build(const std::string& text)
    {
        m_Program.reset();
        m_Info = std::make_unique<GpuProgramCreateInfo>();
        m_Info->propertyList = &m_PropertyList;
        m_Program = std::make_unique<GlslGpuProgramGLES20>(text, *m_Info);
        return *m_Program;
    }
    // Needs an earlier Build that filled in the parameters; the pointer is not checked.
    GpuProgramParameters& Table() { return *m_Info->parameters; }
    // Index 0 is the variant without fog; 1 to 3 are the fog modes.
    GLuint Program0() const { return m_Program->GetGLProgram(0); }

    /// The registered value parameter of that name, or null.
    const GpuProgramParameters::ValueParameter* Param(const std::string& name)
    {
        // The table is made ready before the search. A name that was never interned is looked up
        // as -1.
        Table().MakeReady();
        return Table().FindParam(NameList::Id(name));
    }

    void DrawFullScreenQuad()
    {
        // Four clip-space corners in strip order, with w = 1 and a depth of 0.5. The fog tests
        // choose their numbers for that depth.
        const float corners[] = {-1, -1, 0.5f, 1, 1, -1, 0.5f, 1, -1, 1, 0.5f, 1, 1, 1, 0.5f, 1};
        // With no buffer bound, the attribute pointer below is read as client memory, so corners
        // has to live until the draw call. Location 0 is where _glesVertex is bound.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, corners);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(0);
    }

    // Declared first, so the interner is installed before the other members exist and removed
    // after they are gone.
    NameList m_Names;
    GpuProgramPropertyList m_PropertyList;
    std::unique_ptr<GpuProgramCreateInfo> m_Info;
    std::unique_ptr<GlslGpuProgramGLES20> m_Program;
};

// The leading newline keeps #ifdef at the start of a line even when the factory test puts its
// !!GLES prefix in front, since a preprocessor directive may have only blanks before it on its
// line.
const char kSolidColor[] =
    "\n#ifdef VERTEX\n"
    "attribute vec4 _glesVertex;\n"
    "void main() { gl_Position = _glesVertex; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform vec4 _Color;\n"
    "void main() { gl_FragColor = _Color; }\n"
    "#endif\n";

TEST_F(GlslProgramGl, AProgramLinksWithTheFixedAttributeLocations)
{
    GlslGpuProgramGLES20& program = Build(
        "varying vec4 c;\n"
        "#ifdef VERTEX\n"
        "attribute vec4 _glesVertex;\nattribute vec4 _glesColor;\nattribute vec3 _glesNormal;\n"
        "attribute vec4 _glesMultiTexCoord0;\n"
        "void main() { c = _glesColor + vec4(_glesNormal, 0.0) + _glesMultiTexCoord0; gl_Position = _glesVertex; }\n"
        "#endif\n"
        "#ifdef FRAGMENT\n"
        "void main() { gl_FragColor = c; }\n"
        "#endif\n");
    ASSERT_TRUE(program.IsSupported()) << m_Log.ConsoleText();
    EXPECT_EQ(program.GetImplementationKind(), 6);
    EXPECT_TRUE(m_Info->perFogModeParameters);
    ASSERT_NE(Program0(), 0u);
    EXPECT_EQ(glGetAttribLocation(Program0(), "_glesVertex"), 0);
    EXPECT_EQ(glGetAttribLocation(Program0(), "_glesColor"), 1);
    EXPECT_EQ(glGetAttribLocation(Program0(), "_glesNormal"), 2);
    EXPECT_EQ(glGetAttribLocation(Program0(), "_glesMultiTexCoord0"), 3);
    // The kept text is the split one; each compile declares the precision.
    EXPECT_EQ(program.GetFragmentText(), "varying vec4 c;\n\nvoid main() { gl_FragColor = c; }\n");
    char compiled[512] = {};
    glGetShaderSource(program.GetFragmentShader(0), sizeof(compiled), nullptr, compiled);
    // The precision line must be the very first text of the compiled source, hence position 0
    // rather than merely being found. It is absent from the kept text checked above.
    EXPECT_EQ(std::string(compiled).find("precision mediump float;\n"), 0u) << compiled;

    const ChannelBindings& bindings = *m_Info->channelBindings;
    // Binding slots are not attribute locations. Vertex, colour and normal use slots 1 to 3 for
    // locations 0 to 2, while texture coordinate 0 uses slot 5 for location 3.
    EXPECT_EQ(bindings.GetSource(1), kShaderChannelVertex);
    EXPECT_EQ(bindings.GetSource(2), kShaderChannelColor);
    EXPECT_EQ(bindings.GetSource(3), kShaderChannelNormal);
    EXPECT_EQ(bindings.GetSource(5), kShaderChannelTexCoord0);
    EXPECT_EQ(bindings.GetSource(6), ChannelBindings::kNoSource);
}

// Compiles one stage without checking the result; a failure would show up later as a failed link
// and attribute locations of -1. The caller owns the shader and must delete it.
GLuint CompileRaw(GLenum stage, const std::string& text)
{
    const GLuint shader = glCreateShader(stage);
    const char* source = text.c_str();
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

TEST_F(GlslProgramGl, TheTangentTakesTheFirstFreeTexCoordSlot)
{
    const std::string vertex =
        "attribute vec4 _glesVertex;\nattribute vec4 _glesTANGENT;\n"
        "void main() { gl_Position = _glesVertex + _glesTANGENT; }\n";
    const GLuint program = glCreateProgram();
    ChannelBindings bindings;
    // With slots 7 and 8 taken, the search for the tangent ends at slot 9, which is attribute
    // location 7.
    bindings.Bind(kShaderChannelTexCoord0, 7);
    bindings.Bind(kShaderChannelTexCoord1, 8);
    // Has to run before glLinkProgram, because attribute bindings take effect only at the next
    // link.
    GlslGpuProgramGLES20::BindAttributes(vertex, bindings, program);
    EXPECT_EQ(bindings.GetSource(9), kShaderChannelTangent);

    const GLuint vs = CompileRaw(GL_VERTEX_SHADER, vertex);
    const GLuint fs = CompileRaw(GL_FRAGMENT_SHADER, "void main() { gl_FragColor = vec4(1.0); }\n");
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    EXPECT_EQ(glGetAttribLocation(program, "_glesVertex"), 0);
    EXPECT_EQ(glGetAttribLocation(program, "_glesTANGENT"), 7);
    // The shaders are still attached, so GL only marks them for deletion here and frees them once
    // the program is gone.
    glDeleteShader(vs);
    glDeleteShader(fs);
    glDeleteProgram(program);

    // Every slot from 7 to 11 taken: no tangent.
    ChannelBindings full;
    for (int slot = 7; slot <= 11; ++slot)
        full.Bind(kShaderChannelTexCoord0, slot);
    const GLuint other = glCreateProgram();
    // Created just before the call under test, so only the bindings made by BindAttributes are
    // counted.
    GLCallRecorder recorder;
    GlslGpuProgramGLES20::BindAttributes(vertex, full, other);
    EXPECT_EQ(recorder.Count("glBindAttribLocation"), 1) << "only _glesVertex";
    glDeleteProgram(other);
}

TEST_F(GlslProgramGl, OneTangentMentionBindsNoTangent)
{
    ChannelBindings bindings;
    const GLuint program = glCreateProgram();
    // The text contains TANGENT a single time, whereas the test above has it in a declaration and
    // again in main. Nothing is compiled here: the decision is made from the text alone, so it
    // need not be a complete shader.
    GlslGpuProgramGLES20::BindAttributes("attribute vec4 TANGENT_ONCE;", bindings, program);
    for (int slot = 7; slot <= 11; ++slot)
        EXPECT_EQ(bindings.GetSource(slot), ChannelBindings::kNoSource) << slot;
    glDeleteProgram(program);
}

TEST_F(GlslProgramGl, UniformsRegisterUnderTheirEngineNames)
{
    // The index i comes from a vertex attribute, so the compiler cannot tell which elements of L
    // and Big are used and has to keep the arrays active. The other uniforms are all read too,
    // since GL does not report unused ones.
    GlslGpuProgramGLES20& program = Build(
        "#ifdef VERTEX\n"
        "attribute vec4 _glesVertex;\n"
        "uniform vec4 L[4];\nuniform vec4 One[1];\nuniform vec4 Big[120];\n"
        "struct LightSource { vec4 diffuse; vec4 atten; };\n"
        "uniform LightSource _glesLightSource[4];\n"
        "uniform mat4 glstate_matrix_mvp;\nuniform mat3 _Rot;\nuniform ivec2 _Steps;\nuniform bool _On;\n"
        "void main() {\n"
        "  int i = int(_glesVertex.w);\n"
        "  vec4 p = L[i] + One[0] + Big[i] + _glesLightSource[2].atten + vec4(_Rot * _glesVertex.xyz, 0.0);\n"
        "  if (_On) p += vec4(float(_Steps.x));\n"
        "  gl_Position = glstate_matrix_mvp * p + vec4(gl_DepthRange.near);\n"
        "}\n"
        "#endif\n"
        "#ifdef FRAGMENT\n"
        "uniform sampler2D _A;\nuniform samplerCube _B;\nuniform sampler2D _C;\n"
        "void main() { gl_FragColor = texture2D(_A, vec2(0.5)) + textureCube(_B, vec3(1.0)) + texture2D(_C, vec2(0.0)); }\n"
        "#endif\n");
    ASSERT_TRUE(program.IsSupported()) << m_Log.ConsoleText();

    // A vec4 array registers one parameter for each element, with the index appended to the name:
    // L[4] gives L0 to L3, and an array of one still gives One0. Big has 120 elements but
    // registers only 0 to 98, and logs the excess once.
    for (const char* name : {"L0", "L1", "L2", "L3", "One0", "Big0", "Big98"})
    {
        const auto* param = Param(name);
        ASSERT_NE(param, nullptr) << name;
        EXPECT_EQ(param->columns, 4) << name;
    }
    // GL knows the element as L[2] and the table knows it as L2; both must lead to the same
    // location.
    const std::string l2 = "L[2]";
    EXPECT_EQ(Param("L2")->location, glGetUniformLocation(Program0(), l2.c_str()));
    EXPECT_EQ(Param("Big99"), nullptr);
    EXPECT_EQ(m_Log.Count(kGlslArrayTooLarge), 1);
    EXPECT_EQ(Param("L"), nullptr);
    EXPECT_EQ(Param("One"), nullptr);

    // The light array is renamed: element 2 of the atten member becomes vorna_LightAtten2, and the
    // GLSL spelling must not be registered beside it.
    ASSERT_NE(Param("vorna_LightAtten2"), nullptr);
    EXPECT_EQ(Param("_glesLightSource[2].atten"), nullptr);
    EXPECT_EQ(NameList::Id("gl_DepthRange.near"), -1) << "gl_ names never register";

    // The matrix is recognised by name and goes into the built-in slot 0, so it must not also
    // appear among the ordinary parameters.
    EXPECT_EQ(Table().GetBuiltinParams().matrices[0].location, glGetUniformLocation(Program0(), "glstate_matrix_mvp"));
    EXPECT_EQ(Param("glstate_matrix_mvp"), nullptr);
    EXPECT_EQ(Param("_Rot")->rows, 3);
    // The value type is 1 for integers and 2 for booleans.
    EXPECT_EQ(Param("_Steps")->valueType, 1);
    EXPECT_EQ(Param("_Steps")->columns, 2);
    EXPECT_EQ(Param("_On")->valueType, 2);

    // Samplers take the units in registration order, told to GL at once.
    const auto& textures = Table().GetTextureParams();
    ASSERT_EQ(textures.size(), 3u);
    for (const auto& texture : textures)
    {
        GLint unit = -1;
        // GL starts samplers at unit 0, so three samplers on different units can all match only if
        // the units were really uploaded. No values have been applied yet, so the build itself
        // must have done it.
        glGetUniformiv(Program0(), glGetUniformLocation(Program0(), NameList::Name(texture.nameID).c_str()), &unit);
        EXPECT_EQ(unit, texture.textureUnit) << NameList::Name(texture.nameID);
        // The dimension is 4 for the cube map and 2 for the plain 2D textures.
        EXPECT_EQ(texture.dimension, NameList::Name(texture.nameID) == "_B" ? 4 : 2);
    }
    // The pass's list gathers the material names, not the built-in ones.
    EXPECT_TRUE(std::binary_search(m_PropertyList.ids.begin(), m_PropertyList.ids.end(), NameList::Id("_Rot")));
    EXPECT_TRUE(std::binary_search(m_PropertyList.ids.begin(), m_PropertyList.ids.end(), NameList::Id("_A")));
}

TEST_F(GlslProgramGl, MoreTexturesThanUnitsIsUnsupported)
{
    std::string declarations;
    std::string sum = "vec4(0.0)";
    // One sampler more than the device has units. Each one is added into the output colour, so
    // none is dropped as unused.
    const int count = GetGraphicsCaps().maxTextureUnits + 1;
    for (int i = 0; i < count; ++i)
    {
        declarations += "uniform sampler2D _T" + std::to_string(i) + ";\n";
        sum += " + texture2D(_T" + std::to_string(i) + ", vec2(0.5))";
    }
    GlslGpuProgramGLES20& program = Build("#ifdef VERTEX\nattribute vec4 _glesVertex;\nvoid main() { gl_Position = _glesVertex; }\n#endif\n"
                                          "#ifdef FRAGMENT\n" + declarations + "void main() { gl_FragColor = " + sum +
                                          "; }\n#endif\n");
    EXPECT_NE(Program0(), 0u);
    // All the textures are still registered, so the refusal comes from the number of units and not
    // from a failed compile.
    EXPECT_EQ(Table().GetTextureParams().size(), size_t(count));
    EXPECT_FALSE(program.IsSupported());
}

TEST_F(GlslProgramGl, TheUniformCacheSkipsUnchangedBitsAndTruncatesIntegers)
{
    Build("#ifdef VERTEX\nattribute vec4 _glesVertex;\nuniform float _F;\nuniform int _I;\nuniform int _J;\n"
          "void main() { gl_Position = _glesVertex * _F + vec4(float(_I + _J)); }\n#endif\n"
          "#ifdef FRAGMENT\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n");
    ASSERT_TRUE(m_Program->IsSupported()) << m_Log.ConsoleText();
    // glUniform calls write to the current program, so it must be in use before the cache uploads
    // anything.
    UseGlslProgram(Program0());
    UniformValueCache& cache = const_cast<UniformValueCache&>(m_Program->GetUniformCache(0));
    const GLint f = Param("_F")->location;
    const GLint i = Param("_I")->location;
    const GLint j = Param("_J")->location;

    GLCallRecorder recorder;
    // Set1 uses only the first component; the nines are there to be ignored.
    const float half[4] = {0.5f, 9.0f, 9.0f, 9.0f};
    UniformValueCache::Set1(cache, false, f, half);
    UniformValueCache::Set1(cache, false, f, half);
    // The first 0.5 is uploaded and the second is skipped as unchanged. Then 0.75 differs from the
    // cached value and makes the second upload.
    EXPECT_EQ(recorder.Count("glUniform1fv"), 1);
    const float threeQuarter[4] = {0.75f, 0, 0, 0};
    UniformValueCache::Set1(cache, false, f, threeQuarter);
    EXPECT_EQ(recorder.Count("glUniform1fv"), 2);

    // The integer path cuts towards zero, so 2.7 becomes 2 and -2.7 becomes -2, where rounding
    // down would give -3.
    const float up[4] = {2.7f, 0, 0, 0};
    const float down[4] = {-2.7f, 0, 0, 0};
    UniformValueCache::Set1(cache, true, i, up);
    UniformValueCache::Set1(cache, true, j, down);
    EXPECT_EQ(recorder.Count("glUniform1iv"), 2);
    GLint value = 0;
    glGetUniformiv(Program0(), i, &value);
    EXPECT_EQ(value, 2);
    glGetUniformiv(Program0(), j, &value);
    EXPECT_EQ(value, -2);
}

TEST_F(GlslProgramGl, CompileFailuresLogTheStageTheTextAndTheDriverLog)
{
    GlslGpuProgramGLES20& bad = Build(
        "#ifdef VERTEX\nvoid main() { gl_Position = undefinedThing; }\n#endif\n"
        "#ifdef FRAGMENT\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n");
    EXPECT_FALSE(bad.IsSupported());
    EXPECT_EQ(m_Log.Count("-------- failed compiling vertex program:\n"), 1);
    EXPECT_EQ(m_Log.Count("-------- GLSL error: "), 1);
    EXPECT_NE(m_Log.ConsoleText().find("void main() { gl_Position = undefinedThing; }"), std::string::npos);
    const auto entries = m_Log.Entries();
    ASSERT_FALSE(entries.empty());
    // The last message must end in a blank line. The position is taken from the end, so a message
    // shorter than two characters would make substr throw.
    EXPECT_EQ(entries.back().message.substr(entries.back().message.size() - 2), "\n\n");

    // Clears the counts of the vertex failure, so the zero checked below speaks for the fragment
    // build alone. From the next Build on, bad refers to a destroyed program.
    m_Log.Clear();
    GlslGpuProgramGLES20& badFragment = Build(
        "#ifdef VERTEX\nattribute vec4 _glesVertex;\nvoid main() { gl_Position = _glesVertex; }\n#endif\n"
        "#ifdef FRAGMENT\nvoid main() { gl_FragColor = nothingHere; }\n#endif\n");
    EXPECT_FALSE(badFragment.IsSupported());
    EXPECT_EQ(m_Log.Count("-------- failed compiling fragment shader:\n"), 1);
    EXPECT_EQ(m_Log.Count("failed compiling vertex program"), 0);
}

TEST_F(GlslProgramGl, ALinkFailureOfTheFirstVariantIsUnsupported)
{
    // The fragment stage reads a varying that the vertex stage never declares. Each stage is valid
    // by itself, so only the link can fail, and the log must hold no compile failure.
    GlslGpuProgramGLES20& program = Build(
        "#ifdef VERTEX\nattribute vec4 _glesVertex;\nvoid main() { gl_Position = _glesVertex; }\n#endif\n"
        "#ifdef FRAGMENT\nvarying vec4 neverWritten;\nvoid main() { gl_FragColor = neverWritten; }\n#endif\n");
    EXPECT_FALSE(program.IsSupported());
    EXPECT_EQ(m_Log.Count("failed compiling"), 0);
}

TEST_F(GlslProgramGl, AnEmptyTextMakesNoProgramAndStaysSupported)
{
    // Recording starts before the build, so the empty list proves that the constructor made no GL
    // call at all.
    GLCallRecorder recorder;
    GlslGpuProgramGLES20& program = Build("");
    EXPECT_TRUE(program.IsSupported());
    EXPECT_EQ(Program0(), 0u);
    EXPECT_TRUE(recorder.Calls().empty());
    ColorValues values;
    EXPECT_EQ(program.ApplyValues(GpuProgramParameters(), nullptr, nullptr), 0);
}

TEST_F(GlslProgramGl, AppliedColourReachesThePixels)
{
    GlslGpuProgramGLES20& program = Build(kSolidColor);
    ASSERT_TRUE(program.IsSupported()) << m_Log.ConsoleText();
    ColorValues values;
    const float color[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    std::memcpy(values.color, color, sizeof(color));
    // The table says how many bytes its values need, and PrepareValues fills exactly this buffer
    // from the source before ApplyValues reads it.
    std::vector<uint8_t> buffer(size_t(Table().GetValuesSize()));
    Table().PrepareValues(values, buffer.data());
    EXPECT_EQ(program.ApplyValues(Table(), buffer.data(), nullptr), 0);

    // Depth test, blending and culling are switched off so that the pixel read back is the
    // shader's output and nothing else.
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    DrawFullScreenQuad();
    // Each channel is scaled by 255: 0.2 gives 51, 0.4 gives 102, 0.6 gives 153 and 1.0 gives 255.
    EXPECT_EQ(ReadPixel(3, 4), (Rgba{51, 102, 153, 255}));

    // The same values again upload nothing.
    GLCallRecorder recorder;
    program.ApplyValues(Table(), buffer.data(), nullptr);
    EXPECT_EQ(recorder.Count("glUniform4fv"), 0);
    EXPECT_EQ(recorder.Count("glUseProgram"), 0);
}

TEST_F(GlslProgramGl, WithoutGlslSupportNothingIsBuilt)
{
    // Replaces the GL device published by SetUp with one that reports no GLSL. The GL context
    // stays in place, so a stray compile would still be recorded.
    SetGfxDevice(std::make_unique<GfxDeviceNull>());
    ASSERT_FALSE(GetGraphicsCaps().hasGLSL);
    GLCallRecorder recorder;
    GlslGpuProgramGLES20& program = Build(kSolidColor);
    EXPECT_FALSE(program.IsSupported());
    EXPECT_EQ(recorder.Count("glCompileShader"), 0);
}

TEST_F(GlslProgramGl, TheFactoryBuildsGlesTextsThroughTheInstalledBuilder)
{
    InstallGlslProgramBuilder(&BuildGlslGpuProgramGLES20);
    GpuProgramCreateInfo info;
    std::unique_ptr<GpuProgram> program(
        CreateGpuProgramFromSource(std::string("!!GLES") + kSolidColor, info, kGfxRendererOpenGLES20));
    // Removed before the first ASSERT, so a failing test cannot leave the builder installed for
    // the next one.
    InstallGlslProgramBuilder(nullptr);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(static_cast<GpuProgramGL*>(program.get())->IsSupported()) << m_Log.ConsoleText();
    ASSERT_NE(info.parameters, nullptr);
    // The only uniform is the vec4 _Color: four floats of 4 bytes make 16.
    EXPECT_EQ(info.parameters->GetValuesSize(), 16);
}
}  // namespace

// --- Fog variants --------------------------------------------------------------------

namespace
{
// Constant red passed through a single varying, with no uniforms of its own. The values buffer can
// therefore be null when it is applied, and the varying-room test counts on there being exactly
// one varying.
const char kVaryingRed[] =
    "varying vec4 c;\n"
    "#ifdef VERTEX\n"
    "attribute vec4 _glesVertex;\n"
    "void main() { c = vec4(1.0, 0.0, 0.0, 1.0); gl_Position = _glesVertex; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "void main() { gl_FragColor = c; }\n"
    "#endif\n";

// Adds fog variants to the program fixture. A variant's index is its fog mode, so the same number
// selects the program, its shaders and the value that ApplyValues returns.
class GlslFogGl : public GlslProgramGl
{
protected:
    void TearDown() override
    {
        m_FogTables.clear();
        GlslProgramGl::TearDown();
    }
    /// Fog variant mode of the current program, with its own table.
    GpuProgramParameters& MakeFogVariant(int mode)
    {
        // Each table is allocated separately, so the reference returned here survives when the
        // vector grows for the next variant.
        auto table = std::make_unique<GpuProgramParameters>();
        // Creation returns the mode on success and 0 on failure. This is an EXPECT because ASSERT
        // cannot be used in a function that returns a value.
        EXPECT_EQ(m_Program->CreateFogVariant(mode, *table, *m_Info->channelBindings), mode) << m_Log.ConsoleText();
        m_FogTables.push_back(std::move(table));
        return *m_FogTables.back();
    }
    // Reads from the named program, which need not be the current one. The -9 values stay in place
    // if the query writes nothing, so a missing uniform does not pass for a zero.
    std::array<float, 4> UniformOf(int variant, const char* name)
    {
        std::array<float, 4> value = {-9, -9, -9, -9};
        const GLuint program = m_Program->GetGLProgram(variant);
        glGetUniformfv(program, glGetUniformLocation(program, name), value.data());
        return value;
    }
    // Returns the source as it was given to GL, fog patch included. Text beyond 8191 characters
    // would be cut off.
    std::string ShaderText(GLuint shader)
    {
        std::vector<char> text(8192, '\0');
        glGetShaderSource(shader, GLsizei(text.size()), nullptr, text.data());
        return text.data();
    }
    std::vector<std::unique_ptr<GpuProgramParameters>> m_FogTables;
};

// Allows a difference of 1 in each channel, because half intensity is 127.5 and may be stored as
// 127 or 128.
void ExpectNear(const Rgba& actual, const Rgba& expected, const std::string& label)
{
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(actual[size_t(i)], expected[size_t(i)], 1) << label << " channel " << i;
}

TEST_F(GlslFogGl, EachModeMixesTheFogColourByItsFactor)
{
    Build(kVaryingRed);
    ASSERT_TRUE(m_Program->IsSupported()) << m_Log.ConsoleText();
    struct ModeCase
    {
        int mode;
        float start, end, density;
    };
    // Each chosen so that the factor is 0.5 at the quad's depth of 0.5.
    const ModeCase cases[] = {{1, 0.0f, 1.0f, 0.0f}, {2, 0.0f, 0.0f, 1.3862944f}, {3, 0.0f, 0.0f, 1.6651092f}};
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    for (const ModeCase& c : cases)
    {
        GpuProgramParameters& table = MakeFogVariant(c.mode);
        GfxFogParams fog;
        fog.mode = c.mode;
        // The fog is opaque blue, so an even mix with the red leaves about 128 in both channels.
        fog.color[2] = 1.0f;
        fog.color[3] = 1.0f;
        fog.start = c.start;
        fog.end = c.end;
        fog.density = c.density;
        // The 4 spare bytes keep the vector from being empty when the table needs no values, so
        // data() points at real storage.
        std::vector<uint8_t> buffer(size_t(table.GetValuesSize()) + 4);
        ColorValues values;
        table.PrepareValues(values, buffer.data());
        EXPECT_EQ(m_Program->ApplyValues(table, buffer.data(), &fog), c.mode);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        DrawFullScreenQuad();
        ExpectNear(ReadPixel(4, 4), Rgba{128, 0, 128, 255}, "mode " + std::to_string(c.mode));
    }
    // Without fog the red stays red.
    m_Program->ApplyValues(Table(), nullptr, nullptr);
    DrawFullScreenQuad();
    EXPECT_EQ(ReadPixel(4, 4), (Rgba{255, 0, 0, 255}));
}

TEST_F(GlslFogGl, LinearFogParameters)
{
    Build(kVaryingRed);
    GpuProgramParameters& table = MakeFogVariant(1);
    GfxFogParams fog;
    fog.mode = 1;
    fog.density = 2.0f;
    fog.start = 2.0f;
    fog.end = 10.0f;
    m_Program->ApplyValues(table, nullptr, &fog);
    const auto params = UniformOf(1, "_vorna_FogParams");
    EXPECT_FLOAT_EQ(params[0], 2.0f * 1.2011224f);
    EXPECT_FLOAT_EQ(params[1], 2.0f * 1.442695f);
    // The range is 10 - 2 = 8, so the scale is -0.125 and the offset 1.25. Multiplied and added,
    // they give 1 at depth 2 (no fog) and 0 at depth 10 (full fog).
    EXPECT_FLOAT_EQ(params[2], -1.0f / 8.0f);
    EXPECT_FLOAT_EQ(params[3], 10.0f / 8.0f);

    // Equal start and end would divide by zero; both linear terms must come out as 0 instead of
    // infinity.
    fog.start = fog.end = 5.0f;
    m_Program->ApplyValues(table, nullptr, &fog);
    const auto flat = UniformOf(1, "_vorna_FogParams");
    EXPECT_EQ(flat[2], 0.0f);
    EXPECT_EQ(flat[3], 0.0f);
}

TEST_F(GlslFogGl, AFailedVariantIsNotTriedAgain)
{
    // A name of the vertex stage that the fog's own declarations collide with.
    Build("#ifdef VERTEX\nattribute vec4 _glesVertex;\nconst float _vorna_FogVar = 1.0;\n"
          "void main() { gl_Position = _glesVertex; }\n#endif\n"
          "#ifdef FRAGMENT\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n");
    ASSERT_TRUE(m_Program->IsSupported()) << m_Log.ConsoleText();
    GpuProgramParameters table;
    ASSERT_EQ(m_Program->CreateFogVariant(2, table, *m_Info->channelBindings), 0);
    EXPECT_EQ(m_Log.Count("-------- failed compiling vertex program:\n"), 1);
    EXPECT_EQ(m_Program->GetVertexShader(2), 0u);
    GLCallRecorder recorder;
    // The failure is remembered: the second request returns 0 without a single GL call, so a
    // broken variant costs one compile and one log entry rather than one on each draw.
    EXPECT_EQ(m_Program->CreateFogVariant(2, table, *m_Info->channelBindings), 0);
    EXPECT_TRUE(recorder.Calls().empty());
    EXPECT_EQ(m_Program->GetGLProgram(2), 0u);
    // Modes outside 1 to 3 are refused with the same 0 as a failed build.
    EXPECT_EQ(m_Program->CreateFogVariant(0, table, *m_Info->channelBindings), 0);
    EXPECT_EQ(m_Program->CreateFogVariant(4, table, *m_Info->channelBindings), 0);
    // Asking for a missing variant draws with variant 0.
    GfxFogParams fog;
    fog.mode = 2;
    EXPECT_EQ(m_Program->ApplyValues(Table(), nullptr, &fog), 0);
}

TEST_F(GlslFogGl, AVariantIsBuiltOnceAndCopiesTheAttributeLocations)
{
    Build(kVaryingRed);
    GpuProgramParameters& table = MakeFogVariant(3);
    GLCallRecorder recorder;
    EXPECT_EQ(m_Program->CreateFogVariant(3, table, *m_Info->channelBindings), 3);
    EXPECT_EQ(recorder.Count("glCreateProgram"), 0);
    // The variant keeps the base program's location for _glesVertex, so a vertex setup made for
    // variant 0 also works when fog is switched on.
    EXPECT_EQ(glGetAttribLocation(m_Program->GetGLProgram(3), "_glesVertex"), 0);
    EXPECT_EQ(table.GetTextureParams().size(), 0u);
}

TEST_F(GlslFogGl, FogPatchedStagesPassTheValidator)
{
    Build(kVaryingRed);
    ScratchFolder folder;
    // The files are rewritten under the same names for each mode. The validator picks the stage
    // from the .vert and .frag endings, and -l links the two, so a varying that does not match
    // between the stages fails as well.
    for (int mode = 1; mode <= 3; ++mode)
    {
        MakeFogVariant(mode);
        const std::string vertex = ShaderText(m_Program->GetVertexShader(mode));
        // The text is read back from GL, so the validator sees just what the driver compiled,
        // including any lines added in front of it.
        const std::string fragment = ShaderText(m_Program->GetFragmentShader(mode));
        EXPECT_NE(vertex.find("_vorna_FogParams"), std::string::npos);
        const std::string vertexPath = folder.WriteFile("fog.vert", vertex);
        const std::string fragmentPath = folder.WriteFile("fog.frag", fragment);
        const ChildRun run = RunChild("/usr/bin/glslangValidator", {"-l", vertexPath, fragmentPath}, folder.Path());
        EXPECT_EQ(run.exitCode, 0) << "mode " << mode << "\n" << vertex << "\n" << fragment << run.out << run.err;
    }
}

// A varying limit for the device, and whether the two-varying form is expected to fit under it.
struct VaryingRoom
{
    int maxVaryings;
    bool twoMore;
};

TEST_F(GlslFogGl, TheTwoVaryingFormNeedsRoomForTwoMore)
{
    // One varying in the vertex text.
    for (const VaryingRoom room : {VaryingRoom{3, true}, VaryingRoom{2, false}})
    {
        // The program belongs to the current device, so it is released before that device is
        // replaced.
        m_Program.reset();
        GfxCapsOverride override;
        override.integers.push_back({GL_MAX_VARYING_VECTORS, room.maxVaryings});
        // The override is a local object, installed only while the device is created and taken out
        // before it goes out of scope. The limit lasts beyond that, as the ASSERT below confirms.
        InstallGfxCapsOverride(&override);
        SetGfxDevice(CreateGfxDeviceGLES20());
        InstallGfxCapsOverride(nullptr);
        ForgetCurrentGlslProgram();
        ASSERT_EQ(GetGraphicsCaps().maxVaryings, room.maxVaryings);
        Build(kVaryingRed);
        MakeFogVariant(1);
        const bool premultiplied =
            ShaderText(m_Program->GetVertexShader(1)).find("_vorna_FogColorPreMul") != std::string::npos;
        EXPECT_EQ(premultiplied, room.twoMore) << room.maxVaryings;
    }
}
}  // namespace

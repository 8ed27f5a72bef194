/*
 * Checks on a live context what the device sends to GL just before a draw: matrices, scale, fog
 * and alpha vectors, textures, and the values of a material and its property block. The usual path
 * is that Build compiles a GLSL text, Use prepares the material's values and hands the program to
 * the device, and BeforeDrawCall does the uploads. The results are then read back as uniforms, as
 * recorded calls or as pixels. Parameters are known by ids from the NameList interner, which
 * therefore has to be installed before a program is built, and an id can be looked up only after
 * that.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GLES/GLCallRecorder.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLES20.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/VertexLightValues.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"

namespace
{
using GLCallFormat::Call;
using GLESTest::ReadPixel;
using GLESTest::Rgba;
using Calls = std::vector<std::string>;

/// Names intern to their position in a list.
class NameList
{
public:
    // The interner is global, so installing it here and removing it in the destructor limits it to
    // the life of one fixture.
    NameList() { InstallGpuProgramNameInterner(&Intern); }
    ~NameList()
    {
        InstallGpuProgramNameInterner(nullptr);
        s_Names.clear();
    }
    // Looks a name up without adding it. The answer is -1 until some program or other caller has
    // interned the name, so tests ask after Build.
    static int32_t Id(const std::string& name)
    {
        const auto at = std::find(s_Names.begin(), s_Names.end(), name);
        return at == s_Names.end() ? -1 : int32_t(at - s_Names.begin());
    }

private:
    // Gives a known name its old id and appends a new one. Nothing is removed before the
    // destructor runs, so ids stay valid for the whole test: the first name gets 0, the second 1.
    static int32_t Intern(const char* name)
    {
        const int32_t id = Id(name);
        if (id != -1)
            return id;
        s_Names.push_back(name);
        return int32_t(s_Names.size() - 1);
    }
    // Static because the interner is a plain function pointer with no object to carry. Two
    // NameLists alive at once would share these names, and the first to go would clear them for
    // both.
    static inline std::vector<std::string> s_Names;
};

/// A material's values by name; everything else zero.
class MaterialValues final : public GpuProgramValueSource
{
public:
    // Keyed by NameList ids; an id that is missing here reads as zeros, or as texture 0.
    std::map<int32_t, std::array<float, 4>> vectors;
    std::map<int32_t, int32_t> textures;

    // A single float is the first component of the vector of that id.
    float GetValue(int32_t id) const override { return GetVector(id)[0]; }
    // The pointer leads into the map or to m_Zero, so it holds only while this object and its
    // entry live.
    const float* GetVector(int32_t id) const override
    {
        const auto at = vectors.find(id);
        return at != vectors.end() ? at->second.data() : m_Zero;
    }
    const float* GetArray(int32_t, int, int& outCount) const override
    {
        outCount = 16;
        return m_Zero;
    }
    // Fills an 80-byte record: the texture id in bytes 0 to 3 and the flags in bytes 12 to 15, the
    // rest zero. A 2D texture (dimension 2) gets the flags 0x102. The copies go through memcpy
    // because out is a plain byte pointer with no promised alignment.
    void PrepareTexture(int32_t id, int dimension, int, uint8_t* out) const override
    {
        std::memset(out, 0, 80);
        const auto at = textures.find(id);
        const int32_t texture = at != textures.end() ? at->second : 0;
        const uint32_t flags = uint32_t(dimension) | 0x100;  // identity matrix
        std::memcpy(out, &texture, 4);
        std::memcpy(out + 12, &flags, 4);
    }
    uint32_t GetBuffer(int32_t) const override { return 0; }

private:
    // Sixteen floats, so the same zeros serve GetVector, whose callers read four, and GetArray,
    // which reports 16.
    float m_Zero[16] = {};
};

// Every per-draw value, kept alive by a uniform that is zero at run time.
const char kPerDrawProgram[] =
    "\n#ifdef VERTEX\n"
    "attribute vec4 _glesVertex;\n"
    "uniform mat4 glstate_matrix_mvp;\n"
    "uniform mat4 glstate_matrix_modelview0;\n"
    "uniform mat4 glstate_matrix_transpose_modelview0;\n"
    "uniform mat4 glstate_matrix_invtrans_modelview0;\n"
    "uniform mat4 _Object2World;\n"
    "uniform mat4 _World2Object;\n"
    "uniform mat3 _glesNormalMatrix;\n"
    "uniform vec4 vorna_Scale;\n"
    "uniform mat4 glstate_matrix_texture0;\n"
    "uniform mat4 glstate_matrix_texture1;\n"
    "uniform mat4 glstate_matrix_texture2;\n"
    "uniform mat4 glstate_matrix_texture3;\n"
    "uniform float _Zero;\n"
    "void main() {\n"
    "  vec4 v = _glesVertex;\n"
    "  vec4 extra = glstate_matrix_modelview0 * v + glstate_matrix_transpose_modelview0 * v\n"
    "      + glstate_matrix_invtrans_modelview0 * v + _Object2World * v + _World2Object * v\n"
    "      + vec4(_glesNormalMatrix * v.xyz, 0.0) + vorna_Scale\n"
    "      + glstate_matrix_texture0 * v + glstate_matrix_texture1 * v\n"
    "      + glstate_matrix_texture2 * v + glstate_matrix_texture3 * v;\n"
    "  gl_Position = glstate_matrix_mvp * v + _Zero * extra;\n"
    "}\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform vec4 _Color;\n"
    "uniform mat4 _Custom;\n"
    "uniform sampler2D _MainTex;\n"
    "uniform float _ZeroToo;\n"
    "void main() { gl_FragColor = _Color + _ZeroToo * (texture2D(_MainTex, vec2(0.5)) + _Custom[1]); }\n"
    "#endif\n";

// The colour alone, and no per-draw value at all.
const char kColorOnly[] =
    "\n#ifdef VERTEX\n"
    "attribute vec4 _glesVertex;\n"
    "void main() { gl_Position = _glesVertex; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform vec4 _Color;\n"
    "void main() { gl_FragColor = _Color; }\n"
    "#endif\n";

// Positions through the model-view-projection, in a material colour.
const char kTransformedColor[] =
    "\n#ifdef VERTEX\n"
    "attribute vec4 _glesVertex;\n"
    "uniform mat4 glstate_matrix_mvp;\n"
    "void main() { gl_Position = glstate_matrix_mvp * _glesVertex; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform vec4 _Color;\n"
    "void main() { gl_FragColor = _Color; }\n"
    "#endif\n";

// Builds a program whose vorna_Scale has the given GLSL type. Multiplying by _Zero, which stays
// zero at run time, keeps the uniform in use without moving the vertices.
std::string ScaleProgram(const char* type)
{
    char text[512];
    std::snprintf(text, sizeof(text),
                  "\n#ifdef VERTEX\n"
                  "attribute vec4 _glesVertex;\n"
                  "uniform %s vorna_Scale;\n"
                  "uniform float _Zero;\n"
                  "void main() { gl_Position = _glesVertex + vec4(vorna_Scale) * _Zero; }\n"
                  "#endif\n"
                  "#ifdef FRAGMENT\n"
                  "void main() { gl_FragColor = vec4(1.0); }\n"
                  "#endif\n",
                  type);
    // The 17 characters replaced below are the length of "vec4(vorna_Scale)". That text must stay
    // in the shader above exactly as it is, or find returns npos and replace throws.
    std::string result = text;
    // vec4(float) and vec4(vec4) are fine; vec2 and vec3 need filling.
    if (std::strcmp(type, "vec2") == 0)
        result.replace(result.find("vec4(vorna_Scale)"), 17, "vec4(vorna_Scale, 0.0, 0.0)");
    else if (std::strcmp(type, "vec3") == 0)
        result.replace(result.find("vec4(vorna_Scale)"), 17, "vec4(vorna_Scale, 0.0)");
    return result;
}

Matrix4x4f Translation(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x, y, z));
    return m;
}

Matrix4x4f Identity()
{
    Matrix4x4f m;
    m.SetIdentity();
    return m;
}

/// Rotation about z by a quarter turn, scaled, then moved: an affine world.
Matrix4x4f SomeWorld(float sx, float sy, float sz)
{
    // The columns carry the scale, so scaling comes first: x goes to (0, sx, 0) and y to (-sy, 0,
    // 0), then the offset (1, -2, 0.5) is added. With the scale (2, 3, 0.5) the point (1, 0, 0)
    // ends at (1, 0, 0.5). The bottom row stays 0 0 0 1.
    Matrix4x4f m;
    m.SetIdentity();
    m.Get(0, 0) = 0.0f;
    m.Get(0, 1) = -sy;
    m.Get(1, 0) = sx;
    m.Get(1, 1) = 0.0f;
    m.Get(2, 2) = sz;
    m.Get(0, 3) = 1.0f;
    m.Get(1, 3) = -2.0f;
    m.Get(2, 3) = 0.5f;
    return m;
}

Matrix4x4f TransposeOf(const Matrix4x4f& m)
{
    Matrix4x4f t;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            t.Get(r, c) = m.Get(c, r);
    return t;
}

// A matrix without an inverse is reported as a failure here, but the caller's comparison still
// goes on.
Matrix4x4f FullInverse(const Matrix4x4f& m)
{
    Matrix4x4f inverse;
    EXPECT_TRUE(InvertMatrix4x4Full(m, inverse));
    return inverse;
}

// Scales the 3 x 3 part of its own copy; the translation column and the bottom row are left alone.
Matrix4x4f UpperScaled(Matrix4x4f m, float s)
{
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            m.Get(r, c) *= s;
    return m;
}

// Compares in storage order, column after column, which is also how glGetUniformfv returns a mat4.
// The tolerance is absolute, not relative to the size of an element.
void ExpectMatrix(const float* actual, const Matrix4x4f& expected, const char* what, float tolerance = 1e-4f)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " element " << i;
}

void ExpectVector(const Vector4f& actual, const Vector4f& expected)
{
    EXPECT_FLOAT_EQ(actual.x, expected.x);
    EXPECT_FLOAT_EQ(actual.y, expected.y);
    EXPECT_FLOAT_EQ(actual.z, expected.z);
    EXPECT_FLOAT_EQ(actual.w, expected.w);
}

class GfxDeviceGLES20DrawGl : public GLESTest::ContextFixture
{
protected:
    // One compiled program with what it needs to be used. The info lives on the heap and is
    // declared before the program, which was constructed from it, so it keeps its address and is
    // destroyed after the program.
    struct Built
    {
        std::unique_ptr<GpuProgramCreateInfo> info;
        std::unique_ptr<GlslGpuProgramGLES20> program;
        std::vector<uint8_t> data;

        GpuProgramParameters& Table() { return *info->parameters; }
        GLuint GL() const { return program->GetGLProgram(0); }
        GLint Location(const char* name) const { return glGetUniformLocation(GL(), name); }
        // Reads a uniform back from GL. A uniform smaller than a mat4 fills only the front of the
        // array, nine floats for a mat3 or four for a vec4, and the rest keeps -777, which also
        // shows when the name has no location.
        std::array<float, 16> Uniform(const char* name) const
        {
            std::array<float, 16> values;
            values.fill(-777.0f);
            glGetUniformfv(GL(), Location(name), values.data());
            return values;
        }
    };

    void SetUp() override
    {
        ContextFixture::SetUp();
        // A failed ASSERT in the base only leaves the base's SetUp, so without this check the
        // device would be created with no usable context.
        if (HasFatalFailure())
            return;
        // Published: the programs bind their textures through the device.
        SetGfxDevice(CreateGfxDeviceGLES20());
        m_Device = static_cast<GfxDeviceGLES20*>(GetGfxDevice());
        ASSERT_NE(m_Device, nullptr);
        // The new context has no program current, so a program remembered from an earlier test
        // must be forgotten before the first one is set.
        ForgetCurrentGlslProgram();
    }
    void TearDown() override
    {
        // The order matters. The recorder goes first so that the cleanup calls run on the real
        // entries, then the programs while the device and the context still exist; the base
        // destroys both of those last.
        m_Recorder.reset();
        m_Built.clear();
        ForgetCurrentGlslProgram();
        ContextFixture::TearDown();
    }

    GfxDeviceGLES20& Device() { return *m_Device; }

    // Compiles the text and readies its parameter table. The result is held by pointer, so the
    // returned reference stays valid when later builds make m_Built grow. EXPECT is used because
    // ASSERT works only in functions that return void.
    Built& Build(const std::string& text)
    {
        auto built = std::make_unique<Built>();
        built->info = std::make_unique<GpuProgramCreateInfo>();
        built->program = std::make_unique<GlslGpuProgramGLES20>(text, *built->info);
        EXPECT_TRUE(built->program->IsSupported());
        EXPECT_NE(built->info->parameters, nullptr);
        built->Table().MakeReady();
        m_Built.push_back(std::move(built));
        return *m_Built.back();
    }

    /// Prepares the material's values and sets the program for the next draws.
    void Use(Built& built, const MaterialValues& material)
    {
        // The 16 spare bytes keep the data pointer from being null for a program whose values take
        // no room.
        built.data.assign(size_t(std::max(built.Table().GetValuesSize(), 0)) + 16, 0);
        built.Table().PrepareValues(material, built.data.data());
        // The program goes into the first slot and the remaining kinds are null; the tables and
        // the data follow the same indexing.
        GpuProgram* programs[kGpuProgramKindCount] = {built.program.get()};
        const GpuProgramParameters* tables[kGpuProgramKindCount] = {&built.Table()};
        const uint8_t* data[kGpuProgramKindCount] = {built.data.data()};
        Device().SetShadersThreadable(programs, tables, data);
    }

    // Starts an empty recording. The old recorder is destroyed first, because a plain assignment
    // would build the new one while the old one was still in the table.
    GLCallRecorder& Record()
    {
        m_Recorder.reset();
        m_Recorder = std::make_unique<GLCallRecorder>();
        return *m_Recorder;
    }
    // Hands over the texts and empties the recorder, so each call returns only what has happened
    // since the last one. Record must have been called before.
    Calls Recorded()
    {
        Calls texts = m_Recorder->Texts();
        m_Recorder->Clear();
        return texts;
    }

    // Draws a rectangle at z = 0 as a strip: lower left, lower right, upper left, upper right. It
    // calls GL directly, so a recorder does not see it. With buffer 0 bound, the attribute pointer
    // is an address in client memory, and the corners have to live only until glDrawArrays
    // returns. The position is taken to be attribute 0.
    void DrawQuad(float x0, float y0, float x1, float y1)
    {
        const float corners[] = {x0, y0, 0, 1, x1, y0, 0, 1, x0, y1, 0, 1, x1, y1, 0, 1};
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, corners);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(0);
    }

    // Declared first, so the interner is in place before SetUp runs and outlasts the programs and
    // the recorder.
    NameList m_Names;
    GfxDeviceGLES20* m_Device = nullptr;
    std::vector<std::unique_ptr<Built>> m_Built;
    std::unique_ptr<GLCallRecorder> m_Recorder;
};

// A file-level counter because the destroyer is a plain function pointer; the test that uses it
// sets it back to zero.
int s_DestroyedSubPrograms = 0;
void CountDestroyedSubProgram(Pennaform::SubProgram*)
{
    ++s_DestroyedSubPrograms;
}
}  // namespace

TEST_F(GfxDeviceGLES20DrawGl, PerDrawMatricesAgreeWithTheMathLibrary)
{
    Built& built = Build(kPerDrawProgram);
    const Matrix4x4f projection = [] {
        Matrix4x4f m;
        m.SetPerspective(60.0f, 1.5f, 0.3f, 100.0f);
        return m;
    }();
    const Matrix4x4f view = Translation(0.25f, -1.0f, -6.0f) * SomeWorld(1, 1, 1);
    const struct
    {
        int normalization;
        Matrix4x4f world;
        // Follows the world's scale only in the rescaling cases: 0.5 for a scale of 2, 0.25 for 4.
        // The 0.25 of the normalizing case does not match its world on purpose, to show that this
        // mode leaves it out of the matrices.
        float inverseScale;
    } kCases[] = {
        {kNoNormalization, SomeWorld(2, 3, 0.5f), 1.0f},
        {kNormalizeNormals, SomeWorld(2, 3, 0.5f), 0.25f},
        {kRescaleNormals, SomeWorld(2, 2, 2), 0.5f},
        {kRescaleNormals, SomeWorld(4, 4, 4), 0.25f},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.normalization);
        Device().SetProjectionMatrix(projection);
        Device().SetViewMatrix(view);
        Device().SetWorldMatrix(c.world);
        Device().SetInverseScale(c.inverseScale);
        Device().SetNormalizationBackface(c.normalization, false);
        Use(built, MaterialValues());
        Device().BeforeDrawCall(false);

        const Matrix4x4f worldView = view * c.world;
        // Only rescaling brings the inverse scale into the normal matrices. For a world scaled by
        // 2, s is 0.5 and the 3 x 3 part becomes a pure rotation again.
        const float s = c.normalization == kRescaleNormals ? c.inverseScale : 1.0f;
        ExpectMatrix(built.Uniform("glstate_matrix_mvp").data(), projection * worldView, "mvp");
        ExpectMatrix(built.Uniform("glstate_matrix_modelview0").data(), worldView, "modelview");
        ExpectMatrix(built.Uniform("glstate_matrix_transpose_modelview0").data(), TransposeOf(worldView),
                     "transpose");
        // The scale is applied before the inversion; applied afterwards it would have to be
        // divided out instead, as the inverse of s times M is the inverse of M over s.
        ExpectMatrix(built.Uniform("glstate_matrix_invtrans_modelview0").data(),
                     TransposeOf(FullInverse(UpperScaled(worldView, s))), "inverse transpose");
        ExpectMatrix(built.Uniform("_Object2World").data(), c.world, "object to world");
        ExpectMatrix(built.Uniform("_World2Object").data(), FullInverse(UpperScaled(c.world, s)), "world to object");
        const std::array<float, 16> normal = built.Uniform("_glesNormalMatrix");
        // A mat3 comes back as nine floats packed by column, so the element at row 1, column 2 is
        // number 7.
        for (int column = 0; column < 3; ++column)
            for (int row = 0; row < 3; ++row)
                EXPECT_NEAR(normal[size_t(column * 3 + row)], worldView.Get(row, column) * s, 1e-5f)
                    << row << ", " << column;
        // The inverse scale arrives in w whatever the normalization mode is, so the mismatched
        // 0.25 does show here.
        const std::array<float, 16> scale = built.Uniform("vorna_Scale");
        EXPECT_EQ((std::array<float, 4>{scale[0], scale[1], scale[2], scale[3]}),
                  (std::array<float, 4>{0, 0, 0, c.inverseScale}));
    }
    // With rescaling, the normal matrices of a uniformly scaled world are
    // those of its rotation alone.
    const std::array<float, 16> normal = built.Uniform("_glesNormalMatrix");
    // The program still holds the last case, a world scaled by 4 with an inverse scale of 0.25,
    // which cancel out. Element 1 is row 1 of column 0.
    const Matrix4x4f rotation = view * SomeWorld(1, 1, 1);
    EXPECT_NEAR(normal[1], rotation.Get(1, 0), 1e-5f);
}

TEST_F(GfxDeviceGLES20DrawGl, TheScaleVectorGoesUpInItsDeclaredComponents)
{
    const struct
    {
        const char* type;
        const char* call;
        int components;
    } kCases[] = {{"float", "glUniform1fv", 1}, {"vec2", "glUniform2fv", 2}, {"vec3", "glUniform3fv", 3},
                  {"vec4", "glUniform4fv", 4}};
    // Component i holds i + 1, so a wrong or shifted component shows in the value read back.
    Device().GetBuiltinParamValues().SetInstanceVectorParam(Vector4f(1, 2, 3, 4));
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.type);
        Built& built = Build(ScaleProgram(c.type));
        // The column count comes from the declared GLSL type and decides which glUniform call is
        // used.
        EXPECT_EQ(built.Table().GetBuiltinParams().vectors[0].columns, c.components);
        Use(built, MaterialValues());
        // The prefix runs up to the comma after the location, so location 1 cannot match a call
        // for location 10.
        const std::string upload = std::string(c.call) + "(" + std::to_string(built.Location("vorna_Scale")) + ",";
        // Counts this uniform's uploads since the last count, because Recorded empties the
        // recorder as it reads.
        const auto uploads = [&] {
            const Calls calls = Recorded();
            return std::count_if(calls.begin(), calls.end(),
                                 [&](const std::string& call) { return call.rfind(upload, 0) == 0; });
        };
        // A fresh recorder leaves out the calls that building and setting the program made, so
        // just the draw's own uploads are counted.
        Record();
        Device().BeforeDrawCall(false);
        EXPECT_EQ(uploads(), 1);
        const std::array<float, 16> values = built.Uniform("vorna_Scale");
        for (int i = 0; i < c.components; ++i)
            EXPECT_EQ(values[size_t(i)], float(i + 1));
        // Unchanged, it is not uploaded again.
        Device().BeforeDrawCall(false);
        EXPECT_EQ(uploads(), 0);
    }
}

TEST_F(GfxDeviceGLES20DrawGl, TextureMatricesByUnitAndTexGen)
{
    Built& built = Build(kPerDrawProgram);
    GLuint names[2] = {0, 0};
    glGenTextures(2, names);
    TextureID ids[2];
    for (int i = 0; i < 2; ++i)
    {
        ids[i] = Device().CreateTextureID();
        // Ties the device's id to a real GL texture, so that SetTexture puts something in the unit
        // and it counts as in use.
        Device().SetNativeTextureForID(ids[i], names[i]);
    }
    const Matrix4x4f view = Translation(1, 2, 3) * SomeWorld(2, 2, 2);
    Device().SetViewMatrix(view);
    const Matrix4x4f unitMatrix = Translation(0.5f, 0.25f, 0) * SomeWorld(1, 1, 1);

    // Units 0 and 1 in use; 2 and 3 are not, whatever their transforms say.
    Device().SetTexture(kGpuProgramFragment, 0, 0, ids[0], 2, 0.0f);
    Device().SetTexture(kGpuProgramFragment, 1, 0, ids[1], 2, 0.0f);
    // Unit 0 is flagged as identity, so its uniform must be the identity although unitMatrix is
    // passed along.
    Device().SetTextureTransform(0, 2, 0, true, unitMatrix);
    Device().SetTextureTransform(2, 2, 0, false, unitMatrix);
    Device().SetTextureTransform(3, 2, 3, false, unitMatrix);
    const float length = 2.0f;  // the length of the view's first column
    // Turns a direction in view space into texture coordinates from 0 to 1. The view stretches a
    // unit direction to length 2, and the factor 0.5 / 2 = 0.25 takes that into account: 2 * 0.25
    // + 0.5 = 1 and -2 * 0.25 + 0.5 = 0. The z component is dropped.
    Matrix4x4f sphereBias;
    sphereBias.SetIdentity();
    sphereBias[0] = sphereBias[5] = 0.5f / length;
    sphereBias[10] = 0.0f;
    sphereBias[12] = sphereBias[13] = 0.5f;
    // Directions must not be moved, so the view's translation is taken out.
    Matrix4x4f rotationOnly = view;
    rotationOnly[12] = rotationOnly[13] = rotationOnly[14] = 0.0f;

    const struct
    {
        int texGen;
        bool identity;
        // Modes 0 and 2 use the unit's matrix alone, mode 3 applies the view before it, and mode 1
        // applies the view's rotation and then the sphere bias. Modes 4 and 5 leave the unit's
        // matrix out, even with the identity flag off, and divide the view's scale of 2 back out.
        Matrix4x4f expected;
    } kCases[] = {
        {0, false, unitMatrix},
        {0, true, Identity()},
        {2, false, unitMatrix},
        {3, false, unitMatrix * view},
        {1, false, unitMatrix * sphereBias * rotationOnly},
        {4, false, UpperScaled(rotationOnly, 1.0f / length)},
        {5, true, UpperScaled(rotationOnly, 1.0f / length)},
    };
    Use(built, MaterialValues());
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.texGen);
        // Only unit 1 changes from case to case; the other three are checked each time to show
        // that they are not disturbed.
        Device().SetTextureTransform(1, 2, c.texGen, c.identity, unitMatrix);
        Device().BeforeDrawCall(false);
        ExpectMatrix(built.Uniform("glstate_matrix_texture0").data(), Identity(), "unit 0");
        ExpectMatrix(built.Uniform("glstate_matrix_texture1").data(), c.expected, "unit 1");
        ExpectMatrix(built.Uniform("glstate_matrix_texture2").data(), Identity(), "unit 2");
        ExpectMatrix(built.Uniform("glstate_matrix_texture3").data(), Identity(), "unit 3");
    }

    // Cleared so that the count below covers just this draw. An unknown mode is logged once and
    // falls back to the identity.
    m_Log.Clear();
    Device().SetTextureTransform(1, 2, 9, false, unitMatrix);
    Device().BeforeDrawCall(false);
    ExpectMatrix(built.Uniform("glstate_matrix_texture1").data(), Identity(), "unknown texgen");
    EXPECT_EQ(m_Log.Count("Unknown TexGen mode 9"), 1);

    Device().DeleteTexture(ids[0]);
    Device().DeleteTexture(ids[1]);
}

TEST_F(GfxDeviceGLES20DrawGl, OnlyTheValuesAProgramUsesAreUploaded)
{
    Built& colorOnly = Build(kColorOnly);
    // The test means nothing if the program has a built-in parameter after all, so it stops here
    // in that case.
    ASSERT_TRUE(colorOnly.Table().GetBuiltinParams().IsEmpty());
    Use(colorOnly, MaterialValues());
    Record();
    Device().BeforeDrawCall(false);
    EXPECT_EQ(m_Recorder->Count("glUniformMatrix4fv"), 0);
    EXPECT_EQ(m_Recorder->Count("glUniformMatrix3fv"), 0);

    Built& transformed = Build(kTransformedColor);
    Use(transformed, MaterialValues());
    // Throws away what building and setting the second program recorded, which leaves the next
    // draw alone in the recorder.
    Recorded();
    Device().BeforeDrawCall(false);
    const GLint mvp = transformed.Location("glstate_matrix_mvp");
    ASSERT_NE(mvp, -1);
    // The contents do not matter, since a pointer is recorded as "ptr" and not by the floats
    // behind it.
    const GLfloat someValues[16] = {};
    const Calls calls = Recorded();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), Call("glUniformMatrix4fv", mvp, 1, GL_FALSE, someValues)), 1);
    // Counts matrix uploads of whatever size. Together with the check above, a total of one means
    // that the model-view-projection was the only matrix sent.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& call) { return call.rfind("glUniformMatrix", 0) == 0; }),
              1);
}

TEST_F(GfxDeviceGLES20DrawGl, FogAndAlphaVectors)
{
    Built& built = Build(kColorOnly);
    Use(built, MaterialValues());
    BuiltinShaderParamValues& values = Device().GetBuiltinParamValues();
    const float d = 0.5f;
    const struct
    {
        int mode;
        float start;
        float end;
        // In linear mode z is -1 / (end - start) and w is end / (end - start): 10 to 110 gives
        // -0.01 and 1.1, so the factor z * distance + w is 1 at 10 and 0 at 110. Equal start and
        // end give zeros instead of a division by zero, and the exponential modes leave both at
        // zero. The first two components grow with the density in all of the modes.
        Vector4f expected;
    } kCases[] = {
        {kFogLinear, 10, 110, Vector4f(d * 1.2011224f, d * 1.442695f, -0.01f, 1.1f)},
        {kFogLinear, 20, 20, Vector4f(d * 1.2011224f, d * 1.442695f, 0, 0)},
        {kFogExp, 10, 110, Vector4f(d * 1.2011224f, d * 1.442695f, 0, 0)},
        {kFogExp2, 10, 110, Vector4f(d * 1.2011224f, d * 1.442695f, 0, 0)},
    };
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.mode);
        GfxFogParams fog;
        fog.mode = c.mode;
        fog.start = c.start;
        fog.end = c.end;
        fog.density = d;
        fog.color[0] = 0.25f;
        fog.color[3] = 1.0f;
        Device().EnableFog(fog);
        // The nines make sure that the expected vector was written by this draw and not left over
        // from the case before.
        values.SetVectorParam(kBuiltinVecFogParams, Vector4f(9, 9, 9, 9));
        Device().BeforeDrawCall(false);
        ExpectVector(values.GetVectorParam(kBuiltinVecFogParams), c.expected);
        ExpectVector(values.GetVectorParam(kBuiltinVecFogColor), Vector4f(0.25f, 0, 0, 1));
    }
    // Without fog the fog vectors are left as they are.
    Device().DisableFog();
    values.SetVectorParam(kBuiltinVecFogParams, Vector4f(9, 9, 9, 9));
    Device().BeforeDrawCall(false);
    ExpectVector(values.GetVectorParam(kBuiltinVecFogParams), Vector4f(9, 9, 9, 9));

    GfxBlendState blend;
    blend.alphaTest = kFuncGreater;
    // The reference is passed next to the blend state rather than inside it, and the draw copies
    // it into all four components.
    Device().SetBlendState(Device().CreateBlendState(blend), 0.375f);
    Device().BeforeDrawCall(false);
    ExpectVector(values.GetVectorParam(kBuiltinVecAlphaTestReference), Vector4f(0.375f, 0.375f, 0.375f, 0.375f));
}

TEST_F(GfxDeviceGLES20DrawGl, ThePropertyBlockGoesUpForOneDraw)
{
    Built& built = Build(kPerDrawProgram);
    // Building the program interned these names; before that, each lookup would answer -1.
    const int32_t color = NameList::Id("_Color");
    const int32_t custom = NameList::Id("_Custom");
    const int32_t mainTex = NameList::Id("_MainTex");
    ASSERT_NE(color, -1);
    ASSERT_NE(mainTex, -1);
    const GpuProgramParameters::TextureParameter* textureParam = built.Table().FindTextureParam(mainTex, 2);
    ASSERT_NE(textureParam, nullptr);
    MaterialValues material;
    material.vectors[color] = {1, 0, 0, 1};
    Use(built, material);
    Device().BeforeDrawCall(false);
    // Green starts at zero, so the green seen later can only come from the block.
    EXPECT_EQ(built.Uniform("_Color")[1], 0.0f);

    GLuint name = 0;
    glGenTextures(1, &name);
    const TextureID texture = Device().CreateTextureID();
    Device().SetNativeTextureForID(texture, name);
    // Words: the texture id, a colour, a matrix, and a colour sent as a
    // matrix (a kind the parameter does not have: not uploaded).
    std::vector<uint32_t> words(1 + 4 + 16 + 16);
    // The block's values are untyped 32-bit words: the texture id goes in as an integer and the
    // floats as their bit patterns, hence the memcpy calls.
    words[0] = uint32_t(texture.m_ID);
    const float green[4] = {0, 1, 0, 1};
    std::memcpy(&words[1], green, sizeof(green));
    Matrix4x4f matrix = Translation(5, 6, 7);
    std::memcpy(&words[5], matrix.GetPtr(), 64);
    // The last field of a record is the index of its first word: 0 for the texture, 1 for green, 5
    // for the matrix and 21 for the colour sent as a matrix. There are 37 words, so that last
    // matrix ends exactly at the end and index 40 lies outside.
    const MaterialPropertyRecord records[] = {
        {mainTex, 1, 1, 0},
        {color, 1, 0, 1},
        {custom, 4, 0, 5},
        {color, 4, 0, 21},
        {NameList::Id("_Zero") + 1000, 1, 0, 1},  // a name the program does not know
        {color, 1, 0, 40},                        // past the values: dropped
    };
    MaterialPropertyBlockView block;
    block.properties = records;
    block.propertyCount = uint32_t(std::size(records));
    block.values = words.data();
    block.valueCount = uint32_t(words.size());
    Device().SetMaterialProperties(block);

    Record();
    Device().BeforeDrawCall(false);
    const Calls calls = Recorded();
    EXPECT_NE(std::find(calls.begin(), calls.end(), Call("glBindTexture", GL_TEXTURE_2D, name)), calls.end());
    // The words from 21 on are zeros, so uploading the mismatched record would have turned the
    // colour black.
    const std::array<float, 16> uploaded = built.Uniform("_Color");
    EXPECT_EQ((std::array<float, 4>{uploaded[0], uploaded[1], uploaded[2], uploaded[3]}),
              (std::array<float, 4>{0, 1, 0, 1}));
    ExpectMatrix(built.Uniform("_Custom").data(), matrix, "custom");
    // The draw uses the block up, so it has to be set again for each draw that needs it.
    EXPECT_TRUE(Device().GetMaterialPropertyRecords().empty());
    EXPECT_TRUE(Device().GetMaterialPropertyValues().empty());

    // The next draw has only the material's own values again.
    Device().BeforeDrawCall(false);
    // The block had overwritten the uniform in GL, so the material's value has to be uploaded
    // again and cannot be skipped as unchanged.
    EXPECT_EQ(built.Uniform("_Color")[0], 1.0f);
    EXPECT_EQ(built.Uniform("_Color")[1], 0.0f);

    // The fixed-function path empties the block too.
    Device().SetMaterialProperties(block);
    // Null arrays leave no program set. The block must still be emptied, or it would carry over to
    // a later draw with a program.
    Device().SetShadersThreadable(nullptr, nullptr, nullptr);
    Device().BeforeDrawCall(false);
    EXPECT_TRUE(Device().GetMaterialPropertyRecords().empty());
    Device().DeleteTexture(texture);
}

TEST_F(GfxDeviceGLES20DrawGl, ThreadableProgramsAreCopiedAndForgotten)
{
    Built& built = Build(kColorOnly);
    EXPECT_FALSE(Device().IsShaderActive());
    MaterialValues material;
    material.vectors[NameList::Id("_Color")] = {0, 0, 1, 1};
    Use(built, material);
    EXPECT_TRUE(Device().IsShaderActive());
    // The device draws with its copy of the values.
    std::fill(built.data.begin(), built.data.end(), 0);
    Device().BeforeDrawCall(false);
    EXPECT_EQ(built.Uniform("_Color")[2], 1.0f);
    // The texgen queries answer false while a user program is set.
    Matrix4x4f identity = Identity();
    // Mode 3 generates coordinates from positions, but a user program hides that. The same
    // transform answers true further down, once no program is active.
    Device().SetTextureTransform(0, 2, 3, true, identity);
    EXPECT_FALSE(Device().UsesPositionTexGen());

    // A program in the fragment slot alone is no GLSL ES program of ours.
    GpuProgram* fragmentOnly[kGpuProgramKindCount] = {nullptr, built.program.get()};
    const GpuProgramParameters* tables[kGpuProgramKindCount] = {nullptr, &built.Table()};
    // Without a program in the first slot the device counts no shader as active, even though the
    // second slot holds one.
    Device().SetShadersThreadable(fragmentOnly, tables, nullptr);
    EXPECT_FALSE(Device().IsShaderActive());
    EXPECT_TRUE(Device().UsesPositionTexGen());

    Use(built, material);
    InstallSubProgramDestroyer(&CountDestroyedSubProgram);
    s_DestroyedSubPrograms = 0;
    // Null is ignored: the destroyer is not called and the current program stays set.
    Device().DestroySubProgram(nullptr);
    EXPECT_EQ(s_DestroyedSubPrograms, 0);
    EXPECT_TRUE(Device().IsShaderActive());
    // The address serves only as a non-null token, since the installed destroyer just counts and
    // does not look at it. Destroying a sub-program also makes the device forget the program it
    // has set.
    Device().DestroySubProgram(reinterpret_cast<Pennaform::SubProgram*>(&built));
    EXPECT_EQ(s_DestroyedSubPrograms, 1);
    EXPECT_FALSE(Device().IsShaderActive());
    // The destroyer is global and has to be removed before other tests run.
    InstallSubProgramDestroyer(nullptr);

    Use(built, material);
    Device().InvalidateState();
    EXPECT_FALSE(Device().IsShaderActive());

    Record();
    Device().UseGLProgram(built.GL());
    Device().UseGLProgram(built.GL());
    Device().UseGLProgram(0);
    // Three requests make two GL calls, because the program that is already current is not set
    // again.
    EXPECT_EQ(Recorded(), (Calls{Call("glUseProgram", built.GL()), Call("glUseProgram", 0)}));
}

TEST_F(GfxDeviceGLES20DrawGl, QuadsDrawnThroughThePreparedProgramFillTheirPixels)
{
    // Pixel units: x and y from 0 to 8 over the 8 x 8 back buffer.
    Matrix4x4f projection;
    projection.SetOrtho(0, 8, 0, 8, -1, 1);
    Device().SetProjectionMatrix(projection);
    Device().SetViewMatrix(Identity());
    // Black does not occur in the expected picture, so a pixel that no quad covers shows up as a
    // failure.
    Device().Clear(kClearColor, ColorRGBAf(0, 0, 0, 1), 1.0f, 0);
    // The quads all lie at z = 0 and overlap, so the depth test has to let each later one
    // overwrite the earlier.
    Device().SetDepthState(Device().CreateDepthState([] {
        GfxDepthState depth;
        depth.depthFunc = kFuncAlways;
        return depth;
    }()));
    // With culling off, the winding of the strip does not matter.
    Device().SetRasterState(Device().CreateRasterState([] {
        GfxRasterState raster;
        raster.cullMode = kCullOff;
        return raster;
    }()));

    Built& built = Build(kTransformedColor);
    MaterialValues material;
    material.vectors[NameList::Id("_Color")] = {1, 0, 0, 1};
    Use(built, material);
    Device().BeforeDrawCall(false);
    DrawQuad(0, 0, 4, 8);

    // The same quad moved right by the world matrix, green by the block.
    Device().SetWorldMatrix(Translation(4, 0, 0));
    const float green[4] = {0, 1, 0, 1};
    uint32_t words[4];
    std::memcpy(words, green, sizeof(words));
    // Starts at word 0 of a block of four words and replaces the material's red for one draw.
    const MaterialPropertyRecord record = {NameList::Id("_Color"), 1, 0, 0};
    MaterialPropertyBlockView block;
    block.properties = &record;
    block.propertyCount = 1;
    block.values = words;
    block.valueCount = 4;
    Device().SetMaterialProperties(block);
    Device().BeforeDrawCall(false);
    DrawQuad(0, 0, 4, 8);

    // A quarter turn about z under a view that moves it back into sight:
    // the 2 x 4 strip at the origin becomes a 4 x 2 strip, in the material's
    // red again.
    Matrix4x4f turn = Identity();
    // Takes (x, y) to (-y, x). The strip's far corner (2, 4) goes to (-4, 2), and the view then
    // adds (6, 2), which gives (2, 4). The strip so covers x from 2 to 6 and y from 2 to 4.
    turn.Get(0, 0) = 0.0f;
    turn.Get(0, 1) = -1.0f;
    turn.Get(1, 0) = 1.0f;
    turn.Get(1, 1) = 0.0f;
    Device().SetViewMatrix(Translation(6, 2, 0));
    Device().SetWorldMatrix(turn);
    Device().BeforeDrawCall(false);
    DrawQuad(0, 0, 2, 4);

    // The turned strip shows only in the rows y = 3 and y = 2, where columns 4 and 5 change from
    // green to red; columns 2 and 3 were red already.
    const char* const kExpected[8] = {
        // rows from the top (y = 7) down; R red, G green
        "RRRRGGGG", "RRRRGGGG", "RRRRGGGG", "RRRRGGGG",
        "RRRRRRGG", "RRRRRRGG", "RRRRGGGG", "RRRRGGGG",
    };
    for (int row = 0; row < 8; ++row)
        for (int x = 0; x < 8; ++x)
        {
            // The picture is written from the top down, while GL counts rows from the bottom.
            const int y = 7 - row;
            const Rgba expected = kExpected[row][x] == 'R' ? Rgba{255, 0, 0, 255} : Rgba{0, 255, 0, 255};
            EXPECT_EQ(ReadPixel(x, y), expected) << x << ", " << y;
        }
}

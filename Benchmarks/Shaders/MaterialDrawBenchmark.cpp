// Draw.Materials1k: 1,000 draws of one small indexed mesh (a quad of two
// triangles), cycling through 10 materials of one GLSL shader whose colour
// differs, on an 8 x 8 framebuffer of a headless llvmpipe context.
//
//   vorna  Material::SetPass, then VBO::DrawVBO through the GL ES device;
//   gl     a minimal raw GL ES loop with the same program text: one
//          glUniform4fv of the colour and glDrawElements per draw.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Benchmarks/Shaders/BenchGLContext.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Runtime/Mono/TextAsset.h"
#include "Runtime/Serialize/Transfer/TagManager.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/ShaderPass.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderRuntimeStartup.h"

namespace
{
constexpr int kSize = 8;
constexpr int kDraws = 1000;
constexpr int kMaterials = 10;

const char kVertexText[] = R"(attribute vec4 _glesVertex;
uniform mat4 glstate_matrix_mvp;
void main ()
{
  gl_Position = glstate_matrix_mvp * _glesVertex;
}
)";
const char kFragmentText[] = R"(uniform lowp vec4 _Color;
void main ()
{
  gl_FragColor = _Color;
}
)";

// Builds the engine shader from the same two program texts that the raw loop compiles, so both
// sides run identical GLSL. Both stages travel in the "vp" program, split by the VERTEX and
// FRAGMENT guards; the "fp" program holds only its header.
std::string ShaderText()
{
    return std::string("Shader \"Bench/UnlitColor\" { Properties { _Color (\"Colour\", Color) = (1, 1, 1, 1) } "
                       "SubShader { Pass { Program \"vp\" { SubProgram \"gles \" { Bind \"vertex\" Vertex \"!!GLES\n"
                       "#ifdef VERTEX\n") +
           kVertexText + "#endif\n#ifdef FRAGMENT\n" + kFragmentText +
           "#endif\n\" } } Program \"fp\" { SubProgram \"gles \" { \"!!GLES\" } } } } }";
}

// Under the raw loop's identity matrix the quad spans half of clip space each way, so it covers 4
// x 4 of the 8 x 8 pixels and fill cost stays small.
const float kPositions[4][3] = {{-0.5f, -0.5f, 0}, {-0.5f, 0.5f, 0}, {0.5f, 0.5f, 0}, {0.5f, -0.5f, 0}};
const uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};

// Shared by the materials and the raw loop, so both draw the same colours. The casts keep the
// division in floats: i = 3 gives (0.3, 0.7, 0.5, 1).
ColorRGBAf MaterialColor(int i)
{
    return ColorRGBAf(float(i) / kMaterials, 1.0f - float(i) / kMaterials, 0.5f, 1.0f);
}

// What the three cases share. A failed set-up leaves it partly filled, so each case tests the
// members it needs before it draws.
struct Bench
{
    std::unique_ptr<HostGLContext> context;
    std::vector<ClassBinding> bindings;
    std::vector<Vorna::Material*> materials;
    VBO* vbo = nullptr;
    int subShader = 0;
    // The raw loop's objects.
    GLuint program = 0;
    // -1 is GL's answer for a uniform it cannot find; setting a uniform at that location is
    // silently ignored.
    GLint colorLocation = -1;
    // Entry 0 holds the vertex positions, entry 1 the indices.
    GLuint buffers[2] = {0, 0};
    std::string error;
};

// The null length array makes GL read the text up to its terminating zero. The compile status is
// not read here: a shader that failed to compile makes the link fail, which MakeRawLoop does
// check.
GLuint Compile(GLenum kind, const char* text)
{
    const GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    return shader;
}

// Needs the context current. On a failed link it sets the error but leaves program non-zero, so
// later runs skip the case instead of building again.
void MakeRawLoop(Bench& bench)
{
    bench.program = glCreateProgram();
    glAttachShader(bench.program, Compile(GL_VERTEX_SHADER, kVertexText));
    glAttachShader(bench.program, Compile(GL_FRAGMENT_SHADER, kFragmentText));
    // An attribute binding takes effect at the next link, so it has to come before glLinkProgram.
    // The raw case feeds its positions to attribute 0.
    glBindAttribLocation(bench.program, 0, "_glesVertex");
    glLinkProgram(bench.program);
    GLint linked = 0;
    glGetProgramiv(bench.program, GL_LINK_STATUS, &linked);
    if (!linked)
    {
        bench.error = "the raw program did not link";
        return;
    }
    // glUniform calls write to the program in use, so this must precede the matrix upload. The
    // matrix is uploaded once because program objects keep their uniform values.
    glUseProgram(bench.program);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    glUniformMatrix4fv(glGetUniformLocation(bench.program, "glstate_matrix_mvp"), 1, GL_FALSE, identity);
    bench.colorLocation = glGetUniformLocation(bench.program, "_Color");
    glGenBuffers(2, bench.buffers);
}

// Hands back a Bench even when a step fails, with error saying which one. The order matters:
// context, device, classes, shader runtime, then the shader and the materials made from it.
Bench* MakeBench()
{
    auto* bench = new Bench();
    // Google Benchmark prints its report to stdout by default, so console output goes to stderr.
    SetConsoleStream(stderr);
    bench->context = MakeBenchGLContext(kSize, bench->error);
    if (bench->context == nullptr)
        return bench;
    SetGfxDevice(CreateGfxDeviceGLES20());
    GetGfxDevice()->SetViewport(0, 0, kSize, kSize);

    bench->bindings.assign(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
    bench->bindings.insert(bench->bindings.end(), GetSerializeClassBindings().begin(),
                           GetSerializeClassBindings().end());
    bench->bindings.push_back(GetTextAssetClassBinding());
    bench->bindings.insert(bench->bindings.end(), GetShaderClassBindings().begin(), GetShaderClassBindings().end());
    CreateObjectRegistryTables(64);
    // The binding list has to be complete by now: the classes are registered from it, then
    // initialised, and the shader and materials are created after that.
    RegisterAllClasses(bench->bindings);
    InitializeAllClasses();
    CallClassInitializers();
    InitializeShaderRuntime();
    LoadDefaultShaderObject();

    auto* shader = static_cast<Shader*>(CreateObjectFromCode(Shader::kClassId, 0, kMemShader, kCreateObjectDefault));
    shader->Reset();
    // Returning here leaves materials empty and vbo null, which is what the two engine cases test.
    if (!shader->SetScript(ShaderText()))
    {
        bench->error = "the shader did not build";
        return bench;
    }
    bench->subShader = shader->GetActiveSubShaderIndex();
    for (int i = 0; i < kMaterials; ++i)
    {
        Vorna::Material* material = Vorna::Material::CreateMaterial(shader, 0);
        material->SetColor(FastPropertyName("_Color"), MaterialColor(i));
        bench->materials.push_back(material);
    }

    VertexBufferData data;
    // One stream of tightly packed positions: three floats a vertex make a stride of 12 bytes, and
    // four vertices fill the 48 bytes of kPositions.
    data.channels[kShaderChannelVertex] = {0, 0, kChannelFormatFloat, 3};
    data.streams[0] = {1u << kShaderChannelVertex, 0, 0, uint8_t(3 * sizeof(float)), 0};
    data.buffer = reinterpret_cast<const uint8_t*>(kPositions);
    data.bufferSize = sizeof(kPositions);
    data.vertexCount = 4;
    bench->vbo = GetGfxDevice()->CreateVBO();
    bench->vbo->UpdateVertexData(data);
    bench->vbo->UpdateIndexData({kIndices, 6});
    return bench;
}

// The first case to run pays for the set-up, before its timed loop. The Bench is not deleted, so
// the context lives until the process ends, and a failed set-up is not tried again.
Bench& GetBench()
{
    static Bench* s_Bench = MakeBench();
    return *s_Bench;
}

void BM_DrawMaterials1k_vorna(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (bench.materials.empty() || bench.vbo == nullptr)
    {
        state.SkipWithError(("no materials: " + bench.error).c_str());
        return;
    }
    for (auto _ : state)
    {
        for (int i = 0; i < kDraws; ++i)
        {
            // Neighbouring draws use different materials, so each SetPass has a new colour to
            // bring in. Over 1,000 draws each of the 10 materials comes up 100 times.
            const ChannelBindings* channels = bench.materials[size_t(i % kMaterials)]->SetPass(0, bench.subShader);
            bench.vbo->DrawVBO(*channels, 0, 6, kPrimitiveTriangles, 0, 4);
        }
        // GL may queue work and return early. Waiting inside the loop charges the rendering to the
        // iteration that asked for it.
        GL().glFinish();
    }
}
BENCHMARK(BM_DrawMaterials1k_vorna)->Name("Draw.Materials1k/vorna")->Unit(benchmark::kMicrosecond);

// The same draws through the pass alone, with one material's sheet: what
// the device and the driver cost without the material's keyword and sheet
// handling.
void BM_DrawMaterials1k_pass(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (bench.materials.empty() || bench.vbo == nullptr)
    {
        state.SkipWithError(("no materials: " + bench.error).c_str());
        return;
    }
    Vorna::Material& material = *bench.materials[0];
    // Pass 0 of the same subshader index that the material case hands to SetPass, so both cases
    // apply the same pass.
    Pennaform::Pass* pass = material.GetShader()->GetParsedForm()->GetSubShader(bench.subShader).GetPass(0);
    for (auto _ : state)
    {
        for (int i = 0; i < kDraws; ++i)
        {
            const ChannelBindings* channels = pass->ApplyPass(material.GetStateHash(), material.GetProperties());
            bench.vbo->DrawVBO(*channels, 0, 6, kPrimitiveTriangles, 0, 4);
        }
        GL().glFinish();
    }
}
BENCHMARK(BM_DrawMaterials1k_pass)->Name("Draw.Materials1k/pass")->Unit(benchmark::kMicrosecond);

void BM_DrawMaterials1k_gl(benchmark::State& state)
{
    Bench& bench = GetBench();
    // Tests the context rather than the materials, since the raw loop uses none of them.
    if (bench.context == nullptr)
    {
        state.SkipWithError(("no context: " + bench.error).c_str());
        return;
    }
    // The calls below go past the device, so what it remembers of GL's state is dropped first.
    GetGfxDevice()->InvalidateState();
    // The library may call this function several times while it settles on an iteration count; the
    // program is built on the first call and kept.
    if (bench.program == 0)
        MakeRawLoop(bench);
    // Also catches an error left by MakeBench, such as a shader that did not build.
    if (!bench.error.empty())
    {
        state.SkipWithError(bench.error.c_str());
        return;
    }
    // Worked out ahead, so the timed loop only picks a row.
    float colors[kMaterials][4];
    for (int i = 0; i < kMaterials; ++i)
    {
        const ColorRGBAf c = MaterialColor(i);
        colors[i][0] = c.r, colors[i][1] = c.g, colors[i][2] = c.b, colors[i][3] = c.a;
    }
    // Needed on each call: MakeRawLoop is skipped after the first, and the engine cases may have
    // put another program in use.
    glUseProgram(bench.program);
    glBindBuffer(GL_ARRAY_BUFFER, bench.buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof(kPositions), kPositions, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, bench.buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(kIndices), kIndices, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    // With a buffer bound, the null pointer means offset 0 into it, and stride 0 means tightly
    // packed, here 12 bytes.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    for (auto _ : state)
    {
        for (int i = 0; i < kDraws; ++i)
        {
            glUniform4fv(bench.colorLocation, 1, colors[i % kMaterials]);
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
        }
        glFinish();
    }
    // The device's shadow copies no longer match what GL has bound.
    GetGfxDevice()->InvalidateState();
}
BENCHMARK(BM_DrawMaterials1k_gl)->Name("Draw.Materials1k/gl")->Unit(benchmark::kMicrosecond);
}  // namespace

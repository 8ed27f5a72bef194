// Draws through the device's vertex buffers against the raw GL loops that do
// the same work, on a 16 x 16 framebuffer of a headless llvmpipe context.
// Each iteration is 1,000 draws and a glFinish.
//
//   Draw.Vbo1k/vorna      SetShadersThreadable (the colour uniform changes at
//                         every draw) and DrawVBO of a 4-quad buffer;
//   Draw.Vbo1k/gl         program and buffers bound once, then glUniform4fv
//                         and glDrawElements;
//   Dynamic.QuadChunks1k/vorna  1,000 chunks of 4 quads (position and colour)
//                         got, filled, released and drawn;
//   Dynamic.QuadChunks1k/gl     glBufferSubData into a ring of 32 GL buffers
//                         and glDrawElements over a static quad index buffer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLES20.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/VBO.h"

namespace
{
constexpr int kSize = 16;
constexpr int kDraws = 1000;
constexpr int kQuads = 4;
// 16 vertices and 24 indices a draw, for both the static buffer and the chunks.
constexpr int kVertices = kQuads * 4;
constexpr int kIndices = kQuads * 6;
// A ring buffer comes round again after 31 other draws. One iteration of 1,000 chunks makes 31
// full rounds and 8 more steps.
constexpr int kRingSize = 32;

// 12 bytes of position and 4 of colour, 16 in all with no padding. The channel offsets, the raw
// attribute pointers and the memory of a dynamic chunk all rely on this layout.
struct Vertex
{
    float position[3];
    uint8_t color[4];
};

// The fragment colour is multiplied by _Color, which keeps the uniform active; MakeBench expects
// it to be the one value parameter.
const char kColorProgram[] =
    "#ifdef VERTEX\n"
    "attribute vec4 _glesVertex;\nattribute vec4 _glesColor;\n"
    "varying lowp vec4 v_Color;\n"
    "void main() { v_Color = _glesColor; gl_Position = _glesVertex; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "varying lowp vec4 v_Color;\n"
    "uniform lowp vec4 _Color;\n"
    "void main() { gl_FragColor = v_Color * _Color; }\n"
    "#endif\n";

int32_t InternColor(const char* name)
{
    return std::strcmp(name, "_Color") == 0 ? 1 : -1;
}

// Answers each vector request with the same colour whatever the id, which is enough for a program
// with one uniform. The pointer stays valid as long as the object does.
class ColorValue final : public GpuProgramValueSource
{
public:
    explicit ColorValue(float red) : m_Color{red, 1.0f, 0.5f, 1.0f} {}
    float GetValue(int32_t) const override { return 0.0f; }
    const float* GetVector(int32_t) const override { return m_Color; }
    const float* GetArray(int32_t, int, int& outCount) const override
    {
        outCount = 0;
        return nullptr;
    }
    void PrepareTexture(int32_t, int, int, uint8_t* out) const override { std::memset(out, 0, 80); }
    uint32_t GetBuffer(int32_t) const override { return 0; }

private:
    float m_Color[4];
};

// Shared by the four benchmarks and never deleted, so no destructor of its members runs at exit.
// The device pointer is borrowed from the global device, while the program is owned here; program
// is null whenever the set-up failed, and then vbo is null too.
struct Bench
{
    std::unique_ptr<HostGLContext> context;
    GfxDeviceGLES20* device = nullptr;
    GpuProgramCreateInfo info;
    std::unique_ptr<GlslGpuProgramGLES20> program;
    std::vector<uint8_t> values[2];
    GLint colorLocation = -1;
    std::vector<Vertex> vertices;
    std::vector<uint16_t> triangleIndices;
    VBO* vbo = nullptr;
    std::string error;
};

/// Four quads side by side over the target.
std::vector<Vertex> QuadVertices()
{
    std::vector<Vertex> vertices;
    for (int quad = 0; quad < kQuads; ++quad)
    {
        // Each quad is half a unit wide in clip space: quad 0 spans -1 to -0.5 and quad 3 spans
        // 0.5 to 1, so together they cover the whole target.
        const float x0 = -1.0f + 0.5f * float(quad);
        const float x1 = x0 + 0.5f;
        const float corners[4][2] = {{x0, -1.0f}, {x1, -1.0f}, {x1, 1.0f}, {x0, 1.0f}};
        // Green rises by 64 a quad, up to 192 for the fourth, which still fits a byte; a fifth
        // quad would wrap to 0.
        for (const auto& corner : corners)
            vertices.push_back({{corner[0], corner[1], 0.0f}, {255, uint8_t(64 * quad), 0, 255}});
    }
    return vertices;
}

// The order matters: a current context comes before any GL call, the framebuffer before the
// device, and the device and name interner before the program. Either early return leaves program
// null, which Ready reports as a skipped benchmark.
Bench* MakeBench()
{
    auto* bench = new Bench();
    SetConsoleStream(stderr);
    bench->context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &bench->error);
    if (bench->context == nullptr || !bench->context->MakeCurrent(&bench->error))
        return bench;
    GLuint framebuffer = 0;
    GLuint renderbuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, kSize, kSize);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
    SetDefaultFramebufferName(framebuffer);
    SetGfxDevice(CreateGfxDeviceGLES20());
    bench->device = static_cast<GfxDeviceGLES20*>(GetGfxDevice());
    bench->device->SetViewport(0, 0, kSize, kSize);

    InstallGpuProgramNameInterner(&InternColor);
    bench->program = std::make_unique<GlslGpuProgramGLES20>(kColorProgram, bench->info);
    GpuProgramParameters* table = bench->info.parameters;
    // The channel bindings are checked here as well, because every draw through the device
    // dereferences them without a further test.
    if (!bench->program->IsSupported() || table == nullptr || table->GetValueParams().size() != 1 ||
        bench->info.channelBindings == nullptr)
    {
        bench->error = "the program did not build with its colour uniform";
        bench->program.reset();
        return bench;
    }
    for (int b = 0; b < 2; ++b)
    {
        bench->values[b].resize(size_t(table->GetValuesSize()));
        // Buffer 0 has red 0 and buffer 1 red 0.5; the other components are equal, so switching
        // buffers is a real change of the uniform.
        table->PrepareValues(ColorValue(float(b) * 0.5f), bench->values[b].data());
    }
    bench->colorLocation = table->GetValueParams()[0].location;

    bench->vertices = QuadVertices();
    for (int quad = 0; quad < kQuads; ++quad)
    {
        const uint16_t a = uint16_t(quad * 4);
        // Two triangles sharing the diagonal from a to a + 2: quad 1 gives 4, 5, 6 and 4, 6, 7.
        for (uint16_t index : {a, uint16_t(a + 1), uint16_t(a + 2), a, uint16_t(a + 2), uint16_t(a + 3)})
            bench->triangleIndices.push_back(index);
    }
    VertexBufferData data;
    data.channels[kShaderChannelVertex] = {0, 0, kChannelFormatFloat, 3};
    // The colour starts at byte 12, after the three floats, and counts as one element of four
    // packed bytes.
    data.channels[kShaderChannelColor] = {0, 12, kChannelFormatColor, 1};
    // Both channels are interleaved in stream 0, with the 16-byte vertex as the stride.
    data.streams[0] = {(1u << kShaderChannelVertex) | (1u << kShaderChannelColor), 0, 0, uint8_t(sizeof(Vertex)),
                       0};
    // Points into the vector held by the bench, which is not changed afterwards, so the data
    // outlives this function.
    data.buffer = reinterpret_cast<const uint8_t*>(bench->vertices.data());
    data.bufferSize = bench->vertices.size() * sizeof(Vertex);
    data.vertexCount = kVertices;
    bench->vbo = bench->device->CreateVBO();
    bench->vbo->UpdateVertexData(data);
    bench->vbo->UpdateIndexData({bench->triangleIndices.data(), uint32_t(kIndices)});
    return bench;
}

void SetProgram(Bench& bench, int which);

/// The driver compiles its draw code for a program and vertex layout, and
/// grows its per-frame memory, over the first frames; neither side should pay
/// for that.
void WarmUp(Bench& bench)
{
    for (int frame = 0; frame < 20; ++frame)
    {
        for (int draw = 0; draw < kDraws; ++draw)
        {
            // Alternates the colour as the timed loop does, so the uniform path is warmed together
            // with the draw: 20,000 draws in all.
            SetProgram(bench, draw & 1);
            bench.vbo->DrawVBO(*bench.info.channelBindings, 0, kIndices, kPrimitiveTriangles, 0, kVertices);
        }
        glFinish();
    }
}

Bench& GetBench()
{
    static Bench* s_Bench = [] {
        Bench* bench = MakeBench();
        // A failed set-up has no vertex buffer or bindings to draw with, so it goes straight to
        // Ready's error. Inside the static's initialiser the warm-up runs once, before whichever
        // benchmark comes first.
        if (bench->program != nullptr)
            WarmUp(*bench);
        return bench;
    }();
    return *s_Bench;
}

bool Ready(benchmark::State& state, Bench& bench)
{
    if (bench.program == nullptr)
    {
        state.SkipWithError(("no GL program: " + bench.error).c_str());
        return false;
    }
    return true;
}

void SetProgram(Bench& bench, int which)
{
    // Only the first slot is filled and the rest are null. All three arrays use the same index, so
    // program, parameter table and values must stay in the same slot.
    GpuProgram* programs[kGpuProgramKindCount] = {bench.program.get()};
    const GpuProgramParameters* parameters[kGpuProgramKindCount] = {bench.info.parameters};
    const uint8_t* data[kGpuProgramKindCount] = {bench.values[which].data()};
    bench.device->SetShadersThreadable(programs, parameters, data);
}

/// Leaves GL as the device's shadow state expects it after a raw loop.
void HandBackToDevice(Bench& bench)
{
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    bench.device->InvalidateState();
    bench.device->SetViewport(0, 0, kSize, kSize);
}

void DrawVboVorna(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!Ready(state, bench))
        return;
    const ChannelBindings& bindings = *bench.info.channelBindings;
    for (auto _ : state)
    {
        for (int draw = 0; draw < kDraws; ++draw)
        {
            // Even draws take buffer 0 and odd ones buffer 1. The last draw of an iteration is
            // number 999, so the first of the next is a change too.
            SetProgram(bench, draw & 1);
            bench.vbo->DrawVBO(bindings, 0, kIndices, kPrimitiveTriangles, 0, kVertices);
        }
        // Inside the timed loop, so the time includes the rendering of the draws and not just
        // their submission.
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}

// Buffers, program and attributes are set up before timing starts, leaving one uniform upload and
// one draw in the inner loop: the least GL that gives the same picture.
void DrawVboGL(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!Ready(state, bench))
        return;
    GLFunctions& gl = GL();
    GLuint buffers[2] = {0, 0};
    gl.glGenBuffers(2, buffers);
    gl.glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    gl.glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(bench.vertices.size() * sizeof(Vertex)), bench.vertices.data(),
                    GL_STATIC_DRAW);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    // Two bytes for each 16-bit index, matching GL_UNSIGNED_SHORT in the draw.
    gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, kIndices * 2, bench.triangleIndices.data(), GL_STATIC_DRAW);
    gl.glUseProgram(bench.program->GetGLProgram(0));
    gl.glEnableVertexAttribArray(0);
    gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
    gl.glEnableVertexAttribArray(1);
    // Normalised, so a colour byte of 255 reaches the shader as 1.0; the pointer argument is a
    // byte offset into the bound buffer.
    gl.glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(12));
    // The colour is the only value parameter, so its four floats are read from the start of each
    // buffer.
    const float* colors[2] = {reinterpret_cast<const float*>(bench.values[0].data()),
                              reinterpret_cast<const float*>(bench.values[1].data())};
    for (auto _ : state)
    {
        for (int draw = 0; draw < kDraws; ++draw)
        {
            gl.glUniform4fv(bench.colorLocation, 1, colors[draw & 1]);
            gl.glDrawElements(GL_TRIANGLES, kIndices, GL_UNSIGNED_SHORT, nullptr);
        }
        gl.glFinish();
    }
    gl.glDeleteBuffers(2, buffers);
    HandBackToDevice(bench);
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}

// The caller provides room for 16 vertices, 256 bytes. Both chunk benchmarks fill through here, so
// the processor's share of the copying is the same on either side.
void FillQuads(Vertex* out, int chunk)
{
    std::memcpy(out, GetBench().vertices.data(), kVertices * sizeof(Vertex));
    // Makes neighbouring chunks differ in one byte; the value wraps, so chunk 256 writes 0 again.
    out[0].color[2] = uint8_t(chunk);
}

void QuadChunksVorna(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!Ready(state, bench))
        return;
    DynamicVBO& dynamic = *bench.device->GetDynamicVBO();
    // Must name the channels of Vertex and no others, because the chunk's memory is written as an
    // array of that struct.
    const uint32_t mask = (1u << kShaderChannelVertex) | (1u << kShaderChannelColor);
    const ChannelBindings& bindings = *bench.info.channelBindings;
    // Set once outside the loop: the chunks all use the same colour, so the uniform plays no part
    // in this timing.
    SetProgram(bench, 0);
    for (auto _ : state)
    {
        for (int chunk = 0; chunk < kDraws; ++chunk)
        {
            void* vertices = nullptr;
            void* indices = nullptr;
            // Asks for 16 vertices and no indices: in quad mode four vertices make a quad, so the
            // index pointer is left unused.
            if (!dynamic.GetChunk(mask, kVertices, 0, kDynamicQuads, &vertices, &indices))
            {
                // Returning at once ends the timed loop after the error, before a null or stale
                // pointer could be filled.
                state.SkipWithError("no chunk");
                return;
            }
            FillQuads(static_cast<Vertex*>(vertices), chunk);
            // The chunk is written before its release and drawn after it; the counts given are
            // those really filled, here the full 16 vertices and no indices.
            dynamic.ReleaseChunk(kVertices, 0);
            dynamic.DrawChunk(bindings);
        }
        glFinish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}

void QuadChunksGL(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!Ready(state, bench))
        return;
    GLFunctions& gl = GL();
    GLuint ring[kRingSize] = {};
    gl.glGenBuffers(kRingSize, ring);
    for (GLuint buffer : ring)
    {
        gl.glBindBuffer(GL_ARRAY_BUFFER, buffer);
        // Storage is allocated once and never grows, and glBufferSubData cannot write past it. A
        // chunk takes 256 of the 1,024 bytes, so up to 16 quads would fit.
        gl.glBufferData(GL_ARRAY_BUFFER, 1024, nullptr, GL_STREAM_DRAW);
    }
    std::vector<uint16_t> quadIndices;
    for (int quad = 0; quad < kQuads; ++quad)
    {
        const uint16_t a = uint16_t(quad * 4);
        // The same two triangles and winding as in MakeBench, each rotated to end on corner a:
        // quad 0 gives 1, 2, 0 and 2, 3, 0.
        for (uint16_t index : {uint16_t(a + 1), uint16_t(a + 2), a, uint16_t(a + 2), uint16_t(a + 3), a})
            quadIndices.push_back(index);
    }
    GLuint indexBuffer = 0;
    gl.glGenBuffers(1, &indexBuffer);
    gl.glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    gl.glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(quadIndices.size() * 2), quadIndices.data(), GL_STATIC_DRAW);
    gl.glUseProgram(bench.program->GetGLProgram(0));
    // The same colour as SetProgram(bench, 0) gives the other side, uploaded once.
    gl.glUniform4fv(bench.colorLocation, 1, reinterpret_cast<const float*>(bench.values[0].data()));
    gl.glEnableVertexAttribArray(0);
    gl.glEnableVertexAttribArray(1);
    std::vector<Vertex> staging(kVertices);
    // Declared outside the timed loop, so the ring carries on from one iteration to the next:
    // after 1,000 chunks it stands at 8, not back at 0.
    int next = 0;
    for (auto _ : state)
    {
        for (int chunk = 0; chunk < kDraws; ++chunk)
        {
            FillQuads(staging.data(), chunk);
            gl.glBindBuffer(GL_ARRAY_BUFFER, ring[next]);
            next = (next + 1) % kRingSize;
            gl.glBufferSubData(GL_ARRAY_BUFFER, 0, kVertices * sizeof(Vertex), staging.data());
            // The attribute pointers are set again for every chunk because GL ties each to the
            // array buffer bound at the time of the call; without this the draw would still read
            // the earlier buffer.
            gl.glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(Vertex), nullptr);
            gl.glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex), reinterpret_cast<void*>(12));
            gl.glDrawElements(GL_TRIANGLES, kIndices, GL_UNSIGNED_SHORT, nullptr);
        }
        gl.glFinish();
    }
    gl.glDeleteBuffers(kRingSize, ring);
    gl.glDeleteBuffers(1, &indexBuffer);
    // Comes after the deletions, so that the device starts again with none of these buffers bound.
    HandBackToDevice(bench);
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}
}  // namespace

BENCHMARK(DrawVboVorna)->Name("Draw.Vbo1k/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(DrawVboGL)->Name("Draw.Vbo1k/gl")->Unit(benchmark::kMicrosecond);
BENCHMARK(QuadChunksVorna)->Name("Dynamic.QuadChunks1k/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(QuadChunksGL)->Name("Dynamic.QuadChunks1k/gl")->Unit(benchmark::kMicrosecond);

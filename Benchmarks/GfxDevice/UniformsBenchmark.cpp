// Uniforms.Apply16: uploading the values of a GL ES program with 16 vec4
// uniforms, on an 8 x 8 framebuffer of a headless llvmpipe context.
//
//   vorna/same     ApplyValues with the values of the last draw: the
//                  per-location cache finds every value unchanged;
//   vorna/changed  ApplyValues alternating between two value buffers that
//                  differ in all 16 uniforms;
//   gl/same, gl/changed  glUniform4fv for each of the 16, every time, from
//                  the same buffers: what a program without a cache issues.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLES20.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"

namespace
{
// Sets the shader's uniforms, the check on the built table and the item count together; the
// registered names say 16 in text of their own.
constexpr int kUniformCount = 16;
constexpr int kSize = 8;

// Built once by GetBench and shared by all four benchmarks, so what one uploads is what the next
// finds in GL. A null program means the set-up stopped early, with the reason in error.
struct Bench
{
    std::unique_ptr<HostGLContext> context;
    GpuProgramCreateInfo info;
    std::unique_ptr<GlslGpuProgramGLES20> program;
    std::vector<uint8_t> values[2];
    std::vector<GLint> locations;
    std::string error;
};

/// Each vector v of buffer b is (b + v, 1, 2, 3).
class OffsetValues final : public GpuProgramValueSource
{
public:
    explicit OffsetValues(float offset) : m_Offset(offset) {}
    float GetValue(int32_t) const override { return 0.0f; }
    const float* GetVector(int32_t id) const override
    {
        // With offset 100, id 5 gives (105, 1, 2, 3), against (5, 1, 2, 3) with offset 0. The
        // result lives in one member that the next call overwrites, so a caller must read it
        // before asking for another vector.
        m_Vector[0] = m_Offset + float(id);
        m_Vector[1] = 1.0f;
        m_Vector[2] = 2.0f;
        m_Vector[3] = 3.0f;
        return m_Vector;
    }
    const float* GetArray(int32_t, int, int& outCount) const override
    {
        outCount = 0;
        return nullptr;
    }
    void PrepareTexture(int32_t, int, int, uint8_t* out) const override { std::memset(out, 0, 80); }
    uint32_t GetBuffer(int32_t) const override { return 0; }

private:
    float m_Offset;
    mutable float m_Vector[4] = {};
};

// Skips the two characters of the prefix and reads the rest as the id, so "_U12" becomes 12; a
// name must have at least those two characters.
int32_t InternByNumber(const char* name)
{
    return std::atoi(name + 2);  // "_U<n>"
}

// Adds every uniform into the position, because a GLSL compiler may drop one that does not affect
// the output, and MakeBench insists on finding all of them.
std::string ProgramText()
{
    std::string declarations;
    std::string sum = "vec4(0.0)";
    for (int i = 0; i < kUniformCount; ++i)
    {
        declarations += "uniform vec4 _U" + std::to_string(i) + ";\n";
        sum += " + _U" + std::to_string(i);
    }
    return "#ifdef VERTEX\nattribute vec4 _glesVertex;\n" + declarations +
           "void main() { gl_Position = _glesVertex + " + sum +
           "; }\n#endif\n#ifdef FRAGMENT\nvoid main() { gl_FragColor = vec4(1.0); }\n#endif\n";
}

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

    // Goes in before the program is built, so that the names met in its source turn into the
    // numbers OffsetValues computes with.
    InstallGpuProgramNameInterner(&InternByNumber);
    bench->program = std::make_unique<GlslGpuProgramGLES20>(ProgramText(), bench->info);
    GpuProgramParameters* table = bench->info.parameters;
    if (!bench->program->IsSupported() || table == nullptr ||
        int(table->GetValueParams().size()) != kUniformCount)
    {
        bench->error = "the program did not build with its 16 uniforms";
        bench->program.reset();
        return bench;
    }
    for (int b = 0; b < 2; ++b)
    {
        bench->values[b].resize(size_t(table->GetValuesSize()));
        // Buffer 0 gets offset 0 and buffer 1 offset 100, so each uniform differs between them in
        // its first component alone.
        table->PrepareValues(OffsetValues(float(b) * 100.0f), bench->values[b].data());
    }
    // Kept in table order, since ApplyGL pairs location i with the four floats at 4 * i.
    for (const GpuProgramParameters::ValueParameter& param : table->GetValueParams())
        bench->locations.push_back(param.location);
    // Uploads buffer 0 before any timing, so the unchanged case has its values in place from the
    // first iteration.
    bench->program->ApplyValues(*table, bench->values[0].data(), nullptr);
    return bench;
}

Bench& GetBench()
{
    static Bench* s_Bench = MakeBench();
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

void ApplyVorna(benchmark::State& state, bool change)
{
    Bench& bench = GetBench();
    if (!Ready(state, bench))
        return;
    const GpuProgramParameters& table = *bench.info.parameters;
    int which = 0;
    for (auto _ : state)
    {
        // Flips 0 to 1 and back, so two neighbouring iterations never use the same buffer.
        if (change)
            which ^= 1;
        benchmark::DoNotOptimize(bench.program->ApplyValues(table, bench.values[which].data(), nullptr));
    }
    // Waits for the driver outside the timed loop, so the figure covers issuing the uploads and
    // not this wait.
    glFinish();
    state.SetItemsProcessed(int64_t(state.iterations()) * kUniformCount);
}

void ApplyGL(benchmark::State& state, bool change)
{
    Bench& bench = GetBench();
    if (!Ready(state, bench))
        return;
    GLFunctions& gl = GL();
    int which = 0;
    for (auto _ : state)
    {
        if (change)
            which ^= 1;
        // The buffer is read as packed vec4s: uniform 3 starts at float 12.
        const float* values = reinterpret_cast<const float*>(bench.values[which].data());
        for (int i = 0; i < kUniformCount; ++i)
            gl.glUniform4fv(bench.locations[size_t(i)], 1, values + 4 * i);
    }
    glFinish();
    state.SetItemsProcessed(int64_t(state.iterations()) * kUniformCount);
}
}  // namespace

// In registration order gl/same rewrites the values of buffer 0 that vorna/same left behind. The
// raw uploads pass by the program's cache, so gl/changed, which can end on buffer 1, comes last.
BENCHMARK_CAPTURE(ApplyVorna, same, false)->Name("Uniforms.Apply16/vorna/same");
BENCHMARK_CAPTURE(ApplyGL, same, false)->Name("Uniforms.Apply16/gl/same");
BENCHMARK_CAPTURE(ApplyVorna, changed, true)->Name("Uniforms.Apply16/vorna/changed");
BENCHMARK_CAPTURE(ApplyGL, changed, true)->Name("Uniforms.Apply16/gl/changed");

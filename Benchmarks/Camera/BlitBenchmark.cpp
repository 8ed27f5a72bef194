// Blit.Copy256: 1,000 copies of one 256 x 256 render texture into another on
// a headless llvmpipe context, ended by glFinish.
//
//   vorna  BlitCopy per copy: the target bound through the render textures,
//          "Hidden/BlitCopy" applied through its material (program, texture,
//          states), the matrices saved and restored, the quad drawn through
//          the device's immediate mode;
//   gl     the raw GL ES loop: one program, the source texture bound and a
//          full-screen quad by glDrawArrays per copy, into a framebuffer
//          bound once.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "BenchWorld.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Textures/RenderTexture.h"

namespace
{
constexpr int kSize = 256;
constexpr int kCopies = 1000;

const char* const kVertexSource = R"(
attribute vec4 _glesVertex;
attribute vec4 _glesMultiTexCoord0;
uniform mat4 glstate_matrix_mvp;
varying mediump vec2 xlv_TEXCOORD0;
void main ()
{
  gl_Position = glstate_matrix_mvp * _glesVertex;
  xlv_TEXCOORD0 = _glesMultiTexCoord0.xy;
})";
const char* const kFragmentSource = R"(
uniform sampler2D _MainTex;
varying mediump vec2 xlv_TEXCOORD0;
void main ()
{
  gl_FragColor = texture2D (_MainTex, xlv_TEXCOORD0);
})";

struct Bench
{
    RenderTexture* source = nullptr;
    RenderTexture* destination = nullptr;
    // The peer's own objects.
    GLuint program = 0;
    GLuint textures[2] = {0, 0};
    GLuint framebuffer = 0;
    GLuint quad = 0;
    std::string error;
    bool ready = false;
};

RenderTexture* MakeTarget()
{
    auto* texture = static_cast<RenderTexture*>(
        CreateObjectFromCode(RenderTexture::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    texture->Reset();
    texture->SetWidth(kSize);
    texture->SetHeight(kSize);
    texture->SetDepthFormat(0);
    texture->FinishLoad(kFinishLoadMadeAtRunTime);
    return texture->Create() ? texture : nullptr;
}

bool MakePeer(Bench& bench)
{
    bench.program = LinkPeerProgram(kVertexSource, kFragmentSource, {"_glesVertex", "_glesMultiTexCoord0"});
    if (bench.program == 0)
        return false;
    glGenTextures(2, bench.textures);
    for (GLuint texture : bench.textures)
    {
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    }
    glGenFramebuffers(1, &bench.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, bench.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, bench.textures[1], 0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // x, y, z, u, v of the 0..1 quad, as the engine's blit draws it.
    const float quad[] = {0, 0, 0.1f, 0, 0, 0, 1, 0.1f, 0, 1, 1, 1, 0.1f, 1, 1, 1, 0, 0.1f, 1, 0};
    glGenBuffers(1, &bench.quad);
    glBindBuffer(GL_ARRAY_BUFFER, bench.quad);
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    GetGfxDevice()->InvalidateState();
    return complete;
}

Bench* MakeBench()
{
    auto* bench = new Bench();
    BenchWorld& world = GetBenchWorld();
    if (!world.ready)
    {
        bench->error = world.error;
        return bench;
    }
    std::ifstream in(std::string(VORNA_BUILTIN_SHADERS) + "/Internal-BlitCopy.shader");
    std::stringstream text;
    text << in.rdbuf();
    auto* shader = static_cast<Shader*>(CreateObjectFromCode(Shader::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
    shader->Reset();
    shader->FinishLoad(kFinishLoadCreatedFromCode);
    shader->SetScript(text.str());
    ScriptMapper* mapper = GetScriptMapper();
    if (mapper == nullptr)
    {
        mapper = static_cast<ScriptMapper*>(
            CreateObjectFromCode(ScriptMapper::kClassId, 0, kMemBaseObject, kCreateObjectDefault));
        mapper->Reset();
        mapper->FinishLoad(kFinishLoadCreatedFromCode);
        SetManagerByIndex(kScriptMapperSlot, mapper);
    }
    mapper->AddShader(shader, shader->GetShaderName());
    bench->source = MakeTarget();
    bench->destination = MakeTarget();
    // The device's video-memory ledger is a function static made by the
    // first render texture, after the device: at exit it would go first and
    // the device's destructor would clear it after it is gone.
    std::atexit([] { SetGfxDevice(nullptr); });
    if (bench->source == nullptr || bench->destination == nullptr || GetBlitCopyMaterial() == nullptr)
    {
        bench->error = "no render textures or no Hidden/BlitCopy";
        return bench;
    }
    if (!MakePeer(*bench))
    {
        bench->error = "the peer's program or framebuffer failed";
        return bench;
    }
    bench->ready = true;
    return bench;
}

Bench& GetBench()
{
    static Bench* s_Bench = MakeBench();
    return *s_Bench;
}

bool Ready(benchmark::State& state, Bench& bench)
{
    if (!bench.ready)
    {
        state.SkipWithError(("not set up: " + bench.error).c_str());
        return false;
    }
    return true;
}

void BM_Copy256_vorna(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!Ready(state, bench))
        return;
    for (auto _ : state)
    {
        for (int i = 0; i < kCopies; ++i)
            BlitCopy(bench.source, bench.destination);
        glFinish();
    }
    RenderTexture::SetActive(nullptr);
}

void BM_Copy256_gl(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!Ready(state, bench))
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, bench.framebuffer);
    glViewport(0, 0, kSize, kSize);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glBindBuffer(GL_ARRAY_BUFFER, bench.quad);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 5 * sizeof(float), nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 5 * sizeof(float),
                          reinterpret_cast<const void*>(3 * sizeof(float)));
    // The 0..1 orthographic projection with near -1 and far 100.
    const float mvp[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, -2.0f / 101.0f, 0, -1, -1, -99.0f / 101.0f, 1};
    glUseProgram(bench.program);
    glUniformMatrix4fv(glGetUniformLocation(bench.program, "glstate_matrix_mvp"), 1, GL_FALSE, mvp);
    glUniform1i(glGetUniformLocation(bench.program, "_MainTex"), 0);
    glActiveTexture(GL_TEXTURE0);
    for (auto _ : state)
    {
        for (int i = 0; i < kCopies; ++i)
        {
            glUseProgram(bench.program);
            glBindTexture(GL_TEXTURE_2D, bench.textures[0]);
            glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
        }
        glFinish();
    }
    glDisableVertexAttribArray(0);
    glDisableVertexAttribArray(1);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The raw loop went behind the device's back.
    GetGfxDevice()->InvalidateState();
}
}  // namespace

BENCHMARK(BM_Copy256_vorna)->Name("Blit.Copy256/vorna")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Copy256_gl)->Name("Blit.Copy256/gl")->Unit(benchmark::kMillisecond);

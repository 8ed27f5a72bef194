// Halos.Render3120: one render of 3,120 halos facing a camera, into the
// 64 x 64 framebuffer of the draw stage on llvmpipe, ended by glFinish.
//
//   vorna  HaloManager::Render: the view-space strip of 21 vertices per halo
//          written into the device's dynamic vertex buffer, the halo
//          material's pass and one draw;
//   gl     the same strip, made once, uploaded with glBufferSubData and drawn
//          with glDrawArrays by a program of the same two stages.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "BenchWorld.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/HaloManager.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/Shader.h"

namespace
{
// Times the engine's halo renderer against hand-written GL on one shared scene. The first case to
// run builds that scene through GetBench, and both cases pass through Ready, which selects the
// draw stage and sets the camera's projection before timing starts. The engine case rebuilds its
// geometry each iteration, while the GL case reads the same halos back from the manager, builds
// the strip beforehand and repeats just upload and draw. Its direct GL calls bypass the device, so
// it ends by undoing its bindings and invalidating the device's state.
constexpr int kHalos = HaloManager::kMaxHalos;

// Positions arrive already in view space, so only the projection is applied here. The attribute is
// fed three floats, and GL fills in w = 1.
const char kGlVertex[] = "attribute vec4 position;\nattribute vec4 color;\nattribute vec2 uv;\n"
                         "uniform mat4 projection;\nvarying lowp vec4 v_color;\nvarying mediump vec2 v_uv;\n"
                         "void main () { gl_Position = projection * position; v_color = color; v_uv = uv; }\n";
const char kGlFragment[] = "uniform sampler2D falloff;\nvarying lowp vec4 v_color;\nvarying mediump vec2 v_uv;\n"
                           "void main () { gl_FragColor = v_color * texture2D (falloff, v_uv).a; }\n";

struct Bench
{
    HaloManager* manager = nullptr;
    Camera* camera = nullptr;
    std::string error;
    bool ready = false;
};

Object* Make(int classId)
{
    Object* object = CreateObjectFromCode(classId, 0, kMemBaseObject, kCreateObjectDefault);
    object->Reset();
    object->FinishLoad(kFinishLoadCreatedFromCode);
    return object;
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
    world.stages[kBenchStageDraw].windowSize = 64;
    UseBenchStage(kBenchStageDraw);
    std::ifstream in(std::string(VORNA_BUILTIN_SHADERS) + "/Internal-Halo.shader");
    std::stringstream text;
    text << in.rdbuf();
    auto* shader = static_cast<Shader*>(Make(Shader::kClassId));
    shader->SetScript(text.str());
    auto* mapper = static_cast<ScriptMapper*>(Make(ScriptMapper::kClassId));
    mapper->AddShader(shader, shader->GetShaderName());
    SetManagerByIndex(kScriptMapperSlot, mapper);

    bench->manager = static_cast<HaloManager*>(Make(HaloManager::kClassId));
    for (int i = 0; i < kHalos; ++i)
    {
        const int32_t handle = bench->manager->AddHalo();
        // Lays the halos out 60 to a row with seven repeating depths. Halo 125 has column 5 and
        // row 2, giving x = -5, y = -4.6 and z = 20 + 6 = 26.
        const Vector3f position(float(i % 60) * 0.2f - 6.0f, float(i / 60) * 0.2f - 5.0f, 20.0f + float(i % 7));
        bench->manager->UpdateHalo(handle, position, ColorRGBA32(40, 60, 80, 255), 0.5f, 1);
    }
    // The camera stays off the render manager's list: only its matrices are read.
    Vorna::GameObject* eye = Vorna::CreateGameObjectFromCode("halo camera");
    eye->AttachComponent(*static_cast<Transform*>(Make(Transform::kClassId)));
    bench->camera = static_cast<Camera*>(Make(Camera::kClassId));
    eye->AttachComponent(*bench->camera);
    bench->camera->ResetAspect();
    bench->ready = true;
    return bench;
}

Bench& GetBench()
{
    // Built on first use and never freed, so both cases and repeated runs share one set of halos.
    // A failed build is kept too and is not tried again.
    static Bench* s_Bench = MakeBench();
    return *s_Bench;
}

// SkipWithError does not leave the calling function, so the result tells the caller to return. The
// stage is selected on each call because another benchmark may have switched it.
bool Ready(benchmark::State& state, Bench& bench)
{
    if (!bench.ready)
    {
        state.SkipWithError(("no GL context: " + bench.error).c_str());
        return false;
    }
    UseBenchStage(kBenchStageDraw);
    GetGfxDevice()->SetProjectionMatrix(bench.camera->GetProjectionMatrix());
    return true;
}

void BM_Halos_vorna(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!Ready(state, bench))
        return;
    for (auto _ : state)
    {
        bench.manager->Render(*bench.camera, nullptr);
        // Waits for the drawing to complete, so the iteration's time includes rasterisation and
        // not just the queuing of commands.
        glFinish();
    }
}

void BM_Halos_gl(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!Ready(state, bench))
        return;
    const Matrix4x4f view = bench.camera->GetWorldToCameraMatrix();
    std::vector<HaloVertex> strip(size_t(kHalos) * HaloManager::kVerticesPerHalo);
    for (int i = 0; i < kHalos; ++i)
    {
        const HaloManager::Halo& halo = bench.manager->GetHalos()[size_t(i)];
        const Vector3f p = view.MultiplyPoint3(halo.position);
        WriteHaloVertices(&strip[size_t(i) * HaloManager::kVerticesPerHalo], p, halo.size,
                          FadeHaloColor(halo.color, p.z, halo.size));
    }
    // The names are listed in the order of the attribute indices 0, 1 and 2 that the pointer setup
    // below uses.
    const GLuint program = LinkPeerProgram(kGlVertex, kGlFragment, {"position", "color", "uv"});
    if (program == 0)
    {
        state.SkipWithError("the peer's program does not link");
        return;
    }
    glUseProgram(program);
    glUniformMatrix4fv(glGetUniformLocation(program, "projection"), 1, GL_FALSE,
                       bench.camera->GetProjectionMatrix().GetPtr());
    glUniform1i(glGetUniformLocation(program, "falloff"), 0);
    uint8_t texels[64 * 64];
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
        {
            // Samples at texel centres mapped to -1..1, with alpha 1 - r where r is the squared
            // distance from the middle. For x = 48, y = 32, dx is 0.516 and dy 0.016, so r is
            // about 0.266 and the stored value is 187. The corners have r above 1 and store 0.
            const float dx = (x + 0.5f) / 32.0f - 1.0f, dy = (y + 0.5f) / 32.0f - 1.0f;
            const float r = dx * dx + dy * dy;
            texels[y * 64 + x] = uint8_t(255.0f * (r < 1.0f ? 1.0f - r : 0.0f));
        }
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, 64, 64, 0, GL_ALPHA, GL_UNSIGNED_BYTE, texels);
    // Only level 0 is uploaded. The default minifying filter expects mipmaps and would leave the
    // texture incomplete, so the shader would not read these texels.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    GLuint buffer = 0;
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const GLsizeiptr bytes = GLsizeiptr(strip.size() * sizeof(HaloVertex));
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STREAM_DRAW);
    // The last arguments are byte offsets into the bound buffer: position at 0, colour at 12, uv
    // at 16. They have to follow the layout of HaloVertex. Colour bytes are normalised, so 255
    // reaches the shader as 1.0.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(HaloVertex), nullptr);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(HaloVertex), reinterpret_cast<void*>(12));
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(HaloVertex), reinterpret_cast<void*>(16));
    for (GLuint a = 0; a < 3; ++a)
        glEnableVertexAttribArray(a);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Adds each halo to what is already in the framebuffer, so the result does not depend on the
    // order of the halos.
    glBlendFunc(GL_ONE, GL_ONE);
    for (auto _ : state)
    {
        glBufferSubData(GL_ARRAY_BUFFER, 0, bytes, strip.data());
        glDrawArrays(GL_TRIANGLE_STRIP, 0, GLsizei(strip.size()));
        glFinish();
    }
    for (GLuint a = 0; a < 3; ++a)
        glDisableVertexAttribArray(a);
    glDisable(GL_BLEND);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glDeleteBuffers(1, &buffer);
    glDeleteTextures(1, &texture);
    glUseProgram(0);
    glDeleteProgram(program);
    // The raw loop went behind the device's back.
    GetGfxDevice()->InvalidateState();
}
}  // namespace

BENCHMARK(BM_Halos_vorna)->Name("Halos.Render3120/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Halos_gl)->Name("Halos.Render3120/gl")->Unit(benchmark::kMicrosecond);

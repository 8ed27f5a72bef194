// Camera.Clear8: one frame of 8 on-screen cameras, each clearing its own
// 16 x 32 tile of a 64 x 64 framebuffer, with no renderers, on a headless
// llvmpipe context, ended by glFinish.
//
//   vorna  the render manager's frame: per camera its set-up (target,
//          viewport, matrices, built-in shader values) and its clear through
//          the GL ES device;
//   gl     the raw GL ES loop: glViewport, glScissor, glClearColor and
//          glClear per camera.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "BenchWorld.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/GfxDevice.h"

namespace
{
constexpr int kSize = 64;
constexpr int kCameras = 8;
constexpr int kTileWidth = 16;
constexpr int kTileHeight = 32;

struct Bench
{
    std::string error;
    bool ready = false;
};

/// The tile of camera i: four across, two up.
void TileOf(int i, int& outX, int& outY)
{
    outX = (i % 4) * kTileWidth;
    outY = (i / 4) * kTileHeight;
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
    BenchStage& stage = world.stages[kBenchStageClear];
    stage.windowSize = kSize;
    UseBenchStage(kBenchStageClear);
    for (int i = 0; i < kCameras; ++i)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("camera");
        auto* transform = static_cast<Transform*>(CreateObjectFromCode(Transform::kClassId, 0, kMemBaseObject, 0));
        transform->Reset();
        transform->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject->AttachComponent(*transform);
        auto* camera = static_cast<Camera*>(CreateObjectFromCode(Camera::kClassId, 0, kMemBaseObject, 0));
        camera->Reset();
        camera->SetDepthField(float(i));
        camera->FinishLoad(kFinishLoadCreatedFromCode);
        int x, y;
        TileOf(i, x, y);
        camera->SetNormalizedViewportRect(
            Rectf(float(x) / kSize, float(y) / kSize, float(kTileWidth) / kSize, float(kTileHeight) / kSize));
        camera->SetClearFlags(kCameraClearSolidColor);
        camera->SetBackgroundColor(ColorRGBAf(float(i) / kCameras, 0.5f, 0.25f, 1.0f));
        gameObject->AttachComponent(*camera);
        gameObject->Activate();
        stage.cameras.push_back(camera);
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
        state.SkipWithError(("no GL context: " + bench.error).c_str());
        return false;
    }
    UseBenchStage(kBenchStageClear);
    if (GetRenderManager().GetOnscreenCameras().size() != size_t(kCameras))
    {
        state.SkipWithError("the cameras were not listed");
        return false;
    }
    return true;
}

void BM_Clear8_vorna(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!Ready(state, bench))
        return;
    RenderManager& manager = GetRenderManager();
    for (auto _ : state)
    {
        manager.RenderCameras();
        glFinish();
    }
}

void BM_Clear8_gl(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!Ready(state, bench))
        return;
    // The device has the framebuffer bound; the loop leaves the scissor as
    // the cameras do.
    for (auto _ : state)
    {
        for (int i = 0; i < kCameras; ++i)
        {
            int x, y;
            TileOf(i, x, y);
            glViewport(x, y, kTileWidth, kTileHeight);
            glEnable(GL_SCISSOR_TEST);
            glScissor(x, y, kTileWidth, kTileHeight);
            glClearColor(float(i) / kCameras, 0.5f, 0.25f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
            glDisable(GL_SCISSOR_TEST);
        }
        glFinish();
    }
    // The raw loop went behind the device's back.
    GetGfxDevice()->InvalidateState();
}
}  // namespace

BENCHMARK(BM_Clear8_vorna)->Name("Camera.Clear8/vorna");
BENCHMARK(BM_Clear8_gl)->Name("Camera.Clear8/gl");

// The one world every case of bench_camera runs in: a headless GL ES context
// with a 64 x 64 framebuffer, the GL ES device, the class registry and the
// engine's services, set up once for the whole binary.
//
// Each case builds its own content (stage) in that world once and calls
// UseBenchStage before its loop, which leaves the world as the case measured
// it alone: only the stage's cameras are enabled, only the cull case sees the
// culling scene's pipeline hooks, and the draw case's renderers leave the
// culling scene while the cull case runs.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/Camera/CameraServices.h"
#include "Runtime/Core/Object/EngineClassList.h"

class Camera;
namespace Vorna
{
class GameObject;
}

enum BenchStageId
{
    kBenchStageClear,
    kBenchStageCull,
    kBenchStageDraw,
    kBenchStageOcclusion,
    kBenchStageCount
};

struct BenchStage
{
    /// Enabled while the stage is in use, disabled otherwise.
    std::vector<Camera*> cameras;
    /// Game objects whose renderers are active only while the stage is in use.
    std::vector<Vorna::GameObject*> sceneObjects;
    /// The window of the render manager while the stage is in use.
    int windowSize = 64;
    /// Whether the stage runs with the culling scene's pipeline hooks; the
    /// others run with none, as the render manager alone.
    bool sceneHooks = false;
    /// World-wide state the stage needs (scene data), set up after its
    /// objects are active and taken down before another stage's are.
    void (*enter)() = nullptr;
    void (*leave)() = nullptr;
};

struct BenchWorld
{
    std::unique_ptr<HostGLContext> context;
    std::vector<ClassBinding> bindings;
    CameraPipelineHooks installedHooks;
    BenchStage stages[kBenchStageCount];
    int current = -1;
    std::string error;
    bool ready = false;
};

constexpr int kBenchFramebufferSize = 64;

/// "Bench/Unlit": one GLSL pass drawing the material's "_Color", opaque.
extern const char kBenchUnlitShader[];

/// The world, set up on first use.
BenchWorld& GetBenchWorld();

/// Makes the stage the world's current one (see above).
void UseBenchStage(BenchStageId stage);

/// The raw GL peers' program: both stages compiled and linked, attribute i
/// bound to the i-th name. 0 when a stage does not compile or the program does
/// not link. The shaders go with the program.
unsigned LinkPeerProgram(const char* vertexSource, const char* fragmentSource,
                         std::initializer_list<const char*> attributes);

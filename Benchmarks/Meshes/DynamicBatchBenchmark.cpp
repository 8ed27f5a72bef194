// Draw.DynamicBatch300: 300 mesh renderers of one 24-vertex cube each (its
// own mesh, positions and colours), on a grid, into a 64 x 64 colour target
// on a headless llvmpipe context through the GL ES device, ended by glFinish.
//
//   vorna      every renderer handed to a BatchRenderer, which flushes them
//              as one dynamic batch (vertices transformed into the dynamic
//              buffer's chunk, one draw);
//   unbatched  every renderer drawn alone: its world matrix set, then
//              DrawMeshSubMesh (one draw each).
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/Core/Messages/MessageIdentifier.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLES20.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Meshes/BatchRenderer.h"
#include "Runtime/Meshes/Mesh.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/MeshScriptAccess.h"

namespace
{
// The side in pixels of the colour and depth-stencil renderbuffers and of the viewport, which have
// to agree.
constexpr int kSize = 64;
// MakeBench lays these out 20 to a row, so 300 fills rows 0 to 14. The registered benchmark names
// also carry the number and have to change with it.
constexpr int kRenderers = 300;

// One source holds both stages: VERTEX and FRAGMENT pick the half to compile, and the varying
// stands outside both so that they share its declaration. Position goes through the combined
// matrix alone, so vertices drawn one mesh at a time and vertices already transformed by the batch
// can use the same program.
const char kVertexColorProgram[] =
    "varying lowp vec4 v_Color;\n"
    "#ifdef VERTEX\n"
    "attribute vec4 _glesVertex;\n"
    "attribute vec4 _glesColor;\n"
    "uniform mat4 glstate_matrix_mvp;\n"
    "void main() { v_Color = _glesColor; gl_Position = glstate_matrix_mvp * _glesVertex; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "void main() { gl_FragColor = v_Color; }\n"
    "#endif\n";

// Gives every name the same -1, so no property can be told from another by its id. The benchmark
// can do with that because NoValues ignores the id it is asked for.
int32_t InternNothing(const char*)
{
    return -1;
}

// A value source that answers each query with zero or nothing. PrepareValues needs a source to
// read from, although the program above declares no uniform besides its matrix.
class NoValues final : public GpuProgramValueSource
{
public:
    float GetValue(int32_t) const override { return 0.0f; }
    // The pointer is to a member, so it is good for as long as this object lives. At the
    // PrepareValues call the object is a temporary, which lasts until that call has returned.
    const float* GetVector(int32_t) const override { return m_Zero; }
    const float* GetArray(int32_t, int, int& outCount) const override
    {
        outCount = 0;
        return nullptr;
    }
    // Clears 80 bytes whatever the arguments, so out must have room for that many.
    void PrepareTexture(int32_t, int, int, uint8_t* out) const override { std::memset(out, 0, 80); }
    uint32_t GetBuffer(int32_t) const override { return 0; }

private:
    float m_Zero[4] = {};
};

// What both cases share, built once by MakeBench. Ready stays false on each early return there,
// and the cases must not use the other fields until Ready() has passed.
struct Bench
{
    std::unique_ptr<HostGLContext> context;
    std::vector<ClassBinding> bindings;
    // Handed to the program's constructor and read afterwards for the channel bindings and the
    // parameters, so it is kept beside the program.
    GpuProgramCreateInfo info;
    std::unique_ptr<GlslGpuProgramGLES20> program;
    // BeginFrame hands the device a raw pointer into this buffer, so it must not be resized once
    // frames are being drawn.
    std::vector<uint8_t> values;
    std::vector<MeshRenderer*> renderers;
    std::string error;
    bool ready = false;
};

// Creates an object, resets it and finishes its load, in that order. The cast is unchecked and
// relies on T::kClassId naming T itself; the classes must be registered before the first call.
template <class T>
T* New()
{
    Object* object = CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
    object->Reset();
    object->FinishLoad(kFinishLoadCreatedFromCode);
    return static_cast<T*>(object);
}

/// A cube of half-size h with four vertices a face (24), its faces shaded
/// from the given colour.
Mesh* MakeCube(float h, ColorRGBA32 color)
{
    // Each row goes round one face, so corners 0, 1, 2 and 0, 2, 3 split it into two triangles.
    // The order also makes the cross product of the first two edges point outwards on all six
    // faces; reordering corners would flip a face.
    static const float kCorners[6][4][3] = {
        {{-1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}}, {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},
        {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}}, {{-1, 1, -1}, {-1, 1, 1}, {1, 1, 1}, {1, 1, -1}},
        {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}}, {{1, -1, -1}, {1, 1, -1}, {1, 1, 1}, {1, -1, 1}},
    };
    std::vector<Vector3f> positions;
    std::vector<ColorRGBA32> colors;
    std::vector<int32_t> triangles;
    for (int face = 0; face < 6; ++face)
    {
        // Taken before the face's corners are added, so it is the index of its first vertex: 0, 4,
        // 8 and so on to 20.
        const int first = int(positions.size());
        ColorRGBA32 shaded = color;
        // Darkens red alone, from a fresh copy for each face so that the steps do not compound.
        // The product is computed as int, and a red of 255 gives 255, 212, 170, 127, 85 and 42.
        shaded.r = uint8_t(shaded.r * (6 - face) / 6);
        for (const auto& corner : kCorners[face])
        {
            positions.emplace_back(corner[0] * h, corner[1] * h, corner[2] * h);
            colors.push_back(shaded);
        }
        // The third face, with first = 8, adds 8, 9, 10, 8, 10, 11. Six faces make 36 indices.
        for (int k : {0, 1, 2, 0, 2, 3})
            triangles.push_back(first + k);
    }
    auto* mesh = New<Mesh>();
    MeshScripting::SetVertices(*mesh, positions.data(), positions.size());
    MeshScripting::SetColors32(*mesh, colors.data(), colors.size());
    mesh->SetIndicesFromInts(triangles.data(), triangles.size(), 0, kMeshTriangles);
    return mesh;
}

Bench* MakeBench()
{
    auto* bench = new Bench();
    SetConsoleStream(stderr);
    // The context has to be current before the GL calls below. If either step fails, the bench
    // goes back with ready still false.
    bench->context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &bench->error);
    if (bench->context == nullptr || !bench->context->MakeCurrent(&bench->error))
        return bench;
    GLuint framebuffer = 0;
    GLuint renderbuffers[2] = {0, 0};
    glGenFramebuffers(1, &framebuffer);
    glGenRenderbuffers(2, renderbuffers);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[0]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, kSize, kSize);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffers[1]);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, kSize, kSize);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffers[0]);
    // GL ES 2 has no combined attachment point, so the one packed renderbuffer is attached twice,
    // as depth and as stencil.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
    // Set before the device is created, while the framebuffer made above is still bound.
    SetDefaultFramebufferName(framebuffer);
    SetGfxDevice(CreateGfxDeviceGLES20());
    GfxDevice* device = GetGfxDevice();
    if (device == nullptr)
    {
        bench->error = "no GL ES device";
        return bench;
    }
    device->SetViewport(0, 0, kSize, kSize);

    bench->bindings.assign(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
    bench->bindings.insert(bench->bindings.end(), GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
    bench->bindings.insert(bench->bindings.end(), GetRendererClassBindings().begin(),
                           GetRendererClassBindings().end());
    // The order matters: tables first, then registration, then initialization, then the message
    // tables. New() and the game objects further down depend on all of it.
    CreateObjectRegistryTables(64);
    RegisterAllClasses(bench->bindings);
    InitializeAllClasses();
    CallClassInitializers();
    InitializeMessageIdentifiers();
    BuildMessageDispatchTable();
    InstallMeshBatchingRoutines();

    // Installed before the program is built, so that names interned during its construction
    // already go through it.
    InstallGpuProgramNameInterner(&InternNothing);
    bench->program = std::make_unique<GlslGpuProgramGLES20>(kVertexColorProgram, bench->info);
    // The bindings are checked here because both cases use the pointer later without a test of
    // their own.
    if (!bench->program->IsSupported() || bench->info.channelBindings == nullptr)
    {
        bench->error = "the vertex-colour program does not compile";
        return bench;
    }
    // At least one byte, so that data() has storage behind it even when the program has no values.
    bench->values.resize(size_t(std::max(bench->info.parameters->GetValuesSize(), 1)));
    // Done once, as the values do not change; each frame reuses the same bytes and the timed loops
    // do not pay for preparing them.
    bench->info.parameters->PrepareValues(NoValues(), bench->values.data());

    // 20 x 15 cubes over the whole target, each its own mesh.
    for (int i = 0; i < kRenderers; ++i)
    {
        ColorRGBA32 color;
        color.r = 255;
        // The cast wraps modulo 256: cube 40 gets green 280 - 256 = 24 and blue 520 - 512 = 8, so
        // neighbours differ in colour.
        color.g = uint8_t(i * 7);
        color.b = uint8_t(i * 13);
        color.a = 255;
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("cube");
        auto* transform = New<Transform>();
        gameObject->AttachComponent(*transform);
        // With identity view and projection these are clip-space positions. Cube 0 sits at (-0.95,
        // -0.93) and cube 299, in column 19 and row 14, at (0.95, 0.82). A half-size of 0.04 makes
        // each cube 0.08 wide, which leaves gaps and keeps the grid inside the target.
        transform->SetPosition(Vector3f(-0.95f + 0.1f * float(i % 20), -0.93f + 0.125f * float(i / 20), 0.0f));
        auto* filter = New<MeshFilter>();
        gameObject->AttachComponent(*filter);
        auto* renderer = New<MeshRenderer>();
        gameObject->AttachComponent(*renderer);
        gameObject->Activate();
        filter->SetSharedMesh(PPtr<Mesh>(MakeCube(0.04f, color)));
        renderer->GetWorldAABB();
        bench->renderers.push_back(renderer);
    }
    bench->ready = true;
    return bench;
}

Bench& GetBench()
{
    // Built on the first call, by whichever case runs first and before its timed loop. The Bench
    // is not deleted, so its context and program are not torn down during static destruction.
    static Bench* s_Bench = MakeBench();
    return *s_Bench;
}

// On failure it marks the run as skipped with the stored error, and the caller must return before
// touching the device.
bool Ready(benchmark::State& state, Bench& bench)
{
    if (!bench.ready)
    {
        state.SkipWithError(("no GL context: " + bench.error).c_str());
        return false;
    }
    return true;
}

/// The program and the matrices of both cases, and a cleared target.
void BeginFrame(Bench& bench)
{
    // The cast holds because MakeBench installed the GLES device, and this runs only after Ready()
    // has passed.
    auto& device = static_cast<GfxDeviceGLES20&>(*GetGfxDevice());
    Matrix4x4f identity;
    identity.SetIdentity();
    // Only the first entry of each array is filled; the others are null by aggregate
    // initialization. The single program carries both stages.
    GpuProgram* programs[kGpuProgramKindCount] = {bench.program.get()};
    const GpuProgramParameters* parameters[kGpuProgramKindCount] = {bench.info.parameters};
    const uint8_t* data[kGpuProgramKindCount] = {bench.values.data()};
    device.SetViewMatrix(identity);
    device.SetProjectionMatrix(identity);
    device.SetShadersThreadable(programs, parameters, data);
    device.Clear(kClearColor, ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
    // Reset every frame, so the draws counter read after a loop is that of the last frame and not
    // a sum over iterations.
    device.ResetFrameStats();
}

void BM_DynamicBatch300_vorna(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!Ready(state, bench))
        return;
    const ChannelBindings* channels = bench.info.channelBindings;
    // One renderer object serves all iterations; the Flush in each of them draws what was added
    // before the frame ends.
    BatchRenderer batch;
    for (auto _ : state)
    {
        BeginFrame(bench);
        for (MeshRenderer* renderer : bench.renderers)
            batch.Add(*renderer, 0, channels, renderer->GetWorldMatrix(), renderer->GetTransformType());
        batch.Flush();
        // Waits until the rendering is complete, so the time covers the drawing itself and not
        // just the submission of commands.
        glFinish();
    }
    state.counters["draws"] = double(GetGfxDevice()->GetFrameStats().drawCalls);
}

void BM_DynamicBatch300_unbatched(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!Ready(state, bench))
        return;
    const ChannelBindings& channels = *bench.info.channelBindings;
    for (auto _ : state)
    {
        BeginFrame(bench);
        for (MeshRenderer* renderer : bench.renderers)
        {
            // Set before each draw, or the cube would be drawn with the matrix of the one before
            // it.
            SetWorldMatrixOnDevice(renderer->GetWorldMatrix(), renderer->GetTransformType());
            // Submesh 0 is the one MakeCube gave its indices to.
            DrawMeshSubMesh(channels, *renderer->GetMeshForRendering(), 0);
        }
        glFinish();
    }
    state.counters["draws"] = double(GetGfxDevice()->GetFrameStats().drawCalls);
}
}  // namespace

BENCHMARK(BM_DynamicBatch300_vorna)->Name("Draw.DynamicBatch300/vorna");
BENCHMARK(BM_DynamicBatch300_unbatched)->Name("Draw.DynamicBatch300/unbatched");

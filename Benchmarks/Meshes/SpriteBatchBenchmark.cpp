// Sprites.Batch1k: 1,000 sprite renderers of one two-triangle sprite each,
// on a grid, into a 64 x 64 colour target on a headless llvmpipe context
// through the GL ES device, ended by glFinish.
//
//   vorna      every renderer handed to a BatchRenderer, whose flush draws
//              the run through DrawSpriteBatches (groups of 2,048 indices,
//              one chunk and one draw each);
//   unbatched  every renderer drawn alone: a group of one sprite, one chunk
//              and one draw each.
//
// Like the binary's other cases, it makes its own GL context, device and
// object model when it first runs.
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
#include "Runtime/Meshes/BatchRenderer.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/SpriteBatching.h"
#include "Runtime/Textures/Sprite.h"

namespace
{
constexpr int kSize = 64;
constexpr int kSprites = 1000;

// Both stages share one string, and the VERTEX and FRAGMENT defines pick the part to compile. The
// varying carries its own lowp qualifier because a GL ES 2 fragment shader has no default
// precision for floats. Colour comes from the vertices alone and no texture is sampled.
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

// Answers -1 for every name. That is enough here, because NoValues ignores the index it is asked
// for.
int32_t InternNothing(const char*)
{
    return -1;
}

// A value source that answers every request with zeros or nothing, so the program's parameter
// buffer can be filled without a material or a scene behind it.
class NoValues final : public GpuProgramValueSource
{
public:
    float GetValue(int32_t) const override { return 0.0f; }
    const float* GetVector(int32_t) const override { return m_Zero; }
    const float* GetArray(int32_t, int, int& outCount) const override
    {
        // The count is cleared along with the null result, so a caller that loops over the count
        // never touches the pointer.
        outCount = 0;
        return nullptr;
    }
    // Writes 80 bytes, so the caller's block must be at least that large.
    void PrepareTexture(int32_t, int, int, uint8_t* out) const override { std::memset(out, 0, 80); }
    uint32_t GetBuffer(int32_t) const override { return 0; }

private:
    // Backs the pointer returned by GetVector, which is valid only as long as this object lives.
    float m_Zero[4] = {};
};

/// The sprite renderer of this benchmark (no sprite renderer class is
/// registered by the engine): only the batch path draws it.
class BenchSpriteRenderer final : public SpriteRendererBase
{
    VORNA_OBJECT_CLASS(BenchSpriteRenderer, 212)
public:
    explicit BenchSpriteRenderer(int memoryLabel) : SpriteRendererBase(memoryLabel) {}
    // Deliberately empty: a renderer drawn through this call instead of the batch path would leave
    // no pixels.
    void Render(int, const ChannelBindings&) override {}
};

// All that the two cases share. GetBench never deletes it, so the context, the program and the
// parameter values stay valid for every run.
struct Bench
{
    std::unique_ptr<HostGLContext> context;
    std::vector<ClassBinding> bindings;
    // Filled in while the program is constructed. Its parameters and channel bindings are read
    // again in every frame.
    GpuProgramCreateInfo info;
    std::unique_ptr<GlslGpuProgramGLES20> program;
    std::vector<uint8_t> values;
    std::vector<BenchSpriteRenderer*> renderers;
    // One entry per renderer, in the same order as renderers, for the unbatched case.
    std::vector<BatchInstance> items;
    std::string error;
    // Set as the last step of MakeBench; any earlier return leaves it false, with the reason in
    // error.
    bool ready = false;
};

// The class must be registered before this is called. For BenchSpriteRenderer that happens in
// MakeBench, after StartGL has returned.
template <class T>
T* New()
{
    Object* object = CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
    object->Reset();
    object->FinishLoad(kFinishLoadCreatedFromCode);
    return static_cast<T*>(object);
}

// Brings up the GL context, the render target, the device and the engine's classes, in that order,
// since each GL call needs a current context. On failure it returns false and error says why.
bool StartGL(Bench& bench)
{
    SetConsoleStream(stderr);
    bench.context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &bench.error);
    if (bench.context == nullptr || !bench.context->MakeCurrent(&bench.error))
        return false;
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
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
    // The second renderbuffer holds depth and stencil packed together. GL ES 2 has no combined
    // attachment point, so it is attached once for each.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
    // The framebuffer made above takes the place of a window's, and its name is set before the
    // device is created.
    SetDefaultFramebufferName(framebuffer);
    SetGfxDevice(CreateGfxDeviceGLES20());
    if (GetGfxDevice() == nullptr)
    {
        bench.error = "no GL ES device";
        return false;
    }
    GetGfxDevice()->SetViewport(0, 0, kSize, kSize);
    bench.bindings.assign(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
    bench.bindings.insert(bench.bindings.end(), GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
    bench.bindings.insert(bench.bindings.end(), GetRendererClassBindings().begin(), GetRendererClassBindings().end());
    CreateObjectRegistryTables(64);
    RegisterAllClasses(bench.bindings);
    InitializeAllClasses();
    CallClassInitializers();
    InitializeMessageIdentifiers();
    BuildMessageDispatchTable();
    InstallMeshBatchingRoutines();
    return true;
}

// Returns a Bench even when a step fails, so that Ready can pass the stored error on to the
// benchmark.
Bench* MakeBench()
{
    auto* bench = new Bench();
    if (!StartGL(*bench))
        return bench;
    RegisterClass(BenchSpriteRenderer::kClassId, Renderer::kClassId, "SpriteRenderer",
                  int(sizeof(BenchSpriteRenderer)), &ProduceObject<BenchSpriteRenderer>, false);
    RegisterClass(Sprite::kClassId, NamedObject::kClassId, Sprite::kClassName, int(sizeof(Sprite)),
                  &ProduceObject<Sprite>, false);
    // Runs a second time, after the one in StartGL, for the two classes registered just above.
    InitializeAllClasses();
    InstallSpriteBatching();

    // Installed ahead of the program, whose construction may look up parameter names.
    InstallGpuProgramNameInterner(&InternNothing);
    bench->program = std::make_unique<GlslGpuProgramGLES20>(kVertexColorProgram, bench->info);
    // The channel bindings are checked as well because the unbatched case dereferences them
    // without a test.
    if (!bench->program->IsSupported() || bench->info.channelBindings == nullptr)
    {
        bench->error = "the vertex-colour program does not compile";
        return bench;
    }
    // At least one byte, so that data() is a real pointer even when the program has no parameters.
    bench->values.resize(size_t(std::max(bench->info.parameters->GetValuesSize(), 1)));
    bench->info.parameters->PrepareValues(NoValues(), bench->values.data());

    // 40 x 25 quads over the whole target, each its own sprite and colour.
    for (int i = 0; i < kSprites; ++i)
    {
        Sprite* sprite = NewObject<Sprite>(kMemSprites);
        // The sprite gets its instance ID here, before a PPtr to it is made further down.
        AllocateInstanceIdAndInsert(*sprite);
        SpriteRenderData& data = sprite->GetRenderData();
        // Four corners and two triangles, 0, 1, 2 and 0, 2, 3. The unbatched case passes these
        // counts, 4 vertices and 6 indices, as literals, so a change here must be repeated there.
        const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (const auto& c : corners)
            data.vertices.push_back(SpriteVertex{Vector3f(c[0] * 0.04f, c[1] * 0.06f, 0.0f), Vector2f(c[0], c[1])});
        data.indices = {0, 1, 2, 0, 2, 3};
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("sprite");
        auto* transform = New<Transform>();
        gameObject->AttachComponent(*transform);
        // The remainder by 40 gives the column and the quotient the row. Sprite 999 falls in
        // column 39, row 24, at (0.95, 0.92), and its 0.04 x 0.06 quad ends at (0.99, 0.98), still
        // inside clip space. Cells are 0.05 x 0.08, so quads do not overlap.
        transform->SetPosition(Vector3f(-1.0f + 0.05f * float(i % 40), -1.0f + 0.08f * float(i / 40), 0.0f));
        auto* renderer = New<BenchSpriteRenderer>();
        gameObject->AttachComponent(*renderer);
        gameObject->Activate();
        renderer->SetSprite(PPtr<Sprite>(sprite));
        // Green cycles through 7 steps and blue through 11, so a pair of values repeats only after
        // 77 sprites and neighbours differ in colour.
        renderer->SetColor(ColorRGBAf(1.0f, float(i % 7) / 6.0f, float(i % 11) / 10.0f, 1.0f));
        // The result is dropped; the first request for the bounds is simply made outside the timed
        // loops.
        renderer->GetWorldAABB();
        bench->renderers.push_back(renderer);
        BatchInstance item;
        item.renderer = renderer;
        // Taken once here, so the unbatched loop reads a stored matrix, while the batched loop
        // asks the renderer each frame.
        item.matrix = renderer->GetWorldMatrix();
        bench->items.push_back(item);
    }
    bench->ready = true;
    return bench;
}

// Built on the first call, by whichever case runs first, and kept until the process ends.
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
    return true;
}

// Sets the state a frame starts from. View and projection are the identity, so the sprites' world
// positions are clip-space positions already.
void BeginFrame(Bench& bench)
{
    auto& device = static_cast<GfxDeviceGLES20&>(*GetGfxDevice());
    Matrix4x4f identity;
    identity.SetIdentity();
    // Only the first program slot is filled; the remaining entries of the three arrays are null.
    GpuProgram* programs[kGpuProgramKindCount] = {bench.program.get()};
    const GpuProgramParameters* parameters[kGpuProgramKindCount] = {bench.info.parameters};
    const uint8_t* data[kGpuProgramKindCount] = {bench.values.data()};
    device.SetViewMatrix(identity);
    device.SetProjectionMatrix(identity);
    device.SetShadersThreadable(programs, parameters, data);
    device.Clear(kClearColor, ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
    // Reset in each frame, so the draw count read after the loop is that of the last frame and not
    // a running total.
    device.ResetFrameStats();
}

void BM_SpriteBatch1k_vorna(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!Ready(state, bench))
        return;
    const ChannelBindings* channels = bench.info.channelBindings;
    BatchRenderer batch;
    for (auto _ : state)
    {
        BeginFrame(bench);
        // Apart from the renderer and its matrix, every call passes the same arguments, so they
        // give the batch no cause to split the run.
        for (BenchSpriteRenderer* renderer : bench.renderers)
            batch.Add(*renderer, 0, channels, renderer->GetWorldMatrix(), 0);
        batch.Flush();
        // Waits until the GL has finished drawing, so the rendering itself falls inside the timed
        // iteration.
        glFinish();
    }
    // A group of 2,048 indices holds at most 341 sprites of 6 indices, so 1,000 sprites need at
    // least three draws.
    state.counters["draws"] = double(GetGfxDevice()->GetFrameStats().drawCalls);
}

void BM_SpriteBatch1k_unbatched(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!Ready(state, bench))
        return;
    const ChannelBindings& channels = *bench.info.channelBindings;
    for (auto _ : state)
    {
        BeginFrame(bench);
        // One instance with 6 indices and 4 vertices per call, which comes to 1,000 groups a
        // frame.
        for (const BatchInstance& item : bench.items)
            DrawSpriteGroup(&item, 1, 6, 4, channels);
        glFinish();
    }
    state.counters["draws"] = double(GetGfxDevice()->GetFrameStats().drawCalls);
}
}  // namespace

BENCHMARK(BM_SpriteBatch1k_vorna)->Name("Sprites.Batch1k/vorna");
BENCHMARK(BM_SpriteBatch1k_unbatched)->Name("Sprites.Batch1k/unbatched");

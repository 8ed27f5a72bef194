// StateCache.ApplyList: one list of 4,096 state changes over 16 distinct
// objects of each kind (blend, depth, stencil, raster), each step handing
// the device one object of one kind that differs from the current one, on an
// 8 x 8 framebuffer of a headless llvmpipe context.
//
//   vorna  the GL ES device's setters, which compare with their shadow copy
//          of the GL state and call GL only for what changed;
//   gl     the GL calls those setters issue for the list, recorded once and
//          replayed from a packed tape: the driver's cost, the limit of any
//          cache, plus one indirect call per GL call, whose target changes
//          from call to call and so is rarely predicted;
//   naive  setters that issue every call of their state each time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/GfxDevice/GLES/GLCallRecorder.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"

namespace
{
constexpr int kObjectsPerKind = 16;
constexpr int kSteps = 4096;
constexpr int kSize = 8;

enum StateKind
{
    kBlend,
    kDepth,
    kStencil,
    kRaster,
    kKindCount,
};

struct Step
{
    int kind;
    int object;
};

struct Bench
{
    std::unique_ptr<HostGLContext> context;
    std::unique_ptr<GfxDeviceGLES20> device;
    const DeviceBlendState* blend[kObjectsPerKind] = {};
    const DeviceDepthState* depth[kObjectsPerKind] = {};
    const DeviceStencilState* stencil[kObjectsPerKind] = {};
    const DeviceRasterState* raster[kObjectsPerKind] = {};
    std::vector<Step> steps;
    std::vector<GLRecordedCall> calls;  // what one pass of the list issues
    std::vector<uint64_t> tape;         // the same, packed for replay
    std::string error;

    void Apply(const Step& step)
    {
        switch (step.kind)
        {
            case kBlend: device->SetBlendState(blend[step.object], 0.5f); break;
            case kDepth: device->SetDepthState(depth[step.object]); break;
            case kStencil: device->SetStencilState(stencil[step.object], 1); break;
            default: device->SetRasterState(raster[step.object]); break;
        }
    }
};

void MakeStates(Bench& bench)
{
    GfxDeviceGLES20& device = *bench.device;
    for (int i = 0; i < kObjectsPerKind; ++i)
    {
        GfxBlendState blend;
        const bool blended = (i & 1) != 0;
        blend.srcBlend = blended ? kBlendSrcAlpha : kBlendOne;
        blend.dstBlend = blended ? (i & 2 ? kBlendOne : kBlendOneMinusSrcAlpha) : kBlendZero;
        blend.blendOp = (i & 4) != 0 ? kBlendOpSub : kBlendOpAdd;
        blend.renderTargetWriteMask = (i & 8) != 0 ? kColorWriteAll : (kColorWriteR | kColorWriteG | kColorWriteB);
        bench.blend[i] = device.CreateBlendState(blend);

        GfxDepthState depth;
        depth.depthFunc = kFuncLess + i % 7;
        depth.depthWrite = (i & 8) != 0 ? 0 : 1;
        bench.depth[i] = device.CreateDepthState(depth);

        GfxStencilState stencil;
        stencil.stencilEnable = (i & 1) != 0 ? 1 : 0;
        stencil.readMask = uint8_t(0xFF - i);
        stencil.stencilFuncFront = kFuncLess + i % 7;
        stencil.stencilPassOpFront = i % kStencilOpCount;
        stencil.stencilFuncBack = kFuncAlways;
        bench.stencil[i] = device.CreateStencilState(stencil);

        GfxRasterState raster;
        raster.cullMode = i % 3;
        raster.depthBias = float(i / 3);
        raster.slopeScaledDepthBias = (i & 1) != 0 ? 1.0f : 0.0f;
        bench.raster[i] = device.CreateRasterState(raster);
    }
}

// The same list every run: a fixed seed, and each step moves one kind to an
// object other than its current one.
void MakeSteps(Bench& bench)
{
    std::mt19937 random(0x5eed);
    int current[kKindCount] = {0, 0, 0, 0};
    bench.steps.reserve(kSteps);
    for (int i = 0; i < kSteps; ++i)
    {
        const int kind = int(random() % kKindCount);
        int object = int(random() % (kObjectsPerKind - 1));
        if (object >= current[kind])
            ++object;
        current[kind] = object;
        bench.steps.push_back({kind, object});
    }
}

Bench* MakeBench()
{
    auto* bench = new Bench();
    // The device prints its capabilities; the benchmark's own output stays clean.
    SetConsoleStream(stderr);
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
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffers[1]);
    SetDefaultFramebufferName(framebuffer);

    std::unique_ptr<GfxDevice> device = CreateGfxDeviceGLES20();
    bench->device.reset(static_cast<GfxDeviceGLES20*>(device.release()));
    MakeStates(*bench);
    MakeSteps(*bench);

    // A pass ends in the same state whatever it began in (every kind is set
    // in it), so the calls of the second pass are those of every later one.
    for (const Step& step : bench->steps)
        bench->Apply(step);
    {
        GLCallRecorder recorder;
        recorder.SetKeepTexts(false);
        for (const Step& step : bench->steps)
            bench->Apply(step);
        bench->calls = recorder.Calls();
    }
    bench->tape = GLCallRecorder::MakeTape(bench->calls);
    return bench;
}

Bench& GetBench()
{
    static Bench* s_Bench = MakeBench();
    return *s_Bench;
}

bool Ready(benchmark::State& state, Bench& bench)
{
    if (bench.device == nullptr)
    {
        state.SkipWithError(("no GL context: " + bench.error).c_str());
        return false;
    }
    return true;
}

// --- Setters without a cache: every call of the state, every time ---

void NaiveBlend(const DeviceBlendState& state)
{
    GLFunctions& gl = GL();
    const GfxBlendState& desc = state.sourceState;
    const uint32_t mask = desc.renderTargetWriteMask;
    gl.glColorMask((mask & kColorWriteR) != 0, (mask & kColorWriteG) != 0, (mask & kColorWriteB) != 0,
                   (mask & kColorWriteA) != 0);
    gl.glBlendFuncSeparate(GLESRenderState::ToGLBlendFactor(desc.srcBlend),
                           GLESRenderState::ToGLBlendFactor(desc.dstBlend),
                           GLESRenderState::ToGLBlendFactor(desc.srcBlendAlpha),
                           GLESRenderState::ToGLBlendFactor(desc.dstBlendAlpha));
    gl.glBlendEquationSeparate(GLESRenderState::ToGLBlendOp(desc.blendOp),
                               GLESRenderState::ToGLBlendOp(desc.blendOpAlpha));
    const bool off = desc.srcBlend == kBlendOne && desc.dstBlend == kBlendZero && desc.srcBlendAlpha == kBlendOne &&
                     desc.dstBlendAlpha == kBlendZero;
    if (off)
        gl.glDisable(GL_BLEND);
    else
        gl.glEnable(GL_BLEND);
}

void NaiveDepth(const DeviceDepthState& state)
{
    GLFunctions& gl = GL();
    gl.glDepthFunc(state.glFunc);
    if (state.glFunc == GL_NEVER)
        gl.glDisable(GL_DEPTH_TEST);
    else
        gl.glEnable(GL_DEPTH_TEST);
    gl.glDepthMask(state.sourceState.depthWrite != 0);
}

void NaiveStencil(const DeviceStencilState& state, int reference)
{
    GLFunctions& gl = GL();
    const GfxStencilState& desc = state.sourceState;
    if (desc.stencilEnable != 0)
        gl.glEnable(GL_STENCIL_TEST);
    else
        gl.glDisable(GL_STENCIL_TEST);
    gl.glStencilFuncSeparate(GL_FRONT, state.glFuncFront, reference, desc.readMask);
    gl.glStencilOpSeparate(GL_FRONT, state.glFailFront, state.glZFailFront, state.glPassFront);
    gl.glStencilFuncSeparate(GL_BACK, state.glFuncBack, reference, desc.readMask);
    gl.glStencilOpSeparate(GL_BACK, state.glFailBack, state.glZFailBack, state.glPassBack);
    gl.glStencilMask(desc.writeMask);
}

void NaiveRaster(const DeviceRasterState& state)
{
    GLFunctions& gl = GL();
    const GfxRasterState& desc = state.sourceState;
    gl.glCullFace(desc.cullMode == kCullFront ? GL_FRONT : GL_BACK);
    if (desc.cullMode == kCullOff)
        gl.glDisable(GL_CULL_FACE);
    else
        gl.glEnable(GL_CULL_FACE);
    gl.glPolygonOffset(desc.slopeScaledDepthBias, desc.depthBias);
    if (desc.slopeScaledDepthBias == 0.0f && desc.depthBias == 0.0f)
        gl.glDisable(GL_POLYGON_OFFSET_FILL);
    else
        gl.glEnable(GL_POLYGON_OFFSET_FILL);
}

void ApplyListVorna(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!Ready(state, bench))
        return;
    for (auto _ : state)
    {
        for (const Step& step : bench.steps)
            bench.Apply(step);
    }
    glFinish();
    state.counters["gl_calls_per_list"] = double(bench.calls.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * kSteps);
}

void ApplyListGL(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!Ready(state, bench))
        return;
    for (auto _ : state)
        GLCallRecorder::ReplayTape(bench.tape);
    glFinish();
    state.counters["gl_calls_per_list"] = double(bench.calls.size());
    state.SetItemsProcessed(int64_t(state.iterations()) * kSteps);
}

void ApplyListNaive(benchmark::State& state)
{
    Bench& bench = GetBench();
    if (!Ready(state, bench))
        return;
    for (auto _ : state)
    {
        for (const Step& step : bench.steps)
        {
            switch (step.kind)
            {
                case kBlend: NaiveBlend(*bench.blend[step.object]); break;
                case kDepth: NaiveDepth(*bench.depth[step.object]); break;
                case kStencil: NaiveStencil(*bench.stencil[step.object], 1); break;
                default: NaiveRaster(*bench.raster[step.object]); break;
            }
        }
    }
    glFinish();
    // The device's shadow copy no longer matches GL.
    bench.device->InvalidateState();
    state.SetItemsProcessed(int64_t(state.iterations()) * kSteps);
}
}  // namespace

BENCHMARK(ApplyListVorna)->Name("StateCache.ApplyList/vorna");
BENCHMARK(ApplyListGL)->Name("StateCache.ApplyList/gl");
BENCHMARK(ApplyListNaive)->Name("StateCache.ApplyList/naive");

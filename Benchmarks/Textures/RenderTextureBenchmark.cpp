// Render targets on llvmpipe through the GL ES device.
//  - RenderTexture.SetActive: two 256 x 256 render textures made active in
//    turn, against binding their two framebuffers and setting the viewport
//    in GL directly.
//  - TempPool.GetRelease: one 256 x 256 buffer taken from the temporary pool
//    and given back each frame (with the frame's collection), against a
//    render texture made, created and destroyed each frame.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <memory>
#include <string>
#include <vector>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/Core/Object/ClassRegistry.h"
#include "Runtime/Core/Object/EngineClassList.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Runtime/Textures/TempRenderTexturePool.h"

namespace
{
// Times switching between render targets and recycling them, on one GL context shared by all the
// benchmarks. Bench makes that context and registers the engine's classes on first use;
// StartDevice then installs a fresh GL ES device for each run of an engine benchmark. Those
// benchmarks must destroy their render textures before they remove the device. SetActiveGL needs
// no device and drives the same context with plain GL calls. glFinish comes after the loops, so an
// iteration does not wait for GL to complete its work.
constexpr int kSide = 256;

// A null context means that none could be made or made current; error then holds the reason.
struct TargetBench
{
    std::unique_ptr<HostGLContext> context;
    std::string error;
};

/// One context and one object model for the whole binary.
TargetBench& Bench()
{
    // The object is never deleted, so no destructor tears the context down during program exit.
    // The class setup below also runs just once, and does so even when the context failed.
    static TargetBench* bench = [] {
        auto* made = new TargetBench;
        made->context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &made->error);
        if (made->context != nullptr && !made->context->MakeCurrent(&made->error))
            made->context.reset();
        static std::vector<ClassBinding> bindings;
        bindings.assign(GetCoreClassBindings().begin(), GetCoreClassBindings().end());
        bindings.insert(bindings.end(), GetTexturesClassBindings().begin(), GetTexturesClassBindings().end());
        CreateObjectRegistryTables(64);
        RegisterAllClasses(bindings);
        InitializeAllClasses();
        CallClassInitializers();
        return made;
    }();
    return *bench;
}

// On false the benchmark is already marked as skipped and no device was installed, so the caller
// just returns. On true the caller must end with SetGfxDevice(nullptr).
bool StartDevice(benchmark::State& state)
{
    TargetBench& bench = Bench();
    if (bench.context == nullptr || !bench.context->MakeCurrent(&bench.error))
    {
        state.SkipWithError(bench.error.c_str());
        return false;
    }
    SetGfxDevice(CreateGfxDeviceGLES20());
    return true;
}

// Returns a texture with its size set but without calling Create on it; callers do that themselves
// and later pass it to DestroySingleObject.
RenderTexture* NewRenderTexture()
{
    auto* texture = static_cast<RenderTexture*>(
        CreateObjectFromCode(RenderTexture::kClassId, 0, kMemTexture, kCreateObjectDefault));
    texture->Reset();
    texture->SetWidth(kSide);
    texture->SetHeight(kSide);
    texture->FinishLoad(kFinishLoadMadeAtRunTime);
    return texture;
}

void SetActiveVorna(benchmark::State& state)
{
    if (!StartDevice(state))
        return;
    RenderTexture* a = NewRenderTexture();
    RenderTexture* b = NewRenderTexture();
    a->Create();
    b->Create();
    // Alternating two targets makes every call a real change of target. The reported time covers
    // two switches, as it does in SetActiveGL.
    for (auto _ : state)
    {
        RenderTexture::SetActive(a);
        RenderTexture::SetActive(b);
    }
    glFinish();
    // Neither texture may still be the active target when it is destroyed.
    RenderTexture::SetActive(nullptr);
    DestroySingleObject(a);
    DestroySingleObject(b);
    SetGfxDevice(nullptr);
}

void SetActiveGL(benchmark::State& state)
{
    TargetBench& bench = Bench();
    if (bench.context == nullptr || !bench.context->MakeCurrent(&bench.error))
    {
        state.SkipWithError(bench.error.c_str());
        return;
    }
    GLuint textures[2] = {};
    GLuint depths[2] = {};
    GLuint framebuffers[2] = {};
    glGenTextures(2, textures);
    glGenRenderbuffers(2, depths);
    glGenFramebuffers(2, framebuffers);
    for (int i = 0; i < 2; ++i)
    {
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        // A null pixel pointer allocates storage and leaves the contents undefined; nothing here
        // reads them.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindRenderbuffer(GL_RENDERBUFFER, depths[i]);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, kSide, kSide);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[i]);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textures[i], 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depths[i]);
    }
    for (auto _ : state)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[0]);
        // The viewport belongs to the context, not to the framebuffer, so binding does not bring
        // it along. It is set after each bind even though both targets have the same size.
        glViewport(0, 0, kSide, kSide);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffers[1]);
        glViewport(0, 0, kSide, kSide);
    }
    glFinish();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(2, framebuffers);
    glDeleteRenderbuffers(2, depths);
    glDeleteTextures(2, textures);
}

void GetReleaseVorna(benchmark::State& state)
{
    if (!StartDevice(state))
        return;
    TempRenderTexturePool pool;
    // One buffer is taken, created and returned before timing starts, so the pool already has a
    // matching one to offer the first iteration.
    RenderTexture* first = pool.GetTempBuffer(kSide, kSide, kRTDepth24, kRTFormatARGB32);
    first->Create();
    pool.ReleaseTempBuffer(first);
    for (auto _ : state)
    {
        RenderTexture* buffer = pool.GetTempBuffer(kSide, kSide, kRTDepth24, kRTFormatARGB32);
        // Create runs only if the pool hands out a buffer that has no GL objects yet, so a
        // recycled one skips that cost.
        if (!buffer->IsCreated())
            buffer->Create();
        pool.ReleaseTempBuffer(buffer);
        pool.GarbageCollect(15);
    }
    // The pool itself lives until the function returns, after the device is gone, so its textures
    // must be destroyed explicitly here.
    pool.DestroyAll();
    glFinish();
    SetGfxDevice(nullptr);
}

void GetReleaseCreate(benchmark::State& state)
{
    if (!StartDevice(state))
        return;
    // The cost the pool is meant to avoid: each iteration makes the object, creates its target and
    // destroys both.
    for (auto _ : state)
    {
        RenderTexture* texture = NewRenderTexture();
        texture->Create();
        DestroySingleObject(texture);
    }
    glFinish();
    SetGfxDevice(nullptr);
}
}  // namespace

// No unit is given for these four, so they report in the library's default, nanoseconds.
BENCHMARK(SetActiveVorna)->Name("RenderTexture.SetActive/vorna");
BENCHMARK(SetActiveGL)->Name("RenderTexture.SetActive/gl");
BENCHMARK(GetReleaseVorna)->Name("TempPool.GetRelease/vorna");
BENCHMARK(GetReleaseCreate)->Name("TempPool.GetRelease/create");

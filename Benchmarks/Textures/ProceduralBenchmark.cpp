// Forty generated 256 x 256 RGBA32 images integrated by one FrameUpdate of
// the generation system on llvmpipe, against the same forty images handed to
// glTexImage2D directly; both wait for GL to finish.
//
// The results are queued with the timer paused, in buffers taken from the
// system as its worker takes them: the buffers one frame integrated are
// those the next frame's images come in. The first frame's images are copied
// in; later frames find them there already (a buffer keeps the image last
// made in it), as the peer finds its forty images in place. Copying them
// again each frame would time the copy's effect on the caches (10 MB more
// touched per frame) rather than the integration.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/Textures/ProceduralTexture.h"
#include "Runtime/Textures/SubstanceSystem.h"

namespace
{
constexpr int kSide = 256;
constexpr int kImages = 40;
constexpr size_t kImageBytes = size_t(kSide) * kSide * 4;

struct ProceduralBench
{
    std::unique_ptr<HostGLContext> context;
    std::string error;
};

ProceduralBench& Bench()
{
    static ProceduralBench* bench = [] {
        auto* made = new ProceduralBench;
        made->context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &made->error);
        if (made->context != nullptr && !made->context->MakeCurrent(&made->error))
            made->context.reset();
        return made;
    }();
    return *bench;
}

std::vector<std::vector<uint8_t>> Images()
{
    std::mt19937 random(256);
    std::vector<std::vector<uint8_t>> images(kImages, std::vector<uint8_t>(kImageBytes));
    for (auto& image : images)
        for (uint8_t& byte : image)
            byte = uint8_t(random());
    return images;
}

void FrameUpdateVorna(benchmark::State& state)
{
    ProceduralBench& bench = Bench();
    if (bench.context == nullptr)
    {
        state.SkipWithError(bench.error.c_str());
        return;
    }
    SetGfxDevice(CreateGfxDeviceGLES20());
    const std::vector<std::vector<uint8_t>> images = Images();
    {
        std::vector<std::unique_ptr<ProceduralTexture>> textures;
        for (int i = 0; i < kImages; ++i)
        {
            textures.push_back(std::make_unique<ProceduralTexture>(kMemSubstance));
            textures.back()->SetFormatChoice(1);
        }
        SubstanceSystem system(false);
        bool fill = true;
        auto queue = [&] {
            for (int i = 0; i < kImages; ++i)
            {
                auto* request = new SubstanceRequest(nullptr);
                size_t capacity = 0;
                uint8_t* pixels = system.TakeImageBuffer(kImageBytes, capacity);
                if (fill)
                    std::memcpy(pixels, images[size_t(i)].data(), kImageBytes);
                request->images[textures[size_t(i)].get()] = GeneratedImage{pixels, kSide, kSide, 1, capacity};
                system.PushResultForTests(request);
            }
        };
        queue();
        system.FrameUpdate(0);
        glFinish();
        fill = false;
        if (system.GetFreeImageBufferBytes() != kImageBytes * kImages)
        {
            state.SkipWithError("the integrated buffers were not kept");
            return;
        }
        for (auto _ : state)
        {
            state.PauseTiming();
            queue();
            state.ResumeTiming();
            system.FrameUpdate(0);
            glFinish();
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageBytes) * kImages);
        for (auto& texture : textures)
            texture->UnloadFromGfxDevice(false);
    }
    SetGfxDevice(nullptr);
}

void FrameUpdateGL(benchmark::State& state)
{
    ProceduralBench& bench = Bench();
    if (bench.context == nullptr)
    {
        state.SkipWithError(bench.error.c_str());
        return;
    }
    const std::vector<std::vector<uint8_t>> images = Images();
    std::vector<GLuint> names(kImages);
    glGenTextures(kImages, names.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    auto upload = [&] {
        for (int i = 0; i < kImages; ++i)
        {
            glBindTexture(GL_TEXTURE_2D, names[size_t(i)]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSide, kSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, images[size_t(i)].data());
        }
        glFinish();
    };
    upload();
    for (auto _ : state)
        upload();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kImageBytes) * kImages);
    glDeleteTextures(kImages, names.data());
}
}  // namespace

BENCHMARK(FrameUpdateVorna)->Name("Procedural.FrameUpdate40/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(FrameUpdateGL)->Name("Procedural.FrameUpdate40/gl")->Unit(benchmark::kMicrosecond);

// A 1024 x 1024 RGBA32 texture with its mip chain, uploaded again and again
// on llvmpipe: through Texture2D::UploadTexture and the GL ES device, and as
// the same levels handed to glTexImage2D directly. Both wait for GL to
// finish, so that the copy into the driver is what is timed.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/Textures/ImageOperations.h"
#include "Runtime/Textures/Texture2D.h"

namespace
{
constexpr int kSide = 1024;

struct UploadBench
{
    std::unique_ptr<HostGLContext> context;
    std::string error;
};

/// One context for the whole binary; null context with error set when none
/// could be made.
UploadBench& Bench()
{
    static UploadBench* bench = [] {
        auto* made = new UploadBench;
        made->context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &made->error);
        if (made->context != nullptr && !made->context->MakeCurrent(&made->error))
            made->context.reset();
        return made;
    }();
    return *bench;
}

void FillRandom(uint8_t* bytes, size_t count)
{
    std::mt19937 random(1024);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = uint8_t(random());
}

void UploadVorna(benchmark::State& state)
{
    UploadBench& bench = Bench();
    if (bench.context == nullptr)
    {
        state.SkipWithError(bench.error.c_str());
        return;
    }
    SetGfxDevice(CreateGfxDeviceGLES20());
    {
        Texture2D texture(kMemTexture);
        texture.InitTexture(kSide, kSide, kTexFormatRGBA32, kTextureCreateMipMaps, 1);
        FillRandom(texture.GetImageDataForWrite(), size_t(texture.GetCompleteImageSize()));
        texture.UploadTexture(false);
        glFinish();
        for (auto _ : state)
        {
            texture.UploadTexture(false);
            glFinish();
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * texture.GetCompleteImageSize());
    }
    SetGfxDevice(nullptr);
}

void UploadGL(benchmark::State& state)
{
    UploadBench& bench = Bench();
    if (bench.context == nullptr)
    {
        state.SkipWithError(bench.error.c_str());
        return;
    }
    const uint64_t chain = CalculateImageMipMapSize(kSide, kSide, kTexFormatRGBA32);
    std::vector<uint8_t> pixels(chain);
    FillRandom(pixels.data(), pixels.size());
    const int levels = CalculateMipMapCount(kSide, kSide, 1);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    auto upload = [&] {
        const uint8_t* level = pixels.data();
        for (int i = 0; i < levels; ++i)
        {
            const int side = std::max(kSide >> i, 1);
            glTexImage2D(GL_TEXTURE_2D, i, GL_RGBA, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, level);
            level += size_t(side) * size_t(side) * 4;
        }
        glFinish();
    };
    upload();
    for (auto _ : state)
        upload();
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(chain));
    glDeleteTextures(1, &name);
}
}  // namespace

BENCHMARK(UploadVorna)->Name("Texture2D.Upload1024/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(UploadGL)->Name("Texture2D.Upload1024/gl")->Unit(benchmark::kMicrosecond);

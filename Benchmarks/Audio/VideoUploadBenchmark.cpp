// Video.Upload640: one 640 x 480 camera frame (32-bit BGRA, the camera
// texture's format) into its device texture on llvmpipe, through the
// video-texture base's UploadTextureData and the GL ES device, and as one
// glTexSubImage2D of the same bytes in the same format. Both wait for GL to
// finish, so that the copy into the driver is what is timed.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/Audio/BaseVideoTexture.h"
#include "Runtime/Core/Memory/MemoryLabels.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/Textures/ImageDeviceServices.h"

namespace
{
constexpr int kWidth = 640;
constexpr int kHeight = 480;

struct GLBench
{
    std::unique_ptr<HostGLContext> context;
    std::string error;
};

GLBench& Bench()
{
    static GLBench* bench = [] {
        auto* made = new GLBench;
        made->context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &made->error);
        if (made->context != nullptr && !made->context->MakeCurrent(&made->error))
            made->context.reset();
        return made;
    }();
    return *bench;
}

std::vector<uint32_t> RandomFrame()
{
    std::mt19937 random(640);
    std::vector<uint32_t> frame(size_t(kWidth) * kHeight);
    for (uint32_t& pixel : frame)
        pixel = uint32_t(random());
    return frame;
}

/// A video texture whose buffer the benchmark fills once, in the camera
/// texture's format.
class FrameTexture final : public BaseVideoTexture
{
public:
    explicit FrameTexture(int label) : BaseVideoTexture(label) {}
    void Update() override {}
    int GetBufferFormat() const override { return kTexFormatBGRA32; }
    /// The frame into the buffer's rows.
    void Write(const std::vector<uint32_t>& frame)
    {
        for (int y = 0; y < m_VideoHeight; ++y)
            std::copy_n(frame.data() + size_t(y) * kWidth, kWidth, m_ImageBuffer + size_t(y) * m_PaddedWidth);
    }
};

void UploadVorna(benchmark::State& state)
{
    GLBench& bench = Bench();
    if (bench.context == nullptr)
    {
        state.SkipWithError(bench.error.c_str());
        return;
    }
    SetGfxDevice(CreateGfxDeviceGLES20());
    InstallImageDeviceServices();
    {
        FrameTexture texture(kMemTexture);
        texture.InitVideoMemory(kWidth, kHeight);
        texture.Write(RandomFrame());
        texture.UploadTextureData();
        glFinish();
        for (auto _ : state)
        {
            texture.UploadTextureData();
            glFinish();
        }
        state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
    }
    SetGfxDevice(nullptr);
}

void UploadGL(benchmark::State& state)
{
    GLBench& bench = Bench();
    if (bench.context == nullptr)
    {
        state.SkipWithError(bench.error.c_str());
        return;
    }
    const std::vector<uint32_t> frame = RandomFrame();
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_BGRA_EXT, kWidth, kHeight, 0, GL_BGRA_EXT, GL_UNSIGNED_BYTE, nullptr);
    auto upload = [&] {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_BGRA_EXT, GL_UNSIGNED_BYTE, frame.data());
        glFinish();
    };
    upload();
    for (auto _ : state)
        upload();
    state.SetBytesProcessed(int64_t(state.iterations()) * kWidth * kHeight * 4);
    glDeleteTextures(1, &name);
}
}  // namespace

BENCHMARK(UploadVorna)->Name("Video.Upload640/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(UploadGL)->Name("Video.Upload640/gl")->Unit(benchmark::kMicrosecond);

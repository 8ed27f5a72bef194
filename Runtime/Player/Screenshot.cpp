#include "Runtime/Player/Screenshot.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "Runtime/Core/Files/PathNameUtility.h"
#include "Runtime/Core/Graphics/GraphicsDeviceQueries.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Threads/Thread.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Platform/SystemInfo.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Player/ScreenManager.h"

namespace
{
constexpr int kMaxSuperSize = 16;
constexpr int kBytesPerPixel = 4;  // RGBA32
// Both limits at their highest, so that the sharper mip levels the tiles
// sample stay crisp at grazing angles too.
constexpr int kSuperSizeAniso = 16;

// A captured RGBA32 image, rows from the bottom of the screen up.
struct ScreenImage
{
    int width = 0;
    int height = 0;
    std::unique_ptr<uint8_t[]> pixels;

    // Null when the bytes cannot be counted in the device's int or allocated.
    static std::unique_ptr<ScreenImage> Create(int width, int height)
    {
        if (width <= 0 || height <= 0 || width > INT_MAX / kBytesPerPixel / height)
            return nullptr;
        auto image = std::make_unique<ScreenImage>();
        image->pixels.reset(new (std::nothrow) uint8_t[size_t(width) * size_t(height) * kBytesPerPixel]);
        if (image->pixels == nullptr)
            return nullptr;
        image->width = width;
        image->height = height;
        return image;
    }
};

// Owned by the writer thread from the moment it starts on it.
struct WriterJob
{
    std::string path;
    std::unique_ptr<ScreenImage> image;
};

struct ScreenshotState
{
    bool pending = false;
    std::string path;
    int superSize = 0;
    ScreenshotImageWriter imageWriter = nullptr;
    ScreenshotRenderer* renderer = nullptr;
    ScreenshotTextureSettings* textureSettings = nullptr;
    ScreenshotWriterWaitHook waitHook = nullptr;
};

ScreenshotState& State()
{
    static ScreenshotState s_State;
    return s_State;
}

// One writer for the whole process, made on first use rather than by a
// static initialiser.
Thread& ScreenshotWriterThread()
{
    static Thread s_Thread;
    static const bool s_Named = (s_Thread.SetName("ScreenshotWriter"), true);
    (void)s_Named;
    return s_Thread;
}

// The image writer is read once on the main thread, when the job is made,
// so that installing another writer never races the writer thread.
struct ThreadJob
{
    WriterJob job;
    ScreenshotImageWriter imageWriter;
};

std::atomic<uint64_t> s_StoredCount{0};

int WriteScreenshotThread(void* userData)
{
    std::unique_ptr<ThreadJob> owned(static_cast<ThreadJob*>(userData));
    const ScreenImage& image = *owned->job.image;
    const bool stored = owned->imageWriter != nullptr &&
                        owned->imageWriter(image.pixels.get(), image.width, image.height, owned->job.path);
    if (!stored)
        LogError(kScreenshotStoreFailed);
    else
        s_StoredCount.fetch_add(1, std::memory_order_release);
    return 0;
}

void WaitForWriter()
{
    Thread& writer = ScreenshotWriterThread();
    if (writer.IsRunning() && State().waitHook != nullptr)
        State().waitHook();
    // The quit flag is raised as usual; the writer never looks at it and
    // always finishes its file.
    writer.WaitForExit(true);
}

Rectf GetWindowRect()
{
    if (ScreenshotRenderer* renderer = State().renderer)
        return renderer->GetWindowRect();
    if (const ScreenManager* screen = GetScreenManager())
        return Rectf(0.0f, 0.0f, float(screen->GetWidth()), float(screen->GetHeight()));
    return Rectf();
}

struct PixelRect
{
    int x, y, width, height;
};

bool ReadFramebuffer(const PixelRect& rect, ScreenImage& into)
{
    GraphicsDeviceQueries* device = GetGraphicsDeviceQueries();
    return device != nullptr && device->CaptureScreenshot(rect.x, rect.y, rect.width, rect.height, into.pixels.get());
}

std::unique_ptr<ScreenImage> CaptureFrame(const PixelRect& rect)
{
    std::unique_ptr<ScreenImage> image = ScreenImage::Create(rect.width, rect.height);
    if (image == nullptr || !ReadFramebuffer(rect, *image))
        return nullptr;
    return image;
}

// --- Super-sized capture ---

// Settings changed for the tiles, restored afterwards for whatever still
// exists.
struct SuperSizeSettings
{
    struct CameraRecord
    {
        int camera;
        Rectf viewport;
    };
    struct TextureRecord
    {
        int texture;
        float mipBias;
    };
    std::vector<CameraRecord> cameras;
    std::vector<TextureRecord> textures;
    int anisoMinimum = 1;
    int anisoMaximum = 1;
};

void ApplySuperSizeSettings(int n, ScreenshotRenderer& renderer, SuperSizeSettings& saved)
{
    std::vector<int> cameras;
    renderer.GetCameras(cameras);
    for (int camera : cameras)
        saved.cameras.push_back({camera, renderer.GetNormalizedViewportRect(camera)});

    ScreenshotTextureSettings* textures = State().textureSettings;
    if (textures == nullptr)
        return;
    // Each tile is 1/n of the final image, so the mip chosen for it is log2(n)
    // levels too coarse; one level more keeps the result sharp.
    const float biasChange = -1.0f - std::log2(float(n));
    std::vector<int> loaded;
    textures->GetTextures(loaded);
    for (int texture : loaded)
    {
        float bias = 0.0f;
        bool hasMipMap = false;
        if (!textures->GetMipBias(texture, bias, hasMipMap))
            continue;
        saved.textures.push_back({texture, bias});
        textures->SetMipBiasAndApply(texture, hasMipMap ? bias + biasChange : bias);
    }
    textures->GetAnisoLimits(saved.anisoMinimum, saved.anisoMaximum);
    textures->SetAnisoLimits(kSuperSizeAniso, kSuperSizeAniso);
}

void RestoreSuperSizeSettings(ScreenshotRenderer& renderer, const SuperSizeSettings& saved)
{
    if (ScreenshotTextureSettings* textures = State().textureSettings)
    {
        textures->SetAnisoLimits(saved.anisoMinimum, saved.anisoMaximum);
        for (const SuperSizeSettings::TextureRecord& record : saved.textures)
        {
            float bias = 0.0f;
            bool hasMipMap = false;
            if (textures->GetMipBias(record.texture, bias, hasMipMap))
                textures->SetMipBiasAndApply(record.texture, record.mipBias);
        }
    }
    for (const SuperSizeSettings::CameraRecord& record : saved.cameras)
    {
        if (!renderer.IsCameraAlive(record.camera))
            continue;
        renderer.SetNormalizedViewportRect(record.camera, record.viewport);
        renderer.ResetProjectionMatrix(record.camera);
    }
}

// Shifts every camera's projection by a fraction of a pixel so that tile
// (column j, row o) samples the scene where the larger image's pixels lie.
void ShiftProjections(int n, int j, int o, ScreenshotRenderer& renderer, const SuperSizeSettings& saved)
{
    for (const SuperSizeSettings::CameraRecord& record : saved.cameras)
    {
        const int camera = record.camera;
        if (!renderer.IsCameraAlive(camera))
            continue;
        renderer.ResetProjectionMatrix(camera);
        const Rectf pixelRect = renderer.GetPixelViewportRect(camera);
        Matrix4x4f projection;
        renderer.GetProjectionMatrix(camera, projection);
        const float dx = (float(j) / float(n) - 0.5f) / (pixelRect.width * 0.5f);
        const float dy = (float(o) / float(n) - 0.5f) / (pixelRect.height * 0.5f);
        if (renderer.IsOrthographic(camera))
        {
            projection[12] -= dx;
            projection[13] -= dy;
        }
        else
        {
            projection[8] += dx;
            projection[9] += dy;
        }
        renderer.SetProjectionMatrix(camera, projection);
    }
}

void CopyTile(const ScreenImage& tile, int n, int j, int o, ScreenImage& result)
{
    for (int py = 0; py < tile.height; ++py)
    {
        const uint8_t* source = tile.pixels.get() + size_t(py) * size_t(tile.width) * kBytesPerPixel;
        uint8_t* row = result.pixels.get() + (size_t(py) * size_t(n) + size_t(o)) * size_t(result.width) * kBytesPerPixel;
        for (int px = 0; px < tile.width; ++px)
            std::memcpy(row + (size_t(px) * size_t(n) + size_t(j)) * kBytesPerPixel, source + size_t(px) * kBytesPerPixel,
                        kBytesPerPixel);
    }
}

std::unique_ptr<ScreenImage> CaptureSuperSized(const PixelRect& rect, int n, ScreenshotRenderer& renderer)
{
    if (rect.width <= 0 || rect.height <= 0 || rect.width > INT_MAX / n || rect.height > INT_MAX / n)
        return nullptr;
    std::unique_ptr<ScreenImage> result = ScreenImage::Create(rect.width * n, rect.height * n);
    std::unique_ptr<ScreenImage> tile = ScreenImage::Create(rect.width, rect.height);
    if (result == nullptr || tile == nullptr)
        return nullptr;

    SuperSizeSettings saved;
    ApplySuperSizeSettings(n, renderer, saved);
    bool allRead = true;
    for (int o = 0; o < n && allRead; ++o)
    {
        for (int j = 0; j < n && allRead; ++j)
        {
            ShiftProjections(n, j, o, renderer, saved);
            renderer.RenderCameras();
            renderer.RepaintGUI();
            // A tile that cannot be read would leave a hole of stale bytes.
            allRead = ReadFramebuffer(rect, *tile);
            if (allRead)
                CopyTile(*tile, n, j, o, *result);
        }
    }
    RestoreSuperSizeSettings(renderer, saved);
    if (!allRead)
        return nullptr;
    return result;
}
}  // namespace

void QueueScreenshot(std::string_view fileName, int superSize)
{
    // A name given as "/shot.png" means the documents folder's file, not the
    // root's; the rest must stay inside the folder.
    std::string_view name = fileName;
    if (!name.empty() && name.front() == '/')
        name.remove_prefix(1);
    std::string path;
    if (!JoinPathInside(GetDocumentsDirectory(), name, path))
    {
        LogError(FormatLogText(kScreenshotNameRefusedFormat, std::string(fileName).c_str()));
        return;
    }
    ScreenshotState& state = State();
    state.pending = true;
    state.path = std::move(path);
    state.superSize = superSize < 0 ? 0 : (superSize > kMaxSuperSize ? kMaxSuperSize : superSize);
}

bool IsScreenshotRequested()
{
    return State().pending;
}

void CaptureScreenshotIfRequested()
{
    ScreenshotState& state = State();
    if (!state.pending)
        return;
    // Taken before rendering: a request that a tile's GUI pass queues is for
    // the next presentation, not lost with this one.
    state.pending = false;
    auto job = std::make_unique<ThreadJob>();
    job->job.path = std::move(state.path);
    state.path.clear();
    const int superSize = state.superSize;

    const Rectf window = GetWindowRect();
    const PixelRect rect{int(window.x), int(window.y), int(window.width), int(window.height)};
    // Without a renderer nothing can draw the tiles, so the frame as it is
    // is all there is to capture.
    if (superSize >= 2 && state.renderer != nullptr)
        job->job.image = CaptureSuperSized(rect, superSize, *state.renderer);
    else
        job->job.image = CaptureFrame(rect);

    if (job->job.image == nullptr)
    {
        LogError(kScreenshotCaptureFailed);
        return;
    }
    job->imageWriter = state.imageWriter;
    WaitForWriter();
    Thread& writer = ScreenshotWriterThread();
    ThreadJob* handedOver = job.release();
    writer.Run(WriteScreenshotThread, handedOver);
    // A thread that could not be made never took the job.
    if (writer.GetHandle() == 0)
    {
        delete handedOver;
        LogError(kScreenshotStoreFailed);
    }
}

void WaitForScreenshotWriter()
{
    WaitForWriter();
}

uint64_t GetStoredScreenshotCount()
{
    return s_StoredCount.load(std::memory_order_acquire);
}

void SetScreenshotImageWriter(ScreenshotImageWriter writer)
{
    State().imageWriter = writer;
}

void InstallScreenshotRenderer(ScreenshotRenderer* renderer)
{
    State().renderer = renderer;
}

void InstallScreenshotTextureSettings(ScreenshotTextureSettings* settings)
{
    State().textureSettings = settings;
}

void SetScreenshotWriterWaitHook(ScreenshotWriterWaitHook hook)
{
    State().waitHook = hook;
}

void ResetScreenshotsForTests()
{
    WaitForWriter();
    State().pending = false;
    State().path.clear();
    State().superSize = 0;
}

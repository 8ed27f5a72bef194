#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Runtime/Core/Files/ApplicationFolders.h"
#include "Runtime/Core/Graphics/GraphicsDeviceQueries.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Player/ScreenManager.h"
#include "Runtime/Player/Screenshot.h"
#include "Tests/Support/LogCapture.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
using Bytes = std::vector<uint8_t>;

class DocumentsProvider final : public ApplicationFolderProvider
{
public:
    explicit DocumentsProvider(std::string documents) : m_Documents(std::move(documents)) {}
    std::string GetBundlePath() override { return m_Documents + "/Bundle"; }
    std::string GetDocumentsDirectory() override { return m_Documents; }
    std::string GetLibraryDirectory() override { return m_Documents + "/Library"; }
    std::string GetCachesDirectory() override { return m_Documents + "/Caches"; }

private:
    std::string m_Documents;
};

// The framebuffer as the stand-in cameras left it: every read gives pixel
// (px, py) the bytes (tile column, tile row, px, py), so a result pixel
// tells which tile and which tile pixel it came from.
struct Framebuffer
{
    int tileColumn = 0;
    int tileRow = 0;
};

class StandInDevice final : public GraphicsDeviceQueries
{
public:
    explicit StandInDevice(Framebuffer& framebuffer) : m_Framebuffer(framebuffer) {}
    bool HasSRGBTextureSupport() const override { return false; }
    bool CaptureScreenshot(int x, int y, int width, int height, uint8_t* outPixels) override
    {
        // Recorded before the failure test, so a failed read is counted too: with failFromRead 2
        // the first two reads succeed and the third returns false with three entries in reads.
        reads.push_back({x, y, width, height});
        if (reads.size() > size_t(failFromRead))
            return false;
        for (int py = 0; py < height; ++py)
        {
            for (int px = 0; px < width; ++px)
            {
                uint8_t* pixel = outPixels + (size_t(py) * size_t(width) + size_t(px)) * 4;
                pixel[0] = uint8_t(m_Framebuffer.tileColumn);
                pixel[1] = uint8_t(m_Framebuffer.tileRow);
                pixel[2] = uint8_t(px);
                pixel[3] = uint8_t(py);
            }
        }
        return true;
    }

    struct Read
    {
        int x, y, width, height;
    };
    std::vector<Read> reads;
    size_t failFromRead = SIZE_MAX;  // reads after this many fail

private:
    Framebuffer& m_Framebuffer;
};

// Cameras whose rendering "clears" the framebuffer to the tile their
// projection offset selects, recovered from the shift the capture applied
// to the projection they reset to.
class StandInRenderer final : public ScreenshotRenderer
{
public:
    struct Camera
    {
        Rectf viewport{0.0f, 0.0f, 1.0f, 1.0f};
        Rectf pixelRect;
        bool orthographic = false;
        bool implicitProjection = true;
        Matrix4x4f base;  // the projection its parameters give
        Matrix4x4f projection;
        bool alive = true;
    };

    StandInRenderer(Framebuffer& framebuffer, Rectf windowRect) : window(windowRect), m_Framebuffer(framebuffer) {}

    int AddCamera(bool orthographic, Rectf pixelRect)
    {
        Camera camera;
        camera.orthographic = orthographic;
        camera.pixelRect = pixelRect;
        if (orthographic)
            camera.base.SetOrtho(-1.0f, 1.0f, -1.0f, 1.0f, 0.1f, 10.0f);
        else
            camera.base.SetPerspective(60.0f, pixelRect.width / pixelRect.height, 0.3f, 100.0f);
        camera.projection = camera.base;
        // Ids go 100, 102, 104 and so on, so one mistaken for an index into the list misses the
        // map and makes Get throw.
        const int id = 100 + int(cameras.size()) * 2;
        cameras[id] = camera;
        order.push_back(id);
        return id;
    }

    // An unknown id throws from at(); a destroyed camera fails the test but is still returned, so
    // the caller has something valid to use.
    Camera& Get(int id)
    {
        Camera& camera = cameras.at(id);
        EXPECT_TRUE(camera.alive) << "camera " << id << " used after it was destroyed";
        return camera;
    }

    Rectf GetWindowRect() override { return window; }
    // Destroyed cameras stay in the list, so a caller has to ask IsCameraAlive before it uses an
    // id.
    void GetCameras(std::vector<int>& outCameras) override { outCameras = order; }
    bool IsCameraAlive(int camera) override { return cameras.count(camera) != 0 && cameras[camera].alive; }
    Rectf GetNormalizedViewportRect(int camera) override { return Get(camera).viewport; }
    void SetNormalizedViewportRect(int camera, const Rectf& rect) override
    {
        Get(camera).viewport = rect;
        ++viewportSets;
    }
    void ResetProjectionMatrix(int camera) override
    {
        Camera& c = Get(camera);
        c.implicitProjection = true;
        c.projection = c.base;
    }
    Rectf GetPixelViewportRect(int camera) override { return Get(camera).pixelRect; }
    bool IsOrthographic(int camera) override { return Get(camera).orthographic; }
    void GetProjectionMatrix(int camera, Matrix4x4f& outMatrix) override { outMatrix = Get(camera).projection; }
    void SetProjectionMatrix(int camera, const Matrix4x4f& matrix) override
    {
        Camera& c = Get(camera);
        c.implicitProjection = false;
        c.projection = matrix;
    }

    // Stands for one rendered tile. The hook runs before renders goes up, so it sees 0 on the
    // first tile, and a camera it destroys is already left out of this render. With no camera
    // alive the framebuffer keeps its previous tile.
    void RenderCameras() override
    {
        if (beforeRender)
            beforeRender(*this);
        ++renders;
        bool first = true;
        for (int id : order)
        {
            const Camera& c = cameras[id];
            if (!c.alive)
                continue;
            // The fraction j / n (and o / n) that the shift encodes.
            const float shiftX = c.orthographic ? c.base[12] - c.projection[12] : c.projection[8] - c.base[8];
            // The two kinds are subtracted the other way round because the shift has opposite
            // signs in their matrices; taken so, the same tile gives both the same fraction.
            const float shiftY = c.orthographic ? c.base[13] - c.projection[13] : c.projection[9] - c.base[9];
            // Undoes shift = (column / n - 0.5) * 2 / width. For n = 2 and a 3 pixel wide camera,
            // column 0 arrives as -1/3: (-1/3 * 3 * 0.5 + 0.5) * 2 = 0, and column 1 arrives as 0,
            // which gives 1. Rounding absorbs float error, which truncation could turn into the
            // tile below.
            const int column = int(std::lround((shiftX * c.pixelRect.width * 0.5f + 0.5f) * float(superSize)));
            const int row = int(std::lround((shiftY * c.pixelRect.height * 0.5f + 0.5f) * float(superSize)));
            if (first)
            {
                m_Framebuffer.tileColumn = column;
                m_Framebuffer.tileRow = row;
                first = false;
            }
            else
            {
                EXPECT_EQ(column, m_Framebuffer.tileColumn) << "every camera is shifted to the same tile";
                EXPECT_EQ(row, m_Framebuffer.tileRow);
            }
        }
    }
    void RepaintGUI() override { ++guiRepaints; }

    Rectf window;
    std::map<int, Camera> cameras;
    std::vector<int> order;
    int superSize = 1;  // what the test asked for, to turn shifts back into tiles
    int renders = 0;
    int guiRepaints = 0;
    int viewportSets = 0;
    std::function<void(StandInRenderer&)> beforeRender;

private:
    Framebuffer& m_Framebuffer;
};

class StandInTextures final : public ScreenshotTextureSettings
{
public:
    struct Texture
    {
        float mipBias;
        bool hasMipMap;
        bool alive = true;
        int applies = 0;
    };

    void GetTextures(std::vector<int>& outTextures) override
    {
        outTextures.clear();
        for (const auto& [id, texture] : textures)
            outTextures.push_back(id);
    }
    bool GetMipBias(int id, float& outBias, bool& outHasMipMap) override
    {
        const Texture& t = textures.at(id);
        if (!t.alive)
            return false;
        outBias = t.mipBias;
        outHasMipMap = t.hasMipMap;
        return true;
    }
    // applies counts calls, so a capture that changes and then restores a texture leaves 2, even
    // when the bias is the same both times.
    void SetMipBiasAndApply(int id, float bias) override
    {
        Texture& t = textures.at(id);
        EXPECT_TRUE(t.alive) << "texture " << id << " used after it was destroyed";
        t.mipBias = bias;
        ++t.applies;
    }
    void GetAnisoLimits(int& outMinimum, int& outMaximum) override
    {
        outMinimum = anisoMinimum;
        outMaximum = anisoMaximum;
    }
    void SetAnisoLimits(int minimum, int maximum) override
    {
        anisoMinimum = minimum;
        anisoMaximum = maximum;
    }

    std::map<int, Texture> textures;
    int anisoMinimum = 1;
    int anisoMaximum = 9;
};

// The image writer: records each job, on the writer thread, and can hold a
// job until the test lets it go.
struct WrittenImage
{
    std::string path;
    int width;
    int height;
    Bytes pixels;
    std::thread::id thread;
};

// Shared between the test and the writer thread. The mutex guards the fields while a job may be
// running; after WaitForScreenshotWriter returns, tests read written without it.
struct WriterRecord
{
    std::mutex mutex;
    std::condition_variable released;
    bool holdJobs = false;
    bool result = true;
    int started = 0;
    std::vector<WrittenImage> written;

    void Release()
    {
        std::lock_guard lock(mutex);
        holdJobs = false;
        released.notify_all();
    }
};
// RecordImage and the wait hook take no context argument, so they reach the fixture's record
// through this pointer, which is set from SetUp to TearDown.
WriterRecord* s_Writer = nullptr;

bool RecordImage(const uint8_t* pixels, int width, int height, const std::string& path)
{
    std::unique_lock lock(s_Writer->mutex);
    ++s_Writer->started;
    // The wait gives up the mutex while it sleeps, so Release can get in. The condition is tested
    // before sleeping, so an unheld job passes straight through and an earlier Release isn't
    // missed.
    s_Writer->released.wait(lock, [] { return !s_Writer->holdJobs; });
    // Copies width * height * 4 bytes, so the record doesn't depend on the caller's buffer. The
    // image is recorded even when result makes the job fail.
    s_Writer->written.push_back({path, width, height, Bytes(pixels, pixels + size_t(width) * size_t(height) * 4),
                                 std::this_thread::get_id()});
    return s_Writer->result;
}

// What the wait hook saw each time the main thread was about to wait.
struct WaitRecord
{
    // Images already written when the wait began; 0 in a test's first wait means its job was still
    // unfinished.
    int finishedBefore;
};
std::vector<WaitRecord> s_Waits;

// Runs on the main thread just before it waits for the writer. It has to release a held job, or
// the main thread and the writer would wait for each other for good.
void ReleaseWriterWhenWaitedFor()
{
    int finished = 0;
    {
        // Release takes the same mutex, which isn't recursive, so this lock has to end with the
        // inner block first.
        std::lock_guard lock(s_Writer->mutex);
        finished = int(s_Writer->written.size());
    }
    s_Waits.push_back({finished});
    s_Writer->Release();
}

class ScreenshotTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_PreviousProvider = SetApplicationFolderProvider(&m_Provider);
        s_Writer = &m_Writer;
        s_Waits.clear();
        SetScreenshotImageWriter(RecordImage);
        SetScreenshotWriterWaitHook(ReleaseWriterWhenWaitedFor);
        InstallGraphicsDeviceQueries(&m_Device);
    }
    void TearDown() override
    {
        // Comes first so that a job still held when a test stopped at an ASSERT can finish.
        // s_Writer is cleared last because RecordImage dereferences it.
        m_Writer.Release();
        ResetScreenshotsForTests();
        SetScreenshotWriterWaitHook(nullptr);
        SetScreenshotImageWriter(nullptr);
        InstallScreenshotRenderer(nullptr);
        InstallScreenshotTextureSettings(nullptr);
        InstallGraphicsDeviceQueries(nullptr);
        SetApplicationFolderProvider(m_PreviousProvider);
        s_Writer = nullptr;
    }

    // Captures the pending request and waits for its file.
    void Present()
    {
        // Without a pending request this captures nothing. After the wait no job is running, so
        // tests can read m_Writer.written without its mutex.
        CaptureScreenshotIfRequested();
        WaitForScreenshotWriter();
    }
    std::string Documents(const std::string& name) const { return m_Scratch.Path() + "/" + name; }

    // Whether a written image is the n-times grid the tiles make of a w x h
    // frame: result pixel (x, y) holds tile column x % n, tile row y % n and
    // tile pixel (x / n, y / n), rows counted from the bottom.
    static void ExpectTileGrid(const WrittenImage& image, int n, int w, int h)
    {
        // A wrong size returns here, before the loop can index past the pixels; the calling test
        // still goes on.
        ASSERT_EQ(image.width, w * n);
        ASSERT_EQ(image.height, h * n);
        for (int y = 0; y < image.height; ++y)
        {
            for (int x = 0; x < image.width; ++x)
            {
                const uint8_t* pixel = image.pixels.data() + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
                // For n = 2 and w = 3 the image is 6 wide, and x = 5 has to hold tile column 1 and
                // tile pixel 2. The bytes hold these values exactly as long as the frame stays
                // within 256 pixels a side.
                const Bytes expected{uint8_t(x % n), uint8_t(y % n), uint8_t(x / n), uint8_t(y / n)};
                ASSERT_EQ(Bytes(pixel, pixel + 4), expected) << "pixel (" << x << ", " << y << ")";
            }
        }
    }

    // Declared before m_Provider, whose initialiser calls Path(); members are built in declaration
    // order.
    ScratchFolder m_Scratch;
    DocumentsProvider m_Provider{m_Scratch.Path()};
    ApplicationFolderProvider* m_PreviousProvider = nullptr;
    Framebuffer m_Framebuffer;
    StandInDevice m_Device{m_Framebuffer};
    WriterRecord m_Writer;
    LogCapture m_Log;
};
}  // namespace

// --- Requests and paths ---

TEST_F(ScreenshotTest, NameIsJoinedToTheDocumentsFolder)
{
    StandInRenderer renderer(m_Framebuffer, Rectf(0, 0, 2, 2));
    InstallScreenshotRenderer(&renderer);
    struct Case
    {
        const char* name;
        const char* file;
    };
    const Case kCases[] = {
        {"shot.png", "shot.png"},
        {"/shot.png", "shot.png"},  // one leading "/" is the documents folder's
        {"shots/a.png", "shots/a.png"},
        {"./shots//a.png", "shots/a.png"},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        QueueScreenshot(c.name, 0);
        EXPECT_TRUE(IsScreenshotRequested());
        Present();
        EXPECT_FALSE(IsScreenshotRequested());
        ASSERT_FALSE(m_Writer.written.empty());
        EXPECT_EQ(m_Writer.written.back().path, Documents(c.file));
    }
    EXPECT_TRUE(m_Log.Entries().empty());
}

TEST_F(ScreenshotTest, NameThatLeavesTheDocumentsFolderIsRefused)
{
    StandInRenderer renderer(m_Framebuffer, Rectf(0, 0, 2, 2));
    InstallScreenshotRenderer(&renderer);
    // A ".." part is refused even in a/../x.png, which would still end up inside the folder. After
    // the one permitted leading slash, //etc/x.png still begins with a slash. The length 7 keeps
    // the NUL and what follows it in the string, and the last three names have no file part left.
    const std::string kNames[] = {
        "../x.png", "a/../../x.png", "a/../x.png", "..", "//etc/x.png", std::string("a\0b.png", 7), "", "/", "/./",
    };
    for (const std::string& name : kNames)
    {
        SCOPED_TRACE(name);
        m_Log.Clear();
        QueueScreenshot(name, 0);
        EXPECT_FALSE(IsScreenshotRequested());
        const auto entries = m_Log.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].type, LogType_Error);
        EXPECT_EQ(entries[0].message, FormatLogText(kScreenshotNameRefusedFormat, name.c_str()));
        Present();
    }
    EXPECT_TRUE(m_Device.reads.empty());
    EXPECT_TRUE(m_Writer.written.empty());

    // A refused name leaves an earlier request as it was.
    QueueScreenshot("kept.png", 0);
    QueueScreenshot("../lost.png", 0);
    EXPECT_TRUE(IsScreenshotRequested());
    Present();
    ASSERT_EQ(m_Writer.written.size(), 1u);
    EXPECT_EQ(m_Writer.written[0].path, Documents("kept.png"));
}

TEST_F(ScreenshotTest, TwoRequestsBeforeAPresentationWriteOnlyTheSecond)
{
    StandInRenderer renderer(m_Framebuffer, Rectf(0, 0, 3, 2));
    renderer.AddCamera(false, Rectf(0, 0, 3, 2));
    renderer.superSize = 2;
    InstallScreenshotRenderer(&renderer);
    QueueScreenshot("first.png", 0);
    QueueScreenshot("second.png", 2);
    Present();
    Present();  // nothing left to take
    ASSERT_EQ(m_Writer.written.size(), 1u);
    EXPECT_EQ(m_Writer.written[0].path, Documents("second.png"));
    EXPECT_EQ(m_Writer.written[0].width, 6) << "with the second request's factor";
}

// --- Capture ---

TEST_F(ScreenshotTest, SuperSizeIsClampedToOneToSixteen)
{
    StandInRenderer renderer(m_Framebuffer, Rectf(0, 0, 3, 2));
    const int camera = renderer.AddCamera(false, Rectf(0, 0, 3, 2));
    InstallScreenshotRenderer(&renderer);
    struct Case
    {
        int requested;
        int factor;
    };
    const Case kCases[] = {{-3, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 3}, {16, 16}, {40, 16}};
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.requested);
        m_Writer.written.clear();
        renderer.renders = 0;
        renderer.guiRepaints = 0;
        // The decoder needs the clamped factor: with 40 it would scale the shifts by 40 where the
        // capture divided by 16.
        renderer.superSize = c.factor;
        QueueScreenshot("shot.png", c.requested);
        Present();
        ASSERT_EQ(m_Writer.written.size(), 1u);
        // One tile is rendered for each of the factor * factor offsets: 4 for 2, 9 for 3, and 256
        // for both 16 and the clamped 40.
        const int rendered = c.factor >= 2 ? c.factor * c.factor : 0;
        EXPECT_EQ(renderer.renders, rendered) << "a 1x capture reads the frame as it is";
        EXPECT_EQ(renderer.guiRepaints, rendered);
        if (c.factor == 1)
        {
            EXPECT_EQ(m_Writer.written[0].width, 3);
            EXPECT_EQ(m_Writer.written[0].height, 2);
        }
        else
        {
            ExpectTileGrid(m_Writer.written[0], c.factor, 3, 2);
        }
        // The last tile's shifted projection must be gone, or the camera would keep drawing with
        // it.
        EXPECT_TRUE(renderer.cameras[camera].implicitProjection);
    }
}

TEST_F(ScreenshotTest, TilesOfPerspectiveAndOrthographicCamerasInterleave)
{
    // Both kinds shift by the same fraction of a pixel; the stand-in checks
    // that they agree on the tile for every render.
    StandInRenderer renderer(m_Framebuffer, Rectf(0, 0, 4, 3));
    // The first camera sets the tile and the second is compared with it, so mixing the kinds
    // checks both shift formulas against each other. At factor 3 the 4 x 3 frame becomes 12 x 9.
    renderer.AddCamera(true, Rectf(0, 0, 4, 3));
    renderer.AddCamera(false, Rectf(0, 0, 4, 3));
    renderer.superSize = 3;
    InstallScreenshotRenderer(&renderer);
    QueueScreenshot("grid.png", 3);
    Present();
    ASSERT_EQ(m_Writer.written.size(), 1u);
    ExpectTileGrid(m_Writer.written[0], 3, 4, 3);
}

TEST_F(ScreenshotTest, ReadsTheWindowRectInWholePixels)
{
    // The size fractions are over one half, so cutting them off gives 3 x 2 while rounding would
    // give 4 x 3.
    StandInRenderer renderer(m_Framebuffer, Rectf(1.0f, 2.0f, 3.7f, 2.9f));
    InstallScreenshotRenderer(&renderer);
    QueueScreenshot("shot.png", 0);
    Present();
    ASSERT_EQ(m_Device.reads.size(), 1u);
    EXPECT_EQ(m_Device.reads[0].x, 1);
    EXPECT_EQ(m_Device.reads[0].y, 2);
    EXPECT_EQ(m_Device.reads[0].width, 3);
    EXPECT_EQ(m_Device.reads[0].height, 2);
}

TEST_F(ScreenshotTest, WithoutARendererTheScreenSizeIsReadAtOnce)
{
    struct SizedScreen : ScreenManager
    {
        SizedScreen()
        {
            m_Width = 5;
            m_Height = 4;
        }
    };
    SetScreenManagerFactory([]() -> std::unique_ptr<ScreenManager> { return std::make_unique<SizedScreen>(); });
    InitScreenManager();
    // Factor 4 would make a 20 x 16 image; without a renderer the result stays 5 x 4.
    QueueScreenshot("shot.png", 4);
    Present();
    // Undone before the checks, since a failing ASSERT returns from the test and would leave the
    // screen manager to later tests.
    ReleaseScreenManager();
    SetScreenManagerFactory(nullptr);
    ASSERT_EQ(m_Device.reads.size(), 1u) << "nothing can render the tiles";
    EXPECT_EQ(m_Device.reads[0].x, 0);
    EXPECT_EQ(m_Device.reads[0].y, 0);
    EXPECT_EQ(m_Device.reads[0].width, 5);
    EXPECT_EQ(m_Device.reads[0].height, 4);
    ASSERT_EQ(m_Writer.written.size(), 1u);
    EXPECT_EQ(m_Writer.written[0].width, 5);
}

TEST_F(ScreenshotTest, SuperSizedCaptureRestoresTexturesAnisotropyAndCameras)
{
    StandInRenderer renderer(m_Framebuffer, Rectf(0, 0, 2, 2));
    const int kept = renderer.AddCamera(false, Rectf(0, 0, 2, 2));
    const int destroyed = renderer.AddCamera(true, Rectf(0, 0, 2, 2));
    renderer.cameras[kept].viewport = Rectf(0.25f, 0.0f, 0.5f, 1.0f);
    renderer.superSize = 4;
    StandInTextures textures;
    textures.textures[1] = {0.5f, true};
    textures.textures[2] = {0.25f, false};
    textures.textures[3] = {0.0f, true};
    InstallScreenshotRenderer(&renderer);
    InstallScreenshotTextureSettings(&textures);

    // What the tiles render with; the second camera and texture 3 go after the
    // first tile.
    std::vector<float> biases;
    renderer.beforeRender = [&](StandInRenderer& r) {
        biases = {textures.textures[1].mipBias, textures.textures[2].mipBias};
        EXPECT_EQ(textures.anisoMinimum, 16);
        EXPECT_EQ(textures.anisoMaximum, 16);
        if (r.renders == 0)
        {
            r.cameras[destroyed].alive = false;
            textures.textures[3].alive = false;
        }
    };
    QueueScreenshot("big.png", 4);
    Present();

    ASSERT_EQ(biases.size(), 2u);
    EXPECT_FLOAT_EQ(biases[0], 0.5f - 1.0f - 2.0f) << "one level sharper than the tile's log2(4)";
    EXPECT_FLOAT_EQ(biases[1], 0.25f) << "no mip maps, no change";
    EXPECT_FLOAT_EQ(textures.textures[1].mipBias, 0.5f);
    EXPECT_FLOAT_EQ(textures.textures[2].mipBias, 0.25f);
    EXPECT_EQ(textures.textures[1].applies, 2);
    EXPECT_EQ(textures.textures[2].applies, 2) << "settings are applied again whether or not the bias moved";
    EXPECT_EQ(textures.textures[3].applies, 1) << "a destroyed texture is skipped";
    EXPECT_EQ(textures.anisoMinimum, 1);
    EXPECT_EQ(textures.anisoMaximum, 9);

    const StandInRenderer::Camera& camera = renderer.cameras[kept];
    EXPECT_TRUE(camera.implicitProjection);
    EXPECT_EQ(camera.viewport, Rectf(0.25f, 0.0f, 0.5f, 1.0f));
    // The count also shows that the viewport is written once, at the restore, and not for each
    // tile.
    EXPECT_EQ(renderer.viewportSets, 1) << "only the camera that still exists";
    ASSERT_EQ(m_Writer.written.size(), 1u);
    ExpectTileGrid(m_Writer.written[0], 4, 2, 2);
}

TEST_F(ScreenshotTest, ReadFailureLogsAndWritesNothing)
{
    StandInRenderer renderer(m_Framebuffer, Rectf(0, 0, 2, 2));
    renderer.AddCamera(false, Rectf(0, 0, 2, 2));
    renderer.superSize = 2;
    StandInTextures textures;
    textures.textures[1] = {0.5f, true};
    InstallScreenshotRenderer(&renderer);
    InstallScreenshotTextureSettings(&textures);
    struct Case
    {
        const char* name;
        int superSize;
        size_t failFromRead;
    };
    // The last number is how many reads succeed first: the third tile case gets two of its four
    // tiles before the failure.
    const Case kCases[] = {
        {"frame", 0, 0},
        {"first tile", 2, 0},
        {"third tile", 2, 2},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        m_Log.Clear();
        // failFromRead is compared with reads.size(), so old entries would make the next case fail
        // too early.
        m_Device.reads.clear();
        m_Device.failFromRead = c.failFromRead;
        QueueScreenshot("shot.png", c.superSize);
        Present();
        // The request is used up even though the capture failed, so the next presentation doesn't
        // try it again.
        EXPECT_FALSE(IsScreenshotRequested());
        EXPECT_EQ(m_Device.reads.size(), c.failFromRead + 1) << "a failed tile ends the capture";
        EXPECT_EQ(m_Log.Count(kScreenshotCaptureFailed), 1);
        EXPECT_EQ(m_Log.Entries().size(), 1u);
        // The super-sized settings were in force when a tile failed, so the early exit has to
        // restore them as well.
        EXPECT_FLOAT_EQ(textures.textures[1].mipBias, 0.5f);
        EXPECT_EQ(textures.anisoMaximum, 9);
    }
    EXPECT_TRUE(m_Writer.written.empty());

    // No device at all reads nothing either.
    InstallGraphicsDeviceQueries(nullptr);
    m_Log.Clear();
    QueueScreenshot("shot.png", 0);
    Present();
    EXPECT_EQ(m_Log.Count(kScreenshotCaptureFailed), 1);
    EXPECT_TRUE(m_Writer.written.empty());
}

TEST_F(ScreenshotTest, AnEmptyWindowCapturesNothing)
{
    StandInRenderer renderer(m_Framebuffer, Rectf(0, 0, 0, 0));
    renderer.AddCamera(false, Rectf(0, 0, 0, 0));
    InstallScreenshotRenderer(&renderer);
    // Factor 0 takes the plain read and 2 the tiled one; both give up before a render or an image.
    for (int superSize : {0, 2})
    {
        m_Log.Clear();
        QueueScreenshot("shot.png", superSize);
        Present();
        EXPECT_EQ(m_Log.Count(kScreenshotCaptureFailed), 1);
    }
    EXPECT_EQ(renderer.renders, 0);
    EXPECT_TRUE(m_Writer.written.empty());
}

// --- The writer thread ---

TEST_F(ScreenshotTest, StoreFailureIsLoggedOnTheWriterThread)
{
    StandInRenderer renderer(m_Framebuffer, Rectf(0, 0, 2, 2));
    InstallScreenshotRenderer(&renderer);
    // RecordImage still stores the image and then reports failure, so the thread id can be
    // checked.
    m_Writer.result = false;
    QueueScreenshot("shot.png", 0);
    Present();
    ASSERT_EQ(m_Writer.written.size(), 1u);
    EXPECT_NE(m_Writer.written[0].thread, std::this_thread::get_id());
    EXPECT_EQ(m_Log.Count(kScreenshotStoreFailed), 1);

    // Without an image writer every job fails to be stored.
    SetScreenshotImageWriter(nullptr);
    m_Log.Clear();
    QueueScreenshot("shot.png", 0);
    Present();
    EXPECT_EQ(m_Log.Count(kScreenshotStoreFailed), 1);
    EXPECT_EQ(m_Writer.written.size(), 1u);
}

TEST_F(ScreenshotTest, SecondCaptureWaitsForTheWriter)
{
    StandInRenderer renderer(m_Framebuffer, Rectf(0, 0, 2, 2));
    InstallScreenshotRenderer(&renderer);
    // Set while no job is running, so the first one is sure to stop in RecordImage.
    m_Writer.holdJobs = true;
    QueueScreenshot("first.png", 0);
    // Returns with its own job still held; a capture hands the image over and doesn't wait for it
    // to be stored.
    CaptureScreenshotIfRequested();
    EXPECT_TRUE(s_Waits.empty()) << "no writer was busy yet";

    QueueScreenshot("second.png", 0);
    // The wait hook lets the first job go here, which is what allows this call to return.
    CaptureScreenshotIfRequested();
    // The capture reached the wait with the first job unfinished, and went on
    // only once the writer was let go and had written it.
    ASSERT_EQ(s_Waits.size(), 1u);
    EXPECT_EQ(s_Waits[0].finishedBefore, 0);
    {
        // The second job may be writing at this moment, hence the lock and the check for at least
        // one image. The block has to end before the wait below, because RecordImage needs the
        // same mutex to finish.
        std::lock_guard lock(m_Writer.mutex);
        ASSERT_GE(m_Writer.written.size(), 1u);
        EXPECT_EQ(m_Writer.written[0].path, Documents("first.png"));
    }
    WaitForScreenshotWriter();
    ASSERT_EQ(m_Writer.written.size(), 2u) << "neither file is dropped";
    EXPECT_EQ(m_Writer.written[1].path, Documents("second.png"));
}

TEST_F(ScreenshotTest, ShutdownWaitsForTheWriter)
{
    StandInRenderer renderer(m_Framebuffer, Rectf(0, 0, 2, 2));
    InstallScreenshotRenderer(&renderer);
    m_Writer.holdJobs = true;
    QueueScreenshot("last.png", 0);
    CaptureScreenshotIfRequested();
    WaitForScreenshotWriter();
    ASSERT_EQ(s_Waits.size(), 1u);
    EXPECT_EQ(s_Waits[0].finishedBefore, 0);
    EXPECT_EQ(m_Writer.written.size(), 1u) << "the job was finished when the wait returned";

    // With nothing running the wait returns at once, without the hook.
    WaitForScreenshotWriter();
    EXPECT_EQ(s_Waits.size(), 1u);
}

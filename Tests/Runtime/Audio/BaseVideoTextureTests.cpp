// The video-texture base over the recording device: its geometry for each
// size and device, the uploads, the padding, the registry, the overflow
// check and the conversion tables (against numpy).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Runtime/Audio/AudioMessages.h"
#include "Runtime/Audio/BaseVideoTexture.h"
#include "Runtime/Audio/WebCamTexture.h"
#include "Runtime/Core/Object/ObjectRegistry.h"
#include "Runtime/Platform/CameraCapture.h"
#include "Runtime/Platform/WebCamDevices.h"
#include "Runtime/Textures/Image.h"
#include "Tests/Runtime/Audio/VideoTextureTestSupport.h"
#include "Tests/Runtime/Textures/TextureTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Keeps a list of the textures a test makes so that they are destroyed before the base fixture
// goes down: destroying one issues a DeleteTexture call, which needs the device.
class BaseVideoTextureTest : public TextureTest
{
protected:
    void TearDown() override
    {
        for (TestVideoTexture* texture : m_Textures)
            DestroySingleObject(texture);
        m_Textures.clear();
        TextureTest::TearDown();
    }
    TestVideoTexture* NewVideo(const char* name = "video")
    {
        TestVideoTexture* texture = NewObject<TestVideoTexture>(kMemTexture);
        AllocateInstanceIdAndInsert(*texture);
        texture->SetName(name);
        m_Textures.push_back(texture);
        return texture;
    }
    // Takes the texture off the list first, so TearDown does not destroy it a second time. It must
    // come from NewVideo and still be alive, since erasing a failed find is undefined.
    void Destroy(TestVideoTexture* texture)
    {
        m_Textures.erase(std::find(m_Textures.begin(), m_Textures.end(), texture));
        DestroySingleObject(texture);
    }
    // The pointers refer to entries of the device's own log, so use them before the log is cleared
    // or grows.
    std::vector<const GfxCall*> Calls(const std::string& name)
    {
        std::vector<const GfxCall*> calls;
        for (const GfxCall& call : Device().GetLog())
            if (call.name == name)
                calls.push_back(&call);
        return calls;
    }

    std::vector<TestVideoTexture*> m_Textures;
};

// One video size on one kind of device, with the texture and the padded buffer expected for it.
// The padded size is the buffer's, and its width is also the buffer's row pitch in pixels.
struct GeometryCase
{
    const char* name;
    int npot;
    int videoWidth, videoHeight;
    int textureWidth, textureHeight;
    int paddedWidth, paddedHeight;
};

// Without non-power-of-two support each side is rounded up by itself, and a side that grew gets
// one extra pixel in the buffer: 640 becomes 1024 with a padded 641, while in 3x2 the width
// becomes 4 and the height stays 2. Restricted support already counts as enough to keep the
// video's size.
TEST_F(BaseVideoTextureTest, TheTextureAndBufferSizesFollowTheVideoAndTheDevice)
{
    const GeometryCase cases[] = {
        {"640x480 without npot", kNPOTNone, 640, 480, 1024, 512, 641, 481},
        {"512x512 without npot", kNPOTNone, 512, 512, 512, 512, 512, 512},
        {"640x480 with restricted npot", kNPOTRestricted, 640, 480, 640, 480, 640, 480},
        {"640x480 with full npot", kNPOTFull, 640, 480, 640, 480, 640, 480},
        {"1x1 without npot", kNPOTNone, 1, 1, 1, 1, 1, 1},
        {"3x2 without npot", kNPOTNone, 3, 2, 4, 2, 4, 2},
    };
    for (const GeometryCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Start(c.npot);
        TestVideoTexture* video = NewVideo();
        video->InitVideoMemory(c.videoWidth, c.videoHeight);
        EXPECT_EQ(video->GetTextureWidth(), c.textureWidth);
        EXPECT_EQ(video->GetTextureHeight(), c.textureHeight);
        EXPECT_EQ(video->GetPaddedWidth(), c.paddedWidth);
        EXPECT_EQ(video->GetPaddedHeight(), c.paddedHeight);
        EXPECT_EQ(video->GetDataWidth(), c.videoWidth);
        EXPECT_EQ(video->GetGLHeight(), c.videoHeight);
        EXPECT_FLOAT_EQ(video->GetUVScaleX(), float(c.videoWidth) / float(c.textureWidth));
        EXPECT_FLOAT_EQ(video->GetUVScaleY(), float(c.videoHeight) / float(c.textureHeight));
        // The memory size counts the whole texture at four bytes a pixel, not the smaller padded
        // buffer: 1024 * 512 * 4 = 2097152 for the first case.
        EXPECT_EQ(video->GetMemorySize(), c.textureWidth * c.textureHeight * 4);
        ASSERT_NE(video->GetImageBuffer(), nullptr);
        Destroy(video);
        // Each case needs a device with other capabilities, so the base fixture is torn down by
        // hand once the video is gone, and the flag is reset for the next Start.
        TextureTest::TearDown();
        m_Started = false;
    }
}

// Follows both kinds of upload: InitVideoMemory sends the full 1024 x 512 texture once, holding
// only the fill, and each later frame replaces just the 641 x 481 corner that holds the video and
// its padding.
TEST_F(BaseVideoTextureTest, A640By480VideoUploadsFilledThenPaddedSubRectangles)
{
    Start(kNPOTNone);
    TestVideoTexture* video = NewVideo();
    video->InitVideoMemory(640, 480);
    EXPECT_FLOAT_EQ(video->GetUVScaleX(), 0.625f);
    EXPECT_FLOAT_EQ(video->GetUVScaleY(), 0.9375f);

    ASSERT_EQ(Device().uploads.size(), 1u) << "one whole-texture upload";
    const CapturedUpload& whole = Device().uploads[0];
    EXPECT_EQ(whole.width, 1024);
    EXPECT_EQ(whole.height, 512);
    EXPECT_EQ(whole.format, kTexFormatARGB32);
    EXPECT_EQ(whole.mipCount, 1);
    EXPECT_EQ(whole.flags, 1u);
    ASSERT_EQ(whole.bytes.size(), size_t(1024) * 512 * 4);
    // Checks each pixel as a 32-bit value, since the fill is defined that way and not byte by
    // byte.
    for (size_t i = 0; i < whole.bytes.size(); i += 4)
    {
        uint32_t pixel;
        std::memcpy(&pixel, &whole.bytes[i], 4);
        ASSERT_EQ(pixel, 255u) << "at byte " << i;
    }
    const std::vector<const GfxCall*> params = Calls("SetTextureParams");
    ASSERT_EQ(params.size(), 1u);
    // args[0] is left out and the four settings after it are compared. Clamping and a single mip
    // level fit a texture of which only one corner is in use.
    EXPECT_EQ(std::vector<std::string>(params[0]->args.begin() + 1, params[0]->args.begin() + 5),
              (std::vector<std::string>{"2", "1", "1", "1"}))
        << "2D, bilinear, clamp, anisotropy 1";
    EXPECT_TRUE(Calls("UploadTextureSubData2D").empty());

    // A frame of a gradient: the last column and row are copied outwards.
    video->pixelAt = [](int x, int y) { return uint32_t(x) | (uint32_t(y) << 16); };
    video->Play();
    BaseVideoTexture::UpdateAll();
    const std::vector<const GfxCall*> sub = Calls("UploadTextureSubData2D");
    ASSERT_EQ(sub.size(), 1u);
    EXPECT_EQ(std::vector<std::string>(sub[0]->args.begin() + 1, sub[0]->args.begin() + 7),
              (std::vector<std::string>{"0", "0", "0", "641", "481", "5"}));
    // Rows in the buffer are 641 pixels apart, not 1024; indexing with the texture's width would
    // read the wrong pixels and run past the end.
    const uint32_t* buffer = video->GetImageBuffer();
    for (int y = 0; y < 481; ++y)
        ASSERT_EQ(buffer[size_t(y) * 641 + 640], buffer[size_t(y) * 641 + 639]) << "row " << y;
    for (int x = 0; x < 641; ++x)
        ASSERT_EQ(buffer[size_t(480) * 641 + size_t(x)], buffer[size_t(479) * 641 + size_t(x)]) << "column " << x;
    // The corner is the last element, 480 * 641 + 640 = 308320. It lies in both the padding row
    // and the padding column, so it is right only if the second of the two copies takes in what
    // the first one wrote.
    EXPECT_EQ(buffer[size_t(480) * 641 + 640], 639u | (479u << 16)) << "the corner repeats the last pixel";
    EXPECT_TRUE(video->DidUpdateThisFrame());
}

// With no padding the buffer is as large as the texture, so it can serve as the first upload
// itself. A padded buffer is smaller than its texture, and the filled first upload cannot come
// from it.
TEST_F(BaseVideoTextureTest, APowerOfTwoVideoIsNotPaddedAndItsBufferIsTheWholeTexture)
{
    Start(kNPOTNone);
    TestVideoTexture* video = NewVideo();
    video->InitVideoMemory(4, 4);
    ASSERT_EQ(Device().uploads.size(), 1u);
    EXPECT_EQ(Device().uploads[0].pixels, reinterpret_cast<const uint8_t*>(video->GetImageBuffer()))
        << "the buffer itself is the first upload";
    // Numbers the pixels by row and column: element 6 is row 1, column 2 and must hold 12. A pitch
    // other than 4 would shift every row after the first.
    video->pixelAt = [](int x, int y) { return uint32_t(10 * y + x); };
    video->Play();
    BaseVideoTexture::UpdateAll();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(video->GetImageBuffer()[i], uint32_t(10 * (i / 4) + i % 4));
    const std::vector<const GfxCall*> sub = Calls("UploadTextureSubData2D");
    ASSERT_EQ(sub.size(), 1u);
    EXPECT_EQ(sub[0]->args[4], "4");
    EXPECT_EQ(sub[0]->args[5], "4");
}

// The limit lies just below 2^30 pixels, where four bytes each would make 2^32 and wrap a 32-bit
// size to 0. The sizes are exactly 2^30, then 2^31, which no longer fits a signed int, then a
// product near 2^62. Full support keeps rounding to powers of two out of the picture.
TEST_F(BaseVideoTextureTest, ASizePastThirtyBitsOfPixelsMakesNothing)
{
    Start(kNPOTFull);
    LogCapture log;
    const struct
    {
        int width, height;
    } sizes[] = {{32768, 32768}, {1 << 30, 2}, {0x7fffffff, 0x7fffffff}};
    for (const auto& size : sizes)
    {
        TestVideoTexture* video = NewVideo();
        // Cleared after the texture is made, so that whatever is recorded from here on comes from
        // InitVideoMemory alone.
        Device().ClearLog();
        Device().uploads.clear();
        log.Clear();
        video->InitVideoMemory(size.width, size.height);
        EXPECT_EQ(video->GetImageBuffer(), nullptr);
        EXPECT_TRUE(Device().uploads.empty());
        EXPECT_TRUE(Calls("SetTextureParams").empty());
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].message, kVideoSizeOverflow);
        EXPECT_FALSE(video->ExtractImage(ImageDescriptor()));
        Destroy(video);
    }
    // The texture keeps its last good size.
    TestVideoTexture* video = NewVideo();
    video->InitVideoMemory(8, 8);
    ASSERT_NE(video->GetImageBuffer(), nullptr);
    // The size has to be refused before the old buffer is given up or any field is changed;
    // otherwise the texture would be left with a size that its memory does not match.
    video->InitVideoMemory(32768, 32768);
    EXPECT_EQ(video->GetTextureWidth(), 8);
    EXPECT_EQ(video->GetMemorySize(), 8 * 8 * 4);
}

// Walks the list of live textures through update, pause, stop and destruction. It visits them in
// the order they were made, and removing the middle one must keep the order of the rest.
TEST_F(BaseVideoTextureTest, TheRegistryUpdatesPlayingTexturesPausesAndStopsAllInOrder)
{
    Start(kNPOTFull);
    std::vector<std::string> events;
    TestVideoTexture* a = NewVideo("a");
    TestVideoTexture* b = NewVideo("b");
    TestVideoTexture* c = NewVideo("c");
    for (TestVideoTexture* texture : {a, b, c})
    {
        // A shared list shows the order across textures, which the separate default lists could
        // not.
        texture->events = &events;
        texture->InitVideoMemory(2, 2);
        EXPECT_TRUE(texture->DidUpdateThisFrame()) << "the first upload counts";
    }
    a->Play();
    c->Play();
    // UpdateAll resets the updated flag on every texture but calls Update only on playing ones, so
    // b loses its flag without leaving an event.
    BaseVideoTexture::UpdateAll();
    EXPECT_EQ(events, (std::vector<std::string>{"update a", "update c"}));
    EXPECT_FALSE(b->DidUpdateThisFrame()) << "cleared also for a paused texture";

    events.clear();
    Destroy(b);
    ASSERT_EQ(BaseVideoTexture::GetAll().size(), 2u);
    EXPECT_EQ(BaseVideoTexture::GetAll()[0], a);
    EXPECT_EQ(BaseVideoTexture::GetAll()[1], c);
    BaseVideoTexture::PauseAll();
    EXPECT_EQ(events, (std::vector<std::string>{"pause a", "pause c"}));
    EXPECT_FALSE(a->IsPlaying());
    events.clear();
    // Stopping reaches textures that are already paused. The base's Stop releases the device
    // texture without force and then restores it, and each texture finishes before the next one
    // begins.
    BaseVideoTexture::StopAll();
    EXPECT_EQ(events, (std::vector<std::string>{"stop a", "release a 0", "restore a", "stop c", "release c 0",
                                                "restore c"}));
    const TextureID id = a->GetTextureID();
    // Without this the log would still hold the deletion of b, and the count of one would fail.
    Device().ClearLog();
    Destroy(a);
    const std::vector<const GfxCall*> deleted = Calls("DeleteTexture");
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(BaseVideoTexture::GetAll().size(), 1u);
    (void)id;
}

// The buffer's rows are 4 pixels apart and the destination's 3, so the copy has to go row by row.
// A flat copy would put row 0's padding, 3 times the base value, into out[3], where 4 times is
// expected.
TEST_F(BaseVideoTextureTest, ExtractImageBlitsTheVideoSizedFrame)
{
    Start(kNPOTNone);
    TestVideoTexture* video = NewVideo();
    EXPECT_FALSE(video->ExtractImage(ImageDescriptor())) << "no buffer yet";
    video->InitVideoMemory(3, 2);  // padded 4 x 2: the pitch is four pixels
    // The four bytes of a pixel differ, so a swapped byte order would show as well as a misplaced
    // pixel.
    video->pixelAt = [](int x, int y) { return 0x01020304u * uint32_t(1 + x + 3 * y); };
    video->Play();
    BaseVideoTexture::UpdateAll();
    std::vector<uint32_t> out(6, 0xdeadbeef);
    const ImageDescriptor destination(3, 2, 12, kTexFormatARGB32, out.data());
    ASSERT_TRUE(video->ExtractImage(destination));
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(out[i], 0x01020304u * uint32_t(1 + i)) << i;
}

// Compares all five coefficient tables and the clamp table, entry by entry, with the same integer
// formulas run in numpy, after a few fixed values have been checked by hand.
TEST_F(BaseVideoTextureTest, TheConversionTablesEqualNumpysArithmetic)
{
    Start(kNPOTFull);
    NewVideo();
    const VideoYuvTables* tables = GetVideoYuvTables();
    ASSERT_NE(tables, nullptr);
    EXPECT_EQ(tables->redFromV[128], 0);
    EXPECT_EQ(tables->greenFromV[128], 0);
    EXPECT_EQ(tables->greenFromU[128], 0);
    EXPECT_EQ(tables->blueFromU[128], 0);
    EXPECT_EQ(tables->luma[16], 0);
    // Luma is shifted without the rounding 128 of the other tables: 298 * 219 = 65262, shifted by
    // 8 gives 254, while adding 128 would give 255.
    EXPECT_EQ(tables->luma[235], 254);
    // (409 * 127 + 128) >> 8 = 52071 >> 8 = 203. Below the centre the shift rounds down, not
    // towards zero: entry 127 is -281 >> 8 = -2.
    EXPECT_EQ(tables->redFromV[255], 203);

    const char* script =
        "import numpy as np\n"
        "i = np.arange(256, dtype=np.int32)\n"
        "rows = [(409*(i-128)+128)>>8, (208*(i-128)+128)>>8, (100*(i-128)+128)>>8, (516*(i-128)+128)>>8,"
        " (298*(i-16))>>8]\n"
        "x = np.arange(-384, 640, dtype=np.int32)\n"
        "rows.append(np.clip(x, 0, 255))\n"
        "print(' '.join(str(int(v)) for r in rows for v in r))\n";
    const std::string path = m_Folder.Join("tables.py");
    // The temporary stream closes at the end of this statement, so the script is on disk before
    // the shell starts Python.
    std::ofstream(path) << script;
    const std::string command = std::string(VORNA_NUMPY_PYTHON) + " " + path;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string text;
    char chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, pipe)) > 0;)
        text.append(chunk, n);
    // The pipe is read to its end first, so the script can finish writing. A non-zero status, as
    // when numpy cannot be imported, fails here instead of as a confusing mismatch below.
    ASSERT_EQ(pclose(pipe), 0);
    std::istringstream values(text);
    // Must keep the order of the script's rows, since the numbers arrive as one stream without
    // labels.
    const int32_t* lists[] = {tables->redFromV, tables->greenFromV, tables->greenFromU, tables->blueFromU,
                              tables->luma};
    for (int t = 0; t < 5; ++t)
        for (int i = 0; i < 256; ++i)
        {
            int expected = 0;
            ASSERT_TRUE(values >> expected);
            ASSERT_EQ(lists[t][i], expected) << "table " << t << " entry " << i;
        }
    // Index i stands for the value i - 384, which lets sums below 0 and above 255 be looked up
    // directly: entry 384 is 0, entry 639 is 255, and everything beyond stays at those limits.
    for (int i = 0; i < 1024; ++i)
    {
        int expected = 0;
        ASSERT_TRUE(values >> expected);
        ASSERT_EQ(int(tables->clamp[i]), expected) << "clamp entry " << i;
    }
}

/// A camera's pixel buffer of the test's rows.
class TestPixelBuffer : public VideoPixelBuffer
{
public:
    int GetWidth() const override { return width; }
    int GetHeight() const override { return height; }
    size_t GetBytesPerRow() const override { return bytesPerRow; }
    // The counters let a test tell a call that only asks for the size, which must not lock, from a
    // copy, which must pair one lock with one unlock.
    const uint8_t* LockBaseAddress() override
    {
        ++locks;
        return bytes.data();
    }
    void UnlockBaseAddress() override { ++unlocks; }

    int width = 0, height = 0;
    // Set apart from the width, because a camera's rows may carry extra bytes: 3 pixels need 12
    // bytes, yet a row here can take 20.
    size_t bytesPerRow = 0;
    std::vector<uint8_t> bytes;
    int locks = 0, unlocks = 0;
};

// The destination pitch follows from the device as well as the width: 3 pixels give 4 * 4 = 16
// bytes a row where padding is needed and 12 where it is not. Rows come out in reverse order, and
// each takes only the bytes that both pitches have.
TEST_F(BaseVideoTextureTest, CopyPixelBufferToImageFlipsRowsIntoThePaddedPitch)
{
    struct
    {
        const char* name;
        int npot;
        int width;
        size_t sourcePitch;
        size_t pitch;
    } cases[] = {
        {"padded pitch, wider source", kNPOTNone, 3, 20, 16},
        {"padded pitch, narrower source", kNPOTNone, 3, 12, 16},
        {"power of two", kNPOTNone, 4, 20, 16},
        {"npot device", kNPOTFull, 3, 20, 12},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        Start(c.npot);
        TestPixelBuffer buffer;
        buffer.width = c.width;
        buffer.height = 3;
        buffer.bytesPerRow = c.sourcePitch;
        buffer.bytes.resize(c.sourcePitch * 3);
        // At most 60 bytes, so each value is unique and none equals the 0xAA that marks untouched
        // output.
        for (size_t i = 0; i < buffer.bytes.size(); ++i)
            buffer.bytes[i] = uint8_t(i);
        int width = 0, height = 0;
        CopyPixelBufferToImage(buffer, &width, &height, nullptr);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, 3);
        EXPECT_EQ(buffer.locks, 0) << "only the size without a destination";
        // Eight spare bytes after the third row catch a write past the end.
        std::vector<uint8_t> out(c.pitch * 3 + 8, 0xAA);
        CopyPixelBufferToImage(buffer, &width, &height, out.data());
        EXPECT_EQ(buffer.locks, 1);
        EXPECT_EQ(buffer.unlocks, 1);
        const size_t copied = std::min(c.sourcePitch, c.pitch);
        for (size_t row = 0; row < 3; ++row)
            for (size_t i = 0; i < c.pitch; ++i)
            {
                // With a source pitch of 20, byte 5 of output row 0 comes from source row 2: 2 *
                // 20 + 5 = 45. With a source pitch of 12, bytes 12 to 15 of each output row stay
                // untouched.
                const uint8_t expected = i < copied ? uint8_t((2 - row) * c.sourcePitch + i) : 0xAA;
                ASSERT_EQ(out[row * c.pitch + i], expected) << "row " << row << " byte " << i;
            }
        EXPECT_EQ(out[c.pitch * 3], 0xAA) << "nothing past the last row";
        TextureTest::TearDown();
        m_Started = false;
    }
}

// Stands in for the platform's cameras with a single device. It keeps the capture that was
// started, without owning it, so that the test can deliver frames; running is null whenever no
// capture is active.
class FakeCameras : public CaptureDeviceProvider
{
public:
    bool IsCaptureAvailable() const override { return true; }
    std::vector<CaptureDeviceInfo> GetVideoDevices() const override { return {{"Back", false}}; }
    bool SessionCanUsePreset(int, int) const override { return true; }
    void StartRunning(int, CameraCapture& capture) override { running = &capture; }
    void StopRunning(int) override { running = nullptr; }
    CameraCapture* running = nullptr;
};

// Takes frames through the whole path: Play starts a capture, delivered frames wait there, and
// UpdateAll moves them into the buffer and uploads them.
TEST_F(BaseVideoTextureTest, ACameraTextureTakesDeliveredFramesIntoItsPaddedRows)
{
    Start(kNPOTNone);
    FakeCameras cameras;
    InstallCaptureDeviceProvider(&cameras);
    auto* texture = NewObject<WebCamTexture>(kMemTexture);
    AllocateInstanceIdAndInsert(*texture);
    EXPECT_EQ(texture->GetClassId(), 158);
    EXPECT_EQ(texture->GetBufferFormat(), 37);
    texture->Play();
    EXPECT_TRUE(texture->IsPlaying());
    ASSERT_NE(cameras.running, nullptr);

    // Frames from the camera's queue, as the capture hands them over.
    const auto deliver = [&](int width, int height, uint32_t seed) {
        // These pixels are gone when the lambda returns, so the later UpdateAll can only show them
        // if DeliverFrame made its own copy.
        std::vector<uint32_t> pixels(size_t(width) * size_t(height));
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = seed + uint32_t(i);
        cameras.running->DeliverFrame(width, height, reinterpret_cast<const uint8_t*>(pixels.data()),
                                      size_t(width) * 4);
    };
    // The second, larger frame makes the playing texture change its size. Neither 3 nor 5 is a
    // power of two, so both widths are padded, to 4 and then to 6.
    for (const auto& size : {std::pair{3, 2}, std::pair{5, 3}})
    {
        SCOPED_TRACE(size.first);
        const auto [width, height] = size;
        deliver(width, height, 100);
        BaseVideoTexture::UpdateAll();
        EXPECT_TRUE(texture->DidUpdateThisFrame());
        ASSERT_EQ(texture->GetVideoWidth(), width);
        const int pitch = texture->GetPaddedWidth();
        EXPECT_EQ(pitch, width + 1);
        // The qualified call reads the base's buffer directly, without virtual dispatch.
        const uint32_t* buffer = texture->BaseVideoTexture::GetImageBuffer();
        ASSERT_NE(buffer, nullptr);
        // Rows keep the delivered order here: in the 3x2 frame, row 1, column 1 holds 100 + 3 + 1
        // = 104 at index 5 of the buffer.
        for (int y = 0; y < height; ++y)
        {
            for (int x = 0; x < width; ++x)
                ASSERT_EQ(buffer[y * pitch + x], 100u + uint32_t(y * width + x)) << x << "," << y;
            EXPECT_EQ(buffer[y * pitch + width], buffer[y * pitch + width - 1]) << "padding of row " << y;
        }
    }
    texture->Stop();
    EXPECT_EQ(texture->GetImageBuffer(), nullptr) << "stopping releases the buffer";
    EXPECT_FALSE(texture->IsPlaying());
    // This texture was not made by NewVideo, so TearDown does not know it. It goes while the
    // provider is still installed, and the provider is removed before cameras leaves scope.
    DestroySingleObject(texture);
    InstallCaptureDeviceProvider(nullptr);
}
}  // namespace

/*
 * Checks the webcam layer without real hardware, from choosing a capture preset and naming devices
 * up to the texture that plays a camera. A fake provider lists cameras and keeps the running
 * capture, so a test can act as the camera and call DeliverFrame. The texture's Update then takes
 * the newest frame and passes it to a recording target, whose event list shows the order of memory
 * calls. The provider is installed globally, so tests hold it in a scoped object. The last test
 * runs delivery and taking on two threads.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <thread>
#include <vector>

#include "Runtime/Platform/CameraCapture.h"
#include "Runtime/Platform/PlatformMessages.h"
#include "Runtime/Platform/WebCamDevices.h"
#include "Runtime/Platform/WebCamTextureCore.h"
#include "Tests/Support/LogCapture.h"

namespace
{
/// Cameras of the test's choosing; the presets it lists are the only ones a
/// session can use (all of them when the list is empty).
class FakeCameras : public CaptureDeviceProvider
{
public:
    bool IsCaptureAvailable() const override { return available; }
    std::vector<CaptureDeviceInfo> GetVideoDevices() const override { return devices; }
    // The device index is ignored: the preset list holds for all cameras of the fake.
    bool SessionCanUsePreset(int, int preset) const override
    {
        return usablePresets.empty() || std::find(usablePresets.begin(), usablePresets.end(), preset) !=
                                            usablePresets.end();
    }
    // Keeps the capture so that a test can deliver frames to it. The pointer is cleared on stop.
    void StartRunning(int deviceIndex, CameraCapture& capture) override
    {
        events.push_back("start " + std::to_string(deviceIndex));
        running = &capture;
    }
    void StopRunning(int deviceIndex) override
    {
        events.push_back("stop " + std::to_string(deviceIndex));
        running = nullptr;
    }

    // When false, enumeration has to come back empty even though devices are listed.
    bool available = true;
    std::vector<CaptureDeviceInfo> devices;
    std::vector<int> usablePresets;
    // Starts and stops in call order, each with its device index, such as "start 1".
    std::vector<std::string> events;
    CameraCapture* running = nullptr;
};

// Installs the fake for one scope. The destructor body runs before the member is destroyed, so the
// provider is uninstalled while it still exists. Tests declare it ahead of the texture, so the
// texture is destroyed first.
class InstalledCameras
{
public:
    InstalledCameras() { InstallCaptureDeviceProvider(&cameras); }
    ~InstalledCameras() { InstallCaptureDeviceProvider(nullptr); }
    FakeCameras cameras;
};

/// The texture's pixel memory, recorded.
class RecordingTarget : public WebCamTextureTarget
{
public:
    // Sizes the memory at 4 bytes per pixel. With readable off, the call is recorded but no memory
    // is made, so GetImageBuffer returns null.
    void InitVideoMemory(int width, int height) override
    {
        events.push_back("init " + std::to_string(width) + "x" + std::to_string(height));
        if (readable)
            memory.assign(size_t(width) * size_t(height) * 4, 0);
    }
    uint8_t* GetImageBuffer() override { return memory.empty() ? nullptr : memory.data(); }
    void UploadTextureData() override { events.push_back("upload"); }
    void ReleaseVideoMemory() override
    {
        events.push_back("release");
        memory.clear();
    }

    bool readable = true;
    std::vector<uint8_t> memory;
    std::vector<std::string> events;
};

// A tightly packed frame of one byte value. Its row length is width * 4, so a frame 2 pixels wide
// is delivered with 8 bytes per row.
std::vector<uint8_t> FilledFrame(int width, int height, uint8_t value)
{
    return std::vector<uint8_t>(size_t(width) * size_t(height) * 4, value);
}

// Puts "W " before warnings and "E " before every other log type, keeping the order, so one
// comparison checks text, severity and sequence.
std::vector<std::string> ErrorsAndWarnings(LogCapture& log)
{
    std::vector<std::string> texts;
    for (const LogCapture::Entry& entry : log.Entries())
        texts.push_back((entry.type == LogType_Warning ? "W " : "E ") + entry.message);
    return texts;
}
}  // namespace

// The request is compared by width alone. For 600, the 640 row is 40 away and wins; with only rows
// 0 and 3 usable, 192 is 408 away and 1280 is 680 away, so row 0 wins.
TEST(CapturePresets, TheClosestUsableWidthWinsAndTiesKeepTheEarlierRow)
{
    const auto presets = GetCapturePresets();
    ASSERT_EQ(presets.size(), 4u);
    EXPECT_EQ(presets[0].width, 192);
    EXPECT_EQ(presets[3].height, 720);

    struct Case
    {
        int requestedWidth;
        std::vector<int> usable;  // empty: every row
        int expected;
    } const cases[] = {
        {600, {}, 2},        // 640 x 480
        {300, {}, 0},        // 192 x 144
        {336, {}, 0},        // 144 from 192 and from 480: the earlier row stays
        {2000, {}, 3},
        {0, {}, 0},
        {600, {1}, 1},       // 640 is closer but unusable
        {600, {0, 3}, 0},    // 1280 is no closer than 192 to 600
        {1000, {0, 3}, 3},
        {600, {-1}, -1},     // nothing usable: the session's default
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.requestedWidth);
        // The list {-1} is not empty and matches no row, which is how the last case makes every
        // preset unusable.
        const auto canUse = [&](int row) {
            return c.usable.empty() || std::find(c.usable.begin(), c.usable.end(), row) != c.usable.end();
        };
        EXPECT_EQ(ChooseCapturePreset(c.requestedWidth, canUse), c.expected);
    }
}

// A repeated name gets the first free number. In X, X 1, X the third device cannot become "X 1",
// as the second already has that name, so it becomes "X 2".
TEST(WebCamDevices, NamesAreMadeUniqueInThePlatformsOrder)
{
    struct Case
    {
        std::vector<std::string> localized;
        std::vector<std::string> expected;
    } const cases[] = {
        {{"X", "X"}, {"X", "X 1"}},
        {{"X", "X", "X"}, {"X", "X 1", "X 2"}},
        {{"X", "X 1", "X"}, {"X", "X 1", "X 2"}},
        {{"Back Camera", "Front Camera"}, {"Back Camera", "Front Camera"}},
        {{"", ""}, {"", " 1"}},
    };
    for (const Case& c : cases)
    {
        InstalledCameras installed;
        // Every second camera faces front, which shows that the flag stays with its device while
        // names change.
        for (size_t i = 0; i < c.localized.size(); ++i)
            installed.cameras.devices.push_back({c.localized[i], i % 2 == 1});
        // Starts with an old entry, which must be replaced and not appended to.
        std::vector<WebCamDevice> devices = {{"stale", false}};
        GetWebCamDevices(devices);
        ASSERT_EQ(devices.size(), c.expected.size());
        for (size_t i = 0; i < devices.size(); ++i)
        {
            EXPECT_EQ(devices[i].name, c.expected[i]);
            EXPECT_EQ(devices[i].frontFacing, i % 2 == 1);
        }
    }
}

// A search can fail in several ways, and each logs its own errors. The comparisons fix both the
// wording and the order.
TEST(WebCamDevices, FindingADeviceAndTheErrorsOfFailedSearches)
{
    const std::string noWebcams =
        "No available webcams are found. Either there is no webcam connected, or they are all in use by other "
        "applications (like Skype).";
    {
        // This host: capture exists, but there are no cameras.
        LogCapture log;
        // No provider is installed in this block. A failed search by name logs only that the name
        // was not found, without the message about missing webcams.
        EXPECT_EQ(FindWebCamDevice(""), -1);
        EXPECT_EQ(FindWebCamDevice("X"), -1);
        const std::vector<std::string> expected = {"E " + noWebcams, "E Cannot find webcam device X."};
        EXPECT_EQ(ErrorsAndWarnings(log), expected);
    }
    {
        InstalledCameras installed;
        // Both cameras share a name, so the second is reachable only under its unique name "Back
        // 1", while "Back" finds the first.
        installed.cameras.devices = {{"Back", false}, {"Back", true}};
        LogCapture log;
        EXPECT_EQ(FindWebCamDevice(""), 0);
        EXPECT_EQ(FindWebCamDevice("Back 1"), 1);
        EXPECT_EQ(FindWebCamDevice("Back"), 0);
        EXPECT_TRUE(log.Entries().empty());
        // The provider now reports capture as unavailable although it still lists two cameras.
        installed.cameras.available = false;
        std::vector<WebCamDevice> devices;
        GetWebCamDevices(devices);
        EXPECT_TRUE(devices.empty());
        EXPECT_EQ(FindWebCamDevice("Back"), -1);
        const std::string unavailable =
            "Video Capture is not available on this device. Make sure you are running iOS 4.0 or newer";
        // GetWebCamDevices logs the first line. The search by name logs the second and third:
        // capture is unavailable, then the name was not found.
        const std::vector<std::string> expected = {"E " + unavailable, "E " + unavailable,
                                                   "E Cannot find webcam device Back."};
        EXPECT_EQ(ErrorsAndWarnings(log), expected);
    }
}

// Front and back cameras differ only for orientations 3 and 4, where the angles 0 and 180 swap.
// The values 0, 5 and 6 give no rotation.
TEST(WebCamTexture, RotationTable)
{
    struct Case
    {
        int orientation;
        int front;
        int back;
    } const cases[] = {
        {1, 90, 90}, {2, 270, 270}, {3, 180, 0}, {4, 0, 180}, {0, 0, 0}, {5, 0, 0}, {6, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.orientation);
        EXPECT_EQ(WebCamVideoRotationAngle(c.orientation, true), c.front);
        EXPECT_EQ(WebCamVideoRotationAngle(c.orientation, false), c.back);
    }

    // Through the texture: the capture's camera decides front or back.
    InstalledCameras installed;
    // Orientation 3 is used below because it tells the two cameras apart: 180 for front, 0 for
    // back.
    installed.cameras.devices = {{"Back", false}, {"Front", true}};
    RecordingTarget target;
    WebCamTextureCore texture(target);
    EXPECT_EQ(texture.GetVideoRotationAngle(3), 0) << "no capture yet";
    // The device is picked by name when Play makes the capture; until then the angle is 0 whatever
    // the orientation.
    texture.SetDevice("Front");
    texture.Play();
    EXPECT_EQ(texture.GetVideoRotationAngle(3), 180);
    EXPECT_FALSE(texture.IsVideoVerticallyMirrored());
}

// Two rules guard the flag: it cannot change while playing, and it can be cleared only with
// texture caches. Setting it to true while playing is refused as well, although it is already
// true.
TEST(WebCamTexture, ReadableRulesAndTheirTexts)
{
    struct Case
    {
        const char* name;
        bool playing;
        bool caches;
        bool readable;
        bool accepted;
        const char* logged;  // "" for nothing
    } const cases[] = {
        {"true while stopped", false, false, true, true, ""},
        {"false without caches", false, false, false, false,
         "W Can't change readable state because CVOpenGLESTextureCache is not supported."},
        {"false with caches", false, true, false, true, ""},
        {"true while playing", true, true, true, false, "E Can't change readable state while already playing."},
        {"false while playing", true, true, false, false, "E Can't change readable state while already playing."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        InstalledCameras installed;
        installed.cameras.devices = {{"Back", false}};
        RecordingTarget target;
        WebCamTextureCore texture(target, c.caches);
        if (c.playing)
            texture.Play();
        // Created after Play, so it holds only what SetReadable logs.
        LogCapture log;
        EXPECT_EQ(texture.SetReadable(c.readable), c.accepted);
        // A texture starts out readable, so a refused change must leave it true.
        EXPECT_EQ(texture.IsReadable(), c.accepted ? c.readable : true);
        const std::vector<std::string> logged = ErrorsAndWarnings(log);
        if (*c.logged)
            EXPECT_EQ(logged, std::vector<std::string>{c.logged});
        else
            EXPECT_TRUE(logged.empty());
    }
}

// No provider is installed. Play still returns true and the texture counts as playing, so Update,
// Pause and Stop have to work without a capture.
TEST(WebCamTexture, PlayWithoutACameraCountsAsPlayingWithoutCapture)
{
    RecordingTarget target;
    WebCamTextureCore texture(target);
    LogCapture log;
    EXPECT_TRUE(texture.Play());
    EXPECT_TRUE(texture.IsPlaying());
    EXPECT_FALSE(texture.IsInitialised());
    // The text is only the beginning of the message, so Count matches on a part.
    EXPECT_EQ(log.Count("No available webcams are found."), 1);
    texture.Update();  // nothing to hand over
    texture.Pause();
    texture.Stop();
    EXPECT_FALSE(texture.IsPlaying());
    EXPECT_TRUE(target.events.empty()) << "no memory was made, so none is released";
}

// Follows one capture through play, pause, resume and stop. Pausing stops the camera but keeps the
// capture object; stopping gives it up.
TEST(WebCamTexture, PlayPauseStopDriveOneCaptureOfTheRequestedShape)
{
    InstalledCameras installed;
    installed.cameras.devices = {{"Back", false}, {"Front", true}};
    RecordingTarget target;
    WebCamTextureCore texture(target);
    texture.SetDevice("Front");
    texture.SetRequestedWidth(600);
    // An odd height on purpose: the preset follows the width alone, so 600 still picks row 2, 640
    // x 480.
    texture.SetRequestedHeight(10);
    // 15.9 is cut to 15 and not rounded to 16, so the shortest frame time is 1/15 second.
    texture.SetRequestedFPS(15.9f);

    texture.Play();
    CameraCapture* capture = texture.GetCapture();
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture->GetDeviceIndex(), 1);
    EXPECT_TRUE(capture->IsFrontFacing());
    EXPECT_TRUE(capture->IsReadable());
    EXPECT_EQ(capture->GetPresetIndex(), 2);
    EXPECT_DOUBLE_EQ(capture->GetMinFrameDurationSeconds(), 1.0 / 15.0) << "the rate is truncated";
    texture.Pause();
    EXPECT_FALSE(texture.IsPlaying());
    texture.Play();
    EXPECT_EQ(texture.GetCapture(), capture) << "pause keeps the capture";
    texture.Stop();
    EXPECT_FALSE(texture.IsInitialised());
    EXPECT_FALSE(texture.IsPlaying());

    // The pause and the stop each end the camera's run, and the second Play starts the same device
    // again.
    const std::vector<std::string> events = {"start 1", "stop 1", "start 1", "stop 1"};
    EXPECT_EQ(installed.cameras.events, events);
    // No frame was delivered, so there is no init, yet the memory is released once.
    EXPECT_EQ(target.events, std::vector<std::string>{"release"});
}

// Frames that arrive between two updates replace one another, and an Update without a new frame
// does nothing.
TEST(WebCamTexture, UpdateHandsTheNewestFrameToThePixelsOnce)
{
    InstalledCameras installed;
    installed.cameras.devices = {{"Back", false}};
    RecordingTarget target;
    WebCamTextureCore texture(target);
    texture.Play();
    ASSERT_NE(installed.cameras.running, nullptr);
    // Refers to the capture the texture is playing, so the test can deliver frames as the camera
    // would. It must not be used after a stop.
    CameraCapture& capture = *installed.cameras.running;

    // Rows with padding: only width * 4 bytes of each row are pixels.
    std::vector<uint8_t> padded(2 * 12, 0xEE);
    // Row one holds 0 to 7 and row two, at offset 12, holds 8 to 15. Bytes 8 to 11 and 20 to 23
    // stay 0xEE and must not reach the texture.
    for (size_t i = 0; i < 8; ++i)
        padded[i] = uint8_t(i);
    for (size_t i = 0; i < 8; ++i)
        padded[12 + i] = uint8_t(8 + i);
    capture.DeliverFrame(2, 2, padded.data(), 12);
    const std::vector<uint8_t> newest = FilledFrame(2, 2, 7);
    capture.DeliverFrame(2, 2, newest.data(), 8);  // before the frame: it wins
    EXPECT_TRUE(capture.IsFrameUpdated());
    texture.Update();
    EXPECT_FALSE(capture.IsFrameUpdated());
    EXPECT_EQ(target.memory, newest);
    texture.Update();  // no new frame: nothing happens

    capture.DeliverFrame(2, 2, padded.data(), 12);
    texture.Update();
    // The expected pixels are 0 to 15 without a gap, as the 4 padding bytes of each 12-byte row
    // are dropped.
    std::vector<uint8_t> unpadded(16);
    std::iota(unpadded.begin(), unpadded.end(), uint8_t(0));
    EXPECT_EQ(target.memory, unpadded);

    const std::vector<uint8_t> larger = FilledFrame(4, 4, 9);
    capture.DeliverFrame(4, 4, larger.data(), 16);
    texture.Update();
    EXPECT_EQ(target.memory, larger) << "a frame of another size sizes the memory anew first";
    capture.DeliverFrame(0, 4, larger.data(), 16);
    EXPECT_FALSE(capture.IsFrameUpdated()) << "an empty frame is no frame";

    // The first frame makes the memory and uploads. The padded frame has the same size, so it only
    // uploads; the 4 x 4 frame needs a new init before its upload. The idle Update and the empty
    // frame add nothing.
    const std::vector<std::string> events = {"init 2x2", "upload", "upload", "init 4x4", "upload"};
    EXPECT_EQ(target.events, events);
}

// With readable off, a frame still reports its size, so the texture's memory is set up, but no
// pixels are copied or uploaded.
TEST(WebCamTexture, AnUnreadableCaptureKeepsNoPixels)
{
    InstalledCameras installed;
    installed.cameras.devices = {{"Back", false}};
    RecordingTarget target;
    target.readable = false;
    WebCamTextureCore texture(target, true);
    // Needs the caches passed to the constructor above and has to come before Play, or the change
    // is refused.
    ASSERT_TRUE(texture.SetReadable(false));
    texture.Play();
    ASSERT_NE(installed.cameras.running, nullptr);
    EXPECT_FALSE(installed.cameras.running->IsReadable());
    const std::vector<uint8_t> frame = FilledFrame(2, 2, 5);
    installed.cameras.running->DeliverFrame(2, 2, frame.data(), 8);
    texture.Update();
    EXPECT_EQ(target.events, std::vector<std::string>{"init 2x2"}) << "no pixels to upload";
}

// The camera's queue writes frames while the main thread takes them: every
// frame taken is one whole frame, never a mix of two.
TEST(CameraCaptureStress, FramesCrossFromTheCaptureQueueWhole)
{
    FakeCameras cameras;
    cameras.devices = {{"Back", false}};
    // Built without a texture and not started, as DeliverFrame can be called directly. The frames
    // below are 64 x 48, not 192 x 144: a taken frame has the size it was delivered with.
    CameraCapture capture(cameras, 0, 192, 144, 30, true);
    constexpr int kWidth = 64;
    constexpr int kHeight = 48;
    constexpr uint32_t kFrames = 3000;
    std::atomic<bool> done{false};
    // Every pixel of frame n holds n, so a frame written while it was read
    // would show two numbers.
    const auto pixelAt = [](const uint8_t* bytes, size_t pixel) {
        uint32_t value;
        std::memcpy(&value, bytes + pixel * 4, 4);
        return value;
    };
    // Plays the camera's queue. Numbers start at 1, so the first frame taken is newer than the
    // initial previous value of 0.
    std::thread queue([&] {
        std::vector<uint8_t> frame(size_t(kWidth) * kHeight * 4);
        for (uint32_t n = 1; n <= kFrames; ++n)
        {
            for (size_t pixel = 0; pixel < size_t(kWidth) * kHeight; ++pixel)
                std::memcpy(frame.data() + pixel * 4, &n, 4);
            capture.DeliverFrame(kWidth, kHeight, frame.data(), kWidth * 4);
        }
        // Set after the last delivery, so a reader that sees it true knows that no further frame
        // will come.
        done = true;
    });
    int taken = 0;
    uint32_t previous = 0;
    // The order of the two tests matters. If the waiting frame were checked first, the last frame
    // could arrive and done be set between the checks, and the loop would end without taking it.
    while (!done || capture.IsFrameUpdated())
    {
        CameraCapture::Frame frame;
        // No new frame is waiting, so the loop yields to the delivering thread and looks again.
        if (!capture.TakeFrame(frame))
        {
            std::this_thread::yield();
            continue;
        }
        ++taken;
        ASSERT_EQ(frame.width, kWidth);
        ASSERT_EQ(frame.height, kHeight);
        ASSERT_EQ(frame.pixels->size(), size_t(kWidth) * kHeight * 4);
        const uint32_t number = pixelAt(frame.pixels->data(), 0);
        for (size_t pixel = 1; pixel < size_t(kWidth) * kHeight; ++pixel)
            ASSERT_EQ(pixelAt(frame.pixels->data(), pixel), number) << "a torn frame";
        // Numbers may jump, because frames not taken in time are replaced, but they must not
        // repeat or go back.
        EXPECT_GT(number, previous) << "each take is a newer frame";
        previous = number;
    }
    // The thread uses this function's locals by reference, so it has to finish before they go out
    // of scope.
    queue.join();
    EXPECT_GT(taken, 0);
    // Earlier frames may be skipped, but nothing replaces the last one, so it must arrive.
    EXPECT_EQ(previous, uint32_t(kFrames)) << "the last frame is taken";
}

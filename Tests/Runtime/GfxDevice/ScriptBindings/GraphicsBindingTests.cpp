// The device's capabilities and GL state for scripts, called from C#, and
// the shell's restore after an overlay: over the Null device behind the
// recording device.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/Recording/RecordingGfxDevice.h"
#include "Runtime/GfxDevice/ScriptBindings/GraphicsBindings.h"
#include "Tests/Runtime/Bindings/BindingTestSupport.h"

using namespace binding_test;

namespace
{
// Calls a static method of the managed ScreenCalls class. Arguments are passed as addresses of the
// values, which have to live until the call returns.
MonoObject* GraphicsCall(const char* method, std::initializer_list<void*> arguments = {})
{
    return CallStatic("BindingFixtures", "ScreenCalls", method, arguments);
}

class GraphicsBindingTest : public BindingTest
{
protected:
    void TearDown() override
    {
        // The device is published globally, so it is taken down here to let the next test begin
        // with none, which several tests rely on.
        SetGfxDevice(nullptr);
        BindingTest::TearDown();
    }

    /// The Null device with these capabilities behind the recording device,
    /// published.
    RecordingGfxDevice& UseDevice(const GraphicsCaps& caps)
    {
        auto recording = std::make_unique<RecordingGfxDevice>(std::make_unique<GfxDeviceNull>(caps));
        // Taken before the move. It stays valid until another device is published or TearDown
        // runs, so a later UseDevice call ends it.
        RecordingGfxDevice& device = *recording;
        SetGfxDevice(std::move(recording));
        return device;
    }
};
}  // namespace

TEST_F(GraphicsBindingTest, RenderTextureFormatsAreUnsupportedWithoutRenderTexturesOrBeyondTheCaps)
{
    struct Case
    {
        const char* name;
        bool device;
        bool framebufferObjects;
    } cases[] = {{"no device", false, false}, {"no render textures", true, false}, {"render textures", true, true}};
    // The order matters: the first case relies on no device being published yet, and each later
    // one replaces the device of the case before, if there was one.
    for (const Case& c : cases)
    {
        if (c.device)
        {
            GraphicsCaps caps;
            caps.hasFramebufferObjects = c.framebufferObjects;
            // With every format marked as supported, a refusal can come only from the missing
            // render textures or from the range check.
            caps.renderTextureFormatSupported.fill(true);
            UseDevice(caps);
        }
        const bool enabled = c.device && c.framebufferObjects;
        EXPECT_EQ(AsBool(GraphicsCall("SupportsRenderTextures")), enabled) << c.name;
        for (int format = 0; format < int(kRTFormatCount); ++format)
            EXPECT_EQ(AsBool(GraphicsCall("SupportsFormat", {&format})), enabled) << c.name << " " << format;
        // Numbers outside the table are refused even when all the flags are set: the count itself,
        // a far larger value and a negative one.
        for (int format : {int(kRTFormatCount), 1000, -1})
            EXPECT_FALSE(AsBool(GraphicsCall("SupportsFormat", {&format}))) << c.name << " " << format;
    }
    // With render textures, a format answers its own flag.
    GraphicsCaps caps;
    caps.hasFramebufferObjects = true;
    caps.renderTextureFormatSupported.fill(false);
    // One flag differs from the rest, so an answer that ignored the format would show in one of
    // the two checks below.
    caps.renderTextureFormatSupported[kRTFormatRGB565] = true;
    UseDevice(caps);
    int rgb565 = kRTFormatRGB565;
    int argbHalf = kRTFormatARGBHalf;
    EXPECT_TRUE(AsBool(GraphicsCall("SupportsFormat", {&rgb565})));
    EXPECT_FALSE(AsBool(GraphicsCall("SupportsFormat", {&argbHalf})));
}

TEST_F(GraphicsBindingTest, TheNonPowerOfTwoLevelIsTheCaps)
{
    // Without a device the script still gets an answer, which is 0.
    EXPECT_EQ(AsInt(GraphicsCall("NpotSupport")), 0);
    for (int level : {kNPOTNone, kNPOTRestricted, kNPOTFull})
    {
        GraphicsCaps caps;
        caps.npotTextureSupport = level;
        UseDevice(caps);
        EXPECT_EQ(AsInt(GraphicsCall("NpotSupport")), level);
    }
}

TEST_F(GraphicsBindingTest, SetRevertBackfacingReachesTheDevice)
{
    GraphicsCall("RevertBackfacing", {&g_ManagedTrue});  // no device: nothing happens
    RecordingGfxDevice& device = UseDevice(GraphicsCaps());
    GraphicsCall("RevertBackfacing", {&g_ManagedTrue});
    GraphicsCall("RevertBackfacing", {&g_ManagedFalse});
    EXPECT_EQ(device.GetLogTexts(), (std::vector<std::string>{"SetUserBackfaceMode(true)", "SetUserBackfaceMode(false)"}));
}

namespace
{
/// The Null device whose invalidation also returns its matrices to
/// identity, as the GL ES device's does: matrices read after the
/// invalidation would be lost.
class MatrixForgettingDevice : public GfxDeviceNull
{
public:
    using GfxDeviceNull::GfxDeviceNull;
    // The setters run on this device directly, below the recording device, so the log shows the
    // invalidation as one entry without them.
    void InvalidateState() override
    {
        GfxDeviceNull::InvalidateState();
        Matrix4x4f identity;
        identity.SetIdentity();
        SetProjectionMatrix(identity);
        SetViewMatrix(identity);
        SetWorldMatrix(identity);
    }
};
}  // namespace

TEST_F(GraphicsBindingTest, RestoringAfterTheOverlayInvalidatesTheStateAndSetsTheMatricesBackViewFirst)
{
    RestoreGraphicsStateAfterOverlay();  // no device: nothing to do
    // The second pass uses a device that loses its matrices on invalidation, so it succeeds only
    // when they were read beforehand.
    for (const bool forgetting : {false, true})
    {
        SCOPED_TRACE(forgetting ? "a device that forgets its matrices" : "the Null device");
        std::unique_ptr<GfxDeviceNull> inner = forgetting ? std::make_unique<MatrixForgettingDevice>(GraphicsCaps())
                                                          : std::make_unique<GfxDeviceNull>(GraphicsCaps());
        // Both references are taken before their owners are moved away; they stay good while the
        // recording device is published.
        GfxDeviceNull& null = *inner;
        auto recording = std::make_unique<RecordingGfxDevice>(std::move(inner));
        RecordingGfxDevice& device = *recording;
        SetGfxDevice(std::move(recording));

        // Three different matrices, none of them identity, so that a lost or swapped one is
        // noticed.
        Matrix4x4f view;
        view.SetTranslate(Vector3f(1.0f, 2.0f, 3.0f));
        Matrix4x4f world;
        world.SetScale(Vector3f(2.0f, 2.0f, 2.0f));
        Matrix4x4f projection;
        projection.SetTranslate(Vector3f(0.0f, 0.0f, -5.0f));
        device.SetViewMatrix(view);
        device.SetWorldMatrix(world);
        device.SetProjectionMatrix(projection);
        device.ClearLog();
        const int invalidationsBefore = null.GetCallCounts().invalidations;

        RestoreGraphicsStateAfterOverlay();

        // The view comes before the world because setting the view resets the world to identity;
        // the other way round, the restored scale by 2 would be lost.
        EXPECT_EQ(device.GetLogNames(), (std::vector<std::string>{"InvalidateState", "SetViewMatrix", "SetWorldMatrix",
                                                                  "SetProjectionMatrix"}));
        EXPECT_EQ(null.GetCallCounts().invalidations, invalidationsBefore + 1);
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_EQ(device.GetViewMatrix()[i], view[i]) << i;
            EXPECT_EQ(device.GetWorldMatrix()[i], world[i]) << i;
            EXPECT_EQ(device.GetProjectionMatrix()[i], projection[i]) << i;
        }
    }
}

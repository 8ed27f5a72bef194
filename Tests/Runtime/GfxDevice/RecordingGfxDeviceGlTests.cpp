// The recording device in front of the GL ES device: what it logs is what
// reaches GL.
#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/Recording/RecordingGfxDevice.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"

namespace
{
using GLESTest::ReadPixel;
using GLESTest::Rgba;

// Needs a live GL context, which the base fixture makes in SetUp. The recording device owns the GL
// ES device, so resetting m_Device destroys both.
class RecordingGfxDeviceGl : public GLESTest::ContextFixture
{
protected:
    void SetUp() override
    {
        ContextFixture::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so it must be
        // looked for here before a device is created without a context.
        if (HasFatalFailure())
            return;
        std::unique_ptr<GfxDevice> inner = CreateGfxDeviceGLES20();
        ASSERT_NE(inner, nullptr);
        m_Device = std::make_unique<RecordingGfxDevice>(std::move(inner));
        // Drops whatever creating the device logged, so the tests count their own messages from
        // zero.
        m_Log.Clear();
    }
    void TearDown() override
    {
        // The device goes first, while the context its GL objects belong to still exists.
        m_Device.reset();
        ContextFixture::TearDown();
    }

    RecordingGfxDevice& Device() { return *m_Device; }

    std::unique_ptr<RecordingGfxDevice> m_Device;
};
}  // namespace

TEST_F(RecordingGfxDeviceGl, ClearsAndScissorsReachTheFramebufferAsLogged)
{
    EXPECT_EQ(Device().GetRendererKind(), kGfxRendererOpenGLES20);
    EXPECT_EQ(Device().GetRendererKind(), Device().GetInner().GetRendererKind());

    Device().SetViewport(0, 0, GLESTest::kBackBufferSize, GLESTest::kBackBufferSize);
    Device().Clear(kClearColor, ColorRGBAf(0.2f, 0.4f, 0.6f, 1.0f), 1.0f, 0);
    // The 8-bit values are the clear colour times 255: 0.2 gives 51, 0.4 gives 102 and 0.6 gives
    // 153.
    EXPECT_EQ(ReadPixel(0, 0), (Rgba{51, 102, 153, 255}));
    EXPECT_EQ(ReadPixel(7, 7), (Rgba{51, 102, 153, 255}));

    // The rectangle covers pixels 2 to 5 on both axes, so (3, 3) turns white while (1, 1) and (6,
    // 6), just outside its corners, keep the first colour.
    Device().SetScissorRect(2, 2, 4, 4);
    Device().Clear(kClearColor, ColorRGBAf(1.0f, 1.0f, 1.0f, 1.0f), 1.0f, 0);
    Device().DisableScissor();
    EXPECT_EQ(ReadPixel(3, 3), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(ReadPixel(1, 1), (Rgba{51, 102, 153, 255}));
    EXPECT_EQ(ReadPixel(6, 6), (Rgba{51, 102, 153, 255}));
    EXPECT_FALSE(Device().IsScissorEnabled());

    EXPECT_EQ(Device().GetLogTexts(), (std::vector<std::string>{
                                          "SetViewport(0, 0, 8, 8)",
                                          "Clear(1, (0.2, 0.4, 0.6, 1), 1, 0)",
                                          "SetScissorRect(2, 2, 4, 4)",
                                          "Clear(1, (1, 1, 1, 1), 1, 0)",
                                          "DisableScissor()",
                                      }));
    EXPECT_EQ(Device().GetSnapshot().clears, 2);
}

TEST_F(RecordingGfxDeviceGl, TheRefusalsAreTheDevicesOwn)
{
    GpuProgram* programs[kGpuProgramKindCount] = {};
    Device().SetShadersMainThread(programs, nullptr);
    const DeviceBlendState* blend = Device().CreateBlendState(GfxBlendState());
    Device().RecordSetBlendState(blend, 0.0f);
    // The GL ES device is threadable and refuses main-thread shaders itself;
    // the recording refusal comes from the recording device alone.
    EXPECT_EQ(m_Log.Count(kGfxSetShadersMainThreadOnThreadable), 1);
    // A count of 2 would mean that the record call had also been forwarded and refused a second
    // time by the GL ES device.
    EXPECT_EQ(m_Log.Count(kGfxRecordingNotSupported), 1);
    EXPECT_EQ(Device().GetLogNames(),
              (std::vector<std::string>{"SetShadersMainThread", "CreateBlendState", "RecordSetBlendState"}));
}

#pragma once
// A GL ES device over the test context's 8 x 8 back buffer, made under an
// optional capabilities override, with a recorder of its GL calls on demand.
#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GLES/GLCallRecorder.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GraphicsCapsGL.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"

namespace GLESTest
{
using GLCallFormat::Call;

class DeviceFixture : public ContextFixture
{
protected:
    void TearDown() override
    {
        m_Recorder.reset();
        m_Device.reset();
        InstallGfxCapsOverride(nullptr);
        ContextFixture::TearDown();
    }

    /// A fresh device (replacing any earlier one) under the override.
    GfxDeviceGLES20& MakeDevice(const GfxCapsOverride* override = nullptr)
    {
        m_Recorder.reset();
        m_Device.reset();
        InstallGfxCapsOverride(override);
        std::unique_ptr<GfxDevice> device = CreateGfxDeviceGLES20();
        InstallGfxCapsOverride(nullptr);
        EXPECT_NE(device, nullptr);
        m_Device.reset(static_cast<GfxDeviceGLES20*>(device.release()));
        return *m_Device;
    }
    GfxDeviceGLES20& Device() { return *m_Device; }

    /// Starts recording the device's GL calls (afresh).
    GLCallRecorder& Record()
    {
        m_Recorder.reset();
        m_Recorder = std::make_unique<GLCallRecorder>();
        return *m_Recorder;
    }
    /// The calls recorded since Record or the last Recorded, as texts.
    std::vector<std::string> Recorded()
    {
        std::vector<std::string> texts = m_Recorder->Texts();
        m_Recorder->Clear();
        return texts;
    }

    std::unique_ptr<GfxDeviceGLES20> m_Device;
    std::unique_ptr<GLCallRecorder> m_Recorder;
};

using Calls = std::vector<std::string>;
}  // namespace GLESTest

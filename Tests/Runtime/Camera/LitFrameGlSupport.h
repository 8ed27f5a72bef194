#pragma once
// The lit render paths' pixel tests on Mesa: a square target of their own, the
// GL ES device behind the recording one, render and quality settings in their
// slots, and one frame read back with every node lit by every light.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/RenderSettings.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Tests/Runtime/Camera/GlTargetSupport.h"
#include "Tests/Runtime/Camera/LampSupport.h"
#include "Tests/Runtime/Camera/RenderLoopTestSupport.h"
#include "Tests/Support/LogCapture.h"

inline constexpr int kLitFrameSize = 64;

inline std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// The rotation that turns +z onto the direction.
inline Quaternionf RotationFromZTo(Vector3f direction)
{
    const Vector3f z(0, 0, 1);
    const Vector3f d = Normalize(direction);
    const Vector3f axis = Cross(z, d);
    const float s = Magnitude(axis);
    if (s < 1e-6f)
        return Quaternionf(0, 0, 0, 1);
    const float angle = std::atan2(s, Dot(z, d));
    const Vector3f a = axis * (std::sin(angle / 2) / s);
    return Quaternionf(a.x, a.y, a.z, std::cos(angle / 2));
}

class LitFrameGlTest : public RenderLoopTest
{
protected:
    void SetUp() override
    {
        m_Target.Create(kLitFrameSize);
        if (HasFatalFailure())
            return;
        RenderLoopTest::SetUp();
        if (HasFatalFailure())
            return;
        DeviceMade();
        GetRenderManager().SetWindowRect(Rectf(0, 0, kLitFrameSize, kLitFrameSize));
        m_Settings = New<RenderSettings>();
        SetManagerByIndex(kRenderSettingsSlot, m_Settings);
        m_Quality = New<QualitySettings>();
        SetManagerByIndex(kQualitySettingsSlot, m_Quality);
        // The render settings' class post-start-up: the point lights'
        // attenuation texture among them.
        InitializeBuiltinTextures();
    }
    void TearDown() override
    {
        RenderLoopTest::TearDown();
        m_Target.Destroy();
    }
    /// Runs once the device is made, before the settings exist.
    virtual void DeviceMade() {}
    std::unique_ptr<RecordingGfxDevice> MakeDevice() override
    {
        std::unique_ptr<GfxDevice> inner = CreateGfxDeviceGLES20();
        return inner ? std::make_unique<RecordingGfxDevice>(std::move(inner)) : nullptr;
    }
    void InitializeMoreClasses() override
    {
        RenderLoopTest::InitializeMoreClasses();
        GetLightClassBinding().initialize();
    }
    /// A lamp of the type at the pose with its colour, intensity and range.
    Light* MakeLight(int type, Vector3f position, Quaternionf rotation, ColorRGBAf color, float intensity,
                     float range)
    {
        Light* light = MakeTestLamp(type, position, rotation);
        light->SetColor(color);
        light->SetIntensity(intensity);
        light->SetRange(range);
        return light;
    }
    QualitySetting& Quality() { return m_Quality->GetLevels()[size_t(m_Quality->GetCurrentIndex())]; }

    /// One frame of the camera over the visible nodes and lights given;
    /// every node lit by every light.
    std::vector<uint8_t> Frame(Camera& camera, CullResults& results)
    {
        LightEveryNodeByEveryLight(results);
        m_Device->ClearLog();
        camera.Render(results, kRenderFlagSetRenderTarget);
        std::vector<uint8_t> pixels(size_t(kLitFrameSize) * kLitFrameSize * 4);
        glReadPixels(0, 0, kLitFrameSize, kLitFrameSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
    static const uint8_t* At(const std::vector<uint8_t>& pixels, int x, int y)
    {
        return &pixels[size_t(y * kLitFrameSize + x) * 4];
    }

    LogCapture m_Log;  // the device prints its capabilities
    GlTestTarget m_Target;
    RenderSettings* m_Settings = nullptr;
    QualitySettings* m_Quality = nullptr;
};

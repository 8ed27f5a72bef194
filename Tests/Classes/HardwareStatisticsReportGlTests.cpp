/*
 * Gathers the hardware report's facts from a device running over a real OpenGL context and
 * compares them with what that device says about itself. The facts are then turned into flags and
 * into the form body that would be sent. The context must be current before the device is created
 * over it, and the device goes before the context is cleared.
 */
#include "Classes/Vorna/HardwareStatisticsReport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/Platform/SystemInfo.h"
#include "Runtime/Serialize/SerializedFile/EngineVersion.h"
#include "Tests/Support/LogCapture.h"

// The facts come from the live device: on Mesa's llvmpipe the report says
// depth textures (bit 24) and no shadow samplers (bit 25), and the version
// goes without its driver.
TEST(HardwareStatisticsReportGl, TheFactsAndFlagsComeFromTheLiveDevice)
{
    LogCapture log;  // the device prints its capabilities
    std::string error;
    std::unique_ptr<HostGLContext> context = HostGLContext::Create(HostGLContext::kAPILevel, nullptr, &error);
    ASSERT_NE(context, nullptr) << error;
    ASSERT_TRUE(context->MakeCurrent(&error)) << error;
    SetGfxDevice(GfxDeviceNull::CreateOverCurrentGLContext());
    ASSERT_TRUE(IsGfxDevicePresent());

    const HardwareStatisticsFacts facts = GatherHardwareStatisticsFacts();
    const GraphicsCaps& caps = GetGraphicsCaps();
    EXPECT_EQ(facts.gfxName, caps.rendererString);
    EXPECT_EQ(facts.gfxVendor, caps.vendorString);
    EXPECT_EQ(facts.gfxDriver, caps.driverVersionString);
    EXPECT_EQ(facts.os, GetOperatingSystemString());
    EXPECT_EQ(facts.engineVersion, kEngineVersionString);
    EXPECT_FALSE(facts.advertisingIdentifier.has_value());
    // The renderer depends on the machine, so the fixed expectations apply only where llvmpipe is
    // in use.
    if (caps.rendererString.find("llvmpipe") != std::string::npos)
    {
        EXPECT_TRUE(facts.depthTextures);
        EXPECT_FALSE(facts.shadowSamplers);
        const uint32_t flags = ComputeHardwareStatisticsFlags(false, facts.depthTextures, facts.shadowSamplers);
        // Depth textures add 1 << 24, or 16777216, to 192 + 2048 = 2240, which makes 16779456.
        EXPECT_EQ(flags, 192u + 2048u + (1u << 24));
        EXPECT_EQ(RemoveDriverFromVersion(facts.gfxVersion, facts.gfxDriver).find("Mesa"), std::string::npos);
    }
    const std::string body = BuildHardwareStatisticsBody(facts, "0123456789abcdefghijklmnopqr");
    // Without an advertising identifier the field is left out entirely, not sent empty.
    EXPECT_EQ(body.find("&adid="), std::string::npos);
    EXPECT_NE(body.find("&adtrack=0&"), std::string::npos);

    DestroyGfxDevice();
    HostGLContext::ClearCurrent();
}

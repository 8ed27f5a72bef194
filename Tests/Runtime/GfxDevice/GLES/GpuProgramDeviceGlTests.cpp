// Programs made through the devices: the GL ES device builds "!!GLES" texts
// into GLSL programs, forgets its current program with the rest of its
// state, and the Null device reports texts it cannot run.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GLES/GLCallRecorder.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLES20.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"

namespace
{
const char kSolidColor[] =
    "!!GLES\n"
    "#ifdef VERTEX\n"
    "attribute vec4 _glesVertex;\n"
    "void main() { gl_Position = _glesVertex; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform vec4 _Color;\n"
    "void main() { gl_FragColor = _Color; }\n"
    "#endif\n";

class GpuProgramDeviceGl : public GLESTest::ContextFixture
{
protected:
    void SetUp() override
    {
        ContextFixture::SetUp();
        if (HasFatalFailure())
            return;
        InstallGlslProgramBuilder(nullptr);  // the device installs its own
        SetGfxDevice(CreateGfxDeviceGLES20());
        ASSERT_NE(GetGfxDevice(), nullptr);
    }
    void TearDown() override
    {
        m_Program.reset();
        InstallGlslProgramBuilder(nullptr);
        ContextFixture::TearDown();
    }

    GlslGpuProgramGLES20* Create(const std::string& text)
    {
        m_Program.reset(GetGfxDevice()->CreateGpuProgram(text, m_Info));
        return dynamic_cast<GlslGpuProgramGLES20*>(m_Program.get());
    }

    GpuProgramCreateInfo m_Info;
    std::unique_ptr<GpuProgram> m_Program;
};

TEST_F(GpuProgramDeviceGl, AGlesTextThroughTheDeviceMakesAGlslProgram)
{
    GlslGpuProgramGLES20* program = Create(kSolidColor);
    ASSERT_NE(program, nullptr);
    EXPECT_TRUE(program->IsSupported()) << m_Log.ConsoleText();
    EXPECT_NE(program->GetGLProgram(0), 0u);
    ASSERT_NE(m_Info.parameters, nullptr);
    EXPECT_EQ(m_Info.parameters->GetValuesSize(), 16) << "_Color";
    EXPECT_TRUE(m_Info.perFogModeParameters);

    // Kinds this device does not run make nothing; unknown texts report.
    EXPECT_EQ(Create("!!GLES3\nvoid main() {}\n"), nullptr);
    EXPECT_EQ(m_Program, nullptr);
    GpuProgramCreateInfo other;
    EXPECT_EQ(GetGfxDevice()->CreateGpuProgram("nonsense", other), nullptr);
    ASSERT_NE(other.errors, nullptr);
    EXPECT_EQ(other.errors->at(0).message, "Unrecognized program string: nonsense ...");
}

TEST_F(GpuProgramDeviceGl, AfterInvalidateStateTheNextApplyUsesItsProgramAgain)
{
    GlslGpuProgramGLES20* program = Create(kSolidColor);
    ASSERT_NE(program, nullptr);
    std::vector<uint8_t> values(16, 0);
    program->ApplyValues(*m_Info.parameters, values.data(), nullptr);

    GLCallRecorder recorder;
    program->ApplyValues(*m_Info.parameters, values.data(), nullptr);
    EXPECT_EQ(recorder.Count("glUseProgram"), 0) << "already current";

    // Whatever touched the context behind the device's back may have
    // changed the program.
    glUseProgram(0);
    GetGfxDevice()->InvalidateState();
    program->ApplyValues(*m_Info.parameters, values.data(), nullptr);
    EXPECT_EQ(recorder.Count("glUseProgram"), 1);
    EXPECT_EQ(GLESTest::GetInteger(GL_CURRENT_PROGRAM), int(program->GetGLProgram(0)));
}

TEST(GpuProgramNullDevice, MakesNoGlesProgramAndReportsWhatItCannotRead)
{
    InstallGlslProgramBuilder(&BuildGlslGpuProgramGLES20);
    {
        GfxDeviceNull device;
        GpuProgramCreateInfo info;
        // Renderer kind 4 would try every text, but only GL ES devices build
        // "!!GLES" ones.
        EXPECT_TRUE(IsGpuProgramSourceSupported(kSolidColor, device.GetRendererKind()));
        EXPECT_EQ(device.CreateGpuProgram(kSolidColor, info), nullptr);
        EXPECT_EQ(info.errors, nullptr);

        GpuProgramCreateInfo empty;
        EXPECT_EQ(device.CreateGpuProgram("", empty), nullptr);
        ASSERT_NE(empty.errors, nullptr);
        EXPECT_EQ(empty.errors->at(0).message, kGfxEmptyProgram);
    }
    InstallGlslProgramBuilder(nullptr);
}
}  // namespace

// Programs built by the GL ES device on Mesa: the variant that the global
// keywords select is the one that draws, and a sub-program builds the fog
// variant it is asked for once, into a table of its own.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GLES/GLCallRecorder.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLES20.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/Shaders/GpuProgramSheetSource.h"
#include "Runtime/Shaders/Parser/ShaderErrors.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderProgram.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"

namespace
{
using GLESTest::ReadPixel;
using GLESTest::Rgba;
using Pennaform::Program;
using Pennaform::SubProgram;

// The argument is pasted in as a GLSL expression: a vec4 literal gives a constant colour, "_Tint"
// reads the uniform, and an undeclared name makes the fragment stage fail to compile. Positions
// pass through without a matrix, so vertices are given in clip space.
std::string SolidProgram(const char* color)
{
    return std::string("!!GLES\n"
                       "#ifdef VERTEX\n"
                       "attribute vec4 _glesVertex;\n"
                       "void main() { gl_Position = _glesVertex; }\n"
                       "#endif\n"
                       "#ifdef FRAGMENT\n"
                       "uniform vec4 _Tint;\n"
                       "void main() { gl_FragColor = ") +
           color + "; }\n#endif\n";
}

// The global keyword set is shared by the whole process, so it is reset at both ends of a test. A
// test stores its program in m_Program, and TearDown releases it.
class ShaderProgramGl : public GLESTest::ContextFixture
{
protected:
    void SetUp() override
    {
        ContextFixture::SetUp();
        if (HasFatalFailure())
            return;
        SetGfxDevice(CreateGfxDeviceGLES20());
        PennaformInitialize();
        GlobalShaderKeywords().Reset();
        ForgetCurrentGlslProgram();
    }
    void TearDown() override
    {
        // The program goes before PennaformCleanup and the context's teardown. It is null when a
        // test stopped before making one.
        if (m_Program != nullptr)
            m_Program->Release();
        GlobalShaderKeywords().Reset();
        PennaformCleanup();
        ForgetCurrentGlslProgram();
        ContextFixture::TearDown();
    }

    // The caller gets a raw pointer and passes it on to a Program, which then owns it.
    // Sub-programs made here share one error list and one property list, so both gather entries
    // across variants.
    SubProgram* Sub(const std::string& text)
    {
        auto* sub = new SubProgram(text, &m_Errors, &m_PropertyList);
        EXPECT_TRUE(sub->IsGpuProgramSupported()) << m_Log.ConsoleText();
        return sub;
    }

    /// Draws a full-screen quad with the variant the global keywords select.
    Rgba DrawSelected()
    {
        SubProgram* sub = m_Program->GetMatchingSubProgram();
        // No pixel read back can hold -1, so a missing variant fails a comparison with any real
        // colour.
        if (sub == nullptr)
            return {-1, -1, -1, -1};
        GpuProgramParameters& table = sub->GetParameters(0);
        // The extra 16 bytes keep the buffer from being empty when a table has no values at all.
        std::vector<uint8_t> values(size_t(table.GetValuesSize()) + 16);
        // With no sheet given, property values come from the global sheet, which is where the
        // keyword test puts _Tint.
        table.PrepareValues(Pennaform::PropertySheetValueSource(nullptr), values.data());
        static_cast<GlslGpuProgramGLES20*>(sub->GetGpuProgram())->ApplyValues(table, values.data(), nullptr);

        // The program was put in place without a pass, so depth test, blending and culling are
        // switched off by hand to let the pixel depend on the variant alone.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        const float corners[] = {-1, -1, 0.5f, 1, 1, -1, 0.5f, 1, -1, 1, 0.5f, 1, 1, 1, 0.5f, 1};
        // With no buffer bound, the attribute pointer below refers to client memory, so the
        // corners must stay alive until the draw. Attribute 0 has to be the location of
        // _glesVertex.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, corners);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(0);
        return ReadPixel(4, 4);
    }

    ShaderErrorList m_Errors;
    GpuProgramPropertyList m_PropertyList;
    Program* m_Program = nullptr;
};

TEST_F(ShaderProgramGl, TheGlobalKeywordsPickTheVariantThatDraws)
{
    // The green variant reads its colour from the global sheet.
    GetGlobalPropertySheet()->SetVector(FastPropertyName("_Tint"), Vector4f(0.0f, 1.0f, 0.0f, 1.0f));
    m_Program = new Program(2);
    m_Program->AddSubProgram(Sub(SolidProgram("vec4(1.0, 0.0, 0.0, 1.0)")), 0, 0);
    ShaderKeywordSet lightmap;
    lightmap.Enable(kKeywordLightmapOn);
    // The set is handed over as its two words. This variant needs LIGHTMAP_ON, while the one
    // before it needs nothing.
    m_Program->AddSubProgram(Sub(SolidProgram("_Tint")), lightmap.GetWord(0), lightmap.GetWord(1));
    ASSERT_TRUE(m_Program->IsSupported());
    EXPECT_TRUE(m_Errors.IsEmpty());

    // With nothing enabled the green variant misses its keyword, so the red one wins. The three
    // draws go red, green, red to show that the selection also changes back.
    EXPECT_EQ(DrawSelected(), (Rgba{255, 0, 0, 255}));
    EnableGlobalShaderKeyword("LIGHTMAP_ON");
    EXPECT_EQ(DrawSelected(), (Rgba{0, 255, 0, 255}));
    DisableGlobalShaderKeyword("LIGHTMAP_ON");
    EXPECT_EQ(DrawSelected(), (Rgba{255, 0, 0, 255}));

    // The pass's list holds the material names its programs read.
    EXPECT_EQ(m_PropertyList.ids, std::vector<int32_t>{FastPropertyName("_Tint").index});
}

TEST_F(ShaderProgramGl, AFailedCompileIsARejectedVariant)
{
    m_Program = new Program(2);
    // The constructor already compiles the text, so the failure and its log line are there before
    // the variant joins a program.
    auto* broken = new SubProgram(SolidProgram("notDeclared"), &m_Errors, nullptr);
    EXPECT_FALSE(broken->IsGpuProgramSupported());
    EXPECT_EQ(m_Log.Count("-------- failed compiling fragment shader:\n"), 1);
    // The program takes the rejected variant and deletes it, so "broken" must not be used after
    // this line.
    m_Program->AddSubProgram(broken, 0, 0);
    EXPECT_FALSE(m_Program->IsSupported());
    EXPECT_EQ(m_Program->GetMatchingSubProgram(), nullptr);
}

TEST_F(ShaderProgramGl, AFogVariantIsBuiltOnceIntoItsOwnTable)
{
    m_Program = new Program(1);
    m_Program->AddSubProgram(Sub(SolidProgram("_Tint")), 0, 0);
    SubProgram* sub = m_Program->GetMatchingSubProgram();
    ASSERT_NE(sub, nullptr);
    ASSERT_TRUE(sub->HasPerFogParameters());
    auto* glsl = static_cast<GlslGpuProgramGLES20*>(sub->GetGpuProgram());

    // Building for fog mode 3 fills that mode's own table and links a GL program for it.
    GpuProgramParameters& fogTable = sub->PrepareFogVariant(3);
    EXPECT_EQ(&fogTable, &sub->GetParameters(3));
    EXPECT_NE(glsl->GetGLProgram(3), 0u);
    // One vec4 takes 4 floats x 4 bytes = 16 bytes.
    EXPECT_EQ(fogTable.GetValuesSize(), 16) << "_Tint, registered for the variant's own locations";
    // Recording starts after the first build, so an empty list shows that the second request
    // issued no recorded GL call.
    GLCallRecorder recorder;
    EXPECT_EQ(&sub->PrepareFogVariant(3), &fogTable);
    EXPECT_TRUE(recorder.Calls().empty()) << "built once";
    // Mode 0 needs no building step: it answers the table the sub-program already has.
    EXPECT_EQ(&sub->PrepareFogVariant(0), &sub->GetParameters(0));
}
}  // namespace

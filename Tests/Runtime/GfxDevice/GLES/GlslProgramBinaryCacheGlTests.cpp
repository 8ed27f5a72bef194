// The GLSL program binary cache, with the capability forced on through the
// capabilities override. Mesa's ES context has GL_OES_get_program_binary, so
// the cache runs through the same entries a device would use.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GLES/GLCallRecorder.h"
#include "Runtime/GfxDevice/GLES/GLFunctions.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLES20.h"
#include "Runtime/GfxDevice/GLES/GlslProgramBinaryCache.h"
#include "Runtime/GfxDevice/GLES/GlslProgramText.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCapsGL.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
using GLESTest::ReadPixel;
using GLESTest::Rgba;

// Builds the same small GLSL program again and again and checks, through recorded GL calls and the
// files in a scratch folder, whether each build compiled its shaders or loaded a stored binary.
// The fixture makes a device with the cache capability set as asked, then points the cache at its
// folder; both must be in place before a build can store or load anything. A first build leaves a
// file whose name comes from the stage texts and the driver, and a later build of the same texts
// finds it by that name. Damaged files, a missing capability and a missing folder must all end in
// an ordinary compile that still gives a working program.
const char kSolidColor[] =
    "\n#ifdef VERTEX\n"
    "attribute vec4 _glesVertex;\n"
    "void main() { gl_Position = _glesVertex; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "uniform vec4 _Color;\n"
    "void main() { gl_FragColor = _Color; }\n"
    "#endif\n";

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

class GlslProgramBinaryCacheGl : public GLESTest::ContextFixture
{
protected:
    void SetUp() override
    {
        ContextFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so without this
        // check a device would be made with no context behind it.
        if (HasFatalFailure())
            return;
        MakeDevice(true);
        SetGlslProgramBinaryCacheFolder(m_Folder.Path());
    }
    void TearDown() override
    {
        // Programs go while the context still exists, and before the infos they were built with.
        // The folder and the remembered current program are process-wide, so they are reset here
        // to keep them out of the next test.
        m_Programs.clear();
        m_Infos.clear();
        SetGlslProgramBinaryCacheFolder("");
        ForgetCurrentGlslProgram();
        ContextFixture::TearDown();
    }

    void MakeDevice(bool cacheOn)
    {
        GfxCapsOverride override;
        if (cacheOn)
            override.programBinaryCache = true;
        // The override is a local whose address is installed, so it must be uninstalled before
        // this function returns. Device creation sits between the two calls because that is when
        // the capability is wanted.
        InstallGfxCapsOverride(&override);
        SetGfxDevice(CreateGfxDeviceGLES20());
        InstallGfxCapsOverride(nullptr);
        ForgetCurrentGlslProgram();
    }

    GlslGpuProgramGLES20& Build(const std::string& text)
    {
        // The info is made first because the program's constructor takes a reference to it.
        // Holding both through unique_ptr keeps references from earlier Build calls good when the
        // vectors grow.
        m_Infos.push_back(std::make_unique<GpuProgramCreateInfo>());
        m_Programs.push_back(std::make_unique<GlslGpuProgramGLES20>(text, *m_Infos.back()));
        return *m_Programs.back();
    }
    GpuProgramCreateInfo& LastInfo() { return *m_Infos.back(); }

    /// Where the program of kSolidColor keeps its binary.
    std::string SolidColorPath() const
    {
        const GlslStageTexts stages = SplitGlslProgramText(kSolidColor);
        // The name depends on the exact texts, so this has to repeat the preparation a build does:
        // split first, then add the mediump precision line to the fragment stage alone. A change
        // to that preparation must be made here too.
        return GlslProgramBinaryPath(stages.vertex, InsertGlslPrecisionLine(stages.fragment, false));
    }

    /// Draws a full-screen quad with program's values set to one colour.
    Rgba DrawWith(GlslGpuProgramGLES20& program, GpuProgramParameters& table)
    {
        const float color[4] = {0.2f, 0.4f, 0.6f, 1.0f};
        // Sixteen bytes hold the four floats of _Color, the one uniform in the program, which is
        // also the values size the tests expect.
        std::vector<uint8_t> values(16);
        std::memcpy(values.data(), color, sizeof(color));
        program.ApplyValues(table, values.data(), nullptr);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        // Clearing to zero makes a draw that did nothing read back as 0,0,0,0 instead of the
        // colour left by an earlier draw.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        const float corners[] = {-1, -1, 0.5f, 1, 1, -1, 0.5f, 1, -1, 1, 0.5f, 1, 1, 1, 0.5f, 1};
        // With a buffer bound, glVertexAttribPointer would take the corners pointer as an offset
        // into that buffer.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, 0, corners);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(0);
        return ReadPixel(4, 4);
    }

    ScratchFolder m_Folder;
    std::vector<std::unique_ptr<GpuProgramCreateInfo>> m_Infos;
    std::vector<std::unique_ptr<GlslGpuProgramGLES20>> m_Programs;
};

TEST(GlslProgramBinaryFileName, IsTheHexOfASha256OverTheTextsAndTheDriver)
{
    const std::string name = GlslProgramBinaryFileName("vertex", "fragment", "renderer", "version");
    ASSERT_EQ(name.size(), 32u);
    EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << name;

    // Any one of the four parts changes the name, and so does text moved
    // from one part into the next.
    const std::string others[] = {
        GlslProgramBinaryFileName("vertex2", "fragment", "renderer", "version"),
        GlslProgramBinaryFileName("vertex", "fragment2", "renderer", "version"),
        GlslProgramBinaryFileName("vertex", "fragment", "other renderer", "version"),
        GlslProgramBinaryFileName("vertex", "fragment", "renderer", "OpenGL ES 3.1"),
        GlslProgramBinaryFileName("vertexf", "ragment", "renderer", "version"),
    };
    // "vertexf" and "ragment" join to the same characters as "vertex" and "fragment". The lengths
    // hashed before the parts, 7 and 7 against 6 and 8, are what keep the two names apart.
    for (const std::string& other : others)
        EXPECT_NE(other, name);
    EXPECT_EQ(GlslProgramBinaryFileName("vertex", "fragment", "renderer", "version"), name);

    // sha256sum over the same bytes (each part after its 64-bit length).
    ScratchFolder folder;
    std::string bytes;
    for (const std::string part : {"vertex", "fragment", "renderer", "version"})
    {
        // Writes the length as eight bytes, lowest first, so "vertex" becomes 6, seven zeros and
        // then its letters. Filling just the first byte is enough because these parts are shorter
        // than 256 characters.
        for (int i = 0; i < 8; ++i)
            bytes += char(i == 0 ? part.size() : 0);
        bytes += part;
    }
    const ChildRun run = RunChild("/usr/bin/sha256sum", {folder.WriteFile("parts", bytes)}, folder.Path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // sha256sum prints 64 hex digits before the file name; the cache name is the first 32 of them,
    // half of the digest.
    EXPECT_EQ(run.out.substr(0, 32), name);
}

TEST_F(GlslProgramBinaryCacheGl, ASecondBuildOfTheSameTextsLinksFromItsFile)
{
    ASSERT_TRUE(GetGraphicsCaps().hasProgramBinaryCache);
    ASSERT_TRUE(IsGlslProgramBinaryCacheEnabled());
    GlslGpuProgramGLES20& first = Build(kSolidColor);
    ASSERT_TRUE(first.IsSupported()) << m_Log.ConsoleText();
    const std::vector<std::string> files = FilesIn(m_Folder.Path());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(m_Folder.Join(files[0]), SolidColorPath());
    // The file starts with a four-byte format word, so a size above 4 means some program binary
    // follows it.
    EXPECT_GT(ReadAll(SolidColorPath()).size(), 4u);

    // Made after the first build, so the counts below belong to the second one.
    GLCallRecorder recorder;
    GlslGpuProgramGLES20& second = Build(kSolidColor);
    EXPECT_TRUE(second.IsSupported());
    EXPECT_EQ(recorder.Count("glCreateShader"), 0);
    EXPECT_EQ(recorder.Count("glCompileShader"), 0);
    EXPECT_EQ(recorder.Count("glProgramBinaryOES"), 1);
    // A program loaded from a binary has no shader objects of its own, hence the zero names.
    EXPECT_EQ(second.GetVertexShader(0), 0u);
    EXPECT_EQ(second.GetFragmentShader(0), 0u);
    // The loaded program has its uniforms and attributes, and draws.
    ASSERT_NE(LastInfo().parameters, nullptr);
    EXPECT_EQ(LastInfo().parameters->GetValuesSize(), 16);
    EXPECT_EQ(glGetAttribLocation(second.GetGLProgram(0), "_glesVertex"), 0);
    // The colour scales to bytes as 0.2 * 255 = 51, 0.4 * 255 = 102 and 0.6 * 255 = 153, with
    // alpha at 255.
    EXPECT_EQ(DrawWith(second, *LastInfo().parameters), (Rgba{51, 102, 153, 255}));
}

TEST_F(GlslProgramBinaryCacheGl, FogVariantsKeepFilesOfTheirOwn)
{
    GlslGpuProgramGLES20& first = Build(kSolidColor);
    GpuProgramParameters firstFog;
    ASSERT_EQ(first.CreateFogVariant(2, firstFog, *LastInfo().channelBindings), 2) << m_Log.ConsoleText();
    // One file for the plain program and one for fog mode 2. If they shared a name, one would be
    // loaded in place of the other.
    EXPECT_EQ(FilesIn(m_Folder.Path()).size(), 2u);

    GlslGpuProgramGLES20& second = Build(kSolidColor);
    GpuProgramParameters secondFog;
    // Starts after the plain program is built, so a shader created here could come from nothing
    // but the fog variant.
    GLCallRecorder recorder;
    ASSERT_EQ(second.CreateFogVariant(2, secondFog, *LastInfo().channelBindings), 2);
    EXPECT_EQ(recorder.Count("glCreateShader"), 0);
    EXPECT_EQ(secondFog.GetValuesSize(), 16);
    EXPECT_EQ(glGetAttribLocation(second.GetGLProgram(2), "_glesVertex"), 0);
}

TEST_F(GlslProgramBinaryCacheGl, ShortOrRejectedFilesAreMissesAndAreRewritten)
{
    // What a good file holds, to compare the rewritten ones with.
    Build(kSolidColor);
    const std::string good = ReadAll(SolidColorPath());
    ASSERT_GT(good.size(), 4u);

    struct MissCase
    {
        const char* label;
        std::string contents;
        // Whether the contents get as far as glProgramBinaryOES. Files of up to four bytes have no
        // binary after the format word and are turned down before that call; from five bytes on,
        // the driver decides.
        bool reachesTheDriver;
    };
    std::string wrongFormat = good;
    // XOR with a non-zero value is certain to change the byte, so the format word differs from the
    // good one whatever the driver uses, while the binary after it stays intact.
    wrongFormat[0] = char(wrongFormat[0] ^ 0x5A);
    std::string truncated = good.substr(0, good.size() / 2);
    const MissCase cases[] = {
        {"empty", "", false},
        {"three bytes", "abc", false},
        {"format word only", good.substr(0, 4), false},
        {"five bytes", good.substr(0, 5), true},
        {"truncated binary", truncated, true},
        {"unknown format", wrongFormat, true},
        {"noise", std::string(256, '\x7f'), true},
    };
    m_Log.Clear();
    for (const MissCase& c : cases)
    {
        // Replaces the good file that the previous round wrote back, so each case starts from its
        // own bad contents.
        m_Folder.WriteFile(std::filesystem::path(SolidColorPath()).filename().string(), c.contents);
        GLCallRecorder recorder;
        GlslGpuProgramGLES20& program = Build(kSolidColor);
        EXPECT_TRUE(program.IsSupported()) << c.label << m_Log.ConsoleText();
        EXPECT_EQ(recorder.Count("glProgramBinaryOES"), c.reachesTheDriver ? 1 : 0) << c.label;
        // Two shaders, vertex and fragment, show a full compile; the single glGetProgramBinaryOES
        // below is the fetch that replaces the bad file.
        EXPECT_EQ(recorder.Count("glCreateShader"), 2) << c.label;
        EXPECT_EQ(recorder.Count("glGetProgramBinaryOES"), 1) << c.label;
        // Comparing whole files relies on the driver giving the same bytes each time it links the
        // same texts.
        EXPECT_EQ(ReadAll(SolidColorPath()), good) << c.label << ": rewritten";
        EXPECT_EQ(DrawWith(program, *LastInfo().parameters), (Rgba{51, 102, 153, 255})) << c.label;
        // A binary the driver refuses can raise a GL error. It must be used up during the build,
        // or later code would take it for its own.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.label;
    }
    EXPECT_EQ(m_Log.Entries().size(), 0u) << "misses are silent";
}

TEST_F(GlslProgramBinaryCacheGl, WithTheCapabilityOffNoFileIsTouched)
{
    Build(kSolidColor);
    const std::string path = SolidColorPath();
    // Frees the first device's program before MakeDevice replaces that device.
    m_Programs.clear();

    MakeDevice(false);
    ASSERT_FALSE(GetGraphicsCaps().hasProgramBinaryCache);
    EXPECT_FALSE(IsGlslProgramBinaryCacheEnabled());
    // Takes the place of the valid binary under the very name a build would look up, so both a
    // read and a write would show.
    m_Folder.WriteFile(std::filesystem::path(path).filename().string(), "left alone");
    GLCallRecorder recorder;
    EXPECT_TRUE(Build(kSolidColor).IsSupported());
    EXPECT_EQ(recorder.Count("glProgramBinaryOES"), 0);
    EXPECT_EQ(recorder.Count("glGetProgramBinaryOES"), 0);
    EXPECT_EQ(ReadAll(path), "left alone");
    EXPECT_EQ(FilesIn(m_Folder.Path()).size(), 1u);
}

TEST_F(GlslProgramBinaryCacheGl, WithoutAFolderNothingIsReadOrWritten)
{
    // The capability stays on here, so the folder setting alone is what turns the cache off.
    SetGlslProgramBinaryCacheFolder("");
    EXPECT_FALSE(IsGlslProgramBinaryCacheEnabled());
    // Nothing lands in the working directory either.
    ScratchFolder workingDirectory;
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(workingDirectory.Path());
    GLCallRecorder recorder;
    // The working directory belongs to the whole process, so the result is kept in a variable and
    // the directory put back before anything is checked.
    const bool supported = Build(kSolidColor).IsSupported();
    std::filesystem::current_path(saved);
    EXPECT_TRUE(supported);
    EXPECT_EQ(recorder.Count("glProgramBinaryOES"), 0);
    EXPECT_EQ(recorder.Count("glGetProgramBinaryOES"), 0);
    EXPECT_TRUE(FilesIn(workingDirectory.Path()).empty());
    EXPECT_TRUE(FilesIn(m_Folder.Path()).empty());
}
}  // namespace

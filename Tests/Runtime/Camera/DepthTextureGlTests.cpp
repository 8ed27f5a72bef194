// The camera's depth texture on Mesa: a tilted plane drawn through
// "Hidden/Camera-DepthTexture", then a pass that shows "_CameraDepthTexture"
// on screen; the pixels read back against numpy's depth of the plane.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "Kits/Host/HostGLContext.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/Parser/ShaderParser.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Textures/RenderTexture.h"
#include "Tests/Runtime/Camera/GlTargetSupport.h"
#include "Tests/Runtime/Camera/RenderLoopTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// One side for the GL target, the window rect, the final viewport, the read-back and numpy's grid.
// The comparison indexes pixels and expected depths alike with y * kSize + x, so they have to
// share it.
constexpr int kSize = 32;

// A file that cannot be opened gives an empty string rather than an error, so a wrong path shows
// only in what the caller makes of the text.
std::string ReadFileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/// Shows the red channel of the camera's depth texture over the whole
/// target, whatever the matrices.
const char kShowDepthShader[] = R"(Shader "Test/ShowDepth" {
    SubShader {
        Pass {
            ZTest Always Cull Off ZWrite Off
            Program "vp" {
                SubProgram "gles " {
                    Bind "vertex" Vertex
"!!GLES
#ifdef VERTEX
attribute vec4 _glesVertex;
varying highp vec2 uv;
void main ()
{
  gl_Position = vec4 (_glesVertex.xy, 0.0, 1.0);
  uv = _glesVertex.xy * 0.5 + 0.5;
}
#endif
#ifdef FRAGMENT
uniform sampler2D _CameraDepthTexture;
varying highp vec2 uv;
void main ()
{
  gl_FragColor = vec4 (texture2D (_CameraDepthTexture, uv).rrr, 1.0);
}
#endif
"
                }
            }
            Program "fp" { SubProgram "gles " { "!!GLES" } }
        }
    }
})";

class DepthTextureGl : public RenderLoopTest
{
protected:
    void SetUp() override
    {
        m_Target.Create(kSize);
        // A fatal assertion inside a called function returns from that function only, so each step
        // is checked here before the next one builds on it.
        if (HasFatalFailure())
            return;
        RenderLoopTest::SetUp();
        if (HasFatalFailure())
            return;
        GetRenderManager().SetWindowRect(Rectf(0, 0, kSize, kSize));
    }
    void TearDown() override
    {
        // The reverse of SetUp: the base fixture is taken down while the GL target still exists.
        RenderLoopTest::TearDown();
        m_Target.Destroy();
    }
    std::unique_ptr<RecordingGfxDevice> MakeDevice() override
    {
        std::unique_ptr<GfxDevice> inner = CreateGfxDeviceGLES20();
        // With no GLES device the result is null, not a recorder wrapped around nothing.
        return inner ? std::make_unique<RecordingGfxDevice>(std::move(inner)) : nullptr;
    }

    LogCapture m_Log;  // the device prints its capabilities
    GlTestTarget m_Target;
};

/// numpy's window depth (0 near, 1 far) of the plane through the pixel
/// centres of a kSize square view: the plane z = a + b y in camera space,
/// the camera's default 60 degree projection with near 0.3 and far 1000;
/// one value per pixel, bottom row first.
std::vector<double> NumpyPlaneDepths(double a, double b)
{
    std::ostringstream script;
    // The depth varies by row only. With a = 6 and b = 0.5 the bottom row has c = -0.96875, so z
    // is about 4.69 and d about 0.936; the top row has z about 8.33 and d about 0.964.
    script << "import numpy as np\n"
              "n, f, size = 0.3, 1000.0, "
           << kSize << "\na, b = " << a << ", " << b
           << "\n"
              "t = np.tan(np.radians(30.0))\n"
              "c = (np.arange(size) + 0.5) / size * 2 - 1\n"
              "ndc_y = np.repeat(c, size)\n"
              "# a ray through (x t, y t, 1) meets z = a + b y at s = a / (1 - b y t)\n"
              "z = a / (1 - b * ndc_y * t)\n"
              "d = ((f + n) / (f - n) - 2 * f * n / ((f - n) * z)) * 0.5 + 0.5\n"
              "print(' '.join(repr(float(v)) for v in d))\n";
    const std::string path = ::testing::TempDir() + "/plane_depth.py";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // script before Python opens it.
    std::ofstream(path) << script.str();
    FILE* pipe = popen((std::string(VORNA_DEBIAN_PYTHON3) + " " + path).c_str(), "r");
    std::vector<double> out;
    if (pipe == nullptr)
        return out;
    double value = 0;
    // Reading stops at the end of output or at the first thing that is not a number. A script that
    // fails therefore leaves a short or empty list, which the caller catches by its size.
    while (std::fscanf(pipe, "%lf", &value) == 1)
        out.push_back(value);
    pclose(pipe);
    return out;
}
}  // namespace

TEST_F(DepthTextureGl, ATestPassShowsThePlanesDepthFromTheCameraDepthTexture)
{
    if (!GetGraphicsCaps().renderTextureFormatSupported[kRTFormatDepth])
        GTEST_SKIP() << "no depth textures on this device";
    Shader* depthShader = NewShader(ReadFileText(std::string(VORNA_BUILTIN_SHADERS) + "/Camera-DepthTexture.shader"));
    ASSERT_TRUE(depthShader->IsSupported());
    auto* mapper = New<ScriptMapper>();
    // Registered under its own name before the depth pass runs, so that the shader can be found by
    // name.
    mapper->AddShader(depthShader, depthShader->GetShaderName());
    SetManagerByIndex(kScriptMapperSlot, mapper);

    // A plane through z = 6 + y / 2, larger than the view.
    auto* mesh = New<Mesh>();
    // The corners satisfy the same a = 6, b = 0.5 given to numpy: y = -3 gives 4.5 and y = 5 gives
    // 8.5. The view meets the plane from y of about -2.69 to 4.87, so no pixel misses it.
    const Vector3f corners[4] = {{-10, -3, 4.5f}, {10, -3, 4.5f}, {10, 5, 8.5f}, {-10, 5, 8.5f}};
    MeshScripting::SetVertices(*mesh, corners, 4);
    const int32_t triangles[] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};  // both sides
    mesh->SetIndicesFromInts(triangles, std::size(triangles), 0, kMeshTriangles);
    // The tag value is the one that picks sub-shader 0 of the depth shader, as the second test
    // checks.
    Material* opaque = NewMaterial(PassShader("Opaque", {""}, "\"RenderType\" = \"Opaque\""));
    MeshRenderer* plane = MakeMeshRenderer(mesh, opaque);

    Camera* camera = MakeCamera("eye");
    camera->ResetAspect();
    camera->SetDepthTextureMode(kDepthTextureModeDepth);
    GetRenderManager().SetCurrentCamera(camera);
    CullResults results;
    // The cull results are filled by hand, so the plane is the only renderer handed to the depth
    // pass.
    Add(results, *plane);
    camera->UpdateDepthTextures(results);
    ASSERT_NE(camera->GetDepthTexture(), nullptr);
    // Point sampling makes a screen pixel show one stored depth, not a blend of neighbouring rows.
    camera->GetDepthTexture()->SetFilterMode(kTexFilterPoint);

    // Back on the framebuffer: the test pass over a full-screen quad.
    RenderTexture::SetActive(nullptr);
    GetGfxDevice()->SetViewport(0, 0, kSize, kSize);
    auto* quad = New<Mesh>();
    // The show shader passes x and y straight through as clip coordinates, so corners at -1 and 1
    // fill the viewport and uv runs from 0 to 1.
    const Vector3f screen[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
    MeshScripting::SetVertices(*quad, screen, 4);
    const int32_t quadTriangles[] = {0, 1, 2, 0, 2, 3};
    quad->SetIndicesFromInts(quadTriangles, 6, 0, kMeshTriangles);
    Shader* show = NewShader(kShowDepthShader);
    ASSERT_TRUE(show->IsSupported());
    Material* showMaterial = NewMaterial(show);
    const ChannelBindings* channels = showMaterial->SetPassWithShader(show, 0, 0);
    ASSERT_NE(channels, nullptr);
    Matrix4x4f identity;
    identity.SetIdentity();
    DrawMeshWithMatrix(*channels, *quad, identity, 0, 0);
    std::vector<uint8_t> pixels(size_t(kSize) * kSize * 4);
    // GL returns the bottom row first, the same order as numpy's list.
    glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());

    // The shader writes alpha 1, so a drawn pixel reads 255 here.
    ASSERT_EQ(pixels[3], 255) << "the test pass drew nothing";
    const std::vector<double> expected = NumpyPlaneDepths(6.0, 0.5);
    ASSERT_EQ(expected.size(), size_t(kSize) * kSize) << "numpy did not answer";
    int checked = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
        {
            const double want = expected[size_t(y * kSize + x)];
            const double got = pixels[size_t(y * kSize + x) * 4] / 255.0;
            // Two byte steps, about 0.008, allow for 8-bit rounding yet stay well below the 0.028
            // between bottom and top rows, so an upside-down picture would fail.
            EXPECT_NEAR(got, want, 2.0 / 255.0) << x << ", " << y;
            ++checked;
        }
    EXPECT_EQ(checked, kSize * kSize);
    camera->ReleaseTempRenderTextures();
    // The slot is emptied so that this test's mapper does not stay registered after it.
    SetManagerByIndex(kScriptMapperSlot, nullptr);
}

TEST_F(DepthTextureGl, BothHiddenDepthShadersBuildTheirProgramsOnMesa)
{
    // Every program sub-shader survives: opaque and cut-out with the
    // fixed-function one after them, and the depth-normals' program one
    // with its fixed-function one.
    for (const auto& [file, count] : {std::pair<const char*, int>{"/Camera-DepthTexture.shader", 3},
                                      std::pair<const char*, int>{"/Camera-DepthNormalTexture.shader", 2}})
    {
        // Cleared per shader, so that an error found below belongs to this file.
        m_Log.Clear();
        Shader* shader = NewShader(ReadFileText(std::string(VORNA_BUILTIN_SHADERS) + file));
        EXPECT_TRUE(shader->IsSupported()) << file;
        Pennaform::ParsedShader* parsed = shader->GetParsedForm();
        ASSERT_NE(parsed, nullptr) << file;
        EXPECT_EQ(parsed->GetSubShaderCount(), count) << file;
        // The opaque sub-shader has to come first, at index 0.
        EXPECT_EQ(shader->GetSubShaderWithTagValue(GetShaderTagID("RenderType"), GetShaderTagID("Opaque")), 0) << file;
        Material* material = NewMaterial(shader);
        EXPECT_NE(material->SetPassWithShader(shader, 0, 0), nullptr) << file;
        // Leaving out the first letter matches both "Error" and "error".
        EXPECT_FALSE(m_Log.Contains("rror")) << file << ": " << m_Log.ConsoleText();
    }
    // The name written in the shader file has to equal the constant in the code, or a lookup by
    // that constant would not find it.
    EXPECT_STREQ(NewShader(ReadFileText(std::string(VORNA_BUILTIN_SHADERS) + "/Camera-DepthNormalTexture.shader"))
                     ->GetName(),
                 kDepthNormalsTextureShaderName);
}

/*
 * Renders cameras through the fixture's device and checks what each render leaves behind: the
 * trace written by the hooks, the device's call log, the current camera and render target, and the
 * built-in shader values. Tests empty the trace or the log just before the call they examine,
 * since set-up may write to both. Expected lists are compared whole, so a missing, extra or
 * reordered step fails.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Runtime/Camera/CameraMessages.h"
#include "Runtime/Camera/CameraShaderProps.h"
#include "Runtime/Shaders/ColorSpaceConversion.h"
#include "Tests/Runtime/Camera/CameraTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"

using Lines = std::vector<std::string>;

namespace
{
/// The steps of a camera's frame as the hooks and the device see them.
void InstallStepHooks()
{
    // The lambdas capture nothing and reach the running test through s_Current, so they may fire
    // only while a CameraTest is current.
    CameraPipelineHooks& hooks = GetCameraPipelineHooks();
    hooks.renderFlares = [](Camera& camera) { CameraTest::s_Current->Record("flares", camera); };
    hooks.renderImageFilters = [](Camera& camera, RenderTexture*) { CameraTest::s_Current->Record("filters", camera); };
    // The label depends on IsRendering, so the plain "gui eye" expected below also proves that the
    // camera has already left its rendering state when the GUI layer is drawn.
    hooks.renderGUILayer = [](Camera& camera) {
        CameraTest::s_Current->Record(camera.IsRendering() ? "gui while rendering" : "gui", camera);
    };
    hooks.clearIntermediateRenderers = [](Camera& camera) { CameraTest::s_Current->Record("intermediates", camera); };
    hooks.cleanupRenderLoop = [](Camera& camera) { CameraTest::s_Current->Record("cleanup", camera); };
}

Vector4f Builtin(GfxDevice& device, const char* name)
{
    // EXPECT_TRUE does not stop the function, so after a failed lookup the index may still be -1.
    // The return line then yields a default vector instead of reading at a negative index.
    int index = -1;
    EXPECT_TRUE(FindBuiltinVector(name, index)) << name;
    return index >= 0 ? device.GetBuiltinParamValues().GetVectorParam(index) : Vector4f();
}
}  // namespace

TEST_F(CameraTest, RenderRunsItsStepsInOrderAroundTheRenderLoop)
{
    InstallStepHooks();
    Camera* camera = MakeCamera("eye", 0.0f, Vector3f(0, 0, -10));
    GetRenderManager().SetWindowRect(Rectf(0, 0, 64, 32));
    camera->ResetAspect();
    camera->SetClearFlags(kCameraClearSolidColor);
    TakeTrace();
    m_Device->ClearLog();
    CullResults results;
    camera->Render(results, kRenderFlagSetRenderTarget);
    EXPECT_EQ(TakeTrace(), (Lines{"render eye", "flares eye", "filters eye", "gui eye", "intermediates eye",
                                  "cleanup eye"}));
    // Set-up: the back buffer, the viewport, the matrices; the render loop
    // runs between; normalisation reset at the end.
    const std::vector<std::string> names = m_Device->GetLogNames();
    // No Clear is expected here: clearing belongs to the camera's own loop, which a hook stands in
    // for until it is set to null further down.
    const Lines expected = {"SetRenderTargets", "SetViewport", "SetProjectionMatrix", "SetViewMatrix",
                            "SetNormalizationBackface"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(m_Device->GetLogTexts()[1], "SetViewport(0, 0, 64, 32)");
    // Render leaves its camera and viewport current; putting the earlier ones back is the work of
    // RenderOnDemand.
    EXPECT_EQ(GetRenderManager().GetCurrentCamera(), camera);
    EXPECT_EQ(GetRenderManager().GetCurrentViewport(), (PixelRect{0, 0, 64, 32}));

    // Without a render function of the caller's the camera's own loop runs:
    // over empty results it draws the clear of the opaque queue, and both
    // queues restore the view matrix, sRGB writes and the scissor.
    GetCameraPipelineHooks().runRenderLoop = nullptr;
    m_Device->ClearLog();
    camera->Render(results, kRenderFlagSetRenderTarget);
    EXPECT_EQ(m_Device->GetLogNames(),
              (Lines{"SetRenderTargets", "SetViewport", "SetProjectionMatrix", "SetViewMatrix",
                     // opaque queue
                     "SetViewMatrix", "SetSRGBWrite", "SetScissorRect", "Clear", "AddClearTimeStats", "DisableScissor",
                     "DisableScissor", "SetSRGBWrite", "SetViewMatrix",
                     // between the queues: the skybox's bracket, then the
                     // after-opaque filter stage's reset
                     "SetSRGBWrite", "SetSRGBWrite", "SetSRGBWrite",
                     // transparent queue
                     "SetViewMatrix", "SetSRGBWrite", "DisableScissor", "SetSRGBWrite", "SetViewMatrix",
                     "SetRenderStateFlag", "SetNormalizationBackface"}));

    // A replacement render skips the GUI layer; a disabled camera rendered on
    // request still runs the post-scene steps, from the frame loop it does not.
    TakeTrace();
    // "render eye" is gone from these traces because the hook that wrote it was set to null above.
    camera->Render(results, kRenderFlagReplacement | kRenderFlagExplicit);
    EXPECT_EQ(TakeTrace(), (Lines{"flares eye", "filters eye", "intermediates eye", "cleanup eye"}));
    camera->SetEnabled(false);
    camera->Render(results, kRenderFlagSetRenderTarget);
    EXPECT_EQ(TakeTrace(), (Lines{"intermediates eye", "cleanup eye"}));
}

TEST_F(CameraTest, RenderingACameraFromItsOwnRenderingWarnsAndDrawsNothing)
{
    Camera* camera = MakeCamera("eye");
    int renders = 0;
    // The callback renders the same camera from inside its own render. If the inner call got as
    // far as the render step, the callback would run again and the count would pass 1.
    m_DuringRender = [&](Camera& rendering) {
        ++renders;
        CullResults inner;
        rendering.Render(inner, kRenderFlagSetRenderTarget);
    };
    LogContextCapture capture;
    CullResults results;
    camera->Render(results, kRenderFlagSetRenderTarget);
    EXPECT_EQ(renders, 1);
    const auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, kCameraRenderReentry);
    EXPECT_EQ(entries[0].context, camera->GetInstanceId());
    // The rendering state must end with the outer call, or every later render of this camera would
    // be refused as re-entry.
    EXPECT_FALSE(camera->IsRendering());
}

TEST_F(CameraTest, RenderOnDemandRestoresTheStateUnlessToldToKeepIt)
{
    Camera* other = MakeCamera("other");
    Camera* camera = MakeCamera("eye", 0.0f, Vector3f(5, 0, 1e-6f));
    const int32_t target = AddRenderTexture(16, 16);
    camera->SetTargetTextureId(target);
    // Each piece of state gets its own recognisable value, for instance a translation by 1 for the
    // world matrix and by 2 for the view matrix, so a mix-up while restoring shows as a mismatch.
    GetRenderManager().SetCurrentCamera(other);
    m_Device->SetViewport(1, 2, 3, 4);
    Matrix4x4f world, view, projection;
    world.SetTranslate(Vector3f(1, 1, 1));
    view.SetTranslate(Vector3f(2, 2, 2));
    projection.SetOrtho(-1, 1, -1, 1, 0, 5);
    m_Device->SetViewMatrix(view);
    m_Device->SetWorldMatrix(world);
    m_Device->SetProjectionMatrix(projection);
    TakeTrace();

    camera->RenderOnDemand(0);
    EXPECT_EQ(TakeTrace(), (Lines{"render eye"}));
    int viewport[4];
    m_Device->GetViewport(viewport);
    EXPECT_EQ(std::vector<int>(viewport, viewport + 4), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(GetRenderManager().GetCurrentCamera(), other);
    EXPECT_EQ(RenderTexture::GetActive(), nullptr);
    EXPECT_TRUE(CompareApproximately(m_Device->GetWorldMatrix(), world, 1e-6f));
    EXPECT_TRUE(CompareApproximately(m_Device->GetViewMatrix(), view, 1e-6f));
    EXPECT_TRUE(CompareApproximately(m_Device->GetProjectionMatrix(), projection, 1e-6f));
    EXPECT_FALSE(m_Device->IsInsideFrame());

    // Flag 0x08: what rendering left stays.
    camera->RenderOnDemand(kRenderFlagDontRestoreState | kRenderFlagSetRenderTarget);
    m_Device->GetViewport(viewport);
    // The viewport now covers the 16 by 16 target instead of the 1, 2, 3, 4 set before rendering.
    EXPECT_EQ(std::vector<int>(viewport, viewport + 4), (std::vector<int>{0, 0, 16, 16}));
    EXPECT_EQ(GetRenderManager().GetCurrentCamera(), camera);
    ASSERT_NE(RenderTexture::GetActive(), nullptr);
    EXPECT_EQ(RenderTexture::GetActive()->GetInstanceId(), target);
    EXPECT_TRUE(CompareApproximately(m_Device->GetViewMatrix(), camera->GetWorldToCameraMatrix(), 1e-6f));
    EXPECT_TRUE(CompareApproximately(m_Device->GetProjectionMatrix(), camera->GetProjectionMatrix(), 1e-6f));
}

namespace
{
// Adds nothing to CameraTest; the separate type gives the test that swaps the device a suite name
// of its own.
class InvalidDeviceTest : public CameraTest
{
};

/// A device that reports an invalid state once a frame begins.
class LostDevice final : public GfxDeviceNull
{
public:
    using GfxDeviceNull::GfxDeviceNull;
    bool IsValidState() override { return false; }
};
}  // namespace

TEST_F(InvalidDeviceTest, RenderOnDemandOnAnInvalidDeviceRendersNothing)
{
    Camera* camera = MakeCamera("eye");
    GraphicsCaps caps;
    SetGfxDevice(std::make_unique<LostDevice>(caps));
    TakeTrace();
    camera->RenderOnDemand(0);
    EXPECT_TRUE(TakeTrace().empty());
    // Asks the global device, because m_Device still points to the one that was replaced above.
    EXPECT_FALSE(GetGfxDevice()->IsInsideFrame());
    // Nulled so that nothing after this point reaches the replaced device through the old pointer.
    m_Device = nullptr;
}

TEST_F(CameraTest, BuiltInValuesAtFixedInputs)
{
    BuiltinShaderParamValues& values = m_Device->GetBuiltinParamValues();
    // At time 2 the expected vector is t/20, t, 2t and 3t, that is 0.1, 2, 4 and 6.
    WriteCameraTimeParams(values, 2.0, 0.3f, 0.1f);
    const Vector4f time = Builtin(*m_Device, "_Time");
    EXPECT_FLOAT_EQ(time.x, 0.1f);
    EXPECT_FLOAT_EQ(time.y, 2.0f);
    EXPECT_FLOAT_EQ(time.z, 4.0f);
    EXPECT_FLOAT_EQ(time.w, 6.0f);
    const Vector4f delta = Builtin(*m_Device, "vorna_DeltaTime");
    // The frame time of 0.3 is held to 0.2, and y is the reciprocal of the held value, 1 / 0.2 =
    // 5. The 0.1 passes unchanged, with 1 / 0.1 = 10 beside it.
    EXPECT_FLOAT_EQ(delta.x, 0.2f);
    EXPECT_FLOAT_EQ(delta.y, 5.0f);
    EXPECT_FLOAT_EQ(delta.z, 0.1f);
    EXPECT_FLOAT_EQ(delta.w, 10.0f);
    // The lower end of the range: 0.001 is raised to 0.005, which also keeps the reciprocal from
    // growing without bound as the frame time nears zero.
    WriteCameraTimeParams(values, 2.0, 0.001f, 0.001f);
    EXPECT_FLOAT_EQ(Builtin(*m_Device, "vorna_DeltaTime").x, 0.005f);

    // numpy computes the z-buffer values: the first and third in double
    // precision, then stored as float; the others in float.
    const std::string command = std::string(VORNA_DEBIAN_PYTHON3) +
                                " -c \"import numpy as np; n=np.float32(0.3); f=np.float32(1000);"
                                " r=np.float64(f)/np.float64(n); y=np.float32(f/n);"
                                " v=[np.float32(1-r), y, np.float32((1-r)/np.float64(f)), np.float32(y/f)];"
                                " print(' '.join(repr(float(x)) for x in v))\"";
    // popen succeeds as soon as the shell starts, even if Python or numpy then fails, so the count
    // of four parsed numbers is the real check. The pipe is closed before that check because a
    // failing ASSERT returns at once.
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    double expected[4] = {};
    const int read = std::fscanf(pipe, "%lf %lf %lf %lf", &expected[0], &expected[1], &expected[2], &expected[3]);
    pclose(pipe);
    ASSERT_EQ(read, 4) << "numpy did not answer";
    // With near 0.3 and far 1000 the values are about -3332.33, 3333.33, -3.33233 and 3.33333.
    // They are compared exactly, which works because repr prints enough digits to read the same
    // number back.
    const Vector4f z = MakeZBufferParams(0.3f, 1000.0f);
    EXPECT_EQ(z.x, float(expected[0]));
    EXPECT_EQ(z.y, float(expected[1]));
    EXPECT_EQ(z.z, float(expected[2]));
    EXPECT_EQ(z.w, float(expected[3]));

    const Vector4f screen = MakeScreenParams(960, 640);
    EXPECT_EQ(screen.x, 960.0f);
    EXPECT_EQ(screen.y, 640.0f);
    // One plus the size of a pixel, about 1.00104 for a width of 960.
    EXPECT_FLOAT_EQ(screen.z, 1.0f + 1.0f / 960.0f);
    EXPECT_FLOAT_EQ(screen.w, 1.0f + 1.0f / 640.0f);

    // Through a camera's set-up: the grey in gamma and under a linear override.
    Camera* camera = MakeCamera("eye");
    GetRenderManager().SetWindowRect(Rectf(0, 0, 960, 640));
    camera->SetupRender(0);
    EXPECT_EQ(Builtin(*m_Device, "vorna_ColorSpaceGrey").x, 0.5f);
    EXPECT_EQ(Builtin(*m_Device, "_ScreenParams").x, 960.0f);
    EXPECT_EQ(Builtin(*m_Device, "_ProjectionParams").y, 0.3f);
    OverrideActiveColorSpace(1);
    // The grey is written during set-up, so the override shows only after a second call.
    // Converting 0.5 from sRGB to linear gives ((0.5 + 0.055) / 1.055)^2.4, about 0.214, while w
    // stays at 0.5.
    camera->SetupRender(0);
    EXPECT_FLOAT_EQ(Builtin(*m_Device, "vorna_ColorSpaceGrey").x, 0.21404114f);
    EXPECT_EQ(Builtin(*m_Device, "vorna_ColorSpaceGrey").w, 0.5f);
}

TEST_F(CameraTest, ClearMasksFollowTheClearFlags)
{
    Camera* camera = MakeCamera("eye");
    struct Case
    {
        uint32_t clearFlags;
        bool colorOnly;
        const char* clear;  // null: nothing is cleared
    };
    // The first number of Clear is a bit mask in which 1 stands for colour. Clearing colour only
    // keeps just that bit: 7 becomes 1, while 6 becomes 0, so flags 3 then issue no clear at all.
    const Case cases[] = {
        {1, false, "Clear(7, (0.2, 0.4, 0.6, 1), 1, 0)"},
        {2, false, "Clear(7, (0.2, 0.4, 0.6, 1), 1, 0)"},
        {2, true, "Clear(1, (0.2, 0.4, 0.6, 1), 1, 0)"},
        {3, false, "Clear(6, (0.2, 0.4, 0.6, 1), 1, 0)"},
        {3, true, nullptr},
        {4, false, nullptr},
    };
    camera->SetBackgroundColor(ColorRGBAf(0.2f, 0.4f, 0.6f, 1.0f));
    for (const Case& c : cases)
    {
        camera->SetClearFlags(c.clearFlags);
        m_Device->ClearLog();
        camera->Clear(c.colorOnly);
        const Lines texts = m_Device->GetLogTexts();
        SCOPED_TRACE(::testing::Message() << c.clearFlags << (c.colorOnly ? " colour only" : ""));
        if (!c.clear)
            EXPECT_TRUE(texts.empty());
        else
        {
            // Must be fatal, since the lines below index up to texts[3]. The scissor is set before
            // the clear and disabled after it, so the clear stays within that rectangle and later
            // draws are not cut by it.
            ASSERT_EQ(texts.size(), 4u);
            EXPECT_EQ(texts[0], "SetScissorRect(0, 0, 128, 128)");
            EXPECT_EQ(texts[1], c.clear);
            EXPECT_EQ(texts[3], "DisableScissor()");
        }
    }
}

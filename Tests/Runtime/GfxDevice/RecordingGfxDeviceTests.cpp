/*
 * Checks the recording device over a Null device: calls made on the outer device should be logged
 * in order, mirrored in a snapshot and passed on to the inner one. The tests drive the outer
 * device and then compare views of the result: the log as text, the snapshot, and the counters or
 * state of the inner device. Objects appear in the log under generated names tied to their
 * addresses, so creation order decides the expected numbers. Some tests create their objects first
 * and clear the log before the calls they examine.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/Recording/RecordingGfxDevice.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using Texts = std::vector<std::string>;

class RecordingGfxDeviceTest : public testing::Test
{
protected:
    RecordingGfxDeviceTest()
    {
        auto null = std::make_unique<GfxDeviceNull>();
        // Taken before the move, which leaves the local pointer empty. The recording device owns
        // the Null device, so m_Null is valid only as long as m_Device is.
        m_Null = null.get();
        m_Device = std::make_unique<RecordingGfxDevice>(std::move(null));
    }
    // The texture id map is global, so names set by one test would otherwise be seen by the next.
    // This body runs before the members are destroyed, so the devices still exist while the map is
    // emptied.
    ~RecordingGfxDeviceTest() override { GetTextureIdMap().Clear(); }

    RecordingGfxDevice& Device() { return *m_Device; }
    GfxDeviceNull& Inner() { return *m_Null; }

    std::unique_ptr<RecordingGfxDevice> m_Device;
    GfxDeviceNull* m_Null = nullptr;
};

// The offsets land in elements 12 to 14 of the matrix data, as the logged texts show:
// Translation(1, 2, 3) prints as an identity whose last four numbers are 1 2 3 1.
Matrix4x4f Translation(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x, y, z));
    return m;
}

bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    return std::memcmp(a.m_Data, b.m_Data, sizeof(a.m_Data)) == 0;
}
}  // namespace

TEST_F(RecordingGfxDeviceTest, SetRenderTargetIsLoggedWithTheSingleTargetCallItMakes)
{
    RenderSurfaceGLES* color = Device().CreateRenderColorSurface(TextureID(), 8, 8, 1, 2, 0, 0);
    RenderSurfaceGLES* depth = Device().CreateRenderDepthSurface(TextureID(), 8, 8, 1, kDepthFormat16, 0);
    // Creating the surfaces already gave them the names surface#0 and surface#1; clearing the log
    // drops the entries made so far but keeps the names.
    Device().ClearLog();

    // This one call makes two entries, its own and that of the SetRenderTargets call it turns
    // into; the direct call below adds the third.
    Device().SetRenderTarget(color, depth, 1, 4);
    RenderSurfaceGLES* colors[1] = {color};
    Device().SetRenderTargets(1, colors, depth, 1, 4);

    EXPECT_EQ(Device().GetLogTexts(), (Texts{
                                          "SetRenderTarget(surface#0, surface#1, 1, 4)",
                                          "SetRenderTargets(1, [surface#0], surface#1, 1, 4)",
                                          "SetRenderTargets(1, [surface#0], surface#1, 1, 4)",
                                      }));
    // Both reached the inner device as the same single-target call.
    EXPECT_EQ(Inner().GetCallCounts().renderTargetChanges, 2);
    EXPECT_EQ(Inner().GetSnapshot().activeColorCount, 1);
    EXPECT_EQ(Device().GetSnapshot().colorTargets[0], color);
    EXPECT_EQ(Device().GetSnapshot().depthTarget, depth);

    Device().DestroyRenderSurface(color);
    Device().DestroyRenderSurface(depth);
    // A destroyed surface must also leave the snapshot, or the snapshot would keep pointers to
    // freed records.
    EXPECT_EQ(Device().GetSnapshot().colorTargets[0], nullptr);
    EXPECT_EQ(Device().GetSnapshot().depthTarget, nullptr);
}

TEST_F(RecordingGfxDeviceTest, WorldMatrixAndTypeIsLoggedWithTheTwoCallsItMakes)
{
    Matrix4x4f identity;
    identity.SetIdentity();
    const std::string matrixText = "[1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1]";
    // The type is split into the two arguments of SetNormalizationBackface: 6 arrives as 2 and
    // true, 5 as 1 and true.
    Device().SetWorldMatrixAndType(identity, 6);
    Device().SetWorldMatrixAndType(identity, 5);
    EXPECT_EQ(Device().GetLogTexts(), (Texts{
                                          "SetWorldMatrixAndType(" + matrixText + ", 6)",
                                          "SetWorldMatrix(" + matrixText + ")",
                                          "SetNormalizationBackface(2, true)",
                                          "SetWorldMatrixAndType(" + matrixText + ", 5)",
                                          "SetWorldMatrix(" + matrixText + ")",
                                          "SetNormalizationBackface(1, true)",
                                      }));
}

TEST_F(RecordingGfxDeviceTest, TheRecordOperationsKeepTheBaseErrorAndReachNoDevice)
{
    LogCapture log;
    Device().RecordSetColor(ColorRGBAf(1, 0, 0, 1));
    Device().RecordSetColor(ColorRGBAf(1, 0, 0, 1));
    GfxFogParams fog;
    Device().RecordEnableFog(fog);
    // One refusal per call: the inner device is not asked to refuse as well.
    EXPECT_EQ(log.Count(kGfxRecordingNotSupported), 3);
    EXPECT_EQ(Device().GetLogNames(), (Texts{"RecordSetColor", "RecordSetColor", "RecordEnableFog"}));
    EXPECT_EQ(Inner().GetSnapshot().color, ColorRGBAf());
    EXPECT_FALSE(Device().GetSnapshot().fogEnabled);
}

TEST_F(RecordingGfxDeviceTest, ThreeDimensionalUploadsAreLoggedAndRefusedOnce)
{
    LogCapture log;
    Device().UploadTexture3D(TextureID(30), nullptr, 2, 2, 2, 4, 1, 0);
    EXPECT_EQ(log.Count(kGfx3DTexturesNotSupported), 1);
    // The data pointer is left out of the entry, so the seven logged values are the id and the
    // arguments that follow the pointer.
    EXPECT_EQ(Device().GetLogTexts(), (Texts{"UploadTexture3D(30, 2, 2, 2, 4, 1, 0)"}));
}

TEST_F(RecordingGfxDeviceTest, TheRendererKindAndCommonDataAreTheInnerDevices)
{
    auto null = std::make_unique<GfxDeviceNull>();
    null->SetRendererKind(kGfxRendererOpenGLES20);
    RecordingGfxDevice device(std::move(null));
    EXPECT_EQ(device.GetRendererKind(), kGfxRendererOpenGLES20);
    EXPECT_EQ(Device().GetRendererKind(), Inner().GetRendererKind());

    Device().SetMaxBufferedFrames(2);
    Device().BeginFrame();
    EXPECT_TRUE(Device().IsInsideFrame());
    EXPECT_TRUE(Inner().IsInsideFrame());
    Device().BeforeDrawCall(false);
    Device().AddBatchingStats(6, 9, 3);
    EXPECT_EQ(Device().GetFrameStats().batchedTriangles, 6);
    EXPECT_EQ(Device().GetMaxBufferedFrames(), 2);
    Device().EndFrame();
    EXPECT_FALSE(Device().IsInsideFrame());
    EXPECT_EQ(Inner().GetCallCounts().beginFrames, 1);
    EXPECT_EQ(Inner().GetCallCounts().drawCalls, 1);
}

// Shaders write the built-in values through whatever device is published;
// with the recording device in front they must land where the draws read.
TEST_F(RecordingGfxDeviceTest, BuiltinValuesAreTheInnerDevicesOwn)
{
    // The addresses are compared because a copy with equal values would pass a value test and
    // still miss later writes.
    EXPECT_EQ(&Device().GetBuiltinParamValues(), &Inner().GetBuiltinParamValues());
    Device().SetInverseScale(0.5f);
    EXPECT_EQ(Inner().GetBuiltinParamValues().GetInstanceVectorParam().w, 0.5f);
    EXPECT_EQ(Device().GetInverseScaleVector().w, 0.5f);
}

TEST_F(RecordingGfxDeviceTest, EqualStateDescriptionsReadAsOneObject)
{
    const DeviceBlendState* first = Device().CreateBlendState(GfxBlendState());
    const DeviceBlendState* again = Device().CreateBlendState(GfxBlendState());
    GfxBlendState flagged;
    // Changing this one field is enough to make a description different, so the flags take part in
    // the comparison that finds an existing state object.
    flagged.unusedFlags = 2;
    const DeviceBlendState* second = Device().CreateBlendState(flagged);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, second);
    Device().SetBlendState(second, 0.5f);
    // Names follow the object's address: the second create call returns the first object and
    // therefore logs blend#0 again, and the number goes up only for a new object.
    EXPECT_EQ(Device().GetLogTexts(), (Texts{
                                          "CreateBlendState(blend#0)",
                                          "CreateBlendState(blend#0)",
                                          "CreateBlendState(blend#1)",
                                          "SetBlendState(blend#1, 0.5)",
                                      }));
    EXPECT_EQ(Inner().GetSnapshot().blend, second);
}

TEST_F(RecordingGfxDeviceTest, ASceneSetUpReadsBackFromTheLogAndTheSnapshot)
{
    const DeviceDepthState* depth = Device().CreateDepthState(GfxDepthState());
    GfxStencilState stencilDescription;
    stencilDescription.stencilEnable = 1;
    const DeviceStencilState* stencil = Device().CreateStencilState(stencilDescription);
    const DeviceRasterState* raster = Device().CreateRasterState(GfxRasterState());
    // The state objects are created first so that the log checked below begins with the setup
    // calls. Each kind has its own counter, hence depth#0, stencil#0 and raster#0.
    Device().ClearLog();

    // The view has to be set before the world matrix, because setting the view returns the world
    // matrix to identity.
    Device().SetViewMatrix(Translation(0, 0, -5));
    Device().SetProjectionMatrix(Translation(0, 1, 0));
    Device().SetWorldMatrix(Translation(1, 2, 3));
    Device().SetDepthState(depth);
    Device().SetStencilState(stencil, 3);
    Device().SetRasterState(raster);
    GfxFogParams fog;
    fog.mode = kFogExp2;
    fog.density = 0.5f;
    fog.color[0] = 1.0f;
    Device().EnableFog(fog);
    DeviceLight sun;
    sun.type = 1;
    sun.color = ColorRGBAf(1, 0.5f, 0.25f, 1);
    Device().SetLight(0, sun);
    Device().SetLight(1, sun);
    // The argument is an index: light 0, below it, stays on while light 1 goes off, although both
    // were set.
    Device().DisableLights(1);
    Device().SetAmbient(ColorRGBAf(0.125f, 0.125f, 0.125f, 1));
    Device().SetTexture(kGpuProgramFragment, 2, 0, TextureID(77), 2, 0.0f);
    GpuProgram* programs[kGpuProgramKindCount] = {};
    // Two separate blocks give two distinct addresses, enough for the log to name program#0 and
    // program#1; the other program kinds stay null and print as such.
    alignas(8) unsigned char programStorage[2][8] = {};
    programs[kGpuProgramVertex] = reinterpret_cast<GpuProgram*>(programStorage[0]);
    programs[kGpuProgramFragment] = reinterpret_cast<GpuProgram*>(programStorage[1]);
    Device().SetShadersMainThread(programs, nullptr);
    Device().Clear(kClearColor | kClearDepth, ColorRGBAf(0.25f, 0.5f, 0.75f, 1), 1.0f, 0);
    Device().BeforeDrawCall(false);
    Device().ImmediateBegin(kPrimitiveTriangles);
    Device().ImmediateVertex(0, 0, 0);
    Device().ImmediateEnd();

    // The log keeps numbers, not constant names: the two clear flags combine to 3, and fields of
    // the fog and light that were never set print as zero.
    EXPECT_EQ(Device().GetLogTexts(),
              (Texts{
                  "SetViewMatrix([1 0 0 0 0 1 0 0 0 0 1 0 0 0 -5 1])",
                  "SetProjectionMatrix([1 0 0 0 0 1 0 0 0 0 1 0 0 1 0 1])",
                  "SetWorldMatrix([1 0 0 0 0 1 0 0 0 0 1 0 1 2 3 1])",
                  "SetDepthState(depth#0)",
                  "SetStencilState(stencil#0, 3)",
                  "SetRasterState(raster#0)",
                  "EnableFog({mode 3, color (1, 0, 0, 0), start 0, end 0, density 0.5})",
                  "SetLight(0, {type 1, position (0, 0, 0), color (1, 0.5, 0.25, 1), range 0, spot 0})",
                  "SetLight(1, {type 1, position (0, 0, 0), color (1, 0.5, 0.25, 1), range 0, spot 0})",
                  "DisableLights(1)",
                  "SetAmbient((0.125, 0.125, 0.125, 1))",
                  "SetTexture(1, 2, 0, 77, 2, 0)",
                  "SetShadersMainThread(program#0, program#1, null, null, null, null)",
                  "Clear(3, (0.25, 0.5, 0.75, 1), 1, 0)",
                  "BeforeDrawCall(false)",
                  "ImmediateBegin(0)",
                  "ImmediateVertex(0, 0, 0)",
                  "ImmediateEnd()",
              }));

    // The snapshot is the recording device's own copy of what was set, so it is checked apart from
    // the log and from what the inner device reports.
    const RecordingGfxDevice::Snapshot& set = Device().GetSnapshot();
    EXPECT_TRUE(SameMatrix(set.view, Translation(0, 0, -5)));
    EXPECT_TRUE(SameMatrix(set.projection, Translation(0, 1, 0)));
    EXPECT_TRUE(SameMatrix(set.world, Translation(1, 2, 3)));
    EXPECT_EQ(set.depth, depth);
    EXPECT_EQ(set.stencil, stencil);
    EXPECT_EQ(set.stencilRef, 3);
    EXPECT_EQ(set.raster, raster);
    EXPECT_TRUE(set.fogEnabled);
    EXPECT_EQ(set.fog.mode, kFogExp2);
    EXPECT_EQ(Device().GetFogParams().density, 0.5f);
    EXPECT_TRUE(set.lightEnabled[0]);
    EXPECT_FALSE(set.lightEnabled[1]);
    EXPECT_EQ(set.lights[0].color, sun.color);
    EXPECT_EQ(set.ambient, ColorRGBAf(0.125f, 0.125f, 0.125f, 1));
    EXPECT_EQ(set.unitTextures[2], TextureID(77));
    EXPECT_EQ(set.programs[kGpuProgramVertex], programs[kGpuProgramVertex]);
    EXPECT_EQ(set.programs[kGpuProgramFragment], programs[kGpuProgramFragment]);
    EXPECT_EQ(set.clears, 1);
    // The immediate draw prepares its own draw inside the inner device.
    EXPECT_EQ(set.draws, 1);
    EXPECT_EQ(set.immediateDraws, 1);
    EXPECT_EQ(Inner().GetCallCounts().drawCalls, 2);
    EXPECT_TRUE(Device().IsShaderActive());
    // Matrices read back through the inner device.
    EXPECT_TRUE(SameMatrix(Device().GetWorldMatrix(), Translation(1, 2, 3)));
}

TEST_F(RecordingGfxDeviceTest, SettingTheViewResetsTheWorldInTheSnapshotToo)
{
    // The world matrix goes first here, the reverse of the scene setup above, so that there is
    // something for the view to reset.
    Device().SetWorldMatrix(Translation(1, 2, 3));
    Device().SetViewMatrix(Translation(4, 5, 6));
    Matrix4x4f identity;
    identity.SetIdentity();
    EXPECT_TRUE(SameMatrix(Device().GetSnapshot().world, identity));
    EXPECT_TRUE(SameMatrix(Device().GetWorldMatrix(), identity));
}

TEST_F(RecordingGfxDeviceTest, QueriesAreForwardedWithoutAnEntryAndLoggingCanPause)
{
    int rect[4];
    Device().GetViewport(rect);
    Device().IsScissorEnabled();
    Device().GetWorldMatrix();
    Device().IsValidState();
    EXPECT_TRUE(Device().GetLog().empty());

    // Pausing stops the entries, not the calls: the viewport set here is still read back below
    // with its width of 3.
    Device().SetLogging(false);
    Device().SetViewport(1, 2, 3, 4);
    Device().SetLogging(true);
    Device().SetScissorRect(0, 0, 2, 2);
    EXPECT_EQ(Device().GetLogTexts(), (Texts{"SetScissorRect(0, 0, 2, 2)"}));
    Device().GetViewport(rect);
    EXPECT_EQ(rect[2], 3);
    EXPECT_TRUE(Device().IsScissorEnabled());
    EXPECT_EQ(Device().CountCalls("SetScissorRect"), 1);
    EXPECT_EQ(Device().CountCalls("SetViewport"), 0);
}

TEST_F(RecordingGfxDeviceTest, AnAddressReusedAfterDestructionGetsANewName)
{
    RenderSurfaceGLES* first = Device().CreateRenderColorSurface(TextureID(), 4, 4, 1, 2, 0, 0);
    // Kept as a bare address, to serve as a lookup key after the surface is gone.
    const void* firstAddress = first;
    EXPECT_EQ(Device().NameOf(firstAddress), "surface#0");
    Device().DestroyRenderSurface(first);
    EXPECT_EQ(Device().NameOf(firstAddress), "unknown");
    EXPECT_EQ(Device().NameOf(nullptr), "null");
    RenderSurfaceGLES* second = Device().CreateRenderColorSurface(TextureID(), 4, 4, 1, 2, 0, 0);
    // The allocator may or may not hand out the first address again. The expected name is
    // surface#1 in both cases, because destruction forgets the old entry and the counter does not
    // go back.
    EXPECT_EQ(Device().NameOf(second), "surface#1");
    Device().DestroyRenderSurface(second);
}

TEST_F(RecordingGfxDeviceTest, TextureIdsAndNativeNamesGoThroughTheInnerDeviceAndTheLog)
{
    const TextureID id = Device().CreateTextureID();
    Device().SetNativeTextureForID(id, 5);
    Device().FreeTextureID(id);
    // Freeing an id does not remove its native name: 5 is still found after FreeTextureID.
    EXPECT_EQ(Inner().GetNativeTextureID(id), 5u);
    const std::string idText = std::to_string(id.m_ID);
    EXPECT_EQ(Device().GetLogTexts(), (Texts{
                                          "CreateTextureID(" + idText + ")",
                                          "SetNativeTextureForID(" + idText + ", 5)",
                                          "FreeTextureID(" + idText + ")",
                                      }));
}

TEST_F(RecordingGfxDeviceTest, ThePipelinesServicesAreRecordedAndAnsweredByTheInnerDevice)
{
    // The GL ES 2.0 answers, which the Null device shares: no render-state
    // flag, no inverted projection, rows counted from the bottom.
    Device().SetRenderStateFlag(true);
    Device().SetInvertProjectionMatrix(true);
    EXPECT_FALSE(Device().GetRenderStateFlag());
    EXPECT_FALSE(Device().GetInvertProjectionMatrix());
    EXPECT_TRUE(Device().IsViewportOriginBottomLeft());
    // The snapshot holds what was requested, so it says true where the device's own answers above
    // stay false.
    EXPECT_TRUE(Device().GetSnapshot().renderStateFlag);
    EXPECT_TRUE(Device().GetSnapshot().invertProjection);

    // The statistics add up per frame and are zeroed with the frame's.
    Device().AddShadowCasterStats(3);
    Device().AddShadowCasterStats(4);
    Device().AddClearTimeStats(250);
    EXPECT_EQ(Inner().GetFrameStats().shadowCasters, 7);
    EXPECT_EQ(Device().GetFrameStats().shadowCasters, 7);
    EXPECT_EQ(Device().GetFrameStats().clearTicks, 250);
    // Saving has to come before the reset, since the saved copy is taken from the running totals:
    // afterwards it still holds 7 while the frame is back at 0.
    Device().SaveFrameStats();
    Device().ResetFrameStats();
    EXPECT_EQ(Device().GetFrameStats().shadowCasters, 0);
    EXPECT_EQ(Device().GetFrameStats().clearTicks, 0);
    EXPECT_EQ(Device().GetSavedFrameStats().shadowCasters, 7);

    // The memory in use is the inner device's: the screen's buffers.
    Inner().GetFrameStats().SetScreenParams(16, 8, 4, 4, 4, 0);
    // 16 x 8 is 128 pixels, at 4 + 4 + 4 = 12 bytes each, which makes 1536 bytes.
    EXPECT_EQ(Device().GetUsedVideoMemoryBytes(), 16 * 8 * 12);

    // A display record released through the recording device.
    RenderSurfaceGLES* display = Device().CreateRenderSurfaceForNativeColor(nullptr, 0, 7, 4, 4, true);
    // The id is copied because the release ends the life of the record it is read from.
    const TextureID id = display->textureID;
    Device().ReleaseRenderSurface(display);
    EXPECT_EQ(GetTextureIdMap().Find(id), 0u);
    Device().FinishCaps();

    // Creating the display record has no entry of its own; it shows up as the two texture id calls
    // it makes. The record was not given a name either, so its release is logged as unknown.
    EXPECT_EQ(Device().GetLogTexts(), (Texts{
                                          "SetRenderStateFlag(true)",
                                          "SetInvertProjectionMatrix(true)",
                                          "AddShadowCasterStats(3)",
                                          "AddShadowCasterStats(4)",
                                          "AddClearTimeStats(250)",
                                          "SaveFrameStats()",
                                          "ResetFrameStats()",
                                          "CreateTextureID(" + std::to_string(id.m_ID) + ")",
                                          "SetNativeTextureForID(" + std::to_string(id.m_ID) + ", 0)",
                                          "ReleaseRenderSurface(unknown)",
                                          "FinishCaps()",
                                      }));
}

// The behaviours every device shares, run on the Null device and on the
// recording device in front of one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceMessages.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/Recording/RecordingGfxDevice.h"
#include "Runtime/GfxDevice/RenderSurface.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Tests/Runtime/GfxDevice/StubThreadableDevice.h"
#include "Tests/Support/FakeClock.h"
#include "Tests/Support/LogCapture.h"

namespace
{
// Selects what MakeDevice builds for a test: the Null device alone, or a recording device that
// owns one.
enum class DeviceKind
{
    Null,
    Recording,
};

// Both kinds are built around a Null device. For Recording the Null device is moved into the
// wrapper, which then owns it, and NullBehind relies on finding it there. The capabilities are
// fixed here, at construction, so a test that needs special ones has to make its own device.
std::unique_ptr<GfxDevice> MakeDevice(DeviceKind kind, const GraphicsCaps& caps = GraphicsCaps())
{
    auto null = std::make_unique<GfxDeviceNull>(caps);
    if (kind == DeviceKind::Null)
        return null;
    return std::make_unique<RecordingGfxDevice>(std::move(null));
}

// The Null device that ends up holding the state, whichever device the test
// talks to.
const GfxDeviceNull& NullBehind(const GfxDevice& device)
{
    // The pointer form of dynamic_cast gives null for a device of another type, so a plain Null
    // device falls through to the last line.
    if (const auto* recording = dynamic_cast<const RecordingGfxDevice*>(&device))
        return dynamic_cast<const GfxDeviceNull&>(recording->GetInner());
    // The reference form throws std::bad_cast instead of giving null, so a device kind this helper
    // doesn't know fails the test at once.
    return dynamic_cast<const GfxDeviceNull&>(device);
}

Matrix4x4f Translation(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x, y, z));
    return m;
}

// Compares bits, not values: 0.0f and -0.0f count as different. That suits these tests, which
// check that a matrix was stored as given and not computed again.
bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    return std::memcmp(a.m_Data, b.m_Data, sizeof(a.m_Data)) == 0;
}

// Runs each TEST_P on a new device and an empty texture id map. The map is shared by the whole
// process, so it is cleared on both sides of a test, while the id counter keeps running from one
// test to the next.
class GfxDeviceInterfaceTest : public testing::TestWithParam<DeviceKind>
{
protected:
    void SetUp() override
    {
        // Plain TESTs in this program don't use this fixture and may leave entries behind. Without
        // this clear they would add to the map size that the native map test expects to be 1.
        GetTextureIdMap().Clear();
        m_Device = MakeDevice(GetParam());
    }
    void TearDown() override
    {
        // The device goes first, so whatever its destructor still does with the map happens before
        // the final clear.
        m_Device.reset();
        GetTextureIdMap().Clear();
    }

    GfxDevice& Device() { return *m_Device; }

    std::unique_ptr<GfxDevice> m_Device;
};

// The returned text becomes the last part of the test name, as in
// Devices/GfxDeviceInterfaceTest.MaxBufferedFramesAreStored/Null. GoogleTest needs these names to
// be unique, so a new DeviceKind needs its own text here.
std::string KindName(const testing::TestParamInfo<DeviceKind>& info)
{
    return info.param == DeviceKind::Null ? "Null" : "Recording";
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(Devices, GfxDeviceInterfaceTest, testing::Values(DeviceKind::Null, DeviceKind::Recording),
                         KindName);

// --- Texture ids ---

// The counter belongs to the process, so the first ids are only seen in a
// process that made none before: the threadsafe death-test style runs the
// statement in a freshly started copy of this program.
TEST_P(GfxDeviceInterfaceTest, AFreshProcessHandsOutElevenThenTwelveAndNeverReusesAnId)
{
    // Has to be set before EXPECT_EXIT, which reads the style when it starts the child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const DeviceKind kind = GetParam();
    // The child runs this test again from its start, SetUp included, so the fixture must not
    // create a texture id: one made there would turn the expected 11 into 12. Both ids are freed
    // before the third is made, so 13 shows that freed ids don't come back. The pattern is matched
    // against what the child writes to stderr.
    EXPECT_EXIT(
        {
            std::unique_ptr<GfxDevice> device = MakeDevice(kind);
            const int first = device->CreateTextureID().m_ID;
            const int second = device->CreateTextureID().m_ID;
            device->FreeTextureID(TextureID(first));
            device->FreeTextureID(TextureID(second));
            const int third = device->CreateTextureID().m_ID;
            std::fprintf(stderr, "ids %d %d %d\n", first, second, third);
            std::exit(0);
        },
        testing::ExitedWithCode(0), "ids 11 12 13");
}

TEST_P(GfxDeviceInterfaceTest, TheNativeMapAnswersNullThenTheLatestNameAndKeepsItsReservedKeys)
{
    const TextureID id = Device().CreateTextureID();
    // An id that was created but never given a native name reads as 0, through either getter.
    EXPECT_EQ(Device().GetNativeTextureID(id), 0u);
    EXPECT_EQ(Device().GetNativeTexturePointer(id), 0u);
    Device().SetNativeTextureForID(id, 5);
    EXPECT_EQ(Device().GetNativeTextureID(id), 5u);
    // A second name for the same id replaces the first and adds no entry, which the size check
    // below depends on.
    Device().SetNativeTextureForID(id, 7);
    EXPECT_EQ(Device().GetNativeTextureID(id), 7u);
    EXPECT_EQ(Device().GetNativeTexturePointer(id), 7u);

    // The map's own markers never hold a name, whoever asks.
    for (int32_t reserved : {TextureIdMap::kEmptyKey, TextureIdMap::kDeletedKey})
    {
        SCOPED_TRACE(reserved);
        Device().SetNativeTextureForID(TextureID(reserved), 9);
        EXPECT_EQ(Device().GetNativeTextureID(TextureID(reserved)), 0u);
    }
    // One entry is left: the two names went to the same id, and the two reserved keys were turned
    // away.
    EXPECT_EQ(GetTextureIdMap().Size(), 1u);
    EXPECT_EQ(Device().RegisterNativeTexture(42), 42u);
}

// --- Base behaviours built on other operations ---

TEST_P(GfxDeviceInterfaceTest, WorldMatrixAndTypeSplitsTheTypeIntoNormalizationAndOddNegativeScale)
{
    // One packed type with the two values it should split into: the low two bits are the
    // normalization mode, and bit 2 is the flag.
    struct Case
    {
        int type;
        int mode;
        bool oddNegativeScale;
    };
    const Case kCases[] = {
        // Bit 2 is the odd negative scale, whatever the normalization bits say.
        {6, kNormalizeNormals, true},
        {5, kRescaleNormals, true},
        {0, kNoNormalization, false},
        {4, kNoNormalization, true},
        {2, kNormalizeNormals, false},
        {1, kRescaleNormals, false},
        {3, 3, false},
    };
    for (const Case& c : kCases)
    {
        // Type 6 is binary 110: the low two bits give 2, which is kNormalizeNormals, and bit 2
        // sets the flag. Type 5 is 101, so mode 1 with the flag. Type 3 comes through as mode 3,
        // not clamped to a named mode.
        SCOPED_TRACE(c.type);
        // The x offset differs for each case, so a matrix left over from the case before would not
        // compare equal.
        const Matrix4x4f matrix = Translation(float(c.type), 2, 3);
        Device().SetWorldMatrixAndType(matrix, c.type);
        EXPECT_TRUE(SameMatrix(Device().GetWorldMatrix(), matrix));
        // The snapshot comes from the Null device at the end of the chain. In the Recording run
        // this therefore also checks that the wrapper has passed the call on by the time it is
        // read.
        const GfxDeviceNull::Snapshot& set = NullBehind(Device()).GetSnapshot();
        EXPECT_EQ(set.normalization, c.mode);
        EXPECT_EQ(set.oddNegativeScale, c.oddNegativeScale);
    }
}

TEST_P(GfxDeviceInterfaceTest, InverseScaleIsTheLastComponentOfThePerObjectVector)
{
    // 0.25 has an exact float form, so the exact comparison below is sound.
    Device().SetInverseScale(0.25f);
    const Vector4f& scale = Device().GetInverseScaleVector();
    EXPECT_EQ(scale.x, 0.0f);
    EXPECT_EQ(scale.y, 0.0f);
    EXPECT_EQ(scale.z, 0.0f);
    EXPECT_EQ(scale.w, 0.25f);
}

TEST_P(GfxDeviceInterfaceTest, SetRenderTargetActsAsOneColourTarget)
{
    RenderSurfaceGLES* color = Device().CreateRenderColorSurface(Device().CreateTextureID(), 16, 8, 1, 2, 0, 0);
    RenderSurfaceGLES* depth = Device().CreateRenderDepthSurface(TextureID(), 16, 8, 1, kDepthFormat24, 0);
    // Mip level 2 and face 3 differ from each other and from zero, so swapped or dropped arguments
    // would show in the snapshot.
    Device().SetRenderTarget(color, depth, 2, 3);
    const GfxDeviceNull::Snapshot& set = NullBehind(Device()).GetSnapshot();
    EXPECT_EQ(set.activeColorCount, 1);
    EXPECT_EQ(set.activeColor, color);
    EXPECT_EQ(set.activeDepth, depth);
    EXPECT_EQ(set.activeMipLevel, 2);
    EXPECT_EQ(set.activeFace, 3);
    EXPECT_EQ(Device().GetActiveRenderColorSurface(), color);
    EXPECT_EQ(Device().GetActiveRenderDepthSurface(), depth);

    // DestroyRenderSurface takes the pointer by reference and sets the caller's variable to null.
    // The surfaces are still the active targets here, so the device must also drop its own
    // pointer, as the last check shows for colour.
    Device().DestroyRenderSurface(color);
    Device().DestroyRenderSurface(depth);
    EXPECT_EQ(color, nullptr);
    EXPECT_EQ(depth, nullptr);
    EXPECT_EQ(Device().GetActiveRenderColorSurface(), nullptr);
}

TEST_P(GfxDeviceInterfaceTest, BackBufferSurfacesAreWhatWasStored)
{
    EXPECT_EQ(Device().GetBackBufferColorSurface(), nullptr);
    EXPECT_EQ(Device().GetBackBufferDepthSurface(), nullptr);
    // These surfaces live on the stack and the device hands back the same addresses, so it keeps
    // pointers and makes no copies.
    RenderSurfaceGLES color;
    RenderSurfaceGLES depth;
    Device().SetBackBufferColorSurface(&color);
    Device().SetBackBufferDepthSurface(&depth);
    EXPECT_EQ(Device().GetBackBufferColorSurface(), &color);
    EXPECT_EQ(Device().GetBackBufferDepthSurface(), &depth);
    // The device lives until TearDown, longer than the two local surfaces, so its pointers are
    // reset before those go out of scope.
    Device().SetBackBufferColorSurface(nullptr);
    Device().SetBackBufferDepthSurface(nullptr);
}

TEST_P(GfxDeviceInterfaceTest, MaxBufferedFramesAreStored)
{
    Device().SetMaxBufferedFrames(3);
    EXPECT_EQ(Device().GetMaxBufferedFrames(), 3);
}

// Not a fixture test, because the limit has to be in the capabilities when the device is built.
TEST(GfxDeviceInterface, RenderTextureSizesUpToTheRenderBufferLimitAreSupported)
{
    GraphicsCaps caps;
    caps.maxRenderBufferSize = 2048;
    struct Case
    {
        int width;
        int height;
        bool supported;
    };
    // The limit is inclusive and applies to each side alone: 2048 x 2048 passes, while 2049 x 16
    // fails on width and 16 x 2049 fails on height.
    const Case kCases[] = {
        {2048, 2048, true}, {1, 1, true}, {2049, 16, false}, {16, 2049, false}, {4096, 4096, false},
    };
    for (DeviceKind kind : {DeviceKind::Null, DeviceKind::Recording})
    {
        std::unique_ptr<GfxDevice> device = MakeDevice(kind, caps);
        for (const Case& c : kCases)
        {
            SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
            EXPECT_EQ(device->IsRenderTextureSizeSupported(c.width, c.height), c.supported);
        }
    }
}

// --- Errors ---

TEST_P(GfxDeviceInterfaceTest, EachRecordingOperationReportsItsRefusalEveryTimeAndChangesNothing)
{
    // A real blend state and an enabled fog mode are passed, so the unchanged values checked at
    // the end come from the refusal and not from empty arguments.
    const DeviceBlendState* blend = Device().CreateBlendState(GfxBlendState());
    GfxFogParams fog;
    fog.mode = kFogLinear;
    // Starts after the blend state is created, so the capture holds just what the loop logs.
    LogCapture log;
    // Four operations in two rounds give 8 messages. An operation that reported only its first
    // refusal would leave the count short.
    for (int round = 0; round < 2; ++round)
    {
        Device().RecordSetBlendState(blend, 0.5f);
        Device().RecordSetMaterial(ColorRGBAf(1, 0, 0), ColorRGBAf(0, 1, 0), ColorRGBAf(0, 0, 1), ColorRGBAf(), 8.0f);
        Device().RecordSetColor(ColorRGBAf(1, 1, 1));
        Device().RecordEnableFog(fog);
    }
    EXPECT_EQ(log.Count(kGfxRecordingNotSupported), 8);
    const std::vector<LogCapture::Entry> entries = log.Entries();
    // The total equals the count of refusals, so nothing else was logged. It is an ASSERT because
    // the loop below would prove nothing on an empty list.
    ASSERT_EQ(entries.size(), 8u);
    for (const LogCapture::Entry& entry : entries)
    {
        // rfind with position 0 can match only at the start, so this asks whether the message
        // begins with the text. More may follow it.
        EXPECT_EQ(entry.message.rfind(kGfxRecordingNotSupported, 0), 0u) << entry.message;
        EXPECT_EQ(entry.type, LogType_Error);
    }
    const GfxDeviceNull::Snapshot& set = NullBehind(Device()).GetSnapshot();
    EXPECT_EQ(set.blend, nullptr);
    EXPECT_FALSE(set.fogEnabled);
    EXPECT_EQ(set.color, ColorRGBAf());
    EXPECT_EQ(Device().GetFogParams().mode, kFogDisabled);
}

TEST_P(GfxDeviceInterfaceTest, ThreeDimensionalTexturesAreRefusedAndNothingIsMade)
{
    LogCapture log;
    const TextureID id = Device().CreateTextureID();
    // 4 x 4 x 4 texels of 4 bytes each, 256 bytes in all.
    const uint8_t pixels[4 * 4 * 4 * 4] = {};
    Device().UploadTexture3D(id, pixels, 4, 4, 4, 4, 1, 0);
    EXPECT_EQ(log.Count(kGfx3DTexturesNotSupported), 1);
    EXPECT_EQ(NullBehind(Device()).GetCallCounts().textureUploads, 0);
    // The id itself stays usable but has no native texture behind it, so it still reads as 0.
    EXPECT_EQ(Device().GetNativeTextureID(id), 0u);
}

TEST(GfxDeviceInterface, AThreadableDeviceRefusesMainThreadShaders)
{
    // The stub is needed because the Null device accepts SetShadersMainThread, as the texgen test
    // further down shows.
    StubThreadableDevice device;
    GpuProgram* programs[kGpuProgramKindCount] = {};
    LogCapture log;
    device.SetShadersMainThread(programs, nullptr);
    device.SetShadersMainThread(programs, nullptr);
    // Two calls give two messages, and the equal total on the next line rules out any other
    // output.
    EXPECT_EQ(log.Count(kGfxSetShadersMainThreadOnThreadable), 2);
    EXPECT_EQ(log.Entries().size(), 2u);
    // The refusal does not quietly take the threadable path instead.
    EXPECT_EQ(device.threadableCalls, 0);
}

// --- Fixed answers ---

TEST_P(GfxDeviceInterfaceTest, NoGpuSkinningAndAlwaysAValidRenderableState)
{
    EXPECT_EQ(Device().CreateGpuSkinningInfo(), nullptr);
    EXPECT_TRUE(Device().IsValidState());
    EXPECT_TRUE(Device().HandleInvalidState());
    EXPECT_TRUE(Device().IsFrameRenderable());
    EXPECT_FALSE(Device().NeedsInvertedScreenY());
    EXPECT_FALSE(Device().GetSRGBWrite());
    EXPECT_EQ(Device().GetDefaultRTFormat(), kRTFormatARGB32);
    EXPECT_EQ(int(Device().GetDefaultHDRRTFormat()), 2);
}

TEST_P(GfxDeviceInterfaceTest, EveryProgramKindStartsOnTheDevicesEmptyIndexTable)
{
    for (int kind = 0; kind < kGpuProgramKindCount; ++kind)
    {
        SCOPED_TRACE(kind);
        const BuiltinShaderParamIndices& indices = Device().GetBuiltinParamIndices(kind);
        // Compares addresses, not contents: each kind must refer to the one table owned by the
        // Null device, even when asked through the recording device.
        EXPECT_EQ(&indices, &NullBehind(Device()).GetEmptyBuiltinParamIndices());
        EXPECT_TRUE(indices.IsEmpty());
        for (const BuiltinShaderParamIndices::Entry& entry : indices.matrices)
        {
            EXPECT_EQ(entry.location, -1);
            EXPECT_EQ(entry.rows, 0);
            EXPECT_EQ(entry.columns, 0);
        }
    }
    // Out of range, the empty table too, never a stray pointer.
    EXPECT_TRUE(Device().GetBuiltinParamIndices(kGpuProgramKindCount).IsEmpty());
    // With the check above this covers both ends of the range: kGpuProgramKindCount is one past
    // the last kind, and -1 is one before the first.
    EXPECT_TRUE(Device().GetBuiltinParamIndices(-1).IsEmpty());
}

// --- State objects ---

TEST_P(GfxDeviceInterfaceTest, EqualDescriptionsGiveOneObjectAndAnyDifferentByteAnother)
{
    GfxBlendState blend;
    const DeviceBlendState* opaque = Device().CreateBlendState(blend);
    // A second, separately built description finds the same object, so the lookup goes by contents
    // and not by address.
    EXPECT_EQ(Device().CreateBlendState(GfxBlendState()), opaque);
    blend.unusedFlags = 1;  // ignored when drawing, but part of the key
    const DeviceBlendState* flagged = Device().CreateBlendState(blend);
    EXPECT_NE(flagged, opaque);
    // The state object keeps the whole description it was made from, including the field that
    // drawing ignores.
    EXPECT_EQ(flagged->sourceState.unusedFlags, 1u);

    GfxStencilState stencil;
    const DeviceStencilState* plain = Device().CreateStencilState(stencil);
    // Even padding is part of the key. Code that fills in a description must therefore give each
    // byte a defined value, or equal states would become separate objects.
    stencil.padding = 1;
    EXPECT_NE(Device().CreateStencilState(stencil), plain);

    GfxDepthState depth;
    const DeviceDepthState* lequal = Device().CreateDepthState(depth);
    EXPECT_EQ(Device().CreateDepthState(GfxDepthState()), lequal);
    depth.depthWrite = 0;
    EXPECT_NE(Device().CreateDepthState(depth), lequal);

    GfxRasterState raster;
    const DeviceRasterState* back = Device().CreateRasterState(raster);
    raster.depthBias = 1.0f;
    const DeviceRasterState* biased = Device().CreateRasterState(raster);
    EXPECT_NE(biased, back);
    // Asking again with the changed description gives the changed object, so the entry was kept
    // and not merely made different.
    EXPECT_EQ(Device().CreateRasterState(raster), biased);
}

// --- Frame statistics ---

TEST_P(GfxDeviceInterfaceTest, SavedStatisticsComeBackWithTheirTime)
{
    // Time moves only through Advance, so the seconds below can be checked exactly. It must exist
    // before the first BeginFrameStats.
    FakeClock clock;
    // The arguments are triangles, vertices and draw calls, in that order. One call counts as one
    // batch, however many draw calls it covers.
    Device().AddBatchingStats(10, 30, 2);
    const GfxDeviceStats& stats = Device().GetFrameStats();
    EXPECT_EQ(stats.batches, 1);
    EXPECT_EQ(stats.batchedDrawCalls, 2);
    EXPECT_EQ(stats.batchedTriangles, 10);
    EXPECT_EQ(stats.batchedVertices, 30);

    Device().BeginFrameStats();
    clock.Advance(0.5);
    Device().EndFrameStats();
    EXPECT_DOUBLE_EQ(Device().GetFrameStatsSeconds(), 0.5);
    // Saves the counters together with the 0.5 seconds measured so far.
    Device().SaveFrameStats();

    // Clears the counters but not the time: the triangles read 1 and not 11 afterwards, while the
    // seconds go on from 0.5 to 0.75.
    Device().ResetFrameStats();
    Device().AddBatchingStats(1, 1, 1);
    Device().BeginFrameStats();
    clock.Advance(0.25);
    Device().EndFrameStats();
    EXPECT_EQ(Device().GetFrameStats().batchedTriangles, 1);
    EXPECT_DOUBLE_EQ(Device().GetFrameStatsSeconds(), 0.75);

    // Restoring replaces the current values and doesn't add to them: 10 triangles, not 11, and 0.5
    // seconds, not 0.75.
    Device().RestoreFrameStats();
    EXPECT_EQ(Device().GetFrameStats().batches, 1);
    EXPECT_EQ(Device().GetFrameStats().batchedTriangles, 10);
    EXPECT_EQ(Device().GetFrameStats().batchedVertices, 30);
    EXPECT_DOUBLE_EQ(Device().GetFrameStatsSeconds(), 0.5);
}

namespace
{
// The batching base never reads the bindings; it only hands them on.
const ChannelBindings& UnreadChannelBindings()
{
    // Static, so the returned reference stays valid after the call. Only the address has meaning;
    // no bindings object is ever built in these bytes.
    alignas(8) static unsigned char s_Storage[8] = {};
    return *reinterpret_cast<const ChannelBindings*>(s_Storage);
}
}  // namespace

TEST_P(GfxDeviceInterfaceTest, ADynamicBatchCountsItsMeshesOnceItEnds)
{
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    ASSERT_TRUE(Device().BeginDynamicBatching(UnreadChannelBindings(), kPrimitiveTriangles));
    // The return value is the number of meshes in the open batch so far, so the second call gives
    // 2.
    EXPECT_EQ(Device().DynamicBatchMesh(10, 4, indices, 6), 1);
    EXPECT_EQ(Device().DynamicBatchMesh(2, 3, indices, 3), 2);
    // Nothing is counted while the batch is open; the totals are added when it ends.
    EXPECT_EQ(Device().GetFrameStats().batches, 0);

    const Matrix4x4f matrix = Translation(5, 0, 0);
    // The last argument is a packed transform type as in SetWorldMatrixAndType: 6 has mode 2 in
    // its low bits, hence kNormalizeNormals below. The totals are 4 + 3 = 7 vertices and (6 + 3) /
    // 3 = 3 triangles.
    Device().EndDynamicBatching(nullptr, matrix, 6);
    const GfxDeviceStats& stats = Device().GetFrameStats();
    EXPECT_EQ(stats.batches, 1);
    EXPECT_EQ(stats.batchedDrawCalls, 2);
    EXPECT_EQ(stats.batchedTriangles, 3);
    EXPECT_EQ(stats.batchedVertices, 7);
    EXPECT_TRUE(SameMatrix(Device().GetWorldMatrix(), matrix));
    EXPECT_EQ(NullBehind(Device()).GetSnapshot().normalization, kNormalizeNormals);
}

TEST_P(GfxDeviceInterfaceTest, StaticBatchesOfQuadsCountTheirTriangles)
{
    const ChannelBindings& channels = UnreadChannelBindings();
    const uint16_t quadIndices[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    ASSERT_TRUE(Device().BeginStaticBatching(channels, 1, 8, 8, kPrimitiveQuads));
    EXPECT_EQ(Device().StaticBatchMesh(0, 8, quadIndices, 8, nullptr, 12), 1);
    Device().EndStaticBatching(kNormalizeNormals);
    // 8 quad indices are written as 12 triangle indices: 4 triangles.
    EXPECT_EQ(Device().GetFrameStats().batchedTriangles, 4);
    EXPECT_EQ(Device().GetFrameStats().batchedDrawCalls, 1);
    EXPECT_EQ(Device().GetFrameStats().batchedVertices, 8);
    // EndStaticBatching is given a normalization mode but no matrix, and it leaves the world
    // matrix at identity.
    Matrix4x4f identity;
    identity.SetIdentity();
    EXPECT_TRUE(SameMatrix(Device().GetWorldMatrix(), identity));
    EXPECT_EQ(NullBehind(Device()).GetSnapshot().normalization, kNormalizeNormals);
}

TEST(GfxDeviceInterface, PrimitiveCountsByType)
{
    struct Case
    {
        uint32_t count;
        int type;
        uint32_t primitives;
    };
    // Strips share vertices, so 12 indices make 12 - 2 = 10 triangles or 12 - 1 = 11 lines. Quads
    // count as triangles: 8 / 4 * 2 = 4. Type 9 is unknown and gives 0. The zero counts matter
    // because the type is unsigned: 0 - 2 would wrap to a huge number.
    const Case kCases[] = {
        {12, kPrimitiveTriangles, 4}, {12, kPrimitiveTriangleStrip, 10}, {8, kPrimitiveQuads, 4},
        {12, kPrimitiveLines, 6},     {12, kPrimitiveLineStrip, 11},     {12, kPrimitivePoints, 12},
        {12, 9, 0},                   {0, kPrimitiveTriangleStrip, 0},   {0, kPrimitiveLineStrip, 0},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(testing::Message() << c.count << " of type " << c.type);
        EXPECT_EQ(GetPrimitiveCount(c.count, c.type), c.primitives);
    }
}

// --- Material properties ---

TEST_P(GfxDeviceInterfaceTest, MaterialPropertiesAreCopiedNotBorrowed)
{
    MaterialPropertyRecord records[2];
    records[0].nameID = 3;
    records[1].nameID = 4;
    records[1].valueKind = 4;
    records[1].valueOffset = 4;
    uint32_t values[20] = {};
    values[0] = 0x3f800000u;
    Device().SetMaterialProperties(MaterialPropertyBlockView{records, 2, values, 20});
    // The caller's arrays are changed after the call. The old values must still be read back,
    // which is only possible if the device made its own copy.
    records[0].nameID = 99;
    values[0] = 0;
    const dynamic_array<MaterialPropertyRecord>& held = Device().GetMaterialPropertyRecords();
    ASSERT_EQ(held.size(), 2u);
    EXPECT_EQ(held[0].nameID, 3);
    EXPECT_EQ(held[1].valueKind, 4);
    ASSERT_EQ(Device().GetMaterialPropertyValues().size(), 20u);
    EXPECT_EQ(Device().GetMaterialPropertyValues()[0], 0x3f800000u);

    // An empty view replaces the earlier properties and leaves none of them behind.
    Device().SetMaterialProperties(MaterialPropertyBlockView{});
    EXPECT_EQ(Device().GetMaterialPropertyRecords().size(), 0u);
    EXPECT_EQ(Device().GetMaterialPropertyValues().size(), 0u);
}

// --- The Null device's own choices ---

TEST(GfxDeviceNullInterface, FixedFunctionStagesExistOnlyWhenTheCapabilitiesSaySo)
{
    for (bool hasFixedFunction : {false, true})
    {
        SCOPED_TRACE(hasFixedFunction);
        GraphicsCaps caps;
        caps.hasFixedFunction = hasFixedFunction;
        GfxDeviceNull device(caps);
        FixedFunctionStagesHandle* handle = device.CreateFixedFunctionStages(2, nullptr, nullptr, true, false);
        EXPECT_EQ(handle != nullptr, hasFixedFunction);
        // Without fixed function no handle exists, so the remaining checks don't apply.
        if (handle == nullptr)
            continue;
        EXPECT_EQ(handle->stageCount, 2);
        // The handle is made current first, so that deleting it has something to clear in the
        // device.
        device.SetFixedFunctionStages(handle, nullptr);
        EXPECT_EQ(device.GetSnapshot().fixedFunctionStages, handle);
        // Takes the handle by reference: the caller's variable becomes null, and the device
        // forgets it as its current stages.
        device.DeleteFixedFunctionStages(handle);
        EXPECT_EQ(handle, nullptr);
        EXPECT_EQ(device.GetSnapshot().fixedFunctionStages, nullptr);
        // More stages than any pass can have: unsupported.
        EXPECT_EQ(device.CreateFixedFunctionStages(FixedFunctionStagesHandle::kMaxStages + 1, nullptr, nullptr,
                                                   false, false),
                  nullptr);
    }
}

TEST(GfxDeviceNullInterface, TexGenUnitsCountOnlyWithoutAUserProgram)
{
    GfxDeviceNull device;
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetTextureTransform(1, 2, 3, true, identity);  // eye linear
    device.SetTextureTransform(2, 2, 1, true, identity);  // sphere map
    EXPECT_TRUE(device.IsPositionTexGenUnit(1));
    EXPECT_FALSE(device.IsNormalTexGenUnit(1));
    EXPECT_TRUE(device.IsNormalTexGenUnit(2));
    EXPECT_TRUE(device.UsesPositionTexGen());
    EXPECT_TRUE(device.UsesNormalTexGen());
    EXPECT_FALSE(device.IsPositionTexGenUnit(0));
    // A unit number far out of range answers false like an unused unit.
    EXPECT_FALSE(device.IsPositionTexGenUnit(99));

    // These bytes only supply a non-null program address for the vertex slot; there is no real
    // program in them.
    alignas(8) unsigned char programStorage[8] = {};
    GpuProgram* programs[kGpuProgramKindCount] = {};
    programs[kGpuProgramVertex] = reinterpret_cast<GpuProgram*>(programStorage);
    device.SetShadersMainThread(programs, nullptr);
    EXPECT_TRUE(device.IsShaderActive());
    // The texture transforms were not touched in between, so the answers change because of the
    // vertex program alone.
    EXPECT_FALSE(device.IsPositionTexGenUnit(1));
    EXPECT_FALSE(device.UsesPositionTexGen());
    EXPECT_FALSE(device.UsesNormalTexGen());
}

TEST(GfxDeviceNullInterface, DeletingATextureForgetsItOnEveryUnit)
{
    GfxDeviceNull device;
    const TextureID texture = device.CreateTextureID();
    const TextureID other = device.CreateTextureID();
    device.SetTexture(kGpuProgramFragment, 0, 0, texture, 2, 0.0f);
    device.SetTexture(kGpuProgramFragment, 3, 0, texture, 2, 0.0f);
    // A different texture sits on unit 1, between the two units that share the deleted one.
    // Stopping at the first match would leave unit 3 set, and clearing all units would lose this
    // one.
    device.SetTexture(kGpuProgramFragment, 1, 0, other, 2, 0.0f);
    device.DeleteTexture(texture);
    EXPECT_FALSE(device.GetSnapshot().unitTextures[0].IsValid());
    EXPECT_FALSE(device.GetSnapshot().unitTextures[3].IsValid());
    EXPECT_EQ(device.GetSnapshot().unitTextures[1], other);
}

/*
 * Pins down how PlayerSettings is stored and how it behaves at run time. LayoutBuilder and
 * ExpectedBytes spell out the stored bytes by hand, so the write, read and file tests compare the
 * transfer code with something it did not produce. FillDistinctValues and ExpectSameFields supply
 * and compare the field values, and FlattenTree turns a type tree into rows for a table check. The
 * default cursor record and the installed device queries are shared state outside the settings
 * object, which the fixture resets before and after a test. Tests of cursor loading must install a
 * device before the load, because FinishLoad applies the cursor only then.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Runtime/Core/Graphics/GraphicsDeviceQueries.h"
#include "Runtime/Core/Log/Log.h"
#include "Runtime/Core/Managers/GlobalCursorRecord.h"
#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/NamedObject.h"
#include "Runtime/Player/PlayerMessages.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Serialize/CopyAndBlob/PPtrRemapTransfer.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Player/SettingsFileTestSupport.h"
#include "Tests/Runtime/Serialize/ObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
/// Stands in for the textures library's 2D texture.
class StandInTexture : public NamedObject
{
    VORNA_OBJECT_CLASS(Texture2D, 28)
public:
    explicit StandInTexture(int label) : NamedObject(label) {}
};

// Gives a fixed answer about sRGB textures, so a test can choose the device's ability. Tests
// install it by address from a local variable, so it has to outlive the calls that query it.
class FakeDeviceQueries : public GraphicsDeviceQueries
{
public:
    explicit FakeDeviceQueries(bool sRGB) : m_SRGB(sRGB) {}
    bool HasSRGBTextureSupport() const override { return m_SRGB; }

private:
    bool m_SRGB;
};

// Resets the cursor record and the device queries on both sides of a test, so no result depends on
// which test ran earlier.
class PlayerSettingsTest : public SettingsFileTest
{
protected:
    std::vector<ClassBinding> ExtraBindings() const override { return {BindClass<StandInTexture>()}; }
    // The base fixture comes first, and the shared state is cleared on top of it. A test therefore
    // starts with no device and an empty cursor record.
    void SetUp() override
    {
        SettingsFileTest::SetUp();
        ClearGlobalComponentRecord();
        InstallGraphicsDeviceQueries(nullptr);
    }
    // Undoes SetUp in reverse order. The installed fakes are locals of the test body, so the
    // pointer to them is dropped here before the base fixture is torn down.
    void TearDown() override
    {
        InstallGraphicsDeviceQueries(nullptr);
        ClearGlobalComponentRecord();
        SettingsFileTest::TearDown();
    }
};

// --- The serialized layout, stated independently of the walk ---

/// Appends values as the binary transfers encode them: little-endian,
/// strings as count, bytes and padding to 4, Align to the next multiple of 4.
class LayoutBuilder
{
public:
    // The cast keeps the two's complement bits, so -2 is stored as FE FF FF FF.
    LayoutBuilder& Int(int32_t value) { return Word(uint32_t(value)); }
    LayoutBuilder& UInt(uint32_t value) { return Word(value); }
    // Copies the bit pattern instead of converting the number: 1.0f becomes the word 0x3F800000,
    // stored as 00 00 80 3F.
    LayoutBuilder& Float(float value)
    {
        uint32_t word;
        std::memcpy(&word, &value, 4);
        return Word(word);
    }
    // Takes a single byte and adds no padding, so a run of booleans must be closed with Align
    // before the next word.
    LayoutBuilder& Bool(bool value)
    {
        m_Bytes.push_back(value ? 1 : 0);
        return *this;
    }
    // The count excludes the padding. "Vorna Works" has 11 characters, so it takes 4 + 11 = 15
    // bytes and one zero byte brings it to 16.
    LayoutBuilder& String(const std::string& text)
    {
        Word(uint32_t(text.size()));
        m_Bytes.insert(m_Bytes.end(), text.begin(), text.end());
        return Align();
    }
    // Measures from the start of the buffer and adds nothing when the size is already a multiple
    // of 4, so calling it twice in a row does no harm.
    LayoutBuilder& Align()
    {
        while (m_Bytes.size() % 4)
            m_Bytes.push_back(0);
        return *this;
    }
    // Refers to the builder's own buffer, so a caller that outlives the builder needs a copy, as
    // ExpectedBytes makes by returning a value.
    const std::vector<uint8_t>& Bytes() const { return m_Bytes; }

private:
    // Shifting puts the low byte first whatever the host's byte order: 0xA1B2C3D4 becomes D4 C3 B2
    // A1. It does not align first; that is left to the caller.
    LayoutBuilder& Word(uint32_t word)
    {
        for (int shift = 0; shift < 32; shift += 8)
            m_Bytes.push_back(uint8_t(word >> shift));
        return *this;
    }
    std::vector<uint8_t> m_Bytes;
};

/// The two words of a reference: (instance id, 0) without file ids, (file
/// id, path id) in a serialized file.
struct ReferenceWords
{
    // Two zero words stand for a reference to nothing, which is what the tests get by passing {}.
    int32_t first = 0;
    int32_t second = 0;
};

/// The settings' bytes in the documented field order.
std::vector<uint8_t> ExpectedBytes(const PlayerSettings& s, ReferenceWords cursor, int32_t targetResolution)
{
    // The cursor words and the target resolution are parameters because they cannot simply be read
    // from the settings. The words depend on where the object is written, and a transfer converts
    // the resolution in memory, so the member may no longer equal the stored number.
    LayoutBuilder b;
    // A lone boolean fills a whole word here: one value byte and three zero bytes.
    b.Bool(s.AndroidProfiler).Align();
    b.Int(s.defaultScreenOrientation).Int(s.targetDevice).Int(s.targetGlesGraphics).Int(targetResolution);
    // An Align after an int adds no bytes. It is kept because the type tree marks
    // accelerometerFrequency as aligned, and the two descriptions should match line by line.
    b.Int(s.accelerometerFrequency).Align();
    b.String(s.companyName).String(s.productName);
    b.Int(cursor.first).Int(cursor.second);
    b.Float(s.cursorHotspot.x).Float(s.cursorHotspot.y);
    b.Int(s.defaultScreenWidth).Int(s.defaultScreenHeight).Int(s.defaultScreenWidthWeb).Int(s.defaultScreenHeightWeb);
    b.Int(s.m_RenderingPath).Int(s.m_MobileRenderingPath).Int(s.m_ActiveColorSpace);
    // Three booleans and one padding byte.
    b.Bool(s.m_MTRendering).Bool(s.m_MobileMTRendering).Bool(s.m_UseDX11).Align();
    b.Int(s.iosShowActivityIndicatorOnLoading).Int(s.androidShowActivityIndicatorOnLoading);
    b.Int(s.displayResolutionDialog);
    // Seven booleans run from here to the Align and take 8 bytes. Landscape right is stored before
    // landscape left.
    b.Bool(s.allowedAutorotateToPortrait).Bool(s.allowedAutorotateToPortraitUpsideDown);
    b.Bool(s.allowedAutorotateToLandscapeRight).Bool(s.allowedAutorotateToLandscapeLeft);
    b.Bool(s.useOSAutorotation).Bool(s.use32BitDisplayBuffer).Bool(s.use24BitDepthBuffer).Align();
    // The longest run: 17 booleans and three padding bytes make 20. A boolean added or removed
    // here shifts its followers within the run and may change the padding.
    b.Bool(s.defaultIsFullScreen).Bool(s.defaultIsNativeResolution).Bool(s.runInBackground);
    b.Bool(s.captureSingleScreen).Bool(s.overrideIPodMusic).Bool(s.prepareIOSForRecording);
    b.Bool(s.enableHWStatistics).Bool(s.usePlayerLog).Bool(s.stripPhysics).Bool(s.forceSingleInstance);
    b.Bool(s.resizableWindow).Bool(s.gpuSkinning).Bool(s.xboxPIXTextureCapture).Bool(s.xboxEnableAvatar);
    b.Bool(s.xboxEnableKinect).Bool(s.xboxEnableKinectAutoTracking).Bool(s.xboxEnableFitness).Align();
    // The two booleans after the words need two padding bytes before the next int.
    b.Int(s.macFullscreenMode).UInt(s.xboxSpeechDB).Bool(s.xboxEnableHeadOrientation).Bool(s.xboxEnableGuest);
    b.Align();
    b.Int(s.wiiHio2Usage).Int(s.wiiLoadingScreenRectPlacement);
    const ColorRGBAf& c = s.wiiLoadingScreenBackground;
    b.Float(c.r).Float(c.g).Float(c.b).Float(c.a);
    // String has already padded the name, so this Align adds nothing; it mirrors the aligned flag
    // on the field in the type tree.
    b.Int(s.wiiLoadingScreenPeriod).String(s.wiiLoadingScreenFileName).Align();
    const Rectf& r = s.wiiLoadingScreenRect;
    b.Float(r.x).Float(r.y).Float(r.width).Float(r.height);
    const AspectRatios& a = s.m_SupportedAspectRatios;
    // Five booleans and three padding bytes, 8 bytes in all.
    b.Bool(a.aspect4by3).Bool(a.aspect5by4).Bool(a.aspect16by10).Bool(a.aspect16by9).Bool(a.others).Align();
    b.String(s.iPhoneBundleIdentifier).Align();
    b.Bool(s.metroEnableIndependentInputSource).Bool(s.metroEnableLowLatencyPresentationAPI).Align();
    return b.Bytes();
}

/// A value for every field that differs from its default and from its
/// neighbours, so a field out of place shows in the bytes.
void FillDistinctValues(PlayerSettings& s)
{
    // The cursor reference is not filled in here, since it needs the instance id of an object the
    // test creates. Tests that care about it set it themselves.
    s.AndroidProfiler = true;
    s.defaultScreenOrientation = 3;
    s.targetDevice = 101;
    s.targetGlesGraphics = 102;
    // The transfers convert 1 and 2 but leave 5 alone, so this value is the same before and after
    // a write or a read.
    s.targetResolution = 5;
    s.accelerometerFrequency = 30;
    s.companyName = "Vorna Works";
    s.productName = "Sea Wing";
    // Both numbers have an exact binary form, so later comparisons can ask for equality without a
    // tolerance. The negative one also exercises the sign bit.
    s.cursorHotspot = Vector2f(4.5f, -7.25f);
    s.defaultScreenWidth = 1280;
    s.defaultScreenHeight = 720;
    s.defaultScreenWidthWeb = 800;
    s.defaultScreenHeightWeb = 450;
    s.m_RenderingPath = 2;
    s.m_MobileRenderingPath = 0;
    s.m_ActiveColorSpace = 1;
    s.m_MTRendering = false;
    s.m_MobileMTRendering = true;
    s.m_UseDX11 = true;
    s.iosShowActivityIndicatorOnLoading = 3;
    s.androidShowActivityIndicatorOnLoading = -2;
    s.displayResolutionDialog = 0;
    s.allowedAutorotateToPortrait = false;
    s.allowedAutorotateToPortraitUpsideDown = true;
    s.allowedAutorotateToLandscapeRight = false;
    s.allowedAutorotateToLandscapeLeft = true;
    s.useOSAutorotation = false;
    s.use32BitDisplayBuffer = false;
    s.use24BitDepthBuffer = true;
    s.defaultIsFullScreen = false;
    s.defaultIsNativeResolution = true;
    s.runInBackground = true;
    s.captureSingleScreen = false;
    s.overrideIPodMusic = true;
    s.prepareIOSForRecording = false;
    s.enableHWStatistics = false;
    s.usePlayerLog = true;
    s.stripPhysics = true;
    s.forceSingleInstance = false;
    s.resizableWindow = true;
    s.gpuSkinning = true;
    s.xboxPIXTextureCapture = false;
    s.xboxEnableAvatar = true;
    s.xboxEnableKinect = false;
    s.xboxEnableKinectAutoTracking = true;
    s.xboxEnableFitness = true;
    s.macFullscreenMode = 1;
    // The top bit is set, so the value shows whether the field is handled as unsigned. The
    // inspector test expects it as 2712847316.
    s.xboxSpeechDB = 0xA1B2C3D4u;
    s.xboxEnableHeadOrientation = true;
    s.xboxEnableGuest = false;
    s.wiiHio2Usage = 7;
    s.wiiLoadingScreenRectPlacement = 8;
    s.wiiLoadingScreenBackground = ColorRGBAf(0.25f, 0.5f, 0.75f, 0.125f);
    s.wiiLoadingScreenPeriod = 1500;
    s.wiiLoadingScreenFileName = "load.png";
    s.wiiLoadingScreenRect = Rectf(1.0f, 2.0f, 30.0f, 40.0f);
    // The order is 4:3, 5:4, 16:10, 16:9, others, as in ExpectedBytes, so 5:4 and 16:9 are on.
    s.m_SupportedAspectRatios = AspectRatios{false, true, false, true, false};
    s.iPhoneBundleIdentifier = "org.vorna.seawing";
    s.metroEnableIndependentInputSource = true;
    s.metroEnableLowLatencyPresentationAPI = false;
}

/// Every serialized field but the reference, field by field.
void ExpectSameFields(const PlayerSettings& a, const PlayerSettings& b)
{
// The # operator puts the member's name into the failure message. EXPECT_EQ lets the comparison go
// on, so one run reports all the fields that differ. The cursor is left to the callers because a
// loaded object refers to its texture by another instance id.
#define VORNA_EXPECT_FIELD(field) EXPECT_EQ(a.field, b.field) << #field
    VORNA_EXPECT_FIELD(AndroidProfiler);
    VORNA_EXPECT_FIELD(defaultScreenOrientation);
    VORNA_EXPECT_FIELD(targetDevice);
    VORNA_EXPECT_FIELD(targetGlesGraphics);
    // Matches only if both objects hold a converted value or one that conversion leaves alone,
    // such as 5.
    VORNA_EXPECT_FIELD(targetResolution);
    VORNA_EXPECT_FIELD(accelerometerFrequency);
    VORNA_EXPECT_FIELD(companyName);
    VORNA_EXPECT_FIELD(productName);
    VORNA_EXPECT_FIELD(cursorHotspot);
    VORNA_EXPECT_FIELD(defaultScreenWidth);
    VORNA_EXPECT_FIELD(defaultScreenHeight);
    VORNA_EXPECT_FIELD(defaultScreenWidthWeb);
    VORNA_EXPECT_FIELD(defaultScreenHeightWeb);
    VORNA_EXPECT_FIELD(m_RenderingPath);
    VORNA_EXPECT_FIELD(m_MobileRenderingPath);
    VORNA_EXPECT_FIELD(m_ActiveColorSpace);
    VORNA_EXPECT_FIELD(m_MTRendering);
    VORNA_EXPECT_FIELD(m_MobileMTRendering);
    VORNA_EXPECT_FIELD(m_UseDX11);
    VORNA_EXPECT_FIELD(iosShowActivityIndicatorOnLoading);
    VORNA_EXPECT_FIELD(androidShowActivityIndicatorOnLoading);
    VORNA_EXPECT_FIELD(displayResolutionDialog);
    VORNA_EXPECT_FIELD(allowedAutorotateToPortrait);
    VORNA_EXPECT_FIELD(allowedAutorotateToPortraitUpsideDown);
    VORNA_EXPECT_FIELD(allowedAutorotateToLandscapeRight);
    VORNA_EXPECT_FIELD(allowedAutorotateToLandscapeLeft);
    VORNA_EXPECT_FIELD(useOSAutorotation);
    VORNA_EXPECT_FIELD(use32BitDisplayBuffer);
    VORNA_EXPECT_FIELD(use24BitDepthBuffer);
    VORNA_EXPECT_FIELD(defaultIsFullScreen);
    VORNA_EXPECT_FIELD(defaultIsNativeResolution);
    VORNA_EXPECT_FIELD(runInBackground);
    VORNA_EXPECT_FIELD(captureSingleScreen);
    VORNA_EXPECT_FIELD(overrideIPodMusic);
    VORNA_EXPECT_FIELD(prepareIOSForRecording);
    VORNA_EXPECT_FIELD(enableHWStatistics);
    VORNA_EXPECT_FIELD(usePlayerLog);
    VORNA_EXPECT_FIELD(stripPhysics);
    VORNA_EXPECT_FIELD(forceSingleInstance);
    VORNA_EXPECT_FIELD(resizableWindow);
    VORNA_EXPECT_FIELD(gpuSkinning);
    VORNA_EXPECT_FIELD(xboxPIXTextureCapture);
    VORNA_EXPECT_FIELD(xboxEnableAvatar);
    VORNA_EXPECT_FIELD(xboxEnableKinect);
    VORNA_EXPECT_FIELD(xboxEnableKinectAutoTracking);
    VORNA_EXPECT_FIELD(xboxEnableFitness);
    VORNA_EXPECT_FIELD(macFullscreenMode);
    VORNA_EXPECT_FIELD(xboxSpeechDB);
    VORNA_EXPECT_FIELD(xboxEnableHeadOrientation);
    VORNA_EXPECT_FIELD(xboxEnableGuest);
    VORNA_EXPECT_FIELD(wiiHio2Usage);
    VORNA_EXPECT_FIELD(wiiLoadingScreenRectPlacement);
    VORNA_EXPECT_FIELD(wiiLoadingScreenBackground);
    VORNA_EXPECT_FIELD(wiiLoadingScreenPeriod);
    VORNA_EXPECT_FIELD(wiiLoadingScreenFileName);
    VORNA_EXPECT_FIELD(wiiLoadingScreenRect);
    VORNA_EXPECT_FIELD(m_SupportedAspectRatios.aspect4by3);
    VORNA_EXPECT_FIELD(m_SupportedAspectRatios.aspect5by4);
    VORNA_EXPECT_FIELD(m_SupportedAspectRatios.aspect16by10);
    VORNA_EXPECT_FIELD(m_SupportedAspectRatios.aspect16by9);
    VORNA_EXPECT_FIELD(m_SupportedAspectRatios.others);
    VORNA_EXPECT_FIELD(iPhoneBundleIdentifier);
    VORNA_EXPECT_FIELD(metroEnableIndependentInputSource);
    VORNA_EXPECT_FIELD(metroEnableLowLatencyPresentationAPI);
#undef VORNA_EXPECT_FIELD
}

// --- Fresh settings ---

TEST_F(PlayerSettingsTest, FactoryMadeSettingsHoldTheDefaults)
{
    PlayerSettings* settings = New<PlayerSettings>();
    ASSERT_NE(settings, nullptr);
    EXPECT_STREQ(settings->GetClassName(), "PlayerSettings");
    EXPECT_EQ(settings->iPhoneBundleIdentifier, "com.Company.ProductName");
    EXPECT_EQ(settings->defaultScreenWidth, 1024);
    EXPECT_EQ(settings->defaultScreenHeight, 768);
    EXPECT_EQ(settings->accelerometerFrequency, 60);
    EXPECT_TRUE(settings->enableHWStatistics);
    EXPECT_EQ(settings->defaultCursor.GetInstanceId(), 0);
    // These two members are not in the serialized layout, so the byte comparison below cannot
    // cover them and they are checked directly.
    EXPECT_TRUE(settings->absoluteURL.empty());
    EXPECT_TRUE(settings->srcValue.empty());

    // Every default, through the documented layout of a fresh manager.
    LayoutBuilder b;
    // In order: profiler off, orientation 0, target device 2, GLES graphics 1, resolution 0 and
    // accelerometer 60, followed by the company and product names.
    b.Bool(false).Align().Int(0).Int(2).Int(1).Int(0).Int(60).Align().String("").String("");
    // No cursor and a zero hotspot, then 1024 by 768, 960 by 600 for the web, both rendering paths
    // 1 and colour space 0.
    b.Int(0).Int(0).Float(0).Float(0).Int(1024).Int(768).Int(960).Int(600).Int(1).Int(1).Int(0);
    b.Bool(true).Bool(false).Bool(false).Align().Int(-1).Int(-1).Int(1);
    // The four orientation flags, OS autorotation, the 32-bit display buffer and the 24-bit depth
    // buffer all start out on.
    for (int i = 0; i < 7; ++i)
        b.Bool(true);
    // The Align closes the run of seven. The two values after it, full screen and native
    // resolution, open the run of 17.
    b.Align().Bool(true).Bool(true);
    // The other 15 booleans of that run. The two that are on are enableHWStatistics and
    // usePlayerLog.
    for (bool value : {false, false, false, false, true, true, false, false, false, false, false, false, false,
                       false, false})
        b.Bool(value);
    // macFullscreenMode 2, no speech database bits, head orientation and guest off, wiiHio2Usage
    // -1 and rectangle placement 0.
    b.Align().Int(2).UInt(0).Bool(false).Bool(false).Align().Int(-1).Int(0);
    b.Float(1).Float(1).Float(1).Float(1).Int(1000).String("").Align();
    b.Float(0).Float(0).Float(0).Float(0);
    for (int i = 0; i < 5; ++i)
        b.Bool(true);
    b.Align().String("com.Company.ProductName").Align().Bool(false).Bool(false).Align();
    EXPECT_EQ(WriteObject(*settings), b.Bytes());
}

// The lookup returns null both for an empty slot and for an object of another class, so callers
// have to check the result.
TEST_F(PlayerSettingsTest, GetPlayerSettingsIsTableSlotZero)
{
    EXPECT_EQ(GetPlayerSettings(), nullptr);
    PlayerSettings* settings = New<PlayerSettings>();
    SetManagerByIndex(kPlayerSettingsSlot, settings);
    EXPECT_EQ(GetPlayerSettings(), settings);
    // Another class in the slot is not taken for the settings.
    SetManagerByIndex(kPlayerSettingsSlot, New<QualitySettings>());
    EXPECT_EQ(GetPlayerSettings(), nullptr);
}

// --- Layout ---

TEST_F(PlayerSettingsTest, WriteAndReadFollowTheDocumentedLayoutByteForByte)
{
    StandInTexture* cursor = New<StandInTexture>();
    PlayerSettings* written = New<PlayerSettings>();
    FillDistinctValues(*written);
    written->defaultCursor.SetInstanceId(cursor->GetInstanceId());
    // Built before the write, because writing may change targetResolution in memory. Outside a
    // file the reference is the plain instance id followed by 0.
    const std::vector<uint8_t> expected = ExpectedBytes(*written, {cursor->GetInstanceId(), 0}, 5);
    EXPECT_EQ(WriteObject(*written), expected);

    PlayerSettings* read = New<PlayerSettings>();
    // ReadObject returns how many bytes it consumed. Equality with the full size shows that the
    // reader neither stops early nor expects more than the writer stores.
    EXPECT_EQ(ReadObject(*read, expected), expected.size());
    ExpectSameFields(*read, *written);
    EXPECT_EQ(read->defaultCursor.GetInstanceId(), cursor->GetInstanceId());
}

// Serves both the expected table and the rows made by FlattenTree. Only the table fills in name
// and type; the made rows leave them null and keep their text in a separate vector at the same
// index.
struct TreeNodeRow
{
    int depth;
    const char* name;
    const char* type;
    int32_t byteSize;  // kAnySize: not checked
    uint32_t metaFlags;
};
// Must differ from -1, which the tree itself uses for a variable size and which the table checks
// as a real value.
constexpr int32_t kAnySize = -2;
constexpr uint32_t kAligned = kMetaAlignBytes;
constexpr uint32_t kString = kMetaAnyChildAligns;  // the padding inside every string
// The raw flag value expected on cursorHotspot and also on its x and y.
constexpr uint32_t kHotspot = 0x200000;

/// Pre-order rows of the tree, without the inside of strings.
void FlattenTree(const TypeTree& node, int depth, std::vector<TreeNodeRow>& out, std::vector<std::string>& names)
{
    // A parent's row is pushed before the recursion, which gives pre-order. The node passed in
    // gets no row of its own, so the test starts with the root at depth 1 for its children.
    // Strings remain a single row.
    for (const TypeTree& child : node.m_Children)
    {
        // Copied into a std::string, so the text does not depend on the tree staying alive.
        names.push_back(std::string(child.m_Name.c_str()) + "|" + child.m_Type.c_str());
        out.push_back({depth, nullptr, nullptr, child.m_ByteSize, child.m_MetaFlag});
        if (child.m_Type != "string")
            FlattenTree(child, depth + 1, out, names);
    }
}

// The order and the names are both part of the stored format. Reordering a field, renaming it or
// moving an align fails here with the name of the first row that differs.
TEST_F(PlayerSettingsTest, TypeTreeListsEveryFieldInOrderWithItsAligns)
{
    PlayerSettings* settings = New<PlayerSettings>();
    TypeTree tree;
    GenerateTypeTree(*settings, tree, 0);
    EXPECT_EQ(tree.m_Name, "Base");
    EXPECT_EQ(tree.m_Type, "PlayerSettings");
    EXPECT_EQ(tree.m_Version, 2);
    EXPECT_EQ(tree.m_ByteSize, -1);  // strings make it variable

    // kAligned sits on the last field before each Align in ExpectedBytes. When only a member
    // inside is aligned, the parent carries kMetaAnyChildAligns, as m_SupportedAspectRatios does.
    // Some stored names differ from the C++ members: overrideIPodMusic is "Override IPod Music"
    // and aspect4by3 is "4:3".
    const TreeNodeRow expected[] = {
        {1, "AndroidProfiler", "bool", 1, kAligned},
        {1, "defaultScreenOrientation", "int", 4, 0},
        {1, "targetDevice", "int", 4, 0},
        {1, "targetGlesGraphics", "int", 4, 0},
        {1, "targetResolution", "int", 4, 0},
        {1, "accelerometerFrequency", "int", 4, kAligned},
        {1, "companyName", "string", -1, kString},
        {1, "productName", "string", -1, kString},
        {1, "defaultCursor", "PPtr<Texture2D>", 8, 0},
        {2, "m_FileID", "int", 4, kMetaHideInEditor},
        {2, "m_PathID", "int", 4, kMetaHideInEditor},
        {1, "cursorHotspot", "Vector2f", 8, kHotspot},
        {2, "x", "float", 4, kHotspot},
        {2, "y", "float", 4, kHotspot},
        {1, "defaultScreenWidth", "int", 4, 0},
        {1, "defaultScreenHeight", "int", 4, 0},
        {1, "defaultScreenWidthWeb", "int", 4, 0},
        {1, "defaultScreenHeightWeb", "int", 4, 0},
        {1, "m_RenderingPath", "int", 4, 0},
        {1, "m_MobileRenderingPath", "int", 4, 0},
        {1, "m_ActiveColorSpace", "int", 4, 0},
        {1, "m_MTRendering", "bool", 1, 0},
        {1, "m_MobileMTRendering", "bool", 1, 0},
        {1, "m_UseDX11", "bool", 1, kAligned},
        {1, "iosShowActivityIndicatorOnLoading", "int", 4, 0},
        {1, "androidShowActivityIndicatorOnLoading", "int", 4, 0},
        {1, "displayResolutionDialog", "int", 4, 0},
        {1, "allowedAutorotateToPortrait", "bool", 1, 0},
        {1, "allowedAutorotateToPortraitUpsideDown", "bool", 1, 0},
        {1, "allowedAutorotateToLandscapeRight", "bool", 1, 0},
        {1, "allowedAutorotateToLandscapeLeft", "bool", 1, 0},
        {1, "useOSAutorotation", "bool", 1, 0},
        {1, "use32BitDisplayBuffer", "bool", 1, 0},
        {1, "use24BitDepthBuffer", "bool", 1, kAligned},
        {1, "defaultIsFullScreen", "bool", 1, 0},
        {1, "defaultIsNativeResolution", "bool", 1, 0},
        {1, "runInBackground", "bool", 1, 0},
        {1, "captureSingleScreen", "bool", 1, 0},
        {1, "Override IPod Music", "bool", 1, 0},
        {1, "Prepare IOS For Recording", "bool", 1, 0},
        {1, "enableHWStatistics", "bool", 1, 0},
        {1, "usePlayerLog", "bool", 1, 0},
        {1, "stripPhysics", "bool", 1, 0},
        {1, "forceSingleInstance", "bool", 1, 0},
        {1, "resizableWindow", "bool", 1, 0},
        {1, "gpuSkinning", "bool", 1, 0},
        {1, "xboxPIXTextureCapture", "bool", 1, 0},
        {1, "xboxEnableAvatar", "bool", 1, 0},
        {1, "xboxEnableKinect", "bool", 1, 0},
        {1, "xboxEnableKinectAutoTracking", "bool", 1, 0},
        {1, "xboxEnableFitness", "bool", 1, kAligned},
        {1, "macFullscreenMode", "int", 4, 0},
        {1, "xboxSpeechDB", "unsigned int", 4, 0},
        {1, "xboxEnableHeadOrientation", "bool", 1, 0},
        {1, "xboxEnableGuest", "bool", 1, kAligned},
        {1, "wiiHio2Usage", "int", 4, 0},
        {1, "wiiLoadingScreenRectPlacement", "int", 4, 0},
        {1, "wiiLoadingScreenBackground", "ColorRGBA", 16, 0},
        {2, "r", "float", 4, 0},
        {2, "g", "float", 4, 0},
        {2, "b", "float", 4, 0},
        {2, "a", "float", 4, 0},
        {1, "wiiLoadingScreenPeriod", "int", 4, 0},
        {1, "wiiLoadingScreenFileName", "string", -1, kString | kAligned},
        {1, "wiiLoadingScreenRect", "Rectf", 16, 0},
        {2, "x", "float", 4, 0},
        {2, "y", "float", 4, 0},
        {2, "width", "float", 4, 0},
        {2, "height", "float", 4, 0},
        {1, "m_SupportedAspectRatios", "AspectRatios", kAnySize, kMetaAnyChildAligns},
        {2, "4:3", "bool", 1, 0},
        {2, "5:4", "bool", 1, 0},
        {2, "16:10", "bool", 1, 0},
        {2, "16:9", "bool", 1, 0},
        {2, "Others", "bool", 1, kAligned},
        {1, "iPhoneBundleIdentifier", "string", -1, kString | kAligned},
        {1, "metroEnableIndependentInputSource", "bool", 1, 0},
        {1, "metroEnableLowLatencyPresentationAPI", "bool", 1, kAligned},
    };
    std::vector<TreeNodeRow> rows;
    std::vector<std::string> names;
    FlattenTree(tree, 1, rows, names);
    // Has to stop the test on a mismatch, because the loop below indexes the expected table by the
    // row count.
    ASSERT_EQ(rows.size(), std::size(expected));
    for (size_t i = 0; i < rows.size(); ++i)
    {
        const TreeNodeRow& want = expected[i];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(names[i], std::string(want.name) + "|" + want.type);
        EXPECT_EQ(rows[i].depth, want.depth);
        if (want.byteSize != kAnySize)
        {
            EXPECT_EQ(rows[i].byteSize, want.byteSize);
        }
        EXPECT_EQ(rows[i].metaFlags, want.metaFlags);
    }
}

// --- Stored values converted and repaired ---

/// Collects the references a remap pass visits, changing none.
class CollectingFunctor : public GenerateIDFunctor
{
public:
    // Returning the id it was given makes the remap an identity, so the settings keep their
    // reference while the visit is recorded.
    int32_t GenerateID(int32_t instanceId, uint32_t) override
    {
        seen.push_back(instanceId);
        return instanceId;
    }
    // Ids in the order of the visits, with repeats kept, so a test can check how often a reference
    // was seen as well as which one.
    std::vector<int32_t> seen;
};

// A stored 1 becomes 6 and a stored 2 becomes 0, while the other values tried, including -1, pass
// through. Since 6 and 0 map to themselves, a second transfer changes nothing more.
TEST_F(PlayerSettingsTest, TargetResolutionIsConvertedByEveryTransferKind)
{
    const struct
    {
        int32_t stored;
        int32_t converted;
    } cases[] = {{1, 6}, {2, 0}, {5, 5}, {0, 0}, {6, 6}, {-1, -1}};
    // Keeps its defaults and only supplies the surrounding fields. The resolution under test goes
    // in through the parameter of ExpectedBytes.
    PlayerSettings* reference = New<PlayerSettings>();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        PlayerSettings* settings = New<PlayerSettings>();

        const std::vector<uint8_t> stored = ExpectedBytes(*reference, {}, c.stored);
        EXPECT_EQ(ReadObject(*settings, stored), stored.size());
        EXPECT_EQ(settings->targetResolution, c.converted) << "read";

        // Writing stores the value as it is in memory, then converts it.
        settings->targetResolution = c.stored;
        EXPECT_EQ(WriteObject(*settings), stored);
        EXPECT_EQ(settings->targetResolution, c.converted) << "write";

        // The write above has already converted the member, so the stored value must be put back
        // before the next kind of transfer is tried.
        settings->targetResolution = c.stored;
        CollectingFunctor functor;
        PPtrRemapTransfer remap(0, true);
        remap.SetGenerateIDFunctor(&functor);
        settings->TransferRemap(remap);
        EXPECT_EQ(settings->targetResolution, c.converted) << "remap";

        settings->targetResolution = c.stored;
        TypeTree tree;
        // Even building a type tree, which stores no settings data, runs the conversion.
        // Generating a tree from a live object can therefore change that object.
        GenerateTypeTree(*settings, tree, 0);
        EXPECT_EQ(settings->targetResolution, c.converted) << "type tree";
    }
}

// Comparing the whole vector shows that the cursor is visited exactly once and that no other id is
// reported.
TEST_F(PlayerSettingsTest, RemapVisitsTheCursorReferenceOnly)
{
    StandInTexture* cursor = New<StandInTexture>();
    PlayerSettings* settings = New<PlayerSettings>();
    settings->defaultCursor.SetInstanceId(cursor->GetInstanceId());
    CollectingFunctor functor;
    PPtrRemapTransfer remap(0, false);
    remap.SetGenerateIDFunctor(&functor);
    settings->TransferRemap(remap);
    EXPECT_EQ(functor.seen, std::vector<int32_t>{cursor->GetInstanceId()});
}

// The rendering path is held to 0 through 2 and the colour space to 0 through 1. For example, (7,
// -3) becomes (2, 0) and (1, 2) becomes (1, 1), while values already in range stay as they are.
TEST_F(PlayerSettingsTest, CheckConsistencyClampsRenderingPathAndColorSpace)
{
    const struct
    {
        int32_t renderingPath, colorSpace;
        int32_t repairedPath, repairedSpace;
    } cases[] = {{7, -3, 2, 0}, {-1, 5, 0, 1}, {2, 1, 2, 1}, {0, 0, 0, 0}, {1, 2, 1, 1}};
    // Both objects are reused for all cases, which works because each read overwrites the fields
    // set by the case before.
    PlayerSettings* settings = New<PlayerSettings>();
    PlayerSettings* stored = New<PlayerSettings>();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.renderingPath << ", " << c.colorSpace);
        stored->m_RenderingPath = c.renderingPath;
        stored->m_ActiveColorSpace = c.colorSpace;
        const std::vector<uint8_t> bytes = ExpectedBytes(*stored, {}, 0);
        ReadObject(*settings, bytes);
        // Called by hand here to test the repair alone. LoadedSettingsAreRepaired covers the same
        // repair as part of a file load.
        settings->CheckConsistency();
        EXPECT_EQ(settings->m_RenderingPath, c.repairedPath);
        EXPECT_EQ(settings->m_ActiveColorSpace, c.repairedSpace);
        EXPECT_EQ(settings->m_MobileRenderingPath, 1);  // not clamped
    }
}

// --- Queries ---

TEST_F(PlayerSettingsTest, AutorotationAllowedByIndexAndOutOfRangeLogs)
{
    // The index order is 0 portrait, 1 upside down, 2 landscape right and 3 landscape left, the
    // order in which the flags are stored.
    PlayerSettings* settings = New<PlayerSettings>();
    settings->allowedAutorotateToPortrait = true;
    settings->allowedAutorotateToPortraitUpsideDown = false;
    settings->allowedAutorotateToLandscapeRight = false;
    settings->allowedAutorotateToLandscapeLeft = true;
    const bool expected[] = {true, false, false, true};
    for (int index = 0; index < 4; ++index)
        EXPECT_EQ(settings->GetAutorotationAllowed(index), expected[index]) << index;
    // Turning on the two flags that were off shows that the earlier false results came from the
    // flags and not from the index.
    settings->allowedAutorotateToPortraitUpsideDown = true;
    settings->allowedAutorotateToLandscapeRight = true;
    EXPECT_TRUE(settings->GetAutorotationAllowed(1));
    EXPECT_TRUE(settings->GetAutorotationAllowed(2));

    // 4 is the first index past the end and -1 the last one before the start. Such an index yields
    // false and one error entry.
    for (int index : {4, -1, 5})
    {
        SCOPED_TRACE(index);
        // Made anew for each index, so the count of one entry applies to a single call.
        LogCapture log;
        EXPECT_FALSE(settings->GetAutorotationAllowed(index));
        const std::vector<LogCapture::Entry> entries = log.Entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message, kOrientationOutOfRange);
        EXPECT_EQ(entries[0].type, LogType_Error);
    }
    // The check above compares with the constant itself, so the actual wording is fixed separately
    // here.
    EXPECT_STREQ(kOrientationOutOfRange, "orientation out of range");
}

// The result is 1 only when the setting asks for 1 and an installed device supports sRGB textures.
// With no device, no support or a setting of 0 it is 0.
TEST_F(PlayerSettingsTest, EffectiveColorSpaceNeedsSRGBTextures)
{
    PlayerSettings* settings = New<PlayerSettings>();
    settings->m_ActiveColorSpace = 1;
    EXPECT_EQ(settings->GetEffectiveColorSpace(), 0);  // no device yet

    FakeDeviceQueries withoutSRGB(false);
    InstallGraphicsDeviceQueries(&withoutSRGB);
    EXPECT_EQ(settings->GetEffectiveColorSpace(), 0);

    FakeDeviceQueries withSRGB(true);
    InstallGraphicsDeviceQueries(&withSRGB);
    EXPECT_EQ(settings->GetEffectiveColorSpace(), 1);
    settings->m_ActiveColorSpace = 0;
    EXPECT_EQ(settings->GetEffectiveColorSpace(), 0);

    // Removing the device takes effect at once: the same setting that gave 1 with sRGB support
    // gives 0 again, so the answer follows the current device.
    InstallGraphicsDeviceQueries(nullptr);
    settings->m_ActiveColorSpace = 1;
    EXPECT_EQ(settings->GetEffectiveColorSpace(), 0);
    EXPECT_EQ(settings->GetMobileRenderingPath(), 1);
}

TEST_F(PlayerSettingsTest, ClassInitializationRegistersTheWebScreenRenamings)
{
    // Turns the returned C strings into std::string, so the comparisons below look at the text and
    // not at pointer values.
    auto oldNames = [](const char* field) {
        std::vector<std::string> names;
        for (const char* name : FindOldFieldNames("PlayerSettings", field))
            names.push_back(name);
        return names;
    };
    // The fixture ran the class initialisers, as engine start-up does.
    EXPECT_EQ(oldNames("defaultScreenWidthWeb"), std::vector<std::string>{"defaultWebScreenWidth"});
    EXPECT_EQ(oldNames("defaultScreenHeightWeb"), std::vector<std::string>{"defaultWebScreenHeight"});
    // A field without a registered renaming gives an empty list. It also shows that the web
    // renamings do not spill over to the similarly named plain field.
    EXPECT_TRUE(oldNames("defaultScreenWidth").empty());
}

// --- The default cursor ---

void ExpectCursorRecord(int32_t textureId, float x, float y)
{
    // Compares the floats exactly, which suits values that are passed through without arithmetic.
    // Id 0 with a zero hotspot is the cleared record.
    const GlobalCursorRecord record = GetGlobalComponentRecord();
    EXPECT_EQ(record.textureInstanceId, textureId);
    EXPECT_EQ(record.hotspotX, x);
    EXPECT_EQ(record.hotspotY, y);
}

// The callback finds the settings through the manager table, so it takes no argument and does
// nothing while the slot is empty.
TEST_F(PlayerSettingsTest, PostInitializationHandsTheDefaultCursorToTheRecord)
{
    const ClassCallback postInitialize = GetPlayerSettingsClassBinding().postInitialize;
    ASSERT_NE(postInitialize, nullptr);
    StandInTexture* cursor = New<StandInTexture>();
    PlayerSettings* settings = New<PlayerSettings>();
    settings->defaultCursor.SetInstanceId(cursor->GetInstanceId());
    settings->cursorHotspot = Vector2f(2.0f, 3.0f);

    postInitialize();  // the settings are not in the table yet
    ExpectCursorRecord(0, 0.0f, 0.0f);

    SetManagerByIndex(kPlayerSettingsSlot, settings);
    // Runs the callback through the class registration instead of the pointer taken above, which
    // shows that the start-up path reaches it too.
    CallClassPostInitializers();
    ExpectCursorRecord(cursor->GetInstanceId(), 2.0f, 3.0f);

    // Nothing to show leaves the record as it is: no texture, a texture
    // destroyed since, an object that is not a texture.
    QualitySettings* notATexture = New<QualitySettings>();
    // Created only to be destroyed, which gives an id that was once valid and now names no object.
    StandInTexture* gone = New<StandInTexture>();
    const int32_t goneId = gone->GetInstanceId();
    DestroySingleObject(gone);
    for (int32_t id : {0, goneId, notATexture->GetInstanceId()})
    {
        SCOPED_TRACE(id);
        settings->defaultCursor.SetInstanceId(id);
        // Differs from the recorded (2, 3), so even a write of the hotspot alone would show in the
        // record.
        settings->cursorHotspot = Vector2f(9.0f, 9.0f);
        postInitialize();
        ExpectCursorRecord(cursor->GetInstanceId(), 2.0f, 3.0f);
    }
}

// Only modes 1 and 2 apply the cursor, and only with a device installed. The settings are not put
// into the manager table here, so FinishLoad must work from the object it is called on.
TEST_F(PlayerSettingsTest, FinishLoadAppliesTheCursorAfterLoadsWithADevice)
{
    StandInTexture* cursor = New<StandInTexture>();
    PlayerSettings* settings = New<PlayerSettings>();
    settings->defaultCursor.SetInstanceId(cursor->GetInstanceId());
    settings->cursorHotspot = Vector2f(1.0f, 8.0f);
    // No sRGB support is enough here: applying the cursor depends on a device being present, not
    // on what it can do.
    FakeDeviceQueries device(false);
    const struct
    {
        int mode;
        bool device;
        bool applies;
    } cases[] = {{1, true, true},   {2, true, true},   {1, false, false}, {2, false, false},
                 {0, true, false},  {3, true, false},  {4, true, false},  {8, true, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << (c.device ? " with" : " without") << " device");
        // Without this, the record left by an earlier case would still be there and would break
        // the cases that expect nothing to be applied.
        ClearGlobalComponentRecord();
        InstallGraphicsDeviceQueries(c.device ? &device : nullptr);
        settings->FinishLoad(c.mode);
        if (c.applies)
            ExpectCursorRecord(cursor->GetInstanceId(), 1.0f, 8.0f);
        else
            ExpectCursorRecord(0, 0.0f, 0.0f);
    }
}

// --- Through a settings file ---

TEST_F(PlayerSettingsTest, SettingsFileRoundTripThroughThePersistentManager)
{
    PlayerSettings* written = New<PlayerSettings>();
    FillDistinctValues(*written);
    StandInTexture* cursor = New<StandInTexture>();
    written->defaultCursor.SetInstanceId(cursor->GetInstanceId());
    // The position in the list decides the local id: the settings become 1 and the texture 2, and
    // the lookups below rely on that.
    WriteSettingsFile("mainData", {written, cursor});

    FakeDeviceQueries device(false);
    // Must happen before Load, since the cursor is applied during the load and only if a device is
    // present.
    InstallGraphicsDeviceQueries(&device);
    auto* loaded = ObjectCast<PlayerSettings>(Load("mainData", 1));
    ASSERT_NE(loaded, nullptr);
    EXPECT_NE(loaded, written);
    EXPECT_TRUE(loaded->IsPersistent());
    ExpectSameFields(*loaded, *written);
    // The reference now names the file's texture, loaded on demand; the
    // load (mode 1, with a device) applied it as the default cursor.
    EXPECT_EQ(loaded->defaultCursor.GetInstanceId(), InstanceIdOf("mainData", 2));
    Object* loadedCursor = ResolveInstanceId(loaded->defaultCursor.GetInstanceId());
    ASSERT_NE(loadedCursor, nullptr);
    EXPECT_EQ(loadedCursor->GetClassId(), StandInTexture::kClassId);
    ExpectCursorRecord(InstanceIdOf("mainData", 2), 4.5f, -7.25f);

    // The file holds the documented bytes, the reference as (0, local id 2).
    std::ifstream file(DataFolder().Join("mainData"), std::ios::binary);
    // The stream iterators copy raw bytes without skipping whitespace. They do not convert to
    // uint8_t, so the braces still select the range constructor.
    const std::vector<uint8_t> fileBytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    // File id 0 means the file itself, and 2 is the texture's place in it. These two words replace
    // the instance id used when writing without file ids.
    const std::vector<uint8_t> expected = ExpectedBytes(*written, {0, 2}, 5);
    // Searches for the bytes as one unbroken run, because the file holds more than the settings,
    // at least the texture as well.
    EXPECT_NE(std::search(fileBytes.begin(), fileBytes.end(), expected.begin(), expected.end()), fileBytes.end());
}

// Loading repairs what the file holds out of range before the settings
// wake up: the reader runs CheckConsistency, then FinishLoad.
TEST_F(PlayerSettingsTest, LoadedSettingsAreRepaired)
{
    // The values go out of range into the file, and the loaded object comes back with 7 cut to 2
    // and -3 raised to 0.
    PlayerSettings* written = New<PlayerSettings>();
    written->m_RenderingPath = 7;
    written->m_ActiveColorSpace = -3;
    WriteSettingsFile("mainData", {written});
    auto* loaded = ObjectCast<PlayerSettings>(Load("mainData", 1));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->m_RenderingPath, 2);
    EXPECT_EQ(loaded->m_ActiveColorSpace, 0);
}

TEST_F(PlayerSettingsTest, InspectorPrintsTheSettingsWithTheirFieldNames)
{
    // The cursor stays unset in this test, which is why the output is expected to show zero for
    // both parts of the reference.
    PlayerSettings* written = New<PlayerSettings>();
    FillDistinctValues(*written);
    WriteSettingsFile("mainData", {written});

    const InspectOutput result = RunInspectJson(DataFolder().Join("mainData"), DataFolder());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_NE(result.out.find("{\"pathId\": 1, \"classId\": 129, \"value\": {\"AndroidProfiler\": true, "
                              "\"defaultScreenOrientation\": 3, "),
              std::string::npos)
        << result.out;
    // Takes the names from the type tree instead of a second list, so a new top-level field is
    // covered without a change here.
    TypeTree tree;
    GenerateTypeTree(*written, tree, 0);
    for (const TypeTree& field : tree.m_Children)
    {
        // The closing quote and colon are part of the key, so defaultScreenWidth is not found by
        // way of defaultScreenWidthWeb.
        const std::string key = std::string("\"") + field.m_Name.c_str() + "\": ";
        EXPECT_NE(result.out.find(key), std::string::npos) << key;
    }
    // Samples what the key check cannot see: string contents, a name with spaces, a nested key,
    // the reference, and 0xA1B2C3D4 printed as an unsigned number.
    for (const char* fragment :
         {"\"companyName\": \"Vorna Works\"", "\"iPhoneBundleIdentifier\": \"org.vorna.seawing\"",
          "\"Override IPod Music\": true", "\"xboxSpeechDB\": 2712847316", "\"16:9\": true",
          "\"defaultCursor\": {\"m_FileID\": 0, \"m_PathID\": 0}", "\"targetResolution\": 5"})
        EXPECT_NE(result.out.find(fragment), std::string::npos) << fragment;
}
}  // namespace

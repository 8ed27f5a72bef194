// The pass render-state block over the recording device in front of a Null
// device: settings resolved against sheets, the state objects cached per
// property hash, the support test, and what Apply hands the device in which
// order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Core/Utilities/Hash.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/Recording/RecordingGfxDevice.h"
#include "Runtime/Shaders/Parser/ShaderErrors.h"
#include "Runtime/Shaders/Parser/ShaderParseTree.h"
#include "Runtime/Shaders/Parser/ShaderParser.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderRenderSettings.h"
#include "Runtime/Shaders/ShaderState.h"
#include "Tests/Runtime/Shaders/SheetTestSupport.h"

using namespace Pennaform;

namespace
{
using Texts = std::vector<std::string>;

// Turns on the five blend capabilities, so a pass fails the support test only where a test has
// cleared one. The result is a plain value: BlendsNeedTheCapabilitiesTheyUse takes its own copy
// and overwrites a single field before starting a device with it.
GraphicsCaps AllBlendCaps()
{
    GraphicsCaps caps;
    caps.hasBlendSrcColorFactors = true;
    caps.hasSeparateAlphaBlend = true;
    caps.hasBlendSubtract = true;
    caps.hasBlendMinMax = true;
    caps.hasBlendLogicOps = true;
    return caps;
}

// Gives each test a new recording device with full blend capabilities and a newly initialised
// runtime. A test that needs other capabilities calls StopDevice and StartDevice itself, since the
// capabilities are handed over when the device is constructed. A ShaderState belongs inside the
// test body, so that it is destroyed while its device is still current.
class ShaderStateTest : public testing::Test
{
protected:
    void SetUp() override { StartDevice(AllBlendCaps()); }
    void TearDown() override
    {
        // The fog mode and the two stencil switches are global and outlive the device, so they are
        // put back here. Otherwise a test that sets exponential fog or allows stencil would change
        // which calls the next test records.
        SetGlobalFogMode(0);
        SetStencilAllowed(false);
        SetStencilBuildFeatureEnabled(true);
        StopDevice();
    }

    // The raw pointer has to be taken before the move, because ownership then passes to
    // SetGfxDevice and the local pointer is empty. The device is installed before
    // PennaformInitialize runs, so initialisation already finds it in place.
    void StartDevice(const GraphicsCaps& caps)
    {
        auto recording = std::make_unique<RecordingGfxDevice>(std::make_unique<GfxDeviceNull>(caps));
        m_Device = recording.get();
        SetGfxDevice(std::move(recording));
        PennaformInitialize();
    }
    // Undoes StartDevice in reverse: the runtime is cleaned up while the device still exists, and
    // m_Device is cleared last because it does not own what it points to. The parse tree goes too,
    // so a block returned by ParsePass must not be used after this call. The two property
    // collections are not emptied.
    void StopDevice()
    {
        m_Tree.reset();
        PennaformCleanup();
        SetGfxDevice(nullptr);
        m_Device = nullptr;
    }

    /// The first pass of a shader whose only pass holds the commands.
    const ParserStateBlock& ParsePass(const std::string& properties, const std::string& commands)
    {
        // The properties and commands are pasted in as they stand, so they must be valid shader
        // text with their own quotes. An empty string leaves an empty Properties block or Pass,
        // which several tests rely on.
        const std::string text = "Shader \"Test\" { Properties { " + properties + " } SubShader { Pass { " + commands +
                                 " } } }";
        ShaderErrorList errors;
        // The tree is stored in the fixture because the returned block lives inside it. A second
        // ParsePass replaces the tree and ends the life of the first block, so a test builds its
        // state from one block before parsing another.
        m_Tree = ParseShaderText(text.c_str(), text.size(), 4, errors);
        EXPECT_NE(m_Tree, nullptr) << text;
        auto* pass = static_cast<ParserPass*>(m_Tree->subShaders.at(0)->passes.at(0).get());
        return pass->state;
    }

    // Every build in a test adds to the same two collections, so they hold the properties of all
    // states built so far. A test that checks exact sizes should build a single state first.
    void Build(ShaderState& state, const ParserStateBlock& block)
    {
        state.Build(block, m_SubShaderProperties, m_PassProperties);
    }

    RecordingGfxDevice& Device() { return *m_Device; }

    // Borrowed pointer, valid between StartDevice and StopDevice; the installed device is owned
    // elsewhere.
    RecordingGfxDevice* m_Device = nullptr;
    std::unique_ptr<ParserShaderNode> m_Tree;
    std::vector<int32_t> m_SubShaderProperties;
    PassPropertyMap m_PassProperties;
};

int32_t Id(const char* name)
{
    return FastPropertyName(name).index;
}

// Filters a call log down to the names of interest. The result keeps the order and the repeats of
// the log, while the order of the wanted list has no effect. A name listed twice in wanted would
// be reported twice for each call.
std::vector<std::string> NamesAmong(const Texts& names, const Texts& wanted)
{
    std::vector<std::string> kept;
    for (const std::string& name : names)
        for (const std::string& w : wanted)
            if (name == w)
                kept.push_back(name);
    return kept;
}
}  // namespace

TEST(ShaderSettingTest, EnumeratedSettingsTruncateSaturateAndClamp)
{
    struct Case
    {
        float value;
        int low, high;
        int expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The value is first cut toward zero and then clamped: 12.7 becomes 12 and then 10, 7.99
    // becomes 7 rather than 8, and -0.9 becomes 0. Infinities and 1e30 do not fit an int, and
    // converting them directly is undefined in C++, so they must saturate before the clamp. NaN
    // has no order to clamp by and counts as 0.
    const Case cases[] = {
        {12.7f, 0, 10, 10}, {-3.0f, 0, 10, 0},  {5.9f, 0, 10, 5},  {-0.9f, 0, 10, 0},
        {nan, 0, 10, 0},    {inf, 0, 10, 10},   {-inf, 0, 10, 0},  {1e30f, 0, 8, 8},
        {-1e30f, 0, 2, 0},  {19.5f, 0, 20, 19}, {21.0f, 0, 20, 20}, {16.0f, 0, 15, 15},
        {7.99f, 0, 7, 7},   {3.0f, 0, 2, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ClampSetting(c.value, c.low, c.high), c.expected);
    }
    // Without a range to clamp to, the saturation itself shows: huge values stop at the int
    // limits, and -2.7 goes to -2, not -3.
    EXPECT_EQ(TruncateSetting(nan), 0);
    EXPECT_EQ(TruncateSetting(1e30f), std::numeric_limits<int>::max());
    EXPECT_EQ(TruncateSetting(-1e30f), std::numeric_limits<int>::min());
    EXPECT_EQ(TruncateSetting(-2.7f), -2);
}

TEST_F(ShaderStateTest, BlendFactorsFromPropertiesMakeOneEntryPerDistinctHash)
{
    const ParserStateBlock& block = ParsePass("_SrcBlend (\"S\", Float) = 1 _DstBlend (\"D\", Float) = 0",
                                              "Blend [_SrcBlend] [_DstBlend]");
    ShaderState state;
    Build(state, block);
    ASSERT_EQ(state.GetCachedStates().size(), 1u) << "the global sheet's entry";

    SheetHandle first = NewSheet();
    first->SetFloat(FastPropertyName("_SrcBlend"), 5.0f);
    first->SetFloat(FastPropertyName("_DstBlend"), 10.0f);
    SheetHandle second = NewSheet();
    second->SetFloat(FastPropertyName("_SrcBlend"), 1.0f);
    second->SetFloat(FastPropertyName("_DstBlend"), 0.0f);

    std::vector<int32_t> ids;
    // The ids come back as source factor, then destination factor. The same list serves both
    // sheets below, so the two hashes differ through the values alone: 5 and 10 against 1 and 0.
    state.CollectStateProperties(first.get(), ids);
    EXPECT_EQ(ids, (std::vector<int32_t>{Id("_SrcBlend"), Id("_DstBlend")}));
    const uint32_t firstHash = ComputePropertyListHash(ids, first.get());
    const uint32_t secondHash = ComputePropertyListHash(ids, second.get());
    ASSERT_NE(firstHash, secondHash);

    // The device state pointer is copied out of the entry, so it can still be read after the next
    // call has added another entry to the cache.
    const DeviceBlendState* firstBlend = state.GetStatesForHash(firstHash, first.get()).blend;
    const DeviceBlendState* secondBlend = state.GetStatesForHash(secondHash, second.get()).blend;
    EXPECT_EQ(state.GetCachedStates().size(), 3u);
    EXPECT_EQ(firstBlend->sourceState.srcBlend, 5);
    EXPECT_EQ(firstBlend->sourceState.dstBlend, 10);
    EXPECT_EQ(secondBlend->sourceState.srcBlend, 1);
    EXPECT_EQ(secondBlend->sourceState.dstBlend, 0);

    // Drawing the first material again finds its entry.
    Device().ClearLog();
    // Comparing pointers, not factor values, shows that the existing object is reused. The cleared
    // log then proves that no equal object was created on the side.
    EXPECT_EQ(state.GetStatesForHash(firstHash, first.get()).blend, firstBlend);
    EXPECT_EQ(state.GetCachedStates().size(), 3u);
    EXPECT_EQ(Device().CountCalls("CreateBlendState"), 0);

    // Out-of-range property values clamp into the factor range.
    SheetHandle wild = NewSheet();
    wild->SetFloat(FastPropertyName("_SrcBlend"), 12.7f);
    wild->SetFloat(FastPropertyName("_DstBlend"), -3.0f);
    const DeviceBlendState* wildBlend =
        state.GetStatesForHash(ComputePropertyListHash(ids, wild.get()), wild.get()).blend;
    // 12.7 is cut to 12 and held at 10, the highest factor; -3 is raised to 0.
    EXPECT_EQ(wildBlend->sourceState.srcBlend, 10);
    EXPECT_EQ(wildBlend->sourceState.dstBlend, 0);
}

TEST_F(ShaderStateTest, TheCacheKeepsItsFirstEntryAndDropsTheOldestOthers)
{
    // An animated blend property would otherwise add an entry every frame.
    const ParserStateBlock& block = ParsePass("_SrcBlend (\"S\", Float) = 1", "Blend [_SrcBlend] Zero");
    ShaderState state;
    Build(state, block);
    SheetHandle sheet = NewSheet();
    // The sheet never changes, yet each hash gets its own entry: GetStatesForHash goes by the hash
    // it is given and does not compare values. Counting starts at 1 because 0 is the hash of the
    // entry that Build made.
    for (uint32_t hash = 1; hash <= 200; ++hash)
        state.GetStatesForHash(hash, sheet.get());
    const auto& cache = state.GetCachedStates();
    // The extra one is the entry from Build, which does not count against the limit. It must stay
    // at the front, since Apply falls back to it for an unknown hash.
    EXPECT_EQ(cache.size(), size_t(ShaderState::kMaxCachedHashes) + 1);
    EXPECT_EQ(cache.front().hash, 0u);
    EXPECT_EQ(cache.back().hash, 200u);
    // The oldest survivor directly follows the first entry. With a limit of 10, for example,
    // hashes 191 to 200 would remain and this slot would hold 191.
    EXPECT_EQ(cache[1].hash, 200u - ShaderState::kMaxCachedHashes + 1);
}

TEST_F(ShaderStateTest, StencilGroupsSetTheirFaces)
{
    struct Case
    {
        const char* commands;
        int front, back;
        bool enabled;
    };
    const Case cases[] = {
        // The general group stands for the drawn face: back when front is culled.
        {"Cull Front Stencil { Ref 2 Comp Equal }", kFuncAlways, kFuncEqual, true},
        {"Stencil { Ref 2 Comp Equal }", kFuncEqual, kFuncAlways, true},
        {"Stencil { Ref 2 CompBack Less }", kFuncAlways, kFuncLess, true},
        {"Stencil { Ref 2 }", kFuncAlways, kFuncAlways, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.commands);
        ShaderState state;
        Build(state, ParsePass("", c.commands));
        // No setting here names a property, so the entry from Build already holds the final values
        // and no Apply is needed.
        const GfxStencilState& stencil = state.GetCachedStates().front().stencil->sourceState;
        EXPECT_EQ(stencil.stencilFuncFront, c.front);
        EXPECT_EQ(stencil.stencilFuncBack, c.back);
        EXPECT_EQ(stencil.stencilEnable != 0, c.enabled);
        EXPECT_EQ(stencil.readMask, 255);
    }
}

TEST_F(ShaderStateTest, BlendsNeedTheCapabilitiesTheyUse)
{
    struct Case
    {
        const char* commands;
        // A pointer to member lets each row name the one capability that its commands depend on;
        // the loop writes through it into a full set.
        bool GraphicsCaps::*capability;
    };
    const Case cases[] = {
        {"BlendOp Min", &GraphicsCaps::hasBlendMinMax},
        {"BlendOp Sub", &GraphicsCaps::hasBlendSubtract},
        {"Blend SrcColor Zero", &GraphicsCaps::hasBlendSrcColorFactors},
        {"Blend One DstColor", &GraphicsCaps::hasBlendSrcColorFactors},
        {"Blend One Zero, Zero One", &GraphicsCaps::hasSeparateAlphaBlend},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.commands);
        // Running both values shows that this capability alone decides the outcome, as the other
        // four stay on in both rounds.
        for (bool present : {true, false})
        {
            StopDevice();
            GraphicsCaps caps = AllBlendCaps();
            caps.*c.capability = present;
            StartDevice(caps);
            // Declared inside the loop body so that it is destroyed before the next round stops
            // the device its state objects came from.
            ShaderState state;
            Build(state, ParsePass("", c.commands));
            EXPECT_EQ(state.IsSupported(), present);
        }
    }
    // The plain opaque pass needs nothing.
    StopDevice();
    // A default GraphicsCaps stands for a device on which no blend capability has been switched on
    // by the test.
    StartDevice(GraphicsCaps());
    ShaderState opaque;
    Build(opaque, ParsePass("", "ZWrite On"));
    EXPECT_TRUE(opaque.IsSupported());
}

TEST_F(ShaderStateTest, ApplyHandsTheDeviceFogProgramsLightingMaterialColourThenStates)
{
    ShaderState state;
    Build(state, ParsePass("", "Lighting On Fog { Mode Linear } Color (1,0,0,1)"));
    // Cleared after Build, so the calls that create state objects do not mix with those of Apply.
    Device().ClearLog();
    state.Apply(0, nullptr);
    // DisableFog and SetStencilState are in the filter although neither is expected: the
    // comparison would then also fail if Apply made one of those calls.
    const Texts order = NamesAmong(
        Device().GetLogNames(), {"EnableFog", "DisableFog", "SetShadersMainThread", "SetFFLighting", "SetMaterial",
                                 "SetColor", "SetBlendState", "SetDepthState", "SetRasterState", "SetStencilState"});
    EXPECT_EQ(order, (Texts{"EnableFog", "SetShadersMainThread", "SetFFLighting", "SetMaterial", "SetColor",
                            "SetBlendState", "SetDepthState", "SetRasterState"}));
    EXPECT_EQ(Device().GetSnapshot().fog.mode, kFogLinear);
}

TEST_F(ShaderStateTest, GlobalFogFollowsTheRenderSettings)
{
    ShaderState state;
    Build(state, ParsePass("", "Fog { Mode Global }"));
    // The mode changes between two applies of the same state without a rebuild, so a global fog
    // setting has to be resolved in Apply and cannot be fixed when the block is built.
    SetGlobalFogMode(0);
    Device().ClearLog();
    state.Apply(0, nullptr);
    EXPECT_EQ(Device().CountCalls("DisableFog"), 1);
    EXPECT_EQ(Device().CountCalls("EnableFog"), 0);

    SetGlobalFogMode(kFogExp2);
    Device().ClearLog();
    state.Apply(0, nullptr);
    EXPECT_EQ(Device().CountCalls("EnableFog"), 1);
    EXPECT_EQ(Device().GetSnapshot().fog.mode, kFogExp2);
}

TEST_F(ShaderStateTest, MaterialGoesToTheDeviceOnlyWithLighting)
{
    ShaderState unlit;
    Build(unlit, ParsePass("", "Material { Diffuse (1,1,1,1) }"));
    Device().ClearLog();
    unlit.Apply(0, nullptr);
    EXPECT_EQ(Device().CountCalls("SetMaterial"), 0);

    ShaderState lit;
    Build(lit, ParsePass("_Shininess (\"S\", Float) = 0.5",
                         "Lighting On Material { Diffuse (0.5,0.25,1,1) Shininess [_Shininess] }"));
    SheetHandle sheet = NewSheet();
    // The sheet's 0.75 differs from the declared default 0.5 and from every diffuse component, so
    // finding it in the logged text can only mean that the sheet's shininess arrived.
    sheet->SetFloat(FastPropertyName("_Shininess"), 0.75f);
    Device().ClearLog();
    lit.Apply(0, sheet.get());
    ASSERT_EQ(Device().CountCalls("SetMaterial"), 1);
    const Texts texts = Device().GetLogTexts();
    bool found = false;
    for (const std::string& text : texts)
        if (text.rfind("SetMaterial(", 0) == 0)
        {
            found = true;
            EXPECT_NE(text.find("0.75"), std::string::npos) << text;
        }
    EXPECT_TRUE(found);
    // Shininess and the diffuse components are the pass's registered properties.
    EXPECT_EQ(m_PassProperties.sizes.count(Id("_Shininess")), 1u);
}

TEST_F(ShaderStateTest, AHashWithoutAnEntryUsesTheFirst)
{
    ShaderState state;
    Build(state, ParsePass("", "Blend SrcAlpha OneMinusSrcAlpha"));
    const DeviceBlendState* first = state.GetCachedStates().front().blend;
    Device().ClearLog();
    // The block reads no properties for its states, so an unknown hash says nothing new about
    // them. Apply uses the first entry and leaves the cache at one, where GetStatesForHash would
    // have added an entry.
    state.Apply(0xDEADBEEFu, nullptr);
    EXPECT_EQ(state.GetCachedStates().size(), 1u);
    EXPECT_EQ(Device().GetSnapshot().blend, first);
}

TEST_F(ShaderStateTest, AMissingStatePropertyMakesTheBlockHashItself)
{
    // The sheet holds no float for _Cull: the caller's hash does not cover
    // it, so the block makes an entry of its own.
    ShaderState state;
    Build(state, ParsePass("_Cull (\"C\", Float) = 2", "Cull [_Cull]"));
    SheetHandle sheet = NewSheet();
    std::vector<int32_t> ids;
    state.CollectStateProperties(sheet.get(), ids);
    EXPECT_TRUE(state.HasMissingStateProperty());
    // Written after Build, so the first entry does not reflect it. If Apply trusted the hash 0 it
    // was given, it would find that first entry and miss the new cull mode.
    GetGlobalPropertySheet()->SetFloat(FastPropertyName("_Cull"), 1.0f);
    state.Apply(0, sheet.get());
    ASSERT_EQ(state.GetCachedStates().size(), 2u);
    EXPECT_EQ(state.GetCachedStates().back().raster->sourceState.cullMode, kCullFront);
    EXPECT_EQ(Device().GetSnapshot().raster, state.GetCachedStates().back().raster);

    // Once the sheet holds the float itself, the caller's hash covers it. Collecting again must
    // clear the flag as well as set it.
    sheet->SetFloat(FastPropertyName("_Cull"), 0.0f);
    state.CollectStateProperties(sheet.get(), ids);
    EXPECT_FALSE(state.HasMissingStateProperty());
}

TEST_F(ShaderStateTest, StencilIsAppliedOnlyWhenTheRenderLoopAndTheBuildAllowIt)
{
    ShaderState state;
    Build(state, ParsePass("", "Stencil { Ref 3 Comp Always Pass Replace }"));
    struct Case
    {
        bool allowed, feature;
        int calls;
    };
    // Both switches have to be on for the call to be made. One ShaderState serves all four rows,
    // so the switches are read at each Apply and not stored by Build.
    for (const Case& c : {Case{false, true, 0}, Case{true, false, 0}, Case{true, true, 1}, Case{false, false, 0}})
    {
        SetStencilAllowed(c.allowed);
        SetStencilBuildFeatureEnabled(c.feature);
        Device().ClearLog();
        state.Apply(0, nullptr);
        EXPECT_EQ(Device().CountCalls("SetStencilState"), c.calls) << c.allowed << c.feature;
    }
}

TEST_F(ShaderStateTest, BuildRegistersTheMaterialPropertiesOnce)
{
    const ParserStateBlock& block = ParsePass(
        "_Color (\"C\", Color) = (1,1,1,1) _Shininess (\"S\", Float) = 1 _Ref (\"R\", Float) = 1",
        "Color [_Color] Material { Diffuse [_Color] Shininess [_Shininess] } AlphaTest Greater [_Ref] "
        "Stencil { Ref [_Ref] }");
    ShaderState state;
    Build(state, block);
    // Sizes are in bytes: a colour is four floats, 16 bytes, and each single float is 4. The pass
    // names _Color twice but it counts once, giving 16 + 4 + 4 = 24 bytes and three ids.
    EXPECT_EQ(m_PassProperties.sizes.at(Id("_Color")), 16);
    EXPECT_EQ(m_PassProperties.sizes.at(Id("_Shininess")), 4);
    EXPECT_EQ(m_PassProperties.sizes.at(Id("_Ref")), 4);
    EXPECT_EQ(m_PassProperties.totalBytes, 24);
    EXPECT_EQ(m_SubShaderProperties.size(), 3u);

    // Built-in ids never register.
    std::vector<int32_t> list;
    PassPropertyMap map;
    RegisterStateProperty(int32_t(0x40000003), 16, list, map);
    RegisterStateProperty(int32_t(0x80000001), 64, list, map);
    RegisterStateProperty(-1, 4, list, map);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(map.totalBytes, 0);
}

TEST_F(ShaderStateTest, PropertyListHashIsMurmurOfTheResolvedFloats)
{
    // An empty list hashes to 0, the hash of the entry from Build, and does so without needing a
    // sheet.
    EXPECT_EQ(ComputePropertyListHash({}, nullptr), 0u);
    SheetHandle sheet = NewSheet();
    // Either side of the stack buffer: 400 ids are 1,600 bytes, 600 are 2,400.
    for (size_t count : {size_t(1), size_t(400), size_t(600)})
    {
        std::vector<int32_t> ids;
        std::vector<float> values;
        for (size_t i = 0; i < count; ++i)
        {
            const std::string name = "_HashProp" + std::to_string(i);
            ids.push_back(Id(name.c_str()));
            // The values run from -3 in steps of 0.5, so negative numbers and zero are covered.
            // They are kept in id order because the hash is taken over the floats as one
            // contiguous block in that order.
            values.push_back(float(i) * 0.5f - 3.0f);
            sheet->SetFloat(FastPropertyName(name.c_str()), values.back());
        }
        EXPECT_EQ(ComputePropertyListHash(ids, sheet.get()),
                  MurmurHash2(values.data(), values.size() * sizeof(float), 0x9747b28cu))
            << count;
    }
}

TEST_F(ShaderStateTest, SettingsFollowEveryWriteBetweenApplies)
{
    // What the last apply read of the sheets is kept until one of them is
    // written: each write below must reach the device at the next apply.
    ShaderState state;
    Build(state, ParsePass("_Tint (\"T\", Color) = (1,1,1,1) _Shininess (\"S\", Float) = 0.5 _Cutoff (\"C\", Float) = 0.5 "
                           "_Ref (\"R\", Float) = 1",
                           "Lighting On Color [_Tint] Material { Diffuse [_Tint] Shininess [_Shininess] } "
                           "AlphaTest Greater [_Cutoff] Stencil { Ref [_Ref] }"));
    // Without this, Apply sends no stencil state, and the stencil reference in the snapshot could
    // not follow the sheet.
    SetStencilAllowed(true);
    SheetHandle sheet = NewSheet();
    PropertySheet& global = *GetGlobalPropertySheet();
    // Applies once and returns the colour and material calls of that apply alone, in the order
    // made. SetMaterial comes before SetColor, so index 0 is the material and index 1 the colour.
    const auto apply = [&](const PropertySheet* with) {
        Device().ClearLog();
        state.Apply(0, with);
        Texts calls;
        for (const std::string& text : Device().GetLogTexts())
            if (text.rfind("SetColor(", 0) == 0 || text.rfind("SetMaterial(", 0) == 0)
                calls.push_back(text);
        return calls;
    };
    // The alpha reference is a float and prints with six decimals, while the stencil reference
    // prints as an integer: 0.25 and 3 give "0.250000 3".
    const auto snapshot = [&] {
        return std::to_string(Device().GetSnapshot().alphaRef) + " " + std::to_string(Device().GetSnapshot().stencilRef);
    };

    const Texts first = apply(sheet.get());
    ASSERT_EQ(first.size(), 2u);
    // With nothing written in between, the calls are still made again with the same values;
    // keeping what was read spares the lookup, not the device calls.
    EXPECT_EQ(apply(sheet.get()), first);

    sheet->SetVector(FastPropertyName("_Tint"), Vector4f(0.5f, 0.25f, 0.125f, 1.0f));
    const Texts tinted = apply(sheet.get());
    EXPECT_NE(tinted, first);
    EXPECT_NE(tinted[1].find("0.125"), std::string::npos) << tinted[1];

    sheet->SetFloat(FastPropertyName("_Shininess"), 0.875f);
    EXPECT_NE(apply(sheet.get())[0].find("0.875"), std::string::npos);

    sheet->SetFloat(FastPropertyName("_Cutoff"), 0.25f);
    sheet->SetFloat(FastPropertyName("_Ref"), 3.0f);
    apply(sheet.get());
    EXPECT_EQ(snapshot(), std::to_string(0.25f) + " 3");

    // A value only the global sheet holds, and another sheet in turn.
    SheetHandle bare = NewSheet();
    // This first apply makes the bare sheet the one last read, so the write that follows tests
    // whether a change to the global sheet alone is noticed.
    apply(bare.get());
    global.SetFloat(FastPropertyName("_Cutoff"), 0.75f);
    apply(bare.get());
    // Neither sheet holds _Ref, so it resolves to 0. The default of 1 in the Properties block
    // plays no part, as nothing has copied it into a sheet.
    EXPECT_EQ(snapshot(), std::to_string(0.75f) + " 0");
    apply(sheet.get());
    // The sheet's own values win again, although the global sheet now holds 0.75 for the same
    // property.
    EXPECT_EQ(snapshot(), std::to_string(0.25f) + " 3");

    // A setting that names a built-in value is read at every apply.
    ShaderState builtin;
    Build(builtin, ParsePass("", "Color [_LightColor0]"));
    int index = -1;
    ASSERT_TRUE(FindBuiltinVector("_LightColor0", index));
    for (float value : {0.25f, 0.75f})
    {
        // This write touches neither sheet, so a check for changed sheets cannot detect it; the
        // value has to be read anew each time.
        GetShaderBuiltinParamValues().SetVectorParam(index, Vector4f(value, value, value, 1.0f));
        Device().ClearLog();
        builtin.Apply(0, sheet.get());
        const Texts texts = Device().GetLogTexts();
        bool found = false;
        for (const std::string& text : texts)
            if (text.rfind("SetColor(", 0) == 0)
                found = text.find(std::to_string(value).substr(0, 4)) != std::string::npos;
        EXPECT_TRUE(found) << value;
    }
}

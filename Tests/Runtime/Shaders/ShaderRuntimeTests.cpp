// Passes, sub-shaders and parsed shaders built from shader text, over the
// recording device in front of a Null device: light modes and channels, grab
// passes with stand-in textures, the parameter hashes, the pass filter, tags
// and queues, sub-shader selection, fallbacks, dependencies and use-pass
// references.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Core/Utilities/Hash.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/Recording/RecordingGfxDevice.h"
#include "Runtime/Shaders/GrabPassServices.h"
#include "Runtime/Shaders/ParsedShader.h"
#include "Runtime/Shaders/ParsedShaderBuild.h"
#include "Runtime/Shaders/Parser/ShaderErrors.h"
#include "Runtime/Shaders/Parser/ShaderParseTree.h"
#include "Runtime/Shaders/Parser/ShaderParser.h"
#include "Runtime/Shaders/PennaformGlobals.h"
#include "Runtime/Shaders/PropertySheet.h"
#include "Runtime/Shaders/ShaderKeywords.h"
#include "Runtime/Shaders/ShaderPass.h"
#include "Runtime/Shaders/ShadersMessages.h"
#include "Runtime/Shaders/TexEnv.h"
#include "Tests/Runtime/Shaders/SheetTestSupport.h"
#include "Tests/Support/LogCapture.h"

using namespace Pennaform;

namespace Pennaform
{
// Defines the texture type that GrabPassServices handles by pointer. It has to sit in namespace
// Pennaform to be the same type as in the overrides below. The serial is the texture's position in
// StandInGrabServices::all, and grabs counts the GrabPixels calls made on it.
struct GrabTexture
{
    int serial;
    int width, height;
    int grabs = 0;
};
}  // namespace Pennaform

namespace
{
// Makes the handle give up its reference through Release, since a ParsedShader is not deleted
// directly.
struct ParsedShaderReleaser
{
    void operator()(ParsedShader* shader) const { shader->Release(); }
};
using ShaderHandle = std::unique_ptr<ParsedShader, ParsedShaderReleaser>;

// The shaders other shaders may find by name while they build.
std::map<std::string, ParsedShader*>& KnownShaders()
{
    // The map holds one reference for each shader in it. It outlives a single test, so the
    // fixture's TearDown has to release the shaders and clear it.
    static std::map<std::string, ParsedShader*> s_Shaders;
    return s_Shaders;
}

// The lookup that the fixture installs for the parser. It lends the map's pointer, and the map
// keeps its own reference. A name is added to the dependencies only when it was found.
ParsedShader* FindKnownShader(const std::string& name, std::vector<std::string>& dependencies, bool)
{
    const auto found = KnownShaders().find(name);
    if (found == KnownShaders().end())
        return nullptr;
    dependencies.push_back(name);
    return found->second;
}

/// A camera of 16 x 8 pixels and a pool that hands out numbered textures.
class StandInGrabServices : public GrabPassServices
{
public:
    ~StandInGrabServices() override
    {
        // Textures live as long as the services object, even after they were released, so a test
        // can still read their size and grab count.
        for (GrabTexture* texture : all)
            delete texture;
    }
    bool CanGrab() override { return true; }
    bool HasCurrentCamera() override { return hasCamera; }
    void GetCameraPixelRect(float outRect[4]) override
    {
        outRect[0] = 0.0f;
        outRect[1] = 0.0f;
        // The sizes are not whole numbers on purpose: the grab test expects 15.6 x 8.2 to round to
        // a 16 x 8 texture.
        outRect[2] = 15.6f;
        outRect[3] = 8.2f;
    }
    Matrix4x4f GetCameraProjection() override { return projection; }
    bool IsCameraHDR() override { return false; }
    bool IsProjectionInverted() override { return invertedProjection; }
    // Reports no active render texture and leaves the sizes untouched, so the size has to come
    // from the camera's rectangle.
    bool GetActiveRenderTextureSize(int&, int&) override { return false; }
    GrabTexture* GetTemporaryTexture(int width, int height, int, int colorFormat) override
    {
        lastColorFormat = colorFormat;
        // The serial is the count before the texture is added, so the first gets 0, the next 1.
        // Released textures are not handed out again, which makes each request visible as a new
        // entry.
        auto* texture = new GrabTexture{int(all.size()), width, height};
        all.push_back(texture);
        return texture;
    }
    // Only notes the serial, in order. The texture itself stays in the list until the destructor.
    void ReleaseTemporaryTexture(GrabTexture* texture) override { released.push_back(texture->serial); }
    void GrabPixels(GrabTexture* texture, int, int, int, int) override { ++texture->grabs; }
    // Answers the same environment for each texture, so a test can look at what the grab pass set
    // on it.
    TexEnv* PublishGrabTexture(GrabTexture* texture, int nameID) override
    {
        published.emplace_back(nameID, texture->serial);
        return &environment;
    }

    bool hasCamera = true;
    bool invertedProjection = false;
    Matrix4x4f projection;
    int lastColorFormat = -1;
    std::vector<GrabTexture*> all;
    std::vector<int> released;
    // Pairs of property id and texture serial, in the order they were published.
    std::vector<std::pair<int, int>> published;
    TexEnv environment{kTexEnvDim2D};
};

// Builds shaders from text on a device that records calls in front of a Null device. The Null
// device takes its capabilities from the caps given to it, so a test decides what is supported by
// choosing them.
class ShaderRuntimeTest : public testing::Test
{
protected:
    void SetUp() override
    {
        GraphicsCaps caps;
        // Min/max blending is left off. Tests use BlendOp Min or Max whenever they want a pass
        // this device cannot run.
        caps.hasFixedFunction = true;
        caps.hasBlendSrcColorFactors = true;
        caps.hasSeparateAlphaBlend = true;
        caps.hasBlendSubtract = true;
        StartDevice(caps);
        InstallFindShaderForParsing(&FindKnownShader);
    }
    // Takes the hooks out first, then releases what was built, and stops the device last, so that
    // shaders are released while the device and the globals still exist.
    void TearDown() override
    {
        InstallFindShaderForParsing(nullptr);
        // A test's services object is a local and already destroyed by now, so the pointer to it
        // is cleared before the grab textures are reset.
        InstallGrabPassServices(nullptr);
        ResetGrabTextures();
        // Gives back the references that Register stored in the map.
        for (auto& [name, shader] : KnownShaders())
            shader->Release();
        KnownShaders().clear();
        StopDevice();
    }

    void StartDevice(const GraphicsCaps& caps)
    {
        auto recording = std::make_unique<RecordingGfxDevice>(std::make_unique<GfxDeviceNull>(caps));
        // Taken before the move below, which leaves the unique pointer empty. The device keeps
        // ownership, so m_Device is only valid until StopDevice.
        m_Device = recording.get();
        SetGfxDevice(std::move(recording));
        PennaformInitialize();
    }
    // The reverse of StartDevice. A test may call the pair itself to go on with other
    // capabilities, and TearDown then stops the second device.
    void StopDevice()
    {
        PennaformCleanup();
        SetGfxDevice(nullptr);
        m_Device = nullptr;
    }

    // May answer null, which is the expected result in several tests, so nothing is checked here.
    // The parse tree is only noted as returned or not and is dropped at the end, together with the
    // dependencies.
    ShaderHandle Build(const std::string& text, ShaderErrorList& errors)
    {
        std::unique_ptr<ParserShaderNode> tree;
        std::vector<std::string> dependencies;
        ShaderHandle shader(BuildParsedShader(text.c_str(), text.size(), dependencies, false, tree, errors, 4));
        m_LastTreeReturned = tree != nullptr;
        return shader;
    }
    // For texts that are meant to be free of errors. Use the overload with the list when errors
    // are expected or have to be read.
    ShaderHandle Build(const std::string& text)
    {
        ShaderErrorList errors;
        ShaderHandle shader = Build(text, errors);
        EXPECT_FALSE(errors.HasErrors()) << text;
        return shader;
    }
    /// Builds the text and keeps it findable by name.
    void Register(const std::string& name, const std::string& text)
    {
        ShaderHandle shader = Build(text);
        ASSERT_NE(shader, nullptr) << text;
        // Hands the reference from the handle to the map, where TearDown releases it. The key is
        // what other shaders look up, so the callers write the same name into the text.
        KnownShaders()[name] = shader.release();
    }

    RecordingGfxDevice& Device() { return *m_Device; }

    RecordingGfxDevice* m_Device = nullptr;
    // Whether the last Build got a parse tree back, which can be true even when no shader came
    // out.
    bool m_LastTreeReturned = false;
};

// Wraps a body into a complete shader: "SubShader { }" becomes Shader "Test" { SubShader { } }.
// Tests pass a name when another shader or a message refers to it.
std::string Shader(const std::string& body, const std::string& name = "Test")
{
    return "Shader \"" + name + "\" { " + body + " }";
}

std::string Messages(const ShaderErrorList& errors)
{
    std::string text;
    for (const ShaderErrorRecord& record : errors.GetRecords())
        text += std::to_string(record.line) + (record.warning ? " warning: " : " error: ") + record.message + "\n";
    return text;
}

// Message, line and severity have to match exactly. The warning field is an integer, so it is
// compared as zero or not zero. Line -1 stands for records without a place in the text.
bool HasRecord(const ShaderErrorList& errors, const std::string& message, int line, bool warning)
{
    for (const ShaderErrorRecord& record : errors.GetRecords())
        if (record.message == message && record.line == line && (record.warning != 0) == warning)
            return true;
    return false;
}
}  // namespace

// --- Passes ---

TEST_F(ShaderRuntimeTest, LightModesAndRequirementsComeFromTheTags)
{
    struct Case
    {
        const char* pass;
        LightMode mode;
        uint32_t requirements;
        bool logged;
    };
    // The requirements keep the light mode's number in the upper 16 bits and the options in the
    // lower ones: forwardbase is mode 4, giving 4 << 16, and soft vegetation sets bit 0. Tag
    // values match whatever their case. An unknown mode is logged and treated as Always, while the
    // "Shadows" option adds no requirement.
    const Case cases[] = {
        {"Pass { }", kLightModeAlways, 0, false},
        {"Pass { Lighting On }", kLightModeVertex, 1u << 16, false},
        {"Pass { Tags { \"LightMode\" = \"forwardbase\" } }", kLightModeForwardBase, 4u << 16, false},
        {"Pass { Tags { \"LightMode\" = \"ShadowCollector\" } }", kLightModeShadowCollector, 9u << 16, false},
        {"Pass { Tags { \"LightMode\" = \"Sideways\" } }", kLightModeAlways, 0, true},
        {"Pass { Tags { \"RequireOptions\" = \"softvegetation\" } }", kLightModeAlways, 1, false},
        {"Pass { Tags { \"RequireOptions\" = \"Shadows\" } }", kLightModeAlways, 0, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.pass);
        ShaderHandle shader = Build(Shader(std::string("SubShader { ") + c.pass + " }"));
        ASSERT_NE(shader, nullptr);
        // Capturing starts after the build, so the message looked for below has to come from the
        // calls on the pass.
        LogCapture log;
        Pass& pass = *shader->GetSubShader(0).GetPass(0);
        EXPECT_EQ(pass.ResolveLightMode(), c.mode);
        EXPECT_EQ(pass.GetRequirements(), c.requirements);
        EXPECT_EQ(log.Contains(std::string(kInvalidLightMode) + "Sideways"), c.logged);
    }
}

TEST_F(ShaderRuntimeTest, DefaultChannelsFollowLightingColourAndTexGen)
{
    ShaderHandle shader = Build(Shader(
        "Properties { _Sphere (\"S\", 2D) = \"white\" { TexGen SphereMap } _Plain (\"P\", 2D) = \"white\" { } } "
        "SubShader { Pass { Lighting On ColorMaterial AmbientAndDiffuse "
        "SetTexture [_Sphere] { combine texture } SetTexture [_Plain] { combine texture * previous } } }"));
    ASSERT_NE(shader, nullptr);
    Pass& pass = *shader->GetSubShader(0).GetPass(0);
    // The pass has no BindChannels block, so its channels are worked out: the vertex as a base,
    // the normal for lighting and the sphere map, and the colour for ColorMaterial.
    const ChannelBindings& channels = pass.GetChannels();
    EXPECT_EQ(channels.GetSource(kVertexCompVertex), kShaderChannelVertex);
    EXPECT_EQ(channels.GetSource(kVertexCompNormal), kShaderChannelNormal);
    EXPECT_EQ(channels.GetSource(kVertexCompColor), kShaderChannelColor);
    // The sphere-mapped stage reads the normal and no coordinate; the plain
    // second stage the first coordinate.
    EXPECT_EQ(channels.GetSource(kVertexCompTexCoord0), ChannelBindings::kNoSource);
    EXPECT_EQ(channels.GetSource(kVertexCompTexCoord0 + 1), kShaderChannelTexCoord0);
    // The sub-shader's mask is the union of the source channels its passes read, with one bit for
    // each.
    EXPECT_EQ(shader->GetSubShader(0).GetChannelMask(),
              (1u << kShaderChannelVertex) | (1u << kShaderChannelNormal) | (1u << kShaderChannelColor) |
                  (1u << kShaderChannelTexCoord0));
}

TEST_F(ShaderRuntimeTest, ExplicitBindingsToEveryUnitSpreadOverTheStages)
{
    ShaderHandle shader = Build(
        Shader("Properties { _A (\"A\", 2D) = \"white\" { } _B (\"B\", 2D) = \"white\" { } } "
               "SubShader { Pass { BindChannels { Bind \"Vertex\", vertex Bind \"texcoord1\", texcoord } "
               "SetTexture [_A] { combine texture } SetTexture [_B] { combine texture } } }"));
    ASSERT_NE(shader, nullptr);
    // The text binds texcoord1 to the input that stands for every unit. The pass has two texture
    // stages, so that one binding is replaced by one for unit 0 and one for unit 1, both reading
    // the second coordinate.
    const ChannelBindings& channels = shader->GetSubShader(0).GetPass(0)->GetChannels();
    EXPECT_EQ(channels.GetSource(4), ChannelBindings::kNoSource) << "the every-unit input is gone";
    EXPECT_EQ(channels.GetSource(kVertexCompTexCoord0), kShaderChannelTexCoord1);
    EXPECT_EQ(channels.GetSource(kVertexCompTexCoord0 + 1), kShaderChannelTexCoord1);
    EXPECT_EQ(channels.GetSource(kVertexCompVertex), kShaderChannelVertex);
}

TEST_F(ShaderRuntimeTest, AGrabPassGrabsOncePerNameAndEveryTimeWithout)
{
    StandInGrabServices services;
    InstallGrabPassServices(&services);
    // Two passes share a name and the third has none, which covers both ways of grabbing in one
    // sub-shader.
    ShaderHandle shader = Build(Shader("SubShader { GrabPass { \"_Behind\" } GrabPass { \"_Behind\" } GrabPass { } }"));
    ASSERT_NE(shader, nullptr);
    SubShader& subShader = shader->GetSubShader(0);
    ASSERT_EQ(subShader.GetPassCount(), 3);

    // A grab pass draws nothing itself, so it answers null where a normal pass answers its
    // channels.
    EXPECT_EQ(subShader.GetPass(0)->ApplyPass(0, nullptr), nullptr);
    // The name was already grabbed for this camera, so this pass asks for no second texture.
    EXPECT_EQ(subShader.GetPass(1)->ApplyPass(0, nullptr), nullptr);
    ASSERT_EQ(services.all.size(), 1u) << "one named grab per camera";
    EXPECT_EQ(services.all[0]->grabs, 1);
    EXPECT_EQ(services.all[0]->width, 16);  // 15.6 rounded
    EXPECT_EQ(services.all[0]->height, 8);
    EXPECT_EQ(services.lastColorFormat, 7);

    // Each call takes a new texture, with serials 1 and 2. Taking the second one sends the first
    // back, so a single unnamed texture is held at a time.
    subShader.GetPass(2)->ApplyPass(0, nullptr);
    subShader.GetPass(2)->ApplyPass(0, nullptr);
    ASSERT_EQ(services.all.size(), 3u) << "an unnamed grab grabs each time";
    EXPECT_EQ(services.released, (std::vector<int>{1})) << "the previous unnamed texture went back";
    const int grabTexture = FastPropertyName("_GrabTexture").index;
    const int behind = FastPropertyName("_Behind").index;
    // An unnamed grab is published under _GrabTexture, a named one under its own name.
    EXPECT_EQ(services.published.back(), std::make_pair(grabTexture, 2));
    EXPECT_EQ(services.published.front(), std::make_pair(behind, 0));
    // Eye-linear generation derives the coordinates from the position in eye space, which is what
    // the grab matrix starts from.
    EXPECT_EQ(services.environment.GetTexGen(), kTexGenEyeLinear);

    ReleaseGrabTextures();
    // Serial 1 was already back. The call then returns the unnamed texture, 2, before the named
    // one, 0.
    EXPECT_EQ(services.released, (std::vector<int>{1, 2, 0}));
    // Without a camera nothing happens.
    services.hasCamera = false;
    // The count stays at 3, so no texture was even asked for.
    subShader.GetPass(2)->ApplyPass(0, nullptr);
    EXPECT_EQ(services.all.size(), 3u);
}

TEST_F(ShaderRuntimeTest, TheGrabMatrixMapsClipSpaceWithTheDevicesVerticalDirection)
{
    Matrix4x4f projection;
    projection.SetIdentity();
    // An identity with two changed entries, so that a wrong row, column or order of factors shows
    // up in the product.
    projection.Get(0, 0) = 2.0f;
    projection.Get(1, 2) = 0.25f;
    struct Case
    {
        bool invertedScreenY, invertedProjection;
        float y;
    };
    // The vertical scale is -0.5 when neither flag is set, and either flag alone turns it to 0.5.
    for (const Case& c : {Case{false, false, -0.5f}, Case{false, true, 0.5f}, Case{true, false, 0.5f}})
    {
        const Matrix4x4f m = ComputeGrabTextureMatrix(projection, c.invertedScreenY, c.invertedProjection);
        // Row 0 of B x P: 0.5 x row 0 of P + 0.5 x row 3 of P.
        EXPECT_FLOAT_EQ(m.Get(0, 0), 1.0f);
        EXPECT_FLOAT_EQ(m.Get(0, 3), 0.5f);
        EXPECT_FLOAT_EQ(m.Get(1, 1), c.y);
        // The 0.25 in row 1 is scaled along with the row: -0.5 x 0.25 = -0.125 in the first case.
        EXPECT_FLOAT_EQ(m.Get(1, 2), c.y * 0.25f);
        EXPECT_FLOAT_EQ(m.Get(1, 3), 0.5f);
        EXPECT_FLOAT_EQ(m.Get(2, 2), 0.5f);
        EXPECT_FLOAT_EQ(m.Get(3, 3), 1.0f);
    }
}

TEST_F(ShaderRuntimeTest, ParameterHashCoversThePassAndTheKeywords)
{
    ShaderHandle shader = Build(Shader("SubShader { Pass { } Pass { } }"));
    ASSERT_NE(shader, nullptr);
    Pass& first = *shader->GetSubShader(0).GetPass(0);
    Pass& second = *shader->GetSubShader(0).GetPass(1);
    ShaderKeywordSet keywords;
    // The low word of the mask is 3 and the high word is 5, the two values expected in the hashed
    // bytes below.
    keywords.SetMask(0x0000000500000003ull);
    // A pass without programs hashes its address and the two keyword words.
    uint8_t expected[sizeof(uintptr_t) + 8];
    const uintptr_t identity = reinterpret_cast<uintptr_t>(&first);
    const uint32_t words[2] = {3, 5};
    // Copied byte by byte into one block without padding. With 8-byte pointers the block is 8 + 8
    // = 16 bytes long.
    std::memcpy(expected, &identity, sizeof(identity));
    std::memcpy(expected + sizeof(identity), words, 8);
    EXPECT_EQ(first.ComputeParameterHash(keywords, nullptr), MurmurHash2(expected, sizeof(expected), 0x9747b28cu));
    // Same keywords, so only the address tells the two empty passes apart.
    EXPECT_NE(first.ComputeParameterHash(keywords, nullptr), second.ComputeParameterHash(keywords, nullptr));
}

// --- Sub-shaders ---

TEST_F(ShaderRuntimeTest, UnsupportedPassesAreDroppedWhereTheSubShaderStaysUseful)
{
    // BlendOp Min needs min/max blending, which this device lacks.
    const std::string unsupported = "BlendOp Min";
    ShaderHandle shadow = Build(Shader("SubShader { Pass { } Pass { Tags { \"LightMode\" = \"ShadowCaster\" } " +
                                       unsupported + " } }"));
    ASSERT_NE(shadow, nullptr);
    // The unsupported caster stays in the list but does not count as usable, so the two numbers
    // differ.
    EXPECT_EQ(shadow->GetSubShader(0).GetPassCount(), 2);
    EXPECT_EQ(shadow->GetSubShader(0).GetUsablePassCount(), 1);

    ShaderHandle lightmapped = Build(
        Shader("SubShader { Pass { } Pass { Tags { \"LightMode\" = \"VertexLMRGBM\" } " + unsupported + " } }"));
    ASSERT_NE(lightmapped, nullptr);
    // An unsupported lightmap pass is removed from the list altogether, which leaves both counts
    // at 1.
    EXPECT_EQ(lightmapped->GetSubShader(0).GetPassCount(), 1);
    EXPECT_EQ(lightmapped->GetSubShader(0).GetUsablePassCount(), 1);

    ShaderErrorList errors;
    // An unsupported ForwardBase pass is not dropped: it makes the sub-shader unsupported, and
    // with no other sub-shader the build yields no shader and a warning.
    ShaderHandle forward = Build(
        Shader("SubShader { Pass { } Pass { Tags { \"LightMode\" = \"ForwardBase\" } " + unsupported + " } }"), errors);
    EXPECT_EQ(forward, nullptr) << "the one sub-shader cannot run";
    EXPECT_TRUE(HasRecord(errors, kNoSubShadersCanRun, -1, true)) << Messages(errors);
}

TEST_F(ShaderRuntimeTest, WithoutFixedFunctionOnlyShadowPassesMayRemain)
{
    // The device is swapped because capabilities are given when it is made. TearDown stops the
    // second one.
    StopDevice();
    StartDevice(GraphicsCaps());  // no fixed function: a pass without programs cannot run
    // Put together by hand rather than from text, so the filter's own answer can be checked.
    SubShader beside;
    auto* caster = new Pass(Pass::kNormal);
    // The tag's name is written in capitals here and in mixed case in the shader texts, and both
    // have to reach the same id.
    caster->GetTags()[GetShaderTagID("LIGHTMODE")] = GetShaderTagID("ShadowCaster");
    beside.AddPass(new Pass(Pass::kNormal));
    beside.AddPass(caster);
    // The caster is unsupported too, but kept: only the plain pass goes.
    EXPECT_TRUE(beside.FilterUnsupportedPasses(nullptr));
    EXPECT_TRUE(beside.HasShadowPassesOnly());
    EXPECT_EQ(beside.GetPassCount(), 1);

    SubShader alone;
    alone.AddPass(new Pass(Pass::kNormal));
    // With no shadow pass beside it, the unsupported pass makes the whole sub-shader fail.
    EXPECT_FALSE(alone.FilterUnsupportedPasses(nullptr));

    // The default shader's sub-shader is kept whatever the device lacks.
    SubShader forced;
    forced.GetTags()[GetShaderTagID("ForceSupported")] = GetShaderTagID("True");
    forced.AddPass(new Pass(Pass::kNormal));
    // The same pass as in the case above, which failed. Only the tag makes the difference, and the
    // pass stays in the list.
    EXPECT_TRUE(forced.FilterUnsupportedPasses(nullptr));
    EXPECT_EQ(forced.GetPassCount(), 1);
}

TEST_F(ShaderRuntimeTest, TagsGiveQueuesShadowCastingAndCategories)
{
    struct Case
    {
        const char* body;
        int queue;
        bool mayCast;
        uint32_t categories;
        const char* logged;
    };
    // The categories are a bit mask over the rendering paths: Vertex and VertexLM give 1 + 2 = 3,
    // ForwardBase and PrePassBase give 4 + 8 = 12. A pass without a light mode serves two of them,
    // 1 + 4 = 5, and a lone shadow caster none. A queue of -1 means that the tags set no usable
    // one, whether the tag is absent or its name is unknown.
    const Case cases[] = {
        {"Tags { \"Queue\" = \"Transparent+1\" } Pass { }", 3001, true, 5, nullptr},
        {"Tags { \"Queue\" = \"Front\" } Pass { }", -1, true, 5, "Undefined Queue: 'Front'"},
        {"Tags { \"ForceNoShadowCasting\" = \"True\" } Pass { }", -1, false, 5, nullptr},
        {"Pass { Tags { \"LightMode\" = \"Vertex\" } } Pass { Tags { \"LightMode\" = \"VertexLM\" } }", -1, true, 3,
         nullptr},
        {"Pass { Tags { \"LightMode\" = \"ForwardBase\" } } Pass { Tags { \"LightMode\" = \"PrePassBase\" } }", -1,
         true, 12, nullptr},
        {"Pass { Tags { \"LightMode\" = \"ShadowCaster\" } }", -1, true, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.body);
        ShaderHandle shader = Build(Shader(std::string("SubShader { ") + c.body + " }"));
        ASSERT_NE(shader, nullptr);
        // Starts after the build, so the message about the queue has to come from EvaluateTags.
        LogCapture log;
        SubShader& subShader = shader->GetSubShader(0);
        subShader.EvaluateTags();
        EXPECT_EQ(subShader.GetQueue(), c.queue);
        EXPECT_EQ(subShader.MayCastShadows(), c.mayCast);
        EXPECT_EQ(subShader.GetCategories(), c.categories);
        if (c.logged != nullptr)
            EXPECT_TRUE(log.Contains(c.logged));
    }
    ShaderHandle shadows = Build(Shader("SubShader { Pass { } Pass { Tags { \"LightMode\" = \"ShadowCaster\" } } "
                                        "Pass { Tags { \"LightMode\" = \"shadowcollector\" } } }"));
    shadows->GetSubShader(0).EvaluateTags();
    // The answers are indices into the pass list: the plain pass is 0, the caster 1 and the
    // collector 2.
    EXPECT_EQ(shadows->GetSubShader(0).GetShadowCasterPass(), 1);
    EXPECT_EQ(shadows->GetSubShader(0).GetShadowCollectorPass(), 2);
}

// --- Parsed shaders ---

TEST(RenderQueueTest, QueueNamesWithOffsets)
{
    struct Case
    {
        const char* text;
        bool parsed;
        int queue;
    };
    // A name stands for a base, and a signed offset may follow it: geometry-10 is 2000 - 10 =
    // 1990, and AlphaTest+50 is 2450 + 50 = 2500. Case does not matter. Anything but a sign after
    // the name is refused, as in "Geometryx", while text after the digits is ignored, so "+12abc"
    // adds 12.
    const Case cases[] = {
        {"Transparent+1", true, 3001}, {"geometry-10", true, 1990}, {"Overlay", true, 4000},
        {"Background", true, 1000},    {"AlphaTest+50", true, 2500}, {"Geometry+1", true, 2001},
        {"Geometryx", false, 0},       {"Middle", false, 0},         {"", false, 0},
        {"Geometry+12abc", true, 2012},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        int queue = 0;
        EXPECT_EQ(ParseRenderQueue(c.text, queue), c.parsed);
        // The number is only checked when parsing succeeded.
        if (c.parsed)
            EXPECT_EQ(queue, c.queue);
    }
}

TEST_F(ShaderRuntimeTest, TheLevelOfDetailPicksTheActiveSubShader)
{
    ShaderHandle shader = Build(Shader("SubShader { LOD 600 Pass { } } SubShader { LOD 300 Pass { } } "
                                       "SubShader { LOD 100 Pass { } }"));
    ASSERT_NE(shader, nullptr);
    // Sub-shaders are tried in order and the first whose LOD is not above the maximum is taken:
    // 600 and 300 are too high for 200, and 100 fits.
    shader->SetMaximumLOD(200);
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 2);
    shader->SetMaximumLOD(50);
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 0) << "none qualifies: the first";
    // A maximum of -1 hands the decision to the global one, and then the first sub-shader, with
    // LOD 600, qualifies.
    shader->SetMaximumLOD(-1);
    EXPECT_EQ(shader->GetActiveSubShaderIndex(), 0) << "the global maximum lets all in";
}

TEST_F(ShaderRuntimeTest, RenderingPathsGoToTheFirstSubShaderOfEachPath)
{
    const char* vertex = "SubShader { Pass { Tags { \"LightMode\" = \"Vertex\" } } } ";
    const char* forward = "SubShader { Pass { Tags { \"LightMode\" = \"ForwardBase\" } } } ";
    const char* lightmapped = "SubShader { Pass { Tags { \"LightMode\" = \"VertexLM\" } } } ";
    // The array is indexed by path and holds the index of the sub-shader chosen for it, or -1 for
    // none. Index 0 is the vertex-lit path, 1 the lightmapped one and 2 the forward one.
    struct Row
    {
        std::string body;
        int paths[4];
    };
    // In the first row sub-shader 0 is the forward one and 1 the vertex-lit one, so path 2 gets 0
    // and path 0 gets 1. Swapping the two, as in the second row, costs the shader its forward
    // path.
    const Row rows[] = {
        {std::string(forward) + vertex, {1, -1, 0, -1}},
        // The vertex-lit path was found earlier: the forward one is not offered.
        {std::string(vertex) + forward, {0, -1, -1, -1}},
        // The lightmapped path is exempt.
        {std::string(vertex) + lightmapped, {0, 1, -1, -1}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.body);
        ShaderHandle shader = Build(Shader(row.body));
        ASSERT_NE(shader, nullptr);
        shader->SelectSubShaders();
        for (int category = 0; category < 4; ++category)
            EXPECT_EQ(shader->GetPathSubShader(category), row.paths[category]) << category;
    }
}

TEST_F(ShaderRuntimeTest, QueueTagsAndActiveOnlyLookups)
{
    ShaderHandle shader = Build(Shader("SubShader { Tags { \"Queue\" = \"Geometry+1\" } Pass { } } "
                                       "SubShader { Tags { \"RenderType\" = \"Opaque\" \"IgnoreProjector\" = \"True\" } "
                                       "Pass { } }"));
    ASSERT_NE(shader, nullptr);
    shader->SelectSubShaders();
    EXPECT_EQ(shader->GetQueue(), 2001);
    // The tag sits in the second sub-shader, which is not the active one, so it has no say here.
    EXPECT_FALSE(shader->IgnoresProjector());
    const int renderType = GetShaderTagID("RenderType");
    // With false the search covers the other sub-shaders as well, so the tag of the second one is
    // found.
    EXPECT_EQ(shader->GetTag(renderType, false), GetShaderTagID("Opaque"));
    EXPECT_EQ(shader->GetTag(renderType, true), -1) << "only the active sub-shader's tags";
    EXPECT_EQ(shader->GetTag(GetShaderTagID("NoSuchTag"), false), -1);
    // The second sub-shader has no Queue tag of its own and so answers the shader's queue.
    EXPECT_EQ(shader->GetQueueForSubShader(1), 2001);

    LogCapture log;
    ShaderHandle middle = Build(Shader("SubShader { Tags { \"Queue\" = \"Middle\" } Pass { } }"));
    middle->SelectSubShaders();
    // An unknown queue name is logged, and the shader ends up at 2000, the number of the Geometry
    // queue.
    EXPECT_EQ(middle->GetQueue(), 2000);
    EXPECT_TRUE(log.Contains("Undefined Queue: 'Middle'"));
}

TEST_F(ShaderRuntimeTest, FallbacksAndDependencies)
{
    // Has to be registered first, because a fallback is looked up by name while the shader that
    // names it is being built.
    Register("Base", Shader("SubShader { Pass { Name \"MAIN\" } Pass { Name \"OTHER\" } }", "Base"));
    ShaderHandle withFallback = Build(Shader("SubShader { Pass { } } Fallback \"Base\"", "Top"));
    ASSERT_NE(withFallback, nullptr);
    // One sub-shader of its own, followed by the one from the fallback.
    ASSERT_EQ(withFallback->GetSubShaderCount(), 2);
    Pass* shared = KnownShaders()["Base"]->GetSubShader(0).GetPass(0);
    EXPECT_EQ(withFallback->GetSubShader(1).GetPass(0), shared) << "the copy shares the passes";
    // One reference for the registered shader and one for the copy. The pass has to outlive
    // whichever of them is released first.
    EXPECT_EQ(shared->GetRefCount(), 2);

    LogCapture log;
    ShaderHandle missing = Build(Shader("SubShader { Pass { } } Fallback \"Nowhere\" "
                                        "Dependency \"Extra\" = \"Absent\"",
                                        "Lonely"));
    ASSERT_NE(missing, nullptr);
    // A fallback that cannot be found is reported on the console only, and the shader still builds
    // with what it has.
    EXPECT_EQ(missing->GetSubShaderCount(), 1);
    EXPECT_NE(log.ConsoleText().find("Shader 'Lonely': fallback shader 'Nowhere' not found\n"), std::string::npos)
        << log.ConsoleText();
    EXPECT_NE(log.ConsoleText().find("Shader 'Lonely': dependency 'Extra' shader 'Absent' not found\n"),
              std::string::npos);
    // The name is kept although no such shader exists. Lookup is by exact case, so "extra" finds
    // nothing.
    EXPECT_STREQ(missing->FindDependency("Extra"), "Absent");
    EXPECT_EQ(missing->FindDependency("extra"), nullptr);
}

// --- Building ---

TEST_F(ShaderRuntimeTest, TextsWithErrorsParseButBuildNothing)
{
    struct Case
    {
        const char* body;
        bool builds;
    };
    // Three ways to fail: an #error line, an unknown source channel and two vertex programs in one
    // pass. The last text has only a #warning, which does not stop the build.
    const Case cases[] = {
        {"SubShader { Pass { } }\n#error broken\n", false},
        {"SubShader { Pass { BindChannels { Bind \"Nowhere\", vertex } } }", false},
        {"SubShader { Pass { Program \"vp\" { SubProgram \"opengl \" { \"!!ARBvp1.0\" } } "
         "Program \"vp\" { SubProgram \"opengl \" { \"!!ARBvp1.0\" } } } }",
         false},
        {"SubShader { Pass { } }\n#warning only a warning\n", true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.body);
        ShaderErrorList errors;
        ShaderHandle shader = Build(Shader(c.body), errors);
        EXPECT_EQ(shader != nullptr, c.builds) << Messages(errors);
        EXPECT_TRUE(m_LastTreeReturned) << "the tree comes back either way";
    }
}

TEST_F(ShaderRuntimeTest, UsePassReferences)
{
    ShaderErrorList errors;
    // No shader named Foo is registered yet, so the sub-shader gets no pass and nothing can run.
    ShaderHandle unknown = Build(Shader("SubShader { UsePass \"Foo/BAR\" }"), errors);
    EXPECT_EQ(unknown, nullptr);
    EXPECT_TRUE(HasRecord(errors, kNoSubShadersCanRun, -1, true)) << Messages(errors);

    ShaderErrorList quiet;
    // "Fallback Off" keeps the build from warning that no sub-shader can run, though the result is
    // still null.
    EXPECT_EQ(Build(Shader("SubShader { UsePass \"Foo/BAR\" } Fallback Off"), quiet), nullptr);
    EXPECT_FALSE(HasRecord(quiet, kNoSubShadersCanRun, -1, true)) << Messages(quiet);

    ShaderErrorList unseparated;
    // Without a slash the reference cannot be split into a shader and a pass name, which is an
    // error and not just a warning.
    EXPECT_EQ(Build(Shader("SubShader { UsePass \"BAR\" }"), unseparated), nullptr);
    EXPECT_TRUE(HasRecord(unseparated, "UsePass: unable to separate shader/passname part in 'BAR'", -1, false))
        << Messages(unseparated);

    // From here on the reference resolves. The pass is named "Bar" and asked for as "BAR", so the
    // match must not depend on case.
    Register("Foo", Shader("SubShader { Pass { Name \"Bar\" } Pass { Name \"Other\" } }", "Foo"));
    Pass* bar = KnownShaders()["Foo"]->GetSubShader(0).GetPass(0);
    ShaderHandle using_ = Build(Shader("SubShader { UsePass \"Foo/BAR\" Pass { } }"));
    ASSERT_NE(using_, nullptr);
    ASSERT_EQ(using_->GetSubShader(0).GetPassCount(), 2);
    EXPECT_EQ(using_->GetSubShader(0).GetPass(0), bar) << "the pass is shared";
    // The registered shader and the one using the pass hold a reference each.
    EXPECT_EQ(bar->GetRefCount(), 2);
    // Releasing the user gives back its reference only, and the registered shader keeps the pass
    // alive.
    using_.reset();
    EXPECT_EQ(bar->GetRefCount(), 1);
}

TEST_F(ShaderRuntimeTest, AFallbackToItselfWarnsAndIsDropped)
{
    ShaderErrorList errors;
    // The shader is named "A" and names "A" as its fallback. It still builds, and the reference is
    // dropped.
    ShaderHandle shader = Build(Shader("SubShader { Pass { } } Fallback \"A\"", "A"), errors);
    ASSERT_NE(shader, nullptr);
    EXPECT_TRUE(HasRecord(errors, "can't fallback to the same shader name 'A'", 0, true)) << Messages(errors);
    EXPECT_EQ(shader->GetFallbackName(), "");
}

TEST_F(ShaderRuntimeTest, TheDefaultSheetHoldsEveryDeclaredProperty)
{
    ShaderHandle shader = Build(Shader("Properties { _Color (\"C\", Color) = (1, 0.5, 0.25, 1) "
                                       "_Gloss (\"G\", Range(0, 2)) = 0.7 _MainTex (\"T\", 2D) = \"black\" { } } "
                                       "SubShader { Pass { } }"));
    ASSERT_NE(shader, nullptr);
    const PropertySheet& sheet = *shader->GetDefaultProperties();
    const FastPropertyName color("_Color");
    ASSERT_NE(sheet.FindVector(color), nullptr);
    // A colour is stored as a vector and marked as a colour, so both lookups succeed for the same
    // name.
    EXPECT_TRUE(sheet.IsColor(color));
    EXPECT_FLOAT_EQ(sheet.FindVector(color)->y, 0.5f);
    ASSERT_NE(sheet.FindFloat(FastPropertyName("_Gloss")), nullptr);
    EXPECT_FLOAT_EQ(*sheet.FindFloat(FastPropertyName("_Gloss")), 0.7f);
    TexEnv* texture = sheet.GetTexEnv(FastPropertyName("_MainTex"));
    ASSERT_NE(texture, nullptr);
    // The default texture is kept by name, as a property id, and not as a texture object.
    EXPECT_EQ(texture->GetDefaultTexture(), FastPropertyName("black"));
    EXPECT_EQ(texture->GetDeclaredDimension(), kTexEnvDim2D);

    // The new sheet starts with the declared properties. The test holds the reference and releases
    // it.
    PropertySheet* copy = shader->CreatePropertySheet();
    ASSERT_NE(copy->FindFloat(FastPropertyName("_Gloss")), nullptr);
    copy->Release();
}

TEST_F(ShaderRuntimeTest, EverySubShaderUnsupportedLeavesNone)
{
    ShaderErrorList errors;
    // This device lacks both Min and Max, so each sub-shader fails for its only pass and no shader
    // is left to return.
    ShaderHandle shader = Build(Shader("SubShader { Pass { BlendOp Min } } SubShader { Pass { BlendOp Max } }"),
                                errors);
    EXPECT_EQ(shader, nullptr);
    EXPECT_TRUE(HasRecord(errors, kNoSubShadersCanRun, -1, true));
}

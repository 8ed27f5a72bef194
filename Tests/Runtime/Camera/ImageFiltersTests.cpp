// Image filters and blits on the recording device: the order of the lists,
// which texture each filter of a chain reads and writes, what goes back to
// the temporary pool and when, and the blit's quad, passes and clean-up.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Runtime/Camera/CameraMessages.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/Camera/Light.h"
#include "Runtime/Camera/Skybox.h"
#include "Runtime/Shaders/FastPropertyName.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Textures/TempRenderTexturePool.h"
#include "Tests/Runtime/Camera/RenderLoopTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
/// One call of a filter callback.
struct FilterCall
{
    Vorna::Component* behaviour;
    // Textures are kept as pointers to compare identity. Their formats are copied while the filter
    // runs, because by the time a test looks the textures may be back in the pool.
    RenderTexture* source;
    RenderTexture* destination;
    int sourceFormat;       // -1 for null
    int destinationFormat;  // -1 for null
    size_t takenFromPool;   // while the filter ran
};
// Filter callbacks are plain functions with no state of their own, so the calls are collected here
// and cleared in SetUp.
std::vector<FilterCall> s_Calls;
// What the pool had handed out before the test: a test that failed before
// in the same process may have left textures out.
size_t s_TakenBefore = 0;
size_t Taken()
{
    return GetTempRenderTexturePool().GetTakenCount() - s_TakenBefore;
}

// Draws nothing and just notes what it was given, which leaves the chain's choice of textures as
// the thing under test.
void RecordFilter(Vorna::Component* behaviour, RenderTexture* source, RenderTexture* destination)
{
    s_Calls.push_back({behaviour, source, destination, source ? int(source->GetColorFormat()) : -1,
                       destination ? int(destination->GetColorFormat()) : -1,
                       GetTempRenderTexturePool().GetTakenCount() - s_TakenBefore});
}
// Records the same way but has another address, so a list entry with this callback counts as a
// different filter of the same component.
void OtherFilter(Vorna::Component* behaviour, RenderTexture* source, RenderTexture* destination)
{
    RecordFilter(behaviour, source, destination);
}

/// Sets a texture's texel size as a device that flips render targets would.
struct TexelSizeAccess : Texture
{
    // Naming the setter through the derived struct gives access to a protected member, while the
    // pointer still has the base class's type and works on a plain Texture. No TexelSizeAccess
    // object is ever made.
    static void Set(Texture& texture, float x, float y) { (texture.*(&TexelSizeAccess::SetTexelSize))(x, y); }
};

// Compares exactly, with no tolerance: a matrix that was saved and put back must have the same 16
// values.
bool SameMatrix(const Matrix4x4f& a, const Matrix4x4f& b)
{
    for (int i = 0; i < 16; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

std::string ReadBuiltin(const std::string& name)
{
    std::ifstream in(std::string(VORNA_BUILTIN_SHADERS) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
}  // namespace

class ImageFiltersTest : public RenderLoopTest
{
protected:
    // Consulted while the device is being set up, so m_NoRenderTextures has to be set before SetUp
    // runs to have an effect.
    void ConfigureCaps(GraphicsCaps& caps) override
    {
        caps.renderTextureFormatSupported[2] = true;  // the default HDR format
        if (m_NoRenderTextures)
            caps.renderTextureCapable = false;
    }
    void SetUp() override
    {
        RenderLoopTest::SetUp();
        if (HasFatalFailure())
            return;
        s_Calls.clear();
        // Taken subtracts this baseline, so a count of 0 means the test gave back what it took.
        s_TakenBefore = GetTempRenderTexturePool().GetTakenCount();
        m_Camera = MakeCamera("eye");
        GetRenderManager().SetCurrentCamera(m_Camera);
        m_GameObject = m_Camera->GetGameObject();
    }
    void TearDown() override
    {
        // The filters must give up their textures before the pool destroys them, or they would be
        // left holding dead pointers.
        m_Filters.ReleaseTextures();
        // The pool outlives the object model; its records would name the
        // next test's objects.
        GetTempRenderTexturePool().DestroyAll();
        RenderLoopTest::TearDown();
    }
    /// Components after the camera, for filters to belong to.
    template <class T>
    T* Attach()
    {
        // Each call appends a new component, so the order of Attach calls is the component order
        // that filters are sorted by.
        T* component = New<T>();
        m_GameObject->AttachComponent(*component);
        return component;
    }
    void InstallBlitCopyShader()
    {
        auto* mapper = New<ScriptMapper>();
        Shader* shader = NewShader(ReadBuiltin("Internal-BlitCopy.shader"));
        // A missing shader file would give a shader with the wrong name, which is caught here
        // before it is registered.
        ASSERT_EQ(shader->GetShaderName(), "Hidden/BlitCopy");
        mapper->AddShader(shader, shader->GetShaderName());
        SetManagerByIndex(kScriptMapperSlot, mapper);
    }
    /// The texture coordinates the draws gave, "u v" each.
    std::vector<std::string> TexCoords() const
    {
        std::vector<std::string> out;
        // Arguments are logged as text, so the results compare as strings such as "0 1", in draw
        // order.
        for (const GfxCall& call : m_Device->GetLog())
            if (call.name == "ImmediateTexCoordAll")
                out.push_back(call.args[0] + " " + call.args[1]);
        return out;
    }

    bool m_NoRenderTextures = false;
    Camera* m_Camera = nullptr;
    Vorna::GameObject* m_GameObject = nullptr;
    ImageFilters m_Filters;
};

// Filters are placed by their component's index, not by the time they were added. The skybox goes
// in first and the camera last, yet the list reads camera, light, light, skybox. The last flag of
// an entry chooses the list: false for end of frame, true for after opaque.
TEST_F(ImageFiltersTest, FiltersKeepTheirComponentsOrderAndAnEqualIndexGoesAfter)
{
    Light* light = Attach<Light>();
    Skybox* skybox = Attach<Skybox>();
    // Added against the component order, each list on its own.
    m_Filters.AddImageFilter({skybox, &RecordFilter, false, false});
    m_Filters.AddImageFilter({light, &RecordFilter, false, false});
    m_Filters.AddImageFilter({light, &OtherFilter, false, false});
    m_Filters.AddImageFilter({m_Camera, &RecordFilter, false, false});
    m_Filters.AddImageFilter({skybox, &RecordFilter, false, true});
    m_Filters.AddImageFilter({light, &RecordFilter, false, true});

    // A reference to the live list, so the checks after the removal see the change without asking
    // again.
    const std::vector<ImageFilter>& end = m_Filters.GetEndOfFrameFilters();
    ASSERT_EQ(end.size(), 4u);
    EXPECT_EQ(end[0].behaviour, m_Camera);
    EXPECT_EQ(end[1].behaviour, light);
    EXPECT_EQ(end[1].callback, &RecordFilter);
    EXPECT_EQ(end[2].behaviour, light);
    EXPECT_EQ(end[2].callback, &OtherFilter) << "an equal index goes after";
    EXPECT_EQ(end[3].behaviour, skybox);
    const std::vector<ImageFilter>& opaque = m_Filters.GetAfterOpaqueFilters();
    ASSERT_EQ(opaque.size(), 2u);
    EXPECT_EQ(opaque[0].behaviour, light);
    EXPECT_EQ(opaque[1].behaviour, skybox);

    // Removal takes every entry of the pair from both lists, and only those.
    m_Filters.RemoveImageFilter(light, &RecordFilter);
    ASSERT_EQ(end.size(), 3u);
    EXPECT_EQ(end[1].callback, &OtherFilter);
    ASSERT_EQ(opaque.size(), 1u);
    EXPECT_EQ(opaque[0].behaviour, skybox);
}

// A filter can't read the texture it writes, so the chain alternates. With three filters it goes
// first to temporary, temporary to first, first to target; the second texture stays out of it
// because no after-opaque filter is present. When the chain ends, all of its textures are back in
// the pool.
TEST_F(ImageFiltersTest, TheEndOfFrameChainPingPongsAndTheLastFilterWritesTheTarget)
{
    RenderTexture* target = PPtr<RenderTexture>::FromInstanceId(AddRenderTexture(64, 64)).Dereference();
    Light* light = Attach<Light>();
    Skybox* skybox = Attach<Skybox>();

    // One filter: the first texture straight into the target.
    m_Filters.AddImageFilter({m_Camera, &RecordFilter, false, false});
    m_Filters.Prepare(false, false, 1);
    RenderTexture* first = m_Filters.GetFirstTexture();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetDepthFormat(), 2) << "the scene's texture has a depth buffer";
    ASSERT_NE(m_Filters.GetSecondTexture(), nullptr);
    EXPECT_EQ(m_Filters.GetSecondTexture()->GetDepthFormat(), 0);
    m_Filters.DoRender(target, false, false, false, false);
    ASSERT_EQ(s_Calls.size(), 1u);
    EXPECT_EQ(s_Calls[0].source, first);
    EXPECT_EQ(s_Calls[0].destination, target);
    EXPECT_EQ(m_Filters.GetLastTarget(), target);
    EXPECT_EQ(m_Filters.GetFirstTexture(), nullptr);
    EXPECT_EQ(Taken(), 0u) << "both textures went back";

    // Three: a new temporary, back into the first texture, then the target.
    s_Calls.clear();
    m_Filters.AddImageFilter({light, &RecordFilter, false, false});
    m_Filters.AddImageFilter({skybox, &RecordFilter, false, false});
    m_Filters.Prepare(false, false, 1);
    // Asked for again after Prepare, since the textures of the one-filter run were given back.
    first = m_Filters.GetFirstTexture();
    RenderTexture* second = m_Filters.GetSecondTexture();
    m_Filters.DoRender(target, false, false, false, false);
    ASSERT_EQ(s_Calls.size(), 3u);
    EXPECT_EQ(s_Calls[0].behaviour, m_Camera);
    EXPECT_EQ(s_Calls[0].source, first);
    RenderTexture* temporary = s_Calls[0].destination;
    ASSERT_NE(temporary, nullptr);
    EXPECT_NE(temporary, first);
    EXPECT_NE(temporary, second);
    EXPECT_NE(temporary, target);
    EXPECT_EQ(s_Calls[1].source, temporary);
    EXPECT_EQ(s_Calls[1].destination, first);
    EXPECT_EQ(s_Calls[2].source, first);
    EXPECT_EQ(s_Calls[2].destination, target);
    EXPECT_EQ(Taken(), 0u);
}

// The third flag marks the second filter as going to LDR. The formats along the chain are HDR to
// HDR, HDR to LDR, LDR to LDR, then LDR to the target. Components are attached in the order their
// filters are added, so sorting leaves the four as written.
TEST_F(ImageFiltersTest, AToLDRFilterGivesLaterFiltersLDRTexturesAndReturnsItsHDRSourceAtOnce)
{
    const int hdr = int(m_Device->GetDefaultHDRRTFormat());
    const int ldr = int(m_Device->GetDefaultRTFormat());
    // If the two formats were equal, the format checks below would pass whatever the chain did.
    ASSERT_NE(hdr, ldr);
    RenderTexture* target = PPtr<RenderTexture>::FromInstanceId(AddRenderTexture(64, 64)).Dereference();
    m_Filters.AddImageFilter({m_Camera, &RecordFilter, false, false});
    m_Filters.AddImageFilter({Attach<Light>(), &RecordFilter, true, false});
    m_Filters.AddImageFilter({Attach<Skybox>(), &RecordFilter, false, false});
    m_Filters.AddImageFilter({Attach<Light>(), &RecordFilter, false, false});
    m_Filters.Prepare(false, true, 1);
    ASSERT_EQ(int(m_Filters.GetFirstTexture()->GetColorFormat()), hdr);
    m_Filters.DoRender(target, false, false, false, true);

    ASSERT_EQ(s_Calls.size(), 4u);
    EXPECT_EQ(s_Calls[0].sourceFormat, hdr);
    EXPECT_EQ(s_Calls[0].destinationFormat, hdr);
    EXPECT_EQ(s_Calls[1].sourceFormat, hdr);
    EXPECT_EQ(s_Calls[1].destinationFormat, ldr) << "the filter that goes to LDR writes an LDR texture";
    EXPECT_EQ(s_Calls[2].source, s_Calls[1].destination);
    EXPECT_EQ(s_Calls[2].sourceFormat, ldr);
    EXPECT_EQ(s_Calls[2].destinationFormat, ldr);
    EXPECT_EQ(s_Calls[3].sourceFormat, ldr);
    EXPECT_EQ(s_Calls[3].destination, target);
    // Taken while each ran: the scene texture's slot is handed over to the
    // LDR texture, and the HDR texture the LDR filter read goes back before
    // the next filter runs (it would be four otherwise).
    EXPECT_EQ(s_Calls[1].takenFromPool, 3u);
    EXPECT_EQ(s_Calls[2].takenFromPool, 3u);
    EXPECT_EQ(Taken(), 0u);
}

// The after-opaque pass reads the first texture and writes the second, which the end-of-frame pass
// then takes as its source, so no copy back is needed. The passes must run in this order, and the
// textures are in the pool again once the end-of-frame pass is done.
TEST_F(ImageFiltersTest, AfterOpaqueFiltersWriteTheSecondTextureWhenTheEndOfFrameReadsIt)
{
    RenderTexture* target = PPtr<RenderTexture>::FromInstanceId(AddRenderTexture(64, 64)).Dereference();
    m_Filters.AddImageFilter({m_Camera, &RecordFilter, false, true});
    m_Filters.AddImageFilter({Attach<Light>(), &RecordFilter, false, false});
    m_Filters.Prepare(false, false, 1);
    RenderTexture* first = m_Filters.GetFirstTexture();
    RenderTexture* second = m_Filters.GetSecondTexture();
    EXPECT_EQ(m_Filters.GetEndOfFrameSource(false, false), second);
    m_Filters.DoRender(target, false, true, false, false);
    m_Filters.DoRender(target, false, false, false, false);
    ASSERT_EQ(s_Calls.size(), 2u);
    EXPECT_EQ(s_Calls[0].source, first);
    EXPECT_EQ(s_Calls[0].destination, second);
    EXPECT_EQ(s_Calls[1].source, second);
    EXPECT_EQ(s_Calls[1].destination, target);
    EXPECT_EQ(Taken(), 0u);
}

// With an empty filter list there is nothing to carry the image from the first texture to the
// target, so DoRender has to do it by a blit with the built-in copy material.
TEST_F(ImageFiltersTest, ACameraNeedingTheTextureWithoutFiltersCopiesItWithBlitCopy)
{
    InstallBlitCopyShader();
    RenderTexture* target = PPtr<RenderTexture>::FromInstanceId(AddRenderTexture(64, 64)).Dereference();
    m_Filters.Prepare(true, false, 1);
    RenderTexture* first = m_Filters.GetFirstTexture();
    ASSERT_NE(first, nullptr);
    // From here on the log holds just the copy, so the number of ImmediateEnd calls can be
    // compared with the material's passes.
    m_Device->ClearLog();
    m_Filters.DoRender(target, true, false, false, false);
    Vorna::Material* copy = GetBlitCopyMaterial();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetShader()->GetShaderName(), "Hidden/BlitCopy");
    EXPECT_EQ(copy->GetHideFlags(), 13);
    EXPECT_EQ(m_Device->CountCalls("ImmediateEnd"), copy->GetPassCount());
    EXPECT_EQ(m_Device->GetSnapshot().colorTargets[0], target->GetColorSurface()) << "the copy bound the target";
    EXPECT_EQ(m_Filters.GetLastTarget(), target);
    // The copy material is shared, and a source left on it would name a texture that has already
    // gone back to the pool.
    EXPECT_EQ(copy->GetTexture(FastPropertyName("_MainTex")), nullptr) << "the source is not left on the material";
    EXPECT_EQ(Taken(), 0u);
}

// Pass -1 means all passes, and 0 up to the pass count less one picks a single pass. Other
// numbers, here 3 and -2 on a one-pass material, log one error and draw nothing, but the
// destination is still bound and the matrices are as they were.
TEST_F(ImageFiltersTest, BlitDrawsEveryPassOrTheOneAskedForAndPutsEverythingBack)
{
    Shader* twoPasses = PassShader("two", {"", ""});
    Shader* onePass = PassShader("one", {""});
    Vorna::Material* two = NewMaterial(twoPasses);
    Vorna::Material* one = NewMaterial(onePass);
    RenderTexture* source = PPtr<RenderTexture>::FromInstanceId(AddRenderTexture(16, 16)).Dereference();
    RenderTexture* destination = PPtr<RenderTexture>::FromInstanceId(AddRenderTexture(16, 16)).Dereference();
    Matrix4x4f world, view, projection;
    world.SetTranslate(Vector3f(1, 2, 3));
    view.SetTranslate(Vector3f(4, 5, 6));
    projection.SetScale(Vector3f(2, 2, 2));
    m_Device->SetWorldMatrix(world);
    m_Device->SetViewMatrix(view);
    m_Device->SetProjectionMatrix(projection);
    // World is set again last, so it holds this value whatever setting the other two matrices did
    // to it.
    m_Device->SetWorldMatrix(world);
    const FastPropertyName mainTex("_MainTex");

    struct Case
    {
        const char* name;
        Vorna::Material* material;
        int pass;
        int draws;
        bool error;
    };
    const Case cases[] = {
        {"every pass", two, -1, 2, false},
        {"pass 1 of two", two, 1, 1, false},
        {"pass 3 of one", one, 3, 0, true},
        {"pass -2", one, -2, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A capture per case, so an error logged by one is not counted in the next.
        LogCapture log;
        m_Device->ClearLog();
        Blit(source, destination, c.material, c.pass, true);
        EXPECT_EQ(m_Device->CountCalls("ImmediateEnd"), c.draws);
        EXPECT_EQ(log.Count(kBlitInvalidPass), c.error ? 1 : 0);
        EXPECT_TRUE(SameMatrix(m_Device->GetWorldMatrix(), world));
        EXPECT_TRUE(SameMatrix(m_Device->GetViewMatrix(), view));
        EXPECT_TRUE(SameMatrix(m_Device->GetProjectionMatrix(), projection));
        EXPECT_EQ(c.material->GetTexture(mainTex), nullptr);
        EXPECT_EQ(m_Device->GetSnapshot().colorTargets[0], destination->GetColorSurface());
    }
}

// The sign of the texel size's y tells how the rows run. With +1/16 the texture coordinates equal
// the quad's corners; with -1/16 each v becomes 1 - v, so "0 0" turns into "0 1". The vertices are
// the same for both, and u is left alone.
TEST_F(ImageFiltersTest, TheBlitQuadFlipsVForASourceWhoseRowsRunDownwards)
{
    Vorna::Material* material = NewMaterial(PassShader("one", {""}));
    RenderTexture* source = PPtr<RenderTexture>::FromInstanceId(AddRenderTexture(16, 16)).Dereference();
    TexelSizeAccess::Set(*source, 1.0f / 16.0f, 1.0f / 16.0f);
    m_Device->ClearLog();
    Blit(source, nullptr, material, 0, true);
    EXPECT_EQ(TexCoords(), (std::vector<std::string>{"0 0", "0 1", "1 1", "1 0"}));
    EXPECT_EQ(m_Device->GetSnapshot().colorTargets[0], &m_BackBufferColor) << "null is the back buffer";
    std::vector<std::string> vertices;
    // The corners run (0,0), (0,1), (1,1), (1,0), in step with the texture coordinates above.
    for (const GfxCall& call : m_Device->GetLog())
        if (call.name == "ImmediateVertex")
            vertices.push_back(call.ToString());
    EXPECT_EQ(vertices, (std::vector<std::string>{"ImmediateVertex(0, 0, 0.1)", "ImmediateVertex(0, 1, 0.1)",
                                                  "ImmediateVertex(1, 1, 0.1)", "ImmediateVertex(1, 0, 0.1)"}));

    TexelSizeAccess::Set(*source, 1.0f / 16.0f, -1.0f / 16.0f);
    m_Device->ClearLog();
    Blit(source, nullptr, material, 0, true);
    EXPECT_EQ(TexCoords(), (std::vector<std::string>{"0 1", "0 0", "1 0", "1 1"}));
}

TEST_F(ImageFiltersTest, WithoutRenderTexturesFiltersReportOnceAndMakeNothing)
{
    // The device was already built with render textures by the time the test body starts, so the
    // fixture is taken down and set up again with the flag changed. The closing TearDown then
    // pairs with this second SetUp.
    m_Camera = nullptr;
    TearDown();
    m_NoRenderTextures = true;
    SetUp();
    // The report is made once and then held back, so an earlier report has to be forgotten for the
    // count to be reliable.
    ResetImageFilterReportsForTests();
    LogCapture log;
    m_Filters.AddImageFilter({m_Camera, &RecordFilter, false, false});
    m_Filters.Prepare(false, false, 1);
    // A second Prepare, this time asking for the texture outright, must neither report again nor
    // make one.
    m_Filters.Prepare(true, false, 1);
    EXPECT_EQ(log.Count(kImageFiltersUnsupported), 1);
    EXPECT_EQ(m_Filters.GetFirstTexture(), nullptr);
    m_Filters.DoRender(nullptr, false, false, false, false);
    EXPECT_TRUE(s_Calls.empty()) << "no filter runs";
}

// The loop owns what it is handed until ReleaseTemporaryTextures. With its 8 places full it logs
// one error and returns the ninth texture to the pool at once, so that texture must not be used
// after the call.
TEST_F(ImageFiltersTest, TheLoopKeepsEightTemporaryTexturesAndHandsANinthBack)
{
    RenderLoop& loop = *m_Camera->GetRenderLoop();
    TempRenderTexturePool& pool = GetTempRenderTexturePool();
    LogCapture log;
    for (int i = 0; i < 9; ++i)
        loop.AddTemporaryTexture(pool.GetTempBuffer(8, 8, 0, kRTFormatARGB32));
    EXPECT_EQ(loop.GetTemporaryTextureCount(), 8);
    EXPECT_EQ(log.Count(kRenderLoopTooManyTemporaryTextures), 1);
    EXPECT_EQ(Taken(), 8u) << "the ninth went back to the pool";
    loop.ReleaseTemporaryTextures();
    EXPECT_EQ(Taken(), 0u);
}

// The whole path through a camera: a filter makes it need a texture, the scene is drawn into the
// one with a depth buffer, and the filter's destination is null because the camera's output is the
// back buffer.
TEST_F(ImageFiltersTest, ACameraRendersIntoTheFirstTextureAndItsFilterWritesTheBackBuffer)
{
    m_Camera->AddImageFilter({m_Camera, &RecordFilter, false, false});
    EXPECT_TRUE(m_Camera->NeedsImageEffectTexture());
    GetRenderManager().RenderCameras();
    ASSERT_EQ(s_Calls.size(), 1u);
    ASSERT_NE(s_Calls[0].source, nullptr);
    EXPECT_EQ(s_Calls[0].source->GetDepthFormat(), 2) << "the scene's texture";
    EXPECT_EQ(s_Calls[0].destination, nullptr);
    EXPECT_EQ(Taken(), 0u);

    // With its one filter gone the camera no longer needs the texture, and a further frame must
    // not call the old callback.
    m_Camera->RemoveImageFilter(m_Camera, &RecordFilter);
    EXPECT_FALSE(m_Camera->NeedsImageEffectTexture());
    s_Calls.clear();
    GetRenderManager().RenderCameras();
    EXPECT_TRUE(s_Calls.empty());
}

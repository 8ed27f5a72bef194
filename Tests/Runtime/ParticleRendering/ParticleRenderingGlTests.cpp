// Billboard systems drawn by a camera through a vertex-colour pass on the GL
// ES device into a 64 x 64 target read back from Mesa: the frame covers
// exactly the pixels the numpy model rasters for the quads, and two
// renderers batched give the frame they give drawn one by one.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/CameraServices.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GraphicsCapsGL.h"
#include "Runtime/Meshes/BatchRenderer.h"
#include "Runtime/Meshes/Renderer.h"
#include "Runtime/Particles/ParticleSystem.h"
#include "Runtime/Particles/ParticleSystemRenderer.h"
#include "Runtime/Player/QualitySettings.h"
#include "Runtime/Player/TimeManager.h"
#include "Runtime/Scene/Behaviour.h"
#include "Runtime/Scene/ComponentRules.h"
#include "Runtime/Textures/BuiltinTextures.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"
#include "Tests/Runtime/ParticleRendering/ParticleRenderingTestSupport.h"
#include "Tests/Runtime/Shaders/ShaderAssetTestSupport.h"

namespace
{
constexpr int kSize = 64;
constexpr float kFieldOfView = 60.0f;

// One quad as both sides see it: MakeSystem copies it into a particle, and ModelFrame prints it
// into the model's scene line.
struct Billboard
{
    Vector3f position;  // world; the camera at the origin looks along +z
    float size;
    float rotation;
    ColorRGBA32 color;
};

// Runs the real GLES device inside the context of the base fixture, with the object model, camera,
// particle classes and render manager started around it. A test makes a camera and one or more
// systems, then calls Draw, which renders into m_Target and returns its pixels.
class ParticleRenderingGl : public GLESTest::ContextFixture
{
protected:
    void SetUp() override
    {
        ContextFixture::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it has to be
        // checked here before any GL call is made.
        if (HasFatalFailure())
            return;
        GraphicsCaps caps;
        ASSERT_TRUE(InitializeGfxDeviceCaps(caps));
        caps.hasFixedFunction = true;
        auto device = std::make_unique<GfxDeviceGLES20>(caps);
        // The raw pointer is taken before the move, which empties the unique_ptr. SetGfxDevice
        // receives ownership, and m_Device only refers to the device.
        m_Device = device.get();
        SetGfxDevice(std::move(device));
        m_More = {GetBehaviourClassBinding(), GetQualitySettingsClassBinding(), GetTimeManagerClassBinding()};
        for (std::span<const ClassBinding> list : {GetCameraClassBindings(), GetTexturesClassBindings(),
                                                   GetMeshesClassBindings(), GetRendererClassBindings(),
                                                   GetParticlesClassBindings()})
            m_More.insert(m_More.end(), list.begin(), list.end());
        StartShaderAssetObjectModel(m_Bindings, m_Folder.Path(), m_More);
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        GetCameraClassBindings()[0].initialize();
        // Not every binding has an initialize function, so null ones are skipped.
        for (const ClassBinding& binding : GetRendererClassBindings())
            if (binding.initialize)
                binding.initialize();
        ParticleSystemRenderer::InitializeClass();
        BuildMessageDispatchTable();
        InitializeRenderManager();
        GetRenderManager().SetWindowRect(Rectf(0.0f, 0.0f, float(kSize), float(kSize)));
        ASSERT_TRUE(m_Target.Create(kSize));
        m_Device->SetViewport(0, 0, kSize, kSize);
        ASSERT_TRUE(m_Program.Create()) << m_Log.ConsoleText();
    }
    void TearDown() override
    {
        // Particle jobs are synced first, before StopShaderAssetObjectModel and the class cleanups
        // further down.
        ParticleSystem::SyncJobs();
        UninstallParticleFrameEntries();
        m_Program.Destroy();
        StopShaderAssetObjectModel();
        ForgetBuiltinTextures();
        ParticleSystemRenderer::CleanupClass();
        Renderer::CleanupClass();
        ReleaseMessageHandler();
        CleanupRenderManager();
        // TearDown runs even when SetUp failed fatally, so the context may be null or not current
        // here. GL objects can only be deleted through a current context.
        if (m_Context != nullptr && m_Context->IsCurrent())
            m_Target.Destroy();
        ClearDefaultFramebufferName();
        SetDefaultFramebufferName(m_Framebuffer);
        ContextFixture::TearDown();
    }

    template <class T>
    T* New()
    {
        Object* object = CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        object->Reset();
        object->FinishLoad(kFinishLoadCreatedFromCode);
        return static_cast<T*>(object);
    }

    Vorna::GameObject* MakeObject(const char* name)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name);
        gameObject->AttachComponent(*New<Transform>());
        gameObject->Activate();
        return gameObject;
    }

    Camera* MakeCamera()
    {
        Vorna::GameObject* gameObject = MakeObject("eye");
        auto* camera = static_cast<Camera*>(CreateObjectFromCode(Camera::kClassId, 0, kMemBaseObject, 0));
        // The field of view is set after Reset, so Reset cannot replace it, and before FinishLoad,
        // so the camera finishes loading with the same 60 degrees that the model is given.
        camera->Reset();
        camera->SetFieldOfView(kFieldOfView);
        camera->FinishLoad(kFinishLoadCreatedFromCode);
        gameObject->AttachComponent(*camera);
        GetRenderManager().SetCurrentCamera(camera);
        return camera;
    }

    /// A system holding the billboards, with its renderer.
    ParticleSystemRenderer* MakeSystem(const std::vector<Billboard>& billboards)
    {
        Vorna::GameObject* gameObject = MakeObject("sparks");
        std::string error;
        auto* system = static_cast<ParticleSystem*>(
            AddComponentToGameObject(*gameObject, ParticleSystem::kClassId, nullptr, &error));
        EXPECT_NE(system, nullptr) << error;
        // The particles are written straight into the buffer, with no emission or simulation step,
        // so the quads are exactly the ones listed. Velocities are zero, and the lifetime of 1 out
        // of 2 puts each particle halfway.
        ParticleBuffer& p = system->GetParticles();
        p.Resize(billboards.size());
        for (size_t i = 0; i < billboards.size(); ++i)
        {
            p.position[i] = billboards[i].position;
            p.velocity[i] = p.moduleVelocity[i] = Vector3f(0, 0, 0);
            p.rotation[i] = billboards[i].rotation;
            p.size[i] = billboards[i].size;
            p.color[i] = billboards[i].color;
            p.seed[i] = uint32_t(i);
            p.lifetime[i] = 1.0f;
            p.startLifetime[i] = 2.0f;
        }
        // Only the system was added by name. The renderer is looked up on the same object, so this
        // relies on it having come along with the system.
        ParticleSystemRenderer* renderer = FindParticleSystemRenderer(*gameObject);
        // The scene line tells the model of no size limit, so a limit that shrank a quad here
        // would show up as wrong pixels.
        renderer->GetSettings().maxParticleSize = 10.0f;
        return renderer;
    }

    std::vector<uint8_t> Draw(Camera& camera, const std::vector<ParticleSystemRenderer*>& renderers, bool batched)
    {
        m_Device->SetViewMatrix(camera.GetWorldToCameraMatrix());
        m_Device->SetProjectionMatrix(camera.GetProjectionMatrix());
        // Clears to opaque black, which is why the tests can count a pixel as lit when any of its
        // red, green or blue is not zero.
        m_Device->Clear(kClearColor, ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
        m_Program.Apply(*m_Device);
        // Stays empty when batched is false, because each renderer then draws itself in the loop.
        BatchRenderer batch;
        Matrix4x4f identity;
        identity.SetIdentity();
        for (ParticleSystemRenderer* renderer : renderers)
        {
            if (batched)
                batch.Add(*renderer, 0, &m_Program.Channels(), identity, 0);
            else
                renderer->Render(0, m_Program.Channels());
        }
        // Has to come before ReadPixels, since batched renderers may still be waiting in the batch
        // and would be absent from the frame.
        batch.Flush();
        return m_Target.ReadPixels();
    }

    /// The numpy model's frame: rows from the bottom, "r,g,b" or "?".
    static std::vector<std::vector<std::string>> ModelFrame(const std::vector<Billboard>& billboards)
    {
        std::ostringstream line;
        // The whole scene is one line: size, field of view, then eight numbers per billboard. The
        // first of kSparks adds " -1.3 0.9 6 1.1 0.35 255 40 0". The colours are cast to int so
        // that they print as numbers and not as characters. Alpha is not sent.
        line << "scene " << kSize << ' ' << kSize << ' ' << kFieldOfView;
        for (const Billboard& b : billboards)
            line << ' ' << b.position.x << ' ' << b.position.y << ' ' << b.position.z << ' ' << b.size << ' '
                 << b.rotation << ' ' << int(b.color.r) << ' ' << int(b.color.g) << ' ' << int(b.color.b);
        std::vector<std::vector<std::string>> frame;
        // One input line comes back as many output lines, one per pixel row. If the model fails,
        // the result is empty and so is the frame, which the caller must check before indexing it.
        for (const std::string& row : RunQuadOracle({line.str()}))
        {
            std::istringstream cells(row);
            std::vector<std::string> values;
            std::string cell;
            while (cells >> cell)
                values.push_back(cell);
            frame.push_back(values);
        }
        return frame;
    }

    GfxDeviceGLES20* m_Device = nullptr;
    GLESTest::ColorTarget m_Target;
    GLESTest::VertexColorProgram m_Program;
    ScratchFolder m_Folder;
    std::vector<ClassBinding> m_Bindings;
    std::vector<ClassBinding> m_More;
};

// All are opaque and have at least one non-zero colour channel, so a covered pixel never looks
// like the black background.
const std::vector<Billboard> kSparks = {
    {{-1.3f, 0.9f, 6.0f}, 1.1f, 0.35f, {255, 40, 0, 255}},
    {{1.2f, 1.1f, 5.0f}, 0.9f, 1.1f, {0, 200, 60, 255}},
    {{0.1f, -0.2f, 4.0f}, 0.7f, 0.0f, {30, 90, 250, 255}},
    {{-0.9f, -1.4f, 7.0f}, 1.6f, 2.4f, {250, 250, 20, 255}},
    {{1.6f, -1.2f, 6.5f}, 1.0f, -0.6f, {200, 0, 200, 255}},
};
}  // namespace

TEST_F(ParticleRenderingGl, BillboardsCoverThePixelsOfTheModelQuads)
{
    Camera* camera = MakeCamera();
    ParticleSystemRenderer* renderer = MakeSystem(kSparks);
    const std::vector<uint8_t> pixels = Draw(*camera, {renderer}, false);
    const std::vector<std::vector<std::string>> model = ModelFrame(kSparks);
    // The loops below index the model by row and column, so a missing or short frame must stop the
    // test and not just mark it failed.
    ASSERT_EQ(model.size(), size_t(kSize)) << "the numpy model did not run";
    int checked = 0, lit = 0, wrong = 0;
    std::string first;
    for (int y = 0; y < kSize; ++y)
    {
        ASSERT_EQ(model[size_t(y)].size(), size_t(kSize));
        for (int x = 0; x < kSize; ++x)
        {
            const std::string& expected = model[size_t(y)][size_t(x)];
            // The model gives no colour for this pixel, so it is left out of the comparison. The
            // check on the count at the end keeps such pixels few.
            if (expected == "?")
                continue;
            // Four bytes per pixel, with rows from the bottom as in the model, so no flip is
            // needed. Pixel (3, 2) starts at (2 * 64 + 3) * 4 = 524. Alpha is not compared.
            const uint8_t* p = &pixels[(size_t(y) * kSize + size_t(x)) * 4];
            const std::string actual = std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
            ++checked;
            // Counts the model's lit pixels, not the drawn ones, so a black model frame matching a
            // black drawing cannot pass.
            lit += expected != "0,0,0";
            if (actual != expected)
            {
                ++wrong;
                // Only the first mismatch is kept for the message, scanning from the bottom row
                // up.
                if (first.empty())
                    first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") drew " + actual + ", model " +
                            expected;
            }
        }
    }
    EXPECT_EQ(wrong, 0) << first;
    // At depth 4 the view is 2 * 4 * tan(30°) = 4.62 units high, about 13.9 pixels per unit, so a
    // side of 0.7 spans nearly 10 pixels.
    EXPECT_GT(lit, 200) << "five quads of several pixels each";
    // The limit is 4096 * 9 / 10 = 3686 in integer arithmetic, so at most 409 pixels may be "?".
    EXPECT_GT(checked, kSize * kSize * 9 / 10);
}

TEST_F(ParticleRenderingGl, BatchedAndSeparateDrawsGiveTheSameFrame)
{
    Camera* camera = MakeCamera();
    // Splits the five billboards two and three, keeping their order across the two renderers.
    std::vector<Billboard> left(kSparks.begin(), kSparks.begin() + 2);
    std::vector<Billboard> right(kSparks.begin() + 2, kSparks.end());
    const std::vector<ParticleSystemRenderer*> renderers = {MakeSystem(left), MakeSystem(right)};
    m_Device->ResetFrameStats();
    const std::vector<uint8_t> alone = Draw(*camera, renderers, false);
    // Read before the next reset, which starts the counters again for the batched frame.
    const int separateDraws = m_Device->GetFrameStats().drawCalls;
    m_Device->ResetFrameStats();
    const std::vector<uint8_t> batched = Draw(*camera, renderers, true);
    EXPECT_EQ(separateDraws, 2);
    EXPECT_EQ(m_Device->GetFrameStats().drawCalls, 1) << "one chunk for both";
    // The two renderers that went into the single draw are counted here, while drawCalls counts
    // that draw once.
    EXPECT_EQ(m_Device->GetFrameStats().batchedDrawCalls, 2);
    int lit = 0;
    for (size_t i = 0; i < alone.size(); i += 4)
        lit += alone[i] != 0 || alone[i + 1] != 0 || alone[i + 2] != 0;
    // Two black frames would also be equal, so the separate frame must show something first.
    EXPECT_GT(lit, 200);
    // Compares all 64 * 64 * 4 = 16384 bytes exactly, alpha included.
    EXPECT_TRUE(alone == batched);
}

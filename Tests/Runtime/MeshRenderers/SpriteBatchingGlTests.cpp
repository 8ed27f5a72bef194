// Sprite renderers drawn by the GL ES device into a 64 x 64 target read back
// from Mesa: forty sprites in their own colours, drawn each alone and then
// as batches through the batch renderer, must give the same frame.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GraphicsCapsGL.h"
#include "Runtime/Meshes/BatchRenderer.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"
#include "Tests/Runtime/MeshRenderers/SpriteRendererTestSupport.h"
#include "Tests/Runtime/Shaders/ShaderAssetTestSupport.h"

namespace
{
constexpr int kSize = 64;

// Puts a real GL ES device, the object model and the batching hooks together, then draws one scene
// in two ways for comparison. SetUp follows the order of dependence: context, device, classes,
// messages, batching, target and program. MakeScene fills m_Renderers once, and each Draw starts
// from a cleared target, so the two frames differ only in the path the sprites take.
class SpriteBatchingGl : public GLESTest::ContextFixture
{
protected:
    void SetUp() override
    {
        ContextFixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function; without this check
        // the device would be set up without a usable context.
        if (HasFatalFailure())
            return;
        GraphicsCaps caps;
        ASSERT_TRUE(InitializeGfxDeviceCaps(caps));
        caps.hasFixedFunction = true;
        auto device = std::make_unique<GfxDeviceGLES20>(caps);
        // Taken before the move: the global device slot owns the object, and m_Device only points
        // to it.
        m_Device = device.get();
        SetGfxDevice(std::move(device));
        std::vector<ClassBinding> more(GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
        more.insert(more.end(), GetRendererClassBindings().begin(), GetRendererClassBindings().end());
        m_More = more;
        StartShaderAssetObjectModel(m_Bindings, m_Folder.Path(), m_More);
        RegisterClass(TestSpriteRenderer::kClassId, Renderer::kClassId, "SpriteRenderer",
                      int(sizeof(TestSpriteRenderer)), &ProduceObject<TestSpriteRenderer>, false);
        RegisterClass(Sprite::kClassId, NamedObject::kClassId, Sprite::kClassName, int(sizeof(Sprite)),
                      &ProduceObject<Sprite>, false);
        InitializeAllClasses();
        // The message tables are rebuilt from nothing: identifiers first, then the handlers that
        // the renderer classes add, and the dispatch table last, from what was registered.
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        for (const ClassBinding& binding : GetRendererClassBindings())
            if (binding.initialize)
                binding.initialize();
        BuildMessageDispatchTable();
        InstallMeshBatchingRoutines();
        InstallSpriteBatching();
        ASSERT_TRUE(m_Target.Create(kSize));
        m_Device->SetViewport(0, 0, kSize, kSize);
        ASSERT_TRUE(m_Program.Create()) << m_Log.ConsoleText();
    }
    void TearDown() override
    {
        // Sprites need the object model, which stops a few lines below.
        for (Sprite* sprite : m_Sprites)
            DestroySingleObject(sprite);
        GetBatchRendererHooks().renderSpriteRun = nullptr;
        m_Program.Destroy();
        StopShaderAssetObjectModel();
        Renderer::CleanupClass();
        ReleaseMessageHandler();
        InstallBatchingRoutines(BatchingRoutines());
        // SetUp may have stopped before there was a context, and GL objects can only be deleted
        // while theirs is current.
        if (m_Context != nullptr && m_Context->IsCurrent())
            m_Target.Destroy();
        ClearDefaultFramebufferName();
        SetDefaultFramebufferName(m_Framebuffer);
        ContextFixture::TearDown();
    }

    template <class T>
    T* New()
    {
        // Creation, Reset and FinishLoad run in this order before anyone sees the object. The cast
        // is unchecked, so T's class id must be registered for T itself.
        Object* object = CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        object->Reset();
        object->FinishLoad(kFinishLoadCreatedFromCode);
        return static_cast<T*>(object);
    }

    // Sprites on a grid of 8 x 5 cells of the target, each a quad of 0.125
    // units moved into place by its transform; every fourth one has many
    // repeated indices, so the run splits into several groups.
    void MakeScene()
    {
        for (int i = 0; i < 40; ++i)
        {
            Sprite* sprite = NewQuadSprite(i % 4 == 0 ? 900 : 6, 0.125f);
            m_Sprites.push_back(sprite);
            Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("sprite");
            auto* transform = New<Transform>();
            gameObject->AttachComponent(*transform);
            // With identity matrices one unit is 32 pixels, so columns are 8 pixels apart, rows
            // 12, and a quad of 0.125 is 4 pixels wide. No two sprites overlap, so the order of
            // drawing can't affect the frame.
            transform->SetPosition(Vector3f(-1.0f + 0.25f * float(i % 8), -0.875f + 0.375f * float(i / 8), 0.0f));
            auto* renderer = New<TestSpriteRenderer>();
            gameObject->AttachComponent(*renderer);
            gameObject->Activate();
            renderer->SetSprite(PPtr<Sprite>(sprite));
            // The three cycles of 5, 3 and 7 don't repeat within forty sprites, so each has its
            // own colour and a mix-up between batched sprites shows. Sprite 0 is black, like the
            // background.
            renderer->SetColor(ColorRGBAf(float(i % 5) / 4.0f, float(i % 3) / 2.0f, float(i % 7) / 6.0f, 1.0f));
            m_Renderers.push_back(renderer);
        }
    }

    std::vector<uint8_t> Draw(bool batched)
    {
        Matrix4x4f identity;
        identity.SetIdentity();
        m_Device->SetViewMatrix(identity);
        m_Device->SetProjectionMatrix(identity);
        m_Device->Clear(kClearColor, ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
        m_Program.Apply(*m_Device);
        // Reset just before the sprites, so that the count holds their draws alone.
        m_Device->ResetFrameStats();
        BatchRenderer batch;
        for (TestSpriteRenderer* renderer : m_Renderers)
        {
            // Called for its effect, not its result: it comes before the world matrix is read or
            // the sprite drawn.
            renderer->GetWorldAABB();
            if (batched)
                batch.Add(*renderer, 0, &m_Program.Channels(), renderer->GetWorldMatrix(), 0);
            else
                renderer->Render(0, m_Program.Channels());
        }
        // Added sprites may still be waiting in the batch, so the flush must come before the count
        // and the pixels are read. In the unbatched run nothing was added.
        batch.Flush();
        m_DrawCalls = m_Device->GetFrameStats().drawCalls;
        return m_Target.ReadPixels();
    }

    GfxDeviceGLES20* m_Device = nullptr;
    GLESTest::ColorTarget m_Target;
    GLESTest::VertexColorProgram m_Program;
    ScratchFolder m_Folder;
    std::vector<ClassBinding> m_Bindings;
    std::vector<ClassBinding> m_More;
    std::vector<Sprite*> m_Sprites;
    std::vector<TestSpriteRenderer*> m_Renderers;
    int m_DrawCalls = 0;
};
}  // namespace

TEST_F(SpriteBatchingGl, BatchedAndUnbatchedSpriteFramesAreIdentical)
{
    MakeScene();
    const std::vector<uint8_t> alone = Draw(false);
    // Each Draw overwrites the count, so it is checked before the second one.
    EXPECT_EQ(m_DrawCalls, 40);
    const std::vector<uint8_t> batched = Draw(true);
    // Ten sprites of 900 indices and thirty of 6: groups of at most 2048.
    EXPECT_GT(m_DrawCalls, 1);
    EXPECT_LT(m_DrawCalls, 10);
    // Fatal, because the loop indexes both frames by the size of the first.
    ASSERT_EQ(alone.size(), batched.size());
    int lit = 0, differing = 0;
    for (size_t i = 0; i < alone.size(); i += 4)
    {
        lit += alone[i] != 0 || alone[i + 1] != 0 || alone[i + 2] != 0;
        differing += alone[i] != batched[i] || alone[i + 1] != batched[i + 1] || alone[i + 2] != batched[i + 2];
    }
    // Guards against two equal but empty frames. Half of the nominal 640 pixels leaves room for
    // the black sprite and for quads cut by the target's edge.
    EXPECT_GT(lit, 40 * 4 * 4 / 2) << "every sprite covers about 4 x 4 pixels";
    EXPECT_EQ(differing, 0);
    for (Sprite* sprite : m_Sprites)
        EXPECT_TRUE(sprite->IsInUseByBatch());
}

// Batched and unbatched drawing of one scene on the GL ES device, into a
// 64 x 64 target read back from Mesa: the frames must be identical, and the
// draw counts show the batches.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Core/GameObject/GameObject.h"
#include "Runtime/Core/GameObject/Transform.h"
#include "Runtime/Core/Messages/MessageHandler.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/GLES/GfxDeviceGLES20.h"
#include "Runtime/GfxDevice/GLES/GlslGpuProgramGLES20.h"
#include "Runtime/GfxDevice/GpuProgramParameters.h"
#include "Runtime/GfxDevice/GraphicsCapsGL.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Meshes/BatchRenderer.h"
#include "Runtime/Meshes/MeshFilter.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/MeshScriptAccess.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"
#include "Tests/Runtime/Shaders/ShaderAssetTestSupport.h"

namespace
{
constexpr int kSize = 64;

const char kVertexColorProgram[] =
    "varying lowp vec4 v_Color;\n"
    "#ifdef VERTEX\n"
    "attribute vec4 _glesVertex;\n"
    "attribute vec4 _glesColor;\n"
    "uniform mat4 glstate_matrix_mvp;\n"
    "void main() { v_Color = _glesColor; gl_Position = glstate_matrix_mvp * _glesVertex; }\n"
    "#endif\n"
    "#ifdef FRAGMENT\n"
    "void main() { gl_FragColor = v_Color; }\n"
    "#endif\n";

int32_t InternNothing(const char*)
{
    return -1;
}

class NoValues final : public GpuProgramValueSource
{
public:
    float GetValue(int32_t) const override { return 0.0f; }
    const float* GetVector(int32_t) const override { return m_Zero; }
    const float* GetArray(int32_t, int, int& outCount) const override
    {
        outCount = 0;
        return nullptr;
    }
    void PrepareTexture(int32_t, int, int, uint8_t* out) const override { std::memset(out, 0, 80); }
    uint32_t GetBuffer(int32_t) const override { return 0; }

private:
    float m_Zero[4] = {};
};

class BatchingGl : public GLESTest::ContextFixture
{
protected:
    void SetUp() override
    {
        ContextFixture::SetUp();
        if (HasFatalFailure())
            return;
        GraphicsCaps caps;
        ASSERT_TRUE(InitializeGfxDeviceCaps(caps));
        caps.hasFixedFunction = true;
        auto device = std::make_unique<GfxDeviceGLES20>(caps);
        m_Device = device.get();
        SetGfxDevice(std::move(device));
        std::vector<ClassBinding> more(GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
        more.insert(more.end(), GetRendererClassBindings().begin(), GetRendererClassBindings().end());
        m_More = more;
        StartShaderAssetObjectModel(m_Bindings, m_Folder.Path(), m_More);
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        for (const ClassBinding& binding : GetRendererClassBindings())
            if (binding.initialize)
                binding.initialize();
        BuildMessageDispatchTable();
        InstallMeshBatchingRoutines();

        glGenFramebuffers(1, &m_Target);
        glGenRenderbuffers(1, &m_TargetColor);
        glBindRenderbuffer(GL_RENDERBUFFER, m_TargetColor);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, kSize, kSize);
        glBindFramebuffer(GL_FRAMEBUFFER, m_Target);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_TargetColor);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        SetDefaultFramebufferName(m_Target);
        m_Device->SetViewport(0, 0, kSize, kSize);
        InstallGpuProgramNameInterner(&InternNothing);
        m_Program = std::make_unique<GlslGpuProgramGLES20>(kVertexColorProgram, m_Info);
        ASSERT_TRUE(m_Program->IsSupported()) << m_Log.ConsoleText();
        m_Values.resize(size_t(std::max(m_Info.parameters->GetValuesSize(), 1)));
        m_Info.parameters->PrepareValues(NoValues(), m_Values.data());
    }
    void TearDown() override
    {
        m_Program.reset();
        InstallGpuProgramNameInterner(nullptr);
        StopShaderAssetObjectModel();
        Renderer::CleanupClass();
        ReleaseMessageHandler();
        InstallBatchingRoutines(BatchingRoutines());
        if (m_Context != nullptr && m_Context->IsCurrent())
        {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            if (m_Target != 0)
                glDeleteFramebuffers(1, &m_Target);
            if (m_TargetColor != 0)
                glDeleteRenderbuffers(1, &m_TargetColor);
        }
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

    /// A small triangle per sub-mesh (at offsets), in one colour; extra
    /// vertices make the mesh too big for dynamic batching.
    Mesh* MakeMesh(ColorRGBA32 color, int subMeshes = 1, int extraVertices = 0, float spacing = 0.0f)
    {
        auto* mesh = New<Mesh>();
        std::vector<Vector3f> positions;
        for (int s = 0; s < subMeshes; ++s)
        {
            const float x = spacing * float(s);
            positions.emplace_back(x, 0.0f, 0.0f);
            positions.emplace_back(x + 0.2f, 0.0f, 0.0f);
            positions.emplace_back(x, 0.2f, 0.0f);
        }
        for (int e = 0; e < extraVertices; ++e)
            positions.emplace_back(0.1f, 0.1f, 0.0f);
        MeshScripting::SetVertices(*mesh, positions.data(), positions.size());
        std::vector<ColorRGBA32> colors(positions.size(), color);
        MeshScripting::SetColors32(*mesh, colors.data(), colors.size());
        mesh->SetSubMeshCount(size_t(subMeshes));
        for (int s = 0; s < subMeshes; ++s)
        {
            std::vector<int32_t> triangle = {3 * s, 3 * s + 1, 3 * s + 2};
            if (extraVertices > 0)
                triangle = {3 * s, 3 * s + 1, int32_t(positions.size()) - 1};
            mesh->SetIndicesFromInts(triangle.data(), triangle.size(), size_t(s), kMeshTriangles);
            if (extraVertices > 0)
            {
                // Reach the extra vertices so the sub-mesh spans them all.
                std::vector<int32_t> spanning = {0, 1, 2, 0, 2, int32_t(positions.size()) - 1};
                mesh->SetIndicesFromInts(spanning.data(), spanning.size(), size_t(s), kMeshTriangles);
            }
        }
        return mesh;
    }

    MeshRenderer* MakeRenderer(Mesh* mesh, Vector3f position)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("thing");
        auto* transform = New<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetPosition(position);
        auto* filter = New<MeshFilter>();
        gameObject->AttachComponent(*filter);
        auto* renderer = New<MeshRenderer>();
        gameObject->AttachComponent(*renderer);
        gameObject->Activate();
        filter->SetSharedMesh(PPtr<Mesh>(mesh));
        return renderer;
    }

    std::vector<uint8_t> DrawFrame(const std::vector<MeshRenderer*>& renderers, bool batched)
    {
        Matrix4x4f identity;
        identity.SetIdentity();
        GpuProgram* programs[kGpuProgramKindCount] = {m_Program.get()};
        const GpuProgramParameters* parameters[kGpuProgramKindCount] = {m_Info.parameters};
        const uint8_t* data[kGpuProgramKindCount] = {m_Values.data()};
        m_Device->SetViewMatrix(identity);
        m_Device->SetProjectionMatrix(identity);
        m_Device->SetShadersThreadable(programs, parameters, data);
        m_Device->Clear(kClearColor, ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
        m_Device->ResetFrameStats();
        const ChannelBindings& channels = *m_Info.channelBindings;
        BatchRenderer batch;
        for (MeshRenderer* renderer : renderers)
        {
            renderer->GetWorldAABB();
            for (int slot = 0; slot < renderer->GetMaterialCount(); ++slot)
            {
                if (batched)
                    batch.Add(*renderer, renderer->GetSubsetIndex(slot), &channels, renderer->GetWorldMatrix(),
                              renderer->GetTransformType());
                else
                {
                    SetWorldMatrixOnDevice(renderer->GetWorldMatrix(), renderer->GetTransformType());
                    renderer->Render(renderer->GetSubsetIndex(slot), channels);
                }
            }
        }
        batch.Flush();
        m_DrawCalls = m_Device->GetFrameStats().drawCalls;
        m_Batches = m_Device->GetFrameStats().batches;
        std::vector<uint8_t> pixels(size_t(kSize * kSize * 4));
        glBindFramebuffer(GL_FRAMEBUFFER, m_Target);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    GfxDeviceGLES20* m_Device = nullptr;
    int m_DrawCalls = 0;
    int m_Batches = 0;
    GLuint m_Target = 0;
    GLuint m_TargetColor = 0;
    GpuProgramCreateInfo m_Info;
    std::unique_ptr<GlslGpuProgramGLES20> m_Program;
    std::vector<uint8_t> m_Values;
    ScratchFolder m_Folder;
    std::vector<ClassBinding> m_Bindings;
    std::vector<ClassBinding> m_More;
};
}  // namespace

TEST_F(BatchingGl, SixtyMeshesDrawTheSameFrameBatchedAndAlone)
{
    std::vector<MeshRenderer*> renderers;
    // 40 that batch dynamically, on a grid over the left of the target.
    for (int i = 0; i < 40; ++i)
    {
        ColorRGBA32 color;
        color.r = uint8_t(60 + 4 * i);
        color.g = 200;
        color.b = uint8_t(i * 6);
        color.a = 255;
        renderers.push_back(
            MakeRenderer(MakeMesh(color), Vector3f(-0.95f + 0.22f * float(i % 5), -0.95f + 0.24f * float(i / 5), 0)));
    }
    // 10 slots of one combined static-batch mesh, drawn from the identity root.
    ColorRGBA32 blue;
    blue.b = 255;
    blue.a = 255;
    Mesh* combined = MakeMesh(blue, 10, 0, 0.0f);
    for (int i = 0; i < 10; ++i)
    {
        // Each sub-mesh placed over the right side by its own vertices.
        MeshRenderer* renderer = MakeRenderer(combined, Vector3f(0, 0, 0));
        renderer->SetSubsetIndex(0, uint32_t(i));
        renderers.push_back(renderer);
    }
    {
        std::vector<Vector3f> positions(30);
        for (int s = 0; s < 10; ++s)
        {
            const float x = 0.15f + 0.16f * float(s % 5), y = -0.9f + 0.3f * float(s / 5);
            positions[size_t(3 * s)] = Vector3f(x, y, 0);
            positions[size_t(3 * s + 1)] = Vector3f(x + 0.12f, y, 0);
            positions[size_t(3 * s + 2)] = Vector3f(x, y + 0.2f, 0);
        }
        MeshScripting::SetVertices(*combined, positions.data(), positions.size());
    }
    // 10 too big to batch with anything.
    for (int i = 0; i < 10; ++i)
    {
        ColorRGBA32 red;
        red.r = 255;
        red.g = uint8_t(20 * i);
        red.a = 255;
        renderers.push_back(
            MakeRenderer(MakeMesh(red, 1, 320), Vector3f(0.15f + 0.16f * float(i % 5), 0.3f + 0.3f * float(i / 5), 0)));
    }

    const std::vector<uint8_t> alone = DrawFrame(renderers, false);
    const int aloneDraws = m_DrawCalls;
    const std::vector<uint8_t> batched = DrawFrame(renderers, true);
    const int batchedDraws = m_DrawCalls;
    EXPECT_EQ(aloneDraws, 60);
    // One dynamic batch, one static batch, ten alone.
    EXPECT_EQ(batchedDraws, 12);
    EXPECT_EQ(m_Batches, 2);

    int lit = 0;
    int differing = 0;
    for (size_t p = 0; p < alone.size(); p += 4)
    {
        if (alone[p] != 0 || alone[p + 1] != 0 || alone[p + 2] != 0)
            ++lit;
        if (std::memcmp(&alone[p], &batched[p], 4) != 0)
            ++differing;
    }
    EXPECT_GT(lit, 200);
    EXPECT_EQ(differing, 0);
}

// A skinned renderer on the GL ES device, drawn into a 32 x 32 target read
// back from Mesa: the bar follows its second bone frame by frame. Its baked
// vertices are checked against numpy's linear blend skinning, and its
// bounds from the bones' boxes against every skinned vertex.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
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
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Meshes/BatchRenderer.h"
#include "Runtime/Meshes/CpuSkinning.h"
#include "Runtime/Meshes/MeshRenderer.h"
#include "Runtime/Meshes/MeshScriptAccess.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Tests/Runtime/GfxDevice/GLES/GLESTestSupport.h"
#include "Tests/Runtime/Shaders/ShaderAssetTestSupport.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
// Edge of the square target in pixels. One pixel spans 2 / 32 = 0.0625 in normalised device
// coordinates, so the points the tests probe must lie further than that from the edges of the bar.
constexpr int kSize = 32;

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

// Gives each property name the same id, -1. That is enough here because NoValues answers alike for
// whatever id it is asked for.
int32_t InternNothing(const char*)
{
    return -1;
}

// A value source that answers zero for everything. The program's one uniform is the matrix, which
// DrawFrame sets through the device's view, projection and world matrices, so no value from here
// affects the picture.
class NoValues final : public GpuProgramValueSource
{
public:
    float GetValue(int32_t) const override { return 0.0f; }
    const float* GetVector(int32_t) const override { return m_Zero; }
    const float* GetArray(int32_t, int, int& outCount) const override
    {
        // The count goes to zero together with the null pointer, so a caller that loops over the
        // count reads nothing through it.
        outCount = 0;
        return nullptr;
    }
    // Writes 80 bytes without knowing the size of out, so the caller must provide at least that
    // much room.
    void PrepareTexture(int32_t, int, int, uint8_t* out) const override { std::memset(out, 0, 80); }
    uint32_t GetBuffer(int32_t) const override { return 0; }

private:
    float m_Zero[4] = {};
};

class SkinnedMeshGl : public GLESTest::ContextFixture
{
protected:
    void SetUp() override
    {
        ContextFixture::SetUp();
        // A fatal assertion inside the base SetUp returns only from that function, so it has to be
        // asked about here before the context is used.
        if (HasFatalFailure())
            return;
        GraphicsCaps caps;
        ASSERT_TRUE(InitializeGfxDeviceCaps(caps));
        // Set after the query, so it overrides what was reported, and before the device is
        // constructed from caps.
        caps.hasFixedFunction = true;
        auto device = std::make_unique<GfxDeviceGLES20>(caps);
        // The raw pointer is taken before the move on the next line gives the device away;
        // m_Device does not own it.
        m_Device = device.get();
        SetGfxDevice(std::move(device));
        std::vector<ClassBinding> more(GetMeshesClassBindings().begin(), GetMeshesClassBindings().end());
        more.insert(more.end(), GetRendererClassBindings().begin(), GetRendererClassBindings().end());
        m_More = more;
        StartShaderAssetObjectModel(m_Bindings, m_Folder.Path(), m_More);
        // Order matters from here to the dispatch table: message identifiers first, then each
        // renderer class's initialiser, and the table last, once both are in place.
        ReleaseMessageHandler();
        InitializeMessageIdentifiers();
        for (const ClassBinding& binding : GetRendererClassBindings())
            if (binding.initialize)
                binding.initialize();
        BuildMessageDispatchTable();
        InstallSkinningRoutines();

        glGenFramebuffers(1, &m_Target);
        glGenRenderbuffers(1, &m_TargetColor);
        glBindRenderbuffer(GL_RENDERBUFFER, m_TargetColor);
        // The colour buffer is an offscreen RGBA8 one of known size, so the pixels read back don't
        // depend on a window.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8_OES, kSize, kSize);
        glBindFramebuffer(GL_FRAMEBUFFER, m_Target);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_TargetColor);
        ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
        SetDefaultFramebufferName(m_Target);
        m_Device->SetViewport(0, 0, kSize, kSize);
        InstallGpuProgramNameInterner(&InternNothing);
        // Building the program also fills m_Info, whose parameters and channel bindings are used
        // below and again in DrawFrame. The interner must be installed before this.
        m_Program = std::make_unique<GlslGpuProgramGLES20>(kVertexColorProgram, m_Info);
        ASSERT_TRUE(m_Program->IsSupported());
        // At least one byte is reserved, so data() gives a usable pointer even when the program
        // has no values.
        m_Values.resize(size_t(std::max(m_Info.parameters->GetValuesSize(), 1)));
        m_Info.parameters->PrepareValues(NoValues(), m_Values.data());
    }
    void TearDown() override
    {
        // The program goes first, while the context it was created in still exists; the base
        // TearDown, which ends the fixture's context, comes last.
        m_Program.reset();
        InstallGpuProgramNameInterner(nullptr);
        StopShaderAssetObjectModel();
        SkinnedMeshRenderer::CleanupClass();
        Renderer::CleanupClass();
        ReleaseMessageHandler();
        InstallBatchingRoutines(BatchingRoutines());
        // SetUp can stop early, so the context may be null or not current, and the GL deletions
        // are only valid with a current one.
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
        // The object goes through creation, Reset and FinishLoad in that order before it is handed
        // out. The cast holds because the object was created from T's own class id.
        Object* object = CreateObjectFromCode(T::kClassId, 0, kMemBaseObject, kCreateObjectDefault);
        object->Reset();
        object->FinishLoad(kFinishLoadCreatedFromCode);
        return static_cast<T*>(object);
    }

    // Makes an active game object with a single transform. The transform is attached and
    // positioned before Activate, so activation already finds it in place.
    Transform* NewTransformed(const char* name, Vector3f position)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name);
        auto* transform = New<Transform>();
        gameObject->AttachComponent(*transform);
        transform->SetPosition(position);
        gameObject->Activate();
        return transform;
    }

    /// A white bar from x = -0.8 to 0.8, y = -0.2 to 0.2, cut in four
    /// columns: the left column follows bone 0, the right bone 1, the inner
    /// vertices both.
    Mesh* MakeBar()
    {
        auto* mesh = New<Mesh>();
        std::vector<Vector3f> positions;
        for (int c = 0; c < 5; ++c)
        {
            // Columns stand at x = -0.8, -0.4, 0, 0.4 and 0.8. Column c owns vertex 2c at the
            // bottom and 2c + 1 at the top, which the index and weight loops rely on.
            positions.emplace_back(-0.8f + 0.4f * float(c), -0.2f, 0.0f);
            positions.emplace_back(-0.8f + 0.4f * float(c), 0.2f, 0.0f);
        }
        MeshScripting::SetVertices(*mesh, positions.data(), positions.size());
        std::vector<ColorRGBA32> colors(positions.size());
        for (ColorRGBA32& color : colors)
            color.r = color.g = color.b = color.a = 255;
        MeshScripting::SetColors32(*mesh, colors.data(), colors.size());
        std::vector<int32_t> triangles;
        for (int c = 0; c < 4; ++c)
        {
            const int a = 2 * c;
            // Two counter-clockwise triangles per cell. For c = 1, a is 2 and they are (2, 4, 3)
            // and (3, 4, 5).
            triangles.insert(triangles.end(), {a, a + 2, a + 1, a + 1, a + 2, a + 3});
        }
        mesh->SetIndicesFromInts(triangles.data(), triangles.size(), 0, kMeshTriangles);
        std::vector<BoneInfluence> influences(positions.size());
        for (size_t v = 0; v < positions.size(); ++v)
        {
            // The integer division turns a vertex into its column, so both vertices of a column
            // share a weight: vertices 4 and 5 give 2 / 4 = 0.5, and the two weights add up to 1.
            const float t = float(v / 2) / 4.0f;
            influences[v].weight[0] = 1.0f - t;
            influences[v].weight[1] = t;
            influences[v].boneIndex[0] = 0;
            influences[v].boneIndex[1] = 1;
        }
        mesh->SetBoneWeights(influences.data(), influences.size());
        Matrix4x4f poses[2];
        poses[0].SetIdentity();
        poses[1].SetIdentity();
        poses[1].m_Data[12] = -0.8f;  // bone 1 rests at the right end
        mesh->SetBindposes(poses, 2);
        mesh->RecalculateBounds();
        return mesh;
    }

    // Skins, draws and reads back one frame. With identity view and projection, world x and y are
    // the normalised device coordinates Lit takes. The renderer must already be visible, or the
    // pass has nothing to skin for it.
    std::vector<uint8_t> DrawFrame(SkinnedMeshRenderer& renderer)
    {
        Matrix4x4f identity;
        identity.SetIdentity();
        // Only the first entry of each array is given; aggregate initialisation leaves the other
        // program kinds null.
        GpuProgram* programs[kGpuProgramKindCount] = {m_Program.get()};
        const GpuProgramParameters* parameters[kGpuProgramKindCount] = {m_Info.parameters};
        const uint8_t* data[kGpuProgramKindCount] = {m_Values.data()};
        m_Device->SetViewMatrix(identity);
        m_Device->SetProjectionMatrix(identity);
        m_Device->SetShadersThreadable(programs, parameters, data);
        m_Device->Clear(kClearColor, ColorRGBAf(0.0f, 0.0f, 0.0f, 1.0f), 1.0f, 0);
        SkinnedMeshRenderer::SkinVisibleRenderers(true, nullptr);
        // The box is dropped. The call is made so that the world matrix and transform type read on
        // the next line are current.
        renderer.GetWorldAABB();
        SetWorldMatrixOnDevice(renderer.GetWorldMatrix(), renderer.GetTransformType());
        renderer.Render(0, *m_Info.channelBindings);
        std::vector<uint8_t> pixels(size_t(kSize * kSize * 4));
        // glReadPixels reads whichever framebuffer is bound, so the target is bound again after
        // the drawing calls.
        glBindFramebuffer(GL_FRAMEBUFFER, m_Target);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }

    /// Whether the pixel at normalised device coordinates (x, y) is lit.
    static bool Lit(const std::vector<uint8_t>& pixels, float x, float y)
    {
        // For (0.7, 0) this gives px = int(27.2) = 27 and py = 16, so the red byte is at (16 * 32
        // + 27) * 4 = 2156. Both coordinates must stay below 1, since 1 maps to 32, past the last
        // pixel. Row 0 is the bottom one, matching y upwards.
        const int px = int((x + 1.0f) * 0.5f * kSize);
        const int py = int((y + 1.0f) * 0.5f * kSize);
        return pixels[size_t((py * kSize + px) * 4)] > 128;
    }

    GfxDeviceGLES20* m_Device = nullptr;
    GLuint m_Target = 0;
    GLuint m_TargetColor = 0;
    GpuProgramCreateInfo m_Info;
    std::unique_ptr<GlslGpuProgramGLES20> m_Program;
    // DrawFrame passes the device a raw pointer into this, so it must not be resized between that
    // call and the draw.
    std::vector<uint8_t> m_Values;
    ScratchFolder m_Folder;
    std::vector<ClassBinding> m_Bindings;
    std::vector<ClassBinding> m_More;
};

// The sixteen elements in storage order on one line. Nine significant digits are enough for a
// float to survive the trip through text unchanged.
std::string MatrixLine(const Matrix4x4f& m)
{
    std::string line;
    char number[32];
    for (float v : m.m_Data)
    {
        std::snprintf(number, sizeof number, "%.9g ", double(v));
        line += number;
    }
    return line + "\n";
}
}  // namespace

TEST_F(SkinnedMeshGl, ATwoBoneBarFollowsItsBonesFrameByFrame)
{
    Mesh* bar = MakeBar();
    Transform* self = NewTransformed("skinned", Vector3f(0, 0, 0));
    auto* renderer = New<SkinnedMeshRenderer>();
    self->GetGameObject()->AttachComponent(*renderer);
    renderer->SetMesh(bar);
    renderer->SetQuality(2);
    Transform* b0 = NewTransformed("b0", Vector3f(0, 0, 0));
    // At 0.8 bone 1 cancels its bind pose of -0.8, so with no lift the bar is drawn as it was
    // built.
    Transform* b1 = NewTransformed("b1", Vector3f(0.8f, 0, 0));
    dynamic_array<PPtr<Transform>> bones;
    bones.push_back(PPtr<Transform>(b0));
    bones.push_back(PPtr<Transform>(b1));
    renderer->SetBones(bones);
    // Marks the renderer visible directly, as no camera culls in this test.
    renderer->HandleBecameVisible();

    struct Frame
    {
        float lift;
        bool middle;  // (0.7, 0)
        bool above;   // (0.7, 0.6)
        bool below;   // (0.7, -0.6)
    };
    // With a lift of 0.6 the columns at 0.4 and 0.8 rise by 0.45 and 0.6, so at x = 0.7 the bar
    // rises by 0.5625 and covers y from 0.3625 to 0.7625: 0.6 is lit and 0 is dark. The last frame
    // returns to zero to show that lifts don't add up from frame to frame.
    for (const Frame& f : {Frame{0.0f, true, false, false}, Frame{0.6f, false, true, false},
                           Frame{-0.6f, false, false, true}, Frame{0.0f, true, false, false}})
    {
        b1->SetPosition(Vector3f(0.8f, f.lift, 0));
        const std::vector<uint8_t> pixels = DrawFrame(*renderer);
        EXPECT_TRUE(Lit(pixels, -0.7f, 0.0f)) << f.lift;  // bone 0's end stays
        EXPECT_EQ(Lit(pixels, 0.7f, 0.0f), f.middle) << f.lift;
        EXPECT_EQ(Lit(pixels, 0.7f, 0.6f), f.above) << f.lift;
        EXPECT_EQ(Lit(pixels, 0.7f, -0.6f), f.below) << f.lift;
    }
}

TEST_F(SkinnedMeshGl, BakedVerticesMatchNumpyAndTheBoneBoundsHoldThem)
{
    Mesh* bar = MakeBar();
    Transform* self = NewTransformed("skinned", Vector3f(0.5f, -1.0f, 2.0f));
    // A turned and shifted renderer makes its inverse matrix matter in the result; bone 1 also
    // gets a rotation and a non-uniform scale below.
    self->SetRotation(EulerToQuaternion(Vector3f(0.3f, -0.2f, 0.9f)));
    auto* renderer = New<SkinnedMeshRenderer>();
    self->GetGameObject()->AttachComponent(*renderer);
    renderer->SetMesh(bar);
    renderer->SetQuality(4);
    Transform* b0 = NewTransformed("b0", Vector3f(0.5f, -1.0f, 2.0f));
    Transform* b1 = NewTransformed("b1", Vector3f(1.7f, 0.4f, 2.5f));
    b1->SetRotation(EulerToQuaternion(Vector3f(0.0f, 0.8f, -0.5f)));
    b1->SetLocalScale(Vector3f(1.5f, 0.5f, 2.0f));
    dynamic_array<PPtr<Transform>> bones;
    bones.push_back(PPtr<Transform>(b0));
    bones.push_back(PPtr<Transform>(b1));
    renderer->SetBones(bones);

    Mesh* baked = New<Mesh>();
    renderer->BakeMesh(*baked);
    ASSERT_EQ(baked->GetVertexCount(), bar->GetVertexCount());
    std::vector<Vector3f> positions(baked->GetVertexCount());
    baked->ExtractVertexArray(positions.data());

    // numpy's answer for the same inputs.
    std::vector<Vector3f> source(bar->GetVertexCount());
    bar->ExtractVertexArray(source.data());
    const std::string input = m_Folder.Path() + "/skin.txt";
    {
        // The block closes the stream, so the whole file is on disk before the Python process
        // opens it.
        std::ofstream out(input);
        // The script's input order: the renderer's unscaled inverse, the bone count, both bone
        // matrices, both bind poses, then one line per vertex with its position and four weight
        // and index pairs.
        out << MatrixLine(self->GetWorldToLocalMatrixNoScale()) << "2\n"
            << MatrixLine(b0->GetLocalToWorldMatrix()) << MatrixLine(b1->GetLocalToWorldMatrix())
            << MatrixLine(bar->GetBindPose()[0]) << MatrixLine(bar->GetBindPose()[1]);
        for (size_t v = 0; v < source.size(); ++v)
        {
            char line[256];
            const BoneInfluence& i = bar->GetSkin()[v];
            std::snprintf(line, sizeof line, "%.9g %.9g %.9g %.9g %d %.9g %d %.9g %d %.9g %d\n", double(source[v].x),
                          double(source[v].y), double(source[v].z), double(i.weight[0]), i.boneIndex[0],
                          double(i.weight[1]), i.boneIndex[1], double(i.weight[2]), i.boneIndex[2],
                          double(i.weight[3]), i.boneIndex[3]);
            out << line;
        }
    }
    const std::string command = std::string(VORNA_DEBIAN_PYTHON3) + " " + VORNA_SKINNING_ORACLE + " " + input;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    for (size_t v = 0; v < positions.size(); ++v)
    {
        double x = 0, y = 0, z = 0;
        // One line is expected per vertex, in input order. A missing or malformed line stops the
        // test here instead of comparing against zeros.
        ASSERT_EQ(std::fscanf(pipe, "%lf %lf %lf", &x, &y, &z), 3) << v;
        EXPECT_NEAR(positions[v].x, x, 1e-5) << v;
        EXPECT_NEAR(positions[v].y, y, 1e-5) << v;
        EXPECT_NEAR(positions[v].z, z, 1e-5) << v;
    }
    // A non-zero exit status fails the test even when all the numbers matched.
    EXPECT_EQ(pclose(pipe), 0);

    // The live world bounds from the bones' boxes hold every skinned vertex
    // (the baked ones, brought back into the world).
    renderer->SetUpdateWhenOffscreen(true);
    const AABB world = renderer->GetWorldAABB();
    // BakeMesh works relative to the renderer without its scale, so the way back to the world must
    // leave the scale out too.
    Matrix4x4f toWorld = self->GetLocalToWorldMatrixNoScale();
    for (const Vector3f& p : positions)
    {
        const Vector3f w = toWorld.MultiplyPoint3(p);
        for (int axis = 0; axis < 3; ++axis)
        {
            // The slack absorbs float rounding from the two routes, box and vertex, through
            // different matrix products.
            EXPECT_GE(w[axis], world.GetMin()[axis] - 1e-4f);
            EXPECT_LE(w[axis], world.GetMax()[axis] + 1e-4f);
        }
    }
}

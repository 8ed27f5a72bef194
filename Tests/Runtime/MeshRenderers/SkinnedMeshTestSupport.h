#pragma once
// Skinned renderers over the recording device: a test Animator under class
// id 95, a recording animation module and physics module, a device that can
// offer a GPU skinning info, and builders of two-bone and blend-shape meshes.
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Runtime/Core/Managers/ManagerClasses.h"
#include "Runtime/GfxDevice/BatchingRoutines.h"
#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/Meshes/CpuSkinning.h"
#include "Runtime/Meshes/RendererAnimationBindings.h"
#include "Runtime/Meshes/SkinJobRecord.h"
#include "Runtime/Meshes/SkinnedMeshRenderer.h"
#include "Runtime/Player/ModuleInterfaces.h"
#include "Runtime/Player/QualitySettings.h"
#include "Tests/Runtime/MeshRenderers/RendererTestSupport.h"

namespace SkinTesting
{
/// The Animator the renderers look for (class id 95).
class Animator : public Vorna::Component
{
    VORNA_STAND_IN_CLASS(Animator, 95)
public:
    explicit Animator(int label) : Component(label) {}
};

/// A pose the recording module hands out: world matrices per node.
struct Pose
{
    std::vector<Matrix4x4f> nodes;
};

/// The animation module: records each call; the pose's node matrices are
/// the skeleton's world matrices.
class RecordingAnimation : public IAnimation
{
public:
    bool BonePathHashesToIndices(Object&, const uint32_t* hashes, size_t count, uint16_t* out) override
    {
        calls.push_back("BonePathHashesToIndices " + std::to_string(count));
        for (size_t i = 0; i < count; ++i)
        {
            if (hashes[i] >= pose.nodes.size())
                return false;
            out[i] = uint16_t(hashes[i]);  // the tests' hashes are node numbers
        }
        return true;
    }
    bool CalculateSkinMatrices(Object&, const uint16_t* indices, size_t count, Matrix4x4f* out) override
    {
        calls.push_back("CalculateSkinMatrices " + std::to_string(count));
        for (size_t i = 0; i < count; ++i)
            out[i] = pose.nodes[indices[i]];
        return true;
    }
    SkinMatricesTaskFunction GetCalculateSkinMatricesTask() override { return offerTask ? &Task : nullptr; }
    const void* GetGlobalSkeletonPose(Object&) override { return offerPose ? &pose : nullptr; }

    static int32_t Task(void* argument)
    {
        auto& job = *static_cast<SkinMatrixJobRecord*>(argument);
        const Pose& pose = *static_cast<const Pose*>(job.skeletonPose);
        for (int i = 0; i < job.boneCount; ++i)
        {
            Matrix4x4f m;
            MultiplyMatrices4x4(job.rootMatrix, pose.nodes[job.skeletonIndices[i]], m);
            Matrix4x4f bind;
            std::memcpy(bind.m_Data, job.bindPoses + 16 * i, 64);
            MultiplyMatrices4x4(m, bind, job.output[i]);
        }
        taskRuns.fetch_add(1);
        return 0;
    }

    Pose pose;
    bool offerTask = true;
    bool offerPose = true;
    std::vector<std::string> calls;
    static inline std::atomic<int> taskRuns{0};
};

/// The physics module's cloth hand-over.
class ClothPhysics : public IPhysics
{
public:
    PhysicsMemoryStream* CookMeshToNewStream(const Mesh&, PhysicsMeshKind) override { return nullptr; }
    PhysicsKitMesh* CreateNxMesh(PhysicsMeshKind, PhysicsMemoryStream&) override { return nullptr; }
    void DeleteMemoryStream(PhysicsMemoryStream*) override {}
    PhysicsKitMesh* CreateNxMeshFromMesh(const Mesh&, PhysicsMeshKind, const Matrix4x4f&, int) override { return nullptr; }
    void ReleaseNxTriangleMesh(PhysicsKitMesh*) override {}
    void ReleaseNxConvexMesh(PhysicsKitMesh*) override {}
    void UpdateSkinnedCloth(Object* cloth, const void* vertices, const void* normals, const void* tangents,
                            int stride) override
    {
        Handover h;
        h.cloth = cloth;
        h.vertices = vertices;
        h.normals = normals;
        h.tangents = tangents;
        h.stride = stride;
        std::memcpy(h.first, vertices, sizeof h.first);
        handovers.push_back(h);
    }
    struct Handover
    {
        Object* cloth = nullptr;
        const void* vertices = nullptr;
        const void* normals = nullptr;
        const void* tangents = nullptr;
        int stride = 0;
        float first[3] = {};
    };
    std::vector<Handover> handovers;
};

/// A skinning info whose destination is a block of its own.
struct TestGpuSkinningInfo final : GpuSkinningInfo
{
    void* AcquireDestination() override { return nullptr; }
    void ReleaseDestination() override {}
};

/// The recording device, offering a GPU skinning info when asked to.
class GpuOfferingDevice final : public RecordingGfxDevice
{
public:
    using RecordingGfxDevice::RecordingGfxDevice;
    GpuSkinningInfo* CreateGpuSkinningInfo() override
    {
        RecordingGfxDevice::CreateGpuSkinningInfo();
        if (!offer)
            return nullptr;
        infos.push_back(std::make_unique<TestGpuSkinningInfo>());
        return infos.back().get();
    }
    void DeleteGpuSkinningInfo(GpuSkinningInfo* info) override
    {
        for (auto& owned : infos)
            if (owned.get() == info)
                owned.reset();
    }
    bool offer = false;
    std::vector<std::unique_ptr<TestGpuSkinningInfo>> infos;
};

inline Matrix4x4f Translation(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetIdentity();
    m.m_Data[12] = x;
    m.m_Data[13] = y;
    m.m_Data[14] = z;
    return m;
}

/// Bindings of a pass that reads the channels of the mask.
inline ChannelBindings PassBindings(uint32_t channelMask = 1)
{
    ChannelBindings bindings;
    for (int channel = 0; channel < 6; ++channel)
        if ((channelMask & (1u << channel)) != 0)
            bindings.Bind(channel, ChannelBindings::GetDefaultSlot(channel));
    return bindings;
}

class SkinnedTest : public RendererTest
{
protected:
    std::unique_ptr<RecordingGfxDevice> MakeDevice(const GraphicsCaps& caps) override
    {
        auto device = std::make_unique<GpuOfferingDevice>(std::make_unique<GfxDeviceNull>(caps));
        m_Gpu = device.get();
        return device;
    }
    void AddClassBindings(std::vector<ClassBinding>& more) override { more.push_back(BindClass<Animator>()); }
    void SetUp() override
    {
        RendererTest::SetUp();
        InstallSkinningRoutines();
        SetAnimationModule(&animation);
        SetPhysicsModule(&physics);
        RecordingAnimation::taskRuns = 0;
    }
    void TearDown() override
    {
        SetPlayModeActive(false);
        SetAnimationModule(nullptr);
        SetPhysicsModule(nullptr);
        SkinnedMeshRenderer::CleanupClass();
        RendererTest::TearDown();
    }

    /// An active game object with a transform and a skinned renderer of the
    /// mesh, under parent when given.
    SkinnedMeshRenderer* MakeSkinned(Mesh* mesh, Transform* parent = nullptr, const char* name = "skinned")
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name);
        auto* transform = New<Transform>();
        gameObject->AttachComponent(*transform);
        if (parent)
            transform->SetParent(parent);
        auto* renderer = New<SkinnedMeshRenderer>();
        gameObject->AttachComponent(*renderer);
        gameObject->Activate();
        if (mesh)
            renderer->SetMesh(mesh);
        return renderer;
    }

    Transform* MakeBone(const char* name, Vector3f position, Transform* parent = nullptr)
    {
        Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode(name);
        auto* transform = New<Transform>();
        gameObject->AttachComponent(*transform);
        if (parent)
            transform->SetParent(parent);
        transform->SetPosition(position);
        gameObject->Activate();
        return transform;
    }

    /// Six vertices along x from 0 to 2 (y alternating 0 and 1), normals
    /// +z, tangents +x; bone 0 at the origin, bone 1 at (1, 0, 0); the first
    /// two vertices follow bone 0, the last two bone 1, the middle two both
    /// at half weight. Bone name hashes are 0 and 1.
    Mesh* MakeTwoBoneMesh(bool tangents = true)
    {
        Mesh* mesh = MakeMesh(6);
        std::vector<Vector3f> normals(6, Vector3f(0, 0, 1));
        MeshScripting::SetNormals(*mesh, normals.data(), normals.size());
        if (tangents)
        {
            std::vector<Vector4f> t(6, Vector4f(1, 0, 0, -1));
            mesh->SetTangents(t.data(), t.size());
        }
        std::vector<Vector3f> positions;
        for (int i = 0; i < 6; ++i)
            positions.emplace_back(0.4f * float(i), float(i % 2), 0.0f);
        MeshScripting::SetVertices(*mesh, positions.data(), positions.size());
        BoneInfluence influences[6];
        const float w1[6] = {0, 0, 0.5f, 0.5f, 1, 1};
        for (int i = 0; i < 6; ++i)
        {
            influences[i].weight[0] = 1.0f - w1[i];
            influences[i].weight[1] = w1[i];
            influences[i].boneIndex[0] = 0;
            influences[i].boneIndex[1] = 1;
        }
        mesh->SetBoneWeights(influences, 6);
        const Matrix4x4f poses[2] = {Translation(0, 0, 0), Translation(-1, 0, 0)};
        mesh->SetBindposes(poses, 2);
        const uint32_t hashes[2] = {0u, 1u};
        mesh->GetBoneNameHashes().assign(hashes, hashes + 2);
        mesh->RecalculateBounds();
        return mesh;
    }

    /// Adds channels with one frame each (full weight 100) moving vertex
    /// 0 by (0, 0, 1 + c).
    void AddShapes(Mesh& mesh, const std::vector<std::string>& names)
    {
        BlendShapeData& data = mesh.GetBlendShapeData();
        for (const std::string& name : names)
        {
            MeshBlendShapeChannel channel;
            channel.name.SetText(name.c_str());
            channel.nameHash = ComputeAttributeHash(name.c_str());
            channel.frameIndex = int32_t(data.shapes.size());
            channel.frameCount = 1;
            MeshBlendShape shape;
            shape.firstVertex = uint32_t(data.vertices.size());
            shape.vertexCount = 1;
            BlendShapeVertex delta;
            delta.vertex = Vector3f(0, 0, 1.0f + float(data.channels.size()));
            delta.index = 0;
            data.vertices.push_back(delta);
            data.shapes.push_back(shape);
            data.fullWeights.push_back(100.0f);
            data.channels.push_back(channel);
        }
        mesh.RefreshVertexFormat();
    }

    /// Stream 0 of the renderer's buffer as positions (stride apart).
    std::vector<Vector3f> BufferPositions(SkinnedMeshRenderer& renderer)
    {
        std::vector<Vector3f> out;
        VBO* vbo = renderer.GetVertexBuffer();
        VertexStreamMapping mapping;
        if (vbo == nullptr || !vbo->MapVertexStream(mapping, 0))
            return out;
        for (uint32_t i = 0; i < mapping.vertexCount; ++i)
        {
            Vector3f p;
            std::memcpy(&p, mapping.buffer + size_t(i) * mapping.stride, sizeof p);
            out.push_back(p);
        }
        vbo->UnmapVertexStream(0);
        return out;
    }

    /// What the renderer would see: visible to a camera.
    void See(SkinnedMeshRenderer& renderer)
    {
        Renderer::UpdatePendingSceneRegistrations();
        scene.Cull({&renderer});
    }

    GpuOfferingDevice* m_Gpu = nullptr;
    RecordingAnimation animation;
    ClothPhysics physics;
};
}  // namespace SkinTesting

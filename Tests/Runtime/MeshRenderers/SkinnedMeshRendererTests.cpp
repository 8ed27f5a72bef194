/*
 * Checks skinned renderers against a device that records its calls, covering mesh and animator
 * binding, blend shape weights, bounds, baking, the serialized bytes and the skinning pass. A
 * typical pass test builds a mesh and renderer, sets its bones, makes it visible with See, runs
 * SkinVisibleRenderers, then reads positions back from the renderer's buffer or counts device
 * calls. Visibility has to come before the pass; a renderer seen later is skinned when it is
 * drawn. Written and Read carry an object to bytes and back, and Reference works out skinned
 * positions independently of the code under test. Tests that put a manager in a global slot empty
 * the slot again at their end.
 */
#include <cstring>
#include <limits>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Core/Object/EventList.h"
#include "Runtime/Player/PlayerLoopHooks.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Scene/DestroyObject.h"
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/MeshRenderers/SkinnedMeshTestSupport.h"
#include "Tests/Runtime/Core/Object/ObjectTestSupport.h"
#include "Tests/Support/LogCapture.h"

using namespace SkinTesting;

namespace
{
using Bytes = std::vector<uint8_t>;

// Serializes the object into memory. The cached writer must be attached before TransferWrite and
// completed before the bytes are copied out, as it may still be holding the tail.
Bytes Written(Object& object)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    object.TransferWrite(transfer);
    transfer.GetCachedWriter().CompleteWriting();
    return Bytes(bytes.begin(), bytes.end());
}

// Loads the object from bytes made by Written. The input must be at least eight bytes long,
// because that many are blanked without a check.
void Read(Object& object, const Bytes& input)
{
    dynamic_array<uint8_t> bytes;
    for (uint8_t b : input)
        bytes.PushBack(b);
    // Blanks the leading eight bytes, so the loaded object takes nothing from them. A comparison
    // with the original bytes therefore has to start at offset 8.
    std::memset(bytes.data(), 0, 8);
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(0);
    // The byte count passed here is the end of the readable data, the limit that a damaged element
    // count runs into.
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    object.TransferRead(transfer);
    transfer.GetCachedReader().End();
}

// Appends the value's bytes as they lie in memory, in the machine's own byte order, so T has to be
// a plain type without padding.
template <class T>
void Put(Bytes& out, T value)
{
    const auto* p = reinterpret_cast<const uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof(T));
}

/// v skinned the reference way, in double precision: Σ w (root · bone ·
/// bind) v.
Vector3f Reference(const Matrix4x4f& root, const Matrix4x4f bones[2], const Matrix4x4f binds[2], const float w[2],
                   const Vector3f& v)
{
    // Sums in double and narrows only at the end, so the reference adds hardly any rounding of its
    // own to the tolerance of the comparison.
    double out[3] = {0, 0, 0};
    for (int b = 0; b < 2; ++b)
    {
        double m[16];
        double rb[16];
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
            {
                double s = 0;
                for (int k = 0; k < 4; ++k)
                    s += double(root.m_Data[k * 4 + r]) * double(bones[b].m_Data[c * 4 + k]);
                rb[c * 4 + r] = s;
            }
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
            {
                double s = 0;
                for (int k = 0; k < 4; ++k)
                    s += rb[k * 4 + r] * double(binds[b].m_Data[c * 4 + k]);
                m[c * 4 + r] = s;
            }
        // Only three rows are summed, with the translation from elements 12 to 14. The fourth row
        // is left out, which is right for affine matrices.
        for (int r = 0; r < 3; ++r)
            out[r] += w[b] * (m[r] * v.x + m[4 + r] * v.y + m[8 + r] * v.z + m[12 + r]);
    }
    return Vector3f(float(out[0]), float(out[1]), float(out[2]));
}
}  // namespace

// --- Rendering and mesh binding ---

TEST_F(SkinnedTest, WithoutAMeshNothingIsDrawnAndNothingLogged)
{
    SkinnedMeshRenderer* renderer = MakeSkinned(nullptr);
    LogCapture log;
    // Cleared after the renderer is made, so the counts below concern the render call alone.
    m_Device->ClearLog();
    renderer->Render(0, PassBindings());
    EXPECT_TRUE(log.Entries().empty());
    EXPECT_EQ(m_Device->CountCalls("BeginSkinning"), 0);
    EXPECT_EQ(m_Device->CountCalls("CreateVBO"), 0);
}

TEST_F(SkinnedTest, AMeshWithNeitherBonesNorShapesLogsAtEveryRender)
{
    SkinnedMeshRenderer* renderer = MakeSkinned(MakeMesh());
    LogCapture log;
    renderer->Render(0, PassBindings());
    renderer->Render(0, PassBindings());
    // Two renders give two entries: the message is not limited to the first time. No vertex buffer
    // is created on the way.
    EXPECT_EQ(log.Count("SkinnedMeshRenderer requires a mesh with skinning or blendshape information."), 2);
    EXPECT_EQ(m_Device->CountCalls("CreateVBO"), 0);
}

TEST_F(SkinnedTest, ANewMeshRelinksTheUserNodeAndClearsTheAnimatorBinding)
{
    Vorna::GameObject* top = Vorna::CreateGameObjectFromCode("rig");
    auto* topTransform = New<Transform>();
    top->AttachComponent(*topTransform);
    auto* animator = New<Animator>();
    top->AttachComponent(*animator);
    top->Activate();
    // Two nodes, one for each bind pose of the two-bone mesh; binding yields one skeleton index
    // per bone.
    animation.pose.nodes = {Translation(0, 0, 0), Translation(1, 0, 0)};

    Mesh* first = MakeTwoBoneMesh();
    Mesh* second = MakeTwoBoneMesh();
    SkinnedMeshRenderer* renderer = MakeSkinned(first, topTransform);
    EXPECT_EQ(first->GetObjectUsers().GetCount(), 1u);
    ASSERT_TRUE(SkinnedMeshRenderer::BindToAnimator(*renderer));
    EXPECT_EQ(renderer->GetBoundAnimator(), animator);
    EXPECT_EQ(renderer->GetSkeletonIndices().size(), 2u);
    EXPECT_TRUE(EventListHasCallback(*animator, &SkinnedMeshRenderer::AnimatorEventCallback, renderer));

    // Changing the mesh moves the renderer's user node from the old mesh to the new one and drops
    // the animator binding, since the skeleton indices were worked out for the old mesh's bones.
    renderer->SetMesh(second);
    EXPECT_EQ(first->GetObjectUsers().GetCount(), 0u);
    EXPECT_EQ(second->GetObjectUsers().GetCount(), 1u);
    EXPECT_EQ(renderer->GetBoundAnimator(), nullptr);
    EXPECT_TRUE(renderer->GetSkeletonIndices().empty());
    // The callback has to go along with the binding, or the animator would keep calling a renderer
    // that no longer belongs to it.
    EXPECT_FALSE(EventListHasCallback(*animator, &SkinnedMeshRenderer::AnimatorEventCallback, renderer));

    // The Animator clearing its bindings (event 3) ends the binding too.
    ASSERT_TRUE(SkinnedMeshRenderer::BindToAnimator(*renderer));
    InvokeEvent(*animator, kEventAnimatorBindingsCleared);
    EXPECT_EQ(renderer->GetBoundAnimator(), nullptr);
}

TEST_F(SkinnedTest, QualityZeroFollowsBlendWeightsAndBonesPerVertexSetTheTransformType)
{
    auto* quality = NewObject<QualitySettings>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*quality);
    quality->GetLevels() = QualitySettings::MakeDefaultLevels();
    SetManagerByIndex(kQualitySettingsSlot, quality);

    Mesh* mesh = MakeTwoBoneMesh();
    SkinnedMeshRenderer* renderer = MakeSkinned(mesh);
    // A mirrored, non-uniformly scaled root.
    TransformOf(*renderer).SetLocalScale(Vector3f(-1, 2, 1));
    struct Case
    {
        int quality;
        int blendWeights;
        int bones;
        int type;
    };
    // Quality 0 takes the count from the current level's blendWeights, while any other value is
    // used as it stands: quality 2 gives two bones even with blendWeights at 1. The transform type
    // gains the value 2 in the cases with more than one bone. Scale (-1, 2, 1) has a negative
    // product, hence the odd negative scale in each case.
    for (const Case& c : {Case{0, 1, 1, kTransformOddNegativeScale}, Case{0, 4, 4, kTransformOddNegativeScale | 2},
                          Case{0, 2, 2, kTransformOddNegativeScale | 2}, Case{1, 4, 1, kTransformOddNegativeScale},
                          Case{2, 1, 2, kTransformOddNegativeScale | 2}})
    {
        quality->GetLevels()[size_t(quality->GetCurrentIndex())].blendWeights = c.blendWeights;
        renderer->SetQuality(c.quality);
        EXPECT_EQ(renderer->GetBonesPerVertex(), c.bones) << c.quality << " " << c.blendWeights;
        // The transform type is cached, so the transform is marked dirty and the bounds are
        // fetched to have it worked out again for the new quality.
        renderer->MarkTransformDirty();
        renderer->GetWorldAABB();
        EXPECT_EQ(renderer->GetTransformType(), c.type) << c.quality << " " << c.blendWeights;
        // Stays 1 despite the root's scale, because a mesh with bone weights is drawn with a
        // matrix that has no scale in it.
        EXPECT_EQ(renderer->GetInverseScale(), 1.0f);
    }
    // The slot is global, so it is emptied to keep later tests from seeing these quality settings.
    SetManagerByIndex(kQualitySettingsSlot, nullptr);
}

TEST_F(SkinnedTest, ABlendShapeOnlyMeshUnderAScaledRootRendersWithTheFullMatrix)
{
    Mesh* mesh = MakeMesh(4);
    AddShapes(*mesh, {"smile"});
    SkinnedMeshRenderer* renderer = MakeSkinned(mesh);
    renderer->SetQuality(1);
    Transform& transform = TransformOf(*renderer);
    transform.SetPosition(Vector3f(5, 0, 0));
    transform.SetLocalScale(Vector3f(2, 2, 2));
    // Asking for the bounds brings the world matrix, transform type and inverse scale up to date.
    // Element 0 is then the x scale of 2 and element 12 the x position of 5, and the inverse scale
    // is 1 / 2.
    renderer->GetWorldAABB();
    EXPECT_EQ(renderer->GetWorldMatrix().m_Data[0], 2.0f);
    EXPECT_EQ(renderer->GetWorldMatrix().m_Data[12], 5.0f);
    EXPECT_EQ(renderer->GetTransformType(), kTransformUniformScale);
    EXPECT_FLOAT_EQ(renderer->GetInverseScale(), 0.5f);

    // Under an unscaled root: position and rotation only.
    transform.SetLocalScale(Vector3f(1, 1, 1));
    renderer->GetWorldAABB();
    EXPECT_EQ(renderer->GetWorldMatrix().m_Data[0], 1.0f);
    EXPECT_EQ(renderer->GetTransformType(), 0);

    // With bone weights, a scaled root still gives position and rotation.
    SkinnedMeshRenderer* skinned = MakeSkinned(MakeTwoBoneMesh());
    skinned->SetQuality(1);
    TransformOf(*skinned).SetLocalScale(Vector3f(3, 3, 3));
    skinned->GetWorldAABB();
    // Element 0 is 1 and not 3: the scale is left out of the renderer's matrix as soon as the mesh
    // has bone weights.
    EXPECT_EQ(skinned->GetWorldMatrix().m_Data[0], 1.0f);
    EXPECT_EQ(skinned->GetTransformType(), 0);
}

// --- Weights ---

TEST_F(SkinnedTest, BlendShapeWeightsGrowWithZerosAndReadZeroPastEitherBound)
{
    Mesh* mesh = MakeMesh(4);
    AddShapes(*mesh, {"a", "b", "c"});
    SkinnedMeshRenderer* renderer = MakeSkinned(mesh);
    // FinishLoad fits the weight array to the mesh's channel count, here three.
    renderer->FinishLoad(kFinishLoadCreatedFromCode);
    ASSERT_EQ(renderer->GetBlendShapeWeights().size(), 3u);

    LogCapture log;
    // Three is the first index past the end, and -1 lies below the start. Both writes are refused
    // with a message and leave the array as it was, while the reads further down give zero without
    // one.
    renderer->SetBlendShapeWeight(3, 1.0f);
    renderer->SetBlendShapeWeight(-1, 1.0f);
    const std::vector<LogCapture::Entry> entries = log.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].message, "Array index (3) is out of bounds (size=3)");
    EXPECT_EQ(entries[1].message, "Array index (-1) is out of bounds (size=3)");

    renderer->SetBlendShapeWeight(1, 40.0f);
    EXPECT_EQ(renderer->GetBlendShapeWeight(1), 40.0f);
    EXPECT_EQ(renderer->GetBlendShapeWeight(3), 0.0f);
    EXPECT_EQ(renderer->GetBlendShapeWeight(-1), 0.0f);

    // A mesh with fewer channels: the array keeps its length until the next
    // FinishLoad, and reads stop at the new count.
    Mesh* fewer = MakeMesh(4);
    AddShapes(*fewer, {"a"});
    renderer->SetMesh(fewer);
    EXPECT_EQ(renderer->GetBlendShapeWeights().size(), 3u);
    // Slot 1 still holds 40, but the mesh now has a single channel, so the read gives zero.
    EXPECT_EQ(renderer->GetBlendShapeWeight(1), 0.0f);
    renderer->FinishLoad(kFinishLoadCreatedFromCode);
    EXPECT_EQ(renderer->GetBlendShapeWeights().size(), 1u);

    // A shorter array grows to the count with zeros first.
    Mesh* more = MakeMesh(4);
    AddShapes(*more, {"a", "b", "c", "d"});
    renderer->SetMesh(more);
    // The array had one entry and the mesh has four channels, so it is first grown to four and
    // then slot 2 is written. Slot 3 shows the zero fill.
    renderer->SetBlendShapeWeight(2, 7.0f);
    ASSERT_EQ(renderer->GetBlendShapeWeights().size(), 4u);
    EXPECT_EQ(renderer->GetBlendShapeWeights()[3], 0.0f);
    EXPECT_EQ(renderer->GetBlendShapeWeight(2), 7.0f);
}

// --- Bounds ---

TEST_F(SkinnedTest, LocalBoundsAreLiveWithUpdateWhenOffscreenAndStoredWithout)
{
    Mesh* mesh = MakeTwoBoneMesh();
    SkinnedMeshRenderer* renderer = MakeSkinned(mesh);
    Transform& self = TransformOf(*renderer);
    // Both bones are children of the renderer's transform, and bone 1 starts at x = 1, so the mesh
    // begins in its rest shape, which reaches x = 2.
    Transform* b0 = MakeBone("b0", Vector3f(0, 0, 0), &self);
    Transform* b1 = MakeBone("b1", Vector3f(1, 0, 0), &self);
    renderer->SetBones(dynamic_array<PPtr<Transform>>());
    dynamic_array<PPtr<Transform>> bones;
    bones.push_back(PPtr<Transform>(b0));
    bones.push_back(PPtr<Transform>(b1));
    renderer->SetBones(bones);

    const AABB stored = renderer->GetLocalAABB();  // computed once from the bones
    // Computing the box clears the dirty flag, so later calls give back the stored box until
    // something asks for a live one.
    EXPECT_FALSE(renderer->IsDirtyAABB());
    EXPECT_NEAR(stored.GetMax().x, 2.0f, 1e-5f);
    b1->SetPosition(Vector3f(3, 0, 0));  // the last vertices move by 2
    renderer->MarkTransformDirty();
    EXPECT_NEAR(renderer->GetLocalAABB().GetMax().x, 2.0f, 1e-5f);  // the stored box stays
    renderer->SetUpdateWhenOffscreen(true);
    // Bone 1 went from x = 1 to x = 3, so the far end of the mesh moves from 2 to 4, and the live
    // box follows it where the stored one did not.
    EXPECT_NEAR(renderer->GetLocalAABB().GetMax().x, 4.0f, 1e-5f);

    // SetLocalAABB clears the dirty flag for good: a new mesh does not set it.
    renderer->SetUpdateWhenOffscreen(false);
    renderer->SetLocalAABB(AABB(Vector3f(9, 9, 9), Vector3f(1, 1, 1)));
    renderer->SetMesh(MakeTwoBoneMesh());
    EXPECT_FALSE(renderer->IsDirtyAABB());
    // The box set by hand survives the change of mesh, because the cleared flag means it is not
    // recomputed.
    EXPECT_EQ(renderer->GetLocalAABB().m_Center, Vector3f(9, 9, 9));
}

TEST_F(SkinnedTest, BoundsFromBoneBoxesHoldEverySkinnedVertex)
{
    Mesh* mesh = MakeTwoBoneMesh();
    SkinnedMeshRenderer* renderer = MakeSkinned(mesh);
    renderer->SetQuality(2);
    Transform& self = TransformOf(*renderer);
    Transform* b0 = MakeBone("b0", Vector3f(0, 0, 0), &self);
    Transform* b1 = MakeBone("b1", Vector3f(1, 0, 0), &self);
    // The turn moves the vertices that follow bone 1 off the axes, so the transformed bone boxes
    // have to grow to keep holding them.
    b1->SetRotation(EulerToQuaternion(Vector3f(0, 0, 0.7f)));
    dynamic_array<PPtr<Transform>> bones;
    bones.push_back(PPtr<Transform>(b0));
    bones.push_back(PPtr<Transform>(b1));
    renderer->SetBones(bones);
    renderer->SetUpdateWhenOffscreen(true);
    const AABB world = renderer->GetWorldAABB();

    Mesh* baked = New<Mesh>();
    renderer->BakeMesh(*baked);
    std::vector<Vector3f> positions(baked->GetVertexCount());
    baked->ExtractVertexArray(positions.data());
    ASSERT_EQ(positions.size(), 6u);
    // Baked positions are in the renderer's space and the box is in the world's. Comparing them
    // directly holds only while the renderer sits at the origin without rotation.
    for (const Vector3f& p : positions)
        for (int axis = 0; axis < 3; ++axis)
        {
            EXPECT_GE(p[axis], world.GetMin()[axis] - 1e-5f);
            EXPECT_LE(p[axis], world.GetMax()[axis] + 1e-5f);
        }
}

// --- Baking ---

TEST_F(SkinnedTest, BakeMeshIgnoresTheRootBoneAndLeavesNoBoneWeights)
{
    Mesh* mesh = MakeTwoBoneMesh();
    SkinnedMeshRenderer* renderer = MakeSkinned(mesh);
    renderer->SetQuality(2);
    Transform& self = TransformOf(*renderer);
    self.SetPosition(Vector3f(10, 0, 0));
    self.SetLocalScale(Vector3f(3, 3, 3));  // baked without the renderer's scale
    Transform* b0 = MakeBone("b0", Vector3f(10, 0, 0));
    Transform* b1 = MakeBone("b1", Vector3f(11, 2, 0));
    // Placed far away on purpose. Relative to the renderer, vertex 0 bakes to x = 10 - 10 = 0;
    // relative to this bone it would be 10 + 50 = 60.
    Transform* root = MakeBone("root", Vector3f(-50, 0, 0));
    dynamic_array<PPtr<Transform>> bones;
    bones.push_back(PPtr<Transform>(b0));
    bones.push_back(PPtr<Transform>(b1));
    renderer->SetBones(bones);
    renderer->SetRootBone(PPtr<Transform>(root));

    Mesh* baked = New<Mesh>();
    renderer->BakeMesh(*baked);
    // The root bone is ignored only for the bake; the renderer still has it afterwards.
    EXPECT_EQ(renderer->GetRootBone().GetInstanceId(), root->GetInstanceId());
    EXPECT_TRUE(baked->GetSkin().empty());
    ASSERT_EQ(baked->GetVertexCount(), 6u);
    EXPECT_EQ(baked->GetSubMeshCount(), mesh->GetSubMeshCount());
    EXPECT_EQ(baked->GetTotalIndexCount(), mesh->GetTotalIndexCount());

    std::vector<Vector3f> source(6);
    std::vector<Vector3f> positions(6);
    mesh->ExtractVertexArray(source.data());
    baked->ExtractVertexArray(positions.data());
    // The inverse without scale, matching the bake: the renderer's scale of 3 must not shrink the
    // result.
    const Matrix4x4f rootMatrix = self.GetWorldToLocalMatrixNoScale();
    const Matrix4x4f boneWorld[2] = {b0->GetLocalToWorldMatrix(), b1->GetLocalToWorldMatrix()};
    const Matrix4x4f binds[2] = {mesh->GetBindPose()[0], mesh->GetBindPose()[1]};
    // The weight of bone 1 for each vertex: the first pair follows bone 0, the middle pair both
    // equally and the last pair bone 1. These must agree with what MakeTwoBoneMesh assigns.
    const float w1[6] = {0, 0, 0.5f, 0.5f, 1, 1};
    for (size_t i = 0; i < 6; ++i)
    {
        const float w[2] = {1.0f - w1[i], w1[i]};
        // For vertex 5, at x = 2 and y = 1 with all its weight on bone 1, x is 2 - 1 + 11 - 10 = 2
        // and y is 1 + 2 = 3.
        const Vector3f expected = Reference(rootMatrix, boneWorld, binds, w, source[i]);
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_NEAR(positions[i][axis], expected[axis], 1e-5f) << i << " " << axis;
    }
    // The baked box holds the baked vertices.
    const AABB box = baked->GetLocalAABB();
    for (const Vector3f& p : positions)
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_LE(std::fabs(p[axis] - box.m_Center[axis]), box.m_Extent[axis] + 1e-5f);

    // Baking into the source mesh itself reads the influences before they go.
    renderer->BakeMesh(*mesh);
    // The weights must be gone after baking in place, as the vertices are already deformed and
    // would be skinned twice otherwise.
    EXPECT_TRUE(mesh->GetSkin().empty());
    std::vector<Vector3f> again(6);
    mesh->ExtractVertexArray(again.data());
    for (size_t i = 0; i < 6; ++i)
        EXPECT_NEAR(again[i].x, positions[i].x, 1e-5f);
}

TEST_F(SkinnedTest, ADeletedMeshLeavesNoCachedMeshAndNoShapes)
{
    Mesh* mesh = MakeMesh(4);
    AddShapes(*mesh, {"a", "b"});
    SkinnedMeshRenderer* renderer = MakeSkinned(mesh);
    EXPECT_EQ(renderer->GetBlendShapeCount(), 2);
    DestroySingleObject(mesh);
    // The renderer holds a direct pointer to the mesh besides the reference, and the mesh's
    // destruction has to reset it. The shape count then reads as zero.
    EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
    EXPECT_EQ(renderer->GetBlendShapeCount(), 0);
    renderer->Render(0, PassBindings());  // nothing to draw, nothing read
}

// --- Serialized form ---

TEST_F(SkinnedTest, TheSerializedFormByteForByte)
{
    Mesh* mesh = MakeTwoBoneMesh();
    SkinnedMeshRenderer* renderer = MakeSkinned(mesh);
    Transform* b0 = MakeBone("b0", Vector3f(0, 0, 0));
    dynamic_array<PPtr<Transform>> bones;
    bones.push_back(PPtr<Transform>(b0));
    // A null entry is kept in the list and written as two zero words, so the bone count stays two.
    bones.push_back(PPtr<Transform>());
    renderer->SetBones(bones);
    renderer->SetRootBone(PPtr<Transform>(b0));
    renderer->SetQuality(4);
    renderer->SetUpdateWhenOffscreen(true);
    renderer->SetLocalAABB(AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)));
    AddShapes(*mesh, {"a", "b"});
    renderer->SetMesh(mesh);
    // The renderer had no weights yet, so this write grows the array to the two channels. That is
    // why a count of 2, then 0 and 0.5, is expected below.
    renderer->SetBlendShapeWeight(1, 0.5f);

    const Bytes bytes = Written(*renderer);
    const size_t base = 68;  // the renderer part with one empty material slot
    Bytes expected;
    Put<int32_t>(expected, 4);
    // The flag takes one byte and three more pad it to the next four-byte boundary.
    expected.insert(expected.end(), {1, 0, 0, 0});
    // References as this writer stores them without a file: the instance
    // id, then a zero word.
    Put<int32_t>(expected, mesh->GetInstanceId());
    Put<int32_t>(expected, 0);
    Put<int32_t>(expected, 2);
    Put<int32_t>(expected, b0->GetInstanceId());
    Put<int32_t>(expected, 0);
    Put<int32_t>(expected, 0);
    Put<int32_t>(expected, 0);
    Put<int32_t>(expected, 2);
    Put<float>(expected, 0.0f);
    Put<float>(expected, 0.5f);
    Put<int32_t>(expected, b0->GetInstanceId());
    Put<int32_t>(expected, 0);
    for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f})
        Put<float>(expected, f);
    // The dirty flag, clear because SetLocalAABB was called, with three bytes of padding. The
    // renderer's own part comes to 84 bytes, 152 in all with the base.
    expected.insert(expected.end(), {0, 0, 0, 0});
    ASSERT_EQ(bytes.size(), base + expected.size());
    EXPECT_EQ(Bytes(bytes.begin() + long(base), bytes.end()), expected);

    TypeTree tree;
    GenerateTypeTree(*renderer, tree, 0);
    EXPECT_EQ(tree.m_Version, 2);
    struct Field
    {
        const char* name;
        const char* type;
        uint32_t flags;
    };
    const Field fields[] = {{"m_Quality", "int", 0x800},          {"m_UpdateWhenOffscreen", "bool", 0x800},
                            {"m_Mesh", "PPtr<Mesh>", 0},          {"m_Bones", "vector", 1},
                            {"m_BlendShapeWeights", "vector", 0}, {"m_RootBone", "PPtr<Transform>", 0},
                            {"m_AABB", "AABB", 0},                {"m_DirtyAABB", "bool", 1}};
    // Keeps the subtraction below from wrapping round when the tree has too few children, and
    // stops the test before it indexes with the result.
    ASSERT_GE(tree.m_Children.size(), std::size(fields));
    std::vector<const TypeTree*> children;
    for (const TypeTree& child : tree.m_Children)
        children.push_back(&child);
    // The base class's fields come first in the tree, so the eight fields of this class are found
    // by counting back from the end.
    const size_t first = children.size() - std::size(fields);
    for (size_t i = 0; i < std::size(fields); ++i)
    {
        const TypeTree& child = *children[first + i];
        EXPECT_STREQ(child.m_Name.c_str(), fields[i].name);
        EXPECT_STREQ(child.m_Type.c_str(), fields[i].type) << fields[i].name;
        // Keeps the low 24 bits of the flags and leaves bit 0x4000 out of the comparison.
        EXPECT_EQ(child.m_MetaFlag & 0xFFFFFF & ~0x4000u, fields[i].flags) << fields[i].name;
    }

    // Created without Reset or FinishLoad, so what is written back comes from the bytes that were
    // read and not from a later fix-up.
    auto* loaded =
        static_cast<SkinnedMeshRenderer*>(CreateObjectFromCode(SkinnedMeshRenderer::kClassId, 0, kMemBaseObject, 0));
    Read(*loaded, bytes);
    const Bytes again = Written(*loaded);
    // Both sides skip eight bytes because Read blanked them in its copy. The rest must come back
    // the same after a full round trip.
    EXPECT_EQ(Bytes(again.begin() + 8, again.end()), Bytes(bytes.begin() + 8, bytes.end()));

    const std::vector<const char*> old = FindOldFieldNames("SkinnedMeshRenderer", "m_Mesh");
    ASSERT_EQ(old.size(), 1u);
    EXPECT_STREQ(old[0], "m_LodMesh");
    EXPECT_EQ(FindOldFieldNames("SkinnedMeshRenderer", "m_DisableAnimationWhenOffscreen").size(), 1u);
}

TEST_F(SkinnedTest, CountsPastTheObjectsBytesLoadNothing)
{
    SkinnedMeshRenderer* renderer = MakeSkinned(nullptr);
    Bytes bytes = Written(*renderer);
    // "m_Bones" claims a billion entries in a few bytes.
    const size_t bonesAt = 68 + 8 + 8;
    const int32_t huge = 1 << 30;
    std::memcpy(bytes.data() + bonesAt, &huge, 4);
    auto* loaded =
        static_cast<SkinnedMeshRenderer*>(CreateObjectFromCode(SkinnedMeshRenderer::kClassId, 0, kMemBaseObject, 0));
    LogCapture log;
    Read(*loaded, bytes);
    // A count that the remaining bytes cannot hold must leave the array empty instead of
    // allocating for it. The weights after it stay empty as well.
    EXPECT_TRUE(loaded->GetBones().empty());
    EXPECT_TRUE(loaded->GetBlendShapeWeights().empty());
}

// --- The pass ---

TEST_F(SkinnedTest, AnEmptyVisibleListOpensNoBatch)
{
    MakeSkinned(MakeTwoBoneMesh());  // not seen by any camera
    m_Device->ClearLog();
    SkinnedMeshRenderer::SkinVisibleRenderers(true, nullptr);
    // Even the batch calls are left out when there is nothing to skin, so an empty frame costs the
    // device nothing.
    EXPECT_EQ(m_Device->CountCalls("BeginSkinning"), 0);
    EXPECT_EQ(SkinnedMeshRenderer::GetVisibleRendererCount(), 0);
}

TEST_F(SkinnedTest, ATwoBoneMeshFollowsItsBonesFrameByFrame)
{
    Mesh* mesh = MakeTwoBoneMesh();
    SkinnedMeshRenderer* renderer = MakeSkinned(mesh);
    renderer->SetQuality(2);
    Transform& self = TransformOf(*renderer);
    Transform* b0 = MakeBone("b0", Vector3f(0, 0, 0), &self);
    Transform* b1 = MakeBone("b1", Vector3f(1, 0, 0), &self);
    dynamic_array<PPtr<Transform>> bones;
    bones.push_back(PPtr<Transform>(b0));
    bones.push_back(PPtr<Transform>(b1));
    renderer->SetBones(bones);
    See(*renderer);
    ASSERT_TRUE(renderer->IsInVisibleList());

    // The log is cleared on each turn, so the counts are per frame. The buffer is created in the
    // first frame only and refilled afterwards.
    for (float lift : {0.0f, 1.0f, 3.0f})
    {
        b1->SetPosition(Vector3f(1, lift, 0));
        m_Device->ClearLog();
        SkinnedMeshRenderer::SkinVisibleRenderers(true, nullptr);
        EXPECT_EQ(m_Device->CountCalls("BeginSkinning"), 1);
        EXPECT_EQ(m_Device->CountCalls("SkinMesh"), 1);
        EXPECT_EQ(m_Device->CountCalls("EndSkinning"), 1);
        EXPECT_EQ(m_Device->CountCalls("CreateVBO"), lift == 0.0f ? 1 : 0);  // one buffer, made once
        const std::vector<Vector3f> positions = BufferPositions(*renderer);
        ASSERT_EQ(positions.size(), 6u);
        EXPECT_NEAR(positions[0].y, 0.0f, 1e-6f);
        // Vertex 2 hangs half on each bone, so a lift of 3 raises it by 1.5, while vertex 5
        // belongs to bone 1 alone and ends at 1 + 3 = 4.
        EXPECT_NEAR(positions[2].y, 0.5f * lift, 1e-5f);  // half weight
        EXPECT_NEAR(positions[5].y, 1.0f + lift, 1e-5f);
        // Drawing after the pass skins nothing again.
        renderer->Render(0, PassBindings());
        EXPECT_EQ(m_Device->CountCalls("BeginSkinning"), 1);
    }
}

TEST_F(SkinnedTest, BindPosesWithoutBonesOrAnimatorSkinNothingAndLogNothing)
{
    SkinnedMeshRenderer* renderer = MakeSkinned(MakeTwoBoneMesh());
    See(*renderer);
    LogCapture log;
    m_Device->ClearLog();
    SkinnedMeshRenderer::SkinVisibleRenderers(true, nullptr);
    // Bind poses call for bone matrices, and with neither bones nor an animator there is no source
    // for them. The renderer is left out quietly, though it is visible.
    EXPECT_EQ(m_Device->CountCalls("BeginSkinning"), 0);
    EXPECT_TRUE(log.Entries().empty());
}

TEST_F(SkinnedTest, AnAnimatorDrivesTheBonesThroughJobsInThePassAndAtOnceWhenDrawn)
{
    Vorna::GameObject* top = Vorna::CreateGameObjectFromCode("rig");
    auto* topTransform = New<Transform>();
    top->AttachComponent(*topTransform);
    top->AttachComponent(*New<Animator>());
    top->Activate();
    // Node 1 stands at y = 2, so vertex 5, with a rest height of 1, is expected at 3 after the
    // pass.
    animation.pose.nodes = {Translation(0, 0, 0), Translation(1, 2, 0)};
    SkinnedMeshRenderer* renderer = MakeSkinned(MakeTwoBoneMesh(), topTransform);
    renderer->SetQuality(2);
    See(*renderer);

    animation.calls.clear();
    SkinnedMeshRenderer::SkinVisibleRenderers(true, nullptr);
    // In the pass the matrices come from a task that runs once, so the direct calculation must not
    // show up among the recorded calls.
    EXPECT_EQ(RecordingAnimation::taskRuns.load(), 1);
    EXPECT_EQ(std::count(animation.calls.begin(), animation.calls.end(), "CalculateSkinMatrices 2"), 0);
    EXPECT_NEAR(BufferPositions(*renderer)[5].y, 3.0f, 1e-5f);

    // Drawn after becoming visible again: the matrices are computed at once.
    scene.Cull({});
    // Leaving the view and coming back makes the renderer need skinning again, outside a pass.
    See(*renderer);
    animation.pose.nodes[1] = Translation(1, 5, 0);
    animation.calls.clear();
    renderer->Render(0, PassBindings());
    // The task count stays at 1 and the direct call appears once: drawing cannot wait for a pass.
    // With node 1 at y = 5, vertex 5 lands at 1 + 5 = 6.
    EXPECT_EQ(RecordingAnimation::taskRuns.load(), 1);
    EXPECT_EQ(std::count(animation.calls.begin(), animation.calls.end(), "CalculateSkinMatrices 2"), 1);
    EXPECT_NEAR(BufferPositions(*renderer)[5].y, 6.0f, 1e-5f);

    // Without a task function the pass drops the records it cannot fill.
    animation.offerTask = false;
    m_Device->ClearLog();
    // With no task on offer the matrices for this renderer cannot be produced, so its record is
    // dropped before it reaches the device.
    SkinnedMeshRenderer::SkinVisibleRenderers(true, nullptr);
    EXPECT_EQ(m_Device->CountCalls("SkinMesh"), 0);
}

TEST_F(SkinnedTest, ADestroyedBoneContributesTheIdentityUntilNoneResolves)
{
    Mesh* mesh = MakeTwoBoneMesh();
    SkinnedMeshRenderer* renderer = MakeSkinned(mesh);
    renderer->SetQuality(2);
    Transform* b0 = MakeBone("b0", Vector3f(0, 7, 0));
    Transform* b1 = MakeBone("b1", Vector3f(1, 3, 0));
    dynamic_array<PPtr<Transform>> bones;
    bones.push_back(PPtr<Transform>(b0));
    bones.push_back(PPtr<Transform>(b1));
    renderer->SetBones(bones);
    See(*renderer);
    // Only one of the two bones goes, so the renderer can still be skinned: the lost bone counts
    // as the identity matrix.
    DestroyObjectHighLevel(b1->GetGameObject());
    SkinnedMeshRenderer::SkinVisibleRenderers(true, nullptr);
    std::vector<Vector3f> positions = BufferPositions(*renderer);
    ASSERT_EQ(positions.size(), 6u);
    EXPECT_NEAR(positions[0].y, 7.0f, 1e-5f);   // bone 0 still moves its vertices
    EXPECT_NEAR(positions[5].x, 2.0f - 1.0f, 1e-5f);  // identity times the bind pose

    DestroyObjectHighLevel(b0->GetGameObject());
    m_Device->ClearLog();
    // Now no bone resolves at all, and the renderer is skipped instead of being drawn with
    // identities throughout.
    SkinnedMeshRenderer::SkinVisibleRenderers(true, nullptr);
    EXPECT_EQ(m_Device->CountCalls("SkinMesh"), 0);
}

TEST_F(SkinnedTest, ActiveWeightsStopAtTheLastWeightAboveTheThreshold)
{
    Mesh* mesh = MakeTwoBoneMesh();
    AddShapes(*mesh, {"a", "b", "c", "d"});
    SkinnedMeshRenderer* renderer = MakeSkinned(mesh);
    renderer->FinishLoad(kFinishLoadCreatedFromCode);
    Transform* b0 = MakeBone("b0", Vector3f(0, 0, 0));
    dynamic_array<PPtr<Transform>> bones;
    bones.push_back(PPtr<Transform>(b0));
    // The same bone is listed twice, as the list needs as many entries as the mesh has bind poses.
    bones.push_back(PPtr<Transform>(b0));
    renderer->SetBones(bones);
    struct Case
    {
        std::vector<float> weights;
        int active;
    };
    // The count is the index of the last weight above 0.0001, plus one. {0, 50, 0, 0} gives 2,
    // with the leading zero included; exactly 0.0001 is not above the limit and gives 0; 0.00011
    // in the last slot gives 4. The comparison is signed, so -5 counts as inactive.
    for (const Case& c : {Case{{0, 50, 0, 0}, 2}, Case{{0.0001f, 0, 0, 0.0001f}, 0}, Case{{0, 0, 0, 0.00011f}, 4},
                          Case{{-5, 0, 0, 0}, 0}})
    {
        for (int i = 0; i < 4; ++i)
            renderer->SetBlendShapeWeight(i, c.weights[size_t(i)]);
        SkinJobRecord record;
        InitSkinJobRecord(record);
        ASSERT_TRUE(SkinnedMeshRenderer::PrepareSkinCommon(*renderer, 1, kSkinNoVertexBuffer, record, nullptr));
        EXPECT_EQ(record.activeWeightCount, c.active);
        // Shape data is attached to the record only when at least one weight is active.
        EXPECT_EQ(record.blendShapeData != nullptr, c.active > 0);
        // After a successful prepare the record owns its buffers, so each turn of the loop has to
        // release them.
        ReleaseSkinJobBuffers(record);
    }
}

TEST_F(SkinnedTest, AShapeOnlyMeshWithZeroWeightsStillCopiesStreamZeroEachFrame)
{
    Mesh* mesh = MakeMesh(4);
    AddShapes(*mesh, {"a"});
    SkinnedMeshRenderer* renderer = MakeSkinned(mesh);
    renderer->FinishLoad(kFinishLoadCreatedFromCode);
    See(*renderer);
    for (int frame = 0; frame < 2; ++frame)
    {
        m_Device->ClearLog();
        SkinnedMeshRenderer::SkinVisibleRenderers(true, nullptr);
        // Zero weights don't excuse a shape-only mesh from the pass: its undeformed vertices still
        // have to reach the buffer the renderer draws from.
        EXPECT_EQ(m_Device->CountCalls("SkinMesh"), 1) << frame;
    }
    renderer->SetBlendShapeWeight(0, 50.0f);
    SkinnedMeshRenderer::SkinVisibleRenderers(true, nullptr);
    EXPECT_NEAR(BufferPositions(*renderer)[0].z, 0.5f, 1e-6f);
}

TEST_F(SkinnedTest, TheThreePreparationTexts)
{
    LogCapture log;
    // An influence past the bind poses, and a negative one that scripts can set.
    for (int32_t bad : {2, -1})
    {
        Mesh* mesh = MakeTwoBoneMesh();
        BoneInfluence influences[6];
        for (BoneInfluence& influence : influences)
            influence.weight[0] = 1.0f;
        influences[3].boneIndex[1] = bad;
        mesh->SetBoneWeights(influences, 6);
        SkinnedMeshRenderer* renderer = MakeSkinned(mesh);
        SkinJobRecord record;
        InitSkinJobRecord(record);
        EXPECT_FALSE(SkinnedMeshRenderer::PrepareSkinCommon(*renderer, 1, 0, record, nullptr)) << bad;
        // A failed prepare leaves no block in the record, so there is nothing to release on this
        // path.
        EXPECT_EQ(record.block, nullptr);
    }
    EXPECT_EQ(log.Count("Bone influences do not match bones."), 2);

    Mesh* mesh = MakeTwoBoneMesh();
    // One name hash against two bind poses: the bones can't be matched to the animator by name, so
    // binding is refused and logged.
    mesh->GetBoneNameHashes().Resize(1);
    Vorna::GameObject* top = Vorna::CreateGameObjectFromCode("rig");
    auto* topTransform = New<Transform>();
    top->AttachComponent(*topTransform);
    top->AttachComponent(*New<Animator>());
    top->Activate();
    SkinnedMeshRenderer* renderer = MakeSkinned(mesh, topTransform);
    EXPECT_FALSE(SkinnedMeshRenderer::BindToAnimator(*renderer));
    EXPECT_EQ(log.Count("Bones do not match bindpose."), 1);

    // A blend-shape mesh whose stream 0 carries colours is skinned anyway,
    // with the mask in hexadecimal.
    Mesh* coloured = MakeMesh(4);
    AddShapes(*coloured, {"a"});
    std::vector<ColorRGBA32> colours(4);
    coloured->SetColors32(colours.data(), colours.size());
    // Lays the vertices out again with the channels the mesh now has, which puts the colours into
    // stream 0 beside the positions.
    coloured->ResizeVertices(4, coloured->GetAvailableChannels(), DefaultStreamLayout, FloatChannelFormats);
    SkinnedMeshRenderer* odd = MakeSkinned(coloured);
    SkinJobRecord record;
    InitSkinJobRecord(record);
    // Succeeds in spite of the message, so this text is a warning, unlike the other two, and the
    // buffers must be released.
    EXPECT_TRUE(SkinnedMeshRenderer::PrepareSkinCommon(*odd, 1, kSkinNoVertexBuffer, record, nullptr));
    ReleaseSkinJobBuffers(record);
    char text[128];
    // The mask is taken from the mesh itself, so the expected text holds whatever channel numbers
    // the layout uses.
    std::snprintf(text, sizeof text,
                  "Skinned mesh stream should contain only positions, normals and tangents. channelMask was %lx",
                  static_cast<unsigned long>(coloured->GetVertexData().GetStream(0).channelMask));
    EXPECT_EQ(log.Count(text), 1);
}

TEST_F(SkinnedTest, BonesThatCannotBeResolvedFailWithoutSkinning)
{
    Mesh* mesh = MakeTwoBoneMesh();
    SkinnedMeshRenderer* renderer = MakeSkinned(mesh);
    Transform* b0 = MakeBone("b0", Vector3f(0, 0, 0));
    dynamic_array<PPtr<Transform>> shorter;
    shorter.push_back(PPtr<Transform>(b0));  // fewer bones than bind poses
    renderer->SetBones(shorter);
    SkinJobRecord record;
    InitSkinJobRecord(record);
    // One bone for two bind poses would leave the second without a matrix, so the prepare fails
    // before it allocates.
    EXPECT_FALSE(SkinnedMeshRenderer::PrepareSkinCommon(*renderer, 1, 0, record, nullptr));
    EXPECT_EQ(record.block, nullptr);

    dynamic_array<PPtr<Transform>> unresolved;
    // An id that belongs to no object, followed by a null reference. The count is right this time,
    // but neither entry leads to a transform.
    unresolved.push_back(PPtr<Transform>::FromInstanceId(987654));
    unresolved.push_back(PPtr<Transform>());
    renderer->SetBones(unresolved);
    // The same record is used again without a new init, which works because the failed call before
    // it left the block null.
    EXPECT_FALSE(SkinnedMeshRenderer::PrepareSkinCommon(*renderer, 1, 0, record, nullptr));
    EXPECT_EQ(record.block, nullptr);
}

TEST_F(SkinnedTest, InPlayModeOnlyTheClothPassSkinsAClothRendererIntoItsOwnArray)
{
    Mesh* mesh = MakeTwoBoneMesh();
    SkinnedMeshRenderer* renderer = MakeSkinned(mesh);
    renderer->SetQuality(2);
    Transform& self = TransformOf(*renderer);
    self.SetPosition(Vector3f(10, 0, 0));
    // A quarter turn about z, so positions in the renderer's own orientation would differ from the
    // world-oriented ones the cloth is given.
    self.SetRotation(EulerToQuaternion(Vector3f(0, 0, 1.5707964f)));
    Transform* b0 = MakeBone("b0", Vector3f(10, 0, 0));
    Transform* b1 = MakeBone("b1", Vector3f(11, 0, 0));
    dynamic_array<PPtr<Transform>> bones;
    bones.push_back(PPtr<Transform>(b0));
    bones.push_back(PPtr<Transform>(b1));
    renderer->SetBones(bones);
    Object* cloth = New<Animator>();  // any object stands for the cloth
    renderer->SetCloth(cloth);
    See(*renderer);

    SetPlayModeActive(true);
    m_Device->ClearLog();
    SkinnedMeshRenderer::SkinVisibleRenderers(true, nullptr);
    // In play mode the main pass leaves a renderer with a cloth alone, even though it is visible.
    EXPECT_EQ(m_Device->CountCalls("SkinMesh"), 0);
    dynamic_array<SkinnedMeshRenderer*> prepared;
    // The first argument selects the cloth pass, which also lists the renderers it prepared.
    // CopyClothOutputToBuffers takes that list later.
    SkinnedMeshRenderer::SkinVisibleRenderers(false, &prepared);
    ASSERT_EQ(prepared.size(), 1u);
    EXPECT_EQ(prepared[0], renderer);
    ASSERT_EQ(physics.handovers.size(), 1u);
    const ClothPhysics::Handover& h = physics.handovers[0];
    EXPECT_EQ(h.cloth, cloth);
    EXPECT_EQ(h.vertices, renderer->GetOwnVertexArray().data());
    // One vertex is a 12-byte position, a 12-byte normal and a 16-byte tangent, so the normals
    // start at byte 12, the tangents at byte 24 and the stride is 40. The cloth works directly in
    // the renderer's own array.
    EXPECT_EQ(h.normals, renderer->GetOwnVertexArray().data() + 12);
    EXPECT_EQ(h.tangents, renderer->GetOwnVertexArray().data() + 24);
    EXPECT_EQ(h.stride, 40);
    // Relative to the root's world position, in world orientation: vertex 0
    // at (0, 0, 0) follows bone 0 at the root's position.
    EXPECT_NEAR(h.first[0], 0.0f, 1e-5f);
    EXPECT_NEAR(h.first[1], 0.0f, 1e-5f);

    // The cloth's result reaches the renderer's buffer.
    SkinnedMeshRenderer::CopyClothOutputToBuffers(prepared);
    std::vector<Vector3f> positions = BufferPositions(*renderer);
    ASSERT_EQ(positions.size(), 6u);
    float fromArray[3];
    // Vertex 5 starts at byte 40 * 5 = 200, and its position is the first 12 bytes there.
    std::memcpy(fromArray, renderer->GetOwnVertexArray().data() + 40 * 5, 12);
    EXPECT_EQ(positions[5].x, fromArray[0]);

    // Outside play mode the main pass takes it like any other.
    SetPlayModeActive(false);
    m_Device->ClearLog();
    SkinnedMeshRenderer::SkinVisibleRenderers(true, nullptr);
    EXPECT_EQ(m_Device->CountCalls("SkinMesh"), 1);
    prepared.clear();
    SkinnedMeshRenderer::SkinVisibleRenderers(false, &prepared);
    // Outside play mode the cloth pass takes nothing, so the renderer is not skinned twice in a
    // frame.
    EXPECT_TRUE(prepared.empty());
}

TEST_F(SkinnedTest, ARendererSeenAfterThePassIsSkinnedWhenDrawn)
{
    SkinnedMeshRenderer* renderer = MakeSkinned(MakeTwoBoneMesh());
    Transform* b0 = MakeBone("b0", Vector3f(0, 4, 0));
    dynamic_array<PPtr<Transform>> bones;
    bones.push_back(PPtr<Transform>(b0));
    bones.push_back(PPtr<Transform>(b0));
    renderer->SetBones(bones);
    SkinnedMeshRenderer::SkinVisibleRenderers(true, nullptr);  // not yet visible
    See(*renderer);
    // The pass ran before the renderer became visible, so its skinning is still outstanding.
    EXPECT_TRUE(renderer->NeedsSkinning());
    m_Device->ClearLog();
    renderer->Render(0, PassBindings());
    // Drawing opens a batch of its own for the one renderer, then clears the mark, so it counts as
    // skinned from there on.
    EXPECT_EQ(m_Device->CountCalls("BeginSkinning"), 1);
    EXPECT_NEAR(BufferPositions(*renderer)[0].y, 4.0f, 1e-5f);
    EXPECT_FALSE(renderer->NeedsSkinning());
}

TEST_F(SkinnedTest, TheGpuBranchRunsOnlyWhenTheDeviceOffersASkinningInfo)
{
    auto* settings = NewObject<PlayerSettings>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*settings);
    // The player setting alone is not enough to take the GPU branch; the device has to provide a
    // skinning info as well.
    settings->gpuSkinning = true;
    SetManagerByIndex(kPlayerSettingsSlot, settings);

    // This device (like the GL ES one) offers none: the CPU path.
    SkinnedMeshRenderer* cpu = MakeSkinned(MakeTwoBoneMesh());
    cpu->FinishLoad(kFinishLoadCreatedFromCode);
    EXPECT_EQ(cpu->GetGpuSkinningInfo(), nullptr);

    // Must come before FinishLoad, where the renderer asks for its info. The first renderer loaded
    // before the offer and stays on the CPU path.
    m_Gpu->offer = true;
    SkinnedMeshRenderer* renderer = MakeSkinned(MakeTwoBoneMesh());
    renderer->FinishLoad(kFinishLoadCreatedFromCode);
    ASSERT_NE(renderer->GetGpuSkinningInfo(), nullptr);
    Transform* b0 = MakeBone("b0", Vector3f(0, 0, 0));
    dynamic_array<PPtr<Transform>> bones;
    bones.push_back(PPtr<Transform>(b0));
    bones.push_back(PPtr<Transform>(b0));
    renderer->SetBones(bones);
    cpu->SetBones(bones);
    See(*renderer);
    // Both renderers are visible in the same pass, which shows that each picks its own branch.
    scene.Cull({renderer, cpu});
    m_Device->ClearLog();
    SkinnedMeshRenderer::SkinVisibleRenderers(true, nullptr);
    const std::vector<std::string> names = m_Device->GetLogNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "UpdateGpuSkinningInfo"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "SetGpuSkinningBones"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "SkinOnGpu"), 1);
    // Exactly one CPU skinning call, so the GPU renderer did not go down the CPU path in addition.
    EXPECT_EQ(std::count(names.begin(), names.end(), "SkinMesh"), 1);  // the CPU renderer

    // Emptied again, since the setting would otherwise turn on GPU skinning for later tests.
    SetManagerByIndex(kPlayerSettingsSlot, nullptr);
}

TEST_F(SkinnedTest, TheClassSetUpInstallsTheSkinningStep)
{
    EXPECT_NE(GetPlayerLoopHooks().skinVisibleRenderers, nullptr);
    // Cleanup takes the hook out, so the player loop can't call into a class that has been shut
    // down. Initialising again puts it back, which leaves the state as the test found it.
    SkinnedMeshRenderer::CleanupClass();
    EXPECT_EQ(GetPlayerLoopHooks().skinVisibleRenderers, nullptr);
    SkinnedMeshRenderer::InitializeClass();
    EXPECT_NE(GetPlayerLoopHooks().skinVisibleRenderers, nullptr);
}

TEST_F(SkinnedTest, ARootBoneKeepsTheRendererPendingFrameAfterFrame)
{
    SkinnedMeshRenderer* renderer = MakeSkinned(MakeTwoBoneMesh());
    SkinnedMeshRenderer* plain = MakeSkinned(MakeTwoBoneMesh());
    // The plain renderer has no root bone and serves as the control: both go through the same
    // updates, and only this one should stay pending.
    renderer->SetRootBone(PPtr<Transform>(MakeBone("root", Vector3f(0, 0, 0))));
    for (int frame = 0; frame < 3; ++frame)
    {
        // Each call handles those pending when it began; the renderer with
        // a root bone links itself again for the next frame.
        Renderer::UpdatePendingSceneRegistrations();
        EXPECT_TRUE(renderer->IsInPendingList()) << frame;
        EXPECT_FALSE(plain->IsInPendingList()) << frame;
        // A handle of -1 would mean the scene doesn't hold the renderer. Staying pending must not
        // cost it its registration.
        EXPECT_NE(renderer->GetSceneHandle(), -1);
    }
    renderer->SetRootBone(PPtr<Transform>());
    // Without the root bone the renderer is handled once more and doesn't link itself again, so
    // the list lets go of it.
    Renderer::UpdatePendingSceneRegistrations();
    EXPECT_FALSE(renderer->IsInPendingList());
}

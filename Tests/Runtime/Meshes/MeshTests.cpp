// The mesh model: a new mesh, resizing and default channel values, dirty
// marking and the notices, the ids, and the collision data over the
// recording physics stand-in.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/Math/Color.h"
#include "Tests/Runtime/Meshes/MeshTestSupport.h"

using namespace MeshTesting;

namespace
{
// Takes a fresh mesh through one change of state at a time and checks what else moved with it:
// dirty flags, cached data, notices and calls into the physics module. Notices to both kinds of
// mesh user go into one journal and physics calls into one list, so their order can be compared as
// text. A mesh from NewMesh is registered but not woken; ids and finished collision meshes appear
// only once FinishLoad runs. The recording physics module numbers its handles in the order it
// makes them, streams and kit meshes together, which is where the #n in the expected calls comes
// from.
constexpr uint32_t Bit(int channel)
{
    return 1u << channel;
}
constexpr uint32_t kVertexNormalUV0 =
    Bit(kShaderChannelVertex) | Bit(kShaderChannelNormal) | Bit(kShaderChannelTexCoord0);

// Copies the entire block, padding included, so a comparison of two copies notices any byte that
// changed.
std::vector<uint8_t> BlockBytes(const Mesh& mesh)
{
    const uint8_t* data = mesh.GetVertexData().GetDataPtr();
    return std::vector<uint8_t>(data, data + mesh.GetVertexData().GetDataSize());
}

class MeshModelTest : public MeshTest
{
};
}  // namespace

TEST_F(MeshModelTest, ANewMeshHasOneZeroSubMeshAndNoVertices)
{
    Mesh* mesh = NewMesh();
    ASSERT_EQ(mesh->GetSubMeshCount(), 1u);
    const SubMesh& subMesh = mesh->GetSubMesh(0);
    EXPECT_EQ(subMesh.firstByte, 0u);
    EXPECT_EQ(subMesh.indexCount, 0u);
    EXPECT_EQ(subMesh.topology, 0);
    EXPECT_EQ(subMesh.firstVertex, 0u);
    EXPECT_EQ(subMesh.vertexCount, 0u);
    EXPECT_EQ(subMesh.localAABB.m_Extent, Vector3f(0, 0, 0));
    EXPECT_EQ(mesh->GetVertexCount(), 0u);
    EXPECT_EQ(mesh->GetAvailableChannels(), 0u);
    EXPECT_TRUE(mesh->IsReadable());
    // The -1 stands for a largest bone index not yet computed.
    EXPECT_EQ(mesh->GetCachedMaxBoneIndex(), -1);
    EXPECT_EQ(mesh->GetVBO(), nullptr);
    // Both kinds of data start dirty although there is no vertex buffer object yet.
    EXPECT_TRUE(mesh->AreVerticesDirty());
    EXPECT_TRUE(mesh->AreIndicesDirty());
    EXPECT_FALSE(mesh->IsDynamic());
    // Zero is the id of a mesh not yet woken; the pool counts from one.
    EXPECT_EQ(mesh->GetInternalMeshID(), 0u);
}

TEST_F(MeshModelTest, ResizingToTheCurrentShapeReturnsZeroAndTouchesNoByte)
{
    Mesh* mesh = NewMesh();
    FillSimpleVertices(*mesh, 5, kVertexNormalUV0);
    const uint8_t* block = mesh->GetVertexData().GetDataPtr();
    const std::vector<uint8_t> before = BlockBytes(*mesh);
    // The flag is compared with its earlier value, not with a fixed one, since filling the
    // vertices may already have set it.
    const bool verticesDirty = mesh->AreVerticesDirty();

    // The return value is the mask of channels that were added, so an unchanged shape gives zero.
    EXPECT_EQ(mesh->ResizeVertices(5, kVertexNormalUV0, DefaultStreamLayout, FloatChannelFormats), 0u);
    EXPECT_EQ(mesh->GetVertexData().GetDataPtr(), block) << "no reallocation";
    EXPECT_EQ(BlockBytes(*mesh), before);
    EXPECT_EQ(mesh->AreVerticesDirty(), verticesDirty);
    EXPECT_TRUE(Journal().empty()) << "resizing sends nothing";

    // Adding a channel reports it alone.
    EXPECT_EQ(mesh->ResizeVertices(5, kVertexNormalUV0 | Bit(kShaderChannelColor), DefaultStreamLayout,
                                   FloatChannelFormats),
              Bit(kShaderChannelColor));
}

TEST_F(MeshModelTest, GrowingASkinnedMeshGivesZeroInfluencesAndBoneWeightsMoveUV0ToStreamOne)
{
    Mesh* mesh = NewMesh();
    FillSimpleVertices(*mesh, 4, kVertexNormalUV0);
    std::vector<Vector2f> uvBefore(4);
    // The coordinates are read out before the move so that the values can be compared, not just
    // the stream number.
    mesh->ExtractUVArray(0, uvBefore.data());

    // Bone weights make the mesh deformable: UV0 moves to stream 1 with its
    // values.
    BoneInfluence influence;
    influence.weight[0] = 1.0f;
    influence.boneIndex[0] = 2;
    const std::vector<BoneInfluence> skin(4, influence);
    // Writing to the skin array changes which layout the mesh asks for at once, but the vertex
    // bytes move only when RefreshVertexFormat runs.
    mesh->GetSkin().assign(skin.begin(), skin.end());
    // The addresses are compared because the layouts are shared constants that the getter returns
    // by reference.
    ASSERT_EQ(&mesh->GetStreamLayout(), &DeformableStreamLayout);
    mesh->RefreshVertexFormat();
    EXPECT_EQ(mesh->GetVertexData().GetChannel(kShaderChannelTexCoord0).stream, 1);
    EXPECT_EQ(mesh->GetVertexData().GetChannel(kShaderChannelVertex).stream, 0);
    std::vector<Vector2f> uvAfter(4);
    mesh->ExtractUVArray(0, uvAfter.data());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(uvAfter[i], uvBefore[i]) << i;

    // The vertex count grows from 4 to 6 but no channel is new, hence the zero. The skin must grow
    // in the same step so that it keeps one influence per vertex.
    EXPECT_EQ(mesh->FormatVertexData(6, mesh->GetAvailableChannels()), 0u);
    ASSERT_EQ(mesh->GetSkin().size(), 6u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(mesh->GetSkin()[i].boneIndex[0], 2) << i;
    // The added influences must be zero in all four slots, not copies of an existing one or
    // leftover memory.
    for (int i = 4; i < 6; ++i)
        for (int k = 0; k < 4; ++k)
        {
            EXPECT_EQ(mesh->GetSkin()[i].weight[k], 0.0f);
            EXPECT_EQ(mesh->GetSkin()[i].boneIndex[k], 0);
        }
}

// For each channel the test adds it, spoils its bytes, has the defaults written again and reads
// vertex 1. That vertex is used because its UV0 differs from zero in both components, so a copied
// value cannot be mistaken for a cleared one.
TEST_F(MeshModelTest, DefaultsOfNewChannels)
{
    struct Case
    {
        const char* name;
        int channel;
        std::vector<float> expected;  // floats of vertex 1 (colours: bytes as floats)
    };
    // Vertex 1 of FillSimpleVertices has UV0 (0.1, 0.9).
    const Case kCases[] = {
        {"vertex", kShaderChannelVertex, {0, 0, 0}},
        {"normal", kShaderChannelNormal, {0, 0, 0}},
        {"colour", kShaderChannelColor, {255, 255, 255, 255}},
        {"uv0", kShaderChannelTexCoord0, {0, 0}},
        {"uv1 copies uv0", kShaderChannelTexCoord1, {0.1f, 0.9f}},
        {"tangent", kShaderChannelTangent, {0, 0, 0, 0}},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        Mesh* mesh = NewMesh();
        // The second UV set takes its default from the first, so that case needs UV0 in place; the
        // others start with no channel at all.
        const uint32_t start = c.channel == kShaderChannelTexCoord1 ? Bit(kShaderChannelTexCoord0) : 0u;
        FillSimpleVertices(*mesh, 3, start);
        const uint32_t added = mesh->ResizeVertices(3, start | Bit(c.channel), DefaultStreamLayout, FloatChannelFormats);
        ASSERT_EQ(added, Bit(c.channel));
        // Whatever the allocator left, the defaults replace it.
        const ChannelCursor cursor = mesh->GetChannelCursor(c.channel);
        // Only the channel's own bytes are spoiled, one per colour component and four per float,
        // so the UV0 that the copy reads from stays intact.
        for (uint32_t v = 0; v < 3; ++v)
            std::memset(cursor.pointer + v * cursor.stride, 0xAB, c.expected.size() * (c.channel == 2 ? 1 : 4));
        mesh->FillNewVertexChannels(0, 3, added);
        const uint8_t* element = cursor.pointer + cursor.stride;
        for (size_t k = 0; k < c.expected.size(); ++k)
        {
            // Colours are stored as bytes, so they are compared byte by byte; the default is
            // opaque white.
            if (c.channel == kShaderChannelColor)
                EXPECT_EQ(float(element[k]), c.expected[k]) << k;
            else
            {
                float value;
                std::memcpy(&value, element + 4 * k, 4);
                EXPECT_EQ(value, c.expected[k]) << k;
            }
        }
        DestroySingleObject(mesh);
    }

    // Without UV0 the second set starts at zero.
    Mesh* mesh = NewMesh();
    mesh->ResizeVertices(2, Bit(kShaderChannelTexCoord1), DefaultStreamLayout, FloatChannelFormats);
    mesh->FillNewVertexChannels(0, 2, Bit(kShaderChannelTexCoord1));
    // The array starts at 7 so that the zeros must come from the mesh.
    std::vector<Vector2f> uv1(2, Vector2f(7, 7));
    mesh->ExtractUVArray(1, uv1.data());
    EXPECT_EQ(uv1[1], Vector2f(0, 0));
}

// Normals affect neither the collision shape nor the bone boxes, so changing them only sends the
// notice. Positions affect both, so the collision data become stale and the cached boxes are
// dropped.
TEST_F(MeshModelTest, DirtyNormalsSendTheNoticeOnlyWhileDirtyPositionsAlsoStaleCollisionDataAndBoneBounds)
{
    Mesh* mesh = NewMesh();
    MeshUser* user = NewUser("renderer");
    mesh->AddObjectUser(user->node);
    FillSimpleVertices(*mesh, 3, kVertexNormalUV0);
    // Asking for the collision mesh makes it, which gives the mesh something that can be marked
    // changed.
    ASSERT_NE(mesh->GetSharedTriangleCollisionMesh(), nullptr);  // collision data held
    // One placeholder box is enough to show whether the cache was emptied: the size stays 1 or
    // falls to 0.
    mesh->GetBonesBoundsCache().PushBack(MinMaxAABB());

    mesh->SetChannelsDirty(Bit(kShaderChannelNormal), false);
    EXPECT_EQ(Journal(), std::vector<std::string>{"renderer: OnDidModifyMesh"});
    EXPECT_EQ(user->lastArgument, mesh);
    EXPECT_FALSE(mesh->GetCollisionData().IsChanged());
    EXPECT_EQ(mesh->GetBonesBoundsCache().size(), 1u);
    EXPECT_TRUE(mesh->AreVerticesDirty());

    Journal().clear();
    mesh->SetChannelsDirty(Bit(kShaderChannelVertex), false);
    EXPECT_EQ(Journal(), std::vector<std::string>{"renderer: OnDidModifyMesh"});
    EXPECT_TRUE(mesh->GetCollisionData().IsChanged());
    EXPECT_EQ(mesh->GetBonesBoundsCache().size(), 0u);

    // Without collision data nothing is marked changed.
    Mesh* plain = NewMesh();
    // The second argument marks the indices dirty as well.
    plain->SetChannelsDirty(Bit(kShaderChannelVertex), true);
    EXPECT_FALSE(plain->GetCollisionData().IsChanged());
    EXPECT_TRUE(plain->AreIndicesDirty());
}

// The renderer is told through the message system and the intermediate renderer through a direct
// virtual call. Both write to the same journal, which makes the order between them visible.
TEST_F(MeshModelTest, DestroyingAMeshTellsItsRendererThenItsIntermediateRenderer)
{
    Mesh* mesh = NewMesh();
    MeshUser* renderer = NewUser("renderer");
    mesh->AddObjectUser(renderer->node);
    IntermediateUser intermediate(Journal());
    mesh->AddIntermediateUser(intermediate);

    DestroySingleObject(mesh);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"renderer: OnDidModifyMeshDelete", "intermediate: deleted"}));
    // Only the address is compared; the mesh is already destroyed and must not be read through
    // this pointer.
    EXPECT_EQ(renderer->lastArgument, mesh) << "the argument is the mesh";
    // Neither user is left linked to the dead mesh.
    EXPECT_FALSE(renderer->node.IsInList());
    EXPECT_FALSE(intermediate.GetMeshNode().IsInList());
}

// The node inside the user links it to the mesh, and the user's death must unlink it, or the next
// notice would go to a destroyed object.
TEST_F(MeshModelTest, AUserThatDiesFirstLeavesTheList)
{
    Mesh* mesh = NewMesh();
    MeshUser* first = NewUser("first");
    MeshUser* second = NewUser("second");
    mesh->AddObjectUser(first->node);
    mesh->AddObjectUser(second->node);
    DestroySingleObject(first);
    EXPECT_EQ(mesh->GetObjectUsers().GetCount(), 1u);
    mesh->SetChannelsDirty(Bit(kShaderChannelVertex), false);
    EXPECT_EQ(Journal(), std::vector<std::string>{"second: OnDidModifyMesh"});
}

TEST_F(MeshModelTest, IdsCountFromOneAndTheLastReturnedGoesOutFirst)
{
    Mesh* meshes[3];
    for (Mesh*& mesh : meshes)
    {
        mesh = NewMesh();
        // The id is drawn from the pool here and not at creation, so the order of waking decides
        // the numbers.
        mesh->FinishLoad(kFinishLoadLoaded);
    }
    EXPECT_EQ(meshes[0]->GetInternalMeshID(), 1u);
    EXPECT_EQ(meshes[1]->GetInternalMeshID(), 2u);
    EXPECT_EQ(meshes[2]->GetInternalMeshID(), 3u);
    // Destroying the second mesh returns id 2, and the next mesh woken gets it before the pool
    // counts on to 4.
    DestroySingleObject(meshes[1]);
    Mesh* next = NewMesh();
    next->FinishLoad(kFinishLoadLoaded);
    EXPECT_EQ(next->GetInternalMeshID(), 2u);
    // A second wake keeps the id.
    next->FinishLoad(kFinishLoadLoaded);
    EXPECT_EQ(next->GetInternalMeshID(), 2u);
    Mesh* fourth = NewMesh();
    fourth->FinishLoad(kFinishLoadLoaded);
    // Getting 4 also shows that the repeated wake above drew no further id.
    EXPECT_EQ(fourth->GetInternalMeshID(), 4u);
}

// The usage flags are bits: 4 asks for the triangle mesh and 2 for the convex one, so 6 asks for
// both. Cooking yields streams #1 and #2, and finishing the load turns them into kit meshes #3 and
// #4.
TEST_F(MeshModelTest, UsageFlagsSixCookBothStreamsThatFinishLoadTurnsIntoKitMeshes)
{
    Mesh* mesh = NewMesh();
    FillSimpleVertices(*mesh, 3, Bit(kShaderChannelVertex));
    SetTriangles(*mesh, {0, 1, 2});
    mesh->SetMeshUsageFlags(6);

    mesh->FinishLoadThreaded();  // the loading thread's after-read step
    EXPECT_EQ(physics.calls, (std::vector<std::string>{"Cook triangle", "Cook convex"}));
    EXPECT_NE(mesh->GetCollisionData().GetTriangleSlot().stream, nullptr);
    EXPECT_NE(mesh->GetCollisionData().GetConvexSlot().stream, nullptr);

    physics.calls.clear();
    mesh->FinishLoad(kFinishLoadIntegrated);  // read on the loading thread: mode bits 1 and 2
    // Each stream is deleted right after its kit mesh is made, before the next one is handled, and
    // the slots below are left empty.
    EXPECT_EQ(physics.calls, (std::vector<std::string>{"Create triangle from #1", "Delete #1",
                                                       "Create convex from #2", "Delete #2"}));
    EXPECT_EQ(mesh->GetCollisionData().GetTriangleSlot().stream, nullptr);
    EXPECT_EQ(mesh->GetCollisionData().GetConvexSlot().stream, nullptr);
    EXPECT_FALSE(mesh->GetCollisionData().IsChanged()) << "just loaded: not changed";
    // The colliders' getters hand out what was made, without cooking again.
    physics.calls.clear();
    // The names prove that these are the meshes made during the load, and the empty call list that
    // nothing was cooked or created for the request.
    EXPECT_EQ(RecordingPhysics::Name(mesh->GetSharedTriangleCollisionMesh()), "#3");
    EXPECT_EQ(RecordingPhysics::Name(mesh->GetSharedConvexCollisionMesh()), "#4");
    EXPECT_TRUE(physics.calls.empty());

    DestroySingleObject(mesh);
    // Triangle and convex meshes have separate release calls, so the mesh must remember which kind
    // each handle is.
    EXPECT_EQ(physics.calls, (std::vector<std::string>{"Release triangle #3", "Release convex #4"}));
}

// Without FinishLoad the mesh still owns the cooked stream. Its destructor must delete that
// stream, and there is no kit mesh to release.
TEST_F(MeshModelTest, CollisionDataCookedButNeverFinishedAreDeletedWithTheMesh)
{
    Mesh* mesh = NewMesh();
    mesh->SetMeshUsageFlags(4);
    mesh->FinishLoadThreaded();
    DestroySingleObject(mesh);
    EXPECT_EQ(physics.calls, (std::vector<std::string>{"Cook triangle", "Delete #1"}));
}

TEST_F(MeshModelTest, AWakeOutsideALoadMarksHeldCollisionDataChanged)
{
    Mesh* mesh = NewMesh();
    ASSERT_NE(mesh->GetSharedConvexCollisionMesh(), nullptr);
    // A wake at run time is not a load, so data held from before may no longer match the mesh and
    // are marked changed.
    mesh->FinishLoad(kFinishLoadMadeAtRunTime);
    EXPECT_TRUE(mesh->GetCollisionData().IsChanged());
    // Without a physics module nothing is cooked or held.
    SetPhysicsModule(nullptr);
    // The flags ask for both kinds, yet cooking is skipped and the getter returns null.
    Mesh* bare = NewMesh();
    bare->SetMeshUsageFlags(6);
    bare->FinishLoadThreaded();
    EXPECT_FALSE(bare->GetCollisionData().HoldsAnything());
    EXPECT_EQ(bare->GetSharedTriangleCollisionMesh(), nullptr);
}

TEST_F(MeshModelTest, ReducedFormatsKeepSkinnedPositionsNormalsAndTangentsInFloats)
{
    GraphicsCaps caps;
    caps.hasVertexHalfFloat = true;
    // The new device must report half-float support before the formats are asked for. When Start
    // made the first device, Stop also destroys this replacement.
    DestroyGfxDevice();
    SetGfxDevice(std::make_unique<GfxDeviceNull>(caps));
    Mesh* mesh = NewMesh();
    mesh->SetStreamCompression(2);
    // Without a skin, this level of compression reduces normals to bytes and texture coordinates
    // to half floats.
    const VertexChannelFormatList plain = mesh->GetChannelFormats();
    EXPECT_EQ(plain.channels[kShaderChannelNormal].format, kChannelFormatByte);
    EXPECT_EQ(plain.channels[kShaderChannelTexCoord0].format, kChannelFormatFloat16);

    // A single influence is enough to make the mesh count as skinned; the compression setting
    // itself is unchanged.
    mesh->GetSkin().PushBack(BoneInfluence());
    const VertexChannelFormatList skinned = mesh->GetChannelFormats();
    // The number of components is checked too, because a reduced format could otherwise leave its
    // own dimension behind next to the float type.
    for (int channel : {kShaderChannelVertex, kShaderChannelNormal, kShaderChannelTangent})
    {
        EXPECT_EQ(skinned.channels[channel].format, kChannelFormatFloat) << channel;
        EXPECT_EQ(skinned.channels[channel].dimension, FloatChannelFormats.channels[channel].dimension) << channel;
    }
    EXPECT_EQ(skinned.channels[kShaderChannelTexCoord0].format, kChannelFormatFloat16) << "stream 1 stays reduced";
}

TEST_F(MeshModelTest, AMeshMadeInPlaceLivesInTheCallersMemory)
{
    // The memory comes from the object allocator with the size and alignment of Mesh, and under
    // the same label that is passed on to CreateInPlace.
    void* memory = AllocateObjectMemory(sizeof(Mesh), alignof(Mesh), kMemBaseObject);
    Mesh* mesh = Mesh::CreateInPlace(memory, kMemBaseObject);
    ASSERT_EQ(static_cast<void*>(mesh), memory);
    // CreateInPlace only constructs, so the mesh is registered here by hand; that also lets the
    // teardown find and destroy it.
    AllocateInstanceIdAndInsert(*mesh);
    mesh->FinishLoad(kFinishLoadMadeAtRunTime);
    EXPECT_EQ(mesh->GetSubMeshCount(), 1u);
    EXPECT_EQ(mesh->GetInternalMeshID(), 1u);
    // A null address, as from a failed allocation, gives null back and constructs nothing.
    EXPECT_EQ(Mesh::CreateInPlace(nullptr, kMemBaseObject), nullptr);
}

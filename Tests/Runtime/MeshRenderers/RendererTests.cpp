/*
 * Checks what a renderer stores, computes and reports, by acting through its public calls and then
 * reading the recording scene, the message journal or the serialized bytes. Registration takes two
 * steps: a renderer waits on a pending list until UpdatePendingSceneRegistrations gives it a node
 * and a handle. The world matrix, local box and inverse scale are cached, so tests call
 * GetWorldAABB to refresh them before looking. Written and Read carry an object through the binary
 * format, which lets a test compare the bytes or alter them and load the result into a bare
 * renderer.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "Runtime/Core/Object/EventList.h"
#include "Runtime/Meshes/RendererMessages.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/RendererPropertyBlock.h"
#include "Tests/Runtime/MeshRenderers/RendererTestSupport.h"
#include "Tests/Support/LogCapture.h"

namespace
{
using Bytes = std::vector<uint8_t>;

Bytes Written(Object& object)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    object.TransferWrite(transfer);
    // Writing must be completed before the bytes are copied out, as the writer works through a
    // cache.
    transfer.GetCachedWriter().CompleteWriting();
    return Bytes(bytes.begin(), bytes.end());
}

/// Reads the bytes into a renderer that no game object lists; the stored
/// game-object link is cleared first, so that the reader does not claim
/// another component's game object.
void Read(Object& object, const Bytes& input)
{
    dynamic_array<uint8_t> bytes;
    for (uint8_t b : input)
        bytes.PushBack(b);
    // The link is the first field and takes eight bytes, so the input must hold at least that
    // many.
    std::memset(bytes.data(), 0, 8);
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(0);
    // The reader is given the exact size, which is what the test with oversized counts depends on.
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    object.TransferRead(transfer);
    transfer.GetCachedReader().End();
}

std::vector<uint32_t> Subsets(const Renderer& renderer)
{
    return renderer.GetSubsetIndices();
}
}  // namespace

TEST_F(RendererTest, ACodeMadeRendererHasOneEmptySlotAndALoadedOneItsStoredCount)
{
    MeshRenderer* made = MakeRenderer();
    ASSERT_EQ(made->GetMaterialCount(), 1);
    // Instance id 0 means that the slot exists but refers to no material.
    EXPECT_EQ(made->GetMaterial(0).GetInstanceId(), 0);

    made->SetMaterialCount(3);
    const Bytes stored = Written(*made);
    // Made without the default flag and without Reset, so the slot count seen after Read comes
    // from the stored bytes.
    auto* loaded = static_cast<MeshRenderer*>(CreateObjectFromCode(MeshRenderer::kClassId, 0, kMemBaseObject, 0));
    Read(*loaded, stored);
    EXPECT_EQ(loaded->GetMaterialCount(), 3);
    // The second read goes into the object that already has three slots, so a stored count of zero
    // has to replace the list and not just leave it alone.
    made->SetMaterialCount(0);
    Read(*loaded, Written(*made));
    EXPECT_EQ(loaded->GetMaterialCount(), 0);
}

TEST_F(RendererTest, SubsetIndicesFollowTheMaterialSlots)
{
    MeshRenderer* renderer = MakeRenderer();
    renderer->SetMaterialCount(3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(renderer->GetSubsetIndex(i), i);
    // Until now each slot drew the subset of its own number; one changed entry leaves its
    // neighbours at 0 and 2.
    renderer->SetSubsetIndex(1, 7);
    EXPECT_EQ(Subsets(*renderer), (std::vector<uint32_t>{0, 7, 2}));

    struct Case
    {
        int count;
        std::vector<uint32_t> expected;
    };
    // Growing keeps 4, 5, 6 and gives each new slot its own number, so slots 3 and 4 get 3 and 4,
    // not 7 and 8. Shrinking cuts the tail, and an equal count changes nothing.
    for (const Case& c : {Case{5, {4, 5, 6, 3, 4}}, Case{2, {4, 5}}, Case{3, {4, 5, 6}}})
    {
        MeshRenderer* other = MakeRenderer();
        other->SetMaterialCount(3);
        other->SetSubsetIndex(0, 4);
        other->SetSubsetIndex(1, 5);
        other->SetSubsetIndex(2, 6);
        other->SetMaterialCount(c.count);
        EXPECT_EQ(Subsets(*other), c.expected) << c.count;
    }
}

TEST_F(RendererTest, DisablingAVisibleRendererSendsOneInvisibleAndEnablingWaitsForThePendingUpdate)
{
    MeshRenderer* renderer = MakeRenderer(MakeMesh());
    // MakeRenderer only queues the renderer; it has no node until the pending update runs.
    EXPECT_EQ(renderer->GetSceneHandle(), -1);
    EXPECT_TRUE(renderer->IsInPendingList());
    Renderer::UpdatePendingSceneRegistrations();
    ASSERT_EQ(renderer->GetSceneHandle(), 0);
    scene.Cull({renderer});
    EXPECT_EQ(MessageJournal(), (std::vector<std::string>{"OnBecameVisible"}));
    MessageJournal().clear();

    // Disabling acts at once: the node is removed and the invisible notice is sent without waiting
    // for another cull.
    renderer->SetEnabled(false);
    EXPECT_EQ(MessageJournal(), (std::vector<std::string>{"OnBecameInvisible"}));
    EXPECT_EQ(renderer->GetSceneHandle(), -1);
    EXPECT_TRUE(scene.nodes.empty());
    MessageJournal().clear();

    renderer->SetEnabled(true);
    EXPECT_EQ(renderer->GetSceneHandle(), -1);
    // The renderer is enabled but has no node yet, so this cull passes it by. Registration alone
    // sends no notice either; the message comes with the first cull after it.
    scene.Cull({renderer});
    EXPECT_TRUE(MessageJournal().empty());
    Renderer::UpdatePendingSceneRegistrations();
    EXPECT_EQ(renderer->GetSceneHandle(), 0);
    EXPECT_TRUE(MessageJournal().empty());
    scene.Cull({renderer});
    EXPECT_EQ(MessageJournal(), (std::vector<std::string>{"OnBecameVisible"}));
}

TEST_F(RendererTest, RemovingANodeMovesTheLastRenderersHandle)
{
    MeshRenderer* a = MakeRenderer(MakeMesh());
    MeshRenderer* b = MakeRenderer(MakeMesh());
    MeshRenderer* c = MakeRenderer(MakeMesh());
    Renderer::UpdatePendingSceneRegistrations();
    EXPECT_EQ(c->GetSceneHandle(), 2);
    // The node of a was at 0, so the last one, c, moves there from 2. A handle that c kept from
    // before would now point past the end of the list.
    a->SetEnabled(false);
    EXPECT_EQ(c->GetSceneHandle(), 0);
    EXPECT_EQ(b->GetSceneHandle(), 1);
    EXPECT_EQ(scene.nodes[0].renderer, c);
}

TEST_F(RendererTest, ALockedSceneAnswersMinusOneAndTheRendererRegistersAtItsNextUpdate)
{
    MeshRenderer* renderer = MakeRenderer(MakeMesh());
    scene.locked = true;
    Renderer::UpdatePendingSceneRegistrations();
    // The refused registration leaves the renderer at -1, with no half-made node behind it.
    EXPECT_EQ(renderer->GetSceneHandle(), -1);
    scene.locked = false;
    // The retry is a direct call on the renderer, not a second pass over the pending list.
    renderer->UpdateSceneRegistration();
    EXPECT_EQ(renderer->GetSceneHandle(), 0);
}

TEST_F(RendererTest, BoundsChangesGoOnTheDirtyListOnce)
{
    MeshRenderer* renderer = MakeRenderer(MakeMesh());
    Renderer::UpdatePendingSceneRegistrations();
    // A fresh node must start clean, otherwise the changes below would have nothing to report.
    ASSERT_FALSE(scene.nodes[0].dirty);
    renderer->SetBoundsDirty();
    renderer->SetBoundsDirty();
    TransformOf(*renderer).SetPosition(Vector3f(5, 0, 0));
    // The recording scene appends on each call, so a single entry for three changes means that the
    // renderer held back the later two while the node was dirty.
    EXPECT_EQ(scene.dirtyList, (std::vector<int>{0}));
}

TEST_F(RendererTest, LightmapIndicesAreStoredInOneByte)
{
    MeshRenderer* renderer = MakeRenderer();
    {
        // The scope ends the capture before the table below, which sets more values that are out
        // of range.
        LogCapture log;
        renderer->SetLightmapIndex(300);
        EXPECT_EQ(log.Count(kRendererLightmapIndexTooLarge), 1);
    }
    // 300 becomes 255 and not 44, which is what cutting it to a byte would give.
    EXPECT_EQ(renderer->GetLightmapIndex(), 255);
    EXPECT_EQ(renderer->GetLightmapIndexInt(), -1);
    struct Case
    {
        int index;
        int stored;
        bool lightmapped;
        bool hasIndex;
    };
    // 255 stands for no index and 254 is an index that does not count as lightmapped. -2 must also
    // end at 255; as a plain byte it would be 254 and change its meaning.
    for (const Case& c : {Case{-1, 255, false, false}, Case{0, 0, true, true}, Case{253, 253, true, true},
                          Case{254, 254, false, true}, Case{255, 255, false, false}, Case{-2, 255, false, false}})
    {
        renderer->SetLightmapIndex(c.index);
        EXPECT_EQ(renderer->GetLightmapIndex(), c.stored) << c.index;
        EXPECT_EQ(renderer->IsLightmapped(), c.lightmapped) << c.index;
        EXPECT_EQ(renderer->HasLightmapIndex(), c.hasIndex) << c.index;
    }
}

TEST_F(RendererTest, AStaticallyBatchedRendererWithoutARootDrawsWithTheHiddenIdentityRoot)
{
    MeshRenderer* renderer = MakeRenderer(MakeMesh(4, 2), Vector3f(10, 20, 30));
    renderer->SetMaterialCount(2);
    // Slot 0 now draws subset 1 instead of its own number, and that is enough for the renderer to
    // count as statically batched, though no root was set.
    renderer->SetSubsetIndex(0, 1);
    Transform* root = renderer->GetRenderTransform();
    ASSERT_NE(root, nullptr);
    EXPECT_NE(root, &TransformOf(*renderer));
    EXPECT_EQ(root->GetGameObject()->GetHideFlags(), 13);
    // Called to refresh the world matrix. With the renderer's own transform, 10, 20, 30 would
    // appear in it as the translation.
    renderer->GetWorldAABB();
    Matrix4x4f identity;
    identity.SetIdentity();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(renderer->GetWorldMatrix().m_Data[i], identity.m_Data[i]);
}

TEST_F(RendererTest, ANonUniformScaleLeavesTheScaleOutOfTheWorldMatrix)
{
    MeshRenderer* renderer = MakeRenderer(MakeMesh());
    TransformOf(*renderer).SetLocalScale(Vector3f(2, 3, 4));
    const AABB world = renderer->GetWorldAABB();
    const Matrix4x4f& m = renderer->GetWorldMatrix();
    for (int column = 0; column < 3; ++column)
    {
        // The length of a column is the scale along that axis: 2, 3 and 4 if the scale were still
        // in the matrix, 1 when it has been taken out.
        const float length = std::sqrt(m.Get(0, column) * m.Get(0, column) + m.Get(1, column) * m.Get(1, column) +
                                       m.Get(2, column) * m.Get(2, column));
        EXPECT_NEAR(length, 1.0f, 1e-5f) << column;
    }
    const AABB meshBox = renderer->GetCachedMesh()->GetLocalAABB();
    // The scale that left the matrix reappears in the local box, in centre and extent, so the two
    // together still describe the same world box.
    EXPECT_NEAR(renderer->GetLocalAABB().m_Extent.x, meshBox.m_Extent.x * 2, 1e-5f);
    EXPECT_NEAR(renderer->GetLocalAABB().m_Extent.y, meshBox.m_Extent.y * 3, 1e-5f);
    EXPECT_NEAR(renderer->GetLocalAABB().m_Center.x, meshBox.m_Center.x * 2, 1e-5f);
    // A non-uniform scale reports 1 because the matrix no longer has a scale to undo. The uniform
    // 2 further down stays in the matrix and gives 1 / 2.
    EXPECT_EQ(renderer->GetInverseScale(), 1.0f);
    (void)world;

    TransformOf(*renderer).SetLocalScale(Vector3f(2, 2, 2));
    renderer->GetWorldAABB();
    EXPECT_FLOAT_EQ(renderer->GetInverseScale(), 0.5f);
}

TEST_F(RendererTest, AMoveAloneRebuildsTheLocalBoxOnlyWhenItHoldsAScale)
{
    MeshRenderer* renderer = MakeRenderer(MakeMesh());
    const AABB meshBox = renderer->GetCachedMesh()->GetLocalAABB();
    struct Case
    {
        Vector3f scale;
        Vector3f extentFactor;  // of the local box: a non-uniform scale is in it
    };
    // One renderer goes through all the scales, so each case also has to shed the box of the one
    // before. A uniform scale has factor 1 because it stays in the matrix; 1, 5, 1 shows that one
    // differing axis is enough.
    const Case cases[] = {
        {Vector3f(2, 3, 4), Vector3f(2, 3, 4)},
        {Vector3f(2, 2, 2), Vector3f(1, 1, 1)},
        {Vector3f(1, 1, 1), Vector3f(1, 1, 1)},
        {Vector3f(1, 5, 1), Vector3f(1, 5, 1)},
    };
    for (const Case& c : cases)
    {
        TransformOf(*renderer).SetLocalScale(c.scale);
        renderer->GetWorldAABB();
        // Two moves, since a rebuild that started from the already scaled box would go wrong here:
        // 2, 3, 4 would turn into 4, 9, 16.
        for (int move = 0; move < 2; ++move)
        {
            TransformOf(*renderer).SetPosition(Vector3f(float(move), 1.0f, 2.0f));
            const AABB world = renderer->GetWorldAABB();
            for (int axis = 0; axis < 3; ++axis)
                EXPECT_NEAR(renderer->GetLocalAABB().m_Extent[axis], meshBox.m_Extent[axis] * c.extentFactor[axis],
                            1e-5f)
                    << c.scale.y << " " << move << " " << axis;
            // The world box is the mesh box under the whole transform.
            AABB expected;
            // The expected box takes the other route, the unscaled mesh box under the full matrix
            // with scale, so it holds however the renderer splits the scale.
            TransformAABB(meshBox, TransformOf(*renderer).GetLocalToWorldMatrix(), expected);
            for (int axis = 0; axis < 3; ++axis)
            {
                EXPECT_NEAR(world.m_Center[axis], expected.m_Center[axis], 1e-4f) << c.scale.y << " " << axis;
                EXPECT_NEAR(world.m_Extent[axis], expected.m_Extent[axis], 1e-4f) << c.scale.y << " " << axis;
            }
        }
    }
}

TEST_F(RendererTest, ARendererFollowsTheTransformItsGameObjectListsNow)
{
    MeshRenderer* renderer = MakeRenderer(MakeMesh(), Vector3f(1.0f, 0.0f, 0.0f));
    Vorna::GameObject& gameObject = *renderer->GetGameObject();
    // Element (0, 3) is the x translation.
    EXPECT_EQ(renderer->GetWorldMatrix().Get(0, 3), 0.0f);  // not refreshed yet
    renderer->GetWorldAABB();
    EXPECT_EQ(renderer->GetWorldMatrix().Get(0, 3), 1.0f);
    // The transform is swapped for another one, which the old one's notices
    // never reach: the next refresh must look the transform up again.
    Transform* old = &TransformOf(*renderer);
    // Detaching does not destroy the old transform. It belongs to no game object from here on, so
    // the test destroys it at the end.
    gameObject.DetachComponentAt(gameObject.GetComponentIndex(*old));
    auto* other = New<Transform>();
    other->SetPosition(Vector3f(7.0f, 0.0f, 0.0f));
    gameObject.AttachComponent(*other);
    ASSERT_EQ(&TransformOf(*renderer), other);
    // The new transform got its position before it was attached, so the renderer is marked by hand
    // to make the next GetWorldAABB refresh.
    renderer->MarkTransformDirty();
    renderer->GetWorldAABB();
    EXPECT_EQ(renderer->GetWorldMatrix().Get(0, 3), 7.0f);
    DestroySingleObject(old);
}

TEST_F(RendererTest, AMaterialInstanceBeyondTheSlotsGrowsTheListWithACopyOfTheDefault)
{
    MeshRenderer* renderer = MakeRenderer();
    // Slot 3 of a one-slot list: the list grows to four, slots 0 to 3, and the new instance goes
    // into the last.
    Material* instance = renderer->GetMaterialInstance(3, true);
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(renderer->GetMaterialCount(), 4);
    EXPECT_EQ(renderer->GetMaterial(3).GetInstanceId(), instance->GetInstanceId());
    const std::string name = instance->GetName();
    const std::string suffix = kRendererMaterialInstanceSuffix;
    // Checked first because the subtraction below is unsigned and would wrap for a name shorter
    // than the suffix.
    ASSERT_GE(name.size(), suffix.size());
    EXPECT_EQ(name.substr(name.size() - suffix.size()), suffix);
    // Asking again returns the same object; an instance is not copied a second time.
    EXPECT_EQ(renderer->GetMaterialInstance(3, true), instance);
}

TEST_F(RendererTest, TheSerializedFormByteForByte)
{
    MeshRenderer* renderer = MakeRenderer();
    // The values differ from field to field, so that two swapped fields would show in the bytes.
    renderer->SetCastShadows(false);
    renderer->SetLightmapIndex(7);
    renderer->SetLightmapTilingOffset(Vector4f(1.5f, 2.0f, 0.25f, -1.0f));
    renderer->SetMaterialCount(2);
    renderer->SetSubsetIndex(1, 9);
    renderer->SetUseLightProbes(true);
    renderer->SetSortingLayer(-2);
    renderer->SetSortingOrder(300);
    const Bytes bytes = Written(*renderer);
    // m_GameObject (8), four bytes, Vector4f (16), materials 4 + 16,
    // subsets 4 + 8, root 8, probes 1 + 3, anchor 8, layer 2, order 2.
    ASSERT_EQ(bytes.size(), 8u + 4 + 16 + 20 + 12 + 8 + 4 + 8 + 4);
    // Enabled, casts no shadows, receives shadows, lightmap index 7: one byte each, directly after
    // the link.
    EXPECT_EQ(Bytes(bytes.begin() + 8, bytes.begin() + 12), (Bytes{1, 0, 1, 7}));
    float tiling[4];
    std::memcpy(tiling, bytes.data() + 12, 16);
    EXPECT_EQ(tiling[0], 1.5f);
    EXPECT_EQ(tiling[3], -1.0f);
    uint32_t count;
    // With two materials the offsets are: count 28, references 32 and 40, subset count 48, subsets
    // 52 and 56, root 60, probes 68, anchor 72, layer 80, order 82. Another number of slots moves
    // everything after 32.
    std::memcpy(&count, bytes.data() + 28, 4);
    EXPECT_EQ(count, 2u);
    std::memcpy(&count, bytes.data() + 48, 4);
    EXPECT_EQ(count, 2u);
    uint32_t subsets[2];
    std::memcpy(subsets, bytes.data() + 52, 8);
    EXPECT_EQ(subsets[1], 9u);
    // One byte for the flag, then three of padding so that the anchor starts on a multiple of
    // four.
    EXPECT_EQ(Bytes(bytes.begin() + 68, bytes.begin() + 72), (Bytes{1, 0, 0, 0}));
    int16_t sorting[2];
    std::memcpy(sorting, bytes.data() + 80, 4);
    EXPECT_EQ(sorting[0], -2);
    EXPECT_EQ(sorting[1], 300);

    TypeTree tree;
    GenerateTypeTree(*renderer, tree, 0);
    struct Field
    {
        const char* name;
        const char* type;
        uint32_t flags;
    };
    const Field fields[] = {{"m_GameObject", "PPtr<GameObject>", 0},
                            {"m_Enabled", "bool", 1},
                            {"m_CastShadows", "bool", 0},
                            {"m_ReceiveShadows", "bool", 0},
                            {"m_LightmapIndex", "UInt8", 0x800001},
                            {"m_LightmapTilingOffset", "Vector4f", 0xA00001},
                            {"m_Materials", "vector", 0},
                            {"m_SubsetIndices", "vector", 1},
                            {"m_StaticBatchRoot", "PPtr<Transform>", 1},
                            {"m_UseLightProbes", "bool", 0},
                            {"m_LightProbeAnchor", "PPtr<Transform>", 0},
                            {"m_SortingLayer", "SInt16", 1},
                            {"m_SortingOrder", "SInt16", 1}};
    // An assertion that stops the test, because the loop below indexes the children by the length
    // of the table.
    ASSERT_EQ(tree.m_Children.size(), std::size(fields));
    // Pointers into the tree, taken so that the children can be reached by index; the tree must
    // stay unchanged while they are used.
    std::vector<const TypeTree*> children;
    for (const TypeTree& child : tree.m_Children)
        children.push_back(&child);
    for (size_t i = 0; i < std::size(fields); ++i)
    {
        const TypeTree& child = *children[i];
        EXPECT_STREQ(child.m_Name.c_str(), fields[i].name);
        EXPECT_STREQ(child.m_Type.c_str(), fields[i].type) << fields[i].name;
        // The top byte and bit 0x4000 are masked off, so a difference there does not fail the
        // test.
        if (i > 0)  // the component's own link keeps its flags
            EXPECT_EQ(child.m_MetaFlag & 0xFFFFFF & ~0x4000u, fields[i].flags) << fields[i].name;
    }

    auto* loaded = static_cast<MeshRenderer*>(CreateObjectFromCode(MeshRenderer::kClassId, 0, kMemBaseObject, 0));
    Read(*loaded, bytes);
    const Bytes again = Written(*loaded);
    // The first eight bytes are left out because Read clears the link. Everything after it must
    // survive the round trip unchanged.
    EXPECT_EQ(Bytes(again.begin() + 8, again.end()), Bytes(bytes.begin() + 8, bytes.end()));
}

TEST_F(RendererTest, ThePropertyHashIsMurmurHash2AWithTheRenderersSeed)
{
    MeshRenderer* renderer = MakeRenderer();
    // Without a block there is nothing to hash and the answer is 0.
    EXPECT_EQ(renderer->UpdateCustomPropertiesHash(), 0u);
    RendererPropertyBlock& block = renderer->GetOrCreateCustomProperties();
    const float values[4] = {0.25f, -3.0f, 1e6f, 7.0f};
    block.AddPropertyVector(FastPropertyName("_Color"), values);
    block.AddPropertyFloat(FastPropertyName("_Glow"), 0.5f);
    const uint32_t hash = renderer->UpdateCustomPropertiesHash();

    std::string hex;
    const std::vector<float>& pool = block.GetFloatPool();
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(pool.data());
    char buffer[3];
    // The pool is spelled out byte by byte in memory order, two hex digits each. On a
    // little-endian machine 0.5f becomes 0000003f.
    for (size_t i = 0; i < pool.size() * 4; ++i)
    {
        std::snprintf(buffer, sizeof buffer, "%02x", bytes[i]);
        hex += buffer;
    }
    // An outside program computes the expected value from the seed and the hex digits, so the
    // renderer's hash is not compared with itself.
    const std::string command =
        std::string(VORNA_DEBIAN_PYTHON3) + " " + VORNA_MURMUR_ORACLE + " 0x9747b28c " + hex;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[64] = {};
    ASSERT_NE(fgets(line, sizeof line, pipe), nullptr);
    pclose(pipe);
    // The program answers in decimal; stoul stops at the newline and throws if there is no number.
    EXPECT_EQ(hash, uint32_t(std::stoul(line)));
}

TEST_F(RendererTest, NodeWritesCarryLayerMessagesAndLOD)
{
    MeshRenderer* renderer = MakeRenderer(MakeMesh());
    renderer->GetGameObject()->SetLayer(9);
    // A made-up address that must not be dereferenced. The recording scene ignores the group, and
    // the pointer is taken back at the end before the renderer is torn down.
    renderer->SetLODGroup(reinterpret_cast<LODGroup*>(0x10));
    Renderer::UpdatePendingSceneRegistrations();
    ASSERT_EQ(scene.nodes.size(), 1u);
    // The layer was set before registration, so it has to be written when the node is made; a new
    // node starts with layer 0.
    EXPECT_EQ(scene.nodes[0].layer, 9);
    EXPECT_EQ(scene.nodes[0].lodIndex, 3);
    EXPECT_EQ(scene.nodes[0].lodMask, 5u);
    renderer->SetLODGroup(nullptr);
}

TEST_F(RendererTest, AStoredStaticBatchWithoutSlotsHasAnEmptyBox)
{
    Mesh* mesh = MakeMesh(4, 2);
    MeshRenderer* source = MakeRenderer();
    source->SetSubsetIndex(0, 1);
    Bytes bytes = Written(*source);
    // Drop the one material reference: no slot, one subset.
    const uint32_t zero = 0;
    // Count and reference must go together, or each later field would be read eight bytes off.
    // With one material the reference fills bytes 32 to 40, so the subset count moves up to 32.
    std::memcpy(bytes.data() + 28, &zero, 4);
    bytes.erase(bytes.begin() + 32, bytes.begin() + 40);
    auto* loaded = static_cast<MeshRenderer*>(CreateObjectFromCode(MeshRenderer::kClassId, 0, kMemBaseObject, 0));
    Read(*loaded, bytes);
    ASSERT_EQ(loaded->GetMaterialCount(), 0);
    ASSERT_EQ(loaded->GetSubsetIndices().size(), 1u);
    // Set on the renderer itself, since a loaded one has no game object and so no mesh filter to
    // go through.
    loaded->SetSharedMesh(PPtr<Mesh>(mesh));
    loaded->MarkTransformDirty();
    // With no slot there is no sub-mesh box to join. A union begun with infinite limits would
    // leave infinities or NaN here, hence the checks for a zero extent and finite numbers.
    const AABB world = loaded->GetWorldAABB();
    EXPECT_EQ(loaded->GetLocalAABB().m_Extent.x, 0.0f);
    EXPECT_FALSE(std::isnan(world.m_Center.x));
    EXPECT_FALSE(std::isinf(world.m_Extent.x));
}

TEST_F(RendererTest, StoredCountsPastTheObjectsBytesReadNoHugeLists)
{
    MeshRenderer* source = MakeRenderer();
    source->SetMaterialCount(2);
    source->SetSubsetIndex(0, 1);
    const Bytes good = Written(*source);
    struct Case
    {
        size_t offset;  // of the count
        const char* field;
    };
    // These offsets hold because the source has two materials, the same layout as in the
    // byte-for-byte test.
    for (const Case& c : {Case{28, "m_Materials"}, Case{48, "m_SubsetIndices"}})
    {
        // A new copy for each case, so one count is wrong at a time and the other list is stored
        // correctly.
        Bytes bytes = good;
        // As a real size this would be 8 GiB of eight-byte references or 4 GiB of subset indices,
        // far more than the bytes that follow.
        const uint32_t huge = 0x40000000;
        std::memcpy(bytes.data() + c.offset, &huge, 4);
        auto* loaded =
            static_cast<MeshRenderer*>(CreateObjectFromCode(MeshRenderer::kClassId, 0, kMemBaseObject, 0));
        Read(*loaded, bytes);
        // Two entries were stored, so neither list may end up longer than that; the test leaves
        // open how many are kept.
        EXPECT_LT(loaded->GetMaterials().size(), 3u) << c.field;
        EXPECT_LT(loaded->GetSubsetIndices().size(), 3u) << c.field;
    }
}

TEST_F(RendererTest, ARendererDestroyedWhileRegisteredLeavesTheScene)
{
    MeshRenderer* kept = MakeRenderer(MakeMesh());
    MeshRenderer* destroyed = MakeRenderer(MakeMesh());
    Renderer::UpdatePendingSceneRegistrations();
    ASSERT_EQ(scene.nodes.size(), 2u);
    // Destruction must take the node out as well, or the scene would keep a pointer to a dead
    // renderer. This one has the last handle, so the other stays at 0.
    DestroySingleObject(destroyed);
    ASSERT_EQ(scene.nodes.size(), 1u);
    EXPECT_EQ(scene.nodes[0].renderer, kept);
}

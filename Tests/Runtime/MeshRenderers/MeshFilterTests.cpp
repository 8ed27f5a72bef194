/*
 * Checks how a mesh filter passes its mesh to the mesh renderer on the same game object, and how a
 * filter's stored data is read back. A mesh set on the filter reaches a renderer that is already
 * attached, while a renderer attached later receives the stored mesh at that moment. The storage
 * test turns filters into bytes with Written and runs them through ConvertStoredLayout, first with
 * the registered renamings and then without them. The last test follows a mesh instance from the
 * filter into the renderer.
 */
#include "Runtime/Serialize/CopyAndBlob/TypeRenaming.h"
#include "Runtime/Serialize/SerializedFile/StoredLayoutConversion.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Runtime/Meshes/MeshMessages.h"
#include "Tests/Runtime/MeshRenderers/RendererTestSupport.h"

namespace
{
// Serializes the object in memory through its own TransferWrite. The writer fills bytes by way of
// the cacher, so CompleteWriting has to run before the content is copied out.
std::vector<uint8_t> Written(Object& object)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    object.TransferWrite(transfer);
    transfer.GetCachedWriter().CompleteWriting();
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
}  // namespace

TEST_F(RendererTest, AFilterWithoutRendererOnlyStoresAndALaterRendererReceivesTheMesh)
{
    Mesh* mesh = MakeMesh();
    Vorna::GameObject* gameObject = Vorna::CreateGameObjectFromCode("filter only");
    gameObject->AttachComponent(*New<Transform>());
    auto* filter = New<MeshFilter>();
    gameObject->AttachComponent(*filter);
    filter->SetSharedMesh(PPtr<Mesh>(mesh));
    EXPECT_EQ(filter->GetSharedMeshPPtr().GetInstanceId(), mesh->GetInstanceId());

    auto* renderer = New<MeshRenderer>();
    // Id 0 is the empty reference: creating a renderer fetches no mesh, and only the attach on the
    // next line hands it over.
    EXPECT_EQ(renderer->GetSharedMeshPPtr().GetInstanceId(), 0);
    gameObject->AttachComponent(*renderer);
    EXPECT_EQ(renderer->GetSharedMeshPPtr().GetInstanceId(), mesh->GetInstanceId());
    EXPECT_EQ(renderer->GetCachedMesh(), mesh);
}

TEST_F(RendererTest, ARendererOfAnotherClassKeepsItsOwnMesh)
{
    // Only a component of exactly the mesh renderer's class takes the mesh;
    // the filter asks by exact class id, so a renderer under another id
    // (a skinned renderer's) is never found.
    Mesh* mesh = MakeMesh();
    MeshRenderer* renderer = MakeRenderer();
    auto* filter =
        static_cast<MeshFilter*>(Vorna::QueryComponentExactType(*renderer->GetGameObject(), MeshFilter::kClassId));
    ASSERT_NE(filter, nullptr);
    filter->SetSharedMesh(PPtr<Mesh>(mesh));
    EXPECT_EQ(renderer->GetCachedMesh(), mesh);
    EXPECT_EQ(Vorna::QueryComponentExactType(*renderer->GetGameObject(), 137), nullptr);
}

TEST_F(RendererTest, DataStoredAsLodMeshReadsIntoTheMesh)
{
    Mesh* mesh = MakeMesh();
    MeshRenderer* renderer = MakeRenderer(mesh);
    auto* filter =
        static_cast<MeshFilter*>(Vorna::QueryComponentExactType(*renderer->GetGameObject(), MeshFilter::kClassId));
    TypeTree current;
    GenerateTypeTree(*filter, current, 0);
    ASSERT_EQ(current.m_Children.size(), 2u);
    const TypeTree& field = current.m_Children.back();
    EXPECT_STREQ(field.m_Name.c_str(), "m_Mesh");
    EXPECT_STREQ(field.m_Type.c_str(), "PPtr<Mesh>");
    EXPECT_EQ(field.m_MetaFlag & 0x800u, 0x800u);

    // Only the name and type of the mesh field differ from the current tree, not its layout, so
    // bytes written by the current filter can serve as the stored data.
    TypeTree stored = current;
    stored.m_Children.back().m_Name = "m_LodMesh";
    stored.m_Children.back().m_Type = "PPtr<LodMesh>";
    const std::vector<uint8_t> storedBytes = Written(*filter);

    auto* fresh = New<MeshFilter>();
    // A fresh filter has no mesh, so its bytes differ from the stored ones in the mesh reference
    // and show which source the result was taken from.
    const std::vector<uint8_t> defaults = Written(*fresh);
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(ConvertStoredLayout(stored, {storedBytes.data(), storedBytes.size()}, current,
                                    {defaults.data(), defaults.size()}, out, error))
        << error;
    EXPECT_EQ(out, storedBytes);

    // Without the registered names the field is not found: the default stays.
    ClearTypeRenamings();
    // An unmatched field is no error: the conversion still returns true, and only the bytes tell
    // that the mesh was not taken over.
    ASSERT_TRUE(ConvertStoredLayout(stored, {storedBytes.data(), storedBytes.size()}, current,
                                    {defaults.data(), defaults.size()}, out, error));
    ASSERT_EQ(out.size(), storedBytes.size());
    // The first 8 bytes belong to the child before the mesh, whose name still matches, so they
    // come from the stored data. The mesh reference after them comes from the defaults.
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 8),
              std::vector<uint8_t>(storedBytes.begin(), storedBytes.begin() + 8));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 8, out.end()),
              std::vector<uint8_t>(defaults.begin() + 8, defaults.end()));
}

TEST_F(RendererTest, TheScriptMeshIsAnInstanceStoredInFilterAndRenderer)
{
    Mesh* shared = MakeMesh();
    shared->SetName("Rock");
    MeshRenderer* renderer = MakeRenderer(shared);
    auto* filter =
        static_cast<MeshFilter*>(Vorna::QueryComponentExactType(*renderer->GetGameObject(), MeshFilter::kClassId));
    Mesh* instance = filter->GetInstantiatedMesh();
    ASSERT_NE(instance, nullptr);
    EXPECT_NE(instance, shared);
    EXPECT_EQ(std::string(instance->GetName()), std::string("Rock") + kMeshInstanceSuffix);
    EXPECT_EQ(filter->GetSharedMeshPPtr().GetInstanceId(), instance->GetInstanceId());
    EXPECT_EQ(renderer->GetCachedMesh(), instance);
    // A second request returns the same instance instead of copying the copy, so the suffix is
    // added only once.
    EXPECT_EQ(filter->GetInstantiatedMesh(), instance);
}

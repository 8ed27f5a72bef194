// The serialized form of Mesh, byte for byte as the serialized-file writer
// writes it, its type tree, in-memory copies, and the one check of what a
// read left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Meshes/CompressedMesh.h"
#include "Runtime/Meshes/MeshMessages.h"
#include "Runtime/Serialize/CopyAndBlob/ObjectCopy.h"
#include "Runtime/Serialize/Transfer/BinaryReadTransfer.h"
#include "Runtime/Serialize/Transfer/BinaryWriteTransfer.h"
#include "Runtime/Serialize/Transfer/MemoryCachers.h"
#include "Runtime/Serialize/Transfer/ObjectTransfers.h"
#include "Runtime/Serialize/Transfer/TransferFlags.h"
#include "Runtime/Serialize/Transfer/TypeTree.h"
#include "Tests/Runtime/Meshes/MeshTestSupport.h"
#include "Tests/Support/LogCapture.h"
#include "Tools/Serialize/SerializedFileWriter.h"

using namespace MeshTesting;

namespace
{
using Bytes = std::vector<uint8_t>;

// Turns a channel number into its place in a channel mask, so that masks join with |: channels 0
// and 1 give 1 | 2 = 3. The channel must be below 32, as a shift by the full width of uint32_t is
// undefined.
constexpr uint32_t Bit(int channel)
{
    return 1u << channel;
}

// Spells out expected bytes one field at a time. The calls append to bytes and return the builder,
// so a chain reads in the order in which the fields lie in the data. No other call pads, so
// Align() has to stand wherever the format pads.
struct Builder
{
    Bytes bytes;
    Builder& U8(uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    Builder& U32(uint32_t v)
    {
        // Lowest byte first, whatever the byte order of the host: 0x0102 gives 02 01 00 00.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(v >> (8 * i)));
        return *this;
    }
    Builder& F32(float v)
    {
        // memcpy takes the float's bits without breaking the aliasing rules, and U32 puts them in
        // order: 1.0f is 0x3F800000 and gives 00 00 80 3F.
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    Builder& Zeros(size_t count)
    {
        bytes.insert(bytes.end(), count, 0);
        return *this;
    }
    Builder& Align()
    {
        // Counts from the builder's own start, so a builder that holds only a part of the data
        // pads as the file does only if that part starts at a multiple of four. Five bytes grow to
        // eight; eight stay eight.
        while (bytes.size() % 4 != 0)
            bytes.push_back(0);
        return *this;
    }
};

// Offsets in the data of a mesh with an empty name, one sub-mesh and no
// blend shapes.
constexpr size_t kBindPoseOffset = 4 + 48 + 16;
// kBindPoseOffset is 4 for the name's length, 4 + 44 for one sub-mesh and 16 for four blend-shape
// counts: 68. Two more counts, the root bone hash and five one-byte fields padded to eight make 88
// here. A name, a second sub-mesh, a blend shape or a bind pose moves the index buffer, and a test
// that has one must add the difference.
constexpr size_t kIndexBufferOffset = kBindPoseOffset + 4 + 4 + 4 + 8;

/// The mesh's data as the serialized-file writer lays it into a file.
Bytes Written(Mesh& mesh)
{
    SerializedFileWriter writer;
    writer.AddObject(mesh);
    Bytes file;
    // An EXPECT, as the ASSERT macros return without a value and so cannot stand in a function
    // with a result.
    EXPECT_TRUE(writer.WriteToMemory(SerializedFileWriteOptions(), file));
    // The mesh is the only object added, so the entry at 0 is its own, and its data runs from
    // there to the end of the file. What lies before it is cut off.
    const size_t start = writer.GetObjectOffsets().at(0);
    return Bytes(file.begin() + long(start), file.end());
}

// Runs the mesh's TransferWrite straight into memory with no file around it, which lets the caller
// set transfer flags that Written has no parameter for. CompleteWriting has to come before bytes
// is copied, so that what went through the cached writer is all there.
Bytes WrittenWithOptions(Mesh& mesh, uint32_t options)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(options);
    transfer.GetCachedWriter().InitWrite(cacher);
    mesh.TransferWrite(transfer);
    transfer.GetCachedWriter().CompleteWriting();
    return Bytes(bytes.begin(), bytes.end());
}

/// Reads the bytes into mesh; the bytes the walk consumed.
size_t Read(Mesh& mesh, const Bytes& input, uint32_t options = 0)
{
    // The input is copied into the array type that the cacher takes, and the reader gets all of
    // it, from 0 to its size. End() then tells where the walk stopped; tests compare it with the
    // input's size to see that no field was left over.
    dynamic_array<uint8_t> bytes;
    for (uint8_t b : input)
        bytes.PushBack(b);
    MemoryCacheReader cacher(bytes);
    BinaryReadTransfer transfer(options);
    transfer.GetCachedReader().InitRead(cacher, 0, bytes.size());
    mesh.TransferRead(transfer);
    return transfer.GetCachedReader().End();
}

// offset + count must not go past the end of bytes.
Bytes Slice(const Bytes& bytes, size_t offset, size_t count)
{
    return Bytes(bytes.begin() + long(offset), bytes.begin() + long(offset + count));
}

class MeshTransferTest : public MeshTest
{
protected:
    /// Four vertices (position, normal, UV0), two triangles.
    Mesh* Quad()
    {
        Mesh* mesh = NewMesh();
        FillSimpleVertices(*mesh, 4,
                           Bit(kShaderChannelVertex) | Bit(kShaderChannelNormal) | Bit(kShaderChannelTexCoord0));
        SetTriangles(*mesh, {0, 1, 2, 0, 2, 3});
        return mesh;
    }
};

// The parts add up to 4 + 48 + 16 + 12 + 8 + 4 + 4 + 92 + 5 * 20 + 6 * 12 + 24 + 4 = 388. The
// index buffer, skin and vertex data together take 4 + 4 + 92 = 100 bytes, the length that other
// tests use to step from kIndexBufferOffset to the compressed record.
Builder EmptyMeshBytes()
{
    Builder b;
    b.U32(0);                           // "m_Name"
    b.U32(1).Zeros(44);                 // "m_SubMeshes": one of zeros
    b.U32(0).U32(0).U32(0).U32(0);      // "m_Shapes"
    b.U32(0).U32(0).U32(0);             // "m_BindPose", "m_BoneNameHashes", "m_RootBoneNameHash"
    b.U8(0).U8(0).U8(1).U8(0).U8(0).Align();  // compression, stream compression, readable, keep x2
    b.U32(0);                           // "m_IndexBuffer"
    b.U32(0);                           // "m_Skin"
    b.U32(0).U32(0).U32(6).Zeros(24).U32(4).Zeros(48).U32(0);  // "m_VertexData", 92 bytes
    for (int i = 0; i < 5; ++i)
        b.U32(0).F32(0).F32(0).U32(0).U8(0).Align();  // float-form vectors, 20 bytes each
    for (int i = 0; i < 6; ++i)
        b.U32(0).U32(0).U8(0).Align();  // integer-form vectors, 12 bytes each
    b.Zeros(24);                        // "m_LocalAABB"
    b.U32(0);                           // "m_MeshUsageFlags"
    return b;
}
}  // namespace

TEST_F(MeshTransferTest, AnEmptyMeshWritesThreeHundredAndEightyEightBytes)
{
    Mesh* mesh = NewMesh();
    const Bytes written = Written(*mesh);
    EXPECT_EQ(written.size(), 388u);
    EXPECT_EQ(written, EmptyMeshBytes().bytes);
}

// Pins what a reader of older or foreign data relies on: the names, their order, the versions and
// the flags. A field that is added, renamed or moved has to change the list here and
// EmptyMeshBytes together.
TEST_F(MeshTransferTest, TheTypeTreeIsVersionEightWithItsFieldsInOrder)
{
    Mesh* mesh = NewMesh();
    TypeTree tree;
    GenerateTypeTree(*mesh, tree, 0);
    EXPECT_EQ(std::string(tree.m_Type.c_str()), "Mesh");
    EXPECT_EQ(tree.m_Version, 8);

    const char* const kFields[] = {"m_Name", "m_SubMeshes", "m_Shapes", "m_BindPose", "m_BoneNameHashes",
                                   "m_RootBoneNameHash", "m_MeshCompression", "m_StreamCompression",
                                   "m_IsReadable", "m_KeepVertices", "m_KeepIndices", "m_IndexBuffer", "m_Skin",
                                   "m_VertexData", "m_CompressedMesh", "m_LocalAABB", "m_MeshUsageFlags"};
    std::vector<std::string> names;
    for (const TypeTree& child : tree.m_Children)
    {
        names.push_back(child.m_Name.c_str());
        EXPECT_TRUE((child.m_MetaFlag & kMetaHideInEditor) != 0) << child.m_Name.c_str();
    }
    EXPECT_EQ(names, std::vector<std::string>(std::begin(kFields), std::end(kFields)));

    const TypeTree* subMesh = FindTypeTreeByPath(tree, "m_SubMeshes.Array.data");
    ASSERT_NE(subMesh, nullptr);
    EXPECT_EQ(std::string(subMesh->m_Type.c_str()), "SubMesh");
    EXPECT_EQ(subMesh->m_Version, 2);
    // The same 44 bytes that EmptyMeshBytes writes as zeros for its one sub-mesh.
    EXPECT_EQ(subMesh->m_ByteSize, 44);

    for (const char* path : {"m_LocalAABB.m_Center", "m_LocalAABB.m_Extent", "m_SubMeshes.Array.data.localAABB.m_Center",
                             "m_Shapes.vertices.Array.data.vertex", "m_Shapes.vertices.Array.data.tangent"})
    {
        SCOPED_TRACE(path);
        const TypeTree* vector = FindTypeTreeByPath(tree, path);
        ASSERT_NE(vector, nullptr);
        EXPECT_EQ(std::string(vector->m_Type.c_str()), "Vector3f");
        // Masked before the comparison, so other flags on the field do not matter.
        EXPECT_EQ(vector->m_MetaFlag & 2097152u, 2097152u);
    }
    // The last of the five one-byte fields carries the flag, so the three padding bytes come after
    // it and not between the fields.
    const TypeTree* keep = FindTypeTreeByPath(tree, "m_KeepIndices");
    ASSERT_NE(keep, nullptr);
    EXPECT_TRUE((keep->m_MetaFlag & kMetaAlignBytes) != 0) << "align after the one-byte fields";
    const TypeTree* packed = FindTypeTreeByPath(tree, "m_CompressedMesh.m_UV");
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(std::string(packed->m_Type.c_str()), "PackedBitVector");
    EXPECT_NE(FindTypeTreeByPath(tree, "m_CompressedMesh.m_UV.m_Range"), nullptr);
    // The integer form stores no range and no start, which is why its empty vectors take 12 bytes
    // and the float form's 20.
    EXPECT_EQ(FindTypeTreeByPath(tree, "m_CompressedMesh.m_Weights.m_Range"), nullptr) << "integer form";
    EXPECT_NE(FindTypeTreeByPath(tree, "m_BindPose.Array.data.e23"), nullptr);
}

// The count in front of the index buffer is in bytes, not indices: three 16-bit indices make 6.
// Each index lies low byte first, 0x0102 as 2, 1, and two zeros bring 4 + 6 to 12, where the
// skin's count follows.
TEST_F(MeshTransferTest, ThreeIndicesWriteCountSixTheirBytesAndTwoZeros)
{
    Mesh* mesh = NewMesh();
    FillSimpleVertices(*mesh, 3, Bit(kShaderChannelVertex));
    SetTriangles(*mesh, {0x0102, 0x0304, 0x0506});
    const Bytes written = Written(*mesh);
    EXPECT_EQ(Slice(written, kIndexBufferOffset, 12), (Bytes{6, 0, 0, 0, 2, 1, 4, 3, 6, 5, 0, 0}));
    EXPECT_EQ(Slice(written, kIndexBufferOffset + 12, 4), (Bytes{0, 0, 0, 0})) << "then the empty skin";
}

// Follows one compressed mesh down both paths: to a file, where its geometry lies only in the
// packed record, and through an in-memory copy, where it stays in the plain fields.
TEST_F(MeshTransferTest, CompressedMeshesWriteEmptyPlainFieldsAndCopiesWritePlain)
{
    Mesh* mesh = Quad();
    mesh->SetMeshCompression(2);
    const Bytes written = Written(*mesh);
    const Bytes empty = EmptyMeshBytes().bytes;
    // Index buffer, skin and vertex data as an empty mesh writes them.
    EXPECT_EQ(Slice(written, kIndexBufferOffset, 100), Slice(empty, kIndexBufferOffset, 100));
    // The compressed record holds the geometry: 12 position items.
    Builder positions;
    // Four vertices of three coordinates each. The item count of the positions is the first field
    // of the record, at 88 + 100 = 188.
    positions.U32(12);
    EXPECT_EQ(Slice(written, kIndexBufferOffset + 100, 4), positions.bytes);

    // Read back, the mesh has its geometry again, quantized.
    Mesh* back = NewMesh();
    LogCapture log;
    EXPECT_EQ(Read(*back, written), written.size());
    EXPECT_TRUE(log.Entries().empty()) << log.ConsoleText();
    EXPECT_EQ(back->GetVertexCount(), 4u);
    EXPECT_EQ(back->GetAvailableChannels(), mesh->GetAvailableChannels());
    EXPECT_EQ(back->GetTotalIndexCount(), 6u);
    std::vector<Vector3f> positionsBack(4);
    back->ExtractVertexArray(positionsBack.data());
    // The tolerance is one step of 16 bits over a range of 9, about 0.00014, with a little added
    // for float rounding.
    EXPECT_NEAR(positionsBack[3].z, 9.0f, 9.0f / 65535 + 1e-6f);

    // An in-memory copy is plain: exact, and its compressed record empty.
    const Bytes copied = WrittenWithOptions(*mesh, kPerformWholeObjectCopy);
    // Six 16-bit indices, so 12 bytes, where the file form of the same mesh has a count of 0.
    EXPECT_EQ(Slice(copied, kIndexBufferOffset, 4), (Bytes{12, 0, 0, 0}));
    Mesh* copy = NewMesh();
    CopySerializedObject(*mesh, *copy);
    std::vector<Vector3f> original(4), exact(4);
    mesh->ExtractVertexArray(original.data());
    copy->ExtractVertexArray(exact.data());
    // Compared for equality, not nearness: positions that had gone through the packed record could
    // come back a step off.
    EXPECT_EQ(exact, original);
    // The setting travels with the copy although the copy's data was not compressed, so a later
    // write to a file still packs it.
    EXPECT_EQ(copy->GetMeshCompression(), 2);
}

// The part starts at 4 + 48 = 52, a multiple of four, and is 40 bytes long: two empty counts, one
// channel, the name's length 5, five letters with three zeros, the hash, the two frame numbers and
// a last empty count. The length stays 5; padding is not counted in it.
TEST_F(MeshTransferTest, AFiveByteChannelNameIsPaddedToEight)
{
    Mesh* mesh = NewMesh();
    MeshBlendShapeChannel channel;
    channel.name.SetText("Smile");
    channel.nameHash = 0xA1B2C3D4u;
    channel.frameIndex = 0;
    channel.frameCount = 0;
    mesh->GetBlendShapeData().channels.push_back(channel);
    const Bytes written = Written(*mesh);
    Builder expected;
    expected.U32(0).U32(0).U32(1).U32(5);
    for (char c : std::string("Smile"))
        expected.U8(uint8_t(c));
    expected.U8(0).U8(0).U8(0).U32(0xA1B2C3D4u).U32(0).U32(0).U32(0);
    EXPECT_EQ(Slice(written, 4 + 48, expected.bytes.size()), expected.bytes);
}

// The target has more sub-meshes than the data, its own one and four added, so the read has to
// shrink the array. The capacity check shows that the spare storage is given back too, not merely
// hidden behind a smaller size.
TEST_F(MeshTransferTest, ReadingTwoSubMeshesIntoFiveLeavesTwoWithStorageForTwo)
{
    Mesh* source = Quad();
    source->GetSubMeshes().PushBack(source->GetSubMesh(0));
    const Bytes written = Written(*source);

    Mesh* target = NewMesh();
    for (int i = 0; i < 4; ++i)
        target->GetSubMeshes().PushBack(SubMesh());
    ASSERT_EQ(target->GetSubMeshCount(), 5u);
    Read(*target, written);
    EXPECT_EQ(target->GetSubMeshCount(), 2u);
    EXPECT_EQ(target->GetSubMeshes().capacity(), 2u);
    EXPECT_EQ(target->GetSubMesh(1).indexCount, 6u);
}

// The translation stands in column 3, so row order puts 1, 2 and 3 at floats 3, 7 and 11. Column
// order would put them at 12, 13 and 14, which the comparison would catch.
TEST_F(MeshTransferTest, BindPosesAreWrittenRowByRow)
{
    Mesh* mesh = NewMesh();
    Matrix4x4f pose;
    pose.SetIdentity();
    pose.Get(0, 3) = 1.0f;
    pose.Get(1, 3) = 2.0f;
    pose.Get(2, 3) = 3.0f;
    mesh->GetBindPose().PushBack(pose);
    const Bytes written = Written(*mesh);
    Builder expected;
    expected.U32(1);
    for (float f : {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 2.0f, 0.0f, 0.0f, 1.0f, 3.0f, 0.0f, 0.0f, 0.0f, 1.0f})
        expected.F32(f);
    EXPECT_EQ(Slice(written, kBindPoseOffset, expected.bytes.size()), expected.bytes);

    Mesh* back = NewMesh();
    Read(*back, written);
    ASSERT_EQ(back->GetBindPose().size(), 1u);
    // Reading the element back at row 1, column 3 shows that the reader uses the writer's order
    // and does not leave the matrix transposed.
    EXPECT_EQ(back->GetBindPose()[0].Get(1, 3), 2.0f);
}

// Each value is sound but close to its limit: bone index 1 with two bind poses, blend-shape offset
// 3 with four vertices. A check that is one too strict would therefore log an error here.
TEST_F(MeshTransferTest, AWellFormedMeshReadsBackAsItWasWithNoComplaint)
{
    Mesh* mesh = Quad();
    mesh->SetName("Hull");
    BoneInfluence influence;
    influence.weight[0] = 0.5f;
    influence.weight[1] = 0.5f;
    influence.boneIndex[1] = 1;
    for (int i = 0; i < 4; ++i)
        mesh->GetSkin().PushBack(influence);
    mesh->GetBindPose().PushBack(Matrix4x4f().SetIdentity());
    mesh->GetBindPose().PushBack(Matrix4x4f().SetIdentity());
    mesh->RefreshVertexFormat();
    BlendShapeVertex offset;
    offset.index = 3;
    mesh->GetBlendShapeData().vertices.push_back(offset);
    mesh->GetBlendShapeData().shapes.push_back({0, 1, false, false});
    mesh->GetBlendShapeData().fullWeights.push_back(100.0f);
    MeshBlendShapeChannel channel;
    channel.name.SetText("Dent");
    channel.frameCount = 1;
    mesh->GetBlendShapeData().channels.push_back(channel);
    mesh->SetMeshUsageFlags(4);
    const Bytes written = Written(*mesh);

    LogCapture log;
    Mesh* back = NewMesh();
    EXPECT_EQ(Read(*back, written), written.size());
    EXPECT_TRUE(log.Entries().empty()) << log.ConsoleText();
    // Writing the read mesh again compares every serialized field at once. The sizes below are
    // still needed, since the bytes would also agree if both writes had left the skin or the
    // shapes out.
    EXPECT_EQ(Written(*back), written);
    EXPECT_EQ(back->GetSkin().size(), 4u);
    EXPECT_EQ(back->GetBlendShapeData().channels.size(), 1u);
}

// Skin and blend shapes depend on the vertices, so unsound geometry takes both with it, while an
// unsound skin or shape set is dropped alone. Each case breaks one rule of an otherwise sound mesh
// and expects a single error.
TEST_F(MeshTransferTest, ReadingDropsOnlyTheUnsoundPartWithOneErrorNamingTheMesh)
{
    enum Dropped
    {
        kGeometry,
        kSkin,
        kShapes,
    };
    struct Case
    {
        const char* name;
        // Lambdas without captures convert to this plain function pointer.
        void (*damage)(Mesh&);
        Dropped dropped;
    };
    // The values sit just past their limits. Seven indices are one more than the buffer's six.
    // First byte 1 with three indices ends at byte 7 of 12, so only its oddness is wrong. Byte 10
    // is the low byte of the sixth index, which becomes 4 where four vertices allow 0 to 3. Bone
    // index 2 needs a third bind pose.
    const Case kCases[] = {
        {"a sub-mesh past the index buffer", [](Mesh& m) { m.GetSubMeshes()[0].indexCount = 7; }, kGeometry},
        {"an odd first byte", [](Mesh& m) { m.GetSubMeshes()[0].firstByte = 1; m.GetSubMeshes()[0].indexCount = 3; },
         kGeometry},
        {"an index at the vertex count", [](Mesh& m) { m.GetIndexBuffer()[10] = 4; }, kGeometry},
        {"a vertex range past the vertices", [](Mesh& m) { m.GetSubMeshes()[0].vertexCount = 5; }, kGeometry},
        {"bone weights for fewer vertices", [](Mesh& m) { m.GetSkin().PopBack(); }, kSkin},
        {"a negative bone index", [](Mesh& m) { m.GetSkin()[2].boneIndex[3] = -1; }, kSkin},
        {"a bone index at the bind-pose count", [](Mesh& m) { m.GetSkin()[0].boneIndex[1] = 2; }, kSkin},
        {"a blend-shape offset past the vertices", [](Mesh& m) { m.GetBlendShapeData().vertices[0].index = 4; },
         kShapes},
    };
    for (const Case& c : kCases)
    {
        SCOPED_TRACE(c.name);
        Mesh* mesh = Quad();
        mesh->SetName("Hull");
        for (int i = 0; i < 4; ++i)
            mesh->GetSkin().PushBack(BoneInfluence());
        mesh->GetBindPose().PushBack(Matrix4x4f().SetIdentity());
        mesh->GetBindPose().PushBack(Matrix4x4f().SetIdentity());
        BlendShapeVertex offset;
        offset.index = 1;
        mesh->GetBlendShapeData().vertices.push_back(offset);
        mesh->GetBlendShapeData().shapes.push_back({0, 1, false, false});
        mesh->GetBlendShapeData().fullWeights.push_back(100.0f);
        MeshBlendShapeChannel channel;
        channel.frameCount = 1;
        mesh->GetBlendShapeData().channels.push_back(channel);
        // The damage is done before the write, so the bytes are laid out as usual and only a value
        // in them is unsound.
        c.damage(*mesh);
        const Bytes written = Written(*mesh);

        // Starts after the write, so what it counts comes from reading alone.
        LogCapture log;
        Mesh* back = NewMesh();
        EXPECT_EQ(Read(*back, written), written.size()) << "the walk keeps its place";
        ASSERT_EQ(log.Entries().size(), 1u) << log.ConsoleText();
        const std::string message = log.Entries()[0].message;
        // rfind with position 0 looks at the start only, so this tests for a prefix.
        EXPECT_EQ(message.rfind("Mesh 'Hull' is corrupt: ", 0), 0u) << message;
        const bool geometryKept = c.dropped != kGeometry;
        EXPECT_EQ(back->GetVertexCount(), geometryKept ? 4u : 0u);
        EXPECT_EQ(back->GetTotalIndexCount(), geometryKept ? 6u : 0u);
        // One sub-mesh stays even when the geometry goes, just as a new mesh has one.
        EXPECT_EQ(back->GetSubMeshCount(), 1u);
        EXPECT_EQ(back->GetSkin().size(), c.dropped == kShapes ? 4u : 0u);
        EXPECT_EQ(back->GetBlendShapeData().channels.size(), c.dropped == kSkin ? 1u : 0u);
        // What is left draws and uploads without reading out of bounds.
        back->FinishLoad(kFinishLoadLoaded);
        DestroySingleObject(mesh);
        DestroySingleObject(back);
    }
}

// The record's byte counts are stored apart from its item counts, so a wrong item count does not
// shift the walk: it still ends at the last byte, and the fault is found by checking the vector
// afterwards.
TEST_F(MeshTransferTest, APackedVectorWhoseBytesDoNotHoldItsItemsEmptiesTheMesh)
{
    Mesh* mesh = Quad();
    mesh->SetName("Hull");
    mesh->SetMeshCompression(1);
    Bytes written = Written(*mesh);
    // "m_Vertices" m_NumItems follows the empty plain fields (the name
    // takes four bytes more).
    const size_t items = 4 + kIndexBufferOffset + 100;
    // Offset 4 + 88 + 100 = 192 is the low byte of the count. The check stops the test if the
    // layout has moved, before another field is changed by mistake.
    ASSERT_EQ(written[items], 12);
    // 15 is still a multiple of three, so a check for whole positions would let it through.
    written[items] = 15;
    LogCapture log;
    Mesh* back = NewMesh();
    EXPECT_EQ(Read(*back, written), written.size());
    ASSERT_EQ(log.Entries().size(), 1u) << log.ConsoleText();
    EXPECT_EQ(log.Entries()[0].message.rfind("Mesh 'Hull' is corrupt: ", 0), 0u);
    EXPECT_EQ(back->GetVertexCount(), 0u);
    EXPECT_EQ(back->GetTotalIndexCount(), 0u);
}

// The mesh must come out empty even when the cut lies after the packed geometry, in the last
// fields, and also for no bytes at all.
TEST_F(MeshTransferTest, ATruncatedMeshLoadsEmptyAtEveryCut)
{
    Mesh* mesh = Quad();
    mesh->SetMeshCompression(3);
    const Bytes written = Written(*mesh);
    // Steps of 7 reach all four places within a 4-byte field: 0, 7, 14 and 21 leave 0, 3, 2 and 1
    // when divided by four. The full length is left out, as that would be a whole mesh.
    for (size_t cut = 0; cut < written.size(); cut += 7)
    {
        SCOPED_TRACE(cut);
        LogCapture log;
        Mesh* back = NewMesh();
        Read(*back, Bytes(written.begin(), written.begin() + long(cut)));
        EXPECT_EQ(back->GetVertexCount(), 0u);
        EXPECT_EQ(back->GetTotalIndexCount(), 0u);
        back->FinishLoad(kFinishLoadLoaded);
        DestroySingleObject(back);
    }
}

namespace
{
// Writes the record alone, with no flags set. Within a mesh it starts at a multiple of four, so
// its padding falls the same way here and the bytes can be searched for in the mesh's data.
Bytes WrittenRecord(CompressedMesh& record)
{
    dynamic_array<uint8_t> bytes;
    MemoryCacheWriter cacher(bytes);
    BinaryWriteTransfer transfer(0);
    transfer.GetCachedWriter().InitWrite(cacher);
    record.Transfer(transfer);
    transfer.GetCachedWriter().CompleteWriting();
    return Bytes(bytes.begin(), bytes.end());
}

/// The mesh's data with its compressed record replaced by damaged's.
Bytes WithRecord(const Bytes& meshBytes, CompressedMesh& original, CompressedMesh& damaged)
{
    const Bytes from = WrittenRecord(original);
    const Bytes to = WrittenRecord(damaged);
    Bytes result = meshBytes;
    // Finds the record by its content, so original must have been made from the same mesh at the
    // same compression level as meshBytes; otherwise nothing matches and the data is returned
    // unchanged with a failed expectation.
    const auto at = std::search(result.begin(), result.end(), from.begin(), from.end());
    EXPECT_NE(at, result.end());
    if (at == result.end())
        return result;
    // Kept as a number because the erase invalidates the iterator. The new record may be shorter
    // or longer than the old one.
    const long offset = at - result.begin();
    result.erase(at, at + long(from.size()));
    result.insert(result.begin() + offset, to.begin(), to.end());
    return result;
}
}  // namespace

TEST_F(MeshTransferTest, BrokenPackedWeightsStillLeaveTheRestChecked)
{
    // Packed bone weights that run out of bone indices clear the skin, and
    // the sub-mesh that runs past the indices is still caught.
    Mesh* mesh = Quad();
    mesh->SetName("Hull");
    for (int i = 0; i < 4; ++i)
        mesh->GetSkin().PushBack(BoneInfluence());
    mesh->GetBindPose().PushBack(Matrix4x4f().SetIdentity());
    // Three more than the six indices there are.
    mesh->GetSubMeshes()[0].indexCount = 9;
    mesh->SetMeshCompression(2);
    CompressedMesh original;
    // The same level as the mesh's own setting, which WithRecord needs to find the record.
    original.FromMesh(*mesh, 2);
    CompressedMesh damaged = original;
    std::vector<uint32_t> bones(damaged.m_BoneIndices.m_NumItems);
    damaged.m_BoneIndices.LoadInts(bones.data());
    // Two bone indices are left for the weights of four vertices.
    bones.resize(2);
    damaged.m_BoneIndices.StoreInts(bones.data(), bones.size());
    const Bytes bytes = WithRecord(Written(*mesh), original, damaged);

    LogCapture log;
    Mesh* back = NewMesh();
    // Compared with the patched data, whose length differs from what was first written.
    EXPECT_EQ(Read(*back, bytes), bytes.size());
    EXPECT_TRUE(log.Contains("Mesh 'Hull' is corrupt: its packed bone weights")) << log.ConsoleText();
    // The second message comes from the sub-mesh check, so the failed weights did not end the
    // checks early.
    EXPECT_TRUE(log.Contains("The mesh is loaded empty.")) << log.ConsoleText();
    EXPECT_EQ(back->GetVertexCount(), 0u);
    EXPECT_EQ(back->GetTotalIndexCount(), 0u);
    EXPECT_EQ(back->GetSkin().size(), 0u);
}

TEST_F(MeshTransferTest, CountsWithNothingBehindThemAreRefused)
{
    // A vertex count without channels: the first channel added would be
    // sized by it.
    Mesh* countOnly = NewMesh();
    countOnly->SetName("Hull");
    // With an empty channel mask a vertex takes no bytes, so the huge count costs nothing until a
    // channel is added: positions alone, at 12 bytes each, would then ask for 12 GiB.
    countOnly->ResizeVertices(0x40000000u, 0, DefaultStreamLayout, FloatChannelFormats);
    ASSERT_EQ(countOnly->GetVertexCount(), 0x40000000u);
    {
        // In a block of its own, so this capture ends before the second one below begins.
        LogCapture log;
        Mesh* back = NewMesh();
        Read(*back, Written(*countOnly));
        EXPECT_TRUE(log.Contains("Mesh 'Hull' is corrupt: 1073741824 vertices without any channel")) << log.ConsoleText();
        EXPECT_EQ(back->GetVertexCount(), 0u);
    }

    // Packed vectors of bit size 0 keep no bytes: a count past four items
    // for each reachable vertex is refused before anything is allocated.
    Mesh* mesh = Quad();
    mesh->SetName("Hull");
    mesh->SetMeshCompression(1);
    CompressedMesh original;
    original.FromMesh(*mesh, 1);
    CompressedMesh damaged = original;
    damaged.m_Triangles.m_BitSize = 0;
    damaged.m_Triangles.m_Data.clear();
    // 4294967280 items of 0 bits need no bytes, so the length check has nothing to object to, and
    // the count is a multiple of three, so it makes whole triangles. As 16-bit indices they would
    // take almost 8 GiB.
    damaged.m_Triangles.m_NumItems = 0xFFFFFFF0u;
    LogCapture log;
    Mesh* back = NewMesh();
    Read(*back, WithRecord(Written(*mesh), original, damaged));
    EXPECT_TRUE(log.Contains("without bytes claims too many items")) << log.ConsoleText();
    EXPECT_EQ(back->GetTotalIndexCount(), 0u);
}

// Editing meshes as scripts do: what each operation checks, changes,
// reports and sends, read through a recording user in the mesh's user list;
// the triangle lists handed out; the refusals for an unreadable mesh; and
// private copies for a component.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "Runtime/Core/Managers/ManagerTable.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Meshes/MeshInstantiation.h"
#include "Runtime/Meshes/MeshMessages.h"
#include "Runtime/Meshes/MeshScriptAccess.h"
#include "Tests/Runtime/Meshes/MeshTestSupport.h"
#include "Tests/Support/LogCapture.h"

using namespace MeshTesting;

namespace
{
// Turns a shader channel number into its bit in the mask that GetAvailableChannels returns, so a
// test can state the full set of channels and catch an extra one as well as a missing one.
constexpr uint32_t Bit(int channel)
{
    return 1u << channel;
}

// The journal records a notice as the user's name, a colon and the call received, so these strings
// depend on NewWatchedMesh naming its user "renderer". The table compares whole lists, so order
// counts: new positions send kModified before kBounds, while SetIndicesFromInts sends them the
// other way round.
const std::string kModified = "renderer: OnDidModifyMesh";
const std::string kBounds = "renderer: OnDidModifyMeshBounds";

// Builds positions that can be computed again for comparison. Scale stretches x alone: index 2 is
// (2, 2, -1) at scale 1 and (10, 2, -1) at scale 5, so two sets of equal length can be told apart.
// The moduli keep the values small even at 65536 positions.
std::vector<Vector3f> Positions(size_t count, float scale = 1.0f)
{
    std::vector<Vector3f> positions(count);
    for (size_t i = 0; i < count; ++i)
        positions[i] = Vector3f(float(i % 97) * scale, float(i % 13), float(i % 7) - 3.0f);
    return positions;
}

// Calls Mesh directly, without the readability guard that the MeshScripting functions apply. It
// returns nothing, so a refusal shows only in the log, the journal or the vertex count.
void SetPositions(Mesh& mesh, size_t count, float scale = 1.0f)
{
    const std::vector<Vector3f> positions = Positions(count, scale);
    mesh.SetVertices(positions.data(), positions.size());
}

// For index lists that must be accepted. A fatal assertion returns from the function it stands in,
// so a refusal here fails the test but the caller still carries on with its next line.
void SetInts(Mesh& mesh, std::vector<int32_t> indices, size_t subMesh = 0, int topology = kMeshTriangles)
{
    ASSERT_TRUE(mesh.SetIndicesFromInts(indices.data(), indices.size(), subMesh, topology));
}

// Reads through the script getter and copies into a std::vector, which gtest can compare and print
// whole. On an unreadable mesh the getter would log a refusal and leave the list empty.
std::vector<Vector3f> NormalsOf(const Mesh& mesh)
{
    dynamic_array<Vector3f> normals;
    MeshScripting::GetNormals(mesh, normals);
    return std::vector<Vector3f>(normals.begin(), normals.end());
}

// Works as NormalsOf does, but for the 8-bit colours. Float colours set with SetColors can be read
// back here too, which is how their rounding is checked.
std::vector<ColorRGBA32> Colors32Of(const Mesh& mesh)
{
    dynamic_array<ColorRGBA32> colors;
    MeshScripting::GetColors32(mesh, colors);
    return std::vector<ColorRGBA32>(colors.begin(), colors.end());
}

// Asks Mesh itself and not MeshScripting, so it still works once a mesh has been made unreadable.
// The unreadable-mesh test relies on this to show that the indices survived.
std::vector<uint32_t> IndicesOf(const Mesh& mesh, size_t subMesh)
{
    dynamic_array<uint32_t> indices;
    mesh.GetIndices(subMesh, indices);
    return std::vector<uint32_t>(indices.begin(), indices.end());
}

// Adds no tolerance of its own to the comparison, so it suits boxes that should come from the same
// inputs by the same steps.
bool SameBox(const AABB& a, const AABB& b)
{
    return a.m_Center == b.m_Center && a.m_Extent == b.m_Extent;
}

// Keeps the texts alone, in the order they were logged. Comparing the whole list also catches a
// message too many or one sent twice.
std::vector<std::string> Messages(LogCapture& log)
{
    std::vector<std::string> out;
    for (const LogCapture::Entry& entry : log.Entries())
        out.push_back(entry.message);
    return out;
}

/// A component with a name of its own, as a mesh filter has its object's.
class NamedOwner : public MeshUser
{
public:
    using MeshUser::MeshUser;
    const char* GetName() const override { return ownerName.c_str(); }
    std::string ownerName;
};

// The owner needs its instance id before it is used, because a private mesh copy stores that id to
// recognise its owner. The name is empty until it is assigned here.
NamedOwner* NewOwner(const char* name)
{
    NamedOwner* owner = NewObject<NamedOwner>(kMemBaseObject);
    AllocateInstanceIdAndInsert(*owner);
    owner->ownerName = name;
    return owner;
}

class MeshEditingTest : public MeshTest
{
protected:
    /// A registered mesh with a recording user in its list.
    Mesh* NewWatchedMesh()
    {
        // The user is linked through its node member, so from here on the mesh's notices reach the
        // journal under the name "renderer". A mesh from plain NewMesh has no such user added.
        Mesh* mesh = NewMesh();
        MeshUser* user = NewUser("renderer");
        mesh->AddObjectUser(user->node);
        return mesh;
    }
};
}  // namespace

// --- One table: operation, result, messages and notices ---

TEST_F(MeshEditingTest, OperationsCheckChangeReportAndNotifyAsTheTableSays)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One row of the table. Messages and notices are compared as exact lists, so an empty list
    // claims that the operation logs or sends nothing at all.
    struct Case
    {
        const char* name;
        // Runs before the journal is cleared and the log capture starts, so what it sends or logs
        // doesn't count towards the row's expectations.
        std::function<void(Mesh&)> setup;
        // The step under test. Expectations on return values go inside it, since the loop sees no
        // more than its side effects.
        std::function<void(Mesh&)> operation;
        std::vector<std::string> messages;
        std::vector<std::string> notices;
        // Runs after messages and notices have been compared, so it may read the mesh freely or
        // build further meshes without disturbing either list.
        std::function<void(Mesh&)> check;
    };
    const auto none = [](Mesh&) {};
    const Case cases[] = {
        {"65535 positions are the most accepted", none, [](Mesh& m) { SetPositions(m, 65535); }, {},
         {kModified, kBounds}, [](Mesh& m) { EXPECT_EQ(m.GetVertexCount(), 65535u); }},
        {"65001 positions are accepted though the text says 65000", none, [](Mesh& m) { SetPositions(m, 65001); }, {},
         {kModified, kBounds}, [](Mesh& m) { EXPECT_EQ(m.GetVertexCount(), 65001u); }},
        {"65536 positions are too many", [](Mesh& m) { SetPositions(m, 3, 5.0f); },
         [](Mesh& m) { SetPositions(m, 65536); }, {kMeshVerticesTooLarge}, {},
         [](Mesh& m) {
             // The refused call must leave the old data whole. Setup used scale 5, so vertex 2 has
             // x = 10; had the refused positions been written, it would be 2. The count is
             // asserted first because kept[2] needs three entries.
             ASSERT_EQ(m.GetVertexCount(), 3u);
             dynamic_array<Vector3f> kept;
             MeshScripting::GetVertices(m, kept);
             EXPECT_EQ(kept[2], Positions(3, 5.0f)[2]);
         }},
        {"6 positions under a triangle on vertex 7 are too few",
         [](Mesh& m) {
             // The highest index in use sets the smallest count allowed: index 7 needs at least 8
             // vertices. Six would leave the triangle pointing past the end, so the call is
             // refused and all 10 vertices stay.
             SetPositions(m, 10);
             SetInts(m, {0, 1, 7});
         },
         [](Mesh& m) { SetPositions(m, 6); }, {kMeshVerticesTooSmall}, {},
         [](Mesh& m) { EXPECT_EQ(m.GetVertexCount(), 10u); }},
        {"8 positions under a triangle on vertex 7 work",
         [](Mesh& m) {
             // The same triangle at the exact limit: 8 vertices are numbered 0 to 7, so index 7 is
             // still valid and shrinking from 10 is allowed.
             SetPositions(m, 10);
             SetInts(m, {0, 1, 7});
         },
         [](Mesh& m) { SetPositions(m, 8); }, {}, {kModified, kBounds},
         [](Mesh& m) { EXPECT_EQ(m.GetVertexCount(), 8u); }},
        {"growing fills normals with zero and colours with white",
         [](Mesh& m) {
             SetPositions(m, 3);
             const std::vector<Vector3f> normals(3, Vector3f(0, 1, 0));
             m.SetNormals(normals.data(), 3);
             const std::vector<ColorRGBA32> colors(3, ColorRGBA32(10, 20, 30, 40));
             m.SetColors32(colors.data(), 3);
         },
         [](Mesh& m) { SetPositions(m, 5); }, {}, {kModified, kBounds},
         [](Mesh& m) {
             const std::vector<Vector3f> normals = NormalsOf(m);
             ASSERT_EQ(normals.size(), 5u);
             // Vertex 2 is the last old one and keeps its normal, while 3 and 4 are new and get
             // the default. Looking on both sides of the border catches a fill that starts one
             // vertex too early or too late.
             EXPECT_EQ(normals[2], Vector3f(0, 1, 0));
             EXPECT_EQ(normals[3], Vector3f(0, 0, 0));
             EXPECT_EQ(normals[4], Vector3f(0, 0, 0));
             const std::vector<ColorRGBA32> colors = Colors32Of(m);
             ASSERT_EQ(colors.size(), 5u);
             EXPECT_EQ(colors[2], ColorRGBA32(10, 20, 30, 40));
             EXPECT_EQ(colors[3], ColorRGBA32(255, 255, 255, 255));
             EXPECT_EQ(colors[4], ColorRGBA32(255, 255, 255, 255));
         }},
        {"the same count again moves positions but keeps the bounds", [](Mesh& m) { SetPositions(m, 3); },
         [](Mesh& m) { SetPositions(m, 3, 40.0f); }, {}, {kModified},
         [](Mesh& m) {
             // The fresh mesh gives the box for three positions at scale 1. The tested mesh now
             // has x up to 80 but must still report that old box, because setting an equal number
             // of positions doesn't recompute the bounds. That is why kBounds is missing from the
             // notices; a caller who moves vertices this way must recalculate the bounds
             // separately.
             Mesh* fresh = MeshModelEnvironment::NewMesh();
             SetPositions(*fresh, 3);
             EXPECT_TRUE(SameBox(m.GetLocalAABB(), fresh->GetLocalAABB()));
             dynamic_array<Vector3f> now;
             MeshScripting::GetVertices(m, now);
             EXPECT_EQ(now[2], Positions(3, 40.0f)[2]);
         }},
        {"normals of the wrong length", [](Mesh& m) { SetPositions(m, 3); },
         [](Mesh& m) {
             // Two normals for three vertices: the array is refused as a whole, and the channel
             // isn't created as a by-product of the attempt.
             const std::vector<Vector3f> normals(2);
             m.SetNormals(normals.data(), 2);
         },
         {"Mesh.normals is out of bounds. The supplied array needs to be the same size as the Mesh.vertices array."},
         {}, [](Mesh& m) { EXPECT_FALSE(m.GetVertexData().HasChannel(kShaderChannelNormal)); }},
        {"an empty normals array removes the channel",
         [](Mesh& m) {
             SetPositions(m, 3);
             const std::vector<Vector3f> normals(3, Vector3f(1, 0, 0));
             m.SetNormals(normals.data(), 3);
         },
         [](Mesh& m) { m.SetNormals(nullptr, 0); }, {}, {kModified},
         [](Mesh& m) {
             // Removing a channel must not touch the vertices themselves, so the count stays at 3
             // while the normals go.
             EXPECT_FALSE(m.GetVertexData().HasChannel(kShaderChannelNormal));
             EXPECT_EQ(m.GetVertexCount(), 3u);
         }},
        {"tangents, uv, uv2 and colors of the wrong length name their array", [](Mesh& m) { SetPositions(m, 3); },
         [](Mesh& m) {
             // The mesh has 3 vertices and none of these lengths is 3; both longer and shorter
             // arrays are tried. The five messages must come in call order, and both colour
             // setters report the same name, "colors".
             const std::vector<Vector4f> tangents(4);
             const std::vector<Vector2f> uv(1);
             const std::vector<ColorRGBAf> colors(2);
             const std::vector<ColorRGBA32> colors32(5);
             m.SetTangents(tangents.data(), 4);
             m.SetUV(0, uv.data(), 1);
             m.SetUV(1, uv.data(), 1);
             m.SetColors(colors.data(), 2);
             m.SetColors32(colors32.data(), 5);
         },
         {FormatLogText(kMeshChannelOutOfBounds, "tangents"), FormatLogText(kMeshChannelOutOfBounds, "uv"),
          FormatLogText(kMeshChannelOutOfBounds, "uv2"), FormatLogText(kMeshChannelOutOfBounds, "colors"),
          FormatLogText(kMeshChannelOutOfBounds, "colors")},
         {}, [](Mesh& m) { EXPECT_EQ(m.GetAvailableChannels(), Bit(kShaderChannelVertex)); }},
        {"float colours are clamped, scaled and rounded; NaN is 0", [](Mesh& m) { SetPositions(m, 1); },
         [nan](Mesh& m) {
             // One channel for each rule: 1.2 is clamped to 1 and gives 255, -0.5 is clamped to 0,
             // 0.5 * 255 = 127.5 rounds up to 128, and NaN becomes 0.
             const ColorRGBAf color(1.2f, -0.5f, 0.5f, nan);
             m.SetColors(&color, 1);
         },
         {}, {kModified},
         [](Mesh& m) {
             const std::vector<ColorRGBA32> colors = Colors32Of(m);
             ASSERT_EQ(colors.size(), 1u);
             EXPECT_EQ(colors[0], ColorRGBA32(255, 0, 128, 0));
         }},
        {"stream compression 1 makes every channel setter silent",
         [](Mesh& m) {
             // The positions must go in first, because once stream compression is on, SetVertices
             // does nothing either.
             SetPositions(m, 3);
             m.SetStreamCompression(1);
         },
         [](Mesh& m) {
             // Valid and invalid input are mixed on purpose: 5 positions would normally be
             // accepted and 65536 would normally log an error. With neither a change nor a message
             // expected, the compression test has to come before the size checks. The same goes
             // for the arrays below, of which some have the right length of 3 and some don't.
             SetPositions(m, 5);
             SetPositions(m, 65536);
             const std::vector<Vector3f> normals(2);
             const std::vector<Vector4f> tangents(3);
             const std::vector<Vector2f> uv(3);
             const std::vector<ColorRGBAf> colors(3);
             const std::vector<ColorRGBA32> colors32(1);
             m.SetNormals(normals.data(), 2);
             m.SetTangents(tangents.data(), 3);
             m.SetUV(0, uv.data(), 3);
             m.SetUV(1, uv.data(), 3);
             m.SetColors(colors.data(), 3);
             m.SetColors32(colors32.data(), 1);
             // Recalculated normals would add a channel, so this call has to stop as well; the
             // check on the channel mask would show it.
             m.RecalculateNormals();
         },
         {}, {},
         [](Mesh& m) {
             EXPECT_EQ(m.GetVertexCount(), 3u);
             EXPECT_EQ(m.GetAvailableChannels(), Bit(kShaderChannelVertex));
         }},
        {"4 indices are no triangle list", [](Mesh& m) { SetPositions(m, 4); },
         [](Mesh& m) {
             const int32_t indices[] = {0, 1, 2, 3};
             EXPECT_FALSE(m.SetIndicesFromInts(indices, 4, 0, kMeshTriangles));
         },
         {kMeshSetTrianglesNotMultipleOf3}, {}, [](Mesh& m) { EXPECT_EQ(m.GetSubMesh(0).indexCount, 0u); }},
        {"4 indices are one quad", [](Mesh& m) { SetPositions(m, 4); },
         [](Mesh& m) {
             // The same four indices that fail as triangles pass as quads, so the multiple-of-3
             // rule belongs to the triangle topology alone.
             const int32_t indices[] = {0, 1, 2, 3};
             EXPECT_TRUE(m.SetIndicesFromInts(indices, 4, 0, kMeshQuads));
         },
         {}, {kBounds, kModified},
         [](Mesh& m) {
             EXPECT_EQ(m.GetSubMesh(0).topology, kMeshQuads);
             EXPECT_EQ(IndicesOf(m, 0), (std::vector<uint32_t>{0, 1, 2, 3}));
         }},
        {"indices are checked against the vertex count, negative ones too", [](Mesh& m) { SetPositions(m, 4); },
         [](Mesh& m) {
             // With 4 vertices the valid indices are 0 to 3, so 4 is the first one past the end.
             const int32_t past[] = {0, 1, 4};
             const int32_t negative[] = {0, -1, 2};
             // The index buffer holds 16-bit values, in which 65536 would turn into 0 and look
             // valid. The check therefore has to look at the full 32-bit value before it is
             // narrowed.
             const int32_t wrapsToZero[] = {0, 1, 65536};
             EXPECT_FALSE(m.SetIndicesFromInts(past, 3, 0, kMeshTriangles));
             EXPECT_FALSE(m.SetIndicesFromInts(negative, 3, 0, kMeshTriangles));
             EXPECT_FALSE(m.SetIndicesFromInts(wrapsToZero, 3, 0, kMeshTriangles));
             EXPECT_FALSE(m.SetIndicesFromInts(nullptr, 3, 0, kMeshTriangles));
             // This list also contains the bad index 4, yet the expected message is about the
             // sub-mesh, so the sub-mesh number is checked before the indices are. The mesh has a
             // single sub-mesh here, which makes 1 the first invalid number.
             EXPECT_FALSE(m.SetIndicesFromInts(past, 3, 1, kMeshTriangles));
         },
         {kMeshSetTrianglesIndexOutOfBounds, kMeshSetTrianglesIndexOutOfBounds, kMeshSetTrianglesIndexOutOfBounds,
          kMeshSetTrianglesNull, kMeshSetTrianglesSubMeshOutOfBounds},
         {}, [](Mesh& m) { EXPECT_EQ(m.GetIndexBuffer().size(), 0u); }},
        {"9 indices on sub-mesh 0 move sub-mesh 1 behind them",
         [](Mesh& m) {
             // Both sub-meshes start with 6 indices of 2 bytes, so sub-mesh 1 begins at byte 12 of
             // a 24-byte buffer before the operation.
             SetPositions(m, 9);
             m.SetSubMeshCount(2);
             SetInts(m, {0, 1, 2, 2, 1, 3}, 0);
             SetInts(m, {4, 5, 6, 6, 5, 7}, 1);
         },
         [](Mesh& m) { SetInts(m, {0, 1, 2, 3, 4, 5, 6, 7, 8}, 0); }, {}, {kBounds, kModified},
         [](Mesh& m) {
             // Nine indices take 18 bytes, so sub-mesh 1 now starts at 18 and its own 12 bytes
             // bring the buffer to 30. Its indices must read back unchanged, which fails if the
             // data moves without the offset or the offset without the data.
             EXPECT_EQ(m.GetSubMesh(1).firstByte, 18u);
             EXPECT_EQ(m.GetIndexBuffer().size(), 30u);
             EXPECT_EQ(IndicesOf(m, 1), (std::vector<uint32_t>{4, 5, 6, 6, 5, 7}));
             // The vertex range is taken from the new indices, 0 to 8, and so covers 9 vertices. A
             // range left from the old list would end at vertex 3.
             EXPECT_EQ(m.GetSubMesh(0).firstVertex, 0u);
             EXPECT_EQ(m.GetSubMesh(0).vertexCount, 9u);
         }},
        {"fewer indices on sub-mesh 0 pull sub-mesh 1 forward",
         [](Mesh& m) {
             SetPositions(m, 9);
             m.SetSubMeshCount(2);
             SetInts(m, {0, 1, 2, 2, 1, 3}, 0);
             SetInts(m, {4, 5, 6}, 1);
         },
         [](Mesh& m) { SetInts(m, {8, 7, 6}, 0); }, {}, {kBounds, kModified},
         [](Mesh& m) {
             // Sub-mesh 0 shrinks from 12 bytes to 6, so sub-mesh 1 moves down to byte 6 and the
             // buffer ends at 12. No gap may be left between the two.
             EXPECT_EQ(m.GetSubMesh(1).firstByte, 6u);
             EXPECT_EQ(m.GetIndexBuffer().size(), 12u);
             EXPECT_EQ(IndicesOf(m, 0), (std::vector<uint32_t>{8, 7, 6}));
             EXPECT_EQ(IndicesOf(m, 1), (std::vector<uint32_t>{4, 5, 6}));
         }},
        {"bounds taken from the mesh: the sub-mesh spans every vertex and tells only of the change",
         [](Mesh& m) { SetPositions(m, 6); },
         [](Mesh& m) {
             // These are 16-bit values already, so the call goes to SetIndices with the 16-bit
             // flag instead of through the int conversion.
             const uint16_t indices[] = {1, 2, 3};
             EXPECT_TRUE(m.SetIndices(indices, 3, 0, kMeshTriangles, kSetIndices16Bit | kSetIndicesBoundsFromMesh));
         },
         {}, {kModified},
         [](Mesh& m) {
             // The indices use vertices 1 to 3 only, but with this flag the range isn't narrowed
             // to them: it is all 6 vertices, and the box is the mesh's own. No box is worked out
             // for the sub-mesh, and no kBounds notice follows.
             EXPECT_EQ(m.GetSubMesh(0).firstVertex, 0u);
             EXPECT_EQ(m.GetSubMesh(0).vertexCount, 6u);
             EXPECT_TRUE(SameBox(m.GetSubMesh(0).localAABB, m.GetLocalAABB()));
             EXPECT_EQ(IndicesOf(m, 0), (std::vector<uint32_t>{1, 2, 3}));
         }},
        {"counts only: room for the indices, zeroed, nothing checked",
         [](Mesh& m) { SetPositions(m, 3); },
         [](Mesh& m) {
             // A null pointer is accepted here, unlike in SetIndicesFromInts, because with the
             // counts-only flag no source data is read. The space is zeroed, so the six indices
             // all point at vertex 0 until real ones are written.
             EXPECT_TRUE(m.SetIndices(nullptr, 6, 0, kMeshTriangles, kSetIndicesCountsOnly | kSetIndicesBoundsFromMesh));
         },
         {}, {kModified},
         [](Mesh& m) {
             EXPECT_EQ(m.GetSubMesh(0).indexCount, 6u);
             EXPECT_EQ(IndicesOf(m, 0), std::vector<uint32_t>(6, 0));
         }},
        {"sub-mesh count 0 empties the buffer and the list",
         [](Mesh& m) {
             SetPositions(m, 3);
             SetInts(m, {0, 1, 2});
         },
         [](Mesh& m) { m.SetSubMeshCount(0); }, {}, {},
         [](Mesh& m) {
             EXPECT_EQ(m.GetSubMeshCount(), 0u);
             EXPECT_EQ(m.GetIndexBuffer().size(), 0u);
         }},
        {"set_triangles leaves one sub-mesh",
         [](Mesh& m) {
             // Only the last of three sub-meshes has indices, so the check shows both that the
             // extra ones are dropped and that the new list lands in sub-mesh 0.
             SetPositions(m, 4);
             m.SetSubMeshCount(3);
             SetInts(m, {0, 1, 2}, 2);
         },
         [](Mesh& m) {
             const int32_t indices[] = {3, 2, 1};
             MeshScripting::SetAllTriangles(m, indices, 3);
         },
         {}, {kBounds, kModified},
         [](Mesh& m) {
             EXPECT_EQ(m.GetSubMeshCount(), 1u);
             EXPECT_EQ(IndicesOf(m, 0), (std::vector<uint32_t>{3, 2, 1}));
         }},
        {"three sub-meshes on one of 6 indices: two empty ones at byte 12",
         [](Mesh& m) {
             SetPositions(m, 4);
             SetInts(m, {0, 1, 2, 2, 1, 3});
         },
         [](Mesh& m) { MeshScripting::SetSubMeshCount(m, 3); }, {}, {kBounds},
         [](Mesh& m) {
             ASSERT_EQ(m.GetSubMeshCount(), 3u);
             // The new sub-meshes start where the existing data ends: 6 indices * 2 bytes = 12.
             // Being empty, both can share that offset, and they default to triangles.
             for (size_t s : {1, 2})
             {
                 EXPECT_EQ(m.GetSubMesh(s).firstByte, 12u);
                 EXPECT_EQ(m.GetSubMesh(s).indexCount, 0u);
                 EXPECT_EQ(m.GetSubMesh(s).topology, kMeshTriangles);
             }
         }},
        {"a negative sub-mesh count is refused", [](Mesh& m) { SetPositions(m, 4); },
         [](Mesh& m) { MeshScripting::SetSubMeshCount(m, -1); }, {"subMeshCount can't be set to negative value"}, {},
         [](Mesh& m) { EXPECT_EQ(m.GetSubMeshCount(), 1u); }},
        {"lowering the sub-mesh count cuts the buffer and sends nothing",
         [](Mesh& m) {
             SetPositions(m, 4);
             m.SetSubMeshCount(2);
             SetInts(m, {0, 1, 2}, 0);
             SetInts(m, {1, 2, 3}, 1);
         },
         [](Mesh& m) { m.SetSubMeshCount(1); }, {}, {},
         [](Mesh& m) {
             // Dropping sub-mesh 1 must also drop its bytes: 12 shrink to the 6 that sub-mesh 0
             // still uses.
             EXPECT_EQ(m.GetSubMeshCount(), 1u);
             EXPECT_EQ(m.GetIndexBuffer().size(), 6u);
         }},
        {"Clear keeping the layout keeps the channels with no vertices",
         [](Mesh& m) {
             SetPositions(m, 4);
             const std::vector<Vector2f> uv(4, Vector2f(1, 1));
             m.SetUV(0, uv.data(), 4);
             SetInts(m, {0, 1, 2});
         },
         [](Mesh& m) { m.Clear(true); }, {}, {kModified},
         [](Mesh& m) {
             // The channel mask outlives the vertices, so later positions bring the texture
             // coordinates back with default values. One empty sub-mesh remains, ready for new
             // indices.
             EXPECT_EQ(m.GetAvailableChannels(), Bit(kShaderChannelVertex) | Bit(kShaderChannelTexCoord0));
             EXPECT_EQ(m.GetVertexCount(), 0u);
             ASSERT_EQ(m.GetSubMeshCount(), 1u);
             EXPECT_EQ(m.GetSubMesh(0).indexCount, 0u);
             EXPECT_EQ(m.GetIndexBuffer().size(), 0u);
             EXPECT_NE(m.GetLocalAABB().m_Extent, Vector3f(0, 0, 0)) << "the bounds stay";
         }},
        {"Clear without the layout keeps no channel",
         [](Mesh& m) {
             SetPositions(m, 4);
             SetInts(m, {0, 1, 2});
         },
         [](Mesh& m) { m.Clear(false); }, {}, {kModified},
         [](Mesh& m) {
             EXPECT_EQ(m.GetAvailableChannels(), 0u);
             EXPECT_EQ(m.GetVertexCount(), 0u);
             ASSERT_EQ(m.GetSubMeshCount(), 1u);
             // The old box stays here too, which fits the lone kModified notice: clearing doesn't
             // touch the bounds in either form.
             EXPECT_NE(m.GetLocalAABB().m_Extent, Vector3f(0, 0, 0));
         }},
        {"positions after a clear that kept the layout get every channel's defaults",
         [](Mesh& m) {
             // The clear is part of the setup, so the operation starts from 0 vertices with the
             // normal and colour channels still in the layout.
             SetPositions(m, 2);
             const std::vector<Vector3f> normals(2, Vector3f(0, 1, 0));
             m.SetNormals(normals.data(), 2);
             const std::vector<ColorRGBA32> colors(2, ColorRGBA32(1, 2, 3, 4));
             m.SetColors32(colors.data(), 2);
             m.Clear(true);
         },
         [](Mesh& m) { SetPositions(m, 3); }, {}, {kModified, kBounds},
         [](Mesh& m) {
             // The old normals were (0, 1, 0) and the old colours (1, 2, 3, 4). All three vertices
             // count as new, so neither value may reappear from memory used before the clear.
             EXPECT_EQ(NormalsOf(m), std::vector<Vector3f>(3, Vector3f(0, 0, 0)));
             EXPECT_EQ(Colors32Of(m), std::vector<ColorRGBA32>(3, ColorRGBA32(255, 255, 255, 255)));
         }},
        {"bone weights of the wrong length", [](Mesh& m) { SetPositions(m, 3); },
         [](Mesh& m) {
             const BoneInfluence influences[2];
             EXPECT_FALSE(m.SetBoneWeights(influences, 2));
         },
         {kMeshBoneWeightsOutOfBounds}, {}, [](Mesh& m) { EXPECT_TRUE(m.GetSkin().empty()); }},
        {"bone weights then none: back to the default layout",
         [](Mesh& m) {
             SetPositions(m, 3);
             const std::vector<Vector2f> uv(3);
             m.SetUV(0, uv.data(), 3);
             const BoneInfluence influences[3];
             m.SetBoneWeights(influences, 3);
             // These two expectations guard the row itself: they show that adding weights really
             // changed the stream layout. Without them, the later check for the default layout
             // could pass on a mesh that had never left it.
             EXPECT_TRUE(m.GetVertexData().StreamsFitLayout(DeformableStreamLayout));
             EXPECT_FALSE(m.GetVertexData().StreamsFitLayout(DefaultStreamLayout));
         },
         [](Mesh& m) { EXPECT_TRUE(m.SetBoneWeights(nullptr, 0)); }, {}, {},
         [](Mesh& m) {
             // Null with a count of 0 is a valid way to remove the skin. The vertex streams are
             // rearranged, but the set of channels must come through unchanged.
             EXPECT_TRUE(m.GetSkin().empty());
             EXPECT_TRUE(m.GetVertexData().StreamsFitLayout(DefaultStreamLayout));
             EXPECT_EQ(m.GetAvailableChannels(), Bit(kShaderChannelVertex) | Bit(kShaderChannelTexCoord0));
         }},
        {"bounds set directly", [](Mesh& m) { SetPositions(m, 3); },
         [](Mesh& m) { m.SetBounds(AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6))); }, {}, {kBounds},
         [](Mesh& m) { EXPECT_TRUE(SameBox(m.GetLocalAABB(), AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)))); }},
        {"bind poses are copied without a notice", none,
         [](Mesh& m) {
             // The array is local to this lambda and gone by the time the check runs, so the mesh
             // has to hold its own copy. The second pose has a scale of 2 to tell it from the
             // identity.
             Matrix4x4f poses[2];
             poses[0].SetIdentity();
             poses[1].SetScale(Vector3f(2, 2, 2));
             m.SetBindposes(poses, 2);
         },
         {}, {},
         [](Mesh& m) {
             ASSERT_EQ(m.GetBindPose().size(), 2u);
             EXPECT_EQ(m.GetBindPose()[1].Get(0, 0), 2.0f);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A new mesh for each row keeps the rows independent of each other and of their order.
        Mesh* mesh = NewWatchedMesh();
        c.setup(*mesh);
        // Setup has usually sent notices by now, such as kModified and kBounds from the first
        // positions. Clearing after it, and starting the capture only then, leaves just what the
        // operation does.
        Journal().clear();
        LogCapture log;
        c.operation(*mesh);
        EXPECT_EQ(Messages(log), c.messages);
        EXPECT_EQ(Journal(), c.notices);
        c.check(*mesh);
    }
}

// --- Triangle lists ---

TEST_F(MeshEditingTest, TriangleListsConvertQuadsAndStripsAndRefuseLinesAndPoints)
{
    // Four sub-meshes, one for each topology tried below, with indices inside the 8 vertices so
    // that SetInts accepts them.
    Mesh* mesh = NewMesh();
    SetPositions(*mesh, 8);
    mesh->SetSubMeshCount(4);
    SetInts(*mesh, {0, 1, 2}, 0);
    SetInts(*mesh, {0, 1, 2, 3, 4, 5}, 1, kMeshQuads);  // one quad; the two left over are ignored
    SetInts(*mesh, {4, 5, 6, 7}, 2, kMeshLines);
    SetInts(*mesh, {0, 1, 2, 3}, 3, kMeshTriangleStrip);

    dynamic_array<int32_t> triangles;
    LogCapture log;
    // A quad a, b, c, d becomes a, b, c and a, c, d. Six indices hold one whole quad, so 0, 1, 2,
    // 3 gives 0, 1, 2, 0, 2, 3, and indices 4 and 5 are left out.
    MeshScripting::GetSubMeshTriangles(*mesh, 1, triangles);
    EXPECT_EQ(std::vector<int32_t>(triangles.begin(), triangles.end()), (std::vector<int32_t>{0, 1, 2, 0, 2, 3}));
    // A strip of four makes two triangles. The second one, 1, 2, 3, has its first two corners
    // swapped to 2, 1, 3 so that both face the same way. The array still held the quad's result,
    // so the getter must replace its contents, not append.
    MeshScripting::GetSubMeshTriangles(*mesh, 3, triangles);
    EXPECT_EQ(std::vector<int32_t>(triangles.begin(), triangles.end()), (std::vector<int32_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_TRUE(log.Entries().empty());

    // Lines can't be turned into triangles, so the getter logs the reason and empties the array,
    // which still held the strip's six indices.
    MeshScripting::GetSubMeshTriangles(*mesh, 2, triangles);
    EXPECT_TRUE(triangles.empty());
    EXPECT_EQ(Messages(log), std::vector<std::string>{"Failed getting triangles. Submesh topology is lines or points."});
    dynamic_array<int32_t> indices;
    // The raw index getter does no conversion and therefore works for lines as well.
    MeshScripting::GetIndices(*mesh, 2, indices);
    EXPECT_EQ(std::vector<int32_t>(indices.begin(), indices.end()), (std::vector<int32_t>{4, 5, 6, 7}));

    // Drops the topology message so that the list compared below holds only the range errors.
    log.Clear();
    // 4 is the first number past the four sub-meshes. -1 must be caught as negative and not wrap
    // to some large unsigned index; it gives the same message.
    MeshScripting::GetSubMeshTriangles(*mesh, 4, triangles);
    MeshScripting::GetSubMeshTriangles(*mesh, -1, triangles);
    MeshScripting::GetIndices(*mesh, 9, indices);
    EXPECT_TRUE(indices.empty());
    // A bad sub-mesh number yields 0 along with a message. The valid query on the next line logs
    // nothing, so the topology text appears once in the expected list.
    EXPECT_EQ(MeshScripting::GetTopology(*mesh, 4), 0);
    EXPECT_EQ(MeshScripting::GetTopology(*mesh, 2), kMeshLines);
    EXPECT_EQ(Messages(log), (std::vector<std::string>{kMeshGetTrianglesSubMeshOutOfBounds,
                                                       kMeshGetTrianglesSubMeshOutOfBounds,
                                                       kMeshGetIndicesSubMeshOutOfBounds,
                                                       kMeshGetTopologySubMeshOutOfBounds}));

    // get_triangles: a triangle sub-mesh, then a quad sub-mesh.
    Mesh* mixed = NewMesh();
    SetPositions(*mixed, 8);
    mixed->SetSubMeshCount(2);
    SetInts(*mixed, {5, 6, 7}, 0);
    SetInts(*mixed, {0, 1, 2, 3}, 1, kMeshQuads);
    // The sub-meshes are joined in order and converted one by one: 5, 6, 7 is copied as it is,
    // then the quad is split. The indices keep their values, since both sub-meshes share one set
    // of vertices.
    MeshScripting::GetAllTriangles(*mixed, triangles);
    EXPECT_EQ(std::vector<int32_t>(triangles.begin(), triangles.end()),
              (std::vector<int32_t>{5, 6, 7, 0, 1, 2, 0, 2, 3}));
}

TEST_F(MeshEditingTest, StripMembersRoundTripThroughTheBuilder)
{
    Mesh* mesh = NewMesh();
    SetPositions(*mesh, 6);
    // Six strip indices give 6 - 2 = 4 triangles, hence 12 stored indices. Every second triangle
    // has its first two corners swapped: 1, 2, 3 is stored as 2, 1, 3, and 3, 4, 5 as 4, 3, 5.
    const int32_t strip[] = {0, 1, 2, 3, 4, 5};
    MeshScripting::SetTriangleStrip(*mesh, strip, 6, 0);
    EXPECT_EQ(IndicesOf(*mesh, 0), (std::vector<uint32_t>{0, 1, 2, 2, 1, 3, 2, 3, 4, 4, 3, 5}));
    // The strip is expanded when it is set, so the sub-mesh is a plain triangle list afterwards.
    EXPECT_EQ(mesh->GetSubMesh(0).topology, kMeshTriangles);

    dynamic_array<int32_t> built;
    MeshScripting::GetTriangleStrip(*mesh, 0, built);
    ASSERT_FALSE(built.empty());
    Mesh* copy = NewMesh();
    SetPositions(*copy, 6);
    // The rebuilt strip goes into a second mesh with the same number of vertices, so its indices
    // pass the same range check.
    MeshScripting::SetTriangleStrip(*copy, built.data(), built.size(), 0);
    dynamic_array<uint32_t> a, b;
    mesh->GetTriangles(a);
    copy->GetTriangles(b);
    // Only the number of indices is compared. The builder may start at another triangle or walk
    // the other way, so the order need not match the original.
    EXPECT_EQ(a.size(), b.size());

    // A strip with an index past the vertices is refused as a triangle list.
    LogCapture log;
    const int32_t bad[] = {0, 1, -3};
    MeshScripting::SetTriangleStrip(*mesh, bad, 3, 0);
    EXPECT_EQ(Messages(log), std::vector<std::string>{kMeshSetTrianglesIndexOutOfBounds});
    // The refused strip must leave the 12 indices from the first strip in place.
    EXPECT_EQ(mesh->GetSubMesh(0).indexCount, 12u);

    // Three faces on one edge: no strip.
    SetInts(*mesh, {0, 1, 2, 1, 0, 3, 0, 1, 4});
    // The array still holds the strip built earlier, so an empty result also shows that the failed
    // build clears its output.
    MeshScripting::GetTriangleStrip(*mesh, 0, built);
    EXPECT_TRUE(built.empty());
}

// --- Unreadable meshes ---

TEST_F(MeshEditingTest, AnUnreadableMeshRefusesEveryGuardedMemberWithItsText)
{
    // The name appears in each refusal text, so it is part of what is checked. The contents go in
    // while the mesh is still readable, which lets the end of the test show that they survived.
    Mesh* mesh = NewMesh();
    mesh->SetName("Hull");
    SetPositions(*mesh, 3);
    SetInts(*mesh, {0, 1, 2});
    mesh->SetIsReadable(false);

    dynamic_array<Vector3f> v3;
    dynamic_array<Vector4f> v4;
    dynamic_array<Vector2f> v2;
    dynamic_array<ColorRGBAf> colors;
    dynamic_array<ColorRGBA32> colors32;
    dynamic_array<int32_t> ints;
    const Vector3f positions[3] = {};
    const int32_t indices[3] = {0, 1, 2};
    struct Case
    {
        std::function<void()> call;
        // A null text marks a call that is refused without a message, as the last two rows are.
        const char* text;
    };
    // The lambdas capture by reference, so they act on the output arrays as the loop has just
    // refilled them. Setters with null and 0 would normally remove a channel; here they must be
    // stopped by the guard first.
    const Case cases[] = {
        {[&] { MeshScripting::GetVertices(*mesh, v3); }, "Not allowed to access vertices on mesh 'Hull'"},
        {[&] { MeshScripting::SetVertices(*mesh, positions, 3); }, "Not allowed to access vertices on mesh 'Hull'"},
        {[&] { MeshScripting::GetNormals(*mesh, v3); }, "Not allowed to access normals on mesh 'Hull'"},
        {[&] { MeshScripting::SetNormals(*mesh, positions, 3); }, "Not allowed to access normals on mesh 'Hull'"},
        {[&] { MeshScripting::GetTangents(*mesh, v4); }, "Not allowed to access tangents on mesh 'Hull'"},
        {[&] { MeshScripting::SetTangents(*mesh, nullptr, 0); }, "Not allowed to access tangents on mesh 'Hull'"},
        {[&] { MeshScripting::GetUV(*mesh, 0, v2); }, "Not allowed to access uv on mesh 'Hull'"},
        {[&] { MeshScripting::SetUV(*mesh, 0, nullptr, 0); }, "Not allowed to access uv on mesh 'Hull'"},
        {[&] { MeshScripting::GetUV(*mesh, 1, v2); }, "Not allowed to access uv2 on mesh 'Hull'"},
        {[&] { MeshScripting::SetUV(*mesh, 1, nullptr, 0); }, "Not allowed to access uv2 on mesh 'Hull'"},
        {[&] { MeshScripting::GetColors(*mesh, colors); }, "Not allowed to access colors on mesh 'Hull'"},
        {[&] { MeshScripting::SetColors(*mesh, nullptr, 0); }, "Not allowed to access colors on mesh 'Hull'"},
        {[&] { MeshScripting::GetColors32(*mesh, colors32); }, "Not allowed to access colors on mesh 'Hull'"},
        {[&] { MeshScripting::SetColors32(*mesh, nullptr, 0); }, "Not allowed to access colors on mesh 'Hull'"},
        {[&] { MeshScripting::GetAllTriangles(*mesh, ints); }, "Not allowed to access triangles on mesh 'Hull'"},
        {[&] { MeshScripting::SetAllTriangles(*mesh, indices, 3); }, "Not allowed to access triangles on mesh 'Hull'"},
        {[&] { MeshScripting::RecalculateBounds(*mesh); }, "Not allowed to call RecalculateBounds() on mesh 'Hull'"},
        {[&] { MeshScripting::RecalculateNormals(*mesh); }, "Not allowed to call RecalculateNormals() on mesh 'Hull'"},
        {[&] { MeshScripting::GetSubMeshTriangles(*mesh, 0, ints); }, "Not allowed to call GetTriangles() on mesh 'Hull'"},
        {[&] { MeshScripting::SetSubMeshTriangles(*mesh, indices, 3, 0); },
         "Not allowed to call SetTriangles() on mesh 'Hull'"},
        {[&] { MeshScripting::GetIndices(*mesh, 0, ints); }, "Not allowed to call GetIndices() on mesh 'Hull'"},
        {[&] { MeshScripting::SetIndices(*mesh, indices, 3, kMeshTriangles, 0); },
         "Not allowed to call SetIndices() on mesh 'Hull'"},
        {[&] { MeshScripting::MarkDynamic(*mesh); }, nullptr},
        {[&] { MeshScripting::UploadMeshData(*mesh, false); }, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text ? c.text : "silent refusal");
        LogCapture log;
        // Each of the six arrays is reset to exactly one element before the call, which gives the
        // count below a known starting point of 6.
        v3.ClearKeepingMemory(), v4.ClearKeepingMemory(), v2.ClearKeepingMemory();
        colors.ClearKeepingMemory(), colors32.ClearKeepingMemory(), ints.ClearKeepingMemory();
        v3.PushBack(Vector3f(1, 1, 1));
        v4.PushBack(Vector4f());
        v2.PushBack(Vector2f());
        colors.PushBack(ColorRGBAf());
        colors32.PushBack(ColorRGBA32());
        ints.PushBack(5);
        c.call();
        EXPECT_EQ(Messages(log), c.text ? std::vector<std::string>{c.text} : std::vector<std::string>{});
        // A setter touches no output and leaves 6; a getter empties its own array and leaves 5.
        // For GetUV, v2 drops to 0 and the other five keep one each. Had GetVertices handed out
        // its three positions, the sum would go past the upper limit.
        const size_t filled = v3.size() + v4.size() + v2.size() + colors.size() + colors32.size() + ints.size();
        EXPECT_GE(filled, 5u) << "a getter empties only its own output";
        EXPECT_LE(filled, 6u);
    }
    // The sums in the loop accept 6 for a getter too, so two getters are tried again here on
    // arrays known to be filled, and must leave them empty.
    v3.PushBack(Vector3f(1, 1, 1));
    MeshScripting::GetVertices(*mesh, v3);
    ints.PushBack(5);
    MeshScripting::GetAllTriangles(*mesh, ints);
    EXPECT_TRUE(v3.empty() && ints.empty()) << "a refused getter hands out nothing";
    // MarkDynamic is refused without a message, so this flag is the only sign that it really did
    // nothing.
    EXPECT_FALSE(mesh->IsDynamic());
    EXPECT_EQ(mesh->GetVertexCount(), 3u);
    EXPECT_EQ(IndicesOf(*mesh, 0), (std::vector<uint32_t>{0, 1, 2}));
}

// --- Private copies ---

TEST_F(MeshEditingTest, AComponentGetsOnePrivateCopyOfItsMesh)
{
    // Play mode is switched on first because a copy made outside it logs a message, and the first
    // half of the test expects a clean log.
    SetPlayModeActive(true);
    Mesh* shared = NewMesh();
    shared->SetName("Wing");
    SetPositions(*shared, 4);
    SetInts(*shared, {0, 1, 2, 2, 1, 3});
    NamedOwner* filter = NewOwner("Plane");

    LogCapture log;
    Mesh* copy = InstantiateMeshForOwner(shared, *filter);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, shared);
    EXPECT_STREQ(copy->GetName(), "Wing Instance");
    // The copy stores its owner's instance id. That is how a later call can tell that the mesh
    // already belongs to this component.
    EXPECT_EQ(copy->GetOwnerInstanceId(), filter->GetInstanceId());
    EXPECT_EQ(copy->GetVertexCount(), 4u);
    EXPECT_EQ(IndicesOf(*copy, 0), (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
    // Passing the copy back in must return it unchanged. Otherwise a component that asks
    // repeatedly would get a new mesh each time and lose its earlier edits.
    EXPECT_EQ(InstantiateMeshForOwner(copy, *filter), copy) << "asking again gives the same mesh";
    EXPECT_TRUE(log.Entries().empty());

    // With no source mesh a new one is made for the owner. It takes the owner's name as it is,
    // without the " Instance" suffix that a copy gets.
    Mesh* made = InstantiateMeshForOwner(nullptr, *filter);
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->GetName(), "Plane");
    EXPECT_EQ(made->GetOwnerInstanceId(), filter->GetInstanceId());

    SetPlayModeActive(false);
    NamedOwner* other = NewOwner("Other");
    // Outside play mode the copy is still made; the message is a warning to the caller and not a
    // refusal. A new owner is used so that nothing carries over from the first one.
    Mesh* outside = InstantiateMeshForOwner(shared, *other);
    EXPECT_NE(outside, shared);
    // The capture has run since before the first copy, so a count of 1 also shows that making the
    // "Plane" mesh logged nothing.
    ASSERT_EQ(log.Entries().size(), 1u);
    EXPECT_EQ(log.Entries()[0].message, kMeshInstantiatedInEditMode);
    SetPlayModeActive(true);
}

// What a mesh computes from its data: bounds, sub-mesh ranges, normals (with
// Eigen in double precision as the second computation), the skin caches,
// primitive counts and transformed copies.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "Runtime/Math/Vector4.h"
#include "Runtime/Meshes/MeshMessages.h"
#include "Tests/Runtime/Meshes/MeshTestSupport.h"
#include "Tests/Support/LogCapture.h"

using namespace MeshTesting;

namespace
{
// Builds small meshes by hand, runs one computation on them and compares the result with numbers
// worked out in the test itself. The helpers write through the mesh's own setters and read back
// through a channel cursor, so a test sees the bytes the mesh really stores. The fixture starts
// the object model before a test and destroys the registered objects after it, which is why the
// meshes made here are mostly left for the teardown. Messages to mesh users land in one shared
// journal, so a test that checks notices empties it just before the call it examines.
constexpr uint32_t Bit(int channel)
{
    return 1u << channel;
}

// The mesh belongs to the object registry, not to the caller, and it has not been woken by
// FinishLoad.
Mesh* MeshWith(const std::vector<Vector3f>& positions)
{
    Mesh* mesh = MeshModelEnvironment::NewMesh();
    mesh->SetVertices(positions.data(), positions.size());
    return mesh;
}

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper: the
// test is marked failed but its remaining lines still run.
void SetInts(Mesh& mesh, std::vector<int32_t> indices, size_t subMesh = 0, int topology = kMeshTriangles)
{
    ASSERT_TRUE(mesh.SetIndicesFromInts(indices.data(), indices.size(), subMesh, topology));
}

// Reads three floats per vertex whatever the stored format, so the channel must be present and
// hold at least three floats. For the tangent channel use Tangents, which reads four.
std::vector<Vector3f> ChannelVectors(const Mesh& mesh, int channel)
{
    std::vector<Vector3f> out(mesh.GetVertexCount());
    const ChannelCursor cursor = mesh.GetChannelCursor(channel);
    // The stride steps over the other channels that share the stream, and copying bytes avoids any
    // demand on alignment.
    for (size_t v = 0; v < out.size(); ++v)
        std::memcpy(&out[v], cursor.pointer + v * cursor.stride, sizeof(Vector3f));
    return out;
}

// The tolerance is absolute and applies to each component by itself.
void ExpectNear(const Vector3f& actual, const Eigen::Vector3d& expected, double tolerance)
{
    EXPECT_NEAR(actual.x, expected.x(), tolerance);
    EXPECT_NEAR(actual.y, expected.y(), tolerance);
    EXPECT_NEAR(actual.z, expected.z(), tolerance);
}

class MeshGeometryTest : public MeshTest
{
};
}  // namespace

// --- Bounds ---

TEST_F(MeshGeometryTest, BoundsCoverPositionsAndBlendShapesWhileSubMeshesCoverTheirIndices)
{
    Mesh* mesh = MeshWith({Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(0, 4, 0)});
    SetInts(*mesh, {0, 1, 2});
    // A box is kept as centre and half size: y runs from 0 to 4, which gives centre 2 and extent
    // 2.
    EXPECT_EQ(mesh->GetLocalAABB().m_Center, Vector3f(1, 2, 0));
    EXPECT_EQ(mesh->GetLocalAABB().m_Extent, Vector3f(1, 2, 0));

    // Vertex 0 sits at the origin, so this shape takes it to z = 5. The mesh box then spans z from
    // 0 to 5, centre 2.5 and extent 2.5, while x and y stay as they were.
    BlendShapeVertex moved;
    moved.vertex = Vector3f(0, 0, 5);
    moved.index = 0;
    mesh->GetBlendShapeData().vertices.push_back(moved);
    MeshUser* user = NewUser("renderer");
    mesh->AddObjectUser(user->node);
    IntermediateUser intermediate(Journal());
    mesh->AddIntermediateUser(intermediate);
    Journal().clear();
    mesh->RecalculateBounds();
    // The whole journal is compared, so this fixes the order as well: object users hear of new
    // bounds before intermediate renderers do.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"renderer: OnDidModifyMeshBounds", "intermediate: changed"}));
    EXPECT_EQ(mesh->GetLocalAABB().m_Center, Vector3f(1, 2, 2.5f));
    EXPECT_EQ(mesh->GetLocalAABB().m_Extent, Vector3f(1, 2, 2.5f));
    EXPECT_EQ(mesh->GetSubMesh(0).localAABB.m_Extent, Vector3f(1, 2, 0)) << "sub-meshes leave the shapes out";
    // The intermediate user lives on this stack while the mesh lives until the teardown, so it
    // must leave the list here or the mesh's deletion would notify an object that is gone.
    intermediate.GetMeshNode().RemoveFromList();

    Mesh* empty = MeshModelEnvironment::NewMesh();
    // A box that is not zero goes in first, so the zeros below can only come from ComputeBounds.
    // Without vertices it must yield a zero box, not the inverted one an untouched minimum and
    // maximum would give.
    empty->SetLocalAABBRaw(AABB(Vector3f(3, 3, 3), Vector3f(1, 1, 1)));
    empty->ComputeBounds();
    EXPECT_EQ(empty->GetLocalAABB().m_Center, Vector3f(0, 0, 0));
    EXPECT_EQ(empty->GetLocalAABB().m_Extent, Vector3f(0, 0, 0));
}

TEST_F(MeshGeometryTest, SubMeshRangesSpanTheirSmallestToLargestIndex)
{
    // Vertex i lies at (i, 0, -i), so a box tells directly which vertices went into it.
    std::vector<Vector3f> positions(12);
    for (size_t i = 0; i < positions.size(); ++i)
        positions[i] = Vector3f(float(i), 0, -float(i));
    Mesh* mesh = MeshWith(positions);
    mesh->SetSubMeshCount(2);
    // The range is 9 - 5 + 1 = 5 vertices, though only three are referenced; 6 and 8 are counted
    // too. Along x the box runs from 5 to 9, which is centre 7 and extent 2.
    SetInts(*mesh, {5, 9, 7}, 0);
    EXPECT_EQ(mesh->GetSubMesh(0).firstVertex, 5u);
    EXPECT_EQ(mesh->GetSubMesh(0).vertexCount, 5u);
    EXPECT_EQ(mesh->GetSubMesh(0).localAABB.m_Center, Vector3f(7, 0, -7));
    EXPECT_EQ(mesh->GetSubMesh(0).localAABB.m_Extent, Vector3f(2, 0, 2));
    // A sub-mesh without indices has no smallest index, so its range and box must come out as
    // plain zeros.
    EXPECT_EQ(mesh->GetSubMesh(1).firstVertex, 0u);
    EXPECT_EQ(mesh->GetSubMesh(1).vertexCount, 0u);
    EXPECT_EQ(mesh->GetSubMesh(1).localAABB.m_Extent, Vector3f(0, 0, 0));
}

// --- Normals ---

TEST_F(MeshGeometryTest, NormalsOfOneTriangleAndOfUnusedVertices)
{
    // The first three vertices run counter-clockwise in the xy plane, and (1,0,0) x (0,1,0) =
    // (0,0,1). The fourth is used by the line sub-mesh alone.
    Mesh* mesh = MeshWith({Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(0, 1, 0), Vector3f(5, 5, 5)});
    mesh->SetSubMeshCount(2);
    SetInts(*mesh, {0, 1, 2}, 0);
    SetInts(*mesh, {0, 3}, 1, kMeshLines);
    // Capturing starts after the set-up, so the counts below cover RecalculateNormals only.
    LogCapture log;
    mesh->RecalculateNormals();
    // The line sub-mesh costs one message and is passed over; the triangles of sub-mesh 0 still
    // get their normals.
    EXPECT_EQ(log.Count(kMeshGetTrianglesNotTriangles), 1);
    EXPECT_EQ(log.Entries().size(), 1u);
    // Vertex 3 receives no triangle, so its sum stays zero and normalizing it must give zero, not
    // NaN.
    const std::vector<Vector3f> normals = ChannelVectors(*mesh, kShaderChannelNormal);
    EXPECT_EQ(normals, (std::vector<Vector3f>{Vector3f(0, 0, 1), Vector3f(0, 0, 1), Vector3f(0, 0, 1),
                                               Vector3f(0, 0, 0)}));
}

// The cross product of two edges is twice the triangle's area in length. Adding the raw products
// and normalizing once at the end therefore weighs by area; normalizing each product first would
// give other normals on this grid.
TEST_F(MeshGeometryTest, NormalsWeighTrianglesByAreaAsEigenComputesThem)
{
    // A bumpy grid: every inner vertex shares six triangles of unequal area.
    const int side = 9;
    // The fixed seed keeps the grid the same from run to run, so a failure can be repeated.
    std::mt19937 random(17);
    std::uniform_real_distribution<float> height(-0.4f, 0.4f);
    std::vector<Vector3f> positions;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            positions.push_back(Vector3f(float(x) + height(random), height(random), float(y) * 1.3f));
    std::vector<int32_t> quads;  // read through the quad conversion
    for (int y = 0; y + 1 < side; ++y)
        for (int x = 0; x + 1 < side; ++x)
        {
            // For the first cell a = 0, b = 1, c = 10 and d = 9, giving the quad 0, 9, 10, 1.
            // Going along z before x makes the normals point towards +y.
            const int32_t a = y * side + x, b = a + 1, c = a + side + 1, d = a + side;
            quads.insert(quads.end(), {a, d, c, b});
        }
    Mesh* mesh = MeshWith(positions);
    SetInts(*mesh, quads, 0, kMeshQuads);
    mesh->RecalculateNormals();

    std::vector<Eigen::Vector3d> expected(positions.size(), Eigen::Vector3d::Zero());
    auto p = [&](int32_t i) { return Eigen::Vector3d(positions[i].x, positions[i].y, positions[i].z); };
    for (size_t q = 0; q < quads.size(); q += 4)
    {
        const int32_t a = quads[q], b = quads[q + 1], c = quads[q + 2], d = quads[q + 3];
        // The quad is cut along its first-to-third diagonal: 0, 9, 10, 1 becomes (0, 9, 10) and
        // (0, 10, 1). The corners are not coplanar, so the expected values hold only if the mesh's
        // quad conversion cuts the same way.
        for (const auto& t : {std::array<int32_t, 3>{a, b, c}, std::array<int32_t, 3>{a, c, d}})
        {
            const Eigen::Vector3d n = (p(t[1]) - p(t[0])).cross(p(t[2]) - p(t[0]));
            for (int32_t i : t)
                expected[i] += n;
        }
    }
    const std::vector<Vector3f> normals = ChannelVectors(*mesh, kShaderChannelNormal);
    for (size_t v = 0; v < normals.size(); ++v)
    {
        SCOPED_TRACE(v);
        ExpectNear(normals[v], expected[v].normalized(), 1e-5);
    }
}

// --- Skin data ---

TEST_F(MeshGeometryTest, TwoAndOneBoneListsFollowTheInfluences)
{
    Mesh* mesh = MeshWith({Vector3f(0, 0, 0), Vector3f(1, 0, 0)});
    BoneInfluence influences[2];
    // The two-bone list keeps the first two slots and scales them to sum to one: 0.5 / 0.8 = 0.625
    // and 0.3 / 0.8 = 0.375. The 0.2 of bone 3 is dropped.
    influences[0] = {{0.5f, 0.3f, 0.2f, 0.0f}, {1, 2, 3, 0}};
    influences[1] = {{0.0f, 0.0f, 1.0f, 0.0f}, {4, 5, 6, 0}};  // the first two slots carry nothing
    ASSERT_TRUE(mesh->SetBoneWeights(influences, 2));

    // The four-bone list is the skin array itself, not a copy.
    EXPECT_EQ(mesh->GetBoneWeights(4), mesh->GetSkin().data());
    const auto* two = static_cast<const BoneInfluence2*>(mesh->GetBoneWeights(2));
    ASSERT_NE(two, nullptr);
    EXPECT_FLOAT_EQ(two[0].weight[0], 0.625f);
    EXPECT_FLOAT_EQ(two[0].weight[1], 0.375f);
    EXPECT_EQ(two[0].boneIndex[0], 1);
    EXPECT_EQ(two[0].boneIndex[1], 2);
    EXPECT_EQ(two[1].weight[0], 1.0f) << "no division by a zero sum";
    EXPECT_EQ(two[1].weight[1], 0.0f);
    // With a zero sum the first slot takes the full weight, so bone 4 is chosen although bone 6
    // carries everything.
    EXPECT_EQ(two[1].boneIndex[0], 4);
    // The one-bone list is a bare index per vertex, taken from the first slot without looking for
    // the heaviest.
    const auto* one = static_cast<const int32_t*>(mesh->GetBoneWeights(1));
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one[0], 1);
    EXPECT_EQ(one[1], 4);
    // Lists exist for one, two and four bones; a request for three gives null.
    EXPECT_EQ(mesh->GetBoneWeights(3), nullptr);

    // Growing the mesh grows the influences; the lists are rebuilt to match.
    const std::vector<Vector3f> more(5);
    mesh->SetVertices(more.data(), 5);
    // The pointer is fetched again because the list is rebuilt for five vertices. The added
    // vertices have zero weights, so they too fall back to 1 and 0.
    two = static_cast<const BoneInfluence2*>(mesh->GetBoneWeights(2));
    EXPECT_EQ(mesh->GetCachedSkin2().size(), 5u);
    EXPECT_EQ(two[4].weight[0], 1.0f);

    Mesh* plain = MeshWith({Vector3f(0, 0, 0)});
    EXPECT_EQ(plain->GetBoneWeights(4), nullptr);
    EXPECT_EQ(plain->GetBoneWeights(2), nullptr);
}

// Counting only the slots that carry weight would give 6 here; the 7 sits in a slot of weight zero
// and still sets the maximum.
TEST_F(MeshGeometryTest, LargestBoneIndexCountsZeroWeightSlots)
{
    Mesh* mesh = MeshWith({Vector3f(0, 0, 0), Vector3f(1, 0, 0)});
    EXPECT_EQ(mesh->GetMaxBoneIndex(), 0) << "no influences";
    BoneInfluence influences[2];
    influences[0] = {{1, 0, 0, 0}, {3, 0, 0, 7}};
    influences[1] = {{0.5f, 0.5f, 0, 0}, {2, 6, 1, 0}};
    mesh->SetBoneWeights(influences, 2);
    // Setting weights leaves the cached value at -1, meaning not computed; the first query fills
    // it.
    EXPECT_EQ(mesh->GetCachedMaxBoneIndex(), -1);
    EXPECT_EQ(mesh->GetMaxBoneIndex(), 7);
    EXPECT_EQ(mesh->GetCachedMaxBoneIndex(), 7);
}

// A vertex enters the box of each bone that has weight on it, after the bone's bind pose has moved
// it. The amount of weight does not matter: bone 1 holds 0.2 of vertex 2 and takes it in whole.
TEST_F(MeshGeometryTest, BoneBoundsHoldEachBonesVerticesInItsBindSpace)
{
    Mesh* mesh = MeshWith({Vector3f(0, 0, 0), Vector3f(2, 0, 0), Vector3f(0, 3, 0)});
    Matrix4x4f poses[3];
    poses[0].SetIdentity();
    poses[1].SetTranslate(Vector3f(0, 0, 10));
    poses[2].SetIdentity();  // influences nothing
    mesh->SetBindposes(poses, 3);
    BoneInfluence influences[3];
    influences[0] = {{1, 0, 0, 0}, {0, 0, 0, 0}};
    influences[1] = {{0.5f, 0.5f, 0, 0}, {0, 1, 0, 0}};
    // An index beyond the three bind poses has no box to grow and must be skipped, while the
    // vertex's other slot still counts.
    influences[2] = {{0.2f, 0.8f, 0, 0}, {1, 9, 0, 0}};  // bone 9 has no bind pose
    mesh->SetBoneWeights(influences, 3);

    const dynamic_array<MinMaxAABB>& bounds = mesh->GetCachedBonesBounds();
    ASSERT_EQ(bounds.size(), 3u);
    EXPECT_EQ(bounds[0].m_Min, Vector3f(0, 0, 0));
    EXPECT_EQ(bounds[0].m_Max, Vector3f(2, 0, 0));
    // Vertices 1 and 2 arrive at (2, 0, 10) and (0, 3, 10), which span this box.
    EXPECT_EQ(bounds[1].m_Min, Vector3f(0, 0, 10));
    EXPECT_EQ(bounds[1].m_Max, Vector3f(2, 3, 10));
    EXPECT_TRUE(bounds[2].IsEmpty());

    // A blend shape that lifts vertex 1 widens the boxes of its bones.
    BlendShapeVertex lift;
    lift.vertex = Vector3f(0, 0, 4);
    lift.index = 1;
    mesh->GetBlendShapeData().vertices.push_back(lift);
    // The shape went straight into the blend shape data, so the cache is emptied by hand to have
    // the boxes computed anew.
    mesh->GetBonesBoundsCache().Clear();
    const dynamic_array<MinMaxAABB>& widened = mesh->GetCachedBonesBounds();
    // Vertex 1 reaches z = 4 for bone 0, and 10 + 4 = 14 under the bind pose of bone 1.
    EXPECT_EQ(widened[0].m_Max, Vector3f(2, 0, 4));
    EXPECT_EQ(widened[1].m_Max, Vector3f(2, 3, 14));
}

// --- Primitive counts ---

TEST_F(MeshGeometryTest, PrimitiveCountsFollowEachTopology)
{
    struct Case
    {
        std::vector<std::pair<int, int>> subMeshes;  // topology, index count
        uint32_t primitives;
    };
    // A triangle strip gives count - 2, a line strip count - 1, and a quad counts as two
    // triangles, so the first row is 3 + 4 = 7. Leftover indices are dropped: 7 quad indices make
    // one quad, hence 2. Strips too short for one primitive must give 0 and not wrap around below
    // zero, and an unknown topology counts as nothing.
    const Case cases[] = {
        {{{kMeshTriangleStrip, 5}, {kMeshQuads, 8}}, 7},
        {{{kMeshTriangleStrip, 1}}, 0},
        {{{kMeshTriangles, 7}}, 2},
        {{{kMeshLines, 5}, {kMeshLineStrip, 4}, {kMeshPoints, 3}}, 2 + 3 + 3},
        {{{kMeshLineStrip, 0}, {kMeshQuads, 7}}, 2},
        {{{9, 12}}, 0},
    };
    for (const Case& c : cases)
    {
        Mesh* mesh = MeshModelEnvironment::NewMesh();
        // A new mesh already has one sub-mesh. The counts come from topology and index count
        // alone, so no index bytes are needed.
        mesh->GetSubMeshes().Clear();
        for (const auto& [topology, count] : c.subMeshes)
        {
            SubMesh s;
            s.topology = topology;
            s.indexCount = uint32_t(count);
            mesh->GetSubMeshes().PushBack(s);
        }
        EXPECT_EQ(mesh->GetPrimitiveCount(), c.primitives);
        // Puts back the single empty sub-mesh of a new mesh, since the mesh lives on until the
        // teardown and its made-up counts have no indices behind them.
        mesh->GetSubMeshes().Clear();
        mesh->GetSubMeshes().PushBack(SubMesh());
    }
}

// --- Transformed copies ---

namespace
{
// Normals and tangents have unit length, for example 0.6 and 0.8, and the tangents' w values mix 1
// and -1 so that a lost sign would show. Positions go in first because they set the vertex count
// the other arrays must match.
Mesh* LitQuad()
{
    Mesh* mesh = MeshWith({Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0)});
    const std::vector<Vector3f> normals = {Vector3f(0, 0, 1), Vector3f(0.6f, 0, 0.8f), Vector3f(0, 0.6f, 0.8f),
                                           Vector3f(0, 0, 1)};
    mesh->SetNormals(normals.data(), 4);
    const std::vector<Vector4f> tangents = {Vector4f(1, 0, 0, 1), Vector4f(0, 1, 0, -1), Vector4f(0.8f, 0.6f, 0, 1),
                                            Vector4f(1, 0, 0, -1)};
    mesh->SetTangents(tangents.data(), 4);
    const int32_t indices[] = {0, 1, 2, 0, 2, 3};
    mesh->SetIndicesFromInts(indices, 6, 0, kMeshTriangles);
    return mesh;
}

std::vector<Vector4f> Tangents(const Mesh& mesh)
{
    std::vector<Vector4f> out(mesh.GetVertexCount());
    const ChannelCursor cursor = mesh.GetChannelCursor(kShaderChannelTangent);
    for (size_t v = 0; v < out.size(); ++v)
        std::memcpy(&out[v], cursor.pointer + v * cursor.stride, sizeof(Vector4f));
    return out;
}
}  // namespace

// Positions follow the matrix itself. Normals and tangents are both expected to follow the inverse
// transpose of its upper 3x3 part and to be scaled back to unit length.
TEST_F(MeshGeometryTest, TransformedCopiesKeepDirectionsOfUnitLength)
{
    Mesh* source = LitQuad();
    struct Case
    {
        const char* name;
        Vector3f scale;
    };
    const Case cases[] = {{"uniform 2", Vector3f(2, 2, 2)}, {"non-uniform", Vector3f(3, 0.5f, -2)}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Matrix4x4f matrix;
        // The scale is set first, then single entries are edited. For the uniform case vertex (1,
        // 1, 0) gets x = 2 + 0.25 + 7 = 9.25 and y = 2.
        matrix.SetScale(c.scale);
        matrix.Get(0, 1) = 0.25f;  // a shear, so the inverse transpose differs from the matrix
        matrix.Get(0, 3) = 7.0f;
        Mesh* copy = MeshModelEnvironment::NewMesh();
        copy->CopyTransformed(*source, matrix);
        ASSERT_EQ(copy->GetVertexCount(), 4u);
        EXPECT_EQ(copy->GetSubMesh(0).indexCount, 6u);
        EXPECT_EQ(copy->GetLocalAABB().m_Center, source->GetLocalAABB().m_Center) << "bounds copied, not moved";
        EXPECT_EQ(copy->GetLocalAABB().m_Extent, source->GetLocalAABB().m_Extent);

        // Only the upper 3x3 part is taken, because the translation must not touch directions.
        Eigen::Matrix3d upper;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                upper(r, k) = matrix.Get(r, k);
        const Eigen::Matrix3d normalMatrix = upper.inverse().transpose();
        const std::vector<Vector3f> sourcePositions = ChannelVectors(*source, kShaderChannelVertex);
        const std::vector<Vector3f> positions = ChannelVectors(*copy, kShaderChannelVertex);
        const std::vector<Vector3f> sourceNormals = ChannelVectors(*source, kShaderChannelNormal);
        const std::vector<Vector3f> normals = ChannelVectors(*copy, kShaderChannelNormal);
        const std::vector<Vector4f> sourceTangents = Tangents(*source);
        const std::vector<Vector4f> tangents = Tangents(*copy);
        for (size_t v = 0; v < 4; ++v)
        {
            const Eigen::Vector3d p(sourcePositions[v].x, sourcePositions[v].y, sourcePositions[v].z);
            ExpectNear(positions[v], upper * p + Eigen::Vector3d(7, 0, 0), 1e-5);
            const Eigen::Vector3d n(sourceNormals[v].x, sourceNormals[v].y, sourceNormals[v].z);
            ExpectNear(normals[v], (normalMatrix * n).normalized(), 1e-5);
            const Eigen::Vector3d t(sourceTangents[v].x, sourceTangents[v].y, sourceTangents[v].z);
            ExpectNear(Vector3f(tangents[v].x, tangents[v].y, tangents[v].z), (normalMatrix * t).normalized(), 1e-5);
            // The w is copied as it stands, even in the second case, whose negative z scale
            // mirrors the mesh.
            EXPECT_EQ(tangents[v].w, sourceTangents[v].w);
        }
    }

    // A zero scale in y leaves the matrix without an inverse, so normals and tangents must come
    // out as zero vectors, not infinities or NaN.
    Matrix4x4f flat;
    flat.SetScale(Vector3f(1, 0, 1));
    Mesh* copy = MeshModelEnvironment::NewMesh();
    copy->CopyTransformed(*source, flat);
    for (const Vector3f& n : ChannelVectors(*copy, kShaderChannelNormal))
        EXPECT_EQ(n, Vector3f(0, 0, 0));
    for (const Vector4f& t : Tangents(*copy))
        EXPECT_EQ(Vector3f(t.x, t.y, t.z), Vector3f(0, 0, 0));
}

// Combining meshes: vertices laid end to end under each transform, the
// triangles offset and kept in winding, the defaults of missing channels,
// skin data, lightmap tiling, and the checks that leave the target alone.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <cstring>
#include <vector>

#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Meshes/CombineMeshes.h"
#include "Runtime/Meshes/MeshMessages.h"
#include "Tests/Runtime/Meshes/MeshTestSupport.h"
#include "Tests/Support/LogCapture.h"

using namespace MeshTesting;

namespace
{
constexpr uint32_t Bit(int channel)
{
    return 1u << channel;
}

// A unit square in the z = 0 plane, split along the diagonal from corner 0 to corner 2. The
// normals have unit length (0.36 + 0.64 = 1), but two of them lean away from z, so a wrong normal
// transform changes their direction and shows.
Mesh* Quad(bool withNormals)
{
    Mesh* mesh = MeshModelEnvironment::NewMesh();
    const Vector3f positions[] = {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 0), Vector3f(0, 1, 0)};
    mesh->SetVertices(positions, 4);
    if (withNormals)
    {
        const Vector3f normals[] = {Vector3f(0, 0, 1), Vector3f(0.6f, 0, 0.8f), Vector3f(0, 0.6f, 0.8f),
                                    Vector3f(0, 0, 1)};
        mesh->SetNormals(normals, 4);
    }
    const int32_t indices[] = {0, 1, 2, 0, 2, 3};
    mesh->SetIndicesFromInts(indices, 6, 0, kMeshTriangles);
    return mesh;
}

CombineInstance Instance(Mesh* mesh, const Matrix4x4f& transform = Matrix4x4f().SetIdentity())
{
    CombineInstance instance;
    instance.mesh = mesh;
    instance.transform = transform;
    return instance;
}

std::vector<uint32_t> IndicesOf(const Mesh& mesh, size_t subMesh)
{
    dynamic_array<uint32_t> indices;
    mesh.GetIndices(subMesh, indices);
    return std::vector<uint32_t>(indices.begin(), indices.end());
}

// Reads a channel by stepping its stride, as other channels may lie between its elements. T must
// have the size and layout of what the channel stores, because the bytes are copied unconverted. A
// mesh without the channel gives an empty vector, so a test that indexes the result relies on the
// channel being there.
template <class T>
std::vector<T> Channel(const Mesh& mesh, int channel)
{
    std::vector<T> out(mesh.GetVertexCount());
    const ChannelCursor cursor = mesh.GetChannelCursor(channel);
    if (!cursor.IsValid())
        return {};
    for (size_t v = 0; v < out.size(); ++v)
        std::memcpy(&out[v], cursor.pointer + v * cursor.stride, sizeof(T));
    return out;
}

// Joins the vertex bytes, the index bytes and the sub-mesh count, so one comparison tells whether
// a refused combine touched any of them. The name is not covered and is checked separately.
std::vector<uint8_t> Snapshot(const Mesh& mesh)
{
    std::vector<uint8_t> bytes(mesh.GetVertexData().GetDataPtr(),
                               mesh.GetVertexData().GetDataPtr() + mesh.GetVertexData().GetDataSize());
    bytes.insert(bytes.end(), mesh.GetIndexBuffer().begin(), mesh.GetIndexBuffer().end());
    bytes.push_back(uint8_t(mesh.GetSubMeshCount()));
    return bytes;
}

class CombineMeshesTest : public MeshTest
{
};
}  // namespace

TEST_F(CombineMeshesTest, TwoQuadsMergedOrKeptApart)
{
    Mesh* quad = Quad(true);
    Matrix4x4f moved;
    moved.SetTranslate(Vector3f(0, 0, 3));
    // Both instances share one source mesh and differ only in their transform, so vertices 4 to 7
    // are the same quad moved by 3 along z.
    const CombineInstance instances[] = {Instance(quad), Instance(quad, moved)};

    Mesh* merged = MeshModelEnvironment::NewMesh();
    ASSERT_TRUE(CombineMeshes(instances, *merged, true, true));
    EXPECT_EQ(merged->GetVertexCount(), 8u);
    ASSERT_EQ(merged->GetSubMeshCount(), 1u);
    // The second quad's indices are raised by the four vertices before it: 0 1 2 0 2 3 becomes 4 5
    // 6 4 6 7.
    EXPECT_EQ(IndicesOf(*merged, 0), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    const std::vector<Vector3f> positions = Channel<Vector3f>(*merged, kShaderChannelVertex);
    // Vertex 6 is corner 2 of the second quad, (1, 1, 0) moved to z = 3. Over both quads z runs
    // from 0 to 3, which puts the centre at 1.5.
    EXPECT_EQ(positions[6], Vector3f(1, 1, 3));
    EXPECT_EQ(merged->GetLocalAABB().m_Center, Vector3f(0.5f, 0.5f, 1.5f)) << "bounds recomputed";

    Mesh* apart = MeshModelEnvironment::NewMesh();
    ASSERT_TRUE(CombineMeshes(instances, *apart, false, true));
    ASSERT_EQ(apart->GetSubMeshCount(), 2u);
    EXPECT_EQ(IndicesOf(*apart, 0), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    // Separate sub-meshes still share one vertex buffer, so the second keeps indices 4 to 7 rather
    // than starting at 0 again.
    EXPECT_EQ(IndicesOf(*apart, 1), (std::vector<uint32_t>{4, 5, 6, 4, 6, 7}));
}

TEST_F(CombineMeshesTest, AMirroringTransformReversesTheWindingWithOrWithoutMatrices)
{
    Mesh* quad = Quad(false);
    Matrix4x4f mirror;
    // One negative scale gives a determinant of -1, which turns front faces into back faces unless
    // the index order is reversed.
    mirror.SetScale(Vector3f(-1, 1, 1));
    const CombineInstance instances[] = {Instance(quad, mirror)};
    for (bool useMatrices : {true, false})
    {
        SCOPED_TRACE(useMatrices ? "use matrices" : "copy vertices");
        Mesh* target = MeshModelEnvironment::NewMesh();
        ASSERT_TRUE(CombineMeshes(instances, *target, true, useMatrices));
        // The whole list is read backwards: 0 1 2 0 2 3 becomes 3 2 0 2 1 0, so the order of the
        // triangles is reversed along with their winding. This holds without matrices too,
        // although the positions then stay as they were and corner 1 remains at x = 1.
        EXPECT_EQ(IndicesOf(*target, 0), (std::vector<uint32_t>{3, 2, 0, 2, 1, 0}));
        EXPECT_EQ(Channel<Vector3f>(*target, kShaderChannelVertex)[1], Vector3f(useMatrices ? -1.0f : 1.0f, 0, 0));
    }
}

TEST_F(CombineMeshesTest, MissingChannelsGetTheirDefaults)
{
    Mesh* lit = Quad(true);
    const ColorRGBA32 red[] = {ColorRGBA32(255, 0, 0, 255), ColorRGBA32(255, 0, 0, 255), ColorRGBA32(255, 0, 0, 255),
                               ColorRGBA32(255, 0, 0, 255)};
    lit->SetColors32(red, 4);
    // The w of -1 differs from the default of 1, so the checks can tell a copied tangent from a
    // filled-in one.
    const Vector4f tangents[4] = {Vector4f(0, 1, 0, -1), Vector4f(0, 1, 0, -1), Vector4f(0, 1, 0, -1),
                                  Vector4f(0, 1, 0, -1)};
    lit->SetTangents(tangents, 4);
    Mesh* bare = Quad(false);
    const CombineInstance instances[] = {Instance(lit), Instance(bare)};
    Mesh* target = MeshModelEnvironment::NewMesh();
    ASSERT_TRUE(CombineMeshes(instances, *target, true, true));
    // The target has the union of the inputs' channels: one mesh with colours is enough to give
    // the other's vertices a colour too.
    EXPECT_EQ(target->GetAvailableChannels(), Bit(kShaderChannelVertex) | Bit(kShaderChannelNormal) |
                                                  Bit(kShaderChannelColor) | Bit(kShaderChannelTangent));
    const std::vector<Vector3f> normals = Channel<Vector3f>(*target, kShaderChannelNormal);
    const std::vector<ColorRGBA32> colors = Channel<ColorRGBA32>(*target, kShaderChannelColor);
    const std::vector<Vector4f> combinedTangents = Channel<Vector4f>(*target, kShaderChannelTangent);
    EXPECT_EQ(normals[1], Vector3f(0.6f, 0, 0.8f));
    EXPECT_EQ(colors[1], ColorRGBA32(255, 0, 0, 255));
    EXPECT_EQ(combinedTangents[1].w, -1.0f);
    // Vertices 4 to 7 come from the bare quad, which has positions alone: they get a normal along
    // y, white, and a tangent along x with w = 1.
    for (size_t v = 4; v < 8; ++v)
    {
        EXPECT_EQ(normals[v], Vector3f(0, 1, 0));
        EXPECT_EQ(colors[v], ColorRGBA32(255, 255, 255, 255));
        EXPECT_EQ(Vector3f(combinedTangents[v].x, combinedTangents[v].y, combinedTangents[v].z), Vector3f(1, 0, 0));
        EXPECT_EQ(combinedTangents[v].w, 1.0f);
    }
}

TEST_F(CombineMeshesTest, NormalsStayUnitUnderUniformAndNonUniformScale)
{
    Mesh* quad = Quad(true);
    struct Case
    {
        const char* name;
        Vector3f scale;
        float shear;
    };
    // Uniform scale leaves directions alone. The sheared case separates the inverse transpose from
    // the plain matrix: (0.6, 0, 0.8) becomes (0.2, -0.16, 0.533), about (0.338, -0.270, 0.901)
    // once normalized. The flattened axis has a determinant of 0 and so no inverse.
    const Case cases[] = {{"uniform 2", Vector3f(2, 2, 2), 0.0f},
                          {"non-uniform with shear", Vector3f(3, 0.5f, 1.5f), 0.4f},
                          {"flattened axis", Vector3f(1, 1, 0), 0.0f}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Matrix4x4f m;
        m.SetScale(c.scale);
        m.Get(0, 1) = c.shear;
        const CombineInstance instances[] = {Instance(quad, m)};
        Mesh* target = MeshModelEnvironment::NewMesh();
        ASSERT_TRUE(CombineMeshes(instances, *target, true, true));
        Eigen::Matrix3d upper;
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k)
                upper(r, k) = m.Get(r, k);
        const std::vector<Vector3f> source = Channel<Vector3f>(*quad, kShaderChannelNormal);
        const std::vector<Vector3f> normals = Channel<Vector3f>(*target, kShaderChannelNormal);
        for (size_t v = 0; v < 4; ++v)
        {
            const Eigen::Vector3d n(source[v].x, source[v].y, source[v].z);
            if (upper.determinant() == 0.0)
            {
                // Nothing to invert: a zero normal, never a division by zero.
                EXPECT_EQ(normals[v], Vector3f(0, 0, 0));
                continue;
            }
            const Eigen::Vector3d expected = (upper.inverse().transpose() * n).normalized();
            EXPECT_NEAR(normals[v].x, expected.x(), 1e-5);
            EXPECT_NEAR(normals[v].y, expected.y(), 1e-5);
            EXPECT_NEAR(normals[v].z, expected.z(), 1e-5);
        }
    }
}

TEST_F(CombineMeshesTest, BoneIndicesFollowEarlierBindPosesAndTilingMapsUV1)
{
    Mesh* first = Quad(false);
    Mesh* second = Quad(false);
    Matrix4x4f poses[2];
    poses[0].SetIdentity();
    poses[1].SetTranslate(Vector3f(1, 2, 3));
    first->SetBindposes(poses, 2);
    second->SetBindposes(poses, 1);
    first->GetBoneNameHashes().PushBack(11);
    first->GetBoneNameHashes().PushBack(22);
    first->SetRootBoneNameHash(99);
    BoneInfluence influences[4];
    // Each vertex takes 0.75 of bone 1 and 0.25 of bone 0; unequal weights and descending indices
    // make a swapped or sorted pair visible.
    for (BoneInfluence& influence : influences)
        influence = {{0.75f, 0.25f, 0, 0}, {1, 0, 0, 0}};
    first->SetBoneWeights(influences, 4);
    second->SetBoneWeights(influences, 4);
    const Vector2f uv[] = {Vector2f(0, 0), Vector2f(1, 0), Vector2f(1, 1), Vector2f(0, 1)};
    second->SetUV(0, uv, 4);

    CombineInstance instances[] = {Instance(first), Instance(second)};
    // The first two numbers scale and the last two shift: the second quad's corner (1, 1) maps to
    // (0.5 + 0.1, 0.25 + 0.2) = (0.6, 0.45).
    instances[1].lightmapTilingOffset = Vector4f(0.5f, 0.25f, 0.1f, 0.2f);
    Mesh* target = MeshModelEnvironment::NewMesh();
    ASSERT_TRUE(CombineMeshes(instances, *target, true, true));

    ASSERT_EQ(target->GetSkin().size(), 8u);
    EXPECT_EQ(target->GetSkin()[0].boneIndex[0], 1);
    // Vertex 5 is the second quad's vertex 1. Its bones 1 and 0 become 3 and 2, since two bind
    // poses of the first mesh lie before its own.
    EXPECT_EQ(target->GetSkin()[5].boneIndex[0], 3) << "raised by the first mesh's two bind poses";
    EXPECT_EQ(target->GetSkin()[5].boneIndex[1], 2);
    EXPECT_EQ(target->GetSkin()[5].weight[0], 0.75f);
    ASSERT_EQ(target->GetBindPose().size(), 3u);
    EXPECT_EQ(target->GetBindPose()[1].GetPosition(), Vector3f(1, 2, 3));
    const dynamic_array<uint32_t>& hashes = target->GetBoneNameHashes();
    ASSERT_EQ(hashes.size(), 3u);
    EXPECT_EQ(hashes[0], 11u);
    EXPECT_EQ(hashes[1], 22u);
    // Hashes run parallel to the bind poses, so a mesh without hashes adds a zero for its pose to
    // keep the two arrays the same length.
    EXPECT_EQ(hashes[2], 0u) << "the second mesh has no hashes";
    EXPECT_EQ(target->GetRootBoneNameHash(), 99u);
    EXPECT_TRUE(target->GetVertexData().StreamsFitLayout(DeformableStreamLayout));

    const std::vector<Vector2f> uv1 = Channel<Vector2f>(*target, kShaderChannelTexCoord1);
    ASSERT_EQ(uv1.size(), 8u);
    EXPECT_EQ(uv1[0], Vector2f(0, 0)) << "neither set: zero";
    EXPECT_EQ(uv1[6], Vector2f(0.1f + 0.5f, 0.2f + 0.25f)) << "UV0 through the tiling";
    const std::vector<Vector2f> uv0 = Channel<Vector2f>(*target, kShaderChannelTexCoord0);
    EXPECT_EQ(uv0[6], Vector2f(1, 1));
}

TEST_F(CombineMeshesTest, ChecksWarnOrRefuseAndRefusalsLeaveTheTargetAlone)
{
    Mesh* quad = Quad(true);
    quad->SetName("Quad");
    Mesh* target = Quad(false);
    target->SetName("Target");
    const std::vector<uint8_t> before = Snapshot(*target);

    {
        // A null instance warns and shifts nothing; a bad sub-mesh index too.
        CombineInstance instances[] = {Instance(quad), Instance(nullptr), Instance(quad), Instance(quad)};
        // The quad has a single sub-mesh, so index 4 does not exist. That instance and the null
        // one are skipped, and the remaining two combine as if they stood next to each other: 8
        // vertices, the second set starting at 4.
        instances[3].subMeshIndex = 4;
        Mesh* combined = MeshModelEnvironment::NewMesh();
        LogCapture log;
        ASSERT_TRUE(CombineMeshes(instances, *combined, true, true));
        const std::vector<LogCapture::Entry> entries = log.Entries();
        ASSERT_EQ(entries.size(), 2u);
        EXPECT_EQ(entries[0].message, "Combine mesh instance 1 is null.");
        EXPECT_EQ(entries[1].message, "Submesh index 4 is invalid for mesh Quad.");
        EXPECT_EQ(entries[0].type, LogType_Warning);
        EXPECT_EQ(combined->GetVertexCount(), 8u);
        EXPECT_EQ(IndicesOf(*combined, 0), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
    }

    Mesh* hidden = Quad(false);
    hidden->SetName("Hidden");
    hidden->SetIsReadable(false);
    Mesh* big = MeshModelEnvironment::NewMesh();
    // Two of these make 80000 vertices, more than the 65536 that a 16-bit index can tell apart,
    // while one alone still fits.
    std::vector<Vector3f> many(40000);
    big->SetVertices(many.data(), many.size());
    struct Case
    {
        const char* name;
        std::vector<CombineInstance> instances;
        bool targetReadable;
        std::string text;
    };
    const Case cases[] = {
        {"target among the inputs", {Instance(quad), Instance(target)}, true,
         "Cannot combine into a mesh that is also in the CombineInstances input: Target"},
        {"unreadable source", {Instance(quad), Instance(hidden)}, true,
         "Cannot combine mesh that does not allow access: Hidden"},
        {"unreadable target", {Instance(quad)}, false, "Cannot combine into mesh that does not allow access: Target"},
        {"more vertices than 16-bit indices address", {Instance(big), Instance(big)}, true, kMeshVerticesTooLarge},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Set for each case, since the unreadable-target case would otherwise leave the flag off
        // for the case after it.
        target->SetIsReadable(c.targetReadable);
        LogCapture log;
        EXPECT_FALSE(CombineMeshes(c.instances, *target, true, true));
        ASSERT_EQ(log.Entries().size(), 1u);
        EXPECT_EQ(log.Entries()[0].message, c.text);
        EXPECT_EQ(log.Entries()[0].type, LogType_Error);
        EXPECT_EQ(Snapshot(*target), before);
        EXPECT_STREQ(target->GetName(), "Target");
    }
}

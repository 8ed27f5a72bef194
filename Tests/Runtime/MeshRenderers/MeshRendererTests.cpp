/*
 * Checks what mesh renderers draw: which mesh and local box they use, which meshes may be batched,
 * and where BatchRenderer ends its runs. The batching tests hand a list of renderers to Draw,
 * which clears the recording device's log, adds them in order and flushes; the tests then count
 * the logged calls. The call names are easy to misread: dynamic batches show up as
 * BeginStaticBatching with StaticBatchMeshTransformed, while renderers sharing one combined mesh
 * show up as BeginDynamicBatching with DynamicBatchMesh. A renderer drawn alone shows up as
 * SetWorldMatrixAndType.
 */
#include <array>
#include <cmath>
#include <tuple>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/VBO.h"
#include "Tests/Runtime/MeshRenderers/RendererTestSupport.h"

namespace
{
/// Bindings of a pass that reads positions (and more channels when asked).
ChannelBindings PositionBindings(uint32_t channelMask = 1)
{
    ChannelBindings bindings;
    // Bit n of the mask selects channel n: the default 1 binds channel 0 alone, and 0x7 binds
    // channels 0 to 2. Bits from 6 upwards have no effect.
    for (int channel = 0; channel < 6; ++channel)
        if ((channelMask & (1u << channel)) != 0)
            bindings.Bind(channel, ChannelBindings::GetDefaultSlot(channel));
    return bindings;
}

int Count(const std::vector<std::string>& names, const std::string& name)
{
    return int(std::count(names.begin(), names.end(), name));
}
}  // namespace

TEST_F(RendererTest, ANonUniformlyScaledRendererDrawsAHiddenScaledCopyUntilScaledBack)
{
    Mesh* mesh = MakeMesh();
    MeshRenderer* renderer = MakeRenderer(mesh);
    EXPECT_EQ(renderer->GetMeshForRendering(), mesh);
    TransformOf(*renderer).SetLocalScale(Vector3f(1, 2, 3));
    Mesh* scaled = renderer->GetMeshForRendering();
    ASSERT_NE(scaled, nullptr);
    ASSERT_NE(scaled, mesh);
    EXPECT_EQ(scaled->GetHideFlags(), 13);
    // The copy is destroyed further down, so its id is kept: an id can still be looked up then,
    // while the old pointer may no longer be used.
    const int32_t scaledId = scaled->GetInstanceId();
    std::vector<Vector3f> positions(scaled->GetVertexCount());
    scaled->ExtractVertexArray(positions.data());
    EXPECT_FLOAT_EQ(positions[1].y, 2.0f);  // (1, 1, 0) scaled by (1, 2, 3)

    TransformOf(*renderer).SetLocalScale(Vector3f(2, 2, 2));
    // A scale equal on all three axes needs no copy, so the shared mesh is drawn again, and after
    // this call the hidden copy must be gone rather than kept for later.
    EXPECT_EQ(renderer->GetMeshForRendering(), mesh);
    EXPECT_EQ(renderer->GetScaledMesh(), nullptr);
    EXPECT_EQ(ResolveInstanceId(scaledId), nullptr);
}

TEST_F(RendererTest, AfterTheMeshIsDeletedNothingIsDrawn)
{
    Mesh* mesh = MakeMesh();
    MeshRenderer* renderer = MakeRenderer(mesh);
    DestroySingleObject(mesh);
    EXPECT_EQ(renderer->GetCachedMesh(), nullptr);
    EXPECT_EQ(renderer->GetMeshForRendering(), nullptr);
    m_Device->ClearLog();
    const ChannelBindings bindings = PositionBindings();
    renderer->Render(0, bindings);
    BatchRenderer batch;
    batch.Add(*renderer, 0, &bindings, Matrix4x4f().SetIdentity(), 0);
    // This renderer never had a mesh, while the one above lost its mesh; neither may leave a draw
    // call behind.
    batch.Add(*MakeRenderer(), 0, &bindings, Matrix4x4f().SetIdentity(), 0);
    batch.Flush();
    EXPECT_EQ(m_Device->CountCalls("BeginStaticBatching"), 0);
    EXPECT_EQ(m_Device->CountCalls("BeginDynamicBatching"), 0);
    EXPECT_EQ(m_Device->CountCalls("SetWorldMatrixAndType"), 0);
}

TEST_F(RendererTest, TheLocalBoxOfStaticBatches)
{
    Mesh* mesh = MakeMesh(4, 3);
    // Sub-mesh 1 and 2 over shifted vertices.
    mesh->GetSubMeshes()[1].localAABB = AABB(Vector3f(10, 0, 0), Vector3f(1, 1, 1));
    mesh->GetSubMeshes()[2].localAABB = AABB(Vector3f(-10, 4, 0), Vector3f(2, 1, 1));
    MeshRenderer* one = MakeRenderer(mesh);
    // Entry 0 selects sub-mesh 2, so the box is that sub-mesh's alone and not that of the whole
    // mesh.
    one->SetSubsetIndex(0, 2);
    // The returned world box is dropped; the call is made to bring the local box up to date before
    // it is read.
    one->GetWorldAABB();
    EXPECT_EQ(one->GetLocalAABB().m_Center.x, -10.0f);
    EXPECT_EQ(one->GetLocalAABB().m_Extent.x, 2.0f);

    MeshRenderer* two = MakeRenderer(mesh);
    two->SetMaterialCount(2);
    two->SetSubsetIndex(0, 1);
    two->SetSubsetIndex(1, 2);
    two->GetWorldAABB();
    // The box is the union of both sub-meshes. In x they span 9 to 11 and -12 to -8, so the center
    // is (-12 + 11) / 2 = -0.5 and the extent 23 / 2 = 11.5. In y they span -1 to 1 and 3 to 5,
    // which gives the center 2.
    EXPECT_FLOAT_EQ(two->GetLocalAABB().m_Center.x, -0.5f);   // from -12 to 11
    EXPECT_FLOAT_EQ(two->GetLocalAABB().m_Extent.x, 11.5f);
    EXPECT_FLOAT_EQ(two->GetLocalAABB().m_Center.y, 2.0f);    // from -1 to 5

}

TEST_F(RendererTest, WhichMeshesMayDynamicallyBatch)
{
    struct Case
    {
        // 301 vertices with one channel make only 301 pairs and are still refused, so a limit of
        // 300 vertices holds besides the limit on pairs.
        uint32_t vertices;
        // A bit mask whose set bits are counted: 0x1F is five channels, so 180 vertices make 900
        // pairs and pass, while 181 make 905 and fail.
        uint32_t channels;
        bool expected;
    };
    // 900 vertex-channel pairs at most: 300 vertices with 3 channels, not 4.
    for (const Case& c : {Case{301, 0x1, false}, Case{300, 0x7, true}, Case{300, 0xF, false}, Case{225, 0xF, true},
                          Case{180, 0x1F, true}, Case{181, 0x1F, false}})
    {
        Mesh* mesh = MakeMesh(c.vertices);
        EXPECT_EQ(CanDynamicBatchMesh(*mesh, c.channels, c.vertices), c.expected) << c.vertices << " " << c.channels;
    }
    Mesh* compressed = MakeMesh(10);
    // Ten vertices are far below both limits, so compression alone is the reason for the refusal.
    compressed->SetStreamCompression(1);
    EXPECT_FALSE(CanDynamicBatchMesh(*compressed, 1, 10));
    EXPECT_FALSE(CanDynamicBatchMesh(*New<Mesh>(), 1, 0));  // no indices
}

namespace
{
/// Records the ranges it is asked to draw.
class SpyVBO final : public BufferedVBO
{
public:
    void UpdateVertexData(const VertexBufferData&) override {}
    void UpdateIndexData(const IndexBufferData&) override {}
    void DrawVBO(const ChannelBindings&, uint32_t firstByte, uint32_t indexCount, int, uint32_t firstVertex,
                 uint32_t vertexCount) override
    {
        // The order is first byte, index count, first vertex, vertex count; the expected array in
        // the test below must list its values the same way.
        draws.push_back({firstByte, indexCount, firstVertex, vertexCount});
    }
    void DrawCustomIndexed(const ChannelBindings&, const uint16_t*, uint32_t, int, uint32_t, uint32_t) override {}
    bool IsVertexBufferLost() const override { return false; }
    std::vector<std::array<uint32_t, 4>> draws;
};
}  // namespace

TEST_F(RendererTest, AMeshWithoutSubMeshesDrawsNothing)
{
    Mesh* mesh = MakeMesh();
    // This mesh has a single sub-mesh, so index 9 falls back to 0.
    EXPECT_EQ(GetClampedSubMesh(*mesh, 9), &mesh->GetSubMesh(0));
    const ChannelBindings bindings = PositionBindings();
    // Sub-mesh indices past the mesh are clamped to its last sub-mesh.
    Mesh* three = MakeMesh(5, 3);
    EXPECT_EQ(GetClampedSubMesh(*three, 7), &three->GetSubMesh(2));
    EXPECT_EQ(GetClampedSubMesh(*three, -4), &three->GetSubMesh(0));
    SpyVBO vbo;
    // Drawing clamps like the lookup does: index 7 of three sub-meshes must issue the range of
    // sub-mesh 2.
    DrawMeshVBOSubMesh(vbo, *three, bindings, 7);
    const SubMesh& last = three->GetSubMesh(2);
    ASSERT_EQ(vbo.draws.size(), 1u);
    EXPECT_EQ(vbo.draws[0], (std::array<uint32_t, 4>{last.firstByte, last.indexCount, last.firstVertex,
                                                     last.vertexCount}));

    // With no sub-mesh left there is nothing to clamp to, so the lookup gives null and callers
    // have to check for it.
    mesh->SetSubMeshCount(0);
    EXPECT_EQ(GetClampedSubMesh(*mesh, 0), nullptr);
    DrawMeshVBOSubMesh(vbo, *mesh, bindings, 0);
    // The one entry is still the draw of the three-part mesh above; the spy is not cleared in
    // between.
    EXPECT_EQ(vbo.draws.size(), 1u) << "nothing drawn for a mesh without sub-meshes";
    MeshRenderer* renderer = MakeRenderer(mesh);
    renderer->Render(0, bindings);  // reads nothing past the empty list
}

class BatchingTest : public RendererTest
{
protected:
    // Draws the renderers as one batch and returns the names of the logged calls. Entries of types
    // replace the transform type of the renderers at the same positions; renderers past the end of
    // types keep their own.
    std::vector<std::string> Draw(const std::vector<MeshRenderer*>& renderers, const ChannelBindings& bindings,
                                  const std::vector<int>& types = {})
    {
        m_Device->ClearLog();
        BatchRenderer batch;
        for (size_t i = 0; i < renderers.size(); ++i)
        {
            MeshRenderer* r = renderers[i];
            r->GetWorldAABB();
            const int type = i < types.size() ? types[i] : r->GetTransformType();
            // The batch is given the address of the bindings, so they have to live until Flush. A
            // temporary passed by a test does, as it lasts until Draw has returned.
            batch.Add(*r, r->GetSubsetIndex(0), &bindings, r->GetWorldMatrix(), type);
        }
        batch.Flush();
        return m_Device->GetLogNames();
    }

    /// A mesh of vertexCount vertices whose sub-meshes have the given index
    /// counts (multiples of 3), each reaching from vertex 0 to the last.
    Mesh* MakeSpanningMesh(uint32_t vertexCount, const std::vector<uint32_t>& indexCounts)
    {
        Mesh* mesh = MakeMesh(vertexCount, uint32_t(indexCounts.size()));
        for (size_t s = 0; s < indexCounts.size(); ++s)
        {
            std::vector<int32_t> triangles;
            // Each triangle uses the first and last vertex, so even one triangle covers the whole
            // vertex range. The middle index cycles through 1 to vertexCount - 2 and never repeats
            // a corner: with 16 vertices, t = 13 gives 14 and t = 14 gives 1 again. The modulo
            // needs at least 3 vertices.
            for (uint32_t t = 0; t < indexCounts[s] / 3; ++t)
                triangles.insert(triangles.end(), {0, int32_t(1 + t % (vertexCount - 2)), int32_t(vertexCount - 1)});
            mesh->SetIndicesFromInts(triangles.data(), triangles.size(), s, kMeshTriangles);
        }
        return mesh;
    }
};

TEST_F(BatchingTest, ADynamicBatchOfUniformScaleEndsAsNonUniformWithInverseScaleOne)
{
    const ChannelBindings bindings = PositionBindings();
    std::vector<MeshRenderer*> renderers;
    for (int i = 0; i < 3; ++i)
    {
        MeshRenderer* r = MakeRenderer(MakeMesh(6), Vector3f(float(i), 0, 0));
        TransformOf(*r).SetLocalScale(Vector3f(2, 2, 2));
        renderers.push_back(r);
    }
    Draw(renderers, bindings);
    ASSERT_EQ(m_Device->CountCalls("BeginStaticBatching"), 1);
    EXPECT_EQ(m_Device->CountCalls("StaticBatchMeshTransformed"), 3);
    const std::vector<GfxCall>& log = m_Device->GetLog();
    std::string end;
    std::string inverse;
    // Later calls overwrite earlier ones, so the values left are those of the last end and the
    // last inverse scale, the state the batch leaves behind.
    for (const GfxCall& call : log)
    {
        if (call.name == "EndStaticBatching")
            end = call.args.at(0);
        if (call.name == "SetInverseScale")
            inverse = call.args.at(0);
    }
    // Only the low two bits of the type are compared; the others are left open.
    EXPECT_EQ(std::stoi(end) & 3, 2);
    EXPECT_EQ(std::stof(inverse), 1.0f);
}

TEST_F(BatchingTest, RenderersSharingAStaticBatchMeshDrawAsOneAndAnotherTypeStartsANewRun)
{
    Mesh* combined = MakeMesh(8, 3);
    std::vector<MeshRenderer*> renderers;
    for (int i = 0; i < 3; ++i)
    {
        MeshRenderer* r = MakeRenderer(combined);
        r->SetSubsetIndex(0, uint32_t(i));
        renderers.push_back(r);
    }
    const ChannelBindings bindings = PositionBindings();
    // The first two share type 0 and form a run. The third has type 4, which ends that run, and as
    // a run of one it is drawn without batching.
    Draw(renderers, bindings, {0, 0, 4});
    EXPECT_EQ(m_Device->CountCalls("BeginDynamicBatching"), 1);  // the device's index path
    EXPECT_EQ(m_Device->CountCalls("DynamicBatchMesh"), 2);
    EXPECT_EQ(m_Device->CountCalls("EndDynamicBatching"), 1);
    EXPECT_EQ(m_Device->CountCalls("SetWorldMatrixAndType"), 1);  // the third, alone
}

TEST_F(BatchingTest, RunLimitsAtTheirEdges)
{
    const ChannelBindings bindings = PositionBindings();
    // 49,152 static indices: 3 sub-meshes of 16,383 indices fit (+ the
    // strip extras are none for lists); one more index does not.
    struct Case
    {
        uint32_t vertices;  // per mesh, a triangle fan of vertices - 2 triangles
        size_t meshes;
        int expectedBatches;
        int expectedAlone;
    };
    // Dynamic: 300-vertex meshes with 894 indices each; 35 of them make
    // 31,290 indices (at most 32,000), 36 make 32,184 (more): the 36th
    // starts a run of its own, drawn alone.
    for (const Case& c : {Case{300, 35, 1, 0}, Case{300, 36, 1, 1}, Case{300, 70, 2, 0}})
    {
        // Even 70 of these meshes make only 21,000 vertices, so it is the index limit that splits
        // the runs here.
        Mesh* mesh = MakeMesh(c.vertices);
        std::vector<MeshRenderer*> renderers;
        for (size_t i = 0; i < c.meshes; ++i)
            renderers.push_back(MakeRenderer(mesh, Vector3f(float(i), 0, 0)));
        Draw(renderers, bindings);
        EXPECT_EQ(m_Device->CountCalls("BeginStaticBatching"), c.expectedBatches) << c.meshes;
        EXPECT_EQ(m_Device->CountCalls("SetWorldMatrixAndType"), c.expectedAlone) << c.meshes;
        for (MeshRenderer* r : renderers)
            DestroySingleObject(r->GetGameObject());
    }
}

TEST_F(BatchingTest, StaticRunsStopAtTheDevicesIndexCapacity)
{
    // The slots of one combined mesh: a run holds at most 49,152 indices.
    struct Case
    {
        std::vector<uint32_t> indices;  // per sub-mesh, one renderer each
        int expectedBatchedMeshes;
        int expectedAlone;
    };
    // 24,576 + 24,576 is exactly 49,152 and fits. 24,579 as the second count makes 49,155, which
    // leaves two runs of one, both drawn alone. 24,576 + 24,573 + 3 reaches the limit again with
    // three meshes, and in the last case the 3 extra indices push the third renderer out.
    for (const Case& c : {Case{{24576, 24576}, 2, 0}, Case{{24576, 24579}, 0, 2}, Case{{24576, 24573, 3}, 3, 0},
                          Case{{24576, 24576, 3}, 2, 1}})
    {
        Mesh* combined = MakeSpanningMesh(16, c.indices);
        std::vector<MeshRenderer*> renderers;
        for (size_t i = 0; i < c.indices.size(); ++i)
        {
            MeshRenderer* r = MakeRenderer(combined);
            r->SetSubsetIndex(0, uint32_t(i));
            renderers.push_back(r);
        }
        Draw(renderers, PositionBindings());
        SCOPED_TRACE(c.indices.size());
        EXPECT_EQ(m_Device->CountCalls("DynamicBatchMesh"), c.expectedBatchedMeshes);
        EXPECT_EQ(m_Device->CountCalls("SetWorldMatrixAndType"), c.expectedAlone);
        for (MeshRenderer* r : renderers)
            DestroySingleObject(r->GetGameObject());
    }
}

TEST_F(BatchingTest, DynamicRunsStayBelow65536Vertices)
{
    // Meshes of 300 vertices and one triangle each: 218 make 65,400; a
    // 219th of 135 vertices reaches 65,535 and joins, one of 136 would reach
    // 65,536 and starts a run of its own (drawn alone).
    for (const auto& [last, expectedBatched, expectedAlone] :
         {std::tuple{135u, 219, 0}, std::tuple{136u, 218, 1}})
    {
        // One triangle per mesh keeps 219 meshes at 657 indices, far from the index limit, so
        // vertices decide. The spanning triangle 0, 1, 299 matters because it makes the sub-mesh
        // reach over all 300 vertices.
        Mesh* mesh = MakeSpanningMesh(300, {3});
        std::vector<MeshRenderer*> renderers;
        for (int i = 0; i < 218; ++i)
            renderers.push_back(MakeRenderer(mesh, Vector3f(float(i), 0, 0)));
        renderers.push_back(MakeRenderer(MakeSpanningMesh(last, {3})));
        Draw(renderers, PositionBindings());
        SCOPED_TRACE(last);
        EXPECT_EQ(m_Device->CountCalls("BeginStaticBatching"), 1);
        EXPECT_EQ(m_Device->CountCalls("StaticBatchMeshTransformed"), expectedBatched);
        EXPECT_EQ(m_Device->CountCalls("SetWorldMatrixAndType"), expectedAlone);
        for (MeshRenderer* r : renderers)
            DestroySingleObject(r->GetGameObject());
    }
}

TEST_F(BatchingTest, ARunBatchableOnlyAtItsFirstItemDrawsItemByItemRestoringTheInverseScale)
{
    const ChannelBindings bindings = PositionBindings();
    // 6 vertices may be batched and 400 may not, so the run never gets a second batchable item and
    // both renderers are drawn one by one.
    MeshRenderer* small = MakeRenderer(MakeMesh(6));
    MeshRenderer* big = MakeRenderer(MakeMesh(400));
    // Draw clears the log first, so this call is not among the two counted below. The value 0.25
    // differs from the 1 that a dynamic batch leaves, which makes a restored scale recognizable.
    m_Device->SetInverseScale(0.25f);
    Draw({small, big}, bindings);
    EXPECT_EQ(m_Device->CountCalls("BeginStaticBatching"), 0);
    EXPECT_EQ(m_Device->CountCalls("SetWorldMatrixAndType"), 2);
    std::vector<std::string> inverse;
    for (const GfxCall& call : m_Device->GetLog())
        if (call.name == "SetInverseScale")
            inverse.push_back(call.args.at(0));
    ASSERT_EQ(inverse.size(), 2u);
    EXPECT_EQ(std::stof(inverse[0]), 0.25f);
    EXPECT_EQ(std::stof(inverse[1]), 0.25f);
}

// The quad tree's patch strips (expanded by meshoptimizer) and its level of
// detail (against a numpy model), the one-level rule across two terrains,
// the patch vertices, and the life cycle of the patch buffers on the
// recording device.
#include <gtest/gtest.h>

#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "Runtime/GfxDevice/ChannelBindings.h"
#include "Runtime/GfxDevice/Null/GfxDeviceNull.h"
#include "Runtime/GfxDevice/Recording/RecordingGfxDevice.h"
#include "Runtime/Terrain/TerrainQuadTree.h"
#include "Tests/Runtime/Terrain/TerrainTestSupport.h"
#include "Tests/Support/ScratchFolder.h"

namespace
{
using Triangle = std::array<uint32_t, 3>;

/// The triangle with its smallest index first, winding kept.
Triangle Canonical(uint32_t a, uint32_t b, uint32_t c)
{
    // The indices are rotated and never swapped, as a swap would turn the winding: (5, 2, 9)
    // becomes (2, 9, 5). Two lists can then be compared whatever corner a triangle starts at.
    if (b < a && b < c)
        return {b, c, a};
    if (c < a && c < b)
        return {c, a, b};
    return {a, b, c};
}

// Runs the Python model through the shell with its output sent to a scratch file, and returns that
// text. The arguments are pasted in as they stand, so "lod" and a path arrive as two. A failing
// exit code marks the test as failed but does not stop it; the caller then parses whatever was
// written.
std::string RunModel(const std::string& arguments)
{
    ScratchFolder folder;
    const std::string out = folder.Path() + "/model.out";
    const std::string command =
        std::string(VORNA_TERRAIN_PYTHON) + " " + VORNA_QUADTREE_MODEL + " " + arguments + " > " + out;
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::ifstream file(out);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(PatchIndexStrip, EveryMaskExpandsToTheModelsTriangles)
{
    // The model writes one line per mask: the mask, then the indices of its triangles, three to a
    // triangle.
    std::istringstream model(RunModel("strips"));
    int masks = 0;
    for (std::string line; std::getline(model, line);)
    {
        std::istringstream fields(line);
        int mask = -1;
        fields >> mask;
        std::vector<uint32_t> expectedList;
        for (uint32_t index; fields >> index;)
            expectedList.push_back(index);
        SCOPED_TRACE("mask " + std::to_string(mask));
        ++masks;

        // The list is emitted in the model's order.
        std::vector<uint32_t> list;
        BuildPatchTriangleList(mask, list);
        EXPECT_EQ(list, expectedList);
        EXPECT_LE(list.size(), size_t(terrain::kMaxPatchTriangleListIndices));

        uint32_t length = 0;
        const uint16_t* strip = GetPatchIndexStrip(mask, length);
        ASSERT_NE(strip, nullptr);
        // At least three indices are required here because length is unsigned, and length - 2
        // below would wrap around for 0 or 1.
        ASSERT_GE(length, 3u);
        std::vector<unsigned int> wide(strip, strip + length);
        // A strip of n indices holds at most n - 2 triangles, which bounds the output. The
        // function returns the number really written, as it drops triangles with a repeated index,
        // and the vector is cut to that.
        std::vector<unsigned int> expanded((length - 2) * 3);
        // The restart index is the largest 32-bit value. No widened 16-bit index can equal it, so
        // the strip is read as one piece without restarts.
        const size_t count = meshopt_unstripify(expanded.data(), wide.data(), wide.size(), ~0u);
        expanded.resize(count);

        // The strip may visit the triangles in another order than the list, so order is ignored
        // here; a multiset still notices a triangle that is missing or drawn twice.
        std::multiset<Triangle> actual, expected;
        for (size_t i = 0; i + 2 < expanded.size(); i += 3)
            actual.insert(Canonical(expanded[i], expanded[i + 1], expanded[i + 2]));
        for (size_t i = 0; i + 2 < expectedList.size(); i += 3)
            expected.insert(Canonical(expectedList[i], expectedList[i + 1], expectedList[i + 2]));
        EXPECT_EQ(actual, expected);
        if (mask == 15)
        {
            // Mask 15 keeps all four edges at full detail: 16 x 16 squares of two triangles each
            // make 512.
            EXPECT_EQ(expected.size(), 512u);
        }
    }
    EXPECT_EQ(masks, 16);
    // Starting from 7 shows that the length is written as 0 for a mask out of range, not merely
    // left alone.
    uint32_t length = 7;
    EXPECT_EQ(GetPatchIndexStrip(16, length), nullptr);
    EXPECT_EQ(GetPatchIndexStrip(-1, length), nullptr);
    EXPECT_EQ(length, 0u);
}

// The trees run on a recording device that wraps the null one, so tests can count the buffers made
// and deleted. The fixture owns the trees, while the device belongs to the global slot.
class QuadTreeTest : public TerrainWorldTest
{
protected:
    void SetUp() override
    {
        TerrainWorldTest::SetUp();
        GraphicsCaps caps;
        auto device = std::make_unique<RecordingGfxDevice>(std::make_unique<GfxDeviceNull>(caps));
        // The raw pointer is taken before ownership moves to SetGfxDevice; it is good until
        // TearDown resets the device.
        m_Device = device.get();
        SetGfxDevice(std::move(device));
    }
    void TearDown() override
    {
        // The trees go first, while the device that made their vertex buffers is still in place;
        // the device then goes before the base fixture is torn down.
        m_Trees.clear();
        SetGfxDevice(nullptr);
        TerrainWorldTest::TearDown();
    }

    /// A 129 x 129 terrain of three levels with random heights, errors and
    /// patch heights.
    TerrainData* MakeTerrain(uint32_t seed, Vector3f scale = Vector3f(2, 60, 2))
    {
        // A fixed seed gives the same terrain on each run, and a different seed gives different
        // heights, errors and bounds.
        std::mt19937 random(seed);
        std::uniform_int_distribution<int> sample(0, 32766);
        std::vector<int16_t> heights(129 * 129);
        for (int16_t& h : heights)
            h = int16_t(sample(random));
        // The 128 squares on a side make 8 patches of 16 at level 0, then 4, 2 and 1, so level 3
        // is the root and the table has 64 + 16 + 4 + 1 = 85 entries.
        TerrainData* data = MakeData(129, 129, heights, scale, 3);
        Heightmap& map = data->GetHeightmap();
        // Patch heights are fractions of scale.y; every patch holds 0.15 to
        // 0.2, so a camera at that height is inside any patch it is over.
        std::uniform_real_distribution<float> error(0.0f, 4.0f), low(0.0f, 0.15f), high(0.2f, 0.5f);
        // Coarser levels have larger errors, as a real table does.
        for (int level = 0; level <= 3; ++level)
            for (int y = 0; y < (8 >> level); ++y)
                for (int x = 0; x < (8 >> level); ++x)
                {
                    const size_t i = size_t(Heightmap::NodeIndex(x, y, level, 3));
                    // The error doubles its range with each level: below 4 at level 0 and below 32
                    // at the root.
                    map.m_PrecomputedError[i] = error(random) * float(1 << level);
                    // The heights are stored as pairs, the lowest at 2i and the highest at 2i + 1.
                    // The two random ranges do not overlap, so the lowest stays below the highest.
                    map.m_MinMaxPatchHeights[i * 2] = low(random);
                    map.m_MinMaxPatchHeights[i * 2 + 1] = high(random);
                }
        return data;
    }

    TerrainQuadTree& MakeTree(TerrainData* data, Vector3f position)
    {
        // Each tree lives on the heap, so the reference returned stays good when the vector grows,
        // up to the next clear of m_Trees.
        m_Trees.push_back(std::make_unique<TerrainQuadTree>(data, position, 3));
        return *m_Trees.back();
    }

    struct Drawn
    {
        // The position counts patches of the node's own level, not samples. The last field holds
        // the masked flag bit as it is, so the model has to print the same number and not just a
        // yes or no.
        int x, y, level, near;
        friend bool operator==(const Drawn&, const Drawn&) = default;
    };
    // The nodes come out in the order of the tree's array. The vectors are compared element by
    // element, so the model must list its nodes in that order too.
    static std::vector<Drawn> DrawnNodes(TerrainQuadTree& tree)
    {
        std::vector<Drawn> drawn;
        for (const TerrainQuadTree::Node& node : tree.GetNodes())
            if (node.mode == terrain::kModeDrawn)
                drawn.push_back({node.x, node.y, node.level, int(node.flags & terrain::kNodeNear)});
        return drawn;
    }

    RecordingGfxDevice* m_Device = nullptr;
    std::vector<std::unique_ptr<TerrainQuadTree>> m_Trees;
};

TEST_F(QuadTreeTest, LevelOfDetailMatchesTheModel)
{
    TerrainData* data = MakeTerrain(7);
    TerrainQuadTree& tree = MakeTree(data, Vector3f(10, -5, 20));
    struct Case
    {
        Vector3f camera;
        float fov, height, pixelError;
        int maximumLOD;
        float basemapDistance;
    };
    const Case cases[] = {
        {{0, 40, 0}, 60, 600, 5, 0, 100},        // a corner, from above
        {{140, 10, 150}, 60, 600, 5, 0, 60},     // inside a patch
        {{-300, 80, 100}, 45, 720, 1, 0, 400},   // far outside
        {{140, 10, 150}, 60, 600, 5, 1, 1000},   // no level 0
        {{140, 10, 150}, 60, 600, 0.2f, 9, 50},  // maximumLOD above levels
        {{140, 10, 150}, 60, 600, 0.2f, 3, 50},  // root only
        {{500, 3, -90}, 90, 300, 3, -1, 200},    // negative maximumLOD
    };
    for (const Case& c : cases)
    {
        // The call takes the maximum level before the pixel error, the other way round from the
        // fields of Case.
        tree.CalculateLODs(c.camera, c.fov, c.height, c.maximumLOD, c.pixelError, c.basemapDistance);
        ScratchFolder folder;
        std::ostringstream input;
        // Nine significant digits are enough for a float to survive the trip through text
        // unchanged.
        input.precision(9);
        input << 3 << ' ' << c.fov << ' ' << c.height << ' ' << c.pixelError << ' ' << c.maximumLOD << ' '
              << c.basemapDistance << ' ' << c.camera.x << ' ' << c.camera.y << ' ' << c.camera.z << '\n';
        // The model is given the bounds and errors the tree really holds, in node order, so a
        // difference can come only from the choice of levels and not from how the bounds were
        // worked out.
        for (const TerrainQuadTree::Node& node : tree.GetNodes())
        {
            const AABB& b = node.worldBounds;
            input << b.m_Center.x << ' ' << b.m_Center.y << ' ' << b.m_Center.z << ' ' << b.m_Extent.x << ' '
                  << b.m_Extent.y << ' ' << b.m_Extent.z << ' ' << node.error << '\n';
        }
        const std::string path = folder.WriteFile("lod.in", input.str());
        std::istringstream model(RunModel("lod " + path));
        std::vector<Drawn> expected;
        for (Drawn d; model >> d.x >> d.y >> d.level >> d.near;)
            expected.push_back(d);
        SCOPED_TRACE(testing::Message() << "camera " << c.camera.x << "," << c.camera.y << "," << c.camera.z
                                        << " maximumLOD " << c.maximumLOD);
        EXPECT_EQ(DrawnNodes(tree), expected);
        // Multiplying by pi / 360 turns the full angle in degrees into half of it in radians. The
        // first case gives 600 / (2 * 5 * tan 30°), about 103.9. The tolerance is relative, since
        // the factor grows large for small pixel errors.
        const float factor = c.height / (2 * c.pixelError * std::tan(c.fov * float(M_PI) / 360));
        EXPECT_NEAR(tree.GetLODFactor(), factor, factor * 1e-5f);
    }
    // Edge cases stated directly: above the levels the finest level is 0,
    // at the levels only the root is drawn, inside a patch the camera's
    // region splits to the minimum level.
    tree.CalculateLODs(Vector3f(140, 10, 150), 60, 600, 9, 1e6f, 50);
    // A maximum level of 9 is held to 3, the level of the root.
    EXPECT_EQ(tree.GetMinimumLevel(), 3);
    tree.CalculateLODs(Vector3f(140, 10, 150), 60, 600, 3, 0.01f, 50);
    // An error of 0.01 pixels would call for fine patches, yet the maximum level of 3 leaves
    // nothing but the root to draw.
    EXPECT_EQ(DrawnNodes(tree).size(), 1u);
    EXPECT_EQ(tree.GetRoot().mode, terrain::kModeDrawn);
    tree.CalculateLODs(Vector3f(140, -5 + 60 * 0.17f, 150), 60, 600, 0, 1e6f, 50);
    // Relative to the tree the camera is at (130, 10.2, 130). With 32 units to a patch, 130 / 32
    // gives patch 4 on both axes, and 10.2 lies between 9 and 12, a band every patch contains. The
    // huge pixel error would accept the coarsest patch anywhere, so it is being inside the box
    // that forces level 0.
    EXPECT_EQ(tree.GetNode(4, 4, 0)->mode, terrain::kModeDrawn) << "the patch the camera is in";
}

/// The grid rectangle (in samples, world-offset by the tree's column) of a
/// drawn node.
struct Patch
{
    // An index into m_Trees, where tree 1 is the one on the right.
    int tree;
    // Points into a tree of the current trial, so it must not be kept past the clear that starts
    // the next one.
    const TerrainQuadTree::Node* node;
    int x0, x1, z0, z1;
};

TEST_F(QuadTreeTest, NeighbouringTerrainsStayWithinOneLevelAndTheFinerEdgeIsStitched)
{
    TerrainData* left = MakeTerrain(11);
    TerrainData* right = MakeTerrain(12);
    // A nearly flat right terrain would be drawn whole at its root next to
    // the left one's finest patches, three levels apart.
    for (float& error : right->GetHeightmap().m_PrecomputedError)
        error *= 0.001f;
    int forced = 0;
    for (int trial = 0; trial < 12; ++trial)
    {
        m_Trees.clear();
        TerrainQuadTree& a = MakeTree(left, Vector3f(0, 0, 0));
        TerrainQuadTree& b = MakeTree(right, Vector3f(256, 0, 0));
        // The camera sits low over a's far side, so b is much coarser.
        const Vector3f camera(40.0f + float(trial) * 18.0f, 2.0f + float(trial % 3), 30.0f + float(trial) * 17.0f);
        a.CalculateLODs(camera, 60, 800, 0, 0.5f + float(trial % 4), 100);
        b.CalculateLODs(camera, 60, 800, 0, 0.5f + float(trial % 4), 100);
        // The third argument is the neighbour on the right and the first the one on the left. The
        // link is set from both sides, since each tree reads the other's levels for its own
        // borders.
        a.SetNeighbors(nullptr, nullptr, &b, nullptr);
        b.SetNeighbors(&a, nullptr, nullptr, nullptr);
        // The root is looked at before the constraints run, because enforcing them may split it.
        forced += b.GetRoot().mode == terrain::kModeDrawn;
        a.EnforceNeighborConstraints();
        b.EnforceNeighborConstraints();

        std::vector<Patch> patches;
        int index = 0;
        for (TerrainQuadTree* tree : {&a, &b})
        {
            for (const TerrainQuadTree::Node& node : tree->GetNodes())
                if (node.mode == terrain::kModeDrawn)
                {
                    // A patch has 16 squares on a side, each spanning 2 to the power of its level
                    // in samples: 16 at level 0, 128 at the root. The right terrain starts at
                    // column 128, so both share one grid.
                    const int side = 16 << node.level;
                    patches.push_back({index, &node, index * 128 + node.x * side, index * 128 + (node.x + 1) * side,
                                       node.y * side, (node.y + 1) * side});
                }
            ++index;
        }
        // The drawn patches tile both terrains exactly once.
        long area = 0;
        for (const Patch& p : patches)
            area += long(p.x1 - p.x0) * (p.z1 - p.z0);
        EXPECT_EQ(area, 2L * 128 * 128);

        int borderPairs = 0;
        for (const Patch& p : patches)
            for (const Patch& q : patches)
            {
                // q lies to the right of p, sharing a piece of edge.
                const bool touchX = p.x1 == q.x0 && std::min(p.z1, q.z1) > std::max(p.z0, q.z0);
                // The strict comparison leaves out patches that meet at a corner alone; they share
                // no piece of edge and carry no limit on their levels.
                const bool touchZ = p.z1 == q.z0 && std::min(p.x1, q.x1) > std::max(p.x0, q.x0);
                if (!touchX && !touchZ)
                    continue;
                EXPECT_LE(std::abs(p.node->level - q.node->level), 1)
                    << "patches at " << p.x0 << "," << p.z0 << " and " << q.x0 << "," << q.z0;
                if (p.tree != q.tree)
                    ++borderPairs;
                TerrainQuadTree& pt = *m_Trees[size_t(p.tree)];
                TerrainQuadTree& qt = *m_Trees[size_t(q.tree)];
                const int pMask = pt.ComputeEdgeMask(*p.node);
                const int qMask = qt.ComputeEdgeMask(*q.node);
                const int pBit = touchX ? terrain::kEdgeRight : terrain::kEdgeTop;
                const int qBit = touchX ? terrain::kEdgeLeft : terrain::kEdgeBottom;
                // A set bit means that the edge keeps its full detail. For a level 0 patch beside
                // a level 1 patch the finer one has its bit cleared and the coarser one keeps its
                // own; at equal levels both are set.
                if (p.node->level < q.node->level)
                    EXPECT_EQ(pMask & pBit, 0) << "the finer side is stitched";
                else
                    EXPECT_NE(pMask & pBit, 0);
                if (q.node->level < p.node->level)
                    EXPECT_EQ(qMask & qBit, 0) << "the finer side is stitched";
                else
                    EXPECT_NE(qMask & qBit, 0);
            }
        // Without a pair across the border, the trial would have checked each terrain against
        // itself only.
        EXPECT_GT(borderPairs, 0);
    }
    EXPECT_GT(forced, 6) << "most trials start with the right terrain at its root";
}

TEST_F(QuadTreeTest, PatchVerticesFollowTheHeightmap)
{
    TerrainData* data = MakeTerrain(21, Vector3f(3, 50, 1.5f));
    TerrainData* other = MakeTerrain(22, Vector3f(3, 50, 1.5f));
    TerrainQuadTree& tree = MakeTree(data, Vector3f(5, 6, 7));
    // The left terrain is 128 x 3 = 384 units wide and starts at 5, so its neighbour has to start
    // at 389.
    TerrainQuadTree& right = MakeTree(other, Vector3f(389, 6, 7));
    tree.SetNeighbors(nullptr, nullptr, &right, nullptr);
    const Heightmap& map = data->GetHeightmap();
    // The picks are a corner patch, one on the border with the right terrain, one at a middle
    // level, and the root.
    for (const auto& [x, y, level] : std::vector<std::array<int, 3>>{{0, 0, 0}, {7, 3, 0}, {1, 1, 1}, {0, 0, 3}})
    {
        const TerrainQuadTree::Node& node = *tree.GetNode(x, y, level);
        for (int i = 0; i < 17; i += 4)
            for (int j = 0; j < 17; j += 3)
            {
                const int s = 1 << level;
                // Grid steps widen with the level: in patch (1, 1) of level 1, i = 4 is column (16
                // + 4) * 2 = 40, and at the root i = 16 is column 128.
                const int gx = (16 * x + i) * s, gz = (16 * y + j) * s;
                const terrain::PatchVertex vertex = tree.ComputePatchVertex(node, i, j);
                // Positions are relative to the terrain: the tree's own offset of (5, 6, 7) does
                // not appear in them.
                EXPECT_FLOAT_EQ(vertex.position.x, float(gx) * 3);
                EXPECT_FLOAT_EQ(vertex.position.z, float(gz) * 1.5f);
                EXPECT_FLOAT_EQ(vertex.position.y, map.GetHeight(gx, gz));
                // In column 128 the normal also depends on the heights of the right terrain, so
                // that the lighting has no seam. Patch (7, 3) reaches that column at i = 16.
                const Vector3f normal =
                    map.GetNormalAcrossNeighbors(gx, gz, nullptr, &other->GetHeightmap(), nullptr, nullptr);
                EXPECT_FLOAT_EQ(vertex.normal.x, normal.x);
                EXPECT_FLOAT_EQ(vertex.normal.y, normal.y);
                EXPECT_FLOAT_EQ(vertex.normal.z, normal.z);
                // The texture coordinates run from 0 to 1 over the whole terrain and not over the
                // patch, so column 64 gives 0.5 at every level.
                EXPECT_FLOAT_EQ(vertex.u, float(gx) / 128);
                EXPECT_FLOAT_EQ(vertex.v, float(gz) / 128);
            }
    }
}

TEST_F(QuadTreeTest, BuffersAreBuiltOnceRecycledThroughThePoolAndDroppedOnRelease)
{
    TerrainData* data = MakeTerrain(31);
    TerrainQuadTree& tree = MakeTree(data, Vector3f(0, 0, 0));
    ChannelBindings channels;
    // One frame in the order the tree needs it: levels first, then the neighbour rule that may
    // split nodes, then queueing, which settles the edge masks and the rebuild flags, and last the
    // draw, which fills the buffers.
    auto frame = [&](Vector3f camera, float pixelError) {
        tree.CalculateLODs(camera, 60, 600, 0, pixelError, 1000);
        tree.EnforceNeighborConstraints();
        tree.QueuePatches(nullptr, 0, false, nullptr);
        for (TerrainQuadTree::Node& node : tree.GetNodes())
            if (node.mode == terrain::kModeDrawn)
                tree.RenderNode(node, channels, nullptr);
    };
    // Every patch drawn at the root only: one buffer, filled once over two
    // frames.
    m_Device->ClearLog();
    frame(Vector3f(128, 500, 128), 1e6f);
    // The second frame has the same view, so the root must draw from the buffer it already has.
    frame(Vector3f(128, 500, 128), 1e6f);
    EXPECT_EQ(m_Device->CountCalls("CreateVBO"), 1);
    // With no neighbours there is nothing to stitch to, and all four edge bits are set.
    EXPECT_EQ(tree.GetRoot().edgeMask, 15);

    // The root splits: it gives its buffer back and one child takes it.
    VBO* rootBuffer = tree.GetRoot().vertexBuffer;
    // Without a real buffer here, the count of reuses below would compare against null.
    ASSERT_NE(rootBuffer, nullptr);
    // A close camera and a small pixel error make the root split into finer patches.
    frame(Vector3f(10, 10, 10), 0.05f);
    EXPECT_EQ(tree.GetRoot().vertexBuffer, nullptr);
    int drawn = 0, reused = 0;
    for (const TerrainQuadTree::Node& node : tree.GetNodes())
        if (node.mode == terrain::kModeDrawn)
        {
            ++drawn;
            EXPECT_NE(node.vertexBuffer, nullptr);
            reused += node.vertexBuffer == rootBuffer;
        }
    EXPECT_EQ(reused, 1);
    // The count includes the root's buffer from the first frames: with 64 patches drawn, 63 are
    // made new and one is taken over, 64 in all.
    EXPECT_EQ(m_Device->CountCalls("CreateVBO"), drawn);
    EXPECT_EQ(tree.GetPoolSize(), 0u);

    // Back to the root: every child's buffer goes to the pool, the root
    // takes the last one; no buffer is made or deleted.
    frame(Vector3f(128, 500, 128), 1e6f);
    // All the patches give their buffers back and the root takes one of them, which leaves one
    // fewer than were drawn.
    EXPECT_EQ(tree.GetPoolSize(), size_t(drawn - 1));
    EXPECT_EQ(m_Device->CountCalls("CreateVBO"), drawn);
    EXPECT_EQ(m_Device->CountCalls("DeleteVBO"), 0);

    // A device reset deletes every buffer and marks every node.
    tree.ReleaseBuffers();
    // That is the pooled buffers, one fewer than were drawn, plus the one the root holds, so none
    // is left behind.
    EXPECT_EQ(m_Device->CountCalls("DeleteVBO"), drawn);
    EXPECT_EQ(tree.GetPoolSize(), 0u);
    for (const TerrainQuadTree::Node& node : tree.GetNodes())
    {
        EXPECT_EQ(node.vertexBuffer, nullptr);
        // Both rebuild bits are set, as a new buffer has neither vertices nor indices yet.
        EXPECT_EQ(node.flags & 6u, 6u);
    }
}

TEST_F(QuadTreeTest, AMaskChangeRebuildsTheIndicesOnly)
{
    TerrainData* data = MakeTerrain(41);
    TerrainQuadTree& left = MakeTree(data, Vector3f(0, 0, 0));
    TerrainQuadTree& right = MakeTree(data, Vector3f(256, 0, 0));
    ChannelBindings channels;
    // Both at level 2 everywhere, then the right terrain goes to its root:
    // the left's right column keeps its level but must stitch.
    auto select = [&](TerrainQuadTree& tree, int maximumLOD) {
        // The pixel error is so small that it asks for the finest patches everywhere, so the
        // maximum level alone decides: 2 gives a grid of 2 x 2 patches and 3 gives the root.
        tree.CalculateLODs(Vector3f(0, 0, 0), 60, 600, maximumLOD, 1e-6f, 1000);
    };
    // The constraint step is left out: levels 2 and 3 differ by one, which the rule allows. Only
    // the left tree is queued and drawn, as its border is the one under test.
    auto run = [&](int rightLevel) {
        select(left, 2);
        select(right, rightLevel);
        left.SetNeighbors(nullptr, nullptr, &right, nullptr);
        right.SetNeighbors(&left, nullptr, nullptr, nullptr);
        left.QueuePatches(nullptr, 0, false, nullptr);
        for (TerrainQuadTree::Node& node : left.GetNodes())
            if (node.mode == terrain::kModeDrawn)
                left.RenderNode(node, channels, nullptr);
    };
    run(2);
    // At level 2 the terrain is 2 x 2 patches, so (1, 0) touches the right terrain and (0, 0) does
    // not. The references are used after the next level selection, which must therefore leave the
    // node array in place.
    TerrainQuadTree::Node& edge = *left.GetNode(1, 0, 2);
    TerrainQuadTree::Node& inner = *left.GetNode(0, 0, 2);
    // The right terrain is at level 2 as well, so no edge needs stitching yet.
    EXPECT_EQ(edge.edgeMask, 15);
    VBO* buffer = edge.vertexBuffer;
    // Clearing the log makes the last count cover the redraw alone.
    m_Device->ClearLog();
    // Queue only, to see what the next draw will rebuild.
    select(left, 2);
    select(right, 3);
    left.QueuePatches(nullptr, 0, false, nullptr);
    EXPECT_EQ(edge.edgeMask, 15 & ~terrain::kEdgeRight);
    // Of the two rebuild bits only the one for the indices is set: the patch keeps its level and
    // position, so its vertices still hold.
    EXPECT_EQ(edge.flags & 6u, uint32_t(terrain::kNodeRebuildIndices));
    EXPECT_EQ(inner.flags & 6u, 0u) << "an unchanged mask rebuilds nothing";
    left.RenderNode(edge, channels, nullptr);
    // Drawing clears the request. The buffer pointer must stay the same and no new buffer may be
    // made, so the new indices are taken up without touching the vertex buffer's identity.
    EXPECT_EQ(edge.flags & 6u, 0u);
    EXPECT_EQ(edge.vertexBuffer, buffer);
    EXPECT_EQ(m_Device->CountCalls("CreateVBO"), 0);
}
} // namespace

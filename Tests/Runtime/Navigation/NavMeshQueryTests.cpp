// Queries over the writer's fixtures: nearest polygon against brute force,
// closest points and heights, sliced A* against networkx, straight paths
// against shapely, surface moves, ray casts, neighbourhoods and walls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <set>
#include <sstream>

#include "Runtime/Navigation/Core/NavMeshMemory.h"
#include "Tests/Runtime/Navigation/NavTestSupport.h"

namespace
{
// Gathers the references of all ground polygons by tile and then by index, leaving out off-mesh
// connections. Tile slots without a header are empty and are skipped. The order is fixed for a
// given mesh, so seeded picks from the list repeat from run to run.
std::vector<NavMeshPolyRef> GroundPolys(const TiledNavMesh& mesh)
{
    std::vector<NavMeshPolyRef> refs;
    for (int t = 0; t < mesh.GetTileCount(); ++t)
    {
        const NavMeshTile* tile = mesh.GetTile(t);
        if (!tile->header)
            continue;
        for (int i = 0; i < tile->header->polyCount; ++i)
            if (tile->polys[i].GetType() == kNavMeshPolyGround)
                refs.push_back(mesh.GetPolyRefBase(tile) | uint32_t(i));
    }
    return refs;
}

// Writes one case as a line for the straight path oracle: the corridor's references, a bar, then x
// and z of each point, without y. Corridor {32, 34} with points (1, 0, 5) and (9, 0, 5) becomes
// "32 34 | 1 5 9 5".
std::string StraightCase(const std::vector<NavMeshPolyRef>& corridor, const std::vector<float>& points, int count)
{
    std::ostringstream line;
    // Nine significant digits bring a float back unchanged when it is read again.
    line.precision(9);
    for (NavMeshPolyRef r : corridor)
        line << r << " ";
    line << "|";
    for (int i = 0; i < count; ++i)
        line << " " << points[size_t(i) * 3] << " " << points[size_t(i) * 3 + 2];
    line << "\n";
    return line.str();
}
}

TEST(NavMeshQueryNearest, BvTreeAndFullScanAgreeWithBruteForce)
{
    // The references from the two fixtures are compared directly below, so both must number their
    // polygons alike. The queries get no search nodes, as nearest-point questions need none.
    Fixture bv = Open("grid", 0), flat = Open("grid_nobv", 0);
    ASSERT_TRUE(bv.query && flat.query);
    const std::vector<NavMeshPolyRef> polys = GroundPolys(*flat.mesh);
    std::mt19937 rng(178);
    // The range goes past the grid's 0 to 10 on both sides, so some query boxes meet no polygon
    // and test the empty answer.
    std::uniform_real_distribution<float> xz(-1.5f, 11.5f), y(-0.6f, 0.6f), ext(0.05f, 1.5f);
    int found = 0;
    for (int i = 0; i < 400; ++i)
    {
        const float c[3] = {xz(rng), y(rng), xz(rng)};
        const float e[3] = {ext(rng), 1.0f, ext(rng)};
        NavMeshPolyRef a = 0, b = 0;
        float pa[3], pb[3];
        ASSERT_EQ(bv.query->FindNearestPoly(c, e, NavMeshQueryFilter(), &a, pa), kNavMeshSuccess);
        ASSERT_EQ(flat.query->FindNearestPoly(c, e, NavMeshQueryFilter(), &b, pb), kNavMeshSuccess);
        // Brute force: every polygon whose corners' box meets the query box.
        float best = FLT_MAX;
        for (NavMeshPolyRef r : polys)
        {
            const NavMeshTile* tile;
            const NavMeshPoly* poly;
            flat.mesh->GetTileAndPolyByRef(r, &tile, &poly);
            float lo[3] = {FLT_MAX, FLT_MAX, FLT_MAX}, hi[3] = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
            for (int k = 0; k < poly->vertCount; ++k)
                for (int d = 0; d < 3; ++d)
                {
                    lo[d] = std::min(lo[d], tile->verts[poly->verts[k] * 3 + d]);
                    hi[d] = std::max(hi[d], tile->verts[poly->verts[k] * 3 + d]);
                }
            // The comparisons include equality: a box that only touches the query box still
            // counts.
            bool overlap = true;
            for (int d = 0; d < 3; ++d)
                overlap = overlap && lo[d] <= c[d] + e[d] && hi[d] >= c[d] - e[d];
            if (!overlap)
                continue;
            float pt[3];
            flat.query->ClosestPointOnPoly(r, c, pt);
            const float dx = pt[0] - c[0], dy = pt[1] - c[1], dz = pt[2] - c[2];
            best = std::min(best, dx * dx + dy * dy + dz * dz);
        }
        // The reference itself must agree between the two searches, even where neighbouring
        // polygons are equally near. Against the brute force only the distance is compared, which
        // such ties cannot upset.
        EXPECT_EQ(a, b) << i;
        // Nothing overlapped: the query still returns success, and a zero reference is how it says
        // that it found nothing.
        if (best == FLT_MAX)
        {
            EXPECT_EQ(b, 0u) << i;
            continue;
        }
        ++found;
        ASSERT_NE(b, 0u) << i;
        const float d = (pb[0] - c[0]) * (pb[0] - c[0]) + (pb[1] - c[1]) * (pb[1] - c[1]) +
                        (pb[2] - c[2]) * (pb[2] - c[2]);
        EXPECT_NEAR(d, best, 1e-5f) << i;
        EXPECT_FLOAT_EQ(pa[0], pb[0]);
        EXPECT_FLOAT_EQ(pa[2], pb[2]);
    }
    // Keeps the test from passing on empty answers: more than half of the 400 queries must have
    // found a polygon.
    EXPECT_GT(found, 200);
}

TEST(NavMeshQueryNearest, SearchesNeighbourTilesWithAShrinkingBox)
{
    Fixture f = Open("tiles2x2", 0);
    const std::vector<NavMeshPolyRef> polys = GroundPolys(*f.mesh);
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> xz(-2.0f, 22.0f);
    for (int i = 0; i < 200; ++i)
    {
        const float c[3] = {xz(rng), 0.5f, xz(rng)};
        // The box reaches 6 units to each side, so near the middle of the 20 by 20 area it spans
        // several tiles.
        const float e[3] = {6.0f, 4.0f, 6.0f};
        NavMeshPolyRef ref = 0;
        float pt[3];
        ASSERT_EQ(f.query->FindNearestPoly(c, e, NavMeshQueryFilter(), &ref, pt), kNavMeshSuccess);
        float best = FLT_MAX;
        for (NavMeshPolyRef r : polys)
        {
            float q[3];
            f.query->ClosestPointOnPoly(r, c, q);
            const float d = (q[0] - c[0]) * (q[0] - c[0]) + (q[1] - c[1]) * (q[1] - c[1]) + (q[2] - c[2]) * (q[2] - c[2]);
            // Every polygon of the mesh is measured, but only a closest point inside the query box
            // is a candidate. The query's answer must be as near as the best of these.
            if (std::fabs(q[0] - c[0]) <= e[0] && std::fabs(q[1] - c[1]) <= e[1] && std::fabs(q[2] - c[2]) <= e[2])
                best = std::min(best, d);
        }
        if (best == FLT_MAX)
            continue;
        ASSERT_NE(ref, 0u) << i;
        const float d = (pt[0] - c[0]) * (pt[0] - c[0]) + (pt[1] - c[1]) * (pt[1] - c[1]) + (pt[2] - c[2]) * (pt[2] - c[2]);
        EXPECT_NEAR(d, best, 1e-4f) << i;
    }
}

TEST(NavMeshQueryPoints, ClosestPointsAndHeights)
{
    Fixture grid = Open("grid_detail", 0);
    const NavMeshPolyRef base = grid.mesh->GetPolyRefBase(grid.mesh->GetTileAt(0, 0, 0));
    const NavMeshPolyRef cell = base | 22;  // x 2..3, z 2..3, centre raised 0.25
    struct Case
    {
        const char* name;
        float in[3];
        float out[3];
    };
    // Inside the polygon the point moves straight up or down, so the input's y has no influence.
    // Half way from the edge at height 0 to the centre at 0.25 the surface is at 0.125. Outside,
    // the point goes to the nearest edge or corner.
    const Case cases[] = {
        {"inside at the centre", {2.5f, 3, 2.5f}, {2.5f, 0.25f, 2.5f}},
        {"inside half way", {2.25f, -2, 2.5f}, {2.25f, 0.125f, 2.5f}},
        {"beyond an edge", {3.4f, 0, 2.5f}, {3.0f, 0, 2.5f}},
        {"beyond a corner", {1.0f, 0, 1.0f}, {2.0f, 0, 2.0f}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        float pt[3];
        ASSERT_EQ(grid.query->ClosestPointOnPoly(cell, c.in, pt), kNavMeshSuccess);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(pt[k], c.out[k], 1e-5f);
        float b[3];
        // For a point over the polygon the boundary query leaves x and z as they are, which is why
        // the same expected values serve both calls. The height is not compared here.
        ASSERT_EQ(grid.query->ClosestPointOnPolyBoundary(cell, c.in, b), kNavMeshSuccess);
        EXPECT_FLOAT_EQ(b[0], c.out[0]);
        EXPECT_FLOAT_EQ(b[2], c.out[2]);
    }
    // Heights: the triangles' tolerance takes points a hair outside.
    float h = 0;
    const float edge[3] = {2.0f - 5e-5f, 0, 2.5f};
    EXPECT_EQ(grid.query->GetPolyHeight(cell, edge, &h), kNavMeshSuccess);
    EXPECT_NEAR(h, 0.0f, 1e-3f);
    const float outside[3] = {1.9f, 0, 2.5f};
    // A point 0.1 outside is beyond the tolerance and fails. It fails with another code than a
    // zero reference does, so a caller can tell the two apart.
    EXPECT_EQ(grid.query->GetPolyHeight(cell, outside, &h), 0x80000008u);
    EXPECT_EQ(grid.query->GetPolyHeight(0, outside, &h), 0x80000000u);

    // Off-mesh polygons: the nearer end, and heights between the ends.
    Fixture off = Open("offmesh", 0);
    float pt[3];
    // Polygon 34 runs from x = 3.5 to x = 6.5. The input at x = 6 is 0.5 from one end and 2.5 from
    // the other, and the answer snaps to the end instead of staying at 6 on the line.
    const float nearEnd[3] = {6.0f, 1.0f, 5.2f};
    ASSERT_EQ(off.query->ClosestPointOnPoly(34, nearEnd, pt), kNavMeshSuccess);
    EXPECT_FLOAT_EQ(pt[0], 6.5f);
    const float middle[3] = {1.0f, 0, 1.0f};
    ASSERT_EQ(off.query->GetPolyHeight(38, middle, &h), kNavMeshSuccess);
    EXPECT_NEAR(h, 0.0f, 1e-5f);

    // A height-mesh tile: no detail height without a source; the closest
    // point falls back to the polygon's own fan.
    Fixture hm = Open("heightmesh", 0);
    const NavMeshPolyRef slope = hm.mesh->GetPolyRefBase(hm.mesh->GetTileAt(0, 0, 0));
    const float mid[3] = {5, 9, 5};
    EXPECT_EQ(hm.query->GetPolyHeight(slope, mid, &h), 0x80000000u);
    ASSERT_EQ(hm.query->ClosestPointOnPoly(slope, mid, pt), kNavMeshSuccess);
    EXPECT_NEAR(pt[1], 1.0f, 1e-5f);
    // A source that ignores the position, so the 7.5 can only have come through this call and not
    // from the polygon's own fan, which gives 1 here.
    struct Constant : NavHeightSource
    {
        NavMeshStatus GetHeight(const NavMeshTile*, const NavMeshPoly*, const float*, float* height) const override
        {
            *height = 7.5f;
            return kNavMeshSuccess;
        }
    } source;
    // The same height request that failed above now succeeds; the source has to stay alive while
    // the query uses it.
    hm.query->SetHeightSource(&source);
    ASSERT_EQ(hm.query->GetPolyHeight(slope, mid, &h), kNavMeshSuccess);
    EXPECT_FLOAT_EQ(h, 7.5f);
}

TEST(NavMeshQueryPath, EdgeCasesOfTheSlicedSearch)
{
    Fixture grid = Open("grid");
    const NavMeshPolyRef base = grid.mesh->GetPolyRefBase(grid.mesh->GetTileAt(0, 0, 0));
    const float a[3] = {0.5f, 0, 0.5f}, b[3] = {9.5f, 0, 9.5f}, a2[3] = {0.7f, 0, 0.2f};

    // Start and goal in one polygon: the path is that polygon alone, whatever the two positions
    // are.
    PathResult same = FindPath(*grid.query, base, base, a, a2);
    EXPECT_EQ(same.status, kNavMeshSuccess);
    EXPECT_EQ(same.path, std::vector<NavMeshPolyRef>{base});

    // Polygon 99 is the opposite corner, nine columns and nine rows away, so a full path has at
    // least 19 polygons. With room for five the call still succeeds, reports the short buffer and
    // keeps the part that begins at the start.
    PathResult cut = FindPath(*grid.query, base, base | 99, a, b, 5);
    EXPECT_EQ(cut.status, kNavMeshSuccess | kNavMeshBufferTooSmall);
    ASSERT_EQ(cut.path.size(), 5u);
    EXPECT_EQ(cut.path.front(), base);

    // 64 nodes cannot cover the grid's 100 polygons. Running out is reported as a detail of a
    // successful search, so callers have to test the bit and not just success. The references from
    // the first fixture fit here because both open the same mesh.
    Fixture small = Open("grid", 64);
    PathResult starved = FindPath(*small.query, base, base | 99, a, b);
    EXPECT_TRUE(starved.status & kNavMeshOutOfNodes) << std::hex << starved.status;
    EXPECT_TRUE(NavMeshStatusSucceeded(starved.status));

    // Unreachable: the higher tile. The path ends at the polygon nearest the goal.
    Fixture tiles = Open("tiles2x2");
    const float s[3] = {2, 0, 2}, goal[3] = {4, 3, 15};
    PathResult partial = FindPath(*tiles.query, 32, 48, s, goal);
    EXPECT_EQ(partial.status, kNavMeshSuccess | kNavMeshPartialResult);
    ASSERT_FALSE(partial.path.empty());
    EXPECT_EQ(partial.path.front(), 32u);
    EXPECT_EQ(partial.path.back(), 33u);

    // Invalid and filtered starts.
    EXPECT_EQ(grid.query->InitSlicedFindPath(0, base, a, b, NavMeshQueryFilter()), 0x80000008u);
    // The grid's polygons are 0 to 99, so index 100 is one past the last.
    EXPECT_EQ(grid.query->InitSlicedFindPath(base, base | 100, a, b, NavMeshQueryFilter()), 0x80000008u);
    NavMeshQueryFilter none;
    none.SetIncludeFlags(0);
    // Valid references, but a filter with no include flags rejects them, which gives the plain
    // failure code and not the one for bad input.
    EXPECT_EQ(grid.query->InitSlicedFindPath(base, base | 99, a, b, none), 0x80000000u);
    NavMeshPolyRef out[4];
    int count = 0;
    // The last Init failed, so there is no search to finish.
    EXPECT_EQ(grid.query->FinalizeSlicedFindPath(out, &count, 4), 0x80000000u);
    // Without search nodes the query answers point questions only.
    Fixture points = Open("grid", 0);
    EXPECT_EQ(points.query->InitSlicedFindPath(base, base | 99, a, b, NavMeshQueryFilter()), 0x80000008u);
}

TEST(NavMeshQueryPath, NodesSitOnPortalsInsideTheClamp)
{
    Fixture grid = Open("grid");
    const NavMeshPolyRef base = grid.mesh->GetPolyRefBase(grid.mesh->GetTileAt(0, 0, 0));
    const float a[3] = {0.1f, 0, 0.1f}, b[3] = {9.9f, 0, 3.1f};
    // Polygon 39 is column 9 of row 3. The search is stepped to its end but not finalized, and its
    // nodes are then read straight from the pool.
    NavMeshStatus status = grid.query->InitSlicedFindPath(base, base | 39, a, b, NavMeshQueryFilter());
    while (NavMeshStatusInProgress(status))
        status = grid.query->UpdateSlicedFindPath(100, nullptr);
    const NavMeshNodePool* pool = grid.query->GetNodePool();
    int checked = 0;
    for (int i = 0; i < pool->GetNodeCount(); ++i)
    {
        // Node indices start at 1; index 0 stands for no node, so the start, which has no parent,
        // gives null below and is skipped.
        const NavMeshNode* node = pool->GetNodeAtIndex(uint32_t(i + 1));
        const NavMeshNode* parent = pool->GetNodeAtIndex(node->Parent());
        if (!parent)
            continue;
        float l[3], r[3];
        uint8_t ft, tt;
        ASSERT_EQ(grid.query->GetPortalPoints(parent->id, node->id, l, r, &ft, &tt), kNavMeshSuccess);
        // The node lies on the portal segment, at least 5% from either end.
        const float dx = r[0] - l[0], dz = r[2] - l[2];
        // t is the node's place along the portal, 0 at l and 1 at r. Going back from t to a point
        // and comparing it with the node proves that the node is on the line; the bounds on t then
        // prove the clamp.
        const float t = ((node->pos[0] - l[0]) * dx + (node->pos[2] - l[2]) * dz) / (dx * dx + dz * dz);
        const float px = l[0] + dx * t, pz = l[2] + dz * t;
        EXPECT_NEAR(px, node->pos[0], 1e-4f);
        EXPECT_NEAR(pz, node->pos[2], 1e-4f);
        EXPECT_GE(t, 0.05f - 1e-4f);
        EXPECT_LE(t, 0.95f + 1e-4f);
        ++checked;
    }
    // The route alone crosses at least 9 + 3 = 12 portals, so fewer checks would mean that the
    // loop missed nodes.
    EXPECT_GT(checked, 10);
}

TEST(NavMeshQueryPath, PathsAreChainsOfNeighboursAndShortestInTheLRoom)
{
    for (const char* fixture : {"grid", "tiles2x2", "lroom"})
    {
        SCOPED_TRACE(fixture);
        Fixture f = Open(fixture);
        const auto adjacency = NavOracleAdjacency(fixture);
        ASSERT_FALSE(adjacency.empty());
        const std::vector<NavMeshPolyRef> polys = GroundPolys(*f.mesh);
        std::mt19937 rng(7);
        std::uniform_int_distribution<size_t> pick(0, polys.size() - 1);
        for (int i = 0; i < 30; ++i)
        {
            const NavMeshPolyRef s = polys[pick(rng)], e = polys[pick(rng)];
            float sp[3], ep[3];
            const float far[3] = {50, 0, 50};
            // The closest point to a far target is the polygon's corner in that direction, and the
            // goal is then the point of e nearest to it. Both ends are therefore on their
            // polygons, often right on a border.
            f.query->ClosestPointOnPoly(s, far, sp);
            f.query->ClosestPointOnPoly(e, sp, ep);
            const PathResult r = FindPath(*f.query, s, e, sp, ep);
            // Partial results pass as well, since random pairs can include a tile that cannot be
            // reached. For that reason the path's first polygon is checked but not its last.
            ASSERT_TRUE(NavMeshStatusSucceeded(r.status));
            ASSERT_FALSE(r.path.empty());
            EXPECT_EQ(r.path.front(), s);
            for (size_t k = 1; k < r.path.size(); ++k)
            {
                const auto& n = adjacency.at(r.path[k - 1]);
                EXPECT_TRUE(std::find(n.begin(), n.end(), r.path[k]) != n.end())
                    << r.path[k - 1] << " to " << r.path[k];
            }
        }
    }
    Fixture room = Open("lroom");
    const float s[3] = {0.5f, 0, 1}, e[3] = {7, 0, 9.5f};
    const NavMeshPolyRef sr = Nearest(*room.query, s), er = Nearest(*room.query, e);
    const PathResult r = FindPath(*room.query, sr, er, s, e);
    ASSERT_EQ(r.status, kNavMeshSuccess);
    const auto expected = RunNavOracle("path", "lroom", std::to_string(sr) + " " + std::to_string(er));
    ASSERT_EQ(expected.size(), 1u);
    // The whole corridor must match, polygon by polygon, not just its length.
    EXPECT_EQ(r.path, ParseRefs(expected[0]));
}

TEST(NavMeshQueryStraight, InsideTheCorridorAndNoLongerThanTheShortest)
{
    std::string cases;
    std::vector<std::string> names;
    // The cases of a fixture are collected into one input and judged by a single oracle run, which
    // answers with one verdict per line in the same order.
    for (const char* fixture : {"lroom", "grid", "tiles2x2"})
    {
        Fixture f = Open(fixture);
        std::mt19937 rng(11);
        // The tiled fixture is 20 units wide and the others 10; the margin of 0.2 keeps the
        // samples off the outer border.
        std::uniform_real_distribution<float> xz(0.2f, fixture[0] == 't' ? 19.8f : 9.8f);
        std::string input;
        int made = 0;
        for (int i = 0; i < 200 && made < 12; ++i)
        {
            const float sp[3] = {xz(rng), 0, xz(rng)}, ep[3] = {xz(rng), 0, xz(rng)};
            float a[3], b[3];
            const NavMeshPolyRef s = Nearest(*f.query, sp, a), e = Nearest(*f.query, ep, b);
            if (!s || !e || std::fabs(a[0] - sp[0]) > 1e-4f || std::fabs(b[2] - ep[2]) > 1e-4f)
                continue;
            const PathResult r = FindPath(*f.query, s, e, a, b);
            // A partial path stops short of the goal, so its length could not be compared with the
            // shortest one.
            if (r.status != kNavMeshSuccess)
                continue;
            std::vector<float> pts(64 * 3);
            std::vector<uint8_t> flags(64);
            std::vector<NavMeshPolyRef> refs(64);
            int count = 0;
            ASSERT_EQ(f.query->FindStraightPath(a, b, r.path.data(), int(r.path.size()), pts.data(), flags.data(),
                                                refs.data(), &count, 64),
                      kNavMeshSuccess);
            ASSERT_GE(count, 2);
            // The first and last points carry exactly their own flag. The first names the start
            // polygon, while the end has reference 0 because no polygon follows it.
            EXPECT_EQ(flags[0], kNavMeshStraightPathStart);
            EXPECT_EQ(refs[0], s);
            EXPECT_EQ(flags[size_t(count - 1)], kNavMeshStraightPathEnd);
            EXPECT_EQ(refs[size_t(count - 1)], 0u);
            input += StraightCase(r.path, pts, count);
            ++made;
        }
        // Fewer than twelve usable cases in 200 attempts is a failure, so the test cannot shrink
        // unnoticed.
        ASSERT_EQ(made, 12) << fixture;
        const auto verdicts = RunNavOracle("straight", fixture, "", input);
        ASSERT_EQ(verdicts.size(), size_t(made)) << fixture;
        for (size_t i = 0; i < verdicts.size(); ++i)
            EXPECT_EQ(verdicts[i], "ok") << fixture << " case " << i;
    }
}

TEST(NavMeshQueryStraight, CornersOffMeshStartsAndMissingPortals)
{
    // The L room's one corner.
    Fixture room = Open("lroom");
    const float s[3] = {0.5f, 0, 1}, e[3] = {7, 0, 9.5f};
    const PathResult r = FindPath(*room.query, Nearest(*room.query, s), Nearest(*room.query, e), s, e);
    float pts[16 * 3];
    uint8_t flags[16];
    NavMeshPolyRef refs[16];
    int count = 0;
    ASSERT_EQ(room.query->FindStraightPath(s, e, r.path.data(), int(r.path.size()), pts, flags, refs, &count, 16),
              kNavMeshSuccess);
    // Start, corner and end. Elements 3 and 5 are x and z of the second point, the inner corner at
    // (6, 2), and an ordinary corner has no flag.
    ASSERT_EQ(count, 3);
    EXPECT_FLOAT_EQ(pts[3], 6.0f);
    EXPECT_FLOAT_EQ(pts[5], 2.0f);
    EXPECT_EQ(flags[1], 0);
    // Cut short: the buffer's size, with 0x10.
    ASSERT_EQ(room.query->FindStraightPath(s, e, r.path.data(), int(r.path.size()), pts, flags, refs, &count, 2),
              kNavMeshSuccess | kNavMeshBufferTooSmall);
    EXPECT_EQ(count, 2);

    // Across the gap through the two-way connection: its start is flagged 4.
    Fixture off = Open("offmesh");
    const float a[3] = {1, 0, 5}, b[3] = {9, 0, 5};
    const PathResult through = FindPath(*off.query, 32, 33, a, b);
    ASSERT_EQ(through.status, kNavMeshSuccess);
    EXPECT_EQ(through.path, (std::vector<NavMeshPolyRef>{32, 34, 33}));
    ASSERT_EQ(off.query->FindStraightPath(a, b, through.path.data(), 3, pts, flags, refs, &count, 16),
              kNavMeshSuccess);
    // Start, the connection's entry at x = 3.5, its exit at 6.5 and the end. The entry carries the
    // connection's own reference, so an agent following the path knows where to leave the surface.
    ASSERT_EQ(count, 4);
    EXPECT_EQ(flags[1], kNavMeshStraightPathOffMeshConnection);
    EXPECT_EQ(refs[1], 34u);
    EXPECT_FLOAT_EQ(pts[3], 3.5f);
    EXPECT_FLOAT_EQ(pts[6], 6.5f);

    // No portal between two unlinked polygons: the nearest boundary point to the end.
    const NavMeshPolyRef broken[2] = {32, 33};
    // Success with the partial bit. The path stops at x = 4, the edge of polygon 32 that faces the
    // end, and its last point keeps reference 32 and no end flag.
    ASSERT_EQ(off.query->FindStraightPath(a, b, broken, 2, pts, flags, refs, &count, 16), 0x40000040u);
    ASSERT_EQ(count, 2);
    EXPECT_FLOAT_EQ(pts[3], 4.0f);
    EXPECT_EQ(flags[1], 0);
    EXPECT_EQ(refs[1], 32u);
    // The two points fill the buffer exactly, and the full-buffer bit 0x10 is added to the partial
    // one.
    EXPECT_EQ(off.query->FindStraightPath(a, b, broken, 2, pts, flags, refs, &count, 2), 0x40000050u);
    // A corridor that begins with a zero reference is refused as bad input.
    const NavMeshPolyRef empty[1] = {0};
    EXPECT_EQ(off.query->FindStraightPath(a, b, empty, 1, pts, flags, refs, &count, 16), 0x80000008u);
}

TEST(NavMeshQueryPath, BakedAndDynamicConnectionsInTheSearch)
{
    Fixture off = Open("offmesh");
    const float a[3] = {1, 0, 5}, b[3] = {9, 0, 5};
    // Switched off, the connections across the gap are no way over.
    off.mesh->SetOffMeshConnectionActive(34, false);
    off.mesh->SetOffMeshConnectionActive(35, false);
    PathResult r = FindPath(*off.query, 32, 33, a, b);
    EXPECT_EQ(r.status, kNavMeshSuccess | kNavMeshPartialResult);
    // A dynamic connection bridges it; its reference sits in the path.
    const float s[3] = {3.8f, 0, 5}, e[3] = {6.2f, 0, 5};
    const NavMeshPolyRef con = off.mesh->AddDynamicOffMeshConnection(s, e, 7, false, 0);
    ASSERT_NE(con, 0u);
    r = FindPath(*off.query, 32, 33, a, b);
    EXPECT_EQ(r.status, kNavMeshSuccess);
    EXPECT_EQ(r.path, (std::vector<NavMeshPolyRef>{32, con, 33}));
    float pts[8 * 3];
    uint8_t flags[8];
    NavMeshPolyRef refs[8];
    int count = 0;
    ASSERT_EQ(off.query->FindStraightPath(a, b, r.path.data(), 3, pts, flags, refs, &count, 8), kNavMeshSuccess);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(flags[1], kNavMeshStraightPathOffMeshConnection);
    EXPECT_NEAR(pts[3], 3.8f, 1e-5f);
    // One way: no path back over it.
    r = FindPath(*off.query, 33, 32, b, a);
    EXPECT_EQ(r.status, kNavMeshSuccess | kNavMeshPartialResult);
    // A filter without its area refuses it.
    NavMeshQueryFilter noArea0;
    // All bits but the lowest, which is the one for area 0.
    noArea0.SetIncludeFlags(~1u);
    EXPECT_FALSE(noArea0.PassDynamic(off.mesh->GetDynamicConnection(con)));
    // Area 32 is out of range: setting its cost is refused, and reading it gives FLT_MAX.
    EXPECT_FALSE(noArea0.SetAreaCost(32, 1.0f));
    EXPECT_EQ(noArea0.GetAreaCost(32), FLT_MAX);
}

TEST(NavMeshQuerySurface, MoveAlongSurfaceStopsAtWalls)
{
    Fixture room = Open("lroom");
    const auto adjacency = NavOracleAdjacency("lroom");
    struct Case
    {
        const char* name;
        float start[3], end[3], result[3];
    };
    // The first and third moves are cut where they meet a wall, at z = 2 and x = 8. In the last
    // one the straight line from (5.5, 1) to (7, 4) passes x = 6 at z = 2, exactly through the
    // inner corner, and the move must still arrive.
    const Case cases[] = {
        {"into the wall above the first arm", {0.5f, 0, 1}, {0.5f, 0, 5}, {0.5f, 0, 2}},
        {"along the arm, inside", {0.5f, 0, 1}, {3.5f, 0, 1.5f}, {3.5f, 0, 1.5f}},
        {"past the end wall", {7, 0, 3.5f}, {9, 0, 3.5f}, {8, 0, 3.5f}},
        {"round the corner", {5.5f, 0, 1}, {7, 0, 4}, {7, 0, 4}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const NavMeshPolyRef start = Nearest(*room.query, c.start);
        float result[3];
        NavMeshPolyRef visited[16];
        int count = 0;
        ASSERT_EQ(room.query->MoveAlongSurface(start, c.start, c.end, NavMeshQueryFilter(), result, visited, &count, 16),
                  kNavMeshSuccess);
        EXPECT_NEAR(result[0], c.result[0], 1e-4f);
        EXPECT_NEAR(result[2], c.result[2], 1e-4f);
        ASSERT_GE(count, 1);
        // The visited polygons form a chain from the start, each a neighbour of the one before, so
        // a caller can use them to mend its corridor.
        EXPECT_EQ(visited[0], start);
        for (int k = 1; k < count; ++k)
        {
            const auto& n = adjacency.at(visited[k - 1]);
            EXPECT_TRUE(std::find(n.begin(), n.end(), visited[k]) != n.end());
        }
        // The last visited polygon holds the result.
        float on[3];
        // A point inside the polygon comes back unchanged, so equality here shows that the result
        // is in or on the last visited polygon.
        room.query->ClosestPointOnPolyBoundary(visited[count - 1], result, on);
        EXPECT_NEAR(on[0], result[0], 1e-4f);
        EXPECT_NEAR(on[2], result[2], 1e-4f);
    }
    const float s[3] = {0.5f, 0, 1}, e[3] = {7, 0, 4};
    float result[3];
    NavMeshPolyRef visited[2];
    int count = 0;
    const NavMeshPolyRef start = Nearest(*room.query, s);
    // The move from the first arm into the second visits more than two polygons. The list is cut
    // and the status says so.
    EXPECT_EQ(room.query->MoveAlongSurface(start, s, e, NavMeshQueryFilter(), result, visited, &count, 2),
              kNavMeshSuccess | kNavMeshBufferTooSmall);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(room.query->MoveAlongSurface(0, s, e, NavMeshQueryFilter(), result, visited, &count, 2), 0x80000008u);
}

TEST(NavMeshQueryRay, RayCastsAndCostRayCasts)
{
    Fixture room = Open("lroom");
    const auto adjacency = NavOracleAdjacency("lroom");
    float t = 0, normal[3], hit[3];
    NavMeshPolyRef path[32];
    int count = 0;
    const float s[3] = {0.5f, 0, 1};
    const NavMeshPolyRef start = Nearest(*room.query, s);
    // Ends inside the mesh.
    const float inside[3] = {5.5f, 0, 1.5f};
    ASSERT_EQ(room.query->Raycast(start, s, inside, NavMeshQueryFilter(), &t, normal, hit, path, &count, 32),
              kNavMeshSuccess);
    // FLT_MAX means that the ray reached its end without a hit. It crosses the unit pieces of x
    // from 0.5 to 5.5, which makes six polygons.
    EXPECT_EQ(t, FLT_MAX);
    EXPECT_EQ(count, 6);
    for (int k = 1; k < count; ++k)
    {
        const auto& n = adjacency.at(path[k - 1]);
        EXPECT_TRUE(std::find(n.begin(), n.end(), path[k]) != n.end());
    }
    // Into the wall a quarter of the way along.
    const float wall[3] = {0.5f, 0, 5};
    ASSERT_EQ(room.query->Raycast(start, s, wall, NavMeshQueryFilter(), &t, normal, hit, path, &count, 32),
              kNavMeshSuccess);
    // The ray runs from z = 1 to z = 5 and the wall is at z = 2, so t = 1 / 4. The normal points
    // back at the caster, towards -z.
    EXPECT_NEAR(t, 0.25f, 1e-5f);
    EXPECT_NEAR(std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]), 1.0f, 1e-5f);
    EXPECT_NEAR(normal[2], -1.0f, 1e-5f);
    EXPECT_NEAR(hit[2], 2.0f, 1e-5f);
    // A diagonal into the far wall.
    const float diag[3] = {9.5f, 0, 1.8f};
    // The path buffer is too small on purpose: the list stops at two polygons, but the cast goes
    // on to the wall at x = 8, so the hit stays right.
    ASSERT_EQ(room.query->Raycast(start, s, diag, NavMeshQueryFilter(), &t, normal, hit, path, &count, 2),
              kNavMeshSuccess | kNavMeshBufferTooSmall);
    EXPECT_LE(t, 1.0f);
    EXPECT_NEAR(hit[0], 8.0f, 1e-4f);
    EXPECT_EQ(count, 2);

    // Cost: |segment| × Δt × the area's cost over each polygon; column 5 is area 3.
    Fixture grid = Open("grid");
    const NavMeshPolyRef base = grid.mesh->GetPolyRefBase(grid.mesh->GetTileAt(0, 0, 0));
    NavMeshQueryFilter filter;
    filter.SetAreaCost(3, 5.0f);
    const float a[3] = {0.5f, 0, 2.5f}, b[3] = {9.5f, 0, 2.5f};
    float cost = 0, height = -1;
    uint32_t blocking = 0;
    ASSERT_EQ(grid.query->CostRaycast(base | 20, a, b, filter, &t, normal, &cost, &blocking, &height), kNavMeshSuccess);
    // Unlike Raycast, an unobstructed cost cast gives t = 1, and its normal is zero.
    EXPECT_FLOAT_EQ(t, 1.0f);
    // The ray has length 9: half of column 0, columns 1 to 4, column 5 at five times its length,
    // columns 6 to 8 and half of column 9, 13 in all.
    EXPECT_NEAR(cost, 0.5f + 4.0f + 5.0f + 3.0f + 0.5f, 1e-3f);
    EXPECT_EQ(normal[0], 0.0f);
    EXPECT_NEAR(height, 0.0f, 1e-5f);
    // A filter that leaves area 3 out stops the cast at column 5.
    filter.SetIncludeFlags(~(1u << 3));
    ASSERT_EQ(grid.query->CostRaycast(base | 20, a, b, filter, &t, normal, &cost, &blocking, nullptr), kNavMeshSuccess);
    // Column 5 begins at x = 5, which is 4.5 of the 9 units from the start. A polygon refused by
    // the filter makes the cost FLT_MAX and hands its flags back in blocking.
    EXPECT_NEAR(t, 4.5f / 9.0f, 1e-5f);
    EXPECT_EQ(cost, FLT_MAX);
    EXPECT_EQ(blocking, 1u << 3);
    // Against the L room's wall: t below 1 and a unit normal.
    ASSERT_EQ(room.query->CostRaycast(start, s, wall, NavMeshQueryFilter(), &t, normal, &cost, &blocking, nullptr),
              kNavMeshSuccess);
    EXPECT_NEAR(t, 0.25f, 1e-5f);
    // A real wall, in contrast to a refused polygon, leaves the cost of the stretch covered: 0.25
    // of 4 units at cost 1.
    EXPECT_NEAR(cost, 1.0f, 1e-4f);
    // Only the size is checked, so the direction of this normal is left open.
    EXPECT_NEAR(std::fabs(normal[2]), 1.0f, 1e-5f);
}

TEST(NavMeshQueryLocal, NeighbourhoodSkipsOverlappingPolygons)
{
    Fixture f = Open("overlap");
    const NavMeshPolyRef base = f.mesh->GetPolyRefBase(f.mesh->GetTileAt(0, 0, 0));
    // 0 the floor, 1 the ramp, 2 the ledge folded back over the ramp.
    ASSERT_EQ(LinkTargets(*f.mesh, base | 2), std::vector<NavMeshPolyRef>{base | 1});
    const float c[3] = {2, 0, 2};
    NavMeshPolyRef refs[8], parents[8];
    int count = 0;
    // A radius of 50 takes in the whole fixture, so distance cannot be what leaves the ledge out;
    // only its overlap with the ramp can. The start has parent 0, and the ramp's parent is the
    // floor.
    ASSERT_EQ(f.query->FindLocalNeighbourhood(base, c, 50.0f, NavMeshQueryFilter(), refs, parents, &count, 8),
              kNavMeshSuccess);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(refs[0], base);
    EXPECT_EQ(parents[0], 0u);
    EXPECT_EQ(refs[1], base | 1);
    EXPECT_EQ(parents[1], base);

    Fixture grid = Open("grid");
    const NavMeshPolyRef g = grid.mesh->GetPolyRefBase(grid.mesh->GetTileAt(0, 0, 0));
    const float centre[3] = {4.5f, 0, 4.5f};
    NavMeshPolyRef many[64];
    ASSERT_EQ(grid.query->FindLocalNeighbourhood(g | 44, centre, 1.2f, NavMeshQueryFilter(), many, nullptr, &count, 64),
              kNavMeshSuccess);
    // Portals within 1.2 of the centre lead to the 3 × 3 block around it and
    // no further (the next portals lie 1.5 away).
    std::set<NavMeshPolyRef> got(many, many + count);
    // The set and the count agree only if no polygon was listed twice.
    EXPECT_EQ(got.size(), size_t(count));
    EXPECT_EQ(count, 9);
    for (NavMeshPolyRef r : got)
    {
        // The low seven bits hold the index, enough for 100 polygons; tens are the row and units
        // the column, so 44 is column 4 of row 4.
        const int i = int(r & 127);
        EXPECT_LE(std::abs(i % 10 - 4), 1);
        EXPECT_LE(std::abs(i / 10 - 4), 1);
    }
    ASSERT_EQ(grid.query->FindLocalNeighbourhood(g | 44, centre, 1.2f, NavMeshQueryFilter(), many, nullptr, &count, 4),
              kNavMeshSuccess | kNavMeshBufferTooSmall);
    EXPECT_EQ(count, 4);
}

TEST(NavMeshQueryLocal, WallSegmentsSplitBordersByPortals)
{
    Fixture f = Open("tiles2x2");
    float segs[32 * 6];
    NavMeshPolyRef refs[32];
    int count = 0;
    // Polygon 41: x 10..20, z 3..10 of tile (1, 0). Its top border meets
    // tile (1, 1) only from x = 11; its left border meets 32 and 33.
    ASSERT_EQ(f.query->GetPolyWallSegments(41, NavMeshQueryFilter(), segs, refs, &count, 32), kNavMeshSuccess);
    struct Seg
    {
        float x0, z0, x1, z1;
        NavMeshPolyRef ref;
    };
    std::vector<Seg> got;
    for (int i = 0; i < count; ++i)
    {
        const float* s = &segs[i * 6];
        // The ends are sorted so that a segment compares the same whichever way round it was
        // returned.
        Seg g{std::min(s[0], s[3]), std::min(s[2], s[5]), std::max(s[0], s[3]), std::max(s[2], s[5]), refs[i]};
        got.push_back(g);
    }
    // Looks for a segment by position and by the polygon behind it; reference 0 stands for a wall.
    // The tolerance of 0.05 allows for portal ends that are not exact.
    const auto has = [&](float x0, float z0, float x1, float z1, NavMeshPolyRef ref) {
        for (const Seg& g : got)
            if (g.ref == ref && std::fabs(g.x0 - x0) < 0.05f && std::fabs(g.z0 - z0) < 0.05f &&
                std::fabs(g.x1 - x1) < 0.05f && std::fabs(g.z1 - z1) < 0.05f)
                return true;
        return false;
    };
    EXPECT_TRUE(has(10, 10, 11, 10, 0)) << "the open unit of the top border is a wall";
    EXPECT_TRUE(has(11, 10, 15, 10, 56));
    EXPECT_TRUE(has(15, 10, 20, 10, 57));
    EXPECT_TRUE(has(10, 3, 10, 5, 32));
    EXPECT_TRUE(has(10, 5, 10, 10, 33));
    EXPECT_TRUE(has(20, 3, 20, 10, 0));
    EXPECT_TRUE(has(10, 3, 20, 3, 40));
    // Three pieces on the top border, two on the left and one each on the right and the bottom. An
    // exact count catches extra or repeated pieces that the lookups above would miss.
    EXPECT_EQ(count, 7);
    // Walls only.
    ASSERT_EQ(f.query->GetPolyWallSegments(41, NavMeshQueryFilter(), segs, nullptr, &count, 32), kNavMeshSuccess);
    EXPECT_EQ(count, 2);
    ASSERT_EQ(f.query->GetPolyWallSegments(41, NavMeshQueryFilter(), segs, refs, &count, 3),
              kNavMeshSuccess | kNavMeshBufferTooSmall);
    EXPECT_EQ(count, 3);
}

namespace
{
// Shared by the hooks below, which have no argument to carry a counter. The test sets it to zero
// itself before it measures.
int g_Allocations = 0;
void* CountingAllocate(size_t size, int alignment)
{
    ++g_Allocations;
    // The size is rounded up to a multiple of 16, so 20 bytes become 32, and the alignment is
    // never below 16.
    return aligned_alloc(size_t(alignment < 16 ? 16 : alignment), (size + 15) & ~size_t(15));
}
void* CountingReallocate(void* block, size_t size, int)
{
    ++g_Allocations;
    return realloc(block, size);
}
// Frees are not counted; blocks from both functions above go back through free.
void CountingFree(void* block)
{
    free(block);
}
}

TEST(NavMeshQueryMemory, NoAllocationAfterCreation)
{
    Fixture f = Open("tiles2x2");
    const NavMeshAllocatorHooks counting = {CountingAllocate, CountingReallocate, CountingFree};
    // Installed after the fixture was opened, so that building the mesh and the query is not
    // counted.
    NavMeshSetAllocatorHooks(&counting);
    g_Allocations = 0;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> xz(0, 20);
    const NavMeshQueryFilter filter;
    for (int i = 0; i < 1000; ++i)
    {
        const float a[3] = {xz(rng), 0, xz(rng)}, b[3] = {xz(rng), 0, xz(rng)};
        const NavMeshPolyRef s = Nearest(*f.query, a), e = Nearest(*f.query, b);
        if (!s || !e)
            continue;
        // The round number picks the kind of query, so each gets about a fifth of the 1000 rounds.
        // The answers are ignored here; only the allocations matter.
        switch (i % 5)
        {
        case 0:
        {
            // The vectors of the test's own helpers use the standard allocator and so do not reach
            // the counter.
            const PathResult r = FindPath(*f.query, s, e, a, b, 64);
            float pts[32 * 3];
            int count = 0;
            if (!r.path.empty())
                f.query->FindStraightPath(a, b, r.path.data(), int(r.path.size()), pts, nullptr, nullptr, &count, 32);
            break;
        }
        case 1:
        {
            float t, n[3], hit[3];
            NavMeshPolyRef path[16];
            int count;
            f.query->Raycast(s, a, b, filter, &t, n, hit, path, &count, 16);
            float cost;
            f.query->CostRaycast(s, a, b, filter, &t, n, &cost, nullptr, nullptr);
            break;
        }
        case 2:
        {
            float result[3];
            NavMeshPolyRef visited[16];
            int count;
            f.query->MoveAlongSurface(s, a, b, filter, result, visited, &count, 16);
            break;
        }
        case 3:
        {
            NavMeshPolyRef refs[16];
            int count;
            f.query->FindLocalNeighbourhood(s, a, 5.0f, filter, refs, nullptr, &count, 16);
            break;
        }
        default:
        {
            float segs[16 * 6];
            NavMeshPolyRef refs[16];
            int count;
            f.query->GetPolyWallSegments(s, filter, segs, refs, &count, 16);
            break;
        }
        }
    }
    // The default hooks must be back before the fixture is destroyed, since its memory did not
    // come from the counting ones.
    NavMeshSetAllocatorHooks(nullptr);
    EXPECT_EQ(g_Allocations, 0);
    // The hooks do count: a new query allocates.
    NavMeshSetAllocatorHooks(&counting);
    // Created and destroyed under the same hooks, so that its memory returns to the allocator it
    // came from. Without this check a zero above could just mean that the hooks were never called.
    NavMeshQuery* extra = NavMeshQuery::Create(f.mesh.get(), 16);
    NavMeshQuery::Destroy(extra);
    NavMeshSetAllocatorHooks(nullptr);
    EXPECT_GT(g_Allocations, 0);
}

TEST(NavMeshQueryPath, FinalizePartialEndsAtTheFurthestSearchedPolygon)
{
    Fixture grid = Open("grid");
    const NavMeshPolyRef base = grid.mesh->GetPolyRefBase(grid.mesh->GetTileAt(0, 0, 0));
    const float a[3] = {0.5f, 0, 0.5f}, b[3] = {9.5f, 0, 0.5f};
    ASSERT_EQ(grid.query->InitSlicedFindPath(base, base | 9, a, b, NavMeshQueryFilter()), kNavMeshInProgress);
    // Three steps are too few to reach polygon 9, which leaves the search unfinished with a
    // handful of nodes.
    ASSERT_EQ(grid.query->UpdateSlicedFindPath(3, nullptr), kNavMeshInProgress);
    // The corridor the caller still follows: its last polygons were never
    // reached by this short search, polygon 2 was.
    const NavMeshPolyRef existing[] = {base, base | 1, base | 2, base | 8, base | 9};
    // These two checks secure the premise: if a change in the search order broke it, the test
    // would stop here and not give a misleading result.
    ASSERT_EQ(grid.query->GetNodePool()->FindNode(base | 8), nullptr);
    ASSERT_NE(grid.query->GetNodePool()->FindNode(base | 2), nullptr);
    NavMeshPolyRef path[16];
    int count = 0;
    // Of the corridor's polygons, the last one that has a node becomes the end of the path, and
    // the parents lead back from it: 0, 1, 2.
    ASSERT_EQ(grid.query->FinalizeSlicedFindPathPartial(existing, 5, path, &count, 16), kNavMeshSuccess);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(path[0], base);
    EXPECT_EQ(path[2], base | 2);
    // None of the corridor searched: failure.
    ASSERT_EQ(grid.query->InitSlicedFindPath(base, base | 9, a, b, NavMeshQueryFilter()), kNavMeshInProgress);
    const NavMeshPolyRef unseen[] = {base | 77};
    EXPECT_EQ(grid.query->FinalizeSlicedFindPathPartial(unseen, 1, path, &count, 16), 0x80000000u);
}

// The path corridor over the writer's rooms: corners, surface moves that
// rewrite the path's ends (checked against the networkx adjacency and the
// shapely polygons), shortcuts, and off-mesh traversals.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>

#include "Runtime/Navigation/Core/PathCorridor.h"
#include "Tests/Runtime/Navigation/NavTestSupport.h"

namespace
{
// Copies the path out, so a whole path can be compared as one value and outlives later moves of
// the corridor.
std::vector<NavMeshPolyRef> PathOf(const PathCorridor& c)
{
    return std::vector<NavMeshPolyRef>(c.GetPath(), c.GetPath() + c.GetPathCount());
}

// Every step of the path is a neighbour step of the oracle's adjacency.
::testing::AssertionResult IsChain(const std::map<uint32_t, std::vector<uint32_t>>& adjacency,
                                   const std::vector<NavMeshPolyRef>& path)
{
    // Starts at the second polygon: a path of one polygon, or none, has no step to check and
    // passes.
    for (size_t i = 1; i < path.size(); ++i)
    {
        const auto it = adjacency.find(path[i - 1]);
        if (it == adjacency.end() || std::find(it->second.begin(), it->second.end(), path[i]) == it->second.end())
            return ::testing::AssertionFailure() << path[i - 1] << " -> " << path[i] << " is no neighbour step";
    }
    return ::testing::AssertionSuccess();
}

// Grid cell (i, j) of the 10 x 10 grid fixture.
NavMeshPolyRef Cell(NavMeshQuery& q, int i, int j)
{
    // The centre of the cell lies half a unit from each edge, so the nearest polygon cannot be a
    // tie between neighbours.
    const float p[3] = {i + 0.5f, 0, j + 0.5f};
    return Nearest(q, p);
}
}  // namespace

TEST(PathCorridor, ResetCorridorAndStaleness)
{
    Fixture room = Open("lroom");
    PathCorridor c;
    ASSERT_TRUE(c.Init(room.mesh.get(), 256));
    // A distinctive count, set before Reset, shows that Reset takes its version from the mesh.
    room.mesh->SetChangeCountForTesting(41);
    const float p[3] = {0.5f, 0, 1};
    const NavMeshPolyRef start = Nearest(*room.query, p);
    c.Reset(start, p);
    EXPECT_EQ(PathOf(c), std::vector<NavMeshPolyRef>{start});
    EXPECT_EQ(c.GetFlags(), uint32_t(PathCorridor::kValid));
    EXPECT_EQ(c.GetVersion(), 41u);
    EXPECT_FALSE(c.IsStale());
    EXPECT_EQ(c.GetTarget()[0], 0.5f);
    // The corridor is stale when the mesh's count differs from its stored version. SetCurrent
    // adopts the new count, and SetStale makes the corridor stale with no change to the mesh.
    room.mesh->SetChangeCountForTesting(42);
    EXPECT_TRUE(c.IsStale());
    c.SetCurrent();
    EXPECT_FALSE(c.IsStale());
    c.SetStale();
    EXPECT_TRUE(c.IsStale());

    const NavMeshPolyRef two[2] = {start, start + 1};
    c.SetCorridor(p, two, 2, true);
    EXPECT_EQ(c.GetFlags(), 3u);
    // An empty path with the last argument false leaves no flag set, the valid flag included.
    c.SetCorridor(p, two, 0, false);
    EXPECT_EQ(c.GetFlags(), 0u);
    float pts[8 * 3];
    uint8_t flags[8];
    NavMeshPolyRef refs[8];
    // Starts at 5 so that the 0 below proves the count is written. An empty path is a success
    // without corners, not a failure.
    int n = 5;
    EXPECT_EQ(c.FindCorners(pts, flags, refs, &n, 8, *room.query), kNavMeshSuccess);
    EXPECT_EQ(n, 0);
}

TEST(PathCorridor, CornersDropTheStandingPointAndStopAtConnections)
{
    Fixture room = Open("lroom");
    PathCorridor c;
    ASSERT_TRUE(c.Init(room.mesh.get(), 256));
    // The route runs along the bottom strip, bends at the inner corner (6, 2) and goes up the
    // other leg to the target.
    const float s[3] = {0.5f, 0, 1}, e[3] = {7, 0, 9.5f};
    const PathResult r = FindPath(*room.query, Nearest(*room.query, s), Nearest(*room.query, e), s, e);
    // Reset sets the position and leaves a path of one polygon. SetCorridor then supplies the
    // target and the full path, so it has to come second or its path would be lost.
    c.Reset(r.path[0], s);
    c.SetCorridor(e, r.path.data(), int(r.path.size()), false);
    float pts[8 * 3];
    uint8_t flags[8];
    NavMeshPolyRef refs[8];
    int n = 0;
    ASSERT_EQ(c.FindCorners(pts, flags, refs, &n, 8, *room.query), kNavMeshSuccess);
    ASSERT_EQ(n, 2);  // the start lies at the position and is gone
    // Corners are packed as x, y, z: the first is the bend at (6, 2), the second the target at (7,
    // 9.5).
    EXPECT_FLOAT_EQ(pts[0], 6.0f);
    EXPECT_FLOAT_EQ(pts[2], 2.0f);
    EXPECT_FLOAT_EQ(pts[3], 7.0f);
    EXPECT_FLOAT_EQ(pts[5], 9.5f);

    // Standing within 0.01 of the corner drops it too; at 0.011 it stays.
    for (const auto& [offset, expected] : std::vector<std::pair<float, int>>{{0.0099f, 1}, {0.011f, 2}})
    {
        // Steps back from the corner along the diagonal. 0.70710678 is 1/√2, so the distance to
        // (6, 2) equals the offset: 0.0099 becomes about 0.0070 on each axis.
        const float near[3] = {6.0f - offset * 0.70710678f, 0, 2.0f - offset * 0.70710678f};
        const NavMeshPolyRef from = Nearest(*room.query, near);
        // The corridor has to begin with the polygon under the position, so it gets the tail of
        // the path from that polygon on.
        const auto it = std::find(r.path.begin(), r.path.end(), from);
        // Must be fatal, because the iterator is dereferenced below.
        ASSERT_NE(it, r.path.end());
        c.Reset(from, near);
        c.SetCorridor(e, &*it, int(r.path.end() - it), false);
        ASSERT_EQ(c.FindCorners(pts, flags, refs, &n, 8, *room.query), kNavMeshSuccess);
        EXPECT_EQ(n, expected) << offset;
    }

    Fixture off = Open("offmesh");
    PathCorridor o;
    ASSERT_TRUE(o.Init(off.mesh.get(), 256));
    const float a[3] = {1, 0, 5}, b[3] = {9, 0, 5};
    // 32 and 33 are the two platforms, 34 the off-mesh connection between them, running from x =
    // 3.5 to x = 6.5.
    const NavMeshPolyRef through[3] = {32, 34, 33};
    o.Reset(32, a);
    o.SetCorridor(b, through, 3, false);
    ASSERT_EQ(o.FindCorners(pts, flags, refs, &n, 8, *off.query), kNavMeshSuccess);
    ASSERT_EQ(n, 1);  // cut after the connection's start
    EXPECT_EQ(flags[0], kNavMeshStraightPathOffMeshConnection);
    // The corner carries the connection's own reference, which is what MoveOverOffMeshConnection
    // takes to cross it.
    EXPECT_EQ(refs[0], 34u);
    EXPECT_FLOAT_EQ(pts[0], 3.5f);
    // Within 0.01 of the connection's start it stays the one corner.
    const float onStart[3] = {3.495f, 0, 5};
    // x = 3.495 is 0.005 short of the connection's start, where an ordinary corner would be
    // dropped. Path and target are still set, so moving the position is enough.
    o.SetPos(onStart);
    ASSERT_EQ(o.FindCorners(pts, flags, refs, &n, 8, *off.query), kNavMeshSuccess);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(flags[0], kNavMeshStraightPathOffMeshConnection);

    // Two unlinked polygons: a partial straight path.
    const NavMeshPolyRef broken[2] = {32, 33};
    o.SetPos(a);
    o.SetCorridor(b, broken, 2, false);
    EXPECT_EQ(o.FindCorners(pts, flags, refs, &n, 8, *off.query), 0x40000040u);
    ASSERT_EQ(n, 1) << pts[0] << " " << pts[2] << " " << pts[3] << " " << pts[5];
    // The one corner lies at x = 4, on the first platform's side of the gap, and not at the
    // target's x = 9.
    EXPECT_FLOAT_EQ(pts[0], 4.0f);
}

// The three merge functions share one signature and edit the path in place, returning its new
// length. Each joins the path and the visited polygons at one they share.
TEST(PathCorridor, MergeTables)
{
    struct Case
    {
        const char* what;
        int (*merge)(NavMeshPolyRef*, int, int, const NavMeshPolyRef*, int);
        std::vector<NavMeshPolyRef> path, visited;
        int maxPath;
        std::vector<NavMeshPolyRef> expected;
    };
    // For a moved start, the visited polygons past the shared one go in front in reverse: path 1 2
    // 3 with visited 1 8 9 becomes 9 8 1 2 at capacity 4, and 3 falls off the end. For a moved end
    // they are appended in order. A shortcut replaces everything before the shared polygon, unless
    // that is the path's first, which leaves the path alone.
    const std::vector<Case> cases = {
        {"start moved two ahead", NavMergeCorridorStartMoved, {1, 2, 3, 4, 5}, {1, 2, 3}, 8, {3, 4, 5}},
        {"start moved off the path", NavMergeCorridorStartMoved, {1, 2, 3, 4}, {1, 9}, 8, {9, 1, 2, 3, 4}},
        {"start moved, nothing shared", NavMergeCorridorStartMoved, {1, 2}, {7, 8}, 8, {1, 2}},
        {"start moved, capacity", NavMergeCorridorStartMoved, {1, 2, 3}, {1, 8, 9}, 4, {9, 8, 1, 2}},
        {"end moved on", NavMergeCorridorEndMoved, {1, 2, 3}, {3, 4, 5}, 8, {1, 2, 3, 4, 5}},
        {"end moved back", NavMergeCorridorEndMoved, {1, 2, 3, 4}, {4, 3, 2}, 8, {1, 2}},
        {"end moved back and aside", NavMergeCorridorEndMoved, {1, 2, 3}, {3, 2, 5}, 8, {1, 2, 5}},
        {"end moved, capacity", NavMergeCorridorEndMoved, {1, 2, 3}, {3, 4, 5, 6}, 4, {1, 2, 3, 4}},
        {"shortcut", NavMergeCorridorStartShortcut, {1, 2, 3, 4, 5, 6}, {1, 7, 5}, 8, {1, 7, 5, 6}},
        {"shortcut at the start only", NavMergeCorridorStartShortcut, {1, 2, 3}, {1, 9}, 8, {1, 2, 3}},
    };
    for (const Case& c : cases)
    {
        std::vector<NavMeshPolyRef> path = c.path;
        // The merge writes into this buffer, so it must have the full capacity even when the path
        // starts shorter.
        path.resize(size_t(c.maxPath));
        const int n = c.merge(path.data(), int(c.path.size()), c.maxPath, c.visited.data(), int(c.visited.size()));
        // Cuts away whatever lies behind the returned length before comparing.
        path.resize(size_t(n));
        EXPECT_EQ(path, c.expected) << c.what;
    }
}

// Moves both ends of one corridor, first to chosen points and then at random, and checks that the
// path stays connected and each end lies on its polygon.
TEST(PathCorridor, MovesKeepAChainAndStayOnTheFirstPolygon)
{
    Fixture room = Open("lroom");
    const auto adjacency = NavOracleAdjacency("lroom");
    ASSERT_FALSE(adjacency.empty());
    PathCorridor c;
    ASSERT_TRUE(c.Init(room.mesh.get(), 256));
    const NavMeshQueryFilter filter;
    const float s[3] = {0.5f, 0, 1}, e[3] = {7, 0, 9.5f};
    const PathResult r = FindPath(*room.query, Nearest(*room.query, s), Nearest(*room.query, e), s, e);
    ASSERT_EQ(r.status, kNavMeshSuccess);
    c.Reset(r.path[0], s);
    c.SetCorridor(e, r.path.data(), int(r.path.size()), false);

    // Onto an unreachable point beyond the bottom wall: the nearest reachable
    // point, and the polygons passed merged at the start.
    const float out[3] = {3.25f, 0, 5};
    c.MovePosition(out, *room.query, filter);
    ASSERT_TRUE(c.IsValid());
    EXPECT_NEAR(c.GetPos()[0], 3.25f, 1e-4f);
    EXPECT_NEAR(c.GetPos()[2], 2.0f, 1e-4f);
    const float at[3] = {3.5f, 0, 1};
    EXPECT_EQ(c.GetFirstPoly(), Nearest(*room.query, at));
    // Three polygons between the old and the new start leave the front of the path, while the last
    // polygon stays.
    EXPECT_EQ(c.GetPathCount(), int(r.path.size()) - 3);
    EXPECT_EQ(c.GetLastPoly(), r.path.back());

    // Moving the target back along the far leg cuts the path there.
    const float back[3] = {7, 0, 5.5f};
    c.MoveTargetPosition(back, *room.query, filter);
    EXPECT_EQ(c.GetLastPoly(), Nearest(*room.query, back));
    EXPECT_NEAR(c.GetTarget()[2], 5.5f, 1e-4f);
    // Moving the target from z = 9.5 back to 5.5 takes 4 polygons off the end, besides the 3
    // already gone from the front.
    EXPECT_EQ(c.GetPathCount(), int(r.path.size()) - 3 - 4);  // no loop out to the old end and back
    EXPECT_TRUE(IsChain(adjacency, PathOf(c)));

    // A random walk of both ends; shapely says where the position lies.
    std::mt19937 rng(179);
    // The target range reaches past the room on all sides, so many targets have to be brought back
    // onto the surface.
    std::uniform_real_distribution<float> ux(-1.0f, 9.0f), uz(-1.0f, 11.0f), step(-1.5f, 1.5f);
    std::ostringstream covers;
    for (int i = 0; i < 200; ++i)
    {
        const float p[3] = {c.GetPos()[0] + step(rng), 0, c.GetPos()[2] + step(rng)};
        c.MovePosition(p, *room.query, filter);
        // The target moves on each third turn, so the start is also moved repeatedly against an
        // unchanged end.
        if (i % 3 == 0)
        {
            const float t[3] = {ux(rng), 0, uz(rng)};
            c.MoveTargetPosition(t, *room.query, filter);
        }
        ASSERT_TRUE(c.IsValid());
        ASSERT_GE(c.GetPathCount(), 1);
        ASSERT_TRUE(IsChain(adjacency, PathOf(c))) << i;
        // One line for the position and one for the target, each led by the polygon that should
        // contain it: 200 turns give 400 verdicts.
        covers << c.GetFirstPoly() << " " << c.GetPos()[0] << " " << c.GetPos()[2] << "\n";
        covers << c.GetLastPoly() << " " << c.GetTarget()[0] << " " << c.GetTarget()[2] << "\n";
    }
    const std::vector<std::string> verdicts = RunNavOracle("covers", "lroom", "", covers.str());
    // Catches a failed oracle run, whose empty list would pass the loop below.
    ASSERT_EQ(verdicts.size(), 400u);
    for (size_t i = 0; i < verdicts.size(); ++i)
        EXPECT_EQ(verdicts[i], "ok") << i;

    // A failed move (a stale first polygon) clears the valid flag.
    PathCorridor bad;
    ASSERT_TRUE(bad.Init(room.mesh.get(), 4));
    bad.Reset(0x7FFFFFFF, s);
    bad.MovePosition(e, *room.query, filter);
    EXPECT_FALSE(bad.IsValid());
}

// Tries both ways of shortening a path on the same detour. A successful shortcut rewrites the
// path, so the detour is put back before each try.
TEST(PathCorridor, VisibilityAndTopologyShortcuts)
{
    Fixture grid = Open("grid");
    NavMeshQuery& q = *grid.query;
    const NavMeshQueryFilter filter;
    PathCorridor c;
    ASSERT_TRUE(c.Init(grid.mesh.get(), 256));
    // A detour along row 1 between cells of row 0.
    const std::vector<NavMeshPolyRef> detour = {Cell(q, 0, 0), Cell(q, 0, 1), Cell(q, 1, 1), Cell(q, 2, 1),
                                                Cell(q, 3, 1), Cell(q, 3, 0), Cell(q, 4, 0)};
    const float s[3] = {0.5f, 0, 0.5f}, e[3] = {4.5f, 0, 0.5f};
    const auto reset = [&] {
        c.Reset(detour[0], s);
        c.SetCorridor(e, detour.data(), int(detour.size()), false);
    };
    reset();
    const float next[3] = {3.5f, 0, 0.5f};
    // The ray along row 0 reaches cell (3, 0), which is also on the detour. The cells it crossed
    // replace those up to there, and the seven polygons become five.
    c.OptimizePathVisibility(next, q, filter);
    EXPECT_EQ(PathOf(c), (std::vector<NavMeshPolyRef>{Cell(q, 0, 0), Cell(q, 1, 0), Cell(q, 2, 0), Cell(q, 3, 0),
                                                      Cell(q, 4, 0)}));
    // One visited polygon: nothing to shorten.
    reset();
    const float same[3] = {0.9f, 0, 0.9f};
    // (0.9, 0.9) is still inside the starting cell (0, 0).
    c.OptimizePathVisibility(same, q, filter);
    EXPECT_EQ(PathOf(c), detour);
    // Column 5 is another area the filter's flags exclude: the ray stops short (t <= 0.99).
    NavMeshQueryFilter noArea3;
    noArea3.SetIncludeFlags(1);
    reset();
    const float beyond[3] = {6.5f, 0, 0.5f};
    // The target lies past column 5. A ray that does not get there leaves the path untouched and
    // does not shorten it part of the way.
    c.OptimizePathVisibility(beyond, q, noArea3);
    EXPECT_EQ(PathOf(c), detour);

    // Topology: a short search replaces the detour's start.
    reset();
    // Unlike the visibility shortcut, this takes no point to aim at. The exact route is left open:
    // both ends must stay, the path must get shorter and its steps must remain neighbours.
    EXPECT_TRUE(c.OptimizePathTopology(q, filter));
    EXPECT_EQ(PathOf(c).front(), Cell(q, 0, 0));
    EXPECT_LT(c.GetPathCount(), int(detour.size()));
    EXPECT_EQ(c.GetLastPoly(), Cell(q, 4, 0));
    EXPECT_TRUE(IsChain(NavOracleAdjacency("grid"), PathOf(c)));
    // Two polygons: never.
    c.SetCorridor(e, detour.data(), 2, false);
    EXPECT_FALSE(c.OptimizePathTopology(q, filter));
}

TEST(PathCorridor, MoveOverOffMeshConnection)
{
    Fixture off = Open("offmesh");
    PathCorridor c;
    ASSERT_TRUE(c.Init(off.mesh.get(), 256));
    const float a[3] = {3.5f, 0, 5}, b[3] = {9, 0, 5};
    const NavMeshPolyRef through[3] = {32, 34, 33};
    c.Reset(32, a);
    c.SetCorridor(b, through, 3, false);
    NavMeshPolyRef refs[2];
    float start[3], end[3];
    // 35 is not on the path. The next call succeeds on the same corridor, so a refused crossing
    // must leave the path as it was.
    EXPECT_FALSE(c.MoveOverOffMeshConnection(35, refs, start, end));
    ASSERT_TRUE(c.MoveOverOffMeshConnection(34, refs, start, end));
    // The two references are the polygon in front of the connection and the connection itself.
    EXPECT_EQ(refs[0], 32u);
    EXPECT_EQ(refs[1], 34u);
    EXPECT_FLOAT_EQ(start[0], 3.5f);
    EXPECT_FLOAT_EQ(end[0], 6.5f);
    // Crossing drops the path up to and including the connection and moves the position to its far
    // end.
    EXPECT_EQ(PathOf(c), std::vector<NavMeshPolyRef>{33});
    EXPECT_FLOAT_EQ(c.GetPos()[0], 6.5f);

    // Walked the other way the end points swap.
    const NavMeshPolyRef back[3] = {33, 34, 32};
    // end still holds the landing point at x = 6.5 from the first crossing, which lies on polygon
    // 33.
    c.Reset(33, end);
    c.SetCorridor(a, back, 3, false);
    ASSERT_TRUE(c.MoveOverOffMeshConnection(34, refs, start, end));
    EXPECT_FLOAT_EQ(start[0], 6.5f);
    EXPECT_FLOAT_EQ(end[0], 3.5f);
    EXPECT_EQ(PathOf(c), std::vector<NavMeshPolyRef>{32});

    // A switched connection bumps the counter: the corridor is stale.
    c.SetCurrent();
    // Shows the corridor is current first, so the staleness below can come only from the switch.
    ASSERT_FALSE(c.IsStale());
    off.mesh->SetOffMeshConnectionActive(34, false);
    EXPECT_TRUE(c.IsStale());
}

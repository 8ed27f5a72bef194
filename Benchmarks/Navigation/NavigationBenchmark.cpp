// Path.Grid10k: a sliced A* to completion and the straight path through its
// corridor, between random pairs of a 100 × 100 grid of unit squares; the
// peer is Boost.Graph's astar_search over the same polygon adjacency (the
// mesh's links) with centroid distances, stopping at the goal and reading
// the polygon path back.
// Nearest.Tile256: the nearest polygon to random points in a 16 × 16 tile
// through its BV tree, against the closest point of every polygon.
#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/astar_search.hpp>
#include <cfloat>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "Runtime/Navigation/Core/NavMeshQuery.h"
#include "Runtime/Navigation/Core/TiledNavMesh.h"

namespace
{
// Compares path finding and nearest-polygon lookup in a navigation mesh with a plain counterpart
// for each. Load reads a tile set once and flattens its tile into parallel arrays, so a polygon's
// index in the tile is also its slot in polys, its centroid's slot and its vertex number in the
// Boost graph. Grid and Tile256 keep the results in function statics that the two benchmarks of a
// pair share. Each benchmark first checks for a null query, which marks a failed load. Pairs and
// Points use fixed seeds, so both sides of a comparison work through the same inputs in the same
// order.
struct Loaded
{
    TiledNavMesh* mesh = nullptr;
    NavMeshQuery* query = nullptr;
    std::vector<NavMeshPolyRef> polys;
    std::vector<float> centroids;  // x, y, z per polygon, in polys' order
};

// Returns early with query still null if the file is missing, empty or rejected by the mesh;
// callers test that pointer before they touch anything else.
Loaded Load(const char* name, int nodes)
{
    Loaded l;
    std::ifstream file(std::string(VORNA_NAV_LARGE_FIXTURES) + "/" + name, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    l.mesh = TiledNavMesh::Create();
    if (bytes.empty() || l.mesh->InitFromTileSet(bytes.data(), bytes.size()) != kNavMeshSuccess)
        return l;
    l.query = NavMeshQuery::Create(l.mesh, nodes);
    const NavMeshTile* tile = l.mesh->GetTileAt(0, 0, 0);
    for (int i = 0; i < tile->header->polyCount; ++i)
    {
        const NavMeshPoly& poly = tile->polys[i];
        // The tile's base reference leaves the polygon index bits at zero, so OR-ing in i gives
        // the full reference. DecodePolyIdPoly later takes the same index back out.
        l.polys.push_back(l.mesh->GetPolyRefBase(tile) | uint32_t(i));
        // The centroid is the mean of the corners, with each corner divided before it is summed:
        // for a unit square with x values 0, 1, 1, 0 the terms 0 + 0.25 + 0.25 + 0 give 0.5.
        float c[3] = {0, 0, 0};
        for (int k = 0; k < poly.vertCount; ++k)
            for (int d = 0; d < 3; ++d)
                c[d] += tile->verts[poly.verts[k] * 3 + d] / float(poly.vertCount);
        l.centroids.insert(l.centroids.end(), c, c + 3);
    }
    return l;
}

const Loaded& Grid()
{
    // Loaded on the first call, outside any timed loop. The node count of 16384 exceeds the grid's
    // 10,000 squares.
    static const Loaded grid = Load("grid10k.mset", 16384);
    return grid;
}

struct Pair
{
    int from, to;
};

// Both path benchmarks ask for the same count over the same polygons and so get identical pairs.
// The distribution includes its upper bound, hence polys - 1, and polys must be at least 1. A pair
// may name the same polygon twice.
std::vector<Pair> Pairs(int count, int polys)
{
    std::mt19937 rng(10000);
    std::uniform_int_distribution<int> pick(0, polys - 1);
    std::vector<Pair> pairs;
    for (int i = 0; i < count; ++i)
        pairs.push_back({pick(rng), pick(rng)});
    return pairs;
}

void PathGrid10kVorna(benchmark::State& state)
{
    const Loaded& grid = Grid();
    if (!grid.query)
    {
        state.SkipWithError("grid10k.mset did not load");
        return;
    }
    const std::vector<Pair> pairs = Pairs(256, int(grid.polys.size()));
    const NavMeshQueryFilter filter;
    std::vector<NavMeshPolyRef> path(1024);
    // Room for 256 points of three floats, matching the limit of 256 handed to FindStraightPath
    // below; the two must change together.
    std::vector<float> straight(256 * 3);
    size_t i = 0;
    int64_t expanded = 0;
    for (auto _ : state)
    {
        const Pair& p = pairs[i++ % pairs.size()];
        const float* a = &grid.centroids[size_t(p.from) * 3];
        const float* b = &grid.centroids[size_t(p.to) * 3];
        NavMeshStatus s = grid.query->InitSlicedFindPath(grid.polys[size_t(p.from)], grid.polys[size_t(p.to)], a, b,
                                                         filter);
        while (NavMeshStatusInProgress(s))
        {
            int done = 0;
            // A budget of 1 << 20 (1,048,576) iterations is far above the number of squares, so a
            // search should finish in one slice; the loop still handles one that reports being in
            // progress.
            s = grid.query->UpdateSlicedFindPath(1 << 20, &done);
            expanded += done;
        }
        int count = 0;
        grid.query->FinalizeSlicedFindPath(path.data(), &count, int(path.size()));
        int points = 0;
        grid.query->FindStraightPath(a, b, path.data(), count, straight.data(), nullptr, nullptr, &points, 256);
        benchmark::DoNotOptimize(points);
    }
    // kAvgIterations divides the total by the number of iterations, so the counter shows the mean
    // work per search.
    state.counters["expanded"] = benchmark::Counter(double(expanded), benchmark::Counter::kAvgIterations);
}

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::undirectedS, boost::no_property,
                                    boost::property<boost::edge_weight_t, float>>;

// Carries no data: it is thrown just to leave astar_search, which has no return path of its own
// for reaching a goal.
struct FoundGoal
{
};

struct GoalVisitor : boost::default_astar_visitor
{
    size_t goal;
    explicit GoalVisitor(size_t g) : goal(g) {}
    // Boost calls this when a vertex is taken off the queue, not when it is first discovered, so
    // the goal's predecessor is already recorded when the exception leaves the search.
    template <class G>
    void examine_vertex(size_t v, const G&)
    {
        if (v == goal)
            throw FoundGoal();
    }
};

// Estimates the remaining cost as the straight line between two centroids: from (0.5, 0, 0.5) to
// (3.5, 0, 4.5) the differences 3 and 4 give 5. It keeps a pointer to the centroids, which must
// outlive the search; here they belong to the static grid.
struct Distance : boost::astar_heuristic<Graph, float>
{
    const std::vector<float>* centroids;
    size_t goal;
    Distance(const std::vector<float>* c, size_t g) : centroids(c), goal(g) {}
    float operator()(size_t v) const
    {
        const float* a = &(*centroids)[v * 3];
        const float* b = &(*centroids)[goal * 3];
        const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
        return std::sqrt(dx * dx + dy * dy + dz * dz);
    }
};

void PathGrid10kBoost(benchmark::State& state)
{
    const Loaded& grid = Grid();
    if (!grid.query)
    {
        state.SkipWithError("grid10k.mset did not load");
        return;
    }
    // The same adjacency: every link of every polygon.
    const size_t n = grid.polys.size();
    Graph graph(n);
    const NavMeshTile* tile = grid.mesh->GetTileAt(0, 0, 0);
    for (size_t v = 0; v < n; ++v)
    {
        const NavMeshPoly& poly = tile->polys[v];
        // A polygon's links form a list threaded through the tile's link array by index, ending at
        // kNavMeshNullLink.
        for (uint32_t k = poly.firstLink; k != kNavMeshNullLink; k = tile->links[k].next)
        {
            const size_t w = grid.mesh->DecodePolyIdPoly(tile->links[k].ref);
            // The graph is undirected and two neighbours link to each other, so each pair is added
            // from its lower index only: 3 to 4 becomes an edge, 4 to 3 is skipped. Without the
            // test, edges would be doubled.
            if (w > v)
            {
                const float* a = &grid.centroids[v * 3];
                const float* b = &grid.centroids[w * 3];
                const float d = std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[2] - b[2]) * (a[2] - b[2]));
                boost::add_edge(v, w, d, graph);
            }
        }
    }
    const std::vector<Pair> pairs = Pairs(256, int(n));
    // The work arrays are allocated once, outside the timed loop. astar_search resets them for
    // every vertex at the start of each call, so nothing carries over between searches, and that
    // reset is part of the measured time.
    std::vector<size_t> predecessors(n);
    std::vector<float> distances(n), costs(n);
    std::vector<boost::default_color_type> colors(n);
    std::vector<size_t> path;
    path.reserve(1024);
    size_t i = 0;
    for (auto _ : state)
    {
        const Pair& p = pairs[i++ % pairs.size()];
        const size_t goal = size_t(p.to);
        try
        {
            boost::astar_search(
                graph, size_t(p.from), Distance(&grid.centroids, goal),
                boost::visitor(GoalVisitor(goal))
                    .predecessor_map(boost::make_iterator_property_map(predecessors.begin(),
                                                                       boost::get(boost::vertex_index, graph)))
                    .distance_map(boost::make_iterator_property_map(distances.begin(),
                                                                    boost::get(boost::vertex_index, graph)))
                    .rank_map(boost::make_iterator_property_map(costs.begin(), boost::get(boost::vertex_index, graph)))
                    .color_map(boost::make_iterator_property_map(colors.begin(), boost::get(boost::vertex_index, graph))));
        }
        catch (const FoundGoal&)
        {
        }
        path.clear();
        // Walks back from the goal, leaving out the start: with predecessors 7 to 5 to 2, a path
        // from 2 to 7 is stored as 7, 5. A goal that was never reached is its own predecessor, and
        // the 1024 limit ends that walk. Equal ends give an empty path.
        for (size_t v = goal; v != size_t(p.from) && path.size() < 1024; v = predecessors[v])
            path.push_back(v);
        benchmark::DoNotOptimize(path.data());
    }
}

const Loaded& Tile256()
{
    // No path search runs on this mesh, so the query is created with a node count of 0.
    static const Loaded tile = Load("tile256.mset", 0);
    return tile;
}

// Returns 1024 points as consecutive x, y, z triples, the count both nearest-polygon loops wrap
// around at. Heights vary by up to 0.3 either side of zero, so points seldom lie exactly at height
// zero.
std::vector<float> Points()
{
    std::mt19937 rng(256);
    std::uniform_real_distribution<float> xz(0.0f, 16.0f), y(-0.3f, 0.3f);
    std::vector<float> points;
    for (int i = 0; i < 1024; ++i)
    {
        points.push_back(xz(rng));
        points.push_back(y(rng));
        points.push_back(xz(rng));
    }
    return points;
}

void NearestTile256Vorna(benchmark::State& state)
{
    const Loaded& tile = Tile256();
    if (!tile.query)
    {
        state.SkipWithError("tile256.mset did not load");
        return;
    }
    const std::vector<float> points = Points();
    const float extents[3] = {0.5f, 1.0f, 0.5f};
    const NavMeshQueryFilter filter;
    size_t i = 0;
    for (auto _ : state)
    {
        const float* p = &points[(i++ % 1024) * 3];
        // Cleared on every iteration so that a result from the previous point cannot be mistaken
        // for this one's.
        NavMeshPolyRef ref = 0;
        float nearest[3];
        tile.query->FindNearestPoly(p, extents, filter, &ref, nearest);
        benchmark::DoNotOptimize(ref);
    }
}

void NearestTile256Brute(benchmark::State& state)
{
    const Loaded& tile = Tile256();
    if (!tile.query)
    {
        state.SkipWithError("tile256.mset did not load");
        return;
    }
    const std::vector<float> points = Points();
    size_t i = 0;
    for (auto _ : state)
    {
        const float* p = &points[(i++ % 1024) * 3];
        NavMeshPolyRef best = 0;
        // Starting at FLT_MAX lets the first polygon with a smaller distance take the lead.
        float bestDist = FLT_MAX;
        for (NavMeshPolyRef ref : tile.polys)
        {
            float q[3];
            tile.query->ClosestPointOnPoly(ref, p, q);
            // The squared distance orders polygons just as the distance does, so no square root is
            // needed.
            const float d = (q[0] - p[0]) * (q[0] - p[0]) + (q[1] - p[1]) * (q[1] - p[1]) + (q[2] - p[2]) * (q[2] - p[2]);
            // The strict comparison keeps the earlier polygon in polys' order on a tie, as for a
            // point above a shared edge.
            if (d < bestDist)
            {
                bestDist = d;
                best = ref;
            }
        }
        benchmark::DoNotOptimize(best);
    }
}
}

BENCHMARK(PathGrid10kVorna)->Name("Path.Grid10k/vorna")->Unit(benchmark::kMicrosecond);
BENCHMARK(PathGrid10kBoost)->Name("Path.Grid10k/boost")->Unit(benchmark::kMicrosecond);
BENCHMARK(NearestTile256Vorna)->Name("Nearest.Tile256/vorna");
BENCHMARK(NearestTile256Brute)->Name("Nearest.Tile256/brute");

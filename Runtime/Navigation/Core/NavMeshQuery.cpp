/*
 * Answers questions over a tiled navigation mesh: nearest polygon, height, paths, surface moves,
 * ray casts and nearby walls. A path search is an A* run in slices: InitSlicedFindPath, then
 * UpdateSlicedFindPath while it reports progress, then one finalizer, which writes the polygons
 * and clears the state. FindStraightPath turns those polygons into corners through
 * GetPortalPoints. The sliced search uses the large node pool, while MoveAlongSurface and
 * FindLocalNeighbourhood refill the tiny one, so they may run between slices. Because of these
 * shared pools, one query object must not serve two threads at once.
 */
#include "Runtime/Navigation/Core/NavMeshQuery.h"

#include <cfloat>
#include <climits>
#include <cstring>
#include <new>

#include "Runtime/Navigation/Core/NavMeshMath.h"
#include "Runtime/Navigation/Core/NavMeshMemory.h"

using namespace navmath;

namespace
{
constexpr int kAlignObject = 16;
constexpr int kAlignArray = 4;
// Keeps the estimate slightly under the straight distance, so that rounding does not push it above
// the distance really left. A polygon 100 units from the goal is estimated at 99.9.
constexpr float kHeuristicScale = 0.999f;
// A walk across polygons ends after this many steps even on data whose
// polygons lead around in a circle.
constexpr int kMaxWalkSteps = 1 << 16;

const float* Vertex(const NavMeshTile* tile, int index)
{
    return &tile->verts[index * 3];
}

// The buffer must hold three floats per corner. Corners keep their order, so edge j runs from
// corner j to corner (j + 1) % count, the numbering that neis and the edge of a ground link use.
int CopyPolyVerts(const NavMeshTile* tile, const NavMeshPoly* poly, float* verts)
{
    for (int i = 0; i < poly->vertCount; ++i)
        Copy(&verts[i * 3], Vertex(tile, poly->verts[i]));
    return poly->vertCount;
}

/// The parameters at which segment p0→p1 enters and leaves the convex
/// polygon on the xz plane, with the edges crossed (-1 for none); either
/// winding.
bool IntersectSegmentPoly2D(const float* p0, const float* p1, const float* verts, int nverts, float& tmin,
                            float& tmax, int& segMin, int& segMax)
{
    const float eps = 1e-8f;
    tmin = 0.0f;
    tmax = 1.0f;
    segMin = -1;
    segMax = -1;
    float area = 0.0f;
    for (int i = 0; i < nverts; ++i)
    {
        const float* a = &verts[i * 3];
        const float* b = &verts[((i + 1) % nverts) * 3];
        area += a[0] * b[2] - b[0] * a[2];
    }
    const float sign = area > 0.0f ? 1.0f : -1.0f;
    const float dx = p1[0] - p0[0], dz = p1[2] - p0[2];
    for (int i = 0; i < nverts; ++i)
    {
        const float* a = &verts[i * 3];
        const float* b = &verts[((i + 1) % nverts) * 3];
        const float ex = b[0] - a[0], ez = b[2] - a[2];
        // The outward normal: right of the edge for counter-clockwise order.
        const float nx = ez * sign, nz = -ex * sign;
        // With an outward normal, den below zero means the segment is heading in across this
        // edge's line and above zero that it is heading out; the normal's length cancels in num /
        // den. For p0 (0, 0), p1 (4, 0) and a square spanning x 1 to 2, the near side gives tmin
        // 0.25 and the far side tmax 0.5.
        const float num = nx * (a[0] - p0[0]) + nz * (a[2] - p0[2]);
        const float den = nx * dx + nz * dz;
        if (std::fabs(den) < eps)
        {
            // Parallel to this edge, the segment misses the polygon when p0 lies on the outer
            // side; otherwise the edge sets no limit.
            if (num < 0.0f)
                return false;
            continue;
        }
        const float t = num / den;
        if (den < 0.0f)
        {
            if (t > tmin)
            {
                tmin = t;
                segMin = i;
                if (tmin > tmax)
                    return false;
            }
        }
        else if (t < tmax)
        {
            // The strict comparison leaves segMax at -1 when the segment ends inside the polygon
            // or exactly on this edge (t = 1), which the ray casts take as having arrived.
            tmax = t;
            segMax = i;
            if (tmax < tmin)
                return false;
        }
    }
    return true;
}

void ProjectPoly(const float* axis, const float* poly, int npoly, float& rmin, float& rmax)
{
    rmin = rmax = axis[0] * poly[0] + axis[2] * poly[2];
    for (int i = 1; i < npoly; ++i)
    {
        const float d = axis[0] * poly[i * 3] + axis[2] * poly[i * 3 + 2];
        rmin = Min(rmin, d);
        rmax = Max(rmax, d);
    }
}

// Separating-axis test: convex polygons are apart when the normal of some edge of either one
// splits their projections. The tolerance counts touching as apart, so neighbours that share an
// edge do not overlap: unit squares meeting at x = 1 give amax 1 and bmin 1, and 1 < 1 + 0.0001.
bool OverlapPolyPoly2D(const float* polya, int npolya, const float* polyb, int npolyb)
{
    const float eps = 1e-4f;
    for (int pass = 0; pass < 2; ++pass)
    {
        const float* p = pass ? polyb : polya;
        const int n = pass ? npolyb : npolya;
        for (int i = 0, j = n - 1; i < n; j = i++)
        {
            const float* va = &p[j * 3];
            const float* vb = &p[i * 3];
            const float axis[3] = {vb[2] - va[2], 0, -(vb[0] - va[0])};
            float amin, amax, bmin, bmax;
            ProjectPoly(axis, polya, npolya, amin, amax);
            ProjectPoly(axis, polyb, npolyb, bmin, bmax);
            if (amax < bmin + eps || bmax < amin + eps)
                return false;
        }
    }
    return true;
}

// A stretch of a polygon edge in 1/255 steps, as a link's bmin and bmax give it, with the polygon
// beyond or 0 for none. Signed 16-bit ends leave room for the sentinels at -1 and 256.
struct SegInterval
{
    NavMeshPolyRef ref;
    int16_t tmin, tmax;
};

// Keeps the list sorted along the edge by shifting later intervals up. A full list drops the new
// one, which is why GetPolyWallSegments holds back two places. Inserting 0 to 100 into a list
// holding 150 to 255 puts it first, since 100 is not above 150.
void InsertInterval(SegInterval* ints, int& nints, int maxInts, int16_t tmin, int16_t tmax, NavMeshPolyRef ref)
{
    if (nints + 1 > maxInts)
        return;
    int idx = 0;
    while (idx < nints && tmax > ints[idx].tmin)
        ++idx;
    for (int k = nints; k > idx; --k)
        ints[k] = ints[k - 1];
    ints[idx].ref = ref;
    ints[idx].tmin = tmin;
    ints[idx].tmax = tmax;
    ++nints;
}

/// Visits the ground polygons of a tile whose bounds overlap the box: the
/// quantised BV tree when the tile has one, every polygon otherwise.
template <class F>
void ForEachPolyInBox(const TiledNavMesh& mesh, const NavMeshTile* tile, const float* qmin, const float* qmax, F&& f)
{
    const NavMeshPolyRef base = mesh.GetPolyRefBase(tile);
    if (tile->bvTree)
    {
        const float* tbmin = tile->header->bmin;
        const float* tbmax = tile->header->bmax;
        const float qfac = tile->header->bvQuantFactor;
        uint16_t bmin[3], bmax[3];
        for (int k = 0; k < 3; ++k)
        {
            // The box is clamped to the tile, scaled to the tree's 16-bit grid and widened to make
            // up for rounding: the low end goes down to an even value, the high end gets one step
            // more and is made odd. With a factor of 10, offsets 3.7 and 5.2 become 36 and 53. The
            // negated comparisons send NaN to 0.
            const float lo = qfac * (Clamp(qmin[k], tbmin[k], tbmax[k]) - tbmin[k]);
            const float hi = qfac * (Clamp(qmax[k], tbmin[k], tbmax[k]) - tbmin[k]) + 1;
            bmin[k] = uint16_t((!(lo > 0) ? 0 : (lo > 65535 ? 65535 : int(lo))) & 0xfffe);
            bmax[k] = uint16_t((!(hi > 0) ? 0 : (hi > 65535 ? 65535 : int(hi))) | 1);
        }
        const int count = tile->header->bvNodeCount;
        int i = 0;
        // The tree is stored depth first, so the walk needs no stack. A leaf holds its polygon's
        // index, an inner node the negated jump over its subtree: a missed node with index -5
        // moves i on by 5, past its descendants, while a hit goes on to the next entry.
        while (i < count)
        {
            const NavMeshBVNode& node = tile->bvTree[i];
            const bool overlap = bmin[0] <= node.bmax[0] && bmax[0] >= node.bmin[0] && bmin[1] <= node.bmax[1] &&
                                 bmax[1] >= node.bmin[1] && bmin[2] <= node.bmax[2] && bmax[2] >= node.bmin[2];
            const bool isLeaf = node.index >= 0;
            if (isLeaf && overlap && tile->polys[node.index].GetType() == kNavMeshPolyGround)
                f(base | uint32_t(node.index), &tile->polys[node.index]);
            if (overlap || isLeaf)
                ++i;
            else
                i += -node.index;
        }
        return;
    }
    for (int i = 0; i < tile->header->polyCount; ++i)
    {
        const NavMeshPoly* poly = &tile->polys[i];
        if (poly->GetType() != kNavMeshPolyGround)
            continue;
        float bmin[3], bmax[3];
        Copy(bmin, Vertex(tile, poly->verts[0]));
        Copy(bmax, bmin);
        for (int j = 1; j < poly->vertCount; ++j)
        {
            const float* v = Vertex(tile, poly->verts[j]);
            for (int k = 0; k < 3; ++k)
            {
                bmin[k] = Min(bmin[k], v[k]);
                bmax[k] = Max(bmax[k], v[k]);
            }
        }
        if (OverlapBounds(qmin, qmax, bmin, bmax))
            f(base | uint32_t(i), poly);
    }
}

int TileCoord(float v)
{
    v = std::floor(v);
    if (!(v > float(INT_MIN)))
        return INT_MIN;
    if (v >= float(INT_MAX))
        return INT_MAX;
    return int(v);
}
}

NavHeightSource::~NavHeightSource() = default;
NavProfilerContext::~NavProfilerContext() = default;

// ---------------------------------------------------------------------------
// Filter

NavMeshQueryFilter::NavMeshQueryFilter() : m_IncludeFlags(0xFFFFFFFFu)
{
    for (float& c : m_AreaCost)
        c = 1.0f;
}

float NavMeshQueryFilter::GetAreaCost(int area) const
{
    if (area < 0 || area >= kNavMeshMaxAreas)
        return FLT_MAX;
    return m_AreaCost[area];
}

bool NavMeshQueryFilter::SetAreaCost(int area, float cost)
{
    if (area < 0 || area >= kNavMeshMaxAreas)
        return false;
    // The search's estimate is plain distance, so a cost below 1 makes it too high: 10 units at
    // cost 0.5 really cost 5 but are estimated at 9.99, and the route found may then not be the
    // cheapest.
    m_AreaCost[area] = cost;
    return true;
}

// ---------------------------------------------------------------------------
// Node pool and queue

uint32_t NavMeshNodePool::HashRef(NavMeshPolyRef ref)
{
    // Mixes the bits so that references differing in few of them spread over the buckets. The
    // unsigned arithmetic is meant to wrap, and lookups mask the result to get a bucket.
    uint32_t h = ~(ref * 0x7FFFu);
    h ^= h >> 10;
    h *= 9u;
    h ^= h >> 6;
    h += ~(h << 11);
    h ^= h >> 16;
    return h;
}

// Drops what the pool held and sets up maxNodes nodes in hashSize chains. Nodes are linked by
// 16-bit index, so the count stays at or below 0xFFFE and 0xFFFF is free to end a chain. hashSize
// must be a power of two because lookups mask with hashSize - 1. After a failed allocation the
// pool is empty.
bool NavMeshNodePool::Init(int maxNodes, int hashSize)
{
    Release();
    if (maxNodes <= 0 || maxNodes > 0xFFFE || hashSize <= 0)
        return false;
    m_Nodes = static_cast<NavMeshNode*>(NavMeshAllocate(sizeof(NavMeshNode) * size_t(maxNodes), kAlignObject));
    m_Next = static_cast<uint16_t*>(NavMeshAllocate(sizeof(uint16_t) * size_t(maxNodes), kAlignArray));
    m_First = static_cast<uint16_t*>(NavMeshAllocate(sizeof(uint16_t) * size_t(hashSize), kAlignArray));
    if (!m_Nodes || !m_Next || !m_First)
    {
        Release();
        return false;
    }
    m_MaxNodes = maxNodes;
    m_HashSize = hashSize;
    std::memset(m_First, 0xff, sizeof(uint16_t) * size_t(hashSize));
    std::memset(m_Next, 0xff, sizeof(uint16_t) * size_t(maxNodes));
    m_NodeCount = 0;
    return true;
}

void NavMeshNodePool::Release()
{
    NavMeshFree(m_Nodes);
    NavMeshFree(m_Next);
    NavMeshFree(m_First);
    m_Nodes = nullptr;
    m_Next = nullptr;
    m_First = nullptr;
    m_MaxNodes = 0;
    m_HashSize = 0;
    m_NodeCount = 0;
}

// Forgets the nodes by emptying the buckets alone. Old m_Next entries and node contents may stay,
// since GetNode rewrites the link and the search fields when it hands out a slot. Node pointers
// taken before the call then refer to slots that will be reused.
void NavMeshNodePool::Clear()
{
    if (m_First)
        std::memset(m_First, 0xff, sizeof(uint16_t) * size_t(m_HashSize));
    m_NodeCount = 0;
}

NavMeshNode* NavMeshNodePool::FindNode(NavMeshPolyRef id) const
{
    if (!m_First)
        return nullptr;
    uint16_t i = m_First[HashRef(id) & uint32_t(m_HashSize - 1)];
    while (i != kNullIndex)
    {
        if (m_Nodes[i].id == id)
            return &m_Nodes[i];
        i = m_Next[i];
    }
    return nullptr;
}

// Finds a polygon's node or takes the next free slot for it. A new node has no flags set, which is
// how ExpandNeighbour recognises it as fresh. Null means the pool is full or not set up. Slots do
// not move, so node pointers hold until Clear.
NavMeshNode* NavMeshNodePool::GetNode(NavMeshPolyRef id)
{
    if (!m_First)
        return nullptr;
    const uint32_t bucket = HashRef(id) & uint32_t(m_HashSize - 1);
    uint16_t i = m_First[bucket];
    while (i != kNullIndex)
    {
        if (m_Nodes[i].id == id)
            return &m_Nodes[i];
        i = m_Next[i];
    }
    if (m_NodeCount >= m_MaxNodes)
        return nullptr;
    i = uint16_t(m_NodeCount++);
    NavMeshNode* node = &m_Nodes[i];
    node->parentAndState = 0;
    node->cost = 0;
    node->total = 0;
    node->id = id;
    m_Next[i] = m_First[bucket];
    m_First[bucket] = i;
    return node;
}

// Builds a binary min-heap on total over the nodes of one pool. The node array is borrowed and
// turns a node pointer into its index, so the pool must be set up first and not again while the
// queue is in use.
bool NavMeshNodeQueue::Init(int capacity, const NavMeshNode* nodes)
{
    Release();
    if (capacity <= 0 || !nodes)
        return false;
    m_Heap = static_cast<NavMeshNode**>(NavMeshAllocate(sizeof(NavMeshNode*) * size_t(capacity + 1), kAlignObject));
    m_Positions = static_cast<int*>(NavMeshAllocate(sizeof(int) * size_t(capacity), kAlignArray));
    if (!m_Heap || !m_Positions)
    {
        Release();
        return false;
    }
    m_Nodes = nodes;
    m_Capacity = capacity;
    m_Size = 0;
    return true;
}

void NavMeshNodeQueue::Release()
{
    NavMeshFree(m_Heap);
    NavMeshFree(m_Positions);
    m_Heap = nullptr;
    m_Positions = nullptr;
    m_Nodes = nullptr;
    m_Capacity = 0;
    m_Size = 0;
}

// Moves a hole up from slot i, pulling each costlier parent down, and drops the node where its
// parent is no dearer. Slot i has parent (i - 1) / 2, so slot 4 looks at slot 1, then at slot 0.
void NavMeshNodeQueue::BubbleUp(int i, NavMeshNode* node)
{
    int parent = (i - 1) / 2;
    while (i > 0 && m_Heap[parent]->total > node->total)
    {
        Place(i, m_Heap[parent]);
        i = parent;
        parent = (i - 1) / 2;
    }
    Place(i, node);
}

// Sinks the hole to a leaf along the cheaper children without looking at the node, then lets
// BubbleUp raise the node to its place. Popping from totals 1, 3, 2, 7, 4 moves 2 to the root and
// puts 4 in slot 2, which leaves 2, 3, 4, 7.
void NavMeshNodeQueue::TrickleDown(int i, NavMeshNode* node)
{
    int child = i * 2 + 1;
    while (child < m_Size)
    {
        if (child + 1 < m_Size && m_Heap[child]->total > m_Heap[child + 1]->total)
            ++child;
        Place(i, m_Heap[child]);
        i = child;
        child = i * 2 + 1;
    }
    BubbleUp(i, node);
}

// Takes the node with the lowest total and refills the root with the last one. The heap must not
// be empty; nothing is checked here, and the search loop tests Empty first.
NavMeshNode* NavMeshNodeQueue::Pop()
{
    NavMeshNode* result = m_Heap[0];
    --m_Size;
    if (m_Size > 0)
        TrickleDown(0, m_Heap[m_Size]);
    return result;
}

void NavMeshNodeQueue::Push(NavMeshNode* node)
{
    // The search pushes a node only while it is not open and sizes the queue like the pool, so it
    // does not reach this limit.
    if (m_Size >= m_Capacity)
        return;
    ++m_Size;
    BubbleUp(m_Size - 1, node);
}

// Restores the order after a node's total has dropped; a raised total would have to move the other
// way, and ExpandNeighbour only lowers them. The slot is compared with the node because
// m_Positions can hold an old entry.
void NavMeshNodeQueue::Modify(NavMeshNode* node)
{
    const int i = m_Positions[node - m_Nodes];
    if (i >= 0 && i < m_Size && m_Heap[i] == node)
        BubbleUp(i, node);
}

// ---------------------------------------------------------------------------
// Creation

NavMeshQuery* NavMeshQuery::Create(const TiledNavMesh* mesh, int maxNodes)
{
    // Node indices are 16-bit, hence the upper limit. Zero nodes is allowed and gives a query for
    // point, move and ray work, on which InitSlicedFindPath fails.
    if (!mesh || maxNodes < 0 || maxNodes > 0xFFFE)
        return nullptr;
    void* block = NavMeshAllocate(sizeof(NavMeshQuery), kAlignObject);
    if (!block)
        return nullptr;
    // The object is constructed inside a block of the navigation allocator, so it must go through
    // Destroy, which calls the destructor and frees the block, and not through delete. The mesh is
    // borrowed and must outlive the query.
    NavMeshQuery* query = new (block) NavMeshQuery();
    query->m_Mesh = mesh;
    bool ok = query->m_TinyPool.Init(kSmallPoolNodes, 32);
    if (ok && maxNodes > 0)
    {
        // About four nodes share a bucket when the pool is full: 1000 nodes give 250, rounded up
        // to 256 buckets. Fewer than 4 nodes divide to 0, for which NextPow2 returns 0, and the
        // count is raised to 1.
        int buckets = int(NextPow2(uint32_t(maxNodes / 4)));
        if (buckets < 1)
            buckets = 1;
        // The open list is built on the pool's node array, so the pool comes first and && skips
        // the list when the pool fails.
        ok = query->m_NodePool.Init(maxNodes, buckets) &&
             query->m_OpenList.Init(maxNodes, query->m_NodePool.GetNodes());
        query->m_Heuristics = static_cast<float*>(NavMeshAllocate(sizeof(float) * size_t(maxNodes), kAlignArray));
        ok = ok && query->m_Heuristics;
    }
    if (!ok)
    {
        Destroy(query);
        return nullptr;
    }
    return query;
}

void NavMeshQuery::Destroy(NavMeshQuery* query)
{
    if (!query)
        return;
    query->~NavMeshQuery();
    NavMeshFree(query);
}

NavMeshQuery::~NavMeshQuery()
{
    m_TinyPool.Release();
    m_NodePool.Release();
    m_OpenList.Release();
    NavMeshFree(m_Heuristics);
}

// ---------------------------------------------------------------------------
// Helpers

inline bool NavMeshQuery::Resolve(NavMeshPolyRef ref, PolyView& view) const
{
    // Turns a reference into what it names: a polygon, or a dynamic connection when the mesh finds
    // no polygon for it. On success exactly one of poly and dynamic is set, and callers pick their
    // branch by that.
    view = PolyView();
    if (!ref)
        return false;
    if (!NavMeshStatusFailed(m_Mesh->GetTileAndPolyByRef(ref, &view.tile, &view.poly)))
        return true;
    view.poly = nullptr;
    view.dynamic = m_Mesh->GetDynamicConnection(ref);
    if (!view.dynamic)
        return false;
    view.tile = m_Mesh->GetTile(int(m_Mesh->DecodePolyIdTile(ref)));
    return true;
}

inline bool NavMeshQuery::PassView(const PolyView& view, const NavMeshQueryFilter& filter) const
{
    if (view.poly)
        return filter.PassFilter(view.poly);
    if (view.dynamic)
        return filter.PassDynamic(view.dynamic);
    return false;
}

inline float NavMeshQuery::CostOf(const PolyView& view, const NavMeshQueryFilter& filter) const
{
    // The result is a cost per unit of distance. A connection may carry its own, with -1 meaning
    // none, in which case its area's cost counts; an override of 0 is a real value and makes the
    // crossing free.
    if (view.dynamic)
    {
        if (view.dynamic->costOverride != -1.0f)
            return view.dynamic->costOverride;
        return filter.GetAreaCost(view.dynamic->area);
    }
    if (view.poly->GetType() == kNavMeshPolyOffMeshConnection)
    {
        if (const NavMeshOffMeshConnection* con =
                m_Mesh->GetOffMeshConnectionByRef(m_Mesh->GetPolyRefBase(view.tile) |
                                                  uint32_t(view.poly - view.tile->polys)))
            if (con->costOverride != -1.0f)
                return con->costOverride;
    }
    return filter.GetAreaCost(view.poly->GetArea());
}

inline float NavMeshQuery::Heuristic(NavMeshPolyRef ref, const PolyView& view) const
{
    // Estimates the distance left: from the nearer end for a dynamic connection, from the closest
    // surface point for a polygon. Since this does not depend on where the path enters,
    // ExpandNeighbour can compute it once per search and cache it.
    const float* end = m_Query.endPos;
    if (view.dynamic)
        return Min(Dist(end, &view.dynamic->snapped[0]), Dist(end, &view.dynamic->snapped[3]));
    if (!view.poly)
        return 0.0f;
    float closest[3];
    ClosestPointOnView(view, end, closest, true);
    return Dist(end, closest) * kHeuristicScale;
}

// ---------------------------------------------------------------------------
// Point queries

NavMeshStatus NavMeshQuery::FindNearestPoly(const float* center, const float* extents,
                                            const NavMeshQueryFilter& filter, NavMeshPolyRef* nearestRef,
                                            float* nearestPt) const
{
    // Success with reference 0 and the centre as point means that nothing suitable was found, so
    // callers must test the reference. The tile holding the centre is searched first, because a
    // near hit there shrinks the box and may rule out other tiles.
    if (!center || !extents || !nearestRef)
        return kNavMeshFailure | kNavMeshInvalidParam;
    *nearestRef = 0;
    float bmin[3], bmax[3];
    Sub(bmin, center, extents);
    Add(bmax, center, extents);
    float bestDist = FLT_MAX;
    NavMeshPolyRef best = 0;
    float bestPt[3];
    Copy(bestPt, center);

    const auto visitTile = [&](const NavMeshTile* tile) {
        ForEachPolyInBox(*m_Mesh, tile, bmin, bmax, [&](NavMeshPolyRef ref, const NavMeshPoly* poly) {
            if (!filter.PassFilter(poly))
                return;
            float pt[3];
            if (NavMeshStatusFailed(ClosestPointOnPoly(ref, center, pt)))
                return;
            // The distance is three-dimensional and uses the surface height, so a floor 0.2 below
            // beats one 3 above. A tie keeps the polygon seen first.
            const float d = DistSqr(center, pt);
            if (d < bestDist)
            {
                bestDist = d;
                best = ref;
                Copy(bestPt, pt);
            }
        });
        // Once something lies at distance r, a closer polygon should reach into the cube of
        // half-size r around the centre, so the box is cut to that. It only shrinks: extents of 5
        // and a hit at 2 leave 2 to each side.
        if (best)
        {
            const float r = std::sqrt(bestDist);
            for (int k = 0; k < 3; ++k)
            {
                bmin[k] = Max(bmin[k], center[k] - r);
                bmax[k] = Min(bmax[k], center[k] + r);
            }
        }
    };

    NavMeshTile* tiles[TiledNavMesh::kMaxNeighbourTiles];
    int cx, cy;
    m_Mesh->CalcTileLoc(center, &cx, &cy);
    int n = m_Mesh->GetTilesAt(cx, cy, tiles, TiledNavMesh::kMaxNeighbourTiles);
    for (int i = 0; i < n; ++i)
        visitTile(tiles[i]);

    int rminX, rminY, rmaxX, rmaxY;
    if (m_Mesh->GetTileRange(&rminX, &rminY, &rmaxX, &rmaxY))
    {
        const NavMeshParams& params = m_Mesh->GetParams();
        const auto range = [&](int& minx, int& miny, int& maxx, int& maxy) {
            minx = TileCoord((bmin[0] - params.origin[0]) / params.tileWidth);
            miny = TileCoord((bmin[2] - params.origin[2]) / params.tileHeight);
            maxx = TileCoord((bmax[0] - params.origin[0]) / params.tileWidth);
            maxy = TileCoord((bmax[2] - params.origin[2]) / params.tileHeight);
            // Only locations that can hold a tile are visited.
            minx = minx < rminX ? rminX : minx;
            miny = miny < rminY ? rminY : miny;
            maxx = maxx > rmaxX ? rmaxX : maxx;
            maxy = maxy > rmaxY ? rmaxY : maxy;
        };
        int minx, miny, maxx, maxy;
        range(minx, miny, maxx, maxy);
        const int64_t area = (int64_t(maxx) - minx + 1) * (int64_t(maxy) - miny + 1);
        if (area > int64_t(m_Mesh->GetTileCount()))
        {
            // A box over more grid places than there are tiles (tiny tiles,
            // far-flung ones): the tiles themselves are visited instead.
            for (int s = 0; s < m_Mesh->GetTileCount(); ++s)
            {
                const NavMeshTile* tile = m_Mesh->GetTile(s);
                if (!tile->header)
                    continue;
                const int x = tile->header->x, y = tile->header->y;
                if ((x == cx && y == cy) || x < minx || x > maxx || y < miny || y > maxy)
                    continue;
                visitTile(tile);
                range(minx, miny, maxx, maxy);
            }
        }
        else
        {
            // The limits are read again on each turn, so a box shrunk by visitTile ends the loops
            // early. The 64-bit counters can step past INT_MAX without overflow.
            for (int64_t y = miny; y <= maxy; ++y)
            {
                for (int64_t x = minx; x <= maxx; ++x)
                {
                    if (x == cx && y == cy)
                        continue;
                    n = m_Mesh->GetTilesAt(int(x), int(y), tiles, TiledNavMesh::kMaxNeighbourTiles);
                    for (int i = 0; i < n; ++i)
                    {
                        visitTile(tiles[i]);
                        range(minx, miny, maxx, maxy);
                    }
                }
            }
        }
    }
    *nearestRef = best;
    if (nearestPt)
        Copy(nearestPt, bestPt);
    return kNavMeshSuccess;
}

NavMeshStatus NavMeshQuery::ClosestPointImpl(NavMeshPolyRef ref, const float* pos, float* closest,
                                             bool withHeight) const
{
    PolyView view;
    if (!Resolve(ref, view))
        return kNavMeshFailure | kNavMeshInvalidParam;
    ClosestPointOnView(view, pos, closest, withHeight);
    return kNavMeshSuccess;
}

void NavMeshQuery::ClosestPointOnView(const PolyView& view, const float* pos, float* closest, bool withHeight) const
{
    // Brings pos to the nearest place the view covers. A connection offers just its two ends, the
    // first winning a tie. On a ground polygon, a point inside on the xz plane is kept and one
    // outside moves to the closest edge; the height is settled afterwards.
    const float* v0;
    const float* v1;
    if (view.dynamic)
    {
        v0 = &view.dynamic->snapped[0];
        v1 = &view.dynamic->snapped[3];
    }
    else if (view.poly->GetType() == kNavMeshPolyOffMeshConnection)
    {
        v0 = Vertex(view.tile, view.poly->verts[0]);
        v1 = Vertex(view.tile, view.poly->verts[1]);
    }
    else
    {
        // Straight from the tile's vertices: this runs for every polygon a
        // search reaches.
        const NavMeshPoly* poly = view.poly;
        const int nv = poly->vertCount;
        const float* v[kNavMeshVertsPerPoly];
        for (int i = 0; i < nv; ++i)
            v[i] = Vertex(view.tile, poly->verts[i]);
        bool inside = false;
        for (int i = 0, j = nv - 1; i < nv; j = i++)
        {
            if (((v[i][2] > pos[2]) != (v[j][2] > pos[2])) &&
                (pos[0] < (v[j][0] - v[i][0]) * (pos[2] - v[i][2]) / (v[j][2] - v[i][2]) + v[i][0]))
                inside = !inside;
        }
        if (inside)
            Copy(closest, pos);
        else
        {
            float best = FLT_MAX, bestT = 0;
            int bestEdge = 0;
            // j is the corner after i and wraps to 0, so bestEdge names the edge by its first
            // corner, as the interpolation below expects.
            for (int i = 0, j = 1; i < nv; ++i, j = (j + 1 == nv ? 0 : j + 1))
            {
                float t;
                const float d = DistancePtSegSqr2D(pos, v[i], v[j], t);
                if (d < best)
                {
                    best = d;
                    bestT = t;
                    bestEdge = i;
                }
            }
            Lerp(closest, v[bestEdge], v[(bestEdge + 1) % nv], bestT);
        }
        // Without height, y stays pos[1] for an inside point and is the edge's own height for an
        // outside one.
        if (!withHeight)
            return;
        float h;
        // The point is known to be on the polygon here, which allows PolyHeight its level-polygon
        // shortcut. When that fails on a tile with a height mesh, the polygon's corners, split as
        // a fan from corner 0, give the height; if no triangle holds the point, y stays as it was.
        if (!NavMeshStatusFailed(PolyHeight(view.tile, view.poly, closest, &h, true)))
            closest[1] = h;
        else if (view.tile->header->flags & kNavMeshTileHeightMesh)
        {
            for (int i = 1; i + 1 < nv; ++i)
            {
                if (ClosestHeightPointTriangle(closest, v[0], v[i], v[i + 1], h))
                {
                    closest[1] = h;
                    break;
                }
            }
        }
        return;
    }
    Copy(closest, DistSqr(pos, v0) <= DistSqr(pos, v1) ? v0 : v1);
}

NavMeshStatus NavMeshQuery::ClosestPointOnPoly(NavMeshPolyRef ref, const float* pos, float* closest) const
{
    return ClosestPointImpl(ref, pos, closest, true);
}

NavMeshStatus NavMeshQuery::ClosestPointOnPolyBoundary(NavMeshPolyRef ref, const float* pos, float* closest) const
{
    // A point inside the polygon comes back as it is and is not moved to an edge; y is not sampled
    // from the surface.
    return ClosestPointImpl(ref, pos, closest, false);
}

NavMeshStatus NavMeshQuery::GetPolyHeight(NavMeshPolyRef ref, const float* pos, float* height) const
{
    const NavMeshTile* tile;
    const NavMeshPoly* poly;
    const NavMeshStatus status = m_Mesh->GetTileAndPolyByRef(ref, &tile, &poly);
    if (NavMeshStatusFailed(status))
        return status;
    // Nothing shows yet that pos lies on the polygon, so onPolygon is false and a point off the
    // detail triangles makes the call fail.
    return PolyHeight(tile, poly, pos, height, false);
}

NavMeshStatus NavMeshQuery::PolyHeight(const NavMeshTile* tile, const NavMeshPoly* poly, const float* pos,
                                       float* height, bool onPolygon) const
{
    // Sources come in a fixed order: the line between a connection's ends, the installed height
    // source, then the tile's detail triangles. A height source replaces the detail triangles
    // altogether, so its failure is returned as it is.
    if (poly->GetType() == kNavMeshPolyOffMeshConnection)
    {
        const float* v0 = Vertex(tile, poly->verts[0]);
        const float* v1 = Vertex(tile, poly->verts[1]);
        const float d0 = Dist(pos, v0), d1 = Dist(pos, v1);
        // The height is shared out by the distances to both ends: ends at heights 0 and 4 that are
        // 1 and 3 units away give 0 + 4 * 1 / 4 = 1. A sum of 0 means that both ends sit on pos,
        // and the test avoids dividing by it.
        const float sum = d0 + d1;
        *height = sum > 0.0f ? v0[1] + (v1[1] - v0[1]) * d0 / sum : v0[1];
        return kNavMeshSuccess;
    }
    if (m_HeightSource)
        return m_HeightSource->GetHeight(tile, poly, pos, height);
    if (tile->header->flags & kNavMeshTileHeightMesh)
        return kNavMeshFailure;
    const int ip = int(poly - tile->polys);
    const NavMeshPolyDetail* dm = &tile->detailMeshes[ip];
    if (onPolygon && dm->vertCount == 0 && dm->triCount > 0)
    {
        // A point on the polygon, triangles over its own corners only: on a
        // level polygon the triangle that holds the point gives the corners'
        // height.
        const float y = Vertex(tile, poly->verts[0])[1];
        bool level = true;
        for (int i = 1; i < poly->vertCount && level; ++i)
            level = Vertex(tile, poly->verts[i])[1] == y;
        if (level)
        {
            *height = y;
            return kNavMeshSuccess;
        }
    }
    for (int j = 0; j < dm->triCount; ++j)
    {
        const NavMeshDetailTri& t = tile->detailTris[dm->triBase + j];
        const float* v[3];
        for (int k = 0; k < 3; ++k)
        {
            // Indices below the corner count name polygon corners, the others detail vertices:
            // with 4 corners, index 5 is detail vertex vertBase + 1.
            const int index = t.verts[k];
            v[k] = index < poly->vertCount ? Vertex(tile, poly->verts[index])
                                           : &tile->detailVerts[(dm->vertBase + uint32_t(index - poly->vertCount)) * 3];
        }
        float h;
        if (ClosestHeightPointTriangle(pos, v[0], v[1], v[2], h))
        {
            *height = h;
            return kNavMeshSuccess;
        }
    }
    return kNavMeshFailure | kNavMeshInvalidParam;
}

// ---------------------------------------------------------------------------
// Sliced path search

NavMeshStatus NavMeshQuery::InitSlicedFindPath(NavMeshPolyRef startRef, NavMeshPolyRef endRef,
                                               const float* startPos, const float* endPos,
                                               const NavMeshQueryFilter& filter)
{
    // An earlier search is dropped first, and the status stays a failure until the setup is
    // through, so an update after a failed start just returns that failure.
    m_Query = SlicedState();
    m_Query.status = kNavMeshFailure;
    PolyView startView, endView;
    if (!Resolve(startRef, startView) || !Resolve(endRef, endView) || !startPos || !endPos ||
        m_NodePool.GetMaxNodes() == 0)
    {
        m_Query.status = kNavMeshFailure | kNavMeshInvalidParam;
        return m_Query.status;
    }
    // The end polygon is not tested here. If the filter refuses it, ExpandNeighbour does not enter
    // it, and the search ends with the polygon of lowest estimate that it reached.
    if (!PassView(startView, filter))
        return kNavMeshFailure;
    m_Query.startRef = startRef;
    m_Query.endRef = endRef;
    Copy(m_Query.startPos, startPos);
    Copy(m_Query.endPos, endPos);
    // The filter is copied, so the caller may change or drop its own between slices.
    m_Query.filter = filter;
    if (startRef == endRef)
    {
        m_Query.status = kNavMeshSuccess;
        return kNavMeshSuccess;
    }
    m_NodePool.Clear();
    m_OpenList.Clear();
    NavMeshNode* start = m_NodePool.GetNode(startRef);
    Copy(start->pos, startPos);
    // Node indices count from 1, so 0 marks the root of the parent chain, and the heuristic cache
    // is addressed one lower.
    start->SetParent(0);
    start->cost = 0;
    start->total = Heuristic(startRef, startView);
    m_Heuristics[m_NodePool.GetNodeIndex(start) - 1] = start->total;
    start->parentAndState |= NavMeshNode::kOpen;
    m_OpenList.Push(start);
    m_Query.lastBestNode = start;
    m_Query.lastBestNodeCost = start->total;
    m_Query.status = kNavMeshInProgress;
    return m_Query.status;
}

void NavMeshQuery::ExpandNeighbour(NavMeshNode* best, const NavMeshPolyRef bestRef, const PolyView& bestView,
                                   NavMeshPolyRef parentRef, NavMeshPolyRef neighbourRef, const NavMeshLink* staticLink)
{
    // Tries one step from the best node to a neighbour. Going straight back to the polygon it came
    // from cannot pay off. staticLink is null for a dynamic link, whose portal must be looked up.
    if (!neighbourRef || neighbourRef == parentRef)
        return;
    PolyView view;
    if (!Resolve(neighbourRef, view) || !PassView(view, m_Query.filter))
        return;
    NavMeshNode* node = m_NodePool.GetNode(neighbourRef);
    if (!node)
    {
        // The search goes on with the nodes it has; the flag reaches the final status to tell that
        // the path may be worse or incomplete.
        m_Query.status |= kNavMeshOutOfNodes;
        return;
    }
    float* cachedHeuristic = &m_Heuristics[m_NodePool.GetNodeIndex(node) - 1];
    // A fresh node is neither open nor closed. Its position is set on this first visit and kept,
    // even if a cheaper way in through another portal turns up later.
    const bool fresh = (node->parentAndState & (NavMeshNode::kOpen | NavMeshNode::kClosed)) == 0;
    if (fresh)
    {
        float left[3], right[3];
        uint8_t fromType, toType;
        if (staticLink && view.poly && view.poly->GetType() == kNavMeshPolyGround &&
            bestView.poly->GetType() == kNavMeshPolyGround)
            PortalOfLink(bestView.tile, bestView.poly, *staticLink, left, right);
        else if (NavMeshStatusFailed(GetPortalPoints(bestRef, neighbourRef, left, right, &fromType, &toType)))
        {
            Copy(left, best->pos);
            Copy(right, best->pos);
        }
        {
            float d[3], lp[3];
            Sub(d, right, left);
            Sub(lp, best->pos, left);
            // The node sits on the portal at the point nearest to the previous node, held 5% of
            // the length off each end. On a portal from x = 0 to 10 with the previous node at x =
            // -3, t is 0.05 and the node lands at 0.5. A portal up to 0.01 long counts as a point.
            const float len2 = Dot(d, d);
            if (len2 <= 1e-4f)
                Copy(node->pos, left);
            else
            {
                const float t = Clamp(Dot(d, lp) / len2, 0.05f, 0.95f);
                Mad(node->pos, left, d, t);
            }
        }
    }
    // The stretch between the two positions crosses the best polygon, so its cost applies and not
    // the neighbour's: 4 units at cost 2 add 8.
    float cost = best->cost + Dist(node->pos, best->pos) * CostOf(bestView, m_Query.filter);
    float heuristic;
    if (neighbourRef == m_Query.endRef)
    {
        // The goal polygon also pays for the last stretch to the end position, which completes the
        // total and leaves nothing to estimate.
        cost += Dist(m_Query.endPos, node->pos) * CostOf(view, m_Query.filter);
        heuristic = 0.0f;
    }
    else
    {
        // A polygon's distance to the goal does not change during a search.
        if (fresh)
            *cachedHeuristic = Heuristic(neighbourRef, view);
        heuristic = *cachedHeuristic;
    }
    // Remembers the node with the smallest estimate, which is where a partial path will end. A tie
    // keeps the earlier one.
    if (heuristic < m_Query.lastBestNodeCost)
    {
        m_Query.lastBestNodeCost = heuristic;
        m_Query.lastBestNode = node;
    }
    const float total = cost + heuristic;
    // A node already known is taken up again only when this way is cheaper. That includes closed
    // nodes, which are reopened, because the fixed portal positions do not guarantee that the
    // first way found is the best.
    if (node->IsOpen() && total >= node->total)
        return;
    if (node->IsClosed() && total >= node->total)
        return;
    node->SetParent(m_NodePool.GetNodeIndex(best));
    node->id = neighbourRef;
    node->parentAndState &= ~NavMeshNode::kClosed;
    node->cost = cost;
    node->total = total;
    if (node->IsOpen())
        m_OpenList.Modify(node);
    else
    {
        node->parentAndState |= NavMeshNode::kOpen;
        m_OpenList.Push(node);
    }
}

NavMeshStatus NavMeshQuery::UpdateSlicedFindPath(int maxIter, int* doneIters)
{
    int iter = 0;
    // Runs at most maxIter expansions per call. A search that has finished or failed returns its
    // status unchanged and reports 0 iterations, so calling once too often does no harm.
    if (!NavMeshStatusInProgress(m_Query.status))
    {
        if (doneIters)
            *doneIters = 0;
        return m_Query.status;
    }
    PolyView check;
    // The mesh may change between slices, so both ends must still resolve; the polygons popped
    // below are checked for the same reason.
    if (!Resolve(m_Query.startRef, check) || !Resolve(m_Query.endRef, check))
    {
        m_Query.status = kNavMeshFailure;
        if (doneIters)
            *doneIters = 0;
        return m_Query.status;
    }
    while (iter < maxIter && !m_OpenList.Empty())
    {
        ++iter;
        NavMeshNode* best = m_OpenList.Pop();
        best->parentAndState &= ~NavMeshNode::kOpen;
        best->parentAndState |= NavMeshNode::kClosed;
        const NavMeshPolyRef bestRef = best->id;
        // The goal ends the search when it is popped, not when it is first reached, as a cheaper
        // way in could still turn up before that.
        if (bestRef == m_Query.endRef)
        {
            m_Query.lastBestNode = best;
            m_Query.status = kNavMeshSuccess | (m_Query.status & kNavMeshStatusDetailMask);
            if (doneIters)
                *doneIters = iter;
            return m_Query.status;
        }
        PolyView bestView;
        if (!Resolve(bestRef, bestView))
        {
            m_Query.status = kNavMeshFailure;
            if (doneIters)
                *doneIters = iter;
            return m_Query.status;
        }
        NavMeshPolyRef parentRef = 0;
        if (const NavMeshNode* parent = m_NodePool.GetNodeAtIndex(best->Parent()))
        {
            parentRef = parent->id;
            PolyView parentView;
            if (!Resolve(parentRef, parentView))
            {
                m_Query.status = kNavMeshFailure;
                if (doneIters)
                    *doneIters = iter;
                return m_Query.status;
            }
        }
        int32_t firstDynamic;
        if (bestView.poly)
        {
            const NavMeshDynamicTable* table = m_Mesh->GetDynamicTable(int(m_Mesh->DecodePolyIdTile(bestRef)));
            const uint32_t ip = m_Mesh->DecodePolyIdPoly(bestRef);
            // A polygon's dynamic links start in a side table of its tile, where -1 stands for
            // none; a dynamic connection carries the head of its own chain.
            firstDynamic = table->polyLinks && ip < uint32_t(table->polyCount) ? table->polyLinks[ip] : -1;
        }
        else
            firstDynamic = bestView.dynamic->firstLink;
        int steps = 0;
        for (int32_t i = firstDynamic; i != -1 && steps < kMaxWalkSteps; ++steps)
        {
            const NavMeshLink* link = m_Mesh->GetDynamicLink(bestRef, i);
            if (!link)
                break;
            ExpandNeighbour(best, bestRef, bestView, parentRef, link->ref, nullptr);
            i = int32_t(link->next);
        }
        if (bestView.poly)
        {
            for (uint32_t i = bestView.poly->firstLink; i != kNavMeshNullLink; i = bestView.tile->links[i].next)
                ExpandNeighbour(best, bestRef, bestView, parentRef, bestView.tile->links[i].ref,
                                &bestView.tile->links[i]);
        }
    }
    // An empty open list is a success as well: the search has nothing left to try, and
    // FinalizeSlicedFindPath marks the path as partial when it does not end at the goal.
    if (m_OpenList.Empty())
        m_Query.status = kNavMeshSuccess | (m_Query.status & kNavMeshStatusDetailMask);
    if (doneIters)
        *doneIters = iter;
    return m_Query.status;
}

// Writes the chain ending at endNode from the start onwards by turning its parent links around
// first. That destroys the search tree, so both finalizers reset the state afterwards. When
// maxPath is too small the beginning is kept: A, B, C with room for 2 gives A, B and
// kNavMeshBufferTooSmall.
NavMeshStatus NavMeshQuery::WritePath(NavMeshNode* endNode, NavMeshPolyRef* path, int* pathCount, int maxPath)
{
    // Reverse the parent chain so that it runs from the start.
    NavMeshNode* prev = nullptr;
    NavMeshNode* node = endNode;
    // A chain longer than the pool would have to contain a loop; the guard ends the walk then.
    int guard = 0;
    do
    {
        NavMeshNode* next = m_NodePool.GetNodeAtIndex(node->Parent());
        node->SetParent(m_NodePool.GetNodeIndex(prev));
        prev = node;
        node = next;
    } while (node && ++guard <= m_NodePool.GetMaxNodes());
    NavMeshStatus detail = 0;
    int n = 0;
    node = prev;
    while (node)
    {
        if (n >= maxPath)
        {
            detail |= kNavMeshBufferTooSmall;
            break;
        }
        path[n++] = node->id;
        node = m_NodePool.GetNodeAtIndex(node->Parent());
    }
    *pathCount = n;
    return detail;
}

NavMeshStatus NavMeshQuery::FinalizeSlicedFindPath(NavMeshPolyRef* path, int* pathCount, int maxPath)
{
    if (pathCount)
        *pathCount = 0;
    // A search still in progress is accepted too and yields the way to the best polygon so far.
    // The sliced state is gone after this call, whether it succeeds or not, so a new
    // InitSlicedFindPath must follow.
    if (NavMeshStatusFailed(m_Query.status) || !path || !pathCount || maxPath <= 0)
    {
        m_Query = SlicedState();
        return kNavMeshFailure;
    }
    NavMeshStatus detail = m_Query.status & kNavMeshStatusDetailMask;
    if (m_Query.startRef == m_Query.endRef)
    {
        path[0] = m_Query.startRef;
        *pathCount = 1;
    }
    else
    {
        if (m_Query.lastBestNode->id != m_Query.endRef)
            detail |= kNavMeshPartialResult;
        detail |= WritePath(m_Query.lastBestNode, path, pathCount, maxPath);
    }
    m_Query = SlicedState();
    return kNavMeshSuccess | detail;
}

NavMeshStatus NavMeshQuery::FinalizeSlicedFindPathPartial(const NavMeshPolyRef* existing, int existingSize,
                                                          NavMeshPolyRef* path, int* pathCount, int maxPath)
{
    if (pathCount)
        *pathCount = 0;
    if (!existing || existingSize <= 0 || !path || !pathCount || maxPath <= 0 ||
        NavMeshStatusFailed(m_Query.status))
    {
        m_Query = SlicedState();
        return kNavMeshFailure;
    }
    NavMeshStatus detail = m_Query.status & kNavMeshStatusDetailMask;
    if (m_Query.startRef == m_Query.endRef)
    {
        path[0] = m_Query.startRef;
        *pathCount = 1;
    }
    else
    {
        // The path ends at the farthest polygon of the existing path that this search has seen,
        // instead of the one nearest to the goal. If existing is A, B, C, D and the search reached
        // B and C, the result leads to C. Having seen none of them is a failure.
        NavMeshNode* node = nullptr;
        for (int i = existingSize - 1; i >= 0 && !node; --i)
            node = m_NodePool.FindNode(existing[i]);
        if (!node)
        {
            m_Query = SlicedState();
            return kNavMeshFailure;
        }
        detail |= WritePath(node, path, pathCount, maxPath);
    }
    m_Query = SlicedState();
    return kNavMeshSuccess | detail;
}

// ---------------------------------------------------------------------------
// Straight path

namespace
{
// Collects corners in the caller's arrays, of which flags and refs may be null. Append writes
// before it tests for room, so after a false it must not be called again. With max 2, start and
// end are both stored, yet the second Append returns false and FindStraightPath still reports
// kNavMeshBufferTooSmall.
struct StraightPathWriter
{
    float* points;
    uint8_t* flags;
    NavMeshPolyRef* refs;
    int count;
    int max;

    /// False once the buffer is full. A point equal to the last one only
    /// replaces its flag and polygon.
    bool Append(const float* pos, uint8_t flag, NavMeshPolyRef ref)
    {
        if (count > 0 && Equal(&points[(count - 1) * 3], pos))
        {
            if (flags)
                flags[count - 1] = flag;
            if (refs)
                refs[count - 1] = ref;
            return true;
        }
        Copy(&points[count * 3], pos);
        if (flags)
            flags[count] = flag;
        if (refs)
            refs[count] = ref;
        ++count;
        return count < max;
    }
};
}

NavMeshStatus NavMeshQuery::FindStraightPath(const float* startPos, const float* endPos, const NavMeshPolyRef* path,
                                             int pathSize, float* straightPath, uint8_t* straightPathFlags,
                                             NavMeshPolyRef* straightPathRefs, int* straightPathCount,
                                             int maxStraightPath) const
{
    if (straightPathCount)
        *straightPathCount = 0;
    if (!startPos || !endPos || !path || pathSize <= 0 || !path[0] || !straightPath || !straightPathCount ||
        maxStraightPath <= 0)
        return kNavMeshFailure | kNavMeshInvalidParam;
    StraightPathWriter out{straightPath, straightPathFlags, straightPathRefs, 0, maxStraightPath};
    const auto finish = [&](NavMeshStatus detail) {
        *straightPathCount = out.count;
        return kNavMeshSuccess | detail;
    };
    if (!out.Append(startPos, kNavMeshStraightPathStart, path[0]))
        return finish(kNavMeshBufferTooSmall);

    // Pulls a string through the portals of the path. The funnel is the wedge from the apex, the
    // last fixed corner, through the tightest left and right ends so far. When one side would
    // cross the other, the point of that other side becomes a corner and the next apex.
    float portalApex[3], portalLeft[3], portalRight[3];
    Copy(portalApex, startPos);
    Copy(portalLeft, startPos);
    Copy(portalRight, startPos);
    int apexIndex = 0, leftIndex = 0, rightIndex = 0;
    uint8_t leftPolyType = 0, rightPolyType = 0;
    // The references and types kept with each side describe the polygon entered through its portal
    // and go out with the corner if that side becomes one.
    NavMeshPolyRef leftPolyRef = path[0], rightPolyRef = path[0];

    int steps = 0;
    for (int i = 0; i < pathSize && steps < kMaxWalkSteps; ++i, ++steps)
    {
        float left[3], right[3];
        uint8_t fromType = 0, toType = 0;
        if (i + 1 < pathSize)
        {
            if (NavMeshStatusFailed(GetPortalPoints(path[i], path[i + 1], left, right, &fromType, &toType)))
            {
                // A path broken at this step ends early: the goal is brought to path[i] and the
                // result is marked as partial.
                float closest[3];
                if (NavMeshStatusFailed(ClosestPointOnPolyBoundary(path[i], endPos, closest)))
                    Copy(closest, portalApex);
                const bool room = out.Append(closest, 0, path[i]);
                return finish(kNavMeshPartialResult | (room ? 0 : kNavMeshBufferTooSmall));
            }
            if (i == 0)
            {
                // With the start within 0.001 of the first portal, the funnel would open as a
                // nearly flat wedge, so that portal is skipped.
                float t;
                if (DistancePtSegSqr2D(portalApex, left, right, t) < 1e-6f)
                    continue;
            }
        }
        else
        {
            // The goal serves as a last portal of zero width, which brings out the corners still
            // needed before it.
            Copy(left, endPos);
            Copy(right, endPos);
            toType = kNavMeshPolyGround;
        }

        // The right side of the funnel.
        if (TriArea2D(portalApex, portalRight, right) <= 0.0f)
        {
            // The new right end lies on the right side or to its left. It narrows the funnel while
            // it stays right of the left side, or when the funnel has no width yet because the
            // apex equals the right point. Otherwise the way bends around the left point.
            if (Equal(portalApex, portalRight) || TriArea2D(portalApex, portalLeft, right) > 0.0f)
            {
                Copy(portalRight, right);
                rightPolyRef = (i + 1 < pathSize) ? path[i + 1] : 0;
                rightPolyType = toType;
                rightIndex = i;
            }
            else
            {
                Copy(portalApex, portalLeft);
                apexIndex = leftIndex;
                const uint8_t flag =
                    leftPolyType == kNavMeshPolyOffMeshConnection ? kNavMeshStraightPathOffMeshConnection : 0;
                if (!out.Append(portalApex, flag, leftPolyRef))
                    return finish(kNavMeshBufferTooSmall);
                Copy(portalLeft, portalApex);
                Copy(portalRight, portalApex);
                leftIndex = rightIndex = apexIndex;
                // Scanning resumes just after the portal that gave the corner: with apexIndex 3,
                // the loop's increment makes i 4. Later portals were judged from the old apex and
                // must be measured again. The steps counter bounds these restarts.
                i = apexIndex;
                continue;
            }
        }
        // The left side of the funnel.
        if (TriArea2D(portalApex, portalLeft, left) >= 0.0f)
        {
            // Mirror image of the right side, with the signs turned.
            if (Equal(portalApex, portalLeft) || TriArea2D(portalApex, portalRight, left) < 0.0f)
            {
                Copy(portalLeft, left);
                leftPolyRef = (i + 1 < pathSize) ? path[i + 1] : 0;
                leftPolyType = toType;
                leftIndex = i;
            }
            else
            {
                Copy(portalApex, portalRight);
                apexIndex = rightIndex;
                const uint8_t flag =
                    rightPolyType == kNavMeshPolyOffMeshConnection ? kNavMeshStraightPathOffMeshConnection : 0;
                if (!out.Append(portalApex, flag, rightPolyRef))
                    return finish(kNavMeshBufferTooSmall);
                Copy(portalLeft, portalApex);
                Copy(portalRight, portalApex);
                leftIndex = rightIndex = apexIndex;
                i = apexIndex;
                continue;
            }
        }
    }
    const bool room = out.Append(endPos, kNavMeshStraightPathEnd, 0);
    return finish(room ? 0 : kNavMeshBufferTooSmall);
}

// ---------------------------------------------------------------------------
// Portals

NavMeshStatus NavMeshQuery::GetPortalPoints(NavMeshPolyRef from, NavMeshPolyRef to, float* left, float* right,
                                            uint8_t* fromType, uint8_t* toType) const
{
    // left and right are the portal's ends as seen when going from one polygon into the other;
    // portals of connections are points, with both ends equal. fromType and toType must not be
    // null and are written even if no link is found afterwards.
    PolyView fromView, toView;
    if (!Resolve(from, fromView) || !Resolve(to, toView))
        return kNavMeshFailure | kNavMeshInvalidParam;
    *fromType = fromView.dynamic ? uint8_t(kNavMeshPolyOffMeshConnection) : uint8_t(fromView.poly->GetType());
    *toType = toView.dynamic ? uint8_t(kNavMeshPolyOffMeshConnection) : uint8_t(toView.poly->GetType());

    if (fromView.dynamic || toView.dynamic)
    {
        // Through the dynamic links of the from-polygon (or connection).
        const NavMeshDynamicConnection* con = fromView.dynamic ? fromView.dynamic : toView.dynamic;
        int steps = 0;
        for (int32_t i = m_Mesh->GetFirstDynamicLink(from); i != -1 && steps < kMaxWalkSteps; ++steps)
        {
            const NavMeshLink* link = m_Mesh->GetDynamicLink(from, i);
            if (!link)
                break;
            if (link->ref == to)
            {
                // The link's edge tells which end of the connection it belongs to: 0 for the first
                // snapped point, otherwise the second, three floats on.
                const float* p = &con->snapped[(link->edge ? 1 : 0) * 3];
                Copy(left, p);
                Copy(right, p);
                return kNavMeshSuccess;
            }
            i = int32_t(link->next);
        }
        return kNavMeshFailure | kNavMeshInvalidParam;
    }

    const NavMeshLink* link = nullptr;
    for (uint32_t i = fromView.poly->firstLink; i != kNavMeshNullLink; i = fromView.tile->links[i].next)
    {
        if (fromView.tile->links[i].ref == to)
        {
            link = &fromView.tile->links[i];
            break;
        }
    }
    if (!link)
        return kNavMeshFailure | kNavMeshInvalidParam;

    if (fromView.poly->GetType() == kNavMeshPolyOffMeshConnection)
    {
        const int v = link->edge ? 1 : 0;
        Copy(left, Vertex(fromView.tile, fromView.poly->verts[v]));
        Copy(right, left);
        return kNavMeshSuccess;
    }
    if (toView.poly->GetType() == kNavMeshPolyOffMeshConnection)
    {
        // Which end of the connection is entered is read from the connection's own link back to
        // the ground polygon; without that link there is no portal.
        for (uint32_t i = toView.poly->firstLink; i != kNavMeshNullLink; i = toView.tile->links[i].next)
        {
            if (toView.tile->links[i].ref == from)
            {
                const int v = toView.tile->links[i].edge ? 1 : 0;
                Copy(left, Vertex(toView.tile, toView.poly->verts[v]));
                Copy(right, left);
                return kNavMeshSuccess;
            }
        }
        return kNavMeshFailure | kNavMeshInvalidParam;
    }
    PortalOfLink(fromView.tile, fromView.poly, *link, left, right);
    return kNavMeshSuccess;
}

void NavMeshQuery::PortalOfLink(const NavMeshTile* tile, const NavMeshPoly* poly, const NavMeshLink& link,
                                float* left, float* right)
{
    // Links between tiles may cover part of an edge, with bmin and bmax in 255ths of its length.
    // On an edge 10 long, 51 and 204 cut the portal to the stretch from 2 to 8. Links inside a
    // tile span the whole edge.
    const int nv = poly->vertCount;
    const float* v0 = Vertex(tile, poly->verts[link.edge]);
    const float* v1 = Vertex(tile, poly->verts[(link.edge + 1) % nv]);
    Copy(left, v0);
    Copy(right, v1);
    if (link.side != kNavMeshSameTile && (link.bmin != 0 || link.bmax != 255))
    {
        const float s = 1.0f / 255.0f;
        Lerp(left, v0, v1, Max(0.0f, link.bmin * s));
        Lerp(right, v0, v1, Min(1.0f, link.bmax * s));
    }
}

// ---------------------------------------------------------------------------
// Surface moves

NavMeshStatus NavMeshQuery::MoveAlongSurface(NavMeshPolyRef startRef, const float* startPos, const float* endPos,
                                             const NavMeshQueryFilter& filter, float* resultPos,
                                             NavMeshPolyRef* visited, int* visitedCount, int maxVisited)
{
    // Slides from start towards end over polygons the filter allows. A breadth-first flood looks
    // for the polygon that holds the end; failing that, the point closest to the end on an edge
    // seen is the result. Its y comes from endPos or from the edge, not from the surface, and
    // visited lists the polygons from start to result.
    if (visitedCount)
        *visitedCount = 0;
    const NavMeshTile* startTile;
    const NavMeshPoly* startPoly;
    if (!startPos || !endPos || !resultPos || !visited || !visitedCount || maxVisited < 0 ||
        NavMeshStatusFailed(m_Mesh->GetTileAndPolyByRef(startRef, &startTile, &startPoly)))
        return kNavMeshFailure | kNavMeshInvalidParam;
    if (!filter.PassFilter(startPoly))
        return kNavMeshFailure;

    NavMeshNode* queue[kLocalSearchNodes];
    int head = 0, tail = 0;
    m_TinyPool.Clear();
    NavMeshNode* startNode = m_TinyPool.GetNode(startRef);
    startNode->SetParent(0);
    startNode->cost = 0;
    startNode->total = 0;
    // Closed means already queued here, so that a polygon enters the queue once.
    startNode->parentAndState |= NavMeshNode::kClosed;
    queue[tail++] = startNode;

    float bestPos[3];
    Copy(bestPos, startPos);
    float bestDist = FLT_MAX;
    NavMeshNode* bestNode = startNode;
    float searchPos[3];
    Lerp(searchPos, startPos, endPos, 0.5f);
    // The flood crosses only edges that touch the circle around the middle of the move, with a
    // small margin: going from x = 0 to x = 4 gives centre 2 and radius 2.001. This keeps the
    // search local.
    const float searchRad = Dist(startPos, endPos) * 0.5f + 0.001f;
    const float searchRadSqr = searchRad * searchRad;

    float verts[kNavMeshVertsPerPoly * 3];
    while (head < tail)
    {
        NavMeshNode* cur = queue[head++];
        const NavMeshTile* tile;
        const NavMeshPoly* poly;
        if (NavMeshStatusFailed(m_Mesh->GetTileAndPolyByRef(cur->id, &tile, &poly)))
            continue;
        const int nv = CopyPolyVerts(tile, poly, verts);
        if (PointInPolygon(endPos, verts, nv))
        {
            bestNode = cur;
            Copy(bestPos, endPos);
            break;
        }
        const NavMeshPolyRef base = m_Mesh->GetPolyRefBase(tile);
        for (int j = 0; j < nv; ++j)
        {
            NavMeshPolyRef neis[8];
            int nneis = 0;
            // A border edge can lead to several polygons of the next tile, of which up to 8 are
            // taken. An inner edge has one neighbour, stored as its index plus one so that 0 can
            // mean a wall.
            if (poly->neis[j] & kNavMeshExternalLink)
            {
                for (uint32_t k = poly->firstLink; k != kNavMeshNullLink; k = tile->links[k].next)
                {
                    const NavMeshLink& link = tile->links[k];
                    if (link.edge != j || !link.ref)
                        continue;
                    const NavMeshTile* neiTile;
                    const NavMeshPoly* neiPoly;
                    if (NavMeshStatusFailed(m_Mesh->GetTileAndPolyByRef(link.ref, &neiTile, &neiPoly)))
                        continue;
                    if (filter.PassFilter(neiPoly) && nneis < 8)
                        neis[nneis++] = link.ref;
                }
            }
            else if (poly->neis[j])
            {
                const NavMeshPolyRef ref = base | uint32_t(poly->neis[j] - 1);
                if (filter.PassFilter(&tile->polys[poly->neis[j] - 1]))
                    neis[nneis++] = ref;
            }
            const float* vj = &verts[j * 3];
            const float* vi = &verts[((j + 1) % nv) * 3];
            float tseg;
            // Portals count as well as walls, so the best point can lie on an edge whose far side
            // was not entered.
            const float distSqr = DistancePtSegSqr2D(endPos, vj, vi, tseg);
            if (distSqr < bestDist)
            {
                Lerp(bestPos, vj, vi, tseg);
                bestDist = distSqr;
                bestNode = cur;
            }
            for (int k = 0; k < nneis; ++k)
            {
                // Null means that the tiny pool is full; the neighbour is then left out, and the
                // move may end at this edge.
                NavMeshNode* neighbour = m_TinyPool.GetNode(neis[k]);
                if (!neighbour || neighbour->IsClosed())
                    continue;
                if (DistancePtSegSqr2D(searchPos, vj, vi, tseg) > searchRadSqr)
                    continue;
                if (tail < kLocalSearchNodes)
                {
                    neighbour->SetParent(m_TinyPool.GetNodeIndex(cur));
                    neighbour->parentAndState |= NavMeshNode::kClosed;
                    queue[tail++] = neighbour;
                }
            }
        }
    }

    NavMeshStatus detail = 0;
    // The chain from the best polygon back to the start, reversed.
    NavMeshNode* prev = nullptr;
    NavMeshNode* node = bestNode;
    do
    {
        NavMeshNode* next = m_TinyPool.GetNodeAtIndex(node->Parent());
        node->SetParent(m_TinyPool.GetNodeIndex(prev));
        prev = node;
        node = next;
    } while (node);
    int n = 0;
    node = prev;
    while (node)
    {
        if (n >= maxVisited)
        {
            detail |= kNavMeshBufferTooSmall;
            break;
        }
        visited[n++] = node->id;
        node = m_TinyPool.GetNodeAtIndex(node->Parent());
    }
    Copy(resultPos, bestPos);
    *visitedCount = n;
    return kNavMeshSuccess | detail;
}

// ---------------------------------------------------------------------------
// Ray casts

namespace
{
/// Whether a border link's partial portal holds the crossing point.
bool CrossesPartialPortal(const NavMeshLink& link, const float* v0, const float* v1, const float* startPos,
                          const float* endPos, float tmax)
{
    // A link inside a tile or over the full range takes the whole edge. Otherwise the crossing is
    // compared along the border's axis: z for sides 0 and 4, x for sides 2 and 6. On an edge from
    // z = 0 to 10 with bmin 0 and bmax 127, the opening ends near 4.98, so a crossing at 3 passes
    // and one at 7 does not.
    if (link.side == kNavMeshSameTile || (link.bmin == 0 && link.bmax == 255))
        return true;
    const float s = 1.0f / 255.0f;
    int u;
    if (link.side == 0 || link.side == 4)
        u = 2;
    else if (link.side == 2 || link.side == 6)
        u = 0;
    else
        return false;
    float lmin = v0[u] + (v1[u] - v0[u]) * (link.bmin * s);
    float lmax = v0[u] + (v1[u] - v0[u]) * (link.bmax * s);
    if (lmin > lmax)
    {
        const float t = lmin;
        lmin = lmax;
        lmax = t;
    }
    const float x = startPos[u] + (endPos[u] - startPos[u]) * tmax;
    return x >= lmin && x <= lmax;
}
}

NavMeshStatus NavMeshQuery::Raycast(NavMeshPolyRef startRef, const float* startPos, const float* endPos,
                                    const NavMeshQueryFilter& filter, float* t, float* hitNormal, float* hitPos,
                                    NavMeshPolyRef* path, int* pathCount, int maxPath) const
{
    if (pathCount)
        *pathCount = 0;
    // Follows the segment from polygon to polygon on the xz plane. t comes back as FLT_MAX when
    // the end is reached, otherwise as the fraction of the segment covered. A full path array sets
    // a flag but does not stop the cast.
    if (!startPos || !endPos || !t || !hitNormal || !m_Mesh->IsValidPolyRef(startRef))
        return kNavMeshFailure | kNavMeshInvalidParam;
    *t = 0;
    Set(hitNormal, 0, 0, 0);
    if (hitPos)
        Copy(hitPos, startPos);
    NavMeshStatus detail = 0;
    int n = 0;
    float verts[kNavMeshVertsPerPoly * 3];
    NavMeshPolyRef curRef = startRef;
    for (int steps = 0; curRef && steps < kMaxWalkSteps; ++steps)
    {
        const NavMeshTile* tile;
        const NavMeshPoly* poly;
        if (NavMeshStatusFailed(m_Mesh->GetTileAndPolyByRef(curRef, &tile, &poly)))
            break;
        const int nv = CopyPolyVerts(tile, poly, verts);
        float tmin, tmax;
        int segMin, segMax;
        if (!IntersectSegmentPoly2D(startPos, endPos, verts, nv, tmin, tmax, segMin, segMax))
            break;
        if (path)
        {
            if (n < maxPath)
                path[n++] = curRef;
            else
                detail |= kNavMeshBufferTooSmall;
        }
        if (tmax > *t)
            *t = tmax;
        if (segMax == -1)
        {
            *t = FLT_MAX;
            if (hitPos)
                Copy(hitPos, endPos);
            if (pathCount)
                *pathCount = n;
            return kNavMeshSuccess | detail;
        }
        const float* v0 = &verts[segMax * 3];
        const float* v1 = &verts[((segMax + 1) % nv) * 3];
        NavMeshPolyRef nextRef = 0;
        for (uint32_t i = poly->firstLink; i != kNavMeshNullLink; i = tile->links[i].next)
        {
            const NavMeshLink& link = tile->links[i];
            if (link.edge != segMax)
                continue;
            const NavMeshTile* nextTile;
            const NavMeshPoly* nextPoly;
            if (NavMeshStatusFailed(m_Mesh->GetTileAndPolyByRef(link.ref, &nextTile, &nextPoly)))
                continue;
            // Off-mesh connections are not followed, and a polygon the filter refuses turns its
            // edge into a wall.
            if (nextPoly->GetType() != kNavMeshPolyGround || !filter.PassFilter(nextPoly))
                continue;
            if (CrossesPartialPortal(link, v0, v1, startPos, endPos, tmax))
            {
                nextRef = link.ref;
                break;
            }
        }
        if (!nextRef)
        {
            // The normal is the edge direction turned by a quarter: v0 at x = -1, z = 1 and v1 at
            // x = 1, z = 1 give (0, 0, -1), which faces back into a polygon on the lower z side.
            // An edge without length leaves it zero.
            const float dx = v1[0] - v0[0], dz = v1[2] - v0[2];
            const float len = std::sqrt(dx * dx + dz * dz);
            if (len > 0.0f)
                Set(hitNormal, dz / len, 0, -dx / len);
            if (hitPos)
            {
                float dir[3];
                Sub(dir, endPos, startPos);
                Mad(hitPos, startPos, dir, *t);
                // The y of the hit is read from the wall edge, since the segment itself may run
                // above or below the surface.
                float s;
                DistancePtSegSqr2D(hitPos, v0, v1, s);
                hitPos[1] = v0[1] + (v1[1] - v0[1]) * s;
            }
            break;
        }
        curRef = nextRef;
    }
    if (pathCount)
        *pathCount = n;
    return kNavMeshSuccess | detail;
}

NavMeshStatus NavMeshQuery::CostRaycast(NavMeshPolyRef startRef, const float* startPos, const float* endPos,
                                        const NavMeshQueryFilter& filter, float* t, float* hitNormal, float* cost,
                                        uint32_t* blockingFlags, float* endHeight) const
{
    // Adds up the travel cost along a cast. t is 1 on arrival, unlike in Raycast. A polygon the
    // filter refuses sets the cost to FLT_MAX and hands out its flags, while a plain wall leaves
    // the cost gathered so far, so callers can tell the two apart.
    if (!startPos || !endPos || !t || !hitNormal || !cost || !m_Mesh->IsValidPolyRef(startRef))
        return kNavMeshFailure | kNavMeshInvalidParam;
    *t = 0;
    *cost = 0;
    Set(hitNormal, 0, 0, 0);
    if (blockingFlags)
        *blockingFlags = 0;
    // Each polygon adds its share of this horizontal length times its area cost: 10 units with the
    // first 40% at cost 1 and the rest at cost 3 come to 4 + 18 = 22.
    const float segment = Dist2D(startPos, endPos);
    float tprev = 0;
    float verts[kNavMeshVertsPerPoly * 3];
    NavMeshPolyRef curRef = startRef;
    NavMeshPolyRef lastRef = startRef;
    for (int steps = 0; curRef && steps < kMaxWalkSteps; ++steps)
    {
        const NavMeshTile* tile;
        const NavMeshPoly* poly;
        if (NavMeshStatusFailed(m_Mesh->GetTileAndPolyByRef(curRef, &tile, &poly)))
            break;
        lastRef = curRef;
        // The link search below does not filter, so a refused polygon is entered and recognised
        // here, while t still holds the crossing into it.
        if (!filter.PassFilter(poly))
        {
            *cost = FLT_MAX;
            if (blockingFlags)
                *blockingFlags = poly->flags;
            break;
        }
        const int nv = CopyPolyVerts(tile, poly, verts);
        float tmin, tmax;
        int segMin, segMax;
        if (!IntersectSegmentPoly2D(startPos, endPos, verts, nv, tmin, tmax, segMin, segMax))
            break;
        *cost += segment * (tmax - tprev) * filter.GetAreaCost(poly->GetArea());
        tprev = tmax;
        // An exit in the last 0.01% of the segment counts as arrival, so that an end very near an
        // edge is not taken for a wall.
        if (segMax == -1 || tmax > 0.9999f)
        {
            *t = 1.0f;
            Set(hitNormal, 0, 0, 0);
            break;
        }
        *t = tmax;
        const float* v0 = &verts[segMax * 3];
        const float* v1 = &verts[((segMax + 1) % nv) * 3];
        NavMeshPolyRef nextRef = 0;
        for (uint32_t i = poly->firstLink; i != kNavMeshNullLink; i = tile->links[i].next)
        {
            const NavMeshLink& link = tile->links[i];
            if (link.edge != segMax)
                continue;
            const NavMeshTile* nextTile;
            const NavMeshPoly* nextPoly;
            if (NavMeshStatusFailed(m_Mesh->GetTileAndPolyByRef(link.ref, &nextTile, &nextPoly)))
                continue;
            if (nextPoly->GetType() != kNavMeshPolyGround)
                continue;
            if (CrossesPartialPortal(link, v0, v1, startPos, endPos, tmax))
            {
                nextRef = link.ref;
                break;
            }
        }
        if (!nextRef)
        {
            const float dx = v1[0] - v0[0], dz = v1[2] - v0[2];
            const float len = std::sqrt(dx * dx + dz * dz);
            if (len > 0.0f)
                Set(hitNormal, dz / len, 0, -dx / len);
            break;
        }
        curRef = nextRef;
    }
    if (endHeight)
    {
        // The height is sampled where the cast stopped, on the last polygon looked at, even a
        // refused one. If that fails, the segment's own height is used.
        float pos[3], dir[3];
        Sub(dir, endPos, startPos);
        Mad(pos, startPos, dir, Min(*t, 1.0f));
        float h;
        *endHeight = NavMeshStatusFailed(GetPolyHeight(lastRef, pos, &h)) ? pos[1] : h;
    }
    return kNavMeshSuccess;
}

// ---------------------------------------------------------------------------
// Local queries

NavMeshStatus NavMeshQuery::FindLocalNeighbourhood(NavMeshPolyRef startRef, const float* centerPos, float radius,
                                                   const NavMeshQueryFilter& filter, NavMeshPolyRef* resultRef,
                                                   NavMeshPolyRef* resultParent, int* resultCount, int maxResult)
{
    // Floods outward from the start polygon through portals within radius of the centre and lists
    // the polygons met, start first, each with the one it was reached from. Polygons that overlap
    // a listed one in plan are left out, so a bridge does not mix its walls with those of the
    // floor below.
    if (resultCount)
        *resultCount = 0;
    if (!centerPos || !resultRef || !resultCount || maxResult <= 0 || !m_Mesh->IsValidPolyRef(startRef))
        return kNavMeshFailure | kNavMeshInvalidParam;
    NavMeshNode* queue[kLocalSearchNodes];
    int head = 0, tail = 0;
    m_TinyPool.Clear();
    NavMeshNode* startNode = m_TinyPool.GetNode(startRef);
    startNode->SetParent(0);
    startNode->parentAndState |= NavMeshNode::kClosed;
    queue[tail++] = startNode;
    const float radiusSqr = radius * radius;

    NavMeshStatus detail = 0;
    int n = 0;
    resultRef[n] = startRef;
    if (resultParent)
        resultParent[n] = 0;
    ++n;

    float pa[kNavMeshVertsPerPoly * 3], pb[kNavMeshVertsPerPoly * 3];
    while (head < tail)
    {
        const NavMeshNode* cur = queue[head++];
        const NavMeshTile* tile;
        const NavMeshPoly* poly;
        if (NavMeshStatusFailed(m_Mesh->GetTileAndPolyByRef(cur->id, &tile, &poly)))
            continue;
        for (uint32_t i = poly->firstLink; i != kNavMeshNullLink; i = tile->links[i].next)
        {
            const NavMeshPolyRef neighbourRef = tile->links[i].ref;
            if (!neighbourRef)
                continue;
            NavMeshNode* neighbour = m_TinyPool.GetNode(neighbourRef);
            if (!neighbour || neighbour->IsClosed())
                continue;
            const NavMeshTile* neiTile;
            const NavMeshPoly* neiPoly;
            if (NavMeshStatusFailed(m_Mesh->GetTileAndPolyByRef(neighbourRef, &neiTile, &neiPoly)))
                continue;
            if (neiPoly->GetType() != kNavMeshPolyGround || !filter.PassFilter(neiPoly))
                continue;
            float va[3], vb[3];
            uint8_t fromType, toType;
            if (NavMeshStatusFailed(GetPortalPoints(cur->id, neighbourRef, va, vb, &fromType, &toType)))
                continue;
            float tseg;
            // A neighbour out of reach through this portal stays unclosed, as another portal to it
            // may lie nearer.
            if (DistancePtSegSqr2D(centerPos, va, vb, tseg) > radiusSqr)
                continue;
            // Closing comes before the overlap test, so a polygon refused there is not tested
            // again.
            neighbour->parentAndState |= NavMeshNode::kClosed;
            neighbour->SetParent(m_TinyPool.GetNodeIndex(cur));

            const int npa = CopyPolyVerts(neiTile, neiPoly, pa);
            bool overlap = false;
            for (int j = 0; j < n && !overlap; ++j)
            {
                const NavMeshTile* pastTile;
                const NavMeshPoly* pastPoly;
                if (NavMeshStatusFailed(m_Mesh->GetTileAndPolyByRef(resultRef[j], &pastTile, &pastPoly)))
                    continue;
                const int npb = CopyPolyVerts(pastTile, pastPoly, pb);
                overlap = OverlapPolyPoly2D(pa, npa, pb, npb);
            }
            if (overlap)
                continue;
            if (n < maxResult)
            {
                resultRef[n] = neighbourRef;
                if (resultParent)
                    resultParent[n] = cur->id;
                ++n;
            }
            else
                detail |= kNavMeshBufferTooSmall;
            if (tail < kLocalSearchNodes)
                queue[tail++] = neighbour;
        }
    }
    *resultCount = n;
    return kNavMeshSuccess | detail;
}

NavMeshStatus NavMeshQuery::GetPolyWallSegments(NavMeshPolyRef ref, const NavMeshQueryFilter& filter,
                                                float* segmentVerts, NavMeshPolyRef* segmentRefs, int* segmentCount,
                                                int maxSegments) const
{
    // Splits the polygon's edges into walls, with reference 0, and portals, with the polygon
    // beyond. Each segment takes six floats. A neighbour the filter refuses counts as a wall, and
    // segments past maxSegments are dropped with a flag.
    if (segmentCount)
        *segmentCount = 0;
    const NavMeshTile* tile;
    const NavMeshPoly* poly;
    if (!segmentVerts || !segmentCount || maxSegments < 0 ||
        NavMeshStatusFailed(m_Mesh->GetTileAndPolyByRef(ref, &tile, &poly)))
        return kNavMeshFailure | kNavMeshInvalidParam;
    int n = 0;
    NavMeshStatus detail = 0;
    const bool storePortals = segmentRefs != nullptr;
    const auto store = [&](const float* v0, const float* v1, float tmin, float tmax, NavMeshPolyRef beyond) {
        if (n >= maxSegments)
        {
            detail |= kNavMeshBufferTooSmall;
            return;
        }
        float* seg = &segmentVerts[n * 6];
        Lerp(seg, v0, v1, tmin);
        Lerp(seg + 3, v0, v1, tmax);
        if (segmentRefs)
            segmentRefs[n] = beyond;
        ++n;
    };
    const NavMeshPolyRef base = m_Mesh->GetPolyRefBase(tile);
    constexpr int kMaxIntervals = 16;
    const int nv = poly->vertCount;
    for (int j = 0; j < nv; ++j)
    {
        const float* v0 = Vertex(tile, poly->verts[j]);
        const float* v1 = Vertex(tile, poly->verts[(j + 1) % nv]);
        SegInterval ints[kMaxIntervals];
        int nints = 0;
        // A border edge may be partly open, so its passable links are gathered as sorted intervals
        // first, and the gaps between them become walls.
        if (poly->neis[j] & kNavMeshExternalLink)
        {
            for (uint32_t k = poly->firstLink; k != kNavMeshNullLink; k = tile->links[k].next)
            {
                const NavMeshLink& link = tile->links[k];
                if (link.edge != j || !link.ref)
                    continue;
                const NavMeshTile* neiTile;
                const NavMeshPoly* neiPoly;
                if (NavMeshStatusFailed(m_Mesh->GetTileAndPolyByRef(link.ref, &neiTile, &neiPoly)))
                    continue;
                // Two places stay free for the sentinels.
                if (filter.PassFilter(neiPoly))
                    InsertInterval(ints, nints, kMaxIntervals - 2, link.bmin, link.bmax, link.ref);
            }
        }
        else
        {
            NavMeshPolyRef beyond = 0;
            if (poly->neis[j])
            {
                const int idx = poly->neis[j] - 1;
                if (filter.PassFilter(&tile->polys[idx]))
                    beyond = base | uint32_t(idx);
            }
            // Without segmentRefs the caller could not tell a portal from a wall, so portals are
            // left out.
            if (beyond && !storePortals)
                continue;
            store(v0, v1, 0.0f, 1.0f, beyond);
            continue;
        }
        // Sentinels without a reference close the row at both ends, so the first and last gap need
        // no special case. One link from 64 to 128 gives the row -1..0, 64..128, 255..256: walls
        // from 0 to 64 and from 128 to 255 with the portal between. With no link the whole edge is
        // a wall.
        InsertInterval(ints, nints, kMaxIntervals, -1, 0, 0);
        InsertInterval(ints, nints, kMaxIntervals, 255, 256, 0);
        const float s = 1.0f / 255.0f;
        for (int k = 1; k < nints; ++k)
        {
            if (storePortals && ints[k].ref)
                store(v0, v1, ints[k].tmin * s, ints[k].tmax * s, ints[k].ref);
            const int imin = ints[k - 1].tmax;
            const int imax = ints[k].tmin;
            if (imin != imax)
                store(v0, v1, imin * s, imax * s, 0);
        }
    }
    *segmentCount = n;
    return kNavMeshSuccess | detail;
}

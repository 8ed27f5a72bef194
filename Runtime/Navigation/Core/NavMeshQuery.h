#pragma once
// Spatial questions about a TiledNavMesh: nearest polygon, closest points and
// heights, least-cost polygon paths (A* in slices), straight paths through a
// corridor, sliding moves, ray casts, and the local neighbourhood and walls
// the crowd steers by. A query serves one thread at a time and allocates
// nothing after it is created.
#include <cstdint>

#include "Runtime/Navigation/Core/NavMeshTypes.h"
#include "Runtime/Navigation/Core/TiledNavMesh.h"

/// Where ground heights come from when set (a height mesh or a terrain).
class NavHeightSource
{
public:
    virtual ~NavHeightSource();
    virtual NavMeshStatus GetHeight(const NavMeshTile* tile, const NavMeshPoly* poly, const float* pos,
                                    float* height) const = 0;
};

/// A profiling sink the crowd hands through; the core itself records nothing.
class NavProfilerContext
{
public:
    virtual ~NavProfilerContext();
    virtual void StartTimer(int label) { (void)label; }
    virtual void StopTimer(int label) { (void)label; }
};

class NavMeshQueryFilter
{
public:
    NavMeshQueryFilter();

    bool PassFilter(const NavMeshPoly* poly) const
    {
        return poly->GetArea() < kNavMeshMaxAreas && (poly->flags & m_IncludeFlags) != 0;
    }
    bool PassDynamic(const NavMeshDynamicConnection* con) const
    {
        return con->area < kNavMeshMaxAreas && (con->areaFlags & m_IncludeFlags) != 0 && con->firstLink != -1;
    }
    /// An area beyond the 32 layers costs the largest float.
    float GetAreaCost(int area) const;
    /// Refuses (false) an area beyond the 32 layers.
    bool SetAreaCost(int area, float cost);
    uint32_t GetIncludeFlags() const { return m_IncludeFlags; }
    void SetIncludeFlags(uint32_t flags) { m_IncludeFlags = flags; }

private:
    float m_AreaCost[kNavMeshMaxAreas];
    uint32_t m_IncludeFlags;
};

struct NavMeshNode
{
    static constexpr uint32_t kParentMask = 0x3FFFFFFFu;
    static constexpr uint32_t kOpen = 1u << 30;
    static constexpr uint32_t kClosed = 1u << 31;

    float pos[3];
    float cost;
    float total;
    uint32_t parentAndState;  // parent node index + 1 (0 = none), open and closed bits
    NavMeshPolyRef id;

    uint32_t Parent() const { return parentAndState & kParentMask; }
    void SetParent(uint32_t p) { parentAndState = (parentAndState & ~kParentMask) | (p & kParentMask); }
    bool IsOpen() const { return (parentAndState & kOpen) != 0; }
    bool IsClosed() const { return (parentAndState & kClosed) != 0; }
};

class NavMeshNodePool
{
public:
    static constexpr uint16_t kNullIndex = 0xFFFF;

    /// False when out of memory. maxNodes is at most 65535.
    bool Init(int maxNodes, int hashSize);
    void Release();
    void Clear();
    NavMeshNode* GetNode(NavMeshPolyRef id);
    NavMeshNode* FindNode(NavMeshPolyRef id) const;
    uint32_t GetNodeIndex(const NavMeshNode* node) const { return node ? uint32_t(node - m_Nodes) + 1 : 0; }
    NavMeshNode* GetNodeAtIndex(uint32_t index) const { return index ? &m_Nodes[index - 1] : nullptr; }
    const NavMeshNode* GetNodes() const { return m_Nodes; }
    int GetNodeCount() const { return m_NodeCount; }
    int GetMaxNodes() const { return m_MaxNodes; }
    static uint32_t HashRef(NavMeshPolyRef ref);

private:
    NavMeshNode* m_Nodes = nullptr;
    uint16_t* m_First = nullptr;
    uint16_t* m_Next = nullptr;
    int m_MaxNodes = 0;
    int m_HashSize = 0;
    int m_NodeCount = 0;
};

class NavMeshNodeQueue
{
public:
    /// nodes: the pool's node array, so that a node's place in the heap can
    /// be kept beside it and Modify needs no search.
    bool Init(int capacity, const NavMeshNode* nodes);
    void Release();
    void Clear() { m_Size = 0; }
    bool Empty() const { return m_Size == 0; }
    NavMeshNode* Top() const { return m_Heap[0]; }
    NavMeshNode* Pop();
    void Push(NavMeshNode* node);
    void Modify(NavMeshNode* node);

private:
    void BubbleUp(int i, NavMeshNode* node);
    void TrickleDown(int i, NavMeshNode* node);

    void Place(int i, NavMeshNode* node)
    {
        m_Heap[i] = node;
        m_Positions[node - m_Nodes] = i;
    }

    NavMeshNode** m_Heap = nullptr;
    int* m_Positions = nullptr;
    const NavMeshNode* m_Nodes = nullptr;
    int m_Capacity = 0;
    int m_Size = 0;
};

enum NavMeshStraightPathFlags : uint8_t
{
    kNavMeshStraightPathStart = 1,
    kNavMeshStraightPathEnd = 2,
    kNavMeshStraightPathOffMeshConnection = 4,
};

class NavMeshQuery
{
public:
    static constexpr int kSmallPoolNodes = 64;
    static constexpr int kLocalSearchNodes = 48;

    /// A query over mesh with n search nodes (0: point queries only); null
    /// when out of memory. Destroy ignores null.
    static NavMeshQuery* Create(const TiledNavMesh* mesh, int maxNodes);
    static void Destroy(NavMeshQuery* query);

    void SetHeightSource(const NavHeightSource* source) { m_HeightSource = source; }
    const TiledNavMesh* GetMesh() const { return m_Mesh; }
    const NavMeshNodePool* GetNodePool() const { return &m_NodePool; }

    NavMeshStatus FindNearestPoly(const float* center, const float* extents, const NavMeshQueryFilter& filter,
                                  NavMeshPolyRef* nearestRef, float* nearestPt) const;
    NavMeshStatus ClosestPointOnPoly(NavMeshPolyRef ref, const float* pos, float* closest) const;
    NavMeshStatus ClosestPointOnPolyBoundary(NavMeshPolyRef ref, const float* pos, float* closest) const;
    NavMeshStatus GetPolyHeight(NavMeshPolyRef ref, const float* pos, float* height) const;

    NavMeshStatus InitSlicedFindPath(NavMeshPolyRef startRef, NavMeshPolyRef endRef, const float* startPos,
                                     const float* endPos, const NavMeshQueryFilter& filter);
    NavMeshStatus UpdateSlicedFindPath(int maxIter, int* doneIters);
    NavMeshStatus FinalizeSlicedFindPath(NavMeshPolyRef* path, int* pathCount, int maxPath);
    NavMeshStatus FinalizeSlicedFindPathPartial(const NavMeshPolyRef* existing, int existingSize,
                                                NavMeshPolyRef* path, int* pathCount, int maxPath);

    NavMeshStatus FindStraightPath(const float* startPos, const float* endPos, const NavMeshPolyRef* path,
                                   int pathSize, float* straightPath, uint8_t* straightPathFlags,
                                   NavMeshPolyRef* straightPathRefs, int* straightPathCount,
                                   int maxStraightPath) const;

    NavMeshStatus MoveAlongSurface(NavMeshPolyRef startRef, const float* startPos, const float* endPos,
                                   const NavMeshQueryFilter& filter, float* resultPos, NavMeshPolyRef* visited,
                                   int* visitedCount, int maxVisited);

    NavMeshStatus Raycast(NavMeshPolyRef startRef, const float* startPos, const float* endPos,
                          const NavMeshQueryFilter& filter, float* t, float* hitNormal, float* hitPos,
                          NavMeshPolyRef* path, int* pathCount, int maxPath) const;
    NavMeshStatus CostRaycast(NavMeshPolyRef startRef, const float* startPos, const float* endPos,
                              const NavMeshQueryFilter& filter, float* t, float* hitNormal, float* cost,
                              uint32_t* blockingFlags, float* endHeight) const;

    NavMeshStatus FindLocalNeighbourhood(NavMeshPolyRef startRef, const float* centerPos, float radius,
                                         const NavMeshQueryFilter& filter, NavMeshPolyRef* resultRef,
                                         NavMeshPolyRef* resultParent, int* resultCount, int maxResult);
    /// With segmentRefs, portals are stored too, each with the polygon beyond.
    NavMeshStatus GetPolyWallSegments(NavMeshPolyRef ref, const NavMeshQueryFilter& filter, float* segmentVerts,
                                      NavMeshPolyRef* segmentRefs, int* segmentCount, int maxSegments) const;
    NavMeshStatus GetPortalPoints(NavMeshPolyRef from, NavMeshPolyRef to, float* left, float* right,
                                  uint8_t* fromType, uint8_t* toType) const;

private:
    NavMeshQuery() = default;
    ~NavMeshQuery();

    struct PolyView
    {
        const NavMeshTile* tile = nullptr;
        const NavMeshPoly* poly = nullptr;                // null for a dynamic connection
        const NavMeshDynamicConnection* dynamic = nullptr;  // null for a static polygon
    };
    bool Resolve(NavMeshPolyRef ref, PolyView& view) const;
    bool PassView(const PolyView& view, const NavMeshQueryFilter& filter) const;
    float CostOf(const PolyView& view, const NavMeshQueryFilter& filter) const;
    float Heuristic(NavMeshPolyRef ref, const PolyView& view) const;
    NavMeshStatus ClosestPointImpl(NavMeshPolyRef ref, const float* pos, float* closest, bool withHeight) const;
    void ClosestPointOnView(const PolyView& view, const float* pos, float* closest, bool withHeight) const;
    static void PortalOfLink(const NavMeshTile* tile, const NavMeshPoly* poly, const NavMeshLink& link, float* left,
                             float* right);
    /// onPolygon: pos lies inside the polygon or on its boundary.
    NavMeshStatus PolyHeight(const NavMeshTile* tile, const NavMeshPoly* poly, const float* pos, float* height,
                             bool onPolygon) const;
    /// staticLink: the ground-to-ground link being followed, or null.
    void ExpandNeighbour(NavMeshNode* best, const NavMeshPolyRef bestRef, const PolyView& bestView,
                         NavMeshPolyRef parentRef, NavMeshPolyRef neighbourRef, const NavMeshLink* staticLink);
    NavMeshStatus WritePath(NavMeshNode* endNode, NavMeshPolyRef* path, int* pathCount, int maxPath);

    const TiledNavMesh* m_Mesh = nullptr;
    const NavHeightSource* m_HeightSource = nullptr;
    NavMeshNodePool m_TinyPool;
    NavMeshNodePool m_NodePool;
    NavMeshNodeQueue m_OpenList;
    float* m_Heuristics = nullptr;  // per main-pool node: its polygon's distance to the goal

    struct SlicedState
    {
        NavMeshStatus status;
        NavMeshNode* lastBestNode;
        float lastBestNodeCost;
        NavMeshPolyRef startRef;
        NavMeshPolyRef endRef;
        float startPos[3];
        float endPos[3];
        NavMeshQueryFilter filter;
    };
    SlicedState m_Query = {};
};

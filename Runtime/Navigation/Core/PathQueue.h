#pragma once
// Up to eight path searches in flight, run in slices under an iteration
// budget shared by all of them each update, so that many agents asking for
// paths in one frame spread the cost over several.
#include <cstdint>

#include "Runtime/Navigation/Core/NavMeshQuery.h"

class PathQueue
{
public:
    static constexpr int kMaxQueue = 8;
    static constexpr int kMaxKeepAlive = 2;

    PathQueue() = default;
    ~PathQueue();
    PathQueue(const PathQueue&) = delete;
    PathQueue& operator=(const PathQueue&) = delete;

    /// False when out of memory.
    bool Init(const TiledNavMesh* mesh, int maxPathSize = 256, int maxSearchNodes = 4096);

    /// 0 when all slots are busy.
    uint32_t Request(NavMeshPolyRef startRef, NavMeshPolyRef endRef, const float* startPos, const float* endPos,
                     const NavMeshQueryFilter& filter);
    void Update(int maxIters);
    /// In progress while waiting or searching; 0x80000000 for an id the queue does not hold.
    NavMeshStatus GetRequestStatus(uint32_t id) const;
    /// Frees the slot. meshVersion receives the change counter the search ran
    /// against (0 when invalidated).
    NavMeshStatus GetPathResult(uint32_t id, NavMeshPolyRef* path, int* pathSize, int maxPath, uint32_t* meshVersion);
    /// A search still running for id will report counter 0.
    void InvalidateVersion(uint32_t id);

    const NavMeshQuery* GetQuery() const { return m_Query; }
    NavMeshQuery* GetQuery() { return m_Query; }
    void SetNextIdForTesting(uint32_t id) { m_NextId = id; }

private:
    struct Slot
    {
        uint32_t id;  // 0 = free
        NavMeshPolyRef startRef, endRef;
        float startPos[3], endPos[3];
        NavMeshQueryFilter filter;
        NavMeshStatus status;  // 0 = waiting for its search to start
        NavMeshPolyRef* path;
        int pathCount;
        uint32_t meshVersion;
        bool invalidated;
        int keepAlive;
    };
    void Release();
    Slot* Find(uint32_t id);
    const Slot* Find(uint32_t id) const;

    Slot m_Slots[kMaxQueue] = {};
    NavMeshQuery* m_Query = nullptr;
    const TiledNavMesh* m_Mesh = nullptr;
    int m_MaxPathSize = 0;
    uint32_t m_NextId = 1;
    int m_Head = 0;
};

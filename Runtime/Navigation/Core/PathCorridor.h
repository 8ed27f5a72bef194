#pragma once
// One agent's polygon path with its position and target. Moves slide along
// the surface and rewrite the ends of the path with the polygons visited, so
// the path stays a chain of neighbours from the position's polygon to the
// target's without a new search every frame.
#include <cstdint>

#include "Runtime/Navigation/Core/NavMeshQuery.h"

class PathCorridor
{
public:
    enum Flags : uint32_t
    {
        kValid = 1,
        kPartial = 2,
    };

    PathCorridor() = default;
    ~PathCorridor();
    PathCorridor(const PathCorridor&) = delete;
    PathCorridor& operator=(const PathCorridor&) = delete;

    /// False when out of memory.
    bool Init(const TiledNavMesh* mesh, int maxPath);

    void Reset(NavMeshPolyRef ref, const float* pos);
    void SetCorridor(const float* target, const NavMeshPolyRef* path, int count, bool partial);

    /// Corners of the straight path ahead, at most maxCorners; the status of
    /// the straight path (its partial bit kept).
    NavMeshStatus FindCorners(float* cornerVerts, uint8_t* cornerFlags, NavMeshPolyRef* cornerPolys,
                              int* cornerCount, int maxCorners, const NavMeshQuery& query) const;

    void MovePosition(const float* npos, NavMeshQuery& query, const NavMeshQueryFilter& filter);
    void MoveTargetPosition(const float* npos, NavMeshQuery& query, const NavMeshQueryFilter& filter);
    void OptimizePathVisibility(const float* next, NavMeshQuery& query, const NavMeshQueryFilter& filter);
    /// True when the path was shortened by a short search.
    bool OptimizePathTopology(NavMeshQuery& query, const NavMeshQueryFilter& filter);
    /// The path starts after the connection; the position becomes its end.
    bool MoveOverOffMeshConnection(NavMeshPolyRef offMeshRef, NavMeshPolyRef* refs, float* startPos, float* endPos);

    void SetStale() { m_Version = 0; }
    void SetCurrent() { m_Version = m_Mesh ? m_Mesh->GetChangeCount() : 0; }
    bool IsStale() const { return m_Version == 0 || !m_Mesh || m_Version != m_Mesh->GetChangeCount(); }
    uint32_t GetVersion() const { return m_Version; }
    void SetVersion(uint32_t v) { m_Version = v; }

    bool IsValid() const { return (m_Flags & kValid) != 0; }
    bool IsPartial() const { return (m_Flags & kPartial) != 0; }
    void Invalidate() { m_Flags &= ~uint32_t(kValid); }
    uint32_t GetFlags() const { return m_Flags; }

    const float* GetPos() const { return m_Pos; }
    const float* GetTarget() const { return m_Target; }
    void SetPos(const float* p);
    NavMeshPolyRef GetFirstPoly() const { return m_PathCount ? m_Path[0] : 0; }
    NavMeshPolyRef GetLastPoly() const { return m_PathCount ? m_Path[m_PathCount - 1] : 0; }
    const NavMeshPolyRef* GetPath() const { return m_Path; }
    int GetPathCount() const { return m_PathCount; }
    int GetMaxPath() const { return m_MaxPath; }

private:
    const TiledNavMesh* m_Mesh = nullptr;
    float m_Pos[3] = {};
    float m_Target[3] = {};
    NavMeshPolyRef* m_Path = nullptr;
    int m_PathCount = 0;
    int m_MaxPath = 0;
    uint32_t m_Flags = 0;
    uint32_t m_Version = 0;
};

/// Path-splicing helpers, exposed for tests. Each returns the new length.
/// The path's start up to the furthest visited polygon becomes the visited
/// polygons in reverse (the last visited one first).
int NavMergeCorridorStartMoved(NavMeshPolyRef* path, int npath, int maxPath, const NavMeshPolyRef* visited,
                               int nvisited);
/// The path is cut after the first polygon it shares with visited and the
/// rest of the visited list appended.
int NavMergeCorridorEndMoved(NavMeshPolyRef* path, int npath, int maxPath, const NavMeshPolyRef* visited,
                             int nvisited);
/// The path's start up to the furthest common polygon becomes visited in order.
int NavMergeCorridorStartShortcut(NavMeshPolyRef* path, int npath, int maxPath, const NavMeshPolyRef* visited,
                                  int nvisited);
